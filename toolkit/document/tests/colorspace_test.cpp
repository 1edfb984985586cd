// Colour spaces: the factory's choices and the conversions of each kind.
#include <gtest/gtest.h>

#include "PDColorSpace.h"
#include "model_fixture.h"

using namespace toolkit;
using model_test::Model;

namespace {

// Turns plain numbers into 16.16 fixed point, where 1 becomes 65536. Components not given stay 0,
// and the list must not be longer than TznColorValues, as the index is not checked.
TznColorValues Color(std::initializer_list<double> values) {
  TznColorValues c{};
  size_t i = 0;
  for (double v : values) c[i++] = ToFixed(v);
  return c;
}

// Starts from -1 so that a conversion that reports success without writing its result fails the
// comparison.
std::array<int32_t, 3> RGBOf(const TznPDColorSpace& cs, const TznColorValues& c) {
  std::array<int32_t, 3> rgb{-1, -1, -1};
  EXPECT_TRUE(cs.ToRGB(c, rgb));
  return rgb;
}

// Objects 7, 9, 11 and 17 are not colour spaces but the profiles and tint functions the others
// refer to. Object 13 names itself as its base, object 14 has a number among its colorants, and
// object 17 asks for two components. The samples of object 11 are four CMYK bytes each, with the
// first input running fastest: (0,0), (1,0), (0,1), (1,1).
std::string SpacePdf() {
  return model_test::OnePagePdf({
      {4, "[/Indexed /DeviceRGB 1 <000000FF0000>]"},
      {5, "[/Separation /Black /DeviceCMYK /None]"},
      {6, "[/ICCBased 7 0 R]"},
      {7, "<< /N 3 /Length 0 >>\nstream\n\nendstream"},
      {8, "[/Separation /Spot /DeviceRGB 9 0 R]"},
      {9, "<< /FunctionType 2 /Domain [0 1] /C0 [1 1 1] /C1 [1 0 0] /N 1 >>"},
      {10, "[/DeviceN [/Cyan /Magenta] /DeviceCMYK 11 0 R]"},
      {11, "<< /FunctionType 0 /Domain [0 1 0 1] /Range [0 1 0 1 0 1 0 1] /Size [2 2] /BitsPerSample 8 "
           "/Filter /ASCIIHexDecode /Length 36 >>\nstream\n"
           "00000000 FF000000 00FF0000 FFFF0000>\nendstream"},
      {12, "[/Lab << /WhitePoint [0.9505 1 1.089] /Range [-50 50 10 20] >>]"},
      {13, "[/Indexed 13 0 R 0 <00>]"},
      {14, "[/DeviceN [/A 5] /DeviceRGB 9 0 R]"},
      {15, "[/CalRGB << /Gamma [2.2 2.2 2.2] /WhitePoint [0.9505 1 1.089] >>]"},
      {16, "[/ICCBased 17 0 R]"},
      {17, "<< /N 2 /Length 0 >>\nstream\n\nendstream"},
  });
}

}  // namespace

TEST(ModelColorSpaces, FactoryChoosesByNameOrFamily) {
  Model m(SpacePdf());
  struct Case {
    const char* name;
    int mode;
  };
  // The short names G, RGB and CMYK count as the device spaces. A bare Lab has no dictionary to
  // read a white point from and ends as DeviceRGB, as do a bare Pattern and unknown names.
  for (const Case& c : {Case{"G", cmDeviceGray}, Case{"DeviceGray", cmDeviceGray}, Case{"RGB", cmDeviceRGB},
                        Case{"CMYK", cmDeviceCMYK}, Case{"Lab", cmDeviceRGB}, Case{"Pattern", cmDeviceRGB},
                        Case{"Nonsense", cmDeviceRGB}}) {
    auto cs = CreateColorSpace(m.Doc.get(), TznPDName::Create(c.name).get(), "CS");
    EXPECT_EQ(cs->GetMode(), c.mode) << c.name;
    EXPECT_EQ(cs->GetName(), "CS");
  }
  // Indexed by object number minus 4; -1 skips objects 7, 9 and 11, which are no colour spaces.
  const int modes[] = {cmIndexed, cmSeparation, cmICCBased, -1, cmSeparation, -1, cmDeviceN, -1, cmLab,
                       cmIndexed, cmDeviceN,    cmCalRGB,   cmICCBased};
  for (int n = 4; n <= 16; ++n) {
    if (modes[n - 4] < 0) continue;
    EXPECT_EQ(CreateColorSpace(m.Doc.get(), m.Obj(n), "")->GetMode(), modes[n - 4]) << n;
  }
  // A missing object also gives DeviceRGB, so the caller gets a usable space instead of nullptr.
  EXPECT_EQ(CreateColorSpace(m.Doc.get(), nullptr, "")->GetMode(), cmDeviceRGB);
}

TEST(ModelColorSpaces, DeviceConversions) {
  TznPDDeviceRGBColorSpace rgb(nullptr, nullptr, "");
  int32_t gray = 0;
  ASSERT_TRUE(rgb.ToGray(Color({1, 0, 0}), gray));
  // Red weighs 0.30 here: 0.3 * 65536 = 19660.8, rounded to 19661.
  EXPECT_EQ(gray, 19661);
  std::array<int32_t, 4> cmyk{};
  ASSERT_TRUE(rgb.ToCMYK(Color({1, 0, 0}), cmyk));
  EXPECT_EQ(cmyk, (std::array<int32_t, 4>{0, 65536, 65536, 0}));

  TznPDDeviceCMYKColorSpace dcmyk(nullptr, nullptr, "");
  EXPECT_EQ(RGBOf(dcmyk, Color({0, 0, 0, 0})), (std::array<int32_t, 3>{65536, 65536, 65536}));
  // Full black ink is a dark grey in RGB, about 0.14, 0.12 and 0.13, while ToGray below gives
  // exactly 0. The gray value therefore cannot be taken from the RGB one.
  EXPECT_EQ(RGBOf(dcmyk, Color({0, 0, 0, 1})), (std::array<int32_t, 3>{8998, 7969, 8224}));
  ASSERT_TRUE(dcmyk.ToGray(Color({0, 0, 0, 1}), gray));
  EXPECT_EQ(gray, 0);
  TznColorValues initial{};
  dcmyk.GetInitialColor(initial);
  EXPECT_EQ(initial[3], 65536);

  TznPDDeviceGrayColorSpace g(nullptr, nullptr, "");
  ASSERT_TRUE(g.ToCMYK(Color({0.25}), cmyk));
  // Gray becomes black ink alone: 1 - 0.25 = 0.75, and 0.75 * 65536 = 49152.
  EXPECT_EQ(cmyk[3], 49152);
  EXPECT_EQ(RGBOf(g, Color({2})), (std::array<int32_t, 3>{65536, 65536, 65536}));  // clipped

  TznPDPatternColorSpace p(nullptr, nullptr, "");
  EXPECT_EQ(p.GetComponentCount(), 0);
  ASSERT_TRUE(p.ToCMYK({}, cmyk));
  EXPECT_EQ(cmyk, (std::array<int32_t, 4>{0, 0, 0, 65536}));  // black, like its RGB
}

TEST(ModelColorSpaces, IndexedLooksUpItsBase) {
  Model m(SpacePdf());
  auto cs = CreateColorSpace(m.Doc.get(), m.Obj(4), "");
  // Index 1 picks the second triple of the table, FF0000.
  EXPECT_EQ(RGBOf(*cs, Color({1})), (std::array<int32_t, 3>{65536, 0, 0}));
  EXPECT_EQ(RGBOf(*cs, Color({0})), (std::array<int32_t, 3>{0, 0, 0}));
  // The index is not held to the last entry, which would give red.
  EXPECT_EQ(RGBOf(*cs, Color({9})), (std::array<int32_t, 3>{0, 0, 0}));  // beyond the table
  std::array<double, 32> mins{}, ranges{};
  cs->GetDefaultRanges(mins, ranges, 255);
  // The range equals the largest sample value passed in, so image samples serve as indexes
  // unscaled. Lab answers 100 for the same 255 in its own test.
  EXPECT_EQ(ranges[0], 255);
  // An Indexed space whose base is itself ends.
  auto loop = CreateColorSpace(m.Doc.get(), m.Obj(13), "");
  // The base of object 13 is object 13, so getting this far shows that the reading stops instead
  // of recursing without end.
  EXPECT_EQ(loop->GetMode(), cmIndexed);
}

TEST(ModelColorSpaces, SeparationWithoutTintStartsAtItsProcessColour) {
  Model m(SpacePdf());
  auto black = CreateColorSpace(m.Doc.get(), m.Obj(5), "");
  TznColorValues initial{};
  black->GetInitialColor(initial);
  EXPECT_EQ(initial[0], 0);
  // The initial colour is held in the process colour's four components, with black in slot 3, and
  // not as a single tint.
  EXPECT_EQ(initial[3], 65536);
  TznPDDeviceCMYKColorSpace cmyk(nullptr, nullptr, "");
  // With no tint function the tint goes straight to the black component: 0.5 converts like CMYK 0,
  // 0, 0, 0.5.
  EXPECT_EQ(RGBOf(*black, Color({0.5})), RGBOf(cmyk, Color({0, 0, 0, 0.5})));

  auto spot = CreateColorSpace(m.Doc.get(), m.Obj(8), "");
  spot->GetInitialColor(initial);
  // With a tint function the initial colour is a tint of 1. The function leads from white at 0 to
  // red at 1, so tint 0 gives the full gray of 65536.
  EXPECT_EQ(initial[0], 65536);
  EXPECT_EQ(RGBOf(*spot, Color({1})), (std::array<int32_t, 3>{65536, 0, 0}));
  int32_t gray = 0;
  ASSERT_TRUE(spot->ToGray(Color({0}), gray));
  EXPECT_EQ(gray, 65536);
}

TEST(ModelColorSpaces, DeviceNThroughItsTintTransform) {
  Model m(SpacePdf());
  auto cs = CreateColorSpace(m.Doc.get(), m.Obj(10), "");
  ASSERT_EQ(cs->GetComponentCount(), 2);
  std::array<int32_t, 4> cmyk{};
  // The inputs 1, 0 select the second sample, FF000000, which is cyan alone; 1, 1 below select the
  // fourth, FFFF0000, which adds magenta.
  ASSERT_TRUE(cs->ToCMYK(Color({1, 0}), cmyk));
  EXPECT_EQ(cmyk[0], 65536);
  EXPECT_EQ(cmyk[1], 0);
  ASSERT_TRUE(cs->ToCMYK(Color({1, 1}), cmyk));
  EXPECT_EQ(cmyk[1], 65536);
  // A colorant that is no name stops the reading: no components, no conversion.
  auto bad = CreateColorSpace(m.Doc.get(), m.Obj(14), "");
  // The valid name /A before the number is not counted either, so a partly read space cannot
  // convert with too few components.
  EXPECT_EQ(bad->GetComponentCount(), 0);
  std::array<int32_t, 3> rgb{};
  EXPECT_FALSE(bad->ToRGB(Color({}), rgb));
}

TEST(ModelColorSpaces, LabAndICCBased) {
  Model m(SpacePdf());
  auto lab = CreateColorSpace(m.Doc.get(), m.Obj(12), "");
  TznColorValues initial{};
  lab->GetInitialColor(initial);
  EXPECT_EQ(initial[1], 0);            // a in -50..50 starts at 0
  EXPECT_EQ(initial[2], ToFixed(10));  // b starts at its positive minimum
  std::array<double, 32> mins{}, ranges{};
  lab->GetDefaultRanges(mins, ranges, 255);
  // The second array holds widths, not upper limits: b runs from 10 to 20 and has the range 10.
  EXPECT_EQ(ranges[0], 100);
  EXPECT_EQ(mins[1], -50);
  EXPECT_EQ(ranges[2], 10);
  // White (L 100, a 0, b 0) is white in RGB; black is black.
  const auto white = RGBOf(*lab, Color({100, 0, 0}));
  // The path through the white point and matrix is not exact; 300 of 65536 allows less than half a
  // percent.
  for (int32_t v : white) EXPECT_NEAR(v, 65536, 300);
  EXPECT_EQ(RGBOf(*lab, Color({0, 0, 0})), (std::array<int32_t, 3>{0, 0, 0}));

  auto icc = CreateColorSpace(m.Doc.get(), m.Obj(6), "");
  EXPECT_EQ(icc->GetComponentCount(), 3);
  // The profile stream is empty, so the three components pass through as RGB would: 0.5 is 32768
  // and 0.25 is 16384.
  EXPECT_EQ(RGBOf(*icc, Color({0.5, 0.25, 1})), (std::array<int32_t, 3>{32768, 16384, 65536}));
  auto two = CreateColorSpace(m.Doc.get(), m.Obj(16), "");
  std::array<int32_t, 3> rgb{};
  EXPECT_FALSE(two->ToRGB(Color({0.5, 0.5}), rgb));  // N 2 has no alternate

  auto cal = CreateColorSpace(m.Doc.get(), m.Obj(15), "");
  int32_t gray = 0;
  ASSERT_TRUE(cal->ToGray(Color({1, 0, 0}), gray));
  // 0.299 * 65536 is about 19595, against the 19661 of device RGB above, so the two spaces must
  // not share one set of weights.
  EXPECT_EQ(gray, 19596);  // 0.299 weights
  // Full red cannot show the gamma, as 1 to any power is 1, so the value read is checked by
  // itself.
  EXPECT_DOUBLE_EQ(static_cast<TznPDCalRGBColorSpace&>(*cal).Gamma[1], 2.2);
}

TEST(ModelColorSpaces, CopyReadsAgainUnderTheSameName) {
  Model m(SpacePdf());
  auto cs = CreateColorSpace(m.Doc.get(), m.Obj(4), "CS7");
  auto copy = cs->Copy();
  EXPECT_EQ(copy->GetMode(), cmIndexed);
  EXPECT_EQ(copy->GetName(), "CS7");
  EXPECT_EQ(RGBOf(*copy, Color({1})), RGBOf(*cs, Color({1})));
  // A space made without document or object still copies as its own kind; reading again from a
  // null object would give DeviceRGB.
  TznPDDeviceCMYKColorSpace bare(nullptr, nullptr, "K");
  EXPECT_EQ(bare.Copy()->GetMode(), cmDeviceCMYK);
}
