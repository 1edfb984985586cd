// Installed fonts: the font description the engine names fonts by, the
// installed font the system chooses for it (through fontconfig, with the
// Windows family names the engine uses resolved to their metric-compatible
// and CJK counterparts), the font's bytes as sfnt data, and unhinted glyph
// outlines (through FreeType) in device units of the 96-dpi screen.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

// Style bits of a font.
inline constexpr uint8_t fsBold = 1;
inline constexpr uint8_t fsItalic = 2;
inline constexpr uint8_t fsUnderline = 4;
inline constexpr uint8_t fsStrikeOut = 8;

// Character sets as the engine names them.
inline constexpr uint8_t ANSI_CHARSET = 0;
inline constexpr uint8_t DEFAULT_CHARSET = 1;
inline constexpr uint8_t SYMBOL_CHARSET = 2;
inline constexpr uint8_t SHIFTJIS_CHARSET = 128;
inline constexpr uint8_t HANGEUL_CHARSET = 129;
inline constexpr uint8_t GB2312_CHARSET = 134;
inline constexpr uint8_t CHINESEBIG5_CHARSET = 136;

// The screen's fixed resolution.
inline constexpr int32_t kScreenPixelsPerInch = 96;

// A font as the engine asks for it: family name (UTF-8), size in points,
// style bits and character set.
class TFont {
 public:
  std::string Name = "Arial";
  int32_t Size = 8;
  uint8_t Style = 0;
  uint8_t Charset = DEFAULT_CHARSET;
  // The device resolution Size is turned into pixels at.
  int32_t PixelsPerInch = kScreenPixelsPerInch;

  void Assign(const TFont& Source) { *this = Source; }
  // The em height in device pixels: the point size at PixelsPerInch, rounded.
  int32_t PixelsPerEm() const;
  // The em height in pixels, negative as a logical font gives it.
  int32_t Height() const { return -PixelsPerEm(); }
};

// The installed font chosen for a TFont.
struct TInstalledFont {
  std::string Family;     // the chosen font's family name
  std::string File;       // absolute path of its file
  int32_t Face = 0;       // face index inside a collection, else 0
  uint32_t FaceOffset = 0;   // position of the face's offset table in the file
  uint64_t FileSize = 0;
  bool InCollection = false;
  bool Embolden = false;  // the family has no bold face: outlines are thickened
  bool Oblique = false;   // the family has no italic face: outlines are slanted
};

// The installed sfnt font (TrueType or OpenType) that the system draws Font
// with. Families the system lacks fall back through fontconfig's aliases and
// our own table of Windows CJK family names; the character set adds the
// language the font must cover. False only when no sfnt font is installed.
bool MatchInstalledFont(const TFont& Font, TInstalledFont& Out);

// Makes a font file installed for this process (fontconfig's application
// fonts), for programs that carry fonts of their own and for tests. False
// when fontconfig cannot read the file as a font.
bool AddFontFile(const std::string& Path);

// The error value of GetFontData.
inline constexpr uint32_t GDI_ERROR = 0xFFFFFFFF;
// Table tag of a whole collection.
inline constexpr uint32_t kFontTableTtcf = 0x74746366;

// Bytes of the installed font for Font. Table 0: the face's data, from its
// offset table to the end of the file (the whole file for a plain font).
// kFontTableTtcf: the whole collection file, or GDI_ERROR when the font is
// not in a collection. Any other tag: that table of the face. Copies up to
// Length bytes from Offset into Buffer and returns how many; with no Buffer
// or a Length of 0, returns the size. GDI_ERROR when there is no font, the
// table is absent, Offset lies past the data or the file cannot be read.
uint32_t GetFontData(const TFont& Font, uint32_t Table, uint32_t Offset, void* Buffer, uint32_t Length);

struct TOutlinePoint {
  double X = 0, Y = 0;
};

// Record kinds of a glyph outline.
inline constexpr uint16_t TT_PRIM_LINE = 1;     // straight segments to each point
inline constexpr uint16_t TT_PRIM_QSPLINE = 2;  // quadratic B-spline: controls, the last point on the curve
inline constexpr uint16_t TT_PRIM_CSPLINE = 3;  // cubic Beziers: two controls and an end point each

struct TOutlineRecord {
  uint16_t Type = TT_PRIM_LINE;
  std::vector<TOutlinePoint> Points;
};

// One closed contour: its start and records; no record leads back to the
// start explicitly.
struct TOutlineContour {
  TOutlinePoint Start;
  std::vector<TOutlineRecord> Records;
};

struct TGlyphOutline {
  int32_t CellIncX = 0;  // advance in whole pixels
  std::vector<TOutlineContour> Contours;
};

// The unhinted outline of character Ch (a Unicode value; symbol fonts also
// answer for 0xF000 + Ch) in pixels of Font at 96 dpi, y up, relative to
// the glyph origin. A character the font lacks gives its missing-glyph
// outline. False when no font can be opened or the glyph cannot be loaded.
bool GetGlyphOutline(const TFont& Font, uint32_t Ch, TGlyphOutline& Out);

// Whether the installed font chosen for Font has a glyph of its own for
// character Ch (a Unicode value; symbol fonts also answer for 0xF000 + Ch),
// not only its missing-glyph box.
bool FontHasCharacter(const TFont& Font, uint32_t Ch);

// The family of the installed font that draws Ch for Font: the family of
// Font's own match when it holds Ch, else the first font in the system's
// order of stand-ins for Font (its family, the aliases and generic family
// of its style, then the rest) that holds it. Empty when no installed sfnt
// font holds Ch.
std::string FamilyForCharacter(const TFont& Font, uint32_t Ch);

// The family of the installed font that draws a run of characters for
// Font, in the system's order of stand-ins for Font (Font's own match
// first): the first that holds every character of Chars; when none holds
// them all, the first that holds the most of them (HoldsAll false). Empty
// when no installed sfnt font holds any of them.
std::string FamilyForRun(const TFont& Font, std::u32string_view Chars, bool& HoldsAll);

}  // namespace plat
