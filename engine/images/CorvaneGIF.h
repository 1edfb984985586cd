// GIF pictures: a decoder that paints the image blocks of a GIF87a/89a file
// onto one bitmap, and a writer that quantizes a bitmap to 256 colours with
// an octree and writes a one-image GIF87a file with its own LZW encoder.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/PlatBitmap.h"
#include "platform/PlatStreams.h"

namespace engine {

struct TGIFColor {
  uint8_t Red = 0, Green = 0, Blue = 0;
};

struct TPDFGIFImageBlock {
  uint16_t Left = 0, Top = 0, Width = 0, Height = 0;
  bool HasLocalTable = false;
  bool Interlaced = false;
  bool Sorted = false;
  int32_t LocalTableSize = 0;
  std::vector<TGIFColor> LocalTable;
  uint8_t MinCodeSize = 0;
  std::string CodeData;  // all data sub-blocks joined
  // The graphic control that preceded the block.
  bool ControlValid = false;
  uint8_t DisposalMethod = 0;
  uint16_t DelayTime = 0;
  bool TransparentFlag = false;
  uint8_t TransparentIndex = 0;
};

class TPDFGIFDecoder {
 public:
  std::string Version;  // "87a" or "89a"; empty without the "GIF" signature
  bool VersionOK = false;
  uint16_t ScreenWidth = 0, ScreenHeight = 0;
  bool HasGlobalTable = false;
  uint8_t ColorResolution = 0;
  bool GlobalSorted = false;
  int32_t GlobalTableSize = 0;
  uint8_t BackgroundIndex = 0;
  std::vector<TGIFColor> GlobalTable;
  std::vector<TPDFGIFImageBlock> Blocks;
  bool ReadError = false;
  // Blocks beyond kGIFMaxBlocks, or past kGIFMaxTotalPixels, were dropped.
  bool BlocksCapped = false;

  // Parses the stream from its position. Raises nothing: a bad file leaves
  // VersionOK false or stops at the first bad block.
  void LoadFromStream(plat::TStream& Stream);

  // Makes Bitmap ScreenWidth x ScreenHeight and paints the image blocks in
  // file order (BlockCount of them; all when negative). Without
  // KeepTransparency the bitmap is 24-bit, blocks are painted over the
  // white screen and transparency is not applied. With it the bitmap is
  // 32-bit with straight alpha: the screen starts transparent and a block's
  // pixels that hold its graphic control's transparent index are left as
  // they were. A screen beyond kGIFMaxScreenPixels draws as an empty bitmap.
  void DrawToBitmap(plat::TBitmap& Bitmap, bool KeepTransparency = false, int32_t BlockCount = -1) const;

 private:
  struct Pending {
    bool Valid = false;
    uint8_t Disposal = 0;
    bool UserInput = false;
    bool Transparent = false;
    uint16_t Delay = 0;
    uint8_t TransparentIndex = 0;
  } control_;
};

// A palette entry as the writer keeps it: red, green, blue, flags.
struct TGIFPaletteEntry {
  uint8_t Red = 0, Green = 0, Blue = 0, Flags = 0;
};

class TOctreeNode {
 public:
  bool IsLeaf = false;
  // 64-bit so that the sums of a large picture cannot wrap.
  uint64_t PixelCount = 0;
  uint64_t RedSum = 0, GreenSum = 0, BlueSum = 0;
  TOctreeNode* Next = nullptr;  // next reducible node of the same level
  std::array<std::unique_ptr<TOctreeNode>, 8> Children;
  int32_t PaletteIndex = -1;
};

class TFastColorLookup {
 public:
  explicit TFastColorLookup(const std::vector<TGIFPaletteEntry>& Palette);
  // The palette index of the colour: the cached index of its 5-bit cell, or
  // the entry with the smallest sum of channel differences.
  int32_t Lookup(uint8_t Red, uint8_t Green, uint8_t Blue);

  std::array<TGIFPaletteEntry, 256> PaletteEntries{};
  int32_t ColorCount = 0;
  std::vector<int16_t> InverseTable;
};

class TColorQuantizer {
 public:
  TColorQuantizer(int32_t MaxColors, int32_t ColorBits);
  // An 8-bit bitmap of Bitmap's size with the quantized palette. Bitmap is
  // read as 24 bits (a copy when it is another format).
  std::unique_ptr<plat::TBitmap> ProcessImage(const plat::TBitmap& Bitmap);

  std::unique_ptr<TOctreeNode> Tree;
  int32_t LeafCount = 0;
  std::array<TOctreeNode*, 9> ReducibleNodes{};
  int32_t MaxColors;
  int32_t ColorBits;

 private:
  void AddColor(uint8_t r, uint8_t g, uint8_t b);
  void Reduce();
  void BuildPalette(TOctreeNode* node, std::vector<TGIFPaletteEntry>& out);
};

// An 8009-slot open-addressing table of (prefix x 256 + pixel) -> code.
class THashTable {
 public:
  THashTable();
  void Clear();
  void Insert(uint32_t Key, uint32_t Code);
  int32_t Lookup(uint32_t Key) const;

  static constexpr int32_t kSize = 8009;
  std::vector<uint32_t> Slots;
};

// Collects bytes into data sub-blocks of at most 255 bytes.
class TGIFStream {
 public:
  explicit TGIFStream(plat::TStream& Target) : target_(Target) {}
  ~TGIFStream();
  void Put(uint8_t Byte);
  // Writes what is pending as a last, shorter sub-block.
  void Flush();

 private:
  plat::TStream& target_;
  std::string pending_;
};

class TAbstractGIFEncoder {
 public:
  virtual ~TAbstractGIFEncoder() = default;
  // Writes one image's LZW data: minimum code size byte, data sub-blocks,
  // terminator.
  void Compress(plat::TStream& Stream, int32_t BitsPerPixel, int32_t MaxColor, const uint8_t* Pixels,
                bool Interlace, int32_t Height, int32_t Width);

 protected:
  virtual void Output(int32_t Code);
  virtual void Clear() = 0;
  virtual void DoCompress() = 0;

  int32_t MaxColor = 0;
  int32_t BitsPerPixel = 0;
  int32_t Width = 0, Height = 0;
  bool Interlace = false;
  const uint8_t* PixelData = nullptr;
  int64_t PixelCount = 0;
  int32_t InitialBitsPerCode = 0;
  int32_t BitsPerCode = 0;
  int32_t MaxCode = 0;
  int32_t ClearCode = 0;
  int32_t EOFCode = 0;
  int32_t BaseCode = 0;
  uint32_t OutputBucket = 0;
  int32_t OutputBits = 0;
  bool ClearFlag = false;
  int32_t FreeEntry = 0;
  std::unique_ptr<TGIFStream> Stream;
};

class TGIFEncoder : public TAbstractGIFEncoder {
 protected:
  void Output(int32_t Code) override;
  void Clear() override;
  void DoCompress() override;

  THashTable HashTable;
  int32_t Prefix = 0;
};

class TPDFGIFWriter {
 public:
  // Quantizes a copy of Bitmap to 256 colours; the caller's bitmap is not
  // changed. Raises plat::EInvalidGraphic for a bitmap wider or taller than
  // GIF's 65535.
  void SetBitmap(const plat::TBitmap& Bitmap);
  void SaveToStream(plat::TStream& Stream);

  int32_t ImageWidth = 0, ImageHeight = 0;
  std::unique_ptr<plat::TBitmap> IndexedBitmap;
  std::array<TGIFPaletteEntry, 256> PaletteEntries{};
};

}  // namespace engine
