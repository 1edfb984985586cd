// Every image XObject of the public corpus through the decoder, compared
// with what pdfimages lists and writes for it: the size, and the pixels of
// grey, RGB and Indexed images.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/core/CorvaneDocument.h"
#include "engine/render/CorvaneImageDecoder.h"
#include "platform/PlatGdiPlusCodecs.h"
#include "testing/TestSupport.h"

using testsupport::Quote;
using testsupport::RunCommand;

namespace {

// One row of `pdfimages -list`.
struct Listed {
  int Index = 0;  // position in the list: the file pdfimages -png writes
  std::string Type, Color, Enc;
  int Width = 0, Height = 0, Bits = 0, Object = 0;
};

std::vector<Listed> ListImages(const std::string& Pdf) {
  std::vector<Listed> rows;
  std::istringstream in(RunCommand("pdfimages -list " + Quote(Pdf) + " 2>/dev/null").out);
  std::string line;
  int index = 0;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    Listed r;
    int page = 0, num = 0, comp = 0, id = 0;
    std::string interp;
    if (!(f >> page >> num >> r.Type >> r.Width >> r.Height >> r.Color >> comp >> r.Bits >> r.Enc >> interp >> r.Object >> id))
      continue;  // the header lines
    r.Index = index++;
    rows.push_back(r);
  }
  return rows;
}

// Mean absolute difference of the red, green and blue bytes.
double MeanDifference(const plat::TBitmap& Ours, const plat::TBitmap& Theirs) {
  double sum = 0;
  for (int32_t y = 0; y < Ours.GetHeight(); ++y)
    for (int32_t x = 0; x < Ours.GetWidth(); ++x) {
      const plat::TColor p = Ours.GetPixel(x, y), q = Theirs.GetPixel(x, y);
      sum += std::abs(plat::GetRValue(p) - plat::GetRValue(q)) + std::abs(plat::GetGValue(p) - plat::GetGValue(q)) +
             std::abs(plat::GetBValue(p) - plat::GetBValue(q));
    }
  return sum / (3.0 * Ours.GetWidth() * Ours.GetHeight());
}

}  // namespace

TEST(ImageDecoderCorpus, ImagesMatchPdfimages) {
  const std::filesystem::path dir = std::filesystem::path(CORVANE_CORPUS_DIR) / "pdf";
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "corpus not found at " << dir;
  if (!testsupport::HaveTool("pdfimages")) GTEST_SKIP() << "pdfimages not installed";
  const std::string tmp = (std::filesystem::temp_directory_path() / ("image_decoder_corpus_" + std::to_string(getpid()))).string();
  std::filesystem::create_directories(tmp);
  int compared = 0;
  for (const auto& file : testsupport::FilesIn(dir)) {
    if (file.extension() != ".pdf") continue;
    const std::string bytes = testsupport::ReadFile(file);
    // Files without the word (in clear) hold no image the test can find
    // cheaply; skipping them saves a pdfimages run each.
    if (bytes.find("/Image") == std::string::npos && bytes.find("/ObjStm") == std::string::npos) continue;
    const std::vector<Listed> rows = ListImages(file.string());
    if (rows.empty()) continue;
    SCOPED_TRACE(file.filename().string());
    engine::TPDFDocument doc;
    if (doc.LoadFromBytes(bytes) != engine::TPDFDocument::LoadOK) continue;
    // Pixels are compared in files of modest size (pdfimages writes every
    // image of the file).
    int64_t pixels = 0;
    for (const Listed& r : rows) pixels += int64_t{r.Width} * r.Height;
    const bool comparePixels = pixels <= (int64_t{1} << 20);
    if (comparePixels) RunCommand("pdfimages -png " + Quote(file.string()) + " " + Quote(tmp + "/img") + " 2>/dev/null");
    std::set<int> seen;
    for (const Listed& r : rows) {
      if (r.Type != "image" || r.Object == 0 || !seen.insert(r.Object).second) continue;
      SCOPED_TRACE("object " + std::to_string(r.Object));
      auto* stream = dynamic_cast<engine::TPDFStream*>(doc.ObjectByNumber(r.Object));
      ASSERT_NE(stream, nullptr);
      engine::TPDFImageDecoder d;
      d.OnLookupObject = [&](engine::TPDFIndRef* Ref) { return doc.ObjectByNumber(Ref->ObjectNumber); };
      const auto start = std::chrono::steady_clock::now();
      d.LoadFromObject(stream);
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
      ASSERT_TRUE(d.Decoded) << d.DecodeLog;
      ASSERT_TRUE(d.Bitmap);
      EXPECT_EQ(d.Bitmap->GetWidth(), r.Width) << d.DecodeLog;
      EXPECT_EQ(d.Bitmap->GetHeight(), r.Height);
      // pdfimages writes 16-bit samples and images with their alpha in the
      // JPEG 2000 data (SMaskInData) in ways of its own.
      if (!comparePixels || (r.Color != "gray" && r.Color != "rgb" && r.Color != "index") || r.Bits == 16 ||
          stream->Dictionary()->GetValue("SMaskInData", false))
        continue;
      char name[64];
      std::snprintf(name, sizeof name, "/img-%03d.png", r.Index);
      const std::string png = testsupport::ReadFile(tmp + name);
      plat::gdipcodec::TDecoded theirs;
      if (!plat::gdipcodec::Decode(png, plat::gdipcodec::TFormat::PNG, 0, false, theirs)) continue;
      if (theirs.Bitmap.GetWidth() != d.Bitmap->GetWidth() || theirs.Bitmap.GetHeight() != d.Bitmap->GetHeight())
        continue;
      // JPEG decoders differ by a few levels; samples should agree closely.
      EXPECT_LT(MeanDifference(*d.Bitmap, theirs.Bitmap), r.Enc == "jpeg" || r.Enc == "jpx" ? 6.0 : 2.0)
          << r.Color << " " << r.Enc;
      ++compared;
    }
    for (const auto& f : testsupport::FilesIn(tmp)) std::filesystem::remove(f);
  }
  std::filesystem::remove_all(tmp);
  EXPECT_GT(compared, 20);
}
