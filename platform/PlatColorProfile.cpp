#include "platform/PlatColorProfile.h"

#include <lcms2.h>

namespace plat {

TICCToSRGB::TICCToSRGB(std::string_view Profile, TProfileInput Input) {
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
  }
  if (cmsGetColorSpace(in) == want) {
    if (cmsHPROFILE out = cmsCreate_sRGBProfile()) {
      transform_ = cmsCreateTransform(in, format, out, TYPE_BGR_8, INTENT_RELATIVE_COLORIMETRIC, 0);
      cmsCloseProfile(out);
    }
  }
  cmsCloseProfile(in);
}

TICCToSRGB::~TICCToSRGB() {
  if (transform_) cmsDeleteTransform(static_cast<cmsHTRANSFORM>(transform_));
}

void TICCToSRGB::Run(const uint8_t* In, uint8_t* Out, int32_t Pixels) const {
  if (transform_ && Pixels > 0)
    cmsDoTransform(static_cast<cmsHTRANSFORM>(transform_), In, Out, static_cast<cmsUInt32Number>(Pixels));
}

}  // namespace plat
