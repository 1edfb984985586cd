// Applying object layers into the page: where each kind lands in points,
// notes without a date, the page reloaded before every apply, rotated and
// cropped pages, and the new page and thumbnail streams.
#include <gtest/gtest.h>
#include <zlib.h>

#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <filesystem>
#include <sstream>
#include <string>

#include "app/editor/PDFApplyUnit.h"
#include "app/editor/PDFViewLayers.h"
#include "app/foundation/VoUtilsServices.h"
#include "app/foundation/VoUtilsUnit.h"
#include "engine/render/CorvanePageRender.h"
#include "platform/PlatBitmap.h"
#include "platform/PlatImageProc.h"
#include "platform/PlatStreams.h"
#include "platform/PlatText.h"
#include "testing/TestSupport.h"

using namespace app;

namespace {

// A one-page PDF of the given boxes and rotation, white.
std::string OnePage(const std::string& Media, const std::string& Crop = "", int Rotate = 0) {
  std::vector<std::string> obj = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox " + Media + (Crop.empty() ? "" : " /CropBox " + Crop) +
          (Rotate ? " /Rotate " + std::to_string(Rotate) : "") + " /Contents 4 0 R >>",
      "<< /Length 0 >>\nstream\n\nendstream"};
  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> off;
  for (size_t i = 0; i < obj.size(); ++i) {
    off.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + obj[i] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  pdf += "xref\n0 5\n0000000000 65535 f \n";
  for (size_t o : off) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
    pdf += line;
  }
  pdf += "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// Every stream of a PDF, inflated where it inflates, joined.
std::string Streams(const std::string& Pdf) {
  std::string all;
  size_t at = 0;
  while ((at = Pdf.find("stream", at)) != std::string::npos) {
    if (at >= 3 && Pdf.compare(at - 3, 3, "end") == 0) { at += 6; continue; }
    size_t start = at + 6;
    if (start < Pdf.size() && Pdf[start] == '\r') ++start;
    if (start < Pdf.size() && Pdf[start] == '\n') ++start;
    const size_t end = Pdf.find("endstream", start);
    if (end == std::string::npos) break;
    const std::string raw = Pdf.substr(start, end - start);
    std::string out(1 << 20, '\0');
    uLongf len = out.size();
    if (uncompress(reinterpret_cast<Bytef*>(out.data()), &len, reinterpret_cast<const Bytef*>(raw.data()),
                   raw.size()) == Z_OK)
      all += out.substr(0, len) + "\n";
    else
      all += raw + "\n";
    at = end + 9;
  }
  return all;
}

std::string Text(plat::TStream& S) {
  std::string s(static_cast<size_t>(S.Size()), '\0');
  S.SetPosition(0);
  S.Read(s.data(), static_cast<int32_t>(s.size()));
  return s;
}

// A page rendered by another reader, as shown (its rotation applied).
struct Raster {
  int W = 0, H = 0;
  std::string Px;
  const unsigned char* At(int X, int Y) const {
    return reinterpret_cast<const unsigned char*>(&Px[(static_cast<size_t>(Y) * W + X) * 3]);
  }
};

// The box of the pixels a test picks, and their rows' spread.
struct Ink {
  int X1 = INT_MAX, Y1 = INT_MAX, X2 = -1, Y2 = -1;
  long Count = 0;
  bool Found() const { return Count > 0; }
  int Width() const { return X2 - X1 + 1; }
  int Height() const { return Y2 - Y1 + 1; }
};

using Pick = std::function<bool(int R, int G, int B)>;

Ink InkOf(const Raster& Page, const Pick& Wanted) {
  Ink ink;
  for (int y = 0; y < Page.H; ++y)
    for (int x = 0; x < Page.W; ++x) {
      const unsigned char* p = Page.At(x, y);
      if (!Wanted(p[0], p[1], p[2])) continue;
      ink.X1 = std::min(ink.X1, x);
      ink.Y1 = std::min(ink.Y1, y);
      ink.X2 = std::max(ink.X2, x);
      ink.Y2 = std::max(ink.Y2, y);
      ++ink.Count;
    }
  return ink;
}

// Picked pixels in rows Y1..Y2 of the page.
long InkInRows(const Raster& Page, const Pick& Wanted, int Y1, int Y2) {
  long n = 0;
  for (int y = std::max(0, Y1); y <= Y2 && y < Page.H; ++y)
    for (int x = 0; x < Page.W; ++x) {
      const unsigned char* p = Page.At(x, y);
      if (Wanted(p[0], p[1], p[2])) ++n;
    }
  return n;
}

std::string InkText(const Ink& I) {
  return "ink " + std::to_string(I.X1) + "," + std::to_string(I.Y1) + " - " + std::to_string(I.X2) + "," +
         std::to_string(I.Y2) + " (" + std::to_string(I.Count) + ")";
}

struct Apply : testing::Test {
  std::string dir;
  engine::TCorvane facade;
  plat::TMemoryStream page;
  TPDFMemoryStream* pdf = nullptr;
  TBMPMemoryStream* bmp = nullptr;

  void SetUp() override {
    engine::InstallPageRenderEntry();
    char tmpl[] = "/tmp/editor_apply_XXXXXX";
    dir = std::string(mkdtemp(tmpl)) + "/";
    FontCodePageSuffix.clear();
    Load(OnePage("[0 0 595 842]"));
  }
  void TearDown() override {
    TVoMemoryStream::Release(pdf);
    TVoMemoryStream::Release(bmp);
    std::filesystem::remove_all(dir);
  }
  void Load(const std::string& Pdf) {
    page.SetSize(0);
    page.Write(Pdf.data(), static_cast<int32_t>(Pdf.size()));
    page.SetPosition(0);
    ASSERT_EQ(facade.LoadFromStream(page, u""), 1);
    facade.SelectPage(1);
  }
  std::string Png(int W, int H) {
    plat::TBitmap b(W, H, plat::pf24bit);
    b.Fill(plat::RGBColor(0, 0, 255));
    const std::string path = dir + "mark.png";
    plat::imageproc::SavePNG(b, plat::Utf8ToUtf16(path), false);
    return path;
  }
  // The applied page as pdftoppm shows it at Dpi.
  Raster Render(int Dpi) {
    const std::string file = dir + "applied.pdf", base = dir + "applied";
    {
      std::ofstream out(file, std::ios::binary);
      out << Text(*pdf);
    }
    if (const char* keep = std::getenv("KEEP_APPLIED")) std::filesystem::copy_file(file, keep, std::filesystem::copy_options::overwrite_existing);
    Raster r;
    if (testsupport::RunCommand("pdftoppm -q -cropbox -r " + std::to_string(Dpi) + " -singlefile " + testsupport::Quote(file) +
                                " " + testsupport::Quote(base))
            .status != 0)
      return r;
    std::ifstream in(base + ".ppm", std::ios::binary);
    std::string magic;
    int maxval = 0;
    in >> magic >> r.W >> r.H >> maxval;
    in.get();
    r.Px.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (r.Px.size() != static_cast<size_t>(r.W) * r.H * 3) r = {};
    return r;
  }
  // Applies the layers and gives the new page's content.
  std::string Run(const std::vector<TApplyLayer>& Layers) {
    TVoMemoryStream::Release(pdf);
    TVoMemoryStream::Release(bmp);
    ApplyLayersToPage(facade, page, Layers, 2480, 0, pdf, bmp);
    EXPECT_NE(pdf, nullptr);
    EXPECT_NE(bmp, nullptr);
    return Streams(Text(*pdf));
  }
};

TEST_F(Apply, MarkLandsInPointsFromTheTopLeftPixel) {
  TDataProperties mark(dkMark);
  mark.AsMark()->ImageFile = Png(8, 4);
  mark.AsMark()->Alpha = 20;
  const std::string content = Run({{&mark, 100, 200, 248, 124}});
  // 248 x 124 px at (100, 200): 59.52 x 29.76 pt, upper edge 842 - 48 = 794.
  EXPECT_NE(content.find("59.52 0 0 29.76 24 764.24 cm"), std::string::npos) << content;
  const std::string file = Text(*pdf);
  EXPECT_NE(file.find("/ca 0.8"), std::string::npos) << file;
  // The new thumbnail is a 160 x 160 bitmap.
  plat::TBitmap thumb;
  bmp->SetPosition(0);
  thumb.LoadFromStream(*bmp);
  EXPECT_EQ(thumb.Width(), 160);
  EXPECT_EQ(thumb.Height(), 160);
}

TEST_F(Apply, RectWithoutFillIsStrokedWithItsPenInPoints) {
  TDataProperties rect(dkRect);
  rect.AsRect()->PenWidth = 150;
  rect.AsRect()->BorderColor = plat::RGBColor(255, 0, 0);
  rect.AsRect()->FillColor = clNone;
  std::string content = Run({{&rect, 100, 200, 500, 250}});
  // The box is (24, 794) 120 x 60 pt; the outline lies inside it, one pixel
  // (0.24 pt) in, with round corners.
  EXPECT_NE(content.find("1.5 w 0 J 1 j"), std::string::npos) << content;
  EXPECT_NE(content.find("24.99 734.99 118.02 58.02 re"), std::string::npos) << content;
  EXPECT_NE(content.find("\nS"), std::string::npos) << content;
  EXPECT_EQ(content.find("B\n"), std::string::npos) << content;
  // With a fill the same box is filled and stroked.
  rect.AsRect()->FillColor = plat::RGBColor(0, 255, 0);
  content = Run({{&rect, 100, 200, 500, 250}});
  EXPECT_NE(content.find("B\n"), std::string::npos) << content;
}

TEST_F(Apply, TextLinesStepByTheLineHeight) {
  TDataProperties text(dkText);
  TPropText& t = *text.AsText();
  t.Name = "Arial";
  t.Size = 12;
  t.Content = u"one\r\ntwo\nthree";
  t.LineHeight = 50;
  t.Color = plat::RGBColor(255, 0, 0);
  const std::string content = Run({{&text, 100, 200, 400, 150}});
  // The first baseline lies where the layer draws it, the font's ascent
  // below the upper edge at 794; the others 12 and 24 pt below it.
  TPropFont font;
  font.Name = t.Name;
  font.Size = t.Size;
  const double first = 794 - DotsToPoints(LayerTextAscent(font));
  EXPECT_GT(first, 794 - 12);
  for (int line = 0; line < 3; ++line) {
    char y[64];
    std::snprintf(y, sizeof y, "1 0 0 1 24 %g Tm", std::round((first - 12 * line) * 100) / 100);
    EXPECT_NE(content.find(y), std::string::npos) << y << "\n" << content;
  }
}

TEST_F(Apply, NoteWithoutDateGetsIconPlusHundred) {
  TDataProperties note(dkNote);
  TPropNote& n = *note.AsNote();
  n.NoteType = 2;
  n.Date = false;
  n.Title = u"T";
  n.Content = u"C";
  Run({{&note, 100, 200, 60, 70}});
  const std::string file = Text(*pdf);
  EXPECT_NE(file.find("/Subtype /Text"), std::string::npos);
  EXPECT_NE(file.find("/Name /Help"), std::string::npos) << file;
  EXPECT_EQ(file.find("/M ("), std::string::npos) << file;
}

// A note carries no appearance of its own; the page pictures the program
// makes (the editor's page, exported pictures) still show its icon in the
// note's colour where it was placed.
TEST_F(Apply, ANoteShowsInTheExportedPicture) {
  TDataProperties note(dkNote);
  TPropNote& n = *note.AsNote();
  n.NoteType = 0;
  n.Date = true;
  n.Color = plat::RGBColor(255, 0, 0);
  n.Title = u"T";
  n.Content = u"C";
  Run({{&note, 600, 900, 83, 100}});
  engine::TCorvane shown;
  pdf->SetPosition(0);
  ASSERT_EQ(shown.LoadFromStream(*pdf, u""), 1);
  plat::TMemoryStream out;
  ASSERT_EQ(shown.RenderPageToStream(72, 1, 0, out), 1);
  out.SetPosition(0);
  plat::TBitmap picture;
  picture.LoadFromStream(out);
  ASSERT_EQ(picture.Width(), 595);
  Ink red;
  for (int y = 0; y < picture.Height(); ++y)
    for (int x = 0; x < picture.Width(); ++x) {
      const plat::TColor c = picture.GetPixel(x, y);
      if (plat::GetRValue(c) > 200 && plat::GetGValue(c) < 80 && plat::GetBValue(c) < 80) {
        red.X1 = std::min(red.X1, x), red.Y1 = std::min(red.Y1, y);
        red.X2 = std::max(red.X2, x), red.Y2 = std::max(red.Y2, y);
        ++red.Count;
      }
    }
  // The icon hangs from the layer's top-left corner, (144, 216) points.
  ASSERT_TRUE(red.Found());
  EXPECT_NEAR(red.X1, 144, 3) << InkText(red);
  EXPECT_NEAR(red.Y1, 216, 3) << InkText(red);
  EXPECT_GT(red.Count, 100) << InkText(red);
  EXPECT_LT(red.Width(), 40) << InkText(red);
}

TEST_F(Apply, StampGoesThroughTheToolkitAndLeavesNoWorkFiles) {
  TempFolder = dir + "work/";
  std::filesystem::create_directories(TempFolder);
  TDataProperties stamp(dkStamp);
  TPropStamp& st = *stamp.AsStamp();
  st.Name = "Arial";
  st.Size = 12;
  st.Bold = true;
  st.Color = plat::RGBColor(255, 0, 0);
  st.BackColor = 0xFFFBF0;
  st.Title = u"Paid";
  st.Content = u"checked";
  st.Alpha = 20;
  TDataProperties rect(dkRect);
  rect.AsRect()->PenWidth = 100;
  const int32_t documents = facade.DocumentCount();
  const std::string content = Run({{&stamp, 300, 600, 200, 80}, {&rect, 100, 200, 500, 250}});
  // The other layers are drawn first and survive the toolkit's round trip.
  EXPECT_NE(content.find("24.74 734.74 118.52 58.52 re"), std::string::npos) << content;
  const std::string file = Text(*pdf);
  EXPECT_NE(file.find("/Subtype /Stamp"), std::string::npos) << file;
  EXPECT_NE(file.find("(Paid)"), std::string::npos);
  EXPECT_NE(file.find("(checked)"), std::string::npos);
  // The stamp's top-left corner at (300, 600) px is 96 x 192 screen pixels
  // from the page's top-left corner: x 72 pt, top 842 - 144 = 698 pt.
  const size_t rect_at = file.find("/Rect", file.find("/Subtype /Stamp") - 300);
  ASSERT_NE(rect_at, std::string::npos);
  EXPECT_NE(file.substr(rect_at, 40).find("[ 72 "), std::string::npos) << file.substr(rect_at, 60);
  EXPECT_NE(file.substr(rect_at, 60).find(" 698 ]"), std::string::npos) << file.substr(rect_at, 60);
  EXPECT_TRUE(std::filesystem::is_empty(TempFolder));
  // Only the stamp came back: the stamped copy is gone from the facade.
  EXPECT_EQ(facade.DocumentCount(), documents);
}

TEST_F(Apply, EachApplyStartsFromThePageStream) {
  TDataProperties rect(dkRect);
  rect.AsRect()->PenWidth = 100;
  Run({{&rect, 100, 200, 500, 250}});
  const int32_t documents = facade.DocumentCount();
  // A second apply draws the layer once, not twice.
  const std::string content = Run({{&rect, 100, 200, 500, 250}});
  const size_t first = content.find("24.74 734.74 118.52 58.52 re");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(content.find("24.74 734.74 118.52 58.52 re", first + 1), std::string::npos) << content;
  EXPECT_EQ(facade.DocumentCount(), documents);
}

// An object that cannot be written never keeps the others out of the page:
// it is left out and named by its kind and the reason, with no internal
// names; alone, it leaves the page as it was. Replication (no list) raises
// the same words.
TEST_F(Apply, AnObjectThatCannotBeWrittenIsLeftOutAndNamed) {
  TempFolder = dir + "work/";
  std::filesystem::create_directories(TempFolder);
  TDataProperties mark(dkMark), rect(dkRect), stamp(dkStamp);
  mark.AsMark()->ImageFile = dir + "missing.png";
  rect.AsRect()->PenWidth = 100;
  stamp.AsStamp()->Name = "Arial";
  stamp.AsStamp()->Size = 12;
  stamp.AsStamp()->Title = u"Paid";
  const std::string line = "Mark: The picture cannot be read.";
  std::vector<std::string> skipped;
  ApplyLayersToPage(facade, page, {{&rect, 100, 200, 500, 250}, {&mark, 0, 0, 10, 10}, {&stamp, 600, 900, 200, 80}},
                    2480, 0, pdf, bmp, &skipped);
  ASSERT_NE(pdf, nullptr);
  EXPECT_NE(bmp, nullptr);
  EXPECT_EQ(skipped, std::vector<std::string>{line});
  const std::string written = Text(*pdf);
  EXPECT_NE(Streams(written).find(" re"), std::string::npos);
  EXPECT_NE(written.find("/Stamp"), std::string::npos);
  EXPECT_EQ(written.find("/Image"), std::string::npos);

  TVoMemoryStream::Release(pdf);
  TVoMemoryStream::Release(bmp);
  skipped.clear();
  ApplyLayersToPage(facade, page, {{&mark, 0, 0, 10, 10}}, 2480, 0, pdf, bmp, &skipped);
  EXPECT_EQ(pdf, nullptr);
  EXPECT_EQ(bmp, nullptr);
  EXPECT_EQ(skipped, std::vector<std::string>{line});

  try {
    ApplyLayersToPage(facade, page, {{&mark, 0, 0, 10, 10}}, 2480, 0, pdf, bmp);
    ADD_FAILURE() << "no error raised";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()), "These objects could not be written into the page and were left out:\r\n" + line);
  }
  EXPECT_EQ(pdf, nullptr);
  EXPECT_EQ(bmp, nullptr);
}

// Typed text in any script reaches the page as typed: Korean, Chinese,
// Greek and accented Latin in a text and a stamp read back from the saved
// page, and every font the page uses is embedded. Text within the code
// page keeps its one-byte font; the rest goes into two-byte fonts of the
// faces that hold it. A character no installed font shows is named before
// anything is written.
TEST_F(Apply, TextsAndStampsInAnyScriptReadBackAsTyped) {
  for (const char* tool : {"pdftotext", "pdffonts"})
    if (!testsupport::HaveTool(tool)) GTEST_SKIP() << tool << " missing";
  if (plat::FamilyForCharacter(plat::TFont(), U'\uD55C').empty()) GTEST_SKIP() << "no font shows Hangul";
  TempFolder = dir + "work/";
  std::filesystem::create_directories(TempFolder);
  const std::u16string typed[] = {u"\uD55C\uAD6D\uC5B4 \uD14D\uC2A4\uD2B8 Cr\u00E8me br\u00FBl\u00E9e \u00C6r\u00F8",
                                  u"\u4E2D\u6587\u8868\u683C", u"\u039A\u03B1\u03BB\u03B7\u03BC\u03AD\u03C1\u03B1"};
  TDataProperties text(dkText);
  TPropText& t = *text.AsText();
  t.Name = "Liberation Sans";
  t.Size = 14;
  t.Content = typed[0] + u"\r\n" + typed[1] + u"\r\n" + typed[2];
  t.LineHeight = 80;
  TDataProperties stamp(dkStamp);
  TPropStamp& st = *stamp.AsStamp();
  st.Name = "Liberation Sans";
  st.Size = 14;
  st.Title = u"Gepr\u00FCft \uD655\uC778 \u039F\u039A";
  st.Content = u"\uD655\uC778\uB428";
  TDataProperties plain(dkText);
  plain.AsText()->Name = "Liberation Sans";
  plain.AsText()->Size = 14;
  plain.AsText()->Content = u"Gr\u00FC\u00DFe \u20AC";
  plain.AsText()->LineHeight = 80;
  Run({{&text, 200, 300, 1800, 300}, {&stamp, 300, 1500, 600, 100}, {&plain, 200, 2500, 600, 100}});
  const std::string file = dir + "typed.pdf";
  std::ofstream(file, std::ios::binary) << Text(*pdf);

  const std::string shown = testsupport::RunCommand("pdftotext -enc UTF-8 " + testsupport::Quote(file) + " -").out;
  for (const std::u16string& line : typed)
    EXPECT_NE(shown.find(plat::Utf16ToUtf8(line)), std::string::npos) << plat::Utf16ToUtf8(line) << "\n" << shown;
  EXPECT_NE(shown.find("Gepr\xC3\xBC" "ft \xED\x99\x95\xEC\x9D\xB8 \xCE\x9F\xCE\x9A"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC"), std::string::npos) << shown;
  // The stamp's note keeps its text too, in UTF-16.
  const std::string saved = Text(*pdf);
  EXPECT_TRUE(saved.find(std::string("\xFE\xFF\xD6\x55\xC7\x78", 6)) != std::string::npos ||
              saved.find("<FEFFD655C778") != std::string::npos);

  std::istringstream fonts(testsupport::RunCommand("pdffonts " + testsupport::Quote(file)).out);
  int rows = 0, twoByte = 0;
  for (std::string row; std::getline(fonts, row);) {
    if (row.empty() || row.rfind("name", 0) == 0 || row.rfind("---", 0) == 0) continue;
    ++rows;
    // The last columns: encoding, emb, sub, uni, object number, generation.
    std::istringstream words(row);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    ASSERT_GE(w.size(), 7u) << row;
    EXPECT_EQ(w[w.size() - 5], "yes") << "not embedded: " << row;
    twoByte += w[w.size() - 6] == "Identity-H";
  }
  EXPECT_GE(rows, 4);
  EXPECT_GE(twoByte, 2) << "Hangul and the rest in two-byte fonts";

  // Text within the code page alone: one one-byte font, as before.
  Run({{&plain, 200, 2500, 600, 100}});
  const std::string written = Text(*pdf);
  EXPECT_EQ(written.find("/Type0"), std::string::npos);
  EXPECT_NE(written.find("/WinAnsiEncoding"), std::string::npos);

  // Nothing is written where a character has no font.
  TVoMemoryStream::Release(pdf);
  TVoMemoryStream::Release(bmp);
  TDataProperties lost(dkStamp);
  lost.AsStamp()->Name = "Liberation Sans";
  lost.AsStamp()->Size = 12;
  lost.AsStamp()->Title = u"ok \U0010FFFD";
  std::vector<std::string> skipped;
  try {
    ApplyLayersToPage(facade, page, {{&plain, 200, 2500, 600, 100}, {&lost, 0, 0, 10, 10}}, 2480, 0, pdf, bmp,
                      &skipped);
    ADD_FAILURE() << "applied";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("U+10FFFD"), std::string::npos) << e.what();
  }
  EXPECT_EQ(pdf, nullptr);
  EXPECT_EQ(bmp, nullptr);
  EXPECT_TRUE(skipped.empty());
}

TEST(ApplyMapping, RotationAndCropOrigin) {
  // A 200 x 100 pt visible box at (50, 30); the picture shows it turned.
  struct Case {
    int Rotation;
    TPointBox Expected;
  } cases[] = {
      // 100 x 50 px at (100, 200) is 24 x 12 pt at (24, 48) of the shown page.
      {0, {50 + 24, 30 + 100 - 48, 24, 12}},
      {90, {50 + 48, 30 + 24 + 24, 12, 24}},
      {180, {50 + 200 - 24 - 24, 30 + 48 + 12, 24, 12}},
      {270, {50 + 200 - 48 - 12, 30 + 100 - 24, 12, 24}},
  };
  for (const Case& c : cases) {
    TPageFrame f{50, 30, 200, 100, c.Rotation};
    const TPointBox b = MapLayerBox(f, 100, 200, 100, 50);
    EXPECT_NEAR(b.Left, c.Expected.Left, 1e-9) << c.Rotation;
    EXPECT_NEAR(b.Top, c.Expected.Top, 1e-9) << c.Rotation;
    EXPECT_NEAR(b.Width, c.Expected.Width, 1e-9) << c.Rotation;
    EXPECT_NEAR(b.Height, c.Expected.Height, 1e-9) << c.Rotation;
  }
}

TEST_F(Apply, CroppedPageMapsFromTheCropOrigin) {
  Load(OnePage("[0 0 595 842]", "[100 50 495 792]", 0));
  const TPageFrame f = ReadPageFrame(facade);
  EXPECT_DOUBLE_EQ(f.Left, 100);
  EXPECT_DOUBLE_EQ(f.Bottom, 50);
  EXPECT_DOUBLE_EQ(f.Height, 742);
  TDataProperties rect(dkRect);
  rect.AsRect()->PenWidth = 100;
  // Pixel (0, 0) is the crop box's top-left corner (100, 792).
  const std::string content = Run({{&rect, 0, 0, 250, 250}});
  EXPECT_NE(content.find("100.74 732.74 58.52 58.52 re"), std::string::npos) << content;
}

// Each object lands where its layer was on the shown page, upright, at every
// rotation: the picture keeps its wide shape and its top-left corner, the
// text reads left to right, the rectangle and the note's icon sit in place.
// The page is rendered by another reader at 50 dpi (a sixth of the page
// picture's pixels).
TEST_F(Apply, ObjectsStandUprightWhereTheyWerePlacedOnTurnedPages) {
  if (!testsupport::HaveTool("pdftoppm")) GTEST_SKIP() << "pdftoppm missing";
  // A 2:1 red picture whose top-left quarter is blue.
  plat::TBitmap b(40, 20, plat::pf24bit);
  b.Fill(plat::RGBColor(255, 0, 0));
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 20; ++x) b.SetPixel(x, y, plat::RGBColor(0, 0, 255));
  const std::string picture = dir + "marker.png";
  plat::imageproc::SavePNG(b, plat::Utf8ToUtf16(picture), false);
  TDataProperties mark(dkMark);
  mark.AsMark()->ImageFile = picture;
  mark.AsMark()->Alpha = 0;
  TDataProperties text(dkText);
  TPropText& t = *text.AsText();
  t.Name = "Arial";
  t.Size = 48;
  t.Content = u"TTTT";
  t.LineHeight = 200;
  t.Alpha = 0;
  t.Color = plat::RGBColor(0, 128, 0);
  TDataProperties rect(dkRect);
  rect.AsRect()->PenWidth = 300;
  rect.AsRect()->BorderColor = plat::RGBColor(255, 0, 255);
  rect.AsRect()->FillColor = clNone;
  rect.AsRect()->Alpha = 0;
  TDataProperties note(dkNote);
  note.AsNote()->Color = plat::RGBColor(255, 255, 0);
  note.AsNote()->Title = u"T";
  note.AsNote()->Content = u"C";
  const Pick red = [](int r, int g, int b) { return r > 200 && g < 80 && b < 80; };
  const Pick blue = [](int r, int g, int b) { return b > 200 && r < 80 && g < 80; };
  const Pick marker = [&](int r, int g, int b) { return red(r, g, b) || blue(r, g, b); };
  const Pick green = [](int r, int g, int b) { return g > r + 60 && g > b + 60; };
  const Pick magenta = [](int r, int g, int b) { return r > 200 && b > 200 && g < 100; };
  for (int rotation : {0, 90, 180, 270}) {
    SCOPED_TRACE("rotation " + std::to_string(rotation));
    Load(OnePage("[0 0 595 842]", "", rotation));
    Run({{&mark, 300, 400, 600, 300},
         {&text, 300, 1100, 800, 250},
         {&rect, 1300, 300, 800, 500},
         {&note, 1600, 1300, 100, 100}});
    const Raster page = Render(50);
    ASSERT_GT(page.W, 0);
    EXPECT_EQ(page.W > page.H, rotation % 180 != 0);
    // The picture: at (50, 66.7), 100 x 50, its blue quarter at the top left.
    const Ink m = InkOf(page, marker), q = InkOf(page, blue);
    EXPECT_NEAR(m.X1, 50, 2) << InkText(m);
    EXPECT_NEAR(m.Y1, 67, 2) << InkText(m);
    EXPECT_NEAR(m.Width(), 100, 3) << InkText(m);
    EXPECT_NEAR(m.Height(), 50, 3) << InkText(m);
    EXPECT_NEAR(q.X1, m.X1, 2) << InkText(q);
    EXPECT_NEAR(q.Y1, m.Y1, 2) << InkText(q);
    EXPECT_NEAR(q.Width(), 50, 3) << InkText(q);
    EXPECT_NEAR(q.Height(), 25, 3) << InkText(q);
    // The text: a wide line starting at the layer's left edge, its baseline
    // the font's ascent below the layer's top, where the layer draws it, the
    // bars of its Ts at the top.
    const Ink g = InkOf(page, green);
    EXPECT_NEAR(g.X1, 50, 3) << InkText(g);
    EXPECT_GT(g.Width(), 2 * g.Height()) << InkText(g);
    TPropFont font;
    font.Name = t.Name;
    font.Size = t.Size;
    EXPECT_NEAR(g.Y2, (1100 + LayerTextAscent(font)) / 6.0, 2) << InkText(g);
    EXPECT_GT(g.Y1, 1100 / 6) << InkText(g);
    const int quarter = g.Height() / 4;
    EXPECT_GT(InkInRows(page, green, g.Y1, g.Y1 + quarter),
              2 * InkInRows(page, green, g.Y2 - quarter, g.Y2))
        << InkText(g);
    // The rectangle's outline around its box (1300, 300) 800 x 500.
    const Ink r = InkOf(page, magenta);
    EXPECT_NEAR(r.X1, 1300 / 6.0, 2) << InkText(r);
    EXPECT_NEAR(r.Y1, 300 / 6.0, 2) << InkText(r);
    EXPECT_NEAR(r.X2, 2100 / 6.0, 2) << InkText(r);
    EXPECT_NEAR(r.Y2, 800 / 6.0, 2) << InkText(r);
    // The note's icon hangs from its top-left corner (1600, 1300).
    const Ink n = InkOf(page, [](int r, int g, int b) { return r > 200 && g > 200 && b < 100; });
    EXPECT_NEAR(n.X1, 1600 / 6.0, 2) << InkText(n);
    EXPECT_NEAR(n.Y1, 1300 / 6.0, 2) << InkText(n);
    EXPECT_LT(n.Width(), 25) << InkText(n);
  }
}

// A stamp lands with its top-left corner where its layer was on pages whose
// crop box does not start at the origin, turned or not.
TEST_F(Apply, StampsLandWhereTheyWerePlacedOnACropBoxAwayFromTheOrigin) {
  if (!testsupport::HaveTool("pdftoppm")) GTEST_SKIP() << "pdftoppm missing";
  TempFolder = dir + "work/";
  std::filesystem::create_directories(TempFolder);
  TDataProperties stamp(dkStamp);
  TPropStamp& st = *stamp.AsStamp();
  st.Name = "Arial";
  st.Size = 24;
  st.Color = plat::RGBColor(255, 0, 0);
  st.BackColor = plat::RGBColor(255, 255, 0);
  st.Title = u"Paid";
  st.Alpha = 0;
  const Pick stamped = [](int r, int, int b) { return r > 200 && b < 80; };  // red frame, yellow inside
  for (int rotation : {0, 90, 270}) {
    SCOPED_TRACE("rotation " + std::to_string(rotation));
    Load(OnePage("[0 0 600 800]", "[100 100 500 700]", rotation));
    Run({{&stamp, 300, 600, 400, 150}});
    const Raster page = Render(50);
    ASSERT_GT(page.W, 0);
    // The shown page is the crop box: 400 x 600 pt, turned for 90 and 270.
    EXPECT_NEAR(page.W, rotation == 0 ? 278 : 417, 1);
    const Ink ink = InkOf(page, stamped);
    ASSERT_TRUE(ink.Found());
    EXPECT_NEAR(ink.X1, 300 / 6.0, 2) << InkText(ink);
    EXPECT_NEAR(ink.Y1, 600 / 6.0, 2) << InkText(ink);
    // Upright: wider than tall.
    EXPECT_GT(ink.Width(), ink.Height()) << InkText(ink);
    EXPECT_TRUE(std::filesystem::is_empty(TempFolder));
  }
}

}  // namespace
