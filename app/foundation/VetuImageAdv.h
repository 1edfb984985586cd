// An image button that swaps pictures on mouse enter, press and leave and
// sinks by one pixel while pressed.
#pragma once

#include <string>

#include "platform/PlatControlPack.h"

namespace app {

class TVetuImageAdv : public plat::TImage {
 public:
  explicit TVetuImageAdv(plat::TComponent* AOwner);
  std::string ClassName() const override { return "TVetuImageAdv"; }
  // Assigning one of these does not repaint; it shows at the next matching event. While the down
  // or hot picture is empty, press and release use the normal one.
  plat::TPngImage AdvDisabledPic, AdvDownPic, AdvHotPic;
  const plat::TPngImage& AdvNormalPic() const { return normal_; }
  void SetAdvNormalPic(const plat::TPngImage& Value);
  const std::string& CompVersion() const { return version_; }
  // The argument is ignored, so the version stays "1.0" whatever is passed.
  void SetCompVersion(const std::string&) { version_ = "1.0"; }
  void SetEnabled(bool Value) override;
  const plat::TPngImage& Shown() const { return shown_; }

  void MouseEnter() override;
  void MouseLeave() override;
  void MouseDown(plat::TMouseButton Button, plat::TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseUp(plat::TMouseButton Button, plat::TShiftState Shift, int32_t X, int32_t Y) override;

 protected:
  void Paint() override;

 private:
  void ShowPic(const plat::TPngImage& P);
  plat::TPngImage normal_, shown_;
  std::string version_ = "1.0";
  // -1 until the first left press stores the position; later presses keep that first value.
  int32_t firstLeft_ = -1, firstTop_ = -1;
};

}  // namespace app
