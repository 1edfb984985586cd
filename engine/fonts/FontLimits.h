// Hard caps applied to untrusted font programs. Each names what happens when
// it is reached; tests pin the boundaries with these constants.
#pragma once

#include <cstddef>
#include <cstdint>

namespace engine {

// Nesting of composite glyphs drawn (a component that is itself composite
// counts one level). Real fonts nest two or three levels; deeper components,
// and cycles, are left out of the outline.
inline constexpr int32_t kMaxCompositeDepth = 8;

// Components drawn for one glyph over all nesting levels. Without it a few
// levels of glyphs that each repeat the next one many times grow
// exponentially; components past the cap are left out.
inline constexpr int32_t kMaxCompositeComponents = 4096;

// Code/glyph pairs decoded from all cmap subtables of one font together. A
// complete Unicode BMP subtable holds 65,536 and real fonts have a few such
// subtables; eight fit. Many records pointing at large subtables would
// otherwise multiply memory and time; decoding stops at the cap, and the
// subtables past it stay empty.
inline constexpr int64_t kMaxCmapCodes = int64_t{1} << 19;

// Largest installed font whose bytes are read (100 MiB). Larger fonts, and
// fonts that cannot be read, are replaced by the default family and the
// substitution is reported to the caller.
inline constexpr uint32_t kMaxSystemFontBytes = 0x6400000;

}  // namespace engine

namespace engine {

// Points one glyph outline may hold once its components are placed. A
// single simple glyph holds at most 65,536; components that would take a
// composite past this are left out, so a few stored points repeated by
// thousands of components cannot fill memory.
inline constexpr int64_t kMaxGlyphOutlinePoints = int64_t{1} << 20;

}  // namespace engine

// ---- Type 1 and CFF font programs and their charstrings ----

namespace engine {

// Nesting of Type 1 charstrings: the glyph's own charstring runs at depth 1,
// subroutines and seac components one deeper per call. A call that would
// reach this depth adds nothing; recursive subroutines stop here.
inline constexpr int32_t kMaxType1CallDepth = 20;

// Nesting of Type 2 subroutine calls, the limit the Type 2 charstring format
// sets. A deeper call adds nothing.
inline constexpr int32_t kMaxType2CallDepth = 10;

// Operands the Type 2 interpreter holds. The format allows 48 (513 in its
// later revision); a charstring that pushes past 513 is broken and its glyph
// stops there.
inline constexpr int32_t kMaxType2Stack = 513;

// Charstring bytes interpreted for one glyph, subroutines and composite
// components counted every time they run. Subroutines that call each other
// several times per level would otherwise grow exponentially within the
// depth limit; a glyph that reaches the cap stops there, keeping what it drew.
inline constexpr int64_t kMaxCharstringWork = int64_t{1} << 16;

// Lines of one glyph program (and so path commands of one glyph shape).
// Real glyphs have a few hundred; past the cap the glyph stops.
inline constexpr int32_t kMaxGlyphProgramLines = 1 << 13;

// Glyphs whose programs and shapes a decoder keeps. Reaching it empties the
// caches, which then fill again as glyphs are drawn, so memory stays bounded
// for fonts with tens of thousands of glyphs.
inline constexpr size_t kMaxCachedGlyphs = 8192;

// Bytes copied out of CFF INDEXes by one load, as a multiple of the font's
// size plus a fixed allowance. Offsets may point many Font DICTs or Top DICTs
// at the same large INDEX; past the budget further INDEXes read as empty.
inline constexpr size_t kCFFIndexBytesPerFontByte = 4;
inline constexpr size_t kCFFIndexBytesAllowance = size_t{1} << 20;

// Font DICTs read from a CID-keyed font's FDArray: FDSelect stores FD
// numbers in one byte, so no glyph can name a later one.
inline constexpr int32_t kMaxFDArrayCount = 256;

// Largest decimal exponent of a CFF real that is written out in plain
// digits; a real beyond it is garbage and reads as 0.
inline constexpr int32_t kMaxCFFRealExponent = 64;


// Items of one CID width list read from a W array. Two full 16-bit CID
// spaces fit; a W array of many overlapping ranges would otherwise add
// 65,536 items per three numbers. Items past the cap are not added.
inline constexpr int32_t kMaxCIDWidthItems = 1 << 17;

}  // namespace engine
