// Replays the picture readers' fuzz seeds and every input that once crashed
// or hung a target, through the targets' own bodies.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/images/fuzz/PictureFuzz.h"
#include "testing/FuzzReplay.h"

namespace {

namespace fs = std::filesystem;

fs::path Inputs(const char* folder) { return fs::path(CORVANE_TEST_DATA) / folder; }

TEST(PictureFuzzReplay, PNG) { testsupport::ReplayFuzzInputs(Inputs("png_fuzz"), picturefuzz::FuzzPNG); }
TEST(PictureFuzzReplay, GIF) { testsupport::ReplayFuzzInputs(Inputs("gif_fuzz"), picturefuzz::FuzzGIF); }
TEST(PictureFuzzReplay, JPEG) { testsupport::ReplayFuzzInputs(Inputs("jpeg_fuzz"), picturefuzz::FuzzJPEG); }
TEST(PictureFuzzReplay, JPEG2000) {
  testsupport::ReplayFuzzInputs(Inputs("jpeg2000_fuzz"), picturefuzz::FuzzJPEG2000);
}
TEST(PictureFuzzReplay, BMP) { testsupport::ReplayFuzzInputs(Inputs("bmp_fuzz"), picturefuzz::FuzzBMP); }

}  // namespace
