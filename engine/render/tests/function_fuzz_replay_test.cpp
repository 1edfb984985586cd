// Replays the function fuzz seeds and every input the fuzzer once stopped on.
#include <gtest/gtest.h>

#include <filesystem>

#include "testing/FuzzReplay.h"

#define FUNCTION_FUZZ_NO_ENTRY
#include "engine/render/fuzz/function_fuzzer.cpp"

TEST(FunctionFuzzReplay, EverySeedRunsQuickly) {
  testsupport::ReplayFuzzInputs(std::filesystem::path(CORVANE_TEST_DATA) / "function", function_fuzz::RunInput);
}
