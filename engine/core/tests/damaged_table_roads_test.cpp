// Files whose cross-reference data or object headers fuzzing damaged
// (testing/DamagedTableFiles.h): the streaming reader reads the pages the
// document loader reads, so every road that writes through it (the copy of
// all pages and of each one, as the split makes them, the merge, the row
// writer over the split pages) writes each page the loader shows, as the
// save does; where the loader finds no document, every road refuses.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/CorvaneDocument.h"
#include "engine/core/CorvaneObjects.h"
#include "engine/core/CorvanePageCopy.h"
#include "engine/core/CorvanePageTree.h"
#include "engine/core/CorvaneRowWriter.h"
#include "engine/core/CorvaneSmartReader.h"
#include "engine/core/CorvaneSmartWriter.h"
#include "platform/PlatStreams.h"
#include "testing/DamagedTableFiles.h"

using namespace engine;

namespace {

// The number each page shows ("(Page N)" in its content), in the loader's
// order; -1 for a page without it. Empty when the loader refuses the file.
std::vector<int> ShownPages(const std::string& bytes) {
  TPDFDocument doc;
  if (doc.LoadFromBytes(bytes) != TPDFDocument::LoadOK) return {};
  std::vector<int> shown;
  for (int32_t n = 1; n <= doc.PageTree->PageCount(); ++n) {
    TPDFDictionary* page = doc.PageTree->GetPage(n);
    auto* stream = page ? dynamic_cast<TPDFStream*>(page->GetValue("Contents", true)) : nullptr;
    const std::string text = stream ? stream->DecodedData() : "";
    const size_t at = text.find("(Page ");
    shown.push_back(at == std::string::npos ? -1 : std::atoi(text.c_str() + at + 6));
  }
  return shown;
}

int32_t Copied(const std::string& in, const std::string& range, std::string& out) {
  plat::TMemoryStream si, so;
  si.SetBytes(in);
  const int32_t code = SmartCopyPagesToStream(si, so, range);
  out = so.Bytes();
  return code;
}

int32_t Merged(const std::string& a, const std::string& b, std::string& out) {
  plat::TMemoryStream sa, sb, so;
  sa.SetBytes(a);
  sb.SetBytes(b);
  const int32_t code = SmartMergeStreams(sa, sb, so);
  out = so.Bytes();
  return code;
}

// The row the editor saves after opening the file: its pages split one by
// one, then written as one file.
int32_t Rowed(const std::vector<std::string>& split, std::string& out) {
  std::vector<std::unique_ptr<plat::TMemoryStream>> streams;
  std::vector<TSmartRowPage> pages;
  for (size_t i = 0; i < split.size(); ++i) {
    streams.push_back(std::make_unique<plat::TMemoryStream>());
    streams.back()->SetBytes(split[i]);
    pages.push_back({streams.back().get(), static_cast<int32_t>(i + 1), static_cast<int32_t>(split.size())});
  }
  plat::TMemoryStream so;
  const int32_t code = SmartWriteRow(pages, so);
  out = so.Bytes();
  return code;
}

TEST(DamagedTableRoads, EveryRoadWritesThePagesTheLoaderReads) {
  for (const testsupport::DamagedTableFile& f : testsupport::DamagedTableFiles()) {
    SCOPED_TRACE(f.Name);
    std::vector<int> pages;
    for (int p = 1; p <= f.Pages; ++p) pages.push_back(p);
    ASSERT_EQ(ShownPages(f.Bytes), pages);
    std::string out;
    if (f.Pages == 0) {
      // No document: each road refuses it as no readable PDF.
      EXPECT_EQ(Copied(f.Bytes, "1", out), kSmartErrorNotPDF);
      EXPECT_EQ(Merged(f.Bytes, f.Bytes, out), kSmartErrorNotPDF);
      continue;
    }
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromBytes(f.Bytes), TPDFDocument::LoadOK);
    EXPECT_EQ(ShownPages(doc.SaveToString()), pages);

    ASSERT_EQ(Copied(f.Bytes, "1-" + std::to_string(f.Pages), out), kSmartErrorNone);
    EXPECT_EQ(ShownPages(out), pages);
    std::vector<std::string> split;
    for (int p = 1; p <= f.Pages; ++p) {
      SCOPED_TRACE(p);
      ASSERT_EQ(Copied(f.Bytes, std::to_string(p), out), kSmartErrorNone);
      EXPECT_EQ(ShownPages(out), std::vector<int>{p});
      split.push_back(out);
    }
    std::vector<int> twice = pages;
    twice.insert(twice.end(), pages.begin(), pages.end());
    ASSERT_EQ(Merged(f.Bytes, f.Bytes, out), kSmartErrorNone);
    EXPECT_EQ(ShownPages(out), twice);
    ASSERT_EQ(Rowed(split, out), kSmartErrorNone);
    EXPECT_EQ(ShownPages(out), pages);
  }
}

// An object the table lists in use at offset 0 cannot be read: the copy,
// the merge and the save write it as null, and the page naming it stays.
TEST(DamagedTableRoads, AnObjectListedAtOffsetZeroIsWrittenAsNull) {
  std::string in;
  for (testsupport::DamagedTableFile& f : testsupport::DamagedTableFiles())
    if (f.Name == "an object listed in use at offset 0") in = f.Bytes;
  ASSERT_FALSE(in.empty());
  std::string copied, merged;
  ASSERT_EQ(Copied(in, "1", copied), kSmartErrorNone);
  ASSERT_EQ(Merged(in, in, merged), kSmartErrorNone);
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromBytes(in), TPDFDocument::LoadOK);
  for (const std::string& out : {copied, merged, doc.SaveToString()}) {
    TPDFDocument written;
    ASSERT_EQ(written.LoadFromBytes(out), TPDFDocument::LoadOK);
    auto* resources = dynamic_cast<TPDFDictionary*>(written.PageTree->GetPage(1)->GetValue("Resources", true));
    ASSERT_NE(resources, nullptr);
    auto* fonts = dynamic_cast<TPDFDictionary*>(resources->GetValue("Font", true));
    ASSERT_NE(fonts, nullptr);
    EXPECT_NE(dynamic_cast<TPDFDictionary*>(fonts->GetValue("F1", true)), nullptr);
    EXPECT_EQ(dynamic_cast<TPDFDictionary*>(fonts->GetValue("F2", true)), nullptr);
  }
}

}  // namespace
