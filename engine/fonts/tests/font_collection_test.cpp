// The font collection: the object-number index and selection, cutting shown
// strings into codes, code-to-Unicode lookups and the ToUnicode parser.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "engine/core/CorvaneObjects.h"
#include "engine/fonts/CorvaneFontCollection.h"

namespace engine {
namespace {

// A collection over a structure whose indirect objects are parsed from text.
struct Fixture {
  TPDFStructure structure;
  std::map<int32_t, TPDFObject*> objects;
  TPDFFontCollection fonts;

  Fixture() {
    fonts.OnFindObject = [this](TPDFIndRef* ref) -> TPDFObject* {
      auto it = objects.find(ref->ObjectNumber);
      return it == objects.end() ? nullptr : it->second;
    };
  }
  TPDFObject* Parse(const std::string& text) { return structure.ParseText(text); }
  TPDFIndRef* Define(int32_t number, const std::string& text) {
    objects[number] = Parse(text);
    return structure.NewIndRef(number, 0);
  }
  // A stream object holding Data, uncompressed.
  TPDFIndRef* DefineStream(int32_t number, const std::string& data) {
    objects[number] = structure.NewStream(data, false);
    return structure.NewIndRef(number, 0);
  }
};

std::u16string Text(const TPDFFontCollection& fonts, uint32_t code) {
  std::u16string t;
  fonts.CodeToUnicode(code, t);
  return t;
}

TEST(FontCollection, IndexFindsFontsByNumberWithoutReloading) {
  Fixture f;
  TPDFIndRef* r12 = f.Define(12, "<< /Type /Font /Subtype /Type3 /BaseFont /A >>");
  TPDFIndRef* r7 = f.Define(7, "<< /Type /Font /Subtype /Type3 /BaseFont /B >>");
  f.fonts.SelectFont(r12);
  f.fonts.SelectFont(r7);
  ASSERT_EQ(f.fonts.Entries.size(), 2u);
  EXPECT_EQ(f.fonts.IndexKeys, (std::vector<int32_t>{7, 12}));
  f.fonts.SelectFont(r12);
  EXPECT_EQ(f.fonts.Entries.size(), 2u);
  EXPECT_EQ(f.fonts.Current->FontName, "A");
  f.fonts.SelectFontByNumber(7);
  EXPECT_EQ(f.fonts.Current->FontName, "B");
  f.fonts.SelectFontByNumber(99);  // unknown: no change
  EXPECT_EQ(f.fonts.Current->FontName, "B");
}

// A collection kept from render to render lets go the fonts no selection
// marked since a serial: the others stay found by number and by
// dictionary, and a dropped font loads again when selected.
TEST(FontCollection, FontsNotSelectedSinceASerialAreDropped) {
  Fixture f;
  TPDFIndRef* r3 = f.Define(3, "<< /Type /Font /Subtype /Type3 /BaseFont /A >>");
  TPDFIndRef* r5 = f.Define(5, "<< /Type /Font /Subtype /Type3 /BaseFont /B >>");
  TPDFIndRef* r8 = f.Define(8, "<< /Type /Font /Subtype /Type3 /BaseFont /C >>");
  auto* direct = dynamic_cast<TPDFDictionary*>(f.Parse("<< /Type /Font /Subtype /Type3 /BaseFont /D >>"));
  auto* directKept = dynamic_cast<TPDFDictionary*>(f.Parse("<< /Type /Font /Subtype /Type3 /BaseFont /E >>"));
  f.fonts.ProduceGlyphs = true;
  f.fonts.Serial = 1;
  f.fonts.SelectFont(r3);
  f.fonts.SelectFont(r5);
  f.fonts.SelectDirectFont(direct);
  f.fonts.SelectDirectFont(directKept);
  f.fonts.Serial = 2;
  f.fonts.SelectFont(r8);
  f.fonts.SelectFontByNumber(5);   // found again: marked
  f.fonts.SelectDirectFont(directKept);
  const uint64_t producerOfA = f.fonts.Entries[0]->Rasterizer->Identity();
  std::vector<uint64_t> dropped;
  f.fonts.DropFontsUnusedSince(2, dropped);
  EXPECT_EQ(f.fonts.Current, nullptr);
  ASSERT_EQ(f.fonts.Entries.size(), 3u);
  EXPECT_EQ(dropped.size(), 2u);  // A's and D's producers
  EXPECT_NE(std::find(dropped.begin(), dropped.end(), producerOfA), dropped.end());
  EXPECT_EQ(f.fonts.FindByObjectNumber(3), -1);
  f.fonts.SelectFontByNumber(5);
  ASSERT_NE(f.fonts.Current, nullptr);
  EXPECT_EQ(f.fonts.Current->FontName, "B");
  f.fonts.SelectFontByNumber(8);
  EXPECT_EQ(f.fonts.Current->FontName, "C");
  f.fonts.SelectDirectFont(directKept);
  EXPECT_EQ(f.fonts.Current->FontName, "E");
  EXPECT_EQ(f.fonts.Entries.size(), 3u);
  // Dropped fonts are loaded afresh.
  f.fonts.SelectFont(r3);
  EXPECT_EQ(f.fonts.Current->FontName, "A");
  f.fonts.SelectDirectFont(direct);
  EXPECT_EQ(f.fonts.Current->FontName, "D");
  EXPECT_EQ(f.fonts.Entries.size(), 5u);
  EXPECT_TRUE(std::is_sorted(f.fonts.IndexKeys.begin(), f.fonts.IndexKeys.end()));
}

TEST(FontCollection, NumberNamingAnotherObjectLoadsThatFont) {
  // A collection kept across renders: between two renders the number came
  // to name another font (objects renumbered), which is then loaded, while
  // the other numbers keep their records.
  Fixture f;
  TPDFIndRef* r7 = f.Define(7, "<< /Type /Font /Subtype /Type3 /BaseFont /A >>");
  TPDFIndRef* r9 = f.Define(9, "<< /Type /Font /Subtype /Type3 /BaseFont /C >>");
  f.fonts.SelectFont(r7);
  f.fonts.SelectFont(r9);
  f.objects[7] = f.Parse("<< /Type /Font /Subtype /Type3 /BaseFont /B >>");
  f.fonts.SelectFont(r7);
  EXPECT_EQ(f.fonts.Current->FontName, "B");
  f.fonts.SelectFont(r7);
  EXPECT_EQ(f.fonts.Entries.size(), 3u);
  f.fonts.SelectFontByNumber(7);
  EXPECT_EQ(f.fonts.Current->FontName, "B");
  f.fonts.SelectFont(r9);
  EXPECT_EQ(f.fonts.Current->FontName, "C");
  EXPECT_TRUE(std::is_sorted(f.fonts.IndexKeys.begin(), f.fonts.IndexKeys.end()));
}

TEST(FontCollection, IndexStaysSortedForManyFonts) {
  Fixture f;
  const int32_t numbers[] = {40, 3, 17, 3000, 1, 25, 9, 100, 2};
  for (int32_t n : numbers) f.fonts.SelectFont(f.Define(n, "<< /Subtype /Type3 /BaseFont /F" + std::to_string(n) + " >>"));
  for (int32_t n : numbers) {
    const int32_t at = f.fonts.FindByObjectNumber(n);
    ASSERT_GE(at, 0) << n;
    EXPECT_EQ(f.fonts.Entries[at]->FontName, "F" + std::to_string(n));
  }
  EXPECT_TRUE(std::is_sorted(f.fonts.IndexKeys.begin(), f.fonts.IndexKeys.end()));
  EXPECT_EQ(f.fonts.FindByObjectNumber(4), -1);
}

TEST(FontCollection, DirectDictionaryLoadsOnce) {
  Fixture f;
  auto* direct = dynamic_cast<TPDFDictionary*>(f.Parse("<< /Subtype /Type3 /BaseFont /D >>"));
  f.fonts.SelectDirectFont(direct);
  f.fonts.SelectDirectFont(direct);
  EXPECT_EQ(f.fonts.Entries.size(), 1u);
  EXPECT_EQ(f.fonts.Current->ObjectNumber, 0u);
  // Another dictionary with the same text is another font.
  f.fonts.SelectDirectFont(dynamic_cast<TPDFDictionary*>(f.Parse("<< /Subtype /Type3 /BaseFont /D >>")));
  EXPECT_EQ(f.fonts.Entries.size(), 2u);
}

TEST(FontCollection, StringToCodes) {
  struct Case {
    const char* what;
    bool oneByte;
    const char* cmap;
    const char* ordering;
    bool toUnicode;
    std::string bytes;
    TCorvaneCodeList codes;
  };
  const Case cases[] = {
      {"RKSJ mixed widths", false, "90ms-RKSJ-H", "Adobe-Japan1-2", false, "\x82\xA0\x41", {0x82A0, 0x41}},
      // The ToUnicode of a font does not change how its strings are cut.
      {"RKSJ with a ToUnicode", false, "90ms-RKSJ-H", "Adobe-Japan1-2", true, "\x82\xA0\x41", {0x82A0, 0x41}},
      {"RKSJ without ordering", false, "90ms-RKSJ-H", "", false, "\x41\x82\xA0", {0x41, 0x82A0}},
      {"pairs, odd byte dropped", false, "", "", false, std::string("\x00\x41\x00", 3), {0x41}},
      {"unknown CMap: pairs", false, "UniKS-UTF16-H", "Adobe-Korea1-2", false, "\x01\x02\x03\x04", {0x0102, 0x0304}},
      {"one-byte codes", true, "", "", false, "\x01\x02", {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TPDFFontCollection fonts;
    auto rec = std::make_unique<TPDFFontCollectionData>();
    rec->IsComposite = true;
    rec->OneByteCodes = c.oneByte;
    rec->CMapName = c.cmap;
    rec->Ordering = c.ordering;
    if (c.toUnicode) rec->ToUnicodeRanges.push_back({0, 0xFFFF, {0x41}});
    fonts.Entries.push_back(std::move(rec));
    fonts.Current = fonts.Entries.back().get();
    TCorvaneCodeList codes;
    fonts.StringToCodes(c.bytes, codes);
    EXPECT_EQ(codes, c.codes);
  }
}

TEST(FontCollection, CodeSpaceRangesCutStrings) {
  // One-byte codes 00..80, two-byte codes 8140..9FFC, four-byte A0..: the
  // code length follows the first byte.
  const std::string cmap =
      "3 begincodespacerange <00> <80> <8140> <9ffc> <a0a0a0a0> <a1a1a1a1> endcodespacerange";
  const auto ranges = ParseCodeSpaceRanges(cmap);
  ASSERT_EQ(ranges.size(), 3u);
  TCorvaneCodeList codes;
  CodeSpaceBytesToCodes(ranges, std::string("\x41\x81\x40\xA0\xA1\xA0\xA1\x42", 8), codes);
  EXPECT_EQ(codes, (TCorvaneCodeList{0x41, 0x8140, 0xA0A1A0A1, 0x42}));
  // A byte that starts a two-byte range but whose pair is outside it still
  // takes two bytes.
  CodeSpaceBytesToCodes(ranges, "\x90\x20\x41", codes);
  EXPECT_EQ(codes, (TCorvaneCodeList{0x9020, 0x41}));
  // Codes outside the code space marked as such (a Unicode CMap's): the
  // partial pair, and a byte no range starts.
  CodeSpaceBytesToCodes(ranges, "\x90\x20\xF0\x41", codes, true);
  EXPECT_EQ(codes, (TCorvaneCodeList{kUnmatchedCode, kUnmatchedCode, 0x41}));
}

TEST(FontCollection, ParseToUnicode) {
  struct Case {
    const char* what;
    std::string cmap;
    bool oneByte;
    std::vector<std::pair<uint32_t, std::u16string>> texts;
  };
  const std::string cs1 = "begincodespacerange <00> <FF> endcodespacerange\n";
  const std::string cs2 = "begincodespacerange <0000> <FFFF> endcodespacerange\n";
  const Case cases[] = {
      {"one-byte range", cs1 + "1 beginbfrange <20> <22> <0041> endbfrange", true, {{0x21, u"B"}, {0x23, u""}}},
      {"array destination", cs1 + "1 beginbfrange <01> <02> [<0066006C> <0041>] endbfrange", true,
       {{1, u"fl"}, {2, u"A"}}},
      // Only the last unit of a several-unit destination counts up.
      {"several units count up at the end", cs2 + "1 beginbfrange <0010> <0011> <D835DC00> endbfrange", false,
       {{0x10, u"\xD835\xDC00"}, {0x11, u"\xD835\xDC01"}}},
      {"ten hex digits keep their last two", cs2 + "1 beginbfchar <0001> <0041004200> endbfchar", false,
       {{1, std::u16string(u"AB") + char16_t(0)}}},
      {"bfchar and bfrange blocks in any order",
       cs2 + "1 beginbfchar <0003> <0058> endbfchar 1 beginbfrange <0001> <0002> <0061> endbfrange", false,
       {{1, u"a"}, {2, u"b"}, {3, u"X"}}},
      {"bfchar closed by endcmap", cs2 + "1 beginbfchar <0005> <0035> endcmap", false, {{5, u"5"}}},
      {"malformed hex ends the block", cs2 + "2 beginbfchar <0001> <0031> <zz> <0032> endbfchar", false,
       {{1, u"1"}}},
      {"no code space: nothing", "1 beginbfchar <01> <0041> endbfchar", false, {{1, u""}}},
      // Half a surrogate pair is no character: dropped, the rest kept.
      {"lone surrogates in bfchar destinations",
       cs2 + "3 beginbfchar <0001> <D83D> <0002> <DE00> <0003> <0041D83D0042> endbfchar", false,
       {{1, u""}, {2, u""}, {3, u"AB"}}},
      {"bfrange counting up from a lone surrogate", cs2 + "1 beginbfrange <0010> <0012> <D83D> endbfrange", false,
       {{0x10, u""}, {0x12, u""}}},
      {"bfrange array of lone surrogates", cs2 + "1 beginbfrange <0020> <0021> [<DC00> <0043>] endbfrange", false,
       {{0x20, u""}, {0x21, u"C"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bool oneByte = !c.oneByte;
    TPDFCMap ranges;
    ParseToUnicode(c.cmap, oneByte, ranges);
    EXPECT_EQ(oneByte, c.oneByte);
    for (const auto& [code, text] : c.texts) {
      std::u16string got;
      RangesToUnicode(ranges, code, got);
      EXPECT_EQ(got, text) << code;
    }
  }
}

TEST(FontCollection, OverlappingRangesResolveTheSameWayEverywhere) {
  TPDFCMap ranges = {{0x20, 0x30, {0x41}}, {0x25, 0x25, {0x78}}};
  // Composite lookup and the simple font's table agree: the later mapping.
  TPDFFontCollection fonts;
  auto rec = std::make_unique<TPDFFontCollectionData>();
  rec->IsComposite = true;
  rec->ToUnicodeRanges = ranges;
  fonts.Entries.push_back(std::move(rec));
  fonts.Current = fonts.Entries.back().get();
  EXPECT_EQ(Text(fonts, 0x25), u"x");
  EXPECT_EQ(Text(fonts, 0x26), u"G");
  TGlyphTexts texts;
  ApplyRangesToUnicode(ranges, texts);
  EXPECT_EQ(texts[0x25], u"x");
  EXPECT_EQ(texts[0x26], u"G");
  EXPECT_EQ(texts[0x31], u"");
}

TEST(FontCollection, CodeToUnicodeFallbacks) {
  TPDFFontCollection fonts;
  auto simple = std::make_unique<TPDFFontCollectionData>();
  simple->UnicodeTexts[65] = std::u16string(1, u'\0');  // glyph name unknown
  simple->UnicodeTexts[66] = u"\xFB01";
  fonts.Entries.push_back(std::move(simple));
  fonts.Current = fonts.Entries.back().get();
  EXPECT_EQ(Text(fonts, 65), u"A");
  EXPECT_EQ(Text(fonts, 66), u"\xFB01");
  EXPECT_EQ(Text(fonts, 300), u"");

  // A composite font without ToUnicode goes through its predefined CMap;
  // codes its ToUnicode misses do too.
  auto cjk = std::make_unique<TPDFFontCollectionData>();
  cjk->IsComposite = true;
  cjk->CMapName = "90ms-RKSJ-H";
  cjk->Ordering = "Adobe-Japan1-2";
  cjk->ToUnicodeRanges.push_back({0x41, 0x41, {0x5A}});
  fonts.Entries.push_back(std::move(cjk));
  fonts.Current = fonts.Entries.back().get();
  EXPECT_EQ(Text(fonts, 0x82A0), u"\x3042");
  EXPECT_EQ(Text(fonts, 0x41), u"Z");
  fonts.Current->CMapName.clear();
  fonts.Current->Ordering.clear();
  EXPECT_EQ(Text(fonts, 0x82A0), u"");
}

}  // namespace
}  // namespace engine
