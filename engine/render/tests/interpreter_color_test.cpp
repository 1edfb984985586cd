// The colour operators on a recording canvas: the colour each fill and
// stroke reaches the canvas with, for every kind of colour space a page
// can name, including the faults of naive readings (Indexed read as RGB
// with stray operands taken, Separation spaces shared by resource name).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "ObjectFixture.h"
#include "RecordingPicasso.h"
#include "engine/render/CorvaneRenderer.h"

using rendertest::ObjectFixture;
using rendertest::RecordingPicasso;

namespace {

// The ColorSpace resources of every page in these tests.
const char* kSpaces =
    "<< /CSI [/Indexed /DeviceRGB 1 <FF000000FF00>] /CSCal [/CalRGB << /WhitePoint [0.9505 1 1.089] >>] "
    "/CSG [/CalGray << /WhitePoint [0.9505 1 1.089] >>] /CSICC [/ICCBased 3 0 R] "
    "/Sep [/Separation /Spot /DeviceRGB << /FunctionType 2 /Domain [0 1] /C0 [1 1 1] /C1 [1 0 0] /N 1 >>] "
    "/None [/Separation /None /DeviceGray << /FunctionType 2 /Domain [0 1] >>] "
    "/DN [/DeviceN [/A /B] /DeviceGray 4 0 R] /L [/Lab << /WhitePoint [0.9642 1 0.8249] >>] "
    "/UP [/Pattern /DeviceGray] >>";

struct ColorPage {
  ObjectFixture fx;
  engine::TPDFRenderer r{nullptr};
  RecordingPicasso canvas;
  std::string painted;

  ColorPage() {
    fx.Add(std::string("<< /Type /Page /MediaBox [0 0 200 100] /Resources << /ColorSpace ") + kSpaces + " >> >>");
    fx.Add(std::string("<< /Type /Page /MediaBox [0 0 200 100] /Resources << /ColorSpace << /Sep [/Separation "
                       "/Spot /DeviceRGB << /FunctionType 2 /Domain [0 1] /C0 [1 1 1] /C1 [0 1 0] /N 1 >>] >> >> >>"));
    fx.AddStream("<< /N 4 >>", "profile");
    fx.AddStream("<< /FunctionType 4 /Domain [0 1 0 1] /Range [0 1] >>", "{ add 1 exch sub }");
    EXPECT_TRUE(fx.Load());
    r.Resolution = 72;
    canvas.OnPaint = [this](const std::string& Op) {
      char buf[48];
      if (Op == "Fill")
        std::snprintf(buf, sizeof buf, "f%06X%s ", canvas.FillColor, canvas.FillOpacity == 0 ? "-none" : "");
      else
        std::snprintf(buf, sizeof buf, "s%06X ", canvas.StrokeColor);
      painted += buf;
    };
  }
  // Runs Content on page Number and gives the colours painted.
  std::string Run(const std::string& Content, int Number = 1) {
    painted.clear();
    auto* page = dynamic_cast<engine::TPDFDictionary*>(fx.Get(Number));
    r.PageDict = page;
    r.InterpretContent(canvas, page, nullptr, Content);
    return painted;
  }
};

TEST(InterpreterColor, FillAndStrokeColours) {
  struct Case {
    const char* name;
    const char* content;
    const char* painted;
  } cases[] = {
      {"gray half", "0.5 g 0 0 9 9 re f", "f808080 "},
      {"rgb", "1 0 0 rg 0 0 9 9 re f", "f0000FF "},
      {"cmyk black ink", "0 0 0 1 k 0 0 9 9 re f", "f201F23 "},
      {"stroke rgb", "0 0 1 RG 0 0 m 9 9 l S", "sFF0000 "},
      {"rgb out of range", "2 -1 0.5 rg 0 0 9 9 re f", "f8000FF "},
      // One operand for an Indexed space.
      {"indexed", "/CSI cs 1 sc 0 0 9 9 re f", "f00FF00 "},
      {"indexed missing operand reads 0", "/CSI cs sc 0 0 9 9 re f", "f0000FF "},
      {"indexed by scn", "/CSI cs 1 scn 0 0 9 9 re f", "f00FF00 "},
      {"CalRGB", "/CSCal cs 0 0 1 sc 0 0 9 9 re f", "fFF0000 "},
      {"CalGray", "/CSG CS 1 SC 0 0 m 9 9 l S", "sFFFFFF "},
      {"ICC with four components", "/CSICC cs 0 0 0 0 sc 0 0 9 9 re f", "fFFFFFF "},
      {"separation", "/Sep cs 1 sc 0 0 9 9 re f /Sep cs 0 sc 0 0 9 9 re f", "f0000FF fFFFFFF "},
      {"separation None paints nothing", "/None cs 1 sc 0 0 9 9 re f 0 g 0 0 9 9 re f", "fFFFFFF-none f000000 "},
      {"devicen gray alternate", "/DN cs 0.2 0.3 sc 0 0 9 9 re f", "f808080 "},
      {"Lab white", "/L cs 100 0 0 sc 0 0 9 9 re f", "fFFFFFF "},
      {"unknown space reads as rgb", "/Nope cs 0 1 0 sc 0 0 9 9 re f", "f00FF00 "},
      // A pattern name is taken; an uncoloured pattern's colour is set. P0
      // is absent from the resources, so the fill paints nothing.
      {"pattern name", "1 0 0 rg /Pattern cs /P0 scn 0 0 9 9 re f", "f0000FF-none "},
      {"uncoloured pattern colour", "/UP cs 0.5 /P0 scn 0 0 9 9 re f", "f808080-none "},
      // cs and CS start from the space's initial colour; q and Q keep the space.
      {"cs: index 0", "0 0 1 rg /CSI cs 0 0 9 9 re f", "f0000FF "},
      {"cs: rgb black", "0 0 1 rg /DeviceRGB cs 0 0 9 9 re f", "f000000 "},
      {"cs: cmyk black", "1 g /DeviceCMYK cs 0 0 9 9 re f", "f201F23 "},
      {"cs: full tint", "1 g /Sep cs 0 0 9 9 re f", "f0000FF "},
      {"cs: Lab black", "1 g /L cs 0 0 9 9 re f", "f000000 "},
      {"CS: gray black, fill kept", "0 1 0 rg 1 0 0 RG /DeviceGray CS 0 0 m 9 9 l S 0 0 9 9 re f",
       "s000000 f00FF00 "},
      {"cs: no pattern paints nothing", "0 1 0 rg /Pattern cs 0 0 9 9 re f", "f00FF00-none "},
      {"space saved by q", "/CSI cs q /DeviceGray cs Q 1 sc 0 0 9 9 re f", "f00FF00 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ColorPage p;
    EXPECT_EQ(p.Run(c.content), c.painted);
  }
}

// Two pages (forms alike) that give the name /Sep to different Separation
// spaces get one space each; the same space named twice is read once.
TEST(InterpreterColor, SeparationKeyedByObject) {
  ColorPage p;
  EXPECT_EQ(p.Run("/Sep cs 1 sc 0 0 9 9 re f", 1), "f0000FF ");
  EXPECT_EQ(p.Run("/Sep cs 1 sc 0 0 9 9 re f", 2), "f00FF00 ");
  EXPECT_EQ(p.Run("/Sep cs 1 sc 0 0 9 9 re f /Sep cs 0.5 sc 0 0 9 9 re f", 1), "f0000FF f8080FF ");
  EXPECT_EQ(p.r.ColorSpaces.size(), 2u);
}

}  // namespace
