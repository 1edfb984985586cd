// Small two-page files whose streams or cross-reference data other readers
// read past damage in: stray tokens on a stream's keyword line or in its
// dictionary, "endstream" and "endobj" both misspelt, a Length that ends
// inside the data with the keywords written inside the content, a
// cross-reference stream whose Length ends inside its data, an update
// whose Prev cannot be followed over an object that lacks its endobj, and
// tables whose word the objects' own headers overrule: a table that lists
// none of the pages, lines of another generation than their objects, a
// section whose count and free marks lie, free marks that leave the table
// without its catalog, and short Lengths where the
// table is found a few bytes off or rebuilt. Page N shows "Page N" in
// each, as poppler reads it.
#pragma once

#include <zlib.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace testsupport {

struct DamagedStreamFile {
  std::string Name;
  std::string Bytes;
};

namespace damaged_stream_detail {

inline std::string Text(int page) {
  return "BT /F" + std::to_string(page) + " 18 Tf 20 40 Td (Page " + std::to_string(page) + ") Tj ET";
}

inline std::string Stream(const std::string& data) {
  return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// Catalog 1, tree 2, pages 3 and 4, contents 5 and 6, fonts 7 and 8.
inline std::map<int, std::string> TwoPages() {
  std::map<int, std::string> o;
  o[1] = "<< /Type /Catalog /Pages 2 0 R >>";
  o[2] = "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 200 100] >>";
  for (int p = 1; p <= 2; ++p) {
    o[2 + p] = "<< /Type /Page /Parent 2 0 R /Contents " + std::to_string(4 + p) + " 0 R /Resources << /Font << /F" +
               std::to_string(p) + " " + std::to_string(6 + p) + " 0 R >> >> >>";
    o[4 + p] = Stream(Text(p));
    o[6 + p] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
  }
  return o;
}

inline std::string Line(size_t offset) {
  char line[32];
  std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
  return line;
}

// Plain objects with a classic table; the objects in unended lack their
// "endobj".
inline std::string Classic(const std::map<int, std::string>& objects, const std::set<int>& unended = {}) {
  std::string pdf = "%PDF-1.4\n";
  std::map<int, size_t> at;
  for (const auto& [n, body] : objects) {
    at[n] = pdf.size();
    pdf += std::to_string(n) + " 0 obj\n" + body + (unended.count(n) ? "\n\n" : "\nendobj\n");
  }
  const int size = objects.rbegin()->first + 1;
  const size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(size) + "\n0000000000 65535 f \n";
  for (int n = 1; n < size; ++n) pdf += at.count(n) ? Line(at[n]) : "0000000000 00000 f \n";
  return pdf + "trailer\n<< /Size " + std::to_string(size) + " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) +
         "\n%%EOF\n";
}

// The objects with a Flate cross-reference stream (W [1 2 1]) whose
// dictionary gives length(actual length) as its Length.
template <typename LengthOf>
std::string WithXRefStream(const std::map<int, std::string>& objects, LengthOf length) {
  std::string pdf = "%PDF-1.5\n";
  std::map<int, size_t> at;
  for (const auto& [n, body] : objects) {
    at[n] = pdf.size();
    pdf += std::to_string(n) + " 0 obj\n" + body + "\nendobj\n";
  }
  const int self = objects.rbegin()->first + 1;
  at[self] = pdf.size();
  std::string rows;
  for (int n = 0; n <= self; ++n) {
    const size_t offset = at.count(n) ? at[n] : 0;
    rows += static_cast<char>(n == 0 ? 0 : 1);
    rows += static_cast<char>((offset >> 8) & 0xFF);
    rows += static_cast<char>(offset & 0xFF);
    rows += static_cast<char>(n == 0 ? 0xFF : 0);
  }
  uLongf size = compressBound(static_cast<uLong>(rows.size()));
  std::string data(size, '\0');
  compress(reinterpret_cast<Bytef*>(data.data()), &size, reinterpret_cast<const Bytef*>(rows.data()),
           static_cast<uLong>(rows.size()));
  data.resize(size);
  return pdf + std::to_string(self) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(self + 1) +
         " /W [1 2 1] /Root 1 0 R /Filter /FlateDecode /Length " + std::to_string(length(data.size())) +
         " >>\nstream\n" + data + "\nendstream\nendobj\nstartxref\n" + std::to_string(at[self]) + "\n%%EOF\n";
}

// The objects (headers of the generations in headerGens, 0 otherwise) with
// a classic table: the subsection header "0 count", then the lines that
// line(number, offset) gives for 0 up to lines - 1, and a trailer of Size
// size; startxref is the table's offset moved by shift.
template <typename LineOf>
std::string WithLines(const std::map<int, std::string>& objects, const std::map<int, int>& headerGens, int count,
                      int lines, int size, LineOf line, long shift = 0) {
  std::string pdf = "%PDF-1.4\n";
  std::map<int, size_t> at;
  for (const auto& [n, body] : objects) {
    at[n] = pdf.size();
    const int gen = headerGens.count(n) ? headerGens.at(n) : 0;
    pdf += std::to_string(n) + " " + std::to_string(gen) + " obj\n" + body + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(count) + "\n";
  for (int n = 0; n < lines; ++n) pdf += line(n, at.count(n) ? at[n] : 0);
  return pdf + "trailer\n<< /Size " + std::to_string(size) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(static_cast<long>(xref) + shift) + "\n%%EOF\n";
}

inline std::string Line(size_t offset, int generation, char kind) {
  char line[32];
  std::snprintf(line, sizeof line, "%010zu %05d %c \n", offset, generation, kind);
  return line;
}

}  // namespace damaged_stream_detail

inline std::vector<DamagedStreamFile> DamagedStreamFiles() {
  using namespace damaged_stream_detail;
  std::vector<DamagedStreamFile> files;
  const std::string text = Text(1);
  const std::string length = "/Length " + std::to_string(text.size());
  auto withPage1 = [&](const std::string& contents) {
    auto o = TwoPages();
    o[5] = contents;
    return o;
  };
  files.push_back({"stray tokens after the stream keyword",
                   Classic(withPage1("<< " + length + " >>\nstream \"junk\" here\n" + text + "\nendstream"))});
  files.push_back({"a brace token in the stream dictionary",
                   Classic(withPage1("<< {junk} " + length + " >>\nstream\n" + text + "\nendstream"))});
  files.push_back({"brace tokens in place of the Length",
                   Classic(withPage1("<< {streamlen}} >>\nstream\n" + text + "\nendstream"))});
  // The Length takes the data's line end: the misspelt keywords follow.
  files.push_back({"endstream and endobj misspelt",
                   Classic(withPage1("<< /Length " + std::to_string(text.size() + 1) + " >>\nstream\n" + text +
                                     "\nenxstream\nenxobj"),
                           {5})});
  {
    // The keywords written inside the content come before the Length's
    // end, which falls inside the page's text; the real "endstream" follows.
    const std::string head = "BT /F1 18 Tf 20 40 Td\n% (endobj is text) eendstream\n";
    const std::string data = head + "(Page 1) Tj ET";
    files.push_back({"Length ends inside the data after keywords in a comment",
                     Classic(withPage1("<< /Length " + std::to_string(head.size() + 3) + " >>\nstream\n" + data +
                                       "\nendstream"))});
    const std::string bare = "BT /F1 18 Tf 20 40 Td\nendstream%\n";
    files.push_back({"Length ends inside the data after a bare endstream, no endobj",
                     Classic(withPage1("<< /Length " + std::to_string(bare.size() + 3) + " >>\nstream\n" + bare +
                                       "(Page 1) Tj ET\nendstream"),
                             {5})});
  }
  files.push_back({"cross-reference stream Length half its data",
                   WithXRefStream(TwoPages(), [](size_t n) { return n / 2; })});
  files.push_back({"cross-reference stream Length a few bytes short",
                   WithXRefStream(TwoPages(), [](size_t n) { return n - 3; })});
  {
    // The update replaces page 1's contents; its Prev is an array, so the
    // first table is never read, and the tree lacks its endobj: every other
    // object is found by its header, the fonts beyond the update's table.
    auto o = TwoPages();
    o[5] = Stream("BT /F1 18 Tf 20 40 Td (Old) Tj ET");
    std::string pdf = Classic(o, {2});
    const size_t first = pdf.rfind("startxref\n") + 10;
    const std::string firstXRef = pdf.substr(first, pdf.find('\n', first) - first);
    const size_t update = pdf.size();
    pdf += "5 0 obj\n" + Stream(text) + "\nendobj\n";
    const size_t xref = pdf.size();
    pdf += "xref\n0 1\n0000000000 65535 f \n5 1\n" + Line(update) + "trailer\n<< /Size 9 /Root 1 0 R /Prev [" +
           firstXRef + "] >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    files.push_back({"update whose Prev is an array over a tree without endobj", pdf});
  }
  const auto sound = [](int n, size_t offset) { return n == 0 ? Line(0, 65535, 'f') : Line(offset); };
  files.push_back({"a table that lists none of the pages", WithLines(TwoPages(), {}, 3, 3, 3, sound)});
  files.push_back({"a table line of generation 10000 for a page of generation 0",
                   WithLines(TwoPages(), {}, 9, 9, 9, [&](int n, size_t offset) {
                     return n == 3 ? Line(offset, 10000, 'n') : sound(n, offset);
                   })});
  {
    // The page's header and every reference to it say generation 1.
    auto o = TwoPages();
    o[2] = "<< /Type /Pages /Kids [3 1 R 4 0 R] /Count 2 /MediaBox [0 0 200 100] >>";
    o[3] = "<< /Type /Page /Parent 2 0 R /Contents 5 0 R /Resources << /Font << /F1 7 0 R >> >> >>";
    files.push_back({"a page of generation 1 on a table line of generation 0", WithLines(o, {{3, 1}}, 9, 9, 9, sound)});
  }
  // "0 10" over 9 lines, those of the tree, page 1 and its content marked
  // free though their objects stand at their offsets.
  files.push_back({"a section whose count and free marks lie",
                   WithLines(TwoPages(), {}, 10, 9, 10, [&](int n, size_t offset) {
                     return n == 2 || n == 3 || n == 5 ? Line(offset, 0, 'f') : sound(n, offset);
                   })});
  // The catalog, the tree and page 1 marked free in a chain of next free
  // numbers: the table leads to no catalog.
  files.push_back({"free marks chained over the catalog, the tree and a page",
                   WithLines(TwoPages(), {}, 9, 9, 9, [&](int n, size_t offset) {
                     return n >= 1 && n <= 3 ? Line(n % 3 + 1, 0, 'f') : sound(n, offset);
                   })});
  {
    // Page 2's content, the last object, has a Length 10 bytes short; the
    // startxref points 24 bytes before "xref", into that data.
    auto o = TwoPages();
    o[4] = "<< /Type /Page /Parent 2 0 R /Contents 8 0 R /Resources << /Font << /F2 6 0 R >> >> >>";
    o[6] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    o[8] = "<< /Length " + std::to_string(Text(2).size() - 10) + " >>\nstream\n" + Text(2) + "\nendstream";
    files.push_back({"startxref inside the data of a stream whose Length is short",
                     WithLines(o, {}, 9, 9, 9, sound, -24)});
    // A startxref that names no table: the table is rebuilt.
    auto r = TwoPages();
    r[5] = "<< /Length " + std::to_string(Text(1).size() - 10) + " >>\nstream\n" + Text(1) + "\nendstream";
    files.push_back({"a table rebuilt from the headers over a stream whose Length is short",
                     WithLines(r, {}, 9, 9, 9, sound, 100000)});
  }
  return files;
}

}  // namespace testsupport
