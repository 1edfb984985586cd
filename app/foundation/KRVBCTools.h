// Text and picture tools of the program's button: word wrapping and drawing
// of texts, the grey and red copies of a picture, the 32-step gradient and
// the shading of default colours.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/PlatControlPack.h"

namespace app {

// The application's exception family.
class EVoError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Splits a text at a separator character.
class TKRVToken {
 public:
  void SetText(const std::string& Text);
  char Separator = '\0';
  // Skips separators, collects up to the next separator and consumes it;
  // empty at the end of the text.
  std::string NextToken();

 private:
  std::string text_;
  size_t pos_ = 0;  // 0-based here
};

class TKRVBCTools : public plat::TComponent {
 public:
  explicit TKRVBCTools(plat::TComponent* AOwner) : plat::TComponent(AOwner) {}
  plat::TColor Color = 0x00D87733, ColorTo = 0x00AE5B21;
  plat::TCanvas* Canvas = nullptr;
  // Lines of Text wrapped to MaxWidth pixels in the canvas's font.
  std::vector<std::string> CalcText(plat::TCanvas& Canvas, const std::string& Text, char Separator,
                                    int32_t MaxWidth);
  // Draws the wrapped text in R (Alignment 0 left, 2 centred) unless
  // MeasureOnly; returns the sum of the lines' heights.
  int32_t DrawText(plat::TCanvas& Canvas, const std::string& Text, char Separator, bool MeasureOnly,
                   bool NoVerticalCentring, int32_t Alignment, plat::TRect R);
  // Lines holding CR LF before their end are split once there.
  static void SplitLines(std::vector<std::string>& Lines);
  static void GreyCopy(plat::TPngImage& Picture);
  static void RedCopy(plat::TPngImage& Picture);
};

// Each channel scaled by min(100, 100 + percentage) / 100, rounded half to
// even; a zero channel becomes the percentage when positive.
plat::TColor ShadeColor(plat::TColor Color, int32_t PercentR, int32_t PercentG, int32_t PercentB);
// Steps bands of the gradient from Start to End (Steps 0 counts as 1), then
// a frame unless Frame is clNone.
void KRVGradientFill(plat::TCanvas& Canvas, const plat::TRect& R, plat::TColor Start, plat::TColor End,
                     plat::TGDirection Direction, int32_t Steps, plat::TColor Frame);

}  // namespace app
