#include "engine/core/CorvaneNumbers.h"

#include "engine/core/CorvaneObjects.h"

#include <gtest/gtest.h>

#include <clocale>
#include <iterator>
#include <limits>
#include <string>

namespace engine {
namespace {

TEST(NumbersTest, FloatToPDFNumber) {
  struct Case {
    double value;
    int decimals;
    std::string want;
  };
  const Case cases[] = {
      {612, 4, "612"},
      {0.5, 4, "0.5"},
      {1.0 / 3, 4, "0.3333"},
      {2.0 / 3, 4, "0.6667"},
      {-0.00004, 4, "0"},        // rounds to zero: no minus sign
      {-0.00005, 4, "-0.0001"},  // half away from zero
      {1.25, 0, "1"},
      {1.5, 0, "2"},
      {2.5, 0, "3"},             // not banker's rounding
      {1.005, 2, "1.01"},        // rounds the decimal digits, not the binary value
      {0.99999, 4, "1"},         // carry into the integer part
      {9.99995, 4, "10"},
      {-0.0, 4, "0"},
      {0, 0, "0"},
      {1e-300, 4, "0"},
      {123.456, -3, "123"},      // negative decimals behave as 0
      {1e18, 4, "1000000000000000000.0"},    // no exponent form; a real beyond 32 bits keeps its point
      {-1e20, 2, "-100000000000000000000.0"},
      {1.5e300, 0, "15" + std::string(299, '0') + ".0"},
      {2147483647, 4, "2147483647"},
      {2147483648, 4, "2147483648.0"},
      {-2147483648.4, 0, "-2147483648.0"},
      {2147483647.6, 0, "2147483648.0"},    // rounded past the range
      {9007199254740993.0, 4, "9007199254740992.0"},
      {0.1 + 0.2, 17, "0.30000000000000004"},
      {1e-7, 10, "0.0000001"},
      {1.5, INT32_MAX, "1.5"},   // huge precision: no overflow in the digit count
      {1e300, INT32_MAX, "1" + std::string(300, '0') + ".0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " @" << c.decimals);
    EXPECT_EQ(FloatToPDFNumber(c.value, c.decimals), c.want);
  }
}

TEST(NumbersTest, FloatToPDFNumberNonFinite) {
  EXPECT_EQ(FloatToPDFNumber(std::numeric_limits<double>::infinity(), 2), "0");
  EXPECT_EQ(FloatToPDFNumber(std::numeric_limits<double>::quiet_NaN(), 2), "0");
}

TEST(NumbersTest, PDFTextToFloat) {
  struct Case {
    const char* text;
    double want;
  };
  const Case cases[] = {
      {"3.14", 3.14},
      {"-0.5", -0.5},
      {"1.2.3", 0},            // two dots
      {"1-2", 0},              // minus not first
      {"0.1234567891", 0.123456789},  // tenth fraction digit ignored
      {"", 0},
      {"  42\t\r\n", 42},      // trimmed before reading
      {" -7.25 ", -7.25},
      {".5", 0.5},
      {"-.5", -0.5},
      {"5.", 5},
      {"-", 0},
      {"+5", 5},               // a sign may be "+" (content operands "+12 Tz")
      {"+.5", 0.5},
      {"+-5", 0},
      {"++5", 0},
      {"1e5", 0},
      {"99999999999999999999", 0},  // beyond 64 bits
      {"-9223372036854775808", -9223372036854775808.0},
      {"12abc", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_DOUBLE_EQ(PDFTextToFloat(c.text), c.want);
  }
}

TEST(NumbersTest, IsPDFNumberText) {
  EXPECT_TRUE(IsPDFNumberText(""));
  EXPECT_TRUE(IsPDFNumberText(" -1.5 "));
  EXPECT_FALSE(IsPDFNumberText("1 2"));
  EXPECT_FALSE(IsPDFNumberText("--1"));
  EXPECT_FALSE(IsPDFNumberText("1,5"));
}

TEST(NumbersTest, IndependentOfLocale) {
  // A locale with "," as decimal separator must not leak into PDF text.
  const char* old = std::setlocale(LC_ALL, nullptr);
  std::string saved = old ? old : "C";
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE locale not installed";
  EXPECT_EQ(FloatToPDFNumber(1.5, 2), "1.5");
  EXPECT_DOUBLE_EQ(PDFTextToFloat("1.5"), 1.5);
  std::setlocale(LC_ALL, saved.c_str());
}

TEST(NumbersTest, ZeroPaddedText) {
  EXPECT_EQ(ZeroPaddedText(1234, 10), "0000001234");
  EXPECT_EQ(ZeroPaddedText(65535, 5), "65535");
  EXPECT_EQ(ZeroPaddedText(123456, 3), "123456");
  EXPECT_EQ(ZeroPaddedText(-1, 3), "000");
  EXPECT_EQ(ZeroPaddedText(0, 0), "0");
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// Numbers read from PDF text come back with the value they had: every
// fraction digit read, then written with the shortest text that reads back
// the same, whatever the structure's precision.
TEST(NumbersTest, ParsedNumbersRoundTripExactly) {
  const char* cases[] = {
      "0.866025", "0.00048828125", "0.7071067814", "-0.7071067814", "123456.789012345",
      "0.1234567891234", ".5", "-.25", "5.", "0.000000000000000000001", "-0", "612",
  };
  const char* expected[] = {
      "0.866025", "0.00048828125", "0.7071067814", "-0.7071067814", "123456.789012345",
      "0.1234567891234", "0.5", "-0.25", "5", "0.000000000000000000001", "0", "612",
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i]);
    TPDFStructure s;
    s.Precision = 2;
    TPDFObject* obj = s.ParseText(cases[i]);
    EXPECT_EQ(obj->WriteToString(), expected[i]);
    // Once the engine sets the value, the precision holds again.
    if (auto* n = dynamic_cast<TPDFNumeric*>(obj)) {
      n->SetValue(n->Value() + 1.0 / 3);
      const std::string text = obj->WriteToString();
      const size_t dot = text.find('.');
      EXPECT_TRUE(dot == std::string::npos || text.size() - dot - 1 <= 2) << text;
    }
  }
  EXPECT_EQ(PDFTokenToFloat("1.2.3"), 0);
  EXPECT_EQ(PDFTokenToFloat("-"), 0);
  EXPECT_EQ(PDFTokenToFloat("+1"), 1);
  EXPECT_EQ(PDFTokenToFloat("+1.25"), 1.25);
  EXPECT_EQ(PDFTokenToFloat("+"), 0);
  EXPECT_EQ(PDFTokenToFloat("+-1"), 0);
  EXPECT_EQ(PDFTokenToFloat("0.1"), 0.1);
}

}  // namespace
}  // namespace engine
