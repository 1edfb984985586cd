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

namespace engine {

// Form XObjects and appearances run in one render. Nesting alone is capped
// above, but forms that each place the next several times multiply: ten
// levels of two placements are a thousand runs, thirty levels a billion.
// Real pages with many placed symbols stay far below; past the cap further
// forms are skipped and the render log says so.
inline constexpr int64_t kMaxFormRuns = 100000;

// Visibility expressions of optional content nest arrays; deeper ones are
// taken as visible.
inline constexpr int32_t kMaxVisibilityExpressionDepth = 32;

// Bytes of decoded images the renderer keeps for reuse. Past it, the least
// recently used images are freed first; a single larger image is kept
// alone.
inline constexpr uint64_t kMaxImageCacheBytes = 100000000;

}  // namespace engine

namespace engine {

// Transparency groups drawn through an offscreen layer at once. Each layer
// is a 32-bit picture of up to the page's size; deeper groups are drawn
// straight onto the layer below, without their group opacity.
inline constexpr int32_t kMaxGroupLayers = 4;

}  // namespace engine
