// Helpers of the toolkit's reading and writing tests: memory windows, a
// document loaded from bytes, and a save into bytes.
#pragma once

#include <memory>
#include <string>

#include "MemoryStream.h"
#include "PDBaseDoc.h"
#include "platform/PlatStreams.h"

namespace toolkit_test {

// A bounded window over a copy of Bytes; the caller owns the result.
inline toolkit::TznStream* MemoryWindow(const std::string& Bytes) {
  auto* platform = new plat::TMemoryStream();
  platform->SetBytes(Bytes);
  return new toolkit::TznMemoryStream(platform, 0, static_cast<int64_t>(Bytes.size()), true, true);
}

// A document with the source it reads from (which must outlive it).
struct LoadedDoc {
  std::unique_ptr<plat::TMemoryStream> Source = std::make_unique<plat::TMemoryStream>();
  std::unique_ptr<toolkit::TznPDBaseDoc> Doc = std::make_unique<toolkit::TznPDBaseDoc>();

  LoadedDoc(const std::string& Bytes, const std::string& Password = {}) {
    Source->SetBytes(Bytes);
    Doc->LoadFromStream(Source.get(), Password);
  }
  toolkit::TznPDBaseDoc* operator->() { return Doc.get(); }

  std::string Save(bool Incremental = false) {
    toolkit::TznPDSaveOptions options = Doc->GetSaveOptions();
    options.Incremental = Incremental;
    Doc->SetSaveOptions(options);
    plat::TMemoryStream target;
    Doc->SaveToStream(&target);
    return std::string(target.Memory(), static_cast<size_t>(target.Size()));
  }
};

}  // namespace toolkit_test

#include <map>

#include "PDArray.h"
#include "PDDictionary.h"
#include "PDString.h"

namespace toolkit_test {

// Appends an update to File: Objects (number -> body) with their own table
// and a trailer that names the previous section. Extra goes into the
// trailer.
inline std::string AppendUpdate(const std::string& File, const std::map<int, std::string>& Objects, int Size,
                                const std::string& Extra = {}) {
  const size_t sx = File.rfind("startxref");
  const std::string prev = File.substr(sx + 10, File.find('\n', sx + 10) - sx - 10);
  std::string out = File;
  std::map<int, size_t> at;
  for (const auto& [n, body] : Objects) {
    at[n] = out.size();
    out += std::to_string(n) + " 0 obj\n" + body + "\nendobj\n";
  }
  const size_t xref = out.size();
  out += "xref\n0 1\n0000000000 65535 f \n";
  char line[32];
  for (const auto& [n, offset] : at) {
    out += std::to_string(n) + " 1\n";
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(Size) + " /Root 1 0 R /Prev " + prev + " " + Extra +
         " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

// The text of a string object (decrypted already when read from a file).
inline std::string TextOf(const toolkit::TznPDBaseObject* Obj) {
  return Obj && Obj->IsString() ? static_cast<const toolkit::TznPDString*>(Obj)->GetText() : "<none>";
}

}  // namespace toolkit_test
