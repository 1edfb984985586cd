// Device contexts over cairo: the pixel-centre convention of fills, lines
// and rectangles, pen widths, fill modes, hatch brushes, raster operations,
// stretching, world transforms, clip paths, pens shaped by a matrix, the
// 24-bit shadow and object lifetimes.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/PlatGDI.h"

using namespace plat;

namespace {

// The bitmap as rows of '#' (black) and '.' (anything else).
std::string Picture(const TBitmap& B) {
  std::string out;
  for (int32_t y = 0; y < B.Height(); ++y) {
    for (int32_t x = 0; x < B.Width(); ++x) out += B.GetPixel(x, y) == clBlack ? '#' : '.';
    out += '\n';
  }
  return out;
}

// A DC on a white bitmap, flushed and freed before the pixels are read.
template <class Draw>
std::string Drawn(int32_t W, int32_t H, Draw draw, TPixelFormat Format = pf24bit) {
  TBitmap b(W, H, Format);
  HDC dc = CreateBitmapDC(b);
  draw(dc);
  DeleteDC(dc);
  return Picture(b);
}

TEST(GDI, FillsAndLinesFollowThePixelCentreConvention) {
  struct Case {
    const char* name;
    void (*draw)(HDC);
    const char* picture;
  } cases[] = {
      {"FillRect leaves out right and bottom",
       [](HDC dc) { FillRect(dc, Rect(1, 1, 4, 3), static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))); },
       ".....\n.###.\n.###.\n.....\n"},
      {"LineTo lights its row and leaves out the last pixel",
       [](HDC dc) {
         MoveToEx(dc, 0, 1, nullptr);
         LineTo(dc, 4, 1);
       },
       ".....\n####.\n.....\n.....\n"},
      {"Rectangle: pen outline inside, white brush inside that",
       [](HDC dc) { Rectangle(dc, 0, 0, 5, 4); },
       "#####\n#...#\n#...#\n#####\n"},
      {"Rectangle with a null pen is one pixel smaller",
       [](HDC dc) {
         SelectObject(dc, GetStockObject(NULL_PEN));
         SelectObject(dc, GetStockObject(BLACK_BRUSH));
         Rectangle(dc, 0, 0, 4, 3);
       },
       "###..\n###..\n.....\n.....\n"},
      {"path fill covers the pixels whose centres are inside",
       [](HDC dc) {
         SelectObject(dc, GetStockObject(BLACK_BRUSH));
         BeginPath(dc);
         MoveToEx(dc, 1, 0, nullptr);
         LineTo(dc, 4, 0);
         LineTo(dc, 4, 3);
         LineTo(dc, 1, 3);
         CloseFigure(dc);
         EndPath(dc);
         FillPath(dc);
       },
       ".###.\n.###.\n.###.\n.....\n"},
      {"a path is not drawn before it is painted",
       [](HDC dc) {
         BeginPath(dc);
         MoveToEx(dc, 0, 0, nullptr);
         LineTo(dc, 4, 0);
         EndPath(dc);
       },
       ".....\n.....\n.....\n.....\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Drawn(5, 4, c.draw), c.picture);
    EXPECT_EQ(Drawn(5, 4, c.draw, pf32bit), c.picture);
  }
}

TEST(GDI, PenWidthZeroIsOnePixelAndWidePensAreCentred) {
  struct Case {
    int32_t width;
    const char* column;  // column 3 from the top
  } cases[] = {{0, "...#..."}, {1, "...#..."}, {2, "..##..."}, {3, "..###.."}, {4, ".####.."}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    TBitmap b(7, 7);
    HDC dc = CreateBitmapDC(b);
    HPEN pen = CreatePen(PS_SOLID, c.width, clBlack);
    SelectObject(dc, pen);
    BeginPath(dc);
    MoveToEx(dc, 0, 3, nullptr);
    LineTo(dc, 7, 3);
    EndPath(dc);
    StrokePath(dc);
    DeleteDC(dc);
    EXPECT_TRUE(DeleteObject(pen));
    std::string column;
    for (int32_t y = 0; y < 7; ++y) column += b.GetPixel(3, y) == clBlack ? '#' : '.';
    EXPECT_EQ(column, c.column);
  }
}

TEST(GDI, PolyFillModes) {
  auto ring = [](int32_t mode) {
    return [mode](HDC dc) {
      SelectObject(dc, GetStockObject(BLACK_BRUSH));
      SetPolyFillMode(dc, mode);
      BeginPath(dc);
      for (int32_t k : {0, 2}) {
        MoveToEx(dc, k, k, nullptr);
        LineTo(dc, 6 - k, k);
        LineTo(dc, 6 - k, 6 - k);
        LineTo(dc, k, 6 - k);
        CloseFigure(dc);
      }
      EndPath(dc);
      FillPath(dc);
    };
  };
  EXPECT_EQ(Drawn(6, 6, ring(ALTERNATE)), "######\n######\n##..##\n##..##\n######\n######\n");
  EXPECT_EQ(Drawn(6, 6, ring(WINDING)), "######\n######\n######\n######\n######\n######\n");
}

TEST(GDI, HatchBrushRepeatsFromTheBrushOrigin) {
  TBitmap b(16, 8);
  HDC dc = CreateBitmapDC(b);
  HBRUSH hatch = CreateHatchBrush(HS_VERTICAL, clBlack);
  SetBrushOrgEx(dc, 2, 0, nullptr);
  FillRect(dc, Rect(0, 0, 16, 8), hatch);
  DeleteDC(dc);
  DeleteObject(hatch);
  // One line every 8 pixels, moved with the origin.
  for (int32_t x = 0; x < 16; ++x) EXPECT_EQ(b.GetPixel(x, 4) == clBlack, x % 8 == (7 + 2) % 8) << x;
}

TEST(GDI, RasterOperations) {
  TBitmap src(2, 1);
  src.SetPixel(0, 0, RGBColor(255, 0, 0));
  src.SetPixel(1, 0, RGBColor(0, 255, 0));
  struct Case {
    uint32_t rop;
    TColor first;  // pixel (0, 0) of a grey (128) target afterwards
  } cases[] = {
      {SRCCOPY, RGBColor(255, 0, 0)},   {SRCPAINT, RGBColor(255, 128, 128)}, {SRCAND, RGBColor(128, 0, 0)},
      {SRCINVERT, RGBColor(127, 128, 128)}, {NOTSRCCOPY, RGBColor(0, 255, 255)}, {DSTINVERT, RGBColor(127, 127, 127)},
      {BLACKNESS, clBlack},             {WHITENESS, clWhite},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rop);
    TBitmap dst(3, 1);
    dst.Fill(RGBColor(128, 128, 128));
    HDC d = CreateBitmapDC(dst);
    HDC s = CreateCompatibleDC(d);
    HBITMAP h = BitmapHandle(src);
    SelectObject(s, h);
    EXPECT_TRUE(BitBlt(d, 0, 0, 2, 1, s, 0, 0, c.rop));
    DeleteDC(s);
    DeleteDC(d);
    DeleteObject(h);
    EXPECT_EQ(dst.GetPixel(0, 0), c.first);
    EXPECT_EQ(dst.GetPixel(2, 0), RGBColor(128, 128, 128));
  }
}

TEST(GDI, StretchBltModesAndMirroring) {
  TBitmap src(2, 1);
  src.SetPixel(0, 0, clBlack);
  src.SetPixel(1, 0, clWhite);
  auto stretch = [&](int32_t mode, int32_t x, int32_t w, int32_t dw) {
    auto out = std::make_unique<TBitmap>(dw, 1);
    TBitmap& dst = *out;
    HDC d = CreateBitmapDC(dst);
    HDC s = CreateCompatibleDC(d);
    HBITMAP h = BitmapHandle(src);
    SelectObject(s, h);
    SetStretchBltMode(d, mode);
    StretchBlt(d, x, 0, w, 1, s, 0, 0, 2, 1, SRCCOPY);
    DeleteDC(s);
    DeleteDC(d);
    DeleteObject(h);
    return out;
  };
  EXPECT_EQ(Picture(*stretch(COLORONCOLOR, 0, 4, 4)), "##..\n");
  EXPECT_NEAR(GetRValue(stretch(HALFTONE, 0, 1, 1)->GetPixel(0, 0)), 128, 1);
  // A negative width mirrors the picture.
  EXPECT_EQ(Picture(*stretch(COLORONCOLOR, 4, -4, 4)), "..##\n");
  // Partly off the target, plain and mirrored: the part that lands shows the
  // same pixels as the whole picture would.
  EXPECT_EQ(Picture(*stretch(COLORONCOLOR, -2, 8, 4)), "##..\n");
  EXPECT_EQ(Picture(*stretch(COLORONCOLOR, 6, -8, 4)), "..##\n");
  // Placed far larger than any bitmap could hold, only the shown part is
  // built: the seam between the two source pixels lands at column 2.
  EXPECT_EQ(Picture(*stretch(COLORONCOLOR, -999999998, 2000000000, 4)), "##..\n");
  EXPECT_EQ(Picture(*stretch(HALFTONE, -999999998, 2000000000, 4)), "##..\n");
}

TEST(GDI, WorldTransformNeedsAdvancedMode) {
  TBitmap b(6, 6);
  HDC dc = CreateBitmapDC(b);
  const XFORM shift{1, 0, 0, 1, 2, 3};
  EXPECT_FALSE(SetWorldTransform(dc, shift));
  SetGraphicsMode(dc, GM_ADVANCED);
  EXPECT_TRUE(SetWorldTransform(dc, shift));
  FillRect(dc, Rect(0, 0, 2, 2), static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  DeleteDC(dc);
  EXPECT_EQ(Picture(b), "......\n......\n......\n..##..\n..##..\n......\n");
}

// The path bracket of a rectangle, ended.
void RectPath(HDC DC, int32_t L, int32_t T, int32_t R, int32_t B) {
  BeginPath(DC);
  MoveToEx(DC, L, T, nullptr);
  LineTo(DC, R, T);
  LineTo(DC, R, B);
  LineTo(DC, L, B);
  CloseFigure(DC);
  EndPath(DC);
}

TEST(GDI, ClipPathKeepsEveryDrawingInside) {
  TBitmap src(2, 2);
  src.Fill(clBlack);
  struct Case {
    const char* name;
    void (*clip)(HDC);
    const char* picture;
  } clips[] = {
      // Pixels 1..3 both ways, by the pixel-centre convention.
      {"one path", [](HDC dc) { RectPath(dc, 1, 1, 4, 4); SelectClipPath(dc, RGN_AND); }, "......\n.###..\n.###..\n.###..\n......\n"},
      {"two paths cut into each other",
       [](HDC dc) {
         RectPath(dc, 1, 1, 4, 4); SelectClipPath(dc, RGN_AND);
         RectPath(dc, 2, 0, 6, 5); SelectClipPath(dc, RGN_AND);
       },
       "......\n..##..\n..##..\n..##..\n......\n"},
      {"a copy replaces the clip",
       [](HDC dc) {
         RectPath(dc, 1, 1, 4, 4); SelectClipPath(dc, RGN_AND);
         RectPath(dc, 4, 3, 6, 5); SelectClipPath(dc, RGN_COPY);
       },
       "......\n......\n......\n....##\n....##\n"},
      {"a path of no area leaves nothing", [](HDC dc) { RectPath(dc, 2, 2, 2, 2); SelectClipPath(dc, RGN_AND); },
       "......\n......\n......\n......\n......\n"},
      {"no region removes the clip",
       [](HDC dc) {
         RectPath(dc, 2, 2, 2, 2); SelectClipPath(dc, RGN_AND);
         EXPECT_EQ(SelectClipRgn(dc, nullptr), 1);
       },
       "######\n######\n######\n######\n######\n"},
  };
  // Fills, path strokes, pattern blits and picture blits all keep to it.
  const struct {
    const char* name;
    void (*draw)(HDC, TBitmap&);
  } drawings[] = {
      {"FillRect", [](HDC dc, TBitmap&) { FillRect(dc, Rect(0, 0, 6, 5), static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))); }},
      {"StrokePath",
       [](HDC dc, TBitmap&) {
         HPEN pen = CreatePen(PS_SOLID, 12, clBlack);
         HGDIOBJ old = SelectObject(dc, pen);
         BeginPath(dc);
         MoveToEx(dc, 0, 2, nullptr);
         LineTo(dc, 6, 2);
         EndPath(dc);
         StrokePath(dc);
         SelectObject(dc, old);
         DeleteObject(pen);
       }},
      {"PatBlt", [](HDC dc, TBitmap&) { PatBlt(dc, 0, 0, 6, 5, BLACKNESS); }},
      {"StretchBlt",
       [](HDC dc, TBitmap& Src) {
         HDC s = CreateCompatibleDC(dc);
         HBITMAP h = BitmapHandle(Src);
         SelectObject(s, h);
         StretchBlt(dc, 0, 0, 6, 5, s, 0, 0, 2, 2, SRCCOPY);
         DeleteDC(s);
         DeleteObject(h);
       }},
  };
  for (const Case& c : clips)
    for (const auto& d : drawings) {
      SCOPED_TRACE(std::string(c.name) + ", " + d.name);
      EXPECT_EQ(Drawn(6, 5, [&](HDC dc) {
                  c.clip(dc);
                  d.draw(dc, src);
                }),
                c.picture);
    }
  // Only the path bracket's end makes a clip; a region other than none is
  // not taken.
  TBitmap b(2, 2);
  HDC dc = CreateBitmapDC(b);
  BeginPath(dc);
  EXPECT_FALSE(SelectClipPath(dc, RGN_AND));
  AbortPath(dc);
  EXPECT_EQ(SelectClipRgn(dc, reinterpret_cast<HRGN>(dc)), 0);
  DeleteDC(dc);
}

TEST(GDI, StrokePathShapedDrawsTheShapedPen) {
  // A square stroked 2 units wide by a pen nine times wider across than
  // tall: the left and right edges are 18 pixels wide, top and bottom 2.
  TBitmap b(80, 40);
  HDC dc = CreateBitmapDC(b);
  RectPath(dc, 20, 10, 60, 30);
  EXPECT_TRUE(StrokePathShaped(dc, XFORM{9, 0, 0, 1, 0, 0}, 2));
  DeleteDC(dc);
  auto run = [&](int32_t X0, int32_t Y0, int32_t DX, int32_t DY) {
    int32_t n = 0;
    for (int32_t x = X0, y = Y0; x >= 0 && y >= 0 && x < b.Width() && y < b.Height(); x += DX, y += DY)
      n += b.GetPixel(x, y) == clBlack;
    return n;
  };
  EXPECT_EQ(run(0, 20, 1, 0), 36);  // two edges of 18 along the middle row
  EXPECT_EQ(run(40, 0, 0, 1), 4);   // two edges of 2 down the middle column
  // A flattened shape draws nothing and uses the path up.
  TBitmap flat(10, 10);
  dc = CreateBitmapDC(flat);
  RectPath(dc, 2, 2, 8, 8);
  EXPECT_FALSE(StrokePathShaped(dc, XFORM{1, 1, 1, 1, 0, 0}, 2));
  EXPECT_FALSE(StrokePath(dc));
  DeleteDC(dc);
  EXPECT_EQ(flat.GetPixel(2, 5), clWhite);
}

TEST(GDI, ShadowOfA24BitBitmapReachesThePixelsAtFlush) {
  TBitmap b(4, 4);
  HDC dc = CreateBitmapDC(b);
  FillRect(dc, Rect(0, 0, 4, 4), static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  EXPECT_EQ(b.GetPixel(1, 1), clWhite);  // still in the shadow
  GdiFlush(dc);
  EXPECT_EQ(b.GetPixel(1, 1), clBlack);
  // Direct pixel work after drawing is seen by the next drawing.
  PatBlt(dc, 0, 0, 2, 4, WHITENESS);
  FillRect(dc, Rect(3, 0, 4, 4), static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  DeleteDC(dc);
  EXPECT_EQ(Picture(b), "..#.\n..#.\n..#.\n..#.\n");
}

TEST(GDI, InformationContextAndObjectLifetimes) {
  HDC ic = CreateScreenIC();
  EXPECT_EQ(GetDeviceCaps(ic, LOGPIXELSX), 96);
  EXPECT_EQ(GetDeviceCaps(ic, BITSPIXEL), 24);
  HBRUSH brush = CreateSolidBrush(RGBColor(1, 2, 3));
  HGDIOBJ old = SelectObject(ic, brush);
  EXPECT_EQ(old, GetStockObject(WHITE_BRUSH));
  EXPECT_FALSE(DeleteObject(brush));  // still selected
  SelectObject(ic, old);
  EXPECT_TRUE(DeleteObject(brush));
  EXPECT_FALSE(DeleteObject(GetStockObject(BLACK_PEN)));
  // Drawing on an information context does nothing and fails quietly.
  EXPECT_FALSE(Rectangle(ic, 0, 0, 10, 10));
  DeleteDC(ic);
}

}  // namespace
