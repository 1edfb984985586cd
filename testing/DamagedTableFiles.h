// Small three-page files whose cross-reference data or object headers are
// damaged the way fuzzed files damage them, for the roads that read them
// object by object (copy, split, merge, the row writer) beside the document
// loader: a negative Prev (the table is rebuilt), header lines whose line
// end became a run of zeros before the object's number (once with a
// rebuilt table, once with every object so, once glued to the "endobj"
// before it under a table that points into the zeros), table lines of a damaged kind
// for the page tree and a page with other lines pointing at their headers'
// digits, an object listed in use at offset 0 that a page names, a tree
// node in an object stream whose row is of an unknown type, pages without
// Type in an object stream their rows do not name, and a table that lists
// no object in use under a trailer without Root (no reader finds a
// catalog: every road refuses). Page N shows "Page N".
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
// glued: the zeros replace the line end before them (the header glued to
// the "endobj" before it, at no line start).
inline std::string Body(const std::map<int, std::string>& objects, const std::set<int>& zeroed,
                        std::map<int, size_t>& at, bool glued = false) {
  std::string pdf = "%PDF-1.4\n";
  for (const auto& [n, body] : objects) {
    if (glued && zeroed.count(n) && pdf.back() == '\n') pdf.pop_back();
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

// The plain objects where they stand, then object stream holder with the
// members in order, then a cross-reference stream (W [1 4 1], no filter)
// whose row for each number row(number, type, field 2, field 3) may change
// from what the file holds; its dictionary gets Size, Root 1 0 R and extra.
inline std::string WithXRefStream(const std::map<int, std::string>& plain, int holder,
                                  const std::map<int, std::string>& members,
                                  const std::function<void(int, int&, long&, int&)>& row,
                                  const std::string& extra = "") {
  std::map<int, size_t> at;
  std::string pdf = Body(plain, {}, at);
  std::string head, data;
  std::map<int, int> index;
  for (const auto& [n, body] : members) {
    index[n] = static_cast<int>(index.size());
    head += std::to_string(n) + " " + std::to_string(data.size()) + " ";
    data += body + "\n";
  }
  at[holder] = pdf.size();
  pdf += std::to_string(holder) + " 0 obj\n<< /Type /ObjStm /N " + std::to_string(members.size()) + " /First " +
         std::to_string(head.size()) + " /Length " + std::to_string(head.size() + data.size()) + " >>\nstream\n" +
         head + data + "\nendstream\nendobj\n";
  int self = holder;
  for (const auto& [n, body] : plain) self = std::max(self, n);
  for (const auto& [n, body] : members) self = std::max(self, n);
  ++self;
  std::string rows;
  for (int n = 0; n <= self; ++n) {
    int type = 0, f3 = n == 0 ? 255 : 0;
    long f2 = 0;
    if (index.count(n)) {
      type = 2;
      f2 = holder;
      f3 = index[n];
    } else if (at.count(n) || n == self) {
      type = 1;
      f2 = static_cast<long>(n == self ? pdf.size() : at[n]);
    }
    row(n, type, f2, f3);
    rows += static_cast<char>(type);
    for (int k = 3; k >= 0; --k) rows += static_cast<char>((f2 >> (8 * k)) & 0xFF);
    rows += static_cast<char>(f3);
  }
  const size_t xref = pdf.size();
  pdf += std::to_string(self) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(self + 1) +
         " /Root 1 0 R /W [1 4 1] /Length " + std::to_string(rows.size()) + " " + extra + " >>\nstream\n" + rows +
         "\nendstream\nendobj\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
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
    // Every header glued to the "endobj" before it after a run of zeros,
    // the table pointing into the runs: each offset starts its object.
    at.clear();
    const std::string body = Body(ThreePages(), {1, 2, 3, 4, 5, 6, 7, 8, 9}, at, true);
    auto line = [](int n, size_t offset) { return Sound(n, offset ? offset - (kZeros - 1) : 0); };
    files.push_back({"every header glued after a run of zeros, the table pointing into the runs",
                     WithTable(body + "\n", at, size, line, trailer), kPages});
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
    // The tree node lies in an object stream, its row of an unknown type
    // (placed by the file: found in the stream); a stray later copy of page
    // 1 stands before the table, which a table rebuilt from the headers
    // would take.
    auto o = ThreePages();
    const std::map<int, std::string> members = {{2, o[2]}};
    o.erase(2);
    o[10] = "<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Length 0 >>\nstream\n\nendstream";
    std::string pdf = WithXRefStream(o, 11, members, [](int n, int& type, long&, int&) {
      if (n == 2) type = 7;
    });
    // Object 10 becomes the stray copy: "3 0 obj", with page 1's entry
    // still at the real page.
    const size_t stray = pdf.find("10 0 obj\n<< /Type /XObject");
    pdf.replace(stray, 3, "3 0");
    files.push_back({"a tree node in an object stream on a row of unknown type, a stray later copy of a page",
                     pdf, kPages});
  }
  {
    // Pages without Type (damaged) in an object stream that their rows do
    // not name (they name object 12, no stream), under a catalog whose
    // Pages names nothing: a table rebuilt from the file finds them.
    auto o = ThreePages("<< /Type /Catalog /Pages 20 0 R >>");
    std::map<int, std::string> members;
    for (int p = 3; p <= 5; ++p) {
      std::string page = o[p];
      page.replace(page.find("/Type /Page "), 12, "/Tape /Page /MediaBox [0 0 200 100] ");
      members[p] = page;
      o.erase(p);
    }
    o.erase(2);
    o[12] = "<< /Producer (x) >>";
    files.push_back({"untyped pages in an object stream their rows do not name",
                     WithXRefStream(o, 11, members,
                                    [](int n, int& type, long& f2, int&) {
                                      if (type == 2 && n >= 3 && n <= 5) f2 = 12;
                                    }),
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
