// pdfprobe tiff, tiff-page and tiff-write against Pillow and tiffinfo: the
// fixtures, every TIFF picture of the public corpus, and multi-page files
// written with each compression.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "testing/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// Must stay above kOracle, which is built from it: globals in one file are initialised in the
// order they are written.
const std::string kData = std::string(CORVANE_TEST_DATA) + "/tiff";
const std::string kOracle = kData + "/tiff_oracle.py";

// The reference checks need Python with Pillow and numpy as well as tiffinfo; tests that use them
// are skipped when one is absent.
bool HaveOracle() {
  return testsupport::RunCommand("/usr/bin/python3 -c 'import PIL, numpy' 2>/dev/null").status == 0 &&
         testsupport::HaveTool("tiffinfo");
}

struct TempDir {
  fs::path path = fs::temp_directory_path() / ("tiff_probe_" + std::to_string(::getpid()));
  TempDir() { fs::create_directories(path); }
  ~TempDir() { fs::remove_all(path); }
};

// Error output is joined to normal output, so a failing check can print the probe's own message,
// and a warning also counts as output.
testsupport::RunResult Probe(const std::string& args) {
  return testsupport::RunCommand(std::string(PDFPROBE_EXE) + " " + args + " 2>&1", 120);
}

// Page facts as "width height dpiX dpiY" lines, from the probe's JSON.
std::string ProbeFacts(const std::string& json) {
  // Matches a page object only with its fields in exactly this order. If the probe's JSON changes,
  // pages drop out of the result and the comparison with the reference fails. Each match becomes a
  // line such as "37 23 300 300".
  static const std::regex page(
      R"re(\{"width":(\d+),"height":(\d+),"bitsPerSample":\d+,"samplesPerPixel":\d+,"compression":\d+,"dpiX":(\d+),"dpiY":(\d+)\})re");
  std::string out;
  for (auto it = std::sregex_iterator(json.begin(), json.end(), page); it != std::sregex_iterator(); ++it)
    out += (*it)[1].str() + " " + (*it)[2].str() + " " + (*it)[3].str() + " " + (*it)[4].str() + "\n";
  return out;
}

// Counts the heading that tiffinfo prints for each directory, which gives a page count independent
// of the probe.
int TiffinfoPages(const std::string& file) {
  const auto run = testsupport::RunCommand("tiffinfo " + testsupport::Quote(file) + " 2>/dev/null");
  int pages = 0;
  for (size_t at = run.out.find("=== TIFF directory"); at != std::string::npos;
       at = run.out.find("=== TIFF directory", at + 1))
    ++pages;
  return pages;
}

// Every page of each file: facts as Pillow and tiffinfo give them, pixels
// as Pillow decodes them (JPEG pages within a small mean difference).
void CheckFiles(const std::vector<std::string>& files, const fs::path& work) {
  // One line per page for the oracle, separated by tabs: the TIFF, the page number from 1, the
  // picture to compare with, and the tolerance.
  std::string list;
  int cases = 0;
  for (const auto& file : files) {
    SCOPED_TRACE(file);
    const auto info = Probe("tiff " + testsupport::Quote(file));
    // An ASSERT leaves only this function, so one file that the probe cannot read also ends the
    // check of the files after it.
    ASSERT_EQ(info.status, 0) << info.out;
    const std::string facts = ProbeFacts(info.out);
    const auto reference = testsupport::RunCommand("/usr/bin/python3 " + kOracle + " info " + testsupport::Quote(file));
    EXPECT_EQ(facts, reference.out);
    // ProbeFacts ends each page with a newline, so the newlines count the pages.
    const int pages = static_cast<int>(std::count(facts.begin(), facts.end(), '\n'));
    EXPECT_EQ(pages, TiffinfoPages(file));
    // Decided once per file: a single JPEG page gives all pages of that file the wider tolerance.
    const bool jpeg = info.out.find("\"compression\":7") != std::string::npos;
    for (int n = 1; n <= pages; ++n) {
      const fs::path pam = work / (fs::path(file).filename().string() + "." + std::to_string(n) + ".pam");
      const auto run = Probe("tiff-page " + testsupport::Quote(file) + " " + std::to_string(n) + " " +
                             testsupport::Quote(pam.string()));
      EXPECT_EQ(run.status, 0) << run.out;
      // A successful run has to be silent; a warning fails the check even when the exit status is
      // 0.
      EXPECT_EQ(run.out, "") << "page " << n;
      list += file + "\t" + std::to_string(n) + "\t" + pam.string() + "\t" + (jpeg ? "2" : "-1") + "\n";
      ++cases;
    }
  }
  const fs::path listFile = work / "list.tsv";
  std::ofstream(listFile) << list;
  // All pages go to the oracle in one run, which saves starting Python for each of them.
  const auto run = testsupport::RunCommand("/usr/bin/python3 " + kOracle + " batch " + listFile.string() + " 2>&1", 300);
  std::istringstream lines(run.out);
  std::string line;
  int results = 0;
  while (std::getline(lines, line)) {
    // Searching backwards from position 0 can match only at the start of the line, so this is a
    // prefix test. Lines with neither prefix are not counted.
    if (line.rfind("OK\t", 0) == 0) ++results;
    if (line.rfind("FAIL\t", 0) == 0) {
      ++results;
      ADD_FAILURE() << line;
    }
  }
  // Failed pages are counted too, so this catches pages that got no verdict, as when the oracle
  // stops halfway.
  EXPECT_EQ(results, cases) << run.out;
}

TEST(TIFFProbe, FixturesMatchReference) {
  if (!HaveOracle()) GTEST_SKIP() << "Pillow, numpy or tiffinfo missing";
  TempDir dir;
  std::vector<std::string> files;
  for (const auto& f : testsupport::FilesIn(kData))
    if (f.extension() == ".tif") files.push_back(f.string());
  CheckFiles(files, dir.path);
}

TEST(TIFFProbe, CorpusMatchesReference) {
  if (!HaveOracle()) GTEST_SKIP() << "Pillow, numpy or tiffinfo missing";
  const fs::path pictures = fs::path(CORVANE_CORPUS_DIR) / "pictures";
  if (!fs::is_directory(pictures)) GTEST_SKIP() << "no corpus at " << pictures;
  std::vector<std::string> files;
  for (const auto& f : testsupport::FilesIn(pictures))
    if (f.extension() == ".tif" || f.extension() == ".tiff") files.push_back(f.string());
  // A missing corpus skips the test, but a corpus directory without a single TIFF fails it, so
  // that the test cannot pass without checking a file.
  ASSERT_FALSE(files.empty());
  TempDir dir;
  CheckFiles(files, dir.path);
}

TEST(TIFFProbe, WrittenFilesReadBack) {
  if (!HaveOracle()) GTEST_SKIP() << "Pillow, numpy or tiffinfo missing";
  TempDir dir;
  // Two colour pages and one black-and-white page of different sizes.
  const std::string make = R"(/usr/bin/python3 -c "
from PIL import Image
import sys
d = sys.argv[1]
a = Image.new('RGB', (40, 30)); a.putdata([(x * 6, y * 8, 90) for y in range(30) for x in range(40)]); a.save(d + '/a.ppm')
b = Image.new('RGB', (17, 9)); b.putdata([(200, x * 15, y * 28) for y in range(9) for x in range(17)]); b.save(d + '/b.ppm')
c = Image.new('L', (33, 12)); c.putdata([255 if (x // 4 + y // 3) % 2 else 0 for y in range(12) for x in range(33)]); c.save(d + '/c.pgm')
" )" + dir.path.string();
  ASSERT_EQ(testsupport::RunCommand(make).status, 0);
  const std::string inputs = (dir.path / "a.ppm").string() + " " + (dir.path / "b.ppm").string() + " " +
                             (dir.path / "c.pgm").string();
  std::string list;
  int cases = 0;
  for (const std::string kind : {"none", "lzw", "deflate", "packbits", "g3", "g3-2d", "g4", "jpeg"}) {
    SCOPED_TRACE(kind);
    // The fax kinds are the ones whose names begin with g. They get the black-and-white picture
    // twice, for two pages; the others get all three pictures.
    const bool bilevel = kind[0] == 'g';
    const std::string out = (dir.path / (kind + ".tif")).string();
    const auto run = Probe("tiff-write " + out + " --compression " + kind + " --dpi 150 " +
                           (bilevel ? (dir.path / "c.pgm").string() + " " + (dir.path / "c.pgm").string() : inputs));
    ASSERT_EQ(run.status, 0) << run.out;
    const int pages = bilevel ? 2 : 3;
    EXPECT_EQ(TiffinfoPages(out), pages);
    const auto info = testsupport::RunCommand("tiffinfo " + out + " 2>&1");
    // tiffinfo numbers pages from 0 and adds the total, so the second page of three reads "1-3".
    // This checks that the stored total covers the pages added later.
    EXPECT_EQ(info.out.find("Page Number: 1-" + std::to_string(pages)) != std::string::npos, true) << info.out;
    for (int n = 1; n <= pages; ++n) {
      // Has to follow the order in which the pictures were passed to tiff-write above.
      const char* source = bilevel ? "c.pgm" : (n == 1 ? "a.ppm" : n == 2 ? "b.ppm" : "c.pgm");
      list += out + "\t" + std::to_string(n) + "\t" + (dir.path / source).string() + "\t" +
              (kind == "jpeg" ? "3" : "-1") + "\n";
      ++cases;
    }
  }
  // The oracle compares a PAM with the TIFF page: turn the inputs into PAMs.
  const std::string toPam = R"(/usr/bin/python3 -c "
import sys
from PIL import Image
for p in sys.argv[1:]:
    im = Image.open(p).convert('RGB')
    open(p, 'wb').write(b'P7\nWIDTH %d\nHEIGHT %d\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n' % im.size + im.tobytes())
" )" + inputs;
  // The conversion overwrites the inputs under their old names, so it must come after the writes,
  // which need the original files, and before the oracle reads the list. The grey picture becomes
  // RGB as well.
  ASSERT_EQ(testsupport::RunCommand(toPam).status, 0);
  const fs::path listFile = dir.path / "list.tsv";
  std::ofstream(listFile) << list;
  const auto run = testsupport::RunCommand("/usr/bin/python3 " + kOracle + " batch " + listFile.string() + " 2>&1", 300);
  int results = 0;
  std::istringstream lines(run.out);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("OK\t", 0) == 0) ++results;
    if (line.rfind("FAIL\t", 0) == 0) {
      ++results;
      ADD_FAILURE() << line;
    }
  }
  // Eight kinds give three runs of two pages and five of three, so 21 verdicts are expected.
  EXPECT_EQ(results, cases) << run.out;
}

// Needs only the probe itself, so it runs without the reference tools.
TEST(TIFFProbe, Failures) {
  TempDir dir;
  const fs::path junk = dir.path / "junk.tif";
  std::ofstream(junk) << "not a tiff";
  EXPECT_EQ(Probe("tiff " + junk.string()).status, 1);
  EXPECT_EQ(Probe("tiff-page " + junk.string() + " 1 " + (dir.path / "o.pam").string()).status, 1);
  // Pages are numbered from 1 here, so 4 is the first number past the end of a three-page file.
  EXPECT_EQ(Probe("tiff-page " + kData + "/three_pages.tif 4 " + (dir.path / "o.pam").string()).status, 1);
  EXPECT_EQ(Probe("tiff-write " + (dir.path / "o.tif").string() + " --compression zz " + junk.string()).status, 1);
}

}  // namespace
