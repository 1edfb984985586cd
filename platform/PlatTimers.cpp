/*
 * Drives each TTimer from its own QTimer, whose timeout calls OnTimer if one is set. Both setters
 * go through Update, which restarts a running timer, so even setting an unchanged value begins a
 * full new interval.
 */
#include "platform/PlatTimers.h"

#include <QTimer>

namespace plat {

struct TTimer::Impl {
  QTimer Timer;
};

TTimer::TTimer(TComponent* AOwner) : TComponent(AOwner), impl_(std::make_unique<Impl>()) {
  QObject::connect(&impl_->Timer, &QTimer::timeout, [this] {
    if (OnTimer) GuardedCall([&] { OnTimer(this); });
  });
  Update();
}

TTimer::~TTimer() { impl_->Timer.stop(); }

void TTimer::SetInterval(int32_t Value) {
  interval_ = Value;
  Update();
}

void TTimer::SetEnabled(bool Value) {
  enabled_ = Value;
  Update();
}

void TTimer::Update() {
  // A timer runs only while enabled with a positive interval.
  if (enabled_ && interval_ > 0) impl_->Timer.start(interval_);
  else impl_->Timer.stop();
}

}  // namespace plat
