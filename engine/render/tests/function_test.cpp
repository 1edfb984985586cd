// PDF functions read from document objects: one table of evaluations over
// the four function types (including the faults of naive readings:
// nearest-sample lookups, half-to-even rounding in calculator programs,
// unclamped inputs, stacks kept between calls), one of functions that must
// be refused, and the checks that need more than one call.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ObjectFixture.h"
#include "engine/render/CorvaneFunctions.h"
#include "engine/render/RenderLimits.h"

using engine::CreatePDFFunction;
using engine::CreatePDFFunctionOrArray;
using engine::TPDFDoubleArray;
using rendertest::ObjectFixture;

namespace {

// An object of the fixture: plain text, or a stream dictionary and data.
struct Obj {
  std::string Text;
  std::string Data;
  // Set only by Stream(). It decides between AddStream and Add when the object is loaded, and Data
  // is not looked at while it is false.
  bool Stream = false;
};
Obj Plain(std::string T) { return {std::move(T), {}, false}; }
Obj Stream(std::string D, std::string Data) { return {std::move(D), std::move(Data), true}; }
// The program text itself is the stream's data. Each pair in Range stands for one value taken from
// the stack as an output, so "[0 10 0 10]" makes a function of two outputs.
Obj Calc(const std::string& Domain, const std::string& Range, const std::string& Program) {
  return Stream("<< /FunctionType 4 /Domain " + Domain + " /Range " + Range + " >>", Program);
}

// Loads the objects (number 1 first) and reads object 1 as a function.
struct Loaded {
  // Declared before f and so destroyed after it: the function never outlives the document it was
  // read from.
  ObjectFixture fx;
  std::unique_ptr<engine::TPDFFunction> f;
  // Numbers follow the order of Objs, so its second entry is what "2 0 R" names and its third "3 0
  // R". AsArray picks the reader that also takes an array of functions.
  explicit Loaded(const std::vector<Obj>& Objs, bool AsArray = false) {
    for (const Obj& o : Objs) o.Stream ? fx.AddStream(o.Text, o.Data) : fx.Add(o.Text);
    // GoogleTest's ASSERT macros cannot be used in a constructor, so a failed load is recorded
    // here and the read below still runs.
    EXPECT_TRUE(fx.Load());
    // A refused object leaves f null, so a test has to check f before it evaluates.
    f = AsArray ? CreatePDFFunctionOrArray(fx.Get(1), nullptr) : CreatePDFFunction(fx.Get(1), nullptr);
  }
};

// The length is given because the first byte is zero: from the literal alone the string would be
// empty. Read as two 8-bit samples, 0 and 255, it decodes over Range [0 1] to a straight line from
// 0 to 1, which is why 0.4 gives 0.4.
const std::string kRamp = std::string("\x00\xFF", 2);

// Each row is read from a document of its own and evaluated once. The expected numbers are worked
// out by hand: the bilinear row takes the middle of four samples, so it is their mean, 447 / 4 =
// 111.75, and in the 4-bit row the byte 0x0F holds the samples 0 and 15, high half first, so input
// 1 gives 15 / 15 = 1.
TEST(Functions, Evaluations) {
  // Exponential rows follow C0 + x^N * (C1 - C0) for each output. With C0 [1 0 0], C1 [0 0 1], N 1
  // and x 0.25 the first output is 1 - 0.25 = 0.75 and the last 0.25. Left out, C0 is 0 and C1 is
  // 1, so N 2 at 0.5 gives 0.25.
  struct Case {
    const char* name;
    // The function under test comes first, the parts it refers to after it. In the reversed encode
    // row both intervals use object 2: 0.25 lies in the interval from 0 to 1, Encode [1 0] turns
    // it into 1 - 0.25 = 0.75, and the part returns that unchanged. The second interval has no
    // Encode pair there, which must not get the function refused.
    std::vector<Obj> objs;
    // Some rows go outside the Domain on purpose: 3 given to { 5 mul } over [0 1] counts as 1, so
    // the result is 5 and not 15.
    TPDFDoubleArray in;
    // Calculator outputs are listed from the bottom of the stack up: rolling 1 2 3 by one place
    // leaves 3 1 2. Division truncates toward zero, so -7 and 2 give the quotient -3 and the
    // remainder -1.
    TPDFDoubleArray out;  // empty: the evaluation fails
  } cases[] = {
      // Sampled: between samples the value is interpolated, not the nearest.
      {"sampled 0.4", {Stream("<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 8 >>", kRamp)},
       {0.4}, {0.4}},
      {"sampled 0.6", {Stream("<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 8 >>", kRamp)},
       {0.6}, {0.6}},
      {"sampled input clamped to domain",
       {Stream("<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 8 >>", kRamp)}, {7}, {1}},
      {"sampled decode reversed",
       {Stream("<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Decode [1 0] /Size [2] /BitsPerSample 8 >>", kRamp)},
       {0}, {1}},
      // First input varies fastest: samples (0,0) (1,0) (0,1) (1,1).
      {"sampled two inputs corner",
       {Stream("<< /FunctionType 0 /Domain [0 1 0 1] /Range [0 255] /Decode [0 255] /Size [2 2] /BitsPerSample 8 >>",
               std::string("\x00\x40\x80\xFF", 4))},
       {0, 1}, {128}},
      {"sampled two inputs bilinear",
       {Stream("<< /FunctionType 0 /Domain [0 1 0 1] /Range [0 255] /Decode [0 255] /Size [2 2] /BitsPerSample 8 >>",
               std::string("\x00\x40\x80\xFF", 4))},
       {0.5, 0.5}, {(0 + 64 + 128 + 255) / 4.0}},
      {"sampled 4 bits",
       {Stream("<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 4 >>", "\x0F")}, {1}, {1}},
      {"sampled 32 bits",
       {Stream("<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 32 >>",
               std::string("\x00\x00\x00\x00\xFF\xFF\xFF\xFF", 8))},
       {0.25}, {0.25}},
      {"sampled two outputs interleaved",
       {Stream("<< /FunctionType 0 /Domain [0 1] /Range [0 1 0 1] /Size [2] /BitsPerSample 8 >>",
               std::string("\x00\xFF\xFF\x00", 4))},
       {0.25}, {0.25, 0.75}},
      // Data cut short: missing samples read as 0.
      {"sampled short data",
       {Stream("<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 8 >>", "\xFF")}, {1}, {0}},
      // Cubic interpolation reproduces a quadratic (linear would give 2.5).
      {"sampled cubic",
       {Stream("<< /FunctionType 0 /Order 3 /Domain [0 4] /Range [0 255] /Decode [0 255] /Size [5] /BitsPerSample 8 >>",
               std::string("\x00\x01\x04\x09\x10", 5))},
       {1.5}, {2.25}},
      {"sampled one sample",
       {Stream("<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [1] /BitsPerSample 8 >>", "\xFF")}, {0.3}, {1}},

      {"exponential", {Plain("<< /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >>")}, {0.25},
       {0.75, 0, 0.25}},
      {"exponential defaults", {Plain("<< /FunctionType 2 /Domain [0 1] /N 2 >>")}, {0.5}, {0.25}},
      {"exponential input clamped", {Plain("<< /FunctionType 2 /Domain [0 1] /N 1 >>")}, {3}, {1}},
      {"exponential output clamped", {Plain("<< /FunctionType 2 /Domain [0 1] /C1 [2] /Range [0 1] /N 1 >>")}, {1},
       {1}},
      {"exponential root of a negative", {Plain("<< /FunctionType 2 /Domain [-1 1] /N 0.5 >>")}, {-1}, {}},
      {"exponential zero to a negative power", {Plain("<< /FunctionType 2 /Domain [0 1] /N -1 >>")}, {0}, {}},

      // Stitching: at a bound the lower interval wins.
      {"stitching at the bound",
       {Plain("<< /FunctionType 3 /Domain [0 1] /Bounds [0.5] /Encode [0 1 0 1] /Functions [2 0 R 3 0 R] >>"),
        Plain("<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>"),
        Plain("<< /FunctionType 2 /Domain [0 1] /C0 [10] /C1 [11] /N 1 >>")},
       {0.5}, {1}},
      {"stitching second interval",
       {Plain("<< /FunctionType 3 /Domain [0 2] /Bounds [1] /Encode [0 1 0 1] /Functions [2 0 R 3 0 R] >>"),
        Plain("<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>"),
        Plain("<< /FunctionType 2 /Domain [0 1] /C0 [10] /C1 [11] /N 1 >>")},
       {1.5}, {10.5}},
      {"stitching reversed encode and short encode",
       {Plain("<< /FunctionType 3 /Domain [0 2] /Bounds [1] /Encode [1 0] /Functions [2 0 R 2 0 R] >>"),
        Plain("<< /FunctionType 2 /Domain [0 1] /N 1 >>")},
       {0.25}, {0.75}},
      {"stitching input clamped",
       {Plain("<< /FunctionType 3 /Domain [0 1] /Functions [2 0 R] >>"),
        Plain("<< /FunctionType 2 /Domain [0 1] /N 1 >>")},
       {-4}, {0}},

      {"calculator index add", {Calc("[0 10 0 10]", "[0 10 0 10]", "{ 1 index add }")}, {3, 4}, {3, 7}},
      {"calculator ifelse true", {Calc("[0 1]", "[0 1]", "{ 0.5 gt { 1 } { 0 } ifelse }")}, {0.7}, {1}},
      {"calculator ifelse false", {Calc("[0 1]", "[0 1]", "{ 0.5 gt { 1 } { 0 } ifelse }")}, {0.2}, {0}},
      {"calculator boolean not", {Calc("[0 1]", "[0 1]", "{ 0.5 gt not { 1 } { 0 } ifelse }")}, {0.7}, {0}},
      {"calculator nested if", {Calc("[0 1]", "[0 9]", "{ 0.5 gt { true { 7 } if } { 3 } ifelse }")}, {0.9}, {7}},
      {"calculator atan", {Calc("[0 1]", "[0 360]", "{ pop 1 1 atan }")}, {0}, {45}},
      {"calculator atan quadrant", {Calc("[0 1]", "[0 360]", "{ pop -1 0 atan }")}, {0}, {270}},
      {"calculator cvi", {Calc("[0 1]", "[-9 9]", "{ pop -1.7 cvi }")}, {0}, {-1}},
      {"calculator bitshift left", {Calc("[0 1]", "[-99 99]", "{ pop 1 3 bitshift }")}, {0}, {8}},
      {"calculator bitshift right", {Calc("[0 1]", "[-99 99]", "{ pop 8 -3 bitshift }")}, {0}, {1}},
      {"calculator round half up", {Calc("[0 1]", "[-9 9]", "{ pop 2.5 round }")}, {0}, {3}},
      {"calculator round negative half", {Calc("[0 1]", "[-9 9]", "{ pop -2.5 round }")}, {0}, {-2}},
      {"calculator round 3.5", {Calc("[0 1]", "[-9 9]", "{ pop 3.5 round }")}, {0}, {4}},
      {"calculator idiv mod", {Calc("[0 1]", "[-9 9 -9 9]", "{ pop -7 2 idiv -7 2 mod }")}, {0}, {-3, -1}},
      {"calculator roll", {Calc("[0 1]", "[0 9 0 9 0 9]", "{ pop 1 2 3 3 1 roll }")}, {0}, {3, 1, 2}},
      {"calculator copy", {Calc("[0 1]", "[0 9 0 9 0 9]", "{ 2 exch 2 copy pop }")}, {1}, {2, 1, 2}},
      {"calculator unknown word skipped", {Calc("[0 1]", "[0 9]", "{ 2 frobnicate }")}, {0}, {2}},
      {"calculator output clamped", {Calc("[0 1]", "[0 1]", "{ 5 mul }")}, {1}, {1}},
      {"calculator input clamped", {Calc("[0 1]", "[0 9]", "{ 5 mul }")}, {3}, {5}},
      {"calculator div by zero", {Calc("[0 1]", "[0 1]", "{ 0 div }")}, {1}, {}},
      {"calculator idiv by zero", {Calc("[0 1]", "[0 1]", "{ cvi 0 idiv }")}, {1}, {}},
      {"calculator mod by zero", {Calc("[0 1]", "[0 1]", "{ cvi 0 mod }")}, {1}, {}},
      {"calculator sqrt of negative", {Calc("[-1 1]", "[0 1]", "{ sqrt }")}, {-1}, {}},
      {"calculator log of zero", {Calc("[0 1]", "[0 1]", "{ ln }")}, {0}, {}},
      {"calculator stack underflow", {Calc("[0 1]", "[0 1]", "{ add }")}, {0.5}, {}},
      {"calculator stack overflow",
       {Calc("[0 1]", "[0 1]", "{ " + [] {
               std::string s;
               // The input is on the stack before the program starts, so this many pushes need one
               // place more than kMaxCalculatorStack.
               for (int i = 0; i < engine::kMaxCalculatorStack; ++i) s += "1 ";
               return s;
             }() + "}")},
       {0.5}, {}},
      {"calculator exp overflow", {Calc("[0 1]", "[0 1]", "{ pop 10 400 exp }")}, {0}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Loaded l(c.objs);
    // This ends the whole table and not just the row, since l.f is dereferenced below.
    ASSERT_TRUE(l.f);
    // Starts with a stale value so that a failed evaluation has to empty the array, and a
    // successful one has to replace what was there and not append to it.
    TPDFDoubleArray out{42};
    const bool ok = l.f->Evaluate(c.in, out);
    // An empty expectation stands for failure, so no row can ask for a success without outputs.
    EXPECT_EQ(ok, !c.out.empty());
    // Fatal because the loop below indexes c.out by the size of out.
    ASSERT_EQ(out.size(), c.out.size());
    // The tolerance leaves room for floating-point steps such as atan in degrees or the decoding
    // of 32-bit samples.
    for (size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i], c.out[i], 1e-6) << "output " << i;
  }
}

// Malformed functions are refused when read, never evaluated into garbage.
TEST(Functions, Refused) {
  // There is no expected value, as a row passes only when reading yields no function. Most rows
  // change one thing in a function that would otherwise be read: the bits 0 row leaves
  // BitsPerSample out, and the large grid asks for 100000 * 100000 = 10^10 samples, more than a
  // 32-bit count can hold.
  struct Case {
    const char* name;
    // References count here too: "9 0 R" names an object that no row adds, and two parts need one
    // bound between them, so leaving Bounds out is an error.
    std::vector<Obj> objs;
  } cases[] = {
      {"no type", {Plain("<< /Domain [0 1] >>")}},
      {"type 1", {Plain("<< /FunctionType 1 /Domain [0 1] >>")}},
      {"type not a number", {Plain("<< /FunctionType /Two /Domain [0 1] >>")}},
      {"not a dictionary", {Plain("[ /FunctionType 2 ]")}},
      {"sampled bits 0", {Stream("<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] >>", kRamp)}},
      {"sampled bits 33",
       {Stream("<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 33 >>", kRamp)}},
      {"sampled bits 3",
       {Stream("<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 3 >>", kRamp)}},
      {"sampled zero-width domain",
       {Stream("<< /FunctionType 0 /Domain [1 1] /Range [0 1] /Size [2] /BitsPerSample 8 >>", kRamp)}},
      {"sampled no range", {Stream("<< /FunctionType 0 /Domain [0 1] /Size [2] /BitsPerSample 8 >>", kRamp)}},
      {"sampled size 0",
       {Stream("<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [0] /BitsPerSample 8 >>", kRamp)}},
      {"sampled size missing an input",
       {Stream("<< /FunctionType 0 /Domain [0 1 0 1] /Range [0 1] /Size [2] /BitsPerSample 8 >>", kRamp)}},
      {"sampled grid too large",
       {Stream("<< /FunctionType 0 /Domain [0 1 0 1] /Range [0 1] /Size [100000 100000] /BitsPerSample 8 >>",
               kRamp)}},
      {"exponential C0 and C1 differ", {Plain("<< /FunctionType 2 /Domain [0 1] /C0 [0 0] /C1 [1] /N 1 >>")}},
      {"stitching bounds missing",
       {Plain("<< /FunctionType 3 /Domain [0 1] /Functions [2 0 R 2 0 R] >>"),
        Plain("<< /FunctionType 2 /Domain [0 1] /N 1 >>")}},
      {"stitching part missing",
       {Plain("<< /FunctionType 3 /Domain [0 1] /Bounds [0.5] /Functions [2 0 R 9 0 R] >>"),
        Plain("<< /FunctionType 2 /Domain [0 1] /N 1 >>")}},
      {"stitching parts of different outputs",
       {Plain("<< /FunctionType 3 /Domain [0 1] /Bounds [0.5] /Functions [2 0 R 3 0 R] >>"),
        Plain("<< /FunctionType 2 /Domain [0 1] /N 1 >>"),
        Plain("<< /FunctionType 2 /Domain [0 1] /C0 [0 0] /C1 [1 1] /N 1 >>")}},
      // A stitching function among its own parts ends at the depth cap.
      {"stitching loop", {Plain("<< /FunctionType 3 /Domain [0 1] /Functions [1 0 R] >>")}},
      {"calculator without braces", {Calc("[0 1]", "[0 1]", "1 add")}},
      {"calculator unclosed inner", {Calc("[0 1]", "[0 1]", "{ 1 { 2 ")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Loaded l(c.objs);
    // Not fatal, so one function wrongly accepted does not hide the rows after it.
    EXPECT_FALSE(l.f);
  }
}

// Each evaluation starts on an empty stack: a program that leaves a value
// behind would otherwise overflow after a hundred calls.
TEST(Functions, CalculatorStackEmptiedBetweenCalls) {
  // The program never uses its input, so the input stays under the 5. With one pair in Range only
  // the 5 is taken as output, and one value is left over at each call.
  Loaded l({Calc("[0 1]", "[0 9]", "{ 5 }")});
  ASSERT_TRUE(l.f);
  TPDFDoubleArray out;
  // Three times the cap, so even one value kept per call would overflow well before the end. The
  // argument changes with i, so a remembered result cannot stand in for running the program.
  for (int i = 0; i < 3 * engine::kMaxCalculatorStack; ++i) {
    ASSERT_TRUE(l.f->Evaluate({i / 1000.0}, out)) << i;
    // Exact comparison is fine: 5 has an exact double and lies within the Range, so clamping
    // leaves it alone.
    ASSERT_EQ(out, TPDFDoubleArray{5});
  }
}

// Each block loads a document of its own, so the object numbers start at 1 again.
TEST(Functions, SampleCountsAndArrays) {
  {
    // Two exponential parts: two samples each, plus two.
    Loaded l({Plain("<< /FunctionType 3 /Domain [0 1] /Bounds [0.5] /Functions [2 0 R 2 0 R] >>"),
              Plain("<< /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >>")});
    ASSERT_TRUE(l.f);
    // Both parts are the same object, yet each reference is counted: 2 * 2 + 2 = 6.
    EXPECT_EQ(l.f->SampleCount(), 6);
    // The stitching dictionary has no Range, so the number of outputs comes from its parts, whose
    // C0 and C1 have three entries.
    EXPECT_EQ(l.f->OutputCount(), 3);
  }
  {
    // One sample still gives two, so shadings never divide by zero.
    Loaded l({Stream("<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [1] /BitsPerSample 8 >>", "\x80")});
    ASSERT_TRUE(l.f);
    EXPECT_EQ(l.f->SampleCount(), 2);
  }
  {
    // A shading's array of one-output functions gives one output each.
    Loaded l({Plain("[2 0 R 3 0 R]"), Plain("<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>"),
              Plain("<< /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >>")},
             true);
    ASSERT_TRUE(l.f);
    TPDFDoubleArray out;
    ASSERT_TRUE(l.f->Evaluate({0.25}, out));
    // The outputs keep the order of the array: the first part rises from 0 to 0.25, the second
    // falls from 1 to 0.75. Both are exact in binary, so no tolerance is needed.
    EXPECT_EQ(out, (TPDFDoubleArray{0.25, 0.75}));
    // The plain reader refuses the same array, so a caller that may meet one has to use
    // CreatePDFFunctionOrArray.
    EXPECT_FALSE(CreatePDFFunction(l.fx.Get(1), nullptr));
  }
}

// Evaluate1 remembers the last input: a tint asked twice costs one call.
TEST(Functions, LastInputCached) {
  Loaded l({Plain("<< /FunctionType 2 /Domain [0 1] /N 1 >>")});
  ASSERT_TRUE(l.f);
  TPDFDoubleArray a, b;
  ASSERT_TRUE(l.f->Evaluate1(0.3, a));
  ASSERT_TRUE(l.f->Evaluate1(0.3, b));
  EXPECT_EQ(a, b);
  // b still holds the result for 0.3, so an answer remembered without comparing the input would
  // show up in the next check.
  ASSERT_TRUE(l.f->Evaluate1(0.6, b));
  EXPECT_NEAR(b[0], 0.6, 1e-12);
}

}  // namespace
