// The program's button: wrapping, shading defaults, gradient bands, clicks.
#include <gtest/gtest.h>

#include "KRVBCButtonV2.h"

namespace {

using namespace app;
using plat::TBitmap;
using plat::TCanvas;

TEST(ButtonShading, AppearanceDefaultsRoundHalfToEven) {
  TKRVBCButtonAppearance a;
  EXPECT_EQ(a.ColorDown, 0x00F5D8CAu);
  EXPECT_EQ(a.ColorDownTo, 0x00F9BDA0u);
  EXPECT_EQ(a.ColorMirrorDown, 0x00F5B49Cu);
  EXPECT_EQ(a.ColorMirrorDownTo, 0x00FFDFDCu);
  EXPECT_EQ(a.ColorChecked, a.ColorDown);
  EXPECT_EQ(a.ColorDisabled, 0x00F2F2F2u);
  EXPECT_EQ(a.ColorMirrorDisabled, 0x00B6B6B6u);
  // 0xC5 * 0.9 = 177.3; 0x05 * 0.9 = 4.5 goes to the even 4; zero channels
  // take a positive percentage and never a negative one.
  EXPECT_EQ(ShadeColor(0x000005C5, -10, -10, 0), 0x000004B1u);
  EXPECT_EQ(ShadeColor(0x00000000, 20, -20, 0), 0x00000014u);
  EXPECT_EQ(ShadeColor(0x00808080, 50, 50, 50), 0x00808080u);
}

TEST(ButtonGradient, BandsFromStartToEnd) {
  TBitmap bmp(10, 64, plat::pf24bit);
  {
    TCanvas c(bmp);
    KRVGradientFill(c, {0, 0, 10, 64}, 0x000000, 0x0000FF, plat::gdVertical, 32, plat::clNone);
    c.Flush();
  }
  EXPECT_EQ(bmp.ScanLine(0)[2], 0);  // first band: the start colour
  EXPECT_EQ(bmp.ScanLine(63)[2], 247);  // last band: start + round(31 * 255 / 32)
  EXPECT_EQ(bmp.ScanLine(32)[2], 128);  // band 16: round(16 * 255 / 32) = 127.5 -> 128
}

struct Wrap : testing::Test {
  TBitmap bmp{200, 50, plat::pf24bit};
  TCanvas canvas{bmp};
  TKRVBCTools tools{nullptr};
  int32_t W(const std::string& S) { return canvas.TextWidth(S); }
  std::vector<std::string> Calc(const std::string& S, int32_t Max) { return tools.CalcText(canvas, S, ' ', Max); }
};

TEST_F(Wrap, CalcTextTable) {
  using V = std::vector<std::string>;
  EXPECT_EQ(Calc("Open file", W("Open file") + 1), (V{"Open file"}));
  // The exact width does not fit.
  EXPECT_EQ(Calc("Open file", W("Open file")), (V{"Open", "file"}));
  EXPECT_EQ(Calc("Load PDF documents", W("Load PDF") + 1), (V{"Load PDF", "documents"}));
  EXPECT_EQ(Calc("Load PDF documents", W("PDF documents") + 1), (V{"Load PDF", "documents"}));
  // A word too wide stands alone, and every later word stands alone too.
  EXPECT_EQ(Calc("a Extraordinarily b c", W("a b c") + 1), (V{"a", "Extraordinarily", "b", "c"}));
  EXPECT_EQ(Calc("one two", -1), V{});
  // A CR LF token forces a break.
  EXPECT_EQ(Calc("one \r\n two", 1000), (V{"one", "two"}));
}

TEST_F(Wrap, SplitLinesAndDrawnHeight) {
  std::vector<std::string> lines{"ab\r\ncd\r\nef", "gh\r\n"};
  TKRVBCTools::SplitLines(lines);
  EXPECT_EQ(lines, (std::vector<std::string>{"ab", "cd\r\nef", "gh\r\n"}));
  const int32_t h = canvas.TextHeight("Ag");
  EXPECT_EQ(tools.DrawText(canvas, "one two", ' ', true, false, 0, {0, 0, W("one") + 1, 50}), 2 * h);
  EXPECT_EQ(tools.DrawText(canvas, "one two", ' ', false, false, 2, {0, 0, -5, 50}), 0);
}

TEST(ButtonClicks, ModalResultCheckAndDisabled) {
  plat::TForm form(nullptr);
  TKRVBCButtonV2 b(&form);
  b.SetParent(&form);
  b.ModalResult = plat::mrOk;
  b.Style = krvcheck;
  int clicks = 0;
  b.OnClick = [&](plat::TObject*) { ++clicks; };
  b.Click();
  EXPECT_EQ(form.ModalResult, plat::mrOk);
  EXPECT_TRUE(b.Checked());
  EXPECT_EQ(clicks, 1);
  b.SetDesactivated(true);
  EXPECT_FALSE(b.Enabled());
  b.Click();
  EXPECT_TRUE(b.Checked());
  EXPECT_EQ(clicks, 1);
  b.SetDesactivated(false);
  b.ClickOnMouseDown = true;
  b.MouseDown(plat::mbLeft, 0, 1, 1);
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(b.Pressed());
  b.MouseUp(plat::mbLeft, 0, 1, 1);
  b.MouseDown(plat::mbRight, 0, 1, 1);
  EXPECT_EQ(clicks, 2);
  // A name in capitals is stored but loads nothing.
  b.SetFilename("/nonexistent/PIC.PNG");
  EXPECT_EQ(b.Filename(), "/nonexistent/PIC.PNG");
  EXPECT_TRUE(b.PNGObject().Empty());
}

}  // namespace
