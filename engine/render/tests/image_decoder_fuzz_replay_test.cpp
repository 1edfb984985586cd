// Replays the image decoder's fuzz seeds and every input the fuzzer once
// stopped on.
#include <gtest/gtest.h>

#include <filesystem>

#include "testing/FuzzReplay.h"

#define IMAGE_DECODER_FUZZ_NO_ENTRY
#include "engine/render/fuzz/image_decoder_fuzzer.cpp"

TEST(ImageDecoderFuzzReplay, EverySeedRunsQuickly) {
  testsupport::ReplayFuzzInputs(std::filesystem::path(CORVANE_TEST_DATA) / "image_decoder",
                                image_decoder_fuzz::RunInput);
}
