/*
 * Maps a resource identifier to a view of one compiled-in byte array, neither copying nor
 * decompressing it. The arrays have static storage, so a view stays valid for the whole run and
 * its caller frees nothing.
 */
#include "resources/CorvaneResources.h"

namespace engine {

// Each array is paired with a size constant because sizeof cannot be applied to an array of
// unknown bound.
extern const uint8_t kGlyphListData[];
extern const size_t kGlyphListDataSize;
extern const uint8_t kDingbatsFontData[];
extern const size_t kDingbatsFontDataSize;
extern const uint8_t kCMapJapan1Unicode[];
extern const size_t kCMapJapan1UnicodeSize;
extern const uint8_t kCMap90mspRKSJH[];
extern const size_t kCMap90mspRKSJHSize;
extern const uint8_t kCMap90msRKSJH[];
extern const size_t kCMap90msRKSJHSize;
extern const uint8_t kCMapRKSJUnicode[];
extern const size_t kCMapRKSJUnicodeSize;
extern const uint8_t kCMapGBKUnicode[];
extern const size_t kCMapGBKUnicodeSize;
extern const uint8_t kCIDWidthsData[];
extern const size_t kCIDWidthsDataSize;

std::string_view FindResourceData(int32_t resourceId) {
  // The explicit size keeps zero bytes inside the binary data from ending the view.
  auto view = [](const uint8_t* data, size_t size) {
    return std::string_view(reinterpret_cast<const char*>(data), size);
  };
  switch (resourceId) {
    case kResGlyphList: return view(kGlyphListData, kGlyphListDataSize);
    case kResDingbatsFont: return view(kDingbatsFontData, kDingbatsFontDataSize);
    case kResJapan1Unicode: return view(kCMapJapan1Unicode, kCMapJapan1UnicodeSize);
    case kRes90mspRKSJH: return view(kCMap90mspRKSJH, kCMap90mspRKSJHSize);
    case kRes90msRKSJH: return view(kCMap90msRKSJH, kCMap90msRKSJHSize);
    case kResRKSJUnicode: return view(kCMapRKSJUnicode, kCMapRKSJUnicodeSize);
    case kResGBKUnicode: return view(kCMapGBKUnicode, kCMapGBKUnicodeSize);
    case kResCIDWidths: return view(kCIDWidthsData, kCIDWidthsDataSize);
    // The default view has a null data pointer and size 0, so check for empty before reading.
    default: return {};
  }
}

}  // namespace engine
