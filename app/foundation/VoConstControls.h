// The shared gradient background control and the label that keeps its font
// colour when disabled.
#pragma once

#include <vector>

#include "platform/PlatControls.h"

namespace app {

// A vertical gradient, one colour per pixel row, from Color (first row) to
// ColorTo (last row), with an optional rounded frame.
class TVoGShape : public plat::TGraphicControl {
 public:
  explicit TVoGShape(plat::TComponent* AOwner);
  ~TVoGShape() override;
  std::string ClassName() const override { return "TVoGShape"; }

  std::vector<plat::TColor> Colors;
  plat::TColor ColorTo = plat::clBtnFace;
  plat::TColor FrameColor = plat::clNone;

  void Loaded() override;
  void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) override;
  void SetColorTo(plat::TColor Value);
  void BuildGradient();
  // Paints the gradient rows that lie in Area (parent coordinates) into
  // Canvas, whose origin is Area's top-left: the background of transparent
  // siblings. False when the shape is hidden.
  bool PaintBackgroundFor(plat::TCanvas& Canvas, const plat::TRect& Area) const;

 protected:
  void Paint() override;
};

class TVoLabel : public plat::TLabel {
 public:
  explicit TVoLabel(plat::TComponent* AOwner) : plat::TLabel(AOwner) {}
  std::string ClassName() const override { return "TVoLabel"; }
  // The text the last paint or measurement used (for checks).
  std::string LastDrawnText;
  plat::TColor LastDrawnColor = 0;

 protected:
  void DoDrawText(plat::TRect& R, uint32_t Flags) override;
};

}  // namespace app
