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

// Type 3 glyph procedures run by one render, nested ones included. A dense
// page of bitmap-font text runs a few thousand; procedures that show text
// of other Type 3 fonts multiply at every level. Past the cap glyphs of
// Type 3 fonts are skipped (the text still advances) and the render log
// says so.
inline constexpr int64_t kMaxType3GlyphRuns = 200000;

// Path commands of the glyph outlines that clip one text object (render
// modes 4 to 7). A glyph takes a few dozen; glyphs past the cap do not
// join the clip.
inline constexpr int32_t kMaxTextClipCommands = 1 << 20;

}  // namespace engine
