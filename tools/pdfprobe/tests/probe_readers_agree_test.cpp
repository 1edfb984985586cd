// The two readers of the project read damaged files alike. Generated files
// of each kind of damage go through every road of the harness (info, text,
// render, save, copy, merge, facade-merge, facade-split, tk-save,
// tk-stamp), and through save and tk-save side by side: both outputs keep
// the same pages, the same text on each and the same pictures, and qpdf
// --check accepts them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <tuple>
#include <vector>

#include "engine/core/CorvaneSecurity.h"
#include "testing/ProbeFixture.h"
#include "testing/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using testsupport::PageTexts;
using testsupport::Quote;
using testsupport::RunCommand;

using Objects = std::map<int, std::string>;

std::string Line(long long offset, int generation, char kind, const std::string& eol = " \n") {
  char line[32];
  std::snprintf(line, sizeof line, "%010lld %05d %c", offset, generation, kind);
  return line + eol;
}

std::string Stream(const std::string& dict, const std::string& data) {
  return "<< " + dict + (dict.empty() ? "" : " ") + "/Length " + std::to_string(data.size()) + " >>\nstream\n" +
         data + "\nendstream";
}

std::string Ops(const std::string& text) { return "BT /F1 18 Tf 20 40 Td (" + text + ") Tj ET"; }

// Catalog 1, tree 2, pages 3 and 4 with contents 5 and 6, font 7 and, on
// page 1, a 2 x 2 picture 8.
Objects TwoPages() {
  Objects o;
  o[1] = "<< /Type /Catalog /Pages 2 0 R >>";
  o[2] = "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 200 100] >>";
  o[3] = "<< /Type /Page /Parent 2 0 R /Contents 5 0 R /Resources << /Font << /F1 7 0 R >> /XObject << /Im1 8 0 R >> >> >>";
  o[4] = "<< /Type /Page /Parent 2 0 R /Contents 6 0 R /Resources << /Font << /F1 7 0 R >> >> >>";
  o[5] = Stream("", Ops("AlphaOne") + " q 20 0 0 20 150 40 cm /Im1 Do Q");
  o[6] = Stream("", Ops("BravoTwo"));
  o[7] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
  o[8] = Stream("/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8",
                std::string("\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF\xFF\xFF\x00", 12));
  return o;
}

// A file: the objects in number order, then a classic table of lines that
// end with eol, then the trailer. at gets the objects' offsets.
struct Made {
  std::string bytes;
  std::map<int, long long> at;
  size_t xref = 0;
};

Made Classic(const Objects& objects, const std::string& trailer = "/Root 1 0 R", const std::string& eol = " \n",
             int firstLine = 0) {
  Made m;
  m.bytes = "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n";
  for (const auto& [n, body] : objects) {
    m.at[n] = static_cast<long long>(m.bytes.size());
    m.bytes += std::to_string(n) + " 0 obj\n" + body + "\nendobj\n";
  }
  const int size = objects.rbegin()->first + 1;
  m.xref = m.bytes.size();
  m.bytes += "xref\n" + std::to_string(firstLine) + " " + std::to_string(size - firstLine) + "\n";
  for (int n = firstLine; n < size; ++n) {
    const auto it = m.at.find(n);
    m.bytes += it == m.at.end() ? Line(0, n == 0 ? 65535 : 0, 'f', eol) : Line(it->second, 0, 'n', eol);
  }
  m.bytes += "trailer\n<< /Size " + std::to_string(size) + " " + trailer + " >>\nstartxref\n" +
             std::to_string(m.xref) + "\n%%EOF\n";
  return m;
}

// An update appended to bytes: a classic section of lines, its trailer
// naming prev.
std::string Update(const std::string& bytes, const std::string& lines, const std::string& trailer, size_t prev) {
  const size_t at = bytes.size();
  return bytes + "xref\n" + lines + "trailer\n<< " + trailer + " /Prev " + std::to_string(prev) + " >>\nstartxref\n" +
         std::to_string(at) + "\n%%EOF\n";
}

// Rows of a cross-reference stream with W [1 4 2].
std::string XRefStreamObject(int number, const std::vector<std::tuple<int, long long, int>>& rows,
                             const std::string& dict) {
  std::string data;
  for (const auto& [type, f2, f3] : rows) {
    data += static_cast<char>(type);
    for (int k = 3; k >= 0; --k) data += static_cast<char>((f2 >> (8 * k)) & 0xFF);
    data += static_cast<char>((f3 >> 8) & 0xFF);
    data += static_cast<char>(f3 & 0xFF);
  }
  return std::to_string(number) + " 0 obj\n" + Stream("/Type /XRef /W [1 4 2] " + dict, data) + "\nendobj\n";
}

// An object stream of members (number, text) with the given head values.
std::string ObjectStream(const std::vector<std::pair<int, std::string>>& members, int first = -1, int n = -1) {
  std::string head, data;
  for (const auto& [number, body] : members) {
    head += std::to_string(number) + " " + std::to_string(data.size()) + " ";
    data += body + "\n";
  }
  return Stream("/Type /ObjStm /N " + std::to_string(n < 0 ? members.size() : n) + " /First " +
                    std::to_string(first < 0 ? head.size() : first),
                head + data);
}

// The standard security handler's RC4 (ISO 32000-1, 7.6.3, Algorithms 1 to
// 5) over TwoPages, empty user password, owner password "owner"; n key
// bytes. dict holds the Encrypt entries other than O and U.
std::string Encrypted(int revision, int n, const std::string& dict, bool direct) {
  static const std::string pad(
      "\x28\xBF\x4E\x5E\x4E\x75\x8A\x41\x64\x00\x4E\x56\xFF\xFA\x01\x08\x2E\x2E\x00\xB6\xD0\x68\x3E\x80\x2F\x0C"
      "\xA9\xFE\x64\x53\x69\x7A",
      32);
  const std::string id = "0123456789abcdef";
  const int32_t p = -4;
  auto rounds = [&](std::string h, size_t len) {
    if (revision >= 3)
      for (int i = 0; i < 50; ++i) h = engine::MD5Digest(h.substr(0, len));
    return h.substr(0, static_cast<size_t>(n));
  };
  // Algorithm 5's (and 3's) further passes, key bytes XOR 1 to 19.
  auto xorPasses = [](const std::string& key, std::string data) {
    for (int i = 1; i <= 19; ++i) {
      std::string k = key;
      for (char& c : k) c = static_cast<char>(c ^ i);
      data = engine::RC4(k, data);
    }
    return data;
  };
  const std::string ownerKey = rounds(engine::MD5Digest((std::string("owner") + pad).substr(0, 32)), 16);
  const std::string o = revision == 2 ? engine::RC4(ownerKey, pad) : xorPasses(ownerKey, engine::RC4(ownerKey, pad));
  std::string pBytes(4, '\0');
  for (int k = 0; k < 4; ++k) pBytes[static_cast<size_t>(k)] = static_cast<char>((static_cast<uint32_t>(p) >> (8 * k)) & 0xFF);
  const std::string key = rounds(engine::MD5Digest(pad + o + pBytes + id), static_cast<size_t>(n));
  std::string u = revision == 2 ? engine::RC4(key, pad)
                                : xorPasses(key, engine::RC4(key, engine::MD5Digest(pad + id))) +
                                      std::string(16, '\0');
  auto hex = [](const std::string& s) {
    std::string out;
    char b[3];
    for (unsigned char c : s) {
      std::snprintf(b, sizeof b, "%02X", c);
      out += b;
    }
    return "<" + out + ">";
  };
  Objects o2 = TwoPages();
  for (auto& [number, body] : o2) {
    const size_t s = body.find("stream\n");
    if (s == std::string::npos) continue;
    std::string objKey = key;
    for (int k = 0; k < 3; ++k) objKey += static_cast<char>((number >> (8 * k)) & 0xFF);
    objKey += std::string(2, '\0');
    objKey = engine::MD5Digest(objKey).substr(0, std::min<size_t>(key.size() + 5, 16));
    const size_t end = body.rfind("\nendstream");
    const std::string data = engine::RC4(objKey, body.substr(s + 7, end - s - 7));
    body = body.substr(0, s + 7) + data + body.substr(end);
  }
  const std::string encrypt = "<< /Filter /Standard " + dict + " /O " + hex(o) + " /U " + hex(u) + " >>";
  if (!direct) o2[9] = encrypt;
  return Classic(o2, "/Root 1 0 R /Encrypt " + (direct ? encrypt : "9 0 R") + " /ID [" + hex(id) + hex(id) + "]")
      .bytes;
}

// TwoPages with the objects of held taken out, the plain objects put in,
// and an update whose cross-reference stream (object 12) lists the
// compressed entries (number, holding stream, index).
std::string Held(const Objects& plain, const std::vector<int>& held, const std::vector<std::tuple<int, int, int>>& entries) {
  Objects o = TwoPages();
  for (int n : held) o.erase(n);
  for (const auto& [n, body] : plain) o[n] = body;
  Made m = Classic(o);
  std::vector<std::tuple<int, long long, int>> rows;
  std::string index;
  for (const auto& [n, stream, k] : entries) {
    rows.emplace_back(2, stream, k);
    index += std::to_string(n) + " 1 ";
  }
  const size_t at = m.bytes.size();
  rows.emplace_back(1, static_cast<long long>(at), 0);
  return m.bytes +
         XRefStreamObject(12, rows, "/Size 13 /Root 1 0 R /Index [" + index + "12 1] /Prev " + std::to_string(m.xref)) +
         "startxref\n" + std::to_string(at) + "\n%%EOF\n";
}

struct Case {
  std::string name;
  std::string bytes;
  // The page texts every reader finds, joined as PageTexts gives them.
  std::string texts = "AlphaOne|BravoTwo|";
  bool encrypted = false;
  // The page texts the toolkit's roads find, where they may keep more than
  // the engine's (a page's contents written in place: the engine drops
  // them, the toolkit reads them); empty when they are texts.
  std::string toolkitTexts;
  // The source's catalog names objects the file does not hold.
  bool dangling = false;
};

// One case for each kind of damage the two readers once read differently.
std::vector<Case> ItemCases() {
  std::vector<Case> cases;
  // Encrypt written in place; P written unsigned; R 3 without Length.
  const std::string both = "AlphaOne|BravoTwo|";
  cases.push_back({"RC4 Encrypt dictionary in place", Encrypted(2, 5, "/V 1 /R 2 /P -4", true), both, true});
  cases.push_back({"RC4 P written unsigned", Encrypted(3, 16, "/V 2 /R 3 /Length 128 /P 4294967292", false), both, true});
  cases.push_back({"RC4 revision 3 without Length", Encrypted(3, 5, "/V 2 /R 3 /P -4", false), both, true});
  cases.push_back({"RC4 revision 3 Length mangled", Encrypted(3, 16, "/V 2 /R 3 /Length 12345 /P -4", false), both, true});
  cases.push_back({"table numbered from 1", Classic(TwoPages(), "/Root 1 0 R", " \n", 1).bytes});
  {
    // 16 small objects in two object streams, referenced out of their order.
    Objects o = TwoPages();
    std::vector<std::pair<int, std::string>> first, second;
    std::string kids;
    for (int k = 0; k < 8; ++k) (k % 2 ? second : first).emplace_back(20 + k, "<< /Leaf " + std::to_string(k) + " >>");
    for (int k = 7; k >= 0; --k) kids += std::to_string(20 + k) + " 0 R ";
    o[1] = "<< /Type /Catalog /Pages 2 0 R /Extra [" + kids + "] >>";
    o[10] = ObjectStream(first);
    o[11] = ObjectStream(second);
    Made m = Classic(o);
    std::vector<std::tuple<int, long long, int>> rows;
    for (int k = 0; k < 8; ++k) rows.emplace_back(2, k % 2 ? 11 : 10, k / 2);
    const size_t at = m.bytes.size();
    rows.emplace_back(1, static_cast<long long>(at), 0);
    m.bytes += XRefStreamObject(28, rows, "/Size 29 /Root 1 0 R /Index [20 9] /Prev " + std::to_string(m.xref)) +
               "startxref\n" + std::to_string(at) + "\n%%EOF\n";
    cases.push_back({"objects in object streams out of order", m.bytes});
  }
  {
    Objects o = TwoPages();
    o[1] = "<< /Type /Catalog /Pages 2 0 R /Dangling 12 0 R /AlsoDangling [13 0 R] >>";
    o[3] = "<< /Type /Page /Parent 2 0 R /Contents 5 0 R /Resources << /Font << /F1 7 0 R >> /XObject << /Im1 8 0 R >> >>"
           " /Annots [9 0 R] >>";
    o[9] = "<< /Type /Annot /Subtype /Link /Rect [10 10 100 50] /Border [0 0 3] /AP << /N 12 0 R >> >>";
    Case c{"references to missing objects", Classic(o).bytes};
    c.dangling = true;
    cases.push_back(c);
  }
  {
    Made m = Classic(TwoPages());
    Case c{"classic update frees the contents of page 2",
           Update(m.bytes, "0 1\n" + Line(0, 65535, 'f') + "6 1\n" + Line(0, 1, 'f'), "/Size 9 /Root 1 0 R", m.xref),
           "AlphaOne||"};
    cases.push_back(c);
    const size_t at = m.bytes.size();
    c.name = "stream update frees the contents of page 2";
    c.bytes = m.bytes +
              XRefStreamObject(9, {{0, 0, 65535}, {0, 0, 1}, {1, static_cast<long long>(at), 0}},
                               "/Size 10 /Root 1 0 R /Index [0 1 6 1 9 1] /Prev " + std::to_string(m.xref)) +
              "startxref\n" + std::to_string(at) + "\n%%EOF\n";
    cases.push_back(c);
  }
  for (const int second : {5, 3}) {
    // "0 4", then the lines of objects 4 to 8 under 5 (4 has none) or
    // under 3 (8 has none).
    Made m = Classic(TwoPages());
    std::string table = "xref\n0 4\n" + Line(0, 65535, 'f');
    for (int n = 1; n <= 3; ++n) table += Line(m.at[n], 0, 'n');
    table += std::to_string(second) + " 5\n";
    for (int n = 4; n <= 8; ++n) table += Line(m.at[n], 0, 'n');
    Case c{second == 5 ? "subsection numbered one too high" : "subsection numbered one too low",
           m.bytes.substr(0, m.xref) + table + "trailer\n<< /Size " + std::to_string(second + 5) +
               " /Root 1 0 R >>\nstartxref\n" + std::to_string(m.xref) + "\n%%EOF\n"};
    cases.push_back(c);
  }
  {
    Objects o = TwoPages();
    o[3] = "<< /Type /Page /Contents << /Length 37 >>\n\t\tstream\n" + Ops("AlphaOne") +
           "\n\t\tendstream\n /Parent 2 0 R /Resources << /Font << /F1 7 0 R >> /XObject << /Im1 8 0 R >> >> >>";
    o.erase(5);
    Case c{"page contents written in place", Classic(o).bytes, "|BravoTwo|"};
    c.toolkitTexts = "AlphaOne|BravoTwo|";
    cases.push_back(c);
  }
  {
    // Length runs past the data, and endstream is missing or glued on.
    Objects o = TwoPages();
    o[5] = "<< /Length 500 >>\nstream\n" + Ops("AlphaOne") + " q 20 0 0 20 150 40 cm /Im1 Do Q\n";
    o[6] = "<< /Length 500 >>\nstream\n" + Ops("BravoTwo") + "endstream";
    cases.push_back({"Length past the data, endstream missing or glued on", Classic(o).bytes});
  }
  for (const bool keywordAfter : {false, true}) {
    // A Length that ends inside the data, whose line "endstream." is no
    // keyword, nor the word in a string; a second text follows it, then
    // endobj (or the keyword).
    Objects o = TwoPages();
    o[5] = "<< /Length 20 >>\nstream\n" + Ops("AlphaOne") + " q 20 0 0 20 150 40 cm /Im1 Do Q\nendstream.\n" +
           "BT /F1 18 Tf 20 10 Td (endstream is text) Tj ET" + (keywordAfter ? "\nendstream" : "");
    cases.push_back({keywordAfter ? "endstream. in the data, endstream after" : "endstream. in the data, endobj after",
                     Classic(o).bytes, "AlphaOneendstream is text|BravoTwo|"});
  }
  cases.push_back({"Encrypt names a missing object", Classic(TwoPages(), "/Root 1 0 R /Encrypt 999 0 R").bytes});
  {
    const Objects o = TwoPages();
    cases.push_back({"object stream index past N", Held({{9, ObjectStream({{4, o.at(4)}, {7, o.at(7)}})}}, {4, 7},
                                                        {{4, 9, 7}, {7, 9, 1}})});
    cases.push_back({"a content stream in an object stream", Held({{9, ObjectStream({{6, o.at(6)}})}}, {6}, {{6, 9, 0}})});
    cases.push_back({"an object stream in an object stream",
                     Held({{9, ObjectStream({{10, ObjectStream({{4, o.at(4)}, {6, o.at(6)}})}})}}, {4, 6},
                          {{4, 10, 0}, {6, 10, 1}, {10, 9, 0}})});
    cases.push_back({"an object stream held in itself",
                     Held({{9, ObjectStream({{4, o.at(4)}, {9, "<< >>"}})}}, {4}, {{4, 9, 0}, {9, 9, 1}})});
    cases.push_back({"object streams held in each other",
                     Held({{9, ObjectStream({{10, ObjectStream({{4, o.at(4)}, {6, o.at(6)}, {9, "<< >>"}})}})}}, {4, 6},
                          {{4, 10, 0}, {6, 10, 1}, {9, 10, 2}, {10, 9, 0}})});
  }
  return cases;
}

// Further damage both readers recover from.
std::vector<Case> DamageCases() {
  std::vector<Case> cases;
  for (long long shift : {-3LL, 2LL, 7LL}) {
    Made m = Classic(TwoPages());
    const std::string line = Line(m.at[5], 0, 'n');
    const size_t at = m.bytes.find(line, m.xref);
    m.bytes.replace(at, 20, Line(m.at[5] + shift, 0, 'n'));
    cases.push_back({"offset " + std::to_string(shift < 0 ? -shift : shift) + " bytes " +
                         (shift < 0 ? "before its object" : "into its object"),
                     m.bytes});
  }
  cases.push_back({"19-byte table lines", Classic(TwoPages(), "/Root 1 0 R", "\n").bytes});
  cases.push_back({"21-byte table lines", Classic(TwoPages(), "/Root 1 0 R", " \r\n").bytes});
  {
    // An update whose Prev names itself.
    Made m = Classic(TwoPages());
    const size_t at = m.bytes.size();
    cases.push_back({"Prev loop", m.bytes + "xref\n0 1\n" + Line(0, 65535, 'f') + "trailer\n<< /Size 9 /Root 1 0 R /Prev " +
                                      std::to_string(at) + " >>\nstartxref\n" + std::to_string(at) + "\n%%EOF\n"});
  }
  {
    // Hybrid: the table lists 6 (page 2's Rotate) and 7 (the font) as
    // free, its XRefStm section as members of object stream 9.
    Objects o = TwoPages();
    o[4] = "<< /Type /Page /Parent 2 0 R /Contents 5 0 R /Resources << /Font << /F1 7 0 R >> >> /Rotate 6 0 R >>";
    o[9] = ObjectStream({{6, "0"}, {7, o[7]}});
    o.erase(6);
    o.erase(7);
    Made m = Classic(o);
    std::string bytes = m.bytes.substr(0, m.xref);
    const size_t stm = bytes.size();
    bytes += XRefStreamObject(10, {{2, 9, 0}, {2, 9, 1}}, "/Size 11 /Index [6 2]");
    const size_t table = bytes.size();
    bytes += "xref\n0 11\n";
    for (int n = 0; n <= 10; ++n) {
      const auto it = m.at.find(n);
      bytes += n == 10 ? Line(static_cast<long long>(stm), 0, 'n')
               : it == m.at.end() ? Line(0, n == 0 ? 65535 : 0, 'f')
                                  : Line(it->second, 0, 'n');
    }
    bytes += "trailer\n<< /Size 11 /Root 1 0 R /XRefStm " + std::to_string(stm) + " >>\nstartxref\n" +
             std::to_string(table) + "\n%%EOF\n";
    cases.push_back({"hybrid file", bytes, "AlphaOne|AlphaOne|"});
  }
  for (const auto& [what, first, n] : {std::tuple<const char*, int, int>{"object stream with First too small", 3, -1},
                                       std::tuple<const char*, int, int>{"object stream with N too large", -1, 5}}) {
    Objects o = TwoPages();
    o[9] = ObjectStream({{7, o[7]}}, first, n);
    o.erase(7);
    Made m = Classic(o);
    const size_t at = m.bytes.size();
    cases.push_back({what, m.bytes + XRefStreamObject(10, {{2, 9, 0}, {1, static_cast<long long>(at), 0}},
                                            "/Size 11 /Root 1 0 R /Index [7 1 10 1] /Prev " + std::to_string(m.xref)) +
                     "startxref\n" + std::to_string(at) + "\n%%EOF\n"});
  }
  {
    Made m = Classic(TwoPages());
    const size_t at = m.bytes.find("/Size 9");
    m.bytes.replace(at, 7, "/Size 4");
    cases.push_back({"Size too small", m.bytes});
  }
  {
    // The table's last line lost; Size still counts the picture.
    Made m = Classic(TwoPages());
    const std::string line = Line(m.at[8], 0, 'n');
    m.bytes.erase(m.bytes.find(line, m.xref), line.size());
    m.bytes.replace(m.bytes.find("0 9\n", m.xref), 4, "0 8\n");
    cases.push_back({"last table line lost", m.bytes});
  }
  {
    // A Length that runs past endstream into the next object.
    Objects o = TwoPages();
    o[5] = "<< /Length 120 >>\nstream\n" + Ops("AlphaOne") + " q 20 0 0 20 150 40 cm /Im1 Do Q\nendstream";
    cases.push_back({"Length past the next object", Classic(o).bytes});
  }
  {
    Objects o = TwoPages();
    o[2] = "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 200 100] /Parent 4 0 R >>";
    o[4] = "<< /Type /Page /Parent 2 0 R /Contents 6 0 R /Resources << /Font << /F1 7 0 R >> >> /Kids [2 0 R] >>";
    cases.push_back({"Parent loop", Classic(o).bytes});
  }
  return cases;
}

class ProbeReadersAgree : public testsupport::ProbeFixture {
 protected:
  ProbeReadersAgree() : ProbeFixture({"pdftotext", "qpdf", "pdfimages"}) {}

  static void Checked(const fs::path& file) {
    const auto check = RunCommand("qpdf --check " + Quote(file.string()) + " 2>&1");
    EXPECT_EQ(check.status, 0) << check.out;
    // pikepdf, where installed, opens it too.
    if (RunCommand("/usr/bin/python3 -c 'import pikepdf' 2>/dev/null").status == 0) {
      const auto pike = RunCommand("/usr/bin/python3 -c 'import pikepdf,sys; p = pikepdf.open(sys.argv[1]); p.pages[0]' " +
                                   Quote(file.string()) + " 2>&1");
      EXPECT_EQ(pike.status, 0) << pike.out;
    }
  }
  // Pictures per page, as pdfimages lists them: "1:1 " for one on page 1.
  static std::string Pictures(const fs::path& file) {
    const std::string list = RunCommand("pdfimages -list " + Quote(file.string()) + " 2>/dev/null").out;
    std::map<int, int> perPage;
    size_t at = list.find('\n', list.find("----"));
    while (at != std::string::npos && at + 1 < list.size()) {
      perPage[std::atoi(list.c_str() + at + 1)]++;
      at = list.find('\n', at + 1);
    }
    std::string out;
    for (const auto& [page, count] : perPage)
      if (page > 0) out += std::to_string(page) + ":" + std::to_string(count) + " ";
    return out;
  }
  // Whether the output still refers to an object that the source named
  // without holding it: the catalog's Dangling entries and the link's
  // appearance must be null, missing, or name no object of the output.
  static void NothingBound(const fs::path& file) {
    const auto json = RunCommand("qpdf --json=2 --json-key=qpdf " + Quote(file.string()) + " 2>/dev/null");
    const auto all = nlohmann::json::parse(json.out, nullptr, false);
    ASSERT_FALSE(all.is_discarded());
    const auto& objects = all["qpdf"][1];
    auto value = [&](const std::string& ref) -> const nlohmann::json* {
      const auto it = objects.find("obj:" + ref);
      return it == objects.end() ? nullptr : &(*it)["value"];
    };
    auto unbound = [&](const nlohmann::json* v, const char* what) {
      if (!v || v->is_null()) return;
      ASSERT_TRUE(v->is_string()) << what << ": " << v->dump();
      EXPECT_EQ(value(v->get<std::string>()), nullptr) << what << " names " << *v;
    };
    const nlohmann::json* root = value(objects["trailer"]["value"]["/Root"].get<std::string>());
    ASSERT_NE(root, nullptr);
    if (root->contains("/Dangling")) unbound(&(*root)["/Dangling"], "Dangling");
    if (root->contains("/AlsoDangling") && !(*root)["/AlsoDangling"].empty())
      unbound(&(*root)["/AlsoDangling"][0], "AlsoDangling");
    // qpdf leaves out dictionary entries whose value is null.
    for (const auto& [key, obj] : objects.items()) {
      if (!obj.contains("value")) continue;
      const auto& v = obj["value"];
      if (!v.is_object() || !v.contains("/Subtype") || v["/Subtype"] != "/Link" || !v.contains("/AP")) continue;
      if (v["/AP"].is_object() && v["/AP"].contains("/N")) unbound(&v["/AP"]["/N"], "the link's appearance");
    }
  }
};

std::vector<Case> AllCases() {
  std::vector<Case> cases = ItemCases();
  for (Case& c : DamageCases()) cases.push_back(std::move(c));
  return cases;
}

// A test name made of a case's name.
std::string CaseName(const std::string& name) {
  std::string out;
  bool upper = true;
  for (char c : name) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      out += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
      upper = false;
    } else {
      upper = true;
    }
  }
  return out;
}

class ProbeReadersAgreeItem : public ProbeReadersAgree, public testing::WithParamInterface<size_t> {};
class ProbeReadersAgreeSaves : public ProbeReadersAgree, public testing::WithParamInterface<size_t> {};

// Each kind of damage through every road: the pages and their text as
// other readers read them. The streaming roads and the stamp refuse
// encrypted files.
TEST_P(ProbeReadersAgreeItem, EveryRoadReadsIt) {
  {
    const Case c = ItemCases()[GetParam()];
    SCOPED_TRACE(c.name);
    const fs::path in = Write("in.pdf", c.bytes);
    const std::string q = Quote(in.string());
    const std::string pages = std::to_string(std::count(c.texts.begin(), c.texts.end(), '|'));
    // qpdf takes 128 bits for an RC4 dictionary without Length and cannot
    // open such a file, nor what keeps its encryption.
    const bool qpdfReads = RunCommand("qpdf --check " + q + " >/dev/null 2>&1").status != 2;

    const auto info = Probe("info " + q);
    EXPECT_EQ(info.status, 0) << info.out;
    EXPECT_NE(info.out.find("\"pages\": " + pages), std::string::npos) << info.out;
    const std::string second = c.texts.substr(c.texts.find('|') + 1);
    const auto text = Probe("text " + q + " 2");
    EXPECT_NE(text.out.find(second.substr(0, second.size() - 1)), std::string::npos) << text.out;
    EXPECT_EQ(Probe("render " + q + " 1 36 " + Quote((dir_ / "page.ppm").string())).status, 0);

    const fs::path out = dir_ / "out.pdf";
    const std::string o = Quote(out.string());
    // The streaming roads and the stamp refuse encrypted files.
    struct Road {
      const char* name;
      std::string args;
      std::string expected;
      bool refusesEncrypted;
    };
    const std::string& t = c.texts;
    const std::string& k = c.toolkitTexts.empty() ? c.texts : c.toolkitTexts;
    const Road roads[] = {
        {"save", "save " + q + " " + o, t, false},
        {"copy", "copy " + q + " 1-" + pages + " " + o, t, true},
        {"merge", "merge " + q + " " + q + " " + o, t + t, true},
        {"facade-merge", "facade-merge " + o + " " + q + " " + q, t + t, true},
        {"tk-save", "tk-save " + q + " " + o, k, false},
        {"tk-stamp", "tk-stamp " + q + " " + o + " --page 2 --at 40 40 --title Stamp",
         k.substr(0, k.find('|') + 1) + "Stamp" + k.substr(k.find('|') + 1), true},
    };
    for (const Road& r : roads) {
      SCOPED_TRACE(r.name);
      fs::remove(out);
      const auto run = Probe(r.args);
      if (c.encrypted && r.refusesEncrypted) {
        EXPECT_EQ(run.status, 1) << run.out;
        EXPECT_FALSE(fs::exists(out));
        continue;
      }
      EXPECT_EQ(run.status, 0) << run.out;
      // An encrypted output keeps its encryption: poppler reads it with
      // the empty user password.
      EXPECT_EQ(PageTexts(out), r.expected);
      if (qpdfReads) Checked(out);
      if (c.dangling) NothingBound(out);
    }
    if (c.dangling) {
      // The watermark's objects take no number the source names either.
      fs::remove(out);
      const auto run = Probe("tk-watermark " + q + " " + o + " --text Mark");
      EXPECT_EQ(run.status, 0) << run.out;
      NothingBound(out);
    }
    if (c.encrypted) return;
    const fs::path split = dir_ / "split";
    fs::remove_all(split);
    fs::create_directories(split);
    EXPECT_EQ(Probe("facade-split " + q + " " + Quote(split.string())).status, 0);
    EXPECT_EQ(PageTexts(split / "page-0001.pdf") + PageTexts(split / "page-0002.pdf"), c.texts);
    Checked(split / "page-0001.pdf");
    if (c.dangling) NothingBound(split / "page-0001.pdf");
  }
}

// The document loader's save and the toolkit's save of each damaged file
// keep the same pages, the same text on each and the same pictures.
TEST_P(ProbeReadersAgreeSaves, BothKeepTheSamePages) {
  {
    const Case c = AllCases()[GetParam()];
    SCOPED_TRACE(c.name);
    const fs::path in = Write("in.pdf", c.bytes);
    const fs::path engineOut = dir_ / "engine.pdf", toolkitOut = dir_ / "toolkit.pdf";
    fs::remove(engineOut);
    fs::remove(toolkitOut);
    const auto e = Probe("save " + Quote(in.string()) + " " + Quote(engineOut.string()));
    const auto k = Probe("tk-save " + Quote(in.string()) + " " + Quote(toolkitOut.string()));
    ASSERT_EQ(e.status, 0) << e.out;
    ASSERT_EQ(k.status, 0) << k.out;
    EXPECT_EQ(PageTexts(engineOut), c.texts);
    if (!c.toolkitTexts.empty()) {
      // The toolkit keeps what the engine drops: the same pages, more text.
      EXPECT_EQ(PageTexts(toolkitOut), c.toolkitTexts);
    } else {
      EXPECT_EQ(PageTexts(toolkitOut), PageTexts(engineOut));
      EXPECT_EQ(Pictures(toolkitOut), Pictures(engineOut));
    }
    if (c.texts.rfind("AlphaOne", 0) == 0) EXPECT_NE(Pictures(engineOut), "") << "page 1's picture is kept";
    if (RunCommand("qpdf --check " + Quote(in.string()) + " >/dev/null 2>&1").status != 2) {
      Checked(engineOut);
      Checked(toolkitOut);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Damage, ProbeReadersAgreeItem, testing::Range<size_t>(0, ItemCases().size()),
                         [](const testing::TestParamInfo<size_t>& info) { return CaseName(ItemCases()[info.param].name); });
INSTANTIATE_TEST_SUITE_P(Damage, ProbeReadersAgreeSaves, testing::Range<size_t>(0, AllCases().size()),
                         [](const testing::TestParamInfo<size_t>& info) { return CaseName(AllCases()[info.param].name); });

}  // namespace
