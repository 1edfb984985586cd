// Long pictures stored without a filter: text collection reads none of
// their samples, drawing reads them once where they lie, and the stream's
// data read from the first bytes of the object is the data the whole
// object's text gives. Text beside the page box is dropped, as pdftotext
// drops it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/CorvaneDocument.h"
#include "engine/core/CorvanePageTree.h"
#include "engine/core/CorvaneUnicode.h"
#include "engine/core/PDFLimits.h"
#include "engine/fonts/CorvaneFontCollection.h"
#include "engine/render/CorvaneRenderer.h"
#include "engine/render/CorvaneTextFunnel.h"
#include "platform/PlatBitmap.h"
#include "platform/PlatStreams.h"
#include "testing/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// A file in memory that counts the bytes read from it.
class TCountingStream final : public plat::TMemoryStream {
 public:
  int64_t Read(void* Buffer, int64_t Count) override {
    const int64_t n = plat::TMemoryStream::Read(Buffer, Count);
    BytesRead += n;
    return n;
  }
  int64_t BytesRead = 0;
};

constexpr int kSide = 1200;  // a 1,440,000-byte grey picture, past the long-stream size

// Rows of grey levels: row y is 40 + y * 160 / kSide everywhere.
std::string Samples() {
  std::string s(static_cast<size_t>(kSide) * kSide, '\0');
  for (int y = 0; y < kSide; ++y)
    std::fill_n(s.begin() + static_cast<ptrdiff_t>(y) * kSide, kSide, static_cast<char>(40 + y * 160 / kSide));
  return s;
}

// A page of 200 x 200 pt: the picture over it and "Hello" on it. Picture is
// object 5's text whole (its dictionary, stream and data); object 7 is the
// number 1440000 (an indirect Length).
std::string PicturePage(const std::string& Picture) {
  const std::string content = "q 200 0 0 200 0 0 cm /Im Do Q BT /F1 20 Tf 20 20 Td (Hello) Tj ET";
  return testsupport::AssemblePDF({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /XObject << /Im 5 0 R >> "
      "/Font << /F1 6 0 R >> >> /Contents 4 0 R >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
      Picture,
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      std::to_string(kSide * kSide),
  });
}

std::string PictureObject(const std::string& Length, const std::string& Data, const std::string& End = "\nendstream") {
  return "<< /Type /XObject /Subtype /Image /Width " + std::to_string(kSide) + " /Height " + std::to_string(kSide) +
         " /ColorSpace /DeviceGray /BitsPerComponent 8 /Length " + Length + " >>\nstream\n" + Data + End;
}

std::string CollectedText(engine::TPDFDocument& Doc) {
  engine::TPDFFontCollection fonts;
  engine::TPDFRenderer r(&fonts);
  r.OutputKind = engine::okTextCollection;
  r.Structure = Doc.PageTree->Structure();
  r.PageDict = Doc.PageTree->GetPage(1);
  r.RenderPage();
  std::u16string text;
  for (const auto& b : r.TextFunnel->Blocks) text += b.Text;
  return engine::WideToUtf8(text);
}

std::unique_ptr<plat::TBitmap> Drawn(engine::TPDFDocument& Doc) {
  engine::TPDFFontCollection fonts;
  engine::TPDFRenderer r(&fonts);
  r.OutputKind = engine::okBitmap;
  r.Resolution = 72;
  r.Structure = Doc.PageTree->Structure();
  r.PageDict = Doc.PageTree->GetPage(1);
  r.RenderPage();
  return std::move(r.Bitmap);
}

int GreyAt(const plat::TBitmap& B, int X, int Y) { return B.ScanLine(Y)[X * 3 + 1]; }

TEST(UnreadPicture, TextReadsNoSamplesAndDrawingReadsThemOnce) {
  const std::string samples = Samples();
  const std::string pdf = PicturePage(PictureObject(std::to_string(samples.size()), samples));
  auto file = std::make_unique<TCountingStream>();
  file->SetBytes(pdf);
  TCountingStream* counted = file.get();
  engine::TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromFile(std::move(file)), 0);
  const int64_t opened = counted->BytesRead;
  EXPECT_EQ(CollectedText(doc), "Hello");
  // The text and the page's objects, never the picture's samples.
  EXPECT_LT(counted->BytesRead - opened, static_cast<int64_t>(samples.size()) / 8);
  EXPECT_LT(opened, static_cast<int64_t>(samples.size()) / 8);

  // Drawing reads the samples once: what was read grows by about the file.
  const int64_t before = counted->BytesRead;
  const auto bitmap = Drawn(doc);
  ASSERT_EQ(bitmap->Width(), 200);
  EXPECT_LT(counted->BytesRead - before, static_cast<int64_t>(pdf.size()) * 5 / 4);
  // Row y of the picture lies at page row y / 6: light at the top, dark at
  // the bottom, as the samples go.
  EXPECT_NEAR(GreyAt(*bitmap, 150, 100), 40 + 600 * 160 / kSide, 3);
  EXPECT_NEAR(GreyAt(*bitmap, 150, 2), 40 + 15 * 160 / kSide, 4);
  EXPECT_NEAR(GreyAt(*bitmap, 150, 197), 40 + 1185 * 160 / kSide, 4);
}

// The data of a long stream read from the first bytes of its object is the
// data the object's whole text gives, whatever its Length says, from bytes
// in memory and from a file; a damaged picture still leaves the page's text.
TEST(UnreadPicture, LongStreamDataAsTheWholeObjectGivesIt) {
  const std::string samples = Samples();
  const std::string n = std::to_string(samples.size());
  struct Case {
    const char* What;
    std::string Picture;
    size_t DataSize;  // 0: the picture is damaged, its data not checked
  };
  const Case cases[] = {
      {"exact Length", PictureObject(n, samples), samples.size()},
      {"indirect Length", PictureObject("7 0 R", samples), samples.size()},
      // Grown up to "endstream", the line end before it taken in.
      {"Length 9 short", PictureObject(std::to_string(samples.size() - 9), samples), samples.size() + 1},
      {"Length 2 long", PictureObject(std::to_string(samples.size() + 2), samples), samples.size()},
      {"no Length", PictureObject("null", samples), samples.size()},
      {"endstream glued to the data", PictureObject(n, samples, "endstream"), samples.size()},
      {"Length past the file, no endstream", PictureObject("999999999", samples.substr(0, 2000000 / 2), ""), 0},
      {"data cut short", PictureObject(n, samples.substr(0, samples.size() / 2)), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    const std::string pdf = PicturePage(c.Picture);
    for (const bool fromFile : {false, true}) {
      SCOPED_TRACE(fromFile ? "from a file" : "from bytes");
      engine::TPDFDocument doc;
      if (fromFile) {
        auto file = std::make_unique<plat::TMemoryStream>();
        file->SetBytes(pdf);
        ASSERT_EQ(doc.LoadFromFile(std::move(file)), 0);
      } else {
        ASSERT_EQ(doc.LoadFromBytes(pdf), 0);
      }
      EXPECT_EQ(CollectedText(doc), "Hello");
      auto* stream = dynamic_cast<engine::TPDFStream*>(doc.ObjectByNumber(5));
      ASSERT_NE(stream, nullptr);
      if (c.DataSize == 0) continue;
      ASSERT_EQ(stream->Data.size(), c.DataSize);
      EXPECT_TRUE(stream->Data.compare(0, samples.size(), samples) == 0);
      auto* length = dynamic_cast<engine::TPDFNumeric*>(stream->Dictionary()->GetValue("Length", false));
      ASSERT_NE(length, nullptr);
      EXPECT_EQ(length->Value(), static_cast<double>(c.DataSize));
    }
  }
}

// pdftotext's text of the page, white space removed; empty when it is not
// installed.
std::string Poppler(const std::string& PDF) {
  if (!testsupport::HaveTool("pdftotext")) return {};
  const fs::path file = fs::temp_directory_path() / ("off_page_text_" + std::to_string(::getpid()) + ".pdf");
  std::ofstream(file, std::ios::binary) << PDF;
  const std::string out = testsupport::RunProcess({"pdftotext", "-q", file.string(), "-"}).out;
  fs::remove(file);
  std::string kept;
  for (char c : out)
    if (c != ' ' && c != '\n' && c != '\f' && c != '\r') kept += c;
  return kept;
}

// Text wholly beside the page box (the crop box where there is one) gives
// nothing; a word across the box's edge keeps the characters that start on
// the page. The text matrix still moves past dropped text. pdftotext gives
// the same where the page has no crop box (it keeps what lies in the media
// box; mutool drops what lies outside the crop box, as we do).
TEST(UnreadPicture, TextBesideThePageIsDropped) {
  struct Case {
    const char* What;
    std::string Box;  // page box entries
    std::string Content;
    std::string Text;  // blanks removed
  };
  const std::string media = "/MediaBox [0 0 200 100]";
  const Case cases[] = {
      {"on the page", media, "BT /F1 10 Tf 20 50 Td (Inside) Tj ET", "Inside"},
      {"left, right, below, above",
       media,
       "BT /F1 10 Tf -100 50 Td (Left) Tj 320 0 Td (Right) Tj -200 -100 Td (Below) Tj 0 160 Td (Above) Tj ET", ""},
      {"across the right edge", media, "BT /F1 20 Tf 180 50 Td (ABCDEFGH) Tj ET", "AB"},
      {"dropped text moves the matrix", media, "BT /F1 10 Tf -40 50 Td (Outside    In) Tj ET", "In"},
      {"in the media box, outside the crop box", media + " /CropBox [0 0 100 100]",
       "BT /F1 10 Tf 20 50 Td (Kept) Tj 130 50 Td (Cropped) Tj ET", "Kept"},
      {"a TJ array leaving the page", media, "BT /F1 10 Tf 150 50 Td [(One) -6000 (Two)] TJ ET", "One"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    const std::string pdf = testsupport::AssemblePDF({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R " + c.Box + " /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
        "<< /Length " + std::to_string(c.Content.size()) + " >>\nstream\n" + c.Content + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    });
    engine::TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromBytes(pdf), 0);
    std::string ours = CollectedText(doc);
    std::erase(ours, ' ');
    EXPECT_EQ(ours, c.Text);
    if (c.Box == media && testsupport::HaveTool("pdftotext")) EXPECT_EQ(Poppler(pdf), c.Text) << "pdftotext";
  }
}

}  // namespace
