/*
 * Reads TIFF pages into a TBitmap and writes bitmaps as TIFF pages, with libtiff doing the coding
 * and callbacks here supplying its I/O. A read copies the data into a memory file, selects the
 * page's directory, then either copies scan lines in their own layout or falls back to libtiff's
 * RGBA conversion. Both writers, one in memory and one on a file descriptor, share one page
 * routine that chooses tags and samples from the bitmap. Inserting a page appends it first and
 * then patches the directory chain in the raw bytes. The first libtiff error lands in a string
 * beside the I/O state; both must stay in place until the handle is closed.
 */
#include "platform/PlatTIFF.h"

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <set>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace plat {
namespace {

// A growable file in memory for TIFFClientOpen.
struct MemFile {
  std::string data;
  // May lie beyond the end of data after a seek: a read there yields nothing, a write fills the
  // gap with zeros.
  uint64_t pos = 0;
  // Filled by OnError through the address that Open hands to libtiff, so a MemFile must not move
  // while its TIFF handle is open.
  std::string error;
};

tmsize_t MemRead(thandle_t h, void* buf, tmsize_t size) {
  auto* f = static_cast<MemFile*>(h);
  if (size <= 0 || f->pos >= f->data.size()) return 0;
  // A read is cut at the end of the data: with 100 bytes held and pos at 90, a request for 20
  // returns 10.
  const uint64_t n = std::min<uint64_t>(static_cast<uint64_t>(size), f->data.size() - f->pos);
  std::memcpy(buf, f->data.data() + f->pos, n);
  f->pos += n;
  return static_cast<tmsize_t>(n);
}

tmsize_t MemWrite(thandle_t h, void* buf, tmsize_t size) {
  auto* f = static_cast<MemFile*>(h);
  if (size <= 0) return 0;
  const uint64_t end = f->pos + static_cast<uint64_t>(size);
  // An end of exactly 4 GiB still passes. Returning 0 for a larger one is fewer bytes than asked
  // for, which libtiff takes as a failed write.
  if (end > (uint64_t{1} << 32)) return 0;  // classic TIFF offsets are 32-bit
  if (end > f->data.size()) f->data.resize(end);
  std::memcpy(f->data.data() + f->pos, buf, static_cast<size_t>(size));
  f->pos = end;
  return size;
}

toff_t MemSeek(thandle_t h, toff_t off, int whence) {
  auto* f = static_cast<MemFile*>(h);
  int64_t base = whence == SEEK_CUR ? static_cast<int64_t>(f->pos)
                 : whence == SEEK_END ? static_cast<int64_t>(f->data.size())
                                      : 0;
  // toff_t is unsigned, so a negative offset arrives as a huge value; the cast to a signed type
  // restores it. With pos at 50 and an offset of -20 from SEEK_CUR the target is 30.
  const int64_t target = base + static_cast<int64_t>(off);
  if (target < 0) return static_cast<toff_t>(-1);
  f->pos = static_cast<uint64_t>(target);
  return f->pos;
}

// The MemFile belongs to the caller, and WriteTIFFPage takes its data after TIFFClose, so closing
// must leave the buffer alone.
int MemClose(thandle_t) { return 0; }
toff_t MemSize(thandle_t h) { return static_cast<MemFile*>(h)->data.size(); }
// Reading maps the whole buffer: libtiff's unmapped path mis-sizes the
// buffer of RGBA tiles.
int MemMap(thandle_t h, void** base, toff_t* size) {
  auto* f = static_cast<MemFile*>(h);
  *base = f->data.data();
  *size = f->data.size();
  // 1 tells libtiff that the mapping exists. The pointer holds only as long as data is not
  // resized.
  return 1;
}
void MemUnmap(thandle_t, void*, toff_t) {}

// A file by its descriptor for TIFFClientOpen, as libtiff's own file I/O
// does it, keeping the system's error number of the first call that fails:
// libtiff reports only that a write failed, never why.
tmsize_t FdRead(thandle_t h, void* buf, tmsize_t size) {
  auto* f = static_cast<TTIFFFileWriter::TFile*>(h);
  tmsize_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(f->Fd, static_cast<char*>(buf) + done, static_cast<size_t>(size - done));
    // A signal interrupted the call before anything was transferred, so the same range is asked
    // for again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && f->Error == 0) f->Error = errno;
    // End of file leaves the loop with no error recorded; libtiff sees it as a count smaller than
    // the size requested.
    if (n <= 0) break;
    done += n;
  }
  return done;
}

tmsize_t FdWrite(thandle_t h, void* buf, tmsize_t size) {
  auto* f = static_cast<TTIFFFileWriter::TFile*>(h);
  tmsize_t done = 0;
  // The system may accept only part of a block, so the loop goes on from where the last write
  // stopped until all of it is out.
  while (done < size) {
    const ssize_t n = ::write(f->Fd, static_cast<const char*>(buf) + done, static_cast<size_t>(size - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that returns 0 does not set errno, so EIO is recorded rather than a stale number.
      if (f->Error == 0) f->Error = n < 0 ? errno : EIO;
      break;
    }
    done += n;
  }
  return done;
}

toff_t FdSeek(thandle_t h, toff_t off, int whence) {
  auto* f = static_cast<TTIFFFileWriter::TFile*>(h);
  const off_t at = ::lseek(f->Fd, static_cast<off_t>(off), whence);
  if (at < 0 && f->Error == 0) f->Error = errno;
  return at < 0 ? static_cast<toff_t>(-1) : static_cast<toff_t>(at);
}

int FdClose(thandle_t h) {
  auto* f = static_cast<TTIFFFileWriter::TFile*>(h);
  const int result = f->Fd >= 0 ? ::close(f->Fd) : 0;
  // Marks the descriptor as closed, so a second call returns 0 without closing a number the system
  // may have given to another file.
  f->Fd = -1;
  return result;
}

toff_t FdSize(thandle_t h) {
  struct stat st {};
  return ::fstat(static_cast<TTIFFFileWriter::TFile*>(h)->Fd, &st) == 0 ? static_cast<toff_t>(st.st_size) : 0;
}

// 0 declines the mapping, which makes libtiff fetch everything through FdRead and FdSeek.
int FdMap(thandle_t, void**, toff_t*) { return 0; }
void FdUnmap(thandle_t, void*, toff_t) {}

// The first error libtiff reports goes into the std::string given as user data.
int OnError(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
  auto* error = static_cast<std::string*>(user);
  // Later messages are dropped because they tend to be consequences of the first. The text is cut
  // to 511 characters by the buffer.
  if (error->empty()) {
    char text[512];
    std::vsnprintf(text, sizeof text, fmt, ap);
    *error = std::string(module ? module : "TIFF") + ": " + text;
  }
  // A nonzero result tells libtiff the message is dealt with, so its global handler does not print
  // it as well.
  return 1;
}
int OnWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// libtiff never allocates more than this in one block for a page: a 1 GiB
// bitmap is the platform's own limit, and strips of real files are far smaller.
constexpr tmsize_t kMaxSingleAlloc = tmsize_t{1} << 30;

// Closes the TIFF on every way out of a function. Declare it after the MemFile it works on: locals
// are destroyed in reverse order, and TIFFClose still calls back into that file.
struct TiffHandle {
  TIFF* tif = nullptr;
  ~TiffHandle() {
    if (tif) TIFFClose(tif);
  }
};

// The caller frees the result with TIFFOpenOptionsFree. Only the address of error is stored, so
// the string must outlive the TIFF opened with these options, not just the options themselves.
TIFFOpenOptions* Options(std::string& error) {
  TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetMaxSingleMemAlloc(opts, kMaxSingleAlloc);
  TIFFOpenOptionsSetErrorHandlerExtR(opts, OnError, &error);
  TIFFOpenOptionsSetWarningHandlerExtR(opts, OnWarning, &error);
  return opts;
}

TIFF* Open(MemFile& file, const char* mode) {
  TIFFOpenOptions* opts = Options(file.error);
  TIFF* tif = TIFFClientOpenExt("memory", mode, &file, MemRead, MemWrite, MemSeek, MemClose, MemSize, MemMap,
                                MemUnmap, opts);
  // libtiff has taken over the settings by the time the open call returns, so the options can go
  // whether or not it succeeded.
  TIFFOpenOptionsFree(opts);
  return tif;
}

TTIFFCompression KindOf(uint16_t compression, uint32_t t4options) {
  switch (compression) {
    case COMPRESSION_NONE: return TTIFFCompression::Uncompressed;
    case COMPRESSION_CCITTRLE: return TTIFFCompression::CCITTHuffman;
    // Bit 0 of the Group 3 options marks two-dimensional coding; both variants share one
    // compression tag, so the tag alone cannot tell them apart.
    case COMPRESSION_CCITTFAX3: return (t4options & 1) ? TTIFFCompression::G3_2D : TTIFFCompression::G3_1D;
    case COMPRESSION_CCITTFAX4: return TTIFFCompression::G4;
    case COMPRESSION_LZW: return TTIFFCompression::LZW;
    case COMPRESSION_OJPEG: return TTIFFCompression::OldJPEG;
    case COMPRESSION_JPEG: return TTIFFCompression::JPEG;
    case COMPRESSION_PACKBITS: return TTIFFCompression::PackBits;
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE: return TTIFFCompression::Deflate;
    default: return TTIFFCompression::Other;
  }
}

// Not an exact inverse of KindOf. Both Group 3 kinds give the same tag, and WritePage adds the
// option bit for the 2D one; old JPEG maps to the current JPEG tag, and whatever is not listed
// maps to no compression.
uint16_t TagOf(TTIFFCompression kind) {
  switch (kind) {
    case TTIFFCompression::CCITTHuffman: return COMPRESSION_CCITTRLE;
    case TTIFFCompression::G3_1D:
    case TTIFFCompression::G3_2D: return COMPRESSION_CCITTFAX3;
    case TTIFFCompression::G4: return COMPRESSION_CCITTFAX4;
    case TTIFFCompression::LZW: return COMPRESSION_LZW;
    case TTIFFCompression::OldJPEG:
    case TTIFFCompression::JPEG: return COMPRESSION_JPEG;
    case TTIFFCompression::PackBits: return COMPRESSION_PACKBITS;
    case TTIFFCompression::Deflate: return COMPRESSION_ADOBE_DEFLATE;
    default: return COMPRESSION_NONE;
  }
}

// Returns false when the callback asks to stop. Without a callback, or with a total of zero, work
// simply goes on. Row 64 of 200 is reported as 6400 / 200 = 32 percent.
bool Report(const TTIFFProgress& progress, int64_t done, int64_t total) {
  if (!progress || total <= 0) return true;
  return progress(static_cast<int32_t>(done * 100 / total));
}

// Gives 0 for a resolution that is absent, not finite or not positive. Values per centimetre are
// converted, so 100 becomes 254; a unit other than centimetre is taken as inches.
double Dpi(TIFF* tif, ttag_t tag, uint16_t unit) {
  float value = 0;
  if (!TIFFGetField(tif, tag, &value) || !std::isfinite(value) || value <= 0) return 0;
  return unit == RESUNIT_CENTIMETER ? value * 2.54 : value;
}

// The grey level of an n-bit sample.
uint8_t Scale(uint32_t v, int bits) { return static_cast<uint8_t>(v * 255 / ((1u << bits) - 1)); }

// libtiff packs red into the lowest byte of the value, while the bitmap's rows hold blue, green,
// red and then alpha, hence the fixed order here.
void PutRGBA(uint8_t* row, uint32_t p, bool alpha) {
  row[0] = static_cast<uint8_t>(TIFFGetB(p));
  row[1] = static_cast<uint8_t>(TIFFGetG(p));
  row[2] = static_cast<uint8_t>(TIFFGetR(p));
  if (alpha) row[3] = static_cast<uint8_t>(TIFFGetA(p));
}

// Reads the page through libtiff's RGBA conversion into a 24- or 32-bit
// bitmap; tiled pages tile by tile, each written straight into the bitmap.
bool ReadRGBA(TIFF* tif, TBitmap& bmp, uint32_t w, uint32_t h, bool alpha, std::string& error) {
  // TIFFRGBAImageOK writes its reason into a buffer that must have room for 1024 characters.
  char message[1024] = "";
  if (!TIFFRGBAImageOK(tif, message)) {
    error = message;
    return false;
  }
  // Emptying the bitmap first leaves no old pixels for the format change to convert; the real size
  // is set once the format is in place.
  bmp.SetSize(0, 0);
  bmp.SetPixelFormat(alpha ? pf32bit : pf24bit);
  bmp.AlphaFormat = alpha ? afDefined : afIgnored;
  bmp.SetSize(static_cast<int32_t>(w), static_cast<int32_t>(h));
  const int bpp = alpha ? 4 : 3;
  uint32_t tw = 0, th = 0;
  // Tiles of up to 2^26 pixels, 256 MiB at four bytes each, are read one by one. A larger or
  // unsized tile falls through to the whole-page read below.
  if (TIFFIsTiled(tif) && TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw) && TIFFGetField(tif, TIFFTAG_TILELENGTH, &th) &&
      tw > 0 && th > 0 && static_cast<uint64_t>(tw) * th <= (uint64_t{1} << 26)) {
    std::vector<uint32_t> tile(static_cast<size_t>(tw) * th);
    bool ok = true;
    for (uint32_t row = 0; row < h; row += th)
      for (uint32_t col = 0; col < w; col += tw) {
        // Opaque white replaces the previous tile's pixels, so a tile that cannot be decoded does
        // not repeat its neighbour.
        std::fill(tile.begin(), tile.end(), 0xFFFFFFFFu);
        // One bad tile does not end the read: the others are still placed in the bitmap, and the
        // result only tells that the page is not complete.
        if (!TIFFReadRGBATile(tif, col, row, tile.data())) ok = false;
        // The tile comes bottom row first.
        for (uint32_t r = 0; r < th && row + r < h; ++r) {
          uint8_t* dst = bmp.ScanLine(static_cast<int32_t>(row + r)) + static_cast<size_t>(col) * bpp;
          // Row r from the top sits at th - 1 - r: in a tile 16 rows high, the top row is buffer
          // row 15. The loop limits cut off the part of an edge tile that lies outside the page.
          const uint32_t* src = &tile[static_cast<size_t>(th - 1 - r) * tw];
          for (uint32_t x = 0; x < tw && col + x < w; ++x, dst += bpp) PutRGBA(dst, src[x], alpha);
        }
      }
    return ok;
  }
  std::vector<uint32_t> raster(static_cast<size_t>(w) * h, 0xFFFFFFFFu);
  // The last argument, 0, lets libtiff carry on after a decoding error. What it could not fill
  // keeps the white set above, and those pixels are copied out even when the call fails.
  const bool ok = TIFFReadRGBAImageOriented(tif, w, h, raster.data(), ORIENTATION_TOPLEFT, 0) == 1;
  for (uint32_t y = 0; y < h; ++y) {
    uint8_t* row = bmp.ScanLine(static_cast<int32_t>(y));
    const uint32_t* src = &raster[static_cast<size_t>(y) * w];
    for (uint32_t x = 0; x < w; ++x, row += bpp) PutRGBA(row, src[x], alpha);
  }
  return ok;
}

// The directory chain of a TIFF in memory: each IFD's offset and where its
// next-IFD pointer lies. Empty when the header is not a TIFF; the walk ends
// at a pointer outside the data or one seen before.
struct ChainEntry {
  uint64_t ifd = 0;
  // The offset of the pointer itself, not the value in it, so that a page can be relinked by
  // overwriting these bytes.
  uint64_t nextField = 0;
};
struct Chain {
  bool big = false, bigTIFF = false;
  uint64_t headerField = 0;  // where the first-IFD pointer lies
  std::vector<ChainEntry> ifds;
};

// The caller checks that at + size lies within the data. Bytes 01 02 give 258 when big is set and
// 513 when it is not.
uint64_t ReadUInt(const std::string& d, uint64_t at, int size, bool big) {
  uint64_t v = 0;
  for (int i = 0; i < size; ++i) {
    const uint64_t b = static_cast<uint8_t>(d[at + i]);
    v |= big ? b << (8 * (size - 1 - i)) : b << (8 * i);
  }
  return v;
}

// Overwrites bytes in place and leaves the length alone, so other offsets in the file stay valid.
// Bits of v beyond size bytes are dropped.
void WriteUInt(std::string& d, uint64_t at, int size, bool big, uint64_t v) {
  for (int i = 0; i < size; ++i) {
    const int shift = big ? 8 * (size - 1 - i) : 8 * i;
    d[at + i] = static_cast<char>((v >> shift) & 0xFF);
  }
}

Chain ReadChain(const std::string& d) {
  Chain c;
  if (d.size() < 8 || !((d[0] == 'I' && d[1] == 'I') || (d[0] == 'M' && d[1] == 'M'))) return c;
  c.big = d[0] == 'M';
  const uint64_t version = ReadUInt(d, 2, 2, c.big);
  if (version == 43) {
    if (d.size() < 16) return c;
    c.bigTIFF = true;
    c.headerField = 8;
  } else if (version == 42) {
    c.headerField = 4;
  } else {
    return c;
  }
  const int ptr = c.bigTIFF ? 8 : 4;
  const int countSize = c.bigTIFF ? 8 : 2;
  // A classic directory has a 2-byte count, 12-byte entries and a 4-byte next pointer; BigTIFF
  // uses 8, 20 and 8 bytes.
  const int entrySize = c.bigTIFF ? 20 : 12;
  uint64_t off = ReadUInt(d, c.headerField, ptr, c.big);
  std::set<uint64_t> seen;
  // insert reports false for an offset already visited, which ends a chain that loops back on
  // itself.
  while (off != 0 && off + countSize <= d.size() && seen.insert(off).second) {
    const uint64_t count = ReadUInt(d, off, countSize, c.big);
    // The next pointer follows the last entry: a classic directory at 8 with 10 entries has it at
    // 8 + 2 + 120 = 130.
    const uint64_t next = off + countSize + count * entrySize;
    if (count > 0xFFFFF || next + ptr > d.size()) break;
    c.ifds.push_back({off, next});
    off = ReadUInt(d, next, ptr, c.big);
  }
  return c;
}

// Puts the page appended last at place `index` of the chain and renumbers
// every page's PageNumber (SHORT pair, held in the entry).
void RelinkAndRenumber(std::string& d, int32_t index) {
  Chain c = ReadChain(d);
  const int ptr = c.bigTIFF ? 8 : 4;
  const size_t k = c.ifds.size();
  // k counts the appended page too, so index k - 1 means it is already in its place and only the
  // numbering is left to do.
  if (k >= 2 && index >= 0 && static_cast<size_t>(index) < k - 1) {
    const ChainEntry added = c.ifds.back();
    // With pages A B C, D appended and index 1: C's pointer becomes 0, D's points to B and A's
    // points to D, giving A D B C. Only pointers change; directories and pixels stay where they
    // are.
    WriteUInt(d, c.ifds[k - 2].nextField, ptr, c.big, 0);
    WriteUInt(d, added.nextField, ptr, c.big, c.ifds[index].ifd);
    WriteUInt(d, index == 0 ? c.headerField : c.ifds[index - 1].nextField, ptr, c.big, added.ifd);
    // Read again so that the entries follow the new order, which the numbering below takes from
    // their position.
    c = ReadChain(d);
  }
  const int countSize = c.bigTIFF ? 8 : 2;
  const int entrySize = c.bigTIFF ? 20 : 12;
  const uint64_t total = c.ifds.size();
  for (size_t i = 0; i < c.ifds.size(); ++i) {
    const uint64_t start = c.ifds[i].ifd + countSize;
    for (uint64_t e = start; e + entrySize <= c.ifds[i].nextField; e += entrySize) {
      // Only a pair of SHORTs fits in the value field of the entry itself. With another type or
      // count the field could hold an offset, and writing there would break it. A page without
      // this tag gets none.
      if (ReadUInt(d, e, 2, c.big) != TIFFTAG_PAGENUMBER || ReadUInt(d, e + 2, 2, c.big) != TIFF_SHORT ||
          ReadUInt(d, e + 4, c.bigTIFF ? 8 : 4, c.big) != 2)
        continue;
      // The value follows tag, type and count: 2 + 2 + 4 = 8 bytes in a classic entry, 2 + 2 + 8 =
      // 12 in BigTIFF.
      const uint64_t value = e + (c.bigTIFF ? 12 : 8);
      // Page numbers start at 0 and, like the total after them, stop at 65535, the most a SHORT
      // can hold.
      WriteUInt(d, value, 2, c.big, std::min<uint64_t>(i, 0xFFFF));
      WriteUInt(d, value + 2, 2, c.big, std::min<uint64_t>(total, 0xFFFF));
    }
  }
}

// True only when all 256 entries form the exact ramp: entry i is grey level i, or 255 - i when
// inverted. Such a palette needs no colour map in the file.
bool IsGreyPalette(const std::vector<TRGBQuad>& p, bool inverted) {
  if (p.size() != 256) return false;
  for (int i = 0; i < 256; ++i) {
    const int v = inverted ? 255 - i : i;
    if (p[i].rgbRed != v || p[i].rgbGreen != v || p[i].rgbBlue != v) return false;
  }
  return true;
}

}  // namespace

bool TIFFEncoderAvailable(TTIFFCompression Compression) {
  const uint16_t tag = TagOf(Compression);
  // TagOf gives this tag for Other as well as Uncompressed, so both count as available without
  // looking for a codec.
  if (tag == COMPRESSION_NONE) return true;
  const TIFFCodec* codec = TIFFFindCODEC(tag);
  return codec != nullptr && TIFFIsCODECConfigured(tag);
}

// Returns 0 for data that libtiff cannot open. The data is copied, so the view need not outlive
// the call.
int32_t TIFFPageCount(std::string_view Data) {
  MemFile file;
  file.data.assign(Data);
  TiffHandle h;
  h.tif = Open(file, "r");
  if (!h.tif) return 0;
  return static_cast<int32_t>(std::min<tdir_t>(TIFFNumberOfDirectories(h.tif), INT32_MAX));
}

// Reports its own failures through the result instead of raising them. Params receives the page
// count once the data opens and the page's tags once the directory is selected, even if the pixels
// are refused later.
TTIFFReadResult ReadTIFFPage(std::string_view Data, int32_t PageIndex, TBitmap& Bitmap, TTIFFParams& Params,
                             int64_t MaxPixels, const TTIFFProgress& Progress) {
  TTIFFReadResult result;
  MemFile file;
  file.data.assign(Data);
  TiffHandle h;
  h.tif = Open(file, "r");
  if (!h.tif) {
    result.Error = file.error.empty() ? "not a TIFF file" : file.error;
    return result;
  }
  TIFF* tif = h.tif;
  Params.PageCount = static_cast<int32_t>(std::min<tdir_t>(TIFFNumberOfDirectories(tif), INT32_MAX));
  if (PageIndex < 0 || PageIndex >= Params.PageCount || !TIFFSetDirectory(tif, static_cast<tdir_t>(PageIndex))) {
    result.Error = file.error.empty() ? "no such page" : file.error;
    return result;
  }
  Params.PageIndex = PageIndex;
  uint32_t w = 0, h32 = 0;
  // These starting values stand where a plain TIFFGetField finds no tag, as it leaves its argument
  // untouched then.
  uint16_t bps = 1, spp = 1, photometric = PHOTOMETRIC_MINISWHITE, compression = COMPRESSION_NONE,
           fillOrder = FILLORDER_MSB2LSB, planar = PLANARCONFIG_CONTIG, unit = RESUNIT_INCH;
  uint32_t t4 = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h32);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  TIFFGetFieldDefaulted(tif, TIFFTAG_FILLORDER, &fillOrder);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
  const bool hasPhotometric = TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) != 0;
  if (compression == COMPRESSION_CCITTFAX3) TIFFGetField(tif, TIFFTAG_GROUP3OPTIONS, &t4);
  Params.Width = static_cast<int32_t>(std::min<uint32_t>(w, INT32_MAX));
  Params.Height = static_cast<int32_t>(std::min<uint32_t>(h32, INT32_MAX));
  Params.BitsPerSample = bps;
  Params.SamplesPerPixel = spp;
  Params.CompressionTag = compression;
  Params.Compression = KindOf(compression, t4);
  Params.Photometric = photometric;
  Params.FillOrder = fillOrder;
  Params.DpiX = Dpi(tif, TIFFTAG_XRESOLUTION, unit);
  Params.DpiY = Dpi(tif, TIFFTAG_YRESOLUTION, unit);
  // Set before the size check, so a caller can tell a page whose tags were read but whose pixels
  // were refused from data that did not open.
  result.Opened = true;

  if (w == 0 || h32 == 0 || static_cast<int64_t>(w) * h32 > MaxPixels ||
      BytesPerScanline(static_cast<int32_t>(std::min<uint32_t>(w, kMaxBitmapSide + 1u)), 32) * h32 >
          kMaxBitmapBytes ||
      w > static_cast<uint32_t>(kMaxBitmapSide) || h32 > static_cast<uint32_t>(kMaxBitmapSide)) {
    result.Error = "page size out of range";
    return result;
  }

  uint16_t extra = 0;
  uint16_t* extraTypes = nullptr;
  TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extra, &extraTypes);
  // Without the tag, three or more samples are taken as RGB and fewer as grey with white at 0.
  if (!hasPhotometric) photometric = spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISWHITE;
  if (compression == COMPRESSION_JPEG && photometric == PHOTOMETRIC_YCBCR) {
    // Asks the codec to deliver RGB, which lets such a page take the direct path. This has to come
    // before the scan line size is asked for, since subsampled YCbCr has a different row layout.
    TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    photometric = PHOTOMETRIC_RGB;
  }
  const bool contiguous = planar == PLANARCONFIG_CONTIG || spp == 1;
  const bool grey = (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE) && spp == 1 &&
                    (bps == 1 || bps == 2 || bps == 4 || bps == 8);
  const bool palette = photometric == PHOTOMETRIC_PALETTE && spp == 1 && (bps == 1 || bps == 2 || bps == 4 || bps == 8);
  const bool rgb = photometric == PHOTOMETRIC_RGB && bps == 8 && (spp == 3 || spp == 4);
  // Whatever the copy loop cannot lay out itself, such as tiles, separate planes, 16-bit samples
  // or CMYK, goes to ReadRGBA.
  const bool direct = !TIFFIsTiled(tif) && contiguous && compression != COMPRESSION_OJPEG && (grey || palette || rgb);
  if (!direct) {
    const bool alpha = extra > 0 && (spp == 2 || spp >= 4) && photometric != PHOTOMETRIC_SEPARATED;
    // Two samples, or four and more, with an extra one mean alpha, except in separated colour,
    // where only the count of five does.
    result.Complete = ReadRGBA(tif, Bitmap, w, h32, alpha || (extra > 0 && spp == 5), result.Error);
    // ReadRGBA gives a reason only when it rejects the layout; for a decoding failure the reason
    // is what the handler caught.
    if (!result.Complete && result.Error.empty()) result.Error = file.error;
    return result;
  }

  // Scan lines in the file's own layout.
  Bitmap.SetSize(0, 0);
  Bitmap.AlphaFormat = afIgnored;
  if (rgb) {
    Bitmap.SetPixelFormat(spp == 4 ? pf32bit : pf24bit);
    // Alpha counts as premultiplied only if the file says so. A fourth sample without a declared
    // type is kept as straight alpha.
    if (spp == 4) Bitmap.AlphaFormat = extra > 0 && extraTypes && extraTypes[0] == EXTRASAMPLE_ASSOCALPHA
                                           ? afPremultiplied
                                           : afDefined;
  } else if (bps == 1) {
    Bitmap.SetPixelFormat(pf1bit);
  } else {
    Bitmap.SetPixelFormat(pf8bit);
  }
  std::vector<TRGBQuad> pal;
  if (palette) {
    uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
    if (TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b))
      for (int i = 0; i < (1 << bps); ++i)
        pal.push_back(RGBQuad(static_cast<uint8_t>(r[i] >> 8), static_cast<uint8_t>(g[i] >> 8),
                              static_cast<uint8_t>(b[i] >> 8)));
  } else if (grey && bps == 1) {
    pal = {RGBQuad(0, 0, 0), RGBQuad(255, 255, 255)};
    // The samples stay as stored and the palette carries the meaning: with white at 0, index 0
    // becomes white. The reversed ramp for deeper grey works the same way.
    if (photometric == PHOTOMETRIC_MINISWHITE) std::swap(pal[0], pal[1]);
  } else if (grey) {
    pal = GreyPalette();
    if (photometric == PHOTOMETRIC_MINISWHITE) std::reverse(pal.begin(), pal.end());
  }
  Bitmap.SetSize(static_cast<int32_t>(w), static_cast<int32_t>(h32));
  if (!pal.empty()) Bitmap.SetPalette(pal);

  const tmsize_t lineSize = TIFFScanlineSize(tif);
  if (lineSize <= 0) {
    result.Error = file.error.empty() ? "bad scan line size" : file.error;
    return result;
  }
  std::vector<uint8_t> line(static_cast<size_t>(lineSize));
  // Rounded up to whole bytes: 10 pixels of 1 bit take (10 + 7) / 8 = 2 bytes.
  const size_t rowBytes = (static_cast<size_t>(w) * spp * bps + 7) / 8;
  for (uint32_t y = 0; y < h32; ++y) {
    if (TIFFReadScanline(tif, line.data(), y, 0) < 0) {
      result.Error = file.error.empty() ? "scan line " + std::to_string(y) + " cannot be read" : file.error;
      // The rows decoded so far stay in the bitmap, and Complete remains false.
      return result;
    }
    uint8_t* dst = Bitmap.ScanLine(static_cast<int32_t>(y));
    const size_t n = std::min(rowBytes, line.size());
    if (rgb) {
      for (uint32_t x = 0; x < w; ++x) {
        const uint8_t* p = &line[static_cast<size_t>(x) * spp];
        uint8_t* q = dst + static_cast<size_t>(x) * spp;
        // Swaps red and blue: file bytes 10 20 30 are stored as 30 20 10.
        q[0] = p[2], q[1] = p[1], q[2] = p[0];
        if (spp == 4) q[3] = p[3];
      }
    } else if (bps == 1 || bps == 8) {
      std::memcpy(dst, line.data(), n);
    } else {
      // 2- and 4-bit samples widen to bytes: grey levels scaled, palette
      // indexes kept.
      for (uint32_t x = 0; x < w; ++x) {
        const size_t bit = static_cast<size_t>(x) * bps;
        // The leftmost pixel is in the highest bits. With 4-bit samples, pixel 0 shifts by 4 and
        // takes the high half of the byte, pixel 1 shifts by 0 and takes the low half.
        const uint32_t v = (line[bit / 8] >> (8 - bps - bit % 8)) & ((1u << bps) - 1);
        // A 4-bit grey 10 becomes 10 * 255 / 15 = 170, matching the 256-step ramp, whereas palette
        // index 10 must stay 10 to find its colour.
        dst[x] = palette ? static_cast<uint8_t>(v) : Scale(v, bps);
      }
    }
    // Every 64th row, row 0 included, gives the callback a chance to stop the read.
    if ((y & 63) == 0 && !Report(Progress, y, h32)) {
      result.Error = "aborted";
      return result;
    }
  }
  // The answer is ignored because the page is already complete.
  Report(Progress, h32, h32);
  result.Complete = true;
  return result;
}

namespace {

// Writes Bitmap as the next page of tif, page Number of Total, and ends the
// page's directory. Error is where libtiff's handler puts its first error.
void WritePage(TIFF* tif, const std::string& Error, const TBitmap& Bitmap, const TTIFFParams& Params, int32_t Number,
               int32_t Total, const TTIFFProgress& Progress) {
  // What is written may differ from what was asked: kinds without an encoding of their own are
  // replaced here, and the layout can change the choice again below.
  TTIFFCompression kind = Params.Compression;
  if (kind == TTIFFCompression::OldJPEG) kind = TTIFFCompression::JPEG;
  if (kind == TTIFFCompression::Other) kind = TTIFFCompression::Uncompressed;

  // The layout written, from the bitmap's format and palette.
  enum class Layout { Bilevel, Grey, Palette, RGB, RGBA } layout = Layout::RGB;
  bool minIsWhite = false;
  const auto& pal = Bitmap.Palette();
  const TPixelFormat format = Bitmap.PixelFormat();
  if (format == pf1bit) {
    const bool bw = pal.size() == 2 && pal[0] == RGBQuad(0, 0, 0) && pal[1] == RGBQuad(255, 255, 255);
    const bool wb = pal.size() == 2 && pal[0] == RGBQuad(255, 255, 255) && pal[1] == RGBQuad(0, 0, 0);
    // Only pure black and white, in either order, can do without a colour map; any other pair of
    // colours is written as a 1-bit palette page.
    layout = bw || wb ? Layout::Bilevel : Layout::Palette;
    minIsWhite = wb;
  } else if (format == pf8bit) {
    if (IsGreyPalette(pal, false)) {
      layout = Layout::Grey;
    } else if (IsGreyPalette(pal, true)) {
      layout = Layout::Grey;
      minIsWhite = true;
    } else {
      layout = Layout::Palette;
    }
  } else if (format == pf32bit && Bitmap.AlphaFormat != afIgnored) {
    layout = Layout::RGBA;
  }
  const bool ccitt = kind == TTIFFCompression::CCITTHuffman || kind == TTIFFCompression::G3_1D ||
                     kind == TTIFFCompression::G3_2D || kind == TTIFFCompression::G4;
  // CCITT codes describe black and white runs only, so a grey or colour page is written
  // uncompressed instead of failing.
  if (ccitt && layout != Layout::Bilevel) kind = TTIFFCompression::Uncompressed;
  if (kind == TTIFFCompression::JPEG) {
    // JPEG holds grey or colour samples only.
    if (layout == Layout::Bilevel) layout = Layout::Grey;
    else if (layout == Layout::Palette || layout == Layout::RGBA) layout = Layout::RGB;
  }
  // Checked after the substitutions, so it concerns the kind really used, and before any tag is
  // set on the page.
  if (!TIFFEncoderAvailable(kind))
    throw EInvalidGraphic("No TIFF encoder for compression " + std::to_string(TagOf(kind)));

  // Work copy in the written layout.
  TBitmap work;
  // Format changes below apply to this copy and leave the caller's bitmap as it is.
  work.Assign(Bitmap);
  int bps = 8, spp = 3;
  uint16_t photometric = PHOTOMETRIC_RGB;
  switch (layout) {
    case Layout::Bilevel:
      bps = 1, spp = 1;
      photometric = minIsWhite ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK;
      if (format != pf1bit) work.SetPixelFormat(pf1bit);
      break;
    case Layout::Grey:
      spp = 1;
      // A JPEG page is marked as having black at 0, so samples with white at 0 are inverted in the
      // row loop instead.
      photometric = minIsWhite && kind != TTIFFCompression::JPEG ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK;
      if (format == pf1bit) minIsWhite = false;  // expanded to grey levels below
      break;
    case Layout::Palette:
      bps = format == pf1bit ? 1 : 8, spp = 1;
      photometric = PHOTOMETRIC_PALETTE;
      break;
    case Layout::RGB:
      if (work.PixelFormat() != pf24bit) work.SetPixelFormat(pf24bit);
      break;
    case Layout::RGBA:
      spp = 4;
      break;
  }

  const uint32_t w = static_cast<uint32_t>(work.Width()), height = static_cast<uint32_t>(work.Height());
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(bps));
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(spp));
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  // The codec adds its own tags when the compression is set, so the Group 3, JPEG and predictor
  // fields below must come after this.
  TIFFSetField(tif, TIFFTAG_COMPRESSION, TagOf(kind));
  // The whole page forms a single strip.
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, height);
  if (layout == Layout::Bilevel && Params.FillOrder == 2) TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_LSB2MSB);
  if (kind == TTIFFCompression::G3_2D) TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, uint32_t{GROUP3OPT_2DENCODING});
  if (layout == Layout::RGBA) {
    uint16_t type = work.AlphaFormat == afPremultiplied ? EXTRASAMPLE_ASSOCALPHA : EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &type);
  }
  if (kind == TTIFFCompression::JPEG) {
    TIFFSetField(tif, TIFFTAG_JPEGQUALITY, std::clamp(Params.JPEGQuality, 1, 100));
    // Each strip a whole JPEG stream with its own tables, so the strip alone
    // is a complete JPEG file.
    TIFFSetField(tif, TIFFTAG_JPEGTABLESMODE, 0);
    if (photometric == PHOTOMETRIC_RGB && Params.JPEGYCbCr) {
      photometric = PHOTOMETRIC_YCBCR;
      TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
      // Rows are still handed over as RGB; the codec converts them to the YCbCr that the
      // photometric tag announces.
      TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    }
  }
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
  // The predictor stores differences between neighbouring pixels, which suits continuous colour.
  // RGBA pages get it too, as their photometric value is RGB.
  if (kind == TTIFFCompression::LZW && photometric == PHOTOMETRIC_RGB)
    TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  if (Params.DpiX > 0 && Params.DpiY > 0) {
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, static_cast<float>(Params.DpiX));
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, static_cast<float>(Params.DpiY));
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  }
  // Number counts from 0. Every page gets this pair, which gives RelinkAndRenumber an entry it can
  // patch in place.
  TIFFSetField(tif, TIFFTAG_PAGENUMBER, static_cast<uint16_t>(std::clamp(Number, 0, 0xFFFF)),
               static_cast<uint16_t>(std::clamp(Total, 0, 0xFFFF)));
  std::vector<uint16_t> map[3];
  if (layout == Layout::Palette) {
    // The tag needs 2^bps entries per channel, so a shorter palette is filled up with black and a
    // longer one is cut.
    for (auto& m : map) m.assign(size_t{1} << bps, 0);
    for (size_t i = 0; i < pal.size() && i < map[0].size(); ++i) {
      // Multiplying by 257 spreads 8 bits over 16: 255 becomes 65535, and 128 becomes 32896, whose
      // high byte is 128 again when read back.
      map[0][i] = static_cast<uint16_t>(pal[i].rgbRed * 257);
      map[1][i] = static_cast<uint16_t>(pal[i].rgbGreen * 257);
      map[2][i] = static_cast<uint16_t>(pal[i].rgbBlue * 257);
    }
    TIFFSetField(tif, TIFFTAG_COLORMAP, map[0].data(), map[1].data(), map[2].data());
  }

  const size_t rowBytes = (static_cast<size_t>(w) * spp * bps + 7) / 8;
  // Rows pass through a separate buffer because TIFFWriteScanline takes a writable one and may
  // alter it while encoding.
  std::vector<uint8_t> line(rowBytes);
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* src = work.ScanLine(static_cast<int32_t>(y));
    if (layout == Layout::Bilevel || layout == Layout::Palette) {
      std::memcpy(line.data(), src, rowBytes);
    } else if (layout == Layout::Grey) {
      for (uint32_t x = 0; x < w; ++x) {
        uint8_t v;
        if (format == pf1bit) {
          const TColor c = work.GetPixel(static_cast<int32_t>(x), static_cast<int32_t>(y));
          // GetPixel goes through the palette, and a 1-bit page arrives here only with pure black
          // and white, so red alone gives the grey level.
          v = GetRValue(c);
        } else {
          v = src[x];
          // An inverted ramp stores white as 0; 255 - 0 = 255 is white under the tag chosen for
          // JPEG.
          if (minIsWhite && photometric == PHOTOMETRIC_MINISBLACK) v = static_cast<uint8_t>(255 - v);
        }
        line[x] = v;
      }
    } else {
      const int bpp = layout == Layout::RGBA ? 4 : 3;
      for (uint32_t x = 0; x < w; ++x) {
        const uint8_t* p = src + static_cast<size_t>(x) * bpp;
        uint8_t* q = &line[static_cast<size_t>(x) * spp];
        q[0] = p[2], q[1] = p[1], q[2] = p[0];
        if (spp == 4) q[3] = p[3];
      }
    }
    if (TIFFWriteScanline(tif, line.data(), y, 0) < 0)
      throw EInvalidGraphic("TIFF cannot be written: " + (Error.empty() ? "write failed" : Error));
    if ((y & 63) == 0 && !Report(Progress, y, height)) throw EAbort();
  }
  // Ends this page and leaves the handle ready for the tags of the next one.
  if (!TIFFWriteDirectory(tif))
    throw EInvalidGraphic("TIFF cannot be written: " + (Error.empty() ? "directory" : Error));
  Report(Progress, height, height);
}

}  // namespace

// Data is replaced only in the last statement, so an exception on the way leaves the caller's
// bytes unchanged. Without Insert the new page replaces everything; with Insert and empty Data it
// simply starts a new file.
void WriteTIFFPage(std::string& Data, const TBitmap& Bitmap, const TTIFFParams& Params, bool Insert,
                   const TTIFFProgress& Progress) {
  if (Bitmap.Empty()) throw EInvalidGraphic("Cannot write an empty picture as TIFF");
  MemFile file;
  const bool insert = Insert && !Data.empty();
  if (insert) {
    const Chain chain = ReadChain(Data);
    if (chain.ifds.empty()) throw EInvalidGraphic("The stream holds no TIFF to add a page to");
    file.data = Data;
    // Directories are word aligned; the appended page starts on a 4-byte boundary.
    file.data.resize((file.data.size() + 3) & ~size_t{3}, '\0');
  }
  const int32_t pageCount = insert ? static_cast<int32_t>(ReadChain(Data).ifds.size()) : 0;
  TiffHandle h;
  // "a" adds to the existing file in its own byte order, "wl" starts a little-endian one.
  h.tif = Open(file, insert ? "a" : "wl");
  if (!h.tif) throw EInvalidGraphic("TIFF cannot be written: " + file.error);
  TIFF* tif = h.tif;
  // The page is written as the last one; when it is to stand earlier, RelinkAndRenumber corrects
  // its number and the totals of the others.
  WritePage(tif, file.error, Bitmap, Params, pageCount, pageCount + 1, Progress);
  TIFFClose(tif);
  // Keeps the handle's destructor from closing the TIFF a second time.
  h.tif = nullptr;
  // TIFFClose returns nothing but may still flush data, so a failure at that point shows only in
  // the error string.
  if (!file.error.empty()) throw EInvalidGraphic("TIFF cannot be written: " + file.error);
  // Index 0 puts the page first and pageCount leaves it last, as does any larger PageIndex.
  if (insert) RelinkAndRenumber(file.data, std::clamp(Params.PageIndex, 0, pageCount));
  Data = std::move(file.data);
}

TTIFFFileWriter::TTIFFFileWriter(int Fd, int32_t PageCount) : pageCount_(PageCount) {
  // The writer works on its own duplicate, so closing it leaves the caller's descriptor open. The
  // two share one file position.
  const int fd = ::dup(Fd);
  if (fd < 0) throw EInvalidGraphic(std::string("TIFF cannot be written: ") + std::strerror(errno));
  file_.Fd = fd;
  TIFFOpenOptions* opts = Options(error_);
  // libtiff keeps the addresses of file_ and error_, so the writer must stay where it is while the
  // TIFF is open.
  tif_ = TIFFClientOpenExt("file", "wl", &file_, FdRead, FdWrite, FdSeek, FdClose, FdSize, FdMap, FdUnmap, opts);
  TIFFOpenOptionsFree(opts);
  if (!tif_) {
    // The destructor does not run when a constructor throws, so the duplicate is closed here. If
    // it was closed already, FdClose does nothing.
    FdClose(&file_);
    throw EInvalidGraphic("TIFF cannot be written: " + error_);
  }
}

TTIFFFileWriter::~TTIFFFileWriter() {
  // An error during this last flush goes unreported; call Close first to learn of it.
  if (tif_) TIFFClose(static_cast<TIFF*>(tif_));
}

void TTIFFFileWriter::AddPage(const TBitmap& Bitmap, const TTIFFParams& Params, const TTIFFProgress& Progress) {
  if (!tif_) throw EInvalidGraphic("TIFF cannot be written: the file is closed");
  if (Bitmap.Empty()) throw EInvalidGraphic("Cannot write an empty picture as TIFF");
  // The total grows when more pages arrive than announced: with 3 announced, the fourth is written
  // as number 3 of 4. Pages already written keep their total.
  WritePage(static_cast<TIFF*>(tif_), error_, Bitmap, Params, written_, std::max(pageCount_, written_ + 1), Progress);
  ++written_;
  // The message is not cleared afterwards, so once libtiff has reported an error, later AddPage
  // calls and Close raise as well.
  if (!error_.empty()) throw EInvalidGraphic("TIFF cannot be written: " + error_);
}

void TTIFFFileWriter::Close() {
  if (!tif_) return;
  TIFF* tif = static_cast<TIFF*>(tif_);
  // Cleared before closing, so that a second Close does nothing and the destructor does not close
  // again after the exception below.
  tif_ = nullptr;
  TIFFClose(tif);
  if (!error_.empty()) throw EInvalidGraphic("TIFF cannot be written: " + error_);
}

}  // namespace plat
