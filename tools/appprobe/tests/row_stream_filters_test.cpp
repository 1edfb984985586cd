// A file whose content streams name their Filter by reference, opened as a
// row (each page copied into a one-page document), its pages pasted into a
// one-page row and the row saved: every page keeps its text, its picture
// and the form that draws with its resources, and the file passes qpdf
// --check and opens in pikepdf.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "ProbeTest.h"

namespace {

namespace fs = std::filesystem;
using probetest::Capture;
using testsupport::AsciiHexText;
using testsupport::PageTexts;
using testsupport::StreamObject;

std::string Text(const std::string& text) { return "BT /F1 18 Tf 20 40 Td (" + text + ") Tj ET"; }

TEST(RowStreamFilters, PagesKeepWhatTheirContentDraws) {
  if (!testsupport::HaveTool("qpdf") || !testsupport::HaveTool("pdftotext") || !testsupport::HaveTool("pdfimages"))
    GTEST_SKIP() << "qpdf or poppler not installed";
  const fs::path dir = fs::temp_directory_path() / ("row-stream-filters-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  probetest::WritePagesPdf(dir / "first.pdf", 1);
  const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] ";
  const std::string picture = " q 20 0 0 20 150 40 cm /Im1 Do Q";
  // Page 1: text; page 2: text and a picture; page 3: a form without
  // resources of its own drawing both. Every content but page 3's names
  // its Filter through object 13.
  std::ofstream(dir / "in.pdf", std::ios::binary) << testsupport::AssemblePDF({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
      page + "/Contents 6 0 R /Resources << /Font << /F1 9 0 R /F2 10 0 R >> >> >>",
      page + "/Contents 7 0 R /Resources << /Font << /F1 9 0 R >> /XObject << /Im1 11 0 R >> >> >>",
      page + "/Contents 8 0 R /Resources << /Font << /F1 9 0 R >> /XObject << /Fm1 12 0 R /Im1 11 0 R >> >> >>",
      StreamObject("/Filter 13 0 R", AsciiHexText(Text("HexText"))),
      StreamObject("/Filter 13 0 R", AsciiHexText(Text("Picture") + picture)),
      StreamObject("", "/Fm1 Do"),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>",
      StreamObject("/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8",
             std::string("\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF\xFF\xFF\x00", 12)),
      StreamObject("/Type /XObject /Subtype /Form /BBox [0 0 200 100] /Filter 13 0 R",
                   AsciiHexText(Text("InForm") + picture)),
      "/ASCIIHexDecode",
  });
  ASSERT_EQ(PageTexts(dir / "in.pdf"), "HexText|Picture|InForm|");
  std::ofstream(dir / "s.txt") << "open first.pdf\nwait 1\nopen in.pdf\nwait 2\nselect 2 1-3\ncopypages\npaste 1 0\n"
                                  "save 1 row.pdf\nquit no\n";
  int code = 0;
  const std::string out = probetest::RunProbe(dir, "run s.txt", code, false);
  ASSERT_EQ(code, 0) << out;
  const fs::path row = dir / "row.pdf";
  ASSERT_TRUE(fs::exists(row));
  const std::string quoted = "'" + row.string() + "'";
  const std::string check = Capture("qpdf --check " + quoted + " 2>&1", code);
  EXPECT_EQ(code, 0) << check;
  EXPECT_EQ(PageTexts(row, 2), "HexText|Picture|InForm|");
  EXPECT_EQ(probetest::CountPictures(quoted), 2);
  if (Capture("/usr/bin/python3 -c 'import pikepdf' 2>/dev/null", code), code == 0) {
    const std::string pages =
        Capture("/usr/bin/python3 -c 'import pikepdf,sys; print(len(pikepdf.open(sys.argv[1]).pages))' " + quoted +
                    " 2>&1",
                code);
    EXPECT_EQ(pages, "4\n");
  }
  fs::remove_all(dir);
}

}  // namespace
