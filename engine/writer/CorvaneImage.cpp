/*
 * Turns a picture file into an object of a PDF document. LoadFromStream recognises the format by
 * its first bytes and passes the data to one loader, which either keeps the compressed data it
 * finds or decodes the picture to a bitmap that LoadFromBitmap writes as samples. Loaders finish
 * through Register, which stores the object in the document and leaves its Reference and
 * Dictionary here. The mask methods work on that Dictionary, so a load must succeed first. Loaders
 * call one another and share Kind, Width, Height and Compress, so a nested call overwrites what
 * the outer one set.
 */
#include "engine/writer/CorvaneImage.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

#include "engine/core/CorvaneFlate.h"
#include "engine/core/CorvaneNumbers.h"
#include "engine/core/CorvaneDocument.h"
#include "engine/core/CorvaneObjects.h"
#include "engine/core/CorvanePageTree.h"
#include "engine/core/CorvaneRenderEntry.h"
#include "engine/core/CorvaneUtils.h"
#include "engine/images/CorvaneGIF.h"
#include "engine/images/CorvanePNG.h"
#include "engine/images/CorvaneTIFF.h"
#include "engine/images/ImageLimits.h"
#include "engine/writer/CorvaneFont.h"
#include "engine/writer/CorvaneMetafile.h"
#include "engine/writer/CorvanePainter.h"
#include "engine/writer/WriterLimits.h"
#include "platform/PlatBitmap.h"
#include "platform/PlatMetafile.h"
#include "platform/PlatStreams.h"
#include "platform/PlatTIFF.h"

namespace engine {

namespace {

// Reads big-endian values from a byte run; every read past the end fails.
class ByteCursor {
 public:
  // The cursor holds a view, not a copy, so the bytes must outlive it. pos_ stays within the data:
  // U8 and U16 check before they advance, and Take, Skip and SetPos clamp.
  explicit ByteCursor(std::string_view data) : data_(data) {}
  bool U8(uint32_t& v) {
    if (pos_ >= data_.size()) return false;
    v = static_cast<uint8_t>(data_[pos_++]);
    return true;
  }
  bool U16(uint32_t& v) {
    // The bytes left are compared with 2 so that nothing is added to pos_ and the subtraction
    // cannot wrap. A failed read leaves both pos_ and v as they were.
    if (data_.size() - std::min(pos_, data_.size()) < 2) return false;
    v = (static_cast<uint32_t>(static_cast<uint8_t>(data_[pos_])) << 8) |
        static_cast<uint8_t>(data_[pos_ + 1]);
    pos_ += 2;
    return true;
  }
  // Near the end this returns fewer than n bytes, or none, instead of failing, so a caller that
  // needs the full length has to look at the size of the result.
  std::string_view Take(size_t n) {
    const size_t from = std::min(pos_, data_.size());
    const size_t len = std::min(n, data_.size() - from);
    pos_ = from + len;
    return data_.substr(from, len);
  }
  // n is cut to the data size before it is added, so a huge count cannot wrap pos_ round to an
  // earlier place.
  void Skip(size_t n) { pos_ = std::min(data_.size(), pos_ + std::min(n, data_.size())); }
  size_t Pos() const { return pos_; }
  void SetPos(size_t p) { pos_ = std::min(p, data_.size()); }

 private:
  std::string_view data_;
  size_t pos_ = 0;
};

// The whole stream from its start; false when it is larger than the cap.
bool ReadWholeStream(plat::TStream& stream, std::string& out) {
  // The size is tested before the buffer is allocated. A short read still returns true with out
  // cut to the bytes that arrived, so callers must cope with truncated data. The stream is left at
  // its start.
  const int64_t size = stream.Size();
  if (size < 0 || size > kMaxPictureFileBytes) return false;
  out.resize(static_cast<size_t>(size));
  stream.SetPosition(0);
  const int64_t got = size > 0 ? stream.Read(out.data(), size) : 0;
  out.resize(static_cast<size_t>(std::max<int64_t>(got, 0)));
  stream.SetPosition(0);
  return true;
}

// Swaps the two nibbles, then the pairs within each nibble, then the bits within each pair: 0x01
// becomes 0x10, then 0x40, then 0x80.
uint8_t ReverseBits(uint8_t b) {
  b = static_cast<uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
  b = static_cast<uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
  return static_cast<uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

// Colour components of a TIFF photometric interpretation that can stand in
// PDF as it is; 0 for those that cannot.
int32_t PhotometricComponents(int32_t photometric) {
  // Grey pages (0 has white at zero, 1 has black at zero) and palette pages (3) hold one sample
  // per pixel, RGB (2) three and CMYK (5) four. For uncompressed, LZW and Deflate pages a result
  // of 0 stops LoadTIFFPage from copying the strips.
  switch (photometric) {
    case 0:
    case 1:
    case 3: return 1;
    case 2: return 3;
    case 5: return 4;
    default: return 0;
  }
}

// The Orientation entry (tag 274) of the first directory of the TIFF block
// in an Exif segment; 1 when it is missing or out of range.
int32_t ExifOrientation(std::string_view tiff) {
  // Offsets in the block count from its byte-order mark. The demand for 8 bytes covers the header
  // read below and keeps n - 2 from wrapping.
  const auto* d = reinterpret_cast<const uint8_t*>(tiff.data());
  const size_t n = tiff.size();
  if (n < 8 || !((d[0] == 'I' && d[1] == 'I') || (d[0] == 'M' && d[1] == 'M'))) return 1;
  const bool little = d[0] == 'I';
  // Neither reader checks bounds: the code below has to prove that the bytes at the offset lie
  // inside the block before it calls them.
  auto u16 = [&](size_t at) -> uint32_t {
    return little ? d[at] | d[at + 1] << 8 : d[at] << 8 | d[at + 1];
  };
  auto u32 = [&](size_t at) -> uint32_t { return little ? u16(at) | u16(at + 2) << 16 : u16(at) << 16 | u16(at + 2); };
  const size_t ifd = u32(4);
  // The entry count takes two bytes at ifd, so the last offset allowed is n - 2.
  if (ifd > n - 2) return 1;
  const uint32_t count = u16(ifd);
  for (uint32_t i = 0; i < count; ++i) {
    // Entries of 12 bytes follow the two-byte count, with the tag at 0, the type at 2 and the
    // value at 8. With ifd at 8, the second entry starts at 8 + 2 + 12 = 22. An entry that does
    // not fit ends the scan, so a count that is too large reads nothing beyond the block.
    const size_t e = ifd + 2 + static_cast<size_t>(i) * 12;
    if (e + 12 > n) break;
    // Type 3 is a 16-bit number. It sits at the front of the four-byte value field in both byte
    // orders, so two bytes at e + 8 are enough.
    if (u16(e) != 0x0112 || u16(e + 2) != 3) continue;
    const uint32_t v = u16(e + 8);
    return v >= 1 && v <= 8 ? static_cast<int32_t>(v) : 1;
  }
  return 1;
}

}  // namespace

// ---------------------------------------------------------------------------
// JPEG header scan and TIFF palettes

TJPEGHeaderInfo ScanJPEGHeader(std::string_view data) {
  // Walks the marker segments without decoding any pixels. When the data is no JPEG or ends early,
  // info comes back with what was found so far; LoadJPEG takes a Width or Height of 0 to mean that
  // there was no frame header.
  TJPEGHeaderInfo info;
  ByteCursor in(data);
  uint32_t a = 0, b = 0;
  if (!in.U8(a) || !in.U8(b) || a != 0xFF || b != 0xD8) return info;
  uint32_t byte = 0;
  if (!in.U8(byte)) return info;
  // Each marker costs at least one byte, so the walk ends with the data.
  while (byte == 0xFF) {
    uint32_t code = 0;
    if (!in.U8(code)) return info;
    if (code == 0xFF) {
      // A fill byte: the next byte is the code.
      byte = 0xFF;
      continue;
    }
    // No length follows these codes, so reading one would take the next marker for a size and lose
    // the place in the data.
    if (code == 0x01 || (code >= 0xD0 && code <= 0xD8)) {
      // Markers without a length.
      if (!in.U8(byte)) return info;
      continue;
    }
    uint32_t length = 0;
    if (!in.U16(length)) return info;
    // The length counts its own two bytes: a length of 16 means 14 bytes of body from here. A
    // length below 2 is treated as an empty body.
    const size_t segment = in.Pos();
    const size_t body = length >= 2 ? length - 2 : 0;
    // The frame header gives precision, height, width and components in that order. The walk stops
    // here, so density, orientation and the Adobe marker are seen only if their segments come
    // before it.
    if (code >= 0xC0 && code <= 0xC3) {
      uint32_t precision = 0, height = 0, width = 0, components = 0;
      if (in.U8(precision) && in.U16(height) && in.U16(width) && in.U8(components)) {
        info.Height = static_cast<int32_t>(height);
        info.Width = static_cast<int32_t>(width);
        info.Components = static_cast<int32_t>(components);
      }
      return info;
    }
    // Taking no more than the body keeps a tag from running into the next segment; a shorter tag
    // then matches none of the names below.
    const std::string_view tag = in.Take(std::min<size_t>(5, body));
    if (code == 0xE0 && tag == std::string_view("JFIF\0", 5)) {
      uint32_t unit = 0, h = 0, v = 0;
      // Two version bytes stand between the JFIF tag and the density unit.
      in.Skip(2);
      if (in.U8(unit) && in.U16(h) && in.U16(v)) {
        info.DensityUnit = static_cast<int32_t>(unit);
        info.HorizontalDensity = static_cast<int32_t>(h);
        info.VerticalDensity = static_cast<int32_t>(v);
      }
    } else if (code == 0xE1 && tag == std::string_view("Exif\0", 5)) {
      // The Exif identifier is six bytes, the name and two zeros. The tag took five of them, so
      // one more is skipped and the TIFF block is the body less 6.
      in.Skip(1);
      const size_t rest = body > 6 ? body - 6 : 0;
      const std::string_view block = in.Take(rest);
      info.Orientation = ExifOrientation(block);
      TPDFTIFF tiff;
      tiff.LoadFromString(block);
      // A JFIF density that names a unit wins. Otherwise the resolution of the first directory in
      // the Exif block is used and stored under unit 1, dots per inch.
      if (info.DensityUnit == 0 && tiff.Valid && tiff.NumPages > 0) {
        TTIFFPage page;
        tiff.GetPage(1, page);
        info.DensityUnit = 1;
        info.HorizontalDensity = page.XResolution;
        info.VerticalDensity = page.YResolution;
      }
    } else if (code == 0xEE && tag == "Adobe") {
      info.AdobeMarker = true;
    }
    // The walk goes on from the segment's end as its length gives it, however much the branches
    // above consumed. If the byte found there is not 0xFF, the loop ends.
    in.SetPos(segment + body);
    if (!in.U8(byte)) return info;
  }
  return info;
}

// The entries are in PDF order {a, b, c, d, e, f}, so x' = ax + cy + e and y' = bx + dy + f on the
// unit square. With orientation 6 the stored top left corner (0, 1) goes to (1, 1), the top right.
// Orientation 1 and values out of range give the identity.
std::array<double, 6> ExifOrientationMatrix(int32_t orientation) {
  // Image space has the first stored row at the top (y = 1); each entry
  // moves a stored point (x, y) to where the upright picture shows it.
  switch (orientation) {
    case 2: return {-1, 0, 0, 1, 1, 0};   // mirrored left to right
    case 3: return {-1, 0, 0, -1, 1, 1};  // turned half a turn
    case 4: return {1, 0, 0, -1, 0, 1};   // mirrored top to bottom
    case 5: return {0, -1, -1, 0, 1, 1};  // transposed
    case 6: return {0, -1, 1, 0, 0, 1};   // turned a quarter clockwise to show
    case 7: return {0, 1, 1, 0, 0, 0};    // transversed
    case 8: return {0, 1, -1, 0, 1, 0};   // turned a quarter anticlockwise to show
    default: return {1, 0, 0, 1, 0, 0};
  }
}

// The map holds the reds, then the greens, then the blues, as 16-bit values. The high byte of each
// is kept, since a PDF lookup table has 8 bits per component. With bits = 1 and a map of 0 and
// 65535 for each channel, the result is <000000FFFFFF>.
std::string TIFFPaletteHex(const std::vector<int32_t>& colorMap, int32_t bits) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  bits = std::clamp(bits, 1, 8);
  const size_t entries = size_t{1} << bits;
  const size_t perChannel = colorMap.size() / 3;
  std::string hex;
  for (size_t i = 0; i < perChannel && hex.size() < 6 * entries; ++i) {
    for (size_t c = 0; c < 3; ++c) {
      const auto high = static_cast<uint8_t>((colorMap[c * perChannel + i] >> 8) & 0xFF);
      hex += kHex[high >> 4];
      hex += kHex[high & 15];
    }
  }
  // An Indexed space needs a full table, so a map that is short or empty is filled up with black.
  // The loop above has already stopped at the same length for one that is too long.
  hex.resize(6 * entries, '0');
  return "<" + hex + ">";
}

// ---------------------------------------------------------------------------
// Lifecycle

TPDFImage::TPDFImage(TPDFStructure* owner, std::string resourceName)
    : Owner(owner), ResourceName(std::move(resourceName)) {}

TPDFImage::~TPDFImage() = default;

// Returns false so that a loader can record its reason and leave in one statement.
bool TPDFImage::Fail(std::string reason) {
  LoadError = std::move(reason);
  return false;
}

// The document's callback takes the stream and fills in its number and generation. Reference and
// Dictionary stay untouched, which suits parts such as soft masks and strips; Register is for the
// object that stands for the picture.
TPDFIndRef* TPDFImage::RegisterObject(TPDFStream* stream) {
  // Length goes last, after the entries that describe the image.
  stream->SetRawData(std::move(stream->Data));
  int32_t number = 0, generation = 0;
  Owner->OnNewIndirectObject(this, number, generation, stream);
  return Owner->NewIndRef(number, generation);
}

// Reference and Dictionary describe the object registered last, and a later call replaces them.
// LoadJPEGStrips depends on this: it collects the Reference of each strip and then registers the
// Form over them.
bool TPDFImage::Register(TPDFStream* stream) {
  Reference = RegisterObject(stream);
  Dictionary = stream->Dictionary();
  return true;
}

// The Length entry that comes with a new stream is removed so that RegisterObject can add it
// behind the image entries. The data goes in as given, so a caller that passes compressed bytes
// must set the matching Filter.
TPDFStream* TPDFImage::NewImageStream(std::string data) {
  TPDFStream* stream = Owner->NewStream("", false);
  stream->Dictionary()->DeleteKey("Length");
  stream->Data = std::move(data);
  TPDFDictionary* d = stream->Dictionary();
  d->SetValue("Type", Owner->NewName("XObject"));
  d->SetValue("Subtype", Owner->NewName("Image"));
  return stream;
}

// ---------------------------------------------------------------------------
// Detection and dispatch

TPDFImage::TPictureType TPDFImage::DetectImageType(plat::TStream& stream) {
  // The buffer starts as zeros and each test checks got first, so a short stream fails the tests
  // for longer headers. The stream is rewound for the loader that follows.
  uint8_t head[100] = {};
  stream.SetPosition(0);
  const int64_t got = stream.Read(head, sizeof head);
  stream.SetPosition(0);
  // WMF, EMF and BMP fields are little-endian; building them from single bytes makes the result
  // independent of the machine's own byte order.
  auto u16 = [&](int at) { return static_cast<uint32_t>(head[at] | head[at + 1] << 8); };
  auto u32 = [&](int at) { return u16(at) | u16(at + 2) << 16; };
  if (got >= 22 && u32(0) == 0x9AC6CDD7u) {
    uint32_t sum = 0;
    // A placeable WMF header ends in a checksum, the XOR of the ten 16-bit words before it. On a
    // mismatch the tests below fail as well, and the type stays unknown.
    for (int i = 0; i < 20; i += 2) sum ^= u16(i);
    if (sum == u16(20)) return PictureWMF;
  }
  // An EMF file opens with a header record of type 1 and carries the format's signature at byte
  // 40, so 44 bytes are needed to decide.
  if (got >= 44 && u32(0) == 1 && u32(40) == 0x464D4520u) return PictureEMF;
  // Two letters alone could begin a text, so the two reserved words of the BMP header must be zero
  // too.
  if (got >= 10 && head[0] == 'B' && head[1] == 'M' && u16(6) == 0 && u16(8) == 0)
    return PictureBMP;
  if (got >= 2 && head[0] == 0xFF && head[1] == 0xD8) return PictureJPEG;
  // Only the byte-order mark is tested here; LoadTIFF turns down data that its reader finds
  // invalid.
  if (got >= 2 && ((head[0] == 'M' && head[1] == 'M') || (head[0] == 'I' && head[1] == 'I')))
    return PictureTIFF;
  static constexpr uint8_t kPNG[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (got >= 8 && std::equal(kPNG, kPNG + 8, head)) return PicturePNG;
  if (got >= 6 && std::string_view(reinterpret_cast<const char*>(head), 3) == "GIF" &&
      (std::string_view(reinterpret_cast<const char*>(head) + 3, 3) == "87a" ||
       std::string_view(reinterpret_cast<const char*>(head) + 3, 3) == "89a"))
    return PictureGIF;
  return PictureUnknown;
}

// What option means depends on the format. For metafiles -1 draws a bitmap and 1 embeds fonts; for
// TIFF it is the page number, negative to force decoding; for PNG it is the alpha mode from 0 to
// 6. BMP, JPEG and GIF ignore it.
bool TPDFImage::LoadFromStream(plat::TStream& stream, int32_t option) {
  LoadingOption = option;
  LoadError.clear();
  if (!Owner || !Owner->OnNewIndirectObject)
    return Fail("the image has no document to write into");
  // Some loaders, such as LoadPNG, do not catch what their reader throws. Here such exceptions
  // become a LoadError and a result of false, like any other failure.
  try {
    switch (DetectImageType(stream)) {
      case PictureWMF:
      case PictureEMF:
        return LoadMetafile(stream, option);
      case PictureBMP: return LoadBMP(stream);
      case PictureJPEG: {
        std::string data;
        if (!ReadWholeStream(stream, data)) return Fail("the picture file is too large");
        return LoadJPEG(std::move(data));
      }
      case PictureTIFF: return LoadTIFF(stream, option);
      case PicturePNG: return LoadPNG(stream, option);
      case PictureGIF: return LoadGIF(stream);
      case PictureUnknown: break;
    }
    return Fail("the data is no picture of a known type");
  } catch (const std::exception& e) {
    return Fail(std::string("the picture could not be read: ") + e.what());
  }
}

// ---------------------------------------------------------------------------
// Metafiles: a Form XObject whose content the converter writes

namespace {

// A metafile picture drawn into a 24-bit bitmap of width x height pixels: the
// picture converted into a Form on a scratch page of that size in points,
// and the page rendered at one pixel per point through the render entry.
bool RasterizeMetafile(const std::string& picture, int32_t width, int32_t height,
                       const TGDIPlusSettings& settings, plat::TBitmap& out, std::string& why) {
  // The renderer is reached through an entry that may be unset, so this case is reported before a
  // scratch document is built.
  const TPageRenderEntry entry = PageRenderEntry();
  if (!entry) {
    why = "metafile pictures cannot be drawn as bitmaps without the renderer";
    return false;
  }
  TPDFDocument doc;
  doc.NewDocumentSkeleton();
  TPDFPageTree& tree = *doc.PageTree;
  tree.SelectPage(1);
  TPDFDictionary* page = tree.CurrentPage();
  if (!page) return false;
  TPDFStructure& s = *doc.Structure;
  // With the page size in points equal to the pixel size, rendering at 72 per inch gives exactly
  // one pixel per point: a 300 x 200 picture makes a 300 x 200 bitmap.
  page->SetValue("MediaBox", s.NewRealArray({0, 0, double(width), double(height)}));
  page->SetValue("CropBox", s.NewRealArray({0, 0, double(width), double(height)}));
  TPDFImage form(&s, "CorvaneIm0");
  form.Compress = 1;
  plat::TMemoryStream in;
  in.SetBytes(picture);
  // Option 0 takes the Form path of LoadMetafile. Option -1 would lead straight back into this
  // function and never end.
  if (!form.LoadFromStream(in, 0)) {
    why = form.LoadError;
    return false;
  }
  tree.AddImageResources(&form);
  tree.Painter().DrawImage(&form, 0, height, width, height);
  plat::TMemoryStream bmp;
  std::string log;
  TPageRenderRequest request;
  request.Document = &doc;
  request.Page = 1;
  request.Format = 0;  // BMP
  request.Box = 1;
  request.Log = &log;
  request.Stream = &bmp;
  request.GDIPlusSettings = &settings;
  request.Resolution = 72;
  if (entry(request) != 1) {
    why = "the metafile could not be drawn: " + log;
    return false;
  }
  bmp.SetPosition(0);
  out.LoadFromStream(bmp);
  out.SetPixelFormat(plat::pf24bit);
  return !out.GetEmpty();
}

}  // namespace

// Option -1 draws the metafile into a bitmap. Other values convert it into a Form, and of these
// only 1 asks the converter to embed fonts.
bool TPDFImage::LoadMetafile(plat::TStream& stream, int32_t option) {
  plat::TMetafile metafile;
  try {
    stream.SetPosition(0);
    metafile.LoadFromStream(stream);
  } catch (const std::exception& e) {
    return Fail(std::string("the metafile cannot be read: ") + e.what());
  }
  if (option == -1) {
    // Drawn into a bitmap of the picture's pixel size, written as samples.
    if (metafile.Width() <= 0 || metafile.Height() <= 0) return Fail("the metafile has no size");
    std::string bytes;
    stream.SetPosition(0);
    if (!ReadWholeStream(stream, bytes)) return Fail("the picture file is too large");
    // The settings are copied, so the values forced for this drawing do not reach GDIPlusSettings.
    TGDIPlusSettings settings = GDIPlusSettings;
    settings.Option0 = settings.Option1 = settings.Option2 = settings.Option3 = settings.Option4 = 1;
    settings.Option5 = 0;
    plat::TBitmap bitmap;
    // RasterizeMetafile can fail without setting a reason, for example when there is no current
    // page; this text is reported then.
    std::string why = "the metafile could not be drawn";
    if (!RasterizeMetafile(bytes, metafile.Width(), metafile.Height(), settings, bitmap, why))
      return Fail(why);
    // LoadFromBitmap compresses only when Compress is 1. The member is set for this call and then
    // put back, so the drawn samples are compressed whatever the caller chose.
    const int32_t keep = Compress;
    Compress = 1;
    const bool ok = LoadFromBitmap(bitmap, nullptr, false);
    Compress = keep;
    return ok;
  }
  // The metafile gives its size in hundredths of a millimetre, 2540 to the inch, and the result is
  // in points: 21000 gives 595.28, rounded to 595. A picture smaller than half a point rounds to 0
  // and is refused.
  const int32_t w = static_cast<int32_t>(std::nearbyint(metafile.MMWidth() * 72.0 / 2540));
  const int32_t h = static_cast<int32_t>(std::nearbyint(metafile.MMHeight() * 72.0 / 2540));
  if (w <= 0 || h <= 0) return Fail("the metafile has no size");
  Kind = KindMetafile;
  Width = w;
  Height = h;
  TPDFStream* form = Owner->NewStream("", false);
  form->Dictionary()->DeleteKey("Length");
  TPDFDictionary* d = form->Dictionary();
  d->SetValue("Type", Owner->NewName("XObject"));
  d->SetValue("Subtype", Owner->NewName("Form"));
  d->SetValue("FormType", Owner->NewNumeric(1));
  // The shorter side of the box is 1 and the longer one keeps the proportion: 200 x 100 gives [0 0
  // 2 1] and 100 x 200 gives [0 0 1 2].
  if (w < h) d->SetValue("BBox", Owner->NewRealArray({0, 0, 1, double(h) / w}));
  else d->SetValue("BBox", Owner->NewRealArray({0, 0, double(w) / h, 1}));
  d->SetValue("Matrix", Owner->NewIntegerArray({1, 0, 0, 1, 0, 0}));
  TPDFMetafile converter(Owner, Fonts, Images, GraphicsStates, Patterns, CreatedFonts);
  converter.Enhanced = metafile.Enhanced();
  converter.EmbedFonts = option == 1;
  converter.CompressFonts = CompressFonts;
  converter.NoEmbedFonts = NoEmbedFonts;
  // The content has to be complete before Register, which settles the stream's data and Length.
  converter.ConvertToForm(metafile, form);
  return Register(form);
}

// ---------------------------------------------------------------------------
// JPEG

bool TPDFImage::LoadJPEG(std::string data) {
  // The header is scanned before the data is moved away. The whole file then becomes the stream,
  // unchanged, because DCTDecode reads JPEG data directly; the scan supplies what the dictionary
  // must say about it.
  const TJPEGHeaderInfo info = ScanJPEGHeader(data);
  if (info.Width == 0 || info.Height == 0) return Fail("the JPEG data has no frame header");
  const char* space = nullptr;
  switch (info.Components) {
    case 1: space = "DeviceGray"; break;
    case 3: space = "DeviceRGB"; break;
    case 4: space = "DeviceCMYK"; break;
    default: return Fail("the JPEG data has an unusable number of colour components");
  }
  Kind = KindJPEG;
  Width = info.Width;
  Height = info.Height;
  HorizontalResolution = info.HorizontalDensity;
  VerticalResolution = info.VerticalDensity;
  // JFIF numbers its units 0 for none, 1 for inch and 2 for centimetre. Adding 1 gives the TIFF
  // numbering, where inch is 2 and centimetre is 3.
  ResolutionUnit = info.DensityUnit + 1;

  TPDFStream* stream = NewImageStream(std::move(data));
  TPDFDictionary* d = stream->Dictionary();
  d->SetValue("Width", Owner->NewNumeric(Width));
  d->SetValue("Height", Owner->NewNumeric(Height));
  d->SetValue("ColorSpace", Owner->NewName(space));
  // Files with an Adobe segment store four-component samples complemented;
  // others store them as they are.
  if (info.Components == 4 && info.AdobeMarker)
    d->SetValue("Decode", Owner->NewIntegerArray({1, 0, 1, 0, 1, 0, 1, 0}));
  d->SetValue("BitsPerComponent", Owner->NewNumeric(8));
  d->SetValue("Filter", Owner->NewName("DCTDecode"));
  return Register(stream);
}

// ---------------------------------------------------------------------------
// Bitmaps: BMP files, GIF pictures, decoded TIFF pages

bool TPDFImage::LoadBMP(plat::TStream& stream) {
  plat::TBitmap bitmap;
  try {
    stream.SetPosition(0);
    bitmap.LoadFromStream(stream);
  } catch (const std::exception& e) {
    return Fail(std::string("the BMP file cannot be read: ") + e.what());
  }
  // BMP stores pixels per metre, and an inch is 25.4 mm: 3780 per metre gives 96.01, rounded to 96
  // per inch.
  HorizontalResolution = static_cast<int32_t>(std::nearbyint(bitmap.XPelsPerMeter / 1000.0 * 25.4));
  VerticalResolution = static_cast<int32_t>(std::nearbyint(bitmap.YPelsPerMeter / 1000.0 * 25.4));
  return LoadFromBitmap(bitmap, nullptr, false);
}

// page is given only for a decoded TIFF page and settles the Kind and the meaning of the samples.
// grey says that 8-bit samples are grey values already. softMask, if not empty, holds one
// uncompressed byte per pixel, row by row. The bitmap may be converted in place.
bool TPDFImage::LoadFromBitmap(plat::TBitmap& bitmap, const TTIFFPage* page, bool grey, std::string softMask) {
  if (bitmap.GetEmpty()) return Fail("the picture is empty");
  Kind = page ? KindTIFF : KindBitmap;
  Width = bitmap.GetWidth();
  Height = bitmap.GetHeight();

  plat::TPixelFormat format = bitmap.PixelFormat();
  if (format == plat::pf8bit && !grey) {
    // An 8-bit bitmap can be written as DeviceGray without conversion only if its palette maps
    // each index to the grey of the same value. One different entry, or fewer than 256, sends it
    // through 24-bit RGB below.
    const auto& palette = bitmap.Palette();
    bool isGrey = palette.size() == 256;
    for (size_t i = 0; isGrey && i < palette.size(); ++i)
      isGrey = palette[i] == plat::RGBQuad(static_cast<uint8_t>(i), static_cast<uint8_t>(i),
                                           static_cast<uint8_t>(i));
    grey = isGrey;
  }
  // Only a page with photometric 5 keeps its 32 bits, as four CMYK samples. In other 32-bit
  // bitmaps the fourth byte is no colour, so they are reduced to 24 bits.
  const bool cmyk = page && page->Photometric == 5;
  if ((format == plat::pf8bit && !grey) || format == plat::pf15bit || format == plat::pf16bit ||
      format == plat::pf4bit || format == plat::pfCustom || format == plat::pfDevice ||
      (format == plat::pf32bit && !cmyk)) {
    bitmap.SetPixelFormat(plat::pf24bit);
    format = plat::pf24bit;
  }

  const auto w = static_cast<size_t>(Width);
  const auto h = static_cast<size_t>(Height);
  std::string samples;
  const char* space = "DeviceRGB";
  int32_t bits = 8;
  std::vector<int32_t> decode;
  if (format == plat::pf24bit) {
    samples.resize(w * h * 3);
    for (size_t y = 0; y < h; ++y) {
      const uint8_t* src = bitmap.ScanLine(static_cast<int32_t>(y));
      char* dst = samples.data() + y * w * 3;
      for (size_t x = 0; x < w; ++x) {
        // Bitmap rows hold blue, green, red, while PDF wants red first, so the outer two bytes
        // trade places.
        dst[3 * x] = static_cast<char>(src[3 * x + 2]);
        dst[3 * x + 1] = static_cast<char>(src[3 * x + 1]);
        dst[3 * x + 2] = static_cast<char>(src[3 * x]);
      }
    }
  } else if (format == plat::pf32bit) {
    // The TIFF reader keeps CMYK samples in reversed order.
    space = "DeviceCMYK";
    // Component c is read from byte 3 - c of the pixel, so cyan comes from the last byte and black
    // from the first.
    samples.resize(w * h * 4);
    for (size_t y = 0; y < h; ++y) {
      const uint8_t* src = bitmap.ScanLine(static_cast<int32_t>(y));
      char* dst = samples.data() + y * w * 4;
      for (size_t x = 0; x < w; ++x)
        for (size_t c = 0; c < 4; ++c) dst[4 * x + c] = static_cast<char>(src[4 * x + 3 - c]);
    }
  } else if (format == plat::pf1bit) {
    space = "DeviceGray";
    bits = 1;
    // PDF rows end on a whole byte, so 10 pixels take 2 bytes. Only that many are copied from each
    // bitmap row, which leaves out the row's padding.
    const size_t row = (w + 7) / 8;
    samples.resize(row * h);
    for (size_t y = 0; y < h; ++y)
      std::copy_n(bitmap.ScanLine(static_cast<int32_t>(y)), row, samples.data() + y * row);
    // Plain means that a 0 bit is black, as DeviceGray has it. A TIFF page says so with
    // photometric 1, a bitmap with a palette whose first colour has no red. Otherwise, and with an
    // empty palette, Decode [1 0] inverts the samples.
    bool plain;
    if (page) {
      plain = page->Photometric == 1;
    } else {
      const auto& palette = bitmap.Palette();
      plain = !palette.empty() && palette[0].rgbRed == 0;
    }
    decode = plain ? std::vector<int32_t>{0, 1} : std::vector<int32_t>{1, 0};
  } else {
    space = "DeviceGray";
    samples.resize(w * h);
    for (size_t y = 0; y < h; ++y)
      std::copy_n(bitmap.ScanLine(static_cast<int32_t>(y)), w, samples.data() + y * w);
  }

  const bool compress = Compress == 1;
  TPDFIndRef* mask = nullptr;
  // The mask becomes an object of its own first, because the image's SMask entry needs its
  // reference. It has the size of the image and 8 bits per sample.
  if (!softMask.empty()) {
    if (compress) softMask = FlateCompressText(softMask);
    TPDFStream* m = NewImageStream(std::move(softMask));
    TPDFDictionary* md = m->Dictionary();
    md->SetValue("Width", Owner->NewNumeric(Width));
    md->SetValue("Height", Owner->NewNumeric(Height));
    md->SetValue("ColorSpace", Owner->NewName("DeviceGray"));
    md->SetValue("BitsPerComponent", Owner->NewNumeric(8));
    if (compress) md->SetValue("Filter", Owner->NewName("FlateDecode"));
    mask = RegisterObject(m);
  }
  // This step and the Filter entry below hang on the same flag: compressed data without the entry,
  // or the entry without compression, would make the image unreadable.
  if (compress) samples = FlateCompressText(samples);
  TPDFStream* stream = NewImageStream(std::move(samples));
  TPDFDictionary* d = stream->Dictionary();
  d->SetValue("Width", Owner->NewNumeric(Width));
  d->SetValue("Height", Owner->NewNumeric(Height));
  d->SetValue("ColorSpace", Owner->NewName(space));
  d->SetValue("BitsPerComponent", Owner->NewNumeric(bits));
  if (compress) d->SetValue("Filter", Owner->NewName("FlateDecode"));
  if (!decode.empty()) d->SetValue("Decode", Owner->NewIntegerArray(decode));
  if (mask) d->SetValue("SMask", mask);
  return Register(stream);
}

bool TPDFImage::LoadGIF(plat::TStream& stream) {
  TPDFGIFDecoder gif;
  plat::TBitmap bitmap;
  std::string alpha;
  try {
    stream.SetPosition(0);
    gif.LoadFromStream(stream);
    if (!gif.VersionOK || gif.ReadError || gif.Blocks.empty() || gif.ScreenWidth == 0 ||
        gif.ScreenHeight == 0)
      return Fail("the GIF file cannot be decoded");
    // An animation is placed as its first frame. The screen outside that
    // frame and its transparent pixels become the soft mask.
    plat::TBitmap frame;
    // The frame is read below as four bytes per pixel, blue, green, red and alpha.
    gif.DrawToBitmap(frame, true, 1);
    const int32_t w = frame.Width(), h = frame.Height();
    bitmap.SetPixelFormat(plat::pf24bit);
    bitmap.SetSize(w, h);
    alpha.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
    bool transparent = false;
    for (int32_t y = 0; y < h; ++y) {
      const uint8_t* src = frame.ScanLine(y);
      uint8_t* dst = bitmap.ScanLine(y);
      for (int32_t x = 0; x < w; ++x, src += 4, dst += 3) {
        // Transparent pixels are white under the mask, for readers that
        // leave the mask out.
        const bool shown = src[3] != 0;
        // The choice is all or nothing: an alpha of 0 hides the pixel, and any other value shows
        // it in full, as GIF knows no partial transparency.
        dst[0] = shown ? src[0] : 255, dst[1] = shown ? src[1] : 255, dst[2] = shown ? src[2] : 255;
        alpha[static_cast<size_t>(y) * w + x] = static_cast<char>(shown ? 255 : 0);
        transparent |= !shown;
      }
    }
    // An empty mask tells LoadFromBitmap to write no SMask, so an opaque picture gets no second
    // object.
    if (!transparent) alpha.clear();
  } catch (const std::exception& e) {
    return Fail(std::string("the GIF file cannot be decoded: ") + e.what());
  }
  // Compression is switched on for this call only, since LoadFromBitmap reads the member, and the
  // caller's choice is put back after it.
  const int32_t kept = Compress;
  Compress = 1;
  const bool ok = LoadFromBitmap(bitmap, nullptr, false, std::move(alpha));
  Compress = kept;
  return ok;
}

// ---------------------------------------------------------------------------
// PNG

bool TPDFImage::LoadPNG(plat::TStream& stream, int32_t mode) {
  // Modes 0 and 3 write the colours without alpha, 1 and 4 the alpha alone, and 2, 5 and 6 both.
  // 16-bit colours are reduced in modes 3 and 5, 16-bit alpha in 2, 4 and 5. A negative mode
  // counts as 0.
  if (mode < 0) mode = 0;
  if (mode > 6) return Fail("PNG alpha mode " + std::to_string(mode) + " does not exist");
  TPNGReader png;
  png.TransparencyAsAlpha = mode != 0 && mode != 3;  // the modes that keep alpha
  png.Reduce16BitColor = mode == 3 || mode == 5;
  png.Reduce16BitAlpha = mode == 2 || mode == 4 || mode == 5;
  stream.SetPosition(0);
  png.LoadFromStream(stream);
  if (png.Width == 0 || png.Height == 0 || png.ColorData.empty())
    return Fail("the PNG file has no usable image data");
  const bool alphaOnly = mode == 1 || mode == 4;
  // Only the modes that write nothing but alpha fail without it; modes 2, 5 and 6 go on and write
  // an image with no SMask.
  if (alphaOnly && png.AlphaData.empty()) return Fail("the PNG file has no alpha channel");

  Kind = KindPNG;
  Width = png.Width;
  Height = png.Height;
  HorizontalResolution = png.DpiX;
  VerticalResolution = png.DpiY;
  ResolutionUnit = 2;
  // Samples of 16 bits came into PDF with version 1.5. The flag is raised only in modes that write
  // the part in question without reducing it.
  if ((mode == 0 || mode == 2 || mode == 6) && png.ColorBits == 16) NeedsPDF15 = true;
  if ((mode == 1 || mode == 6) && !png.AlphaData.empty() && png.AlphaBits == 16) NeedsPDF15 = true;

  TPDFIndRef* alpha = nullptr;
  // The reader hands over data that is already compressed, so FlateDecode is set whatever Compress
  // says.
  if (mode != 0 && mode != 3 && !png.AlphaData.empty()) {
    TPDFStream* s = NewImageStream(std::move(png.AlphaData));
    TPDFDictionary* d = s->Dictionary();
    d->SetValue("Width", Owner->NewNumeric(Width));
    d->SetValue("Height", Owner->NewNumeric(Height));
    d->SetValue("ColorSpace", Owner->NewName("DeviceGray"));
    d->SetValue("BitsPerComponent", Owner->NewNumeric(png.AlphaBits));
    d->SetValue("Filter", Owner->NewName("FlateDecode"));
    // In the alpha-only modes the grey alpha image is the picture itself, so it goes through
    // Register and the colours are not written.
    if (alphaOnly) return Register(s);
    alpha = RegisterObject(s);
  }

  TPDFStream* s = NewImageStream(std::move(png.ColorData));
  TPDFDictionary* d = s->Dictionary();
  d->SetValue("Width", Owner->NewNumeric(Width));
  d->SetValue("Height", Owner->NewNumeric(Height));
  switch (png.ColorType) {
    case 0:
    case 4: d->SetValue("ColorSpace", Owner->NewName("DeviceGray")); break;
    case 3: {
      std::string indexed;
      png.GetIndexedColorSpace(indexed);
      d->SetValue("ColorSpace", Owner->ParseText("[ /Indexed " + indexed + " ]"));
      break;
    }
    default: d->SetValue("ColorSpace", Owner->NewName("DeviceRGB")); break;
  }
  d->SetValue("BitsPerComponent", Owner->NewNumeric(png.ColorBits));
  d->SetValue("Filter", Owner->NewName("FlateDecode"));
  // Here the PNG rows keep their filter bytes, so the PDF reader has to undo them: Predictor 15
  // stands for PNG prediction. It needs Columns and BitsPerComponent to find the rows. A palette
  // image needs no Colors entry, as the default is 1.
  if (png.PassThrough) {
    std::string parms = "<< /Predictor 15 ";
    if (png.ColorType == 0) parms += "/Colors 1 ";
    if (png.ColorType == 2) parms += "/Colors 3 ";
    parms += "/BitsPerComponent " + std::to_string(png.ColorBits) + " /Columns " +
             std::to_string(Width) + " >>";
    d->SetValue("DecodeParms", Owner->ParseText(parms));
  }
  if (alpha) d->SetValue("SMask", alpha);
  return Register(s);
}

// ---------------------------------------------------------------------------
// TIFF

bool TPDFImage::LoadTIFF(plat::TStream& stream, int32_t option) {
  std::string data;
  if (!ReadWholeStream(stream, data)) return Fail("the picture file is too large");
  // A negative option asks for decoding of the page with that number, so -3 decodes page 3 even if
  // its strips could have been copied.
  if (option < 0) return LoadTIFFAsBitmap(data, -option);

  TPDFTIFF tiff;
  tiff.LoadFromString(data);
  if (!tiff.Valid || tiff.NumPages == 0) return Fail("the TIFF file is not valid or has no page");
  if (tiff.JPEGTagsSeen) return Fail("TIFF files with JPEG tables or old-style JPEG cannot be embedded");
  // Page numbers start at 1. An option of 0 means the first page, and a number past the end means
  // the last.
  const int32_t page = std::clamp<int32_t>(option, 1, tiff.NumPages);
  ResolutionUnit = 2;
  // Little-endian 16-bit samples cannot be copied into a PDF image.
  const bool littleEndian = data[0] == 'I';
  TTIFFPage record;
  tiff.GetPage(page, record);
  // PDF expects the high byte of a 16-bit sample first, so a file in the other byte order has to
  // be decoded instead of copied.
  if (littleEndian && record.BitsPerSample == 16) return LoadTIFFAsBitmap(data, page);
  return LoadTIFFPage(tiff, page, data);
}

// The page decoded through the platform's TIFF reader into a 24-bit bitmap
// and written as samples.
bool TPDFImage::LoadTIFFAsBitmap(const std::string& data, int32_t page) {
  plat::TBitmap bitmap;
  plat::TTIFFParams params;
  const int32_t count = plat::TIFFPageCount(data);
  if (count <= 0) return Fail("the TIFF file is not valid or has no page");
  // The page is counted from 1 here and from 0 in ReadTIFFPage, hence the page - 1 in the call
  // below.
  page = std::clamp(page, 1, count);
  const plat::TTIFFReadResult read =
      plat::ReadTIFFPage(data, page - 1, bitmap, params, kTIFFMaxPixels);
  if (!read.Opened || bitmap.GetEmpty()) return Fail("the TIFF page cannot be decoded: " + read.Error);
  // With 24 bits per pixel LoadFromBitmap needs neither a palette nor a photometric value, which
  // is why it gets no page record here and sets KindBitmap.
  bitmap.SetPixelFormat(plat::pf24bit);
  HorizontalResolution = static_cast<int32_t>(std::nearbyint(params.DpiX));
  VerticalResolution = static_cast<int32_t>(std::nearbyint(params.DpiY));
  const int32_t kept = Compress;
  Compress = 1;
  const bool ok = LoadFromBitmap(bitmap, nullptr, false);
  Compress = kept;
  return ok;
}

// Chooses the cheapest way that fits the page: strips copied as they are, then PackBits and JPEG
// data rewrapped, then the engine's own decoders, and last the platform's reader.
bool TPDFImage::LoadTIFFPage(TPDFTIFF& tiff, int32_t number, const std::string& data) {
  TTIFFPage page;
  tiff.GetPage(number, page);
  HorizontalResolution = page.XResolution;
  VerticalResolution = page.YResolution;
  // The loaders below divide by the number of strips and by the height, so neither may be zero
  // from here on.
  if (page.Width <= 0 || page.Height <= 0 || page.Strips.empty())
    return Fail("the TIFF page has no image data");

  const int32_t c = page.Compression;
  const int32_t components = PhotometricComponents(page.Photometric);
  const int32_t bits = page.BitsPerSample;
  const bool ccitt = c == kTIFFCompressionG4 || c == kTIFFCompressionG3_1D ||
                     c == kTIFFCompressionG3_2D;
  // Strips go into the file as they are when PDF has the filter and the
  // samples mean in PDF what they mean in the TIFF.
  bool passThrough = false;
  // The CCITT filter yields one bit per pixel in a single component, so pages that claim anything
  // else are not copied.
  if (ccitt) {
    passThrough = bits == 1 && page.SamplesPerPixel == 1 && page.Photometric <= 1;
  } else if (c == kTIFFCompressionNone || c == kTIFFCompressionLZW ||
             c == kTIFFCompressionDeflate) {
    // The samples must lie pixel by pixel with exactly the components of the colour space. An
    // extra sample or separate planes would shift the colours. A palette index may have 8 bits at
    // most in PDF, and a predictor above 2 is not passed on.
    passThrough = components > 0 && page.SamplesPerPixel == components &&
                  page.ExtraSamples == 0 && !page.Planar &&
                  (bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16) &&
                  (page.Photometric != 3 || bits <= 8) && page.Predictor <= 2;
  }
  if (passThrough) return LoadTIFFStrips(page);
  // An unknown photometric value up to 3 counts as one component here, so that a page with a
  // single sample can still pass.
  if (c == kTIFFCompressionPackBits && page.SamplesPerPixel == std::max(components, 1) &&
      (page.Photometric <= 3) && !page.Planar && bits >= 1 && bits <= 8)
    return LoadPackBitsPage(page);
  if (c == kTIFFCompressionJPEG) return LoadJPEGStrips(page);

  bool decoded = false;
  if (c == kTIFFCompressionNone) decoded = tiff.DecodeUncompressedPage(number);
  if (c == kTIFFCompressionLZW) decoded = tiff.DecodeLZWPage(number);
  if (decoded && tiff.WorkBitmap && !tiff.WorkBitmap->GetEmpty()) {
    // With one 8-bit sample per pixel the decoded values are taken as grey, which skips the
    // palette test in LoadFromBitmap.
    const bool grey = page.SamplesPerPixel == 1 && bits == 8;
    return LoadFromBitmap(*tiff.WorkBitmap, &page, grey);
  }
  // Every other layout goes through the platform's full TIFF reader.
  return LoadTIFFAsBitmap(data, number);
}

namespace {

// The colour space of a TIFF page's samples as PDF text, and its Decode.
std::string TIFFColorSpace(const TTIFFPage& page, std::string& decode) {
  decode.clear();
  switch (page.Photometric) {
    case 0:
      // Photometric 0 has white at zero, the reverse of DeviceGray, so Decode swaps the two ends.
      decode = "[ 1 0 ]";
      return "/DeviceGray";
    case 2: return "/DeviceRGB";
    case 3: {
      // An Indexed space states its highest index, not its number of colours: 4 bits give 15. The
      // table from TIFFPaletteHex is made with the same bits, so the two agree.
      const int32_t bits = std::clamp(page.BitsPerSample, 1, 8);
      return "[ /Indexed /DeviceRGB " + std::to_string((1 << bits) - 1) + " " +
             TIFFPaletteHex(page.ColorMap, bits) + " ]";
    }
    case 5: return "/DeviceCMYK";
    default: return "/DeviceGray";
  }
}

}  // namespace

bool TPDFImage::LoadTIFFStrips(const TTIFFPage& page) {
  Kind = KindTIFF;
  Width = page.Width;
  Height = page.Height;
  const auto n = static_cast<int32_t>(page.Strips.size());
  int32_t rowsPerStrip = page.RowsPerStrip;
  // Without a row count the height is shared out, rounded up: 100 rows in 3 strips give 34, and
  // the last strip takes the remaining 32.
  if (rowsPerStrip <= 0) rowsPerStrip = (page.Height + n - 1) / n;
  const int32_t c = page.Compression;
  const bool ccitt = c == kTIFFCompressionG4 || c == kTIFFCompressionG3_1D ||
                     c == kTIFFCompressionG3_2D;
  const int32_t bits = page.BitsPerSample > 0 ? page.BitsPerSample : (ccitt ? 1 : 8);
  if (bits == 16) NeedsPDF15 = true;

  std::string decode;
  std::string space = TIFFColorSpace(page, decode);
  // CCITT data holds white and black runs. With BlackIs1 the black runs
  // decode as 1, which shows black under Decode [ 1 0 ]: that is the
  // picture of a WhiteIsZero page. A BlackIsZero page shows its 0 bits
  // black, so the white runs come out black: no Decode there.
  if (ccitt) decode = page.Photometric == 0 ? "[ 1 0 ]" : "";

  // Builds the image for one strip but does not register it, because a single strip becomes the
  // picture itself while several become parts of a Form.
  auto makeStrip = [&](const std::string& bytes, int32_t rows) {
    std::string data = bytes;
    // With FillOrder 2 the first pixel is in the lowest bit of a byte. PDF filters read from the
    // highest bit, so each byte is mirrored in a copy of the strip.
    if (page.FillOrder == 2)
      for (char& ch : data) ch = static_cast<char>(ReverseBits(static_cast<uint8_t>(ch)));
    TPDFStream* s = NewImageStream(std::move(data));
    TPDFDictionary* d = s->Dictionary();
    d->SetValue("Width", Owner->NewNumeric(Width));
    d->SetValue("Height", Owner->NewNumeric(rows));
    d->SetValue("ColorSpace", Owner->ParseText(space));
    d->SetValue("BitsPerComponent", Owner->NewNumeric(bits));
    if (!decode.empty()) d->SetValue("Decode", Owner->ParseText(decode));
    if (c == kTIFFCompressionLZW || c == kTIFFCompressionDeflate) {
      d->SetValue("Filter", Owner->NewName(c == kTIFFCompressionLZW ? "LZWDecode" : "FlateDecode"));
      // Horizontal differencing undone by the reader's own predictor.
      if (page.Predictor == 2) {
        std::string parms = "<< /Predictor 2 /Colors " + std::to_string(page.SamplesPerPixel);
        // BitsPerComponent defaults to 8 in the parameters, so only other depths are written.
        // Columns is needed because its default is 1.
        if (bits != 8) parms += " /BitsPerComponent " + std::to_string(bits);
        parms += " /Columns " + std::to_string(Width) + " >>";
        d->SetValue("DecodeParms", Owner->ParseText(parms));
      }
    } else if (ccitt) {
      d->SetValue("Filter", Owner->NewName("CCITTFaxDecode"));
      // K tells the coding scheme: negative for Group 4, 0 for one-dimensional Group 3 and
      // positive for mixed one- and two-dimensional Group 3.
      const int k = c == kTIFFCompressionG4 ? -1 : (c == kTIFFCompressionG3_1D ? 0 : 1);
      std::string parms = "<< /K " + std::to_string(k) + " /Columns " + std::to_string(Width) +
                          " /Rows " + std::to_string(rows) + " /BlackIs1 true";
      if (page.EncodedByteAlign) parms += " /EncodedByteAlign true /EndOfLine true";
      d->SetValue("DecodeParms", Owner->ParseText(parms + " >>"));
    }
    return s;
  };

  if (n == 1) return Register(makeStrip(page.Strips[0], page.Height));

  // Several strips: images stacked from the top in a unit-square Form.
  TPDFDictionary* xobjects = Owner->NewDictionary();
  std::string content;
  double y = 1;
  int32_t left = page.Height;
  // left counts the rows still to place. It cuts the last strip down to the rows that remain, and
  // strips beyond the page height are ignored.
  for (int32_t i = 0; i < n && left > 0; ++i) {
    const int32_t rows = std::min(left, rowsPerStrip);
    left -= rows;
    TPDFStream* strip = makeStrip(page.Strips[static_cast<size_t>(i)], rows);
    const std::string name = "CorvaneIm" + UniqueTag();
    xobjects->SetValue(name, RegisterObject(strip));
    // The heights are shares of the unit square, and y is the lower edge of the strip. A page of
    // 100 rows with 40 per strip gives heights 0.4, 0.4 and 0.2 at y = 0.6, 0.2 and 0.
    const double h = static_cast<double>(rows) / page.Height;
    y -= h;
    content += "q 1 0 0 " + FloatToPDFNumber(h, Owner->Precision) + " 0 " +
               FloatToPDFNumber(y, Owner->Precision) + " cm /" + name + " Do Q\n";
  }
  TPDFStream* form = Owner->NewStream(content, true);
  TPDFDictionary* d = form->Dictionary();
  d->SetValue("Type", Owner->NewName("XObject"));
  d->SetValue("Subtype", Owner->NewName("Form"));
  d->SetValue("BBox", Owner->NewIntegerArray({0, 0, 1, 1}));
  TPDFDictionary* resources = Owner->NewDictionary();
  // The names used in the content resolve through these resources, so each Do above needs the
  // entry its loop pass made in xobjects.
  resources->SetValue("XObject", xobjects);
  d->SetValue("Resources", resources);
  return Register(form);
}

// PackBits uses the same run coding as PDF's RunLengthDecode, so the strips are joined without
// being decoded and only compressed once more.
bool TPDFImage::LoadPackBitsPage(const TTIFFPage& page) {
  Kind = KindTIFF;
  Width = page.Width;
  Height = page.Height;
  std::string joined;
  for (const auto& strip : page.Strips) joined += strip;
  std::string decode;
  const std::string space = TIFFColorSpace(page, decode);
  TPDFStream* s = NewImageStream(FlateCompressText(joined));
  TPDFDictionary* d = s->Dictionary();
  d->SetValue("Width", Owner->NewNumeric(Width));
  d->SetValue("Height", Owner->NewNumeric(Height));
  d->SetValue("ColorSpace", Owner->ParseText(space));
  if (!decode.empty()) d->SetValue("Decode", Owner->ParseText(decode));
  d->SetValue("BitsPerComponent", Owner->NewNumeric(page.BitsPerSample));
  // Filters are listed in the order a reader applies them: Flate comes off first and leaves the
  // run-length data.
  d->SetValue("Filter", Owner->ParseText("[ /FlateDecode /RunLengthDecode ]"));
  return Register(s);
}

// Each strip is a complete JPEG for LoadJPEG. One strip is the picture itself; several are
// registered as images and drawn by a Form.
bool TPDFImage::LoadJPEGStrips(const TTIFFPage& page) {
  const auto n = static_cast<int32_t>(page.Strips.size());
  const int32_t pageWidth = page.Width, pageHeight = page.Height;
  int32_t rowsPerStrip = page.RowsPerStrip;
  if (rowsPerStrip <= 0) rowsPerStrip = (pageHeight + n - 1) / n;
  if (n == 1) {
    if (!LoadJPEG(page.Strips[0])) return false;
  } else {
    // Each strip is placed from the top of its own rows down, as tall as
    // its JPEG data. Rows a padded last strip holds beyond the page fall
    // below the Form's box and are cut off, so no strip covers another.
    TPDFDictionary* xobjects = Owner->NewDictionary();
    std::string content;
    int32_t done = 0;
    for (int32_t i = 0; i < n && done < pageHeight; ++i) {
      // LoadJPEG overwrites Reference, Width and Height, so the lines below read the strip's own
      // object and height, and the page's size comes from the locals.
      if (!LoadJPEG(page.Strips[static_cast<size_t>(i)])) return false;
      const std::string name = "CorvaneIm" + UniqueTag();
      xobjects->SetValue(name, Reference);
      // With a page of 100 rows and 64 per strip, a second strip padded to 64 rows starts at top =
      // 0.36 with h = 0.64. It reaches down to -0.28, and the box cuts off what lies below 0.
      const double top = 1 - static_cast<double>(done) / pageHeight;
      const double h = static_cast<double>(Height) / pageHeight;
      content += "q 1 0 0 " + FloatToPDFNumber(h, Owner->Precision) + " 0 " +
                 FloatToPDFNumber(top - h, Owner->Precision) + " cm /" + name + " Do Q ";
      // Progress follows the rows per strip and not the height in the JPEG data, so padding does
      // not move the strips after it.
      done += std::min(rowsPerStrip, pageHeight - done);
    }
    TPDFStream* form = Owner->NewStream(content, false);
    TPDFDictionary* d = form->Dictionary();
    d->SetValue("Type", Owner->NewName("XObject"));
    d->SetValue("Subtype", Owner->NewName("Form"));
    d->SetValue("BBox", Owner->NewIntegerArray({0, 0, 1, 1}));
    TPDFDictionary* resources = Owner->NewDictionary();
    resources->SetValue("XObject", xobjects);
    d->SetValue("Resources", resources);
    // Replaces the Reference and Dictionary of the last strip, so that the picture is now the
    // Form.
    Register(form);
  }
  // LoadJPEG left the size and resolution of a strip in these members; they are set back to those
  // of the page.
  Kind = KindJPEG;
  Width = pageWidth;
  Height = pageHeight;
  HorizontalResolution = page.XResolution;
  VerticalResolution = page.YResolution;
  ResolutionUnit = 2;
  return true;
}

// ---------------------------------------------------------------------------
// Masks

void TPDFImage::SetColorKeyMask(double lowRed, double lowGreen, double lowBlue, double highRed,
                                double highGreen, double highBlue) {
  // Each limit runs from 0 to 1 and is scaled to the sample range of the image. Images of another
  // kind, such as 16-bit, CMYK or 8-bit palette ones and Forms made of strips, are left without a
  // mask.
  if (!Dictionary) return;
  // Written so that a value that is not a number fails the first comparison and becomes 0.
  auto clamp01 = [](double v) { return v > 0 ? (v > 1 ? 1.0 : v) : 0.0; };
  auto byte = [&](double v) {
    return static_cast<int32_t>(std::nearbyint(clamp01(v) * 255)) % 256;
  };
  const int32_t bits = Dictionary->GetInteger("BitsPerComponent", 0);
  // A palette or other array colour space is no name, so name stays empty and neither of the 8-bit
  // cases applies.
  auto* space = dynamic_cast<TPDFName*>(Dictionary->GetValue("ColorSpace", true));
  const std::string name = space ? space->Value() : "";
  TPDFArray* mask = nullptr;
  if (bits == 1) {
    // The array holds a lowest and highest sample for each component in turn. With one bit the red
    // limits alone decide, rounded to 0 or 1; with 8 bits a limit of 0.5 becomes 128.
    mask = Owner->NewIntegerArray({static_cast<int32_t>(std::nearbyint(clamp01(lowRed))),
                                   static_cast<int32_t>(std::nearbyint(clamp01(highRed)))});
  } else if (bits == 8 && name == "DeviceGray") {
    mask = Owner->NewIntegerArray({byte(lowRed), byte(highRed)});
  } else if (bits == 8 && name == "DeviceRGB") {
    mask = Owner->NewIntegerArray({byte(lowRed), byte(highRed), byte(lowGreen), byte(highGreen),
                                   byte(lowBlue), byte(highBlue)});
  }
  if (mask) Dictionary->SetValue("Mask", mask);
}

// Uses the numbers that ImageMaskKind returns: 1 for a stencil under Mask, 2 for a grey image
// under SMask. Any other kind is refused, and an entry already there is replaced. The object
// itself is not looked up here.
bool TPDFImage::SetMaskReference(int32_t number, int32_t generation, uint8_t kind) {
  if (!Dictionary || (kind != 1 && kind != 2)) return false;
  Dictionary->SetValue(kind == 1 ? "Mask" : "SMask", Owner->NewIndRef(number, generation));
  return true;
}

namespace {

// A null pointer or an object of another type fails the cast and counts as unequal, so callers
// need no test of their own.
bool IsNumber(const TPDFObject* obj, double value) {
  auto* n = dynamic_cast<const TPDFNumeric*>(obj);
  return n && n->Value() == value;
}

}  // namespace

// Tells how this image could mask another one: 1 as a stencil, 2 as a soft mask, 0 not at all. The
// result fits the kind parameter of SetMaskReference.
uint8_t TPDFImage::ImageMaskKind() const {
  if (!Dictionary) return 0;
  // An image that carries a mask of its own cannot serve as a mask.
  if (Dictionary->GetValue("Mask", false) || Dictionary->GetValue("SMask", false)) return 0;
  auto* colorSpace = dynamic_cast<TPDFName*>(Dictionary->GetValue("ColorSpace", true));
  auto* imageMask = dynamic_cast<TPDFBoolean*>(Dictionary->GetValue("ImageMask", true));
  if (!imageMask || !imageMask->Value())
    return colorSpace && colorSpace->Value() == "DeviceGray" ? 2 : 0;

  // A stencil mask: one bit per sample, a plain or inverted Decode, no
  // colour space (ISO 32000-1, 8.9.6.2).
  if (TPDFObject* bits = Dictionary->GetValue("BitsPerComponent", true))
    if (!IsNumber(bits, 1)) return 0;
  // A missing Decode or BitsPerComponent is accepted, since a stencil has defaults for both. A
  // Decode that is present must be exactly [0 1] or [1 0].
  if (TPDFObject* decode = Dictionary->GetValue("Decode", true)) {
    auto* a = dynamic_cast<TPDFArray*>(decode);
    if (!a || a->Count() != 2) return 0;
    bool plain = IsNumber(PDFItem(a, 0), 0) && IsNumber(PDFItem(a, 1), 1);
    bool inverted = IsNumber(PDFItem(a, 0), 1) && IsNumber(PDFItem(a, 1), 0);
    if (!plain && !inverted) return 0;
  }
  return colorSpace ? 0 : 1;
}

}  // namespace engine
