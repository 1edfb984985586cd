// tk-new and tk-picture-page over the corpus pictures: each page is the
// picture's pixels / dpi x 72 points and the file passes qpdf's check.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

// Runs the probe program as a child process on each corpus picture and compares the JSON line it
// prints with the page size worked out by hand. Shell collects the output and the exit status,
// with error output merged in so that refusals can be compared as text too. Where qpdf is
// installed, each PDF is also checked by it. Files go into a temporary folder named after the
// process and removed at the end.
std::string Shell(const std::string& Command, int& Status) {
  std::string out;
  FILE* p = ::popen((Command + " 2>&1").c_str(), "r");
  if (!p) return out;
  std::array<char, 512> buf{};
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  // This is a wait status and not the bare exit code (on Linux an exit code of 1 arrives as 256),
  // so callers compare it with 0 and nothing else.
  Status = ::pclose(p);
  return out;
}

// Keeps blanks and shell characters in a path literal. S itself must not contain a single quote.
std::string Quote(const std::string& S) { return "'" + S + "'"; }

// When the program is not installed the shell itself exits with 127, so a missing qpdf gives false
// and no error.
bool HaveQpdf() {
  int s = 0;
  Shell("qpdf --version", s);
  return s == 0;
}

TEST(PicturePageProbeTest, PagesHaveThePicturesPhysicalSize) {
  const std::string pics = std::string(CORVANE_CORPUS_DIR) + "/pictures/";
  if (!fs::exists(pics)) GTEST_SKIP() << "corpus absent";
  const std::string dir = fs::temp_directory_path() / ("tkpic-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  struct Case {
    const char* File;
    // Empty leaves the --frame option off the command line.
    const char* Frame;
    // Sizes are in points: 288 wide at 300 dpi stands for 1200 pixels, 1200 / 300 x 72, and 210 at
    // 96 dpi for 280.
    const char* Expected;
  } cases[] = {
      {"plasma-rgb-progressive.jpg", "", "{\"pages\": 1, \"width\": 288, \"height\": 216}"},       // JFIF 300 dpi
      {"plasma-cmyk.jpg", "", "{\"pages\": 1, \"width\": 192, \"height\": 144}"},
      {"pypdf__smile.png", "", "{\"pages\": 1, \"width\": 3.84, \"height\": 3.84}"},              // pHYs 300 dpi
      {"shapes-palette-trns.png", "", "{\"pages\": 1, \"width\": 240, \"height\": 180}"},    // no pHYs: 96
      {"signature-rgba8.png", "", "{\"pages\": 1, \"width\": 450, \"height\": 150}"},
      {"plasma-small-pal8.bmp", "", "{\"pages\": 1, \"width\": 210, \"height\": 138}"},            // BMP: 96
      {"plasma-jpeg-in-tiff.tif", "", "{\"pages\": 1, \"width\": 750, \"height\": 562.5}"},
      {"pypdf__smile-lzw.tiff", "", "{\"pages\": 1, \"width\": 3.84, \"height\": 3.84}"},
      {"scan-g4-3pages.tif", "2", "{\"pages\": 1, \"width\": 612, \"height\": 792}"},              // CCITT
      {"color-lzw-3pages.tif", "2", "{\"pages\": 1, \"width\": 252, \"height\": 165.6}"},  // 200 dpi frame
      {"color-lzw-3pages.tif", "3", "{\"pages\": 1, \"width\": 640, \"height\": 480}"},      // 72 dpi frame
  };
  const bool qpdf = HaveQpdf();
  for (const Case& c : cases) {
    // Rows for the same picture share this name and overwrite each other, so a file must be
    // checked within its own pass.
    const std::string out = dir + "/" + c.File + ".pdf";
    std::string cmd = std::string(PDFPROBE_EXE) + " tk-picture-page " + Quote(pics + c.File) + " " + Quote(out);
    if (*c.Frame) cmd += std::string(" --frame ") + c.Frame;
    // Shell leaves the status alone if the command can't be started; -1 then makes the check for 0
    // fail.
    int status = -1;
    EXPECT_EQ(Shell(cmd, status), std::string(c.Expected) + "\n") << c.File;
    EXPECT_EQ(status, 0) << c.File;
    if (qpdf) {
      // qpdf exits with 0 only if it finds neither errors nor warnings.
      Shell("qpdf --check " + Quote(out), status);
      EXPECT_EQ(status, 0) << c.File;
    }
  }

  // A text file named like a picture is refused and nothing is written.
  const std::string fake = dir + "/x.png";
  FILE* f = std::fopen(fake.c_str(), "wb");
  std::fputs("not a picture", f);
  std::fclose(f);
  int status = 0;
  const std::string msg =
      Shell(std::string(PDFPROBE_EXE) + " tk-picture-page " + Quote(fake) + " " + Quote(dir + "/x.pdf"), status);
  EXPECT_EQ(msg, "[TPDFSimple.CreatePageFromImage]..Can not handle \"" + fake + "\" image format.\n");
  EXPECT_NE(status, 0);
  // The picture has to be refused before the output file is created.
  EXPECT_FALSE(fs::exists(dir + "/x.pdf"));

  EXPECT_EQ(Shell(std::string(PDFPROBE_EXE) + " tk-new " + Quote(dir + "/new.pdf"), status), "{\"pages\": 1}\n");
  if (qpdf) {
    Shell("qpdf --check " + Quote(dir + "/new.pdf"), status);
    EXPECT_EQ(status, 0);
  }
  // Reached even after failed checks, because EXPECT macros don't leave the function.
  fs::remove_all(dir);
}

}  // namespace
