// Replays the cross-reference fuzz seeds and every input the fuzzer once
// stopped on, so that a fixed fault stays fixed.
#include <gtest/gtest.h>

#include <filesystem>

#include "testing/FuzzReplay.h"

#define XREF_FUZZ_NO_ENTRY
#include "engine/core/fuzz/xref_fuzzer.cpp"

TEST(XRefFuzzReplay, EverySeedRunsQuickly) {
  testsupport::ReplayFuzzInputs(std::filesystem::path(CORVANE_TEST_DATA) / "xref_fuzz", xref_fuzz::RunInput);
}
