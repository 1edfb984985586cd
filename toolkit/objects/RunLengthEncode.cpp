/*
 * Reads the input into memory, splits it greedily into repeat and literal runs, and writes the
 * result in one piece. "AAAB" becomes 254 'A' 0 'B' 128.
 */
#include "RunLengthEncode.h"

#include <string>

#include "StreamExceptions.h"

namespace toolkit {

int64_t TznRunLengthEncode::Encode(TznStream& Target, int64_t Count) {
  if (!Source) throw ExInvalidStream();
  std::string in;
  // Count is tested before ReadByte, so no byte past it is taken from Source.
  for (int32_t b; (Count == 0 || static_cast<int64_t>(in.size()) < Count) && (b = Source->ReadByte()) >= 0;)
    in += static_cast<char>(b);
  std::string out;
  size_t i = 0;
  while (i < in.size()) {
    size_t run = 1;
    while (i + run < in.size() && run < 128 && in[i + run] == in[i]) ++run;
    if (run >= 2) {
      // Runs of 2 to 128 give 255 down to 129, which never collides with the end byte 128.
      out += static_cast<char>(257 - run);
      out += in[i];
      i += run;
      continue;
    }
    // A literal run stops before two equal neighbours, which start a repeat.
    size_t n = 1;
    while (i + n < in.size() && n < 128 && !(i + n + 1 < in.size() && in[i + n] == in[i + n + 1])) ++n;
    out += static_cast<char>(n - 1);
    out.append(in, i, n);
    i += n;
  }
  out += static_cast<char>(128);
  return Target.Write(out.data(), static_cast<int64_t>(out.size()));
}

}  // namespace toolkit
