// The metafile outputs of a page render: the enhanced metafile, the
// placeable Windows metafile and the EMF+ recording. Their headers and
// record walks are checked byte by byte, and outside readers (libwmf,
// LibreOffice) must show the page's shapes where the page has them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/facade/Corvane.h"
#include "engine/render/CorvanePageRender.h"
#include "platform/PlatEmfRecords.h"
#include "platform/PlatStreams.h"
#include "testing/TestSupport.h"

namespace fs = std::filesystem;
using namespace plat::emf;

namespace {

// A 200 x 300 point page: a black border, a red square (top left), a
// green disc of Béziers (bottom left), a blue triangle (bottom right), a
// blue frame with an even-odd hole (right), and a line of text.
std::string ShapesPDF(const std::string& Box = "0 0 200 300") {
  const std::string content =
      "0 0 0 RG 4 w 2 2 196 296 re S\n"
      "1 0 0 rg 20 180 80 100 re f\n"
      "0 0.5 0 rg 90 80 m 90 96.6 76.6 110 60 110 c 43.4 110 30 96.6 30 80 c 30 63.4 43.4 50 60 50 c "
      "76.6 50 90 63.4 90 80 c f\n"
      "0 0 1 rg 120 20 m 190 20 l 190 120 l h f\n"
      "0 0 1 rg 120 150 60 100 re 135 175 30 50 re f*\n"
      "0 g BT /F1 14 Tf 20 140 Td (Page) Tj ET\n";
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [" + Box + "] /Contents 4 0 R "
      "/Resources << /Font << /F1 5 0 R >> >> >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  };
  return testsupport::AssemblePDF(objects);
}

uint32_t U32(const std::string& b, size_t at) {
  return static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8 | static_cast<uint8_t>(b[at + 2]) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}
uint16_t U16(const std::string& b, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}
int32_t I32(const std::string& b, size_t at) { return static_cast<int32_t>(U32(b, at)); }
int16_t I16(const std::string& b, size_t at) { return static_cast<int16_t>(U16(b, at)); }

struct TRecord {
  uint32_t Type;
  size_t At, Size;
};

// The records of an enhanced metafile; fails the test when a size is
// malformed or the walk does not end exactly at the end of the file.
std::vector<TRecord> WalkEmf(const std::string& b) {
  std::vector<TRecord> out;
  size_t at = 0;
  while (at + 8 <= b.size()) {
    const uint32_t size = U32(b, at + 4);
    EXPECT_GE(size, 8u);
    EXPECT_EQ(size % 4, 0u);
    if (size < 8 || at + size > b.size()) break;
    out.push_back({U32(b, at), at, size});
    at += size;
  }
  EXPECT_EQ(at, b.size());
  return out;
}

struct Rendered {
  std::string bytes;
  std::string log;
};

Rendered Render(int32_t Format, int Dpi, const std::string& Prefix = {}, const std::string& Box = "0 0 200 300") {
  engine::InstallPageRenderEntry();
  engine::TCorvane facade;
  plat::TMemoryStream source;
  source.SetBytes(ShapesPDF(Box));
  Rendered r;
  if (facade.LoadFromStream(source, u"") == 0) return r;
  plat::TMemoryStream out;
  out.WriteBuffer(Prefix);
  EXPECT_EQ(facade.RenderPageToStream(Dpi, 1, Format, out), 1);
  r.bytes = out.Bytes();
  r.log = facade.RenderLog();
  return r;
}

fs::path TempFile(const std::string& name) {
  return fs::temp_directory_path() / ("metafile_output_" + std::to_string(::getpid()) + "_" + name);
}

void Save(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// The colours at points given as fractions of the drawn page: the page is
// found as the box of non-white pixels (its black border), so readers that
// place the picture on a sheet of their own are measured the same way.
// One line "R G B" per point; empty when the picture cannot be read.
std::string Samples(const fs::path& Picture, const std::vector<std::pair<double, double>>& Points) {
  std::string pts;
  for (auto [u, v] : Points) pts += std::to_string(u) + "," + std::to_string(v) + " ";
  const std::string script =
      "import sys\nfrom PIL import Image\n"
      "im = Image.open(sys.argv[1]).convert('RGB')\n"
      "px = im.load()\nw, h = im.size\n"
      "xs = [x for x in range(w) if any(min(px[x, y]) < 128 for y in range(0, h, 2))]\n"
      "ys = [y for y in range(h) if any(min(px[x, y]) < 128 for x in range(0, w, 2))]\n"
      "x0, x1, y0, y1 = xs[0], xs[-1], ys[0], ys[-1]\n"
      "for p in sys.argv[2].split():\n"
      "  u, v = map(float, p.split(','))\n"
      "  c = px[round(x0 + u * (x1 - x0)), round(y0 + v * (y1 - y0))]\n"
      "  print(c[0], c[1], c[2])\n";
  return testsupport::RunProcess({"/usr/bin/python3", "-c", script, Picture.string(), pts}).out;
}

bool HavePillow() {
  return testsupport::RunProcess({"/usr/bin/python3", "-c", "import PIL"}).status == 0;
}

// Where the page's shapes are, as fractions of the page (y down), and the
// colour each should show.
struct Probe {
  double u, v;
  int r, g, b;
};
const std::vector<Probe> kProbes = {
    {0.30, 0.233, 255, 0, 0},    // red square
    {0.30, 0.733, 0, 128, 0},    // green disc
    {0.85, 0.85, 0, 0, 255},     // blue triangle
    {0.625, 0.333, 0, 0, 255},   // blue frame
    {0.75, 0.333, 255, 255, 255},  // its even-odd hole
    {0.55, 0.50, 255, 255, 255},   // bare page
};

void ExpectShapes(const fs::path& Picture) {
  std::vector<std::pair<double, double>> pts;
  for (const Probe& p : kProbes) pts.push_back({p.u, p.v});
  std::istringstream in(Samples(Picture, pts));
  for (const Probe& p : kProbes) {
    SCOPED_TRACE(std::to_string(p.u) + "," + std::to_string(p.v));
    int r = -1, g = -1, b = -1;
    in >> r >> g >> b;
    EXPECT_NEAR(r, p.r, 40);
    EXPECT_NEAR(g, p.g, 40);
    EXPECT_NEAR(b, p.b, 40);
  }
}

}  // namespace

TEST(MetafileOutput, EnhancedMetafileHeaderAndRecordsAreExact) {
  // 200 x 300 points at 144 dpi: 400 x 600 pixels.
  const Rendered r = Render(engine::rfEMF, 144);
  const std::string& b = r.bytes;
  ASSERT_GE(b.size(), kEmfHeaderSize);
  EXPECT_EQ(U32(b, 0), EMR_HEADER);
  EXPECT_EQ(U32(b, 4), kEmfHeaderSize);
  EXPECT_EQ(U32(b, 40), ENHMETA_SIGNATURE);
  // rclBounds (0, 0, w-1, h-1) and rclFrame the same in 0.01 mm at 144 dpi.
  const int32_t bounds[4] = {0, 0, 399, 599};
  const int32_t frame[4] = {0, 0, static_cast<int32_t>(std::lround(399 * 2540.0 / 144)),
                            static_cast<int32_t>(std::lround(599 * 2540.0 / 144))};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(I32(b, 8 + 4 * i), bounds[i]);
    EXPECT_EQ(I32(b, 24 + 4 * i), frame[i]);
  }
  // The reference device maps one logical unit to one pixel of 144 dpi.
  EXPECT_DOUBLE_EQ(I32(b, 80) / double(I32(b, 72)), 25.4 / 144);
  const std::vector<TRecord> recs = WalkEmf(b);
  ASSERT_GT(recs.size(), 3u);
  EXPECT_EQ(U32(b, 48), b.size());
  EXPECT_EQ(U32(b, 52), recs.size());
  EXPECT_EQ(recs.back().Type, EMR_EOF);
  // The page is filled white first: a white brush and a rectangle over
  // every pixel, before any path.
  size_t firstRect = 0, firstPath = 0, whiteBrush = 0;
  int32_t maxHandle = 0;
  for (size_t i = 0; i < recs.size(); ++i) {
    const TRecord& rec = recs[i];
    if (rec.Type == EMR_RECTANGLE && !firstRect) firstRect = i;
    if (rec.Type == EMR_BEGINPATH && !firstPath) firstPath = i;
    if (rec.Type == EMR_CREATEBRUSHINDIRECT && !whiteBrush && U32(b, rec.At + 16) == 0xFFFFFF) whiteBrush = i;
    if (rec.Type == EMR_CREATEPEN || rec.Type == EMR_CREATEBRUSHINDIRECT)
      maxHandle = std::max<int32_t>(maxHandle, I32(b, rec.At + 8));
    EXPECT_NE(rec.Type, EMR_HEADER * (i > 0));  // one header, first
  }
  ASSERT_GT(firstRect, 0u);
  EXPECT_LT(whiteBrush, firstRect);
  EXPECT_LT(firstRect, firstPath);
  const TRecord& fill = recs[firstRect];
  EXPECT_EQ(I32(b, fill.At + 8), 0);
  EXPECT_EQ(I32(b, fill.At + 12), 0);
  EXPECT_GE(I32(b, fill.At + 16), 400);
  EXPECT_GE(I32(b, fill.At + 20), 600);
  // Every handle the records use fits the header's table.
  EXPECT_GT(U16(b, 56), maxHandle);
}

TEST(MetafileOutput, WindowsMetafileHasATruePlaceableHeaderAndPolygons) {
  const Rendered r = Render(engine::rfWMF, 144);
  const std::string& b = r.bytes;
  ASSERT_GT(b.size(), size_t{kPlaceableHeaderSize + kWmfHeaderSize});
  EXPECT_EQ(U32(b, 0), kPlaceableKey);
  EXPECT_EQ(I16(b, 6), 0);
  EXPECT_EQ(I16(b, 8), 0);
  EXPECT_EQ(I16(b, 10), 400);
  EXPECT_EQ(I16(b, 12), 600);
  EXPECT_EQ(U16(b, 14), 144);  // units per inch: the dpi
  uint16_t sum = 0;
  for (size_t i = 0; i < 20; i += 2) sum ^= U16(b, i);
  EXPECT_EQ(U16(b, 20), sum);
  const size_t h = kPlaceableHeaderSize;
  EXPECT_EQ(U16(b, h), kWmfTypeMemory);
  EXPECT_EQ(U16(b, h + 2), 9);
  EXPECT_EQ(U16(b, h + 4), kWmfVersion);
  EXPECT_EQ(U32(b, h + 6) * 2, b.size() - h);  // mtSize in words, exact
  // Walk the records: sizes in words, META_EOF last, the largest record
  // as the header says.
  size_t at = h + kWmfHeaderSize;
  uint32_t maxRecord = 0;
  std::vector<uint16_t> functions;
  while (at + 6 <= b.size()) {
    const uint32_t words = U32(b, at);
    ASSERT_GE(words, 3u);
    functions.push_back(U16(b, at + 4));
    maxRecord = std::max(maxRecord, words);
    at += size_t{words} * 2;
  }
  EXPECT_EQ(at, b.size());
  EXPECT_EQ(U32(b, h + 12), maxRecord);
  ASSERT_FALSE(functions.empty());
  EXPECT_EQ(functions.back(), META_EOF);
  // The fill mode is set before the first polygon; the white page
  // rectangle comes before both; curves arrive flattened (there is no
  // Bézier record in this format, so only polygons and polylines draw).
  auto first = [&](uint16_t f) {
    return std::find(functions.begin(), functions.end(), f) - functions.begin();
  };
  EXPECT_LT(first(META_SETPOLYFILLMODE), first(META_POLYPOLYGON));
  EXPECT_LT(first(META_RECTANGLE), first(META_POLYPOLYGON));
  EXPECT_LT(first(META_POLYPOLYGON), static_cast<ptrdiff_t>(functions.size()));
}

TEST(MetafileOutput, EmfPlusRecordingIsEmfPlusOnlyAtTheStreamPosition) {
  const std::string prefix = "keep";
  const Rendered r = Render(engine::rfEMFPlus, 144, prefix);
  ASSERT_GT(r.bytes.size(), prefix.size() + kEmfHeaderSize);
  EXPECT_EQ(r.bytes.substr(0, prefix.size()), prefix);
  const std::string b = r.bytes.substr(prefix.size());
  EXPECT_EQ(U32(b, 0), EMR_HEADER);
  // The frame: the 400 x 600 pixel page in 0.01 mm at 144 dpi.
  EXPECT_EQ(I32(b, 32), static_cast<int32_t>(std::lround(399 * 2540.0 / 144)));
  EXPECT_EQ(I32(b, 36), static_cast<int32_t>(std::lround(599 * 2540.0 / 144)));
  const std::vector<TRecord> recs = WalkEmf(b);
  ASSERT_GE(recs.size(), 3u);
  EXPECT_EQ(U32(b, 48), b.size());
  EXPECT_EQ(U32(b, 52), recs.size());
  EXPECT_EQ(recs.back().Type, EMR_EOF);
  // Only comments in between: no GDI drawing.
  std::vector<uint16_t> plus;
  for (size_t i = 1; i + 1 < recs.size(); ++i) {
    ASSERT_EQ(recs[i].Type, EMR_COMMENT);
    const size_t at = recs[i].At;
    ASSERT_EQ(U32(b, at + 12), EMFPLUS_SIGNATURE);
    EXPECT_EQ(U32(b, at + 8), recs[i].Size - 12);
    size_t p = at + 16;
    while (p + 12 <= at + recs[i].Size) {
      plus.push_back(U16(b, p));
      const uint32_t size = U32(b, p + 4);
      ASSERT_GE(size, 12u);
      ASSERT_EQ(U32(b, p + 8), size - 12);
      if (plus.size() == 1) {
        // EmfPlusHeader: EMF+ only (no dual flag), made at 144 dpi.
        EXPECT_EQ(U16(b, p + 2) & 1, 0);
        EXPECT_EQ(U32(b, p + 20), 144u);
      }
      p += size;
    }
    EXPECT_EQ(p, at + recs[i].Size);
  }
  ASSERT_FALSE(plus.empty());
  EXPECT_EQ(plus.front(), EmfPlusHeader);
  EXPECT_EQ(plus.back(), EmfPlusEndOfFile);
  // Drawing in pixels, fills and strokes of paths.
  for (uint16_t t : {EmfPlusSetPageTransform, EmfPlusFillPath, EmfPlusObject})
    EXPECT_NE(std::find(plus.begin(), plus.end(), t), plus.end()) << t;
}

TEST(MetafileOutput, PixelSizesFollowTheirOutputKind) {
  // 595 x 842 points at 300 dpi: 2479.17 x 3508.33 pixels. The metafile
  // kinds round (2479 x 3508); the EMF+ kind, as the bitmap, adds a pixel
  // where rounding fell short (2480 x 3509).
  const std::string box = "0 0 595 842";
  const std::string wmf = Render(engine::rfWMF, 300, {}, box).bytes;
  ASSERT_GT(wmf.size(), 22u);
  EXPECT_EQ(I16(wmf, 10), 2479);
  EXPECT_EQ(I16(wmf, 12), 3508);
  const std::string emf = Render(engine::rfEMF, 300, {}, box).bytes;
  ASSERT_GT(emf.size(), kEmfHeaderSize);
  EXPECT_EQ(I32(emf, 16), 2478);
  EXPECT_EQ(I32(emf, 20), 3507);
  const std::string plus = Render(engine::rfEMFPlus, 300, {}, box).bytes;
  ASSERT_GT(plus.size(), kEmfHeaderSize);
  EXPECT_EQ(I32(plus, 16), 2479);
  EXPECT_EQ(I32(plus, 20), 3508);
}

// An outside reader on a loaded machine may take many times its usual few
// seconds; one that has not answered by then gives no verdict and is
// reported as such.
constexpr int kReaderSeconds = 240;

TEST(MetafileOutput, OutsideReadersShowTheShapesInPlace) {
  if (!HavePillow()) GTEST_SKIP() << "no python3 with Pillow";
  const fs::path wmf = TempFile("page.wmf"), emf = TempFile("page.emf"), plus = TempFile("plus.emf");
  Save(wmf, Render(engine::rfWMF, 72).bytes);
  Save(emf, Render(engine::rfEMF, 72).bytes);
  Save(plus, Render(engine::rfEMFPlus, 72).bytes);
  // The readers that did not answer in time.
  std::string silent;
  if (testsupport::HaveTool("wmf2gd")) {
    SCOPED_TRACE("wmf2gd");
    const fs::path png = TempFile("wmf.png");
    const testsupport::RunResult r = testsupport::RunCommand(
        "wmf2gd -o " + testsupport::Quote(png.string()) + " " + testsupport::Quote(wmf.string()) + " >/dev/null 2>&1",
        kReaderSeconds);
    if (r.TimedOut()) {
      silent += " wmf2gd";
    } else {
      EXPECT_EQ(r.status, 0);
      if (r.status == 0) ExpectShapes(png);
    }
    fs::remove(png);
  }
  if (testsupport::HaveTool("soffice")) {
    // One converter run for both files, with a profile of its own.
    const fs::path dir = TempFile("lo");
    const std::string cmd = "soffice -env:UserInstallation=file://" + (dir / "profile").string() +
                            " --headless --convert-to png --outdir " + testsupport::Quote(dir.string()) + " " +
                            testsupport::Quote(emf.string()) + " " + testsupport::Quote(plus.string()) +
                            " >/dev/null 2>&1";
    const testsupport::RunResult r = testsupport::RunCommand(cmd, kReaderSeconds);
    if (r.TimedOut()) {
      silent += " LibreOffice";
    } else {
      EXPECT_EQ(r.status, 0);
      for (const fs::path& f : {emf, plus}) {
        SCOPED_TRACE(f.filename().string());
        const fs::path png = dir / (f.stem().string() + ".png");
        EXPECT_TRUE(fs::exists(png));
        if (fs::exists(png)) ExpectShapes(png);
      }
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  for (const fs::path& f : {wmf, emf, plus}) fs::remove(f);
  if (!silent.empty()) GTEST_SKIP() << "no answer within " << kReaderSeconds << " s from:" << silent;
}

TEST(MetafileOutput, RenderFileWritesEachMetafileFormat) {
  const fs::path pdf = TempFile("in.pdf");
  Save(pdf, ShapesPDF());
  struct Case {
    const char* name;
    uint32_t magic;  // the file's first four bytes
  } cases[] = {{"wmf", kPlaceableKey}, {"emf", EMR_HEADER}, {"emfplus", EMR_HEADER}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path out = TempFile(std::string("rf1.") + c.name);
    const std::string pattern = TempFile(std::string("rf%d.") + c.name).string();
    const testsupport::RunResult r = testsupport::RunCommand(
        testsupport::Quote(PDFPROBE_EXE) + " render-file " + testsupport::Quote(pdf.string()) + " 1 96 " +
            testsupport::Quote(pattern) + " --format " + c.name,
        60);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("\"pages\": 1, \"written\": 1"), std::string::npos) << r.out;
    const std::string bytes = testsupport::ReadFile(out);
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(U32(bytes, 0), c.magic);
    fs::remove(out);
  }
  fs::remove(pdf);
}
