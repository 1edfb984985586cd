// Dragging pages between rows through the window: a left drag carries the
// page its press selected, a right drag (a copy) carries the selection the
// press left plus the pressed page, with or without Ctrl held; the copy is
// saved and read back with qpdf, mutool and pdftotext.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "ProbeTest.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

using probetest::Capture;

// A PDF whose page i shows the text Prefix + i.
void WriteTextPdf(const fs::path& Path, const std::string& Prefix, int N) {
  std::vector<std::string> o = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
  std::string kids;
  for (int i = 0; i < N; ++i) {
    kids += std::to_string(4 + 2 * i) + " 0 R ";
  }
  o[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(N) + " /MediaBox [0 0 300 300] >>";
  o.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  for (int i = 0; i < N; ++i) {
    o.push_back("<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 3 0 R >> >> /Contents " +
                std::to_string(5 + 2 * i) + " 0 R >>");
    const std::string s = "BT /F1 24 Tf 100 150 Td (" + Prefix + std::to_string(i + 1) + ") Tj ET";
    o.push_back("<< /Length " + std::to_string(s.size()) + " >>\nstream\n" + s + "\nendstream");
  }
  std::ofstream(Path, std::ios::binary) << testsupport::AssemblePDF(o);
}

struct RightDrag : testing::Test {
  fs::path dir;
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "right-drag-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
    WriteTextPdf(dir / "a.pdf", "A", 2);
    WriteTextPdf(dir / "b.pdf", "B", 3);
  }
  void TearDown() override { fs::remove_all(dir); }
};

// Row 2 holds B1..B3; the selection is made by clicks, then one page is
// dragged onto row 1's bar and row 1 is saved.
TEST_F(RightDrag, TheDraggedPagesAreTheSelectionThePressLeftPlusThePressedPage) {
  const struct {
    const char* Select;  // pages of row 2, clicked as "select" does
    const char* Drag;    // button, page pressed, keys held
    std::vector<int> SelectedAtStart;
    const char* Saved;  // row 1's pages after the drop
    int RowTwoPages;
  } cases[] = {
      // Page 1 clicked, page 3 Ctrl-clicked, page 3 dragged with the right
      // button: both go, page 1 stays selected while the drag runs.
      {"1,3", "right 2 3 1", {1, 3}, "A1|A2|B1|B3|", 3},
      {"1,3", "right 2 3 1 0 ctrl", {1, 3}, "A1|A2|B1|B3|", 3},
      // An unselected page pressed with the right button joins the
      // selection without taking it over.
      {"1", "right 2 2 1", {1}, "A1|A2|B1|B2|", 3},
      // A left press selects its page alone before the drag: a move of page
      // 3 only.
      {"1,3", "left 2 3 1", {3}, "A1|A2|B3|", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Select) + " / " + c.Drag);
    fs::remove(dir / "out.pdf");
    std::ofstream(dir / "s.txt") << "open a.pdf\nopen b.pdf\nwait 2\nselect 2 " << c.Select << "\ndrag " << c.Drag
                                 << "\nsave 1 out.pdf\n";
    int code = 0;
    const std::string out = probetest::RunProbe(dir, "run s.txt", code);
    ASSERT_EQ(code, 0) << out;
    json drag, last;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
      const json j = json::parse(line, nullptr, false);
      if (j.is_discarded()) continue;
      if (j.contains("drag")) drag = j;
      if (j.contains("rows")) last = j;
    }
    ASSERT_TRUE(drag.contains("began")) << out;
    EXPECT_EQ(drag["began"], true) << out;
    EXPECT_EQ(drag["selectedAtStart"].get<std::vector<int>>(), c.SelectedAtStart) << out;
    ASSERT_EQ(last["rows"].size(), 2u) << out;
    EXPECT_EQ(last["rows"][1]["pages"], c.RowTwoPages) << out;
    // A copy leaves the source row unchanged; a move marks it.
    EXPECT_EQ(last["rows"][1]["modified"], c.RowTwoPages == 2) << out;
    const std::string file = (dir / "out.pdf").string();
    EXPECT_EQ(testsupport::PageTexts(file), c.Saved);
    int rc = 0;
    Capture("qpdf --check '" + file + "' >/dev/null 2>&1", rc);
    EXPECT_EQ(rc, 0);
    const std::string pages = Capture("mutool info '" + file + "' 2>/dev/null", rc);
    const int want = static_cast<int>(std::count(c.Saved, c.Saved + std::strlen(c.Saved), '|'));
    EXPECT_NE(pages.find("Pages: " + std::to_string(want)), std::string::npos) << pages;
  }
}

}  // namespace
