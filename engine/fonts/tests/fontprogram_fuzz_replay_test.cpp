// Replays the Type 1 and CFF fuzz seeds and every input the fuzzer once
// stopped on, so that a fixed fault stays fixed.
#include <gtest/gtest.h>

#include <filesystem>

#include "testing/FuzzReplay.h"

#define FONTPROGRAM_FUZZ_NO_ENTRY
#include "engine/fonts/fuzz/fontprogram_fuzzer.cpp"

TEST(FontProgramFuzzReplay, EverySeedRunsQuickly) {
  testsupport::ReplayFuzzInputs(std::filesystem::path(CORVANE_TEST_DATA) / "fontprogram_fuzz",
                                fontprogram_fuzz::RunInput);
}
