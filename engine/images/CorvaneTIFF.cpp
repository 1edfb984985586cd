/*
 * Parses TIFF data into page records, draws uncompressed or LZW pages into a bitmap, and builds
 * one-strip bilevel TIFFs. Loading first follows the chain of IFDs, then reads each IFD's entries
 * through a bounds-checked reader and a shared work budget, and copies the strips into the
 * records. The two decoders work from those records alone, so a load must come first, but the
 * source data need not outlive it. Both pick a layout, prepare the one shared WorkBitmap and write
 * it row by row, so each successful decode replaces the previous picture. The maker is independent
 * of the parser and shares only its entry type and compression codes.
 */
#include "engine/images/CorvaneTIFF.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

#include "engine/core/CorvaneFilters.h"
#include "engine/images/ImageLimits.h"
#include "platform/PlatTIFF.h"

namespace engine {
namespace {

// Bytes of one value of TIFF types 1..12.
constexpr int kTypeSize[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};

// Reads numbers from the data in the file's byte order. U and U64 index without a check, so a
// caller has to establish the range with Has first. The data is only viewed, not copied, and must
// outlive the reader.
class Reader {
 public:
  Reader(std::string_view d, bool big) : d_(d), big_(big) {}
  // Comparing n with the bytes left after `at`, rather than testing at + n, keeps huge 64-bit
  // values from wrapping round to a small sum.
  bool Has(uint64_t at, uint64_t n) const { return at <= d_.size() && n <= d_.size() - at; }
  // Takes n from 1 to 4. The bytes 01 02 give 258 in a big-endian file and 513 in a little-endian
  // one. Nothing is sign-extended here; ReadEntry does that by type.
  uint32_t U(uint64_t at, int n) const {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
      const uint32_t b = static_cast<uint8_t>(d_[at + i]);
      v |= big_ ? b << (8 * (n - 1 - i)) : b << (8 * i);
    }
    return v;
  }
  // Each half is already in the right byte order, so only the order of the two halves depends on
  // the file: the high word comes first in big-endian data.
  uint64_t U64(uint64_t at) const {
    const uint64_t a = U(at, 4), b = U(at + 4, 4);
    return big_ ? (a << 32) | b : (b << 32) | a;
  }
  std::string_view Data() const { return d_; }

 private:
  std::string_view d_;
  bool big_;
};

// Work allowance shared by all pages of one parse. Once overspent, the balance stays negative,
// since nothing adds to it; LoadFromString can therefore ignore where the overrun happened and
// test `left` once after each page's entries.
struct Budget {
  int64_t left;
  bool Spend(int64_t n) {
    left -= n;
    return left >= 0;
  }
};

// Reads one entry at `at` (12 bytes, in the data). All values are read only
// when `all`; otherwise just the first. Values outside the data are absent.
TTIFFEntry ReadEntry(const Reader& r, uint64_t at, bool all, Budget& budget) {
  TTIFFEntry e;
  e.Tag = static_cast<uint16_t>(r.U(at, 2));
  e.Type = static_cast<uint16_t>(r.U(at + 2, 2));
  e.Count = r.U(at + 4, 4);
  e.Value = r.U(at + 8, 4);
  // An unknown type or a zero count returns the entry without values, which IntValue and
  // DoubleValue then read as 0.
  if (e.Type < 1 || e.Type > 12 || e.Count == 0) return e;
  const uint64_t size = kTypeSize[e.Type];
  const uint64_t total = size * e.Count;
  // Values that fit in four bytes sit in the value field itself; otherwise the field holds their
  // offset. Two SHORTs take 4 bytes and are stored inline, three take 6 and are stored elsewhere.
  const uint64_t base = total <= 4 ? at + 8 : e.Value;
  // The whole array has to lie inside the data even when only its first value is wanted. The
  // product cannot overflow: a 32-bit count times at most 8 fits easily in 64 bits.
  if (!r.Has(base, total)) return e;
  const uint32_t n = all ? e.Count : 1;
  // Charged before the loops run, so an entry with a huge count is turned away without first
  // spending the time it asks for.
  if (!budget.Spend(n)) return e;
  switch (e.Type) {
    case 2:  // ASCII
    case 7:  // UNDEFINED
      if (all) e.Bytes.assign(r.Data().substr(base, e.Type == 2 ? e.Count - 1 : e.Count));
      if (e.Type == 7) e.Ints.push_back(static_cast<uint8_t>(r.Data()[base]));
      break;
    case 5:
    case 10:
      for (uint32_t i = 0; i < n; ++i) {
        // A zero denominator is replaced by 1 for the division, and the result is then stored as
        // 0, so no infinity or NaN comes out of a rational.
        const uint32_t num = r.U(base + 8 * i, 4), den = r.U(base + 8 * i + 4, 4);
        const double v = e.Type == 5 ? static_cast<double>(num) / (den ? den : 1)
                                     : static_cast<double>(static_cast<int32_t>(num)) /
                                           (den ? static_cast<int32_t>(den) : 1);
        e.Doubles.push_back(den ? v : 0.0);
      }
      break;
    case 11:
      for (uint32_t i = 0; i < n; ++i) {
        const uint32_t bits = r.U(base + 4 * i, 4);
        float f;
        std::memcpy(&f, &bits, 4);
        e.Doubles.push_back(f);
      }
      break;
    case 12:
      for (uint32_t i = 0; i < n; ++i) {
        const uint64_t bits = r.U64(base + 8 * i);
        double v;
        std::memcpy(&v, &bits, 8);
        e.Doubles.push_back(v);
      }
      break;
    default:
      for (uint32_t i = 0; i < n; ++i) {
        const uint32_t v = r.U(base + size * i, static_cast<int>(size));
        int32_t s;
        // Signed types are widened from their own size: the byte FF becomes -1 as SBYTE but 255 as
        // BYTE. A LONG of 2^31 or more turns negative in the int32_t; the strip code casts offsets
        // and counts back to uint32_t to recover it.
        if (e.Type == 6) s = static_cast<int8_t>(v);
        else if (e.Type == 8) s = static_cast<int16_t>(v);
        else s = static_cast<int32_t>(v);
        e.Ints.push_back(s);
      }
  }
  return e;
}

// The first value as an integer, whatever type the file used. Floating values are clamped before
// the cast, because converting an out-of-range double to int32_t is undefined; NaN and infinity
// give 0.
int32_t IntValue(const TTIFFEntry& e) {
  if (!e.Ints.empty()) return e.Ints[0];
  if (!e.Doubles.empty() && std::isfinite(e.Doubles[0]))
    return static_cast<int32_t>(std::clamp(e.Doubles[0], -2147483648.0, 2147483647.0));
  return 0;
}

double DoubleValue(const TTIFFEntry& e) {
  if (!e.Doubles.empty()) return std::isfinite(e.Doubles[0]) ? e.Doubles[0] : 0.0;
  return e.Ints.empty() ? 0.0 : e.Ints[0];
}

// Zero, negative and non-finite resolutions become 0, the record's value for an absent one. The
// upper clamp keeps the cast in range.
int32_t RoundDpi(double v) {
  if (!std::isfinite(v) || v <= 0) return 0;
  return static_cast<int32_t>(std::nearbyint(std::min(v, 2147483647.0)));
}

// Maps the file's Compression value to the engine's code. A value not listed leaves the page's
// current code alone, which is kTIFFCompressionUnknown unless an earlier entry set it.
uint8_t EngineCompression(int32_t tiff, uint8_t current) {
  switch (tiff) {
    case 2: return kTIFFCompressionUnknown;
    case 4: return kTIFFCompressionG4;
    case 1: return kTIFFCompressionNone;
    case 5: return kTIFFCompressionLZW;
    case 3: return kTIFFCompressionG3_1D;
    case 32773: return kTIFFCompressionPackBits;
    case 6:
    case 7: return kTIFFCompressionJPEG;
    case 8:
    case 32946: return kTIFFCompressionDeflate;
    default: return current;
  }
}

// Bitmap layouts of the decoders.
enum class Layout { None, Bits1, Grey8, RGB24, Samples32, GreyAlpha32 };

// The palette of a 1- or 8-bit page: its colour map for palette pages,
// white-is-zero or black-is-zero grey otherwise.
std::vector<plat::TRGBQuad> PageGreyOrMap(const TTIFFPage& p, int bits) {
  const size_t n = size_t{1} << bits;
  // The map holds n reds, then n greens, then n blues, 16 bits each, of which the high byte is
  // kept. For 8 bits n is 256, so entry 5 takes its colour from indexes 5, 261 and 517. A map
  // shorter than 3n falls through to the grey ramp.
  if (p.Photometric == 3 && p.ColorMap.size() >= 3 * n) {
    std::vector<plat::TRGBQuad> pal(n);
    for (size_t i = 0; i < n; ++i)
      pal[i] = plat::RGBQuad(static_cast<uint8_t>(p.ColorMap[i] >> 8), static_cast<uint8_t>(p.ColorMap[n + i] >> 8),
                             static_cast<uint8_t>(p.ColorMap[2 * n + i] >> 8));
    return pal;
  }
  std::vector<plat::TRGBQuad> pal(n);
  for (size_t i = 0; i < n; ++i) {
    // The ramp spans the full range at both depths: 0 and 255 for 1 bit, v = i for 8 bits.
    const auto v = static_cast<uint8_t>(i * 255 / (n - 1));
    pal[i] = plat::RGBQuad(v, v, v);
  }
  if (p.Photometric == 0) std::reverse(pal.begin(), pal.end());
  return pal;
}

// Bytes of one source row of the page's samples.
int64_t SourceRowBytes(const TTIFFPage& p) {
  // Rows are padded to a whole byte: 10 one-bit pixels take (10 + 7) / 8 = 2 bytes. The width is
  // widened first so that the product is formed in 64 bits.
  return (static_cast<int64_t>(p.Width) * p.SamplesPerPixel * p.BitsPerSample + 7) / 8;
}

// Checks the page against the caps, then gives the bitmap its format, size, palette and alpha
// mode. The tests come before any change to the bitmap, and the sides are known to be positive
// before they are multiplied.
bool PrepareBitmap(plat::TBitmap& bmp, const TTIFFPage& p, Layout layout) {
  if (layout == Layout::None || p.Width <= 0 || p.Height <= 0 ||
      static_cast<int64_t>(p.Width) * p.Height > kTIFFMaxPixels || p.SamplesPerPixel > kTIFFMaxSamplesPerPixel ||
      SourceRowBytes(p) * p.Height > kTIFFMaxPageBytes)
    return false;
  bmp.SetSize(0, 0);
  bmp.AlphaFormat = plat::afIgnored;
  switch (layout) {
    case Layout::Bits1: bmp.SetPixelFormat(plat::pf1bit); break;
    case Layout::Grey8: bmp.SetPixelFormat(plat::pf8bit); break;
    case Layout::RGB24: bmp.SetPixelFormat(plat::pf24bit); break;
    default: bmp.SetPixelFormat(plat::pf32bit);
  }
  try {
    bmp.SetSize(p.Width, p.Height);
  } catch (const plat::EOutOfResources&) {
    return false;
  }
  if (layout == Layout::Bits1) bmp.SetPalette(PageGreyOrMap(p, 1));
  if (layout == Layout::Grey8) bmp.SetPalette(PageGreyOrMap(p, 8));
  // Four or more samples count as having alpha only when the page declares ExtraSamples and is not
  // CMYK (Photometric 5), where the fourth sample is an ink.
  if (layout == Layout::Samples32 && p.Photometric != 5 && p.ExtraSamples > 0) bmp.AlphaFormat = plat::afDefined;
  if (layout == Layout::GreyAlpha32) bmp.AlphaFormat = plat::afDefined;
  return true;
}

// One row of 8-bit samples (or packed 1-bit pixels) into bitmap row y.
void WriteRow(plat::TBitmap& bmp, const TTIFFPage& p, Layout layout, int32_t y, const uint8_t* src, bool cmykOrder) {
  uint8_t* dst = bmp.ScanLine(y);
  const int32_t w = p.Width;
  const int32_t spp = p.SamplesPerPixel;
  switch (layout) {
    case Layout::Bits1: std::memcpy(dst, src, (static_cast<size_t>(w) + 7) / 8); break;
    case Layout::Grey8: std::memcpy(dst, src, static_cast<size_t>(w)); break;
    // The bitmap stores blue first, hence the swap. The source advances by the page's own sample
    // count, so samples after the third are skipped.
    case Layout::RGB24:
      for (int32_t x = 0; x < w; ++x, src += spp, dst += 3) dst[0] = src[2], dst[1] = src[1], dst[2] = src[0];
      break;
    case Layout::Samples32:
      for (int32_t x = 0; x < w; ++x, src += spp, dst += 4) {
        if (cmykOrder) {
          dst[0] = src[3], dst[1] = src[2], dst[2] = src[1], dst[3] = src[0];
        } else {
          dst[0] = src[2], dst[1] = src[1], dst[2] = src[0], dst[3] = src[3];
        }
      }
      break;
    case Layout::GreyAlpha32:
      for (int32_t x = 0; x < w; ++x, src += spp, dst += 4) dst[0] = dst[1] = dst[2] = src[0], dst[3] = src[1];
      break;
    case Layout::None: break;
  }
}


}  // namespace

TPDFTIFF::TPDFTIFF() : WorkBitmap(std::make_unique<plat::TBitmap>()) {}

void TPDFTIFF::LoadFromStream(plat::TStream& Stream) {
  Stream.SetPosition(0);
  const int64_t size = Stream.Size();
  std::string data(static_cast<size_t>(std::max<int64_t>(size, 0)), '\0');
  // Shrinks the buffer to what was really read, so a short read leaves no zero bytes that would be
  // parsed as file content.
  data.resize(static_cast<size_t>(Stream.Read(data.data(), size)));
  LoadFromString(data);
}

void TPDFTIFF::LoadFromString(std::string_view Data) {
  Valid = false;
  NumPages = 0;
  PageRecords.clear();
  JPEGTagsSeen = false;
  // Eight bytes cover the byte-order mark, the 42 and the first IFD offset, so the header reads
  // below need no check of their own.
  if (Data.size() < 8) return;
  const bool big = Data[0] == 'M' && Data[1] == 'M';
  if (!big && !(Data[0] == 'I' && Data[1] == 'I')) return;
  const Reader r(Data, big);
  if (r.U(2, 2) != 42) return;
  Valid = true;

  // The chain of IFDs: ends at offset 0, an IFD outside the data, or one
  // seen before.
  std::vector<uint32_t> ifds;
  std::set<uint32_t> seen;
  for (uint32_t off = r.U(4, 4); off != 0 && ifds.size() < static_cast<size_t>(kTIFFMaxPages);) {
    // A repeated offset fails to insert and ends the chain, so IFDs that point back at each other
    // cannot loop for ever.
    if (!r.Has(off, 2) || !seen.insert(off).second) break;
    ifds.push_back(off);
    // The next offset follows the 12-byte entries: an IFD at 8 with 10 entries has it at 8 + 2 +
    // 120 = 130. The IFD is already listed by then, so it still counts as a page when this field
    // lies outside the data.
    const uint64_t next = off + 2 + 12ull * r.U(off, 2);
    if (!r.Has(next, 4)) break;
    off = r.U(next, 4);
  }
  // The chain is capped at 65535 IFDs, so the count fits NumPages.
  NumPages = static_cast<uint16_t>(ifds.size());
  PageRecords.assign(ifds.size(), TTIFFPage{});

  // Both allowances grow with the file and cover all pages together. A 1000-byte file may spend
  // 1,048,576 + 16,000 work units and have 4,000 strip bytes copied.
  Budget budget{kTIFFParseWorkBase + kTIFFParseWorkPerByte * static_cast<int64_t>(Data.size())};
  int64_t copyLeft = kTIFFMaxStripCopyFactor * static_cast<int64_t>(Data.size());
  for (size_t i = 0; i < ifds.size(); ++i) {
    TTIFFPage& page = PageRecords[i];
    const uint32_t off = ifds[i];
    const uint32_t count = r.U(off, 2);
    if (count == 0) break;
    double xres = 0, yres = 0;
    // Inches are the TIFF default when ResolutionUnit is absent.
    int32_t unit = 2;
    std::vector<int32_t> offsets, counts;
    for (uint32_t j = 0; j < count; ++j) {
      const uint64_t at = off + 2 + 12ull * j;
      if (!r.Has(at, 12) || !budget.Spend(1)) break;
      const uint16_t tag = static_cast<uint16_t>(r.U(at, 2));
      // Only strip offsets, strip byte counts and the colour map are needed in full. For the other
      // tags the first value stands for all, so a BitsPerSample of 8, 8, 8 is taken as 8.
      const bool all = tag == 273 || tag == 279 || tag == 320;
      const TTIFFEntry e = ReadEntry(r, at, all, budget);
      const int32_t v = IntValue(e);
      switch (tag) {
        case 256: page.Width = v; break;
        case 257: page.Height = v; break;
        case 258: page.BitsPerSample = v; break;
        case 259: page.Compression = EngineCompression(v, page.Compression); break;
        case 262:
          if (v >= 0 && v <= 7) {
            page.BlackIsZero = v == 1;
            page.Photometric = static_cast<uint8_t>(v);
          }
          break;
        case 266: page.FillOrder = v; break;
        case 273: offsets = e.Ints; break;
        case 277: page.SamplesPerPixel = v; break;
        case 278:
          page.RowsPerStrip = v;
          if (offsets.size() == 1 && page.RowsPerStrip <= 1) page.RowsPerStrip = page.Height;
          break;
        case 279: counts = e.Ints; break;
        case 282: xres = DoubleValue(e); break;
        case 283: yres = DoubleValue(e); break;
        case 284:
          if (v == 2) page.Planar = true;
          break;
        case 292:
          // The options matter only for Group 3 data, so Compression has to be known by now. TIFF
          // sorts entries by tag, which puts 259 ahead of 292.
          if (page.Compression == kTIFFCompressionG3_1D) {
            if (v & 1) page.Compression = kTIFFCompressionG3_2D;
            page.EncodedByteAlign = (v & 4) != 0;
          }
          break;
        case 296: unit = v; break;
        case 317: page.Predictor = v; break;
        case 320: page.ColorMap = e.Ints; break;
        case 338: page.ExtraSamples = v; break;
        case 347:
        case 519:
        case 520:
        case 521:
        case 529:
        case 530: JPEGTagsSeen = true; break;
        default: break;
      }
    }
    if (budget.left < 0) {
      // A file that makes the parse this costly is refused as a whole.
      Valid = false;
      NumPages = 0;
      PageRecords.clear();
      return;
    }
    // Repeated after the loop because the entry may be absent or may precede the height or the
    // strip offsets. A lone strip with a value of 0 or 1 is taken to hold the whole page, as is
    // one with 2^32 - 1, which reads as -1.
    if (offsets.size() == 1 && page.RowsPerStrip <= 1) page.RowsPerStrip = page.Height;

    // Strips: a missing byte count runs to the next strip or the end of the
    // data; every strip is cut at the end of the data.
    std::vector<uint32_t> sorted(offsets.begin(), offsets.end());
    std::sort(sorted.begin(), sorted.end());
    page.Strips.resize(offsets.size());
    for (size_t k = 0; k < offsets.size(); ++k) {
      const uint64_t start = static_cast<uint32_t>(offsets[k]);
      // The strip keeps its place in the list but stays empty, so later strips still land on their
      // own rows.
      if (start >= Data.size()) continue;
      uint64_t length;
      if (k < counts.size()) {
        length = static_cast<uint32_t>(counts[k]);
      } else {
        // The search runs over sorted offsets, since strips may be stored in any order. With
        // strips at 100 and 300 in 1000 bytes and no counts, the lengths are 200 and 700.
        const auto next = std::upper_bound(sorted.begin(), sorted.end(), static_cast<uint32_t>(start));
        length = (next == sorted.end() ? Data.size() : *next) - start;
      }
      length = std::min<uint64_t>(length, Data.size() - start);
      // A strip that no longer fits the copy allowance is emptied and costs nothing, so a smaller
      // one after it may still be copied.
      if (static_cast<int64_t>(length) > copyLeft) length = 0;
      copyLeft -= static_cast<int64_t>(length);
      page.Strips[k].assign(Data.substr(start, length));
    }

    // Dots per centimetre become dots per inch: 28.35 x 2.54 = 72.009, which rounds to 72.
    const double scale = unit == 3 ? 2.54 : 1.0;
    page.XResolution = RoundDpi(xres * scale);
    page.YResolution = RoundDpi(yres * scale);
    const bool ccitt = page.Compression == kTIFFCompressionG4 || page.Compression == kTIFFCompressionG3_1D ||
                       page.Compression == kTIFFCompressionG3_2D;
    // An absent BitsPerSample means 1 for one-sample pages (the TIFF default,
    // which bilevel writers rely on) and for fax data; 8 otherwise.
    if (page.BitsPerSample == 0) page.BitsPerSample = ccitt || page.SamplesPerPixel == 1 ? 1 : 8;
    // A depth of 0 matches no layout, so the decoders refuse such a page; PackBits pages are taken
    // as bilevel instead.
    if (page.BitsPerSample > 32) {
      page.BitsPerSample = 0;
      if (page.Compression == kTIFFCompressionPackBits) page.BitsPerSample = 1;
    }
  }
}

void TPDFTIFF::GetPage(int32_t N, TTIFFPage& Page) const {
  if (N >= 1 && N <= static_cast<int32_t>(PageRecords.size())) Page = PageRecords[N - 1];
}

// Does not look at the page's Compression: the caller chooses between this and DecodeLZWPage. The
// layout follows from depth and sample count alone, and any other combination stays None, which
// PrepareBitmap refuses.
bool TPDFTIFF::DecodeUncompressedPage(int32_t N) {
  if (N < 1 || N > static_cast<int32_t>(PageRecords.size())) return false;
  const TTIFFPage& p = PageRecords[N - 1];
  Layout layout = Layout::None;
  if (p.BitsPerSample == 1 && p.SamplesPerPixel == 1) layout = Layout::Bits1;
  else if (p.BitsPerSample == 8 && p.SamplesPerPixel == 1) layout = Layout::Grey8;
  else if (p.BitsPerSample == 8 && p.SamplesPerPixel == 2) layout = Layout::GreyAlpha32;
  else if (p.BitsPerSample == 8 && p.SamplesPerPixel == 3) layout = Layout::RGB24;
  else if (p.BitsPerSample == 8 && p.SamplesPerPixel > 3) layout = Layout::Samples32;
  plat::TBitmap& bmp = *WorkBitmap;
  if (!PrepareBitmap(bmp, p, layout)) return false;
  const int64_t rowBytes = SourceRowBytes(p);
  // Never zero, as PrepareBitmap has established a positive height. With 100 rows and 30 per
  // strip, strips start at rows 0, 30, 60 and 90, the last holding 10; strips beyond the height
  // are ignored.
  const int64_t rps = p.RowsPerStrip > 0 ? std::min(p.RowsPerStrip, p.Height) : p.Height;
  std::string strip;
  for (size_t k = 0; k < p.Strips.size(); ++k) {
    const int64_t first = static_cast<int64_t>(k) * rps;
    if (first >= p.Height) break;
    const int64_t rows = std::min<int64_t>(rps, p.Height - first);
    strip.assign(p.Strips[k], 0, static_cast<size_t>(std::min<int64_t>(p.Strips[k].size(), rowBytes * rows)));
    // Brings the strip to exactly its rows' size, so that WriteRow cannot read past a short one.
    strip.resize(static_cast<size_t>(rowBytes * rows), '\xFF');
    for (int64_t row = 0; row < rows; ++row)
      WriteRow(bmp, p, layout, static_cast<int32_t>(first + row),
               reinterpret_cast<const uint8_t*>(strip.data()) + row * rowBytes, p.Photometric == 5);
  }
  return true;
}

bool TPDFTIFF::DecodeLZWPage(int32_t N) {
  if (N < 1 || N > static_cast<int32_t>(PageRecords.size())) return false;
  const TTIFFPage& p = PageRecords[N - 1];
  // Photometric decides first; one 8-bit or 1-bit sample overrides it. A
  // page that none of these name takes the layout its samples need.
  Layout layout = Layout::None;
  if (p.BitsPerSample == 8) {
    if ((p.Photometric == 2 || p.Photometric == 3) && p.SamplesPerPixel >= 3) layout = Layout::RGB24;
    else if (p.Photometric == 5 && p.SamplesPerPixel >= 4) layout = Layout::Samples32;
    else if (p.SamplesPerPixel == 1) layout = Layout::Grey8;
    else if (p.SamplesPerPixel == 2) layout = Layout::GreyAlpha32;
    else if (p.SamplesPerPixel == 3) layout = Layout::RGB24;
    else if (p.SamplesPerPixel > 3) layout = Layout::Samples32;
  } else if (p.BitsPerSample == 1 && p.SamplesPerPixel == 1) {
    layout = Layout::Bits1;
  }
  plat::TBitmap& bmp = *WorkBitmap;
  if (!PrepareBitmap(bmp, p, layout)) return false;
  const int64_t rowBytes = SourceRowBytes(p);
  const int64_t rps = p.RowsPerStrip > 0 ? std::min(p.RowsPerStrip, p.Height) : p.Height;
  // The distance between equal samples of neighbouring pixels, in bytes. It equals the sample
  // count because all layouts but Bits1 hold 8-bit samples.
  const int32_t pixelBytes = layout == Layout::Bits1 ? 1 : p.SamplesPerPixel;
  // One decoder serves all strips. TIFF's LZW codes start at 9 bits and widen one code early,
  // which is what these settings select.
  TPDFLZWDecompressor lzw;
  lzw.FillOrder = 1;
  lzw.EarlyChange = true;
  lzw.InitialCodeSize = 9;
  for (size_t k = 0; k < p.Strips.size(); ++k) {
    const int64_t first = static_cast<int64_t>(k) * rps;
    if (first >= p.Height) break;
    const int64_t rows = std::min<int64_t>(rps, p.Height - first);
    // Set for each strip, since the last one may hold fewer rows.
    lzw.MaxOutput = static_cast<size_t>(rowBytes * rows);
    std::string strip = lzw.DecodeText(p.Strips[k]);
    strip.resize(static_cast<size_t>(rowBytes * rows), '\xFF');
    for (int64_t row = 0; row < rows; ++row) {
      // The differences are undone in place from left to right, so the pixel to the left is
      // already restored when it is added: 10 20 30 followed by 1 2 3 gives 11 22 33. Each row
      // starts afresh, its first pixel being stored as it is.
      auto* src = reinterpret_cast<uint8_t*>(strip.data()) + row * rowBytes;
      // Horizontal differencing is undone on the samples as stored: each
      // byte adds the same sample of the pixel to its left.
      if (p.Predictor == 2)
        for (int64_t i = pixelBytes; i < rowBytes; ++i) src[i] = static_cast<uint8_t>(src[i] + src[i - pixelBytes]);
      if (p.Predictor == 1 || p.Predictor == 2)
        WriteRow(bmp, p, layout, static_cast<int32_t>(first + row), src, p.Photometric == 5);
    }
  }
  return true;
}

// Builds the file in memory in the order header, data at 128, resolution values, IFD, then writes
// it in one go. With 100 data bytes and a resolution, the rationals sit at 256 and 264 and the IFD
// at 320. Offsets count from the first byte written, wherever the stream stands.
void TPDFTIFFMaker::MakeTIFF(plat::TStream& Stream) {
  Entries.clear();
  auto add = [&](uint16_t tag, uint16_t type, uint32_t value) {
    TTIFFEntry e;
    e.Tag = tag, e.Type = type, e.Count = 1, e.Value = value;
    Entries.push_back(e);
  };
  std::string file(128, '\0');
  file += Data;
  auto align = [](size_t v, size_t a) { return (v + a - 1) / a * a; };
  size_t pos = align(file.size(), 32);
  file.resize(pos, '\0');
  auto put32 = [&](size_t at, uint32_t v) {
    if (file.size() < at + 4) file.resize(at + 4, '\0');
    for (int i = 0; i < 4; ++i) file[at + i] = static_cast<char>(v >> (8 * i));
  };
  auto put16 = [&](size_t at, uint16_t v) {
    if (file.size() < at + 2) file.resize(at + 2, '\0');
    file[at] = static_cast<char>(v), file[at + 1] = static_cast<char>(v >> 8);
  };
  const bool res = XDpi > 0 && YDpi > 0;
  // TIFF wants the entries of an IFD in ascending tag order, and they are written in the order
  // added here, so a new tag has to go in at its sorted place.
  add(256, 4, static_cast<uint32_t>(Columns));
  add(257, 4, static_cast<uint32_t>(Rows));
  add(258, 3, 1);
  if (Compression == kTIFFCompressionG4) add(259, 3, 4);
  else if (Compression == kTIFFCompressionLZW) add(259, 3, 5);
  else if (Compression == kTIFFCompressionG3_1D || Compression == kTIFFCompressionG3_2D) add(259, 3, 3);
  add(262, 3, BlackIs1 ? 1 : 0);
  add(266, 3, 1);
  // The strip starts right after the 128 bytes reserved at the front of the file.
  add(273, 4, 128);
  add(277, 3, 1);
  add(278, 4, static_cast<uint32_t>(Rows));
  add(279, 4, static_cast<uint32_t>(Data.size()));
  if (res) {
    // A rational does not fit the 4-byte value field, so dpi/1 is stored as two 32-bit numbers
    // after the data and the entry holds their offset.
    for (const auto& [tag, dpi] : {std::pair<uint16_t, int32_t>{282, XDpi}, {283, YDpi}}) {
      put32(pos, static_cast<uint32_t>(dpi));
      put32(pos + 4, 1);
      add(tag, 5, static_cast<uint32_t>(pos));
      pos += 8;
    }
  }
  // T4Options: 1 marks two-dimensional coding and 4 byte-aligned line ends, so aligned
  // two-dimensional data gets 5.
  if (Compression == kTIFFCompressionG3_1D || Compression == kTIFFCompressionG3_2D)
    add(292, 4, (EncodedByteAlign ? 4u : 0u) + (Compression == kTIFFCompressionG3_2D ? 1u : 0u));
  if (Compression == kTIFFCompressionG4) add(293, 4, 0);
  if (res) add(296, 3, 2);

  const size_t ifd = align(pos + 32, 32);
  file.resize(ifd, '\0');
  file[0] = 'I', file[1] = 'I';
  put16(2, 42);
  put32(4, static_cast<uint32_t>(ifd));
  put16(ifd, static_cast<uint16_t>(Entries.size()));
  size_t at = ifd + 2;
  for (const TTIFFEntry& e : Entries) {
    put16(at, e.Tag);
    put16(at + 2, e.Type);
    put32(at + 4, e.Count);
    // Clears the field first, because a SHORT fills only its first two bytes.
    put32(at + 8, 0);
    if (e.Type == 3) put16(at + 8, static_cast<uint16_t>(e.Value));
    else put32(at + 8, e.Value);
    at += 12;
  }
  // A next-IFD offset of 0 ends the chain after this single page.
  put32(at, 0);
  Stream.WriteBuffer(file);
}

// The extra byte covers the remainder of the division: 20 rows give 20 / 8 + 1 = 3 bytes, enough
// for 24 rows. A negative count is treated as 0 and gives one byte.
std::string BlankG4Data(int32_t Rows) { return std::string(static_cast<size_t>(std::max(Rows, 0) / 8 + 1), '\xFF'); }

}  // namespace engine
