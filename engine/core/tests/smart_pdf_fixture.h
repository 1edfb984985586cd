// Small hand-written PDF files for the merge and page-copy tests: object
// bodies in, a file with computed offsets, a classic table and a trailer out;
// and a reader over written bytes to inspect the result.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/CorvaneObjects.h"
#include "engine/core/CorvaneSmartReader.h"
#include "platform/PlatStreams.h"

namespace smartfix {

// objects: (number, body between "obj" and "endobj"). Numbers not listed are
// free entries. trailerExtra goes into the trailer after Size and Root.
inline std::string BuildPdf(const std::vector<std::pair<int, std::string>>& objects,
                            const std::string& trailerExtra = "", const std::string& version = "1.4") {
  std::string out = "%PDF-" + version + "\n%\xE2\xE3\xCF\xD3\n";
  int highest = 0;
  for (const auto& o : objects) highest = std::max(highest, o.first);
  std::vector<long> offsets(highest + 1, -1);
  for (const auto& [number, body] : objects) {
    offsets[number] = static_cast<long>(out.size());
    out += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
  }
  const long xref = static_cast<long>(out.size());
  out += "xref\n0 " + std::to_string(highest + 1) + "\n";
  char entry[32];
  for (int i = 0; i <= highest; ++i) {
    if (offsets[i] >= 0)
      std::snprintf(entry, sizeof entry, "%010ld 00000 n \n", offsets[i]);
    else
      std::snprintf(entry, sizeof entry, "0000000000 %05d f \n", i == 0 ? 65535 : 0);
    out += entry;
  }
  out += "trailer\n<< /Size " + std::to_string(highest + 1) + " /Root 1 0 R " + trailerExtra +
         " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

// bytes as BuildPdf writes them, updated by a section that lists every
// object again where it stands; the older table's entry for number gives
// offset instead (a damaged digit, or an object since moved).
inline std::string WithOlderEntry(const std::string& bytes, int number, long offset) {
  const size_t xref = bytes.rfind("\nxref\n") + 1;
  const size_t trailer = bytes.find("trailer\n", xref);
  const std::string table = bytes.substr(xref, trailer - xref);
  const size_t first = table.find('\n', 5) + 1;
  const int size = std::atoi(table.c_str() + table.find(' ', 5) + 1);
  char entry[32];
  std::snprintf(entry, sizeof entry, "%010ld 00000 n \n", offset);
  std::string out = bytes;
  out.replace(xref + first + 20 * static_cast<size_t>(number), 20, entry);
  const size_t newest = out.size();
  out += table + "trailer\n<< /Size " + std::to_string(size) + " /Root 1 0 R /Prev " + std::to_string(xref) +
         " >>\nstartxref\n" + std::to_string(newest) + "\n%%EOF\n";
  return out;
}

// A reader over bytes that keeps its stream alive.
struct Opened {
  explicit Opened(const std::string& bytes) : stream(std::make_unique<plat::TMemoryStream>()) {
    stream->SetBytes(bytes);
    reader = std::make_unique<engine::TSmartPDFReader>(*stream);
  }
  engine::TPDFDictionary* Dict(int number) {
    return dynamic_cast<engine::TPDFDictionary*>(reader->GetObject(number, nullptr));
  }
  // The PDF text of an entry of object number, or "" when absent.
  std::string Text(int number, const std::string& key) {
    engine::TPDFDictionary* dict = Dict(number);
    engine::TPDFObject* value = dict ? dict->GetValue(key, false) : nullptr;
    return value ? value->WriteToString() : "";
  }
  std::unique_ptr<plat::TMemoryStream> stream;
  std::unique_ptr<engine::TSmartPDFReader> reader;
};

}  // namespace smartfix
