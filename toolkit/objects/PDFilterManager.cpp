/*
 * Maps filter names, long or abbreviated, to decoding streams and stacks them over a stream
 * object's raw data. BuildStream works on copies of the filter and parameter entries, has
 * CreateFilter wrap the data once per name, and hands dictionary and outermost stream to a new
 * stream object. Parameters that are absent or of another kind fall back to the defaults passed at
 * each call.
 */
#include "PDFilterManager.h"

#include "ASCII85Stream.h"
#include "ASCIIHexStream.h"
#include "CCITTStream.h"
#include "DCTStream.h"
#include "EOFStream.h"
#include "FlateStream.h"
#include "JBIG2Stream.h"
#include "JPXStream.h"
#include "LZWStream.h"
#include "PDArray.h"
#include "PDBaseExceptions.h"
#include "PDBoolean.h"
#include "PDInteger.h"
#include "PDName.h"
#include "PDNull.h"
#include "RunLengthStream.h"
#include "ToolkitLimits.h"

namespace toolkit {
namespace {

// A missing dictionary, a missing key and a value that is no integer object all give def, so a
// real such as 5.0 for Columns counts as absent.
int32_t IntParam(const TznPDDictionary* parms, std::string_view key, int32_t def) {
  const TznPDBaseObject* v = parms ? parms->GetValue(key) : nullptr;
  return v && v->IsInteger() ? static_cast<const TznPDInteger*>(v)->GetValue() : def;
}

bool BoolParam(const TznPDDictionary* parms, std::string_view key, bool def) {
  const TznPDBaseObject* v = parms ? parms->GetValue(key) : nullptr;
  return v && v->IsBoolean() ? static_cast<const TznPDBoolean*>(v)->GetValue() : def;
}

}  // namespace

TznStream* TznPDFilterManager::CreateFilter(std::string_view Name, const TznPDBaseObject* Parms, TznStream* Source,
                                            const TznPDDictionary*) {
  // The cast gives nullptr for no parameters and for anything but a dictionary, a null object
  // included; the helpers then return their defaults.
  const auto* p = dynamic_cast<const TznPDDictionary*>(Parms);
  // Flate reads its predictor parameters like LZW (ISO 32000-1 7.4.4.4).
  if (Name == "FlateDecode" || Name == "Fl")
    return new TznFlateStream(Source, IntParam(p, "Predictor", 1), IntParam(p, "Columns", 1), IntParam(p, "Colors", 1),
                              IntParam(p, "BitsPerComponent", 8), true);
  if (Name == "ASCIIHexDecode" || Name == "AHx") return new TznASCIIHexStream(Source);
  if (Name == "ASCII85Decode" || Name == "A85") return new TznASCII85Stream(Source, true);
  if (Name == "LZWDecode" || Name == "LZW")
    return new TznLZWStream(Source, true, IntParam(p, "Predictor", 1), IntParam(p, "Columns", 1),
                            IntParam(p, "Colors", 1), IntParam(p, "BitsPerComponent", 8),
                            IntParam(p, "EarlyChange", 1));
  if (Name == "RunLengthDecode" || Name == "RL") return new TznRunLengthStream(Source, true);
  if (Name == "CCITTFaxDecode" || Name == "CCF")
    return new TznCCITTStream(Source, IntParam(p, "K", 0), BoolParam(p, "EndOfLine", false),
                              BoolParam(p, "EncodedByteAlign", false), IntParam(p, "Columns", 1728),
                              IntParam(p, "Rows", 0), BoolParam(p, "EndOfBlock", true), BoolParam(p, "BlackIs1", false),
                              true);
  // -1 tells the stream that ColorTransform was not given, which an explicit 0 or 1 must stay
  // distinct from.
  if (Name == "DCTDecode" || Name == "DCT") return new TznDCTStream(Source, true, IntParam(p, "ColorTransform", -1));
  if (Name == "JBIG2Decode") return new TznJBIG2Stream(Source, true);
  if (Name == "JPXDecode") return new TznJPXStream(Source, true);
  return new TznEOFStream(Source, true);
}

std::unique_ptr<TznPDStream> TznPDFilterManager::BuildStream(std::unique_ptr<TznPDDictionary>& Dictionary,
                                                             TznStream* Data) {
  if (!Dictionary) throw ExInvalidObject();
  if (!Data) throw ExInvalidStream();
  // The results are dereferenced unchecked: a missing key has to come back as a null object, not
  // as nullptr. Being copies, they also stay valid once Dictionary has been moved away.
  TznPDBaseObjectPtr filter = Dictionary->GetValueCopy("Filter");
  if (filter->IsNull()) filter = Dictionary->GetValueCopy("F");
  TznPDBaseObjectPtr parms = Dictionary->GetValueCopy("DecodeParms");
  if (parms->IsNull()) parms = Dictionary->GetValueCopy("DP");
  // Without this an empty parameter array and no filter would miss the test for plain data below
  // and end in nullptr.
  if (const auto* a = dynamic_cast<const TznPDArray*>(parms.get())) {
    const auto* first = dynamic_cast<const TznPDDictionary*>(a->GetItem(0));
    if (a->GetCount() == 0 || (first && first->GetCount() == 0)) parms = TznPDNull::Create();
  }

  // Moves Dictionary out, leaving the caller's pointer empty, so it may run only on paths that
  // succeed. Its argument is evaluated first, which lets CreateFilter still receive
  // Dictionary.get().
  auto finish = [&](TznStream* data) {
    auto stream = TznPDStream::Create(data, nullptr);
    stream->SetDictionary(std::move(Dictionary));
    return stream;
  };
  if (filter->IsNull() && parms->IsNull()) return finish(Data);
  if (const auto* name = dynamic_cast<const TznPDName*>(filter.get()))
    return finish(CreateFilter(name->GetValue(), parms.get(), Data, Dictionary.get()));
  if (const auto* names = dynamic_cast<const TznPDArray*>(filter.get())) {
    // A chain longer than any real file uses is not built at all.
    if (static_cast<size_t>(names->GetCount()) > kMaxFiltersPerStream) return finish(new TznEOFStream(Data, true));
    const auto* parmsArray = dynamic_cast<const TznPDArray*>(parms.get());
    // Each pass wraps the previous result: for [/ASCII85Decode /FlateDecode], i = 0 puts ASCII85
    // on the raw data and i = 1 puts Flate on that, so a read from Flate pulls decoded ASCII85
    // bytes.
    for (int32_t i = 0; i < names->GetCount(); ++i) {
      const auto* itemName = dynamic_cast<const TznPDName*>(names->GetItem(i));
      // Data may already be a partial chain here; the end stream takes over all of it.
      if (!itemName) return finish(new TznEOFStream(Data, true));
      const TznPDBaseObject* itemParms = parmsArray ? parmsArray->GetItem(i) : nullptr;
      Data = CreateFilter(itemName->GetValue(), itemParms, Data, Dictionary.get());
    }
    return finish(Data);
  }
  return nullptr;
}

}  // namespace toolkit
