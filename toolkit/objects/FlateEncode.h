// Flate encoding through zlib at level 1 (the fastest), zlib format with
// header and Adler-32.
#pragma once

#include "EncodeIntf.h"

namespace toolkit {

class TznFlateEncode : public TznEncode {
 public:
  explicit TznFlateEncode(TznStream* Source_) : Source(Source_) {}
  // Compresses the whole of Source's platform stream (from its start) into
  // Target's platform stream at its position; returns the size of Target's
  // platform stream afterwards. Count plays no part.
  int64_t Encode(TznStream& Target, int64_t Count) override;
  // Compresses Count bytes of Text and writes them into Source.
  int64_t WriteString(std::string_view Text, int64_t Count) override;

  // The zlib stream of Data at level 1 (a valid stream for empty data too).
  static std::string Compress(std::string_view Data);

 private:
  TznStream* Source;
};

}  // namespace toolkit
