/*
 * Turns pixels described by an embedded ICC profile into sRGB through lcms2 and shares the
 * finished transforms across the process. A request hashes the profile and searches the shared
 * list under its lock; on a miss the transform is built with the lock released, and the list is
 * searched once more before inserting. The list is kept in order of use, so both limits trim from
 * its back. Callers hold shared pointers, so trimming does not end a transform in use.
 */
#include "platform/PlatColorProfile.h"

#include <lcms2.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <list>
#include <mutex>
#include <string>

namespace plat {

// Each failure leaves transform_ null, and Run then writes nothing to Out.
TICCToSRGB::TICCToSRGB(std::string_view Profile, TProfileInput Input, TProfileIntent Intent) {
  if (Profile.empty()) return;
  cmsHPROFILE in = cmsOpenProfileFromMem(Profile.data(), static_cast<cmsUInt32Number>(Profile.size()));
  if (!in) return;
  cmsColorSpaceSignature want = cmsSigRgbData;
  cmsUInt32Number format = TYPE_RGB_8;
  switch (Input) {
    case TProfileInput::Gray:
      want = cmsSigGrayData;
      format = TYPE_GRAY_8;
      break;
    case TProfileInput::RGB:
      break;
    case TProfileInput::BGR:
      format = TYPE_BGR_8;
      break;
    case TProfileInput::CMYK:
      want = cmsSigCmykData;
      format = TYPE_CMYK_8;
      break;
    case TProfileInput::CMYKInverted:
      want = cmsSigCmykData;
      format = TYPE_CMYK_8_REV;
      break;
  }
  // A profile of another colour space would not match the channels of format, so no transform is
  // made for it.
  if (cmsGetColorSpace(in) == want) {
    if (cmsHPROFILE out = cmsCreate_sRGBProfile()) {
      const cmsUInt32Number intent =
          Intent == TProfileIntent::Perceptual ? INTENT_PERCEPTUAL : INTENT_RELATIVE_COLORIMETRIC;
      transform_ = cmsCreateTransform(in, format, out, TYPE_BGR_8, intent, 0);
      // The finished transform no longer needs its profiles, so both are closed here.
      cmsCloseProfile(out);
    }
  }
  cmsCloseProfile(in);
}

TICCToSRGB::~TICCToSRGB() {
  if (transform_) cmsDeleteTransform(static_cast<cmsHTRANSFORM>(transform_));
}

// lcms2 copies a transform's one-pixel cache into the call, so concurrent
// runs of one transform do not meet.
void TICCToSRGB::Run(const uint8_t* In, uint8_t* Out, int32_t Pixels) const {
  if (transform_ && Pixels > 0)
    cmsDoTransform(static_cast<cmsHTRANSFORM>(transform_), In, Out, static_cast<cmsUInt32Number>(Pixels));
}

namespace {

struct TSharedTransform {
  size_t Hash = 0;
  // An owned copy, since the caller's view may end before the entry does.
  std::string Profile;
  TProfileInput Input{};
  TProfileIntent Intent{};
  std::shared_ptr<const TICCToSRGB> Transform;
};

// Most recently used first.
struct TTransformSet {
  std::mutex Lock;
  std::list<TSharedTransform> Entries;
  size_t ProfileBytes = 0;
};

TTransformSet& Transforms() {
  static TTransformSet set;
  return set;
}

std::atomic<uint64_t> gTransformsMade{0};

}  // namespace

std::shared_ptr<const TICCToSRGB> SharedICCToSRGB(std::string_view Profile, TProfileInput Input,
                                                  TProfileIntent Intent) {
  const size_t hash = std::hash<std::string_view>{}(Profile);
  TTransformSet& set = Transforms();
  // Needs set.Lock held. The hash and the two enums are compared first because they are cheap; the
  // bytes decide, as hashes can collide.
  auto find = [&]() -> std::shared_ptr<const TICCToSRGB> {
    for (auto it = set.Entries.begin(); it != set.Entries.end(); ++it)
      if (it->Hash == hash && it->Input == Input && it->Intent == Intent && it->Profile == Profile) {
        // Moves the node without copying, so the iterator stays valid for the return.
        set.Entries.splice(set.Entries.begin(), set.Entries, it);
        return it->Transform;
      }
    return nullptr;
  };
  {
    std::lock_guard<std::mutex> guard(set.Lock);
    if (auto found = find()) return found;
  }
  // Made outside the lock, so that one thread building a transform holds
  // up no other; two threads that ask at once for a new profile may both
  // build it, and the first to finish gives everyone its own.
  auto made = std::make_shared<const TICCToSRGB>(Profile, Input, Intent);
  ++gTransformsMade;
  if (Profile.size() > kMaxSharedICCProfileBytes) return made;
  std::lock_guard<std::mutex> guard(set.Lock);
  if (auto found = find()) return found;
  set.Entries.push_front({hash, std::string(Profile), Input, Intent, made});
  set.ProfileBytes += Profile.size();
  // Stops at the new entry at the latest, because its size alone is within the limit. A
  // seventeenth entry pushes out the one at the back.
  while (set.Entries.size() > kMaxSharedICCTransforms || set.ProfileBytes > kMaxSharedICCProfileBytes) {
    set.ProfileBytes -= set.Entries.back().Profile.size();
    set.Entries.pop_back();
  }
  return made;
}

size_t SharedICCTransformCount() {
  TTransformSet& set = Transforms();
  std::lock_guard<std::mutex> guard(set.Lock);
  return set.Entries.size();
}

uint64_t SharedICCTransformsMade() { return gTransformsMade.load(); }

}  // namespace plat
