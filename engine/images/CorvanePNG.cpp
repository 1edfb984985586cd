/*
 * Turns a PNG stream into separately compressed colour and alpha data plus header fields, and
 * writes a bitmap back out as an 8-bit RGB or RGBA PNG. The reader first walks the chunks and
 * gathers the header, palette, transparency and IDAT bytes, then checks the declared size before
 * it inflates anything. Simple pictures keep their IDAT bytes unchanged, while the others are
 * unfiltered, deinterlaced, split into colour and alpha, and compressed again. The writer works on
 * its own 24-bit copy, so alpha, profile, resolution and transparent colour have to be set before
 * SaveToStream is called. Both sides share the big-endian helpers and the chunk CRC.
 */
#include "engine/images/CorvanePNG.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "engine/core/CorvaneFlate.h"
#include "engine/images/ImageLimits.h"

namespace engine {

namespace {

constexpr uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};

// Each byte is widened before the shift, because a first byte of 128 or more shifted by 24 as an
// int would run into the sign bit.
uint32_t Be32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

void PutBe32(std::string& s, uint32_t v) {
  s += static_cast<char>(v >> 24);
  s += static_cast<char>(v >> 16);
  s += static_cast<char>(v >> 8);
  s += static_cast<char>(v);
}

// Samples per pixel and colour samples per pixel of a colour type.
void SampleCounts(uint8_t colorType, int32_t& samples, int32_t& colorSamples) {
  switch (colorType) {
    case 0: samples = 1, colorSamples = 1; break;
    case 2: samples = 3, colorSamples = 3; break;
    case 3: samples = 1, colorSamples = 1; break;
    case 4: samples = 2, colorSamples = 1; break;
    case 6: samples = 4, colorSamples = 3; break;
    default: samples = 0, colorSamples = 0;
  }
}

// The bit depths PNG allows for each colour type.
bool DepthAllowed(uint8_t colorType, int32_t depth) {
  switch (colorType) {
    case 0: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 2:
    case 4:
    case 6: return depth == 8 || depth == 16;
    default: return false;
  }
}

// Predicts a byte from left (a), above (b) and upper left (c) by taking the one nearest to a + b -
// c. With 50, 60 and 40 the estimate is 70, the distances are 20, 10 and 30, so 60 is returned.
// The tie order a, b, c is part of the format; another order would decode wrong pixels.
uint8_t Paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
  if (pb <= pc) return static_cast<uint8_t>(b);
  return static_cast<uint8_t>(c);
}

// Undoes one row's filter in place, running forwards so that row[i - dist] is already restored
// when it is used. prev must hold len bytes of the restored row above, and dist is the byte
// distance to the pixel on the left. Sums wrap modulo 256, as the format requires: 200 + 100 gives
// 44.
void Unfilter(uint8_t filter, uint8_t* row, const uint8_t* prev, size_t len, size_t dist) {
  switch (filter) {
    case 1:
      for (size_t i = dist; i < len; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - dist]);
      break;
    case 2:
      for (size_t i = 0; i < len; ++i) row[i] = static_cast<uint8_t>(row[i] + prev[i]);
      break;
    case 3:
      for (size_t i = 0; i < len; ++i) {
        const int left = i >= dist ? row[i - dist] : 0;
        // The sum is formed as an int, so its carry survives the halving: left 200 and above 101
        // average to 150.
        row[i] = static_cast<uint8_t>(row[i] + ((left + prev[i]) >> 1));
      }
      break;
    case 4:
      for (size_t i = 0; i < len; ++i) {
        const int left = i >= dist ? row[i - dist] : 0;
        const int upLeft = i >= dist ? prev[i - dist] : 0;
        row[i] = static_cast<uint8_t>(row[i] + Paeth(left, prev[i], upLeft));
      }
      break;
    default: break;  // 0, and unknown filters leave the row as it is
  }
}

// Samples are big-endian, so the even bytes are the high ones. Low bytes are dropped without
// rounding: 0x12FF becomes 0x12.
std::string ReduceTo8Bits(const std::string& data) {
  std::string out(data.size() / 2, '\0');
  for (size_t i = 0; i < out.size(); ++i) out[i] = data[2 * i];
  return out;
}

}  // namespace

// Crc is the running value of an earlier call, which lets a checksum continue over separate
// buffers; the reader chains the chunk type and its data this way.
uint32_t PNGCrc32(const void* Data, size_t Size, uint32_t Crc) {
  return static_cast<uint32_t>(::crc32(Crc, static_cast<const Bytef*>(Data), static_cast<uInt>(Size)));
}

// ---- TPNGReader ----

TPNGReader::TPNGReader() = default;

// Errors end the chunk loop rather than raise, and whatever was gathered up to then still goes on
// to the checks and the decoding. A stream with the wrong signature returns before any field is
// changed.
void TPNGReader::LoadFromStream(plat::TStream& Stream) {
  uint8_t sig[8];
  if (Stream.Read(sig, 8) != 8 || std::memcmp(sig, kSignature, 8) != 0) return;
  const int64_t streamSize = Stream.Size();
  bool first = true;
  std::string data;
  for (;;) {
    const int64_t chunkPos = Stream.Position();
    uint8_t head[8];
    if (Stream.Read(head, 8) != 8) break;
    const uint32_t length = Be32(head);
    const std::string type(reinterpret_cast<const char*>(head + 4), 4);
    // IHDR has to come first. IEND stops the loop as soon as its type is seen, so its CRC is not
    // read.
    if (first && type != "IHDR") break;
    if (type == "IEND") break;
    // A length past the end of the stream is a short read.
    if (length > static_cast<uint64_t>(kPNGMaxChunkBytes) ||
        static_cast<int64_t>(length) > streamSize - Stream.Position())
      break;
    const bool keep = type == "IHDR" || type == "PLTE" || type == "tRNS" || type == "pHYs" ||
                      (type == "IDAT" && !ScanOnly);
    const int64_t dataPos = Stream.Position();
    // Chunks are read whole so that their CRC can be checked.
    data.resize(length);
    if (Stream.Read(data.data(), length) != static_cast<int64_t>(length)) break;
    uint8_t crcBytes[4];
    if (Stream.Read(crcBytes, 4) != 4) break;
    // The CRC covers the type and the data but not the length field. A mismatch drops this chunk
    // and ends the loop, keeping the earlier ones.
    const uint32_t crc = PNGCrc32(data.data(), data.size(), PNGCrc32(head + 4, 4));
    if (crc != Be32(crcBytes)) {
      CRCError = true;
      break;
    }
    first = false;
    const auto* d = reinterpret_cast<const uint8_t*>(data.data());
    if (type == "IHDR") {
      if (length < 13) break;
      // A size above INT32_MAX turns negative here and is caught by the sign checks before
      // decoding.
      Width = static_cast<int32_t>(Be32(d));
      Height = static_cast<int32_t>(Be32(d + 4));
      BitDepth = d[8];
      ColorType = d[9];
      CompressionMethod = d[10];
      FilterMethod = d[11];
      InterlaceMethod = d[12];
    } else if (type == "PLTE") {
      Palette = data;
      // This is the position of the palette bytes themselves, whereas the tRNS and IDAT positions
      // point at the chunk's length field, 8 bytes before its data.
      PalettePosition = static_cast<int32_t>(dataPos);
      PaletteCount = static_cast<int32_t>(length / 3);
    } else if (type == "tRNS") {
      Transparency = data;
      TransparencyPosition = static_cast<int32_t>(chunkPos);
    } else if (type == "IDAT") {
      // Zero can stand for "not set", since the signature puts every chunk at position 8 or later.
      // The position is recorded in a scan too, where the data itself is not collected.
      if (FirstIDATPosition == 0) FirstIDATPosition = static_cast<int32_t>(chunkPos);
      if (keep) {
        if (static_cast<int64_t>(ImageData.size() + data.size()) > kPNGMaxChunkBytes) break;
        ImageData += data;
      }
    } else if (type == "pHYs") {
      if (length < 9) break;
      const uint64_t x = Be32(d), y = Be32(d + 4);
      // A zero count would give no usable resolution and would divide by zero in the ratio branch
      // below.
      if (x == 0 || y == 0) {
        DpiX = DpiY = 96;
      } else if (d[8] == 1) {
        // 64-bit products: a large count per metre must not wrap.
        DpiX = static_cast<int32_t>(std::min<uint64_t>(x * 254 / 10000, INT32_MAX));
        // Converts counts per metre to dots per inch, rounding down: 3780 * 254 / 10000 gives 96.
        DpiY = static_cast<int32_t>(std::min<uint64_t>(y * 254 / 10000, INT32_MAX));
      } else {
        // Without the metre unit the counts give only a ratio, so X is fixed at 96 and Y scaled to
        // it: counts 1 and 2 give 96 by 192.
        DpiY = static_cast<int32_t>(std::min<uint64_t>(y * 96 / x, INT32_MAX));
        DpiX = 96;
      }
    }
  }

  const bool decodable = FilterMethod == 0 && CompressionMethod == 0 && Width != 0 && Height != 0 &&
                         (ScanOnly || !ImageData.empty());
  if (!decodable || ScanOnly) return;
  // The depth check comes before SizeAllowed, so a colour type with no sample count is refused
  // before its row size is worked out.
  if (Width < 0 || Height < 0 || Width > kPNGMaxSide || Height > kPNGMaxSide || !DepthAllowed(ColorType, BitDepth) ||
      InterlaceMethod > 1 || !SizeAllowed()) {
    HeaderRejected = true;
    return;
  }
  Decode();
}

// Works out the inflated size from the header, with one filter byte per row: 100 x 50 RGB at 8
// bits is 50 * (1 + 300) = 15050 bytes. Larger pictures must also have enough compressed data to
// reach that size within the allowed ratio.
bool TPNGReader::SizeAllowed() const {
  int32_t samples = 0, colorSamples = 0;
  SampleCounts(ColorType, samples, colorSamples);
  const int64_t rowBytes = (static_cast<int64_t>(samples) * Width * BitDepth + 7) / 8;
  const int64_t inflated = static_cast<int64_t>(Height) * (1 + rowBytes);
  if (inflated > kPNGMaxDecodedBytes) return false;
  if (ScanOnly || inflated <= kPNGRatioCheckedBytes) return true;
  return static_cast<int64_t>(ImageData.size()) * kPNGMaxInflateRatio >= inflated;
}

// Tells whether tRNS has to become an alpha plane. Grey needs one 16-bit key and RGB three; a
// palette counts only if a used entry is not fully opaque, so an all-255 table does not force a
// re-encode. Types 4 and 6 carry their own alpha and give false.
bool TPNGReader::KeyedTransparency() const {
  // The alpha takes a byte per pixel: past the decode cap the picture is
  // read without it.
  if (!TransparencyAsAlpha || static_cast<int64_t>(Width) * Height > kPNGMaxDecodedBytes) return false;
  const auto* t = reinterpret_cast<const uint8_t*>(Transparency.data());
  switch (ColorType) {
    case 0: return Transparency.size() >= 2;
    case 2: return Transparency.size() >= 6;
    case 3:
      // Entries past the palette name no colour.
      for (size_t i = 0; i < Transparency.size() && i < static_cast<size_t>(std::max(PaletteCount, 0)); ++i)
        if (t[i] != 255) return true;
      return false;
    default: return false;
  }
}

void TPNGReader::Decode() {
  const bool keyed = KeyedTransparency();
  if (ColorType != 4 && ColorType != 6 && InterlaceMethod != 1 && !(Reduce16BitColor && BitDepth == 16) &&
      !keyed) {
    // The compressed bytes are handed on as they are, so the rows still carry their filter bytes
    // and the user of ColorData must undo the filters. Data from the path below has plain rows
    // without filter bytes.
    ColorBits = BitDepth;
    PassThrough = true;
    ColorData = ImageData;
    return;
  }
  int32_t samples = 0, colorSamples = 0;
  SampleCounts(ColorType, samples, colorSamples);
  const int32_t depth = BitDepth;
  // Filters work on whole bytes, so the distance is one pixel but at least 1: 6 for 16-bit RGB, 1
  // for 1-bit grey.
  const size_t dist = ColorType == 3 ? 1 : static_cast<size_t>(samples) * (depth == 16 ? 2 : 1);
  const bool hasAlpha = ColorType == 4 || ColorType == 6;

  // The seven Adam7 passes: pass p holds the pixels at start + n * step in each direction.
  static constexpr int32_t kStartX[7] = {0, 4, 0, 2, 0, 1, 0}, kStartY[7] = {0, 0, 4, 0, 2, 0, 1};
  static constexpr int32_t kStepX[7] = {8, 8, 4, 4, 2, 2, 1}, kStepY[7] = {8, 8, 8, 4, 4, 2, 2};
  struct Pass {
    int32_t sx, sy, dx, dy, cols, rows;
  };
  std::vector<Pass> passes;
  if (InterlaceMethod == 1) {
    for (int p = 0; p < 7; ++p) {
      // Rounds up to count a partly filled last step: at width 10 the first pass has (10 + 7) / 8
      // = 2 columns, x = 0 and x = 8.
      const int32_t cols = Width > kStartX[p] ? (Width - kStartX[p] + kStepX[p] - 1) / kStepX[p] : 0;
      const int32_t rows = Height > kStartY[p] ? (Height - kStartY[p] + kStepY[p] - 1) / kStepY[p] : 0;
      passes.push_back({kStartX[p], kStartY[p], kStepX[p], kStepY[p], cols, rows});
    }
  } else {
    passes.push_back({0, 0, 1, 1, Width, Height});
  }
  auto rowBytesOf = [&](int64_t cols) { return static_cast<size_t>((samples * cols * depth + 7) / 8); };

  // The inflated size the header implies caps the inflation.
  size_t expected = 0;
  // A pass without pixels has no rows in the stream, not even filter bytes, so it must add nothing
  // here and is skipped again in the decoding loop.
  for (const Pass& p : passes)
    if (p.cols > 0 && p.rows > 0) expected += static_cast<size_t>(p.rows) * (1 + rowBytesOf(p.cols));
  // From here on ImageData holds inflated, still filtered rows instead of the compressed stream.
  ImageData = FlateDecompressText(ImageData, expected);
  ColorBits = AlphaBits = depth;

  const size_t colorRow = static_cast<size_t>((static_cast<int64_t>(colorSamples) * Width * depth + 7) / 8);
  // Alpha occurs only at 8 or 16 bits, so this division is exact.
  const size_t alphaRow = hasAlpha ? static_cast<size_t>(static_cast<int64_t>(Width) * depth / 8) : 0;
  std::string color(colorRow * static_cast<size_t>(Height), '\0');
  std::string alpha(alphaRow * static_cast<size_t>(Height), '\0');
  // Alpha of tRNS pictures: one byte per pixel, opaque where nothing is
  // written.
  std::string keyAlpha(keyed ? static_cast<size_t>(Width) * static_cast<size_t>(Height) : 0, '\xFF');
  const auto* trns = reinterpret_cast<const uint8_t*>(Transparency.data());
  auto key16 = [&](size_t i) { return static_cast<uint32_t>(trns[2 * i] << 8 | trns[2 * i + 1]); };
  // Compares raw samples at their original depth, so a 2-bit grey key of 3 matches sample 3, not
  // 255. Palette indexes beyond the table are opaque.
  auto alphaOf = [&](uint32_t v0, uint32_t v1, uint32_t v2) -> uint8_t {
    if (ColorType == 3) return v0 < Transparency.size() ? trns[v0] : 255;
    if (ColorType == 0) return v0 == key16(0) ? 0 : 255;
    return v0 == key16(0) && v1 == key16(1) && v2 == key16(2) ? 0 : 255;
  };

  const auto* in = reinterpret_cast<const uint8_t*>(ImageData.data());
  const size_t inSize = ImageData.size();
  size_t pos = 0;
  const size_t bs = depth == 16 ? 2 : 1;  // bytes per sample at 8 and 16 bits
  std::vector<uint8_t> row, prev;
  for (const Pass& p : passes) {
    if (p.cols == 0 || p.rows == 0) continue;
    const size_t len = rowBytesOf(p.cols);
    // Each pass is filtered as a picture of its own, so its first row refers to a row of zeros.
    prev.assign(len, 0);
    row.resize(len);
    for (int32_t r = 0; r < p.rows; ++r) {
      uint8_t filter = 0;
      // A row is taken whole or not at all. Testing pos first keeps the unsigned subtraction from
      // wrapping.
      if (pos < inSize && inSize - pos >= 1 + len) {
        filter = in[pos];
        std::memcpy(row.data(), in + pos + 1, len);
      } else {
        // Missing data decodes as white and opaque.
        std::fill(row.begin(), row.end(), 0xFF);
      }
      // Advancing past a missing row too puts pos beyond the end, so all later rows are filled as
      // missing.
      pos += 1 + len;
      Unfilter(filter, row.data(), prev.data(), len, dist);

      const size_t y = static_cast<size_t>(p.sy) + static_cast<size_t>(r) * p.dy;
      auto* crow = reinterpret_cast<uint8_t*>(color.data()) + y * colorRow;
      if (depth >= 8) {
        auto* arow = hasAlpha ? reinterpret_cast<uint8_t*>(alpha.data()) + y * alphaRow : nullptr;
        const size_t cbytes = static_cast<size_t>(colorSamples) * bs;
        for (int32_t c = 0; c < p.cols; ++c) {
          const size_t x = static_cast<size_t>(p.sx) + static_cast<size_t>(c) * p.dx;
          const uint8_t* px = row.data() + static_cast<size_t>(c) * samples * bs;
          // Colour and alpha samples lie side by side in the input pixel; they are parted here and
          // put at the pixel's final position in the full picture.
          std::memcpy(crow + x * cbytes, px, cbytes);
          if (arow) std::memcpy(arow + x * bs, px + cbytes, bs);
          if (keyed) {
            uint32_t v[3] = {};
            for (int32_t k = 0; k < colorSamples && k < 3; ++k)
              v[k] = bs == 2 ? static_cast<uint32_t>(px[2 * k] << 8 | px[2 * k + 1]) : px[k];
            keyAlpha[y * static_cast<size_t>(Width) + x] = alphaOf(v[0], v[1], v[2]);
          }
        }
      } else {
        const uint32_t mask = (1u << depth) - 1;
        for (int32_t c = 0; c < p.cols; ++c) {
          const size_t x = static_cast<size_t>(p.sx) + static_cast<size_t>(c) * p.dx;
          const size_t inBit = static_cast<size_t>(c) * depth;
          // Samples are packed from the high bit down: at depth 2, column 1 starts at bit 2 and is
          // shifted right by 4.
          const uint32_t v = (row[inBit >> 3] >> (8 - depth - (inBit & 7))) & mask;
          const size_t outBit = x * depth;
          const int shift = 8 - depth - static_cast<int>(outBit & 7);
          // Only this pixel's bits are replaced, because other passes may already have filled its
          // neighbours in the same byte. At depth 2, x = 5 goes to byte 1 with a shift of 4.
          crow[outBit >> 3] = static_cast<uint8_t>((crow[outBit >> 3] & ~(mask << shift)) | (v << shift));
          if (keyed) keyAlpha[y * static_cast<size_t>(Width) + x] = alphaOf(v, 0, 0);
        }
      }
      // The restored row becomes the reference for the next one; the old buffer is fully
      // overwritten before it is read.
      row.swap(prev);
    }
  }

  // Reduction waits until the keys have been compared, since they match against all 16 bits.
  // Colour and alpha are reduced independently and may end up with different depths.
  if (Reduce16BitColor && ColorBits == 16) {
    color = ReduceTo8Bits(color);
    ColorBits = 8;
  }
  ColorData = FlateCompressText(color);
  if (hasAlpha) {
    if (Reduce16BitAlpha && AlphaBits == 16) {
      alpha = ReduceTo8Bits(alpha);
      AlphaBits = 8;
    }
    AlphaData = FlateCompressText(alpha);
  }
  if (keyed) {
    // The key plane has one byte per pixel whatever the picture's depth, so this replaces the
    // depth set earlier.
    AlphaBits = 8;
    AlphaData = FlateCompressText(keyAlpha);
  }
}

// Builds the base space, highest index and hex table of a PDF Indexed colour space. Two entries,
// red and green, give "/DeviceRGB 1<FF000000FF00>".
void TPNGReader::GetIndexedColorSpace(std::string& Out) const {
  static const char kHex[] = "0123456789ABCDEF";
  Out = "/DeviceRGB " + std::to_string(PaletteCount - 1) + "<";
  for (unsigned char c : Palette) {
    Out += kHex[c >> 4];
    Out += kHex[c & 15];
  }
  Out += ">";
}

// ---- TPNGWriter ----

TPNGWriter::TPNGWriter(const plat::TBitmap& Source) : Bitmap(std::make_unique<plat::TBitmap>()) {
  // The copy leaves the caller's picture alone, and the fixed format gives SaveToStream three
  // bytes per pixel.
  Bitmap->Assign(Source);
  Bitmap->SetPixelFormat(plat::pf24bit);
}

// Takes the first byte of each 24-bit pixel as alpha, which suits a grey mask because its three
// channels are equal. The mask may differ in size from the picture, as SaveToStream stretches it.
// Null changes nothing, while an empty mask still selects RGBA output.
void TPNGWriter::SetAlpha(const plat::TBitmap* Alpha, bool Invert) {
  if (!Alpha) return;
  plat::TBitmap copy;
  copy.Assign(*Alpha);
  copy.SetPixelFormat(plat::pf24bit);
  AlphaRows.assign(static_cast<size_t>(copy.Height()), {});
  for (int32_t y = 0; y < copy.Height(); ++y) {
    const uint8_t* p = copy.ScanLine(y);
    auto& out = AlphaRows[static_cast<size_t>(y)];
    out.resize(static_cast<size_t>(copy.Width()));
    for (int32_t x = 0; x < copy.Width(); ++x) out[static_cast<size_t>(x)] = Invert ? 255 - p[3 * x] : p[3 * x];
  }
  HasAlpha = true;
}

void TPNGWriter::SetICCProfile(const std::string& Profile) { ICCProfile = FlateCompressText(Profile); }

void TPNGWriter::SaveToStream(plat::TStream& Stream) {
  // The length counts the data alone, but the CRC starts at the type, hence the offset of 4.
  auto chunk = [&](const char* type, const std::string& data) {
    std::string c;
    PutBe32(c, static_cast<uint32_t>(data.size()));
    c.append(type, 4);
    c += data;
    PutBe32(c, PNGCrc32(c.data() + 4, c.size() - 4));
    Stream.WriteBuffer(c);
  };
  const int32_t w = Bitmap->Width(), h = Bitmap->Height();
  // Alpha rows may be missing entirely (an empty alpha picture): opaque then.
  const bool alpha = HasAlpha;
  Stream.WriteBuffer(reinterpret_cast<const char*>(kSignature), 8);

  std::string ihdr;
  PutBe32(ihdr, static_cast<uint32_t>(w));
  PutBe32(ihdr, static_cast<uint32_t>(h));
  ihdr += static_cast<char>(8);
  ihdr += static_cast<char>(alpha ? 6 : 2);
  // Compression, filter and interlace methods are all 0.
  ihdr.append(3, '\0');
  chunk("IHDR", ihdr);
  if (Resolution > 0) {
    std::string phys;
    // Adding 1 makes up for the rounding down when the value is read back: 300 dpi gives 11812 per
    // metre, which the reader turns into 300; 11811 would give 299.
    const uint32_t n = static_cast<uint32_t>(static_cast<int64_t>(Resolution) * 10000 / 254 + 1);
    PutBe32(phys, n);
    PutBe32(phys, n);
    phys += '\1';
    chunk("pHYs", phys);
  }
  if (TransparentOn) {
    // tRNS stores 16-bit big-endian samples even for 8-bit pictures, so each value goes in the low
    // byte and the high one stays 0.
    std::string t(6, '\0');
    t[1] = static_cast<char>(plat::GetRValue(TransparentColor));
    t[3] = static_cast<char>(plat::GetGValue(TransparentColor));
    t[5] = static_cast<char>(plat::GetBValue(TransparentColor));
    chunk("tRNS", t);
  }
  // The profile name is followed by its terminating zero and compression method 0, then the data
  // SetICCProfile has already compressed. The chunk has to precede IDAT.
  if (!ICCProfile.empty()) chunk("iCCP", std::string("VRXProfile") + '\0' + '\0' + ICCProfile);

  const size_t bpp = alpha ? 4 : 3;
  const size_t rowBytes = 1 + static_cast<size_t>(w) * bpp;
  std::string raw(static_cast<size_t>(h) * rowBytes, '\0');
  const int64_t alphaH = static_cast<int64_t>(AlphaRows.size());
  for (int32_t y = 0; y < h; ++y) {
    // Filter byte 0 (none), then the row's samples in place.
    uint8_t* out = reinterpret_cast<uint8_t*>(raw.data()) + static_cast<size_t>(y) * rowBytes + 1;
    const uint8_t* p = Bitmap->ScanLine(y);
    const std::vector<uint8_t>* arow = nullptr;
    // Maps first row to first and last to last: with 100 alpha rows and 50 picture rows, y = 49
    // reads row 99. A single row is handled apart to avoid dividing by zero.
    if (alpha && alphaH > 0) arow = &AlphaRows[static_cast<size_t>(h > 1 ? (alphaH - 1) * y / (h - 1) : 0)];
    for (int32_t x = 0; x < w; ++x, out += bpp) {
      // Bitmap rows hold blue, green, red; PNG wants red first.
      out[0] = p[3 * x + 2];
      out[1] = p[3 * x + 1];
      out[2] = p[3 * x];
      if (alpha) {
        uint8_t a = 255;
        if (arow && !arow->empty()) {
          const int64_t aw = static_cast<int64_t>(arow->size());
          // Columns are stretched the same way, by the width of this alpha row.
          a = (*arow)[static_cast<size_t>(w > 1 ? (aw - 1) * x / (w - 1) : 0)];
        }
        out[3] = a;
      }
    }
  }
  chunk("IDAT", FlateCompressText(raw, CompressionLevel));
  chunk("IEND", "");
}

}  // namespace engine
