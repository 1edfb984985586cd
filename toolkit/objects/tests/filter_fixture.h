// Builders for filter tests: objects, a memory window over bytes, and a
// stream object built by the filter manager and read to its end.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

#include "MemoryStream.h"
#include "PDArray.h"
#include "PDBoolean.h"
#include "PDDictionary.h"
#include "PDFilterManager.h"
#include "PDInteger.h"
#include "PDName.h"
#include "PDNull.h"
#include "platform/PlatStreams.h"

namespace toolkit::test {

inline TznPDBaseObjectPtr Name(const char* n) { return TznPDName::Create(n); }
inline TznPDBaseObjectPtr Int(int32_t v) { return TznPDInteger::Create(v); }
inline TznPDBaseObjectPtr Bool(bool v) { return TznPDBoolean::Create(v); }
inline TznPDBaseObjectPtr Null() { return TznPDNull::Create(); }

template <typename... T>
TznPDBaseObjectPtr Arr(T... items) {
  auto a = TznPDArray::Create(nullptr);
  (a->Add(std::move(items)), ...);
  return a;
}

inline std::unique_ptr<TznPDDictionary> Dict() { return TznPDDictionary::Create(nullptr); }

template <typename... T>
std::unique_ptr<TznPDDictionary> Dict(const char* key, TznPDBaseObjectPtr value, T... rest) {
  auto d = Dict(std::move(rest)...);
  d->Add(key, std::move(value));
  return d;
}

// A window that owns a platform stream holding Bytes.
inline TznStream* Window(const std::string& bytes) {
  auto* platform = new plat::TMemoryStream();
  platform->SetBytes(bytes);
  return new TznMemoryStream(platform, 0, static_cast<int64_t>(bytes.size()), true, true);
}

inline std::string Drain(TznStream& s, size_t cap = size_t{1} << 26) {
  std::string out;
  for (int32_t b; out.size() < cap && (b = s.ReadByte()) >= 0;) out += static_cast<char>(b);
  return out;
}

// The decoded bytes of Data under the stream dictionary Dictionary.
inline std::string Decode(std::unique_ptr<TznPDDictionary> Dictionary, const std::string& Data) {
  TznStream* window = Window(Data);
  auto stream = TznPDFilterManager::BuildStream(Dictionary, window);
  if (!stream) {
    ReleaseStream(window);
    return "<no stream>";
  }
  stream->Reset();
  return Drain(*stream->GetStream());
}

}  // namespace toolkit::test
