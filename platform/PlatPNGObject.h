// The PNG picture class: keeps the file's bytes as loaded, so that saving it
// gives the same PNG back, and decodes them once for its size and pixels.
#pragma once

#include <string>

#include "PlatBitmap.h"
#include "PlatGraphics.h"

namespace plat {

class TPNGObject : public TGraphic {
 public:
  // Raises EInvalidGraphic for data that is no PNG or does not decode; the
  // picture is unchanged then.
  void LoadFromStream(TStream& Stream) override;
  // The loaded bytes, or the assigned bitmap encoded as PNG.
  void SaveToStream(TStream& Stream) override;

  int32_t GetWidth() const override { return Bitmap.GetWidth(); }
  int32_t GetHeight() const override { return Bitmap.GetHeight(); }
  bool GetEmpty() const override { return Bitmap.GetEmpty(); }
  void SetWidth(int32_t Value) override;
  void SetHeight(int32_t Value) override;

  // Another PNG picture: its bytes and pixels. Any other picture: its pixels,
  // encoded on the next save.
  void Assign(const TGraphic& Source) override;
  void AssignTo(TBitmap& Dest) const override;

 private:
  TBitmap Bitmap;
  bool HasAlpha = false;
  std::string Data;  // the PNG file; empty after a change of the pixels
};

}  // namespace plat
