// Files whose trees lead back to themselves (testing/CyclicTrees.h) opened
// as rows under a memory limit: the row shows both pages, and saved as it
// stands and with its pages pasted into another row, it writes files that
// qpdf accepts with every page's text (and the form's fields).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "ProbeTest.h"
#include "testing/CyclicTrees.h"

namespace {

namespace fs = std::filesystem;
using probetest::Capture;

// Address space (kilobytes) the harness may take: several times what it
// needs for two small pages, far less than a walk that loops.
constexpr int kMemoryLimitKB = 4 * 1024 * 1024;

TEST(CyclicRows, RowsOfFilesWhoseTreesLoopOpenAndSave) {
  if (!testsupport::HaveTool("qpdf") || !testsupport::HaveTool("pdftotext"))
    GTEST_SKIP() << "qpdf or pdftotext not installed";
  const fs::path dir = fs::temp_directory_path() / ("cyclic-rows-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  probetest::WritePagesPdf(dir / "first.pdf", 1);
  for (const auto& c : testsupport::kCyclicCases) {
    SCOPED_TRACE(c.Name);
    std::ofstream(dir / "in.pdf", std::ios::binary) << testsupport::CyclicTreesPDF(c.Trees);
    fs::remove(dir / "own.pdf");
    fs::remove(dir / "row.pdf");
    std::ofstream(dir / "s.txt") << "open first.pdf\nwait 1\nopen in.pdf\nwait 2\nsave 2 own.pdf\n"
                                    "select 2 1-2\ncopypages\npaste 1 0\nsave 1 row.pdf\nquit no\n";
    int code = 0;
    const std::string out = Capture("cd '" + dir.string() + "' && ulimit -v " + std::to_string(kMemoryLimitKB) +
                                        " && env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_RUNTIME_DIR TMPDIR='" +
                                        dir.string() + "' QT_QPA_PLATFORM=offscreen timeout 300 '" APPPROBE_EXE
                                        "' run s.txt 2>/dev/null",
                                    code);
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
      EXPECT_EQ(std::atoi(Capture("qpdf --show-npages '" + file.string() + "' 2>/dev/null", code).c_str()),
                s.from + 1);
      const std::string page1 = Capture("pdftotext -f " + std::to_string(s.from) + " -l " +
                                            std::to_string(s.from) + " '" + file.string() + "' - 2>/dev/null",
                                        code);
      EXPECT_EQ(page1.rfind("Page 1", 0), 0u) << page1.substr(0, 200);
      EXPECT_EQ(testsupport::PageTexts(file, s.from + 1), "Page 2|");
      if (c.Trees & testsupport::kCyclicFields) {
        const std::string json = Capture("qpdf --json=2 --json-key=acroform '" + file.string() + "' 2>/dev/null", code);
        size_t fields = 0;
        for (size_t at = 0; (at = json.find("\"partialname\": \"w", at)) != std::string::npos; ++at) ++fields;
        EXPECT_EQ(fields, static_cast<size_t>(testsupport::kCyclicWidgets));
      }
    }
  }
  fs::remove_all(dir);
}

}  // namespace
