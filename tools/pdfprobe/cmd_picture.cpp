// pdfprobe picture IN OUT.pam
//   Decodes a PNG, GIF (first image), JPEG, JPEG 2000 (.jp2 or a raw code
//   stream) or BMP picture through the picture classes and writes it as a
//   PAM file (P7, 8 bits, TUPLTYPE RGB, or RGB_ALPHA when the picture has
//   transparency). Warnings and the decoder's status go to standard error.
// pdfprobe picture-write FORMAT IN.pam OUT [--quality N] [--dpi N] [--lossless]
//   Writes a PAM (RGB, RGB_ALPHA, GRAYSCALE or GRAYSCALE_ALPHA; P6 and P5 are
//   read too) as png, gif, jpeg, jp2 or bmp through the writers.
#include <cstring>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "PAM.h"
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

// Pixels are stored as red, green, blue, alpha with no padding between rows, so pixel (x, y)
// starts at byte (y * width + x) * 4.
struct Raster {
  int32_t width = 0, height = 0;
  bool alpha = false;
  std::vector<uint8_t> rgba;  // width x height x 4
};

using probe::Fail;
using probe::ParseInt;
using probe::WriteFile;

Raster FromBitmap(const plat::TBitmap& source) {
  Raster r;
  r.width = source.Width();
  r.height = source.Height();
  r.rgba = probe::BitmapToRGBA(source, r.alpha);
  return r;
}

// The reader hands over colour and alpha as two separately compressed streams. Both are expanded
// here and then joined pixel by pixel into RGBA. Returns false with error set when there is no
// colour data at all.
bool DecodePNG(const std::string& bytes, Raster& r, std::string& error) {
  engine::TPNGReader png;
  // The code below takes at most one byte per sample and finds the alpha of a pixel at one byte
  // per pixel, so 16-bit samples have to be reduced first.
  png.Reduce16BitColor = true;
  png.Reduce16BitAlpha = true;
  plat::TMemoryStream m;
  m.SetBytes(bytes);
  png.LoadFromStream(m);
  // A CRC error is just a warning: what was read before it is still drawn if it yielded colour
  // data.
  if (png.CRCError) std::cerr << "pdfprobe picture: bad chunk CRC; reading stopped there\n";
  if (png.ColorData.empty()) {
    error = png.HeaderRejected ? "PNG header out of range" : "PNG cannot be decoded";
    return false;
  }
  // PNG colour types 2 and 6 are RGB; the rest have one grey sample or palette index per pixel.
  // Alpha is not counted, because it comes in AlphaData.
  const int32_t colors = png.ColorType == 2 || png.ColorType == 6 ? 3 : 1;
  std::string color;
  // Passed-through data still carries the PNG row filters. Predictor 15 has them undone, which
  // needs the sample layout and row width; otherwise inflating is enough.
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
  // Rows start on a byte boundary, so the bit count is rounded up: 5 one-channel pixels of 2 bits
  // are 10 bits and take (10 + 7) / 8 = 2 bytes.
  const size_t rowBytes = (static_cast<size_t>(colors) * png.Width * bits + 7) / 8;
  r.width = png.Width;
  r.height = png.Height;
  r.alpha = !alpha.empty() || !png.Transparency.empty();
  r.rgba.assign(static_cast<size_t>(r.width) * r.height * 4, 0);
  const auto* t = reinterpret_cast<const uint8_t*>(png.Transparency.data());
  const size_t tn = png.Transparency.size();
  // Index counts samples within the row, not pixels. Samples under 8 bits are packed from the high
  // bit down: at 2 bits, index 5 starts at bit 10, so byte 1 is shifted right by 8 - 2 - 2 = 4 and
  // masked with 3. Samples past the end of short data read as 0.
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
        // An index beyond the palette leaves the pixel black, from the zero fill above.
        if (static_cast<int32_t>(i) < png.PaletteCount)
          for (int k = 0; k < 3; ++k) q[k] = static_cast<uint8_t>(png.Palette[i * 3 + k]);
        // The transparency table may be shorter than the palette; entries it does not reach stay
        // opaque.
        if (i < tn) q[3] = t[i];
      } else if (colors == 1) {
        const uint32_t v = sample(static_cast<size_t>(y), x);
        // Stretches the sample to the full 0 to 255 range: a 2-bit 2 becomes 2 * 255 / 3 = 170,
        // and an 8-bit value is unchanged.
        const auto g = static_cast<uint8_t>(v * 255 / ((1u << bits) - 1));
        q[0] = q[1] = q[2] = g;
        // The tRNS grey key is given at the file's bit depth.
        if (tn >= 2 && png.BitDepth <= 8 && ((t[0] << 8) | t[1]) == static_cast<int>(v)) q[3] = 0;
      } else {
        for (int k = 0; k < 3; ++k) q[k] = static_cast<uint8_t>(sample(static_cast<size_t>(y), x * 3 + k));
        // The RGB key is three 16-bit big-endian numbers, so at 8 bits the values to compare sit
        // in the low bytes 1, 3 and 5.
        if (tn >= 6 && png.BitDepth == 8 && t[1] == q[0] && t[3] == q[1] && t[5] == q[2]) q[3] = 0;
      }
      // A separate alpha plane overrides whatever the key or table set. Pixels missing from a
      // short plane become opaque.
      if (!alpha.empty()) {
        const size_t at = static_cast<size_t>(y) * r.width + x;
        q[3] = at < alpha.size() ? static_cast<uint8_t>(alpha[at]) : 255;
      }
    }
  }
  return true;
}

// Picks the decoder from the leading bytes, never from the file name. Each test checks the length
// first, so a short file is not read past its end. False comes with error set; exceptions not
// caught here go on to RunPicture.
bool Decode(const std::string& bytes, Raster& r, std::string& error) {
  const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
  const size_t n = bytes.size();
  plat::TMemoryStream m;
  m.SetBytes(bytes);
  if (n >= 8 && std::memcmp(b, "\x89PNG\r\n\x1a\n", 8) == 0) return DecodePNG(bytes, r, error);
  // These four bytes are shared by GIF87a and GIF89a; the decoder's VersionOK settles the rest.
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
    // Transparency is taken from the first image's control block, replacing what FromBitmap set.
    // Without it every alpha byte is forced to 255.
    r.alpha = first.ControlValid && first.TransparentFlag;
    if (!r.alpha)
      for (size_t i = 3; i < r.rgba.size(); i += 4) r.rgba[i] = 255;
    return true;
  }
  if (n >= 2 && b[0] == 0xFF && b[1] == 0xD8) {
    engine::TPDFJPEGImage jpeg;
    jpeg.LoadFromStream(m);
    plat::TBitmap& bmp = jpeg.GetBitmap();
    // Warnings and errors are reported but do not fail the command; an empty bitmap does.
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

// The output is written after decoding has succeeded, so a picture that fails to decode leaves an
// existing OUT file untouched.
int RunPicture(const std::vector<std::string>& args) {
  if (args.size() != 2) return Fail("picture", "expected IN OUT.pam");
  std::string bytes;
  if (!probe::ReadFile(args[0], bytes)) return Fail("picture", "cannot read " + args[0]);
  Raster r;
  std::string error;
  // A picture too large for memory is refused, as the renderer refuses it.
  try {
    if (!Decode(bytes, r, error)) return Fail("picture", error);
  } catch (const plat::EOutOfResources& e) {
    return Fail("picture", e.what());
  } catch (const std::bad_alloc&) {
    return Fail("picture", "out of memory");
  }
  if (!WriteFile(args[1], probe::RGBAToPAM(r.width, r.height, r.alpha, r.rgba))) return Fail("picture", "cannot write " + args[1]);
  return 0;
}

// Encodes into a memory stream and writes OUT at the end, so an unknown format or an exception
// from a writer leaves that file alone.
int RunPictureWrite(const std::vector<std::string>& args) {
  const char* cmd = "picture-write";
  if (args.size() < 3) return Fail(cmd, "expected FORMAT IN.pam OUT");
  // The three fixed arguments come first and options start at the fourth, which is why the count
  // is checked before this. Anything left over as positional is refused.
  const probe::Args options({args.begin() + 3, args.end()}, {"--quality", "--dpi"}, {"--lossless"});
  if (!options.Positional().empty()) return Fail(cmd, "unknown option " + options.Positional()[0]);
  // These values mean "not given": the checks below then leave the writer's own quality and
  // resolution in place.
  int32_t quality = -1, dpi = 0;
  if (options.Has("--quality") && !ParseInt(options.Value("--quality"), quality))
    return Fail(cmd, "unknown option --quality");
  if (options.Has("--dpi") && !ParseInt(options.Value("--dpi"), dpi)) return Fail(cmd, "unknown option --dpi");
  const bool lossless = options.Has("--lossless");
  std::string bytes, error;
  if (!probe::ReadFile(args[1], bytes)) return Fail(cmd, "cannot read " + args[1]);
  plat::TBitmap bmp;
  if (!probe::PAMToBitmap(bytes, bmp, error, true)) return Fail(cmd, error);
  const bool hasAlpha = bmp.PixelFormat() == plat::pf32bit;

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
      // Values above 100 are capped, so 150 becomes 100. Zero or less keeps the default here,
      // whereas jp2 accepts 0 as a quality.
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
      // A 24-bit bitmap has no room for alpha, so transparency is dropped for this format.
      bmp.SetPixelFormat(plat::pf24bit);
      // BMP stores resolution in pixels per metre, and an inch is 25.4 mm: 300 dpi gives 300000 /
      // 25.4, cut to 11811.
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
// FORMAT is compared exactly with these five names, so "jpg" is refused. A new option must also be
// added to the lists given to probe::Args.
PDFPROBE_COMMAND("picture-write", "png|gif|jpeg|jp2|bmp IN.pam OUT [--quality N] [--dpi N] [--lossless]",
                 RunPictureWrite);
