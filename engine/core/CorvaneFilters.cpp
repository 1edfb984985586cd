/*
 * Turns the stored bytes of a PDF stream back into its data. DecodeStreamData resolves the filter
 * names, refuses chains it cannot run, reads the parameters and then passes one buffer through the
 * stages in order, so each stage reads what the one before it wrote. Flate and LZW stages finish
 * in UndoPredictor, which splits the bytes into rows for the PNG or TIFF row routines. Stage
 * outcomes are merged into one status, and damaged or capped bytes still move on to the next
 * stage. The decoders work on their arguments and locals; the state they share is the process-wide
 * size cap.
 */
#include "engine/core/CorvaneFilters.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/core/CorvaneFlate.h"
#include "engine/core/CorvaneObjects.h"

namespace engine {

namespace {

// LZW codes are at most 12 bits wide in PDF, TIFF and GIF alike.
constexpr int32_t kLZWMaxCodeSize = 12;

// Relaxed ordering is enough because this number guards no other data. An LZW decompressor copies
// it when constructed and DecodedData reads it once per call, so a change applies to later decodes
// and not to one already running.
std::atomic<size_t> g_maxDecodedStreamSize{kMaxDecodedStreamBytes};

void SetStatus(TPDFDecodeStatus* status, TPDFDecodeStatus value) {
  if (status) *status = value;
}

// Keeps at most maxOutput bytes; reports whether anything was cut.
bool CapOutput(std::string& out, size_t maxOutput) {
  if (out.size() <= maxOutput) return false;
  out.resize(maxOutput);
  return true;
}

}  // namespace

size_t MaxDecodedStreamSize() { return g_maxDecodedStreamSize.load(std::memory_order_relaxed); }

void SetMaxDecodedStreamSize(size_t bytes) {
  g_maxDecodedStreamSize.store(bytes == 0 ? kMaxDecodedStreamBytes : bytes, std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------
// Flate

std::string FlateDecodePredicted(std::string_view data, const TPDFFlateParms& parms) {
  // No status is asked for, so a damaged or capped inflate shows up here merely as shorter data,
  // from which UndoPredictor keeps the whole rows.
  return UndoPredictor(FlateDecompressText(data, MaxDecodedStreamSize()), parms);
}

// ---------------------------------------------------------------------------
// Predictors (ISO 32000-1, 7.4.4.4)

namespace {

// Picks whichever of left (a), above (b) and upper left (c) lies nearest to a + b - c. For 10, 20,
// 12 the estimate is 18, the distances are 8, 2 and 6, and 20 is returned. Ties go to a, then b;
// that order is part of the PNG format, and changing it would garble rows.
uint8_t Paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a);
  const int pb = std::abs(p - b);
  const int pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
  if (pb <= pc) return static_cast<uint8_t>(b);
  return static_cast<uint8_t>(c);
}

// PNG filters, method 0: each row carries its own filter type byte.
std::string UndoPngRows(std::string_view data, size_t rowBytes, size_t bytesPerPixel) {
  // Integer division drops a partial last row: with 4-byte rows, 13 bytes give 13 / 5 = 2 rows,
  // and the last 3 bytes are ignored.
  const size_t rows = data.size() / (rowBytes + 1);
  std::string out(rows * rowBytes, '\0');
  auto* base = reinterpret_cast<uint8_t*>(out.data());
  for (size_t r = 0; r < rows; ++r) {
    const auto type = static_cast<uint8_t>(data[r * (rowBytes + 1)]);
    uint8_t* cur = base + r * rowBytes;
    std::copy_n(data.data() + r * (rowBytes + 1) + 1, rowBytes, reinterpret_cast<char*>(cur));
    // Rows must be undone from top to bottom, since the row above is read from the output and has
    // to be final by then. The first row has none, and a length of 0 makes its neighbours above
    // count as 0.
    UndoPngRow(cur, 0, rowBytes, r > 0 ? cur - rowBytes : nullptr, r > 0 ? rowBytes : 0, bytesPerPixel, type);
  }
  return out;
}

// Bit 0 is the top bit of row[0]. With row[0] = 0xB4 (10110100), position 2 and count 3 read 110,
// which is 6. The caller keeps the range inside the row and the count within 32.
uint32_t ReadBits(const uint8_t* row, uint64_t bitPos, int count) {
  uint32_t v = 0;
  for (int k = 0; k < count; ++k, ++bitPos) v = (v << 1) | ((row[bitPos >> 3] >> (7 - (bitPos & 7))) & 1u);
  return v;
}

// Counterpart of ReadBits with the same bit order. It changes just the addressed bits, so
// components sharing the byte keep their values.
void WriteBits(uint8_t* row, uint64_t bitPos, int count, uint32_t v) {
  for (int k = count - 1; k >= 0; --k, ++bitPos) {
    const uint8_t mask = static_cast<uint8_t>(0x80u >> (bitPos & 7));
    if ((v >> k) & 1u)
      row[bitPos >> 3] |= mask;
    else
      row[bitPos >> 3] &= static_cast<uint8_t>(~mask);
  }
}

}  // namespace

std::string UndoPredictor(std::string_view data, const TPDFFlateParms& parms) {
  const int32_t predictor = parms.Predictor;
  // Predictor numbers outside 2..15 are treated as no prediction.
  if (predictor <= 1 || predictor > 15) return std::string(data);
  // Parameters come from the document: reject sizes that would divide by
  // zero or describe a negative row.
  if (parms.Colors < 1 || parms.BitsPerComponent < 1 || parms.Columns < 1) return std::string(data);

  const uint64_t colors = static_cast<uint64_t>(parms.Colors);
  const uint64_t bitsPerPixel = colors * static_cast<uint64_t>(parms.BitsPerComponent);  // < 2^62
  uint64_t rowBits = 0;
  // Three large parameters can exceed 64 bits together. A wrapped product would look like a small
  // valid row, so overflow gives an empty result instead.
  if (__builtin_mul_overflow(bitsPerPixel, static_cast<uint64_t>(parms.Columns), &rowBits)) return {};
  // Rounds up without adding 7 first, which could wrap near 2^64: 3 colors of 4 bits over 5
  // columns are 60 bits, so 7 + 1 = 8 bytes. The size test after this is one byte stricter for
  // PNG, where each row also needs room for its filter type.
  const uint64_t rowBytes = rowBits / 8 + (rowBits % 8 != 0);
  // A row longer than the data yields no whole row.
  if (rowBytes >= data.size() + (predictor >= 10 ? 0 : 1)) return {};

  if (predictor >= 10) {
    // PNG filters look back by whole bytes, so a 12-bit pixel uses a distance of 2 and a 1-bit
    // pixel a distance of 1.
    const uint64_t bytesPerPixel = std::max<uint64_t>(1, (bitsPerPixel + 7) / 8);
    return UndoPngRows(data, rowBytes, bytesPerPixel);
  }
  // The checks above leave rowBytes between 1 and data.size(), so the division is defined and
  // yields at least one row.
  const size_t rows = data.size() / rowBytes;
  std::string out(data.substr(0, rows * rowBytes));
  if (predictor == 2) {
    auto* base = reinterpret_cast<uint8_t*>(out.data());
    // TIFF differencing looks back within one row and takes nothing from the row above.
    for (size_t r = 0; r < rows; ++r) UndoTiffRow(base + r * rowBytes, rowBytes, parms);
  }
  return out;
}

// Works from left to right because each byte needs the finished byte one pixel earlier. Sums wrap
// modulo 256, as the format requires: 250 + 10 gives 4. Starting at From lets a caller continue a
// row that was undone in part, provided the same Up row is passed.
void UndoPngRow(uint8_t* Row, size_t From, size_t Len, const uint8_t* Up, size_t UpLen, size_t BytesPerPixel,
                int Type) {
  const size_t bpp = BytesPerPixel;
  for (size_t i = From; i < Len; ++i) {
    const int left = i >= bpp ? Row[i - bpp] : 0;
    // The length test comes before the access, so Up may be null when UpLen is 0, and a shorter
    // row above reads as zeros past its end.
    const int above = i < UpLen ? Up[i] : 0;
    const int aboveLeft = i >= bpp && i - bpp < UpLen ? Up[i - bpp] : 0;
    switch (Type) {
      case 1: Row[i] = static_cast<uint8_t>(Row[i] + left); break;
      case 2: Row[i] = static_cast<uint8_t>(Row[i] + above); break;
      // The sum is formed as int and keeps its ninth bit: 200 and 100 average to 150, where a byte
      // sum would have wrapped to 44 first.
      case 3: Row[i] = static_cast<uint8_t>(Row[i] + (left + above) / 2); break;
      case 4: Row[i] = static_cast<uint8_t>(Row[i] + Paeth(left, above, aboveLeft)); break;
      default: break;  // 0 is None; unknown types leave the row as it is
    }
  }
}

// TIFF horizontal differencing works on components of BitsPerComponent bits;
// for 8 bits that is plain byte arithmetic.
void UndoTiffRow(uint8_t* Row, size_t Len, const TPDFFlateParms& Parms) {
  const uint64_t colors = static_cast<uint64_t>(Parms.Colors);
  const int bpc = Parms.BitsPerComponent;
  if (bpc == 8) {
    // The first pixel is stored as is, so the loop begins one pixel in. An RGB row 10 20 30 1 2 3
    // becomes 10 20 30 11 22 33.
    for (size_t i = colors; i < Len; ++i) Row[i] = static_cast<uint8_t>(Row[i] + Row[i - colors]);
  } else if (bpc == 16) {
    // Samples are big-endian and added as 16-bit values so that a carry crosses the byte border:
    // 0x00FF + 0x0001 gives 0x0100. The loop condition requires both bytes of a sample to lie
    // within Len.
    for (uint64_t j = colors; 2 * j + 1 < Len; ++j) {
      uint8_t* p = Row + 2 * j;
      const uint8_t* q = Row + 2 * (j - colors);
      const uint16_t v = static_cast<uint16_t>(((p[0] << 8) | p[1]) + ((q[0] << 8) | q[1]));
      p[0] = static_cast<uint8_t>(v >> 8);
      p[1] = static_cast<uint8_t>(v);
    }
  } else if (bpc < 16) {
    // The smaller count keeps row padding out of the sums. Three 4-bit columns fill 2 bytes that
    // could hold 4 components; j stops at 3 and the last nibble stays untouched.
    const uint64_t components = std::min<uint64_t>(colors * static_cast<uint64_t>(Parms.Columns), Len * 8 / bpc);
    // Sums wrap at the component width: for 4 bits, 9 + 10 = 19 becomes 3.
    const uint32_t mask = (1u << bpc) - 1;
    for (uint64_t j = colors; j < components; ++j) {
      const uint32_t v = ReadBits(Row, j * bpc, bpc) + ReadBits(Row, (j - colors) * bpc, bpc);
      WriteBits(Row, j * bpc, bpc, v & mask);
    }
  } else {
    // Wider components than PDF knows: whole bytes, one pixel apart.
    const size_t step = static_cast<size_t>(std::max<uint64_t>(1, colors * static_cast<uint64_t>(bpc) / 8));
    for (size_t i = step; i < Len; ++i) Row[i] = static_cast<uint8_t>(Row[i] + Row[i - step]);
  }
}

// ---------------------------------------------------------------------------
// ASCII85 (ISO 32000-1, 7.4.3)

std::string ASCII85DecodeText(std::string_view data) {
  std::string out;
  out.reserve(data.size() / 5 * 4 + 4);
  // Needs 64 bits, because five digits reach 85^5 - 1 = 4437053124, which is above the 32-bit
  // limit that flushGroup tests for.
  uint64_t value = 0;
  int count = 0;
  auto flushGroup = [&](int bytes) {
    if (value > 0xFFFFFFFFull) value = 0;  // an overflowing group decodes to zeros
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (24 - 8 * i)) & 0xFF));
    value = 0;
    count = 0;
  };
  auto addDigit = [&](unsigned digit) {
    value = value * 85 + digit;
    if (++count == 5) flushGroup(4);
  };
  for (const char ch : data) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '~') break;  // end marker "~>"
    if (c == 'z') {
      // Goes through addDigit even in the middle of a group: after two pending digits, three of
      // the zeros close that group and two open the next.
      for (int i = 0; i < 5; ++i) addDigit(0);
    } else if (c >= '!' && c <= 'u') {
      addDigit(c - '!');
    }
  }
  // A partial group of n digits stands for n - 1 bytes, so a single leftover digit yields nothing.
  // Padding with the highest digit makes up for the digits the encoder cut off: "5l" pads to
  // 1090685999, whose top byte is 0x41, while zero padding would give 0x40.
  if (count >= 2) {
    const int bytes = count - 1;
    while (count < 5) value = value * 85 + 84, ++count;  // pad with 'u'
    flushGroup(bytes);
  }
  return out;
}

// Reads each group of four bytes as one big-endian number and writes it as five base-85 digits. A
// short last group is filled with zero bytes for the calculation, and its digit count tells the
// decoder how many bytes were real.
std::string ASCII85EncodeText(std::string_view data) {
  std::string out;
  out.reserve(data.size() / 4 * 5 + data.size() / 35 + 8);
  std::string line;
  for (size_t pos = 0; pos < data.size(); pos += 4) {
    const size_t k = std::min<size_t>(4, data.size() - pos);
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i)
      value = (value << 8) | (i < k ? static_cast<unsigned char>(data[pos + i]) : 0u);
    // The short form is limited to full groups, since a decoder expands 'z' to four bytes. Two
    // trailing zero bytes are written as "!!!" instead.
    if (k == 4 && value == 0) {
      line.push_back('z');
    } else {
      char digits[5];
      // Remainders come out lowest digit first, so the array is filled from the back.
      for (int i = 4; i >= 0; --i) {
        digits[i] = static_cast<char>('!' + value % 85);
        value /= 85;
      }
      line.append(digits, k + 1);
    }
    // The length is tested once per group, so a broken line holds 71 to 75 characters.
    // ASCII85DecodeText skips the CR LF, as both lie outside its alphabet.
    if (line.size() > 70) {
      out += line;
      out += "\r\n";
      line.clear();
    }
  }
  out += line;
  out += "~>";
  return out;
}

// ---------------------------------------------------------------------------
// ASCIIHex (ISO 32000-1, 7.4.2)

std::string ASCIIHexDecodeText(std::string_view data) {
  auto hexValue = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string digits;
  digits.reserve(data.size());
  for (const char ch : data) {
    if (ch == '>') break;
    // Letters beyond F are kept here on purpose: dropping them would shift the pairing of the
    // digits after them. "4G41" therefore gives a zero byte and then 0x41. Folding to upper case
    // also matters, as hexValue knows no lower-case digits.
    if (ch >= 'a' && ch <= 'z')
      digits.push_back(static_cast<char>(ch - 'a' + 'A'));
    else if ((ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9'))
      digits.push_back(ch);
  }
  // Makes the last pair complete before pairing: "41 5" becomes 0x41 and 0x50.
  if (digits.size() % 2) digits.push_back('0');
  std::string out(digits.size() / 2, '\0');
  for (size_t i = 0; i < out.size(); ++i) {
    const int hi = hexValue(digits[2 * i]);
    const int lo = hexValue(digits[2 * i + 1]);
    out[i] = (hi < 0 || lo < 0) ? '\0' : static_cast<char>(hi * 16 + lo);
  }
  return out;
}

// ---------------------------------------------------------------------------
// RunLengthDecode (ISO 32000-1, 7.4.5)

std::string RunLengthDecodeText(std::string_view data, size_t maxOutput, TPDFDecodeStatus* status) {
  SetStatus(status, TPDFDecodeStatus::kOk);
  std::string out;
  size_t pos = 0;
  while (pos < data.size()) {
    const auto length = static_cast<unsigned char>(data[pos++]);
    if (length == 128) break;  // end of data
    if (length < 128) {
      // A length byte of 0..127 announces one more byte than its value, and the count is cut to
      // what the input still holds.
      const size_t n = std::min<size_t>(length + 1u, data.size() - pos);
      out.append(data.substr(pos, n));
      pos += n;
      if (n < length + 1u) SetStatus(status, TPDFDecodeStatus::kCorruptData);
    } else {
      if (pos >= data.size()) {
        SetStatus(status, TPDFDecodeStatus::kCorruptData);
        break;
      }
      // Length bytes 129..255 repeat the next byte 128 down to 2 times.
      out.append(257u - length, data[pos++]);
    }
    // Checked after each run, and a run adds at most 128 bytes, so the buffer passes the cap by no
    // more than that. Output of exactly maxOutput bytes does not count as capped.
    if (CapOutput(out, maxOutput)) {
      SetStatus(status, TPDFDecodeStatus::kOutputCapped);
      break;
    }
  }
  return out;
}

// ---------------------------------------------------------------------------
// LZW

TPDFLZWDecompressor::TPDFLZWDecompressor() : MaxOutput(MaxDecodedStreamSize()) {}

std::string TPDFLZWDecompressor::Decode(std::string_view data, const TPDFLZWParms& parms) {
  std::string out = DecodeText(data);
  return UndoPredictor(out, parms);
}

// Keeps the full string of each code in a table. Every code after the first emits its string and
// adds the previous string plus the first byte of the current one. With 9-bit codes, 256, 65, 66,
// 258, 257 clear the table, emit A, emit B and store AB as 258, emit AB, then end: ABAB.
std::string TPDFLZWDecompressor::DecodeText(std::string_view data) {
  Status_ = TPDFDecodeStatus::kOk;
  // Tested before the shifts below, which need a positive width; the upper limit keeps every code
  // inside the table.
  if (InitialCodeSize < 2 || InitialCodeSize > kLZWMaxCodeSize) {
    Status_ = TPDFDecodeStatus::kCorruptData;
    return {};
  }
  constexpr int32_t kTableSize = 1 << kLZWMaxCodeSize;
  // A width of 9 puts the clear code at 256 and the end code at 257; a width of 3 gives 4 and 5.
  const int32_t clearCode = 1 << (InitialCodeSize - 1);
  const int32_t endCode = clearCode + 1;
  const uint64_t totalBits = static_cast<uint64_t>(data.size()) * 8;
  const bool msbFirst = FillOrder != 0;

  int32_t codeSize = InitialCodeSize;
  int32_t changeCode = 0;
  auto resetWidth = [&] {
    codeSize = InitialCodeSize;
    // At width 9 the codes grow to 10 bits once slot 510 is filled with early change, or slot 511
    // without it.
    changeCode = (1 << codeSize) - (EarlyChange ? 2 : 1);
  };
  resetWidth();

  uint64_t bitPos = 0;
  auto byteAt = [&](uint64_t i) -> uint32_t {
    return i < data.size() ? static_cast<unsigned char>(data[i]) : 0u;
  };
  // A code that does not fit in the data ends decoding: the bits left over
  // are the encoder's padding of the last byte (or a cut-off code).
  auto readCode = [&]() -> int32_t {
    if (bitPos + static_cast<uint64_t>(codeSize) > totalBits) return endCode;
    const uint64_t i = bitPos >> 3;
    const uint32_t shift = static_cast<uint32_t>(bitPos & 7);
    uint32_t code;
    if (msbFirst) {
      // Three bytes suffice for any code: at most 7 bits of offset and 12 of code make 19 of 24.
      // At bit 9 with width 9, i is 1 and shift is 1, so the window moves right by 14. Bytes past
      // the end read as 0.
      const uint32_t window = (byteAt(i) << 16) | (byteAt(i + 1) << 8) | byteAt(i + 2);
      code = (window >> (24 - shift - codeSize)) & ((1u << codeSize) - 1);
    } else {
      const uint32_t window = byteAt(i) | (byteAt(i + 1) << 8) | (byteAt(i + 2) << 16);
      code = (window >> shift) & ((1u << codeSize) - 1);
    }
    bitPos += static_cast<uint64_t>(codeSize);
    return static_cast<int32_t>(code);
  };

  // All 4096 slots exist from the start, so any 12-bit code is a valid index; a slot not yet
  // filled holds an empty string.
  std::vector<std::string> table(kTableSize);
  for (int32_t i = 0; i <= endCode; ++i) table[i] = std::string(1, static_cast<char>(i & 0xFF));
  int32_t nextCode = clearCode + 2;

  std::string out;
  auto emit = [&](const std::string& s) {
    out += s;
    if (!CapOutput(out, MaxOutput)) return true;
    Status_ = TPDFDecodeStatus::kOutputCapped;
    return false;
  };
  // Width grows once the slot before the change point is filled; the last
  // slot is reused for every string after the table is full.
  auto addString = [&](std::string s) {
    // Must run before the width test, which looks at the slot just filled. Growing one slot too
    // soon or too late would misread every code that follows.
    table[nextCode] = std::move(s);
    if (nextCode >= changeCode && codeSize < kLZWMaxCodeSize) {
      ++codeSize;
      changeCode = (1 << codeSize) - (EarlyChange ? 2 : 1);
    }
    if (nextCode < kTableSize - 1) ++nextCode;
  };

  int32_t code = readCode();
  while (code == clearCode) code = readCode();
  if (code == endCode) return out;
  // A first code above the single bytes finds an empty slot, emits nothing and decoding goes on.
  if (!emit(table[code])) return out;
  int32_t previous = code;

  for (;;) {
    code = readCode();
    if (code == endCode) break;
    if (code == clearCode) {
      // The previous code stays; the string the next code adds goes into the
      // end-code slot, which is never read, so real strings start at
      // clear + 2 again.
      resetWidth();
      nextCode = clearCode + 1;
      continue;
    }
    if (code < nextCode) {
      const std::string& s = table[code];
      if (!emit(s)) break;
      if (!s.empty()) {
        // Built as a separate copy before addString runs, because s refers into the same table
        // that addString writes to.
        std::string added = table[previous];
        added.push_back(s[0]);
        addString(std::move(added));
      }
    } else {
      // Not yet in the table (the KwKwK case, or a code beyond the used part):
      // the previous string plus its own first byte.
      std::string s = table[previous];
      // Codes 256, 65, 258 reach this point with slot 258 still unfilled: previous is A, so AA is
      // emitted and stored as 258, and the output is AAA.
      if (!s.empty()) s.push_back(s[0]);
      if (!emit(s)) break;
      addString(std::move(s));
    }
    previous = code;
  }
  return out;
}

// ---------------------------------------------------------------------------
// The decoding chain of a stream

namespace {

enum class FilterKind { kFlate, kLZW, kASCII85, kASCIIHex, kRunLength, kPassThrough, kImage, kUnknown };

// Full names and the abbreviations of ISO 32000-1, table 94; the image codecs
// are decoded by the image decoder, so they pass through here.
FilterKind ClassifyFilter(const std::string& name) {
  if (name == "FlateDecode" || name == "Fl") return FilterKind::kFlate;
  if (name == "LZWDecode" || name == "LZW") return FilterKind::kLZW;
  if (name == "ASCII85Decode" || name == "A85") return FilterKind::kASCII85;
  if (name == "ASCIIHexDecode" || name == "AHx") return FilterKind::kASCIIHex;
  if (name == "RunLengthDecode" || name == "RL") return FilterKind::kRunLength;
  // Decryption belongs to the security handler, which runs when the document
  // is opened; here a Crypt filter (Identity) passes the data on.
  if (name == "Crypt") return FilterKind::kPassThrough;
  if (name == "DCTDecode" || name == "DCT" || name == "JPXDecode" || name == "JBIG2Decode" ||
      name == "CCITTFaxDecode" || name == "CCF")
    return FilterKind::kImage;
  return FilterKind::kUnknown;
}

// A reference resolved through its structure (PDFResolve). A structure
// without a resolver cannot tell what the reference names: lost is set then,
// since taking the entry as absent would hand on undecoded bytes as decoded.
TPDFObject* ResolveOnce(TPDFObject* obj, bool& lost) {
  // An absent entry arrives as null, fails the cast and is returned as null without setting lost.
  // The flag is set here and never cleared, so one variable can collect the outcome of many
  // lookups.
  auto* ref = dynamic_cast<TPDFIndRef*>(obj);
  if (!ref) return obj;
  if (!ref->Owner || !ref->Owner->OnResolveReference) {
    lost = true;
    return nullptr;
  }
  return PDFResolve(ref);
}

int32_t ToInt32(double v) {
  // True for NaN alone. The limits are applied before the cast because converting an out-of-range
  // double to int is undefined.
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(std::nearbyint(v));
}

// A missing or non-numeric entry gives the fallback, while a number out of range is clamped and
// left for UndoPredictor to judge.
int32_t ParamInt(const TPDFDictionary* parms, const char* key, int32_t fallback, bool& lost) {
  if (!parms) return fallback;
  if (auto* n = dynamic_cast<TPDFNumeric*>(ResolveOnce(parms->GetValue(key, false), lost))) return ToInt32(n->Value());
  return fallback;
}

TPDFFlateParms ReadPredictorParms(const TPDFDictionary* parms, bool& lost) {
  TPDFFlateParms p;
  p.Predictor = ParamInt(parms, "Predictor", 1, lost);
  p.Colors = ParamInt(parms, "Colors", 1, lost);
  p.BitsPerComponent = ParamInt(parms, "BitsPerComponent", 8, lost);
  p.Columns = ParamInt(parms, "Columns", 1, lost);
  return p;
}

// Truncated, damaged and failed inflates all map to kCorruptData.
TPDFDecodeStatus FlateStageStatus(FlateStatus status) {
  switch (status) {
    case FlateStatus::Ok: return TPDFDecodeStatus::kOk;
    case FlateStatus::OutputCapped: return TPDFDecodeStatus::kOutputCapped;
    default: return TPDFDecodeStatus::kCorruptData;
  }
}

// The first damage stays until a cap replaces it: corrupt then capped ends as capped, and capped
// then corrupt stays capped.
void Worsen(TPDFDecodeStatus& status, TPDFDecodeStatus stage) {
  // A cap outranks damage: it says the data is known to go on.
  if (stage == TPDFDecodeStatus::kOutputCapped || status == TPDFDecodeStatus::kOk) {
    if (stage != TPDFDecodeStatus::kOk) status = stage;
  }
}

}  // namespace

// Runs in a fixed order: collect names, check the chain, read parameters, decode. Each refusal
// returns before the first stage runs, so refused chains carry no data.
TPDFDecodeResult DecodeStreamData(const TPDFStream& stream, size_t maxOutput) {
  TPDFDecodeResult result;
  const TPDFDictionary* dict = stream.Dictionary();
  std::vector<std::string> names;
  // Filter and DecodeParms may be references (ISO 32000-1, 7.3.8.2).
  bool lost = false;
  if (dict) {
    TPDFObject* filter = ResolveOnce(dict->GetValue("Filter", false), lost);
    if (auto* name = dynamic_cast<TPDFName*>(filter)) {
      names.push_back(name->Value());
    } else if (auto* array = dynamic_cast<TPDFArray*>(filter)) {
      // Stops one name past the limit, which is enough for the length check below to refuse the
      // chain without walking a huge array.
      for (int32_t i = 0; i < array->Count() && names.size() <= kMaxFiltersPerStream; ++i)
        if (auto* item = dynamic_cast<TPDFName*>(ResolveOnce(array->ItemAt(i), lost))) names.push_back(item->Value());
    }
  }
  if (lost) {
    result.Status = TPDFDecodeStatus::kInvalidChain;
    return result;
  }
  // A null dictionary also ends here, which is why dict can be used without a test further down.
  // Unfiltered data is returned whole, with maxOutput not applied.
  if (names.empty()) {
    result.Data = stream.Data;
    return result;
  }

  // Validate the whole chain before decoding anything.
  if (names.size() > kMaxFiltersPerStream) {
    result.Status = TPDFDecodeStatus::kInvalidChain;
    return result;
  }
  std::vector<FilterKind> kinds;
  for (const auto& name : names) kinds.push_back(ClassifyFilter(name));
  for (size_t i = 0; i < kinds.size(); ++i) {
    if (kinds[i] == FilterKind::kUnknown) {
      result.Status = TPDFDecodeStatus::kUnsupportedFilter;
      return result;
    }
    // Image data leaves the chain still encoded, so a filter listed after it would have no decoded
    // input to work on.
    if (kinds[i] == FilterKind::kImage && i + 1 != kinds.size()) {
      result.Status = TPDFDecodeStatus::kInvalidChain;
      return result;
    }
  }

  std::vector<const TPDFDictionary*> parms(kinds.size(), nullptr);
  // A lone dictionary belongs to the first filter; an array pairs by index.
  TPDFObject* parmsObj = ResolveOnce(dict->GetValue("DecodeParms", false), lost);
  if (!parmsObj) parmsObj = ResolveOnce(dict->GetValue("DP", false), lost);
  if (auto* single = dynamic_cast<TPDFDictionary*>(parmsObj)) {
    parms[0] = single;
  } else if (auto* array = dynamic_cast<TPDFArray*>(parmsObj)) {
    // An array shorter than the chain leaves the remaining entries null, and ReadPredictorParms
    // then uses its defaults.
    for (size_t i = 0; i < kinds.size() && static_cast<int64_t>(i) < array->Count(); ++i)
      parms[i] = dynamic_cast<TPDFDictionary*>(ResolveOnce(array->ItemAt(static_cast<int32_t>(i)), lost));
  }
  // The parameters are read before any data is decoded, so a reference
  // among them that cannot be followed refuses the chain as a whole.
  std::vector<TPDFFlateParms> predictors(kinds.size());
  // Early change is on by default for PDF streams, unlike in a fresh TPDFLZWDecompressor, so the
  // value has to be set on it explicitly.
  std::vector<bool> earlyChange(kinds.size(), true);
  for (size_t i = 0; i < kinds.size(); ++i) {
    if (kinds[i] != FilterKind::kFlate && kinds[i] != FilterKind::kLZW) continue;
    predictors[i] = ReadPredictorParms(parms[i], lost);
    if (kinds[i] == FilterKind::kLZW) earlyChange[i] = ParamInt(parms[i], "EarlyChange", 1, lost) == 1;
  }
  if (lost) {
    result.Status = TPDFDecodeStatus::kInvalidChain;
    return result;
  }

  std::string data = stream.Data;
  for (size_t i = 0; i < kinds.size(); ++i) {
    TPDFDecodeStatus stage = TPDFDecodeStatus::kOk;
    switch (kinds[i]) {
      case FilterKind::kFlate: {
        FlateStatus flate = FlateStatus::Ok;
        // The inflater gets the cap directly and stops there, so a small input cannot expand
        // without limit. Whatever came out before an error is still used.
        data = FlateDecompressText(data, maxOutput, &flate);
        stage = FlateStageStatus(flate);
        if (predictors[i].Predictor > 1) data = UndoPredictor(data, predictors[i]);
        break;
      }
      case FilterKind::kLZW: {
        TPDFLZWDecompressor lzw;
        lzw.MaxOutput = maxOutput;
        lzw.EarlyChange = earlyChange[i];
        data = lzw.Decode(data, predictors[i]);
        stage = lzw.Status();
        break;
      }
      case FilterKind::kASCII85:
        data = ASCII85DecodeText(data);
        // This decoder takes no cap, so the cut comes afterwards. Its output is bounded by the
        // input, at worst four bytes for each 'z'.
        if (CapOutput(data, maxOutput)) stage = TPDFDecodeStatus::kOutputCapped;
        break;
      case FilterKind::kASCIIHex:
        data = ASCIIHexDecodeText(data);
        if (CapOutput(data, maxOutput)) stage = TPDFDecodeStatus::kOutputCapped;
        break;
      case FilterKind::kRunLength:
        data = RunLengthDecodeText(data, maxOutput, &stage);
        break;
      case FilterKind::kPassThrough:
      case FilterKind::kImage:
      case FilterKind::kUnknown:
        break;
    }
    // A damaged or capped stage does not end the loop; later filters run on the bytes that were
    // recovered.
    Worsen(result.Status, stage);
  }
  result.Data = std::move(data);
  return result;
}

// Decodes anew on each call and drops the status, so a refused chain looks like an empty stream.
// Callers that must tell them apart use DecodeStreamData.
std::string TPDFStream::DecodedData() { return DecodeStreamData(*this, MaxDecodedStreamSize()).Data; }

}  // namespace engine
