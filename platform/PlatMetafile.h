// Enhanced metafiles as pictures: an EMF file loaded into memory, or a
// placeable WMF file translated record by record into the equivalent EMF
// records, with the header fields and an enumerator that hands each record
// over as its raw bytes with bounds-checked field readers.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

class TStream;

// Raised by a record's field reader for a read past the record's end.
class ERecordRange : public std::runtime_error {
 public:
  ERecordRange() : std::runtime_error("the record is shorter than its fields") {}
};

// Raised when a file is no metafile the class can read.
class EInvalidMetafile : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One record: type, size and the whole record (head included). Every reader
// takes an offset from the record's start and raises ERecordRange when the
// field does not lie inside the record.
class TEMFRecord {
 public:
  TEMFRecord(const uint8_t* data, uint32_t size) : Data(data), Size(size) {}
  uint32_t Type() const { return U32(0); }
  bool Has(uint64_t offset, uint64_t length) const { return offset + length <= Size; }
  void Need(uint64_t offset, uint64_t length) const {
    if (!Has(offset, length)) throw ERecordRange();
  }
  uint8_t U8(uint64_t at) const { Need(at, 1); return Data[at]; }
  uint16_t U16(uint64_t at) const {
    Need(at, 2);
    return static_cast<uint16_t>(Data[at] | Data[at + 1] << 8);
  }
  int16_t I16(uint64_t at) const { return static_cast<int16_t>(U16(at)); }
  uint32_t U32(uint64_t at) const {
    Need(at, 4);
    return static_cast<uint32_t>(Data[at]) | static_cast<uint32_t>(Data[at + 1]) << 8 |
           static_cast<uint32_t>(Data[at + 2]) << 16 | static_cast<uint32_t>(Data[at + 3]) << 24;
  }
  int32_t I32(uint64_t at) const { return static_cast<int32_t>(U32(at)); }
  float F32(uint64_t at) const;
  // length bytes from at.
  std::string_view Bytes(uint64_t at, uint64_t length) const {
    Need(at, length);
    return {reinterpret_cast<const char*>(Data + at), static_cast<size_t>(length)};
  }

  const uint8_t* Data;
  uint32_t Size;
};

// Header fields of the picture (EMR_HEADER).
struct TEMFHeaderInfo {
  int32_t BoundsLeft = 0, BoundsTop = 0, BoundsRight = 0, BoundsBottom = 0;
  // Frame in hundredths of a millimetre.
  int32_t FrameLeft = 0, FrameTop = 0, FrameRight = 0, FrameBottom = 0;
  int32_t DevicePixelsX = 0, DevicePixelsY = 0;
  int32_t DeviceMillimetresX = 0, DeviceMillimetresY = 0;
  uint32_t Records = 0;
  uint32_t Bytes = 0;
};

class TMetafile {
 public:
  // Reads an EMF, or a placeable WMF converted to EMF. Raises
  // EInvalidMetafile for anything else, a truncated header included.
  void LoadFromStream(TStream& stream);
  void LoadFromBytes(std::string_view bytes);
  void LoadFromFile(const std::string& fileName);

  // The picture's EMF bytes (the converted records for a WMF).
  const std::string& Data() const { return data_; }
  const TEMFHeaderInfo& Header() const { return header_; }
  // False when the source was a WMF.
  bool Enhanced() const { return enhanced_; }
  bool Empty() const { return data_.empty(); }
  // Frame size in hundredths of a millimetre, and in pixels of the 96-dpi
  // screen.
  int32_t MMWidth() const { return static_cast<int32_t>(int64_t{header_.FrameRight} - header_.FrameLeft); }
  int32_t MMHeight() const { return static_cast<int32_t>(int64_t{header_.FrameBottom} - header_.FrameTop); }
  int32_t Width() const;
  int32_t Height() const;

  // Calls proc with each record in file order, the header first, up to and
  // including EMR_EOF; stops when proc returns false or a record's size is
  // malformed or runs past the data. False when stopped early by proc.
  bool Enumerate(const std::function<bool(const TEMFRecord&)>& proc) const;

 private:
  void LoadEMF(std::string bytes);
  void LoadWMF(std::string_view bytes);

  std::string data_;
  TEMFHeaderInfo header_;
  bool enhanced_ = true;
};

// Family names of the installed typefaces (fontconfig) and the Windows
// family names the font matching resolves to installed ones; each name once.
std::vector<std::string> InstalledFaceNames();

// The characters of glyph indexes of the installed face chosen for family
// (with style bits fsBold/fsItalic), through the face's own character map;
// glyphs no character maps to give U+FFFD. Empty when no face is found.
std::u16string GlyphIndexesToText(const std::string& family, uint8_t style,
                                  const std::vector<uint16_t>& glyphs);

// Largest pixel count of one DIB decoded from a metafile record.
inline constexpr int64_t kMaxMetafileBitmapPixels = int64_t{1} << 26;

}  // namespace plat
