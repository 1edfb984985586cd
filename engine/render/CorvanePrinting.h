// The print target of output kind 4: a printer (the platform's), its
// canvas or a local canvas on an information context of its device, and
// the placement of a page on the printer's paper.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/core/CorvaneUtils.h"
#include "platform/PlatGDI.h"
#include "platform/PlatPrinters.h"

namespace engine {

// A canvas on an information context of a printer's device: it measures
// text as the printer would and draws nothing. Its font follows the
// device's resolution, so a size in points stays that size on paper.
class TLocalCanvas : public plat::TCanvas {
 public:
  explicit TLocalCanvas(plat::TPrinter& Printer);

 protected:
  // An information context made from the printer's device, driver, port
  // and device mode.
  void CreateHandle() override;
  // The font's pixels per inch become the device's vertical resolution;
  // its point size is set again.
  void Changing() override;

 private:
  plat::TPrinter& printer_;
};

class TPrintTarget {
 public:
  TPrintTarget() = default;
  // Printer is not owned and must outlive the target.
  explicit TPrintTarget(plat::TPrinter* Printer) : printer_(Printer) {}

  // nullptr without a printer; the printer's canvas unless UseLocalCanvas
  // is set, else the local canvas (made once).
  plat::TCanvas* Canvas();
  // nullptr without a printer; InfoHandle when UseLocalCanvas is set, else
  // the printer's handle.
  plat::HDC Handle() const;
  // The printer's printable area in device pixels; 0 without a printer.
  int32_t PageWidth() const { return printer_ ? printer_->PageWidth() : 0; }
  int32_t PageHeight() const { return printer_ ? printer_->PageHeight() : 0; }
  plat::TPrinter* Printer() const { return printer_; }

  // Draws on the local canvas from now on, its information context being
  // the handle.
  void SelectLocalCanvas();

  bool UseLocalCanvas = false;
  plat::HDC InfoHandle = nullptr;  // not owned (the local canvas's, when selected)

 private:
  plat::TPrinter* printer_ = nullptr;
  std::unique_ptr<TLocalCanvas> local_;
};

// A printer's paper in device pixels: the whole sheet, its printable area
// and that area's offset from the sheet's top-left corner.
struct TPrinterPaper {
  double PaperWidth = 0, PaperHeight = 0;
  double PageWidth = 0, PageHeight = 0;
  double OffsetX = 0, OffsetY = 0;
};

// The matrix that places a page of W x H points (its box after the page's
// rotation, origin at the bottom-left) on the paper, in points with y up
// from the paper's bottom-left corner. Fit: 0 natural size, 1 scaled to the
// printable area, 2 shrunk to it only; AutoRotate turns the page a quarter
// when its orientation differs from the printable area's. Scale receives
// the scale applied to the page.
TPDFMatrix PrinterPageMatrix(const TPrinterPaper& Paper, double W, double H, double Resolution, uint8_t Fit,
                             bool AutoRotate, double* Scale = nullptr);

}  // namespace engine
