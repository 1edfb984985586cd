#include "platform/PlatMetafileRecorder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/PlatEmfRecords.h"
#include "platform/PlatGdiPlusCodecs.h"

namespace plat {

using namespace emf;

namespace {

// ---- little-endian byte building ----

class TBytes {
 public:
  std::string S;
  void U8(uint8_t v) { S.push_back(static_cast<char>(v)); }
  void U16(uint16_t v) {
    const char b[2] = {static_cast<char>(v), static_cast<char>(v >> 8)};
    S.append(b, 2);
  }
  void I16(int32_t v) { U16(static_cast<uint16_t>(static_cast<int16_t>(std::clamp(v, -32768, 32767)))); }
  // Whole values at once: a path's points are most of a page's records.
  void U32(uint32_t v) {
    const char b[4] = {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 24)};
    S.append(b, 4);
  }
  void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
  void F32(float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    U32(u);
  }
  void Raw(const std::string& b) { S += b; }
  void Pad4() {
    while (S.size() % 4) U8(0);
  }
};

void PutU32(std::string& S, size_t At, uint32_t V) {
  for (int i = 0; i < 4; ++i) S[At + i] = static_cast<char>(V >> (8 * i));
}
void PutU16(std::string& S, size_t At, uint16_t V) {
  S[At] = static_cast<char>(V);
  S[At + 1] = static_cast<char>(V >> 8);
}

uint32_t ColorRef(TColor C) { return C & 0xFFFFFF; }

// The info header (40 bytes) of a 24-bit bottom-up device-independent
// bitmap of W x H pixels, and the size of its rows.
uint32_t DIBStride(int32_t W) { return (static_cast<uint32_t>(std::max(0, W)) * 3 + 3) & ~3u; }
std::string DIBInfo(int32_t W, int32_t H) {
  TBytes info;
  info.U32(40);
  info.I32(W);
  info.I32(H);
  info.U16(1);
  info.U16(24);
  info.U32(0);  // BI_RGB
  info.U32(DIBStride(W) * static_cast<uint32_t>(std::max(0, H)));
  info.I32(0);
  info.I32(0);
  info.U32(0);
  info.U32(0);
  return info.S;
}

// Appends the rows of the source rectangle as a 24-bit bottom-up DIB's
// bits, read from the picture in place (no copy of it is made). Pixels
// outside the source are white; see-through pixels are laid over white.
void AppendDIBBits(std::string& Out, const TBitmap& Source, const TRect& SR) {
  const int32_t w = std::max(0, SR.Width()), h = std::max(0, SR.Height());
  const size_t stride = DIBStride(w);
  TBitmap converted;
  const TBitmap* src = &Source;
  if (Source.PixelFormat() != pf24bit && Source.PixelFormat() != pf32bit) {
    converted.AssignAs(Source, pf24bit);
    src = &converted;
  }
  const bool premul = src->PixelFormat() == pf32bit && src->AlphaFormat == afPremultiplied;
  const bool straight = src->PixelFormat() == pf32bit && src->AlphaFormat == afDefined;
  const int32_t bpp = src->PixelFormat() == pf32bit ? 4 : 3;
  const size_t at = Out.size();
  Out.resize(at + stride * h, '\0');
  for (int32_t y = 0; y < h; ++y) {
    char* row = Out.data() + at + static_cast<size_t>(h - 1 - y) * stride;
    const int32_t sy = SR.Top + y;
    for (int32_t x = 0; x < w; ++x) {
      const int32_t sx = SR.Left + x;
      uint8_t b = 255, g = 255, r = 255;
      if (sy >= 0 && sy < src->Height() && sx >= 0 && sx < src->Width()) {
        const uint8_t* p = src->ScanLine(sy) + static_cast<size_t>(sx) * bpp;
        b = p[0], g = p[1], r = p[2];
        if (bpp == 4 && (premul || straight)) {
          // Transparent parts are laid over white, as on a page.
          const uint32_t a = p[3];
          auto over = [&](uint8_t c) {
            const uint32_t v = premul ? c + (255 - a) : (c * a + 255 * (255 - a) + 127) / 255;
            return static_cast<uint8_t>(std::min<uint32_t>(v, 255));
          };
          b = over(b), g = over(g), r = over(r);
        }
      }
      row[x * 3] = static_cast<char>(b);
      row[x * 3 + 1] = static_cast<char>(g);
      row[x * 3 + 2] = static_cast<char>(r);
    }
  }
}

// Room for a record of Bytes more at the end of Records, with some to
// spare for the small records after it: a picture's record is written in
// place, and the records after it do not double the block at once.
void MakeRoom(std::string& Records, size_t Bytes) {
  const size_t need = Records.size() + Bytes;
  if (need > Records.capacity()) Records.reserve(need + need / 16 + 4096);
}

// Points of a cubic from P0, flattened into N segments (end points only).
void FlattenCubic(TPoint P0, const TPoint* C, std::vector<TPoint>& Out) {
  const double len = std::hypot(C[0].X - P0.X, C[0].Y - P0.Y) + std::hypot(C[1].X - C[0].X, C[1].Y - C[0].Y) +
                     std::hypot(C[2].X - C[1].X, C[2].Y - C[1].Y);
  const int n = std::clamp(static_cast<int>(len / 3), 2, 64);
  for (int i = 1; i <= n; ++i) {
    const double t = static_cast<double>(i) / n, u = 1 - t;
    const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
    Out.push_back({static_cast<int32_t>(std::lround(a * P0.X + b * C[0].X + c * C[1].X + d * C[2].X)),
                   static_cast<int32_t>(std::lround(a * P0.Y + b * C[0].Y + c * C[1].Y + d * C[2].Y))});
  }
}

// The header's reference device: ten inches at the recording's resolution,
// so that readers map one logical unit to one pixel of Dpi.
struct TReference {
  int32_t DevicePx, Millimeters, Micrometers;
};
TReference ReferenceOf(double Dpi) {
  const double dpi = Dpi > 0 ? Dpi : 96;
  return {std::max(1, static_cast<int32_t>(std::lround(dpi * 10))), 254, 254000};
}

int32_t HundredthsMm(double Pixels, double Dpi) {
  return static_cast<int32_t>(std::lround(Pixels * 2540.0 / (Dpi > 0 ? Dpi : 96)));
}

// The EMR_HEADER record; counts are patched when the file is complete.
std::string EmfHeader(const TMetafileFrame& F) {
  TBytes h;
  const int32_t w = std::max(1, F.Width), ht = std::max(1, F.Height);
  h.U32(EMR_HEADER);
  h.U32(kEmfHeaderSize);
  // rclBounds: the pixels drawn, inclusive.
  h.I32(0), h.I32(0), h.I32(w - 1), h.I32(ht - 1);
  // rclFrame: the same rectangle in 0.01 mm.
  h.I32(0), h.I32(0), h.I32(HundredthsMm(w - 1, F.Dpi)), h.I32(HundredthsMm(ht - 1, F.Dpi));
  h.U32(ENHMETA_SIGNATURE);
  h.U32(ENHMETA_VERSION);
  h.U32(0);  // nBytes
  h.U32(0);  // nRecords
  h.U16(1);  // nHandles
  h.U16(0);
  h.U32(0), h.U32(0);  // no description
  h.U32(0);            // no palette
  const TReference ref = ReferenceOf(F.Dpi);
  h.I32(ref.DevicePx), h.I32(ref.DevicePx);
  h.I32(ref.Millimeters), h.I32(ref.Millimeters);
  h.U32(0), h.U32(0), h.U32(0);  // no pixel format, no OpenGL
  h.I32(ref.Micrometers), h.I32(ref.Micrometers);
  return h.S;
}

// The EMR_EOF record that ends an enhanced metafile.
std::string EmfEof() {
  TBytes eof;
  eof.U32(EMR_EOF);
  eof.U32(20);
  eof.U32(0);   // no palette entries
  eof.U32(16);  // offPalEntries
  eof.U32(20);  // SizeLast
  return eof.S;
}

// The header's size, record and handle counts, which stand at byte 48.
constexpr size_t kEmfCountsAt = 48;
std::string EmfCounts(uint64_t FileSize, uint32_t RecordCount, uint16_t Handles) {
  TBytes c;
  c.U32(static_cast<uint32_t>(FileSize));
  c.U32(RecordCount + 2);
  c.U16(Handles);
  return c.S;
}

// Ends an enhanced metafile whose records follow its header (EmfHeader) in
// File: EMR_EOF, then the header's size, record and handle counts. The
// file is completed where it lies, not copied.
std::string CloseEmf(std::string File, uint32_t RecordCount, uint16_t Handles) {
  File += EmfEof();
  File.replace(kEmfCountsAt, 10, EmfCounts(File.size(), RecordCount, Handles));
  return File;
}

}  // namespace

TMetafileSink::TMetafileSink(TStream* S) : Stream(S) {
  try {
    if (Stream) Start = Stream->Position();
  } catch (...) {
    Stream = nullptr;
  }
}

void TMetafileSink::Spill(std::string& Records, bool Force) {
  if (!Stream || (!Force && Records.size() < kBlock)) return;
  if (!Failed) {
    try {
      Stream->WriteBuffer(Records);
      Written += static_cast<int64_t>(Records.size());
    } catch (...) {
      Failed = true;
    }
  }
  Records.clear();
}

void TMetafileSink::Patch(size_t At, const std::string& Bytes) {
  if (!Stream || Failed) return;
  try {
    Stream->Seek(Start + static_cast<int64_t>(At), soBeginning);
    Stream->WriteBuffer(Bytes);
    Stream->Seek(Start + Written, soBeginning);
  } catch (...) {
    Failed = true;
  }
}

namespace {

// ---- the enhanced metafile recorder ----

class TEmfRecorder final : public TGdiRecorder {
 public:
  // The fill mode is written once at the start, so that readers whose
  // default differs fill as the DC does.
  TEmfRecorder(const TMetafileFrame& F, TStream* Sink) : frame_(F), records_(EmfHeader(F)), sink_(Sink) {
    Rec(EMR_SETPOLYFILLMODE, {ALTERNATE});
  }

  void SetPen(const TGdiPen& P) override { pen_ = P; }
  void SetBrush(const TGdiBrush& B) override { brush_ = B; }
  void SetPolyFillMode(int32_t Mode) override {
    if (Mode == fillMode_) return;
    fillMode_ = Mode;
    Rec(EMR_SETPOLYFILLMODE, {static_cast<uint32_t>(Mode)});
  }
  // Written when a mitered pen next strokes.
  void SetMiterLimit(double Limit) override { miter_ = static_cast<float>(Limit); }
  // The path bracket is held back until the path is painted or clipped
  // with: the pen and brush are selected before it, since some readers
  // take a path's style from the objects selected when it begins.
  void BeginPath() override {
    FlushPath();
    holding_ = true;
    Rec(EMR_BEGINPATH, {});
    ResetBounds();
    inPath_ = pathOpen_ = true;
  }
  void EndPath() override {
    Rec(EMR_ENDPATH, {});
    inPath_ = false;
  }
  // A path never painted is dropped with its bracket.
  void AbortPath() override {
    if (holding_) {
      held_.clear();
      heldCount_ = 0;
      holding_ = false;
    } else if (pathOpen_) {
      Rec(EMR_ABORTPATH, {});
    }
    inPath_ = pathOpen_ = false;
  }
  void CloseFigure() override { Rec(EMR_CLOSEFIGURE, {}); }
  // Outside a path bracket moves and lines are drawing of their own.
  void MoveTo(TPoint P) override {
    Grow(P);
    auto write = [&] { Rec(EMR_MOVETOEX, {static_cast<uint32_t>(P.X), static_cast<uint32_t>(P.Y)}); };
    inPath_ ? write() : Direct(write);
  }
  void LineTo(TPoint P) override {
    Grow(P);
    auto write = [&] {
      if (!inPath_) SelectFor(true, false);
      Rec(EMR_LINETO, {static_cast<uint32_t>(P.X), static_cast<uint32_t>(P.Y)});
    };
    inPath_ ? write() : Direct(write);
  }
  void PolyBezierTo(const TPoint* Pts, int32_t Count) override {
    if (Count <= 0) return;
    if (!inPath_) SelectFor(true, false);
    TBytes b;
    b.U32(EMR_POLYBEZIERTO);
    b.U32(28 + 8 * static_cast<uint32_t>(Count));
    int32_t l = Pts[0].X, t = Pts[0].Y, r = l, bo = t;
    for (int32_t i = 0; i < Count; ++i) {
      l = std::min(l, Pts[i].X), r = std::max(r, Pts[i].X);
      t = std::min(t, Pts[i].Y), bo = std::max(bo, Pts[i].Y);
      Grow(Pts[i]);
    }
    b.I32(l), b.I32(t), b.I32(r), b.I32(bo);
    b.U32(static_cast<uint32_t>(Count));
    for (int32_t i = 0; i < Count; ++i) b.I32(Pts[i].X), b.I32(Pts[i].Y);
    Add(b.S);
  }
  void FillPath() override {
    SelectFor(false, true);
    FlushPath();
    PathPaint(EMR_FILLPATH);
    pathOpen_ = false;
  }
  void StrokePath() override {
    SelectFor(true, false);
    FlushPath();
    PathPaint(EMR_STROKEPATH);
    pathOpen_ = false;
  }
  void StrokeAndFillPath() override {
    SelectFor(true, true);
    FlushPath();
    PathPaint(EMR_STROKEANDFILLPATH);
    pathOpen_ = false;
  }
  void FillRect(const TRect& R, const TGdiBrush& B) override {
    Direct([&] {
      const TGdiBrush keep = brush_;
      brush_ = B;
      SelectFor(false, true, true);
      // A rectangle without outline covers Left..Right-2: one more each way.
      Rec(EMR_RECTANGLE, {static_cast<uint32_t>(R.Left), static_cast<uint32_t>(R.Top),
                          static_cast<uint32_t>(R.Right + 1), static_cast<uint32_t>(R.Bottom + 1)});
      brush_ = keep;
    });
  }
  void Rectangle(const TRect& R) override {
    Direct([&] {
      SelectFor(true, true);
      Rec(EMR_RECTANGLE, {static_cast<uint32_t>(R.Left), static_cast<uint32_t>(R.Top), static_cast<uint32_t>(R.Right),
                          static_cast<uint32_t>(R.Bottom)});
    });
  }
  void StretchBitmap(const TRect& D, const TBitmap& Source, const TRect& SR) override {
    Direct([&] {
      if (done_ || D.Width() == 0 || D.Height() == 0 || SR.Width() <= 0 || SR.Height() <= 0) return;
      const std::string info = DIBInfo(SR.Width(), SR.Height());
      const size_t bits = size_t{DIBStride(SR.Width())} * static_cast<size_t>(SR.Height());
      TBytes b;
      b.U32(EMR_STRETCHDIBITS);
      b.U32(static_cast<uint32_t>(80 + info.size() + bits));
      b.I32(std::min(D.Left, D.Right)), b.I32(std::min(D.Top, D.Bottom));
      b.I32(std::max(D.Left, D.Right) - 1), b.I32(std::max(D.Top, D.Bottom) - 1);
      b.I32(D.Left), b.I32(D.Top);
      b.I32(0), b.I32(0), b.I32(SR.Width()), b.I32(SR.Height());
      b.U32(80), b.U32(static_cast<uint32_t>(info.size()));
      b.U32(static_cast<uint32_t>(80 + info.size())), b.U32(static_cast<uint32_t>(bits));
      b.U32(DIB_RGB_COLORS);
      b.U32(SRCCOPY);
      b.I32(D.Width()), b.I32(D.Height());
      b.Raw(info);
      // The rows go straight into the file.
      MakeRoom(records_, b.S.size() + bits);
      records_ += b.S;
      AppendDIBBits(records_, Source, SR);
      ++count_;
      sink_.Spill(records_, false);
    });
  }
  void PaintPicture(const TBitmap& Pic, int32_t X, int32_t Y) override {
    Direct([&] {
      if (Pic.Empty() || Pic.PixelFormat() != pf32bit) return;
      const int32_t w = Pic.Width(), h = Pic.Height();
      TBytes info;
      info.U32(40), info.I32(w), info.I32(h), info.U16(1), info.U16(32), info.U32(0);
      info.U32(static_cast<uint32_t>(w) * 4 * static_cast<uint32_t>(h));
      info.I32(0), info.I32(0), info.U32(0), info.U32(0);
      const size_t bits = static_cast<size_t>(w) * 4 * h;
      TBytes b;
      b.U32(EMR_ALPHABLEND);
      b.U32(static_cast<uint32_t>(108 + info.S.size() + bits));
      b.I32(X), b.I32(Y), b.I32(X + w - 1), b.I32(Y + h - 1);
      b.I32(X), b.I32(Y), b.I32(w), b.I32(h);
      // Source over, constant alpha 255, per-pixel (premultiplied) alpha.
      b.U8(0), b.U8(0), b.U8(255), b.U8(1);
      b.I32(0), b.I32(0);
      b.F32(1), b.F32(0), b.F32(0), b.F32(1), b.F32(0), b.F32(0);
      b.U32(0);
      b.U32(DIB_RGB_COLORS);
      b.U32(108), b.U32(static_cast<uint32_t>(info.S.size()));
      b.U32(static_cast<uint32_t>(108 + info.S.size())), b.U32(static_cast<uint32_t>(bits));
      b.I32(w), b.I32(h);
      b.Raw(info.S);
      if (done_) return;
      // The rows go straight into the file, bottom-up.
      MakeRoom(records_, b.S.size() + bits);
      records_ += b.S;
      for (int32_t y = h - 1; y >= 0; --y)
        records_.append(reinterpret_cast<const char*>(Pic.ScanLine(y)), static_cast<size_t>(w) * 4);
      ++count_;
      sink_.Spill(records_, false);
    });
  }
  TMetafileFrame Frame() const override { return frame_; }
  void ResetClip() override {
    // An empty region with the copy mode: no clip.
    Rec(EMR_EXTSELECTCLIPRGN, {0, emf::RGN_COPY});
  }
  void IntersectClipPath() override {
    FlushPath();
    Rec(EMR_SELECTCLIPPATH, {emf::RGN_AND});
    pathOpen_ = false;
  }
  std::string Finish() override {
    if (done_) return {};
    FlushPath();
    done_ = true;
    // Objects still selected are deleted by the reader with the file.
    const uint16_t handles = static_cast<uint16_t>(maxHandle_ + 1);
    if (!sink_.Stream) return CloseEmf(std::move(records_), count_, handles);
    if (sink_.Written == 0) {
      // All of it still here: completed in memory and written once.
      records_ = CloseEmf(std::move(records_), count_, handles);
      sink_.Spill(records_, true);
      return {};
    }
    records_ += EmfEof();
    sink_.Spill(records_, true);
    sink_.Patch(kEmfCountsAt, EmfCounts(static_cast<uint64_t>(sink_.Written), count_, handles));
    return {};
  }
  bool Failed() const override { return sink_.Failed; }

 private:
  void Add(const std::string& R) {
    if (done_) return;
    if (holding_) {
      held_ += R;
      ++heldCount_;
      return;
    }
    records_ += R;
    ++count_;
    sink_.Spill(records_, false);
  }
  // Writes the held path bracket out; object selections made since it
  // began come first.
  void FlushPath() {
    if (!holding_) return;
    holding_ = false;
    records_ += held_;
    count_ += heldCount_;
    held_.clear();
    heldCount_ = 0;
    sink_.Spill(records_, false);
  }
  void Rec(uint32_t Type, std::initializer_list<uint32_t> Args) {
    TBytes b;
    b.U32(Type);
    b.U32(8 + 4 * static_cast<uint32_t>(Args.size()));
    for (uint32_t a : Args) b.U32(a);
    Add(b.S);
  }
  void ResetBounds() { bl_ = bt_ = INT32_MAX, br_ = bb_ = INT32_MIN; }
  void Grow(TPoint P) {
    bl_ = std::min(bl_, P.X), bt_ = std::min(bt_, P.Y);
    br_ = std::max(br_, P.X), bb_ = std::max(bb_, P.Y);
  }
  void PathPaint(uint32_t Type) {
    if (bl_ > br_) bl_ = bt_ = br_ = bb_ = 0;
    Rec(Type, {static_cast<uint32_t>(bl_), static_cast<uint32_t>(bt_), static_cast<uint32_t>(br_),
               static_cast<uint32_t>(bb_)});
  }

  // Object handles: 1 and 2 alternate for pens, 3 and 4 for brushes, so a
  // new object is created before the one it replaces is deleted.
  void SelectFor(bool UsePen, bool UseBrush, bool NoPen = false) {
    // Selections go before a held path bracket.
    Direct([&] { SelectObjects(UsePen, UseBrush, NoPen); });
  }
  // Records made by Write go out at once, ahead of a held path bracket
  // (drawing that is not part of the path is not dropped with it).
  template <class TWrite>
  void Direct(TWrite Write) {
    const bool held = holding_;
    holding_ = false;
    Write();
    holding_ = held;
  }
  void SelectObjects(bool UsePen, bool UseBrush, bool NoPen) {
    if (NoPen) {
      SelectStock(penSel_, 8);  // NULL_PEN
    } else if (UsePen) {
      if (pen_.Style == PS_NULL) {
        SelectStock(penSel_, 8);
      } else if (!penLive_ || livePen_.Style != pen_.Style || livePen_.Width != pen_.Width ||
                 livePen_.Color != pen_.Color || livePen_.Geometry != pen_.Geometry) {
        const uint32_t h = penHandle_ == 1 ? 2 : 1;
        TBytes b;
        if (pen_.Geometry & PS_GEOMETRIC) {
          // A geometric pen keeps its end cap and join: an extended pen
          // with a solid brush and no style entries.
          b.U32(EMR_EXTCREATEPEN);
          b.U32(52);
          b.U32(h);
          b.U32(0), b.U32(0), b.U32(0), b.U32(0);  // no brush bitmap
          b.U32(static_cast<uint32_t>(pen_.Style | pen_.Geometry));
          b.I32(std::max(1, pen_.Width));
          b.U32(BS_SOLID);
          b.U32(ColorRef(pen_.Color));
          b.U32(0);  // hatch
          b.U32(0);  // style entries
        } else {
          b.U32(EMR_CREATEPEN);
          b.U32(28);
          b.U32(h);
          b.U32(static_cast<uint32_t>(pen_.Style));
          b.I32(pen_.Width), b.I32(0);
          b.U32(ColorRef(pen_.Color));
        }
        Add(b.S);
        Rec(EMR_SELECTOBJECT, {h});
        if (penLive_) Rec(EMR_DELETEOBJECT, {penHandle_});
        penHandle_ = h, penSel_ = h, penLive_ = true, livePen_ = pen_;
        maxHandle_ = std::max<int32_t>(maxHandle_, h);
      } else if (penSel_ != penHandle_) {
        Rec(EMR_SELECTOBJECT, {penHandle_});
        penSel_ = penHandle_;
      }
      if ((pen_.Geometry & PS_GEOMETRIC) && (pen_.Geometry & PS_JOIN_MASK) == PS_JOIN_MITER &&
          pen_.Style != PS_NULL && liveMiter_ != miter_) {
        TBytes b;
        b.U32(EMR_SETMITERLIMIT);
        b.U32(12);
        b.F32(miter_);
        Add(b.S);
        liveMiter_ = miter_;
      }
    }
    if (UseBrush) {
      if (brush_.Style == BS_NULL) {
        SelectStock(brushSel_, 5);  // NULL_BRUSH
      } else if (!brushLive_ || liveBrush_.Style != brush_.Style || liveBrush_.Color != brush_.Color ||
                 liveBrush_.Hatch != brush_.Hatch) {
        const uint32_t h = brushHandle_ == 3 ? 4 : 3;
        TBytes b;
        b.U32(EMR_CREATEBRUSHINDIRECT);
        b.U32(24);
        b.U32(h);
        b.U32(static_cast<uint32_t>(brush_.Style));
        b.U32(ColorRef(brush_.Color));
        b.U32(static_cast<uint32_t>(brush_.Hatch));
        Add(b.S);
        Rec(EMR_SELECTOBJECT, {h});
        if (brushLive_) Rec(EMR_DELETEOBJECT, {brushHandle_});
        brushHandle_ = h, brushSel_ = h, brushLive_ = true, liveBrush_ = brush_;
        maxHandle_ = std::max<int32_t>(maxHandle_, h);
      } else if (brushSel_ != brushHandle_) {
        Rec(EMR_SELECTOBJECT, {brushHandle_});
        brushSel_ = brushHandle_;
      }
    }
  }
  void SelectStock(uint32_t& Slot, uint32_t Index) {
    const uint32_t h = ENHMETA_STOCK_OBJECT | Index;
    if (Slot == h) return;
    Rec(EMR_SELECTOBJECT, {h});
    Slot = h;
  }

  TMetafileFrame frame_;
  std::string records_;
  TMetafileSink sink_;
  uint32_t count_ = 0;
  bool done_ = false;
  TGdiPen pen_;
  TGdiBrush brush_;
  TGdiPen livePen_;
  TGdiBrush liveBrush_;
  bool penLive_ = false, brushLive_ = false;
  uint32_t penHandle_ = 2, brushHandle_ = 4;
  // What the reader has selected: stock objects at the start.
  uint32_t penSel_ = ENHMETA_STOCK_OBJECT | 7, brushSel_ = ENHMETA_STOCK_OBJECT | 0;
  int32_t maxHandle_ = 0;
  int32_t fillMode_ = ALTERNATE;
  // The miter limit asked for and the one the reader has (its default 10).
  float miter_ = 10, liveMiter_ = 10;
  bool inPath_ = false, pathOpen_ = false;
  int32_t bl_ = 0, bt_ = 0, br_ = 0, bb_ = 0;
  // The path bracket held back since BeginPath.
  bool holding_ = false;
  std::string held_;
  uint32_t heldCount_ = 0;
};

// ---- the Windows metafile recorder ----

// Paths do not exist in this format: figures are collected and written as
// polygons (fills) or polylines (strokes), curves flattened.
class TWmfRecorder final : public TGdiRecorder {
 public:
  // The file's two headers come first; Finish fills them in.
  TWmfRecorder(const TMetafileFrame& F, TStream* Sink) : frame_(F), records_(kHeadersSize, '\0'), sink_(Sink) {
    // The window is the page in pixels.
    Rec(META_SETWINDOWORG, {0, 0});
    Rec(META_SETWINDOWEXT, {Clamp16(F.Height), Clamp16(F.Width)});
    Rec(META_SETBKMODE, {1});  // TRANSPARENT
    Rec(META_SETPOLYFILLMODE, {ALTERNATE});
  }

  void SetPen(const TGdiPen& P) override { pen_ = P; }
  void SetBrush(const TGdiBrush& B) override { brush_ = B; }
  void SetPolyFillMode(int32_t Mode) override {
    if (Mode == fillMode_) return;
    fillMode_ = Mode;
    Rec(META_SETPOLYFILLMODE, {static_cast<uint16_t>(Mode)});
  }
  // The format has no miter limit record.
  void SetMiterLimit(double) override {}
  void BeginPath() override {
    figures_.clear();
    inPath_ = true;
  }
  void EndPath() override { inPath_ = false; }
  void AbortPath() override {
    figures_.clear();
    inPath_ = false;
  }
  void CloseFigure() override {
    if (!figures_.empty()) {
      figures_.back().Closed = true;
      current_ = figures_.back().Points.front();
    }
  }
  void MoveTo(TPoint P) override {
    current_ = P;
    if (inPath_) {
      figures_.push_back({{P}, false});
    } else {
      Rec(META_MOVETO, {Clamp16(P.Y), Clamp16(P.X)});
    }
  }
  void LineTo(TPoint P) override {
    if (inPath_) {
      Figure().Points.push_back(P);
    } else {
      Select(true, false);
      Rec(META_LINETO, {Clamp16(P.Y), Clamp16(P.X)});
    }
    current_ = P;
  }
  void PolyBezierTo(const TPoint* Pts, int32_t Count) override {
    std::vector<TPoint> flat;
    TPoint from = current_;
    for (int32_t i = 0; i + 2 < Count; i += 3) {
      FlattenCubic(from, Pts + i, flat);
      from = Pts[i + 2];
    }
    if (inPath_) {
      TFig& f = Figure();
      f.Points.insert(f.Points.end(), flat.begin(), flat.end());
    } else {
      std::vector<TPoint> line{current_};
      line.insert(line.end(), flat.begin(), flat.end());
      Select(true, false);
      Polyline(line);
    }
    current_ = from;
  }
  void FillPath() override { PaintFigures(true, false); }
  void StrokePath() override { PaintFigures(false, true); }
  void StrokeAndFillPath() override { PaintFigures(true, true); }
  void FillRect(const TRect& R, const TGdiBrush& B) override {
    const TGdiBrush keep = brush_;
    brush_ = B;
    Select(false, true);
    Rec(META_RECTANGLE, {Clamp16(R.Bottom + 1), Clamp16(R.Right + 1), Clamp16(R.Top), Clamp16(R.Left)});
    brush_ = keep;
  }
  void Rectangle(const TRect& R) override {
    Select(true, true);
    Rec(META_RECTANGLE, {Clamp16(R.Bottom), Clamp16(R.Right), Clamp16(R.Top), Clamp16(R.Left)});
  }
  // Under a clip that is no upright rectangle the picture is clipped into
  // its pixels (see PaintPicture).
  void StretchBitmap(const TRect& D, const TBitmap& Source, const TRect& SR) override {
    if (!regionClip_) {
      StretchDIB(D, Source, SR, SRCCOPY);
      return;
    }
    TBitmap pic;
    int32_t x = 0, y = 0;
    if (DevicePicture(D, Source, SR, pic, x, y)) PaintPicture(pic, x, y);
  }
  void StretchDIB(const TRect& D, const TBitmap& Source, const TRect& SR, uint32_t Rop) {
    if (done_ || D.Width() == 0 || D.Height() == 0 || SR.Width() <= 0 || SR.Height() <= 0) return;
    const std::string info = DIBInfo(SR.Width(), SR.Height());
    const size_t bits = size_t{DIBStride(SR.Width())} * static_cast<size_t>(SR.Height());
    TBytes b;
    const size_t params = 4 + 2 + 16 + info.size() + bits;  // even: the rows are whole words
    const uint32_t words = static_cast<uint32_t>(3 + params / 2);
    b.U32(words);
    b.U16(META_STRETCHDIB);
    b.U32(Rop);
    b.U16(DIB_RGB_COLORS);
    b.I16(SR.Height()), b.I16(SR.Width()), b.I16(0), b.I16(0);
    b.I16(D.Height()), b.I16(D.Width()), b.I16(D.Top), b.I16(D.Left);
    b.Raw(info);
    // The rows go straight into the file.
    MakeRoom(records_, b.S.size() + bits);
    records_ += b.S;
    AppendDIBBits(records_, Source, SR);
    sink_.Spill(records_, false);
    maxRecord_ = std::max(maxRecord_, words);
  }
  // The format has no transparency: a picture with see-through parts is
  // laid down as a mask (black where covered) combined with AND, then the
  // picture (black where see-through) combined with OR; an opaque one is
  // copied from its own pixels. Readers draw pictures over what a clip
  // region leaves out (most ignore regions, many ignore raster operations
  // too), so under a clip that is no upright rectangle the picture is laid
  // down in the rectangles the clip's pixels make (rows of equal runs
  // joined), each an opaque piece where the picture is opaque. Past
  // kMaxPieces rectangles, the pixels outside the clip are made see-through
  // instead, and the picture cut to what the clip leaves.
  void PaintPicture(const TBitmap& Pic, int32_t X, int32_t Y) override {
    if (Pic.Empty() || Pic.PixelFormat() != pf32bit) return;
    if (regionClip_) {
      std::vector<TRect> pieces;
      if (ClipPieces(Pic, X, Y, pieces)) {
        for (const TRect& r : pieces) {
          TBitmap piece;
          piece.SetPixelFormat(pf32bit);
          piece.SetSize(r.Width(), r.Height());
          piece.AlphaFormat = afPremultiplied;
          for (int32_t y = r.Top; y < r.Bottom; ++y)
            std::memcpy(piece.ScanLine(y - r.Top), Pic.ScanLine(y - Y) + static_cast<size_t>(r.Left - X) * 4,
                        static_cast<size_t>(r.Width()) * 4);
          PaintPixels(piece, r.Left, r.Top);
        }
        return;
      }
      TBitmap inside;
      if (ClipPicture(Pic, X, Y, inside)) PaintPixels(inside, X, Y);
      return;
    }
    PaintPixels(Pic, X, Y);
  }
  void PaintPixels(const TBitmap& Pic, int32_t X, int32_t Y) {
    const TRect all = Rect(0, 0, Pic.Width(), Pic.Height());
    const TRect dest = Rect(X, Y, X + Pic.Width(), Y + Pic.Height());
    bool seeThrough = false;
    for (int32_t y = 0; y < Pic.Height() && !seeThrough; ++y) {
      const uint8_t* p = Pic.ScanLine(y);
      for (int32_t x = 0; x < Pic.Width(); ++x)
        if (p[4 * x + 3] != 255) {
          seeThrough = true;
          break;
        }
    }
    if (!seeThrough) {
      StretchDIB(dest, Pic, all, SRCCOPY);
      return;
    }
    TBitmap mask(Pic.Width(), Pic.Height(), pf24bit), colour(Pic.Width(), Pic.Height(), pf24bit);
    bool opaque = true;
    for (int32_t y = 0; y < Pic.Height(); ++y) {
      const uint8_t* p = Pic.ScanLine(y);
      uint8_t* m = mask.ScanLine(y);
      uint8_t* c = colour.ScanLine(y);
      for (int32_t x = 0; x < Pic.Width(); ++x, p += 4, m += 3, c += 3) {
        const bool covered = p[3] >= 128;
        opaque = opaque && p[3] == 255;
        for (int k = 0; k < 3; ++k) {
          m[k] = covered ? 0 : 255;
          // Premultiplied colour over white where covered.
          c[k] = covered ? static_cast<uint8_t>(std::min(255, p[k] + 255 - p[3])) : 0;
        }
      }
    }
    if (opaque) {
      StretchDIB(dest, colour, all, SRCCOPY);
      return;
    }
    StretchDIB(dest, mask, all, SRCAND);
    StretchDIB(dest, colour, all, SRCPAINT);
  }
  TMetafileFrame Frame() const override { return frame_; }
  // The clip goes back to none by restoring the state saved before the
  // first clip; the pen, brush and fill mode in use are selected again.
  void ResetClip() override {
    if (!clipped_) return;
    clipped_ = false;
    regionClip_ = false;
    clipRows_.clear();
    Rec(META_RESTOREDC, {static_cast<uint16_t>(-1)});
    if (penSet_) Rec(META_SELECTOBJECT, {penSlot_});
    if (brushSet_) Rec(META_SELECTOBJECT, {brushSlot_});
    if (fillMode_ != ALTERNATE) Rec(META_SETPOLYFILLMODE, {static_cast<uint16_t>(fillMode_)});
  }
  // An upright rectangle clips with IntersectClipRect; any other path is
  // scan-converted (with the fill mode in force), intersected with the clip
  // so far and selected as a region.
  void IntersectClipPath() override {
    std::vector<TFig> figs = std::move(figures_);
    figures_.clear();
    inPath_ = false;
    const int32_t h = std::max(1, frame_.Height);
    std::vector<TRowSpans> rows(static_cast<size_t>(h));
    for (int32_t y = 0; y < h; ++y) rows[static_cast<size_t>(y)] = PathSpans(figs, y + 0.5);
    if (!clipped_) Rec(META_SAVEDC, {});
    if (clipped_) {
      for (int32_t y = 0; y < h; ++y)
        rows[static_cast<size_t>(y)] = Intersect(rows[static_cast<size_t>(y)], clipRows_[static_cast<size_t>(y)]);
    }
    clipped_ = true;
    clipRows_ = rows;
    TRect box;
    if (UprightRect(figs, box)) {
      Rec(META_INTERSECTCLIPRECT, {Clamp16(box.Bottom), Clamp16(box.Right), Clamp16(box.Top), Clamp16(box.Left)});
      return;
    }
    regionClip_ = true;
    SelectRegion(rows);
  }
  std::string Finish() override {
    if (done_) return {};
    RecRaw(META_EOF, {});
    done_ = true;
    const uint64_t size = static_cast<uint64_t>(sink_.Written) + records_.size();
    const uint32_t words = static_cast<uint32_t>((size - kPlaceableHeaderSize) / 2);
    TBytes h;
    // Placeable header.
    h.U32(kPlaceableKey);
    h.U16(0);
    h.I16(0), h.I16(0), h.I16(frame_.Width), h.I16(frame_.Height);
    h.U16(static_cast<uint16_t>(std::clamp<long>(std::lround(frame_.Dpi), 1, 65535)));
    h.U32(0);
    uint16_t sum = 0;
    for (size_t i = 0; i < 20; i += 2)
      sum ^= static_cast<uint16_t>(static_cast<uint8_t>(h.S[i]) | (static_cast<uint8_t>(h.S[i + 1]) << 8));
    h.U16(sum);
    // Standard header.
    h.U16(kWmfTypeMemory);
    h.U16(kWmfHeaderSize / 2);
    h.U16(kWmfVersion);
    h.U32(words);
    h.U16(static_cast<uint16_t>(std::max<size_t>(slots_.size(), 1)));
    h.U32(maxRecord_);
    h.U16(0);
    if (sink_.Stream && sink_.Written > 0) {
      // The headers went out first: completed where they stand.
      sink_.Spill(records_, true);
      sink_.Patch(0, h.S);
      return {};
    }
    records_.replace(0, kHeadersSize, h.S);
    if (!sink_.Stream) return std::move(records_);
    sink_.Spill(records_, true);
    return {};
  }
  bool Failed() const override { return sink_.Failed; }

 private:
  struct TFig {
    std::vector<TPoint> Points;
    bool Closed = false;
  };
  static uint16_t Clamp16(int32_t V) { return static_cast<uint16_t>(static_cast<int16_t>(std::clamp(V, -32768, 32767))); }
  // The placeable header, then the standard one.
  static constexpr size_t kHeadersSize = kPlaceableHeaderSize + kWmfHeaderSize;

  using TRowSpans = std::vector<std::pair<int32_t, int32_t>>;  // [left, right) runs

  // The one figure of an axis-aligned rectangle, as pixels Left..Right-1.
  static bool UprightRect(const std::vector<TFig>& Figs, TRect& Box) {
    if (Figs.size() != 1) return false;
    std::vector<TPoint> p = Figs[0].Points;
    if (p.size() == 5 && p[4].X == p[0].X && p[4].Y == p[0].Y) p.pop_back();
    if (p.size() != 4) return false;
    for (size_t i = 0; i < 4; ++i) {
      const TPoint a = p[i], b = p[(i + 1) % 4];
      if (a.X != b.X && a.Y != b.Y) return false;
    }
    Box.Left = std::min({p[0].X, p[1].X, p[2].X, p[3].X});
    Box.Right = std::max({p[0].X, p[1].X, p[2].X, p[3].X});
    Box.Top = std::min({p[0].Y, p[1].Y, p[2].Y, p[3].Y});
    Box.Bottom = std::max({p[0].Y, p[1].Y, p[2].Y, p[3].Y});
    return Box.Right > Box.Left && Box.Bottom > Box.Top;
  }

  // The runs of pixels of row Yc (its centre) inside the closed figures,
  // by the fill mode in force; pixel X is inside when its centre is.
  TRowSpans PathSpans(const std::vector<TFig>& Figs, double Yc) const {
    std::vector<std::pair<double, int>> cross;  // x, direction
    for (const TFig& f : Figs) {
      const size_t n = f.Points.size();
      if (n < 2) continue;
      for (size_t i = 0; i < n; ++i) {
        const TPoint a = f.Points[i], b = f.Points[(i + 1) % n];
        if ((a.Y <= Yc) == (b.Y <= Yc)) continue;
        const double x = a.X + (Yc - a.Y) * (b.X - a.X) / static_cast<double>(b.Y - a.Y);
        cross.emplace_back(x, b.Y > a.Y ? 1 : -1);
      }
    }
    std::sort(cross.begin(), cross.end());
    TRowSpans out;
    int winding = 0;
    for (size_t i = 0; i + 1 < cross.size(); ++i) {
      winding += fillMode_ == ALTERNATE ? 1 : cross[i].second;
      const bool inside = fillMode_ == ALTERNATE ? (winding & 1) != 0 : winding != 0;
      if (!inside) continue;
      const int32_t l = static_cast<int32_t>(std::ceil(cross[i].first - 0.5));
      const int32_t r = static_cast<int32_t>(std::ceil(cross[i + 1].first - 0.5));
      if (r <= l) continue;
      if (!out.empty() && out.back().second >= l) out.back().second = std::max(out.back().second, r);
      else out.emplace_back(l, r);
    }
    return out;
  }

  static TRowSpans Intersect(const TRowSpans& A, const TRowSpans& B) {
    TRowSpans out;
    size_t i = 0, j = 0;
    while (i < A.size() && j < B.size()) {
      const int32_t l = std::max(A[i].first, B[j].first), r = std::min(A[i].second, B[j].second);
      if (l < r) out.emplace_back(l, r);
      (A[i].second < B[j].second) ? ++i : ++j;
    }
    return out;
  }

  // The part of the premultiplied picture at (X, Y) inside the clip's
  // pixels, cut to the box of what is left (X and Y move to its corner);
  // false when nothing is left.
  bool ClipPicture(const TBitmap& Pic, int32_t& X, int32_t& Y, TBitmap& Out) const {
    const int64_t rows = static_cast<int64_t>(clipRows_.size());
    const int64_t y0 = std::max<int64_t>(Y, 0), y1 = std::min<int64_t>(int64_t{Y} + Pic.Height(), rows);
    const int64_t x0 = X, x1 = int64_t{X} + Pic.Width();
    int64_t l = INT64_MAX, r = INT64_MIN, t = -1, b = -1;
    for (int64_t y = y0; y < y1; ++y)
      for (const auto& span : clipRows_[static_cast<size_t>(y)]) {
        const int64_t a = std::max<int64_t>(span.first, x0), e = std::min<int64_t>(span.second, x1);
        if (a >= e) continue;
        l = std::min(l, a), r = std::max(r, e);
        if (t < 0) t = y;
        b = y + 1;
      }
    if (t < 0) return false;
    Out.SetPixelFormat(pf32bit);
    Out.SetSize(static_cast<int32_t>(r - l), static_cast<int32_t>(b - t));
    Out.AlphaFormat = afPremultiplied;
    for (int32_t y = 0; y < Out.Height(); ++y) std::memset(Out.ScanLine(y), 0, static_cast<size_t>(Out.Width()) * 4);
    for (int64_t y = t; y < b; ++y)
      for (const auto& span : clipRows_[static_cast<size_t>(y)]) {
        const int64_t a = std::max<int64_t>(span.first, l), e = std::min<int64_t>(span.second, r);
        if (a >= e) continue;
        std::memcpy(Out.ScanLine(static_cast<int32_t>(y - t)) + (a - l) * 4,
                    Pic.ScanLine(static_cast<int32_t>(y - Y)) + (a - x0) * 4, static_cast<size_t>(e - a) * 4);
      }
    X = static_cast<int32_t>(l), Y = static_cast<int32_t>(t);
    return true;
  }

  // A picture laid down in pieces writes at most this many.
  static constexpr size_t kMaxPieces = 2048;

  // The rectangles, in device pixels, that the clip's pixels make over the
  // picture at (X, Y): each band of rows whose runs (cut to the picture)
  // are equal gives one rectangle per run. False when they pass kMaxPieces.
  bool ClipPieces(const TBitmap& Pic, int32_t X, int32_t Y, std::vector<TRect>& Out) const {
    const int64_t rows = static_cast<int64_t>(clipRows_.size());
    const int64_t y0 = std::max<int64_t>(Y, 0), y1 = std::min<int64_t>(int64_t{Y} + Pic.Height(), rows);
    const int32_t x0 = X, x1 = static_cast<int32_t>(std::min<int64_t>(int64_t{X} + Pic.Width(), INT32_MAX));
    auto cut = [&](int64_t y) {
      TRowSpans out;
      for (const auto& span : clipRows_[static_cast<size_t>(y)]) {
        const int32_t a = std::max(span.first, x0), e = std::min(span.second, x1);
        if (a < e) out.emplace_back(a, e);
      }
      return out;
    };
    Out.clear();
    TRowSpans band;
    int64_t top = y0;
    auto flush = [&](int64_t Bottom) {
      for (const auto& span : band)
        Out.push_back(Rect(span.first, static_cast<int32_t>(top), span.second, static_cast<int32_t>(Bottom)));
    };
    for (int64_t y = y0; y < y1; ++y) {
      TRowSpans row = cut(y);
      if (y > y0 && row == band) continue;
      flush(y);
      if (Out.size() > kMaxPieces) return false;
      band.swap(row);
      top = y;
    }
    flush(y1);
    return Out.size() <= kMaxPieces;
  }

  // The source rectangle SR of Source stretched onto D, as an opaque
  // premultiplied picture of the frame's pixels that D covers (nearest
  // source pixel); false when D leaves the frame.
  bool DevicePicture(const TRect& D, const TBitmap& Source, const TRect& SR, TBitmap& Out, int32_t& X,
                     int32_t& Y) const {
    if (D.Width() == 0 || D.Height() == 0 || SR.Width() <= 0 || SR.Height() <= 0) return false;
    const int32_t l = std::max(std::min(D.Left, D.Right), 0), r = std::min(std::max(D.Left, D.Right), frame_.Width);
    const int32_t t = std::max(std::min(D.Top, D.Bottom), 0), b = std::min(std::max(D.Top, D.Bottom), frame_.Height);
    if (l >= r || t >= b) return false;
    Out.SetPixelFormat(pf32bit);
    Out.SetSize(r - l, b - t);
    Out.AlphaFormat = afPremultiplied;
    const double kx = static_cast<double>(SR.Width()) / D.Width(), ky = static_cast<double>(SR.Height()) / D.Height();
    for (int32_t y = t; y < b; ++y) {
      const int32_t v = std::clamp(static_cast<int32_t>(std::floor(SR.Top + (y + 0.5 - D.Top) * ky)), SR.Top,
                                   SR.Bottom - 1);
      uint8_t* p = Out.ScanLine(y - t);
      for (int32_t x = l; x < r; ++x, p += 4) {
        const int32_t u = std::clamp(static_cast<int32_t>(std::floor(SR.Left + (x + 0.5 - D.Left) * kx)), SR.Left,
                                     SR.Right - 1);
        const TColor c = Source.GetPixel(u, v);
        p[0] = static_cast<uint8_t>(c >> 16), p[1] = static_cast<uint8_t>(c >> 8), p[2] = static_cast<uint8_t>(c);
        p[3] = 255;
      }
    }
    X = l, Y = t;
    return true;
  }

  // A region object holds at most this many bytes (its size field is a
  // signed 16-bit number).
  static constexpr size_t kMaxRegionBytes = 32767;

  // The rows in bands of Step rows, each band the union of its rows' runs
  // with gaps narrower than Step closed: a region that covers the rows and
  // takes fewer scans as Step grows.
  static std::vector<TRowSpans> Coarsened(const std::vector<TRowSpans>& Rows, int32_t Step) {
    if (Step <= 1) return Rows;
    std::vector<TRowSpans> out(Rows.size());
    for (size_t y = 0; y < Rows.size(); y += static_cast<size_t>(Step)) {
      TRowSpans all;
      for (size_t k = y; k < Rows.size() && k < y + static_cast<size_t>(Step); ++k)
        all.insert(all.end(), Rows[k].begin(), Rows[k].end());
      std::sort(all.begin(), all.end());
      TRowSpans band;
      for (const auto& s : all) {
        if (!band.empty() && s.first - band.back().second < Step) band.back().second = std::max(band.back().second, s.second);
        else band.push_back(s);
      }
      for (size_t k = y; k < Rows.size() && k < y + static_cast<size_t>(Step); ++k) out[k] = band;
    }
    return out;
  }

  // A region of the rows (equal neighbouring rows share one scan), selected
  // as the clip and deleted again. A region past the size a region object
  // holds is coarsened (bands of rows joined, narrow gaps closed) until it
  // fits: it then covers a little more than the clip, never less.
  void SelectRegion(const std::vector<TRowSpans>& Rows) {
    TBytes scans;
    int32_t scanCount = 0, maxScan = 0;
    int32_t l = INT32_MAX, t = INT32_MAX, r = INT32_MIN, b = INT32_MIN;
    const int32_t h = static_cast<int32_t>(Rows.size());
    for (int32_t step = 1;; step *= 2) {
      const std::vector<TRowSpans> rows = Coarsened(Rows, step);
      scans.S.clear();
      scanCount = 0, maxScan = 0;
      l = INT32_MAX, t = INT32_MAX, r = INT32_MIN, b = INT32_MIN;
      for (int32_t y = 0; y < h;) {
        int32_t y1 = y + 1;
        while (y1 < h && rows[static_cast<size_t>(y1)] == rows[static_cast<size_t>(y)]) ++y1;
        const TRowSpans& row = rows[static_cast<size_t>(y)];
        if (!row.empty()) {
          const int32_t count = static_cast<int32_t>(row.size() * 2);
          scans.U16(static_cast<uint16_t>(std::min(count, 65535)));
          scans.I16(y), scans.I16(y1);
          for (const auto& span : row) {
            scans.I16(span.first), scans.I16(span.second);
            l = std::min(l, span.first), r = std::max(r, span.second);
          }
          scans.U16(static_cast<uint16_t>(std::min(count, 65535)));
          t = std::min(t, y), b = std::max(b, y1);
          ++scanCount;
          maxScan = std::max(maxScan, count);
        }
        y = y1;
        if (22 + scans.S.size() > kMaxRegionBytes) break;
      }
      // One band of one run always fits.
      if (22 + scans.S.size() <= kMaxRegionBytes || step >= std::max(h, frame_.Width)) break;
    }
    if (scanCount == 0) {
      // Nothing is left inside: a clip outside the picture.
      Rec(META_INTERSECTCLIPRECT, {Clamp16(-1), Clamp16(-1), Clamp16(-2), Clamp16(-2)});
      return;
    }
    TBytes region;
    region.U16(0);       // nextInChain
    region.U16(6);       // region object
    region.U32(0);       // object count
    region.I16(static_cast<int32_t>(22 + scans.S.size()));
    region.I16(scanCount);
    region.I16(maxScan);
    region.I16(l), region.I16(t), region.I16(r), region.I16(b);
    region.Raw(scans.S);
    const uint16_t slot = NewSlot();
    RecRaw(META_CREATEREGION, region.S);
    Rec(META_SELECTCLIPREGION, {slot});
    Free(slot);
  }

  TFig& Figure() {
    if (figures_.empty() || figures_.back().Closed) figures_.push_back({{current_}, false});
    return figures_.back();
  }

  void RecRaw(uint16_t Function, const std::string& Params) {
    if (done_) return;
    TBytes b;
    const uint32_t words = static_cast<uint32_t>(3 + (Params.size() + 1) / 2);
    b.U32(words);
    b.U16(Function);
    b.Raw(Params);
    if (Params.size() % 2) b.U8(0);
    records_ += b.S;
    maxRecord_ = std::max(maxRecord_, words);
    sink_.Spill(records_, false);
  }
  void Rec(uint16_t Function, std::initializer_list<uint16_t> Params) {
    TBytes b;
    for (uint16_t p : Params) b.U16(p);
    RecRaw(Function, b.S);
  }

  // The object table: each object takes the lowest free slot.
  uint16_t NewSlot() {
    for (size_t i = 0; i < slots_.size(); ++i)
      if (!slots_[i]) {
        slots_[i] = true;
        return static_cast<uint16_t>(i);
      }
    slots_.push_back(true);
    return static_cast<uint16_t>(slots_.size() - 1);
  }
  void Free(uint16_t Slot) {
    Rec(META_DELETEOBJECT, {Slot});
    slots_[Slot] = false;
  }

  // Selects a pen (the current one, or a null pen when UsePen is false) and
  // a brush (the current one, or a null brush).
  void Select(bool UsePen, bool UseBrush) {
    TGdiPen p = pen_;
    if (!UsePen) p.Style = PS_NULL;
    if (!penSet_ || p.Style != livePen_.Style || p.Width != livePen_.Width || p.Color != livePen_.Color ||
        p.Geometry != livePen_.Geometry) {
      const uint16_t slot = NewSlot();
      // The style word holds a geometric pen's end cap and join too.
      const int32_t style = p.Style | (p.Geometry & (PS_ENDCAP_MASK | PS_JOIN_MASK));
      Rec(META_CREATEPENINDIRECT, {static_cast<uint16_t>(style), Clamp16(p.Width), 0,
                                   static_cast<uint16_t>(ColorRef(p.Color)),
                                   static_cast<uint16_t>(ColorRef(p.Color) >> 16)});
      Rec(META_SELECTOBJECT, {slot});
      if (penSet_) Free(penSlot_);
      penSlot_ = slot, penSet_ = true, livePen_ = p;
    }
    TGdiBrush b = brush_;
    if (!UseBrush) b.Style = BS_NULL;
    if (!brushSet_ || b.Style != liveBrush_.Style || b.Color != liveBrush_.Color || b.Hatch != liveBrush_.Hatch) {
      const uint16_t slot = NewSlot();
      Rec(META_CREATEBRUSHINDIRECT, {static_cast<uint16_t>(b.Style), static_cast<uint16_t>(ColorRef(b.Color)),
                                     static_cast<uint16_t>(ColorRef(b.Color) >> 16), static_cast<uint16_t>(b.Hatch)});
      Rec(META_SELECTOBJECT, {slot});
      if (brushSet_) Free(brushSlot_);
      brushSlot_ = slot, brushSet_ = true, liveBrush_ = b;
    }
  }

  void Polyline(const std::vector<TPoint>& Pts) {
    if (Pts.size() < 2) return;
    TBytes b;
    b.U16(static_cast<uint16_t>(std::min<size_t>(Pts.size(), 16000)));
    for (size_t i = 0; i < Pts.size() && i < 16000; ++i) b.I16(Pts[i].X), b.I16(Pts[i].Y);
    RecRaw(META_POLYLINE, b.S);
  }

  void PaintFigures(bool DoFill, bool DoStroke) {
    std::vector<TFig> figs = std::move(figures_);
    figures_.clear();
    inPath_ = false;
    if (DoFill) {
      // One poly-polygon with the fill mode in force, no outline.
      TBytes b;
      std::vector<const TFig*> used;
      for (const TFig& f : figs)
        if (f.Points.size() >= 2) used.push_back(&f);
      if (!used.empty()) {
        Select(false, true);
        b.U16(static_cast<uint16_t>(used.size()));
        for (const TFig* f : used) b.U16(static_cast<uint16_t>(std::min<size_t>(f->Points.size(), 16000)));
        for (const TFig* f : used)
          for (size_t i = 0; i < f->Points.size() && i < 16000; ++i) b.I16(f->Points[i].X), b.I16(f->Points[i].Y);
        RecRaw(META_POLYPOLYGON, b.S);
      }
    }
    if (DoStroke) {
      Select(true, false);
      for (TFig& f : figs) {
        if (f.Closed || DoFill) f.Points.push_back(f.Points.front());
        Polyline(f.Points);
      }
    }
  }

  TMetafileFrame frame_;
  std::string records_;
  TMetafileSink sink_;
  uint32_t maxRecord_ = 0;
  bool done_ = false;
  TGdiPen pen_;
  TGdiBrush brush_;
  TGdiPen livePen_;
  TGdiBrush liveBrush_;
  bool penSet_ = false, brushSet_ = false;
  // Whether a clip was written since the last reset, and its pixels;
  // whether it is more than an upright rectangle (held as a region).
  bool clipped_ = false;
  bool regionClip_ = false;
  std::vector<TRowSpans> clipRows_;
  uint16_t penSlot_ = 0, brushSlot_ = 0;
  std::vector<bool> slots_;
  int32_t fillMode_ = ALTERNATE;
  std::vector<TFig> figures_;
  bool inPath_ = false;
  TPoint current_;
};

}  // namespace

std::unique_ptr<TGdiRecorder> NewEmfRecorder(const TMetafileFrame& Frame, TStream* Sink) {
  return std::make_unique<TEmfRecorder>(Frame, Sink);
}

std::unique_ptr<TGdiRecorder> NewWmfRecorder(const TMetafileFrame& Frame, TStream* Sink) {
  return std::make_unique<TWmfRecorder>(Frame, Sink);
}

HDC CreateMetafileDC(bool Enhanced, const TMetafileFrame& Frame, TStream* Sink) {
  HDC dc = CreateRecordingDC(Enhanced ? NewEmfRecorder(Frame, Sink) : NewWmfRecorder(Frame, Sink));
  SetDCResolution(dc, Frame.Dpi);
  return dc;
}

std::string CloseMetafileDC(HDC DC, bool* Failed) {
  TGdiRecorder* r = DCRecorder(DC);
  std::string bytes = r ? r->Finish() : std::string();
  if (Failed) *Failed = r && r->Failed();
  DeleteDC(DC);
  return bytes;
}

// ---- the metafile canvas ----

TMetafileCanvasBitmap::TMetafileCanvasBitmap(int32_t Width, int32_t Height) {
  SizeBitmap.SetPixelFormat(pf1bit);
  SizeBitmap.SetSize(std::max(0, Width), std::max(0, Height));
}

TMetafileCanvas::TMetafileCanvas(TRecordedMetafile& Target, double Dpi)
    : TMetafileCanvasBitmap(Target.Width, Target.Height),
      TCanvas(SizeBitmap,
              CreateMetafileDC(Target.Enhanced, TMetafileFrame{Target.Width, Target.Height, Dpi}, Target.Sink)),
      target_(Target),
      sinkStart_(Target.Sink ? Target.Sink->Position() : 0) {}

TMetafileCanvas::~TMetafileCanvas() { Close(); }

void TMetafileCanvas::Close() {
  if (closed_) return;
  closed_ = true;
  bool failed = false;
  target_.Bytes = CloseMetafileDC(ReleaseHandle(), &failed);
  target_.SinkFailed = failed;
  if (target_.Sink && !failed) {
    try {
      target_.SunkBytes = target_.Sink->Position() - sinkStart_;
    } catch (...) {
      target_.SinkFailed = true;
    }
  }
}

// ---- EMF+ ----

TEmfPlusRecorder::TEmfPlusRecorder(const TMetafileFrame& Frame, TStream* Sink)
    : frame_(Frame), records_(EmfHeader(Frame)), sink_(Sink) {
  TBytes h;
  h.U32(kEmfPlusGraphicsVersion);
  h.U32(EmfPlusFlagVideoDisplay);
  const uint32_t dpi = static_cast<uint32_t>(std::max<long>(1, std::lround(Frame.Dpi > 0 ? Frame.Dpi : 96)));
  h.U32(dpi);
  h.U32(dpi);
  AddRecord(EmfPlusHeader, 0, h.S);
  // Drawing is in pixels, one to one.
  TBytes s;
  s.F32(1.0f);
  AddRecord(EmfPlusSetPageTransform, UnitTypePixel, s.S);
}

void TEmfPlusRecorder::AddRecord(uint16_t Type, uint16_t Flags, const std::string& Data) {
  if (finished_) return;
  TBytes b;
  b.U16(Type);
  b.U16(Flags);
  const uint32_t padded = static_cast<uint32_t>((Data.size() + 3) & ~size_t{3});
  b.U32(12 + padded);
  b.U32(padded);
  b.Raw(Data);
  b.Pad4();
  plus_ += b.S;
  // Comments are kept to a moderate size; large objects go alone.
  if (plus_.size() > 60000) FlushComment();
}

void TEmfPlusRecorder::FlushComment() {
  if (plus_.empty()) return;
  TBytes b;
  b.U32(EMR_COMMENT);
  b.U32(static_cast<uint32_t>(12 + 4 + plus_.size()));
  b.U32(static_cast<uint32_t>(4 + plus_.size()));
  b.U32(EMFPLUS_SIGNATURE);
  b.Raw(plus_);
  records_ += b.S;
  ++recordCount_;
  plus_.clear();
  sink_.Spill(records_, false);
}

uint8_t TEmfPlusRecorder::NextObject() {
  const uint8_t id = static_cast<uint8_t>(nextObject_);
  nextObject_ = (nextObject_ + 1) % kEmfPlusObjectSlots;
  return id;
}

namespace {

void PathData(TBytes& b, const TEmfPlusPath& P) {
  b.U32(kEmfPlusGraphicsVersion);
  b.U32(static_cast<uint32_t>(P.Points.size()));
  b.U32(0);  // absolute float points, one type byte each
  for (const TEmfPlusPoint& p : P.Points) b.F32(p.X), b.F32(p.Y);
  for (size_t i = 0; i < P.Points.size(); ++i) b.U8(i < P.Types.size() ? P.Types[i] : 1);
  b.Pad4();
}

void AffineData(TBytes& b, const TEmfPlusAffine& M) {
  b.F32(M.M11), b.F32(M.M12), b.F32(M.M21), b.F32(M.M22), b.F32(M.Dx), b.F32(M.Dy);
}

// The picture as a compressed (PNG) image object, added to b. Rows are read
// from the picture as they are compressed, premultiplied ones made straight
// on the way, and the PNG is written straight after the object's header, so
// no copy of a large picture or of its PNG is made. False (b as it was) when
// it cannot be written.
bool ImageData(TBytes& b, const TBitmap& Picture) {
  const TPixelFormat f = Picture.PixelFormat();
  const bool wide = f == pf32bit;
  bool alpha = wide && Picture.AlphaFormat != afIgnored;
  const bool premultiplied = wide && Picture.AlphaFormat == afPremultiplied;
  const int32_t w = Picture.Width(), h = Picture.Height();
  // A picture whose alpha is opaque throughout is written without it.
  if (alpha) {
    bool opaque = true;
    for (int32_t y = 0; y < h && opaque; ++y) {
      const uint8_t* p = Picture.ScanLine(y);
      for (int32_t x = 0; x < w; ++x)
        if (p[4 * x + 3] != 255) {
          opaque = false;
          break;
        }
    }
    alpha = !opaque;
  }
  const size_t start = b.S.size();
  b.U32(kEmfPlusGraphicsVersion);
  b.U32(ImageDataTypeBitmap);
  b.I32(w);
  b.I32(h);
  b.I32(0);  // stride and pixel format are unused for compressed data
  b.U32(0);
  b.U32(1);  // compressed
  bool written;
  if (f != pf24bit && !wide) {
    std::string png;
    written = gdipcodec::EncodePNG(Picture, false, 96, 96, png);
    if (written) b.Raw(png);
  } else {
    // Room for the PNG at the picture's own size, so the bytes are not
    // moved as they grow (only the pages written are taken); the room grows
    // at least twofold, so a file of many pictures is not moved for each.
    const size_t need = b.S.size() + static_cast<size_t>(w) * static_cast<size_t>(h) * (alpha ? 4 : 3) + 1024 +
                        static_cast<size_t>(h) * 8;
    if (need > b.S.capacity()) b.S.reserve(std::max(need, 2 * b.S.capacity()));
    written = gdipcodec::EncodePNGRows(w, h, alpha, [&](int32_t Y, uint8_t* d) {
      const uint8_t* p = Picture.ScanLine(Y);
      if (!wide) {
        std::memcpy(d, p, static_cast<size_t>(w) * 3);
        return;
      }
      for (int32_t x = 0; x < w; ++x, p += 4) {
        const uint8_t a = p[3];
        for (int k = 0; k < 3; ++k)
          *d++ = premultiplied && a != 0 && a != 255 ? static_cast<uint8_t>(std::min(255, p[k] * 255 / a)) : p[k];
        if (alpha) *d++ = a;
      }
    }, b.S, true, true);
  }
  if (!written) {
    b.S.resize(start);
    return false;
  }
  b.Pad4();
  return true;
}

// A brush object's data; false when it cannot be written.
bool BrushData(TBytes& b, const TEmfPlusBrush& B) {
  b.U32(kEmfPlusGraphicsVersion);
  switch (B.Kind) {
    case TEmfPlusBrush::Solid:
      b.U32(BrushTypeSolidColor);
      b.U32(B.Color);
      return true;
    case TEmfPlusBrush::Linear: {
      // The gradient runs along the x axis of its rectangle; a rotation
      // about P1 turns that axis onto P1 -> P2, then the brush's own
      // transform applies.
      const double dx = B.P2.X - B.P1.X, dy = B.P2.Y - B.P1.Y;
      const double len = std::hypot(dx, dy);
      if (!(len > 0)) return false;
      const double c = dx / len, s = dy / len;
      const TEmfPlusAffine& t = B.Transform;
      // rotation [c s -s c P1] followed by t
      TEmfPlusAffine m;
      m.M11 = static_cast<float>(c * t.M11 + s * t.M21);
      m.M12 = static_cast<float>(c * t.M12 + s * t.M22);
      m.M21 = static_cast<float>(-s * t.M11 + c * t.M21);
      m.M22 = static_cast<float>(-s * t.M12 + c * t.M22);
      m.Dx = static_cast<float>(B.P1.X * t.M11 + B.P1.Y * t.M21 + t.Dx);
      m.Dy = static_cast<float>(B.P1.X * t.M12 + B.P1.Y * t.M22 + t.Dy);
      const bool preset = B.Colors.size() > 2 && B.Colors.size() == B.Positions.size();
      b.U32(BrushTypeLinearGradient);
      b.U32(BrushDataTransform | (preset ? uint32_t{BrushDataPresetColors} : 0u));
      b.I32(B.Wrap);
      b.F32(0), b.F32(0), b.F32(static_cast<float>(len)), b.F32(static_cast<float>(len));
      const uint32_t first = B.Colors.empty() ? B.Color : B.Colors.front();
      const uint32_t last = B.Colors.empty() ? B.Color : B.Colors.back();
      b.U32(first), b.U32(last);
      b.U32(0), b.U32(0);
      AffineData(b, m);
      if (preset) {
        b.U32(static_cast<uint32_t>(B.Positions.size()));
        for (float p : B.Positions) b.F32(p);
        for (uint32_t col : B.Colors) b.U32(col);
      }
      return true;
    }
    case TEmfPlusBrush::Texture: {
      if (!B.Tile || B.Tile->Empty()) return false;
      b.U32(BrushTypeTextureFill);
      b.U32(BrushDataTransform);
      b.I32(B.Wrap);
      AffineData(b, B.Transform);
      return ImageData(b, *B.Tile);
    }
  }
  return false;
}

}  // namespace

uint8_t TEmfPlusRecorder::AddPath(const TEmfPlusPath& Path) {
  const uint8_t id = NextObject();
  TBytes b;
  PathData(b, Path);
  AddRecord(EmfPlusObject, static_cast<uint16_t>((ObjectTypePath << 8) | id), b.S);
  return id;
}

uint8_t TEmfPlusRecorder::AddBrush(const TEmfPlusBrush& Brush) {
  TBytes b;
  if (!BrushData(b, Brush)) return 0xFF;
  const uint8_t id = NextObject();
  AddRecord(EmfPlusObject, static_cast<uint16_t>((ObjectTypeBrush << 8) | id), b.S);
  return id;
}

void TEmfPlusRecorder::SetAntiAlias(bool On, int32_t SmoothingMode) {
  AddRecord(EmfPlusSetAntiAliasMode, static_cast<uint16_t>(((SmoothingMode & 0x7F) << 1) | (On ? 1 : 0)), {});
}

void TEmfPlusRecorder::SetInterpolationMode(int32_t Mode) {
  AddRecord(EmfPlusSetInterpolationMode, static_cast<uint16_t>(Mode & 0xFF), {});
}

void TEmfPlusRecorder::SetPixelOffsetMode(int32_t Mode) {
  AddRecord(EmfPlusSetPixelOffsetMode, static_cast<uint16_t>(Mode & 0xFF), {});
}

void TEmfPlusRecorder::Clear(uint32_t Color) {
  TBytes b;
  b.U32(Color);
  AddRecord(EmfPlusClear, 0, b.S);
}

void TEmfPlusRecorder::FillPath(const TEmfPlusPath& Path, const TEmfPlusBrush& Brush) {
  if (finished_ || Path.Points.empty()) return;
  if (Brush.Kind == TEmfPlusBrush::Texture && FillWithTiles(Path, Brush)) return;
  TBytes b;
  uint16_t flags;
  if (Brush.Kind == TEmfPlusBrush::Solid) {
    flags = 0x8000;
    b.U32(Brush.Color);
  } else {
    const uint8_t brush = AddBrush(Brush);
    if (brush == 0xFF) return;
    flags = 0;
    b.U32(brush);
  }
  const uint8_t path = AddPath(Path);
  AddRecord(EmfPlusFillPath, static_cast<uint16_t>(flags | path), b.S);
}

void TEmfPlusRecorder::DrawPath(const TEmfPlusPath& Path, const TEmfPlusPen& Pen) {
  if (finished_ || Path.Points.empty()) return;
  TBytes p;
  p.U32(kEmfPlusGraphicsVersion);
  p.U32(0);
  uint32_t flags = PenDataStartCap | PenDataEndCap | PenDataJoin | PenDataMiterLimit;
  if (!Pen.Dashes.empty()) flags |= PenDataLineStyle | PenDataDashedLineCap | PenDataDashedLineOffset | PenDataDashedLine;
  p.U32(flags);
  p.U32(UnitTypePixel);
  p.F32(Pen.Width);
  p.I32(Pen.StartCap);
  p.I32(Pen.EndCap);
  p.I32(Pen.Join);
  p.F32(Pen.MiterLimit);
  if (!Pen.Dashes.empty()) {
    p.I32(5);  // custom dashes
    p.I32(Pen.DashCap);
    p.F32(Pen.DashOffset);
    p.U32(static_cast<uint32_t>(Pen.Dashes.size()));
    for (float d : Pen.Dashes) p.F32(d);
  }
  TBytes brush;
  if (!BrushData(brush, Pen.Brush)) return;
  p.Raw(brush.S);
  const uint8_t pen = NextObject();
  AddRecord(EmfPlusObject, static_cast<uint16_t>((ObjectTypePen << 8) | pen), p.S);
  const uint8_t path = AddPath(Path);
  TBytes b;
  b.U32(pen);
  AddRecord(EmfPlusDrawPath, path, b.S);
}

// A picture-tile fill written as the tile's copies drawn inside the path:
// readers show pictures and clips far more reliably than texture brushes.
// False (nothing written) when the transform is singular or the copies
// would be too many.
bool TEmfPlusRecorder::FillWithTiles(const TEmfPlusPath& Path, const TEmfPlusBrush& Brush) {
  if (!Brush.Tile || Brush.Tile->Empty()) return false;
  const double tw = Brush.Tile->Width(), th = Brush.Tile->Height();
  const TEmfPlusAffine& m = Brush.Transform;
  const double det = double(m.M11) * m.M22 - double(m.M12) * m.M21;
  if (!(std::fabs(det) > 1e-12)) return false;
  // The path's bounds in tile space give the copies needed.
  double u0 = 1e300, v0 = 1e300, u1 = -1e300, v1 = -1e300;
  for (const TEmfPlusPoint& p : Path.Points) {
    const double x = p.X - m.Dx, y = p.Y - m.Dy;
    const double u = (x * m.M22 - y * m.M21) / det, v = (y * m.M11 - x * m.M12) / det;
    u0 = std::min(u0, u), u1 = std::max(u1, u), v0 = std::min(v0, v), v1 = std::max(v1, v);
  }
  // Copies that only touch the bounds with an edge are left out.
  const double i0 = std::floor(u0 / tw), j0 = std::floor(v0 / th);
  const double i1 = std::max(i0, std::ceil(u1 / tw) - 1), j1 = std::max(j0, std::ceil(v1 / th) - 1);
  if ((i1 - i0 + 1) * (j1 - j0 + 1) > 400) return false;
  if (Brush.Wrap != 0 && (i1 != i0 || j1 != j0) && !(i0 <= 0 && i1 >= 0 && j0 <= 0 && j1 >= 0)) return false;
  TBytes img;
  if (!ImageData(img, *Brush.Tile)) return false;
  const uint8_t image = NextObject();
  AddRecord(EmfPlusObject, static_cast<uint16_t>((ObjectTypeImage << 8) | image), img.S);
  TBytes save;
  save.U32(saveDepth_);
  AddRecord(EmfPlusSave, 0, save.S);
  IntersectClip(Path);
  auto map = [&](double u, double v) {
    return TEmfPlusPoint{static_cast<float>(u * m.M11 + v * m.M21 + m.Dx), static_cast<float>(u * m.M12 + v * m.M22 + m.Dy)};
  };
  // Without tiling only the copy at the origin shows.
  const bool tile = Brush.Wrap == 0;
  for (double j = tile ? j0 : 0; j <= (tile ? j1 : 0); ++j)
    for (double i = tile ? i0 : 0; i <= (tile ? i1 : 0); ++i) {
      const TEmfPlusPoint pts[3] = {map(i * tw, j * th), map((i + 1) * tw, j * th), map(i * tw, (j + 1) * th)};
      TBytes b;
      b.U32(0);
      b.I32(UnitTypePixel);
      b.F32(0), b.F32(0), b.F32(static_cast<float>(tw)), b.F32(static_cast<float>(th));
      b.U32(3);
      for (const TEmfPlusPoint& p : pts) b.F32(p.X), b.F32(p.Y);
      AddRecord(EmfPlusDrawImagePoints, image, b.S);
    }
  AddRecord(EmfPlusRestore, 0, save.S);
  ++saveDepth_;
  return true;
}

void TEmfPlusRecorder::ResetClip() { AddRecord(EmfPlusResetClip, 0, {}); }

void TEmfPlusRecorder::IntersectClip(const TEmfPlusPath& Path) {
  const uint8_t path = AddPath(Path);
  AddRecord(EmfPlusSetClipPath, static_cast<uint16_t>((CombineModeIntersect << 8) | path), {});
}

void TEmfPlusRecorder::DrawImagePoints(const TBitmap& Picture, float SX, float SY, float SW, float SH,
                                       const TEmfPlusPoint* Points) {
  if (finished_ || Picture.Empty()) return;
  // The picture's object record goes into the file as a comment of its own,
  // written in place and its sizes filled in after: a large picture's PNG is
  // held once.
  FlushComment();
  TBytes file;
  file.S.swap(records_);
  const size_t start = file.S.size();
  file.U32(EMR_COMMENT);
  file.U32(0);
  file.U32(0);
  file.U32(EMFPLUS_SIGNATURE);
  file.U16(EmfPlusObject);
  file.U16(0);
  file.U32(0);
  file.U32(0);
  if (!ImageData(file, Picture)) {
    file.S.resize(start);
    records_.swap(file.S);
    return;
  }
  const uint8_t id = NextObject();
  // Sizes after the comment's header (12 bytes), the signature (4) and the
  // object record's header (12).
  const uint32_t data = static_cast<uint32_t>(file.S.size() - start - 28);
  PutU32(file.S, start + 4, 12 + 4 + 12 + data);
  PutU32(file.S, start + 8, 4 + 12 + data);
  PutU16(file.S, start + 18, static_cast<uint16_t>((ObjectTypeImage << 8) | id));
  PutU32(file.S, start + 20, 12 + data);
  PutU32(file.S, start + 24, data);
  ++recordCount_;
  records_.swap(file.S);
  sink_.Spill(records_, false);
  TBytes b;
  b.U32(0);  // no image attributes
  b.I32(UnitTypePixel);
  b.F32(SX), b.F32(SY), b.F32(SW), b.F32(SH);
  b.U32(3);
  for (int i = 0; i < 3; ++i) b.F32(Points[i].X), b.F32(Points[i].Y);
  AddRecord(EmfPlusDrawImagePoints, id, b.S);
}

std::string TEmfPlusRecorder::Finish() {
  if (finished_) return {};
  AddRecord(EmfPlusEndOfFile, 0, {});
  FlushComment();
  finished_ = true;
  if (!sink_.Stream) return CloseEmf(std::move(records_), recordCount_, 1);
  if (sink_.Written == 0) {
    records_ = CloseEmf(std::move(records_), recordCount_, 1);
    sink_.Spill(records_, true);
    return {};
  }
  records_ += EmfEof();
  sink_.Spill(records_, true);
  sink_.Patch(kEmfCountsAt, EmfCounts(static_cast<uint64_t>(sink_.Written), recordCount_, 1));
  return {};
}

}  // namespace plat
