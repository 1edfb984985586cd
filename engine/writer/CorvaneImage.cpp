#include "engine/writer/CorvaneImage.h"

#include <utility>

#include "engine/core/CorvaneObjects.h"

namespace engine {

TPDFImage::TPDFImage(TPDFStructure* owner, std::string resourceName)
    : Owner(owner), ResourceName(std::move(resourceName)) {}

TPDFImage::~TPDFImage() = default;

bool TPDFImage::LoadFromStream(plat::TStream& /*stream*/, int32_t option) {
  LoadingOption = option;
  return false;
}

namespace {

bool IsNumber(const TPDFObject* obj, double value) {
  auto* n = dynamic_cast<const TPDFNumeric*>(obj);
  return n && n->Value() == value;
}

}  // namespace

uint8_t TPDFImage::ImageMaskKind() const {
  if (!Dictionary) return 0;
  if (Dictionary->GetValue("Mask", false) || Dictionary->GetValue("SMask", false)) return 0;
  auto* colorSpace = dynamic_cast<TPDFName*>(Dictionary->GetValue("ColorSpace", true));
  auto* imageMask = dynamic_cast<TPDFBoolean*>(Dictionary->GetValue("ImageMask", true));
  if (!imageMask || !imageMask->Value())
    return colorSpace && colorSpace->Value() == "DeviceGray" ? 2 : 0;

  // A stencil mask: one bit per sample, a plain or inverted Decode, no
  // colour space (ISO 32000-1, 8.9.6.2).
  if (TPDFObject* bits = Dictionary->GetValue("BitsPerComponent", true))
    if (!IsNumber(bits, 1)) return 0;
  if (TPDFObject* decode = Dictionary->GetValue("Decode", true)) {
    auto* a = dynamic_cast<TPDFArray*>(decode);
    if (!a || a->Count() != 2) return 0;
    bool plain = IsNumber(a->ItemAt(0), 0) && IsNumber(a->ItemAt(1), 1);
    bool inverted = IsNumber(a->ItemAt(0), 1) && IsNumber(a->ItemAt(1), 0);
    if (!plain && !inverted) return 0;
  }
  return colorSpace ? 0 : 1;
}

}  // namespace engine
