// Typed text laid out as the desktop's text stack lays it out: a line is
// ordered by the Unicode bidirectional algorithm (ICU), its direction taken
// from its first strong character, cut into pieces of one installed family,
// one direction and one script, and every piece is shaped by HarfBuzz in
// the face that draws it, whatever its script. A piece whose shaped glyphs
// are exactly its characters' own glyphs at their own advances is drawn
// character by character, as it always was (the same glyphs in the same
// places), so text that shaping leaves alone comes out as before.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/PlatFonts.h"

namespace plat {

// A piece of a laid-out line: UTF-16 units Start to Start + Length of the
// line, drawn with Family (as TFontRun::Family: empty for the font's own
// face). Pieces come in visual order, left to right.
struct TLinePiece {
  size_t Start = 0;
  size_t Length = 0;
  std::string Family;
  bool RightToLeft = false;
  // Drawn from HarfBuzz's glyphs (ShapeText); else character by character,
  // which gives the same glyphs at the same places.
  bool Shaped = false;
  // Shaped, but every glyph is its character's own, one each in text order
  // on the baseline: only the advances differ (kerned pairs). Such a piece
  // may be written with its characters' codes in any font of its face (a
  // one-byte font too), each character placed at its shaped advance.
  bool OwnGlyphs = false;
};

// True when the line reads right to left: its first strong character is a
// right-to-left one (a line with none reads left to right).
bool LineRightToLeft(std::u16string_view Line);

// How Text (left to right, of one script) shaped by HarfBuzz in the
// installed face that draws Font differs from drawing it character by
// character: None when its glyphs are the characters' own, one each, at
// their own advances on the baseline; Advances when only their advances
// differ (kerned pairs); Glyphs when the glyphs or their places do (letters
// joined, reordered or made ligatures, marks composed with their letter or
// placed on it). None when no installed face answers Font.
enum class TShaping { None, Advances, Glyphs };
TShaping ShapingOf(const TFont& Font, std::u16string_view Text);

// Line (no line breaks) in visual order, cut into pieces by direction,
// family and script; a piece is shaped when it runs right to left or
// ShapingOf gives other than None, and neighbouring unshaped pieces of one
// family are one piece. A line that shaping leaves alone gives the family runs of
// FontRuns, unshaped, in their order.
std::vector<TLinePiece> LayOutLine(const TFont& Font, std::u16string_view Line);

// A glyph of shaped text: its index in the face, the UTF-16 offset (in the
// shaped text) of the first character of the cluster it belongs to, and
// its advance and offsets in ems of the font's size (y upward).
struct TShapedGlyph {
  uint32_t Glyph = 0;
  uint32_t Cluster = 0;
  double XAdvance = 0;
  double XOffset = 0;
  double YOffset = 0;
};

// Text shaped in the installed face that draws Font (MatchInstalledFont),
// in the given direction, with the script of its characters: the glyphs in
// visual order, left to right. False when no installed face answers Font
// or its file cannot be read.
bool ShapeText(const TFont& Font, std::u16string_view Text, bool RightToLeft, std::vector<TShapedGlyph>& Out);

// The characters of a run in the order they are shown, left to right: a
// right-to-left run's reversed (by code point), a left-to-right run's as
// they are. Text extraction and copying (poppler's, and readers like it)
// lay a span's actual text out left to right over its glyphs and read a
// right-to-left stretch back to front, so a span of a right-to-left run
// that holds its characters in this order reads back as typed.
std::u16string ShownOrder(std::u16string_view Text, bool RightToLeft);

// The advance of shaped glyphs, in ems.
double ShapedAdvance(const std::vector<TShapedGlyph>& Glyphs);

// The characters each glyph of Text shaped in Font stands for, to find the
// text again from the glyph: all of its cluster's when it alone draws the
// cluster (a ligature or a conjunct), else the character whose own glyph it
// is (a vowel sign drawn before its consonant), else none.
std::vector<std::u32string> GlyphCharacters(const TFont& Font, std::u16string_view Text,
                                            const std::vector<TShapedGlyph>& Glyphs);

}  // namespace plat
