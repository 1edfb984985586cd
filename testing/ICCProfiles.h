// ICC profiles made by lcms2 for tests, as the bytes a file would carry.
#pragma once

#include <lcms2.h>

#include <string>

namespace testsupport {

// The bytes of Profile, which is closed.
inline std::string ProfileBytes(cmsHPROFILE Profile) {
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(Profile, nullptr, &size);
  std::string bytes(size, '\0');
  cmsSaveProfileToMem(Profile, bytes.data(), &size);
  cmsCloseProfile(Profile);
  return bytes;
}

inline std::string SRGBProfile() { return ProfileBytes(cmsCreate_sRGBProfile()); }

// A grey profile of a gamma of its own: tests that count the transforms
// made give each profile a gamma no other test uses.
inline std::string GreyProfile(double Gamma) {
  cmsToneCurve* curve = cmsBuildGamma(nullptr, Gamma);
  cmsHPROFILE p = cmsCreateGrayProfile(cmsD50_xyY(), curve);
  cmsFreeToneCurve(curve);
  return ProfileBytes(p);
}

}  // namespace testsupport
