// Image objects written into engine documents: a picture file turned into the
// image or Form XObject that a page draws with "Do".
//
// JPEG data and most TIFF page data are copied into the file as they are;
// other pictures are decoded to samples and written Flate-compressed or raw.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/CorvaneGDIPlusSettings.h"

namespace plat {
class TStream;
class TBitmap;
}

namespace engine {

class TPDFStructure;
class TPDFIndRef;
class TPDFDictionary;
class TPDFStream;
class TPDFFont;
class TPDFTIFF;
struct TTIFFPage;

// A resource that a page lists under a name: a graphics state or a pattern
// made for the image.
struct TPDFImageResource {
  std::string ResourceName;
  TPDFIndRef* Reference = nullptr;  // owned by the structure
};

// What the header scan of a JPEG file finds.
struct TJPEGHeaderInfo {
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t Components = 3;
  int32_t HorizontalDensity = 0;
  int32_t VerticalDensity = 0;
  int32_t DensityUnit = -1;  // JFIF unit; -1 without a JFIF segment
  // An APP14 "Adobe" segment was seen: four-component data is stored
  // complemented.
  bool AdobeMarker = false;
  // The Exif orientation (1 to 8): how the stored rows are to be turned or
  // mirrored to show the picture upright; 1 without an Exif block.
  int32_t Orientation = 1;
};

// Scans the markers of the JPEG in data up to its frame header.
TJPEGHeaderInfo ScanJPEGHeader(std::string_view data);

// The matrix (a b c d e f) that takes an image's unit square as stored onto
// the unit square as its Exif orientation shows it; identity for 1 and for
// values outside 1 to 8.
std::array<double, 6> ExifOrientationMatrix(int32_t orientation);

// Whether an Exif orientation shows the picture with its width and height
// exchanged (5 to 8).
inline bool ExifOrientationSwapsSides(int32_t orientation) { return orientation >= 5 && orientation <= 8; }

// The hexadecimal palette string of an indexed colour space made from a TIFF
// colour map (reds, greens, blues): 2^bits entries of six digits.
std::string TIFFPaletteHex(const std::vector<int32_t>& colorMap, int32_t bits);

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

  // Picture types recognised from the first bytes.
  enum TPictureType : uint8_t {
    PictureUnknown,
    PictureWMF,
    PictureEMF,
    PictureBMP,
    PictureJPEG,
    PictureTIFF,
    PicturePNG,
    PictureGIF,
  };

  // Objects written by the image are created in owner; the owner keeps them.
  TPDFImage(TPDFStructure* owner, std::string resourceName);
  TPDFImage(const TPDFImage&) = delete;
  TPDFImage& operator=(const TPDFImage&) = delete;
  ~TPDFImage();

  // The picture type from the start of stream; the position ends at 0.
  static TPictureType DetectImageType(plat::TStream& stream);

  // Recognises the picture in stream and writes its objects. Option: for a
  // TIFF the page (0 and 1 the first, past the end the last; negative: that
  // page drawn as a bitmap); for a PNG the alpha mode 0..6 (negative taken
  // as 0). False when nothing usable was written; LoadError says why.
  // Objects written before a failure stay in the owner.
  bool LoadFromStream(plat::TStream& stream, int32_t option);

  // Adds a colour-key Mask of the written image; values 0..1.
  void SetColorKeyMask(double lowRed, double lowGreen, double lowBlue, double highRed,
                       double highGreen, double highBlue);
  // Kind 1 stores Mask, kind 2 SMask as a reference to (number, generation);
  // false for any other kind.
  bool SetMaskReference(int32_t number, int32_t generation, uint8_t kind);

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
  // JPEG: the JFIF unit + 1 (0 none, 1 aspect only, 2 per inch, 3 per cm);
  // TIFF and PNG 2; others 0.
  int32_t ResolutionUnit = 0;
  int32_t LoadingOption = 0;
  bool CompressedData = false;
  bool NeedsPDF15 = false;
  std::string NoEmbedFonts;
  TGDIPlusSettings GDIPlusSettings;  // for pictures drawn as bitmaps
  // Why the last load failed; empty after a success.
  std::string LoadError;

  // What a page enters into its resources when it draws the image.
  std::vector<TPDFFont*> Fonts;  // not owned: the document keeps its fonts
  // Fonts a converted metafile created, until the document takes them over.
  std::vector<std::unique_ptr<TPDFFont>> CreatedFonts;
  std::vector<std::unique_ptr<TPDFImage>> Images;
  std::vector<TPDFImageResource> GraphicsStates;
  std::vector<TPDFImageResource> Patterns;

 private:
  bool Fail(std::string reason);
  // Registers stream as a new indirect object and makes it the image's
  // reference and dictionary.
  bool Register(TPDFStream* stream);
  TPDFIndRef* RegisterObject(TPDFStream* stream);
  TPDFStream* NewImageStream(std::string data);

  bool LoadJPEG(std::string data);
  bool LoadMetafile(plat::TStream& stream, int32_t option);
  bool LoadBMP(plat::TStream& stream);
  // softMask: 8-bit alpha samples, one per pixel, row by row; written as the
  // image's soft mask when not empty.
  bool LoadFromBitmap(plat::TBitmap& bitmap, const TTIFFPage* page, bool grey, std::string softMask = {});
  bool LoadPNG(plat::TStream& stream, int32_t mode);
  bool LoadGIF(plat::TStream& stream);
  bool LoadTIFF(plat::TStream& stream, int32_t option);
  bool LoadTIFFAsBitmap(const std::string& data, int32_t page);
  bool LoadTIFFPage(TPDFTIFF& tiff, int32_t page, const std::string& data);
  bool LoadTIFFStrips(const TTIFFPage& page);
  bool LoadPackBitsPage(const TTIFFPage& page);
  bool LoadJPEGStrips(const TTIFFPage& page);
};

}  // namespace engine
