// A page rendered as an enhanced or placeable Windows metafile and added
// back to a new document as a metafile picture: the page drawn from the
// converted Form shows the source page's shapes in their places and colours.
#include "testing/TestSupport.h"
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/CorvaneDocument.h"
#include "engine/core/CorvaneObjects.h"
#include "engine/core/CorvanePageTree.h"
#include "engine/facade/Corvane.h"
#include "engine/render/CorvanePageRender.h"
#include "engine/writer/CorvaneImage.h"
#include "platform/PlatBitmap.h"
#include "platform/PlatStreams.h"

namespace fs = std::filesystem;

namespace {

// A 200 x 300 point page: a red square, a blue triangle, a green frame with
// an even-odd hole.
std::string PagePDF() {
  const std::string content =
      "1 0 0 rg 20 180 80 100 re f\n"
      "0 0 1 rg 120 20 m 190 20 l 190 120 l h f\n"
      "0 1 0 rg 110 150 80 120 re 130 180 40 60 re f*\n";
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] /Contents 4 0 R >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream",
  };
  return testsupport::AssemblePDF(objects);
}

TEST(MetafileRoundTrip, RenderedMetafilesComeBackAsTheSamePage) {
  engine::InstallPageRenderEntry();
  for (int32_t format : {3, 2, static_cast<int32_t>(engine::rfEMFPlus)}) {  // EMF, placeable WMF, EMF+
    SCOPED_TRACE(format);
    engine::TCorvane source;
    plat::TMemoryStream pdf;
    pdf.SetBytes(PagePDF());
    ASSERT_NE(source.LoadFromStream(pdf, u""), 0);
    plat::TMemoryStream picture;
    ASSERT_EQ(source.RenderPageToStream(72, 1, format, picture), 1) << source.RenderLog();
    const fs::path file = fs::temp_directory_path() /
                          ("metafile_roundtrip_" + std::to_string(::getpid()) + (format == 2 ? ".wmf" : ".emf"));
    std::ofstream(file, std::ios::binary) << picture.Bytes();

    engine::TCorvane target;
    ASSERT_NE(target.NewDocument(), 0);
    ASSERT_NE(target.SelectPage(1), 0);
    target.SetUnits(engine::kUnitPoints);
    const int32_t handle = target.AddImageFromFile(file.u16string(), 0);
    fs::remove(file);
    engine::TPDFImage* image = target.ImageFromHandle(handle);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->Kind, engine::TPDFImage::KindMetafile);
    EXPECT_NEAR(image->Width, 200, 2);
    EXPECT_NEAR(image->Height, 300, 2);
    // Drawn over the upper-left 200 x 300 points of the new page.
    const double top = target.PageHeight();
    ASSERT_EQ(target.DrawSelectedImage(0, top, 200, 300), 1);

    plat::TMemoryStream bmp;
    ASSERT_EQ(target.RenderPageToStream(72, 1, 0, bmp), 1) << target.RenderLog();
    bmp.SetPosition(0);
    plat::TBitmap page;
    page.LoadFromStream(bmp);
    page.SetPixelFormat(plat::pf24bit);
    // (x, y) in points from the source page's upper-left corner.
    auto colour = [&](int x, int y) {
      const uint8_t* p = page.ScanLine(y) + 3 * x;
      return std::to_string(p[2]) + " " + std::to_string(p[1]) + " " + std::to_string(p[0]);
    };
    EXPECT_EQ(colour(60, 70), "255 0 0");      // red square
    EXPECT_EQ(colour(175, 260), "0 0 255");    // blue triangle
    EXPECT_EQ(colour(120, 100), "0 255 0");    // green frame
    EXPECT_EQ(colour(150, 90), "255 255 255");  // its hole
    EXPECT_EQ(colour(130, 260), "255 255 255");  // beside the triangle
  }
}

// A page of Width x Height points: Clip, then a red picture over the whole
// page (a 4 x 4 picture, so that the clip alone shapes what shows).
std::string ClippedPicturePDF(int Width, int Height, const std::string& Clip) {
  const std::string content = Clip + " q " + std::to_string(Width) + " 0 0 " + std::to_string(Height) +
                              " 0 0 cm /Im Do Q";
  const std::string red = std::string("\xFF\x00\x00", 3);
  std::string px;
  for (int i = 0; i < 16; ++i) px += red;
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(Width) + " " + std::to_string(Height) +
          "] /Resources << /XObject << /Im 5 0 R >> /Font << /F1 6 0 R >> >> /Contents 4 0 R >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
      "<< /Type /XObject /Subtype /Image /Width 4 /Height 4 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Length 48 "
      ">>\nstream\n" + px + "\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>",
  };
  return testsupport::AssemblePDF(objects);
}

// How much of a page of red on white is red: the mean of red less green,
// which pictures drawn at another resolution (averaged) keep, and in which
// black (a mask a reader lays down as it stands) counts for nothing.
double RedCover(plat::TBitmap& Page) {
  Page.SetPixelFormat(plat::pf24bit);
  double sum = 0;
  for (int32_t y = 0; y < Page.Height(); ++y) {
    const uint8_t* p = Page.ScanLine(y);
    for (int32_t x = 0; x < Page.Width(); ++x, p += 3) sum += std::max(0, p[2] - p[1]) / 255.0;
  }
  return sum / (static_cast<double>(Page.Width()) * Page.Height());
}

// The page PDF rendered at Dpi (format 0) into Out, or as a metafile of
// Format into *Metafile.
bool RenderBitmap(const std::string& PDF, int32_t Dpi, plat::TBitmap& Out, std::string* Metafile = nullptr,
                  int32_t Format = engine::rfWMF) {
  engine::TCorvane source;
  plat::TMemoryStream pdf;
  pdf.SetBytes(PDF);
  if (source.LoadFromStream(pdf, u"") == 0) return false;
  plat::TMemoryStream stream;
  if (source.RenderPageToStream(Dpi, 1, Metafile ? Format : 0, stream) != 1) return false;
  if (Metafile) {
    *Metafile = stream.Bytes();
    return true;
  }
  stream.SetPosition(0);
  Out.LoadFromStream(stream);
  return true;
}

// A metafile file added as a picture to a new page of its size and rendered
// at Dpi: the resolution it was written at, so that its pictures are not
// resampled (a colour-keyed picture made smaller takes in its edge pixels).
bool ReadBack(const std::string& Metafile, plat::TBitmap& Out, int32_t Dpi = 72, const char* Extension = ".wmf") {
  const fs::path file = fs::temp_directory_path() / ("metafile_clip_" + std::to_string(::getpid()) + Extension);
  std::ofstream(file, std::ios::binary) << Metafile;
  engine::TCorvane target;
  if (!target.NewDocument() || !target.SelectPage(1)) return false;
  target.SetUnits(engine::kUnitPoints);
  const int32_t handle = target.AddImageFromFile(file.u16string(), 0);
  fs::remove(file);
  engine::TPDFImage* image = target.ImageFromHandle(handle);
  if (!image) return false;
  // A page of the picture's size, the picture over all of it.
  const double w = image->Width, h = image->Height;
  engine::TPDFDocument* doc = target.DocumentFromHandle(target.SelectedDocument());
  engine::TPDFDictionary* page = doc->PageTree->CurrentPage();
  page->SetValue("MediaBox", doc->Structure->NewRealArray({0, 0, w, h}));
  page->SetValue("CropBox", doc->Structure->NewRealArray({0, 0, w, h}));
  if (target.DrawSelectedImage(0, h, w, h) != 1) return false;
  plat::TMemoryStream bmp;
  if (target.RenderPageToStream(Dpi, 1, 0, bmp) != 1) return false;
  bmp.SetPosition(0);
  Out.LoadFromStream(bmp);
  return true;
}

// The region records of a placeable metafile: each one's parameter bytes
// and the size its region object gives.
std::vector<std::pair<size_t, int32_t>> Regions(const std::string& W) {
  std::vector<std::pair<size_t, int32_t>> out;
  auto u16 = [&](size_t at) { return static_cast<uint32_t>(static_cast<uint8_t>(W[at]) | static_cast<uint8_t>(W[at + 1]) << 8); };
  for (size_t at = 22 + 18; at + 6 <= W.size();) {
    const size_t words = u16(at) | u16(at + 2) << 16;
    if (words < 3 || at + words * 2 > W.size()) break;
    if (u16(at + 4) == 0x06FF) out.emplace_back(words * 2 - 6, static_cast<int16_t>(u16(at + 6 + 8)));
    at += words * 2;
  }
  return out;
}

// Windows metafiles hold no path clip: a picture under text of rendering
// mode 7 or under a curved clip is clipped into its own pixels (the clip is
// also written as a region, which most readers ignore), so that it shows in
// the glyphs or the curve only, read back here and by an outside reader as
// the page draws it. A clip of much text at a fine resolution keeps its
// region within the size a region object holds.
TEST(MetafileRoundTrip, PicturesUnderAClipThatIsNoRectangleStayInsideIt) {
  engine::InstallPageRenderEntry();
  std::string lines;
  for (int i = 0; i < 40; ++i)
    lines += "(Wide lines of clipping text, line " + std::to_string(i) + ", to fill the page) Tj 0 -19 Td ";
  struct Case {
    const char* name;
    int width, height, dpi;
    std::string clip;
    bool bigRegion;
  } cases[] = {
      {"text", 300, 200, 72, "BT /F1 90 Tf 7 Tr 10 60 Td (HELLO) Tj ET", false},
      {"curve", 300, 200, 72, "150 20 m 250 20 250 180 150 180 c 50 180 50 20 150 20 c W n", false},
      {"much text", 600, 800, 150, "BT /F1 16 Tf 7 Tr 10 780 Td " + lines + "ET", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string pdf = ClippedPicturePDF(c.width, c.height, c.clip);
    plat::TBitmap reference, back;
    std::string wmf;
    ASSERT_TRUE(RenderBitmap(pdf, c.dpi, reference));
    ASSERT_TRUE(RenderBitmap(pdf, c.dpi, back, &wmf));
    const double want = RedCover(reference);
    ASSERT_GT(want, 0.02);
    ASSERT_LT(want, 0.7);
    ASSERT_TRUE(ReadBack(wmf, back, c.dpi));
    EXPECT_NEAR(RedCover(back), want, 0.02);
    // The EMF+ recording keeps the clip as a path, read back as one.
    std::string plus;
    ASSERT_TRUE(RenderBitmap(pdf, c.dpi, back, &plus, engine::rfEMFPlus));
    ASSERT_TRUE(ReadBack(plus, back, c.dpi, ".emf"));
    EXPECT_NEAR(RedCover(back), want, 0.02) << "EMF+";
    const auto regions = Regions(wmf);
    EXPECT_FALSE(regions.empty());
    for (const auto& [bytes, size] : regions) {
      EXPECT_LE(bytes, 32767u);
      EXPECT_EQ(static_cast<size_t>(size), bytes);
    }
    if (c.bigRegion || !testsupport::HaveTool("inkscape") ||
        testsupport::RunProcess({"/usr/bin/python3", "-c", "import PIL"}).status != 0)
      continue;
    const fs::path dir = fs::temp_directory_path() / ("metafile_clip_ink_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "page.wmf", std::ios::binary) << wmf;
    const testsupport::RunResult r = testsupport::RunCommand(
        "HOME=" + testsupport::Quote(dir.string()) + " inkscape " + testsupport::Quote((dir / "page.wmf").string()) +
            " --export-type=png --export-background=white --export-background-opacity=1 --export-filename=" +
            testsupport::Quote((dir / "page.png").string()) + " >/dev/null 2>&1",
        240);
    if (!r.TimedOut() && r.status == 0) {
      const testsupport::RunResult share = testsupport::RunProcess(
          {"/usr/bin/python3", "-c",
           "import sys\nfrom PIL import Image\na = Image.open(sys.argv[1]).convert('RGB')\n"
           "print(sum(max(0, r - g) / 255 for r, g, b in a.getdata()) / (a.size[0] * a.size[1]))",
           (dir / "page.png").string()});
      EXPECT_NEAR(std::atof(share.out.c_str()), want, 0.03) << "inkscape's picture";
    }
    fs::remove_all(dir);
  }
}

}  // namespace
