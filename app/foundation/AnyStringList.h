// A string list that records the byte-order mark of the text it loads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/PlatStreams.h"

namespace app {

class TAnyStringList {
 public:
  // 0 none, 1 UTF-32 BE, 2 FE FF followed by 00 00 or ending the stream,
  // 3 UTF-16 BE, 4 UTF-16 LE, 5 UTF-8.
  int32_t ByteOrderMark = 0;
  // Lines as 8-bit bytes, without their line breaks.
  std::vector<std::string> Strings;

  // Records the mark and loads the rest of the stream from where the mark
  // ends (the start when there is none) as lines split at CR LF, LF or CR.
  void LoadFromStream(plat::TStream& Stream);
  // Raises plat::EFOpenError when the file cannot be opened.
  void LoadFromFile(const std::string& Path);
  int32_t Count() const { return static_cast<int32_t>(Strings.size()); }
};

}  // namespace app
