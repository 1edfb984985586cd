#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "engine/core/CorvaneDocument.h"
#include "engine/core/CorvanePageTree.h"
#include "engine/core/CorvaneUnicode.h"
#include "document_fixture.h"
#include "platform/PlatStreams.h"
#include "platform/PlatText.h"
#include "testing/TestSupport.h"

using namespace engine;
using doctest_fixture::OnePage;
using doctest_fixture::TestPdf;

namespace {

using testsupport::ReadFile;

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string StreamData(TPDFDocument& doc, int32_t number) {
  auto* st = dynamic_cast<TPDFStream*>(doc.ObjectByNumber(number));
  return st ? st->Data : std::string("<not a stream>");
}

std::string StringValue(TPDFObject* obj) {
  auto* s = dynamic_cast<TPDFString*>(obj);
  return s ? s->Value() : std::string("<not a string>");
}

}  // namespace

TEST(DocumentLoad, LoadResults) {
  struct Case {
    const char* name;
    std::string bytes;
    int32_t status;
    const char* version;
  };
  const std::string good = OnePage().Build();
  TestPdf ps = OnePage();
  ps.Header = "%!PS-Adobe-3.0 PDF-1.3\n";
  TestPdf twoDots = OnePage();
  twoDots.Header = "%PDF-1.4.1\n";
  TestPdf noVersion = OnePage();
  noVersion.Header = "%PDF-\n";
  TestPdf noPages = OnePage();
  noPages.Objects[1] = "<< /Type /Catalog >>";
  TestPdf noPageAtAll = noPages;
  noPageAtAll.Objects.erase(3);
  std::string badStartXRef = good;
  badStartXRef.replace(badStartXRef.rfind("startxref\n") + 10, 1, "9");
  const Case cases[] = {
      {"plain file", good, 0, "1.4"},
      // Junk before the header is cut on the second attempt.
      {"300 bytes of junk first", std::string(300, 'x') + good, 0, "1.4"},
      {"header after 1024 bytes of junk", std::string(2000, ' ') + good, 0, "1.4"},
      {"PostScript-style header", ps.Build(), 0, "1.3"},
      {"empty version run", noVersion.Build(), 0, ""},
      {"version with two points", twoDots.Build(), 2, ""},
      {"not a PDF", "oops", 2, ""},
      {"empty input", "", 2, ""},
      // The page list is rebuilt from the page objects.
      {"no Pages in the catalog", noPages.Build(), 0, "1.4"},
      {"no Pages and no page object", noPageAtAll.Build(), 2, ""},
      // The table is rebuilt from the object headers.
      {"startxref points nowhere", badStartXRef, 0, "1.4"},
  };
  const std::string file = testing::TempDir() + "/load_results.pdf";
  for (const Case& c : cases) {
    // The same from the bytes and from a file the document reads in place.
    for (const bool fromFile : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (fromFile ? " (file)" : " (bytes)"));
      TPDFDocument doc;
      if (fromFile) {
        WriteFile(file, c.bytes);
        EXPECT_EQ(doc.LoadFromFile(std::make_unique<plat::TFileStream>(plat::Utf8ToUtf16(file), plat::fmOpenRead)),
                  c.status);
        EXPECT_EQ(doc.FileData.InMemory(), c.status != 0);
      } else {
        EXPECT_EQ(doc.LoadFromBytes(c.bytes), c.status);
      }
      EXPECT_EQ(doc.Version, c.version);
      if (c.status != 0) {
        EXPECT_TRUE(doc.IndirectObjects.empty());
        EXPECT_TRUE(doc.FileData.empty());
      } else {
        EXPECT_EQ(doc.PageTree->PageCount(), 1);
        EXPECT_EQ(StreamData(doc, 4), "0 0 m 1 1 l");
      }
    }
  }
  std::remove(file.c_str());
}

// A document loaded from a file reads each object's text from the file when
// it is first used: objects across many blocks, a stream larger than the
// blocks, and, after the file was cut short, nothing that is gone.
TEST(DocumentLoad, FromFileReadsObjectsWhenUsed) {
  TestPdf pdf = OnePage();
  std::string big;
  for (int i = 0; big.size() < 300000; ++i) big += std::to_string(i) + " ";
  pdf.Objects[4] = "<< /Length " + std::to_string(big.size()) + " >>\nstream\n" + big + "\nendstream";
  // 6,000 objects of 700 bytes: far more blocks than the few kept.
  for (int n = 5; n < 6005; ++n) pdf.Objects[n] = "(" + std::string(690, static_cast<char>('a' + n % 26)) + ")";
  std::map<int, long long> offsets;
  const std::string bytes = pdf.Build(&offsets);
  const std::string file = testing::TempDir() + "/from_file.pdf";
  WriteFile(file, bytes);
  TPDFDocument inMemory, onDisk;
  ASSERT_EQ(inMemory.LoadFromBytes(bytes), 0);
  ASSERT_EQ(onDisk.LoadFromFile(std::make_unique<plat::TFileStream>(plat::Utf8ToUtf16(file), plat::fmOpenRead)), 0);
  EXPECT_EQ(StreamData(onDisk, 4), big);
  // Backwards, so that no block read for one object is still kept.
  for (int n = 6004; n >= 5; n -= 7) {
    SCOPED_TRACE(n);
    EXPECT_EQ(StringValue(onDisk.ObjectByNumber(n)), StringValue(inMemory.ObjectByNumber(n)));
  }
  // Cut short under the loaded document: what is gone (and was not read
  // while loading, as the end of the file was) reads as nothing.
  TPDFDocument cut;
  ASSERT_EQ(cut.LoadFromFile(std::make_unique<plat::TFileStream>(plat::Utf8ToUtf16(file), plat::fmOpenRead)), 0);
  const long long half = static_cast<long long>(bytes.size() / 2);
  ASSERT_EQ(::truncate(file.c_str(), static_cast<off_t>(half)), 0);
  int gone = 5;
  while (offsets[gone] < half + 200000) ++gone;
  EXPECT_EQ(StringValue(cut.ObjectByNumber(gone)), "<not a string>");
  EXPECT_EQ(StringValue(cut.ObjectByNumber(6)), StringValue(inMemory.ObjectByNumber(6)));
  std::remove(file.c_str());
}

TEST(DocumentLoad, LoadFromStreamReadsFromThePosition) {
  plat::TMemoryStream s;
  s.SetBytes(OnePage().Build());
  s.SetPosition(0);
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromStream(s), 0);
  EXPECT_EQ(StreamData(doc, 4), "0 0 m 1 1 l");
  EXPECT_EQ(doc.FindIndObj(50), nullptr);
  EXPECT_EQ(doc.ObjectByNumber(99), nullptr);
}

TEST(DocumentLoad, StreamDelimiting) {
  struct Case {
    const char* name;
    std::string object4;  // text of object 4
    std::string extra;    // further objects (number 5)
    std::string data;     // expected stream data, or "<not a stream>"
  };
  const Case cases[] = {
      {"exact Length", "<< /Length 5 >>\nstream\nABCDE\nendstream", "", "ABCDE"},
      {"CR LF after the keyword", "<< /Length 5 >>\nstream\r\nABCDE\r\nendstream", "", "ABCDE"},
      // Too short: all bytes up to endstream are kept, line end included.
      {"Length 5 too short", "<< /Length 5 >>\nstream\nABCDEFGHIJ\nendstream", "", "ABCDEFGHIJ\n"},
      {"Length past the object", "<< /Length 500 >>\nstream\nABCDE\nendstream", "", "ABCDE\n"},
      {"negative Length", "<< /Length -3 >>\nstream\nABC\nendstream", "", "ABC\n"},
      // Past endstream but inside the object: up to the line end before it.
      {"Length two past endstream", "<< /Length 7 >>\nstream\nABCDE\nendstream", "", "ABCDE"},
      {"Length past endstream and endobj", "<< /Length 20 >>\nstream\nABCDE\r\nendstream", "", "ABCDE"},
      {"indirect Length", "<< /Length 5 0 R >>\nstream\nABCDE\nendstream", "5", "ABCDE"},
      // A Length that leads back to the stream itself, or is no number, is no
      // use: the data runs up to the line end before endstream.
      {"Length refers to itself", "<< /Length 4 0 R >>\nstream\nABCDE\nendstream", "", "ABCDE"},
      {"Length not a number", "<< /Length /Five >>\nstream\nABCDE\nendstream", "", "ABCDE"},
      {"no Length", "<< >>\nstream\nABCDE\r\nendstream", "", "ABCDE"},
      // A missing (or misspelt) endstream: the data runs up to the line end
      // before endobj.
      {"no endstream at all", "<< /Length 5 >>\nstream\nABCDEFGHIJKLMNOP", "", "ABCDEFGHIJKLMNOP"},
      {"endstream misspelt", "<< /Length 5 >>\nstream\nABCDE\nenxstream", "", "ABCDE\nenxstream"},
      // "endstream" is the keyword only where white space, a delimiter or
      // the end follows it: "endstream." is data.
      {"endstream. in the data, no endstream", "<< /Length 5 >>\nstream\nABCDE\nendstream.\nFGH", "",
       "ABCDE\nendstream.\nFGH"},
      {"endstream. in the data, endstream after", "<< /Length 5 >>\nstream\nABCDE\nendstream.\nFGH\nendstream", "",
       "ABCDE\nendstream.\nFGH\n"},
      {"endstream in a string of the data", "<< /Length 5 >>\nstream\nABCDE\n(endstream is text)", "",
       "ABCDE\n(endstream is text)"},
      {"endstream before a delimiter", "<< /Length 5 >>\nstream\nABCDEFG\nendstream%x", "", "ABCDEFG\n"},
      // Both keywords misspelt ("endobj" is written "enxobj" below): the
      // Length is all there is to go by.
      {"endstream and endobj misspelt", "<< /Length 6 >>\nstream\nABCDE\nenxstream", "", "ABCDE\n"},
      // The word in a string of the data is no endobj.
      {"endstream and endobj misspelt, endobj in a string", "<< /Length 6 >>\nstream\nA (endobj) B\nenxstream", "",
       "A (end"},
      // Stray tokens on the keyword's line: the data starts on the next
      // line, as other readers take it; a line that holds endstream too
      // gives no data line.
      {"stray tokens after the keyword", "<< /Length 5 >>\nstream \"junk\" here\r\nABCDE\nendstream", "", "ABCDE"},
      {"no line end after keyword", "<< /Length 5 >>\nstream ABCDE\nendstream", "", ""},
      {"keyword line holds endstream", "<< /Length 5 >>\nstream ABCDE endstream", "", "<not a stream>"},
      // Brace tokens in the dictionary are passed over.
      {"brace token before Length", "<< {junk} /Length 5 >>\nstream\nABCDE\nendstream", "", "ABCDE"},
      {"brace tokens in place of Length", "<< {streamlen}} >>\nstream\nABCDE\nendstream", "", "ABCDE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestPdf pdf = OnePage();
    pdf.Objects[4] = c.object4;
    if (!c.extra.empty()) pdf.Objects[5] = c.extra;
    std::string bytes = pdf.Build();
    if (const size_t enx = bytes.find("enxstream\nendobj"); enx != std::string::npos) {
      if (std::string(c.name).find("endobj") != std::string::npos) bytes.replace(enx + 10, 6, "enxobj");
    }
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromBytes(bytes), 0);
    EXPECT_EQ(StreamData(doc, 4), c.data);
    if (auto* st = dynamic_cast<TPDFStream*>(doc.ObjectByNumber(4))) {
      EXPECT_EQ(st->Dictionary()->GetInteger("Length", -1), static_cast<int32_t>(st->Data.size()));
    }
  }
}

TEST(DocumentLoad, ObjectNotAtItsOffsetIsFoundByItsHeader) {
  TestPdf pdf = OnePage();
  pdf.Objects[5] = "(five)";
  pdf.Objects[6] = "(six)";
  pdf.Objects[7] = "(seven)";
  pdf.Objects[8] = "(eight)";
  pdf.Objects[9] = "(nine)";
  std::map<int, long long> at;
  std::string bytes = pdf.Build(&at);
  const size_t xref = bytes.find("xref\n");
  const size_t entries = bytes.find('\n', xref + 5) + 1;
  auto point = [&](int entry, long long offset) {
    char line[32];
    std::snprintf(line, sizeof line, "%010lld 00000 n \n", offset);
    bytes.replace(entries + static_cast<size_t>(entry) * 20, 20, line);
  };
  point(4, at[4] + 3);   // the page's content: a few bytes off, into its header
  point(6, at[5]);       // another object's text
  point(7, 9999999999);  // past the end of the file
  point(8, at[8] - 4);   // a few bytes before: the end of the object before it
  // Object 9's header is damaged: neither its offset nor a scan finds it.
  bytes.replace(at[9], 7, "9 0 ob ");
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromBytes(bytes), 0);
  EXPECT_EQ(StreamData(doc, 4), "0 0 m 1 1 l");
  EXPECT_EQ(StringValue(doc.ObjectByNumber(5)), "five");
  EXPECT_EQ(StringValue(doc.ObjectByNumber(6)), "six");
  EXPECT_EQ(StringValue(doc.ObjectByNumber(7)), "seven");
  EXPECT_EQ(StringValue(doc.ObjectByNumber(8)), "eight");
  EXPECT_NE(dynamic_cast<TPDFNull*>(doc.ObjectByNumber(9)), nullptr);
  EXPECT_EQ(doc.ObjectByNumber(9)->ObjectNumber, 9);
}

TEST(DocumentLoad, GenerationPastTheRangeReadsAsZero) {
  // "1 70000 obj" listed as generation 70000: read, and kept as 0 so that
  // the trailer's "1 0 R" and written headers agree.
  TestPdf pdf = OnePage();
  pdf.Generations[1] = 70000;
  pdf.Generations[3] = 99999;
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromBytes(pdf.Build()), 0);
  ASSERT_NE(doc.Root(), nullptr);
  EXPECT_EQ(doc.Root()->TypeName(), "Catalog");
  EXPECT_EQ(doc.PageTree->PageCount(), 1);
  auto* page = dynamic_cast<TPDFDictionary*>(doc.ObjectByNumber(3));
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->Generation, 0);
}

TEST(DocumentLoad, LeadingJunkBeforeAnEncryptedFile) {
  // Offsets count from the header: the Encrypt dictionary is found only
  // once the junk is cut.
  const std::string bytes =
      "leading junk\n" + ReadFile(std::string(CORVANE_TEST_DATA) + "/encrypted/r2-rc4-40-empty-user.pdf");
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromBytes(bytes), 0);
  EXPECT_EQ(doc.EncryptionStatus(), 1);
  EXPECT_EQ(StringValue(doc.Info()->GetValue("Title", true)), "Secret title");

  // A header text further on does not turn a wrong password into "not a
  // PDF".
  const std::string trailing =
      ReadFile(std::string(CORVANE_TEST_DATA) + "/encrypted/r3-rc4-128.pdf") + "%PDF-1.4 trailing text\n";
  TPDFDocument wrong;
  EXPECT_EQ(wrong.LoadFromBytes(trailing, u"wrong"), 1);
  EXPECT_EQ(wrong.LoadFromBytes(trailing, u"user"), 0);
}

// An update's free entry deletes the object: an older section's entry for
// the number no longer counts.
TEST(DocumentLoad, NewerSectionWinsAndItsFreeEntriesDeleteObjects) {
  TestPdf pdf = OnePage();
  pdf.Objects[5] = "(old five)";
  pdf.Objects[6] = "(old six)";
  std::string bytes = pdf.Build();
  const size_t prev = std::stoul(bytes.substr(bytes.rfind("startxref\n") + 10));
  // Update: a new object 5, and a free entry for 6.
  const size_t newFive = bytes.size();
  bytes += "5 0 obj\n(new five)\nendobj\n";
  const size_t xref = bytes.size();
  char line[32];
  std::snprintf(line, sizeof line, "%010zu 00000 n \n", newFive);
  bytes += "xref\n5 2\n" + std::string(line) + "0000000000 00001 f \n";
  bytes += "trailer\n<< /Size 7 /Root 1 0 R /Prev " + std::to_string(prev) + " >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromBytes(bytes), 0);
  EXPECT_EQ(StringValue(doc.ObjectByNumber(5)), "new five");
  EXPECT_EQ(doc.ObjectByNumber(6), nullptr);
  EXPECT_EQ(doc.Trailer->GetValue("Prev", false), nullptr);
  EXPECT_EQ(doc.SectionOffsets.size(), 2u);
}

TEST(DocumentLoad, TableNumberedFromOneIsRepaired) {
  std::string bytes = OnePage().Build();
  // "0 5" with entries for 0..4 becomes "1 5": every entry one number high.
  bytes.replace(bytes.find("xref\n0 5\n"), 9, "xref\n1 5\n");
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromBytes(bytes), 0);
  EXPECT_EQ(StreamData(doc, 4), "0 0 m 1 1 l");
  EXPECT_EQ(doc.PageTree->PageCount(), 1);
}

TEST(DocumentLoad, LinearizationDictionaryIsEmptied) {
  TestPdf pdf = OnePage();
  pdf.Objects[5] = "<< /Linearized 1 /L 1234 /N 1 >>";
  std::string bytes = pdf.Build();
  // The linearization dictionary must sit in the first 1024 bytes: move
  // object 5 to the front by rebuilding with a different order of numbers.
  TestPdf lin;
  lin.Objects[1] = "<< /Linearized 1 /L 1234 /N 1 >>";
  lin.Objects[2] = "<< /Type /Catalog /Pages 3 0 R >>";
  lin.Objects[3] = "<< /Type /Pages /Kids [4 0 R] /Count 1 >>";
  lin.Objects[4] = "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 10 10] >>";
  lin.Root = "2 0 R";
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromBytes(lin.Build()), 0);
  EXPECT_TRUE(doc.Linearized);
  auto* dict = dynamic_cast<TPDFDictionary*>(doc.ObjectByNumber(1));
  ASSERT_NE(dict, nullptr);
  EXPECT_EQ(dict->Count(), 0);

  TPDFDocument plain;
  ASSERT_EQ(plain.LoadFromBytes(bytes), 0);
  EXPECT_FALSE(plain.Linearized);  // the first object is not the one holding Linearized
}

TEST(DocumentLoad, HostileNumbersAndChains) {
  // One object numbered two billion: loads, resolves, and new objects take
  // the next number.
  TestPdf big = OnePage();
  std::string bytes = big.Build();
  const size_t xref = bytes.find("xref\n");
  const std::string obj = "2000000000 0 obj\n(far)\nendobj\n";
  bytes.insert(xref, obj);
  const size_t newXref = xref + obj.size();
  char line[32];
  std::snprintf(line, sizeof line, "%010zu 00000 n \n", xref);
  const size_t trailer = bytes.find("trailer\n");
  bytes.insert(trailer, "2000000000 1\n" + std::string(line));
  bytes.replace(bytes.rfind("startxref\n") + 10, std::string::npos,
                std::to_string(newXref) + "\n%%EOF\n");
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromBytes(bytes), 0);
  EXPECT_EQ(StringValue(doc.ObjectByNumber(2000000000)), "far");
  // (Selecting page 1 may already have added its content stream.)
  EXPECT_GT(doc.NewIndirect(doc.Structure->NewNull())->Number, 2000000000);

  // A chain of streams whose Lengths each lead to the next one: bounded.
  TestPdf chain = OnePage();
  for (int n = 10; n < 400; ++n)
    chain.Objects[n] = "<< /Length " + std::to_string(n + 1) + " 0 R >>\nstream\nAB\nendstream";
  chain.Objects[400] = "2";
  TPDFDocument deep;
  ASSERT_EQ(deep.LoadFromBytes(chain.Build()), 0);
  EXPECT_NE(deep.ObjectByNumber(10), nullptr);
  EXPECT_EQ(StreamData(deep, 399), "AB");
}

TEST(DocumentAccess, InheritedValueStopsOnAParentLoop) {
  TestPdf pdf = OnePage();
  pdf.Objects[5] = "<< /Parent 6 0 R /A 1 >>";
  pdf.Objects[6] = "<< /Parent 5 0 R /B 2 >>";
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromBytes(pdf.Build()), 0);
  auto* five = dynamic_cast<TPDFDictionary*>(doc.ObjectByNumber(5));
  EXPECT_NE(doc.InheritedValue(five, "B"), nullptr);
  EXPECT_EQ(doc.InheritedValue(five, "Missing"), nullptr);
  auto* page = dynamic_cast<TPDFDictionary*>(doc.ObjectByNumber(3));
  auto* box = dynamic_cast<TPDFArray*>(doc.InheritedValue(page, "MediaBox"));
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(TPDFRectangle(box).Width(), 200);
}

TEST(DocumentAccess, RootInfoAndNewObjects) {
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromBytes(OnePage().Build()), 0);
  EXPECT_EQ(doc.Root()->ObjectNumber, 1);
  EXPECT_EQ(doc.Trailer->GetValue("Info", false), nullptr);
  const int32_t next = doc.IndexNumbers.back() + 1;
  TPDFDictionary* info = doc.Info();
  EXPECT_EQ(info->ObjectNumber, next);
  EXPECT_EQ(doc.Info(), info);
  EXPECT_EQ(doc.Trailer->GetInteger("Size", 0), next + 1);
  TPDFIndRef* ref = doc.NewIndirectRef(doc.Structure->NewNumeric(7));
  EXPECT_EQ(ref->ObjectNumber, next + 1);
  EXPECT_EQ(ref->Resolve(), doc.ObjectByNumber(next + 1));
}

TEST(DocumentAccess, PageRotation) {
  struct Case {
    const char* rotate;
    int32_t expected;
  };
  const Case cases[] = {{"", 0}, {"/Rotate 90", 90}, {"/Rotate -90", 270}, {"/Rotate 450", 90}, {"/Rotate 45", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rotate);
    TestPdf pdf = OnePage();
    pdf.Objects[2] = std::string("<< /Type /Pages /Kids [3 0 R] /Count 1 ") + c.rotate + " >>";
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromBytes(pdf.Build()), 0);
    EXPECT_EQ(doc.CurrentPageRotation(), c.expected);
  }
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromBytes(OnePage().Build()), 0);
  EXPECT_EQ(doc.SetCurrentPageRotation(45), 0);
  EXPECT_EQ(doc.SetCurrentPageRotation(-180), 1);
  EXPECT_EQ(doc.CurrentPageRotation(), 180);
}

TEST(DocumentAccess, OptionalContentStates) {
  struct Case {
    const char* d;
    std::vector<bool> visible;
  };
  const Case cases[] = {
      {"<< /OFF [6 0 R] >>", {true, false}},
      {"<< /BaseState /OFF /ON [6 0 R] >>", {false, true}},
      {"<< /BaseState /ON >>", {true, true}},
      // No default configuration: nothing turns a group off (other readers
      // show both).
      {nullptr, {true, true}},
      {"(not a dictionary)", {true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.d ? c.d : "no D");
    TestPdf pdf = OnePage();
    pdf.Objects[1] = std::string("<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [5 0 R 6 0 R]") +
                     (c.d ? std::string(" /D ") + c.d : std::string()) + " >> >>";
    pdf.Objects[5] = "<< /Type /OCG /Name (a) >>";
    pdf.Objects[6] = "<< /Type /OCG /Name (b) >>";
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromBytes(pdf.Build()), 0);
    EXPECT_EQ(doc.OCGroupCount(), 2);
    ASSERT_NE(doc.OCGroup(2), nullptr);
    EXPECT_EQ(doc.OCGroup(2)->ObjectNumber, 6);
    EXPECT_EQ(doc.OCGroup(3), nullptr);
    TVRXOCGStateList states = doc.OCGroupStates();
    ASSERT_EQ(states.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(states[i].ObjectNumber, static_cast<int32_t>(5 + i));
      EXPECT_EQ(states[i].Visible, c.visible[i]);
    }
  }
  TPDFDocument none;
  ASSERT_EQ(none.LoadFromBytes(OnePage().Build()), 0);
  EXPECT_EQ(none.OCGroupCount(), 0);
  EXPECT_TRUE(none.OCGroupStates().empty());
}

TEST(DocumentAccess, XMPTextNeedsMetadataTypeAndXMLSubtype) {
  struct Case {
    const char* dict;
    const char* expected;
  };
  const Case cases[] = {
      {"/Type /Metadata /Subtype /XML", "<x/>"},
      {"/Type /Metadata /SubType /XML", "<x/>"},
      {"/Type /Metadata", ""},
      {"/Subtype /XML", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dict);
    TestPdf pdf = OnePage();
    pdf.Objects[1] = "<< /Type /Catalog /Pages 2 0 R /Metadata 5 0 R >>";
    pdf.Objects[5] = std::string("<< ") + c.dict + " /Length 4 >>\nstream\n<x/>\nendstream";
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromBytes(pdf.Build()), 0);
    EXPECT_EQ(doc.XMPText(), c.expected);
  }
}

TEST(DocumentAccess, XMPThatDoesNotParseIsKeptAsStored) {
  const std::string own = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><my:tag xmlns:my=\"urn:mine\">kept</my:tag>";
  const std::string packets[] = {
      "<!DOCTYPE x [<!ENTITY e \"expanded\">]>" + own + "&e;</x:xmpmeta>",  // a document type
      own + "&undeclared;</x:xmpmeta>",                                    // an entity
      own,                                                                 // not well-formed
  };
  for (const std::string& packet : packets) {
    SCOPED_TRACE(packet);
    TestPdf pdf = OnePage();
    pdf.Objects[1] = "<< /Type /Catalog /Pages 2 0 R /Metadata 5 0 R >>";
    pdf.Objects[5] = "<< /Type /Metadata /Subtype /XML /Length " + std::to_string(packet.size()) +
                     " >>\nstream\n" + packet + "\nendstream";
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromBytes(pdf.Build()), 0);
    doc.SetInfo("Title", u"New title");
    EXPECT_EQ(doc.XMPText(), packet);  // entity not expanded, nothing replaced
  }
  // A packet that parses still follows the Info dictionary.
  TestPdf pdf = OnePage();
  const std::string good = own + "</x:xmpmeta>";
  pdf.Objects[1] = "<< /Type /Catalog /Pages 2 0 R /Metadata 5 0 R >>";
  pdf.Objects[5] = "<< /Type /Metadata /Subtype /XML /Length " + std::to_string(good.size()) +
                   " >>\nstream\n" + good + "\nendstream";
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromBytes(pdf.Build()), 0);
  doc.SetInfo("Title", u"New title");
  EXPECT_NE(doc.XMPText().find("New title"), std::string::npos);
  EXPECT_NE(doc.XMPText().find("kept"), std::string::npos);
}

// ---------------------------------------------------------------------------

struct EncryptedFixture {
  const char* file;
  std::u16string user;
  std::u16string owner;
};

const EncryptedFixture kEncrypted[] = {
    {"r2-rc4-40.pdf", u"user", u"owner"},
    {"r2-rc4-40-empty-user.pdf", u"", u"owner"},
    {"r3-rc4-128.pdf", u"user", u"owner"},
    {"r4-rc4-128.pdf", u"user", u"owner"},
    {"r4-aes-128.pdf", u"user", u"owner"},
    {"r4-aes-128-clear-metadata.pdf", u"user", u"owner"},
    {"r5-aes-256.pdf", u"user", u"owner"},
    {"r6-aes-256.pdf", u"user", u"owner"},
    {"r6-aes-256-utf8.pdf", u"p\u00e4ssw\u00f6rd", u"\u00d6wner\u03a9"},
    {"r6-aes-256-codepage.pdf", u"p\u00e4ss", u"\u00d6wner"},
};

TEST(DocumentEncryption, UserAndOwnerPasswordsDecrypt) {
  for (const auto& f : kEncrypted) {
    SCOPED_TRACE(f.file);
    const std::string bytes = ReadFile(std::string(CORVANE_TEST_DATA) + "/encrypted/" + f.file);
    for (const std::u16string* password : {&f.user, &f.owner}) {
      TPDFDocument doc;
      ASSERT_EQ(doc.LoadFromBytes(bytes, *password), 0);
      EXPECT_EQ(doc.EncryptionStatus(), 1);
      EXPECT_EQ(password == &f.owner, doc.Security.OwnerOK);
      EXPECT_EQ(StringValue(doc.Info()->GetValue("Title", true)), "Secret title");
      ASSERT_FALSE(doc.PageTree->ContentStreams().empty());
      TPDFStream* content = doc.PageTree->ContentStreams()[0];
      EXPECT_EQ(content->Data, "BT /F1 24 Tf 72 720 Td (Hello, secure world) Tj ET\n");
      EXPECT_EQ(StringValue(content->Dictionary()->GetValue("Note", false)), "note in a stream dictionary");
      EXPECT_NE(doc.XMPText().find("xmpmeta"), std::string::npos);
      EXPECT_EQ(doc.PageTree->PageCount(), 1);
    }
    TPDFDocument wrong;
    EXPECT_EQ(wrong.LoadFromBytes(bytes, u"wrong"), 1);
    EXPECT_TRUE(wrong.IndirectObjects.empty());
    TPDFDocument none;
    EXPECT_EQ(none.LoadFromBytes(bytes), f.user.empty() ? 0 : 1);
    if (f.user.empty()) {
      EXPECT_TRUE(none.Security.EmptyPasswordOpens);
    }
  }
}

// ---------------------------------------------------------------------------

TEST(DocumentPerformance, ThousandPagesLoadAndBoxesQuickly) {
  TestPdf pdf;
  std::string kids;
  for (int i = 0; i < 1000; ++i) {
    const int page = 3 + 2 * i;
    kids += std::to_string(page) + " 0 R ";
    pdf.Objects[page] = "<< /Type /Page /Parent 2 0 R /Contents " + std::to_string(page + 1) +
                        " 0 R /MediaBox [0 0 " + std::to_string(100 + i) + " 792] >>";
    pdf.Objects[page + 1] = "<< /Length 8 >>\nstream\n0 0 m S\nendstream";
  }
  pdf.Objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
  pdf.Objects[2] = "<< /Type /Pages /Count 1000 /Kids [" + kids + "] >>";
  const std::string bytes = pdf.Build();

  const auto start = std::chrono::steady_clock::now();
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromBytes(bytes), 0);
  const int32_t count = doc.PageTree->PageCount();
  double widths = 0;
  for (int32_t n = 1; n <= count; ++n) {
    auto* box = dynamic_cast<TPDFArray*>(doc.InheritedValue(doc.PageTree->GetPage(n), "MediaBox"));
    ASSERT_NE(box, nullptr);
    widths += TPDFRectangle(box).Width();
  }
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(count, 1000);
  EXPECT_EQ(widths, 1000 * 100 + 999 * 1000 / 2);
  RecordProperty("load_and_boxes_ms", std::to_string(ms));
  std::printf("1000-page load and boxes: %.1f ms\n", ms);
  EXPECT_LT(ms, 1000.0);
}
