// pdfprobe picture and picture-write against a reference decoder (Pillow, or
// opj_decompress for JPEG 2000): the fixtures, every picture of the public
// corpus, and the writers' output read back by the reference.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <array>
#include <fstream>
#include <sstream>
#include <string>

#include "testing/TestSupport.h"

namespace {

namespace fs = std::filesystem;

const std::string kOracle = std::string(CORVANE_TEST_DATA) + "/picture_oracle.py";

bool HaveOracle() {
  return testsupport::RunCommand("/usr/bin/python3 -c 'import PIL, numpy' 2>/dev/null").status == 0 &&
         testsupport::HaveTool("opj_decompress");
}

struct TempDir {
  fs::path path;
  TempDir() {
    path = fs::temp_directory_path() / ("picture_probe_" + std::to_string(::getpid()));
    fs::create_directories(path);
  }
  ~TempDir() { fs::remove_all(path); }
};

// Pairs of (our PAM, reference file) compared by one run of the reference
// script, which starts slowly; each pair is checked on its own.
class Comparisons {
 public:
  explicit Comparisons(fs::path work) : work_(std::move(work)) {}
  // tolerance < 0 asks for identical pixels, else a mean difference bound.
  void Add(const fs::path& ours, const fs::path& reference, double tolerance) {
    list_ += ours.string() + "\t" + reference.string() + "\t" + std::to_string(tolerance) + "\n";
    ++count_;
  }
  void Check() {
    const fs::path listFile = work_ / "list.tsv";
    std::ofstream(listFile) << list_;
    const auto run = testsupport::RunCommand("/usr/bin/python3 " + kOracle + " --batch " + listFile.string() + " 2>&1",
                                             300);
    std::istringstream lines(run.out);
    std::string line;
    int results = 0;
    while (std::getline(lines, line)) {
      if (line.rfind("OK\t", 0) == 0) {
        ++results;
      } else if (line.rfind("FAIL\t", 0) == 0) {
        ++results;
        ADD_FAILURE() << line;
      }
    }
    EXPECT_EQ(results, count_) << run.out;
  }

 private:
  fs::path work_;
  std::string list_;
  int count_ = 0;
};

// Decodes `picture` with the probe into the work folder; the PAM's path.
fs::path ProbePicture(const fs::path& picture, const fs::path& work) {
  const fs::path pam = work / (picture.filename().string() + ".pam");
  const auto run = testsupport::RunCommand(std::string(PDFPROBE_EXE) + " picture " +
                                               testsupport::Quote(picture.string()) + " " +
                                               testsupport::Quote(pam.string()) + " 2>&1",
                                           60);
  EXPECT_EQ(run.status, 0) << picture << ": " << run.out;
  return pam;
}

TEST(PictureProbe, FixturesDecodeLikeTheReference) {
  if (!HaveOracle()) GTEST_SKIP() << "Pillow, numpy or opj_decompress missing";
  TempDir work;
  struct Case {
    const char* file;
    double tolerance;  // < 0: exact
  } cases[] = {
      {"rgb8_adam7.png", -1},     {"rgb8_filters.png", -1}, {"rgba16_adam7.png", -1}, {"ga8.png", -1},
      {"grey1_adam7_wide.png", -1}, {"grey2_adam7.png", -1}, {"pal4_trns.png", -1},   {"grey16.png", -1},
      {"rgb8_300dpi.png", -1},    {"basic.gif", -1},        {"interlaced.gif", -1},   {"transparent.gif", -1},
      {"rgb.jpg", 0.5},           {"progressive.jpg", 0.5}, {"grey.jpg", 0.5},        {"cmyk.jpg", 0.5},
      {"cut.jpg", 2.0},           {"rgb.jp2", -1},          {"rgb.j2k", -1},          {"grey12.j2k", -1},
      {"rgba.jp2", -1},
  };
  Comparisons cmp(work.path);
  for (const Case& c : cases) {
    const fs::path file = fs::path(CORVANE_TEST_DATA) / "pictures" / c.file;
    cmp.Add(ProbePicture(file, work.path), file, c.tolerance);
  }
  cmp.Check();
}

TEST(PictureProbe, CorpusPicturesDecodeLikeTheReference) {
  const fs::path dir = fs::path(CORVANE_CORPUS_DIR) / "pictures";
  if (!fs::is_directory(dir)) GTEST_SKIP() << "corpus not found at " << dir;
  if (!HaveOracle()) GTEST_SKIP() << "Pillow, numpy or opj_decompress missing";
  TempDir work;
  Comparisons cmp(work.path);
  for (const fs::path& file : testsupport::FilesIn(dir)) {
    std::string ext = file.extension().string();
    for (char& ch : ext) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    const bool lossless = ext == ".png" || ext == ".gif" || ext == ".bmp" || ext == ".jp2" || ext == ".j2k";
    const bool jpeg = ext == ".jpg" || ext == ".jpeg";
    if (lossless || jpeg) cmp.Add(ProbePicture(file, work.path), file, jpeg ? 0.5 : -1);
  }
  cmp.Check();
}

// A PAM of the given depth (3 or 4) whose samples come from `px`.
template <typename Px>
std::string Pam(int w, int h, int depth, Px px) {
  std::string s = "P7\nWIDTH " + std::to_string(w) + "\nHEIGHT " + std::to_string(h) + "\nDEPTH " +
                  std::to_string(depth) + "\nMAXVAL 255\nTUPLTYPE " + (depth == 4 ? "RGB_ALPHA" : "RGB") +
                  "\nENDHDR\n";
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const auto p = px(x, y);
      for (int k = 0; k < depth; ++k) s += static_cast<char>(p[k]);
    }
  return s;
}

TEST(PictureProbe, WrittenPicturesReadBackInTheReference) {
  if (!HaveOracle()) GTEST_SKIP() << "Pillow, numpy or opj_decompress missing";
  TempDir work;
  // Blocks of few, well separated colours (exact through the GIF quantizer)
  // with an alpha ramp; and a smooth picture for the lossy writers.
  auto blocks = [](int x, int y) {
    return std::array<int, 4>{(x / 6) * 40, (y / 4) * 40, ((x + y) % 3) * 120, x * 7};
  };
  auto smooth = [](int x, int y) { return std::array<int, 4>{x * 6, y * 10, 128 + x * 2 - y * 3, 255}; };
  std::ofstream(work.path / "rgb.pam", std::ios::binary) << Pam(37, 23, 3, blocks);
  std::ofstream(work.path / "rgba.pam", std::ios::binary) << Pam(37, 23, 4, blocks);
  std::ofstream(work.path / "smooth.pam", std::ios::binary) << Pam(37, 23, 3, smooth);
  struct Case {
    const char* format;
    const char* source;
    const char* extra;
    double tolerance;
  } cases[] = {
      {"png", "rgb.pam", "--dpi 300", -1}, {"png", "rgba.pam", "", -1},    {"gif", "rgb.pam", "", -1},
      {"bmp", "rgb.pam", "", -1},          {"jp2", "rgba.pam", "--lossless", -1},
      {"jp2", "smooth.pam", "", 2.0},      {"jpeg", "smooth.pam", "--quality 95", 2.0},
  };
  Comparisons cmp(work.path);
  for (const Case& c : cases) {
    const fs::path out = work.path / (std::string("out_") + c.format + "_" + c.source + ".bin");
    const auto run = testsupport::RunCommand(std::string(PDFPROBE_EXE) + " picture-write " + c.format + " " +
                                             (work.path / c.source).string() + " " + out.string() + " " + c.extra +
                                             " 2>&1");
    EXPECT_EQ(run.status, 0) << c.format << " " << c.source << ": " << run.out;
    cmp.Add(work.path / c.source, out, c.tolerance);
  }
  cmp.Check();
}

// Junk, and a JPEG 2000 code stream of 2,490,368 x 8 pixels (a picture
// too large for a bitmap, refused as the renderer refuses it), fail with a
// message instead of ending the program.
TEST(PictureProbe, BadInputFailsWithAMessage) {
  TempDir work;
  const fs::path junk = work.path / "junk.bin";
  std::ofstream(junk, std::ios::binary) << "not a picture at all";
  const struct {
    fs::path File;
    const char* Message;
  } cases[] = {
      {junk, "unknown picture type"},
      {fs::path(CORVANE_TEST_DATA) / "jpeg2000_fuzz" / "refused-wide-2490368x8", "Out of system resources"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.File.string());
    const auto run = testsupport::RunCommand(std::string(PDFPROBE_EXE) + " picture " + c.File.string() + " " +
                                             (work.path / "o.pam").string() + " 2>&1");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find(c.Message), std::string::npos) << run.out;
  }
  const auto write = testsupport::RunCommand(std::string(PDFPROBE_EXE) + " picture-write tiff " + junk.string() +
                                             " " + (work.path / "o").string() + " 2>&1");
  EXPECT_EQ(write.status, 1);
}

}  // namespace
