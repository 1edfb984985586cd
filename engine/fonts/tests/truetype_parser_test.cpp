/*
 * Checks how TPDFTrueTypeParser turns sfnt bytes into tables, code maps, names, widths and
 * outlines, and what it leaves behind when the bytes are damaged. The tests load either fixture
 * fonts or tables written in memory with Be and BuildSfnt, then read the parser's public fields
 * and lookups. FaceIndex and TableOffsetBase steer the load, so they are set before it. Outlines
 * are decoded only when a glyph is asked for, so a broken glyph shows its effect at Glyph() and
 * not at load. Bad input is expected to give empty lists or default values.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/fonts/CorvaneTrueType.h"
#include "engine/fonts/FontLimits.h"
#include "engine/fonts/tests/sfnt_builder.h"
#include "platform/PlatStreams.h"
#include "testing/TestSupport.h"

namespace engine {
namespace {

using fonttest::Be;
using fonttest::BuildSfnt;

std::string Fixture(const char* name) {
  std::string bytes = testsupport::ReadFile(std::filesystem::path(CORVANE_TEST_DATA) / name);
  // This check does not stop the test, so a missing fixture also shows up as failures in the
  // parser checks that follow, and the name printed here tells which file to look for.
  EXPECT_FALSE(bytes.empty()) << name;
  return bytes;
}

// The glyph the subtable maps the code to, -1 when the code is absent.
int32_t Lookup(const TPDFTrueTypeParser& p, uint16_t platform, uint16_t encoding, uint32_t code) {
  const TPDFTTEncodingRecord* e = p.Encoding(p.FindEncoding(platform, encoding));
  // A missing subtable gives -2, so a test that expects -1 for an absent code still fails when the
  // cmap record itself was not found.
  if (!e) return -2;
  // Codes and GlyphIds run in parallel: the same index gives a code and its glyph. The first match
  // is the answer.
  for (size_t i = 0; i < e->Codes.size(); ++i)
    if (e->Codes[i] == code) return e->GlyphIds[i];
  return -1;
}

TEST(TrueTypeParser, ReadsTheTablesOfAFontToolsFont) {
  TPDFTrueTypeParser p;
  plat::TMemoryStream stream;
  stream.SetBytes(Fixture("outline.ttf"));
  p.LoadFromStream(stream);
  // The version is a 16.16 fixed-point number, so the bytes 0x00010000 read as 1.0.
  EXPECT_EQ(p.Version, 1.0);
  EXPECT_EQ(p.NumGlyphs, 11);
  EXPECT_EQ(p.GlyphCount(), 11);
  EXPECT_EQ(p.UnitsPerEm, 1000);
  EXPECT_TRUE(p.HasGlyphs());
  EXPECT_EQ(p.CFFTableOffset(), 0u);
  EXPECT_GE(p.FindTable("glyf"), 0);
  EXPECT_EQ(p.FindTable("CFF "), -1);
  // post 2.0: standard names by index and the font's own strings.
  EXPECT_EQ(p.GlyphIndexOfName("A"), 2);
  EXPECT_EQ(p.GlyphIndexOfName("square"), 5);
  EXPECT_EQ(p.GlyphIndexOfName("nosuchglyph"), -1);
  EXPECT_EQ(p.GlyphNames[0], ".notdef");
  // cmap: (3,1) format 4 and (1,0) format 0 with all 256 codes.
  EXPECT_EQ(Lookup(p, 3, 1, 0x41), 2);
  EXPECT_EQ(Lookup(p, 3, 1, 0x3B1), 9);
  EXPECT_EQ(Lookup(p, 3, 1, 0x42), -1);
  // ASSERT rather than EXPECT, because the next line dereferences the record this index leads to.
  ASSERT_GE(p.FindEncoding(1, 0), 0);
  EXPECT_EQ(p.Encoding(p.FindEncoding(1, 0))->Codes.size(), 256u);
  EXPECT_EQ(Lookup(p, 1, 0, 0x4F), 3);
  // Format 0 has an entry for all 256 codes, so an unmapped code is present with glyph 0. In the
  // format 4 subtable above the same code is absent and gives -1.
  EXPECT_EQ(Lookup(p, 1, 0, 0x42), 0);
  // hmtx: 100 * (index + 1) units at 1000 per em.
  EXPECT_EQ(p.AdvanceWidth(2), 300);
  EXPECT_EQ(p.AdvanceWidthUnits(2), 300);
  EXPECT_EQ(p.AdvanceWidth(p.NumberOfHMetrics + 5), p.AdvanceWidths.back()) << "past the metrics: the last";
  // A negative index gets the default width 750, the same value a font without hmtx gives, and not
  // the last metric.
  EXPECT_EQ(p.AdvanceWidth(-1), 750);
  // hhea values scaled to thousandths of the em.
  EXPECT_EQ(p.Ascender, 800);
  EXPECT_EQ(p.Descender, -200);
}

TEST(TrueTypeParser, DecodesSimpleAndCompositeGlyphsOnRequest) {
  TPDFTrueTypeParser p;
  p.LoadFromString(Fixture("outline.ttf"));
  for (const auto& slot : p.Glyphs) EXPECT_EQ(slot, nullptr) << "nothing is decoded at load";

  TPDFTTglyfTable o;
  // The first request for glyph 3 decodes it into the caller's table and also fills the parser's
  // slot, which was null after the load. The check on Glyphs[3] below depends on this call.
  p.GetGlyph(3, o);
  EXPECT_EQ(o.NumberOfContours, 1);
  ASSERT_EQ(o.Points.size(), 4u);
  EXPECT_EQ(o.EndPoints, std::vector<uint16_t>{3});
  EXPECT_EQ(o.Points[2].X, 100);
  EXPECT_EQ(o.Points[2].Y, 100);
  EXPECT_EQ(o.PointFlags[0] & 1, 0) << "first point off-curve";
  EXPECT_EQ(o.PointFlags[1] & 1, 1);
  EXPECT_NE(p.Glyphs[3], nullptr);

  const TPDFTTglyfTable& half = p.Glyph(6);
  // A composite glyph reports 0 contours and keeps its parts in Components, so a contour count of
  // 0 alone does not mean an empty glyph.
  EXPECT_EQ(half.NumberOfContours, 0);
  ASSERT_EQ(half.Components.size(), 1u);
  EXPECT_EQ(half.Components[0].GlyphIndex, 2);
  EXPECT_EQ(half.Components[0].XScale, 0.5);
  EXPECT_EQ(half.Components[0].YScale, 0.5);
  EXPECT_EQ(half.Components[0].Arg1, 100);
  EXPECT_TRUE(half.Components[0].Flags & kWeHaveAScale);

  const TPDFTTglyfTable& matched = p.Glyph(8);
  ASSERT_EQ(matched.Components.size(), 2u);
  // Without kArgsAreXYValues the two arguments are point numbers, not distances: point 0 of this
  // component is to be placed on point 1 of the outline built so far.
  EXPECT_FALSE(matched.Components[1].Flags & kArgsAreXYValues);
  EXPECT_EQ(matched.Components[1].Arg1, 1);
  EXPECT_EQ(matched.Components[1].Arg2, 0);

  EXPECT_EQ(p.Glyph(1).NumberOfContours, 0) << "space has no outline";
  EXPECT_TRUE(p.Glyph(1).Points.empty());
  EXPECT_EQ(p.Glyph(11).NumberOfContours, 0) << "out of range";
  EXPECT_EQ(p.Glyph(-1).NumberOfContours, 0);
}

TEST(TrueTypeParser, CollectionsOpenTypeAndRejectedData) {
  const std::string pair = Fixture("pair.ttc");
  {
    TPDFTrueTypeParser p;
    p.LoadFromString(pair);
    EXPECT_EQ(p.FaceCount(), 2);
    EXPECT_EQ(p.NumGlyphs, 11) << "face 0 by default";
    EXPECT_EQ(p.GlyphIndexOfName("square"), 5);
  }
  {
    TPDFTrueTypeParser p;
    // Has to come before the load, which reads the tables of the chosen face only.
    p.FaceIndex = 1;
    p.LoadFromString(pair);
    EXPECT_EQ(p.NumGlyphs, 13);
    EXPECT_EQ(p.UnitsPerEm, 2048);
    EXPECT_EQ(Lookup(p, 3, 0, 0xF041), 12);
    // post 3.0 keeps no names; the cmap then gives every glyph an empty
    // one, and the empty name still names no glyph.
    EXPECT_EQ(p.GlyphNameCount(), 13);
    EXPECT_EQ(p.GlyphIndexOfName(""), -1);
  }
  {
    TPDFTrueTypeParser p;
    p.FaceIndex = 2;
    p.LoadFromString(pair);
    EXPECT_TRUE(p.Directory.empty()) << "no such face";
    // Asking for a face the collection does not hold clears the face count too, although the
    // header lists two faces.
    EXPECT_EQ(p.FaceCount(), 0);
  }
  {
    TPDFTrueTypeParser p;
    p.LoadFromString(Fixture("cff.otf"));
    // The index is cast to size_t in the next line, where -1 would become a huge subscript, so the
    // test must stop here if the table is missing.
    ASSERT_GE(p.FindTable("CFF "), 0);
    EXPECT_EQ(p.CFFTableOffset(), p.Directory[static_cast<size_t>(p.FindTable("CFF "))].Offset);
    EXPECT_GT(p.CFFTableOffset(), 0u);
    // The outlines are in the CFF table, so HasGlyphs is false even though the font counts two
    // glyphs.
    EXPECT_FALSE(p.HasGlyphs());
    EXPECT_EQ(p.GlyphCount(), 2);
  }
  struct Case {
    const char* what;
    std::string bytes;
  };
  // The row with the unknown version is otherwise a complete font with a maxp table, so only its
  // version number can get it rejected. The last row's face offset 999999 points far past its 16
  // bytes.
  const Case rejected[] = {
      {"empty", ""},
      {"short", "\0\1"},
      {"unknown version", BuildSfnt({{"maxp", fonttest::Maxp(3)}}, 0x00020000)},
      {"collection with no faces", Be().raw("ttcf").u32(0x00010000).u32(0).b},
      {"collection face beyond the data", Be().raw("ttcf").u32(0x00010000).u32(1).u32(999999).b},
  };
  for (const auto& c : rejected) {
    SCOPED_TRACE(c.what);
    TPDFTrueTypeParser p;
    p.LoadFromString(c.bytes);
    EXPECT_TRUE(p.Directory.empty());
    EXPECT_FALSE(p.HasGlyphs());
    // Lookups must stay callable after a rejected load and answer "not found".
    EXPECT_EQ(p.FindEncoding(3, 1), -1);
    EXPECT_EQ(p.CFFTableOffset(), 0u);
  }
}

TEST(TrueTypeParser, FaceBytesCutFromACollectionStandAloneAfterRebasing) {
  const std::string pair = Fixture("pair.ttc");
  // Offset of face 1's offset table: the second entry of the collection header.
  const auto byte = [&](size_t i) { return uint32_t{static_cast<uint8_t>(pair[i])}; };
  // The collection header has 12 bytes before its list of 4-byte offsets, so entry 0 is at bytes
  // 12 to 15 and entry 1 at 16 to 19, high byte first. The lambda goes through uint8_t so that
  // bytes above 127 do not turn negative.
  const uint32_t faceStart = byte(16) << 24 | byte(17) << 16 | byte(18) << 8 | byte(19);
  // The cut moves the bytes but not the numbers in them: the face's table directory still counts
  // its offsets from the start of the collection.
  std::string face = pair.substr(faceStart);

  TPDFTrueTypeParser based;
  // Tells the parser how far the bytes were shifted, so the offsets work without changing the
  // data.
  based.TableOffsetBase = faceStart;
  based.LoadFromString(face);
  EXPECT_EQ(based.NumGlyphs, 13);
  EXPECT_EQ(Lookup(based, 3, 0, 0xF041), 12);

  TPDFTrueTypeParser rebaser;
  // Rewrites the offsets inside the string itself, after which a plain parser can read it. It must
  // follow the load above, which needs the offsets as they were; using both ways on the same bytes
  // would take faceStart off twice.
  rebaser.RebaseTableOffsets(face, faceStart);
  TPDFTrueTypeParser alone;
  alone.LoadFromString(face);
  EXPECT_EQ(alone.NumGlyphs, 13);
  EXPECT_EQ(alone.Glyph(12).Points.size(), 3u);
  EXPECT_EQ(alone.Glyph(12).Points[1].X, 120);
}

TEST(TrueTypeParser, HeadDefaultsAndHorizontalMetrics) {
  TPDFTrueTypeParser p;
  p.LoadFromString(BuildSfnt({{"maxp", fonttest::Maxp(3)}}));
  EXPECT_EQ(p.NumGlyphs, 3);
  EXPECT_EQ(p.UnitsPerEm, 2048) << "no head table";
  EXPECT_EQ(p.AdvanceWidth(0), 750) << "no hmtx";

  Be hhea;
  // Ascender 1638, descender -410 and largest advance 2048, all in units of a 2048-unit em. The
  // last field of the table, 2, is the number of width pairs in hmtx.
  hhea.u32(0x00010000).s16(1638).s16(-410).s16(0).u16(2048).s16(0).s16(0).s16(0).s16(1).s16(0).s16(0);
  hhea.u32(0).u32(0).u16(0).u16(2);
  Be hmtx;
  hmtx.u16(1024).s16(0).u16(2048).s16(0);
  TPDFTrueTypeParser m;
  m.LoadFromString(BuildSfnt({{"head", fonttest::Head(2048, 0)}, {"hhea", hhea.b}, {"hmtx", hmtx.b},
                              {"maxp", fonttest::Maxp(4)}}));
  // 1638 * 1000 / 2048 is 799.8 and becomes 799. The descender, -410 * 1000 / 2048 = -200.2,
  // becomes -200, so the division cuts toward zero and does not round down.
  EXPECT_EQ(m.Ascender, 799) << "integer division";
  EXPECT_EQ(m.Descender, -200);
  EXPECT_EQ(m.AdvanceWidthMax, 1000);
  EXPECT_EQ(m.AdvanceWidth(0), 500);
  // Glyph 3 lies past the two width pairs and takes the last one, 2048 units, which is 1000
  // thousandths of the em.
  EXPECT_EQ(m.AdvanceWidth(3), 1000);
  // The head box stays in font units; scaled like the ascender it would be -4.
  EXPECT_EQ(m.XMin, -10);
  EXPECT_EQ(m.Modified, 2u);

  // A truncated hmtx keeps only the pairs it holds.
  TPDFTrueTypeParser t;
  // Six bytes are one whole 4-byte pair and half of the next, so one width remains although hhea
  // announces two.
  t.LoadFromString(BuildSfnt({{"head", fonttest::Head(1000, 0)}, {"hhea", hhea.b}, {"hmtx", hmtx.b.substr(0, 6)},
                              {"maxp", fonttest::Maxp(4)}}));
  EXPECT_EQ(t.AdvanceWidths.size(), 1u);
}

TEST(TrueTypeParser, CmapFormat4Segments) {
  using fonttest::Format4;
  using fonttest::Segment;
  struct Case {
    const char* what;
    std::string subtable;
    uint32_t code;
    int32_t glyph;  // -1: code absent
  };
  // Segment 1 with idRangeOffset reaches the glyph array: its entry lies
  // (segCount - 1) * 2 + 2 bytes after its own idRangeOffset field.
  const std::string ranged = Format4({{0x20, 0x7E, -29, 0}, {0x100, 0x102, 5, 4}, {0xFFFF, 0xFFFF, 1, 0}},
                                     {7, 0, 9});
  // Deltas are added modulo 65536: 0x41 is 65, and 65 - 29 = 36; 16 - 17 = -1 becomes 65535. In
  // the ranged subtable, offset 4 skips the segment's own field and that of segment 2, landing on
  // the first array entry: 7 + 5 = 12 for 0x100 and 9 + 5 = 14 for 0x102, while an entry of 0 gets
  // no delta. An array position past the table keeps the code with glyph 0. Cutting the 24-byte
  // subtable to 20 bytes loses the delta and offset arrays, so the code is absent.
  const Case cases[] = {
      {"delta -29 maps A to 36", Format4({{0x20, 0x7E, -29, 0}, {0xFFFF, 0xFFFF, 1, 0}}), 0x41, 36},
      {"delta wraps modulo 65536", Format4({{0x10, 0x10, -17, 0}, {0xFFFF, 0xFFFF, 1, 0}}), 0x10, 65535},
      {"code before every segment", Format4({{0x20, 0x7E, -29, 0}, {0xFFFF, 0xFFFF, 1, 0}}), 0x1F, -1},
      {"segment ending at FFFF keeps its other codes", Format4({{0xF000, 0xFFFF, 0x10, 0}}), 0xF000, 0xF010},
      {"segment ending at FFFF keeps FFFE", Format4({{0xF000, 0xFFFF, 0x10, 0}}), 0xFFFE, 0xFFFE + 0x10 - 0x10000},
      {"code FFFF itself maps nothing", Format4({{0xF000, 0xFFFF, 0x10, 0}}), 0xFFFF, -1},
      {"glyph array entry plus delta", ranged, 0x100, 12},
      {"glyph array zero stays zero", ranged, 0x101, 0},
      {"glyph array entry", ranged, 0x102, 14},
      {"end below start adds nothing", Format4({{0x50, 0x40, 0, 0}}), 0x45, -1},
      {"glyph array past the table gives 0", Format4({{0x30, 0x31, 0, 2000}}), 0x30, 0},
      {"segment arrays past the table", Format4({{0x30, 0x31, 0, 0}}).substr(0, 20), 0x30, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TPDFTrueTypeParser p;
    // The font has only two glyphs, yet the rows expect ids up to 65535: the code map is not
    // clipped to the glyph count.
    p.LoadFromString(BuildSfnt({{"cmap", fonttest::Cmap({{3, 1, c.subtable}})}, {"maxp", fonttest::Maxp(2)}}));
    EXPECT_EQ(Lookup(p, 3, 1, c.code), c.glyph);
  }
}

TEST(TrueTypeParser, CmapFormats0And6AndTheCodeBudget) {
  Be f0;
  f0.u16(0).u16(262).u16(0);
  for (int i = 0; i < 256; ++i) f0.u8(i == 65 ? 3 : 0);
  Be f6;
  // Length 16 is a 10-byte header plus three 2-byte glyph ids. The codes would be 0xFFFE, 0xFFFF
  // and 0x10000, and the third is dropped together with its glyph 6.
  f6.u16(6).u16(16).u16(0).u16(0xFFFE).u16(3).u16(4).u16(5).u16(6);  // only two codes fit below 0x10000
  TPDFTrueTypeParser p;
  p.LoadFromString(BuildSfnt({{"cmap", fonttest::Cmap({{1, 0, f0.b}, {3, 1, f6.b}, {3, 10, Be().u16(12).b}})},
                              {"maxp", fonttest::Maxp(2)}}));
  EXPECT_EQ(Lookup(p, 1, 0, 65), 3);
  EXPECT_EQ(Lookup(p, 3, 1, 0xFFFE), 4);
  // Format 6 does map 0xFFFF, unlike format 4, where that code maps nothing.
  EXPECT_EQ(Lookup(p, 3, 1, 0xFFFF), 5);
  EXPECT_EQ(p.Encoding(p.FindEncoding(3, 1))->Codes.size(), 2u);
  EXPECT_EQ(p.Encoding(p.FindEncoding(3, 10))->Codes.size(), 0u) << "other formats: empty lists";
  TPDFTTEncodingRecord none;
  // Index 7 is past the three records, so the caller's record ends up with zero ids and no codes.
  p.GetEncoding(7, none);
  EXPECT_EQ(none.PlatformID, 0);
  EXPECT_TRUE(none.Codes.empty());

  // Many records naming one full subtable: decoding stops at the budget.
  const std::string full = fonttest::Format4({{0x0000, 0xFFFE, 1, 0}, {0xFFFF, 0xFFFF, 1, 0}});
  Be many;
  const uint32_t records = 100;
  many.u16(0).u16(records);
  // Every record points to offset 804, just behind the 100 records. Each could yield 65535 codes,
  // 6,553,500 in all, from a few bytes of data.
  for (uint32_t i = 0; i < records; ++i) many.u16(3).u16(1).u32(4 + 8 * records);
  many.raw(full);
  TPDFTrueTypeParser big;
  big.LoadFromString(BuildSfnt({{"cmap", many.b}, {"maxp", fonttest::Maxp(2)}}));
  int64_t total = 0;
  for (const auto& e : big.Encodings) total += static_cast<int64_t>(e.Codes.size());
  // The total must meet the limit exactly. If kMaxCmapCodes is raised above 6,553,500, this test
  // needs more records.
  EXPECT_EQ(total, kMaxCmapCodes);
}

TEST(TrueTypeParser, PostNames) {
  struct Case {
    const char* what;
    std::string post;
    std::vector<std::string> names;
  };
  // The 32 bytes shared by the post versions; the rows append what each version adds. The -100 is
  // the underline position checked below.
  auto header = [](uint32_t version) { return Be().u32(version).u32(0).s16(-100).s16(50).u32(0).u32(0).u32(0).u32(0).u32(0); };
  // Indexes 0 to 257 name the standard glyphs and 258 is the font's first own string, so 258 gives
  // "custom" and 3 gives "space". Index 259 asks for a second string where only one is stored. In
  // the cut row the string claims 40 bytes but has 2. In version 2.5 a signed byte is added to the
  // glyph's own index: glyph 1 + 2 = 3, "space", while glyph 2 - 128 falls outside the list.
  const Case cases[] = {
      {"2.0: standard, own string, standard", header(0x00020000).u16(3).u16(0).u16(258).u16(3).pstr("custom").b,
       {".notdef", "custom", "space"}},
      {"2.0: an index past the strings stays empty", header(0x00020000).u16(3).u16(0).u16(60000).u16(259).pstr("x").b,
       {".notdef", "", ""}},
      {"2.0: a string cut by the table end", header(0x00020000).u16(2).u16(258).u16(3).u8(40).raw("ab").b,
       {"", "space", ""}},
      {"2.5: offsets from the standard order", header(0x00025000).u16(3).u8(0).u8(2).u8(0x80).b,
       {"", "space", ""}},
      {"1.0: the standard order", header(0x00010000).b, {".notdef", ".null", "nonmarkingreturn"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TPDFTrueTypeParser p;
    p.LoadFromString(BuildSfnt({{"maxp", fonttest::Maxp(3)}, {"post", c.post}}));
    EXPECT_EQ(p.GlyphNames, c.names);
    // Kept in font units: with no head table the em is 2048, and scaling would give -48.
    EXPECT_EQ(p.UnderlinePosition, -100);
  }
  TPDFTrueTypeParser p3;
  p3.LoadFromString(BuildSfnt({{"maxp", fonttest::Maxp(3)}, {"post", header(0x00030000).b}}));
  // Here the list stays empty because there is no cmap; in the collection test a cmap fills it
  // with empty names.
  EXPECT_TRUE(p3.GlyphNames.empty());

  // Two glyphs with one name: the later one.
  TPDFTrueTypeParser dup;
  dup.LoadFromString(BuildSfnt({{"maxp", fonttest::Maxp(3)}, {"post", header(0x00020000).u16(3).u16(68).u16(3).u16(68).b}}));
  EXPECT_EQ(dup.GlyphIndexOfName("a"), 2);
}

// A glyf/loca pair with the given glyphs (long offsets).
std::string GlyphFont(const std::vector<std::string>& glyphs, const std::string& head = fonttest::Head(1000, 1)) {
  Be loca;
  std::string glyf;
  for (const auto& g : glyphs) {
    loca.u32(static_cast<uint32_t>(glyf.size()));
    glyf += g;
  }
  // loca needs one entry more than there are glyphs, since a glyph runs from its own entry to the
  // next. Two equal entries mean an empty glyph. The glyphs are not padded, which long offsets
  // allow; short ones store half the offset and could not express an odd one.
  loca.u32(static_cast<uint32_t>(glyf.size()));
  return BuildSfnt({{"glyf", glyf}, {"head", head}, {"loca", loca.b},
                    {"maxp", fonttest::Maxp(static_cast<uint32_t>(glyphs.size()))}});
}

TEST(TrueTypeParser, MalformedGlyphsDecodeEmpty) {
  auto simple = [](std::vector<uint16_t> ends, const std::string& rest) {
    // Writes the 10-byte glyph header and the contour end points, so a row supplies only the
    // instruction length, flags and coordinates.
    Be g;
    g.s16(static_cast<int16_t>(ends.size())).s16(0).s16(0).s16(10).s16(10);
    for (auto e : ends) g.u16(e);
    return g.raw(rest).b;
  };
  // Two on-curve points with byte deltas: (5, 0) then (5 - 3, 0 + 7).
  const std::string good = simple({1}, Be().u16(0).u8(0x37).u8(0x27).u8(5).u8(3).u8(0).u8(7).b);
  struct Case {
    const char* what;
    std::string glyph;
    int32_t contours;
  };
  // Each broken row promises more than it holds. An end point of 65535 means 65536 points, but
  // flag 0x39 with repeat 255 describes just 256 and needs no coordinate bytes. End point 4 needs
  // five flags and gets two. Flags of 0 call for two-byte deltas, and one byte is left.
  const Case cases[] = {
      {"well formed", good, 1},
      {"end points that fall", simple({3, 2}, Be().u16(0).u8(1).u8(1).u8(1).u8(1).b), 0},
      {"65536 points in a few bytes", simple({65535}, Be().u16(0).u8(0x39).u8(255).b), 0},
      {"instructions past the end", simple({0}, Be().u16(5000).b), 0},
      {"flags cut short", simple({4}, Be().u16(0).u8(1).u8(1).b), 0},
      {"coordinates cut short", simple({1}, Be().u16(0).u8(0).u8(0).u8(1).b), 0},
      {"header only", Be().s16(1).s16(0).b, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TPDFTrueTypeParser p;
    p.LoadFromString(GlyphFont({c.glyph}));
    const TPDFTTglyfTable& g = p.Glyph(0);
    EXPECT_EQ(g.NumberOfContours, c.contours);
    // A glyph that fails halfway must drop the points it had already read; contours 0 with
    // leftover points would be inconsistent.
    if (c.contours == 0) {
      EXPECT_TRUE(g.Points.empty());
    }
  }
  TPDFTrueTypeParser p;
  p.LoadFromString(GlyphFont({good}));
  ASSERT_EQ(p.Glyph(0).Points.size(), 2u);
  // Flag 0x27 lacks bit 0x10, so its x byte is subtracted: 5 - 3 = 2. Bit 0x20 is set, so its y
  // byte is added: 0 + 7 = 7.
  EXPECT_EQ(p.Glyph(0).Points[1].X, 2);
  EXPECT_EQ(p.Glyph(0).Points[1].Y, 7);

  // loca entries beyond the loca table leave the glyphs past them empty.
  TPDFTrueTypeParser shortLoca;
  // maxp promises five glyphs, but the two loca entries bound only glyph 0.
  shortLoca.LoadFromString(BuildSfnt({{"glyf", good}, {"head", fonttest::Head(1000, 1)},
                                      {"loca", Be().u32(0).u32(static_cast<uint32_t>(good.size())).b},
                                      {"maxp", fonttest::Maxp(5)}}));
  EXPECT_EQ(shortLoca.Glyph(0).NumberOfContours, 1);
  EXPECT_EQ(shortLoca.Glyph(4).NumberOfContours, 0);
}

TEST(TrueTypeParser, GlyphsPast16MiBOfGlyfKeepTheirOffsets) {
  Be tail;
  // One contour with a single on-curve point at (9, 9).
  tail.s16(1).s16(0).s16(0).s16(9).s16(9).u16(0).u16(0).u8(0x37).u8(9).u8(9);
  // 16 MiB of zeros put the real glyph at 0x01000000, whose low 24 bits are all zero. An offset
  // cut to 24 bits would land at 0, where the zeros read as a glyph without contours, and the
  // checks below would fail.
  std::string glyf(0x01000000, '\0');
  glyf += tail.b;
  Be loca;
  // Glyph 0 is empty, glyph 1 spans the zeros and glyph 2 is the one-point outline at the end.
  loca.u32(0).u32(0).u32(0x01000000).u32(static_cast<uint32_t>(glyf.size()));
  TPDFTrueTypeParser p;
  p.LoadFromString(BuildSfnt({{"glyf", glyf}, {"head", fonttest::Head(1000, 1)}, {"loca", loca.b},
                              {"maxp", fonttest::Maxp(3)}}));
  EXPECT_EQ(p.Loca[2], 0x01000000u);
  const TPDFTTglyfTable& g = p.Glyph(2);
  ASSERT_EQ(g.NumberOfContours, 1);
  EXPECT_EQ(g.Points[0].X, 9);
}

}  // namespace
}  // namespace engine
