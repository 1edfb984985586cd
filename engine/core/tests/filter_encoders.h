// Reference encoders for the stream filter tests: each is the plain textbook
// form of the encoder side, so that decoders can be checked by round trips.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <map>
#include <random>
#include <string>

namespace filtertest {

inline std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

inline std::string RandomBytes(size_t n, uint32_t seed, int alphabet = 256) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng() % alphabet);
  return s;
}

inline std::string Deflate(const std::string& data) {
  uLongf size = compressBound(data.size());
  std::string out(size, '\0');
  if (compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
               data.size()) != Z_OK)
    return {};
  out.resize(size);
  return out;
}

// Packs codes of varying widths, most or least significant bit first.
class BitWriter {
 public:
  explicit BitWriter(bool msbFirst) : msb_(msbFirst) {}
  void Put(uint32_t code, int width) {
    for (int i = 0; i < width; ++i) {
      const uint32_t bit = msb_ ? (code >> (width - 1 - i)) & 1 : (code >> i) & 1;
      if (bits_ % 8 == 0) out_.push_back('\0');
      if (bit) out_.back() = static_cast<char>(out_.back() | (msb_ ? 0x80 >> (bits_ % 8) : 1 << (bits_ % 8)));
      ++bits_;
    }
  }
  const std::string& Data() const { return out_; }

 private:
  bool msb_;
  size_t bits_ = 0;
  std::string out_;
};

// A plain LZW encoder that mirrors the decoder's code-width timing; it clears
// the table before it overflows.
inline std::string LzwEncode(const std::string& data, bool early, bool msbFirst, int initialSize, bool writeEnd = true) {
  const uint32_t clear = 1u << (initialSize - 1);
  BitWriter w(msbFirst);
  std::map<std::string, uint32_t> dict;
  uint32_t next = 0;
  int width = initialSize;
  bool first = true;
  auto reset = [&] {
    dict.clear();
    for (uint32_t i = 0; i < clear; ++i) dict[std::string(1, static_cast<char>(i))] = i;
    next = clear + 2;
    width = initialSize;
    first = true;
  };
  auto emit = [&](uint32_t code) {
    w.Put(code, width);
    if (first) {
      first = false;
      return;
    }
    // The decoder fills a slot after every code but the first.
    if (next >= (1u << width) - (early ? 2u : 1u) && width < 12) ++width;
    ++next;
  };
  reset();
  w.Put(clear, width);
  std::string cur;
  for (char c : data) {
    std::string ext = cur + c;
    if (dict.count(ext)) {
      cur = ext;
      continue;
    }
    emit(dict[cur]);
    dict[ext] = next;
    cur = std::string(1, c);
    if (next >= 4000) {
      emit(dict[cur]);
      w.Put(clear, width);
      reset();
      cur.clear();
    }
  }
  if (!cur.empty()) emit(dict[cur]);
  if (writeEnd) w.Put(clear + 1, width);
  return w.Data();
}

// Applies PNG filter `type` to each row (the encoder side), for round trips.
inline std::string PngEncode(const std::string& raw, size_t rowBytes, size_t bpp, int type) {
  std::string out;
  for (size_t r = 0; r * rowBytes < raw.size(); ++r) {
    out.push_back(static_cast<char>(type));
    for (size_t i = 0; i < rowBytes; ++i) {
      auto at = [&](size_t row, size_t col) -> int { return static_cast<uint8_t>(raw[row * rowBytes + col]); };
      const int x = at(r, i);
      const int a = i >= bpp ? at(r, i - bpp) : 0;
      const int b = r > 0 ? at(r - 1, i) : 0;
      const int c = (r > 0 && i >= bpp) ? at(r - 1, i - bpp) : 0;
      int pred = 0;
      if (type == 1) pred = a;
      if (type == 2) pred = b;
      if (type == 3) pred = (a + b) / 2;
      if (type == 4) {
        const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
        pred = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
      }
      out.push_back(static_cast<char>(x - pred));
    }
  }
  return out;
}

// TIFF horizontal differencing of `bpc`-bit components (the encoder side).
inline std::string TiffEncode(const std::string& raw, size_t rowBytes, int colors, int bpc, int columns) {
  std::string out = raw;
  auto get = [](const std::string& s, size_t bit, int n) {
    uint32_t v = 0;
    for (int k = 0; k < n; ++k, ++bit) v = (v << 1) | ((static_cast<uint8_t>(s[bit / 8]) >> (7 - bit % 8)) & 1);
    return v;
  };
  auto put = [](std::string& s, size_t bit, int n, uint32_t v) {
    for (int k = n - 1; k >= 0; --k, ++bit) {
      const char mask = static_cast<char>(0x80 >> (bit % 8));
      s[bit / 8] = static_cast<char>(((v >> k) & 1) ? (s[bit / 8] | mask) : (s[bit / 8] & ~mask));
    }
  };
  for (size_t r = 0; r * rowBytes < raw.size(); ++r) {
    const size_t base = r * rowBytes * 8;
    for (int j = colors; j < colors * columns; ++j) {
      const uint32_t d = get(raw, base + j * bpc, bpc) - get(raw, base + (j - colors) * bpc, bpc);
      put(out, base + j * bpc, bpc, d & ((1u << bpc) - 1));
    }
  }
  return out;
}

// ASCIIHex: two upper-case digits per byte, a blank every 32 bytes, then '>'.
inline std::string HexEncode(const std::string& data) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < data.size(); ++i) {
    const auto b = static_cast<uint8_t>(data[i]);
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
    if (i % 32 == 31) out.push_back(' ');
  }
  return out + ">";
}

// RunLengthDecode input: runs of 3 or more equal bytes as repeats, the rest as
// literals of up to 128 bytes, then the end marker.
inline std::string RunLengthEncode(const std::string& data) {
  std::string out, literal;
  auto flushLiteral = [&] {
    if (literal.empty()) return;
    out.push_back(static_cast<char>(literal.size() - 1));
    out += literal;
    literal.clear();
  };
  size_t i = 0;
  while (i < data.size()) {
    size_t run = 1;
    while (i + run < data.size() && data[i + run] == data[i] && run < 128) ++run;
    if (run >= 3) {
      flushLiteral();
      out.push_back(static_cast<char>(257 - run));
      out.push_back(data[i]);
      i += run;
    } else {
      literal.push_back(data[i++]);
      if (literal.size() == 128) flushLiteral();
    }
  }
  flushLiteral();
  out.push_back(static_cast<char>(128));
  return out;
}

}  // namespace filtertest
