// Colour conversion for the renderer, the image decoder and the shadings:
// the colour manager (CMYK, RGB and CIE L*a*b* to screen colours) and the
// colour spaces that need more than a formula. TPDFColorSpace reads any
// colour-space value of a document (ISO 32000-1, 8.6) and turns its
// components into RGB; TPDFLabColorSpace, TPDFSeparationColorSpace and
// TPDFDeviceNColorSpace are the special families it is built from, and are
// also used on their own by the image decoder.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/CorvaneObjects.h"
#include "engine/images/CorvaneCMYK.h"
#include "engine/render/CorvaneFunctions.h"
#include "platform/PlatGraphics.h"

namespace engine {

// CMYKToRGB comes from TCMYKConverter, so that JPEG pictures, images and
// page colours share one formula.
class TPDFColorManager : public TCMYKConverter {
 public:
  // Components clamped to 0..1, scaled to 0..255 and rounded half to even;
  // red in the low byte.
  virtual plat::TColor RGBToColor(double R, double G, double B) = 0;
  // CIE L*a*b* to sRGB components 0..1 under the manager's white point and
  // a*/b* ranges.
  virtual void LabToRGB(double L, double A, double B, double& R, double& G, double& Bl) = 0;
};

class TPDFSimpleColorManager : public TPDFColorManager {
 public:
  plat::TColor RGBToColor(double R, double G, double B) override;
  void LabToRGB(double L, double A, double B, double& R, double& G, double& Bl) override;

  // Accepts X > 0, Y = 1, Z > 0; otherwise restores D65 and returns false.
  bool SetWhitePoint(double X, double Y, double Z);
  void SetLabRanges(double AMin, double AMax, double BMin, double BMax);

  double WhiteX = 0.9505, WhiteY = 1.0, WhiteZ = 1.089;
  double AMin = -128, AMax = 127, BMin = -128, BMax = 127;
};

// Writes V with at most 3 decimals and one trailing blank (PostScript
// colour texts).
std::string PSColorNumber(double V);

class TPDFLabColorSpace {
 public:
  // Reads WhitePoint and Range of [ /Lab << ... >> ].
  void LoadFromArray(TPDFArray* Arr);
  // A sample 0..Maximum mapped onto the a* or b* range.
  double DecodeA(int32_t Sample, double Maximum) const;
  double DecodeB(int32_t Sample, double Maximum) const;
  // Puts this space's white point and ranges into Manager (when it is a
  // TPDFSimpleColorManager, which keeps them), then converts.
  plat::TColor ToColor(double L, double A, double B, TPDFColorManager* Manager) const;
  void ToRGB(double L, double A, double B, TPDFColorManager* Manager, double RGB[3]) const;

  double WhiteX = 0, WhiteY = 0, WhiteZ = 0;
  double AMin = -100, AMax = 100, BMin = -100, BMax = 100;
  TPDFFindObjectEvent OnResolveReference;
};

class TPDFColorSpace;

// [ /Separation name alternate tintTransform ]
class TPDFSeparationColorSpace {
 public:
  // Manager is not owned and must outlive the space.
  explicit TPDFSeparationColorSpace(TPDFSimpleColorManager* Manager);
  ~TPDFSeparationColorSpace();

  void LoadFromArray(TPDFArray* Arr, const std::string& Key = std::string());
  // Sets CurrentColor and CurrentPSColor for Tint (0..1).
  void SetTint(double Tint);

  std::string AlternateName;  // family of the alternate space
  std::string ColorantName;
  std::unique_ptr<TPDFFunction> TintFunction;
  std::string Key;
  plat::TColor CurrentColor = 0;
  std::string CurrentPSColor = "0.5 setgray";
  // The colorant None: nothing is painted in this space.
  bool PaintsNothing() const { return ColorantName == "None"; }
  TPDFSimpleColorManager* ColorManager;
  TPDFFindObjectEvent OnResolveReference;

 private:
  struct TCached {
    plat::TColor Color;
    std::string PS;
  };
  void LoadAt(TPDFArray* Arr, const std::string& Key, int32_t Depth);
  std::unique_ptr<TPDFColorSpace> Alternate_;
  std::unordered_map<double, TCached> Cache_;
  friend class TPDFColorSpace;
};

using TPDFDeviceNColor = std::vector<double>;

// [ /DeviceN [ names ] alternate tintTransform attributes? ]
class TPDFDeviceNColorSpace {
 public:
  explicit TPDFDeviceNColorSpace(TPDFSimpleColorManager* Manager);
  ~TPDFDeviceNColorSpace();

  void LoadFromArray(TPDFArray* Arr, const std::string& Key = std::string());
  // One tint per colorant; sets CurrentColor and CurrentPSColor.
  void SetTints(const TPDFDeviceNColor& Values);

  std::string AlternateName;
  std::string ColorantList;  // "[" + names joined by "," + "]"
  std::vector<std::string> Colorants;
  std::unique_ptr<TPDFFunction> TintFunction;
  std::string Key;
  plat::TColor CurrentColor = 0;
  std::string CurrentPSColor = "0.5 setgray";
  int32_t ComponentCount = 0;
  // Every colorant is None: nothing is painted in this space.
  bool PaintsNothing() const;
  TPDFSimpleColorManager* ColorManager;
  TPDFFindObjectEvent OnResolveReference;

 private:
  struct TCached {
    plat::TColor Color;
    std::string PS;
  };
  void LoadAt(TPDFArray* Arr, const std::string& Key, int32_t Depth);
  std::unique_ptr<TPDFColorSpace> Alternate_;
  std::unordered_map<std::string, TCached> Cache_;
  friend class TPDFColorSpace;
};

// Any colour space: device, CIE-based, special or pattern.
class TPDFColorSpace {
 public:
  enum TFamily : uint8_t { csUnknown, csGray, csRGB, csCMYK, csLab, csIndexed, csSeparation, csDeviceN, csPattern };

  explicit TPDFColorSpace(TPDFSimpleColorManager* Manager);
  ~TPDFColorSpace();

  // Space is a name (DeviceGray, RGB, CMYK, Pattern, ...) or an array, or
  // a reference to one. CalGray reads as grey, CalRGB as RGB, ICCBased by
  // its Alternate or its N. False (family csUnknown) when the value names
  // no colour space this reader knows.
  bool Load(TPDFObject* Space);

  TFamily Family() const { return Family_; }
  // Colour operands the space takes (a pattern space: its base's, 0 when
  // it has none).
  int32_t ComponentCount() const;
  // The components' initial value in this space (black, tint 1, index 0).
  void InitialColor(TPDFDoubleArray& Components) const;
  // The component ranges for decoding samples: [min max] per component
  // (Indexed: 0 .. 2^Bits - 1 is for the caller; here 0 .. hival).
  void DefaultDecode(TPDFDoubleArray& Ranges) const;

  // Components to sRGB 0..1. Missing components count as 0. False when
  // the space cannot convert (unknown family, a failing function).
  bool ToRGB(const double* Components, size_t Count, double RGB[3]) const;
  plat::TColor ToColor(const double* Components, size_t Count) const;
  // The colour as PostScript (setgray, setrgbcolor, setcmykcolor or a
  // custom colour).
  std::string ToPSColor(const double* Components, size_t Count) const;
  // A Separation None space, or a DeviceN of only None colorants.
  bool PaintsNothing() const;

  // The pieces of the special families, nullptr for the others.
  TPDFSeparationColorSpace* Separation() const { return Separation_.get(); }
  TPDFDeviceNColorSpace* DeviceN() const { return DeviceN_.get(); }
  TPDFLabColorSpace* Lab() const { return Lab_.get(); }
  // Indexed: the base space; Pattern: the space of uncoloured patterns.
  TPDFColorSpace* Base() const { return Base_.get(); }
  int32_t HiVal() const { return HiVal_; }
  const std::string& Lookup() const { return Lookup_; }

  // The colour-space value this was read from (for finding it again).
  TPDFObject* Source = nullptr;
  TPDFSimpleColorManager* ColorManager;
  TPDFFindObjectEvent OnResolveReference;

 private:
  bool LoadAt(TPDFObject* Space, int32_t Depth);
  TPDFObject* ResolveObject(TPDFObject* Obj) const;
  bool LoadArray(TPDFArray* Arr, int32_t Depth);

  TFamily Family_ = csUnknown;
  std::unique_ptr<TPDFSeparationColorSpace> Separation_;
  std::unique_ptr<TPDFDeviceNColorSpace> DeviceN_;
  std::unique_ptr<TPDFLabColorSpace> Lab_;
  std::unique_ptr<TPDFColorSpace> Base_;
  int32_t HiVal_ = 0;
  std::string Lookup_;

  friend class TPDFSeparationColorSpace;
  friend class TPDFDeviceNColorSpace;
};

// The family name of a space as the special spaces report their alternate
// ("DeviceGray", "DeviceRGB", "DeviceCMYK", "Lab", ...).
const char* ColorSpaceFamilyName(TPDFColorSpace::TFamily Family);

}  // namespace engine
