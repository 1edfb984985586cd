// A long row through the harness: at the end of a 3,000-page row the pages
// take the wheel, clicks and a drop through the window's hit test as at its
// start, and the saved document has the pages in their new order.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "ProbeTest.h"

namespace fs = std::filesystem;

namespace {

constexpr int kPages = 3000;
// The last pages differ in width, so that their order shows in the saved
// file; the others are Letter pages.
int PageWidth(int N) { return N > kPages - 10 ? 400 + (N - (kPages - 10)) : 612; }

void WriteLongPdf(const fs::path& Path) {
  std::vector<std::string> body;
  std::string kids;
  for (int i = 0; i < kPages; ++i) kids += std::to_string(3 + i) + " 0 R ";
  body.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  body.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(kPages) + " >>");
  for (int n = 1; n <= kPages; ++n)
    body.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(PageWidth(n)) + " 792] >>");
  std::ofstream(Path, std::ios::binary) << testsupport::AssemblePDF(body);
}

// The left edge of page N of the first row in a dump line.
int PageLeft(const std::string& Dump, int N) {
  const std::regex re("_Thb_" + std::to_string(N) + "\", \"left\": (-?[0-9]+)");
  std::smatch m;
  return std::regex_search(Dump, m, re) ? std::stoi(m[1]) : INT32_MIN;
}

TEST(LongRow, AtTheEndOfA3000PageRowTheWheelClicksAndADropActAsAtItsStart) {
  std::string tmpl = (fs::temp_directory_path() / "long-row-test-XXXXXX").string();
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  const fs::path dir = tmpl;
  WriteLongPdf(dir / "long.pdf");
  // The last two pages are clicked (the strip follows them to its end),
  // the wheel turns back two notches over the last page, and the two pages
  // are dragged before page 2995; the row is then saved under a new name.
  std::ofstream(dir / "s.txt") << "open long.pdf\nwait 1 100\nselect 1 2999-3000\ndump\nwheel 1 3000 2\ndump\n"
                                  "move 1 2995\nsave 1 out.pdf\n";
  int code = 0;
  const std::string out = probetest::RunProbe(dir, "run s.txt", code, false);
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string l; std::getline(in, l);)
    if (l.rfind("{\"rows\"", 0) == 0) lines.push_back(l);
  ASSERT_EQ(code, 0) << out.substr(out.size() > 2000 ? out.size() - 2000 : 0);
  ASSERT_EQ(lines.size(), 3u);
  // At the end of the row, the last page shows whole in the strip; the
  // wheel's two notches move every page 240 pixels right.
  const int atEnd = PageLeft(lines[0], kPages);
  EXPECT_GT(atEnd, 0);
  EXPECT_EQ(PageLeft(lines[1], kPages), atEnd + 240);
  EXPECT_EQ(PageLeft(lines[1], 1), PageLeft(lines[0], 1) + 240);
  EXPECT_NE(lines[2].find("\"file\": \"" + (dir / "out.pdf").string() + "\", \"pages\": 3000, \"modified\": false"),
            std::string::npos);
  EXPECT_NE(lines[2].find("\"errors\": []"), std::string::npos);
  // Pages 2999 and 3000 now stand before 2995.
  std::string info = probetest::Capture("pdfinfo -f 2993 -l 3000 '" + (dir / "out.pdf").string() + "'", code);
  ASSERT_EQ(code, 0);
  std::vector<int> widths;
  const std::regex size("Page +[0-9]+ size: +([0-9.]+) x");
  for (auto it = std::sregex_iterator(info.begin(), info.end(), size); it != std::sregex_iterator(); ++it)
    widths.push_back(static_cast<int>(std::stod((*it)[1])));
  const std::vector<int> expected = {PageWidth(2993), PageWidth(2994), PageWidth(2999), PageWidth(3000),
                                     PageWidth(2995), PageWidth(2996), PageWidth(2997), PageWidth(2998)};
  EXPECT_EQ(widths, expected);
  fs::remove_all(dir);
}

}  // namespace
