// Hard caps applied to untrusted font programs. Each names what happens when
// it is reached; tests pin the boundaries with these constants.
#pragma once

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

namespace engine {

// Items of one CID width list read from a W array. Two full 16-bit CID
// spaces fit; a W array of many overlapping ranges would otherwise add
// 65,536 items per three numbers. Items past the cap are not added.
inline constexpr int32_t kMaxCIDWidthItems = 1 << 17;

}  // namespace engine
