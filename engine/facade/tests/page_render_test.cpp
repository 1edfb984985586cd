// The page rendering entry and the facade's render call: every output
// format read back by an outside reader, failures that write nothing, the
// BMP resolution fields, page clamping, the selection kept, and the
// harness's render-file command.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/facade/Corvane.h"
#include "engine/core/CorvaneDocument.h"
#include "engine/core/CorvanePageTree.h"
#include "engine/render/CorvanePageRender.h"
#include "platform/PlatBitmap.h"
#include "platform/PlatStreams.h"
#include "testing/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// A two-page PDF of 200 x 100 points: page 1 holds a black square at x
// 20..80, page 2 one at x 120..180, both at y 20..80.
std::string TwoPagePDF() {
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 200 100] >>",
      "<< /Type /Page /Parent 2 0 R /Contents 5 0 R >>",
      "<< /Type /Page /Parent 2 0 R /Contents 6 0 R >>",
  };
  const std::string red = "20 20 60 60 re f";
  const std::string blue = "120 20 60 60 re f";
  objects.push_back("<< /Length " + std::to_string(red.size()) + " >>\nstream\n" + red + "\nendstream");
  objects.push_back("<< /Length " + std::to_string(blue.size()) + " >>\nstream\n" + blue + "\nendstream");
  return testsupport::AssemblePDF(objects);
}

struct Facade {
  Facade() {
    engine::InstallPageRenderEntry();
    plat::TMemoryStream source;
    source.SetBytes(TwoPagePDF());
    loaded = facade.LoadFromStream(source, u"") != 0;
  }
  engine::TCorvane facade;
  bool loaded = false;
};

fs::path TempFile(const std::string& name) {
  return fs::temp_directory_path() / ("page_render_" + std::to_string(::getpid()) + "_" + name);
}

void Save(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

uint32_t Le32(const std::string& b, size_t at) {
  return static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8 | static_cast<uint8_t>(b[at + 2]) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}

// Pillow's view of a picture file: "W H MODE DPI R G B C" with the colour
// of the pixel at (X, Y), C the compression and DPI the rounded horizontal resolution (0 when
// none), or empty when it cannot be read.
std::string PillowView(const fs::path& path, int x, int y) {
  const std::string script =
      "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\n"
      "dpi = im.info.get('dpi', (0, 0))[0]\nc = im.convert('RGB').getpixel((int(sys.argv[2]), int(sys.argv[3])))\n"
      "print(im.size[0], im.size[1], im.mode, round(float(dpi)), c[0], c[1], c[2], im.info.get('compression', '-'))\n";
  return testsupport::RunProcess({"/usr/bin/python3", "-c", script, path.string(), std::to_string(x),
                                  std::to_string(y)})
      .out;
}

}  // namespace

TEST(PageRender, EveryFormatReadsBackWithSizeResolutionAndPixels) {
  if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "no python3 with Pillow";
  Facade f;
  ASSERT_TRUE(f.loaded);
  // 200 x 100 points at 144 dpi: 400 x 200 pixels; the square's centre
  // (50, 50) in points is pixel (100, 100).
  struct Case {
    const char* name;
    int32_t format;
    int dpi;            // what Pillow reports, 0 when the format keeps none
    int tolerance;      // per channel
    const char* mode;   // Pillow's mode
    const char* comp;   // Pillow's compression entry
  } cases[] = {
      {"bmp", engine::rfBMP, 144, 0, "RGB", "0"},          {"jpeg", engine::rfJPEG, 144, 8, "RGB", "-"},
      {"png", engine::rfPNG, 144, 0, "RGB", "-"},          {"gif", engine::rfGIF, 0, 0, "P", "-"},
      {"tiff", engine::rfTIFF, 144, 0, "RGB", "tiff_lzw"}, {"g4", engine::rfG4TIFF, 144, 0, "1", "group4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    plat::TMemoryStream out;
    ASSERT_EQ(f.facade.RenderPageToStream(144, 1, c.format, out), 1);
    const fs::path path = TempFile(std::string("all.") + c.name);
    Save(path, out.Bytes());
    // Inside the square black, beside it the white page.
    for (int x : {100, 300}) {
      std::istringstream view(PillowView(path, x, 100));
      int w = 0, h = 0, dpi = -1, r = -1, g = -1, b = -1;
      std::string mode, comp;
      view >> w >> h >> mode >> dpi >> r >> g >> b >> comp;
      EXPECT_EQ(w, 400);
      EXPECT_EQ(h, 200);
      EXPECT_EQ(mode, c.mode);
      EXPECT_EQ(dpi, c.dpi);
      EXPECT_EQ(comp, c.comp);
      const int want = x == 100 ? 0 : 255;
      EXPECT_NEAR(r, want, c.tolerance);
      EXPECT_NEAR(g, want, c.tolerance);
      EXPECT_NEAR(b, want, c.tolerance);
    }
    fs::remove(path);
  }
}

TEST(PageRender, BMPResolutionFieldsFollowTheBMPNotTheStreamStart) {
  Facade f;
  ASSERT_TRUE(f.loaded);
  plat::TMemoryStream out;
  const std::string before = "0123456789";
  out.WriteBuffer(before);
  ASSERT_EQ(f.facade.RenderPageToStream(300, 1, engine::rfBMP, out), 1);
  const std::string& bytes = out.Bytes();
  ASSERT_GT(bytes.size(), before.size() + 54);
  EXPECT_EQ(bytes.substr(0, before.size()), before);
  EXPECT_EQ(bytes.substr(before.size(), 2), "BM");
  // 300 dpi is 11811 pixels per metre, both ways.
  EXPECT_EQ(Le32(bytes, before.size() + 38), 11811u);
  EXPECT_EQ(Le32(bytes, before.size() + 42), 11811u);
  EXPECT_EQ(out.Position(), out.Size());
}

TEST(PageRender, FailuresWriteNothingAndReturnZero) {
  Facade f;
  ASSERT_TRUE(f.loaded);
  // Formats without a writer here, and codes no format has.
  for (int32_t format : std::vector<int32_t>{11, -1}) {
    SCOPED_TRACE(format);
    plat::TMemoryStream out;
    out.WriteBuffer(std::string("abc"));
    EXPECT_EQ(f.facade.RenderPageToStream(72, 1, format, out), 0);
    EXPECT_EQ(out.Bytes(), "abc");
    EXPECT_FALSE(f.facade.RenderLog().empty());
  }
  // A page the tree does not hold, asked of the tree directly.
  engine::TPDFDocument* doc = f.facade.DocumentFromHandle(f.facade.SelectedDocument());
  ASSERT_NE(doc, nullptr);
  plat::TMemoryStream out;
  std::string log;
  const engine::TGDIPlusSettings settings;
  for (int32_t page : {0, 3, -1}) {
    EXPECT_EQ(doc->PageTree->RenderToStream(page, engine::rfPNG, {}, 2, log, out, settings, 75, 72), 0);
    EXPECT_EQ(out.Size(), 0);
    EXPECT_NE(log.find("not found"), std::string::npos);
  }
  // The cairo road writes bitmap formats only: the outputs its canvas
  // cannot fill are refused.
  f.facade.SelectRenderer(2);
  for (int32_t format : {engine::rfEPS, engine::rfHTML, engine::rfTIFF, engine::rfG4TIFF}) {
    SCOPED_TRACE(format);
    EXPECT_EQ(f.facade.RenderPageToStream(72, 1, format, out), 0);
    EXPECT_EQ(out.Size(), 0);
  }
}

// A page holding a picture that cannot be drawn at all (colour samples of
// 40,000 x 40,000 pixels, past the image size cap and past what a reduced
// decode may read) beside a black square: every road says so in its
// result, and the page is written with the square.
TEST(PageRender, PictureThatCannotBeDrawnFailsEveryRoadWithTheRestWritten) {
  const std::string content = "20 20 60 60 re f q 100 0 0 80 110 10 cm /Im Do Q";
  const std::string pdf = testsupport::AssemblePDF({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Resources << /XObject << /Im 5 0 R >> >> "
      "/Contents 4 0 R >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
      "<< /Type /XObject /Subtype /Image /Width 40000 /Height 40000 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
      "/Length 1 >>\nstream\nx\nendstream",
  });
  engine::InstallPageRenderEntry();
  engine::TCorvane facade;
  plat::TMemoryStream source;
  source.SetBytes(pdf);
  ASSERT_NE(facade.LoadFromStream(source, u""), 0);
  for (int32_t renderer : {1, 2}) {
    SCOPED_TRACE(renderer);
    facade.SelectRenderer(renderer);
    plat::TMemoryStream out;
    EXPECT_EQ(facade.RenderPageToStream(72, 1, engine::rfBMP, out), 0);
    EXPECT_EQ(facade.LastErrorCode(), engine::kCorvaneErrorPictureRefused);
    EXPECT_NE(facade.RenderLog().find("Image 5 0 R"), std::string::npos) << facade.RenderLog();
    EXPECT_NE(facade.RenderLog().find("size cap"), std::string::npos) << facade.RenderLog();
    out.SetPosition(0);
    plat::TBitmap page;
    page.LoadFromStream(out);
    ASSERT_EQ(page.Width(), 200);
    EXPECT_EQ(page.GetPixel(50, 50), plat::clBlack) << "the square is drawn";
    EXPECT_EQ(page.GetPixel(150, 50), plat::clWhite) << "the picture is not";
    plat::TBitmap direct;
    EXPECT_EQ(facade.RenderPageToBitmap(72, 1, direct), 0);
    EXPECT_EQ(direct.Width(), 200);
  }
  // A page that draws whole succeeds again and clears the code.
  facade.SelectRenderer(1);
  ASSERT_NE(facade.NewDocument(), 0);
  plat::TMemoryStream blank;
  EXPECT_EQ(facade.RenderPageToStream(72, 1, engine::rfBMP, blank), 1);
  EXPECT_EQ(facade.LastErrorCode(), engine::kCorvaneNoError);

  // The harness: render and render-file write the page, report the picture
  // and fail.
  const fs::path file = TempFile("refused.pdf");
  Save(file, pdf);
  const fs::path ppm = TempFile("refused.ppm");
  testsupport::RunResult r = testsupport::RunProcess({PDFPROBE_EXE, "render", file.string(), "1", "72", ppm.string()});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("\"refused\": 1"), std::string::npos) << r.out;
  EXPECT_TRUE(fs::exists(ppm));
  const std::string pattern = TempFile("refused_%d.png").string();
  r = testsupport::RunProcess({PDFPROBE_EXE, "render-file", file.string(), "1", "72", pattern, "--format", "png",
                               "--jobs", "1"});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("\"written\": 1, \"incomplete\": 1"), std::string::npos) << r.out;
  EXPECT_TRUE(fs::exists(TempFile("refused_1.png")));
  for (const fs::path& p : {file, ppm, TempFile("refused_1.png")}) fs::remove(p);
}

TEST(PageRender, FacadeClampsThePageAndKeepsTheSelection) {
  Facade f;
  ASSERT_TRUE(f.loaded);
  f.facade.SelectPage(2);
  struct Case {
    int32_t asked;
    bool first;  // page 1 has its square on the left, page 2 on the right
  } cases[] = {{0, true}, {-5, true}, {1, true}, {2, false}, {99, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asked);
    plat::TMemoryStream out;
    ASSERT_EQ(f.facade.RenderPageToStream(72, c.asked, engine::rfBMP, out), 1);
    out.SetPosition(0);
    plat::TBitmap bmp;
    bmp.LoadFromStream(out);
    ASSERT_EQ(bmp.Width(), 200);
    EXPECT_EQ(bmp.GetPixel(50, 50) & 0xFFFFFF, c.first ? 0u : 0xFFFFFFu);
    EXPECT_EQ(bmp.GetPixel(150, 50) & 0xFFFFFF, c.first ? 0xFFFFFFu : 0u);
    EXPECT_EQ(f.facade.SelectedPage(), 2);
  }
}

TEST(PageRender, BitmapCallGivesTheBMPRoadsPixelsForBothRenderers) {
  Facade f;
  ASSERT_TRUE(f.loaded);
  for (int32_t renderer : {1, 2}) {
    SCOPED_TRACE(renderer);
    f.facade.SelectRenderer(renderer);
    for (int32_t page : {1, 2}) {
      plat::TMemoryStream out;
      ASSERT_EQ(f.facade.RenderPageToStream(36, page, engine::rfBMP, out), 1);
      out.SetPosition(0);
      plat::TBitmap viaFile;
      viaFile.LoadFromStream(out);
      // A bitmap that held another picture is replaced whole.
      plat::TBitmap direct(7, 3, plat::pf32bit);
      ASSERT_EQ(f.facade.RenderPageToBitmap(36, page, direct), 1);
      ASSERT_EQ(direct.Width(), viaFile.Width());
      ASSERT_EQ(direct.Height(), viaFile.Height());
      ASSERT_EQ(direct.PixelFormat(), viaFile.PixelFormat());
      EXPECT_EQ(direct.XPelsPerMeter, viaFile.XPelsPerMeter);
      for (int32_t y = 0; y < direct.Height(); ++y)
        ASSERT_EQ(0, std::memcmp(direct.ScanLine(y), viaFile.ScanLine(y),
                                 static_cast<size_t>(direct.Width()) * direct.BitsPerPixel() / 8))
            << "row " << y;
    }
  }
}

TEST(PageRender, RenderFileWritesOneFilePerPageAndThumbnails) {
  const fs::path pdf = TempFile("in.pdf");
  Save(pdf, TwoPagePDF());
  const std::string probe = testsupport::Quote(PDFPROBE_EXE) + " render-file " + testsupport::Quote(pdf.string());
  const std::string pattern = TempFile("p%d.png").string();
  testsupport::RunResult r =
      testsupport::RunCommand(probe + " 1-2 72 " + testsupport::Quote(pattern) + " --format png --jobs 2", 60);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("\"pages\": 2, \"written\": 2"), std::string::npos) << r.out;
  for (int page : {1, 2}) {
    const fs::path file = TempFile("p" + std::to_string(page) + ".png");
    ASSERT_TRUE(fs::exists(file));
    plat::TMemoryStream bytes;
    bytes.LoadFromFile(file.u16string());
    EXPECT_EQ(bytes.Bytes().substr(1, 3), "PNG");
    fs::remove(file);
  }
  // The thumbnail: 300 dpi, shrunk until the longest side is 50 pixels.
  const std::string thumbs = TempFile("t%d.bmp").string();
  r = testsupport::RunCommand(probe + " 2 0 " + testsupport::Quote(thumbs) + " --format bmp --thumb 50", 60);
  EXPECT_EQ(r.status, 0);
  const fs::path thumb = TempFile("t2.bmp");
  ASSERT_TRUE(fs::exists(thumb));
  plat::TMemoryStream bytes;
  bytes.LoadFromFile(thumb.u16string());
  plat::TBitmap bmp;
  bmp.LoadFromStream(bytes);
  EXPECT_EQ(bmp.Width(), 50);
  EXPECT_EQ(bmp.Height(), 25);
  // Page 2's square, averaged down, stays dark; its left half stays white.
  EXPECT_LT(bmp.GetPixel(37, 12) & 0xFF, 40u);
  EXPECT_EQ(bmp.GetPixel(12, 12) & 0xFFFFFF, 0xFFFFFFu);
  fs::remove(thumb);
  // Usage errors and pages outside the document.
  EXPECT_EQ(testsupport::RunCommand(probe + " 1 72 x.png --format nope 2>/dev/null", 30).status, 2);
  EXPECT_EQ(testsupport::RunCommand(probe + " 9 72 x%d.png --format png 2>/dev/null", 30).status, 1);
  EXPECT_EQ(testsupport::RunCommand(probe + " 1 72 x.png --format png --renderer nope 2>/dev/null", 30).status, 2);
  fs::remove(pdf);
}

// Eight pages of text: Helvetica through resources every page inherits from
// the page tree, Times-Roman on page 5 only, inside a form.
std::string TextPagesPDF() {
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R 7 0 R 8 0 R 9 0 R 10 0 R] /Count 8 /MediaBox [0 0 200 100] "
      "/Resources << /Font << /F1 11 0 R >> >> >>",
  };
  for (int page = 1; page <= 8; ++page)
    objects.push_back(page == 5 ? "<< /Type /Page /Parent 2 0 R /Contents 18 0 R /Resources << /Font << /F1 11 0 R "
                                  ">> /XObject << /Fm 13 0 R >> >> >>"
                                : "<< /Type /Page /Parent 2 0 R /Contents " + std::to_string(13 + page) + " 0 R >>");
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>");
  const std::string form = "BT /F2 20 Tf 10 60 Td (Form) Tj ET";
  objects.push_back("<< /Type /XObject /Subtype /Form /BBox [0 0 200 100] /Resources << /Font << /F2 12 0 R >> >> "
                    "/Length " + std::to_string(form.size()) + " >>\nstream\n" + form + "\nendstream");
  for (int page = 1; page <= 8; ++page) {
    const std::string text = "BT /F1 24 Tf 10 20 Td (Page " + std::to_string(page) + ") Tj ET" +
                             (page == 5 ? std::string(" /Fm Do") : std::string());
    objects.push_back("<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text + "\nendstream");
  }
  return testsupport::AssemblePDF(objects);
}

// render-file's workers start from the document read once, with the fonts
// of every page loaded: the font programs are parsed once per render, not
// once per worker, and each worker reads the file through a handle of its
// own (the pages come out as one worker draws them).
TEST(PageRender, RenderFileWorkersShareTheFontsReadOnce) {
  const fs::path pdf = TempFile("text.pdf");
  Save(pdf, TextPagesPDF());
  const std::string probe = testsupport::Quote(PDFPROBE_EXE) + " render-file " + testsupport::Quote(pdf.string());
  auto figure = [](const std::string& out, const std::string& key) {
    const size_t at = out.find("\"" + key + "\": ");
    return at == std::string::npos ? -1L : std::atol(out.c_str() + at + key.size() + 4);
  };
  std::vector<std::string> one;
  long programs = 0;
  for (const int jobs : {1, 4, 8}) {
    const std::string pattern = TempFile("j" + std::to_string(jobs) + "_%d.png").string();
    const testsupport::RunResult r = testsupport::RunCommand(
        probe + " 1-8 72 " + testsupport::Quote(pattern) + " --format png --jobs " + std::to_string(jobs), 60);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(figure(r.out, "written"), 8) << r.out;
    // The installed programs standing in for Helvetica and Times-Roman,
    // each parsed once whatever the workers: as many as one worker parses.
    if (jobs == 1) programs = figure(r.out, "font_programs");
    EXPECT_GE(programs, 1) << r.out;
    EXPECT_EQ(figure(r.out, "font_programs"), programs) << "jobs " << jobs << ": " << r.out;
    for (int page = 1; page <= 8; ++page) {
      const fs::path file = TempFile("j" + std::to_string(jobs) + "_" + std::to_string(page) + ".png");
      plat::TMemoryStream bytes;
      ASSERT_TRUE(fs::exists(file));
      bytes.LoadFromFile(file.u16string());
      if (jobs == 1) one.push_back(bytes.Bytes());
      else EXPECT_EQ(bytes.Bytes(), one[page - 1]) << "jobs " << jobs << ", page " << page;
      fs::remove(file);
    }
  }
  fs::remove(pdf);
}

TEST(PageRender, RenderFileWritesThePageOutputsAndTheCairoRoad) {
  const fs::path pdf = TempFile("outputs.pdf");
  Save(pdf, TwoPagePDF());
  const std::string probe = testsupport::Quote(PDFPROBE_EXE) + " render-file " + testsupport::Quote(pdf.string());
  struct Case {
    const char* options;
    const char* name;
    std::string start;
  } cases[] = {
      {"--format eps", "o.eps", "%!PS-Adobe-3.0 EPSF-3.0\r\n%%BoundingBox: 0 0 200 100\r\n"},
      {"--format html", "o.html", "<!DOCTYPE html><html><head>"},
      {"--format png --renderer cairo", "o.png", "\x89PNG"},
      {"--format bmp --renderer cairo", "o.bmp", "BM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    const fs::path out = TempFile(c.name);
    const testsupport::RunResult r = testsupport::RunCommand(
        probe + " 1 72 " + testsupport::Quote(out.string()) + " " + c.options + " --jobs 1", 60);
    EXPECT_EQ(r.status, 0) << r.out;
    std::string bytes;
    ASSERT_TRUE(testsupport::ReadFile(out, bytes));
    EXPECT_EQ(bytes.substr(0, c.start.size()), c.start);
    fs::remove(out);
  }
  // The cairo page shows page 1's square.
  const fs::path bmpFile = TempFile("c.bmp");
  ASSERT_EQ(testsupport::RunCommand(probe + " 1 72 " + testsupport::Quote(bmpFile.string()) +
                                        " --format bmp --renderer cairo --jobs 1",
                                    60)
                .status,
            0);
  plat::TMemoryStream bytes;
  bytes.LoadFromFile(bmpFile.u16string());
  plat::TBitmap bmp;
  bmp.LoadFromStream(bytes);
  EXPECT_EQ(bmp.GetPixel(50, 50) & 0xFFFFFF, 0u);
  EXPECT_EQ(bmp.GetPixel(150, 50) & 0xFFFFFF, 0xFFFFFFu);
  fs::remove(bmpFile);
  fs::remove(pdf);
}

// render-file writes each page's BMP into its file as the page is written:
// 24 bits a pixel, the pixels the facade's bitmap holds, on both roads; a
// page whose render fails (a page too large to hold) leaves no file.
TEST(PageRender, RenderFileBMPsHoldThePagesPixelsAndFailedPagesLeaveNoFile) {
  engine::InstallPageRenderEntry();
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 201 101] >>",
      "<< /Type /Page /Parent 2 0 R /Contents 5 0 R >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 14400 14400] /Contents 6 0 R >>",
      testsupport::StreamObject("", "1 0 0 rg 20 20 60 60 re f 0 0 1 rg 0.5 0 0 0.5 100 10 cm 0 0 90 90 re f"),
      testsupport::StreamObject("", "0 0 10 10 re f"),
  };
  const fs::path pdf = TempFile("bmp.pdf");
  const std::string bytes = testsupport::AssemblePDF(objects);
  Save(pdf, bytes);
  const std::string probe = testsupport::Quote(PDFPROBE_EXE) + " render-file " + testsupport::Quote(pdf.string());
  for (const bool cairo : {false, true}) {
    SCOPED_TRACE(cairo ? "cairo" : "default");
    const std::string pattern = TempFile(cairo ? "cb%d.bmp" : "db%d.bmp").string();
    const testsupport::RunResult r = testsupport::RunCommand(
        probe + " 1-2 150 " + testsupport::Quote(pattern) + " --format bmp --jobs 1" +
            (cairo ? " --renderer cairo" : "") + " 2>/dev/null",
        60);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("\"pages\": 2, \"written\": 1"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(TempFile(cairo ? "cb2.bmp" : "db2.bmp")));
    const fs::path first = TempFile(cairo ? "cb1.bmp" : "db1.bmp");
    ASSERT_TRUE(fs::exists(first));
    std::string file;
    ASSERT_TRUE(testsupport::ReadFile(first, file));
    ASSERT_GT(file.size(), 54u);
    EXPECT_EQ(static_cast<uint8_t>(file[28]), 24);  // bits a pixel
    EXPECT_EQ(Le32(file, 38), 5905u);                // 150 dpi in pixels a metre
    plat::TMemoryStream in;
    in.SetBytes(file);
    plat::TBitmap written;
    written.LoadFromStream(in);
    // The same page through the facade's bitmap.
    engine::TCorvane facade;
    if (cairo) facade.SelectRenderer(2);
    plat::TMemoryStream source;
    source.SetBytes(bytes);
    ASSERT_EQ(facade.LoadFromStream(source, u""), 1);
    plat::TBitmap drawn;
    ASSERT_EQ(facade.RenderPageToBitmap(150, 1, drawn), 1);
    ASSERT_EQ(written.Width(), drawn.Width());
    ASSERT_EQ(written.Height(), drawn.Height());
    int32_t differ = 0;
    for (int32_t y = 0; y < drawn.Height(); ++y)
      for (int32_t x = 0; x < drawn.Width(); ++x) differ += written.GetPixel(x, y) != drawn.GetPixel(x, y);
    EXPECT_EQ(differ, 0);
    EXPECT_EQ(written.GetPixel(100, 100) & 0xFFFFFF, 0x0000FFu);  // red, as 0x00BBGGRR
    EXPECT_EQ(written.GetPixel(5, 5) & 0xFFFFFF, 0xFFFFFFu);      // the paper
    fs::remove(first);
  }
  fs::remove(pdf);
}

// Renders of one document share its fonts: a second render of a page draws
// the same picture from the kept fonts, and once objects of the document
// have been freed the fonts are loaded again, so a font dictionary changed
// in between draws as changed.
TEST(PageRender, KeptFontsDrawTheSameAndAreReloadedAfterObjectsAreFreed) {
  engine::InstallPageRenderEntry();
  auto pdf = [](const std::string& Base) {
    const std::string content = "BT /F1 60 Tf 10 25 Td (Wim) Tj ET";
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 200 100] >>",
        "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /" + Base + " >>",
    };
    std::string out = "%PDF-1.4\n";
    std::vector<size_t> at;
    for (size_t i = 0; i < objects.size(); ++i) {
      at.push_back(out.size());
      out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = out.size();
    out += "xref\n0 6\n0000000000 65535 f \n";
    for (size_t o : at) {
      char line[32];
      std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
      out += line;
    }
    return out + "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  };
  auto render = [](engine::TPDFDocument& Doc) {
    plat::TMemoryStream out;
    std::string log;
    EXPECT_EQ(Doc.PageTree->RenderToStream(1, engine::rfBMP, {}, 2, log, out, engine::TGDIPlusSettings(), 0, 72), 1);
    return out.Bytes();
  };
  engine::TPDFDocument courier;
  ASSERT_EQ(courier.LoadFromBytes(pdf("Courier")), 0);
  const std::string courierPicture = render(courier);

  engine::TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromBytes(pdf("Helvetica")), 0);
  const std::string first = render(doc);
  EXPECT_NE(first, courierPicture);
  const void* kept = doc.PageTree->RenderCache.get();
  EXPECT_EQ(render(doc), first);
  EXPECT_EQ(doc.PageTree->RenderCache.get(), kept);

  auto* font = dynamic_cast<engine::TPDFDictionary*>(doc.ObjectByNumber(5));
  ASSERT_NE(font, nullptr);
  font->SetValue("BaseFont", doc.Structure->NewName("Courier"));
  doc.Structure->ReleaseObject(doc.Structure->NewNull());
  EXPECT_EQ(render(doc), courierPicture);
}
