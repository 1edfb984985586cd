// Small routines the document component and its watermarks share: screen
// units, text extents, wide-text helpers, hex text and locale-free numbers.
#pragma once

#include <cstdint>
#include <string>

#include "platform/PlatFonts.h"
#include "toolkit/objects/znObject.h"

namespace toolkit {

class EPDFException : public EPressane {
 public:
  using EPressane::EPressane;
};
class EUnsupportedImage : public EPDFException {
 public:
  using EPDFException::EPDFException;
};

// The screen the pixel unit stands for: fixed, so that output is the same
// on every machine.
constexpr double kScreenPixelsPerInch = 96.0;

double Cosecant(double X);
bool TryTextToInt(const std::string& Text, int32_t& Value);
// Every occurrence of Old replaced by New, compared without regard to case.
std::u16string WideReplaceAllText(const std::u16string& Text, const std::u16string& Old, const std::u16string& New);
// Width and height in screen pixels, measured as the stamps are sized.
void GetTextExtent(const std::u16string& Text, const plat::TFont& Font, double& Width, double& Height);
std::u16string WideLeftStr(const std::u16string& Text, size_t N);
std::u16string WideRightStr(const std::u16string& Text, size_t N);
double PointsToPixels(double X);
double PixelsToPoints(double X);
// Hex digits to text: UTF-16 after a leading FEFF, else one byte per pair
// read in the 8-bit code page. An unpaired last digit is dropped.
std::u16string HexTextToWideStr(const std::string& Text);
// The shortest text that reads back as X, "." as the separator.
std::string FloatToDotStr(double X);

}  // namespace toolkit
