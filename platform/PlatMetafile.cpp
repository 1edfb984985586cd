/*
 * Loads EMF and placeable WMF pictures into one form, a block of EMF records, and walks those
 * records for a caller. Streams and files are read whole and end in LoadFromBytes, which tells the
 * formats apart by their signatures. EMF bytes are kept after checks on the header; a WMF is
 * rewritten record by record through a translator that appends to a builder, and the result goes
 * through the same EMF loader. Two separate helpers list font face names and turn glyph indexes
 * back into text with FreeType.
 */
#include "platform/PlatMetafile.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <set>

#include "platform/PlatFontList.h"
#include "platform/PlatFonts.h"
#include "platform/PlatStreams.h"

namespace plat {

namespace {

constexpr uint32_t kEMFSignature = 0x464D4520;
constexpr uint32_t kWMFKey = 0x9AC6CDD7;
constexpr uint64_t kMaxMetafileBytes = uint64_t{256} << 20;

// Assembled byte by byte, so neither alignment nor host byte order matters. The caller makes sure
// four bytes are there.
uint32_t ReadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Windows-1252 bytes 0x80..0x9F as Unicode; 0 where the code page has none.
constexpr char16_t kCP1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The five bytes without a character (0x81, 0x8D, 0x8F, 0x90, 0x9D) keep their own number; 0x93,
// for example, becomes 0x201C.
char16_t FromCP1252(uint8_t b) {
  if (b >= 0x80 && b < 0xA0) return kCP1252High[b - 0x80] ? kCP1252High[b - 0x80] : b;
  return b;
}

// Builds EMF records: little-endian fields appended to one record at a time.
class TEMFBuilder {
 public:
  // Writes the type and a zero in place of the size, which End fills in. There is one start_, so
  // records cannot be nested.
  void Begin(uint32_t type) {
    start_ = out_.size();
    U32(type);
    U32(0);
  }
  // Pads the record to a multiple of four and then writes its size at byte 4, so the size includes
  // the padding: 13 bytes become 16.
  void End() {
    while ((out_.size() - start_) % 4) out_.push_back('\0');
    const uint32_t size = static_cast<uint32_t>(out_.size() - start_);
    std::memcpy(&out_[start_ + 4], &size, 4);  // little-endian hosts only
    ++records_;
  }
  void U8(uint8_t v) { out_.push_back(static_cast<char>(v)); }
  void U16(uint16_t v) { U8(v & 0xFF); U8(v >> 8); }
  void U32(uint32_t v) { U16(v & 0xFFFF); U16(v >> 16); }
  void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
  void Raw(std::string_view bytes) { out_.append(bytes); }
  void Zeros(size_t n) { out_.append(n, '\0'); }
  // Counted from the record's start with type and size included, so it compares directly with the
  // offsets stored inside EMF records.
  size_t Position() const { return out_.size() - start_; }
  void Patch32(size_t recordOffset, uint32_t v) { std::memcpy(&out_[start_ + recordOffset], &v, 4); }
  void Simple(uint32_t type, std::initializer_list<int32_t> values) {
    Begin(type);
    for (int32_t v : values) I32(v);
    End();
  }
  std::string& Out() { return out_; }
  uint32_t Records() const { return records_; }

 private:
  std::string out_;
  size_t start_ = 0;
  uint32_t records_ = 0;
};

// The reference device of converted WMF pictures: 96 pixels per inch.
constexpr int32_t kRefPixels = 960, kRefMillimetres = 254;

// Translates the records of a WMF into EMF records. Object indexes of the
// WMF (lowest free slot) become EMF indexes one higher.
class TWMFTranslator {
 public:
  TWMFTranslator(std::string_view data, TEMFBuilder& out) : data_(data), out_(out) {}

  // A WMF record is a 32-bit size in 16-bit words, a 16-bit function number and the parameters
  // from byte 6. Function 0 ends the picture.
  void Run(size_t offset) {
    while (offset + 6 <= data_.size()) {
      const uint64_t words = ReadU32(reinterpret_cast<const uint8_t*>(data_.data() + offset));
      const uint64_t bytes = words * 2;
      // Six bytes are the size and function fields alone. A smaller size is refused because a size
      // of 0 would keep the loop on the same record; a record reaching past the data ends the
      // translation.
      if (bytes < 6 || offset + bytes > data_.size()) break;
      const TEMFRecord r(reinterpret_cast<const uint8_t*>(data_.data() + offset),
                         static_cast<uint32_t>(bytes));
      const uint16_t fn = r.U16(4);
      if (fn == 0) break;
      try {
        Translate(fn, r);
      } catch (const ERecordRange&) {
        // A record shorter than its fields is dropped.
      }
      offset += bytes;
    }
  }

 private:
  // Parameter word i (from the record's start at 6).
  int16_t P(const TEMFRecord& r, int i) const { return r.I16(6 + 2 * i); }
  // Unsigned reading for counts, object indexes, modes and styles; P is for coordinates, which may
  // be negative.
  uint16_t PU(const TEMFRecord& r, int i) const { return r.U16(6 + 2 * i); }
  uint32_t PU32(const TEMFRecord& r, int i) const { return r.U32(6 + 2 * i); }

  // A WMF does not store an object's index: it follows from the order of creations and deletions,
  // so this must repeat the same choice. With slots 0, 1 and 2 taken and 1 deleted, the next
  // object gets slot 1 and EMF index 2. EMF index 0 is reserved for the metafile itself.
  int32_t TakeSlot() {
    int32_t i = 0;
    while (used_.count(i)) ++i;
    used_.insert(i);
    return i + 1;
  }

  // An empty rectangle, its right and bottom edges before left and top. Its 16 bytes are part of
  // the fixed offsets used below.
  void Bounds() { out_.I32(0); out_.I32(0); out_.I32(-1); out_.I32(-1); }

  void Points16(uint32_t type, const TEMFRecord& r) {
    const int32_t n = P(r, 0);
    if (n < 0) return;
    // Checked before Begin, so a record too short for its points leaves no half-written output.
    // Both formats hold the points as 16-bit x, y pairs, so they are copied unchanged.
    r.Need(8, uint64_t(n) * 4);
    out_.Begin(type);
    Bounds();
    out_.U32(static_cast<uint32_t>(n));
    out_.Raw(r.Bytes(8, uint64_t(n) * 4));
    out_.End();
  }

  void Text(int32_t x, int32_t y, std::string_view s, uint32_t options, const int32_t* rect,
            const std::vector<int32_t>& dx) {
    out_.Begin(84);  // EMR_EXTTEXTOUTW
    Bounds();
    out_.U32(1);     // graphics mode
    out_.U32(0);     // x scale
    out_.U32(0);     // y scale
    const size_t n = s.size();
    // Size of the fixed part: 8 bytes of type and size, 16 of bounds, 12 of mode and scales, 40 of
    // text fields. The string follows as UTF-16, padded to four bytes, then the spacing: three
    // characters take 6 bytes, padded to 8, so the spacing starts at 84.
    const uint32_t stringOffset = 76;
    const uint32_t stringBytes = static_cast<uint32_t>((n * 2 + 3) / 4 * 4);
    out_.I32(x);
    out_.I32(y);
    out_.U32(static_cast<uint32_t>(n));
    out_.U32(stringOffset);
    // Passes only the opaque (2) and clipped (4) bits, the same two that make EXTTEXTOUT carry a
    // rectangle.
    out_.U32(options & 0x6);
    for (int i = 0; i < 4; ++i) out_.I32(rect ? rect[i] : 0);
    // An offset of 0 says there is no spacing array. One is written only when it has an entry for
    // each character.
    out_.U32(dx.size() == n && n ? stringOffset + stringBytes : 0);
    for (unsigned char c : s) out_.U16(FromCP1252(c));
    while (out_.Position() < stringOffset + stringBytes) out_.U8(0);
    if (dx.size() == n)
      for (int32_t d : dx) out_.I32(d);
    out_.End();
  }

  // BITMAPINFO and bits of a DIB held from byte at of r.
  void DIB(const TEMFRecord& r, uint64_t at, uint32_t& infoSize, std::string_view& info,
           std::string_view& bits) {
    // A DIB begins with the size of its own header. The header and colour table become info, and
    // the rest of the record becomes bits.
    const uint32_t header = r.U32(at);
    if (header < 12 || !r.Has(at, header)) throw ERecordRange();
    uint32_t colours = 0;
    // Headers from 40 bytes up have 4-byte colour entries, the smaller ones 3-byte entries. A full
    // 8-bit palette thus gives 40 + 256 * 4 = 1064 bytes of info, or 12 + 256 * 3 = 780 with the
    // old header.
    if (header >= 40) {
      const uint16_t bpp = r.U16(at + 14);
      const uint32_t compression = r.U32(at + 16);
      colours = r.U32(at + 32);
      // A stored count of 0 means the full palette for the bit depth.
      if (colours == 0 && bpp <= 8) colours = 1u << bpp;
      // With bit-field compression three 4-byte colour masks follow a 40-byte header, which makes
      // 52 bytes of info. Larger headers hold the masks themselves.
      if (compression == 3 && header == 40) colours = 3;
      if (colours > 256) colours = 256;
      infoSize = header + colours * 4;
    } else {
      const uint16_t bpp = r.U16(at + 10);
      colours = bpp <= 8 ? (1u << bpp) : 0;
      infoSize = header + colours * 3;
    }
    // Cut to what the record holds; otherwise the length of bits below would wrap around when the
    // colour table is truncated.
    infoSize = static_cast<uint32_t>(std::min<uint64_t>(infoSize, r.Size - at));
    info = r.Bytes(at, infoSize);
    bits = r.Bytes(at + infoSize, r.Size - at - infoSize);
  }

  void StretchDIBits(int32_t dx, int32_t dy, int32_t dw, int32_t dh, int32_t sx, int32_t sy,
                     int32_t sw, int32_t sh, uint32_t rop, const TEMFRecord& r, uint64_t dibAt) {
    uint32_t infoSize = 0;
    std::string_view info, bits;
    // Parsed before Begin, so a malformed bitmap drops the record without leaving part of it in
    // the output.
    DIB(r, dibAt, infoSize, info, bits);
    out_.Begin(81);  // EMR_STRETCHDIBITS
    Bounds();
    out_.I32(dx); out_.I32(dy); out_.I32(sx); out_.I32(sy); out_.I32(sw); out_.I32(sh);
    out_.U32(80);                                  // BITMAPINFO offset
    out_.U32(infoSize);
    // The fixed part takes 80 bytes, and info is padded so that the bits start on a multiple of
    // four: 18 bytes of info put them at 100, not 98.
    out_.U32(80 + static_cast<uint32_t>((infoSize + 3) / 4 * 4));  // bits offset
    out_.U32(static_cast<uint32_t>(bits.size()));
    out_.U32(0);  // DIB_RGB_COLORS
    out_.U32(rop);
    out_.I32(dw); out_.I32(dh);
    out_.Raw(info);
    while (out_.Position() % 4) out_.U8(0);
    out_.Raw(bits);
    out_.End();
  }

  void PatBlt(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t rop) {
    out_.Begin(76);  // EMR_BITBLT without a source
    Bounds();
    out_.I32(x); out_.I32(y); out_.I32(w); out_.I32(h);
    out_.U32(rop);
    // Source origin, transform, background colour, usage and the four bitmap offsets and sizes, 56
    // bytes in all. The zero sizes mark the missing source, and the record comes to 100 bytes.
    out_.Zeros(4 * 2 + 24 + 4 + 4 * 5);
    out_.End();
  }

  // WMF stores the parameters of a call in reverse, last argument first, so y comes before x and a
  // box reads bottom, right, top, left. That is why the word indexes run downwards here. Colours
  // and raster operations take two words, which shifts the words after them. Functions without a
  // case are dropped.
  void Translate(uint16_t fn, const TEMFRecord& r) {
    switch (fn) {
      case 0x020B: out_.Simple(10, {P(r, 1), P(r, 0)}); break;  // SETWINDOWORG
      case 0x020C: out_.Simple(9, {P(r, 1), P(r, 0)}); break;   // SETWINDOWEXT
      case 0x020D: out_.Simple(12, {P(r, 1), P(r, 0)}); break;  // SETVIEWPORTORG
      case 0x020E: out_.Simple(11, {P(r, 1), P(r, 0)}); break;  // SETVIEWPORTEXT
      case 0x0103: out_.Simple(17, {PU(r, 0)}); break;          // SETMAPMODE
      case 0x0102: out_.Simple(18, {PU(r, 0)}); break;          // SETBKMODE
      case 0x0106: out_.Simple(19, {PU(r, 0)}); break;          // SETPOLYFILLMODE
      case 0x012E: out_.Simple(22, {PU(r, 0)}); break;          // SETTEXTALIGN
      case 0x0201: out_.Simple(25, {static_cast<int32_t>(PU32(r, 0))}); break;  // SETBKCOLOR
      case 0x0209: out_.Simple(24, {static_cast<int32_t>(PU32(r, 0))}); break;  // SETTEXTCOLOR
      case 0x001E: out_.Simple(33, {}); break;                                  // SAVEDC
      case 0x0127: out_.Simple(34, {P(r, 0)}); break;                           // RESTOREDC
      case 0x0214: out_.Simple(27, {P(r, 1), P(r, 0)}); break;                  // MOVETO
      case 0x0213: out_.Simple(54, {P(r, 1), P(r, 0)}); break;                  // LINETO
      case 0x041B:  // RECTANGLE
      case 0x0418:  // ELLIPSE
      case 0x0416:  // INTERSECTCLIPRECT
        out_.Simple(fn == 0x041B ? 43 : fn == 0x0418 ? 42 : 30, {P(r, 3), P(r, 2), P(r, 1), P(r, 0)});
        break;
      case 0x061C:  // ROUNDRECT
        out_.Simple(44, {P(r, 5), P(r, 4), P(r, 3), P(r, 2), P(r, 1), P(r, 0)});
        break;
      case 0x0817:  // ARC
      case 0x081A:  // PIE
      case 0x0830:  // CHORD
        out_.Simple(fn == 0x0817 ? 45 : fn == 0x081A ? 47 : 46,
                    {P(r, 7), P(r, 6), P(r, 5), P(r, 4), P(r, 3), P(r, 2), P(r, 1), P(r, 0)});
        break;
      case 0x041F:  // SETPIXEL
        out_.Simple(15, {P(r, 3), P(r, 2), static_cast<int32_t>(PU32(r, 0))});
        break;
      case 0x0324: Points16(86, r); break;  // POLYGON
      case 0x0325: Points16(87, r); break;  // POLYLINE
      // The counts start at byte 8 and the points follow them: with two polygons of 4 and 3 points
      // the counts fill bytes 8 to 11 and the 28 bytes of points start at 12. EMF record 8 holds
      // 32-bit coordinates, so each one is widened.
      case 0x0538: {                        // POLYPOLYGON, one path for all
        const int32_t polys = PU(r, 0);
        std::vector<uint32_t> counts;
        uint64_t total = 0;
        for (int32_t i = 0; i < polys; ++i) {
          counts.push_back(PU(r, 1 + i));
          total += counts.back();
        }
        const uint64_t at = 8 + 2 * uint64_t(polys);
        r.Need(at, total * 4);
        out_.Begin(8);  // EMR_POLYPOLYGON
        Bounds();
        out_.U32(static_cast<uint32_t>(polys));
        out_.U32(static_cast<uint32_t>(total));
        for (uint32_t c : counts) out_.U32(c);
        for (uint64_t i = 0; i < total; ++i) {
          out_.I32(r.I16(at + 4 * i));
          out_.I32(r.I16(at + 4 * i + 2));
        }
        out_.End();
        break;
      }
      case 0x02FA: {  // CREATEPENINDIRECT: style, width (x, y), colour
        const int32_t index = TakeSlot();
        // The colour is at word 3 because the width is stored as a point of two words.
        out_.Simple(38, {index, PU(r, 0), P(r, 1), P(r, 2), static_cast<int32_t>(PU32(r, 3))});
        break;
      }
      case 0x02FC: {  // CREATEBRUSHINDIRECT: style, colour, hatch
        const int32_t index = TakeSlot();
        out_.Simple(39, {index, PU(r, 0), static_cast<int32_t>(PU32(r, 1)), PU(r, 3)});
        break;
      }
      case 0x02FB: {  // CREATEFONTINDIRECT
        const int32_t index = TakeSlot();
        out_.Begin(82);
        out_.I32(index);
        out_.I32(P(r, 0));  // height
        out_.I32(P(r, 1));  // width
        out_.I32(P(r, 2));  // escapement
        out_.I32(P(r, 3));  // orientation
        out_.I32(P(r, 4));  // weight
        // Eight single-byte fields follow the five words, at bytes 16 to 23. Bytes the record does
        // not have are written as 0.
        for (int i = 0; i < 8; ++i) out_.U8(r.Has(16 + i, 1) ? r.U8(16 + i) : 0);
        std::string face;
        // The face name ends at a zero byte, at the record's end or after 32 bytes, whichever
        // comes first. The EMF field has a fixed 32 characters, so the rest is filled with zeros.
        for (uint64_t i = 24; i < r.Size && i < 24 + 32 && r.U8(i); ++i) face += static_cast<char>(r.U8(i));
        for (int i = 0; i < 32; ++i) out_.U16(i < int(face.size()) ? FromCP1252(uint8_t(face[i])) : 0);
        out_.End();
        break;
      }
      case 0x00F7:  // CREATEPALETTE
      case 0x06FF:  // CREATEREGION
        // Nothing is drawn from these, but they must still take a slot. Without it later objects
        // would get lower indexes than the WMF's SELECTOBJECT records use.
        TakeSlot();
        break;
      case 0x0142: {  // DIBCREATEPATTERNBRUSH
        // The slot is taken before the bitmap is read, so the numbering stays in step even when a
        // malformed bitmap drops the record.
        const int32_t index = TakeSlot();
        uint32_t infoSize = 0;
        std::string_view info, bits;
        DIB(r, 10, infoSize, info, bits);
        out_.Begin(94);  // EMR_CREATEDIBPATTERNBRUSHPT
        out_.I32(index);
        out_.U32(0);
        out_.U32(32);
        out_.U32(infoSize);
        // The fixed part is 32 bytes: type, size and six fields. As in StretchDIBits, info is
        // padded before the bits.
        out_.U32(32 + (infoSize + 3) / 4 * 4);
        out_.U32(static_cast<uint32_t>(bits.size()));
        out_.Raw(info);
        while (out_.Position() % 4) out_.U8(0);
        out_.Raw(bits);
        out_.End();
        break;
      }
      case 0x012D: out_.Simple(37, {PU(r, 0) + 1}); break;  // SELECTOBJECT
      case 0x01F0:                                          // DELETEOBJECT
        // Frees the slot for the next creation; the EMF record names the same object by its index
        // one higher.
        used_.erase(PU(r, 0));
        out_.Simple(40, {PU(r, 0) + 1});
        break;
      case 0x0521: {  // TEXTOUT: count, string, y, x
        const int32_t n = PU(r, 0);
        // The string is padded to whole words and the position follows it. Five characters take
        // three words, so y is word 4 and x is word 5.
        const uint64_t padded = (uint64_t(n) + 1) / 2 * 2;
        const std::string_view s = r.Bytes(8, n);
        Text(P(r, 2 + int(padded / 2)), P(r, 1 + int(padded / 2)), s, 0, nullptr, {});
        break;
      }
      case 0x0A32: {  // EXTTEXTOUT: y, x, count, options, [rect], string, [dx]
        const int32_t y = P(r, 0), x = P(r, 1), n = PU(r, 2);
        const uint16_t options = PU(r, 3);
        // The string starts after four parameter words, at 6 + 4 * 2 = 14, or at 22 when a
        // rectangle comes first.
        uint64_t at = 14;
        int32_t rect[4] = {};
        const bool hasRect = (options & 0x6) != 0;
        if (hasRect) {
          for (int i = 0; i < 4; ++i) rect[i] = r.I16(at + 2 * i);
          at += 8;
        }
        const std::string_view s = r.Bytes(at, n);
        at += (uint64_t(n) + 1) / 2 * 2;
        std::vector<int32_t> dx;
        // The spacing is optional and has no flag; it counts as present when the record still
        // holds a word for each character.
        if (r.Has(at, uint64_t(n) * 2))
          for (int32_t i = 0; i < n; ++i) dx.push_back(r.I16(at + 2 * i));
        Text(x, y, s, options, hasRect ? rect : nullptr, dx);
        break;
      }
      case 0x0F43:  // STRETCHDIB: rop, usage, srcH, srcW, ySrc, xSrc, destH, destW, yDst, xDst
        // The raster operation takes words 0 and 1 and the usage word 2, so the source height is
        // word 3 and the bitmap starts after word 10, at byte 28.
        StretchDIBits(P(r, 9 + 1), P(r, 8 + 1), P(r, 7 + 1), P(r, 6 + 1), P(r, 5 + 1), P(r, 4 + 1),
                      P(r, 3 + 1), P(r, 2 + 1), PU32(r, 0), r, 6 + 2 * 11);
        break;
      case 0x0B41:  // DIBSTRETCHBLT: rop, srcH, srcW, ySrc, xSrc, destH, destW, yDst, xDst
        // Exactly 28 bytes means there is no bitmap, only a fill. That form has an extra word
        // before the destination height, so the destination is in words 7 to 10, not 6 to 9 as in
        // the form with a bitmap.
        if (r.Size == 6 + 2 * 11) {
          PatBlt(P(r, 10), P(r, 9), P(r, 8), P(r, 7), PU32(r, 0));
          break;
        }
        StretchDIBits(P(r, 9), P(r, 8), P(r, 7), P(r, 6), P(r, 5), P(r, 4), P(r, 3), P(r, 2),
                      PU32(r, 0), r, 6 + 2 * 10);
        break;
      case 0x0940:  // DIBBITBLT: rop, ySrc, xSrc, height, width, yDst, xDst
        // The form without a bitmap is 24 bytes long and again has an extra word, here before the
        // height.
        if (r.Size == 6 + 2 * 9) {
          PatBlt(P(r, 8), P(r, 7), P(r, 6), P(r, 5), PU32(r, 0));
          break;
        }
        // This operation does not stretch, so words 5 and 4 serve as both destination and source
        // size.
        StretchDIBits(P(r, 7), P(r, 6), P(r, 5), P(r, 4), P(r, 3), P(r, 2), P(r, 5), P(r, 4),
                      PU32(r, 0), r, 6 + 2 * 8);
        break;
      case 0x061D:  // PATBLT: rop, height, width, y, x
        PatBlt(P(r, 5), P(r, 4), P(r, 3), P(r, 2), PU32(r, 0));
        break;
      default:
        break;
    }
  }

  std::string_view data_;
  TEMFBuilder& out_;
  // WMF slots in use, counted from 0; the EMF index is the slot plus one.
  std::set<int32_t> used_;
};

}  // namespace

// Copies the bit pattern, since a numeric conversion would change the value.
float TEMFRecord::F32(uint64_t at) const {
  const uint32_t bits = U32(at);
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

// Converts hundredths of a millimetre, 2540 to the inch, to screen pixels. Adding half the divisor
// rounds to the nearest pixel, and the 64-bit product cannot overflow.
int32_t TMetafile::Width() const {
  return static_cast<int32_t>((int64_t{MMWidth()} * kScreenPixelsPerInch + 1270) / 2540);
}

int32_t TMetafile::Height() const {
  return static_cast<int32_t>((int64_t{MMHeight()} * kScreenPixelsPerInch + 1270) / 2540);
}

// Reads from the current position to the end. The size is checked before the buffer is allocated.
void TMetafile::LoadFromStream(TStream& stream) {
  const int64_t size = stream.Size() - stream.Position();
  if (size < 0 || uint64_t(size) > kMaxMetafileBytes) throw EInvalidMetafile("the metafile is too large");
  std::string bytes(static_cast<size_t>(size), '\0');
  stream.ReadBuffer(bytes.data(), size);
  LoadFromBytes(bytes);
}

void TMetafile::LoadFromFile(const std::string& fileName) {
  std::ifstream in(fileName, std::ios::binary);
  if (!in) throw EInvalidMetafile("the metafile cannot be opened");
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() > kMaxMetafileBytes) throw EInvalidMetafile("the metafile is too large");
  LoadFromBytes(bytes);
}

// The minimum lengths are the 22-byte placeable header and the 88 bytes of EMF header that LoadEMF
// reads. An EMF must have type 1 in its first record as well as the signature at byte 40.
void TMetafile::LoadFromBytes(std::string_view bytes) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  if (bytes.size() >= 22 && ReadU32(p) == kWMFKey) return LoadWMF(bytes);
  if (bytes.size() >= 88 && ReadU32(p) == 1 && ReadU32(p + 40) == kEMFSignature)
    return LoadEMF(std::string(bytes));
  throw EInvalidMetafile("the data is no metafile");
}

// All checks run before the members are assigned, so a failed load leaves the previous picture in
// place.
void TMetafile::LoadEMF(std::string bytes) {
  const TEMFRecord h(reinterpret_cast<const uint8_t*>(bytes.data()),
                     static_cast<uint32_t>(bytes.size()));
  const uint32_t headerSize = h.U32(4);
  if (headerSize < 88 || headerSize > bytes.size()) throw EInvalidMetafile("the metafile header is malformed");
  TEMFHeaderInfo info;
  info.BoundsLeft = h.I32(8);
  info.BoundsTop = h.I32(12);
  info.BoundsRight = h.I32(16);
  info.BoundsBottom = h.I32(20);
  info.FrameLeft = h.I32(24);
  info.FrameTop = h.I32(28);
  info.FrameRight = h.I32(32);
  info.FrameBottom = h.I32(36);
  info.Bytes = h.U32(48);
  info.Records = h.U32(52);
  info.DevicePixelsX = h.I32(72);
  info.DevicePixelsY = h.I32(76);
  info.DeviceMillimetresX = h.I32(80);
  info.DeviceMillimetresY = h.I32(84);
  // Differences beyond 32-bit range are no picture.
  const int64_t frameW = int64_t{info.FrameRight} - info.FrameLeft;
  const int64_t frameH = int64_t{info.FrameBottom} - info.FrameTop;
  if (frameW > INT32_MAX || frameW < INT32_MIN || frameH > INT32_MAX || frameH < INT32_MIN)
    throw EInvalidMetafile("the metafile frame is malformed");
  // Cuts off anything after the size the header states. A stated size smaller than the header or
  // larger than the data is ignored, and the bytes are kept as they came.
  if (info.Bytes >= headerSize && info.Bytes < bytes.size()) bytes.resize(info.Bytes);
  data_ = std::move(bytes);
  header_ = info;
  enhanced_ = true;
}

void TMetafile::LoadWMF(std::string_view bytes) {
  const TEMFRecord h(reinterpret_cast<const uint8_t*>(bytes.data()),
                     static_cast<uint32_t>(std::min<size_t>(bytes.size(), UINT32_MAX)));
  uint16_t sum = 0;
  // The checksum is the exclusive-or of the ten 16-bit words before it.
  for (int i = 0; i < 20; i += 2) sum ^= h.U16(i);
  if (sum != h.U16(20)) throw EInvalidMetafile("the placeable metafile header checksum is wrong");
  const int32_t left = h.I16(6), top = h.I16(8), right = h.I16(10), bottom = h.I16(12);
  int32_t inch = h.U16(14);
  // Without a stated scale, 1440 units make an inch.
  if (inch == 0) inch = 1440;
  if (bytes.size() < 22 + 18) throw EInvalidMetafile("the metafile header is truncated");
  // The standard WMF header follows at byte 22, and its second word is its own length in words. A
  // length of 9 puts the first record at 22 + 18 = 40.
  const uint16_t headerWords = h.U16(22 + 2);
  const size_t firstRecord = 22 + size_t{headerWords} * 2;

  // The extents keep their sign for the window mapping below, so a flipped box stays flipped; the
  // frame uses their absolute values.
  const int64_t w = right - left, hgt = bottom - top;
  // Hundredths of a millimetre: 1440 units at 1440 to the inch give 2540, which becomes 2540 * 960
  // / 25400 = 96 reference pixels.
  const int32_t mmw = static_cast<int32_t>(std::llabs(w) * 2540 / inch);
  const int32_t mmh = static_cast<int32_t>(std::llabs(hgt) * 2540 / inch);
  // Frame in device pixels of the reference device.
  const int32_t pxw = static_cast<int32_t>(int64_t{mmw} * kRefPixels / (kRefMillimetres * 100));
  const int32_t pxh = static_cast<int32_t>(int64_t{mmh} * kRefPixels / (kRefMillimetres * 100));

  TEMFBuilder out;
  out.Begin(1);
  // Bounds in pixels, then the frame in hundredths of a millimetre. The fields written here must
  // match the offsets LoadEMF reads, with the signature at byte 40 and the device size from byte
  // 72.
  for (int32_t v : {0, 0, pxw, pxh, 0, 0, mmw, mmh}) out.I32(v);
  out.U32(kEMFSignature);
  out.U32(0x10000);
  out.U32(0);  // bytes, patched below
  out.U32(0);  // records, patched below
  out.U16(0);  // handles
  out.U16(0);
  out.U32(0);  // description
  out.U32(0);
  out.U32(0);  // palette entries
  for (int32_t v : {kRefPixels, kRefPixels, kRefMillimetres, kRefMillimetres}) out.I32(v);
  out.End();
  // Maps the placeable box onto the frame. This comes before the translated records, so mapping
  // records of the WMF itself take effect after it.
  out.Simple(17, {8});  // MM_ANISOTROPIC
  out.Simple(10, {left, top});
  out.Simple(9, {static_cast<int32_t>(w), static_cast<int32_t>(hgt)});
  out.Simple(12, {0, 0});
  out.Simple(11, {pxw, pxh});
  if (firstRecord < bytes.size()) {
    TWMFTranslator translator(bytes, out);
    translator.Run(firstRecord);
  }
  out.Simple(14, {0, 0x10, 0});  // EMR_EOF
  std::string& data = out.Out();
  // Taken after the end record, so both totals include it. The header is the first record, which
  // makes its offsets 48 and 52 offsets into the whole block.
  const uint32_t size = static_cast<uint32_t>(data.size()), records = out.Records();
  std::memcpy(&data[48], &size, 4);
  std::memcpy(&data[52], &records, 4);
  LoadEMF(std::move(data));
  // Must follow LoadEMF, which sets the flag to true.
  enhanced_ = false;
}

// Returns false only when proc asks to stop. A malformed or cut-off record ends the walk with
// true, after proc has seen the records before it.
bool TMetafile::Enumerate(const std::function<bool(const TEMFRecord&)>& proc) const {
  size_t offset = 0;
  const auto* base = reinterpret_cast<const uint8_t*>(data_.data());
  while (offset + 8 <= data_.size()) {
    const uint32_t type = ReadU32(base + offset);
    const uint32_t size = ReadU32(base + offset + 4);
    // A size under 8 could not even hold the type and size, and a size of 0 would repeat the same
    // record without end.
    if (size < 8 || size > data_.size() - offset) break;
    // The end record is passed to proc too, before the walk stops at it.
    if (!proc(TEMFRecord(base + offset, size))) return false;
    if (type == 14) break;  // EMR_EOF
    offset += size;
  }
  return true;
}

// The fixed names come first, in the order listed, whether installed or not. Installed families
// follow, and the set leaves out names already listed; the comparison is exact, so case matters.
std::vector<std::string> InstalledFaceNames() {
  static const char* const kWindowsFamilies[] = {
      "Arial", "Arial Black", "Times New Roman", "Courier New", "MS Sans Serif", "MS Serif",
      "Tahoma", "Verdana", "Georgia", "Trebuchet MS", "Comic Sans MS", "Symbol",
      "Wingdings", "System", "Courier", "Helvetica", "Times", "Calibri", "Cambria",
      "Segoe UI", "Lucida Console"};
  std::vector<std::string> names;
  std::set<std::string> seen;
  for (const char* n : kWindowsFamilies)
    if (seen.insert(n).second) names.push_back(n);
  for (auto& n : InstalledFontFamilyNames(1))
    if (seen.insert(n).second) names.push_back(std::move(n));
  return names;
}

// Gives one character per glyph in the same order, U+FFFD where the font maps no character to it.
// The result is empty when no font matches, FreeType or the face does not open, or the face has no
// Unicode map.
std::u16string GlyphIndexesToText(const std::string& family, uint8_t style,
                                  const std::vector<uint16_t>& glyphs) {
  TFont font;
  font.Name = family;
  font.Style = style;
  TInstalledFont installed;
  if (!MatchInstalledFont(font, installed)) return {};
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return {};
  std::u16string out;
  FT_Face face = nullptr;
  if (FT_New_Face(library, installed.File.c_str(), installed.Face, &face) == 0) {
    if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) == 0) {
      // Lowest character per glyph, from the face's Unicode map.
      std::map<FT_UInt, FT_ULong> reverse;
      FT_UInt gid = 0;
      // FreeType walks the characters in ascending order and emplace keeps the first entry, which
      // leaves the lowest character for a glyph. Index 0 ends the walk, and characters above
      // 0xFFFF are passed over because they do not fit one char16_t.
      for (FT_ULong c = FT_Get_First_Char(face, &gid); gid != 0; c = FT_Get_Next_Char(face, c, &gid))
        if (c <= 0xFFFF) reverse.emplace(gid, c);
      for (uint16_t g : glyphs) {
        auto it = reverse.find(g);
        out.push_back(it == reverse.end() ? u'\uFFFD' : static_cast<char16_t>(it->second));
      }
    }
    FT_Done_Face(face);
  }
  FT_Done_FreeType(library);
  return out;
}

}  // namespace plat
