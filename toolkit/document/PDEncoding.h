// The base encodings of simple fonts as 256 glyph names each ("" where a
// code names no glyph), and the built-in encodings of Symbol and
// ZapfDingbats.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace toolkit {

using TznEncodingArray = std::array<std::string, 256>;

enum TznEncodingTable : int32_t {
  etStandard,
  etMacRoman,
  etWinAnsi,
  etPDFDoc,
  etMacExpert,
  etSymbol,
  etZapfDingbats
};

// The shared table of an encoding; the Standard encoding for unknown kinds.
const TznEncodingArray& GetEncodingTable(int32_t Table);

}  // namespace toolkit
