// Both engine readers (the document loader and the streaming reader) read
// the same objects from a file's cross-reference data: an update's free
// entry deletes its object (also in a hybrid file's table, where it does not
// hide the update's own stream section), objects a misnumbered subsection
// leaves out are found by their headers, a reference to an object the file
// does not hold reads as null and stays null when writers add objects, and
// a page whose Contents is a stream written in place stays a page.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "engine/core/CorvaneDocument.h"
#include "engine/core/CorvanePageCopy.h"
#include "engine/core/CorvanePageTree.h"
#include "engine/core/CorvaneSmartReader.h"
#include "engine/core/CorvaneSmartWriter.h"
#include "document_fixture.h"
#include "platform/PlatStreams.h"

using namespace engine;

namespace {

std::string Line(long long offset, int generation, char kind) {
  char line[32];
  std::snprintf(line, sizeof line, "%010lld %05d %c \n", offset, generation, kind);
  return line;
}

std::string Content(const std::string& text) {
  const std::string ops = "BT /F1 18 Tf 20 40 Td (" + text + ") Tj ET";
  return "<< /Length " + std::to_string(ops.size()) + " >>\nstream\n" + ops + "\nendstream";
}

// Catalog 1, tree 2, pages 3 and 4 with contents 5 and 6, font 7.
std::map<int, std::string> TwoPages() {
  std::map<int, std::string> o;
  o[1] = "<< /Type /Catalog /Pages 2 0 R >>";
  o[2] = "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 200 100] >>";
  o[3] = "<< /Type /Page /Parent 2 0 R /Contents 5 0 R /Resources << /Font << /F1 7 0 R >> >> >>";
  o[4] = "<< /Type /Page /Parent 2 0 R /Contents 6 0 R /Resources << /Font << /F1 7 0 R >> >> >>";
  o[5] = Content("AlphaOne");
  o[6] = Content("BravoTwo");
  o[7] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
  return o;
}

// The objects written in number order; at gets their offsets.
std::string Body(const std::map<int, std::string>& objects, std::map<int, long long>& at,
                 const std::string& header = "%PDF-1.5\n") {
  std::string pdf = header;
  for (const auto& [n, body] : objects) {
    at[n] = static_cast<long long>(pdf.size());
    pdf += std::to_string(n) + " 0 obj\n" + body + "\nendobj\n";
  }
  return pdf;
}

// A classic table of subsections (first number, count) over the offsets in
// at; numbers without an offset are free lines.
std::string Table(const std::map<int, long long>& at, const std::vector<std::pair<int, int>>& subsections) {
  std::string t = "xref\n";
  for (const auto& [first, count] : subsections) {
    t += std::to_string(first) + " " + std::to_string(count) + "\n";
    for (int n = first; n < first + count; ++n) {
      const auto it = at.find(n);
      t += it == at.end() ? Line(0, n == 0 ? 65535 : 0, 'f') : Line(it->second, 0, 'n');
    }
  }
  return t;
}

std::string Tail(const std::string& trailer, size_t xref) {
  return "trailer\n<< " + trailer + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
}

// Rows of a cross-reference stream with W [1 4 2]: (type, field 2, field 3).
std::string XRefStream(int number, const std::vector<std::tuple<int, long long, int>>& rows, const std::string& dict) {
  std::string data;
  for (const auto& [type, f2, f3] : rows) {
    data += static_cast<char>(type);
    for (int k = 3; k >= 0; --k) data += static_cast<char>((f2 >> (8 * k)) & 0xFF);
    data += static_cast<char>((f3 >> 8) & 0xFF);
    data += static_cast<char>(f3 & 0xFF);
  }
  return std::to_string(number) + " 0 obj\n<< /Type /XRef /W [1 4 2] " + dict + " /Length " +
         std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream\nendobj\n";
}

// The file as TwoPages writes it with one classic table, and where that
// table stands.
std::string Base(std::map<int, long long>& at, size_t& xref) {
  std::string pdf = Body(TwoPages(), at);
  xref = pdf.size();
  return pdf + Table(at, {{0, 8}}) + Tail("/Size 8 /Root 1 0 R", xref);
}

struct Readers {
  explicit Readers(const std::string& bytes) : stream(std::make_unique<plat::TMemoryStream>()) {
    loaded = doc.LoadFromBytes(bytes);
    stream->SetBytes(bytes);
    reader = std::make_unique<TSmartPDFReader>(*stream);
  }
  // Whether each reader holds object number.
  bool DocumentHas(int number) { return doc.ObjectByNumber(number) != nullptr; }
  bool StreamingHas(int number) { return reader->GetObject(number, nullptr) != nullptr; }

  TPDFDocument doc;
  int32_t loaded = -1;
  std::unique_ptr<plat::TMemoryStream> stream;
  std::unique_ptr<TSmartPDFReader> reader;
};

}  // namespace

// The newest section that lists a number decides: its free entry deletes
// the object, whatever kind of section lists it; a hybrid file's table that
// lists its compressed objects as free still leads to them through its
// XRefStm section, which belongs to the same update.
TEST(ReadersTableDamage, FreeEntryOfTheNewestSectionWins) {
  struct Case {
    const char* what;
    std::string bytes;
    bool sixRead;
  };
  std::vector<Case> cases;
  std::map<int, long long> at;
  size_t xref = 0;
  const std::string base = Base(at, xref);
  {
    const size_t update = base.size();
    cases.push_back({"classic update frees 6",
                     base + "xref\n0 1\n" + Line(0, 65535, 'f') + "6 1\n" + Line(0, 1, 'f') +
                         Tail("/Size 8 /Root 1 0 R /Prev " + std::to_string(xref), update),
                     false});
  }
  {
    const size_t update = base.size();
    cases.push_back({"stream update frees 6",
                     base + XRefStream(8, {{0, 0, 65535}, {0, 0, 1}, {1, static_cast<long long>(update), 0}},
                                       "/Size 9 /Root 1 0 R /Index [0 1 6 1 8 1] /Prev " + std::to_string(xref)) +
                         "startxref\n" + std::to_string(update) + "\n%%EOF\n",
                     false});
  }
  {
    // The older section frees 6, the newer one lists it again.
    std::string pdf = Body(TwoPages(), at);
    const size_t old = pdf.size();
    pdf += "xref\n0 1\n" + Line(0, 65535, 'f') + "5 2\n" + Line(at[5], 0, 'n') + Line(0, 1, 'f') +
           Tail("/Size 8 /Root 1 0 R", old);
    const size_t newer = pdf.size();
    pdf += Table(at, {{0, 8}}) + Tail("/Size 8 /Root 1 0 R /Prev " + std::to_string(old), newer);
    cases.push_back({"newer section lists what an older one freed", pdf, true});
  }
  {
    // Hybrid: 6 lives in object stream 8; the classic table lists it as
    // free, the XRefStm section as compressed.
    // An object stream holds no stream: 6 is the second page's Rotate.
    auto o = TwoPages();
    o.erase(6);
    o[4] = "<< /Type /Page /Parent 2 0 R /Contents 5 0 R /Rotate 6 0 R >>";
    o[8] = "<< /Type /ObjStm /N 1 /First 4 /Length 6 >>\nstream\n6 0 90\nendstream";
    std::map<int, long long> hat;
    std::string pdf = Body(o, hat);
    const size_t stm = pdf.size();
    pdf += XRefStream(9, {{2, 8, 0}}, "/Size 10 /Index [6 1]");
    const size_t table = pdf.size();
    pdf += Table(hat, {{0, 10}}) + Tail("/Size 10 /Root 1 0 R /XRefStm " + std::to_string(stm), table);
    cases.push_back({"hybrid table's free line for a compressed object", pdf, true});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Readers r(c.bytes);
    ASSERT_EQ(r.loaded, 0);
    ASSERT_EQ(r.reader->Status, TSmartPDFReader::StatusReady);
    EXPECT_EQ(r.DocumentHas(6), c.sixRead);
    EXPECT_EQ(r.StreamingHas(6), c.sixRead);
    EXPECT_TRUE(r.DocumentHas(5));
    EXPECT_TRUE(r.StreamingHas(5));
  }
}

// A table whose second subsection is numbered wrong: "0 4", then "5 4"
// for objects 4 to 7 (object 4 has no line, the lines named 5 to 8 point at
// the objects before them), or "3 4" (3 listed twice, 7 not at all). Every
// object is read where its header stands.
TEST(ReadersTableDamage, MisnumberedSubsectionLosesNoObject) {
  for (const int second : {5, 3}) {
    SCOPED_TRACE(second);
    std::map<int, long long> at;
    std::string pdf = Body(TwoPages(), at, "%PDF-1.4\n");
    const size_t xref = pdf.size();
    std::string table = "xref\n0 4\n" + Line(0, 65535, 'f');
    for (int n = 1; n <= 3; ++n) table += Line(at[n], 0, 'n');
    table += std::to_string(second) + " 4\n";
    for (int n = 4; n <= 7; ++n) table += Line(at[n], 0, 'n');
    pdf += table + Tail("/Size " + std::to_string(second + 4) + " /Root 1 0 R", xref);

    Readers r(pdf);
    ASSERT_EQ(r.loaded, 0);
    for (int n = 1; n <= 7; ++n) {
      SCOPED_TRACE(n);
      EXPECT_TRUE(r.DocumentHas(n));
      EXPECT_TRUE(r.StreamingHas(n));
    }
    if (second == 5) {
      EXPECT_NE(dynamic_cast<TPDFNull*>(r.doc.ObjectByNumber(8)), nullptr) << "the line named 8 holds object 7";
    }
    auto* content = dynamic_cast<TPDFStream*>(r.doc.ObjectByNumber(5));
    ASSERT_NE(content, nullptr);
    EXPECT_NE(content->DecodedData().find("AlphaOne"), std::string::npos);
    EXPECT_EQ(r.doc.PageTree->PageCount(), 2);
  }
}

// References to objects the file does not hold (9 and 10: beyond the
// table; 6: freed) read as null in both readers, and what the writers add
// never takes their numbers' place.
TEST(ReadersTableDamage, ReferencesToMissingObjectsStayNullWhenWritersAddObjects) {
  auto o = TwoPages();
  o[1] = "<< /Type /Catalog /Pages 2 0 R /Dangling 9 0 R /AlsoDangling [10 0 R << /Freed 6 0 R >>] >>";
  o[3] = "<< /Type /Page /Parent 2 0 R /Contents 5 0 R /Resources << /Font << /F1 7 0 R >> >> /Annots [8 0 R] >>";
  o[8] = "<< /Type /Annot /Subtype /Link /Rect [10 10 100 50] /Border [0 0 3] /AP << /N 9 0 R >> >>";
  o.erase(6);
  o[4] = "<< /Type /Page /Parent 2 0 R /Contents 5 0 R >>";
  std::map<int, long long> at;
  std::string pdf = Body(o, at, "%PDF-1.4\n");
  const size_t xref = pdf.size();
  pdf += Table(at, {{0, 9}}) + Tail("/Size 9 /Root 1 0 R /Info 11 0 R", xref);

  auto expectNulls = [](const std::string& what, TPDFDictionary* catalog, TPDFDictionary* annot) {
    SCOPED_TRACE(what);
    ASSERT_NE(catalog, nullptr);
    ASSERT_NE(annot, nullptr);
    auto isNull = [](TPDFObject* v) { return dynamic_cast<TPDFNull*>(v) != nullptr; };
    EXPECT_TRUE(isNull(catalog->GetValue("Dangling", false))) << catalog->WriteToString();
    auto* also = dynamic_cast<TPDFArray*>(catalog->GetValue("AlsoDangling", false));
    ASSERT_NE(also, nullptr);
    EXPECT_TRUE(isNull(also->ItemAt(0)));
    auto* inner = dynamic_cast<TPDFDictionary*>(also->ItemAt(1));
    ASSERT_NE(inner, nullptr);
    EXPECT_TRUE(isNull(inner->GetValue("Freed", false)));
    auto* ap = dynamic_cast<TPDFDictionary*>(annot->GetValue("AP", false));
    ASSERT_NE(ap, nullptr);
    EXPECT_TRUE(isNull(ap->GetValue("N", false))) << annot->WriteToString();
  };

  Readers r(pdf);
  ASSERT_EQ(r.loaded, 0);
  expectNulls("document loader", dynamic_cast<TPDFDictionary*>(r.doc.ObjectByNumber(1)),
              dynamic_cast<TPDFDictionary*>(r.doc.ObjectByNumber(8)));
  expectNulls("streaming reader", dynamic_cast<TPDFDictionary*>(r.reader->GetObject(1, nullptr)),
              dynamic_cast<TPDFDictionary*>(r.reader->GetObject(8, nullptr)));

  // The loader's save adds Info and the metadata stream (numbers 9 and 10).
  r.doc.SetInfo("Producer", u"tester");
  TPDFDocument saved;
  ASSERT_EQ(saved.LoadFromBytes(r.doc.SaveToString()), 0);
  expectNulls("save", dynamic_cast<TPDFDictionary*>(saved.Root()),
              dynamic_cast<TPDFDictionary*>(saved.ObjectByNumber(8)));
  EXPECT_NE(dynamic_cast<TPDFDictionary*>(saved.Info()), nullptr);

  // A merge adds a form dictionary and B's objects after A's; a page copy
  // writes what it reads.
  plat::TMemoryStream a, b, merged, copied;
  a.SetBytes(pdf);
  b.SetBytes(pdf);
  ASSERT_EQ(SmartMergeStreams(a, b, merged), 0);
  TPDFDocument m;
  ASSERT_EQ(m.LoadFromBytes(merged.Bytes()), 0);
  EXPECT_EQ(m.PageTree->PageCount(), 4);
  expectNulls("merge", m.Root(), dynamic_cast<TPDFDictionary*>(m.ObjectByNumber(8)));
  plat::TMemoryStream in;
  in.SetBytes(pdf);
  ASSERT_EQ(SmartCopyPagesToStream(in, copied, "1"), 0);
  TPDFDocument c;
  ASSERT_EQ(c.LoadFromBytes(copied.Bytes()), 0);
  auto* page = dynamic_cast<TPDFDictionary*>(c.PageTree->GetPage(1));
  ASSERT_NE(page, nullptr);
  auto* annots = dynamic_cast<TPDFArray*>(page->GetValue("Annots", true));
  ASSERT_NE(annots, nullptr);
  auto* annot = dynamic_cast<TPDFIndRef*>(annots->ItemAt(0));
  ASSERT_NE(annot, nullptr);
  expectNulls("copy", c.Root(), dynamic_cast<TPDFDictionary*>(annot->Resolve()));
}

// A page whose Contents is a stream written inside the page dictionary:
// streams are indirect objects only, so the content is passed over, but
// the page keeps its other entries and stays a page for both readers.
TEST(ReadersTableDamage, PageWithAStreamWrittenInPlaceStaysAPage) {
  auto o = TwoPages();
  const std::string ops = "BT /F1 18 Tf 20 40 Td (AlphaOne) Tj ET";
  o[3] = "<< /Type /Page /Contents << /Length " + std::to_string(ops.size()) + " >>\n\t\tstream\n" + ops +
         "\n\t\tendstream\n /Parent 2 0 R /Resources << /Font << /F1 7 0 R >> >> >>";
  o.erase(5);
  std::map<int, long long> at;
  std::string pdf = Body(o, at, "%PDF-1.4\n");
  const size_t xref = pdf.size();
  pdf += Table(at, {{0, 8}}) + Tail("/Size 8 /Root 1 0 R", xref);

  Readers r(pdf);
  ASSERT_EQ(r.loaded, 0);
  EXPECT_EQ(r.doc.PageTree->PageCount(), 2);
  for (TPDFDictionary* page : {dynamic_cast<TPDFDictionary*>(r.doc.ObjectByNumber(3)),
                               dynamic_cast<TPDFDictionary*>(r.reader->GetObject(3, nullptr))}) {
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->TypeName(), "Page");
    EXPECT_NE(page->GetValue("Parent", false), nullptr);
    EXPECT_NE(page->GetValue("Resources", false), nullptr);
  }
  // Saved, the page gets an empty content stream and keeps its place.
  TPDFDocument saved;
  ASSERT_EQ(saved.LoadFromBytes(r.doc.SaveToString()), 0);
  EXPECT_EQ(saved.PageTree->PageCount(), 2);
  plat::TMemoryStream in, out;
  in.SetBytes(pdf);
  ASSERT_EQ(SmartCopyPagesToStream(in, out, "1-2"), 0);
  TPDFDocument copied;
  ASSERT_EQ(copied.LoadFromBytes(out.Bytes()), 0);
  EXPECT_EQ(copied.PageTree->PageCount(), 2);

  // A stream whose own dictionary lacks its ">>" is still the object's data.
  TPDFStructure s;
  size_t consumed = 0;
  const std::string text = "<< /Length 5 /DecodeParms << /K -1 >> stream\nabcde\nendstream\nendobj";
  auto* dict = dynamic_cast<TPDFDictionary*>(s.ParseTextEx(text, consumed));
  ASSERT_NE(dict, nullptr);
  EXPECT_NE(dict->GetValue("DecodeParms", false), nullptr);
  EXPECT_EQ(text.substr(consumed, 6), "stream");
}

namespace {

using doctest_fixture::ObjectStream;

// TwoPages with the objects of `held` taken out of the file, the plain
// objects of `plain` put in, and an update whose cross-reference stream
// lists the compressed entries (number, holding stream, index).
std::string WithObjectStreams(const std::map<int, std::string>& plain, const std::vector<int>& held,
                              const std::vector<std::tuple<int, int, int>>& entries) {
  auto o = TwoPages();
  for (int n : held) o.erase(n);
  for (const auto& [n, text] : plain) o[n] = text;
  std::map<int, long long> at;
  std::string pdf = Body(o, at);
  const size_t xref = pdf.size();
  pdf += Table(at, {{0, 8}}) + Tail("/Size 8 /Root 1 0 R", xref);
  std::vector<std::tuple<int, long long, int>> rows;
  std::string index;
  std::set<int> listed;
  for (const auto& [n, stream, k] : entries) {
    rows.emplace_back(2, stream, k);
    index += std::to_string(n) + " 1 ";
    listed.insert(n);
  }
  // Plain objects past the table get in-use lines of their own, unless an
  // entry above says where they lie.
  for (const auto& [n, offset] : at)
    if (n >= 8 && !listed.count(n)) {
      rows.emplace_back(1, offset, 0);
      index += std::to_string(n) + " 1 ";
    }
  const size_t update = pdf.size();
  rows.emplace_back(1, static_cast<long long>(update), 0);
  return pdf + XRefStream(20, rows, "/Size 21 /Root 1 0 R /Index [" + index + "20 1] /Prev " + std::to_string(xref)) +
         "startxref\n" + std::to_string(update) + "\n%%EOF\n";
}

// The page texts a file's pages show, as the loader reads them.
std::string Texts(TPDFDocument& doc) {
  std::string texts;
  for (int32_t i = 1; i <= doc.PageTree->PageCount(); ++i) {
    auto* page = dynamic_cast<TPDFDictionary*>(doc.PageTree->GetPage(i));
    auto* content = page ? dynamic_cast<TPDFStream*>(page->GetValue("Contents", true)) : nullptr;
    const std::string data = content ? content->DecodedData() : std::string();
    const size_t open = data.find('('), close = data.find(')');
    texts += (open < close && close != std::string::npos ? data.substr(open + 1, close - open - 1) : "") + "|";
  }
  return texts;
}

// The page copy of both pages of bytes reads texts, and the merge of bytes
// with itself reads them twice.
void ExpectStreamingRoadsWrite(const std::string& bytes, const std::string& texts) {
  plat::TMemoryStream in, copied, a, b, merged;
  in.SetBytes(bytes);
  ASSERT_EQ(SmartCopyPagesToStream(in, copied, "1-2"), 0);
  TPDFDocument copy;
  ASSERT_EQ(copy.LoadFromBytes(copied.Bytes()), 0);
  EXPECT_EQ(Texts(copy), texts);
  a.SetBytes(bytes);
  b.SetBytes(bytes);
  ASSERT_EQ(SmartMergeStreams(a, b, merged), 0);
  TPDFDocument merge;
  ASSERT_EQ(merge.LoadFromBytes(merged.Bytes()), 0);
  EXPECT_EQ(Texts(merge), texts + texts);
}

}  // namespace

// Objects in object streams are found in both readers where the stream's
// head lists them, whatever index their entry gives; an object stream
// stored inside another one, and a stream stored in one, are read from
// there; streams held in themselves or in one another stop at the first
// repeat. The page copy and the merge then write every page the loader
// reads.
TEST(ReadersTableDamage, ObjectStreamsFoundByTheirHeadsAndInsideOneAnother) {
  const auto o = TwoPages();
  struct Case {
    const char* what;
    std::string bytes;
    std::string texts;  // the pages' texts, "|" after each
  };
  const Case cases[] = {
      {"index past N: the head lists the page at 0",
       WithObjectStreams({{8, ObjectStream({{4, o.at(4)}, {7, o.at(7)}})}}, {4, 7}, {{4, 8, 7}, {7, 8, 1}}),
       "AlphaOne|BravoTwo|"},
      {"indexes swapped", WithObjectStreams({{8, ObjectStream({{4, o.at(4)}, {7, o.at(7)}})}}, {4, 7}, {{4, 8, 1}, {7, 8, 0}}),
       "AlphaOne|BravoTwo|"},
      {"a content stream stored in an object stream",
       WithObjectStreams({{8, ObjectStream({{6, o.at(6)}})}}, {6}, {{6, 8, 0}}), "AlphaOne|BravoTwo|"},
      {"an object stream stored in an object stream",
       WithObjectStreams({{8, ObjectStream({{9, ObjectStream({{4, o.at(4)}, {6, o.at(6)}})}})}}, {4, 6},
                         {{4, 9, 0}, {6, 9, 1}, {9, 8, 0}}),
       "AlphaOne|BravoTwo|"},
      // 8 lists itself, and its entry says it lies in itself: its header
      // in the file is what holds it.
      {"an object stream held in itself",
       WithObjectStreams({{8, ObjectStream({{4, o.at(4)}, {8, "<< >>"}})}}, {4}, {{4, 8, 0}, {8, 8, 1}}),
       "AlphaOne|BravoTwo|"},
      // 9 lies in 8, whose entry says it lies in 9.
      {"object streams held in each other",
       WithObjectStreams({{8, ObjectStream({{9, ObjectStream({{4, o.at(4)}, {8, "<< >>"}})}})}}, {4},
                         {{4, 9, 0}, {8, 9, 1}, {9, 8, 0}}),
       "AlphaOne|BravoTwo|"},
      // Streams 9 and 10 exist nowhere but in each other: page 2 is lost
      // to both readers alike, and nothing loops.
      {"a cycle with no stream in the file", WithObjectStreams({}, {4}, {{4, 9, 0}, {9, 10, 0}, {10, 9, 0}}),
       "AlphaOne|"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Readers r(c.bytes);
    ASSERT_EQ(r.loaded, 0);
    ASSERT_EQ(r.reader->Status, TSmartPDFReader::StatusReady);
    EXPECT_EQ(Texts(r.doc), c.texts);
    const bool pageTwo = c.texts != "AlphaOne|";
    EXPECT_EQ(r.StreamingHas(4), pageTwo);
    if (auto* content = dynamic_cast<TPDFStream*>(r.reader->GetObject(6, nullptr)); pageTwo) {
      ASSERT_NE(content, nullptr);
      EXPECT_NE(content->DecodedData().find("BravoTwo"), std::string::npos);
    }
    // What the streaming roads write holds the pages the loader reads.
    ExpectStreamingRoadsWrite(c.bytes, c.texts);
  }
}

// An Encrypt entry that refers to an object the file does not hold
// encrypts nothing: both readers read the file as a plain one and the
// writers keep no Encrypt. One whose object stands in the file (its line
// lost) still encrypts.
TEST(ReadersTableDamage, EncryptNamingNoObjectEncryptsNothing) {
  std::map<int, long long> at;
  size_t xref = 0;
  const std::string base = Base(at, xref);
  const std::string body = base.substr(0, xref);
  struct Case {
    const char* what;
    std::string bytes;
    bool encrypted;
  };
  const std::string encrypt = "8 0 obj\n<< /Filter /Standard /V 1 /R 2 /O <00> /U <00> /P -4 >>\nendobj\n";
  const Case cases[] = {
      {"beyond the table", body + Table(at, {{0, 8}}) + Tail("/Size 8 /Root 1 0 R /Encrypt 999 0 R", xref), false},
      {"a free line", body + Table(at, {{0, 9}}) + Tail("/Size 9 /Root 1 0 R /Encrypt 8 0 R", xref), false},
      {"its line lost, its header in the file",
       body + encrypt + Table(at, {{0, 8}}) +
           Tail("/Size 9 /Root 1 0 R /Encrypt 8 0 R /ID [<01> <01>]", xref + encrypt.size()),
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Readers r(c.bytes);
    ASSERT_EQ(r.reader->Status, TSmartPDFReader::StatusReady);
    EXPECT_EQ(r.reader->Encrypted, c.encrypted);
    TSmartPDFInfo info(*r.reader, false, u"");
    EXPECT_EQ(info.SecurityInfo(0) != "0", c.encrypted);
    plat::TMemoryStream in, copied;
    in.SetBytes(c.bytes);
    const int32_t copy = SmartCopyPagesToStream(in, copied, "1-2");
    if (c.encrypted) {
      EXPECT_NE(r.loaded, 0) << "no password opens it";
      EXPECT_EQ(copy, kSmartErrorEncrypted);
      continue;
    }
    ASSERT_EQ(r.loaded, 0);
    EXPECT_FALSE(r.doc.Security.Encrypted);
    EXPECT_EQ(Texts(r.doc), "AlphaOne|BravoTwo|");
    const std::string saved = r.doc.SaveToString();
    EXPECT_EQ(saved.find("/Encrypt"), std::string::npos);
    ASSERT_EQ(copy, 0);
    EXPECT_EQ(copied.Bytes().find("/Encrypt"), std::string::npos);
    plat::TMemoryStream a, b, merged;
    a.SetBytes(c.bytes);
    b.SetBytes(c.bytes);
    ASSERT_EQ(SmartMergeStreams(a, b, merged), 0);
    EXPECT_EQ(merged.Bytes().find("/Encrypt"), std::string::npos);
  }
}

// Where the table and the objects disagree, the objects' own headers settle
// it in both readers: a table that lists none of the pages, a line of
// another generation than its object's header (the references use the
// header's), a section whose count is one too high and whose free marks
// name objects standing at the offsets the lines give, and free marks that
// leave the table without its catalog (rebuilt then). A free line stays
// free where its offset field holds no header of its object under its own
// generation: a deleted object stays deleted.
TEST(ReadersTableDamage, HeadersSettleWhatTheTableSaysWrongly) {
  const std::string both = "AlphaOne|BravoTwo|";
  // The objects (page 3 under generation gen3, named so in Kids) with a
  // table "0 count" of the lines line(n, offset) for n below lines.
  auto file = [](int count, int lines, int gen3, auto line) {
    auto o = TwoPages();
    o[2] = "<< /Type /Pages /Kids [3 " + std::to_string(gen3) + " R 4 0 R] /Count 2 /MediaBox [0 0 200 100] >>";
    std::map<int, long long> at;
    std::string pdf = "%PDF-1.4\n";
    for (const auto& [n, body] : o) {
      at[n] = static_cast<long long>(pdf.size());
      pdf += std::to_string(n) + " " + std::to_string(n == 3 ? gen3 : 0) + " obj\n" + body + "\nendobj\n";
    }
    const size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(count) + "\n";
    for (int n = 0; n < lines; ++n) pdf += n == 0 ? Line(0, 65535, 'f') : line(n, at[n], at);
    return pdf + Tail("/Size " + std::to_string(count) + " /Root 1 0 R", xref);
  };
  const auto inUse = [](int, long long offset, const std::map<int, long long>&) { return Line(offset, 0, 'n'); };
  struct Case {
    const char* what;
    std::string bytes;
    std::string texts;
  };
  const Case cases[] = {
      {"a table that lists none of the pages", file(3, 3, 0, inUse), both},
      {"a line of generation 10000 for an object of generation 0",
       file(8, 8, 0, [](int n, long long offset, const auto&) { return Line(offset, n == 3 ? 10000 : 0, 'n'); }), both},
      {"an object of generation 1 on a line of generation 0", file(8, 8, 1, inUse), both},
      {"a count one too high, free marks on the tree, a page and its content",
       file(9, 8, 0, [](int n, long long offset, const auto&) { return Line(offset, 0, n == 2 || n == 3 || n == 5 ? 'f' : 'n'); }),
       both},
      // A free list (next free numbers) over the catalog, the tree and a
      // page: the table leads to no catalog, and the table rebuilt from the
      // headers does.
      {"free marks chained over the catalog, the tree and a page",
       file(8, 8, 0, [](int n, long long offset, const auto&) { return n <= 3 ? Line(n % 3 + 1, 0, 'f') : Line(offset, 0, 'n'); }),
       both},
      {"a free line whose offset holds its object under an older generation",
       file(8, 8, 0, [](int n, long long offset, const auto&) { return n == 6 ? Line(offset, 1, 'f') : Line(offset, 0, 'n'); }),
       "AlphaOne||"},
      {"a free line whose next free number holds another object's header",
       file(8, 8, 0, [](int n, long long offset, const auto& at) { return n == 6 ? Line(at.at(5), 0, 'f') : Line(offset, 0, 'n'); }),
       "AlphaOne||"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Readers r(c.bytes);
    ASSERT_EQ(r.loaded, 0);
    ASSERT_EQ(r.reader->Status, TSmartPDFReader::StatusReady);
    EXPECT_EQ(Texts(r.doc), c.texts);
    const bool six = c.texts == both;
    EXPECT_EQ(r.DocumentHas(6), six);
    EXPECT_EQ(r.StreamingHas(6), six);
    for (int n : {1, 2, 3, 4, 5, 7}) {
      SCOPED_TRACE(n);
      EXPECT_TRUE(r.StreamingHas(n));
    }
    // The page reads under the generation its header and references give.
    if (TPDFIndObj* page = r.doc.FindIndObj(3)) {
      r.doc.GetObject(page);
      EXPECT_EQ(page->Generation, c.bytes.find("3 1 obj") != std::string::npos ? 1 : 0);
    }
    // Every writing road keeps both pages and their texts.
    TPDFDocument saved;
    ASSERT_EQ(saved.LoadFromBytes(r.doc.SaveToString()), 0);
    EXPECT_EQ(Texts(saved), c.texts);
    ExpectStreamingRoadsWrite(c.bytes, c.texts);
  }
}
