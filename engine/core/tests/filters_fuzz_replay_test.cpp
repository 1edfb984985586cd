// Replays the stream-filter fuzz seeds and every input the fuzzer once
// crashed on, so that a fixed crash stays fixed.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "testing/TestSupport.h"

#include "engine/core/fuzz/filters_fuzzer.cpp"

TEST(FiltersFuzzReplay, EverySeedRunsQuickly) {
  const std::filesystem::path dir = std::filesystem::path(CORVANE_TEST_DATA) / "filters";
  ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
  int replayed = 0;
  for (const auto& file : testsupport::FilesIn(dir)) {
    SCOPED_TRACE(file.filename().string());
    const std::string bytes = testsupport::ReadFile(file);
    const auto start = std::chrono::steady_clock::now();
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    ++replayed;
  }
  EXPECT_GT(replayed, 0);
}
