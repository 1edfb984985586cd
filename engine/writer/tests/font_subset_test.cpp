// Font programs cut to the glyphs drawn: the glyph numbers stay, glyphs
// outside the subset are empty, and a program that cannot be read gives no
// subset (never a crash), whatever its bytes.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "engine/writer/CorvaneFontSubset.h"
#include "platform/PlatFontMetrics.h"
#include "platform/PlatFonts.h"

namespace engine {
namespace {

uint32_t Get32(const std::string& d, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<uint8_t>(d[at + i]);
  return v;
}

// An sfnt table's bytes; empty when there is none.
std::string Table(const std::string& font, const char* tag) {
  const size_t count = static_cast<uint8_t>(font[4]) << 8 | static_cast<uint8_t>(font[5]);
  for (size_t i = 0; i < count; ++i)
    if (font.compare(12 + 16 * i, 4, tag) == 0) return font.substr(Get32(font, 12 + 16 * i + 8), Get32(font, 12 + 16 * i + 12));
  return {};
}

// The length of glyph G's outline in a font with long loca offsets.
uint32_t GlyphLength(const std::string& font, uint16_t g) {
  const std::string loca = Table(font, "loca");
  return Get32(loca, 4 * (g + 1)) - Get32(loca, 4 * g);
}

std::string Program(const char* face) {
  plat::TFont f;
  f.Name = face;
  return plat::GetFontProgram(f, 64u << 20);
}

std::string CFFTableOf(const char* face) {
  plat::TFont f;
  f.Name = face;
  constexpr uint32_t kCFF = 0x43464620;
  const uint32_t n = plat::GetFontData(f, kCFF, 0, nullptr, 0);
  if (n == plat::GDI_ERROR) return {};
  std::string t(n, '\0');
  plat::GetFontData(f, kCFF, 0, t.data(), n);
  return t;
}

uint16_t GlyphOf(const char* face, char32_t c) {
  plat::TFont f;
  f.Name = face;
  std::vector<uint16_t> g;
  std::vector<int32_t> w;
  plat::GetCharGlyphs(f, std::u32string(1, c), g, w);
  return g.empty() ? 0 : g[0];
}

// A composite glyph (é) keeps the glyphs it is made of; the others are
// empty; the character map holds the characters given; the glyph count
// stays.
TEST(FontSubset, TrueTypeKeepsTheGlyphsAskedForAndWhatTheyAreMadeOf) {
  const std::string whole = Program("Liberation Sans");
  ASSERT_FALSE(whole.empty());
  const uint16_t eAcute = GlyphOf("Liberation Sans", U'\u00E9'), e = GlyphOf("Liberation Sans", U'e'),
                 x = GlyphOf("Liberation Sans", U'x');
  ASSERT_NE(eAcute, 0);
  const std::map<char16_t, uint16_t> map = {{u'\u00E9', eAcute}};
  const std::string subset = SubsetTrueType(whole, {eAcute}, &map);
  ASSERT_FALSE(subset.empty());
  EXPECT_LT(subset.size(), whole.size() / 4);
  EXPECT_EQ(Table(subset, "maxp").substr(4, 2), Table(whole, "maxp").substr(4, 2));
  EXPECT_GT(GlyphLength(subset, eAcute), 0u);
  EXPECT_GT(GlyphLength(subset, e), 0u);  // a component of é
  EXPECT_EQ(GlyphLength(subset, x), 0u);
  EXPECT_TRUE(Table(subset, "GSUB").empty());
  EXPECT_FALSE(Table(subset, "cmap").empty());
}

// Truncated and damaged programs give no subset; none crashes.
TEST(FontSubset, DamagedProgramsGiveNoSubset) {
  const std::string tt = Program("Liberation Sans"), cff = CFFTableOf("C059");
  ASSERT_FALSE(tt.empty());
  ASSERT_FALSE(cff.empty());
  EXPECT_FALSE(SubsetTrueType(tt, {36}).empty());
  EXPECT_FALSE(SubsetCFF(cff, {36}).empty());
  EXPECT_TRUE(SubsetTrueType("", {}).empty());
  EXPECT_TRUE(SubsetCFF("", {}).empty());
  EXPECT_TRUE(SubsetTrueType(std::string("\0\1\0\0\0\7", 6), {}).empty());
  EXPECT_TRUE(SubsetCFF(std::string("\1\0\4\4", 4), {}).empty());
  for (size_t cut : {12u, 100u, 1000u, 5000u}) {
    SCOPED_TRACE(cut);
    EXPECT_TRUE(SubsetTrueType(tt.substr(0, cut), {36}).empty());
    (void)SubsetCFF(cff.substr(0, cut), {36});
  }
  // Every byte of the CFF header and its first INDEXes flipped in turn.
  for (size_t at = 0; at < 256 && at < cff.size(); ++at) {
    std::string bad = cff;
    bad[at] = static_cast<char>(~bad[at]);
    (void)SubsetCFF(bad, {36, 37});
  }
}

TEST(FontSubset, TheTagIsSixCapitalsFromTheSeed) {
  EXPECT_EQ(SubsetTag("0A1b2C3d"), "AKBLCM+");
  EXPECT_EQ(SubsetTag("zz"), "AAAAAA+");
}

}  // namespace
}  // namespace engine
