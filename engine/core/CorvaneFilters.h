// Stream filters: the decoding chain of stream data, the predictors of Flate
// and LZW data, ASCII85 (both ways), ASCIIHex, run-length and the LZW
// decompressor that the TIFF and GIF codecs reuse.
//
// Every decoder here works on untrusted bytes: it never reads out of bounds,
// never divides by a parameter from the file and stops at an output cap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/PDFLimits.h"

namespace engine {

class TPDFStream;

// Predictor parameters of a FlateDecode or LZWDecode filter (ISO 32000-1,
// 7.4.4.4). Defaults are those of a missing DecodeParms entry.
struct TPDFFlateParms {
  int32_t Predictor = 1;
  int32_t Colors = 1;
  int32_t BitsPerComponent = 8;
  int32_t Columns = 1;
};
using TPDFLZWParms = TPDFFlateParms;

// How a decode ended. Anything but kOk still comes with the bytes that could
// be decoded (possibly none).
enum class TPDFDecodeStatus {
  kOk,
  kOutputCapped,       // the decoded size reached the cap; the data is cut there
  kCorruptData,        // the encoded data is damaged; the data is what came before
  kInvalidChain,       // the Filter entry is not an acceptable chain; no data
  kUnsupportedFilter,  // a filter this engine cannot undo; no data
};

struct TPDFDecodeResult {
  std::string Data;
  TPDFDecodeStatus Status = TPDFDecodeStatus::kOk;
};

// Process-wide cap on the decoded size of one stream (every stage of its
// chain). Starts at kMaxDecodedStreamBytes; a value of 0 restores that default.
size_t MaxDecodedStreamSize();
void SetMaxDecodedStreamSize(size_t bytes);

// The chain of TPDFStream::DecodedData with an explicit cap, reporting how it
// ended. The stream is not changed.
TPDFDecodeResult DecodeStreamData(const TPDFStream& stream, size_t maxOutput);

// Inflates (FlateDecompressText under the stream cap), then undoes the
// predictor.
std::string FlateDecodePredicted(std::string_view data, const TPDFFlateParms& parms);

// Undoes a PNG (10..15) or TIFF (2) predictor on decoded rows. Predictor 1 or
// below, or Columns/Colors/BitsPerComponent below 1, return the data as is.
// Predictors 3..9 keep whole rows only; a partial last row is dropped.
std::string UndoPredictor(std::string_view data, const TPDFFlateParms& parms);
// One row of those: PNG filter Type undone in place on bytes From .. Len - 1
// of Row (the bytes before From already undone), Up holding UpLen bytes of
// the row above (none for the first row).
void UndoPngRow(uint8_t* Row, size_t From, size_t Len, const uint8_t* Up, size_t UpLen, size_t BytesPerPixel,
                int Type);
// TIFF differencing undone in place over the components the first Len bytes
// of a row hold whole.
void UndoTiffRow(uint8_t* Row, size_t Len, const TPDFFlateParms& Parms);

// ASCII85 (ISO 32000-1, 7.4.3). Decoding stops at the first '~' (the "~>"
// end marker) and treats input without it as if it ended there; characters
// outside the alphabet are ignored and an overflowing group gives zero bytes.
std::string ASCII85DecodeText(std::string_view data);
// Encoding breaks lines (CR LF) once a line exceeds 70 characters and ends
// with "~>".
std::string ASCII85EncodeText(std::string_view data);

// ASCIIHex (ISO 32000-1, 7.4.2): hex digits up to the first '>', white space
// and other characters skipped, an odd last digit completed by 0. A pair with
// a letter beyond F gives the byte 0.
std::string ASCIIHexDecodeText(std::string_view data);

// RunLengthDecode (ISO 32000-1, 7.4.5). A run cut short by the end of the
// data gives what is there.
std::string RunLengthDecodeText(std::string_view data, size_t maxOutput,
                                TPDFDecodeStatus* status = nullptr);

// LZW decoder for PDF streams (most significant bit first, early change as
// asked), TIFF strips (same as PDF) and GIF images (least significant bit
// first, no early change, InitialCodeSize = minimum code size + 1).
// One decompressor serves one call at a time; it may be reused.
class TPDFLZWDecompressor {
 public:
  // 1: codes packed most significant bit first; 0: least significant first.
  uint8_t FillOrder = 1;
  // The code width grows one code early (PDF default, TIFF).
  bool EarlyChange = false;
  // Code width after a clear code, 2..12; the clear code is 2^(width - 1).
  int32_t InitialCodeSize = 9;
  // Decoding stops once this many bytes came out.
  size_t MaxOutput;

  TPDFLZWDecompressor();

  // Decodes, then undoes the predictor of parms (see UndoPredictor).
  std::string Decode(std::string_view data, const TPDFLZWParms& parms);
  // Decodes with no predictor.
  std::string DecodeText(std::string_view data);

  // How the last call ended: kOutputCapped at the cap, kCorruptData when the
  // settings were unusable.
  TPDFDecodeStatus Status() const { return Status_; }

 private:
  TPDFDecodeStatus Status_ = TPDFDecodeStatus::kOk;
};

}  // namespace engine
