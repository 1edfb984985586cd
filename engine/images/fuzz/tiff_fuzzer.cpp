// The TIFF reader on arbitrary bytes: the page parse of every IFD and both
// decoders on every page, then the multi-page graphic's load of the first
// page and its PDF data. Pages are decoded only up to 2^20 pixels here to keep runs fast; the
// caps themselves are tested elsewhere.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/images/CorvaneTIFF.h"
#include "engine/images/TIFFImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  engine::TPDFTIFF tiff;
  tiff.LoadFromString(bytes);
  for (int32_t n = 1; n <= tiff.NumPages && n <= 8; ++n) {
    engine::TTIFFPage page;
    tiff.GetPage(n, page);
    if (static_cast<int64_t>(page.Width) * page.Height > (int64_t{1} << 20)) continue;
    tiff.DecodeUncompressedPage(n);
    tiff.DecodeLZWPage(n);
  }
  if (size > 0 && (data[0] == 'I' || data[0] == 'M') && tiff.Valid && tiff.NumPages > 0) {
    engine::TTIFFPage first;
    tiff.GetPage(1, first);
    if (static_cast<int64_t>(first.Width) * first.Height <= (int64_t{1} << 20)) {
      engine::TTIFFImage image;
      plat::TMemoryStream stream;
      stream.SetBytes(bytes);
      try {
        image.LoadFromStream(stream);
        plat::TMemoryStream out;
        image.CreatePDFStream(out);
      } catch (const plat::Exception&) {
      }
    }
  }
  return 0;
}
