// Feeds arbitrary bytes to the page copy and the merge: pages 1 to 3 (one
// of them twice) copied into a new file, pages 1, 2 and 1 again copied one
// at a time through one cache, and the input merged with a small valid file
// in both orders.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/core/CorvanePageCopy.h"
#include "engine/core/CorvaneSmartWriter.h"
#include "platform/PlatStreams.h"

namespace {

const char kPartner[] =
    "%PDF-1.4\n"
    "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
    "2 0 obj\n<< /Type /Pages /Kids [ 3 0 R ] /Count 1 >>\nendobj\n"
    "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 10 10 ] >>\nendobj\n"
    "xref\n0 4\n0000000000 65535 f \n0000000009 00000 n \n0000000058 00000 n \n"
    "0000000117 00000 n \ntrailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n188\n%%EOF\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  {
    plat::TMemoryStream in, out;
    in.SetBytes(input);
    engine::SmartCopyPagesToStream(in, out, "1-3,2");
  }
  // Page by page through one cache, as a document is opened: the second
  // copy works from what the first learnt.
  engine::TSmartObjectCache cache;
  for (const char* range : {"1", "2", "1"}) {
    plat::TMemoryStream in, out;
    in.SetBytes(input);
    engine::SmartCopyPagesToStream(in, out, range, {}, {}, &cache);
  }
  for (int order = 0; order < 2; ++order) {
    plat::TMemoryStream fuzzed, partner, out;
    fuzzed.SetBytes(input);
    partner.SetBytes(kPartner);
    if (order == 0)
      engine::SmartMergeStreams(fuzzed, partner, out);
    else
      engine::SmartMergeStreams(partner, fuzzed, out);
  }
  return 0;
}
