// CCITT fax decoder against libtiff: pictures encoded by libtiff's Group 3
// and Group 4 coders decode to the original pixels, and the CCITT streams of
// the public corpus decode as libtiff decodes them.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/images/CorvaneCCITT.h"
#include "testing/TestSupport.h"

#ifdef CORVANE_HAVE_LIBTIFF
#include <tiffio.h>
#include <unistd.h>
#endif

namespace engine {
namespace {

// A 1-bit picture, packed rows MSB first, 1 = black.
struct Picture {
  // The bits hold height * Stride() bytes and 0 is white. Padding bits past the width stay 0,
  // which matters because rasters are compared by whole bytes.
  int width = 0;
  int height = 0;
  std::vector<uint8_t> bits;

  int Stride() const { return (width + 7) / 8; }
  // Does no bounds check, so callers keep x and y inside the picture. Pixel 10 is bit 0x20 of the
  // row's second byte.
  void Set(int x, int y) { bits[y * Stride() + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8)); }
};

Picture Blank(int width, int height) { return Picture{width, height, std::vector<uint8_t>(size_t(height) * ((width + 7) / 8), 0)}; }

// Fills a row from pixel x with a run of the given colour.
void Run(Picture& p, int y, int& x, int length, bool black) {
  // Since x is a reference, successive calls lay runs side by side. A run that would pass the
  // width is cut there, and a white run only moves x because the picture starts white.
  for (int i = 0; i < length && x < p.width; ++i, ++x)
    if (black) p.Set(x, y);
}

// Every terminating and make-up length of both colours, and runs longer than
// the largest make-up code, as (white, black) pairs packed into rows.
Picture EveryRunLength() {
  // Lengths 1 to 63 need a terminating code alone, and multiples of 64 up to 2560 need a make-up
  // code with terminating code 0. The sums with 37, such as 64 + 37 = 101, need both, and lengths
  // from 2561 on start with the largest make-up code, which 5120 uses twice.
  std::vector<int> lengths;
  for (int i = 1; i < 64; ++i) lengths.push_back(i);
  for (int m = 64; m <= 2560; m += 64) lengths.push_back(m);
  for (int m = 64; m <= 2560; m += 64 * 7) lengths.push_back(m + 37);
  lengths.insert(lengths.end(), {2561, 2623, 2624, 2700, 5120, 5200});
  // The longest pair takes 2 * 5200 = 10400 pixels, so it fits on one row. A narrower picture
  // would make Run cut it and lose the length under test.
  const int width = 10500;
  std::vector<std::vector<int>> rows(1);
  int used = 0;
  for (int len : lengths) {
    // Starts a new row before a pair would overflow, so every listed length is drawn whole. What
    // is left of a row stays white.
    if (used + 2 * len > width) {
      rows.emplace_back();
      used = 0;
    }
    rows.back().push_back(len);
    used += 2 * len;
  }
  // The two extra rows are the black ones drawn at the end.
  Picture p = Blank(width, static_cast<int>(rows.size()) + 2);
  for (size_t y = 0; y < rows.size(); ++y) {
    int x = 0;
    for (int len : rows[y]) {
      Run(p, static_cast<int>(y), x, len, false);
      Run(p, static_cast<int>(y), x, len, true);
    }
  }
  // A row starting black (white run 0) and an all-black row.
  int x = 0;
  Run(p, p.height - 2, x, 7000, true);
  x = 0;
  Run(p, p.height - 1, x, width, true);
  return p;
}

// Random rows, each a drift of the row above (as scanned text and line art
// are), with fresh rows now and then, runs of one pixel and long ones.
Picture Scanned(int width, int height, uint32_t seed) {
  // The fixed seed makes a failure repeatable with the same standard library, though distributions
  // may give other values in another one.
  std::mt19937 rng(seed);
  Picture p = Blank(width, height);
  std::vector<int> changes;
  for (int y = 0; y < height; ++y) {
    // The list can become empty in a narrow picture, through the erase below or a first gap past
    // the width, and is then drawn afresh.
    if (y % 17 == 0 || changes.empty()) {
      changes.clear();
      // The mean gap is 1 pixel at 0.5 and 19 at 0.05, so fresh rows are either dense or sparse.
      // The added 1 in the loop keeps the positions strictly increasing.
      std::geometric_distribution<int> gap(y % 3 == 0 ? 0.5 : 0.05);
      for (int x = gap(rng); x < width; x += 1 + gap(rng)) changes.push_back(x);
    } else {
      std::uniform_int_distribution<int> drift(-3, 3);
      // About one change in four moves, by at most 3 pixels, so most edges stay within reach of
      // the vertical modes. A change clamped to the width lies past the last pixel and has no
      // effect.
      for (int& c : changes) c = std::clamp(c + (rng() % 4 == 0 ? drift(rng) : 0), 0, width);
      // Drifting changes can cross, and the walk below needs them in ascending order.
      std::sort(changes.begin(), changes.end());
      // Dropping one change swaps the colours of everything to its right, so the row differs from
      // the one above by more than small shifts.
      if (rng() % 5 == 0 && !changes.empty()) changes.erase(changes.begin() + rng() % changes.size());
    }
    bool black = false;
    size_t i = 0;
    for (int x = 0; x < width; ++x) {
      // A loop is needed because drift can leave several changes at one position: two of them
      // cancel out and the run between them vanishes.
      while (i < changes.size() && changes[i] <= x) {
        black = !black;
        ++i;
      }
      if (black) p.Set(x, y);
    }
  }
  return p;
}

// Alternating single pixels: a changing element at every pixel.
Picture Checkerboard(int width, int height) {
  Picture p = Blank(width, height);
  // Even rows start black and odd rows white, so each row is the inverse of the one above and no
  // edge pair lines up by colour.
  for (int y = 0; y < height; ++y)
    for (int x = (y & 1); x < width; x += 2) p.Set(x, y);
  return p;
}

#ifdef CORVANE_HAVE_LIBTIFF

std::string TempPath() {
  std::string path = (std::filesystem::temp_directory_path() / "ccitt_XXXXXX").string();
  // mkstemp creates the file to reserve its name. The descriptor is closed at once because libtiff
  // opens the path itself, and the callers remove the file.
  const int fd = mkstemp(path.data());
  if (fd >= 0) close(fd);
  return path;
}

struct TiffCoding {
  uint16_t compression;  // COMPRESSION_CCITTFAX3, _CCITTFAX4 or _CCITTRLE
  uint32_t group3Options;
  uint16_t fillOrder;
};

// Encodes a picture as one strip with libtiff and returns the raw strip.
std::vector<uint8_t> EncodeWithLibtiff(const Picture& p, const TiffCoding& coding) {
  // The picture goes through a real file: it is written, closed and reopened, so the strip comes
  // back exactly as stored. An empty result means that a file could not be opened.
  const std::string path = TempPath();
  TIFF* t = TIFFOpen(path.c_str(), "w");
  if (!t) return {};
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(p.width));
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(p.height));
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(1));
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
  // With min-is-white a 1 bit is black, as in Picture, so the pixels need no inversion.
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_MINISWHITE));
  TIFFSetField(t, TIFFTAG_FILLORDER, coding.fillOrder);
  // Putting all rows in one strip makes strip 0 the whole coded picture.
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, uint32_t(p.height));
  TIFFSetField(t, TIFFTAG_COMPRESSION, coding.compression);
  // This must come after the compression tag, because libtiff knows the Group 3 options only once
  // that codec is selected.
  if (coding.compression == COMPRESSION_CCITTFAX3) TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, coding.group3Options);
  std::vector<uint8_t> row(size_t(p.Stride()));
  for (int y = 0; y < p.height; ++y) {
    // TIFFWriteScanline takes a non-const buffer, so each row is copied out of the const picture.
    std::copy_n(p.bits.begin() + y * p.Stride(), p.Stride(), row.begin());
    TIFFWriteScanline(t, row.data(), uint32_t(y), 0);
  }
  TIFFClose(t);
  std::vector<uint8_t> raw;
  t = TIFFOpen(path.c_str(), "r");
  if (t) {
    raw.resize(size_t(TIFFRawStripSize(t, 0)));
    // The raw read neither decodes nor reverses bits, so fill order 2 data reaches the decoder
    // under test still reversed.
    TIFFReadRawStrip(t, 0, raw.data(), tmsize_t(raw.size()));
    TIFFClose(t);
  }
  std::filesystem::remove(path);
  return raw;
}

// Decodes one strip of fax data with libtiff, as the oracle.
std::vector<uint8_t> DecodeWithLibtiff(const std::vector<uint8_t>& data, int width, int height, uint16_t compression,
                                       uint16_t fillOrder) {
  const std::string path = TempPath();
  TIFF* t = TIFFOpen(path.c_str(), "w");
  if (!t) return {};
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(width));
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(height));
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(1));
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_MINISWHITE));
  TIFFSetField(t, TIFFTAG_FILLORDER, fillOrder);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, uint32_t(height));
  TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
  // The coded bytes are stored unchanged under tags that describe them, so reading the strip back
  // makes libtiff decode them.
  TIFFWriteRawStrip(t, 0, const_cast<uint8_t*>(data.data()), tmsize_t(data.size()));
  TIFFClose(t);
  std::vector<uint8_t> pixels(size_t(height) * ((width + 7) / 8));
  t = TIFFOpen(path.c_str(), "r");
  if (t) {
    TIFFReadEncodedStrip(t, 0, pixels.data(), tmsize_t(pixels.size()));
    TIFFClose(t);
  }
  std::filesystem::remove(path);
  return pixels;
}

// A global environment is set up before the first test runs. Only warnings are silenced; libtiff's
// error handler stays in place.
class LibtiffQuiet : public ::testing::Environment {
 public:
  void SetUp() override { TIFFSetWarningHandler(nullptr); }
};
// The variable exists so that registration happens during static initialization, before the tests
// start. GoogleTest takes ownership of the object.
const auto* const kQuiet = ::testing::AddGlobalTestEnvironment(new LibtiffQuiet);

// Index of the first differing row, or -1.
int FirstBadRow(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int stride) {
  // Differing sizes give -2, so they cannot be mistaken for a match or for a row number.
  if (a.size() != b.size()) return -2;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return static_cast<int>(i / size_t(stride));
  return -1;
}

TEST(CCITTRoundTrip, LibtiffCodersDecodeToTheOriginal) {
  struct Coder {
    const char* name;
    TiffCoding coding;
    int k;  // which procedure decodes it
    bool byteAlign;
    bool fillBits;
  };
  // Padded EOLs are decoded both with and without the fill bits flag, since the decoder must
  // accept the padding either way. Only the run without EOLs sets byte alignment, because there
  // nothing else marks where a row begins.
  const std::vector<Coder> coders = {
      {"G3 1-D", {COMPRESSION_CCITTFAX3, 0, FILLORDER_MSB2LSB}, 0, false, false},
      {"G3 1-D, EOLs padded", {COMPRESSION_CCITTFAX3, GROUP3OPT_FILLBITS, FILLORDER_MSB2LSB}, 0, false, false},
      {"G3 1-D, fill order 2", {COMPRESSION_CCITTFAX3, 0, FILLORDER_LSB2MSB}, 0, false, false},
      // Modified Huffman without EOLs, every row starting on a byte.
      {"MH byte aligned", {COMPRESSION_CCITTRLE, 0, FILLORDER_MSB2LSB}, 0, true, false},
      {"G3 2-D", {COMPRESSION_CCITTFAX3, GROUP3OPT_2DENCODING, FILLORDER_MSB2LSB}, 1, false, false},
      {"G3 2-D, EOLs padded",
       {COMPRESSION_CCITTFAX3, GROUP3OPT_2DENCODING | GROUP3OPT_FILLBITS, FILLORDER_MSB2LSB}, 1, false, false},
      {"G3 2-D, EOLs padded, fill bits expected",
       {COMPRESSION_CCITTFAX3, GROUP3OPT_2DENCODING | GROUP3OPT_FILLBITS, FILLORDER_MSB2LSB}, 1, false, true},
      {"G3 2-D, fill order 2", {COMPRESSION_CCITTFAX3, GROUP3OPT_2DENCODING, FILLORDER_LSB2MSB}, 1, false, false},
      {"G4", {COMPRESSION_CCITTFAX4, 0, FILLORDER_MSB2LSB}, -1, false, false},
      {"G4, fill order 2", {COMPRESSION_CCITTFAX4, 0, FILLORDER_LSB2MSB}, -1, false, false},
  };
  struct Named {
    const char* name;
    Picture picture;
  };
  // Widths 1 and 7 leave a row shorter than a byte, and 1013 and 203 end inside one, so clipping
  // and padding at the row end are covered.
  const std::vector<Named> pictures = {
      {"every run length", EveryRunLength()},
      {"scanned 1728", Scanned(1728, 120, 1)},
      {"scanned odd width", Scanned(1013, 90, 2)},
      {"one column", Scanned(1, 40, 3)},
      {"seven columns", Scanned(7, 40, 4)},
      {"checkerboard", Checkerboard(203, 16)},
      {"blank", Blank(2550, 8)},
  };
  for (const auto& coder : coders) {
    for (const auto& pic : pictures) {
      SCOPED_TRACE(std::string(coder.name) + " / " + pic.name);
      const Picture& p = pic.picture;
      const auto data = EncodeWithLibtiff(p, coder.coding);
      ASSERT_FALSE(data.empty());
      const int fillOrder = coder.coding.fillOrder == FILLORDER_LSB2MSB ? 2 : 1;
      TVRXCCITTDecoder d(p.width, coder.fillBits, coder.byteAlign, fillOrder, p.height);
      TCCITTByteArray out(p.bits.size(), 0);
      // The three procedures report failure differently: DecodeMMR by its result, DecodeMR by an
      // exception, and DecodeMH not at all, so for MH only the pixel comparison below can show an
      // error.
      if (coder.k < 0) {
        ASSERT_TRUE(d.DecodeMMR(out, data));
      } else if (coder.k == 0) {
        d.DecodeMH(out, data);
      } else {
        ASSERT_NO_THROW(d.DecodeMR(out, data));
      }
      EXPECT_EQ(FirstBadRow(out, p.bits, p.Stride()), -1);
    }
  }
}

// Raw stream data of a PDF object, through qpdf.
bool ExtractStream(const std::string& pdf, int object, std::vector<uint8_t>& out) {
  // The raw option leaves the stream's filter unapplied, so the result is still fax data.
  const testsupport::RunResult r = testsupport::RunCommand(
      "qpdf --show-object=" + std::to_string(object) + " --raw-stream-data " + testsupport::Quote(pdf) + " 2>/dev/null");
  out.assign(r.out.begin(), r.out.end());
  // An empty stream counts as a failure even when the command succeeds.
  return r.status == 0 && !out.empty();
}

TEST(CCITTCorpus, PdfGroup4Streams) {
  const std::string pdf = std::string(CORVANE_CORPUS_DIR) + "/pdf/pypdf__imagemagick-CCITTFaxDecode.pdf";
  if (!std::filesystem::exists(pdf)) GTEST_SKIP() << "corpus file absent: " << pdf;
  if (!testsupport::HaveTool("qpdf")) GTEST_SKIP() << "qpdf not installed";
  // The image (object 8) and its thumbnail (object 11): 16 x 16, K -1.
  for (int object : {8, 11}) {
    SCOPED_TRACE(object);
    std::vector<uint8_t> data;
    ASSERT_TRUE(ExtractStream(pdf, object, data));
    TVRXCCITTDecoder d(16, false, false, 1, 16);
    // 16 pixels are 2 bytes a row, so 16 rows take 32 bytes.
    TCCITTByteArray out(32, 0);
    ASSERT_TRUE(d.DecodeMMR(out, data));
    EXPECT_EQ(out, DecodeWithLibtiff(data, 16, 16, COMPRESSION_CCITTFAX4, FILLORDER_MSB2LSB));
    // Agreement alone would also hold if both decoders gave a blank picture, so the result must
    // contain some black.
    EXPECT_NE(out, TCCITTByteArray(32, 0));
  }
}

TEST(CCITTCorpus, MultiPageGroup4Tiff) {
  const std::string path = std::string(CORVANE_CORPUS_DIR) + "/pictures/scan-g4-3pages.tif";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "corpus file absent: " << path;
  TIFF* t = TIFFOpen(path.c_str(), "r");
  ASSERT_NE(t, nullptr);
  int pages = 0;
  do {
    SCOPED_TRACE(pages);
    uint32_t width = 0, height = 0, rowsPerStrip = 0;
    uint16_t compression = 0, fillOrder = FILLORDER_MSB2LSB;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetField(t, TIFFTAG_COMPRESSION, &compression);
    // The defaulted getter supplies a value when the tag is absent. For rows per strip that
    // default is the largest 32-bit number, hence the limit to the height below.
    TIFFGetFieldDefaulted(t, TIFFTAG_FILLORDER, &fillOrder);
    TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    ASSERT_EQ(compression, COMPRESSION_CCITTFAX4);
    rowsPerStrip = std::min(rowsPerStrip, height);
    const size_t stride = (width + 7) / 8;
    for (tstrip_t s = 0; s < TIFFNumberOfStrips(t); ++s) {
      // The last strip may be shorter: with height 100 and 64 rows per strip, strip 1 has 36 rows.
      const uint32_t rows = std::min(rowsPerStrip, height - s * rowsPerStrip);
      std::vector<uint8_t> raw(size_t(TIFFRawStripSize(t, s)));
      ASSERT_GT(TIFFReadRawStrip(t, s, raw.data(), tmsize_t(raw.size())), 0);
      std::vector<uint8_t> expected(rows * stride);
      ASSERT_GT(TIFFReadEncodedStrip(t, s, expected.data(), tmsize_t(expected.size())), 0);
      // Each Group 4 strip is coded on its own, starting from an imaginary white reference row, so
      // each one gets a new decoder with its own row count.
      TVRXCCITTDecoder d(int32_t(width), false, false, fillOrder == FILLORDER_LSB2MSB ? 2 : 1, int32_t(rows));
      TCCITTByteArray out(expected.size(), 0);
      ASSERT_TRUE(d.DecodeMMR(out, raw));
      EXPECT_EQ(FirstBadRow(out, expected, int(stride)), -1) << "strip " << s;
    }
    // TIFFOpen has already read the first directory, so the loop handles a page before it
    // advances. TIFFReadDirectory returns 0 after the last one.
    ++pages;
  } while (TIFFReadDirectory(t));
  TIFFClose(t);
  // The count catches a directory chain that ends early, which would otherwise pass with fewer
  // pages compared.
  EXPECT_EQ(pages, 3);
}

#else

// Keeps the test's name in builds without libtiff, where it is reported as skipped instead of
// disappearing.
TEST(CCITTRoundTrip, LibtiffCodersDecodeToTheOriginal) { GTEST_SKIP() << "libtiff not available"; }

#endif

}  // namespace
}  // namespace engine
