// TIFF files for embedding in PDF: a parser of every page of an in-memory
// TIFF into page records (raw strips, colour map, facts), decoders of
// uncompressed and LZW pages into a bitmap, a maker that wraps one block of
// CCITT or LZW data in a minimal bilevel TIFF, and the TIFF page output of
// rendered pages.
//
// Every offset and count of the file is checked against the data before it
// is read; see ImageLimits.h for the caps.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/PlatBitmap.h"
#include "platform/PlatStreams.h"

namespace engine {

// The engine's TIFF compression codes, shared by the reader, the maker and
// the image decoder.
enum : uint8_t {
  kTIFFCompressionUnknown = 0,  // absent, modified Huffman, or unsupported
  kTIFFCompressionG4 = 1,
  kTIFFCompressionNone = 2,
  kTIFFCompressionLZW = 3,
  kTIFFCompressionG3_1D = 4,
  kTIFFCompressionG3_2D = 5,
  kTIFFCompressionPackBits = 6,
  kTIFFCompressionJPEG = 7,
  kTIFFCompressionDeflate = 8,
};

// One page (IFD) of a TIFF.
struct TTIFFPage {
  int32_t Width = 0, Height = 0;
  uint8_t Compression = kTIFFCompressionUnknown;  // engine code
  uint8_t Photometric = 0;                        // 0..7
  int32_t XResolution = 0, YResolution = 0;       // dots per inch; 0 when absent
  int32_t RowsPerStrip = 0;
  bool BlackIsZero = false;  // Photometric is 1
  int32_t BitsPerSample = 0;
  int32_t SamplesPerPixel = 1;
  int32_t ExtraSamples = 0;
  int32_t Predictor = 1;
  int32_t FillOrder = 0;
  std::vector<std::string> Strips;  // every strip's bytes, copied out of the file
  bool EncodedByteAlign = false;    // T4Options bit 2 of a Group 3 page
  std::vector<int32_t> ColorMap;    // reds, greens, blues, as in the file
  bool Planar = false;              // PlanarConfiguration 2
};

// One IFD entry (while parsing, and the entries the maker writes).
struct TTIFFEntry {
  uint16_t Tag = 0, Type = 0;
  uint32_t Count = 0, Value = 0;  // Value: the value field as stored
  std::string Bytes;              // ASCII (without the final zero) and UNDEFINED values
  std::vector<int32_t> Ints;      // integer types
  std::vector<double> Doubles;    // rational and floating types
};

class TPDFTIFF {
 public:
  TPDFTIFF();

  bool Valid = false;  // the header was recognised and the file within the caps
  uint16_t NumPages = 0;
  std::vector<TTIFFPage> PageRecords;
  // Output of the two decoders, owned.
  std::unique_ptr<plat::TBitmap> WorkBitmap;
  bool JPEGTagsSeen = false;  // a page had JPEGTables or an old-style JPEG tag

  // Parses a whole TIFF. A header that is not "II"/"MM" with 42 leaves Valid
  // false; a file that breaks the parse caps is not valid either. IFD chains
  // end at an offset outside the data or seen before; values and strips
  // outside the data are absent or cut at its end.
  void LoadFromString(std::string_view Data);
  // Reads the whole stream from position 0 and parses it.
  void LoadFromStream(plat::TStream& Stream);
  // Copies page N (1-based) into Page; an N outside 1..NumPages leaves Page
  // untouched.
  void GetPage(int32_t N, TTIFFPage& Page) const;

  // Fill WorkBitmap from page N with the picture's own pixels: 1-bit and
  // 8-bit pages keep their samples and carry the photometric interpretation
  // and colour map as the bitmap's palette; RGB becomes 24 bits, four or
  // more samples 32 bits (CMYK with the four samples reversed, RGBA as
  // B,G,R,A), grey with alpha 32 bits. Missing strip bytes count as 255.
  // False when the page's layout is not one of these or its size is out of
  // range; WorkBitmap is then left as it was.
  bool DecodeUncompressedPage(int32_t N);
  bool DecodeLZWPage(int32_t N);
};

// Wraps one block of CCITT or LZW data in a minimal one-strip bilevel TIFF.
class TPDFTIFFMaker {
 public:
  std::string Data;
  int32_t Columns = 0, Rows = 0;
  uint8_t Compression = kTIFFCompressionG4;  // engine code 1, 3, 4 or 5
  bool BlackIs1 = false;
  std::vector<TTIFFEntry> Entries;  // built by MakeTIFF
  int32_t XDpi = 96, YDpi = 96;
  bool EncodedByteAlign = false;

  // Writes the little-endian TIFF at the stream's position.
  void MakeTIFF(plat::TStream& Stream);
};

// (Rows div 8) + 1 bytes of 255: as Group 4 data every 1 bit is a V0 code
// completing one white row, so the bytes decode as at least Rows white rows.
std::string BlankG4Data(int32_t Rows);

// The page output (a rendered bitmap as a TIFF page) goes through the
// canvas's conversions: engine/render/CorvaneTIFFPageOutput.h.

}  // namespace engine
