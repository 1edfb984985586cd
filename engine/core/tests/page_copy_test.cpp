#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/CorvaneDocument.h"
#include "engine/core/CorvanePageCopy.h"
#include "engine/core/CorvanePageTree.h"
#include "engine/core/CorvaneSmartWriter.h"
#include "engine/core/PDFLimits.h"
#include "filter_encoders.h"
#include "platform/PlatStreams.h"
#include "smart_pdf_fixture.h"
#include "testing/TestSupport.h"

namespace {

using namespace engine;
using smartfix::BuildPdf;
using smartfix::Opened;
using filtertest::Deflate;
using filtertest::HexEncode;
using filtertest::PngEncode;

int32_t Copy(const std::string& in, const std::string& range, std::string& out,
             std::vector<int32_t>* progress = nullptr) {
  plat::TMemoryStream si, so;
  si.SetBytes(in);
  TSmartProgressEvent onProgress;
  if (progress) onProgress = [progress](void*, int32_t p) { progress->push_back(p); };
  const int32_t code = SmartCopyPagesToStream(si, so, range, onProgress);
  out = so.Bytes();
  return code;
}

size_t Occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
  return n;
}

// Five pages; pages 1-3 sit under an intermediate node that holds their
// MediaBox, Resources and Rotate. Each page carries its number as /No.
const std::string kNested = BuildPdf(
    {
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [ 3 0 R 8 0 R 9 0 R ] /Count 5 >>"},
        {3, "<< /Type /Pages /Parent 2 0 R /Kids [ 4 0 R 5 0 R 6 0 R ] /Count 3 /MediaBox [ 0 0 300 400 ] "
            "/Resources << /Font << /F1 7 0 R >> >> /Rotate 90 >>"},
        {4, "<< /Type /Page /Parent 3 0 R /No 1 /Contents 10 0 R >>"},
        {5, "<< /Type /Page /Parent 3 0 R /No 2 /Contents 11 0 R >>"},
        {6, "<< /Type /Page /Parent 3 0 R /No 3 /Contents 12 0 R >>"},
        {7, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
        {8, "<< /Type /Page /Parent 2 0 R /No 4 /MediaBox [ 0 0 100 100 ] /Contents 13 0 R >>"},
        {9, "<< /Type /Page /Parent 2 0 R /No 5 /MediaBox [ 0 0 100 100 ] /Contents 14 0 R >>"},
        {10, "<< /Length 15 >>\nstream\nBT /F1 12 Tf ET\nendstream"},
        {11, "<< /Length 15 >>\nstream\nBT /F1 12 Tf ET\nendstream"},
        {12, "<< /Length 15 >>\nstream\nBT /F1 12 Tf ET\nendstream"},
        {13, "<< /Length 3 >>\nstream\nq Q\nendstream"},
        {14, "<< /Length 3 >>\nstream\nq Q\nendstream"},
        {15, "<< /Title (nested) >>"},
    },
    "/Info 15 0 R /ID [ <0102> <0102> ]");

// The /No of every page in the output's Kids, in order.
std::vector<int> CopiedPages(Opened& o) {
  std::vector<int> result;
  TPDFDictionary* pages = o.Dict(2);
  auto* kids = pages ? dynamic_cast<TPDFArray*>(pages->GetValue("Kids", false)) : nullptr;
  if (!kids) return result;
  for (TPDFObject* kid : kids->Items()) {
    auto* ref = dynamic_cast<TPDFIndRef*>(kid);
    TPDFDictionary* page = ref ? o.Dict(ref->ObjectNumber) : nullptr;
    result.push_back(page ? page->GetInteger("No", -1) : -1);
  }
  return result;
}

TEST(PageCopy, RangesPickPagesInTheirOrder) {
  struct Case {
    const char* range;
    std::vector<int> pages;
  };
  const Case cases[] = {
      {"3,1", {3, 1}},
      {"2,2", {2, 2}},          // the same page object twice, written once
      {"5-3", {5, 4, 3}},       // descending range
      {"1-2,9", {1, 2}},        // numbers beyond the page count are skipped
      {" 4 ;x", {4}},           // other characters are dropped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.range);
    std::string out;
    ASSERT_EQ(Copy(kNested, c.range, out), kSmartErrorNone);
    Opened o(out);
    ASSERT_EQ(o.reader->Status, 0);
    EXPECT_EQ(CopiedPages(o), c.pages);
    EXPECT_EQ(o.Dict(2)->GetInteger("Count", -1), static_cast<int32_t>(c.pages.size()));
    for (int n = 1; n <= 15; ++n) EXPECT_LE(Occurrences(out, "\n" + std::to_string(n) + " 0 obj\n"), 1u);
  }
}

TEST(PageCopy, InheritedAttributesOfIntermediateNodesMoveOntoThePage) {
  std::string out;
  ASSERT_EQ(Copy(kNested, "2", out), kSmartErrorNone);
  Opened o(out);
  EXPECT_EQ(o.Text(5, "Parent"), "2 0 R");
  EXPECT_EQ(o.Text(5, "MediaBox"), "[ 0 0 300 400 ]");
  EXPECT_EQ(o.Text(5, "CropBox"), "[ 0 0 300 400 ]");
  EXPECT_EQ(o.Text(5, "Rotate"), "90");
  EXPECT_NE(o.Text(5, "Resources").find("/F1 7 0 R"), std::string::npos);
  EXPECT_NE(o.reader->GetObject(7, nullptr), nullptr);  // the font came along
  // The intermediate node and the pages not chosen are left out.
  for (int n : {3, 4, 6, 8, 9, 10, 12}) EXPECT_EQ(o.reader->GetObject(n, nullptr), nullptr) << n;
  EXPECT_NE(o.reader->GetObject(11, nullptr), nullptr);
  EXPECT_NE(o.reader->GetObject(15, nullptr), nullptr);  // Info
}

// The lines of the cross-reference table a written file ends with.
struct TTableLines {
  size_t InUse = 0;
  size_t Free = 0;
};
TTableLines TableLines(const std::string& pdf) {
  const size_t xref = pdf.rfind("\nxref\n");
  const size_t trailer = pdf.find("trailer", xref);
  if (xref == std::string::npos || trailer == std::string::npos) return {};
  const std::string table = pdf.substr(xref, trailer - xref);
  return {Occurrences(table, " n \n"), Occurrences(table, " f \n")};
}

// The copy keeps the file's numbers and its table lists the objects it
// writes, in runs, with no free line but the head of the list.
TEST(PageCopy, NumbersStayAndTheTableListsOnlyWhatIsWritten) {
  std::string out;
  std::vector<int32_t> progress;
  ASSERT_EQ(Copy(kNested, "4", out, &progress), kSmartErrorNone);
  Opened o(out);
  EXPECT_EQ(o.reader->NewestTrailer->GetInteger("Size", 0), 16);
  EXPECT_EQ(o.reader->NewestTrailer->GetValue("Prev", false), nullptr);
  // Page 4 (object 8) has a box of its own and inherits no resources.
  std::vector<int> written;
  for (int n = 1; n <= 15; ++n)
    if (o.reader->Entry(n).Kind == 'n') written.push_back(n);
  EXPECT_EQ(written, (std::vector<int>{1, 2, 8, 13, 15}));
  EXPECT_NE(out.find("xref\n0 3\n0000000000 65535 f \n"), std::string::npos);
  for (const char* run : {"\n8 1\n", "\n13 1\n", "\n15 1\n"}) EXPECT_NE(out.find(run), std::string::npos) << run;
  const TTableLines lines = TableLines(out);
  EXPECT_EQ(lines.InUse, 5u);
  EXPECT_EQ(lines.Free, 1u);
  EXPECT_EQ(o.reader->Entry(3).Kind, 0);
  EXPECT_EQ(o.reader->Entry(14).Kind, 0);
  ASSERT_FALSE(progress.empty());
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_EQ(progress.back(), 100);
}

// n blank pages sharing one empty content, numbered as a long document
// numbers them: catalog, page-tree root, the content, then the pages.
std::string BlankPages(int n) {
  std::vector<std::pair<int, std::string>> objects;
  std::string kids;
  for (int i = 0; i < n; ++i) kids += std::to_string(4 + i) + " 0 R ";
  objects.push_back({1, "<< /Type /Catalog /Pages 2 0 R >>"});
  objects.push_back({2, "<< /Type /Pages /Count " + std::to_string(n) + " /Kids [ " + kids + "] >>"});
  objects.push_back({3, "<< /Length 0 >>\nstream\n\nendstream"});
  for (int i = 0; i < n; ++i)
    objects.push_back({4 + i, "<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 612 792 ] /Contents 3 0 R >>"});
  return BuildPdf(objects);
}

// One page of a long file lists only its own objects and a few, so that a
// reader of it pays for those, not for the file's numbering: a document is
// opened by copying each page into a document of its own and reading that
// again, and a table over every number of the file would make the open
// cost the square of the pages.
TEST(PageCopy, OnePageOfALongFileListsOnlyItsOwnObjects) {
  constexpr int kPages = 3000;
  const std::string in = BlankPages(kPages);
  for (int page : {1, 1500, kPages - 1, kPages}) {
    SCOPED_TRACE(page);
    std::string out;
    ASSERT_EQ(Copy(in, std::to_string(page), out), kSmartErrorNone);
    const size_t objects = Occurrences(out, " 0 obj\n");
    EXPECT_EQ(objects, 4u);  // catalog, root node, content, page
    const TTableLines lines = TableLines(out);
    EXPECT_EQ(lines.InUse, objects);
    EXPECT_EQ(lines.Free, 1u);
    EXPECT_LT(out.size(), 1200u);
    Opened o(out);
    EXPECT_EQ(o.reader->NewestTrailer->GetInteger("Size", 0), page + 4);
    // Both engine readers read it as it stands.
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromBytes(out), TPDFDocument::LoadOK);
    EXPECT_EQ(doc.PageTree->PageCount(), 1);
    EXPECT_EQ(doc.IndirectObjects.size(), objects);
    plat::TMemoryStream stream;
    stream.SetBytes(out);
    TSmartReaderTable table;
    ASSERT_TRUE(SmartOneSectionTable(stream, table));
    EXPECT_EQ(table.Entries.size(), objects);
  }
}

// A file whose catalog attaches a stored file (object 5) whose dictionary
// carries lengthEntry, its data followed by tail and "endstream"; object 6
// is a number a Length may refer to.
std::string WithAttachment(const std::string& data, const std::string& lengthEntry, const std::string& tail) {
  return BuildPdf({
      {1, "<< /Type /Catalog /Pages 2 0 R /Names << /EmbeddedFiles << /Names [ (a) 4 0 R ] >> >> >>"},
      {2, "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 >>"},
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 100 100 ] >>"},
      {4, "<< /Type /Filespec /F (a) /EF << /F 5 0 R >> >>"},
      {5, "<< /Type /EmbeddedFile " + lengthEntry + " >>\nstream\n" + data + tail + "endstream"},
      {6, std::to_string(data.size())},
  });
}

// Binary data of n bytes that holds no keyword.
std::string BinaryData(size_t n) {
  std::string data(n, '\0');
  for (size_t i = 0; i < n; ++i) data[i] = static_cast<char>((i * 131 + i / 977) % 256);
  return data;
}

// A stream of kMinPassedStreamBytes or more passes from the file to the
// copy a block at a time where its Length tells where its data ends (as
// it stands, or a little short of "endstream"); any other is read whole.
// Either way the copy holds the data the document loader reads, its Length
// set to it.
TEST(PageCopy, LargeStreamsPassThroughWithTheDataTheLoaderReads) {
  const std::string data = BinaryData(static_cast<size_t>(kMinPassedStreamBytes) + 4099);
  const std::string n = std::to_string(data.size());
  const std::string more = std::to_string(data.size() + 100000);
  const std::string into = std::to_string(data.size() + 3);
  const std::string shorter = std::to_string(data.size() - 7);
  struct Case {
    const char* name;
    std::string length;
    std::string tail;
    bool passes;
  } cases[] = {
      {"Length as it stands", "/Length " + n, "\n", true},
      {"Length by reference", "/Length 6 0 R", "\n", true},
      {"line end CR LF", "/Length " + n, "\r\n", true},
      {"Length a little short", "/Length " + shorter, "\n", true},
      {"no line end before endstream", "/Length " + n, "", true},
      {"Length past the object", "/Length " + more, "\n", false},
      {"Length into endstream", "/Length " + into, "\n", false},
      {"no Length", "", "\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = WithAttachment(data, c.length, c.tail);
    {
      Opened o(in);
      TPDFStructure scratch;
      TSmartPDFReader::TStreamPlace place;
      EXPECT_EQ(o.reader->LargeStream(5, scratch, place), c.passes);
    }
    TPDFDocument source;
    ASSERT_EQ(source.LoadFromBytes(in), TPDFDocument::LoadOK);
    auto* expected = dynamic_cast<TPDFStream*>(source.ObjectByNumber(5));
    ASSERT_NE(expected, nullptr);
    std::string out;
    ASSERT_EQ(Copy(in, "1", out), kSmartErrorNone);
    TPDFDocument copy;
    ASSERT_EQ(copy.LoadFromBytes(out), TPDFDocument::LoadOK);
    auto* copied = dynamic_cast<TPDFStream*>(copy.ObjectByNumber(5));
    ASSERT_NE(copied, nullptr);
    EXPECT_TRUE(copied->Data == expected->Data);
    EXPECT_EQ(copied->Data.size(), expected->Data.size());
    EXPECT_NE(out.find("/Length " + std::to_string(expected->Data.size()) + "\n"), std::string::npos);
    EXPECT_EQ(Occurrences(out, "endstream"), 1u);
  }
}

TEST(PageCopy, EmptyRangeWritesOnlyTheFrame) {
  for (const char* range : {"7-9", "", "abc", "0"}) {
    SCOPED_TRACE(range);
    std::string out;
    EXPECT_EQ(Copy(kNested, range, out), kSmartErrorEmptyRange);
    EXPECT_EQ(out.rfind("%PDF-1.4\n", 0), 0u);
    EXPECT_NE(out.find("xref\n0 1\n0000000000 65535 f \ntrailer\n"), std::string::npos);
    EXPECT_EQ(out.find(" obj\n"), std::string::npos);
  }
}

TEST(PageCopy, PageReachedOnlyFromElsewhereIsWrittenWithoutItsContent) {
  // Page 2 is named by a link on page 1 and by an outline item of its own.
  const std::string in = BuildPdf({
      {1, "<< /Type /Catalog /Pages 2 0 R /Outlines 6 0 R >>"},
      {2, "<< /Type /Pages /Kids [ 3 0 R 4 0 R ] /Count 2 /MediaBox [ 0 0 10 10 ] >>"},
      {3, "<< /Type /Page /Parent 2 0 R /Contents 5 0 R /Annots [ 9 0 R ] >>"},
      {4, "<< /Type /Page /Parent 2 0 R /Contents 8 0 R >>"},
      {5, "<< /Length 0 >>\nstream\n\nendstream"},
      {6, "<< /Type /Outlines /First 7 0 R /Last 7 0 R /Count 1 >>"},
      {7, "<< /Title (two) /Parent 6 0 R /Dest [ 4 0 R /Fit ] >>"},
      {8, "<< /Length 0 >>\nstream\n\nendstream"},
      {9, "<< /Type /Annot /Subtype /Link /Rect [ 0 0 5 5 ] /Dest [ 4 0 R /Fit ] >>"},
  });
  std::string out;
  ASSERT_EQ(Copy(in, "1", out), kSmartErrorNone);
  Opened o(out);
  EXPECT_NE(o.Dict(4), nullptr);
  EXPECT_EQ(o.reader->GetObject(8, nullptr), nullptr);
  EXPECT_NE(o.reader->GetObject(5, nullptr), nullptr);
  // The outline item leads only to page 2: the copy of page 1 goes without
  // it, and without an outline.
  EXPECT_EQ(o.reader->GetObject(7, nullptr), nullptr);
  EXPECT_EQ(o.Text(1, "Outlines"), "");
}

// Resources a copied page keeps: the entries its content (or content drawn
// with its resources) names, and all of them when the names cannot be known.
// The picture's samples would read as an unterminated string: it is no
// content and is never scanned. Each case is copied without a cache, twice
// through one, the second copy from what the first learnt, and through a
// cache that is full from the start.
TEST(PageCopy, PageKeepsTheResourcesItsContentNames) {
  auto stream = [](const std::string& data, const std::string& extra = "") {
    return "<< /Length " + std::to_string(data.size()) + extra + " >>\nstream\n" + data + "\nendstream";
  };
  // Object 4 is the resource dictionary every page shares.
  const std::vector<std::pair<int, std::string>> common = {
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 /MediaBox [ 0 0 10 10 ] /Resources 4 0 R >>"},
      {4, "<< /ProcSet [ /PDF /Text ] /Font 5 0 R /XObject << /Im1 8 0 R /Fm1 9 0 R /Fm2 10 0 R >> "
          "/ExtGState << /GS1 11 0 R /GS2 18 0 R >> /ColorSpace << /DefaultRGB 12 0 R /CS1 12 0 R >> >>"},
      {5, "<< /F1 6 0 R /F2 7 0 R >>"},
      {6, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
      {7, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"},
      {8, stream(Deflate("("), " /Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 "
                               "/ColorSpace /DeviceGray /Filter /FlateDecode")},
      // A form with resources of its own, and one drawing with the page's,
      // whose Filter is a reference.
      {9, stream("/F2 1 Tf", " /Type /XObject /Subtype /Form /BBox [ 0 0 1 1 ] /Resources << /Font 5 0 R >>")},
      {10, stream(HexEncode("/F2 1 Tf /GS1 gs"), " /Type /XObject /Subtype /Form /BBox [ 0 0 1 1 ] /Filter 20 0 R")},
      {20, "/ASCIIHexDecode"},
      {11, "<< /Type /ExtGState /CA 0.5 >>"},
      {12, "[ /CalRGB << /WhitePoint [ 0.95 1 1.09 ] >> ]"},
      // A soft mask whose group draws with the page's resources.
      {18, "<< /Type /ExtGState /SMask << /S /Luminosity /G 19 0 R >> >>"},
      {19, stream("/Im1 Do", " /Type /XObject /Subtype /Form /BBox [ 0 0 1 1 ] /Group << /S /Transparency >>")},
  };
  const std::string all = "/CS1 /DefaultRGB /F1 /F2 /Fm1 /Fm2 /GS1 /GS2 /Im1 /ProcSet";
  struct Case {
    const char* name;
    std::vector<std::pair<int, std::string>> page;  // object 3 and what it needs
    std::string kept;                               // resource names the copy keeps
  };
  const Case cases[] = {
      {"text naming one font",
       {{3, "<< /Type /Page /Parent 2 0 R /Contents 13 0 R >>"}, {13, stream("BT /F1 12 Tf (x /F2) Tj ET % /Im1")}},
       "/DefaultRGB /F1 /ProcSet"},
      {"content whose Filter and DecodeParms are references",
       {{3, "<< /Type /Page /Parent 2 0 R /Contents 13 0 R >>"},
        {13, stream(Deflate(PngEncode("/F1 1 Tf", 4, 1, 0)), " /Filter [ 21 0 R ] /DecodeParms 22 0 R")},
        {21, "/FlateDecode"},
        {22, "<< /Predictor 12 /Columns 4 >>"}},
       "/DefaultRGB /F1 /ProcSet"},
      {"escaped name and a content array",
       {{3, "<< /Type /Page /Parent 2 0 R /Contents [ 13 0 R 14 0 R ] >>"},
        {13, stream("/F#31 1 Tf")},
        {14, stream("/Im1 Do /CS1 cs")}},
       "/CS1 /DefaultRGB /F1 /Im1 /ProcSet"},
      {"form with its own resources",
       {{3, "<< /Type /Page /Parent 2 0 R /Contents 13 0 R >>"}, {13, stream("/Fm1 Do")}},
       "/DefaultRGB /Fm1 /ProcSet"},
      {"form drawing with the page's resources",
       {{3, "<< /Type /Page /Parent 2 0 R /Contents 13 0 R >>"}, {13, stream("/Fm2 Do")}},
       "/DefaultRGB /F2 /Fm2 /GS1 /ProcSet"},
      {"soft mask drawing with the page's resources",
       {{3, "<< /Type /Page /Parent 2 0 R /Contents 13 0 R >>"}, {13, stream("/GS2 gs")}},
       "/DefaultRGB /GS2 /Im1 /ProcSet"},
      {"annotation appearance without resources",
       {{3, "<< /Type /Page /Parent 2 0 R /Contents 13 0 R /Annots [ 14 0 R 16 0 R ] >>"},
        {13, stream("q Q")},
        {14, "<< /Type /Annot /Subtype /Stamp /Rect [ 0 0 1 1 ] /AP << /N 15 0 R >> >>"},
        {15, stream("/GS1 gs", " /Subtype /Form /BBox [ 0 0 1 1 ]")},
        {16, "<< /Type /Annot /Subtype /Widget /Rect [ 0 0 1 1 ] /AP << /N << /On 17 0 R >> >> >>"},
        {17, stream("/F1 1 Tf", " /Subtype /Form /BBox [ 0 0 1 1 ] /Resources << /Font 5 0 R >>")}},
       "/DefaultRGB /GS1 /ProcSet"},
      {"inline image keeps all",
       {{3, "<< /Type /Page /Parent 2 0 R /Contents 13 0 R >>"},
        {13, stream("BI /W 1 /H 1 /CS /CS1 /BPC 8 ID \x01 EI")}},
       all},
      {"undecodable content keeps all",
       {{3, "<< /Type /Page /Parent 2 0 R /Contents 13 0 R >>"}, {13, stream("garbage", " /Filter /FlateDecode")}},
       all},
      {"unterminated string keeps all",
       {{3, "<< /Type /Page /Parent 2 0 R /Contents 13 0 R >>"}, {13, stream("(open /F1 Tf")}},
       all},
      {"missing content stream keeps all",
       {{3, "<< /Type /Page /Parent 2 0 R /Contents 99 0 R >>"}},
       all},
  };
  for (const Case& c : cases) {
    TSmartObjectCache cache, full(0), repeated;
    repeated.Keep = TSmartObjectCache::TKeep::Repeated;
    const std::pair<const char*, TSmartObjectCache*> passes[] = {
        {"without cache", nullptr}, {"learning", &cache}, {"learnt", &cache}, {"full cache", &full},
        {"first sight", &repeated}, {"second sight", &repeated}, {"kept at second sight", &repeated}};
    for (const auto& [pass, passCache] : passes) {
      SCOPED_TRACE(std::string(c.name) + ", " + pass);
      std::vector<std::pair<int, std::string>> objects = common;
      objects.insert(objects.end(), c.page.begin(), c.page.end());
      const std::string in = BuildPdf(objects);
      plat::TMemoryStream si, so;
      si.SetBytes(in);
      ASSERT_EQ(SmartCopyPagesToStream(si, so, "1", {}, {}, passCache), kSmartErrorNone);
      const std::string out = so.Bytes();
      Opened o(out);
      // The names of the page's resources, by category and entry.
      auto* page = o.Dict(3);
      ASSERT_NE(page, nullptr);
      auto resolve = [&o](TPDFObject* v) -> TPDFObject* {
        auto* ref = dynamic_cast<TPDFIndRef*>(v);
        return ref ? o.reader->GetObject(ref->ObjectNumber, nullptr) : v;
      };
      auto* resources = dynamic_cast<TPDFDictionary*>(resolve(page->GetValue("Resources", false)));
      ASSERT_NE(resources, nullptr);
      std::vector<std::string> names;
      for (const TPDFDictEntry& e : resources->Entries()) {
        if (auto* category = dynamic_cast<TPDFDictionary*>(resolve(e.Value)))
          for (const TPDFDictEntry& item : category->Entries()) names.push_back("/" + item.Key->Value());
        else
          names.push_back("/" + e.Key->Value());
      }
      std::sort(names.begin(), names.end());
      std::string kept;
      for (const std::string& n : names) kept += (kept.empty() ? "" : " ") + n;
      EXPECT_EQ(kept, c.kept);
      // What the page no longer names is not written; what it names is.
      const bool trimmed = c.kept != all;
      EXPECT_EQ(o.reader->GetObject(4, nullptr) == nullptr, trimmed);
      EXPECT_EQ(o.reader->GetObject(8, nullptr) == nullptr, c.kept.find("/Im1") == std::string::npos);
      EXPECT_EQ(o.reader->GetObject(10, nullptr) == nullptr, c.kept.find("/Fm2") == std::string::npos);
    }
  }
  // The form's own resources still reach the font it draws with.
  std::vector<std::pair<int, std::string>> objects = common;
  const Case& ownResources = cases[3];
  ASSERT_EQ(std::string(ownResources.name), "form with its own resources");
  objects.insert(objects.end(), ownResources.page.begin(), ownResources.page.end());
  std::string out;
  ASSERT_EQ(Copy(BuildPdf(objects), "1", out), kSmartErrorNone);
  Opened o(out);
  EXPECT_NE(o.reader->GetObject(7, nullptr), nullptr);
}

// A page whose resources name thousands of fonts, forms and graphics states,
// every name of a kind pointing at one shared object: the copy keeps every
// name the content uses, each still pointing at its object, drops the rest,
// and writes each shared object once.
TEST(PageCopy, PageNamingManyResourcesKeepsEveryNameItUses) {
  constexpr int kNames = 3000;
  std::string fonts, forms, states;
  for (int i = 0; i < kNames; ++i) {
    const std::string n = std::to_string(i);
    fonts += " /F" + n + " 5 0 R";
    forms += " /X" + n + " 6 0 R";
    states += " /G" + n + " 7 0 R";
  }
  auto stream = [](const std::string& data, const std::string& extra = "") {
    return "<< /Length " + std::to_string(data.size()) + extra + " >>\nstream\n" + data + "\nendstream";
  };
  struct Case {
    const char* name;
    int step;  // the content uses every step-th name of each kind
  };
  for (const Case& c : {Case{"every name used", 1}, Case{"every third name used", 3}}) {
    SCOPED_TRACE(c.name);
    std::string content;
    for (int i = 0; i < kNames; i += c.step) {
      const std::string n = std::to_string(i);
      content += "/G" + n + " gs /X" + n + " Do BT /F" + n + " 1 Tf (a) Tj ET\n";
    }
    const std::string in = BuildPdf({
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 10 10 ] /Contents 4 0 R /Resources << /Font <<" + fonts +
                " >> /XObject <<" + forms + " >> /ExtGState <<" + states + " >> >> >>"},
        {4, stream(content)},
        {5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
        {6, stream("0 0 1 1 re f", " /Type /XObject /Subtype /Form /BBox [ 0 0 1 1 ]")},
        {7, "<< /Type /ExtGState /LW 2 >>"},
    });
    std::string out;
    ASSERT_EQ(Copy(in, "1", out), kSmartErrorNone);
    for (const char* header : {"\n5 0 obj", "\n6 0 obj", "\n7 0 obj"}) EXPECT_EQ(Occurrences(out, header), 1u) << header;
    Opened o(out);
    TPDFDictionary* page = o.Dict(3);
    ASSERT_NE(page, nullptr);
    auto* resources = dynamic_cast<TPDFDictionary*>(page->GetValue("Resources", false));
    ASSERT_NE(resources, nullptr);
    const std::pair<const char*, const char*> kinds[] = {{"Font", "F"}, {"XObject", "X"}, {"ExtGState", "G"}};
    for (const auto& [category, prefix] : kinds) {
      SCOPED_TRACE(category);
      auto* dict = dynamic_cast<TPDFDictionary*>(resources->GetValue(category, false));
      ASSERT_NE(dict, nullptr);
      EXPECT_EQ(dict->Count(), (kNames + c.step - 1) / c.step);
      const int target = prefix[0] == 'F' ? 5 : prefix[0] == 'X' ? 6 : 7;
      for (int i = 0; i < kNames; ++i) {
        auto* ref = dynamic_cast<TPDFIndRef*>(dict->GetValue(prefix + std::to_string(i), false));
        if (i % c.step != 0) {
          ASSERT_EQ(ref, nullptr) << prefix << i;
          continue;
        }
        ASSERT_NE(ref, nullptr) << prefix << i;
        ASSERT_EQ(ref->ObjectNumber, target) << prefix << i;
      }
    }
  }
}

// Forms without resources of their own, each drawing the one named before
// it: the content draws the last, and the copy keeps the whole chain and
// drops only the name nothing draws.
// The stored bytes of page 1's first content stream in a file, as qpdf
// reads them; empty when qpdf cannot say.
std::string QpdfRawContent(const std::filesystem::path& file) {
  const std::string name = testsupport::Quote(file.string());
  const std::string pages = testsupport::RunCommand("qpdf --show-pages " + name + " 2>/dev/null").out;
  const size_t at = pages.find("content:");
  if (at == std::string::npos) return {};
  const int number = std::atoi(pages.c_str() + pages.find_first_of("0123456789", at));
  return testsupport::RunCommand("qpdf --show-object=" + std::to_string(number) + " --raw-stream-data " + name +
                                 " 2>/dev/null").out;
}

// A page's content is decoded only to learn the resource names it uses, up
// to kMaxCopyScannedContentBytes: past it, decoded or as stored, the page
// keeps all its resources and its content is not decoded further. Either
// way the content stream is copied as the file holds it, byte for byte, as
// qpdf copies it when told to keep streams as they are.
TEST(PageCopy, ContentPastTheScanBudgetKeepsItsResourcesAndItsBytes) {
  if (!testsupport::HaveTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  namespace fs = std::filesystem;
  const size_t budget = kMaxCopyScannedContentBytes;
  const std::string line = "BT /F1 12 Tf (x) Tj ET\n";
  // Content of exactly size bytes that names /F1 only.
  auto content = [&line](size_t size) {
    std::string text;
    text.reserve(size);
    while (text.size() + line.size() <= size) text += line;
    return text + std::string(size - text.size(), ' ');
  };
  auto file = [](const std::string& data, const std::string& filter) {
    return BuildPdf({
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 200 100 ] /Contents 4 0 R "
            "/Resources << /Font << /F1 5 0 R /F2 6 0 R >> >> >>"},
        {4, "<< /Length " + std::to_string(data.size()) + filter + " >>\nstream\n" + data + "\nendstream"},
        {5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
        {6, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"},
    });
  };
  struct Case {
    const char* what;
    std::string data;    // the content as stored
    std::string filter;  // its Filter entry
    bool trimmed;        // the unused font is dropped
  };
  const Case cases[] = {
      {"stored at the budget", content(budget), "", true},
      {"stored one byte past it", content(budget + 1), "", false},
      {"a small stream that inflates past it", Deflate(content(budget + 1)), " /Filter /FlateDecode", false},
      {"a small stream that inflates to twice it", Deflate(content(2 * budget)), " /Filter /FlateDecode", false},
  };
  const fs::path dir = fs::temp_directory_path() / ("page_copy_budget_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string in = file(c.data, c.filter);
    std::string out;
    ASSERT_EQ(Copy(in, "1", out), kSmartErrorNone);
    Opened o(out);
    auto* stream = dynamic_cast<TPDFStream*>(o.reader->GetObject(4, nullptr));
    ASSERT_NE(stream, nullptr);
    EXPECT_TRUE(stream->Data == c.data) << "the content's bytes are copied as stored";
    EXPECT_NE(o.reader->GetObject(5, nullptr), nullptr);
    EXPECT_EQ(o.reader->GetObject(6, nullptr) == nullptr, c.trimmed);
    const fs::path source = dir / "in.pdf", ours = dir / "ours.pdf", peer = dir / "qpdf.pdf";
    std::ofstream(source, std::ios::binary) << in;
    std::ofstream(ours, std::ios::binary) << out;
    ASSERT_EQ(testsupport::RunCommand("qpdf --stream-data=preserve --empty --pages " +
                                      testsupport::Quote(source.string()) + " 1 -- " +
                                      testsupport::Quote(peer.string()) + " 2>&1").status,
              0);
    const std::string peerBytes = QpdfRawContent(peer);
    EXPECT_FALSE(peerBytes.empty());
    EXPECT_TRUE(QpdfRawContent(ours) == peerBytes) << "qpdf reads the same stored bytes in both";
  }
  fs::remove_all(dir);
}

TEST(PageCopy, ChainOfFormsDrawingWithThePageResourcesIsKeptWhole) {
  constexpr int kLinks = 2000;
  auto stream = [](const std::string& data) {
    return "<< /Type /XObject /Subtype /Form /BBox [ 0 0 1 1 ] /Length " + std::to_string(data.size()) +
           " >>\nstream\n" + data + "\nendstream";
  };
  std::string forms;
  std::vector<std::pair<int, std::string>> objects = {
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 >>"},
      {4, "<< /Length 0 >>\nstream\n\nendstream"},
      {5, stream("0 0 1 1 re f")},
  };
  for (int i = 0; i < kLinks; ++i) {
    forms += " /X" + std::to_string(i) + " " + std::to_string(10 + i) + " 0 R";
    objects.push_back({10 + i, stream(i == 0 ? "0 0 1 1 re f" : "/X" + std::to_string(i - 1) + " Do")});
  }
  const std::string draw = "/X" + std::to_string(kLinks - 1) + " Do";
  objects[2].second = "<< /Length " + std::to_string(draw.size()) + " >>\nstream\n" + draw + "\nendstream";
  objects.push_back({3, "<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 10 10 ] /Contents 4 0 R /Resources << "
                        "/XObject <<" + forms + " /Unused 5 0 R >> >> >>"});
  std::string out;
  ASSERT_EQ(Copy(BuildPdf(objects), "1", out), kSmartErrorNone);
  Opened o(out);
  const std::string kept = o.Text(3, "Resources");
  EXPECT_EQ(kept.find("/Unused"), std::string::npos);
  EXPECT_EQ(o.reader->GetObject(5, nullptr), nullptr);
  for (int i = 0; i < kLinks; ++i) ASSERT_NE(o.reader->GetObject(10 + i, nullptr), nullptr) << i;
}

// Pages that share one resource dictionary each get their own trimmed copy:
// trimming one never takes from the next.
// What the cache keeps: everything, only what is met a second time (the
// objects pages share), or nothing; numbers past every table as before.
TEST(PageCopy, ObjectCacheKeepsWhatItsRuleAdmits) {
  using TKeep = TSmartObjectCache::TKeep;
  struct Case {
    const char* what;
    TKeep keep;
    int32_t number;
    bool first, second;  // kept at the first and at the second Store
  } cases[] = {
      {"everything", TKeep::All, 7, true, true},
      {"met again", TKeep::Repeated, 7, false, true},
      {"nothing", TKeep::None, 7, false, false},
      {"past every table", TKeep::Repeated, kMaxSmartObjectNumber + 1, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TSmartObjectCache cache;
    cache.Keep = c.keep;
    for (bool want : {c.first, c.second}) {
      TSmartObjectCache::TEntry entry;
      entry.Text = "<< /A 1 >>";
      entry.HasText = true;
      EXPECT_EQ(cache.Store(c.number, std::move(entry)) != nullptr, want);
      EXPECT_EQ(cache.Find(c.number) != nullptr, want);
    }
    TSmartObjectCache contents;
    contents.Keep = c.keep;
    for (bool want : {c.first, c.second}) {
      TSmartObjectCache::TContent content;
      content.Names = {"F1"};
      EXPECT_EQ(contents.StoreContent(c.number, std::move(content)) != nullptr, want);
    }
  }
}

TEST(PageCopy, SharedResourcesStayWholeForTheNextPage) {
  const std::string in = BuildPdf({
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [ 3 0 R 4 0 R ] /Count 2 /MediaBox [ 0 0 10 10 ] >>"},
      {3, "<< /Type /Page /Parent 2 0 R /Contents 5 0 R /Resources 7 0 R >>"},
      {4, "<< /Type /Page /Parent 2 0 R /Contents 6 0 R /Resources 7 0 R >>"},
      {5, "<< /Length 8 >>\nstream\n/F1 1 Tf\nendstream"},
      {6, "<< /Length 8 >>\nstream\n/F2 1 Tf\nendstream"},
      {7, "<< /Font << /F1 8 0 R /F2 9 0 R /F3 10 0 R >> >>"},
      {8, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
      {9, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"},
      {10, "<< /Type /Font /Subtype /Type1 /BaseFont /Symbol >>"},
  });
  std::string out;
  ASSERT_EQ(Copy(in, "1,2", out), kSmartErrorNone);
  Opened o(out);
  const std::string first = o.Text(3, "Resources"), second = o.Text(4, "Resources");
  EXPECT_NE(first.find("/F1 8 0 R"), std::string::npos) << first;
  EXPECT_EQ(first.find("/F2"), std::string::npos) << first;
  EXPECT_NE(second.find("/F2 9 0 R"), std::string::npos) << second;
  EXPECT_EQ(second.find("/F1"), std::string::npos) << second;
  EXPECT_EQ(o.reader->GetObject(10, nullptr), nullptr);
  // Through a file copy, page by page, as the cache of one input is shared.
  TSmartObjectCache cache;
  for (const char* range : {"1", "2", "1"}) {
    SCOPED_TRACE(range);
    plat::TMemoryStream si, so;
    si.SetBytes(in);
    ASSERT_EQ(SmartCopyPagesToStream(si, so, range, {}, {}, &cache), kSmartErrorNone);
    Opened one(so.Bytes());
    const int page = range[0] == '1' ? 3 : 4;
    EXPECT_NE(one.reader->GetObject(range[0] == '1' ? 8 : 9, nullptr), nullptr);
    EXPECT_EQ(one.reader->GetObject(range[0] == '1' ? 9 : 8, nullptr), nullptr);
    EXPECT_EQ(one.Text(page, "Resources").find("/F3"), std::string::npos);
    // What the page's content names is kept for the next copy of the file.
    const TSmartObjectCache::TContent* scan = cache.FindContent(range[0] == '1' ? 5 : 6);
    ASSERT_NE(scan, nullptr);
    EXPECT_TRUE(scan->Scanned && scan->Readable);
    EXPECT_EQ(scan->Names, std::vector<std::string>{range[0] == '1' ? "F1" : "F2"});
  }
}

// Page by page through one reader, as a document is opened: every copy is
// right, and a copy does not parse the flat root node's Kids again (the
// objects it adds to the reader do not grow with the number of pages).
TEST(PageCopy, PageByPageDoesNotReparseTheRootNode) {
  auto flat = [](int count) {
    std::vector<std::pair<int, std::string>> objects{{1, "<< /Type /Catalog /Pages 2 0 R >>"}};
    std::string kids;
    for (int k = 1; k <= count; ++k) {
      kids += std::to_string(k + 2) + " 0 R ";
      objects.push_back({k + 2, "<< /Type /Page /Parent 2 0 R /No " + std::to_string(k) + " /MediaBox [ 0 0 10 10 ] >>"});
    }
    objects.push_back({2, "<< /Type /Pages /Kids [ " + kids + "] /Count " + std::to_string(count) + " >>"});
    return BuildPdf(objects);
  };
  std::vector<size_t> added;
  for (int count : {20, 3000}) {
    SCOPED_TRACE(count);
    plat::TMemoryStream si;
    si.SetBytes(flat(count));
    TSmartPDFReader reader(si);
    TSmartObjectCache cache;
    int32_t before = 0;
    for (int page = 1; page <= 8; ++page) {
      if (page == 3) before = reader.Structure().ObjectCount();
      plat::TMemoryStream so;
      ASSERT_EQ(SmartCopyPagesFromReader(reader, so, std::to_string(page), {}, {}, &cache), kSmartErrorNone);
      Opened one(so.Bytes());
      EXPECT_EQ(one.Text(page + 2, "No"), std::to_string(page));
      EXPECT_EQ(one.Text(2, "Count"), "1");
      EXPECT_NE(one.Text(2, "Kids").find(std::to_string(page + 2) + " 0 R"), std::string::npos);
    }
    added.push_back(static_cast<size_t>(reader.Structure().ObjectCount() - before));
  }
  EXPECT_LT(added[1], added[0] + 500) << added[0] << " " << added[1];
}

TEST(PageCopy, RefusedInputs) {
  const std::string encrypted = BuildPdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                          {2, "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 >>"},
                                          {3, "<< /Type /Page /Parent 2 0 R >>"},
                                          {4, "<< /Filter /Standard /V 1 /R 2 /O <00> /U <00> /P -4 >>"}},
                                         "/Encrypt 4 0 R /ID [ <01> <01> ]");
  const std::string noPages = BuildPdf({{1, "<< /Type /Catalog >>"}});
  const std::string emptyTree = BuildPdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                          {2, "<< /Type /Pages /Kids [ ] /Count 0 >>"}});
  struct Case {
    const char* name;
    std::string in;
    const char* range;
    int32_t code;
  };
  const Case cases[] = {
      {"encrypted", encrypted, "1", kSmartErrorEncrypted},
      {"no header", "%!nothing here", "1", kSmartErrorNotPDF},
      {"no cross-reference", "%PDF-1.4\n1 0 obj <<>> endobj\n", "1", kSmartErrorNotPDF},
      {"catalog without pages", noPages, "1", kSmartErrorNotPDF},
      // nothing to copy: no stub whose catalog is missing
      {"page tree without pages", emptyTree, "1", kSmartErrorNotPDF},
      {"page tree without pages, empty range", emptyTree, "", kSmartErrorNotPDF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    EXPECT_EQ(Copy(c.in, c.range, out), c.code);
    EXPECT_EQ(out, "");
  }
}

// The /No of every page as the document loader finds them; {-99} when it
// does not load.
std::vector<int> LoadedPages(const std::string& bytes) {
  TPDFDocument doc;
  if (doc.LoadFromBytes(bytes) != TPDFDocument::LoadOK) return {-99};
  std::vector<int> result;
  for (int32_t n = 1; n <= doc.PageTree->PageCount(); ++n) {
    TPDFDictionary* page = doc.PageTree->GetPage(n);
    result.push_back(page ? page->GetInteger("No", -1) : -1);
  }
  return result;
}

// How the document loader shows each page: its size and rotation, which a
// copy must keep whatever the page inherited them from.
std::vector<std::string> LoadedLooks(const std::string& bytes) {
  TPDFDocument doc;
  if (doc.LoadFromBytes(bytes) != TPDFDocument::LoadOK) return {"not loaded"};
  std::vector<std::string> result;
  for (int32_t n = 1; n <= doc.PageTree->PageCount(); ++n) {
    doc.PageTree->SelectPage(n);
    auto* rotate = dynamic_cast<TPDFNumeric*>(doc.PageTree->InheritedValue(doc.PageTree->CurrentPage(), "Rotate"));
    result.push_back(std::to_string(doc.PageTree->PageWidth()) + "x" + std::to_string(doc.PageTree->PageHeight()) +
                     " r" + std::to_string(rotate ? rotate->AsInteger() : 0));
  }
  return result;
}

// The file with the cross-reference entry of object number pointing at
// offset 0.
std::string WithEntryZeroed(std::string pdf, int number) {
  const size_t entries = pdf.find("\n", pdf.find("\nxref\n") + 6) + 1;
  pdf.replace(entries + static_cast<size_t>(number) * 20, 10, "0000000000");
  return pdf;
}

std::string Replaced(std::string pdf, const std::string& from, const std::string& to) {
  pdf.replace(pdf.find(from), from.size(), to);
  return pdf;
}

// Page n of a copy is page n as the document loader shows the file, in
// damaged page trees too, so that a file that opens can be split page by
// page; numbers past the pages found select nothing.
std::string StaleOffsetInPage() {
  const std::string doc = BuildPdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                    {2, "<< /Type /Pages /Kids [ 3 0 R 4 0 R ] /Count 2 >>"},
                                    {3, "<< /Type /Page /Parent 2 0 R /No 1 >>"},
                                    {4, "<< /Type /Page /Parent 2 0 R /No 2 /Contents 5 0 R >>"},
                                    {5, "<< /Length 3 >>\nstream\nq Q\nendstream"}});
  return smartfix::WithOlderEntry(doc, 5, static_cast<long>(doc.find("4 0 obj") + 4));
}

// No table to read and no page tree: pages 9, 8, 5 and 4 stand in the file
// in that order, 8 and 5 inside an object stream.
std::string LostTreeWithObjectStream() {
  const std::string p2 = "<< /Type /Page /No 2 >>", p3 = "<< /Type /Page /No 3 >>";
  const std::string head = "8 0 5 " + std::to_string(p2.size() + 1) + " ";
  std::string out = "%PDF-1.5\n";
  out += "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
  out += "9 0 obj\n<< /Type /Page /No 1 >>\nendobj\n";
  out += "6 0 obj\n<< /Type /ObjStm /N 2 /First " + std::to_string(head.size()) + " >>\nstream\n" + head + p2 + " " +
         p3 + "\nendstream\nendobj\n";
  out += "4 0 obj\n<< /Type /Page /No 4 >>\nendobj\n";
  out += "trailer\n<< /Size 10 /Root 1 0 R >>\nstartxref\n5\n%%EOF\n";
  return out;
}

TEST(PageCopy, PagesAreThoseTheDocumentLoaderFinds) {
  const std::string page = "<< /Type /Page /Parent 2 0 R /No ";
  struct Case {
    const char* name;
    std::string in;
    std::vector<int> pages;
  };
  const Case cases[] = {
      {"Count above the pages the tree holds",
       BuildPdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                 {2, "<< /Type /Pages /Kids [ 3 0 R 4 0 R 9 0 R 5 0 R ] /Count 4 >>"},
                 {3, page + "1 >>"}, {4, page + "2 >>"}, {5, page + "3 >>"}}),
       {1, 2, 3}},
      {"Kids pointing at the catalog",
       BuildPdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                 {2, "<< /Type /Pages /Kids [ 1 0 R ] /Count 1 >>"},
                 {3, page + "1 /MediaBox [ 0 0 50 50 ] >>"}}),
       {1}},
      // A leaf that lost its Type is a page, as other readers take it.
      {"untyped leaf beside a page",
       BuildPdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                 {2, "<< /Type /Pages /Kids [ 3 0 R 4 0 R ] /Count 2 >>"},
                 {3, "<< /No 7 >>"}, {4, page + "1 >>"}}),
       {7, 1}},
      {"catalog without Pages",
       BuildPdf({{1, "<< /Type /Catalog >>"}, {2, "<< /Type /Page /No 1 >>"}, {3, "<< /Type /Page /No 2 >>"}}),
       {1, 2}},
      {"page tree node inside the catalog",
       BuildPdf({{1, "<< /Type /Catalog /Pages << /Type /Pages /Kids [ 2 0 R 3 0 R ] /Count 2 >> >>"},
                 {2, "<< /Type /Page /No 1 >>"}, {3, "<< /Type /Page /No 2 >>"}}),
       {1, 2}},
      {"page listed at offset 0", WithEntryZeroed(kNested, 5), {1, 2, 3, 4, 5}},
      // Page 9's text then runs on into content stream 10: the stream is
      // not the page's.
      {"entry after a page lost", WithEntryZeroed(kNested, 10), {1, 2, 3, 4, 5}},
      {"page header with a damaged byte", Replaced(kNested, "\n5 0 obj", "\n5\x85" "0 obj"), {1, 2, 3, 4, 5}},
      {"catalog that cannot be read", Replaced(kNested, "\n1 0 obj", "\n1 x obj"), {1, 2, 3, 4, 5}},
      {"version that is no number", Replaced(kNested, "%PDF-1.4", "%PDF-x.4"), {1, 2, 3, 4, 5}},
      {"Encrypt entry that names no dictionary", Replaced(kNested, "/Info 15 0 R", "/Info 15 0 R /Encrypt 7"),
       {1, 2, 3, 4, 5}},
      // An older section lists the content stream four bytes into page 2:
      // that offset is no object's any more and must not cut the page short.
      {"older section's offset inside a page", StaleOffsetInPage(), {1, 2}},
      // A tree that leads nowhere: the page objects in the order they stand
      // in the file, whatever their numbers.
      {"lost tree listed in file order",
       BuildPdf({{1, "<< /Type /Catalog /Pages 9 0 R >>"}, {5, "<< /Type /Page /No 1 >>"},
                 {2, "<< /Type /Page /No 2 >>"}, {3, "<< /Type /Page /No 3 >>"}}),
       {1, 2, 3}},
      {"lost tree with pages in an object stream", LostTreeWithObjectStream(), {1, 2, 3, 4}},
      // Pages and a node written inside Kids rather than as objects; page 3
      // inherits its box and rotation from its node, page 4 from a node
      // held directly.
      {"pages held directly in Kids",
       BuildPdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                 {2, "<< /Type /Pages /Kids [ 3 0 R << /Type /Page /Parent 2 0 R /No 2 /MediaBox [ 0 0 200 100 ] >> "
                     "4 0 R << /Type /Pages /Kids [ << /Type /Page /No 5 /Rotate 180 >> ] /Count 1 >> 3 0 R ] "
                     "/Count 6 /MediaBox [ 0 0 500 500 ] >>"},
                 {3, page + "1 >>"},
                 {4, "<< /Type /Pages /Parent 2 0 R /Kids [ << /Type /Page /Parent 4 0 R /No 3 >> 5 0 R ] /Count 2 "
                     "/Rotate 90 /MediaBox [ 0 0 300 400 ] >>"},
                 {5, "<< /Type /Page /Parent 4 0 R /No 4 >>"}}),
       {1, 2, 3, 4, 5, 1}},
      // Integers beyond 64 bits read as 0 to both readers: a Count that
      // promises nothing, a box and a rotation the page inherits.
      {"integers beyond 64 bits",
       BuildPdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                 {2, "<< /Type /Pages /Kids [ 3 0 R ] /Count 99999999999999999999999 >>"},
                 {3, "<< /Type /Pages /Parent 2 0 R /Kids [ 4 0 R 5 0 R ] /Count 2 "
                     "/MediaBox [ 0 0 300 99999999999999999999999 ] /Rotate -99999999999999999999999 >>"},
                 {4, "<< /Type /Page /Parent 3 0 R /No 1 /Rotate 90 >>"},
                 {5, "<< /Type /Page /Parent 3 0 R /No 2 >>"}}),
       {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(LoadedPages(c.in), c.pages);
    const std::vector<std::string> looks = LoadedLooks(c.in);
    const int n = static_cast<int>(c.pages.size());
    for (int p = 1; p <= n; ++p) {
      SCOPED_TRACE(p);
      std::string out;
      ASSERT_EQ(Copy(c.in, std::to_string(p), out), kSmartErrorNone);
      EXPECT_EQ(LoadedPages(out), std::vector<int>{c.pages[p - 1]});
      EXPECT_EQ(LoadedLooks(out), std::vector<std::string>{looks[p - 1]});
      Opened o(out);
      EXPECT_EQ(o.reader->TrailerDictionary("Root")->TypeName(), "Catalog");
      EXPECT_EQ(out.find("/Encrypt"), std::string::npos);
    }
    std::string out;
    EXPECT_EQ(Copy(c.in, std::to_string(n + 1), out), kSmartErrorEmptyRange);
    ASSERT_EQ(Copy(c.in, "1-" + std::to_string(n + 1), out), kSmartErrorNone);
    EXPECT_EQ(LoadedPages(out), c.pages);
  }
}

// An encrypted file updated by a section whose trailer lost its Encrypt
// entry, or holds a damaged one, is still encrypted: the document loader
// decrypts it with the older trailer's dictionary (rather than showing the
// encrypted bytes as text) and the copy refuses it, as it refuses every
// encrypted file.
TEST(PageCopy, EncryptionNamedOnlyByAnOlderTrailerCounts) {
  std::ifstream file(std::string(CORVANE_TEST_DATA) + "/encrypted/r2-rc4-40-empty-user.pdf", std::ios::binary);
  const std::string original((std::istreambuf_iterator<char>(file)), {});
  ASSERT_FALSE(original.empty());
  const size_t previous = std::stoul(original.substr(original.rfind("startxref") + 10));
  for (const char* encrypt : {"/Encrypt 7", "/Encrypt null", ""}) {
    SCOPED_TRACE(encrypt);
    std::string updated = original;
    const size_t xref = updated.size();
    updated += "xref\n0 1\n0000000000 65535 f \ntrailer\n<< /Size 9 /Root 1 0 R /Info 2 0 R /Prev " +
               std::to_string(previous) + " /ID [<00112233445566778899aabbccddeeff><00>] " + encrypt +
               " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromBytes(updated), TPDFDocument::LoadOK);
    EXPECT_NE(doc.EncryptionStatus(), 0);
    TPDFDictionary* info = doc.Info();
    auto* title = info ? dynamic_cast<TPDFString*>(info->GetValue("Title", true)) : nullptr;
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->Value(), "Secret title");
    std::string out;
    EXPECT_EQ(Copy(updated, "1", out), kSmartErrorEncrypted);
    EXPECT_TRUE(out.empty());
  }
}

// An object that cannot be read at all is null to the document loader, which
// shows the file that way; the copy writes it as null too. A content stream
// that cannot be read is written as an empty stream (a null among a page's
// contents is no content stream) and counted for a warning.
TEST(PageCopy, UnreadableObjectIsWrittenAsNull) {
  std::string unreadable = kNested;
  unreadable.replace(unreadable.find("\n7 0 obj"), 8, "\n7 0 ob ");
  std::string out;
  ASSERT_EQ(Copy(unreadable, "1", out), kSmartErrorNone);
  EXPECT_NE(out.find("\n7 0 obj\nnull\nendobj"), std::string::npos);
  EXPECT_EQ(LoadedPages(out), std::vector<int>{1});
  EXPECT_EQ(SmartLastMendedContents(), 0);

  unreadable = kNested;
  unreadable.replace(unreadable.find("\n10 0 obj"), 9, "\n10 0 ob ");
  ASSERT_EQ(Copy(unreadable, "1", out), kSmartErrorNone);
  EXPECT_EQ(SmartLastMendedContents(), 1);
  EXPECT_EQ(out.find("null"), std::string::npos);
  Opened o(out);
  auto* kids = o.Dict(2) ? dynamic_cast<TPDFArray*>(o.Dict(2)->GetValue("Kids", false)) : nullptr;
  auto* first = kids ? dynamic_cast<TPDFIndRef*>(kids->ItemAt(0)) : nullptr;
  ASSERT_NE(first, nullptr);
  TPDFDictionary* page = o.Dict(first->ObjectNumber);
  ASSERT_NE(page, nullptr);
  auto* contents = dynamic_cast<TPDFIndRef*>(page->GetValue("Contents", false));
  ASSERT_NE(contents, nullptr);
  auto* stream = dynamic_cast<TPDFStream*>(o.reader->GetObject(contents->ObjectNumber, nullptr));
  ASSERT_NE(stream, nullptr);
  EXPECT_TRUE(stream->Data.empty());
  EXPECT_EQ(LoadedPages(out), std::vector<int>{1});
}

// A Length beyond what 64 bits hold, or otherwise damaged, reads up to
// "endstream" in a copy and in a merge, the same bytes the document loader
// reads.
TEST(PageCopy, LengthBeyondRangeReadsUpToEndstream) {
  for (const char* length : {"9223372036854775807", "99999999999999999999999", "1e400", "4.5", "-3", "9000"}) {
    SCOPED_TRACE(length);
    const std::string in = BuildPdf({
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>"},
        {4, std::string("<< /Length ") + length + " >>\nstream\n0 0 m 9 9 l S\nendstream"},
    });
    std::string out;
    ASSERT_EQ(Copy(in, "1", out), kSmartErrorNone);
    EXPECT_EQ(Occurrences(out, "stream\n0 0 m 9 9 l S\n"), 1u);
    EXPECT_NE(out.find("/Length 1"), std::string::npos);
    // The document loader and the streaming reader take the same bytes.
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromBytes(in), TPDFDocument::LoadOK);
    auto* loaded = dynamic_cast<TPDFStream*>(doc.ObjectByNumber(4));
    Opened source(in);
    auto* streamed = dynamic_cast<TPDFStream*>(source.reader->GetObject(4, nullptr));
    ASSERT_TRUE(loaded && streamed);
    EXPECT_EQ(streamed->Data, loaded->Data);
    plat::TMemoryStream a, b, merged;
    a.SetBytes(in);
    b.SetBytes(in);
    ASSERT_EQ(SmartMergeStreams(a, b, merged), kSmartErrorNone);
    EXPECT_EQ(Occurrences(merged.Bytes(), "stream\n0 0 m 9 9 l S\n"), 2u);
  }
}

TEST(PageCopy, HostileGraphsTerminate) {
  // Kids that point back at the root and at a node above, a Parent loop
  // above the page, a reference cycle and a reference far beyond the table.
  const std::string loops = BuildPdf({
      {1, "<< /Type /Catalog /Pages 2 0 R /Extra 6 0 R /Far 2000000000 0 R >>"},
      {2, "<< /Type /Pages /Kids [ 3 0 R 2 0 R ] /Count 1 >>"},
      {3, "<< /Type /Pages /Parent 5 0 R /Kids [ 4 0 R 3 0 R 2 0 R ] /Count 1 >>"},
      {4, "<< /Type /Page /Parent 3 0 R >>"},
      {5, "<< /Type /Pages /Parent 3 0 R /Kids [ ] >>"},
      {6, "[ 7 0 R ]"},
      {7, "[ 6 0 R ]"},
  });
  std::string out;
  ASSERT_EQ(Copy(loops, "1", out), kSmartErrorNone);
  Opened o(out);
  EXPECT_EQ(CopiedPages(o), std::vector<int>{-1});
  EXPECT_EQ(o.Text(4, "MediaBox"), "[ 0 0 612 792 ]");
  EXPECT_EQ(o.reader->NewestTrailer->GetInteger("Size", 0), 8);

  // A chain of references far deeper than any call stack would take.
  constexpr int kChain = 200000;
  std::vector<std::pair<int, std::string>> objects = {
      {1, "<< /Type /Catalog /Pages 2 0 R /Chain 4 0 R >>"},
      {2, "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 >>"},
      {3, "<< /Type /Page /Parent 2 0 R >>"},
  };
  for (int n = 4; n < 4 + kChain; ++n) objects.emplace_back(n, "[ " + std::to_string(n + 1) + " 0 R ]");
  ASSERT_EQ(Copy(BuildPdf(objects), "1", out), kSmartErrorNone);
  EXPECT_NE(out.find("\n" + std::to_string(3 + kChain) + " 0 obj\n"), std::string::npos);
}

// Objects pass through the object model; their numbers must come out with
// every digit they had, or shadings and matrices shift.
TEST(PageCopy, NumbersKeepTheirDigits) {
  const std::string in = BuildPdf({
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 /MediaBox [ 0 0 595.276 841.89 ] >>"},
      {3, "<< /Type /Page /Parent 2 0 R /Resources << /X 4 0 R >> /UserUnit 1.000001 >>"},
      {4, "<< /Coords [ 40.00052 0.92499 -0.000123 123456.789 ] >>"},
  });
  std::string out;
  ASSERT_EQ(Copy(in, "1", out), kSmartErrorNone);
  EXPECT_NE(out.find("[ 40.00052 0.92499 -0.000123 123456.789 ]"), std::string::npos);
  EXPECT_NE(out.find("/UserUnit 1.000001"), std::string::npos);
  EXPECT_NE(out.find("/MediaBox [ 0 0 595.276 841.89 ]"), std::string::npos);
}

// kNested with the cross-reference entry of object number moved by delta.
std::string WithEntryMoved(std::string pdf, int number, long delta) {
  const size_t entries = pdf.find("\n", pdf.find("\nxref\n") + 6) + 1;
  const size_t line = entries + static_cast<size_t>(number) * 20;
  char text[16];
  std::snprintf(text, sizeof text, "%010ld", std::stol(pdf.substr(line, 10)) + delta);
  pdf.replace(line, 10, text);
  return pdf;
}

TEST(PageCopy, ObjectNotAtItsOffsetIsFoundByItsHeader) {
  // Content streams 10 (three bytes into its header) and 11 (four bytes
  // before it, in the end of the object before) are still copied whole.
  const std::string moved = WithEntryMoved(WithEntryMoved(kNested, 10, 3), 11, -4);
  std::string out;
  ASSERT_EQ(Copy(moved, "1-2", out), kSmartErrorNone);
  EXPECT_EQ(Occurrences(out, "BT /F1 12 Tf ET"), 2u);
  Opened o(out);
  EXPECT_EQ(CopiedPages(o), (std::vector<int>{1, 2}));
  EXPECT_EQ(out.find("null"), std::string::npos);
}

TEST(PageCopy, GenerationPastTheRangeIsWrittenAsZero) {
  std::string pdf = kNested;
  const size_t entries = pdf.find("\n", pdf.find("\nxref\n") + 6) + 1;
  pdf.replace(entries + 20 + 11, 5, "70000");  // the catalog's entry
  std::string out;
  ASSERT_EQ(Copy(pdf, "1", out), kSmartErrorNone);
  EXPECT_EQ(out.find("70000"), std::string::npos);
  EXPECT_NE(out.find("\n1 0 obj"), std::string::npos);
  Opened o(out);
  ASSERT_NE(o.Dict(1), nullptr);
  EXPECT_EQ(CopiedPages(o), (std::vector<int>{1}));
}

// A table (damaged) whose entries give the catalog and a content stream
// generation 2 while their headers and every reference say 0: the copy and
// the merge write them as the references name them, or the output has no
// catalog another reader can find.
TEST(PageCopy, TheHeadersGenerationWinsOverTheTables) {
  std::string pdf = kNested;
  const size_t entries = pdf.find("\n", pdf.find("\nxref\n") + 6) + 1;
  for (size_t number : {1, 10}) pdf.replace(entries + 20 * number + 11, 5, "00002");
  std::string copied;
  ASSERT_EQ(Copy(pdf, "1-2", copied), kSmartErrorNone);
  plat::TMemoryStream a, b, merged;
  a.SetBytes(pdf);
  b.SetBytes(pdf);
  ASSERT_EQ(SmartMergeStreams(a, b, merged), kSmartErrorNone);
  for (const std::string& out : {copied, merged.Bytes()}) {
    EXPECT_NE(out.find("\n1 0 obj"), std::string::npos);
    EXPECT_NE(out.find("\n10 0 obj"), std::string::npos);
    EXPECT_EQ(out.find(" 2 obj"), std::string::npos);
    EXPECT_EQ(out.find(" 2 R"), std::string::npos);
  }
  EXPECT_EQ(Occurrences(copied, "BT /F1 12 Tf ET"), 2u);
  EXPECT_EQ(Occurrences(merged.Bytes(), "BT /F1 12 Tf ET"), 2 * Occurrences(pdf, "BT /F1 12 Tf ET"));
  Opened o(copied);
  ASSERT_NE(o.reader->TrailerReference("Root"), nullptr);
  EXPECT_EQ(o.reader->Generation(1), o.reader->TrailerReference("Root")->Generation);
}

TEST(PageCopy, FileErrors) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("page_copy_files_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  EXPECT_EQ(SmartCopyPagesToFile((dir / "missing.pdf").u16string(), (dir / "o.pdf").u16string(), "1"),
            kSmartErrorCannotOpen);
  fs::remove_all(dir);
}

TEST(PageCopy, FailedJobsLeaveTheOutputAsItWas) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("page_copy_failed_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  auto write = [&](const char* name, const std::string& bytes) {
    FILE* f = std::fopen((dir / name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  };
  auto read = [&](const char* name) {
    std::string bytes;
    if (FILE* f = std::fopen((dir / name).c_str(), "rb")) {
      char buf[4096];
      for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.append(buf, n);
      std::fclose(f);
    }
    return bytes;
  };
  // A second input that is no PDF fails the merge; an encrypted file is
  // refused by the copy.
  const std::string unreadable = "not a PDF file at all\n";
  const std::string encrypted = BuildPdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                          {2, "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 >>"},
                                          {3, "<< /Type /Page /Parent 2 0 R >>"},
                                          {4, "<< /Filter /Standard /V 1 /R 2 /O <00> /U <00> /P -4 >>"}},
                                         "/Encrypt 4 0 R /ID [ <01> <01> ]");
  write("good.pdf", kNested);
  write("bad.pdf", unreadable);
  write("locked.pdf", encrypted);
  const std::u16string locked = (dir / "locked.pdf").u16string();
  const std::u16string good = (dir / "good.pdf").u16string(), bad = (dir / "bad.pdf").u16string();
  const std::u16string out = (dir / "out.pdf").u16string(), fresh = (dir / "fresh.pdf").u16string();
  struct Case {
    const char* name;
    std::function<int32_t(const std::u16string&)> run;
    int32_t code;
  };
  const Case cases[] = {
      {"copy of an encrypted file", [&](auto& o) { return SmartCopyPagesToFile(locked, o, "1"); },
       kSmartErrorEncrypted},
      {"merge failing in its second input", [&](auto& o) { return SmartMergeFiles(good, bad, o); },
       kSmartErrorNotPDF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write("out.pdf", "what was there before");
    EXPECT_EQ(c.run(out), c.code);
    EXPECT_EQ(read("out.pdf"), "what was there before");
    EXPECT_EQ(c.run(fresh), c.code);
    EXPECT_FALSE(fs::exists(dir / "fresh.pdf"));
  }
  // Only the output is left in the folder: no temporary file stays.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 4);
  // An empty range fails too: a file that stood there stays as it was, and
  // only where none stood is the small file of an empty range written.
  for (const char* range : {"", "0", "7-9"}) {
    SCOPED_TRACE(range);
    EXPECT_EQ(SmartCopyPagesToFile(good, out, range), kSmartErrorEmptyRange);
    EXPECT_EQ(read("out.pdf"), "what was there before");
    EXPECT_EQ(SmartCopyPagesToFile(good, fresh, range), kSmartErrorEmptyRange);
    EXPECT_EQ(read("fresh.pdf").rfind("%PDF-", 0), 0u);
    fs::remove(dir / "fresh.pdf");
  }
  // A success replaces the old file.
  EXPECT_EQ(SmartCopyPagesToFile(good, out, "2"), kSmartErrorNone);
  Opened o(read("out.pdf"));
  EXPECT_EQ(CopiedPages(o), (std::vector<int>{2}));
  fs::remove_all(dir);
}

}  // namespace
