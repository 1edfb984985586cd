// Mode 2 of the canvas: drawing through the vector graphics interface. Every
// call goes through the engine's entry-point variables (CorvaneGDIPlus.h),
// read at the moment of the call.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/render/CorvaneGDIPlus.h"
#include "engine/render/CorvanePatterns.h"
#include "engine/render/CorvanePicasso.h"
#include "platform/PlatText.h"

namespace engine {

namespace {

using plat::GpStatus;

uint32_t ARGBOf(plat::TColor Color, double Opacity) {
  const double a = std::clamp(Opacity, 0.0, 1.0) * 255;
  return (static_cast<uint32_t>(std::nearbyint(a)) << 24) | (uint32_t{plat::GetRValue(Color)} << 16) |
         (uint32_t{plat::GetGValue(Color)} << 8) | plat::GetBValue(Color);
}

// An opacity in 0..1; one that is not a number is none.
double Opacity01(double Value) { return std::isnan(Value) ? 1 : std::clamp(Value, 0.0, 1.0); }

// The colour matrix of image attributes that scales alpha by Opacity.
plat::ColorMatrix AlphaMatrix(double Opacity) {
  plat::ColorMatrix m{};
  for (int i = 0; i < 5; ++i) m.m[i][i] = 1;
  m.m[3][3] = static_cast<plat::REAL>(Opacity);
  return m;
}

float F(double V) {
  if (!(V == V)) return 0;
  return static_cast<float>(std::clamp(V, -1e7, 1e7));
}

// The folder of the running program, ending with "/".
std::u16string ProgramFolder() {
  char buf[2048];
  const ssize_t n = readlink("/proc/self/exe", buf, 2000);
  if (n <= 0) return u"";
  std::string path(buf, static_cast<size_t>(n));
  const size_t slash = path.rfind('/');
  return plat::Utf8ToUtf16(slash == std::string::npos ? std::string() : path.substr(0, slash + 1));
}

// Disposes of an image at scope end.
struct TImageHolder {
  plat::GpImage* Image = nullptr;
  ~TImageHolder() {
    if (Image && GdipDisposeImage) GdipDisposeImage(Image);
  }
};

}  // namespace

// ---- the stream adapter ----

TImageBytesStreamAdapter::~TImageBytesStreamAdapter() = default;

plat::HRESULT TImageBytesStreamAdapter::Read(void* Buffer, uint32_t Count, uint32_t* Done) {
  try {
    const int64_t n = stream_.Read(Buffer, Count);
    if (Done) *Done = static_cast<uint32_t>(std::max<int64_t>(n, 0));
    return n < 0 ? plat::E_FAIL : plat::S_OK;
  } catch (const std::exception&) {
    return plat::E_FAIL;
  }
}

plat::HRESULT TImageBytesStreamAdapter::Write(const void* Buffer, uint32_t Count, uint32_t* Done) {
  try {
    const int64_t n = stream_.Write(Buffer, Count);
    if (Done) *Done = static_cast<uint32_t>(std::max<int64_t>(n, 0));
    return n == Count ? plat::S_OK : plat::E_FAIL;
  } catch (const std::exception&) {
    return plat::E_FAIL;
  }
}

plat::HRESULT TImageBytesStreamAdapter::Seek(int64_t Move, int32_t Origin, uint64_t* NewPosition) {
  if (Origin < 0 || Origin > 2) return plat::E_FAIL;
  try {
    const int64_t p = stream_.Seek(Move, static_cast<plat::TSeekOrigin>(Origin));
    if (p < 0) return plat::E_FAIL;
    if (NewPosition) *NewPosition = static_cast<uint64_t>(p);
    return plat::S_OK;
  } catch (const std::exception&) {
    return plat::E_FAIL;
  }
}

plat::HRESULT TImageBytesStreamAdapter::Stat(uint64_t* Size) {
  if (!Size) return plat::E_FAIL;
  const int64_t s = stream_.Size();
  if (s < 0) return plat::E_FAIL;
  *Size = static_cast<uint64_t>(s);
  return plat::S_OK;
}

plat::HRESULT TImageBytesStreamAdapter::CountBytes(uint32_t* Count) {
  if (!Count) return plat::E_FAIL;
  const int64_t s = stream_.Size();
  if (s < 0 || s > UINT32_MAX) return plat::E_FAIL;
  *Count = static_cast<uint32_t>(s);
  return plat::S_OK;
}

plat::HRESULT TImageBytesStreamAdapter::LockBytes(uint32_t Count, uint64_t Offset, const void** Bytes) {
  if (!Bytes) return plat::E_FAIL;
  *Bytes = nullptr;
  const int64_t size = stream_.Size();
  // A block that reaches past the end cannot be filled: no uninitialised
  // memory is handed out.
  if (size < 0 || Offset > static_cast<uint64_t>(size) || Count > static_cast<uint64_t>(size) - Offset)
    return plat::E_FAIL;
  std::vector<uint8_t> block(Count);
  try {
    if (stream_.Seek(static_cast<int64_t>(Offset), plat::soBeginning) != static_cast<int64_t>(Offset))
      return plat::E_FAIL;
    if (Count > 0 && stream_.Read(block.data(), Count) != Count) return plat::E_FAIL;
  } catch (const std::exception&) {
    return plat::E_FAIL;
  }
  locked_.push_back(std::move(block));
  *Bytes = locked_.back().data();
  return plat::S_OK;
}

plat::HRESULT TImageBytesStreamAdapter::UnlockBytes(const void* Bytes, uint32_t, uint64_t) {
  for (auto& b : locked_)
    if (!b.empty() && b.data() == Bytes) {
      std::vector<uint8_t>().swap(b);
      return plat::S_OK;
    }
  return plat::E_FAIL;
}

size_t TImageBytesStreamAdapter::LockedCount() const {
  return static_cast<size_t>(std::count_if(locked_.begin(), locked_.end(), [](const auto& b) { return !b.empty(); }));
}

// ---- starting and stopping ----

bool TPDFPicasso::FallBackToGDI() {
  StopGDIPlus();
  Mode = pmGDI;
  return false;
}

bool TPDFPicasso::StartGDIPlus(plat::TCanvas* ACanvas, const TGDIPlusSettings& ASettings) {
  Settings = ASettings;
  Graphics = nullptr;
  StartupToken = 0;
  Canvas = ACanvas;
  Mode = pmGDIPlus;
  const std::u16string name = Settings.LibraryName.empty() ? u"gdiplus.dll" : Settings.LibraryName;
  // A loaded library is never reloaded: that would undo a hook's forwarders.
  if (GDIPlusStatus == gpsNotLoaded) LoadGDIPlusLibrary(name);
  if (GDIPlusStatus == gpsLoadFailed) LoadGDIPlusLibrary(ProgramFolder() + u"gdiplus.dll");
  if (GDIPlusStatus != gpsComplete) return FallBackToGDI();
  LazyInit_ = Settings.LibraryName == u"LazyInit";
  if (!LazyInit_) {
    plat::GdiplusStartupInput in;
    in.GdiplusVersion = 1;
    in.SuppressBackgroundThread = 1;
    in.SuppressExternalCodecs = 0;
    plat::GdiplusStartupOutput out;
    plat::ULONG_PTR token = 0;
    if (GdiplusStartup(&token, &in, &out) != plat::Ok) return FallBackToGDI();
    StartupToken = token;
    NotificationUnhook = out.NotificationUnhook;
    if (!out.NotificationHook || out.NotificationHook(&NotificationToken) != plat::Ok) {
      NotificationUnhook = nullptr;
      return FallBackToGDI();
    }
  }
  if (!FindGDIPlusEncoder(u"image/bmp", BmpEncoder)) BmpEncoder = plat::CLSID{};
  if (!FindGDIPlusEncoder(u"image/png", PngEncoder)) PngEncoder = plat::CLSID{};
  plat::GpGraphics* g = nullptr;
  if (MetafileTarget) {
    // A memory DC of the screen as reference, at the recording's
    // resolution, and the recording through an adapter kept for the
    // canvas's life; the drawing comes from the metafile's graphics.
    if (!MetafileStream) return FallBackToGDI();
    MetafileDC = plat::CreateCompatibleDC(nullptr);
    plat::SetDCResolution(MetafileDC, MetafileDpi);
    MetafileAdapter = std::make_unique<TImageBytesStreamAdapter>(*MetafileStream);
    const plat::GpRectF frame{0, 0, static_cast<float>(MetafileWidth), static_cast<float>(MetafileHeight)};
    if (GdipRecordMetafileStream(MetafileAdapter.get(), MetafileDC, 4, &frame, 2, nullptr, &Metafile) != plat::Ok ||
        !Metafile || GdipGetImageGraphicsContext(Metafile, &g) != plat::Ok || !g)
      return FallBackToGDI();
    Graphics = g;
    SetQuality();
    GdipSetPageUnit(Graphics, plat::UnitPixel);
    return true;
  }
  if (DCTarget) {
    if (GdipCreateFromHDC(TargetDC, &g) != plat::Ok) return FallBackToGDI();
  } else {
    if (!Canvas || GdipCreateFromHDC(Canvas->Handle(), &g) != plat::Ok) return FallBackToGDI();
  }
  Graphics = g;
  SetQuality();
  GdipSetPageUnit(Graphics, plat::UnitPixel);
  return true;
}

void TPDFPicasso::SetMetafileTarget(int32_t Width, int32_t Height, plat::TStream* Stream, double Dpi) {
  MetafileTarget = Stream != nullptr;
  MetafileDpi = Dpi > 0 ? Dpi : plat::kScreenDpi;
  MetafileWidth = Width;
  MetafileHeight = Height;
  MetafileStream = Stream;
}

void TPDFPicasso::SetDCTarget(int32_t Width, int32_t Height, plat::HDC DC) {
  DCTarget = DC != nullptr;
  DCWidth = Width;
  DCHeight = Height;
  TargetDC = DC;
}

void TPDFPicasso::StopGDIPlus() {
  // Release order: the recording (the metafile completes the file in the
  // target stream), the path, the saved regions, the graphics (which
  // writes its drawing into the target), then the start-up.
  if (Metafile && GdipDisposeImage) GdipDisposeImage(Metafile);
  Metafile = nullptr;
  if (MetafileDC) plat::DeleteDC(MetafileDC);
  MetafileDC = nullptr;
  if (Path && GdipDeletePath) GdipDeletePath(Path);
  Path = nullptr;
  for (int32_t i = 0; i < SavedRegionCount; ++i)
    if (SavedRegions[i] && GdipDeleteRegion) GdipDeleteRegion(SavedRegions[i]);
  SavedRegions.clear();
  SavedRegionCount = 0;
  CurrentRegion = 0;
  if (Graphics && GdipDeleteGraphics) GdipDeleteGraphics(Graphics);
  Graphics = nullptr;
  if (!LazyInit_) {
    if (NotificationUnhook) NotificationUnhook(NotificationToken);
    if (StartupToken && GdiplusShutdown) GdiplusShutdown(StartupToken);
  }
  NotificationUnhook = nullptr;
  NotificationToken = 0;
  StartupToken = 0;
  MetafileAdapter.reset();
}

void TPDFPicasso::SetQuality() {
  if (!Graphics) return;
  const bool aa = Settings.Option1 != 0;
  GdipSetSmoothingMode(Graphics, aa ? plat::SmoothingModeAntiAlias : plat::SmoothingModeNone);
  GdipSetInterpolationMode(Graphics, aa ? plat::InterpolationModeBicubic : plat::InterpolationModeNearestNeighbor);
  GdipSetPixelOffsetMode(Graphics, plat::PixelOffsetModeHalf);
}

// ---- paths ----

void TPDFPicasso::GPBeginPath() {
  if (Path) GdipDeletePath(Path);
  Path = nullptr;
  GdipCreatePath(FillRule == 1 ? plat::FillModeWinding : plat::FillModeAlternate, &Path);
}

void TPDFPicasso::GPStartFigure() {
  if (Path) GdipStartPathFigure(Path);
}

void TPDFPicasso::GPAddLine(double X, double Y) {
  if (Path) GdipAddPathLine(Path, F(CurrentX), F(CurrentY), F(X), F(Y));
}

void TPDFPicasso::GPAddCurve(double X1, double Y1, double X2, double Y2, double X3, double Y3) {
  if (Path) GdipAddPathBezier(Path, F(CurrentX), F(CurrentY), F(X1), F(Y1), F(X2), F(Y2), F(X3), F(Y3));
}

void TPDFPicasso::GPCloseFigure() {
  if (Path) GdipClosePathFigure(Path);
}

void TPDFPicasso::GPSetFillRule(uint8_t Rule) {
  if (!Path) return;
  if (Rule == 1) GdipSetPathFillMode(Path, plat::FillModeWinding);
  else if (Rule == 2) GdipSetPathFillMode(Path, plat::FillModeAlternate);
}

// A figure of one line segment has 2 points; the interface would draw
// nothing for a degenerate one, so a zero-length line is added, which
// keeps round and square caps of a dot.
void TPDFPicasso::CompleteShortPath() {
  if (!Path) return;
  int32_t count = 0;
  if (GdipGetPointCount(Path, &count) == plat::Ok && count == 2)
    GdipAddPathLine(Path, F(CurrentX), F(CurrentY), F(CurrentX), F(CurrentY));
}

// ---- clips ----

// A clip ended by a paint follows the same switch as one ended by "n":
// with clipping paths off neither applies.
void TPDFPicasso::ApplyPendingClip() {
  if (!ClipPending) return;
  if (Settings.Option4 && Path) GdipSetClipPath(Graphics, Path, plat::CombineModeIntersect);
  CurrentRegion = 0;
  ClipPending = false;
}

void TPDFPicasso::GPEndPath() {
  if (Path) {
    CompleteShortPath();
    ApplyPendingClip();
    GdipDeletePath(Path);
  }
  ClipPending = false;
  Path = nullptr;
}

int32_t TPDFPicasso::GPSaveClip() {
  if (ClipChanged) {
    ClipChanged = false;
    plat::GpRegion* region = nullptr;
    if (GdipCreateRegion(&region) != plat::Ok || !region) return CurrentRegion;
    GdipGetClip(Graphics, region);
    if (SavedRegionCount >= static_cast<int32_t>(SavedRegions.size()))
      SavedRegions.resize(SavedRegions.size() + 100, nullptr);
    SavedRegions[SavedRegionCount++] = region;
    CurrentRegion = SavedRegionCount;
  }
  return CurrentRegion;
}

void TPDFPicasso::GPRestoreClip(int32_t Handle) {
  if (Handle < 1 || Handle > SavedRegionCount) return;
  if (Handle != CurrentRegion) {
    GdipSetClipRegion(Graphics, SavedRegions[Handle - 1], plat::CombineModeReplace);
    CurrentRegion = Handle;
  }
  // The clip is that of the restored save again.
  ClipChanged = false;
  // Saves nest: whatever was saved after this handle belongs to states
  // that are gone now.
  for (int32_t i = Handle; i < SavedRegionCount; ++i) {
    GdipDeleteRegion(SavedRegions[i]);
    SavedRegions[i] = nullptr;
  }
  SavedRegionCount = Handle;
}

// ---- paint ----

plat::GpBrush* TPDFPicasso::CreateFillBrush() {
  AxialClip_ = false;
  if (FillPattern && FillPattern->Kind() != pkNothing) return CreatePatternBrush(FillPattern, FillOpacity);
  plat::GpSolidFill* b = nullptr;
  GdipCreateSolidFill(ARGBOf(FillColor, FillOpacity), &b);
  return b;
}

plat::GpPen* TPDFPicasso::CreateStrokePen() {
  plat::GpPen* pen = nullptr;
  AxialClip_ = false;
  if (StrokePattern && StrokePattern->Kind() != pkNothing) {
    // Strokes take the stroke pattern when it can be made into a brush.
    plat::GpBrush* brush = CreatePatternBrush(StrokePattern, StrokeOpacity);
    if (!brush) return nullptr;
    if (GdipCreatePen2) GdipCreatePen2(brush, F(LineWidth), plat::UnitPixel, &pen);
    GdipDeleteBrush(brush);
  } else {
    GdipCreatePen1(ARGBOf(StrokeColor, StrokeOpacity), F(LineWidth), plat::UnitPixel, &pen);
  }
  if (!pen) return nullptr;
  if (!DashArray.empty()) {
    GdipSetPenDashArray(pen, DashArray.data(), static_cast<int32_t>(DashArray.size()));
    GdipSetPenDashOffset(pen, F(DashPhase));
  }
  switch (LineJoin) {
    case 0: GdipSetPenLineJoin(pen, plat::LineJoinMiter); break;
    case 1: GdipSetPenLineJoin(pen, plat::LineJoinRound); break;
    case 2: GdipSetPenLineJoin(pen, plat::LineJoinBevel); break;
    default: break;
  }
  const int32_t cap = LineCap == 0 ? plat::LineCapFlat : LineCap == 1 ? plat::LineCapRound
                                                        : LineCap == 2 ? plat::LineCapSquare
                                                                       : -1;
  if (cap >= 0) {
    GdipSetPenStartCap(pen, cap);
    GdipSetPenEndCap(pen, cap);
    if (GdipSetPenDashCap197819) GdipSetPenDashCap197819(pen, LineCap == 1 ? plat::DashCapRound : plat::DashCapFlat);
  }
  GdipSetPenMiterLimit(pen, F(MiterLimit));
  if (StrokeTransformed && GdipSetPenTransform && GdipCreateMatrix2 && GdipDeleteMatrix) {
    plat::GpMatrix* m = nullptr;
    if (GdipCreateMatrix2(F(StrokeMatrix.a), F(StrokeMatrix.b), F(StrokeMatrix.c), F(StrokeMatrix.d), 0, 0, &m) ==
            plat::Ok &&
        m) {
      GdipSetPenTransform(pen, m);
      GdipDeleteMatrix(m);
    }
  }
  return pen;
}

void TPDFPicasso::PaintClippedToAxis(const std::function<void()>& Paint) {
  if (!AxialClip_ || (!AxialNoStart_ && !AxialNoEnd_)) return Paint();
  // The band of the axis that shows: perpendicular to it, from the start
  // (or far before it) to the end (or far past it).
  plat::GpRectF bounds;
  GdipGetVisibleClipBounds(Graphics, &bounds);
  const double dx = AxialP1X_ - AxialP0X_, dy = AxialP1Y_ - AxialP0Y_;
  const double len = std::hypot(dx, dy);
  if (!(len > 0)) return;
  const double far = (std::hypot(bounds.Width, bounds.Height) + std::fabs(bounds.X) + std::fabs(bounds.Y) +
                      std::hypot(AxialP0X_, AxialP0Y_) + 1) / len + 1;
  const double t0 = AxialNoStart_ ? 0 : -far, t1 = AxialNoEnd_ ? 1 : 1 + far;
  const double nx = -dy * far, ny = dx * far;
  const double ax = AxialP0X_ + t0 * dx, ay = AxialP0Y_ + t0 * dy;
  const double bx = AxialP0X_ + t1 * dx, by = AxialP0Y_ + t1 * dy;
  plat::GpPath* band = nullptr;
  if (GdipCreatePath(plat::FillModeWinding, &band) != plat::Ok) return;
  GdipAddPathLine(band, F(ax + nx), F(ay + ny), F(bx + nx), F(by + ny));
  GdipAddPathLine(band, F(bx + nx), F(by + ny), F(bx - nx), F(by - ny));
  GdipAddPathLine(band, F(bx - nx), F(by - ny), F(ax - nx), F(ay - ny));
  GdipClosePathFigure(band);
  plat::GpRegion* saved = nullptr;
  GdipCreateRegion(&saved);
  if (saved) GdipGetClip(Graphics, saved);
  GdipSetClipPath(Graphics, band, plat::CombineModeIntersect);
  Paint();
  if (saved) {
    GdipSetClipRegion(Graphics, saved, plat::CombineModeReplace);
    GdipDeleteRegion(saved);
  }
  GdipDeletePath(band);
}

void TPDFPicasso::GPPaint(bool DoFill, bool DoStroke) {
  if (!Path || !Graphics) {
    ClipPending = false;
    return;
  }
  // Blend modes and soft masks live on the device context underneath.
  if (CompositingOnDC()) ApplyCompositingGDI();
  CompleteShortPath();
  if (DoFill) {
    if (plat::GpBrush* brush = CreateFillBrush()) {
      PaintClippedToAxis([&] { GdipFillPath(Graphics, brush, Path); });
      GdipDeleteBrush(brush);
    }
  }
  if (DoStroke) {
    if (plat::GpPen* pen = CreateStrokePen()) {
      PaintClippedToAxis([&] { GdipDrawPath(Graphics, pen, Path); });
      GdipDeletePen(pen);
    }
  }
  ApplyPendingClip();
  GdipDeletePath(Path);
  Path = nullptr;
}

// ---- glyphs from coverage masks ----

bool TPDFPicasso::BeginGlyphMasks() {
  GlyphMode_ = 0;
  GlyphSpots_.clear();
  GlyphQueuedBytes_ = 0;
  if (Mode == pmCairo) {
    if (CairoBeginGlyphMasks()) GlyphMode_ = pmCairo;
    return GlyphMode_ != 0;
  }
  // GDI+ graphics of the built-in interface only, on a thread no hook
  // watches: masks bypass the entry points.
  const bool watched = GDIPlusHooked && (!GDIPlusHookWatchesThisThread || GDIPlusHookWatchesThisThread());
  if (Mode != pmGDIPlus || !Graphics || GDIPlusLibrary || watched || GDIPlusStatus != gpsComplete) return false;
  if (ClipPending || BlendMode != 0 || SoftMask || MaskOnDC_ || FillOpacity < 1 ||
      (FillPattern && FillPattern->Kind() != pkNothing))
    return false;
  // A blend mode an earlier paint left on the device context goes first.
  if (CompositingOnDC()) ApplyCompositingGDI();
  plat::REAL offset = 0;
  if (plat::GpGetCoverageMaskOffset(Graphics, &offset) != plat::Ok) return false;
  GlyphOffset_ = offset;
  GlyphMode_ = pmGDIPlus;
  return true;
}

namespace {

// Masks queued before they are painted: a long string's glyphs go out in
// batches of at most this many masks and bytes. The queue holds pointers
// into the glyph-mask cache, whose budget (4 MiB and up) stays far above a
// batch, so no queued mask leaves the cache before it is painted.
constexpr size_t kMaxQueuedMasks = 4096;
constexpr size_t kMaxQueuedMaskBytes = size_t{1} << 20;

}  // namespace

bool TPDFPicasso::FillGlyph(TGlyphMaskCache& Cache, TPDFFontRasterizer& Font, const std::string& Key,
                            const TPDFMatrix& M) {
  if (GlyphMode_ != pmGDIPlus && GlyphMode_ != pmCairo) return false;
  TPDFMatrix placed = M;
  if (GlyphMode_ == pmGDIPlus) {
    placed.e += GlyphOffset_;
    placed.f += GlyphOffset_;
  }
  plat::GpMaskPlacement spot;
  spot.Mask = Cache.Glyph(Font, Key, placed, spot.X, spot.Y);
  if (!spot.Mask) return false;
  if (!spot.Mask->Bits.empty()) {
    GlyphSpots_.push_back(spot);
    GlyphQueuedBytes_ += spot.Mask->Bits.size();
    if (GlyphSpots_.size() >= kMaxQueuedMasks || GlyphQueuedBytes_ >= kMaxQueuedMaskBytes) PaintQueuedGlyphs();
  }
  return true;
}

void TPDFPicasso::PaintQueuedGlyphs() {
  if (GlyphMode_ == pmGDIPlus && !GlyphSpots_.empty())
    plat::GpFillCoverageMasks(Graphics, ARGBOf(FillColor, 1), GlyphSpots_.data(),
                              static_cast<int32_t>(GlyphSpots_.size()));
  if (GlyphMode_ == pmCairo && !GlyphSpots_.empty()) CairoEndGlyphMasks();
  GlyphSpots_.clear();
  GlyphQueuedBytes_ = 0;
}

void TPDFPicasso::EndGlyphMasks() {
  PaintQueuedGlyphs();
  GlyphMode_ = 0;
}

void TPDFPicasso::GPFillClipArea() {
  if (!Graphics) return;
  plat::GpRectF r;
  if (GdipGetVisibleClipBounds(Graphics, &r) != plat::Ok) return;
  if (Path) GdipDeletePath(Path);
  Path = nullptr;
  if (GdipCreatePath(plat::FillModeWinding, &Path) != plat::Ok) return;
  GdipAddPathLine(Path, r.X, r.Y, r.X + r.Width, r.Y);
  GdipAddPathLine(Path, r.X + r.Width, r.Y, r.X + r.Width, r.Y + r.Height);
  GdipAddPathLine(Path, r.X + r.Width, r.Y + r.Height, r.X, r.Y + r.Height);
  GdipClosePathFigure(Path);
  // No clip is pending here: the area is painted, the clip stays.
  const bool pending = ClipPending;
  ClipPending = false;
  GPPaint(true, false);
  ClipPending = pending;
}

// ---- pattern brushes ----

plat::GpBrush* TPDFPicasso::CreatePatternBrush(TVRXPattern* Pattern, double Opacity) {
  AxialClip_ = false;
  if (Mode != pmGDIPlus || !Pattern || !GdipCreateLineBrush) return nullptr;
  // The opacity of the paint rides in the brush's colours or pixels.
  const double opacity = Opacity01(Opacity);
  if (Pattern->Kind() == pkAxial) {
    const int32_t n = Pattern->ColorCount();
    if (n <= 0) return nullptr;
    const uint32_t alpha = static_cast<uint32_t>(std::nearbyint(opacity * 255)) << 24;
    auto colour = [&](int32_t i) {
      auto c = [&](int32_t k) {
        return static_cast<uint32_t>(std::nearbyint(std::clamp(Pattern->SampleColor(i, k), 0.0, 1.0) * 255));
      };
      return alpha | (c(0) << 16) | (c(1) << 8) | c(2);
    };
    const TPDFPoint p0 = TransformPoint(Matrix, {Pattern->Coord(0), Pattern->Coord(1)});
    const TPDFPoint p1 = TransformPoint(Matrix, {Pattern->Coord(2), Pattern->Coord(3)});
    const double dx = p1.x - p0.x, dy = p1.y - p0.y, len = std::hypot(dx, dy);
    if (n == 1 || !(len > 1e-6) || !std::isfinite(len)) {
      // One sample (or no axis) cannot be a gradient: one colour.
      plat::GpSolidFill* b = nullptr;
      GdipCreateSolidFill(colour(0), &b);
      return b;
    }
    // The brush repeats beyond its end points, so its axis is lengthened by
    // k axis lengths on each side, far enough to cover the target, and the
    // samples sit in the middle with the end colours padding both sides.
    // An end whose Extend is false is then cut off by a clip.
    plat::GpRectF bounds;
    if (Graphics) GdipGetVisibleClipBounds(Graphics, &bounds);
    const double reach = std::hypot(bounds.Width, bounds.Height) + std::fabs(bounds.X) + std::fabs(bounds.Y) +
                         std::hypot(p0.x, p0.y) + std::hypot(p1.x, p1.y);
    const double k = std::min(std::ceil(reach / len) + 1, 1e5);
    const plat::GpPointF a{F(p0.x - k * dx), F(p0.y - k * dy)};
    const plat::GpPointF b{F(p1.x + k * dx), F(p1.y + k * dy)};
    plat::GpLineGradient* brush = nullptr;
    if (GdipCreateLineBrush(&a, &b, colour(0), colour(n - 1), plat::WrapModeTile, &brush) != plat::Ok || !brush)
      return nullptr;
    // Only the samples the clip can show become colour stops; the end
    // colours pad beyond them.
    const TAxisSamples shown = VisibleAxisSamples(n, p0.x, p0.y, p1.x, p1.y, bounds.X, bounds.Y,
                                                  bounds.X + bounds.Width, bounds.Y + bounds.Height);
    std::vector<uint32_t> colours;
    std::vector<float> positions;
    colours.push_back(colour(shown.First));
    positions.push_back(0);
    for (int32_t i = shown.First;; i = std::min(i + shown.Stride, shown.Last)) {
      colours.push_back(colour(i));
      positions.push_back(static_cast<float>((k + static_cast<double>(i) / (n - 1)) / (2 * k + 1)));
      if (i == shown.Last) break;
    }
    colours.push_back(colour(shown.Last));
    positions.push_back(1);
    GdipSetLinePresetBlend(brush, colours.data(), positions.data(), static_cast<int32_t>(colours.size()));
    AxialClip_ = true;
    AxialNoStart_ = !Pattern->Extend(0);
    AxialNoEnd_ = !Pattern->Extend(1);
    AxialP0X_ = p0.x, AxialP0Y_ = p0.y, AxialP1X_ = p1.x, AxialP1Y_ = p1.y;
    return brush;
  }
  if (Pattern->Kind() == pkShading) return CreateShadingBrush(Pattern);
  if (Pattern->Kind() == pkTiling) {
    TPDFMatrix toPattern;
    const plat::TBitmap* tile = Pattern->Picture(Matrix, toPattern);
    if (!tile || tile->Empty() || tile->PixelFormat() != plat::pf32bit) return nullptr;
    const int32_t tw = tile->Width(), th = tile->Height();
    // An uncoloured pattern paints its cell's coverage in the fill colour.
    std::vector<uint8_t> pixels(static_cast<size_t>(tw) * th * 4);
    for (int32_t y = 0; y < th; ++y) {
      const uint8_t* s = tile->ScanLine(y);
      uint8_t* d = pixels.data() + static_cast<size_t>(y) * tw * 4;
      if (Pattern->PaintType() != 2) {
        std::memcpy(d, s, static_cast<size_t>(tw) * 4);
        continue;
      }
      for (int32_t x = 0; x < tw; ++x) {
        const uint8_t a = s[x * 4 + 3];
        d[x * 4 + 0] = static_cast<uint8_t>(plat::GetBValue(FillColor) * a / 255);
        d[x * 4 + 1] = static_cast<uint8_t>(plat::GetGValue(FillColor) * a / 255);
        d[x * 4 + 2] = static_cast<uint8_t>(plat::GetRValue(FillColor) * a / 255);
        d[x * 4 + 3] = a;
      }
    }
    if (opacity < 1) {
      // Premultiplied pixels: the opacity scales every channel alike.
      for (uint8_t& v : pixels) v = static_cast<uint8_t>(std::lround(v * opacity));
    }
    plat::GpBitmap* image = nullptr;
    if (GdipCreateBitmapFromScan0(tw, th, tw * 4, plat::PixelFormat32bppPARGB, pixels.data(), &image) != plat::Ok)
      return nullptr;
    TImageHolder holder{image};
    plat::GpTexture* texture = nullptr;
    if (GdipCreateTexture2(image, plat::WrapModeTile, 0, 0, static_cast<float>(tw), static_cast<float>(th),
                           &texture) != plat::Ok ||
        !texture)
      return nullptr;
    // Picture pixels to pattern space, then to the device: the tiling phase
    // is fixed in pattern space, as PDF places it.
    const TPDFMatrix m = MultiplyMatrix(toPattern, Matrix);
    plat::GpMatrix* gm = nullptr;
    if (GdipCreateMatrix2(F(m.a), F(m.b), F(m.c), F(m.d), F(m.e), F(m.f), &gm) == plat::Ok && gm) {
      GdipSetTextureTransform(texture, gm);
      if (GdipDeleteMatrix) GdipDeleteMatrix(gm);
    }
    return texture;
  }
  return nullptr;
}

// ---- images ----

plat::GpImage* TPDFPicasso::LoadImage(plat::TStream& Stream, bool UseICM) {
  if (Mode != pmGDIPlus || !Graphics) return nullptr;
  TImageBytesStreamAdapter adapter(Stream);
  plat::GpImage* image = nullptr;
  const GpStatus st = UseICM ? GdipLoadImageFromStreamICM(&adapter, &image) : GdipLoadImageFromStream(&adapter, &image);
  return st == plat::Ok ? image : nullptr;
}

void TPDFPicasso::BeginImageDraw() {
  // Blend modes and soft masks live on the device context underneath.
  if (Mode == pmGDIPlus && CompositingOnDC()) ApplyCompositingGDI();
  if (Mode != pmGDIPlus || !Graphics || Settings.Option3) return;
  GdipSetSmoothingMode(Graphics, plat::SmoothingModeNone);
  GdipSetInterpolationMode(Graphics, plat::InterpolationModeNearestNeighbor);
  GdipSetPixelOffsetMode(Graphics, plat::PixelOffsetModeHalf);
}

void TPDFPicasso::EndImageDraw() {
  if (Mode == pmGDIPlus) SetQuality();
}

void TPDFPicasso::DrawImagePoints(plat::GpImage* Image, double X1, double Y1, double X2, double Y2, double X3,
                                  double Y3) {
  const plat::GpPointF pts[3] = {{F(X1), F(Y1)}, {F(X2), F(Y2)}, {F(X3), F(Y3)}};
  // Pictures are painted at the fill opacity: image attributes whose colour
  // matrix scales alpha.
  const double opacity = Opacity01(FillOpacity);
  if (opacity <= 0) return;
  plat::GpImageAttributes* attr = nullptr;
  uint32_t w = 0, h = 0;
  if (opacity < 1 && GdipCreateImageAttributes(&attr) == plat::Ok && attr) {
    const plat::ColorMatrix m = AlphaMatrix(opacity);
    if (GdipSetImageAttributesColorMatrix(attr, plat::ColorAdjustTypeBitmap, 1, &m, nullptr, 0) != plat::Ok ||
        GdipGetImageWidth(Image, &w) != plat::Ok || GdipGetImageHeight(Image, &h) != plat::Ok || !w || !h) {
      GdipDisposeImageAttributes(attr);
      attr = nullptr;
    }
  }
  BeginImageDraw();
  if (attr)
    GdipDrawImagePointsRect(Graphics, Image, pts, 3, 0, 0, static_cast<float>(w), static_cast<float>(h),
                            plat::UnitPixel, attr, nullptr, nullptr);
  else
    GdipDrawImagePoints(Graphics, Image, pts, 3);
  EndImageDraw();
  if (attr) GdipDisposeImageAttributes(attr);
}

void TPDFPicasso::DrawImageStream(plat::TStream& Stream, int32_t Page, double X, double Y, double W, double H,
                                  bool UseICM) {
  TImageHolder img{LoadImage(Stream, UseICM)};
  if (!img.Image) return;
  if (Page > 1 && SelectGDIPlusImagePage(img.Image, static_cast<uint32_t>(Page)) != plat::Ok) return;
  if (CompositingOnDC()) ApplyCompositingGDI();
  GdipDrawImageRect(Graphics, img.Image, F(X), F(Y), F(W), F(H));
}

bool TPDFPicasso::DrawImageStreamPoints(plat::TStream& Stream, double X1, double Y1, double X2, double Y2, double X3,
                                        double Y3) {
  // cairo places the picture by Matrix alone.
  if (Mode == pmCairo) return CairoDrawImage(Stream);
  if (Mode != pmGDIPlus || !Graphics) return true;
  TImageHolder img{LoadImage(Stream, false)};
  if (!img.Image) return false;
  DrawImagePoints(img.Image, X1, Y1, X2, Y2, X3, Y3);
  return true;
}

bool TPDFPicasso::TakesPixels() const {
  return (Mode == pmGDIPlus && Graphics && GdipCreateBitmapFromScan0) || (Mode == pmCairo && Context);
}

bool TPDFPicasso::TakesPalettePixels() const {
  return (Mode == pmGDIPlus && Graphics && GdipCreateBitmapFromScan0 && GdipCreateBitmapFromHBITMAP) ||
         (Mode == pmCairo && Context);
}

bool TPDFPicasso::DrawPixelsPoints(const plat::TBitmap& Pixels, bool Alpha, double X1, double Y1, double X2,
                                   double Y2, double X3, double Y3) {
  if (Mode == pmCairo && Context) return CairoDrawPixels(Pixels, Alpha);
  if (Mode == pmGDI) {
    // Device contexts take upright rectangles only; a parallelogram of no
    // area (a flattened picture) shows nothing.
    if (!(std::fabs((X2 - X1) * (Y3 - Y1) - (Y2 - Y1) * (X3 - X1)) > 1e-9)) return true;
    const double X4 = X2 + X3 - X1, Y4 = Y2 + Y3 - Y1;
    const double l = std::min({X1, X2, X3, X4}), t = std::min({Y1, Y2, Y3, Y4});
    const double r = std::max({X1, X2, X3, X4}), b = std::max({Y1, Y2, Y3, Y4});
    return CompositePictureGDI(Pixels, Alpha, l, t, r - l, b - t);
  }
  if (Mode != pmGDIPlus || !Graphics || !GdipCreateBitmapFromScan0) return false;
  plat::GpBitmap* image = nullptr;
  if (!Alpha && Pixels.BitsPerPixel() <= 8 && GdipCreateBitmapFromHBITMAP) {
    // Palette pixels are taken as they are: the interface converts them
    // once, into the copy it draws from.
    const plat::HBITMAP handle = plat::BitmapHandle(const_cast<plat::TBitmap&>(Pixels));
    const bool made = GdipCreateBitmapFromHBITMAP(handle, nullptr, &image) == plat::Ok && image;
    plat::DeleteObject(handle);
    if (!made) return false;
    TImageHolder holder{image};
    DrawImagePoints(image, X1, Y1, X2, Y2, X3, Y3);
    return true;
  }
  const bool wide = Pixels.PixelFormat() == plat::pf32bit;
  if (!wide && Pixels.PixelFormat() != plat::pf24bit) return false;
  if (Alpha != wide) return false;
  // The interface copies the pixels; it never writes through the pointer.
  if (GdipCreateBitmapFromScan0(Pixels.Width(), Pixels.Height(), Pixels.Stride(),
                                Alpha ? plat::PixelFormat32bppARGB : plat::PixelFormat24bppRGB,
                                const_cast<uint8_t*>(Pixels.ScanLine(0)), &image) != plat::Ok ||
      !image)
    return false;
  TImageHolder holder{image};
  DrawImagePoints(image, X1, Y1, X2, Y2, X3, Y3);
  return true;
}

void TPDFPicasso::DrawImageStreamColorKey(plat::TStream& Stream, double X1, double Y1, double X2, double Y2,
                                          double X3, double Y3, int32_t SourceWidth, int32_t SourceHeight,
                                          uint32_t KeyLow, uint32_t KeyHigh) {
  TImageHolder img{LoadImage(Stream, false)};
  if (!img.Image) return;
  plat::GpImageAttributes* attr = nullptr;
  if (GdipCreateImageAttributes(&attr) != plat::Ok || !attr) return;
  // At the fill opacity, as every picture.
  const double opacity = Opacity01(FillOpacity);
  const plat::ColorMatrix m = AlphaMatrix(opacity);
  if (opacity > 0 &&
      GdipSetImageAttributesColorKeys(attr, plat::ColorAdjustTypeBitmap, 1, KeyLow, KeyHigh) == plat::Ok &&
      (opacity >= 1 ||
       GdipSetImageAttributesColorMatrix(attr, plat::ColorAdjustTypeBitmap, 1, &m, nullptr, 0) == plat::Ok)) {
    const plat::GpPointF pts[3] = {{F(X1), F(Y1)}, {F(X2), F(Y2)}, {F(X3), F(Y3)}};
    BeginImageDraw();
    GdipDrawImagePointsRect(Graphics, img.Image, pts, 3, 0, 0, static_cast<float>(SourceWidth),
                            static_cast<float>(SourceHeight), plat::UnitPixel, attr, nullptr, nullptr);
    EndImageDraw();
  }
  GdipDisposeImageAttributes(attr);
}

void TPDFPicasso::GPDrawBitmap(plat::TBitmap& Bitmap, double X, double Y, double W, double H) {
  // A premultiplied picture (a group's layer) keeps its alpha: a BMP
  // stream would drop it and paint the transparent parts black.
  if (Bitmap.PixelFormat() == plat::pf32bit && Bitmap.AlphaFormat == plat::afPremultiplied) {
    plat::GpBitmap* image = nullptr;
    if (GdipCreateBitmapFromScan0(Bitmap.Width(), Bitmap.Height(), Bitmap.Stride(), plat::PixelFormat32bppPARGB,
                                  Bitmap.Bits(), &image) != plat::Ok || !image)
      return;
    if (CompositingOnDC()) ApplyCompositingGDI();
    GdipDrawImageRect(Graphics, image, F(X), F(Y), F(W), F(H));
    GdipDisposeImage(image);
    return;
  }
  plat::TMemoryStream bmp;
  try {
    Bitmap.SaveToStream(bmp);
  } catch (const std::exception&) {
    return;
  }
  TImageHolder img{LoadImage(bmp, false)};
  if (!img.Image) return;
  if (CompositingOnDC()) ApplyCompositingGDI();
  GdipDrawImageRect(Graphics, img.Image, F(X), F(Y), F(W), F(H));
}

void TPDFPicasso::GPDrawGraphic(plat::TGraphic& Graphic, double X1, double Y1, double X2, double Y2, double X3,
                                double Y3) {
  plat::TMemoryStream data;
  try {
    Graphic.SaveToStream(data);
  } catch (const std::exception&) {
    return;
  }
  TImageHolder img{LoadImage(data, false)};
  if (img.Image) DrawImagePoints(img.Image, X1, Y1, X2, Y2, X3, Y3);
}

// ---- conversions ----

bool TPDFPicasso::ConvertImageStream(plat::TStream& Source, plat::TStream& Target, const plat::CLSID& Encoder) {
  if (Mode != pmGDIPlus) return false;
  TImageHolder img{LoadImage(Source, false)};
  if (!img.Image) return false;
  TImageBytesStreamAdapter out(Target);
  return GdipSaveImageToStream(img.Image, &out, &Encoder, nullptr) == plat::Ok;
}

bool TPDFPicasso::ConvertToBilevelTIFF(plat::TStream& Source, plat::TStream& Target) {
  if (Mode != pmGDIPlus) return false;
  plat::CLSID tiff{};
  if (!FindGDIPlusEncoder(u"image/tiff", tiff)) return false;
  TImageHolder img{LoadImage(Source, false)};
  if (!img.Image) return false;
  uint32_t compression = plat::EncoderValueCompressionCCITT4, depth = 1;
  // Two parameters: the record holds one, the second follows it.
  struct {
    plat::EncoderParameters Head;
    plat::EncoderParameter Second;
  } params{};
  params.Head.Count = 2;
  params.Head.Parameter[0] = {plat::EncoderCompression, 1, plat::EncoderParameterValueTypeLong, &compression};
  params.Second = {plat::EncoderColorDepth, 1, plat::EncoderParameterValueTypeLong, &depth};
  TImageBytesStreamAdapter out(Target);
  return GdipSaveImageToStream(img.Image, &out, &tiff, &params.Head) == plat::Ok;
}

}  // namespace engine
