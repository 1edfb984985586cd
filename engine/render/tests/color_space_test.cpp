// Colour conversion: the manager's formulas, and colour spaces read from
// document objects turned into screen colours and PostScript texts. The
// table includes the faults of naive readings: Separation results that
// overflow into the next byte, DeviceN with a grey alternate drawn black,
// Lab white points that tint white, Indexed spaces read as RGB.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ObjectFixture.h"
#include "engine/render/CorvaneColorSpaces.h"
#include "engine/render/RenderLimits.h"

using engine::TPDFColorSpace;
using engine::TPDFSimpleColorManager;
using rendertest::ObjectFixture;

namespace {

// The manager is checked on its own here, and one instance serves the whole test. Its white point
// is state that outlives a call, so order matters: the first Lab checks run on the default white
// point and must come before SetWhitePoint, which changes what every later LabToRGB call means.
TEST(ColorManager, Conversions) {
  TPDFSimpleColorManager m;
  struct Case {
    const char* name;
    double cmyk[4];
    double rgb[3];
  } cmyk[] = {
      {"black ink alone is not black", {0, 0, 0, 1}, {0.1373, 0.1216, 0.1255}},
      {"all inks", {1, 1, 1, 1}, {0, 0, 0}},
      {"no ink", {0, 0, 0, 0}, {1, 1, 1}},
      {"magenta", {0, 1, 0, 0}, {0.9255, 0, 0.5490}},
  };
  for (const Case& c : cmyk) {
    SCOPED_TRACE(c.name);
    double r, g, b;
    m.CMYKToRGB(c.cmyk[0], c.cmyk[1], c.cmyk[2], c.cmyk[3], r, g, b);
    // The expected channels are written to four decimals, so the tolerance is one unit of the last
    // digit rather than an exact match.
    EXPECT_NEAR(r, c.rgb[0], 1e-4);
    EXPECT_NEAR(g, c.rgb[1], 1e-4);
    EXPECT_NEAR(b, c.rgb[2], 1e-4);
  }
  // Red sits in the low byte and blue in the high one: 1.2 ends as FF on the right, -0.1 as 00 in
  // the middle and 0.5 as 80 on the left.
  EXPECT_EQ(m.RGBToColor(1.2, -0.1, 0.5), 0x8000FFu);  // clamped; 127.5 rounds to even 128
  // The two halves add up to 1/255, the smallest full step, which has to come out as exactly 1 in
  // the red byte and not be truncated to 0.
  EXPECT_EQ(m.RGBToColor(0.5 / 255 * 1 + 0.5 / 255, 0, 0), 0x000001u);
  // NaN fails every ordered comparison, so a clamp built from plain comparisons can let it
  // through; the result has to be 0, not whatever a cast would yield.
  EXPECT_EQ(m.RGBToColor(std::nan(""), 0, 0), 0u);

  double r, g, b;
  m.LabToRGB(100, 0, 0, r, g, b);
  EXPECT_EQ(m.RGBToColor(r, g, b), 0xFFFFFFu);
  m.LabToRGB(50, 0, 0, r, g, b);
  // With a and b at 0 the colour is neutral. L 50 gives Y = ((50 + 16) / 116)^3, about 0.184,
  // which the sRGB curve lifts to about 0.466; times 255 that is 118.9, rounded to 119, or 0x77 in
  // each byte.
  EXPECT_NEAR(r, 0.4664, 1e-3);
  EXPECT_EQ(m.RGBToColor(r, g, b), 0x777777u);
  // White under another white point stays white (adapted to D65).
  ASSERT_TRUE(m.SetWhitePoint(0.9642, 1, 0.8249));
  m.LabToRGB(100, 0, 0, r, g, b);
  EXPECT_EQ(m.RGBToColor(r, g, b), 0xFFFFFFu);
  EXPECT_FALSE(m.SetWhitePoint(1, 2, 1));
  // The refused call does not leave the earlier white point in place: Z is neither the 0.8249 set
  // before nor the 1 just passed, but the D65 value 1.089.
  EXPECT_EQ(m.WhiteZ, 1.089);
}

// Object 1 is the colour space; the components go through ToColor and
// ToPSColor.
TEST(ColorSpaces, ToColor) {
  struct Case {
    const char* name;
    // The strings become objects 1, 2, 3 in this order, so "2 0 R" inside the first one names the
    // second string.
    std::vector<std::string> objs;  // "stream:DICT|DATA" for a stream
    std::vector<double> comps;
    // Packed with blue high and red low, so pure red is 0x0000FF.
    uint32_t color;
    const char* ps;  // nullptr: not checked
    int components;
  } cases[] = {
      {"gray", {"/DeviceGray"}, {0.5}, 0x808080, "0.5 setgray", 1},
      {"gray out of range clamped", {"/DeviceGray"}, {2}, 0xFFFFFF, nullptr, 1},
      {"CalGray reads as gray", {"[/CalGray << /WhitePoint [0.9505 1 1.089] >>]"}, {1}, 0xFFFFFF, nullptr, 1},
      {"CalRGB reads as RGB", {"[/CalRGB << /WhitePoint [0.9505 1 1.089] >>]"}, {1, 0, 0}, 0x0000FF,
       "1 0 0 setrgbcolor", 3},
      {"cmyk", {"/DeviceCMYK"}, {0, 0, 0, 0}, 0xFFFFFF, "0 0 0 0 setcmykcolor", 4},
      {"ICC by N 3", {"[/ICCBased 2 0 R]", "stream:<< /N 3 >>|profile"}, {0, 1, 0}, 0x00FF00, nullptr, 3},
      {"ICC by N 4", {"[/ICCBased 2 0 R]", "stream:<< /N 4 >>|profile"}, {0, 0, 0, 0}, 0xFFFFFF, nullptr, 4},
      {"ICC by N 1", {"[/ICCBased 2 0 R]", "stream:<< /N 1 >>|profile"}, {1}, 0xFFFFFF, nullptr, 1},
      {"ICC by alternate", {"[/ICCBased 2 0 R]", "stream:<< /N 3 /Alternate /DeviceGray >>|profile"}, {0.5}, 0x808080,
       nullptr, 1},
      {"Lab mid grey", {"[/Lab << /WhitePoint [0.9505 1 1.089] >>]"}, {50, 0, 0}, 0x777777, nullptr, 3},
      {"Lab D50 white stays white", {"[/Lab << /WhitePoint [0.9642 1 0.8249] >>]"}, {100, 0, 0}, 0xFFFFFF, nullptr,
       3},
      {"Lab bad white point uses D65", {"[/Lab << /WhitePoint [1 2 1] >>]"}, {100, 0, 0}, 0xFFFFFF, nullptr, 3},
      // Lookup tables: index clamped to hival; entries span the base's range.
      {"indexed rgb", {"[/Indexed /DeviceRGB 1 <FF000000FF00>]"}, {1}, 0x00FF00, "0 1 0 setrgbcolor", 1},
      {"indexed above hival", {"[/Indexed /DeviceRGB 1 <FF000000FF00>]"}, {7}, 0x00FF00, nullptr, 1},
      {"indexed fraction rounds", {"[/Indexed /DeviceRGB 1 <FF000000FF00>]"}, {0.4}, 0x0000FF, nullptr, 1},
      {"indexed short table", {"[/Indexed /DeviceRGB 2 <FF0000>]"}, {2}, 0x000000, nullptr, 1},
      {"indexed lookup stream", {"[/Indexed /DeviceGray 1 2 0 R]", "stream:<< >>|\x10\xFF"}, {1}, 0xFFFFFF, nullptr, 1},
      {"indexed on cmyk", {"[/Indexed /DeviceCMYK 0 <00000000>]"}, {0}, 0xFFFFFF, nullptr, 1},
      {"indexed on Lab", {"[/Indexed [/Lab << /WhitePoint [0.9505 1 1.089] /Range [-128 127 -128 127] >>] 0 <FF8080>]"}, {0}, 0xFFFFFF, nullptr,
       1},
      {"indexed on separation",
       {"[/Indexed [/Separation /Spot /DeviceGray << /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >>] 0 <FF>]"},
       {0}, 0x000000, nullptr, 1},
      // Tint transforms into each alternate family.
      {"separation cmyk",
       {"[/Separation /Spot /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [1 0 0 0] /N 1 >>]"},
       {0.5}, 0, "1 0 0 0 (Spot) findcmykcustomcolor 0.5 setcustomcolor", 1},
      {"separation rgb clamped before packing",
       {"[/Separation /Spot /DeviceRGB << /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [2 0 0] /N 1 >>]"}, {1},
       0x0000FF, "1 0 0 setrgbcolor", 1},
      {"separation gray",
       {"[/Separation /Spot /DeviceGray << /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >>]"}, {0.5}, 0x808080,
       "0.5 0.5 0.5 setrgbcolor", 1},
      {"separation ICC alternate",
       {"[/Separation /Spot 2 0 R << /FunctionType 2 /Domain [0 1] /C0 [1 1 1] /C1 [0 0 1] /N 1 >>]",
        "[/ICCBased 3 0 R]", "stream:<< /N 3 >>|profile"},
       {1}, 0xFF0000, nullptr, 1},
      {"separation Lab alternate",
       {"[/Separation /Spot [/Lab << /WhitePoint [0.9642 1 0.8249] >>] "
        "<< /FunctionType 2 /Domain [0 1] /C0 [100 0 0] /C1 [0 0 0] /N 1 >>]"},
       {0}, 0xFFFFFF, nullptr, 1},
      {"separation without function", {"[/Separation /Spot /DeviceGray]"}, {1}, 0, "0.5 setgray", 1},
      {"separation function of wrong outputs",
       {"[/Separation /Spot /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>]"}, {1}, 0,
       "0.5 setgray", 1},
      {"separation All at full tint", {"[/Separation /All /DeviceGray 2 0 R]", "<< /FunctionType 2 /Domain [0 1] >>"},
       {1}, 0x000000, nullptr, 1},
      {"separation All at no tint", {"[/Separation /All /DeviceGray 2 0 R]", "<< /FunctionType 2 /Domain [0 1] >>"},
       {0}, 0xFFFFFF, nullptr, 1},
      {"devicen gray alternate",
       {"[/DeviceN [/A /B] /DeviceGray 2 0 R]",
        "stream:<< /FunctionType 4 /Domain [0 1 0 1] /Range [0 1] >>|{ add 1 exch sub }"},
       {0.2, 0.3}, 0x808080, nullptr, 2},
      {"devicen cmyk",
       {"[/DeviceN [/A /B] /DeviceCMYK 2 0 R]",
        "stream:<< /FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1 0 1] >>|{ 0 0 }"},
       // A custom colour takes one tint: several inks go out as their CMYK.
       {0, 0}, 0xFFFFFF, "0 0 0 0 setcmykcolor", 2},
      {"devicen rgb",
       {"[/DeviceN [/A /B /C] /DeviceRGB 2 0 R]",
        "stream:<< /FunctionType 4 /Domain [0 1 0 1 0 1] /Range [0 1 0 1 0 1] >>|{ }"},
       {1, 0, 1}, 0xFF00FF, "1 0 1 setrgbcolor", 3},
      {"pattern with base", {"[/Pattern /DeviceRGB]"}, {0, 0, 1}, 0xFF0000, nullptr, 3},
  };
  // At tint 0.5 the "separation cmyk" row's function yields 0.5 0 0 0. Its expected colour is
  // computed with the manager's own CMYK formula, so the row tests the tint transform and stays
  // right if the ink formula is retuned.
  TPDFSimpleColorManager cmykRef;
  double r, g, b;
  cmykRef.CMYKToRGB(0.5, 0, 0, 0, r, g, b);
  const uint32_t halfCyan = cmykRef.RGBToColor(r, g, b);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture for each row restarts the object numbering, which the references in the table
    // and Get(1) below depend on.
    ObjectFixture fx;
    for (const std::string& o : c.objs) {
      if (o.rfind("stream:", 0) == 0) {
        // The first bar ends the dictionary, so stream data may contain further bars; 7 is the
        // length of "stream:".
        const size_t bar = o.find('|');
        fx.AddStream(o.substr(7, bar - 7), o.substr(bar + 1));
      } else {
        fx.Add(o);
      }
    }
    ASSERT_TRUE(fx.Load());
    // A new manager for each row too: a Lab space leaves its white point and ranges in the
    // manager, and they would carry over into the next row.
    TPDFSimpleColorManager m;
    TPDFColorSpace cs(&m);
    ASSERT_TRUE(cs.Load(fx.Get(1)));
    // This counts the operands the space itself takes, not those of its base or alternate: Indexed
    // over DeviceCMYK takes 1, DeviceN with two inks takes 2 even over grey. For ICCBased,
    // /Alternate wins over /N: N 3 with DeviceGray gives 1.
    EXPECT_EQ(cs.ComponentCount(), c.components);
    // The colour written in the "separation cmyk" row is never compared; halfCyan replaces it.
    const uint32_t want = std::string(c.name) == "separation cmyk" ? halfCyan : c.color;
    // Two rows traced: the rgb separation at tint 1 yields red 2, and unclamped 2 * 255 = 510 =
    // 0x1FE would spill into green; the grey DeviceN computes 1 - (0.2 + 0.3) = 0.5, hence
    // 0x808080.
    EXPECT_EQ(cs.ToColor(c.comps.data(), c.comps.size()), want);
    // For a CMYK separation the text carries the ink at full tint and the tint apart: "1 0 0 0
    // (Spot)", then 0.5. Multiplying them beforehand would apply the tint twice.
    if (c.ps) EXPECT_EQ(cs.ToPSColor(c.comps.data(), c.comps.size()), c.ps);
  }
}

TEST(ColorSpaces, NoneAndUnknown) {
  ObjectFixture fx;
  fx.Add("[/Separation /None /DeviceGray << /FunctionType 2 /Domain [0 1] >>]");
  fx.Add("[/DeviceN [/None /None] /DeviceGray << /FunctionType 2 /Domain [0 1] >>]");
  fx.Add("[/DeviceN [/None /Cyan] /DeviceGray << /FunctionType 2 /Domain [0 1] >>]");
  fx.Add("[/Frobnicate 1]");
  fx.Add("[/Indexed /Pattern 0 <>]");
  // This is the sixth Add, so "6 0 R" is the array itself; inserting an object above it would
  // break the cycle.
  fx.Add("[/Indexed 6 0 R 0 <>]");
  fx.Add("[/Separation /A 6 0 R << /FunctionType 2 /Domain [0 1] >>]");  // its own alternate
  ASSERT_TRUE(fx.Load());
  TPDFSimpleColorManager m;
  // One space object is loaded again and again, so each Load must also replace what the one before
  // it left behind.
  TPDFColorSpace cs(&m);
  ASSERT_TRUE(cs.Load(fx.Get(1)));
  EXPECT_TRUE(cs.PaintsNothing());
  ASSERT_TRUE(cs.Load(fx.Get(2)));
  EXPECT_TRUE(cs.PaintsNothing());
  ASSERT_TRUE(cs.Load(fx.Get(3)));
  // One real colorant beside /None is enough to paint. The flag was true after the previous load,
  // so this also shows that it is reset.
  EXPECT_FALSE(cs.PaintsNothing());
  EXPECT_FALSE(cs.Load(fx.Get(4)));
  EXPECT_FALSE(cs.Load(fx.Get(5)));
  // An indexed space over itself, and a separation whose alternate is
  // itself: the nesting cap ends both.
  EXPECT_FALSE(cs.Load(fx.Get(6)));
  // The return value is left open: what counts is that the call comes back and that full tint then
  // gives black.
  cs.Load(fx.Get(7));
  const double tint = 1;
  EXPECT_EQ(cs.ToColor(&tint, 1), 0u);
}

TEST(ColorSpaces, LabDecodeAndManagerSettings) {
  ObjectFixture fx;
  fx.Add("[/Lab << /WhitePoint [0.9642 1 0.8249] /Range [-50 50 -20 20] >>]");
  ASSERT_TRUE(fx.Load());
  engine::TPDFLabColorSpace lab;
  lab.LoadFromArray(dynamic_cast<engine::TPDFArray*>(fx.Get(1)));
  // Samples map linearly onto /Range: 0 of 255 gives the lower bound -50, and 255 of 255 gives -50
  // + 100 = 50.
  EXPECT_EQ(lab.DecodeA(0, 255), -50);
  EXPECT_EQ(lab.DecodeA(255, 255), 50);
  EXPECT_EQ(lab.DecodeB(255, 255), 20);
  TPDFSimpleColorManager m;
  EXPECT_EQ(lab.ToColor(100, 0, 0, &m), 0xFFFFFFu);
  // The image decoder relies on the space's settings staying in the manager.
  EXPECT_EQ(m.WhiteX, 0.9642);
  EXPECT_EQ(m.AMin, -50);
  EXPECT_EQ(m.BMax, 20);
}

// Tint caches stay bounded and give the same answers after they are
// emptied.
TEST(ColorSpaces, TintCacheBounded) {
  ObjectFixture fx;
  fx.Add("[/Separation /Spot /DeviceGray << /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >>]");
  ASSERT_TRUE(fx.Load());
  TPDFSimpleColorManager m;
  engine::TPDFSeparationColorSpace sep(&m);
  sep.LoadFromArray(dynamic_cast<engine::TPDFArray*>(fx.Get(1)));
  // The tints run from 0 to just below 1, three times as many as the cache may hold. The 3.0 keeps
  // the division in floating point; in integers every tint would be 0 and the cache would never
  // fill.
  for (int i = 0; i < 3 * engine::kMaxTintCacheEntries; ++i) sep.SetTint(i / (3.0 * engine::kMaxTintCacheEntries));
  // Tint 0 was the first one set in the loop, so asking again checks an answer from before the
  // cache filled up. The function gives 1 - tint as grey: white here, black at tint 1, which the
  // loop never reached.
  sep.SetTint(0);
  EXPECT_EQ(sep.CurrentColor, 0xFFFFFFu);
  sep.SetTint(1);
  EXPECT_EQ(sep.CurrentColor, 0u);
  EXPECT_EQ(sep.AlternateName, "DeviceGray");
  EXPECT_EQ(sep.ColorantName, "Spot");
}

}  // namespace
