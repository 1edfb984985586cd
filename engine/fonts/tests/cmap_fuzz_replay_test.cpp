// Replays the code-map fuzz seeds and every input the fuzzer once stopped on,
// so that a fixed fault stays fixed.
#include <gtest/gtest.h>

#include <filesystem>

#include "testing/FuzzReplay.h"

#define CMAP_FUZZ_NO_ENTRY
#include "engine/fonts/fuzz/cmap_fuzzer.cpp"

TEST(CMapFuzzReplay, EverySeedRunsQuickly) {
  testsupport::ReplayFuzzInputs(std::filesystem::path(CORVANE_TEST_DATA) / "cmap_fuzz", cmap_fuzz::RunInput);
}
