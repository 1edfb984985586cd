// pdfprobe save-merge: a row of one-page documents saved page by page into
// one file. The saved file and every intermediate merge must pass
// qpdf --check, the pages must render as their sources in order, no work
// file may stay behind, and a cancelled or failed save leaves the target
// byte for byte as it was.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string kCorpus = CORVANE_CORPUS_DIR;
const std::string kSource = kCorpus + "/pdf/qpdf__11-pages.pdf";

std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

struct RunResult {
  std::string out;
  int status = -1;
};

RunResult RunCommand(const std::string& command) {
  RunResult r;
  FILE* pipe = popen(("timeout 300 " + command).c_str(), "r");
  if (!pipe) return r;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) r.out.append(buffer, n);
  const int raw = pclose(pipe);
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return r;
}

std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every page of file rendered small, page 1 first.
std::vector<std::string> Render(const std::string& file, const fs::path& folder) {
  const fs::path prefix = folder / "r";
  RunCommand("pdftoppm -r 15 " + Quote(file) + " " + Quote(prefix.string()) + " 2>/dev/null");
  std::map<int, std::string> byPage;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("r-", 0) != 0 || entry.path().extension() != ".ppm") continue;
    byPage[std::atoi(name.c_str() + 2)] = ReadAll(entry.path());
    fs::remove(entry.path());
  }
  std::vector<std::string> pages;
  for (auto& [page, bytes] : byPage) pages.push_back(std::move(bytes));
  return pages;
}

bool QpdfClean(const std::string& file) {
  return RunCommand("qpdf --check " + Quote(file) + " >/dev/null 2>&1").status == 0;
}

class SaveMergeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kSource)) GTEST_SKIP() << "corpus not present";
    if (RunCommand("qpdf --version >/dev/null 2>&1").status != 0 || RunCommand("pdftoppm -v >/dev/null 2>&1").status != 0)
      GTEST_SKIP() << "qpdf or pdftoppm not installed";
    root_ = fs::temp_directory_path() / ("probe_save_merge_" + std::to_string(::getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    for (const char* sub : {"src", "tmp", "out", "steps", "render"}) fs::create_directories(root_ / sub);
    ASSERT_EQ(RunCommand("qpdf --split-pages " + Quote(kSource) + " " + Quote((root_ / "src/p-%d.pdf").string())).status, 0);
    for (int i = 1; i <= 11; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "src/p-%02d.pdf", i);
      pages_.push_back((root_ / name).string());
    }
  }
  void TearDown() override {
    if (!root_.empty()) fs::remove_all(root_);
  }

  // Runs save-merge with the facade's work files in tmp/.
  RunResult Save(const std::string& options, const std::string& target, const std::vector<int>& order) {
    std::string command = "env TMPDIR=" + Quote((root_ / "tmp").string()) + " " + Quote(PDFPROBE_EXE) +
                          " save-merge " + options + " " + Quote(target);
    for (int page : order) command += " " + Quote(Input(page));
    return RunCommand(command + " 2>&1");
  }
  virtual std::string Input(int page) { return pages_[page - 1]; }

  // Files left in the work folder or beside the target.
  std::vector<std::string> Leftovers() {
    std::vector<std::string> left;
    for (const char* sub : {"tmp", "out"})
      for (const auto& entry : fs::directory_iterator(root_ / sub)) {
        const std::string name = entry.path().filename().string();
        if (name != "saved.pdf") left.push_back(name);
      }
    return left;
  }

  fs::path root_;
  std::vector<std::string> pages_;
};

TEST_F(SaveMergeTest, PagesArriveInOrderAndEveryStepIsAValidFile) {
  const std::vector<std::string> source = Render(kSource, root_ / "render");
  ASSERT_EQ(source.size(), 11u);
  // Page orders of several lengths: odd and even counts start the exchange
  // of work files differently, and the longer rows append to earlier files.
  const std::vector<std::vector<int>> orders = {
      {2}, {3, 1}, {5, 4, 6}, {11, 1, 10, 2}, {7, 3, 9, 1, 11, 2, 8, 4, 10, 5, 6}};
  for (const std::vector<int>& order : orders) {
    SCOPED_TRACE("pages " + std::to_string(order.size()));
    const std::string target = (root_ / "out/saved.pdf").string();
    const RunResult r = Save("--keep-steps " + Quote((root_ / "steps").string()), target, order);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "{\"pages\": " + std::to_string(order.size()) + "}\n");
    EXPECT_TRUE(Leftovers().empty());
    if (order.size() == 1) {
      // One page is written as its stream stands.
      EXPECT_EQ(ReadAll(target), ReadAll(Input(order[0])));
      continue;
    }
    EXPECT_TRUE(QpdfClean(target));
    const std::vector<std::string> saved = Render(target, root_ / "render");
    ASSERT_EQ(saved.size(), order.size());
    for (size_t i = 0; i < order.size(); ++i) EXPECT_TRUE(saved[i] == source[order[i] - 1]) << "page " << i + 1;
    for (size_t k = 2; k <= order.size(); ++k) {
      const std::string step = (root_ / "steps" / ("step-" + std::to_string(k) + ".pdf")).string();
      EXPECT_TRUE(QpdfClean(step)) << "step " << k;
      EXPECT_EQ(std::atoi(RunCommand("qpdf --show-npages " + Quote(step) + " 2>/dev/null").out.c_str()), int(k));
    }
    fs::remove_all(root_ / "steps");
    fs::create_directories(root_ / "steps");
  }
}

TEST_F(SaveMergeTest, CancelledOrFailedSaveLeavesTheTargetAsItWas) {
  const std::string target = (root_ / "out/saved.pdf").string();
  const std::string before = "an earlier file under the target's name";
  std::ofstream(target, std::ios::binary) << before;

  // Cancelled before page 3 of 10.
  RunResult r = Save("--cancel-at 3", target, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "{\"cancelled\": 3}\n");
  EXPECT_EQ(ReadAll(target), before);
  EXPECT_TRUE(Leftovers().empty());

  // Page 6 is no PDF: the merge that takes it fails (409), late enough that
  // earlier merges appended to their work files.
  const std::string junk = (root_ / "src/junk.pdf").string();
  std::ofstream(junk, std::ios::binary) << "not a PDF at all\n";
  std::string command = "env TMPDIR=" + Quote((root_ / "tmp").string()) + " " + Quote(PDFPROBE_EXE) +
                        " save-merge " + Quote(target);
  for (int page : {1, 2, 3, 4, 5}) command += " " + Quote(Input(page));
  command += " " + Quote(junk) + " " + Quote(Input(7));
  r = RunCommand(command + " 2>&1");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "merge of page 6 failed: an input is not a readable PDF (no header, cross-reference table, trailer or "
            "page) (code 409)\n");
  EXPECT_EQ(ReadAll(target), before);
  EXPECT_TRUE(Leftovers().empty());
}

}  // namespace
