// A damaged file (engine/core/tests/data/damaged) opened as a second row,
// all its pages copied and pasted into a one-page row, the row saved: the
// saved file holds every page the row showed, each with its own text, and
// passes qpdf --check.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "ProbeTest.h"
#include "testing/DamagedStreamFiles.h"
#include "testing/DamagedTableFiles.h"

namespace {

namespace fs = std::filesystem;
using probetest::Capture;

using testsupport::PageTexts;

TEST(DamagedRows, TheRowSavesEveryPageItShows) {
  if (!testsupport::HaveTool("qpdf") || !testsupport::HaveTool("pdftotext"))
    GTEST_SKIP() << "qpdf or pdftotext not installed";
  const fs::path data = fs::path(CORVANE_SOURCE_DIR) / "engine/core/tests/data/damaged";
  const fs::path dir = fs::temp_directory_path() / ("damaged-rows-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  probetest::WritePagesPdf(dir / "first.pdf", 1);
  struct Case {
    const char* file;
    int pages;  // as qpdf reads them
  };
  const Case cases[] = {
      {"kids-byte-inside-reference.pdf", 2}, {"kids-byte-between-references.pdf", 3},
      {"leaf-without-type.pdf", 5},          {"xref-offset-inside-page-tree.pdf", 6},
      {"content-header-lost.pdf", 2},        {"kids-loop-and-catalog.pdf", 2},
      {"tree-lost-page-type-damaged.pdf", 2}, {"leaf-type-damaged.pdf", 4},
      {"kids-stream-between-references.pdf", 2}, {"kids-endobj-between-references.pdf", 2},
      {"kids-number-obj-between-references.pdf", 2}, {"xref-kind-byte-damaged.pdf", 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    fs::copy_file(data / c.file, dir / "in.pdf", fs::copy_options::overwrite_existing);
    fs::remove(dir / "row.pdf");
    std::ofstream(dir / "s.txt") << "open first.pdf\nwait 1\nopen in.pdf\nwait 2\nselect 2 1-" << c.pages
                                 << "\ncopypages\npaste 1 0\nsave 1 row.pdf\nquit no\n";
    int code = 0;
    const std::string out = probetest::RunProbe(dir, "run s.txt", code, false);
    ASSERT_EQ(code, 0) << out;
    const fs::path row = dir / "row.pdf";
    ASSERT_TRUE(fs::exists(row));
    const std::string check = Capture("qpdf --check '" + row.string() + "' 2>&1", code);
    EXPECT_EQ(code, 0) << check;
    EXPECT_EQ(std::atoi(Capture("qpdf --show-npages '" + row.string() + "' 2>/dev/null", code).c_str()), 1 + c.pages);
    std::string expected;
    for (int p = 1; p <= c.pages; ++p) expected += "Page " + std::to_string(p) + "|";
    EXPECT_EQ(PageTexts(row, 2), expected);
  }
  fs::remove_all(dir);
}

// The files of DamagedStreamFiles (stray tokens on a stream's keyword line
// or in its dictionary, misspelt keywords, short Lengths of content and
// cross-reference streams, an update over a tree without endobj) through
// the same road: each page keeps its text.
TEST(DamagedRows, DamagedStreamsKeepTheirText) {
  if (!testsupport::HaveTool("qpdf") || !testsupport::HaveTool("pdftotext"))
    GTEST_SKIP() << "qpdf or pdftotext not installed";
  const fs::path dir = fs::temp_directory_path() / ("damaged-streams-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  probetest::WritePagesPdf(dir / "first.pdf", 1);
  for (const testsupport::DamagedStreamFile& f : testsupport::DamagedStreamFiles()) {
    SCOPED_TRACE(f.Name);
    std::ofstream(dir / "in.pdf", std::ios::binary) << f.Bytes;
    fs::remove(dir / "row.pdf");
    std::ofstream(dir / "s.txt") << "open first.pdf\nwait 1\nopen in.pdf\nwait 2\nselect 2 1-2\ncopypages\npaste 1 0\n"
                                    "save 1 row.pdf\nquit no\n";
    int code = 0;
    const std::string out = probetest::RunProbe(dir, "run s.txt", code, false);
    ASSERT_EQ(code, 0) << out;
    const fs::path row = dir / "row.pdf";
    ASSERT_TRUE(fs::exists(row));
    const std::string check = Capture("qpdf --check '" + row.string() + "' 2>&1", code);
    EXPECT_EQ(code, 0) << check;
    EXPECT_EQ(PageTexts(row, 2), "Page 1|Page 2|");
  }
  fs::remove_all(dir);
}

// Generated: a catalog whose Pages names the page itself, and a table whose
// Prev names itself, so that the older table (which lists the second page)
// is reached by no chain. The row saves every page with its text.
TEST(DamagedRows, RootThatIsAPageAndALoopingPrevChain) {
  if (!testsupport::HaveTool("qpdf") || !testsupport::HaveTool("pdftotext"))
    GTEST_SKIP() << "qpdf or pdftotext not installed";
  const fs::path dir = fs::temp_directory_path() / ("damaged-rows-gen-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  probetest::WritePagesPdf(dir / "first.pdf", 1);
  auto content = [](const std::string& text) {
    const std::string ops = "BT /F1 18 Tf 20 40 Td (" + text + ") Tj ET";
    return "<< /Length " + std::to_string(ops.size()) + " >>\nstream\n" + ops + "\nendstream";
  };
  const std::string page = "/Type /Page /MediaBox [0 0 200 100] /Resources << /Font << /F1 5 0 R >> >>";
  const std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
  std::string looping = testsupport::AssemblePDF(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 2 >>",
       "<< " + page + " /Parent 2 0 R /Contents 4 0 R >>", content("Page 1"), font,
       "<< " + page + " /Parent 2 0 R /Contents 7 0 R >>", content("Page 2")});
  {
    const size_t at = looping.size();
    looping += "4 0 obj\n" + content("Page 1") + "\nendobj\n";
    const size_t table = looping.size();
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", at);
    looping += "xref\n0 1\n0000000000 65535 f \n4 1\n" + std::string(line) + "trailer\n<< /Size 8 /Root 1 0 R /Prev " +
               std::to_string(table) + " >>\nstartxref\n" + std::to_string(table) + "\n%%EOF\n";
  }
  const struct {
    const char* name;
    std::string bytes;
    int pages;
  } cases[] = {
      {"Pages names the page",
       testsupport::AssemblePDF({"<< /Type /Catalog /Pages 3 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                 "<< " + page + " /Parent 2 0 R /Contents 4 0 R >>", content("Page 1"), font}),
       1},
      {"Prev names its own table", looping, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(dir / "in.pdf", std::ios::binary) << c.bytes;
    fs::remove(dir / "row.pdf");
    std::ofstream(dir / "s.txt") << "open first.pdf\nwait 1\nopen in.pdf\nwait 2\nselect 2 1-" << c.pages
                                 << "\ncopypages\npaste 1 0\nsave 1 row.pdf\nquit no\n";
    int code = 0;
    const std::string out = probetest::RunProbe(dir, "run s.txt", code, false);
    ASSERT_EQ(code, 0) << out;
    const fs::path row = dir / "row.pdf";
    ASSERT_TRUE(fs::exists(row));
    const std::string check = Capture("qpdf --check '" + row.string() + "' 2>&1", code);
    EXPECT_EQ(code, 0) << check;
    EXPECT_EQ(std::atoi(Capture("qpdf --show-npages '" + row.string() + "' 2>/dev/null", code).c_str()), 1 + c.pages);
    std::string expected;
    for (int p = 1; p <= c.pages; ++p) expected += "Page " + std::to_string(p) + "|";
    EXPECT_EQ(PageTexts(row, 2), expected);
  }
  fs::remove_all(dir);
}

// The files of DamagedTableFiles (a negative Prev, headers after runs of
// zeros, damaged table lines, an object listed at offset 0, objects that
// only the file's own object streams hold): opened, the row shows every
// page the loader reads; saved as it is and with its pages pasted into a
// one-page row, each page keeps its text. A file no reader finds a
// document in is refused in words, and no row or work file stays.
TEST(DamagedRows, DamagedTablesKeepEveryPageOrAreRefused) {
  if (!testsupport::HaveTool("qpdf") || !testsupport::HaveTool("pdftotext"))
    GTEST_SKIP() << "qpdf or pdftotext not installed";
  const fs::path dir = fs::temp_directory_path() / ("damaged-tables-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  probetest::WritePagesPdf(dir / "first.pdf", 1);
  for (const testsupport::DamagedTableFile& f : testsupport::DamagedTableFiles()) {
    SCOPED_TRACE(f.Name);
    std::ofstream(dir / "in.pdf", std::ios::binary) << f.Bytes;
    fs::remove(dir / "row.pdf");
    fs::remove(dir / "alone.pdf");
    int code = 0;
    if (f.Pages == 0) {
      std::ofstream(dir / "s.txt") << "boxcaptions\nopen first.pdf\nwait 1\nopen in.pdf\nwait 1\ndump\nquit no\n";
      const std::string out = probetest::RunProbe(dir, "run s.txt", code, false);
      ASSERT_EQ(code, 0) << out;
      const auto dump = probetest::LastDump(out);
      EXPECT_EQ(dump["rows"].size(), 1u) << out;
      ASSERT_EQ(dump["errors"].size(), 1u) << out;
      EXPECT_NE(dump["errors"][0].get<std::string>().find("Can not process document"), std::string::npos) << out;
      EXPECT_EQ(dump["temp"], nlohmann::json::array()) << out;
      continue;
    }
    std::ofstream(dir / "s.txt") << "open first.pdf\nwait 1\nopen in.pdf\nwait 2\nsave 2 alone.pdf\nselect 2 1-"
                                 << f.Pages << "\ncopypages\npaste 1 0\nsave 1 row.pdf\nquit no\n";
    const std::string out = probetest::RunProbe(dir, "run s.txt", code, false);
    ASSERT_EQ(code, 0) << out;
    std::string expected;
    for (int p = 1; p <= f.Pages; ++p) expected += "Page " + std::to_string(p) + "|";
    for (const auto& [name, first] : {std::pair<const char*, int>{"alone.pdf", 1}, {"row.pdf", 2}}) {
      SCOPED_TRACE(name);
      const fs::path saved = dir / name;
      ASSERT_TRUE(fs::exists(saved));
      const std::string check = Capture("qpdf --check '" + saved.string() + "' 2>&1", code);
      EXPECT_EQ(code, 0) << check;
      EXPECT_EQ(PageTexts(saved, first), expected);
    }
  }
  fs::remove_all(dir);
}

}  // namespace
