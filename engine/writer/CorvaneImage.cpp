#include "engine/writer/CorvaneImage.h"

#include <utility>

namespace engine {

TPDFImage::TPDFImage(TPDFStructure* owner, std::string resourceName)
    : Owner(owner), ResourceName(std::move(resourceName)) {}

TPDFImage::~TPDFImage() = default;

bool TPDFImage::LoadFromStream(std::string_view /*data*/, int32_t option) {
  LoadingOption = option;
  return false;
}

uint8_t TPDFImage::ImageMaskKind() const {
  return 0;
}

}  // namespace engine
