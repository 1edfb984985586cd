// Page labels for the tests of the writing roads: a small labelled document,
// and each page's label as qpdf reads a file (qpdf --json=2 --json-key=pages),
// or as qpdf --pages writes the same selection.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "testing/TestSupport.h"

namespace testsupport {

// Eleven pages labelled i, ii, iii, 1 ... 6, App-A, App-B (a tree of two
// leaves under one node); page i draws a bar i units wide.
inline std::string LabelledPdf() {
  const int n = 11;
  std::vector<std::string> o = {"<< /Type /Catalog /Pages 2 0 R /PageLabels 3 0 R >>"};
  std::string kids;
  for (int i = 0; i < n; ++i) kids += std::to_string(6 + i) + " 0 R ";
  o.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(n) + " /MediaBox [0 0 200 200] >>");
  o.push_back("<< /Kids [4 0 R 5 0 R] >>");
  o.push_back("<< /Limits [0 3] /Nums [0 << /S /r >> 3 << /S /D >>] >>");
  o.push_back("<< /Limits [9 9] /Nums [9 << /S /A /P (App-) >>] >>");
  for (int i = 0; i < n; ++i)
    o.push_back("<< /Type /Page /Parent 2 0 R /Contents " + std::to_string(6 + n + i) + " 0 R >>");
  for (int i = 0; i < n; ++i) {
    const std::string s = "0 0 1 rg 10 10 " + std::to_string(10 * (i + 1)) + " 20 re f";
    o.push_back("<< /Length " + std::to_string(s.size()) + " >>\nstream\n" + s + "\nendstream");
  }
  return AssemblePDF(o);
}

inline const std::vector<std::string>& LabelledPdfLabels() {
  static const std::vector<std::string> labels = {"i", "ii", "iii", "1", "2", "3", "4", "5", "6", "App-A", "App-B"};
  return labels;
}

// A label dictionary as qpdf's JSON gives it ({"/S": "/r", "/P": "u:x",
// "/St": 2}, or null) as the text a reader shows ("" for null). qpdf gives a
// page from a file without labels a range with only a start, which ISO
// 32000 reads as no number; with plainIsDecimal that range is read as the
// decimal number a file without labels shows.
inline std::string QpdfLabelText(const nlohmann::json& label, bool plainIsDecimal) {
  if (!label.is_object()) return "";
  std::string prefix = label.value("/P", std::string());
  if (prefix.rfind("u:", 0) == 0) prefix.erase(0, 2);
  const long long n = label.value("/St", 1LL);
  std::string style = label.value("/S", std::string());
  if (style.empty() && prefix.empty() && plainIsDecimal) style = "/D";
  std::string number;
  if (style == "/D") {
    number = std::to_string(n);
  } else if (style == "/R" || style == "/r") {
    static const std::pair<long long, const char*> digits[] = {{1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"},
                                                               {100, "c"},  {90, "xc"},  {50, "l"},  {40, "xl"},
                                                               {10, "x"},   {9, "ix"},   {5, "v"},   {4, "iv"},
                                                               {1, "i"}};
    long long left = n;
    for (const auto& [value, text] : digits)
      for (; left >= value; left -= value) number += text;
    if (style == "/R")
      for (char& c : number) c = static_cast<char>(c - 'a' + 'A');
  } else if (style == "/A" || style == "/a") {
    number.assign(static_cast<size_t>((n - 1) / 26 + 1), static_cast<char>((style == "/A" ? 'A' : 'a') + (n - 1) % 26));
  }
  return prefix + number;
}

// Each page's label as qpdf reads file; empty when qpdf cannot read it.
inline std::vector<std::string> QpdfLabels(const std::string& file, bool plainIsDecimal = false) {
  const RunResult r = RunCommand("qpdf --json=2 --json-key=pages " + Quote(file) + " 2>/dev/null");
  std::vector<std::string> out;
  const nlohmann::json doc = nlohmann::json::parse(r.out, nullptr, false);
  if (doc.is_discarded() || !doc.contains("pages")) return out;
  for (const auto& page : doc["pages"]) out.push_back(QpdfLabelText(page.value("label", nlohmann::json()), plainIsDecimal));
  return out;
}

// The labels of what `qpdf --empty --pages SELECTION --` writes (into work),
// pages of a file without labels read as decimal.
inline std::vector<std::string> QpdfPagesLabels(const std::string& selection, const std::string& work) {
  if (RunCommand("qpdf --empty --pages " + selection + " -- " + Quote(work) + " 2>/dev/null").status != 0) return {};
  return QpdfLabels(work, true);
}

// Whether the file's catalog has a PageLabels entry (qpdf writes only the
// objects a file reaches).
inline bool HasPageLabels(const std::string& file) {
  return RunCommand("qpdf --qdf --object-streams=disable " + Quote(file) + " - 2>/dev/null | grep -a -q '/PageLabels'")
             .status == 0;
}

}  // namespace testsupport
