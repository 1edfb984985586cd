// Colour spaces of a page's resources: eleven kinds read from their PDF
// objects, with conversions to gray, RGB and CMYK. Components are fixed
// point with 16 fraction bits (65536 = 1.0). Colour spaces are never
// written back.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "PDElement.h"
#include "PDFunction.h"

namespace toolkit {

// An int32_t with 16 fraction bits holds -32768 to just under 32768, so Lab's 100 (6553600) fits
// as well as the usual 0 to 1.
constexpr int32_t kFixedOne = 65536;
// Fixes the length of the component arrays below, whatever the space. A loop over components runs
// to GetComponentCount, not to this limit, and must not pass index 31.
constexpr int32_t kMaxColorComponents = 32;
using TznColorValues = std::array<int32_t, kMaxColorComponents>;

// Double to fixed (truncated) and back; clipping to 0..1 in either form.
int32_t ToFixed(double Value);
// Since ToFixed truncates, a round trip can lose a little: 0.3 * 65536 = 19660.8 becomes 19660,
// which reads back as about 0.29999.
double ToDouble(int32_t Value);
int32_t ClipFixed(int64_t Value);
double ClipDouble(double Value);

// Unscoped with an int32_t base, so that the GetMode overrides can return an enumerator as a plain
// int32_t without a cast.
enum TznPDColorMode : int32_t {
  cmDeviceGray,
  cmCalGray,
  cmDeviceRGB,
  cmCalRGB,
  cmDeviceCMYK,
  cmLab,
  cmICCBased,
  cmIndexed,
  cmSeparation,
  cmDeviceN,
  cmPattern
};

// Abstract base of the kinds. A caller passes components in a TznColorValues, where the first
// GetComponentCount entries count, and asks for one of three conversions; a result may be used
// only when the conversion returned true.
class TznPDColorSpace : public TznPDElement {
 public:
  // The object is kept beside the dictionary taken from it, because a PDF colour space is often a
  // bare name or an array, and Copy needs the object to read the space again.
  TznPDColorSpace(TznPDDocument* Document_, TznPDBaseObject* Object_, std::string Name_)
      : TznPDElement(Document_, DictionaryOf(Object_), nullptr), Object(Object_), Name(std::move(Name_)) {}

  void Update() override {}
  // Clears the full array, not just the entries in use. Zeros mean black in gray and RGB and the
  // first entry in Indexed; kinds that need another start override this.
  virtual void GetInitialColor(TznColorValues& Color) const { Color.fill(0); }
  // May be 0, as for Pattern, so callers must not divide by it or assume a first component.
  virtual int32_t GetComponentCount() const = 0;
  // Tells apart kinds that share conversions: a CalGray object is also a DeviceGray one by
  // inheritance, so a cast cannot separate them while the mode can.
  virtual int32_t GetMode() const = 0;
  // Decode defaults: minimum 0 and range 1 for each component.
  virtual void GetDefaultRanges(std::array<double, kMaxColorComponents>& Mins,
                                std::array<double, kMaxColorComponents>& Ranges, int32_t MaxSample) const;
  // False where the space cannot convert (a missing alternate or base).
  virtual bool ToGray(const TznColorValues& In, int32_t& Gray) const = 0;
  virtual bool ToRGB(const TznColorValues& In, std::array<int32_t, 3>& RGB) const = 0;
  virtual bool ToCMYK(const TznColorValues& In, std::array<int32_t, 4>& CMYK) const = 0;
  // A new colour space read again from the same object under the same name.
  virtual std::unique_ptr<TznPDColorSpace> Copy() const;

  const std::string& GetName() const { return Name; }
  // The pointer is borrowed; the space neither frees it nor extends its life.
  TznPDBaseObject* GetObject() const { return Object; }

 protected:
  // Must outlive the space and whatever is made from it with Copy, which goes back to the same
  // object.
  TznPDBaseObject* Object;  // not owned
  std::string Name;
};

class TznPDDeviceGrayColorSpace : public TznPDColorSpace {
 public:
  using TznPDColorSpace::TznPDColorSpace;
  int32_t GetComponentCount() const override { return 1; }
  int32_t GetMode() const override { return cmDeviceGray; }
  bool ToGray(const TznColorValues& In, int32_t& Gray) const override;
  bool ToRGB(const TznColorValues& In, std::array<int32_t, 3>& RGB) const override;
  bool ToCMYK(const TznColorValues& In, std::array<int32_t, 4>& CMYK) const override;
};

// Declares no conversions of its own, so those of DeviceGray run unchanged. They cannot see the
// fields below: the white point, black point and gamma are there for callers to read and do not
// alter a converted colour.
class TznPDCalGrayColorSpace : public TznPDDeviceGrayColorSpace {
 public:
  TznPDCalGrayColorSpace(TznPDDocument* Document_, TznPDBaseObject* Object_, std::string Name_);
  int32_t GetMode() const override { return cmCalGray; }
  std::array<double, 3> WhitePoint{1, 1, 1};
  std::array<double, 3> BlackPoint{0, 0, 0};
  // A gamma of 1 leaves a value as it is, so the default stands for no correction.
  double Gamma = 1;
};

class TznPDDeviceRGBColorSpace : public TznPDColorSpace {
 public:
  using TznPDColorSpace::TznPDColorSpace;
  int32_t GetComponentCount() const override { return 3; }
  int32_t GetMode() const override { return cmDeviceRGB; }
  bool ToGray(const TznColorValues& In, int32_t& Gray) const override;
  bool ToRGB(const TznColorValues& In, std::array<int32_t, 3>& RGB) const override;
  bool ToCMYK(const TznColorValues& In, std::array<int32_t, 4>& CMYK) const override;

 protected:
  // The weights add up to 1, so a neutral colour keeps its level: 0.5 * (0.3 + 0.59 + 0.11) = 0.5.
  // They are protected and not constant, which lets the derived CalRGB reach and change them.
  double Weights[3] = {0.3, 0.59, 0.11};
};

// As with CalGray, the conversions are inherited from the device space and do not read the
// calibration fields declared here.
class TznPDCalRGBColorSpace : public TznPDDeviceRGBColorSpace {
 public:
  TznPDCalRGBColorSpace(TznPDDocument* Document_, TznPDBaseObject* Object_, std::string Name_);
  int32_t GetMode() const override { return cmCalRGB; }
  std::array<double, 3> WhitePoint{1, 1, 1};
  std::array<double, 3> BlackPoint{0, 0, 0};
  std::array<double, 3> Gamma{1, 1, 1};
  // Nine entries for a 3 by 3 matrix; the default is the identity, which changes nothing.
  std::array<double, 9> Matrix{1, 0, 0, 0, 1, 0, 0, 0, 1};
};

class TznPDDeviceCMYKColorSpace : public TznPDColorSpace {
 public:
  using TznPDColorSpace::TznPDColorSpace;
  // Overridden because four zeros would mean no ink, that is white, whereas a PDF page starts CMYK
  // at black: 0, 0, 0, 1.
  void GetInitialColor(TznColorValues& Color) const override;
  int32_t GetComponentCount() const override { return 4; }
  int32_t GetMode() const override { return cmDeviceCMYK; }
  bool ToGray(const TznColorValues& In, int32_t& Gray) const override;
  bool ToRGB(const TznColorValues& In, std::array<int32_t, 3>& RGB) const override;
  bool ToCMYK(const TznColorValues& In, std::array<int32_t, 4>& CMYK) const override;
};

class TznPDLabColorSpace : public TznPDColorSpace {
 public:
  TznPDLabColorSpace(TznPDDocument* Document_, TznPDBaseObject* Object_, std::string Name_);
  void GetInitialColor(TznColorValues& Color) const override;
  int32_t GetComponentCount() const override { return 3; }
  int32_t GetMode() const override { return cmLab; }
  // The base's 0 to 1 does not suit Lab, where L runs from 0 to 100 and a and b run between the
  // limits in Range.
  void GetDefaultRanges(std::array<double, kMaxColorComponents>& Mins,
                        std::array<double, kMaxColorComponents>& Ranges, int32_t MaxSample) const override;
  bool ToGray(const TznColorValues& In, int32_t& Gray) const override;
  bool ToRGB(const TznColorValues& In, std::array<int32_t, 3>& RGB) const override;
  bool ToCMYK(const TznColorValues& In, std::array<int32_t, 4>& CMYK) const override;

  std::array<double, 3> WhitePoint{1, 1, 1};
  std::array<double, 3> BlackPoint{0, 0, 0};
  // Minimum and maximum of a, then of b. The defaults give a minimum of -100 and a span of 200 for
  // both.
  std::array<double, 4> Range{-100, 100, -100, 100};

 private:
  double K[3] = {1, 1, 1};
};

// The spaces below read other spaces and functions; they own them.
class TznPDICCBasedColorSpace : public TznPDColorSpace {
 public:
  // Depth is a parameter of the four kinds that hold another space, whose objects can nest;
  // CreateColorSpace, the entry point, has no such argument.
  TznPDICCBasedColorSpace(TznPDDocument* Document_, TznPDBaseObject* Object_, std::string Name_, int32_t Depth);
  void GetInitialColor(TznColorValues& Color) const override;
  int32_t GetComponentCount() const override { return N; }
  int32_t GetMode() const override { return cmICCBased; }
  void GetDefaultRanges(std::array<double, kMaxColorComponents>& Mins,
                        std::array<double, kMaxColorComponents>& Ranges, int32_t MaxSample) const override;
  bool ToGray(const TznColorValues& In, int32_t& Gray) const override;
  bool ToRGB(const TznColorValues& In, std::array<int32_t, 3>& RGB) const override;
  bool ToCMYK(const TznColorValues& In, std::array<int32_t, 4>& CMYK) const override;
  // Borrowed from this space and gone with it; nullptr when there is no alternate.
  TznPDColorSpace* GetAlternate() const { return Alternate.get(); }

 private:
  int32_t N = 0;
  std::unique_ptr<TznPDColorSpace> Alternate;
  // Two numbers per component, hence 64 entries for the largest space. They start at zero.
  std::array<double, 2 * kMaxColorComponents> Range{};
};

// The single component is an index into a table of colours of the base space, not an intensity. A
// conversion therefore looks up the base colour first and lets Base convert that.
class TznPDIndexedColorSpace : public TznPDColorSpace {
 public:
  TznPDIndexedColorSpace(TznPDDocument* Document_, TznPDBaseObject* Object_, std::string Name_, int32_t Depth);
  int32_t GetComponentCount() const override { return 1; }
  int32_t GetMode() const override { return cmIndexed; }
  // An index must come through unscaled, so the default range follows the sample depth: in PDF,
  // 8-bit samples with a MaxSample of 255 decode to 0 to 255, not 0 to 1.
  void GetDefaultRanges(std::array<double, kMaxColorComponents>& Mins,
                        std::array<double, kMaxColorComponents>& Ranges, int32_t MaxSample) const override;
  bool ToGray(const TznColorValues& In, int32_t& Gray) const override;
  bool ToRGB(const TznColorValues& In, std::array<int32_t, 3>& RGB) const override;
  bool ToCMYK(const TznColorValues& In, std::array<int32_t, 4>& CMYK) const override;
  TznPDColorSpace* GetBase() const { return Base.get(); }
  int32_t GetHighIndex() const { return HighIndex; }
  const std::string& GetLookup() const { return Lookup; }

 private:
  bool BaseColor(const TznColorValues& In, TznColorValues& Out) const;

  std::unique_ptr<TznPDColorSpace> Base;
  // The highest valid index, not a count. The starting -1 thus stands for an empty table, and 255
  // for 256 entries.
  int32_t HighIndex = -1;
  // In PDF the table holds one byte per base component, entry after entry: with an RGB base, entry
  // 2 starts at byte 6 and 256 entries take 768 bytes.
  std::string Lookup;
};

// One tint value for a named colorant. The tint function turns it into a colour of the alternate
// space, which then does the conversion, so both members are needed for a result.
class TznPDSeparationColorSpace : public TznPDColorSpace {
 public:
  TznPDSeparationColorSpace(TznPDDocument* Document_, TznPDBaseObject* Object_, std::string Name_, int32_t Depth);
  // Overridden because a tint starts at 1.0, full colorant, in PDF; the base's zero would be no
  // colorant.
  void GetInitialColor(TznColorValues& Color) const override;
  int32_t GetComponentCount() const override { return 1; }
  int32_t GetMode() const override { return cmSeparation; }
  bool ToGray(const TznColorValues& In, int32_t& Gray) const override;
  bool ToRGB(const TznColorValues& In, std::array<int32_t, 3>& RGB) const override;
  bool ToCMYK(const TznColorValues& In, std::array<int32_t, 4>& CMYK) const override;
  const std::string& GetColorant() const { return Colorant; }
  bool IsNone() const { return None; }

 private:
  bool AlternateColor(const TznColorValues& In, TznColorValues& Out) const;

  std::string Colorant;
  bool None = false;
  std::unique_ptr<TznPDColorSpace> Alternate;
  std::unique_ptr<TznPDFunction> TintTransform;
};

// The several-colorant form of Separation: the tint function takes one input per colorant and
// gives the components of the alternate space.
class TznPDDeviceNColorSpace : public TznPDColorSpace {
 public:
  TznPDDeviceNColorSpace(TznPDDocument* Document_, TznPDBaseObject* Object_, std::string Name_, int32_t Depth);
  void GetInitialColor(TznColorValues& Color) const override;
  // Follows the list of names, so it is 0 until colorants have been read.
  int32_t GetComponentCount() const override { return static_cast<int32_t>(Colorants.size()); }
  int32_t GetMode() const override { return cmDeviceN; }
  bool ToGray(const TznColorValues& In, int32_t& Gray) const override;
  bool ToRGB(const TznColorValues& In, std::array<int32_t, 3>& RGB) const override;
  bool ToCMYK(const TznColorValues& In, std::array<int32_t, 4>& CMYK) const override;
  const std::vector<std::string>& GetColorants() const { return Colorants; }

 private:
  bool AlternateColor(const TznColorValues& In, TznColorValues& Out) const;

  std::vector<std::string> Colorants;
  std::unique_ptr<TznPDColorSpace> Alternate;
  std::unique_ptr<TznPDFunction> TintTransform;
};

// A pattern carries its own colours, so the space has no components and a caller has no values to
// pass.
class TznPDPatternColorSpace : public TznPDColorSpace {
 public:
  using TznPDColorSpace::TznPDColorSpace;
  int32_t GetComponentCount() const override { return 0; }
  int32_t GetMode() const override { return cmPattern; }
  bool ToGray(const TznColorValues& In, int32_t& Gray) const override;
  bool ToRGB(const TznColorValues& In, std::array<int32_t, 3>& RGB) const override;
  bool ToCMYK(const TznColorValues& In, std::array<int32_t, 4>& CMYK) const override;
};

// The colour space an object describes (never nullptr: unknown forms give
// DeviceRGB), under the resource name Name.
std::unique_ptr<TznPDColorSpace> CreateColorSpace(TznPDDocument* Document, TznPDBaseObject* Obj,
                                                  const std::string& Name);

}  // namespace toolkit
