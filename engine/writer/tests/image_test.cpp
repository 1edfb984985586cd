// Image objects: picture detection, the JPEG header scan, and the objects
// written for each picture road, compared as PDF tokens.
#include "engine/writer/CorvaneImage.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/CorvaneDocument.h"
#include "engine/core/CorvaneFlate.h"
#include "engine/core/CorvaneObjects.h"
#include "engine/images/CorvanePNG.h"
#include "platform/PlatStreams.h"
#include "testing/TestSupport.h"

namespace engine {
namespace {

// The trailing slash is part of each folder string, so tests append the bare file name. The
// adjacent literals join at compile time, which needs both macros to expand to string literals.
const std::string kData = CORVANE_TEST_DATA "/images/";
const std::string kPictures = CORVANE_SOURCE_DIR "/engine/images/tests/data/pictures/";
const std::string kTIFFs = CORVANE_SOURCE_DIR "/engine/images/tests/data/tiff/";

// A file that cannot be read is reported with its path through EXPECT, since ASSERT needs a void
// function. The caller carries on with whatever bytes it got, so its own checks may then fail as
// well.
std::string ReadFixture(const std::string& path) {
  std::string bytes;
  EXPECT_TRUE(testsupport::ReadFile(path, bytes)) << path;
  return bytes;
}

// PDF text as tokens: delimiters split from their neighbours, the Length
// entry (which depends on the data) left out.
std::vector<std::string> Tokens(const std::string& text) {
  // A doubled << or >> is split off as one token, while a single < stays joined to its hexadecimal
  // string. A slash gets a blank in front only, so it stays with its name: "<</Width 8/Length
  // 40>>" gives <<, /Width, 8 and >>.
  std::string spaced;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if ((c == '<' || c == '>') && i + 1 < text.size() && text[i + 1] == c) {
      spaced += std::string(" ") + c + c + " ";
      ++i;
    } else if (c == '[' || c == ']' || c == '/') {
      spaced += std::string(" ") + c + (c == '/' ? "" : " ");
    } else {
      spaced += c;
    }
  }
  std::vector<std::string> out;
  std::istringstream in(spaced);
  for (std::string t; in >> t;) {
    // The whole token must match, so a key such as /Length1 is kept. Just one token is dropped
    // after it, which fits a direct number; a reference such as 5 0 R would leave 0 R in the list.
    if (t == "/Length") {
      in >> t;
      continue;
    }
    out.push_back(t);
  }
  return out;
}

// Single blanks between tokens make two dictionaries comparable as text, key order included.
// Expected text has to go through Tokens as well, or be written with exactly this spacing.
std::string Joined(const std::vector<std::string>& tokens) {
  std::string s;
  for (const auto& t : tokens) s += (s.empty() ? "" : " ") + t;
  return s;
}

// A document to write into, and images loaded from bytes.
struct Writer {
  // Images get this document's structure as a raw pointer, and the streams the helpers return are
  // not owned by the caller. Each test therefore declares its Writer before the images it loads,
  // so that the images are destroyed first.
  TPDFDocument doc;
  Writer() { doc.NewDocumentSkeleton(); }

  // The meaning of option depends on the picture: an alpha mode for PNG, a page choice for TIFF.
  // The image is returned after a failed load too, so that the caller can look at LoadError and
  // Reference.
  std::unique_ptr<TPDFImage> Load(const std::string& bytes, int32_t option, bool expectOK = true) {
    auto image = std::make_unique<TPDFImage>(doc.Structure.get(), "Im1");
    // Set before the load, because loading is what writes the image's objects; the bitmap tests
    // then expect /FlateDecode.
    image->Compress = 1;
    plat::TMemoryStream stream;
    stream.SetBytes(bytes);
    EXPECT_EQ(image->LoadFromStream(stream, option), expectOK) << image->LoadError;
    return image;
  }
  // Gives nullptr for a null reference and for an object that is not a stream, so tests check the
  // pointer before they use it or compare it with nullptr to prove absence.
  TPDFStream* Stream(const TPDFIndRef* ref) {
    return ref ? dynamic_cast<TPDFStream*>(doc.ObjectByNumber(ref->ObjectNumber)) : nullptr;
  }
  TPDFStream* Stream(TPDFObject* obj) {
    auto* ref = dynamic_cast<TPDFIndRef*>(obj);
    // This calls the overload above and not itself: adding const to a TPDFIndRef pointer is a
    // better match than converting it to its base class. A missing or direct value becomes a null
    // reference here and ends as nullptr.
    return Stream(ref);
  }
  // The image streams a Form lists, in the order its content draws them.
  std::vector<TPDFStream*> FormImages(TPDFImage& image) {
    // Stays empty when the image has no XObject resources, as with a picture written as a single
    // image. Callers check the size before they index.
    std::vector<TPDFStream*> out;
    auto* res = dynamic_cast<TPDFDictionary*>(image.Dictionary->GetValue("Resources", true));
    auto* xobj = res ? dynamic_cast<TPDFDictionary*>(res->GetValue("XObject", true)) : nullptr;
    if (!xobj) return out;
    // An entry that does not lead to a stream is kept as nullptr, so the list's length is still
    // the number of entries.
    for (const auto& e : xobj->Entries()) out.push_back(Stream(e.Value));
    return out;
  }
};

// A missing dictionary gives an empty string, so a load that wrote nothing shows up as a text
// mismatch and not as a null dereference.
std::string DictText(const TPDFDictionary* d) { return d ? Joined(Tokens(d->WriteToString())) : ""; }

// A PNG of unfiltered rows (each row's samples, without the filter byte),
// with PLTE and tRNS chunks when given.
std::string MakePNG(int32_t w, int32_t h, uint8_t depth, uint8_t colourType, const std::vector<std::string>& rows,
                    const std::string& plte, const std::string& trns) {
  auto be32 = [](std::string& s, uint32_t v) {
    for (int i = 3; i >= 0; --i) s.push_back(static_cast<char>(v >> (8 * i)));
  };
  // The length field counts the data alone, while the checksum covers the type and the data. IEND,
  // with no data, has length 0 and a checksum over its four type letters.
  auto chunk = [&](const std::string& type, const std::string& data) {
    std::string c;
    be32(c, static_cast<uint32_t>(data.size()));
    const std::string body = type + data;
    c += body;
    be32(c, PNGCrc32(body.data(), body.size()));
    return c;
  };
  std::string ihdr;
  be32(ihdr, static_cast<uint32_t>(w));
  be32(ihdr, static_cast<uint32_t>(h));
  // After depth and colour type come compression, filter method and interlace, all 0; the rows are
  // therefore stored once each, from top to bottom.
  ihdr += std::string{static_cast<char>(depth), static_cast<char>(colourType), 0, 0, 0};
  std::string raw;
  // Filter type 0 means the row's bytes are stored as they are, so tests can state sample values
  // directly. The byte is needed in front of each row even so.
  for (const std::string& r : rows) raw += std::string(1, '\0') + r;
  std::string png("\x89PNG\r\n\x1A\n", 8);
  png += chunk("IHDR", ihdr);
  // The order matters to PNG readers: the palette comes before tRNS, and both before IDAT.
  if (!plte.empty()) png += chunk("PLTE", plte);
  if (!trns.empty()) png += chunk("tRNS", trns);
  return png + chunk("IDAT", FlateCompressText(raw)) + chunk("IEND", "");
}

// The 22-byte header of a placeable metafile: key, ten words, checksum.
std::string PlaceableWMFHeader(bool goodChecksum) {
  std::string wmf("\xD7\xCD\xC6\x9A", 4);
  wmf += std::string(16, '\x01');
  // The checksum is the exclusive or of the ten little-endian words before it. Here the key gives
  // 0xCDD7 and 0x9AC6, and the eight words 0x0101 cancel out, so the sum is 0x5711, stored as 0x11
  // 0x57. The wrong one differs in its lowest bit alone.
  uint16_t sum = 0;
  for (int i = 0; i < 20; i += 2)
    sum ^= static_cast<uint16_t>(static_cast<uint8_t>(wmf[i]) | static_cast<uint8_t>(wmf[i + 1]) << 8);
  if (!goodChecksum) sum ^= 1;
  wmf += static_cast<char>(sum & 0xFF);
  wmf += static_cast<char>(sum >> 8);
  return wmf;
}

TEST(ImageDetect, SignaturesInOrder) {
  const std::string wmfGood = PlaceableWMFHeader(true);
  const std::string wmfBad = PlaceableWMFHeader(false);
  // An enhanced metafile is known by two things together: a first record of type 1, and the
  // signature " EMF" at offset 40.
  std::string emf(100, '\0');
  emf[0] = 1;
  emf.replace(40, 4, " EMF");

  // The two BM rows differ in byte 6 only, the first of the four reserved bytes. Two letters are a
  // weak signature, so those bytes have to be zero for a BMP.
  struct Case {
    const char* what;
    std::string bytes;
    TPDFImage::TPictureType type;
  } cases[] = {
      {"placeable WMF", wmfGood, TPDFImage::PictureWMF},
      {"WMF key with a wrong checksum", wmfBad, TPDFImage::PictureUnknown},
      {"EMF", emf, TPDFImage::PictureEMF},
      {"BMP", std::string("BM\0\0\0\0\0\0\0\0", 10), TPDFImage::PictureBMP},
      {"BM with reserved words set", std::string("BM\0\0\0\0\1\0\0\0", 10), TPDFImage::PictureUnknown},
      {"JPEG", "\xFF\xD8\xFF", TPDFImage::PictureJPEG},
      {"TIFF big-endian", "MM\0*", TPDFImage::PictureTIFF},
      {"TIFF little-endian", "II*\0", TPDFImage::PictureTIFF},
      {"PNG", "\x89PNG\r\n\x1A\n", TPDFImage::PicturePNG},
      {"PNG cut short", "\x89PNG\r\n", TPDFImage::PictureUnknown},
      {"GIF87a", "GIF87a", TPDFImage::PictureGIF},
      {"GIF89a", "GIF89a", TPDFImage::PictureGIF},
      {"GIF of no version", "GIF88a", TPDFImage::PictureUnknown},
      {"empty", "", TPDFImage::PictureUnknown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    plat::TMemoryStream s;
    s.SetBytes(c.bytes);
    // The stream is left at its end on purpose. Detection has to look at the start wherever the
    // stream stands, and to leave the position at 0 even when the type is unknown.
    s.SetPosition(s.Size());
    EXPECT_EQ(TPDFImage::DetectImageType(s), c.type);
    EXPECT_EQ(s.Position(), 0);
  }
}

TEST(ImageJPEG, HeaderScan) {
  // A unit of -1 with densities of 0 means that no resolution was found. Unit 0 is a JFIF density
  // without a unit, a mere aspect ratio, and 1 is dots per inch.
  struct Case {
    const char* file;
    int32_t width, height, components;
    int32_t hres, vres, unit;
    bool adobe;
  } cases[] = {
      {"cmyk_adobe.jpg", 16, 8, 4, 0, 0, -1, true},
      {"cmyk_plain.jpg", 16, 8, 4, 0, 0, -1, false},
      {"grey.jpg", 8, 8, 1, 1, 1, 0, false},
      // JFIF with unit 0, then Exif: the Exif resolution in dots per inch.
      {"jfif0_exif300.jpg", 8, 4, 3, 300, 300, 1, false},
      // Exif alone: no resolution is taken.
      {"exif_only.jpg", 8, 4, 3, 0, 0, -1, false},
      {"jfif_dpi.jpg", 8, 4, 3, 150, 75, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const TJPEGHeaderInfo info = ScanJPEGHeader(ReadFixture(kData + c.file));
    EXPECT_EQ(info.Width, c.width);
    EXPECT_EQ(info.Height, c.height);
    EXPECT_EQ(info.Components, c.components);
    EXPECT_EQ(info.AdobeMarker, c.adobe);
    EXPECT_EQ(info.HorizontalDensity, c.hres);
    EXPECT_EQ(info.VerticalDensity, c.vres);
    EXPECT_EQ(info.DensityUnit, c.unit);
  }
  // Truncated and hostile headers end the scan without a frame.
  const std::string grey = ReadFixture(kData + "grey.jpg");
  // Each cut falls before the frame header is complete. A width of 0 is how the scan says that it
  // found no frame.
  for (size_t cut : {0, 1, 2, 3, 5, 20}) EXPECT_EQ(ScanJPEGHeader(grey.substr(0, cut)).Width, 0);
  // Any number of 0xFF fill bytes may stand before a marker, so the scan has to skip the run and
  // still stop at the end of the data.
  EXPECT_EQ(ScanJPEGHeader(std::string("\xFF\xD8") + std::string(1000, '\xFF')).Width, 0);
  // A segment's length counts its own two bytes, so 0 is impossible; a scan that trusted it would
  // not move forward properly.
  EXPECT_EQ(ScanJPEGHeader(std::string("\xFF\xD8\xFF\xE0\x00\x00", 6)).Width, 0);
}

// An Exif block with one directory entry (Tag, Type, Value) spliced in
// after the start of a JPEG; Ifd moves the directory's offset.
std::string WithExif(const std::string& Jpeg, bool Little, uint16_t Tag, uint16_t Type, uint16_t Value,
                     uint32_t Ifd = 8) {
  // The TIFF block inside Exif, where offsets count from its first byte. It holds an 8-byte
  // header, a 2-byte entry count, one 12-byte entry and a 4-byte link to the next directory: 26
  // bytes in all.
  std::string t;
  auto u16 = [&](uint32_t v) {
    if (Little) t += {char(v & 0xFF), char(v >> 8 & 0xFF)};
    else t += {char(v >> 8 & 0xFF), char(v & 0xFF)};
  };
  auto u32 = [&](uint32_t v) {
    // The halves are swapped along with the bytes: 8 is written as 08 00 00 00 in little-endian
    // order and as 00 00 00 08 in big-endian order.
    if (Little) u16(v & 0xFFFF), u16(v >> 16);
    else u16(v >> 16), u16(v & 0xFFFF);
  };
  t += Little ? "II" : "MM";
  u16(42);
  // Only the pointer changes with Ifd; the directory itself is written right behind the header, at
  // offset 8, whatever the value.
  u32(Ifd);
  u16(1);
  // A short fills the first two bytes of the four-byte value field in either byte order, so the
  // zero padding comes after it.
  u16(Tag), u16(Type), u32(1), u16(Value), u16(0);
  u32(0);
  const std::string body = std::string("Exif\0\0", 6) + t;
  // The segment length includes its own two bytes but not the marker: 6 bytes of "Exif\0\0" and 26
  // of directory data give 34, written high byte first even when the block inside is
  // little-endian.
  const size_t len = body.size() + 2;
  return Jpeg.substr(0, 2) + "\xFF\xE1" + char(len >> 8) + char(len & 0xFF) + body + Jpeg.substr(2);
}

TEST(ImageJPEG, ExifOrientation) {
  const std::string grey = ReadFixture(kData + "grey.jpg");
  // Without an Exif block the orientation is 1, the upright one. The refused entries below fall
  // back to the same value.
  EXPECT_EQ(ScanJPEGHeader(grey).Orientation, 1);
  // Only tag 0x0112 as a short with a value from 1 to 8 counts. The offset 0xFFFFFFF0 lies so near
  // the top of 32 bits that a bounds check adding to it in 32 bits would wrap round and pass.
  struct Case {
    const char* what;
    std::string data;
    int32_t orientation;
  } cases[] = {
      {"little-endian 6", WithExif(grey, true, 0x0112, 3, 6), 6},
      {"big-endian 8", WithExif(grey, false, 0x0112, 3, 8), 8},
      {"mirrored 2", WithExif(grey, true, 0x0112, 3, 2), 2},
      {"out of range", WithExif(grey, true, 0x0112, 3, 9), 1},
      {"zero", WithExif(grey, false, 0x0112, 3, 0), 1},
      {"not a short", WithExif(grey, true, 0x0112, 4, 6), 1},
      {"another tag", WithExif(grey, true, 0x0110, 3, 6), 1},
      {"directory outside the block", WithExif(grey, true, 0x0112, 3, 6, 0xFFFFFFF0), 1},
      {"directory cut short", WithExif(grey, true, 0x0112, 3, 6, 20), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const TJPEGHeaderInfo info = ScanJPEGHeader(c.data);
    EXPECT_EQ(info.Orientation, c.orientation);
    // A bad Exif block must not end the scan: the frame header behind it still has to be found.
    EXPECT_EQ(info.Width, 8);
  }
  // A quarter turn exchanges the sides; every matrix keeps the unit square.
  for (int32_t o = 0; o <= 9; ++o) {
    // The loop runs one past each end of the valid range, so 0 and 9 must count as not turned and
    // still give a usable matrix.
    EXPECT_EQ(ExifOrientationSwapsSides(o), o >= 5 && o <= 8) << o;
    const std::array<double, 6> m = ExifOrientationMatrix(o);
    for (double x : {0.0, 1.0})
      for (double y : {0.0, 1.0}) {
        // The six numbers are in PDF order, a b c d e f. With the quarter turn 0 1 -1 0 1 0, the
        // corner (1, 1) goes to u = -1 + 1 = 0 and v = 1. The exact comparison works because the
        // entries are whole numbers.
        const double u = m[0] * x + m[2] * y + m[4], v = m[1] * x + m[3] * y + m[5];
        EXPECT_TRUE((u == 0 || u == 1) && (v == 0 || v == 1)) << o;
      }
  }
}

TEST(ImageJPEG, WrittenUnchangedWithColourSpace) {
  struct Case {
    const char* file;
    const char* dict;
    // The image's ResolutionUnit is one above the DensityUnit that the header scan reports for the
    // same file: -1, nothing found, becomes 0, and JFIF unit 0 becomes 1.
    int32_t unit;
  } cases[] = {
      // Adobe-marked CMYK data is stored complemented: inverted Decode.
      {"cmyk_adobe.jpg",
       "<< /Type /XObject /Subtype /Image /Width 16 /Height 8 /ColorSpace /DeviceCMYK "
       "/Decode [ 1 0 1 0 1 0 1 0 ] /BitsPerComponent 8 /Filter /DCTDecode >>",
       0},
      {"cmyk_plain.jpg",
       "<< /Type /XObject /Subtype /Image /Width 16 /Height 8 /ColorSpace /DeviceCMYK "
       "/BitsPerComponent 8 /Filter /DCTDecode >>",
       0},
      {"grey.jpg",
       "<< /Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceGray "
       "/BitsPerComponent 8 /Filter /DCTDecode >>",
       1},
      {"exif_only.jpg",
       "<< /Type /XObject /Subtype /Image /Width 8 /Height 4 /ColorSpace /DeviceRGB "
       "/BitsPerComponent 8 /Filter /DCTDecode >>",
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    Writer w;
    const std::string bytes = ReadFixture(kData + c.file);
    auto image = w.Load(bytes, 0);
    EXPECT_EQ(image->Kind, TPDFImage::KindJPEG);
    EXPECT_EQ(DictText(image->Dictionary), Joined(Tokens(c.dict)));
    EXPECT_EQ(image->ResolutionUnit, c.unit);
    ASSERT_NE(w.Stream(image->Reference), nullptr);
    // The stream's raw data equals the whole file: the JPEG is neither decoded nor cut, and its
    // markers go into the PDF with it.
    EXPECT_EQ(w.Stream(image->Reference)->Data, bytes);
  }
  Writer w;
  // Start and end markers alone are enough to be detected as JPEG, but with no frame there is no
  // size or colour space to write, so the load fails.
  w.Load("\xFF\xD8\xFF\xD9", 0, false);
}

TEST(ImageBitmap, BMPFormats) {
  struct Case {
    const char* file;
    const char* space;
    int32_t bits;
    const char* decode;  // nullptr: none
    int32_t dpi;
  } cases[] = {
      // Palette entry 0 is black: the bits read as they are.
      {"mono_black0.bmp", "DeviceGray", 1, "[ 0 1 ]", 96},
      {"pal8_colour.bmp", "DeviceRGB", 8, nullptr, 96},
      {"grey8.bmp", "DeviceGray", 8, nullptr, 96},
      {"rgb24_72dpi.bmp", "DeviceRGB", 8, nullptr, 72},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    Writer w;
    auto image = w.Load(ReadFixture(kData + c.file), 0);
    EXPECT_EQ(image->Kind, TPDFImage::KindBitmap);
    const std::string dict = DictText(image->Dictionary);
    EXPECT_NE(dict.find(std::string("/ColorSpace /") + c.space), std::string::npos) << dict;
    EXPECT_NE(dict.find("/BitsPerComponent " + std::to_string(c.bits)), std::string::npos) << dict;
    EXPECT_NE(dict.find("/Filter /FlateDecode"), std::string::npos) << dict;
    // The search for /Decode rules out /DecodeParms too. It does not trip over /FlateDecode, where
    // the slash stands before Flate.
    if (c.decode)
      EXPECT_NE(dict.find(Joined(Tokens(std::string("/Decode ") + c.decode))), std::string::npos) << dict;
    else
      EXPECT_EQ(dict.find("/Decode"), std::string::npos) << dict;
    // BMP headers give pixels per metre, so the value has to be converted and rounded: 72 dots per
    // inch is about 2835 per metre, which would come back as 72.009.
    EXPECT_EQ(image->HorizontalResolution, c.dpi);
  }
  // The samples of a colour palette picture, red then blue, as RGB.
  Writer w;
  auto image = w.Load(ReadFixture(kData + "pal8_colour.bmp"), 0);
  // Three bytes for each pixel show that the palette was resolved into colours and that no indices
  // were kept.
  EXPECT_EQ(w.Stream(image->Reference)->DecodedData().substr(0, 6), std::string("\xFF\0\0\0\0\xFF", 6));
}

TEST(ImageBitmap, GIFComposedOrRefused) {
  Writer w;
  auto image = w.Load(ReadFixture(kData + "small.gif"), 0);
  EXPECT_EQ(image->Kind, TPDFImage::KindBitmap);
  EXPECT_EQ(image->Width, 6);
  // The first two pixels, one green and one yellow, as RGB from the decoded picture.
  EXPECT_EQ(w.Stream(image->Reference)->DecodedData().substr(0, 6), std::string("\0\x80\0\xFF\xFF\0", 6));

  // Decoder errors come back as a failed load, never as an exception.
  const std::string good = ReadFixture(kData + "small.gif");
  // Thirteen bytes are the GIF signature and the screen descriptor, so the third input has a sound
  // start and then 0xFF bytes where its colour table and blocks should be.
  for (const std::string& bad : {ReadFixture(kData + "cut.gif"), std::string("GIF89a"),
                                 good.substr(0, 13) + std::string(40, '\xFF')}) {
    Writer v;
    auto failed = v.Load(bad, 0, false);
    EXPECT_FALSE(failed->LoadError.empty());
  }
}

TEST(ImageBitmap, AnimatedGIFPlacesItsFirstFrameWithItsMask) {
  // Two 4 x 2 frames: red with one pixel of the transparent index, then
  // all blue.
  Writer w;
  auto image = w.Load(ReadFixture(kData + "animated.gif"), 0);
  EXPECT_EQ(image->Width, 4);
  const std::string colour = w.Stream(image->Reference)->DecodedData();
  // 4 x 2 pixels of three bytes each. The ASSERT stops the test before the loop reads past a
  // shorter result.
  ASSERT_EQ(colour.size(), 24u);
  for (size_t i = 0; i < 8; ++i) {
    // Nothing is promised about the colour of a transparent pixel. The other seven must be red,
    // which also shows that the blue second frame was not drawn over the first.
    if (i == 2) continue;  // under the mask
    EXPECT_EQ(colour.substr(3 * i, 3), std::string("\xFF\0\0", 3)) << i;
  }
  TPDFStream* mask = w.Stream(image->Dictionary->GetValue("SMask", false));
  ASSERT_NE(mask, nullptr) << DictText(image->Dictionary);
  // One byte for each pixel, with 0 for transparent: just pixel 2, the one the colour check leaves
  // out.
  EXPECT_EQ(mask->DecodedData(), std::string("\xFF\xFF\0\xFF\xFF\xFF\xFF\xFF", 8));
  // A picture without transparent pixels gets no mask.
  auto plain = w.Load(ReadFixture(kData + "small.gif"), 0);
  EXPECT_EQ(plain->Dictionary->GetValue("SMask", false), nullptr);
}

TEST(ImageLoad, RefusedInputs) {
  const std::string wmf = PlaceableWMFHeader(true);
  Writer w;
  // The checksum is right, so the bytes pass detection as a metafile and the refusal comes from
  // the load, with a message that says why.
  auto metafile = w.Load(wmf + std::string(100, '\0'), 1, false);
  EXPECT_NE(metafile->LoadError.find("metafile"), std::string::npos) << metafile->LoadError;
  w.Load("not a picture", 0, false);

  // Without a document to number its objects the image writes nothing.
  TPDFStructure loose;
  TPDFImage image(&loose, "Im1");
  plat::TMemoryStream s;
  s.SetBytes(ReadFixture(kData + "grey.jpg"));
  EXPECT_FALSE(image.LoadFromStream(s, 0));
  EXPECT_EQ(image.Reference, nullptr);
}

TEST(ImagePNG, AlphaModes) {
  // Modes 0 to 2 keep 16-bit colour and 3 to 5 reduce it to 8 bits; in each group the order is
  // colour alone, alpha alone, both. Mode 6 keeps both at 16 bits, where mode 2 cuts the mask to
  // 8. In the rows that load, pdf15 is true exactly where a 16-bit image is written, since PDF
  // allows those from version 1.5.
  struct Case {
    const char* file;
    int32_t mode;
    bool ok;
    int32_t colourBits;  // 0: no colour image is the result
    int32_t maskBits;    // 0: no soft mask
    bool pdf15;
  } cases[] = {
      {"rgba16_adam7.png", 0, true, 16, 0, true},
      {"rgba16_adam7.png", -4, true, 16, 0, true},  // negative taken as 0
      {"rgba16_adam7.png", 1, true, 0, 16, true},   // alpha alone
      {"rgba16_adam7.png", 2, true, 16, 8, true},   // the application's mode
      {"rgba16_adam7.png", 3, true, 8, 0, false},
      {"rgba16_adam7.png", 4, true, 0, 8, false},
      {"rgba16_adam7.png", 5, true, 8, 8, false},
      {"rgba16_adam7.png", 6, true, 16, 16, true},
      {"rgba16_adam7.png", 7, false, 0, 0, false},  // no such mode
      {"ga8.png", 2, true, 8, 8, false},
      {"rgb8_filters.png", 2, true, 8, 0, false},  // no alpha: no mask
      {"rgb8_filters.png", 1, false, 0, 0, false},
      {"rgb8_filters.png", 4, false, 0, 0, false},
      {"grey16.png", 3, true, 8, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " mode " + std::to_string(c.mode));
    Writer w;
    auto image = w.Load(ReadFixture(kPictures + c.file), c.mode, c.ok);
    // Checked before the failed rows are skipped, so a refused load must not raise the PDF version
    // either.
    EXPECT_EQ(image->NeedsPDF15, c.pdf15);
    if (!c.ok) {
      EXPECT_FALSE(image->LoadError.empty());
      continue;
    }
    EXPECT_EQ(image->Kind, TPDFImage::KindPNG);
    EXPECT_EQ(image->ResolutionUnit, 2);
    const std::string dict = DictText(image->Dictionary);
    if (c.colourBits == 0) {
      // Alpha alone is written as an ordinary grey image. Comparing the whole dictionary also
      // proves that it has no SMask or Decode entry.
      EXPECT_EQ(dict, Joined(Tokens("<< /Type /XObject /Subtype /Image /Width 5 /Height 6 "
                                    "/ColorSpace /DeviceGray /BitsPerComponent " +
                                    std::to_string(c.maskBits) + " /Filter /FlateDecode >>")));
      continue;
    }
    EXPECT_NE(dict.find("/BitsPerComponent " + std::to_string(c.colourBits)), std::string::npos) << dict;
    TPDFStream* mask = w.Stream(image->Dictionary->GetValue("SMask", false));
    if (c.maskBits == 0) {
      EXPECT_EQ(mask, nullptr) << dict;
    } else {
      ASSERT_NE(mask, nullptr) << dict;
      EXPECT_NE(DictText(mask->Dictionary()).find("/ColorSpace /DeviceGray /BitsPerComponent " +
                                                  std::to_string(c.maskBits)),
                std::string::npos);
    }
  }
}

TEST(ImagePNG, TransparencyChunkGivesASoftMask) {
  // Palette entries with alpha, a grey key and a 16-bit RGB key (the last
  // pixel differs from the key in its low blue byte only, so it stays
  // opaque even when the colours are reduced to 8 bits).
  const std::string rgbKey("\x12\x34\x56\x78\x9A\xBC", 6);
  // The key must be compared at full depth, before any reduction: cut to 8 bits, both pixels are
  // 12 56 9A and the second would turn transparent as well.
  const std::string rgb16 = MakePNG(2, 1, 16, 2, {rgbKey + std::string("\x12\x34\x56\x78\x9A\xBD", 6)}, "", rgbKey);
  // The key takes two bytes even for 8-bit samples, so 00 80 means the sample 0x80. The rows 00 80
  // FF and 80 00 80 then give the alpha FF 00 FF, 00 FF 00.
  const std::string grey8 = MakePNG(3, 2, 8, 0, {std::string("\x00\x80\xFF", 3), std::string("\x80\x00\x80", 3)}, "",
                                    std::string("\x00\x80", 2));
  // All palette entries opaque: nothing to mask.
  const std::string opaque = MakePNG(2, 1, 8, 3, {std::string("\x00\x01", 2)}, std::string(6, '\x40'),
                                     std::string("\xFF\xFF", 2));
  struct Case {
    const char* name;
    std::string png;
    int32_t mode;
    std::string alpha;  // the soft mask's samples; empty: no mask
    int32_t colourBits;
  } cases[] = {
      {"palette", ReadFixture(kPictures + "pal4_trns.png"), 2,
       std::string("\xFF\x80\xFF\x80\xFF\x80\x00\xFF\x00\xFF\x00\xFF"
                   "\xFF\xFF\xFF\xFF\xFF\xFF\x80\xFF\x80\xFF\x80\xFF",
                   24),
       4},
      {"grey key", grey8, 2, std::string("\xFF\x00\xFF\x00\xFF\x00", 6), 8},
      {"16-bit RGB key", rgb16, 2, std::string("\x00\xFF", 2), 16},
      {"16-bit RGB key reduced", rgb16, 5, std::string("\x00\xFF", 2), 8},
      {"colour only", grey8, 0, "", 8},
      {"opaque palette", opaque, 2, "", 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Writer w;
    auto image = w.Load(c.png, c.mode);
    const std::string dict = DictText(image->Dictionary);
    EXPECT_NE(dict.find("/BitsPerComponent " + std::to_string(c.colourBits)), std::string::npos) << dict;
    TPDFStream* mask = w.Stream(image->Dictionary->GetValue("SMask", false));
    if (c.alpha.empty()) {
      EXPECT_EQ(mask, nullptr) << dict;
      continue;
    }
    ASSERT_NE(mask, nullptr) << dict;
    EXPECT_NE(DictText(mask->Dictionary()).find("/ColorSpace /DeviceGray /BitsPerComponent 8"), std::string::npos);
    // In the palette picture each index looks up its alpha: the first row's bytes 03 03 03 are the
    // indices 0 3 0 3 0 3, and its mask row FF 80 FF 80 FF 80 gives index 0 the alpha FF and index
    // 3 the alpha 80.
    EXPECT_EQ(mask->DecodedData(), c.alpha);
  }
  // The palette picture keeps its indices, unpacked from the row filters.
  Writer w;
  auto image = w.Load(ReadFixture(kPictures + "pal4_trns.png"), 2);
  EXPECT_EQ(w.Stream(image->Reference)->DecodedData(),
            std::string("\x03\x03\x03\x14\x14\x14\x25\x25\x25\x30\x30\x30", 12));
  // The row filters are already undone in this mode, so a predictor entry would make a reader undo
  // them a second time. Mode 0 keeps the filters and has the entry.
  EXPECT_EQ(image->Dictionary->GetValue("DecodeParms", false), nullptr);
}

TEST(ImagePNG, PassThroughKeepsRowFilters) {
  struct Case {
    const char* file;
    const char* tail;
  } cases[] = {
      {"rgb8_filters.png",
       "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode /DecodeParms << "
       "/Predictor 15 /Colors 3 /BitsPerComponent 8 /Columns 9 >> >>"},
      {"pal4_trns.png", "/DecodeParms << /Predictor 15 /BitsPerComponent 4 /Columns 6 >> >>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    Writer w;
    auto image = w.Load(ReadFixture(kPictures + c.file), 0);
    const std::string dict = DictText(image->Dictionary);
    const std::string tail = Joined(Tokens(c.tail));
    // Guards the subtraction on the next line: the sizes are unsigned, so a dictionary shorter
    // than the tail would wrap to a huge start position and substr would throw.
    ASSERT_GE(dict.size(), tail.size());
    EXPECT_EQ(dict.substr(dict.size() - tail.size()), tail) << dict;
  }
  Writer w;
  auto image = w.Load(ReadFixture(kPictures + "pal4_trns.png"), 0);
  EXPECT_NE(DictText(image->Dictionary).find("/ColorSpace [ /Indexed /DeviceRGB "), std::string::npos);
}

TEST(ImageTIFF, PassThroughStripsAndForms) {
  // Two strips of 24 and 16 rows: the upper one first.
  const std::string stack = "q 1 0 0 0.6 0 0.4 cm /A Do Q q 1 0 0 0.4 0 0 cm /B Do Q";
  struct Case {
    const char* file;
    std::vector<std::string> strips;  // each strip's dictionary
    const char* content;              // the Form's content, names as /A, /B
  } cases[] = {
      {"g4_two_strips_black0.tif",
       {"<< /Type /XObject /Subtype /Image /Width 64 /Height 24 /ColorSpace /DeviceGray "
        "/BitsPerComponent 1 /Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns 64 "
        "/Rows 24 /BlackIs1 true >> >>",
        "<< /Type /XObject /Subtype /Image /Width 64 /Height 16 /ColorSpace /DeviceGray "
        "/BitsPerComponent 1 /Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns 64 "
        "/Rows 16 /BlackIs1 true >> >>"},
       stack.c_str()},
      // WhiteIsZero: the decoded black runs shown black.
      {"g4_two_strips_white0.tif",
       {"<< /Type /XObject /Subtype /Image /Width 64 /Height 24 /ColorSpace /DeviceGray "
        "/BitsPerComponent 1 /Decode [ 1 0 ] /Filter /CCITTFaxDecode /DecodeParms << /K -1 "
        "/Columns 64 /Rows 24 /BlackIs1 true >> >>",
        "<< /Type /XObject /Subtype /Image /Width 64 /Height 16 /ColorSpace /DeviceGray "
        "/BitsPerComponent 1 /Decode [ 1 0 ] /Filter /CCITTFaxDecode /DecodeParms << /K -1 "
        "/Columns 64 /Rows 16 /BlackIs1 true >> >>"},
       stack.c_str()},
      // Deflate with horizontal differencing needs the predictor too.
      {"deflate_pred2_two_strips.tif",
       {"<< /Type /XObject /Subtype /Image /Width 48 /Height 16 /ColorSpace /DeviceRGB "
        "/BitsPerComponent 8 /Filter /FlateDecode /DecodeParms << /Predictor 2 /Colors 3 "
        "/Columns 48 >> >>",
        "<< /Type /XObject /Subtype /Image /Width 48 /Height 14 /ColorSpace /DeviceRGB "
        "/BitsPerComponent 8 /Filter /FlateDecode /DecodeParms << /Predictor 2 /Colors 3 "
        "/Columns 48 >> >>"},
       "q 1 0 0 0.5333 0 0.4667 cm /A Do Q q 1 0 0 0.4667 0 0 cm /B Do Q"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    Writer w;
    auto image = w.Load(ReadFixture(kData + c.file), 0);
    EXPECT_EQ(image->Kind, TPDFImage::KindTIFF);
    EXPECT_EQ(image->ResolutionUnit, 2);
    EXPECT_EQ(image->HorizontalResolution, 200);
    const std::string form = DictText(image->Dictionary);
    EXPECT_NE(form.find("/Subtype /Form"), std::string::npos) << form;
    EXPECT_NE(form.find("/BBox [ 0 0 1 1 ]"), std::string::npos) << form;
    const std::vector<TPDFStream*> strips = w.FormImages(*image);
    // Must hold before the loops below, which index the expected strips and the two short names by
    // the same count.
    ASSERT_EQ(strips.size(), c.strips.size());
    for (size_t i = 0; i < strips.size(); ++i)
      EXPECT_EQ(DictText(strips[i]->Dictionary()), Joined(Tokens(c.strips[i])));
    // The content names the strips in order.
    std::string content = w.Stream(image->Reference)->DecodedData();
    auto* res = dynamic_cast<TPDFDictionary*>(image->Dictionary->GetValue("Resources", true));
    auto* xobj = dynamic_cast<TPDFDictionary*>(res->GetValue("XObject", true));
    const char* names[] = {"A", "B"};
    // The generated names are replaced by A and B in the order of the resource entries, so the
    // comparison also fails if the content draws the strips the other way round. A name that the
    // content lacks makes replace throw, which fails the test.
    for (int32_t i = 0; i < xobj->Count(); ++i) {
      const std::string name = xobj->EntryAt(i).Key->Value();
      EXPECT_EQ(name.rfind("CorvaneIm", 0), 0u);
      content.replace(content.find(name), name.size(), names[i]);
    }
    EXPECT_EQ(Joined(Tokens(content)), Joined(Tokens(c.content)));
  }
}

TEST(ImageTIFF, OtherRoads) {
  // In the PackBits row the filters are listed in decoding order: the strips keep their run-length
  // coding and Flate is wrapped round it, so a reader undoes Flate first.
  struct Case {
    std::string file;
    uint8_t kind;
    const char* dict;  // whole dictionary, or a part when partial
    bool partial;
  } cases[] = {
      {kData + "deflate_pred2.tif", TPDFImage::KindTIFF,
       "<< /Type /XObject /Subtype /Image /Width 48 /Height 30 /ColorSpace /DeviceRGB "
       "/BitsPerComponent 8 /Filter /FlateDecode /DecodeParms << /Predictor 2 /Colors 3 "
       "/Columns 48 >> >>",
       false},
      {kTIFFs + "rgb_lzw_pred.tif", TPDFImage::KindTIFF,
       "/Filter /LZWDecode /DecodeParms << /Predictor 2 /Colors 3 /Columns 37 >>", true},
      // PackBits strips joined into one image, whatever their number.
      {kData + "packbits_grey.tif", TPDFImage::KindTIFF,
       "<< /Type /XObject /Subtype /Image /Width 40 /Height 20 /ColorSpace /DeviceGray "
       "/BitsPerComponent 8 /Filter [ /FlateDecode /RunLengthDecode ] >>",
       false},
      {kData + "palette4.tif", TPDFImage::KindTIFF,
       "/ColorSpace [ /Indexed /DeviceRGB 15 <00FF12 10FF12 20FF12 30FF12 40FF12 50FF12 "
       "60FF12 70FF12 80FF12 90FF12 A0FF12 B0FF12 C0FF12 D0FF12 E0FF12 F0FF12> ] "
       "/BitsPerComponent 4",
       true},
      // Palette of 8 bits, uncompressed: copied as it is.
      {kTIFFs + "palette.tif", TPDFImage::KindTIFF, "/ColorSpace [ /Indexed /DeviceRGB 255 <", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    Writer w;
    auto image = w.Load(ReadFixture(c.file), 1);
    EXPECT_EQ(image->Kind, c.kind);
    std::string dict = DictText(image->Dictionary);
    // A page of several strips: its first strip.
    if (dict.find("/Subtype /Form") != std::string::npos) {
      // The row then describes one strip and not the Form around it; a picture with a single strip
      // is compared directly.
      const auto strips = w.FormImages(*image);
      ASSERT_FALSE(strips.empty());
      dict = DictText(strips[0]->Dictionary());
    }
    std::string want = Joined(Tokens(c.dict));
    if (c.partial) {
      // Hexadecimal strings compare without their inner blanks.
      std::string flat = want;
      std::erase(flat, ' ');
      std::string flatDict = dict;
      std::erase(flatDict, ' ');
      EXPECT_NE(flatDict.find(flat), std::string::npos) << dict << " " << image->LoadError;
    } else {
      EXPECT_EQ(dict, want);
    }
  }
}

TEST(ImageTIFF, FillOrderReversesEveryByte) {
  Writer a, b;
  auto plain = a.Load(ReadFixture(kData + "g4_two_strips_black0.tif"), 0);
  auto reversed = b.Load(ReadFixture(kData + "g4_fill2.tif"), 0);
  const auto sa = a.FormImages(*plain), sb = b.FormImages(*reversed);
  ASSERT_EQ(sa.size(), 2u);
  ASSERT_EQ(sb.size(), 2u);
  // Data is the encoded strip, before any filter is undone. The bits of each byte have to be
  // turned round on loading, 0x01 to 0x80, because the PDF fax filter reads the high bit first.
  for (size_t i = 0; i < 2; ++i) EXPECT_EQ(sa[i]->Data, sb[i]->Data);
}

TEST(ImageTIFF, JPEGStripsStackedInAForm) {
  Writer w;
  auto image = w.Load(ReadFixture(kData + "jpeg_two_strips_padded.tif"), 0);
  EXPECT_EQ(image->Kind, TPDFImage::KindJPEG);
  EXPECT_EQ(image->Width, 32);
  EXPECT_EQ(image->Height, 20);
  const auto strips = w.FormImages(*image);
  ASSERT_EQ(strips.size(), 2u);
  // Both strips keep the coded height of 16, although the page has 20 rows and the second strip
  // fills just 4 of them.
  for (TPDFStream* s : strips) EXPECT_NE(DictText(s->Dictionary()).find("/Height 16 "), std::string::npos);
  // The padded last strip hangs below the box from the foot of the first.
  std::string content = w.Stream(image->Reference)->Data;
  EXPECT_NE(content.find("q 1 0 0 0.8 0 0.2 cm /"), std::string::npos) << content;
  EXPECT_NE(content.find("q 1 0 0 0.8 0 -0.6 cm /"), std::string::npos) << content;
}

TEST(ImageTIFF, PageChoiceAndRefusals) {
  const std::string twoPages = ReadFixture(kData + "two_pages.tif");
  struct Case {
    // Pages count from 1, and 0 means the first as well. A negative option chooses the page by its
    // absolute value and has it decoded to a bitmap, where a positive one keeps the TIFF data.
    int32_t option;
    int32_t width;
    uint8_t kind;
  } cases[] = {
      {0, 30, TPDFImage::KindTIFF},  {1, 30, TPDFImage::KindTIFF},
      {2, 50, TPDFImage::KindTIFF},  {9, 50, TPDFImage::KindTIFF},  // past the end: the last
      {-2, 50, TPDFImage::KindBitmap},  // drawn as a bitmap
      {-1, 30, TPDFImage::KindBitmap},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    Writer w;
    auto image = w.Load(twoPages, c.option);
    EXPECT_EQ(image->Width, c.width);
    EXPECT_EQ(image->Kind, c.kind);
  }
  // JPEG tables, a broken header and a file with no page are refused.
  for (const std::string& bad :
       {ReadFixture(kTIFFs + "rgb_jpeg.tif"), std::string("II*\0\0\0\0\0", 8), std::string("MM\0*", 4)}) {
    Writer w;
    auto image = w.Load(bad, 0, false);
    EXPECT_EQ(image->Reference, nullptr);
  }
}

TEST(ImageTIFF, PaletteHex) {
  // A TIFF colour map lists all reds, then all greens, then all blues, in 16 bits each. Entry 0 is
  // therefore FFFF 8000 1234, giving FF8012, and entry 1 is 0000 7F00 ABCD, giving 007FAB. With 2
  // bits the step between the colours stays a third of the map's length, 2, and not the 4 entries
  // asked for.
  std::vector<int32_t> map = {0xFFFF, 0x0000, 0x8000, 0x7F00, 0x1234, 0xABCD};
  // Two entries of a 1-bit palette: high bytes of red, green, blue.
  EXPECT_EQ(TIFFPaletteHex(map, 1), "<FF8012007FAB>");
  // A short map is padded with zeros to 2^bits entries.
  EXPECT_EQ(TIFFPaletteHex(map, 2), "<FF8012007FAB000000000000>");
  // An empty map still gives a full palette, two black entries here, so the string's length fits
  // the bit depth.
  EXPECT_EQ(TIFFPaletteHex({}, 1), "<000000000000>");
}

TEST(ImageMasks, ColourKeyAndReferences) {
  Writer w;
  auto grey = w.Load(ReadFixture(kData + "grey8.bmp"), 0);
  // The three minima come first, then the three maxima; a grey image uses the first of each.
  // Values are scaled to the sample range and clamped: 0.2 x 255 = 51, and 1.5 becomes 255.
  grey->SetColorKeyMask(0.2, 0, 0, 1.5, 0, 0);
  EXPECT_NE(DictText(grey->Dictionary).find("/Mask [ 51 255 ]"), std::string::npos);
  auto rgb = w.Load(ReadFixture(kData + "rgb24_72dpi.bmp"), 0);
  // The entry is written as a minimum and maximum pair for each colour, unlike the argument order.
  // Halves round up: 0.1 x 255 = 25.5 gives 26, and 0.5 gives 128.
  rgb->SetColorKeyMask(0, 0.5, 1, 0.1, 0.6, 1);
  EXPECT_NE(DictText(rgb->Dictionary).find("/Mask [ 0 26 128 153 255 255 ]"), std::string::npos);
  auto mono = w.Load(ReadFixture(kData + "mono_black0.bmp"), 0);
  // With 1-bit samples the range is 0 to 1, so 0.4 rounds to 0 and 0.6 to 1.
  mono->SetColorKeyMask(0.4, 0, 0, 0.6, 0, 0);
  EXPECT_NE(DictText(mono->Dictionary).find("/Mask [ 0 1 ]"), std::string::npos);
  auto jpeg = w.Load(ReadFixture(kData + "grey.jpg"), 0);
  EXPECT_EQ(jpeg->ImageMaskKind(), 2);

  // The last argument chooses the entry: 2 writes /SMask, 1 writes /Mask, and 3 is refused with
  // false.
  EXPECT_TRUE(rgb->SetMaskReference(12, 0, 2));
  EXPECT_NE(DictText(rgb->Dictionary).find("/SMask 12 0 R"), std::string::npos);
  EXPECT_FALSE(rgb->SetMaskReference(12, 0, 3));
  EXPECT_TRUE(grey->SetMaskReference(7, 1, 1));
  // The reference takes the place of the colour key set on this image above, as both use the /Mask
  // entry.
  EXPECT_NE(DictText(grey->Dictionary).find("/Mask 7 1 R"), std::string::npos);
  // The kind is 0 even with a /Mask entry set, so it does not tell whether the image has a mask.
  EXPECT_EQ(grey->ImageMaskKind(), 0);
}

}  // namespace
}  // namespace engine
