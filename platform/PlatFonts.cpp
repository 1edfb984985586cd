#include "platform/PlatFonts.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <tuple>

namespace plat {

int32_t TFont::PixelsPerEm() const {
  return static_cast<int32_t>(std::lround(std::abs(static_cast<double>(Size)) * (PixelsPerInch > 0 ? PixelsPerInch : kScreenPixelsPerInch) / 72.0));
}

namespace {

// Windows families the engine asks for that fontconfig's own aliases do not
// resolve: each goes to the generic family of its style, in the language
// its glyphs belong to, so a CJK font that covers them is chosen.
struct CJKFamily {
  const char* name;
  const char* generic;
  const char* lang;
};
constexpr CJKFamily kCJKFamilies[] = {
    {"MS Mincho", "serif", "ja"},          {"MS PMincho", "serif", "ja"},
    {"\xEF\xBC\xAD\xEF\xBC\xB3 \xE6\x98\x8E\xE6\x9C\x9D", "serif", "ja"},  // MS Mincho in Japanese
    {"MS Gothic", "sans-serif", "ja"},     {"MS PGothic", "sans-serif", "ja"},
    {"MS UI Gothic", "sans-serif", "ja"},  {"Meiryo", "sans-serif", "ja"},
    {"\xEF\xBC\xAD\xEF\xBC\xB3 \xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF", "sans-serif", "ja"},  // MS Gothic
    {"SimSun", "serif", "zh-cn"},          {"NSimSun", "serif", "zh-cn"},
    {"\xE5\xAE\x8B\xE4\xBD\x93", "serif", "zh-cn"},  // SimSun in Chinese
    {"SimHei", "sans-serif", "zh-cn"},     {"Microsoft YaHei", "sans-serif", "zh-cn"},
    {"\xE9\xBB\x91\xE4\xBD\x93", "sans-serif", "zh-cn"},  // SimHei in Chinese
    {"MingLiU", "serif", "zh-tw"},         {"PMingLiU", "serif", "zh-tw"},
    {"Batang", "serif", "ko"},             {"Gulim", "sans-serif", "ko"},
    {"Dotum", "sans-serif", "ko"},         {"Malgun Gothic", "sans-serif", "ko"},
};

const char* CharsetLanguage(uint8_t Charset) {
  switch (Charset) {
    case SHIFTJIS_CHARSET: return "ja";
    case HANGEUL_CHARSET: case 130: return "ko";
    case GB2312_CHARSET: return "zh-cn";
    case CHINESEBIG5_CHARSET: return "zh-tw";
    case 161: return "el";
    case 162: return "tr";
    case 163: return "vi";
    case 177: return "he";
    case 178: return "ar";
    case 186: return "lt";
    case 204: return "ru";
    case 222: return "th";
    case 238: return "pl";
    default: return nullptr;
  }
}

bool StartsAsSfnt(const std::string& File, uint32_t& Tag) {
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(File.c_str(), "rb"), std::fclose);
  unsigned char b[4];
  if (!f || std::fread(b, 1, 4, f.get()) != 4) return false;
  Tag = uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
  return Tag == 0x00010000 || Tag == 0x74727565 || Tag == 0x4F54544F || Tag == kFontTableTtcf;
}

// Reads Count bytes at Offset of a file; false on a short read.
bool ReadAt(const std::string& File, uint64_t Offset, void* Buffer, size_t Count) {
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(File.c_str(), "rb"), std::fclose);
  if (!f || fseeko(f.get(), static_cast<off_t>(Offset), SEEK_SET) != 0) return false;
  return std::fread(Buffer, 1, Count, f.get()) == Count;
}

uint32_t Be32(const unsigned char* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

FT_UInt GlyphIndexOf(FT_Face face, uint32_t Ch) {
  if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) == 0) {
    if (FT_UInt g = FT_Get_Char_Index(face, Ch)) return g;
  }
  if (FT_Select_Charmap(face, FT_ENCODING_MS_SYMBOL) == 0) {
    if (FT_UInt g = FT_Get_Char_Index(face, Ch)) return g;
    if (Ch <= 0xFF) return FT_Get_Char_Index(face, 0xF000 | Ch);
  }
  return 0;
}

// Process-wide state of the font services, used under one lock: fontconfig
// and FreeType handles are not safe to share between threads.
class FontServices {
 public:
  static FontServices& Instance() {
    static FontServices services;
    return services;
  }

  std::mutex Lock;

  bool Match(const TFont& Font, TInstalledFont& Out) {
    const auto key = std::make_tuple(Font.Name, Font.Style & (fsBold | fsItalic), Font.Charset);
    if (auto it = matches_.find(key); it != matches_.end()) {
      Out = it->second;
      return !Out.File.empty();
    }
    TInstalledFont found;
    MatchUncached(Font, found);
    if (matches_.size() > 256) matches_.clear();
    matches_[key] = found;
    Out = found;
    return !Out.File.empty();
  }

  bool AddFile(const std::string& Path) {
    if (!FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(Path.c_str()))) return false;
    matches_.clear();
    characters_.clear();
    runs_.clear();
    ClearCandidates();
    return true;
  }

  FT_Face Face(const TInstalledFont& Font) {
    const auto key = std::make_pair(Font.File, Font.Face);
    if (auto it = faces_.find(key); it != faces_.end()) return it->second;
    if (!library_) return nullptr;
    if (faces_.size() >= 16) {
      for (auto& [k, face] : faces_) FT_Done_Face(face);
      faces_.clear();
    }
    FT_Face face = nullptr;
    if (FT_New_Face(library_, Font.File.c_str(), Font.Face, &face) != 0) return nullptr;
    faces_[key] = face;
    return face;
  }

  // The family of Font's own match when it holds Ch, else that of the
  // first font in the match order whose character set holds it; empty
  // when none does.
  std::string FamilyFor(const TFont& Font, uint32_t Ch) {
    const auto key = std::make_tuple(Font.Name, Font.Style & (fsBold | fsItalic), Font.Charset, Ch);
    if (auto it = characters_.find(key); it != characters_.end()) return it->second;
    std::string family;
    TInstalledFont own;
    if (Match(Font, own)) {
      FT_Face face = Face(own);
      if (face && GlyphIndexOf(face, Ch) != 0) family = own.Family;
    }
    if (family.empty()) {
      for (const Candidate& c : Candidates(Font))
        if (FcCharSetHasChar(c.Chars, Ch)) {
          family = c.Family;
          break;
        }
    }
    if (characters_.size() > 4096) characters_.clear();
    characters_[key] = family;
    return family;
  }

  // The family that holds every character of Chars (distinct, sorted),
  // else the one that holds the most: Font's own match first, then the
  // fonts of the match order.
  std::string FamilyForRun(const TFont& Font, const std::u32string& Chars, bool& HoldsAll) {
    const auto key = std::make_tuple(Font.Name, Font.Style & (fsBold | fsItalic), Font.Charset, Chars);
    if (auto it = runs_.find(key); it != runs_.end()) {
      HoldsAll = it->second.second;
      return it->second.first;
    }
    std::string best;
    size_t bestCount = 0;
    auto consider = [&](const std::string& Family, size_t Count) {
      if (Count > bestCount) best = Family, bestCount = Count;
      return Count == Chars.size();
    };
    bool done = false;
    TInstalledFont own;
    if (Match(Font, own)) {
      if (FT_Face face = Face(own)) {
        size_t count = 0;
        for (char32_t c : Chars) count += GlyphIndexOf(face, c) != 0;
        done = consider(own.Family, count);
      }
    }
    if (Chars.empty()) {
      best = own.Family;
    } else if (!done) {
      for (const Candidate& c : Candidates(Font)) {
        size_t count = 0;
        for (char32_t ch : Chars) count += FcCharSetHasChar(c.Chars, ch) ? 1 : 0;
        if (consider(c.Family, count)) break;
      }
    }
    HoldsAll = bestCount == Chars.size();
    if (runs_.size() > 4096) runs_.clear();
    runs_[key] = {best, HoldsAll};
    return best;
  }

 private:
  // An installed font in the match order for a font: its family and the
  // characters it holds (a reference of our own).
  struct Candidate {
    std::string Family;
    FcCharSet* Chars = nullptr;
  };
  using CandidateList = std::vector<Candidate>;

  // The installed sfnt fonts in fontconfig's order of matches for Font,
  // sorted once per font so that each character a font lacks costs only a
  // walk of the list.
  const CandidateList& Candidates(const TFont& Font) {
    const auto key = std::make_tuple(Font.Name, Font.Style & (fsBold | fsItalic), Font.Charset);
    if (auto it = candidates_.find(key); it != candidates_.end()) return it->second;
    if (candidates_.size() >= 32) ClearCandidates();
    CandidateList list;
    ForEachCandidate(Font, [&](FcPattern*, FcPattern* font, uint32_t) {
      FcCharSet* chars = nullptr;
      FcChar8* name = nullptr;
      if (FcPatternGetCharSet(font, FC_CHARSET, 0, &chars) == FcResultMatch &&
          FcPatternGetString(font, FC_FAMILY, 0, &name) == FcResultMatch && name && *name)
        list.push_back({reinterpret_cast<const char*>(name), FcCharSetCopy(chars)});
      return false;
    });
    return candidates_.emplace(key, std::move(list)).first->second;
  }

  void ClearCandidates() {
    for (auto& [key, list] : candidates_)
      for (Candidate& c : list) FcCharSetDestroy(c.Chars);
    candidates_.clear();
  }

  FontServices() {
    FcInit();
    if (FT_Init_FreeType(&library_) != 0) library_ = nullptr;
  }
  ~FontServices() {
    ClearCandidates();
    for (auto& [k, face] : faces_) FT_Done_Face(face);
    if (library_) FT_Done_FreeType(library_);
  }

  // The request for Font as fontconfig reads it: the family, the generic
  // family and language of a Windows CJK name, the language of the
  // character set and the style, with the system's substitutions applied.
  static FcPattern* Pattern(const TFont& Font) {
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(Font.Name.c_str()));
    const char* lang = CharsetLanguage(Font.Charset);
    for (const auto& cjk : kCJKFamilies) {
      if (strcasecmp(cjk.name, Font.Name.c_str()) == 0) {
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(cjk.generic));
        if (!lang) lang = cjk.lang;
        break;
      }
    }
    if (lang) FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>(lang));
    const bool bold = Font.Style & fsBold, italic = Font.Style & fsItalic;
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    return pattern;
  }

  // Calls Take(request, font, first four bytes of its file) with each
  // installed sfnt font in fontconfig's order of matches for Font, until it
  // returns true. Only sfnt fonts: the engine reads their tables as the
  // system would.
  template <typename F>
  static void ForEachCandidate(const TFont& Font, F&& Take) {
    FcPattern* pattern = Pattern(Font);
    FcResult result;
    FcFontSet* sorted = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result);
    for (int i = 0; sorted && i < sorted->nfont; ++i) {
      FcChar8* format = nullptr;
      FcChar8* file = nullptr;
      if (FcPatternGetString(sorted->fonts[i], FC_FONTFORMAT, 0, &format) != FcResultMatch ||
          FcPatternGetString(sorted->fonts[i], FC_FILE, 0, &file) != FcResultMatch)
        continue;
      const std::string_view f(reinterpret_cast<const char*>(format));
      uint32_t tag = 0;
      if ((f != "TrueType" && f != "CFF") || !StartsAsSfnt(reinterpret_cast<const char*>(file), tag)) continue;
      if (Take(pattern, sorted->fonts[i], tag)) break;
    }
    if (sorted) FcFontSetDestroy(sorted);
    FcPatternDestroy(pattern);
  }

  void MatchUncached(const TFont& Font, TInstalledFont& Out) {
    const bool bold = Font.Style & fsBold, italic = Font.Style & fsItalic;
    ForEachCandidate(Font, [&](FcPattern* request, FcPattern* font, uint32_t tag) {
      FcPattern* chosen = FcFontRenderPrepare(nullptr, request, font);
      if (!chosen) return false;
      Fill(chosen, tag, bold, italic, Out);
      FcPatternDestroy(chosen);
      return !Out.File.empty();
    });
  }

  static void Fill(FcPattern* p, uint32_t tag, bool bold, bool italic, TInstalledFont& Out) {
    FcChar8* file = nullptr;
    FcChar8* family = nullptr;
    int index = 0, weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
    FcBool embolden = FcFalse;
    FcPatternGetString(p, FC_FILE, 0, &file);
    FcPatternGetString(p, FC_FAMILY, 0, &family);
    FcPatternGetInteger(p, FC_INDEX, 0, &index);
    FcPatternGetInteger(p, FC_WEIGHT, 0, &weight);
    FcPatternGetInteger(p, FC_SLANT, 0, &slant);
    FcPatternGetBool(p, FC_EMBOLDEN, 0, &embolden);
    struct stat st {};
    if (!file || ::stat(reinterpret_cast<const char*>(file), &st) != 0) return;
    TInstalledFont r;
    r.File = reinterpret_cast<const char*>(file);
    r.Family = family ? reinterpret_cast<const char*>(family) : "";
    r.Face = index & 0xFFFF;  // the high bits name variable-font instances
    r.FileSize = static_cast<uint64_t>(st.st_size);
    r.Embolden = bold && (embolden || weight < FC_WEIGHT_DEMIBOLD);
    r.Oblique = italic && slant == FC_SLANT_ROMAN;
    if (tag == kFontTableTtcf) {
      unsigned char head[12];
      unsigned char at[4];
      if (!ReadAt(r.File, 0, head, sizeof head) || Be32(head + 8) <= static_cast<uint32_t>(r.Face) ||
          !ReadAt(r.File, 12 + 4 * static_cast<uint64_t>(r.Face), at, 4))
        return;
      r.InCollection = true;
      r.FaceOffset = Be32(at);
      if (r.FaceOffset >= r.FileSize) return;
    }
    Out = r;
  }

  FT_Library library_ = nullptr;
  std::map<std::tuple<std::string, int, uint8_t>, TInstalledFont> matches_;
  std::map<std::pair<std::string, int32_t>, FT_Face> faces_;
  std::map<std::tuple<std::string, int, uint8_t, uint32_t>, std::string> characters_;
  std::map<std::tuple<std::string, int, uint8_t>, CandidateList> candidates_;
  std::map<std::tuple<std::string, int, uint8_t, std::u32string>, std::pair<std::string, bool>> runs_;
};

// Turns FreeType's outline points into contours of line, quadratic
// B-spline and cubic records, in pixels. The points are walked here rather
// than through FreeType's decomposition, which rounds the implied on-curve
// midpoints to whole font units; a run of quadratic controls stays one
// record, and its midpoints are left to the reader, in floating point.
void AddOutline(const FT_Outline& outline, double scale, TGlyphOutline& out) {
  auto point = [&](int i) { return TOutlinePoint{outline.points[i].x * scale, outline.points[i].y * scale}; };
  auto tag = [&](int i) { return FT_CURVE_TAG(outline.tags[i]); };
  int first = 0;
  for (int c = 0; c < outline.n_contours; ++c) {
    const int last = outline.contours[c];
    if (last < first || last >= outline.n_points) break;
    TOutlineContour contour;
    int from = first, to = last;  // points walked after the start
    if (tag(first) == FT_CURVE_TAG_ON) {
      contour.Start = point(first);
      from = first + 1;
    } else if (tag(last) == FT_CURVE_TAG_ON) {
      contour.Start = point(last);
      to = last - 1;
    } else {
      const TOutlinePoint a = point(last), b = point(first);
      contour.Start = {(a.X + b.X) / 2, (a.Y + b.Y) / 2};
    }
    std::vector<TOutlinePoint> pending;
    uint16_t pendingType = TT_PRIM_LINE;
    auto flush = [&](const TOutlinePoint& end) {
      auto& records = contour.Records;
      if (pending.empty()) {
        if (records.empty() || records.back().Type != TT_PRIM_LINE) records.push_back({TT_PRIM_LINE, {}});
        records.back().Points.push_back(end);
        return;
      }
      pending.push_back(end);
      records.push_back({pendingType, std::move(pending)});
      pending.clear();
    };
    for (int i = from; i <= to; ++i) {
      const int t = tag(i);
      if (t == FT_CURVE_TAG_ON) {
        flush(point(i));
      } else {
        const uint16_t type = t == FT_CURVE_TAG_CUBIC ? TT_PRIM_CSPLINE : TT_PRIM_QSPLINE;
        // A cubic piece has exactly two controls; a change of kind ends
        // the run at the implied point between them.
        if (!pending.empty() && (type != pendingType || type == TT_PRIM_CSPLINE) &&
            !(type == TT_PRIM_CSPLINE && pendingType == TT_PRIM_CSPLINE && pending.size() == 1)) {
          const TOutlinePoint a = pending.back(), b = point(i);
          flush({(a.X + b.X) / 2, (a.Y + b.Y) / 2});
        }
        pendingType = type;
        pending.push_back(point(i));
      }
    }
    if (!pending.empty()) flush(contour.Start);
    out.Contours.push_back(std::move(contour));
    first = last + 1;
  }
}

}  // namespace

bool MatchInstalledFont(const TFont& Font, TInstalledFont& Out) {
  FontServices& s = FontServices::Instance();
  std::lock_guard<std::mutex> guard(s.Lock);
  return s.Match(Font, Out);
}

bool AddFontFile(const std::string& Path) {
  FontServices& s = FontServices::Instance();
  std::lock_guard<std::mutex> guard(s.Lock);
  return s.AddFile(Path);
}

uint32_t GetFontData(const TFont& Font, uint32_t Table, uint32_t Offset, void* Buffer, uint32_t Length) {
  TInstalledFont f;
  if (!MatchInstalledFont(Font, f)) return GDI_ERROR;
  uint64_t start = 0, size = 0;
  if (Table == 0) {
    start = f.FaceOffset;
    size = f.FileSize - f.FaceOffset;
  } else if (Table == kFontTableTtcf) {
    if (!f.InCollection) return GDI_ERROR;
    size = f.FileSize;
  } else {
    unsigned char head[12];
    if (!ReadAt(f.File, f.FaceOffset, head, sizeof head)) return GDI_ERROR;
    const uint32_t tables = uint32_t{head[4]} << 8 | head[5];
    std::vector<unsigned char> dir(16 * size_t{tables});
    if (!dir.empty() && !ReadAt(f.File, f.FaceOffset + 12, dir.data(), dir.size())) return GDI_ERROR;
    bool found = false;
    for (uint32_t i = 0; i < tables && !found; ++i) {
      if (Be32(&dir[16 * i]) != Table) continue;
      start = Be32(&dir[16 * i + 8]);
      size = Be32(&dir[16 * i + 12]);
      found = start + size <= f.FileSize;
    }
    if (!found) return GDI_ERROR;
  }
  if (size >= GDI_ERROR) return GDI_ERROR;
  if (!Buffer || Length == 0) return static_cast<uint32_t>(size);
  if (Offset > size) return GDI_ERROR;
  const uint64_t count = std::min<uint64_t>(Length, size - Offset);
  if (!ReadAt(f.File, start + Offset, Buffer, static_cast<size_t>(count))) return GDI_ERROR;
  return static_cast<uint32_t>(count);
}

bool FontHasCharacter(const TFont& Font, uint32_t Ch) {
  FontServices& s = FontServices::Instance();
  std::lock_guard<std::mutex> guard(s.Lock);
  TInstalledFont f;
  if (!s.Match(Font, f)) return false;
  FT_Face face = s.Face(f);
  return face && GlyphIndexOf(face, Ch) != 0;
}

std::string FamilyForCharacter(const TFont& Font, uint32_t Ch) {
  FontServices& s = FontServices::Instance();
  std::lock_guard<std::mutex> guard(s.Lock);
  return s.FamilyFor(Font, Ch);
}

std::string FamilyForRun(const TFont& Font, std::u32string_view Chars, bool& HoldsAll) {
  std::u32string distinct(Chars);
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  FontServices& s = FontServices::Instance();
  std::lock_guard<std::mutex> guard(s.Lock);
  return s.FamilyForRun(Font, distinct, HoldsAll);
}

bool GetGlyphOutline(const TFont& Font, uint32_t Ch, TGlyphOutline& Out) {
  Out = TGlyphOutline{};
  FontServices& s = FontServices::Instance();
  std::lock_guard<std::mutex> guard(s.Lock);
  TInstalledFont f;
  if (!s.Match(Font, f)) return false;
  FT_Face face = s.Face(f);
  if (!face || face->units_per_EM == 0) return false;
  const FT_UInt glyph = GlyphIndexOf(face, Ch);
  // Unscaled and unhinted: the outline is the font's own, scaled here in
  // floating point, so it does not depend on hinting or pixel rounding.
  if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return false;
  FT_GlyphSlot slot = face->glyph;
  const double scale = static_cast<double>(Font.PixelsPerEm()) / face->units_per_EM;
  Out.CellIncX = static_cast<int32_t>(std::lround(slot->advance.x * scale));
  if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return true;
  FT_Outline& outline = slot->outline;
  if (f.Embolden) FT_Outline_EmboldenXY(&outline, face->units_per_EM / 24, 0);
  if (f.Oblique) {
    // The slant fontconfig uses for missing italics: x += 0.2 y.
    FT_Matrix shear{0x10000, 0x3333, 0, 0x10000};
    FT_Outline_Transform(&outline, &shear);
  }
  AddOutline(outline, scale, Out);
  return true;
}

}  // namespace plat
