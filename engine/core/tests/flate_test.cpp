/*
 * Packs text with FlateCompressText and inflates it again, checking both the bytes and the
 * reported status. Cut, altered and foreign input must give at most what could be inflated, and a
 * cap must stop output that is far larger than its packed form.
 */
#include "engine/core/CorvaneFlate.h"

#include <gtest/gtest.h>

#include <string>

namespace engine {
namespace {

std::string Sample(size_t n) {
  std::string s;
  s.reserve(n);
  for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char>((i * 31 + i / 7) & 0xFF));
  return s;
}

TEST(FlateTest, RoundTrip) {
  for (size_t n : {size_t{1}, size_t{255}, size_t{70000}}) {
    SCOPED_TRACE(n);
    std::string plain = Sample(n);
    std::string packed = FlateCompressText(plain);
    ASSERT_FALSE(packed.empty());
    EXPECT_EQ(static_cast<uint8_t>(packed[0]), 0x78);  // zlib header
    FlateStatus st;
    EXPECT_EQ(FlateDecompressText(packed, kMaxDecodedStreamBytes, &st), plain);
    EXPECT_EQ(st, FlateStatus::Ok);
  }
  // Empty text packs to nothing, not to a bare zlib header, and unpacks to nothing.
  EXPECT_EQ(FlateCompressText(""), "");
  EXPECT_EQ(FlateDecompressText(""), "");
}

TEST(FlateTest, DamagedInputYieldsWhatInflated) {
  std::string plain = Sample(50000);
  std::string packed = FlateCompressText(plain);
  FlateStatus st;

  std::string cut = FlateDecompressText(packed.substr(0, packed.size() / 2),
                                        kMaxDecodedStreamBytes, &st);
  EXPECT_EQ(st, FlateStatus::Truncated);
  EXPECT_GT(cut.size(), 0u);
  EXPECT_EQ(cut, plain.substr(0, cut.size()));

  std::string corrupt = packed;
  // Where the flipped bits are noticed depends on the packed data, so only an upper bound on the
  // output is checked.
  corrupt[packed.size() / 2] ^= 0x55;
  corrupt[packed.size() / 2 + 1] ^= 0xAA;
  std::string partial = FlateDecompressText(corrupt, kMaxDecodedStreamBytes, &st);
  EXPECT_LE(partial.size(), plain.size());

  // A zlib stream has 8 in the low half of its first byte; the letter n is 0x6E, so the header
  // already fails.
  EXPECT_EQ(FlateDecompressText("not zlib at all", kMaxDecodedStreamBytes, &st), "");
  EXPECT_EQ(st, FlateStatus::DataError);
}

TEST(FlateTest, OutputIsCapped) {
  std::string zeros(1 << 20, '\0');
  std::string bomb = FlateCompressText(zeros);
  FlateStatus st;
  std::string out = FlateDecompressText(bomb, 1000, &st);
  EXPECT_EQ(st, FlateStatus::OutputCapped);
  EXPECT_EQ(out, std::string(1000, '\0'));
  // Exactly at the cap the whole stream fits.
  EXPECT_EQ(FlateDecompressText(bomb, zeros.size(), &st).size(), zeros.size());
}

}  // namespace
}  // namespace engine
