/*
 * Turns a font dictionary into a font object and supplies what simple and composite fonts share:
 * descriptor values, the font program and the ToUnicode map. CreateFromDictionary picks the
 * concrete class by Subtype. ReadDescriptor relies on BaseFont and Kind being set already and
 * leaves the font file's object number in FontFileNum; GetFontData follows that number only when
 * the program is first asked for.
 */
#include "PDFont.h"

#include <algorithm>
#include <cmath>

#include "PD8bitFont.h"
#include "PDCIDFont.h"
#include "PDDocument.h"
#include "PDObjectLayer.h"
#include "platform/PlatExceptions.h"

namespace toolkit {

namespace {

// Decoded font programs and CMaps larger than this are not read.
constexpr size_t kMaxStreamBytes = 64u << 20;

std::string NameText(TznPDBaseObject* Obj) {
  return Obj && Obj->IsName() ? static_cast<TznPDName*>(Obj)->GetValue() : std::string();
}

}  // namespace

std::string_view FontKindName(uint8_t Kind) {
  static constexpr std::string_view names[] = {"",          "Type1",        "Type1C", "Type1COT",
                                               "Type3",     "TrueType",     "TrueTypeOT", "CIDFontType0",
                                               "CIDFontType0C", "",         "CIDFontType2", ""};
  return Kind < std::size(names) ? names[Kind] : std::string_view();
}

// Rewinds first, so reading starts at the beginning whatever was read before. A negative ReadByte
// ends the loop; a stream that decodes to more than 64 MiB is cut there without an error.
std::string StreamBytes(TznPDStream* Stream) {
  std::string out;
  if (!Stream) return out;
  Stream->Reset();
  for (int32_t b; out.size() < kMaxStreamBytes && (b = Stream->ReadByte()) >= 0;) out.push_back(static_cast<char>(b));
  return out;
}

TznPDFont::TznPDFont(TznPDDocument* Document_, TznPDDictionary* Dictionary_, TznPDElement* Resource,
                     std::string ResourceName_)
    : TznPDElement(Document_, Dictionary_, Resource), ResourceName(std::move(ResourceName_)) {}

TznPDFont::~TznPDFont() = default;

// The object is made on the first call and returned again by later ones, so references to it stay
// valid. A font that came with a dictionary gets none, nor does one without a base document.
TznPDDictionary* TznPDFont::Reserve() {
  if (!Reserved && !Dictionary && Document && Document->GetBaseDoc())
    Reserved = CreateIndirectDictionary(*Document->GetBaseDoc());
  return Reserved;
}

std::unique_ptr<TznPDFont> TznPDFont::CreateFromDictionary(TznPDDocument* Document, TznPDElement* Resource,
                                                           TznPDBaseObject* Obj, const std::string& ResourceName) {
  if (!Obj || !Obj->IsDictionary()) return nullptr;
  auto* dict = static_cast<TznPDDictionary*>(Obj);
  TznPDBaseObject* subtype = dict->GetValue("Subtype");
  if (!subtype || !subtype->IsName()) return nullptr;
  const std::string baseFont = NameText(dict->GetValue("BaseFont"));
  const std::string& s = static_cast<TznPDName*>(subtype)->GetValue();
  if (s == "Type0") return TznPDCIDFont::CreateFromDictionary(Document, baseFont, ResourceName, dict, Resource);
  uint8_t kind = fkOther;
  if (s == "Type1" || s == "MMType1")
    kind = fkType1;
  else if (s == "Type1C")
    kind = fkType1C;
  else if (s == "Type3")
    kind = fkType3;
  else if (s == "TrueType")
    kind = fkTrueType;
  return TznPD8bitFont::CreateFromDictionary(Document, kind, baseFont, ResourceName, dict, Resource);
}

void TznPDFont::ReadDescriptor(TznPDDictionary* Dict) {
  Flags = ffSerif;
  MissingWidth = 0;
  // A subset's name has a six-character tag before the plus sign: in "ABCDEF+Name" the first '+'
  // is at index 6.
  const bool subset = BaseFont.find('+') == 6;
  TznPDBaseObject* d = Dict ? Dict->GetValue("FontDescriptor") : nullptr;
  if (!d || !d->IsDictionary()) return;
  auto* desc = static_cast<TznPDDictionary*>(d);
  if (TznPDBaseObject* f = desc->GetValue("Flags"); f && f->IsInteger()) Flags = static_cast<TznPDInteger*>(f)->GetValue();
  if (TznPDBaseObject* n = desc->GetValue("FontName"); n && n->IsName()) FontName = static_cast<TznPDName*>(n)->GetValue();
  bool embedded = false;
  // Only a reference counts, because FontFileNum keeps an object number to load the program from
  // later; a direct value gives 0 and the next key is tried.
  auto indirect = [&](std::string_view Key) -> int32_t {
    TznPDBaseObject* raw = desc->GetRawValue(Key);
    return raw && raw->IsIndirectRef() ? raw->GetObjNum() : 0;
  };
  if (const int32_t n = indirect("FontFile")) {
    Kind = fkType1;
    FontFileNum = n;
    embedded = true;
  } else if (const int32_t n2 = indirect("FontFile2")) {
    if (Kind == fkCIDFontType0)
      Kind = fkCIDFontType2;
    else if (Kind != fkTrueType && Kind != fkCIDFontType2)
      Kind = fkTrueType;
    FontFileNum = n2;
    embedded = true;
  } else if (const int32_t n3 = indirect("FontFile3")) {
    embedded = true;
    FontFileNum = n3;
    TznPDDictionary* sd = DictionaryOf(desc->GetValue("FontFile3"));
    const std::string sub = sd ? NameText(sd->GetValue("Subtype")) : std::string();
    if (sub == "Type1")
      Kind = fkType1;
    else if (sub == "Type1C")
      Kind = fkType1C;
    else if (sub == "TrueType")
      Kind = fkTrueType;
    else if (sub == "CIDFontType0C")
      Kind = fkCIDFontType0C;
    else if (sub == "OpenType") {
      // OpenType names only the container, so the outline kind has to come from the Kind held
      // before; a kind not listed stays as it is.
      if (Kind == fkTrueType)
        Kind = fkTrueTypeOT;
      else if (Kind == fkType1)
        Kind = fkType1COT;
      else if (Kind == fkCIDFontType0)
        Kind = fkCIDFontType0COT;
      else if (Kind == fkCIDFontType2)
        Kind = fkCIDFontType2OT;
    }
  }
  Embedding = embedded ? (subset ? emSubset : emEmbedded) : emNone;
  double v = 0;
  // Clamped before the cast, since converting a double outside the int32_t range is undefined.
  if (TznPDBaseObject* mw = desc->GetValue("MissingWidth"); NumberValue(mw, v))
    MissingWidth = static_cast<int32_t>(std::nearbyint(std::clamp(v, -1e9, 1e9)));
  // Descriptor metrics are in thousandths: an Ascent of 718 becomes 0.718. Zero counts as missing
  // and keeps the earlier value; Descent is forced negative, so 207 and -207 both give -0.207.
  if (NumberValue(desc->GetValue("Ascent"), v) && v != 0) Ascent = v * 0.001;
  if (NumberValue(desc->GetValue("Descent"), v) && v != 0) Descent = -std::fabs(v) * 0.001;
  if (TznPDBaseObject* box = desc->GetValue("FontBBox"); box && box->IsArray())
    BBox = TznPDRect::CreateFromArray(static_cast<TznPDArray*>(box));
}

// Bytes given to SetFontData win over the file's. If the object is not a stream nothing is cached,
// so the next call looks again.
const std::optional<std::string>& TznPDFont::GetFontData() const {
  if (FontData || FontFileNum <= 0 || !Document) return FontData;
  TznPDBaseObject* obj = Document->GetBaseDoc()->GetObject(FontFileNum);
  if (obj && obj->IsStream()) FontData = StreamBytes(static_cast<TznPDStream*>(obj));
  return FontData;
}

void TznPDFont::ReadToUnicode(TznPDBaseObject* Obj) {
  if (!Obj || !Obj->IsStream()) return;
  TznStream* bytes = MemoryDataStream(StreamBytes(static_cast<TznPDStream*>(Obj)));
  // The map only gives text: a map that is no CMap leaves the font without
  // one instead of leaving the page without its fonts.
  try {
    ToUnicode = std::make_unique<TznPDCMapParser>(bytes);
  } catch (const plat::EConvertError& e) {
    Log = std::string("ToUnicode map not read: ") + e.what();
  }
  ReleaseStream(bytes);
}

}  // namespace toolkit
