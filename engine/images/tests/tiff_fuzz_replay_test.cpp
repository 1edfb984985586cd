// Replays the TIFF fuzz target's seeds and the inputs that once crashed it,
// through the same calls as the target.
#include <gtest/gtest.h>

#include "engine/images/CorvaneTIFF.h"
#include "engine/images/TIFFImage.h"
#include "testing/FuzzReplay.h"

namespace engine {
namespace {

TEST(TIFFFuzzReplay, SeedsAndCrashes) {
  testsupport::ReplayFuzzInputs(std::string(CORVANE_TEST_DATA) + "/tiff_fuzz", [](const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    TPDFTIFF tiff;
    tiff.LoadFromString(bytes);
    for (int32_t n = 1; n <= tiff.NumPages && n <= 8; ++n) {
      TTIFFPage page;
      tiff.GetPage(n, page);
      if (static_cast<int64_t>(page.Width) * page.Height > (int64_t{1} << 20)) continue;
      tiff.DecodeUncompressedPage(n);
      tiff.DecodeLZWPage(n);
    }
    TTIFFImage image;
    plat::TMemoryStream stream;
    stream.SetBytes(bytes);
    try {
      image.LoadFromStream(stream);
      plat::TMemoryStream out;
      image.CreatePDFStream(out);
    } catch (const plat::Exception&) {
    }
  });
}

}  // namespace
}  // namespace engine
