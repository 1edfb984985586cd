#include "engine/core/CorvaneUnicode.h"

#include <gtest/gtest.h>

#include <string>

namespace engine {
namespace {

std::string B(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

TEST(UnicodeTest, TextToPDFString) {
  EXPECT_EQ(TextToPDFString(u"Résumé"), B({0x52, 0xE9, 0x73, 0x75, 0x6D, 0xE9}));
  EXPECT_EQ(TextToPDFString(u"€"), B({0xA0}));
  EXPECT_EQ(TextToPDFString(u"\u2022\uFB01"), B({0x80, 0x93}));
  EXPECT_EQ(TextToPDFString(u"Ω"), B({0xFE, 0xFF, 0x03, 0xA9}));
  EXPECT_EQ(TextToPDFString(u"A😀"), B({0xFE, 0xFF, 0x00, 0x41, 0xD8, 0x3D, 0xDE, 0x00}));
  EXPECT_EQ(TextToPDFString(u""), "");
  // U+FFFD has a PDFDocEncoding code (the first undefined one, 0x7F).
  EXPECT_EQ(PDFDocCodeOf(0xFFFD), 0x7F);
  EXPECT_EQ(PDFDocCodeOf(u'Ω'), -1);
  EXPECT_EQ(PDFDocCodeOf(0x0017), 0x17);  // 0x16 maps there too; the low byte wins
  EXPECT_EQ(PDFDocCodeOf(0x02D8), 0x18);
}

TEST(UnicodeTest, PDFStringToText) {
  struct Case {
    std::string bytes;
    std::u16string want;
  };
  const Case cases[] = {
      {B({0xFE, 0xFF, 0x00, 0x41, 0xD8, 0x3D, 0xDE, 0x00}), u"A😀"},
      {B({0xFF, 0xFE, 0x41, 0x00, 0x42, 0x00}), u"AB"},
      {B({0xFF, 0xFE, 0x41, 0x00, 0x42}), u"A"},      // odd byte dropped
      {B({0x80}), u"\u2022"},
      {B({0xFE, 0xFF, 0x41}), u"\u4100"},              // odd byte is a high byte
      {B({0xFE, 0xFF, 0xD8, 0x00}), u"\uFFFD"},        // lone surrogate
      {B({0xFE, 0xFF}), u""},
      {B({0x7F, 0xA0, 0x18}), u"\uFFFD\u20AC\u02D8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_EQ(PDFStringToText(c.bytes), c.want);
  }
}

TEST(UnicodeTest, Utf8ToWide) {
  struct Case {
    std::string bytes;
    std::u16string want;
  };
  const Case cases[] = {
      {B({0xEF, 0xBB, 0xBF, 0x41}), u"A"},  // leading mark dropped
      {B({0xE2, 0x82, 0xAC}), u"€"},
      {B({0xF0, 0x9F, 0x98, 0x80}), u"😀"},
      {B({0x41, 0xC3}), u"A\uFFFD"},
      {B({0xC2, 0x41}), u"\uFFFD"},         // the bad sequence swallows 41
      {B({0xED, 0xA0, 0x80}), u"\uFFFD\uFFFD"},
      {B({0xF4, 0x90, 0x80, 0x80}), u"\uFFFD\uFFFD\uFFFD"},
      {B({0xC0, 0x80}), u"\uFFFD\uFFFD"},   // overlong
      {B({0xEF, 0xBF, 0xBE}), u"\uFFFD"},   // U+FFFE is not a character
      {B({0xEF, 0xB7, 0x90}), u"\uFFFD"},   // U+FDD0
      {B({0xF0, 0x9F}), u"\uFFFD\uFFFD"},   // cut short: the lead alone is bad
      {B({0x41, 0xEF, 0xBB, 0xBF}), u"A\uFEFF"},  // a later mark stays
      {"", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_EQ(Utf8ToWide(c.bytes), c.want);
  }
}

TEST(UnicodeTest, ErrorAndMarkRules) {
  std::string bad = B({0x41, 0xFF, 0x42});
  struct Case {
    int32_t errorRule;
    int32_t bomRule;
    bool ok;
    std::u16string want;
  };
  const Case cases[] = {
      {kErrStopEmpty, kBomNone, false, u""},
      {kErrStopEmpty, kBomWrite, false, u"\uFEFF"},  // the mark stays
      {kErrStopKeep, kBomNone, false, u"A"},
      {kErrSkip, kBomNone, true, u"AB"},
      {kErrReplace, kBomWrite, true, u"\uFEFFA\uFFFDB"},
      {7, kBomNone, true, u"A\uFFFDB"},  // unchanged: the decoder's value
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.errorRule << "/" << c.bomRule);
    std::u16string out;
    EXPECT_EQ(Utf8ToUtf16(bad, out, c.errorRule, c.bomRule, kUtf16LE), c.ok);
    EXPECT_EQ(out, c.want);
  }
  // Big-endian target swaps units, including the mark.
  std::u16string out;
  ASSERT_TRUE(Utf8ToUtf16("A", out, kErrReplace, kBomWrite, kUtf16BE));
  EXPECT_EQ(out, std::u16string({0xFFFE, 0x4100}));
  // UCS-2 rejects code points above U+FFFF.
  ASSERT_TRUE(Utf16ToUtf16(u"😀", out, kUtf16LE, kErrReplace, kBomNone, kUcs2LE));
  EXPECT_EQ(out, u"\uFFFD");
  // UTF-8 target writes EF BB BF as the mark.
  std::string u8;
  ASSERT_TRUE(Utf16ToUtf8(u"é", u8, kUtf16LE, kErrReplace, kBomWrite));
  EXPECT_EQ(u8, B({0xEF, 0xBB, 0xBF, 0xC3, 0xA9}));
}

TEST(UnicodeTest, WideHelpers) {
  std::u16string prefixed = u"\uE705\uF800abcdefg";
  EXPECT_EQ(WideToUtf8(prefixed), "abcde");
  EXPECT_EQ(StripWideLengthPrefix(u"\uE7FF\uF8FFab"), u"ab");  // length beyond the text
  // A high surrogate swallows the unit after it.
  EXPECT_EQ(WideToUtf8(std::u16string({u'a', 0xD800, u'b'})), "a\xEF\xBF\xBD");
  EXPECT_EQ(WideToUtf8(std::u16string({u'a', 0xDC00, u'b'})), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(WideToUtf8(u"😀"), B({0xF0, 0x9F, 0x98, 0x80}));
  EXPECT_EQ(AsciiToWide(B({0x41, 0x7F})), u"A\uFFFD");
  EXPECT_EQ(AsciiToWide(B({0x7E, 0xC4})), u"~\uFFFD");
}

}  // namespace
}  // namespace engine
