// Symbol dictionaries and text regions, arithmetic and Huffman coded.
#include <gtest/gtest.h>

#include "engine/images/CorvaneJBIG2.h"
#include "engine/images/ImageLimits.h"
#include "jbig2_test_writer.h"

using namespace engine;
using namespace jbig2test;

namespace {

int CodeLen(int n) {
  int k = 0;
  while ((1 << k) < n) ++k;
  return k;
}

const std::vector<Picture>& Glyphs() {
  static const std::vector<Picture> g = {
      Picture::FromRows({"###", "#.#", "###"}),
      Picture::FromRows({".#.", "##.", ".#.", "###"}),
      Picture::FromRows({"####.", "#...#", "####.", "#...#"}),
  };
  return g;
}

// Arithmetic symbol dictionary of new symbols (heights must not decrease),
// with the given export runs.
Bytes SymbolDictArith(const std::vector<Picture>& syms, const std::vector<int>& runs, int numEx,
                      int numIn = 0, uint16_t extraFlags = 0) {
  Bytes b;
  Put16(b, extraFlags);
  for (int i = 0; i < 4; ++i) {
    b.push_back(static_cast<uint8_t>(kNominalATX[i]));
    b.push_back(static_cast<uint8_t>(kNominalATY[i]));
  }
  Put32(b, numEx);
  Put32(b, static_cast<uint32_t>(syms.size()));
  MQEncoder e;
  IATables ia(CodeLen(numIn + static_cast<int>(syms.size())));
  int h = 0, w = 0;
  for (size_t i = 0; i < syms.size(); ++i) {
    if (i == 0 || syms[i].H != h) {
      if (i != 0) e.EncodeInt(ia.DW, 0, true);
      e.EncodeInt(ia.DH, syms[i].H - h);
      h = syms[i].H;
      w = 0;
    }
    e.EncodeInt(ia.DW, syms[i].W - w);
    w = syms[i].W;
    EncodeGeneric(e, syms[i], 0, kNominalATX, kNominalATY);
  }
  e.EncodeInt(ia.DW, 0, true);
  for (int r : runs) e.EncodeInt(ia.EX, r);
  Bytes c = e.Finish();
  b.insert(b.end(), c.begin(), c.end());
  return b;
}

// Text region segment data, arithmetic, REFCORNER top left unless given.
Bytes TextRegionArith(uint32_t w, uint32_t h, const std::vector<Strip>& strips, const std::vector<Picture>& syms,
                      int instances, uint16_t flags = 1 << 4, int32_t x = 0, int32_t y = 0) {
  Bytes b = RegionInfo(w, h, x, y);
  Put16(b, flags);
  Put32(b, instances);
  std::vector<int> advance;
  const bool transposed = flags & 0x40;
  for (const auto& s : syms) advance.push_back(transposed ? s.H : s.W);
  MQEncoder e;
  IATables ia(CodeLen(static_cast<int>(syms.size())));
  int32_t ds = (flags >> 10) & 0x1F;
  if (ds & 0x10) ds -= 32;
  EncodeTextArith(e, ia, CodeLen(static_cast<int>(syms.size())), strips, advance, ds);
  Bytes c = e.Finish();
  b.insert(b.end(), c.begin(), c.end());
  return b;
}

// The page the instances give, placed by T.88's rules (right corners advance
// CURS before placing).
Picture Place(int w, int h, const std::vector<Strip>& strips, const std::vector<Picture>& syms,
              int refCorner = 1, bool transposed = false) {
  Picture p(w, h);
  for (const auto& s : strips)
    for (const auto& g : s.Glyphs) {
      const Picture& q = syms[g.Id];
      int x, y;
      if (!transposed) {
        x = g.S;
        y = (refCorner == 0 || refCorner == 2) ? s.T - q.H + 1 : s.T;
      } else {
        y = g.S;
        x = (refCorner == 2 || refCorner == 3) ? s.T - q.W + 1 : s.T;
      }
      for (int j = 0; j < q.H; ++j)
        for (int i = 0; i < q.W; ++i)
          if (q.At(i, j)) p.Set(x + i, y + j, 1);
    }
  return p;
}

TEST(JBIG2Text, ArithmeticDictionaryAndTextRegion) {
  const auto& g = Glyphs();
  std::vector<Strip> strips = {{1, {{0, 1}, {1, 5}, {2, 10}}}, {7, {{2, 0}, {0, 8}}}};
  Bytes s;
  Segment(s, 0, 48, {}, 1, PageInfo(18, 12));
  Segment(s, 1, 0, {}, 1, SymbolDictArith(g, {0, 3}, 3));
  Segment(s, 2, 6, {1}, 1, TextRegionArith(18, 12, strips, g, 5));
  ExpectPage(s, Place(18, 12, strips, g));
}

// Text regions grow a page of unknown height as generic ones do: one
// region a stripe, each ended by its end-of-stripe segment.
TEST(JBIG2Text, StripedPageGrowsWithItsRegions) {
  const auto& g = Glyphs();
  const std::vector<Strip> first = {{1, {{0, 1}, {1, 5}, {2, 10}}}}, second = {{2, {{2, 0}, {0, 8}}}};
  Bytes s;
  Segment(s, 0, 48, {}, 1, PageInfo(18, 0xFFFFFFFF, 0, 0x8000 | 6));
  Segment(s, 1, 0, {}, 1, SymbolDictArith(g, {0, 3}, 3));
  Segment(s, 2, 6, {1}, 1, TextRegionArith(18, 6, first, g, 3, 1 << 4, 0, 0));
  Segment(s, 3, 50, {}, 1, Bytes{0, 0, 0, 5});
  Segment(s, 4, 6, {1}, 1, TextRegionArith(18, 7, second, g, 2, 1 << 4, 0, 6));
  Segment(s, 5, 50, {}, 1, Bytes{0, 0, 0, 12});
  const Picture top = Place(18, 6, first, g), bottom = Place(18, 7, second, g);
  Picture expected(18, 13);
  for (int y = 0; y < 13; ++y)
    for (int x = 0; x < 18; ++x) expected.Set(x, y, y < 6 ? top.At(x, y) : bottom.At(x, y - 6));
  ExpectPage(s, expected);
}

TEST(JBIG2Text, DictionaryInTheGlobals) {
  const auto& g = Glyphs();
  std::vector<Strip> strips = {{2, {{1, 0}, {2, 4}, {0, 10}}}};
  Bytes globals, page;
  Segment(globals, 0, 0, {}, 1, SymbolDictArith(g, {0, 3}, 3));
  Segment(page, 1, 48, {}, 1, PageInfo(14, 8));
  Segment(page, 2, 6, {0}, 1, TextRegionArith(14, 8, strips, g, 3));
  ExpectPage(page, Place(14, 8, strips, g), globals);
}

// Runs 2, 1 export only the third symbol; a text region then sees one symbol,
// with zero-length IDs.
TEST(JBIG2Text, ExportRunsSelectSymbols) {
  const auto& g = Glyphs();
  std::vector<Picture> third = {g[2]};
  std::vector<Strip> strips = {{0, {{0, 0}, {0, 6}}}};
  Bytes s;
  Segment(s, 0, 48, {}, 1, PageInfo(12, 4));
  Segment(s, 1, 0, {}, 1, SymbolDictArith(g, {2, 1}, 1));
  Segment(s, 2, 6, {1}, 1, TextRegionArith(12, 4, strips, third, 2));
  ExpectPage(s, Place(12, 4, strips, third));

  Bytes bad;
  Segment(bad, 0, 48, {}, 1, PageInfo(12, 4));
  Segment(bad, 1, 0, {}, 1, SymbolDictArith(g, {0, 5}, 3));
  TVRXJBIG2Decoder d;
  EXPECT_THROW(d.DecodePage(bad), EJBIG2Error) << "an export run past the symbols";
  Bytes tooMany;
  Segment(tooMany, 0, 48, {}, 1, PageInfo(12, 4));
  Segment(tooMany, 1, 0, {}, 1, SymbolDictArith(g, {0, 3}, 2));
  EXPECT_THROW(d.DecodePage(tooMany), EJBIG2Error) << "more exports than declared";
}

TEST(JBIG2Text, ReferenceCornersTransposedAndOffsets) {
  const auto& g = Glyphs();
  struct Case {
    int refCorner;
    bool transposed;
    int dsOffset;
  };
  const Case cases[] = {{0, false, 0}, {1, false, 2}, {2, false, 0}, {3, false, -3},
                        {0, true, 0},  {1, true, 1},  {2, true, 0},  {3, true, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE("corner " + std::to_string(c.refCorner) + (c.transposed ? " transposed" : "") +
                 " offset " + std::to_string(c.dsOffset));
    std::vector<Strip> strips = {{8, {{0, 1}, {2, 5}, {1, 11}}}, {15, {{1, 2}, {2, 8}}}};
    uint16_t flags = static_cast<uint16_t>((c.refCorner << 4) | (c.transposed ? 0x40 : 0) |
                                           ((c.dsOffset & 0x1F) << 10));
    Bytes s;
    Segment(s, 0, 48, {}, 1, PageInfo(20, 20));
    Segment(s, 1, 0, {}, 1, SymbolDictArith(g, {0, 3}, 3));
    Segment(s, 2, 6, {1}, 1, TextRegionArith(20, 20, strips, g, 5, flags));
    ExpectPage(s, Place(20, 20, strips, g, c.refCorner, c.transposed));
  }
}

// Refined instances in an arithmetic text region, with size changes and
// offsets (a negative RDW of -3 shifts the reference by floor(-1.5) = -2).
TEST(JBIG2Text, ArithmeticTextRegionWithRefinement) {
  const auto& g = Glyphs();
  Picture wide = Picture::FromRows({"#####", "#...#", "#####", "##..#"});
  Picture narrow = Picture::FromRows({"#", "#", "#", "#"});
  Picture same = Picture::FromRows({"###", "###", "###"});
  for (int t = 0; t < 2; ++t) {
    SCOPED_TRACE("refinement template " + std::to_string(t));
    std::vector<Strip> strips = {{1, {{0, 1, &same, 0, 0}, {2, 5, &wide, 1, -1}, {2, 11, &narrow, 0, 0}, {1, 13}}}};
    Bytes b = RegionInfo(20, 6, 0, 0);
    Put16(b, static_cast<uint16_t>(0x0002 | (1 << 4) | (t ? 0x8000 : 0)));  // SB_REFINE, top left
    if (t == 0)
      for (int i = 0; i < 4; ++i) b.push_back(0xFF);  // SBRAT (-1, -1), (-1, -1)
    Put32(b, 4);
    MQEncoder e;
    IATables ia(2);
    EncodeTextArith(e, ia, 2, strips, {3, 3, 5}, 0, &g, t);
    Bytes c = e.Finish();
    b.insert(b.end(), c.begin(), c.end());
    Bytes s;
    Segment(s, 0, 48, {}, 1, PageInfo(20, 6));
    Segment(s, 1, 0, {}, 1, SymbolDictArith(g, {0, 3}, 3));
    Segment(s, 2, 6, {1}, 1, b);
    std::vector<Picture> shown = {same, g[1], wide, narrow};
    std::vector<Strip> placed = {{1, {{0, 1}, {2, 5}, {3, 11}, {1, 13}}}};
    ExpectPage(s, Place(20, 6, placed, shown));
  }
}

// Huffman dictionary with an uncompressed collective bitmap 13 pixels wide
// (two bytes a row) and a Huffman text region with a coded symbol-ID table.
TEST(JBIG2Text, HuffmanDictionaryAndTextRegion) {
  Picture a = Picture::FromRows({"#...#", ".###."});
  Picture b = Picture::FromRows({"########", "#......#"});
  BitWriter d;
  d.Put("10");            // HCDH 2 (B.4)
  d.Put("1110 010");      // DW 5 (B.2)
  d.Put("1110 000");      // DW 3
  d.Put("111111");        // OOB
  d.Put("0 0000");        // BMSIZE 0 (B.1): uncompressed
  d.PutBytes({0x8F, 0xF8, 0x74, 0x08});  // #...#### #####... / .###.#.. ....#...
  d.Put("0 0000");        // export run 0 (B.1)
  d.Put("0 0010");        // export run 2
  Bytes dict;
  Put16(dict, 0x0001);    // SD_HUFF
  Put32(dict, 2);
  Put32(dict, 2);
  dict.insert(dict.end(), d.Data().begin(), d.Data().end());

  BitWriter t;
  for (int i = 0; i < 35; ++i) t.PutValue(i == 1 ? 1 : 0, 4);  // run code: length 1 only
  t.Put("0 0");           // both symbols have 1-bit codes
  t.Align();
  t.Put("0");             // first DT 1 (B.11): STRIPT -1
  t.Put("10 1");          // DT 3: strip at T 2
  t.Put("00 0000001");    // FS 1 (B.6)
  t.Put("0");             // symbol 0
  t.Put("11010");         // DS 2 (B.8)
  t.Put("1");             // symbol 1
  t.Put("01");            // OOB: end of strip
  Bytes text = RegionInfo(16, 5, 0, 0);
  Put16(text, 0x0001 | (1 << 4));  // SB_HUFF, top-left corner
  Put16(text, 0x0000);             // tables B.6, B.8, B.11
  Put32(text, 2);
  text.insert(text.end(), t.Data().begin(), t.Data().end());

  Bytes s;
  Segment(s, 0, 48, {}, 1, PageInfo(16, 5));
  Segment(s, 1, 0, {}, 1, dict);
  Segment(s, 2, 6, {1}, 1, text);
  std::vector<Strip> strips = {{2, {{0, 1}, {1, 7}}}};
  ExpectPage(s, Place(16, 5, strips, {a, b}));
}

// A Huffman dictionary whose height class is one MMR-coded collective
// bitmap of BMSIZE bytes.
TEST(JBIG2Text, HuffmanDictionaryWithMMRCollectiveBitmap) {
  Picture a = Picture::FromRows({"#...#", ".###.", "#...#"});
  Picture b = Picture::FromRows({"########", "#......#", "##....##"});
  Picture coll(13, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 13; ++x) coll.Set(x, y, x < 5 ? a.At(x, y) : b.At(x - 5, y));
  Bytes mmr = MMREncode(coll);
  if (mmr.empty()) GTEST_SKIP() << "tiffcp not installed";
  ASSERT_LT(mmr.size(), 256u);
  BitWriter d;
  d.Put("110");                       // HCDH 3 (B.4)
  d.Put("1110 010 1110 000 111111");  // widths 5, 8, OOB
  if (mmr.size() < 16) {             // BMSIZE (B.1)
    d.Put("0");
    d.PutValue(static_cast<uint32_t>(mmr.size()), 4);
  } else {
    d.Put("10");
    d.PutValue(static_cast<uint32_t>(mmr.size()) - 16, 8);
  }
  d.PutBytes(mmr);
  d.Put("0 0000 0 0010");             // export both
  Bytes dict;
  Put16(dict, 0x0001);
  Put32(dict, 2);
  Put32(dict, 2);
  dict.insert(dict.end(), d.Data().begin(), d.Data().end());
  std::vector<Strip> strips = {{0, {{1, 0}, {0, 9}}}};
  Bytes s;
  Segment(s, 0, 48, {}, 1, PageInfo(16, 3));
  Segment(s, 1, 0, {}, 1, dict);
  Segment(s, 2, 6, {1}, 1, TextRegionArith(16, 3, strips, {a, b}, 2));
  ExpectPage(s, Place(16, 3, strips, {a, b}));
}

// A refined instance in a Huffman text region: its arithmetic data starts at
// the byte boundary after BMSIZE and is BMSIZE bytes long; decoding goes on
// at the byte after them. (The reference decoder refines this instance
// differently, so it is not consulted here.)
TEST(JBIG2Text, HuffmanTextRegionWithRefinement) {
  Picture a = Picture::FromRows({"#...#", ".###."});
  Picture b = Picture::FromRows({"########", "#......#"});
  Picture a2 = Picture::FromRows({"##.##", ".###."});
  BitWriter d;
  d.Put("10 1110010 1110000 111111 00000");
  d.PutBytes({0x8F, 0xF8, 0x74, 0x08});
  d.Put("00000 00010");
  Bytes dict;
  Put16(dict, 0x0001);
  Put32(dict, 2);
  Put32(dict, 2);
  dict.insert(dict.end(), d.Data().begin(), d.Data().end());

  MQEncoder e;
  int atx[2] = {0, 0}, aty[2] = {0, 0};
  EncodeRefinement(e, a2, a, 1, 0, 0, atx, aty);
  Bytes refined = e.Finish();
  refined.push_back(0x00);  // slack inside BMSIZE that the decoder must step over

  BitWriter t;
  for (int i = 0; i < 35; ++i) t.PutValue(i == 1 ? 1 : 0, 4);
  t.Put("0 0");
  t.Align();
  t.Put("0 101 000000001");  // DT 1, DT 3, FS 1
  t.Put("0 1");              // symbol 0, refined
  t.Put("0 0 0 0");          // RDW, RDH, RDX, RDY 0 (B.14)
  t.Put("0");                // BMSIZE with B.1 below
  t.PutValue(static_cast<uint32_t>(refined.size()), 4);
  t.PutBytes(refined);
  t.Put("11010");            // DS 2
  t.Put("1 0");              // symbol 1, not refined
  t.Put("01");               // OOB
  Bytes text = RegionInfo(16, 5, 0, 0);
  Put16(text, 0x0001 | 0x0002 | (1 << 4) | 0x8000);  // SB_HUFF, SB_REFINE, top left, template 1
  Put16(text, 0x0000);
  Put32(text, 2);
  text.insert(text.end(), t.Data().begin(), t.Data().end());

  Bytes s;
  Segment(s, 0, 48, {}, 1, PageInfo(16, 5));
  Segment(s, 1, 0, {}, 1, dict);
  Segment(s, 2, 6, {1}, 1, text);
  std::vector<Strip> strips = {{2, {{0, 1}, {1, 7}}}};
  EXPECT_EQ(Show(Decode(s)), Show(Place(16, 5, strips, {a2, b})));
}

// Refinement/aggregate dictionary: a new symbol refined from an input
// symbol of another dictionary; a symbol ID past the known symbols is refused.
TEST(JBIG2Text, RefinementDictionaryChecksSymbolIds) {
  const auto& g = Glyphs();
  Picture bolder = Picture::FromRows({"###", "###", "###"});
  auto refinedDict = [&](uint32_t id) {
    Bytes b;
    Put16(b, 0x0002 | 0x1000);  // SD_REF_AGG, refinement template 1
    for (int i = 0; i < 4; ++i) {
      b.push_back(static_cast<uint8_t>(kNominalATX[i]));
      b.push_back(static_cast<uint8_t>(kNominalATY[i]));
    }
    Put32(b, 1);
    Put32(b, 1);
    MQEncoder e;
    IATables ia(2);  // 3 input symbols + 1 new
    e.EncodeInt(ia.DH, 3);
    e.EncodeInt(ia.DW, 3);
    e.EncodeInt(ia.AI, 1);  // one instance: a refinement of symbol id
    e.EncodeId(ia.ID, id, 2);
    e.EncodeInt(ia.RDX, 0);
    e.EncodeInt(ia.RDY, 0);
    int atx[2] = {0, 0}, aty[2] = {0, 0};
    EncodeRefinement(e, bolder, g[0], 1, 0, 0, atx, aty);
    e.EncodeInt(ia.DW, 0, true);
    e.EncodeInt(ia.EX, 3);  // export only the new symbol
    e.EncodeInt(ia.EX, 1);
    Bytes c = e.Finish();
    b.insert(b.end(), c.begin(), c.end());
    return b;
  };
  std::vector<Strip> strips = {{0, {{0, 0}, {0, 4}}}};
  std::vector<Picture> only = {bolder};
  auto page = [&](uint32_t id) {
    Bytes s;
    Segment(s, 0, 48, {}, 1, PageInfo(8, 3));
    Segment(s, 1, 0, {}, 1, SymbolDictArith(g, {0, 3}, 3));
    Segment(s, 2, 0, {1}, 1, refinedDict(id));
    Segment(s, 3, 6, {2}, 1, TextRegionArith(8, 3, strips, only, 2));
    return s;
  };
  ExpectPage(page(0), Place(8, 3, strips, only));
  TVRXJBIG2Decoder d;
  EXPECT_THROW(d.DecodePage(page(3)), EJBIG2Error) << "ID 3 names the symbol being decoded";
}

}  // namespace

namespace {

// Immediate text regions far larger than their page (20 x 9,860,436, a
// 197 MB bitmap in full) keep only their part on the page: beside, below
// or across it, and twenty of them on one page, which in full would pass
// the decode's memory cap several times over.
TEST(JBIG2Text, RegionsAreClippedToThePage) {
  const auto& g = Glyphs();
  struct Region {
    int32_t x, y;
    uint32_t w, h;
    std::vector<Strip> strips;
  };
  const uint32_t kTall = 9860436;
  const Region onPage = {0, 0, 20, 8, {{1, {{0, 1}, {1, 6}}}}};
  const Region below = {0, 8, 20, kTall, {{0, {{2, 0}}}, {5000000, {{0, 4}}}}};
  const Region across = {0, 0, 20, kTall, {{4, {{2, 12}}}, {4000000, {{1, 3}}}}};
  const Region right = {15, 2, 1000, 3000, {{0, {{0, 0}, {1, 500}}}, {2000, {{2, 0}}}}};
  const Region beside = {20, 0, 20, kTall, {{0, {{0, 0}}}}};
  struct Case {
    const char* what;
    std::vector<Region> regions;
    bool oracle;
  };
  std::vector<Region> twenty = {onPage};
  for (int i = 0; i < 20; ++i) twenty.push_back(i % 2 ? below : beside);
  const Case cases[] = {
      {"wholly below the page", {onPage, below}, true},
      {"wholly beside the page", {beside, onPage}, true},
      {"across the page", {across}, true},
      {"past the right edge", {right}, true},
      {"twenty off the page", twenty, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes s;
    Segment(s, 0, 48, {}, 1, PageInfo(20, 8));
    Segment(s, 1, 0, {}, 1, SymbolDictArith(g, {0, 3}, 3));
    Picture expected(20, 8);
    uint32_t n = 2;
    for (const Region& r : c.regions) {
      int instances = 0;
      for (const Strip& st : r.strips) instances += static_cast<int>(st.Glyphs.size());
      Segment(s, n++, 6, {1}, 1, TextRegionArith(r.w, r.h, r.strips, g, instances, 1 << 4, r.x, r.y));
      for (const Strip& st : r.strips)
        for (const Glyph& gl : st.Glyphs)
          for (int j = 0; j < g[gl.Id].H; ++j)
            for (int i = 0; i < g[gl.Id].W; ++i)
              if (g[gl.Id].At(i, j)) expected.Set(r.x + gl.S + i, r.y + st.T + j, 1);
    }
    if (c.oracle) {
      ExpectPage(s, expected);
    } else {
      EXPECT_EQ(Show(Decode(s)), Show(expected));
    }
  }
}

TEST(JBIG2Text, SymbolCountCap) {
  struct Case {
    const char* what;
    uint32_t exported, added;
  };
  const Case cases[] = {{"new symbols past the cap", 1, kJBIG2MaxSymbols + 1},
                        {"exported symbols past the cap", kJBIG2MaxSymbols + 1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes dict;
    Put16(dict, 0x0001);  // Huffman: no AT bytes
    Put32(dict, c.exported);
    Put32(dict, c.added);
    Bytes s;
    Segment(s, 0, 48, {}, 1, PageInfo(4, 4));
    Segment(s, 1, 0, {}, 1, dict);
    TVRXJBIG2Decoder d;
    try {
      d.DecodePage(s);
      ADD_FAILURE() << "decoded";
    } catch (const EJBIG2Error& e) {
      EXPECT_NE(std::string(e.what()).find("too large"), std::string::npos) << e.what();
    }
  }
}

}  // namespace
