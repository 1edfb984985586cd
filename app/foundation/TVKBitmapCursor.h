// A mouse cursor made from a bitmap file: pixels of the transparent colour
// let the screen show through.
#pragma once

#include <string>

#include "platform/PlatControlPack.h"

namespace app {

class TTVKBitmapCursor : public plat::TObject {
 public:
  TTVKBitmapCursor();
  ~TTVKBitmapCursor() override;
  // Loads a BMP file scaled to Percent and makes the cursor with its hot
  // spot in the centre; raises the picture error when the file is unusable.
  void LoadFromFile(const std::string& FileName, plat::TColor TransparentColor, int32_t Percent);
  plat::HCURSOR Handle() const { return cursor_; }
  // -1 for a coordinate takes the centre.
  void MakeCursor(int32_t HotX, int32_t HotY);
  void ReleaseCursor();
  const plat::TBitmap& Source() const { return source_; }
  const plat::TBitmap& Mask() const { return mask_; }
  const plat::TBitmap& ColorBitmap() const { return color_; }
  plat::TColor TransparentColor = plat::clWhite;

 private:
  plat::TBitmap source_{0, 0, plat::pf24bit}, mask_{0, 0, plat::pf24bit}, color_{0, 0, plat::pf24bit};
  plat::HCURSOR cursor_ = 0;
};

}  // namespace app
