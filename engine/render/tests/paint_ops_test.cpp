// sh, gs and pattern colours on a rendered page (device-context canvas,
// 100 x 100 points at 72 dpi): what reaches the pixels, and the notes a
// render leaves for what it could not draw.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "RecordingPicasso.h"
#include "engine/render/CorvaneRenderer.h"

namespace {

// A one-page document held in memory and the renderer that draws it, shared by the pixel tests
// below. The constructor builds the page from resource and content text, AddStream and AddObject
// then supply the numbered objects that the resources refer to, Render paints the bitmap and At
// reads it. That order matters: At needs the bitmap of a finished render, and an object added
// after Render comes too late for it. The resolver keeps a pointer to this object, so a Page must
// stay where it was built.
struct Page {
  Page(const std::string& Resources, const std::string& Content) {
    // References are looked up by object number alone, the generation being ignored. A number
    // nobody added resolves to null.
    s.OnResolveReference = [this](engine::TPDFIndRef*, int32_t n, int32_t) -> engine::TPDFObject* {
      auto it = objects.find(n);
      return it == objects.end() ? nullptr : it->second;
    };
    page = dynamic_cast<engine::TPDFDictionary*>(
        s.ParseText("<< /Type /Page /MediaBox [0 0 100 100] /Resources " + Resources + " >>"));
    // The content is attached as a stream object, not as a reference, so it takes no number in the
    // objects map. The page must have parsed as a dictionary by now, as the pointer is used
    // unchecked.
    page->SetValue("Contents", s.NewStream(Content, false));
  }
  // Adding a number a second time replaces the earlier entry.
  void AddStream(int32_t N, const std::string& Dict, const std::string& Data) {
    objects[N] = s.NewStreamFromData(Data, dynamic_cast<engine::TPDFDictionary*>(s.ParseText(Dict)));
  }
  void AddObject(int32_t N, const std::string& Text) { objects[N] = s.ParseText(Text); }
  // Renders and returns the colour at (X, Y) points from the bottom left.
  plat::TColor Render() {
    r.PageDict = page;
    // At 72 dpi a point is a pixel, which lets At use page coordinates as pixel indexes.
    r.Resolution = 72;
    r.GDIPlusSettings.Option0 = 0;
    r.RenderPage();
    return 0;
  }
  // PDF counts Y upwards and the bitmap counts rows downwards: Y 5 is row 94. Both coordinates
  // must lie in 0 to 99.
  plat::TColor At(int X, int Y) const { return r.Bitmap->GetPixel(X, 99 - Y); }

  engine::TPDFStructure s;
  std::map<int32_t, engine::TPDFObject*> objects;
  engine::TPDFDictionary* page = nullptr;
  // Declared last, so destroyed first, while the structure that holds its page still exists.
  engine::TPDFRenderer r{nullptr};
};

// Colours are compared channel by channel, since a tolerance on the packed value would mean
// nothing for its higher bytes.
int R(plat::TColor C) { return plat::GetRValue(C); }
int G(plat::TColor C) { return plat::GetGValue(C); }
int B(plat::TColor C) { return plat::GetBValue(C); }

// Pure red at x = 0 turns linearly into pure blue at x = 100, so x = 50 gives about (128, 0, 127).
// Extend continues the end colours: moved right by 50, the ramp is still red at x = 50.
const char* kRedBlueAxial =
    "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0] /Extend [true true] /Function << /FunctionType 2 "
    "/Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >>";

TEST(PaintOperators, ShadingsAndPatternsOnThePage) {
  struct Case {
    const char* name;
    std::string resources, content;
    int x, y;
    plat::TColor want;
    const char* note;  // expected in the render's notes, or nullptr for none
  } cases[] = {
      // sh paints inside the clip only, and does not change the fill colour.
      {"sh inside a clip", std::string("<< /Shading << /S0 ") + kRedBlueAxial + " >> >>",
       "0 1 0 rg q 40 40 20 20 re W n /S0 sh Q 0 0 10 10 re f", 50, 50, plat::RGBColor(128, 0, 127), nullptr},
      {"sh leaves outside the clip", std::string("<< /Shading << /S0 ") + kRedBlueAxial + " >> >>",
       "q 40 40 20 20 re W n /S0 sh Q", 20, 20, plat::clWhite, nullptr},
      {"sh keeps the fill colour", std::string("<< /Shading << /S0 ") + kRedBlueAxial + " >> >>",
       "0 1 0 rg q 40 40 20 20 re W n /S0 sh Q 0 0 10 10 re f", 5, 5, plat::RGBColor(0, 255, 0), nullptr},
      // An absent shading paints nothing (not white, not the fill colour).
      {"sh of an absent shading", "<< >>", "0 0 1 rg 0 0 100 100 re f 1 0 0 rg /Missing sh", 50, 50,
       plat::RGBColor(0, 0, 255), "Shading /Missing not found"},
      // A missing pattern fills nothing.
      {"scn of an absent pattern", "<< >>", "/Pattern cs /Missing scn 0 0 100 100 re f", 50, 50, plat::clWhite,
       "Pattern /Missing not found"},
      {"shading pattern with a matrix",
       std::string("<< /Pattern << /P0 << /PatternType 2 /Matrix [1 0 0 1 50 0] /Shading ") + kRedBlueAxial +
           " >> >> >>",
       "/Pattern cs /P0 scn 0 0 100 100 re f", 50, 50, plat::RGBColor(255, 0, 0), nullptr},
      // The uncoloured cell is painted in the colour given with the name.
      {"uncoloured tiling pattern", "<< /Pattern << /P0 5 0 R >> /ColorSpace << /C0 [/Pattern /DeviceRGB] >> >>",
       "/C0 cs 0 0.5 1 /P0 scn 0 0 100 100 re f", 12, 12, plat::RGBColor(0, 128, 255), nullptr},
      {"uncoloured tiling pattern, gap", "<< /Pattern << /P0 5 0 R >> /ColorSpace << /C0 [/Pattern /DeviceRGB] >> >>",
       "/C0 cs 0 0.5 1 /P0 scn 0 0 100 100 re f", 22, 22, plat::clWhite, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Page p(c.resources, c.content);
    // Each case gets object 5, though only the tiling cases name it. Its 20-point cell repeats
    // every 25 points, so 12 falls in the painted part and 22 in the gap from 20 to 25.
    p.AddStream(5, "<< /PatternType 1 /PaintType 2 /TilingType 1 /BBox [0 0 20 20] /XStep 25 /YStep 25 >>",
                "0 0 20 20 re f");
    p.Render();
    const plat::TColor got = p.At(c.x, c.y);
    // The tolerance leaves room for rounding and for sampling at pixel centres: half a pixel moves
    // the ramp by about 1.3 levels.
    EXPECT_NEAR(R(got), R(c.want), 4);
    EXPECT_NEAR(G(got), G(c.want), 4);
    EXPECT_NEAR(B(got), B(c.want), 4);
    // A case without a note demands empty notes, so a stray message fails it even if the colour is
    // right.
    if (c.note)
      EXPECT_NE(p.r.PaintNotes.find(c.note), std::string::npos) << p.r.PaintNotes;
    else
      EXPECT_EQ(p.r.PaintNotes, "");
  }
}

// The expected colours follow from the yellow backdrop (1, 1, 0). Multiply with cyan (0, 1, 1)
// leaves green; Screen with blue gives white, where Multiply would give black, which shows which
// array entry was taken.
TEST(PaintOperators, ExtGStateOpacityBlendAndSoftMask) {
  const std::string under = "1 1 0 rg 0 0 100 100 re f ";  // yellow backdrop
  struct Case {
    const char* name;
    std::string gs, content;
    int x, y;
    plat::TColor want;
  } cases[] = {
      {"ca halves a fill", "<< /ca 0.5 >>", under + "/G0 gs 0 0 1 rg 0 0 100 100 re f", 50, 50,
       plat::RGBColor(128, 128, 128)},
      {"CA does not touch fills", "<< /CA 0.5 >>", under + "/G0 gs 0 0 1 rg 0 0 100 100 re f", 50, 50,
       plat::RGBColor(0, 0, 255)},
      {"multiply", "<< /BM /Multiply >>", under + "/G0 gs 0 1 1 rg 0 0 100 100 re f", 50, 50,
       plat::RGBColor(0, 255, 0)},
      {"the first known mode of an array", "<< /BM [/NoSuchMode /Screen /Multiply] >>",
       under + "/G0 gs 0 0 1 rg 0 0 100 100 re f", 50, 50, plat::RGBColor(255, 255, 255)},
      {"an unknown name leaves the mode", "<< /BM /NoSuchMode >>", under + "/G0 gs 0 0 1 rg 0 0 100 100 re f", 50,
       50, plat::RGBColor(0, 0, 255)},
      // A luminosity mask that is white on the left half only.
      {"soft mask, inside", "<< /SMask << /S /Luminosity /G 6 0 R >> >>",
       under + "/G0 gs 0 0 1 rg 0 0 100 100 re f", 25, 50, plat::RGBColor(0, 0, 255)},
      {"soft mask, outside", "<< /SMask << /S /Luminosity /G 6 0 R >> >>",
       under + "/G0 gs 0 0 1 rg 0 0 100 100 re f", 75, 50, plat::RGBColor(255, 255, 0)},
      {"soft mask ended by /None", "<< /SMask << /S /Luminosity /G 6 0 R >> >>",
       under + "/G0 gs /G1 gs 0 0 1 rg 0 0 100 100 re f", 75, 50, plat::RGBColor(0, 0, 255)},
      {"soft mask ends with Q", "<< /SMask << /S /Luminosity /G 6 0 R >> >>",
       under + "q /G0 gs Q 0 0 1 rg 0 0 100 100 re f", 75, 50, plat::RGBColor(0, 0, 255)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Page p("<< /ExtGState << /G0 " + c.gs + " /G1 << /SMask /None >> >> >>", c.content);
    // The group paints white for x below 50 and nothing beyond, where its luminosity is therefore
    // zero. Under the mask the blue fill shows at x = 25 and the yellow stays at x = 75.
    p.AddStream(6, "<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] /Group << /S /Transparency /CS /DeviceRGB >> >>",
                "1 1 1 rg 0 0 50 100 re f");
    p.Render();
    const plat::TColor got = p.At(c.x, c.y);
    EXPECT_NEAR(R(got), R(c.want), 4);
    EXPECT_NEAR(G(got), G(c.want), 4);
    EXPECT_NEAR(B(got), B(c.want), 4);
  }
}

// Checks the line state at the canvas calls instead of in pixels. /Bad sits among the graphics
// states but is typed as a font, so its width of 9 must not appear after the 4 of /G0. With width
// 4 each round cap reaches 2 points into a gap, and two caps cover its 3 points.
TEST(PaintOperators, ExtGStateLineState) {
  engine::TPDFStructure s;
  auto* page = dynamic_cast<engine::TPDFDictionary*>(s.ParseText(
      "<< /Type /Page /MediaBox [0 0 100 100] /Resources << /ExtGState << /G0 << /LW 4 /LC 1 /LJ 2 /ML 3 "
      "/D [[3] 1] >> /Bad << /Type /Font /LW 9 >> >> >> >>"));
  page->SetValue("Contents", s.NewStream("/G0 gs /Bad gs 0 0 m 10 0 l S", false));
  engine::TPDFRenderer r(nullptr);
  r.PageDict = page;
  r.Resolution = 72;
  rendertest::RecordingPicasso canvas;
  r.InterpretContent(canvas, page, nullptr, {});
  // Width 4; the odd dash array repeats: [3 3] phase 1, whose gaps the
  // round caps close: the line is drawn whole.
  EXPECT_EQ(canvas.Text({"SetLineWidth", "SetDash"}), "SetLineWidth 4\nSetDash 0\n");
  EXPECT_EQ(canvas.LineCap, 1);
  EXPECT_EQ(canvas.LineJoin, 2);
  EXPECT_EQ(canvas.MiterLimit, 3);
}

}  // namespace
