/*
 * Holds one page of a TIFF as a bitmap plus the parameters passed to the platform's TIFF reader
 * and writer, and turns that page into data for a PDF image. Both loads end in LoadFromData, which
 * reads the page chosen by IOParams.PageIndex; the bytes or file name they remember let
 * SetPageIndex load again. SaveToFile builds on SaveToStream, and so does CreatePDFStream, which
 * saves the page to memory, parses that TIFF into PDFInfo and copies its strips out. LZW strips
 * are instead decoded, joined and encoded again as one run by TIFFLZWEncode. PDFReady turns true
 * at the end of CreatePDFStream and false on a load or Assign.
 */
#include "engine/images/TIFFImage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <unordered_map>

#include "engine/core/CorvaneFilters.h"
#include "engine/images/ImageLimits.h"
#include "platform/PlatText.h"

namespace engine {

// Greedy LZW: the longest known string is held as one code in prefix, and a code goes out when the
// next byte makes the string new. "AAAA" gives 256, 65, 258, 65, 257. Empty data gives just Clear
// and EndOfInformation, the bytes 80 40 40 in hex.
std::string TIFFLZWEncode(std::string_view Data) {
  constexpr uint32_t kClear = 256, kEnd = 257, kFirst = 258, kLast = 4094;
  std::string out;
  uint64_t acc = 0;
  int bits = 0;
  int width = 9;
  // Appends a code at the current width and moves out whole bytes, high bits first. At most 7 bits
  // wait between calls, so the pending ones fit easily in acc; older bits shifted off its top have
  // already been written.
  auto put = [&](uint32_t code) {
    acc = (acc << width) | code;
    bits += width;
    while (bits >= 8) {
      out += static_cast<char>((acc >> (bits - 8)) & 0xFF);
      bits -= 8;
    }
  };
  std::unordered_map<uint32_t, uint32_t> table;
  uint32_t next = kFirst;
  // Must run once after each data code, in step with the entry the decoder adds. At 4094 the Clear
  // still goes out at 12 bits, and then both sides start again with 9-bit codes and an empty
  // table.
  auto grow = [&] {
    // The decoder widens its codes one code early: at 511, 1023 and 2047.
    if (++next == kLast) {
      put(kClear);
      table.clear();
      next = kFirst;
      width = 9;
    } else if (next > (1u << width) - 1) {
      ++width;
    }
  };
  put(kClear);
  if (!Data.empty()) {
    uint32_t prefix = static_cast<uint8_t>(Data[0]);
    for (size_t i = 1; i < Data.size(); ++i) {
      const uint32_t c = static_cast<uint8_t>(Data[i]);
      // A string is keyed by the code of its beginning and its last byte: 65 followed by 65 is 65
      // * 256 + 65 = 16705. The byte fills the low 8 bits, so two different strings cannot share a
      // key.
      const uint32_t key = (prefix << 8) | c;
      const auto found = table.find(key);
      if (found != table.end()) {
        prefix = found->second;
        continue;
      }
      put(prefix);
      table.emplace(key, next);
      grow();
      prefix = c;
    }
    put(prefix);
    // No entry is added here, but the decoder counts the last code too, so the width may have to
    // grow before EndOfInformation is written.
    grow();
  }
  put(kEnd);
  // The last partial byte is filled up with zero bits on the right.
  if (bits > 0) out += static_cast<char>((acc << (8 - bits)) & 0xFF);
  return out;
}

TTIFFImage::TTIFFImage() {
  // Progress handlers stop the work through this pointer, which leads to the same flag that
  // ProgressHook tests.
  Progress.Aborting = &Aborting;
  Bitmap.SetSize(0, 0);
}

plat::TTIFFProgress TTIFFImage::ProgressHook() {
  // The flag is tested after the handler has run, so a handler that sets it stops the work at this
  // very step.
  return [this](int32_t percent) {
    if (Progress.OnProgress) Progress.OnProgress(*this, percent);
    return !Aborting;
  };
}

void TTIFFImage::LoadFromData(const std::string& Data) {
  ReadCount = IOParams.PageIndex;
  PDFReady = false;
  // Has to be cleared before the read: a flag left by an earlier page would make the hook ask for
  // a stop at its first call.
  Aborting = false;
  // The reader fills a copy, so data that cannot be opened leaves IOParams as it was. IOParams
  // takes the page's facts only after the Opened test.
  plat::TTIFFParams params = IOParams;
  const plat::TTIFFReadResult result =
      plat::ReadTIFFPage(Data, IOParams.PageIndex, Bitmap, params, kTIFFMaxPixels, ProgressHook());
  if (!result.Opened) throw ETIFFImageError("Invalid TIFF image: " + result.Error);
  empty_ = false;
  IOParams = params;
  ReadError = result.Complete ? std::string() : result.Error;
  if (!result.Complete) Aborting = true;
  Changed();
}

void TTIFFImage::LoadFromStream(plat::TStream& Stream) {
  std::string data;
  const int64_t left = Stream.Size() - Stream.Position();
  if (left > 0) {
    data.resize(static_cast<size_t>(left));
    // The second resize cuts the buffer to the bytes that were really read.
    data.resize(static_cast<size_t>(Stream.Read(data.data(), left)));
  }
  SourceData = std::move(data);
  HasSourceStream = true;
  SourceFileName.clear();
  LoadFromData(SourceData);
}

void TTIFFImage::LoadFromFile(const std::u16string& FileName) {
  plat::TMemoryStream file;
  file.LoadFromFile(FileName);
  SourceData.clear();
  HasSourceStream = false;
  LoadFromData(file.Bytes());
  // Set only after a successful load. SetPageIndex passes this very member as FileName, so
  // clearing it earlier would empty the name before the file is opened.
  SourceFileName = FileName;
}

void TTIFFImage::SaveToStream(plat::TStream& Stream) {
  Stream.SetPosition(0);
  std::string data;
  const int64_t size = Stream.Size();
  // With page index 0 the old content is not read and the new TIFF replaces it; with any other
  // index the old bytes are needed as the TIFF to insert into.
  const bool insert = size > 0 && IOParams.PageIndex != 0;
  if (insert) {
    data.resize(static_cast<size_t>(size));
    data.resize(static_cast<size_t>(Stream.Read(data.data(), size)));
  }
  plat::WriteTIFFPage(data, Bitmap, IOParams, insert, ProgressHook());
  Stream.SetPosition(0);
  Stream.WriteBuffer(data);
  // Cuts off what remains of longer old content behind the new TIFF.
  Stream.SetSize(static_cast<int64_t>(data.size()));
}

void TTIFFImage::SaveToFile(const std::u16string& FileName) {
  plat::TMemoryStream memory;
  const std::string name = plat::Utf16ToUtf8(FileName);
  // Opening for reading only tests whether the file exists; a missing file leaves memory empty,
  // and SaveToStream then writes a new TIFF.
  if (FILE* f = std::fopen(name.c_str(), "rb")) {
    std::fclose(f);
    memory.LoadFromFile(FileName);
  }
  SaveToStream(memory);
  const std::u16string temp = FileName + u".~tmp";
  try {
    {
      plat::TFileStream out(temp, plat::fmCreate);
      out.WriteBuffer(memory.Bytes());
    }
    if (std::rename(plat::Utf16ToUtf8(temp).c_str(), name.c_str()) != 0)
      throw plat::EFCreateError("Cannot create file \"" + name + "\"");
  } catch (...) {
    std::remove(plat::Utf16ToUtf8(temp).c_str());
    throw;
  }
}

void TTIFFImage::SetWidth(int32_t Value) {
  // The bitmap and IOParams change together, because GetWidth answers from IOParams and not from
  // the bitmap.
  Bitmap.SetSize(Value, Bitmap.Height());
  IOParams.Width = Value;
}

void TTIFFImage::SetHeight(int32_t Value) {
  Bitmap.SetSize(Bitmap.Width(), Value);
  IOParams.Height = Value;
}

void TTIFFImage::SetTransparent(bool) { throw ETIFFImageError("Can not use tranparency for a TIFF"); }

void TTIFFImage::Assign(const plat::TGraphic& Source) {
  const auto* source = dynamic_cast<const TTIFFImage*>(&Source);
  if (!source) throw ETIFFImageError("Source is not a TTIFFImage");
  // Going on with itself as the source would drop the remembered bytes and file name and move the
  // page index.
  if (source == this) return;
  Bitmap.Assign(source->Bitmap);
  empty_ = source->empty_;
  const plat::TTIFFParams& p = source->IOParams;
  // Copied field by field so that this graphic's own PageIndex and PageCount survive for the step
  // below; settings such as FillOrder and JPEGQuality also stay its own.
  IOParams.Compression = p.Compression;
  IOParams.CompressionTag = p.CompressionTag;
  IOParams.Photometric = p.Photometric;
  IOParams.Width = p.Width;
  IOParams.Height = p.Height;
  IOParams.BitsPerSample = p.BitsPerSample;
  IOParams.SamplesPerPixel = p.SamplesPerPixel;
  IOParams.DpiX = p.DpiX;
  IOParams.DpiY = p.DpiY;
  // The remembered source no longer matches the pixels, so SetPageIndex fails after an Assign
  // until something is loaded again.
  SourceData.clear();
  HasSourceStream = false;
  SourceFileName.clear();
  PDFReady = false;
  if (p.PageCount != 0) {
    // The count used is this graphic's own, not the source's: with 3 pages the index becomes 3,
    // one past the last 0-based page, and the count 4.
    IOParams.PageIndex = IOParams.PageCount;
    IOParams.PageCount = IOParams.PageCount + 1;
  } else {
    IOParams.PageIndex = 0;
    IOParams.PageCount = 0;
  }
  Changed();
}

void TTIFFImage::AssignTo(plat::TBitmap& Dest) const { Dest.Assign(Bitmap); }

void TTIFFImage::Draw(plat::TBitmap& Canvas, const plat::TRect& Rect) const {
  plat::StretchDraw(Canvas, Rect, Bitmap, plat::smHalftone);
}

void TTIFFImage::SetPageIndex(int32_t Index) {
  if (Index < 0 || Index >= IOParams.PageCount) throw ETIFFImageError("Image index is out of bounds.");
  // Set before the reload because LoadFromData takes the page to read from here. It keeps the new
  // value even when the reload fails.
  IOParams.PageIndex = Index;
  try {
    if (HasSourceStream) {
      LoadFromData(SourceData);
    } else if (!SourceFileName.empty()) {
      LoadFromFile(SourceFileName);
    } else {
      throw ETIFFImageError("Invalid image.");
    }
  } catch (const plat::Exception&) {
    throw ETIFFImageError("Invalid image.");
  }
}

uint16_t TTIFFImage::GetDpiX() const {
  // Rounds to a whole number and limits it to 16 bits: 299.7 gives 300, 70000 gives 65535.
  return static_cast<uint16_t>(std::clamp(std::nearbyint(IOParams.DpiX), 0.0, 65535.0));
}

uint16_t TTIFFImage::GetDpiY() const {
  // An unset vertical resolution follows the horizontal one: 300 and 0 are reported as 300 by 300.
  if (IOParams.DpiY <= 0) return GetDpiX();
  return static_cast<uint16_t>(std::clamp(std::nearbyint(IOParams.DpiY), 0.0, 65535.0));
}

namespace {

// Little-endian reads over the one-page TIFF, each failing with the message
// of its place.
class PDFStreamReader {
 public:
  explicit PDFStreamReader(const std::string& d) : d_(d) {}
  size_t pos = 0;
  uint32_t U(int n, const char* message) {
    // Comparing with the bytes left, after pos is known to be within the data, avoids a sum that
    // could wrap.
    if (pos > d_.size() || d_.size() - pos < static_cast<size_t>(n)) throw ETIFFImageError(message);
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(d_[pos + i])) << (8 * i);
    pos += n;
    return v;
  }
  // Count values of `size` bytes: inline in the value field when they fit
  // in its four bytes, else at the offset it holds.
  std::vector<uint32_t> Values(uint32_t field, size_t fieldAt, uint32_t count, int size) {
    const char* message = "Invalid TIFF Stream size reading data.";
    const uint64_t total = static_cast<uint64_t>(count) * size;
    // Two 2-byte values fill the 4 bytes of the field itself; three take 6 bytes, so the field is
    // then an offset. The range is checked before the vector is made, so a false count cannot ask
    // for more values than the data holds.
    const uint64_t at = total <= 4 ? fieldAt : field;
    if (at > d_.size() || total > d_.size() - at) throw ETIFFImageError(message);
    std::vector<uint32_t> out(count);
    // The position is put back so that the walk through the directory goes on at its next entry.
    const size_t saved = pos;
    pos = static_cast<size_t>(at);
    for (auto& v : out) v = U(size, message);
    pos = saved;
    return out;
  }

 private:
  const std::string& d_;
};

// Bytes per value of a TIFF field type. 0 marks a type not handled: lists of bit depths and colour
// maps are then skipped, lists of strips refused.
int ValueSize(uint16_t type) {
  switch (type) {
    case 1:
    case 2: return 1;
    case 3: return 2;
    case 4: return 4;
    case 5: return 8;
    default: return 0;
  }
}

}  // namespace

void TTIFFImage::CreatePDFStream(plat::TStream& Output) {
  using plat::TTIFFCompression;
  // Data that a PDF filter can take as it stands: old-style JPEG is written
  // anew as JPEG, run-length and fax data with the bits reversed as Group 4.
  TTIFFCompression& kind = IOParams.Compression;
  if (kind == TTIFFCompression::OldJPEG) {
    kind = TTIFFCompression::JPEG;
    IOParams.JPEGQuality = 100;
  } else if (kind == TTIFFCompression::PackBits) {
    kind = TTIFFCompression::G4;
    IOParams.FillOrder = 1;
  } else if ((kind == TTIFFCompression::CCITTHuffman || kind == TTIFFCompression::G3_1D ||
              kind == TTIFFCompression::G3_2D || kind == TTIFFCompression::G4) &&
             IOParams.FillOrder > 1) {
    kind = TTIFFCompression::G4;
    IOParams.FillOrder = 1;
  }

  plat::TMemoryStream memory;
  // The stream is empty, so SaveToStream writes a new one-page TIFF whatever the page index is.
  SaveToStream(memory);
  const std::string& tiff = memory.Bytes();
  PDFStreamReader r(tiff);
  const char* kSize = "Invalid TIFF Stream size.";
  const char* kData = "Invalid TIFF Stream size reading data.";
  const uint32_t order = r.U(2, kSize);
  if (order == 0x4D4D) throw ETIFFImageError("Invalid TIFF Stream format (BE not supported).");
  PDFInfo.ByteOrder = 1;
  if (r.U(2, kSize) != 42) throw ETIFFImageError("Invalid TIFF Stream version.");
  uint32_t offset = r.U(4, kSize);
  PDFInfo.TIFFSize = static_cast<int32_t>(tiff.size());
  PDFInfo.XResolution = PDFInfo.YResolution = 72;
  PDFInfo.FillOrder = 1;
  PDFInfo.Palette.clear();
  // -1 means the tag was not seen; the LZW branch then takes the whole height as one strip.
  int64_t rowsPerStrip = -1;
  std::vector<uint32_t> colorMap;
  while (offset != 0) {
    if (offset >= tiff.size() || offset + 2 >= tiff.size()) throw ETIFFImageError("TIFF Stream is corrupted.");
    r.pos = offset;
    const uint32_t count = r.U(2, kSize);
    for (uint32_t i = 0; i < count; ++i) {
      const uint16_t tag = static_cast<uint16_t>(r.U(2, kData));
      const uint16_t type = static_cast<uint16_t>(r.U(2, kData));
      const uint32_t n = r.U(4, kData);
      const size_t fieldAt = r.pos;
      const uint32_t field = r.U(4, kData);
      const int size = ValueSize(type);
      uint32_t value = field;
      // A single short value sits in the low bytes of the little-endian field, and the mask drops
      // the padding: FFFF0003 in hex read as a 2-byte value is 3.
      if (n <= 1) {
        if (type == 1) value = field & 0xFF;
        else if (type != 2 && type != 4 && type != 5) value = field & 0xFFFF;
      }
      switch (tag) {
        case 256: PDFInfo.Width = static_cast<int32_t>(value); break;
        case 257: PDFInfo.Height = static_cast<int32_t>(value); break;
        case 277: PDFInfo.SamplesPerPixel = static_cast<int32_t>(value); break;
        case 266: PDFInfo.FillOrder = static_cast<int32_t>(value); break;
        case 292: PDFInfo.T4Options = static_cast<int32_t>(value); break;
        case 317: PDFInfo.Predictor = static_cast<int32_t>(value); break;
        case 278: rowsPerStrip = value; break;
        case 258:
          if (n <= 1) PDFInfo.BitsPerSample = static_cast<int32_t>(value);
          else if (size > 0) PDFInfo.BitsPerSample = static_cast<int32_t>(r.Values(field, fieldAt, n, size).back() & 0xFFFF);
          break;
        case 259:
          switch (value) {
            case 1: PDFInfo.Filter = "None"; break;
            case 2:
            case 3:
            case 4: PDFInfo.Filter = "CCITTFaxDecode"; break;
            case 5: PDFInfo.Filter = "LZWDecode"; break;
            case 7:
              PDFInfo.Filter = "DCTDecode";
              PDFInfo.BitsPerSample = 8;
              break;
            case 8:
            case 32946: PDFInfo.Filter = "FlateDecode"; break;
            case 32773: PDFInfo.Filter = "RunLengthDecode"; break;
            default: throw ETIFFImageError("TIFF Compression not supported.");
          }
          PDFInfo.Compression = static_cast<int32_t>(value);
          break;
        case 262:
          PDFInfo.Photometric = static_cast<int32_t>(value);
          PDFInfo.WhiteIsZero = false;
          switch (value) {
            case 0:
              PDFInfo.ColorSpace = "DeviceGray";
              PDFInfo.WhiteIsZero = true;
              break;
            case 1: PDFInfo.ColorSpace = "DeviceGray"; break;
            case 2:
            case 6: PDFInfo.ColorSpace = "DeviceRGB"; break;
            case 3: PDFInfo.ColorSpace = "Indexed"; break;
            case 5: PDFInfo.ColorSpace = "DeviceCMYK"; break;
            case 8: PDFInfo.ColorSpace = "Lab"; break;
            default: throw ETIFFImageError("TIFF has unknown or unsupported ColorType.");
          }
          break;
        case 273:
        case 279: {
          std::vector<uint32_t> values;
          if (n <= 1) {
            values.assign(1, value);
          } else {
            if (size != 1 && size != 2 && size != 4)
              throw ETIFFImageError(tag == 273 ? "TIFF has unknown StripBytesOffset format."
                                               : "TIFF has unknown StripBytesCount format.");
            values = r.Values(field, fieldAt, n, size);
          }
          (tag == 273 ? PDFInfo.StripOffsets : PDFInfo.StripByteCounts) = std::move(values);
          break;
        }
        case 282:
        case 283: {
          // A resolution is a numerator and a denominator, 8 bytes, so it is read at the offset:
          // 3000000 / 10000 gives 300. The upper limit keeps the cast within int32_t.
          const std::vector<uint32_t> v = r.Values(field, fieldAt, 2, 4);
          // A zero denominator leaves the resolution unset.
          if (v[1] != 0) {
            const auto dpi = static_cast<int32_t>(std::nearbyint(std::min(double(v[0]) / v[1], 2147483647.0)));
            (tag == 282 ? PDFInfo.XResolution : PDFInfo.YResolution) = dpi;
          }
          break;
        }
        case 320:
          if (size == 2 && n > 0) colorMap = r.Values(field, fieldAt, n, 2);
          break;
        default: break;
      }
    }
    // The offset of the next directory follows the last entry; anything but 0 means a second page.
    offset = r.U(4, kSize);
    if (offset != 0) throw ETIFFImageError("Can not process multipage TIFF.");
  }
  if (PDFInfo.StripOffsets.empty() || PDFInfo.StripOffsets.size() != PDFInfo.StripByteCounts.size())
    throw ETIFFImageError("Invalid TIFF Stream data.");
  // The map holds all reds, then all greens, then all blues, 16 bits each. With 4 entries, index 1
  // takes values 1, 5 and 9, and the high byte of each is kept.
  if (PDFInfo.ColorSpace == "Indexed" && colorMap.size() % 3 == 0) {
    const size_t entries = colorMap.size() / 3;
    for (size_t i = 0; i < entries; ++i)
      for (int c = 0; c < 3; ++c) PDFInfo.Palette += static_cast<char>(colorMap[c * entries + i] >> 8);
  }

  // The view points into memory, so it is good only while that stream lives unchanged.
  auto strip = [&](size_t k) -> std::string_view {
    const uint64_t at = PDFInfo.StripOffsets[k], n = PDFInfo.StripByteCounts[k];
    if (at > tiff.size() || n > tiff.size() - at) throw ETIFFImageError("Invalid TIFF Stream data.");
    return std::string_view(tiff).substr(at, n);
  };
  const int64_t start = Output.Position();
  // Each LZW strip is a code stream of its own with its own end code, so strips set one behind the
  // other would not decode as one. They are decoded, joined and encoded once.
  if (PDFInfo.Compression == 5) {
    const bool single = PDFInfo.StripOffsets.size() == 1;
    const char* kMemory = single ? "CreatePDFStream is out of memory (JPG)." : "CreatePDFStream is out of memory.";
    const int64_t width = std::max(PDFInfo.Width, 0), height = std::max(PDFInfo.Height, 0);
    // Rows start on whole bytes, so the bits are rounded up: 17 one-bit pixels take 3 bytes.
    const int64_t rowBytes =
        (static_cast<int64_t>(std::max(PDFInfo.SamplesPerPixel, 0)) * width * std::max(PDFInfo.BitsPerSample, 0) + 7) / 8;
    const int64_t rps = rowsPerStrip > 0 ? rowsPerStrip : height;
    if (rowBytes <= 0 || height <= 0 || rowBytes * height > 4 * kTIFFMaxPixels) throw ETIFFImageError(kMemory);
    std::string joined;
    try {
      joined.reserve(static_cast<size_t>(rowBytes * height));
    } catch (const std::bad_alloc&) {
      throw ETIFFImageError(kMemory);
    }
    TPDFLZWDecompressor lzw;
    lzw.FillOrder = 1;
    lzw.EarlyChange = true;
    lzw.InitialCodeSize = 9;
    for (size_t k = 0; k < PDFInfo.StripOffsets.size() && static_cast<int64_t>(joined.size()) < rowBytes * height; ++k) {
      // The last strip may be shorter: 100 rows at 32 per strip give 32, 32, 32 and 4.
      const int64_t rows = std::min<int64_t>(rps, height - static_cast<int64_t>(k) * rps);
      if (rows <= 0) break;
      lzw.MaxOutput = static_cast<size_t>(rows * rowBytes);
      std::string decoded = lzw.DecodeText(strip(k));
      // A strip that decodes short is filled with zeros, so the rows of the next strip still begin
      // at their right place.
      decoded.resize(static_cast<size_t>(rows * rowBytes), '\0');
      joined += decoded;
    }
    joined.resize(static_cast<size_t>(rowBytes * height), '\0');
    // Horizontal differencing is undone for the samples as laid out: each
    // sample adds the same sample of the pixel to its left (16-bit samples
    // as the little-endian numbers they are).
    const int32_t bps = PDFInfo.BitsPerSample;
    if (PDFInfo.Predictor > 1 && (bps == 8 || bps == 16)) {
      const int64_t pixel = static_cast<int64_t>(PDFInfo.SamplesPerPixel) * (bps / 8);
      for (int64_t y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<uint8_t*>(joined.data()) + y * rowBytes;
        if (bps == 8) {
          // Must run from left to right, since each sample needs its left neighbour already
          // restored: 10, 5, 251 becomes 10, 15, 10, wrapping at 256. The first pixel is stored
          // whole.
          for (int64_t i = pixel; i < rowBytes; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - pixel]);
        } else {
          for (int64_t i = pixel; i + 1 < rowBytes; i += 2) {
            // Added as whole numbers so that the carry reaches the high byte: 00F0 + 0120 in hex
            // is 0210, stored as 10 02.
            const uint16_t v = static_cast<uint16_t>((row[i] | row[i + 1] << 8) +
                                                     (row[i - pixel] | row[i - pixel + 1] << 8));
            row[i] = static_cast<uint8_t>(v), row[i + 1] = static_cast<uint8_t>(v >> 8);
          }
        }
      }
    }
    Output.WriteBuffer(TIFFLZWEncode(joined));
    PDFInfo.Predictor = 0;
  } else {
    for (size_t k = 0; k < PDFInfo.StripOffsets.size(); ++k) Output.WriteBuffer(strip(k));
  }
  PDFInfo.DataSize = static_cast<int32_t>(Output.Size());
  // An unmoved position means that the strips held no bytes. PDFReady is set only after this last
  // check.
  if (Output.Position() == start) throw ETIFFImageError("Invalid TIFF Stream data.");
  PDFReady = true;
}

}  // namespace engine
