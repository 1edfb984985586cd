// A check box drawn as one of three pictures: unchecked, checked, disabled.
#pragma once

#include <string>

#include "platform/PlatControlPack.h"

namespace app {

class TTVKCheckBox3State : public plat::TImage {
 public:
  explicit TTVKCheckBox3State(plat::TComponent* AOwner);
  std::string ClassName() const override { return "TTVKCheckBox3State"; }

  plat::TPngImage PictureChecked, PictureUnchecked, PictureDisabled;
  std::string HintDisabled, HintChecked, HintUnchecked;
  bool Checked() const { return checked_; }
  virtual void SetChecked(bool Value);
  // 0 unchecked, 1 checked, 2 disabled.
  virtual void ShowState(int32_t State);
  int32_t State() const { return state_; }
  // The picture on show; the control sets it from its state, code may too.
  const plat::TPngImage& ShownPicture() const { return shown_; }
  void SetPicture(const plat::TPngImage& Value);
  void SetHint(const std::string& Value) { Hint = Value; }
  void SetEnabled(bool Value) override;
  void Loaded() override;
  void Click() override;
  plat::TSenderEvent OnStateClick;  // raised after the state changed

 protected:
  void Paint() override;

 private:
  bool checked_ = false;
  int32_t state_ = 0;
  plat::TPngImage shown_;
};

}  // namespace app
