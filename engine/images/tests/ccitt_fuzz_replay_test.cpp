// Replays the fuzz target's seeds and the inputs that once crashed it, so a
// fixed crash stays fixed.
#include <gtest/gtest.h>

#include <filesystem>
#include <span>
#include <string>

#include "engine/images/CorvaneCCITT.h"
#include "testing/TestSupport.h"

namespace engine {
namespace {

namespace fs = std::filesystem;

// Inputs of the fuzz target (parameters in the first bytes, as there) run
// through all three procedures without crashing or hanging.
TEST(CCITTFuzzReplay, SeedsAndCrashes) {
  const fs::path dir = fs::path(CORVANE_TEST_DATA) / "ccitt_fuzz";
  if (!fs::exists(dir)) GTEST_SKIP() << "no replay inputs in " << dir;
  int replayed = 0;
  for (const auto& file : testsupport::FilesIn(dir)) {
    SCOPED_TRACE(file.filename().string());
    const std::string input = testsupport::ReadFile(file);
    if (input.size() < 5) continue;
    const auto* p = reinterpret_cast<const uint8_t*>(input.data());
    const int32_t columns = 1 + ((p[1] << 8 | p[2]) & 0xFFF);
    const int32_t rows = (p[3] << 8 | p[4]) & 0xFF;
    const int32_t fillOrder = (p[0] & 0x30) == 0x30 ? 3 : ((p[0] & 0x10) ? 2 : 1);
    const std::span<const uint8_t> data(p + 5, input.size() - 5);
    for (int k : {-1, 0, 1}) {
      TVRXCCITTDecoder d(columns, (p[0] & 0x08) != 0, (p[0] & 0x04) != 0, fillOrder, rows);
      TCCITTByteArray out;
      try {
        if (k < 0)
          d.DecodeMMR(out, data);
        else if (k == 0)
          d.DecodeMH(out, data);
        else
          d.DecodeMR(out, data);
      } catch (const ECCITTError&) {
      }
      EXPECT_EQ(out.size(), size_t(rows) * size_t(d.RowBytes()));
    }
    ++replayed;
  }
  EXPECT_GT(replayed, 0);
}

}  // namespace
}  // namespace engine
