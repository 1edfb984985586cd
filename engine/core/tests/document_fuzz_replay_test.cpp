// Replays the document load-and-save fuzz seeds and every input the fuzzer
// once stopped on, so that a fixed fault stays fixed.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "testing/FuzzReplay.h"

#define DOCUMENT_FUZZ_NO_ENTRY
#include "engine/core/fuzz/document_fuzzer.cpp"

TEST(DocumentFuzzReplay, EverySeedRunsQuickly) {
  testsupport::ReplayFuzzInputs(std::filesystem::path(CORVANE_TEST_DATA) / "document", document_fuzz::RunInput);
}
