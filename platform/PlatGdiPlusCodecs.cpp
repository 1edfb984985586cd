/*
 * Turns encoded picture bytes into a bitmap with its alpha flag, resolution and page count, and
 * writes bitmaps out as PNG. Sniff names the format from the leading bytes, and Decode takes that
 * format, resets the result and hands over to one decoder per format. libjpeg and the libpng
 * writer report errors by longjmp, while the BMP and TIFF readers throw; both kinds end here as a
 * false return. EncodePNG adapts a bitmap's rows to EncodePNGRows, which pulls one row at a time
 * from a callback and can extend a string that already holds data.
 */
#include "platform/PlatGdiPlusCodecs.h"

#include <png.h>

#include <csetjmp>
#include <functional>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include "platform/PlatColorProfile.h"
#include "platform/PlatStreams.h"
#include "platform/PlatTIFF.h"

namespace plat::gdipcodec {

// Each length test comes before its byte test, so short or empty input falls through to Unknown.
// The casts to uint8_t matter where char is signed, since 0xFF would otherwise compare as -1. GIF
// is recognised here although Decode has no decoder for it.
TFormat Sniff(std::string_view d) {
  if (d.size() >= 2 && d[0] == 'B' && d[1] == 'M') return TFormat::BMP;
  if (d.size() >= 8 && std::memcmp(d.data(), "\x89PNG\r\n\x1a\n", 8) == 0) return TFormat::PNG;
  if (d.size() >= 3 && static_cast<uint8_t>(d[0]) == 0xFF && static_cast<uint8_t>(d[1]) == 0xD8 &&
      static_cast<uint8_t>(d[2]) == 0xFF)
    return TFormat::JPEG;
  if (d.size() >= 4 && (std::memcmp(d.data(), "II*\0", 4) == 0 || std::memcmp(d.data(), "MM\0*", 4) == 0))
    return TFormat::TIFF;
  if (d.size() >= 6 && (std::memcmp(d.data(), "GIF87a", 6) == 0 || std::memcmp(d.data(), "GIF89a", 6) == 0))
    return TFormat::GIF;
  return TFormat::Unknown;
}

namespace {

// Empties the bitmap before switching format, so that the switch meets no old pixels, then sizes
// it. Alpha starts as ignored; a decoder that finds real alpha sets it afterwards.
void Reset(TBitmap& B, int32_t W, int32_t H, TPixelFormat F) {
  B.SetSize(0, 0);
  B.SetPixelFormat(F);
  B.AlphaFormat = afIgnored;
  B.SetSize(W, H);
}

bool DecodePNG(std::string_view Data, TDecoded& Out) {
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&img, Data.data(), Data.size())) return false;
  // The product is taken in 64 bits: 70000 x 70000 is 4,900,000,000, which would wrap to
  // 605,032,704 in 32 bits and could slip under the limit. The check runs before any pixel memory
  // is requested.
  if (img.width == 0 || img.height == 0 || int64_t{img.width} * img.height > kMaxPixels ||
      img.width > static_cast<uint32_t>(kMaxBitmapSide) || img.height > static_cast<uint32_t>(kMaxBitmapSide)) {
    png_image_free(&img);
    return false;
  }
  // Palette transparency (tRNS) shows up as an alpha channel here too.
  Out.HasAlpha = (img.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  // Asks libpng to convert whatever the file holds to 8-bit BGRA. This overwrites the file's own
  // format flags, so HasAlpha has to be read first.
  img.format = PNG_FORMAT_BGRA;
  Reset(Out.Bitmap, static_cast<int32_t>(img.width), static_cast<int32_t>(img.height), pf32bit);
  if (!png_image_finish_read(&img, nullptr, Out.Bitmap.Bits(), Out.Bitmap.Stride(), nullptr)) {
    png_image_free(&img);
    return false;
  }
  Out.Bitmap.AlphaFormat = Out.HasAlpha ? afDefined : afIgnored;
  return true;
}

// Mgr must stay the first member: libjpeg only knows the address of Mgr, and JpegErrorExit casts
// that address back to the whole struct to reach Jump.
struct TJpegError {
  jpeg_error_mgr Mgr;
  std::jmp_buf Jump;
};

// libjpeg requires that this handler does not return; its default one ends the process. The jump
// goes back to the setjmp in DecodeJPEG.
void JpegErrorExit(j_common_ptr Info) { std::longjmp(reinterpret_cast<TJpegError*>(Info->err)->Jump, 1); }
// Swallows warnings and trace messages, so damage that libjpeg can recover from does not fail the
// decode.
void JpegSilent(j_common_ptr, int) {}

bool DecodeJPEG(std::string_view Data, bool UseICM, TDecoded& Out) {
  jpeg_decompress_struct cinfo;
  TJpegError err;
  std::vector<uint8_t> row;
  std::vector<uint8_t> icc;
  // Declared before the jump point, so that an error exit frees it.
  std::shared_ptr<const TICCToSRGB> xf;
  bool created = false;
  cinfo.err = jpeg_std_error(&err.Mgr);
  err.Mgr.error_exit = JpegErrorExit;
  err.Mgr.emit_message = JpegSilent;
  if (setjmp(err.Jump)) {
    if (created) jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  created = true;
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(Data.data()), static_cast<unsigned long>(Data.size()));
  // ICC profiles travel in APP2 markers, which libjpeg discards unless told to keep them before
  // the header is read.
  jpeg_save_markers(&cinfo, JPEG_APP0 + 2, 0xFFFF);
  jpeg_read_header(&cinfo, TRUE);
  if (cinfo.image_width == 0 || cinfo.image_height == 0 ||
      int64_t{cinfo.image_width} * cinfo.image_height > kMaxPixels) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  if (UseICM) {
    JOCTET* buf = nullptr;
    unsigned int len = 0;
    // libjpeg allocates the profile with malloc and leaves it to the caller, hence the copy into
    // icc and the free.
    if (jpeg_read_icc_profile(&cinfo, &buf, &len) && buf) {
      icc.assign(buf, buf + len);
      std::free(buf);
    }
  }
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  const bool gray = cinfo.jpeg_color_space == JCS_GRAYSCALE;
  // libjpeg turns YCCK into CMYK but does not go from CMYK to RGB, so four-component pictures are
  // brought to RGB in the loop below or by the profile transform.
  cinfo.out_color_space = cmyk ? JCS_CMYK : (gray ? JCS_GRAYSCALE : JCS_RGB);
  jpeg_start_decompress(&cinfo);
  const int32_t w = static_cast<int32_t>(cinfo.output_width), h = static_cast<int32_t>(cinfo.output_height);
  const int comps = cinfo.output_components;
  // Adobe's CMYK pictures store inverted values.
  const bool inverted = cmyk && cinfo.saw_Adobe_marker;
  // Without a profile, or with UseICM off, xf stays null and the rows take the plain conversion.
  // The input kind must match the layout of the decoded rows, including whether CMYK is inverted.
  if (!icc.empty())
    xf = SharedICCToSRGB(std::string_view(reinterpret_cast<const char*>(icc.data()), icc.size()),
                         cmyk ? (inverted ? TProfileInput::CMYKInverted : TProfileInput::CMYK)
                              : (gray ? TProfileInput::Gray : TProfileInput::RGB),
                         TProfileIntent::Perceptual);
  Reset(Out.Bitmap, w, h, pf24bit);
  row.resize(static_cast<size_t>(w) * comps);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW rp = row.data();
    // Taken before the read, because jpeg_read_scanlines advances output_scanline.
    const int32_t y = static_cast<int32_t>(cinfo.output_scanline);
    jpeg_read_scanlines(&cinfo, &rp, 1);
    uint8_t* dst = Out.Bitmap.ScanLine(y);
    if (xf && *xf) {
      xf->Run(row.data(), dst, w);
      continue;
    }
    for (int32_t x = 0; x < w; ++x) {
      const uint8_t* s = row.data() + static_cast<size_t>(x) * comps;
      uint8_t* d = dst + x * 3;
      if (comps == 1) {
        d[0] = d[1] = d[2] = s[0];
      } else if (comps == 3) {
        d[0] = s[2], d[1] = s[1], d[2] = s[0];
      } else {
        int c = s[0], m = s[1], yy = s[2], k = s[3];
        // Brings both conventions to 255 meaning no ink, so that each colour is its value scaled
        // by k. Stored uninverted, c = 55 and k = 55 become 200 and 200, giving red 200 * 200 /
        // 255 = 156.
        if (!inverted) c = 255 - c, m = 255 - m, yy = 255 - yy, k = 255 - k;
        d[2] = static_cast<uint8_t>(c * k / 255);
        d[1] = static_cast<uint8_t>(m * k / 255);
        d[0] = static_cast<uint8_t>(yy * k / 255);
      }
    }
  }
  // Unit 1 is dots per inch and unit 2 dots per centimetre: 118 per cm gives 299.72 dpi. Any other
  // unit carries only an aspect ratio, so the resolution stays at the 0 set by Decode.
  if (cinfo.density_unit == 1) {
    Out.DpiX = cinfo.X_density;
    Out.DpiY = cinfo.Y_density;
  } else if (cinfo.density_unit == 2) {
    Out.DpiX = cinfo.X_density * 2.54;
    Out.DpiY = cinfo.Y_density * 2.54;
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

bool DecodeBMP(std::string_view Data, TDecoded& Out) {
  TMemoryStream s;
  s.WriteBuffer(Data);
  s.SetPosition(0);
  try {
    Out.Bitmap.LoadFromStream(s);
  } catch (const std::exception&) {
    return false;
  }
  if (Out.Bitmap.Empty()) return false;
  Out.HasAlpha = Out.Bitmap.PixelFormat() == pf32bit && Out.Bitmap.AlphaFormat != afIgnored;
  // Pixels per metre to pixels per inch: 3780 gives about 96.01.
  Out.DpiX = Out.Bitmap.XPelsPerMeter * 0.0254;
  Out.DpiY = Out.Bitmap.YPelsPerMeter * 0.0254;
  return true;
}

bool DecodeTIFF(std::string_view Data, int32_t Frame, TDecoded& Out) {
  TTIFFParams params;
  TTIFFReadResult r;
  try {
    r = ReadTIFFPage(Data, Frame, Out.Bitmap, params, kMaxPixels);
  } catch (const std::exception&) {
    return false;
  }
  if (!r.Opened || Out.Bitmap.Empty()) return false;
  Out.FrameCount = params.PageCount;
  // Every 32-bit page is taken to carry alpha, unlike BMP, where the loader's AlphaFormat decides.
  Out.HasAlpha = Out.Bitmap.PixelFormat() == pf32bit;
  if (Out.HasAlpha) Out.Bitmap.AlphaFormat = afDefined;
  Out.DpiX = params.DpiX;
  Out.DpiY = params.DpiY;
  return true;
}

}  // namespace

// Only TIFF accepts a Frame other than 0. The fields are reset first, so a decoder sets only what
// its format supplies; PNG, for one, leaves the resolution at 0. After a false return the bitmap
// may be sized or partly filled and should not be used.
bool Decode(std::string_view Data, TFormat Format, int32_t Frame, bool UseICM, TDecoded& Out) {
  Reset(Out.Bitmap, 0, 0, pf24bit);
  Out.HasAlpha = false;
  Out.DpiX = Out.DpiY = 0;
  Out.FrameCount = 1;
  switch (Format) {
    case TFormat::BMP: return Frame == 0 && DecodeBMP(Data, Out);
    case TFormat::PNG: return Frame == 0 && DecodePNG(Data, Out);
    case TFormat::JPEG: return Frame == 0 && DecodeJPEG(Data, UseICM, Out);
    case TFormat::TIFF: return DecodeTIFF(Data, Frame, Out);
    default: return false;
  }
}

namespace {

// No exception may cross the library's frames: a failed append ends the
// write through the library's own error exit.
void AppendPNGBytes(png_structp Png, png_bytep Data, png_size_t Length) {
  bool failed = false;
  try {
    static_cast<std::string*>(png_get_io_ptr(Png))->append(reinterpret_cast<const char*>(Data), Length);
  } catch (...) {
    failed = true;
  }
  // Raised outside the catch block, since png_error leaves by longjmp and must not jump out of an
  // active handler.
  if (failed) png_error(Png, "out of memory");
}
void FlushPNGBytes(png_structp) {}
[[noreturn]] void PNGWriteError(png_structp Png, png_const_charp) { png_longjmp(Png, 1); }
void PNGWriteWarning(png_structp, png_const_charp) {}

}  // namespace

bool EncodePNGRows(int32_t Width, int32_t Height, bool Alpha,
                   const std::function<void(int32_t Y, uint8_t* Pixels)>& Row, std::string& Out, bool Quick,
                   bool Append) {
  if (!Append) Out.clear();
  // The length to return to on failure: with Append and 100 bytes already present, a failed write
  // cuts Out back to those 100.
  const size_t kept = Out.size();
  if (Width <= 0 || Height <= 0) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PNGWriteError, PNGWriteWarning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  // The row buffer lives outside the jump's reach; nothing below the
  // setjmp owns memory that a longjmp would leave behind.
  std::vector<uint8_t> row(static_cast<size_t>(Width) * (Alpha ? 4 : 3));
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    Out.resize(kept);
    return false;
  }
  png_set_write_fn(png, &Out, AppendPNGBytes, FlushPNGBytes);
  if (Quick) {
    // The Up filter alone and deflate level 3: about a quarter of the
    // default's time on photos, some 5% larger.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
    png_set_compression_level(png, 3);
  }
  png_set_IHDR(png, info, static_cast<png_uint_32>(Width), static_cast<png_uint_32>(Height), 8,
               Alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // Row delivers BGR or BGRA as the bitmaps hold it, while PNG stores red first; libpng swaps
  // while writing.
  png_set_bgr(png);
  for (int32_t y = 0; y < Height; ++y) {
    // An exception from the callback is the caller's own, so it is passed on, but only after the
    // libpng structures are freed and Out is cut back.
    try {
      Row(y, row.data());
    } catch (...) {
      png_destroy_write_struct(&png, &info);
      Out.resize(kept);
      throw;
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

bool EncodePNG(const TBitmap& Bitmap, bool HasAlpha, double, double, std::string& Out) {
  if (Bitmap.Empty()) return false;
  const TPixelFormat f = Bitmap.PixelFormat();
  // 24- and 32-bit rows are read in place; other formats once converted.
  TBitmap converted;
  // src may point at converted, and the row callback reads through src, so converted has to live
  // until EncodePNGRows returns.
  const TBitmap* src = &Bitmap;
  if (f != pf24bit && f != pf32bit) {
    converted.AssignAs(Bitmap, pf24bit);
    src = &converted;
  }
  const bool wide = src->PixelFormat() == pf32bit;
  // HasAlpha counts only for 32-bit pixels. A 32-bit bitmap without it is written as RGB, dropping
  // the fourth byte of each pixel.
  const bool alpha = HasAlpha && wide;
  const int32_t w = src->Width();
  return EncodePNGRows(w, src->Height(), alpha, [&](int32_t Y, uint8_t* Pixels) {
    const uint8_t* s = src->ScanLine(Y);
    if (alpha || !wide) {
      // Copies by pixel width, not by stride, so any row padding stays out: 5 pixels of 24 bits
      // are 15 bytes.
      std::memcpy(Pixels, s, static_cast<size_t>(w) * (wide ? 4 : 3));
      return;
    }
    for (int32_t x = 0; x < w; ++x, s += 4, Pixels += 3) Pixels[0] = s[0], Pixels[1] = s[1], Pixels[2] = s[2];
  }, Out);
}

}  // namespace plat::gdipcodec
