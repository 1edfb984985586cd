// Replays the content fuzz seeds and every input the fuzzer once stopped on.
#include <gtest/gtest.h>

#include <filesystem>

#include "testing/FuzzReplay.h"

#define INTERPRET_FUZZ_NO_ENTRY
#include "engine/render/fuzz/interpret_fuzzer.cpp"

TEST(InterpretFuzzReplay, EverySeedRunsQuickly) {
  testsupport::ReplayFuzzInputs(std::filesystem::path(CORVANE_TEST_DATA) / "interpret", interpret_fuzz::RunInput);
}
