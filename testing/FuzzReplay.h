// Replays the saved inputs of a fuzz target in a normal test, so a fixed
// crash or hang stays fixed.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "testing/TestSupport.h"

namespace testsupport {

// Runs `run` on every file of the folder (sorted by name); each input must
// finish within five seconds, and the folder must hold at least one.
template <typename Run>
void ReplayFuzzInputs(const std::filesystem::path& dir, Run run) {
  ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
  int replayed = 0;
  for (const auto& file : FilesIn(dir)) {
    SCOPED_TRACE(file.filename().string());
    const std::string bytes = ReadFile(file);
    const auto start = std::chrono::steady_clock::now();
    run(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    ++replayed;
  }
  EXPECT_GT(replayed, 0);
}

}  // namespace testsupport
