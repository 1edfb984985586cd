// Metafile recording: the GDI layer's calls on a recording DC written as
// enhanced or Windows metafile records, and the vector graphics layer's
// EMF+ recording into a stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/PlatCairo.h"
#include "platform/PlatEmfRecords.h"
#include "platform/PlatGdiPlus.h"
#include "platform/PlatGdiPlusCodecs.h"
#include "platform/PlatMetafileRecorder.h"

namespace gp = plat::gdiplus;
using namespace plat::emf;

namespace {

uint32_t U32(const std::string& b, size_t at) {
  uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
uint16_t U16(const std::string& b, size_t at) {
  uint16_t v;
  std::memcpy(&v, b.data() + at, 2);
  return v;
}
int16_t I16(const std::string& b, size_t at) { return static_cast<int16_t>(U16(b, at)); }

struct TRec {
  uint32_t Type;
  size_t At, Size;
};

std::vector<TRec> EmfRecords(const std::string& b) {
  std::vector<TRec> out;
  for (size_t at = 0; at + 8 <= b.size();) {
    const uint32_t size = U32(b, at + 4);
    if (size < 8 || at + size > b.size()) break;
    out.push_back({U32(b, at), at, size});
    at += size;
  }
  return out;
}

std::vector<TRec> WmfRecords(const std::string& b) {
  std::vector<TRec> out;
  for (size_t at = kPlaceableHeaderSize + kWmfHeaderSize; at + 6 <= b.size();) {
    const uint32_t words = U32(b, at);
    if (words < 3) break;
    out.push_back({U16(b, at + 4), at, size_t{words} * 2});
    at += size_t{words} * 2;
  }
  return out;
}

const TRec* Find(const std::vector<TRec>& R, uint32_t Type) {
  auto it = std::find_if(R.begin(), R.end(), [&](const TRec& r) { return r.Type == Type; });
  return it == R.end() ? nullptr : &*it;
}

// A closed figure with one Bézier: (10, 10) to (50, 10), curving back
// through (50, 50) and (10, 50).
void CurveFigure(plat::HDC dc) {
  plat::BeginPath(dc);
  plat::MoveToEx(dc, 10, 10, nullptr);
  plat::LineTo(dc, 50, 10);
  const plat::TPoint pts[3] = {{60, 30}, {50, 50}, {10, 50}};
  plat::PolyBezierTo(dc, pts, 3);
  plat::CloseFigure(dc);
  plat::EndPath(dc);
}

// An IStream appending to a byte string.
class TSink final : public plat::IStream {
 public:
  plat::HRESULT Read(void*, uint32_t, uint32_t* Done) override {
    if (Done) *Done = 0;
    return plat::S_OK;
  }
  plat::HRESULT Write(const void* B, uint32_t N, uint32_t* Done) override {
    data.append(static_cast<const char*>(B), N);
    if (Done) *Done = N;
    return plat::S_OK;
  }
  plat::HRESULT Seek(int64_t, int32_t, uint64_t* P) override {
    if (P) *P = data.size();
    return plat::S_OK;
  }
  plat::HRESULT Stat(uint64_t* Size) override {
    *Size = data.size();
    return plat::S_OK;
  }
  std::string data;
};

// The EMF+ record types inside the comment records of a file.
std::vector<uint16_t> PlusRecords(const std::string& b, std::vector<size_t>* At = nullptr) {
  std::vector<uint16_t> out;
  for (const TRec& r : EmfRecords(b)) {
    if (r.Type != EMR_COMMENT || U32(b, r.At + 12) != EMFPLUS_SIGNATURE) continue;
    for (size_t p = r.At + 16; p + 12 <= r.At + r.Size; p += U32(b, p + 4)) {
      out.push_back(U16(b, p));
      if (At) At->push_back(p);
      if (U32(b, p + 4) < 12) break;
    }
  }
  return out;
}

}  // namespace

TEST(MetafileRecorder, EnhancedRecordsKeepPathsCurvesObjectsAndPictures) {
  plat::HDC dc = plat::CreateMetafileDC(true, {100, 80, 96});
  plat::HBRUSH red = plat::CreateSolidBrush(0x0000FF);
  plat::SelectObject(dc, red);
  plat::SetPolyFillMode(dc, plat::WINDING);
  CurveFigure(dc);
  plat::FillPath(dc);
  // A line outside a path draws with a pen made for it.
  plat::HPEN pen = plat::CreatePen(plat::PS_SOLID, 3, 0xFF0000);
  plat::SelectObject(dc, pen);
  plat::MoveToEx(dc, 0, 70, nullptr);
  plat::LineTo(dc, 90, 70);
  // A picture stretched onto the page.
  plat::TBitmap pic(2, 2, plat::pf24bit);
  pic.Fill(0x00FF00);
  plat::HDC src = plat::CreateCompatibleDC(nullptr);
  plat::HBITMAP h = plat::BitmapHandle(pic);
  plat::SelectObject(src, h);
  EXPECT_TRUE(plat::StretchBlt(dc, 60, 5, 20, 10, src, 0, 0, 2, 2, plat::SRCCOPY));
  // Painting the DC cannot record as shapes arrives as a picture of what
  // was painted, alpha-blended.
  EXPECT_TRUE(plat::DrawOnDC(dc, false, [](cairo_t* cr) {
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_rectangle(cr, 30, 20, 8, 4);
    cairo_fill(cr);
  }));
  const std::string b = plat::CloseMetafileDC(dc);
  plat::DeleteDC(src);
  plat::DeleteObject(h);
  plat::DeleteObject(red);
  plat::DeleteObject(pen);

  const std::vector<TRec> recs = EmfRecords(b);
  ASSERT_FALSE(recs.empty());
  EXPECT_EQ(U32(b, 48), b.size());
  EXPECT_EQ(U32(b, 52), recs.size());
  std::vector<uint32_t> types;
  for (const TRec& r : recs) types.push_back(r.Type);
  const std::vector<uint32_t> path = {EMR_BEGINPATH, EMR_MOVETOEX, EMR_LINETO, EMR_POLYBEZIERTO, EMR_CLOSEFIGURE,
                                      EMR_ENDPATH};
  EXPECT_NE(std::search(types.begin(), types.end(), path.begin(), path.end()), types.end());
  // The fill mode, the red brush and the fill.
  EXPECT_NE(std::find(types.begin(), types.end(), EMR_FILLPATH), types.end());
  bool winding = false, redBrush = false, bluePen = false;
  for (const TRec& r : recs) {
    winding |= r.Type == EMR_SETPOLYFILLMODE && U32(b, r.At + 8) == plat::WINDING;
    redBrush |= r.Type == EMR_CREATEBRUSHINDIRECT && U32(b, r.At + 16) == 0x0000FF;
    bluePen |= r.Type == EMR_CREATEPEN && U32(b, r.At + 16) == 3 && U32(b, r.At + 24) == 0xFF0000;
  }
  EXPECT_TRUE(winding);
  EXPECT_TRUE(redBrush);
  EXPECT_TRUE(bluePen);
  // The Bézier: three points as given.
  const TRec* bez = Find(recs, EMR_POLYBEZIERTO);
  ASSERT_NE(bez, nullptr);
  EXPECT_EQ(U32(b, bez->At + 24), 3u);
  EXPECT_EQ(U32(b, bez->At + 28), 60u);
  // The stretched picture: destination, source size and a 2 x 2 DIB.
  const TRec* dib = Find(recs, EMR_STRETCHDIBITS);
  ASSERT_NE(dib, nullptr);
  EXPECT_EQ(U32(b, dib->At + 24), 60u);
  EXPECT_EQ(U32(b, dib->At + 40), 2u);
  EXPECT_EQ(U32(b, dib->At + 72), 20u);
  EXPECT_EQ(U32(b, dib->At + 80), 40u);  // BITMAPINFOHEADER
  // The painted picture covers exactly the painted 8 x 4 pixels.
  const TRec* blend = Find(recs, EMR_ALPHABLEND);
  ASSERT_NE(blend, nullptr);
  EXPECT_EQ(U32(b, blend->At + 24), 30u);
  EXPECT_EQ(U32(b, blend->At + 28), 20u);
  EXPECT_EQ(U32(b, blend->At + 32), 8u);
  EXPECT_EQ(U32(b, blend->At + 36), 4u);
  EXPECT_EQ(recs.back().Type, EMR_EOF);
}

TEST(MetafileRecorder, WindowsRecordsFlattenCurvesIntoPolygonsAndPolylines) {
  plat::HDC dc = plat::CreateMetafileDC(false, {100, 80, 96});
  CurveFigure(dc);
  plat::StrokeAndFillPath(dc);
  // A painted disc (see-through corners): a mask laid with AND, then the
  // picture with OR, both over the disc's bounds.
  EXPECT_TRUE(plat::DrawOnDC(dc, false, [](cairo_t* cr) {
    cairo_set_source_rgb(cr, 1, 0, 0);
    cairo_arc(cr, 70, 40, 8, 0, 7);
    cairo_fill(cr);
  }));
  const std::string b = plat::CloseMetafileDC(dc);
  const std::vector<TRec> recs = WmfRecords(b);
  std::vector<uint32_t> rops;
  for (const TRec& r : recs)
    if (r.Type == META_STRETCHDIB) rops.push_back(U32(b, r.At + 6));
  EXPECT_EQ(rops, (std::vector<uint32_t>{plat::SRCAND, plat::SRCPAINT}));
  ASSERT_FALSE(recs.empty());
  EXPECT_EQ(recs.back().Type, META_EOF);
  const TRec* poly = Find(recs, META_POLYPOLYGON);
  ASSERT_NE(poly, nullptr);
  EXPECT_EQ(U16(b, poly->At + 6), 1);  // one polygon
  const int n = U16(b, poly->At + 8);
  // Start, line end, then the curve in several pieces ending at (10, 50).
  EXPECT_GT(n, 5);
  const size_t pts = poly->At + 10;
  EXPECT_EQ(I16(b, pts), 10);
  EXPECT_EQ(I16(b, pts + 4), 50);
  EXPECT_EQ(I16(b, pts + 4 * (n - 1)), 10);
  EXPECT_EQ(I16(b, pts + 4 * (n - 1) + 2), 50);
  // The flattened curve stays within its control hull.
  for (int i = 2; i < n; ++i) {
    EXPECT_GE(I16(b, pts + 4 * i), 10);
    EXPECT_LE(I16(b, pts + 4 * i), 60);
  }
  // The outline comes after the fill, closed back to its start.
  const TRec* line = Find(recs, META_POLYLINE);
  ASSERT_NE(line, nullptr);
  EXPECT_GT(line->At, poly->At);
  const int m = U16(b, line->At + 6);
  EXPECT_EQ(m, n + 1);
  EXPECT_EQ(I16(b, line->At + 8 + 4 * (m - 1)), 10);
  EXPECT_EQ(I16(b, line->At + 8 + 4 * (m - 1) + 2), 10);
}

TEST(MetafileRecorder, EmfPlusRecordingWritesOnReleaseWithClipsAndTiles) {
  plat::GdiplusStartupInput in;
  plat::GdiplusStartupOutput out;
  plat::ULONG_PTR token = 0;
  ASSERT_EQ(gp::GdiplusStartup(&token, &in, &out), plat::Ok);
  TSink sink;
  plat::HDC ref = plat::CreateCompatibleDC(nullptr);
  plat::SetDCResolution(ref, 150);
  const plat::GpRectF frame{0, 0, 300, 200};
  plat::GpMetafile* mf = nullptr;
  // Only EMF+-only recordings in pixel units are offered.
  EXPECT_EQ(gp::GdipRecordMetafileStream(&sink, ref, 3, &frame, 2, nullptr, &mf), plat::NotImplemented);
  EXPECT_EQ(mf, nullptr);
  ASSERT_EQ(gp::GdipRecordMetafileStream(&sink, ref, 4, &frame, 2, nullptr, &mf), plat::Ok);
  plat::GpGraphics* g = nullptr;
  ASSERT_EQ(gp::GdipGetImageGraphicsContext(mf, &g), plat::Ok);
  // A clip of the left half.
  plat::GpPath* clip = nullptr;
  gp::GdipCreatePath(plat::FillModeWinding, &clip);
  gp::GdipAddPathLine(clip, 0, 0, 150, 0);
  gp::GdipAddPathLine(clip, 150, 0, 150, 200);
  gp::GdipAddPathLine(clip, 150, 200, 0, 200);
  gp::GdipClosePathFigure(clip);
  gp::GdipSetClipPath(g, clip, plat::CombineModeIntersect);
  plat::GpRectF bounds;
  ASSERT_EQ(gp::GdipGetVisibleClipBounds(g, &bounds), plat::Ok);
  EXPECT_FLOAT_EQ(bounds.Width, 150);
  EXPECT_FLOAT_EQ(bounds.Height, 200);
  // A solid fill and a picture-tile fill of the clip path.
  plat::GpSolidFill* solid = nullptr;
  gp::GdipCreateSolidFill(0xFF00FF00, &solid);
  gp::GdipFillPath(g, solid, clip);
  plat::GpBitmap* tile = nullptr;
  ASSERT_EQ(gp::GdipCreateBitmapFromScan0(10, 10, 0, plat::PixelFormat32bppARGB, nullptr, &tile), plat::Ok);
  plat::GpTexture* texture = nullptr;
  ASSERT_EQ(gp::GdipCreateTexture2(tile, plat::WrapModeTile, 0, 0, 10, 10, &texture), plat::Ok);
  gp::GdipFillPath(g, texture, clip);
  // Nothing reaches the stream before the recording is released.
  EXPECT_TRUE(sink.data.empty());
  EXPECT_EQ(gp::GdipDeleteGraphics(g), plat::Ok);
  const std::string b = sink.data;
  ASSERT_FALSE(b.empty());
  gp::GdipDisposeImage(mf);
  EXPECT_EQ(sink.data, b);  // written once
  gp::GdipDeleteBrush(solid);
  gp::GdipDeleteBrush(texture);
  gp::GdipDisposeImage(tile);
  gp::GdipDeletePath(clip);
  plat::DeleteDC(ref);
  gp::GdiplusShutdown(token);

  // Frame in 0.01 mm at the reference's 150 dpi; the header's dpi.
  EXPECT_EQ(static_cast<int32_t>(U32(b, 32)), 5063);  // 299 px
  std::vector<size_t> at;
  const std::vector<uint16_t> plus = PlusRecords(b, &at);
  ASSERT_GE(plus.size(), 2u);
  EXPECT_EQ(plus.front(), EmfPlusHeader);
  EXPECT_EQ(U32(b, at.front() + 20), 150u);
  EXPECT_EQ(plus.back(), EmfPlusEndOfFile);
  // The clip, the solid fill (colour in the record), then the tiles: a
  // saved state, the path as clip, the tile's copies (15 x 20 of them),
  // the state restored.
  auto pos = [&](uint16_t t, size_t from = 0) {
    return std::find(plus.begin() + static_cast<ptrdiff_t>(from), plus.end(), t) - plus.begin();
  };
  const size_t fill = pos(EmfPlusFillPath);
  ASSERT_LT(fill, plus.size());
  EXPECT_LT(pos(EmfPlusSetClipPath), fill);
  EXPECT_EQ(U16(b, at[fill] + 2) & 0x8000, 0x8000);
  EXPECT_EQ(U32(b, at[fill] + 12), 0xFF00FF00u);
  const size_t save = pos(EmfPlusSave, fill);
  const size_t restore = pos(EmfPlusRestore, save);
  ASSERT_LT(restore, plus.size());
  EXPECT_LT(pos(EmfPlusSetClipPath, save), restore);
  EXPECT_EQ(std::count(plus.begin() + static_cast<ptrdiff_t>(save), plus.begin() + static_cast<ptrdiff_t>(restore),
                       EmfPlusDrawImagePoints),
            15 * 20);
}

TEST(MetafileRecorder, VectorGraphicsOnARecordingDCWriteTheDCsRecords) {
  plat::GdiplusStartupInput in;
  plat::GdiplusStartupOutput out;
  plat::ULONG_PTR token = 0;
  ASSERT_EQ(gp::GdiplusStartup(&token, &in, &out), plat::Ok);
  plat::HDC dc = plat::CreateMetafileDC(true, {200, 100, 96});
  plat::GpGraphics* g = nullptr;
  ASSERT_EQ(gp::GdipCreateFromHDC(dc, &g), plat::Ok);
  // A winding path: two squares, the second inside the first.
  plat::GpPath* path = nullptr;
  gp::GdipCreatePath(plat::FillModeWinding, &path);
  for (float s : {10.f, 30.f}) {
    gp::GdipStartPathFigure(path);
    gp::GdipAddPathLine(path, s, s, 100 - s, s);
    gp::GdipAddPathLine(path, 100 - s, s, 100 - s, 100 - s);
    gp::GdipAddPathLine(path, 100 - s, 100 - s, s, 100 - s);
    gp::GdipClosePathFigure(path);
  }
  gp::GdipSetClipPath(g, path, plat::CombineModeIntersect);
  plat::GpRectF bounds;
  gp::GdipGetVisibleClipBounds(g, &bounds);
  EXPECT_FLOAT_EQ(bounds.Width, 80);
  // An opaque colour stays a vector fill; a half-transparent one and a
  // gradient become pictures.
  plat::GpSolidFill* red = nullptr;
  gp::GdipCreateSolidFill(0xFFFF0000, &red);
  gp::GdipFillPath(g, red, path);
  plat::GpSolidFill* faint = nullptr;
  gp::GdipCreateSolidFill(0x80FF0000, &faint);
  gp::GdipFillPath(g, faint, path);
  const plat::GpPointF p1{0, 0}, p2{100, 0};
  plat::GpLineGradient* grad = nullptr;
  gp::GdipCreateLineBrush(&p1, &p2, 0xFF000000, 0xFFFFFFFF, plat::WrapModeTile, &grad);
  gp::GdipFillPath(g, grad, path);
  gp::GdipDeleteGraphics(g);
  const std::string b = plat::CloseMetafileDC(dc);
  gp::GdipDeleteBrush(red);
  gp::GdipDeleteBrush(faint);
  gp::GdipDeleteBrush(grad);
  gp::GdipDeletePath(path);
  gp::GdiplusShutdown(token);

  std::vector<uint32_t> types;
  const std::vector<TRec> recs = EmfRecords(b);
  for (const TRec& r : recs) types.push_back(r.Type);
  // The clip: reset, the path, cut by it; no path left open.
  const std::vector<uint32_t> clip = {EMR_EXTSELECTCLIPRGN, EMR_SETPOLYFILLMODE, EMR_BEGINPATH};
  const auto c = std::search(types.begin(), types.end(), clip.begin(), clip.end());
  ASSERT_NE(c, types.end());
  const auto sel = std::find(c, types.end(), EMR_SELECTCLIPPATH);
  ASSERT_NE(sel, types.end());
  EXPECT_LT(sel - types.begin(), std::find(types.begin(), types.end(), EMR_FILLPATH) - types.begin());
  EXPECT_EQ(U32(b, recs[static_cast<size_t>(sel - types.begin())].At + 8), plat::emf::RGN_AND);
  EXPECT_EQ(std::count(types.begin(), types.end(), EMR_FILLPATH), 1);
  EXPECT_EQ(std::count(types.begin(), types.end(), EMR_ALPHABLEND), 2);
  bool winding = false;
  for (const TRec& r : recs) winding |= r.Type == EMR_SETPOLYFILLMODE && U32(b, r.At + 8) == plat::WINDING;
  EXPECT_TRUE(winding);
  // The faint fill's picture: half-covered red, premultiplied, inside the
  // outer square only.
  const TRec* blend = Find(recs, EMR_ALPHABLEND);
  ASSERT_NE(blend, nullptr);
  EXPECT_EQ(U32(b, blend->At + 24), 10u);
  EXPECT_EQ(U32(b, blend->At + 32), 80u);
  const size_t bits = blend->At + U32(b, blend->At + 92);
  EXPECT_EQ(static_cast<uint8_t>(b[bits + 2]), 128);  // red
  EXPECT_EQ(static_cast<uint8_t>(b[bits + 3]), 128);  // alpha
}

TEST(MetafileRecorder, StrokesKeepTheirCapsJoinsAndMiterLimit) {
  // Vector strokes on a recording DC become geometric pens with the
  // stroke's end cap and join; a mitered one sets the miter limit first.
  plat::GdiplusStartupInput in;
  plat::GdiplusStartupOutput out;
  plat::ULONG_PTR token = 0;
  ASSERT_EQ(gp::GdiplusStartup(&token, &in, &out), plat::Ok);
  struct Case {
    plat::GpLineCap cap;
    plat::GpLineJoin join;
    uint32_t style;
  } cases[] = {
      {plat::LineCapFlat, plat::LineJoinMiter, plat::PS_GEOMETRIC | plat::PS_ENDCAP_FLAT | plat::PS_JOIN_MITER},
      {plat::LineCapRound, plat::LineJoinRound, plat::PS_GEOMETRIC | plat::PS_ENDCAP_ROUND | plat::PS_JOIN_ROUND},
      {plat::LineCapSquare, plat::LineJoinBevel, plat::PS_GEOMETRIC | plat::PS_ENDCAP_SQUARE | plat::PS_JOIN_BEVEL},
  };
  for (bool enhanced : {true, false}) {
    plat::HDC dc = plat::CreateMetafileDC(enhanced, {100, 100, 96});
    plat::GpGraphics* g = nullptr;
    ASSERT_EQ(gp::GdipCreateFromHDC(dc, &g), plat::Ok);
    plat::GpPath* path = nullptr;
    gp::GdipCreatePath(plat::FillModeAlternate, &path);
    gp::GdipAddPathLine(path, 10, 10, 90, 10);
    gp::GdipAddPathLine(path, 90, 10, 90, 90);
    for (const Case& c : cases) {
      plat::GpPen* pen = nullptr;
      gp::GdipCreatePen1(0xFF0000FF, 7.6f, plat::UnitPixel, &pen);
      gp::GdipSetPenStartCap(pen, c.cap);
      gp::GdipSetPenEndCap(pen, c.cap);
      gp::GdipSetPenLineJoin(pen, c.join);
      gp::GdipSetPenMiterLimit(pen, 2.5f);
      gp::GdipDrawPath(g, pen, path);
      gp::GdipDeletePen(pen);
    }
    gp::GdipDeletePath(path);
    gp::GdipDeleteGraphics(g);
    const std::string b = plat::CloseMetafileDC(dc);
    SCOPED_TRACE(enhanced ? "EMF" : "WMF");
    std::vector<uint32_t> styles;
    if (enhanced) {
      std::vector<uint32_t> types;
      for (const TRec& r : EmfRecords(b)) {
        types.push_back(r.Type);
        if (r.Type != EMR_EXTCREATEPEN) continue;
        ASSERT_EQ(r.Size, 52u);
        styles.push_back(U32(b, r.At + 28));
        EXPECT_EQ(U32(b, r.At + 32), 8u);         // width, rounded
        EXPECT_EQ(U32(b, r.At + 36), 0u);         // solid brush
        EXPECT_EQ(U32(b, r.At + 40), 0xFF0000u);  // blue as COLORREF
        EXPECT_EQ(U32(b, r.At + 48), 0u);         // no style entries
      }
      EXPECT_EQ(std::count(types.begin(), types.end(), EMR_CREATEPEN), 0);
      // One miter limit record, before the first pen's stroke.
      const TRec* miter = Find(EmfRecords(b), EMR_SETMITERLIMIT);
      ASSERT_NE(miter, nullptr);
      float limit = 0;
      std::memcpy(&limit, b.data() + miter->At + 8, 4);
      EXPECT_FLOAT_EQ(limit, 2.5f);
      EXPECT_EQ(std::count(types.begin(), types.end(), EMR_SETMITERLIMIT), 1);
      EXPECT_LT(std::find(types.begin(), types.end(), EMR_SETMITERLIMIT) - types.begin(),
                std::find(types.begin(), types.end(), EMR_STROKEPATH) - types.begin());
    } else {
      // The Windows format keeps cap and join in the pen's style word.
      for (const TRec& r : WmfRecords(b))
        if (r.Type == META_CREATEPENINDIRECT) styles.push_back(U16(b, r.At + 6));
      styles.erase(std::remove(styles.begin(), styles.end(), uint32_t{plat::PS_NULL}), styles.end());
      for (Case& c : cases) c.style &= 0xFFFF;
    }
    std::vector<uint32_t> want;
    for (const Case& c : cases) want.push_back(c.style);
    EXPECT_EQ(styles, want);
  }
  gp::GdiplusShutdown(token);
}

TEST(MetafileRecorder, GeometricPensDrawTheirCapsOnBitmaps) {
  // A 10-pixel line from x 20 to 80: a flat end stops there, a square or
  // round one reaches 5 pixels on (the round one not at its corners).
  struct Case {
    int32_t style;
    bool pastEnd, corner;
  } cases[] = {{plat::PS_ENDCAP_FLAT, false, false},
               {plat::PS_ENDCAP_SQUARE, true, true},
               {plat::PS_ENDCAP_ROUND, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    plat::TBitmap bm(100, 40, plat::pf24bit);
    bm.Fill(0xFFFFFF);
    plat::HDC dc = plat::CreateBitmapDC(bm);
    plat::HPEN pen = plat::ExtCreatePen(plat::PS_GEOMETRIC | plat::PS_SOLID | c.style, 10, 0);
    plat::SelectObject(dc, pen);
    plat::MoveToEx(dc, 20, 20, nullptr);
    plat::LineTo(dc, 80, 20);
    plat::SelectObject(dc, plat::GetStockObject(plat::BLACK_PEN));
    plat::DeleteDC(dc);
    plat::DeleteObject(pen);
    auto dark = [&](int x, int y) { return bm.ScanLine(y)[3 * x] < 128; };
    EXPECT_TRUE(dark(50, 20));
    EXPECT_EQ(dark(17, 20), c.pastEnd);
    EXPECT_EQ(dark(15, 15), c.corner);
  }
}

namespace {

// A 40 x 30 picture whose every pixel differs: red from x, green from y.
struct TRampPicture : plat::TBitmap {
  TRampPicture() : plat::TBitmap(40, 30, plat::pf24bit) {
    for (int32_t y = 0; y < 30; ++y)
      for (int32_t x = 0; x < 40; ++x) SetPixel(x, y, plat::RGBColor(uint8_t(6 * x), uint8_t(8 * y), 77));
  }
};

// The bits of a 24-bit bottom-up DIB of Pic, rows padded to four bytes.
std::string DIBBitsOf(const plat::TBitmap& Pic) {
  const size_t stride = (static_cast<size_t>(Pic.Width()) * 3 + 3) & ~size_t{3};
  std::string out;
  for (int32_t y = Pic.Height() - 1; y >= 0; --y) {
    std::string row(reinterpret_cast<const char*>(Pic.ScanLine(y)), static_cast<size_t>(Pic.Width()) * 3);
    row.resize(stride, '\0');
    out += row;
  }
  return out;
}

}  // namespace

// A picture drawn upright and opaque goes into the file once, as its own
// pixels stretched onto the place it covers; turned or faded, it is drawn
// into a picture of the pixels it covers (not of the whole frame).
TEST(MetafileRecorder, PicturesAreRecordedOnceAsTheirOwnPixels) {
  plat::GdiplusStartupInput in;
  plat::GdiplusStartupOutput out;
  plat::ULONG_PTR token = 0;
  ASSERT_EQ(gp::GdiplusStartup(&token, &in, &out), plat::Ok);
  const TRampPicture pic;
  struct Case {
    const char* name;
    plat::GpPointF pts[3];  // top-left, top-right, bottom-left
    bool faded;
    bool asItself;
    int left, width;  // the pixels covered
  } cases[] = {
      {"upright, enlarged", {{10, 20}, {90, 20}, {10, 80}}, false, true, 10, 80},
      {"a quarter turn", {{150, 20}, {150, 100}, {90, 20}}, false, false, 90, 60},
      {"half opacity", {{10, 20}, {90, 20}, {10, 80}}, true, false, 10, 80},
  };
  for (bool enhanced : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (enhanced ? ", enhanced" : ", Windows metafile"));
      plat::HDC dc = plat::CreateMetafileDC(enhanced, {400, 300, 96});
      plat::GpGraphics* g = nullptr;
      ASSERT_EQ(gp::GdipCreateFromHDC(dc, &g), plat::Ok);
      plat::GpBitmap* img = nullptr;
      ASSERT_EQ(gp::GdipCreateBitmapFromScan0(40, 30, pic.Stride(), plat::PixelFormat24bppRGB,
                                              const_cast<uint8_t*>(pic.ScanLine(0)), &img),
                plat::Ok);
      plat::PixelFormat format = 0;
      gp::GdipGetImagePixelFormat(img, &format);
      EXPECT_EQ(format, plat::PixelFormat24bppRGB);
      plat::GpImageAttributes* attr = nullptr;
      if (c.faded) {
        gp::GdipCreateImageAttributes(&attr);
        plat::ColorMatrix m{};
        for (int i = 0; i < 5; ++i) m.m[i][i] = 1;
        m.m[3][3] = 0.5f;
        gp::GdipSetImageAttributesColorMatrix(attr, plat::ColorAdjustTypeBitmap, 1, &m, nullptr, 0);
      }
      EXPECT_EQ(gp::GdipDrawImagePointsRect(g, img, c.pts, 3, 0, 0, 40, 30, plat::UnitPixel, attr, nullptr, nullptr),
                plat::Ok);
      if (attr) gp::GdipDisposeImageAttributes(attr);
      gp::GdipDisposeImage(img);
      gp::GdipDeleteGraphics(g);
      const std::string b = plat::CloseMetafileDC(dc);
      if (enhanced) {
        const std::vector<TRec> recs = EmfRecords(b);
        ASSERT_FALSE(recs.empty());
        EXPECT_EQ(U32(b, 48), b.size());  // the header's byte count
        const TRec* stretch = Find(recs, EMR_STRETCHDIBITS);
        const TRec* blend = Find(recs, EMR_ALPHABLEND);
        if (c.asItself) {
          ASSERT_NE(stretch, nullptr);
          EXPECT_EQ(blend, nullptr);
          EXPECT_EQ(static_cast<int32_t>(U32(b, stretch->At + 24)), 10);  // destination x, y
          EXPECT_EQ(static_cast<int32_t>(U32(b, stretch->At + 28)), 20);
          EXPECT_EQ(U32(b, stretch->At + 40), 40u);                       // source width, height
          EXPECT_EQ(U32(b, stretch->At + 44), 30u);
          EXPECT_EQ(U32(b, stretch->At + 72), 80u);                       // destination width, height
          EXPECT_EQ(U32(b, stretch->At + 76), 60u);
          const size_t bits = stretch->At + U32(b, stretch->At + 56);
          EXPECT_EQ(b.substr(bits, U32(b, stretch->At + 60)), DIBBitsOf(pic));
        } else {
          ASSERT_NE(blend, nullptr);
          EXPECT_EQ(stretch, nullptr);
          EXPECT_NEAR(static_cast<int32_t>(U32(b, blend->At + 24)), c.left, 1);
          EXPECT_NEAR(static_cast<int32_t>(U32(b, blend->At + 32)), c.width, 2);
        }
      } else {
        const std::vector<TRec> recs = WmfRecords(b);
        ASSERT_FALSE(recs.empty());
        EXPECT_EQ(U32(b, kPlaceableHeaderSize + 6) * 2, b.size() - kPlaceableHeaderSize);  // size in words
        std::vector<const TRec*> stretches;
        for (const TRec& r : recs)
          if (r.Type == META_STRETCHDIB) stretches.push_back(&r);
        ASSERT_FALSE(stretches.empty());
        const TRec& s = *stretches.front();
        if (c.asItself) {
          ASSERT_EQ(stretches.size(), 1u);
          EXPECT_EQ(U32(b, s.At + 6), plat::SRCCOPY);
          EXPECT_EQ(I16(b, s.At + 12), 30);  // source height, width
          EXPECT_EQ(I16(b, s.At + 14), 40);
          EXPECT_EQ(I16(b, s.At + 20), 60);  // destination height, width, top, left
          EXPECT_EQ(I16(b, s.At + 22), 80);
          EXPECT_EQ(I16(b, s.At + 24), 20);
          EXPECT_EQ(I16(b, s.At + 26), 10);
          EXPECT_EQ(b.substr(s.At + 28 + 40, s.Size - 28 - 40), DIBBitsOf(pic));
        } else {
          EXPECT_NEAR(I16(b, s.At + 26), c.left, 1);
          EXPECT_NEAR(I16(b, s.At + 22), c.width, 2);
        }
      }
    }
  }
  gp::GdiplusShutdown(token);
}

// The recorder writes a picture's PNG straight after its record's header:
// the encoder adds to what the string holds, and a failed encode, early or
// part way through, leaves the string as it was.
TEST(MetafileRecorder, PngRowsAddToWhatTheStringHolds) {
  const auto grey = [](int32_t Y, uint8_t* Pixels) { std::memset(Pixels, 40 + Y, 3 * 5); };
  std::string alone, added = "head";
  ASSERT_TRUE(plat::gdipcodec::EncodePNGRows(5, 4, false, grey, alone, true));
  ASSERT_TRUE(plat::gdipcodec::EncodePNGRows(5, 4, false, grey, added, true, true));
  EXPECT_EQ(added, "head" + alone);
  const std::string before = added;
  EXPECT_FALSE(plat::gdipcodec::EncodePNGRows(0, 4, false, grey, added, true, true));
  EXPECT_THROW(plat::gdipcodec::EncodePNGRows(
                   5, 4, false,
                   [](int32_t Y, uint8_t* Pixels) {
                     if (Y == 2) throw std::runtime_error("row");
                     std::memset(Pixels, 0, 3 * 5);
                   },
                   added, true, true),
               std::runtime_error);
  EXPECT_EQ(added, before);
}

// On an EMF+ recording an opaque picture becomes one PNG image object
// without alpha, holding the picture's pixels.
TEST(MetafileRecorder, EmfPlusPictureIsOnePngOfItsPixels) {
  plat::GdiplusStartupInput in;
  plat::GdiplusStartupOutput out;
  plat::ULONG_PTR token = 0;
  ASSERT_EQ(gp::GdiplusStartup(&token, &in, &out), plat::Ok);
  const TRampPicture pic;
  TSink sink;
  plat::HDC ref = plat::CreateCompatibleDC(nullptr);
  const plat::GpRectF frame{0, 0, 200, 100};
  plat::GpMetafile* mf = nullptr;
  ASSERT_EQ(gp::GdipRecordMetafileStream(&sink, ref, 4, &frame, 2, nullptr, &mf), plat::Ok);
  plat::GpGraphics* g = nullptr;
  ASSERT_EQ(gp::GdipGetImageGraphicsContext(mf, &g), plat::Ok);
  plat::GpBitmap* img = nullptr;
  ASSERT_EQ(gp::GdipCreateBitmapFromScan0(40, 30, pic.Stride(), plat::PixelFormat24bppRGB,
                                          const_cast<uint8_t*>(pic.ScanLine(0)), &img),
            plat::Ok);
  EXPECT_EQ(gp::GdipDrawImageRect(g, img, 10, 10, 80, 60), plat::Ok);
  gp::GdipDisposeImage(img);
  gp::GdipDeleteGraphics(g);
  gp::GdipDisposeImage(mf);
  plat::DeleteDC(ref);
  gp::GdiplusShutdown(token);

  const std::string& b = sink.data;
  std::vector<size_t> at;
  const std::vector<uint16_t> plus = PlusRecords(b, &at);
  size_t image = 0;
  int images = 0;
  for (size_t i = 0; i < plus.size(); ++i)
    if (plus[i] == EmfPlusObject && ((U16(b, at[i] + 2) >> 8) & 0x7F) == ObjectTypeImage) image = at[i], ++images;
  ASSERT_EQ(images, 1);
  EXPECT_EQ(std::count(plus.begin(), plus.end(), EmfPlusDrawImagePoints), 1);
  // The image data: version, kind, width, height, stride, format, compressed, PNG.
  EXPECT_EQ(U32(b, image + 20), 40u);
  EXPECT_EQ(U32(b, image + 24), 30u);
  const size_t png = image + 40;
  ASSERT_EQ(b.compare(png, 8, "\x89PNG\r\n\x1a\n"), 0);
  EXPECT_EQ(static_cast<uint8_t>(b[png + 25]), 2);  // colour type RGB: no alpha
  plat::gdipcodec::TDecoded decoded;
  ASSERT_TRUE(plat::gdipcodec::Decode(std::string_view(b).substr(png, U32(b, image + 8) - 28),
                                      plat::gdipcodec::TFormat::PNG, 0, false, decoded));
  ASSERT_EQ(decoded.Bitmap.Width(), 40);
  for (int32_t y = 0; y < 30; y += 7)
    for (int32_t x = 0; x < 40; x += 9) EXPECT_EQ(decoded.Bitmap.GetPixel(x, y), pic.GetPixel(x, y));
}

// Recorded into a stream as they are made (after whatever the stream held),
// both formats give the bytes the recording held in memory gives: records
// of several blocks, pictures among them, and headers completed in place.
TEST(MetafileRecorder, RecordingIntoAStreamGivesTheFileInMemory) {
  auto draw = [](plat::HDC dc) {
    plat::HBRUSH red = plat::CreateSolidBrush(0x0000FF);
    plat::HPEN pen = plat::CreatePen(plat::PS_SOLID, 2, 0xFF0000);
    plat::SelectObject(dc, red);
    plat::SelectObject(dc, pen);
    plat::TBitmap pic(300, 200, plat::pf24bit);
    pic.Fill(0x00FF00);
    plat::HDC src = plat::CreateCompatibleDC(nullptr);
    plat::HBITMAP h = plat::BitmapHandle(pic);
    plat::SelectObject(src, h);
    for (int i = 0; i < 40000; ++i) {
      plat::BeginPath(dc);
      plat::MoveToEx(dc, i % 97, i % 89, nullptr);
      plat::LineTo(dc, i % 13 + 50, i % 7 + 40);
      plat::LineTo(dc, i % 31, 60);
      plat::EndPath(dc);
      if (i % 2) plat::StrokePath(dc);
      else plat::FillPath(dc);
      if (i % 10000 == 0) plat::StretchBlt(dc, 5, 5, 60, 40, src, 0, 0, 300, 200, plat::SRCCOPY);
    }
    plat::DeleteDC(src);
    plat::DeleteObject(h);
    plat::DeleteObject(red);
    plat::DeleteObject(pen);
  };
  for (bool enhanced : {true, false}) {
    SCOPED_TRACE(enhanced ? "EMF" : "WMF");
    plat::HDC memory = plat::CreateMetafileDC(enhanced, {100, 80, 96});
    draw(memory);
    const std::string whole = plat::CloseMetafileDC(memory);
    ASSERT_GT(whole.size(), size_t{3} << 20);
    plat::TMemoryStream sink;
    sink.WriteBuffer("before");
    plat::HDC streamed = plat::CreateMetafileDC(enhanced, {100, 80, 96}, &sink);
    draw(streamed);
    bool failed = true;
    EXPECT_EQ(plat::CloseMetafileDC(streamed, &failed), "");
    EXPECT_FALSE(failed);
    EXPECT_TRUE(sink.Bytes() == "before" + whole);
    EXPECT_EQ(sink.Position(), sink.Size()) << "left at the file's end";
  }
}
