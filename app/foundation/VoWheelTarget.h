// Which workspace panel takes a mouse-wheel turn, and the point-in-control
// test of the picture buttons.
#pragma once

#include <cstdint>

#include "platform/PlatForms.h"

namespace app {

// Implemented by the workspace's panels: true while the panel takes the
// mouse wheel.
class IVoWheelTarget {
 public:
  virtual ~IVoWheelTarget() = default;
  virtual bool TakesWheel() const = 0;
};

// The control that takes a wheel turn at ScreenPoint: the enabled child of
// Panel under the point when it is windowed and takes the wheel, else the
// nearest ancestor that does (Panel itself when a child was found). The
// search ends with nullptr at a control without IVoWheelTarget or at the top.
plat::TControl* FindWheelTarget(plat::TWinControl* Panel, plat::TPoint ScreenPoint);
// Hands a wheel turn on Panel to FindWheelTarget's control; false when there
// is none (or when the routing loops back deeper than any real chain).
bool RouteWheel(plat::TWinControl* Panel, plat::TShiftState Shift, int32_t WheelDelta, plat::TPoint ScreenPoint);
// 0 <= X <= width and 0 <= Y <= height, both ends included.
bool PointInControl(const plat::TControl* Control, int32_t X, int32_t Y);

}  // namespace app
