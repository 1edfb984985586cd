// Numbers, hex and octal digits, escapes, text strings and dates.
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "PDString.h"
#include "znMethods.h"

namespace toolkit {
namespace {

TEST(ToolkitHelpers, NumbersIgnoreTheLocale) {
  // A locale with a decimal comma, when the machine has one.
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  const std::string saved = previous ? previous : "C";
  const bool comma = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
  struct Case {
    double value;
    std::string text;
  };
  const Case general[] = {
      {2.5, "2.5"},         {100, "100"},           {0.00001, "0.00001"},
      {-3.25, "-3.25"},     {0, "0"},               {1.0 / 3, "0.333333333333333"},
      {1e14, "100000000000000.0"},                  {123456.789, "123456.789"},
      // No exponent form anywhere: other readers do not take "1E-6" for a number.
      {0.000001, "0.000001"},                       {5e-7, "0.0000005"},
      {-1.25e-9, "-0.00000000125"},                 {1e15, "1000000000000000.0"},
      {1.5e20, "150000000000000000000.0"},          {1.0 / 3 * 1e-6, "0.000000333333333333333"},
      // Beyond the 32-bit range a whole value keeps its point, so a reader
      // takes it for a real; from 10^15 on every digit that tells the
      // double is written.
      {2147483647, "2147483647"},                   {-2147483649.0, "-2147483649.0"},
      {9007199254740993.0, "9007199254740992.0"},   {123456789012345678.0, "123456789012345680.0"},
      {3.4e38, "34" + std::string(37, '0') + ".0"},
      // Below the smallest 32-bit real a reader keeps: written as 0.
      {1e-39, "0"},                                 {-1e-300, "0"},
      {2e-38, "0.00000000000000000000000000000000000002"},
  };
  for (const auto& c : general) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FloatToPDFStr(c.value), c.text);
  }
  EXPECT_EQ(FloatToFixedPDFStr(12.5), "12.5000");
  EXPECT_EQ(FloatToFixedPDFStr(-0.00001), "0.0000");
  EXPECT_EQ(FloatToPDFStrF(1234.5, TznFloatFormat::Exponent, 3, 2), "1.23E+03");
  EXPECT_EQ(FloatToPDFStrF(2.0, TznFloatFormat::Fixed, 15, 2), "2.00");
  EXPECT_EQ(RGBToPDFColorStr(255, 128, 0), "1.0000 0.5020 0.0000");
  EXPECT_EQ(HexToColorComponentStr("zz"), "0.0000");
  if (comma) {
    EXPECT_EQ(std::localeconv()->decimal_point, std::string(","));
  }
  std::setlocale(LC_NUMERIC, saved.c_str());

  EXPECT_EQ(IntToStrSafe(-3), "-3");
  EXPECT_EQ(StrToIntSafe("42"), 42);
  EXPECT_EQ(StrToIntSafe("$1F"), 31);
  EXPECT_EQ(StrToIntSafe("-7"), -7);
  EXPECT_EQ(StrToIntSafe("12x"), 0);
  EXPECT_EQ(StrToIntSafe("99999999999"), 0);
  EXPECT_EQ(StrToIntSafe("-2147483648"), INT32_MIN);
}

TEST(ToolkitHelpers, HexDigits) {
  EXPECT_EQ(BytesToHexStr(std::string("\x00\xAB\x7F", 3)), "00AB7F");
  EXPECT_EQ(TextToUnicodeHex(""), "FEFF");
  EXPECT_EQ(TextToUnicodeHex("A\xE9"), "FEFF004100E9");
  EXPECT_TRUE(IsHexText("0f"));
  EXPECT_FALSE(IsHexText("0G"));
  EXPECT_TRUE(IsHexText(""));
  uint8_t v = 7;
  EXPECT_EQ(HexTextToByte("1FF", v), 0);
  EXPECT_EQ(v, 0xFF);  // kept to the low 8 bits
  EXPECT_NE(HexTextToByte("G1", v), 0);
  EXPECT_EQ(v, 0);

  struct Case {
    const char* digits;
    std::string ansi;    // HexToAnsiStr
    std::string paired;  // HexDigitsToAnsiStr
  };
  const Case cases[] = {
      {"414", std::string("\x04\x14", 2), "A"},
      {"4142", "AB", "AB"},
      {"41 42", std::string("\x04\x00\x42", 3), "AB"},  // the blank pairs as a non-hex pair
      {"FEFF00410042", "AB", "AB"},
      {"FEFF20AC", "\x80", "\x80"},  // the euro sign in Windows-1252
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.digits);
    EXPECT_EQ(HexToAnsiStr(c.digits), c.ansi);
    EXPECT_EQ(HexDigitsToAnsiStr(c.digits), c.paired);
  }
  EXPECT_EQ(HexToWideStr("FEFF0041.0042"), u"A.B");
  EXPECT_EQ(HexToWideStr("FEFF004100000042"), std::u16string(u"A\0B", 3));
  EXPECT_EQ(HexToWideStr("FEFF0041FEFF0042"), u"AB");  // a repeated mark is skipped
  EXPECT_EQ(HexToWideStr("FEFF004100"), u"A");          // a short final group is dropped
  EXPECT_EQ(HexToWideStr("80"), u"\u2022");  // PDFDocEncoding's bullet
  EXPECT_EQ(HexToBytes("4 1f"), (std::vector<uint8_t>{0x41}));
}

TEST(ToolkitHelpers, EscapesAndTextStrings) {
  struct Case {
    const char* in;
    std::string out;
  };
  const Case cases[] = {
      {"\\101", "A"},
      {"\\q", "\\q"},
      {"end\\", "end\\"},
      {"\\(\\)\\\\\\b\\f\\n\\r\\t", "()\\\b\f\n\r\t"},
      {"\\0053", "\x05" "3"},  // at most three digits
      {"\\8", "\\8"},          // 8 is no octal digit
      {"\\78", "\x07" "8"},
      {"\\777", "\xFF"},       // kept to 8 bits
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(UnescapePDFString(c.in), c.out);
  }
  EXPECT_TRUE(IsOctalText("0127"));
  EXPECT_FALSE(IsOctalText("8"));
  uint8_t v = 9;
  OctalTextToByte("18", v);
  EXPECT_EQ(v, 0);

  EXPECT_EQ(PDFStringToWide("(Hello)"), u"Hello");
  EXPECT_EQ(PDFStringToWide("()"), u"");
  EXPECT_EQ(PDFStringToWide(std::string(" A\x00" "B", 4)), u"\u2041\u0042");  // first byte <= 32: UTF-16BE
  EXPECT_EQ(PDFStringToWide(std::string("\xFE\xFF\x00" "A", 4)), u"A");
  EXPECT_EQ(PDFStringToWide("<FEFF0041>"), u"A");
  EXPECT_EQ(PDFStringToWide("caf\xE9"), u"caf\u00E9");
  EXPECT_EQ(PDFStringToWide("(a\\200b\\205c)"), u"a\u2022b\u2013c");
}

// Text strings that are not UTF-16 are PDFDocEncoding (ISO 32000-1, Annex
// D): the codes where it differs from Windows-1252 read as the standard
// gives them, the others as Latin-1.
TEST(ToolkitHelpers, PDFDocEncodingText) {
  const struct {
    const char* Name;
    std::string Bytes;
    std::u16string Text;
  } cases[] = {
      {"accents 0x18-0x1F", "\x18\x19\x1A\x1B\x1C\x1D\x1E\x1F",
       u"\u02D8\u02C7\u02C6\u02D9\u02DD\u02DB\u02DA\u02DC"},
      {"punctuation 0x80-0x92", "\x80\x81\x82\x83\x84\x85\x86\x87\x88\x89\x8A\x8B\x8C\x8D\x8E\x8F\x90\x91\x92",
       u"\u2022\u2020\u2021\u2026\u2014\u2013\u0192\u2044\u2039\u203A\u2212\u2030\u201E\u201C\u201D"
       u"\u2018\u2019\u201A\u2122"},
      {"letters 0x93-0x9E", "\x93\x94\x95\x96\x97\x98\x99\x9A\x9B\x9C\x9D\x9E",
       u"\uFB01\uFB02\u0141\u0152\u0160\u0178\u017D\u0131\u0142\u0153\u0161\u017E"},
      {"euro at 0xA0", "\xA0", u"\u20AC"},
      {"undefined codes", "\x7F\x9F\xAD", u"\uFFFD\uFFFD\uFFFD"},
      {"Latin-1 above", "\xC9t\xE9", u"\u00C9t\u00E9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(PDFDocToWide(c.Bytes), c.Text);
    EXPECT_EQ(TznPDString(c.Bytes, false).GetWideText(), c.Text);
    EXPECT_EQ(TznPDString(BytesToHexStr(c.Bytes), true).GetWideText(), c.Text);
  }
}

TEST(ToolkitHelpers, TokensAndReplacement) {
  EXPECT_EQ(ReadTokenFrom("  1234", 1), "1234");
  EXPECT_EQ(ReadTokenFrom("12 34\r\n", 1), "12 34");
  EXPECT_EQ(ReadTokenFrom("ab\ncd", 4), "cd");
  EXPECT_EQ(ReadTokenFrom("x", 9), "");
  EXPECT_EQ(ReplaceAllText("a-b-c", "-", "+"), "a+b+c");
  EXPECT_EQ(ReplaceAllText("aaa", "aa", "b"), "ba");
  EXPECT_TRUE(IsWhiteSpaceCode(12));
  EXPECT_FALSE(IsWhiteSpaceCode('/'));
  EXPECT_FALSE(IsWhiteSpaceCode(300));
  EXPECT_EQ(PDFCharClass['%'], 2);
  EXPECT_EQ(PDFCharClass['a'], 0);
}

TEST(ToolkitHelpers, DatesAsPdfWritesThem) {
  struct Case {
    const char* name;
    const char* text;
    TznPDFDate expected;
  };
  TznPDFDate start;
  start.Hour = 5;
  start.Minute = 6;
  start.Second = 7;
  const Case cases[] = {
      // Date only: the time fields keep their values.
      {"date only", "D:20240229", {2024, 2, 29, 5, 6, 7, 0, 0}},
      {"midnight stays midnight", "D:20240101000000Z", {2024, 1, 1, 0, 0, 0, 0, 0}},
      {"second 60 is corrected", "D:20240101235960Z", {2024, 1, 1, 23, 59, 0, 0, 0}},
      {"year only", "D:2024", {2024, 1, 1, 5, 6, 7, 0, 0}},
      {"zone ahead", "D:19991231120000+05'30'", {1999, 12, 31, 12, 0, 0, 0, 330}},
      {"zone behind, no final quote", "D:19991231120000-08'00", {1999, 12, 31, 12, 0, 0, 0, -480}},
      {"zone after the minutes", "D:202403150910+01'00'", {2024, 3, 15, 9, 10, 7, 0, 60}},
      {"out of range fields", "D:20241399256161", {2024, 1, 1, 0, 0, 0, 0, 0}},
      {"no D: changes nothing", "20240101", start},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TznPDFDate d = start;
    ParsePDFDate(c.text, d);
    EXPECT_EQ(d.Year, c.expected.Year);
    EXPECT_EQ(d.Month, c.expected.Month);
    EXPECT_EQ(d.Day, c.expected.Day);
    EXPECT_EQ(d.Hour, c.expected.Hour);
    EXPECT_EQ(d.Minute, c.expected.Minute);
    EXPECT_EQ(d.Second, c.expected.Second);
    EXPECT_EQ(d.ZoneMinutes, c.expected.ZoneMinutes);
  }

  TznPDFDate d{2024, 3, 5, 7, 8, 9, 0, 0};
  EXPECT_EQ(FormatPDFDate(d), "D:20240305070809Z");
  d.ZoneMinutes = -150;
  EXPECT_EQ(FormatPDFDate(d), "D:20240305070809-02'30'");
  d.ZoneMinutes = 60;
  EXPECT_EQ(FormatPDFDate(d), "D:20240305070809+01'00'");
  // What is written reads back the same.
  TznPDFDate back;
  ParsePDFDate(FormatPDFDate(d), back);
  EXPECT_EQ(FormatPDFDate(back), FormatPDFDate(d));
}

}  // namespace
}  // namespace toolkit
