// CFF font programs: DICT text, strings, charsets, encodings, CID-keyed fonts
// with FDSelect and Font DICT matrices, and OpenType wrapping.
#include <gtest/gtest.h>

#include <algorithm>
#include <malloc.h>

#include "charstring_test.h"
#include "engine/fonts/CorvaneType1Decoder.h"
#include "testing/RecordingCanvas.h"
#include "testing/TestSupport.h"

namespace engine {
namespace {

using cstest::N;
using cstest::Op;

std::string B(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

// A DICT integer in the fixed five-byte form, so offsets can be patched in.
std::string Int(int32_t v) {
  return B({29, (v >> 24) & 0xFF, (v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF});
}

std::string Index(const std::vector<std::string>& items) {
  if (items.empty()) return B({0, 0});
  std::string out = B({static_cast<int>(items.size() >> 8), static_cast<int>(items.size() & 0xFF), 4});
  uint32_t offset = 1;
  auto put = [&](uint32_t v) { out += B({int(v >> 24), int((v >> 16) & 0xFF), int((v >> 8) & 0xFF), int(v & 0xFF)}); };
  put(offset);
  for (const auto& it : items) put(offset += static_cast<uint32_t>(it.size()));
  for (const auto& it : items) out += it;
  return out;
}

// A private DICT with its local subroutines right after it.
std::string PrivateWithSubrs(const std::string& dict, const std::vector<std::string>& subrs) {
  std::string head = dict + (subrs.empty() ? "" : Int(0) + B({19}));
  if (!subrs.empty()) head = dict + Int(static_cast<int32_t>(head.size())) + B({19});
  return head + (subrs.empty() ? "" : Index(subrs));
}

// Lays a CFF font out: header, Name, Top DICT, String and Global Subr
// INDEXes, then the body pieces in order. Top DICT entries whose operand is
// a body piece name the piece's offset.
struct CFFBuilder {
  std::vector<std::string> strings, charstrings;
  std::string topExtra;    // raw Top DICT entries
  std::string charset;     // body bytes, or empty for a predefined id
  int32_t charsetId = 0;
  std::string encoding;
  int32_t encodingId = 0;
  std::string privateDict;  // with its subroutines (PrivateWithSubrs)
  int32_t privateDictSize = 0;
  std::string fdselect;
  std::vector<std::string> fdDicts;  // Font DICT entries, without Private
  std::vector<std::pair<std::string, int32_t>> fdPrivates;

  std::string Build() const {
    // Two passes: the Top DICT has a fixed size, so offsets settle at once.
    std::string top, body;
    for (int pass = 0; pass < 2; ++pass) {
      std::string head = B({1, 0, 4, 4}) + Index({"F"});
      size_t bodyStart = head.size() + Index({top}).size() + Index(strings).size() + Index({}).size();
      body.clear();
      auto place = [&](const std::string& piece) {
        int32_t at = static_cast<int32_t>(bodyStart + body.size());
        body += piece;
        return at;
      };
      top = topExtra;
      top += Int(place(Index(charstrings))) + B({17});
      top += (charset.empty() ? Int(charsetId) : Int(place(charset))) + B({15});
      top += (encoding.empty() ? Int(encodingId) : Int(place(encoding))) + B({16});
      if (!privateDict.empty()) top += Int(privateDictSize) + Int(place(privateDict)) + B({18});
      if (!fdselect.empty()) top += Int(place(fdselect)) + B({12, 37});
      if (!fdDicts.empty()) {
        std::vector<std::string> fds;
        for (size_t i = 0; i < fdDicts.size(); ++i) {
          int32_t at = place(fdPrivates[i].first);
          fds.push_back(fdDicts[i] + Int(fdPrivates[i].second) + Int(at) + B({18}));
        }
        top += Int(place(Index(fds))) + B({12, 36});
      }
      if (pass == 1) return head + Index({top}) + Index(strings) + Index({}) + body;
    }
    return {};
  }
};

struct DictCase {
  const char* what;
  std::string bytes;
  TCFFDictKind kind;
  const char* text;
};

TEST(CFFDict, OperandsAndEntries) {
  const DictCase cases[] = {
      {"28 form", B({28, 0xFC, 0x18, 10}), TCFFDictKind::Private, "<< /StdHW -1000 >>"},
      {"29 form and one-byte forms", B({29, 0, 1, 0, 0, 139, 247, 0, 251, 0, 254, 255, 12, 12}),
       TCFFDictKind::Private, "<< /StemSnapH [ 65536 0 108 -108 -1131 ] >>"},
      {"private is offset then size", B({28, 0, 45, 28, 3, 0xE8, 18}), TCFFDictKind::Top,
       "<< /Private [ 1000 45 ] >>"},
      {"reals in plain decimal",
       B({30, 0x0A, 0x00, 0x05, 0xFF, 139, 139, 30, 0x5C, 0x4F, 139, 139, 12, 7}), TCFFDictKind::Top,
       "<< /FontMatrix [ 0.0005 0 0 0.0005 0 0 ] >>"},
      {"negative real with exponent", B({30, 0xE1, 0xB3, 0xFF, 12, 9}), TCFFDictKind::Private, "<< /BlueScale -1000 >>"},
      {"absurd exponent reads as 0", B({30, 0x1B, 0x99, 0x9F, 12, 9}), TCFFDictKind::Private, "<< /BlueScale 0 >>"},
      {"array keys take every operand", B({139, 140, 141, 142, 5}), TCFFDictKind::Top, "<< /FontBBox [ 0 1 2 3 ] >>"},
      {"unknown operators drop their operands", B({140, 12, 99, 141, 10}), TCFFDictKind::Private,
       "<< /StdHW 2 >>"},
      {"standard string", B({139, 0}), TCFFDictKind::Top, "<< /version (.notdef) >>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TPDFType1Decoder d;
    EXPECT_EQ(d.DecodeDict(c.bytes, c.kind), c.text);
  }
}

TEST(CFFFont, StringsAndUnbalancedParentheses) {
  CFFBuilder b;
  b.strings = {"a(b\\", "Glyph1"};
  b.topExtra = Int(391) + B({1});  // Notice
  b.charstrings = {cstest::Encode({Op(14)}, true), cstest::Encode({N(5), N(5), Op(21), Op(14)}, true)};
  b.charset = B({0, 0x01, 0x88});  // glyph 1 is string 392
  TPDFType1Decoder d;
  ASSERT_TRUE(d.LoadCFFData(b.Build()));
  EXPECT_EQ(d.SIDToString(0), ".notdef");
  EXPECT_EQ(d.SIDToString(390), "Semibold");
  EXPECT_EQ(d.SIDToString(391), "a(b\\");
  EXPECT_EQ(d.SIDToString(393), "");
  EXPECT_EQ(d.SIDToString(-1), "");
  auto* notice = dynamic_cast<TPDFString*>(d.FontDict->GetValue("Notice", false));
  ASSERT_NE(notice, nullptr);
  EXPECT_EQ(notice->Value(), "a(b\\");
  EXPECT_EQ(d.GlyphNames[1], "Glyph1");
  EXPECT_EQ(d.FontKind, 2);
}

TEST(CFFFont, PredefinedCharsetsUseTheirRealIds) {
  struct CharsetCase {
    int32_t id;
    std::vector<std::string> names;
    bool notdefDraws;
  } cases[] = {
      {0, {".notdef", "space", "exclam"}, false},
      {1, {".notdef", "space", "exclamsmall"}, true},
      {2, {".notdef", "space", "dollaroldstyle"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    CFFBuilder b;
    b.charsetId = c.id;
    b.charstrings.assign(3, cstest::Encode({N(1), N(1), Op(21), Op(14)}, true));
    TPDFType1Decoder d;
    d.LoadCFFData(b.Build());
    ASSERT_EQ(d.GlyphNames.Count(), 3);
    for (int32_t g = 0; g < 3; ++g) EXPECT_EQ(d.GlyphNames[g], c.names[g]);
    EXPECT_EQ(d.GetCharstring(".notdef").empty(), !c.notdefDraws);
  }
}

TEST(CFFFont, Encodings) {
  CFFBuilder b;
  b.charstrings.assign(3, cstest::Encode({Op(14)}, true));
  b.charset = B({0, 0, 34, 0, 35});  // A, B
  // Format 0 with the supplement bit: A at 65, B at 66, and "C" (SID 36)
  // added at 67.
  b.encoding = B({0x80, 2, 65, 66, 1, 67, 0, 36});
  TPDFType1Decoder d;
  d.LoadCFFData(b.Build());
  EXPECT_EQ(d.Encoding[65], "A");
  EXPECT_EQ(d.Encoding[66], "B");
  EXPECT_EQ(d.Encoding[67], "C");
  EXPECT_EQ(d.Encoding[68], ".notdef");

  b.encoding = B({1, 1, 97, 1});  // format 1: codes 97 and 98
  TPDFType1Decoder ranges;
  ranges.LoadCFFData(b.Build());
  EXPECT_EQ(ranges.Encoding[97], "A");
  EXPECT_EQ(ranges.Encoding[98], "B");

  b.encoding.clear();
  b.encodingId = 1;
  TPDFType1Decoder expert;
  expert.LoadCFFData(b.Build());
  EXPECT_EQ(expert.Encoding[0x21], "exclamsmall");
  b.encodingId = 0;
  TPDFType1Decoder standard;
  standard.LoadCFFData(b.Build());
  EXPECT_EQ(standard.Encoding[0x41], "A");
  EXPECT_EQ(standard.Encoding[0xC1], "grave");
}

TEST(CFFFont, TopMatrixSetsTheScale) {
  for (auto [bytes, scale] : {std::pair{B({30, 0x0A, 0x00, 0x05, 0xFF}), 0.5}, std::pair{B({139}), 1.0}}) {
    CFFBuilder b;
    b.topExtra = bytes + B({139, 139}) + bytes + B({139, 139, 12, 7});
    b.charstrings = {cstest::Encode({Op(14)}, true)};
    TPDFType1Decoder d;
    d.LoadCFFData(b.Build());
    EXPECT_DOUBLE_EQ(d.GetFontMatrixScale(), scale);
  }
}

// The whole Top DICT matrix maps the outline: a slant leans it, an offset
// moves it, a plain scale only scales it. A vertical stroke of 100 units
// from the origin.
TEST(CFFFont, TopMatrixMapsTheOutline) {
  const std::string m001 = B({30, 0x0A, 0x00, 0x1F}), m0005 = B({30, 0x0A, 0x00, 0x05, 0xFF}),
                    m002 = B({30, 0x0A, 0x00, 0x2F}), zero = B({139});
  struct Case {
    const char* what;
    std::string matrix;
    const char* outline;
  };
  const Case cases[] = {
      {"slanted", m001 + zero + m0005 + m001 + zero + zero, "MoveTo 0 0\nLineTo 50 100\nClosePath\n"},
      {"offset", m001 + zero + zero + m001 + B({30, 0x0A, 0x01, 0xFF}) + zero,
       "MoveTo 10 0\nLineTo 10 100\nClosePath\n"},
      {"plain scale", m002 + zero + zero + m002 + zero + zero, "MoveTo 0 0\nLineTo 0 200\nClosePath\n"},
      {"a point is no matrix", zero + zero + zero + zero + zero + zero, "MoveTo 0 0\nLineTo 0 100\nClosePath\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CFFBuilder b;
    b.topExtra = c.matrix + B({12, 7});
    b.charstrings = {cstest::Encode({Op(14)}, true),
                     cstest::Encode({N(0), N(0), Op(21), N(0), N(100), Op(5), Op(14)}, true)};
    b.charset = B({0, 0, 34});  // glyph 1 is A
    TPDFType1Decoder d;
    ASSERT_TRUE(d.LoadCFFData(b.Build()));
    testsupport::RecordingCanvas canvas;
    EXPECT_TRUE(d.DrawGlyph(canvas, TPDFMatrix{}, 0, 0, "A"));
    EXPECT_EQ(canvas.Text(), c.outline);
  }
}

// Two Font DICTs: FD 0 plain, FD 1 with a half-size matrix; each has its own
// local subroutine 0 drawing a line of its own length.
TEST(CFFFont, CIDKeyedFontDrawsEachGlyphWithItsFontDict) {
  CFFBuilder b;
  b.strings = {"Adobe", "Identity"};
  b.topExtra = Int(391) + Int(392) + B({139, 12, 30});  // ROS
  b.charstrings = {cstest::Encode({Op(14)}, true), cstest::Encode({N(0), Op(22), N(-107), Op(10), Op(14)}, true),
                   cstest::Encode({N(0), Op(22), N(-107), Op(10), Op(14)}, true)};
  b.charset = B({2, 0, 10, 0, 1});  // CIDs 10 and 11
  b.fdselect = B({3, 0, 2, 0, 0, 0, 0, 2, 1, 0, 3});  // glyphs 0-1 in FD 0, glyph 2 in FD 1
  b.fdDicts = {"", B({30, 0x0A, 0x00, 0x05, 0xFF, 139, 139, 30, 0x0A, 0x00, 0x05, 0xFF, 139, 139, 12, 7})};
  for (int len : {100, 40}) {
    std::string priv = PrivateWithSubrs("", {cstest::Encode({N(len), Op(6), Op(11)}, true)});
    b.fdPrivates.push_back({priv, static_cast<int32_t>(priv.size() - Index({cstest::Encode({N(len), Op(6), Op(11)}, true)}).size())});
  }
  TPDFType1Decoder d;
  ASSERT_TRUE(d.LoadCFFData(b.Build()));
  EXPECT_TRUE(d.IsCIDFont);
  ASSERT_EQ(d.GlyphNames.Count(), 3);
  EXPECT_EQ(d.GlyphNames[1], "CID:10");
  EXPECT_EQ(d.GlyphNames[2], "CID:11");
  EXPECT_DOUBLE_EQ(d.GetFontMatrixScale(), 1.0);
  testsupport::RecordingCanvas canvas;
  EXPECT_TRUE(d.DrawGlyph(canvas, TPDFMatrix{}, 0, 0, "CID:10"));
  EXPECT_TRUE(d.DrawGlyph(canvas, TPDFMatrix{}, 0, 0, "GID:11"));
  EXPECT_EQ(canvas.Text(), "MoveTo 0 0\nLineTo 100 0\nClosePath\nMoveTo 0 0\nLineTo 20 0\nClosePath\n");
}

// Heap bytes in use (main arena and mapped blocks); 0 where the allocator
// does not say (sanitizer builds).
size_t HeapInUse() {
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

// A subset of a CJK font keeps every glyph slot of its whole font, nearly
// all of them empty: a glyph costs a few bytes, so the font in memory stays
// within a small multiple of its program, whatever its glyph count.
TEST(CFFFont, CIDKeyedFontMemoryFollowsItsProgramSize) {
  struct Case {
    const char* what;
    std::string charset;
    const char* cid7;  // the key of glyph 7
  } cases[] = {
      {"CIDs as glyphs", B({2, 0, 1, 0xFF, 0xFD}), "CID:7"},
      {"shifted CIDs", B({2, 0x75, 0x30, 0xFF, 0xFD}), "CID:30006"},
      {"ranges out of order", B({2, 0x80, 0, 0, 9, 0, 1, 0xFF, 0xF3}), "CID:32774"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CFFBuilder b;
    b.strings = {"Adobe", "Identity"};
    b.topExtra = Int(391) + Int(392) + B({139, 12, 30});  // ROS
    b.charstrings.assign(65535, cstest::Encode({Op(14)}, true));
    b.charstrings[7] = cstest::Encode({N(0), N(0), Op(21), N(0), N(100), Op(5), Op(14)}, true);
    b.charset = c.charset;
    b.fdselect = B({3, 0, 1, 0, 0, 0, 0xFF, 0xFF});  // every glyph in FD 0
    b.fdDicts = {""};
    b.fdPrivates = {{"", 0}};
    const std::string program = b.Build();
    const size_t before = HeapInUse();
    TPDFType1Decoder d;
    ASSERT_TRUE(d.LoadCFFData(program));
    ASSERT_EQ(d.GlyphNames.Count(), 65535);
    EXPECT_EQ(d.GlyphNames[7], c.cid7);
    testsupport::RecordingCanvas canvas;
    EXPECT_TRUE(d.DrawGlyph(canvas, TPDFMatrix{}, 0, 0, c.cid7));
    EXPECT_EQ(canvas.Text(), "MoveTo 0 0\nLineTo 0 100\nClosePath\n");
    EXPECT_TRUE(d.GetCharstring("CID:99999").empty());
    const size_t held = HeapInUse() - before;
    if (before > 0) EXPECT_LT(held, 3 * program.size()) << held << " bytes for a program of " << program.size();
  }
}

TEST(GlyphKeys, NamesAndCIDs) {
  TGlyphKeys names;
  for (const char* n : {".notdef", "A", "B", "A"}) names.Add(n);
  EXPECT_EQ(names.IndexOf("A"), 1);  // the first glyph with the key
  EXPECT_EQ(names.IndexOf("a"), -1);
  EXPECT_EQ(names[3], "A");

  // Runs that rise, CIDs close together out of order, CIDs far apart.
  const std::vector<uint32_t> sets[] = {{0, 5, 6, 7, 9}, {0, 9, 5, 6, 5}, {0, 9, 5, 6, 5, 70000}};
  for (const auto& set : sets) {
    TGlyphKeys cids;
    for (uint32_t c : set) cids.AddCID(c);
    ASSERT_EQ(cids.Count(), static_cast<int32_t>(set.size()));
    for (size_t g = 0; g < set.size(); ++g) {
      const std::string key = "CID:" + std::to_string(set[g]);
      SCOPED_TRACE(key);
      EXPECT_EQ(cids[static_cast<int32_t>(g)], key);
      EXPECT_EQ(static_cast<size_t>(cids.IndexOf(key)), std::find(set.begin(), set.end(), set[g]) - set.begin());
    }
    for (const char* absent : {"CID:05", "CID:8", "GID:5", "CID:", "CID:99999999999", "CID:4294967295"})
      EXPECT_EQ(cids.IndexOf(absent), -1) << absent;
    EXPECT_EQ(cids[static_cast<int32_t>(set.size())], "");
    // A name among CIDs keeps every key.
    cids.Add("X");
    EXPECT_EQ(cids.IndexOf("CID:9"), std::find(set.begin(), set.end(), 9u) - set.begin());
    EXPECT_EQ(cids.IndexOf("X"), static_cast<int32_t>(set.size()));
  }
}

TEST(PackedStrings, ReplacedAndOutOfRange) {
  TPackedStrings p;
  p.Add("one");
  p.Add("");
  p.Add("three");
  p.SetString(0, "");
  p.SetString(1, "two!");
  p.SetString(2, "THREE");
  EXPECT_EQ(p[0], "");
  EXPECT_EQ(p[1], "two!");
  EXPECT_EQ(p[2], "THREE");
  EXPECT_EQ(p[3], "");
  EXPECT_EQ(p[-1], "");
  EXPECT_EQ(p.Count(), 3);
}

TEST(CFFFont, OpenTypeWrapping) {
  const std::string dir = std::string(CORVANE_TEST_DATA) + "/";
  TPDFType1Decoder otf, bare;
  ASSERT_TRUE(otf.LoadCFFData(testsupport::ReadFile(dir + "nimbus_subset.otf")));
  plat::TMemoryStream stream;
  stream.SetBytes("junk" + testsupport::ReadFile(dir + "nimbus_subset.cff"));
  stream.SetPosition(4);
  ASSERT_TRUE(bare.LoadCFF(stream));
  ASSERT_GT(otf.GlyphNames.Count(), 1);
  otf.GetGlyphProgram("Aacute");
  bare.GetGlyphProgram("Aacute");
  EXPECT_EQ(cstest::Lines(otf.GlyphProgram), cstest::Lines(bare.GlyphProgram));
  EXPECT_NE(cstest::Lines(otf.GlyphProgram).find("endchar"), std::string::npos);

  // An OpenType font without a "CFF " table reads as nothing.
  std::string noCff = testsupport::ReadFile(dir + "nimbus_subset.otf");
  size_t tag = noCff.find("CFF ");
  ASSERT_NE(tag, std::string::npos);
  noCff.replace(tag, 4, "XXXX");
  TPDFType1Decoder none;
  EXPECT_FALSE(none.LoadCFFData(noCff));
  EXPECT_EQ(none.GlyphNames.Count(), 0);
}

}  // namespace
}  // namespace engine
