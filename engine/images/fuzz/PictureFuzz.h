// The bodies of the picture readers' fuzz targets, shared with the test that
// replays their seeds and found inputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>

#include "engine/core/CorvaneFlate.h"
#include "engine/images/CorvaneGIF.h"
#include "engine/images/CorvaneJPEG.h"
#include "engine/images/CorvaneJpeg2000Bitmap.h"
#include "engine/images/CorvanePNG.h"
#include "engine/images/ImageLimits.h"
#include "platform/PlatBitmap.h"

namespace picturefuzz {

// A picture too large for memory is refused by the product (logged, not
// drawn), so it ends a run as any other refusal does.
template <class F>
void Refusable(F&& Body) {
  try {
    Body();
  } catch (const plat::EOutOfResources&) {
  } catch (const std::bad_alloc&) {
  }
}

// Byte 0: bit 0 reduce 16-bit colour, bit 1 reduce alpha, bit 2 scan only.
// The rest is the file.
inline void FuzzPNG(const uint8_t* data, size_t size) {
  Refusable([&] {
    if (size < 1) return;
    plat::TMemoryStream m;
    m.SetBytes(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    engine::TPNGReader r;
    r.Reduce16BitColor = data[0] & 1;
    r.Reduce16BitAlpha = data[0] & 2;
    r.ScanOnly = data[0] & 4;
    r.LoadFromStream(m);
    if (!r.PassThrough && !r.ColorData.empty() && engine::FlateDecompressText(r.ColorData).empty() &&
        r.Width > 0 && r.Height > 0)
      __builtin_trap();  // decoded colour data always inflates
    std::string cs;
    r.GetIndexedColorSpace(cs);
  });
}

// The whole input is the file; its length's low bit asks for transparency.
inline void FuzzGIF(const uint8_t* data, size_t size) {
  Refusable([&] {
    plat::TMemoryStream m;
    m.SetBytes(std::string(reinterpret_cast<const char*>(data), size));
    engine::TPDFGIFDecoder d;
    d.LoadFromStream(m);
    plat::TBitmap b;
    d.DrawToBitmap(b, size & 1);
    if (d.VersionOK && static_cast<int64_t>(d.ScreenWidth) * d.ScreenHeight <= engine::kGIFMaxScreenPixels &&
        (b.Width() != d.ScreenWidth || b.Height() != d.ScreenHeight))
      __builtin_trap();
  });
}

// The whole input is the file; its length's low bit asks for 8-bit output,
// the next bit for inverted inks.
inline void FuzzJPEG(const uint8_t* data, size_t size) {
  Refusable([&] {
    plat::TMemoryStream m;
    m.SetBytes(std::string(reinterpret_cast<const char*>(data), size));
    engine::TPDFJPEGImage j;
    j.PixelFormat = (size & 1) ? engine::jf8Bit : engine::jf24Bit;
    j.Inverted = size & 2;
    j.LoadFromStream(m);
    j.GetBitmap();
  });
}

// The whole input is the file; its length's low bit keeps one-component
// samples as they are (the palette indexes of an Indexed image).
inline void FuzzJPEG2000(const uint8_t* data, size_t size) {
  Refusable([&] {
    plat::TMemoryStream m;
    m.SetBytes(std::string(reinterpret_cast<const char*>(data), size));
    engine::TJpeg2000Bitmap b;
    b.KeepSampleValues = size & 1;
    try {
      b.LoadFromStream(m);
    } catch (const engine::EJpeg2000Error&) {
      if (!b.Empty()) __builtin_trap();  // a failed load leaves the picture empty
    }
  });
}

// The whole input is the file; a picture that loads is also converted,
// stretched and saved, which reads every pixel through its palette or bit
// fields.
inline void FuzzBMP(const uint8_t* data, size_t size) {
  Refusable([&] {
    plat::TMemoryStream m;
    m.SetBytes(std::string(reinterpret_cast<const char*>(data), size));
    plat::TBitmap b;
    try {
      b.LoadFromStream(m);
    } catch (const plat::EInvalidGraphic&) {
      return;
    }
    // Stretching reads every source pixel; instrumented, a picture of many
    // million pixels takes seconds, so only smaller ones are stretched.
    if (static_cast<int64_t>(b.Width()) * b.Height() > (1 << 20)) return;
    plat::TBitmap t(17, 13, plat::pf32bit);
    plat::StretchDraw(t, plat::Rect(0, 0, 17, 13), b, (size & 1) ? plat::smHalftone : plat::smNearest);
    plat::TMemoryStream out;
    b.SaveToStream(out);
  });
}

}  // namespace picturefuzz
