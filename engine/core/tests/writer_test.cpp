/*
 * Checks the bytes a document writes on saving and that they load again with the same content. The
 * usual path is to build or read a PDF as a string, load it into a TPDFDocument, change it or not,
 * save it, inspect the text and load the result into a second document. Small input files come
 * from the shared fixture; odd ones, such as object streams and far-off object numbers, are put
 * together here byte by byte, so offsets and lengths must be kept in step with the text. Where
 * qpdf is installed, several tests also have it check the output. Encrypted inputs are read from
 * the test data directory.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <sys/wait.h>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/CorvaneDocument.h"
#include "engine/core/CorvanePageTree.h"
#include "engine/core/CorvaneUnicode.h"
#include "engine/core/PDFLimits.h"
#include "document_fixture.h"
#include "platform/PlatStreams.h"
#include "platform/PlatSystem.h"
#include "testing/TestSupport.h"

using namespace engine;
using doctest_fixture::OnePage;
using doctest_fixture::TestPdf;

namespace {

using testsupport::Quote;
using testsupport::ReadFile;
using testsupport::RunCommand;

// The temporary stream is destroyed at the end of the statement, which flushes and closes the
// file, so a command started next sees all the bytes.
void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A null pointer and an object of another type both give the marker text, so a comparison fails
// with a readable message instead of a crash. The marker has 14 characters, so a test for 16 bytes
// also proves that a string was there.
std::string StringValue(TPDFObject* obj) {
  auto* s = dynamic_cast<TPDFString*>(obj);
  return s ? s->Value() : std::string("<not a string>");
}

// A one-page file whose content stream is already marked as the engine's,
// so selecting the page adds no object.
TestPdf MarkedOnePage() {
  TestPdf pdf = OnePage();
  // "0 0 m 1 1 l" is exactly the 11 bytes Length states; change the two together.
  pdf.Objects[4] = "<< /Length 11 /LC /wRTV >>\nstream\n0 0 m 1 1 l\nendstream";
  return pdf;
}

// The table's lines after "xref\n" up to "trailer".
std::string XRefTable(const std::string& file) {
  // The newline in front keeps the search from stopping inside "startxref". 6 is the length of the
  // text searched for, so the result begins at the table's first subsection line.
  const size_t at = file.rfind("\nxref\n") + 6;
  return file.substr(at, file.find("trailer\n", at) - at);
}

// qpdf --check on bytes; its exit status (0 clean).
int QpdfCheck(const std::string& bytes, const std::string& password = {}) {
  // mkstemp writes the name it chose over the six X, so the path must be an array that can be
  // changed.
  char path[] = "/tmp/corvane_writer_XXXXXX";
  const int fd = ::mkstemp(path);
  // -1 is no status the tests accept, so a temp file that can't be made shows up as a failure, not
  // as a clean check.
  if (fd < 0) return -1;
  ::close(fd);
  WriteAll(path, bytes);
  // The password is quoted for the shell because it may be empty or hold bytes outside ASCII.
  const int status = RunCommand("qpdf --password=" + Quote(password) + " --check " + path + " >/dev/null 2>&1").status;
  ::unlink(path);
  return status;
}

// Object stream 10 holding 5 and 6, listed by a cross-reference stream 11
// (uncompressed, W [1 4 2]). sixIndex is the index the entry of 6 claims.
std::string ObjectStreamFile(int sixIndex, int sixStream = 10) {
  std::string out = "%PDF-1.5\n";
  std::map<int, size_t> at;
  auto add = [&](int n, const std::string& body) {
    // The offset is noted before the object is appended, since a cross-reference entry points at
    // the first digit of the object's number.
    at[n] = out.size();
    out += std::to_string(n) + " 0 obj\n" + body + "\nendobj\n";
  };
  add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  // Info6 makes the page refer to object 6, so it is reachable from the catalog.
  add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Contents 4 0 R /Info6 6 0 R >>");
  add(4, "<< /Length 0 /LC /wRTV >>\nstream\n\nendstream");
  // The head lists number and offset pairs: object 5 at 0 and object 6 at 7, counted from First.
  // The head "5 0 6 7 " takes 8 bytes, which is First, and "(five) " takes 7. A change to the text
  // must carry all these numbers along.
  const std::string objects = "5 0 6 7 (five) (six)";
  add(10, "<< /Type /ObjStm /N 2 /First 8 /Length " + std::to_string(objects.size()) + " >>\nstream\n" +
              objects + "\nendstream");
  // The cross-reference stream lists itself, so its offset must be known before the entries are
  // built. Nothing may be added to the file between here and the object.
  at[11] = out.size();
  std::string entries;
  // One entry is 7 bytes, as W [1 4 2] says: the type, then four bytes and two bytes with the high
  // byte first. Type 1 holds a file offset and a generation, type 2 the number of an object stream
  // and an index in it. Twelve entries make 84 bytes.
  auto entry = [&](int type, uint32_t field2, int field3) {
    entries += static_cast<char>(type);
    for (int shift = 24; shift >= 0; shift -= 8) entries += static_cast<char>((field2 >> shift) & 0xFF);
    entries += static_cast<char>((field3 >> 8) & 0xFF);
    entries += static_cast<char>(field3 & 0xFF);
  };
  for (int n = 0; n <= 11; ++n) {
    // 5 and 6 have no offset of their own in the map. Without these two branches they would be
    // listed as free, like 7, 8 and 9.
    if (n == 5) entry(2, 10, 0);
    else if (n == 6) entry(2, static_cast<uint32_t>(sixStream), sixIndex);
    else if (at.count(n)) entry(1, static_cast<uint32_t>(at[n]), 0);
    else entry(0, 0, n == 0 ? 65535 : 0);
  }
  out += "11 0 obj\n<< /Type /XRef /Size 12 /W [1 4 2] /Root 1 0 R /Length " + std::to_string(entries.size()) +
         " >>\nstream\n" + entries + "\nendstream\nendobj\n";
  out += "startxref\n" + std::to_string(at[11]) + "\n%%EOF\n";
  return out;
}

}  // namespace

TEST(DocumentWriter, NewDocumentLayout) {
  plat::FixNow(1700000000);
  TPDFDocument doc;
  ASSERT_TRUE(doc.NewDocumentSkeleton());
  const std::string file = doc.SaveToString();
  plat::UnfixNow();
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(file.substr(0, 15), "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
  EXPECT_EQ(file.substr(15, 8), "1 0 obj\n");  // Pages first
  EXPECT_NE(file.find("4 0 obj\n"), std::string::npos);
  // 1..4: nothing was drawn, so the page has no content stream.
  EXPECT_EQ(XRefTable(file).substr(0, 24), "0 5\n0000000000 65535 f \n");
  const size_t trailer = file.find("trailer\n");
  const size_t size = file.find("/Size", trailer), root = file.find("/Root", trailer),
               info = file.find("/Info", trailer), id = file.find("/ID", trailer);
  EXPECT_LT(size, root);
  EXPECT_LT(root, info);
  EXPECT_LT(info, id);
  const size_t startxref = file.rfind("startxref\n");
  // The number after startxref must be the byte offset of the table, so the text found there has
  // to begin with "xref".
  EXPECT_EQ(file.substr(std::stoul(file.substr(startxref + 10)), 5), "xref\n");
  EXPECT_EQ(file.substr(file.size() - 6), "%%EOF\n");

  TPDFDocument again;
  ASSERT_EQ(again.LoadFromBytes(file), 0);
  EXPECT_EQ(again.PageTree->PageCount(), 1);
  // 612 by 792 points is US Letter: 8.5 by 11 inches at 72 points to the inch.
  EXPECT_EQ(again.PageTree->PageWidth(), 612);
  EXPECT_EQ(again.PageTree->PageHeight(), 792);
  EXPECT_EQ(again.Pages()->ObjectNumber, 1);
  EXPECT_EQ(again.Root()->ObjectNumber, 3);
  EXPECT_EQ(again.Info()->ObjectNumber, 4);
  TPDFArray* ids = again.GetID();
  ASSERT_EQ(ids->Count(), 2);
  EXPECT_EQ(StringValue(ids->ItemAt(0)).size(), 16u);
  // The two parts of a file identifier start out equal; the second is the one meant to change with
  // later versions of the file.
  EXPECT_EQ(StringValue(ids->ItemAt(0)), StringValue(ids->ItemAt(1)));
  if (testsupport::HaveTool("qpdf")) {
    EXPECT_EQ(QpdfCheck(file), 0);
  }
}

TEST(DocumentWriter, InfoTextAndXMPInStep) {
  struct Case {
    const char* name;
    std::u16string value;
    // The same title has up to three forms. Characters that PDFDocEncoding holds take one byte
    // each (E9 for é), while Ω has no code there and turns the whole text into FE FF and UTF-16
    // with the high byte first. The XMP packet holds UTF-8 either way.
    std::string bytes;     // stored in Info
    std::string xmpUtf8;   // found in the packet
  };
  const Case cases[] = {
      {"PDFDocEncoding", u"\u00e9t\u00e9", "\xE9t\xE9", "\xC3\xA9t\xC3\xA9"},
      {"outside PDFDocEncoding", u"\u03a9", std::string("\xFE\xFF\x03\xA9", 4), "\xCE\xA9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPDFDocument doc;
    ASSERT_TRUE(doc.NewDocumentSkeleton());
    doc.SetInfo("Title", c.value);
    EXPECT_EQ(StringValue(doc.Info()->GetValue("Title", true)), c.bytes);
    const std::string xmp = doc.XMPText();
    EXPECT_NE(xmp.find("dc:title"), std::string::npos) << xmp;
    EXPECT_NE(xmp.find(c.xmpUtf8), std::string::npos) << xmp;
    // A second change replaces the same string object in place.
    TPDFObject* before = doc.Info()->GetValue("Title", true);
    // Comparing the pointers shows that other holders of the string object see the new title as
    // well.
    doc.SetInfo("Title", u"again");
    EXPECT_EQ(doc.Info()->GetValue("Title", true), before);
    EXPECT_NE(doc.XMPText().find("again"), std::string::npos);

    TPDFDocument reloaded;
    ASSERT_EQ(reloaded.LoadFromBytes(doc.SaveToString()), 0);
    EXPECT_EQ(StringValue(reloaded.Info()->GetValue("Title", true)), "again");
    EXPECT_NE(reloaded.XMPText().find("again"), std::string::npos);
  }

  // A malformed stored packet stays as stored; Info changes still save.
  TestPdf pdf = MarkedOnePage();
  pdf.Objects[1] = "<< /Type /Catalog /Pages 2 0 R /Metadata 5 0 R >>";
  // "<x:broken" is the 9 bytes of Length and has no closing bracket, so it can't be parsed as XML.
  pdf.Objects[5] = "<< /Type /Metadata /Subtype /XML /Length 9 >>\nstream\n<x:broken\nendstream";
  TPDFDocument broken;
  ASSERT_EQ(broken.LoadFromBytes(pdf.Build()), 0);
  broken.SetInfo("Producer", u"tester");
  EXPECT_EQ(broken.XMPText(), "<x:broken");
  EXPECT_EQ(StringValue(broken.Info()->GetValue("Producer", true)), "tester");
  EXPECT_FALSE(broken.SaveToString().empty());

  // An Info value stored as a stream becomes a string.
  pdf.Objects[6] = "<< /Length 3 >>\nstream\nabc\nendstream";
  // The fixture still holds the broken packet from above. Author is a reference to stream 6 inside
  // an Info dictionary written directly in the trailer.
  pdf.TrailerExtra = "/Info << /Author 6 0 R >>";
  TPDFDocument streamed;
  ASSERT_EQ(streamed.LoadFromBytes(pdf.Build()), 0);
  streamed.SetInfoRaw("Author", "me");
  EXPECT_EQ(StringValue(streamed.Info()->GetValue("Author", true)), "me");
}

TEST(DocumentWriter, SparseNumbersMakeSmallTables) {
  TestPdf pdf = MarkedOnePage();
  // Numbers 5 and 6 are left out on purpose, which makes a gap in the table.
  pdf.Objects[7] = "(seven)";
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromBytes(pdf.Build()), 0);
  std::string file = doc.SaveToString();
  // Objects 1-4 and 7: eight entries, 5 and 6 free.
  const std::string table = XRefTable(file);
  EXPECT_EQ(table.substr(0, 4), "0 8\n");
  // 4 bytes for the line "0 8" and five entries of 20 lead to entry 5; the 40 bytes after that are
  // entries 5 and 6.
  EXPECT_EQ(table.substr(4 + 5 * 20, 40), "0000000000 00000 f \n0000000000 00000 f \n");
  EXPECT_NE(file.find("/Size 8"), std::string::npos);

  // One object numbered two billion, past the highest number a file may
  // use: written under the lowest number the document leaves unused, with
  // a table of the numbers used, not of two billion entries.
  TestPdf big = MarkedOnePage();
  big.Objects[2000000000] = "(far)";
  std::string bytes;
  {
    // Build by hand: the fixture builder would list every number.
    TestPdf small = MarkedOnePage();
    bytes = small.Build();
    const size_t xref = bytes.find("xref\n");
    const std::string obj = "2000000000 0 obj\n(far)\nendobj\n";
    // Inserted where the table began, the object takes over the old offset of the table. The
    // objects before it keep their offsets, and the table moves back by the length of the new
    // object.
    bytes.insert(xref, obj);
    char line[32];
    // An entry is exactly 20 bytes: ten digits, a blank, five digits, a blank, the letter, a blank
    // and a newline.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", xref);
    // A second subsection with one entry lists the far number, so the numbers between need no
    // lines.
    bytes.insert(bytes.find("trailer\n"), "2000000000 1\n" + std::string(line));
    // startxref must follow the table to its new place, the old offset plus the length of the
    // inserted object.
    bytes.replace(bytes.rfind("startxref\n") + 10, std::string::npos,
                  std::to_string(xref + obj.size()) + "\n%%EOF\n");
  }
  TPDFDocument far;
  ASSERT_EQ(far.LoadFromBytes(bytes), 0);
  file = far.SaveToString();
  // A table with a line for each number up to two billion would take about 40 GB.
  EXPECT_LT(file.size(), 4096u);
  EXPECT_EQ(file.find("2000000000"), std::string::npos);
  const size_t text = file.find(" obj\n(far)");
  ASSERT_NE(text, std::string::npos);
  // Goes back from the object's text to the start of its line and reads the new number there; stoi
  // stops at the blank after it.
  const int32_t standIn = std::stoi(file.substr(file.rfind('\n', text) + 1));
  // Asked of the document that was loaded, not of the saved file. Had the number been in use
  // there, two objects would now share it.
  EXPECT_EQ(far.ObjectByNumber(standIn), nullptr) << "the number was unused";
  TPDFDocument again;
  ASSERT_EQ(again.LoadFromBytes(file), 0);
  EXPECT_EQ(StringValue(again.ObjectByNumber(standIn)), "far");
  if (testsupport::HaveTool("qpdf")) {
    EXPECT_EQ(QpdfCheck(file), 0);
  }
}

// A large stream nothing has parsed is written from the file a block at a
// time: the file is the same, byte for byte, as when the stream was parsed
// and written from memory, however its Length is given; objects that
// refer to it and its neighbours are untouched.
TEST(DocumentWriter, LargeStreamsPassedFromTheFileWriteTheSameBytes) {
  // The size is above the limit for passing a stream through, and the odd 333 bytes should leave a
  // last block that is not full.
  std::string data(static_cast<size_t>(kMinPassedStreamBytes) + 333, '\0');
  // i * 131 alone repeats every 256 bytes. The slow term i / 977 shifts the pattern, so a block
  // that is lost, doubled or misplaced changes the data.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 131 + i / 977) % 256);
  const std::string n = std::to_string(data.size());
  struct Case {
    const char* name;
    // In the second row 6 0 R is the number object with the true length, and 9 0 R names an object
    // the file doesn't have. The last two rows give a Length 20 bytes too small and one twice too
    // large.
    std::string dictionary;
    std::string tail;
  } cases[] = {
      {"Length as it stands", "<< /Type /EmbeddedFile /Length " + n + " /Params << /Size " + n + " >> >>", "\n"},
      {"Length by reference", "<< /Length 6 0 R /Ref 4 0 R /Gone 9 0 R >>", "\r\n"},
      {"Length a little short", "<< /Length " + std::to_string(data.size() - 20) + " >>", "\n"},
      {"Length past the object", "<< /Length " + std::to_string(data.size() * 2) + " >>", "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestPdf pdf = MarkedOnePage();
    pdf.Objects[5] = c.dictionary + "\nstream\n" + data + c.tail + "endstream";
    pdf.Objects[6] = n;
    pdf.Objects[7] = "<< /F 5 0 R >>";
    // The trailer refers to 7 and 7 refers to 5, so the stream is in use though no page mentions
    // it.
    pdf.TrailerExtra = "/Attached 7 0 R";
    const std::string file = pdf.Build();
    TPDFDocument parsed;
    ASSERT_EQ(parsed.LoadFromBytes(file), 0);
    // Asking for object 5 parses it, and this is the one difference between the two documents.
    // passed must be saved before anything asks it for that object, or both would take the same
    // path.
    ASSERT_NE(dynamic_cast<TPDFStream*>(parsed.ObjectByNumber(5)), nullptr);
    TPDFDocument passed;
    ASSERT_EQ(passed.LoadFromBytes(file), 0);
    const std::string written = passed.SaveToString();
    // EXPECT_TRUE on the comparison keeps two whole binary files out of the failure message.
    EXPECT_TRUE(written == parsed.SaveToString());
    TPDFDocument again;
    ASSERT_EQ(again.LoadFromBytes(written), 0);
    auto* stream = dynamic_cast<TPDFStream*>(again.ObjectByNumber(5));
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->Data.size(), dynamic_cast<TPDFStream*>(parsed.ObjectByNumber(5))->Data.size());
  }
}

TEST(DocumentWriter, FullRewriteOfLoopingSectionsLinksToNoOldSection) {
  // With startxref broken the table is rebuilt and the trailer found keeps
  // the old Prev; the rewrite has one table and must not point past itself.
  for (bool brokenStart : {false, true}) {
    SCOPED_TRACE(brokenStart ? "table rebuilt" : "chain read to the repeat");
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromBytes(doctest_fixture::LoopedSections(brokenStart)), 0);
    EXPECT_EQ(doc.PageTree->PageCount(), 2);
    const std::string file = doc.SaveToString();
    // A Prev kept from the old file would be an offset into bytes that are not in the new one. The
    // search starts at the last trailer, so text in the objects can't match.
    const std::string trailer = file.substr(file.rfind("trailer\n"));
    EXPECT_EQ(trailer.find("/Prev"), std::string::npos) << trailer;
    EXPECT_EQ(trailer.find("/XRefStm"), std::string::npos) << trailer;
    TPDFDocument again;
    ASSERT_EQ(again.LoadFromBytes(file), 0);
    EXPECT_EQ(again.PageTree->PageCount(), 2);
    if (testsupport::HaveTool("qpdf")) {
      EXPECT_EQ(QpdfCheck(file), 0);
    }
  }
}

TEST(DocumentWriter, ObjectStreamsAndXRefStreamsBecomePlain) {
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromBytes(ObjectStreamFile(1)), 0);
  EXPECT_EQ(StringValue(doc.ObjectByNumber(5)), "five");
  EXPECT_EQ(StringValue(doc.ObjectByNumber(6)), "six");
  // An object taken from an object stream carries its own number, not that of the stream it was
  // stored in.
  EXPECT_EQ(doc.ObjectByNumber(6)->ObjectNumber, 6);
  // The dictionary of the cross-reference stream serves as the trailer. Keys that describe the
  // stream itself must go, or the plain trailer written later would describe a stream that is not
  // there.
  for (const char* key : {"Type", "W", "Index", "Length", "Filter", "Prev"})
    EXPECT_EQ(doc.Trailer->IndexOfKey(key), -1) << key;

  const std::string file = doc.SaveToString();
  EXPECT_EQ(file.find("/ObjStm"), std::string::npos);
  EXPECT_NE(file.find("5 0 obj\n(five)"), std::string::npos);
  // The object stream's number is a free entry; the cross-reference stream
  // stays as an object nothing refers to.
  const std::string table = XRefTable(file);
  // Steps over the subsection line, then over ten entries of 20 bytes, to reach entry 10.
  EXPECT_EQ(table.substr(table.find('\n') + 1 + 10 * 20, 20), "0000000000 00000 f \n");
  EXPECT_NE(file.find("11 0 obj\n"), std::string::npos);
  const std::string trailer = file.substr(file.find("trailer\n"));
  for (const char* key : {"/Type", "/W ", "/Index", "/Length", "/Filter", "/Prev", "/XRefStm"})
    EXPECT_EQ(trailer.find(key), std::string::npos) << key;
  TPDFDocument again;
  ASSERT_EQ(again.LoadFromBytes(file), 0);
  EXPECT_EQ(StringValue(again.ObjectByNumber(6)), "six");
  if (testsupport::HaveTool("qpdf")) {
    EXPECT_EQ(QpdfCheck(file), 0);
  }

  // An entry whose index names another object's slot: the object is found
  // where the stream's head lists it.
  TPDFDocument wrong;
  // Index 0 is the slot of object 5, so trusting it would give "five" for object 6.
  ASSERT_EQ(wrong.LoadFromBytes(ObjectStreamFile(0)), 0);
  EXPECT_EQ(StringValue(wrong.ObjectByNumber(6)), "six");
  EXPECT_EQ(StringValue(wrong.ObjectByNumber(5)), "five");

  // An entry that names the catalog as its object stream: the catalog is
  // still written.
  TPDFDocument misnamed;
  ASSERT_EQ(misnamed.LoadFromBytes(ObjectStreamFile(0, 1)), 0);
  // An object that can't be found in the stream named comes back as a null object, not as a null
  // pointer, so callers can still use the result.
  EXPECT_NE(dynamic_cast<TPDFNull*>(misnamed.ObjectByNumber(6)), nullptr);
  TPDFDocument reloaded;
  ASSERT_EQ(reloaded.LoadFromBytes(misnamed.SaveToString()), 0);
  EXPECT_EQ(reloaded.PageTree->PageCount(), 1);
}

TEST(DocumentWriter, HeaderVersion) {
  struct Case {
    const char* file;  // encrypted fixture, or empty for a plain file
    const char* expected;
  };
  const Case cases[] = {
      {"", "1.4"},
      {"r4-rc4-128.pdf", "1.5"},
      {"r4-aes-128.pdf", "1.6"},
      {"r5-aes-256.pdf", "1.7"},
      {"r6-aes-256.pdf", "2.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TPDFDocument doc;
    // An empty name picks the plain file. The password given below is passed for that one too and
    // does no harm there.
    const std::string bytes = *c.file ? ReadFile(std::string(CORVANE_TEST_DATA) + "/encrypted/" + c.file)
                                      : MarkedOnePage().Build();
    ASSERT_EQ(doc.LoadFromBytes(bytes, u"user"), 0);
    // An empty version drops the one read from the file and leaves the choice to the writer. It
    // then depends on the encryption: 1.4 for none, up to 2.0 for the r6 file.
    doc.SetVersion("");
    EXPECT_EQ(doc.SaveToString().substr(0, 9), std::string("%PDF-") + c.expected + "\n");
  }
  TPDFDocument kept;
  ASSERT_EQ(kept.LoadFromBytes(MarkedOnePage().Build()), 0);
  // A version set by the caller is written as given, even when it is lower than the writer's own
  // 1.4.
  kept.SetVersion("1.3");
  EXPECT_EQ(kept.SaveToString().substr(0, 9), "%PDF-1.3\n");
}

TEST(DocumentWriter, EncryptedRoundTrip) {
  struct Fixture {
    const char* file;
    std::u16string user, owner;
    std::string qpdfPassword;  // as qpdf takes it on the command line
  };
  const Fixture fixtures[] = {
      {"r2-rc4-40.pdf", u"user", u"owner", "user"},
      {"r2-rc4-40-empty-user.pdf", u"", u"owner", ""},
      {"r3-rc4-128.pdf", u"user", u"owner", "user"},
      {"r4-rc4-128.pdf", u"user", u"owner", "user"},
      {"r4-aes-128.pdf", u"user", u"owner", "user"},
      {"r4-aes-128-clear-metadata.pdf", u"user", u"owner", "user"},
      {"r5-aes-256.pdf", u"user", u"owner", "user"},
      {"r6-aes-256.pdf", u"user", u"owner", "user"},
      {"r6-aes-256-utf8.pdf", u"p\u00e4ssw\u00f6rd", u"\u00d6wner\u03a9", "p\xC3\xA4ssw\xC3\xB6rd"},
  };
  const bool qpdf = testsupport::HaveTool("qpdf");
  for (const Fixture& f : fixtures) {
    const std::string bytes = ReadFile(std::string(CORVANE_TEST_DATA) + "/encrypted/" + f.file);
    for (const std::u16string* password : {&f.user, &f.owner}) {
      // The addresses are compared, not the texts, so the label is right whatever the two
      // passwords hold.
      SCOPED_TRACE(std::string(f.file) + (password == &f.user ? " user" : " owner"));
      TPDFDocument doc;
      ASSERT_EQ(doc.LoadFromBytes(bytes, *password), 0);
      const int32_t encryptNumber = doc.Security.EncryptObjectNumber;
      // The number is used below to fetch the encryption dictionary before and after saving, so it
      // has to be an indirect object.
      ASSERT_GT(encryptNumber, 0);
      // Dictionary and content are noted before the save. The dictionary must come out unchanged,
      // because the key is derived with the help of its entries and a change could lock out both
      // passwords.
      const std::string encryptText = doc.ObjectByNumber(encryptNumber)->WriteToString();
      const std::string content = doc.PageTree->ContentStreams().at(0)->Data;
      const std::string saved = doc.SaveToString();
      ASSERT_FALSE(saved.empty());
      // Strings are written encrypted, and memory keeps the clear text.
      EXPECT_EQ(saved.find("Secret title"), std::string::npos);
      EXPECT_EQ(StringValue(doc.Info()->GetValue("Title", true)), "Secret title");

      // Each file is opened with either password and the result again with either, four
      // combinations, so a save made under one password must still let the other one in.
      for (const std::u16string* again : {&f.user, &f.owner}) {
        TPDFDocument reloaded;
        ASSERT_EQ(reloaded.LoadFromBytes(saved, *again), 0);
        EXPECT_EQ(StringValue(reloaded.Info()->GetValue("Title", true)), "Secret title");
        EXPECT_EQ(reloaded.PageTree->ContentStreams().at(0)->Data, content);
        EXPECT_EQ(reloaded.ObjectByNumber(encryptNumber)->WriteToString(), encryptText);
        EXPECT_NE(reloaded.XMPText().find("xmpmeta"), std::string::npos);
      }
      if (qpdf) {
        EXPECT_EQ(QpdfCheck(saved, f.qpdfPassword), 0);
      }
    }
  }
}

// Here SetInfo changes just the Info string: the XMP packet keeps its text and no object is added.
// In the plain documents of InfoTextAndXMPInStep the packet follows the change.
TEST(DocumentWriter, InfoOfEncryptedDocumentLeavesMetadataAlone) {
  const std::string bytes = ReadFile(std::string(CORVANE_TEST_DATA) + "/encrypted/r4-aes-128.pdf");
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromBytes(bytes, u"user"), 0);
  const std::string xmp = doc.XMPText();
  const size_t objects = doc.IndirectObjects.size();
  doc.SetInfo("Title", u"Changed");
  EXPECT_EQ(StringValue(doc.Info()->GetValue("Title", true)), "Changed");
  EXPECT_EQ(doc.XMPText(), xmp);
  EXPECT_EQ(doc.IndirectObjects.size(), objects);
  TPDFDocument reloaded;
  ASSERT_EQ(reloaded.LoadFromBytes(doc.SaveToString(), u"user"), 0);
  EXPECT_EQ(StringValue(reloaded.Info()->GetValue("Title", true)), "Changed");
}

TEST(DocumentWriter, SaveToFileReplacesTheTargetOnlyWhenComplete) {
  char dir[] = "/tmp/corvane_save_XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const std::string target = std::string(dir) + "/out.pdf";
  // Lists the directory afresh on each call, so a work file left behind by a save shows up next to
  // out.pdf. Names that begin with a dot are passed over, "." and ".." among them.
  auto entries = [&] {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir)) {
      while (dirent* e = ::readdir(d))
        if (e->d_name[0] != '.') names.push_back(e->d_name);
      ::closedir(d);
    }
    return names;
  };

  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromBytes(MarkedOnePage().Build()), 0);
  ASSERT_TRUE(doc.SaveToFile(Utf8ToWide(target)));
  // Saving to a file and to a string must give the same bytes, also when the same document is
  // saved twice in a row.
  EXPECT_EQ(ReadFile(target), doc.SaveToString());
  EXPECT_EQ(entries(), std::vector<std::string>{"out.pdf"});

  // An object that cannot be written: the save fails and the old file stays.
  WriteAll(target, "previous contents");
  auto* array = dynamic_cast<TPDFArray*>(doc.Structure->NewArray());
  array->Add(doc.Structure->NewNumeric(1));
  doc.Root()->SetValue("Loop", array);
  // The array now contains itself and hangs from the catalog, so writing it would never come to an
  // end. The writer has to notice this and give up.
  array->Add(array);
  EXPECT_FALSE(doc.SaveToFile(Utf8ToWide(target)));
  EXPECT_EQ(ReadFile(target), "previous contents");
  EXPECT_EQ(entries(), std::vector<std::string>{"out.pdf"});
  // SaveToString reports a failure with an empty string, where SaveToFile returns false.
  EXPECT_TRUE(doc.SaveToString().empty());

  // The folder "missing" doesn't exist; the save must return false and not create it.
  EXPECT_FALSE(doc.SaveToFile(Utf8ToWide(std::string(dir) + "/missing/out.pdf")));
  ::unlink(target.c_str());
  ::rmdir(dir);
}

TEST(DocumentWriter, IDIsMadeOnlyWhenMissing) {
  TestPdf pdf = MarkedOnePage();
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromBytes(pdf.Build()), 0);
  TPDFArray* id = doc.GetID();
  ASSERT_EQ(id->Count(), 2);
  EXPECT_EQ(StringValue(id->ItemAt(0)).size(), 16u);
  // The identifier is made on the first call and kept. A second call returns the same array, so
  // the value stays the same for the life of the document.
  EXPECT_EQ(doc.GetID(), id);

  pdf.TrailerExtra = "/ID [<00112233> <44556677>]";
  TPDFDocument kept;
  ASSERT_EQ(kept.LoadFromBytes(pdf.Build()), 0);
  // The hex text <00112233> stands for four bytes. The length is passed because the first byte is
  // zero, where a plain C string would end.
  EXPECT_EQ(StringValue(kept.GetID()->ItemAt(0)), std::string("\x00\x11\x22\x33", 4));
}
