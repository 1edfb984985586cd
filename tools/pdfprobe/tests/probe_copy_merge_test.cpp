// pdfprobe copy and merge over the public corpus, checked with independent
// tools: every copied page and every merged file must pass qpdf --check, have
// the expected page count and render exactly as the source pages do.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string kCorpus = CORVANE_CORPUS_DIR;

std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

struct RunResult {
  std::string out;
  int status = -1;
};

// Runs a shell command under a time limit, capturing standard output (and
// standard error when the command redirects it).
RunResult RunTool(const std::string& command, int seconds = 60) {
  RunResult r;
  FILE* pipe = popen(("timeout " + std::to_string(seconds) + " " + command).c_str(), "r");
  if (!pipe) return r;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) r.out.append(buffer, n);
  const int raw = pclose(pipe);
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return r;
}

bool HaveTools() {
  return RunTool("qpdf --version >/dev/null 2>&1").status == 0 && RunTool("pdftoppm -v >/dev/null 2>&1").status == 0;
}

struct CorpusPdf {
  std::string path;  // relative to the corpus
  std::string category;
};

void PrintTo(const CorpusPdf& f, std::ostream* os) { *os << f.path; }

std::vector<CorpusPdf> CorpusPdfs() {
  std::vector<CorpusPdf> files;
  std::ifstream manifest(kCorpus + "/MANIFEST.tsv");
  std::string line;
  std::getline(manifest, line);  // header
  while (std::getline(manifest, line)) {
    std::vector<std::string> cols;
    std::stringstream ss(line);
    std::string col;
    while (std::getline(ss, col, '\t')) cols.push_back(col);
    if (cols.size() < 3 || cols[0].rfind("pdf/", 0) != 0) continue;
    files.push_back({cols[0], cols[2]});
  }
  return files;
}

// What the oracle says of a source file.
struct SourceFacts {
  bool accepted = false;  // qpdf --check passes (see Examine)
  bool encrypted = false;
  int pages = 0;
};

SourceFacts Examine(const std::string& file) {
  SourceFacts facts;
  const RunResult check = RunTool("qpdf --check " + Quote(file) + " 2>&1");
  // Warnings alone (exit 3) are accepted when a full rewrite reads every
  // object without one: they then concern linearization hints only.
  facts.accepted = check.status == 0;
  if (check.status == 3) {
    const fs::path rewrite = fs::temp_directory_path() / ("probe_copy_merge_rewrite_" + std::to_string(::getpid()) + ".pdf");
    facts.accepted = RunTool("qpdf " + Quote(file) + " " + Quote(rewrite.string()) + " >/dev/null 2>&1").status == 0;
    fs::remove(rewrite);
  }
  facts.encrypted = check.out.find("File is not encrypted") == std::string::npos;
  facts.pages = std::atoi(RunTool("qpdf --show-npages " + Quote(file) + " 2>/dev/null").out.c_str());
  return facts;
}

// A scratch folder removed with the test.
class TempDir {
 public:
  explicit TempDir(const std::string& tag) {
    path_ = fs::temp_directory_path() / ("probe_copy_merge_" + tag + "_" + std::to_string(::getpid()));
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempDir() { fs::remove_all(path_); }
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

// Every page of file rendered at a low resolution, page 1 first; pages
// first..last when given.
std::vector<std::string> Render(const std::string& file, const std::string& prefix, int first = 0, int last = 0) {
  std::string range;
  if (first > 0) range = " -f " + std::to_string(first) + " -l " + std::to_string(last);
  RunTool("pdftoppm -r 20" + range + " " + Quote(file) + " " + Quote(prefix) + " 2>/dev/null");
  // pdftoppm names pages prefix-N.ppm with N padded to the page count's width.
  std::map<int, std::string> byPage;
  const fs::path dir = fs::path(prefix).parent_path();
  const std::string stem = fs::path(prefix).filename().string() + "-";
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(stem, 0) != 0 || entry.path().extension() != ".ppm") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    byPage[std::atoi(name.c_str() + stem.size())] = std::string(std::istreambuf_iterator<char>(in), {});
    fs::remove(entry.path());
  }
  std::vector<std::string> pages;
  for (auto& [page, bytes] : byPage) pages.push_back(std::move(bytes));
  return pages;
}

std::string Probe(const std::string& args) { return Quote(PDFPROBE_EXE) + " " + args + " 2>&1"; }

class CorpusCopyMergeTest : public ::testing::TestWithParam<CorpusPdf> {
 protected:
  void SetUp() override {
    if (!fs::exists(kCorpus + "/MANIFEST.tsv")) GTEST_SKIP() << "corpus not present";
    if (!HaveTools()) GTEST_SKIP() << "qpdf or pdftoppm not installed";
    source_ = kCorpus + "/" + GetParam().path;
    facts_ = Examine(source_);
    if (!facts_.accepted) GTEST_SKIP() << "qpdf --check does not accept the source";
  }

  // Encrypted inputs are refused with 410 rather than copied still
  // encrypted without their Encrypt dictionary; true when this is one.
  bool Refused(const RunResult& r, const std::string& what) {
    if (facts_.encrypted) {
      EXPECT_EQ(r.status, 1) << what;
      EXPECT_EQ(r.out, "pdfprobe " + what + ": encrypted input: the streaming copy and merge read unencrypted files "
                       "only (code 410)\n")
          << what;
      return true;
    }
    return false;
  }

  std::string source_;
  SourceFacts facts_;
};

// Copies one page into folder and checks the copy; empty when it is sound,
// else what is wrong.
std::string CheckPageCopy(const std::string& source, int page, const fs::path& folder,
                          const std::string& expected) {
  const std::string out = (folder / "page.pdf").string();
  const RunResult r = RunTool(Probe("copy " + Quote(source) + " " + std::to_string(page) + " " + Quote(out)));
  if (r.status != 0) return "copy failed: " + r.out;
  if (RunTool("qpdf --check " + Quote(out) + " >/dev/null 2>&1").status != 0) return "qpdf --check rejects the copy";
  // One rendered picture: the copy has exactly one page.
  const std::vector<std::string> rendered = Render(out, (folder / "copy").string());
  if (rendered.size() != 1) return "the copy has " + std::to_string(rendered.size()) + " pages";
  if (rendered[0] != expected) return "rendering differs from the source page";
  return {};
}

TEST_P(CorpusCopyMergeTest, EachPageCopiesAndRendersAsTheSource) {
  TempDir dir("copy");
  const std::vector<std::string> expected = Render(source_, dir.File("src"));
  ASSERT_EQ(static_cast<int>(expected.size()), facts_.pages);
  if (facts_.pages == 0) return;
  const RunResult first = RunTool(Probe("copy " + Quote(source_) + " 1 " + Quote(dir.File("probe.pdf"))));
  if (Refused(first, "copy")) return;
  // Pages are independent: a few workers, each in a folder of its own.
  constexpr int kWorkers = 4;
  std::vector<std::string> problems(static_cast<size_t>(facts_.pages));
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&, w] {
      const fs::path folder = fs::path(dir.File("w" + std::to_string(w)));
      fs::create_directories(folder);
      for (int page = 1 + w; page <= facts_.pages; page += kWorkers)
        problems[static_cast<size_t>(page - 1)] = CheckPageCopy(source_, page, folder, expected[page - 1]);
    });
  }
  for (std::thread& t : workers) t.join();
  for (int page = 1; page <= facts_.pages; ++page)
    EXPECT_EQ(problems[static_cast<size_t>(page - 1)], "") << "page " << page;
}

// The next corpus file after this one that the oracle accepts and that is
// not encrypted, as the second input of a merge.
std::string MergePartner(const std::string& path) {
  const std::vector<CorpusPdf> all = CorpusPdfs();
  auto it = std::find_if(all.begin(), all.end(), [&](const CorpusPdf& f) { return f.path == path; });
  if (it == all.end()) return {};
  for (size_t step = 1; step < all.size(); ++step) {
    const CorpusPdf& candidate = all[(static_cast<size_t>(it - all.begin()) + step) % all.size()];
    if (candidate.category == "damaged") continue;
    const std::string file = kCorpus + "/" + candidate.path;
    const SourceFacts facts = Examine(file);
    if (facts.accepted && !facts.encrypted && facts.pages > 0) return file;
  }
  return {};
}

TEST_P(CorpusCopyMergeTest, MergeWithTheNextFileKeepsEveryPage) {
  const std::string partner = MergePartner(GetParam().path);
  if (partner.empty()) GTEST_SKIP() << "no partner file";
  TempDir dir("merge");
  const std::string out = dir.File("merged.pdf");
  const RunResult r = RunTool(Probe("merge " + Quote(source_) + " " + Quote(partner) + " " + Quote(out)));
  if (Refused(r, "merge")) return;
  if (facts_.pages < 1) {
    // A document without pages has none to merge: the merge fails and
    // writes nothing.
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_FALSE(fs::exists(out));
    return;
  }
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(RunTool("qpdf --check " + Quote(out) + " >/dev/null 2>&1").status, 0);
  const int partnerPages = Examine(partner).pages;
  EXPECT_EQ(RunTool("qpdf --show-npages " + Quote(out)).out, std::to_string(facts_.pages + partnerPages) + "\n");

  std::vector<std::string> expected = Render(source_, dir.File("a"));
  const std::vector<std::string> second = Render(partner, dir.File("b"));
  expected.insert(expected.end(), second.begin(), second.end());
  const std::vector<std::string> rendered = Render(out, dir.File("m"));
  ASSERT_EQ(rendered.size(), expected.size());
  for (size_t i = 0; i < rendered.size(); ++i)
    EXPECT_TRUE(rendered[i] == expected[i]) << "merged page " << i + 1 << " renders differently";
}

std::string CaseName(const ::testing::TestParamInfo<CorpusPdf>& info) {
  std::string name = fs::path(info.param.path).stem().string();
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusCopyMergeTest, ::testing::ValuesIn(CorpusPdfs()), CaseName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(CorpusCopyMergeTest);

TEST(CorpusCopyMergePresence, CorpusAvailable) {
  if (!fs::exists(kCorpus + "/MANIFEST.tsv")) GTEST_SKIP() << "corpus not present: copy and merge are not checked";
  EXPECT_FALSE(CorpusPdfs().empty());
}

}  // namespace
