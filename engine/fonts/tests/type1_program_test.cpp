// Type 1 font programs: the file forms, decryption, the tokenizer and the
// clear text as a dictionary.
#include <gtest/gtest.h>

#include "charstring_test.h"
#include "engine/fonts/CorvaneType1Decoder.h"
#include "testing/TestSupport.h"

namespace engine {
namespace {

// Ends in a slash, so that a file name can be appended directly.
const std::string kData = std::string(CORVANE_TEST_DATA) + "/type1/";

// The inverse of the eexec decryption.
std::string Encrypt(uint16_t Key, std::string_view Plain) {
  std::string out;
  uint16_t r = Key;
  for (char ch : Plain) {
    // Only the high byte of the 16-bit key masks the character. With key 55665 (0xD971), 'a' is
    // 0x61 ^ 0xD9 = 0xB8.
    uint8_t c = static_cast<uint8_t>(static_cast<uint8_t>(ch) ^ (r >> 8));
    out.push_back(static_cast<char>(c));
    // The key advances from the cipher byte, not the plain one, since that is the byte a decoder
    // has at hand. The cast keeps the key modulo 65536.
    r = static_cast<uint16_t>((c + r) * 52845u + 22719u);
  }
  return out;
}

TEST(Type1Program, EveryFileFormReadsTheSameFont) {
  // The fixture declares two subroutines and two charstrings but carries
  // three and four: the entries past the counts are read too.
  for (const char* file : {"fixture.pfb", "fixture.pfa", "fixture_raw.t1", "fixture_leniv.pfb"}) {
    SCOPED_TRACE(file);
    TPDFType1Decoder d;
    std::string bytes = testsupport::ReadFile(kData + file);
    // Stops here when the fixture is missing or empty, before the parsing checks fail for a less
    // obvious reason.
    ASSERT_FALSE(bytes.empty());
    EXPECT_TRUE(d.LoadType1File(bytes));
    EXPECT_TRUE(d.ParseClearText());
    // The parts are parsed in order after loading: the clear text gives the encoding and font
    // dictionary, the private part the subroutines and glyphs.
    EXPECT_TRUE(d.ParsePrivate());
    // The font names its own read and store procedures, so the decoder has to pick the names up
    // from the program instead of assuming RD, ND and NP.
    EXPECT_EQ(d.RDName, "-|");
    EXPECT_EQ(d.NDName, "|-");
    EXPECT_EQ(d.NPName, "|");
    EXPECT_EQ(d.Subrs.Count(), 3);
    EXPECT_EQ(d.GlyphNames.Count(), 4);
    EXPECT_EQ(d.Encoding[65], "A");
    EXPECT_EQ(d.Encoding[196], "Adieresis");
    // A code that the font's encoding leaves out reads as .notdef, not as an empty name.
    EXPECT_EQ(d.Encoding[66], ".notdef");
    auto* bbox = dynamic_cast<TPDFArray*>(d.FontBBox);
    ASSERT_NE(bbox, nullptr);
    EXPECT_EQ(bbox->Count(), 4);
    auto* info = dynamic_cast<TPDFDictionary*>(d.FontDict->GetValue("FontInfo", false));
    ASSERT_NE(info, nullptr);
    auto* notice = dynamic_cast<TPDFString*>(info->GetValue("Notice", false));
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->Value(), "Fixture (test)");
    d.GetGlyphProgram("A");
    EXPECT_EQ(cstest::Lines(d.GlyphProgram), "hsbw(0,500)\nrmoveto(100,200)\nrlineto(300,0)\nclosepath\nendchar\n");
    d.GetGlyphProgram("Adieresis");
    // Only the join is compared: the accented glyph's seac must be followed directly by the hsbw
    // of the next component.
    EXPECT_NE(cstest::Lines(d.GlyphProgram).find("seac(30,120,200)\nhsbw(30,400)\nrmoveto(10,20)"), std::string::npos);
  }
}

TEST(Type1Program, FontFileStreamIsSplitByItsLengths) {
  TPDFType1Decoder source;
  // This decoder serves to split the file. Its three parts are joined again below without the PFB
  // segment headers, the form an embedded font stream has.
  ASSERT_TRUE(source.LoadPFB(testsupport::ReadFile(kData + "fixture.pfb")));
  TPDFStructure s;
  TPDFStream* stream = s.NewStream(source.ClearText + source.PrivateText + source.TrailerText, false);
  stream->Dictionary()->SetValue("Length1", s.NewNumeric(static_cast<double>(source.ClearText.size())));
  stream->Dictionary()->SetValue("Length2", s.NewNumeric(static_cast<double>(source.PrivateText.size())));
  stream->Dictionary()->SetValue("Length3", s.NewNumeric(static_cast<double>(source.TrailerText.size())));
  TPDFType1Decoder d;
  EXPECT_TRUE(d.LoadFontFile(stream));
  // The encrypted part has to match byte for byte, as one byte too many or too few at its start
  // would spoil the decryption.
  EXPECT_EQ(d.PrivateText, source.PrivateText);
  d.ParseClearText();
  d.ParsePrivate();
  EXPECT_EQ(d.GlyphNames.Count(), 4);

  // A declared Length3 beyond the data cuts the part short.
  stream->Dictionary()->SetValue("Length3", s.NewNumeric(100000));
  TPDFType1Decoder cut;
  EXPECT_FALSE(cut.LoadFontFile(stream));
  // The load reports failure, yet the trailer keeps all the bytes there were.
  EXPECT_EQ(cut.TrailerText, source.TrailerText);
  // Without a positive Length2 nothing is stored.
  stream->Dictionary()->SetValue("Length2", s.NewNumeric(0));
  TPDFType1Decoder none;
  EXPECT_FALSE(none.LoadFontFile(stream));
  // Even the clear text stays empty, so Length2 must be checked before any part is stored.
  EXPECT_TRUE(none.ClearText.empty());
}

TEST(Type1Program, PFBSegments) {
  // Builds one segment: the byte 0x80, the type, the data's length in four bytes with the lowest
  // first, then the data. Type 1 with "clear" starts 80 01 05 00 00 00.
  auto segment = [](uint8_t type, const std::string& data) {
    std::string s = {'\x80', static_cast<char>(type)};
    uint32_t n = static_cast<uint32_t>(data.size());
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
    return s + data;
  };
  TPDFType1Decoder d;
  EXPECT_TRUE(d.LoadPFB(segment(1, "clear") + segment(2, "one") + segment(2, "two") + segment(1, "text") +
                        std::string("\x80\x03", 2)));
  EXPECT_EQ(d.ClearText, "clear");
  EXPECT_EQ(d.PrivateText, "one");
  // Parts are filled by position and not by segment type: the second binary segment becomes the
  // trailer, and the fourth segment, "text", goes into none of the three.
  EXPECT_EQ(d.TrailerText, "two");

  TPDFType1Decoder broken;
  EXPECT_FALSE(broken.LoadPFB(segment(1, "clear") + "x"));
  // "x" is no segment marker, so loading fails, but the segment read before it is kept.
  EXPECT_EQ(broken.ClearText, "clear");
  TPDFType1Decoder shortRead;
  std::string truncated = segment(1, "clear") + segment(2, "binary");
  EXPECT_FALSE(shortRead.LoadPFB(truncated.substr(0, truncated.size() - 2)));
  // The header promises six bytes and four remain. They are kept although the call returns false.
  EXPECT_EQ(shortRead.PrivateText, "bina");
  EXPECT_FALSE(TPDFType1Decoder().LoadPFB(""));
}

TEST(Type1Program, EexecIsLookedForOnlyInTheClearTextBeforeTheEncryptedBytes) {
  // The first four characters stand for the lead bytes that eexec decryption discards, which is
  // why the results are compared with plain.substr(4).
  const std::string plain = "abcd/Private 8 dict";
  // A part cut too early still starts with the end of the clear text.
  EXPECT_EQ(TPDFType1Decoder::DecryptPrivatePart("currentfile eexec\r\n" + Encrypt(55665, plain)),
            plain.substr(4));
  // Encrypted bytes that happen to hold "eexec" decrypt from their first byte.
  std::string binary = std::string("\x81\x02", 2) + "xx eexec yy";
  // The second argument is the number of lead bytes to drop. A search for "eexec" in the binary
  // data would cut it in the middle and start the key at the wrong byte.
  EXPECT_EQ(TPDFType1Decoder::DecryptPrivatePart(binary), TPDFType1Decoder::Decrypt(55665, 4, binary));
  TPDFType1Decoder d;
  // Charstrings use the key 4330 instead of 55665, and a new decoder drops four lead bytes from
  // them.
  EXPECT_EQ(d.DecryptCharstring("eexec 12345"), TPDFType1Decoder::Decrypt(4330, 4, "eexec 12345"));
  // Hexadecimal eexec data reads as its bytes.
  std::string cipher = Encrypt(55665, plain), hex;
  // Each cipher byte becomes two digits, the high half first, so the 19 bytes give 38 digits.
  for (unsigned char c : cipher) {
    static const char* digits = "0123456789abcdef";
    hex += digits[c >> 4];
    hex += digits[c & 15];
    if (hex.size() % 64 == 0) hex += "\r\n";
  }
  EXPECT_EQ(TPDFType1Decoder::DecryptPrivatePart(hex), plain.substr(4));
  // Line breaks in front of the digits must neither count as data nor make the part look binary.
  EXPECT_EQ(TPDFType1Decoder::DecryptPrivatePart("\r\n" + hex), plain.substr(4));
  // lenIV -1: charstrings are not encrypted.
  d.LenIV = -1;
  EXPECT_EQ(d.DecryptCharstring("plain"), "plain");
}

TEST(Type1Program, CharstringBytesAreTakenByCount) {
  TPDFType1Decoder d;
  TCorvaneStringList tokens;
  // The count 5 covers "(%)x)", starting after the single space that follows RD. Read as ordinary
  // text, the parenthesis would open a string that ends at the first ")", so the bytes have to be
  // taken by number.
  d.Tokenize("/CharStrings 1 dict dup begin /A 5 RD (%)x) ND end", tokens);
  // IndexOf gives a negative value for a missing token, and the lines below would then look at the
  // wrong entries.
  ASSERT_GE(tokens.IndexOf("RD"), 0);
  EXPECT_EQ(tokens[tokens.IndexOf("RD") + 1], "(%)x)");
  EXPECT_EQ(tokens[tokens.IndexOf("RD") + 2], "ND");
  // A word that starts no token ends the text.
  d.Tokenize("/a 1 ) /b 2", tokens);
  // Just "/a" and "1" come before the lone ")". The count also shows that Tokenize clears the list
  // it is given, which still held the tokens of the first call.
  EXPECT_EQ(tokens.Count(), 2);
}

// Each case probes a single entry of the encoding: after parsing, Encoding[code] must equal name.
struct ClearTextCase {
  const char* what;
  const char* text;
  bool parses;
  int code;
  const char* name;
};

TEST(Type1Program, ClearTextRewrites) {
  const ClearTextCase cases[] = {
      {"standard encoding", "10 dict begin /FontName /F def /Encoding StandardEncoding def currentdict end", true, 65,
       "A"},
      {"the published example",
       "11 dict begin /FontName /Name def /Encoding 256 array 0 1 255 {1 index exch /.notdef put} for dup 32 /space "
       "put readonly def /FontBBox {-168 -218 1000 898} readonly def currentdict end currentfile eexec",
       true, 32, "space"},
      {"an entry past 255 is ignored",
       "1 dict begin /Encoding 256 array 0 1 255 {1 index exch /.notdef put} for dup 196 /Adieresis put dup 300 /x "
       "put readonly def currentdict end",
       true, 196, "Adieresis"},
      // The closing bracket is never written; the lenient object parser still
      // gives the dictionary, with an empty encoding.
      {"no entries",
       "1 dict begin /Encoding 256 array 0 1 255 {1 index exch /.notdef put} for readonly def currentdict end", true,
       65, ".notdef"},
      {"FontDirectory test is dropped",
       "FontDirectory /F known {/F findfont dup /UniqueID known} {false} ifelse 3 dict begin /FontName /F def "
       "currentdict end",
       true, 65, "A"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TPDFType1Decoder d;
    // The text is set directly, because parsing the clear part needs neither a loaded file nor a
    // private part.
    d.ClearText = c.text;
    EXPECT_EQ(d.ParseClearText(), c.parses);
    // The last case has no /Encoding at all and still gives "A" for 65, so a font without one
    // keeps a usable encoding.
    EXPECT_EQ(d.Encoding[c.code], c.name);
  }
}

TEST(Type1Program, FontMatrixSetsTheScale) {
  TPDFType1Decoder d;
  d.ClearText = "3 dict begin /FontMatrix [0.0005 0 0 0.0005 0 0] readonly def currentdict end";
  ASSERT_TRUE(d.ParseClearText());
  // The scale is relative to the usual 1000 units per em: 0.0005 * 1000 = 0.5, while 0.001 below
  // gives 1.0.
  EXPECT_DOUBLE_EQ(d.GetFontMatrixScale(), 0.5);
  TPDFType1Decoder usual;
  usual.ClearText = "3 dict begin /FontMatrix [0.001 0 0 0.001 0 0] readonly def currentdict end";
  ASSERT_TRUE(usual.ParseClearText());
  EXPECT_DOUBLE_EQ(usual.GetFontMatrixScale(), 1.0);
}

}  // namespace
}  // namespace engine
