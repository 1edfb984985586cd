// pdfprobe tiff IN
//   Parses a TIFF with the engine's TIFF reader and prints
//   {"pages":[{"width","height","bitsPerSample","samplesPerPixel",
//   "compression","dpiX","dpiY"}]}, compression as the engine's code (0
//   unknown, 1 Group 4, 2 none, 3 LZW, 4 Group 3 1-D, 5 Group 3 2-D,
//   6 PackBits, 7 JPEG, 8 Deflate), resolutions in dots per inch (0 absent).
// pdfprobe tiff-page IN N OUT.pam
//   Decodes page N (1-based) through the multi-page TIFF graphic into a PAM.
// pdfprobe tiff-write OUT.tif --compression none|lzw|deflate|packbits|g3|g3-2d|g4|jpeg
//                    [--quality N] [--dpi N] IN.pam...
//   Writes one page per input through the graphic's page appending; the
//   CCITT kinds reduce each input to black and white first.
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "PAM.h"
#include "Probe.h"
#include "engine/images/CorvaneTIFF.h"
#include "engine/images/TIFFImage.h"
#include "platform/PlatText.h"

namespace {

using probe::Fail;
using probe::ParseInt;
using probe::WriteFile;

// Builds the whole line in memory and prints it last, so a file that is refused puts nothing on
// standard output. A valid file with no pages gives an empty list.
int RunTiff(const std::vector<std::string>& args) {
  if (args.size() != 1) return Fail("tiff", "expected IN");
  std::string bytes;
  if (!probe::ReadFile(args[0], bytes)) return Fail("tiff", "cannot read " + args[0]);
  engine::TPDFTIFF tiff;
  tiff.LoadFromString(bytes);
  if (!tiff.Valid) return Fail("tiff", "not a TIFF file");
  std::string out = "{\"pages\":[";
  for (int32_t n = 1; n <= tiff.NumPages; ++n) {
    // A fresh record for each page, so nothing read for one page can show up in the next.
    engine::TTIFFPage p;
    tiff.GetPage(n, p);
    if (n > 1) out += ",";
    out += "{\"width\":" + std::to_string(p.Width) + ",\"height\":" + std::to_string(p.Height) +
           ",\"bitsPerSample\":" + std::to_string(p.BitsPerSample) +
           ",\"samplesPerPixel\":" + std::to_string(p.SamplesPerPixel) +
           ",\"compression\":" + std::to_string(p.Compression) + ",\"dpiX\":" + std::to_string(p.XResolution) +
           ",\"dpiY\":" + std::to_string(p.YResolution) + "}";
  }
  out += "]}\n";
  probe::WriteStdout(out);
  return 0;
}

// The page number can be checked only after loading, since the page count comes from the file.
// Load and page selection share one try block, so a plat::Exception from either ends as an
// ordinary failure message.
int RunTiffPage(const std::vector<std::string>& args) {
  int32_t n = 0;
  if (args.size() != 3 || !ParseInt(args[1], n)) return Fail("tiff-page", "expected IN N OUT.pam");
  engine::TTIFFImage image;
  try {
    image.LoadFromFile(plat::Utf8ToUtf16(args[0]));
    if (n < 1 || n > image.GetPageCount())
      return Fail("tiff-page", "page " + args[1] + " of " + std::to_string(image.GetPageCount()));
    // The command counts pages from 1 and the graphic from 0, so page 3 is index 2. Page 1 is not
    // selected explicitly; it relies on loading having left the first page current.
    if (n > 1) image.SetPageIndex(n - 1);
  } catch (const plat::Exception& e) {
    return Fail("tiff-page", e.what());
  }
  // Only a warning: the bitmap is still converted and written, and the exit status stays 0 if that
  // works.
  if (image.Aborting) std::cerr << "pdfprobe tiff-page: page incomplete: " << image.ReadError << "\n";
  plat::TBitmap bitmap;
  image.AssignTo(bitmap);
  if (!WriteFile(args[2], probe::BitmapToPAM(bitmap))) return Fail("tiff-page", "cannot write " + args[2]);
  return 0;
}

// Appends every input as a page to one memory stream and writes OUT after the last one. A bad
// input in the middle therefore ends the command with OUT untouched.
int RunTiffWrite(const std::vector<std::string>& args) {
  static const std::map<std::string, plat::TTIFFCompression> kinds = {
      {"none", plat::TTIFFCompression::Uncompressed}, {"lzw", plat::TTIFFCompression::LZW},
      {"deflate", plat::TTIFFCompression::Deflate},   {"packbits", plat::TTIFFCompression::PackBits},
      {"g3", plat::TTIFFCompression::G3_1D},          {"g3-2d", plat::TTIFFCompression::G3_2D},
      {"g4", plat::TTIFFCompression::G4},             {"jpeg", plat::TTIFFCompression::JPEG},
  };
  // Must come before the options are parsed, because args.begin() + 1 is not valid on an empty
  // list.
  if (args.empty()) return Fail("tiff-write", "expected OUT.tif --compression KIND IN.pam...");
  // OUT has to be the first argument. It is cut off here, so the positional arguments left are the
  // input pictures alone.
  const probe::Args options({args.begin() + 1, args.end()}, {"--compression", "--quality", "--dpi"});
  // Leaving out --compression is accepted and writes uncompressed pages.
  plat::TTIFFCompression kind = plat::TTIFFCompression::Uncompressed;
  if (options.Has("--compression")) {
    const auto found = kinds.find(options.Value("--compression"));
    if (found == kinds.end()) return Fail("tiff-write", "unknown compression " + options.Value("--compression"));
    kind = found->second;
  }
  int32_t quality = 90, dpi = 0;
  if (options.Has("--quality") && !ParseInt(options.Value("--quality"), quality)) return Fail("tiff-write", "bad quality");
  if (options.Has("--dpi") && !ParseInt(options.Value("--dpi"), dpi)) return Fail("tiff-write", "bad dpi");
  const std::vector<std::string>& inputs = options.Positional();
  if (inputs.empty()) return Fail("tiff-write", "no input pictures");
  // True for g3, g3-2d and g4, whose coding knows only black and white pixels.
  const bool ccitt = kind == plat::TTIFFCompression::G3_1D || kind == plat::TTIFFCompression::G3_2D ||
                     kind == plat::TTIFFCompression::G4;
  plat::TMemoryStream file;
  for (size_t i = 0; i < inputs.size(); ++i) {
    std::string bytes, error;
    if (!probe::ReadFile(inputs[i], bytes)) return Fail("tiff-write", "cannot read " + inputs[i]);
    // A new graphic for each input, so the pixel format and parameters set for one page do not
    // carry over to the next.
    engine::TTIFFImage page;
    if (!probe::PAMToBitmap(bytes, page.Bitmap, error)) return Fail("tiff-write", inputs[i] + ": " + error);
    // Done before the parameters are filled in, so they describe the bitmap that is really
    // encoded.
    if (ccitt) page.Bitmap.SetPixelFormat(plat::pf1bit);
    page.IOParams.Width = page.Bitmap.Width();
    page.IOParams.Height = page.Bitmap.Height();
    page.IOParams.Compression = kind;
    page.IOParams.JPEGQuality = quality;
    page.IOParams.DpiX = page.IOParams.DpiY = dpi;
    // Counts from 0: with three inputs the pages get 0, 1 and 2. The same stream is passed each
    // time, so each page joins those already in it.
    page.IOParams.PageIndex = static_cast<int32_t>(i);
    try {
      page.SaveToStream(file);
    } catch (const plat::Exception& e) {
      return Fail("tiff-write", e.what());
    }
  }
  if (!WriteFile(args[0], file.Bytes())) return Fail("tiff-write", "cannot write " + args[0]);
  return 0;
}

}  // namespace

PDFPROBE_COMMAND("tiff", "tiff IN", RunTiff);
PDFPROBE_COMMAND("tiff-page", "tiff-page IN N OUT.pam", RunTiffPage);
PDFPROBE_COMMAND("tiff-write",
                 "tiff-write OUT.tif --compression none|lzw|deflate|packbits|g3|g3-2d|g4|jpeg [--quality N] "
                 "[--dpi N] IN.pam...",
                 RunTiffWrite);
