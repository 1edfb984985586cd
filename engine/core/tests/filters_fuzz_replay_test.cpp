// Replays the stream-filter fuzz seeds and every input the fuzzer once
// crashed on, so that a fixed crash stays fixed.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "testing/FuzzReplay.h"

#include "engine/core/fuzz/filters_fuzzer.cpp"

TEST(FiltersFuzzReplay, EverySeedRunsQuickly) {
  testsupport::ReplayFuzzInputs(std::filesystem::path(CORVANE_TEST_DATA) / "filters", LLVMFuzzerTestOneInput);
}
