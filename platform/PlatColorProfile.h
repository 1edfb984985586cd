// Colour management of pixels through an embedded ICC profile (lcms2): the
// stand-in for the graphics library's colour-managed image drawing, for
// callers that hold raw samples rather than a picture file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace plat {

// How the input samples are laid out: one grey byte, R,G,B, B,G,R or
// C,M,Y,K per pixel (ink amounts, 255 full ink; CMYKInverted: 0 full ink,
// as Adobe's JPEG files store them).
enum class TProfileInput { Gray, RGB, BGR, CMYK, CMYKInverted };

// How colours outside sRGB's gamut are brought in.
enum class TProfileIntent { RelativeColorimetric, Perceptual };

// A transform from the profile's colours to sRGB, written as B,G,R bytes.
// Empty (false) when the profile does not read or describes another kind of
// colour than Input. Run changes nothing in the transform, so one transform
// serves several threads at once.
class TICCToSRGB {
 public:
  TICCToSRGB(std::string_view Profile, TProfileInput Input,
             TProfileIntent Intent = TProfileIntent::RelativeColorimetric);
  ~TICCToSRGB();
  TICCToSRGB(const TICCToSRGB&) = delete;
  TICCToSRGB& operator=(const TICCToSRGB&) = delete;
  explicit operator bool() const { return transform_ != nullptr; }
  // In and Out may be the same buffer only for three-byte inputs.
  void Run(const uint8_t* In, uint8_t* Out, int32_t Pixels) const;

 private:
  void* transform_ = nullptr;
};

// Building a transform samples the profile's curves and tables, which costs
// far more than running it over a thumbnail's picture, and a document names
// the same profile for picture after picture: the process keeps the last
// transforms made, keyed by the profile's bytes, input and intent, and
// hands every caller (on any thread) the one already made. An empty
// transform (a profile that does not fit) is kept too, so it is not read
// again. The transforms a caller holds stay valid after they leave the set.
std::shared_ptr<const TICCToSRGB> SharedICCToSRGB(std::string_view Profile, TProfileInput Input,
                                                  TProfileIntent Intent = TProfileIntent::RelativeColorimetric);

// Bounds of the shared set: a document with many profiles (or a hostile
// one, with a fresh profile for every picture) keeps at most this many
// transforms, the least recently used leaving first, and at most this many
// bytes of profiles as keys; a larger profile is transformed and not kept.
constexpr size_t kMaxSharedICCTransforms = 16;
constexpr size_t kMaxSharedICCProfileBytes = size_t{16} << 20;

// Transforms in the shared set now, and transforms made for it since the
// program started (for tests and measurements).
size_t SharedICCTransformCount();
uint64_t SharedICCTransformsMade();

}  // namespace plat
