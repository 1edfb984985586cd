// Files that other readers read and the toolkit once lost or refused, made
// small here, through tk-save and tk-stamp: RC4 files whose Encrypt
// dictionary stands in the trailer, whose P is written unsigned, or whose
// Length is missing or wrong for the key; a table whose subsection starts
// at 1 with the free head entry; streams whose Length runs past the data
// with "endstream" missing or glued to other bytes; a hex string with a
// stray byte; object streams read out of their order. What each road writes
// is read back with qpdf --check, pdftotext, pdfimages and (where it is
// installed) pikepdf.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "engine/core/CorvaneSecurity.h"
#include "testing/ProbeFixture.h"
#include "testing/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using testsupport::PageTexts;
using testsupport::Quote;
using testsupport::RunCommand;

struct Object {
  std::string Dict;
  std::string Data;  // a stream's data when Stream
  bool Stream = false;
  // Dict is all the text after the header, end keywords included (damage).
  bool Raw = false;
};

// One page with a text and a picture: image 1, catalog 2, tree 3, page 4,
// contents 5, font 6, Info 7. Root is 2, so that a table whose numbers are
// one off loses the picture first.
std::map<int, Object> OnePage(const std::string& content = "BT /F1 18 Tf 20 40 Td (Hello Potato) Tj ET "
                                                           "q 20 0 0 20 150 40 cm /Im1 Do Q") {
  std::map<int, Object> o;
  o[1] = {"<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8",
          std::string("\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF\xFF\xFF\x00", 12), true};
  o[2] = {"<< /Type /Catalog /Pages 3 0 R >>"};
  o[3] = {"<< /Type /Pages /Kids [4 0 R] /Count 1 /MediaBox [0 0 200 100] >>"};
  o[4] = {"<< /Type /Page /Parent 3 0 R /Contents 5 0 R /Resources << /Font << /F1 6 0 R >> /XObject << /Im1 1 0 R "
          ">> >> >>"};
  o[5] = {"<<", content, true};
  o[6] = {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  o[7] = {"<< /Title (Potato title) >>"};
  return o;
}

// The standard security handler's revision 2 or 3 with RC4 (ISO 32000-1
// 7.6.3, algorithms 2 to 5), as a writer of the file would apply it.
struct RC4Setup {
  int Revision = 2;
  int KeyBytes = 5;
  std::string PText = "-4";         // P as the file writes it
  std::string LengthEntry;          // e.g. " /Length 128"; empty: none
  bool Direct = false;              // in the trailer itself
  std::string UserPassword;
};

const std::string& Padding() {
  static const std::string pad("\x28\xBF\x4E\x5E\x4E\x75\x8A\x41\x64\x00\x4E\x56\xFF\xFA\x01\x08"
                               "\x2E\x2E\x00\xB6\xD0\x68\x3E\x80\x2F\x0C\xA9\xFE\x64\x53\x69\x7A",
                               32);
  return pad;
}

std::string Pad(const std::string& password) { return (password + Padding()).substr(0, 32); }

std::string XorKey(const std::string& key, int i) {
  std::string out = key;
  for (char& c : out) c = static_cast<char>(c ^ i);
  return out;
}

std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

struct RC4Keys {
  std::string O, U, FileKey;
};

RC4Keys MakeKeys(const RC4Setup& s, const std::string& id) {
  using engine::MD5Digest;
  using engine::RC4;
  const size_t n = static_cast<size_t>(s.KeyBytes);
  RC4Keys k;
  std::string h = MD5Digest(Pad("owner"));
  if (s.Revision >= 3)
    for (int i = 0; i < 50; ++i) h = MD5Digest(h.substr(0, n));
  const std::string ownerKey = h.substr(0, n);
  k.O = RC4(ownerKey, Pad(s.UserPassword));
  if (s.Revision >= 3)
    for (int i = 1; i <= 19; ++i) k.O = RC4(XorKey(ownerKey, i), k.O);
  const std::string p("\xFC\xFF\xFF\xFF", 4);  // -4, low byte first
  h = MD5Digest(Pad(s.UserPassword) + k.O + p + id);
  if (s.Revision >= 3)
    for (int i = 0; i < 50; ++i) h = MD5Digest(h.substr(0, n));
  k.FileKey = h.substr(0, n);
  if (s.Revision == 2) {
    k.U = RC4(k.FileKey, Padding());
  } else {
    k.U = RC4(k.FileKey, MD5Digest(Padding() + id));
    for (int i = 1; i <= 19; ++i) k.U = RC4(XorKey(k.FileKey, i), k.U);
    k.U += std::string(16, '\0');
  }
  return k;
}

std::string ObjectKey(const std::string& fileKey, int number) {
  std::string seed = fileKey;
  seed += static_cast<char>(number & 0xFF);
  seed += static_cast<char>((number >> 8) & 0xFF);
  seed += static_cast<char>((number >> 16) & 0xFF);
  seed += std::string(2, '\0');
  return engine::MD5Digest(seed).substr(0, std::min<size_t>(fileKey.size() + 5, 16));
}

// Literal strings "(...)" of a dictionary text (no nesting or escapes in
// these fixtures), encrypted and written as hex strings.
std::string EncryptStrings(const std::string& dict, const std::string& key) {
  std::string out;
  for (size_t i = 0; i < dict.size();) {
    if (dict[i] != '(') {
      out += dict[i++];
      continue;
    }
    const size_t close = dict.find(')', i);
    out += "<" + Hex(engine::RC4(key, dict.substr(i + 1, close - i - 1))) + ">";
    i = close + 1;
  }
  return out;
}

struct FileOptions {
  const RC4Setup* Encryption = nullptr;
  // The table's subsection starts at 1 with the free head entry first, so
  // every line is one number off.
  bool TableFromOne = false;
};

std::string BuildFile(const std::map<int, Object>& objects, const FileOptions& options = {}) {
  const std::string id = std::string("0123456789abcdef");
  RC4Keys keys;
  if (options.Encryption) keys = MakeKeys(*options.Encryption, id);
  std::string pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  std::map<int, size_t> at;
  int last = objects.rbegin()->first;
  auto add = [&](int n, const Object& obj, bool encrypt) {
    at[n] = pdf.size();
    const std::string key = encrypt ? ObjectKey(keys.FileKey, n) : std::string();
    std::string dict = encrypt ? EncryptStrings(obj.Dict, key) : obj.Dict;
    pdf += std::to_string(n) + " 0 obj\n";
    if (obj.Raw) {
      pdf += obj.Dict;
      return;
    }
    if (obj.Stream) {
      const std::string data = encrypt ? engine::RC4(key, obj.Data) : obj.Data;
      if (dict.size() >= 2 && dict.compare(dict.size() - 2, 2, ">>") == 0) dict.resize(dict.size() - 2);
      pdf += dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
    } else {
      pdf += dict;
    }
    pdf += "\nendobj\n";
  };
  for (const auto& [n, obj] : objects) add(n, obj, options.Encryption != nullptr);
  std::string encrypt;
  if (const RC4Setup* s = options.Encryption) {
    encrypt = "<< /Filter /Standard /V " + std::to_string(s->Revision == 2 ? 1 : 2) + " /R " +
              std::to_string(s->Revision) + s->LengthEntry + " /O <" + Hex(keys.O) + "> /U <" + Hex(keys.U) +
              "> /P " + s->PText + " >>";
    if (!s->Direct) {
      add(++last, {encrypt}, false);
      encrypt = std::to_string(last) + " 0 R";
    }
  }
  const int size = last + 1;
  const size_t xref = pdf.size();
  pdf += options.TableFromOne ? "xref\n1 " + std::to_string(size) + "\n" : "xref\n0 " + std::to_string(size) + "\n";
  pdf += "0000000000 65535 f \n";
  char line[32];
  for (int n = 1; n < size; ++n) {
    if (at.count(n))
      std::snprintf(line, sizeof line, "%010zu 00000 n \n", at[n]);
    else
      std::snprintf(line, sizeof line, "0000000000 00000 f \n");
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(size) + " /Root 2 0 R /Info 7 0 R /ID [<" + Hex(id) + "> <" + Hex(id) +
         ">]";
  if (!encrypt.empty()) pdf += " /Encrypt " + encrypt;
  return pdf + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
}

// Pages spread over several uncompressed object streams, the Kids listing
// them so that each next page lies in another stream than the one before;
// one shared content stream and font stand plain in the file. The table is
// a cross-reference stream.
std::string ObjectStreamFile(int pages, int perStream) {
  // Numbers: catalog 1, tree 2, contents 3, font 4, pages 5.., then the
  // object streams, then the table.
  const int firstPage = 5;
  const int streams = (pages + 2 + perStream - 1) / perStream;
  const int firstStream = firstPage + pages;
  std::vector<std::pair<int, std::string>> members;  // compressed objects
  members.push_back({1, "<< /Type /Catalog /Pages 2 0 R >>"});
  std::string kids;
  // Page numbers in Kids order, page i in stream i % streams.
  std::vector<std::vector<std::pair<int, std::string>>> byStream(static_cast<size_t>(streams));
  byStream[0].push_back(members[0]);
  for (int i = 0; i < pages; ++i) {
    const int number = firstPage + i;
    kids += std::to_string(number) + " 0 R ";
    byStream[static_cast<size_t>(i % streams)].push_back(
        {number, "<< /Type /Page /Parent 2 0 R /Contents 3 0 R /Resources << /Font << /F1 4 0 R >> >> >>"});
  }
  byStream[static_cast<size_t>(streams - 1)].push_back(
      {2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " /MediaBox [0 0 200 100] >>"});
  std::string pdf = "%PDF-1.5\n";
  std::map<int, size_t> at;
  std::map<int, std::pair<int, int>> compressed;
  const std::string text = "BT /F1 18 Tf 20 40 Td (Same) Tj ET";
  at[3] = pdf.size();
  pdf += "3 0 obj\n<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text + "\nendstream\nendobj\n";
  at[4] = pdf.size();
  pdf += "4 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>\nendobj\n";
  for (int s = 0; s < streams; ++s) {
    std::string head, data;
    int index = 0;
    for (const auto& [n, body] : byStream[static_cast<size_t>(s)]) {
      head += std::to_string(n) + " " + std::to_string(data.size()) + " ";
      data += body + "\n";
      compressed[n] = {firstStream + s, index++};
    }
    const int number = firstStream + s;
    at[number] = pdf.size();
    pdf += std::to_string(number) + " 0 obj\n<< /Type /ObjStm /N " + std::to_string(index) + " /First " +
           std::to_string(head.size()) + " /Length " + std::to_string(head.size() + data.size()) +
           " >>\nstream\n" + head + data + "\nendstream\nendobj\n";
  }
  const int self = firstStream + streams;
  const int size = self + 1;
  at[self] = pdf.size();
  std::string rows;
  auto row = [&rows](int type, long f2, int f3) {
    rows += static_cast<char>(type);
    for (int k = 3; k >= 0; --k) rows += static_cast<char>((f2 >> (8 * k)) & 0xFF);
    rows += static_cast<char>((f3 >> 8) & 0xFF);
    rows += static_cast<char>(f3 & 0xFF);
  };
  for (int n = 0; n < size; ++n) {
    if (compressed.count(n))
      row(2, compressed[n].first, compressed[n].second);
    else if (at.count(n))
      row(1, static_cast<long>(at[n]), 0);
    else
      row(0, 0, n == 0 ? 65535 : 0);
  }
  const size_t xref = pdf.size();
  pdf += std::to_string(self) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(size) +
         " /Root 1 0 R /W [1 4 2] /Length " + std::to_string(rows.size()) + " >>\nstream\n" + rows +
         "\nendstream\nendobj\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// pdftotext's output as PageTexts gives it: lines joined, pages ended by "|".
std::string PagesOf(const std::string& text) {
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

class ProbeTkReadsDamage : public testsupport::ProbeFixture {
 protected:
  ProbeTkReadsDamage() : ProbeFixture({"pdftotext", "qpdf", "pdfimages"}) {}
  void SetUp() override {
    ProbeFixture::SetUp();
    if (IsSkipped()) return;
    pikepdf_ = RunCommand("/usr/bin/python3 -c 'import pikepdf' 2>/dev/null").status == 0;
  }

  static std::string PasswordOption(const std::string& password) {
    return password.empty() ? std::string() : " -upw " + Quote(password);
  }
  int Images(const fs::path& file, const std::string& password = {}) {
    const std::string list =
        RunCommand("pdfimages -list" + PasswordOption(password) + " " + Quote(file.string()) + " 2>/dev/null").out;
    int lines = 0;
    for (char c : list) lines += c == '\n';
    return std::max(lines - 2, 0);  // two heading lines
  }
  // What a road wrote is a sound file to every reader at hand.
  void ReadBack(const fs::path& file, const std::string& password = {}) {
    const std::string pw = password.empty() ? std::string() : " --password=" + Quote(password);
    const auto check = RunCommand("qpdf --check" + pw + " " + Quote(file.string()) + " 2>&1");
    EXPECT_EQ(check.status, 0) << check.out;
    if (pikepdf_) {
      const auto open = RunCommand("/usr/bin/python3 -c 'import sys, pikepdf; pikepdf.open(sys.argv[1], password=sys.argv[2])' " +
                                   Quote(file.string()) + " " + Quote(password) + " 2>&1");
      EXPECT_EQ(open.status, 0) << open.out;
    }
  }

  // tk-save and tk-stamp keep the page's text and picture and read back.
  // An encrypted source opens in tk-stamp, which then refuses to stamp it
  // in words of its own. Texts are compared without blanks: the stamp's
  // text comes first on the page, and pdftotext spaces the words of a
  // damaged content after it as it likes.
  void EveryToolkitRoad(const fs::path& in, const std::string& text, int images, bool encrypted,
                        const std::string& password = {}) {
    const std::string q = Quote(in.string());
    const fs::path out = dir_ / "out.pdf";
    const std::string o = Quote(out.string());
    const std::string pw = password.empty() ? std::string() : " --password " + Quote(password);
    struct Road {
      const char* name;
      std::string args;
      std::string expected;
    };
    const Road roads[] = {
        {"tk-save", "tk-save " + q + " " + o + pw, text},
        // The stamp's own text comes first on the page.
        {"tk-stamp", "tk-stamp " + q + " " + o + " --page 1 --at 40 40 --title Stamp", "Stamp" + text},
    };
    auto unblanked = [](std::string t) {
      std::erase(t, ' ');
      return t;
    };
    for (const Road& r : roads) {
      // tk-stamp opens with the empty password only.
      if (!password.empty() && std::string(r.name) == "tk-stamp") continue;
      SCOPED_TRACE(r.name);
      fs::remove(out);
      const auto run = Probe(r.args);
      if (encrypted && std::string(r.name) == "tk-stamp") {
        EXPECT_EQ(run.status, 1) << run.out;
        EXPECT_NE(run.out.find("Can't do this on an encrypted document."), std::string::npos) << run.out;
        continue;
      }
      EXPECT_EQ(run.status, 0) << run.out;
      EXPECT_EQ(run.out.find("missing object"), std::string::npos) << run.out;
      EXPECT_EQ(run.out.find("written empty"), std::string::npos) << run.out;
      const std::string written =
          RunCommand("pdftotext -q" + PasswordOption(password) + " " + Quote(out.string()) + " - 2>/dev/null").out;
      EXPECT_EQ(unblanked(PagesOf(written)), unblanked(r.expected + "|"));
      EXPECT_EQ(Images(out, password), images);
      ReadBack(out, password);
    }
  }

  bool pikepdf_ = false;
};

// RC4 dictionaries as writers put them: in the trailer itself, P unsigned,
// Length missing or wrong for the key. Each opens as qpdf and poppler open
// it, and what the toolkit writes opens again.
TEST_F(ProbeTkReadsDamage, RC4DictionariesOtherReadersOpen) {
  struct Case {
    const char* name;
    RC4Setup setup;
  };
  const Case cases[] = {
      {"40 bits, Encrypt in the trailer", {2, 5, "-4", "", true}},
      {"128 bits, Encrypt in the trailer", {3, 16, "-4", " /Length 128", true}},
      {"128 bits, P unsigned", {3, 16, "4294967292", " /Length 128", false}},
      {"40 bits, P unsigned, Encrypt in the trailer", {2, 5, "4294967292", "", true}},
      {"revision 3, 40-bit key, no Length", {3, 5, "-4", "", false}},
      {"revision 3, 128-bit key, no Length", {3, 16, "-4", "", false}},
      {"revision 3, 128-bit key, Length misspelt", {3, 16, "-4", " /Wength 128", false}},
      {"revision 3, 56-bit key", {3, 7, "-4", " /Length 56", false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileOptions options;
    options.Encryption = &c.setup;
    const fs::path in = Write("in.pdf", BuildFile(OnePage(), options));
    // qpdf or poppler reads the source (qpdf takes a revision 3 key without
    // Length for 128 bits, poppler does not try 128 bits for a Length 40).
    const auto source = RunCommand("qpdf --check " + Quote(in.string()) + " 2>&1");
    ASSERT_TRUE(source.out.find("No syntax or stream encoding errors") != std::string::npos ||
                PageTexts(in) == "Hello Potato|")
        << source.out;
    EveryToolkitRoad(in, "Hello Potato", 1, true);
  }
}

// A user password that is not given still refuses the file, whatever key
// length is tried, and opens it when given.
TEST_F(ProbeTkReadsDamage, WrongPasswordStaysRefused) {
  RC4Setup setup{3, 16, "-4", "", false, "secret"};
  FileOptions options;
  options.Encryption = &setup;
  const fs::path in = Write("in.pdf", BuildFile(OnePage(), options));
  const fs::path out = dir_ / "out.pdf";
  const auto refused = Probe("tk-save " + Quote(in.string()) + " " + Quote(out.string()) + " --password wrong");
  EXPECT_NE(refused.status, 0);
  EXPECT_NE(refused.out.find("Invalid password"), std::string::npos) << refused.out;
  EveryToolkitRoad(in, "Hello Potato", 1, true, "secret");
}

// A table numbered from 1 with the free head entry first: every object is
// read as the header at its offset names it, object 1 (the picture) too.
TEST_F(ProbeTkReadsDamage, TableNumberedFromOne) {
  RC4Setup rc4{2, 5, "-4", "", false};
  struct Case {
    const char* name;
    const RC4Setup* encryption;
  };
  const Case cases[] = {{"plain", nullptr}, {"RC4", &rc4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileOptions options;
    options.Encryption = c.encryption;
    options.TableFromOne = true;
    const fs::path in = Write("in.pdf", BuildFile(OnePage(), options));
    ASSERT_EQ(Images(in), 1);
    EveryToolkitRoad(in, "Hello Potato", 1, c.encryption != nullptr);
    // The engine's save keeps the same.
    const fs::path out = dir_ / "save.pdf";
    EXPECT_EQ(Probe("save " + Quote(in.string()) + " " + Quote(out.string())).status, 0);
    EXPECT_EQ(Images(out), 1);
  }
}

// Streams whose Length ends inside the data and whose "endstream" is
// missing, or glued to a regular byte ("endstream." is data, not the
// keyword, nor is the word inside a string): the data runs to the first
// "endstream" keyword of the object, else to its "endobj", wherever a text
// shows these words, as the engine's save reads them.
TEST_F(ProbeTkReadsDamage, StreamLengthInsideDataWithoutEndstream) {
  struct Case {
    const char* name;
    std::string endWord;
    std::string secondText;
    std::string tail;  // after the data, in place of "endstream"
    std::string expected;
    // The engine's save reads the same; otherwise poppler does.
    bool engineReads = true;
  };
  const Case cases[] = {
      {"endstream. inside, endobj after", "endstream.", "endstream is text per /Length", "endobj",
       "endobj is text endstream is text per /Length"},
      {"endstream+ inside, endstream after", "endstream+", "endstream is text per /Length", "endstream",
       "endobj is text endstream is text per /Length"},
      {"endstream inside, nothing after", "endstream", "endstream is text per /Length", "", "endobj is text"},
      // The object's own endobj ends the data, not the word in the text.
      {"no endstream, endobj after", "", "all text per the object", "endobj", "endobj is text all text per the object"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string data = "BT\n20 50 Td\n/F1 12 Tf\n(endobj is text) Tj\n" +
                       (c.endWord.empty() ? std::string() : c.endWord + "\n") + "0 -20 Td\n/F1 13 Tf\n(" +
                       c.secondText + ") Tj\nET\n";
    auto o = OnePage();
    o[4].Dict = "<< /Type /Page /Parent 3 0 R /Contents 5 0 R /Resources << /Font << /F1 6 0 R >> >> >>";
    o.erase(1);
    // The Length (87) ends inside the last text line.
    o[5] = {"<< /Length 87 >>\nstream\n" + data + (c.tail.empty() ? std::string() : c.tail + "\n"), {}, false, true};
    const fs::path in = Write("in.pdf", BuildFile(o));
    const fs::path saved = dir_ / "save.pdf";
    ASSERT_EQ(Probe("save " + Quote(in.string()) + " " + Quote(saved.string())).status, 0);
    std::string reference = c.engineReads ? PageTexts(saved) : PageTexts(in);
    std::string expected = c.expected + "|";
    std::erase(reference, ' ');
    std::erase(expected, ' ');
    ASSERT_EQ(reference, expected);
    EveryToolkitRoad(in, c.expected, 0, false);
  }
}

// A hex string with a byte that is no hex digit is written as the digits
// read, not with the stray byte.
TEST_F(ProbeTkReadsDamage, HexStringWithStrayByte) {
  auto o = OnePage();
  o[7].Dict = "<< /Title <41\xA4" "42> /Subject <4 1\n42\x01> >>";
  const fs::path in = Write("in.pdf", BuildFile(o));
  const fs::path out = dir_ / "out.pdf";
  const auto run = Probe("tk-save " + Quote(in.string()) + " " + Quote(out.string()));
  ASSERT_EQ(run.status, 0) << run.out;
  const std::string written = testsupport::ReadFile(out);
  EXPECT_EQ(written.find('\xA4'), std::string::npos);
  EXPECT_NE(written.find("/Title <4142>"), std::string::npos);
  EXPECT_NE(written.find("/Subject <4142>"), std::string::npos);
  ReadBack(out);
}

// Pages spread over object streams and listed across them: each stream is
// decoded once and every page is found, in either reader.
TEST_F(ProbeTkReadsDamage, ObjectStreamsReadOutOfOrder) {
  const fs::path in = Write("in.pdf", ObjectStreamFile(600, 150));
  ASSERT_EQ(RunCommand("qpdf --show-npages " + Quote(in.string())).out, "600\n");
  for (const char* road : {"tk-save", "save"}) {
    SCOPED_TRACE(road);
    const fs::path out = dir_ / "out.pdf";
    fs::remove(out);
    const auto run = Probe(std::string(road) + " " + Quote(in.string()) + " " + Quote(out.string()));
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(RunCommand("qpdf --show-npages " + Quote(out.string())).out, "600\n");
    EXPECT_EQ(PageTexts(out, 600), "Same|");
    ReadBack(out);
  }
}

}  // namespace
