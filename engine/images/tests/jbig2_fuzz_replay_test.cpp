// Replays inputs the fuzz target once crashed or stalled on, in the fuzz
// target's format: each must decode or fail cleanly, quickly.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "engine/images/CorvaneJBIG2.h"
#include "jbig2_test_writer.h"
#include "testing/TestSupport.h"

using namespace engine;

namespace {

TEST(JBIG2Fuzz, ReplaysStayFixed) {
  const std::filesystem::path dir = std::filesystem::path(CORVANE_TEST_DATA) / "jbig2_fuzz";
  ASSERT_TRUE(std::filesystem::is_directory(dir));
  for (const auto& file : testsupport::FilesIn(dir)) {
    SCOPED_TRACE(file.filename().string());
    const jbig2test::Bytes in = jbig2test::ReadFileBytes(file.string());
    ASSERT_FALSE(in.empty());
    TJBIG2ByteArray globals, page;
    // Bit 0 of the first byte says globals come first, after a two-byte big-endian length. The
    // length is clamped to what remains: for 01 00 02 a b c, n is 2, globals are a b and the page
    // is c; a length of FFFF would leave the page empty.
    if ((in[0] & 1) && in.size() >= 3) {
      size_t n = std::min<size_t>((static_cast<size_t>(in[1]) << 8) | in[2], in.size() - 3);
      globals.assign(in.begin() + 3, in.begin() + 3 + n);
      page.assign(in.begin() + 3 + n, in.end());
    } else {
      page.assign(in.begin() + 1, in.end());
    }
    const auto start = std::chrono::steady_clock::now();
    TVRXJBIG2Decoder d;
    if (in[0] & 2) {
      d.ClipWidth = 33;
      d.ClipHeight = 17;
    }
    try {
      // An EJBIG2Error counts as a clean failure; an exception of another type escapes the catch
      // and fails the test.
      d.DecodePage(page, globals);
    } catch (const EJBIG2Error&) {
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(120));
  }
}

}  // namespace
