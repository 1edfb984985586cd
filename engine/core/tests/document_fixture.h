// Small hand-written PDF files for document tests: object bodies in, a file
// with computed offsets, cross-reference table and trailer out.
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace doctest_fixture {

struct TestPdf {
  std::string Header = "%PDF-1.4\n";
  // Object number -> text between "N G obj\n" and "\nendobj".
  std::map<int, std::string> Objects;
  std::map<int, int> Generations;
  // Entries written inside the trailer dictionary after Size and Root.
  std::string TrailerExtra;
  std::string Root = "1 0 R";

  // The file; offsets (when given) receives each object's byte offset.
  std::string Build(std::map<int, long long>* offsets = nullptr) const {
    std::string out = Header;
    std::map<int, long long> at;
    int highest = 0;
    for (const auto& [n, body] : Objects) {
      at[n] = static_cast<long long>(out.size());
      out += std::to_string(n) + " " + std::to_string(Gen(n)) + " obj\n" + body + "\nendobj\n";
      highest = n;
    }
    const long long xref = static_cast<long long>(out.size());
    out += "xref\n0 " + std::to_string(highest + 1) + "\n";
    char line[32];
    for (int n = 0; n <= highest; ++n) {
      auto it = at.find(n);
      if (it == at.end())
        std::snprintf(line, sizeof line, "%010d %05d f \n", 0, n == 0 ? 65535 : 0);
      else
        std::snprintf(line, sizeof line, "%010lld %05d n \n", it->second, Gen(n));
      out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(highest + 1) + " /Root " + Root + " " + TrailerExtra +
           " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    if (offsets) *offsets = at;
    return out;
  }

  int Gen(int n) const {
    auto it = Generations.find(n);
    return it == Generations.end() ? 0 : it->second;
  }
};

// Catalog 1, Pages 2, one Page 3 with a content stream 4.
inline TestPdf OnePage() {
  TestPdf pdf;
  pdf.Objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
  pdf.Objects[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 200 100] >>";
  pdf.Objects[3] = "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>";
  pdf.Objects[4] = "<< /Length 11 >>\nstream\n0 0 m 1 1 l\nendstream";
  return pdf;
}

// Two pages whose cross-reference sections loop: the newest section (objects
// 4 and 5) names the older one (objects 1 to 3) as Prev, and the older one
// names the newest again. With brokenStart, startxref points at no section,
// so a reader rebuilds the table and takes the older trailer, Prev and all.
inline std::string LoopedSections(bool brokenStart = false) {
  const std::string bodies[] = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 200 100] >>",
      "<< /Type /Page /Parent 2 0 R /Contents 5 0 R >>",
      "<< /Type /Page /Parent 2 0 R /Contents 5 0 R >>",
      "<< /Length 11 >>\nstream\n0 0 m 1 1 l\nendstream",
  };
  std::string out = "%PDF-1.4\n";
  long long at[6] = {};
  char line[48];
  auto object = [&](int n) {
    at[n] = static_cast<long long>(out.size());
    out += std::to_string(n) + " 0 obj\n" + bodies[n - 1] + "\nendobj\n";
  };
  auto section = [&](int from, int to, bool free0, const std::string& prev) {
    std::string s = "xref\n";
    if (free0) s += "0 1\n0000000000 65535 f \n";
    for (int n = from; n <= to; ++n) {
      std::snprintf(line, sizeof line, "%d 1\n%010lld 00000 n \n", n, at[n]);
      s += line;
    }
    return s + "trailer\n<< /Size 6 /Root 1 0 R /Prev " + prev + " >>\n";
  };
  for (int n = 1; n <= 3; ++n) object(n);
  const long long older = static_cast<long long>(out.size());
  // The older section's Prev is written with a fixed width and filled in
  // once the newest section's offset is known.
  const size_t olderAt = out.size();
  out += section(1, 3, false, "0000000000");
  for (int n = 4; n <= 5; ++n) object(n);
  const long long newest = static_cast<long long>(out.size());
  out += section(4, 5, true, std::to_string(older));
  std::snprintf(line, sizeof line, "%010lld", newest);
  out.replace(out.find("/Prev 0000000000", olderAt) + 6, 10, line);
  out += "startxref\n" + std::to_string(brokenStart ? 9 : newest) + "\n%%EOF\n";
  return out;
}

// Thirty pages over three cross-reference sections, newest to oldest S3 ->
// S2 -> S1, whose oldest section names S2 as its Prev again: the chain
// comes back to an earlier section, yet every object is listed once.
inline std::string ThirtyPagesInLoopingSections() {
  std::string out = "%PDF-1.4\n";
  long long at[34] = {};
  char line[48];
  auto body = [](int n) -> std::string {
    if (n == 1) return "<< /Type /Catalog /Pages 2 0 R >>";
    if (n == 2) {
      std::string kids;
      for (int k = 3; k <= 32; ++k) kids += std::to_string(k) + " 0 R ";
      return "<< /Type /Pages /Kids [" + kids + "] /Count 30 /MediaBox [0 0 200 100] >>";
    }
    if (n <= 32) return "<< /Type /Page /Parent 2 0 R /Contents 33 0 R >>";
    return "<< /Length 11 >>\nstream\n0 0 m 1 1 l\nendstream";
  };
  auto section = [&](int from, int to, const std::string& prev) {
    for (int n = from; n <= to; ++n) {
      at[n] = static_cast<long long>(out.size());
      out += std::to_string(n) + " 0 obj\n" + body(n) + "\nendobj\n";
    }
    const long long start = static_cast<long long>(out.size());
    out += "xref\n0 1\n0000000000 65535 f \n";
    std::snprintf(line, sizeof line, "%d %d\n", from, to - from + 1);
    out += line;
    for (int n = from; n <= to; ++n) {
      std::snprintf(line, sizeof line, "%010lld 00000 n \n", at[n]);
      out += line;
    }
    out += "trailer\n<< /Size 34 /Root 1 0 R /Prev " + prev + " >>\n";
    return start;
  };
  const long long s1 = section(1, 12, "0000000000");
  const long long s2 = section(13, 22, std::to_string(s1));
  const long long s3 = section(23, 33, std::to_string(s2));
  std::snprintf(line, sizeof line, "%010lld", s2);
  out.replace(out.find("/Prev 0000000000") + 6, 10, line);
  out += "startxref\n" + std::to_string(s3) + "\n%%EOF\n";
  return out;
}

// The body of an object stream holding members (number, text), its head
// listing them in order.
inline std::string ObjectStream(const std::vector<std::pair<int, std::string>>& members) {
  std::string head, data;
  for (const auto& [number, text] : members) {
    head += std::to_string(number) + " " + std::to_string(data.size()) + " ";
    data += text + "\n";
  }
  return "<< /Type /ObjStm /N " + std::to_string(members.size()) + " /First " + std::to_string(head.size()) +
         " /Length " + std::to_string(head.size() + data.size()) + " >>\nstream\n" + head + data + "\nendstream";
}

}  // namespace doctest_fixture
