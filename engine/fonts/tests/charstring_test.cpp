// Type 1 and Type 2 charstrings: the glyph program lines each interpreter
// writes, the bounds on hostile charstrings, and drawing programs as shapes.
#include <gtest/gtest.h>

#include "charstring_test.h"
#include "engine/fonts/CorvaneType1Decoder.h"
#include "engine/fonts/FontLimits.h"
#include "testing/RecordingCanvas.h"

namespace engine {
namespace {

using cstest::Byte;
using cstest::Esc;
using cstest::N;
using cstest::Op;

// The subroutine number travels as a pointer-sized integer in the object slot beside each Type 1
// subroutine. Nothing is allocated for it, and it must not be dereferenced.
void* Num(int32_t n) { return reinterpret_cast<void*>(static_cast<intptr_t>(n)); }

// A Type 1 font with plain (unencrypted) charstrings.
struct Type1Font {
  TPDFType1Decoder d;
  // With -1 the charstrings have no encryption and no leading random bytes, so the encoded test
  // bytes run exactly as written.
  Type1Font() { d.LenIV = -1; }
  // Names and charstrings are parallel lists: both are appended together so that one index serves
  // a glyph in each.
  void Glyph(const std::string& name, std::initializer_list<cstest::Item> cs) {
    d.GlyphNames.Add(name);
    d.Charstrings.Add(cstest::Encode(cs));
  }
  // The number is stored apart from the position, so numbers may have gaps: the flex test adds 0,
  // 1, 2 and 5, and number 5 sits at index 3.
  void Subr(int32_t number, std::initializer_list<cstest::Item> cs) {
    d.Subrs.AddObject(cstest::Encode(cs), Num(number));
  }
  std::string Program(const std::string& name) {
    d.BuildType1Program(name);
    return cstest::Lines(d.GlyphProgram);
  }
};

// A font whose charstrings use the Type 2 number encoding, chosen by the second argument of
// Encode. FontKind 2 matters for tests that go through DrawGlyph; Program calls the Type 2
// interpreter by name. Subroutines are added straight to Subrs or GlobalSubrs and found by
// position plus a bias, with no stored number.
struct Type2Font {
  TPDFType1Decoder d;
  Type2Font() { d.FontKind = 2; }
  void Glyph(const std::string& name, std::initializer_list<cstest::Item> cs) {
    d.GlyphNames.Add(name);
    d.Charstrings.Add(cstest::Encode(cs, true));
  }
  std::string Program(const std::string& name) {
    d.BuildType2Program(name);
    return cstest::Lines(d.GlyphProgram);
  }
};

// The list member only refers to its items. Brace-initializing the array in place keeps them alive
// as long as the array; a Case copied out to outlive it would point at dead items.
struct Case {
  const char* what;
  std::initializer_list<cstest::Item> cs;
  const char* lines;
};

// The expected text shows how the Type 1 interpreter works: an operand is a line of its own until
// an operator folds it into a call. Operands nobody takes therefore stay visible, as 5 does before
// hstem3. The short curve forms are widened to six deltas: 1 2 3 4 becomes 0,1,2,3,4,0 for
// vhcurveto and 1,0,2,3,0,4 for hvcurveto. In the last row byte 255 promises four more bytes, only
// one follows, and no partial number is written.
TEST(Type1Charstrings, ProgramLines) {
  const Case cases[] = {
      {"plain outline", {N(0), N(500), Op(13), N(100), N(200), Op(21), N(300), N(0), Op(5), Op(9), Op(14)},
       "hsbw(0,500)\nrmoveto(100,200)\nrlineto(300,0)\nclosepath\nendchar\n"},
      {"hmoveto and vmoveto", {N(50), Op(22), N(50), Op(4)}, "rmoveto(50,0)\nrmoveto(0,50)\n"},
      {"h/v line and curve forms", {N(7), Op(6), N(8), Op(7), N(1), N(2), N(3), N(4), Op(30), N(1), N(2), N(3), N(4), Op(31)},
       "rlineto(7,0)\nrlineto(0,8)\nrrcurveto(0,1,2,3,4,0) vh\nrrcurveto(1,0,2,3,0,4) hv\n"},
      {"div by zero pushes 0", {N(7), N(0), Esc(12)}, "0\n"},
      {"div keeps six decimals", {N(1), N(3), Esc(12)}, "0.333333\n"},
      {"sbw and large numbers", {N(10), N(20), N(100000), N(0), Esc(7)}, "sbw(10,20,100000,0)\n"},
      {"stems, dotsection, hstem3 leave the rest", {N(1), N(2), Op(1), N(3), N(4), Op(3), Esc(0), N(5), Esc(2)},
       "hstem(1,2)\nvstem(3,4)\ndotsection\n5\nhstem3\n"},
      {"setcurrentpoint", {N(5), N(6), Esc(33)}, "setcurrentpoint(5,6)\n"},
      // Popping more than was pushed stops the glyph: the earlier hsbw line
      // is never taken as an operand.
      {"underflow stops the glyph", {N(0), N(500), Op(13), N(5), Op(21), N(10), N(10), Op(5), Op(14)},
       "hsbw(0,500)\n5\n"},
      {"unknown operators leave operands as lines", {N(4), Op(2), N(5), Op(6)}, "4\nrlineto(5,0)\n"},
      {"truncated number is dropped", {N(1), Op(6), Byte(255), Byte(0)}, "rlineto(1,0)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Type1Font f;
    f.Glyph("g", c.cs);
    EXPECT_EQ(f.Program("g"), c.lines);
  }
}

// Flex arrives as seven rmovetos, each followed by a call to subroutine 2, between a call to
// subroutine 1 that opens it and one to subroutine 0 that ends it. The interpreter has to gather
// the moves into one flex line instead of writing them as moves, which would break the contour.
TEST(Type1Charstrings, FlexAndHintReplacementThroughOtherSubroutines) {
  Type1Font f;
  f.Subr(0, {N(3), N(0), Esc(16), Esc(17), Esc(17), Esc(33)});
  f.Subr(1, {N(0), N(1), Esc(16)});
  f.Subr(2, {N(0), N(2), Esc(16)});
  f.Subr(5, {N(11), N(22), Op(1)});  // the hints that replace the old ones
  // The closing call passes 50 60 70: the flex height 50 does not reach the output, while 60 and
  // 70 come back through two pops into setcurrentpoint. Then 5 1 3 callothersubr hands over one
  // argument, pop returns that 5, and callsubr runs the replacement hints.
  f.Glyph("flex", {N(0), N(500), Op(13), N(1), Op(10),
                   N(1), N(2), Op(21), N(2), Op(10), N(3), N(4), Op(21), N(2), Op(10),
                   N(5), N(6), Op(21), N(2), Op(10), N(7), N(8), Op(21), N(2), Op(10),
                   N(9), N(10), Op(21), N(2), Op(10), N(11), N(12), Op(21), N(2), Op(10),
                   N(13), N(14), Op(21), N(2), Op(10),
                   N(50), N(60), N(70), N(0), Op(10),
                   N(5), N(1), N(3), Esc(16), Esc(17), Op(10), Op(14)});
  EXPECT_EQ(f.Program("flex"),
            "hsbw(0,500)\nflex(1,2,3,4,5,6,7,8,9,10,11,12,13,14)\nsetcurrentpoint(60,70)\nhstem(11,22)\nendchar\n");

  // Drawn: two curves, the first control point including the reference
  // point offset (1, 2).
  testsupport::RecordingCanvas canvas;
  f.d.DrawGlyph(canvas, TPDFMatrix{}, 0, 0, "flex");
  // The first two moves add up to one control point, (1+3, 2+4) = (4, 6). The other deltas follow
  // one by one: (9, 12), (16, 20), then (25, 30), (36, 42) and (49, 56).
  EXPECT_EQ(canvas.Text(), "MoveTo 0 0\nCurveTo 4 6 9 12 16 20\nCurveTo 25 30 36 42 49 56\nClosePath\n");
}

TEST(Type1Charstrings, RecursiveSubroutineStopsAtTheDepthLimit) {
  Type1Font f;
  f.Subr(0, {N(1), Op(6), N(0), Op(10)});
  f.Glyph("g", {N(0), Op(10), Op(14)});
  std::string lines = f.Program("g");
  // The glyph runs at depth 1, so kMaxType1CallDepth - 2 subroutine levels
  // each draw their line.
  size_t count = 0;
  // Moving one character past each match keeps find from returning the same line again.
  for (size_t at = 0; (at = lines.find("rlineto(1,0)", at)) != std::string::npos; ++at) ++count;
  EXPECT_EQ(count, static_cast<size_t>(kMaxType1CallDepth - 2));
  // A refused call ends neither the glyph nor its callers: control unwinds through every level and
  // the glyph still reaches its own endchar.
  EXPECT_NE(lines.find("endchar"), std::string::npos);
}

// The seac operands are the accent's side bearing 30, its offset 120, 200, and the
// StandardEncoding codes 65 (A) and 194 (acute). The components are looked up by those names, so
// both glyphs must be in the font under them.
TEST(Type1Charstrings, SeacPlacesTheAccentFromTheBaseSideBearing) {
  Type1Font f;
  f.Glyph("A", {N(20), N(600), Op(13), N(10), N(10), Op(21), N(100), Op(6), Op(9), Op(14)});
  f.Glyph("acute", {N(30), N(300), Op(13), N(10), N(20), Op(21), N(50), Op(6), Op(9), Op(14)});
  f.Glyph("Aacute", {N(20), N(600), Op(13), N(30), N(120), N(200), N(65), N(194), Esc(6)});
  EXPECT_EQ(f.Program("Aacute"),
            "hsbw(20,600)\nhsbw(20,600)\nrmoveto(10,10)\nrlineto(100,0)\nclosepath\nendchar\n"
            "seac(30,120,200)\nhsbw(30,300)\nrmoveto(10,20)\nrlineto(50,0)\nclosepath\nendchar\n");
  testsupport::RecordingCanvas canvas;
  EXPECT_TRUE(f.d.DrawGlyph(canvas, TPDFMatrix{}, 0, 0, "Aacute"));
  // The base starts at its side bearing 20 plus its move of 10, so x is 30. The accent's origin is
  // 20 + 120 - 30 = 110; its own side bearing 30 and move 10 bring x to 150, and y is 200 + 20 =
  // 220.
  EXPECT_EQ(canvas.Text(), "MoveTo 30 10\nLineTo 130 10\nClosePath\nMoveTo 150 220\nLineTo 200 220\nClosePath\n");
  // The accent's hsbw runs last and says 300, but it must not replace the advance of the
  // composite.
  EXPECT_EQ(f.d.GlyphAdvance(), 600);
}

// Most rows open with 0 hmoveto because the first stack-clearing operator may carry an extra width
// operand; that settles the width before the operator under test. The suffixes after some lines,
// such as cl, lc, vv or hv4, are part of the exact text compared.
TEST(Type2Charstrings, ProgramLines) {
  // Some results worked out: in hflex the fifth delta is -30 to undo the earlier 30. In flex1 the
  // first five deltas sum to (100, 5), so the last operand 7 is horizontal and the vertical one
  // becomes -5. Roll with 2 1 turns 1 2 3 into 1 3 2. In the storage row (7-2)*3 = 15 is put and
  // fetched, then come abs 4, sqrt 3, and ifelse, which picks 1 because 3 <= 4. The truncated mask
  // follows 3 + 6 = 9 stems, which need two bytes where one is left.
  const Case cases[] = {
      {"width before rmoveto is set aside", {N(500), N(10), N(20), Op(21), N(100), Op(6), Op(14)},
       "hsbw(0,0)\nrmoveto(10,20)\nrlineto(100,0)\nendchar\n"},
      {"odd rmoveto without a pending width drops the bottom",
       {N(1), N(2), Op(21), N(5), N(10), N(20), Op(21), Op(14)}, "hsbw(0,0)\nrmoveto(1,2)\nrmoveto(10,20)\nendchar\n"},
      {"vmoveto keeps its blank", {N(30), Op(4), Op(14)}, "hsbw(0,0)\nrmoveto(0, 30)\nendchar\n"},
      {"hlineto alternates from horizontal", {N(0), Op(22), N(1), N(2), N(3), Op(6)},
       "hsbw(0,0)\nrmoveto(0,0)\nrlineto(1,0)\nrlineto(0,2)\nrlineto(3,0)\n"},
      {"vlineto alternates from vertical", {N(0), Op(22), N(1), N(2), Op(7)},
       "hsbw(0,0)\nrmoveto(0,0)\nrlineto(0,1)\nrlineto(2,0)\n"},
      {"rcurveline and rlinecurve",
       {N(0), Op(22), N(1), N(2), N(3), N(4), N(5), N(6), N(7), N(8), Op(24), N(1), N(2), N(3), N(4), N(5), N(6), N(7),
        N(8), Op(25)},
       "hsbw(0,0)\nrmoveto(0,0)\nrrcurveto(1,2,3,4,5,6) \nrlineto(7,8) cl\nrlineto(1,2)\nrrcurveto(3,4,5,6,7,8) lc\n"},
      {"vvcurveto and hhcurveto with a leading delta",
       {N(0), Op(22), N(9), N(1), N(2), N(3), N(4), Op(26), N(9), N(1), N(2), N(3), N(4), Op(27)},
       "hsbw(0,0)\nrmoveto(0,0)\nrrcurveto(9,1,2,3,0,4) vv\nrrcurveto(1,9,2,3,4,0) hh\n"},
      {"vhcurveto, single curve with final delta", {N(0), Op(22), N(1), N(2), N(3), N(4), N(5), Op(30)},
       "hsbw(0,0)\nrmoveto(0,0)\nrrcurveto(0,1,2,3,4,5) vh1\n"},
      {"hvcurveto, two curves",
       {N(0), Op(22), N(1), N(2), N(3), N(4), N(5), N(6), N(7), N(8), Op(31)},
       "hsbw(0,0)\nrmoveto(0,0)\nrrcurveto(1,0,2,3,0,4) hv4\nrrcurveto(0,5,6,7,8,0) hv5\n"},
      {"vhcurveto with an unusable count writes nothing", {N(0), Op(22), N(1), N(2), N(3), Op(30)},
       "hsbw(0,0)\nrmoveto(0,0)\n"},
      {"hflex ends at the starting height",
       {N(10), N(20), N(30), N(40), N(50), N(60), N(70), Esc(34)}, "hsbw(0,0)\nt2flex(10,0,20,30,40,0,50,0,60,-30,70,0,50)\n"},
      {"flex1 with a mostly horizontal run",
       {N(20), N(1), N(20), N(1), N(20), N(1), N(20), N(1), N(20), N(1), N(7), Esc(37)},
       "hsbw(0,0)\nt2flex(20,1,20,1,20,1,20,1,20,1,7,-5,50)\n"},
      {"stem hints before hintmask", {N(3), N(5), Op(19), Byte(0x80), N(1), N(1), Op(21)},
       "hsbw(0,0)\nvstem(3,5)\nhintmask(1)\nrmoveto(1,1)\n"},
      {"roll", {N(0), Op(22), N(1), N(2), N(3), N(2), N(1), Esc(30), N(9), Op(1)}, "hsbw(0,0)\nrmoveto(0,0)\nhstem(1,3,2,9)\n"},
      {"index", {N(0), Op(22), N(1), N(2), N(3), N(0), Esc(29), Op(1)}, "hsbw(0,0)\nrmoveto(0,0)\nhstem(1,2,3,3)\n"},
      {"div by zero", {N(0), Op(22), N(4), N(0), Esc(12), N(5), Op(1)}, "hsbw(0,0)\nrmoveto(0,0)\nhstem(0,5)\n"},
      {"arithmetic and storage",
       {N(0), Op(22), N(7), N(2), Esc(11), N(3), Esc(24), N(1), Esc(20), N(1), Esc(21), N(-4), Esc(9), N(9), Esc(26),
        N(1), N(2), N(3), N(4), Esc(22), Op(1)},
       "hsbw(0,0)\nrmoveto(0,0)\nhstem(15,4,3,1)\n"},
      {"reserved operators", {N(1), Op(2)}, "hsbw(0,0)\nUnknown: 2\n"},
      {"fixed-point numbers", {N(0), Op(22), Byte(255), Byte(0), Byte(1), Byte(0x80), Byte(0), N(2), Op(1)},
       "hsbw(0,0)\nrmoveto(0,0)\nhstem(1.5,2)\n"},
      // Hostile forms stop the glyph cleanly.
      {"roll beyond the stack", {N(0), Op(22), N(1), N(2), N(5), N(1), Esc(30), N(9), Op(1)}, "hsbw(0,0)\nrmoveto(0,0)\n"},
      {"arithmetic on an empty stack", {Esc(10), N(1), N(2), Op(5)}, "hsbw(0,0)\n"},
      {"mask bytes past the end", {N(1), N(2), N(3), N(4), N(3), N(4), Op(18), N(5), N(6), N(7), N(8), N(9), N(10), N(11), N(12),
                                   N(13), N(14), N(15), N(16), Op(23), Op(19), Byte(0xFF)},
       "hsbw(0,0)\nhstem(1,2,3,4,3,4)\nvstem(5,6,7,8,9,10,11,12,13,14,15,16)\n"},
      {"nothing after endchar", {Op(14), N(1), N(2), Op(5)}, "hsbw(0,0)\nendchar\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new font for each row keeps the stem count, width state and stored values of one
    // charstring out of the next.
    Type2Font f;
    f.Glyph("g", c.cs);
    EXPECT_EQ(f.Program("g"), c.lines);
  }
}

// The mask length depends on stems declared by the caller, so the count has to carry into the
// subroutine: 5 hstemhm pairs and 5 vstemhm pairs make 10 stems, rounded up to two bytes.
TEST(Type2Charstrings, HintmaskSkipsOneBytePerEightStemsAlsoInsideSubroutines) {
  // Ten stems need two mask bytes; the bytes 0xFF 0xC0 must not be read as
  // operators or numbers.
  Type2Font f;
  f.d.Subrs.Add(cstest::Encode({Op(19), Byte(0xFF), Byte(0xC0), N(4), N(4), Op(5), Op(11)}, true));
  f.Glyph("g", {N(1), N(2), N(3), N(4), N(5), N(6), N(7), N(8), N(9), N(10), Op(18), N(1), N(2), N(3), N(4), N(5),
                N(6), N(7), N(8), N(9), N(10), Op(23), N(0), Op(22), N(-107), Op(10), Op(14)});
  std::string lines = f.Program("g");
  // The ten ones are the eight bits of 0xFF and the top two of 0xC0. Finding rlineto(4,4) right
  // after them shows that reading resumed at the correct byte.
  EXPECT_NE(lines.find("hintmask(1,1,1,1,1,1,1,1,1,1)\nrlineto(4,4)\nendchar"), std::string::npos) << lines;
}

// The operand is the negated bias, so a correct bias lands on entry 0, the only one that draws.
// With any other bias the call misses that entry and the rlineto line is absent.
TEST(Type2Charstrings, SubroutineBiasFollowsTheCount) {
  for (int32_t count : {100, 2000, 40000}) {
    SCOPED_TRACE(count);
    Type2Font f;
    f.d.GlobalSubrs.Add(cstest::Encode({N(7), Op(6), Op(11)}, true));
    for (int32_t i = 1; i < count; ++i) f.d.GlobalSubrs.Add("");
    int32_t bias = count < 1240 ? 107 : count < 33900 ? 1131 : 32768;
    f.Glyph("g", {N(0), Op(22), N(-bias), Op(29), Op(14)});
    EXPECT_EQ(f.Program("g"), "hsbw(0,0)\nrmoveto(0,0)\nrlineto(7,0)\nendchar\n");
  }
}

TEST(Type2Charstrings, RecursiveSubroutineStopsAtTheFormatLimit) {
  Type2Font f;
  f.d.Subrs.Add(cstest::Encode({N(1), Op(6), N(-107), Op(10)}, true));
  f.Glyph("g", {N(0), Op(22), N(-107), Op(10), Op(14)});
  std::string lines = f.Program("g");
  size_t count = 0;
  for (size_t at = 0; (at = lines.find("rlineto(1,0)", at)) != std::string::npos; ++at) ++count;
  // Here the glyph's own charstring is not counted, unlike in Type 1, so all ten subroutine levels
  // draw their line.
  EXPECT_EQ(count, static_cast<size_t>(kMaxType2CallDepth));
}

// With five operands endchar acts as seac: 500 is the width, then come the offset 0, 100 and the
// codes for A and acute. The three endchar lines belong to the base, the accent and the composite
// itself.
TEST(Type2Charstrings, EndcharCompositeDrawsBaseAndAccent) {
  Type2Font f;
  f.Glyph("A", {N(10), N(10), Op(21), N(100), Op(6), Op(14)});
  f.Glyph("acute", {N(5), N(20), Op(21), N(50), Op(6), Op(14)});
  f.Glyph("Aacute", {N(500), N(0), N(100), N(65), N(194), Op(14)});
  EXPECT_EQ(f.Program("Aacute"),
            "hsbw(0,0)\nrmoveto(10,10)\nrlineto(100,0)\nendchar\nseac(0,0,100)\nrmoveto(5,20)\nrlineto(50,0)\n"
            "endchar\nendchar\n");
  testsupport::RecordingCanvas canvas;
  f.d.DrawGlyph(canvas, TPDFMatrix{}, 0, 0, "Aacute");
  // The accent starts from its offset, not from where the base ended at (110, 10): 0 + 5 and 100 +
  // 20 give (5, 120).
  EXPECT_EQ(canvas.Text(), "MoveTo 10 10\nLineTo 110 10\nClosePath\nMoveTo 5 120\nLineTo 55 120\nClosePath\n");
}

// Three operands before rmoveto, which needs two, mean the first is a width: 400 + 100 = 500.
// Without one the default 250 is used as it is, with no nominal width added. The advance belongs
// to the glyph built last, so each check directly follows its build.
TEST(Type2Charstrings, WidthIsNominalPlusOperandElseDefault) {
  Type2Font f;
  f.d.PrivateValues.NominalWidthX = 400;
  f.d.PrivateValues.DefaultWidthX = 250;
  f.Glyph("wide", {N(100), N(1), N(2), Op(21), Op(14)});
  f.Glyph("plain", {N(1), N(2), Op(21), Op(14)});
  f.d.BuildType2Program("wide");
  EXPECT_EQ(f.d.GlyphAdvance(), 500);
  f.d.BuildType2Program("plain");
  EXPECT_EQ(f.d.GlyphAdvance(), 250);
}

TEST(Type2Charstrings, RandomIsReproducible) {
  auto run = [] {
    Type2Font f;
    f.Glyph("g", {N(0), Op(22), Esc(23), Esc(23), Op(1)});
    return f.Program("g");
  };
  std::string first = run();
  EXPECT_EQ(first, run());
  // Two programs that both stopped early would also be equal; this makes sure the random numbers
  // were produced and consumed.
  EXPECT_NE(first.find("hstem("), std::string::npos);
}

// Neither contour has a closepath operator, so the second rmoveto and endchar must each close one.
// Matrix offset 1000, position 100 and the move of 10 give the start 1110; the second contour
// begins 20 right of the curve's end, at 1139.
TEST(GlyphDrawing, CurvesHaveNoTrailingLineAndMovesCloseOpenContours) {
  Type1Font f;
  f.Glyph("g", {N(0), N(500), Op(13), N(10), N(0), Op(21), N(1), N(2), N(3), N(4), N(5), N(6), Op(8), N(20), N(0),
                Op(21), N(5), Op(6), Op(14)});
  testsupport::RecordingCanvas canvas;
  EXPECT_TRUE(f.d.DrawGlyph(canvas, TPDFMatrix{1, 0, 0, 1, 1000, 0}, 100, 0, "g"));
  EXPECT_EQ(canvas.Text(),
            "MoveTo 1110 0\nCurveTo 1111 2 1114 6 1119 12\nClosePath\nMoveTo 1139 12\nLineTo 1144 12\nClosePath\n");
}

TEST(GlyphDrawing, ProgramsAndShapesAreBuiltOnceAndBounded) {
  Type1Font f;
  f.Glyph("g", {N(0), N(500), Op(13), N(10), N(20), Op(21), Op(14)});
  testsupport::RecordingCanvas first, second;
  EXPECT_TRUE(f.d.DrawGlyph(first, TPDFMatrix{}, 0, 0, "g"));
  // Swapping the charstring after the first draw reveals the cache: the second draw still shows
  // the move to 10, 20. Code that changes a charstring cannot expect an already drawn key to
  // follow.
  f.d.Charstrings.SetString(0, cstest::Encode({N(0), N(500), Op(13), N(99), N(99), Op(21), Op(14)}));
  EXPECT_TRUE(f.d.DrawGlyph(second, TPDFMatrix{}, 0, 0, "g"));
  EXPECT_EQ(first.Text(), second.Text());

  // A missing glyph draws nothing: false the first time, true from the cache.
  testsupport::RecordingCanvas none;
  EXPECT_FALSE(f.d.DrawGlyph(none, TPDFMatrix{}, 0, 0, "missing"));
  EXPECT_TRUE(f.d.DrawGlyph(none, TPDFMatrix{}, 0, 0, "missing"));
  EXPECT_FALSE(f.d.DrawGlyph(none, TPDFMatrix{}, 0, 0, "GID:12x"));
  EXPECT_TRUE(none.Calls.empty());

  // The loop asks for one key more than the cap, so the caches cannot pass the checks by simply
  // growing. The names have no charstring, which is enough because missing glyphs are cached too.
  for (size_t i = 0; i <= kMaxCachedGlyphs; ++i) f.d.GetGlyphShape("n" + std::to_string(i));
  EXPECT_LE(f.d.ShapeCache.size(), kMaxCachedGlyphs);
  EXPECT_LE(f.d.ProgramCache.size(), kMaxCachedGlyphs);
}

TEST(GlyphDrawing, GlyphKeys) {
  Type2Font f;
  f.Glyph("CID:7", {N(1), N(1), Op(21), Op(14)});
  f.Glyph("CID:3", {N(2), N(2), Op(21), Op(14)});
  // One Font DICT number per glyph, in glyph order: CID 7 at index 0 uses FD 0 and CID 3 at index
  // 1 uses FD 1.
  f.d.FDSelect = {0, 1};
  EXPECT_FALSE(f.d.GetCharstring("GID:7").empty());  // found as CID 7 first
  EXPECT_EQ(f.d.CurrentFD, 0);
  EXPECT_EQ(f.d.GetCharstring("GID:1"), f.d.Charstrings[1]);  // no CID 1: glyph index 1
  EXPECT_EQ(f.d.CurrentFD, 1);
  EXPECT_TRUE(f.d.GetCharstring("GID:2").empty());
  EXPECT_TRUE(f.d.GetCharstring("GID:").empty());
  EXPECT_TRUE(f.d.GetCharstring("GID:-1").empty());
  // CurrentFD is a side effect of the latest lookup. A failed one resets it to -1, so the FD of an
  // earlier glyph does not linger.
  EXPECT_EQ(f.d.CurrentFD, -1);
}

}  // namespace
}  // namespace engine
