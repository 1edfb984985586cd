// Small three-page files whose cross-reference data or object headers are
// damaged the way fuzzed files damage them, for the roads that read them
// object by object (copy, split, merge, the row writer) beside the document
// loader: a negative Prev (the table is rebuilt), header lines whose line
// end became a run of zeros before the object's number (once with a
// rebuilt table, once with every object so), table lines of a damaged kind
// for the page tree and a page with other lines pointing at their headers'
// digits, an object listed in use at offset 0 that a page names, and a table
// that lists no object in use under a trailer without Root (no reader finds
// a catalog: every road refuses). Page N shows "Page N".
#pragma once

#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace testsupport {

struct DamagedTableFile {
  std::string Name;
  std::string Bytes;
  int Pages = 0;  // the pages every road reads; 0 when every road refuses
};

namespace damaged_table_detail {

constexpr int kPages = 3;
// Catalog 1, tree 2, pages 3 to 5, contents 6 to 8, font 9.
constexpr int kFont = 9;
// Longer than the first bytes a reader checks for a header.
constexpr size_t kZeros = 80;

inline std::map<int, std::string> ThreePages(const std::string& catalog = "<< /Type /Catalog /Pages 2 0 R >>") {
  std::map<int, std::string> o;
  o[1] = catalog;
  o[2] = "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /MediaBox [0 0 200 100] >>";
  for (int p = 1; p <= kPages; ++p) {
    o[2 + p] = "<< /Type /Page /Parent 2 0 R /Contents " + std::to_string(5 + p) +
               " 0 R /Resources << /Font << /F1 9 0 R >> >> >>";
    const std::string text = "BT /F1 18 Tf 20 40 Td (Page " + std::to_string(p) + ") Tj ET";
    o[5 + p] = "<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text + "\nendstream";
  }
  o[kFont] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
  return o;
}

inline std::string Line(size_t offset, int generation, char kind) {
  char line[32];
  std::snprintf(line, sizeof line, "%010zu %05d %c \n", offset, generation, kind);
  return line;
}

// The objects in number order, those in zeroed with a run of zeros before
// their number on the header's line; at gets where each header's number
// starts (where a table written before the damage points).
inline std::string Body(const std::map<int, std::string>& objects, const std::set<int>& zeroed,
                        std::map<int, size_t>& at) {
  std::string pdf = "%PDF-1.4\n";
  for (const auto& [n, body] : objects) {
    if (zeroed.count(n)) pdf += std::string(kZeros, '0');
    at[n] = pdf.size();
    pdf += std::to_string(n) + " 0 obj\n" + body + "\nendobj\n";
  }
  return pdf;
}

// A classic table of one subsection "0 count" whose lines line(number,
// offset) gives (offset 0 for a number without object), then the trailer.
inline std::string WithTable(const std::string& body, const std::map<int, size_t>& at, int count,
                             const std::function<std::string(int, size_t)>& line, const std::string& trailer) {
  std::string pdf = body;
  const size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(count) + "\n";
  for (int n = 0; n < count; ++n) {
    const auto it = at.find(n);
    pdf += line(n, it == at.end() ? 0 : it->second);
  }
  return pdf + "trailer\n<< " + trailer + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
}

inline std::string Sound(int n, size_t offset) {
  return n == 0 ? Line(0, 65535, 'f') : offset ? Line(offset, 0, 'n') : Line(0, 0, 'f');
}

}  // namespace damaged_table_detail

inline std::vector<DamagedTableFile> DamagedTableFiles() {
  using namespace damaged_table_detail;
  std::vector<DamagedTableFile> files;
  const int size = kFont + 1;
  const std::string trailer = "/Size " + std::to_string(size) + " /Root 1 0 R";
  std::map<int, size_t> at;
  {
    const std::string body = Body(ThreePages(), {}, at);
    files.push_back({"a negative Prev", WithTable(body, at, size, Sound, trailer + " /Prev -870"), kPages});
  }
  {
    // The tree and the last two pages: rebuilt from the headers, the table
    // places them at the start of their lines.
    at.clear();
    const std::string body = Body(ThreePages(), {2, 4, 5}, at);
    files.push_back({"a negative Prev over headers after runs of zeros",
                     WithTable(body, at, size, Sound, trailer + " /Prev -870"), kPages});
  }
  {
    at.clear();
    const std::string body = Body(ThreePages(), {1, 2, 3, 4, 5, 6, 7, 8, 9}, at);
    files.push_back({"a negative Prev over every header after a run of zeros",
                     WithTable(body, at, size, Sound, trailer + " /Prev -870"), kPages});
  }
  {
    // The lines of the tree and of page 2 are damaged (offset 0, a kind
    // byte "0": placed where a scan finds their headers); lines 10 and 11
    // point at those headers' digits, where the text of an object placed
    // at the start of its header's line would end.
    at.clear();
    const std::string body = Body(ThreePages(), {2, 4}, at);
    const std::map<int, size_t> where = at;
    auto line = [&where](int n, size_t offset) {
      if (n == 2 || n == 4) return Line(0, 0, '0');
      if (n == 10) return Line(where.at(2), 0, 'n');
      if (n == 11) return Line(where.at(4), 0, 'n');
      return Sound(n, offset);
    };
    files.push_back({"damaged lines of the tree and a page, other lines at their headers' digits",
                     WithTable(body, at, size + 2, line, "/Size " + std::to_string(size + 2) + " /Root 1 0 R"),
                     kPages});
  }
  {
    // Page 1 names font 10 beside its own, which the table lists in use at
    // offset 0: the object reads as null on every road.
    auto o = ThreePages();
    o[3] = "<< /Type /Page /Parent 2 0 R /Contents 6 0 R /Resources << /Font << /F1 9 0 R /F2 10 0 R >> >> >>";
    at.clear();
    const std::string body = Body(o, {}, at);
    auto line = [](int n, size_t offset) { return n == 10 ? Line(0, 0, 'n') : Sound(n, offset); };
    files.push_back({"an object listed in use at offset 0",
                     WithTable(body, at, size + 1, line, "/Size " + std::to_string(size + 1) + " /Root 1 0 R"),
                     kPages});
  }
  {
    // No line in use, no Root, a catalog without Type (no reader takes it
    // for one), and an Info beyond the table.
    at.clear();
    const std::string body = Body(ThreePages("<< /Pages 2 0 R >>"), {}, at);
    files.push_back({"a table that lists no object in use under a trailer without Root",
                     WithTable(body, at, 1, Sound, "/Size 1 /Info 12 0 R"), 0});
  }
  return files;
}

}  // namespace testsupport
