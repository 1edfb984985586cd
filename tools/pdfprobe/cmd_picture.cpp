// pdfprobe picture IN OUT.pam
//   Decodes a PNG, GIF (first image), JPEG, JPEG 2000 (.jp2 or a raw code
//   stream) or BMP picture through the picture classes and writes it as a
//   PAM file (P7, 8 bits, TUPLTYPE RGB, or RGB_ALPHA when the picture has
//   transparency). Warnings and the decoder's status go to standard error.
// pdfprobe picture-write FORMAT IN.pam OUT [--quality N] [--dpi N] [--lossless]
//   Writes a PAM (RGB, RGB_ALPHA, GRAYSCALE or GRAYSCALE_ALPHA; P6 and P5 are
//   read too) as png, gif, jpeg, jp2 or bmp through the writers.
#include <charconv>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "Probe.h"
#include "engine/core/CorvaneFilters.h"
#include "engine/core/CorvaneFlate.h"
#include "engine/images/CorvaneGIF.h"
#include "engine/images/CorvaneJPEG.h"
#include "engine/images/CorvaneJpeg2000Bitmap.h"
#include "engine/images/CorvanePNG.h"
#include "platform/PlatBitmap.h"
#include "platform/PlatText.h"

namespace {

struct Raster {
  int32_t width = 0, height = 0;
  bool alpha = false;
  std::vector<uint8_t> rgba;  // width x height x 4
};

int Fail(const char* cmd, const std::string& message) {
  std::cerr << "pdfprobe " << cmd << ": " << message << "\n";
  return 1;
}

Raster FromBitmap(const plat::TBitmap& source) {
  Raster r;
  plat::TBitmap b;
  b.Assign(source);
  r.alpha = b.PixelFormat() == plat::pf32bit && b.AlphaFormat != plat::afIgnored;
  if (!r.alpha) b.SetPixelFormat(plat::pf24bit);
  r.width = b.Width();
  r.height = b.Height();
  r.rgba.resize(static_cast<size_t>(r.width) * r.height * 4);
  const int bpp = r.alpha ? 4 : 3;
  for (int32_t y = 0; y < r.height; ++y) {
    const uint8_t* p = b.ScanLine(y);
    uint8_t* q = &r.rgba[static_cast<size_t>(y) * r.width * 4];
    for (int32_t x = 0; x < r.width; ++x, p += bpp, q += 4) {
      q[0] = p[2], q[1] = p[1], q[2] = p[0];
      q[3] = r.alpha ? p[3] : 255;
    }
  }
  return r;
}

bool DecodePNG(const std::string& bytes, Raster& r, std::string& error) {
  engine::TPNGReader png;
  png.Reduce16BitColor = true;
  png.Reduce16BitAlpha = true;
  plat::TMemoryStream m;
  m.SetBytes(bytes);
  png.LoadFromStream(m);
  if (png.CRCError) std::cerr << "pdfprobe picture: bad chunk CRC; reading stopped there\n";
  if (png.ColorData.empty()) {
    error = png.HeaderRejected ? "PNG header out of range" : "PNG cannot be decoded";
    return false;
  }
  const int32_t colors = png.ColorType == 2 || png.ColorType == 6 ? 3 : 1;
  std::string color;
  if (png.PassThrough) {
    engine::TPDFFlateParms parms;
    parms.Predictor = 15;
    parms.Colors = colors;
    parms.BitsPerComponent = png.ColorBits;
    parms.Columns = png.Width;
    color = engine::FlateDecodePredicted(png.ColorData, parms);
  } else {
    color = engine::FlateDecompressText(png.ColorData);
  }
  const std::string alpha = png.AlphaData.empty() ? std::string() : engine::FlateDecompressText(png.AlphaData);
  const int32_t bits = png.ColorBits;
  const size_t rowBytes = (static_cast<size_t>(colors) * png.Width * bits + 7) / 8;
  r.width = png.Width;
  r.height = png.Height;
  r.alpha = !alpha.empty() || !png.Transparency.empty();
  r.rgba.assign(static_cast<size_t>(r.width) * r.height * 4, 0);
  const auto* t = reinterpret_cast<const uint8_t*>(png.Transparency.data());
  const size_t tn = png.Transparency.size();
  auto sample = [&](size_t row, int64_t index) -> uint32_t {
    const size_t bit = static_cast<size_t>(index) * bits;
    const size_t at = row * rowBytes + bit / 8;
    if (at >= color.size()) return 0;
    const auto byte = static_cast<uint8_t>(color[at]);
    return bits >= 8 ? byte : (byte >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
  };
  for (int32_t y = 0; y < r.height; ++y) {
    for (int32_t x = 0; x < r.width; ++x) {
      uint8_t* q = &r.rgba[(static_cast<size_t>(y) * r.width + x) * 4];
      q[3] = 255;
      if (png.ColorType == 3) {
        const uint32_t i = sample(static_cast<size_t>(y), x);
        if (static_cast<int32_t>(i) < png.PaletteCount)
          for (int k = 0; k < 3; ++k) q[k] = static_cast<uint8_t>(png.Palette[i * 3 + k]);
        if (i < tn) q[3] = t[i];
      } else if (colors == 1) {
        const uint32_t v = sample(static_cast<size_t>(y), x);
        const auto g = static_cast<uint8_t>(v * 255 / ((1u << bits) - 1));
        q[0] = q[1] = q[2] = g;
        // The tRNS grey key is given at the file's bit depth.
        if (tn >= 2 && png.BitDepth <= 8 && ((t[0] << 8) | t[1]) == static_cast<int>(v)) q[3] = 0;
      } else {
        for (int k = 0; k < 3; ++k) q[k] = static_cast<uint8_t>(sample(static_cast<size_t>(y), x * 3 + k));
        if (tn >= 6 && png.BitDepth == 8 && t[1] == q[0] && t[3] == q[1] && t[5] == q[2]) q[3] = 0;
      }
      if (!alpha.empty()) {
        const size_t at = static_cast<size_t>(y) * r.width + x;
        q[3] = at < alpha.size() ? static_cast<uint8_t>(alpha[at]) : 255;
      }
    }
  }
  return true;
}

bool Decode(const std::string& bytes, Raster& r, std::string& error) {
  const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
  const size_t n = bytes.size();
  plat::TMemoryStream m;
  m.SetBytes(bytes);
  if (n >= 8 && std::memcmp(b, "\x89PNG\r\n\x1a\n", 8) == 0) return DecodePNG(bytes, r, error);
  if (n >= 4 && std::memcmp(b, "GIF8", 4) == 0) {
    engine::TPDFGIFDecoder gif;
    gif.LoadFromStream(m);
    if (!gif.VersionOK || gif.Blocks.empty()) {
      error = "GIF has no image";
      return false;
    }
    if (gif.ReadError) std::cerr << "pdfprobe picture: GIF read error; drawing what was read\n";
    plat::TBitmap bmp;
    gif.DrawToBitmap(bmp, true, 1);
    r = FromBitmap(bmp);
    const auto& first = gif.Blocks[0];
    r.alpha = first.ControlValid && first.TransparentFlag;
    if (!r.alpha)
      for (size_t i = 3; i < r.rgba.size(); i += 4) r.rgba[i] = 255;
    return true;
  }
  if (n >= 2 && b[0] == 0xFF && b[1] == 0xD8) {
    engine::TPDFJPEGImage jpeg;
    jpeg.LoadFromStream(m);
    plat::TBitmap& bmp = jpeg.GetBitmap();
    if (jpeg.WarningCount() > 0) std::cerr << "pdfprobe picture: JPEG warnings: " << jpeg.WarningCount() << "\n";
    if (!jpeg.LastError().empty()) std::cerr << "pdfprobe picture: JPEG error: " << jpeg.LastError() << "\n";
    if (bmp.Empty()) {
      error = "JPEG cannot be decoded";
      return false;
    }
    r = FromBitmap(bmp);
    return true;
  }
  if (engine::j2k::CodecFromSignature(b, n) != engine::j2k::TCodec::Unknown) {
    engine::TJpeg2000Bitmap j2k;
    try {
      j2k.LoadFromStream(m);
    } catch (const engine::EJpeg2000Error& e) {
      error = e.what();
      return false;
    }
    r = FromBitmap(j2k);
    return true;
  }
  if (n >= 2 && b[0] == 'B' && b[1] == 'M') {
    plat::TBitmap bmp;
    try {
      bmp.LoadFromStream(m);
    } catch (const plat::EInvalidGraphic& e) {
      error = e.what();
      return false;
    }
    r = FromBitmap(bmp);
    return true;
  }
  error = "unknown picture type";
  return false;
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  try {
    plat::TFileStream f(plat::Utf8ToUtf16(path), plat::fmCreate);
    f.WriteBuffer(bytes);
    return true;
  } catch (const plat::EStreamError&) {
    return false;
  }
}

int RunPicture(const std::vector<std::string>& args) {
  if (args.size() != 2) return Fail("picture", "expected IN OUT.pam");
  std::string bytes;
  if (!probe::ReadFile(args[0], bytes)) return Fail("picture", "cannot read " + args[0]);
  Raster r;
  std::string error;
  if (!Decode(bytes, r, error)) return Fail("picture", error);
  std::string out = "P7\nWIDTH " + std::to_string(r.width) + "\nHEIGHT " + std::to_string(r.height) +
                    "\nDEPTH " + (r.alpha ? "4" : "3") + "\nMAXVAL 255\nTUPLTYPE " +
                    (r.alpha ? "RGB_ALPHA" : "RGB") + "\nENDHDR\n";
  out.reserve(out.size() + r.rgba.size());
  for (size_t i = 0; i < r.rgba.size(); i += 4) out.append(reinterpret_cast<const char*>(&r.rgba[i]), r.alpha ? 4 : 3);
  if (!WriteFile(args[1], out)) return Fail("picture", "cannot write " + args[1]);
  return 0;
}

// Reads P7 (with TUPLTYPE), P6 and P5 files of 8-bit samples.
bool ReadPAM(const std::string& bytes, plat::TBitmap& bmp, bool& hasAlpha, std::string& error) {
  std::istringstream in(bytes);
  std::string magic;
  in >> magic;
  int64_t w = 0, h = 0, depth = 0, maxval = 0;
  std::string tuple;
  if (magic == "P7") {
    std::string key;
    while (in >> key && key != "ENDHDR") {
      if (key == "WIDTH") in >> w;
      else if (key == "HEIGHT") in >> h;
      else if (key == "DEPTH") in >> depth;
      else if (key == "MAXVAL") in >> maxval;
      else if (key == "TUPLTYPE") in >> tuple;
      else std::getline(in, key);
    }
  } else if (magic == "P6" || magic == "P5") {
    in >> w >> h >> maxval;
    depth = magic == "P6" ? 3 : 1;
  } else {
    error = "not a PAM, PPM or PGM file";
    return false;
  }
  in.get();  // the single white-space byte before the samples
  if (!in || w <= 0 || h <= 0 || w > 65535 || h > 65535 || maxval != 255 || depth < 1 || depth > 4) {
    error = "unsupported header (8-bit samples, 1 to 4 channels)";
    return false;
  }
  const size_t start = static_cast<size_t>(in.tellg());
  const size_t need = static_cast<size_t>(w * h * depth);
  if (bytes.size() < start + need) {
    error = "sample data too short";
    return false;
  }
  hasAlpha = depth == 2 || depth == 4;
  bmp.SetPixelFormat(hasAlpha ? plat::pf32bit : plat::pf24bit);
  bmp.AlphaFormat = hasAlpha ? plat::afDefined : plat::afIgnored;
  bmp.SetSize(static_cast<int32_t>(w), static_cast<int32_t>(h));
  const auto* s = reinterpret_cast<const uint8_t*>(bytes.data()) + start;
  const int bpp = hasAlpha ? 4 : 3;
  for (int64_t y = 0; y < h; ++y) {
    uint8_t* p = bmp.ScanLine(static_cast<int32_t>(y));
    for (int64_t x = 0; x < w; ++x, s += depth, p += bpp) {
      const bool grey = depth <= 2;
      p[2] = s[0];
      p[1] = grey ? s[0] : s[1];
      p[0] = grey ? s[0] : s[2];
      if (hasAlpha) p[3] = s[depth - 1];
    }
  }
  return true;
}

bool ParseInt(const std::string& text, int32_t& value) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end;
}

int RunPictureWrite(const std::vector<std::string>& args) {
  const char* cmd = "picture-write";
  if (args.size() < 3) return Fail(cmd, "expected FORMAT IN.pam OUT");
  int32_t quality = -1, dpi = 0;
  bool lossless = false;
  for (size_t i = 3; i < args.size(); ++i) {
    if (args[i] == "--lossless") lossless = true;
    else if (args[i] == "--quality" && i + 1 < args.size() && ParseInt(args[i + 1], quality)) ++i;
    else if (args[i] == "--dpi" && i + 1 < args.size() && ParseInt(args[i + 1], dpi)) ++i;
    else return Fail(cmd, "unknown option " + args[i]);
  }
  std::string bytes, error;
  if (!probe::ReadFile(args[1], bytes)) return Fail(cmd, "cannot read " + args[1]);
  plat::TBitmap bmp;
  bool hasAlpha = false;
  if (!ReadPAM(bytes, bmp, hasAlpha, error)) return Fail(cmd, error);

  plat::TMemoryStream out;
  const std::string& format = args[0];
  try {
    if (format == "png") {
      engine::TPNGWriter png(bmp);
      if (dpi > 0) png.SetResolution(dpi);
      if (hasAlpha) {
        // The alpha picture: alpha in the blue byte of a 24-bit bitmap.
        plat::TBitmap a(bmp.Width(), bmp.Height(), plat::pf24bit);
        for (int32_t y = 0; y < bmp.Height(); ++y)
          for (int32_t x = 0; x < bmp.Width(); ++x) a.ScanLine(y)[3 * x] = bmp.ScanLine(y)[4 * x + 3];
        png.SetAlpha(&a, false);
      }
      png.SaveToStream(out);
    } else if (format == "gif") {
      engine::TPDFGIFWriter gif;
      gif.SetBitmap(bmp);
      gif.SaveToStream(out);
    } else if (format == "jpeg") {
      engine::TPDFJPEGImage jpeg;
      if (quality > 0) jpeg.Quality = static_cast<uint8_t>(std::min(quality, 100));
      if (dpi > 0) jpeg.Resolution = dpi;
      jpeg.AssignBitmap(bmp);
      jpeg.SaveToStream(out);
    } else if (format == "jp2") {
      engine::TJpeg2000Bitmap j2k;
      j2k.Assign(bmp);
      j2k.Lossless = lossless;
      if (quality >= 0) j2k.Quality = static_cast<uint8_t>(std::min(quality, 100));
      j2k.SaveToStream(out);
    } else if (format == "bmp") {
      bmp.SetPixelFormat(plat::pf24bit);
      if (dpi > 0) bmp.XPelsPerMeter = bmp.YPelsPerMeter = static_cast<int32_t>(dpi * 1000 / 25.4);
      bmp.SaveToStream(out);
    } else {
      return Fail(cmd, "unknown format " + format);
    }
  } catch (const std::exception& e) {
    return Fail(cmd, e.what());
  }
  if (!WriteFile(args[2], out.Bytes())) return Fail(cmd, "cannot write " + args[2]);
  return 0;
}

}  // namespace

PDFPROBE_COMMAND("picture", "IN OUT.pam", RunPicture);
PDFPROBE_COMMAND("picture-write", "png|gif|jpeg|jp2|bmp IN.pam OUT [--quality N] [--dpi N] [--lossless]",
                 RunPictureWrite);
