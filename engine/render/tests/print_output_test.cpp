// The printer output: pages printed through the harness on the file printer
// (and on a queue of a private print service), the printed file rendered
// back with pdftoppm at 72 dpi so that one pixel is one point of paper.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/CorvaneDocument.h"
#include "engine/core/CorvanePageTree.h"
#include "engine/fonts/CorvaneFontCollection.h"
#include "engine/render/CorvanePrinting.h"
#include "engine/render/CorvaneRenderer.h"
#include "platform/PlatPrinters.h"
#include "testing/PrivateCups.h"
#include "testing/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// A page whose MediaBox is W x H points, framed by an 8-point black border,
// with a black 60-point square in the corner it shows top-left (so a turn
// shows): with /Rotate 90 that is the MediaBox's bottom-left corner.
std::string FramedPage(int W, int H, int Rotate = 0) {
  std::ostringstream c;
  c << "0 0 0 rg 0 0 " << W << " 8 re f 0 " << H - 8 << " " << W << " 8 re f 0 0 8 " << H << " re f " << W - 8
    << " 0 8 " << H << " re f ";
  if (Rotate == 90) c << "0 0 60 60 re f";
  else c << "0 " << H - 60 << " 60 60 re f";
  const std::string content = c.str();
  return testsupport::AssemblePDF({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(W) + " " + std::to_string(H) +
          "] /Rotate " + std::to_string(Rotate) + " /Contents 4 0 R >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
  });
}

struct Gray {
  int w = 0, h = 0;
  std::vector<unsigned char> px;
  bool Dark(int x, int y) const { return x >= 0 && y >= 0 && x < w && y < h && px[y * w + x] < 128; }
};

// The first page of a printed file at 72 dpi, grey.
bool RenderPrinted(const fs::path& File, Gray& Out) {
  const fs::path base = File.parent_path() / (File.stem().string() + "_view");
  const auto r = testsupport::RunProcess({"pdftoppm", "-r", "72", "-gray", "-f", "1", "-l", "1", "-singlefile",
                                          File.string(), base.string()});
  std::ifstream in(base.string() + ".pgm", std::ios::binary);
  if (r.status != 0 || !in) return false;
  std::string magic;
  int maxv = 0;
  in >> magic >> Out.w >> Out.h >> maxv;
  in.get();
  Out.px.resize(static_cast<size_t>(Out.w) * Out.h);
  in.read(reinterpret_cast<char*>(Out.px.data()), static_cast<std::streamsize>(Out.px.size()));
  return magic == "P5" && in.good();
}

struct Box {
  int l = 1 << 30, t = 1 << 30, r = -1, b = -1;  // r, b exclusive
};
Box DarkBox(const Gray& G) {
  Box box;
  for (int y = 0; y < G.h; ++y)
    for (int x = 0; x < G.w; ++x)
      if (G.Dark(x, y)) box.l = std::min(box.l, x), box.t = std::min(box.t, y), box.r = std::max(box.r, x + 1),
                        box.b = std::max(box.b, y + 1);
  return box;
}

// Whether a 10-pixel square 14 pixels inside the box's corner is dark: only
// the page's corner square reaches that far in (the border stays within 10).
bool CornerMarked(const Gray& G, const Box& B, bool Right, bool Bottom) {
  const int x0 = Right ? B.r - 24 : B.l + 14, y0 = Bottom ? B.b - 24 : B.t + 14;
  int dark = 0;
  for (int y = y0; y < y0 + 10; ++y)
    for (int x = x0; x < x0 + 10; ++x) dark += G.Dark(x, y);
  return dark > 90;
}

class PrintOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testsupport::HaveTool("pdftoppm")) GTEST_SKIP() << "pdftoppm missing";
    dir_ = fs::temp_directory_path() / ("print_output_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path dir_;
};

TEST_F(PrintOutput, FitRotationAndMarginsPlaceThePageOnA4) {
  struct Case {
    const char* what;
    int w, h, rotate;
    std::vector<std::string> options;
    Box expect;              // where the page lands on the 595 x 842 paper
    bool markRight, markBottom;  // the corner showing the page's top-left
  };
  const Case cases[] = {
      {"fit 1 with auto-rotate: turned, scaled to the paper's height, centred", 700, 400, 0,
       {"--fit", "1", "--auto-rotate"}, {57, 0, 538, 842}, false, true},
      {"fit 2 with auto-rotate: turned at natural size, centred on the paper", 700, 400, 0,
       {"--fit", "2", "--auto-rotate"}, {97, 71, 497, 771}, false, true},
      {"fit 1 alone: scaled to the paper's width, centred", 700, 400, 0, {"--fit", "1"}, {0, 251, 595, 591}, false,
       false},
      {"no fit: natural size at the paper's top-left, cut at the edge", 700, 400, 0, {}, {0, 0, 595, 400}, false,
       false},
      {"fit 1 with margins: centred on the printable area", 700, 400, 0,
       {"--fit", "1", "--margins", "72", "36", "0", "0"}, {72, 289, 595, 588}, false, false},
      {"auto-rotate with a left and a bottom margin: centred across the area's width", 700, 400, 0,
       {"--fit", "1", "--auto-rotate", "--margins", "72", "0", "0", "100"}, {122, 0, 545, 742}, false, true},
      {"fit 2 with a left margin: a small page centred in what is left", 200, 100, 0,
       {"--fit", "2", "--margins", "100", "0", "0", "0"}, {248, 371, 448, 471}, false, false},
      {"a page shown turned by /Rotate is fitted as it shows", 400, 700, 90, {"--fit", "1", "--auto-rotate"},
       {57, 0, 538, 842}, false, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path in = dir_ / ("page" + std::to_string(n) + ".pdf");
    const fs::path out = dir_ / ("printed" + std::to_string(n++) + ".pdf");
    std::ofstream(in, std::ios::binary) << FramedPage(c.w, c.h, c.rotate);
    std::vector<std::string> argv = {PDFPROBE_EXE, "print", in.string(), "1", "--to", out.string()};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    // The first case prints at the default 300 dpi, the others at 96 for speed.
    if (n > 1) argv.insert(argv.end(), {"--dpi", "96"});
    const auto run = testsupport::RunProcess(argv);
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "{\"pages\": 1}\n");
    Gray g;
    ASSERT_TRUE(RenderPrinted(out, g));
    EXPECT_EQ(g.w, 595);
    EXPECT_EQ(g.h, 842);
    const Box b = DarkBox(g);
    EXPECT_NEAR(b.l, c.expect.l, 2);
    EXPECT_NEAR(b.t, c.expect.t, 2);
    EXPECT_NEAR(b.r, c.expect.r, 2);
    EXPECT_NEAR(b.b, c.expect.b, 2);
    EXPECT_TRUE(CornerMarked(g, b, c.markRight, c.markBottom));
    // The page's other corners carry the border only.
    EXPECT_FALSE(CornerMarked(g, b, !c.markRight, c.markBottom));
    EXPECT_FALSE(CornerMarked(g, b, c.markRight, !c.markBottom));
  }
}

TEST_F(PrintOutput, EveryPageIsOnePrintedPageAndPostScriptToo) {
  const std::string pdf = testsupport::AssemblePDF({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /MediaBox [0 0 300 300] >>",
      "<< /Type /Page /Parent 2 0 R >>",
      "<< /Type /Page /Parent 2 0 R >>",
      "<< /Type /Page /Parent 2 0 R >>",
  });
  const fs::path in = dir_ / "three.pdf";
  std::ofstream(in, std::ios::binary) << pdf;
  const auto run = testsupport::RunProcess(
      {PDFPROBE_EXE, "print", in.string(), "1,3", "--to", (dir_ / "two.pdf").string(), "--paper", "300x400"});
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "{\"pages\": 2}\n");
  const auto info = testsupport::RunProcess({"pdfinfo", (dir_ / "two.pdf").string()});
  EXPECT_TRUE(std::regex_search(info.out, std::regex("Pages:\\s+2\\n"))) << info.out;
  EXPECT_TRUE(std::regex_search(info.out, std::regex("Page size:\\s+300 x 400 pts"))) << info.out;
  const auto ps = testsupport::RunProcess({PDFPROBE_EXE, "print", in.string(), "2", "--to", (dir_ / "p.ps").string()});
  ASSERT_EQ(ps.status, 0);
  EXPECT_EQ(testsupport::ReadFile(dir_ / "p.ps").rfind("%!PS", 0), 0u);

  // Usage and failures: nothing is written.
  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"--to", (dir_ / "x.pdf").string(), "--fit", "3"},
        std::vector<std::string>{"--to", (dir_ / "x.pdf").string(), "--margins", "1", "2"},
        std::vector<std::string>{"--to", (dir_ / "x.pdf").string(), "--queue", "q"},
        std::vector<std::string>{"--to", (dir_ / "x.pdf").string(), "--margins", "300", "0", "300", "0"},
        std::vector<std::string>{"--to", (dir_ / "no/such/folder.pdf").string()}}) {
    std::vector<std::string> argv = {PDFPROBE_EXE, "print", in.string(), "1"};
    argv.insert(argv.end(), bad.begin(), bad.end());
    EXPECT_NE(testsupport::RunProcess(argv).status, 0) << bad.back();
  }
  EXPECT_FALSE(fs::exists(dir_ / "x.pdf"));
}

TEST(PrintTarget, AccessorsFollowThePrinterAndTheLocalCanvas) {
  engine::TPrintTarget none;
  EXPECT_EQ(none.Canvas(), nullptr);
  EXPECT_EQ(none.Handle(), nullptr);
  EXPECT_EQ(none.PageWidth(), 0);
  EXPECT_EQ(none.PageHeight(), 0);

  plat::TDeviceMode mode;  // A4 at 300 dpi, 36-point margins left and top
  mode.MarginLeft = 36, mode.MarginTop = 36;
  auto printer = plat::TPrinter::FilePrinter((fs::temp_directory_path() / "print_target_unused.pdf").string(), mode);
  ASSERT_TRUE(printer);
  engine::TPrintTarget target(printer.get());
  EXPECT_EQ(target.Canvas(), nullptr);  // no job runs
  EXPECT_EQ(target.PageWidth(), 2329);  // (595 - 36) * 300 / 72
  EXPECT_EQ(target.PageHeight(), 3358);
  EXPECT_EQ(plat::GetDeviceCaps(target.Handle(), plat::PHYSICALOFFSETX), 150);
  ASSERT_TRUE(printer->BeginDoc());
  EXPECT_EQ(target.Canvas(), printer->Canvas());
  EXPECT_EQ(target.Handle(), printer->Handle());
  target.UseLocalCanvas = true;
  EXPECT_EQ(target.Handle(), nullptr);  // no information context stored
  target.SelectLocalCanvas();
  ASSERT_NE(target.Canvas(), nullptr);
  EXPECT_NE(target.Canvas(), printer->Canvas());
  EXPECT_EQ(plat::GetDeviceCaps(target.Handle(), plat::PHYSICALWIDTH), 2479);
  EXPECT_EQ(plat::GetDeviceCaps(target.Handle(), plat::HORZRES), 2329);
  // A page rendered on the local canvas measures the device and draws
  // nothing on the printer's page.
  engine::TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromBytes(FramedPage(200, 100), u""), 0);
  engine::TPDFFontCollection fonts;
  engine::TPDFRenderer renderer(&fonts);
  renderer.Resolution = 300;
  renderer.PageDict = doc.PageTree->GetPage(1);
  renderer.OutputKind = engine::okPrinter;
  renderer.Printer = &target;
  renderer.RenderPage();
  EXPECT_EQ(renderer.PixelWidth, 2329);
  EXPECT_EQ(renderer.PixelHeight, 3358);
  printer->Canvas()->Flush();
  const plat::TBitmap& page = printer->Canvas()->Bitmap();
  // The page's bottom border would lie at 92..100 points down the paper,
  // 233..266 pixels into the printable area.
  EXPECT_EQ(page.ScanLine(250)[3 * 266], 255);
  printer->Abort();
}

TEST(PrintTarget, LocalCanvasKeepsTwelvePointsAtSixHundredDpi) {
  plat::TDeviceMode mode;
  mode.Dpi = 600;
  auto printer = plat::TPrinter::FilePrinter((fs::temp_directory_path() / "local_canvas_unused.pdf").string(), mode);
  ASSERT_TRUE(printer);
  engine::TLocalCanvas canvas(*printer);
  canvas.Font.Name = "DejaVu Sans";
  canvas.Font.Size = 12;
  const plat::TSize screen = plat::MeasureText(canvas.Font, "Hg");  // 96 dpi: 16 pixels an em
  const plat::TSize extent = canvas.TextExtent("Hg");
  EXPECT_EQ(canvas.Font.Size, 12);
  EXPECT_EQ(canvas.Font.PixelsPerInch, 600);
  EXPECT_EQ(canvas.Font.Height(), -100);  // 12 points at 600 dpi
  EXPECT_EQ(plat::GetDeviceCaps(canvas.Handle(), plat::LOGPIXELSY), 600);
  // Text measures 600/96 times its screen size (rounding aside).
  EXPECT_NEAR(extent.cx, screen.cx * 6.25, 8);
  EXPECT_NEAR(extent.cy, screen.cy * 6.25, 8);
}

TEST(PrintTarget, PrinterKindWithoutAPrinterDrawsNothing) {
  engine::TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromBytes(FramedPage(200, 100), u""), 0);
  engine::TPDFFontCollection fonts;
  engine::TPDFRenderer renderer(&fonts);
  renderer.Resolution = 300;
  renderer.PageDict = doc.PageTree->GetPage(1);
  renderer.OutputKind = engine::okPrinter;
  renderer.RenderPage();
  engine::TPrintTarget none;
  renderer.Printer = &none;
  renderer.PrintFit = 1;
  renderer.RenderPage();
  EXPECT_EQ(renderer.PixelWidth, 10);
}

// A job through a real print queue: a private scheduler on a loopback port
// whose queue's backend keeps the job as a file.
TEST_F(PrintOutput, PrintsThroughAQueueOfThePrintService) {
  testsupport::TPrivateCups cups;
  std::string why;
  if (!cups.Start("na_letter_8.5x11in", why)) GTEST_SKIP() << "no private print service: " << why;
  ::setenv("CUPS_SERVER", cups.Server().c_str(), 1);
  const fs::path in = dir_ / "queued.pdf";
  std::ofstream(in, std::ios::binary) << FramedPage(700, 400);
  const auto run = testsupport::RunProcess({PDFPROBE_EXE, "print", in.string(), "1", "--queue",
                                            testsupport::TPrivateCups::kQueue, "--fit", "1", "--auto-rotate"});
  ::unsetenv("CUPS_SERVER");
  ASSERT_EQ(run.status, 0) << cups.ErrorLog();
  EXPECT_EQ(run.out, "{\"pages\": 1}\n");
  const std::string job = cups.WaitForJob(20);
  ASSERT_EQ(job.rfind("%PDF-", 0), 0u) << cups.ErrorLog();
  const fs::path printed = dir_ / "job.pdf";
  std::ofstream(printed, std::ios::binary) << job;
  // The queue's Letter paper (612 x 792): the turned page fills its height.
  Gray g;
  ASSERT_TRUE(RenderPrinted(printed, g));
  EXPECT_EQ(g.w, 612);
  EXPECT_EQ(g.h, 792);
  const Box b = DarkBox(g);
  EXPECT_NEAR(b.t, 0, 2);
  EXPECT_NEAR(b.b, 792, 2);
  EXPECT_NEAR(b.r - b.l, 453, 2);  // 400 * 792 / 700
  EXPECT_NEAR(b.l, (612 - 453) / 2, 2);
  EXPECT_TRUE(CornerMarked(g, b, false, true));
}

TEST(PrintTarget, UnknownQueueFails) {
  ::setenv("CUPS_SERVER", "127.0.0.1:1", 1);
  const auto run =
      testsupport::RunProcess({PDFPROBE_EXE, "print", "/dev/null", "1", "--queue", "no-such-queue-here"});
  ::unsetenv("CUPS_SERVER");
  EXPECT_EQ(run.status, 1);
}

}  // namespace
