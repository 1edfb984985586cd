// The font loader: font dictionaries built in the test, loaded with glyph
// production on, and the record each gives.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/CorvaneObjects.h"
#include "engine/fonts/CorvaneCMap.h"
#include "engine/fonts/CorvaneFontCollection.h"
#include "engine/fonts/CorvaneFontLoader.h"
#include "engine/fonts/CorvaneTrueTypeRasterizer.h"
#include "engine/fonts/CorvaneType3Rasterizer.h"
#include "platform/PlatFontList.h"
#include "platform/PlatFonts.h"

#if __has_include("engine/fonts/CorvaneType1Decoder.h")
#include "engine/fonts/CorvaneType1Decoder.h"
// The tests that cast to TPDFType1Decoder are compiled under this macro, so the file still builds
// where the decoder's header is absent; there those tests simply do not exist rather than being
// reported as skipped.
#define HAS_TYPE1_DECODER 1
#endif

namespace engine {
namespace {

// Stands in for a document: the loader asks for indirect objects through OnFindObject, which
// answers from the objects map. A test defines the objects a font refers to first and calls Load
// last, because the loader follows the references while the font is being selected. The map holds
// plain pointers and frees nothing itself.
struct Fixture {
  TPDFStructure structure;
  std::map<int32_t, TPDFObject*> objects;
  // Declared last and so destroyed first, while the structure and the map that its callback
  // reaches through this are still alive.
  TPDFFontCollection fonts;

  Fixture() {
    // Set before a font is selected, since the tests inspect the Rasterizer that loading leaves in
    // the record.
    fonts.ProduceGlyphs = true;
    // Looks up by object number alone and ignores the generation. A number with no entry gives
    // nullptr, which the width cases with 99 0 R depend on to stand for a missing object.
    fonts.OnFindObject = [this](TPDFIndRef* ref) -> TPDFObject* {
      auto it = objects.find(ref->ObjectNumber);
      return it == objects.end() ? nullptr : it->second;
    };
  }
  // The text need not be a dictionary: a bare number such as 600, a name, or another reference
  // such as 23 0 R is parsed the same way, which is how the tests build chains of references.
  // Defining a number again replaces its object in the map.
  TPDFIndRef* Define(int32_t number, const std::string& text) {
    objects[number] = structure.ParseText(text);
    return structure.NewIndRef(number, 0);
  }
  // The data is passed as a std::string, so zero bytes survive if the caller built the string with
  // an explicit length; a plain literal would end at its first zero.
  TPDFIndRef* DefineStream(int32_t number, const std::string& data) {
    objects[number] = structure.NewStream(data, false);
    return structure.NewIndRef(number, 0);
  }
  // Loads the font object 1 and returns its record.
  TPDFFontCollectionData& Load(const std::string& fontText) {
    // The font takes number 1, so the tests give their other objects numbers from 2 up. The
    // reference returned is to the current record, which the collection owns; selecting another
    // font moves Current on but does not change which record the reference names.
    fonts.SelectFont(Define(1, fontText));
    return *fonts.Current;
  }
};

// Opened in binary mode so that no newline translation alters the font's bytes. A file that cannot
// be opened raises no error here: the result is an empty string, and the failure shows up later as
// a font without its expected program.
std::string ReadTestFile(const std::string& name) {
  std::ifstream in(std::string(CORVANE_TEST_DATA) + "/" + name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Gives -1 for a key that is not in the list, which keeps an absent CID apart from one listed with
// width 0. CIDWidths must not be null; the CIDWidths test asserts that before its first call.
int32_t CIDWidth(const TPDFFontCollectionData& rec, const std::string& key) {
  const int32_t at = rec.CIDWidths->IndexOf(key);
  return at < 0 ? -1 : CIDWidthOf(*rec.CIDWidths, at);
}

// Helvetica-Bold is one of the standard fonts that a file may name without a descriptor or widths,
// so the ascent, descent and widths expected here have to come from the loader itself. The name
// changes to the substitute's, with the style after the comma.
TEST(FontLoader, StandardFontWithoutDescriptor) {
  Fixture f;
  TPDFFontCollectionData& r = f.Load("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >>");
  EXPECT_EQ(r.FontName, "Arial,Bold");
  EXPECT_EQ(r.Ascent, 718);
  EXPECT_EQ(r.Descent, -207);
  EXPECT_EQ(r.Widths['A'], 722);
  EXPECT_EQ(r.Widths['i'], 278);
  EXPECT_EQ(r.ProgramKind, TFontProgramKind::Substitute);
  auto* tt = dynamic_cast<TPDFTrueTypeRasterizer2*>(r.Rasterizer.get());
  ASSERT_NE(tt, nullptr);
  // A producer may exist without a face behind it; a glyph count above zero shows that a font was
  // really parsed.
  EXPECT_GT(tt->Parser.GlyphCount(), 0);
  EXPECT_TRUE(tt->Font().Style & 1);  // bold
  EXPECT_EQ(r.UnicodeTexts['A'], u"A");
}

// The count of 205 pins the face that is chosen: another dingbats font, or a general text face,
// would still give a TrueType producer but a different number of glyphs. Replacing the built-in
// font means changing this number too.
TEST(FontLoader, DingbatsUseTheBuiltInFont) {
  Fixture f;
  TPDFFontCollectionData& r = f.Load("<< /Subtype /Type1 /BaseFont /ZapfDingbats >>");
  EXPECT_EQ(r.FontName, "QMRDingbats");
  auto* tt = dynamic_cast<TPDFTrueTypeRasterizer2*>(r.Rasterizer.get());
  ASSERT_NE(tt, nullptr);
  EXPECT_EQ(tt->Parser.GlyphCount(), 205);
}

// In Symbol's own encoding code 97 is alpha, not the Latin a, and the dictionary says nothing
// about encoding. The key, the width 631 and the text U+03B1 must therefore agree on the same
// glyph; a loader falling back to a Latin encoding would fail on the text.
TEST(FontLoader, SymbolWidthsByTheGlyphsItsKeysName) {
  Fixture f;
  TPDFFontCollectionData& r = f.Load("<< /Subtype /Type1 /BaseFont /Symbol >>");
  // The key by Unicode value, or the glyph's name for a stand-in face with
  // CFF outlines, which finds glyphs by name.
  EXPECT_TRUE(r.GlyphNames['a'] == "U+03B1" || r.GlyphNames['a'] == "alpha") << r.GlyphNames['a'];
  EXPECT_EQ(r.Widths['a'], 631);  // alpha
  EXPECT_EQ(r.Widths[' '], 250);
  EXPECT_EQ(r.Widths['D'], 612);  // Delta
  EXPECT_EQ(r.UnicodeTexts['a'], u"\x03B1");
}

TEST(FontLoader, DescriptorMetrics) {
  struct Case {
    const char* what;
    const char* descriptor;
    double ascent, descent;
  };
  // The second row is scaled by 1000, so 0.8 becomes 800 and -0.2 becomes -200, while the third is
  // kept as written. In the first row the signs are the wrong way round, and the outcome is not a
  // plain swap: the descent is 800 negated, but the ascent expected is 900, not 200.
  const Case cases[] = {
      {"ascent below descent", "/Ascent -200 /Descent 800 /CapHeight 700", 900, -800},
      {"fractions of the em", "/Ascent 0.8 /Descent -0.2", 800, -200},
      {"plain values", "/Ascent 905 /Descent -212", 905, -212},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    f.Define(2, std::string("<< /Type /FontDescriptor /Flags 32 ") + c.descriptor + " >>");
    TPDFFontCollectionData& r = f.Load("<< /Subtype /TrueType /BaseFont /Arial /FontDescriptor 2 0 R >>");
    EXPECT_EQ(r.Ascent, c.ascent);
    EXPECT_EQ(r.Descent, c.descent);
  }
}

// The name carries a subset prefix, ABCDEF+, and a style suffix, BoldItalicMT. Both have to come
// off before an installed family can be found, and the suffix must survive as style bits: 1 for
// bold and 2 for italic, hence the mask of 3.
TEST(FontLoader, InstalledSubstituteForMissingProgram) {
  Fixture f;
  f.Define(2, "<< /Type /FontDescriptor /Flags 32 >>");
  TPDFFontCollectionData& r =
      f.Load("<< /Subtype /TrueType /BaseFont /ABCDEF+Arial-BoldItalicMT /FontDescriptor 2 0 R >>");
  auto* tt = dynamic_cast<TPDFTrueTypeRasterizer2*>(r.Rasterizer.get());
  ASSERT_NE(tt, nullptr);
  EXPECT_EQ(tt->Font().Name, "Arial");
  EXPECT_EQ(tt->Font().Style & 3, 3);
  ASSERT_TRUE(r.SubstituteFont.has_value());
  // Widths from the substitute's glyphs by name.
  EXPECT_EQ(r.Widths['A'], tt->Parser.AdvanceWidth(tt->GlyphIndexOfKey("A")));
}

// The array reaches past the last one-byte code. Entry 0 belongs to code 250 and entry 5 to code
// 255, so entry 6 onwards would fall on 256 and above and must be left out. Code 249 lies before
// FirstChar and keeps a width from elsewhere, which is why it must not be 100.
TEST(FontLoader, SimpleWidthsFromTheDictionary) {
  Fixture f;
  std::string widths;
  for (int i = 0; i < 60; ++i) widths += " 100";
  TPDFFontCollectionData& r = f.Load(
      "<< /Subtype /Type1 /BaseFont /Helvetica /FirstChar 250 /LastChar 300 /Widths [" + widths + "] >>");
  EXPECT_NE(r.Widths[249], 100);
  for (int c = 250; c <= 255; ++c) EXPECT_EQ(r.Widths[c], 100) << c;
}

// Flags 4 marks the font as symbolic, so its glyphs are reached by code through keys of the form
// CID:n, whatever the Encoding says. The Differences start at 65 and count up: 65 is Euro, 66 is
// alpha, and 67, which they do not mention, keeps the ordinary text C.
TEST(FontLoader, EmbeddedSymbolicTrueType) {
  Fixture f;
  f.DefineStream(3, ReadTestFile("symbolic.ttf"));
  f.Define(2, "<< /Type /FontDescriptor /Flags 4 /FontFile2 3 0 R >>");
  TPDFFontCollectionData& r = f.Load(
      "<< /Subtype /TrueType /BaseFont /Sym /FontDescriptor 2 0 R "
      "/Encoding << /Differences [65 /Euro /alpha] >> >>");
  EXPECT_EQ(r.ProgramKind, TFontProgramKind::TrueType);
  EXPECT_EQ(r.GlyphNames[0], "CID:0");
  EXPECT_EQ(r.GlyphNames[65], "CID:65");
  EXPECT_EQ(r.GlyphNames[255], "CID:255");
  // The Differences give the texts, not the glyph keys.
  EXPECT_EQ(r.UnicodeTexts[65], u"\x20AC");
  EXPECT_EQ(r.UnicodeTexts[66], u"\x03B1");
  EXPECT_EQ(r.UnicodeTexts[67], u"C");
  auto* tt = dynamic_cast<TPDFTrueTypeRasterizer2*>(r.Rasterizer.get());
  ASSERT_NE(tt, nullptr);
  EXPECT_TRUE(tt->Symbolic);
}

// Covers the two forms a /W array mixes, a first CID with an array of widths and a first and last
// CID with one width, together with what stops the reading. There is no /DW in these fonts, so the
// Default entry is 1000 in the rows that check it.
TEST(FontLoader, CIDWidths) {
  struct Case {
    const char* what;
    const char* w;
    std::map<std::string, int32_t> widths;  // -1: not listed
  };
  // In the first row CIDs 1 and 2 take 500 and 600 from the array and 10 to 12 share 700. With
  // CIDs by reference, 21 0 R [7] gives CID 600 the width 7, and 1 22 0 R 9 is the range 1 to 500
  // with width 9. A missing width inside an array still uses up its place, so 400 goes to CID 6; a
  // missing range width ends the list, and the later entry for CID 5 is not read.
  const Case cases[] = {
      {"array and range", "[1 [500 600] 10 12 700]",
       {{"Default", 1000}, {"CID:1", 500}, {"CID:2", 600}, {"CID:10", 700}, {"CID:12", 700}, {"CID:5", -1}}},
      {"a name ends the list", "[1 /Foo 3]", {{"Default", 1000}, {"CID:1", -1}, {"CID:3", -1}}},
      {"a negative CID ends the list", "[-1 [5] 3 [7]]", {{"CID:3", -1}}},
      {"a range past the CID space stops at its end", "[65530 4000000000 9]", {{"CID:65535", 9}, {"CID:65536", -1}}},
      // Objects 21 (600), 22 (a reference to 23) and 23 (500) stand for
      // values given by reference; object 99 does not exist.
      {"widths given by reference", "[3 3 21 0 R 5 [22 0 R 400] 8 9 22 0 R]",
       {{"CID:3", 600}, {"CID:5", 500}, {"CID:6", 400}, {"CID:8", 500}, {"CID:9", 500}}},
      {"CIDs given by reference", "[21 0 R [7] 1 22 0 R 9]", {{"CID:600", 7}, {"CID:1", 9}, {"CID:500", 9}}},
      {"a range width naming no object ends the list", "[3 3 99 0 R 5 [7]]", {{"CID:3", -1}, {"CID:5", -1}}},
      {"an array width naming no object is passed over", "[5 [99 0 R 400]]", {{"CID:5", -1}, {"CID:6", 400}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    // Defined for every row, although just the reference rows use them. Object 22 holds another
    // reference, so a reader that resolves a single step would see a reference where it needs the
    // number 500.
    f.Define(21, "600");
    f.Define(22, "23 0 R");
    f.Define(23, "500");
    f.Define(2, "<< /Type /FontDescriptor /Flags 4 >>");
    f.Define(3, std::string("<< /Subtype /CIDFontType2 /BaseFont /X /FontDescriptor 2 0 R /W ") + c.w + " >>");
    TPDFFontCollectionData& r =
        f.Load("<< /Subtype /Type0 /BaseFont /X /Encoding /Identity-H /DescendantFonts [3 0 R] >>");
    ASSERT_NE(r.CIDWidths, nullptr);
    // The default width sits at index 0, ahead of the CID entries, under a key that no CID can
    // produce.
    EXPECT_EQ(r.CIDWidths->GetString(0), "Default");
    for (const auto& [key, width] : c.widths) EXPECT_EQ(CIDWidth(r, key), width) << key;
  }
}

// Every value the loader reads may be given by reference, through one
// reference or two; a font read so gives the record of its direct twin.
TEST(FontLoader, ValuesGivenByReference) {
  // Each row is loaded twice, once with the marked values written in place and once with them
  // moved into objects of their own, and the two records are then compared field by field. The
  // expected values are thus whatever the direct form gives, so a new row needs no numbers worked
  // out by hand.
  struct Case {
    const char* what;
    std::string font;  // object 1; {{V}} marks a value given by reference
    std::vector<std::string> extra;  // objects 2.., the same markers
  };
  const std::string ttf = ReadTestFile("outline.ttf");
  // The Differences of the first row put B, C and Adieresis on codes 65 to 67, where
  // WinAnsiEncoding has A, B and C, so a reference that is not followed there changes the glyph
  // names and not just an unseen default. References written without markers, such as 2 0 R, stay
  // indirect in both forms.
  const Case cases[] = {
      {"simple font widths, encoding and differences",
       "<< /Subtype /Type1 /BaseFont /Helvetica /FirstChar {{2:65}} /LastChar {{67}} /Widths {{[ {{510}} 520 "
       "{{2:530}} ]}} /Encoding {{<< /BaseEncoding {{/WinAnsiEncoding}} /Differences {{[ {{65}} {{/B}} /C "
       "{{2:/Adieresis}} ]}} >>}} >>",
       {}},
      {"descriptor metrics and box",
       "<< /Subtype /TrueType /BaseFont /Outline /FontDescriptor 2 0 R >>",
       {"<< /Type /FontDescriptor /Flags {{32}} /Ascent {{2:880}} /Descent {{-190}} /CapHeight {{700}} "
        "/MissingWidth {{333}} /FontBBox {{[ {{-10}} -200 {{2:1100}} 900 ]}} >>"}},
      {"composite font widths, metrics and glyph map",
       "<< /Subtype /Type0 /BaseFont /Outline /Encoding {{/Identity-V}} /DescendantFonts {{[ {{2:2 0 R}} ]}} >>",
       {"<< /Subtype /CIDFontType2 /BaseFont /Outline /FontDescriptor 3 0 R /DW {{2:450}} "
        "/W [ 2 {{[ {{300}} 700 ]}} 4 {{4}} {{2:900}} ] /DW2 {{[ {{870}} {{-1100}} ]}} "
        "/W2 {{[ 2 {{[ {{-900}} 250 {{2:800}} ]}} ]}} /CIDToGIDMap 4 0 R "
        "/CIDSystemInfo << /Registry {{(Adobe)}} /Ordering (Identity) /Supplement {{0}} >> >>",
        "<< /Type /FontDescriptor /Flags {{4}} /FontFile2 5 0 R >>", "MAP", "TTF"}},
      {"Type 3 font matrix, box and widths",
       "<< /Subtype /Type3 /FontMatrix {{[ {{0.002}} 0 0 {{2:0.002}} 0 0 ]}} /FontBBox {{[ 0 0 {{500}} 500 ]}} "
       "/CharProcs << >> /FirstChar {{65}} /LastChar 66 /Widths {{[ {{400}} 450 ]}} "
       "/Encoding << /Differences {{[ 65 {{/a}} /b ]}} >> >>",
       {}},
  };
  // Rewrites the markers from the inside out, since a marked array may hold marked elements. In
  // the first row, {{2:65}} makes object 100 hold 65 and object 101 hold 100 0 R, and the text
  // becomes 101 0 R. By the time the Widths array itself is replaced, its elements are already
  // references, so the stored object reads [ 103 0 R 520 105 0 R ]. Numbering goes on through
  // next, and the new objects are collected in added for the caller to define.
  auto expand = [](std::string text, bool indirect, int32_t& next, std::map<int32_t, std::string>& added) {
    for (size_t close; (close = text.find("}}")) != std::string::npos;) {
      // The first closing mark paired with the nearest opening mark before it is an innermost
      // pair. The markers must balance: a closing mark without an opening one would leave open at
      // npos.
      const size_t open = text.rfind("{{", close);
      std::string inner = text.substr(open + 2, close - open - 2);
      const bool twice = inner.rfind("2:", 0) == 0;
      // The prefix is stripped in the direct form too; otherwise the 2: would end up in the
      // dictionary text.
      if (twice) inner = inner.substr(2);
      std::string out = inner;
      if (indirect) {
        added[next] = inner;
        out = std::to_string(next++) + " 0 R";
        // The second object holds nothing but the reference to the first, giving the chain of two
        // that the prefix asks for.
        if (twice) {
          added[next] = out;
          out = std::to_string(next++) + " 0 R";
        }
      }
      text.replace(open, close + 2 - open, out);
    }
    return text;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TPDFFontCollectionData* records[2] = {};
    // Both fixtures live until the end of the row, because the two records compared below belong
    // to their collections.
    Fixture fixtures[2];
    for (int indirect = 0; indirect < 2; ++indirect) {
      Fixture& f = fixtures[indirect];
      // Starts well above the fixed numbers 1 to 5 and is shared by the extra objects and the
      // font, so no generated object can overwrite a fixed one or another generated one.
      int32_t next = 100;
      std::map<int32_t, std::string> added;
      for (size_t i = 0; i < c.extra.size(); ++i) {
        const int32_t number = static_cast<int32_t>(i) + 2;
        // TTF and MAP are placeholders for binary streams that cannot be written as object text.
        // The map needs its explicit length of 12, as its first byte is zero and a plain literal
        // would give an empty stream. It holds two bytes per CID, high byte first, so CID 1 goes
        // to glyph 3.
        if (c.extra[i] == "TTF")
          f.DefineStream(number, ttf);
        else if (c.extra[i] == "MAP")  // CIDs 0..5 to glyphs 0, 3, 2, 1, 9, 5
          f.DefineStream(number, std::string("\0\0\0\3\0\2\0\1\0\x09\0\5", 12));
        else
          f.Define(number, expand(c.extra[i], indirect, next, added));
      }
      const std::string font = expand(c.font, indirect, next, added);
      // These have to be in place before Load, which follows the references as it reads. In the
      // direct form the map is empty and nothing is defined.
      for (const auto& [number, text] : added) f.Define(number, text);
      records[indirect] = &f.Load(font);
    }
    const TPDFFontCollectionData& direct = *records[0];
    const TPDFFontCollectionData& byRef = *records[1];
    EXPECT_EQ(byRef.Widths, direct.Widths);
    EXPECT_EQ(byRef.GlyphNames, direct.GlyphNames);
    EXPECT_EQ(byRef.UnicodeTexts, direct.UnicodeTexts);
    EXPECT_EQ(byRef.Ascent, direct.Ascent);
    EXPECT_EQ(byRef.Descent, direct.Descent);
    EXPECT_EQ(byRef.FontBBox, direct.FontBBox);
    EXPECT_EQ(byRef.GlyphMap, direct.GlyphMap);
    EXPECT_EQ(byRef.Ordering, direct.Ordering);
    EXPECT_EQ(byRef.Vertical, direct.Vertical);
    EXPECT_EQ(byRef.IsComposite, direct.IsComposite);
    // Simple and Type 3 fonts may have no CID widths, so the two records must first agree on
    // whether the list exists; after that, checking one pointer is enough to use both.
    ASSERT_EQ(byRef.CIDWidths != nullptr, direct.CIDWidths != nullptr);
    if (direct.CIDWidths) {
      ASSERT_EQ(byRef.CIDWidths->Count(), direct.CIDWidths->Count());
      for (int32_t i = 0; i < direct.CIDWidths->Count(); ++i) {
        EXPECT_EQ(byRef.CIDWidths->GetString(i), direct.CIDWidths->GetString(i));
        EXPECT_EQ(CIDWidthOf(*byRef.CIDWidths, i), CIDWidthOf(*direct.CIDWidths, i));
      }
      // CID 2 is the one listed in /W2, with advance -900 and origin 250, 800. The others fall
      // back to /DW2, 870 and -1100, so both paths are compared. The 600 passed in is the
      // horizontal width from which a default origin is taken.
      for (uint32_t cid : {2u, 3u, 4u, 9u}) {
        const auto want = direct.VerticalMetricsOf(cid, 600), got = byRef.VerticalMetricsOf(cid, 600);
        EXPECT_EQ(got.AdvanceY, want.AdvanceY) << cid;
        EXPECT_EQ(got.OriginX, want.OriginX) << cid;
        EXPECT_EQ(got.OriginY, want.OriginY) << cid;
      }
    }
    auto* t3 = dynamic_cast<TPDFType3Rasterizer*>(byRef.Rasterizer.get());
    auto* t3direct = dynamic_cast<TPDFType3Rasterizer*>(direct.Rasterizer.get());
    // Both casts give null for rows that are not Type 3. Requiring them to agree first means the
    // matrix comparison below cannot go through a null pointer.
    ASSERT_EQ(t3 != nullptr, t3direct != nullptr);
    if (t3) EXPECT_EQ(t3->FontMatrix, t3direct->FontMatrix);
  }
}

// The writing mode of a composite font comes from its encoding CMap: the
// vertical predefined names, or an embedded CMap's own /WMode, else that of
// the CMap it builds on.
TEST(FontLoader, VerticalWritingModeOfTheEncoding) {
  // The last rows fix the order of precedence: a CMap's own WMode wins even when it is 0 over a
  // vertical base, the base decides when there is none, and with neither the font is horizontal.
  struct Case {
    const char* what;
    std::string encoding;  // a name, or the text (with blanks) of an embedded CMap
    bool vertical;
  };
  const std::string space = "1 begincodespacerange <0000> <FFFF> endcodespacerange ";
  const Case cases[] = {
      {"Identity-V", "/Identity-V", true},
      {"Identity-H", "/Identity-H", false},
      {"a predefined -V CMap", "/UniJIS-UCS2-V", true},
      {"its -H twin", "/UniJIS-UCS2-H", false},
      {"an embedded CMap stating WMode 1", "/WMode 1 def " + space, true},
      {"an embedded CMap stating WMode 0 over Identity-V", "/Identity-V usecmap /WMode 0 def", false},
      {"an embedded CMap over Identity-V", "/Identity-V usecmap", true},
      {"an embedded CMap stating nothing", space, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    f.Define(2, "<< /Type /FontDescriptor /Flags 4 >>");
    f.Define(3, "<< /Subtype /CIDFontType2 /BaseFont /X /FontDescriptor 2 0 R >>");
    std::string encoding = c.encoding;
    // A blank is what tells an embedded CMap's text from a name. An embedded text added here must
    // therefore contain one, and a name must not, or it would be put into a dictionary or a stream
    // by mistake.
    if (encoding.find(' ') != std::string::npos) {
      f.DefineStream(4, c.encoding);
      encoding = "4 0 R";
    }
    TPDFFontCollectionData& r =
        f.Load("<< /Subtype /Type0 /BaseFont /X /Encoding " + encoding + " /DescendantFonts [3 0 R] >>");
    EXPECT_EQ(r.Vertical, c.vertical);
  }
}

// DW2 and W2: each CID's vertical advance and origin, the default for the
// others (the origin half the horizontal width across).
TEST(FontLoader, VerticalMetrics) {
  // The two arrays list their numbers in different orders: /DW2 gives the origin's height and then
  // the advance, while a /W2 entry gives the advance, then the origin across, then its height. The
  // fields here follow the /W2 order.
  struct Case {
    const char* what;
    const char* entries;
    uint32_t cid;
    double advance, originX, originY;
  };
  // An origin of 300 is half of the 600 passed below and appears wherever the CID has no entry. In
  // the array row CID 1 takes the first three numbers and CID 2 the next three, -1200 250 800. A
  // /DW2 with one number is dropped whole, so the height goes back to 880 and does not become 800.
  // After a name in the list, the well-formed entry for CID 3 is not read either.
  const Case cases[] = {
      {"no entries: [880 -1000]", "", 5, -1000, 300, 880},
      {"DW2", "/DW2 [800 -900]", 5, -900, 300, 800},
      {"an array entry", "/W2 [1 [-1100 300 850 -1200 250 800]]", 2, -1200, 250, 800},
      {"a range entry", "/W2 [10 12 -1000 400 870]", 12, -1000, 400, 870},
      {"past a range", "/DW2 [800 -900] /W2 [10 12 -1000 400 870]", 13, -900, 300, 800},
      {"a name ends the list", "/W2 [1 /X 3 [-700 1 2]]", 3, -1000, 300, 880},
      {"a range past the CID space stops at its end", "/W2 [65535 4000000000 -500 1 2]", 65535, -500, 1, 2},
      {"a short DW2 is ignored", "/DW2 [800]", 5, -1000, 300, 880},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    f.Define(2, "<< /Type /FontDescriptor /Flags 4 >>");
    f.Define(3, std::string("<< /Subtype /CIDFontType2 /BaseFont /X /FontDescriptor 2 0 R ") + c.entries + " >>");
    TPDFFontCollectionData& r =
        f.Load("<< /Subtype /Type0 /BaseFont /X /Encoding /Identity-V /DescendantFonts [3 0 R] >>");
    const TPDFFontCollectionData::TVerticalMetrics v = r.VerticalMetricsOf(c.cid, 600);
    EXPECT_EQ(v.AdvanceY, c.advance);
    EXPECT_EQ(v.OriginX, c.originX);
    EXPECT_EQ(v.OriginY, c.originY);
  }
}

TEST(FontLoader, CompositeCJKSubstitutes) {
  struct Case {
    const char* what;
    std::string encoding;   // the Type0 Encoding value text
    std::string ordering;   // CIDSystemInfo Ordering and Supplement
    // Points at the table the builder returns, which works because the builders hand out a
    // reference to a table that outlives the call; a builder returning by value would not compile
    // here.
    const std::string* map;  // expected GlyphMap, nullptr for empty
  };
  const Case cases[] = {
      {"UniGB-UCS2-H", "/UniGB-UCS2-H", "(GB1) /Supplement 2", nullptr},
      {"RKSJ through a reference", "5 0 R", "(Japan1) /Supplement 2", &BuildRKSJUnicodeTable()},
      {"GBK-EUC-H", "/GBK-EUC-H", "(GB1) /Supplement 2", &BuildGBKUnicodeTable()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    // An object that is just a name, for the row whose Encoding is 5 0 R. The loader has to
    // resolve it before it can recognise the CMap.
    f.Define(5, "/90ms-RKSJ-H");
    f.Define(2, "<< /Type /FontDescriptor /Flags 4 >>");
    f.Define(3, "<< /Subtype /CIDFontType2 /BaseFont /MS-Gothic /FontDescriptor 2 0 R "
                "/CIDSystemInfo << /Registry (Adobe) /Ordering " + c.ordering + " >> >>");
    TPDFFontCollectionData& r =
        f.Load("<< /Subtype /Type0 /BaseFont /MS-Gothic /Encoding " + c.encoding + " /DescendantFonts [3 0 R] >>");
    EXPECT_TRUE(r.IsComposite);
    EXPECT_NE(dynamic_cast<TPDFSimpleTrueTypeRasterizer*>(r.Rasterizer.get()), nullptr);
    // The sizes are compared apart from the contents, so a wrong table shows up as two numbers.
    // The comparison below uses EXPECT_TRUE, which does not print both tables when they differ.
    EXPECT_EQ(r.GlyphMap.size(), c.map ? c.map->size() : 0u);
    if (c.map) {
      EXPECT_TRUE(r.GlyphMap == *c.map);
    }
  }
}

// The installed families standing in for the common CJK base names
// without a program, on this system's fonts: each holds the Latin letters
// and the ideographs of its language (a family of CJK glyphs only, which
// may sort first, is not chosen), and a mincho, song, ming or myeongjo name
// gets a serif family where the language has one installed.
TEST(FontLoader, CJKBaseNamesChooseAnInstalledFamilyHoldingLatinAndCJK) {
  SetFontFamilySource(nullptr);  // the system's own families, whatever ran before
  // The cast to unsigned char matters for family names with bytes above 127: passing a negative
  // char to tolower is undefined.
  auto lower = [](std::string n) {
    for (char& c : n) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return n;
  };
  // Judges a family by words in its name, found anywhere and in either case: SimSun matches
  // through sun and PMingLiU through ming. The same test is applied to the families installed and
  // to the one chosen, so a new serif family name may need its word added here.
  auto serifFamily = [&](const std::string& family) {
    const std::string n = lower(family);
    for (const char* w : {"mincho", "ming", "song", "sun", "batang", "myeongjo", "serif"})
      if (n.find(w) != std::string::npos) return true;
    return false;
  };
  struct Case {
    const char* baseFont;
    const char* encoding;
    const char* ordering;
    int32_t charset;  // of the language
    // A character the language's fonts must hold, not strictly an ideograph: some Japanese rows
    // use the kana U+3042 and the Korean rows the Hangul syllable U+D55C.
    char32_t ideograph;
    bool serif;
  };
  const Case cases[] = {
      {"Ryumin-Light", "UniJIS-UCS2-H", "Japan1", 128, U'\u65E5', true},
      {"HeiseiMin-W3", "EUC-H", "Japan1", 128, U'\u3042', true},
      {"GothicBBB-Medium", "UniJIS-UCS2-H", "Japan1", 128, U'\u65E5', false},
      {"HeiseiKakuGo-W5", "UniJIS-UCS2-H", "Japan1", 128, U'\u3042', false},
      {"STSong-Light", "UniGB-UCS2-H", "GB1", 134, U'\u4E2D', true},
      {"STHeiti-Regular", "GBK-EUC-H", "GB1", 134, U'\u4E2D', false},
      {"MSung-Light", "UniCNS-UCS2-H", "CNS1", 136, U'\u9AD4', true},
      {"MHei-Medium", "UniCNS-UCS2-H", "CNS1", 136, U'\u9AD4', false},
      {"HYSMyeongJo-Medium", "UniKS-UCS2-H", "Korea1", 129, U'\uD55C', true},
      {"HYGoThic-Medium", "UniKS-UCS2-H", "Korea1", 129, U'\uD55C', false},
  };
  int checked = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.baseFont);
    const std::vector<std::string> families = plat::InstalledFontFamilyNames(c.charset);
    // Rows for a language with no installed family, or whose CMap file is not found, are passed
    // over. Counting the rest in checked lets the test report itself as skipped when nothing was
    // tested, where it would otherwise pass without a single check.
    if (families.empty() || !FindPredefinedCMapFile(c.encoding)) continue;  // nothing to choose from here
    Fixture f;
    f.Define(2, std::string("<< /Type /FontDescriptor /FontName /") + c.baseFont + " /Flags 4 >>");
    f.Define(3, std::string("<< /Subtype /CIDFontType0 /BaseFont /") + c.baseFont +
                    " /FontDescriptor 2 0 R /CIDSystemInfo << /Registry (Adobe) /Ordering (" + c.ordering +
                    ") /Supplement 2 >> >>");
    TPDFFontCollectionData& r = f.Load(std::string("<< /Subtype /Type0 /BaseFont /") + c.baseFont + " /Encoding /" +
                                       c.encoding + " /DescendantFonts [3 0 R] >>");
    auto* producer = dynamic_cast<TPDFSimpleTrueTypeRasterizer*>(r.Rasterizer.get());
    ASSERT_NE(producer, nullptr);
    const plat::TFont& font = producer->Font();
    plat::TInstalledFont installed;
    // The name the loader asks for may be resolved to another family by the system, so the serif
    // checks below look at the family actually matched and not at font.Name.
    ASSERT_TRUE(plat::MatchInstalledFont(font, installed)) << font.Name;
    EXPECT_TRUE(plat::FontHasCharacter(font, U'A')) << font.Name << " (" << installed.Family << ")";
    EXPECT_TRUE(plat::FontHasCharacter(font, c.ideograph)) << font.Name << " (" << installed.Family << ")";
    bool serifInstalled = false;
    for (const std::string& family : families) serifInstalled = serifInstalled || serifFamily(family);
    // A serif name is held to a serif family if the language has one installed; with sans families
    // alone, a sans one is accepted. The gothic names have no such allowance and must not end up
    // with a serif family.
    if (c.serif && serifInstalled) EXPECT_TRUE(serifFamily(installed.Family)) << installed.Family;
    if (!c.serif) EXPECT_FALSE(serifFamily(installed.Family)) << installed.Family;
    ++checked;
  }
  if (checked == 0) GTEST_SKIP() << "no CJK family or no CMap files installed";
}

// The supplement becomes the last part of Ordering, as in Adobe-Japan1-4, so a loader comparing
// the whole string with one fixed supplement would miss the others. The glyph map must be the same
// table for all three.
TEST(FontLoader, EveryJapan1SupplementUsesTheJapaneseMap) {
  for (const char* supplement : {"2", "4", "6"}) {
    SCOPED_TRACE(supplement);
    Fixture f;
    f.Define(3, std::string("<< /Subtype /CIDFontType0 /BaseFont /Ryumin-Light /CIDSystemInfo "
                            "<< /Registry (Adobe) /Ordering (Japan1) /Supplement ") + supplement + " >> >>");
    TPDFFontCollectionData& r =
        f.Load("<< /Subtype /Type0 /BaseFont /Ryumin-Light /Encoding /UniJIS-UCS2-H /DescendantFonts [3 0 R] >>");
    EXPECT_EQ(r.Ordering, std::string("Adobe-Japan1-") + supplement);
    EXPECT_TRUE(r.GlyphMap == BuildJapan1UnicodeTable());
    EXPECT_NE(dynamic_cast<TPDFSimpleTrueTypeRasterizer*>(r.Rasterizer.get()), nullptr);
  }
}

// The dictionary gives nothing but /DW, so the other widths come from the loader. The numbers in
// the keys read as Unicode values: 65 is A, 64257 is U+FB01, and 65377 to 65439 are the half-width
// katakana. Kana such as 12354, U+3042, are not listed and so take the default of 900.
TEST(FontLoader, BuiltInWidthsOfTheJapaneseSubstitute) {
  Fixture f;
  f.Define(2, "<< /Type /FontDescriptor /Flags 4 >>");
  f.Define(3, "<< /Subtype /CIDFontType0 /BaseFont /HeiseiKakuGo-W5 /FontDescriptor 2 0 R /DW 900 >>");
  TPDFFontCollectionData& r =
      f.Load("<< /Subtype /Type0 /BaseFont /HeiseiKakuGo-W5 /Encoding /UniJIS-UCS2-H /DescendantFonts [3 0 R] >>");
  EXPECT_EQ(CIDWidth(r, "Default"), 900);
  const std::map<std::string, int32_t> expected = {{"CID:32", 278},    {"CID:48", 556},    {"CID:65", 667},
                                                   {"CID:97", 556},    {"CID:64257", 500}, {"CID:65377", 500},
                                                   {"CID:65439", 500}, {"CID:12354", -1}};
  for (const auto& [key, width] : expected) EXPECT_EQ(CIDWidth(r, key), width) << key;
  EXPECT_NE(dynamic_cast<TPDFSimpleTrueTypeRasterizer*>(r.Rasterizer.get()), nullptr);
}

// The font name shows which dictionary the record was filled from: Desc for the first descendant,
// Other for the second, Top for the Type0 font itself. Since Load defines the font as object 1,
// the row with [1 0 R] makes the font its own descendant, which would recurse without end if it
// were followed.
TEST(FontLoader, Type0Descendants) {
  struct Case {
    const char* what;
    const char* descendants;
    const char* fontName;
  };
  const Case cases[] = {
      {"one element", "[3 0 R]", "Desc"},
      {"two elements: the first", "[3 0 R 4 0 R]", "Desc"},
      {"empty: an installed substitute", "[]", "Top"},
      {"not an array", "/Foo", "Top"},
      {"a Type0 descendant is not followed", "[1 0 R]", "Top"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    f.Define(3, "<< /Subtype /CIDFontType2 /BaseFont /Desc /DW 400 >>");
    f.Define(4, "<< /Subtype /CIDFontType2 /BaseFont /Other >>");
    TPDFFontCollectionData& r = f.Load(std::string("<< /Subtype /Type0 /BaseFont /Top /Encoding /Identity-H "
                                                   "/DescendantFonts ") + c.descendants + " >>");
    // The descendant is read into the record of the Type0 font and gets no entry of its own, so
    // there is one entry and it keeps object number 1.
    EXPECT_EQ(f.fonts.Entries.size(), 1u);
    EXPECT_TRUE(r.IsComposite);
    EXPECT_EQ(r.CMapName, "Identity-H");
    EXPECT_EQ(r.ObjectNumber, 1u);
    EXPECT_EQ(r.FontName, c.fontName);
    EXPECT_NE(r.Rasterizer, nullptr);
  }
}

// Two code spaces compete here: the encoding has one-byte codes up to 7F and two-byte codes from
// 8000, the ToUnicode has two-byte codes throughout. The bytes 41 80 01 42 must give 41, 8001 and
// 42; cutting by the ToUnicode would give 4180 and 0142.
TEST(FontLoader, EmbeddedEncodingCMapCutsStrings) {
  Fixture f;
  f.DefineStream(4, "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                    "2 begincodespacerange <00> <7F> <8000> <FFFF> endcodespacerange\n"
                    "1 begincidrange <00> <7F> 1 endcidrange endcmap");
  // The ToUnicode's two-byte code space does not change the cutting.
  f.DefineStream(5, "begincodespacerange <0000> <FFFF> endcodespacerange\n"
                    "1 beginbfchar <0041> <0058> endbfchar");
  f.Define(3, "<< /Subtype /CIDFontType2 /BaseFont /X >>");
  f.Load("<< /Subtype /Type0 /BaseFont /X /Encoding 4 0 R /ToUnicode 5 0 R /DescendantFonts [3 0 R] >>");
  TCorvaneCodeList codes;
  f.fonts.StringToCodes("\x41\x80\x01\x42", codes);
  EXPECT_EQ(codes, (TCorvaneCodeList{0x41, 0x8001, 0x42}));
  std::u16string text;
  // The one-byte code 41 finds the entry written as <0041>, because codes are matched by value and
  // not by the number of bytes they were written with.
  f.fonts.CodeToUnicode(0x41, text);
  EXPECT_EQ(text, u"X");
}

TEST(FontLoader, UnicodeEncodingCMapsGiveTheText) {
  // No ToUnicode: a Unicode CMap, named or embedded (its name in the stream
  // dictionary or only in its text), reads its codes as the text; any other
  // embedded CMap reads the text of the CIDs it gives.
  const std::string cmapText = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                               "/CMapName /UniJIS-UCS2-H def /CMapType 1 def\n"
                               "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
                               "1 begincidrange <0020> <007E> 1 endcidrange endcmap";
  struct Case {
    const char* what;
    std::string encoding;    // a name, or "stream" for object 5
    std::string streamText;  // its text
    const char* streamName;  // its dictionary's /CMapName; empty: none
    const char* ordering;
    std::string shown;
    std::u16string text;
  };
  // The shown strings with zero bytes carry their length, 14 bytes for seven two-byte characters.
  // In the UTF-16 row D840 DC0B is one character, U+2000B, followed by 4E2D. In the last row H is
  // 48, seven past the start of the range, so its CID is 34 + 7 = 41, and that CID's text in
  // Japan1 is H again.
  const Case cases[] = {
      {"UCS-2 by name", "/UniJIS-UCS2-H", "", "", "Japan1", std::string("\0t\0e\0x\0t\0 \0O\0K", 14), u"text OK"},
      {"UCS-2 by name, kana", "/UniJIS-UCS2-H", "", "", "Japan1", "\x30\x42\x65\xE5", u"\u3042\u65E5"},
      {"UCS-2 embedded, named in its dictionary", "stream", cmapText, "UniJIS-UCS2-H", "Japan1",
       std::string("\0t\0e\0x\0t\0 \0O\0K", 14), u"text OK"},
      {"UCS-2 embedded, named in its text only", "stream", cmapText, "", "Japan1",
       std::string("\0t\0e\0x\0t", 8), u"text"},
      {"UTF-16 by name", "/UniGB-UTF16-H", "", "", "GB1", "\xD8\x40\xDC\x0B\x4E\x2D", u"\U0002000B\u4E2D"},
      {"an embedded CMap of CIDs", "stream",
       "begincmap 1 begincodespacerange <00> <FF> endcodespacerange 1 begincidrange <41> <5A> 34 endcidrange endcmap",
       "", "Japan1", "HI", u"HI"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    f.DefineStream(5, c.streamText);
    // Written into the stream's dictionary before the font is loaded. Rows with an empty name
    // leave the key out, so the loader has the CMap's text alone to go by.
    if (*c.streamName)
      static_cast<TPDFStream*>(f.objects[5])->Dictionary()->SetValue("CMapName", f.structure.NewName(c.streamName));
    f.Define(3, std::string("<< /Subtype /CIDFontType0 /BaseFont /Ryumin-Light /CIDSystemInfo << /Registry (Adobe) "
                            "/Ordering (") + c.ordering + ") /Supplement 2 >> >>");
    f.Load("<< /Subtype /Type0 /BaseFont /Ryumin-Light /Encoding " +
           (c.encoding == "stream" ? std::string("5 0 R") : c.encoding) + " /DescendantFonts [3 0 R] >>");
    TCorvaneCodeList codes;
    f.fonts.StringToCodes(c.shown, codes);
    std::u16string text, one;
    for (uint32_t code : codes) {
      // The same string is passed for each code, so this relies on CodeToUnicode replacing its
      // contents; if it appended, earlier characters would be repeated in the text.
      f.fonts.CodeToUnicode(code, one);
      text += one;
    }
    EXPECT_EQ(text, c.text);
  }
}

#ifdef HAS_TYPE1_DECODER
TEST(FontLoader, EmbeddedCFFOutlines) {
  // The same OpenType font with CFF outlines as FontFile3 /OpenType and as a
  // FontFile2 that turns out to hold CFF: both drawn by the CFF producer.
  struct Case {
    const char* what;
    const char* descriptorKey;
    const char* streamDict;
  };
  const Case cases[] = {
      {"FontFile3 OpenType", "FontFile3", "<< /Subtype /OpenType >>"},
      {"FontFile2 holding CFF", "FontFile2", "<< >>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    TPDFIndRef* stream = f.DefineStream(3, ReadTestFile("cff.otf"));
    // The streams made by the fixture have a dictionary of their own, so the row's entries are
    // parsed separately and the Subtype is copied across. An empty dictionary leaves the stream
    // without one, as is usual for a FontFile2.
    auto* streamDict = dynamic_cast<TPDFDictionary*>(f.structure.ParseText(c.streamDict));
    if (streamDict->Count() > 0)
      static_cast<TPDFStream*>(f.objects[3])->Dictionary()->SetValue("Subtype", streamDict->GetValue("Subtype", false));
    (void)stream;
    f.Define(2, std::string("<< /Type /FontDescriptor /Flags 32 /") + c.descriptorKey + " 3 0 R >>");
    TPDFFontCollectionData& r = f.Load(std::string("<< /Subtype /") +
                                       (std::string(c.descriptorKey) == "FontFile3" ? "Type1" : "TrueType") +
                                       " /BaseFont /X /FontDescriptor 2 0 R >>");
    EXPECT_EQ(r.ProgramKind, TFontProgramKind::OpenType);
    auto* cff = dynamic_cast<TPDFType1Decoder*>(r.Rasterizer.get());
    ASSERT_NE(cff, nullptr);
    EXPECT_GT(cff->Charstrings.Count(), 0);
  }
}
#endif

#ifdef HAS_TYPE1_DECODER
TEST(FontLoader, ProgramTakenByWhatItsBytesAre) {
  // A program is read as what its bytes are, whichever descriptor key holds
  // it and whatever subtype the font or the stream declares.
  enum Producer { kTrueType, kType1OrCFF };
  struct Case {
    const char* what;
    const char* subtype;
    const char* key;
    const char* streamSubtype;  // empty: none
    const char* file;
    TFontProgramKind kind;
    Producer producer;
  };
  // In these rows the descriptor key, the stream's Subtype or the font's Subtype disagrees with
  // the file, or, in the last, the lengths that usually go with a Type 1 program are left out. The
  // kind expected follows the file in each of them.
  const Case cases[] = {
      {"TrueType filed as OpenType", "TrueType", "FontFile3", "OpenType", "outline.ttf", TFontProgramKind::TrueType,
       kTrueType},
      {"TrueType under a Type 1 font", "Type1", "FontFile3", "OpenType", "outline.ttf", TFontProgramKind::TrueType,
       kTrueType},
      {"TrueType as FontFile2 of a Type 1 font", "Type1", "FontFile2", "", "outline.ttf", TFontProgramKind::TrueType,
       kTrueType},
      {"TrueType of a CIDFontType2 as OpenType", "CIDFontType2", "FontFile3", "OpenType", "outline.ttf",
       TFontProgramKind::TrueType, kTrueType},
      {"TrueType of a CIDFontType0", "CIDFontType0", "FontFile3", "OpenType", "outline.ttf",
       TFontProgramKind::TrueType, kTrueType},
      {"OpenType CFF as FontFile2", "TrueType", "FontFile2", "", "nimbus_subset.otf", TFontProgramKind::OpenType,
       kType1OrCFF},
      {"OpenType CFF as FontFile", "Type1", "FontFile", "", "nimbus_subset.otf", TFontProgramKind::OpenType,
       kType1OrCFF},
      {"OpenType CFF of a CIDFontType2", "CIDFontType2", "FontFile3", "OpenType", "nimbus_subset.otf",
       TFontProgramKind::OpenType, kType1OrCFF},
      {"bare CFF filed as OpenType", "Type1", "FontFile3", "OpenType", "nimbus_subset.cff", TFontProgramKind::CFF,
       kType1OrCFF},
      {"bare CFF of a TrueType font", "TrueType", "FontFile3", "Type1C", "nimbus_subset.cff", TFontProgramKind::CFF,
       kType1OrCFF},
      {"Type 1 (PFB) as FontFile3", "Type1", "FontFile3", "Type1C", "type1/fixture.pfb", TFontProgramKind::Type1,
       kType1OrCFF},
      {"Type 1 (PFA) as FontFile2", "Type1", "FontFile2", "", "type1/fixture.pfa", TFontProgramKind::Type1,
       kType1OrCFF},
      {"Type 1 (PFA) as FontFile without lengths", "Type1", "FontFile", "", "type1/fixture.pfa",
       TFontProgramKind::Type1, kType1OrCFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    f.DefineStream(3, ReadTestFile(c.file));
    if (*c.streamSubtype)
      static_cast<TPDFStream*>(f.objects[3])->Dictionary()->SetValue("Subtype", f.structure.NewName(c.streamSubtype));
    f.Define(2, std::string("<< /Type /FontDescriptor /Flags 32 /") + c.key + " 3 0 R >>");
    // A CIDFont is not selected directly: it becomes object 4 and is reached as the descendant of
    // a Type0 font, while the simple subtypes refer to the descriptor themselves.
    const bool cid = std::string(c.subtype).starts_with("CIDFontType");
    if (cid)
      f.Define(4, std::string("<< /Subtype /") + c.subtype + " /BaseFont /X /FontDescriptor 2 0 R >>");
    TPDFFontCollectionData& r =
        cid ? f.Load("<< /Subtype /Type0 /BaseFont /X /Encoding /Identity-H /DescendantFonts [4 0 R] >>")
            : f.Load(std::string("<< /Subtype /") + c.subtype + " /BaseFont /X /FontDescriptor 2 0 R >>");
    EXPECT_EQ(r.ProgramKind, c.kind);
    // A substitute would also bring a TrueType producer with glyphs, so the checks on the producer
    // could pass with the embedded program ignored. This one rules that out.
    EXPECT_FALSE(r.SubstituteFont.has_value());
    if (c.producer == kTrueType) {
      auto* tt = dynamic_cast<TPDFTrueTypeRasterizer2*>(r.Rasterizer.get());
      ASSERT_NE(tt, nullptr);
      EXPECT_TRUE(tt->Parser.HasGlyphs());
    } else {
      auto* d = dynamic_cast<TPDFType1Decoder*>(r.Rasterizer.get());
      ASSERT_NE(d, nullptr);
      EXPECT_GT(d->Charstrings.Count(), 0);
    }
  }
}
#endif

// Even with glyph production on, an object that is no dictionary still gives a record, with the
// default name and texts but no producer, so code that draws from a record has to allow for a null
// Rasterizer.
TEST(FontLoader, OddFontObjects) {
  Fixture f;
  // Not a dictionary: a record in the start state.
  TPDFFontCollectionData& r = f.Load("42");
  EXPECT_EQ(r.FontName, "Arial");
  EXPECT_EQ(r.Rasterizer, nullptr);
  EXPECT_EQ(r.UnicodeTexts['A'], u"A");
  // Type 3: its own producer, the widths of the dictionary, the missing
  // width (here through a reference) elsewhere.
  f.Define(3, "<< /Type /FontDescriptor /MissingWidth 4 0 R >>");
  f.Define(4, "500");
  // Loaded as object 2 so that it gets its own record beside that of object 1. Its descriptor and
  // the width behind it were defined just before, as selecting the font reads them.
  f.fonts.SelectFont(f.Define(2, "<< /Subtype /Type3 /FirstChar 65 /LastChar 65 /Widths [321] /CharProcs << >> "
                                 "/FontDescriptor 3 0 R >>"));
  EXPECT_EQ(f.fonts.Current->ProgramKind, TFontProgramKind::Type3);
  EXPECT_NE(dynamic_cast<TPDFType3Rasterizer*>(f.fonts.Current->Rasterizer.get()), nullptr);
  // The range 65 to 65 covers a single code, which takes 321 from the array; 66 lies outside it
  // and gets the 500 that /MissingWidth reaches through object 4.
  EXPECT_EQ(f.fonts.Current->Widths[65], 321);
  EXPECT_EQ(f.fonts.Current->Widths[66], 500);
}

}  // namespace
}  // namespace engine
