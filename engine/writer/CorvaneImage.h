// Image objects written into engine documents: a picture file turned into the
// image or Form XObject that a page draws with "Do".
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/CorvaneGDIPlusSettings.h"

namespace engine {

}  // namespace engine

namespace plat {
class TStream;
}

namespace engine {

class TPDFStructure;
class TPDFIndRef;
class TPDFDictionary;
class TPDFFont;

// A resource that a page lists under a name: a graphics state or a pattern
// made for the image.
struct TPDFImageResource {
  std::string ResourceName;
  TPDFIndRef* Reference = nullptr;  // owned by the structure
};

class TPDFImage {
 public:
  enum : uint8_t {
    KindNone = 0,
    KindJPEG = 1,
    KindBitmap = 2,
    KindTIFF = 3,
    KindPNG = 4,
    KindMetafile = 6,
  };

  // Objects written by the image are created in owner; the owner keeps them.
  TPDFImage(TPDFStructure* owner, std::string resourceName);
  TPDFImage(const TPDFImage&) = delete;
  TPDFImage& operator=(const TPDFImage&) = delete;
  ~TPDFImage();

  // Recognises the picture in stream and writes its objects. No picture
  // codec is wired in yet, so this reports failure for every input.
  bool LoadFromStream(plat::TStream& stream, int32_t option);

  // 1 for a stencil mask, 2 for a plain grey image, 0 otherwise. Needs the
  // written dictionary; an image without one is 0.
  uint8_t ImageMaskKind() const;

  TPDFStructure* Owner = nullptr;
  std::string ResourceName;
  TPDFIndRef* Reference = nullptr;  // owned by Owner; null until loaded
  int32_t Width = 0;
  int32_t Height = 0;
  TPDFDictionary* Dictionary = nullptr;  // owned by Owner
  uint8_t Kind = KindNone;
  int32_t Compress = 0;  // 1: samples Flate-compressed
  bool CompressFonts = false;
  int32_t HorizontalResolution = 0;
  int32_t VerticalResolution = 0;
  int32_t ResolutionUnit = 0;
  int32_t LoadingOption = 0;
  bool CompressedData = false;
  bool NeedsPDF15 = false;
  std::string NoEmbedFonts;
  TGDIPlusSettings GDIPlusSettings;  // for pictures drawn as bitmaps

  // What a page enters into its resources when it draws the image.
  std::vector<TPDFFont*> Fonts;  // not owned: the document keeps its fonts
  std::vector<std::unique_ptr<TPDFImage>> Images;
  std::vector<TPDFImageResource> GraphicsStates;
  std::vector<TPDFImageResource> Patterns;
};

}  // namespace engine
