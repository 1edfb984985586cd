// Photos named directly as mark pictures (typed into the panel, or handed
// over by the partner) are shown and written into the page upright, as
// their Exif orientation says.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "app/editor/PDFApplyUnit.h"
#include "app/foundation/VoUtilsServices.h"
#include "app/foundation/VoUtilsUnit.h"
#include "engine/render/CorvanePageRender.h"
#include "platform/PlatBitmap.h"
#include "platform/PlatStreams.h"
#include "platform/PlatText.h"
#include "testing/TestSupport.h"

using namespace app;

namespace {

// o1.jpg .. o8.jpg: 60 x 40 pixels of four quarters (red, green / blue,
// yellow as stored) under each Exif orientation; per file, Pillow's upright
// size and the letters of its quarters as shown.
const char* const kOracle = R"(import sys
from PIL import Image, ImageOps
d = sys.argv[1]
im = Image.new('RGB', (60, 40))
for (x, y), c in zip([(0, 0), (30, 0), (0, 20), (30, 20)], [(255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 0)]):
    im.paste(c, (x, y, x + 30, y + 20))
names = {(255, 0, 0): 'R', (0, 255, 0): 'G', (0, 0, 255): 'B', (255, 255, 0): 'Y'}
for o in range(1, 9):
    ex = Image.Exif()
    ex[0x0112] = o
    path = '%s/o%d.jpg' % (d, o)
    im.save(path, quality=95, subsampling=0, exif=ex.tobytes())
    up = ImageOps.exif_transpose(Image.open(path)).convert('RGB')
    w, h = up.size
    q = ''
    for fy in (0.25, 0.75):
        for fx in (0.25, 0.75):
            p = up.getpixel((int(fx * w), int(fy * h)))
            q += names[min(names, key=lambda c: sum((a - b) ** 2 for a, b in zip(c, p)))]
    print(o, w, h, q)
)";

// Returns the palette letter with the smallest squared RGB distance, so pixels shifted a little by
// JPEG or scaling still resolve: (250, 8, 4) lies 25 + 64 + 16 = 105 from red and gives R. White
// has its own letter, so a sample that hits bare page reads as a dot instead of the nearest
// quarter colour.
char Letter(int R, int G, int B) {
  static const struct {
    int R, G, B;
    char C;
  } kColours[] = {{255, 0, 0, 'R'}, {0, 255, 0, 'G'}, {0, 0, 255, 'B'}, {255, 255, 0, 'Y'}, {255, 255, 255, '.'}};
  char best = '?';
  // Above the largest possible distance, 3 * 255 * 255 = 195075, so the first palette entry always
  // replaces the question mark.
  int bestD = 1 << 30;
  for (const auto& c : kColours) {
    const int d = (R - c.R) * (R - c.R) + (G - c.G) * (G - c.G) + (B - c.B) * (B - c.B);
    if (d < bestD) bestD = d, best = c.C;
  }
  return best;
}

// The page has no content stream, so whatever colour the test samples from it comes from the mark.
// Its 595 points are about 2480 pixels at 300 dpi, the page width passed to ApplyLayersToPage.
std::string OnePagePdf() {
  return testsupport::AssemblePDF({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>"});
}

struct UprightMarks : testing::Test {
  std::string dir;
  std::string keepTemp;
  void SetUp() override {
    engine::InstallPageRenderEntry();
    // mkdtemp writes the folder's name over the X characters, so this must be a writable array.
    // Paths are joined by plain concatenation, hence the slash added to the result.
    char tmpl[] = "/tmp/upright_marks_XXXXXX";
    dir = std::string(mkdtemp(tmpl)) + "/";
    // TempFolder is shared by the whole process; TearDown puts this value back for the tests that
    // follow.
    keepTemp = TempFolder;
    TempFolder = dir;
  }
  void TearDown() override {
    TempFolder = keepTemp;
    std::filesystem::remove_all(dir);
  }
  struct Shown {
    int W = 0, H = 0;
    std::string Quarters;
  };
  // Runs the script and reads one line of orientation, width, height and letters per photo. The
  // result has nine entries so that the orientation is the index; entry 0 stays unused. A failed
  // script or fewer than eight usable lines gives an empty vector, which the test takes as a
  // reason to skip.
  std::vector<Shown> Photos() {
    // The unnamed stream closes at the end of this statement, so the script is complete on disk
    // before Python starts.
    std::ofstream(dir + "oracle.py") << kOracle;
    const auto run = testsupport::RunCommand("/usr/bin/python3 " + testsupport::Quote(dir + "oracle.py") + " " +
                                             testsupport::Quote(dir) + " 2>/dev/null");
    std::vector<Shown> shown(9);
    std::istringstream lines(run.out);
    int o = 0, n = 0;
    Shown s;
    while (lines >> o >> s.W >> s.H >> s.Quarters)
      if (o >= 1 && o <= 8) shown[o] = s, ++n;
    if (run.status != 0 || n != 8) return {};
    return shown;
  }
};

TEST_F(UprightMarks, APhotoMarkIsShownAndAppliedUpright) {
  if (!testsupport::HaveTool("pdftoppm")) GTEST_SKIP() << "pdftoppm missing";
  const std::vector<Shown> shown = Photos();
  if (shown.empty()) GTEST_SKIP() << "Pillow missing";
  for (int o = 1; o <= 8; ++o) {
    SCOPED_TRACE("orientation " + std::to_string(o));
    const std::string photo = dir + "o" + std::to_string(o) + ".jpg";
    // As the editor shows it.
    plat::TBitmap picture;
    LoadUprightPictureFile(plat::Utf8ToUtf16(photo), picture, true);
    ASSERT_EQ(picture.Width(), shown[o].W);
    ASSERT_EQ(picture.Height(), shown[o].H);
    std::string seen;
    for (double fy : {0.25, 0.75})
      for (double fx : {0.25, 0.75}) {
        // Samples the middle of each quarter, away from the blurred borders: at 60 x 40 these are
        // x 15 and 45, y 10 and 30. Rows form the outer loop, as in the script, so the letters
        // come in the same order.
        const plat::TColor c = picture.GetPixel(static_cast<int>(fx * picture.Width()),
                                                static_cast<int>(fy * picture.Height()));
        seen += Letter(plat::GetRValue(c), plat::GetGValue(c), plat::GetBValue(c));
      }
    EXPECT_EQ(seen, shown[o].Quarters) << "shown";

    // As the page has it: the mark's layer takes the upright shape, 600
    // page-picture pixels (300 dpi) on its longer side, at (300, 300).
    engine::TCorvane facade;
    plat::TMemoryStream page;
    const std::string pdf = OnePagePdf();
    page.Write(pdf.data(), static_cast<int32_t>(pdf.size()));
    page.SetPosition(0);
    ASSERT_EQ(facade.LoadFromStream(page, u""), 1);
    facade.SelectPage(1);
    TDataProperties mark(dkMark);
    mark.AsMark()->ImageFile = photo;
    mark.AsMark()->Alpha = 0;
    // Both sides grow by the same factor, so the shape is kept: 60 x 40 becomes 600 x 400, and a
    // turned 40 x 60 becomes 400 x 600.
    const int w = shown[o].W * 10, h = shown[o].H * 10;
    TPDFMemoryStream* out = nullptr;
    TBMPMemoryStream* thumb = nullptr;
    ApplyLayersToPage(facade, page, {{&mark, 300, 300, w, h}}, 2480, 0, out, thumb);
    ASSERT_NE(out, nullptr);
    {
      // The block closes the file, and so flushes it, before pdftoppm reads it.
      std::ofstream file(dir + "applied.pdf", std::ios::binary);
      out->SetPosition(0);
      std::string bytes(static_cast<size_t>(out->Size()), '\0');
      out->Read(bytes.data(), static_cast<int32_t>(bytes.size()));
      file << bytes;
    }
    TVoMemoryStream::Release(out);
    TVoMemoryStream::Release(thumb);
    ASSERT_EQ(testsupport::RunCommand("pdftoppm -q -r 50 -singlefile " + testsupport::Quote(dir + "applied.pdf") +
                                      " " + testsupport::Quote(dir + "applied"))
                  .status,
              0);
    std::ifstream in(dir + "applied.ppm", std::ios::binary);
    std::string magic;
    int pw = 0, ph = 0, maxval = 0;
    in >> magic >> pw >> ph >> maxval;
    // Exactly one whitespace byte separates the PPM header from the pixels. Skipping more would
    // swallow pixel bytes that happen to equal blanks or line breaks.
    in.get();
    const std::string px((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(px.size(), static_cast<size_t>(pw) * ph * 3);
    std::string applied;
    for (double fy : {0.25, 0.75})
      for (double fx : {0.25, 0.75}) {
        // 300-dpi pixels / 6 at 50 dpi.
        const int x = static_cast<int>((300 + fx * w) / 6), y = static_cast<int>((300 + fy * h) / 6);
        // Rows follow each other without padding, three bytes a pixel. For a 600 x 400 mark the
        // samples fall on x 75 and 125, y 66 and 100.
        const auto* p = reinterpret_cast<const unsigned char*>(&px[(static_cast<size_t>(y) * pw + x) * 3]);
        applied += Letter(p[0], p[1], p[2]);
      }
    EXPECT_EQ(applied, shown[o].Quarters) << "applied";
  }
  // The upright copies drawn from are gone.
  for (const auto& e : std::filesystem::directory_iterator(dir))
    EXPECT_EQ(e.path().filename().string().rfind("Upright.", 0), std::string::npos) << e.path();
}

}  // namespace
