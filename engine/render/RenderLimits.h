// Caps of the renderer against hostile content. Each bounds memory or time
// that content alone could otherwise make grow without end.
#pragma once

#include <cstdint>

namespace engine {

// Saved graphics states (q without Q). A state is a few hundred bytes; a
// content stream of nothing but "q" would otherwise hold one per two bytes.
// Past the cap q saves nothing and the matching Q restores nothing.
inline constexpr int32_t kMaxGraphicsStates = 4096;

// Nested interpretations (forms inside forms, appearances, glyph
// procedures). Deeper content is not run and the failure is logged.
inline constexpr int32_t kMaxInterpretDepth = 32;

// Entries of one dash array. Every stroke copies the array to the canvas,
// so a huge array repeated over many strokes would cost their product;
// real dash patterns have a handful of entries. Entries past the cap are
// dropped.
inline constexpr int32_t kMaxDashEntries = 1024;

// Operands kept on the stack. Operators pop from the top; content that
// pushes without ever popping keeps only the newest entries.
inline constexpr int32_t kMaxOperands = 65536;

}  // namespace engine

// ---- patterns and shadings ----

// Colour components of a shading's space (DeviceN allows 32 colorants).
inline constexpr int32_t kMaxShadingComponents = 32;

// Vertices of one triangle mesh and patches of one patch shading. The data
// is bounded by the decoded stream already; these bound the triangles the
// rasteriser walks, whatever the bit widths make of the data.
inline constexpr int32_t kMaxMeshVertices = 1 << 20;
inline constexpr int32_t kMaxMeshPatches = 1 << 16;

namespace engine {

// Pixels of one image XObject or inline image (its Width x Height, or the
// page of a JBIG2 image). 2^27 holds an A1 page at 300 dpi, as the picture
// codecs allow; a larger image is not decoded and the refusal is logged,
// before any pixel memory is taken.
inline constexpr int64_t kMaxImagePixels = int64_t{1} << 27;

// Components of one image sample: a DeviceN space has at most 32
// colorants. Images with more are not decoded.
inline constexpr int32_t kMaxImageComponents = 32;

}  // namespace engine
