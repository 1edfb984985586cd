// Replays the toolkit filter-chain fuzz seeds and every input the fuzzer
// once crashed on, so that a fixed crash stays fixed.
#include <gtest/gtest.h>

#include <filesystem>

#include "testing/FuzzReplay.h"

#include "toolkit/objects/fuzz/tk_filters_fuzzer.cpp"

TEST(ToolkitFiltersFuzzReplay, EverySeedRunsQuickly) {
  testsupport::ReplayFuzzInputs(std::filesystem::path(CORVANE_TEST_DATA) / "tk_filters", LLVMFuzzerTestOneInput);
}
