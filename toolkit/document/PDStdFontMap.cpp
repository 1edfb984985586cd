/*
 * Maps the face names by which documents commonly call Arial, Courier New, Times New Roman and
 * styled Helvetica or Symbol to the standard font that stands in for them. One constant table
 * holds the pairs, and the lookup walks it from the front and returns the second half of the first
 * match. The other table lists TrueType face names by position and takes no part in that lookup.
 */
#include "PDStdFontMap.h"

namespace toolkit {

// The length 49 is also written in the header's declaration, so a new row needs both places
// changed. The three styled Symbol names lose their style, since the standard fonts have a single
// Symbol face.
const std::array<TznStdFontMapEntry, 49> kStdFontMap = {{
    {"Arial", "Helvetica"},
    {"Arial,Bold", "Helvetica-Bold"},
    {"Arial,BoldItalic", "Helvetica-BoldOblique"},
    {"Arial,Italic", "Helvetica-Oblique"},
    {"Arial-Bold", "Helvetica-Bold"},
    {"Arial-BoldItalic", "Helvetica-BoldOblique"},
    {"Arial-BoldItalicMT", "Helvetica-BoldOblique"},
    {"Arial-BoldMT", "Helvetica-Bold"},
    {"Arial-Italic", "Helvetica-Oblique"},
    {"Arial-ItalicMT", "Helvetica-Oblique"},
    {"Helvetica-Compressed", "Helvetica"},
    {"ArialMT", "Helvetica"},
    {"CourierNew", "Courier"},
    {"CourierNew,Bold", "Courier-Bold"},
    {"CourierNew,BoldItalic", "Courier-BoldOblique"},
    {"CourierNew,Italic", "Courier-Oblique"},
    {"CourierNew-Bold", "Courier-Bold"},
    {"CourierNew-BoldItalic", "Courier-BoldOblique"},
    {"CourierNew-Italic", "Courier-Oblique"},
    {"CourierNewPS-BoldItalicMT", "Courier-BoldOblique"},
    {"CourierNewPS-BoldMT", "Courier-Bold"},
    {"CourierNewPS-ItalicMT", "Courier-Oblique"},
    {"CourierNewPSMT", "Courier"},
    {"Helvetica,Bold", "Helvetica-Bold"},
    {"Helvetica,BoldItalic", "Helvetica-BoldOblique"},
    {"Helvetica,Italic", "Helvetica-Oblique"},
    {"Helvetica-BoldItalic", "Helvetica-BoldOblique"},
    {"Helvetica-Italic", "Helvetica-Oblique"},
    {"Symbol,Bold", "Symbol"},
    {"Symbol,BoldItalic", "Symbol"},
    {"Symbol,Italic", "Symbol"},
    {"TimesNewRoman", "Times-Roman"},
    {"TimesNewRoman,Bold", "Times-Bold"},
    {"TimesNewRoman,BoldItalic", "Times-BoldItalic"},
    {"TimesNewRoman,Italic", "Times-Italic"},
    {"TimesNewRoman-Bold", "Times-Bold"},
    {"TimesNewRoman-BoldItalic", "Times-BoldItalic"},
    {"TimesNewRoman-Italic", "Times-Italic"},
    {"TimesNewRomanPS", "Times-Roman"},
    {"TimesNewRomanPS-Bold", "Times-Bold"},
    {"TimesNewRomanPS-BoldItalic", "Times-BoldItalic"},
    {"TimesNewRomanPS-BoldItalicMT", "Times-BoldItalic"},
    {"TimesNewRomanPS-BoldMT", "Times-Bold"},
    {"TimesNewRomanPS-Italic", "Times-Italic"},
    {"TimesNewRomanPS-ItalicMT", "Times-Italic"},
    {"TimesNewRomanPSMT", "Times-Roman"},
    {"TimesNewRomanPSMT,Bold", "Times-Bold"},
    {"TimesNewRomanPSMT,BoldItalic", "Times-BoldItalic"},
    {"TimesNewRomanPSMT,Italic", "Times-Italic"},
}};

// Read by position, so keep the order even where it looks uneven: TimesNewRomanBold stands before
// TimesNewRoman.
const std::array<std::string_view, 14> kStandardTrueTypeNames = {
    "CourierNew",        "CourierNewBold",          "CourierNewBoldItalic", "CourierNewItalic", "Arial",
    "ArialBold",         "ArialBoldItalic",         "ArialItalic",          "Symbol",           "TimesNewRomanBold",
    "TimesNewRomanBoldItalic", "TimesNewRomanItalic", "TimesNewRoman",      "ArialUnicodeMS"};

// The comparison is exact and case-sensitive, so "arial" finds nothing. The result views a string
// literal and stays valid after the argument is gone.
std::string_view FaceToStandardFont(std::string_view FaceName) {
  for (const TznStdFontMapEntry& e : kStdFontMap)
    if (e.FaceName == FaceName) return e.StandardName;
  // A name that is already standard, such as "Helvetica", has no row and ends here too, so an
  // empty result does not mean an unknown font.
  return {};
}

}  // namespace toolkit
