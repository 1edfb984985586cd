// Text in any script drawn with the installed fonts that hold it: a text
// asked for in one font is cut into runs, each drawn with one installed
// family. The font's own face draws what it holds; a character it lacks is
// drawn from the system's stand-in that holds it (fontconfig's order of
// matches for the font), as a desktop program shows typed text.
#pragma once

#include <cstddef>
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

// Text cut into runs by the family that draws each character. A character
// the font lacks stays with the stand-in of the run before it when that
// holds it too (the marks and punctuation of a script stay with its
// letters), else takes the first stand-in that holds it; East Asian
// characters are looked for in fonts of their language (ideographs in the
// language the text shows them in: Japanese beside kana, Korean beside
// Hangul, else Chinese). Runs are never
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
