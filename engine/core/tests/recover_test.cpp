// Rebuilding damaged cross-reference data: both the whole-document loader and
// the streaming reader open files whose table, startxref or trailer is broken,
// by scanning the bytes for object headers.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/CorvaneDocument.h"
#include "engine/core/CorvanePageTree.h"
#include "engine/core/CorvaneSmartReader.h"
#include "engine/core/CorvaneXRef.h"
#include "platform/PlatStreams.h"
#include "smart_pdf_fixture.h"

using namespace engine;

namespace {

// Two pages of different widths (100 and 200) and a content stream.
const std::vector<std::pair<int, std::string>> kTwoPages = {
    {1, "<< /Type /Catalog /Pages 2 0 R >>"},
    {2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>"},
    {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 5 0 R >>"},
    {4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] >>"},
    {5, "<< /Length 11 >>\nstream\n0 0 m 1 1 l\nendstream"},
};

std::string Replace(std::string text, const std::string& what, const std::string& with) {
  const size_t at = text.find(what);
  if (at != std::string::npos) text.replace(at, what.size(), with);
  return text;
}

// A file whose pages 3 and 4 live in an object stream without a Length, and
// whose only trailer is a cross-reference stream's dictionary; startxref is
// wrong, so nothing of it can be read the regular way.
std::string ObjectStreamFile() {
  const std::string page3 = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 5 0 R >>";
  const std::string page4 = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] >>";
  const std::string head = "3 0 4 " + std::to_string(page3.size() + 1) + " ";
  std::string out = "%PDF-1.5\n";
  out += "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
  out += "2 0 obj\n<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>\nendobj\n";
  out += "5 0 obj\n<< /Length 11 >>\nstream\n0 0 m 1 1 l\nendstream\nendobj\n";
  out += "6 0 obj\n<< /Type /ObjStm /N 2 /First " + std::to_string(head.size()) + " >>\nstream\n" + head + page3 +
         " " + page4 + "\nendstream\nendobj\n";
  out += "7 0 obj\n<< /Type /XRef /Size 8 /Root 1 0 R /W [1 2 1] /Length 3 >>\nstream\nxyz\nendstream\nendobj\n";
  out += "startxref\n5\n%%EOF\n";
  return out;
}

struct DamagedCase {
  const char* name;
  std::string bytes;
  double secondWidth;  // MediaBox width of page 2
  // Read through a rebuilt table; objects a few bytes off their offsets,
  // and those of table lines whose kind byte is damaged, are found one by
  // one instead, by both readers alike.
  bool rebuilt = true;
};

std::vector<DamagedCase> DamagedCases() {
  const std::string good = smartfix::BuildPdf(kTwoPages);
  const size_t xref = good.find("xref\n");
  const size_t startxref = good.rfind("startxref");

  // Junk text and blank lines inside the table put every later entry off
  // its 20-byte place.
  std::string garbage = good;
  const size_t firstEntry = garbage.find('\n', xref + 5) + 1;
  garbage.insert(garbage.find('\n', firstEntry + 20) + 1, "this is not an entry\n\n\n");

  std::string noStartXRef = good.substr(0, startxref) + "%%EOF\n";

  // Comment bytes after the header: every object offset is 40 too small,
  // while startxref still finds the table.
  std::string shifted = good;
  shifted.insert(9, "%" + std::string(38, 'x') + "\n");
  const std::string oldStart = std::to_string(xref);
  shifted.replace(shifted.rfind(oldStart), oldStart.size(), std::to_string(xref + 40));

  std::string noTrailer = good.substr(0, xref);

  // A newer copy of page 4 after the end, with no table of its own: the
  // later header wins once the table has to be rebuilt.
  std::string updated = garbage + "4 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 100] >>\nendobj\n";

  // A trailer whose Root names no object: the catalog found is used.
  std::string badRoot = Replace(noStartXRef, "/Root 1 0 R", "/Root 99 0 R");

  return {
      // The lines after the junk are read out of step: damaged kind bytes.
      {"garbage table", garbage, 200, false},
      {"missing startxref", noStartXRef, 200},
      {"offsets shifted", shifted, 200, false},
      {"no table, no trailer, only a catalog", noTrailer, 200},
      {"later copy of an object wins", updated, 300, false},
      {"Root names no object", badRoot, 200},
      {"object stream and cross-reference stream dictionary", ObjectStreamFile(), 200},
  };
}

double Width(TPDFObject* box) {
  auto* array = dynamic_cast<TPDFArray*>(box);
  auto* number = array ? dynamic_cast<TPDFNumeric*>(array->ItemAt(2)) : nullptr;
  return number ? number->Value() : -1;
}

std::string StreamData(TPDFObject* object) {
  auto* stream = dynamic_cast<TPDFStream*>(object);
  return stream ? stream->Data : "<not a stream>";
}

}  // namespace

TEST(Recovery, DamagedFilesLoadWithTheirPages) {
  for (const DamagedCase& c : DamagedCases()) {
    SCOPED_TRACE(c.name);
    {
      TPDFDocument doc;
      ASSERT_EQ(doc.LoadFromBytes(c.bytes), TPDFDocument::LoadOK);
      EXPECT_EQ(doc.Recovered, c.rebuilt);
      ASSERT_EQ(doc.PageTree->PageCount(), 2);
      EXPECT_EQ(Width(doc.PageTree->GetPage(1)->GetValue("MediaBox", true)), 100);
      EXPECT_EQ(Width(doc.PageTree->GetPage(2)->GetValue("MediaBox", true)), c.secondWidth);
      EXPECT_EQ(StreamData(doc.ObjectByNumber(5)), "0 0 m 1 1 l");
    }
    {
      smartfix::Opened f(c.bytes);
      ASSERT_EQ(f.reader->Status, TSmartPDFReader::StatusReady);
      EXPECT_EQ(f.reader->Recovered, c.rebuilt);
      TSmartPDFInfo info(*f.reader, true, u"");
      EXPECT_EQ(info.PageCount, 2);
      ASSERT_NE(f.Dict(4), nullptr);
      EXPECT_EQ(Width(f.Dict(4)->GetValue("MediaBox", false)), c.secondWidth);
      EXPECT_EQ(StreamData(f.reader->GetObject(5, nullptr)), "0 0 m 1 1 l");
    }
  }
}

TEST(Recovery, SoundFilesNeverTakeTheFallback) {
  const std::string good = smartfix::BuildPdf(kTwoPages);
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromBytes(good), TPDFDocument::LoadOK);
  EXPECT_FALSE(doc.Recovered);
  smartfix::Opened f(good);
  ASSERT_EQ(f.reader->Status, TSmartPDFReader::StatusReady);
  EXPECT_FALSE(f.reader->Recovered);

  // A readable table whose catalog has no Pages: a rebuild finds no better
  // catalog, so the streaming reader keeps the table as read.
  auto noPages = kTwoPages;
  noPages[0].second = "<< /Type /Catalog >>";
  smartfix::Opened g(smartfix::BuildPdf(noPages));
  ASSERT_EQ(g.reader->Status, TSmartPDFReader::StatusReady);
  EXPECT_FALSE(g.reader->Recovered);
  EXPECT_EQ(g.reader->Entry(2).Kind, 'n');
}

TEST(Recovery, NothingToRebuildFrom) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"objects but no catalog nor trailer", "%PDF-1.4\n1 0 obj\n<< /A 1 >>\nendobj\n"},
      {"headers not at a line start",
       "%PDF-1.4 1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\ntrailer\n<< /Root 1 0 R >>\n"},
      {"object number beyond the cap", "%PDF-1.4\n99999999999 0 obj\n<< /Type /Catalog >>\nendobj\n"},
      {"header only", "%PDF-1.4\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPDFMemoryByteSource source(c.bytes);
    TPDFRecoveredXRef recovered;
    EXPECT_FALSE(RecoverXRef(source, recovered));
    TPDFDocument doc;
    EXPECT_EQ(doc.LoadFromBytes(c.bytes), TPDFDocument::LoadNotPDF);
    smartfix::Opened f(c.bytes);
    EXPECT_EQ(f.reader->Status, TSmartPDFReader::StatusNoXRef);
  }
}

TEST(Recovery, ScanFindsHeadersAcrossChunksAndKeepsTheLastTrailer) {
  // Padding pushes the objects past the first scan chunk, so some header
  // straddles a chunk boundary for one of the shifts.
  for (size_t pad : {size_t{1} << 20, (size_t{1} << 20) - 70, (size_t{1} << 20) - 5}) {
    SCOPED_TRACE(pad);
    std::string bytes = "%PDF-1.4\n%" + std::string(pad, 'p') + "\n";
    bytes += "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
    bytes += "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n";
    bytes += "trailer\n<< /Size 3 /Root 2 0 R >>\ntrailer\n<< /Size 3 /Root 1 0 R /Info 9 0 R >>\n";
    TPDFMemoryByteSource source(bytes);
    TPDFRecoveredXRef recovered;
    ASSERT_TRUE(RecoverXRef(source, recovered));
    ASSERT_NE(recovered.Table.Find(1), nullptr);
    ASSERT_NE(recovered.Table.Find(2), nullptr);
    EXPECT_EQ(bytes.compare(static_cast<size_t>(recovered.Table.Find(2)->Offset), 7, "2 0 obj"), 0);
    EXPECT_TRUE(recovered.FromTrailerKeyword);
    EXPECT_NE(recovered.TrailerText.find("/Info 9 0 R"), std::string::npos) << recovered.TrailerText;
    EXPECT_NE(recovered.TrailerText.find("/Size 3"), std::string::npos) << recovered.TrailerText;
  }
}

TEST(Recovery, TruncatedFilesNeverCrash) {
  const std::string whole = ObjectStreamFile() + smartfix::BuildPdf(kTwoPages);
  for (size_t n = 0; n <= whole.size(); n += 7) {
    const std::string part = whole.substr(0, n);
    TPDFDocument doc;
    const int32_t status = doc.LoadFromBytes(part);
    if (status == TPDFDocument::LoadOK) {
      EXPECT_LE(doc.PageTree->PageCount(), 2);
    }
    smartfix::Opened f(part);
    if (f.reader->Status == TSmartPDFReader::StatusReady) TSmartPDFInfo info(*f.reader, true, u"");
  }
}

TEST(Recovery, ManyHeadersStayLinear) {
  // 16 MiB of nothing but headers with distinct numbers, then a catalog:
  // one pass over the data, no per-header rescans.
  std::string bytes = "%PDF-1.4\n";
  for (int n = 1; bytes.size() < (size_t{16} << 20); ++n) bytes += std::to_string(n % 8000000 + 1) + " 0 obj\n";
  bytes += "9000000 0 obj\n<< /Type /Catalog /Pages 9000001 0 R >>\nendobj\n";
  const auto start = std::chrono::steady_clock::now();
  TPDFMemoryByteSource source(bytes);
  TPDFRecoveredXRef recovered;
  EXPECT_FALSE(RecoverXRef(source, recovered)) << "the catalog's number is beyond the cap";
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(120));
}

TEST(Recovery, HeadersAfterLongDigitRunsAcrossChunks) {
  // A header line whose number follows a run of zeros longer than the
  // chunks' overlap (or than a chunk), placed so that the run, the number
  // or "obj" crosses the first 1 MiB boundary: the scan places the header
  // at its digits wherever it falls.
  constexpr size_t kChunk = size_t{1} << 20;
  struct Case {
    size_t zeros;
    size_t lineStart;  // where the header's line starts
  };
  const Case cases[] = {
      {200, kChunk - 100},             // the boundary inside the zeros
      {200, kChunk - 202},             // the number's digit right after it
      {200, kChunk - 205},             // "obj" across it
      {200, kChunk - 208},             // "obj" ends at it
      {5000, kChunk - 4000},           // a run far longer than the overlap
      {(3 * kChunk) / 2, kChunk - 10}, // a run longer than a chunk
      {30, kChunk - 40},               // short runs as before
      {0, kChunk - 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.zeros) + " zeros at " + std::to_string(c.lineStart));
    std::string bytes = "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n%";
    bytes += std::string(c.lineStart - bytes.size() - 1, 'p') + "\n";
    ASSERT_EQ(bytes.size(), c.lineStart);
    bytes += std::string(c.zeros, '0');
    const size_t digits = bytes.size();
    bytes += "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n";
    // Glued to text after "obj": no header.
    bytes += std::string(c.zeros, '0') + "3 0 objx\nendobj\ntrailer\n<< /Size 3 /Root 1 0 R >>\n";
    TPDFMemoryByteSource source(bytes);
    TPDFRecoveredXRef recovered;
    ASSERT_TRUE(RecoverXRef(source, recovered));
    ASSERT_NE(recovered.Table.Find(2), nullptr);
    EXPECT_EQ(recovered.Table.Find(2)->Offset, static_cast<int64_t>(digits));
    EXPECT_EQ(recovered.Table.Find(3), nullptr);
    TPDFHeaderScan scan(source);
    int64_t offset = 0, end = 0;
    ASSERT_TRUE(scan.Find(2, offset, end));
    EXPECT_EQ(offset, static_cast<int64_t>(digits));
    EXPECT_FALSE(scan.Find(3, offset, end));
  }
}

TEST(Recovery, OffsetsIntoZeroRunsBeforeHeadersEndTheObjectBefore) {
  // Every object's line end damaged into a run of zeros glued to the
  // "endobj" before it (so no header stands at a line start), the table's
  // offsets a few bytes into the runs; the runs are longer than the bytes
  // a header check looks at. Each offset still starts its object: an
  // object's text ends at the next one, and is never the rest of the file.
  constexpr int kPages = 3000;
  struct Case {
    size_t zeros;
    size_t early;  // how far before the number the table points
  };
  for (const Case& c : {Case{80, 79}, Case{80, 3}, Case{300, 150}}) {
    SCOPED_TRACE(std::to_string(c.zeros) + " zeros, " + std::to_string(c.early) + " early");
    std::string kids;
    for (int p = 0; p < kPages; ++p) kids += std::to_string(3 + 2 * p) + " 0 R ";
    std::vector<std::pair<int, std::string>> objects = {
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(kPages) + " >>"}};
    for (int p = 0; p < kPages; ++p) {
      const std::string text = "(Page" + std::to_string(p + 1) + ") Tj";
      objects.push_back({3 + 2 * p, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents " +
                                        std::to_string(4 + 2 * p) + " 0 R >>"});
      objects.push_back({4 + 2 * p, "<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text +
                                        "\nendstream"});
    }
    std::string bytes = "%PDF-1.4";
    std::vector<size_t> at(objects.size() + 1, 0);
    for (const auto& [n, body] : objects) {
      bytes += std::string(c.zeros, '0');
      at[static_cast<size_t>(n)] = bytes.size() - c.early;
      bytes += std::to_string(n) + " 0 obj\n" + body + "\nendobj";
    }
    bytes += "\n";
    const size_t xref = bytes.size();
    bytes += "xref\n0 " + std::to_string(at.size()) + "\n0000000000 65535 f \n";
    for (size_t n = 1; n < at.size(); ++n) {
      char line[32];
      std::snprintf(line, sizeof line, "%010zu 00000 n \n", at[n]);
      bytes += line;
    }
    bytes += "trailer\n<< /Size " + std::to_string(at.size()) + " /Root 1 0 R >>\nstartxref\n" +
             std::to_string(xref) + "\n%%EOF\n";

    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromBytes(bytes), TPDFDocument::LoadOK);
    ASSERT_EQ(doc.PageTree->PageCount(), kPages);
    for (int p : {1, kPages / 2, kPages}) {
      TPDFIndObj* content = doc.FindIndObj(2 + 2 * p);
      ASSERT_NE(content, nullptr);
      EXPECT_EQ(StreamData(doc.ObjectByNumber(2 + 2 * p)), "(Page" + std::to_string(p) + ") Tj");
      EXPECT_LT(content->TextLength, 200 + static_cast<int64_t>(c.zeros));
    }
    smartfix::Opened f(bytes);
    ASSERT_EQ(f.reader->Status, TSmartPDFReader::StatusReady);
    TSmartPDFInfo info(*f.reader, true, u"");
    EXPECT_EQ(info.PageCount, kPages);
    EXPECT_EQ(StreamData(f.reader->GetObject(2 + 2 * kPages, nullptr)), "(Page" + std::to_string(kPages) + ") Tj");
  }
}
