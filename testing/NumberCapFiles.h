// Small two-page files whose second page is an object numbered past
// 8,388,607, the highest number a PDF file may use (ISO 32000-1, Annex C),
// in each form a table can take: a classic table, a cross-reference stream,
// an object stream holding the page and the page tree, and an incremental
// update that adds the page. Other readers take such pages; every road that
// writes a file must keep them or refuse with a message.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

inline constexpr int64_t kPdfNumberCap = 8388607;

enum class TNumberCapForm { kClassic, kXRefStream, kObjectStream, kUpdate };

struct TNumberCapCase {
  const char* Name;
  TNumberCapForm Form;
};
inline constexpr TNumberCapCase kNumberCapCases[] = {
    {"classic table", TNumberCapForm::kClassic},
    {"cross-reference stream", TNumberCapForm::kXRefStream},
    {"object stream", TNumberCapForm::kObjectStream},
    {"incremental update", TNumberCapForm::kUpdate},
};

namespace numbercap {

inline std::string PageText(int64_t parent, int64_t contents) {
  return "<< /Type /Page /Parent " + std::to_string(parent) + " 0 R /MediaBox [0 0 200 100] /Contents " +
         std::to_string(contents) +
         " 0 R /Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> >>";
}

inline std::string ContentText(const std::string& words) {
  const std::string data = "BT /F1 12 Tf 10 40 Td (" + words + ") Tj ET";
  return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// Runs of consecutive numbers: (first, count).
inline std::vector<std::pair<int64_t, int64_t>> Runs(const std::vector<int64_t>& sorted) {
  std::vector<std::pair<int64_t, int64_t>> runs;
  for (int64_t n : sorted) {
    if (!runs.empty() && runs.back().first + runs.back().second == n) ++runs.back().second;
    else runs.push_back({n, 1});
  }
  return runs;
}

// The objects appended to base (a whole file, or empty for a new one) with
// a classic table of runs and a trailer; prev: the section before, or -1.
inline std::string ClassicSection(std::string base, const std::map<int64_t, std::string>& objects, int64_t prev) {
  std::string pdf = base.empty() ? std::string("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n") : base;
  std::map<int64_t, size_t> offsets;
  for (const auto& [n, text] : objects) {
    offsets[n] = pdf.size();
    pdf += std::to_string(n) + " 0 obj\n" + text + "\nendobj\n";
  }
  std::vector<int64_t> numbers;
  if (base.empty()) numbers.push_back(0);
  for (const auto& [n, text] : objects) numbers.push_back(n);
  const size_t xref = pdf.size();
  pdf += "xref\n";
  char line[32];
  for (const auto& [first, count] : Runs(numbers)) {
    pdf += std::to_string(first) + " " + std::to_string(count) + "\n";
    for (int64_t n = first; n < first + count; ++n) {
      if (n == 0) pdf += "0000000000 65535 f \n";
      else std::snprintf(line, sizeof line, "%010zu 00000 n \n", offsets[n]), pdf += line;
    }
  }
  const int64_t size = std::max<int64_t>(objects.rbegin()->first, 0) + 1;
  pdf += "trailer\n<< /Size " + std::to_string(size) + " /Root 1 0 R" +
         (prev >= 0 ? " /Prev " + std::to_string(prev) : std::string()) + " >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// The objects in a file whose table is a cross-reference stream (no
// filter); those in packed go into one object stream.
inline std::string StreamSection(const std::map<int64_t, std::string>& objects, const std::vector<int64_t>& packed) {
  std::string pdf = "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n";
  struct TRow {
    int Type;
    int64_t Field2, Field3;
  };
  std::map<int64_t, TRow> rows{{0, {0, 0, 65535}}};
  std::map<int64_t, std::string> plain;
  for (const auto& [n, text] : objects)
    if (std::find(packed.begin(), packed.end(), n) == packed.end()) plain[n] = text;
  if (!packed.empty()) {
    int64_t holder = 5;
    while (objects.count(holder)) ++holder;
    std::string head, body;
    for (size_t i = 0; i < packed.size(); ++i) {
      head += std::to_string(packed[i]) + " " + std::to_string(body.size()) + " ";
      body += objects.at(packed[i]) + "\n";
      rows[packed[i]] = {2, holder, static_cast<int64_t>(i)};
    }
    plain[holder] = "<< /Type /ObjStm /N " + std::to_string(packed.size()) + " /First " +
                    std::to_string(head.size()) + " /Length " + std::to_string(head.size() + body.size()) +
                    " >>\nstream\n" + head + body + "\nendstream";
  }
  for (const auto& [n, text] : plain) {
    rows[n] = {1, static_cast<int64_t>(pdf.size()), 0};
    pdf += std::to_string(n) + " 0 obj\n" + text + "\nendobj\n";
  }
  const int64_t self = rows.rbegin()->first + 1;
  rows[self] = {1, static_cast<int64_t>(pdf.size()), 0};
  std::string data, index;
  std::vector<int64_t> numbers;
  for (const auto& [n, row] : rows) {
    numbers.push_back(n);
    data += static_cast<char>(row.Type);
    for (int shift = 24; shift >= 0; shift -= 8) data += static_cast<char>((row.Field2 >> shift) & 0xFF);
    data += static_cast<char>((row.Field3 >> 8) & 0xFF);
    data += static_cast<char>(row.Field3 & 0xFF);
  }
  for (const auto& [first, count] : Runs(numbers))
    index += (index.empty() ? "" : " ") + std::to_string(first) + " " + std::to_string(count);
  pdf += std::to_string(self) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(self + 1) +
         " /Root 1 0 R /W [1 4 2] /Index [" + index + "] /Length " + std::to_string(data.size()) +
         " >>\nstream\n" + data + "\nendstream\nendobj\nstartxref\n" + std::to_string(rows[self].Field2) +
         "\n%%EOF\n";
  return pdf;
}

}  // namespace numbercap

// A two-page file ("First page", "Second page") whose second page is object
// highest and its content object highest - 1.
inline std::string NumberCapPDF(TNumberCapForm form, int64_t highest = kPdfNumberCap + 1) {
  using namespace numbercap;
  std::map<int64_t, std::string> objects = {
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R " + std::to_string(highest) + " 0 R] /Count 2 >>"},
      {3, PageText(2, 4)},
      {4, ContentText("First page")},
      {highest - 1, ContentText("Second page")},
      {highest, PageText(2, highest - 1)},
  };
  switch (form) {
    case TNumberCapForm::kClassic: return ClassicSection({}, objects, -1);
    case TNumberCapForm::kXRefStream: return StreamSection(objects, {});
    case TNumberCapForm::kObjectStream: return StreamSection(objects, {2, 3, highest});
    case TNumberCapForm::kUpdate: {
      std::map<int64_t, std::string> base = objects;
      base.erase(highest - 1);
      base.erase(highest);
      base[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
      const std::string first = ClassicSection({}, base, -1);
      const size_t at = first.rfind("startxref\n") + 10;
      const int64_t prev = std::stoll(first.substr(at));
      return ClassicSection(first, {{2, objects[2]}, {highest - 1, objects[highest - 1]}, {highest, objects[highest]}},
                            prev);
    }
  }
  return {};
}

}  // namespace testsupport
