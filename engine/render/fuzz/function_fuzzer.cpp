// Reads arbitrary bytes as up to four PDF objects, numbered from 1 and
// separated by a line "%%". An object whose text has a line feed after its
// first line is a stream: the first line its dictionary, the rest its data.
// Object 1 is read as a function, as an array of functions and as a colour
// space, and each is evaluated at a spread of inputs, in range and out.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "engine/core/CorvaneDocument.h"
#include "engine/render/CorvaneColorSpaces.h"
#include "engine/render/CorvaneFunctions.h"

namespace function_fuzz {

inline std::string MakePDF(const std::string& Input) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (parts.size() < 4) {
    const size_t sep = Input.find("\n%%\n", start);
    parts.push_back(Input.substr(start, sep == std::string::npos ? std::string::npos : sep - start));
    if (sep == std::string::npos) break;
    start = sep + 4;
  }
  std::string pdf = "%PDF-1.7\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < parts.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n";
    const std::string& p = parts[i];
    const size_t nl = p.find('\n');
    if (nl != std::string::npos && p.rfind("<<", 0) == 0) {
      const std::string data = p.substr(nl + 1);
      std::string dict = p.substr(0, nl);
      const size_t close = dict.rfind(">>");
      dict.insert(close == std::string::npos ? dict.size() : close, " /Length " + std::to_string(data.size()) + " ");
      pdf += dict + "\nstream\n" + data + "\nendstream";
    } else {
      pdf += p;
    }
    pdf += "\nendobj\n";
  }
  const size_t n = parts.size();
  offsets.push_back(pdf.size());
  pdf += std::to_string(n + 1) + " 0 obj\n<< /Type /Catalog /Pages " + std::to_string(n + 2) + " 0 R >>\nendobj\n";
  offsets.push_back(pdf.size());
  pdf += std::to_string(n + 2) + " 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n";
  const size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(n + 3) + "\n0000000000 65535 f \n";
  for (size_t off : offsets) {
    const std::string s = std::to_string(off);
    pdf += std::string(10 - s.size(), '0') + s + " 00000 n \n";
  }
  pdf += "trailer\n<< /Size " + std::to_string(n + 3) + " /Root " + std::to_string(n + 1) + " 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

inline void Exercise(engine::TPDFFunction& F) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double points[] = {0, 1, 0.5, 0.25, -1, 2, 1e300, -1e300, nan, 0.999};
  const size_t m = static_cast<size_t>(std::max(F.InputCount(), 1));
  engine::TPDFDoubleArray in(m), out;
  for (double p : points) {
    for (size_t i = 0; i < m; ++i) in[i] = i % 2 ? 1 - p : p;
    F.Evaluate(in, out);
    F.Evaluate1(p, out);
  }
  // A shading's sampling over the function's sample count.
  const int32_t n = F.SampleCount();
  for (int32_t j = 0; j < n; ++j) F.Evaluate1(double(j) / (n - 1), out);
}

inline int RunInput(const uint8_t* bytes, size_t size) {
  using namespace engine;
  TPDFDocument doc;
  if (doc.LoadFromBytes(MakePDF(std::string(reinterpret_cast<const char*>(bytes), size))) != 0) return 0;
  TPDFObject* obj = doc.ObjectByNumber(1);
  if (auto f = CreatePDFFunction(obj, nullptr)) Exercise(*f);
  if (auto f = CreatePDFFunctionOrArray(obj, nullptr)) Exercise(*f);
  TPDFSimpleColorManager manager;
  TPDFColorSpace space(&manager);
  if (space.Load(obj)) {
    TPDFDoubleArray comps;
    space.InitialColor(comps);
    comps.resize(32, 0.5);
    for (double v : {0.0, 0.5, 1.0, 300.0, -5.0}) {
      std::fill(comps.begin(), comps.end(), v);
      space.ToColor(comps.data(), comps.size());
      space.ToPSColor(comps.data(), static_cast<size_t>(space.ComponentCount()));
    }
    space.DefaultDecode(comps);
    space.PaintsNothing();
  }
  return 0;
}

}  // namespace function_fuzz

#ifndef FUNCTION_FUZZ_NO_ENTRY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  return function_fuzz::RunInput(bytes, size);
}
#endif
