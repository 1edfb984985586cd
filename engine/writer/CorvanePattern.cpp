/*
 * Turns a bitmap into a PDF tiling pattern. The pixels become one compressed inline image, and the
 * stream that holds it gets the dictionary entries that repeat the tile. The content text is built
 * first, then the stream and its dictionary; last, the owner may give the stream an object number,
 * which Reference then carries.
 */
#include "engine/writer/CorvanePattern.h"

#include <string>

#include "engine/core/CorvaneFlate.h"
#include "engine/core/CorvaneObjects.h"
#include "platform/PlatBitmap.h"

namespace engine {

bool TPDFPattern::CreateFromBitmap(plat::TBitmap& bitmap, double scale) {
  // Converts the caller's bitmap in place; the loop below counts on three bytes per pixel.
  bitmap.SetPixelFormat(plat::pf24bit);
  const int32_t w = bitmap.GetWidth(), h = bitmap.GetHeight();
  std::string samples;
  samples.reserve(static_cast<size_t>(w) * h * 3);
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* row = bitmap.ScanLine(y);
    for (int32_t x = 0; x < w; ++x) {
      // Rows hold blue, green, red, while /CS /RGB wants red first, so offsets 2, 1, 0 are read in
      // that order.
      samples.push_back(static_cast<char>(row[3 * x + 2]));
      samples.push_back(static_cast<char>(row[3 * x + 1]));
      samples.push_back(static_cast<char>(row[3 * x]));
    }
  }
  const std::string W = std::to_string(w);
  const std::string H = std::to_string(h);
  const std::string crlf = "\r\n";
  std::string content = "q " + crlf + W + " 0 0 " + H + " 0 0 cm" + crlf + "BI" + crlf +
                        "/BPC 8" + crlf + "/H " + H + crlf + "/W " + W + crlf + "/CS /RGB" +
                        crlf + "/F /Fl" + crlf + "ID\r" + FlateCompressText(samples) + crlf +
                        "EI" + crlf + "Q" + crlf;
  Stream = Owner->NewStream(content, false);
  TPDFDictionary* d = Stream->Dictionary();
  d->DeleteKey("Length");
  d->SetValue("Type", Owner->NewName("Pattern"));
  d->SetValue("PatternType", Owner->NewNumeric(1));
  d->SetValue("PaintType", Owner->NewNumeric(1));
  d->SetValue("TilingType", Owner->NewNumeric(1));
  d->SetValue("BBox", Owner->NewRealArray({0, 0, double(w), double(h)}));
  // Steps equal to the BBox sides make the tiles meet without gap or overlap.
  d->SetValue("XStep", Owner->NewNumeric(w));
  d->SetValue("YStep", Owner->NewNumeric(h));
  // At a scale of 0.00072 a tile 100 pixels wide covers 0.072 units.
  d->SetValue("Matrix", Owner->NewRealArray({scale, 0, 0, scale, 0, 0}));
  TPDFDictionary* resources = Owner->NewDictionary();
  resources->SetValue("ProcSet", Owner->NewArrayOf({Owner->NewName("PDF"), Owner->NewName("Text"),
                                                    Owner->NewName("ImageB"), Owner->NewName("ImageC"),
                                                    Owner->NewName("ImageI")}));
  d->SetValue("Resources", resources);
  Stream->SetRawData(std::move(Stream->Data));
  if (Owner->OnNewIndirectObject) {
    int32_t number = 0, generation = 0;
    Owner->OnNewIndirectObject(this, number, generation, Stream);
    Reference = Owner->NewIndRef(number, generation);
  }
  return true;
}

}  // namespace engine
