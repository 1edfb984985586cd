// Printers: a print job drawn page by page on a canvas in device pixels,
// written through cairo as a PDF (or PostScript) document and either saved
// to a file (a file printer) or handed to a queue of the system's print
// service (CUPS).
//
// A printer's DC covers its printable area, as a printer DC does: pixel
// (0, 0) is the printable area's top-left corner, which lies
// PHYSICALOFFSETX, PHYSICALOFFSETY pixels inside the paper. Each page is
// drawn into a bitmap of the printable area at the printer's resolution and
// placed on the paper at that offset when the page ends.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/PlatBitmap.h"
#include "platform/PlatGDI.h"

namespace plat {

// The highest printer resolution taken: a page bitmap of A3 paper at this
// resolution stays under the bitmap layer's memory cap.
constexpr int32_t kMaxPrinterDpi = 1200;

// A printer's device settings: the paper, the margins the device cannot
// print on, and the resolution.
struct TDeviceMode {
  double PaperWidth = 595, PaperHeight = 842;  // points
  double MarginLeft = 0, MarginTop = 0, MarginRight = 0, MarginBottom = 0;  // points
  int32_t Dpi = 300;
};

// The device facts of Mode in device pixels. False when the paper is not
// positive, a margin is negative, nothing is left to print on, or the
// resolution lies outside 1..kMaxPrinterDpi.
bool DeviceCapsOf(const TDeviceMode& Mode, TDeviceCaps& Caps);

// An information context of a printer's device: it answers GetDeviceCaps
// as Mode gives and draws nothing. nullptr for a missing or invalid mode.
// Driver, Device and Port name the device (see TPrinter::GetPrinter).
HDC CreateIC(const std::string& Driver, const std::string& Device, const std::string& Port, const TDeviceMode* Mode);

class TPrinter {
 public:
  // A printer that writes each job to FileName (replaced only by a
  // complete document): PostScript when the name ends in ".ps", else PDF.
  // nullptr for an invalid mode.
  static std::unique_ptr<TPrinter> FilePrinter(const std::string& FileName, const TDeviceMode& Mode);
  // The print queue Name, with the paper, margins and resolution its
  // attributes give. nullptr when the print service does not know the
  // queue (Error, when given, says why).
  static std::unique_ptr<TPrinter> QueuePrinter(const std::string& Name, std::string* Error = nullptr);
  // The print queue Name printed with Mode instead of the queue's settings.
  static std::unique_ptr<TPrinter> QueuePrinter(const std::string& Name, const TDeviceMode& Mode,
                                                std::string* Error = nullptr);
  ~TPrinter();
  TPrinter(const TPrinter&) = delete;
  TPrinter& operator=(const TPrinter&) = delete;

  // The file name of a file printer, the queue's name of a queue printer.
  const std::string& Name() const { return name_; }
  bool IsQueue() const { return queue_; }
  // The job's title (the document's name in the queue and the PDF's title).
  std::string Title;

  const TDeviceMode& Mode() const { return mode_; }
  const TDeviceCaps& Caps() const { return caps_; }
  // The printable area in device pixels.
  int32_t PageWidth() const { return caps_.HorzRes; }
  int32_t PageHeight() const { return caps_.VertRes; }

  // The page's DC while a job runs, else an information context of the
  // device. Owned by the printer.
  HDC Handle();
  // The canvas on the current page; nullptr outside a job.
  TCanvas* Canvas() { return canvas_.get(); }
  // What CreateIC needs to make an information context of this printer.
  void GetPrinter(std::string& Device, std::string& Driver, std::string& Port, TDeviceMode& Mode) const;

  // Starts a job on its first, white page. False (LastError says why) when
  // a job runs already or the page cannot be made.
  bool BeginDoc();
  // Ends the current page and starts the next, white one.
  bool NewPage();
  // Ends the last page and delivers the job: the file written, or the
  // document submitted to the queue. False (LastError says why) when that
  // fails; nothing is left half-written.
  bool EndDoc();
  // Drops the job; nothing is delivered.
  void Abort();
  bool Printing() const { return printing_; }
  // The page being drawn, from 1; 0 outside a job.
  int32_t PageNumber() const { return pageNumber_; }
  // The queue's number of the last job submitted, 0 for a file printer.
  int32_t JobId() const { return jobId_; }
  const std::string& LastError() const { return lastError_; }

 private:
  TPrinter(std::string Name, bool Queue, const TDeviceMode& Mode, const TDeviceCaps& Caps);
  bool StartPage();
  bool EmitPage();
  void EndJob();
  bool Deliver();

  std::string name_;
  bool queue_ = false;
  bool postScript_ = false;
  TDeviceMode mode_;
  TDeviceCaps caps_;
  HDC ic_ = nullptr;
  std::unique_ptr<TBitmap> page_;
  std::unique_ptr<TCanvas> canvas_;
  void* surface_ = nullptr;  // the job's cairo document surface
  std::string document_;     // what the surface has written
  bool printing_ = false;
  int32_t pageNumber_ = 0;
  int32_t jobId_ = 0;
  std::string lastError_;
};

// The queues of the print service ("name" or "name/instance"); none when
// the service cannot be reached.
std::vector<std::string> PrinterQueues();
// The print service's default queue; empty when there is none.
std::string DefaultPrinterQueue();
// The device mode a queue's attributes give: its default media's size and
// margins and its default resolution (300 dpi when it names none). False
// for an unknown queue.
bool QueueDeviceMode(const std::string& Name, TDeviceMode& Mode);

}  // namespace plat
