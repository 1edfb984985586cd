#include "resources/CorvaneResources.h"

namespace engine {

extern const uint8_t kGlyphListData[];
extern const size_t kGlyphListDataSize;
extern const uint8_t kDingbatsFontData[];
extern const size_t kDingbatsFontDataSize;

std::string_view FindResourceData(int32_t resourceId) {
  auto view = [](const uint8_t* data, size_t size) {
    return std::string_view(reinterpret_cast<const char*>(data), size);
  };
  switch (resourceId) {
    case kResGlyphList: return view(kGlyphListData, kGlyphListDataSize);
    case kResDingbatsFont: return view(kDingbatsFontData, kDingbatsFontDataSize);
    default: return {};
  }
}

}  // namespace engine
