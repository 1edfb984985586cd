// Painter output checked by outside tools: qpdf parses the content, and
// pdftoppm renders it so the colours that reach the page can be read back.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/writer/CorvaneFont.h"
#include "engine/writer/CorvanePainter.h"
#include "testing/TestSupport.h"

namespace engine {
namespace {

using testsupport::HaveTool;
using testsupport::Quote;
using testsupport::RunCommand;

// One US Letter page with the content and a standard font named F1.
std::string OnePagePDF(const std::string& content) {
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
      "/Resources << /Font << /F1 5 0 R >> >> >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
          "\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >>",
  };
  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t off : offsets) {
    char line[24];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
         " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

struct Raster {
  int width = 0, height = 0;
  std::string pixels;  // RGB
  // Colour at page point (x, y), y upwards, rendered at 72 dpi.
  std::string At(int x, int y) const {
    size_t i = (static_cast<size_t>(height - 1 - y) * width + x) * 3;
    return pixels.substr(i, 3);
  }
};

bool Render(const std::string& pdfPath, Raster& out) {
  std::string base = pdfPath + ".render";
  if (RunCommand("pdftoppm -q -r 72 -aa no -aaVector no -singlefile " + Quote(pdfPath) + " " + Quote(base)).status != 0)
    return false;
  std::ifstream f(base + ".ppm", std::ios::binary);
  std::string magic;
  int maxval = 0;
  f >> magic >> out.width >> out.height >> maxval;
  f.get();
  out.pixels.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  std::remove((base + ".ppm").c_str());
  return magic == "P6" && out.pixels.size() == size_t(out.width) * out.height * 3;
}

TEST(PainterRender, ColoursReachThePageAsSet) {
  if (!HaveTool("pdftoppm") || !HaveTool("qpdf"))
    GTEST_SKIP() << "pdftoppm or qpdf not installed";

  TPDFFont font(nullptr, "F1");
  font.SetEncoding("WinAnsiEncoding");
  font.FirstChar = 32;
  font.LastChar = 255;
  font.Widths.assign(224, 600);
  font.Ascent = 629;
  font.BoxBottom = -250;
  font.BoxTop = 805;

  TPDFPainter p;
  p.SetFillColor(1, 0, 0);
  p.DrawRectangle(true, false, 50, 750, 100, 50);  // red, 50..150 x 700..750
  p.SetFont(&font, 40);
  p.SetTextColor(0, 0, 1);
  p.SetHighlightColor(1, 1, 0);
  p.HighlightKind = 1;
  p.DrawText(u"\u2588\u2588 Hi (x)", 50, 600);  // unmapped blocks draw as spaces
  p.HighlightKind = 0;
  p.DrawRectangle(true, false, 300, 750, 100, 50);
  p.DrawText(u"MMMM", 50, 500);
  // The fill colour comes back after the text colour replaced it.
  p.DrawRectangle(true, false, 450, 750, 100, 50);
  p.SetLineColor(0, 0.5, 0);
  p.SetLineWidth(6);
  p.DrawArc(true, true, 400, 300, 80, 0, 270, true, false);
  p.DrawTextArray(200, 200, 900, "Up", {});

  const std::string path = testing::TempDir() + "painter_render.pdf";
  {
    std::ofstream f(path, std::ios::binary);
    f << OnePagePDF(p.GetContent());
  }
  EXPECT_EQ(RunCommand("qpdf --check " + Quote(path) + " >/dev/null 2>&1").status, 0) << "qpdf rejects the content";

  Raster r;
  ASSERT_TRUE(Render(path, r));
  ASSERT_EQ(r.width, 612);
  const std::string red("\xFF\x00\x00", 3), yellow("\xFF\xFF\x00", 3);
  EXPECT_EQ(r.At(100, 725), red);
  EXPECT_EQ(r.At(350, 725), red);
  EXPECT_EQ(r.At(500, 725), red);
  EXPECT_EQ(r.At(55, 600 + 25), yellow) << "highlight box behind the text";
  // Pie: three quarters filled red, the upper-left quarter left white.
  EXPECT_EQ(r.At(440, 260), red);
  EXPECT_EQ(r.At(360, 260), red);
  EXPECT_EQ(r.At(360, 340), std::string("\xFF\xFF\xFF", 3));
  // Some blue text was drawn.
  size_t blue = 0;
  for (int y = 495; y < 530; ++y)
    for (int x = 50; x < 150; ++x) {
      std::string c = r.At(x, y);
      if (static_cast<unsigned char>(c[2]) > 200 && static_cast<unsigned char>(c[0]) < 80)
        ++blue;
    }
  EXPECT_GT(blue, 50u);
  std::remove(path.c_str());
}

}  // namespace
}  // namespace engine
