#include "app/foundation/VoWheelTarget.h"

namespace app {

namespace {

bool AsksTrue(plat::TControl* C) {
  auto* t = dynamic_cast<IVoWheelTarget*>(C);
  return t && t->TakesWheel();
}

}  // namespace

plat::TControl* FindWheelTarget(plat::TWinControl* Panel, plat::TPoint ScreenPoint) {
  if (!Panel) return nullptr;
  plat::TControl* candidate = Panel->ControlAtPos(Panel->ScreenToClient(ScreenPoint));
  if (candidate) {
    // Only windowed children are asked; a picture or label is passed over.
    if (dynamic_cast<plat::TWinControl*>(candidate) && AsksTrue(candidate)) return candidate;
  } else {
    candidate = Panel;
  }
  for (plat::TControl* c = candidate->Parent(); c; c = c->Parent()) {
    auto* t = dynamic_cast<IVoWheelTarget*>(c);
    if (!t) return nullptr;
    if (t->TakesWheel()) return c;
  }
  return nullptr;
}

bool RouteWheel(plat::TWinControl* Panel, plat::TShiftState Shift, int32_t WheelDelta, plat::TPoint ScreenPoint) {
  // A target that routes again only ever hands the turn to another panel;
  // the guard keeps a mis-built chain from recursing without end.
  static thread_local int depth = 0;
  if (depth > 16) return false;
  plat::TControl* target = FindWheelTarget(Panel, ScreenPoint);
  if (!target || target == Panel) return false;
  ++depth;
  bool handled = false;
  try {
    handled = target->DoMouseWheel(Shift, WheelDelta, ScreenPoint);
  } catch (...) {
    --depth;
    throw;
  }
  --depth;
  return handled;
}

bool PointInControl(const plat::TControl* Control, int32_t X, int32_t Y) {
  if (!Control) return false;
  return X >= 0 && X <= Control->Width() && Y >= 0 && Y <= Control->Height();
}

}  // namespace app
