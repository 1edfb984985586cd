#include "engine/render/CorvaneGlyphMasks.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <vector>

#include "engine/canvas/CorvaneGenericCanvas.h"
#include "engine/fonts/CorvaneFontRasterizer.h"

namespace engine {

namespace {

// A glyph outline in device pixels, kept to be rasterised.
class TGlyphOutline final : public TPDFGenericCanvas {
 public:
  std::vector<plat::GpOutlineOp> Ops;

  void BeginPath() override {}
  void MoveTo(double X, double Y) override { Add('m', {X, Y}); }
  void LineTo(double X, double Y) override { Add('l', {X, Y}); }
  void CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3) override {
    Add('c', {X1, Y1, X2, Y2, X3, Y3});
  }
  void QuadCurveTo(double CX, double CY, double X, double Y) override {
    // The cubic of the same shape: control points two thirds of the way to
    // the quadratic's.
    Add('c', {x_ + 2.0 / 3 * (CX - x_), y_ + 2.0 / 3 * (CY - y_), X + 2.0 / 3 * (CX - X), Y + 2.0 / 3 * (CY - Y), X,
              Y});
  }
  void ClosePath() override { Ops.push_back(plat::GpOutlineOp{}); }
  void Stroke() override {}
  void Fill() override {}
  void FillAndStroke() override {}
  void DrawGraphic(plat::TGraphic&, double, double, double, double, double, double) override {}

 private:
  void Add(char Kind, std::initializer_list<double> Points) {
    plat::GpOutlineOp op;
    op.Kind = Kind;
    int i = 0;
    for (double v : Points) op.P[i++] = v;
    x_ = op.P[i - 2], y_ = op.P[i - 1];
    Ops.push_back(op);
  }
  double x_ = 0, y_ = 0;
};

}  // namespace

void TGlyphMaskCache::DropFonts(const std::vector<uint64_t>& Fonts) {
  if (Fonts.empty()) return;
  std::vector<uint64_t> sorted(Fonts);
  std::sort(sorted.begin(), sorted.end());
  cache_.EraseIf([&](const TGlyphMaskKey& K) { return std::binary_search(sorted.begin(), sorted.end(), K.Font); });
}

const TGlyphMask* TGlyphMaskCache::Glyph(TPDFFontRasterizer& Font, const std::string& Key, const TPDFMatrix& M,
                                         int32_t& IX, int32_t& IY) {
  const double lin[4] = {M.a, M.b, M.c, M.d};
  for (double v : lin)
    if (!std::isfinite(v)) return nullptr;
  if (!(std::abs(M.e) < 1e7) || !(std::abs(M.f) < 1e7)) return nullptr;
  // The origin: a whole pixel and a quantised fraction of one. Upright
  // text sits on whole pixel rows (its lines share them), other text takes
  // fractions both ways.
  // Glyphs too small to show a quarter pixel's shift (below
  // kWholePixelEm pixels to the em) sit on whole pixels both ways, so one
  // mask serves every place they are shown at.
  const double em = 1000 * std::max(std::hypot(M.a, M.b), std::hypot(M.c, M.d));
  const bool small = em < kWholePixelEm;
  const int32_t stepsX = small ? 1 : kSubpixels;
  const int32_t stepsY = small || (M.b == 0 && M.c == 0) ? 1 : kSubpixels;
  const double ox = std::floor(M.e), oy = std::floor(M.f);
  int32_t qx = static_cast<int32_t>(std::floor((M.e - ox) * stepsX + 0.5));
  int32_t qy = static_cast<int32_t>(std::floor((M.f - oy) * stepsY + 0.5));
  IX = static_cast<int32_t>(ox), IY = static_cast<int32_t>(oy);
  if (qx == stepsX) qx = 0, ++IX;
  if (qy == stepsY) qy = 0, ++IY;
  // The linear part to a millionth of a pixel per glyph unit: a glyph of a
  // thousand units is then placed to a thousandth of a pixel.
  auto q = [](double V) { return static_cast<long long>(std::llround(V * 1e6)); };
  TGlyphMaskKey key;
  key.Font = Font.Identity();
  const long long parts[6] = {q(M.a), q(M.b), q(M.c), q(M.d), qx, qy};
  std::copy(parts, parts + 6, key.Parts);
  key.Name = Key;
  if (const TGlyphMask* kept = Find(key)) return kept->Width < 0 ? nullptr : kept;

  TGlyphOutline outline;
  TPDFMatrix placed = M;
  placed.e = static_cast<double>(qx) / stepsX;
  placed.f = static_cast<double>(qy) / stepsY;
  Font.DrawGlyph(outline, placed, 0, 0, Key);
  TGlyphMask mask;
  if (plat::GpRasterizeCoverageMask(outline.Ops.data(), static_cast<int32_t>(outline.Ops.size()), kMaxSide, mask) !=
      plat::Ok) {
    // Remembered as too large, so the outline is not measured again.
    mask = TGlyphMask{};
    mask.Width = -1;
    Add(key, std::move(mask));
    return nullptr;
  }
  return Add(key, std::move(mask));
}

}  // namespace engine
