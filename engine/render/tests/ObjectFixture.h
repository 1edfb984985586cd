// Objects written as PDF text and read back through the document engine,
// so tests state functions and colour spaces as they appear in files.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/core/CorvaneDocument.h"

namespace rendertest {

class ObjectFixture {
 public:
  // Adds object number Count()+1: Text is its value; with Data, Text is a
  // stream's dictionary (without Length) and Data its bytes.
  int Add(const std::string& Text, const std::string* Data = nullptr) {
    Objects.push_back({Text, Data ? *Data : std::string(), Data != nullptr});
    return static_cast<int>(Objects.size());
  }
  int AddStream(const std::string& Dict, const std::string& Data) { return Add(Dict, &Data); }

  // Writes the file and loads it; false when the engine refuses it.
  bool Load() {
    std::string pdf = "%PDF-1.7\n";
    std::vector<size_t> offsets;
    const size_t catalog = Objects.size() + 1;
    for (size_t i = 0; i < Objects.size(); ++i) {
      offsets.push_back(pdf.size());
      const Obj& o = Objects[i];
      pdf += std::to_string(i + 1) + " 0 obj\n";
      if (o.IsStream) {
        std::string dict = o.Text;
        dict.insert(dict.rfind(">>"), " /Length " + std::to_string(o.Data.size()) + " ");
        pdf += dict + "\nstream\n" + o.Data + "\nendstream";
      } else {
        pdf += o.Text;
      }
      pdf += "\nendobj\n";
    }
    offsets.push_back(pdf.size());
    pdf += std::to_string(catalog) + " 0 obj\n<< /Type /Catalog /Pages " + std::to_string(catalog + 1) +
           " 0 R >>\nendobj\n";
    offsets.push_back(pdf.size());
    pdf += std::to_string(catalog + 1) + " 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n";
    const size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(catalog + 2) + "\n0000000000 65535 f \n";
    for (size_t off : offsets) {
      std::string n = std::to_string(off);
      pdf += std::string(10 - n.size(), '0') + n + " 00000 n \n";
    }
    pdf += "trailer\n<< /Size " + std::to_string(catalog + 2) + " /Root " + std::to_string(catalog) +
           " 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return Doc.LoadFromBytes(pdf) == 0;
  }

  engine::TPDFObject* Get(int Number) { return Doc.ObjectByNumber(Number); }

  engine::TPDFDocument Doc;

 private:
  struct Obj {
    std::string Text, Data;
    bool IsStream;
  };
  std::vector<Obj> Objects;
};

}  // namespace rendertest
