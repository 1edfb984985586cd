// Replays the watermark fuzz seeds and every input the fuzzer once stopped
// on, so that a fixed fault stays fixed.
#include <gtest/gtest.h>

#include <filesystem>

#include "testing/FuzzReplay.h"

#define TOOLKIT_FUZZ_NO_ENTRY
#include "toolkit/document/fuzz/toolkit_watermark_fuzzer.cpp"

TEST(ToolkitWatermarkFuzzReplay, EverySeedRunsQuickly) {
  testsupport::ReplayFuzzInputs(std::filesystem::path(CORVANE_TEST_DATA) / "watermark",
                                toolkit_watermark_fuzz::RunInput);
}
