// Tiling patterns written into engine documents: one bitmap tile, drawn as an
// inline image, repeated over the filled area.
#pragma once

#include <string>

namespace plat {
class TBitmap;
}

namespace engine {

class TPDFStructure;
class TPDFIndRef;
class TPDFStream;

class TPDFPattern {
 public:
  TPDFPattern(TPDFStructure* owner, std::string resourceName)
      : Owner(owner), ResourceName(std::move(resourceName)) {}

  // Writes a colored tiling pattern whose tile is bitmap (switched to 24
  // bits per pixel). scale maps one tile pixel into the pattern's parent
  // space. Registers the stream when the owner hands out object numbers.
  bool CreateFromBitmap(plat::TBitmap& bitmap, double scale = 0.00072);

  TPDFStructure* Owner = nullptr;
  std::string ResourceName;
  TPDFIndRef* Reference = nullptr;  // owned by Owner
  TPDFStream* Stream = nullptr;     // owned by Owner
};

}  // namespace engine
