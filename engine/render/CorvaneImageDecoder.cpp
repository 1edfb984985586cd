// The image decoder: dictionary, filter chain, sample unpacking, colour
// spaces, masks, the image codecs and drawing.
#include "engine/render/CorvaneImageDecoder.h"
#include "engine/render/CorvaneMaskCache.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <exception>
#include <new>
#include <unordered_map>

#include "engine/core/CorvaneBoundedDecode.h"
#include "engine/core/CorvaneContentKey.h"
#include "engine/core/CorvaneFilters.h"
#include "engine/core/CorvaneFlate.h"
#include "engine/core/CorvaneNumbers.h"
#include "engine/images/CorvaneCCITT.h"
#include "engine/images/CorvaneJBIG2.h"
#include "engine/images/CorvaneJPEG.h"
#include "engine/images/CorvaneJpeg2000Bitmap.h"
#include "engine/images/CorvanePNG.h"
#include "engine/images/CorvaneTIFF.h"
#include "engine/images/ImageLimits.h"
#include "engine/render/CorvaneColorSpaces.h"
#include "engine/render/CorvaneInlineImage.h"
#include "engine/render/CorvanePicasso.h"
#include "engine/render/RenderLimits.h"
#include "platform/PlatColorProfile.h"
#include "platform/PlatTIFF.h"

namespace engine {

using render::AsArray;
using render::AsDictionary;
using render::AsName;
using render::AsNumeric;
using render::AsRef;
using render::AsStream;

namespace {

uint8_t ToByte(double V) {
  if (!(V > 0)) return 0;
  if (V >= 1) return 255;
  return static_cast<uint8_t>(std::nearbyint(V * 255));
}

// The numbers of an array text such as "[ 1 0 ]".
std::vector<double> NumbersOf(const std::string& Text) {
  std::vector<double> out;
  size_t i = 0;
  while (i < Text.size()) {
    while (i < Text.size() && (Text[i] == ' ' || Text[i] == '[' || Text[i] == ']' || Text[i] == '\n' ||
                               Text[i] == '\r' || Text[i] == '\t'))
      ++i;
    size_t j = i;
    while (j < Text.size() && Text[j] != ' ' && Text[j] != ']' && Text[j] != '\n' && Text[j] != '\r' &&
           Text[j] != '\t')
      ++j;
    if (j > i) out.push_back(PDFTextToFloat(std::string_view(Text).substr(i, j - i)));
    i = j;
  }
  return out;
}

std::unique_ptr<plat::TBitmap> GreyBitmap(int32_t W, int32_t H) {
  auto b = std::make_unique<plat::TBitmap>(W, H, plat::pf8bit);
  b->SetPalette(plat::GreyPalette());
  return b;
}

// Reads sample K (components counted across the row) of a row of Bits-bit
// samples, most significant bits first; samples past the data are 0.
class TSampleRow {
 public:
  TSampleRow(const std::string& Data, int32_t Bits) : data_(Data), bits_(Bits) {}
  void SetRow(int64_t Start) { start_ = Start; }
  uint32_t operator()(int64_t K) const {
    if (bits_ == 8) return Byte(start_ + K);
    if (bits_ == 16) return (Byte(start_ + 2 * K) << 8) | Byte(start_ + 2 * K + 1);
    const int64_t bit = K * bits_;
    uint32_t v = 0;
    int64_t b = bit;
    for (int32_t n = 0; n < bits_; ++n, ++b) v = (v << 1) | ((Byte(start_ + (b >> 3)) >> (7 - (b & 7))) & 1);
    return v;
  }

 private:
  uint32_t Byte(int64_t I) const {
    return I >= 0 && I < static_cast<int64_t>(data_.size()) ? static_cast<uint8_t>(data_[static_cast<size_t>(I)])
                                                            : 0;
  }
  const std::string& data_;
  int32_t bits_;
  int64_t start_ = 0;
};

enum TFamily { fGray, fRGB, fCMYK, fLab, fIndexed, fSeparation, fDeviceN, fUnknown };

TFamily FamilyOf(const std::string& Name) {
  if (Name == "DeviceGray") return fGray;
  if (Name == "DeviceRGB") return fRGB;
  if (Name == "DeviceCMYK") return fCMYK;
  if (Name == "Lab") return fLab;
  if (Name == "Indexed") return fIndexed;
  if (Name == "Separation") return fSeparation;
  if (Name == "DeviceN") return fDeviceN;
  return fUnknown;
}

// Components of one sample of a picture in a space of the family.
int32_t FamilyComponents(TFamily Family, const TPDFDeviceNColorSpace* DeviceN) {
  switch (Family) {
    case fRGB:
    case fLab:
      return 3;
    case fCMYK:
      return 4;
    case fDeviceN:
      return DeviceN ? std::max(1, DeviceN->ComponentCount) : 1;
    default:
      return 1;
  }
}

}  // namespace

// Turns rows of component levels (0..255 on each component's natural
// range, Decode already applied) into B,G,R pixels for one colour family.
class TPixelConverter {
 public:
  TPixelConverter(TPDFImageDecoder& D, TFamily Family, bool UseProfile) : d_(D), family_(Family) {
    auto* cm = D.ColorManager();
    switch (family_) {
      case fGray:
        if (UseProfile) icc_ = plat::SharedICCToSRGB(D.ICCProfile, plat::TProfileInput::Gray);
        break;
      case fRGB:
        if (UseProfile) icc_ = plat::SharedICCToSRGB(D.ICCProfile, plat::TProfileInput::RGB);
        break;
      case fCMYK:
        if (UseProfile) icc_ = plat::SharedICCToSRGB(D.ICCProfile, plat::TProfileInput::CMYK);
        break;
      case fSeparation:
        for (int v = 0; v < 256; ++v) {
          plat::TColor c = 0;
          if (D.SeparationSpace) {
            D.SeparationSpace->SetTint(v / 255.0);
            c = D.SeparationSpace->CurrentColor;
          }
          sep_[static_cast<size_t>(v)] = c;
        }
        break;
      case fLab:
        if (D.LabSpace && cm) D.LabSpace->ToColor(0, 0, 0, cm);
        break;
      default:
        break;
    }
    if (icc_ && !*icc_) {
      D.DecodeLog += "ICC profile does not fit the image's colours; device colours used\n";
      icc_.reset();
    }
    if (icc_) D.ICCProfile.clear();  // applied once
  }

  bool HasProfile() const { return icc_ != nullptr; }

  int32_t Components() const { return FamilyComponents(family_, d_.DeviceNSpace.get()); }

  // In: Pixels x Components() levels; Out: Pixels x 3 bytes B,G,R.
  void Convert(const uint8_t* In, uint8_t* Out, int32_t Pixels) {
    if (icc_) {
      icc_->Run(In, Out, Pixels);
      return;
    }
    auto* cm = d_.ColorManager();
    switch (family_) {
      case fGray:
        for (int32_t i = 0; i < Pixels; ++i) Out[3 * i] = Out[3 * i + 1] = Out[3 * i + 2] = In[i];
        break;
      case fRGB:
        for (int32_t i = 0; i < Pixels; ++i) {
          Out[3 * i] = In[3 * i + 2];
          Out[3 * i + 1] = In[3 * i + 1];
          Out[3 * i + 2] = In[3 * i];
        }
        break;
      case fCMYK:
        for (int32_t i = 0; i < Pixels; ++i) {
          const uint8_t* p = In + 4 * i;
          const uint32_t key = static_cast<uint32_t>(p[0]) | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
          if (!haveLast_ || key != lastKey_) {
            double r = 0, g = 0, b = 0;
            if (cm) cm->CMYKToRGB(p[0] / 255.0, p[1] / 255.0, p[2] / 255.0, p[3] / 255.0, r, g, b);
            last_ = {ToByte(b), ToByte(g), ToByte(r)};
            lastKey_ = key;
            haveLast_ = true;
          }
          std::memcpy(Out + 3 * i, last_.data(), 3);
        }
        break;
      case fLab:
        for (int32_t i = 0; i < Pixels; ++i) {
          const uint8_t* p = In + 3 * i;
          const uint32_t key = static_cast<uint32_t>(p[0]) | (p[1] << 8) | (p[2] << 16);
          auto it = cache_.find(key);
          if (it == cache_.end()) {
            plat::TColor c = 0;
            if (d_.LabSpace && cm)
              c = d_.LabSpace->ToColor(p[0] * 100.0 / 255, d_.LabSpace->DecodeA(p[1], 255),
                                       d_.LabSpace->DecodeB(p[2], 255), cm);
            if (cache_.size() > 65536) cache_.clear();
            it = cache_.emplace(key, c).first;
          }
          PutColor(Out + 3 * i, it->second);
        }
        break;
      case fSeparation:
        for (int32_t i = 0; i < Pixels; ++i) PutColor(Out + 3 * i, sep_[In[i]]);
        break;
      case fDeviceN: {
        const int32_t n = Components();
        TPDFDeviceNColor tints(static_cast<size_t>(n));
        std::string key(static_cast<size_t>(n), '\0');
        for (int32_t i = 0; i < Pixels; ++i) {
          const uint8_t* p = In + static_cast<size_t>(n) * i;
          key.assign(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
          auto it = tintCache_.find(key);
          if (it == tintCache_.end()) {
            plat::TColor c = 0;
            if (d_.DeviceNSpace) {
              for (int32_t j = 0; j < n; ++j) tints[static_cast<size_t>(j)] = p[j] / 255.0;
              d_.DeviceNSpace->SetTints(tints);
              c = d_.DeviceNSpace->CurrentColor;
            }
            if (tintCache_.size() > 65536) tintCache_.clear();
            it = tintCache_.emplace(key, c).first;
          }
          PutColor(Out + 3 * i, it->second);
        }
        break;
      }
      default:
        std::memset(Out, 0, static_cast<size_t>(Pixels) * 3);
        break;
    }
  }

 private:
  static void PutColor(uint8_t* Out, plat::TColor C) {
    Out[0] = plat::GetBValue(C);
    Out[1] = plat::GetGValue(C);
    Out[2] = plat::GetRValue(C);
  }

  TPDFImageDecoder& d_;
  TFamily family_;
  std::shared_ptr<const plat::TICCToSRGB> icc_;
  std::array<plat::TColor, 256> sep_{};
  std::unordered_map<uint32_t, plat::TColor> cache_;
  std::unordered_map<std::string, plat::TColor> tintCache_;
  std::array<uint8_t, 3> last_{};
  uint32_t lastKey_ = 0;
  bool haveLast_ = false;
};

// ---------------------------------------------------------------------------
// Life cycle

TPDFImageDecoder::TPDFImageDecoder()
    : Bitmap(std::make_unique<plat::TBitmap>()), OwnColorManager_(std::make_unique<TPDFSimpleColorManager>()) {
  ColorManager_ = OwnColorManager_.get();
}

TPDFImageDecoder::~TPDFImageDecoder() = default;

void TPDFImageDecoder::SetColorManager(TPDFSimpleColorManager* Manager) {
  if (!Manager) return;
  OwnColorManager_.reset();
  ColorManager_ = Manager;
}

void TPDFImageDecoder::ReleaseSources() {
  Image = nullptr;
  Structure = nullptr;
  FilterObj_ = ParmsObj_ = nullptr;
  OnLookupObject = nullptr;
  OnBeforeStream = OnAfterStream = nullptr;
  MaskCache = nullptr;
  // The caller's colour manager goes with its renderer; drawing converts
  // no colours.
  ColorManager_ = OwnColorManager_.get();
  if (SeparationSpace) SeparationSpace->OnResolveReference = nullptr, SeparationSpace->ColorManager = ColorManager_;
  if (DeviceNSpace) DeviceNSpace->OnResolveReference = nullptr, DeviceNSpace->ColorManager = ColorManager_;
  if (LabSpace) LabSpace->OnResolveReference = nullptr;
}

void TPDFImageDecoder::Log(const std::string& Message) {
  DecodeLog += Message;
  DecodeLog += '\n';
}

TPDFObject* TPDFImageDecoder::ResolveObject(TPDFObject* Obj) {
  return PDFResolve(Obj, OnLookupObject);
}

void TPDFImageDecoder::Refuse(const std::string& Message) {
  Log(Message);
  RefusalLog = Message;
  Refused = true;
}

bool TPDFImageDecoder::FitsSizeCap(int64_t W, int64_t H, int32_t Bits) {
  // Rows are padded to 4 bytes, as the bitmap keeps them.
  const int64_t rowBytes = (W * Bits + 31) / 32 * 4;
  return W <= plat::kMaxBitmapSide && H <= plat::kMaxBitmapSide && rowBytes * H <= kMaxImageBytes;
}

bool TPDFImageDecoder::CheckSize(int64_t W, int64_t H, const char* What, int32_t Bits) {
  if (W <= 0 || H <= 0) {
    Log(std::string(What) + ": no pixels (" + std::to_string(W) + " x " + std::to_string(H) + ")");
    return false;
  }
  if (!FitsSizeCap(W, H, Bits)) {
    Refuse(std::string(What) + ": " + std::to_string(W) + " x " + std::to_string(H) +
           " pixels is past the image size cap; not decoded");
    return false;
  }
  return true;
}

int32_t TPDFImageDecoder::DecodedBits(bool BlackAndWhite) const {
  if (ImageMask_ || IsMaskDecoder) return 8;  // coverage or alpha
  return BlackAndWhite ? 1 : 24;
}

// ---------------------------------------------------------------------------
// Dictionary

void TPDFImageDecoder::LoadFromObject(TPDFStream* Stream, TPDFStructure* Owner) {
  Image = Stream;
  Structure = Owner ? Owner : (Stream ? Stream->Owner : nullptr);
  if (!Stream) return;
  try {
    ReadImageDictionary();
  } catch (const std::bad_alloc&) {
    Refuse("image decoding failed: out of memory");
  } catch (const plat::EOutOfResources& e) {
    Refuse(std::string("image decoding failed: ") + e.what());
  } catch (const std::exception& e) {
    Log(std::string("image decoding failed: ") + e.what());
  }
}

void TPDFImageDecoder::ReadImageDictionary() {
  TPDFDictionary* dict = Image->Dictionary();
  if (!dict) return;
  auto value = [&](std::string_view Key) { return ResolveObject(dict->GetValue(Key, false)); };
  auto integer = [&](std::string_view Key) {
    TPDFNumeric* n = AsNumeric(value(Key));
    return n ? render::RoundInt(n->Value()) : 0;
  };
  Width = integer("Width");
  Height = integer("Height");
  if (TPDFArray* d = AsArray(value("Decode"))) {
    // Kept as text of its numbers, items given by reference read as what
    // they name.
    Decode = "[";
    for (TPDFObject* item : d->Items()) {
      TPDFObject* v = ResolveObject(item);
      Decode += ' ';
      Decode += AsNumeric(v) ? v->WriteToString() : std::string("0");
    }
    Decode += " ]";
  }
  TPDFObject* parms = value("DecodeParms");
  if (AsDictionary(parms))
    DecodeParms = "[ " + parms->WriteToString() + " ]";
  else if (AsArray(parms))
    DecodeParms = parms->WriteToString();
  ParmsObj_ = parms;
  ColorSpace = ResolveColorSpace(value("ColorSpace"));
  auto* imageMask = dynamic_cast<TPDFBoolean*>(value("ImageMask"));
  const bool isMask = imageMask && imageMask->Value();
  if (TPDFNumeric* n = AsNumeric(value("BitsPerComponent")))
    BitsPerComponent = render::RoundInt(n->Value());
  else
    BitsPerComponent = isMask ? 1 : 0;
  if (isMask) {
    // A stencil mask is one-bit whatever BitsPerComponent says.
    BitsPerComponent = 1;
    ImageMask_ = true;
    if (IsMaskDecoder)
      ColorSpace = "DeviceGray";
    else
      MaskKind = mkStencil;
  }
  SMaskInData_ = integer("SMaskInData");
  TPDFObject* filter = value("Filter");
  if (filter) Filter = filter->WriteToString();
  FilterObj_ = filter;
  // The stored bytes are read where the stream holds them (a long raw
  // picture shown smaller is decoded from them row by row); the decoder
  // takes a copy only where a codec or the whole samples need one.
  Data.clear();
  Stored_ = &Image->Data;
  struct TKeep {
    TPDFImageDecoder& D;
    ~TKeep() { D.Stored_ = nullptr; }
  } keep{*this};
  if (!ColorSpaceDecodable()) return;
  if (!IsMaskDecoder) ReadMasks(dict);
  if (MaskMissing_ && !ExtractionMode) {
    // Nothing of the picture is drawn: its data is not decoded (pictures
    // handed out as they are go without their mask).
    Stored_ = nullptr;
    std::string().swap(Data);
    return;
  }
  DecodeFilters();
  KeepStored();
}

void TPDFImageDecoder::KeepStored() {
  if (!Stored_) return;
  const std::string* stored = Stored_;
  Stored_ = nullptr;
  Data = *stored;
}

bool TPDFImageDecoder::ColorSpaceDecodable() {
  // A DeviceN space of more colorants than a sample may carry is refused
  // before any of the data is decoded.
  if (ImageMask_ || FamilyOf(ColorSpace) != fDeviceN) return true;
  if (DeviceNColorants_ >= 1 && DeviceNColorants_ <= kMaxImageComponents) return true;
  Log("image with " + std::to_string(DeviceNColorants_) + " components not decoded");
  Stored_ = nullptr;
  Data.clear();
  Decoded = false;
  return false;
}

int32_t TPDFImageDecoder::SampleComponents() const {
  return ImageMask_ ? 1 : FamilyComponents(FamilyOf(ColorSpace), DeviceNSpace.get());
}

int64_t TPDFImageDecoder::SampleBytes() const {
  const int32_t bpc = BitsPerComponent;
  if (bpc < 1 || bpc > 16 || Width <= 0 || Height <= 0) return 0;
  return (int64_t{SampleComponents()} * Width * bpc + 7) / 8 * Height;
}

void TPDFImageDecoder::ParseTextObjects(const std::string& FilterText, const std::string& ParmsText) {
  Own_ = std::make_unique<TPDFStructure>();
  FilterObj_ = FilterText.empty() ? nullptr : Own_->ParseText(FilterText);
  ParmsObj_ = ParmsText.empty() ? nullptr : Own_->ParseText(ParmsText);
}

// ---------------------------------------------------------------------------
// Colour spaces

std::string TPDFImageDecoder::ResolveColorSpace(TPDFObject* Obj) {
  // The Indexed base goes through here as well; the depth bounds a chain
  // of Indexed spaces.
  static thread_local int32_t depth = 0;
  if (depth >= kMaxColorSpaceDepth) return std::string();
  struct TDepth {
    TDepth() { ++depth; }
    ~TDepth() { --depth; }
  } guard;

  Obj = ResolveObject(Obj);
  if (TPDFName* n = AsName(Obj)) {
    const std::string& v = n->Value();
    // Inline abbreviations and the calibrated names read as device spaces.
    if (v == "G" || v == "CalGray") return "DeviceGray";
    if (v == "RGB" || v == "CalRGB") return "DeviceRGB";
    if (v == "CMYK") return "DeviceCMYK";
    return v;
  }
  TPDFArray* arr = AsArray(Obj);
  if (!arr || arr->Count() == 0) return std::string();
  TPDFName* first = AsName(ResolveObject(arr->ItemAt(0)));
  if (!first) return std::string();
  const std::string& fam = first->Value();
  if (fam == "DeviceGray" || fam == "CalGray" || fam == "G") return "DeviceGray";
  if (fam == "DeviceRGB" || fam == "CalRGB" || fam == "RGB") return "DeviceRGB";
  if (fam == "DeviceCMYK" || fam == "CMYK") return "DeviceCMYK";
  if (fam == "Indexed" || fam == "I") {
    BaseColorSpace = arr->Count() > 1 ? ResolveColorSpace(arr->ItemAt(1)) : std::string();
    TPDFNumeric* hi = arr->Count() > 2 ? AsNumeric(ResolveObject(arr->ItemAt(2))) : nullptr;
    HiVal = hi ? render::RoundInt(hi->Value()) : -1;
    if (arr->Count() > 3) {
      TPDFObject* item = arr->ItemAt(3);
      TPDFObject* table = ResolveObject(item);
      if (auto* s = dynamic_cast<TPDFString*>(table)) {
        Lookup = s->Value();
      } else if (TPDFStream* st = AsStream(table)) {
        TPDFIndRef* ref = AsRef(item);
        if (ref && OnBeforeStream) OnBeforeStream(st, ref);
        Lookup = st->DecodedData();
        if (ref && OnAfterStream) OnAfterStream(st, ref);
      }
    }
    return "Indexed";
  }
  if (fam == "ICCBased") {
    std::string result;
    if (arr->Count() >= 2) {
      if (TPDFStream* st = AsStream(ResolveObject(arr->ItemAt(1)))) {
        ICCProfile = st->DecodedData();
        TPDFDictionary* d = st->Dictionary();
        if (d) {
          TPDFObject* alt = ResolveObject(d->GetValue("Alternate", false));
          if (TPDFName* an = AsName(alt)) result = ResolveColorSpace(an);
          TPDFNumeric* n = AsNumeric(ResolveObject(d->GetValue("N", false)));
          ICCComponents = n ? render::RoundInt(n->Value()) : 0;
          if (result.empty() || FamilyOf(result) == fUnknown) {
            if (ICCComponents == 1) result = "DeviceGray";
            if (ICCComponents == 3) result = "DeviceRGB";
            if (ICCComponents == 4) result = "DeviceCMYK";
          }
        }
      }
    }
    return result;
  }
  auto lookup = [this](TPDFIndRef* Ref) -> TPDFObject* { return OnLookupObject ? OnLookupObject(Ref) : Ref->Resolve(); };
  if (fam == "DeviceN") {
    TPDFArray* names = arr->Count() > 1 ? AsArray(ResolveObject(arr->ItemAt(1))) : nullptr;
    DeviceNColorants_ = names ? names->Count() : 0;
    DeviceNSpace = std::make_unique<TPDFDeviceNColorSpace>(ColorManager_);
    DeviceNSpace->OnResolveReference = lookup;
    DeviceNSpace->LoadFromArray(arr);
    return "DeviceN";
  }
  if (fam == "Lab") {
    LabSpace = std::make_unique<TPDFLabColorSpace>();
    LabSpace->OnResolveReference = lookup;
    LabSpace->LoadFromArray(arr);
    return "Lab";
  }
  if (fam == "Separation") {
    SeparationSpace = std::make_unique<TPDFSeparationColorSpace>(ColorManager_);
    SeparationSpace->OnResolveReference = lookup;
    SeparationSpace->LoadFromArray(arr);
    return "Separation";
  }
  return std::string();
}

// ---------------------------------------------------------------------------
// Masks

void TPDFImageDecoder::ReadMasks(TPDFDictionary* Dict) {
  // What decoding the mask reads: its dictionary followed through its
  // references and its stored bytes (TContentKey), and the size it is
  // shown at. Empty when the mask is not to be kept.
  auto maskKey = [&](TPDFStream* Stream, uint8_t Kind) {
    if (!MaskCache || !Stream->Dictionary()) return std::string();
    TContentKey key([this](TPDFIndRef* Ref) { return OnLookupObject ? OnLookupObject(Ref) : Ref->Resolve(); });
    key.AddText("mask");
    key.AddText(std::string(1, static_cast<char>(Kind)));
    key.AddNumber(ShownPixelsW);
    key.AddNumber(ShownPixelsH);
    key.AddNumber(ColorManager_ && ColorManager_->PolynomialCMYK ? 1 : 0);
    key.Add(Stream);
    return key.Finish();
  };
  auto loadMask = [&](TPDFStream* Stream, TPDFIndRef* Ref, bool WithEvents, uint8_t Kind) {
    // A mask decoded for another picture serves again.
    std::string key;
    try {
      key = maskKey(Stream, Kind);
    } catch (const std::exception&) {
      key.clear();  // an entry without PDF text: the mask is decoded
    }
    if (!key.empty()) {
      if (const TDecodedMaskCache::TMask* kept = MaskCache->Find(key)) {
        if (!kept->Log.empty()) Log(kept->Log);
        MaskBitmap = std::make_unique<plat::TBitmap>();
        MaskBitmap->Assign(kept->Alpha);
        MaskDecode = kept->Decode;
        MaskKind = Kind;
        return;
      }
    }
    TPDFImageDecoder mask;
    mask.IsMaskDecoder = true;
    mask.SetColorManager(ColorManager_);
    // The mask is shown where the image is: a large one is reduced alike.
    mask.ShownPixelsW = ShownPixelsW;
    mask.ShownPixelsH = ShownPixelsH;
    if (WithEvents) {
      mask.OnLookupObject = OnLookupObject;
      mask.OnBeforeStream = OnBeforeStream;
      mask.OnAfterStream = OnAfterStream;
    }
    if (WithEvents && Ref && OnBeforeStream) OnBeforeStream(Stream, Ref);
    mask.LoadFromObject(Stream, Structure);
    if (WithEvents && Ref && OnAfterStream) OnAfterStream(Stream, Ref);
    const std::string log =
        mask.DecodeLog.empty() ? std::string() : "mask: " + mask.DecodeLog.substr(0, mask.DecodeLog.size() - 1);
    const bool had = mask.Decoded && mask.Bitmap && !mask.Bitmap->GetEmpty();
    if (!log.empty() && had) Log(log);
    if (had) {
      MaskBitmap = std::move(mask.Bitmap);
      MaskDecode = mask.Decode;
      MaskKind = Kind;
      // A mask reduced to the size shown is decoded again for a placement
      // that shows more of it.
      if (mask.Reduction_ > 1) MaskFullW_ = mask.Width, MaskFullH_ = mask.Height;
      if (!key.empty() && !mask.Refused) MaskCache->Add(key, *MaskBitmap, MaskDecode, log);
      return;
    }
    // A mask that cannot be had hides its picture: drawn without it, the
    // picture would show what the mask keeps out. One refused for its size
    // or for memory is a picture refused.
    MaskMissing_ = true;
    const std::string reason = mask.Refused ? mask.RefusalLog : mask.DecodeLog.substr(0, mask.DecodeLog.find('\n'));
    const std::string why = "mask not decoded" + (reason.empty() ? std::string() : " (" + reason + ")") +
                            (ExtractionMode ? "" : "; the picture is not drawn");
    if (mask.Refused && !ExtractionMode) Refuse(why);
    else Log(why);
  };
  if (MaskKind == mkNone) {
    TPDFObject* raw = Dict->GetValue("SMask", false);
    if (TPDFStream* st = AsStream(ResolveObject(raw))) loadMask(st, AsRef(raw), true, mkSoftMask);
  }
  if (MaskKind == mkNone && !MaskMissing_) {
    TPDFObject* raw = Dict->GetValue("Mask", false);
    TPDFObject* m = ResolveObject(raw);
    if (TPDFStream* st = AsStream(m)) {
      loadMask(st, AsRef(raw), false, mkMaskStream);
    } else if (TPDFArray* a = AsArray(m)) {
      ColorKey.clear();
      for (int32_t i = 0; i < a->Count() && i < 2 * kMaxImageComponents; ++i) {
        TPDFNumeric* n = AsNumeric(ResolveObject(a->ItemAt(i)));
        ColorKey.push_back(n ? n->Value() : 0);
      }
      MaskKind = mkColorKey;
    }
  }
}

// ---------------------------------------------------------------------------
// Filter chain

void TPDFImageDecoder::DecodeFilters() {
  std::vector<TPDFObject*> filters;
  TPDFObject* f = ResolveObject(FilterObj_);
  if (TPDFName* n = AsName(f)) {
    filters.push_back(n);
  } else if (TPDFArray* a = AsArray(f)) {
    for (TPDFObject* item : a->Items()) filters.push_back(ResolveObject(item));
  }
  if (filters.size() > kMaxFiltersPerStream) {
    Log("image filter chain of " + std::to_string(filters.size()) + " filters refused");
    return;
  }
  std::vector<TPDFObject*> parms;
  TPDFObject* p = ResolveObject(ParmsObj_);
  if (TPDFArray* a = AsArray(p)) {
    for (TPDFObject* item : a->Items()) parms.push_back(ResolveObject(item));
  } else if (AsDictionary(p)) {
    parms.push_back(p);
  }
  parms.resize(filters.size(), nullptr);

  std::string imageFilter;
  TPDFDictionary* imageParms = nullptr;
  TPDFObject* globals = nullptr;
  // The filters that undo an encoding, in order; the image filter (the last
  // one named) hands the result to its codec.
  std::vector<TPDFFilterStep> steps;
  for (size_t i = 0; i < filters.size(); ++i) {
    TPDFName* name = AsName(filters[i]);
    if (!name) continue;
    const std::string& fn = name->Value();
    TPDFDictionary* pd = AsDictionary(ResolveObject(parms[i]));
    auto parm = [&](std::string_view Key, int32_t Def) {
      if (!pd) return Def;
      TPDFNumeric* n = AsNumeric(ResolveObject(pd->GetValue(Key, false)));
      return n ? render::RoundInt(n->Value()) : Def;
    };
    auto predictor = [&](TPDFFilterStep& Step) {
      Step.Predictor.Predictor = parm("Predictor", 1);
      Step.Predictor.Colors = parm("Colors", 1);
      Step.Predictor.BitsPerComponent = parm("BitsPerComponent", 8);
      Step.Predictor.Columns = parm("Columns", 1);
    };
    TPDFFilterStep step;
    if (fn == "LZWDecode" || fn == "LZW") {
      step.Kind = TPDFFilterStepKind::kLZW;
      step.EarlyChange = parm("EarlyChange", 1) == 1;
      if (parm("Predictor", 0) >= 1) predictor(step);
    } else if (fn == "RunLengthDecode" || fn == "RL") {
      step.Kind = TPDFFilterStepKind::kRunLength;
    } else if (fn == "FlateDecode" || fn == "Fl") {
      step.Kind = TPDFFilterStepKind::kFlate;
      if (pd) predictor(step);
    } else if (fn == "ASCIIHexDecode" || fn == "AHx") {
      step.Kind = TPDFFilterStepKind::kASCIIHex;
    } else if (fn == "ASCII85Decode" || fn == "A85") {
      step.Kind = TPDFFilterStepKind::kASCII85;
    } else {
      if (fn == "DCTDecode" || fn == "DCT" || fn == "JPEGDecode") {
        imageFilter = "DCTDecode";
        imageParms = pd;
        DCTColorTransform_ = parm("ColorTransform", -1);
      } else if (fn == "CCITTFaxDecode" || fn == "CCF") {
        imageFilter = "CCITTFaxDecode";
        imageParms = pd;
      } else if (fn == "JBIG2Decode") {
        imageFilter = "JBIG2Decode";
        imageParms = pd;
        globals = pd ? pd->GetValue("JBIG2Globals", false) : nullptr;
      } else if (fn == "JPXDecode") {
        imageFilter = "JPXDecode";
        imageParms = pd;
      } else {
        Log("unknown image filter " + fn + " skipped");
      }
      continue;
    }
    steps.push_back(step);
  }

  // Fax images and one-bit grey samples keep one bit per pixel.
  const bool blackAndWhite = imageFilter == "CCITTFaxDecode" ||
                             (imageFilter.empty() && BitsPerComponent == 1 && ColorSpace == "DeviceGray" &&
                              MaskKind != mkColorKey && ICCProfile.empty());
  // The cap is checked against what the decode will hold. A JBIG2 page is
  // drawn at its size within the declared picture; without a declared size
  // the page's own size stands, checked once decoded. A JPEG is checked on
  // its own header, at the scale it will be decoded at. Two-level pictures
  // shown smaller are reduced while their rows come in: only their one-bit
  // samples (a JBIG2 page) are ever held whole.
  const bool bilevelCodec = imageFilter == "JBIG2Decode" || imageFilter == "CCITTFaxDecode";
  const bool jbig2OwnSize = imageFilter == "JBIG2Decode" && (Width <= 0 || Height <= 0);
  int32_t shownW = 0, shownH = 0;
  const int32_t bits = bilevelCodec && BilevelShownSmaller(Width, Height, shownW, shownH)
                           ? 1
                           : DecodedBits(blackAndWhite || bilevelCodec);
  SampleW_ = Width, SampleH_ = Height, SampleBits_ = BitsPerComponent;
  // A large picture shown smaller is decoded a row at a time at a fraction
  // of its size; one past the cap at its own size is decoded at the least
  // fraction that fits.
  int32_t factor = 1;
  const bool reducible = imageFilter.empty() && Width > 0 && Height > 0 &&
                         int64_t{Width} * Height <= kMaxReducedSourcePixels;
  if (reducible) factor = SampleReduction();
  if (reducible && factor == 1 && !FitsSizeCap(Width, Height, bits) && CanDecodeReduced()) {
    while (factor < std::max(Width, Height) &&
           !FitsSizeCap((Width + factor - 1) / factor, (Height + factor - 1) / factor, DecodedBits(false)))
      ++factor;
    if (factor > 1)
      Log("image: " + std::to_string(Width) + " x " + std::to_string(Height) +
          " pixels is past the image size cap; decoded at 1/" + std::to_string(factor) + " of its size");
  }
  if (factor > 1) {
    if (!CheckSize((Width + factor - 1) / factor, (Height + factor - 1) / factor, "image", DecodedBits(false)))
      return;
  } else if (imageFilter == "DCTDecode" && Width > 0 && Height > 0) {
    // Checked on the JPEG's own header, at the scale it is decoded at.
  } else if (!jbig2OwnSize && !CheckSize(Width, Height, "image", bits)) {
    return;
  }
  const std::string& stored = Stored_ ? *Stored_ : Data;
  if (factor > 1) {
    DecodeReduced(steps, factor, stored);
    Stored_ = nullptr;
  } else {
    // Raw samples are decoded only as far as the picture's rows reach; the
    // data of a codec is decoded whole (under the stream cap).
    const size_t need = imageFilter.empty() ? static_cast<size_t>(SampleBytes()) : SIZE_MAX;
    if (!steps.empty() || need < stored.size()) {
      TPDFBoundedDecodeResult decoded = DecodeFilterSteps(stored, steps, need);
      Stored_ = nullptr;
      Data = std::move(decoded.Data);
      LogFilterStatus(steps, decoded.Status);
    }
  }
  KeepStored();
  if (imageFilter.empty() && Unpacked_)
    Decoded = true;
  else if (imageFilter.empty())
    UnpackSamples();
  else if (imageFilter == "DCTDecode")
    DecodeDCT();
  else if (imageFilter == "CCITTFaxDecode")
    DecodeCCITT(imageParms);
  else if (imageFilter == "JPXDecode")
    DecodeJPX();
  else
    DecodeJBIG2(globals);
}

void TPDFImageDecoder::LogFilterStatus(const std::vector<TPDFFilterStep>& Steps,
                                       const std::vector<TPDFDecodeStatus>& Status) {
  for (size_t i = 0; i < Steps.size() && i < Status.size(); ++i) {
    const TPDFDecodeStatus st = Status[i];
    if (st == TPDFDecodeStatus::kOk) continue;
    switch (Steps[i].Kind) {
      case TPDFFilterStepKind::kLZW:
        Log("LZWDecode: data damaged or cut at the size cap");
        break;
      case TPDFFilterStepKind::kRunLength:
        if (st == TPDFDecodeStatus::kOutputCapped) Log("RunLengthDecode: output cut at the size cap");
        break;
      case TPDFFilterStepKind::kFlate:
        if (Steps[i].Predictor.Predictor <= 1) Log("FlateDecode: data damaged, cut short or past the size cap");
        break;
      default:
        break;
    }
  }
}

bool TPDFImageDecoder::CanDecodeReduced() const {
  // Stencils (whose coverage is drawn at the size shown) and pictures
  // handed out as they are stay whole, as do samples the reduction does not
  // read.
  if (ImageMask_ || ExtractionMode || BitsPerComponent < 1 || BitsPerComponent > 16) return false;
  return IsMaskDecoder || FamilyOf(ColorSpace) != fUnknown;
}

int32_t TPDFImageDecoder::SampleReduction() const {
  // Pictures kept for other outputs stay whole, as do pictures of few
  // pixels and any picture whose shown size is unknown.
  if (KeepBitmap || !CanDecodeReduced()) return 1;
  if (!(ShownPixelsW > 0) || !(ShownPixelsH > 0)) return 1;
  if (int64_t{Width} * Height < kMinReducedJPEGPixels) return 1;
  // The largest factor that leaves at least the pixels shown.
  const double fx = std::floor(Width / std::ceil(ShownPixelsW));
  const double fy = std::floor(Height / std::ceil(ShownPixelsH));
  if (!(fx >= 2) || !(fy >= 2)) return 1;
  return static_cast<int32_t>(std::min({fx, fy, static_cast<double>(std::max(Width, Height))}));
}

void TPDFImageDecoder::DecodeReduced(const std::vector<TPDFFilterStep>& Steps, int32_t Factor,
                                     const std::string& Stored) {
  const int32_t W = Width, H = Height, bpc = BitsPerComponent, f = Factor;
  const int32_t n = SampleComponents();
  const int32_t w = (W + f - 1) / f, h = (H + f - 1) / f;
  const uint32_t maxV = (1u << bpc) - 1;
  // Palette indexes do not average: each sample becomes its colour first.
  // A colour key is tested on the raw samples, and a box's colour is the
  // mean of the samples it leaves, its alpha the share it leaves.
  const bool indexed = !IsMaskDecoder && FamilyOf(ColorSpace) == fIndexed;
  const bool keying = MaskKind == mkColorKey && !IsMaskDecoder;
  const bool keyed = keying && ColorKeyFits(n);
  std::vector<std::array<uint8_t, 3>> colours;
  if (indexed) colours = SampleColours(maxV);
  const int32_t m = indexed ? 3 : n;  // components summed per pixel
  const int64_t rowBytes = (static_cast<int64_t>(n) * W * bpc + 7) / 8;
  const int64_t outRowBytes = static_cast<int64_t>(m) * w;
  std::string out;
  if (indexed)
    Bitmap = std::make_unique<plat::TBitmap>(w, h, plat::pf24bit);
  else
    out.assign(static_cast<size_t>(outRowBytes * h), '\0');
  if (keyed) MaskBitmap = GreyBitmap(w, h);
  std::string src(static_cast<size_t>(rowBytes), '\0');
  const TSampleRow sample(src, bpc);
  std::vector<uint64_t> sums(static_cast<size_t>(w) * m, 0);
  // Pixels each box column kept (those the key leaves).
  std::vector<uint32_t> kept(keyed ? static_cast<size_t>(w) : 0, 0);
  auto inKey = [&](int32_t X) {
    for (int32_t c = 0; c < n; ++c) {
      const double s = sample(static_cast<int64_t>(X) * n + c);
      if (!(s >= ColorKey[2 * c] && s <= ColorKey[2 * c + 1])) return false;
    }
    return true;
  };
  // A palette index the key leaves out, by value.
  std::vector<uint8_t> keyedOut;
  if (indexed && keyed) {
    keyedOut.resize(static_cast<size_t>(maxV) + 1);
    for (uint32_t v = 0; v <= maxV; ++v) keyedOut[v] = v >= ColorKey[0] && v <= ColorKey[1];
  }
  TPDFFilterChainReader chain(Stored, Steps, static_cast<size_t>(rowBytes * H));
  int64_t got = 0;
  bool ended = false, blank = false;
  for (int32_t y = 0; y < H; ++y) {
    const int32_t oy = y / f, boxRows = std::min(f, H - oy * f);
    if (!ended) {
      const size_t r = chain.Read(reinterpret_cast<uint8_t*>(src.data()), src.size());
      got += static_cast<int64_t>(r);
      if (r < src.size()) {
        std::fill(src.begin() + static_cast<std::ptrdiff_t>(r), src.end(), '\0');
        ended = true;
      }
    } else if (!blank) {
      // Rows past the data's end are zero samples.
      std::fill(src.begin(), src.end(), '\0');
      blank = true;
    }
    // Each box column adds this row's pixels to its sums; zero rows add
    // nothing to a box of levels.
    const bool adds = indexed || keyed || !blank;
    for (int32_t ox = 0, x = 0; adds && ox < w; ++ox) {
      const int32_t end = std::min(W, x + f);
      uint64_t* sum = sums.data() + static_cast<size_t>(ox) * m;
      if (indexed) {
        const auto* p = reinterpret_cast<const uint8_t*>(src.data());
        for (; x < end; ++x) {
          const uint32_t v = bpc == 8 ? p[x] : sample(x);
          if (keyed && keyedOut[v]) continue;
          const std::array<uint8_t, 3>& c = colours[v];
          sum[0] += c[0], sum[1] += c[1], sum[2] += c[2];
          if (keyed) ++kept[static_cast<size_t>(ox)];
        }
      } else if (keyed) {
        for (; x < end; ++x) {
          if (inKey(x)) continue;
          for (int32_t c = 0; c < n; ++c) sum[c] += sample(static_cast<int64_t>(x) * n + c);
          ++kept[static_cast<size_t>(ox)];
        }
      } else if (bpc == 8) {
        const auto* p = reinterpret_cast<const uint8_t*>(src.data()) + static_cast<int64_t>(x) * n;
        for (; x < end; ++x, p += n)
          for (int32_t c = 0; c < n; ++c) sum[c] += p[c];
      } else {
        for (; x < end; ++x)
          for (int32_t c = 0; c < n; ++c) sum[c] += sample(static_cast<int64_t>(x) * n + c);
      }
    }
    if (y != oy * f + boxRows - 1) continue;
    uint8_t* o = indexed ? Bitmap->ScanLine(oy) : reinterpret_cast<uint8_t*>(out.data()) + oy * outRowBytes;
    uint8_t* a = keyed ? MaskBitmap->ScanLine(oy) : nullptr;
    // Sums of colours are on 0 .. 255, sums of samples on 0 .. maxV.
    const uint64_t top = indexed ? 255 : maxV;
    for (int32_t ox = 0; ox < w; ++ox) {
      const uint64_t box = static_cast<uint64_t>(boxRows) * std::min(f, W - ox * f);
      const uint64_t count = keyed ? kept[static_cast<size_t>(ox)] : box;
      if (keyed) {
        a[ox] = static_cast<uint8_t>((count * 255 * 2 + box) / (2 * box));
        kept[static_cast<size_t>(ox)] = 0;
      }
      for (int32_t c = 0; c < m; ++c) {
        uint64_t& v = sums[static_cast<size_t>(ox) * m + c];
        // The mean on 0 .. 255, rounded; a box the key leaves empty is 0.
        o[static_cast<int64_t>(ox) * m + c] =
            count ? static_cast<uint8_t>((v * 255 * 2 + top * count) / (2 * top * count)) : 0;
        v = 0;
      }
    }
  }
  LogFilterStatus(Steps, chain.Status());
  if (got < rowBytes * H)
    Log("image data short: " + std::to_string(got) + " of " + std::to_string(rowBytes * H) +
        " bytes; the rest is zero");
  // The stored data goes (a palette picture is in Bitmap already).
  if (indexed)
    std::string().swap(Data);
  else
    Data = std::move(out);
  SampleW_ = w, SampleH_ = h, SampleBits_ = 8;
  Reduction_ = f;
  KeyApplied_ = keying;
  Unpacked_ = indexed;
}

// ---------------------------------------------------------------------------
// Raw samples

namespace {

// Decode range and natural range of each component, as a table from
// sample value to level 0..255 on the natural range.
std::vector<uint8_t> LevelTable(uint32_t MaxV, double DMin, double DMax, double RMin, double RMax) {
  std::vector<uint8_t> t(static_cast<size_t>(MaxV) + 1);
  const double span = RMax - RMin;
  for (uint32_t s = 0; s <= MaxV; ++s) {
    const double v = DMin + s * (DMax - DMin) / MaxV;
    t[s] = span != 0 ? ToByte((v - RMin) / span) : 0;
  }
  return t;
}

}  // namespace

void TPDFImageDecoder::UnpackSamples() {
  Decoded = true;
  const int32_t bpc = SampleBits_;
  const int32_t W = SampleW_, H = SampleH_;
  const TFamily family = ImageMask_ ? fGray : FamilyOf(ColorSpace);
  if (bpc < 1 || bpc > 16) {
    Log("image with " + std::to_string(bpc) + " bits per component drawn black");
    Bitmap = std::make_unique<plat::TBitmap>(W, H, plat::pf24bit);
    Bitmap->Fill(plat::clBlack);
    return;
  }
  const uint32_t maxV = (1u << bpc) - 1;

  int32_t n = 1;
  std::unique_ptr<TPixelConverter> conv;
  if (family != fIndexed && !ImageMask_) {
    conv = std::make_unique<TPixelConverter>(*this, family, !IsMaskDecoder && !ICCProfile.empty());
    n = conv->Components();
  }
  if (family == fUnknown && !ImageMask_) Log("image colour space \"" + ColorSpace + "\" not known; drawn black");
  if (n > kMaxImageComponents) {
    Log("image with " + std::to_string(n) + " components not decoded");
    Decoded = false;
    return;
  }
  const int64_t rowBytes = (static_cast<int64_t>(n) * W * bpc + 7) / 8;
  if (static_cast<int64_t>(Data.size()) < rowBytes * H)
    Log("image data short: " + std::to_string(Data.size()) + " of " + std::to_string(rowBytes * H) +
        " bytes; the rest is zero");

  // Decode arrays: given pairs, else each component's natural range.
  const std::vector<double> dec = NumbersOf(Decode);
  std::vector<double> rmin(static_cast<size_t>(n), 0), rmax(static_cast<size_t>(n), 1);
  if (family == fLab) {
    rmax[0] = 100;
    rmin[1] = LabSpace ? LabSpace->AMin : -100;
    rmax[1] = LabSpace ? LabSpace->AMax : 100;
    rmin[2] = LabSpace ? LabSpace->BMin : -100;
    rmax[2] = LabSpace ? LabSpace->BMax : 100;
  }
  auto dmin = [&](int32_t c) { return dec.size() >= 2 * static_cast<size_t>(n) ? dec[2 * c] : rmin[c]; };
  auto dmaxf = [&](int32_t c) { return dec.size() >= 2 * static_cast<size_t>(n) ? dec[2 * c + 1] : rmax[c]; };

  TSampleRow row(Data, bpc);

  // Colour key: pixels whose every raw sample lies within its pair are
  // masked out (ISO 32000-1, 8.9.6.4), compared before any Decode or
  // lookup, so Indexed images key on their index values.
  // A reduced picture's key is in MaskBitmap already.
  const bool keyed = MaskKind == mkColorKey && !IsMaskDecoder && !KeyApplied_;
  if (keyed && ColorKeyFits(n)) MaskBitmap = GreyBitmap(W, H);
  auto keyRow = [&](int32_t y) {
    if (!keyed || !MaskBitmap) return;
    uint8_t* out = MaskBitmap->ScanLine(y);
    for (int32_t x = 0; x < W; ++x) {
      bool inside = true;
      for (int32_t c = 0; c < n && inside; ++c) {
        const double s = row(static_cast<int64_t>(x) * n + c);
        inside = s >= ColorKey[2 * c] && s <= ColorKey[2 * c + 1];
      }
      out[x] = inside ? 0 : 255;
    }
  };

  // Stencil masks, and the images of mask decoders: 8-bit coverage or
  // alpha, never colour.
  if (ImageMask_ || IsMaskDecoder) {
    Bitmap = GreyBitmap(W, H);
    const std::vector<uint8_t> level = LevelTable(maxV, dmin(0), dmaxf(0), 0, 1);
    for (int32_t y = 0; y < H; ++y) {
      row.SetRow(static_cast<int64_t>(y) * rowBytes);
      uint8_t* out = Bitmap->ScanLine(y);
      for (int32_t x = 0; x < W; ++x) {
        const uint8_t l = level[row(static_cast<int64_t>(x) * n)];
        // A stencil paints where its decoded sample is 0 (ISO 32000-1,
        // 8.9.6.2); a soft mask's grey level is its alpha.
        out[x] = ImageMask_ ? (l < 128 ? 255 : 0) : l;
      }
    }
    return;
  }

  // One-bit grey keeps its bits: a two-colour picture.
  if (family == fGray && bpc == 1 && !keyed && !conv->HasProfile() &&
      (dec.size() < 2 || (dec[0] == 0 && dec[1] == 1) || (dec[0] == 1 && dec[1] == 0))) {
    const bool invert = dec.size() >= 2 && dec[0] == 1;
    Bitmap = std::make_unique<plat::TBitmap>(W, H, plat::pf1bit);
    Bitmap->SetPalette({plat::RGBQuad(0, 0, 0), plat::RGBQuad(255, 255, 255)});
    const int64_t rb = (W + 7) / 8;
    for (int32_t y = 0; y < H; ++y) {
      uint8_t* out = Bitmap->ScanLine(y);
      for (int64_t i = 0; i < rb; ++i) {
        const int64_t at = static_cast<int64_t>(y) * rowBytes + i;
        const uint8_t b = at < static_cast<int64_t>(Data.size()) ? static_cast<uint8_t>(Data[static_cast<size_t>(at)]) : 0;
        out[i] = invert ? static_cast<uint8_t>(~b) : b;
      }
    }
    Decode = "[ 0 1 ]";
    return;
  }

  Bitmap = std::make_unique<plat::TBitmap>(W, H, plat::pf24bit);

  if (family == fIndexed) {
    const std::vector<std::array<uint8_t, 3>> colours = SampleColours(maxV);
    for (int32_t y = 0; y < H; ++y) {
      row.SetRow(static_cast<int64_t>(y) * rowBytes);
      uint8_t* out = Bitmap->ScanLine(y);
      for (int32_t x = 0; x < W; ++x) std::memcpy(out + 3 * x, colours[row(x)].data(), 3);
      keyRow(y);
    }
    return;
  }

  std::vector<std::vector<uint8_t>> level(static_cast<size_t>(n));
  for (int32_t c = 0; c < n; ++c) level[c] = LevelTable(maxV, dmin(c), dmaxf(c), rmin[c], rmax[c]);
  std::vector<uint8_t> comps(static_cast<size_t>(W) * n);
  for (int32_t y = 0; y < H; ++y) {
    row.SetRow(static_cast<int64_t>(y) * rowBytes);
    for (int32_t x = 0; x < W; ++x)
      for (int32_t c = 0; c < n; ++c) {
        const int64_t k = static_cast<int64_t>(x) * n + c;
        comps[static_cast<size_t>(k)] = level[c][row(k)];
      }
    conv->Convert(comps.data(), Bitmap->ScanLine(y), W);
    keyRow(y);
  }
  Decode = family == fRGB || family == fLab ? "[ 0 1 0 1 0 1 ]" : Decode;
}

// The colours of an Indexed space's entries 0 .. HiVal (at most 2^16
// entries, none for a negative HiVal), from the lookup bytes through the
// base space; entries beyond the lookup are black.
std::vector<std::array<uint8_t, 3>> TPDFImageDecoder::IndexedPalette() {
  std::vector<std::array<uint8_t, 3>> pal;
  const int32_t count = std::min(HiVal, 65535) + 1;
  if (count <= 0) return pal;
  pal.assign(static_cast<size_t>(count), {0, 0, 0});
  const TFamily base = FamilyOf(BaseColorSpace);
  if (base == fIndexed || base == fUnknown) {
    Log("Indexed image over \"" + BaseColorSpace + "\" drawn black");
    return pal;
  }
  TPixelConverter conv(*this, base, !ICCProfile.empty());
  const int32_t n = conv.Components();
  std::vector<uint8_t> in(static_cast<size_t>(count) * n, 0);
  for (int64_t i = 0; i < count; ++i)
    for (int32_t c = 0; c < n; ++c) {
      const int64_t at = i * n + c;
      if (at < static_cast<int64_t>(Lookup.size())) in[static_cast<size_t>(at)] = static_cast<uint8_t>(Lookup[static_cast<size_t>(at)]);
    }
  std::vector<uint8_t> out(static_cast<size_t>(count) * 3);
  conv.Convert(in.data(), out.data(), count);
  const int64_t complete = static_cast<int64_t>(Lookup.size()) / n;
  for (int64_t i = 0; i < count; ++i)
    if (i < complete) std::memcpy(pal[static_cast<size_t>(i)].data(), out.data() + 3 * i, 3);
  return pal;
}

std::vector<std::array<uint8_t, 3>> TPDFImageDecoder::SampleColours(uint32_t MaxV) {
  const std::vector<std::array<uint8_t, 3>> palette = IndexedPalette();
  // The index is the sample through Decode (default 0 .. 2^bpc - 1),
  // clamped to the highest index; an index off the palette is black.
  const std::vector<double> dec = NumbersOf(Decode);
  const double d0 = dec.size() >= 2 ? dec[0] : 0, d1 = dec.size() >= 2 ? dec[1] : MaxV;
  const bool plain = d0 == 0 && d1 == MaxV;
  std::vector<std::array<uint8_t, 3>> colours(static_cast<size_t>(MaxV) + 1, {0, 0, 0});
  for (uint32_t s = 0; s <= MaxV; ++s) {
    int64_t i = plain ? s : static_cast<int64_t>(std::nearbyint(d0 + s * (d1 - d0) / MaxV));
    if (i > HiVal) i = HiVal;
    if (i >= 0 && i < static_cast<int64_t>(palette.size())) colours[s] = palette[static_cast<size_t>(i)];
  }
  return colours;
}

bool TPDFImageDecoder::ColorKeyFits(int32_t Components) {
  if (ColorKey.size() >= 2 * static_cast<size_t>(Components)) return true;
  Log("colour key of " + std::to_string(ColorKey.size()) + " numbers does not fit " + std::to_string(Components) +
      " components; ignored");
  return false;
}


// ---------------------------------------------------------------------------
// Passes over decoded pixels (JPEG and JPEG 2000 results)

// Decode arrays of grey and RGB images, and of one-component tints, on the
// 8-bit pixel values.
void TPDFImageDecoder::ApplyDecodeToPixels() {
  const TFamily family = FamilyOf(ColorSpace);
  const int32_t n = family == fRGB ? 3 : 1;
  if (family != fGray && family != fRGB && family != fSeparation) return;
  const std::vector<double> dec = NumbersOf(Decode);
  if (dec.size() < 2 * static_cast<size_t>(n)) return;
  std::array<std::vector<uint8_t>, 3> lut;
  bool identity = true;
  for (int32_t c = 0; c < n; ++c) {
    lut[c] = LevelTable(255, dec[2 * c], dec[2 * c + 1], 0, 1);
    for (int v = 0; v < 256; ++v) identity = identity && lut[c][static_cast<size_t>(v)] == v;
  }
  if (identity) return;
  for (int32_t y = 0; y < Bitmap->GetHeight(); ++y) {
    uint8_t* p = Bitmap->ScanLine(y);
    for (int32_t x = 0; x < Bitmap->GetWidth(); ++x, p += 3) {
      if (n == 1) {
        p[0] = p[1] = p[2] = lut[0][p[0]];
      } else {
        p[0] = lut[2][p[0]];
        p[1] = lut[1][p[1]];
        p[2] = lut[0][p[2]];
      }
    }
  }
}

// Lab, Separation and DeviceN images whose codec delivered the components
// as bytes: L, a, b in red, green, blue; a tint in blue (for DeviceN the
// first colorant's, the others 0).
void TPDFImageDecoder::ApplyComponentPass(int Family) {
  const TFamily family = static_cast<TFamily>(Family);
  TPixelConverter conv(*this, family, false);
  const int32_t n = conv.Components();
  if (n > kMaxImageComponents) return;
  const int32_t W = Bitmap->GetWidth();
  std::vector<uint8_t> comps(static_cast<size_t>(W) * n, 0);
  for (int32_t y = 0; y < Bitmap->GetHeight(); ++y) {
    uint8_t* p = Bitmap->ScanLine(y);
    for (int32_t x = 0; x < W; ++x) {
      uint8_t* c = comps.data() + static_cast<size_t>(x) * n;
      if (family == fLab) {
        c[0] = p[3 * x + 2];
        c[1] = p[3 * x + 1];
        c[2] = p[3 * x];
      } else {
        c[0] = p[3 * x];
      }
    }
    conv.Convert(comps.data(), p, W);
  }
}

// An ICC profile of grey or RGB colours run over the pixels. A CMYK
// profile is never applied here: the pixels are RGB already.
void TPDFImageDecoder::ApplyICCProfile() {
  if (ICCProfile.empty()) return;
  const TFamily family = FamilyOf(ColorSpace);
  if (family == fCMYK) {
    ICCProfile.clear();
    return;
  }
  if (family != fGray && family != fRGB) return;
  const std::shared_ptr<const plat::TICCToSRGB> shared =
      plat::SharedICCToSRGB(ICCProfile, family == fGray ? plat::TProfileInput::Gray : plat::TProfileInput::BGR);
  const plat::TICCToSRGB& t = *shared;
  ICCProfile.clear();
  if (!t) {
    Log("ICC profile does not fit the image's colours; device colours used");
    return;
  }
  const int32_t W = Bitmap->GetWidth();
  std::vector<uint8_t> in(static_cast<size_t>(W) * 3);
  for (int32_t y = 0; y < Bitmap->GetHeight(); ++y) {
    uint8_t* p = Bitmap->ScanLine(y);
    if (family == fGray) {
      for (int32_t x = 0; x < W; ++x) in[static_cast<size_t>(x)] = p[3 * x];
    } else {
      std::memcpy(in.data(), p, static_cast<size_t>(W) * 3);
    }
    t.Run(in.data(), p, W);
  }
}

// Indexed JPEG 2000 pictures come as 8-bit indexes.
void TPDFImageDecoder::ExpandIndexedBitmap() {
  if (Bitmap->PixelFormat() != plat::pf8bit) return;
  const std::vector<std::array<uint8_t, 3>> pal = IndexedPalette();
  const int32_t W = Bitmap->GetWidth(), H = Bitmap->GetHeight();
  auto out = std::make_unique<plat::TBitmap>(W, H, plat::pf24bit);
  for (int32_t y = 0; y < H; ++y) {
    const uint8_t* s = Bitmap->ScanLine(y);
    uint8_t* d = out->ScanLine(y);
    for (int32_t x = 0; x < W; ++x) {
      const int32_t i = std::min<int32_t>(s[x], HiVal);
      if (i >= 0 && i < static_cast<int32_t>(pal.size())) std::memcpy(d + 3 * x, pal[static_cast<size_t>(i)].data(), 3);
      else std::memset(d + 3 * x, 0, 3);
    }
  }
  Bitmap = std::move(out);
}

// A mask decoder's picture from a codec: its grey level (the blue byte of
// grey pictures) through the mask's Decode.
void TPDFImageDecoder::MaskFromPixels() {
  Bitmap->SetPixelFormat(plat::pf24bit);
  const std::vector<double> dec = NumbersOf(Decode);
  const std::vector<uint8_t> lut = dec.size() >= 2 ? LevelTable(255, dec[0], dec[1], 0, 1) : LevelTable(255, 0, 1, 0, 1);
  const int32_t W = Bitmap->GetWidth(), H = Bitmap->GetHeight();
  auto out = GreyBitmap(W, H);
  for (int32_t y = 0; y < H; ++y) {
    const uint8_t* s = Bitmap->ScanLine(y);
    uint8_t* d = out->ScanLine(y);
    for (int32_t x = 0; x < W; ++x) d[x] = ImageMask_ ? (lut[s[3 * x]] < 128 ? 255 : 0) : lut[s[3 * x]];
  }
  Bitmap = std::move(out);
}

// A colour key on a codec's grey or RGB pixels: the key ranges scaled from
// the sample range to bytes.
void TPDFImageDecoder::KeyDecodedPixels() {
  if (MaskKind != mkColorKey || IsMaskDecoder) return;
  const TFamily family = FamilyOf(ColorSpace);
  const int32_t n = family == fRGB ? 3 : 1;
  if ((family != fGray && family != fRGB) || ColorKey.size() < 2 * static_cast<size_t>(n)) {
    Log("colour key on a " + ColorSpace + " codec image ignored");
    return;
  }
  const int32_t bpc = BitsPerComponent >= 1 && BitsPerComponent <= 16 ? BitsPerComponent : 8;
  const double scale = 255.0 / ((1u << bpc) - 1);
  const int32_t W = Bitmap->GetWidth(), H = Bitmap->GetHeight();
  MaskBitmap = GreyBitmap(W, H);
  for (int32_t y = 0; y < H; ++y) {
    const uint8_t* p = Bitmap->ScanLine(y);
    uint8_t* m = MaskBitmap->ScanLine(y);
    for (int32_t x = 0; x < W; ++x) {
      bool inside = true;
      for (int32_t c = 0; c < n && inside; ++c) {
        const double v = p[3 * x + 2 - c];  // red, green, blue
        inside = v >= std::floor(ColorKey[2 * c] * scale) && v <= std::ceil(ColorKey[2 * c + 1] * scale);
      }
      m[x] = inside ? 0 : 255;
    }
  }
}

// ---------------------------------------------------------------------------
// Codecs

void TPDFImageDecoder::DecodeDCT() {
  if (Data.size() >= 3 && Data[0] == '\n' && static_cast<uint8_t>(Data[1]) == 0xFF &&
      static_cast<uint8_t>(Data[2]) == 0xD8)
    Data.erase(0, 1);
  if (ExtractionMode && !IsMaskDecoder) {
    Packed = std::make_unique<plat::TMemoryStream>();
    Packed->SetBytes(Data);
    DataKind = dkJPEG;
    Decoded = true;
    return;
  }
  TPDFJPEGImage jpeg;
  jpeg.SetColorManager(ColorManager_);
  // CMYK samples are ink amounts as stored; a reversed Decode array turns
  // them round (as Adobe's inverted CMYK JPEG files need).
  const std::vector<double> dec = NumbersOf(Decode);
  jpeg.Inverted = !(dec.size() >= 2 && dec[0] == 1 && dec[1] == 0);
  jpeg.ColorTransform = DCTColorTransform_;
  plat::TMemoryStream ms;
  ms.SetBytes(Data);
  jpeg.LoadFromStream(ms);
  // The cap holds for the pixels the JPEG is decoded into: its own size
  // (read from its header) at the scale it is decoded at. A picture past
  // the cap at its own size is decoded at the least scale that fits.
  const int32_t jw = jpeg.ImageData().Width, jh = jpeg.ImageData().Height;
  // The JPEG is decoded into colour (masks too, turned into alpha after).
  int32_t denom = DCTReduction(jw, jh);
  auto scaled = [&](int32_t V) { return (int64_t{V} + denom - 1) / denom; };
  while (denom < 8 && jw > 0 && jh > 0 && !FitsSizeCap(scaled(jw), scaled(jh), 24)) denom *= 2;
  if (jw > 0 && jh > 0 && !CheckSize(scaled(jw), scaled(jh), "image", 24)) return;
  if (denom > DCTReduction(jw, jh))
    Log("image: " + std::to_string(jw) + " x " + std::to_string(jh) +
        " pixels is past the image size cap; decoded at 1/" + std::to_string(denom) + " of its size");
  jpeg.ScaleDenom = denom;
  plat::TBitmap& src = jpeg.GetBitmap();
  if (src.GetEmpty()) {
    // Nothing to draw: better a gap than a black box.
    Log("JPEG image not decoded" + (jpeg.LastError().empty() ? std::string() : ": " + jpeg.LastError()));
    return;
  }
  if (!jpeg.LastError().empty()) Log("JPEG image decoded in part: " + jpeg.LastError());
  Decoded = true;
  Reduction_ = jpeg.ScaleDenom;
  // The pixels are taken over, not copied: a large JPEG is never held twice.
  auto bmp = std::make_unique<plat::TBitmap>();
  bmp->TakePixels(src);
  bmp->SetPixelFormat(plat::pf24bit);
  // The picture keeps the JPEG's own size: drawing maps it onto the unit
  // square whatever its size, and a mask meets it at the larger size.
  Bitmap = std::move(bmp);
  if (IsMaskDecoder || ImageMask_) {
    MaskFromPixels();
    return;
  }
  const TFamily family = FamilyOf(ColorSpace);
  if (family != fCMYK) ApplyDecodeToPixels();
  if (family == fLab || family == fSeparation || family == fDeviceN) ApplyComponentPass(family);
  ApplyICCProfile();
  KeyDecodedPixels();
}

int32_t TPDFImageDecoder::DCTReduction(int32_t W, int32_t H) const {
  // Pictures kept for other outputs, masks and pixels compared with a
  // colour key stay whole; so do pictures of a few pixels, and any picture
  // whose shown size is unknown.
  if (KeepBitmap || IsMaskDecoder || ImageMask_ || MaskKind == mkColorKey) return 1;
  if (!(ShownPixelsW > 0) || !(ShownPixelsH > 0) || int64_t{W} * H < kMinReducedJPEGPixels) return 1;
  int32_t denom = 1;
  while (denom < 8 && std::ceil(W / (2.0 * denom)) >= ShownPixelsW && std::ceil(H / (2.0 * denom)) >= ShownPixelsH)
    denom *= 2;
  return denom;
}

bool TPDFImageDecoder::NeedsFinerDecode(double ShownW, double ShownH) const {
  if (MaskFullW_ > 0 && MaskBitmap) {
    int32_t w = MaskFullW_, h = MaskFullH_;
    ShownSize(ShownW, ShownH, 1, w, h);
    if (MaskBitmap->GetWidth() < w || MaskBitmap->GetHeight() < h) return true;
  }
  if (Reduction_ <= 1 || !Bitmap) return false;
  if (ShownReduced_) {
    // Reduced to the size drawing asks for: only a placement that asks for
    // more pixels (never more than the picture's own) decodes it again.
    int32_t w = Width, h = Height;
    ShownSize(ShownW, ShownH, ImageMask_ ? 4 : 3, w, h);
    return Bitmap->GetWidth() < w || Bitmap->GetHeight() < h;
  }
  return Bitmap->GetWidth() < ShownW || Bitmap->GetHeight() < ShownH;
}

namespace {

// Colours premultiplied by their alpha back to plain colours.
void UnpremultiplyPixels(plat::TBitmap& Colour, const plat::TBitmap& Alpha) {
  Colour.SetPixelFormat(plat::pf24bit);
  const int32_t W = std::min(Colour.GetWidth(), Alpha.GetWidth());
  const int32_t H = std::min(Colour.GetHeight(), Alpha.GetHeight());
  for (int32_t y = 0; y < H; ++y) {
    uint8_t* p = Colour.ScanLine(y);
    const uint8_t* a = Alpha.ScanLine(y);
    for (int32_t x = 0; x < W; ++x)
      for (int32_t k = 0; k < 3; ++k)
        p[3 * x + k] = a[x] ? static_cast<uint8_t>(std::min(255, p[3 * x + k] * 255 / a[x])) : 0;
  }
}

}  // namespace

void TPDFImageDecoder::DecodeJPX() {
  TJpeg2000Bitmap jpx;
  // Samples of an Indexed image are palette indexes, whatever their depth.
  jpx.KeepSampleValues = FamilyOf(ColorSpace) == fIndexed && !IsMaskDecoder && !ImageMask_;
  plat::TMemoryStream ms;
  ms.SetBytes(Data);
  try {
    jpx.LoadFromStream(ms);
  } catch (const std::exception& e) {
    Log(std::string("JPEG 2000 image not decoded: ") + e.what());
    return;
  }
  if (jpx.GetEmpty()) {
    Log("JPEG 2000 image is empty");
    return;
  }
  // The pixels are taken over, not copied.
  auto bmp = std::make_unique<plat::TBitmap>();
  bmp->TakePixels(jpx);
  // The code stream's alpha is the soft mask when SMaskInData asks for it
  // and the dictionary names no mask of its own.
  const bool alphaMask = SMaskInData_ != 0 && jpx.Alpha && MaskKind == mkNone && !IsMaskDecoder && !ImageMask_;
  if (bmp->PixelFormat() == plat::pf32bit) {
    // Without a ColorSpace entry the code stream's own space applies.
    if (FamilyOf(ColorSpace) == fCMYK || (ColorSpace.empty() && jpx.IsCMYK)) {
      // Component 0 (cyan) sits in byte 3, then magenta, yellow, black.
      const int32_t W = bmp->GetWidth();
      for (int32_t y = 0; y < bmp->GetHeight(); ++y) {
        uint8_t* p = bmp->ScanLine(y);
        for (int32_t x = 0; x < W; ++x, p += 4) {
          double r = 0, g = 0, b = 0;
          if (ColorManager_) ColorManager_->CMYKToRGB(p[3] / 255.0, p[2] / 255.0, p[1] / 255.0, p[0] / 255.0, r, g, b);
          p[0] = ToByte(b);
          p[1] = ToByte(g);
          p[2] = ToByte(r);
          p[3] = 255;
        }
      }
    }
    bmp->AlphaFormat = plat::afIgnored;
    bmp->SetPixelFormat(plat::pf24bit);
  }
  if (alphaMask && SMaskInData_ == 2) UnpremultiplyPixels(*bmp, *jpx.Alpha);
  Decoded = true;
  Bitmap = std::move(bmp);
  if (alphaMask) {
    MaskBitmap = std::move(jpx.Alpha);
    MaskKind = mkSoftMask;
  }
  if (IsMaskDecoder || ImageMask_) {
    MaskFromPixels();
    return;
  }
  const TFamily family = FamilyOf(ColorSpace);
  if (family == fIndexed) ExpandIndexedBitmap();
  Bitmap->SetPixelFormat(plat::pf24bit);
  if (family == fSeparation) ApplyComponentPass(family);
  KeyDecodedPixels();
}

void TPDFImageDecoder::DecodeJBIG2(TPDFObject* Globals) {
  Decoded = false;
  TJBIG2ByteArray globals;
  if (Globals) {
    if (TPDFStream* st = AsStream(ResolveObject(Globals))) {
      TPDFIndRef* ref = AsRef(Globals);
      if (ref && OnBeforeStream) OnBeforeStream(st, ref);
      const std::string g = st->DecodedData();
      if (ref && OnAfterStream) OnAfterStream(st, ref);
      globals.assign(g.begin(), g.end());
    }
  }
  TVRXJBIG2Decoder dec;
  // Only the part of the page that the picture shows is decoded.
  const bool declared = Width > 0 && Height > 0;
  if (declared) {
    dec.ClipWidth = Width;
    dec.ClipHeight = Height;
  }
  bool ok = false;
  try {
    ok = dec.DecodePage(TJBIG2ByteArray(Data.begin(), Data.end()), globals);
  } catch (const std::exception& e) {
    Log(std::string("JBIG2 image not decoded: ") + e.what());
    return;
  }
  if (!ok) {
    Log("JBIG2 image has no page");
    return;
  }
  // A region cut short is drawn with what was decoded; the log says so.
  for (const std::string& w : dec.Warnings) Log("JBIG2 image drawn in part: " + w);
  // The page goes to the top-left corner of the declared picture; what it
  // does not cover is a JBIG2 0 (white), as other readers show it. A page
  // of another size is thus neither stretched nor squeezed.
  const int32_t W = declared ? Width : dec.PageWidth, H = declared ? Height : dec.PageHeight;
  int32_t shownW = 0, shownH = 0;
  if (!declared &&
      !CheckSize(W, H, "JBIG2 page", BilevelShownSmaller(W, H, shownW, shownH) ? 1 : DecodedBits(true)))
    return;
  // A JBIG2 1 is black, which is sample 0 of the PDF image: rows are the
  // page's packed rows inverted, white (sample 1) where the page does not
  // reach. They go straight where they end up (no plane of the picture).
  const int32_t rb = (W + 7) / 8;
  const int32_t pageW = std::min(W, dec.PageWidth), pageH = std::min(H, dec.PageHeight);
  const int32_t full = pageW / 8, rest = pageW % 8;
  BuildBilevel(W, H, [&](int32_t Y, uint8_t* Row) {
    const uint8_t* bits = Y < pageH ? dec.PackedRow(Y) : nullptr;
    if (!bits) {
      std::memset(Row, 0xFF, static_cast<size_t>(rb));
      return;
    }
    for (int32_t i = 0; i < full; ++i) Row[i] = static_cast<uint8_t>(~bits[i]);
    if (full < rb) {
      // The byte where the page ends: its pixels inverted, white after.
      const uint8_t page = static_cast<uint8_t>(0xFF << (8 - rest));
      Row[full] = rest ? static_cast<uint8_t>((~bits[full] & page) | ~page) : 0xFF;
      if (rb > full + 1) std::memset(Row + full + 1, 0xFF, static_cast<size_t>(rb - full - 1));
    }
  });
}

void TPDFImageDecoder::DecodeCCITT(TPDFDictionary* Parms) {
  Decoded = false;
  auto integer = [&](std::string_view Key, int32_t Def) {
    TPDFNumeric* n = Parms ? AsNumeric(ResolveObject(Parms->GetValue(Key, false))) : nullptr;
    return n ? render::RoundInt(n->Value()) : Def;
  };
  auto flag = [&](std::string_view Key) {
    auto* b = Parms ? dynamic_cast<TPDFBoolean*>(ResolveObject(Parms->GetValue(Key, false))) : nullptr;
    return b && b->Value();
  };
  const int32_t K = integer("K", 0);
  const bool byteAlign = flag("EncodedByteAlign");
  const int32_t columns = integer("Columns", 1728);
  const bool blackIs1 = flag("BlackIs1");
  if (ExtractionMode && !IsMaskDecoder) {
    TPDFTIFFMaker maker;
    maker.Data = Data;
    maker.Columns = columns;
    maker.Rows = Height;
    maker.Compression = K < 0 ? kTIFFCompressionG4 : K == 0 ? kTIFFCompressionG3_1D : kTIFFCompressionG3_2D;
    maker.BlackIs1 = blackIs1;
    maker.EncodedByteAlign = byteAlign;
    Packed = std::make_unique<plat::TMemoryStream>();
    maker.MakeTIFF(*Packed);
    Packed->Seek(0, plat::soBeginning);
    DataKind = dkTIFF;
    Decoded = true;
    return;
  }
  TVRXCCITTDecoder dec(columns, false, byteAlign, 1, Height);
  if (columns <= 0 || !dec.SizeValid()) {
    const std::string message =
        "fax image of " + std::to_string(columns) + " columns and " + std::to_string(Height) + " rows not decoded";
    if (columns > 0) Refuse(message);  // past the fax decoder's size caps
    else Log(message);
    return;
  }
  // Decoder bits are 1 for black; with BlackIs1 false black is sample 0.
  // Rows go straight where they end up: into the coverage of a stencil
  // shown smaller, or into the one-bit bitmap; only pictures that need the
  // samples whole afterwards (masks, colour keys) keep the decoded plane.
  const int32_t W = Width, rb = (W + 7) / 8, drb = dec.RowBytes(), copy = std::min(rb, drb);
  const uint8_t fill = blackIs1 ? 0 : 0xFF;
  auto toSamples = [&](const uint8_t* S, uint8_t* D) {
    std::memcpy(D, S, static_cast<size_t>(copy));
    if (!blackIs1) {
      // Inverted a word at a time.
      int32_t i = 0;
      for (; i + 8 <= copy; i += 8) {
        uint64_t v;
        std::memcpy(&v, D + i, 8);
        v = ~v;
        std::memcpy(D + i, &v, 8);
      }
      for (; i < copy; ++i) D[i] = static_cast<uint8_t>(~D[i]);
    }
    if (rb > copy) std::memset(D + copy, fill, static_cast<size_t>(rb - copy));
  };
  int32_t shownW = 0, shownH = 0;
  std::unique_ptr<plat::TBitmap> target;
  std::unique_ptr<TBilevelReducer> reducer;
  int32_t rowsIn = 0;
  bool streamed = true;
  if (BilevelShownSmaller(W, Height, shownW, shownH)) {
    target = std::make_unique<plat::TBitmap>();
    reducer = StartBilevelReducer(W, Height, shownW, shownH, *target);
    dec.SetRowSink([&](const uint8_t* Row) {
      toSamples(Row, reducer->Row());
      reducer->Push();
    });
  } else if (!(MaskKind == mkColorKey && ColorKey.size() >= 2) && StartBilevelBitmap(W, Height)) {
    dec.SetRowSink([&](const uint8_t* Row) {
      if (rowsIn < Height) toSamples(Row, Bitmap->ScanLine(rowsIn++));
    });
  } else {
    streamed = false;
  }
  TCCITTByteArray out(streamed ? 0 : static_cast<size_t>(drb) * Height, 0);
  const std::span<const uint8_t> data(reinterpret_cast<const uint8_t*>(Data.data()), Data.size());
  if (K < 0) {
    if (!dec.DecodeMMR(out, data)) {
      Log("Group 4 fax data rejected by the fax decoder; decoded through the TIFF reader");
      Bitmap.reset();
      Decoded = false;
      DecodeFallbackTIFF(K, byteAlign, blackIs1, columns);
      return;
    }
  } else if (K == 0) {
    dec.DecodeMH(out, data);
  } else {
    try {
      dec.DecodeMR(out, data);
    } catch (const ECCITTError& e) {
      // Only this image ends; the rows decoded so far are drawn.
      Log(std::string("two-dimensional fax data damaged: ") + e.what());
    }
  }
  if (dec.RowsDecoded() < Height)
    Log("fax data ended after " + std::to_string(dec.RowsDecoded()) + " of " + std::to_string(Height) + " rows");
  if (reducer) {
    // Rows the data never reached are white.
    const std::vector<uint8_t> white(static_cast<size_t>(drb), 0);
    while (reducer->RowsIn() < Height) {
      toSamples(white.data(), reducer->Row());
      reducer->Push();
    }
    FinishReduced(std::move(target));
    return;
  }
  if (streamed) {
    for (; rowsIn < Height; ++rowsIn) std::memset(Bitmap->ScanLine(rowsIn), fill, static_cast<size_t>(rb));
    return;
  }
  // Rows as the decoder left them (a page at fax resolution is megabytes),
  // turned into samples as they are taken.
  BuildBilevel(W, Height, [&](int32_t Y, uint8_t* Row) { toSamples(out.data() + static_cast<size_t>(Y) * drb, Row); });
}

// The fax data wrapped as a one-strip TIFF page and read by the TIFF
// reader, which keeps the rows it could decode.
void TPDFImageDecoder::DecodeFallbackTIFF(int32_t K, bool ByteAlign, bool BlackIs1, int32_t Columns) {
  TPDFTIFFMaker maker;
  // Byte-aligned Group 4 data that the fax decoder refused reads as noise
  // in the TIFF reader: the page is drawn blank instead.
  const bool blank = K < 0 && ByteAlign;
  if (blank) Log("byte-aligned Group 4 data rejected; the image is drawn blank");
  maker.Data = blank ? BlankG4Data(Height) : Data;
  maker.Columns = Columns;
  maker.Rows = Height;
  maker.Compression = K < 0 ? kTIFFCompressionG4 : K == 0 ? kTIFFCompressionG3_1D : kTIFFCompressionG3_2D;
  maker.BlackIs1 = false;
  maker.EncodedByteAlign = ByteAlign;
  plat::TMemoryStream ms;
  maker.MakeTIFF(ms);
  // The page is read as a one-bit bitmap (its palette says which bit is
  // black), as large as the fax decoder's own output may be.
  plat::TBitmap page;
  plat::TTIFFParams params;
  const plat::TTIFFReadResult r = plat::ReadTIFFPage(ms.Bytes(), 0, page, params, kCCITTMaxRasterBytes * 8);
  if (!r.Opened || page.GetEmpty()) {
    Log("fax image not decoded by the TIFF reader either" + (r.Error.empty() ? std::string() : ": " + r.Error));
    return;
  }
  if (!r.Complete) Log("fax image decoded in part" + (r.Error.empty() ? std::string() : ": " + r.Error));
  if (page.PixelFormat() != plat::pf1bit) page.SetPixelFormat(plat::pf1bit);
  const std::vector<plat::TRGBQuad> pal =
      page.Palette().size() >= 2 ? page.Palette() : plat::DefaultPalette(plat::pf1bit);
  auto dark = [](const plat::TRGBQuad& Q) { return Q.rgbRed + Q.rgbGreen + Q.rgbBlue < 3 * 128; };
  // A page bit becomes sample 1 where it is black with BlackIs1, white
  // without; past the page the picture is white.
  const bool invert = dark(pal[1]) != BlackIs1;
  const int32_t W = Width, H = Height, rb = (W + 7) / 8;
  const int32_t pageW = std::min(W, page.GetWidth()), pageH = std::min(H, page.GetHeight());
  const uint8_t white = BlackIs1 ? 0 : 0xFF;
  const int32_t full = pageW / 8, rest = pageW % 8;
  BuildBilevel(W, H, [&](int32_t Y, uint8_t* Row) {
    if (Y >= pageH) {
      std::memset(Row, white, static_cast<size_t>(rb));
      return;
    }
    const uint8_t* p = page.ScanLine(Y);
    for (int32_t i = 0; i < full; ++i) Row[i] = invert ? static_cast<uint8_t>(~p[i]) : p[i];
    if (full < rb) {
      const uint8_t in = static_cast<uint8_t>(0xFF << (8 - rest));
      const uint8_t last = rest ? (invert ? static_cast<uint8_t>(~p[full]) : p[full]) : 0;
      Row[full] = static_cast<uint8_t>((last & in) | (white & ~in));
      if (rb > full + 1) std::memset(Row + full + 1, white, static_cast<size_t>(rb - full - 1));
    }
  });
}

// A plane of one-bit samples (1 = sample value 1) becomes the picture: a
// two-colour bitmap whose colours are the two samples through Decode and
// the colour space, or for stencils and masks coverage or alpha.
void TPDFImageDecoder::StencilLevels(uint8_t& V0, uint8_t& V1) const {
  const std::vector<double> dec = NumbersOf(Decode);
  const double d0 = dec.size() >= 2 ? dec[0] : 0, d1 = dec.size() >= 2 ? dec[1] : 1;
  V0 = ToByte(d0) < 128 ? 255 : 0;
  V1 = ToByte(d1) < 128 ? 255 : 0;
}

bool TPDFImageDecoder::BilevelShownSmaller(int32_t W, int32_t H, int32_t& ShownW, int32_t& ShownH) const {
  if (KeepBitmap || ExtractionMode || W <= 0 || H <= 0) return false;
  // A picture with a mask or a colour key keeps its samples for them (a
  // mask itself is reduced to the size its picture is shown at: it is the
  // picture's alpha there).
  if (!IsMaskDecoder && !ImageMask_ && MaskKind != mkNone) return false;
  if (!(ShownPixelsW > 0) || !(ShownPixelsH > 0)) return false;
  // The size drawing asks for (DrawPixels): stencils as colour with alpha,
  // pictures as colour.
  ShownW = W, ShownH = H;
  ShownSize(ShownPixelsW, ShownPixelsH, ImageMask_ ? 4 : 3, ShownW, ShownH);
  return ShownW < W || ShownH < H;
}

std::unique_ptr<TBilevelReducer> TPDFImageDecoder::StartBilevelReducer(int32_t W, int32_t H, int32_t ShownW,
                                                                       int32_t ShownH, plat::TBitmap& Target) {
  uint8_t v0 = 0, v1 = 255;
  std::array<uint8_t, 6> bgr{};
  bool blends = false;
  if (ImageMask_) {
    StencilLevels(v0, v1);
  } else if (IsMaskDecoder) {
    // A mask's samples are alpha levels through its Decode, no colour.
    const std::vector<double> dec = NumbersOf(Decode);
    v0 = ToByte(dec.size() >= 2 ? dec[0] : 0);
    v1 = ToByte(dec.size() >= 2 ? dec[1] : 1);
  } else {
    bgr = BilevelColors();
    blends = !(bgr[0] == bgr[1] && bgr[1] == bgr[2] && bgr[3] == bgr[4] && bgr[4] == bgr[5]);
    if (!blends) v0 = bgr[0], v1 = bgr[3];
  }
  auto reducer = std::make_unique<TBilevelReducer>(W, H, ShownW, ShownH, v0, v1, Target);
  if (blends) {
    // Two colours: each pixel's share of sample 1 picks one of their blends.
    std::vector<plat::TRGBQuad> pal(256);
    auto mix = [](int32_t A, int32_t B, int32_t K) { return static_cast<uint8_t>((A * (255 - K) + B * K + 127) / 255); };
    for (int32_t k = 0; k < 256; ++k)
      pal[static_cast<size_t>(k)] = plat::RGBQuad(mix(bgr[2], bgr[5], k), mix(bgr[1], bgr[4], k), mix(bgr[0], bgr[3], k));
    Target.SetPalette(pal);
  }
  return reducer;
}

// A two-level picture reduced while decoding becomes the picture: drawn at
// that size it is used as it is, and a larger placement decodes the
// picture again (NeedsFinerDecode).
void TPDFImageDecoder::FinishReduced(std::unique_ptr<plat::TBitmap> Coverage) {
  Bitmap = std::move(Coverage);
  Reduction_ = std::max(2, Reduction_);
  ShownReduced_ = true;
  Decoded = true;
}

std::array<uint8_t, 6> TPDFImageDecoder::BilevelColors() {
  const std::vector<double> dec = NumbersOf(Decode);
  const double d0 = dec.size() >= 2 ? dec[0] : 0, d1 = dec.size() >= 2 ? dec[1] : 1;
  std::array<uint8_t, 6> bgr{};
  TFamily family = FamilyOf(ColorSpace);
  if (family == fIndexed) {
    const std::vector<std::array<uint8_t, 3>> pal = IndexedPalette();
    for (int s = 0; s < 2; ++s) {
      const int64_t i = std::min<int64_t>(static_cast<int64_t>(std::nearbyint(s ? d1 : d0)), HiVal);
      if (i >= 0 && i < static_cast<int64_t>(pal.size())) std::memcpy(bgr.data() + 3 * s, pal[static_cast<size_t>(i)].data(), 3);
    }
  } else {
    if (family == fUnknown) family = fGray;  // no colour space: black and white
    TPixelConverter conv(*this, family, !ICCProfile.empty());
    const int32_t n = conv.Components();
    if (n <= kMaxImageComponents) {
      std::vector<uint8_t> in(static_cast<size_t>(2 * n));
      for (int s = 0; s < 2; ++s)
        for (int32_t c = 0; c < n; ++c) in[static_cast<size_t>(s * n + c)] = ToByte(s ? d1 : d0);
      conv.Convert(in.data(), bgr.data(), 2);
    }
  }
  return bgr;
}

bool TPDFImageDecoder::StartBilevelBitmap(int32_t W, int32_t H) {
  if (IsMaskDecoder || (ImageMask_ && KeepBitmap)) return false;
  Decoded = true;
  if (ImageMask_) {
    // A stencil keeps its bits, its two coverages in the palette: a page
    // scanned at fax resolution takes an eighth of the memory and is
    // reduced from its bits to the size it is shown (DrawPicture).
    uint8_t v0 = 0, v1 = 0;
    StencilLevels(v0, v1);
    Bitmap = std::make_unique<plat::TBitmap>(W, H, plat::pf1bit);
    Bitmap->SetPalette({plat::RGBQuad(v0, v0, v0), plat::RGBQuad(v1, v1, v1)});
    return true;
  }
  const std::array<uint8_t, 6> bgr = BilevelColors();  // the colours of samples 0 and 1
  Bitmap = std::make_unique<plat::TBitmap>(W, H, plat::pf1bit);
  Bitmap->SetPalette({plat::RGBQuad(bgr[2], bgr[1], bgr[0]), plat::RGBQuad(bgr[5], bgr[4], bgr[3])});
  return true;
}

// A plane of one-bit samples (1 = sample value 1) becomes the picture: a
// two-colour bitmap whose colours are the two samples through Decode and
// the colour space, or for stencils and masks coverage or alpha; a stencil
// shown smaller becomes its coverage at that size.
void TPDFImageDecoder::BuildBilevel(int32_t W, int32_t H, const TBilevelRows& RowAt) {
  Decoded = true;
  const size_t rb = static_cast<size_t>((W + 7) / 8);
  int32_t shownW = 0, shownH = 0;
  if (BilevelShownSmaller(W, H, shownW, shownH)) {
    auto reduced = std::make_unique<plat::TBitmap>();
    const std::unique_ptr<TBilevelReducer> reducer = StartBilevelReducer(W, H, shownW, shownH, *reduced);
    for (int32_t y = 0; y < H; ++y) {
      RowAt(y, reducer->Row());
      reducer->Push();
    }
    FinishReduced(std::move(reduced));
    return;
  }
  if (StartBilevelBitmap(W, H)) {
    for (int32_t y = 0; y < H; ++y) RowAt(y, Bitmap->ScanLine(y));
    if (!ImageMask_ && MaskKind == mkColorKey && ColorKey.size() >= 2) {
      // Keyed on the sample values, as for raw images.
      MaskBitmap = GreyBitmap(W, H);
      const bool key0 = 0 >= ColorKey[0] && 0 <= ColorKey[1], key1 = 1 >= ColorKey[0] && 1 <= ColorKey[1];
      for (int32_t y = 0; y < H; ++y) {
        const uint8_t* s = Bitmap->ScanLine(y);
        uint8_t* m = MaskBitmap->ScanLine(y);
        for (int32_t x = 0; x < W; ++x) m[x] = (((s[x >> 3] >> (7 - (x & 7))) & 1) ? key1 : key0) ? 0 : 255;
      }
    }
    return;
  }
  // Masks and stencils kept for other outputs: grey levels.
  const std::vector<double> dec = NumbersOf(Decode);
  const double d0 = dec.size() >= 2 ? dec[0] : 0, d1 = dec.size() >= 2 ? dec[1] : 1;
  const uint8_t l0 = ToByte(d0), l1 = ToByte(d1);
  const uint8_t v0 = ImageMask_ ? (l0 < 128 ? 255 : 0) : l0, v1 = ImageMask_ ? (l1 < 128 ? 255 : 0) : l1;
  Bitmap = GreyBitmap(W, H);
  std::vector<uint8_t> row(rb);
  for (int32_t y = 0; y < H; ++y) {
    RowAt(y, row.data());
    uint8_t* out = Bitmap->ScanLine(y);
    for (int32_t x = 0; x < W; ++x) out[x] = ((row[static_cast<size_t>(x >> 3)] >> (7 - (x & 7))) & 1) ? v1 : v0;
  }
}

// ---------------------------------------------------------------------------
// Inline images

void TPDFImageDecoder::LoadInlineImage(const TPDFInlineImage& Img, TPDFStructure* Owner) {
  Structure = Owner;
  Width = Img.Width;
  Height = Img.Height;
  BitsPerComponent = Img.BitsPerComponent;
  Data = Img.Data;
  Filter = Img.Filter;
  DecodeParms = Img.DecodeParms;
  Decode = Img.Decode;
  try {
    ParseTextObjects(Filter, DecodeParms);
    if (Img.ColorSpaceObject) {
      ColorSpace = ResolveColorSpace(Img.ColorSpaceObject);
    } else if (!Img.ColorSpace.empty()) {
      // Names are compared whole (a colorant /Gold stays /Gold) and the
      // bytes of a lookup string are kept as they are.
      const std::string text =
          Img.ColorSpace[0] == '/' || Img.ColorSpace[0] == '[' ? Img.ColorSpace : "/" + Img.ColorSpace;
      ColorSpace = ResolveColorSpace(Own_->ParseText(text));
    }
    if (Img.ImageMask) {
      ImageMask_ = true;
      MaskKind = mkStencil;
      BitsPerComponent = 1;
      ColorSpace = "DeviceGray";
    }
    if (ColorSpaceDecodable()) DecodeFilters();
  } catch (const std::bad_alloc&) {
    Refuse("inline image decoding failed: out of memory");
  } catch (const plat::EOutOfResources& e) {
    Refuse(std::string("inline image decoding failed: ") + e.what());
  } catch (const std::exception& e) {
    Log(std::string("inline image decoding failed: ") + e.what());
  }
}

// ---------------------------------------------------------------------------
// Drawing

namespace {

// The area a target cell covers of [0, SrcLen) when SrcLen cells are shown
// as DstLen, as stretching weighs it: cells First .. Last - 1, the first
// and the last with their own shares, those between with Inner each.
struct TCellSpan {
  int32_t First = 0, Last = 0;
  float FirstShare = 0, LastShare = 0, Inner = 0;
};

std::vector<TCellSpan> CellSpans(int32_t SrcLen, int32_t DstLen) {
  std::vector<TCellSpan> spans(static_cast<size_t>(DstLen));
  const double scale = static_cast<double>(SrcLen) / DstLen;
  for (int32_t i = 0; i < DstLen; ++i) {
    const double a = i * scale, b = (i + 1) * scale;
    TCellSpan& s = spans[static_cast<size_t>(i)];
    s.First = std::min(static_cast<int32_t>(std::floor(a)), SrcLen - 1);
    s.Last = std::max(s.First + 1, std::min(SrcLen, static_cast<int32_t>(std::ceil(b))));
    auto share = [&](int32_t J) {
      const double w = (std::min<double>(b, J + 1) - std::max<double>(a, J)) / (b - a);
      return w > 0 ? static_cast<float>(w) : 0.0f;
    };
    s.FirstShare = s.Last - s.First == 1 && share(s.First) == 0 ? 1.0f : share(s.First);
    s.LastShare = s.Last - s.First > 1 ? share(s.Last - 1) : 0.0f;
    s.Inner = static_cast<float>(1 / (b - a));
  }
  return spans;
}

// Set bits among bits [From, To) of a row, the first bit the byte's highest.
int32_t CountBits(const uint8_t* Row, int32_t From, int32_t To) {
  if (From >= To) return 0;
  const int32_t b0 = From >> 3, b1 = (To - 1) >> 3;
  const uint8_t head = static_cast<uint8_t>(0xFF >> (From & 7));
  const uint8_t tail = static_cast<uint8_t>(0xFF << (7 - ((To - 1) & 7)));
  if (b0 == b1) return std::popcount(static_cast<uint8_t>(Row[b0] & head & tail));
  int32_t n = std::popcount(static_cast<uint8_t>(Row[b0] & head)) + std::popcount(static_cast<uint8_t>(Row[b1] & tail));
  int32_t k = b0 + 1;
  for (; k + 8 <= b1; k += 8) {
    uint64_t v;
    std::memcpy(&v, Row + k, 8);
    n += std::popcount(v);
  }
  for (; k < b1; ++k) n += std::popcount(Row[k]);
  return n;
}

// The 64 bits of a row from bit From on, From's bit the highest. The row
// holds 8 readable bytes past the last one that bits are taken from.
inline uint64_t BitsFrom(const uint8_t* Row, int32_t From) {
  uint64_t v;
  std::memcpy(&v, Row + (From >> 3), 8);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  return v << (From & 7);
}

// Spans this long or shorter are read from one 64-bit load.
constexpr int32_t kOneLoadSpan = 57;

// The processor's own bit count where it has one, chosen when the program
// loads: the build targets processors that may lack it, and the library's
// software count would cost more than the rest of the reduction.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define CORVANE_POPCNT_CLONES __attribute__((target_clones("popcnt", "default")))
#else
#define CORVANE_POPCNT_CLONES
#endif

// Adds one source row's ones, weighed by Weight, to the target columns.
// A scan is mostly words of one value: a column inside a word of zeros
// adds nothing and is passed over, one inside a word of ones adds its
// whole share (Full[c]); only the others count bits (WordCols[k]: the
// columns that meet word k). Each column's sum is what counting its bits
// one by one gives, term for term, so the result does not depend on the
// road taken.
CORVANE_POPCNT_CLONES
void AddBilevelRow(const uint8_t* Row, int32_t Words, const TCellSpan* Cols, const float* Full,
                   const std::pair<int32_t, int32_t>* WordCols, float Weight, float* Acc) {
  int32_t done = 0;
  for (int32_t k = 0; k < Words; ++k) {
    uint64_t word;
    std::memcpy(&word, Row + 8 * static_cast<size_t>(k), 8);
    if (!word) continue;
    const bool ones = word == ~uint64_t{0};
    const int32_t end = WordCols[k].second;
    for (int32_t c = std::max(done, WordCols[k].first); c < end; ++c) {
      const TCellSpan& s = Cols[c];
      const int32_t len = s.Last - s.First;
      if (ones && s.First >> 6 == k && (s.Last - 1) >> 6 == k) {
        Acc[c] += Weight * Full[c];
        continue;
      }
      float sum;
      if (len <= kOneLoadSpan) {
        const uint64_t v = BitsFrom(Row, s.First);
        sum = s.FirstShare * static_cast<float>(v >> 63);
        if (len > 1) {
          sum += s.LastShare * static_cast<float>((v >> (64 - len)) & 1);
          sum += s.Inner * static_cast<float>(len > 2 ? std::popcount((v << 1) >> (66 - len)) : 0);
        }
      } else {
        sum = s.FirstShare * static_cast<float>((Row[s.First >> 3] >> (7 - (s.First & 7))) & 1);
        const int32_t l = s.Last - 1;
        sum += s.LastShare * static_cast<float>((Row[l >> 3] >> (7 - (l & 7))) & 1);
        sum += s.Inner * static_cast<float>(CountBits(Row, s.First + 1, l));
      }
      Acc[c] += Weight * sum;
    }
    done = std::max(done, end);
  }
}

}  // namespace

// What a reduction keeps between rows: the column and row spans, each
// column's share and the sum of a span of ones, the columns that meet each
// 64-bit word, the padded row, and the sums of the target rows still open.
struct TBilevelReducer::TSetup {
  int32_t SrcW = 0, SrcH = 0, W = 0, H = 0, RowBytes = 0, Words = 0;
  float V0 = 0, V1 = 0;
  std::vector<TCellSpan> Cols, Rows;
  std::vector<float> Share, Full;
  std::vector<std::pair<int32_t, int32_t>> WordCols;
  std::vector<uint8_t> Row;
  // Pushed rows: two target rows at most share a source row when reducing.
  std::vector<float> Acc[2];
  float RowShare[2] = {0, 0};
};

TBilevelReducer::TBilevelReducer(int32_t SrcW, int32_t SrcH, int32_t W, int32_t H, float V0, float V1,
                                 plat::TBitmap& Out)
    : s_(std::make_unique<TSetup>()), out_(Out) {
  Out.SetPixelFormat(plat::pf8bit);
  Out.SetPalette(plat::GreyPalette());
  Out.SetSize(W, H);
  TSetup& s = *s_;
  s.SrcW = SrcW, s.SrcH = SrcH, s.W = W, s.H = H, s.V0 = V0, s.V1 = V1;
  if (W <= 0 || H <= 0 || SrcW <= 0 || SrcH <= 0) return;
  s.Cols = CellSpans(SrcW, W), s.Rows = CellSpans(SrcH, H);
  s.Share.resize(static_cast<size_t>(W)), s.Full.resize(static_cast<size_t>(W));
  for (int32_t c = 0; c < W; ++c) {
    const TCellSpan& span = s.Cols[static_cast<size_t>(c)];
    const int32_t len = span.Last - span.First;
    s.Share[static_cast<size_t>(c)] = span.FirstShare + span.LastShare + span.Inner * std::max(0, len - 2);
    // A span of ones, summed as AddBilevelRow sums counted bits.
    float f = span.FirstShare * 1.0f;
    if (len > 1) {
      f += span.LastShare * 1.0f;
      f += span.Inner * static_cast<float>(len > 2 ? len - 2 : 0);
    }
    s.Full[static_cast<size_t>(c)] = f;
  }
  // A row's bytes padded to whole words and 8 bytes more (zero), so that
  // every load stays inside; the columns that meet each word (both ends of
  // the column spans grow with the column, so two cursors find them).
  s.RowBytes = (SrcW + 7) / 8, s.Words = (s.RowBytes + 7) / 8;
  s.Row.assign(static_cast<size_t>(s.Words) * 8 + 8, 0);
  s.WordCols.resize(static_cast<size_t>(s.Words));
  for (int32_t k = 0, lo = 0, hi = 0; k < s.Words; ++k) {
    while (lo < W && s.Cols[static_cast<size_t>(lo)].Last <= 64 * k) ++lo;
    hi = std::max(hi, lo);
    while (hi < W && s.Cols[static_cast<size_t>(hi)].First < 64 * (k + 1)) ++hi;
    s.WordCols[static_cast<size_t>(k)] = {lo, hi};
  }
  for (std::vector<float>& a : s.Acc) a.assign(static_cast<size_t>(W), 0.0f);
}

TBilevelReducer::~TBilevelReducer() = default;

uint8_t* TBilevelReducer::Row() { return s_->Row.data(); }

void TBilevelReducer::AddTo(float* Acc, float Weight) {
  const TSetup& s = *s_;
  // A blank row of ones (the paper of most scans) adds each column's whole
  // share, which is what counting its bits gives.
  const uint8_t* row = s.Row.data();
  const int32_t whole = s.SrcW >> 3, rest = s.SrcW & 7;
  int32_t i = 0;
  for (; i + 8 <= whole; i += 8) {
    uint64_t v;
    std::memcpy(&v, row + i, 8);
    if (v != ~uint64_t{0}) break;
  }
  if (i + 8 > whole) {
    while (i < whole && row[i] == 0xFF) ++i;
    const uint8_t mask = static_cast<uint8_t>(0xFF00 >> rest);
    if (i == whole && (rest == 0 || (row[whole] & mask) == mask)) {
      // Four columns a step in vector operations: each column's sum is the
      // same product and addition as one at a time.
      typedef float TFloat4 __attribute__((vector_size(16)));
      const float* full = s.Full.data();
      int32_t c = 0;
      for (; c + 4 <= s.W; c += 4) {
        TFloat4 a, f;
        std::memcpy(&a, Acc + c, sizeof a);
        std::memcpy(&f, full + c, sizeof f);
        a += Weight * f;
        std::memcpy(Acc + c, &a, sizeof a);
      }
      for (; c < s.W; ++c) Acc[c] += Weight * full[c];
      return;
    }
  }
  AddBilevelRow(s.Row.data(), s.Words, s.Cols.data(), s.Full.data(), s.WordCols.data(), Weight, Acc);
}

void TBilevelReducer::Emit(int32_t Y, const float* Acc, float RowShare) {
  const TSetup& s = *s_;
  uint8_t* out = out_.ScanLine(Y);
  for (int32_t c = 0; c < s.W; ++c) {
    const float v = s.V0 * RowShare * s.Share[static_cast<size_t>(c)] + (s.V1 - s.V0) * Acc[c];
    out[c] = v >= 254.5f ? 255 : v > 0 ? static_cast<uint8_t>(static_cast<int32_t>(v + 0.5f)) : 0;
  }
}

void TBilevelReducer::Push() {
  TSetup& s = *s_;
  const int32_t j = next_++;
  if (s.W <= 0 || s.H <= 0 || j >= s.SrcH) return;
  // The target rows whose spans hold this row, in order: each sums its
  // rows in the order the whole-picture road sums them.
  for (int32_t y = open_; y < s.H && s.Rows[static_cast<size_t>(y)].First <= j; ++y) {
    const TCellSpan& r = s.Rows[static_cast<size_t>(y)];
    if (j >= r.Last) continue;
    const float w = j == r.First ? r.FirstShare : j == r.Last - 1 ? r.LastShare : r.Inner;
    s.RowShare[y & 1] += w;
    AddTo(s.Acc[y & 1].data(), w);
  }
  while (open_ < s.H && s.Rows[static_cast<size_t>(open_)].Last - 1 <= j) {
    std::vector<float>& acc = s.Acc[open_ & 1];
    Emit(open_, acc.data(), s.RowShare[open_ & 1]);
    std::fill(acc.begin(), acc.end(), 0.0f);
    s.RowShare[open_ & 1] = 0;
    ++open_;
  }
  out_.Modified = true;
}

// A one-bit stencil's coverage at W x H as 8-bit grey, each target pixel
// the mean of the source pixels it covers (weighed as stretching weighs
// them), counted from the bits: a scanned page shown as a thumbnail costs
// a pass over its words, and bit counts only where black meets white.
void BilevelCoverage(const plat::TBitmap& Source, int32_t W, int32_t H, plat::TBitmap& Out) {
  const int32_t sw = Source.GetWidth(), sh = Source.GetHeight();
  const std::vector<plat::TRGBQuad>& pal = Source.Palette();
  const float v0 = pal.size() > 0 ? pal[0].rgbRed : 0.0f, v1 = pal.size() > 1 ? pal[1].rgbRed : 255.0f;
  TBilevelReducer reducer(sw, sh, W, H, v0, v1, Out);
  if (W <= 0 || H <= 0 || sw <= 0 || sh <= 0) return;
  // Target rows one at a time from their source rows: enlarging reads a
  // source row for several target rows.
  const TBilevelReducer::TSetup& s = *reducer.s_;
  std::vector<float> acc(static_cast<size_t>(W));
  for (int32_t y = 0; y < H; ++y) {
    const TCellSpan& r = s.Rows[static_cast<size_t>(y)];
    std::fill(acc.begin(), acc.end(), 0.0f);
    float rowShare = 0;
    for (int32_t j = r.First; j < r.Last; ++j) {
      const float w = j == r.First ? r.FirstShare : j == r.Last - 1 ? r.LastShare : r.Inner;
      rowShare += w;
      std::memcpy(reducer.Row(), Source.ScanLine(j), static_cast<size_t>(s.RowBytes));
      reducer.AddTo(acc.data(), w);
    }
    reducer.Emit(y, acc.data(), rowShare);
  }
  Out.Modified = true;
}

std::unique_ptr<plat::TBitmap> TPDFImageDecoder::DrawPicture(plat::TColor FillColor, int32_t W, int32_t H) {
  if (ImageMask_ && !IsMaskDecoder) {
    // Coverage becomes the alpha of the fill colour; a stencil shown
    // smaller than its size takes the mean coverage of the pixels it covers.
    const plat::TBitmap* coverage = Bitmap.get();
    int32_t step = 1;
    plat::TBitmap reduced;
    if (Bitmap->PixelFormat() == plat::pf1bit) {
      BilevelCoverage(*Bitmap, W > 0 && H > 0 ? W : Bitmap->GetWidth(), W > 0 && H > 0 ? H : Bitmap->GetHeight(),
                      reduced);
      coverage = &reduced;
    } else if (W > 0 && H > 0 && (W != Bitmap->GetWidth() || H != Bitmap->GetHeight())) {
      reduced.SetSize(W, H);
      plat::StretchDraw(reduced, plat::Rect(0, 0, W, H), *Bitmap, plat::smHalftone);
      coverage = &reduced;
      step = 3;
    }
    W = coverage->GetWidth(), H = coverage->GetHeight();
    auto out = std::make_unique<plat::TBitmap>(W, H, plat::pf32bit);
    out->AlphaFormat = plat::afDefined;
    for (int32_t y = 0; y < H; ++y) {
      const uint8_t* c = coverage->ScanLine(y);
      uint8_t* d = out->ScanLine(y);
      for (int32_t x = 0; x < W; ++x, d += 4) {
        d[0] = plat::GetBValue(FillColor);
        d[1] = plat::GetGValue(FillColor);
        d[2] = plat::GetRValue(FillColor);
        d[3] = c[x * step];
      }
    }
    return out;
  }
  if (!MaskBitmap) return nullptr;
  // Picture and mask meet at the larger of their sizes, each stretched to
  // exactly that size, or are reduced together to a smaller size asked for.
  // Grids that cross (a tall picture with a wide mask) would meet on a grid
  // of their product: they are each reduced on their own and met at the
  // size asked for instead (without one, at a grid of as many pixels as the
  // two hold), so the work is linear in their samples and the pixels made.
  const int32_t commonW = std::max(Bitmap->GetWidth(), MaskBitmap->GetWidth());
  const int32_t commonH = std::max(Bitmap->GetHeight(), MaskBitmap->GetHeight());
  const bool crossed = GridsCross(*Bitmap, *MaskBitmap);
  if (W <= 0 || H <= 0) {
    W = commonW, H = commonH;
    if (crossed) MeetGrid(*Bitmap, *MaskBitmap, W, H);
  }
  if (crossed) return CrossedWithAlpha(W, H);
  if (W < commonW || H < commonH) return ReducedWithAlpha(W, H, commonW, commonH);
  auto sized = [&](const plat::TBitmap& Src) {
    auto b = std::make_unique<plat::TBitmap>(W, H, plat::pf24bit);
    if (Src.GetWidth() == W && Src.GetHeight() == H) {
      b->Assign(Src);
      b->SetPixelFormat(plat::pf24bit);
    } else if (Src.GetWidth() == 1 && Src.GetHeight() == 1) {
      b->Fill(Src.GetPixel(0, 0));
    } else {
      plat::StretchDraw(*b, plat::Rect(0, 0, W, H), Src, plat::smHalftone);
    }
    return b;
  };
  auto colour = sized(*Bitmap);
  auto alpha = sized(*MaskBitmap);
  auto out = std::make_unique<plat::TBitmap>(W, H, plat::pf32bit);
  out->AlphaFormat = plat::afDefined;
  for (int32_t y = 0; y < H; ++y) {
    const uint8_t* c = colour->ScanLine(y);
    const uint8_t* a = alpha->ScanLine(y);
    uint8_t* d = out->ScanLine(y);
    for (int32_t x = 0; x < W; ++x) {
      d[4 * x] = c[3 * x];
      d[4 * x + 1] = c[3 * x + 1];
      d[4 * x + 2] = c[3 * x + 2];
      d[4 * x + 3] = a[3 * x];
    }
  }
  return out;
}

namespace {

// Pixels of a bitmap, as a wide number.
int64_t Pixels(const plat::TBitmap& B) { return int64_t{B.GetWidth()} * B.GetHeight(); }

// The cell of a side of Own cells whose centre is nearest to that of cell
// At of the same side cut into Target cells.
int32_t NearestCell(int32_t At, int32_t Own, int32_t Target) {
  return static_cast<int32_t>((2 * static_cast<int64_t>(At) + 1) * Own / (2 * static_cast<int64_t>(Target)));
}

}  // namespace

bool TPDFImageDecoder::GridsCross(const plat::TBitmap& Picture, const plat::TBitmap& Mask) {
  // The common grid is as large as the larger of the two when one holds
  // the other (the same size, or a multiple of it); past twice what both
  // hold together it is their product, not their sum.
  const int64_t commonW = std::max(Picture.GetWidth(), Mask.GetWidth());
  const int64_t commonH = std::max(Picture.GetHeight(), Mask.GetHeight());
  return commonW * commonH > 2 * (Pixels(Picture) + Pixels(Mask));
}

void TPDFImageDecoder::MeetGrid(const plat::TBitmap& Picture, const plat::TBitmap& Mask, int32_t& W, int32_t& H) {
  // The common grid's shape, scaled down to as many pixels as the two hold.
  const double commonW = std::max(Picture.GetWidth(), Mask.GetWidth());
  const double commonH = std::max(Picture.GetHeight(), Mask.GetHeight());
  const double f = std::min(1.0, std::sqrt(static_cast<double>(Pixels(Picture) + Pixels(Mask)) / (commonW * commonH)));
  W = static_cast<int32_t>(std::clamp(std::floor(commonW * f), 1.0, commonW));
  H = static_cast<int32_t>(std::clamp(std::floor(commonH * f), 1.0, commonH));
}

namespace {

// Row Y of B as B,G,R bytes, W pixels long (B's row stretched nearest when
// its width differs): B's own row when it is 24-bit of that width, else a
// row of Buffer.
const uint8_t* RowBGR(const plat::TBitmap& B, int32_t Y, int32_t W, plat::TBitmap& Buffer) {
  if (B.PixelFormat() == plat::pf24bit && B.Width() == W) return B.ScanLine(Y);
  if (Buffer.Width() != W || Buffer.PixelFormat() != plat::pf24bit) {
    Buffer.SetPixelFormat(plat::pf24bit);
    Buffer.SetSize(W, 1);
  }
  plat::StretchDraw(Buffer, plat::Rect(0, 0, W, 1), B, plat::Rect(0, Y, B.Width(), Y + 1), plat::smNearest);
  return Buffer.ScanLine(0);
}

}  // namespace

std::unique_ptr<plat::TBitmap> TPDFImageDecoder::ReducedWithAlpha(int32_t W, int32_t H, int32_t CommonW,
                                                                   int32_t CommonH) {
  // Colour and mask meet at their common size a row at a time (the smaller
  // one's pixels repeated), premultiplied, so that a box's colour is that
  // of the pixels it shows, weighed by their alpha: pixels masked out or
  // keyed out add nothing to it.
  const plat::TBitmap& colour = *Bitmap;
  const plat::TBitmap& mask = *MaskBitmap;
  plat::TBitmap colourRow, maskRow;
  std::vector<uint8_t> row(static_cast<size_t>(CommonW) * 4);
  auto out = std::make_unique<plat::TBitmap>(W, H, plat::pf32bit);
  plat::StretchDrawRows(*out, plat::Rect(0, 0, W, H), plat::Rect(0, 0, CommonW, CommonH), 4, true, [&](int32_t Y) {
    const uint8_t* c = RowBGR(colour, NearestCell(Y, colour.Height(), CommonH), CommonW, colourRow);
    const uint8_t* a = RowBGR(mask, NearestCell(Y, mask.Height(), CommonH), CommonW, maskRow);
    uint8_t* d = row.data();
    for (int32_t x = 0; x < CommonW; ++x, c += 3, a += 3, d += 4) {
      const uint32_t alpha = a[0];
      d[0] = static_cast<uint8_t>((c[0] * alpha + 127) / 255);
      d[1] = static_cast<uint8_t>((c[1] * alpha + 127) / 255);
      d[2] = static_cast<uint8_t>((c[2] * alpha + 127) / 255);
      d[3] = static_cast<uint8_t>(alpha);
    }
    return row.data();
  });
  // Straight alpha again, as the canvases take it.
  for (int32_t y = 0; y < H; ++y) {
    uint8_t* d = out->ScanLine(y);
    for (int32_t x = 0; x < W; ++x, d += 4) {
      const uint32_t alpha = d[3];
      for (int k = 0; k < 3; ++k)
        d[k] = alpha ? static_cast<uint8_t>(std::min<uint32_t>(255, (d[k] * 255 + alpha / 2) / alpha)) : 0;
    }
  }
  out->AlphaFormat = plat::afDefined;
  return out;
}

std::unique_ptr<plat::TBitmap> TPDFImageDecoder::CrossedWithAlpha(int32_t W, int32_t H) {
  // Colour and mask are each averaged down to at most W x H on their own (a
  // side with fewer samples than that keeps them), then met at W x H, each
  // pixel taking the nearest of both: no grid larger than the two and the
  // picture made is ever held.
  auto reduced = [&](const plat::TBitmap& Src) {
    const int32_t w = std::min(Src.GetWidth(), W), h = std::min(Src.GetHeight(), H);
    auto b = std::make_unique<plat::TBitmap>(w, h, plat::pf24bit);
    if (w == Src.GetWidth() && h == Src.GetHeight()) {
      b->Assign(Src);
      b->SetPixelFormat(plat::pf24bit);
    } else {
      plat::StretchDraw(*b, plat::Rect(0, 0, w, h), Src, plat::smHalftone);
    }
    return b;
  };
  const auto colour = reduced(*Bitmap), alpha = reduced(*MaskBitmap);
  std::vector<int32_t> colourX(static_cast<size_t>(W)), alphaX(static_cast<size_t>(W));
  for (int32_t x = 0; x < W; ++x) {
    colourX[static_cast<size_t>(x)] = 3 * NearestCell(x, colour->GetWidth(), W);
    alphaX[static_cast<size_t>(x)] = 3 * NearestCell(x, alpha->GetWidth(), W);
  }
  auto out = std::make_unique<plat::TBitmap>(W, H, plat::pf32bit);
  out->AlphaFormat = plat::afDefined;
  for (int32_t y = 0; y < H; ++y) {
    const uint8_t* c = colour->ScanLine(NearestCell(y, colour->GetHeight(), H));
    const uint8_t* a = alpha->ScanLine(NearestCell(y, alpha->GetHeight(), H));
    uint8_t* d = out->ScanLine(y);
    for (int32_t x = 0; x < W; ++x, d += 4) {
      const uint8_t* p = c + colourX[static_cast<size_t>(x)];
      d[0] = p[0], d[1] = p[1], d[2] = p[2];
      d[3] = a[alphaX[static_cast<size_t>(x)]];
    }
  }
  return out;
}

std::unique_ptr<plat::TBitmap> TPDFImageDecoder::StencilCoverage(int32_t W, int32_t H) {
  if (!ImageMask_ || IsMaskDecoder || !Decoded || !Bitmap || Bitmap->GetEmpty() || W <= 0 || H <= 0) return nullptr;
  return DrawPicture(plat::clWhite, W, H);
}

bool TPDFImageDecoder::BuildPacked(plat::TColor FillColor) {
  if (Packed && (DataKind != dkPicture || !ImageMask_ || PackedColor_ == FillColor)) return true;
  if (!Decoded || !Bitmap || Bitmap->GetEmpty()) return false;
  auto packed = std::make_unique<plat::TMemoryStream>();
  if (std::unique_ptr<plat::TBitmap> picture = DrawPicture(FillColor)) {
    // A picture with alpha travels as PNG.
    plat::TBitmap alpha(picture->GetWidth(), picture->GetHeight(), plat::pf24bit);
    for (int32_t y = 0; y < picture->GetHeight(); ++y) {
      const uint8_t* s = picture->ScanLine(y);
      uint8_t* a = alpha.ScanLine(y);
      for (int32_t x = 0; x < picture->GetWidth(); ++x) a[3 * x] = a[3 * x + 1] = a[3 * x + 2] = s[4 * x + 3];
    }
    picture->AlphaFormat = plat::afIgnored;
    picture->SetPixelFormat(plat::pf24bit);
    TPNGWriter writer(*picture);
    writer.CompressionLevel = 1;
    writer.SetAlpha(&alpha, false);
    writer.SaveToStream(*packed);
  } else {
    Bitmap->SaveToStream(*packed);
  }
  packed->Seek(0, plat::soBeginning);
  Packed = std::move(packed);
  PackedColor_ = FillColor;
  DataKind = dkPicture;
  return true;
}

void TPDFImageDecoder::ShownSize(double ShownW, double ShownH, int32_t BytesPerPixel, int32_t& W, int32_t& H) const {
  auto shown = [](double V, int32_t Own) {
    if (!(V < Own)) return Own;  // also for NaN
    // Cut before the conversion: V may lie far below any int.
    return static_cast<int32_t>(std::clamp(std::ceil(V), 1.0, static_cast<double>(Own)));
  };
  if (ShownW > 0 || ShownH > 0) W = shown(ShownW, W), H = shown(ShownH, H);
  W = std::min(W, kMaxDrawnImageSide), H = std::min(H, kMaxDrawnImageSide);
  const int64_t bytes = plat::BytesPerScanline(W, 8 * BytesPerPixel) * H;
  if (bytes > kMaxDrawnImageBytes) {
    const double f = std::sqrt(static_cast<double>(kMaxDrawnImageBytes) / static_cast<double>(bytes));
    W = std::max(1, static_cast<int32_t>(W * f));
    H = std::max(1, static_cast<int32_t>(H * f));
    while (plat::BytesPerScanline(W, 8 * BytesPerPixel) * H > kMaxDrawnImageBytes) {
      W = std::max(1, W - W / 64 - 1);
      H = std::max(1, H - H / 64 - 1);
    }
  }
}

bool TPDFImageDecoder::Oversized() const {
  auto over = [](const std::unique_ptr<plat::TBitmap>& B) {
    return B && (B->GetWidth() > kMaxDrawnImageSide || B->GetHeight() > kMaxDrawnImageSide);
  };
  return over(Bitmap) || over(MaskBitmap);
}

bool TPDFImageDecoder::DrawPixels(TPDFPicasso& Canvas, plat::TColor FillColor, double X1, double Y1, double X2,
                                  double Y2, double X3, double Y3) {
  const plat::TBitmap* picture = ShownPicture(FillColor, false, X1, Y1, X2, Y2, X3, Y3, Canvas.TakesPalettePixels());
  return picture && Canvas.DrawPixelsPoints(*picture, picture->PixelFormat() == plat::pf32bit, X1, Y1, X2, Y2, X3, Y3);
}

plat::TBitmap* TPDFImageDecoder::ShownPicture(plat::TColor FillColor, bool AnyFormat,
                                              double X1, double Y1, double X2, double Y2, double X3, double Y3,
                                              bool PaletteTaken) {
  // Every picture shown smaller than its pixels goes to the canvas at the
  // size it covers on the device, each pixel the mean of those it covers,
  // so that no canvas keeps one sample of each box and a large picture
  // drawn small costs no more than its device pixels. A metafile's frame
  // is in pixels at the render's resolution too.
  const double shownW = std::hypot(X2 - X1, Y2 - Y1);
  const double shownH = std::hypot(X3 - X1, Y3 - Y1);
  const bool stencil = ImageMask_ && !IsMaskDecoder;
  if (stencil || MaskBitmap) {
    int32_t w = stencil ? Bitmap->GetWidth() : std::max(Bitmap->GetWidth(), MaskBitmap->GetWidth());
    int32_t h = stencil ? Bitmap->GetHeight() : std::max(Bitmap->GetHeight(), MaskBitmap->GetHeight());
    ShownSize(shownW, shownH, 4, w, h);
    if (!Drawn_ || DrawnW_ != w || DrawnH_ != h || (stencil && DrawnColor_ != FillColor)) {
      Drawn_.reset();
      Drawn_ = DrawPicture(FillColor, w, h);
      DrawnColor_ = FillColor;
      DrawnW_ = w, DrawnH_ = h;
    }
    return Drawn_.get();
  }
  int32_t w = Bitmap->GetWidth(), h = Bitmap->GetHeight();
  ShownSize(shownW, shownH, 3, w, h);
  // A bitmap shown at its size or larger is drawn as it is; palette pixels
  // too where the canvas takes them (a large two-colour picture reduced
  // while decoding gets no colour copy).
  const bool taken = AnyFormat || Bitmap->PixelFormat() == plat::pf24bit || (PaletteTaken && Bitmap->BitsPerPixel() <= 8);
  if (taken && w == Bitmap->GetWidth() && h == Bitmap->GetHeight())
    return Bitmap.get();
  if (!Drawn_ || DrawnW_ != w || DrawnH_ != h) {
    Drawn_.reset();
    auto pixels = std::make_unique<plat::TBitmap>(w, h, plat::pf24bit);
    if (w == Bitmap->GetWidth() && h == Bitmap->GetHeight()) {
      // Palette pixels to colour, exactly.
      pixels->Assign(*Bitmap);
      pixels->SetPixelFormat(plat::pf24bit);
    } else {
      plat::StretchDraw(*pixels, plat::Rect(0, 0, w, h), *Bitmap, plat::smHalftone);
    }
    Drawn_ = std::move(pixels);
    DrawnW_ = w, DrawnH_ = h;
  }
  return Drawn_.get();
}

bool TPDFImageDecoder::DrawToCanvas(TPDFPicasso& Canvas, const TPDFMatrix& M, plat::TColor FillColor) {
  if (!Decoded || !Bitmap || Bitmap->GetEmpty() || IsMaskDecoder) return true;
  // The colorant None marks nothing (ISO 32000-1, 8.6.6.4).
  if (!ImageMask_ && ((SeparationSpace && SeparationSpace->PaintsNothing()) ||
                      (DeviceNSpace && DeviceNSpace->PaintsNothing())))
    return true;
  std::string failure;
  try {
    // Top-left (0, 1), top-right (1, 1) and bottom-left (0, 0) of the unit
    // square: the image's first row is its top.
    const double x1 = M.c + M.e, y1 = M.d + M.f;
    const double x2 = M.a + M.c + M.e, y2 = M.b + M.d + M.f;
    const double x3 = M.e, y3 = M.f;
    if (Canvas.Mode == pmGDI) {
      // A stencil, a picture with a mask and a picture under an opacity are
      // composited at the size they are shown (the mask's alpha times the
      // opacity); an opaque picture is copied.
      if ((ImageMask_ && !IsMaskDecoder) || MaskBitmap || !(Canvas.FillOpacity >= 1)) {
        if (DrawPixels(Canvas, FillColor, x1, y1, x2, y2, x3, y3)) return true;
        failure = "the canvas did not take its pixels";
      } else {
        // Device contexts take upright rectangles only.
        const double x4 = x2 + x3 - x1, y4 = y2 + y3 - y1;
        const double l = std::min({x1, x2, x3, x4}), t = std::min({y1, y2, y3, y4});
        const double r = std::max({x1, x2, x3, x4}), b = std::max({y1, y2, y3, y4});
        if (plat::TBitmap* picture = ShownPicture(FillColor, true, x1, y1, x2, y2, x3, y3)) {
          Canvas.DrawBitmap(*picture, l, t, r - l, b - t);
          return true;
        }
        failure = "the canvas did not take its pixels";
      }
    } else {
      // Data kept in another coding (DataKind) goes to the canvas as it is,
      // unless the picture is too long for the canvas to take whole.
      const bool encoded = Packed && DataKind != dkPicture && !Oversized();
      if (!encoded && Canvas.TakesPixels()) {
        if (DrawPixels(Canvas, FillColor, x1, y1, x2, y2, x3, y3)) return true;
        failure = "the canvas did not take its pixels";
      } else if (!BuildPacked(FillColor)) {
        return true;
      } else {
        Packed->Seek(0, plat::soBeginning);
        if (Canvas.DrawImageStreamPoints(*Packed, x1, y1, x2, y2, x3, y3)) return true;
        failure = "the canvas could not read it";
      }
    }
  } catch (const std::bad_alloc&) {
    failure = "out of memory";
  } catch (const std::exception& e) {
    failure = e.what();
  }
  Refuse("image of " + std::to_string(Bitmap->GetWidth()) + " x " + std::to_string(Bitmap->GetHeight()) +
         " pixels not drawn: " + failure);
  return false;
}

// ---------------------------------------------------------------------------
// Data

int64_t TPDFImageDecoder::GetImageDataSize() const {
  auto bytes = [](const std::unique_ptr<plat::TBitmap>& B) {
    return B ? static_cast<int64_t>(B->Stride()) * B->GetHeight() : 0;
  };
  return (Packed ? Packed->Size() : 0) + static_cast<int64_t>(Data.size()) + bytes(Bitmap) + bytes(MaskBitmap) +
         bytes(Drawn_);
}

std::string TPDFImageDecoder::GetImageData() {
  try {
    if (!BuildPacked(StencilColor)) return std::string();
    return Packed->Bytes();
  } catch (const std::exception& e) {
    Log(std::string("image data not written: ") + e.what());
    return std::string();
  }
}

// The palette of the one-bit PNG in Packed.
void TPDFImageDecoder::PatchMaskPalette(std::string_view Command, plat::TColor Color) {
  if (!Packed) return;
  std::string png = Packed->Bytes();
  auto be32 = [&](size_t At) {
    return (static_cast<uint32_t>(static_cast<uint8_t>(png[At])) << 24) |
           (static_cast<uint32_t>(static_cast<uint8_t>(png[At + 1])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(png[At + 2])) << 8) | static_cast<uint8_t>(png[At + 3]);
  };
  auto put32 = [](std::string& S, size_t At, uint32_t V) {
    for (int i = 0; i < 4; ++i) S[At + i] = static_cast<char>(V >> (24 - 8 * i));
  };
  size_t plte = 0, trns = 0, idat = 0;
  uint32_t plteLen = 0;
  for (size_t at = 8; at + 12 <= png.size();) {
    const uint32_t len = be32(at);
    if (len > png.size() - at - 12) break;
    const std::string type = png.substr(at + 4, 4);
    if (type == "PLTE") {
      plte = at;
      plteLen = len;
    } else if (type == "tRNS" && !trns) {
      trns = at;
    } else if (type == "IDAT" && !idat) {
      idat = at;
    }
    at += 12 + len;
  }
  if (!plte || plteLen != 6) return;
  uint8_t* entry = reinterpret_cast<uint8_t*>(png.data() + plte + 8);
  auto fixPlteCrc = [&] { put32(png, plte + 14, PNGCrc32(png.data() + plte + 4, 10)); };
  if (Command == "Reset") {
    std::memcpy(entry, SavedEntry0, 3);
    std::memcpy(entry + 3, SavedEntry1, 3);
    fixPlteCrc();
  } else if (Command == "Swap") {
    std::memcpy(SavedEntry1, entry, 3);
    std::memcpy(SavedEntry0, entry + 3, 3);
    std::memcpy(entry, SavedEntry0, 3);
    std::memcpy(entry + 3, SavedEntry1, 3);
    fixPlteCrc();
  } else if (Command == "SetTrans") {
    std::memcpy(SavedEntry0, entry, 3);
    std::memcpy(SavedEntry1, entry + 3, 3);
    const uint8_t rgb[3] = {plat::GetRValue(Color), plat::GetGValue(Color), plat::GetBValue(Color)};
    const bool firstPainted = SavedEntry0[0] || SavedEntry0[1] || SavedEntry0[2];
    std::memcpy(firstPainted ? entry : entry + 3, rgb, 3);
    fixPlteCrc();
    std::string chunk("\0\0\0\2tRNS\0\0\0\0\0\0", 14);
    chunk[8] = static_cast<char>(firstPainted ? 255 : 0);
    chunk[9] = static_cast<char>(firstPainted ? 0 : 255);
    put32(chunk, 10, PNGCrc32(chunk.data() + 4, 6));
    if (trns && be32(trns) == 2)
      png.replace(trns, 14, chunk);
    else if (idat)
      png.insert(idat, chunk);
  } else {
    return;
  }
  Packed->SetBytes(std::move(png));
}

}  // namespace engine
