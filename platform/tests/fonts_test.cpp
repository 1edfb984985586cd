/*
 * Checks font matching, character fallback, raw font data and glyph outlines against font files
 * really present on the machine, not against mocks. A request built by Font() goes to the matching
 * calls, and the answer is compared with known paths, file sizes, table bytes or coordinates. The
 * tests share no state, and each one that depends on a particular file skips itself when that file
 * is absent. The expected numbers belong to those exact fonts, so pointing a test at another font
 * means working them out again.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/PlatFontList.h"
#include "platform/PlatFonts.h"

namespace plat {
namespace {

// A failed stat for whatever reason, such as an unreadable directory, counts as not installed.
bool Installed(const char* path) {
  struct stat st {};
  return ::stat(path, &st) == 0;
}

// GTEST_SKIP returns from the enclosing function, so this works only directly in a test body. Used
// halfway through a test, it drops just the checks after it; a failure recorded earlier still
// counts.
#define REQUIRE_FONT(path) \
  if (!Installed(path)) GTEST_SKIP() << path << " is not installed"

// Keeps its trailing slash because file names are appended to it directly.
constexpr const char* kLiberation = "/usr/share/fonts/truetype/liberation2/";
constexpr const char* kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kMicroHei = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
// A family of CJK glyphs without Latin letters, which many desktops carry.
constexpr const char* kDroidFallback = "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf";

// Size stays at the default of TFont; tests that depend on pixel sizes set it afterwards.
TFont Font(const char* name, uint8_t style = 0, uint8_t charset = DEFAULT_CHARSET) {
  TFont f;
  f.Name = name;
  f.Style = style;
  f.Charset = charset;
  return f;
}

TEST(PlatFonts, WindowsFamiliesResolveToTheirMetricTwins) {
  REQUIRE_FONT("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf");
  struct Case {
    const char* name;
    uint8_t style;
    const char* file;
  };
  const Case cases[] = {
      {"Arial", 0, "LiberationSans-Regular.ttf"},
      {"Arial", fsBold | fsItalic, "LiberationSans-BoldItalic.ttf"},
      {"Times New Roman", fsBold, "LiberationSerif-Bold.ttf"},
      {"Courier New", fsItalic, "LiberationMono-Italic.ttf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TInstalledFont f;
    ASSERT_TRUE(MatchInstalledFont(Font(c.name, c.style), f));
    EXPECT_EQ(f.File, std::string(kLiberation) + c.file);
    EXPECT_EQ(f.Face, 0);
    EXPECT_FALSE(f.InCollection);
    // The bold and italic cases name real bold and italic files, so neither style may be left to
    // be imitated.
    EXPECT_FALSE(f.Embolden);
    EXPECT_FALSE(f.Oblique);
  }
}

TEST(PlatFonts, CJKFamiliesAndCharsetsChooseACoveringFont) {
  REQUIRE_FONT("/usr/share/fonts/opentype/ipafont-mincho/ipam.ttf");
  TInstalledFont mincho;
  ASSERT_TRUE(MatchInstalledFont(Font("MS Mincho"), mincho));
  EXPECT_NE(mincho.Family.find("Mincho"), std::string::npos) << mincho.Family;
  TInstalledFont gothic;
  ASSERT_TRUE(MatchInstalledFont(Font("MS Gothic", 0, SHIFTJIS_CHARSET), gothic));
  EXPECT_NE(gothic.Family.find("Gothic"), std::string::npos) << gothic.Family;

  REQUIRE_FONT(kMicroHei);
  TInstalledFont chinese;
  ASSERT_TRUE(MatchInstalledFont(Font("SimSun", 0, GB2312_CHARSET), chinese));
  EXPECT_EQ(chinese.File, kMicroHei);
  EXPECT_TRUE(chinese.InCollection);
  // A collection file begins with its own header, so even its first face starts at an offset above
  // zero.
  EXPECT_GT(chinese.FaceOffset, 0u);
}

TEST(PlatFonts, CharactersAFontLacksComeFromAFamilyThatHasThem) {
  REQUIRE_FONT(kDroidFallback);
  for (uint8_t style : {uint8_t{0}, uint8_t{fsBold | fsItalic}}) {
    SCOPED_TRACE(style);
    const TFont droid = Font("Droid Sans Fallback", style);
    EXPECT_FALSE(FontHasCharacter(droid, U'A'));
    EXPECT_TRUE(FontHasCharacter(droid, U'\u65E5'));
    EXPECT_EQ(FamilyForCharacter(droid, U'\u65E5'), "Droid Sans Fallback") << "its own glyph";
    const std::string latin = FamilyForCharacter(droid, U'A');
    EXPECT_NE(latin, "");
    EXPECT_NE(latin, "Droid Sans Fallback");
    // The returned name is matched again as a new request, in the same style, since a name is of
    // use only if it leads back to a font holding the character.
    EXPECT_TRUE(FontHasCharacter(Font(latin.c_str(), style), U'A')) << latin;
    EXPECT_EQ(FamilyForCharacter(droid, 0x10FFFD), "") << "a character no font holds";
  }
}

TEST(PlatFonts, LanguageFamiliesHoldTheLanguageAndLatinLetters) {
  REQUIRE_FONT("/usr/share/fonts/opentype/ipafont-mincho/ipam.ttf");
  REQUIRE_FONT("/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf");
  EXPECT_EQ(LanguageFamilyName(128, false), "IPAGothic");
  EXPECT_EQ(LanguageFamilyName(128, true), "IPAMincho");
  // Where the system ranks a family without Latin letters first for a
  // language (Droid Sans Fallback for traditional Chinese), one that holds
  // them is taken.
  for (int32_t charset : {128, 129, 134, 136}) {
    for (bool serif : {false, true}) {
      SCOPED_TRACE(std::to_string(charset) + (serif ? " serif" : " sans-serif"));
      const std::string family = LanguageFamilyName(charset, serif);
      const std::vector<std::string> language = InstalledFontFamilyNames(charset);
      // With no family installed for the charset, the answer must be an empty name, not an
      // unrelated font.
      if (language.empty()) {
        EXPECT_EQ(family, "");
        continue;
      }
      EXPECT_NE(std::find(language.begin(), language.end(), family), language.end()) << family;
      if (Installed(kMicroHei)) EXPECT_TRUE(FontHasCharacter(Font(family.c_str()), U'A')) << family;
    }
  }
  EXPECT_EQ(LanguageFamilyName(1, false), "") << "the default set names no language";
  EXPECT_EQ(LanguageFamilyName(0, true), "");
}

TEST(PlatFonts, FontDataOfPlainFontsAndCollectionFaces) {
  REQUIRE_FONT(kDejaVuSans);
  const TFont dejavu = Font("DejaVu Sans");
  struct stat st {};
  ASSERT_EQ(::stat(kDejaVuSans, &st), 0);
  // A null buffer of length 0 asks for the size, and table 0 stands for the font data as a whole.
  EXPECT_EQ(GetFontData(dejavu, 0, 0, nullptr, 0), static_cast<uint32_t>(st.st_size));
  EXPECT_EQ(GetFontData(dejavu, kFontTableTtcf, 0, nullptr, 0), GDI_ERROR) << "not in a collection";
  char magic[4];
  EXPECT_EQ(GetFontData(dejavu, 0, 0, magic, 4), 4u);
  // The length is given explicitly because the literal starts with a zero byte and would otherwise
  // make an empty string.
  EXPECT_EQ(std::string(magic, 4), std::string("\0\1\0\0", 4));
  // The first letter sits in the highest byte: 0x68 is h, 0x65 e, 0x61 a, 0x64 d.
  const uint32_t head = 0x68656164;  // "head"
  EXPECT_EQ(GetFontData(dejavu, head, 0, nullptr, 0), 54u);
  unsigned char magicNumber[4];
  // The magic number at offset 12 of this table is 0x5F0F3CF5, stored high byte first, so the
  // buffer starts with 0x5F and ends with 0xF5.
  EXPECT_EQ(GetFontData(dejavu, head, 12, magicNumber, 4), 4u);
  EXPECT_EQ(magicNumber[0], 0x5F);
  EXPECT_EQ(magicNumber[3], 0xF5);
  // The table has 54 bytes: 50 + 4 just fits, 52 leaves 2 to copy, and 55 lies beyond the end and
  // is an error, not a count of 0.
  EXPECT_EQ(GetFontData(dejavu, head, 50, magicNumber, 4), 4u);
  EXPECT_EQ(GetFontData(dejavu, head, 52, magicNumber, 4), 2u) << "cut at the table end";
  EXPECT_EQ(GetFontData(dejavu, head, 55, magicNumber, 4), GDI_ERROR);
  EXPECT_EQ(GetFontData(dejavu, 0x7A7A7A7A, 0, nullptr, 0), GDI_ERROR) << "no such table";

  REQUIRE_FONT(kMicroHei);
  TFont mono = Font("WenQuanYi Micro Hei Mono");
  TInstalledFont f;
  ASSERT_TRUE(MatchInstalledFont(mono, f));
  // The second face is needed here, so that the offset checked below is that of a face inside the
  // file.
  ASSERT_EQ(f.Face, 1);
  ASSERT_EQ(::stat(kMicroHei, &st), 0);
  const uint32_t whole = GetFontData(mono, kFontTableTtcf, 0, nullptr, 0);
  const uint32_t face = GetFontData(mono, 0, 0, nullptr, 0);
  EXPECT_EQ(whole, static_cast<uint32_t>(st.st_size));
  // Table 0 of a collection face runs from the start of that face to the end of the file, so the
  // two sizes differ by exactly the offset.
  EXPECT_EQ(whole - face, f.FaceOffset);
  EXPECT_EQ(GetFontData(mono, 0, 0, magic, 4), 4u);
  EXPECT_EQ(std::string(magic, 4), std::string("\0\1\0\0", 4)) << "face data starts at its offset table";
}

TEST(PlatFonts, UnhintedOutlinesInScreenPixels) {
  REQUIRE_FONT(kDejaVuSans);
  TFont f = Font("DejaVu Sans");
  // Size is in points: 750 * 96 / 72 = 1000.
  f.Size = 750;  // 1000 pixels per em at 96 dpi
  EXPECT_EQ(f.PixelsPerEm(), 1000);

  TGlyphOutline space;
  // A glyph without contours is still a success, and its advance is filled in: 651 * 1000 / 2048 =
  // 317.9, giving 318.
  ASSERT_TRUE(GetGlyphOutline(f, ' ', space));
  EXPECT_TRUE(space.Contours.empty());
  EXPECT_EQ(space.CellIncX, 318) << "651 units of 2048, rounded";

  TGlyphOutline o;
  ASSERT_TRUE(GetGlyphOutline(f, 'O', o));
  ASSERT_EQ(o.Contours.size(), 2u) << "outer and inner";
  for (const auto& c : o.Contours) {
    ASSERT_FALSE(c.Records.empty());
    for (const auto& r : c.Records) EXPECT_EQ(r.Type, TT_PRIM_QSPLINE);
    // Closed implicitly: the last record ends on the start point.
    const TOutlinePoint end = c.Records.back().Points.back();
    EXPECT_DOUBLE_EQ(end.X, c.Start.X);
    EXPECT_DOUBLE_EQ(end.Y, c.Start.Y);
  }

  TGlyphOutline l;
  ASSERT_TRUE(GetGlyphOutline(f, 'l', l));
  ASSERT_EQ(l.Contours.size(), 1u);
  ASSERT_EQ(l.Contours[0].Records.size(), 1u);
  EXPECT_EQ(l.Contours[0].Records[0].Type, TT_PRIM_LINE);
  // Start holds the first corner and the record the other three; unlike the curves of the O, the
  // start point is not repeated at the end.
  EXPECT_EQ(l.Contours[0].Records[0].Points.size(), 3u) << "a rectangle: three lines, the fourth implied";

  // OpenType with CFF outlines: cubic records, two controls and an end each.
  if (Installed("/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf")) {
    TGlyphOutline cubic;
    // The default size will do, as only the kind and shape of the records are checked.
    ASSERT_TRUE(GetGlyphOutline(Font("Nimbus Sans"), 'O', cubic));
    ASSERT_EQ(cubic.Contours.size(), 2u);
    for (const auto& c : cubic.Contours)
      for (const auto& r : c.Records) {
        EXPECT_EQ(r.Type, TT_PRIM_CSPLINE);
        EXPECT_EQ(r.Points.size(), 3u);
      }
  }

  TFont small = f;
  small.Size = 28;
  TGlyphOutline o28;
  ASSERT_TRUE(GetGlyphOutline(small, 'O', o28));
  // 28 * 96 / 72 = 37.3 is rounded to 37 before scaling. The tight tolerance holds only if
  // coordinates are scaled in proportion and not snapped to a pixel grid.
  EXPECT_NEAR(o28.Contours[0].Start.X, o.Contours[0].Start.X * 37 / 1000, 1e-9) << "37 pixels per em";
}

}  // namespace
}  // namespace plat
