/*
 * Holds pictures as rows of 1- to 32-bit pixels, top row first, and converts, resizes, loads,
 * saves and stretches them. A row takes stride_ bytes, a multiple of four, and conversions pass
 * through B,G,R,A bytes unless a shorter way exists. SetSize, AssignAs and most format changes
 * build the new block aside and put it in place last, so a size that raises leaves the old
 * picture; Recreate frees the old block first. Whatever replaces palette_ must also clear
 * inverse_, the colour cache that NearestPaletteIndex fills. Stretching reads source rows one at a
 * time, weighs them by the area each target pixel covers, and writes 24- or 32-bit targets.
 */
#include "platform/PlatBitmap.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>

namespace plat {

namespace {

// Bytes of the bitmap a BMP file may declare. A run-length or cut-short
// file of a few bytes can legitimately describe a huge picture, so the
// bound is on the declared size, in the memory it takes: 256 MiB holds a
// 32-bit picture of 8192 x 8192 and a one-bit scan of an A0 page at
// 600 dpi.
constexpr int64_t kMaxBmpBytes = int64_t{1} << 28;

// Put together byte by byte, so the value does not depend on the machine's byte order and p needs
// no alignment.
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
// Low byte first, the counterpart of Le16; bits above the low 16 are dropped.
void Put16(std::string& s, uint32_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string& s, uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}

// The top bits are repeated at the bottom so that the ends of the range are kept: 0 gives 0, 31
// gives 248 | 7 = 255, and 16 gives 128 | 4 = 132.
uint8_t Expand5(uint32_t v) { return static_cast<uint8_t>((v << 3) | (v >> 2)); }
// The same for six bits: 63 gives 252 | 3 = 255 and 32 gives 128 | 2 = 130.
uint8_t Expand6(uint32_t v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }

// The leftmost pixel sits in the highest bits of a byte. With one bit per pixel, x = 10 is bit 5
// of byte 1; with four, an even x is the high half of its byte. Neither x nor the row's length is
// checked here.
int32_t GetIndex(const uint8_t* row, int32_t x, int32_t bits) {
  switch (bits) {
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4: return (x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4);
    default: return row[x];
  }
}

// Writes one index in the layout GetIndex reads. Below eight bits the neighbours in the same byte
// are kept, and bits of the index that do not fit are dropped.
void SetIndex(uint8_t* row, int32_t x, int32_t bits, int32_t index) {
  switch (bits) {
    case 1: {
      const uint8_t mask = static_cast<uint8_t>(0x80 >> (x & 7));
      if (index & 1)
        row[x >> 3] |= mask;
      else
        row[x >> 3] &= static_cast<uint8_t>(~mask);
      break;
    }
    case 4:
      if (x & 1)
        row[x >> 1] = static_cast<uint8_t>((row[x >> 1] & 0xF0) | (index & 0x0F));
      else
        row[x >> 1] = static_cast<uint8_t>((row[x >> 1] & 0x0F) | ((index & 0x0F) << 4));
      break;
    default: row[x] = static_cast<uint8_t>(index);
  }
}

// One row of any format as B,G,R,A bytes (alpha 255 unless the row is 32-bit).
void UnpackRow(const uint8_t* row, int32_t width, int32_t bits, const std::vector<TRGBQuad>& palette,
               uint8_t* out) {
  for (int32_t x = 0; x < width; ++x, out += 4) {
    switch (bits) {
      case 1:
      case 4:
      case 8: {
        const int32_t i = GetIndex(row, x, bits);
        // A palette may have fewer entries than the pixel bits can name, so an index beyond its
        // end reads as black instead of past the vector.
        if (i < static_cast<int32_t>(palette.size())) {
          out[0] = palette[i].rgbBlue;
          out[1] = palette[i].rgbGreen;
          out[2] = palette[i].rgbRed;
        } else {
          out[0] = out[1] = out[2] = 0;
        }
        out[3] = 255;
        break;
      }
      case 15: {
        // Fields from the top are red, green and blue with five bits each; the highest bit of the
        // word is ignored.
        const uint32_t v = Le16(row + 2 * x);
        out[0] = Expand5(v & 31);
        out[1] = Expand5((v >> 5) & 31);
        out[2] = Expand5((v >> 10) & 31);
        out[3] = 255;
        break;
      }
      case 16: {
        const uint32_t v = Le16(row + 2 * x);
        out[0] = Expand5(v & 31);
        out[1] = Expand6((v >> 5) & 63);
        out[2] = Expand5((v >> 11) & 31);
        out[3] = 255;
        break;
      }
      case 24:
        std::memcpy(out, row + 3 * x, 3);
        out[3] = 255;
        break;
      // The fourth byte is passed on as it stands, whether or not the bitmap treats it as alpha.
      default: std::memcpy(out, row + 4 * x, 4);
    }
  }
}

}  // namespace

// 15 stands apart from 16 to tell the 5-5-5 layout from 5-6-5, though both take two bytes, so code
// that computes sizes has to turn 15 into 16. Formats without a fixed depth give 0, which
// BytesPerScanline rejects.
int32_t PixelFormatBits(TPixelFormat Format) {
  switch (Format) {
    case pf1bit: return 1;
    case pf4bit: return 4;
    case pf8bit: return 8;
    case pf15bit: return 15;
    case pf16bit: return 16;
    case pf24bit: return 24;
    case pf32bit: return 32;
    default: return 0;
  }
}

// Rounds a row up to whole 32-bit words, as BMP files store them: 3 pixels of 24 bits are 72 bits,
// (72 + 31) / 32 = 3 words, 12 bytes. The product is taken in 64 bits so that a large width cannot
// overflow; -1 reports unusable arguments.
int64_t BytesPerScanline(int32_t Width, int32_t BitsPerPixel) {
  if (Width < 0 || BitsPerPixel <= 0) return -1;
  const int64_t bits = BitsPerPixel == 15 ? 16 : BitsPerPixel;
  return (static_cast<int64_t>(Width) * bits + 31) / 32 * 4;
}

// The order of the entries matters, since pixels store positions in it. In the 8-bit palette the
// first 216 entries are a colour cube where (r, g, b) in steps of 51 stands at r * 36 + g * 6 + b:
// pure red is 180 and white 215.
std::vector<TRGBQuad> DefaultPalette(TPixelFormat Format) {
  switch (Format) {
    case pf1bit: return {RGBQuad(0, 0, 0), RGBQuad(255, 255, 255)};
    case pf4bit:
      return {RGBQuad(0, 0, 0),       RGBQuad(128, 0, 0),     RGBQuad(0, 128, 0),   RGBQuad(128, 128, 0),
              RGBQuad(0, 0, 128),     RGBQuad(128, 0, 128),   RGBQuad(0, 128, 128), RGBQuad(192, 192, 192),
              RGBQuad(128, 128, 128), RGBQuad(255, 0, 0),     RGBQuad(0, 255, 0),   RGBQuad(255, 255, 0),
              RGBQuad(0, 0, 255),     RGBQuad(255, 0, 255),   RGBQuad(0, 255, 255), RGBQuad(255, 255, 255)};
    case pf8bit: {
      std::vector<TRGBQuad> p;
      p.reserve(256);
      for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
          for (int b = 0; b < 6; ++b)
            p.push_back(RGBQuad(static_cast<uint8_t>(r * 51), static_cast<uint8_t>(g * 51),
                                static_cast<uint8_t>(b * 51)));
      // Grey levels between the cube's six greys.
      for (int i = 1; i <= 40; ++i) {
        // Runs from 255 / 41 = 6 to 10200 / 41 = 248, so neither black nor white is repeated; with
        // the cube's 216 entries these 40 fill the palette to 256.
        const auto v = static_cast<uint8_t>(i * 255 / 41);
        p.push_back(RGBQuad(v, v, v));
      }
      return p;
    }
    default: return {};
  }
}

// Index and brightness are equal, so 8-bit grey samples can be used as pixel indices unchanged.
std::vector<TRGBQuad> GreyPalette() {
  std::vector<TRGBQuad> p(256);
  for (int i = 0; i < 256; ++i) p[i] = RGBQuad(static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i));
  return p;
}

// ---- TBitmap ----

namespace {
// Bitmaps alive in the process: the graphic objects the process holds.
std::atomic<int32_t> gLiveBitmaps{0};
}  // namespace

TBitmap::TBitmap() { ++gLiveBitmaps; }

// The format is set while the bitmap is still empty, so there are no pixels to convert, and
// SetSize then fills with white in the final format.
TBitmap::TBitmap(int32_t Width, int32_t Height, TPixelFormat Format) {
  SetPixelFormat(Format);
  SetSize(Width, Height);
  // Counted once constructed: a size that raises leaves nothing behind.
  ++gLiveBitmaps;
}

TBitmap::~TBitmap() { --gLiveBitmaps; }

// Counts live TBitmap objects whatever their size, including empty ones; any flag other than
// GR_GDIOBJECTS gets 0.
int32_t GetGuiResources(uint32_t Flags) { return Flags == GR_GDIOBJECTS ? gLiveBitmaps.load() : 0; }

// Checks the limits and fills Out without touching the bitmap itself, so callers can still give up
// with their old pixels intact. They set their members only after this returns.
void TBitmap::Allocate(int32_t Width, int32_t Height, TPixelFormat Format, std::vector<uint8_t>& Out,
                       int32_t& Stride, uint8_t Fill) const {
  if (Width > kMaxBitmapSide || Height > kMaxBitmapSide) throw EOutOfResources("Out of system resources");
  const int64_t stride = BytesPerScanline(Width, PixelFormatBits(Format));
  // The byte count is formed in 64 bits before it is compared. A format with no depth arrives here
  // as stride -1 and raises too.
  if (stride < 0 || stride * Height > kMaxBitmapBytes) throw EOutOfResources("Out of system resources");
  Out.assign(static_cast<size_t>(stride * Height), Fill);
  Stride = static_cast<int32_t>(stride);
}

// Keeps the top left part the two sizes share and paints the rest white. Negative sizes count as
// 0, and an unchanged size returns without calling Changed().
void TBitmap::SetSize(int32_t Width, int32_t Height) {
  Width = std::max(Width, 0);
  Height = std::max(Height, 0);
  if (Width == width_ && Height == height_) return;
  const int32_t bits = BitsPerPixel();
  // New pixels are white: fill everything, then copy the common area back.
  uint8_t pattern = 0xFF;
  if (bits <= 8) {
    // White is looked up because a palette can hold it anywhere, or only something near it. The
    // index is repeated through one byte: in the default 4-bit palette it is 15, giving 0xFF; in a
    // two-colour palette with white first it is 0, giving 0x00.
    const int32_t white = NearestPaletteIndex(clWhite);
    pattern = 0;
    for (int32_t x = 0; x < 8 / bits; ++x) SetIndex(&pattern, x, bits, white);
  }
  std::vector<uint8_t> pixels;
  int32_t stride = 0;
  Allocate(Width, Height, format_, pixels, stride, pattern);
  // White in 5-5-5 is 0x7FFF, so the high byte of each pixel, at the odd offsets, becomes 0x7F in
  // place of the 0xFF just filled in.
  if (bits == 15)
    for (size_t i = 1; i < pixels.size(); i += 2) pixels[i] = 0x7F;
  const int32_t commonW = std::min(Width, width_), commonH = std::min(Height, height_);
  for (int32_t y = 0; y < commonH; ++y) {
    const uint8_t* from = pixels_.data() + static_cast<size_t>(y) * stride_;
    uint8_t* to = pixels.data() + static_cast<size_t>(y) * stride;
    if (bits >= 8) {
      // Whole pixels only, not the whole old stride: the old row's padding would otherwise land on
      // new white pixels when the picture gets wider.
      std::memcpy(to, from, static_cast<size_t>(commonW) * ((bits == 15 ? 16 : bits) / 8));
    } else {
      // Copied pixel by pixel because the last shared byte can hold both kinds: widening a one-bit
      // row from 3 to 5 pixels leaves 3 old and 2 white pixels in byte 0.
      for (int32_t x = 0; x < commonW; ++x) SetIndex(to, x, bits, GetIndex(from, x, bits));
    }
  }
  pixels_.swap(pixels);
  stride_ = stride;
  width_ = Width;
  height_ = Height;
  Changed();
}

// Makes a fresh 24- or 32-bit picture with every byte set to Fill; the old content is lost, even
// at the same size and format. The format and size checks come before the old block is freed, so a
// request they refuse leaves the picture as it was.
void TBitmap::Recreate(int32_t Width, int32_t Height, TPixelFormat Format, uint8_t Fill) {
  if (Format == pfDevice) Format = pf24bit;
  if (Format != pf24bit && Format != pf32bit) throw EInvalidGraphic("Invalid pixel format");
  Width = std::max(Width, 0);
  Height = std::max(Height, 0);
  const int64_t stride = BytesPerScanline(Width, PixelFormatBits(Format));
  if (Width > kMaxBitmapSide || Height > kMaxBitmapSide || stride < 0 || stride * Height > kMaxBitmapBytes)
    throw EOutOfResources("Out of system resources");
  // The old block goes first, so that a page-sized picture made again is
  // never held twice.
  std::vector<uint8_t>().swap(pixels_);
  // Zeroed before the new block is requested: if that allocation fails, the bitmap is left as a
  // consistent empty one, not with sizes that point into freed pixels.
  width_ = height_ = stride_ = 0;
  pixels_.assign(static_cast<size_t>(stride * Height), Fill);
  format_ = Format;
  palette_ = DefaultPalette(Format);
  inverse_.clear();
  stride_ = static_cast<int32_t>(stride);
  width_ = Width;
  height_ = Height;
  AlphaFormat = afIgnored;
  Changed();
}

// Converts the pixels to another format. 32 to 24 bits works in place, 24 to 32 copies bytes into
// a new block, and the rest go through UnpackRow and are packed again. Going to a palette format
// always takes that format's default palette, not one made for the picture.
void TBitmap::SetPixelFormat(TPixelFormat Format) {
  if (Format == pfDevice) Format = pf24bit;
  if (Format == pfCustom) throw EInvalidGraphic("Invalid pixel format");
  if (Format == format_) return;
  const int32_t oldBits = BitsPerPixel();
  if (oldBits == 32 && Format == pf24bit) {
    // Narrowed in place, row by row from the top: each pixel moves to a
    // place at or before its own, so a page-sized bitmap is never held in
    // both formats at once. The block keeps its size.
    const int32_t stride = static_cast<int32_t>(BytesPerScanline(width_, 24));
    for (int32_t y = 0; y < height_; ++y) {
      const uint8_t* src = pixels_.data() + static_cast<size_t>(y) * stride_;
      uint8_t* row = pixels_.data() + static_cast<size_t>(y) * stride;
      for (int32_t x = 0; x < width_; ++x) {
        // The pixel is read whole before it is written because the two places overlap: in the
        // first row pixel 1 moves from bytes 4-6 to bytes 3-5.
        const uint8_t b = src[4 * x], g = src[4 * x + 1], r = src[4 * x + 2];
        row[3 * x] = b, row[3 * x + 1] = g, row[3 * x + 2] = r;
      }
    }
    pixels_.resize(static_cast<size_t>(stride) * height_);
    stride_ = stride;
    format_ = pf24bit;
    palette_ = DefaultPalette(pf24bit);
    inverse_.clear();
    Changed();
    return;
  }
  // A copy, because palette_ is replaced before the rows are read: UnpackRow needs the old entries
  // while NearestPaletteIndex searches the new ones.
  const std::vector<TRGBQuad> oldPalette = palette_;
  std::vector<uint8_t> pixels;
  int32_t stride = 0;
  // Done before any member changes, so that a size too large for the new format leaves the bitmap
  // valid in its old one.
  Allocate(width_, height_, Format, pixels, stride);

  format_ = Format;
  palette_ = DefaultPalette(Format);
  // Cached indices refer to the old palette and would pick wrong colours in the new one.
  inverse_.clear();
  const int32_t bits = BitsPerPixel();
  if (oldBits == 24 && bits == 32) {
    // Colour to colour and opaque alpha, as unpacking gives, without the
    // round through a row of unpacked pixels.
    for (int32_t y = 0; y < height_; ++y) {
      const uint8_t* src = pixels_.data() + static_cast<size_t>(y) * stride_;
      uint8_t* row = pixels.data() + static_cast<size_t>(y) * stride;
      for (int32_t x = 0; x < width_; ++x, src += 3, row += 4) {
        row[0] = src[0], row[1] = src[1], row[2] = src[2];
        row[3] = 255;
      }
    }
    pixels_ = std::move(pixels);
    stride_ = stride;
    AlphaFormat = afIgnored;
    Changed();
    return;
  }
  // One row of B,G,R,A bytes, reused for every row, so the whole picture is never held in a third
  // format.
  std::vector<uint8_t> bgra(static_cast<size_t>(width_) * 4);
  for (int32_t y = 0; y < height_; ++y) {
    UnpackRow(pixels_.data() + static_cast<size_t>(y) * stride_, width_, oldBits, oldPalette, bgra.data());
    uint8_t* row = pixels.data() + static_cast<size_t>(y) * stride;
    for (int32_t x = 0; x < width_; ++x) {
      const uint8_t* p = &bgra[static_cast<size_t>(x) * 4];
      switch (bits) {
        case 1:
        case 4:
        // Each pixel takes the closest entry on its own, without dithering. The cache in
        // NearestPaletteIndex keeps this affordable when colours repeat.
        case 8: SetIndex(row, x, bits, NearestPaletteIndex(RGBColor(p[2], p[1], p[0]))); break;
        case 15: {
          // The low three bits of each channel are cut off, not rounded: 200 becomes 25, which
          // Expand5 later reads back as 206.
          const uint32_t v = ((p[2] >> 3) << 10) | ((p[1] >> 3) << 5) | (p[0] >> 3);
          row[2 * x] = static_cast<uint8_t>(v);
          row[2 * x + 1] = static_cast<uint8_t>(v >> 8);
          break;
        }
        case 16: {
          const uint32_t v = ((p[2] >> 3) << 11) | ((p[1] >> 2) << 5) | (p[0] >> 3);
          row[2 * x] = static_cast<uint8_t>(v);
          row[2 * x + 1] = static_cast<uint8_t>(v >> 8);
          break;
        }
        case 24: std::memcpy(row + 3 * x, p, 3); break;
        default: std::memcpy(row + 4 * x, p, 4);
      }
    }
  }
  pixels_.swap(pixels);
  stride_ = stride;
  // Coming from another depth, alpha is only the 255 that UnpackRow supplies, so it carries no
  // information and is marked as ignored.
  if (oldBits != 32) AlphaFormat = afIgnored;
  Changed();
}

// Y counts from the top. The pointer is good only until the pixel block is replaced, as by
// SetSize, SetPixelFormat or Assign. Writing through it does not call Changed(), so the stretching
// code sets Modified itself.
uint8_t* TBitmap::ScanLine(int32_t Y) {
  if (Y < 0 || Y >= height_) throw EInvalidGraphic("Scan line index out of range");
  return pixels_.data() + static_cast<size_t>(Y) * stride_;
}

const uint8_t* TBitmap::ScanLine(int32_t Y) const {
  if (Y < 0 || Y >= height_) throw EInvalidGraphic("Scan line index out of range");
  return pixels_.data() + static_cast<size_t>(Y) * stride_;
}

// Replaces the colours without touching the pixels, so the same indices show new colours. Ignored
// above 8 bits. Entries the pixel bits cannot name are cut off; with fewer entries, indices past
// the end read as black.
void TBitmap::SetPalette(std::vector<TRGBQuad> Entries) {
  const int32_t bits = BitsPerPixel();
  if (bits > 8) return;
  if (Entries.size() > (size_t{1} << bits)) Entries.resize(size_t{1} << bits);
  palette_ = std::move(Entries);
  inverse_.clear();
  Changed();
}

// Searches by squared distance in red, green and blue, and remembers the answer for the colour.
// The method is const but fills inverse_, so calls on one bitmap from several threads need a lock.
// An empty palette gives 0.
int32_t TBitmap::NearestPaletteIndex(TColor Color) const {
  if (palette_.empty()) return 0;
  const int r = GetRValue(Color), g = GetGValue(Color), b = GetBValue(Color);
  // The nearest entry (the first of equals), cached per colour.
  const uint32_t key = Color & 0xFFFFFF;
  // A hit is right only while palette_ is the one it was computed for, hence the clearing wherever
  // palette_ is replaced.
  if (const auto it = inverse_.find(key); it != inverse_.end()) return it->second;
  int best = 0;
  int bestDist = std::numeric_limits<int>::max();
  for (size_t i = 0; i < palette_.size(); ++i) {
    const int dr = palette_[i].rgbRed - r, dg = palette_[i].rgbGreen - g, db = palette_[i].rgbBlue - b;
    const int d = dr * dr + dg * dg + db * db;
    // The strict comparison keeps the lowest index among equally near entries, so duplicate
    // colours in a palette always resolve the same way.
    if (d < bestDist) {
      bestDist = d;
      best = static_cast<int>(i);
    }
  }
  // A bounded cache: a photograph has up to millions of colours.
  if (inverse_.size() >= (size_t{1} << 18)) inverse_.clear();
  // Sixteen bits are enough for an index, as palettes here hold at most 256 entries.
  inverse_.emplace(key, static_cast<int16_t>(best));
  return best;
}

// Positions outside the picture read as black, so black alone does not tell that a pixel exists.
TColor TBitmap::GetPixel(int32_t X, int32_t Y) const {
  if (X < 0 || Y < 0 || X >= width_ || Y >= height_) return clBlack;
  const uint8_t* row = pixels_.data() + static_cast<size_t>(Y) * stride_;
  const int32_t bits = BitsPerPixel();
  uint8_t bgra[4];
  if (bits >= 8) {
    const int32_t bytes = bits == 15 ? 2 : bits / 8;
    // From 8 bits up a pixel starts on a byte, so the row pointer can be moved to it and unpacked
    // as a row one pixel wide. Smaller pixels share bytes and are read by position below.
    UnpackRow(row + static_cast<size_t>(X) * bytes, 1, bits, palette_, bgra);
  } else {
    const int32_t i = GetIndex(row, X, bits);
    if (i >= static_cast<int32_t>(palette_.size())) return clBlack;
    return RGBColor(palette_[i].rgbRed, palette_[i].rgbGreen, palette_[i].rgbBlue);
  }
  return RGBColor(bgra[2], bgra[1], bgra[0]);
}

// Positions outside are ignored. In palette formats the nearest entry is stored, so GetPixel may
// return a different colour than was set.
void TBitmap::SetPixel(int32_t X, int32_t Y, TColor Color) {
  if (X < 0 || Y < 0 || X >= width_ || Y >= height_) return;
  uint8_t* row = pixels_.data() + static_cast<size_t>(Y) * stride_;
  const uint8_t r = GetRValue(Color), g = GetGValue(Color), b = GetBValue(Color);
  switch (BitsPerPixel()) {
    case 1:
    case 4:
    case 8: SetIndex(row, X, BitsPerPixel(), NearestPaletteIndex(Color)); break;
    case 15: {
      const uint32_t v = ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
      row[2 * X] = static_cast<uint8_t>(v);
      row[2 * X + 1] = static_cast<uint8_t>(v >> 8);
      break;
    }
    case 16: {
      const uint32_t v = ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
      row[2 * X] = static_cast<uint8_t>(v);
      row[2 * X + 1] = static_cast<uint8_t>(v >> 8);
      break;
    }
    case 24:
      row[3 * X] = b, row[3 * X + 1] = g, row[3 * X + 2] = r;
      break;
    // The pixel becomes opaque: alpha is set to 255 whatever it was before.
    default: row[4 * X] = b, row[4 * X + 1] = g, row[4 * X + 2] = r, row[4 * X + 3] = 255;
  }
}

// Only the first row goes through SetPixel with its format switch and palette lookup; the other
// rows are copies of it, padding included.
void TBitmap::Fill(TColor Color) {
  if (GetEmpty()) return;
  // Fill the first row pixel by pixel, then copy it down.
  for (int32_t x = 0; x < width_; ++x) SetPixel(x, 0, Color);
  for (int32_t y = 1; y < height_; ++y)
    std::memcpy(pixels_.data() + static_cast<size_t>(y) * stride_, pixels_.data(), static_cast<size_t>(stride_));
  // One notice for the whole fill, as SetPixel gives none.
  Changed();
}

// Copies everything from another bitmap, or asks any other kind of graphic to draw itself into
// this one through AssignTo.
void TBitmap::Assign(const TGraphic& Source) {
  if (&Source == this) return;
  if (const auto* bmp = dynamic_cast<const TBitmap*>(&Source)) {
    format_ = bmp->format_;
    width_ = bmp->width_;
    height_ = bmp->height_;
    stride_ = bmp->stride_;
    pixels_ = bmp->pixels_;
    palette_ = bmp->palette_;
    // The cache is dropped, not copied; it fills again as colours are looked up.
    inverse_.clear();
    AlphaFormat = bmp->AlphaFormat;
    XPelsPerMeter = bmp->XPelsPerMeter;
    YPelsPerMeter = bmp->YPelsPerMeter;
    Transparent = bmp->Transparent;
    Changed();
    return;
  }
  Source.AssignTo(*this);
}

// Gives the result of Assign followed by SetPixelFormat, but for 24- and 32-bit targets converts
// straight from Source's rows, so no copy in Source's own format is made on the way.
void TBitmap::AssignAs(const TBitmap& Source, TPixelFormat Format) {
  if (Format == pfDevice) Format = pf24bit;
  const int32_t bits = PixelFormatBits(Format), oldBits = Source.BitsPerPixel();
  // To palette and 16-bit formats, and between the same formats, the plain
  // way: a copy, then its conversion.
  if (&Source == this || Source.format_ == Format || (bits != 24 && bits != 32)) {
    // For equal formats SetPixelFormat returns at once, and when Source is this bitmap Assign
    // does, leaving just the conversion.
    Assign(Source);
    SetPixelFormat(Format);
    return;
  }
  std::vector<uint8_t> pixels;
  int32_t stride = 0;
  Allocate(Source.width_, Source.height_, Format, pixels, stride);
  const int32_t w = Source.width_, bytes = bits / 8;
  std::vector<uint8_t> bgra(static_cast<size_t>(w) * 4);
  for (int32_t y = 0; y < Source.height_; ++y) {
    const uint8_t* src = Source.pixels_.data() + static_cast<size_t>(y) * Source.stride_;
    uint8_t* row = pixels.data() + static_cast<size_t>(y) * stride;
    if (oldBits == 24 && bits == 32) {
      for (int32_t x = 0; x < w; ++x, src += 3, row += 4) row[0] = src[0], row[1] = src[1], row[2] = src[2], row[3] = 255;
      continue;
    }
    UnpackRow(src, w, oldBits, Source.palette_, bgra.data());
    // The target formats here are the first 3 or all 4 bytes of B,G,R,A, so one copy of that
    // length does for both.
    for (int32_t x = 0; x < w; ++x) std::memcpy(row + static_cast<size_t>(x) * bytes, &bgra[static_cast<size_t>(x) * 4], static_cast<size_t>(bytes));
  }
  format_ = Format;
  width_ = Source.width_;
  height_ = Source.height_;
  stride_ = stride;
  pixels_.swap(pixels);
  palette_ = DefaultPalette(Format);
  inverse_.clear();
  AlphaFormat = oldBits == 32 ? Source.AlphaFormat : afIgnored;
  XPelsPerMeter = Source.XPelsPerMeter;
  YPelsPerMeter = Source.YPelsPerMeter;
  Transparent = Source.Transparent;
  Changed();
}

// Cannot loop back: Assign recognises a TBitmap and copies it without calling AssignTo.
void TBitmap::AssignTo(TBitmap& Dest) const { Dest.Assign(*this); }

// ---- BMP files ----

namespace {

// One channel's place in a 16- or 32-bit pixel, worked out from its mask: 0xF800 gives shift 11
// and 5 bits. Any gaps inside a mask count towards its width.
struct BitField {
  uint32_t mask = 0;
  int shift = 0;
  int bits = 0;
  explicit BitField(uint32_t m = 0) : mask(m) {
    // Without this return the search for the lowest set bit would never end on an empty mask.
    if (!m) return;
    while (!((m >> shift) & 1)) ++shift;
    uint32_t v = m >> shift;
    while (v) ++bits, v >>= 1;
  }
  // The channel as 0 to 255, or the given value when the file has no such channel.
  uint8_t Get(uint32_t px, uint8_t absent) const {
    if (!mask) return absent;
    const uint32_t v = (px & mask) >> shift;
    // Wider channels keep their top eight bits: of a 10-bit value the lowest two are dropped.
    if (bits >= 8) return static_cast<uint8_t>(v >> (bits - 8));
    // Scale to 0..255 exactly so that the maximum stays white.
    const uint32_t max = (uint32_t{1} << bits) - 1;
    // Adding half of max rounds to nearest. For five bits, 31 gives 7920 / 31 = 255 and 16 gives
    // 4095 / 31 = 132.
    return static_cast<uint8_t>((v * 255 + max / 2) / max);
  }
};

}  // namespace

// Reads a BMP in four stages: header, format choice, palette, then pixels, either run-length coded
// or row by row. All of it goes into a separate bitmap whose contents are taken over at the end.
// Short pixel data is accepted and leaves the rest zero, while a bad header raises.
void TBitmap::LoadFromStream(TStream& Stream) {
  // Read everything from the position: headers, palette and pixels.
  const int64_t start = Stream.Position();
  const int64_t avail = Stream.Size() - start;
  auto bad = [](const char* why) { throw EInvalidGraphic(std::string("Bitmap image is not valid: ") + why); };
  // 26 bytes are the 14-byte file header and the smallest, 12-byte, picture header, so the fixed
  // fields read below up to offset 25 are present.
  if (avail < 26) bad("too short");
  // The pixel data of an uncompressed picture is bounded by the cap (a file
  // row is at most 4/3 of the row of the bitmap made from it: 32-bit bit
  // fields without alpha become 24-bit), so the file never needs more than
  // that plus headers.
  const int64_t want = std::min<int64_t>(avail, kMaxBmpBytes / 3 * 4 + (1 << 16));
  std::string file(static_cast<size_t>(want), '\0');
  Stream.ReadBuffer(file.data(), want);
  const auto* d = reinterpret_cast<const uint8_t*>(file.data());
  const size_t size = file.size();

  if (d[0] != 'B' || d[1] != 'M') bad("no BM signature");
  const uint32_t offBits = Le32(d + 10);
  const uint32_t hdrSize = Le32(d + 14);
  int64_t width = 0, height = 0;
  uint32_t bitCount = 0, compression = 0, clrUsed = 0;
  int32_t xppm = 0, yppm = 0;
  uint32_t masks[4] = {0, 0, 0, 0};
  bool core = false;
  // The palette normally follows the header; bit masks stored after a 40-byte header move it
  // further on.
  size_t paletteAt = 14 + hdrSize;
  if (hdrSize == 12) {
    core = true;
    width = Le16(d + 18);
    height = Le16(d + 20);
    bitCount = Le16(d + 24);
  } else if (hdrSize == 40 || hdrSize == 52 || hdrSize == 56 || hdrSize == 108 || hdrSize == 124) {
    if (size < 14 + hdrSize) bad("truncated header");
    width = static_cast<int32_t>(Le32(d + 18));
    height = static_cast<int32_t>(Le32(d + 22));
    bitCount = Le16(d + 28);
    compression = Le32(d + 30);
    xppm = static_cast<int32_t>(Le32(d + 38));
    yppm = static_cast<int32_t>(Le32(d + 42));
    clrUsed = Le32(d + 46);
    if (compression == 3 || compression == 6) {
      const size_t n = compression == 6 ? 4 : 3;
      // The masks start at offset 54 in either case: right after a 40-byte header, or inside a
      // longer one, where they leave the palette's place unchanged.
      size_t at = 54;
      if (hdrSize == 40) {
        paletteAt += 4 * n;
        if (size < paletteAt) bad("truncated bit masks");
      }
      for (size_t i = 0; i < n; ++i) masks[i] = Le32(d + at + 4 * i);
    }
    if (hdrSize >= 56 && compression == 3) masks[3] = Le32(d + 66);
  } else {
    bad("unsupported header size");
  }

  // A negative height marks rows stored from the top down. It is held in 64 bits, so even the
  // lowest 32-bit value can be negated.
  const bool topDown = height < 0;
  if (topDown) height = -height;
  if (width <= 0 || height <= 0) bad("empty picture");
  if (width > kMaxBitmapSide || height > kMaxBitmapSide) bad("picture too large");

  TPixelFormat format = pf24bit;
  bool bitfields = false;
  bool rle = false;
  switch (compression) {
    case 0:
      switch (bitCount) {
        case 1: format = pf1bit; break;
        case 4: format = pf4bit; break;
        case 8: format = pf8bit; break;
        // Without masks, 16-bit pixels are 5-5-5, hence the 15-bit format.
        case 16: format = pf15bit; break;
        case 24: format = pf24bit; break;
        case 32: format = pf32bit; break;
        default: bad("unsupported bit count");
      }
      break;
    case 1:
      if (bitCount != 8) bad("RLE8 needs 8 bits");
      format = pf8bit;
      rle = true;
      break;
    case 2:
      if (bitCount != 4) bad("RLE4 needs 4 bits");
      format = pf4bit;
      rle = true;
      break;
    case 3:
    case 6:
      if (bitCount != 16 && bitCount != 32) bad("bit fields need 16 or 32 bits");
      bitfields = true;
      // The two usual 16-bit layouts match formats of the bitmap, so their rows can be copied as
      // they are. Any other masks are taken apart pixel by pixel into 24 bits, or 32 when there is
      // an alpha mask.
      if (bitCount == 16 && masks[3] == 0 && masks[0] == 0xF800 && masks[1] == 0x07E0 && masks[2] == 0x001F)
        format = pf16bit, bitfields = false;
      else if (bitCount == 16 && masks[3] == 0 && masks[0] == 0x7C00 && masks[1] == 0x03E0 && masks[2] == 0x001F)
        format = pf15bit, bitfields = false;
      else
        format = masks[3] != 0 ? pf32bit : pf24bit;
      break;
    default: bad("unsupported compression");
  }
  if (core && bitCount > 24) bad("unsupported bit count");
  if (BytesPerScanline(static_cast<int32_t>(width), PixelFormatBits(format)) * height > kMaxBmpBytes)
    bad("picture too large");

  std::vector<TRGBQuad> palette;
  if (bitCount <= 8) {
    const uint32_t maxEntries = 1u << bitCount;
    // A count of zero means a full palette, and one that is too large is cut to it. The loop below
    // also stops at the end of the file, so a palette cut short keeps its whole entries.
    uint32_t count = core ? maxEntries : (clrUsed == 0 || clrUsed > maxEntries ? maxEntries : clrUsed);
    const size_t entrySize = core ? 3 : 4;
    for (uint32_t i = 0; i < count && paletteAt + (i + 1) * entrySize <= size; ++i) {
      const uint8_t* e = d + paletteAt + i * entrySize;
      palette.push_back(TRGBQuad{e[0], e[1], e[2], 0});
    }
  }

  size_t dataAt = offBits;
  if (dataAt == 0 || dataAt >= size) {
    // When the stored offset is zero or lies past the file's end, the pixels are taken to follow
    // the palette entries that were read.
    dataAt = paletteAt + (bitCount <= 8 ? palette.size() * (core ? 3 : 4) : 0);
  }
  const uint8_t* data = d + std::min(dataAt, size);
  const size_t dataSize = size - std::min(dataAt, size);

  TBitmap out;
  out.SetPixelFormat(format);
  // Set before SetSize, which looks up white in the palette, and before any lookup has filled the
  // cache, so there is nothing to clear.
  if (bitCount <= 8) out.palette_ = palette;
  out.SetSize(static_cast<int32_t>(width), static_cast<int32_t>(height));
  // Missing data reads as zero (index 0, black), as the file left it unset.
  std::fill(out.pixels_.begin(), out.pixels_.end(), 0);
  // Maps the file's row order to the top-first order in memory: in a bottom-up picture 10 rows
  // high, file row 0 is row 9 here.
  auto rowAt = [&](int64_t fileRow) -> uint8_t* {
    return out.ScanLine(static_cast<int32_t>(topDown ? fileRow : height - 1 - fileRow));
  };

  if (rle) {
    const int32_t bits = static_cast<int32_t>(bitCount);
    int64_t x = 0, y = 0;
    size_t i = 0;
    auto put = [&](int32_t index) {
      // Pixels beyond the right edge are dropped, but x still moves on, so a run that is too long
      // does not wrap into the next row.
      if (x < width && y < height) SetIndex(rowAt(y), static_cast<int32_t>(x), bits, index);
      ++x;
    };
    while (i + 1 < dataSize && y < height) {
      // The data comes in pairs. A first byte above 0 repeats the second that many times; a first
      // byte of 0 makes the second a command.
      const uint8_t n = data[i], c = data[i + 1];
      i += 2;
      if (n > 0) {
        // In RLE4 the byte holds two indices used in turn, high half first: count 5 with 0x1A
        // gives 1, 10, 1, 10, 1.
        for (int k = 0; k < n; ++k) put(bits == 8 ? c : ((k & 1) ? (c & 0x0F) : (c >> 4)));
      } else if (c == 0) {
        // End of a row. What it did not cover keeps index 0.
        x = 0, ++y;
      } else if (c == 1) {
        break;
      } else if (c == 2) {
        if (i + 1 >= dataSize) break;
        // A jump right and onward by the next two bytes; the pixels passed over stay at index 0.
        x += data[i], y += data[i + 1];
        i += 2;
      } else {
        // Absolute run of c pixels, padded to a 16-bit boundary.
        const size_t bytes = bits == 8 ? c : (c + 1u) / 2;
        for (int k = 0; k < c && i + static_cast<size_t>(bits == 8 ? k : k / 2) < dataSize; ++k) {
          const uint8_t v = data[i + (bits == 8 ? k : k / 2)];
          put(bits == 8 ? v : ((k & 1) ? (v & 0x0F) : (v >> 4)));
        }
        // Moves past the run and its padding: 5 RLE4 pixels take 3 bytes and are padded to 4.
        // Without the rounding the next pair would be read one byte off.
        i += (bytes + 1) & ~size_t{1};
      }
    }
  } else {
    const int64_t srcStride = BytesPerScanline(static_cast<int32_t>(width), static_cast<int32_t>(bitCount));
    const size_t rowBytes = static_cast<size_t>(std::min<int64_t>(srcStride, out.stride_));
    for (int64_t y = 0; y < height; ++y) {
      const size_t off = static_cast<size_t>(y * srcStride);
      // The data ended before this row, so it and those after it keep their zeros.
      if (off >= dataSize) break;
      const uint8_t* src = data + off;
      const size_t have = std::min(static_cast<size_t>(srcStride), dataSize - off);
      uint8_t* dst = rowAt(y);
      if (!bitfields) {
        // Here file and memory share depth and padding, so a row is copied whole, or as much of it
        // as the file still has.
        std::memcpy(dst, src, std::min(rowBytes, have));
        continue;
      }
      const BitField r(masks[0]), g(masks[1]), b(masks[2]), a(masks[3]);
      const size_t bpp = bitCount / 8;
      const size_t outBpp = format == pf32bit ? 4 : 3;
      // Stops at the last pixel whose bytes are all present, so a cut-off row never reads past the
      // data.
      for (int64_t x = 0; x < width && (static_cast<size_t>(x) + 1) * bpp <= have; ++x) {
        const uint32_t px = bpp == 2 ? Le16(src + x * 2) : Le32(src + x * 4);
        uint8_t* p = dst + x * outBpp;
        p[0] = b.Get(px, 0), p[1] = g.Get(px, 0), p[2] = r.Get(px, 0);
        if (outBpp == 4) p[3] = a.Get(px, 255);
      }
    }
  }

  out.XPelsPerMeter = xppm;
  out.YPelsPerMeter = yppm;
  // Only an alpha mask marks the fourth byte as alpha. A plain 32-bit file keeps that byte, but it
  // is ignored.
  out.AlphaFormat = format == pf32bit && (masks[3] != 0) ? afDefined : afIgnored;
  // Commit only now, so a failure leaves this bitmap as it was.
  format_ = out.format_;
  width_ = out.width_;
  height_ = out.height_;
  stride_ = out.stride_;
  // The old pixels go to out by the swap and are freed with it on return.
  pixels_.swap(out.pixels_);
  palette_.swap(out.palette_);
  inverse_.clear();
  AlphaFormat = out.AlphaFormat;
  XPelsPerMeter = xppm;
  YPelsPerMeter = yppm;
  Changed();
}

namespace {

// Rows gathered into blocks of about this size before they go to the
// stream: a file takes a page in a few writes, not one per row.
constexpr size_t kBMPWriteBlock = size_t{1} << 20;

}  // namespace

// Builds the 14-byte file header and the 40-byte picture header, 54 bytes in all. OffBits must
// count these plus whatever masks and palette the caller adds, since readers find the pixels by
// it.
std::string TBitmap::BMPHeaders(int32_t FileBits, uint32_t Compression, uint32_t Colors, uint32_t OffBits,
                                int64_t ImageSize) const {
  std::string h;
  h += "BM";
  Put32(h, static_cast<uint32_t>(OffBits + ImageSize));
  Put32(h, 0);
  Put32(h, OffBits);
  Put32(h, 40);
  Put32(h, static_cast<uint32_t>(width_));
  // A positive height promises rows from the bottom up, so both savers write the last row first.
  Put32(h, static_cast<uint32_t>(height_));
  Put16(h, 1);
  Put16(h, static_cast<uint32_t>(FileBits));
  Put32(h, Compression);
  Put32(h, static_cast<uint32_t>(ImageSize));
  Put32(h, static_cast<uint32_t>(XPelsPerMeter));
  Put32(h, static_cast<uint32_t>(YPelsPerMeter));
  Put32(h, Colors);
  Put32(h, 0);
  return h;
}

// Writes the picture in another format and leaves this bitmap unchanged. 32 to 24 bits is narrowed
// while writing, so no second picture is held; other conversions save a converted copy.
void TBitmap::SaveToStreamAs(TStream& Stream, TPixelFormat FileFormat) {
  if (FileFormat == pfDevice) FileFormat = pf24bit;
  if (FileFormat == format_) {
    SaveToStream(Stream);
    return;
  }
  if (format_ != pf32bit || FileFormat != pf24bit) {
    TBitmap copy;
    copy.AssignAs(*this, FileFormat);
    copy.SaveToStream(Stream);
    return;
  }
  const int64_t stride = BytesPerScanline(width_, 24);
  Stream.WriteBuffer(BMPHeaders(24, 0, 0, 54, stride * height_));
  if (height_ == 0) return;
  // Bottom-up rows of B,G,R bytes, padding zero, a block at a time.
  const size_t rows = std::max<size_t>(1, kBMPWriteBlock / static_cast<size_t>(std::max<int64_t>(stride, 1)));
  // Always a whole number of rows, at least one: for a stride of 3000 bytes, 349 rows or the
  // picture's height if that is less.
  std::vector<uint8_t> block(static_cast<size_t>(stride) * std::min<size_t>(rows, static_cast<size_t>(height_)));
  size_t filled = 0;
  for (int32_t y = height_ - 1; y >= 0; --y) {
    const uint8_t* src = pixels_.data() + static_cast<size_t>(y) * stride_;
    uint8_t* row = block.data() + filled;
    int32_t x = 0;
    // Four pixels a step: three 32-bit words out of four in (B,G,R,A bytes
    // are the word 0xAARRGGBB on a little-endian machine).
    for (; std::endian::native == std::endian::little && x + 4 <= width_; x += 4, src += 16, row += 12) {
      uint32_t p[4];
      std::memcpy(p, src, 16);
      // Word 0 is pixel 0's three colour bytes with pixel 1's blue on top; word 1 holds green and
      // red of pixel 1, then blue and green of pixel 2; word 2 is red of pixel 2, then all of
      // pixel 3. The shifts push each alpha out or the masks cut it off.
      const uint32_t w0 = (p[0] & 0xFFFFFF) | (p[1] << 24);
      const uint32_t w1 = ((p[1] >> 8) & 0xFFFF) | (p[2] << 16);
      const uint32_t w2 = ((p[2] >> 16) & 0xFF) | (p[3] << 8);
      std::memcpy(row, &w0, 4);
      std::memcpy(row + 4, &w1, 4);
      std::memcpy(row + 8, &w2, 4);
    }
    // Takes the up to three pixels left over, or the whole row on a machine of the other byte
    // order.
    for (; x < width_; ++x, src += 4, row += 3) row[0] = src[0], row[1] = src[1], row[2] = src[2];
    const size_t used = static_cast<size_t>(width_) * 3;
    // The block is reused, so the padding is cleared for each row. A width of 3 uses 9 of 12 bytes
    // and clears 3.
    std::memset(block.data() + filled + used, 0, static_cast<size_t>(stride) - used);
    filled += static_cast<size_t>(stride);
    // The block is a whole number of rows, so filled meets its size exactly; the test for row 0
    // sends a last block that is only partly full.
    if (filled == block.size() || y == 0) {
      Stream.WriteBuffer(block.data(), static_cast<int64_t>(filled));
      filled = 0;
    }
  }
}

// Writes the headers, any masks and palette, then the rows in the bitmap's own format, which
// LoadFromStream recognises again.
void TBitmap::SaveToStream(TStream& Stream) {
  const int32_t bits = BitsPerPixel();
  const int32_t fileBits = bits == 15 ? 16 : bits;
  const int64_t stride = BytesPerScanline(width_, fileBits);
  const uint32_t paletteBytes = bits <= 8 ? static_cast<uint32_t>(palette_.size() * 4) : 0;
  // Masks are stored for 5-6-5 only. 15-bit pictures go out as plain 16-bit ones, which are read
  // as 5-5-5.
  const uint32_t maskBytes = bits == 16 ? 12 : 0;
  const uint32_t offBits = 14 + 40 + maskBytes + paletteBytes;
  const int64_t imageSize = stride * height_;

  std::string h = BMPHeaders(fileBits, bits == 16 ? 3 : 0, bits <= 8 ? static_cast<uint32_t>(palette_.size()) : 0,
                             offBits, imageSize);
  if (bits == 16) {
    Put32(h, 0xF800);
    Put32(h, 0x07E0);
    Put32(h, 0x001F);
  }
  if (bits <= 8)
    for (const TRGBQuad& q : palette_) {
      h += static_cast<char>(q.rgbBlue);
      h += static_cast<char>(q.rgbGreen);
      h += static_cast<char>(q.rgbRed);
      h += '\0';
    }
  Stream.WriteBuffer(h);
  // The in-memory rows already have the file's padding; only the order flips.
  for (int32_t y = height_ - 1; y >= 0; --y) Stream.WriteBuffer(ScanLine(y), stride);
}

// Moves the pixels and palette over without copying them. Source keeps its format but becomes an
// empty picture.
void TBitmap::TakePixels(TBitmap& Source) {
  // Without this test a bitmap given to itself would end up emptied.
  if (&Source == this) return;
  format_ = Source.format_;
  width_ = Source.width_;
  height_ = Source.height_;
  stride_ = Source.stride_;
  pixels_ = std::move(Source.pixels_);
  palette_ = std::move(Source.palette_);
  inverse_.clear();
  AlphaFormat = Source.AlphaFormat;
  XPelsPerMeter = Source.XPelsPerMeter;
  YPelsPerMeter = Source.YPelsPerMeter;
  // With its sizes at zero, Source's ScanLine raises and its GetPixel returns black instead of
  // reaching for pixels that have moved away.
  Source.width_ = Source.height_ = Source.stride_ = 0;
  Source.pixels_.clear();
  Source.palette_.clear();
  Source.inverse_.clear();
  Changed();
}

// ---- Stretching ----

namespace {

// Source pixels as 3 or 4 bytes each: the bitmap's own rows when it is 24
// or 32 bits, else each row unpacked to 32 bits when it is read, so that a
// large one-bit picture never needs a 32-bit copy of itself.
struct SourceView {
  const TBitmap* bmp;
  int32_t bpp;
  bool alpha;
  bool unpack;
  std::vector<uint8_t> row;
  explicit SourceView(const TBitmap& src) : bmp(&src) {
    unpack = src.PixelFormat() != pf24bit && src.PixelFormat() != pf32bit;
    bpp = unpack || src.PixelFormat() == pf32bit ? 4 : 3;
    // Only a 32-bit source whose alpha is in use counts as transparent; unpacked rows are opaque.
    alpha = !unpack && bpp == 4 && src.AlphaFormat != afIgnored;
    if (unpack) row.resize(static_cast<size_t>(src.Width()) * 4);
  }
  // Row Y as bpp bytes per pixel; an unpacked row lives until the next call.
  const uint8_t* Row(int32_t Y) {
    if (!unpack) return bmp->ScanLine(Y);
    UnpackRow(bmp->ScanLine(Y), bmp->Width(), bmp->BitsPerPixel(), bmp->Palette(), row.data());
    return row.data();
  }
};

// For each target cell of [first, last) of [0, dstLen), the source cells
// it covers within [srcStart, srcStart + srcLen) and the share of each, in
// flat arrays: cell i's taps are Index/Weight[Offset[i] .. Offset[i + 1]).
struct AreaTaps {
  std::vector<int32_t> Offset;
  std::vector<int32_t> Index;
  std::vector<float> Weight;
  AreaTaps(int32_t srcStart, int32_t srcLen, int32_t dstLen, int32_t first, int32_t last) {
    Offset.reserve(static_cast<size_t>(last - first) + 1);
    // Source cells per target cell. Shrinking 5 to 2 gives 2.5: target 0 takes sources 0 and 1 at
    // 0.4 and 2 at 0.2, target 1 takes 2 at 0.2 and 3 and 4 at 0.4, so Offset is 0, 3, 6.
    const double scale = static_cast<double>(srcLen) / dstLen;
    for (int32_t i = first; i < last; ++i) {
      Offset.push_back(static_cast<int32_t>(Index.size()));
      const double a = i * scale, b = (i + 1) * scale;
      const int32_t j0 = static_cast<int32_t>(std::floor(a));
      // Rounding can push the end slightly past the source, so it is held to srcLen.
      const int32_t j1 = std::min(srcLen, static_cast<int32_t>(std::ceil(b)));
      const size_t before = Index.size();
      for (int32_t j = j0; j < j1; ++j) {
        const double w = (std::min<double>(b, j + 1) - std::max<double>(a, j)) / (b - a);
        if (w > 0) {
          Index.push_back(srcStart + j);
          Weight.push_back(static_cast<float>(w));
        }
      }
      // If rounding leaves a cell without any share it takes the nearest source cell whole, so
      // each cell has at least one tap and none comes out black for lack of data.
      if (Index.size() == before) {
        Index.push_back(srcStart + std::min(j0, srcLen - 1));
        Weight.push_back(1.0f);
      }
    }
    // The closing entry gives the last cell an end, so that cell i can always be read up to
    // Offset[i + 1].
    Offset.push_back(static_cast<int32_t>(Index.size()));
  }
};

// The sizes of a stretch and its visible target cells, relative to
// DestRect.
struct TStretchCells {
  // The initialisers of x1 and y1 use dw and dh, which must therefore stay declared before them.
  // For a target rectangle at Left -10 and 100 wide on a bitmap of width 50, the visible cells are
  // x0 = 10 up to x1 = 60.
  int32_t dw, dh, sw, sh, x0, x1, y0, y1;
  TStretchCells(const TBitmap& Dest, const TRect& DestRect, const TRect& SourceRect)
      : dw(DestRect.Width()),
        dh(DestRect.Height()),
        sw(SourceRect.Width()),
        sh(SourceRect.Height()),
        x0(std::max(0, -DestRect.Left)),
        x1(std::min(dw, Dest.Width() - DestRect.Left)),
        y0(std::max(0, -DestRect.Top)),
        y1(std::min(dh, Dest.Height() - DestRect.Top)) {}
  // Rectangles turned inside out count as empty too, so nothing is ever drawn mirrored.
  bool Empty() const { return dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0 || x0 >= x1 || y0 >= y1; }
};

// A channel sum rounded to a byte (sums are never NaN).
inline uint8_t ToByte(float v) {
  // Zero and anything below it end here, and sums from 254.5 up end in the next line, so the cast
  // sees only values that fit a byte.
  if (!(v > 0)) return 0;
  if (v >= 254.5f) return 255;
  return static_cast<uint8_t>(static_cast<int32_t>(v + 0.5f));
}

}  // namespace

void StretchDraw(TBitmap& Dest, const TRect& DestRect, const TBitmap& Source, TStretchMode Mode) {
  StretchDraw(Dest, DestRect, Source, Rect(0, 0, Source.Width(), Source.Height()), Mode);
}

// Draws SourceRect over DestRect, clipped to the target. smNearest is handled here; any other mode
// goes to StretchDrawRows for averaging.
void StretchDraw(TBitmap& Dest, const TRect& DestRect, const TBitmap& Source, const TRect& SourceRect,
                 TStretchMode Mode) {
  if (Dest.PixelFormat() != pf24bit && Dest.PixelFormat() != pf32bit)
    throw EInvalidGraphic("Stretching needs a 24- or 32-bit target");
  TRect sr = SourceRect;
  // The source part is cut to the picture first, and what remains is stretched over the whole of
  // DestRect: a part from -5 to 10 is drawn as if it were 0 to 10.
  sr.Left = std::max(sr.Left, 0);
  sr.Top = std::max(sr.Top, 0);
  sr.Right = std::min(sr.Right, Source.Width());
  sr.Bottom = std::min(sr.Bottom, Source.Height());
  const TStretchCells cells(Dest, DestRect, sr);
  if (cells.Empty()) return;
  const int32_t dw = cells.dw, dh = cells.dh, sw = cells.sw, sh = cells.sh;
  const int32_t x0 = cells.x0, x1 = cells.x1, y0 = cells.y0, y1 = cells.y1;

  SourceView src(Source);
  const int32_t dbpp = Dest.PixelFormat() == pf32bit ? 4 : 3;

  if (Mode == smNearest) {
    // The source column of each visible target column is worked out once and used for every row.
    std::vector<int32_t> cols(static_cast<size_t>(x1 - x0));
    for (int32_t x = x0; x < x1; ++x)
      cols[static_cast<size_t>(x - x0)] =
          sr.Left + static_cast<int32_t>((2 * static_cast<int64_t>(x) + 1) * sw / (2 * static_cast<int64_t>(dw)));
    for (int32_t y = y0; y < y1; ++y) {
      // Takes the source row under the middle of the target row, in whole numbers. From 2 rows to
      // 4, targets 0 to 3 give 2/8, 6/8, 10/8 and 14/8, so rows 0, 0, 1, 1. The result always
      // stays below sh.
      const int32_t sy = sr.Top + static_cast<int32_t>((2 * static_cast<int64_t>(y) + 1) * sh / (2 * static_cast<int64_t>(dh)));
      const uint8_t* srow = src.Row(sy);
      uint8_t* drow = Dest.ScanLine(DestRect.Top + y) + static_cast<size_t>(DestRect.Left + x0) * dbpp;
      for (int32_t x = x0; x < x1; ++x, drow += dbpp) {
        const uint8_t* p = srow + static_cast<size_t>(cols[static_cast<size_t>(x - x0)]) * src.bpp;
        drow[0] = p[0], drow[1] = p[1], drow[2] = p[2];
        if (dbpp == 4) drow[3] = src.alpha ? p[3] : 255;
      }
    }
    Dest.Modified = true;
    return;
  }

  // An unpacked row is overwritten by the next call; that is enough, as StretchDrawRows finishes
  // with each row before it asks for another.
  StretchDrawRows(Dest, DestRect, sr, src.bpp, src.alpha, [&src](int32_t Y) { return src.Row(Y); });
}

// Averages rows supplied by Row, so the source need not be a bitmap in memory. SourceRect is not
// clipped here: Row must be able to give each of its rows, with Bpp bytes per pixel. Alpha makes
// sense only with a Bpp of 4, as no fourth channel is summed otherwise.
void StretchDrawRows(TBitmap& Dest, const TRect& DestRect, const TRect& SourceRect, int32_t Bpp, bool Alpha,
                     const std::function<const uint8_t*(int32_t Y)>& Row) {
  if (Dest.PixelFormat() != pf24bit && Dest.PixelFormat() != pf32bit)
    throw EInvalidGraphic("Stretching needs a 24- or 32-bit target");
  const TRect& sr = SourceRect;
  // Only visible cells get weights, but their shares come from the full sizes, so a clipped
  // picture looks the same as the matching part of a whole one.
  const TStretchCells cells(Dest, DestRect, sr);
  if (cells.Empty()) return;
  const int32_t dw = cells.dw, dh = cells.dh, sw = cells.sw, sh = cells.sh;
  const int32_t x0 = cells.x0, x1 = cells.x1, y0 = cells.y0, y1 = cells.y1;
  const int32_t dbpp = Dest.PixelFormat() == pf32bit ? 4 : 3;
  // Area averaging, separable: for each target row the source rows it
  // covers are summed over their contiguous bytes, then that one row is
  // reduced to the visible target columns.
  const AreaTaps colTaps(sr.Left, sw, dw, x0, x1);
  const AreaTaps rowTaps(sr.Top, sh, dh, y0, y1);
  const int32_t sbpp = Bpp;
  // Only the source columns some target column reads are summed.
  const int32_t c0 = colTaps.Index.front(), c1 = colTaps.Index.back() + 1;
  // Taps are stored in rising order, so the first and last Index bound the columns needed.
  const size_t span = static_cast<size_t>(c1 - c0) * static_cast<size_t>(sbpp);
  std::vector<float> sum(span);
  const size_t cols = static_cast<size_t>(x1 - x0);
  // Non-alpha sources count as opaque: alpha is 255 times the weights' sum.
  std::vector<float> colShare(cols, 0.0f);
  for (size_t c = 0; c < cols; ++c)
    for (int32_t k = colTaps.Offset[c]; k < colTaps.Offset[c + 1]; ++k) colShare[c] += colTaps.Weight[static_cast<size_t>(k)];
  if (dh > sh && cols < static_cast<size_t>(c1 - c0)) {
    // Rows enlarged while columns are reduced (a wide, short picture shown
    // tall): each source row is reduced to the target columns once and
    // kept while the target rows it covers are made, so the work is its
    // width once, not once per target row. A target row of an enlargement
    // covers at most two source rows, which differ in parity.
    std::vector<float> reduced[2] = {std::vector<float>(cols * 4), std::vector<float>(cols * 4)};
    // -1 marks a slot that holds no row yet.
    int32_t reducedRow[2] = {-1, -1};
    auto reducedAt = [&](int32_t Y) -> const float* {
      // Neighbouring rows always fall into different slots, so fetching the second row of a pair
      // does not overwrite the first.
      const int32_t slot = Y & 1;
      std::vector<float>& out = reduced[slot];
      if (reducedRow[slot] == Y) return out.data();
      const uint8_t* srow = Row(Y) + static_cast<size_t>(c0) * sbpp;
      for (size_t c = 0; c < cols; ++c) {
        float v0 = 0, v1 = 0, v2 = 0, v3 = 0;
        for (int32_t k = colTaps.Offset[c]; k < colTaps.Offset[c + 1]; ++k) {
          const float w = colTaps.Weight[static_cast<size_t>(k)];
          const uint8_t* p = srow + static_cast<size_t>(colTaps.Index[static_cast<size_t>(k)] - c0) * sbpp;
          v0 += p[0] * w, v1 += p[1] * w, v2 += p[2] * w;
          if (sbpp == 4) v3 += p[3] * w;
        }
        float* o = out.data() + c * 4;
        o[0] = v0, o[1] = v1, o[2] = v2, o[3] = v3;
      }
      reducedRow[slot] = Y;
      return out.data();
    };
    std::vector<float> v(cols * 4);
    for (int32_t y = y0; y < y1; ++y) {
      const size_t r = static_cast<size_t>(y - y0);
      float rowShare = 0;
      std::fill(v.begin(), v.end(), 0.0f);
      for (int32_t k = rowTaps.Offset[r]; k < rowTaps.Offset[r + 1]; ++k) {
        const float w = rowTaps.Weight[static_cast<size_t>(k)];
        rowShare += w;
        const float* p = reducedAt(rowTaps.Index[static_cast<size_t>(k)]);
        // Each source row is already reduced to the target columns, so a target row costs only
        // cols * 4 additions per source row.
        for (size_t i = 0; i < cols * 4; ++i) v[i] += p[i] * w;
      }
      uint8_t* drow = Dest.ScanLine(DestRect.Top + y) + static_cast<size_t>(DestRect.Left + x0) * dbpp;
      for (size_t c = 0; c < cols; ++c, drow += dbpp) {
        const float* p = v.data() + c * 4;
        drow[0] = ToByte(p[0]), drow[1] = ToByte(p[1]), drow[2] = ToByte(p[2]);
        // Opaque sources take alpha from the weights. The shares add up to about 1, which gives
        // 255 after rounding.
        if (dbpp == 4) drow[3] = ToByte(Alpha ? p[3] : 255.0f * rowShare * colShare[c]);
      }
    }
    Dest.Modified = true;
    return;
  }
  for (int32_t y = y0; y < y1; ++y) {
    const size_t r = static_cast<size_t>(y - y0);
    float rowShare = 0;
    float* acc = sum.data();
    std::fill(sum.begin(), sum.end(), 0.0f);
    for (int32_t k = rowTaps.Offset[r]; k < rowTaps.Offset[r + 1]; ++k) {
      const float w = rowTaps.Weight[static_cast<size_t>(k)];
      rowShare += w;
      const uint8_t* srow = Row(rowTaps.Index[static_cast<size_t>(k)]) + static_cast<size_t>(c0) * sbpp;
      // Columns are left alone at this stage: a plain run over adjacent bytes adds the weighted
      // row, whatever channel each byte belongs to.
      for (size_t i = 0; i < span; ++i) acc[i] += static_cast<float>(srow[i]) * w;
    }
    uint8_t* drow = Dest.ScanLine(DestRect.Top + y) + static_cast<size_t>(DestRect.Left + x0) * dbpp;
    for (size_t c = 0; c < cols; ++c, drow += dbpp) {
      float v0 = 0, v1 = 0, v2 = 0, v3 = 0;
      for (int32_t k = colTaps.Offset[c]; k < colTaps.Offset[c + 1]; ++k) {
        const float w = colTaps.Weight[static_cast<size_t>(k)];
        // Index counts from the picture's left edge, while acc begins at column c0, hence the
        // subtraction.
        const float* p = acc + static_cast<size_t>(colTaps.Index[static_cast<size_t>(k)] - c0) * sbpp;
        v0 += p[0] * w, v1 += p[1] * w, v2 += p[2] * w;
        if (sbpp == 4) v3 += p[3] * w;
      }
      drow[0] = ToByte(v0), drow[1] = ToByte(v1), drow[2] = ToByte(v2);
      if (dbpp == 4) drow[3] = ToByte(Alpha ? v3 : 255.0f * rowShare * colShare[c]);
    }
  }
  // The rows were written through ScanLine, which leaves no mark of the change.
  Dest.Modified = true;
}

}  // namespace plat
