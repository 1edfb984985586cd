// Files other readers open, made small here, through every road of the
// harness (info, text, save, copy, merge, facade-merge, facade-split,
// tk-save, tk-stamp): table lines of 21 bytes, a stream whose "endstream"
// is misspelt, an object stream whose Type is not ObjStm, a table entry that
// names a holder which is no object stream, a file without a header, a Root
// that is no catalog, the damaged streams and cross-reference data of
// DamagedStreamFiles, and an RC4 file whose crypt filter gives no Length.
// Each road reads every page with its text, as pdftotext reads the source,
// and writes a file qpdf --check accepts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "testing/DamagedStreamFiles.h"
#include "testing/ProbeFixture.h"
#include "testing/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using testsupport::PageTexts;
using testsupport::Quote;
using testsupport::RunCommand;

// The objects of a two-page file: catalog 1, tree 2, pages 3 and 4, their
// contents 5 and 6 and their fonts 7 and 8, highest last, so that a table
// whose last lines are lost loses the fonts.
std::map<int, std::string> TwoPages() {
  std::map<int, std::string> o;
  o[1] = "<< /Type /Catalog /Pages 2 0 R >>";
  o[2] = "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 200 100] >>";
  for (int p = 1; p <= 2; ++p) {
    o[2 + p] = "<< /Type /Page /Parent 2 0 R /Contents " + std::to_string(4 + p) + " 0 R /Resources << /Font << /F" +
               std::to_string(p) + " " + std::to_string(6 + p) + " 0 R >> >> >>";
    const std::string text = "BT /F" + std::to_string(p) + " 18 Tf 20 40 Td (Page " + std::to_string(p) + ") Tj ET";
    o[4 + p] = "<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text + "\nendstream";
    o[6 + p] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
  }
  return o;
}

// A file of plain objects with a classic table whose lines end with eol.
std::string ClassicFile(const std::map<int, std::string>& objects, const std::string& eol = " \n",
                        const std::string& header = "%PDF-1.4\n", const std::string& root = "1 0 R") {
  std::string pdf = header;
  std::map<int, size_t> at;
  for (const auto& [n, body] : objects) {
    at[n] = pdf.size();
    pdf += std::to_string(n) + " 0 obj\n" + body + "\nendobj\n";
  }
  const int size = objects.rbegin()->first + 1;
  const size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(size) + "\n0000000000 65535 f" + eol;
  char line[32];
  for (int n = 1; n < size; ++n) {
    if (at.count(n))
      std::snprintf(line, sizeof line, "%010zu 00000 n", at[n]);
    else
      std::snprintf(line, sizeof line, "0000000000 00000 f");
    pdf += line + eol;
  }
  return pdf + "trailer\n<< /Size " + std::to_string(size) + " /Root " + root + " >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
}

// A file with a cross-reference stream: plain objects where they stand,
// members (number -> holder, index) listed as compressed.
std::string StreamTableFile(const std::map<int, std::string>& plain,
                            const std::map<int, std::pair<int, int>>& members) {
  std::string pdf = "%PDF-1.5\n";
  std::map<int, size_t> at;
  for (const auto& [n, body] : plain) {
    at[n] = pdf.size();
    pdf += std::to_string(n) + " 0 obj\n" + body + "\nendobj\n";
  }
  int size = 0;
  for (const auto& [n, body] : plain) size = std::max(size, n + 1);
  for (const auto& [n, where] : members) size = std::max(size, n + 1);
  const int self = size++;
  at[self] = pdf.size();
  std::string rows;
  auto row = [&rows](int type, long f2, int f3) {
    rows += static_cast<char>(type);
    for (int k = 3; k >= 0; --k) rows += static_cast<char>((f2 >> (8 * k)) & 0xFF);
    rows += static_cast<char>(f3);
  };
  for (int n = 0; n < size; ++n) {
    if (members.count(n))
      row(2, members.at(n).first, members.at(n).second);
    else if (at.count(n))
      row(1, static_cast<long>(at[n]), 0);
    else
      row(0, 0, n == 0 ? 255 : 0);
  }
  const size_t xref = pdf.size();
  pdf += std::to_string(self) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(size) +
         " /Root 1 0 R /W [1 4 1] /Length " + std::to_string(rows.size()) + " >>\nstream\n" + rows +
         "\nendstream\nendobj\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// An uncompressed object stream of the given members, with Type type.
std::string ObjectStream(const std::vector<std::pair<int, std::string>>& members, const std::string& type) {
  std::string head, data;
  for (const auto& [n, body] : members) {
    head += std::to_string(n) + " " + std::to_string(data.size()) + " ";
    data += body + "\n";
  }
  return "<< /Type /" + type + " /N " + std::to_string(members.size()) + " /First " + std::to_string(head.size()) +
         " /Length " + std::to_string(head.size() + data.size()) + " >>\nstream\n" + head + data + "\nendstream";
}

struct RoadCase {
  std::string name;
  std::string bytes;
  // Another reader reads both pages of the source. Where none does (a Root
  // that is no catalog), the roads still agree with one another: each
  // writes the pages the document loader finds.
  bool otherReaderReads = true;
};

// The page texts another reader finds, as PageTexts gives them: poppler's,
// or mutool's where poppler gives up (it does not rebuild a table whose
// entry names a holder that is no object stream).
std::string OtherReaderTexts(const fs::path& file) {
  const std::string poppler = PageTexts(file);
  if (poppler == "Page 1|Page 2|" || !testsupport::HaveTool("mutool")) return poppler;
  const std::string text = RunCommand("mutool draw -q -F txt " + Quote(file.string()) + " 2>/dev/null").out;
  std::string result, page;
  for (char c : text) {
    if (c == '\f') {
      result += page + "|";
      page.clear();
    } else if (c != '\n') {
      page += c;
    }
  }
  return result;
}

std::vector<RoadCase> Cases() {
  std::vector<RoadCase> cases;
  for (const char* eol : {" \r\n", "\r\n", " \n", " \r", "\n", "\r"})
    cases.push_back({std::string("table lines ending ") + (eol[0] == ' ' ? "blank " : "") +
                         (std::string(eol).find("\r\n") != std::string::npos ? "CR LF"
                          : std::string(eol).find('\r') != std::string::npos ? "CR"
                                                                               : "LF"),
                     ClassicFile(TwoPages(), eol)});
  {
    // The data runs to the misspelt keyword, as Length says; the object's
    // endobj ends it.
    auto o = TwoPages();
    const std::string text = "BT /F1 18 Tf 20 40 Td (Page 1) Tj ET";
    o[5] = "<< /Length " + std::to_string(text.size() + 1) + " >>\nstream\n" + text + "\nenxstream";
    cases.push_back({"endstream misspelt", ClassicFile(o)});
  }
  {
    auto o = TwoPages();
    std::map<int, std::string> plain = {{5, o[5]}, {6, o[6]}, {7, o[7]}, {8, o[8]},
                                        {9, ObjectStream({{1, o[1]}, {2, o[2]}, {3, o[3]}, {4, o[4]}}, "Potato")}};
    cases.push_back({"object stream of another Type",
                     StreamTableFile(plain, {{1, {9, 0}}, {2, {9, 1}}, {3, {9, 2}}, {4, {9, 3}}})});
  }
  {
    // Page 4 and font 8 are listed inside 12, which is no object stream
    // (and 11, which the file does not hold): both stand plain in the file.
    auto o = TwoPages();
    o[12] = "<< /Type /XObject >>";
    cases.push_back({"entry names a holder that is no object stream", StreamTableFile(o, {{4, {12, 0}}, {8, {11, 0}}})});
  }
  cases.push_back({"no header", ClassicFile(TwoPages(), " \n", "%\xE2\xE3\xCF\xD3\n")});
  {
    // Root names the information dictionary: the pages are the file's page
    // objects.
    auto o = TwoPages();
    o[9] = "<< /Producer (x) >>";
    cases.push_back({"Root names no catalog", ClassicFile(o, " \n", "%PDF-1.4\n", "9 0 R"), false});
  }
  for (testsupport::DamagedStreamFile& f : testsupport::DamagedStreamFiles())
    cases.push_back({f.Name, std::move(f.Bytes)});
  return cases;
}

class ProbeReadersRecover : public testsupport::ProbeFixture {
 protected:
  ProbeReadersRecover() : ProbeFixture({"pdftotext", "qpdf"}) {}

};

TEST_F(ProbeReadersRecover, EveryRoadReadsWhatOtherReadersRead) {
  const std::string both = "Page 1|Page 2|";
  for (const RoadCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    const fs::path in = Write("in.pdf", c.bytes);
    // What another reader reads in the source.
    if (c.otherReaderReads) ASSERT_EQ(OtherReaderTexts(in), both);
    const std::string q = Quote(in.string());

    const auto info = Probe("info " + q);
    EXPECT_EQ(info.status, 0) << info.out;
    EXPECT_NE(info.out.find("\"pages\": 2"), std::string::npos) << info.out;
    const auto text = Probe("text " + q + " 2");
    EXPECT_NE(text.out.find("Page 2"), std::string::npos) << text.out;

    struct Road {
      const char* name;
      std::string args;
      std::string expected;
    };
    const fs::path out = dir_ / "out.pdf";
    const std::string o = Quote(out.string());
    const Road roads[] = {
        {"save", "save " + q + " " + o, both},
        {"copy", "copy " + q + " 1-2 " + o, both},
        {"merge", "merge " + q + " " + q + " " + o, both + both},
        {"facade-merge", "facade-merge " + o + " " + q + " " + q, both + both},
        {"tk-save", "tk-save " + q + " " + o, both},
        // The stamp's own text comes first on its page.
        {"tk-stamp", "tk-stamp " + q + " " + o + " --page 2 --at 40 40 --title Stamp", "Page 1|StampPage 2|"},
    };
    auto checked = [](const fs::path& file) {
      const auto check = RunCommand("qpdf --check " + Quote(file.string()) + " 2>&1");
      EXPECT_EQ(check.status, 0) << check.out;
    };
    for (const Road& r : roads) {
      SCOPED_TRACE(r.name);
      fs::remove(out);
      const auto run = Probe(r.args);
      EXPECT_EQ(run.status, 0) << run.out;
      // Nothing was lost on the way: no object written as null, no
      // content stream written empty.
      EXPECT_EQ(run.out.find("missing object"), std::string::npos) << run.out;
      EXPECT_EQ(run.out.find("written empty"), std::string::npos) << run.out;
      EXPECT_EQ(PageTexts(out), r.expected);
      checked(out);
    }
    const fs::path split = dir_ / "split";
    fs::remove_all(split);
    fs::create_directories(split);
    EXPECT_EQ(Probe("facade-split " + q + " " + Quote(split.string())).status, 0);
    EXPECT_EQ(PageTexts(split / "page-0001.pdf"), "Page 1|");
    EXPECT_EQ(PageTexts(split / "page-0002.pdf"), "Page 2|");
    checked(split / "page-0002.pdf");
  }
}

// RC4 with EncryptMetadata false and a crypt filter without Length (the
// dictionary's own Length 128 holds): the document loader and the toolkit
// open it with the empty password, keep the metadata in clear, and what
// they save opens again; the streaming copy and merge refuse it in words.
TEST_F(ProbeReadersRecover, RC4CryptFilterWithoutLength) {
  auto o = TwoPages();
  o[1] = "<< /Type /Catalog /Pages 2 0 R /Metadata 9 0 R >>";
  const std::string xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'>kept</x:xmpmeta>";
  o[9] = "<< /Type /Metadata /Subtype /XML /Length " + std::to_string(xmp.size()) + " >>\nstream\n" + xmp +
         "\nendstream";
  const fs::path plain = Write("plain.pdf", ClassicFile(o));
  const fs::path made = dir_ / "made.pdf";
  const auto enc = RunCommand("qpdf --allow-weak-crypto --encrypt '' owner 128 --use-aes=n --cleartext-metadata -- " +
                              Quote(plain.string()) + " " + Quote(made.string()) + " 2>&1");
  if (enc.status != 0 && enc.status != 3) GTEST_SKIP() << "qpdf cannot write RC4: " << enc.out;
  std::string bytes = testsupport::ReadFile(made);
  // The crypt filter's Length is blanked out, as some producers write it.
  const size_t at = bytes.find("/CFM /V2 /Length 16");
  ASSERT_NE(at, std::string::npos);
  bytes.replace(at + 9, 10, std::string(10, ' '));
  const fs::path in = Write("in.pdf", bytes);
  const std::string q = Quote(in.string());
  ASSERT_EQ(PageTexts(in), "Page 1|Page 2|");

  const auto info = Probe("info " + q);
  EXPECT_EQ(info.status, 0) << info.out;
  EXPECT_NE(info.out.find("\"pages\": 2"), std::string::npos) << info.out;
  EXPECT_NE(Probe("text " + q + " 2").out.find("Page 2"), std::string::npos);
  const fs::path picture = dir_ / "page.ppm";
  EXPECT_EQ(Probe("render " + q + " 1 36 " + Quote(picture.string())).status, 0);
  for (const char* road : {"save", "tk-save"}) {
    SCOPED_TRACE(road);
    const fs::path out = dir_ / "out.pdf";
    fs::remove(out);
    const auto run = Probe(std::string(road) + " " + q + " " + Quote(out.string()));
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(PageTexts(out), "Page 1|Page 2|");
    // The metadata stream is stored in clear and stays readable.
    const auto meta = RunCommand("qpdf --show-object=1 " + Quote(out.string()) + " 2>/dev/null");
    const size_t m = meta.out.find("/Metadata ");
    ASSERT_NE(m, std::string::npos) << meta.out;
    const int number = std::atoi(meta.out.c_str() + m + 10);
    EXPECT_EQ(RunCommand("qpdf --show-object=" + std::to_string(number) + " --filtered-stream-data " +
                         Quote(out.string()) + " 2>/dev/null")
                  .out,
              xmp);
  }
  for (const std::string& args : {"copy " + q + " 1 " + Quote((dir_ / "c.pdf").string()),
                                  "merge " + q + " " + q + " " + Quote((dir_ / "m.pdf").string())}) {
    const auto run = Probe(args);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("code 410"), std::string::npos) << run.out;
  }
}

}  // namespace
