// The print target of output kind 4. This platform has no printer
// service: a target is made with the printer's canvas, handle and
// printable size given by whoever owns the printer, or without one, in
// which case it has no canvas and a size of 0 and the render draws
// nothing.
#pragma once

#include <cstdint>

#include "platform/PlatGDI.h"

namespace engine {

// What the renderer needs of a printer: a canvas on its page, the device
// context behind it and the printable size in device pixels.
struct TPrinterDevice {
  plat::TCanvas* Canvas = nullptr;  // not owned
  plat::HDC Handle = nullptr;
  int32_t PageWidth = 0, PageHeight = 0;
  // Paper size and the offset of the printable area, device pixels.
  int32_t PhysicalWidth = 0, PhysicalHeight = 0, PhysicalOffsetX = 0, PhysicalOffsetY = 0;
};

class TPrintTarget {
 public:
  TPrintTarget() = default;
  explicit TPrintTarget(const TPrinterDevice* Printer) : Printer_(Printer) {}

  // nullptr without a printer; the local canvas when UseLocalCanvas is set.
  plat::TCanvas* Canvas() const {
    if (!Printer_) return nullptr;
    return UseLocalCanvas && LocalCanvas ? LocalCanvas : Printer_->Canvas;
  }
  // 0 without a printer; the information context when UseLocalCanvas is set.
  plat::HDC Handle() const {
    if (!Printer_) return nullptr;
    return UseLocalCanvas ? InfoHandle : Printer_->Handle;
  }
  int32_t PageWidth() const { return Printer_ ? Printer_->PageWidth : 0; }
  int32_t PageHeight() const { return Printer_ ? Printer_->PageHeight : 0; }
  const TPrinterDevice* Printer() const { return Printer_; }

  bool UseLocalCanvas = false;
  plat::TCanvas* LocalCanvas = nullptr;  // not owned
  plat::HDC InfoHandle = nullptr;

 private:
  const TPrinterDevice* Printer_ = nullptr;
};

}  // namespace engine
