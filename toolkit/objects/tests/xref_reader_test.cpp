// Cross-reference sections, revisions, object fetch and the rebuild of
// damaged data.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "PDReader.h"
#include "PDStream.h"
#include "PDXRef.h"
#include "engine/core/tests/document_fixture.h"
#include "engine/core/CorvaneXRef.h"
#include "testing/CountingStream.h"
#include "testing/TestSupport.h"
#include "toolkit_fixture.h"

namespace toolkit {
namespace {

using doctest_fixture::ObjectStream;
using toolkit_test::AppendUpdate;
using toolkit_test::LoadedDoc;
using toolkit_test::TextOf;

doctest_fixture::TestPdf WithObjectFive(const std::string& Body) {
  doctest_fixture::TestPdf pdf = doctest_fixture::OnePage();
  pdf.Objects[5] = Body;
  return pdf;
}

TEST(XRefReader, NewestSectionWins) {
  const std::string file = AppendUpdate(WithObjectFive("(old)").Build(), {{5, "(new)"}}, 6);
  LoadedDoc doc(file);
  EXPECT_FALSE(doc->GetReport().Rebuilt);
  EXPECT_EQ(TextOf(doc->GetObject(5)), "new");
}

TEST(XRefReader, StartXRefWord) {
  const std::string base = WithObjectFive("(x)").Build();
  struct Case {
    const char* name;
    std::string file;
    bool rebuilt;
  } cases[] = {
      {"any case", [&] {
         std::string f = base;
         f.replace(f.rfind("startxref"), 9, "StartXRef");
         return f;
       }(), false},
      // Only the last revision's word counts, even with 2000 bytes after it.
      {"before the last 1024 bytes", base + "%" + std::string(2000, 'x') + "\n", false},
      {"glued to a letter", [&] {
         std::string f = base;
         f.replace(f.rfind("startxref"), 9, "xstartxref");
         return f;
       }(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoadedDoc doc(c.file);
    EXPECT_EQ(doc->GetReport().Rebuilt, c.rebuilt);
    EXPECT_EQ(TextOf(doc->GetObject(5)), "x");
  }
}

TEST(XRefReader, DamagedDataIsRebuiltAndReported) {
  std::string file = WithObjectFive("(x)").Build();
  const size_t at = file.rfind("startxref\n") + 10;
  file.replace(at, file.find('\n', at) - at, "17");  // points into an object
  LoadedDoc doc(file);
  EXPECT_TRUE(doc->GetReport().Rebuilt);
  EXPECT_TRUE(doc->GetCatalog()->IsType("Catalog"));
  EXPECT_EQ(TextOf(doc->GetObject(5)), "x");
}

// The table's entry for object Num rewritten to Entry (20 bytes, "n" kept).
std::string WithEntry(const std::string& File, long long Offset, int Gen, const char* Entry) {
  char line[32];
  std::snprintf(line, sizeof line, "%010lld %05d n", Offset, Gen);
  std::string out = File;
  const size_t at = out.rfind(line);
  out.replace(at, std::strlen(line), Entry);
  return out;
}

// An object's tokens end with its own text: an unclosed string (or a hex
// string of content an offset points into) stops where the next object of
// the table starts, not at the end of the file, so reading every object of
// such a file stays linear in its size. An offset into the middle of an
// object (a damaged entry) does not end the object before it.
TEST(XRefReader, TokensEndWithTheirObjectsText) {
  doctest_fixture::TestPdf pdf = doctest_fixture::OnePage();
  for (int n = 5; n < 45; ++n) pdf.Objects[n] = "(unclosed " + std::to_string(n) + " " + std::string(200, 'x');
  pdf.Objects[45] = "<41424344";
  pdf.Objects[46] = "(whole: 47 0 obj inside)";
  pdf.Objects[47] = "(47)";
  std::map<int, long long> at;
  std::string file = pdf.Build(&at);
  // Object 47's entry points into object 46's string.
  char inside[32];
  std::snprintf(inside, sizeof inside, "%010lld 00000 n", at[46] + 12);
  file = WithEntry(file, at[47], 0, inside);
  LoadedDoc doc(file);
  for (int n = 5; n < 45; ++n) {
    SCOPED_TRACE(n);
    const std::string text = TextOf(doc->GetObject(n));
    EXPECT_EQ(text.rfind("unclosed " + std::to_string(n) + " ", 0), 0u);
    EXPECT_EQ(text.find(" obj"), std::string::npos);
    EXPECT_LT(text.size(), 240u);
  }
  const TznPDBaseObject* hex = doc->GetObject(45);
  ASSERT_TRUE(hex && hex->IsString());
  EXPECT_EQ(static_cast<const TznPDString*>(hex)->GetValue().rfind("41424344", 0), 0u);
  EXPECT_LT(static_cast<const TznPDString*>(hex)->GetValue().size(), 16u);  // the digits and those of "endobj"
  EXPECT_EQ(TextOf(doc->GetObject(46)), "whole: 47 0 obj inside");
  EXPECT_EQ(TextOf(doc->GetObject(47)), "47");
}

TEST(XRefReader, ObjectAwayFromItsOffsetIsFoundByItsHeader) {
  doctest_fixture::TestPdf pdf = WithObjectFive("(five)");
  std::map<int, long long> at;
  const std::string file = pdf.Build(&at);
  char early[32], late[32], inside[32], kind[32];
  std::snprintf(early, sizeof early, "%010lld 00000 n", at[5] - 3);
  std::snprintf(late, sizeof late, "%010lld 00000 n", at[5] + 4);
  std::snprintf(inside, sizeof inside, "%010lld 00000 n", at[5] - 30);
  std::snprintf(kind, sizeof kind, "%010lld 00000 \xEE", at[5]);
  struct Case {
    const char* name;
    const char* entry;
  } cases[] = {
      {"a few bytes before", early},
      {"a few bytes after", late},
      {"inside the object before", inside},
      // The kind byte damaged: the object is read where its header is.
      {"a damaged kind", kind},
      // Past the end of the data: its generation is no more true than its offset.
      {"past the end, another generation", "9040000067 00030 n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoadedDoc doc(WithEntry(file, at[5], 0, c.entry));
    EXPECT_EQ(TextOf(doc->GetObject(5)), "five");
    // The stream of object 4 still ends where its own data says.
    TznPDBaseObject* content = doc->GetObject(4);
    ASSERT_TRUE(content && content->IsStream());
    EXPECT_EQ(RawStreamBytes(content), "0 0 m 1 1 l");
  }
}

// The header settles what the table says wrongly: an object whose header
// carries another generation than its entry is read under the header's,
// as other readers read it (the file's references use that one).
TEST(XRefReader, GenerationMismatchReadsTheHeadersGeneration) {
  doctest_fixture::TestPdf pdf = WithObjectFive("(x)");
  std::string file = pdf.Build();
  file.replace(file.find("5 0 obj"), 7, "5 1 obj");
  LoadedDoc doc(file);
  TznPDBaseObject* five = doc->GetObject(5);
  ASSERT_NE(five, nullptr);
  EXPECT_EQ(TextOf(five), "x");
  EXPECT_EQ(five->GetGenNum(), 1);
  EXPECT_EQ(doc->GetObject(77), nullptr) << "a number the file lacks";
}

// A table of many free lines (a page copied from a long document keeps
// the document's numbers) is checked through a few reads of the source,
// not a seek and a read per line.
TEST(XRefReader, ManyTableLinesCostAFewReads) {
  const std::string file = testsupport::SparseOnePagePDF(20000);
  testsupport::TCountingStream source;
  source.SetBytes(file);
  source.ResetCounts();
  TznPDBaseDoc doc;
  doc.LoadFromStream(&source, "");
  EXPECT_FALSE(doc.GetReport().Rebuilt);
  TznPDBaseObject* content = doc.GetObject(4);
  ASSERT_TRUE(content && content->IsStream());
  EXPECT_NE(RawStreamBytes(content).find("(Kept page) Tj"), std::string::npos);
  EXPECT_EQ(doc.GetObject(5), nullptr);
  EXPECT_LE(source.Reads, static_cast<int64_t>(file.size()) / engine::TPDFStreamByteSource::kBlockSize + 16);
}

TEST(XRefReader, LengthNamingItsOwnObjectDoesNotRecurse) {
  LoadedDoc doc(WithObjectFive("<< /Length 5 0 R >>\nstream\nabc\nendstream").Build());
  TznPDBaseObject* s = doc->GetObject(5);
  ASSERT_TRUE(s && s->IsStream());
  EXPECT_EQ(RawStreamBytes(s), "abc");
}

TEST(XRefReader, CrossReferenceStreamAndObjectStream) {
  std::string file;
  ASSERT_TRUE(testsupport::ReadFile(std::string(CORVANE_SOURCE_DIR) + "/engine/core/tests/data/xref/xref-stream-objstm.pdf", file));
  LoadedDoc doc(file);
  EXPECT_FALSE(doc->GetReport().Rebuilt);
  TznPDDictionary* catalog = doc->GetCatalog();
  ASSERT_NE(catalog, nullptr);
  EXPECT_NE(catalog->GetValue("Pages"), nullptr) << "the page tree comes from the object stream";
}

TEST(XRefReader, ObjectStreamWithoutObjectsGivesErrors) {
  doctest_fixture::TestPdf pdf = doctest_fixture::OnePage();
  pdf.Objects[6] = "<< /Type /ObjStm /N 0 /First 0 /Length 0 >>\nstream\n\nendstream";
  plat::TMemoryStream source;
  source.SetBytes(pdf.Build());
  TznPDBaseDoc doc;
  doc.LoadFromStream(&source, {});
  TznObjectStream objects(doc.GetReader()->GetXRef(), 6);
  EXPECT_EQ(objects.GetCount(), 0);
  EXPECT_TRUE(objects.GetObject(0, 9)->IsError());
}

// OnePage with Plain objects added, and an update whose cross-reference
// stream (object 20) lists the compressed entries (number, stream, index).
std::string WithObjectStreams(const std::map<int, std::string>& Plain,
                              const std::vector<std::tuple<int, int, int>>& Entries) {
  doctest_fixture::TestPdf pdf = doctest_fixture::OnePage();
  for (const auto& [n, text] : Plain) pdf.Objects[n] = text;
  std::string file = pdf.Build();
  const size_t sx = file.rfind("startxref");
  const std::string prev = file.substr(sx + 10, file.find('\n', sx + 10) - sx - 10);
  std::string rows, index;
  auto row = [&](int type, long long f2, int f3) {
    rows += static_cast<char>(type);
    for (int k = 3; k >= 0; --k) rows += static_cast<char>((f2 >> (8 * k)) & 0xFF);
    rows += static_cast<char>(f3);
  };
  for (const auto& [n, stream, k] : Entries) {
    row(2, stream, k);
    index += std::to_string(n) + " 1 ";
  }
  const size_t at = file.size();
  row(1, static_cast<long long>(at), 0);
  return file + "20 0 obj\n<< /Type /XRef /Size 21 /Root 1 0 R /W [1 4 1] /Index [" + index + "20 1] /Prev " + prev +
         " /Length " + std::to_string(rows.size()) + " >>\nstream\n" + rows + "\nendstream\nendobj\nstartxref\n" +
         std::to_string(at) + "\n%%EOF\n";
}

// Objects of object streams are found where the stream's head lists them,
// whatever index their entry gives; an object stream stored inside another
// one, and a stream stored in one (its data its own), are read from there;
// streams held in one another with no way into the file read as nothing,
// without looping.
TEST(XRefReader, ObjectStreamsFoundByTheirHeadsAndInsideOneAnother) {
  const std::string five = "(five)", six = "<< /Length 3 >>\nstream\nabc\nendstream";
  struct Case {
    const char* name;
    std::string file;
    bool found;
  } cases[] = {
      {"index past N", WithObjectStreams({{8, ObjectStream({{5, five}, {6, six}})}}, {{5, 8, 7}, {6, 8, 1}}), true},
      {"indexes swapped", WithObjectStreams({{8, ObjectStream({{5, five}, {6, six}})}}, {{5, 8, 1}, {6, 8, 0}}), true},
      {"an object stream inside an object stream",
       WithObjectStreams({{8, ObjectStream({{9, ObjectStream({{5, five}, {6, six}})}})}}, {{5, 9, 0}, {6, 9, 1}, {9, 8, 0}}),
       true},
      // 8's entry says it lies in 9, which lies in 8: 8's header holds it.
      {"object streams held in each other",
       WithObjectStreams({{8, ObjectStream({{9, ObjectStream({{5, five}, {6, six}, {8, "<< >>"}})}})}},
                         {{5, 9, 0}, {6, 9, 1}, {8, 9, 2}, {9, 8, 0}}),
       true},
      {"a cycle with no stream in the file", WithObjectStreams({}, {{5, 9, 0}, {6, 9, 1}, {9, 10, 0}, {10, 9, 0}}),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoadedDoc doc(c.file);
    EXPECT_EQ(TextOf(doc->GetObject(5)), c.found ? "five" : "<none>");
    TznPDBaseObject* stream = doc->GetObject(6);
    ASSERT_EQ(stream && stream->IsStream(), c.found);
    if (!c.found) continue;
    std::string data;
    ASSERT_TRUE(DecodeStreamBytes(stream, data, 100));
    EXPECT_EQ(data, "abc");
  }
}

TEST(XRefReader, RevisionBeforeTheOldestSignedUpdate) {
  const std::string first = AppendUpdate(WithObjectFive("(original)").Build(), {{5, "(first update)"}}, 7);
  const std::string signedFile =
      AppendUpdate(first, {{5, "(signed update)"}, {6, "<< /Type /Sig /Filter /Adobe.PPKLite >>"}}, 7);
  plat::TMemoryStream source;
  source.SetBytes(signedFile);
  for (bool latest : {true, false}) {
    SCOPED_TRACE(latest ? "latest" : "before the signature");
    TznPDBaseDoc doc;
    doc.LoadFromStream(&source, {}, latest);
    EXPECT_EQ(TextOf(doc.GetObject(5)), latest ? "signed update" : "first update");
  }
}

}  // namespace
}  // namespace toolkit
