// Replays the document load-and-save fuzz seeds and every input the fuzzer
// once stopped on, so that a fixed fault stays fixed.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "testing/TestSupport.h"

#define DOCUMENT_FUZZ_NO_ENTRY
#include "engine/core/fuzz/document_fuzzer.cpp"

TEST(DocumentFuzzReplay, EverySeedRunsQuickly) {
  const std::filesystem::path dir = std::filesystem::path(CORVANE_TEST_DATA) / "document";
  ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
  int replayed = 0;
  for (const auto& file : testsupport::FilesIn(dir)) {
    SCOPED_TRACE(file.filename().string());
    const std::string bytes = testsupport::ReadFile(file);
    const auto start = std::chrono::steady_clock::now();
    document_fuzz::RunInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    ++replayed;
  }
  EXPECT_GT(replayed, 0);
}
