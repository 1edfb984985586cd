// Helpers of the document model's tests: a PDF file made from object
// bodies, loaded into a model document.
#pragma once

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "PDDocument.h"
#include "platform/PlatStreams.h"

namespace model_test {

// A file of the given objects (number -> body, "stream" bodies included),
// a cross-reference table and a trailer whose Root is object 1.
inline std::string BuildPdf(const std::map<int, std::string>& Objects) {
  std::string out = "%PDF-1.4\n";
  std::map<int, size_t> at;
  int last = 0;
  for (const auto& [n, body] : Objects) {
    at[n] = out.size();
    out += std::to_string(n) + " 0 obj\n" + body + "\nendobj\n";
    last = n;
  }
  const size_t xref = out.size();
  out += "xref\n0 " + std::to_string(last + 1) + "\n0000000000 65535 f \n";
  char line[32];
  for (int n = 1; n <= last; ++n) {
    if (at.count(n))
      std::snprintf(line, sizeof line, "%010zu 00000 n \n", at[n]);
    else
      std::snprintf(line, sizeof line, "0000000000 65535 f \n");
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(last + 1) + " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) +
         "\n%%EOF\n";
  return out;
}

// A stream object body: Extra dictionary entries and Data with its Length.
inline std::string StreamObject(const std::string& Extra, const std::string& Data) {
  return "<< " + Extra + " /Length " + std::to_string(Data.size()) + " >>\nstream\n" + Data + "\nendstream";
}

// A one-page file with the extra objects (numbers from 4 on).
inline std::string OnePagePdf(std::map<int, std::string> Extra = {}, const std::string& PageExtra = {}) {
  Extra[1] = "<< /Type /Catalog /Pages 2 0 R >>";
  Extra[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
  Extra[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + PageExtra + " >>";
  return BuildPdf(Extra);
}

// A loaded model document with the source it reads from.
struct Model {
  std::unique_ptr<plat::TMemoryStream> Source = std::make_unique<plat::TMemoryStream>();
  std::unique_ptr<toolkit::TznPDDocument> Doc = std::make_unique<toolkit::TznPDDocument>();

  explicit Model(const std::string& Bytes) {
    Source->SetBytes(Bytes);
    Doc->LoadFromStream(Source.get(), "");
  }
  toolkit::TznPDBaseDoc* Base() const { return Doc->GetBaseDoc(); }
  toolkit::TznPDBaseObject* Obj(int Num) const { return Base()->GetObject(Num); }
  toolkit::TznPDDictionary* Dict(int Num) const { return toolkit::DictionaryOf(Obj(Num)); }
  std::string Save() {
    plat::TMemoryStream target;
    Doc->SaveToStream(&target);
    return std::string(target.Memory(), static_cast<size_t>(target.Size()));
  }
};

}  // namespace model_test
