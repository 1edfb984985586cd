// A stamp on a page whose resources name a hundred thousand fonts: the fonts
// it does not draw with are not made into font objects, so that the stamp
// takes about the memory of a plain load and save of the same file, and
// every font entry of the page is still in the stamped file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "testing/ProbeFixture.h"
#include "testing/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Quote;
using testsupport::RunCommand;

constexpr int kFonts = 100000;

// One page, its resources' Font dictionary holding kFonts small Type1 fonts
// written inside it.
std::string ManyFonts() {
  std::string fonts;
  fonts.reserve(static_cast<size_t>(kFonts) * 64);
  for (int i = 1; i <= kFonts; ++i)
    fonts += "/F" + std::to_string(i) + " << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> ";
  const std::string ops = "BT /F1 18 Tf 20 40 Td (Page1) Tj ET";
  return testsupport::AssemblePDF(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 100] /Contents 4 0 R /Resources 5 0 R >>",
       "<< /Length " + std::to_string(ops.size()) + " >>\nstream\n" + ops + "\nendstream",
       "<< /Font << " + fonts + ">> >>"});
}

// Peak resident set of a command in KB, or -1 when it failed.
long PeakKb(const std::string& Command, const fs::path& Dir) {
  const std::string report = (Dir / "time.txt").string();
  const auto r = RunCommand("/usr/bin/time -v -o " + Quote(report) + " " + Command + " >/dev/null 2>&1", 300);
  if (r.status != 0) return -1;
  std::ifstream in(report);
  const std::string key = "Maximum resident set size (kbytes): ";
  for (std::string line; std::getline(in, line);)
    if (const size_t at = line.find(key); at != std::string::npos) return std::atol(line.c_str() + at + key.size());
  return -1;
}

size_t Occurrences(const std::string& Text, const std::string& Word) {
  size_t n = 0;
  for (size_t at = Text.find(Word); at != std::string::npos; at = Text.find(Word, at + 1)) ++n;
  return n;
}

TEST(TkStampManyFonts, StampTakesTheMemoryOfASaveAndKeepsEveryFont) {
  if (!fs::exists("/usr/bin/time") || !testsupport::HaveTool("qpdf") || !testsupport::HaveTool("pdftotext"))
    GTEST_SKIP() << "needs /usr/bin/time, qpdf and pdftotext";
  const testsupport::ScratchFolder dirFolder("probe_tk_many_fonts");
  const fs::path& dir = dirFolder.path();
  const std::string src = (dir / "in.pdf").string(), stamped = (dir / "stamp.pdf").string(),
                    saved = (dir / "save.pdf").string();
  std::ofstream(src, std::ios::binary) << ManyFonts();
  const std::string probe = Quote(PDFPROBE_EXE);
  const long save = PeakKb(probe + " tk-save " + Quote(src) + " " + Quote(saved), dir);
  const long stamp =
      PeakKb(probe + " tk-stamp " + Quote(src) + " " + Quote(stamped) + " --page 1 --at 10 10 --title Zqmark", dir);
  ASSERT_GT(save, 0);
  ASSERT_GT(stamp, 0) << "tk-stamp failed";
  // A font object for every entry took over four times the save's memory.
  EXPECT_LT(stamp, 2 * save) << "tk-stamp " << stamp << " KB, tk-save " << save << " KB";
  EXPECT_EQ(std::atoi(RunCommand("qpdf --show-npages " + Quote(stamped) + " 2>/dev/null").out.c_str()), 1);
  std::ifstream in(stamped, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_GE(Occurrences(text.str(), "/BaseFont /Helvetica"), static_cast<size_t>(kFonts));
  EXPECT_NE(text.str().find("/F100000"), std::string::npos);
  EXPECT_NE(RunCommand("pdftotext -q " + Quote(stamped) + " - 2>/dev/null").out.find("Zqmark"), std::string::npos);
  fs::remove_all(dir);
}

}  // namespace
