/*
 * Holds the platform layer's text conversions to literal bytes and code units. UTF-8 and UTF-16
 * are checked in both directions, then malformed input, the 1252 and 437 code pages, and last
 * SaslPrep. The tests share no state, so their order does not matter. Where cases sit in a table,
 * SCOPED_TRACE puts the row's label into a failure.
 */
#include "platform/PlatText.h"

#include <gtest/gtest.h>

using namespace plat;

TEST(Utf, RoundTripsAndReplacements) {
  struct Case {
    const char* what;
    std::string utf8;
    std::u16string utf16;
  };
  // The explicit length 3 keeps the embedded NUL; built from the literal alone, both strings would
  // end after "a".
  const Case cases[] = {
      {"ascii", "abc", u"abc"},
      {"two and three bytes", "\xC3\xA9\xE2\x82\xAC", u"\u00e9\u20ac"},
      {"surrogate pair", "\xF0\x9F\x98\x80", u"\U0001F600"},
      {"embedded NUL", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16);
    EXPECT_EQ(Utf16ToUtf8(c.utf16), c.utf8);
  }
}

TEST(Utf, MalformedInputBecomesReplacementChars) {
  struct Case {
    const char* what;
    std::string utf8;
    std::u16string utf16;
  };
  // The number of replacements is part of the contract: the cut-off E2 82 gives two, one a byte,
  // while the three bytes ED A0 80 give one for the whole sequence.
  const Case cases[] = {
      {"stray continuation", "a\x80z", u"a\uFFFDz"},
      {"truncated sequence", "\xE2\x82", u"\uFFFD\uFFFD"},
      {"overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
      {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD"},
      {"invalid lead", "\xFF", u"\uFFFD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16);
  }
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD800)) + u"x"), "\xEF\xBF\xBDx");
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xDC00))), "\xEF\xBF\xBD");
}

TEST(CodePages, AnsiIsWindows1252) {
  EXPECT_EQ(GetACP(), 1252u);
  // Byte 0x81 has no character in Windows-1252 and comes out as U+0081, which lets the 256-byte
  // round trip below succeed.
  EXPECT_EQ(AnsiToWide("\x80\x9F\xE9\x81"), u"\u20AC\u0178\u00E9\u0081");
  // The literal is split because A is a hex digit and would be read as part of the \xFF escape.
  EXPECT_EQ(WideToAnsi(u"\u20AC\u2122\u00FFA"), "\x80\x99\xFF" "A");
  EXPECT_EQ(WideToAnsi(u"\u4E2D\u0100", '_'), "__");
  // Every byte survives a round trip.
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(WideToAnsi(AnsiToWide(all)), all);
}

TEST(CodePages, AnsiAndUtf8BecomeOneAnother) {
  // "Grüße € café" and the typographic signs of the code page.
  const std::string utf8 = "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC caf\xC3\xA9 \xE2\x80\x9Cq\xE2\x80\x9D \xE2\x80\x93\xE2\x80\xA6";
  const std::string ansi = "Gr\xFC\xDF" "e \x80 caf\xE9 \x93q\x94 \x96\x85";
  EXPECT_EQ(Utf8ToAnsi(utf8), ansi);
  EXPECT_EQ(AnsiToUtf8(ansi), utf8);
  // A character outside the code page is one replacement, also beyond the
  // basic plane.
  EXPECT_EQ(Utf8ToAnsi("\xCE\xA9|\xF0\x9F\x98\x80|"), "?|?|");
}

TEST(CodePages, OemIs437) {
  EXPECT_EQ(GetOEMCP(), 437u);
  EXPECT_EQ(OemToWide("\x80\xB3\xE1\xFF"), u"\u00C7\u2502\u00DF\u00A0");
  EXPECT_EQ(WideToOem(u"\u00C7\u2502z\u20AC"), "\x80\xB3z?");
}

TEST(SaslPrep, MapsNormalisesAndRefuses) {
  struct Case {
    const char* what;
    std::u16string in;
    bool ok;
    std::u16string out;
  };
  const Case cases[] = {
      {"plain text unchanged", u"Pass word", true, u"Pass word"},
      {"empty", u"", true, u""},
      {"soft hyphen removed", u"a\u00ADb", true, u"ab"},
      {"feminine ordinal is NFKC a", u"\u00AA", true, u"a"},
      {"no-break space becomes a space", u"a\u00A0b", true, u"a b"},
      {"roman numeral IX", u"\u2168", true, u"IX"},
      {"composed by NFKC", u"e\u0301", true, u"\u00E9"},
      {"control character refused", u"a\u0007", false, u""},
      {"private use refused", u"\uE000", false, u""},
      {"mixed bidirectional text refused", u"a\u05D0", false, u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Starting from "junk" shows that a refusal empties the output instead of leaving the old text
    // in it.
    std::u16string out = u"junk";
    EXPECT_EQ(SaslPrep(c.in, out), c.ok);
    EXPECT_EQ(out, c.out);
  }
}
