// Builds a stream object's filter chain from its dictionary: one filter
// stream per /Filter entry, the first on the raw data, the last outermost.
#pragma once

#include <memory>
#include <string_view>

#include "PDDictionary.h"
#include "PDStream.h"

namespace toolkit {

class TznPDFilterManager {
 public:
  // A stream object whose data decodes Data through the chain Dictionary
  // names (/Filter or /F, /DecodeParms or /DP). On success the stream object
  // takes over Dictionary and the caller's reference to Data. nullptr (both
  // left with the caller) when /Filter is neither absent, a name nor an
  // array, or when parameters are given without a filter. Raises
  // ExInvalidObject without a dictionary, ExInvalidStream without data.
  static std::unique_ptr<TznPDStream> BuildStream(std::unique_ptr<TznPDDictionary>& Dictionary, TznStream* Data);

  // One filter stream over Source, which it owns (an unknown name gives
  // the end-of-data stream). Parms may be nullptr; only a dictionary
  // supplies parameters, and only values of the expected kind count.
  static TznStream* CreateFilter(std::string_view Name, const TznPDBaseObject* Parms, TznStream* Source,
                                 const TznPDDictionary* Dictionary);
};

}  // namespace toolkit
