// Lines laid out in reading order: pieces by direction, family and script
// in visual order, shaped only where a script or direction needs it, and
// HarfBuzz's glyphs for them; text needing no shaping keeps its family runs.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/PlatFontRuns.h"
#include "platform/PlatShaping.h"
#include "platform/PlatTextMeasure.h"

namespace plat {
namespace {

bool Installed(const char* path) {
  struct stat st {};
  return ::stat(path, &st) == 0;
}

TFont Font(const char* name, int32_t size = 20) {
  TFont f;
  f.Name = name;
  f.Size = size;
  return f;
}

struct Piece {
  std::u16string Text;
  bool RightToLeft;
  bool Shaped;
};

std::vector<Piece> Pieces(const TFont& F, const std::u16string& Line) {
  std::vector<Piece> out;
  for (const TLinePiece& p : LayOutLine(F, Line)) out.push_back({Line.substr(p.Start, p.Length), p.RightToLeft, p.Shaped});
  return out;
}

TEST(TextLayout, PiecesComeInVisualOrderAndOnlyWhatNeedsItIsShaped) {
  if (!Installed("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")) GTEST_SKIP() << "DejaVu Sans is to be installed";
  const TFont dejavu = Font("DejaVu Sans");
  struct Case {
    const char* name;
    std::u16string line;
    std::vector<Piece> pieces;
  } cases[] = {
      // Scripts drawn right character by character stay one unshaped run.
      {"Latin with marks", u"Cre\u0300me bru\u0302le\u0301e", {{u"Cre\u0300me bru\u0302le\u0301e", false, false}}},
      {"Greek", u"\u039A\u03B1\u03BB\u03B7\u03BC\u03AD\u03C1\u03B1", {{u"\u039A\u03B1\u03BB\u03B7\u03BC\u03AD\u03C1\u03B1", false, false}}},
      {"Cyrillic", u"\u041F\u0440\u0438\u0432\u0435\u0442", {{u"\u041F\u0440\u0438\u0432\u0435\u0442", false, false}}},
      // One right-to-left run, shaped whole with its blank.
      {"Arabic", u"\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645",
       {{u"\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645", true, true}}},
      // A right-to-left line: its number on the left, read left to right,
      // drawn as before.
      {"Hebrew with digits", u"\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD 2024",
       {{u"2024", false, false}, {u"\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD ", true, true}}},
      // A left-to-right line: the Arabic and the number after it form one
      // right-to-left stretch, the number on its left.
      {"Latin and Arabic", u"Invoice \u0641\u0627\u062A\u0648\u0631\u0629 42",
       {{u"Invoice ", false, false}, {u"42", false, false}, {u"\u0641\u0627\u062A\u0648\u0631\u0629 ", true, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Piece> got = Pieces(dejavu, c.line);
    ASSERT_EQ(got.size(), c.pieces.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_TRUE(got[i].Text == c.pieces[i].Text) << i;
      EXPECT_EQ(got[i].RightToLeft, c.pieces[i].RightToLeft) << i;
      EXPECT_EQ(got[i].Shaped, c.pieces[i].Shaped) << i;
    }
  }
  // A line that needs no layout keeps exactly the family runs.
  const std::u16string mixed = u"Gepr\u00FCft \uD655\uC778";
  const std::vector<TFontRun> runs = FontRuns(dejavu, mixed);
  const std::vector<TLinePiece> pieces = LayOutLine(dejavu, mixed);
  ASSERT_EQ(pieces.size(), runs.size());
  for (size_t i = 0; i < runs.size(); ++i) {
    EXPECT_EQ(pieces[i].Start, runs[i].Start);
    EXPECT_EQ(pieces[i].Family, runs[i].Family);
    EXPECT_FALSE(pieces[i].Shaped);
  }
}

TEST(TextLayout, ParagraphDirectionFollowsTheFirstStrongCharacter) {
  EXPECT_TRUE(LineRightToLeft(u"  \u05E9\u05DC\u05D5\u05DD abc"));
  EXPECT_FALSE(LineRightToLeft(u"42 abc \u05E9\u05DC\u05D5\u05DD"));
  EXPECT_FALSE(LineRightToLeft(u"123 ..."));
  EXPECT_TRUE(LineRightToLeft(u"(\u0645\u0631\u062D\u0628\u0627)"));
}

TEST(TextLayout, ShapingJoinsArabicAndReordersDevanagari) {
  if (!Installed("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf") ||
      !Installed("/usr/share/fonts/truetype/lohit-devanagari/Lohit-Devanagari.ttf"))
    GTEST_SKIP() << "DejaVu Sans and Lohit Devanagari are to be installed";
  // Five Arabic letters: joined forms, none of them the isolated form the
  // character map gives, drawn last letter first.
  const std::u16string word = u"\u0645\u0631\u062D\u0628\u0627";
  std::vector<TShapedGlyph> glyphs;
  ASSERT_TRUE(ShapeText(Font("DejaVu Sans"), word, true, glyphs));
  ASSERT_EQ(glyphs.size(), 5u);
  EXPECT_EQ(glyphs.front().Cluster, 4u);
  EXPECT_EQ(glyphs.back().Cluster, 0u);
  TSize size;
  ASSERT_TRUE(GetTextExtentPoint32(Font("DejaVu Sans"), word, size));
  EXPECT_NEAR(size.cx, ShapedAdvance(glyphs) * Font("DejaVu Sans").PixelsPerEm(), 1);
  // The lam-alef of Persian salaam is one glyph standing for both letters.
  ASSERT_TRUE(ShapeText(Font("DejaVu Sans"), u"\u0633\u0644\u0627\u0645", true, glyphs));
  EXPECT_EQ(glyphs.size(), 3u);
  const std::vector<std::u32string> lamAlef = GlyphCharacters(Font("DejaVu Sans"), u"\u0633\u0644\u0627\u0645", glyphs);
  EXPECT_TRUE(lamAlef[1] == U"\u0644\u0627");
  // Ka with the i-sign: the sign's glyph comes first, standing for itself.
  const TFont lohit = Font("Lohit Devanagari");
  ASSERT_TRUE(ShapeText(lohit, u"\u0915\u093F", false, glyphs));
  ASSERT_EQ(glyphs.size(), 2u);
  const std::vector<std::u32string> signFirst = GlyphCharacters(lohit, u"\u0915\u093F", glyphs);
  EXPECT_TRUE(signFirst[0] == U"\u093F");
  EXPECT_TRUE(signFirst[1] == U"\u0915");
}

TEST(TextLayout, ARightToLeftRunIsShownInReverse) {
  EXPECT_TRUE(ShownOrder(u"abc", false) == u"abc");
  EXPECT_TRUE(ShownOrder(u"\u05D0\u05D1 ", true) == u" \u05D1\u05D0");
  // A pair of surrogates stays one character.
  EXPECT_TRUE(ShownOrder(u"a\U00020B9Fb", true) == u"b\U00020B9Fa");
}

}  // namespace
}  // namespace plat
