/*
 * Scales a loaded picture into source_, splits it pixel by pixel into a mask and a colour bitmap
 * of the same size, and builds the cursor from the two. MakeCursor expects those sizes to match
 * already and overwrites the handle, so LoadFromFile sizes the bitmaps and calls ReleaseCursor
 * first.
 */
#include "TVKBitmapCursor.h"

#include "platform/PlatStreams.h"
#include "platform/PlatText.h"

namespace app {

using namespace plat;

TTVKBitmapCursor::TTVKBitmapCursor() = default;

TTVKBitmapCursor::~TTVKBitmapCursor() { ReleaseCursor(); }

void TTVKBitmapCursor::LoadFromFile(const std::string& FileName, TColor Transparent, int32_t Percent) {
  TBitmap picture(0, 0, pf24bit);
  {
    TFileStream in(Utf8ToUtf16(FileName), fmOpenRead);
    picture.LoadFromStream(in);
  }
  if (picture.Width() <= 0 || picture.Height() <= 0) throw EInvalidGraphic("Bitmap image is not valid");
  picture.SetPixelFormat(pf24bit);
  // Integer division drops the fraction: 50 percent of 33 pixels gives 16, and 1 percent of 32
  // gives 0, which is refused below.
  const int32_t w = Percent * picture.Width() / 100, h = Percent * picture.Height() / 100;
  if (w <= 0 || h <= 0) throw EInvalidGraphic("Bitmap image is not valid");
  source_.SetPixelFormat(pf24bit);
  source_.SetSize(w, h);
  plat::StretchDraw(source_, TRect{0, 0, w, h}, picture, smHalftone);
  TransparentColor = Transparent;
  mask_.SetPixelFormat(pf24bit);
  mask_.SetSize(w, h);
  color_.SetPixelFormat(pf24bit);
  color_.SetSize(w, h);
  ReleaseCursor();
  MakeCursor(-1, -1);
}

void TTVKBitmapCursor::MakeCursor(int32_t HotX, int32_t HotY) {
  const uint32_t key = TransparentColor & 0xFFFFFF;
  for (int32_t y = 0; y < source_.Height(); ++y) {
    const uint8_t* s = source_.ScanLine(y);
    uint8_t* m = mask_.ScanLine(y);
    uint8_t* c = color_.ScanLine(y);
    for (int32_t x = 0; x < source_.Width(); ++x) {
      // Rows hold blue, green, red, while the key has red in its low byte; bytes 0, 0, 255 become
      // 0x0000FF, pure red.
      const uint32_t v = s[3 * x + 2] + 256u * s[3 * x + 1] + 65536u * s[3 * x];
      const bool see = v == key;
      for (int k = 0; k < 3; ++k) {
        // White mask with black colour leaves the screen pixel unchanged.
        m[3 * x + k] = see ? 255 : 0;
        c[3 * x + k] = see ? 0 : s[3 * x + k];
      }
    }
  }
  TIconInfo info;
  info.fIcon = false;
  info.xHotspot = HotX == -1 ? source_.Width() / 2 : HotX;
  info.yHotspot = HotY == -1 ? source_.Height() / 2 : HotY;
  info.hbmMask = &mask_;
  info.hbmColor = &color_;
  cursor_ = CreateIconIndirect(info);
}

void TTVKBitmapCursor::ReleaseCursor() {
  if (cursor_) DestroyCursor(cursor_);
  cursor_ = 0;
}

}  // namespace app
