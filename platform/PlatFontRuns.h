// Text in any script drawn with the installed fonts that hold it, as the
// desktop's text stack draws typed text: a text asked for in one font is
// itemized into runs of one script and one direction, and the letters of
// each run are given one installed family that shows all of them (the
// font's own face when it does, else the first of the system's stand-ins
// for the font, in fontconfig's order of matches, that holds every letter
// of the run), so the letters of a word are shaped together in one face. A
// symbol, emoji or punctuation mark that face lacks comes alone from the
// first face that shows it. Only where no installed face shows all the
// letters of a run does a cluster its face lacks come from another face.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/PlatFonts.h"

namespace plat {

// A piece of a text drawn with one family: UTF-16 units Start to
// Start + Length. Family is empty for the font's own face (also for
// characters no installed font holds), else the installed family that
// holds the piece's characters; line breaks and characters that show
// nothing of their own stay in the run they stand in.
struct TFontRun {
  size_t Start = 0;
  size_t Length = 0;
  std::string Family;
};

// The code point of Text at unit I, and in Units how many UTF-16 units it
// takes (1 or 2); a lone surrogate stands for itself.
char32_t CodePointAt(std::u16string_view Text, size_t I, size_t& Units);

// The script of a character (an ICU UScriptCode; Common when it has none).
int32_t ScriptOf(char32_t C);

// True for a character of a right-to-left class (a right-to-left letter or
// a right-to-left embedding, override or isolate).
bool RightToLeftCharacter(char32_t C);

// The script (an ICU UScriptCode) of every UTF-16 unit of Line: characters
// of no script of their own (blanks, digits, punctuation, combining marks)
// take the script of the character before them, or at the start the first
// one after them.
std::vector<int32_t> ResolvedScripts(std::u16string_view Line);

// A stretch of a text in one script and one direction: UTF-16 units Start
// to Start + Length, in the text's order.
struct TTextItem {
  size_t Start = 0;
  size_t Length = 0;
  int32_t Script = 0;  // ICU UScriptCode, as ResolvedScripts gives it
  bool RightToLeft = false;
};

// Text cut into items of one resolved script and one direction, each line
// ordered by the Unicode bidirectional algorithm (its direction from its
// first strong character); a line break stays in the item before it.
// Items are never empty and cover the text in order.
std::vector<TTextItem> ItemizeText(std::u16string_view Text);

// Text cut into runs by the family that draws them: the letters of each
// item of ItemizeText in the family that shows all of them (the font's own
// face first, else the first of the font's stand-ins that does; East Asian
// characters are looked for in fonts of their language: ideographs in the
// language the text shows them in, Japanese beside kana, Korean beside
// Hangul, else Chinese). A character of no script (a blank, digit,
// punctuation mark, symbol or emoji, with its marks) stays in its item's
// face when that face shows it, else it is a run of its own in the first
// face that shows it, in the font's order of stand-ins. When no installed
// face shows all the letters of an item, they are drawn in the face that
// shows the most of them, and each cluster (a character with the marks and
// joiners after it) that face lacks in the first face that shows the
// cluster. Neighbouring runs of one family are one run. Runs are never
// empty and cover the text in order.
std::vector<TFontRun> FontRuns(const TFont& Font, std::u16string_view Text);

// The characters of Text (code points) that neither Font nor any installed
// font holds, each once, in the order they first come; control characters
// (line breaks, tabs) and characters that show nothing of their own
// (joiners, zero-width spaces, variation selectors) are not counted.
std::u32string MissingCharacters(const TFont& Font, std::u16string_view Text);

// Font with Family in place of its name (Font itself for an empty Family).
TFont RunFont(const TFont& Font, const std::string& Family);

}  // namespace plat
