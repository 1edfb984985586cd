// New documents made from pictures, driven through the window: the file a
// user saved a new row to outlives the row's close, a batch of pictures goes
// on past a picture that cannot be read, and photos stand as their Exif
// orientation shows them, on pages made from pictures and as editor marks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "ProbeTest.h"

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

using probetest::Capture;

// Makes o1.jpg .. o8.jpg in Dir: one 60 x 40 picture of four coloured
// quarters (red, green / blue, yellow, as stored), tagged with each Exif
// orientation; prints per file the size Pillow shows it at and the letters
// of its quarters as shown (top left, top right, bottom left, bottom right).
const char* const kOracle = R"(import sys
from PIL import Image, ImageOps
d = sys.argv[1]
im = Image.new('RGB', (60, 40))
for (x, y), c in zip([(0, 0), (30, 0), (0, 20), (30, 20)], [(255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 0)]):
    im.paste(c, (x, y, x + 30, y + 20))
names = {(255, 0, 0): 'R', (0, 255, 0): 'G', (0, 0, 255): 'B', (255, 255, 0): 'Y'}
def letter(p):
    return min(names, key=lambda c: sum((a - b) ** 2 for a, b in zip(c, p)))
for o in range(1, 9):
    ex = Image.Exif()
    ex[0x0112] = o
    path = '%s/o%d.jpg' % (d, o)
    im.save(path, quality=95, subsampling=0, dpi=(96, 96), exif=ex.tobytes())
    up = ImageOps.exif_transpose(Image.open(path)).convert('RGB')
    w, h = up.size
    q = ''.join(names[letter(up.getpixel((int(fx * w), int(fy * h))))] for fy in (0.25, 0.75) for fx in (0.25, 0.75))
    print(o, w, h, q)
)";

struct Shown {
  int W = 0, H = 0;
  std::string Quarters;
};

using probetest::Raster;
using probetest::ReadPpm;

// The letter of the nearest of the four quarter colours, '.' for white.
char Letter(const unsigned char* P) {
  static const struct {
    int R, G, B;
    char C;
  } kColours[] = {{255, 0, 0, 'R'}, {0, 255, 0, 'G'}, {0, 0, 255, 'B'}, {255, 255, 0, 'Y'}, {255, 255, 255, '.'}};
  char best = '?';
  int bestD = 1 << 30;
  for (const auto& c : kColours) {
    const int d = (P[0] - c.R) * (P[0] - c.R) + (P[1] - c.G) * (P[1] - c.G) + (P[2] - c.B) * (P[2] - c.B);
    if (d < bestD) bestD = d, best = c.C;
  }
  return best;
}

// The letters of the quarters of the box X, Y, W x H of a page.
std::string Quarters(const Raster& Page, int X, int Y, int W, int H) {
  std::string out;
  for (double fy : {0.25, 0.75})
    for (double fx : {0.25, 0.75}) out += Letter(Page.At(X + static_cast<int>(fx * W), Y + static_cast<int>(fy * H)));
  return out;
}

struct PicturesRows : testing::Test {
  fs::path dir;
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "pictures-rows-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
  }
  void TearDown() override { fs::remove_all(dir); }
  json Run(const std::string& Text, std::string* Out = nullptr) {
    std::ofstream(dir / "s.txt") << Text;
    int code = 0;
    const std::string out = probetest::RunProbe(dir, "run s.txt", code);
    if (Out) *Out = out;
    EXPECT_EQ(code, 0) << out;
    const size_t at = out.rfind("{\"rows\"");
    return at == std::string::npos ? json() : json::parse(out.substr(at, out.find('\n', at) - at), nullptr, false);
  }
  // Runs Script on a new document: one row of Pages pages, and Message as
  // the only error, or none when it is empty.
  void ExpectOneRow(const std::string& Script, int Pages, const std::string& Message) {
    std::string out;
    const json dump = Run("new\n" + Script + "\n", &out);
    ASSERT_TRUE(dump.is_object()) << out;
    ASSERT_EQ(dump["rows"].size(), 1u) << out;
    EXPECT_EQ(dump["rows"][0]["pages"], Pages) << out;
    if (Message.empty()) {
      EXPECT_TRUE(dump["errors"].empty()) << out;
    } else {
      ASSERT_EQ(dump["errors"].size(), 1u) << out;
      EXPECT_EQ(dump["errors"][0], Message);
    }
    for (const auto& t : dump["temp"]) EXPECT_EQ(t.get<std::string>().find("~Coll_Temp"), std::string::npos) << t;
  }
  // The eight oriented photos, and how Pillow shows each; empty without
  // Pillow.
  std::vector<Shown> Photos() {
    std::ofstream(dir / "oracle.py") << kOracle;
    int code = 0;
    const std::string out = Capture("/usr/bin/python3 '" + (dir / "oracle.py").string() + "' '" + dir.string() +
                                        "' 2>/dev/null",
                                    code);
    std::vector<Shown> shown(9);
    std::istringstream lines(out);
    int o = 0;
    Shown s;
    int n = 0;
    while (lines >> o >> s.W >> s.H >> s.Quarters)
      if (o >= 1 && o <= 8) shown[o] = s, ++n;
    if (code != 0 || n != 8) return {};
    return shown;
  }
  // A small picture that reads: Name.png, 48 x 48 pixels at 96 dpi.
  void Picture(const std::string& Name) {
    probetest::WritePagesPdf(dir / "w.pdf", 1, 0, 0, 36, 36);
    int code = 0;
    Capture("cd '" + dir.string() + "' && pdftoppm -r 96 -png -singlefile w.pdf '" + Name + "'", code);
    fs::remove(dir / "w.pdf");
    ASSERT_TRUE(fs::exists(dir / (Name + ".png")));
  }
};

// A new row saved under a name keeps that file when it closes; a new row
// closed unsaved takes only its own temporary file with it.
TEST_F(PicturesRows, ClosingASavedNewRowKeepsTheFileTheUserSavedItTo) {
  if (!testsupport::HaveTool("pdftoppm")) GTEST_SKIP() << "pdftoppm missing";
  Picture("a");
  struct Case {
    const char* What;
    const char* Script;
    std::vector<const char*> Kept;
  } cases[] = {
      {"save button", "new\nimages a.png\nsave 1 saved.pdf\nclose 1 yes\n", {"saved.pdf"}},
      {"save, then Save As", "new\nimages a.png\nsave 1 first.pdf\nsave 1 second.pdf\nclose 1 yes\n",
       {"first.pdf", "second.pdf"}},
      {"unsaved beside a saved one", "new\nimages a.png\nsave 1 kept.pdf\nnew\nimages a.png\nclose 2 no\nclose 1 yes\n",
       {"kept.pdf", "a.png"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    for (const char* f : {"saved.pdf", "first.pdf", "second.pdf", "kept.pdf"}) fs::remove(dir / f);
    std::string out;
    const json dump = Run(c.Script, &out);
    ASSERT_TRUE(dump.is_object()) << out;
    EXPECT_TRUE(dump["rows"].empty()) << out;
    EXPECT_TRUE(dump["errors"].empty()) << out;
    for (const char* f : c.Kept) {
      ASSERT_TRUE(fs::exists(dir / f)) << f << "\n" << out;
      if (std::string(f).ends_with(".pdf")) {
        int code = 0;
        Capture("qpdf --check '" + (dir / f).string() + "' >/dev/null 2>&1", code);
        EXPECT_EQ(code, 0) << f;
      }
    }
    // No untitled document's file is left in the temporary folder.
    for (const auto& t : dump["temp"]) EXPECT_EQ(t.get<std::string>().find("Untitled"), std::string::npos) << t;
  }
}

// Pictures that cannot be read are named in one message after the batch;
// every picture that reads becomes a page, in order.
TEST_F(PicturesRows, APictureThatCannotBeReadLeavesTheRestOfTheBatch) {
  if (!testsupport::HaveTool("pdftoppm")) GTEST_SKIP() << "pdftoppm missing";
  Picture("a");
  Picture("b");
  std::ofstream(dir / "empty.jpg");
  std::ofstream(dir / "words.png") << "no picture here\n";
  const std::string empty = (dir / "empty.jpg").string(), words = (dir / "words.png").string();
  struct Case {
    const char* Files;
    int Pages;
    std::string Message;
  } cases[] = {
      {"a.png empty.jpg b.png", 2, "These pictures could not be read:\r\n" + empty},
      {"empty.jpg a.png words.png b.png a.png", 3, "These pictures could not be read:\r\n" + empty + "\r\n" + words},
      {"a.png b.png", 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Files);
    ExpectOneRow(std::string("images ") + c.Files, c.Pages, c.Message);
  }
}

// Names typed into the real pictures dialog's name box reach the import,
// also one the dialog's filter does not list (a GIF): it is named in the
// message, the others become pages.
TEST_F(PicturesRows, ANameTypedIntoThePicturesDialogReachesTheImport) {
  if (!testsupport::HaveTool("pdftoppm")) GTEST_SKIP() << "pdftoppm missing";
  // A 1 x 1 GIF with a transparent colour.
  std::ofstream(dir / "c.gif", std::ios::binary)
      << std::string("GIF89a\x01\0\x01\0\x80\0\0\xff\xff\xff\0\0\0!\xf9\x04\x01\0\0\0\0,\0\0\0\0\x01\0\x01\0\0\x02\x02"
                     "D\x01\0;",
                     43);
  Picture("a");
  Picture("b");
  const std::string named = "These pictures could not be read:\r\n" + (dir / "c.gif").string();
  struct Case {
    const char* Typed;
    int Pages;
    std::string Message;
  } cases[] = {
      {"a.png c.gif b.png", 2, named},
      {"c.gif", 0, named},
      {"b.png a.png", 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Typed);
    ExpectOneRow(std::string("images --typed ") + c.Typed, c.Pages, c.Message);
  }
}

// Pages made from photos have the size and the orientation every viewer
// shows them at, whichever Exif orientation they carry, and keep the JPEG
// data as the camera stored it.
TEST_F(PicturesRows, PhotosBecomePagesStandingAsTheirExifOrientationSays) {
  if (!testsupport::HaveTool("pdftoppm")) GTEST_SKIP() << "pdftoppm missing";
  const std::vector<Shown> shown = Photos();
  if (shown.empty()) GTEST_SKIP() << "Pillow missing";
  std::string out;
  const json dump = Run("new\nimages o1.jpg o2.jpg o3.jpg o4.jpg o5.jpg o6.jpg o7.jpg o8.jpg\nsave 1 photos.pdf\n", &out);
  ASSERT_TRUE(dump.is_object()) << out;
  EXPECT_TRUE(dump["errors"].empty()) << out;
  ASSERT_TRUE(fs::exists(dir / "photos.pdf")) << out;
  int code = 0;
  Capture("pdftoppm -r 96 '" + (dir / "photos.pdf").string() + "' '" + (dir / "p").string() + "'", code);
  ASSERT_EQ(code, 0);
  std::ifstream pdfIn(dir / "photos.pdf", std::ios::binary);
  const std::string pdf((std::istreambuf_iterator<char>(pdfIn)), std::istreambuf_iterator<char>());
  for (int o = 1; o <= 8; ++o) {
    SCOPED_TRACE("orientation " + std::to_string(o));
    const Raster page = ReadPpm(dir / ("p-" + std::to_string(o) + ".ppm"));
    ASSERT_GT(page.W, 0);
    // 60 x 40 pixels at 96 dpi: one rendered pixel per picture pixel.
    EXPECT_NEAR(page.W, shown[o].W, 1);
    EXPECT_NEAR(page.H, shown[o].H, 1);
    EXPECT_EQ(Quarters(page, 0, 0, page.W, page.H), shown[o].Quarters);
    std::ifstream jpgIn(dir / ("o" + std::to_string(o) + ".jpg"), std::ios::binary);
    const std::string jpg((std::istreambuf_iterator<char>(jpgIn)), std::istreambuf_iterator<char>());
    EXPECT_NE(pdf.find(jpg), std::string::npos) << "the JPEG data is not kept as stored";
  }
}

// Marks made from photos stand in the page as the editor showed them.
TEST_F(PicturesRows, PhotoMarksStandAsTheirExifOrientationSays) {
  if (!testsupport::HaveTool("pdftoppm")) GTEST_SKIP() << "pdftoppm missing";
  const std::vector<Shown> shown = Photos();
  if (shown.empty()) GTEST_SKIP() << "Pillow missing";
  probetest::WritePagesPdf(dir / "white.pdf", 1, 0, 0, 595, 842);
  // Eight marks in two rows of four cells, each cell 600 x 800 page-picture
  // pixels (300 dpi).
  std::string script = "open white.pdf\nwait 1\nedit 1 1\n";
  for (int o = 1; o <= 8; ++o)
    script += "mark " + std::to_string(100 + (o - 1) % 4 * 600) + " " + std::to_string(200 + (o - 1) / 4 * 1000) +
              " o" + std::to_string(o) + ".jpg\n";
  script += "apply\nsave 1 marked.pdf\n";
  std::string out;
  const json dump = Run(script, &out);
  ASSERT_TRUE(dump.is_object()) << out;
  EXPECT_TRUE(dump["errors"].empty()) << out;
  int code = 0;
  Capture("pdftoppm -r 50 -singlefile '" + (dir / "marked.pdf").string() + "' '" + (dir / "m").string() + "'", code);
  const Raster page = ReadPpm(dir / "m.ppm");
  ASSERT_GT(page.W, 0) << out;
  for (int o = 1; o <= 8; ++o) {
    SCOPED_TRACE("orientation " + std::to_string(o));
    // The mark's ink within its cell (300-dpi pixels / 6 at 50 dpi).
    const int cx = (100 + (o - 1) % 4 * 600) / 6, cy = (200 + (o - 1) / 4 * 1000) / 6;
    int x1 = page.W, y1 = page.H, x2 = -1, y2 = -1;
    for (int y = cy; y < std::min(page.H, cy + 160); ++y)
      for (int x = cx; x < std::min(page.W, cx + 95); ++x)
        if (Letter(page.At(x, y)) != '.') x1 = std::min(x1, x), y1 = std::min(y1, y), x2 = std::max(x2, x), y2 = std::max(y2, y);
    ASSERT_GE(x2, x1);
    const int w = x2 - x1 + 1, h = y2 - y1 + 1;
    // Wide photos give wide marks, tall ones tall marks.
    EXPECT_EQ(w > h, shown[o].W > shown[o].H) << w << " x " << h;
    EXPECT_EQ(Quarters(page, x1, y1, w, h), shown[o].Quarters);
  }
}

}  // namespace
