#include "app/foundation/TVKBitmapCursor.h"
#include "platform/PlatForms.h"
#include "VoResourcesUnit.h"

#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "VoUtilsServices.h"
#include "VoUtilsUnit.h"
#include "app/foundation/TVKCheckBoxImage3State.h"
#include "app/foundation/VoConstControls.h"
#include "platform/PlatControls.h"
#include "platform/PlatImageProc.h"
#include "platform/PlatText.h"

namespace app {

using namespace plat;

namespace {
std::unique_ptr<TBitmap> gLeft, gRight;
std::map<std::string, std::unique_ptr<TBitmap>> gRowPictures;
TDragCursorKind gCursor = dckStandard;
std::vector<std::string> gUnreadableFavourites;
// Plain pointers: the cursors are freed with the interface pictures, never
// by static destruction, which may come after the platform's cursor table.
TTVKBitmapCursor* gMoveCursor = nullptr;
TTVKBitmapCursor* gCopyCursor = nullptr;

// A cursor from a bitmap beside the program, white transparent; absent when
// the file cannot be used.
TTVKBitmapCursor* LoadCursor(const std::string& Name) {
  auto c = std::make_unique<TTVKBitmapCursor>();
  try {
    c->LoadFromFile(ImagesFolder + Name, clWhite, 100);
  } catch (...) {
    return nullptr;
  }
  return c->Handle() ? c.release() : nullptr;
}

// Points the screen's drag and no-drop cursors at Cursor, or back at the
// standard ones for none.
void UseDragCursor(TTVKBitmapCursor* Cursor) {
  if (Cursor) {
    Screen().Cursors[crDrag] = static_cast<int32_t>(Cursor->Handle());
    Screen().Cursors[crNoDrop] = static_cast<int32_t>(Cursor->Handle());
  } else {
    Screen().Cursors.erase(crDrag);
    Screen().Cursors.erase(crNoDrop);
  }
}

// A picture with its alpha (straight, 32-bit): the interface pictures are
// drawn over the row's and the page's own background.
bool ReadPicture(const std::string& File, TBitmap& Out) {
  std::ifstream in(File, std::ios::binary);
  if (!in) return false;
  in.close();
  try {
    imageproc::LoadPictureFileWithAlpha(Utf8ToUtf16(File), Out);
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

void FreeDragCursors() {
  UseDragCursor(nullptr);
  gCursor = dckStandard;
  delete gMoveCursor;
  delete gCopyCursor;
  gMoveCursor = gCopyCursor = nullptr;
}

int32_t LoadResources() {
  int32_t bits = 0;
  CallProcessMessages(nullptr);
  FreeDragCursors();
  gMoveCursor = LoadCursor("ZRV_cursorMove.bmp");
  gCopyCursor = LoadCursor("ZRV_cursorCopy.bmp");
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
  // The favourites files, and in partner mode the partner's favourites.
  gUnreadableFavourites.clear();
  for (const std::u16string& f : LoadFavourites(Utf8ToUtf16(ObjectsFolder), ProgramMode == pmPartner))
    gUnreadableFavourites.push_back(Utf16ToUtf8(f));
  return bits;
}

void FreeInterfacePictures() {
  FreeDragCursors();
  gLeft.reset();
  gRight.reset();
  gRowPictures.clear();
}

const std::vector<std::string>& UnreadableFavourites() { return gUnreadableFavourites; }

TBitmap* LeftMarkerPicture() { return gLeft.get(); }
TBitmap* RightMarkerPicture() { return gRight.get(); }

TBitmap* RowPicture(const std::string& Name) {
  auto it = gRowPictures.find(Name);
  return it == gRowPictures.end() ? nullptr : it->second.get();
}

// Each switch does nothing when its kind is already current; a missing
// cursor keeps the standard ones.
void SetMoveCursor() {
  if (gCursor == dckMove) return;
  gCursor = dckMove;
  UseDragCursor(gMoveCursor);
}
void SetCopyCursor() {
  if (gCursor == dckCopy) return;
  gCursor = dckCopy;
  UseDragCursor(gCopyCursor);
}
void RestoreDragCursors() {
  if (gCursor == dckStandard) return;
  gCursor = dckStandard;
  UseDragCursor(nullptr);
}
TDragCursorKind CurrentDragCursor() { return gCursor; }

namespace {
void SetRowHint(TControl* C, const std::string& Hint) {
  C->Hint = Hint;
  C->ShowHint = !Hint.empty();
}
}  // namespace

TTVKCheckBox3State* CreatePinCheckBox(TWinControl* Row, const std::string& Hint, TSenderEvent OnClick) {
  auto* pin = new TTVKCheckBox3State(Row);
  pin->SetParent(Row);  // a picture control: transparent
  pin->PictureChecked.LoadFromFile(ImagesFolder + "ZRV_PinUp24.png");
  pin->PictureUnchecked.LoadFromFile(ImagesFolder + "ZRV_PinDown24.png");
  pin->PictureDisabled.LoadFromFile(ImagesFolder + "ZRV_PinDis24.png");
  pin->Center = pin->Stretch = true;
  pin->SetBounds(pin->Left(), 0, 24, 24);
  pin->SetChecked(true);
  SetRowHint(pin, Hint);
  pin->OnStateClick = std::move(OnClick);
  return pin;
}

TVoLabel* CreateLinerLabel(TWinControl* Row, const std::string& Hint) {
  auto* label = new TVoLabel(Row);
  label->SetParent(Row);
  label->SetTransparent(true);
  label->SetBounds(28, 24 - label->Height(), label->Width(), label->Height());
  SetRowHint(label, Hint);
  return label;
}

TImage* CreateLinerImage(TWinControl* Row, const std::string& Hint, TSenderEvent OnClick) {
  auto* image = new TImage(Row);
  image->SetParent(Row);
  image->SetBounds(image->Left(), 0, 24, 24);
  image->Center = image->Stretch = true;  // transparent as every picture control
  image->OnClick = std::move(OnClick);
  SetRowHint(image, Hint);
  return image;
}

}  // namespace app
