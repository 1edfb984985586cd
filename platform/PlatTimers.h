// The class library's timer over a Qt timer.
#pragma once

#include <memory>

#include "platform/PlatForms.h"

namespace plat {

class TTimer : public TComponent {
 public:
  explicit TTimer(TComponent* AOwner);
  ~TTimer() override;
  std::string ClassName() const override { return "TTimer"; }
  int32_t Interval() const { return interval_; }
  void SetInterval(int32_t Value);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool Value);
  TSenderEvent OnTimer;

 private:
  void Update();
  struct Impl;
  // Impl is incomplete here, which keeps the Qt timer type out of this header. The destructor must
  // therefore stay in the source file, where Impl is defined.
  std::unique_ptr<Impl> impl_;
  int32_t interval_ = 1000;
  bool enabled_ = true;
};

}  // namespace plat
