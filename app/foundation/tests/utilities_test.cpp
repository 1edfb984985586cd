// Picture, text and page-range utilities: page ranges, rounding, text
// measures, the font list, signature extraction and PNG conversion.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <set>

#include "app/foundation/VoUtilsServices.h"
#include "ServicesFixtures.h"
#include "platform/PlatGdiPlusCodecs.h"
#include "platform/PlatImageProc.h"
#include "platform/PlatText.h"
#include "testing/TestSupport.h"

using namespace app;
using services_test::TScratch;

namespace {

// A single page outside 1 to the page count adds nothing, such as 13 of 12 pages, while a range
// reaching past the end is cut there: 3-100 of 10 pages gives 3 to 10. 2147483648 is one more than
// an int32_t holds and must give no page instead of wrapping to a negative number.
TEST(PageRange, Expands) {
  struct Case {
    const char* text;
    int32_t pages;
    std::vector<int32_t> expected;
  } cases[] = {
      {"1,3-5,7,9-", 12, {1, 3, 4, 5, 7, 9, 10, 11, 12}},
      {"5-3", 12, {}},                // end before start
      {"0-3", 12, {}},                // start below 1
      {"3-x", 12, {3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},  // an end that is no number runs to the last page
      {"2-4-6", 12, {2, 3, 4, 5, 6}},  // the last part is the end
      {"-5", 12, {}},
      {"4 , 2, 4", 12, {2, 4}},       // blanks removed, duplicates dropped, sorted
      {"3-100", 10, {3, 4, 5, 6, 7, 8, 9, 10}},
      {"13", 12, {}},
      {"", 12, {}},
      {"1,,2", 5, {1, 2}},
      {"\"2-3\",5", 5, {2, 3, 5}},     // a quoted item
      {"2147483648", 5, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<int32_t> pages;
    ExpandPageRange(c.text, c.pages, pages);
    EXPECT_EQ(pages, c.expected);
  }
}

TEST(Numbers, RoundingAndPoints) {
  // Halves go up: rounding them to the even neighbour would give 2 here.
  EXPECT_EQ(RoundHalfUp(2.5), 3);
  EXPECT_EQ(RoundHalfUp(2.49), 2);
  EXPECT_EQ(RoundHalfUp(0), 0);
  EXPECT_EQ(RoundHalfUp(7.5), 8);
  // 300 dots are one inch at 300 dots per inch, and an inch has 72 points.
  EXPECT_DOUBLE_EQ(DotsToPoints(300), 72);
}

TEST(TextMeasure, LinesAndBlocks) {
  const TPropFont font{"DejaVu Sans", 12, false, false, 0};
  int32_t w = 0, lh = 0, total = 0;
  MeasureTextBlock(u"", font, w, lh, total, 1);
  EXPECT_EQ(std::make_tuple(w, lh, total), std::make_tuple(0, 0, 0));

  int32_t w1 = 0, h1 = 0, w2 = 0, h2 = 0;
  MeasureTextLine(u"Short", font, w1, h1, 1);
  MeasureTextLine(u"A longer line", font, w2, h2, 1);
  ASSERT_GT(w1, 0);
  EXPECT_GT(w2, w1);
  EXPECT_EQ(h1, h2);
  // CR LF and a lone LF each end one line, which makes three lines: the width is that of the
  // widest, lh the height of one, total the sum.
  MeasureTextBlock(u"Short\r\nA longer line\nx", font, w, lh, total, 1);
  EXPECT_EQ(w, w2);
  EXPECT_EQ(lh, h1);
  EXPECT_EQ(total, 3 * h1);
  // The scale applies to the font size.
  int32_t ws = 0, hs = 0;
  MeasureTextLine(u"Short", font, ws, hs, 4.1667);
  // Glyph sizes are rounded, so the growth need not be exactly 4.1667; more than threefold is
  // enough to show that the scale was used.
  EXPECT_GT(ws, 3 * w1);
  EXPECT_GT(hs, 3 * h1);
}

TEST(FontList, OneLinePerFamilySorted) {
  // FontList is shared state, so the test empties it before filling it and again at the end.
  FontList.clear();
  EnumerateFonts();
  if (FontList.empty()) GTEST_SKIP() << "no outline fonts installed";
  std::set<std::string> names;
  for (const std::string& line : FontList) {
    const size_t eq = line.find('=');
    ASSERT_NE(eq, std::string::npos) << line;
    std::string lower = line.substr(0, eq);
    // Lower case makes two spellings of one family count as a duplicate. The cast is needed
    // because tolower is undefined for negative char values, which UTF-8 bytes can be.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_TRUE(names.insert(lower).second) << "twice: " << line;
    EXPECT_EQ(line.substr(eq), "=8,9,10,11,12,14,16,18,20,22,24,26,28,36,48,72");
    EXPECT_NE(line[0], '@');
  }
  // The comparison takes copies because it changes them, and it covers the whole line: a space
  // sorts before '=', so "Arial Black=" comes before "Arial=".
  EXPECT_TRUE(std::is_sorted(FontList.begin(), FontList.end(), [](std::string a, std::string b) {
    for (auto* s : {&a, &b})
      for (char& c : *s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return a < b;
  }));
  FontList.clear();
}

// A scanned signature: an off-white, slightly noisy sheet with a few thick
// dark-blue strokes in the middle.
void MakeScan(plat::TBitmap& scan) {
  scan.SetSize(900, 450);
  // A fixed seed gives the same noise on every run.
  uint32_t seed = 7;
  for (int32_t y = 0; y < scan.Height(); ++y)
    for (int32_t x = 0; x < scan.Width(); ++x) {
      seed = seed * 1103515245 + 12345;
      // The remainder 0 to 6 becomes -3 to 3. One n shifts all three channels, so red stays 10
      // above blue all over the paper.
      const int n = static_cast<int>((seed >> 16) % 7) - 3;
      scan.SetPixel(x, y, plat::RGBColor(236 + n, 233 + n, 226 + n));
    }
  // Stamps 11 x 11 squares along a sine curve. The centre moves by less than two pixels a step, so
  // they overlap into one stroke, which stays within x 195 to 704 and y 150 to 300, well inside
  // the sheet.
  for (int32_t t = 0; t < 600; ++t) {
    const double u = t / 600.0;
    const int32_t cx = 200 + static_cast<int32_t>(500 * u);
    const int32_t cy = 225 + static_cast<int32_t>(70 * std::sin(u * 12));
    for (int32_t dy = -5; dy <= 5; ++dy)
      for (int32_t dx = -5; dx <= 5; ++dx) scan.SetPixel(cx + dx, cy + dy, plat::RGBColor(25, 30, 95));
  }
}

TEST(SignatureImage, InkKeptBackgroundTransparent) {
  TScratch dir("signature");
  plat::TBitmap scan;
  MakeScan(scan);
  const std::u16string source = plat::Utf8ToUtf16(dir.Dir() + "scan.png");
  const std::u16string target = plat::Utf8ToUtf16(dir.Dir() + "sig.png");
  plat::imageproc::SavePNG(scan, source, false);
  ASSERT_TRUE(ExtractSignatureImage(source, target, 64, 25));

  plat::gdipcodec::TDecoded png;
  const std::string bytes = testsupport::ReadFile(dir.Path / "sig.png");
  ASSERT_TRUE(plat::gdipcodec::Decode(bytes, plat::gdipcodec::TFormat::PNG, 0, false, png));
  ASSERT_TRUE(png.HasAlpha);
  const plat::TBitmap& b = png.Bitmap;
  // Cropped round the strokes with a margin: smaller than the sheet.
  EXPECT_LT(b.Width(), scan.Width());
  EXPECT_LT(b.Height(), scan.Height());
  int32_t opaqueInk = 0, clearPaper = 0, paper = 0, other = 0;
  for (int32_t y = 0; y < b.Height(); ++y) {
    const uint8_t* p = b.ScanLine(y);
    for (int32_t x = 0; x < b.Width(); ++x, p += 4) {
      // Ink has blue 95 against red 25, and 95 > 55 holds; on paper blue is below red, so the
      // noise cannot pass for ink.
      const bool inkColour = p[0] > p[2] + 30;  // blue well above red
      if (inkColour && p[3] == 255) ++opaqueInk;
      else if (!inkColour) {
        ++paper;
        clearPaper += p[3] == 0;
      } else {
        ++other;
      }
    }
  }
  // The stroke covers 510 columns at least 11 pixels high, 5610 in all, so only a small loss at
  // its edges is allowed.
  EXPECT_GT(opaqueInk, 5000);
  // The comparison is strict, so a result without any paper pixels fails too, as 0 > 0 is false.
  EXPECT_GT(clearPaper, paper * 95 / 100);
}

TEST(SignatureImage, WhitePictureGivesFalseAndNoFile) {
  TScratch dir("white");
  // Nothing is painted into the bitmap, so the test rests on a new one holding no ink.
  plat::TBitmap white(300, 200, plat::pf24bit);
  const std::u16string source = plat::Utf8ToUtf16(dir.Dir() + "white.png");
  plat::imageproc::SavePNG(white, source, false);
  EXPECT_FALSE(ExtractSignatureImage(source, plat::Utf8ToUtf16(dir.Dir() + "out.png"), 64, 25));
  EXPECT_FALSE(std::filesystem::exists(dir.Path / "out.png"));
}

TEST(ConvertToPNG, ColourAndGrey) {
  TScratch dir("convert");
  plat::TBitmap picture(20, 10, plat::pf24bit);
  picture.Fill(plat::RGBColor(200, 40, 10));
  picture.SaveToFile(plat::Utf8ToUtf16(dir.Dir() + "in.bmp"));
  for (bool grey : {false, true}) {
    SCOPED_TRACE(grey);
    // Both rounds write the same file, so the grey one must replace the coloured result.
    const std::u16string out = plat::Utf8ToUtf16(dir.Dir() + "out.png");
    ConvertImageToPNG(plat::Utf8ToUtf16(dir.Dir() + "in.bmp"), out, grey);
    plat::TBitmap back;
    plat::imageproc::LoadPictureFile(out, back);
    EXPECT_EQ(back.Width(), 20);
    const plat::TColor c = back.GetPixel(5, 5);
    // Equal channels prove grey without fixing its brightness; the coloured case can ask for the
    // exact value because BMP and PNG lose nothing.
    if (grey) {
      EXPECT_EQ(plat::GetRValue(c), plat::GetGValue(c));
      EXPECT_EQ(plat::GetGValue(c), plat::GetBValue(c));
    } else {
      EXPECT_EQ(c, plat::RGBColor(200, 40, 10));
    }
  }
  EXPECT_THROW(ConvertImageToPNG(plat::Utf8ToUtf16(dir.Dir() + "missing.bmp"), u"/tmp/x.png", false),
               plat::Exception);
}

}  // namespace
