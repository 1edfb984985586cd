// JBIG2 (ITU-T T.88) decoder for the PDF JBIG2Decode filter (ISO 32000-1,
// 7.4.7): coding primitives, the segment loop, generic and refinement
// regions, MMR, symbol dictionaries, text regions, pattern dictionaries and
// halftone regions. Only the page with association 1 is produced.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace engine {

using TJBIG2ByteArray = std::vector<uint8_t>;
using TJBIG2IntegerArray = std::vector<int32_t>;
using TJBIG2SmallintArray = std::vector<int16_t>;

// A decode that cannot produce a page: unsupported segment, missing page,
// malformed or over-large data.
class EJBIG2Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The coded data of a segment ran out: the decoder read far more fill past
// its end than complete data can need.
class EJBIG2DataEnd : public EJBIG2Error {
 public:
  using EJBIG2Error::EJBIG2Error;
};

// ---- byte and bit reader --------------------------------------------------

// Reads big-endian numbers and MSB-first bits. Reads at or past the limit
// yield 0xFF bytes (1 bits) and never touch memory outside the data; they set
// Overrun so callers can tell truncation apart.
class TStreamReader {
 public:
  TStreamReader(const uint8_t* data, size_t size);

  uint8_t ReadByte();
  int ReadBit();
  uint32_t ReadBits(int n);
  uint32_t ReadU32();
  uint16_t ReadU16();
  int8_t ReadSigned8() { return static_cast<int8_t>(ReadByte()); }
  void ReadBytes(TJBIG2SmallintArray& out);
  void Skip(int64_t n);
  void SkipToByte();
  bool AtEnd() const { return pos_ >= limit_; }

  // Byte at absolute offset i, 0xFF outside [0, limit).
  uint8_t ByteAt(size_t i) const { return i < limit_ ? data_[i] : 0xFF; }
  size_t Position() const { return pos_; }
  void SetPosition(size_t p) { pos_ = p; bit_ = 7; }
  size_t Size() const { return size_; }
  size_t Limit() const { return limit_; }
  // Restricts reading to [0, l) (clamped to the data size).
  void SetLimit(size_t l) { limit_ = l < size_ ? l : size_; }
  bool Overrun() const { return overrun_; }
  // Clears the overrun state (a new segment or coded part starts).
  void ClearOverrun() {
    overrun_ = false;
    pastEnd_ = 0;
  }
  // Notes one fill byte read past the data; throws once a decoder has read
  // far more fill than complete data can need.
  void PastEnd();

 private:
  const uint8_t* data_;
  size_t size_;
  size_t limit_;
  size_t pos_ = 0;
  int bit_ = 7;
  bool overrun_ = false;
  int64_t pastEnd_ = 0;
};

// ---- arithmetic (MQ) decoder ------------------------------------------------

// One adaptive context table: per context (state index << 1) | MPS.
class TArithmeticDecoderStats {
 public:
  explicit TArithmeticDecoderStats(size_t n = 0) : Entries(n, 0) {}
  size_t Size() const { return Entries.size(); }
  void Reset() { std::fill(Entries.begin(), Entries.end(), 0); }
  std::vector<uint8_t> Entries;
};

enum TIntegerTable {
  IADH, IADW, IAEX, IAAI, IADT, IAIT, IAFS, IADS, IARDX, IARDY, IARDW, IARDH, IARI,
  kIntegerTableCount
};

class TArithmeticDecoder {
 public:
  explicit TArithmeticDecoder(TStreamReader* reader);

  void StartCoding();
  int ReadDecision(TArithmeticDecoderStats& stats, uint32_t cx);
  // Annex A integer procedure; false for OOB.
  bool ReadInteger(TIntegerTable table, int32_t& value);
  bool ReadInteger(TArithmeticDecoderStats& stats, int32_t& value);
  uint32_t ReadSymbolId(int codeLen);

  void ClearGenericContexts(int tmpl, const TArithmeticDecoderStats* source);
  void ClearRefinementContexts(int tmpl, const TArithmeticDecoderStats* source);
  void ClearIntegerContexts(int codeLen);

  TArithmeticDecoderStats GenericStats{2};
  TArithmeticDecoderStats RefinementStats{2};
  TArithmeticDecoderStats IntegerStats[kIntegerTableCount];
  TArithmeticDecoderStats IAIDStats{2};
  // Charged for resetting context tables (a stream of many tiny regions
  // would otherwise clear 64 KiB tables without end); none in unit use.
  class TJBIG2BitmapFactory* Budget = nullptr;

  // Lets the coded data of a segment of that many bytes yield as many
  // decisions as such data can hold (kJBIG2MaxDecisionsPerByte); a decision
  // past them throws EJBIG2DataEnd. Unlimited until first called.
  void LimitDecisions(int64_t bytes);
  int64_t DecisionsLeft() const { return decisionsLeft_; }

 private:
  void ByteIn();
  void AllowDecisions(int64_t bytes);
  TStreamReader* reader_;
  int64_t decisionsLeft_ = INT64_MAX;
  // Once a coded part has reached its end (a marker, or fill past the data),
  // only the bits left in the registers remain: at most
  // kJBIG2DecisionSlackBytes bytes' worth of decisions follow.
  bool atEnd_ = false;
  int64_t decisionsAtEnd_ = 0;
  uint32_t a_ = 0, c_ = 0;
  uint32_t b0_ = 0;
  int ct_ = 0;
};

// ---- Huffman tables ---------------------------------------------------------

struct THuffmanLine {
  int32_t RangeLow;
  int32_t PrefLen;
  int32_t RangeLen;  // kHuffEnd, kHuffOOB, kHuffLower, or a bit count
  uint32_t Code;
};
inline constexpr int32_t kHuffEnd = -1;
inline constexpr int32_t kHuffOOB = -2;
inline constexpr int32_t kHuffLower = -3;
using THuffmanTableArray = std::vector<THuffmanLine>;

// Standard table B.n (n = 1..15) with its prefix codes assigned.
THuffmanTableArray StandardHuffmanTable(int n);
// Assigns prefix codes (T.88 Annex B.3) to lines holding RangeLow, PrefLen and
// RangeLen; lines with PrefLen 0 are dropped; an end line is appended.
THuffmanTableArray BuildTable(std::vector<THuffmanLine> lines);

class THuffmanDecoder {
 public:
  explicit THuffmanDecoder(TStreamReader* reader) : reader_(reader) {}
  // One value; false for OOB (also when no line matches).
  bool ReadTableValue(const THuffmanTableArray& table, int32_t& value);
  int ReadBitDirect() { return reader_->ReadBit(); }
  uint32_t ReadBitsDirect(int n) { return reader_->ReadBits(n); }
  void SkipToByte() { reader_->SkipToByte(); }

 private:
  TStreamReader* reader_;
};

// ---- MMR (T.6 two-dimensional) decoder ---------------------------------------

class TMMRDecoder {
 public:
  explicit TMMRDecoder(TStreamReader* reader) : reader_(reader) {}
  // Starts reading at the reader's current byte.
  void Restart();
  // 0 pass, 1 horizontal, 2 V0, 3 VR1, 4 VL1, 5 VR2, 6 VL2, 7 VR3, 8 VL3;
  // an invalid code takes no bits and counts as pass (-1 is never returned).
  int ReadMode();
  int32_t ReadWhiteRun();
  int32_t ReadBlackRun();
  uint32_t Peek24();
  void Consume(int bits) { bitPos_ += bits; }
  // Bits taken since Restart.
  uint64_t BitsUsed() const { return bitPos_; }
  // Moves the reader to exactly n bytes after the restart point.
  void SkipTo(int64_t n);
  // Moves the reader to the first byte not yet (partly) used.
  void SyncReader();
  // True once decoding has read well past the readable data.
  bool Exhausted() const;

 private:
  uint32_t PeekBits(int n) const;
  TStreamReader* reader_;
  size_t start_ = 0;
  uint64_t bitPos_ = 0;
};

// ---- bitmaps ----------------------------------------------------------------

class TJBIG2BitmapFactory;

struct TGenericParams {
  bool UseMMR = false;
  int Template = 0;
  int64_t MMRDataLength = -1;
  int32_t ATX[4] = {0, 0, 0, 0};
  int32_t ATY[4] = {0, 0, 0, 0};
  const class TJBIG2Bitmap* Skip = nullptr;
  bool TPGDON = false;
};

struct TRefinementParams {
  int Template = 0;
  bool TPGRON = false;
  int8_t ATX[2] = {0, 0};
  int8_t ATY[2] = {0, 0};
  int32_t DX = 0;
  int32_t DY = 0;
  const class TJBIG2Bitmap* Reference = nullptr;
  // The part of Reference that is the reference bitmap (a page read in
  // place): its pixels outside read as 0. The whole bitmap when unset.
  int64_t RefX0 = INT64_MIN, RefY0 = INT64_MIN, RefX1 = INT64_MAX, RefY1 = INT64_MAX;
};

struct TTextRegionParams {
  bool SBHUFF = false;
  bool SBREFINE = false;
  int SBRTEMPLATE = 0;
  int8_t SBRATX[2] = {0, 0};
  int8_t SBRATY[2] = {0, 0};
  const THuffmanTableArray* FS = nullptr;
  const THuffmanTableArray* DS = nullptr;
  const THuffmanTableArray* DT = nullptr;
  const THuffmanTableArray* RDW = nullptr;
  const THuffmanTableArray* RDH = nullptr;
  const THuffmanTableArray* RDX = nullptr;
  const THuffmanTableArray* RDY = nullptr;
  const THuffmanTableArray* RSIZE = nullptr;
  int32_t SBDSOFFSET = 0;
  int REFCORNER = 1;
  bool TRANSPOSED = false;
  int SBCOMBOP = 0;
  int SBDEFPIXEL = 0;
  const std::vector<class TJBIG2Bitmap*>* Symbols = nullptr;
  int SBSYMCODELEN = 0;
  const THuffmanTableArray* SymbolIdTable = nullptr;  // none: read IDs as bits
  int64_t SBNUMSYMS = 0;
  int LOGSBSTRIPS = 0;
  int64_t SBNUMINSTANCES = 0;
  // Region coordinates of the bitmap's top-left pixel: a region clipped to
  // its page keeps only the part on the page, and instances are placed
  // relative to the whole region.
  int64_t OriginX = 0;
  int64_t OriginY = 0;
};

// A bi-level bitmap, one bit per pixel: rows of Stride() bytes, the first
// pixel in the highest bit of its row's first byte, 1 for black. Bits past
// the width in a row's last byte are always 0. A page scanned at 1200 dpi
// takes an eighth of what a byte a pixel would.
class TJBIG2Bitmap {
 public:
  TJBIG2Bitmap(int32_t width, int32_t height, TJBIG2BitmapFactory* factory);

  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  int64_t Stride() const { return stride_; }
  // Bytes a bitmap of that size holds.
  static int64_t BytesFor(int64_t width, int64_t height) { return (width + 7) / 8 * height; }
  int32_t Number = -1;

  uint8_t PixelAt(int64_t x, int64_t y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
    return (bits_[static_cast<size_t>(y) * stride_ + static_cast<size_t>(x >> 3)] >> (7 - (x & 7))) & 1;
  }
  void PutPixel(int64_t x, int64_t y, uint8_t v) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    uint8_t& b = bits_[static_cast<size_t>(y) * stride_ + static_cast<size_t>(x >> 3)];
    const uint8_t m = static_cast<uint8_t>(0x80 >> (x & 7));
    b = v ? (b | m) : (b & ~m);
  }
  // Row y's packed bits.
  uint8_t* Bits(int32_t y) { return bits_.data() + static_cast<size_t>(y) * stride_; }
  const uint8_t* Bits(int32_t y) const { return bits_.data() + static_cast<size_t>(y) * stride_; }
  void Fill(uint8_t v);
  void CopyRowFrom(int32_t dest, int32_t src);
  TJBIG2Bitmap* Extract(int64_t x, int64_t y, int32_t height, int32_t width) const;
  void GrowTo(int32_t newHeight, uint8_t v);
  // Row y as one byte a pixel (1 = black).
  TJBIG2ByteArray RowBytes(int32_t y) const;
  // Hands over the packed rows (top to bottom, Stride() bytes each); the
  // bitmap is left empty.
  std::vector<uint8_t> TakeBits();
  // Op: 0 OR, 1 AND, 2 XOR, 3 XNOR, 4 REPLACE; others change nothing.
  void Compose(const TJBIG2Bitmap& source, int64_t x, int64_t y, int op);

  void DecodeGeneric(const TGenericParams& p);
  void DecodeRefinement(const TRefinementParams& p);
  void DecodeTextRegion(const TTextRegionParams& p);
  // Rows the last generic or refinement decode finished before its reader
  // first read past the coded data; rows from there on may hold fill.
  int32_t CleanRows() const { return cleanRows_; }
  // Clears the rows from y down (coded data that ended early).
  void ClearRowsFrom(int32_t y);

  TJBIG2BitmapFactory* Factory() const { return factory_; }

 private:
  const uint8_t* rowAt(int64_t y) const { return y >= 0 && y < height_ ? Bits(static_cast<int32_t>(y)) : nullptr; }
  void DecodeGenericMMR(const TGenericParams& p);
  void DecodeGenericArith(const TGenericParams& p);
  // Clears the bits past the width in every row's last byte.
  void ClearPadding();

  // Notes row y starting: the rows above it are clean while the reader has
  // read nothing past the data.
  void NoteRowStart(int32_t y);

  int32_t width_;
  int32_t height_;
  int64_t stride_;
  int32_t cleanRows_ = 0;
  std::vector<uint8_t> bits_;
  TJBIG2BitmapFactory* factory_;
};

// Owns every bitmap of one decode and the decoders they decode with; keeps
// the pixel, object and work budgets of that decode.
class TJBIG2BitmapFactory {
 public:
  TJBIG2Bitmap* CreateBitmap(int64_t width, int64_t height);
  // Frees a bitmap nothing refers to any more (a region placed on its page,
  // a refined instance composed into its region); its pixels no longer
  // count against the memory cap.
  void Release(TJBIG2Bitmap* bitmap);
  // Spends n work units; throws when the decode's budget is used up.
  void Charge(int64_t n);
  // Spends the work of copying or composing that many pixels.
  void ChargeCopy(int64_t pixels);
  // Accounts for bytes added to an existing bitmap (or held beside the
  // bitmaps).
  void ChargeBytes(int64_t n);
  // Most bytes the decode's bitmaps held at once.
  int64_t PeakBytes() const { return peak_; }

  TArithmeticDecoder* Arith = nullptr;
  THuffmanDecoder* Huff = nullptr;
  TMMRDecoder* MMR = nullptr;
  TStreamReader* Reader = nullptr;

 private:
  std::vector<std::unique_ptr<TJBIG2Bitmap>> bitmaps_;
  int64_t bytes_ = 0;
  int64_t peak_ = 0;
  int64_t work_ = 0;
};

// ---- segments -----------------------------------------------------------------

// Unpacks a flags word into named fields.
class TFlags {
 public:
  virtual ~TFlags() = default;
  virtual void Unpack(uint32_t flags) = 0;
  int32_t Value(const std::string& name) const;
  uint32_t Raw = 0;

 protected:
  void Set(const std::string& name, int32_t v) { fields_.emplace_back(name, v); }
  std::vector<std::pair<std::string, int32_t>> fields_;
};

class TPageInformationFlags : public TFlags { public: void Unpack(uint32_t f) override; };
class TRegionFlags : public TFlags { public: void Unpack(uint32_t f) override; };
class TGenericRegionFlags : public TFlags { public: void Unpack(uint32_t f) override; };
class TRefinementRegionFlags : public TFlags { public: void Unpack(uint32_t f) override; };
class TPatternDictionaryFlags : public TFlags { public: void Unpack(uint32_t f) override; };
class THalftoneRegionFlags : public TFlags { public: void Unpack(uint32_t f) override; };
class TSymbolDictionaryFlags : public TFlags { public: void Unpack(uint32_t f) override; };
class TTextRegionFlags : public TFlags { public: void Unpack(uint32_t f) override; };
class TTextRegionHuffmanFlags : public TFlags { public: void Unpack(uint32_t f) override; };

struct TSegmentHeader {
  uint32_t SegmentNumber = 0;
  int SegmentType = 0;
  bool PageAssociationSize = false;
  uint32_t ReferredToSegmentCount = 0;
  TJBIG2SmallintArray RetentionFlags;
  std::vector<uint32_t> ReferredToSegments;
  uint32_t PageAssociation = 0;
  int64_t DataLength = -1;  // -1: unknown
};

class TJBIG2StreamDecoder;

class TSegment {
 public:
  explicit TSegment(TJBIG2StreamDecoder* decoder) : Decoder(decoder) {}
  virtual ~TSegment() = default;
  // Decodes the segment's data from the stream decoder's reader.
  virtual void ReadData() = 0;
  int SegmentType() const { return Header.SegmentType; }

  TJBIG2StreamDecoder* Decoder;
  TSegmentHeader Header;

 protected:
  int8_t ReadATValue();
};

class TPageInformationSegment : public TSegment {
 public:
  using TSegment::TSegment;
  void ReadData() override;
  int32_t PageWidth = 0, PageHeight = 0;
  uint32_t StoredHeight = 0;
  int32_t XResolution = 0, YResolution = 0;
  uint16_t PageStriping = 0;
  TPageInformationFlags Flags;
  TJBIG2Bitmap* PageBitmap = nullptr;
  // A page of unknown height grows to hold that many rows (as far as the
  // decoder keeps rows of a page), new rows taking the default pixel; a
  // page of known height keeps its size.
  void GrowToHold(int64_t rows);
};

class TEndOfStripeSegment : public TSegment {
 public:
  using TSegment::TSegment;
  void ReadData() override;
  uint32_t EndRow = 0;
};

class TExtensionSegment : public TSegment {
 public:
  using TSegment::TSegment;
  void ReadData() override;
};

class TRegionSegment : public TSegment {
 public:
  TRegionSegment(TJBIG2StreamDecoder* decoder, bool immediate)
      : TSegment(decoder), Immediate(immediate) {}
  void ReadData() override;  // region segment information

  bool Immediate;
  int32_t RegionWidth = 0, RegionHeight = 0;
  int32_t RegionX = 0, RegionY = 0;
  TRegionFlags RegionFlags;

 protected:
  // Immediate: composes onto the page; intermediate: stores under the number.
  void PlaceResult(TJBIG2Bitmap* bitmap, int64_t OffsetX = 0, int64_t OffsetY = 0);
  // Keeps the rows decoded before the coded data ran out and notes it.
  void KeepCleanRows(TJBIG2Bitmap& Bitmap, const char* Kind);
  // Grows a page of unknown height to hold this region (as far as the
  // decoder keeps rows of a page); returns the page.
  TPageInformationSegment* PageGrownForRegion();
  // Rows of the region that can show: an immediate region's rows down to
  // the last row its page keeps, an intermediate one's as many as a page
  // keeps and a little more (a refinement reads it at its own place, one
  // row below the row it makes). Rows past them are neither made nor
  // decoded.
  int64_t RowsNeeded() const;
  // The region's bitmap: its width and the rows it needs.
  TJBIG2Bitmap* NewRegionBitmap();
  // Rows of this width that arithmetic-coded data can fill when every pixel
  // takes a decision (no typical prediction): past them the data has run
  // out. INT64_MAX when the decisions are not limited.
  int64_t RowsTheDataHolds() const;
};

class TGenericRegionSegment : public TRegionSegment {
 public:
  using TRegionSegment::TRegionSegment;
  void ReadData() override;
  bool UnknownLength = false;
  TGenericRegionFlags Flags;
};

class TRefinementRegionSegment : public TRegionSegment {
 public:
  using TRegionSegment::TRegionSegment;
  void ReadData() override;
  TRefinementRegionFlags Flags;
};

class TSymbolDictionarySegment : public TSegment {
 public:
  using TSegment::TSegment;
  void ReadData() override;
  TSymbolDictionaryFlags Flags;
  int8_t SDATX[4] = {0, 0, 0, 0}, SDATY[4] = {0, 0, 0, 0};
  int8_t SDRATX[2] = {0, 0}, SDRATY[2] = {0, 0};
  int64_t SDNUMEXSYMS = 0, SDNUMNEWSYMS = 0;
  std::vector<TJBIG2Bitmap*> ExportedSymbols;
  std::unique_ptr<TArithmeticDecoderStats> RetainedGeneric, RetainedRefinement;
};

class TTextRegionSegment : public TRegionSegment {
 public:
  using TRegionSegment::TRegionSegment;
  void ReadData() override;
  TTextRegionFlags Flags;
  TTextRegionHuffmanFlags HuffmanFlags;
  int8_t SBRATX[2] = {0, 0}, SBRATY[2] = {0, 0};
  int64_t SBNUMINSTANCES = 0;
  // Region coordinates of the bitmap's top-left pixel: a region clipped to
  // its page keeps only the part on the page, and instances are placed
  // relative to the whole region.
  int64_t OriginX = 0;
  int64_t OriginY = 0;
};

class TPatternDictionarySegment : public TSegment {
 public:
  using TSegment::TSegment;
  void ReadData() override;
  TPatternDictionaryFlags Flags;
  int32_t HDPW = 0, HDPH = 0;
  uint32_t GRAYMAX = 0;
  std::vector<TJBIG2Bitmap*> Patterns;
};

class THalftoneRegionSegment : public TRegionSegment {
 public:
  using TRegionSegment::TRegionSegment;
  void ReadData() override;
  THalftoneRegionFlags Flags;
};

// Reads the segments of one stream (and its globals) and keeps what they made.
class TJBIG2StreamDecoder {
 public:
  TJBIG2StreamDecoder();
  ~TJBIG2StreamDecoder();

  void SetGlobals(const TJBIG2ByteArray& bytes) { globals_ = bytes; }
  void DecodeStream(const TJBIG2ByteArray& data);
  int32_t PageCount() const { return pageCount_; }
  TJBIG2Bitmap* FirstPageBitmap() const;

  TSegment* SegmentByNumber(uint32_t n) const;
  TPageInformationSegment* PageInfoFor(uint32_t pageAssociation) const;
  void StoreRegionBitmap(TJBIG2Bitmap* bitmap) { regions_.push_back(bitmap); }
  TJBIG2Bitmap* RegionBitmapByNumber(uint32_t n) const;

  TStreamReader& Reader() { return *reader_; }
  TArithmeticDecoder& Arith() { return *arith_; }
  THuffmanDecoder& Huff() { return *huff_; }
  TMMRDecoder& MMR() { return *mmr_; }
  TJBIG2BitmapFactory& Factory() { return factory_; }

  // Columns and rows of a page that the caller shows (the picture's declared
  // size); 0 shows all of it. A page bitmap keeps at most these and a few
  // more (a refinement of the page reads one pixel past the pixel it
  // makes), however large the page declares itself.
  int64_t ClipWidth = 0, ClipHeight = 0;
  // Most columns and rows a page bitmap keeps.
  int64_t PageColumnLimit() const;
  int64_t PageRowLimit() const;

  // Offset just past the current segment's data (known-length segments);
  // a segment of unknown length sets it once it has found its end.
  size_t SegmentDataEnd = 0;
  // What was drawn from damaged data, one line each (regions cut short).
  std::vector<std::string> Warnings;

 private:
  void UseReader(const TJBIG2ByteArray& data);
  void SegmentLoop(bool randomAccess);
  bool ReadSegmentHeader(TSegmentHeader& h);
  std::unique_ptr<TSegment> CreateSegment(const TSegmentHeader& h);
  void RunReadData(TSegment& s, size_t dataStart);

  TJBIG2ByteArray globals_;
  bool pageCountKnown_ = false;
  bool randomAccess_ = false;
  int32_t pageCount_ = -1;
  std::vector<std::unique_ptr<TSegment>> segments_;
  std::vector<TJBIG2Bitmap*> regions_;
  TJBIG2BitmapFactory factory_;
  std::unique_ptr<TStreamReader> reader_;
  std::unique_ptr<TArithmeticDecoder> arith_;
  std::unique_ptr<THuffmanDecoder> huff_;
  std::unique_ptr<TMMRDecoder> mmr_;
};

// Entry point for the image decoder: decodes page 1 of an embedded stream.
class TVRXJBIG2Decoder {
 public:
  TVRXJBIG2Decoder();

  // True when a page of at least 1 x 1 was produced; throws EJBIG2Error when
  // the data cannot be decoded.
  bool DecodePage(const TJBIG2ByteArray& data, const TJBIG2ByteArray& globals);
  bool DecodePage(const TJBIG2ByteArray& data) { return DecodePage(data, {}); }
  // Row of PageWidth bytes (1 = black); false and zeros outside the page.
  bool ReadRow(int32_t row, TJBIG2ByteArray& bytes) const;
  // Row of the page as packed bits (RowStride bytes, the first pixel in the
  // highest bit, 1 = black; bits past PageWidth may be set); null outside
  // the page.
  const uint8_t* PackedRow(int32_t row) const;
  int64_t RowStride() const { return stride_; }

  int32_t PageWidth = 0;
  int32_t PageHeight = 0;
  // Columns and rows of the page the caller shows, set before DecodePage
  // (the picture's declared size); 0 for the whole page. The page is decoded
  // only as far as they reach, and PageWidth and PageHeight are at most
  // them.
  int64_t ClipWidth = 0, ClipHeight = 0;
  // Most bytes the last decode held in bitmaps at once.
  int64_t PeakBitmapBytes = 0;
  // Regions of the last decode whose coded data ended early: they keep the
  // rows decoded before the end and are blank below.
  std::vector<std::string> Warnings;

 private:
  // The decoded rows, top to bottom, packed, stride_ bytes each, in one
  // block (a page may have millions of one-pixel rows).
  TJBIG2ByteArray rows_;
  int64_t stride_ = 0;
};

}  // namespace engine
