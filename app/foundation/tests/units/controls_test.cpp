// The gradient shape, the label and text widths.
#include <gtest/gtest.h>

#include "VoConstControls.h"
#include "VoUtilsUnit.h"

using namespace app;
using namespace plat;

namespace {

// The table holds one colour per row, so a shape without height has none. A single row takes the
// end colour, not the start, and two rows take both ends.
TEST(GradientShape, TheTableFollowsTheHeight) {
  TVoGShape s(nullptr);
  s.SetColor(RGBColor(10, 20, 30));
  s.SetColorTo(RGBColor(200, 100, 0));
  EXPECT_TRUE(s.Colors.empty());
  s.SetBounds(0, 0, 10, 1);
  EXPECT_EQ(s.Colors, (std::vector<TColor>{RGBColor(200, 100, 0)}));
  s.SetBounds(0, 0, 10, 2);
  EXPECT_EQ(s.Colors, (std::vector<TColor>{RGBColor(10, 20, 30), RGBColor(200, 100, 0)}));
  s.SetBounds(0, 0, 10, 0);
  EXPECT_TRUE(s.Colors.empty());
  // A colour change rebuilds the table.
  s.SetBounds(0, 0, 10, 2);
  s.SetColor(RGBColor(1, 2, 3));
  EXPECT_EQ(s.Colors.front(), RGBColor(1, 2, 3));
}

// Red falls by 255 over the 255 steps between 256 rows, so row i must be exactly 255 - i; a
// divisor of 256 would drift off this line. Blue starts and ends at 128 and may not waver.
TEST(GradientShape, AChannelFallingOver256RowsDropsOnePerRow) {
  TVoGShape s(nullptr);
  s.SetColor(RGBColor(255, 0, 128));
  s.SetColorTo(RGBColor(0, 0, 128));
  s.SetBounds(0, 0, 4, 256);
  for (int i = 0; i < 256; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(GetRValue(s.Colors[i]), 255 - i);
    EXPECT_EQ(GetBValue(s.Colors[i]), 128);
  }
}

TEST(GradientShape, PaintsRowsAndAFrameOnlyWithAFrameColour) {
  TForm form(nullptr);
  auto* s = new TVoGShape(&form);
  s->SetParent(&form);
  s->SetColor(RGBColor(0, 0, 255));
  s->SetColorTo(RGBColor(0, 255, 0));
  s->SetBounds(0, 0, 40, 20);
  TBitmap plain;
  s->PaintTo(plain);
  EXPECT_EQ(plain.GetPixel(20, 0), RGBColor(0, 0, 255));
  EXPECT_EQ(plain.GetPixel(20, 19), RGBColor(0, 255, 0));
  // FrameColor is set as a plain field after the first painting, so PaintTo has to read it on each
  // call.
  s->FrameColor = RGBColor(255, 0, 0);
  TBitmap framed;
  s->PaintTo(framed);
  EXPECT_EQ(framed.GetPixel(20, 0), RGBColor(255, 0, 0));
  EXPECT_EQ(framed.GetPixel(0, 10), RGBColor(255, 0, 0));
  EXPECT_NE(framed.GetPixel(0, 0), RGBColor(255, 0, 0));  // the corner is rounded
  // The frame may not disturb the gradient inside it: row 10 keeps the colour of the unframed
  // bitmap.
  EXPECT_EQ(framed.GetPixel(20, 10), plain.GetPixel(20, 10));
}

// A blank stands in for an empty caption so that the measured width stays above zero. A lone "&"
// gets a blank added behind it.
TEST(Label, AnEmptyCaptionMeasuresOneBlank) {
  TVoLabel label(nullptr);
  label.SetCaption("");
  EXPECT_EQ(label.LastDrawnText, " ");
  EXPECT_GT(label.Width(), 0);
  label.SetCaption("&");
  EXPECT_EQ(label.LastDrawnText, "& ");
}

TEST(Label, ADisabledLabelDrawsInItsFontColour) {
  TForm form(nullptr);
  form.SetColor(clWhite);
  auto* label = new TVoLabel(&form);
  label->SetParent(&form);
  label->Font.Size = 14;
  label->FontColor = RGBColor(255, 0, 0);
  label->SetCaption("MMMM");
  label->SetEnabled(false);
  TBitmap b;
  label->PaintTo(b);
  int red = 0;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x)
      if (b.GetPixel(x, y) == RGBColor(255, 0, 0)) ++red;
  // Counting pixels of pure red leaves out blended glyph edges, and the big, wide letters provide
  // enough solid ones. A greyed text would give none.
  EXPECT_GT(red, 20);
  EXPECT_EQ(label->LastDrawnColor, RGBColor(255, 0, 0));
}

// The widths are compared with each other, not with fixed numbers, because they depend on the font
// the system supplies.
TEST(TextWidth, GrowsWithTheTextAndTheFont) {
  TFont small, large;
  small.Name = large.Name = "DejaVu Sans";
  small.Size = 8;
  large.Size = 16;
  EXPECT_EQ(TextWidthInFont("", small), 0);
  EXPECT_GT(TextWidthInFont("Velloria", small), TextWidthInFont("Vel", small));
  EXPECT_GT(TextWidthInFont("Velloria", large), TextWidthInFont("Velloria", small));
}

}  // namespace
