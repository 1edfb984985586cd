// Feeds the toolkit's filter chain hostile bytes. The first bytes choose up
// to three filters and their decode parameters; the rest is the encoded
// data, read through the stream object with peeks, reads and a reset.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "toolkit/objects/FlateStream.h"
#include "toolkit/objects/MemoryStream.h"
#include "toolkit/objects/PDArray.h"
#include "toolkit/objects/PDBoolean.h"
#include "toolkit/objects/PDDictionary.h"
#include "toolkit/objects/PDFilterManager.h"
#include "toolkit/objects/PDInteger.h"
#include "toolkit/objects/PDName.h"
#include "toolkit/objects/PDNull.h"
#include "platform/PlatStreams.h"

namespace {

using namespace toolkit;

const char* const kFilters[] = {"FlateDecode", "LZWDecode", "ASCIIHexDecode", "ASCII85Decode", "RunLengthDecode",
                                "CCITTFaxDecode", "DCTDecode", "Fl", "Crypt"};

// Small signed values, so that zero, negative and odd sizes all occur.
int32_t Small(uint8_t b) { return static_cast<int32_t>(b % 40) - 4; }

std::unique_ptr<TznPDDictionary> Parms(const uint8_t* p) {
  auto d = TznPDDictionary::Create(nullptr);
  d->Add("Predictor", TznPDInteger::Create((p[0] & 0x80) ? Small(p[0]) : (p[0] % 16)));
  d->Add("Columns", TznPDInteger::Create((p[1] & 0x80) ? static_cast<int32_t>(p[1]) * 1000003 : Small(p[1])));
  d->Add("Colors", TznPDInteger::Create(Small(p[2])));
  d->Add("BitsPerComponent", TznPDInteger::Create((p[3] & 0x80) ? Small(p[3]) : (1 << (p[3] % 5))));
  d->Add("EarlyChange", TznPDInteger::Create(p[4] & 1));
  d->Add("K", TznPDInteger::Create(static_cast<int32_t>(p[4] % 5) - 2));
  d->Add("Rows", TznPDInteger::Create((p[5] & 0x80) ? static_cast<int32_t>(p[5]) * 1009 : p[5] % 8));
  d->Add("EncodedByteAlign", TznPDBoolean::Create((p[4] & 2) != 0));
  d->Add("BlackIs1", TznPDBoolean::Create((p[4] & 4) != 0));
  d->Add("EndOfBlock", TznPDBoolean::Create((p[4] & 8) == 0));
  return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  constexpr size_t kHeader = 1 + 3 * 6;
  if (size < kHeader) return 0;
  constexpr size_t kCap = 1 << 20;  // keeps runs fast
  const int count = bytes[0] % 4;   // 0: no filter at all
  auto filters = TznPDArray::Create(nullptr);
  auto parms = TznPDArray::Create(nullptr);
  for (int i = 0; i < count; ++i) {
    const uint8_t* f = bytes + 1 + i * 6;
    filters->Add(TznPDName::Create(kFilters[f[0] % std::size(kFilters)]));
    if (f[0] & 0x80)
      parms->Add(TznPDNull::Create());
    else
      parms->Add(Parms(f));
  }
  auto dict = TznPDDictionary::Create(nullptr);
  if (count > 0) {
    dict->Add("Filter", std::move(filters));
    dict->Add("DecodeParms", std::move(parms));
  }
  const std::string data(reinterpret_cast<const char*>(bytes + kHeader), size - kHeader);
  auto* platform = new plat::TMemoryStream();
  platform->SetBytes(data);
  auto* window = new TznMemoryStream(platform, 0, platform->Size(), true, true);
  std::unique_ptr<TznPDStream> stream = TznPDFilterManager::BuildStream(dict, window);
  if (!stream) {
    ReleaseStream(window);
    return 0;
  }
  TznStream* s = stream->GetStream();
  stream->Reset();
  size_t n = 0;
  for (; n < kCap; ++n) {
    if ((n & 63) == 0 && s->PeekByte() < 0) break;
    if (s->ReadByte() < 0) break;
    if (n == 1000 && (bytes[0] & 0x80)) stream->Reset();  // a reset after a partial read
  }
  // The encoders of the outermost filter, over the window's bytes.
  if (auto* filter = dynamic_cast<TznFilterStream*>(s); filter && (bytes[0] & 0x40)) {
    filter->SetDecodeMode((bytes[0] & 0x20) != 0);
    plat::TMemoryStream sinkPlatform;
    TznMemoryStream sink(&sinkPlatform, 0, 0, false, false);
    filter->Reset();
    filter->Transfer(sink, static_cast<int64_t>(std::min<size_t>(data.size(), kCap)));
  }
  return 0;
}
