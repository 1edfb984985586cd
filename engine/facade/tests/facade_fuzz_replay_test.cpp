// Replays the facade fuzz seeds and every input the fuzzer once stopped on,
// so that a fixed fault stays fixed.
#include <gtest/gtest.h>

#include <filesystem>

#include "testing/FuzzReplay.h"

#define FACADE_FUZZ_NO_ENTRY
#include "engine/facade/fuzz/facade_fuzzer.cpp"

TEST(FacadeFuzzReplay, EverySeedRunsQuickly) {
  testsupport::ReplayFuzzInputs(std::filesystem::path(CORVANE_TEST_DATA) / "facade", facade_fuzz::RunInput);
}
