/*
 * Converts between platform bitmaps, whose pixel bytes run blue, green, red, and picture files,
 * whose samples run red, green, blue. Writing goes through a buffer of four bytes a pixel, and the
 * alpha flag found while filling it decides whether the file keeps the fourth. Reading checks the
 * header and the data length before touching the target bitmap, so a refused file leaves that
 * bitmap as it was.
 */
#include "PAM.h"

#include <algorithm>
#include <sstream>

namespace probe {

std::vector<uint8_t> BitmapToRGBA(const plat::TBitmap& Bitmap, bool& Alpha) {
  plat::TBitmap b;
  // The caller's bitmap is const, and the 24-bit conversion below needs one it may change.
  b.Assign(Bitmap);
  Alpha = b.PixelFormat() == plat::pf32bit && b.AlphaFormat != plat::afIgnored;
  if (!Alpha) b.SetPixelFormat(plat::pf24bit);
  const int bpp = Alpha ? 4 : 3;
  std::vector<uint8_t> rgba(static_cast<size_t>(b.Width()) * b.Height() * 4);
  for (int32_t y = 0; y < b.Height(); ++y) {
    const uint8_t* p = b.ScanLine(y);
    uint8_t* q = &rgba[static_cast<size_t>(y) * b.Width() * 4];
    for (int32_t x = 0; x < b.Width(); ++x, p += bpp, q += 4) {
      q[0] = p[2], q[1] = p[1], q[2] = p[0];
      q[3] = Alpha ? p[3] : 255;
      // Undoes premultiplication with rounding: a stored 64 at alpha 128 gives (64 * 255 + 64) /
      // 128 = 128. The cap holds a colour stored larger than its alpha at 255; at alpha 0 the
      // stored bytes stay, since the division is impossible.
      if (Alpha && b.AlphaFormat == plat::afPremultiplied && p[3] != 0)
        for (int i = 0; i < 3; ++i) q[i] = static_cast<uint8_t>(std::min(255, (q[i] * 255 + p[3] / 2) / p[3]));
    }
  }
  return rgba;
}

std::string RGBAToPAM(int32_t Width, int32_t Height, bool Alpha, const std::vector<uint8_t>& RGBA) {
  std::string out = "P7\nWIDTH " + std::to_string(Width) + "\nHEIGHT " + std::to_string(Height) + "\nDEPTH " +
                    (Alpha ? "4" : "3") + "\nMAXVAL 255\nTUPLTYPE " + (Alpha ? "RGB_ALPHA" : "RGB") + "\nENDHDR\n";
  out.reserve(out.size() + RGBA.size());
  for (size_t i = 0; i + 4 <= RGBA.size(); i += 4) out.append(reinterpret_cast<const char*>(&RGBA[i]), Alpha ? 4 : 3);
  return out;
}

std::string BitmapToPAM(const plat::TBitmap& Bitmap) {
  bool alpha = false;
  const std::vector<uint8_t> rgba = BitmapToRGBA(Bitmap, alpha);
  return RGBAToPAM(Bitmap.Width(), Bitmap.Height(), alpha, rgba);
}

bool PAMToBitmap(const std::string& Bytes, plat::TBitmap& Bitmap, std::string& Error, bool GreyAsRGB) {
  std::istringstream in(Bytes);
  std::string magic;
  in >> magic;
  int64_t w = 0, h = 0, depth = 0, maxval = 0;
  if (magic == "P7") {
    std::string key;
    while (in >> key && key != "ENDHDR") {
      // Fields may come in any order; a missing one stays 0 and fails the range check below.
      if (key == "WIDTH") in >> w;
      else if (key == "HEIGHT") in >> h;
      else if (key == "DEPTH") in >> depth;
      else if (key == "MAXVAL") in >> maxval;
      else std::getline(in, key);  // TUPLTYPE and comments: the depth decides
    }
  } else if (magic == "P6" || magic == "P5") {
    in >> w >> h >> maxval;
    depth = magic == "P6" ? 3 : 1;
  } else {
    Error = "not a PAM, PPM or PGM file";
    return false;
  }
  in.get();  // the single white-space byte before the samples
  if (!in || w <= 0 || h <= 0 || w > 65535 || h > 65535 || maxval != 255 || depth < 1 || depth > 4) {
    Error = "unsupported header (8-bit samples, 1 to 4 channels)";
    return false;
  }
  const size_t start = static_cast<size_t>(in.tellg());
  // The limits checked above keep this product under 2^35, so it cannot overflow 64 bits.
  if (Bytes.size() < start + static_cast<size_t>(w * h * depth)) {
    Error = "sample data too short";
    return false;
  }
  const bool alpha = depth == 2 || depth == 4;
  const bool palette = depth == 1 && !GreyAsRGB;
  Bitmap.SetSize(0, 0);
  Bitmap.SetPixelFormat(palette ? plat::pf8bit : alpha ? plat::pf32bit : plat::pf24bit);
  Bitmap.AlphaFormat = alpha ? plat::afDefined : plat::afIgnored;
  Bitmap.SetSize(static_cast<int32_t>(w), static_cast<int32_t>(h));
  if (palette) Bitmap.SetPalette(plat::GreyPalette());
  const int bpp = palette ? 1 : alpha ? 4 : 3;
  const auto* s = reinterpret_cast<const uint8_t*>(Bytes.data()) + start;
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* p = Bitmap.ScanLine(y);
    for (int32_t x = 0; x < w; ++x, s += depth, p += bpp) {
      if (palette) {
        p[0] = s[0];
        continue;
      }
      const bool grey = depth <= 2;
      p[2] = s[0];
      p[1] = grey ? s[0] : s[1];
      p[0] = grey ? s[0] : s[2];
      // Alpha is the last sample of a pixel: s[1] after one grey, s[3] after three colours.
      if (alpha) p[3] = s[depth - 1];
    }
  }
  return true;
}

}  // namespace probe
