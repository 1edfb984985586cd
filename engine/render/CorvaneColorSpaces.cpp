/*
 * Turns PDF colour space objects into screen colours and PostScript colour operators.
 * TPDFColorSpace parses a name or array, follows references through OnResolveReference, and hands
 * Lab, Separation and DeviceN arrays to helper objects; alternates and bases are colour spaces
 * again, limited by a depth count. Load must succeed before colours are converted. Components then
 * go through ToRGB, ToColor or ToPSColor, where tint spaces run their function into the alternate
 * space and cache the result. The colour manager is held by plain pointer, is shared by nested
 * spaces, and carries the Lab white point and ranges as state that is set before each Lab
 * conversion.
 */
#include "engine/render/CorvaneColorSpaces.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

#include "engine/core/CorvaneNumbers.h"
#include "engine/render/RenderLimits.h"

namespace engine {

namespace {

constexpr double kD65X = 0.9505, kD65Y = 1.0, kD65Z = 1.089;

// NaN has to be caught first because std::clamp would pass it through, and callers convert the
// result to an integer.
double Clamp01(double V) { return std::isnan(V) ? 0.0 : std::clamp(V, 0.0, 1.0); }

// NaN counts as below the minimum.
double ClampRange(double V, double Lo, double Hi) {
  if (std::isnan(V)) return Lo;
  // std::clamp is undefined when the bounds are reversed, so a reversed range leaves the value
  // unclamped.
  return Lo <= Hi ? std::clamp(V, Lo, Hi) : V;
}

TPDFObject* ResolveWith(const TPDFFindObjectEvent& Resolver, TPDFObject* Obj) { return PDFResolve(Obj, Resolver); }

// The returned pointer refers to the name object's own string and is valid only while that object
// lives; null means the object is not a name.
const std::string* NameOf(TPDFObject* Obj) {
  auto* n = dynamic_cast<TPDFName*>(Obj);
  return n ? &n->Value() : nullptr;
}

// All or nothing: unless the object yields exactly Count numbers, Out is untouched, so callers can
// keep their defaults.
bool ReadNumbers(const TPDFFindObjectEvent& Resolver, TPDFObject* Obj, size_t Count, double* Out) {
  std::vector<double> numbers;
  if (!PDFNumbersOf(Obj, numbers, Resolver) || numbers.size() != Count) return false;
  std::copy(numbers.begin(), numbers.end(), Out);
  return true;
}

// Text as the body of a PostScript string: parentheses, backslashes and
// bytes outside printable ASCII escaped, so any colorant name keeps the
// string (and the comment line that lists it) whole.
std::string PSStringBody(std::string_view Text) {
  std::string out;
  for (const char ch : Text) {
    // The unsigned conversion keeps bytes above 127 from turning negative in the range test and
    // the shifts below.
    const auto b = static_cast<uint8_t>(ch);
    if (ch == '(' || ch == ')' || ch == '\\') {
      out += '\\';
      out += ch;
    } else if (b < 32 || b > 126) {
      // Three octal digits are written every time, so a digit that follows in the text cannot be
      // read as part of the escape. Byte 233 becomes \351: 233 >> 6 is 3, the middle three bits
      // are 5 and the low three are 1.
      const char octal[5] = {'\\', static_cast<char>('0' + (b >> 6)), static_cast<char>('0' + ((b >> 3) & 7)),
                             static_cast<char>('0' + (b & 7)), 0};
      out += octal;
    } else {
      out += ch;
    }
  }
  return out;
}

std::string RGBText(const double RGB[3]) {
  return PSColorNumber(RGB[0]) + PSColorNumber(RGB[1]) + PSColorNumber(RGB[2]) + "setrgbcolor";
}

}  // namespace

// The trailing space lets callers join numbers and an operator without separators. Infinity and
// NaN have no PostScript number form and are written as 0.
std::string PSColorNumber(double V) { return FloatToPDFNumber(std::isfinite(V) ? V : 0.0, 3) + " "; }

const char* ColorSpaceFamilyName(TPDFColorSpace::TFamily Family) {
  switch (Family) {
    case TPDFColorSpace::csGray: return "DeviceGray";
    case TPDFColorSpace::csRGB: return "DeviceRGB";
    case TPDFColorSpace::csCMYK: return "DeviceCMYK";
    case TPDFColorSpace::csLab: return "Lab";
    case TPDFColorSpace::csIndexed: return "Indexed";
    case TPDFColorSpace::csSeparation: return "Separation";
    case TPDFColorSpace::csDeviceN: return "DeviceN";
    case TPDFColorSpace::csPattern: return "Pattern";
    default: return "";
  }
}

// ---------------------------------------------------------------- manager

plat::TColor TPDFSimpleColorManager::RGBToColor(double R, double G, double B) {
  // Red lands in the low byte and blue in the third. For example (1, 0.5, 0) gives bytes 255, 128
  // and 0, which is 0x0080FF, since 127.5 rounds to the even 128 in the default rounding mode.
  auto byte = [](double v) { return static_cast<uint32_t>(std::nearbyint(Clamp01(v) * 255)); };
  return byte(R) | (byte(G) << 8) | (byte(B) << 16);
}

// Undoes the CIE Lab encoding to XYZ, adapts the white if needed, then converts to gamma-encoded
// RGB in 0..1. It depends on the white point and ranges last set on this manager, so those must be
// set first.
void TPDFSimpleColorManager::LabToRGB(double L, double A, double B, double& R, double& G, double& Bl) {
  L = ClampRange(L, 0, 100);
  A = ClampRange(A, AMin, AMax);
  B = ClampRange(B, BMin, BMax);
  const double fy = (L + 16) / 116, fx = fy + A / 500, fz = fy - B / 200;
  // Inverse of the Lab curve: a cube above 6/29 and a straight line below it, with both giving
  // 216/24389 at the joint. L = 50 with A = B = 0 gives t = 0.569 and a relative Y of about 0.184;
  // L = 0 gives t = 4/29 and exactly 0.
  auto g = [](double t) { return t >= 6.0 / 29 ? t * t * t : (t - 4.0 / 29) * 108.0 / 841; };
  double X = g(fx) * WhiteX, Y = g(fy) * WhiteY, Z = g(fz) * WhiteZ;
  // The default white is copied from these same constants, so exact comparison works and skips the
  // adaptation when it would change nothing.
  if (WhiteX != kD65X || WhiteY != kD65Y || WhiteZ != kD65Z) {
    // The space's white must land on the screen's white: adapt from the
    // space's white point to D65 (Bradford cone response).
    static constexpr double M[3][3] = {
        {0.8951, 0.2664, -0.1614}, {-0.7502, 1.7135, 0.0367}, {0.0389, -0.0685, 1.0296}};
    static constexpr double Minv[3][3] = {
        {0.9869929, -0.1470543, 0.1599627}, {0.4323053, 0.5183603, 0.0492912}, {-0.0085287, 0.0400428, 0.9684867}};
    auto cone = [&](double x, double y, double z, double out[3]) {
      for (int i = 0; i < 3; ++i) out[i] = M[i][0] * x + M[i][1] * y + M[i][2] * z;
    };
    // Both whites and the colour are taken into cone space, where each channel is scaled by
    // destination white over source white. The space's own white therefore comes out as D65.
    double src[3], dst[3], c[3];
    cone(WhiteX, WhiteY, WhiteZ, src);
    cone(kD65X, kD65Y, kD65Z, dst);
    cone(X, Y, Z, c);
    // A zero source channel has no usable ratio, so that channel stays unscaled instead of
    // dividing by zero.
    for (int i = 0; i < 3; ++i) c[i] = src[i] != 0 ? c[i] * dst[i] / src[i] : c[i];
    X = Minv[0][0] * c[0] + Minv[0][1] * c[1] + Minv[0][2] * c[2];
    Y = Minv[1][0] * c[0] + Minv[1][1] * c[1] + Minv[1][2] * c[2];
    Z = Minv[2][0] * c[0] + Minv[2][1] * c[1] + Minv[2][2] * c[2];
  }
  double rgb[3] = {2.0416 * X - 0.565 * Y - 0.3447 * Z, -0.9692 * X + 1.876 * Y + 0.0416 * Z,
                   0.0134 * X - 0.1184 * Y + 1.0152 * Z};
  for (double& v : rgb) {
    // The sRGB transfer curve. Out-of-gamut colours can be negative here; they take the linear
    // branch, which keeps std::pow away from a negative base, and are then clamped to 0.
    v = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
    v = Clamp01(v);
  }
  R = rgb[0], G = rgb[1], Bl = rgb[2];
}

bool TPDFSimpleColorManager::SetWhitePoint(double X, double Y, double Z) {
  // Y must be exactly 1, and X and Z positive and finite. Anything else falls back to D65, so a
  // rejected white never leaves the one from the previous space in force.
  if (X > 0 && Y == 1 && Z > 0 && std::isfinite(X) && std::isfinite(Z)) {
    WhiteX = X, WhiteY = Y, WhiteZ = Z;
    return true;
  }
  WhiteX = kD65X, WhiteY = kD65Y, WhiteZ = kD65Z;
  return false;
}

void TPDFSimpleColorManager::SetLabRanges(double AMin_, double AMax_, double BMin_, double BMax_) {
  AMin = AMin_, AMax = AMax_, BMin = BMin_, BMax = BMax_;
}

// ---------------------------------------------------------------- Lab

void TPDFLabColorSpace::LoadFromArray(TPDFArray* Arr) {
  // The parameters sit in the dictionary at index 1. Without it, the fields keep the values they
  // had.
  if (!Arr || Arr->Count() < 2) return;
  auto* dict = dynamic_cast<TPDFDictionary*>(ResolveWith(OnResolveReference, Arr->ItemAt(1)));
  if (!dict) return;
  double w[3];
  if (ReadNumbers(OnResolveReference, dict->GetValue("WhitePoint", false), 3, w))
    WhiteX = w[0], WhiteY = w[1], WhiteZ = w[2];
  // The default range is set before Range is read, so a missing or malformed entry leaves
  // -100..100 on both axes.
  AMin = -100, AMax = 100, BMin = -100, BMax = 100;
  double r[4];
  if (ReadNumbers(OnResolveReference, dict->GetValue("Range", false), 4, r))
    AMin = r[0], AMax = r[1], BMin = r[2], BMax = r[3];
}

double TPDFLabColorSpace::DecodeA(int32_t Sample, double Maximum) const {
  // Linear map of 0..Maximum onto the range. With -100..100 and Maximum 255, sample 0 gives -100,
  // 128 gives about 0.39 and 255 gives 100. A zero Maximum yields the lower bound instead of a
  // division by zero.
  return Maximum != 0 ? AMin + (AMax - AMin) * Sample / Maximum : AMin;
}

double TPDFLabColorSpace::DecodeB(int32_t Sample, double Maximum) const {
  return Maximum != 0 ? BMin + (BMax - BMin) * Sample / Maximum : BMin;
}

void TPDFLabColorSpace::ToRGB(double L, double A, double B, TPDFColorManager* Manager, double RGB[3]) const {
  RGB[0] = RGB[1] = RGB[2] = 0;
  if (!Manager) return;
  // Other Lab spaces may have used the same manager since the last call, so white point and ranges
  // are set again each time. Other manager types get only the three components.
  if (auto* simple = dynamic_cast<TPDFSimpleColorManager*>(Manager)) {
    simple->SetWhitePoint(WhiteX, WhiteY, WhiteZ);
    simple->SetLabRanges(AMin, AMax, BMin, BMax);
  }
  Manager->LabToRGB(L, A, B, RGB[0], RGB[1], RGB[2]);
}

plat::TColor TPDFLabColorSpace::ToColor(double L, double A, double B, TPDFColorManager* Manager) const {
  double rgb[3];
  ToRGB(L, A, B, Manager, rgb);
  return Manager ? Manager->RGBToColor(rgb[0], rgb[1], rgb[2]) : 0;
}

// ---------------------------------------------------------------- Separation

TPDFSeparationColorSpace::TPDFSeparationColorSpace(TPDFSimpleColorManager* Manager) : ColorManager(Manager) {}
TPDFSeparationColorSpace::~TPDFSeparationColorSpace() = default;

void TPDFSeparationColorSpace::LoadFromArray(TPDFArray* Arr, const std::string& Key_) { LoadAt(Arr, Key_, 0); }

void TPDFSeparationColorSpace::LoadAt(TPDFArray* Arr, const std::string& Key_, int32_t Depth) {
  // Everything from an earlier load is dropped, the cache included, because its colours were
  // computed with the old function and alternate.
  AlternateName.clear();
  ColorantName.clear();
  TintFunction.reset();
  Alternate_.reset();
  Cache_.clear();
  Key = Key_;
  if (!Arr) return;
  if (const std::string* n = NameOf(ResolveWith(OnResolveReference, Arr->ItemAt(1)))) ColorantName = *n;
  auto alt = std::make_unique<TPDFColorSpace>(ColorManager);
  alt->OnResolveReference = OnResolveReference;
  // Depth + 1 makes a chain of alternates that refers back to itself end at the depth limit.
  // Pattern and Indexed are refused as alternates; if the entry is a name, it is still recorded
  // below, but with no Alternate_ SetTint keeps its fallback colour.
  if (alt->LoadAt(Arr->ItemAt(2), Depth + 1) && alt->Family() != TPDFColorSpace::csPattern &&
      alt->Family() != TPDFColorSpace::csIndexed) {
    AlternateName = ColorSpaceFamilyName(alt->Family());
    Alternate_ = std::move(alt);
  } else if (const std::string* n = NameOf(ResolveWith(OnResolveReference, Arr->ItemAt(2)))) {
    AlternateName = *n;
  }
  TintFunction = CreatePDFFunctionOrArray(Arr->ItemAt(3), OnResolveReference);
}

// Leaves its result in CurrentColor and CurrentPSColor, which the caller reads right after the
// call; the next tint overwrites them.
void TPDFSeparationColorSpace::SetTint(double Tint) {
  // NaN never compares equal to itself, so as a cache key it could not be found again.
  if (std::isnan(Tint)) Tint = 0;
  auto it = Cache_.find(Tint);
  if (it != Cache_.end()) {
    CurrentColor = it->second.Color;
    CurrentPSColor = it->second.PS;
    return;
  }
  // These fallbacks stay in place when the function or alternate is absent or the evaluation
  // fails: black on screen, mid gray in PostScript. They are cached like any other result.
  CurrentColor = 0;
  CurrentPSColor = "0.5 setgray";
  if (ColorantName == "All") {
    // Every ink at the tint: on a screen, registration black.
    const double level = 1 - Clamp01(Tint);
    // A tint of 0.25 gives level 0.75 and three bytes of 191; a tint of 1 gives black. Neither the
    // tint function nor the alternate is consulted.
    CurrentColor = ColorManager->RGBToColor(level, level, level);
    CurrentPSColor = "1 1 1 1 (All) findcmykcustomcolor " + PSColorNumber(Tint) + "setcustomcolor";
  } else if (TintFunction && Alternate_ && TintFunction->InputCount() <= 1) {
    TPDFDoubleArray out;
    double rgb[3];
    // The output must cover every component of the alternate before it is converted; surplus
    // values are passed along with the count.
    if (TintFunction->Evaluate1(Tint, out) && out.size() >= static_cast<size_t>(Alternate_->ComponentCount()) &&
        Alternate_->ToRGB(out.data(), out.size(), rgb)) {
      CurrentColor = ColorManager->RGBToColor(rgb[0], rgb[1], rgb[2]);
      if (Alternate_->Family() == TPDFColorSpace::csCMYK) {
        TPDFDoubleArray full;
        // findcmykcustomcolor wants the ink's colour at full strength, so the function is run
        // again at 1.0, and setcustomcolor then applies the actual tint. If the full ink is 0 1 1
        // 0 and the tint is 0.5, the text holds those four numbers, the name, then 0.5.
        TintFunction->Evaluate(std::vector<double>{1.0}, full);
        // Pads a short result with zeros so that the four reads below stay in bounds.
        full.resize(4, 0.0);
        CurrentPSColor = PSColorNumber(full[0]) + PSColorNumber(full[1]) + PSColorNumber(full[2]) +
                         PSColorNumber(full[3]) + "(" + PSStringBody(ColorantName) + ") findcmykcustomcolor " +
                         PSColorNumber(Tint) + "setcustomcolor";
      } else {
        CurrentPSColor = RGBText(rgb);
      }
    }
  }
  // The cache is emptied whole when it reaches the limit, which bounds memory without tracking
  // which entries were used last.
  if (Cache_.size() >= static_cast<size_t>(kMaxTintCacheEntries)) Cache_.clear();
  Cache_.emplace(Tint, TCached{CurrentColor, CurrentPSColor});
}

// ---------------------------------------------------------------- DeviceN

TPDFDeviceNColorSpace::TPDFDeviceNColorSpace(TPDFSimpleColorManager* Manager) : ColorManager(Manager) {}
TPDFDeviceNColorSpace::~TPDFDeviceNColorSpace() = default;

void TPDFDeviceNColorSpace::LoadFromArray(TPDFArray* Arr, const std::string& Key_) { LoadAt(Arr, Key_, 0); }

void TPDFDeviceNColorSpace::LoadAt(TPDFArray* Arr, const std::string& Key_, int32_t Depth) {
  AlternateName.clear();
  ColorantList.clear();
  Colorants.clear();
  ComponentCount = 0;
  TintFunction.reset();
  Alternate_.reset();
  Cache_.clear();
  Key = Key_;
  if (!Arr) return;
  auto* names = dynamic_cast<TPDFArray*>(ResolveWith(OnResolveReference, Arr->ItemAt(1)));
  // Returning here leaves ComponentCount at 0, which LoadArray takes as a failed load.
  if (!names || names->Count() < 1 || names->Count() > kMaxFunctionInputs) return;
  for (int32_t i = 0; i < names->Count(); ++i) {
    const std::string* n = NameOf(ResolveWith(OnResolveReference, names->ItemAt(i)));
    // An entry that is not a name still gets an empty string, so Colorants keeps the same
    // positions as the tints.
    Colorants.push_back(n ? *n : std::string());
  }
  ComponentCount = names->Count();
  ColorantList = "[";
  for (size_t i = 0; i < Colorants.size(); ++i) ColorantList += (i ? "," : "") + Colorants[i];
  ColorantList += "]";
  auto alt = std::make_unique<TPDFColorSpace>(ColorManager);
  alt->OnResolveReference = OnResolveReference;
  // Same rule as for Separation: a Pattern or Indexed alternate is not kept, and the nesting depth
  // grows by one.
  if (alt->LoadAt(Arr->ItemAt(2), Depth + 1) && alt->Family() != TPDFColorSpace::csPattern &&
      alt->Family() != TPDFColorSpace::csIndexed) {
    AlternateName = ColorSpaceFamilyName(alt->Family());
    Alternate_ = std::move(alt);
  } else if (const std::string* n = NameOf(ResolveWith(OnResolveReference, Arr->ItemAt(2)))) {
    AlternateName = *n;
  }
  TintFunction = CreatePDFFunctionOrArray(Arr->ItemAt(3), OnResolveReference);
}

bool TPDFDeviceNColorSpace::PaintsNothing() const {
  // An empty list is answered with false, since the loop below would otherwise report an unloaded
  // space as painting nothing.
  if (Colorants.empty()) return false;
  for (const std::string& c : Colorants)
    if (c != "None") return false;
  return true;
}

void TPDFDeviceNColorSpace::SetTints(const TPDFDeviceNColor& Values) {
  TPDFDeviceNColor v(Values);
  // Missing tints become 0 and extra ones are cut, so the key length and the function's input
  // always match ComponentCount.
  v.resize(static_cast<size_t>(std::max(ComponentCount, 0)), 0.0);
  for (double& x : v)
    if (std::isnan(x)) x = 0;
  // The raw bytes of the doubles serve as the key: two colorants make 16 bytes. Resizing and NaN
  // removal must come first, or equal colours could get different keys.
  std::string key(v.size() * sizeof(double), '\0');
  if (!v.empty()) std::memcpy(key.data(), v.data(), key.size());
  auto it = Cache_.find(key);
  if (it != Cache_.end()) {
    CurrentColor = it->second.Color;
    CurrentPSColor = it->second.PS;
    return;
  }
  CurrentColor = 0;
  CurrentPSColor = "0.5 setgray";
  const int32_t inputs = TintFunction ? TintFunction->InputCount() : 0;
  // The function must take one input per colorant. An input count of 0 is let through too, and
  // Evaluate's result then decides.
  if (TintFunction && Alternate_ && !v.empty() && (inputs == ComponentCount || inputs == 0)) {
    TPDFDoubleArray out;
    double rgb[3];
    if (TintFunction->Evaluate(v, out) && out.size() >= static_cast<size_t>(Alternate_->ComponentCount()) &&
        Alternate_->ToRGB(out.data(), out.size(), rgb)) {
      CurrentColor = ColorManager->RGBToColor(rgb[0], rgb[1], rgb[2]);
      if (Alternate_->Family() == TPDFColorSpace::csCMYK) {
        std::string text;
        // Reading four values is in bounds because the output was checked against the CMYK
        // component count above.
        for (size_t k = 0; k < 4; ++k) text += PSColorNumber(out[k]);
        if (v.size() == 1) {
          text += "(" + PSStringBody(ColorantList) + ") findcmykcustomcolor ";
          CurrentPSColor = text + PSColorNumber(v[0]) + "setcustomcolor";
        } else {
          // A custom colour takes one tint: several colorants are painted
          // as the CMYK colour they make.
          CurrentPSColor = text + "setcmykcolor";
        }
      } else {
        CurrentPSColor = RGBText(rgb);
      }
    }
  }
  if (Cache_.size() >= static_cast<size_t>(kMaxTintCacheEntries)) Cache_.clear();
  Cache_.emplace(std::move(key), TCached{CurrentColor, CurrentPSColor});
}

// ---------------------------------------------------------------- any space

TPDFColorSpace::TPDFColorSpace(TPDFSimpleColorManager* Manager) : ColorManager(Manager) {}
TPDFColorSpace::~TPDFColorSpace() = default;

TPDFObject* TPDFColorSpace::ResolveObject(TPDFObject* Obj) const { return ResolveWith(OnResolveReference, Obj); }

bool TPDFColorSpace::Load(TPDFObject* Space) { return LoadAt(Space, 0); }

bool TPDFColorSpace::LoadAt(TPDFObject* Space, int32_t Depth) {
  // Clears the results of an earlier load first, so a failure at the depth check or on an unknown
  // name leaves an unknown family with no helpers.
  Family_ = csUnknown;
  Separation_.reset();
  DeviceN_.reset();
  Lab_.reset();
  Base_.reset();
  Lookup_.clear();
  HiVal_ = 0;
  // Stops spaces that refer to themselves, directly or through alternates and bases, from
  // recursing without end.
  if (Depth >= kMaxColorSpaceDepth) return false;
  Space = ResolveObject(Space);
  // Source records the resolved object, not the reference that was passed in.
  Source = Space;
  if (const std::string* n = NameOf(Space)) {
    const std::string& s = *n;
    if (s == "DeviceGray" || s == "G" || s == "CalGray") Family_ = csGray;
    else if (s == "DeviceRGB" || s == "RGB" || s == "CalRGB") Family_ = csRGB;
    else if (s == "DeviceCMYK" || s == "CMYK") Family_ = csCMYK;
    else if (s == "Pattern") Family_ = csPattern;
    // Only families that need no parameters can be given by name alone; a bare Lab or Separation
    // fails here.
    return Family_ != csUnknown;
  }
  auto* arr = dynamic_cast<TPDFArray*>(Space);
  return arr && LoadArray(arr, Depth) && Family_ != csUnknown;
}

// Sets Family_ and the helper that goes with it from the array's first element. Called from
// LoadAt, which has already cleared the old state.
bool TPDFColorSpace::LoadArray(TPDFArray* Arr, int32_t Depth) {
  const std::string* first = NameOf(ResolveObject(Arr->ItemAt(0)));
  if (!first) return false;
  const std::string& f = *first;
  if (f == "DeviceGray" || f == "G" || f == "CalGray") {
    Family_ = csGray;
  } else if (f == "DeviceRGB" || f == "RGB" || f == "CalRGB") {
    Family_ = csRGB;
  } else if (f == "DeviceCMYK" || f == "CMYK") {
    Family_ = csCMYK;
  } else if (f == "Lab") {
    Lab_ = std::make_unique<TPDFLabColorSpace>();
    Lab_->OnResolveReference = OnResolveReference;
    Lab_->LoadFromArray(Arr);
    Family_ = csLab;
  } else if (f == "ICCBased") {
    auto* stream = dynamic_cast<TPDFStream*>(ResolveObject(Arr->ItemAt(1)));
    if (!stream || !stream->Dictionary()) return false;
    TPDFObject* alt = stream->Dictionary()->GetValue("Alternate", false);
    if (alt) {
      // The alternate stands in for the profile.
      TPDFObject* source = Source;
      // This reloads the same object from the alternate, which overwrites Source, so the saved
      // value is put back to keep pointing at the ICCBased array.
      const bool ok = LoadAt(alt, Depth + 1) && Family_ != csPattern && Family_ != csIndexed;
      Source = source;
      if (ok) return true;
      // A failed or refused alternate may have left helpers behind; they are removed before the
      // component count picks the family.
      Family_ = csUnknown;
      Separation_.reset();
      DeviceN_.reset();
      Lab_.reset();
      Base_.reset();
    }
    auto* nObj = dynamic_cast<TPDFNumeric*>(ResolveObject(stream->Dictionary()->GetValue("N", false)));
    const int32_t n = nObj ? nObj->AsInteger() : 0;
    // N is the profile's number of components: 1, 3 and 4 select gray, RGB and CMYK, and any other
    // value makes the load fail. The profile data itself is not read.
    Family_ = n == 1 ? csGray : n == 3 ? csRGB : n == 4 ? csCMYK : csUnknown;
  } else if (f == "Indexed" || f == "I") {
    auto base = std::make_unique<TPDFColorSpace>(ColorManager);
    base->OnResolveReference = OnResolveReference;
    // The base is built in a local and stored only at the end, so a refused base never becomes
    // Base_.
    if (!base->LoadAt(Arr->ItemAt(1), Depth + 1) || base->Family_ == csIndexed || base->Family_ == csPattern)
      return false;
    auto* hi = dynamic_cast<TPDFNumeric*>(ResolveObject(Arr->ItemAt(2)));
    // The top index is held to 0..255; a missing one counts as 0, which leaves a single entry.
    HiVal_ = hi ? std::clamp(hi->AsInteger(), 0, 255) : 0;
    TPDFObject* lookup = ResolveObject(Arr->ItemAt(3));
    if (auto* s = dynamic_cast<TPDFString*>(lookup))
      Lookup_ = s->Value();
    else if (auto* st = dynamic_cast<TPDFStream*>(lookup))
      Lookup_ = st->DecodedData();
    // Entries past the table are never read.
    const size_t need = static_cast<size_t>(HiVal_ + 1) * static_cast<size_t>(base->ComponentCount());
    if (Lookup_.size() > need) Lookup_.resize(need);
    Base_ = std::move(base);
    Family_ = csIndexed;
  } else if (f == "Separation") {
    Separation_ = std::make_unique<TPDFSeparationColorSpace>(ColorManager);
    Separation_->OnResolveReference = OnResolveReference;
    // Depth goes in unchanged because the helper adds one itself when it loads its alternate.
    Separation_->LoadAt(Arr, std::string(), Depth);
    Family_ = csSeparation;
  } else if (f == "DeviceN") {
    DeviceN_ = std::make_unique<TPDFDeviceNColorSpace>(ColorManager);
    DeviceN_->OnResolveReference = OnResolveReference;
    DeviceN_->LoadAt(Arr, std::string(), Depth);
    if (DeviceN_->ComponentCount < 1) return false;
    Family_ = csDeviceN;
  } else if (f == "Pattern") {
    Family_ = csPattern;
    // The optional second element is the space for the colour of uncoloured patterns. If it cannot
    // be used it is dropped, and the Pattern space still loads.
    if (Arr->Count() > 1) {
      auto base = std::make_unique<TPDFColorSpace>(ColorManager);
      base->OnResolveReference = OnResolveReference;
      if (base->LoadAt(Arr->ItemAt(1), Depth + 1) && base->Family_ != csPattern) Base_ = std::move(base);
    }
  }
  return Family_ != csUnknown;
}

int32_t TPDFColorSpace::ComponentCount() const {
  switch (Family_) {
    case csGray:
    case csIndexed:
    case csSeparation: return 1;
    case csRGB:
    case csLab: return 3;
    case csCMYK: return 4;
    case csDeviceN: return DeviceN_->ComponentCount;
    // A pattern reports the components of its underlying space, or 0 when it has none.
    case csPattern: return Base_ ? Base_->ComponentCount() : 0;
    default: return 0;
  }
}

void TPDFColorSpace::InitialColor(TPDFDoubleArray& Components) const {
  Components.assign(static_cast<size_t>(ComponentCount()), 0.0);
  // Black in CMYK is 0 0 0 1; tint spaces start at full ink, and the other spaces start at zeros.
  if (Family_ == csCMYK) Components[3] = 1;
  if (Family_ == csSeparation || Family_ == csDeviceN) std::fill(Components.begin(), Components.end(), 1.0);
  if (Family_ == csLab) {
    // Zero is moved into the range, so 10..50 starts at 10. The std::max keeps the bounds in the
    // order std::clamp requires when the range is reversed.
    Components[1] = std::clamp(0.0, Lab_->AMin, std::max(Lab_->AMin, Lab_->AMax));
    Components[2] = std::clamp(0.0, Lab_->BMin, std::max(Lab_->BMin, Lab_->BMax));
  }
}

// Writes one low/high pair per component: CMYK gets eight numbers, while an Indexed space with
// HiVal_ 15 gets 0 and 15 because its samples are indices, not fractions.
void TPDFColorSpace::DefaultDecode(TPDFDoubleArray& Ranges) const {
  Ranges.clear();
  if (Family_ == csLab) {
    Ranges = {0, 100, Lab_->AMin, Lab_->AMax, Lab_->BMin, Lab_->BMax};
  } else if (Family_ == csIndexed) {
    Ranges = {0, static_cast<double>(HiVal_)};
  } else {
    for (int32_t i = 0; i < ComponentCount(); ++i) Ranges.insert(Ranges.end(), {0.0, 1.0});
  }
}

bool TPDFColorSpace::ToRGB(const double* Components, size_t Count, double RGB[3]) const {
  RGB[0] = RGB[1] = RGB[2] = 0;
  // Missing, infinite and NaN components read as 0, so a short array is never overrun.
  auto c = [&](size_t i) { return i < Count && std::isfinite(Components[i]) ? Components[i] : 0.0; };
  switch (Family_) {
    case csGray: RGB[0] = RGB[1] = RGB[2] = Clamp01(c(0)); return true;
    case csRGB:
      for (size_t i = 0; i < 3; ++i) RGB[i] = Clamp01(c(i));
      return true;
    case csCMYK: {
      if (!ColorManager) return false;
      ColorManager->CMYKToRGB(Clamp01(c(0)), Clamp01(c(1)), Clamp01(c(2)), Clamp01(c(3)), RGB[0], RGB[1], RGB[2]);
      for (size_t i = 0; i < 3; ++i) RGB[i] = Clamp01(RGB[i]);
      return true;
    }
    case csLab: Lab_->ToRGB(c(0), c(1), c(2), ColorManager, RGB); return true;
    case csIndexed: {
      // The index is clamped to the table and then rounded: 1.6 becomes 2, which over an RGB base
      // starts at byte 6.
      const double idx = std::nearbyint(std::clamp(c(0), 0.0, static_cast<double>(HiVal_)));
      const size_t n = static_cast<size_t>(Base_->ComponentCount());
      double base[kMaxFunctionInputs];
      const size_t at = static_cast<size_t>(idx) * n;
      for (size_t j = 0; j < n && j < static_cast<size_t>(kMaxFunctionInputs); ++j) {
        // The unsigned cast keeps bytes above 127 positive; positions past the end of a short
        // table count as 0.
        const double byte = at + j < Lookup_.size() ? static_cast<unsigned char>(Lookup_[at + j]) : 0;
        base[j] = byte / 255;
        // Table bytes span the base's own ranges.
        if (Base_->Family_ == csLab) {
          const TPDFLabColorSpace& lab = *Base_->Lab_;
          // For a Lab base, byte 255 becomes L = 100, and bytes 0 and 255 on the other axes become
          // the ends of their ranges.
          base[j] = j == 0 ? byte * 100 / 255
                    : j == 1 ? lab.AMin + byte * (lab.AMax - lab.AMin) / 255
                             : lab.BMin + byte * (lab.BMax - lab.BMin) / 255;
        }
      }
      return Base_->ToRGB(base, std::min<size_t>(n, kMaxFunctionInputs), RGB);
    }
    case csSeparation:
    case csDeviceN: {
      // ToColor handles these two families without calling back into ToRGB, so this does not loop.
      // The result is limited to 8-bit steps, with red taken from the low byte.
      const plat::TColor color = ToColor(Components, Count);
      RGB[0] = (color & 0xFF) / 255.0;
      RGB[1] = ((color >> 8) & 0xFF) / 255.0;
      RGB[2] = ((color >> 16) & 0xFF) / 255.0;
      return true;
    }
    case csPattern: return Base_ && Base_->ToRGB(Components, Count, RGB);
    default: return false;
  }
}

// Although const, this updates the current colour inside the tint helpers, which ToRGB and
// ToPSColor then read. Other spaces go through ToRGB, and a failed conversion gives 0, black.
plat::TColor TPDFColorSpace::ToColor(const double* Components, size_t Count) const {
  if (Family_ == csSeparation) {
    Separation_->SetTint(Count > 0 ? Components[0] : 0);
    return Separation_->CurrentColor;
  }
  if (Family_ == csDeviceN) {
    DeviceN_->SetTints(TPDFDeviceNColor(Components, Components + Count));
    return DeviceN_->CurrentColor;
  }
  double rgb[3];
  if (!ToRGB(Components, Count, rgb) || !ColorManager) return 0;
  return ColorManager->RGBToColor(rgb[0], rgb[1], rgb[2]);
}

std::string TPDFColorSpace::ToPSColor(const double* Components, size_t Count) const {
  auto c = [&](size_t i) { return i < Count ? Components[i] : 0.0; };
  switch (Family_) {
    case csGray: return PSColorNumber(c(0)) + "setgray";
    case csCMYK: return PSColorNumber(c(0)) + PSColorNumber(c(1)) + PSColorNumber(c(2)) + PSColorNumber(c(3)) +
                        "setcmykcolor";
    // ToColor is called for its effect on the helper; the colour it returns is not needed.
    case csSeparation: ToColor(Components, Count); return Separation_->CurrentPSColor;
    case csDeviceN: ToColor(Components, Count); return DeviceN_->CurrentPSColor;
    default: {
      double rgb[3];
      if (!ToRGB(Components, Count, rgb)) return "0.5 setgray";
      // RGB components are written as given, not clamped, as the gray and CMYK cases do; the ToRGB
      // call above only fills rgb for the other families.
      if (Family_ == csRGB) rgb[0] = c(0), rgb[1] = c(1), rgb[2] = c(2);
      return RGBText(rgb);
    }
  }
}

bool TPDFColorSpace::PaintsNothing() const {
  if (Family_ == csSeparation) return Separation_->PaintsNothing();
  if (Family_ == csDeviceN) return DeviceN_->PaintsNothing();
  // Indexed and Pattern spaces put down colour only through their base, so the question passes to
  // it; without a base the answer is false.
  if (Family_ == csIndexed || Family_ == csPattern) return Base_ && Base_->PaintsNothing();
  return false;
}

}  // namespace engine
