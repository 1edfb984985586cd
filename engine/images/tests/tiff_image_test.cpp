// The multi-page TIFF graphic: pages, saving and inserting, assignment, the
// PDF image data, and its refusals.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/CorvaneFilters.h"
#include "engine/images/CorvaneTIFF.h"
#include "engine/images/TIFFImage.h"
#include "platform/PlatText.h"
#include "testing/TestSupport.h"

namespace engine {
namespace {

namespace fs = std::filesystem;

// Gives the path in UTF-16, the form handed to LoadFromFile; Fixture below gives the bytes of the
// same files for tests that load from a stream or damage the data first.
std::u16string FixturePath(const std::string& name) {
  return plat::Utf8ToUtf16(std::string(CORVANE_TEST_DATA) + "/tiff/" + name);
}

std::string Fixture(const std::string& name) {
  return testsupport::ReadFile(std::string(CORVANE_TEST_DATA) + "/tiff/" + name);
}

// Returns the exact text of the exception that f throws, or an empty string when f returns
// normally, so callers can compare messages letter for letter. Only types derived from
// std::exception are caught; anything else passes on to the test framework.
std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

// The process id in the name keeps test processes running side by side out of each other's files.
// The destructor removes the directory even when an ASSERT leaves the test early.
struct TempDir {
  fs::path path = fs::temp_directory_path() / ("tiff_image_" + std::to_string(::getpid()));
  TempDir() { fs::create_directories(path); }
  ~TempDir() { fs::remove_all(path); }
};

// Draws a picture that depends only on the size and format, so a test can draw it again later as
// the expected result. Channel values wrap at 256: in a 19 by 7 picture the last pixel has blue
// (18 + 6) * 12 = 288, stored as 32.
void Pattern(plat::TBitmap& b, int32_t w, int32_t h, plat::TPixelFormat format = plat::pf24bit) {
  // Emptied first, so the format changes while there are no old pixels to convert.
  b.SetSize(0, 0);
  b.SetPixelFormat(plat::pf24bit);
  b.SetSize(w, h);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      b.SetPixel(x, y, plat::RGBColor(uint8_t(x * 9), uint8_t(y * 13), uint8_t((x + y) * 12)));
  // Converting after drawing sends the saved and the expected picture through the same colour
  // reduction, so any loss there is equal on both sides.
  if (format != plat::pf24bit) b.SetPixelFormat(format);
}

TEST(TIFFImage, PagesAndRefusals) {
  TTIFFImage image;
  EXPECT_TRUE(image.Empty());
  image.LoadFromFile(FixturePath("three_pages.tif"));
  EXPECT_FALSE(image.Empty());
  EXPECT_EQ(image.GetPageCount(), 3);
  EXPECT_EQ(image.Width(), 30);
  EXPECT_EQ(image.GetDpiX(), 100);
  // Page indexes start at 0, so with three pages 3 is the first one refused.
  EXPECT_EQ(ErrorOf([&] { image.SetPageIndex(3); }), "Image index is out of bounds.");
  EXPECT_EQ(ErrorOf([&] { image.SetPageIndex(-1); }), "Image index is out of bounds.");
  image.SetPageIndex(2);  // from the file
  EXPECT_EQ(image.Width(), 45);
  EXPECT_EQ(image.GetDpiX(), 200);
  EXPECT_EQ(image.GetDpiY(), 100);

  // From a stream that is gone by the time the page is chosen.
  TTIFFImage fromStream;
  {
    plat::TMemoryStream stream;
    stream.SetBytes(Fixture("three_pages.tif"));
    fromStream.LoadFromStream(stream);
  }
  fromStream.SetPageIndex(1);
  EXPECT_EQ(fromStream.Width(), 21);
  // Photometric 3 is a palette picture: choosing a page also refreshes IOParams, not just the
  // bitmap.
  EXPECT_EQ(fromStream.IOParams.Photometric, 3);
  // A resolution of 0 vertically takes the horizontal one.
  fromStream.IOParams.DpiX = 150;
  fromStream.IOParams.DpiY = 0;
  EXPECT_EQ(fromStream.GetDpiY(), 150);

  TTIFFImage fresh;
  // With a page count of 2 set by hand, index 1 passes the range check, and the refusal has to
  // come from there being no loaded data behind it.
  fresh.IOParams.PageCount = 2;
  EXPECT_EQ(ErrorOf([&] { fresh.SetPageIndex(1); }), "Invalid image.");
  EXPECT_EQ(ErrorOf([&] { fresh.SetTransparent(true); }), "Can not use tranparency for a TIFF");
  plat::TBitmap bitmap(2, 2);
  EXPECT_EQ(ErrorOf([&] { fresh.Assign(bitmap); }), "Source is not a TTIFFImage");
  plat::TMemoryStream notTiff;
  notTiff.SetBytes("not a picture");
  // Only the presence of an error matters here; its text is left open.
  EXPECT_NE(ErrorOf([&] { fresh.LoadFromStream(notTiff); }), "");
}

TEST(TIFFImage, FailedPageDoesNotStopLaterLoads) {
  // The damage below starts at byte 8 because the first eight bytes are the TIFF header, which
  // holds the byte order and the offset of the first IFD. Without them the directory could not be
  // found at all.
  std::string cut = Fixture("rgb_lzw_pred.tif");
  TTIFFImage image;
  plat::TMemoryStream stream;
  // The LZW strips lie before the IFD: damage them, keep the directory.
  for (size_t i = 8; i < 200; ++i) cut[i] = '\xFF';
  stream.SetBytes(cut);
  image.LoadFromStream(stream);
  // A page that fails to decode raises no exception from the load; this flag is the sign of it.
  // The same image is then loaded again to show that the flag is cleared.
  EXPECT_TRUE(image.Aborting);
  stream.SetBytes(Fixture("rgb_ii.tif"));
  image.LoadFromStream(stream);
  EXPECT_FALSE(image.Aborting);
  EXPECT_EQ(image.Bitmap.Width(), 37);
}

// Every compression the writer offers reads back with the same pixels
// (JPEG: close), in a file of one page per compression.
TEST(TIFFImage, WritesEachCompression) {
  using plat::TTIFFCompression;
  // The format goes with the compression: the three fax codings are given 1-bit pages.
  struct Case {
    const char* name;
    TTIFFCompression kind;
    plat::TPixelFormat format;
    double tolerance;  // mean channel difference allowed (0: identical)
  };
  const std::vector<Case> cases = {
      {"none", TTIFFCompression::Uncompressed, plat::pf24bit, 0},
      {"lzw", TTIFFCompression::LZW, plat::pf24bit, 0},
      {"deflate", TTIFFCompression::Deflate, plat::pf24bit, 0},
      {"packbits", TTIFFCompression::PackBits, plat::pf8bit, 0},
      {"g3 1-D", TTIFFCompression::G3_1D, plat::pf1bit, 0},
      {"g3 2-D", TTIFFCompression::G3_2D, plat::pf1bit, 0},
      {"g4", TTIFFCompression::G4, plat::pf1bit, 0},
      {"jpeg", TTIFFCompression::JPEG, plat::pf24bit, 8},
  };
  plat::TMemoryStream file;
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    TTIFFImage page;
    Pattern(page.Bitmap, 19, 7, cases[i].format);
    page.IOParams.Compression = cases[i].kind;
    // The index equals the number of pages already in the stream, so each save adds its page at
    // the end and case i can be read back as page i.
    page.IOParams.PageIndex = static_cast<int32_t>(i);
    page.IOParams.DpiX = page.IOParams.DpiY = 300;
    page.SaveToStream(file);
  }
  TTIFFImage back;
  file.SetPosition(0);
  back.LoadFromStream(file);
  ASSERT_EQ(back.GetPageCount(), static_cast<int32_t>(cases.size()));
  TPDFTIFF parsed;
  parsed.LoadFromString(file.Bytes());
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    back.SetPageIndex(static_cast<int32_t>(i));
    // Checked for each page, since a failed decode shows in this flag and not as an exception.
    EXPECT_FALSE(back.Aborting);
    EXPECT_EQ(back.IOParams.Compression, cases[i].kind);
    EXPECT_EQ(back.GetDpiX(), 300);
    plat::TBitmap expected;
    Pattern(expected, 19, 7, cases[i].format);
    double total = 0;
    for (int32_t y = 0; y < 7; ++y)
      for (int32_t x = 0; x < 19; ++x) {
        const plat::TColor a = back.Bitmap.GetPixel(x, y), b = expected.GetPixel(x, y);
        // Lossless kinds stop at the first differing pixel and name its position; JPEG goes on and
        // only adds up its differences.
        if (cases[i].tolerance == 0) ASSERT_EQ(a, b) << x << "," << y;
        for (int shift : {0, 8, 16}) total += std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF));
      }
    // The sum covers 19 * 7 * 3 = 399 channel values, so a tolerance of 8 allows a total of 3192.
    EXPECT_LE(total / (19 * 7 * 3), cases[i].tolerance);
  }
}

TEST(TIFFImage, SaveToFileTruncatesAndInserts) {
  TempDir dir;
  const fs::path target = dir.path / "out.tif";
  const std::u16string name = plat::Utf8ToUtf16(target.string());
  // Filler far longer than the page to be saved: if the file were overwritten without being cut,
  // the rest of the filler would show in the comparison. The temporary stream closes the file at
  // the end of this statement.
  std::ofstream(target, std::ios::binary) << std::string(100000, 'x');
  TTIFFImage page;
  Pattern(page.Bitmap, 5, 4);
  page.SaveToFile(name);
  plat::TMemoryStream alone;
  page.SaveToStream(alone);
  EXPECT_EQ(testsupport::ReadFile(target), alone.Bytes());  // no old tail

  // Page index 1 of a three-page file: the new page comes second.
  fs::copy_file(std::string(CORVANE_TEST_DATA) + "/tiff/three_pages.tif", target,
                fs::copy_options::overwrite_existing);
  page.IOParams.PageIndex = 1;
  page.SaveToFile(name);
  TPDFTIFF t;
  t.LoadFromString(testsupport::ReadFile(target));
  // Stops here on a wrong count, because the next lines index four records.
  ASSERT_EQ(t.NumPages, 4);
  const std::vector<int32_t> widths = {t.PageRecords[0].Width, t.PageRecords[1].Width, t.PageRecords[2].Width,
                                       t.PageRecords[3].Width};
  // The file had widths 30, 21 and 45; the new page of width 5 moves the last two back by one.
  EXPECT_EQ(widths, (std::vector<int32_t>{30, 5, 21, 45}));
  // No temporary file may stay beside the target after the save.
  EXPECT_FALSE(fs::exists(target.string() + ".~tmp"));
}

TEST(TIFFImage, AssignAddsALastPage) {
  TTIFFImage source;
  source.LoadFromFile(FixturePath("rgb_ii.tif"));
  // Made different from the horizontal 300, so that copying one resolution into both would be
  // noticed.
  source.IOParams.DpiY = 150;

  plat::TMemoryStream two;
  {
    TTIFFImage first, second;
    Pattern(first.Bitmap, 3, 3);
    first.SaveToStream(two);
    Pattern(second.Bitmap, 4, 4);
    second.IOParams.PageIndex = 1;
    second.SaveToStream(two);
  }
  TTIFFImage reader;
  two.SetPosition(0);
  reader.LoadFromStream(two);
  ASSERT_EQ(reader.GetPageCount(), 2);
  // Assign takes over the picture but keeps the reader's place in its own file: with two pages
  // loaded, the next save goes in as the third.
  reader.Assign(source);
  EXPECT_EQ(reader.IOParams.DpiX, 300);
  EXPECT_EQ(reader.IOParams.DpiY, 150);  // both resolutions kept
  reader.SaveToStream(two);
  TPDFTIFF t;
  t.LoadFromString(two.Bytes());
  ASSERT_EQ(t.NumPages, 3);
  EXPECT_EQ(t.PageRecords[2].Width, 37);

  // An image that has loaded nothing has no pages to follow, so after Assign its save starts the
  // file anew and the three pages in the stream give way to one.
  TTIFFImage fresh;
  fresh.Assign(source);
  fresh.SaveToStream(two);
  t.LoadFromString(two.Bytes());
  EXPECT_EQ(t.NumPages, 1);
}

// Early change means that the code width grows one code sooner, as TIFF does and as PDF assumes by
// default. The encoder must follow the same rule or the codes after the first width change would
// be misread.
std::string LZWDecode(std::string_view data) {
  TPDFLZWDecompressor lzw;
  lzw.EarlyChange = true;
  return lzw.DecodeText(data);
}

TEST(TIFFImage, CreatePDFStream) {
  struct Case {
    const char* file;
    int32_t compression;
    const char* filter;
    const char* colorSpace;
    bool whiteIsZero;
    int32_t bits;
  };
  const std::vector<Case> cases = {
      // Group 3 in fill order 2 comes out as Group 4 in fill order 1.
      {"bilevel_g3_fill2.tif", 4, "CCITTFaxDecode", "DeviceGray", false, 1},
      {"bilevel_g4.tif", 4, "CCITTFaxDecode", "DeviceGray", false, 1},
      {"rgb_ii.tif", 1, "None", "DeviceRGB", false, 8},
      {"grey_miniswhite.tif", 1, "None", "DeviceGray", true, 8},
      {"palette.tif", 1, "None", "Indexed", false, 8},
      {"rgb_lzw_pred.tif", 5, "LZWDecode", "DeviceRGB", false, 8},
      {"rgb_deflate.tif", 8, "FlateDecode", "DeviceRGB", false, 8},
      {"rgb_jpeg.tif", 7, "DCTDecode", "DeviceRGB", false, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    TTIFFImage image;
    image.LoadFromFile(FixturePath(c.file));
    plat::TMemoryStream out;
    image.CreatePDFStream(out);
    ASSERT_TRUE(image.PDFReady);
    RTIFFPDF info;
    // A value that no page has, so the check for 1 below proves that GetPDFInfo fills the field
    // in.
    info.FillOrder = 99;
    image.GetPDFInfo(info);
    EXPECT_EQ(info.Compression, c.compression);
    EXPECT_EQ(info.Filter, c.filter);
    EXPECT_EQ(info.ColorSpace, c.colorSpace);
    EXPECT_EQ(info.WhiteIsZero, c.whiteIsZero);
    EXPECT_EQ(info.BitsPerSample, c.bits);
    EXPECT_EQ(info.FillOrder, 1);
    EXPECT_EQ(info.ByteOrder, 1);
    EXPECT_EQ(info.DataSize, out.Size());
    EXPECT_EQ(info.Width, image.Width());
    // A full 8-bit palette: 256 entries of three bytes, 768 in all.
    if (std::string(c.colorSpace) == "Indexed") EXPECT_EQ(info.Palette.size(), 3u * 256u);
    const std::string& data = out.Bytes();
    if (std::string(c.filter) == "DCTDecode") {
      // The data has to be a whole JPEG stream, from the start of image marker to the end of image
      // marker.
      EXPECT_EQ(data.substr(0, 2), "\xFF\xD8");
      EXPECT_EQ(data.substr(data.size() - 2), "\xFF\xD9");
    }
    if (std::string(c.filter) == "LZWDecode") {
      // One stream of Height rows, predictor undone.
      EXPECT_EQ(info.Predictor, 0);
      const std::string rows = LZWDecode(data);
      // 37 pixels of 3 bytes make rows of 111 bytes, and 23 rows make 2553. The size must hold
      // before the loop reads through a raw pointer.
      ASSERT_EQ(rows.size(), size_t(37 * 3 * 23));
      for (int32_t y = 0; y < 23; ++y)
        for (int32_t x = 0; x < 37; ++x) {
          const plat::TColor p = image.Bitmap.GetPixel(x, y);
          // Rows follow each other without padding: pixel (2, 1) starts at byte (37 + 2) * 3 =
          // 117.
          const auto* q = reinterpret_cast<const uint8_t*>(rows.data()) + (y * 37 + x) * 3;
          ASSERT_EQ(plat::RGBColor(q[0], q[1], q[2]), p) << x << "," << y;
        }
    }
  }
}

TEST(TIFFImage, LZWPdfRowsOfABilevelPage) {
  // A 1-bit page 10 pixels wide has rows of 2 bytes.
  TTIFFImage image;
  // Nothing is loaded here, so the PDF data has to be made from the drawn bitmap. Ten bits round
  // up to 2 bytes a row, and six rows give the 12 bytes expected; rows padded to four bytes would
  // give 24.
  Pattern(image.Bitmap, 10, 6, plat::pf1bit);
  image.IOParams.Compression = plat::TTIFFCompression::LZW;
  plat::TMemoryStream out;
  image.CreatePDFStream(out);
  EXPECT_EQ(LZWDecode(out.Bytes()).size(), 12u);
}

TEST(TIFFImage, LZWEncoderRoundTrip) {
  std::string data;
  // A fixed seed gives the same bytes in every run, so a failure can be repeated.
  uint32_t seed = 7;
  for (int i = 0; i < 200000; ++i) {
    seed = seed * 1103515245 + 12345;
    // The first half uses all 256 byte values and compresses badly, which fills the code table
    // quickly; the second uses four values and gives longer matches. The upper bits are taken
    // because the low bits of such a generator repeat after a short period.
    data += static_cast<char>((seed >> 16) % (i < 100000 ? 256 : 4));
  }
  for (const std::string& s : {std::string(), std::string("a"), std::string(5000, 'z'), data})
    EXPECT_EQ(LZWDecode(TIFFLZWEncode(s)), s);
}

}  // namespace
}  // namespace engine
