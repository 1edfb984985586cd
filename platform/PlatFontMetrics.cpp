/*
 * Answers questions about an installed font in two ways. Metrics, glyph indices, widths and
 * kerning come from FreeType faces kept in one shared cache: each query resets its output, takes
 * the cache's lock, asks for the face and scales font units to thousandths of the em. The face
 * pointer is good only while that lock is held, since a later lookup may close the cached faces.
 * The font program takes neither cache nor lock; it is read as raw bytes through GetFontData and,
 * for a collection, reassembled table by table.
 */
#include "platform/PlatFontMetrics.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H
#include FT_ADVANCES_H

#include <cmath>
#include <map>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

namespace plat {

namespace {

// FreeType faces of the metrics calls, opened once per file and face index.
// A library of their own, so these calls never contend with the outline
// calls for FreeType's state; one lock guards it.
class MetricsFaces {
 public:
  static MetricsFaces& Instance() {
    static MetricsFaces faces;
    return faces;
  }
  // Callers take this before Face and hold it until their last use of the face; Face itself does
  // not lock. It also covers the charmap selection that GlyphOf changes on the shared face.
  std::mutex Lock;

  // Null when no font matches, FreeType did not start, or the file cannot be opened or scaled.
  // Failures are not remembered, so the next call tries again. The cache keeps ownership: callers
  // must not close the face.
  FT_Face Face(const TFont& Font) {
    TInstalledFont f;
    if (!MatchInstalledFont(Font, f)) return nullptr;
    const auto key = std::make_pair(f.File, f.Face);
    if (auto it = faces_.find(key); it != faces_.end()) return it->second;
    if (!library_) return nullptr;
    // A full cache is emptied whole before the 17th face is opened, which ends every pointer
    // handed out earlier. A hit returns above and closes nothing.
    if (faces_.size() >= 16) {
      for (auto& [k, face] : faces_) FT_Done_Face(face);
      faces_.clear();
    }
    FT_Face face = nullptr;
    if (FT_New_Face(library_, f.File.c_str(), f.Face, &face) != 0) return nullptr;
    // Thousandths divides by this value, so a face without an em size must not enter the cache.
    if (face->units_per_EM == 0) {
      FT_Done_Face(face);
      return nullptr;
    }
    faces_[key] = face;
    return face;
  }

 private:
  MetricsFaces() {
    if (FT_Init_FreeType(&library_) != 0) library_ = nullptr;
  }
  ~MetricsFaces() {
    // Faces are closed before the library they belong to; afterwards their handles would be dead.
    for (auto& [k, face] : faces_) FT_Done_Face(face);
    if (library_) FT_Done_FreeType(library_);
  }
  FT_Library library_ = nullptr;
  std::map<std::pair<std::string, int32_t>, FT_Face> faces_;
};

// Rounds to the nearest whole number: 1229 units in an em of 2048 are 600.1, giving 600.
int32_t Thousandths(FT_Face face, double units) {
  return static_cast<int32_t>(std::lround(units * 1000.0 / face->units_per_EM));
}

// Tries the Unicode charmap, then the symbol one, where fonts often keep their codes at 0xF000 and
// up: 0x41 is tried as it stands, then as 0xF041. The selected charmap stays changed on the face,
// so each call selects its own. 0 is the missing glyph.
FT_UInt GlyphOf(FT_Face face, char32_t ch) {
  if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) == 0) {
    if (FT_UInt g = FT_Get_Char_Index(face, ch)) return g;
  }
  if (FT_Select_Charmap(face, FT_ENCODING_MS_SYMBOL) == 0) {
    if (FT_UInt g = FT_Get_Char_Index(face, ch)) return g;
    if (ch <= 0xFF) return FT_Get_Char_Index(face, 0xF000 | ch);
  }
  return 0;
}

int32_t AdvanceOf(FT_Face face, FT_UInt glyph) {
  FT_Fixed advance = 0;
  // Unscaled loading gives the advance in font units, as Thousandths expects. A glyph index the
  // face does not have fails here and counts as width 0.
  if (FT_Get_Advance(face, glyph, FT_LOAD_NO_SCALE, &advance) != 0) return 0;
  return Thousandths(face, static_cast<double>(advance));
}

uint16_t Be16(const unsigned char* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

}  // namespace

// Other bits are masked off: 0x0102 is restricted, while 0x0006 is not, because bit 2 is set too.
bool EmbeddingRestricted(uint16_t FsType) {
  // Bit 1: restricted licence; bits 2 and 3 grant preview-and-print or
  // editable embedding, which a restricted font may still carry.
  return (FsType & 0x000E) == 0x0002;
}

bool GetFontMetrics(const TFont& Font, TFontMetrics& Out) {
  Out = TFontMetrics{};
  MetricsFaces& s = MetricsFaces::Instance();
  std::lock_guard<std::mutex> guard(s.Lock);
  FT_Face face = s.Face(Font);
  if (!face) return false;
  if (const char* ps = FT_Get_Postscript_Name(face)) Out.PostScriptName = ps;
  Out.Ascent = Thousandths(face, face->ascender);
  // The sign is forced, as fonts may store the descender either way: 410 and -410 in an em of 2048
  // both give -200.
  Out.Descent = -std::abs(Thousandths(face, face->descender));
  Out.BoxLeft = Thousandths(face, face->bbox.xMin);
  Out.BoxBottom = Thousandths(face, face->bbox.yMin);
  Out.BoxRight = Thousandths(face, face->bbox.xMax);
  Out.BoxTop = Thousandths(face, face->bbox.yMax);
  Out.MaxWidth = Thousandths(face, face->max_advance_width);
  Out.GlyphCount = static_cast<int32_t>(face->num_glyphs);
  Out.FixedPitch = FT_IS_FIXED_WIDTH(face);
  Out.Bold = face->style_flags & FT_STYLE_FLAG_BOLD;
  // A 'maxp' table of version 0.5 goes with CFF outlines; glyf fonts carry version 1.0.
  Out.CFFOutlines = FT_Get_Sfnt_Table(face, FT_SFNT_MAXP) &&
                    static_cast<TT_MaxProfile*>(FT_Get_Sfnt_Table(face, FT_SFNT_MAXP))->version == 0x00005000;
  for (int i = 0; i < face->num_charmaps; ++i)
    if (face->charmaps[i]->encoding == FT_ENCODING_MS_SYMBOL) Out.Symbol = true;
  Out.UnitsPerEm = face->units_per_EM;
  Out.FaceCount = static_cast<int32_t>(face->num_faces);
  if (face->family_name) Out.FamilyName = face->family_name;
  if (face->style_name) Out.StyleName = face->style_name;
  Out.UnderlinePosition = Thousandths(face, face->underline_position);
  Out.UnderlineThickness = Thousandths(face, face->underline_thickness);
  // The angle is 16.16 fixed point: -786432 becomes -12.0 degrees.
  if (auto* post = static_cast<TT_Postscript*>(FT_Get_Sfnt_Table(face, FT_SFNT_POST))) {
    Out.ItalicAngle = static_cast<double>(post->italicAngle) / 65536.0;
    if (post->isFixedPitch) Out.FixedPitch = true;
  }
  // FreeType marks an absent OS/2 table with version 0xFFFF. The cap height field exists only from
  // table version 2, so older tables fall back to the ascent.
  if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
      os2 && os2->version != 0xFFFF) {
    Out.FsType = os2->fsType;
    Out.AvgWidth = Thousandths(face, os2->xAvgCharWidth);
    Out.CapHeight = os2->version >= 2 && os2->sCapHeight > 0 ? Thousandths(face, os2->sCapHeight)
                                                              : Out.Ascent;
    // Weight class to a stem width estimate, as readers commonly derive it.
    Out.StemV = 50 + static_cast<int32_t>(std::lround(std::pow(os2->usWeightClass / 65.0, 2)));
    // PANOSE serif styles 2..10 are serifs; 11 and up are sans serif.
    Out.Serif = os2->panose[0] == 2 && os2->panose[1] >= 2 && os2->panose[1] <= 10;
    if (os2->usWeightClass >= 600) Out.Bold = true;
  } else {
    Out.CapHeight = Out.Ascent;
    // With no weight class to go by, the stem width follows the bold style flag alone; FsType and
    // AvgWidth keep their zeros.
    Out.StemV = Out.Bold ? 140 : 80;
  }
  return true;
}

bool GetCharGlyphs(const TFont& Font, const std::u32string& Chars, std::vector<uint16_t>& Glyphs,
                   std::vector<int32_t>& Widths) {
  Glyphs.clear();
  Widths.clear();
  MetricsFaces& s = MetricsFaces::Instance();
  std::lock_guard<std::mutex> guard(s.Lock);
  FT_Face face = s.Face(Font);
  if (!face) return false;
  Glyphs.reserve(Chars.size());
  Widths.reserve(Chars.size());
  // Both vectors get one entry for each character, in order, so equal indices belong together.
  for (char32_t ch : Chars) {
    const FT_UInt g = GlyphOf(face, ch);
    Glyphs.push_back(static_cast<uint16_t>(g <= 0xFFFF ? g : 0));
    Widths.push_back(AdvanceOf(face, g));
  }
  return true;
}

bool GetGlyphWidths(const TFont& Font, const std::vector<uint16_t>& Glyphs, std::vector<int32_t>& Widths) {
  Widths.clear();
  MetricsFaces& s = MetricsFaces::Instance();
  std::lock_guard<std::mutex> guard(s.Lock);
  FT_Face face = s.Face(Font);
  if (!face) return false;
  Widths.reserve(Glyphs.size());
  for (uint16_t g : Glyphs) Widths.push_back(AdvanceOf(face, g));
  return true;
}

bool GetKerningPairs(const TFont& Font, const std::u32string& Chars, std::vector<TKerningPair>& Out) {
  Out.clear();
  MetricsFaces& s = MetricsFaces::Instance();
  std::lock_guard<std::mutex> guard(s.Lock);
  FT_Face face = s.Face(Font);
  if (!face) return false;
  FT_ULong length = 0;
  // The first call asks only for the length. A font without a usable 'kern' table is a success
  // with no pairs, not a failure.
  if (FT_Load_Sfnt_Table(face, TTAG_kern, 0, nullptr, &length) != 0 || length < 4) return true;
  std::vector<unsigned char> kern(length);
  if (FT_Load_Sfnt_Table(face, TTAG_kern, 0, kern.data(), &length) != 0) return true;

  // Several characters may share a glyph, so a glyph pair is written out for each combination of
  // their characters.
  std::unordered_map<uint16_t, std::vector<char32_t>> charsOfGlyph;
  for (char32_t ch : Chars)
    if (FT_UInt g = GlyphOf(face, ch); g != 0 && g <= 0xFFFF) charsOfGlyph[static_cast<uint16_t>(g)].push_back(ch);

  // The Windows 'kern' table (version 0): subtables of a version, length and
  // coverage word; format 0 holds sorted (left, right, value) pairs.
  if (Be16(kern.data()) != 0) return true;
  const uint16_t tables = Be16(kern.data() + 2);
  size_t at = 4;
  std::unordered_set<uint32_t> seen;
  for (uint16_t t = 0; t < tables && at + 6 <= kern.size(); ++t) {
    const size_t subLength = Be16(kern.data() + at + 2);
    const uint16_t coverage = Be16(kern.data() + at + 4);
    // A length too short for the subtable's own header cannot be stepped over, so the walk ends
    // after this subtable.
    const size_t next = subLength >= 6 ? at + subLength : kern.size();
    // Horizontal kerning values, format 0, neither minimum nor cross-stream.
    if ((coverage & 0xFF07) == 0x0001 && at + 14 <= kern.size()) {
      const size_t pairs = Be16(kern.data() + at + 6);
      // Pairs start after the 6-byte subtable header and 8 bytes of format 0 fields. The buffer's
      // end also bounds the loop, in case the count promises more pairs than there are.
      for (size_t i = 0, p = at + 14; i < pairs && p + 6 <= kern.size(); ++i, p += 6) {
        const uint16_t left = Be16(kern.data() + p), right = Be16(kern.data() + p + 2);
        // Values are signed: 0xFFCE is -50, which moves the pair closer together.
        const auto value = static_cast<int16_t>(Be16(kern.data() + p + 4));
        auto l = charsOfGlyph.find(left);
        auto r = charsOfGlyph.find(right);
        if (l == charsOfGlyph.end() || r == charsOfGlyph.end() || value == 0) continue;
        // The first non-zero value for a glyph pair wins; later subtables do not add to it.
        if (!seen.insert(uint32_t{left} << 16 | right).second) continue;
        for (char32_t a : l->second)
          for (char32_t b : r->second) Out.push_back({a, b, Thousandths(face, value)});
      }
    }
    if (next <= at) break;
    at = next;
  }
  return true;
}

namespace {

// The bytes go through uint8_t because a signed char of 0x80 or more would spread its sign over
// the higher bytes. The caller ensures that four bytes exist at this position.
uint32_t ProgramBe32(const std::string& d, size_t at) {
  return uint32_t{static_cast<uint8_t>(d[at])} << 24 | uint32_t{static_cast<uint8_t>(d[at + 1])} << 16 |
         uint32_t{static_cast<uint8_t>(d[at + 2])} << 8 | static_cast<uint8_t>(d[at + 3]);
}

void ProgramPutBe32(std::string& d, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) d[at + i] = static_cast<char>(v >> (24 - 8 * i));
}

}  // namespace

std::string GetFontProgram(const TFont& Font, uint32_t MaxBytes) {
  const uint32_t size = GetFontData(Font, 0, 0, nullptr, 0);
  if (size == GDI_ERROR || size < 12 || size > MaxBytes) return {};
  const bool collection = GetFontData(Font, kFontTableTtcf, 0, nullptr, 0) != GDI_ERROR;
  if (!collection) {
    std::string data(size, '\0');
    if (GetFontData(Font, 0, 0, data.data(), size) != size) return {};
    return data;
  }
  std::string head(12, '\0');
  if (GetFontData(Font, 0, 0, head.data(), 12) != 12) return {};
  const uint32_t tables = static_cast<uint8_t>(head[4]) << 8 | static_cast<uint8_t>(head[5]);
  // Bounds the directory read below to 3200 bytes.
  if (tables == 0 || tables > 200) return {};
  std::string dir(16 * tables, '\0');
  if (GetFontData(Font, 0, 12, dir.data(), static_cast<uint32_t>(dir.size())) != dir.size()) return {};
  // Header and directory are copied whole, keeping tags and checksums; only offsets and lengths
  // are rewritten below.
  std::string out = head + dir;
  uint64_t total = out.size();
  for (uint32_t i = 0; i < tables; ++i) {
    const uint32_t tag = ProgramBe32(dir, 16 * i);
    const uint32_t length = GetFontData(Font, tag, 0, nullptr, 0);
    if (length == GDI_ERROR) return {};
    // Counts the table with its padding, so 53 bytes count as 56. The 64-bit sum cannot wrap, and
    // the limit is tested before the table is allocated.
    total += (uint64_t{length} + 3) & ~uint64_t{3};
    if (total > MaxBytes) return {};
    std::string table(length, '\0');
    if (length > 0 && GetFontData(Font, tag, 0, table.data(), length) != length) return {};
    // Must come before the append, while the size of out is still the table's offset. With 10
    // tables the first lands at 12 + 160 = 172.
    ProgramPutBe32(out, 12 + 16 * i + 8, static_cast<uint32_t>(out.size()));
    ProgramPutBe32(out, 12 + 16 * i + 12, length);
    out += table;
    // Padding keeps the next table on a four-byte boundary; the directory holds the unpadded
    // length.
    out.resize((out.size() + 3) & ~size_t{3}, '\0');
  }
  return out;
}

}  // namespace plat
