// Metrics of installed fonts, as the document fonts need them: the face's
// outline metrics, its embedding permission, advance widths and glyph
// indices of characters, and kerning pairs. Read through FreeType from the
// sfnt font that MatchInstalledFont chooses; every length is in thousandths
// of the em, whatever the font's own units.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/PlatFonts.h"

namespace plat {

struct TFontMetrics {
  std::string PostScriptName;  // the face's PostScript name, may be empty
  int32_t Ascent = 0;          // typographic ascent, positive
  int32_t Descent = 0;         // typographic descent, not positive
  int32_t CapHeight = 0;
  int32_t BoxLeft = 0, BoxBottom = 0, BoxRight = 0, BoxTop = 0;
  double ItalicAngle = 0;      // degrees, counter-clockwise from vertical (negative leans right)
  bool FixedPitch = false;     // every glyph has the same advance
  bool Symbol = false;         // the face maps characters through a symbol cmap
  bool Serif = false;
  bool Bold = false;
  uint16_t FsType = 0;         // embedding permission bits of the OS/2 table
  int32_t MaxWidth = 0;
  int32_t AvgWidth = 0;
  int32_t StemV = 0;
  int32_t GlyphCount = 0;
  bool CFFOutlines = false;    // OpenType font with CFF outlines, not glyf
  int32_t UnderlinePosition = 0;   // from the 'post' table, negative below the baseline
  int32_t UnderlineThickness = 0;
  int32_t UnitsPerEm = 0;
  int32_t FaceCount = 1;           // faces in the font's file
  std::string FamilyName;
  std::string StyleName;
};

// Embedding permission: the font may not be embedded at all (OS/2 fsType
// restricted-licence bit 1 without an editable or printable grant).
bool EmbeddingRestricted(uint16_t FsType);

// False when no installed sfnt font answers Font.
bool GetFontMetrics(const TFont& Font, TFontMetrics& Out);

// The installed font's program as one stand-alone sfnt file: a plain font
// as it is, a face of a collection rebuilt from its own tables (faces of a
// collection share tables that may lie anywhere in the file). Empty when
// there is no font, it cannot be read or it is larger than MaxBytes.
std::string GetFontProgram(const TFont& Font, uint32_t MaxBytes);
// Glyph index and advance width of each character of Chars; glyph 0 and
// the missing glyph's advance for characters the font lacks. False when no
// font answers.
bool GetCharGlyphs(const TFont& Font, const std::u32string& Chars, std::vector<uint16_t>& Glyphs,
                   std::vector<int32_t>& Widths);

// Advance width of glyph indices.
bool GetGlyphWidths(const TFont& Font, const std::vector<uint16_t>& Glyphs, std::vector<int32_t>& Widths);

struct TKerningPair {
  char32_t First = 0;
  char32_t Second = 0;
  int32_t Amount = 0;  // added to the first character's advance
};

// The pairs of the font's 'kern' table (format 0) whose both glyphs are
// among Chars' glyphs, named by those characters.
bool GetKerningPairs(const TFont& Font, const std::u32string& Chars, std::vector<TKerningPair>& Out);

}  // namespace plat
