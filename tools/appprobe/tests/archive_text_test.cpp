// Text typed into the page editor on a page of an archive (a file that
// declares PDF/A): the file keeps its declaration, and every font it uses
// is embedded, the typed text's fonts as subsets, which draw and extract.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "ProbeTest.h"

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

using probetest::Capture;

// A one-page A4 file declaring PDF/A-4 in its metadata, with a grey band.
void WriteArchive(const fs::path& Path) {
  const std::string xmp =
      "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
      "<rdf:Description rdf:about=\"\" xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\">"
      "<pdfaid:part>4</pdfaid:part><pdfaid:rev>2020</pdfaid:rev></rdf:Description></rdf:RDF></x:xmpmeta>\n"
      "<?xpacket end=\"w\"?>";
  const std::string band = "0.8 g 0 400 595 40 re f";
  std::ofstream(Path, std::ios::binary) << testsupport::AssemblePDF(
      {"<< /Type /Catalog /Pages 2 0 R /Metadata 5 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R >>",
       "<< /Length " + std::to_string(band.size()) + " >>\nstream\n" + band + "\nendstream",
       "<< /Type /Metadata /Subtype /XML /Length " + std::to_string(xmp.size()) + " >>\nstream\n" + xmp +
           "\nendstream"},
      "%PDF-2.0\n");
}

// Dark pixels of the page drawn in grey at 72 dpi.
int Ink(const fs::path& File, const fs::path& Base) {
  int code = 0;
  Capture("pdftoppm -r 72 -gray -singlefile '" + File.string() + "' '" + Base.string() + "'", code);
  std::ifstream in(Base.string() + ".pgm", std::ios::binary);
  std::string magic;
  int w = 0, h = 0, max = 0;
  in >> magic >> w >> h >> max;
  in.get();
  int dark = 0;
  for (char c; in.get(c);) dark += static_cast<unsigned char>(c) < 128;
  return dark;
}

TEST(ArchiveText, TextTypedOnAnArchivedPageHasEveryFontEmbedded) {
  for (const char* tool : {"pdffonts", "pdftotext", "pdftoppm", "pdfinfo", "qpdf"}) {
    int code = 0;
    Capture(std::string("command -v ") + tool + " >/dev/null", code);
    if (code != 0) GTEST_SKIP() << tool << " missing";
  }
  std::string tmpl = (fs::temp_directory_path() / "archive-text-XXXXXX").string();
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  const fs::path dir = tmpl;
  WriteArchive(dir / "archive.pdf");
  const int before = Ink(dir / "archive.pdf", dir / "before");
  // A TrueType face and one with CFF outlines; accented words, a euro sign
  // and a dash, all typed as keys.
  std::ofstream(dir / "s.txt") << "open archive.pdf\nwait 1\nedit 1 1\n"
                                  "text 200 300 \"Grüße aus Köln – 5 €\" \"font=Liberation Sans\" size=24\n"
                                  "text 200 2500 \"Æsop's fable, café\" font=C059 size=20\n"
                                  "apply\nsave 1\n";
  int code = 0;
  const std::string out = probetest::RunProbe(dir, "run s.txt", code);
  ASSERT_EQ(code, 0) << out;
  const json dump = probetest::LastDump(out);
  ASSERT_TRUE(dump.is_object()) << out;
  EXPECT_EQ(dump["errors"], json::array()) << out;

  const std::string file = "'" + (dir / "archive.pdf").string() + "'";
  EXPECT_EQ(Capture("qpdf --check " + file + " >/dev/null 2>&1; echo $?", code), "0\n");
  EXPECT_NE(Capture("pdfinfo -meta " + file, code).find("<pdfaid:part>4</pdfaid:part>"), std::string::npos);
  std::istringstream fonts(Capture("pdffonts " + file, code));
  int rows = 0;
  for (std::string line; std::getline(fonts, line);) {
    if (line.empty() || line.rfind("name", 0) == 0 || line.rfind("---", 0) == 0) continue;
    ++rows;
    EXPECT_NE(line.find(" yes yes "), std::string::npos) << "not embedded as a subset: " << line;
  }
  EXPECT_EQ(rows, 2);
  const std::string text = Capture("pdftotext -enc UTF-8 " + file + " -", code);
  for (const char* typed : {"Grüße aus Köln – 5 €", "Æsop's fable, café"})
    EXPECT_NE(text.find(typed), std::string::npos) << typed << "\n" << text;
  EXPECT_GT(Ink(dir / "archive.pdf", dir / "after"), before + 500);
  fs::remove_all(dir);
}

}  // namespace
