/*
 * Loads, reshapes, measures and writes bitmaps in memory. Files are read whole, recognised by
 * their bytes and decoded by the codec layer; the pixel routines then walk the scan lines, whose
 * bytes run B,G,R, with alpha fourth in 32-bit rows. Routines that assume three bytes a pixel
 * convert to 24 bits first, since their offsets would be wrong in another format. Those that
 * change the size build a separate bitmap and assign it at the end, so the source stays readable
 * throughout.
 */
#include "platform/PlatImageProc.h"

#include <algorithm>
#include <cstdio>
#include <array>
#include <cmath>
#include <vector>

#include "platform/PlatGdiPlusCodecs.h"
#include "platform/PlatStreams.h"
#include "platform/PlatText.h"

namespace plat::imageproc {
namespace {

// Callers must use up the alpha channel before this, as nothing after it can tell clear pixels
// from opaque ones.
void To24(TBitmap& Bitmap) {
  if (Bitmap.PixelFormat() != pf24bit) Bitmap.SetPixelFormat(pf24bit);
  Bitmap.AlphaFormat = afIgnored;
}

// Catmull-Rom cubic (a = -0.5).
double Cubic(double x) {
  // The kernel is even, so only the distance counts. It is 1 at 0, 0 at 1 and 2, and negative in
  // between: Cubic(1.5) is -0.0625, which keeps edges sharp but lets sums leave 0..255.
  x = std::fabs(x);
  if (x < 1) return (1.5 * x - 2.5) * x * x + 1;
  if (x < 2) return ((-0.5 * x + 2.5) * x - 4) * x + 2;
  return 0;
}

// The source positions that feed one target position: Weights[k] belongs to source First + k.
// First may be negative and the run may pass the far end, so users clamp each index.
struct TTap {
  int32_t First = 0;
  std::vector<float> Weights;
};

// Weights of each target position along one axis.
std::vector<TTap> Taps(int32_t SourceSize, int32_t TargetSize) {
  std::vector<TTap> taps(TargetSize);
  const double scale = static_cast<double>(SourceSize) / TargetSize;
  // Shrinking widens the kernel by the scale, while enlarging keeps its natural reach of 2 source
  // pixels each side.
  const double support = scale > 1 ? 2 * scale : 2;
  const double stretch = scale > 1 ? scale : 1;
  for (int32_t t = 0; t < TargetSize; ++t) {
    // Maps pixel centres, not corners. From 4 pixels to 2, scale is 2 and target 0 has its centre
    // at 0.5; with support 4 the taps run from -3 to 4. At equal sizes the centre is t itself and
    // only that pixel has a weight other than zero.
    const double centre = (t + 0.5) * scale - 0.5;
    const int32_t first = static_cast<int32_t>(std::floor(centre - support)) + 1;
    const int32_t last = static_cast<int32_t>(std::floor(centre + support));
    TTap& tap = taps[t];
    tap.First = first;
    double sum = 0;
    for (int32_t s = first; s <= last; ++s) {
      const double w = Cubic((s - centre) / stretch);
      tap.Weights.push_back(static_cast<float>(w));
      sum += w;
    }
    // Sampled weights need not add up to 1; dividing by their sum keeps a flat area at its own
    // brightness.
    if (sum != 0)
      for (float& w : tap.Weights) w = static_cast<float>(w / sum);
  }
  return taps;
}

// Cubic sums can overshoot, so -3.2 becomes 0 and 260.4 becomes 255 instead of wrapping round.
uint8_t ClampByte(double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

}  // namespace

void DecodePicture(const std::string& Bytes, TBitmap& Out) {
  gdipcodec::TDecoded decoded;
  const gdipcodec::TFormat format = gdipcodec::Sniff(Bytes);
  if (format == gdipcodec::TFormat::Unknown || !gdipcodec::Decode(Bytes, format, 0, false, decoded))
    throw EInvalidGraphic("The picture cannot be read");
  Out.Assign(decoded.Bitmap);
  // A picture with transparency is laid on white: its clear pixels often hold
  // black, which would otherwise show once the alpha is dropped.
  if (decoded.HasAlpha && Out.PixelFormat() == pf32bit) {
    // Premultiplied colours already contain the alpha factor; applying it again would darken them.
    const bool premultiplied = Out.AlphaFormat == afPremultiplied;
    for (int32_t y = 0; y < Out.Height(); ++y) {
      uint8_t* p = Out.ScanLine(y);
      for (int32_t x = 0; x < Out.Width(); ++x, p += 4) {
        const uint32_t a = p[3];
        for (int c = 0; c < 3; ++c) {
          // Straight 200 at alpha 128 gives ink 100, and the white behind adds 127, making 227.
          // Alpha 0 gives 255 whatever the colour. The cap matters for premultiplied colours
          // larger than their alpha.
          const uint32_t ink = premultiplied ? p[c] : (p[c] * a + 127) / 255;
          p[c] = static_cast<uint8_t>(std::min<uint32_t>(255, ink + 255 - a));
        }
        p[3] = 255;
      }
    }
  }
  To24(Out);
}

void LoadPictureFile(const std::u16string& FileName, TBitmap& Out) {
  TMemoryStream data;
  data.LoadFromFile(FileName);
  DecodePicture(data.Bytes(), Out);
}

void LoadPictureFileWithAlpha(const std::u16string& FileName, TBitmap& Out) {
  TMemoryStream data;
  data.LoadFromFile(FileName);
  gdipcodec::TDecoded decoded;
  const std::string& bytes = data.Bytes();
  const gdipcodec::TFormat format = gdipcodec::Sniff(bytes);
  if (format == gdipcodec::TFormat::Unknown || !gdipcodec::Decode(bytes, format, 0, false, decoded))
    throw EInvalidGraphic("The picture cannot be read");
  // Taken before the conversion to 32 bits, after which the format no longer tells whether the
  // picture came with alpha. A 32-bit picture without alpha also has its fourth byte overwritten
  // with 255.
  const bool alpha = decoded.HasAlpha && decoded.Bitmap.PixelFormat() == pf32bit;
  Out.Assign(decoded.Bitmap);
  if (Out.PixelFormat() != pf32bit) Out.SetPixelFormat(pf32bit);
  if (!alpha)
    for (int32_t y = 0; y < Out.Height(); ++y) {
      uint8_t* p = Out.ScanLine(y);
      for (int32_t x = 0; x < Out.Width(); ++x) p[4 * x + 3] = 255;
    }
  Out.AlphaFormat = afDefined;
}

void ConvertToGray(TBitmap& Bitmap) {
  if (Bitmap.PixelFormat() != pf24bit) Bitmap.SetPixelFormat(pf24bit);
  for (int32_t y = 0; y < Bitmap.Height(); ++y) {
    uint8_t* p = Bitmap.ScanLine(y);
    for (int32_t x = 0; x < Bitmap.Width(); ++x, p += 3) {
      // The weights add up to 1000, so white stays 255, and the 500 rounds to nearest: pure red
      // gives 76.
      const uint8_t g = static_cast<uint8_t>((299 * p[2] + 587 * p[1] + 114 * p[0] + 500) / 1000);
      p[0] = p[1] = p[2] = g;
    }
  }
}

void ResampleBicubic(const TBitmap& Source, int32_t Width, int32_t Height, TBitmap& Out) {
  Width = std::max(Width, 1);
  Height = std::max(Height, 1);
  TBitmap src24;
  src24.Assign(Source);
  if (src24.PixelFormat() != pf24bit) src24.SetPixelFormat(pf24bit);
  TBitmap out(Width, Height, pf24bit);
  // An empty source has no edge pixel to clamp to, so the passes are skipped; the result still has
  // the requested size.
  if (src24.Empty()) {
    Out.Assign(out);
    return;
  }
  const int32_t sw = src24.Width(), sh = src24.Height();
  // Horizontal pass into a float buffer of sw -> Width columns, sh rows.
  const std::vector<TTap> hx = Taps(sw, Width);
  const std::vector<TTap> vy = Taps(sh, Height);
  // Floats hold the overshoot and fractions of the first pass, so rounding and clamping happen
  // once, after the second. The size_t cast comes first to keep the product out of 32-bit
  // arithmetic.
  std::vector<float> mid(static_cast<size_t>(Width) * sh * 3);
  for (int32_t y = 0; y < sh; ++y) {
    const uint8_t* row = src24.ScanLine(y);
    float* m = &mid[static_cast<size_t>(y) * Width * 3];
    for (int32_t x = 0; x < Width; ++x) {
      float acc[3] = {0, 0, 0};
      const TTap& tap = hx[x];
      for (size_t k = 0; k < tap.Weights.size(); ++k) {
        // Taps beyond the border repeat the edge pixel, so the weights still add up to 1 there.
        const int32_t s = std::clamp<int32_t>(tap.First + static_cast<int32_t>(k), 0, sw - 1);
        const float w = tap.Weights[k];
        acc[0] += w * row[s * 3];
        acc[1] += w * row[s * 3 + 1];
        acc[2] += w * row[s * 3 + 2];
      }
      m[x * 3] = acc[0];
      m[x * 3 + 1] = acc[1];
      m[x * 3 + 2] = acc[2];
    }
  }
  for (int32_t y = 0; y < Height; ++y) {
    uint8_t* row = out.ScanLine(y);
    const TTap& tap = vy[y];
    for (int32_t x = 0; x < Width; ++x) {
      float acc[3] = {0, 0, 0};
      for (size_t k = 0; k < tap.Weights.size(); ++k) {
        // The vertical pass reads the same column x of several buffered rows, with the first and
        // last rows repeated beyond the border.
        const int32_t s = std::clamp<int32_t>(tap.First + static_cast<int32_t>(k), 0, sh - 1);
        const float* m = &mid[(static_cast<size_t>(s) * Width + x) * 3];
        const float w = tap.Weights[k];
        acc[0] += w * m[0];
        acc[1] += w * m[1];
        acc[2] += w * m[2];
      }
      row[x * 3] = ClampByte(acc[0]);
      row[x * 3 + 1] = ClampByte(acc[1]);
      row[x * 3 + 2] = ClampByte(acc[2]);
    }
  }
  Out.Assign(out);
}

void Crop(TBitmap& Bitmap, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  // Corners may come in either order. On a bitmap 4 wide, X from 5 to -2 becomes -2 to 5, then 0
  // to 3, which is 4 columns as both ends count.
  if (X1 > X2) std::swap(X1, X2);
  if (Y1 > Y2) std::swap(Y1, Y2);
  X1 = std::max(X1, 0);
  Y1 = std::max(Y1, 0);
  X2 = std::min(X2, Bitmap.Width() - 1);
  Y2 = std::min(Y2, Bitmap.Height() - 1);
  if (Bitmap.PixelFormat() != pf24bit) Bitmap.SetPixelFormat(pf24bit);
  // Must precede the new bitmap, whose size would otherwise be zero or negative.
  if (X2 < X1 || Y2 < Y1) {
    Bitmap.SetSize(0, 0);
    return;
  }
  TBitmap out(X2 - X1 + 1, Y2 - Y1 + 1, pf24bit);
  for (int32_t y = Y1; y <= Y2; ++y)
    std::copy_n(Bitmap.ScanLine(y) + X1 * 3, out.Width() * 3, out.ScanLine(y - Y1));
  Bitmap.Assign(out);
}

void CanvasResize(TBitmap& Bitmap, int32_t Width, int32_t Height, TColor Background) {
  Width = std::max(Width, 0);
  Height = std::max(Height, 0);
  if (Bitmap.PixelFormat() != pf24bit) Bitmap.SetPixelFormat(pf24bit);
  TBitmap out(Width, Height, pf24bit);
  out.Fill(Background);
  // Negative when the canvas shrinks. Division truncates towards zero, so an odd pixel goes to the
  // right or bottom: 7 columns in 10 leave 1 on the left and 2 on the right.
  const int32_t dx = (Width - Bitmap.Width()) / 2;
  const int32_t dy = (Height - Bitmap.Height()) / 2;
  for (int32_t y = 0; y < Bitmap.Height(); ++y) {
    const int32_t ty = y + dy;
    if (ty < 0 || ty >= Height) continue;
    // The source columns that land inside the canvas. From 7 wide to 4, dx is -1, so columns 1 to
    // 4 go to 0 to 3.
    const int32_t x0 = std::max(0, -dx), x1 = std::min(Bitmap.Width(), Width - dx);
    if (x1 <= x0) continue;
    std::copy_n(Bitmap.ScanLine(y) + x0 * 3, (x1 - x0) * 3, out.ScanLine(ty) + (x0 + dx) * 3);
  }
  Bitmap.Assign(out);
}

namespace {

TColor Dominant(const TBitmap& Source, bool Limited, TColor Limit) {
  TBitmap b;
  b.Assign(Source);
  if (b.PixelFormat() != pf24bit) b.SetPixelFormat(pf24bit);
  struct TBucket {
    uint32_t Count = 0;
    uint64_t R = 0, G = 0, B = 0;
  };
  // One bucket for each combination of the top 5 bits of red, green and blue; (8, 16, 24) falls in
  // 1 << 10 | 2 << 5 | 3, which is 1091.
  std::vector<TBucket> buckets(32 * 32 * 32);
  const uint8_t lr = GetRValue(Limit), lg = GetGValue(Limit), lb = GetBValue(Limit);
  for (int32_t y = 0; y < b.Height(); ++y) {
    const uint8_t* p = b.ScanLine(y);
    for (int32_t x = 0; x < b.Width(); ++x, p += 3) {
      const uint8_t bl = p[0], g = p[1], r = p[2];
      if (Limited && (r > lr || g > lg || bl > lb)) continue;
      TBucket& k = buckets[(r >> 3) << 10 | (g >> 3) << 5 | (bl >> 3)];
      ++k.Count;
      k.R += r;
      k.G += g;
      k.B += bl;
    }
  }
  const TBucket* best = nullptr;
  for (const TBucket& k : buckets)
    if (k.Count && (!best || k.Count > best->Count)) best = &k;
  // Reached for an empty bitmap, or when the limit excludes all pixels; it also keeps the mean
  // below from dividing by zero.
  if (!best) return Limited ? Limit : clWhite;
  auto mean = [&](uint64_t sum) { return static_cast<uint8_t>((sum + best->Count / 2) / best->Count); };
  return RGBColor(mean(best->R), mean(best->G), mean(best->B));
}

}  // namespace

TColor DominantColor(const TBitmap& Bitmap) { return Dominant(Bitmap, false, 0); }
TColor DominantColor(const TBitmap& Bitmap, TColor Limit) { return Dominant(Bitmap, true, Limit); }

int32_t Luminance(TColor Color) {
  return (30 * GetRValue(Color) + 60 * GetGValue(Color) + 10 * GetBValue(Color)) / 100;
}

void SetTransparentColors(const TBitmap& Source, int32_t LightLimit, int32_t InkLimit, TBitmap& out) {
  out.Assign(Source);
  out.SetPixelFormat(pf32bit);
  out.AlphaFormat = afDefined;
  for (int32_t y = 0; y < out.Height(); ++y) {
    uint8_t* p = out.ScanLine(y);
    for (int32_t x = 0; x < out.Width(); ++x, p += 4) {
      const int32_t m = (30 * p[2] + 60 * p[1] + 10 * p[0]) / 100;
      int32_t alpha = 255;
      // Tested first, so LightLimit wins where the limits overlap. With InkLimit 100 and
      // LightLimit 200, luminance 150 gives alpha 205 and 199 gives 156, then 200 drops straight
      // to 0.
      if (m >= LightLimit)
        alpha = 0;
      else if (m > InkLimit)
        alpha = std::clamp(255 - (m - InkLimit), 0, 255);
      p[3] = static_cast<uint8_t>(alpha);
    }
  }
}

void SavePNG(const TBitmap& Bitmap, const std::u16string& FileName, bool WithAlpha) {
  std::string bytes;
  TBitmap b;
  b.Assign(Bitmap);
  // Alpha is written only if the bitmap really has a fourth byte; asking for it on a 24-bit one
  // gives plain RGB.
  const bool alpha = WithAlpha && b.PixelFormat() == pf32bit;
  if (!alpha && b.PixelFormat() != pf24bit) b.SetPixelFormat(pf24bit);
  // Encoding finishes in memory before a file is created, so a failure here leaves the disk
  // untouched.
  if (!gdipcodec::EncodePNG(b, alpha, 0, 0, bytes)) throw EInvalidGraphic("The picture cannot be written as PNG");
  const std::u16string temp = FileName + u".part";
  {
    // The scope closes the file before it is renamed.
    TFileStream out(temp, fmCreate);
    out.WriteBuffer(bytes);
  }
  if (std::rename(Utf16ToUtf8(temp).c_str(), Utf16ToUtf8(FileName).c_str()) != 0) {
    std::remove(Utf16ToUtf8(temp).c_str());
    throw EFCreateError("Cannot create file \"" + Utf16ToUtf8(FileName) + "\"");
  }
}

}  // namespace plat::imageproc
