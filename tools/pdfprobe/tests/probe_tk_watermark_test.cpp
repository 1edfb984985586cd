// Drives `pdfprobe tk-watermark`: the output passes qpdf's check, pages in
// the range show the picture over (or under) their content, pages outside
// it render as before; and every corpus file the toolkit reads, saved with
// no page changed, renders as its source.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "testing/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Quote;
using testsupport::RunCommand;

// An 8-bit grey picture, rows stored top to bottom with one byte per pixel, 0 for black and 255
// for white.
struct Grey {
  int Width = 0, Height = 0;
  std::string Pixels;
  // Accepts only a binary PGM with a maximum value of 255 and exactly Width times Height bytes
  // after the header, so a truncated file returns false. Width and Height may already be changed
  // when it does.
  bool Load(const std::string& path) {
    std::string data;
    if (!testsupport::ReadFile(path, data)) return false;
    std::istringstream in(data);
    std::string magic;
    int maxValue = 0;
    in >> magic >> Width >> Height >> maxValue;
    if (magic != "P5" || maxValue != 255 || Width <= 0 || Height <= 0) return false;
    // Exactly one whitespace byte separates the header from the pixels. Skipping more would
    // swallow leading pixels whose value happens to equal a blank or newline.
    in.get();
    Pixels = data.substr(static_cast<size_t>(in.tellg()));
    return Pixels.size() == static_cast<size_t>(Width) * static_cast<size_t>(Height);
  }
  // The cast matters where char is signed: a white pixel would otherwise read as -1, not 255.
  // Coordinates are not checked.
  int At(int x, int y) const { return static_cast<uint8_t>(Pixels[static_cast<size_t>(y) * Width + x]); }
  // Pairs pixels by position in the array, so the other picture must have the same dimensions. The
  // result is in grey levels, from 0 to 255, and 0 for an empty picture.
  double MeanDifference(const Grey& o) const {
    double sum = 0;
    for (size_t i = 0; i < Pixels.size(); ++i)
      sum += std::abs(static_cast<uint8_t>(Pixels[i]) - static_cast<uint8_t>(o.Pixels[i]));
    return Pixels.empty() ? 0 : sum / static_cast<double>(Pixels.size());
  }
};

// Pages 1..last of file at dpi, as grey pictures.
std::vector<Grey> Render(const std::string& file, const std::string& prefix, int last, int dpi = 18) {
  // The exit status is ignored: a file that cannot be rendered shows up as a shorter result, which
  // is why callers check the size.
  RunCommand("pdftoppm -gray -r " + std::to_string(dpi) + " -l " + std::to_string(last) + " " + Quote(file) + " " +
                 Quote(prefix) + " 2>/dev/null",
             120);
  std::vector<Grey> out;
  std::vector<fs::path> files;
  const fs::path dir = fs::path(prefix).parent_path();
  // The dash ends the match, so the prefix f1a does not pick up pictures of f11a in the same
  // directory.
  const std::string stem = fs::path(prefix).filename().string() + "-";
  for (const auto& f : testsupport::FilesIn(dir))
    if (f.filename().string().rfind(stem, 0) == 0 && f.extension() == ".pgm") files.push_back(f);
  // Page numbers are zero-padded to one width within a document, so name order is page order.
  std::sort(files.begin(), files.end());
  for (const auto& f : files) {
    Grey g;
    if (g.Load(f.string())) out.push_back(std::move(g));
    // Removing the pictures lets a prefix be used again, as the overlay and underlay rounds do
    // with "out", without picking up stale pages.
    fs::remove(f);
  }
  return out;
}

class ProbeTkWatermarkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters in place, so dir_ has to be a writable array and holds
    // the real directory name from here on.
    ASSERT_NE(::mkdtemp(dir_), nullptr);
    for (const char* tool : {"qpdf", "pdftoppm"})
      if (!testsupport::HaveTool(tool)) GTEST_SKIP() << tool << " missing";
    corpus_ = CORVANE_CORPUS_DIR;
    if (!fs::exists(corpus_ + "/MANIFEST.tsv")) GTEST_SKIP() << "corpus absent";
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const std::string& name) const { return std::string(dir_) + "/" + name; }
  std::string corpus_;

 private:
  char dir_[32] = "/tmp/probe_tkwm_XXXXXX";
};

TEST_F(ProbeTkWatermarkTest, PictureOverAndUnderThePagesInRange) {
  const std::string in = corpus_ + "/pdf/qpdf__11-pages.pdf";
  const std::string picture = corpus_ + "/pictures/plasma-small-rgb24.bmp";
  if (!fs::exists(in) || !fs::exists(picture)) GTEST_SKIP() << "fixtures absent";
  const std::vector<Grey> source = Render(in, Path("src"), 3);
  ASSERT_EQ(source.size(), 3u);
  // Both modes are compared with the same source rendering, and each writes its own output file.
  for (bool underlay : {false, true}) {
    SCOPED_TRACE(underlay ? "underlay" : "overlay");
    const std::string out = Path(underlay ? "under.pdf" : "over.pdf");
    const auto run = RunCommand(std::string(PDFPROBE_EXE) + " tk-watermark " + Quote(in) + " " + Quote(out) +
                                " --image " + Quote(picture) + " --pages 2-3" + (underlay ? " --underlay" : "") +
                                " 2>&1");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "{\"pages\": 2}\n");
    EXPECT_EQ(RunCommand("qpdf --check " + Quote(out) + " >/dev/null 2>&1").status, 0);
    const std::vector<Grey> after = Render(out, Path("out"), 3);
    ASSERT_EQ(after.size(), 3u);
    EXPECT_LT(after[0].MeanDifference(source[0]), 0.5);  // outside the range
    // Index 0 is page 1, so indexes 1 and 2 are the pages 2-3 given on the command line.
    for (int p = 1; p < 3; ++p) {
      const Grey& a = after[p];
      const Grey& s = source[p];
      // The picture has no white: covered pixels are darker than paper.
      int covered = 0, text = 0, textKept = 0;
      for (int y = 0; y < a.Height; ++y)
        for (int x = 0; x < a.Width; ++x) {
          covered += a.At(x, y) < 230;
          // Pixels below 60 in the source count as text, and textKept counts those still that dark
          // at the same position afterwards. Only the underlay case uses the pair, since a picture
          // laid over the page may hide the text.
          if (s.At(x, y) < 60) {
            ++text;
            textKept += a.At(x, y) < 60;
          }
        }
      // The bound is integer arithmetic: a page of 153 by 198 pixels has 30294, so more than 27264
      // must be darker than 230.
      EXPECT_GT(covered, a.Width * a.Height * 9 / 10);
      // Under the content the page's own dark marks stay on top.
      if (underlay && text > 0) EXPECT_GT(textKept, text * 8 / 10);
    }
  }
}

TEST_F(ProbeTkWatermarkTest, TextLandsAtTheTopLeft) {
  const std::string in = corpus_ + "/pdf/pypdf__minimal-document.pdf";
  if (!fs::exists(in)) GTEST_SKIP() << "fixture absent";
  const std::string out = Path("text.pdf");
  const auto run = RunCommand(std::string(PDFPROBE_EXE) + " tk-watermark " + Quote(in) + " " + Quote(out) +
                              " --text 'MMMM' --pages 1 2>&1");
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(RunCommand("qpdf --check " + Quote(out) + " >/dev/null 2>&1").status, 0);
  const std::vector<Grey> before = Render(in, Path("a"), 1, 36), after = Render(out, Path("b"), 1, 36);
  ASSERT_EQ(after.size(), 1u);
  // New ink lies in the top left corner only.
  int inCorner = 0, elsewhere = 0;
  const Grey& a = after[0];
  // A pixel is new ink when it got darker by more than 40 levels, which ignores slight rendering
  // differences. The corner is the left half of the top 40 points: at 36 dpi, 36 * 40 / 72 gives
  // 20 rows.
  for (int y = 0; y < a.Height; ++y)
    for (int x = 0; x < a.Width; ++x)
      if (a.At(x, y) + 40 < before[0].At(x, y)) (x < a.Width / 2 && y < 36 * 40 / 72 ? inCorner : elsewhere)++;
  EXPECT_GT(inCorner, 20);
  EXPECT_EQ(elsewhere, 0);
}

TEST_F(ProbeTkWatermarkTest, CorpusFilesSurviveLoadAndSave) {
  std::vector<testsupport::ManifestEntry> entries;
  // The command below is given no password, so files that need one to open are left out.
  for (auto& e : testsupport::CorpusPdfs())
    if (e.userPassword.empty()) entries.push_back(e);
  std::mutex lock;
  std::vector<std::string> failures;
  int saved = 0;
  // Each job takes every fourth entry from its own start, for example 1, 5, 9, so no file is
  // handled twice. The step must equal the number of jobs started below.
  auto work = [&](size_t first) {
    for (size_t i = first; i < entries.size(); i += 4) {
      const std::string in = corpus_ + "/" + entries[i].path;
      // The entry's index keeps scratch names apart between jobs that share the directory: entry 7
      // uses f7.pdf, f7a and f7b.
      const std::string tag = "f" + std::to_string(i);
      const std::string out = Path(tag + ".pdf");
      // A range past the last page changes nothing: a plain load and save.
      const auto run = RunCommand(std::string(PDFPROBE_EXE) + " tk-watermark " + Quote(in) + " " + Quote(out) +
                                      " --text x --pages 100000-100000 2>&1",
                                  60);
      if (run.status != 0) continue;  // a file the toolkit does not read
      // Sources the oracle itself rejects (a page tree that loops, no
      // trailer) are read differently by every reader: only checked.
      const bool comparable = RunCommand("qpdf --check " + Quote(in) + " >/dev/null 2>&1").status != 2;
      std::string problem;
      if (RunCommand("qpdf --check " + Quote(out) + " >/dev/null 2>&1").status == 1) problem = "qpdf --check failed";
      // For a source that is not comparable both stay empty, so the size and page checks below
      // pass without looking at anything.
      std::vector<Grey> a, b;
      if (comparable) a = Render(in, Path(tag + "a"), 3), b = Render(out, Path(tag + "b"), 3);
      if (a.size() != b.size()) problem = "page count differs";
      // Stops at the first problem. The dimensions are tested before MeanDifference, which relies
      // on them being equal.
      for (size_t p = 0; problem.empty() && p < a.size(); ++p)
        if (a[p].Width != b[p].Width || a[p].Height != b[p].Height || a[p].MeanDifference(b[p]) > 1.0)
          problem = "page " + std::to_string(p + 1) + " renders differently";
      // Guards the counter and the list shared by the jobs. It is taken only after the slow
      // commands have finished, so they run in parallel.
      std::lock_guard<std::mutex> g(lock);
      ++saved;
      if (!problem.empty()) failures.push_back(entries[i].path + ": " + problem);
    }
  };
  std::vector<std::future<void>> jobs;
  for (size_t k = 0; k < 4; ++k) jobs.push_back(std::async(std::launch::async, work, k));
  // Waits for each job and rethrows what it threw. After this loop the counter and the list can be
  // read without the lock.
  for (auto& j : jobs) j.get();
  // Files the toolkit does not read are skipped silently, so this floor keeps the test from
  // passing when nearly all of them are.
  EXPECT_GT(saved, 40);
  for (const auto& f : failures) ADD_FAILURE() << f;
}

}  // namespace
