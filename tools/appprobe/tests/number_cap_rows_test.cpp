// Files whose second page is numbered past 8,388,607, the highest number a
// PDF file may use (testing/NumberCapFiles.h), opened as rows: the row
// shows both pages, and saved as it stands and with its pages pasted into
// another row, it writes files that qpdf accepts with every page's text and
// no object numbered past the cap.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "ProbeTest.h"
#include "testing/NumberCapFiles.h"

namespace {

namespace fs = std::filesystem;
using probetest::Capture;

TEST(NumberCapRows, RowsOfFilesNumberedPastTheCapOpenAndSave) {
  if (!testsupport::HaveTool("qpdf") || !testsupport::HaveTool("pdftotext"))
    GTEST_SKIP() << "qpdf or pdftotext not installed";
  const fs::path dir = fs::temp_directory_path() / ("number-cap-rows-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  probetest::WritePagesPdf(dir / "first.pdf", 1);
  const std::regex header(R"((?:^|[\r\n])(\d+) \d+ obj)");
  for (const auto& c : testsupport::kNumberCapCases) {
    SCOPED_TRACE(c.Name);
    std::ofstream(dir / "in.pdf", std::ios::binary) << testsupport::NumberCapPDF(c.Form);
    fs::remove(dir / "own.pdf");
    fs::remove(dir / "row.pdf");
    std::ofstream(dir / "s.txt") << "open first.pdf\nwait 1\nopen in.pdf\nwait 2\nsave 2 own.pdf\n"
                                    "select 2 1-2\ncopypages\npaste 1 0\nsave 1 row.pdf\nquit no\n";
    int code = 0;
    const std::string out = probetest::RunProbe(dir, "run s.txt", code, false);
    ASSERT_EQ(code, 0) << out;
    const struct {
      const char* file;
      int from;  // the first page that comes from in.pdf
    } saved[] = {{"own.pdf", 1}, {"row.pdf", 2}};
    for (const auto& s : saved) {
      SCOPED_TRACE(s.file);
      const fs::path file = dir / s.file;
      ASSERT_TRUE(fs::exists(file));
      const std::string check = Capture("qpdf --check '" + file.string() + "' 2>&1", code);
      EXPECT_EQ(code, 0) << check;
      EXPECT_EQ(testsupport::PageTexts(file, s.from), "First page|Second page|");
      const std::string pdf = testsupport::ReadFile(file);
      int64_t highest = 0;
      for (auto it = std::sregex_iterator(pdf.begin(), pdf.end(), header); it != std::sregex_iterator(); ++it)
        highest = std::max<int64_t>(highest, std::stoll((*it)[1].str()));
      EXPECT_LE(highest, testsupport::kPdfNumberCap);
    }
  }
  fs::remove_all(dir);
}

}  // namespace
