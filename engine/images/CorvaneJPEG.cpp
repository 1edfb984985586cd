/*
 * Keeps a JPEG file as bytes and a decoded bitmap side by side, and derives one from the other
 * only when it is asked for. Loading stores the bytes and parses just the header, the first
 * request for the bitmap runs the decoder, and saving runs the encoder only when there are no
 * bytes. The bytes sit in a holder that several pictures can share, so new contents go into a new
 * holder and a filled one is not modified. The library calls back into the codec struct for input,
 * output, errors and progress, and the error and progress callbacks can leave through a jump to
 * the decode or encode method that set it up.
 */
#include "engine/images/CorvaneJPEG.h"

// jpeglib.h needs size_t and FILE declared first.
#include <cstddef>
#include <cstdio>
#include <csetjmp>
#include <jpeglib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <exception>
#include <vector>

#include "engine/images/ImageLimits.h"

namespace engine {

// The library's callbacks. A fatal error must not return into the library,
// and a C++ exception must not unwind through its C frames: both leave
// through longjmp back to the function that started the work, which then
// destroys the library object and reports.
struct JPEGCodec {
  // ErrorExit casts the library's jpeg_error_mgr pointer back to this type, so pub has to stay the
  // first member. The jump buffer must be filled by setjmp before a library call can fail through
  // it.
  struct ErrorMgr {
    jpeg_error_mgr pub;
    jmp_buf jump;
    std::string message;
    // An exception thrown by a progress handler, rethrown after cleanup.
    std::exception_ptr pending;
    bool aborted = false;
  };

  // OnProgress casts cinfo->progress back to this type, so pub has to stay first here too. The
  // encoder leaves decoding false and dinfo null, and its progress reports then carry an empty
  // rectangle and no redraw request.
  struct Progress {
    jpeg_progress_mgr pub;
    TPDFJPEGImage* image = nullptr;
    ErrorMgr* err = nullptr;
    bool decoding = false;
    j_decompress_ptr dinfo = nullptr;
    bool started = false;
    std::chrono::steady_clock::time_point last;
    int lastPercent = -1;
    int32_t lastRow = 0;
  };

  // The message is formatted and copied before the jump because the library object that holds its
  // parameters is destroyed soon after. Code following a library call that fails is never reached.
  static void ErrorExit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<ErrorMgr*>(cinfo->err);
    char buffer[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, buffer);
    err->message = buffer;
    longjmp(err->jump, 1);
  }

  // Warnings are counted by the library (num_warnings); nothing is printed.
  static void OutputMessage(j_common_ptr) {}

  // Turns the library's pass counters into a percentage for the picture's OnProgress handler, and
  // while decoding adds the band of rows finished since the last report. A handler that throws
  // ends the work through the jump buffer, with the reason left in ErrorMgr for the method that
  // started it.
  static void OnProgress(j_common_ptr cinfo) {
    auto* p = reinterpret_cast<Progress*>(cinfo->progress);
    const auto now = std::chrono::steady_clock::now();
    // At most every 500 ms; the first call only records the time.
    if (!p->started) {
      p->started = true;
      p->last = now;
      return;
    }
    if (now - p->last < std::chrono::milliseconds(500)) return;
    p->last = now;
    const double passes = std::max(1, p->pub.total_passes);
    // A pass limit of 0 would divide by zero, so such a pass counts as not begun. With 2 passes, 1
    // completed and the counter at 50 of 100, the result is 100 * 1.5 / 2 = 75 percent.
    const double frac = p->pub.pass_limit > 0 ? static_cast<double>(p->pub.pass_counter) / p->pub.pass_limit : 0;
    const int percent = static_cast<int>(100 * (p->pub.completed_passes + frac) / passes);
    if (percent == p->lastPercent) return;
    p->lastPercent = percent;
    plat::TRect r;
    bool redraw = false;
    if (p->decoding && p->dinfo) {
      int32_t row = static_cast<int32_t>(p->dinfo->output_scanline);
      // A scanline counter below the last reported row would give a rectangle with its bottom
      // above its top, so the band then runs to the end of the picture.
      if (row < p->lastRow) row = static_cast<int32_t>(p->dinfo->output_height);
      r = plat::Rect(0, p->lastRow, static_cast<int32_t>(p->dinfo->output_width), row);
      redraw = r.Height() >= 4;
      p->lastRow = row;
    }
    try {
      if (p->image->OnProgress)
        p->image->OnProgress(*p->image, plat::psRunning, static_cast<uint8_t>(std::clamp(percent, 0, 100)), redraw,
                             r, {});
    } catch (const plat::EAbort&) {
      // An abort is only flagged, and the caller ends quietly. Any other exception is kept in
      // pending so that the caller can throw it again once the library object is destroyed.
      p->err->aborted = true;
      longjmp(p->err->jump, 1);
    } catch (...) {
      p->err->pending = std::current_exception();
      longjmp(p->err->jump, 1);
    }
  }

  static void InstallErrors(jpeg_error_mgr* std, ErrorMgr& err) {
    // jpeg_std_error fills in the whole callback table, so the two replacements have to be
    // assigned after it or they would be overwritten.
    jpeg_std_error(std);
    std->error_exit = ErrorExit;
    std->output_message = OutputMessage;
    (void)err;
  }

  // Source over bytes in memory. Running out of data inserts an end-of-image
  // marker so that a truncated file decodes what it has.
  struct Source {
    jpeg_source_mgr pub;
    const std::string* bytes;
  };
  static void InitSource(j_decompress_ptr) {}
  // SetSource hands over the entire file at once, so a request for more input means that the data
  // has ended. Each further request supplies the same two marker bytes again.
  static boolean FillInput(j_decompress_ptr cinfo) {
    static const JOCTET kEOI[2] = {0xFF, JPEG_EOI};
    // Counted as a warning, as the library's own sources do.
    cinfo->err->num_warnings++;
    cinfo->src->next_input_byte = kEOI;
    cinfo->src->bytes_in_buffer = 2;
    return TRUE;
  }
  // A skip may run past the end of the data, in which case it eats through repeated end markers.
  // Skipping 10 bytes with 3 left goes 10, 7, 5, 3, 1 and then stops inside the last marker with
  // one byte unread. Counts of zero or less do nothing.
  static void SkipInput(j_decompress_ptr cinfo, long count) {
    if (count <= 0) return;
    auto* src = cinfo->src;
    while (count > static_cast<long>(src->bytes_in_buffer)) {
      count -= static_cast<long>(src->bytes_in_buffer);
      (*src->fill_input_buffer)(cinfo);
    }
    src->next_input_byte += count;
    src->bytes_in_buffer -= static_cast<size_t>(count);
  }
  static void TermSource(j_decompress_ptr) {}
  // The source points straight into the string without copying it, so the string must stay alive
  // and unchanged until the library object is destroyed.
  static void SetSource(j_decompress_ptr cinfo, Source& src, const std::string& bytes) {
    src.bytes = &bytes;
    src.pub.init_source = InitSource;
    src.pub.fill_input_buffer = FillInput;
    src.pub.skip_input_data = SkipInput;
    src.pub.resync_to_restart = jpeg_resync_to_restart;
    src.pub.term_source = TermSource;
    src.pub.next_input_byte = reinterpret_cast<const JOCTET*>(bytes.data());
    src.pub.bytes_in_buffer = bytes.size();
    cinfo->src = &src.pub;
  }

  // Destination appending to a byte string in blocks.
  struct Dest {
    // The three destination callbacks cast cinfo->dest back to Dest, so this member has to stay
    // first.
    jpeg_destination_mgr pub;
    std::string* out;
    std::vector<JOCTET> buffer;
  };
  // Marks the whole buffer as free. The library calls it once at the start, and EmptyOutput reuses
  // it after each full block.
  static void InitDest(j_compress_ptr cinfo) {
    auto* d = reinterpret_cast<Dest*>(cinfo->dest);
    d->pub.next_output_byte = d->buffer.data();
    d->pub.free_in_buffer = d->buffer.size();
  }
  // The library calls this when the buffer is full and expects all of it to be taken, so the full
  // size is appended without looking at free_in_buffer.
  static boolean EmptyOutput(j_compress_ptr cinfo) {
    auto* d = reinterpret_cast<Dest*>(cinfo->dest);
    d->out->append(reinterpret_cast<const char*>(d->buffer.data()), d->buffer.size());
    InitDest(cinfo);
    return TRUE;
  }
  // The last block is usually only partly used: with 65536 bytes of buffer and 65000 still free,
  // 536 bytes are appended.
  static void TermDest(j_compress_ptr cinfo) {
    auto* d = reinterpret_cast<Dest*>(cinfo->dest);
    d->out->append(reinterpret_cast<const char*>(d->buffer.data()), d->buffer.size() - d->pub.free_in_buffer);
  }
};

namespace {

struct HeaderFacts {
  int32_t width = 0, height = 0;
  bool grey = false;
  bool ok = false;
};

// Parses up to the start of the image data and decodes no pixels. If the header cannot be read,
// the jump skips the assignments and the facts keep their defaults of 0 by 0 and not grey. The
// error message is dropped here; a later Decode of the same bytes reports it.
HeaderFacts ReadHeaderFacts(const std::string& bytes) {
  HeaderFacts facts;
  jpeg_decompress_struct cinfo;
  JPEGCodec::ErrorMgr err;
  JPEGCodec::InstallErrors(&err.pub, err);
  cinfo.err = &err.pub;
  jpeg_create_decompress(&cinfo);
  JPEGCodec::Source src;
  if (setjmp(err.jump) == 0) {
    JPEGCodec::SetSource(&cinfo, src, bytes);
    jpeg_read_header(&cinfo, TRUE);
    facts.width = static_cast<int32_t>(cinfo.image_width);
    facts.height = static_cast<int32_t>(cinfo.image_height);
    facts.grey = cinfo.jpeg_color_space == JCS_GRAYSCALE;
    facts.ok = true;
  }
  jpeg_destroy_decompress(&cinfo);
  return facts;
}

// Round half to even, clamped to a byte.
uint8_t ToByte(double v) {
  return static_cast<uint8_t>(std::clamp(std::nearbyint(v * 255.0), 0.0, 255.0));
}

}  // namespace

// data_ starts as an empty holder and is only ever replaced by another one, so the methods use it
// without a null check.
TPDFJPEGImage::TPDFJPEGImage() : data_(std::make_shared<TJPEGData>()) {}

TPDFJPEGImage::~TPDFJPEGImage() = default;

// Ignoring null keeps colorManager_ valid for ConvertCMYK. The converter is used at decode time,
// so it must outlive later decodes, and a bitmap that is already decoded keeps its colours.
void TPDFJPEGImage::SetColorManager(TCMYKConverter* Manager) {
  if (Manager) colorManager_ = Manager;
}

void TPDFJPEGImage::LoadFromStream(plat::TStream& Stream) {
  ReadStream(Stream.Size() - Stream.Position(), Stream);
}

// Fills a new holder and then swaps it in, because the old one may be shared with other pictures
// through Assign. The decoded bitmap is dropped as it belongs to the old bytes. A size of zero or
// less gives an empty picture, and unreadable bytes are still kept, with a width and height of 0.
void TPDFJPEGImage::ReadStream(int64_t Size, plat::TStream& Stream) {
  auto data = std::make_shared<TJPEGData>();
  bitmap_.reset();
  lastError_.clear();
  warnings_ = 0;
  if (Size > 0) {
    data->Bytes.resize(static_cast<size_t>(Size));
    Stream.ReadBuffer(data->Bytes.data(), Size);
  }
  data_ = std::move(data);
  if (!data_->Bytes.empty()) ReadHeader();
  Changed();
}

void TPDFJPEGImage::ReadHeader() {
  const HeaderFacts facts = ReadHeaderFacts(data_->Bytes);
  data_->Width = facts.width;
  data_->Height = facts.height;
  data_->Grayscale = facts.grey;
}

// The count is read in the machine's own byte order, matching WriteData. A count of 0 yields an
// empty picture.
void TPDFJPEGImage::ReadData(plat::TStream& Stream) {
  uint32_t count = 0;
  Stream.ReadBuffer(&count, 4);
  ReadStream(count, Stream);
}

void TPDFJPEGImage::WriteData(plat::TStream& Stream) {
  // Encoding can end without bytes, for instance when a handler aborts it. The count is then 0,
  // which ReadData accepts.
  if (data_->Bytes.empty() && bitmap_) Compress();
  const uint32_t count = static_cast<uint32_t>(data_->Bytes.size());
  Stream.WriteBuffer(&count, 4);
  Stream.WriteBuffer(data_->Bytes);
}

void TPDFJPEGImage::SaveToStream(plat::TStream& Stream) {
  // Bytes that are already there are written unchanged, so Quality and Resolution matter only for
  // a picture assigned from a bitmap. With neither bytes nor bitmap, Compress returns early and
  // nothing is written.
  if (data_->Bytes.empty()) Compress();
  Stream.WriteBuffer(data_->Bytes);
}

void TPDFJPEGImage::Assign(const plat::TGraphic& Source) {
  // Without this check the reset below would destroy the bitmap that is about to be copied.
  if (&Source == this) return;
  if (const auto* jpeg = dynamic_cast<const TPDFJPEGImage*>(&Source)) {
    // Sharing the holder is cheap and works because loading and encoding replace a holder instead
    // of editing it. Settings such as Inverted, ScaleDenom and Quality are not taken over, so a
    // later decode here uses this picture's own values.
    data_ = jpeg->data_;
    bitmap_.reset();
    if (jpeg->bitmap_) {
      bitmap_ = std::make_unique<plat::TBitmap>();
      bitmap_->Assign(*jpeg->bitmap_);
    }
    Changed();
    return;
  }
  if (const auto* bmp = dynamic_cast<const plat::TBitmap*>(&Source)) {
    // The empty holder is what makes the next save encode the new bitmap; keeping the old bytes
    // would save the previous picture.
    data_ = std::make_shared<TJPEGData>();
    bitmap_ = std::make_unique<plat::TBitmap>();
    bitmap_->Assign(*bmp);
    Changed();
    return;
  }
  TGraphic::Assign(Source);
}

void TPDFJPEGImage::AssignTo(plat::TBitmap& Dest) const {
  // Decoding on demand fills bitmap_, hence the cast in a const method.
  Dest.Assign(const_cast<TPDFJPEGImage*>(this)->GetBitmap());
}

// Pixels and settings are not compared. When either side has no bytes, the two are equal only if
// they share one holder, so two pictures made from identical bitmaps differ until both are
// encoded.
bool TPDFJPEGImage::Equals(const plat::TGraphic& Other) const {
  const auto* jpeg = dynamic_cast<const TPDFJPEGImage*>(&Other);
  if (!jpeg) return false;
  if (!data_->Bytes.empty() && !jpeg->data_->Bytes.empty()) return data_->Bytes == jpeg->data_->Bytes;
  return data_ == jpeg->data_;
}

// Answers without decoding, so bytes that later prove undecodable still count as a picture.
bool TPDFJPEGImage::GetEmpty() const {
  if (!data_->Bytes.empty()) return false;
  return !bitmap_ || bitmap_->Empty();
}

// The bitmap's size wins once there is one. A picture 1000 wide with ScaleDenom 4 reports 1000
// before decoding and 250 after.
int32_t TPDFJPEGImage::GetWidth() const { return bitmap_ ? bitmap_->Width() : data_->Width; }
int32_t TPDFJPEGImage::GetHeight() const { return bitmap_ ? bitmap_->Height() : data_->Height; }

// The bitmap is kept after the first call, even when that decode failed, so changing PixelFormat
// or ScaleDenom later does not affect it. The reference is valid until the bitmap is replaced by a
// load, an Assign or DecodeInverted.
plat::TBitmap& TPDFJPEGImage::GetBitmap() {
  if (!bitmap_) Decode();
  return *bitmap_;
}

// The kept bitmap already holds RGB, from which the ink values cannot be recovered, so the bytes
// are decoded afresh. Inverted stays set for later decodes.
void TPDFJPEGImage::DecodeInverted() {
  if (Inverted) return;
  bitmap_.reset();
  Inverted = true;
  Decode();
}

void TPDFJPEGImage::SaveAsBMP(plat::TStream& Stream) {
  plat::TBitmap b;
  b.Assign(GetBitmap());
  b.SaveToStream(Stream);
}

void TPDFJPEGImage::Decode() {
  // The bitmap exists before anything can fail, so GetBitmap has an object to return after an
  // error or an abort as well.
  bitmap_ = std::make_unique<plat::TBitmap>();
  lastError_.clear();
  warnings_ = 0;
  if (data_->Bytes.empty()) return;
  plat::TBitmap& bmp = *bitmap_;
  // An abort from a progress handler ends the decode quietly.
  try {
    Progress(plat::psStarting, 0, false, plat::TRect{});
  } catch (const plat::EAbort&) {
    lastError_ = "Decoding aborted";
    return;
  }

  jpeg_decompress_struct cinfo;
  JPEGCodec::ErrorMgr err;
  JPEGCodec::InstallErrors(&err.pub, err);
  cinfo.err = &err.pub;
  jpeg_create_decompress(&cinfo);
  JPEGCodec::Source src;
  JPEGCodec::Progress progress;
  progress.pub.progress_monitor = JPEGCodec::OnProgress;
  progress.image = this;
  progress.err = &err;
  progress.decoding = true;
  progress.dinfo = &cinfo;
  // jpeg_create_decompress clears the structure apart from its error manager, so the progress hook
  // can only be attached after that call.
  cinfo.progress = &progress.pub;
  // Locals written after setjmp and read after a longjmp are volatile.
  volatile bool fourComponents = false;
  volatile bool tooLarge = false;
  JSAMPROW rows[16];
  // The library's own buffers (progressive coefficients) are bounded too;
  // past it the library fails with an out-of-memory error.
  cinfo.mem->max_memory_to_use = kJPEGMaxLibraryMemory;

  if (setjmp(err.jump) == 0) {
    // Library failures arrive through the setjmp branch, while this try block catches C++
    // exceptions raised directly in the steps below, such as a failed bitmap allocation.
    try {
    JPEGCodec::SetSource(&cinfo, src, data_->Bytes);
    jpeg_save_markers(&cinfo, JPEG_APP0 + 14, 256);
    jpeg_read_header(&cinfo, TRUE);
    // The pixel cap holds for the picture as decoded (at its scale); the
    // data must be able to hold the picture at its own size.
    const int64_t pixels = static_cast<int64_t>(cinfo.image_width) * cinfo.image_height;
    const int64_t denom = ScaleDenom == 2 || ScaleDenom == 4 || ScaleDenom == 8 ? ScaleDenom : 1;
    // Rounds up like the library's scaling does: 1001 pixels at a quarter give (1001 + 3) / 4 =
    // 251.
    const int64_t decoded = ((cinfo.image_width + denom - 1) / denom) * ((cinfo.image_height + denom - 1) / denom);
    if (decoded > kJPEGMaxPixels || pixels > static_cast<int64_t>(data_->Bytes.size()) * kJPEGMaxPixelsPerByte ||
        cinfo.num_components < 1 || cinfo.num_components > kJPEGMaxComponents) {
      tooLarge = true;
    } else {
      // The override must fall between reading the header, which guesses the colour space, and
      // starting the decoder, which fixes the conversion.
      if (ColorTransform >= 0 && !cinfo.saw_Adobe_marker) {
        if (cinfo.num_components == 3) cinfo.jpeg_color_space = ColorTransform ? JCS_YCbCr : JCS_RGB;
        if (cinfo.num_components == 4) cinfo.jpeg_color_space = ColorTransform ? JCS_YCCK : JCS_CMYK;
      }
      const bool grey = cinfo.out_color_space == JCS_GRAYSCALE;
      // Recorded before decoding starts so that the conversion after cleanup also happens for a
      // picture that broke off part way.
      fourComponents = cinfo.num_components == 4;
      plat::TPixelFormat format = plat::pf24bit;
      if (fourComponents) {
        // The library can turn YCCK into CMYK but not into RGB, so these files come out as four
        // ink bytes per pixel and ConvertCMYK finishes the work.
        cinfo.out_color_space = JCS_CMYK;
        format = plat::pf32bit;
      } else if (grey) {
        // Grey keeps all 256 levels: an 8-bit picture with a grey ramp.
        format = plat::pf8bit;
      } else {
        // Blue first is the byte order of the bitmap's rows, which lets the library write into
        // them directly.
        cinfo.out_color_space = JCS_EXT_BGR;
        if (PixelFormat == jf8Bit) {
          cinfo.quantize_colors = TRUE;
          cinfo.desired_number_of_colors = 236;
          format = plat::pf8bit;
        }
      }
      cinfo.do_fancy_upsampling = TRUE;
      if (ScaleDenom == 2 || ScaleDenom == 4 || ScaleDenom == 8) {
        cinfo.scale_num = 1;
        cinfo.scale_denom = static_cast<unsigned int>(ScaleDenom);
      }
      jpeg_start_decompress(&cinfo);
      bmp.SetPixelFormat(format);
      // The output size and the colour map are known only after jpeg_start_decompress, so the
      // bitmap cannot be sized earlier.
      bmp.SetSize(static_cast<int32_t>(cinfo.output_width), static_cast<int32_t>(cinfo.output_height));
      if (format == plat::pf8bit) {
        if (cinfo.quantize_colors) {
          // The quantizer may deliver fewer colours than requested. Its map is indexed by output
          // component first, and with blue-first output red is component 2.
          std::vector<plat::TRGBQuad> pal(static_cast<size_t>(cinfo.actual_number_of_colors));
          for (size_t i = 0; i < pal.size(); ++i)
            pal[i] = plat::RGBQuad(cinfo.colormap[2][i], cinfo.colormap[1][i], cinfo.colormap[0][i]);
          bmp.SetPalette(pal);
        } else {
          bmp.SetPalette(plat::GreyPalette());
        }
      }
      // Rows are contiguous at a multiple of 4 bytes: hand the library
      // several at a time.
      while (cinfo.output_scanline < cinfo.output_height) {
        const JDIMENSION y = cinfo.output_scanline;
        const JDIMENSION n = std::min<JDIMENSION>(16, cinfo.output_height - y);
        for (JDIMENSION i = 0; i < n; ++i) rows[i] = bmp.ScanLine(static_cast<int32_t>(y + i));
        // The library may return fewer rows than offered, so the loop goes by output_scanline,
        // which it advances itself. The row pointers are looked up again each time round.
        jpeg_read_scanlines(&cinfo, rows, n);
      }
      jpeg_finish_decompress(&cinfo);
    }
    } catch (...) {
      // Our own failures (bitmap allocation) end the decode like the
      // library's; they are raised again once the library object is gone.
      err.pending = std::current_exception();
      lastError_ = "Decoding failed";
    }
  } else {
    lastError_ = err.aborted ? "Decoding aborted" : err.message;
    if (err.pending) lastError_ = "Progress handler failed";
  }
  warnings_ = static_cast<int32_t>(err.pub.num_warnings);
  jpeg_destroy_decompress(&cinfo);
  if (tooLarge) lastError_ = "JPEG picture too large";
  // An error before the bitmap got its format leaves it without four-byte pixels, and the format
  // check then skips the conversion.
  if (fourComponents && bmp.PixelFormat() == plat::pf32bit) ConvertCMYK(bmp);
  // Thrown only after the library object is destroyed, so nothing leaks. LastError stays set for a
  // caller that catches the exception.
  if (err.pending) std::rethrow_exception(err.pending);
  try {
    Progress(plat::psEnding, lastError_.empty() ? 100 : 0, false, plat::TRect{});
  } catch (const plat::EAbort&) {
  }
  Changed();
}

// Works in place: all four inks of a pixel are read before its bytes are overwritten with blue,
// green, red and 0. The final format change then drops the fourth byte.
void TPDFJPEGImage::ConvertCMYK(plat::TBitmap& Bitmap) {
  for (int32_t y = 0; y < Bitmap.Height(); ++y) {
    uint8_t* p = Bitmap.ScanLine(y);
    for (int32_t x = 0; x < Bitmap.Width(); ++x, p += 4) {
      double ink[4];
      // A stored 51 is 0.2 of the range, which means 0.8 ink by default and 0.2 ink with Inverted
      // set.
      for (int i = 0; i < 4; ++i) ink[i] = Inverted ? p[i] / 255.0 : 1 - p[i] / 255.0;
      double r, g, b;
      colorManager_->CMYKToRGB(ink[0], ink[1], ink[2], ink[3], r, g, b);
      p[0] = ToByte(b), p[1] = ToByte(g), p[2] = ToByte(r), p[3] = 0;
    }
  }
  Bitmap.SetPixelFormat(plat::pf24bit);
}

void TPDFJPEGImage::Compress() {
  // Clearing the holder first means that each early exit below leaves no bytes. The encoder writes
  // into a separate holder that replaces this one only on success.
  data_ = std::make_shared<TJPEGData>();
  lastError_.clear();
  warnings_ = 0;
  if (!bitmap_ || bitmap_->Width() == 0 || bitmap_->Height() == 0) return;
  if (bitmap_->Width() > JPEG_MAX_DIMENSION || bitmap_->Height() > JPEG_MAX_DIMENSION)
    throw plat::EInvalidGraphic("Picture too large for JPEG");
  auto data = std::make_shared<TJPEGData>();
  data->Width = bitmap_->Width();
  data->Height = bitmap_->Height();
  // The conversion to 24 bits is done on a copy so that the picture's own bitmap keeps its format.
  plat::TBitmap source;
  source.Assign(*bitmap_);
  source.SetPixelFormat(plat::pf24bit);
  try {
    Progress(plat::psStarting, 0, false, plat::TRect{});
  } catch (const plat::EAbort&) {
    return;  // no JPEG
  }

  jpeg_compress_struct cinfo;
  JPEGCodec::ErrorMgr err;
  JPEGCodec::InstallErrors(&err.pub, err);
  cinfo.err = &err.pub;
  jpeg_create_compress(&cinfo);
  JPEGCodec::Dest dest;
  dest.out = &data->Bytes;
  dest.buffer.resize(1 << 16);
  dest.pub.init_destination = JPEGCodec::InitDest;
  dest.pub.empty_output_buffer = JPEGCodec::EmptyOutput;
  dest.pub.term_destination = JPEGCodec::TermDest;
  JPEGCodec::Progress progress;
  progress.pub.progress_monitor = JPEGCodec::OnProgress;
  progress.image = this;
  progress.err = &err;
  cinfo.progress = &progress.pub;
  JSAMPROW rows[16];
  cinfo.mem->max_memory_to_use = kJPEGMaxLibraryMemory;

  volatile bool ok = false;
  if (setjmp(err.jump) == 0) {
    cinfo.dest = &dest.pub;
    cinfo.image_width = static_cast<JDIMENSION>(source.Width());
    cinfo.image_height = static_cast<JDIMENSION>(source.Height());
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_EXT_BGR;
    // The defaults depend on the input colour space, which must be set before this call, and they
    // reset density and quality, which must be set after it.
    jpeg_set_defaults(&cinfo);
    cinfo.density_unit = 1;
    // The density fields hold 16 bits, so 0 is written as 1 and 70000 as 65535.
    const auto density = static_cast<UINT16>(std::clamp(Resolution, 1, 65535));
    cinfo.X_density = density;
    cinfo.Y_density = density;
    jpeg_set_quality(&cinfo, std::clamp<int>(Quality, 1, 100), TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
      const JDIMENSION y = cinfo.next_scanline;
      const JDIMENSION n = std::min<JDIMENSION>(16, cinfo.image_height - y);
      for (JDIMENSION i = 0; i < n; ++i) rows[i] = source.ScanLine(static_cast<int32_t>(y + i));
      jpeg_write_scanlines(&cinfo, rows, n);
    }
    jpeg_finish_compress(&cinfo);
    ok = true;
  } else {
    // After an abort the library has reported nothing, so a text is supplied here.
    lastError_ = err.aborted ? "Encoding aborted" : err.message;
  }
  jpeg_destroy_compress(&cinfo);
  if (err.pending) std::rethrow_exception(err.pending);
  try {
    // The new bytes are not in place yet, which is why an abort at this point can still discard a
    // finished encode.
    Progress(plat::psEnding, ok ? 100 : 0, false, plat::TRect{});
  } catch (const plat::EAbort&) {
    return;  // the JPEG is discarded
  }
  // An abort or a library error discards the partial JPEG.
  if (ok) data_ = std::move(data);
  else if (!err.aborted) throw plat::EInvalidGraphic("JPEG encoding failed: " + lastError_);
}

}  // namespace engine
