/*
 * Keeps the checked flag apart from the state on show, so a disabled box remembers its tick and
 * shows it again once enabled. State changes end in ShowState, which picks picture and hint
 * together.
 */
#include "TVKCheckBoxImage3State.h"

namespace app {

using namespace plat;

TTVKCheckBox3State::TTVKCheckBox3State(TComponent* AOwner) : TImage(AOwner) { SetBounds(0, 0, 20, 20); }

void TTVKCheckBox3State::SetChecked(bool Value) {
  checked_ = Value;
  // While disabled only the flag changes; SetEnabled shows it later.
  if (Enabled()) ShowState(Value ? 1 : 0);
}

void TTVKCheckBox3State::ShowState(int32_t State) {
  state_ = State;
  const TPngImage& p = State == 2 ? PictureDisabled : State == 1 ? PictureChecked : PictureUnchecked;
  shown_.Assign(p);
  Hint = State == 2 ? HintDisabled : State == 1 ? HintChecked : HintUnchecked;
  Invalidate();
}

void TTVKCheckBox3State::SetPicture(const TPngImage& Value) {
  shown_.Assign(Value);
  Invalidate();
}

void TTVKCheckBox3State::SetEnabled(bool Value) {
  TImage::SetEnabled(Value);
  ShowState(Value ? (checked_ ? 1 : 0) : 2);
}

void TTVKCheckBox3State::Loaded() {
  TImage::Loaded();
  ShowState(Enabled() ? (checked_ ? 1 : 0) : 2);
}

void TTVKCheckBox3State::Click() {
  if (!Enabled()) return;
  SetChecked(!checked_);
  if (OnStateClick) OnStateClick(this);
}

void TTVKCheckBox3State::Paint() {
  if (shown_.Empty()) return;
  // A picture 16 wide in a control 20 wide starts at 2; Stretch ignores these offsets.
  const int32_t l = Center ? (Width() - shown_.Width()) / 2 : 0, t = Center ? (Height() - shown_.Height()) / 2 : 0;
  shown_.Draw(*Canvas(), Stretch ? ClientRect() : TRect{l, t, l + shown_.Width(), t + shown_.Height()});
}

}  // namespace app
