// Device-independent bitmaps: pixel formats of 1, 4, 8 (palette), 15, 16, 24
// and 32 bits, palettes, pixel-format conversion, stretching, and BMP files.
//
// Memory layout: one block, rows top-down, each row padded to a multiple of
// 4 bytes (the DIB row size), pixels in B,G,R(,A) byte order. ScanLine(y) is
// row y from the top; rows are contiguous with Stride() bytes between them.
// A 32-bit bitmap is byte for byte a cairo/pixman 32 bpp image of the same
// stride (see PlatCairo.h); a 24-bit one is a pixman r8g8b8 image.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/PlatGraphics.h"

namespace plat {

enum TPixelFormat { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };

// What byte 3 of a 32-bit pixel means: nothing (opaque picture), straight
// alpha, or alpha already multiplied into the colour (cairo's ARGB32).
enum TAlphaFormat { afIgnored, afDefined, afPremultiplied };

// One palette entry in DIB colour-table order.
struct TRGBQuad {
  uint8_t rgbBlue = 0, rgbGreen = 0, rgbRed = 0, rgbReserved = 0;
  bool operator==(const TRGBQuad&) const = default;
};
inline TRGBQuad RGBQuad(uint8_t R, uint8_t G, uint8_t B) { return TRGBQuad{B, G, R, 0}; }

// Largest side and largest pixel memory of one bitmap. Both bound what any
// caller can ask for; decoders apply their own, smaller caps first. 1 GiB
// holds a 24-bit A0 page at 300 dpi (about 420 MB) twice.
constexpr int32_t kMaxBitmapSide = 1 << 20;
constexpr int64_t kMaxBitmapBytes = int64_t{1} << 30;

int32_t PixelFormatBits(TPixelFormat Format);  // 0 for pfDevice and pfCustom
// Bytes of one padded row; -1 when the width or format is unusable.
int64_t BytesPerScanline(int32_t Width, int32_t BitsPerPixel);

// Default palettes of the palette formats: black and white; the 16 standard
// VGA colours; a 6x6x6 colour cube followed by 40 grey levels.
std::vector<TRGBQuad> DefaultPalette(TPixelFormat Format);
// 256 entries (i, i, i).
std::vector<TRGBQuad> GreyPalette();

class TBitmap : public TGraphic {
 public:
  // An empty 24-bit bitmap.
  TBitmap();
  TBitmap(int32_t Width, int32_t Height, TPixelFormat Format = pf24bit);
  ~TBitmap() override;

  TPixelFormat PixelFormat() const { return format_; }
  // Converts the pixels to the new format: anything converts to 24 and 32
  // bits exactly; to a palette format the bitmap takes the format's default
  // palette and each pixel its nearest entry; to 15 and 16 bits colours are
  // cut to 5 (6) bits.
  // pfDevice means 24 bits; pfCustom raises EInvalidGraphic.
  void SetPixelFormat(TPixelFormat Format);
  int32_t BitsPerPixel() const { return PixelFormatBits(format_); }

  int32_t GetWidth() const override { return width_; }
  int32_t GetHeight() const override { return height_; }
  bool GetEmpty() const override { return width_ == 0 || height_ == 0; }
  void SetWidth(int32_t Value) override { SetSize(Value, height_); }
  void SetHeight(int32_t Value) override { SetSize(width_, Value); }
  // Keeps the pixels of the common top-left area and fills new pixels white
  // (the palette entry nearest to white for palette formats). Negative sizes
  // count as 0; raises EOutOfResources past kMaxBitmapSide or kMaxBitmapBytes.
  void SetSize(int32_t Width, int32_t Height);
  // A new picture of Width x Height in Format (24 or 32 bits) whose every
  // byte is Fill (0xFF: opaque white), nothing of the old kept: the pixel
  // memory is written once, where SetPixelFormat and SetSize would move or
  // fill it more often. AlphaFormat becomes afIgnored. Raises as SetSize.
  void Recreate(int32_t Width, int32_t Height, TPixelFormat Format, uint8_t Fill);

  // Padded row size in bytes.
  int32_t Stride() const { return stride_; }
  // Row Y (0 = top). Raises EInvalidGraphic outside 0..Height-1.
  uint8_t* ScanLine(int32_t Y);
  const uint8_t* ScanLine(int32_t Y) const;
  // The first (top) row; nullptr for an empty bitmap.
  uint8_t* Bits() { return pixels_.empty() ? nullptr : pixels_.data(); }
  const uint8_t* Bits() const { return pixels_.empty() ? nullptr : pixels_.data(); }

  // The colour table: 2, 16 or 256 entries for the palette formats (a
  // smaller table is allowed), empty for the others.
  const std::vector<TRGBQuad>& Palette() const { return palette_; }
  // Replaces the colour table (pixel indexes are kept); ignored by formats
  // without one. At most 2^bits entries are kept.
  void SetPalette(std::vector<TRGBQuad> Entries);

  // Colour of one pixel (black outside the bitmap or for an index beyond the
  // palette) and its setter (ignored outside; palette formats take the
  // nearest entry).
  TColor GetPixel(int32_t X, int32_t Y) const;
  void SetPixel(int32_t X, int32_t Y, TColor Color);
  // Every pixel set to the colour (alpha 255 for 32-bit).
  void Fill(TColor Color);
  // The palette index nearest to the colour (0 without a palette).
  int32_t NearestPaletteIndex(TColor Color) const;

  // Byte 3 of 32-bit pixels; kept through Assign and BMP files.
  TAlphaFormat AlphaFormat = afIgnored;
  // Resolution written into and read from BMP headers; 0 when unknown.
  int32_t XPelsPerMeter = 0;
  int32_t YPelsPerMeter = 0;

  // BMP file: reads BITMAPCOREHEADER, BITMAPINFOHEADER, V4 and V5 headers,
  // BI_RGB, BI_BITFIELDS (and the alpha variant), RLE4 and RLE8, bottom-up and
  // top-down rows. Raises EInvalidGraphic for a file it cannot read; the
  // bitmap is unchanged then.
  void LoadFromStream(TStream& Stream) override;
  // Writes a BMP file with a BITMAPINFOHEADER, rows bottom-up: 1, 4 and 8 bits
  // with their palette, 15 bits as BI_RGB and 16 bits as 5-6-5 BI_BITFIELDS,
  // 24 and 32 bits as BI_RGB.
  void SaveToStream(TStream& Stream) override;
  // The BMP file the bitmap gives once converted to FileFormat, written
  // without converting it: a 32-bit picture as a 24-bit file takes each
  // pixel's colour as it goes. Other pairs than the bitmap's own format and
  // 32 to 24 bits go through a converted copy.
  void SaveToStreamAs(TStream& Stream, TPixelFormat FileFormat);

  // From another TBitmap: a deep copy. From any other picture: its AssignTo.
  void Assign(const TGraphic& Source) override;
  // Source's pixels in Format, as Assign and SetPixelFormat give them, with
  // no whole copy in Source's own format made on the way.
  void AssignAs(const TBitmap& Source, TPixelFormat Format);
  // Takes Source's pixels, palette, format, alpha format and resolution
  // without copying them; Source is left empty.
  void TakePixels(TBitmap& Source);
  void AssignTo(TBitmap& Dest) const override;

 private:
  // The file header and info header of a BMP file of this bitmap's size
  // and resolution.
  std::string BMPHeaders(int32_t FileBits, uint32_t Compression, uint32_t Colors, uint32_t OffBits,
                         int64_t ImageSize) const;
  void Allocate(int32_t Width, int32_t Height, TPixelFormat Format, std::vector<uint8_t>& Out, int32_t& Stride,
                uint8_t Fill = 0) const;

  TPixelFormat format_ = pf24bit;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t stride_ = 0;
  std::vector<uint8_t> pixels_;
  std::vector<TRGBQuad> palette_;
  // Colour-to-index cache of the palette.
  mutable std::unordered_map<uint32_t, int16_t> inverse_;
};

// The process's graphic objects: GR_GDIOBJECTS counts the bitmaps alive
// (every TBitmap, pictures and controls' bitmaps included); other kinds 0.
inline constexpr uint32_t GR_GDIOBJECTS = 0;
int32_t GetGuiResources(uint32_t Flags);

enum TStretchMode {
  smNearest,   // each target pixel takes the source pixel at its centre
  smHalftone,  // each target pixel is the area-weighted mean of the source pixels it covers
};

// Draws the SourceRect part of Source stretched into DestRect of Dest,
// clipped to Dest. Dest must be 24 or 32 bits (EInvalidGraphic otherwise);
// Source may be of any format. A 32-bit target takes the source's alpha when
// the source is 32-bit with alpha, else 255. Empty rectangles draw nothing;
// SourceRect is clipped to the source.
void StretchDraw(TBitmap& Dest, const TRect& DestRect, const TBitmap& Source, const TRect& SourceRect,
                 TStretchMode Mode);
// The whole source into DestRect.
void StretchDraw(TBitmap& Dest, const TRect& DestRect, const TBitmap& Source, TStretchMode Mode);

// Area averaging (as smHalftone) of a source no bitmap holds whole: Row(Y)
// hands out source row Y as Bpp (3 or 4) bytes a pixel, valid until the
// next call; each row is asked for once per target row that covers it (once
// in all when rows are enlarged and columns reduced). The work is linear in
// the source's and the target's pixels.
// SourceRect lies within the source's rows. With Alpha, byte 3 is averaged
// as the fourth channel; else a 32-bit target's alpha is 255.
void StretchDrawRows(TBitmap& Dest, const TRect& DestRect, const TRect& SourceRect, int32_t Bpp, bool Alpha,
                     const std::function<const uint8_t*(int32_t Y)>& Row);

}  // namespace plat
