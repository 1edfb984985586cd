// Colour management of pixels through an embedded ICC profile (lcms2): the
// stand-in for the graphics library's colour-managed image drawing, for
// callers that hold raw samples rather than a picture file.
#pragma once

#include <cstdint>
#include <string_view>

namespace plat {

// How the input samples are laid out: one grey byte, R,G,B, B,G,R or
// C,M,Y,K per pixel (ink amounts, 255 full ink).
enum class TProfileInput { Gray, RGB, BGR, CMYK };

// A transform from the profile's colours to sRGB, written as B,G,R bytes.
// Empty (false) when the profile does not read or describes another kind of
// colour than Input.
class TICCToSRGB {
 public:
  TICCToSRGB(std::string_view Profile, TProfileInput Input);
  ~TICCToSRGB();
  TICCToSRGB(const TICCToSRGB&) = delete;
  TICCToSRGB& operator=(const TICCToSRGB&) = delete;
  explicit operator bool() const { return transform_ != nullptr; }
  // In and Out may be the same buffer only for three-byte inputs.
  void Run(const uint8_t* In, uint8_t* Out, int32_t Pixels) const;

 private:
  void* transform_ = nullptr;
};

}  // namespace plat
