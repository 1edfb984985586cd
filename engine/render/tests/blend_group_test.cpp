// Blend modes inside transparency groups, on both canvases: each object
// blends with what the group (and, for a non-isolated group, the page) has
// painted below it, never with the white paper; an isolated group blends
// only with itself; a group under an opacity is composited as a whole.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "engine/render/CorvanePageRender.h"
#include "engine/render/CorvaneRenderer.h"

namespace {

// A 200 x 100 point page at 72 dpi whose content runs the form 5, a
// transparency group over the whole page.
struct GroupPage {
  GroupPage(const std::string& PageContent, const std::string& GroupContent, const std::string& GroupExtra,
            uint8_t Canvas) {
    s.OnResolveReference = [this](engine::TPDFIndRef*, int32_t n, int32_t) -> engine::TPDFObject* {
      auto it = objects.find(n);
      return it == objects.end() ? nullptr : it->second;
    };
    const std::string states =
        "<< /Diff << /BM /Difference >> /Hue << /BM /Hue >> /Mult << /BM [/Multiply /Normal] >> "
        "/Half << /ca 0.8 >> /HalfOp << /ca 0.5 >> /Norm << /BM /Normal >> /HalfDiff << /BM /Difference /ca 0.5 >> "
        "/Masked << /SMask << /S /Luminosity /G 7 0 R >> >> /NoMask << /SMask /None >> "
        "/Mul << /BM /Multiply >> /AlphaMasked << /SMask << /S /Alpha /G 8 0 R >> >> "
        "/GreyBC << /SMask << /S /Luminosity /G 7 0 R /BC [0.5 0.5 0.5] >> >> "
        "/Inverted << /SMask << /S /Luminosity /G 7 0 R "
        "/TR << /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >> >> >> "
        "/MaskedMul << /SMask << /S /Luminosity /G 7 0 R >> /BM /Multiply >> >>";
    page = dynamic_cast<engine::TPDFDictionary*>(
        s.ParseText("<< /Type /Page /MediaBox [0 0 200 100] /Resources << /XObject << /G 5 0 R /Im 6 0 R >> "
                    "/ExtGState " + states + " >> >>"));
    page->SetValue("Contents", s.NewStream(PageContent, false));
    objects[5] = s.NewStreamFromData(
        GroupContent, dynamic_cast<engine::TPDFDictionary*>(s.ParseText(
                          "<< /Type /XObject /Subtype /Form /BBox [0 0 200 100] /Group << /S /Transparency " +
                          GroupExtra + " >> /Resources << /ExtGState " + states + " >> >>")));
    // A 2 x 2 blue picture.
    objects[6] = s.NewStreamFromData(
        std::string("\0\0\xFF\0\0\xFF\0\0\xFF\0\0\xFF", 12),
        dynamic_cast<engine::TPDFDictionary*>(s.ParseText(
            "<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8 >>")));
    // A luminosity mask, white on the page's left half.
    objects[7] = s.NewStreamFromData(
        "1 1 1 rg 0 0 100 100 re f",
        dynamic_cast<engine::TPDFDictionary*>(s.ParseText(
            "<< /Type /XObject /Subtype /Form /BBox [0 0 200 100] /Group << /S /Transparency /CS /DeviceRGB >> >>")));
    // An alpha mask, opaque black on the left half (a luminosity of 0).
    objects[8] = s.NewStreamFromData(
        "0 0 0 rg 0 0 100 100 re f",
        dynamic_cast<engine::TPDFDictionary*>(s.ParseText(
            "<< /Type /XObject /Subtype /Form /BBox [0 0 200 100] /Group << /S /Transparency /CS /DeviceRGB >> >>")));
    r.PageDict = page;
    r.Resolution = 72;
    // 0 device context, 1 vector graphics, 2 cairo.
    if (Canvas == 2) {
      r.OutputKind = engine::okCairoBitmap;
      r.SetCairoOutput(engine::kDefaultCairoLibrary, nullptr, true, 0, 0);
    } else {
      r.GDIPlusSettings.Option0 = Canvas;
    }
    r.RenderPage();
  }
  // The colour at (X, Y) points from the bottom left.
  plat::TColor At(int X, int Y) const { return r.Bitmap->GetPixel(X, 99 - Y); }

  engine::TPDFStructure s;
  std::map<int32_t, engine::TPDFObject*> objects;
  engine::TPDFDictionary* page = nullptr;
  engine::TPDFRenderer r{nullptr};
};

bool Near(plat::TColor A, plat::TColor B) {
  return std::abs(plat::GetRValue(A) - plat::GetRValue(B)) <= 2 &&
         std::abs(plat::GetGValue(A) - plat::GetGValue(B)) <= 2 &&
         std::abs(plat::GetBValue(A) - plat::GetBValue(B)) <= 2;
}

std::string Text(plat::TColor C) {
  return std::to_string(plat::GetRValue(C)) + "," + std::to_string(plat::GetGValue(C)) + "," +
         std::to_string(plat::GetBValue(C));
}

// Red at x 10..90, y 10..70, then blue (in the case's blend mode) at
// x 50..130, y 30..90, then green at x 140..190, y 20..80.
const char* kShapes =
    "1 0 0 rg 10 10 80 60 re f /Diff gs 0 0 1 rg 50 30 80 60 re f 0 1 0 rg 140 20 50 60 re f";
// A band at the page's foot under the group (y 0..25), drawn first.
const char* kBand = "0.5 0.8 0.2 rg 0 0 200 25 re f ";

TEST(BlendGroups, ObjectsBlendWithTheGroupsBackdropOnBothCanvases) {
  struct Point {
    int x, y;
    plat::TColor want;
  };
  struct Case {
    const char* name;
    std::string page, group, extra;
    std::vector<Point> points;
  };
  const plat::TColor magenta = plat::RGBColor(255, 0, 255), blue = plat::RGBColor(0, 0, 255),
                     green = plat::RGBColor(0, 255, 0), red = plat::RGBColor(255, 0, 0),
                     white = plat::RGBColor(255, 255, 255);
  const Case cases[] = {
      // The overlap is |red - blue|; blue and green alone keep their colour
      // where only paper lies below.
      {"non-isolated group", "/G Do", kShapes, "", {{70, 50, magenta}, {100, 80, blue}, {160, 50, green},
                                                   {30, 20, red}, {100, 5, white}}},
      // Below the group the band is the backdrop: green blends with it.
      {"non-isolated group over a band", std::string(kBand) + "/G Do", kShapes, "",
       {{160, 22, plat::RGBColor(128, 51, 51)}, {160, 50, green}, {100, 10, plat::RGBColor(128, 204, 51)}}},
      // An isolated group does not see the band.
      {"isolated group over a band", std::string(kBand) + "/G Do", kShapes, "/I true",
       {{160, 22, green}, {70, 50, magenta}, {100, 10, plat::RGBColor(128, 204, 51)}}},
      // Under an opacity the group is composited once: its overlap is the
      // blended colour at 80 %, nothing shows through it.
      {"group under an opacity", "/Half gs /G Do", kShapes, "",
       {{70, 50, plat::RGBColor(255, 51, 255)}, {100, 80, plat::RGBColor(51, 51, 255)}, {100, 5, white}}},
      // A non-isolated group under an opacity still blends with the band.
      {"non-isolated group under an opacity over a band", std::string(kBand) + "/Half gs /G Do", kShapes, "",
       {{160, 22, plat::RGBColor(128, 82, 51)}, {160, 50, plat::RGBColor(51, 255, 51)},
        {70, 50, plat::RGBColor(255, 51, 255)}, {100, 10, plat::RGBColor(128, 204, 51)}}},
      // Blend modes directly on the page act on the page's own paint too.
      {"page content", kShapes, "", "", {{70, 50, magenta}, {100, 80, blue}, {160, 50, green}}},
      // A non-separable mode: the hue of blue with the saturation and
      // luminosity of red.
      {"hue", "/G Do", "1 0 0 rg 10 10 80 60 re f /Hue gs 0 0 1 rg 50 30 80 60 re f", "",
       {{70, 50, plat::RGBColor(54, 54, 255)}, {100, 80, blue}}},
      // A picture blends like a fill: over red it shows |red - blue|.
      {"picture", "1 0 0 rg 10 10 80 60 re f /Diff gs q 100 0 0 60 50 20 cm /Im Do Q", "", "",
       {{70, 50, magenta}, {100, 75, blue}, {30, 50, red}}},
      // The first known name of an array: Multiply of red and blue is black.
      {"blend mode array", "/G Do", "1 0 0 rg 10 10 80 60 re f /Mult gs 0 0 1 rg 50 30 80 60 re f", "",
       {{70, 50, plat::RGBColor(0, 0, 0)}, {100, 80, blue}}},
  };
  for (const Case& c : cases) {
    for (uint8_t canvas : {0, 1}) {
      SCOPED_TRACE(std::string(c.name) + (canvas ? ", vector graphics canvas" : ", device-context canvas"));
      GroupPage p(c.page, c.group, c.extra, canvas);
      ASSERT_EQ(p.r.Bitmap->PixelFormat(), plat::pf24bit);
      for (const Point& pt : c.points)
        EXPECT_TRUE(Near(p.At(pt.x, pt.y), pt.want))
            << "at " << pt.x << "," << pt.y << ": " << Text(p.At(pt.x, pt.y)) << " not " << Text(pt.want);
    }
  }
}

// The blend mode, opacity and soft mask in force at Do apply to the group
// as a whole: a Normal mode the group sets for its own objects does not
// replace them. Colours as the reference renderer draws the pages.
TEST(BlendGroups, GroupIsCompositedInTheStateInForceAtDo) {
  struct Point {
    int x, y;
    plat::TColor want;
  };
  struct Case {
    const char* name;
    std::string page, group, extra;
    std::vector<Point> points;
    std::vector<Point> cairo = {};  // checked on the cairo canvas only
  };
  // Red at x 10..90, y 10..70; the group paints blue at x 50..130,
  // y 30..90 in its own Normal mode.
  const char* red = "1 0 0 rg 10 10 80 60 re f ";
  const char* blueGroup = "/Norm gs 0 0 1 rg 50 30 80 60 re f";
  // A knockout group: blue as above, then green at 80 % over x 90..150,
  // y 40..80. Only the cairo canvas knocks out: where the two meet the
  // group holds green at 80 % alone, not green over blue (those colours as
  // a renderer that knocks out draws them; the others as the reference).
  const std::string knockoutGroup = "0 0 1 rg 50 30 80 60 re f /Half gs 0 1 0 rg 90 40 60 40 re f";
  const Case cases[] = {
      // |red - blue| where they overlap; over the paper blue stays blue
      // (the paper is no backdrop to blend with).
      {"Difference at Do", std::string(red) + "/Diff gs /G Do", blueGroup, "/I false /K false",
       {{70, 50, plat::RGBColor(255, 0, 255)}, {110, 80, plat::RGBColor(0, 0, 255)},
        {30, 20, plat::RGBColor(255, 0, 0)}, {150, 50, plat::RGBColor(255, 255, 255)}}},
      {"isolated, Difference at Do", std::string(red) + "/Diff gs /G Do", blueGroup, "/I true",
       {{70, 50, plat::RGBColor(255, 0, 255)}, {110, 80, plat::RGBColor(0, 0, 255)}}},
      // Half of the blended colour over what lies below.
      {"Difference at half opacity", std::string(red) + "/HalfDiff gs /G Do", blueGroup, "/I false /K false",
       {{70, 50, plat::RGBColor(255, 0, 128)}, {110, 80, plat::RGBColor(127, 127, 255)},
        {30, 20, plat::RGBColor(255, 0, 0)}}},
      // A non-isolated group whose parts blend with the band below, then
      // multiplied onto it as a whole: the band counts once, not twice.
      {"non-isolated group with blend modes, Multiply at Do", std::string(kBand) + "/Mul gs /G Do", kShapes, "",
       {{70, 50, plat::RGBColor(255, 0, 255)}, {160, 22, plat::RGBColor(64, 40, 10)},
        {30, 20, plat::RGBColor(128, 0, 0)}, {100, 10, plat::RGBColor(128, 204, 51)}}},
      // The mask at Do cuts the whole group, though the group ends its own.
      {"soft mask at Do", std::string(red) + "/Masked gs /G Do", "/NoMask gs 0 0 1 rg 50 30 80 60 re f",
       "/I false /K false",
       {{70, 50, plat::RGBColor(0, 0, 255)}, {110, 80, plat::RGBColor(255, 255, 255)},
        {30, 20, plat::RGBColor(255, 0, 0)}}},
      // A knockout group is composited as a whole in the same state; where
      // its objects meet, the last one replaces the one below, also where
      // the page below is still clear.
      {"knockout group in Normal", std::string(red) + "/G Do", knockoutGroup, "/K true",
       {{70, 50, plat::RGBColor(0, 0, 255)}, {140, 60, plat::RGBColor(51, 255, 51)}},
       {{110, 60, plat::RGBColor(51, 255, 51)}}},
      {"knockout group at half opacity", std::string(red) + "/HalfOp gs /G Do", knockoutGroup, "/K true",
       {{70, 50, plat::RGBColor(128, 0, 128)}, {140, 60, plat::RGBColor(153, 255, 153)},
        {110, 85, plat::RGBColor(128, 128, 255)}, {30, 20, plat::RGBColor(255, 0, 0)}},
       {{110, 60, plat::RGBColor(153, 255, 153)}}},
      {"isolated knockout group at half opacity", std::string(red) + "/HalfOp gs /G Do", knockoutGroup,
       "/I true /K true",
       {{70, 50, plat::RGBColor(128, 0, 128)}, {140, 60, plat::RGBColor(153, 255, 153)}},
       {{110, 60, plat::RGBColor(153, 255, 153)}}},
      {"knockout group, Difference at Do", std::string(red) + "/Diff gs /G Do", knockoutGroup, "/K true",
       {{70, 50, plat::RGBColor(255, 0, 255)}, {110, 85, plat::RGBColor(0, 0, 255)},
        {140, 60, plat::RGBColor(51, 255, 51)}, {30, 20, plat::RGBColor(255, 0, 0)}},
       {{110, 60, plat::RGBColor(51, 255, 51)}}},
      {"knockout group, soft mask at Do", std::string(red) + "/Masked gs /G Do", "/NoMask gs " + knockoutGroup,
       "/K true",
       {{70, 50, plat::RGBColor(0, 0, 255)}, {110, 60, plat::RGBColor(255, 255, 255)},
        {140, 60, plat::RGBColor(255, 255, 255)}, {30, 20, plat::RGBColor(255, 0, 0)}},
       {{95, 60, plat::RGBColor(51, 255, 51)}}},
  };
  for (const Case& c : cases) {
    for (uint8_t canvas : {0, 1, 2}) {
      SCOPED_TRACE(std::string(c.name) + (canvas == 2   ? ", cairo canvas"
                                          : canvas == 1 ? ", vector graphics canvas"
                                                        : ", device-context canvas"));
      GroupPage p(c.page, c.group, c.extra, canvas);
      std::vector<Point> points = c.points;
      if (canvas == 2) points.insert(points.end(), c.cairo.begin(), c.cairo.end());
      for (const Point& pt : points)
        EXPECT_TRUE(Near(p.At(pt.x, pt.y), pt.want))
            << "at " << pt.x << "," << pt.y << ": " << Text(p.At(pt.x, pt.y)) << " not " << Text(pt.want);
    }
  }
}

// A soft mask cuts each object painted under it, whatever paints it, on
// every canvas. The masks are white (or opaque) on the page's left half
// (x < 100). Colours as the reference renderer draws the pages.
TEST(BlendGroups, SoftMaskCutsWhatIsPaintedUnderIt) {
  struct Point {
    int x, y;
    plat::TColor want;
  };
  struct Case {
    const char* name;
    std::string page;
    std::vector<Point> points;
    bool dc = true;  // the device-context canvas draws no clips
  };
  const plat::TColor blue = plat::RGBColor(0, 0, 255), white = plat::RGBColor(255, 255, 255),
                     red = plat::RGBColor(255, 0, 0), green = plat::RGBColor(0, 255, 0);
  const char* below = "1 0 0 rg 10 10 80 60 re f ";  // red at x 10..90, y 10..70
  const Case cases[] = {
      {"fill under a luminosity mask", std::string(below) + "/Masked gs 0 0 1 rg 50 30 80 60 re f",
       {{70, 50, blue}, {110, 50, white}, {30, 20, red}}},
      {"stroke", "/Masked gs 0 0 1 RG 20 w 40 50 m 160 50 l S", {{60, 50, blue}, {140, 50, white}}},
      {"picture", std::string(below) + "/Masked gs q 100 0 0 60 50 20 cm /Im Do Q",
       {{70, 50, blue}, {110, 50, white}, {30, 20, red}}},
      // Fill and stroke are both cut; the stroke's left edge shows.
      {"fill and stroke", "/Masked gs 0 0 1 rg 0 1 0 RG 10 w 50 30 80 60 re B",
       {{70, 50, blue}, {50, 50, green}, {130, 50, white}, {110, 50, white}}},
      // The masked fill still sets its clip: the unmasked green fills it.
      {"masked fill that clips",
       std::string(below) + "/Masked gs 0 0 1 rg 50 30 80 60 re W f /NoMask gs 0 1 0 rg 0 0 200 100 re f",
       {{70, 50, green}, {110, 50, green}, {30, 20, red}},
       false},
      // The blend mode still applies: yellow multiplied onto red is red.
      {"blend mode under the mask", std::string(below) + "/MaskedMul gs 1 1 0 rg 50 30 80 60 re f",
       {{70, 50, red}, {95, 50, plat::RGBColor(255, 255, 0)}, {110, 50, white}}},
      // An alpha mask takes the group's opacity, not its (black) colour.
      {"alpha mask", "/AlphaMasked gs 0 0 1 rg 50 30 80 60 re f", {{70, 50, blue}, {110, 50, white}}},
      // Where the mask group paints nothing its grey backdrop counts: half.
      {"backdrop colour", "/GreyBC gs 0 0 1 rg 50 30 80 60 re f",
       {{70, 50, blue}, {110, 50, plat::RGBColor(127, 127, 255)}}},
      // The transfer function turns the mask over.
      {"transfer function", "/Inverted gs 0 0 1 rg 50 30 80 60 re f", {{70, 50, white}, {110, 50, blue}}},
  };
  for (const Case& c : cases) {
    for (uint8_t canvas : {0, 1, 2}) {
      if (canvas == 0 && !c.dc) continue;
      SCOPED_TRACE(std::string(c.name) + (canvas == 2   ? ", cairo canvas"
                                          : canvas == 1 ? ", vector graphics canvas"
                                                        : ", device-context canvas"));
      GroupPage p(c.page, "", "", canvas);
      for (const Point& pt : c.points)
        EXPECT_TRUE(Near(p.At(pt.x, pt.y), pt.want))
            << "at " << pt.x << "," << pt.y << ": " << Text(p.At(pt.x, pt.y)) << " not " << Text(pt.want);
    }
  }
}

}  // namespace
