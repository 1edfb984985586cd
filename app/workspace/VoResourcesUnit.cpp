#include "VoResourcesUnit.h"

#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "VoUtilsServices.h"
#include "VoUtilsUnit.h"
#include "platform/PlatImageProc.h"
#include "platform/PlatText.h"

namespace app {

using namespace plat;

namespace {
std::unique_ptr<TBitmap> gLeft, gRight;
std::map<std::string, std::unique_ptr<TBitmap>> gRowPictures;
TDragCursorKind gCursor = dckStandard;

bool ReadPicture(const std::string& File, TBitmap& Out) {
  std::ifstream in(File, std::ios::binary);
  if (!in) return false;
  std::stringstream ss;
  ss << in.rdbuf();
  try {
    imageproc::DecodePicture(ss.str(), Out);
  } catch (...) {
    return false;
  }
  return Out.Width() > 0 && Out.Height() > 0;
}
}  // namespace

bool MakeMarker(const std::string& File, TBitmap& Marker) {
  TBitmap src;
  if (!ReadPicture(File, src)) return false;
  src.SetPixelFormat(pf32bit);
  const bool hasAlpha = src.AlphaFormat != afIgnored;
  Marker.SetPixelFormat(pf32bit);
  Marker.SetSize(64, 64);
  Marker.AlphaFormat = afDefined;
  const int32_t sw = src.Width(), sh = src.Height();
  for (int32_t y = 0; y < 64; ++y) {
    uint8_t* d = Marker.ScanLine(y);
    for (int32_t x = 0; x < 64; ++x) {
      // Area mean of the colour; alpha from the diagonal pair of samples.
      const int32_t x0 = x * sw / 64, y0 = y * sh / 64;
      const int32_t x1 = std::min(sw - 1, x0 + 1), y1 = std::min(sh - 1, y0 + 1);
      const uint8_t* a = src.ScanLine(y0) + 4 * x0;
      const uint8_t* b = src.ScanLine(y1) + 4 * x1;
      for (int c = 0; c < 3; ++c) d[4 * x + c] = static_cast<uint8_t>((a[c] + b[c]) / 2);
      d[4 * x + 3] = hasAlpha ? static_cast<uint8_t>((a[3] + b[3]) / 2) : 255;
    }
  }
  return true;
}

int32_t LoadResources() {
  int32_t bits = 0;
  CallProcessMessages(nullptr);
  gLeft = std::make_unique<TBitmap>();
  if (!MakeMarker(ImagesFolder + "ZRV_Left128.png", *gLeft)) {
    gLeft.reset();
    bits |= 1;
  }
  CallProcessMessages(nullptr);
  gRight = std::make_unique<TBitmap>();
  if (!MakeMarker(ImagesFolder + "ZRV_Right128.png", *gRight)) {
    gRight.reset();
    bits |= 1;
  }
  const std::pair<const char*, int32_t> pictures[] = {
      {"ZRV_PinUp24.png", 2},  {"ZRV_PinDown24.png", 2}, {"ZRV_PinDis24.png", 2}, {"ZRV_Rename24.png", 4},
      {"ZRV_Save24.png", 4},   {"ZRV_SaveAs24.png", 4},  {"ZRV_Delete24.png", 4}, {"ZRV_Close24.png", 4},
      {"ZRV_Rwd27En.png", 8},  {"ZRV_Rwd27Dis.png", 8},  {"ZRV_Fwd27En.png", 8},  {"ZRV_Fwd27Dis.png", 8}};
  for (const auto& [name, bit] : pictures) {
    CallProcessMessages(nullptr);
    auto bmp = std::make_unique<TBitmap>();
    if (ReadPicture(ImagesFolder + name, *bmp)) gRowPictures[name] = std::move(bmp);
    else bits |= bit;
  }
  ReadNotePictureSize(Utf8ToUtf16(ImagesFolder));
  EnumerateFonts();
  ObjectKindMask = ComputeObjectKindMask(ProgramMode == pmPartner);
  return bits;
}

void FreeInterfacePictures() {
  gLeft.reset();
  gRight.reset();
  gRowPictures.clear();
}

TBitmap* LeftMarkerPicture() { return gLeft.get(); }
TBitmap* RightMarkerPicture() { return gRight.get(); }

TBitmap* RowPicture(const std::string& Name) {
  auto it = gRowPictures.find(Name);
  return it == gRowPictures.end() ? nullptr : it->second.get();
}

void SetMoveCursor() { gCursor = dckMove; }
void SetCopyCursor() { gCursor = dckCopy; }
void RestoreDragCursors() { gCursor = dckStandard; }
TDragCursorKind CurrentDragCursor() { return gCursor; }

}  // namespace app
