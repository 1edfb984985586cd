// CCITT fax decoder: the data of the PDF filter CCITTFaxDecode (ISO 32000
// 7.4.6) into a packed bi-level raster. Modified Huffman (ITU-T T.4, K = 0),
// Group 3 two-dimensional with EOL codes (T.4 Modified READ, K > 0) and
// Group 4 (T.6, K < 0) with the uncompressed mode extension.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <vector>

namespace engine {

using TCCITTByteArray = std::vector<uint8_t>;
using TCCITTIntegerArray = std::vector<int32_t>;

// Malformed fax data. DecodeMR lets it reach its caller; DecodeMH and
// DecodeMMR keep it to themselves.
class ECCITTError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Output rows are ceil(width / 8) bytes, consecutive, most significant bit
// first, 1 for black. The decoder only sets bits: Output must come
// zero-filled. An Output shorter than Rows rows is grown (with zeros) first.
// One decoder serves one image; each procedure starts at bit 0 of its data.
class TVRXCCITTDecoder {
 public:
  // FillOrder 1 takes the bytes as stored, 2 reverses the bits of each byte.
  // FillBits: EOL codes are padded with 0 bits to end on a byte boundary.
  TVRXCCITTDecoder(int32_t Columns, bool FillBits, bool ByteAlign, int32_t FillOrder, int32_t Rows);

  // K = 0. Never fails: the first error ends decoding, rows so far stay.
  void DecodeMH(TCCITTByteArray& Output, std::span<const uint8_t> Data);
  // K > 0. Throws ECCITTError on malformed data or sizes out of range.
  void DecodeMR(TCCITTByteArray& Output, std::span<const uint8_t> Data);
  // K < 0. False (and Output cleared to 0) when the data cannot be decoded.
  bool DecodeMMR(TCCITTByteArray& Output, std::span<const uint8_t> Data);

  // Rows handed over one at a time, in order, as each is finished, instead
  // of kept: Output then holds one row, cleared before each. A row cut
  // short by an error is handed over too; rows never reached are not (the
  // receiver takes them as white). DecodeMMR's false result means the rows
  // handed over are void.
  using TRowSink = std::function<void(const uint8_t* Row)>;
  void SetRowSink(TRowSink Sink) { sink_ = std::move(Sink); }

  // Bytes of one packed output row.
  int32_t RowBytes() const;
  // True when width and rows are within the decoder's caps.
  bool SizeValid() const;
  // Rows of the last decode that began on coded data, before the data ran
  // out or reached its end-of-block (RTC, EOFB) code. Readers that do not
  // know the height in advance pass a bound as Rows and keep this many.
  int32_t RowsDecoded() const { return rowsDecoded_; }

 private:
  enum class RunEnd { Terminated, EOLPrefix };

  void Begin(TCCITTByteArray& Output, std::span<const uint8_t> Data);
  // Where row R is decoded: its place in Output, or with a sink the one
  // row of Output, cleared, after the row before it was handed over.
  uint8_t* OutputRow(TCCITTByteArray& Output, int32_t R);
  // Hands over the row still held (with a sink).
  void FlushRow(const TCCITTByteArray& Output);
  void CheckSize() const;

  // Bit reading; bits past the end of the data read as 0.
  uint32_t PeekBits(int n) const;
  uint32_t ReadBits(int n);
  void SkipBits(int n) { bitPos_ += static_cast<uint64_t>(n); }
  void StepBack(int n) { bitPos_ -= static_cast<uint64_t>(n); }
  void AlignToByte() { bitPos_ = (bitPos_ + 7) & ~uint64_t{7}; }
  uint64_t BitsLeft() const;
  bool AtEnd() const { return BitsLeft() == 0; }

  RunEnd ReadRun(bool white, int32_t& run);
  int32_t ReadWhiteRunLength();
  int32_t ReadBlackRunLength();
  bool SkipEOL();
  bool FindEOL();
  int ReadEOLAndTag(bool IsFirst);

  void StartRow();
  void NoteRowStart(bool HasData);
  bool StoreElement(int32_t pos);
  void FinishRow(int32_t endPos);
  void SwapRows();
  void FindB1B2(int32_t a0, bool white, int32_t& b1, int32_t& b2);
  void DecodeRow(uint8_t* row);
  void Decode2DRow(uint8_t* row, bool group4);
  void DecodeUncompressed(uint8_t* row, int32_t& pos, bool& white);
  void SetRun(uint8_t* row, int32_t from, int32_t to) const;

  int32_t width_;
  int32_t height_;
  bool byteAlign_;
  bool fillBits_;
  int32_t fillOrder_;

  std::span<const uint8_t> data_;
  uint64_t bitPos_ = 0;

  // Changing elements of the current and the reference row. Each list has
  // room for `capacity_` elements and the closing sentinels after them.
  TCCITTIntegerArray cur_;
  TCCITTIntegerArray ref_;
  int32_t capacity_ = 0;
  int32_t curCount_ = 0;
  int32_t refIndex_ = 0;
  // Set when a row had more changing elements than its list holds; decoding
  // ends with that row.
  bool overfull_ = false;
  int32_t rowsDecoded_ = 0;
  bool dataEnded_ = false;
  TRowSink sink_;
  bool rowHeld_ = false;
};

}  // namespace engine
