/*
 * Reads GIF pictures into bitmaps and writes a bitmap as a single-image GIF. Loading only walks
 * the container: LoadFromStream stores each image's palette, placement and still compressed codes
 * in Blocks, and DrawToBitmap later expands and paints them in order. Writing goes the other way:
 * SetBitmap reduces the colours to 256 with an octree, then SaveToStream emits headers and palette
 * and has the encoder turn the indexes into variable-width codes, which TGIFStream cuts into
 * length-prefixed sub-blocks. SetBitmap has to come before SaveToStream, which takes size, palette
 * and pixels from what SetBitmap left.
 */
#include "engine/images/CorvaneGIF.h"

#include <algorithm>
#include <cstring>

#include "engine/core/CorvaneFilters.h"
#include "engine/images/ImageLimits.h"

namespace engine {

namespace {

// Reads one byte; a failed read gives 0 and sets `eof`.
uint8_t ReadByte(plat::TStream& s, bool& eof) {
  uint8_t b = 0;
  if (s.Read(&b, 1) != 1) {
    eof = true;
    return 0;
  }
  return b;
}

// Low byte first: 0x2C then 0x01 gives 300. Two separate statements fix the order of the reads,
// which a single expression would not.
uint16_t ReadWord(plat::TStream& s, bool& eof) {
  const uint8_t lo = ReadByte(s, eof);
  const uint8_t hi = ReadByte(s, eof);
  return static_cast<uint16_t>(lo | (hi << 8));
}

std::vector<TGIFColor> ReadTable(plat::TStream& s, int32_t count, bool& eof) {
  std::vector<TGIFColor> t(static_cast<size_t>(count));
  for (TGIFColor& c : t) {
    c.Red = ReadByte(s, eof);
    c.Green = ReadByte(s, eof);
    c.Blue = ReadByte(s, eof);
  }
  return t;
}

// Data sub-blocks until a zero size (or the end of the stream).
std::string ReadSubBlocks(plat::TStream& s, bool& eof) {
  std::string out;
  char buf[255];
  for (;;) {
    // At the end of the stream ReadByte gives 0, so a missing terminator ends the loop like a real
    // one, with eof set.
    const uint8_t n = ReadByte(s, eof);
    if (n == 0) break;
    const int64_t got = s.Read(buf, n);
    // A short read keeps the bytes that did arrive; the clamp turns a negative count into nothing
    // appended.
    out.append(buf, static_cast<size_t>(std::max<int64_t>(got, 0)));
    if (got != n) {
      eof = true;
      break;
    }
  }
  return out;
}

}  // namespace

// ---- TPDFGIFDecoder ----

void TPDFGIFDecoder::LoadFromStream(plat::TStream& Stream) {
  bool eof = false;
  char header[6] = {};
  if (Stream.Read(header, 6) != 6 || std::memcmp(header, "GIF", 3) != 0) return;
  Version.assign(header + 3, 3);
  VersionOK = Version == "87a" || Version == "89a";
  if (!VersionOK) return;

  ScreenWidth = ReadWord(Stream, eof);
  ScreenHeight = ReadWord(Stream, eof);
  const uint8_t packed = ReadByte(Stream, eof);
  BackgroundIndex = ReadByte(Stream, eof);
  ReadByte(Stream, eof);  // aspect
  HasGlobalTable = (packed & 0x80) != 0;
  ColorResolution = static_cast<uint8_t>(((packed >> 4) & 7) + 1);
  GlobalSorted = (packed & 0x08) != 0;
  // The low three bits hold the exponent less one: 0 gives 2 entries, 7 gives 256.
  GlobalTableSize = 1 << ((packed & 7) + 1);
  if (HasGlobalTable) GlobalTable = ReadTable(Stream, GlobalTableSize, eof);

  int64_t totalPixels = 0;
  while (!ReadError) {
    // A separate flag, because running out of data where an introducer is due is an ordinary end,
    // handled like the ';' trailer.
    bool introEof = false;
    const uint8_t intro = ReadByte(Stream, introEof);
    if (introEof || intro == ';') break;
    if (intro == '!') {
      const uint8_t label = ReadByte(Stream, eof);
      if (label == 249) {
        // The graphic control body must be exactly 4 bytes followed by a zero terminator. Anything
        // else sets ReadError and stops, leaving the blocks gathered so far.
        if (ReadByte(Stream, eof) != 4) {
          ReadError = true;
          break;
        }
        const uint8_t p = ReadByte(Stream, eof);
        control_.Delay = ReadWord(Stream, eof);
        control_.TransparentIndex = ReadByte(Stream, eof);
        control_.Disposal = static_cast<uint8_t>((p >> 2) & 7);
        control_.UserInput = (p & 2) != 0;
        control_.Transparent = (p & 1) != 0;
        control_.Valid = true;
        if (ReadByte(Stream, eof) != 0) {
          ReadError = true;
          break;
        }
      } else {
        // Other extensions are read only to step over them; their bytes are dropped.
        ReadSubBlocks(Stream, eof);
      }
      if (eof) break;
    } else if (intro == ',') {
      TPDFGIFImageBlock b;
      b.Left = ReadWord(Stream, eof);
      b.Top = ReadWord(Stream, eof);
      b.Width = ReadWord(Stream, eof);
      b.Height = ReadWord(Stream, eof);
      const uint8_t p = ReadByte(Stream, eof);
      b.HasLocalTable = (p & 0x80) != 0;
      b.Interlaced = (p & 0x40) != 0;
      b.Sorted = (p & 0x20) != 0;
      b.LocalTableSize = 1 << ((p & 7) + 1);
      if (b.HasLocalTable) b.LocalTable = ReadTable(Stream, b.LocalTableSize, eof);
      b.MinCodeSize = ReadByte(Stream, eof);
      b.CodeData = ReadSubBlocks(Stream, eof);
      b.ControlValid = control_.Valid;
      b.DisposalMethod = control_.Disposal;
      b.DelayTime = control_.Delay;
      b.TransparentFlag = control_.Transparent;
      b.TransparentIndex = control_.TransparentIndex;
      // A control extension applies to the one image after it, so the pending values are reset
      // once copied.
      control_ = Pending{};
      // Widened to 64 bits because 65535 x 65535 overflows int32_t. The limits are tested before
      // the push, so the block that crosses one is not kept.
      totalPixels += static_cast<int64_t>(b.Width) * b.Height;
      if (static_cast<int64_t>(Blocks.size()) >= kGIFMaxBlocks || totalPixels > kGIFMaxTotalPixels) {
        BlocksCapped = true;
        break;
      }
      // Stored before eof is looked at, so an image cut short still keeps the codes that were
      // read.
      Blocks.push_back(std::move(b));
      if (eof) break;
    }
    // Any other introducer byte is skipped.
  }
}

// Paints the first BlockCount blocks, or all of them when it is negative, each over the ones
// before.
void TPDFGIFDecoder::DrawToBitmap(plat::TBitmap& Bitmap, bool KeepTransparency, int32_t BlockCount) const {
  // Emptied first, so that a screen over the pixel limit leaves a bitmap of size 0 rather than the
  // previous contents.
  Bitmap.SetSize(0, 0);
  Bitmap.SetPixelFormat(KeepTransparency ? plat::pf32bit : plat::pf24bit);
  Bitmap.AlphaFormat = KeepTransparency ? plat::afDefined : plat::afIgnored;
  if (static_cast<int64_t>(ScreenWidth) * ScreenHeight > kGIFMaxScreenPixels) return;
  Bitmap.SetSize(ScreenWidth, ScreenHeight);
  // A screen of no width or no height has no pixels to clear or paint (its
  // rows have no storage).
  if (ScreenWidth == 0 || ScreenHeight == 0) return;
  if (KeepTransparency)
    for (int32_t y = 0; y < Bitmap.Height(); ++y) std::memset(Bitmap.ScanLine(y), 0, static_cast<size_t>(Bitmap.Width()) * 4);
  const int32_t bpp = KeepTransparency ? 4 : 3;

  TGIFColor background;
  if (HasGlobalTable && BackgroundIndex < GlobalTable.size()) background = GlobalTable[BackgroundIndex];

  const size_t count = BlockCount < 0 ? Blocks.size() : std::min(Blocks.size(), static_cast<size_t>(BlockCount));
  for (size_t n = 0; n < count; ++n) {
    const TPDFGIFImageBlock& b = Blocks[n];
    const int32_t w = b.Width, h = b.Height;
    if (w == 0 || h == 0) continue;
    // A code size of 12 or more has no room for any code: no pixels.
    std::string indexes;
    if (b.MinCodeSize < 12) {
      TPDFLZWDecompressor lzw;
      lzw.FillOrder = 0;
      lzw.EarlyChange = false;
      // One bit more than the colour indexes need, to make room for the clear and end codes: with
      // a size of 8 these are 256 and 257, which take 9 bits.
      lzw.InitialCodeSize = b.MinCodeSize + 1;
      // Caps the expansion at the picture's own area, however much the codes would produce.
      lzw.MaxOutput = static_cast<size_t>(w) * h;
      indexes = lzw.DecodeText(b.CodeData);
    }
    // Data may decode to fewer pixels than the picture has; those past `have` are painted in the
    // background colour.
    const size_t have = std::min(indexes.size(), static_cast<size_t>(w) * h);
    const std::vector<TGIFColor>& table = b.HasLocalTable ? b.LocalTable : GlobalTable;
    const bool transparent = KeepTransparency && b.ControlValid && b.TransparentFlag;

    // Row order: the four interlace passes, or top to bottom.
    std::vector<int32_t> rows;
    rows.reserve(static_cast<size_t>(h));
    if (b.Interlaced) {
      // For a height of 10 the passes give rows 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9.
      static constexpr int32_t kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
      for (int p = 0; p < 4; ++p)
        for (int32_t y = kStart[p]; y < h; y += kStep[p]) rows.push_back(y);
    } else {
      for (int32_t y = 0; y < h; ++y) rows.push_back(y);
    }

    // Blocks are clipped to the screen.
    for (int32_t r = 0; r < h; ++r) {
      const int32_t sy = b.Top + rows[static_cast<size_t>(r)];
      // Not a break: interlaced rows do not arrive in ascending order, so a later one may still be
      // on the screen.
      if (sy >= Bitmap.Height()) continue;
      uint8_t* line = Bitmap.ScanLine(sy);
      for (int32_t x = 0; x < w; ++x) {
        const int32_t sx = b.Left + x;
        if (sx >= Bitmap.Width()) break;
        // Indexed by the stored row r, not by the screen row it maps to.
        const size_t i = static_cast<size_t>(r) * w + x;
        TGIFColor c = background;
        if (i < have) {
          const uint8_t index = static_cast<uint8_t>(indexes[i]);
          // Skipping the write leaves whatever earlier blocks painted there, or the cleared zero
          // alpha.
          if (transparent && index == b.TransparentIndex) continue;
          c = index < table.size() ? table[index] : TGIFColor{};
        }
        uint8_t* p = line + static_cast<size_t>(sx) * bpp;
        p[0] = c.Blue, p[1] = c.Green, p[2] = c.Red;
        if (bpp == 4) p[3] = 255;
      }
    }
  }
}

// ---- Quantizer ----

TColorQuantizer::TColorQuantizer(int32_t MaxColors_, int32_t ColorBits_)
    : MaxColors(MaxColors_), ColorBits(std::clamp(ColorBits_, 1, 8)) {
  // The tree owns the nodes; ReducibleNodes holds plain pointers to the inner nodes of each level,
  // linked through Next.
  Tree = std::make_unique<TOctreeNode>();
  ReducibleNodes[0] = Tree.get();
}

// Walks down one bit of each channel per level, highest bit first. For 200, 100, 50 the child is 4
// at level 0 and 6 at level 1. A node already folded into a leaf stops the walk and absorbs the
// colour.
void TColorQuantizer::AddColor(uint8_t r, uint8_t g, uint8_t b) {
  TOctreeNode* node = Tree.get();
  for (int32_t level = 0; !node->IsLeaf && level < ColorBits; ++level) {
    const int shift = 7 - level;
    const int idx = (((r >> shift) & 1) << 2) | (((g >> shift) & 1) << 1) | ((b >> shift) & 1);
    auto& child = node->Children[static_cast<size_t>(idx)];
    if (!child) {
      child = std::make_unique<TOctreeNode>();
      if (level + 1 == ColorBits) {
        child->IsLeaf = true;
        ++LeafCount;
      } else {
        child->Next = ReducibleNodes[static_cast<size_t>(level + 1)];
        ReducibleNodes[static_cast<size_t>(level + 1)] = child.get();
      }
    }
    node = child.get();
  }
  ++node->PixelCount;
  node->RedSum += r;
  node->GreenSum += g;
  node->BlueSum += b;
}

// Folds one inner node of the deepest level that has any. No inner nodes exist below it, so its
// children are all leaves: their sums are complete, and destroying them leaves no stale pointer in
// the lists.
void TColorQuantizer::Reduce() {
  int32_t level = ColorBits - 1;
  while (level > 0 && !ReducibleNodes[static_cast<size_t>(level)]) --level;
  TOctreeNode* node = ReducibleNodes[static_cast<size_t>(level)];
  if (!node) return;
  ReducibleNodes[static_cast<size_t>(level)] = node->Next;
  int32_t children = 0;
  for (auto& c : node->Children) {
    if (!c) continue;
    node->PixelCount += c->PixelCount;
    node->RedSum += c->RedSum;
    node->GreenSum += c->GreenSum;
    node->BlueSum += c->BlueSum;
    c.reset();
    ++children;
  }
  node->IsLeaf = true;
  // The child leaves go and the node itself becomes one: folding three children lowers the count
  // by 2.
  LeafCount -= children - 1;
}

// Depth first, one entry per leaf holding the average of its pixels. The divisor is at least 1 to
// rule out a division by zero.
void TColorQuantizer::BuildPalette(TOctreeNode* node, std::vector<TGIFPaletteEntry>& out) {
  if (node->IsLeaf) {
    node->PaletteIndex = static_cast<int32_t>(out.size());
    const uint64_t n = std::max<uint64_t>(node->PixelCount, 1);
    out.push_back({static_cast<uint8_t>(node->RedSum / n), static_cast<uint8_t>(node->GreenSum / n),
                   static_cast<uint8_t>(node->BlueSum / n), 0});
    return;
  }
  for (auto& c : node->Children)
    if (c) BuildPalette(c.get(), out);
}

std::unique_ptr<plat::TBitmap> TColorQuantizer::ProcessImage(const plat::TBitmap& Bitmap) {
  const plat::TBitmap* src = &Bitmap;
  plat::TBitmap copy;
  // The loops below step three bytes per pixel in blue, green, red order, so other formats go
  // through a converted copy.
  if (Bitmap.PixelFormat() != plat::pf24bit) {
    copy.Assign(Bitmap);
    copy.SetPixelFormat(plat::pf24bit);
    src = &copy;
  }
  const int32_t w = src->Width(), h = src->Height();
  // Folding runs after each row, not after each colour, so the leaf count can pass MaxColors
  // within a row.
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* p = src->ScanLine(y);
    for (int32_t x = 0; x < w; ++x, p += 3) AddColor(p[2], p[1], p[0]);
    while (LeafCount > MaxColors) Reduce();
  }
  std::vector<TGIFPaletteEntry> leaves;
  BuildPalette(Tree.get(), leaves);
  leaves.resize(256);

  auto out = std::make_unique<plat::TBitmap>();
  out->SetPixelFormat(plat::pf8bit);
  std::vector<plat::TRGBQuad> pal(256);
  for (size_t i = 0; i < 256; ++i) pal[i] = plat::RGBQuad(leaves[i].Red, leaves[i].Green, leaves[i].Blue);
  out->SetPalette(pal);
  out->SetSize(w, h);
  TFastColorLookup lookup(leaves);
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* p = src->ScanLine(y);
    uint8_t* q = out->ScanLine(y);
    for (int32_t x = 0; x < w; ++x, p += 3) q[x] = static_cast<uint8_t>(lookup.Lookup(p[2], p[1], p[0]));
  }
  return out;
}

// Seeds a grid of 32 x 32 x 32 cells, each 8 levels wide per channel. Colour 200, 100, 50 falls in
// cell 6 x 1024 + 12 x 32 + 25 = 6553. When entries share a cell, the first keeps it.
TFastColorLookup::TFastColorLookup(const std::vector<TGIFPaletteEntry>& Palette) : InverseTable(32768, -1) {
  ColorCount = static_cast<int32_t>(std::min<size_t>(Palette.size(), 256));
  for (int32_t i = 0; i < ColorCount; ++i) {
    PaletteEntries[static_cast<size_t>(i)] = Palette[static_cast<size_t>(i)];
    const TGIFPaletteEntry& e = Palette[static_cast<size_t>(i)];
    const size_t cell = static_cast<size_t>((e.Blue / 8) * 1024 + (e.Green / 8) * 32 + e.Red / 8);
    if (InverseTable[cell] == -1) InverseTable[cell] = static_cast<int16_t>(i);
  }
}

// An unseeded cell is searched once by the sum of channel differences, the lower index winning a
// tie. The answer is then cached for the whole cell, so later colours in it get the same entry
// even if another lies closer.
int32_t TFastColorLookup::Lookup(uint8_t Red, uint8_t Green, uint8_t Blue) {
  const size_t cell = static_cast<size_t>((Blue / 8) * 1024 + (Green / 8) * 32 + Red / 8);
  if (InverseTable[cell] >= 0) return InverseTable[cell];
  int32_t best = 0, bestDist = INT32_MAX;
  for (int32_t i = 0; i < ColorCount; ++i) {
    const TGIFPaletteEntry& e = PaletteEntries[static_cast<size_t>(i)];
    const int32_t d = std::abs(e.Red - Red) + std::abs(e.Green - Green) + std::abs(e.Blue - Blue);
    if (d < bestDist) bestDist = d, best = i;
  }
  InverseTable[cell] = static_cast<int16_t>(best);
  return best;
}

// ---- LZW encoder ----

THashTable::THashTable() : Slots(kSize, 0xFFFFFFFFu) {}

void THashTable::Clear() { std::fill(Slots.begin(), Slots.end(), 0xFFFFFFFFu); }

namespace {

int32_t FirstSlot(uint32_t key) { return static_cast<int32_t>(((key >> 4) ^ key) % THashTable::kSize); }

int32_t NextSlot(int32_t slot) {
  // This is 2 x slot modulo kSize: 5000 goes to 1991. Slot 0 would double to itself, so it is sent
  // to the last slot instead.
  int32_t next = slot == 0 ? -1 : slot - (THashTable::kSize - slot);
  if (next < 0) next += THashTable::kSize;
  return next;
}

// The top 20 bits hold the key. The encoder's codes stop at 4094, so its keys stay below 0xFFFFF
// and cannot look like an empty slot.
bool SlotEmpty(uint32_t word) { return (word >> 12) == 0xFFFFF; }

}  // namespace

// The probe path visits at most half the table (2 has order 4004 modulo
// 8009) and the encoder clears well before half is used, so an empty slot is
// always met; the walk is bounded all the same.
void THashTable::Insert(uint32_t Key, uint32_t Code) {
  int32_t slot = FirstSlot(Key);
  for (int32_t step = 0; step < kSize; ++step, slot = NextSlot(slot)) {
    if (SlotEmpty(Slots[static_cast<size_t>(slot)])) {
      Slots[static_cast<size_t>(slot)] = (Key << 12) | (Code & 0xFFF);
      return;
    }
  }
}

int32_t THashTable::Lookup(uint32_t Key) const {
  int32_t slot = FirstSlot(Key);
  for (int32_t step = 0; step < kSize; ++step, slot = NextSlot(slot)) {
    const uint32_t word = Slots[static_cast<size_t>(slot)];
    // Entries are never removed singly, so an empty slot on the path proves that the key is
    // absent.
    if (SlotEmpty(word)) return -1;
    if ((word >> 12) == Key) return static_cast<int32_t>(word & 0xFFF);
  }
  return -1;
}

TGIFStream::~TGIFStream() {
  // An exception leaving a destructor would end the program, so it is swallowed here.
  try {
    Flush();
  } catch (...) {
    // A failing target already raised on an earlier write.
  }
}

void TGIFStream::Put(uint8_t Byte) {
  pending_ += static_cast<char>(Byte);
  // The length prefix is one byte, so 255 is the largest sub-block.
  if (pending_.size() == 255) Flush();
}

void TGIFStream::Flush() {
  // An empty sub-block would be a zero length byte, which readers take as the end of the image
  // data.
  if (pending_.empty()) return;
  const char n = static_cast<char>(pending_.size());
  target_.WriteBuffer(&n, 1);
  target_.WriteBuffer(pending_);
  pending_.clear();
}

// Writes the code size byte, the sub-blocks and the closing zero. With 8 bits per pixel the clear
// code is 256, the end code 257, the first free entry 258, and codes start at 9 bits. Without
// pixels only the end code is sent.
void TAbstractGIFEncoder::Compress(plat::TStream& Target, int32_t BitsPerPixel_, int32_t MaxColor_,
                                   const uint8_t* Pixels, bool Interlace_, int32_t Height_, int32_t Width_) {
  BitsPerPixel = std::clamp(BitsPerPixel_, 2, 8);
  MaxColor = MaxColor_;
  PixelData = Pixels;
  Interlace = Interlace_;
  Height = Height_;
  Width = Width_;
  PixelCount = Pixels && Width > 0 && Height > 0 ? static_cast<int64_t>(Width) * Height : 0;
  const char minCodeSize = static_cast<char>(BitsPerPixel);
  Target.WriteBuffer(&minCodeSize, 1);
  InitialBitsPerCode = BitsPerPixel + 1;
  BitsPerCode = InitialBitsPerCode;
  MaxCode = (1 << BitsPerCode) - 1;
  ClearCode = 1 << BitsPerPixel;
  EOFCode = ClearCode + 1;
  BaseCode = ClearCode + 2;
  FreeEntry = BaseCode;
  OutputBucket = 0;
  OutputBits = 0;
  ClearFlag = false;
  Stream = std::make_unique<TGIFStream>(Target);
  if (PixelCount > 0) DoCompress();
  Output(EOFCode);
  Stream->Flush();
  Stream.reset();
  Target.WriteBuffer("\0", 1);
}

// Packs codes from the low bit up. At 9 bits, 256 then 5 gives bytes 0x00 and 0x0B with two zero
// bits waiting. At most 7 bits are left over between calls, so a 12-bit code fits the bucket
// easily.
void TAbstractGIFEncoder::Output(int32_t Code) {
  OutputBucket &= (1u << OutputBits) - 1;
  OutputBucket |= static_cast<uint32_t>(Code) << OutputBits;
  OutputBits += BitsPerCode;
  while (OutputBits >= 8) {
    Stream->Put(static_cast<uint8_t>(OutputBucket));
    OutputBucket >>= 8;
    OutputBits -= 8;
  }
  // The width changes only after the code has gone out, so a clear code still uses the old width.
  // DoCompress adds its entry after this call, which keeps the widening in step with a decoder
  // that is one entry behind.
  if (FreeEntry > MaxCode || ClearFlag) {
    if (ClearFlag) {
      BitsPerCode = InitialBitsPerCode;
      MaxCode = (1 << BitsPerCode) - 1;
      ClearFlag = false;
    } else {
      ++BitsPerCode;
      MaxCode = BitsPerCode == 12 ? 4096 : (1 << BitsPerCode) - 1;
    }
  }
  if (Code == EOFCode) {
    // Pushes out the last partial byte, padded with zero bits. The subtraction leaves a negative
    // count, hence the reset below.
    while (OutputBits > 0) {
      Stream->Put(static_cast<uint8_t>(OutputBucket));
      OutputBucket >>= 8;
      OutputBits -= 8;
    }
    OutputBits = 0;
  }
}

void TGIFEncoder::Output(int32_t Code) { TAbstractGIFEncoder::Output(Code); }

void TGIFEncoder::Clear() {
  HashTable.Clear();
  FreeEntry = ClearCode + 2;
  // Set before the call so that Output returns to the initial width right after sending the clear
  // code.
  ClearFlag = true;
  Output(ClearCode);
}

// Needs at least one pixel, which Compress checks. Prefix is the code of the longest run matched
// so far; a miss sends it and stores run plus pixel as a new entry. Three pixels of value 1 at 8
// bits give 256, 1, 258, and Compress adds 257.
void TGIFEncoder::DoCompress() {
  HashTable.Clear();
  Clear();
  Prefix = PixelData[0];
  for (int64_t i = 1; i < PixelCount; ++i) {
    const uint32_t c = PixelData[i];
    const uint32_t key = static_cast<uint32_t>(Prefix) * 256 + c;
    const int32_t code = HashTable.Lookup(key);
    if (code >= 0) {
      Prefix = code;
      continue;
    }
    Output(Prefix);
    Prefix = static_cast<int32_t>(c);
    // The table is full for 12-bit codes, so it starts over without storing this pair. Prefix
    // already holds the current pixel and opens the first run after the clear.
    if (FreeEntry > 4094) {
      Clear();
    } else {
      HashTable.Insert(key, static_cast<uint32_t>(FreeEntry));
      ++FreeEntry;
    }
  }
  Output(Prefix);
}

// ---- TPDFGIFWriter ----

void TPDFGIFWriter::SetBitmap(const plat::TBitmap& Bitmap) {
  // Sizes are stored as 16-bit words, so a larger one would be cut off.
  if (Bitmap.Width() > 65535 || Bitmap.Height() > 65535)
    throw plat::EInvalidGraphic("GIF pictures are at most 65535 pixels wide and high");
  TColorQuantizer q(256, 8);
  IndexedBitmap = q.ProcessImage(Bitmap);
  ImageWidth = IndexedBitmap->Width();
  ImageHeight = IndexedBitmap->Height();
  const auto& pal = IndexedBitmap->Palette();
  for (size_t i = 0; i < 256; ++i)
    PaletteEntries[i] = i < pal.size() ? TGIFPaletteEntry{pal[i].rgbRed, pal[i].rgbGreen, pal[i].rgbBlue, 0}
                                       : TGIFPaletteEntry{};
}

void TPDFGIFWriter::SaveToStream(plat::TStream& Stream) {
  std::string h = "GIF87a";
  auto word = [&](int32_t v) {
    h += static_cast<char>(v & 0xFF);
    h += static_cast<char>((v >> 8) & 0xFF);
  };
  word(ImageWidth);
  word(ImageHeight);
  // No global table; bits 4 to 6 declare a colour resolution of 8.
  h += '\x70';
  h += '\0';
  h += '\0';
  h += ',';
  word(0);
  word(0);
  word(ImageWidth);
  word(ImageHeight);
  // Local table present, and the low bits 7 mean 1 << 8 = 256 entries, matching the palette
  // written next.
  h += '\x87';
  for (const TGIFPaletteEntry& e : PaletteEntries) {
    h += static_cast<char>(e.Red);
    h += static_cast<char>(e.Green);
    h += static_cast<char>(e.Blue);
  }
  Stream.WriteBuffer(h);
  // The encoder reads pixels as one run without gaps, so the rows are copied out of the scan
  // lines. The buffer must outlive Compress, which keeps only a pointer to it.
  std::vector<uint8_t> pixels(static_cast<size_t>(ImageWidth) * ImageHeight);
  if (IndexedBitmap)
    for (int32_t y = 0; y < ImageHeight; ++y)
      std::memcpy(pixels.data() + static_cast<size_t>(y) * ImageWidth, IndexedBitmap->ScanLine(y),
                  static_cast<size_t>(ImageWidth));
  TGIFEncoder encoder;
  encoder.Compress(Stream, 8, 255, pixels.data(), false, ImageHeight, ImageWidth);
  Stream.WriteBuffer(";", 1);
}

}  // namespace engine
