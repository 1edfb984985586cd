/*
 * Measures text with FreeType advances and lists font families through fontconfig.
 * GetTextExtentPoint32 splits a line in two ways: into font runs, which name the font for each
 * stretch, and into layout pieces, which tell what must be shaped. Shaped pieces are measured
 * first; the run loop then adds the remaining characters one by one. The faces it opens are cached
 * for the whole process and shared, so all use of them happens under one lock.
 */
#include "platform/PlatTextMeasure.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

#include <cmath>
#include <map>
#include <mutex>
#include <vector>

#include "platform/PlatFontRuns.h"
#include "platform/PlatShaping.h"

namespace plat {
namespace {

// One FreeType library and the faces opened for measuring.
class TMeasureFaces {
 public:
  // Faces belong to the library, so they are released before it.
  ~TMeasureFaces() {
    for (auto& [key, face] : faces_) FT_Done_Face(face);
    if (library_) FT_Done_FreeType(library_);
  }
  // The caller must hold Lock, since this may change the map. A face is keyed by file and index
  // within the file; a failed open is not remembered and is tried again on the next call.
  FT_Face Face(const TInstalledFont& Font) {
    if (!library_ && FT_Init_FreeType(&library_) != 0) return nullptr;
    const auto key = std::make_pair(Font.File, Font.Face);
    if (auto it = faces_.find(key); it != faces_.end()) return it->second;
    FT_Face face = nullptr;
    if (FT_New_Face(library_, Font.File.c_str(), Font.Face, &face) != 0) return nullptr;
    faces_[key] = face;
    return face;
  }
  // Held for as long as a returned face is in use, not just for the lookup: setting the size or
  // charmap changes the shared face.
  std::mutex Lock;

 private:
  FT_Library library_ = nullptr;
  std::map<std::pair<std::string, int32_t>, FT_Face> faces_;
};

TMeasureFaces& Faces() {
  static TMeasureFaces faces;
  return faces;
}

bool InShapedPiece(const std::vector<TLinePiece>& Pieces, size_t At) {
  for (const TLinePiece& p : Pieces)
    if (p.Shaped && At >= p.Start && At < p.Start + p.Length) return true;
  return false;
}

}  // namespace

bool GetTextExtentPoint32(const TFont& Font, std::u16string_view Text, TSize& Size) {
  TInstalledFont installed;
  if (!MatchInstalledFont(Font, installed)) return false;
  // Characters the face lacks are measured in the installed font that
  // draws them, as the screen shows them.
  const std::vector<TFontRun> runs = FontRuns(Font, Text);
  std::vector<TInstalledFont> runFonts(runs.size());
  // A run without a family of its own, or whose family has no match, falls back to the main font.
  for (size_t r = 0; r < runs.size(); ++r)
    if (runs[r].Family.empty() || !MatchInstalledFont(RunFont(Font, runs[r].Family), runFonts[r]))
      runFonts[r] = installed;
  const int32_t ppem = std::max(1, Font.PixelsPerEm());
  // A line's shaped pieces are as wide as their shaped glyphs (and its
  // other pieces as their characters), as the canvas draws it.
  int64_t shapedWidth = 0;
  bool shaped = false;
  std::vector<TLinePiece> pieces = LayOutLine(Font, Text);
  for (const TLinePiece& p : pieces) shaped = shaped || p.Shaped;
  if (shaped) {
    for (const TLinePiece& p : pieces) {
      if (!p.Shaped) continue;
      std::vector<TShapedGlyph> glyphs;
      // Rounded once per piece, not per glyph, unlike the unshaped characters below.
      if (ShapeText(RunFont(Font, p.Family), Text.substr(p.Start, p.Length), p.RightToLeft, glyphs))
        shapedWidth += std::lround(ShapedAdvance(glyphs) * ppem);
    }
  }
  TMeasureFaces& faces = Faces();
  std::lock_guard<std::mutex> lock(faces.Lock);
  FT_Face face = faces.Face(installed);
  if (!face) return false;
  int64_t width = shapedWidth;
  for (size_t r = 0; r < runs.size(); ++r) {
    FT_Face runFace = runFonts[r].File == installed.File && runFonts[r].Face == installed.Face
                          ? face
                          : faces.Face(runFonts[r]);
    if (!runFace) runFace = face;
    if (FT_Set_Pixel_Sizes(runFace, 0, static_cast<FT_UInt>(ppem)) != 0) return false;
    FT_Select_Charmap(runFace, FT_ENCODING_UNICODE);
    // Advances are read unscaled, in font units. At 16 pixels per em and 2048 units, an advance of
    // 1229 is 9.6 pixels and counts as 10; three such glyphs make 30, not the 29 that rounding
    // their sum would give.
    const double unitsToPixels = static_cast<double>(ppem) / runFace->units_per_EM;
    const std::u16string_view part = Text.substr(runs[r].Start, runs[r].Length);
    int64_t characters = 0;
    for (size_t i = 0; i < part.size(); ++i, ++characters) {
      // Characters of shaped pieces were measured above.
      if (shaped && InShapedPiece(pieces, runs[r].Start + i)) continue;
      uint32_t ch = part[i];
      if (ch >= 0xD800 && ch < 0xDC00 && i + 1 < part.size() && part[i + 1] >= 0xDC00 && part[i + 1] < 0xE000) {
        ch = 0x10000 + ((ch - 0xD800) << 10) + (part[i + 1] - 0xDC00);
        ++i;
      }
      const FT_UInt glyph = FT_Get_Char_Index(runFace, ch);
      FT_Fixed advance = 0;
      if (FT_Get_Advance(runFace, glyph, FT_LOAD_NO_SCALE, &advance) == 0)
        width += std::lround(advance * unitsToPixels);
    }
    // Faces lacking a bold or italic style are drawn emboldened or slanted:
    // an emboldened glyph is one pixel wider, as on the screen.
    if ((Font.Style & fsBold) && runFonts[r].Embolden) width += characters;
  }
  // The height comes from the main face alone, whatever fonts the runs used, so an empty text
  // still gets it. The descender is normally negative: 1900 and -500 units at 16/2048 give 18.75,
  // hence 19.
  const double unitsToPixels = static_cast<double>(ppem) / face->units_per_EM;
  Size.cx = static_cast<int32_t>(width);
  Size.cy = static_cast<int32_t>(std::lround((face->ascender - face->descender) * unitsToPixels));
  return true;
}

std::vector<TFontFamilyEntry> EnumFontFamilies() {
  std::vector<TFontFamilyEntry> out;
  // An empty pattern matches every installed font; the object set limits which properties come
  // back.
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return out;
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_OUTLINE, FC_PIXEL_SIZE, nullptr);
  FcFontSet* fonts = objects ? FcFontList(nullptr, pattern, objects) : nullptr;
  if (fonts) {
    for (int i = 0; i < fonts->nfont; ++i) {
      FcChar8* family = nullptr;
      if (FcPatternGetString(fonts->fonts[i], FC_FAMILY, 0, &family) != FcResultMatch || !family || !*family)
        continue;
      TFontFamilyEntry entry;
      entry.Name = reinterpret_cast<const char*>(family);
      FcBool outline = FcFalse;
      FcPatternGetBool(fonts->fonts[i], FC_OUTLINE, 0, &outline);
      entry.Outline = outline == FcTrue;
      double pixels = 0;
      // A font may list several pixel sizes, so the index runs until fontconfig has no more. At 96
      // dpi, 16 pixels become 12 points.
      for (int k = 0; FcPatternGetDouble(fonts->fonts[i], FC_PIXEL_SIZE, k, &pixels) == FcResultMatch; ++k)
        entry.PointSizes.push_back(static_cast<int32_t>(std::lround(pixels * 72 / kScreenPixelsPerInch)));
      out.push_back(std::move(entry));
    }
    FcFontSetDestroy(fonts);
  }
  if (objects) FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  return out;
}

}  // namespace plat
