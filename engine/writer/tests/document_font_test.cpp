// Document fonts: standard fonts, TrueType fonts of installed families in
// code pages, two-byte (Identity-H) fonts, the embedding permission, and
// Type 3 fonts made from glyph outlines.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/CorvaneDocument.h"
#include "engine/core/CorvaneObjects.h"
#include "engine/writer/CorvaneFont.h"
#include "platform/PlatFonts.h"

namespace engine {
namespace {

// A document whose structure numbers the objects a font registers.
struct Doc {
  TPDFDocument doc;
  // The skeleton comes first, since each font under test is built on the structure that S()
  // returns.
  Doc() { doc.NewDocumentSkeleton(); }
  TPDFStructure* S() { return doc.Structure.get(); }
  // Follows one reference by object number and hands anything else back unchanged, null included.
  TPDFObject* Resolve(TPDFObject* o) {
    auto* ref = dynamic_cast<TPDFIndRef*>(o);
    return ref ? doc.ObjectByNumber(ref->ObjectNumber) : o;
  }
  // Takes a null dictionary and returns null, so a failed cast earlier in a chain of lookups shows
  // up as a failed check instead of a crash.
  TPDFObject* Get(TPDFDictionary* d, const char* key) { return d ? Resolve(d->GetValue(key, false)) : nullptr; }
  std::string Text(TPDFObject* o) { return o ? o->WriteToString() : ""; }
};

// An object that is no name gives an empty text, which fails a comparison with any expected name.
std::string Name(TPDFObject* o) {
  auto* n = dynamic_cast<TPDFName*>(o);
  return n ? n->Value() : "";
}

// NAN equals nothing, itself included, so a missing or non-numeric entry fails both EXPECT_EQ and
// EXPECT_NEAR.
double Number(TPDFObject* o) {
  auto* n = dynamic_cast<TPDFNumeric*>(o);
  return n ? n->Value() : NAN;
}

// Each row creates one standard font in a fresh document and checks a single character in both
// directions: whether it can be encoded, the code it gets and its width. A refused character must
// measure 0.
TEST(StandardFont, CodesWidthsAndWidthsArray) {
  struct Case {
    int32_t number;
    const char* name;
    char16_t value;
    int code;   // -1: not encodable
    int width;  // of the character
  } cases[] = {
      {5, "Helvetica", 0x20AC, 128, 556},    // the Euro of WinAnsiEncoding
      {5, "Helvetica", 0x00A0, 160, 278},    // no-break space takes the space's width
      {5, "Helvetica", 0x0080, -1, 0},       // a C1 control is no character of the font
      {5, "Helvetica", u'A', 65, 667},
      {9, "Times-Roman", u'a', 97, 444},
      {1, "Courier", u'~', 126, 600},
      {13, "Symbol", 0x0391, 65, 722},       // Alpha
      {13, "Symbol", 0x20AC, 160, 750},
      {14, "ZapfDingbats", u'!', 33, 974},   // codes stand for themselves
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.value));
    Doc d;
    TPDFFont font(d.S(), "CorvaneF00000001");
    font.CreateStandardFont(c.name, c.number);
    ASSERT_EQ(font.Kind, TPDFFont::KindStandard);
    ASSERT_NE(font.Reference, nullptr);
    // The -1 of a refused character is compared as a truth value here, and its code is not asked
    // for.
    EXPECT_EQ(font.CanEncode(c.value), c.code >= 0);
    if (c.code >= 0) {
      EXPECT_EQ(font.TextToCodes(std::u16string(1, c.value)), std::string(1, static_cast<char>(c.code)));
    }
    EXPECT_EQ(font.GetCharWidth(c.value), c.width);
    // Widths written for every standard font, as PDF 2.0 readers need them.
    auto* dict = dynamic_cast<TPDFDictionary*>(d.doc.ObjectByNumber(font.Reference->ObjectNumber));
    ASSERT_NE(dict, nullptr);
    auto* widths = dynamic_cast<TPDFArray*>(d.Get(dict, "Widths"));
    ASSERT_NE(widths, nullptr);
    // Holds the array to its range: codes 32 to 255, for example, would need 224 widths.
    EXPECT_EQ(widths->Count(), Number(d.Get(dict, "LastChar")) - Number(d.Get(dict, "FirstChar")) + 1);
    EXPECT_EQ(Name(d.Get(dict, "BaseFont")), c.name);
  }
}

// The standard fonts are numbered 1 to 14, and both ends are probed from outside with 0 and 15.
TEST(StandardFont, MetricsAndNameTables) {
  Doc d;
  TPDFFont font(d.S(), "F");
  font.CreateStandardFont("Times-Bold", 10);
  EXPECT_EQ(font.Ascent, 676);
  EXPECT_EQ(font.Descent, -205);
  EXPECT_EQ(font.BoxTop, 935);
  ASSERT_NE(StandardFontName(5), nullptr);
  EXPECT_STREQ(StandardFontName(5)->Substitute, "Arial");
  EXPECT_EQ(StandardFontName(0), nullptr);
  EXPECT_EQ(StandardFontName(15), nullptr);

  TPDFFont none(d.S(), "G");
  // Courier is a valid name, but the number decides: 15 must leave the font without a kind and
  // without a registered object.
  none.CreateStandardFont("Courier", 15);
  EXPECT_EQ(none.Kind, TPDFFont::KindNone);
  EXPECT_EQ(none.Reference, nullptr);
}

TEST(DocumentFont, DifferencesEncodingAndToUnicode) {
  Doc d;
  // The number 138 starts a run, so afii10017 stands at 138 and Scaron at 139, while Euro keeps
  // the place it has in WinAnsiEncoding.
  auto* differences = dynamic_cast<TPDFArray*>(d.S()->ParseText("[ 128 /Euro 138 /afii10017 /Scaron ]"));
  ASSERT_NE(differences, nullptr);
  TPDFFont font(d.S(), "F");
  font.SetEncoding("WinAnsiEncoding", differences);
  // The literal is split because a hex escape takes every hex digit that follows, and "\x8BA"
  // would be read as one escape. The plain A comes from the base encoding, which the differences
  // leave alone there.
  EXPECT_EQ(font.TextToCodes(u"\u0410\u0160A"), "\x8A\x8B" "A");
  // The Scaron of WinAnsi's 138 moved to 139; the lowest code wins for a
  // character that two codes carry.
  EXPECT_EQ(font.TextToCodes(u"\u20AC"), "\x80");
  // The map lists just the three codes named in the differences, not those of the base encoding.
  EXPECT_EQ(TPDFFont::BuildToUnicode(differences),
            "/CIDInit /ProcSet findresource begin\r\n12 dict begin\r\nbegincmap\r\n/CIDSystemInfo\r\n"
            "<< /Registry (Adobe)\r\n/Ordering ()\r\n/Supplement 0\r\n>> def\r\n"
            "/CMapName /Adobe--000 def\r\n/CMapType 2 def\r\n1 begincodespacerange\r\n<00> <FF>\r\n"
            "endcodespacerange\r\n3 beginbfchar\r\n<80> <20AC>\r\n<8A> <0410>\r\n<8B> <0160>\r\n"
            "\r\nendbfchar\r\nendcmap\r\nCMapName currentdict /CMap defineresource pop\r\nend\r\nend\r\n");

  // Without differences the base table alone decides: this letter is 0x80 in MacRoman but 0xC4 in
  // WinAnsi.
  TPDFFont mac(d.S(), "M");
  mac.SetEncoding("MacRomanEncoding");
  EXPECT_EQ(mac.TextToCodes(u"\u00C4"), "\x80");
}

TEST(DocumentFont, CodePageTables) {
  EXPECT_EQ(CodePageDifferences(1252),
            "[ 128 /Euro 142 /Zcaron 149 /bullet 153 /trademark 158 /zcaron 160 /space ]");
  // A find that starts at the end and may only match at position 0 is a test for a prefix, used
  // here for the tables too long to spell out.
  EXPECT_EQ(CodePageDifferences(1254).rfind("[ 128 /Euro 149 /bullet 153 /trademark 160 /space 208 /Gbreve", 0), 0u);
  EXPECT_EQ(CodePageDifferences(1250).rfind("[128 /Euro /space /quotesinglbase /space", 0), 0u);
  EXPECT_NE(CodePageDifferences(1251).find("/afii10017"), std::string::npos);
  // These code pages have no single-byte table, and the empty text says so.
  // CodePagesWithoutDifferencesUseTwoByteGlyphCodes below shows what a font made for 932 or 1256
  // does instead.
  for (int32_t cp : {932, 936, 949, 950, 1256, 1361, 65001}) EXPECT_EQ(CodePageDifferences(cp), "") << cp;
  EXPECT_EQ(CodePageCharset(1250), 238);
  EXPECT_EQ(CodePageCharset(1361), 130);
  // An unknown code page falls back to charset 1, the value a font name without a code page also
  // gets in the next test.
  EXPECT_EQ(CodePageCharset(12345), 1);
}

// A font name is a family, an optional style in square brackets and an optional code page in
// braces. Naming a code page, even 1252, gives an encoding dictionary with a ToUnicode map;
// leaving it out gives plain WinAnsiEncoding without one.
TEST(TrueTypeFont, NamesStylesAndCodePages) {
  struct Case {
    const char* name;
    const char* fontName;
    // The word "dict" asks for an encoding dictionary; any other text must equal the written entry
    // exactly.
    const char* encoding;  // text of the Encoding entry's kind
    bool toUnicode;
    uint8_t charset;
    std::u16string sample;   // characters the font must encode
    std::u16string refused;  // characters it must leave out
  } cases[] = {
      {"DejaVu Sans [Bold] {1250}", "DejaVuSans,Bold", "dict", true, 238, u"\u0159\u010D\u016F", u"\u00E6"},
      {"DejaVu Sans", "DejaVuSans", "/WinAnsiEncoding", false, 1, u"\u00E6\u20AC", u"\u0159"},
      {"Times New Roman {1252}", "TimesNewRoman", "dict", true, 0, u"\u017D\u20AC", u"\u0159"},
      {"DejaVu Sans [Italic] {1251}", "DejaVuSans,Italic", "dict", true, 204, u"\u0416\u044F", u"\u0159"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Doc d;
    TPDFFont font(d.S(), "F");
    ASSERT_TRUE(font.CreateTrueTypeFont(c.name, false, false, true)) << font.RefusalReason;
    EXPECT_EQ(font.Kind, TPDFFont::KindTrueType);
    EXPECT_EQ(font.Charset, c.charset);
    EXPECT_FALSE(font.MultiByte());
    auto* dict = dynamic_cast<TPDFDictionary*>(d.doc.ObjectByNumber(font.Reference->ObjectNumber));
    ASSERT_NE(dict, nullptr);
    EXPECT_EQ(Name(d.Get(dict, "Subtype")), "TrueType");
    EXPECT_EQ(Name(d.Get(dict, "BaseFont")), c.fontName);
    TPDFObject* encoding = d.Get(dict, "Encoding");
    if (std::string(c.encoding) == "dict") {
      auto* e = dynamic_cast<TPDFDictionary*>(encoding);
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(Name(d.Get(e, "BaseEncoding")), "WinAnsiEncoding");
      EXPECT_NE(d.Get(e, "Differences"), nullptr);
    } else {
      EXPECT_EQ(d.Text(encoding), c.encoding);
    }
    EXPECT_EQ(dict->GetValue("ToUnicode", false) != nullptr, c.toUnicode);
    // The refused character comes last in the input, so the result must be the sample unchanged
    // and in its order.
    EXPECT_EQ(font.FilterEncodableText(c.sample + c.refused), c.sample);
    // Widths are asked for each sample character, so one that can be encoded but has no width is
    // caught as well.
    for (char16_t ch : c.sample) EXPECT_GT(font.GetCharWidth(ch), 0) << int(ch);
    // No program without embedding.
    auto* descriptor = dynamic_cast<TPDFDictionary*>(d.Get(dict, "FontDescriptor"));
    ASSERT_NE(descriptor, nullptr);
    EXPECT_EQ(descriptor->GetValue("FontFile2", false), nullptr);
  }
}

// Embeds each face, then checks the descriptor and the font program stored with it.
TEST(TrueTypeFont, DescriptorAngleAndPitch) {
  struct Case {
    const char* name;
    double italicAngle;  // degrees
    bool fixedPitch;
  } cases[] = {
      {"DejaVu Sans", 0, false},
      {"DejaVu Sans [Italic]", -11, false},  // not tenths of a degree
      {"Liberation Mono", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Doc d;
    TPDFFont font(d.S(), "F");
    ASSERT_TRUE(font.CreateTrueTypeFont(c.name, true, false, false)) << font.RefusalReason;
    EXPECT_EQ(font.Kind, TPDFFont::KindTrueTypeEmbedded);
    auto* dict = dynamic_cast<TPDFDictionary*>(d.doc.ObjectByNumber(font.Reference->ObjectNumber));
    auto* descriptor = dynamic_cast<TPDFDictionary*>(d.Get(dict, "FontDescriptor"));
    ASSERT_NE(descriptor, nullptr);
    // Half a degree of tolerance allows for rounding in the face but would still catch -110, the
    // same angle in tenths.
    EXPECT_NEAR(Number(d.Get(descriptor, "ItalicAngle")), c.italicAngle, 0.5);
    const int32_t flags = static_cast<int32_t>(Number(d.Get(descriptor, "Flags")));
    // Bit value 1 of Flags marks a fixed-pitch font in PDF.
    EXPECT_EQ((flags & 1) != 0, c.fixedPitch);
    auto* file = dynamic_cast<TPDFStream*>(d.Get(descriptor, "FontFile2"));
    ASSERT_NE(file, nullptr);
    const std::string program = file->DecodedData();
    // Length1 must give the size of the program after decoding, not the size of the stored stream.
    EXPECT_EQ(Number(d.Get(file->Dictionary(), "Length1")), static_cast<double>(program.size()));
    ASSERT_GE(program.size(), 4u);
    // The length is passed because the text contains zero bytes and would otherwise end at the
    // first one. These four bytes open a TrueType font file.
    EXPECT_EQ(program.substr(0, 4), std::string("\0\1\0\0", 4));
  }
}

// The same restricted face is tried three ways: embedding is refused, embedding with the third
// argument set goes through, and a mere reference needs no permission.
TEST(TrueTypeFont, EmbeddingPermissionIsHonoured) {
  ASSERT_TRUE(plat::AddFontFile(std::string(CORVANE_TEST_DATA) + "/restricted.ttf"));
  Doc d;
  TPDFFont embedded(d.S(), "F");
  // Counted before the call, so the check below proves that the refusal comes before any object is
  // created, leaving no orphans in the document.
  const int32_t before = d.S()->ObjectCount();
  EXPECT_FALSE(embedded.CreateTrueTypeFont("Corvane Restricted", true, false, false));
  EXPECT_NE(embedded.RefusalReason.find("may not be embedded"), std::string::npos) << embedded.RefusalReason;
  EXPECT_EQ(embedded.Reference, nullptr);
  EXPECT_EQ(d.S()->ObjectCount(), before);  // nothing made

  TPDFFont forced(d.S(), "G");
  EXPECT_TRUE(forced.CreateTrueTypeFont("Corvane Restricted", true, true, false));
  TPDFFont referenced(d.S(), "H");
  EXPECT_TRUE(referenced.CreateTrueTypeFont("Corvane Restricted", false, false, false));
  EXPECT_EQ(referenced.Kind, TPDFFont::KindTrueType);
}

// For these code pages the font switches to two-byte glyph codes. The program is embedded although
// the call did not ask for it, because glyph numbers mean nothing without the font they index.
TEST(TrueTypeFont, CodePagesWithoutDifferencesUseTwoByteGlyphCodes) {
  struct Case {
    const char* name;
    std::u16string text;
  } cases[] = {
      {"IPAGothic {932}", u"\u65E5\u672C\u8A9E A"},
      {"DejaVu Sans {1256}", u"\u0645\u0631\u062D\u0628\u0627"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Doc d;
    TPDFFont font(d.S(), "F");
    ASSERT_TRUE(font.CreateTrueTypeFont(c.name, false, false, false)) << font.RefusalReason;
    EXPECT_TRUE(font.MultiByte());
    EXPECT_EQ(font.Kind, TPDFFont::KindTrueTypeEmbedded);  // drawn only with its program
    // The text is kept, not filtered out.
    EXPECT_EQ(font.FilterEncodableText(c.text + u"\uFFFF"), c.text);
    // The text is encoded before the dictionaries are read, since the map and the widths cover the
    // glyphs used so far.
    const std::string codes = font.TextToCodes(c.text);
    ASSERT_EQ(codes.size(), 2 * c.text.size());
    for (char16_t ch : c.text) EXPECT_GT(font.GetCharWidth(ch), 0);

    auto* dict = dynamic_cast<TPDFDictionary*>(d.doc.ObjectByNumber(font.Reference->ObjectNumber));
    EXPECT_EQ(Name(d.Get(dict, "Subtype")), "Type0");
    EXPECT_EQ(Name(d.Get(dict, "Encoding")), "Identity-H");
    auto* descendants = dynamic_cast<TPDFArray*>(d.Get(dict, "DescendantFonts"));
    ASSERT_NE(descendants, nullptr);
    // The array may hold the descendant as a reference, so it is resolved before the cast.
    auto* cid = dynamic_cast<TPDFDictionary*>(d.Resolve(descendants->ItemAt(0)));
    ASSERT_NE(cid, nullptr);
    EXPECT_EQ(Name(d.Get(cid, "Subtype")), "CIDFontType2");
    EXPECT_EQ(Name(d.Get(cid, "CIDToGIDMap")), "Identity");
    // The ToUnicode map and the widths grow with the glyphs used: each glyph
    // of the text maps back to its character.
    auto* toUnicode = dynamic_cast<TPDFStream*>(d.Get(dict, "ToUnicode"));
    ASSERT_NE(toUnicode, nullptr);
    const std::string cmap = toUnicode->DecodedData();
    for (size_t i = 0; i < c.text.size(); ++i) {
      char entry[32];
      // High byte first: if the first character had glyph 0x0123, its entry would read "<0123>
      // <65E5>". The casts to uint8_t keep bytes above 0x7F from being widened as negative numbers
      // and printed with extra digits.
      std::snprintf(entry, sizeof entry, "<%02X%02X> <%04X>", static_cast<uint8_t>(codes[2 * i]),
                    static_cast<uint8_t>(codes[2 * i + 1]), c.text[i]);
      EXPECT_NE(cmap.find(entry), std::string::npos) << entry;
    }
    auto* w = dynamic_cast<TPDFArray*>(d.Get(cid, "W"));
    ASSERT_NE(w, nullptr);
    EXPECT_GT(w->Count(), 0);
  }
}

TEST(TrueTypeFont, UnknownFaceIsRefusedWithReason) {
  Doc d;
  TPDFFont font(d.S(), "F");
  // The name holds a code page but no family.
  EXPECT_FALSE(font.CreateTrueTypeFont(" {1250}", false, false, false));
  EXPECT_FALSE(font.RefusalReason.empty());
}

// ---- Type 3 fonts ----

struct Type3 {
  // Must stay above font: members are initialised in the order they are declared, and the font
  // takes its structure from this document.
  Doc d;
  TPDFFont font{d.S(), "F"};
  TPDFDictionary* dict = nullptr;
  explicit Type3(const std::u16string& text, bool milli = true) {
    // EXPECT is used because the ASSERT macros return from the function, which a constructor does
    // not allow.
    EXPECT_TRUE(font.CreateType3Font("DejaVu Sans", 1, text, milli));
    dict = dynamic_cast<TPDFDictionary*>(d.doc.ObjectByNumber(font.Reference->ObjectNumber));
  }
  TPDFDictionary* CharProcs() { return dynamic_cast<TPDFDictionary*>(d.Get(dict, "CharProcs")); }
  // Gives the decoded text of a glyph procedure, or an empty text if there is none, so a search in
  // it simply fails.
  std::string Proc(const char* name) {
    auto* s = dynamic_cast<TPDFStream*>(d.Get(CharProcs(), name));
    return s ? s->DecodedData() : "";
  }
  std::string ToUnicode() {
    auto* s = dynamic_cast<TPDFStream*>(d.Get(dict, "ToUnicode"));
    return s ? s->DecodedData() : "";
  }
};

TEST(Type3Font, RepeatedCharactersMadeOnce) {
  Type3 t(u"aba");
  ASSERT_NE(t.dict, nullptr);
  EXPECT_EQ(Name(t.d.Get(t.dict, "Subtype")), "Type3");
  EXPECT_EQ(t.CharProcs()->Count(), 2);
  // Both letters keep their own code page values, 97 and 98, which is why the encoded text further
  // down equals the input.
  EXPECT_EQ(t.font.FirstChar, 97);
  EXPECT_EQ(t.font.LastChar, 98);
  EXPECT_EQ(t.font.Widths.size(), 2u);
  auto* encoding = dynamic_cast<TPDFDictionary*>(t.d.Get(t.dict, "Encoding"));
  EXPECT_EQ(t.d.Text(t.d.Get(encoding, "Differences")), "[ 97 /Corvane0061 /Corvane0062 ]");
  EXPECT_EQ(t.font.Type3TextToCodes(u"aba"), "aba");
  // The general entry point must give the same codes as the Type 3 road checked just above.
  EXPECT_EQ(t.font.TextToCodes(u"ab"), "ab");
  EXPECT_EQ(t.d.Text(t.d.Get(t.dict, "FontMatrix")), "[ 0.001 0 0 0.001 0 0 ]");
  // Keys in their order.
  std::vector<std::string> keys;
  for (const auto& e : t.dict->Entries()) keys.push_back(e.Key->Value());
  EXPECT_EQ(keys, (std::vector<std::string>{"Type", "Subtype", "FontBBox", "FontMatrix", "Encoding",
                                            "CharProcs", "FirstChar", "LastChar", "Widths", "ToUnicode"}));
  const std::string cmap = t.ToUnicode();
  EXPECT_NE(cmap.find("\n/WMode 0 def\n"), std::string::npos);
  EXPECT_NE(cmap.find("2 beginbfchar\n<61> <0061>\n<62> <0062>\nendbfchar\n"), std::string::npos) << cmap;
}

TEST(Type3Font, SlotsBlocksAndMatrix) {
  // A character beyond code page 1252 takes 255.
  Type3 omega(u"\u03A9");
  // Code 255 is then both the first and the last code in use, since the font holds a single glyph.
  EXPECT_EQ(omega.font.TextToCodes(u"\u03A9"), "\xFF");
  EXPECT_EQ(omega.font.FirstChar, 255);

  // 51 characters: ToUnicode blocks of 50 and 1.
  std::u16string many;
  for (char16_t c = u'A'; many.size() < 51; ++c)
    if (c < u'[' || c >= u'a') many.push_back(c);
  // The loop above skips the six signs between Z and a, so the text is 26 capitals and the letters
  // a to y. False selects the identity matrix checked at the end.
  Type3 t(many, false);
  const std::string cmap = t.ToUnicode();
  EXPECT_NE(cmap.find("50 beginbfchar\n"), std::string::npos);
  EXPECT_NE(cmap.find("1 beginbfchar\n"), std::string::npos);
  EXPECT_EQ(t.d.Text(t.d.Get(t.dict, "FontMatrix")), "[ 1 0 0 1 0 0 ]");
}

TEST(Type3Font, GlyphBoxHoldsEveryControlPoint) {
  // Round glyphs have curves whose control points stand outside the end
  // points' box.
  Type3 t(u"Oo ");
  for (const char* name : {"Corvane004F", "Corvane006F"}) {
    SCOPED_TRACE(name);
    const std::string proc = t.Proc(name);
    std::smatch m;
    // Group 1 is the advance and groups 2 to 5 are the box; the fixed 0 between them is the
    // vertical advance.
    ASSERT_TRUE(std::regex_search(proc, m, std::regex(R"(^(\d+) 0 (-?\d+) (-?\d+) (-?\d+) (-?\d+) d1\n)")));
    const double minX = std::stod(m[2]), minY = std::stod(m[3]), maxX = std::stod(m[4]), maxY = std::stod(m[5]);
    EXPECT_GT(std::stod(m[1]), 0);
    // Every coordinate pair of the path lies in the box.
    std::istringstream words(proc.substr(static_cast<size_t>(m.length(0))));
    std::vector<double> numbers;
    std::string w;
    int pairs = 0;
    while (words >> w) {
      // Operands come before their operator, so the numbers gathered so far belong to it: one pair
      // for m or l, three for c, control points included.
      if (w == "m" || w == "l" || w == "c") {
        for (size_t i = 0; i + 1 < numbers.size(); i += 2) {
          // The path is written with two decimals, so a coordinate may differ from the true one by
          // a little rounding.
          EXPECT_GE(numbers[i], minX - 0.01);
          EXPECT_LE(numbers[i], maxX + 0.01);
          EXPECT_GE(numbers[i + 1], minY - 0.01);
          EXPECT_LE(numbers[i + 1], maxY + 0.01);
          ++pairs;
        }
        numbers.clear();
      } else if (w != "h" && w != "f") {
        numbers.push_back(std::stod(w));
      }
    }
    // Guards against a pass without any checks, which an empty or unread path would give.
    EXPECT_GT(pairs, 4);
  }
  // A space has an advance and an empty path.
  const std::string space = t.Proc("Corvane0020");
  // The first 0 is the vertical advance and the other four are the box; the advance in front is
  // left open.
  EXPECT_NE(space.find(" 0 0 0 0 0 d1\n"), std::string::npos) << space;
}

}  // namespace
}  // namespace engine
