// Text in clipped cells (a report's table: one clip per cell, cut off the
// pixel grid, a word that runs past its cell, an even-odd clip with a hole
// across a line) painted from glyph masks lands on the pixels its outlines
// do when filled, on the canvases that paint masks. An opacity of 0.999
// (opaque once scaled to 255) makes the renderer fill the outlines instead.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "engine/render/tests/CanvasRender.h"
#include "engine/render/tests/OutputFixture.h"

namespace {

using namespace rendertest;

// 170 x 95 pixels at 72 dpi; device y = 95 - y.
std::string CellsPage(const std::string& Opacity) {
  // 20 pt Courier advances 12 pixels: every glyph sits on whole pixels,
  // where masks and outlines meet.
  const std::string content =
      "/GS gs 0.1 0.2 0.6 rg\n"
      "q 10.4 70.25 55.3 16.5 re W n BT /F1 20 Tf 12 74 Td (Cell one) Tj ET Q\n"
      "q 70.5 70.25 40.25 16.5 re W n BT /F1 20 Tf 72 74 Td (Overflowing) Tj ET Q\n"
      "q 8 30 150 30 re 30 42.5 60 4.75 re W* n BT /F1 20 Tf 12 38 Td [(Hole) -600 (through)] TJ ET Q\n";
  return outputtest::OnePagePDF("[0 0 170 95]", content,
                                "<< /Font << /F1 5 0 R >> /ExtGState << /GS << /ca " + Opacity + " >> >> >>",
                                {"<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"});
}

TEST(ClippedTextMasks, PaintAsTheFilledOutlines) {
  // The pixels the clips' edges cross: the cells' sides and the hole's top
  // and bottom.
  auto onClipEdge = [](int X, int Y) {
    for (int x : {10, 65, 70, 110})
      if (X == x) return true;
    for (int y : {8, 24, 47, 52})
      if (Y == y) return true;
    return false;
  };
  for (TCanvasKind kind : {ckVectorGraphics, ckCairo}) {
    SCOPED_TRACE(kind == ckVectorGraphics ? "vector graphics" : "cairo");
    int32_t refused = 0;
    std::unique_ptr<plat::TBitmap> masks = RenderPageOne(CellsPage("1"), kind, refused);
    std::unique_ptr<plat::TBitmap> outlines = RenderPageOne(CellsPage("0.999"), kind, refused);
    ASSERT_TRUE(masks && outlines);
    ASSERT_EQ(masks->Width(), 170);
    ASSERT_EQ(masks->Height(), 95);
    ASSERT_EQ(outlines->Width(), 170);
    ASSERT_EQ(outlines->Height(), 95);
    int worstInside = 0, worstEdge = 0, inked = 0;
    for (int y = 0; y < 95; ++y)
      for (int x = 0; x < 170; ++x) {
        const plat::TColor a = masks->GetPixel(x, y), b = outlines->GetPixel(x, y);
        int d = 0;
        for (int s : {0, 8, 16})
          d = std::max(d, std::abs(static_cast<int>((a >> s) & 255) - static_cast<int>((b >> s) & 255)));
        (onClipEdge(x, y) ? worstEdge : worstInside) = std::max(onClipEdge(x, y) ? worstEdge : worstInside, d);
        if (b != plat::clWhite) ++inked;
      }
    EXPECT_GT(inked, 400);
    // Masks and filled outlines agree to rounding and the flattening of
    // curves.
    EXPECT_LE(worstInside, 8);
    // Where a clip's edge crosses a glyph's edge in one pixel, a mask's
    // coverage times the clip's is not the area of the two shapes' overlap
    // that a clipped fill takes: up to a quarter of the contrast apart.
    EXPECT_LE(worstEdge, 64);
    // Nothing past the cell's right side, nor in the hole.
    for (int y = 9; y < 24; ++y) EXPECT_EQ(masks->GetPixel(112, y), plat::clWhite) << y;
    for (int y = 48; y < 52; ++y)
      for (int x = 31; x < 89; ++x) ASSERT_EQ(masks->GetPixel(x, y), plat::clWhite) << x << ", " << y;
  }
}

}  // namespace
