// Fax-coded test pictures: a scan-like page of bits and its coding by the
// TIFF writer's fax coders.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/PlatBitmap.h"
#include "platform/PlatTIFF.h"

namespace faxtest {

// A scan-like page of W x H bits (1 = black): text in bands, a rule, blank
// margins, and a black block at the bottom right.
inline std::vector<uint8_t> ScanBits(int32_t W, int32_t H) {
  const int32_t rb = (W + 7) / 8;
  std::vector<uint8_t> bits(static_cast<size_t>(rb) * H, 0);
  uint32_t seed = 4242;
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      seed = seed * 1103515245u + 12345u;
      const bool margin = x < W / 12 || x >= W - W / 12;
      const bool text = (y / 17) % 3 == 1 && (x / 9) % 5 != 4 && ((seed >> 16) % 7) < 3;
      const bool black = (!margin && (text || y % 89 == 40)) || (x > W * 3 / 4 && y > H * 4 / 5);
      if (black) bits[static_cast<size_t>(y) * rb + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
  return bits;
}

// The data of a little-endian TIFF's first strip and its photometric
// interpretation, from the first directory; false when it has none.
inline bool TIFFStrip(const std::string& Tiff, std::string& Data, uint32_t& Photometric) {
  auto u16 = [&](size_t At) { return static_cast<uint32_t>(static_cast<uint8_t>(Tiff[At]) | static_cast<uint8_t>(Tiff[At + 1]) << 8); };
  auto u32 = [&](size_t At) { return u16(At) | u16(At + 2) << 16; };
  if (Tiff.size() < 8 || Tiff.compare(0, 2, "II") != 0) return false;
  const size_t ifd = u32(4);
  uint32_t offset = 0, count = 0;
  Photometric = 0;
  for (uint32_t i = 0, n = u16(ifd); i < n; ++i) {
    const size_t e = ifd + 2 + 12 * i;
    const uint32_t tag = u16(e), type = u16(e + 2);
    const uint32_t value = type == 3 ? u16(e + 8) : u32(e + 8);
    if (tag == 273) offset = value;
    if (tag == 279) count = value;
    if (tag == 262) Photometric = value;
  }
  if (!offset || !count || offset + count > Tiff.size()) return false;
  Data = Tiff.substr(offset, count);
  return true;
}

// The bits coded by the TIFF writer's fax coders: the data of the page's
// one strip. Coded 1 bits are black (photometric WhiteIsZero).
inline std::string FaxCoded(const std::vector<uint8_t>& Bits, int32_t W, int32_t H, plat::TTIFFCompression Compression) {
  plat::TBitmap bitmap(W, H, plat::pf1bit);
  bitmap.SetPalette({plat::RGBQuad(255, 255, 255), plat::RGBQuad(0, 0, 0)});
  const int32_t rb = (W + 7) / 8;
  for (int32_t y = 0; y < H; ++y) std::memcpy(bitmap.ScanLine(y), Bits.data() + static_cast<size_t>(y) * rb, rb);
  std::string tiff;
  plat::TTIFFParams params;
  params.Compression = Compression;
  plat::WriteTIFFPage(tiff, bitmap, params, false);
  std::string data;
  uint32_t photometric = 0;
  EXPECT_TRUE(TIFFStrip(tiff, data, photometric));
  EXPECT_EQ(photometric, 0u);
  return data;
}

}  // namespace faxtest
