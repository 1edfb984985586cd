// tk-save of a file whose trailer names an Info that is no dictionary, or a
// direct Info that refers to other objects: every object the new trailer
// needs is written ahead of the cross-reference table, so the file reads
// back whole, and nothing stands between "trailer" and its dictionary.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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
  const fs::path dir = fs::temp_directory_path() / ("probe_tk_save_trailer_" + std::to_string(::getpid()));
  fs::create_directories(dir);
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

}  // namespace
