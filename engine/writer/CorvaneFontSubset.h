// Subsets of font programs for embedding: only the glyphs a document draws
// keep their outlines, every other glyph is left empty. Glyph numbers,
// glyph names, metrics and character maps stay as they are, so every code
// already written keeps naming its glyph, and a subset can be made again
// with more glyphs at any time.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

namespace engine {

// An sfnt font with TrueType outlines in which only Glyphs, glyph 0 and the
// glyphs their composites are made of keep their outlines. Tables that PDF
// readers do not use (layout, kerning, bitmaps, vertical metrics,
// variations) are left out; the glyph names go (post format 3). With
// Characters, the character map holds only those characters (Unicode to
// glyph; a large font's map is most of a subset), else it stays whole.
// Empty when Program is no TrueType font that can be read.
std::string SubsetTrueType(const std::string& Program, const std::set<uint16_t>& Glyphs,
                           const std::map<char16_t, uint16_t>* Characters = nullptr);

// A bare CFF font program (the 'CFF ' table of an OpenType font) in which
// only Glyphs and glyph 0 keep their charstrings; every other glyph is a
// lone endchar. The subroutines stay whole. Empty when Program is no CFF
// font that can be read.
std::string SubsetCFF(const std::string& Program, const std::set<uint16_t>& Glyphs);

// The six capital letters and "+" that begin the name of a font subset
// (ISO 32000-1, 9.6.4), made from the hexadecimal digits of Seed.
std::string SubsetTag(const std::string& Seed);

}  // namespace engine
