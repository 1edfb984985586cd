// TIFF files through libtiff, in memory: one page of a single- or multi-page
// TIFF read into a bitmap with the page's facts, and a bitmap written as a
// new TIFF or inserted as a page into an existing one. This is the TIFF
// reader and writer that the multi-page TIFF graphic and the page output
// stand on.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/PlatBitmap.h"

namespace plat {

// How a page is (to be) compressed.
enum class TTIFFCompression {
  Uncompressed,
  CCITTHuffman,  // modified Huffman, TIFF Compression 2
  G3_1D,
  G3_2D,
  G4,
  LZW,
  OldJPEG,  // TIFF Compression 6: read only; written as JPEG
  JPEG,
  PackBits,
  Deflate,
  Other,  // a scheme this layer does not name; written uncompressed
};

// The facts of one page as read, and the choices of the writer.
struct TTIFFParams {
  int32_t Width = 0, Height = 0;
  int32_t BitsPerSample = 0, SamplesPerPixel = 0;
  // Dots per inch (centimetre values converted); 0 when the file gives none.
  double DpiX = 0, DpiY = 0;
  TTIFFCompression Compression = TTIFFCompression::Uncompressed;
  int32_t CompressionTag = 1;  // the TIFF Compression value as stored
  int32_t Photometric = 0;
  int32_t FillOrder = 1;
  int32_t JPEGQuality = 90;
  // JPEG-compressed colour pages: stored as YCbCr, or as RGB when false.
  bool JPEGYCbCr = true;
  int32_t PageIndex = 0;  // 0-based page to read, or place of an inserted page
  int32_t PageCount = 0;  // pages in the file last read
};

// Called with 0..100 while reading or writing; returning false stops the work.
using TTIFFProgress = std::function<bool(int32_t Percent)>;

struct TTIFFReadResult {
  bool Opened = false;    // the data is a TIFF and the page exists
  bool Complete = false;  // every row of the page was read
  std::string Error;      // the first problem met, if any
};

// Reads page Params.PageIndex of the TIFF in Data into Bitmap and fills
// Params (the page count among them). Bilevel pages become 1-bit bitmaps
// whose palette carries the photometric interpretation, grey and palette
// pages 8-bit bitmaps with their palette, RGB pages 24 bits (32 with alpha);
// everything else (tiles of other layouts, CMYK, YCbCr, 16-bit samples)
// goes through libtiff's RGBA conversion. A page of more than MaxPixels
// pixels is refused. Bitmap holds what was read when the page fails part way.
TTIFFReadResult ReadTIFFPage(std::string_view Data, int32_t PageIndex, TBitmap& Bitmap, TTIFFParams& Params,
                             int64_t MaxPixels, const TTIFFProgress& Progress = {});

// Writes Bitmap as one TIFF page (one strip, PageNumber, resolution when
// given) with Params' compression, fill order and JPEG quality. CCITT kinds
// need a bilevel bitmap and store any other page uncompressed; LZW uses
// Predictor 2 for 8-bit RGB. With Insert false, or Data empty, Data becomes
// a new little-endian TIFF; else the page is inserted as page
// Params.PageIndex (clamped to the pages there) of the TIFF in Data, which
// keeps every other page's bytes, and every page's PageNumber is renumbered.
// Raises EInvalidGraphic when libtiff lacks the encoder, the existing data
// is no TIFF, or writing fails.
void WriteTIFFPage(std::string& Data, const TBitmap& Bitmap, const TTIFFParams& Params, bool Insert,
                   const TTIFFProgress& Progress = {});

// A multi-page TIFF written page after page straight into a file: memory
// holds one page at a time, and each page is in the file once added. Pages
// are written as WriteTIFFPage writes them, numbered 0, 1, ... of
// PageCount. The file is a complete TIFF only after Close.
class TTIFFFileWriter {
 public:
  // Writes into the open, readable and writable file Fd from its start;
  // Fd stays the caller's (the writer works on a duplicate).
  TTIFFFileWriter(int Fd, int32_t PageCount);
  ~TTIFFFileWriter();
  TTIFFFileWriter(const TTIFFFileWriter&) = delete;
  TTIFFFileWriter& operator=(const TTIFFFileWriter&) = delete;
  // Raises EInvalidGraphic when the page cannot be written, EAbort when
  // Progress stops it.
  void AddPage(const TBitmap& Bitmap, const TTIFFParams& Params, const TTIFFProgress& Progress = {});
  // Finishes the file; raises EInvalidGraphic when that fails.
  void Close();
  // The system's error number of the first read, write or seek of the file
  // that failed (ENOSPC on a full disk); 0 when none did, so a failure
  // raised was libtiff's own.
  int FileError() const { return file_.Error; }

  // The file as libtiff reads and writes it.
  struct TFile {
    int Fd = -1;
    int Error = 0;
  };

 private:
  void* tif_ = nullptr;
  TFile file_;
  std::string error_;
  int32_t pageCount_ = 0;
  int32_t written_ = 0;
};

// Whether libtiff here can encode the compression.
bool TIFFEncoderAvailable(TTIFFCompression Compression);

// Number of pages (IFDs) of the TIFF in Data; 0 when it is no TIFF.
int32_t TIFFPageCount(std::string_view Data);

}  // namespace plat
