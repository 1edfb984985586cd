// Every way the harness writes a file, on every public corpus file that qpdf
// accepts: save and tk-save of the whole file, copy of all its pages, a merge
// of the file with itself and a stamp on page 1. Each result must pass
// qpdf --check with no warning the source did not give, and have the
// source's pages (twice as many for the merge). The refusals the interfaces
// document count as results: copy and merge refuse encrypted inputs (410),
// the toolkit refuses AES encryption.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "testing/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Quote;
using testsupport::RunCommand;

struct Check {
  bool accepted = false;
  std::set<std::string> warnings;
  int pages = -1;
};

Check QpdfCheck(const std::string& File) {
  Check c;
  const auto r = RunCommand("qpdf --check " + Quote(File) + " 2>&1");
  c.accepted = r.status == 0 || r.status == 3;
  c.warnings = testsupport::QpdfWarnings(r.out, File);
  const auto n = RunCommand("qpdf --show-npages " + Quote(File) + " 2>/dev/null");
  if (n.status == 0 || n.status == 3) c.pages = std::atoi(n.out.c_str());
  return c;
}

struct CorpusCase {
  testsupport::ManifestEntry Entry;
  std::string Name;
};

void PrintTo(const CorpusCase& c, std::ostream* os) { *os << c.Entry.path; }

std::vector<CorpusCase> Cases() {
  std::vector<CorpusCase> cases;
  for (auto& e : testsupport::CorpusPdfs()) {
    std::string name;
    for (char c : fs::path(e.path).stem().string()) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    cases.push_back({e, name});
  }
  if (cases.empty()) cases.push_back({{}, "CorpusAbsent"});
  return cases;
}

class SaveCorpus : public ::testing::TestWithParam<CorpusCase> {};

TEST_P(SaveCorpus, EveryWriteChecksCleanWithTheSourcesPages) {
  const auto& e = GetParam().Entry;
  if (e.path.empty()) GTEST_SKIP() << "public corpus absent at " << CORVANE_CORPUS_DIR;
  for (const char* tool : {"qpdf", "timeout"})
    if (!testsupport::HaveTool(tool)) GTEST_SKIP() << tool << " not installed";
  const std::string src = std::string(CORVANE_CORPUS_DIR) + "/" + e.path;
  const Check source = QpdfCheck(src);
  if (!source.accepted || source.pages < 0) GTEST_SKIP() << "qpdf does not accept the source";

  const fs::path dir = fs::temp_directory_path() /
                       ("probe_save_corpus_" + GetParam().Name + "_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string probe = Quote(PDFPROBE_EXE);
  const std::string pages = std::to_string(source.pages);
  struct Write {
    const char* what;
    std::string command;
    int pages;
    bool needsPages;
  };
  const std::string in = Quote(src);
  auto out = [&](const char* name) { return (dir / name).string(); };
  const Write writes[] = {
      {"save", probe + " save " + in + " " + Quote(out("save.pdf")), source.pages, false},
      {"tk-save", probe + " tk-save " + in + " " + Quote(out("tk-save.pdf")), source.pages, false},
      {"copy", probe + " copy " + in + " 1-" + pages + " " + Quote(out("copy.pdf")), source.pages, true},
      {"merge", probe + " merge " + in + " " + in + " " + Quote(out("merge.pdf")), 2 * source.pages, true},
      {"stamp",
       probe + " stamp " + in + " " + Quote(out("stamp.pdf")) + " --text Stamp --font Helvetica --size 12 --at 20 20",
       source.pages, true},
  };
  for (const Write& w : writes) {
    SCOPED_TRACE(w.what);
    if (w.needsPages && source.pages == 0) continue;
    const std::string target = out((std::string(w.what) + ".pdf").c_str());
    const auto r = RunCommand(w.command + " 2>&1", 120);
    if (r.status != 0) {
      const bool documented = r.out == "410\n" || r.out.find("encrypted input: ") != std::string::npos || r.out.find("unsupported encryption: AES") != std::string::npos;
      EXPECT_TRUE(documented) << "status " << r.status << ": " << r.out;
      EXPECT_FALSE(fs::exists(target)) << "a refused write leaves no file";
      continue;
    }
    const Check result = QpdfCheck(target);
    EXPECT_TRUE(result.accepted);
    for (const std::string& warning : result.warnings)
      EXPECT_TRUE(source.warnings.count(warning)) << "new warning: " << warning;
    EXPECT_EQ(result.pages, w.pages);
  }
  fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Corpus, SaveCorpus, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<CorpusCase>& info) { return info.param.Name; });

}  // namespace
