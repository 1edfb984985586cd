// Replays the load-and-save fuzz seeds and every input the fuzzer once
// stopped on, so that a fixed fault stays fixed.
#include <gtest/gtest.h>

#include <filesystem>

#include "testing/FuzzReplay.h"

#define TOOLKIT_FUZZ_NO_ENTRY
#include "toolkit/objects/fuzz/toolkit_load_save_fuzzer.cpp"

TEST(ToolkitLoadSaveFuzzReplay, EverySeedRunsQuickly) {
  testsupport::ReplayFuzzInputs(std::filesystem::path(CORVANE_TEST_DATA) / "load_save", toolkit_fuzz::RunInput);
}
