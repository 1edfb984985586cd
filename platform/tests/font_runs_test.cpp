// Text in any script: runs by the installed family that draws each
// character, the characters no installed font shows, and the extents and
// canvas drawing that follow the runs.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/PlatBitmap.h"
#include "platform/PlatFontList.h"
#include "platform/PlatFontRuns.h"
#include "platform/PlatGDI.h"
#include "platform/PlatText.h"
#include "platform/PlatTextMeasure.h"

#include <unicode/uscript.h>

namespace plat {
namespace {

bool Installed(const char* path) {
  struct stat st {};
  return ::stat(path, &st) == 0;
}

constexpr const char* kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kMicroHei = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";

#define REQUIRE_FONTS()                                                               \
  if (!Installed(kDejaVuSans) || !Installed(kMicroHei))                               \
  GTEST_SKIP() << "DejaVu Sans and WenQuanYi Micro Hei are to be installed"

TFont Font(const char* name, int32_t size = 12, uint8_t style = 0) {
  TFont f;
  f.Name = name;
  f.Size = size;
  f.Style = style;
  return f;
}

std::u16string Part(const std::u16string& Text, const TFontRun& Run) { return Text.substr(Run.Start, Run.Length); }

// Stands for any stand-in family that shows the whole run.
const std::string kWholeLine = "*";

// Text cut by FontRuns into exactly Runs: each its text and family ("" the
// font's own, kWholeLine any other face that shows all of it).
void ExpectRuns(const TFont& F, const std::u16string& Text,
                const std::vector<std::pair<std::u16string, std::string>>& Runs) {
  const std::vector<TFontRun> runs = FontRuns(F, Text);
  ASSERT_EQ(runs.size(), Runs.size());
  size_t at = 0;
  for (size_t i = 0; i < runs.size(); ++i) {
    EXPECT_EQ(runs[i].Start, at);
    EXPECT_TRUE(Part(Text, runs[i]) == Runs[i].first) << i << ": " << Utf16ToUtf8(Part(Text, runs[i]));
    if (Runs[i].second == kWholeLine) {
      EXPECT_FALSE(runs[i].Family.empty()) << i;
      for (char16_t ch : Part(Text, runs[i]))
        if (ch > u' ') EXPECT_TRUE(FontHasCharacter(RunFont(F, runs[i].Family), ch)) << runs[i].Family;
    } else {
      EXPECT_EQ(runs[i].Family, Runs[i].second) << i;
    }
    at += runs[i].Length;
  }
  EXPECT_EQ(at, Text.size());
}

TEST(FontRuns, EachPieceGoesToTheFamilyThatHoldsIt) {
  REQUIRE_FONTS();
  const TFont dejavu = Font("DejaVu Sans");
  struct Case {
    const char16_t* text;
    std::vector<std::pair<std::u16string, bool>> runs;  // text, drawn by a stand-in
  } cases[] = {
      {u"Cr\u00E8me br\u00FBl\u00E9e \u00C6r\u00F8", {{u"Cr\u00E8me br\u00FBl\u00E9e \u00C6r\u00F8", false}}},
      {u"\u039A\u03B1\u03BB\u03B7\u03BC\u03AD\u03C1\u03B1", {{u"\u039A\u03B1\u03BB\u03B7\u03BC\u03AD\u03C1\u03B1", false}}},
      // Hangul and ideographs from a face that has them; the blank between
      // two words stays in their run. The ideographic full stop stays with
      // the ideographs before it.
      {u"\uD55C\uAD6D\uC5B4 \uD14D\uC2A4\uD2B8", {{u"\uD55C\uAD6D\uC5B4 \uD14D\uC2A4\uD2B8", true}}},
      {u"Gepr\u00FCft \uD655\uC778", {{u"Gepr\u00FCft ", false}, {u"\uD655\uC778", true}}},
      {u"\u4E2D\u6587\u3002ok", {{u"\u4E2D\u6587\u3002", true}, {u"ok", false}}},
      // Line breaks stay with the font, as does a character no font holds;
      // a zero-width space stays in the run it stands in.
      {u"a\r\n\U0010FFFD", {{u"a\r\n\U0010FFFD", false}}},
      {u"\uD55C\u200B\uAD6D\r\n", {{u"\uD55C\u200B\uAD6D\r\n", true}}},
  };
  for (const Case& c : cases) {
    const std::u16string text = c.text;
    SCOPED_TRACE(Utf16ToUtf8(text));
    const std::vector<TFontRun> runs = FontRuns(dejavu, text);
    ASSERT_EQ(runs.size(), c.runs.size());
    size_t at = 0;
    for (size_t i = 0; i < runs.size(); ++i) {
      EXPECT_EQ(runs[i].Start, at);
      EXPECT_EQ(Part(text, runs[i]), c.runs[i].first);
      EXPECT_EQ(!runs[i].Family.empty(), c.runs[i].second) << runs[i].Family;
      if (c.runs[i].second) {
        for (char16_t ch : Part(text, runs[i]))
          if (ch > u' ' && ch != u'\u200B') EXPECT_TRUE(FontHasCharacter(RunFont(dejavu, runs[i].Family), ch));
      }
      at += runs[i].Length;
    }
    EXPECT_EQ(at, text.size());
  }
  EXPECT_TRUE(FontRuns(dejavu, u"").empty());
}

// A text is cut into items of one script and one direction (common
// characters with the script before them), a line break staying in the
// item before it.
TEST(FontRuns, TextIsItemizedByScriptAndDirection) {
  struct Item {
    std::u16string text;
    int32_t script;
    bool rtl;
  };
  struct Case {
    const char* name;
    std::u16string text;
    std::vector<Item> items;
  } cases[] = {
      {"Latin", u"Cr\u00E8me 42", {{u"Cr\u00E8me 42", USCRIPT_LATIN, false}}},
      // The number after an Arabic word reads left to right inside it.
      {"Latin, Arabic, number", u"Invoice \u0641\u0627\u062A\u0648\u0631\u0629 42",
       {{u"Invoice ", USCRIPT_LATIN, false},
        {u"\u0641\u0627\u062A\u0648\u0631\u0629 ", USCRIPT_ARABIC, true},
        {u"42", USCRIPT_ARABIC, false}}},
      // A Persian line with its non-joiner is one item.
      {"Persian", u"\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645 \u06CC\u06A9",
       {{u"\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645 \u06CC\u06A9", USCRIPT_ARABIC, true}}},
      {"Hangul", u"\uD55C\uAD6D\uC5B4 \uD14D\uC2A4\uD2B8", {{u"\uD55C\uAD6D\uC5B4 \uD14D\uC2A4\uD2B8", USCRIPT_HANGUL, false}}},
      {"two lines", u"a\r\n\u0628\n", {{u"a\r\n", USCRIPT_LATIN, false}, {u"\u0628\n", USCRIPT_ARABIC, true}}},
      {"a break alone", u"\r\n", {{u"\r\n", USCRIPT_COMMON, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<TTextItem> items = ItemizeText(c.text);
    ASSERT_EQ(items.size(), c.items.size());
    size_t at = 0;
    for (size_t i = 0; i < items.size(); ++i) {
      EXPECT_EQ(items[i].Start, at);
      EXPECT_TRUE(c.text.substr(items[i].Start, items[i].Length) == c.items[i].text) << i;
      EXPECT_EQ(items[i].Script, c.items[i].script) << i;
      EXPECT_EQ(items[i].RightToLeft, c.items[i].rtl) << i;
      at += items[i].Length;
    }
  }
  EXPECT_TRUE(ItemizeText(u"").empty());
}

// The letters of each run of one script and direction go whole to the
// first face, in the order of stand-ins for the font asked for, that shows
// all of them: a face that shows only some of them is never chosen, so the
// letters of a word are shaped together. Where no face shows all of them,
// the face that shows most draws the run and what it lacks comes from the
// face that shows that.
TEST(FontRuns, EachRunGoesWholeToTheFirstFaceThatShowsAllOfIt) {
  REQUIRE_FONTS();
  if (!Installed("/usr/share/fonts/opentype/fonts-hosny-amiri/Amiri-Regular.ttf") ||
      !Installed("/usr/share/fonts/opentype/fonts-hosny-amiri/AmiriQuranColored.ttf") ||
      !Installed("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf"))
    GTEST_SKIP() << "Amiri and Liberation Sans are to be installed";
  struct Case {
    const char* name;
    const char* font;
    std::u16string text;
    std::vector<std::pair<std::u16string, std::string>> runs;  // text, family ("" the font's own)
  } cases[] = {
      // Amiri Quran Colored shows the first letter only: the word goes
      // whole to DejaVu Sans, which shows both.
      {"two Persian letters", "Amiri Quran Colored", u"\u06CC\u06A9", {{u"\u06CC\u06A9", "DejaVu Sans"}}},
      {"a Persian line", "Amiri Quran Colored",
       u"\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645 \u06A9\u062A\u0627\u0628\u200C\u0647\u0627 "
       u"\u06CC\u06A9 \u0627\u06CC\u0631\u0627\u0646",
       {{u"\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645 \u06A9\u062A\u0627\u0628\u200C\u0647\u0627 "
         u"\u06CC\u06A9 \u0627\u06CC\u0631\u0627\u0646",
         "DejaVu Sans"}}},
      // DejaVu Sans lacks the Urdu heh goal and yeh barree: a face further
      // down the order (Amiri, or Noto Kufi Arabic where it is installed)
      // shows the whole line.
      {"Urdu asked in DejaVu Sans", "DejaVu Sans", u"\u0679\u06BE\u06CC\u06A9 \u06C1\u06D2",
       {{u"\u0679\u06BE\u06CC\u06A9 \u06C1\u06D2", kWholeLine}}},
      {"Urdu asked in Amiri Quran Colored", "Amiri Quran Colored", u"\u0679\u06BE\u06CC\u06A9 \u06C1\u06D2",
       {{u"\u0679\u06BE\u06CC\u06A9 \u06C1\u06D2", kWholeLine}}},
      // The font's own face shows it all.
      {"Arabic in a face of its own", "Amiri", u"\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645",
       {{u"\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645", ""}}},
      // Runs of each direction and script: the Latin word and the number in
      // the font's own face, the Arabic word in a face that shows it.
      {"Latin, Arabic, number", "Liberation Sans", u"Invoice \u0641\u0627\u062A\u0648\u0631\u0629 42",
       {{u"Invoice ", ""}, {u"\u0641\u0627\u062A\u0648\u0631\u0629 ", "DejaVu Sans"}, {u"42", ""}}},
      // Urdu letters and a chess king: the letters go whole to a face that
      // shows them, the king stays in the font's own face, which shows it.
      {"Urdu letters and a sign", "DejaVu Sans", u"\u06C1\u06D2 \u2654",
       {{u"\u06C1\u06D2 ", kWholeLine}, {u"\u2654", ""}}},
      // A character no installed face shows stays with the run's face.
      {"a character no face shows", "Amiri Quran Colored", u"\u06CC\u06A9\U0010FFFD",
       {{u"\u06CC\u06A9", "DejaVu Sans"}, {u"\U0010FFFD", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectRuns(Font(c.font, 28), c.text, c.runs);
  }
}

// A character of no script (a symbol, an emoji, a punctuation mark) that
// the face of its item lacks is a run of its own in the first face that
// shows it, as the desktop's text stack draws it; the letters around it
// keep their face, and what that face shows (blanks, digits) stays in it.
TEST(FontRuns, ASignTheFaceLacksIsARunOfItsOwnInTheFirstFaceThatShowsIt) {
  REQUIRE_FONTS();
  for (const char* file : {"/usr/share/fonts/opentype/fonts-hosny-amiri/Amiri-Regular.ttf",
                           "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
                           "/usr/share/fonts/truetype/noto/NotoNaskhArabic-Regular.ttf"})
    if (!Installed(file)) GTEST_SKIP() << file << " is to be installed";
  struct Case {
    const char* name;
    const char* font;
    std::u16string text;
    std::vector<std::pair<std::u16string, std::string>> runs;
  } cases[] = {
      {"a star after a Latin word", "Liberation Sans", u"Hello \u2605", {{u"Hello ", ""}, {u"\u2605", "DejaVu Sans"}}},
      {"a star after an Arabic word", "Amiri", u"\u0645\u0631\u062D\u0628\u0627 \u2605",
       {{u"\u0645\u0631\u062D\u0628\u0627 ", ""}, {u"\u2605", "DejaVu Sans"}}},
      {"an emoji after an Arabic word", "Noto Naskh Arabic", u"\u0645\u0631\u062D\u0628\u0627 \U0001F600",
       {{u"\u0645\u0631\u062D\u0628\u0627 ", ""}, {u"\U0001F600", "DejaVu Sans"}}},
      {"a star after Hebrew with its points", "Liberation Sans", u"\u05E9\u05B8\u05C1\u05DC\u05D5\u05B9\u05DD \u2605",
       {{u"\u05E9\u05B8\u05C1\u05DC\u05D5\u05B9\u05DD ", ""}, {u"\u2605", "DejaVu Sans"}}},
      // Signs side by side are one run; the digits stay in the own face.
      {"signs and digits alone", "Liberation Sans", u"\u2605\u2605 123", {{u"\u2605\u2605", "DejaVu Sans"}, {u" 123", ""}}},
      // A sign between two words: three runs, the words in the own face.
      {"a sign between words", "Liberation Sans", u"Check \u2654 mate", {{u"Check ", ""}, {u"\u2654", "DejaVu Sans"}, {u" mate", ""}}},
      // Letters the own face lacks still go whole, with their punctuation,
      // to a face that shows them all; a sign that face shows stays there.
      {"a Persian line in a stand-in", "Amiri Quran Colored", u"\u06CC\u06A9\u061F \u2605",
       {{u"\u06CC\u06A9\u061F \u2605", "DejaVu Sans"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectRuns(Font(c.font, 28), c.text, c.runs);
  }
}

// Ideographs are drawn in a font of the language the text shows them in:
// Japanese beside kana, Korean beside Hangul, else Chinese.
TEST(FontRuns, IdeographsComeFromAFontOfTheirTextsLanguage) {
  REQUIRE_FONTS();
  const TFont liberation = Font("Liberation Sans");
  struct Case {
    const char16_t* text;
    int32_t charset;
  } cases[] = {{u"\u4E2D\u6587\u8868\u683C", GB2312_CHARSET},
               {u"\u65E5\u672C\u8A9E\u306E\u30C6\u30AD\u30B9\u30C8", SHIFTJIS_CHARSET},
               {u"\uD55C\uAD6D\u8A9E", HANGEUL_CHARSET}};
  for (const Case& c : cases) {
    const std::u16string text = c.text;
    SCOPED_TRACE(Utf16ToUtf8(text));
    const std::vector<std::string> language = InstalledFontFamilyNames(c.charset);
    if (language.empty()) continue;
    const std::vector<TFontRun> runs = FontRuns(liberation, text);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_NE(std::find(language.begin(), language.end(), runs[0].Family), language.end()) << runs[0].Family;
  }
}

TEST(FontRuns, CharactersNoInstalledFontShowsAreNamedOnce) {
  REQUIRE_FONTS();
  const TFont dejavu = Font("DejaVu Sans", 12, fsBold);
  EXPECT_EQ(MissingCharacters(dejavu, u"\uD55C\uAD6D\uC5B4 Cr\u00E8me\r\n\t\u03A9"), U"");
  // Plane 16's private characters and an unassigned character of the
  // Basic Multilingual Plane; a pair of surrogates counts as one character.
  EXPECT_EQ(MissingCharacters(dejavu, u"x\U0010FFFD y \U0010FFFD\uFDD0"), U"\U0010FFFD\uFDD0");
  // Joiners, zero-width spaces, variation selectors and direction marks
  // show nothing of their own: no font needs them.
  EXPECT_EQ(MissingCharacters(dejavu, u"a\u200B\u200D\uFE0F\u200F\uFEFF\U000E0101b"), U"");
}

// The screen's extent of a text takes each piece's advance from the face
// that draws it, so text the chosen face lacks is as wide as it is shown.
TEST(FontRuns, ExtentsAddTheAdvancesOfTheFacesThatDrawEachPiece) {
  REQUIRE_FONTS();
  const TFont dejavu = Font("DejaVu Sans", 30);
  const std::u16string hangul = u"\uD55C\uAD6D\uC5B4";
  const std::vector<TFontRun> runs = FontRuns(dejavu, hangul);
  ASSERT_EQ(runs.size(), 1u);
  TSize own{}, standIn{}, latin{}, both{};
  ASSERT_TRUE(GetTextExtentPoint32(dejavu, hangul, own));
  ASSERT_TRUE(GetTextExtentPoint32(RunFont(dejavu, runs[0].Family), hangul, standIn));
  EXPECT_EQ(own.cx, standIn.cx);
  ASSERT_TRUE(GetTextExtentPoint32(dejavu, u"ab ", latin));
  ASSERT_TRUE(GetTextExtentPoint32(dejavu, u"ab " + hangul, both));
  EXPECT_EQ(both.cx, latin.cx + standIn.cx);
  // The line's cell stays the chosen face's.
  EXPECT_EQ(both.cy, latin.cy);
}

// A canvas draws a character its font lacks from the face that holds it:
// the same pixels as the stand-in family draws, not the missing-glyph box.
TEST(FontRuns, TheCanvasDrawsWhatItsFontLacksInTheFaceThatHasIt) {
  REQUIRE_FONTS();
  const std::u16string hangul = u"\uD655\uC778";
  const std::string family = FontRuns(Font("DejaVu Sans"), hangul).at(0).Family;
  auto draw = [&](const std::string& Name, const std::u16string& Text) {
    TBitmap b(120, 50, pf24bit);
    b.Fill(clWhite);
    TCanvas c(b);
    c.Font = Font(Name.c_str(), 24);
    c.FontColor = clBlack;
    c.Brush.Style = bsClear;
    c.TextOut(2, 2, Text);
    c.Flush();
    std::vector<TColor> px;
    for (int y = 0; y < b.Height(); ++y)
      for (int x = 0; x < b.Width(); ++x) px.push_back(b.GetPixel(x, y));
    return px;
  };
  const std::vector<TColor> shown = draw("DejaVu Sans", hangul);
  EXPECT_EQ(shown, draw(family, hangul));
  EXPECT_NE(shown, draw("DejaVu Sans", u"\U0010FFFD\U0010FFFD"));
  // Text in the code page still goes through the same road.
  TBitmap b(10, 10, pf24bit);
  TCanvas c(b);
  c.Font = Font("DejaVu Sans", 24);
  EXPECT_EQ(c.TextExtent(std::string("Gr\xFC\xDF" "e")), c.TextExtent(std::u16string(u"Gr\u00FC\u00DFe")));
}

}  // namespace
}  // namespace plat
