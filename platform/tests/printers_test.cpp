// Printers: device facts, jobs on the file printer and a queue of a private
// print service.
#include <gtest/gtest.h>
#include <cups/cups.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>

#include "platform/PlatGDI.h"
#include "platform/PlatPrinters.h"
#include "testing/PrivateCups.h"
#include "testing/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// Checks printer support from device arithmetic up to a submitted job. The first test turns paper,
// margins and resolution into pixel counts, and the refused modes show that one validity rule
// governs both the caps calculation and the creation of a DC. The fixture tests run the job cycle
// of BeginDoc, NewPage and EndDoc or Abort against files in a folder of their own, then read the
// output back with outside tools. The last test sends the same kind of job through a CUPS queue,
// and skips when no private service can be started.
TEST(Printers, DeviceFactsInDevicePixels) {
  struct Case {
    const char* what;
    plat::TDeviceMode mode;
    bool valid;
    // Points become pixels as points * Dpi / 72, with the fraction dropped in these cases: 595 *
    // 300 / 72 = 2479.17 gives 2479. With side margins of 18 the printable width is (595 - 36) *
    // 300 / 72 = 2329.17, so 2329, and the offset is 18 * 300 / 72 = 75. In the case that leaves
    // nothing, 300 + 295 uses up the whole width of 595.
    plat::TDeviceCaps caps;  // HorzRes, VertRes, PhysicalWidth, PhysicalHeight, OffsetX, OffsetY
  };
  const Case cases[] = {
      {"A4 at 300 dpi, no margins", {595, 842, 0, 0, 0, 0, 300}, true, {2479, 3508, 2479, 3508, 0, 0, 300}},
      {"margins shrink the printable area and offset it", {595, 842, 18, 36, 18, 36, 300}, true,
       {2329, 3208, 2479, 3508, 75, 150, 300}},
      {"Letter at 600 dpi", {612, 792, 0, 0, 0, 0, 600}, true, {5100, 6600, 5100, 6600, 0, 0, 600}},
      {"a negative margin", {595, 842, -1, 0, 0, 0, 300}, false, {}},
      {"margins that leave nothing", {595, 842, 300, 0, 295, 0, 300}, false, {}},
      {"no paper", {0, 842, 0, 0, 0, 0, 300}, false, {}},
      {"resolution 0", {595, 842, 0, 0, 0, 0, 0}, false, {}},
      {"resolution past the cap", {595, 842, 0, 0, 0, 0, plat::kMaxPrinterDpi + 1}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    plat::TDeviceCaps caps;
    ASSERT_EQ(plat::DeviceCapsOf(c.mode, caps), c.valid);
    // The names are empty here, so the mode alone decides whether a DC is made.
    EXPECT_EQ(plat::CreateIC("", "", "", &c.mode) != nullptr, c.valid);
    // Refused modes have no caps to compare; their expected caps are only placeholders.
    if (!c.valid) continue;
    plat::HDC ic = plat::CreateIC("cairo-pdf", "x", "file:x", &c.mode);
    EXPECT_EQ(plat::GetDeviceCaps(ic, plat::HORZRES), c.caps.HorzRes);
    EXPECT_EQ(plat::GetDeviceCaps(ic, plat::VERTRES), c.caps.VertRes);
    EXPECT_EQ(plat::GetDeviceCaps(ic, plat::PHYSICALWIDTH), c.caps.PhysicalWidth);
    EXPECT_EQ(plat::GetDeviceCaps(ic, plat::PHYSICALHEIGHT), c.caps.PhysicalHeight);
    EXPECT_EQ(plat::GetDeviceCaps(ic, plat::PHYSICALOFFSETX), c.caps.PhysicalOffsetX);
    EXPECT_EQ(plat::GetDeviceCaps(ic, plat::PHYSICALOFFSETY), c.caps.PhysicalOffsetY);
    EXPECT_EQ(plat::GetDeviceCaps(ic, plat::LOGPIXELSY), c.mode.Dpi);
    plat::DeleteDC(ic);
  }
  // A screen DC has no paper.
  plat::HDC screen = plat::CreateScreenIC();
  EXPECT_EQ(plat::GetDeviceCaps(screen, plat::PHYSICALWIDTH), 0);
  plat::DeleteDC(screen);
}

class FilePrinter : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test runs going on at the same time out of each other's folder.
    dir_ = fs::temp_directory_path() / ("file_printer_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // With an error code remove_all reports a failure instead of throwing, so cleanup can't fail
    // the test.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path dir_;
};

TEST_F(FilePrinter, AJobOfPagesBecomesOneFile) {
  plat::TDeviceMode mode;
  // At 72 dpi one pixel is one point, so the coordinates drawn here can be looked up unchanged in
  // the page rendered below.
  mode.PaperWidth = 200, mode.PaperHeight = 100, mode.Dpi = 72;
  mode.MarginLeft = 10, mode.MarginTop = 20;
  const fs::path out = dir_ / "job.pdf";
  auto printer = plat::TPrinter::FilePrinter(out.string(), mode);
  ASSERT_TRUE(printer);
  // Before BeginDoc there is no page to draw on, none to follow and no job to end; each call says
  // so by its result.
  EXPECT_EQ(printer->Canvas(), nullptr);
  EXPECT_FALSE(printer->NewPage());
  EXPECT_FALSE(printer->EndDoc());
  // Set before BeginDoc; pdfinfo must find it in the finished document.
  printer->Title = "Two pages";
  ASSERT_TRUE(printer->BeginDoc());
  EXPECT_FALSE(printer->BeginDoc());  // one job at a time
  EXPECT_EQ(printer->PageNumber(), 1);
  // Device pixel (0, 0) is the printable area's corner, 10 and 20 points in.
  plat::TCanvas* c = printer->Canvas();
  ASSERT_NE(c, nullptr);
  c->Brush.Color = plat::clBlack;
  c->FillRect(plat::Rect(0, 0, 30, 10));
  ASSERT_TRUE(printer->NewPage());
  // The second page stays blank: NewPage alone is enough to make it count.
  EXPECT_EQ(printer->PageNumber(), 2);
  ASSERT_TRUE(printer->EndDoc());
  EXPECT_FALSE(printer->Printing());
  const auto info = testsupport::RunProcess({"pdfinfo", out.string()});
  // The checks up to here need no outside tool and have already counted; only reading the PDF back
  // is skipped.
  if (info.status != 0) GTEST_SKIP() << "pdfinfo missing";
  EXPECT_TRUE(std::regex_search(info.out, std::regex("Pages:\\s+2\\n"))) << info.out;
  EXPECT_TRUE(std::regex_search(info.out, std::regex("Title:\\s+Two pages\\n"))) << info.out;
  const auto ppm = testsupport::RunProcess(
      {"pdftoppm", "-r", "72", "-gray", "-f", "1", "-l", "1", "-singlefile", out.string(), (dir_ / "p").string()});
  ASSERT_EQ(ppm.status, 0);
  const std::string pgm = testsupport::ReadFile(dir_ / "p.pgm");
  // The raster is the last 200 * 100 bytes, one grey byte per pixel, so counting back from the end
  // avoids parsing the PGM header.
  const size_t data = pgm.size() - 200 * 100;
  auto at = [&](int x, int y) { return static_cast<unsigned char>(pgm[data + y * 200 + x]); };
  // The bar is 30 by 10 pixels from the printable corner (10, 20), so on the sheet it covers x 10
  // to 40 and y 20 to 30. The probes keep 5 pixels away from its edges, and the wide grey limits
  // allow for smoothing.
  EXPECT_LT(at(15, 25), 64);    // inside the drawn bar
  EXPECT_GT(at(5, 25), 192);    // in the left margin
  EXPECT_GT(at(15, 15), 192);   // in the top margin
  EXPECT_GT(at(45, 25), 192);   // past the bar
}

TEST_F(FilePrinter, PostScriptAbortAndFailedWrites) {
  plat::TDeviceMode mode;
  // The mode is the same as for the PDF jobs below; the file name is what differs.
  auto ps = plat::TPrinter::FilePrinter((dir_ / "job.ps").string(), mode);
  ASSERT_TRUE(ps && ps->BeginDoc() && ps->EndDoc());
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(testsupport::ReadFile(dir_ / "job.ps").rfind("%!PS", 0), 0u);

  auto aborted = plat::TPrinter::FilePrinter((dir_ / "aborted.pdf").string(), mode);
  ASSERT_TRUE(aborted->BeginDoc());
  aborted->Abort();
  EXPECT_FALSE(aborted->Printing());
  EXPECT_FALSE(fs::exists(dir_ / "aborted.pdf"));

  auto nowhere = plat::TPrinter::FilePrinter((dir_ / "missing/folder.pdf").string(), mode);
  // A target that can't be written doesn't stop the job from starting; the failure comes out of
  // EndDoc, which is why callers must check its result.
  ASSERT_TRUE(nowhere->BeginDoc());
  EXPECT_FALSE(nowhere->EndDoc());
  EXPECT_FALSE(nowhere->LastError().empty());
  EXPECT_TRUE(testsupport::FilesIn(dir_).size() == 1u);  // only job.ps: no partial file left

  EXPECT_EQ(plat::TPrinter::FilePrinter("", mode), nullptr);
  // The resolution rule of the device facts holds here too: no printer is made, rather than one
  // that fails later.
  mode.Dpi = 0;
  EXPECT_EQ(plat::TPrinter::FilePrinter((dir_ / "x.pdf").string(), mode), nullptr);
}

// The queues, default queue and media of a private print service, and a job
// submitted to it.
TEST(PrintQueues, ListMediaAndSubmitToAPrivateService) {
  testsupport::TPrivateCups service;
  std::string why;
  if (!service.Start("iso_a5_148x210mm", why)) GTEST_SKIP() << "no private print service: " << why;
  // Points libcups at the private service. It has to come before the first queue call, or the
  // lists would come from the machine's own print setup.
  cupsSetServer(service.Server().c_str());
  const auto queues = plat::PrinterQueues();
  EXPECT_NE(std::find(queues.begin(), queues.end(), testsupport::TPrivateCups::kQueue), queues.end());
  EXPECT_EQ(plat::DefaultPrinterQueue(), testsupport::TPrivateCups::kQueue);
  plat::TDeviceMode mode;
  ASSERT_TRUE(plat::QueueDeviceMode(testsupport::TPrivateCups::kQueue, mode));
  // 148 / 25.4 * 72 = 419.53 and 210 / 25.4 * 72 = 595.28; half a point of tolerance leaves room
  // for rounding.
  EXPECT_NEAR(mode.PaperWidth, 419.5, 0.5);  // A5: 148 x 210 mm
  EXPECT_NEAR(mode.PaperHeight, 595.3, 0.5);
  EXPECT_EQ(mode.Dpi, 300);
  EXPECT_FALSE(plat::QueueDeviceMode("no-such-queue", mode));
  std::string error;
  EXPECT_EQ(plat::TPrinter::QueuePrinter("no-such-queue", &error), nullptr);
  EXPECT_FALSE(error.empty());

  auto printer = plat::TPrinter::QueuePrinter(testsupport::TPrivateCups::kQueue, &error);
  ASSERT_TRUE(printer) << error;
  EXPECT_TRUE(printer->IsQueue());
  printer->Title = "queued job";
  ASSERT_TRUE(printer->BeginDoc());
  ASSERT_TRUE(printer->EndDoc()) << printer->LastError();
  EXPECT_GT(printer->JobId(), 0);
  const std::string job = service.WaitForJob(20);
  // Null returns libcups to its default server, so later code doesn't ask the private one.
  cupsSetServer(nullptr);
  EXPECT_EQ(job.rfind("%PDF-", 0), 0u) << service.ErrorLog();
  // The title can be searched for as plain bytes in the document that reached the service.
  EXPECT_NE(job.find("queued job"), std::string::npos);
}

}  // namespace
