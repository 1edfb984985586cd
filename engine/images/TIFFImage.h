// The multi-page TIFF graphic: one page of a single- or multi-page TIFF,
// loaded and saved through the platform's TIFF reader and writer, page
// selection, drawing, and the page's data made ready for a PDF image
// (CCITT, LZW, JPEG, Flate and run-length data are passed on undecoded).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/PlatBitmap.h"
#include "platform/PlatGraphics.h"
#include "platform/PlatTIFF.h"

namespace engine {

// Every refusal of the graphic; the message says which.
class ETIFFImageError : public plat::EInvalidGraphic {
 public:
  using plat::EInvalidGraphic::EInvalidGraphic;
};

// The facts of one TIFF page for a PDF image, filled by CreatePDFStream.
struct RTIFFPDF {
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t ByteOrder = 0;  // 1 = little-endian, the only value set
  int32_t TIFFSize = 0;   // bytes of the one-page TIFF that was parsed
  int32_t DataSize = 0;   // bytes of the output stream after the image data
  int32_t BitsPerSample = 0;
  int32_t Compression = 0;  // the TIFF value
  int32_t T4Options = 0;
  std::string Filter;  // "None", "CCITTFaxDecode", "LZWDecode", "DCTDecode", "FlateDecode", "RunLengthDecode"
  int32_t Photometric = 0;
  bool WhiteIsZero = false;
  int32_t FillOrder = 1;
  std::string ColorSpace;  // "DeviceGray", "DeviceRGB", "Indexed", "DeviceCMYK", "Lab"
  int32_t XResolution = 72;
  int32_t YResolution = 72;
  int32_t Predictor = 0;  // 0 after LZW data was re-joined
  int32_t SamplesPerPixel = 0;
  std::vector<uint32_t> StripOffsets;
  std::vector<uint32_t> StripByteCounts;
  // An "Indexed" page's colour map as R,G,B bytes per index (the lookup
  // string of an Indexed colour space); empty for other pages.
  std::string Palette;
};

// Progress of loading and saving: OnProgress gets the graphic and a
// percentage; setting *Aborting stops the work.
struct TTIFFImageProgress {
  std::function<void(plat::TGraphic& Sender, int32_t Percent)> OnProgress;
  bool* Aborting = nullptr;
};

class TTIFFImage : public plat::TGraphic {
 public:
  TTIFFImage();

  // The current page's facts and the writer's choices (compression, fill
  // order, JPEG quality, page index and count).
  plat::TTIFFParams IOParams;
  // The current page's pixels.
  plat::TBitmap Bitmap;
  int32_t ReadCount = -1;  // page index of the last load
  TTIFFImageProgress Progress;
  // Set when a page could not be read completely; cleared by every load.
  bool Aborting = false;
  // Why the last load stopped early; empty after a complete page.
  std::string ReadError;
  RTIFFPDF PDFInfo;
  bool PDFReady = false;
  // The bytes of the last LoadFromStream, copied so that SetPageIndex can
  // reload from them after the caller's stream is gone.
  std::string SourceData;
  bool HasSourceStream = false;
  std::u16string SourceFileName;

  // Reads the page at IOParams.PageIndex from the stream's position to its
  // end. Raises EInvalidGraphic when the data is no TIFF or has no such page;
  // a page that fails part way sets Aborting and keeps what was read.
  void LoadFromStream(plat::TStream& Stream) override;
  void LoadFromFile(const std::u16string& FileName) override;
  // Writes the page from position 0: a new TIFF when the stream is empty or
  // the page index is 0, else the page inserted as page (page index) of the
  // TIFF the stream holds. The stream ends where the TIFF ends.
  void SaveToStream(plat::TStream& Stream) override;
  // The same on the file's bytes (an existing file receives the page as the
  // stream would), written beside the target and moved over it.
  void SaveToFile(const std::u16string& FileName) override;

  int32_t GetWidth() const override { return IOParams.Width; }
  int32_t GetHeight() const override { return IOParams.Height; }
  bool GetEmpty() const override { return empty_; }
  void SetWidth(int32_t Value) override;
  void SetHeight(int32_t Value) override;
  // Always refused: a TIFF page has no transparent colour.
  void SetTransparent(bool Value);

  // From another TTIFFImage only: its pixels, facts and both resolutions.
  // A source with pages makes this graphic's next save add a last page.
  void Assign(const plat::TGraphic& Source) override;
  void AssignTo(plat::TBitmap& Dest) const override;
  // Stretches the page into the rectangle of the canvas bitmap.
  void Draw(plat::TBitmap& Canvas, const plat::TRect& Rect) const;

  int32_t GetPageCount() const { return IOParams.PageCount; }
  // Makes page Index (0-based) current and reloads it from the remembered
  // bytes or file.
  void SetPageIndex(int32_t Index);
  uint16_t GetDpiX() const;
  uint16_t GetDpiY() const;

  // Writes the current page's image data for a PDF image into Output and
  // fills PDFInfo; raises ETIFFImageError with the reason.
  void CreatePDFStream(plat::TStream& Output);
  // Copies PDFInfo into Info; callers test PDFReady first.
  void GetPDFInfo(RTIFFPDF& Info) const { Info = PDFInfo; }

 private:
  void LoadFromData(const std::string& Data);
  plat::TTIFFProgress ProgressHook();

  bool empty_ = true;
};

// TIFF LZW (9- to 12-bit codes, most significant bit first, Clear 256 and
// EndOfInformation 257, the code width growing one code early), the same
// code as PDF's LZWDecode with EarlyChange 1.
std::string TIFFLZWEncode(std::string_view Data);

}  // namespace engine
