#include "PAM.h"

#include <algorithm>
#include <sstream>

namespace probe {

std::string BitmapToPAM(const plat::TBitmap& Bitmap) {
  plat::TBitmap b;
  b.Assign(Bitmap);
  const bool alpha = b.PixelFormat() == plat::pf32bit && b.AlphaFormat != plat::afIgnored;
  if (!alpha) b.SetPixelFormat(plat::pf24bit);
  const int bpp = alpha ? 4 : 3;
  std::string out = "P7\nWIDTH " + std::to_string(b.Width()) + "\nHEIGHT " + std::to_string(b.Height()) +
                    "\nDEPTH " + std::to_string(bpp) + "\nMAXVAL 255\nTUPLTYPE " + (alpha ? "RGB_ALPHA" : "RGB") +
                    "\nENDHDR\n";
  out.reserve(out.size() + static_cast<size_t>(b.Width()) * b.Height() * bpp);
  for (int32_t y = 0; y < b.Height(); ++y) {
    const uint8_t* p = b.ScanLine(y);
    for (int32_t x = 0; x < b.Width(); ++x, p += bpp) {
      uint8_t px[4] = {p[2], p[1], p[0], alpha ? p[3] : uint8_t{255}};
      if (alpha && b.AlphaFormat == plat::afPremultiplied && p[3] != 0)
        for (int i = 0; i < 3; ++i) px[i] = static_cast<uint8_t>(std::min(255, (px[i] * 255 + p[3] / 2) / p[3]));
      out.append(reinterpret_cast<const char*>(px), bpp);
    }
  }
  return out;
}

bool PAMToBitmap(const std::string& Bytes, plat::TBitmap& Bitmap, std::string& Error) {
  std::istringstream in(Bytes);
  std::string magic;
  in >> magic;
  int64_t w = 0, h = 0, depth = 0, maxval = 0;
  if (magic == "P7") {
    std::string key;
    while (in >> key && key != "ENDHDR") {
      if (key == "WIDTH") in >> w;
      else if (key == "HEIGHT") in >> h;
      else if (key == "DEPTH") in >> depth;
      else if (key == "MAXVAL") in >> maxval;
      else std::getline(in, key);
    }
  } else if (magic == "P6" || magic == "P5") {
    in >> w >> h >> maxval;
    depth = magic == "P6" ? 3 : 1;
  } else {
    Error = "not a PAM, PPM or PGM file";
    return false;
  }
  in.get();
  if (!in || w <= 0 || h <= 0 || w > 65535 || h > 65535 || maxval != 255 || (depth != 1 && depth != 3 && depth != 4)) {
    Error = "unsupported header (8-bit grey, RGB or RGB_ALPHA samples)";
    return false;
  }
  const size_t start = static_cast<size_t>(in.tellg());
  if (Bytes.size() < start + static_cast<size_t>(w * h * depth)) {
    Error = "sample data too short";
    return false;
  }
  Bitmap.SetSize(0, 0);
  Bitmap.SetPixelFormat(depth == 1 ? plat::pf8bit : depth == 3 ? plat::pf24bit : plat::pf32bit);
  Bitmap.AlphaFormat = depth == 4 ? plat::afDefined : plat::afIgnored;
  Bitmap.SetSize(static_cast<int32_t>(w), static_cast<int32_t>(h));
  if (depth == 1) Bitmap.SetPalette(plat::GreyPalette());
  const auto* src = reinterpret_cast<const uint8_t*>(Bytes.data()) + start;
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* q = Bitmap.ScanLine(y);
    for (int32_t x = 0; x < w; ++x, src += depth) {
      if (depth == 1) {
        q[x] = src[0];
      } else {
        uint8_t* p = q + x * depth;
        p[0] = src[2], p[1] = src[1], p[2] = src[0];
        if (depth == 4) p[3] = src[3];
      }
    }
  }
  return true;
}

}  // namespace probe
