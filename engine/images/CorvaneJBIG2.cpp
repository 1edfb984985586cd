// JBIG2 stream decoder: segment loop, page information, region placement and
// the entry point used by the PDF image decoder.
#include "engine/images/CorvaneJBIG2.h"

#include <algorithm>
#include <cstring>

#include "engine/images/ImageLimits.h"

namespace engine {

namespace {

constexpr uint8_t kFileId[8] = {0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr uint32_t kUnknownHeight = 0xFFFFFFFF;
// Columns and rows a page bitmap keeps past what the caller shows: a
// refinement of the page reads the reference one pixel right of and below
// the pixel it makes, so a few such refinements in a row still see the
// page's own pixels there.
constexpr int64_t kClipMargin = 4;

}  // namespace

// ---- segment base and simple segments -------------------------------------------

int8_t TSegment::ReadATValue() { return Decoder->Reader().ReadSigned8(); }

void TPageInformationSegment::ReadData() {
  TStreamReader& r = Decoder->Reader();
  uint32_t w = r.ReadU32();
  StoredHeight = r.ReadU32();
  XResolution = static_cast<int32_t>(r.ReadU32());
  YResolution = static_cast<int32_t>(r.ReadU32());
  Flags.Unpack(r.ReadByte());
  PageStriping = r.ReadU16();
  // A page of unknown height starts as one stripe and grows with what is
  // placed on it. Without the striping flag its stripes may be as tall as
  // the field allows (as other decoders take such pages).
  const int64_t stripe = (PageStriping & 0x8000) ? (PageStriping & 0x7FFF) : 0x7FFF;
  int64_t h = StoredHeight == kUnknownHeight ? stripe : StoredHeight;
  // Only the part of the page the caller shows is made: a page may declare
  // itself far larger than its picture.
  const int64_t bw = std::min<int64_t>(w, Decoder->PageColumnLimit());
  const int64_t bh = std::min<int64_t>(h, Decoder->PageRowLimit());
  if (bw > kJBIG2MaxPageSide || bh > kJBIG2MaxPageSide) throw EJBIG2Error("JBIG2 page too large");
  PageBitmap = Decoder->Factory().CreateBitmap(bw, bh);
  // A new bitmap is all 0 already.
  if (Flags.Value("DEFAULT_PIXEL_VALUE") != 0) PageBitmap->Fill(1);
  PageWidth = PageBitmap->Width();
  PageHeight = PageBitmap->Height();
}

void TPageInformationSegment::GrowToHold(int64_t rows) {
  if (StoredHeight != kUnknownHeight || !PageBitmap) return;
  rows = std::min(rows, Decoder->PageRowLimit());
  if (rows <= PageBitmap->Height()) return;
  if (rows > kJBIG2MaxPageSide) throw EJBIG2Error("JBIG2 page too large");
  PageBitmap->GrowTo(static_cast<int32_t>(rows), static_cast<uint8_t>(Flags.Value("DEFAULT_PIXEL_VALUE")));
  PageHeight = PageBitmap->Height();
}

// The stripe's last row belongs to the page even where no region covers
// it: a page of unknown height grows to it (its rows take the default
// pixel). A smaller end row than before shrinks nothing.
void TEndOfStripeSegment::ReadData() {
  TStreamReader& r = Decoder->Reader();
  if (Header.DataLength < 4) return;
  EndRow = r.ReadU32();
  if (r.Overrun()) return;
  if (TPageInformationSegment* page = Decoder->PageInfoFor(Header.PageAssociation))
    page->GrowToHold(int64_t{EndRow} + 1);
}

void TExtensionSegment::ReadData() {
  if (Header.DataLength > 0) Decoder->Reader().Skip(Header.DataLength);
}

// ---- region segments --------------------------------------------------------------

void TRegionSegment::ReadData() {
  TStreamReader& r = Decoder->Reader();
  RegionWidth = static_cast<int32_t>(r.ReadU32());
  RegionHeight = static_cast<int32_t>(r.ReadU32());
  RegionX = static_cast<int32_t>(r.ReadU32());
  RegionY = static_cast<int32_t>(r.ReadU32());
  RegionFlags.Unpack(r.ReadByte());
  if (RegionWidth < 0 || RegionHeight < 0) throw EJBIG2Error("JBIG2 region too large");
  // A region meant for a page that does not exist is refused before its
  // bitmap is made: it could never be placed.
  if (Immediate && !Decoder->PageInfoFor(Header.PageAssociation))
    throw EJBIG2Error("JBIG2 region refers to a missing page");
}

int64_t TRegionSegment::RowsNeeded() const {
  const TPageInformationSegment* page = Decoder->PageInfoFor(Header.PageAssociation);
  if (!page) return RegionHeight;  // an intermediate one; an immediate one was refused
  // A page of unknown height grows as far as the decoder keeps its rows.
  const int64_t pageRows =
      page->StoredHeight == kUnknownHeight ? Decoder->PageRowLimit() : page->PageBitmap->Height();
  if (pageRows == INT64_MAX) return RegionHeight;
  if (!Immediate) return std::min<int64_t>(RegionHeight, pageRows + kClipMargin);
  return std::clamp<int64_t>(pageRows - RegionY, 0, RegionHeight);
}

TJBIG2Bitmap* TRegionSegment::NewRegionBitmap() {
  return Decoder->Factory().CreateBitmap(RegionWidth, RowsNeeded());
}

int64_t TRegionSegment::RowsTheDataHolds() const {
  const int64_t left = Decoder->Arith().DecisionsLeft();
  if (left == INT64_MAX || RegionWidth <= 0) return INT64_MAX;
  return left / RegionWidth + 1;
}

TPageInformationSegment* TRegionSegment::PageGrownForRegion() {
  TPageInformationSegment* page = Decoder->PageInfoFor(Header.PageAssociation);
  if (!page) throw EJBIG2Error("JBIG2 region refers to a missing page");
  page->GrowToHold(static_cast<int64_t>(RegionY) + RegionHeight);
  return page;
}

void TRegionSegment::PlaceResult(TJBIG2Bitmap* bitmap, int64_t OffsetX, int64_t OffsetY) {
  if (Immediate) {
    TPageInformationSegment* page = Decoder->PageInfoFor(Header.PageAssociation);
    if (!page) throw EJBIG2Error("JBIG2 region refers to a missing page");
    page->PageBitmap->Compose(*bitmap, RegionX + OffsetX, RegionY + OffsetY,
                              RegionFlags.Value("EXTERNAL_COMBINATION_OPERATOR"));
    // Nothing refers to an immediate region once it is on its page: many
    // regions on one page hold memory one at a time.
    Decoder->Factory().Release(bitmap);
  } else {
    bitmap->Number = static_cast<int32_t>(Header.SegmentNumber);
    Decoder->StoreRegionBitmap(bitmap);
  }
}

// A region whose coded data ran out keeps the rows decoded from real data;
// the rest stay blank, and the region is placed as a whole one would be.
void TRegionSegment::KeepCleanRows(TJBIG2Bitmap& Bitmap, const char* Kind) {
  const int32_t rows = Bitmap.CleanRows();
  Bitmap.ClearRowsFrom(rows);
  Decoder->Warnings.push_back(std::string("JBIG2 coded data ends early: ") + Kind + " region " +
                              std::to_string(Header.SegmentNumber) + " keeps " + std::to_string(rows) + " of " +
                              std::to_string(RegionHeight) + " rows");
}

void TGenericRegionSegment::ReadData() {
  TRegionSegment::ReadData();
  TStreamReader& r = Decoder->Reader();
  Flags.Unpack(r.ReadByte());
  TGenericParams p;
  p.UseMMR = Flags.Value("MMR") != 0;
  p.Template = Flags.Value("GB_TEMPLATE");
  p.TPGDON = Flags.Value("TPGDON") != 0;
  if (!p.UseMMR) {
    int n = p.Template == 0 ? 4 : 1;
    for (int i = 0; i < n; ++i) {
      p.ATX[i] = ReadATValue();
      p.ATY[i] = ReadATValue();
    }
  }
  UnknownLength = Header.DataLength < 0;
  if (UnknownLength) {
    // The data ends with 0xFF 0xAC (arithmetic) or 0x00 0x00 (MMR), then a
    // 4-byte row count.
    const uint8_t second = p.UseMMR ? 0x00 : 0xAC;
    const uint8_t first = p.UseMMR ? 0x00 : 0xFF;
    size_t i = r.Position();
    size_t end = r.Size();
    bool found = false;
    while (i + 1 < r.Size()) {
      if (r.ByteAt(i) == first && r.ByteAt(i + 1) == second) {
        found = true;
        end = i + 2;
        break;
      }
      ++i;
    }
    r.SetLimit(end);
    Decoder->SegmentDataEnd = found ? end + 4 : end;
  }
  if (!p.UseMMR) {
    Decoder->Arith().ClearGenericContexts(p.Template, nullptr);
    Decoder->Arith().StartCoding();
  }
  // Without typical prediction every pixel takes a decision: rows the data
  // cannot hold are not made (decoding them would run out of data).
  int64_t rows = RowsNeeded();
  const bool cutByData = !p.UseMMR && !p.TPGDON && RowsTheDataHolds() < rows;
  if (cutByData) rows = RowsTheDataHolds();
  TJBIG2Bitmap* bitmap = Decoder->Factory().CreateBitmap(RegionWidth, rows);
  p.MMRDataLength = UnknownLength ? -1 : Header.DataLength - 18;
  try {
    bitmap->DecodeGeneric(p);
    if (cutByData) KeepCleanRows(*bitmap, "generic");
  } catch (const EJBIG2DataEnd&) {
    KeepCleanRows(*bitmap, "generic");
  }
  if (Immediate) PageGrownForRegion();
  PlaceResult(bitmap);
}

void TRefinementRegionSegment::ReadData() {
  TRegionSegment::ReadData();
  TStreamReader& r = Decoder->Reader();
  Flags.Unpack(r.ReadByte());
  TRefinementParams p;
  p.Template = Flags.Value("GR_TEMPLATE");
  p.TPGRON = Flags.Value("TPGDON") != 0;
  if (p.Template == 0) {
    for (int i = 0; i < 2; ++i) {
      p.ATX[i] = ReadATValue();
      p.ATY[i] = ReadATValue();
    }
  }
  const auto& refs = Header.ReferredToSegments;
  if (refs.size() > 1) return;  // invalid: nothing to refine against
  if (refs.empty() || Immediate) PageGrownForRegion();
  if (refs.size() == 1) {
    p.Reference = Decoder->RegionBitmapByNumber(refs[0]);
    if (!p.Reference) throw EJBIG2Error("JBIG2 refinement refers to a missing region");
  }
  if (refs.empty()) {
    // The page under the region is the reference, read in place: the page
    // pixel (x + RegionX, y + RegionY) for the region's pixel (x, y), and 0
    // outside the region's rectangle.
    p.Reference = Decoder->PageInfoFor(Header.PageAssociation)->PageBitmap;
    p.DX = static_cast<int32_t>(std::clamp<int64_t>(-int64_t{RegionX}, INT32_MIN, INT32_MAX));
    p.DY = static_cast<int32_t>(std::clamp<int64_t>(-int64_t{RegionY}, INT32_MIN, INT32_MAX));
    p.RefX0 = -int64_t{p.DX};
    p.RefY0 = -int64_t{p.DY};
    p.RefX1 = p.RefX0 + RegionWidth;
    p.RefY1 = p.RefY0 + RegionHeight;
  }
  Decoder->Arith().ClearRefinementContexts(p.Template, nullptr);
  Decoder->Arith().StartCoding();
  int64_t rows = RowsNeeded();
  const bool cutByData = !p.TPGRON && RowsTheDataHolds() < rows;
  if (cutByData) rows = RowsTheDataHolds();
  TJBIG2Bitmap* bitmap = Decoder->Factory().CreateBitmap(RegionWidth, rows);
  try {
    bitmap->DecodeRefinement(p);
    if (cutByData) KeepCleanRows(*bitmap, "refinement");
  } catch (const EJBIG2DataEnd&) {
    KeepCleanRows(*bitmap, "refinement");
  }
  PlaceResult(bitmap);
}

// ---- stream decoder ---------------------------------------------------------------

TJBIG2StreamDecoder::TJBIG2StreamDecoder() = default;
TJBIG2StreamDecoder::~TJBIG2StreamDecoder() = default;

int64_t TJBIG2StreamDecoder::PageColumnLimit() const {
  return ClipWidth > 0 ? ClipWidth + kClipMargin : INT64_MAX;
}

int64_t TJBIG2StreamDecoder::PageRowLimit() const {
  return ClipHeight > 0 ? ClipHeight + kClipMargin : INT64_MAX;
}

void TJBIG2StreamDecoder::UseReader(const TJBIG2ByteArray& data) {
  reader_ = std::make_unique<TStreamReader>(data.data(), data.size());
  arith_ = std::make_unique<TArithmeticDecoder>(reader_.get());
  arith_->Budget = &factory_;
  huff_ = std::make_unique<THuffmanDecoder>(reader_.get());
  mmr_ = std::make_unique<TMMRDecoder>(reader_.get());
  factory_.Reader = reader_.get();
  factory_.Arith = arith_.get();
  factory_.Huff = huff_.get();
  factory_.MMR = mmr_.get();
}

void TJBIG2StreamDecoder::DecodeStream(const TJBIG2ByteArray& data) {
  segments_.clear();
  regions_.clear();
  pageCountKnown_ = false;
  randomAccess_ = false;
  pageCount_ = -1;
  UseReader(data);

  if (data.size() >= 8 && std::memcmp(data.data(), kFileId, 8) == 0) {
    reader_->Skip(8);
    uint8_t flags = reader_->ReadByte();
    randomAccess_ = (flags & 1) == 0;
    pageCountKnown_ = (flags & 2) == 0;
    if (pageCountKnown_) {
      uint32_t n = reader_->ReadU32();
      pageCount_ = static_cast<int32_t>(std::min<uint32_t>(n, INT32_MAX));
    }
    SegmentLoop(randomAccess_);
    if (!pageCountKnown_) {
      pageCount_ = 0;
      for (const auto& s : segments_)
        if (s->SegmentType() == 48) ++pageCount_;
    }
    return;
  }
  pageCountKnown_ = true;
  pageCount_ = 1;
  if (!globals_.empty()) {
    UseReader(globals_);
    SegmentLoop(false);
    UseReader(data);
  }
  SegmentLoop(false);
}

bool TJBIG2StreamDecoder::ReadSegmentHeader(TSegmentHeader& h) {
  TStreamReader& r = *reader_;
  r.ClearOverrun();
  h.SegmentNumber = r.ReadU32();
  uint8_t flags = r.ReadByte();
  h.SegmentType = flags & 0x3F;
  h.PageAssociationSize = (flags & 0x40) != 0;
  uint8_t rb = r.ReadByte();
  uint32_t count = rb >> 5;
  if (count == 7) {
    count = ((rb & 0x1Fu) << 24) | (static_cast<uint32_t>(r.ReadByte()) << 16);
    count |= static_cast<uint32_t>(r.ReadByte()) << 8;
    count |= r.ReadByte();
    if (count > kJBIG2MaxReferredSegments) throw EJBIG2Error("JBIG2 segment refers to too many segments");
    h.RetentionFlags.resize((count + 8) / 8);
    r.ReadBytes(h.RetentionFlags);
  } else if (count <= 4) {
    h.RetentionFlags.assign(1, rb & 0x1F);
  }
  if (r.Overrun()) return false;
  h.ReferredToSegmentCount = count;
  h.ReferredToSegments.resize(count);
  for (auto& n : h.ReferredToSegments) {
    if (h.SegmentNumber <= 256)
      n = r.ReadByte();
    else if (h.SegmentNumber <= 65536)
      n = r.ReadU16();
    else
      n = r.ReadU32();
  }
  h.PageAssociation = h.PageAssociationSize ? r.ReadU32() : r.ReadByte();
  // Every header ends with its data length, the end-of-file segment's too
  // (0): in the random-access organisation the data parts start after it.
  uint32_t len = r.ReadU32();
  h.DataLength = len == 0xFFFFFFFF ? -1 : static_cast<int64_t>(len);
  if (h.SegmentType == 51) h.DataLength = 0;
  return !r.Overrun();
}

std::unique_ptr<TSegment> TJBIG2StreamDecoder::CreateSegment(const TSegmentHeader& h) {
  std::unique_ptr<TSegment> s;
  switch (h.SegmentType) {
    case 0: s = std::make_unique<TSymbolDictionarySegment>(this); break;
    case 4: s = std::make_unique<TTextRegionSegment>(this, false); break;
    case 6: case 7: s = std::make_unique<TTextRegionSegment>(this, true); break;
    case 16: s = std::make_unique<TPatternDictionarySegment>(this); break;
    case 20: s = std::make_unique<THalftoneRegionSegment>(this, false); break;
    case 22: case 23: s = std::make_unique<THalftoneRegionSegment>(this, true); break;
    case 36: s = std::make_unique<TGenericRegionSegment>(this, false); break;
    case 38: case 39: s = std::make_unique<TGenericRegionSegment>(this, true); break;
    case 40: s = std::make_unique<TRefinementRegionSegment>(this, false); break;
    case 42: case 43: s = std::make_unique<TRefinementRegionSegment>(this, true); break;
    case 48: s = std::make_unique<TPageInformationSegment>(this); break;
    case 50: s = std::make_unique<TEndOfStripeSegment>(this); break;
    case 62: s = std::make_unique<TExtensionSegment>(this); break;
    default:
      throw EJBIG2Error("JBIG2 segment type " + std::to_string(h.SegmentType) + " is not supported");
  }
  s->Header = h;
  return s;
}

// Decodes one segment's data starting at dataStart. A segment of known
// length reads only its own bytes (past them it sees 0xFF) and the next
// segment starts right after them, however much the decoder consumed.
void TJBIG2StreamDecoder::RunReadData(TSegment& s, size_t dataStart) {
  TStreamReader& r = *reader_;
  r.SetPosition(dataStart);
  r.ClearOverrun();
  const int64_t len = s.Header.DataLength;
  if (len >= 0) {
    size_t end = static_cast<size_t>(std::min<uint64_t>(dataStart + static_cast<uint64_t>(len), r.Size() + 1));
    r.SetLimit(end);
    SegmentDataEnd = end;
  } else {
    if (s.SegmentType() < 36 || s.SegmentType() > 39)
      throw EJBIG2Error("JBIG2 segment of unknown length");
    r.SetLimit(r.Size());
    SegmentDataEnd = r.Size();
  }
  // Decoding work follows the data the segment holds, not what it declares.
  arith_->LimitDecisions(static_cast<int64_t>(r.Limit()) - static_cast<int64_t>(std::min(dataStart, r.Limit())));
  s.ReadData();
  r.SetLimit(r.Size());
  r.SetPosition(SegmentDataEnd);
}

void TJBIG2StreamDecoder::SegmentLoop(bool randomAccess) {
  std::vector<TSegment*> pending;       // random access: data parts in order
  std::vector<int64_t> pendingLengths;  // including parts that make no segment
  while (!reader_->AtEnd()) {
    if (static_cast<int64_t>(segments_.size()) >= kJBIG2MaxSegments)
      throw EJBIG2Error("JBIG2 stream holds too many segments");
    factory_.Charge(1);
    TSegmentHeader h;
    if (!ReadSegmentHeader(h)) break;  // truncated header at the end
    if (h.SegmentType == 51) break;
    const size_t dataStart = reader_->Position();
    if (h.SegmentType == 49) {
      // End of page: nothing to decode.
      if (randomAccess) {
        pending.push_back(nullptr);
        pendingLengths.push_back(h.DataLength);
      } else {
        reader_->SetPosition(dataStart + static_cast<size_t>(std::max<int64_t>(h.DataLength, 0)));
      }
      continue;
    }
    std::unique_ptr<TSegment> s = CreateSegment(h);
    TSegment* raw = s.get();
    segments_.push_back(std::move(s));
    if (randomAccess) {
      pending.push_back(raw);
      pendingLengths.push_back(h.DataLength);
    } else {
      RunReadData(*raw, dataStart);
    }
  }
  if (!randomAccess) return;
  size_t pos = reader_->Position();
  for (size_t i = 0; i < pending.size(); ++i) {
    if (pendingLengths[i] < 0) throw EJBIG2Error("JBIG2 segment of unknown length");
    if (pending[i]) RunReadData(*pending[i], pos);
    pos += static_cast<size_t>(pendingLengths[i]);
    if (pos > reader_->Size()) break;
  }
}

TSegment* TJBIG2StreamDecoder::SegmentByNumber(uint32_t n) const {
  for (const auto& s : segments_)
    if (s->Header.SegmentNumber == n) return s.get();
  return nullptr;
}

TPageInformationSegment* TJBIG2StreamDecoder::PageInfoFor(uint32_t pageAssociation) const {
  for (const auto& s : segments_)
    if (s->SegmentType() == 48 && s->Header.PageAssociation == pageAssociation) {
      auto* p = static_cast<TPageInformationSegment*>(s.get());
      if (p->PageBitmap) return p;
    }
  return nullptr;
}

TJBIG2Bitmap* TJBIG2StreamDecoder::RegionBitmapByNumber(uint32_t n) const {
  for (TJBIG2Bitmap* b : regions_)
    if (b->Number == static_cast<int32_t>(n)) return b;
  return nullptr;
}

TJBIG2Bitmap* TJBIG2StreamDecoder::FirstPageBitmap() const {
  TPageInformationSegment* p = PageInfoFor(1);
  return p ? p->PageBitmap : nullptr;
}

// ---- entry point --------------------------------------------------------------------

TVRXJBIG2Decoder::TVRXJBIG2Decoder() = default;

bool TVRXJBIG2Decoder::DecodePage(const TJBIG2ByteArray& data, const TJBIG2ByteArray& globals) {
  Warnings.clear();
  if (data.empty()) return false;
  TJBIG2StreamDecoder decoder;
  decoder.ClipWidth = std::max<int64_t>(ClipWidth, 0);
  decoder.ClipHeight = std::max<int64_t>(ClipHeight, 0);
  if (!globals.empty()) decoder.SetGlobals(globals);
  try {
    decoder.DecodeStream(data);
  } catch (...) {
    PeakBitmapBytes = decoder.Factory().PeakBytes();
    throw;
  }
  PeakBitmapBytes = decoder.Factory().PeakBytes();
  if (decoder.PageCount() < 1) return false;
  TJBIG2Bitmap* page = decoder.FirstPageBitmap();
  if (!page) throw EJBIG2Error("JBIG2 stream has no page information for page 1");
  // The page as far as the caller shows it.
  const int32_t w = page->Width(), h = page->Height();
  PageWidth = ClipWidth > 0 ? static_cast<int32_t>(std::min<int64_t>(w, ClipWidth)) : w;
  PageHeight = ClipHeight > 0 ? static_cast<int32_t>(std::min<int64_t>(h, ClipHeight)) : h;
  if (PageWidth < 1 || PageHeight < 1) {
    rows_.clear();
    stride_ = 0;
    return false;
  }
  // The page's rows are kept as they are, packed (no second copy of a
  // large page); columns past PageWidth are not read.
  stride_ = page->Stride();
  rows_ = page->TakeBits();
  rows_.resize(static_cast<size_t>(stride_) * PageHeight);
  Warnings = decoder.Warnings;
  return true;
}

const uint8_t* TVRXJBIG2Decoder::PackedRow(int32_t row) const {
  if (row < 0 || row >= PageHeight || (static_cast<size_t>(row) + 1) * static_cast<size_t>(stride_) > rows_.size())
    return nullptr;
  return rows_.data() + static_cast<size_t>(row) * static_cast<size_t>(stride_);
}

bool TVRXJBIG2Decoder::ReadRow(int32_t row, TJBIG2ByteArray& bytes) const {
  const size_t w = static_cast<size_t>(std::max(PageWidth, 0));
  bytes.assign(w, 0);
  const uint8_t* bits = PackedRow(row);
  if (!bits) return false;
  for (size_t x = 0; x < w; ++x) bytes[x] = (bits[x >> 3] >> (7 - (x & 7))) & 1;
  return true;
}

}  // namespace engine
