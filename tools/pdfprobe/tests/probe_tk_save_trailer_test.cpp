// tk-save of a file whose trailer names an Info that is no dictionary, or a
// direct Info that refers to other objects: every object the new trailer
// needs is written ahead of the cross-reference table, so the file reads
// back whole, and nothing stands between "trailer" and its dictionary. A
// trailer Size near or past the highest object number never costs an edit.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testing/ProbeFixture.h"
#include "testing/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Quote;
using testsupport::RunCommand;

// A one-page file with Extra as the last object (number 4) and InfoEntry
// added to its trailer.
std::string WithInfo(const std::string& Extra, const std::string& InfoEntry) {
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] >>"};
  if (!Extra.empty()) objects.push_back(Extra);
  std::string file = testsupport::AssemblePDF(objects);
  file.replace(file.find("/Root 1 0 R"), 11, "/Root 1 0 R " + InfoEntry);
  return file;
}

TEST(ProbeTkSaveTrailer, ObjectsTheTrailerNeedsPrecedeTheTable) {
  struct Case {
    const char* Name;
    std::string Source;
    const char* Kept;  // text the output must hold, or nullptr
  };
  const std::vector<Case> cases = {
      // "<<" damaged to "<>": the Info object reads as an empty string.
      {"Info is an empty string", WithInfo("<>/Producer (damaged)>>", "/Info 4 0 R"), nullptr},
      {"Info is a number", WithInfo("42", "/Info 4 0 R"), nullptr},
      {"direct Info with a referenced title", WithInfo("(Referenced title)", "/Info << /Title 4 0 R >>"),
       "(Referenced title)"},
      {"direct Info", WithInfo("", "/Info << /Title (Direct title) >>"), "(Direct title)"},
  };
  const testsupport::ScratchFolder dirFolder("probe_tk_save_trailer");
  const fs::path& dir = dirFolder.path();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string in = (dir / "in.pdf").string(), out = (dir / "out.pdf").string();
    std::ofstream(in, std::ios::binary) << c.Source;
    fs::remove(out);
    const auto r = RunCommand(Quote(PDFPROBE_EXE) + " tk-save " + Quote(in) + " " + Quote(out) + " 2>&1");
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string saved = testsupport::ReadFile(out);
    const size_t table = saved.rfind("\nxref");
    const size_t trailer = saved.rfind("trailer");
    ASSERT_NE(table, std::string::npos);
    ASSERT_NE(trailer, std::string::npos);
    // No object after the table: the trailer's dictionary follows its keyword.
    EXPECT_EQ(saved.find(" obj", table), std::string::npos) << saved.substr(table);
    EXPECT_EQ(saved.compare(trailer, 9, "trailer\r\n"), 0);
    EXPECT_EQ(saved.compare(trailer + 9, 2, "<<"), 0) << saved.substr(trailer);
    if (c.Kept) EXPECT_NE(saved.find(c.Kept), std::string::npos);
    const auto info = RunCommand(Quote(PDFPROBE_EXE) + " info " + Quote(out) + " 2>&1");
    EXPECT_NE(info.out.find("\"pages\": 1"), std::string::npos) << info.out;
    if (testsupport::HaveTool("qpdf")) {
      // 0: clean; 3: warnings only. 2 is a file qpdf cannot read.
      const auto q = RunCommand("qpdf --check " + Quote(out) + " 2>&1");
      EXPECT_TRUE(q.status == 0 || q.status == 3) << q.out;
    }
  }
  fs::remove_all(dir);
}

// A trailer whose Size leaves no room below the highest number a file may
// use: the incremental update is numbered after the highest number the file
// really holds and appended; full saves and stamps keep the page and its
// text. Every output reads back in qpdf, pdftotext and pikepdf.
TEST(ProbeTkSaveTrailer, SizeAtTheNumberCapKeepsTheEdit) {
  const std::string text = "BT /F1 12 Tf 10 40 Td (Sized text) Tj ET";
  const std::string plain = testsupport::AssemblePDF(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R "
       "/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> >>",
       "<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text + "\nendstream"});
  const testsupport::ScratchFolder dirFolder("probe_tk_save_size");
  const fs::path& dir = dirFolder.path();
  const std::string in = (dir / "in.pdf").string(), out = (dir / "out.pdf").string();
  const bool pikepdf = RunCommand("/usr/bin/python3 -c 'import pikepdf' 2>/dev/null").status == 0;
  for (const char* size : {"8388607", "8388608", "2147483647"}) {
    std::string source = plain;
    const size_t at = source.find("/Size 5");
    ASSERT_NE(at, std::string::npos);
    source.replace(at, 7, std::string("/Size ") + size);
    std::ofstream(in, std::ios::binary) << source;
    const struct {
      const char* Name;
      std::string Args;
      std::string Text;
    } roads[] = {
        {"incremental", "tk-save " + Quote(in) + " " + Quote(out) + " --incremental --touch-page 1", "Sized text"},
        {"full", "tk-save " + Quote(in) + " " + Quote(out), "Sized text"},
        {"stamp", "tk-stamp " + Quote(in) + " " + Quote(out) + " --page 1 --at 20 20 --title Seen", "Seen"},
    };
    for (const auto& road : roads) {
      SCOPED_TRACE(std::string(size) + " " + road.Name);
      fs::remove(out);
      const auto r = RunCommand(Quote(PDFPROBE_EXE) + " " + road.Args + " 2>&1");
      ASSERT_EQ(r.status, 0) << r.out;
      const std::string saved = testsupport::ReadFile(out);
      if (std::string(road.Name) == "incremental") {
        // The source, unchanged, then an update holding the touched page.
        ASSERT_GT(saved.size(), source.size()) << r.out;
        EXPECT_EQ(saved.compare(0, source.size(), source), 0);
        EXPECT_NE(saved.find("/Type /Page ", source.size()), std::string::npos) << saved.substr(source.size());
      }
      const auto info = RunCommand(Quote(PDFPROBE_EXE) + " info " + Quote(out) + " 2>&1");
      EXPECT_NE(info.out.find("\"pages\": 1"), std::string::npos) << info.out;
      if (testsupport::HaveTool("qpdf")) {
        const auto q = RunCommand("qpdf --check " + Quote(out) + " 2>&1");
        EXPECT_TRUE(q.status == 0 || q.status == 3) << q.out;
      }
      if (testsupport::HaveTool("pdftotext")) {
        const auto t = RunCommand("pdftotext " + Quote(out) + " - 2>&1");
        EXPECT_NE(t.out.find(road.Text), std::string::npos) << t.out;
        EXPECT_EQ(t.out.find("Error"), std::string::npos) << t.out;
      }
      if (pikepdf) {
        const auto py = RunCommand("/usr/bin/python3 -c \"import pikepdf,sys\npdf = pikepdf.open(sys.argv[1])\n"
                                   "print(len(pdf.pages), list(pdf.pages[0].mediabox))\" " + Quote(out) + " 2>&1");
        EXPECT_EQ(py.out, "1 [0, 0, 200, 100]\n");
      }
    }
  }
  fs::remove_all(dir);
}

}  // namespace
