// Replays the TrueType fuzz seeds and every input the fuzzer once stopped
// on, so that a fixed fault stays fixed.
#include <gtest/gtest.h>

#include <filesystem>

#include "testing/FuzzReplay.h"

#define TRUETYPE_FUZZ_NO_ENTRY
#include "engine/fonts/fuzz/truetype_fuzzer.cpp"

TEST(TrueTypeFuzzReplay, EverySeedRunsQuickly) {
  testsupport::ReplayFuzzInputs(std::filesystem::path(CORVANE_TEST_DATA) / "truetype_fuzz", truetype_fuzz::RunInput);
}
