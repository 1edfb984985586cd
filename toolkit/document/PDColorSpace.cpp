/*
 * Reads PDF color space objects and converts their colors to gray, RGB and CMYK. CreateColorSpace
 * picks a class by family name, and the ICCBased, Indexed, Separation and DeviceN constructors
 * call the same factory for their inner space, one level deeper. Components travel as fixed-point
 * integers in which kFixedOne is 1.0, and become doubles for the Lab, CMYK cube, palette and tint
 * arithmetic. A wrapping space works out a color of its inner space and lets that space convert
 * it; ICCBased, Indexed and DeviceN return false when they have none.
 */
#include "PDColorSpace.h"

#include <algorithm>
#include <cmath>

namespace toolkit {

namespace {

// Spaces nested deeper than this (an Indexed base of a Separation
// alternate ...) are read as DeviceRGB: a file cannot make reading recurse
// without end.
constexpr int32_t kMaxNesting = 8;

// Declared ahead of its body near the end of the file because Copy and the nesting constructors
// call it. Depth is the number of spaces around Obj, 0 for the outermost.
std::unique_ptr<TznPDColorSpace> CreateAt(TznPDDocument* Document, TznPDBaseObject* Obj, const std::string& Name,
                                          int32_t Depth);

// Rounds half to even.
int32_t RoundFixed(double V) { return static_cast<int32_t>(std::nearbyint(V)); }

// The RGB corners of the CMYK cube, indexed c*8 + m*4 + y*2 + k.
constexpr double kCMYKCorners[16][3] = {
    {1, 1, 1},           {0.1373, 0.1216, 0.1255}, {1, 0.9490, 0},      {0.1098, 0.1020, 0},
    {0.9255, 0, 0.5490}, {0.1412, 0, 0},           {0.9294, 0.1098, 0.1412}, {0.1333, 0, 0},
    {0, 0.6784, 0.9373}, {0, 0.0588, 0.1412},      {0, 0.6510, 0.3137}, {0, 0.0745, 0},
    {0.1804, 0.1922, 0.5725}, {0, 0, 0.0078},      {0.2118, 0.2119, 0.2235}, {0, 0, 0}};

// Takes the complement of each part and moves what the three inks share into black. RGB (0.75,
// 0.5, 0.25) gives inks (0.25, 0.5, 0.75); the smallest, 0.25, becomes k, and the result is (0,
// 0.25, 0.5, 0.25).
void RGBToCMYK(const std::array<int32_t, 3>& RGB, std::array<int32_t, 4>& CMYK) {
  const int32_t c = ClipFixed(int64_t{kFixedOne} - RGB[0]);
  const int32_t m = ClipFixed(int64_t{kFixedOne} - RGB[1]);
  const int32_t y = ClipFixed(int64_t{kFixedOne} - RGB[2]);
  const int32_t k = std::min({c, m, y});
  CMYK = {c - k, m - k, y - k, k};
}

// The parts enter the sum unclipped and only the result is held to 0..kFixedOne, so a part above
// one can offset one below zero.
int32_t WeightedGray(const std::array<int32_t, 3>& RGB, const double W[3]) {
  return ClipFixed(RoundFixed(W[0] * RGB[0] + W[1] * RGB[1] + W[2] * RGB[2] + 0.5));
}

TznPDArray* ArrayOf(TznPDBaseObject* Obj) {
  return Obj && Obj->IsArray() ? static_cast<TznPDArray*>(Obj) : nullptr;
}

// Count numbers of Obj into Out; an array of another length leaves Out.
template <size_t Count>
void ReadFixedNumbers(TznPDBaseObject* Obj, std::array<double, Count>& Out) {
  TznPDArray* a = ArrayOf(Obj);
  if (!a || a->GetCount() != static_cast<int32_t>(Count)) return;
  // Gathered aside first, so that one bad item leaves the caller's defaults whole instead of half
  // overwritten.
  std::array<double, Count> v{};
  for (size_t i = 0; i < Count; ++i)
    if (!NumberValue(a->GetItem(static_cast<int32_t>(i)), v[i])) return;
  Out = v;
}

// The parameter dictionary: the second item of the space's array.
TznPDDictionary* ParameterDictionary(TznPDBaseObject* Obj) {
  TznPDArray* a = ArrayOf(Obj);
  return a ? DictionaryOf(a->GetItem(1)) : nullptr;
}

// The value nearest to 0 within the range: -100..100 gives 0, 10..50 gives 10 and -50..-10 gives
// -10.
double InitialWithin(double Min, double Max) { return Min > 0 ? Min : (Max >= 0 ? 0 : Max); }

}  // namespace

// Cuts the fraction off toward zero and stops at the ends of int32_t, since casting a double
// beyond them is undefined. The first test is negated so that NaN, which fails every comparison,
// falls into it and becomes 0.
int32_t ToFixed(double Value) {
  const double v = Value * kFixedOne;
  if (!(v > -2147483648.0)) return v != v ? 0 : INT32_MIN;
  if (v >= 2147483647.0) return INT32_MAX;
  return static_cast<int32_t>(v);
}
double ToDouble(int32_t Value) { return static_cast<double>(Value) / kFixedOne; }
// Takes 64 bits so that callers can subtract any 32-bit component from kFixedOne without overflow.
int32_t ClipFixed(int64_t Value) { return static_cast<int32_t>(std::clamp<int64_t>(Value, 0, kFixedOne)); }
double ClipDouble(double Value) { return Value < 0 ? 0 : (Value > 1 ? 1 : Value); }

// Ranges holds widths, not upper ends: a sample at fraction s of its maximum stands for Mins + s *
// Ranges, which is how BaseColor uses the pair. Overrides must keep to this.
void TznPDColorSpace::GetDefaultRanges(std::array<double, kMaxColorComponents>& Mins,
                                       std::array<double, kMaxColorComponents>& Ranges, int32_t) const {
  Mins.fill(0);
  Ranges.fill(1);
}

// With an object the space is read again from it, palette and functions included. Spaces made
// without one, such as the substitutes in ICCBased, have only their mode to go by; sending them to
// CreateAt would turn a gray or CMYK space into DeviceRGB.
std::unique_ptr<TznPDColorSpace> TznPDColorSpace::Copy() const {
  if (Object) return CreateAt(Document, Object, Name, 0);
  switch (GetMode()) {
    case cmDeviceGray:
      return std::make_unique<TznPDDeviceGrayColorSpace>(Document, nullptr, Name);
    case cmDeviceCMYK:
      return std::make_unique<TznPDDeviceCMYKColorSpace>(Document, nullptr, Name);
    case cmPattern:
      return std::make_unique<TznPDPatternColorSpace>(Document, nullptr, Name);
    default:
      return std::make_unique<TznPDDeviceRGBColorSpace>(Document, nullptr, Name);
  }
}

// Gray

bool TznPDDeviceGrayColorSpace::ToGray(const TznColorValues& In, int32_t& Gray) const {
  Gray = ClipFixed(In[0]);
  return true;
}
bool TznPDDeviceGrayColorSpace::ToRGB(const TznColorValues& In, std::array<int32_t, 3>& RGB) const {
  const int32_t g = ClipFixed(In[0]);
  RGB = {g, g, g};
  return true;
}
bool TznPDDeviceGrayColorSpace::ToCMYK(const TznColorValues& In, std::array<int32_t, 4>& CMYK) const {
  // Gray is printed with black ink alone: 0.25 gives k = 0.75 and no color inks.
  CMYK = {0, 0, 0, ClipFixed(int64_t{kFixedOne} - In[0])};
  return true;
}

TznPDCalGrayColorSpace::TznPDCalGrayColorSpace(TznPDDocument* Document_, TznPDBaseObject* Object_, std::string Name_)
    : TznPDDeviceGrayColorSpace(Document_, Object_, std::move(Name_)) {
  if (TznPDDictionary* d = ParameterDictionary(Object_)) {
    ReadFixedNumbers(d->GetValue("WhitePoint"), WhitePoint);
    ReadFixedNumbers(d->GetValue("BlackPoint"), BlackPoint);
    NumberValue(d->GetValue("Gamma"), Gamma);
  }
}

// RGB

bool TznPDDeviceRGBColorSpace::ToGray(const TznColorValues& In, int32_t& Gray) const {
  Gray = WeightedGray({In[0], In[1], In[2]}, Weights);
  return true;
}
bool TznPDDeviceRGBColorSpace::ToRGB(const TznColorValues& In, std::array<int32_t, 3>& RGB) const {
  RGB = {ClipFixed(In[0]), ClipFixed(In[1]), ClipFixed(In[2])};
  return true;
}
bool TznPDDeviceRGBColorSpace::ToCMYK(const TznColorValues& In, std::array<int32_t, 4>& CMYK) const {
  RGBToCMYK({In[0], In[1], In[2]}, CMYK);
  return true;
}

TznPDCalRGBColorSpace::TznPDCalRGBColorSpace(TznPDDocument* Document_, TznPDBaseObject* Object_, std::string Name_)
    : TznPDDeviceRGBColorSpace(Document_, Object_, std::move(Name_)) {
  // Replaces the weights that the inherited ToGray reads. They add up to 1, so white keeps its
  // full value, and they are set even when the parameter dictionary is absent.
  Weights[0] = 0.299;
  Weights[1] = 0.587;
  Weights[2] = 0.114;
  if (TznPDDictionary* d = ParameterDictionary(Object_)) {
    ReadFixedNumbers(d->GetValue("WhitePoint"), WhitePoint);
    ReadFixedNumbers(d->GetValue("BlackPoint"), BlackPoint);
    ReadFixedNumbers(d->GetValue("Gamma"), Gamma);
    ReadFixedNumbers(d->GetValue("Matrix"), Matrix);
  }
}

// CMYK

void TznPDDeviceCMYKColorSpace::GetInitialColor(TznColorValues& Color) const {
  Color.fill(0);
  // Black, the starting color, needs full black ink here; all zeros would be bare white paper.
  Color[3] = kFixedOne;
}
bool TznPDDeviceCMYKColorSpace::ToGray(const TznColorValues& In, int32_t& Gray) const {
  // Each color ink takes its weighted share off white, and black takes its full amount: c = 0.5
  // and k = 0.2 give 1 - 0.2 - 0.15 = 0.65.
  Gray = RoundFixed(kFixedOne - In[3] - 0.3 * In[0] - 0.59 * In[1] - 0.11 * In[2] + 0.5);
  return true;
}
bool TznPDDeviceCMYKColorSpace::ToRGB(const TznColorValues& In, std::array<int32_t, 3>& RGB) const {
  const double v[4] = {ToDouble(In[0]), ToDouble(In[1]), ToDouble(In[2]), ToDouble(In[3])};
  double sum[3] = {0, 0, 0};
  // Blends the 16 corners of the ink cube. A corner's weight is the product of v for each ink it
  // has and 1 - v for each it lacks, with c in the highest bit and k in the lowest, matching the
  // table's index. For c = 0.5 alone, corners 0 and 8 weigh one half each, so green is (1 +
  // 0.6784) / 2 = 0.8392. Inks outside 0..1 extrapolate, which is why the sums are clipped below.
  for (int corner = 0; corner < 16; ++corner) {
    double w = 1;
    for (int i = 0; i < 4; ++i) w *= ((corner >> (3 - i)) & 1) ? v[i] : 1 - v[i];
    for (int j = 0; j < 3; ++j) sum[j] += w * kCMYKCorners[corner][j];
  }
  for (int j = 0; j < 3; ++j) RGB[static_cast<size_t>(j)] = ClipFixed(ToFixed(sum[j]));
  return true;
}
bool TznPDDeviceCMYKColorSpace::ToCMYK(const TznColorValues& In, std::array<int32_t, 4>& CMYK) const {
  CMYK = {ClipFixed(In[0]), ClipFixed(In[1]), ClipFixed(In[2]), ClipFixed(In[3])};
  return true;
}

// Lab

TznPDLabColorSpace::TznPDLabColorSpace(TznPDDocument* Document_, TznPDBaseObject* Object_, std::string Name_)
    : TznPDColorSpace(Document_, Object_, std::move(Name_)) {
  if (TznPDDictionary* d = ParameterDictionary(Object_)) {
    ReadFixedNumbers(d->GetValue("WhitePoint"), WhitePoint);
    ReadFixedNumbers(d->GetValue("BlackPoint"), BlackPoint);
    ReadFixedNumbers(d->GetValue("Range"), Range);
  }
  static constexpr double rows[3][3] = {
      {3.240449, -1.537136, -0.498531}, {-0.969265, 1.876011, 0.041556}, {0.055643, -0.204026, 1.057229}};
  // K is one over the linear RGB of the white point, so that ToRGB brings L = 100, a = b = 0 to 1
  // in each channel. The matrix must stay equal to the one in ToRGB, or white would take on a
  // tint. A channel whose sum is 0 gets the factor 0, which avoids dividing by zero.
  for (int i = 0; i < 3; ++i) {
    const double p = rows[i][0] * WhitePoint[0] + rows[i][1] * WhitePoint[1] + rows[i][2] * WhitePoint[2];
    K[i] = p != 0 ? 1 / p : 0;
  }
}

void TznPDLabColorSpace::GetInitialColor(TznColorValues& Color) const {
  Color.fill(0);
  // The a and b parts are kept in their own units, not scaled to 0..1, and a Range that excludes 0
  // moves the start to its nearer end.
  Color[1] = ToFixed(InitialWithin(Range[0], Range[1]));
  Color[2] = ToFixed(InitialWithin(Range[2], Range[3]));
}

void TznPDLabColorSpace::GetDefaultRanges(std::array<double, kMaxColorComponents>& Mins,
                                          std::array<double, kMaxColorComponents>& Ranges, int32_t) const {
  Mins.fill(0);
  Ranges.fill(1);
  Mins[0] = 0;
  Ranges[0] = 100;
  Mins[1] = Range[0];
  // A width: with a Range of -100..100, byte 0 of a palette gives -100 and byte 255 gives -100 +
  // 200 = 100.
  Ranges[1] = Range[1] - Range[0];
  Mins[2] = Range[2];
  Ranges[2] = Range[3] - Range[2];
}

bool TznPDLabColorSpace::ToRGB(const TznColorValues& In, std::array<int32_t, 3>& RGB) const {
  static constexpr double rows[3][3] = {
      {3.240449, -1.537136, -0.498531}, {-0.969265, 1.876011, 0.041556}, {0.055643, -0.204026, 1.057229}};
  // The inverse of the CIE Lab curve: a cube, with a straight line for dark values that meets it
  // at 6/29.
  auto f = [](double u) { return u >= 6.0 / 29.0 ? u * u * u : (108.0 / 841.0) * (u - 4.0 / 29.0); };
  const double L = ToDouble(In[0]), a = ToDouble(In[1]), b = ToDouble(In[2]);
  // For L = 50 and a = b = 0, t is 66 / 116 = 0.569 and its cube 0.184. That times the white
  // point, scaled by K, leaves about 0.184 in each channel, and the root makes it 0.429.
  const double t = (L + 16) / 116;
  const double xyz[3] = {WhitePoint[0] * f(t + a / 500), WhitePoint[1] * f(t), WhitePoint[2] * f(t - b / 200)};
  for (int i = 0; i < 3; ++i) {
    const double v = K[i] * (rows[i][0] * xyz[0] + rows[i][1] * xyz[1] + rows[i][2] * xyz[2]);
    // Clipped before the root because a color outside the RGB gamut can make v negative, and its
    // root would be NaN. The clip also keeps the result within 0..kFixedOne.
    RGB[static_cast<size_t>(i)] = ToFixed(std::sqrt(ClipDouble(v)));
  }
  return true;
}

bool TznPDLabColorSpace::ToGray(const TznColorValues& In, int32_t& Gray) const {
  std::array<int32_t, 3> rgb{};
  ToRGB(In, rgb);
  static constexpr double w[3] = {0.299, 0.587, 0.114};
  Gray = WeightedGray(rgb, w);
  return true;
}

bool TznPDLabColorSpace::ToCMYK(const TznColorValues& In, std::array<int32_t, 4>& CMYK) const {
  std::array<int32_t, 3> rgb{};
  ToRGB(In, rgb);
  RGBToCMYK(rgb, CMYK);
  return true;
}

// ICCBased

TznPDICCBasedColorSpace::TznPDICCBasedColorSpace(TznPDDocument* Document_, TznPDBaseObject* Object_,
                                                 std::string Name_, int32_t Depth)
    : TznPDColorSpace(Document_, Object_, std::move(Name_)) {
  // Low and high ends alternate. The defaults are set before the early returns below, so the array
  // is filled even when the profile is unusable.
  for (size_t i = 0; i < Range.size(); i += 2) {
    Range[i] = 0;
    Range[i + 1] = 1;
  }
  TznPDArray* a = ArrayOf(Object_);
  TznPDBaseObject* profile = a ? a->GetItem(1) : nullptr;
  if (!profile || !profile->IsStream()) return;
  TznPDDictionary* d = static_cast<TznPDStream*>(profile)->GetDictionary();
  double n = 0;
  // The upper limit keeps N within the component arrays that GetInitialColor and the ranges are
  // indexed by.
  if (!d || !NumberValue(d->GetValue("N"), n) || n < 0 || n > kMaxColorComponents) return;
  N = static_cast<int32_t>(n);
  TznPDBaseObject* alt = d->GetValue("Alternate");
  // The profile's own data is not used for conversion; a device space stands in for it. Only the
  // three device names are accepted from Alternate. Anything else, such as a Lab array, gives way
  // to the device space that has N components, and for other values of N there is no alternate and
  // the conversions return false.
  if (alt && (alt->IsNameEqual("DeviceRGB") || alt->IsNameEqual("DeviceGray") || alt->IsNameEqual("DeviceCMYK"))) {
    Alternate = CreateAt(Document_, alt, {}, Depth + 1);
  } else if (N == 1) {
    Alternate = std::make_unique<TznPDDeviceGrayColorSpace>(Document_, nullptr, std::string());
  } else if (N == 3) {
    Alternate = std::make_unique<TznPDDeviceRGBColorSpace>(Document_, nullptr, std::string());
  } else if (N == 4) {
    Alternate = std::make_unique<TznPDDeviceCMYKColorSpace>(Document_, nullptr, std::string());
  } else {
    return;
  }
  if (TznPDArray* r = ArrayOf(d->GetValue("Range")); r && r->GetCount() >= 2 * N) {
    for (int32_t i = 0; i < 2 * N; ++i) {
      double v = 0;
      // An item that is no number leaves the default 0 or 1 in its place.
      if (NumberValue(r->GetItem(i), v)) Range[static_cast<size_t>(i)] = v;
    }
  }
}

void TznPDICCBasedColorSpace::GetInitialColor(TznColorValues& Color) const {
  Color.fill(0);
  for (int32_t i = 0; i < N; ++i) {
    const size_t u = static_cast<size_t>(i);
    Color[u] = ToFixed(InitialWithin(Range[2 * u], Range[2 * u + 1]));
  }
}

void TznPDICCBasedColorSpace::GetDefaultRanges(std::array<double, kMaxColorComponents>& Mins,
                                               std::array<double, kMaxColorComponents>& Ranges,
                                               int32_t MaxSample) const {
  if (Alternate)
    Alternate->GetDefaultRanges(Mins, Ranges, MaxSample);
  else
    TznPDColorSpace::GetDefaultRanges(Mins, Ranges, MaxSample);
}
bool TznPDICCBasedColorSpace::ToGray(const TznColorValues& In, int32_t& Gray) const {
  return Alternate && Alternate->ToGray(In, Gray);
}
bool TznPDICCBasedColorSpace::ToRGB(const TznColorValues& In, std::array<int32_t, 3>& RGB) const {
  return Alternate && Alternate->ToRGB(In, RGB);
}
bool TznPDICCBasedColorSpace::ToCMYK(const TznColorValues& In, std::array<int32_t, 4>& CMYK) const {
  return Alternate && Alternate->ToCMYK(In, CMYK);
}

// Indexed

TznPDIndexedColorSpace::TznPDIndexedColorSpace(TznPDDocument* Document_, TznPDBaseObject* Object_,
                                               std::string Name_, int32_t Depth)
    : TznPDColorSpace(Document_, Object_, std::move(Name_)) {
  TznPDArray* a = ArrayOf(Object_);
  if (!a || a->GetCount() != 4) return;
  // CreateAt falls back to DeviceRGB and never returns nullptr, so Base can be used below without
  // a check.
  Base = CreateAt(Document_, a->GetItem(1), {}, Depth + 1);
  TznPDBaseObject* hival = a->GetItem(2);
  if (!hival || !hival->IsInteger()) return;
  const int32_t high = static_cast<TznPDInteger*>(hival)->GetValue();
  if (high < 0 || high > 255) return;
  HighIndex = high;
  // One byte for each component of each entry: a highest index of 255 over an RGB base needs 256 *
  // 3 = 768. The lower bound of 0 keeps a negative count from becoming a huge size.
  const size_t need = static_cast<size_t>(high + 1) * static_cast<size_t>(std::max(Base->GetComponentCount(), 0));
  TznPDBaseObject* table = a->GetItem(3);
  if (table && table->IsStream()) {
    auto* s = static_cast<TznPDStream*>(table);
    // Copy builds a new space from the same stream object, so each reading has to reset it first.
    s->Reset();
    while (Lookup.size() < need) {
      const int32_t b = s->ReadByte();
      // A short stream keeps the entries it has, whereas a string that is too short leaves the
      // whole table empty, and every index then reads as 0.
      if (b < 0) break;
      Lookup.push_back(static_cast<char>(b));
    }
  } else if (table && table->IsString()) {
    auto* str = static_cast<TznPDString*>(table);
    if (str->IsHex()) {
      const std::vector<uint8_t> bytes = HexToBytes(str->GetValue());
      if (bytes.size() >= need) Lookup.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(need));
    } else if (str->GetValue().size() >= need) {
      Lookup = str->GetValue().substr(0, need);
    }
  }
}

void TznPDIndexedColorSpace::GetDefaultRanges(std::array<double, kMaxColorComponents>& Mins,
                                              std::array<double, kMaxColorComponents>& Ranges,
                                              int32_t MaxSample) const {
  Mins.fill(0);
  // The sample is the index itself: with MaxSample 15, sample 7 gives 7 / 15 * 15 = 7.
  Ranges.fill(MaxSample);
}

bool TznPDIndexedColorSpace::BaseColor(const TznColorValues& In, TznColorValues& Out) const {
  if (!Base) return false;
  const int32_t nb = Base->GetComponentCount();
  // Rounds to the nearest index, because ToFixed cuts fractions off and an index of 5 may arrive
  // slightly below 5, which floor alone would turn into 4.
  const int64_t index = static_cast<int64_t>(std::floor(ToDouble(In[0]) + 0.5));
  std::array<double, kMaxColorComponents> mins{}, ranges{};
  Base->GetDefaultRanges(mins, ranges, 255);
  Out.fill(0);
  for (int32_t i = 0; i < nb && i < kMaxColorComponents; ++i) {
    // Entries lie one after another: index 2 over an RGB base uses bytes 6, 7 and 8. Each byte is
    // then spread over the base's own range, so a Lab base gets its L, a and b units rather than
    // 0..1.
    const int64_t at = index * nb + i;
    // Indices beyond the table read as 0.
    const uint8_t byte = at >= 0 && static_cast<size_t>(at) < Lookup.size()
                             ? static_cast<uint8_t>(Lookup[static_cast<size_t>(at)])
                             : 0;
    const size_t u = static_cast<size_t>(i);
    Out[u] = ToFixed(mins[u] + (byte / 255.0) * ranges[u]);
  }
  return true;
}

bool TznPDIndexedColorSpace::ToGray(const TznColorValues& In, int32_t& Gray) const {
  TznColorValues c{};
  // BaseColor has to come first, since its true result is what proves that Base exists.
  return BaseColor(In, c) && Base->ToGray(c, Gray);
}
bool TznPDIndexedColorSpace::ToRGB(const TznColorValues& In, std::array<int32_t, 3>& RGB) const {
  TznColorValues c{};
  return BaseColor(In, c) && Base->ToRGB(c, RGB);
}
bool TznPDIndexedColorSpace::ToCMYK(const TznColorValues& In, std::array<int32_t, 4>& CMYK) const {
  TznColorValues c{};
  return BaseColor(In, c) && Base->ToCMYK(c, CMYK);
}

// Separation

TznPDSeparationColorSpace::TznPDSeparationColorSpace(TznPDDocument* Document_, TznPDBaseObject* Object_,
                                                     std::string Name_, int32_t Depth)
    : TznPDColorSpace(Document_, Object_, std::move(Name_)) {
  TznPDArray* a = ArrayOf(Object_);
  // A malformed array leaves no alternate; ToGray and ToCMYK then return false, while ToRGB
  // answers black.
  if (!a || a->GetCount() != 4) return;
  TznPDBaseObject* colorant = a->GetItem(1);
  if (!colorant || !colorant->IsName()) return;
  Colorant = static_cast<TznPDName*>(colorant)->GetValue();
  None = Colorant == "None";
  Alternate = CreateAt(Document_, a->GetItem(2), {}, Depth + 1);
  TintTransform = CreateFunction(a->GetItem(3));
}

void TznPDSeparationColorSpace::GetInitialColor(TznColorValues& Color) const {
  Color.fill(0);
  // The component is an amount of ink, so the full tint is 1.
  Color[0] = kFixedOne;
  const bool process = Colorant == "Black" || Colorant == "Cyan" || Colorant == "Magenta" || Colorant == "Yellow";
  if (!TintTransform && process && Alternate && Alternate->GetMode() == cmDeviceCMYK)
    Alternate->GetInitialColor(Color);
}

bool TznPDSeparationColorSpace::AlternateColor(const TznColorValues& In, TznColorValues& Out) const {
  if (!Alternate) return false;
  TznFunctionValues in{}, out{};
  in[0] = ToDouble(In[0]);
  if (TintTransform) TintTransform->Evaluate(in, out);
  // Slots the function does not fill stay 0. The alternate reads only as many components as it
  // has.
  for (size_t i = 0; i < Out.size(); ++i) Out[i] = ToFixed(out[i]);
  return true;
}

bool TznPDSeparationColorSpace::ToGray(const TznColorValues& In, int32_t& Gray) const {
  TznColorValues c{};
  return AlternateColor(In, c) && Alternate->ToGray(c, Gray);
}
bool TznPDSeparationColorSpace::ToCMYK(const TznColorValues& In, std::array<int32_t, 4>& CMYK) const {
  TznColorValues c{};
  return AlternateColor(In, c) && Alternate->ToCMYK(c, CMYK);
}
bool TznPDSeparationColorSpace::ToRGB(const TznColorValues& In, std::array<int32_t, 3>& RGB) const {
  // Without a tint function the alternate's initial color stands in. For the colorant "Black" the
  // tint goes into the fourth slot, so over DeviceCMYK a tint of 0.4 becomes (0, 0, 0, 0.4).
  if (!TintTransform && Alternate) {
    TznColorValues c{};
    Alternate->GetInitialColor(c);
    if (Colorant == "Black") c[3] = In[0];
    return Alternate->ToRGB(c, RGB);
  }
  if (TintTransform && Alternate) {
    TznColorValues c{};
    return AlternateColor(In, c) && Alternate->ToRGB(c, RGB);
  }
  RGB = {0, 0, 0};
  return true;
}

// DeviceN

TznPDDeviceNColorSpace::TznPDDeviceNColorSpace(TznPDDocument* Document_, TznPDBaseObject* Object_,
                                               std::string Name_, int32_t Depth)
    : TznPDColorSpace(Document_, Object_, std::move(Name_)) {
  TznPDArray* a = ArrayOf(Object_);
  if (!a || a->GetCount() < 4 || a->GetCount() > 5) return;
  TznPDArray* names = ArrayOf(a->GetItem(1));
  // Keeps Colorants within the fixed arrays that GetInitialColor and AlternateColor index by its
  // size.
  if (!names || names->GetCount() > kMaxColorComponents) return;
  for (int32_t i = 0; i < names->GetCount(); ++i) {
    TznPDBaseObject* n = names->GetItem(i);
    if (!n || !n->IsName()) {
      // A partly read list must not remain, as its size decides how many components the other
      // methods handle.
      Colorants.clear();
      return;
    }
    Colorants.push_back(static_cast<TznPDName*>(n)->GetValue());
  }
  Alternate = CreateAt(Document_, a->GetItem(2), {}, Depth + 1);
  TintTransform = CreateFunction(a->GetItem(3));
  // Unlike Separation, this space drops its alternate when there is no function, so the two are
  // either both present or both absent.
  if (!TintTransform) Alternate.reset();
}

void TznPDDeviceNColorSpace::GetInitialColor(TznColorValues& Color) const {
  Color.fill(0);
  for (size_t i = 0; i < Colorants.size(); ++i) Color[i] = kFixedOne;
}

bool TznPDDeviceNColorSpace::AlternateColor(const TznColorValues& In, TznColorValues& Out) const {
  if (!Alternate || !TintTransform) return false;
  TznFunctionValues in{}, out{};
  // Inputs follow the order of the names array: two colorants fill in[0] and in[1], and the rest
  // stay 0.
  for (size_t i = 0; i < Colorants.size(); ++i) in[i] = ToDouble(In[i]);
  TintTransform->Evaluate(in, out);
  for (size_t i = 0; i < Out.size(); ++i) Out[i] = ToFixed(out[i]);
  return true;
}

bool TznPDDeviceNColorSpace::ToGray(const TznColorValues& In, int32_t& Gray) const {
  TznColorValues c{};
  return AlternateColor(In, c) && Alternate->ToGray(c, Gray);
}
bool TznPDDeviceNColorSpace::ToRGB(const TznColorValues& In, std::array<int32_t, 3>& RGB) const {
  TznColorValues c{};
  return AlternateColor(In, c) && Alternate->ToRGB(c, RGB);
}
bool TznPDDeviceNColorSpace::ToCMYK(const TznColorValues& In, std::array<int32_t, 4>& CMYK) const {
  TznColorValues c{};
  return AlternateColor(In, c) && Alternate->ToCMYK(c, CMYK);
}

// Pattern

bool TznPDPatternColorSpace::ToGray(const TznColorValues&, int32_t& Gray) const {
  // The components are ignored; each conversion of this class answers black and reports success.
  Gray = 0;
  return true;
}
bool TznPDPatternColorSpace::ToRGB(const TznColorValues&, std::array<int32_t, 3>& RGB) const {
  RGB = {0, 0, 0};
  return true;
}
bool TznPDPatternColorSpace::ToCMYK(const TznColorValues&, std::array<int32_t, 4>& CMYK) const {
  // Black: full black ink, like the RGB and gray answers.
  CMYK = {0, 0, 0, kFixedOne};
  return true;
}

namespace {

std::unique_ptr<TznPDColorSpace> CreateAt(TznPDDocument* Document, TznPDBaseObject* Obj, const std::string& Name,
                                          int32_t Depth) {
  auto rgb = [&] { return std::make_unique<TznPDDeviceRGBColorSpace>(Document, Obj, Name); };
  // No object and too much nesting both end in DeviceRGB, so callers always get a space. Depth 8
  // is still read; 9 is not.
  if (!Obj || Depth > kMaxNesting) return rgb();
  std::string family;
  if (Obj->IsName()) {
    family = static_cast<TznPDName*>(Obj)->GetValue();
    if (family == "DeviceGray" || family == "G") return std::make_unique<TznPDDeviceGrayColorSpace>(Document, Obj, Name);
    if (family == "DeviceCMYK" || family == "CMYK")
      return std::make_unique<TznPDDeviceCMYKColorSpace>(Document, Obj, Name);
    return rgb();
  }
  TznPDBaseObject* head = nullptr;
  if (Obj->IsArray()) {
    head = static_cast<TznPDArray*>(Obj)->GetItem(0);
  } else if (TznPDDictionary* d = DictionaryOf(Obj)) {
    // A dictionary gives its family through ColorSpace, either directly as a name or as the first
    // item of an array.
    head = d->GetValue("ColorSpace");
    if (head && head->IsArray()) head = static_cast<TznPDArray*>(head)->GetItem(0);
  }
  // Without a name the family stays empty, matches none of the tests below and ends as DeviceRGB.
  if (head && head->IsName()) family = static_cast<TznPDName*>(head)->GetValue();
  if (family == "DeviceGray" || family == "G") return std::make_unique<TznPDDeviceGrayColorSpace>(Document, Obj, Name);
  if (family == "DeviceCMYK" || family == "CMYK")
    return std::make_unique<TznPDDeviceCMYKColorSpace>(Document, Obj, Name);
  if (family == "CalRGB") return std::make_unique<TznPDCalRGBColorSpace>(Document, Obj, Name);
  if (family == "CalGray") return std::make_unique<TznPDCalGrayColorSpace>(Document, Obj, Name);
  if (family == "Lab") return std::make_unique<TznPDLabColorSpace>(Document, Obj, Name);
  // Only the four families that build an inner space receive Depth. Each passes Depth + 1 on, and
  // that is what ends a chain of spaces referring to one another.
  if (family == "ICCBased") return std::make_unique<TznPDICCBasedColorSpace>(Document, Obj, Name, Depth);
  if (family == "Indexed" || family == "I")
    return std::make_unique<TznPDIndexedColorSpace>(Document, Obj, Name, Depth);
  if (family == "Separation") return std::make_unique<TznPDSeparationColorSpace>(Document, Obj, Name, Depth);
  if (family == "DeviceN") return std::make_unique<TznPDDeviceNColorSpace>(Document, Obj, Name, Depth);
  if (family == "Pattern") return std::make_unique<TznPDPatternColorSpace>(Document, Obj, Name);
  return rgb();
}

}  // namespace

std::unique_ptr<TznPDColorSpace> CreateColorSpace(TznPDDocument* Document, TznPDBaseObject* Obj,
                                                  const std::string& Name) {
  // The outermost space starts the count, and the result is never nullptr, even for a null Obj.
  return CreateAt(Document, Obj, Name, 0);
}

}  // namespace toolkit
