/*
 * Parses a TrueType or OpenType font, or one face of a collection, into header values, metrics,
 * glyph names and character maps, and decodes glyph outlines on demand. LoadFromString keeps a
 * copy of the bytes, reads the table directory and then the tables, where the later readers rely
 * on values set by the earlier ones. Glyph data is not decoded at load: Glyph fills one slot per
 * glyph on first request from a view into the kept bytes. Truncated tables give zeros, shorter
 * lists or empty glyphs.
 */
#include "engine/fonts/CorvaneTrueType.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "engine/fonts/FontLimits.h"

namespace engine {

// The order is the data: ReadPost indexes this array with numbers taken from the font, so moving
// or inserting an entry would rename glyphs. Its size is also the index at which a font's own name
// strings begin.
const char* const kMacGlyphNames[258] = {
    ".notdef", ".null", "nonmarkingreturn", "space", "exclam", "quotedbl", "numbersign", "dollar",
    "percent", "ampersand", "quotesingle", "parenleft", "parenright", "asterisk", "plus", "comma",
    "hyphen", "period", "slash", "zero", "one", "two", "three", "four", "five", "six", "seven",
    "eight", "nine", "colon", "semicolon", "less", "equal", "greater", "question", "at", "A", "B",
    "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O", "P", "Q", "R", "S", "T", "U",
    "V", "W", "X", "Y", "Z", "bracketleft", "backslash", "bracketright", "asciicircum",
    "underscore", "grave", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n",
    "o", "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z", "braceleft", "bar", "braceright",
    "asciitilde", "Adieresis", "Aring", "Ccedilla", "Eacute", "Ntilde", "Odieresis", "Udieresis",
    "aacute", "agrave", "acircumflex", "adieresis", "atilde", "aring", "ccedilla", "eacute",
    "egrave", "ecircumflex", "edieresis", "iacute", "igrave", "icircumflex", "idieresis", "ntilde",
    "oacute", "ograve", "ocircumflex", "odieresis", "otilde", "uacute", "ugrave", "ucircumflex",
    "udieresis", "dagger", "degree", "cent", "sterling", "section", "bullet", "paragraph",
    "germandbls", "registered", "copyright", "trademark", "acute", "dieresis", "notequal", "AE",
    "Oslash", "infinity", "plusminus", "lessequal", "greaterequal", "yen", "mu", "partialdiff",
    "summation", "product", "pi", "integral", "ordfeminine", "ordmasculine", "Omega", "ae",
    "oslash", "questiondown", "exclamdown", "logicalnot", "radical", "florin", "approxequal",
    "Delta", "guillemotleft", "guillemotright", "ellipsis", "nonbreakingspace", "Agrave", "Atilde",
    "Otilde", "OE", "oe", "endash", "emdash", "quotedblleft", "quotedblright", "quoteleft",
    "quoteright", "divide", "lozenge", "ydieresis", "Ydieresis", "fraction", "currency",
    "guilsinglleft", "guilsinglright", "fi", "fl", "daggerdbl", "periodcentered", "quotesinglbase",
    "quotedblbase", "perthousand", "Acircumflex", "Ecircumflex", "Aacute", "Edieresis", "Egrave",
    "Iacute", "Icircumflex", "Idieresis", "Igrave", "Oacute", "Ocircumflex", "apple", "Ograve",
    "Uacute", "Ucircumflex", "Ugrave", "dotlessi", "circumflex", "tilde", "macron", "breve",
    "dotaccent", "ring", "cedilla", "hungarumlaut", "ogonek", "caron", "Lslash", "lslash", "Scaron",
    "scaron", "Zcaron", "zcaron", "brokenbar", "Eth", "eth", "Yacute", "yacute", "Thorn", "thorn",
    "minus", "multiply", "onesuperior", "twosuperior", "threesuperior", "onehalf", "onequarter",
    "threequarters", "franc", "Gbreve", "gbreve", "Idotaccent", "Scedilla", "scedilla", "Cacute",
    "cacute", "Ccaron", "ccaron", "dcroat",
};

namespace {

// Big-endian reads over one table's bytes. Reads past the end give 0 and
// set Overrun, so a truncated table yields zeros rather than bytes of
// whatever follows it.
class TableReader {
 public:
  // At may lie past the end: Left is then 0 and the reads fail.
  explicit TableReader(std::string_view Bytes, size_t At = 0) : b_(Bytes), pos_(At) {}

  size_t Pos() const { return pos_; }
  void Seek(size_t At) { pos_ = At; }
  // Saturates instead of wrapping, so a huge count cannot bring the position back inside the data.
  void Skip(size_t N) { pos_ = N > SIZE_MAX - pos_ ? SIZE_MAX : pos_ + N; }
  size_t Left() const { return pos_ < b_.size() ? b_.size() - pos_ : 0; }
  bool Has(size_t N) const { return Left() >= N; }
  // Stays set once a read has failed, so a caller can make a run of reads and test it once at the
  // end.
  bool Overrun = false;

  uint8_t U8() {
    if (!Has(1)) return Fail(1), 0;
    return static_cast<uint8_t>(b_[pos_++]);
  }
  int8_t S8() { return static_cast<int8_t>(U8()); }
  uint16_t U16() {
    if (!Has(2)) return Fail(2), 0;
    const uint16_t v = static_cast<uint16_t>(Byte(0) << 8 | Byte(1));
    pos_ += 2;
    return v;
  }
  int16_t S16() { return static_cast<int16_t>(U16()); }
  uint32_t U32() {
    if (!Has(4)) return Fail(4), 0;
    const uint32_t v = uint32_t{Byte(0)} << 24 | uint32_t{Byte(1)} << 16 | uint32_t{Byte(2)} << 8 | Byte(3);
    pos_ += 4;
    return v;
  }
  // Signed 16.16 fixed point: 0x00018000 is 98304 / 65536 = 1.5.
  double Fixed() { return static_cast<int32_t>(U32()) / 65536.0; }
  // Signed 2.14 fixed point: 0x4000 gives 1.0 and 0xC000 gives -1.0.
  double F2Dot14() { return S16() / 16384.0; }

 private:
  // Does no bounds check itself; the callers test Has first.
  uint8_t Byte(size_t i) const { return static_cast<uint8_t>(b_[pos_ + i]); }
  // Moves on by the size of the failed read too. After a 4-byte read with 3 bytes left nothing
  // remains, so the leftover bytes are not taken for a later field.
  void Fail(size_t N) {
    Overrun = true;
    Skip(N);
  }
  std::string_view b_;
  size_t pos_;
};

// Packs the first four characters with the first one highest, as the directory stores tags. Short
// text is padded with blanks, so "CFF" and "CFF " give the same value.
uint32_t TagValue(std::string_view Text) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) v = v << 8 | (i < Text.size() ? static_cast<uint8_t>(Text[i]) : 0x20);
  return v;
}

constexpr uint32_t kTagTrue = 0x74727565;  // "true"
constexpr uint32_t kTagTyp1 = 0x74797031;  // "typ1"
constexpr uint32_t kTagOTTO = 0x4F54544F;  // "OTTO"
constexpr uint32_t kTagTtcf = 0x74746366;  // "ttcf"

}  // namespace

// DirectoryOnly, TableOffsetBase and FaceIndex are settings made before a load, not results of
// one. They must outlive the reset, since LoadFromString calls Clear first and reads them
// afterwards.
void TPDFTrueTypeParser::Clear() {
  const bool directoryOnly = DirectoryOnly;
  const uint32_t base = TableOffsetBase;
  const int32_t face = FaceIndex;
  Version = 0;
  NumTables = SearchRange = EntrySelector = RangeShift = 0;
  Directory.clear();
  MaxpVersion = 0;
  NumGlyphs = 0;
  HeadTableVersion = FontRevision = 0;
  HeadFlags = 0;
  // The metric readers divide by this, so it has to be nonzero even for a font without a head
  // table.
  UnitsPerEm = 2048;
  Created = Modified = 0;
  XMin = YMin = XMax = YMax = 0;
  MacStyle = 0;
  IndexToLocFormat = GlyphDataFormat = 0;
  Loca.clear();
  Glyphs.clear();
  PostVersion = ItalicAngle = 0;
  UnderlinePosition = UnderlineThickness = 0;
  IsFixedPitch = 0;
  GlyphNames.clear();
  CmapVersion = NumEncodings = 0;
  Encodings.clear();
  Ascender = Descender = LineGap = AdvanceWidthMax = MinLeftSideBearing = MinRightSideBearing = XMaxExtent = 0;
  CaretSlopeRise = CaretSlopeRun = CaretOffset = 0;
  NumberOfHMetrics = 0;
  AdvanceWidths.clear();
  data_.clear();
  // glyf_ is a view into data_ and must not outlive the bytes cleared just above.
  glyf_ = {};
  rawAdvances_.clear();
  faceCount_ = 0;
  nameIndex_.clear();
  // No real name count equals this value, so the next GlyphIndexOfName rebuilds its index.
  nameIndexSize_ = SIZE_MAX;
  DirectoryOnly = directoryOnly;
  TableOffsetBase = base;
  FaceIndex = face;
}

void TPDFTrueTypeParser::LoadFromStream(plat::TStream& Stream) {
  std::string bytes;
  // Reads from the start whatever the stream's position was, until a read returns zero or less.
  Stream.SetPosition(0);
  char buffer[65536];
  for (int64_t n; (n = Stream.Read(buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<size_t>(n));
  LoadFromString(bytes);
}

void TPDFTrueTypeParser::LoadFromString(const std::string& Bytes) {
  Clear();
  // A copy of its own, because glyphs are decoded from it long after this call returns, when the
  // caller's string may have changed.
  data_ = Bytes;
  if (data_.size() < 4) return;
  TableReader r(data_);
  const uint32_t tag = r.U32();
  size_t faceAt = 0;
  if (tag == kTagTtcf) {
    // A collection: the header lists the offset table of every face.
    r.U32();  // version
    const uint32_t count = r.U32();
    // Dividing the bytes left, rather than multiplying count, keeps a huge count from overflowing.
    // FaceIndex is tested for negative values before the cast; with 2 faces, 0 and 1 are accepted.
    if (count == 0 || count > r.Left() / 4 || FaceIndex < 0 || static_cast<uint32_t>(FaceIndex) >= count) return;
    r.Skip(4 * static_cast<size_t>(FaceIndex));
    faceAt = r.U32();
    if (faceAt >= data_.size()) return;
    faceCount_ = static_cast<int32_t>(count);
  } else {
    faceCount_ = 1;
  }
  // A face count of 0 is what a failed load leaves behind.
  if (!ReadDirectory(faceAt)) {
    faceCount_ = 0;
    return;
  }
  if (DirectoryOnly) return;
  // The order matters. head gives the em and the loca format; maxp gives the glyph count that
  // sizes Loca, Glyphs and GlyphNames; hhea gives the em-scaled line metrics and the entry count
  // without which ReadHmtx does nothing.
  ReadHead(Table("head"));
  ReadMaxp(Table("maxp"));
  ReadLoca(Table("loca"));
  if (FindTable("glyf") >= 0) {
    glyf_ = Table("glyf");
    // Empty slots only; Glyph decodes into them when asked.
    Glyphs.resize(static_cast<size_t>(NumGlyphs));
  }
  // post goes before cmap, since ReadPost assigns GlyphNames afresh while ReadCmap only lengthens
  // it to the glyph count.
  if (FindTable("post") >= 0) ReadPost(Table("post"));
  if (FindTable("cmap") >= 0) ReadCmap(Table("cmap"));
  if (FindTable("hhea") >= 0) ReadHhea(Table("hhea"));
  if (FindTable("hmtx") >= 0) ReadHmtx(Table("hmtx"));
}

bool TPDFTrueTypeParser::ReadDirectory(size_t at) {
  TableReader r(data_, at);
  const uint32_t raw = r.U32();
  Version = static_cast<int32_t>(raw) / 65536.0;
  if (!(raw == 0x00010000 || raw == kTagTrue || raw == kTagTyp1 || raw == kTagOTTO)) {
    Version = 0;
    return false;
  }
  NumTables = r.U16();
  SearchRange = r.U16();
  EntrySelector = r.U16();
  RangeShift = r.U16();
  // Only whole 16-byte entries present in the data are read: with 100 bytes left, a stated 20
  // becomes 6. NumTables keeps the stated number, so loops over tables must go by Directory's
  // size.
  const size_t count = std::min<size_t>(NumTables, r.Left() / 16);
  Directory.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    TPDFTTDirectoryEntry e;
    e.Tag = r.U32();
    for (int s = 24; s >= 0; s -= 8) e.TagText += static_cast<char>((e.Tag >> s) & 0xFF);
    e.CheckSum = r.U32();
    // Where the offset field itself stands in the data; RebaseTableOffsets writes the new value
    // there.
    e.OffsetPosition = static_cast<int64_t>(r.Pos());
    // Turns an offset counted from another origin into a position in data_: with a base of 1000, a
    // stored 1200 becomes 200.
    e.Offset = r.U32() - TableOffsetBase;
    e.Length = r.U32();
    Directory.push_back(std::move(e));
  }
  return true;
}

// With duplicate tags the first entry wins.
int32_t TPDFTrueTypeParser::FindTable(std::string_view TagText) const {
  const uint32_t tag = TagValue(TagText);
  for (size_t i = 0; i < Directory.size(); ++i)
    if (Directory[i].Tag == tag) return static_cast<int32_t>(i);
  return -1;
}

// The table's bytes, cut at the end of the data; empty when absent or when
// its offset lies outside the data.
std::string_view TPDFTrueTypeParser::Table(std::string_view TagText) const {
  const int32_t i = FindTable(TagText);
  if (i < 0) return {};
  const auto& e = Directory[static_cast<size_t>(i)];
  if (e.Offset >= data_.size()) return {};
  return std::string_view(data_).substr(e.Offset, std::min<size_t>(e.Length, data_.size() - e.Offset));
}

void TPDFTrueTypeParser::ReadHead(std::string_view t) {
  if (t.empty()) return;
  TableReader r(t);
  HeadTableVersion = r.Fixed();
  FontRevision = r.Fixed();
  r.Skip(8);  // checkSumAdjustment, magicNumber
  HeadFlags = r.S16();
  const uint16_t upem = r.U16();
  // A zero em would divide every scaled metric by zero: keep the default.
  UnitsPerEm = upem != 0 ? upem : 2048;
  // The dates are 64-bit values; the high half is read past and only the low 32 bits are kept,
  // here and for Modified.
  r.U32();
  Created = r.U32();
  r.U32();
  Modified = r.U32();
  XMin = r.S16();
  YMin = r.S16();
  XMax = r.S16();
  YMax = r.S16();
  MacStyle = r.U16();
  r.Skip(4);  // lowestRecPPEM, fontDirectionHint
  IndexToLocFormat = r.S16();
  GlyphDataFormat = r.S16();
}

// Returns a copy, which a later load does not change.
TPDFTTHeader TPDFTrueTypeParser::GetHeader() const {
  TPDFTTHeader h;
  h.HeadTableVersion = HeadTableVersion;
  h.FontRevision = FontRevision;
  h.HeadFlags = HeadFlags;
  h.UnitsPerEm = UnitsPerEm;
  h.Created = Created;
  h.Modified = Modified;
  h.XMin = XMin;
  h.YMin = YMin;
  h.XMax = XMax;
  h.YMax = YMax;
  h.MacStyle = MacStyle;
  h.IndexToLocFormat = IndexToLocFormat;
  h.GlyphDataFormat = GlyphDataFormat;
  return h;
}

void TPDFTrueTypeParser::ReadMaxp(std::string_view t) {
  if (t.empty()) return;
  TableReader r(t);
  MaxpVersion = r.Fixed();
  // The glyph count bounds the per-glyph lists built after this; without a maxp table it stays 0.
  NumGlyphs = r.U16();
}

void TPDFTrueTypeParser::ReadLoca(std::string_view t) {
  if (FindTable("loca") < 0) return;
  // One entry more than there are glyphs, as glyph i runs from Loca[i] to Loca[i + 1]. The zeros
  // make every glyph empty when the format below is not recognised.
  Loca.assign(static_cast<size_t>(NumGlyphs) + 1, 0);
  const bool shortForm = IndexToLocFormat == 0;
  // 256 is 1 with its two bytes swapped, and is read as the long form as well.
  if (!shortForm && IndexToLocFormat != 1 && IndexToLocFormat != 256) return;
  // Offsets are kept in full; entries the table does not hold repeat the
  // last one read, so the glyphs past it are empty.
  TableReader r(t);
  uint32_t last = 0;
  for (auto& offset : Loca) {
    if (!r.Has(shortForm ? 2 : 4)) {
      offset = last;
      continue;
    }
    // The short form stores half the offset: 150 stands for byte 300.
    offset = shortForm ? uint32_t{r.U16()} * 2 : r.U32();
    last = offset;
  }
}

// Fills GlyphNames according to the table version: the standard names in order (1), indices into
// them plus the font's own strings (2), or signed distances from the glyph index (2.5). A glyph
// without a usable name keeps an empty string.
void TPDFTrueTypeParser::ReadPost(std::string_view t) {
  TableReader r(t);
  const uint32_t version = r.U32();
  PostVersion = static_cast<int32_t>(version) / 65536.0;
  ItalicAngle = r.Fixed();
  UnderlinePosition = r.S16();
  UnderlineThickness = r.S16();
  IsFixedPitch = r.U32();
  r.Skip(16);
  GlyphNames.assign(static_cast<size_t>(NumGlyphs), std::string());
  if (version == 0x00010000) {
    for (size_t i = 0; i < std::min<size_t>(GlyphNames.size(), 258); ++i) GlyphNames[i] = kMacGlyphNames[i];
  } else if (version == 0x00020000) {
    const size_t count = std::min<size_t>(r.U16(), r.Left() / 2);
    std::vector<uint16_t> indices(count);
    uint16_t largest = 0;
    for (size_t i = 0; i < count; ++i) {
      indices[i] = r.U16();
      // Entries past the font's glyph count do not make more strings necessary.
      if (i < GlyphNames.size()) largest = std::max(largest, indices[i]);
    }
    // Only as many strings as the table holds: each takes at least one byte.
    std::vector<std::string_view> strings;
    if (largest >= 258) {
      // Index 258 is the first string, so a largest index of 260 needs 3 strings.
      const size_t wanted = largest - 257u;
      strings.reserve(std::min(wanted, r.Left()));
      while (strings.size() < wanted && r.Has(1)) {
        const size_t len = r.U8();
        const size_t from = r.Pos();
        // A string cut off by the end of the table ends the list; glyphs that refer to it or to
        // later ones stay unnamed.
        if (!r.Has(len)) break;
        // Views into the table; a string is copied only for a glyph that uses it.
        strings.push_back(t.substr(from, len));
        r.Skip(len);
      }
    }
    for (size_t i = 0; i < count && i < GlyphNames.size(); ++i) {
      // Up to 257 the index picks a standard name, above that a string of the font: 259 is
      // strings[1].
      const uint16_t index = indices[i];
      if (index <= 257)
        GlyphNames[i] = kMacGlyphNames[index];
      else if (index - 258u < strings.size())
        GlyphNames[i] = std::string(strings[index - 258u]);
    }
  } else if (version == 0x00025000) {
    const size_t count = std::min<size_t>(r.U16(), GlyphNames.size());
    for (size_t i = 0; i < count; ++i) {
      // The stored byte is added to the glyph's own index: glyph 10 with -3 gets name 7, "dollar".
      // A result outside 1 to 257 leaves the name empty.
      const int64_t standard = static_cast<int64_t>(i) + r.S8();
      if (r.Overrun) break;
      if (standard >= 1 && standard <= 257) GlyphNames[i] = kMacGlyphNames[standard];
    }
  } else if (version == 0x00030000) {
    // This version carries no names. If the font has a cmap, ReadCmap brings the list back to the
    // glyph count with empty strings.
    GlyphNames.clear();
  }
}

// Expands each subtable of format 0, 4 or 6 into the parallel lists Codes and GlyphIds, where
// entry k of one belongs to entry k of the other. Subtables of other formats keep their record but
// get no codes.
void TPDFTrueTypeParser::ReadCmap(std::string_view t) {
  if (GlyphNames.size() < static_cast<size_t>(NumGlyphs)) GlyphNames.resize(static_cast<size_t>(NumGlyphs));
  TableReader r(t);
  CmapVersion = r.U16();
  NumEncodings = r.U16();
  const size_t count = std::min<size_t>(NumEncodings, r.Left() / 8);
  Encodings.resize(count);
  for (auto& e : Encodings) {
    e.PlatformID = r.U16();
    e.EncodingID = r.U16();
    e.Offset = r.U32();
  }
  // One allowance shared by all subtables. A format 4 segment takes 8 bytes yet can cover nearly
  // 65536 codes, and segments may overlap, so the table's size does not limit the result.
  int64_t budget = kMaxCmapCodes;
  for (auto& e : Encodings) {
    TableReader s(t, e.Offset);
    e.Format = s.U16();
    const uint32_t length = s.U16();
    e.Language = s.U16();
    // Besides skipping a cut-off header, this guarantees that Offset + 6 lies within the table,
    // which the substr below needs in order not to throw.
    if (s.Overrun) continue;
    // The subtable ends at its stated length or at the end of the table.
    const std::string_view sub = t.substr(e.Offset, std::min<size_t>(std::max<uint32_t>(length, 6), t.size() - e.Offset));
    // Returns false once the allowance is used up, which ends the caller's loop.
    auto add = [&](uint32_t code, uint16_t glyph) {
      if (budget <= 0) return false;
      --budget;
      e.Codes.push_back(static_cast<uint16_t>(code));
      e.GlyphIds.push_back(glyph);
      return true;
    };
    if (e.Format == 0) {
      // One glyph byte per code, bounded by the whole table rather than by the subtable's stated
      // length.
      TableReader g(t, e.Offset + 6u);
      for (uint32_t code = 0; code < 256 && g.Has(1); ++code)
        if (!add(code, g.U8())) break;
    } else if (e.Format == 4) {
      TableReader h(sub, 6);
      // The field holds twice the number of segments.
      const size_t segCount = h.U16() / 2u;
      h.Skip(6);  // searchRange, entrySelector, rangeShift
      const size_t endAt = h.Pos();
      const size_t startAt = endAt + 2 * segCount + 2;  // after reservedPad
      const size_t deltaAt = startAt + 2 * segCount;
      const size_t rangeAt = deltaAt + 2 * segCount;
      // Once the four arrays are known to fit, the seeks and reads for each segment below cannot
      // run past the end.
      if (rangeAt + 2 * segCount > sub.size()) {
        // Segment arrays beyond the subtable: nothing reliable to map.
        continue;
      }
      bool full = false;
      for (size_t i = 0; i < segCount && !full; ++i) {
        TableReader a(sub);
        a.Seek(endAt + 2 * i);
        const uint32_t endCode = a.U16();
        a.Seek(startAt + 2 * i);
        const uint32_t startCode = a.U16();
        a.Seek(deltaAt + 2 * i);
        const uint16_t delta = a.U16();
        a.Seek(rangeAt + 2 * i);
        const uint32_t rangeOffset = a.U16();
        // Code 0xFFFF ends the last segment by rule and maps nothing; the
        // rest of a segment that ends there is kept.
        const uint32_t last = std::min<uint32_t>(endCode, 0xFFFE);
        // A segment whose start lies above its end adds nothing. Codes that map to glyph 0 are
        // recorded too.
        for (uint32_t code = startCode; code <= last; ++code) {
          uint16_t glyph = 0;
          if (rangeOffset == 0) {
            // The sum wraps at 65536, which is how a negative delta works: code 65 with delta
            // 65507 (-29) gives glyph 36.
            glyph = static_cast<uint16_t>(code + delta);
          } else {
            // The glyph id lies rangeOffset bytes past this segment's own
            // idRangeOffset entry, two bytes per code from startCode.
            TableReader g(sub, rangeAt + 2 * i + rangeOffset + 2 * (code - startCode));
            // With startCode 32 and rangeOffset 8, code 34 is read 8 + 4 = 12 bytes past the
            // segment's entry.
            const uint16_t id = g.U16();
            // An id of 0 means no glyph, so the delta must not be added to it. A read past the
            // subtable is treated the same way.
            if (!g.Overrun && id != 0) glyph = static_cast<uint16_t>(id + delta);
          }
          if (!add(code, glyph)) {
            full = true;
            break;
          }
        }
      }
    } else if (e.Format == 6) {
      TableReader g(sub, 6);
      const uint32_t first = g.U16();
      const uint32_t entries = g.U16();
      // One run of consecutive codes: with first 32, entry 3 maps code 35. The upper bound keeps
      // the code within the 16 bits that Codes stores.
      for (uint32_t i = 0; i < entries && first + i <= 0xFFFF && g.Has(2); ++i)
        if (!add(first + i, g.U16())) break;
    }
  }
}

void TPDFTrueTypeParser::ReadHhea(std::string_view t) {
  TableReader r(t);
  // With another version the values stay 0, and ReadHmtx then reads no widths.
  if (r.U32() != 0x00010000) return;
  const int32_t em = UnitsPerEm;
  // Lengths are converted to thousandths of the em, cut toward zero: 1536 units of a 2048 em give
  // 750.
  Ascender = r.S16() * 1000 / em;
  Descender = r.S16() * 1000 / em;
  LineGap = r.S16() * 1000 / em;
  AdvanceWidthMax = r.U16() * 1000 / em;
  MinLeftSideBearing = r.S16() * 1000 / em;
  MinRightSideBearing = r.S16() * 1000 / em;
  XMaxExtent = r.S16() * 1000 / em;
  // Rise and run form a ratio, so they are not scaled.
  CaretSlopeRise = r.S16();
  CaretSlopeRun = r.S16();
  CaretOffset = r.S16();
  r.Skip(10);  // four reserved values and metricDataFormat
  NumberOfHMetrics = r.U16();
}

void TPDFTrueTypeParser::ReadHmtx(std::string_view t) {
  if (NumberOfHMetrics <= 0) return;
  TableReader r(t);
  // A full entry is 4 bytes, an advance and a left side bearing; a table shorter than stated gives
  // fewer widths.
  const size_t count = std::min<size_t>(static_cast<size_t>(NumberOfHMetrics), r.Left() / 4);
  AdvanceWidths.resize(count);
  // Same index in both lists: AdvanceWidths in thousandths of the em, rawAdvances_ in font units.
  rawAdvances_.resize(count);
  for (size_t i = 0; i < count; ++i) {
    rawAdvances_[i] = r.U16();
    // Kept in 16 bits: an advance beyond 65535 thousandths (only with a
    // tiny em) is held at that.
    AdvanceWidths[i] = static_cast<uint16_t>(std::min(rawAdvances_[i] * 1000 / UnitsPerEm, 65535));
    r.Skip(2);
  }
}

int32_t TPDFTrueTypeParser::GlyphCount() const {
  // Falls back on the maxp count when there are no glyph slots, as in a font without a glyf table.
  return Glyphs.empty() ? NumGlyphs : static_cast<int32_t>(Glyphs.size());
}

// Decodes a glyph at most once per load. Although const, it fills the cache slot on the first
// request. The reference stays good until the slots are cleared by the next load; an index out of
// range gives a shared empty record.
const TPDFTTglyfTable& TPDFTrueTypeParser::Glyph(int32_t GlyphIndex) const {
  static const TPDFTTglyfTable kEmpty;
  if (GlyphIndex < 0 || static_cast<size_t>(GlyphIndex) >= Glyphs.size()) return kEmpty;
  auto& slot = Glyphs[static_cast<size_t>(GlyphIndex)];
  if (!slot) {
    slot = std::make_unique<TPDFTTglyfTable>();
    // If decoding gives up, the slot keeps its empty record and the glyph is not tried again.
    DecodeGlyph(GlyphIndex, *slot);
  }
  return *slot;
}

// Copies the record, so the caller may change it or keep it past the next load.
void TPDFTrueTypeParser::GetGlyph(int32_t GlyphIndex, TPDFTTglyfTable& Record) const { Record = Glyph(GlyphIndex); }

// Builds the outline in a local record and moves it out at the very end, so a return on bad data
// leaves Record as it was.
void TPDFTrueTypeParser::DecodeGlyph(int32_t GlyphIndex, TPDFTTglyfTable& Record) const {
  const size_t i = static_cast<size_t>(GlyphIndex);
  if (i + 1 >= Loca.size()) return;
  const uint32_t start = Loca[i];
  // Equal offsets mark a glyph without an outline, such as a space.
  if (Loca[i + 1] <= start || start >= glyf_.size()) return;
  // Glyph data is bounded by the glyf table rather than by the next loca
  // entry, which some fonts get slightly wrong.
  TableReader r(glyf_, start);
  const int16_t contours = r.S16();
  TPDFTTglyfTable g;
  g.XMin = r.S16();
  g.YMin = r.S16();
  g.XMax = r.S16();
  g.YMax = r.S16();
  if (r.Overrun) return;
  // One contour or more is a simple glyph; zero or a negative count is read as a composite.
  if (contours >= 1) {
    g.EndPoints.resize(static_cast<size_t>(contours));
    // Starting at -1 lets the first contour end at point 0.
    int32_t previous = -1;
    for (auto& end : g.EndPoints) {
      end = r.U16();
      // End points must rise; anything else is no outline at all.
      if (static_cast<int32_t>(end) <= previous) return;
      previous = end;
    }
    r.Skip(r.U16());  // instructions
    if (r.Overrun) return;
    // End points are indices: ends of 3 and 7 mean 8 points.
    const size_t points = static_cast<size_t>(previous) + 1;
    // Every point needs at least a flag byte (repeats aside) and the data
    // cannot hold more flags than it has bytes times 256.
    if (points > r.Left() * 256) return;
    g.PointFlags.reserve(points);
    while (g.PointFlags.size() < points) {
      const uint8_t flag = r.U8();
      if (r.Overrun) return;
      g.PointFlags.push_back(flag);
      // Bit 0x08 says the next byte counts further points with the same flag: a repeat of 3 covers
      // 4 points in all. The loop's second test stops a run that would pass the last point.
      if (flag & 0x08) {
        const size_t repeat = r.U8();
        for (size_t k = 0; k < repeat && g.PointFlags.size() < points; ++k) g.PointFlags.push_back(flag);
      }
    }
    g.Points.resize(points);
    // Coordinates are stored as differences from the point before, all x values ahead of all y
    // values, hence two passes over the flags.
    int32_t x = 0;
    for (size_t k = 0; k < points; ++k) {
      // Bit 0x02 means a one-byte step whose sign is given by 0x10: byte 5 adds 5 with flag 0x12
      // and subtracts 5 with 0x02. Without 0x02, bit 0x10 means x is unchanged and nothing is
      // stored; otherwise a signed 16-bit step follows.
      const uint8_t f = g.PointFlags[k];
      if (f & 0x02)
        x += (f & 0x10) ? r.U8() : -static_cast<int32_t>(r.U8());
      else if (!(f & 0x10))
        x += r.S16();
      g.Points[k].X = x;
    }
    int32_t y = 0;
    for (size_t k = 0; k < points; ++k) {
      // The same scheme for y, with 0x04 for the one-byte step and 0x20 for its sign or an
      // unchanged value.
      const uint8_t f = g.PointFlags[k];
      if (f & 0x04)
        y += (f & 0x20) ? r.U8() : -static_cast<int32_t>(r.U8());
      else if (!(f & 0x20))
        y += r.S16();
      g.Points[k].Y = y;
    }
    // Coordinates cut short would have read as zeros and bent the outline, so the glyph is left
    // empty instead.
    if (r.Overrun) return;
    g.NumberOfContours = contours;
  } else {
    // Set so that the loop is entered; from then on each component's own flags say whether another
    // follows. Only the references are collected here, the parts are not resolved into points.
    int32_t flags = kMoreComponents;
    while ((flags & kMoreComponents) && r.Has(4)) {
      TPDFTTComponent c;
      flags = r.U16();
      c.Flags = flags;
      c.GlyphIndex = r.U16();
      // Offsets are signed; point numbers (ARGS_ARE_XY_VALUES clear) are not.
      const bool xy = flags & kArgsAreXYValues;
      if (flags & kArgsAreWords) {
        c.Arg1 = xy ? r.S16() : r.U16();
        c.Arg2 = xy ? r.S16() : r.U16();
      } else {
        c.Arg1 = xy ? r.S8() : r.U8();
        c.Arg2 = xy ? r.S8() : r.U8();
      }
      // At most one of the three forms is read, tested in this order; with none set, the component
      // keeps its default scale.
      if (flags & kWeHaveAScale) {
        c.XScale = c.YScale = r.F2Dot14();
      } else if (flags & kWeHaveAnXAndYScale) {
        c.XScale = r.F2Dot14();
        c.YScale = r.F2Dot14();
      } else if (flags & kWeHaveATwoByTwo) {
        c.XScale = r.F2Dot14();
        c.Scale01 = r.F2Dot14();
        c.Scale10 = r.F2Dot14();
        c.YScale = r.F2Dot14();
      }
      // A component cut short is dropped, while those read before it are kept.
      if (r.Overrun) break;
      g.Components.push_back(c);
    }
  }
  Record = std::move(g);
}

// Searches from the end, so with duplicates the last record wins, unlike FindTable. Returns -1
// when there is none.
int32_t TPDFTrueTypeParser::FindEncoding(uint16_t PlatformID, uint16_t EncodingID) const {
  for (size_t i = Encodings.size(); i-- > 0;)
    if (Encodings[i].PlatformID == PlatformID && Encodings[i].EncodingID == EncodingID) return static_cast<int32_t>(i);
  return -1;
}

// The pointer leads into Encodings and is valid until the next load.
const TPDFTTEncodingRecord* TPDFTrueTypeParser::Encoding(int32_t Index) const {
  if (Index < 0 || static_cast<size_t>(Index) >= Encodings.size()) return nullptr;
  return &Encodings[static_cast<size_t>(Index)];
}

void TPDFTrueTypeParser::GetEncoding(int32_t Index, TPDFTTEncodingRecord& Record) const {
  const TPDFTTEncodingRecord* e = Encoding(Index);
  // An index out of range resets Record rather than leaving old contents in it.
  Record = e ? *e : TPDFTTEncodingRecord{};
}

// Looks the name up in a map built on first use. When several glyphs share a name the last one is
// returned, because later entries overwrite earlier ones; unnamed glyphs are not entered.
int32_t TPDFTrueTypeParser::GlyphIndexOfName(std::string_view Name) const {
  if (Name.empty()) return -1;
  // Only a changed number of names triggers a rebuild here; a new load forces one through Clear.
  if (nameIndexSize_ != GlyphNames.size()) {
    nameIndex_.clear();
    for (size_t i = 0; i < GlyphNames.size(); ++i)
      if (!GlyphNames[i].empty()) nameIndex_[GlyphNames[i]] = static_cast<int32_t>(i);
    nameIndexSize_ = GlyphNames.size();
  }
  const auto it = nameIndex_.find(std::string(Name));
  return it == nameIndex_.end() ? -1 : it->second;
}

// In thousandths of the em, with 750 when there are no widths. Glyphs past the last entry share
// its advance: with 3 entries, glyph 10 takes entry 2.
int32_t TPDFTrueTypeParser::AdvanceWidth(int32_t GlyphIndex) const {
  if (AdvanceWidths.empty() || GlyphIndex < 0) return 750;
  return AdvanceWidths[std::min<size_t>(static_cast<size_t>(GlyphIndex), AdvanceWidths.size() - 1)];
}

// The same lookup in unscaled font units, but with 0 when no widths were read.
int32_t TPDFTrueTypeParser::AdvanceWidthUnits(int32_t GlyphIndex) const {
  if (rawAdvances_.empty() || GlyphIndex < 0) return 0;
  return rawAdvances_[std::min<size_t>(static_cast<size_t>(GlyphIndex), rawAdvances_.size() - 1)];
}

uint32_t TPDFTrueTypeParser::CFFTableOffset() const {
  const int32_t i = FindTable("CFF ");
  // 0 stands for no such table; otherwise the offset has TableOffsetBase already taken off.
  return i < 0 ? 0 : Directory[static_cast<size_t>(i)].Offset;
}

// Rewrites the directory's offsets in Bytes so that they count from FaceStart: a table at 5000
// with a face at 4096 gets 904. DirectoryOnly remains set afterwards, as Clear keeps it, so a
// later load with this parser reads only the directory unless it is reset.
void TPDFTrueTypeParser::RebaseTableOffsets(std::string& Bytes, uint32_t FaceStart) {
  DirectoryOnly = true;
  LoadFromString(Bytes);
  for (const auto& e : Directory) {
    const uint32_t v = e.Offset - FaceStart;
    const size_t at = static_cast<size_t>(e.OffsetPosition);
    if (at + 4 > Bytes.size()) continue;
    // Font files store numbers with the highest byte first.
    Bytes[at] = static_cast<char>(v >> 24);
    Bytes[at + 1] = static_cast<char>(v >> 16);
    Bytes[at + 2] = static_cast<char>(v >> 8);
    Bytes[at + 3] = static_cast<char>(v);
  }
}

}  // namespace engine
