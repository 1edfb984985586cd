/*
 * Each mouse or enable event picks a picture and hands it to ShowPic, which stores it in shown_,
 * the picture Paint draws. The left button also moves the control itself through SetBounds, and
 * MouseUp takes that step back using the position MouseDown recorded.
 */
#include "VetuImageAdv.h"

namespace app {

using namespace plat;

TVetuImageAdv::TVetuImageAdv(TComponent* AOwner) : TImage(AOwner) {}

void TVetuImageAdv::ShowPic(const TPngImage& P) {
  shown_.Assign(P);
  Invalidate();
}

void TVetuImageAdv::SetAdvNormalPic(const TPngImage& Value) {
  normal_.Assign(Value);
  ShowPic(normal_);
}

void TVetuImageAdv::SetEnabled(bool Value) {
  TImage::SetEnabled(Value);
  if (Value) {
    if (!normal_.Empty()) ShowPic(normal_);
  } else {
    if (!AdvDisabledPic.Empty()) ShowPic(AdvDisabledPic);
    // MouseLeave returns early once the control is disabled, so the leave handler is called here
    // or its owner would miss it.
    if (OnMouseLeave) OnMouseLeave(this);
  }
}

// The control's own Enabled is the layer's: mouse events arrive while it is
// disabled and are filtered here.
void TVetuImageAdv::MouseEnter() {
  if (!Enabled()) return;
  if (OnMouseEnter) OnMouseEnter(this);
  if (!AdvHotPic.Empty()) ShowPic(AdvHotPic);
}

void TVetuImageAdv::MouseLeave() {
  if (!Enabled()) return;
  if (OnMouseLeave) OnMouseLeave(this);
  if (!normal_.Empty()) ShowPic(normal_);
}

void TVetuImageAdv::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (Button == mbLeft) {
    if (firstLeft_ < 0) {
      firstLeft_ = Left();
      firstTop_ = Top();
    }
    SetBounds(Left() + 1, Top() + 1, Width(), Height());
    if (Enabled()) {
      const TPngImage& p = AdvDownPic.Empty() ? normal_ : AdvDownPic;
      if (!p.Empty()) ShowPic(p);
    }
  }
  TImage::MouseDown(Button, Shift, X, Y);
}

void TVetuImageAdv::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (Button == mbLeft) {
    // Only a control beyond its recorded position moves back. Resting at (10, 20), a press gives
    // (11, 21) and the release (10, 20); a second release finds 10 > 10 false and stays put.
    if (firstLeft_ >= 0 && Left() > firstLeft_ && Top() > firstTop_)
      SetBounds(Left() - 1, Top() - 1, Width(), Height());
    if (Enabled()) {
      const TPngImage& p = AdvHotPic.Empty() ? normal_ : AdvHotPic;
      if (!p.Empty()) ShowPic(p);
    }
  }
  TImage::MouseUp(Button, Shift, X, Y);
}

void TVetuImageAdv::Paint() {
  if (shown_.Empty()) return;
  // A 10-pixel picture in a 20-pixel control starts at 5; a larger one gets a negative start.
  const int32_t l = Center ? (Width() - shown_.Width()) / 2 : 0, t = Center ? (Height() - shown_.Height()) / 2 : 0;
  shown_.Draw(*Canvas(), Stretch ? ClientRect() : TRect{l, t, l + shown_.Width(), t + shown_.Height()});
}

}  // namespace app
