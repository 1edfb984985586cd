// A memory stream that counts the reads and seeks made of it, standing in
// for a file: each would be a system call on a file stream. Tests check
// that a reader's walk over a file costs a few reads, not one per object.
// Also the file whose table lists many numbers with few objects, as a page
// copied from a long document keeps them: a free chain over every number
// it does not write.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

#include "platform/PlatStreams.h"

namespace testsupport {

class TCountingStream : public plat::TMemoryStream {
 public:
  int64_t Read(void* Buffer, int64_t Count) override {
    ++Reads;
    return plat::TMemoryStream::Read(Buffer, Count);
  }
  int64_t Seek(int64_t Offset, plat::TSeekOrigin Origin) override {
    ++Seeks;
    return plat::TMemoryStream::Seek(Offset, Origin);
  }
  void ResetCounts() { Reads = Seeks = 0; }

  int64_t Reads = 0;
  int64_t Seeks = 0;
};

// A one-page file whose table runs from 0 to highest: catalog 1, tree 2,
// page 3 and its content 4 in use, every other number a free line whose
// offset field names the next free number (the chain ends in 0).
inline std::string SparseOnePagePDF(int32_t highest) {
  std::map<int32_t, std::string> objects = {
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R /Resources << /Font << /F1 << "
          "/Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> >>"},
  };
  const std::string ops = "BT /F1 12 Tf 10 40 Td (Kept page) Tj ET";
  objects[4] = "<< /Length " + std::to_string(ops.size()) + " >>\nstream\n" + ops + "\nendstream";
  std::string pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  std::map<int32_t, size_t> at;
  for (const auto& [n, body] : objects) {
    at[n] = pdf.size();
    pdf += std::to_string(n) + " 0 obj\n" + body + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(highest + 1) + "\n";
  char line[32];
  for (int32_t n = 0; n <= highest; ++n) {
    if (at.count(n)) {
      std::snprintf(line, sizeof line, "%010zu 00000 n \n", at[n]);
    } else {
      int32_t next = n + 1;
      while (at.count(next)) ++next;
      std::snprintf(line, sizeof line, "%010d %05d f \n", next > highest ? 0 : next, n == 0 ? 65535 : 1);
    }
    pdf += line;
  }
  return pdf + "trailer\n<< /Size " + std::to_string(highest + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
}

}  // namespace testsupport
