// Decodes and draws one image from arbitrary bytes. Inputs starting with
// "BI" are an inline image (keys, ID, data, EI). Others are an image
// dictionary's text, a NUL, the image data, and optionally a NUL, a second
// dictionary, a NUL and its data: the second stream is object 1, which
// /SMask 1 0 R, /Mask 1 0 R or a colour-space part can name. Such an image
// is decoded twice: whole, and as shown on a few dozen pixels (a large one
// is then reduced while it is decoded). Each decoder draws once from its
// pixels and once from its packed picture.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/render/CorvaneImageDecoder.h"
#include "engine/render/CorvaneInlineImage.h"
#include "engine/render/CorvanePicasso.h"

namespace image_decoder_fuzz {

// Pictures drawn are taken and dropped; the canvas takes pixels while
// Pixels is set, else only picture files.
class SinkCanvas : public engine::TPDFPicasso {
 public:
  SinkCanvas() { Mode = engine::pmGDIPlus; }
  ~SinkCanvas() override { Mode = engine::pmNone; }
  bool DrawImageStreamPoints(plat::TStream& S, double, double, double, double, double, double) override {
    Bytes += S.Size();
    return true;
  }
  bool TakesPixels() const override { return Pixels; }
  bool DrawPixelsPoints(const plat::TBitmap& P, bool, double, double, double, double, double, double) override {
    Bytes += int64_t{P.Stride()} * P.Height();
    return true;
  }
  bool Pixels = false;
  int64_t Bytes = 0;
};

// Sizes beyond this are refused before decoding: the size caps are tested
// on their own, and each run must stay fast. Pictures from 2^16 pixels on
// are reduced while decoded when shown smaller.
constexpr int64_t kFuzzMaxPixels = int64_t{1} << 18;

inline bool SmallEnough(engine::TPDFDictionary* D) {
  if (!D) return false;
  auto* w = dynamic_cast<engine::TPDFNumeric*>(D->GetValue("Width", false));
  auto* h = dynamic_cast<engine::TPDFNumeric*>(D->GetValue("Height", false));
  const double pw = w ? w->Value() : 0, ph = h ? h->Value() : 0;
  return pw >= 0 && ph >= 0 && pw * ph <= static_cast<double>(kFuzzMaxPixels);
}

inline void Use(engine::TPDFImageDecoder& D) {
  SinkCanvas canvas;
  canvas.Pixels = true;
  D.DrawToCanvas(canvas, engine::TPDFMatrix{100, 0, 0, 50, 10, 10}, plat::RGBColor(255, 0, 0));
  canvas.Pixels = false;
  D.DrawToCanvas(canvas, engine::TPDFMatrix{0, 50, -100, 0, 10, 10}, plat::RGBColor(0, 0, 255));
  D.GetImageData();
  D.GetImageDataSize();
}

inline int RunInput(const uint8_t* bytes, size_t size) {
  using namespace engine;
  const std::string in(reinterpret_cast<const char*>(bytes), size);
  if (in.rfind("BI", 0) == 0) {
    size_t pos = 2;
    TPDFInlineImage img;
    if (!ParseInlineImage(in, pos, img, {}, nullptr)) return 0;
    if (static_cast<int64_t>(img.Width) * img.Height > kFuzzMaxPixels || img.Width < 0 || img.Height < 0) return 0;
    TPDFImageDecoder d;
    d.LoadInlineImage(img, nullptr);
    Use(d);
    return 0;
  }
  const size_t a = in.find('\0');
  if (a == std::string::npos) return 0;
  TPDFStructure s;
  TPDFObject* second = nullptr;
  s.OnResolveReference = [&](TPDFIndRef*, int32_t n, int32_t) { return n == 1 ? second : nullptr; };
  std::string data = in.substr(a + 1);
  const size_t b = data.find('\0');
  if (b != std::string::npos) {
    const std::string rest = data.substr(b + 1);
    data.resize(b);
    const size_t c = rest.find('\0');
    auto* md = dynamic_cast<TPDFDictionary*>(s.ParseText(rest.substr(0, c)));
    if (!SmallEnough(md)) return 0;
    second = s.NewStreamFromData(c == std::string::npos ? std::string() : rest.substr(c + 1), md);
  }
  auto* dict = dynamic_cast<TPDFDictionary*>(s.ParseText(in.substr(0, a)));
  if (!SmallEnough(dict)) return 0;
  TPDFStream* image = s.NewStreamFromData(data, dict);
  TPDFImageDecoder d;
  d.LoadFromObject(image);
  Use(d);
  TPDFImageDecoder shown;
  shown.ShownPixelsW = 40;
  shown.ShownPixelsH = 30;
  shown.LoadFromObject(image);
  Use(shown);
  return 0;
}

}  // namespace image_decoder_fuzz

#ifndef IMAGE_DECODER_FUZZ_NO_ENTRY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  return image_decoder_fuzz::RunInput(bytes, size);
}
#endif
