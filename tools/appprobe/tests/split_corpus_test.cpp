// Every public corpus file that the document engine opens with pages, as the
// editor opens it (no password, not encrypted), splits into one-page files,
// one per page, that qpdf accepts with no warning the source did not give
// (read all in one qpdf run, and a sample of them checked one by one),
// and opens in the editor as one row of that many pages. Each file is a case
// of its own, named after the file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "testing/TestSupport.h"

namespace fs = std::filesystem;

namespace {

using testsupport::Quote;
using testsupport::RunCommand;

struct CorpusCase {
  std::string Path;  // relative to the corpus folder; empty without a corpus
  std::string Name;
};

void PrintTo(const CorpusCase& c, std::ostream* os) { *os << c.Path; }

std::vector<CorpusCase> Cases() {
  std::vector<CorpusCase> cases;
  for (const auto& e : testsupport::CorpusPdfs()) {
    std::string name;
    for (char c : fs::path(e.path).stem().string()) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    cases.push_back({e.path, name});
  }
  if (cases.empty()) cases.push_back({"", "CorpusAbsent"});
  return cases;
}

class SplitCorpus : public ::testing::TestWithParam<CorpusCase> {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "split-corpus-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_P(SplitCorpus, EveryFileThatOpensSplitsIntoItsPagesAndOpensAsARow) {
  const CorpusCase& c = GetParam();
  if (c.Path.empty()) GTEST_SKIP() << "public corpus absent at " << CORVANE_CORPUS_DIR;
  for (const char* tool : {"qpdf", "timeout"})
    if (!testsupport::HaveTool(tool)) GTEST_SKIP() << tool << " not installed";
  const std::string src = std::string(CORVANE_CORPUS_DIR) + "/" + c.Path;
  const std::string probe = Quote(PDFPROBE_EXE);

  // What the engine's document loader makes of the file.
  const auto info = RunCommand(probe + " info " + Quote(src) + " 2>/dev/null", 60);
  const auto facts = nlohmann::json::parse(info.out, nullptr, false);
  if (info.status != 0 || !facts.is_object() || facts.value("status", -1) != 0)
    GTEST_SKIP() << "the engine does not open the file";
  if (facts.value("encrypted", false)) GTEST_SKIP() << "encrypted: the editor refuses it";
  const int pages = facts.value("pages", 0);
  if (pages < 1) GTEST_SKIP() << "no page";

  // The split, page by page, as the workspace makes it.
  const fs::path split = dir_ / "split";
  fs::create_directories(split);
  const auto r = RunCommand(probe + " facade-split " + Quote(src) + " " + Quote(split.string()) + " 2>&1", 300);
  ASSERT_EQ(r.status, 0) << c.Path << " of " << pages << " pages does not split: " << r.out;
  const auto files = testsupport::FilesIn(split);
  ASSERT_EQ(static_cast<int>(files.size()), pages) << c.Path;
  const auto source = RunCommand("qpdf --check " + Quote(src) + " 2>&1", 300);
  const std::set<std::string> sourceWarnings = testsupport::QpdfWarnings(source.out, src);
  // qpdf reads every page file in one run, merging them in order: each
  // file's table, trailer and page tree are read and every object its page
  // reaches is decoded (a file without a page stops the run). The merge
  // then has as many pages as there are files, so each holds one, and
  // qpdf --check of it parses every page's contents. A sample of the files,
  // the first and last among them, is checked whole as well, with what the
  // page does not reach (the catalog's other entries, the Info dictionary).
  const fs::path merged = dir_ / "merged.pdf";
  std::string pagesArgs;
  for (const fs::path& page : files) pagesArgs += " " + Quote(page.string());
  const auto merge = RunCommand("qpdf --empty --pages" + pagesArgs + " -- " + Quote(merged.string()) + " 2>&1", 300);
  ASSERT_TRUE(merge.status == 0 || merge.status == 3) << c.Path << ": " << merge.out;
  auto newWarnings = [&](std::string out) {
    for (const fs::path& page : files)
      for (size_t at; (at = out.find(page.string())) != std::string::npos;) out.erase(at, page.string().size());
    for (const std::string& warning : testsupport::QpdfWarnings(out, merged.string()))
      EXPECT_TRUE(sourceWarnings.count(warning)) << c.Path << ": new warning: " << warning;
  };
  newWarnings(merge.out);
  const auto mergedCheck = RunCommand("qpdf --check " + Quote(merged.string()) + " 2>&1", 300);
  EXPECT_TRUE(mergedCheck.status == 0 || mergedCheck.status == 3) << c.Path << ": " << mergedCheck.out;
  newWarnings(mergedCheck.out);
  const auto n = RunCommand("qpdf --show-npages " + Quote(merged.string()) + " 2>/dev/null", 300);
  EXPECT_EQ(std::atoi(n.out.c_str()), pages) << c.Path;
  constexpr size_t kSample = 8;
  for (size_t k = 0; k < std::min(kSample, files.size()); ++k) {
    const fs::path& page = files[files.size() <= kSample ? k : k * (files.size() - 1) / (kSample - 1)];
    SCOPED_TRACE(page.filename().string());
    const auto check = RunCommand("qpdf --check " + Quote(page.string()) + " 2>&1", 300);
    EXPECT_TRUE(check.status == 0 || check.status == 3) << c.Path << ": " << check.out;
    newWarnings(check.out);
  }

  // The editor opens it as one row of as many pages.
  const std::string name = "doc.pdf";
  fs::copy_file(src, dir_ / name);
  std::ofstream(dir_ / "s.txt") << "open " << name << "\nwait 1 300\n";
  // In the test folder, which is its temporary folder too, with none of the
  // caller's desktop folders.
  const auto opened = RunCommand("env -C " + Quote(dir_.string()) +
                                     " -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_RUNTIME_DIR TMPDIR=" +
                                     Quote(dir_.string()) + " QT_QPA_PLATFORM=offscreen " + Quote(APPPROBE_EXE) +
                                     " run s.txt 2>/dev/null",
                                 360);
  const std::string& out = opened.out;
  ASSERT_EQ(opened.status, 0) << c.Path << ": " << out;
  const size_t last = out.rfind("{\"rows\"");
  ASSERT_NE(last, std::string::npos) << c.Path << ": " << out;
  const auto state = nlohmann::json::parse(out.substr(last), nullptr, false);
  ASSERT_TRUE(state.is_object()) << out;
  EXPECT_EQ(state["errors"], nlohmann::json::array()) << c.Path << ": " << out;
  ASSERT_EQ(state["rows"].size(), 1u) << c.Path << ": " << out;
  EXPECT_EQ(state["rows"][0]["pages"], pages) << c.Path;
}

INSTANTIATE_TEST_SUITE_P(Corpus, SplitCorpus, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<CorpusCase>& info) { return info.param.Name; });

}  // namespace
