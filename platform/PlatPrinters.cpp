/*
 * Prints by drawing each page into a 24-bit bitmap of the printable area and placing that picture
 * on a cairo PDF or PostScript surface, whose output gathers in document_. BeginDoc opens the
 * surface and the first page, NewPage emits the current page and starts the next, and EndDoc emits
 * the last one, finishes the surface and hands document_ to a file or a CUPS queue. Paper, margins
 * and resolution come from a TDeviceMode, which DeviceCapsOf checks and turns into pixels;
 * QueueDeviceMode reads one from a queue.
 */
#include "platform/PlatPrinters.h"

#include <cairo-pdf.h>
#include <cairo-ps.h>
#include <cairo.h>
#include <cups/cups.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace plat {

namespace {

// Points are 1/72 inch: 612 points at 300 dpi give 612 * 300 / 72 = 2550 pixels.
int32_t ToPixels(double Points, int32_t Dpi) { return static_cast<int32_t>(std::lround(Points * Dpi / 72.0)); }

// Ignores case in Text only, so Tail must be given in lower case.
bool EndsWith(const std::string& Text, const std::string& Tail) {
  if (Text.size() < Tail.size()) return false;
  for (size_t i = 0; i < Tail.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(Text[Text.size() - Tail.size() + i])) != Tail[i]) return false;
  return true;
}

// Cairo's write callback: Closure is the string given when the surface was made, which must
// outlive the surface.
cairo_status_t AppendToString(void* Closure, const unsigned char* Data, unsigned int Length) {
  static_cast<std::string*>(Closure)->append(reinterpret_cast<const char*>(Data), Length);
  return CAIRO_STATUS_SUCCESS;
}

cairo_surface_t* Surface(void* S) { return static_cast<cairo_surface_t*>(S); }

// Splits "name/instance".
void SplitQueueName(const std::string& Full, std::string& Name, std::string& Instance) {
  // Without a slash, find gives npos and substr(0, npos) takes the whole text. "office/draft"
  // splits into "office" and "draft".
  const size_t slash = Full.find('/');
  Name = Full.substr(0, slash);
  Instance = slash == std::string::npos ? std::string() : Full.substr(slash + 1);
}

// The caller frees the result with cupsFreeDests(1, dest). An empty name gives nullptr here, so it
// does not stand for the default queue.
cups_dest_t* NamedDest(const std::string& Full) {
  std::string name, instance;
  SplitQueueName(Full, name, instance);
  if (name.empty()) return nullptr;
  return cupsGetNamedDest(CUPS_HTTP_DEFAULT, name.c_str(), instance.empty() ? nullptr : instance.c_str());
}

// CUPS gives media sizes in hundredths of a millimetre, 2540 to the inch: a width of 21000 becomes
// about 595.28 points.
constexpr double kPointsPerHundredthMm = 72.0 / 2540.0;

}  // namespace

// Caps is written only on success. The comparisons are negated, as in !(v >= 0), so that NaN is
// refused too. With 612 points of paper, margins of 18 and 300 dpi, PhysicalWidth is 2550,
// PhysicalOffsetX 75 and HorzRes 2400.
bool DeviceCapsOf(const TDeviceMode& Mode, TDeviceCaps& Caps) {
  const double m[4] = {Mode.MarginLeft, Mode.MarginTop, Mode.MarginRight, Mode.MarginBottom};
  if (!(Mode.PaperWidth > 0) || !(Mode.PaperHeight > 0) || Mode.Dpi < 1 || Mode.Dpi > kMaxPrinterDpi) return false;
  // Paper up to 200 inches a side (far past any roll) keeps every pixel
  // count well inside 32 bits.
  if (Mode.PaperWidth > 14400 || Mode.PaperHeight > 14400) return false;
  for (double v : m)
    if (!(v >= 0)) return false;
  if (!(Mode.MarginLeft + Mode.MarginRight < Mode.PaperWidth) ||
      !(Mode.MarginTop + Mode.MarginBottom < Mode.PaperHeight))
    return false;
  TDeviceCaps c;
  c.Dpi = Mode.Dpi;
  c.PhysicalWidth = ToPixels(Mode.PaperWidth, Mode.Dpi);
  c.PhysicalHeight = ToPixels(Mode.PaperHeight, Mode.Dpi);
  c.PhysicalOffsetX = ToPixels(Mode.MarginLeft, Mode.Dpi);
  c.PhysicalOffsetY = ToPixels(Mode.MarginTop, Mode.Dpi);
  c.HorzRes = ToPixels(Mode.PaperWidth - Mode.MarginLeft - Mode.MarginRight, Mode.Dpi);
  c.VertRes = ToPixels(Mode.PaperHeight - Mode.MarginTop - Mode.MarginBottom, Mode.Dpi);
  // Rounding never lets the printable area reach past the paper.
  c.HorzRes = std::min(c.HorzRes, c.PhysicalWidth - c.PhysicalOffsetX);
  // Each value is rounded on its own, so the sum can exceed the paper. At 72 dpi, a side of 10.4
  // points with a leading margin of 0.5 and no trailing one gives 10 pixels, offset 1 and extent
  // 10, which is cut to 9.
  c.VertRes = std::min(c.VertRes, c.PhysicalHeight - c.PhysicalOffsetY);
  if (c.HorzRes < 1 || c.VertRes < 1) return false;
  Caps = c;
  return true;
}

// The three names play no part; the capabilities come from Mode alone. A null or unusable Mode
// gives nullptr.
HDC CreateIC(const std::string&, const std::string&, const std::string&, const TDeviceMode* Mode) {
  TDeviceCaps caps;
  if (!Mode || !DeviceCapsOf(*Mode, caps)) return nullptr;
  HDC ic = CreateScreenIC();
  SetDCDeviceCaps(ic, caps);
  return ic;
}

// ---- the printer ----

TPrinter::TPrinter(std::string Name, bool Queue, const TDeviceMode& Mode, const TDeviceCaps& Caps)
    : name_(std::move(Name)), queue_(Queue), mode_(Mode), caps_(Caps) {
  // A file name ending in ".ps", in any case, selects PostScript; other files and all queues get
  // PDF, the format Deliver announces to CUPS.
  postScript_ = !queue_ && EndsWith(name_, ".ps");
  ic_ = CreateScreenIC();
  SetDCDeviceCaps(ic_, caps_);
}

std::unique_ptr<TPrinter> TPrinter::FilePrinter(const std::string& FileName, const TDeviceMode& Mode) {
  TDeviceCaps caps;
  if (FileName.empty() || !DeviceCapsOf(Mode, caps)) return nullptr;
  return std::unique_ptr<TPrinter>(new TPrinter(FileName, false, Mode, caps));
}

std::unique_ptr<TPrinter> TPrinter::QueuePrinter(const std::string& Name, std::string* Error) {
  TDeviceMode mode;
  if (!QueueDeviceMode(Name, mode)) {
    if (Error) *Error = "unknown print queue \"" + Name + "\" (" + cupsLastErrorString() + ")";
    return nullptr;
  }
  return QueuePrinter(Name, mode, Error);
}

std::unique_ptr<TPrinter> TPrinter::QueuePrinter(const std::string& Name, const TDeviceMode& Mode,
                                                 std::string* Error) {
  cups_dest_t* dest = NamedDest(Name);
  if (!dest) {
    if (Error) *Error = "unknown print queue \"" + Name + "\" (" + cupsLastErrorString() + ")";
    return nullptr;
  }
  // The lookup only proves that the queue exists. Deliver looks it up again by name when the job
  // is sent.
  cupsFreeDests(1, dest);
  TDeviceCaps caps;
  if (!DeviceCapsOf(Mode, caps)) {
    if (Error) *Error = "no printable area on the paper of print queue \"" + Name + "\"";
    return nullptr;
  }
  return std::unique_ptr<TPrinter>(new TPrinter(Name, true, Mode, caps));
}

TPrinter::~TPrinter() {
  // A job still running is dropped here without being delivered.
  EndJob();
  DeleteDC(ic_);
}

// The handle changes with the job: the page's DC while a job has a canvas, the information DC
// otherwise. Both carry the same capabilities, so measurements agree, but a handle kept from
// before BeginDoc does not draw on the page.
HDC TPrinter::Handle() { return canvas_ ? canvas_->Handle() : ic_; }

void TPrinter::GetPrinter(std::string& Device, std::string& Driver, std::string& Port, TDeviceMode& Mode) const {
  Device = name_;
  Driver = queue_ ? "cups" : postScript_ ? "cairo-ps" : "cairo-pdf";
  Port = queue_ ? "cups:" + name_ : "file:" + name_;
  Mode = mode_;
}

// The bitmap and canvas are made once a job and reused, so each page begins by painting the last
// one over in white. That leaves the canvas brush solid white at the start of every page. The page
// number rises only once the page is ready.
bool TPrinter::StartPage() {
  try {
    if (!page_) page_ = std::make_unique<TBitmap>(caps_.HorzRes, caps_.VertRes, pf24bit);
  } catch (const std::exception& e) {
    lastError_ = std::string("no memory for the page: ") + e.what();
    return false;
  }
  if (!canvas_) {
    HDC dc = CreateBitmapDC(*page_);
    // Gives the bitmap's DC the printer's resolution and paper measures, matching ic_.
    SetDCDeviceCaps(dc, caps_);
    canvas_ = std::make_unique<TCanvas>(*page_, dc);
  }
  canvas_->Brush.Color = clWhite;
  canvas_->Brush.Style = bsSolid;
  canvas_->FillRect(Rect(0, 0, caps_.HorzRes, caps_.VertRes));
  ++pageNumber_;
  return true;
}

bool TPrinter::BeginDoc() {
  if (printing_) {
    lastError_ = "a job is running";
    return false;
  }
  lastError_.clear();
  jobId_ = 0;
  document_.clear();
  cairo_surface_t* s =
      postScript_ ? cairo_ps_surface_create_for_stream(AppendToString, &document_, mode_.PaperWidth, mode_.PaperHeight)
                  : cairo_pdf_surface_create_for_stream(AppendToString, &document_, mode_.PaperWidth,
                                                        mode_.PaperHeight);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    lastError_ = cairo_status_to_string(cairo_surface_status(s));
    cairo_surface_destroy(s);
    return false;
  }
  if (!postScript_ && !Title.empty()) cairo_pdf_surface_set_metadata(s, CAIRO_PDF_METADATA_TITLE, Title.c_str());
  if (postScript_ && !Title.empty()) {
    std::string title;
    // A DSC comment is one line, so line breaks in the title become blanks.
    for (char c : Title) title += (c == '\r' || c == '\n') ? ' ' : c;
    cairo_ps_surface_dsc_comment(s, ("%%Title: " + title).c_str());
  }
  surface_ = s;
  printing_ = true;
  pageNumber_ = 0;
  if (!StartPage()) {
    // Closes the surface again and clears printing_, so a later BeginDoc can start afresh.
    EndJob();
    return false;
  }
  return true;
}

bool TPrinter::EmitPage() {
  // Pending drawing must reach the bitmap before its rows are read below.
  canvas_->Flush();
  const int32_t w = page_->Width(), h = page_->Height();
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
    lastError_ = cairo_status_to_string(cairo_surface_status(image));
    cairo_surface_destroy(image);
    return false;
  }
  cairo_surface_flush(image);
  unsigned char* data = cairo_image_surface_get_data(image);
  const int stride = cairo_image_surface_get_stride(image);
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* s = page_->ScanLine(y);
    uint32_t* d = reinterpret_cast<uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
    // Packs three bytes, blue first, into cairo's 32-bit pixel with blue lowest: 0x10, 0x20, 0x30
    // become 0xFF302010.
    for (int32_t x = 0; x < w; ++x)
      d[x] = s[3 * x] | (uint32_t{s[3 * x + 1]} << 8) | (uint32_t{s[3 * x + 2]} << 16) | 0xFF000000u;
  }
  // Cairo must be told that the pixels were changed behind its back before the image is used as a
  // source.
  cairo_surface_mark_dirty(image);
  // The printable area sits at the physical offset on the paper, one device
  // pixel being 72 / dpi points.
  cairo_t* cr = cairo_create(Surface(surface_));
  const double k = 72.0 / caps_.Dpi;
  // Translating before scaling keeps the offset in points: at 300 dpi k is 0.24, so an offset of
  // 75 pixels moves the picture 18 points.
  cairo_translate(cr, caps_.PhysicalOffsetX * k, caps_.PhysicalOffsetY * k);
  cairo_scale(cr, k, k);
  cairo_set_source_surface(cr, image, 0, 0);
  // The filter belongs to the source pattern, so it is set after the source. Nearest keeps the
  // page's pixels from being blended when scaled.
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_rectangle(cr, 0, 0, w, h);
  cairo_fill(cr);
  cairo_show_page(cr);
  // A cairo context keeps its first error, so one check after the last call covers all the drawing
  // steps.
  const cairo_status_t status = cairo_status(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(image);
  if (status != CAIRO_STATUS_SUCCESS) {
    lastError_ = cairo_status_to_string(status);
    return false;
  }
  return true;
}

// A failure leaves the job open; it lasts until EndDoc, Abort or the destructor ends it.
bool TPrinter::NewPage() {
  if (!printing_) {
    lastError_ = "no job is running";
    return false;
  }
  if (!EmitPage()) return false;
  return StartPage();
}

// Can be called with no job running. The canvas goes before the bitmap it draws on. Finishing the
// surface can still append to document_, so the string is left alone here and the callers clear it
// afterwards.
void TPrinter::EndJob() {
  canvas_.reset();
  page_.reset();
  if (surface_) {
    cairo_surface_finish(Surface(surface_));
    cairo_surface_destroy(Surface(surface_));
    surface_ = nullptr;
  }
  printing_ = false;
  pageNumber_ = 0;
}

void TPrinter::Abort() {
  EndJob();
  document_.clear();
}

// Whatever the outcome, the job is over on return and document_ is empty.
bool TPrinter::EndDoc() {
  if (!printing_) {
    lastError_ = "no job is running";
    return false;
  }
  bool ok = EmitPage();
  // Finishing writes the end of the document, so the surface's status is checked after it and
  // before EndJob destroys the surface.
  cairo_surface_finish(Surface(surface_));
  if (ok && cairo_surface_status(Surface(surface_)) != CAIRO_STATUS_SUCCESS) {
    lastError_ = cairo_status_to_string(cairo_surface_status(Surface(surface_)));
    ok = false;
  }
  EndJob();
  if (ok) ok = Deliver();
  document_.clear();
  return ok;
}

bool TPrinter::Deliver() {
  if (!queue_) {
    // Written beside the target and moved over it once complete.
    std::string temp = name_ + ".XXXXXX";
    // mkstemp puts the real name into temp in place. Being in the target's directory, the file can
    // be renamed over it without crossing file systems.
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
      lastError_ = "cannot write " + name_ + ": " + std::strerror(errno);
      return false;
    }
    size_t done = 0;
    while (done < document_.size()) {
      // write may take fewer bytes than offered, so the loop goes on from what was taken.
      const ssize_t n = write(fd, document_.data() + done, document_.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    // The bytes are forced to disk before the rename, so the target's name does not come to stand
    // for a file still unwritten.
    const bool written = done == document_.size() && fsync(fd) == 0;
    close(fd);
    std::error_code ec;
    if (written) std::filesystem::rename(temp, name_, ec);
    if (!written || ec) {
      std::filesystem::remove(temp, ec);
      lastError_ = "cannot write " + name_;
      return false;
    }
    // mkstemp made the file private; a printed file gets the usual rights.
    std::filesystem::permissions(name_,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                     std::filesystem::perms::group_read | std::filesystem::perms::others_read,
                                 ec);
    return true;
  }
  // The CUPS calls build on each other: destination, its info, a job, a document in the job, the
  // data, then the finish. Each failing step sets lastError_, and both handles are freed at the
  // end on every path.
  cups_dest_t* dest = NamedDest(name_);
  if (!dest) {
    lastError_ = "unknown print queue \"" + name_ + "\"";
    return false;
  }
  cups_dinfo_t* info = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest);
  bool ok = false;
  const std::string title = Title.empty() ? std::string("document") : Title;
  int job = 0;
  if (!info) {
    lastError_ = std::string("print queue unreachable: ") + cupsLastErrorString();
  } else if (cupsCreateDestJob(CUPS_HTTP_DEFAULT, dest, info, &job, title.c_str(), 0, nullptr) != IPP_STATUS_OK) {
    lastError_ = std::string("job refused: ") + cupsLastErrorString();
  } else if (cupsStartDestDocument(CUPS_HTTP_DEFAULT, dest, info, job, title.c_str(), CUPS_FORMAT_PDF, 0, nullptr,
                                   1) != HTTP_STATUS_CONTINUE) {
    lastError_ = std::string("document refused: ") + cupsLastErrorString();
    // The job already exists at this point and would stay in the queue without a document.
    cupsCancelDestJob(CUPS_HTTP_DEFAULT, dest, job);
  } else {
    bool sent = true;
    // Sends blocks of up to 65536 bytes: 150000 bytes go out as 65536, 65536 and 18928.
    for (size_t at = 0; at < document_.size() && sent; at += 65536) {
      const size_t n = std::min<size_t>(65536, document_.size() - at);
      sent = cupsWriteRequestData(CUPS_HTTP_DEFAULT, document_.data() + at, n) == HTTP_STATUS_CONTINUE;
    }
    // Finishing is called even after a failed write, to close the request; success needs both the
    // writes and an IPP status in the successful range.
    const ipp_status_t finished = cupsFinishDestDocument(CUPS_HTTP_DEFAULT, dest, info);
    ok = sent && finished <= IPP_STATUS_OK_EVENTS_COMPLETE;
    if (ok) jobId_ = job;
    else lastError_ = std::string("sending the job failed: ") + cupsLastErrorString();
  }
  if (info) cupsFreeDestInfo(info);
  cupsFreeDests(1, dest);
  return ok;
}

// ---- the print service's queues ----

std::vector<std::string> PrinterQueues() {
  cups_dest_t* dests = nullptr;
  const int n = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
  std::vector<std::string> names;
  for (int i = 0; i < n; ++i)
    names.push_back(std::string(dests[i].name) + (dests[i].instance ? std::string("/") + dests[i].instance : ""));
  cupsFreeDests(n, dests);
  return names;
}

std::string DefaultPrinterQueue() {
  // A null name asks CUPS for the user's default destination.
  cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, nullptr, nullptr);
  if (!dest) return {};
  std::string name = std::string(dest->name) + (dest->instance ? std::string("/") + dest->instance : "");
  cupsFreeDests(1, dest);
  return name;
}

// Fails only when the queue is not found, and leaves Mode alone then. Whatever the queue does not
// tell keeps the value a fresh TDeviceMode has.
bool QueueDeviceMode(const std::string& Name, TDeviceMode& Mode) {
  cups_dest_t* dest = NamedDest(Name);
  if (!dest) return false;
  TDeviceMode mode;
  cups_dinfo_t* info = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest);
  cups_size_t size{};
  bool haveSize = false;
  // The queue's own media default names a size the printer supports, with
  // its margins; a queue without media attributes (a raw queue) still
  // carries a "media" option with a standard size name.
  if (info && cupsGetDestMediaDefault(CUPS_HTTP_DEFAULT, dest, info, 0, &size) && size.width > 0 && size.length > 0) {
    mode.PaperWidth = size.width * kPointsPerHundredthMm;
    mode.PaperHeight = size.length * kPointsPerHundredthMm;
    mode.MarginLeft = size.left * kPointsPerHundredthMm;
    mode.MarginRight = size.right * kPointsPerHundredthMm;
    mode.MarginTop = size.top * kPointsPerHundredthMm;
    mode.MarginBottom = size.bottom * kPointsPerHundredthMm;
    haveSize = true;
  }
  if (!haveSize) {
    if (const char* media = cupsGetOption("media", dest->num_options, dest->options)) {
      // The option may use any of three naming schemes, tried in turn. The table gives only a
      // paper size, so the margins stay at their defaults.
      pwg_media_t* pwg = pwgMediaForPWG(media);
      if (!pwg) pwg = pwgMediaForLegacy(media);
      if (!pwg) pwg = pwgMediaForPPD(media);
      if (pwg && pwg->width > 0 && pwg->length > 0) {
        mode.PaperWidth = pwg->width * kPointsPerHundredthMm;
        mode.PaperHeight = pwg->length * kPointsPerHundredthMm;
      }
    }
  }
  int dpi = 0;
  if (info)
    if (ipp_attribute_t* res = cupsFindDestDefault(CUPS_HTTP_DEFAULT, dest, info, "printer-resolution")) {
      int yres = 0;
      ipp_res_t units = IPP_RES_PER_INCH;
      const int xres = ippGetResolution(res, 0, &yres, &units);
      // The horizontal figure counts. Dots per centimetre are converted: 118 * 2.54 = 299.72 gives
      // 300 dpi.
      dpi = units == IPP_RES_PER_CM ? static_cast<int>(std::lround(xres * 2.54)) : xres;
    }
  if (dpi <= 0)
    if (const char* res = cupsGetOption("printer-resolution", dest->num_options, dest->options)) {
      // atoi stops at the first character that is no digit, so "600x1200dpi" gives 600.
      dpi = std::atoi(res);
      if (std::strstr(res, "dpcm")) dpi = static_cast<int>(std::lround(dpi * 2.54));
    }
  // A resolution that is missing or above kMaxPrinterDpi becomes 300, so that DeviceCapsOf does
  // not refuse the mode for it.
  mode.Dpi = dpi > 0 && dpi <= kMaxPrinterDpi ? dpi : 300;
  if (info) cupsFreeDestInfo(info);
  cupsFreeDests(1, dest);
  Mode = mode;
  return true;
}

}  // namespace plat
