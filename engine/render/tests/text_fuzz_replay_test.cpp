// Replays the text fuzz seeds and every input the fuzzer once stopped on.
#include <gtest/gtest.h>

#include <filesystem>

#include "testing/FuzzReplay.h"

#define TEXT_FUZZ_NO_ENTRY
#include "engine/render/fuzz/text_fuzzer.cpp"

TEST(TextFuzzReplay, EverySeedRunsQuickly) {
  testsupport::ReplayFuzzInputs(std::filesystem::path(CORVANE_TEST_DATA) / "text", text_fuzz::RunInput);
}
