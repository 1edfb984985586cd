#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <tuple>
#include <string>
#include <vector>

#include "engine/core/CorvaneFlate.h"
#include "engine/core/CorvaneSmartReader.h"
#include "engine/core/PDFLimits.h"
#include "platform/PlatStreams.h"

namespace engine {
namespace {

// A file with objects in the given order, one classic table covering 0..max
// (missing numbers free) and a trailer holding Root 1 0 R, `extra` and, when
// prev >= 0, a Prev link. Entries end with `eol` (two bytes: 20-byte entries).
struct Built {
  std::string bytes;
  std::map<int, size_t> offsets;
  size_t xref = 0;
};

std::string TableEntry(size_t offset, int generation, char kind, const std::string& eol) {
  char line[32];
  std::snprintf(line, sizeof line, "%010zu %05d %c", offset, generation, kind);
  return line + eol;
}

Built AppendSection(Built built, const std::vector<std::pair<int, std::string>>& objects,
                    const std::string& extra, bool fullTable, const std::string& eol = "\r\n") {
  const long prev = built.bytes.empty() ? -1 : static_cast<long>(built.xref);
  if (built.bytes.empty()) built.bytes = "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n";
  std::map<int, size_t> section;
  int highest = 0;
  for (const auto& [number, body] : objects) {
    section[number] = built.bytes.size();
    built.offsets[number] = built.bytes.size();
    built.bytes += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
    highest = std::max(highest, number);
  }
  built.xref = built.bytes.size();
  built.bytes += "xref\n";
  if (fullTable) {
    built.bytes += "0 " + std::to_string(highest + 1) + "\n";
    built.bytes += TableEntry(0, 65535, 'f', eol);
    for (int n = 1; n <= highest; ++n) {
      const auto it = section.find(n);
      built.bytes += it == section.end() ? TableEntry(0, 1, 'f', eol) : TableEntry(it->second, 0, 'n', eol);
    }
  } else {
    for (const auto& [number, offset] : section)
      built.bytes += std::to_string(number) + " 1\n" + TableEntry(offset, 0, 'n', eol);
  }
  built.bytes += "trailer\n<< /Size " + std::to_string(highest + 1) + " /Root 1 0 R " + extra;
  if (prev >= 0) built.bytes += " /Prev " + std::to_string(prev);
  built.bytes += " >>\nstartxref\n" + std::to_string(built.xref) + "\n%%EOF\n";
  return built;
}

Built BuildPdf(const std::vector<std::pair<int, std::string>>& objects, const std::string& extra = "",
               const std::string& eol = "\r\n") {
  return AppendSection({}, objects, extra, true, eol);
}

const std::vector<std::pair<int, std::string>> kBasicObjects = {
    {1, "<< /Type /Catalog /Pages 2 0 R >>"},
    {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
    {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>"},
    {4, "<< /Length 5 >>\nstream\nABCDE\nendstream"},
    {5, "(info)"},
};

// A reader over bytes kept alive with it.
struct Open {
  explicit Open(std::string bytes) {
    stream.SetBytes(std::move(bytes));
    reader = std::make_unique<TSmartPDFReader>(stream);
  }
  plat::TMemoryStream stream;
  std::unique_ptr<TSmartPDFReader> reader;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string TypeOf(TPDFObject* obj) {
  if (auto* s = dynamic_cast<TPDFStream*>(obj)) return s->Dictionary()->TypeName();
  auto* d = dynamic_cast<TPDFDictionary*>(obj);
  return d ? d->TypeName() : std::string();
}

TEST(SmartReader, ReadsObjectsOnDemandThroughCacheOrIntoCallerStructure) {
  Open f(BuildPdf(kBasicObjects).bytes);
  TSmartPDFReader& r = *f.reader;
  ASSERT_EQ(r.Status, TSmartPDFReader::StatusReady);
  EXPECT_EQ(r.Version, "1.4");
  EXPECT_FALSE(r.Encrypted);
  EXPECT_FALSE(r.HasXRefStream);
  EXPECT_EQ(r.HighestObjectNumber(), 5);
  ASSERT_NE(r.NewestTrailer, nullptr);

  TPDFObject* catalog = r.GetObject(1, nullptr);
  EXPECT_EQ(TypeOf(catalog), "Catalog");
  EXPECT_EQ(r.GetObject(1, nullptr), catalog) << "second read comes from the cache";
  EXPECT_EQ(catalog->Owner, &r.Structure());
  EXPECT_TRUE(catalog->IsIndirect);
  EXPECT_EQ(catalog->ObjectNumber, 1);
  // References inside the reader's structure resolve through the reader.
  auto* pages = dynamic_cast<TPDFDictionary*>(static_cast<TPDFDictionary*>(catalog)->GetValue("Pages", true));
  EXPECT_EQ(TypeOf(pages), "Pages");

  TPDFStructure mine;
  TPDFObject* a = r.GetObject(3, &mine);
  TPDFObject* b = r.GetObject(3, &mine);
  EXPECT_NE(a, b) << "caller structures get a fresh parse";
  EXPECT_EQ(a->Owner, &mine);
  EXPECT_EQ(TypeOf(a), "Page");

  auto* stream = dynamic_cast<TPDFStream*>(r.GetObject(4, &mine));
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->Data, "ABCDE");
  auto* str = dynamic_cast<TPDFString*>(r.GetObject(5, &mine));
  ASSERT_NE(str, nullptr);
  EXPECT_EQ(str->Value(), "info");

  for (int32_t n : {0, -1, 6, 1000}) EXPECT_EQ(r.GetObject(n, &mine), nullptr) << n;
  EXPECT_EQ(r.Generation(3), 0);
  EXPECT_EQ(r.Generation(99), 0);
}

TEST(SmartReader, HeaderVersions) {
  const std::string body = BuildPdf(kBasicObjects).bytes.substr(8);  // after "%PDF-1.4"
  struct Case {
    const char* name;
    std::string head;
    uint8_t status;
    const char* version;
  };
  const Case cases[] = {
      {"plain header", "%PDF-1.7", TSmartPDFReader::StatusReady, "1.7"},
      {"PostScript wrapper", "%!PS-Adobe-3.0 PDF-1.3", TSmartPDFReader::StatusReady, "1.3"},
      {"two points are no number", "%PDF-1.4.", TSmartPDFReader::StatusNoHeader, ""},
      // as the document loader reads it: the file opens, without a version
      {"no digits", "%PDF-x.y", TSmartPDFReader::StatusReady, ""},
      // no marker at all: read for what its objects hold, without a version
      {"no header at all", "%XYZ-1.4", TSmartPDFReader::StatusReady, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every offset moves with the header, so keep its length.
    std::string head = c.head;
    std::string bytes = BuildPdf(kBasicObjects).bytes;
    bytes.replace(0, 8, head);
    const long shift = static_cast<long>(head.size()) - 8;
    if (shift != 0) {
      // Re-point startxref; object offsets stay tolerable for this check.
      const Built b = BuildPdf(kBasicObjects);
      bytes = head + b.bytes.substr(8);
      const size_t sx = bytes.rfind("startxref\n") + 10;
      bytes.replace(sx, bytes.find('\n', sx) - sx, std::to_string(b.xref + shift));
    }
    Open f(bytes);
    EXPECT_EQ(f.reader->Status, c.status);
    EXPECT_EQ(f.reader->Version, c.version);
  }
}

// Broken chains in files that hold objects are rebuilt (see recover_test);
// without any object there is nothing to rebuild from.
TEST(SmartReader, BrokenChainsGiveStatus2) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  const std::string good = BuildPdf(kBasicObjects).bytes;
  std::string noStartXRef = good;
  noStartXRef.replace(noStartXRef.rfind("startxref"), 9, "startxrex");
  std::string badPrev = good;
  badPrev.replace(badPrev.rfind(" >>\nstartxref"), 0, " /Prev 3");
  for (const std::string& rebuilt : {noStartXRef, badPrev}) {
    Open f(rebuilt);
    EXPECT_EQ(f.reader->Status, TSmartPDFReader::StatusReady);
    EXPECT_TRUE(f.reader->Recovered);
  }
  const Case cases[] = {
      {"header only", "%PDF-1.4\n"},
      {"startxref past the end", "%PDF-1.4\nstartxref\n99999\n%%EOF\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open f(c.bytes);
    EXPECT_EQ(f.reader->Status, TSmartPDFReader::StatusNoXRef);
  }
}

TEST(SmartReader, TableShapes) {
  // 19-byte entries (one-byte line end) read like 20-byte ones.
  for (const std::string eol : {"\r\n", " \n", "\n"}) {
    SCOPED_TRACE(eol.size());
    Open f(BuildPdf(kBasicObjects, "", eol).bytes);
    ASSERT_EQ(f.reader->Status, TSmartPDFReader::StatusReady);
    for (int n = 1; n <= 5; ++n) EXPECT_NE(f.reader->GetObject(n, nullptr), nullptr) << n;
    EXPECT_EQ(TypeOf(f.reader->GetObject(3, nullptr)), "Page");
  }
  // startxref a few bytes before "xref", or into the end of "startxref".
  const Built b = BuildPdf(kBasicObjects);
  for (long delta : {-3L, 4L}) {
    SCOPED_TRACE(delta);
    std::string bytes = b.bytes;
    const size_t sx = bytes.rfind("startxref\n") + 10;
    bytes.replace(sx, bytes.find('\n', sx) - sx, std::to_string(static_cast<long>(b.xref) + delta));
    Open f(bytes);
    ASSERT_EQ(f.reader->Status, TSmartPDFReader::StatusReady);
    EXPECT_EQ(TypeOf(f.reader->GetObject(1, nullptr)), "Catalog");
  }
}

TEST(SmartReader, ShiftedTableIsRenumbered) {
  // First subsection starts at 1 but lists the free head entry first.
  Built b = BuildPdf(kBasicObjects);
  const size_t table = b.bytes.find("xref\n0 6\n");
  ASSERT_NE(table, std::string::npos);
  b.bytes.replace(table, 9, "xref\n1 6\n");
  Open f(b.bytes);
  TSmartPDFReader& r = *f.reader;
  ASSERT_EQ(r.Status, TSmartPDFReader::StatusReady);
  EXPECT_EQ(r.HighestObjectNumber(), 5);
  EXPECT_EQ(TypeOf(r.GetObject(1, nullptr)), "Catalog");
  EXPECT_EQ(TypeOf(r.GetObject(3, nullptr)), "Page");
  EXPECT_EQ(r.Entry(4).Number, 4);
  EXPECT_NE(dynamic_cast<TPDFStream*>(r.GetObject(4, nullptr)), nullptr);
}

TEST(SmartReader, NewerSectionWinsAndTrailersChain) {
  Built b = BuildPdf(kBasicObjects, "/Info 5 0 R /ID [<00112233445566778899aabbccddeeff> <00>]");
  b = AppendSection(b, {{3, "<< /Type /Page /Parent 2 0 R /Rotate 90 >>"}, {6, "(new)"}}, "", false);
  Open f(b.bytes);
  TSmartPDFReader& r = *f.reader;
  ASSERT_EQ(r.Status, TSmartPDFReader::StatusReady);
  ASSERT_EQ(r.Trailers().size(), 2u);
  EXPECT_EQ(r.NewestTrailer, r.Trailers().front());
  auto* page = dynamic_cast<TPDFDictionary*>(r.GetObject(3, nullptr));
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->GetInteger("Rotate", 0), 90);
  EXPECT_EQ(TypeOf(r.GetObject(2, nullptr)), "Pages") << "older objects still read";
  EXPECT_EQ(r.HighestObjectNumber(), 6);
  // Info only sits in the older trailer.
  ASSERT_NE(r.TrailerReference("Info"), nullptr);
  EXPECT_EQ(r.TrailerReference("Info")->ObjectNumber, 5);
  EXPECT_EQ(r.TrailerDictionary("Info"), nullptr) << "object 5 is a string";
  EXPECT_EQ(TypeOf(r.TrailerDictionary("Root")), "Catalog");

  r.PrepareTrailer();
  TPDFDictionary* t = r.NewestTrailer;
  EXPECT_EQ(t->GetInteger("Size", 0), 7);
  EXPECT_EQ(t->GetValue("Prev", false), nullptr);
  auto* info = dynamic_cast<TPDFIndRef*>(t->GetValue("Info", false));
  ASSERT_NE(info, nullptr) << "Info taken from the older trailer";
  EXPECT_EQ(info->ObjectNumber, 5);
}

TEST(SmartReader, PrepareTrailerIdentifiers) {
  {
    SCOPED_TRACE("no ID: two equal new strings and the event");
    Open f(BuildPdf(kBasicObjects).bytes);
    int fired = 0;
    f.reader->OnDocumentIDCreated = [&](TSmartPDFReader*) { ++fired; };
    f.reader->PrepareTrailer();
    auto* id = dynamic_cast<TPDFArray*>(f.reader->NewestTrailer->GetValue("ID", false));
    ASSERT_NE(id, nullptr);
    ASSERT_EQ(id->Count(), 2);
    auto* a = dynamic_cast<TPDFString*>(id->ItemAt(0));
    auto* b = dynamic_cast<TPDFString*>(id->ItemAt(1));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->Value().size(), 16u);
    EXPECT_EQ(a->Value(), b->Value());
    EXPECT_EQ(a->Mode, 1);
    EXPECT_EQ(fired, 1);
  }
  {
    SCOPED_TRACE("ID present: first kept, second new; stream keys removed");
    Open f(BuildPdf(kBasicObjects, "/ID [<00112233445566778899aabbccddeeff> <ffee>] /Type /XRef /W [1 2 1] "
                                   "/Index [0 6] /Filter /FlateDecode /Length 9 /DecodeParms << >> /Custom 1")
               .bytes);
    int fired = 0;
    f.reader->OnDocumentIDCreated = [&](TSmartPDFReader*) { ++fired; };
    f.reader->PrepareTrailer();
    TPDFDictionary* t = f.reader->NewestTrailer;
    auto* id = dynamic_cast<TPDFArray*>(t->GetValue("ID", false));
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(static_cast<TPDFString*>(id->ItemAt(0))->Value(),
              std::string("\x00\x11\x22\x33\x44\x55\x66\x77\x88\x99\xaa\xbb\xcc\xdd\xee\xff", 16));
    const std::string second = static_cast<TPDFString*>(id->ItemAt(1))->Value();
    EXPECT_EQ(second.size(), 16u);
    EXPECT_NE(second, "\xff\xee");
    EXPECT_EQ(fired, 0);
    for (const char* key : {"Prev", "DecodeParms", "Filter", "Length", "Type", "W", "Index"})
      EXPECT_EQ(t->GetValue(key, false), nullptr) << key;
    EXPECT_NE(t->GetValue("Custom", false), nullptr);
    EXPECT_NE(t->GetValue("Root", false), nullptr);
  }
}

TEST(SmartReader, StreamLengths) {
  struct Case {
    const char* name;
    std::string object;  // object 4
    bool isStream;
    std::string data;
  };
  const Case cases[] = {
      {"exact", "<< /Length 6 >>\nstream\nABCDEF\nendstream", true, "ABCDEF"},
      {"CR LF after keyword", "<< /Length 6 >>\nstream\r\nABCDEF\r\nendstream", true, "ABCDEF"},
      {"two short: stretched to the keyword, line end included", "<< /Length 4 >>\nstream\nABCDEF\nendstream",
       true, "ABCDEF\n"},
      {"overshoot into the line end is kept", "<< /Length 7 >>\nstream\nABCDEF\r\nendstream", true, "ABCDEF\r"},
      {"indirect Length", "<< /Length 5 0 R >>\nstream\nABCDEF\nendstream", true, "ABCDEF"},
      // Read as the document loader reads it: up to the keyword, line end
      // included, as a negative Length counts 0 and stretches.
      {"Length past the object: up to the keyword", "<< /Length 900 >>\nstream\nABCDEF\nendstream", true,
       "ABCDEF\n"},
      {"negative Length", "<< /Length -2 >>\nstream\nABCDEF\nendstream", true, "ABCDEF\n"},
      // A Length that runs into or past endstream within the object: up to
      // the line end before the keyword, as without a Length.
      {"two past: into the keyword", "<< /Length 8 >>\nstream\nABCDEF\nendstream", true, "ABCDEF"},
      {"three past", "<< /Length 9 >>\nstream\nABCDEF\nendstream", true, "ABCDEF"},
      {"past endstream and endobj", "<< /Length 22 >>\nstream\nABCDEF\r\nendstream", true, "ABCDEF"},
      // Without a usable Length the data runs up to the line end before endstream.
      {"missing Length: up to the keyword", "<< /Foo 1 >>\nstream\nABCDEF\nendstream", true, "ABCDEF"},
      // A missing (or misspelt) endstream: the data runs up to the line end
      // before endobj.
      {"no endstream: up to endobj", "<< /Length 6 >>\nstream\nABCDEF\nendstrxam", true, "ABCDEF\nendstrxam"},
      // "endstream." is data, not the keyword.
      {"endstream. in the data, no endstream", "<< /Length 4 >>\nstream\nABCDEF\nendstream.\nGH", true,
       "ABCDEF\nendstream.\nGH"},
      {"endstream. in the data, endstream after", "<< /Length 4 >>\nstream\nABCDEF\nendstream.\nGH\nendstream",
       true, "ABCDEF\nendstream.\nGH\n"},
      {"endstream in a string of the data", "<< /Length 4 >>\nstream\nABCDEF\n(endstream is text)", true,
       "ABCDEF\n(endstream is text)"},
      {"Length names the object itself", "<< /Length 4 0 R >>\nstream\nABCDEF\r\nendstream", true, "ABCDEF"},
      // Both keywords misspelt ("endobj" is written "enxobj" below): the
      // Length is all there is to go by.
      {"endstream and endobj misspelt", "<< /Length 7 >>\nstream\nABCDEF\nenxstream", true, "ABCDEF\n"},
      // Stray tokens on the keyword's line or in the dictionary are passed
      // over, as the document loader passes them.
      {"stray tokens after the keyword", "<< /Length 6 >>\nstream junk\nABCDEF\nendstream", true, "ABCDEF"},
      {"brace token before Length", "<< {junk} /Length 6 >>\nstream\nABCDEF\nendstream", true, "ABCDEF"},
      {"brace tokens in place of Length", "<< {streamlen}} >>\nstream\nABCDEF\nendstream", true, "ABCDEF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto objects = kBasicObjects;
    objects[3].second = c.object;
    objects[4].second = "6";
    std::string bytes = BuildPdf(objects).bytes;
    if (std::string(c.name).find("endobj misspelt") != std::string::npos)
      bytes.replace(bytes.find("enxstream\nendobj") + 10, 6, "enxobj");
    Open f(bytes);
    ASSERT_EQ(f.reader->Status, TSmartPDFReader::StatusReady);
    TPDFStructure mine;
    TPDFObject* obj = f.reader->GetObject(4, &mine);
    auto* stream = dynamic_cast<TPDFStream*>(obj);
    EXPECT_EQ(stream != nullptr, c.isStream);
    if (stream) {
      EXPECT_EQ(stream->Data, c.data);
    } else {
      EXPECT_NE(dynamic_cast<TPDFDictionary*>(obj), nullptr);
    }
  }
}

TEST(SmartReader, ObjectsAnUpdateWithALostPrevLeavesOutAreListedByTheirHeaders) {
  // An update lists only object 4 again; its Prev is an array, so the first
  // table is never read: the other objects are found by their headers, up
  // to the update's Size, and new numbers follow them.
  std::string bytes = BuildPdf(kBasicObjects).bytes;
  const std::string first = bytes.substr(bytes.rfind("startxref\n") + 10);
  const size_t update = bytes.size();
  bytes += "4 0 obj\n<< /Length 5 >>\nstream\nVWXYZ\nendstream\nendobj\n";
  const size_t xref = bytes.size();
  char line[32];
  std::snprintf(line, sizeof line, "%010zu 00000 n \n", update);
  bytes += std::string("xref\n0 1\n0000000000 65535 f \n4 1\n") + line + "trailer\n<< /Size 6 /Root 1 0 R /Prev [" +
           first.substr(0, first.find('\n')) + "] >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  {
    Open f(bytes);
    ASSERT_EQ(f.reader->Status, TSmartPDFReader::StatusReady);
    EXPECT_EQ(f.reader->HighestObjectNumber(), 5);
    for (int32_t n : {1, 2, 3, 5}) EXPECT_EQ(f.reader->Entry(n).Kind, 'n') << n;
    TPDFStructure mine;
    auto* info = dynamic_cast<TPDFString*>(f.reader->GetObject(5, &mine));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->Value(), "info");
    auto* stream = dynamic_cast<TPDFStream*>(f.reader->GetObject(4, &mine));
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->Data, "VWXYZ");
  }
  // A Size beyond the table of a file whose sections were all read lists
  // nothing more.
  Open sized(BuildPdf(kBasicObjects, "/Size 50").bytes);
  ASSERT_EQ(sized.reader->Status, TSmartPDFReader::StatusReady);
  EXPECT_EQ(sized.reader->HighestObjectNumber(), 5);
}

TEST(SmartReader, FreeAndMissingEntriesReadAsAbsent) {
  auto objects = kBasicObjects;
  objects.erase(objects.begin() + 1);  // 2 becomes a free entry
  Built b = BuildPdf(objects);
  Open f(b.bytes);
  ASSERT_EQ(f.reader->Status, TSmartPDFReader::StatusReady);
  EXPECT_EQ(f.reader->Entry(2).Kind, 'f');
  EXPECT_EQ(f.reader->Generation(2), 1);
  EXPECT_EQ(f.reader->GetObject(2, nullptr), nullptr);
  EXPECT_EQ(f.reader->Entry(0).Kind, 0) << "entry 0 is never stored";
}

// --- object streams ----------------------------------------------------------

// An object stream holding the given objects, as the body of an indirect
// object; Flate-compressed.
std::string ObjectStreamBody(const std::vector<std::pair<int, std::string>>& objects, bool compress = true) {
  std::string head, data;
  for (const auto& [number, text] : objects) {
    head += std::to_string(number) + " " + std::to_string(data.size()) + " ";
    data += text + " ";
  }
  const std::string all = head + data;
  const std::string stored = compress ? FlateCompressText(all) : all;
  return "<< /Type /ObjStm /N " + std::to_string(objects.size()) + " /First " + std::to_string(head.size()) +
         " /Length " + std::to_string(stored.size()) + (compress ? " /Filter /FlateDecode" : "") +
         " >>\nstream\n" + stored + "\nendstream";
}

// A file whose objects 1..count live in object streams of `perStream`
// objects each (numbered from 1000), indexed by a cross-reference stream.
// Each object but the catalog carries pad blanks after its dictionary.
std::string CompressedPdf(int count, int perStream, const std::string& extraEntries = "", size_t pad = 0) {
  std::string bytes = "%PDF-1.5\n";
  struct Row {
    int type;
    long f2;
    int f3;
  };
  std::map<int, Row> rows;
  for (int first = 1, stream = 1000; first <= count; first += perStream, ++stream) {
    std::vector<std::pair<int, std::string>> members;
    for (int n = first; n < first + perStream && n <= count; ++n) {
      const std::string text = n == 1 ? "<< /Type /Catalog /Pages 2 0 R >>"
                                      : "<< /Type /Thing /N " + std::to_string(n) + " >>" + std::string(pad, ' ');
      rows[n] = {2, stream, static_cast<int>(members.size())};
      members.emplace_back(n, text);
    }
    rows[stream] = {1, static_cast<long>(bytes.size()), 0};
    bytes += std::to_string(stream) + " 0 obj\n" + ObjectStreamBody(members) + "\nendobj\n";
  }
  const int xrefNumber = 5000;
  rows[xrefNumber] = {1, static_cast<long>(bytes.size()), 0};
  std::string data, index;
  for (const auto& [n, row] : rows) {
    index += std::to_string(n) + " 1 ";
    data += static_cast<char>(row.type);
    for (int k = 3; k >= 0; --k) data += static_cast<char>((row.f2 >> (8 * k)) & 0xFF);
    data += static_cast<char>(row.f3 & 0xFF);
  }
  const std::string stored = FlateCompressText(data);
  const size_t xref = bytes.size();
  bytes += std::to_string(xrefNumber) + " 0 obj\n<< /Type /XRef /Size 5001 /Root 1 0 R /W [1 4 1] /Index [" +
           index + "] /Filter /FlateDecode /Length " + std::to_string(stored.size()) + extraEntries +
           " >>\nstream\n" + stored + "\nendstream\nendobj\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return bytes;
}

// Objects read in an order that jumps from stream to stream: each reads
// right, small streams all stay decoded (so each is decoded once, however
// the reads jump), and large ones stay within the byte budget, the least
// recently used let go and decoded again when needed.
TEST(SmartReader, ObjectStreamsAreReadInAnyOrderAndTheirCacheStaysBounded) {
  constexpr int kPerStream = 5, kStreams = 12, kCount = kPerStream * kStreams;
  struct Case {
    const char* name;
    size_t pad;     // blanks after each object
    bool everyKept;
  };
  const Case cases[] = {
      {"small streams", 0, true},
      {"streams past the budget together", kMaxDecodedObjectStreamBytes / (kStreams - 2) / kPerStream, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open f(CompressedPdf(kCount, kPerStream, "", c.pad));
    TSmartPDFReader& r = *f.reader;
    ASSERT_EQ(r.Status, TSmartPDFReader::StatusReady);
    EXPECT_TRUE(r.HasXRefStream);
    EXPECT_EQ(r.Entry(7).Kind, 'c');
    EXPECT_EQ(r.Generation(7), 0);
    EXPECT_EQ(TypeOf(r.GetObject(1, nullptr)), "Catalog");
    for (int pass = 0; pass < 2; ++pass) {
      for (int k = 0; k < kPerStream; ++k) {
        for (int s = 0; s < kStreams; ++s) {
          const int n = 1 + s * kPerStream + k;
          if (n == 1) continue;
          TPDFStructure mine;
          auto* d = dynamic_cast<TPDFDictionary*>(r.GetObject(n, &mine));
          ASSERT_NE(d, nullptr) << n;
          EXPECT_EQ(d->GetInteger("N", 0), n);
          ASSERT_LE(r.DecodedObjectStreamBytes(), kMaxDecodedObjectStreamBytes);
        }
      }
    }
    if (c.everyKept)
      EXPECT_EQ(r.DecodedObjectStreamCount(), static_cast<size_t>(kStreams));
    else
      EXPECT_LT(r.DecodedObjectStreamCount(), static_cast<size_t>(kStreams));
  }
}

TEST(SmartReader, BrokenCompressedEntriesReadAsAbsent) {
  // Object 1 sits in stream 10 at index 0; entries point elsewhere.
  std::string bytes = "%PDF-1.5\n";
  std::map<int, std::string> bodies = {
      {10, ObjectStreamBody({{1, "<< /Type /Catalog >>"}, {2, "(two)"}}, false)},
      // Read by its N and First whatever its Type says.
      {11, "<< /Type /NotObjStm /N 1 /First 4 /Length 8 >>\nstream\n3 0 (x)\nendstream"},
  };
  std::map<int, size_t> at;
  for (const auto& [n, body] : bodies) {
    at[n] = bytes.size();
    bytes += std::to_string(n) + " 0 obj\n" + body + "\nendobj\n";
  }
  // number -> (type, f2, f3)
  const std::vector<std::tuple<int, int, long, int>> rows = {
      {1, 2, 10, 0},   // fine
      {2, 2, 10, 1},   // fine
      {3, 2, 11, 0},   // holder's Type is not ObjStm
      {4, 2, 10, 0},   // index 0 holds object 1, not 4
      {5, 2, 10, 7},   // index beyond N
      {6, 2, 99, 0},   // holder missing
      {7, 2, 12, 0},   // holder is itself compressed
      {10, 1, static_cast<long>(at[10]), 0},
      {11, 1, static_cast<long>(at[11]), 0},
      {12, 2, 10, 0},
  };
  std::string data, index;
  for (const auto& [n, type, f2, f3] : rows) {
    index += std::to_string(n) + " 1 ";
    data += static_cast<char>(type);
    for (int k = 3; k >= 0; --k) data += static_cast<char>((f2 >> (8 * k)) & 0xFF);
    data += static_cast<char>(f3);
  }
  const size_t xref = bytes.size();
  bytes += "20 0 obj\n<< /Type /XRef /Size 21 /Root 1 0 R /W [1 4 1] /Index [" + index + "] /Length " +
           std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream\nendobj\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
  Open f(bytes);
  TSmartPDFReader& r = *f.reader;
  ASSERT_EQ(r.Status, TSmartPDFReader::StatusReady);
  EXPECT_EQ(TypeOf(r.GetObject(1, nullptr)), "Catalog");
  EXPECT_NE(dynamic_cast<TPDFString*>(r.GetObject(2, nullptr)), nullptr);
  auto* three = dynamic_cast<TPDFString*>(r.GetObject(3, nullptr));
  ASSERT_NE(three, nullptr);
  EXPECT_EQ(three->Value(), "x");
  for (int n : {4, 5, 6, 7}) EXPECT_EQ(r.GetObject(n, nullptr), nullptr) << n;
}

TEST(SmartReader, ObjectCacheIsFirstInFirstOutAndBounded) {
  std::vector<std::pair<int, std::string>> objects = {{1, "<< /Type /Catalog >>"}};
  for (int n = 2; n <= 1000; ++n) objects.emplace_back(n, "<< /N " + std::to_string(n) + " >>");
  Open f(BuildPdf(objects).bytes);
  TSmartPDFReader& r = *f.reader;
  ASSERT_EQ(r.Status, TSmartPDFReader::StatusReady);
  // Reads into caller structures leave nothing behind in the reader.
  const int32_t before = r.Structure().ObjectCount();
  for (int n = 1; n <= 1000; ++n) {
    TPDFStructure mine;
    ASSERT_NE(r.GetObject(n, &mine), nullptr);
  }
  EXPECT_EQ(r.Structure().ObjectCount(), before);
  EXPECT_EQ(r.CachedObjectCount(), 0u);

  TPDFObject* first = r.GetObject(2, nullptr);
  for (int n = 3; n <= 1000; ++n) ASSERT_NE(r.GetObject(n, nullptr), nullptr);
  EXPECT_EQ(r.CachedObjectCount(), 100u);
  // Evicted objects stay alive; a new read gives a new object.
  EXPECT_EQ(static_cast<TPDFDictionary*>(first)->GetInteger("N", 0), 2);
  EXPECT_NE(r.GetObject(2, nullptr), first);
}

// --- hostile input -----------------------------------------------------------

TEST(SmartReader, HostileTablesStayBounded) {
  // An entry numbered far beyond the cap costs one entry: it takes the
  // first number the file leaves unused (its line points at no such
  // object, which reads as nothing); Size follows the entries.
  Built b = BuildPdf(kBasicObjects);
  b.bytes.replace(b.bytes.find("trailer"), 0, "2147483000 1\n" + TableEntry(9, 0, 'n', "\r\n"));
  {
    Open f(b.bytes);
    ASSERT_EQ(f.reader->Status, TSmartPDFReader::StatusReady);
    EXPECT_EQ(f.reader->HighestObjectNumber(), 6);
    EXPECT_EQ(f.reader->GetObject(6, nullptr), nullptr);
  }
  // An entry at the cap keeps its number, one past it gets a stand-in.
  for (const int32_t number : {kMaxSmartObjectNumber, kMaxSmartObjectNumber + 1}) {
    Built c = BuildPdf(kBasicObjects);
    c.bytes.replace(c.bytes.find("trailer"), 0,
                    std::to_string(number) + " 1\n" + TableEntry(c.offsets[5], 0, 'n', "\r\n"));
    Open f(c.bytes);
    ASSERT_EQ(f.reader->Status, TSmartPDFReader::StatusReady);
    EXPECT_EQ(f.reader->HighestObjectNumber(), number == kMaxSmartObjectNumber ? number : 6);
  }
  // Fixtures with huge counts, huge Index ranges and a Prev cycle.
  for (const char* name : {"huge-count.pdf", "huge-index.pdf", "prev-cycle.pdf", "hybrid-xrefstm.pdf",
                           "junk-before-header.pdf", "incremental-prev.pdf", "xref-stream-objstm.pdf"}) {
    SCOPED_TRACE(name);
    Open f(ReadFile(std::string(CORVANE_TEST_DATA) + "/xref/" + name));
    EXPECT_LE(f.reader->HighestObjectNumber(), 100000);
    if (f.reader->Status != TSmartPDFReader::StatusReady) continue;
    EXPECT_EQ(TypeOf(f.reader->TrailerDictionary("Root")), "Catalog");
    for (int32_t n = 1; n <= std::min(f.reader->HighestObjectNumber(), 200); ++n) {
      TPDFStructure mine;
      f.reader->GetObject(n, &mine);
    }
  }
}

// Objects numbered past the cap are read under stand-ins, the lowest
// numbers the file leaves unused, in the order of their own numbers; every
// reference read follows, and a reference to a stand-in's number in the
// file, or to a number past the cap that holds no object, reads as null.
TEST(SmartReader, ObjectsNumberedPastTheCapGetStandIns) {
  const int32_t page = kMaxSmartObjectNumber + 1, info = page + 2, far = kMaxSmartFileNumber;
  const auto ref = [](int32_t n) { return std::to_string(n) + " 0 R"; };
  const Built b = AppendSection(
      {},
      {{1, "<< /Type /Catalog /Pages 2 0 R /Gap 6 0 R >>"},
       {2, "<< /Type /Pages /Kids [3 0 R " + ref(page) + "] /Count 2 >>"},
       {3, "<< /Type /Page /Parent 2 0 R >>"},
       {5, "(five)"},
       {page, "<< /Type /Page /Parent 2 0 R /Contents " + ref(far) + " /Gap 4 0 R /Past " + ref(page + 1) + " >>"},
       {info, "<< /Title (far) >>"},
       {far, "<< /Length 5 >>\nstream\nABCDE\nendstream"}},
      "/Info " + ref(info), false);
  Open f(b.bytes);
  TSmartPDFReader& r = *f.reader;
  ASSERT_EQ(r.Status, TSmartPDFReader::StatusReady);
  // 4, 6 and 7 stand for page, info and far.
  EXPECT_EQ(r.HighestObjectNumber(), 7);
  auto* kids = dynamic_cast<TPDFArray*>(dynamic_cast<TPDFDictionary*>(r.GetObject(2, nullptr))->GetValue("Kids", false));
  ASSERT_NE(kids, nullptr);
  ASSERT_EQ(kids->Count(), 2);
  EXPECT_EQ(dynamic_cast<TPDFIndRef*>(kids->ItemAt(1))->ObjectNumber, 4);
  TPDFStructure mine;
  auto* second = dynamic_cast<TPDFDictionary*>(r.GetObject(4, &mine));
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->TypeName(), "Page");
  EXPECT_EQ(second->ObjectNumber, 4);
  EXPECT_EQ(dynamic_cast<TPDFIndRef*>(second->GetValue("Contents", false))->ObjectNumber, 7);
  EXPECT_NE(dynamic_cast<TPDFNull*>(second->GetValue("Gap", false)), nullptr);
  EXPECT_NE(dynamic_cast<TPDFNull*>(second->GetValue("Past", false)), nullptr);
  EXPECT_NE(dynamic_cast<TPDFNull*>(dynamic_cast<TPDFDictionary*>(r.GetObject(1, nullptr))->GetValue("Gap", false)),
            nullptr);
  auto* contents = dynamic_cast<TPDFStream*>(r.GetObject(7, nullptr));
  ASSERT_NE(contents, nullptr);
  EXPECT_EQ(contents->Data, "ABCDE");
  EXPECT_EQ(r.TrailerReference("Info")->ObjectNumber, 6);
  ASSERT_NE(r.TrailerDictionary("Info"), nullptr);
  for (const int32_t n : {4, 6, 7}) {
    SCOPED_TRACE(n);
    EXPECT_TRUE(r.Lists(n));
    EXPECT_EQ(r.Entry(n).Kind, 'n');
    EXPECT_EQ(r.Entry(n).Number, n);
    EXPECT_FALSE(r.NamesNoObject(n));
    std::string text;
    EXPECT_FALSE(r.RawObjectText(n, text)) << "its text names the file's numbers";
  }
  for (const int32_t n : {page, info, far, 8}) {
    SCOPED_TRACE(n);
    EXPECT_FALSE(r.Lists(n));
    EXPECT_TRUE(r.NamesNoObject(n));
    EXPECT_EQ(r.GetObject(n, nullptr), nullptr);
  }
  r.PrepareTrailer();
  EXPECT_EQ(dynamic_cast<TPDFNumeric*>(r.NewestTrailer->GetValue("Size", false))->AsInteger(), 8);
}

TEST(SmartReader, LengthChainsAndSelfReferencesDoNotRecurse) {
  // Object k is a stream whose Length is object k+1, for a long chain: the
  // read depth is capped, nothing overflows.
  std::vector<std::pair<int, std::string>> objects = {{1, "<< /Type /Catalog >>"}};
  const int chain = 5000;
  for (int n = 2; n < chain; ++n)
    objects.emplace_back(n, "<< /Length " + std::to_string(n + 1) + " 0 R >>\nstream\nAB\nendstream");
  objects.emplace_back(chain, "2");
  Open f(BuildPdf(objects).bytes);
  ASSERT_EQ(f.reader->Status, TSmartPDFReader::StatusReady);
  TPDFStructure mine;
  EXPECT_NE(f.reader->GetObject(2, &mine), nullptr);
  auto* near = dynamic_cast<TPDFStream*>(f.reader->GetObject(chain - 1, &mine));
  ASSERT_NE(near, nullptr);
  EXPECT_EQ(near->Data, "AB");
}

// --- encryption ----------------------------------------------------------------

struct SecurityCase {
  const char* file;
  std::u16string password;
  std::vector<std::string> items;  // items 0..13
};

TEST(SmartInfo, SecurityItems) {
  const std::vector<std::string> plain = {"0", "2", "2", "4", "6", "6", "6", "6", "6", "6", "11", "11", "11", "11"};
  const SecurityCase cases[] = {
      {"plain.pdf", u"", plain},
      // RC4 40: print allowed by strength 0; items 7-9 need a stronger key.
      {"r2-rc4-40.pdf", u"user", {"1", "3", "3", "4", "6", "6", "6", "5", "5", "5", "7", "3", "2", "0"}},
      {"r2-rc4-40.pdf", u"owner", {"1", "3", "2", "4", "6", "6", "6", "5", "5", "5", "7", "2", "3", "0"}},
      {"r2-rc4-40-empty-user.pdf", u"", {"1", "2", "3", "4", "6", "6", "6", "5", "5", "5", "7", "3", "2", "0"}},
      {"r3-rc4-128.pdf", u"wrong", {"1", "3", "3", "4", "6", "6", "6", "6", "6", "6", "8", "2", "2", "0"}},
      {"r4-aes-128.pdf", u"user", {"1", "3", "3", "4", "6", "6", "6", "6", "6", "6", "12", "3", "2", "0"}},
      {"r6-aes-256.pdf", u"owner", {"1", "3", "2", "4", "6", "6", "6", "5", "5", "5", "13", "2", "3", "0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    Open f(ReadFile(std::string(CORVANE_TEST_DATA) + "/encrypted/" + c.file));
    ASSERT_EQ(f.reader->Status, TSmartPDFReader::StatusReady);
    TSmartPDFInfo info(*f.reader, false, c.password);
    for (int32_t item = 0; item < 14; ++item) EXPECT_EQ(info.SecurityInfo(item), c.items[item]) << "item " << item;
    EXPECT_EQ(info.SecurityInfo(14), "11");
    EXPECT_EQ(info.EncryptionState, c.items[0] == "0" ? 0 : 1);
  }
}

TEST(SmartInfo, UnsupportedOrUnreadableEncryptionIsState2) {
  struct Case {
    const char* name;
    std::string encrypt;  // trailer entry
    std::string object6;
    uint8_t state;
  };
  const Case cases[] = {
      {"V missing", "/Encrypt 6 0 R", "<< /Filter /Standard /R 2 >>", 2},
      {"other handler", "/Encrypt 6 0 R", "<< /Filter /Other /V 1 /R 2 >>", 1},
      {"Encrypt names no dictionary", "/Encrypt 6 0 R", "(not a dictionary)", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto objects = kBasicObjects;
    objects.emplace_back(6, c.object6);
    Open f(BuildPdf(objects, c.encrypt).bytes);
    ASSERT_EQ(f.reader->Status, TSmartPDFReader::StatusReady);
    EXPECT_TRUE(f.reader->Encrypted);
    TSmartPDFInfo info(*f.reader, false, u"");
    EXPECT_EQ(info.EncryptionState, c.state);
    EXPECT_NE(info.SecurityInfo(0), "0") << "a merge must refuse it";
  }
}

TEST(SmartInfo, FactsAreReadOnRequest) {
  Open f(BuildPdf(kBasicObjects, "/Info 5 0 R").bytes);
  TSmartPDFInfo info(*f.reader, true, u"");
  EXPECT_EQ(info.Version, "1.4");
  ASSERT_NE(info.Root, nullptr);
  ASSERT_NE(info.RootRef, nullptr);
  EXPECT_EQ(info.RootRef->ObjectNumber, 1);
  EXPECT_EQ(info.PageCount, 1);
  EXPECT_EQ(info.PagesRef->ObjectNumber, 2);
  EXPECT_EQ(info.Info, nullptr);
  EXPECT_EQ(info.InfoRef->ObjectNumber, 5);
}

TEST(SmartInfo, DestroyedInfoUnhooksTheReader) {
  Open f(BuildPdf(kBasicObjects).bytes);
  {
    TSmartPDFInfo info(*f.reader, false, u"");
    EXPECT_TRUE(static_cast<bool>(f.reader->OnObjectStreamLoaded));
    EXPECT_TRUE(static_cast<bool>(f.reader->OnDocumentIDCreated));
  }
  EXPECT_FALSE(static_cast<bool>(f.reader->OnObjectStreamLoaded));
  EXPECT_FALSE(static_cast<bool>(f.reader->OnDocumentIDCreated));
  f.reader->PrepareTrailer();  // would call into the freed crypt
}

// Encrypted object streams are decrypted as they load. qpdf makes the file:
// it is an independent writer of encrypted object streams.
TEST(SmartInfo, EncryptedObjectStreamsDecryptOnLoad) {
  if (std::system("qpdf --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "qpdf not installed";
  const std::string plain = std::string(CORVANE_TEST_DATA) + "/encrypted/plain.pdf";
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "smart_reader_test";
  std::filesystem::create_directories(dir);
  for (const char* bits : {"128", "256"}) {
    SCOPED_TRACE(bits);
    const std::string out = (dir / (std::string("objstm-") + bits + ".pdf")).string();
    const std::string cmd = "qpdf --object-streams=generate --encrypt user owner " + std::string(bits) +
                            (std::string(bits) == "128" ? " --use-aes=y" : "") + " -- '" + plain + "' '" + out +
                            "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    Open f(ReadFile(out));
    ASSERT_EQ(f.reader->Status, TSmartPDFReader::StatusReady);
    ASSERT_TRUE(f.reader->Encrypted);
    TSmartPDFInfo info(*f.reader, true, u"user");
    EXPECT_EQ(info.SecurityInfo(11), "3");
    ASSERT_NE(info.Root, nullptr) << "the catalog lives in an encrypted object stream";
    EXPECT_EQ(info.Root->TypeName(), "Catalog");
    EXPECT_EQ(info.PageCount, 1);
    TPDFObject* infoTitle = info.Info ? info.Info->GetValue("Title", false) : nullptr;
    auto* title = dynamic_cast<TPDFString*>(infoTitle);
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->Value(), "Secret title") << "strings inside object streams are clear";
  }
}

// Every corpus file opens without crash or hang, and every object of the
// files that qpdf accepts can be read.
TEST(SmartReaderCorpus, OpensEveryFile) {
  const std::filesystem::path dir = std::filesystem::path(CORVANE_CORPUS_DIR) / "pdf";
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "corpus not found at " << dir;
  int opened = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".pdf") continue;
    SCOPED_TRACE(entry.path().filename().string());
    const auto start = std::chrono::steady_clock::now();
    Open f(ReadFile(entry.path().string()));
    if (f.reader->Status == TSmartPDFReader::StatusReady) {
      ++opened;
      const int32_t last = std::min(f.reader->HighestObjectNumber(), 20000);
      for (int32_t n = 1; n <= last; ++n) {
        TPDFStructure mine;
        f.reader->GetObject(n, &mine);
      }
      f.reader->PrepareTrailer();
      TSmartPDFInfo info(*f.reader, false, u"");
      (void)info.SecurityInfo(0);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(120));
  }
  EXPECT_GT(opened, 0);
}


// Standard output of a shell command, or nullopt when it failed.
std::optional<std::string> CommandOutput(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return std::nullopt;
  std::string out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  if (pclose(pipe) != 0) return std::nullopt;
  return out;
}

// For every corpus file that qpdf checks clean, the cross-reference table
// equals the one qpdf reports and every in-use object reads.
TEST(SmartReaderCorpus, TableMatchesQpdf) {
  const std::filesystem::path dir = std::filesystem::path(CORVANE_CORPUS_DIR) / "pdf";
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "corpus not found at " << dir;
  if (std::system("qpdf --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "qpdf not installed";
  int compared = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".pdf") continue;
    const std::string path = entry.path().string();
    SCOPED_TRACE(entry.path().filename().string());
    if (!CommandOutput("timeout 120 qpdf --check '" + path + "' 2>&1")) continue;
    const auto xref = CommandOutput("timeout 120 qpdf --show-xref '" + path + "' 2>/dev/null");
    if (!xref) continue;
    const std::string bytes = ReadFile(path);
    Open f(bytes);
    ASSERT_EQ(f.reader->Status, TSmartPDFReader::StatusReady);
    ++compared;
    // qpdf counts offsets from the header; a rebuilt table holds where the
    // headers really are, behind any junk before the header.
    const long shift = f.reader->Recovered ? static_cast<long>(bytes.find("%PDF-")) : 0;
    // qpdf lists every generation it met; the newest update holds the
    // highest one. Rows: "N/G: uncompressed; offset = O" or
    // "N/G: compressed; stream = S, index = I".
    struct QpdfRow {
      int generation;
      char kind;
      long value1, value2;
    };
    std::map<int32_t, QpdfRow> newest;
    std::istringstream lines(*xref);
    for (std::string line; std::getline(lines, line);) {
      int number = 0, generation = 0;
      long a = 0, b = 0;
      QpdfRow parsed{};
      if (std::sscanf(line.c_str(), "%d/%d: uncompressed; offset = %ld", &number, &generation, &a) == 3) {
        parsed = {generation, 'n', a, generation};
      } else if (std::sscanf(line.c_str(), "%d/%d: compressed; stream = %ld, index = %ld", &number, &generation, &a,
                             &b) == 4) {
        parsed = {generation, 'c', a, b};
      } else {
        continue;
      }
      const auto known = newest.find(number);
      if (known == newest.end() || known->second.generation < generation) newest[number] = parsed;
    }
    for (const auto& [number, q] : newest) {
      const TSmartXRefEntry e = f.reader->Entry(number);
      SCOPED_TRACE(number);
      EXPECT_EQ(e.Kind, q.kind);
      EXPECT_EQ(e.Value1, q.kind == 'n' ? q.value1 + shift : q.value1);
      EXPECT_EQ(e.Value2, q.value2);
      TPDFStructure mine;
      EXPECT_NE(f.reader->GetObject(number, &mine), nullptr);
    }
  }
  EXPECT_GT(compared, 0);
}

// A memory stream that counts the bytes read from it.
class TCountingStream : public plat::TMemoryStream {
 public:
  int64_t Read(void* buffer, int64_t count) override {
    const int64_t got = plat::TMemoryStream::Read(buffer, count);
    BytesRead += got;
    return got;
  }
  int64_t BytesRead = 0;
};

// A long file's reader lets its parsed objects go without reading its table
// again: the objects read afterwards cost their own bytes, the trailers
// stay as the reader had them, and what was parsed is gone.
TEST(SmartReader, DroppedObjectsLeaveTheTableRead) {
  std::vector<std::pair<int, std::string>> objects = {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                                      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                                                      {3, "<< /Type /Page /Parent 2 0 R >>"}};
  const int n = 20000;
  for (int i = 4; i <= n; ++i) objects.push_back({i, "<< /N " + std::to_string(i) + " /Next " +
                                                         std::to_string(i + 1 <= n ? i + 1 : 4) + " 0 R >>"});
  TCountingStream stream;
  stream.SetBytes(BuildPdf(objects, "/ID [<0011> <2233>]").bytes);
  TSmartPDFReader reader(stream);
  ASSERT_EQ(reader.Status, TSmartPDFReader::StatusReady);
  const int64_t table = stream.BytesRead;
  ASSERT_GT(table, int64_t{20} * n);  // the reader read the whole table
  for (int i = 4; i <= 1000; ++i) ASSERT_TRUE(reader.GetObject(i, nullptr));
  reader.HoldCachedObject(2);
  const int32_t parsed = reader.Structure().ObjectCount();
  reader.NewestTrailer->SetValue("Marked", reader.Structure().NewName("Yes"));

  reader.DropParsedObjects();
  EXPECT_LT(reader.Structure().ObjectCount(), parsed / 10);
  EXPECT_EQ(reader.CachedObjectCount(), 0u);
  ASSERT_TRUE(reader.NewestTrailer);
  EXPECT_EQ(reader.NewestTrailer->Owner, &reader.Structure());
  EXPECT_NE(reader.NewestTrailer->WriteToString().find("/Marked /Yes"), std::string::npos);
  EXPECT_EQ(reader.TrailerDictionary("Root"), reader.GetObject(1, nullptr));
  const int64_t before = stream.BytesRead;
  auto* last = dynamic_cast<TPDFDictionary*>(reader.GetObject(n, nullptr));
  ASSERT_TRUE(last);
  EXPECT_EQ(last->GetInteger("N", 0), n);
  // A reference in it resolves through the reader's new structure.
  auto* next = dynamic_cast<TPDFDictionary*>(last->GetValue("Next", true));
  ASSERT_TRUE(next);
  EXPECT_EQ(next->GetInteger("N", 0), 4);
  EXPECT_LT(stream.BytesRead - before, table / 4);
}

}  // namespace
}  // namespace engine
