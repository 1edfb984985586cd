// The canvas script page: head and tail bytes, statements and their number
// and colour forms, the fill rule, the line width strokes need, paint state
// that leaves no trace, the render entry's format code, and the page as
// headless Chromium draws it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "OutputFixture.h"
#include "engine/render/CorvanePicasso.h"

using engine::TPDFPicasso;

namespace {

const std::string kHead =
    "<!DOCTYPE html><html><head><script type=\"text/javascript\">\r\n"
    "function CorvaneLibraryDraw() {\r\n"
    "  var canvas = document.getElementById(\"VRXCanvas\");\r\n"
    "  if (canvas.getContext) {\r\n"
    "    var ctx = canvas.getContext(\"2d\");\r\n";

std::string Tail(int W, int H) {
  return "  }\r\n}\r\n</script>\r\n</head><body onload=\"CorvaneLibraryDraw()\">\r\n<canvas id=\"VRXCanvas\" width=\"" +
         std::to_string(W) + "\" height=\"" + std::to_string(H) + "\"></canvas>\r\n</body></html>";
}

// The statements a canvas writes between head and tail.
template <class F>
std::string Script(F Draw) {
  plat::TMemoryStream out;
  TPDFPicasso c;
  c.BeginHTMLCanvas(&out);
  Draw(c);
  c.EndHTMLCanvas(10, 10);
  const std::string& all = out.Bytes();
  if (all.size() < kHead.size() + Tail(10, 10).size()) return "<short>";
  return all.substr(kHead.size(), all.size() - kHead.size() - Tail(10, 10).size());
}

}  // namespace

TEST(HTMLCanvas, EmptyPageIsHeadThenTail) {
  plat::TMemoryStream out;
  TPDFPicasso c;
  EXPECT_TRUE(c.BeginHTMLCanvas(&out));
  EXPECT_EQ(c.Mode, engine::pmHTML);
  c.EndHTMLCanvas(2550, 3300);
  EXPECT_EQ(out.Bytes(), kHead + Tail(2550, 3300));
  // Without a stream nothing is written and nothing fails.
  TPDFPicasso none;
  none.BeginHTMLCanvas(nullptr);
  none.BeginPath();
  none.MoveTo(1, 1);
  none.Fill();
  none.EndHTMLCanvas(1, 1);
}

TEST(HTMLCanvas, StatementsNumbersAndColours) {
  struct Case {
    const char* name;
    std::string want;
    std::function<void(TPDFPicasso&)> draw;
  } cases[] = {
      {"path and numbers", "ctx.beginPath();ctx.moveTo(10,20.5);ctx.lineTo(-0.25,2.346);ctx.closePath();",
       [](TPDFPicasso& c) {
         c.BeginPath();
         c.MoveTo(10, 20.5);
         c.LineTo(-0.25, 2.34567);
         c.ClosePath();
       }},
      {"curves", "ctx.bezierCurveTo(1,2,3,4,5,6);ctx.quadraticCurveTo(7,8,9,10);",
       [](TPDFPicasso& c) {
         c.CurveTo(1, 2, 3, 4, 5, 6);
         c.QuadCurveTo(7, 8, 9, 10);
       }},
      {"red fill", "ctx.fillStyle = \"#FF0000\";ctx.fill();",
       [](TPDFPicasso& c) {
         c.SetFillColor(0x0000FF);
         c.Fill();
       }},
      {"blue stroke", "ctx.strokeStyle = \"#0000FF\";ctx.stroke();",
       [](TPDFPicasso& c) {
         c.SetStrokeColor(0xFF0000);
         c.Stroke();
       }},
      {"fill and stroke", "ctx.fillStyle = \"#123456\";ctx.fill();ctx.strokeStyle = \"#000000\";ctx.stroke();",
       [](TPDFPicasso& c) {
         c.SetFillColor(0x563412);
         c.FillAndStroke();
       }},
      // The even-odd rule is asked for; nonzero is the script's default.
      {"even-odd", "ctx.fillStyle = \"#000000\";ctx.fill(\"evenodd\");ctx.fillStyle = \"#000000\";ctx.fill();",
       [](TPDFPicasso& c) {
         c.SetFillRule(2);
         c.Fill();
         c.SetFillRule(1);
         c.Fill();
       }},
      // The script's line width (1 at first) is written when a stroke needs
      // another; sub-pixel widths draw a pixel wide.
      {"line width of strokes",
       "ctx.lineWidth = 2.5;ctx.strokeStyle = \"#000000\";ctx.stroke();ctx.strokeStyle = \"#000000\";ctx.stroke();"
       "ctx.lineWidth = 1;ctx.strokeStyle = \"#000000\";ctx.stroke();",
       [](TPDFPicasso& c) {
         c.SetLineWidth(2.5);
         c.Stroke();
         c.Stroke();
         c.SetLineWidth(0.2);
         c.Stroke();
       }},
      // A pen shaped by a matrix strokes in that matrix's space alone.
      {"shaped pen",
       "ctx.save();ctx.transform(9,0,0,-2,0,0);ctx.lineWidth = 3.75;ctx.strokeStyle = \"#000000\";ctx.stroke();"
       "ctx.restore();",
       [](TPDFPicasso& c) {
         const engine::TPDFMatrix pen{9, 0, 0, -2, 0, 0};
         c.SetStrokeMatrix(&pen);
         c.SetLineWidth(3.75);
         c.Stroke();
       }},
      {"state leaves no trace", "",
       [](TPDFPicasso& c) {
         c.SetLineWidth(5);
         c.SetDash({1, 2}, 0);
         c.SetFillOpacity(0.5);
         c.BeginClip(1);
         c.EndPath();
         c.SaveState();
         c.RestoreState();
         c.FillClipArea();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Script(c.draw), c.want);
  }
}

TEST(HTMLCanvas, RenderEntryWritesThePageOfItsPixelSize) {
  const std::string html = outputtest::RenderPageFile(outputtest::FixturePages()[0].PDF, engine::rfHTML, 144);
  ASSERT_FALSE(html.empty());
  EXPECT_EQ(html.substr(0, kHead.size()), kHead);
  EXPECT_EQ(html.substr(html.size() - Tail(400, 300).size()), Tail(400, 300));
  // The even-odd star of the fixture.
  EXPECT_NE(html.find("ctx.fill(\"evenodd\");"), std::string::npos);
  EXPECT_EQ(html.find("<canvas"), html.rfind("<canvas"));
}

// Headless Chromium runs the script; the canvas sits at the body's default
// margin of 8 pixels. Filled shapes (strokes: stroke_pen_test).
// The last pages build their paths before a cm or Q that places them.
TEST(HTMLCanvas, ChromiumDrawsTheShapesWherePdftoppmDoes) {
  if (!testsupport::HaveTool("chromium") || !testsupport::HaveTool("pdftoppm"))
    GTEST_SKIP() << "chromium or pdftoppm not installed";
  const std::vector<outputtest::FixturePage> pages = {
      {"fills", outputtest::OnePagePDF("[0 0 200 150]",
                                       "0 1 0 rg 10 10 60 40 re f\n"
                                       "1 0 0 rg 100 20 m 130 110 l 160 20 l 85 75 l 175 75 l h f*\n"
                                       "0.2 0.4 0.6 rg 30 60 m 30 110 80 110 80 60 c h f\n")},
      {"path_before_cm",
       outputtest::OnePagePDF("[0 0 200 150]", "200 200 m 1800 200 l 1800 1200 l 200 1200 l h q .1 0 0 .1 0 0 cm f Q")},
      {"path_before_restore",
       outputtest::OnePagePDF("[0 0 200 150]", "q 0.5 0 0 0.5 0 0 cm 40 40 m 360 40 l 360 260 l 40 260 l h Q f")},
      {"path_cm_midway", outputtest::OnePagePDF("[0 0 200 150]", "20 20 m 80 20 l 2 0 0 2 0 0 cm 50 60 l h f")},
  };
  for (const outputtest::FixturePage& page : pages) {
    SCOPED_TRACE(page.Name);
    const std::string html = outputtest::RenderPageFile(page.PDF, engine::rfHTML, 72);
    ASSERT_FALSE(html.empty());
    const outputtest::TempDir dir("html");
    outputtest::Save(dir.Path / "page.html", html);
    outputtest::Save(dir.Path / "page.pdf", page.PDF);
    const auto shot = dir.Path / "shot.png";
    testsupport::RunProcess({"timeout", "-k", "10", "60", "chromium", "--headless", "--no-sandbox", "--disable-gpu",
                             "--hide-scrollbars", "--user-data-dir=" + (dir.Path / "profile").string(),
                             "--default-background-color=ffffffff", "--window-size=216,166",
                             "--screenshot=" + shot.string(), "file://" + (dir.Path / "page.html").string()});
    if (!std::filesystem::exists(shot)) GTEST_SKIP() << "chromium made no screenshot here";
    ASSERT_EQ(testsupport::RunProcess({"pdftoppm", "-r", "72", "-png", "-singlefile", (dir.Path / "page.pdf").string(),
                                       (dir.Path / "ref").string()})
                  .status,
              0);
    const outputtest::Difference d = outputtest::Compare(shot, dir.Path / "ref.png", 8, 8);
    ASSERT_TRUE(d.Read);
    EXPECT_TRUE(d.SameSize);
    EXPECT_LT(d.FarPixels, 0.01);
    EXPECT_LT(d.MeanGrey, 4);
  }
}
