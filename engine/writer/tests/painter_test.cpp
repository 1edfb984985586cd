/*
 * Compares the content text a painter produces, mostly character by character, with the PDF
 * operators expected for shapes, text, images and saved state, and checks font code and width
 * lookups. Setters leave their state pending, and the next painting call writes it ahead of its
 * own operators. Many cases therefore draw once to get the default state out of the way, empty the
 * text with SetContent(""), change one thing and draw again, so that just the difference is left.
 * That works because SetContent replaces the text but not the painter's record of what has been
 * written. The Painter wrapper adds a count of flush events, and MakeFont supplies round metrics
 * so widths can be worked out by hand.
 */
#include "engine/writer/CorvanePainter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/core/CorvaneObjects.h"
#include "engine/writer/CorvaneFont.h"
#include "engine/writer/CorvaneImage.h"

namespace engine {
namespace {

// The search resumes one character after each hit, so overlapping matches would count separately.
size_t CountOf(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++n;
  return n;
}

// A WinAnsi font whose printable characters are all 500 units wide, with a
// box from -200 to 800.
std::unique_ptr<TPDFFont> MakeFont() {
  auto font = std::make_unique<TPDFFont>(nullptr, "CorvaneF01234567");
  font->SetEncoding("WinAnsiEncoding");
  font->FirstChar = 32;
  font->LastChar = 255;
  // One width for each code from FirstChar to LastChar: 255 - 32 + 1 = 224. At size 12 a character
  // is 500 * 12 / 1000 = 6 wide.
  font->Widths.assign(224, 500);
  font->Ascent = 700;
  font->BoxBottom = -200;
  font->BoxTop = 800;
  return font;
}

// A painter that counts its flush events.
struct Painter {
  TPDFPainter p;
  int flushes = 0;
  Painter() {
    // The callback holds this wrapper's address, so a Painter must stay where it was built; a copy
    // would go on counting in the original.
    p.OnFlush = [this](TPDFPainter*) { ++flushes; };
    p.Clear();
    // Clear raises a flush event itself, so the count starts again here and tests see just their
    // own events.
    flushes = 0;
  }
  std::string Content() const { return p.GetContent(); }
};

// Rounding comes before the zeros are trimmed: -2.00004 at four places is -2.0000 and ends as
// "-2", while -0.00001 rounds to zero and must lose its sign. 1e9 still fits in 32 bits and stays
// whole, but 3e9 gets ".0". NaN and infinity have no PDF notation and come out as 0. The space
// after the number separates it from the next operand.
TEST(PainterNumbers, FormatsWithPrecisionAndNoTrailingZeros) {
  struct Case {
    int32_t precision;
    double value;
    const char* text;
  } cases[] = {
      {4, 1.0 / 3, "0.3333 "},
      {4, 2.5, "2.5 "},
      {2, 1.0 / 3, "0.33 "},  // glyph painter precision
      {4, 1, "1 "},
      {4, -2.00004, "-2 "},
      {4, -0.00001, "0 "},  // no negative zero
      {3, 2.34567, "2.346 "},
      {0, 7.4, "7 "},
      {4, 1e9, "1000000000 "},  // never exponent notation
      // Beyond the 32-bit range a whole operand keeps its point: a reader
      // takes the text without it for an integer it cannot hold.
      {4, 3e9, "3000000000.0 "},
      {4, -1e20, "-100000000000000000000.0 "},
      {4, std::nan(""), "0 "},
      {4, INFINITY, "0 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TPDFPainter p;
    p.Precision = c.precision;
    EXPECT_EQ(p.FormatNumber(c.value), c.text);
  }
}

// SetContent adds a separating space when the text does not end in one, so a following operator
// cannot run into it. Empty text gets no space, and GetContent ends the result with a newline.
TEST(PainterContent, EmptyAndSetContent) {
  TPDFPainter p;
  EXPECT_EQ(p.GetContent(), "\n");
  p.SetContent("0 0 m");
  EXPECT_EQ(p.GetContent(), "0 0 m \n");
  p.SetContent("1 0 0 RG ");
  EXPECT_EQ(p.GetContent(), "1 0 0 RG \n");
  p.SetContent("");
  EXPECT_EQ(p.GetContent(), "\n");
}

TEST(PainterContent, WriteStringEscapes) {
  TPDFPainter p;
  p.WriteString("a(b)\\c", "Tj");
  // Control characters with a short PDF escape use it, while byte 0x01 has none and passes through
  // unchanged. An empty operator leaves just the string and the line end.
  p.WriteString(std::string("\b\t\n\f\r\x01", 6), "");
  EXPECT_EQ(p.GetContent(), "(a\\(b\\)\\\\c)Tj\n(\\b\\t\\n\\f\\r\x01)\n");
}

TEST(PainterState, PendingStateWrittenOnceAfterClear) {
  Painter t;
  // The y argument is the top edge, whereas "re" wants the lower left corner: 100 - 20 gives the
  // 80 in the output.
  t.p.DrawRectangle(true, false, 10, 100, 50, 20);
  EXPECT_EQ(t.Content(), "0 0 0 RG\n1 1 1 rg\n1 w\n[] 0 d\n10 80 50 20 re\nf\n");
  t.p.DrawRectangle(true, true, 0, 10, 5, 5);
  EXPECT_EQ(t.Content(),
            "0 0 0 RG\n1 1 1 rg\n1 w\n[] 0 d\n10 80 50 20 re\nf\n0 5 5 5 re\nB\n");
  EXPECT_EQ(t.flushes, 2);
}

// Width, miter limit and join go out as one group, so changing one of them writes all four
// operators, unlike the bare "1 w" of the default state. Colour parts are clamped to 0..1, an
// unknown join falls back to 0, and a dash that is too short or NaN turns into a solid line.
TEST(PainterState, SetterTexts) {
  struct Case {
    const char* name;
    std::function<void(TPDFPainter&)> set;
    const char* expected;  // the pending lines written before "re"
  } cases[] = {
      {"fill clamped", [](TPDFPainter& p) { p.SetFillColor(2, -1, 0.5); }, "1 0 0.5 rg\n"},
      {"stroke", [](TPDFPainter& p) { p.SetLineColor(0.25, 0, 1); }, "0.25 0 1 RG\n"},
      {"line width", [](TPDFPainter& p) { p.SetLineWidth(2); }, "10 M 2 w 0 J 0 j\n"},
      {"miter", [](TPDFPainter& p) { p.SetMiterLimit(4); }, "4 M 1 w 0 J 0 j\n"},
      {"round join", [](TPDFPainter& p) { p.SetLineJoin(1); }, "10 M 1 w 0 J 1 j\n"},
      {"unknown join", [](TPDFPainter& p) { p.SetLineJoin(7); }, "10 M 1 w 0 J 0 j\n"},
      {"dash too short", [](TPDFPainter& p) { p.SetDash(0.05, 3); }, "[] 0 d\n"},
      {"dash", [](TPDFPainter& p) { p.SetDash(3, 2); }, "[ 3 2 ] 0 d\n"},
      {"dash NaN", [](TPDFPainter& p) { p.SetDash(std::nan(""), 2); }, "[] 0 d\n"},
      {"pattern", [](TPDFPainter& p) { p.SetFillPattern("VRXP1"); },
       "/Pattern cs /VRXP1 scn\n"},
      {"fill text", [](TPDFPainter& p) { p.SetFillColorText("0.5 g"); }, "0.5 g\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Painter t;
    // Without this first rectangle the untouched defaults would still be pending and would show up
    // next to the setting under test.
    t.p.DrawRectangle(false, false, 0, 0, 0, 0);  // writes the defaults
    TPDFPainter& p = t.p;
    p.SetContent("");
    c.set(p);
    p.DrawRectangle(false, false, 0, 0, 0, 0);
    EXPECT_EQ(t.Content(), std::string(c.expected) + "0 0 0 0 re\nn\n");
  }
}

TEST(PainterState, DashPatternAcceptsOnlyNumbers) {
  struct Case {
    const char* text;
    bool ok;
    const char* dash;
  } cases[] = {
      {"", true, "[] 0 d"},
      {"3 2", true, "[ 3 2] 0 d"},
      {"1.5 -.5  4", true, "[ 1.5 -.5  4] 0 d"},
      {"3 x", false, nullptr},
      {".", false, nullptr},
      // Anything but numbers would be copied into the content as operators.
      {"3 ] 0 d /F1 12 Tf [ 1", false, nullptr},
      {"1 2 % comment", false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Painter t;
    t.p.DrawRectangle(false, false, 0, 0, 0, 0);
    t.p.SetContent("");
    EXPECT_EQ(t.p.SetDashPattern(c.text), c.ok);
    t.p.DrawRectangle(false, false, 0, 0, 0, 0);
    // Accepted text is copied with its spacing intact, so "1.5 -.5  4" keeps both spaces. Rejected
    // text must leave nothing pending, and so the rectangle follows with no dash line before it.
    std::string expected = c.ok ? std::string(c.dash) + "\n" : "";
    EXPECT_EQ(t.Content(), expected + "0 0 0 0 re\nn\n");
  }
}

TEST(PainterPaths, PaintAndClipOperators) {
  struct Case {
    const char* name;
    std::function<void(TPDFPainter&)> paint;
    const char* tail;
  } cases[] = {
      {"fill", [](TPDFPainter& p) { p.FillStroke(true, false); }, "f\n"},
      {"stroke", [](TPDFPainter& p) { p.FillStroke(false, true); }, "S\n"},
      {"both", [](TPDFPainter& p) { p.FillStroke(true, true); }, "B\n"},
      {"neither", [](TPDFPainter& p) { p.FillStroke(false, false); }, "n\n"},
      {"even-odd fill", [](TPDFPainter& p) { p.FillStrokeEvenOdd(true, false); }, "f*\n"},
      {"even-odd both", [](TPDFPainter& p) { p.FillStrokeEvenOdd(true, true); }, "B*\n"},
  };
  // PDF allows no state operators between building a path and painting it. The path is therefore
  // held back until the paint call, which puts the pending state first.
  const std::string state = "0 0 0 RG\n1 1 1 rg\n1 w\n[] 0 d\n";
  const std::string path = "1 2 m\n3 4 l\n1 2 3 4 5 6 c\nh\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Painter t;
    t.p.MoveTo(1, 2);
    t.p.LineTo(3, 4);
    t.p.CurveTo(1, 2, 3, 4, 5, 6);
    t.p.ClosePath();
    EXPECT_EQ(t.Content(), "\n") << "nothing before painting";
    c.paint(t.p);
    EXPECT_EQ(t.Content(), state + path + c.tail);
    EXPECT_EQ(t.flushes, 1);
  }

  // A clip writes no state texts.
  Painter t;
  t.p.MoveTo(0, 0);
  t.p.SubpathMoveTo(5, 5);
  t.p.LineTo(6, 6);
  t.p.ClipEvenOdd();
  // The "n" after "W*" ends the path without painting it; in PDF a clip takes effect only with the
  // path-ending operator that follows. The default colours and line state are still pending at
  // this point.
  EXPECT_EQ(t.Content(), "0 0 m\n5 5 m\n6 6 l\nW* n\n");
  EXPECT_EQ(t.flushes, 1);
}

TEST(PainterPaths, NothingToPaintWritesNothing) {
  Painter t;
  // Closing or ending a path that has no points must not leave a stray operator behind for a later
  // paint call to write.
  t.p.ClosePath();
  t.p.AddEndPath();
  t.p.FillStroke(true, true);
  t.p.FillStrokeEvenOdd(true, false);
  t.p.Clip();
  t.p.ClipEvenOdd();
  EXPECT_EQ(t.Content(), "\n");
  EXPECT_EQ(t.flushes, 0);

  // A second paint of a path already painted does nothing either.
  t.p.MoveTo(0, 0);
  t.p.LineTo(1, 1);
  t.p.FillStroke(false, true);
  std::string once = t.Content();
  // Painting uses up the buffered path, so this call finds none and must not repeat the operators.
  t.p.FillStroke(false, true);
  EXPECT_EQ(t.Content(), once);
}

TEST(PainterPaths, EmptyFillStrokeKeepsPendingFillColour) {
  Painter t;
  t.p.DrawRectangle(true, false, 0, 0, 1, 1);
  t.p.SetContent("");
  t.p.SetFillColor(1, 0, 0);
  // If this call marked the red as written although nothing came out, the next rectangle would be
  // filled with the old colour.
  t.p.FillStroke(true, false);  // no path
  EXPECT_EQ(t.Content(), "\n");
  t.p.DrawRectangle(true, false, 0, 10, 10, 10);
  EXPECT_EQ(t.Content(), "1 0 0 rg\n0 0 10 10 re\nf\n");
}

TEST(PainterGraphicsState, SaveRestoreScaleAndNamedState) {
  Painter t;
  t.p.DrawRectangle(true, false, 0, 0, 1, 1);
  t.p.SetContent("");
  t.p.SaveGraphicsState();
  t.p.Scale(2);
  t.p.SetGraphicsState("CorvaneGS00000001");
  // Q takes the viewer back to the settings in force at q, so what the painter recorded in between
  // no longer holds. It writes the whole state again instead of working out which parts survived.
  t.p.RestoreGraphicsState();
  EXPECT_EQ(t.flushes, 3 + 1);  // rectangle, q, cm, Q; gs does not flush
  // After Q every state text is written again.
  t.p.DrawRectangle(false, true, 0, 0, 1, 1);
  EXPECT_EQ(t.Content(),
            "q\n2 0 0 2 0 0 cm\n/CorvaneGS00000001 gs\nQ\n"
            "0 0 0 RG\n1 1 1 rg\n1 w\n[] 0 d\n0 -1 1 1 re\nS\n");
}

TEST(PainterGraphicsState, SettersDoNotFlush) {
  Painter t;
  auto font = MakeFont();
  t.p.SetFillColor(1, 1, 1);
  t.p.SetLineColor(1, 1, 1);
  t.p.SetTextColor(1, 1, 1);
  t.p.SetLineWidth(3);
  t.p.SetDash(1, 1);
  t.p.SetFont(font.get(), 12);
  t.p.SetRenderMode(2);
  t.p.SetHorizontalScaling(50);
  t.p.MoveTo(0, 0);
  // Even calls that put text directly into the content count as no flush, and neither does
  // starting a path.
  t.p.WriteText("% note", '\n');
  t.p.WriteNumber(1);
  t.p.SetContent("x");
  EXPECT_EQ(t.flushes, 0);
  t.p.Clear();
  EXPECT_EQ(t.flushes, 1);
  EXPECT_EQ(t.p.FontSize, 0);
  EXPECT_EQ(t.p.GetFont(), nullptr);
}

// The second text goes in before the closing ET instead of opening a new object, which leaves one
// BT and one ET. Its Tm is absolute, so the start at 10 5 does not depend on where "Hi" ended.
// Unchanged font, colour and spacing are not written again.
TEST(PainterText, FirstTextWritesFullStateAndNextContinuesObject) {
  Painter t;
  auto font = MakeFont();
  t.p.SetFont(font.get(), 12);
  t.p.DrawText(u"Hi", 10, 20);
  EXPECT_EQ(t.Content(),
            "0 Tr\n/CorvaneF01234567 12 Tf\n0 0 0 rg\n100 Tz\n0 Ts\n0 Tw 0 Tc\nBT\n"
            "1 0 0 1 10 20 Tm\n(Hi)Tj\nET\n");
  t.p.DrawText(u"(x)", 10, 5);
  std::string c = t.Content();
  EXPECT_EQ(CountOf(c, "BT\n"), 1u);
  EXPECT_EQ(CountOf(c, "ET\n"), 1u);
  EXPECT_NE(c.find("(Hi)Tj\n1 0 0 1 10 5 Tm\n(\\(x\\))Tj\nET\n"), std::string::npos);
  EXPECT_EQ(t.flushes, 2);

  // A shape in between ends the text object.
  t.p.DrawRectangle(false, true, 0, 0, 1, 1);
  t.p.DrawText(u"A", 0, 0);
  EXPECT_EQ(CountOf(t.Content(), "BT\n"), 2u);
}

TEST(PainterText, NoFontDrawsNothing) {
  Painter t;
  t.p.DrawText(u"lost", 0, 0);
  t.p.DrawTextArray(0, 0, 0, "lost", {});
  EXPECT_EQ(t.Content(), "\n");
  t.p.SetFont(nullptr, 12);
  EXPECT_EQ(t.p.GetFont(), nullptr);
}

// A size of -3 is raised to 1. The underline is a sixteenth of the size, 16 / 16 = 1, and font
// units scale by size / 1000: ascent 700 * 16 / 1000 = 11.2, box height (800 + 200) * 16 / 1000 =
// 16, box top 12.8. An index outside the box values yields 0.
TEST(PainterText, SetFontSizeAndUnderlineWidth) {
  TPDFPainter p;
  auto font = MakeFont();
  p.SetFont(font.get(), -3);
  EXPECT_EQ(p.FontSize, 1);
  p.SetFont(font.get(), 16);
  EXPECT_EQ(p.UnderlineWidth, 1);
  EXPECT_EQ(p.FontAscent(), 11.2);
  EXPECT_EQ(p.FontBoxHeight(), 16);
  EXPECT_EQ(p.FontBoxValue(2), 12.8);
  EXPECT_EQ(p.FontBoxValue(5), 0);
}

// Alignment 1 moves the start left by half the width, 100 - 20 = 80, and alignment 2 by all of it,
// 100 - 40 = 60.
TEST(PainterText, AlignmentShiftsStart) {
  struct Case {
    uint8_t alignment;
    const char* tm;
  } cases[] = {
      {0, "1 0 0 1 100 0 Tm"},
      {1, "1 0 0 1 80 0 Tm"},
      {2, "1 0 0 1 60 0 Tm"},
      {4, "1 0 0 1 100 0 Tm"},  // kept, draws as left
  };
  auto font = MakeFont();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tm);
    Painter t;
    t.p.SetFont(font.get(), 10);  // 8 characters of 500 units: width 40
    t.p.Alignment = c.alignment;
    t.p.DrawText(u"abcdefgh", 100, 0);
    EXPECT_NE(t.Content().find(c.tm), std::string::npos) << t.Content();
  }
}

// At size 12 the underline width is 12 / 16 = 0.75. The single line lies twice that below the
// baseline, 100 - 1.5 = 98.5, and the second line of kind 2 four times that, 100 - 3 = 97.
TEST(PainterText, UnderlineLinesAndRestoredLineState) {
  struct Case {
    uint8_t kind;
    const char* lines;  // text of width 12 at baseline 100, size 12
  } cases[] = {
      {1, "0 98.5 m 12 98.5 l S\n"},
      {2, "0 98.5 m 12 98.5 l S\n0 97 m 12 97 l S\n"},
      {3, "0 103.6 m 12 103.6 l S\n"},
      {4, "0 109.9 m 12 109.9 l S\n"},  // ascent 8.4 + 1.5
  };
  auto font = MakeFont();
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.kind));
    Painter t;
    t.p.SetFont(font.get(), 12);
    t.p.SetTextColor(1, 0, 0);
    t.p.SetLineColor(0, 0, 1);
    t.p.UnderlineKind = c.kind;
    t.p.DrawText(u"ab", 0, 100);
    // Lines in the text's stroke colour, underline width and no dash.
    std::string expected = std::string("ET\n1 0 0 RG\n10 M 0.75 w 0 J 0 j\n[] 0 d\n") + c.lines;
    std::string content = t.Content();
    // The sizes are unsigned, so with content shorter than the expected tail the subtraction below
    // would wrap round and substr would throw; the test stops here instead.
    ASSERT_GE(content.size(), expected.size());
    EXPECT_EQ(content.substr(content.size() - expected.size()), expected);
    // Stroke colour, width and dash come back for the next stroke, and the
    // fill colour that the text colour replaced.
    t.p.SetContent("");
    t.p.DrawRectangle(false, true, 0, 0, 1, 1);
    EXPECT_EQ(t.Content(), "0 0 1 RG\n1 1 1 rg\n10 M 1 w 0 J 0 j\n[] 0 d\n0 -1 1 1 re\nS\n");
  }
}

// PDF keeps a single non-stroking colour for text and fills. Writing the text colour therefore
// replaces the red in the viewer, and the next fill has to write it again although no setter was
// called.
TEST(PainterText, TextColourDoesNotLeakIntoNextFill) {
  Painter t;
  auto font = MakeFont();
  t.p.SetFont(font.get(), 12);
  t.p.SetFillColor(1, 0, 0);
  t.p.DrawRectangle(true, false, 0, 10, 10, 10);
  t.p.DrawText(u"a", 0, 0);  // sets the text colour with "rg"
  t.p.SetContent("");
  t.p.DrawRectangle(true, false, 0, 10, 10, 10);
  EXPECT_EQ(t.Content(), "1 0 0 rg\n0 0 10 10 re\nf\n");
}

// Two characters at size 8 are 8 wide, and the box reaches 0.5 past them on either side: x = 10 -
// 0.5 = 9.5, width 8 + 1 = 9. Its lower edge is the font box bottom, -200 * 8 / 1000 = -1.6.
TEST(PainterText, HighlightBoxUsesHighlightColourThenRestoresFill) {
  auto font = MakeFont();
  for (uint8_t kind : {1, 2}) {
    SCOPED_TRACE(int(kind));
    Painter t;
    t.p.SetFont(font.get(), 8);  // box height 8
    t.p.SetHighlightColor(1, 1, 0);
    t.p.SetFillColor(0, 1, 0);
    t.p.HighlightKind = kind;
    t.p.DrawText(u"ab", 10, 0);
    std::string c = t.Content();
    // Later content covers earlier content, so the box has to be painted before the text object
    // begins.
    EXPECT_LT(c.find("1 1 0 rg\n"), c.find("BT\n"));
    if (kind == 1) {
      EXPECT_NE(c.find("9.5 -1.6 9 8 re\nf\n"), std::string::npos) << c;
    } else {
      // Rounded box with radius 8 / 4 = 2: first point at (9.5, -1.6 + 2).
      EXPECT_NE(c.find("9.5 0.4 m\n"), std::string::npos) << c;
    }
    t.p.SetContent("");
    t.p.DrawRectangle(true, false, 0, 0, 1, 1);
    EXPECT_NE(t.Content().find("0 1 0 rg\n"), std::string::npos);
  }
}

TEST(PainterText, TextArrayAdvancesAndRotation) {
  auto font = MakeFont();
  Painter t;
  t.p.SetFont(font.get(), 10);
  // With advances, each character is shown on its own after a Td holding the advance of the one
  // before it, starting from 0 0. The last advance, 4, has no character after it and is not
  // written.
  t.p.DrawTextArray(5, 6, 0, "ab", {3, 4});
  std::string c = t.Content();
  EXPECT_NE(c.find("1 0 0 1 5 6 Tm\n0 0 Td\n(a)Tj\n3 0 Td\n(b)Tj\nET\n"), std::string::npos)
      << c;

  Painter r;
  r.p.SetFont(font.get(), 10);
  // The angle is in tenths of a degree, so 900 is a quarter turn counterclockwise, matrix 0 1 -1
  // 0. The origin is moved to 5 6 first and then turned; undoing it takes the inverse matrices in
  // the opposite order. Without advances the string is shown whole.
  r.p.DrawTextArray(5, 6, 900, "ab", {});
  c = r.Content();
  size_t rotate = c.find("1 0 0 1 5 6 cm\n0 1 -1 0  0 0 cm\n");
  ASSERT_NE(rotate, std::string::npos) << c;
  // The rotation stands outside the text object, and is undone after it.
  EXPECT_LT(rotate, c.find("BT\n"));
  EXPECT_NE(c.find("ET\n0 -1 1 0  0 0 cm\n1 0 0 1 -5 -6 cm\n"), std::string::npos) << c;
  // The rotated text is positioned at the rotated origin, not where a
  // previous text ended.
  EXPECT_NE(c.find("BT\n1 0 0 1 0 0 Tm\n(ab)Tj\nET\n"), std::string::npos) << c;

  // Right-aligned, underlined rotated text: the shift and the underline run
  // along the rotated baseline, inside the rotation.
  Painter u;
  u.p.SetFont(font.get(), 10);  // "ab" is 10 wide
  u.p.Alignment = 2;
  u.p.UnderlineKind = 1;
  u.p.DrawTextArray(5, 6, 900, "ab", {});
  c = u.Content();
  EXPECT_NE(c.find("BT\n1 0 0 1 -10 0 Tm\n"), std::string::npos) << c;
  // The line starts at the shifted origin -10 and runs the text width of 10 to 0. Its height is
  // twice the underline width below the baseline: 2 * 10 / 16 = 1.25.
  const size_t underline = c.find("-10 -1.25 m 0 -1.25 l S\n");
  ASSERT_NE(underline, std::string::npos) << c;
  EXPECT_LT(underline, c.find("0 -1 1 0  0 0 cm\n"));
}

TEST(PainterShapes, LinesEllipsesAndRoundedBoxes) {
  Painter t;
  // A line is only stroked, so the fill colour stays pending and no "rg" appears.
  t.p.DrawLine(10, 20, 30, 20);
  EXPECT_EQ(t.Content(), "0 0 0 RG\n1 w\n[] 0 d\n10 20 m 30 20 l S\n");

  Painter e;
  e.p.Precision = 2;
  // The first point is the left end, -1 0, so 0 0 is the centre and 2 the full width and height.
  // Each quarter is one Bezier curve whose control points lie about 0.5523 of the radius along,
  // which two decimals cut to 0.55.
  e.p.DrawEllipse(true, false, 0, 0, 2, 2);
  EXPECT_EQ(e.Content(),
            "0 0 0 RG\n1 1 1 rg\n1 w\n[] 0 d\n-1 0 m\n-1 -0.55 -0.55 -1 0 -1 c\n"
            "0.55 -1 1 -0.55 1 0 c\n1 0.55 0.55 1 0 1 c\n-0.55 1 -1 0.55 -1 0 c\nf\n");

  // A radius larger than half the size is cut to it.
  Painter r;
  // The horizontal radius 50 is cut to half the width, 5, while the vertical 2 fits and stays. The
  // outline thus starts 2 above the bottom left corner, and the bottom edge ends at x = 5.
  r.p.DrawRoundedRectangle(false, true, 0, 10, 10, 10, 50, 2);
  EXPECT_NE(r.Content().find("\n0 2 m\n"), std::string::npos) << r.Content();
  EXPECT_NE(r.Content().find("\n5 0 l\n"), std::string::npos) << r.Content();
  // Rounded boxes write colour and line state even when unchanged.
  r.p.SetContent("");
  r.p.DrawRoundedBox(false, true, 0, 10, 10, 10, 1);
  // The three expected lines are 9 + 9 + 4 = 22 characters long.
  EXPECT_EQ(r.Content().substr(0, 22), "0 0 0 RG\n1 1 1 rg\n1 w\n");
  EXPECT_EQ(r.Content().find("[] 0 d"), std::string::npos);
}

// One curve covers at most a quarter turn, so 360 degrees need four and 45 need one. An end before
// the start, 30 to 10, gives a single curve and does not run on round the circle, and a huge end
// angle still gives no more than four.
TEST(PainterShapes, ArcPieces) {
  struct Case {
    double start, end;
    size_t curves;
  } cases[] = {
      {0, 360, 4}, {0, 45, 1}, {0, 0, 0}, {30, 10, 1}, {0, 100000, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.end);
    Painter t;
    t.p.DrawArc(false, false, 0, 0, 10, c.start, c.end, true, false);
    std::string content = t.Content();
    EXPECT_EQ(CountOf(content, " c\n"), c.curves);
    EXPECT_EQ(content.find("nan"), std::string::npos);
  }
  // A quarter from the top clockwise to the right, control points exact.
  Painter q;
  q.p.DrawArc(false, false, 0, 0, 10, 0, 90, true, false);
  EXPECT_EQ(q.Content(), "0 0 0 RG\n1 1 1 rg\n1 w\n[] 0 d\n0 10 m\n5.5228 10 10 5.5228 10 0 c\nS\n");

  // No sweep: nothing at all is written, flushed or taken from the pending
  // state, whether arc, pie, chord or elliptical arc.
  Painter none;
  none.p.DrawArc(true, true, 5, 5, 10, 30, 30, true, false);
  none.p.DrawArc(false, true, 5, 5, 10, 0, 0, true, true);
  none.p.DrawEllipseArc(true, true, 5, 5, 20, 10, 45, 45, true, false);
  EXPECT_EQ(none.Content(), "\n");
  EXPECT_EQ(none.flushes, 0);
  // Had one of the empty arcs above counted the defaults as written, this rectangle would come out
  // without its line colour.
  none.p.DrawRectangle(true, false, 0, 1, 1, 1);
  EXPECT_EQ(none.Content().substr(0, 9), "0 0 0 RG\n");

  // Pie from the centre, closed; arc end on the circle (clockwise from up).
  Painter p;
  p.p.DrawArc(true, true, 0, 0, 10, 0, 90, false, false);
  std::string c = p.Content();
  EXPECT_NE(c.find("0 0 m\n0 10 l\n"), std::string::npos) << c;
  EXPECT_NE(c.find(" 10 0 c\nh\nf\n"), std::string::npos) << c;

  Painter el;
  // The 20 and 10 are full width and height, so the arc starts at the top, 0 5, and ends at the
  // right, 10 0.
  el.p.DrawEllipseArc(false, false, 0, 0, 20, 10, 0, 90, true, false);
  EXPECT_NE(el.Content().find("0 5 m\n"), std::string::npos) << el.Content();
  EXPECT_NE(el.Content().find(" 10 0 c\nS\n"), std::string::npos) << el.Content();
  Painter flat;
  // A width of zero must not lead to a division that puts "nan" into the content.
  flat.p.DrawEllipseArc(false, false, 0, 0, 0, 10, 0, 90, true, false);
  EXPECT_EQ(flat.Content().find("nan"), std::string::npos);
}

TEST(PainterImages, PlacementAndScaling) {
  TPDFImage image(nullptr, "CorvaneIm00000001");
  Painter t;
  // An image fills the unit square, so the matrix carries its size and its lower left corner: 70 -
  // 50 = 20.
  t.p.DrawImage(&image, 10, 70, 100, 50);
  EXPECT_EQ(t.Content(), "q\n100 0 0 50 10 20 cm\n/CorvaneIm00000001 Do\nQ\n");
  EXPECT_EQ(t.flushes, 1);

  image.Kind = TPDFImage::KindMetafile;
  t.p.SetContent("");
  // A metafile gets the same factor on both axes, here 50, although a width of 100 was passed.
  t.p.DrawImage(&image, 10, 70, 100, 50);
  EXPECT_EQ(t.Content(), "q\n50 0 0 50 10 20 cm\n/CorvaneIm00000001 Do\nQ\n");

  t.p.SetContent("");
  // In PDF the later cm acts on the image first, so it is sized to 3 by 4 and then sheared and
  // moved. The shears enter with their signs reversed, and the bottom edge is 2 - 4 = -2.
  t.p.DrawImageSheared(&image, 1, 2, 3, 4, 0.5, 0.25);
  EXPECT_EQ(t.Content(),
            "q\n1 -0.5 -0.25 1 1 -2 cm\n3 0 0 4 0 0 cm\n/CorvaneIm00000001 Do\nQ\n");

  t.p.SetContent("");
  t.p.DrawImage(nullptr, 0, 0, 1, 1);
  EXPECT_EQ(t.Content(), "\n");
}

// A stencil mask has no colours of its own and is painted with the current fill colour, so kind 1
// needs the pending colour written first. An image counts as one only if ImageMask is a real
// boolean, the depth is 1 bit if given, Decode is a plain pair of 0 and 1, and there is no colour
// space or soft mask.
TEST(PainterImages, StencilMaskTakesPendingFillColour) {
  struct Case {
    const char* dict;
    uint8_t kind;
  } cases[] = {
      {"<< /ImageMask true >>", 1},
      {"<< /ImageMask true /BitsPerComponent 1 /Decode [ 1 0 ] >>", 1},
      {"<< /ImageMask true /Decode [ 0 0.5 ] >>", 0},
      {"<< /ImageMask true /BitsPerComponent 8 >>", 0},
      {"<< /ImageMask true /ColorSpace /DeviceGray >>", 0},
      {"<< /ImageMask true /SMask 5 0 R >>", 0},
      {"<< /ColorSpace /DeviceGray >>", 2},
      {"<< /ColorSpace /DeviceGray /Mask [ 0 10 ] >>", 0},
      {"<< /ColorSpace /DeviceRGB >>", 0},
      {"<< /ImageMask (yes) >>", 0},
  };
  TPDFStructure structure;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dict);
    TPDFImage image(&structure, "Im1");
    // The cast gives null if the text parses to anything but a dictionary, which the next line
    // catches before the image is used.
    image.Dictionary = dynamic_cast<TPDFDictionary*>(structure.ParseText(c.dict));
    ASSERT_NE(image.Dictionary, nullptr);
    EXPECT_EQ(image.ImageMaskKind(), c.kind);

    Painter t;
    t.p.SetFillColor(0, 0, 1);
    t.p.DrawImage(&image, 0, 10, 10, 10);
    const std::string colour = c.kind == 1 ? "0 0 1 rg\n" : "";
    EXPECT_EQ(t.Content(), "q\n" + colour + "10 0 0 10 0 0 cm\n/Im1 Do\nQ\n");
    // The colour was set inside q/Q only, so it is still pending.
    t.p.SetContent("");
    t.p.DrawRectangle(true, false, 0, 0, 1, 1);
    EXPECT_NE(t.Content().find("0 0 1 rg\n"), std::string::npos);
  }
}

// Unescaped, "GS 1/x" would read as a name, a number and a second name. Characters that end a name
// are written as # and their hex code, such as #20 for the space and #2F for the slash.
TEST(PainterGraphicsState, ResourceNamesCannotBreakTheContent) {
  Painter t;
  t.p.SetGraphicsState("GS 1/x");
  TPDFImage image(nullptr, "Im(2)");
  t.p.DrawImage(&image, 0, 1, 1, 1);
  EXPECT_EQ(t.Content(), "/GS#201#2Fx gs\nq\n1 0 0 1 0 0 cm\n/Im#282#29 Do\nQ\n");
}

TEST(PainterSnapshot, RoundTripRestoresStateWithoutPointers) {
  auto font = MakeFont();
  auto other = MakeFont();
  other->ResourceName = "CorvaneF89abcdef";
  Painter t;
  t.p.SetFont(font.get(), 14);
  // Snapshot fields are separated by tabs, so a tab inside a value checks that it survives saving
  // and restoring without splitting the field.
  t.p.SetFillColorText("0.1 0.2 0.3 rg\twith tab");
  t.p.SetLineColor(0, 1, 0);
  t.p.SetLineWidth(2.5);
  t.p.SetDash(2, 1);
  t.p.SetHorizontalScaling(80);
  t.p.SetRenderMode(3);
  t.p.Alignment = 2;
  t.p.UnderlineKind = 1;
  t.p.HighlightKind = 2;
  t.p.CallerFlags = -7;
  std::string snapshot = t.p.SaveState();
  EXPECT_EQ(snapshot.substr(0, 2), "0\t");  // the font by index

  TPDFPainter copy;
  // The snapshot names its font by index, so the copy has to meet the fonts in the same order.
  // Index 0 then picks the first one even though the second was set last.
  copy.SetFont(font.get(), 1);  // the copy knows the same fonts
  copy.SetFont(other.get(), 1);
  ASSERT_TRUE(copy.RestoreState(snapshot));
  EXPECT_EQ(copy.GetFont(), font.get());
  EXPECT_EQ(copy.FontSize, 14);
  EXPECT_EQ(copy.GetLineWidth(), 2.5);
  EXPECT_EQ(copy.HorizontalScaling, 80);
  EXPECT_EQ(copy.RenderMode, 3);
  EXPECT_EQ(copy.Alignment, 2);
  EXPECT_EQ(copy.UnderlineKind, 1);
  EXPECT_EQ(copy.HighlightKind, 2);
  EXPECT_EQ(copy.CallerFlags, -7);
  // Saving again also compares the fields that have no check of their own above.
  EXPECT_EQ(copy.SaveState(), snapshot);

  copy.SetContent("");
  copy.DrawRectangle(true, true, 0, 0, 1, 1);
  EXPECT_EQ(copy.GetContent(),
            "0 1 0 RG\n0.1 0.2 0.3 rg\twith tab\n10 M 2.5 w 0 J 0 j\n[ 2 1 ] 0 d\n"
            "0 -1 1 1 re\nB\n");
}

TEST(PainterSnapshot, RejectsTextThatIsNoSnapshot) {
  auto font = MakeFont();
  TPDFPainter p;
  p.SetFont(font.get(), 9);
  std::string good = p.SaveState();
  std::string before = p.SaveState();
  // The font index here is the single digit 0, so substr(1) keeps everything after it. Index 5 is
  // out of range because this painter has met just one font.
  std::string unknownFont = "5" + good.substr(1);
  std::string pointerLike = "00007ffd12345678" + good.substr(1);
  for (const std::string& bad :
       {std::string(), std::string("garbage"), good.substr(0, good.size() - 1),
        good + "extra\t", unknownFont, pointerLike}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(p.RestoreState(bad));
    // A rejected snapshot must change nothing, not even fields that came before the bad part.
    EXPECT_EQ(p.SaveState(), before);
  }
}

TEST(DocumentFont, CodesWidthsAndFiltering) {
  auto font = MakeFont();
  // WinAnsi puts the euro sign at code 0x80. CanEncode takes Unicode characters and not codes,
  // which is why 0x20AC passes and 0x0080 does not.
  EXPECT_EQ(font->TextToCodes(u"A\u20AC\u00A0"), "A\x80\xA0");
  EXPECT_TRUE(font->CanEncode(0x20AC));
  EXPECT_FALSE(font->CanEncode(0x0080));
  // An unmapped character is drawn as a space.
  EXPECT_EQ(font->TextToCodes(u"a\u4E00b"), "a b");
  // Filtering drops a character the encoding lacks, whereas TextToCodes puts a space in its place.
  EXPECT_EQ(font->FilterEncodableText(u"a\u4E00b"), u"ab");
  EXPECT_EQ(font->GetCharWidth(u'A'), 500);
  font->FirstChar = 66;  // 'A' now below the first code
  EXPECT_EQ(font->GetCharWidth(u'A'), 0);
  EXPECT_EQ(font->GetCharWidth(0x4E00), 0);

  TPDFFont empty(nullptr, "F");
  EXPECT_EQ(empty.TextToCodes(u"abc"), "");  // no space to fall back to

  TCorvaneWidthLookup lookup;
  // Added out of order on purpose of the check below: a lookup must find both entries, and an
  // unknown character has width 0.
  lookup.Add(u'b', 20);
  lookup.Add(u'a', 10);
  EXPECT_EQ(lookup.Lookup(u'a'), 10);
  EXPECT_EQ(lookup.Lookup(u'b'), 20);
  EXPECT_EQ(lookup.Lookup(u'c'), 0);

  // A pair's key holds the left character in the upper 16 bits and the right one in the lower.
  // With 0xFFFF on the left the key is 0xFFFF0041, which turns negative as int32_t, so the lookup
  // has to build its key the same way to find the pair.
  font->KerningPairs = {{static_cast<int32_t>(0xFFFFu << 16 | 0x41u), -30}};
  EXPECT_EQ(font->GetKerning(0xFFFF, u'A'), -30);
  EXPECT_EQ(font->GetKerning(u'A', u'A'), 0);
}

}  // namespace
}  // namespace engine
