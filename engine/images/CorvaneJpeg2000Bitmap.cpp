/*
 * Reads JPEG 2000 data into a bitmap and writes a bitmap out as a JP2 file through OpenJPEG, which
 * does its input and output through callbacks on a byte string. Loading identifies the format,
 * lets Decode check the header's sizes and hand over one sample array per component, then scales
 * each component to 8 bits and places it in its byte of the pixel. Colour conversion from sYCC
 * comes last, when all components are in place at full size. Saving runs the other way, splitting
 * the pixels into components, encoding into memory and writing to the stream only after success.
 */
#include "engine/images/CorvaneJpeg2000Bitmap.h"

#include <openjpeg.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "engine/images/ImageLimits.h"

namespace engine {

namespace j2k {

namespace {

// A byte buffer the library reads, skips and seeks in, or writes into.
struct MemoryStream {
  // Set exactly one of out and in; the callbacks treat a stream with in set as input. The library
  // can move pos backwards, so highWater separately remembers how far it has read, and Decode
  // reports that as Consumed.
  std::string* out = nullptr;       // output: the bytes written
  const std::string* in = nullptr;  // input
  size_t pos = 0;
  size_t highWater = 0;  // furthest position read
};

OPJ_SIZE_T ReadFn(void* buffer, OPJ_SIZE_T n, void* user) {
  auto* m = static_cast<MemoryStream*>(user);
  // The library expects -1 at the end of the data; a return of 0 would not tell it that the input
  // is finished. A read that crosses the end is shortened to what is left.
  if (m->pos >= m->in->size()) return static_cast<OPJ_SIZE_T>(-1);
  const size_t k = std::min<size_t>(n, m->in->size() - m->pos);
  std::memcpy(buffer, m->in->data() + m->pos, k);
  m->pos += k;
  m->highWater = std::max(m->highWater, m->pos);
  return k;
}

// Writes may land in the middle of the output, since the encoder seeks back to fill in lengths it
// did not know earlier. Writing 20 bytes at position 90 of 100 overwrites 10 and grows the string
// to 110.
OPJ_SIZE_T WriteFn(void* buffer, OPJ_SIZE_T n, void* user) {
  auto* m = static_cast<MemoryStream*>(user);
  if (m->pos + n > m->out->size()) m->out->resize(m->pos + n);
  std::memcpy(m->out->data() + m->pos, buffer, n);
  m->pos += n;
  return n;
}

size_t StreamSize(const MemoryStream* m) { return m->in ? m->in->size() : m->out->size(); }

// Moves relative to pos, and a negative n moves back. The return value is the distance skipped, or
// -1 on failure. Skipping 50 bytes with 10 left in an input parks pos at the end, so the next read
// reports the end of the data.
OPJ_OFF_T SkipFn(OPJ_OFF_T n, void* user) {
  auto* m = static_cast<MemoryStream*>(user);
  const OPJ_OFF_T target = static_cast<OPJ_OFF_T>(m->pos) + n;
  if (target < 0) return -1;
  // Reading may not skip past the end; writing may (the gap is filled later).
  if (m->in && static_cast<size_t>(target) > StreamSize(m)) {
    m->pos = StreamSize(m);
    return -1;
  }
  m->pos = static_cast<size_t>(target);
  return n;
}

// Positions are absolute. An input may be positioned exactly at its end but not beyond it.
OPJ_BOOL SeekFn(OPJ_OFF_T n, void* user) {
  auto* m = static_cast<MemoryStream*>(user);
  if (n < 0 || (m->in && static_cast<size_t>(n) > StreamSize(m))) return OPJ_FALSE;
  m->pos = static_cast<size_t>(n);
  return OPJ_TRUE;
}

opj_stream_t* MakeStream(MemoryStream& m, bool input) {
  opj_stream_t* s = opj_stream_create(1 << 16, input ? OPJ_TRUE : OPJ_FALSE);
  if (!s) return nullptr;
  // The stream stores the address of m, so m must stay in place while the stream is used. The null
  // argument means that the library does not free it.
  opj_stream_set_user_data(s, &m, nullptr);
  if (input) {
    // The library cannot ask the callbacks for the size of the input, so it needs the total length
    // to work out how many bytes remain.
    opj_stream_set_user_data_length(s, m.in->size());
    opj_stream_set_read_function(s, ReadFn);
  } else {
    opj_stream_set_write_function(s, WriteFn);
  }
  opj_stream_set_skip_function(s, SkipFn);
  opj_stream_set_seek_function(s, SeekFn);
  return s;
}

// Only the first message is kept, without its line ends. The string passed as user data must
// therefore start empty, or nothing is recorded.
void ErrorFn(const char* msg, void* user) {
  auto* error = static_cast<std::string*>(user);
  if (error->empty()) {
    *error = msg;
    while (!error->empty() && (error->back() == '\n' || error->back() == '\r')) error->pop_back();
  }
}
void QuietFn(const char*, void*) {}

TColorSpace SpaceOf(OPJ_COLOR_SPACE s) {
  switch (s) {
    case OPJ_CLRSPC_UNSPECIFIED: return TColorSpace::Unspecified;
    case OPJ_CLRSPC_SRGB: return TColorSpace::sRGB;
    case OPJ_CLRSPC_GRAY: return TColorSpace::Gray;
    case OPJ_CLRSPC_SYCC: return TColorSpace::sYCC;
    case OPJ_CLRSPC_CMYK: return TColorSpace::CMYK;
    // Any other value, such as e-YCC, ends up as Other, for which ChannelCode assigns no colour
    // roles.
    default: return TColorSpace::Other;
  }
}

// Releases whatever was created on each way out, including exceptions. Code that frees a member
// early must set it to null, or it would be freed twice.
struct CodecHolder {
  opj_codec_t* codec = nullptr;
  opj_stream_t* stream = nullptr;
  opj_image_t* image = nullptr;
  ~CodecHolder() {
    if (image) opj_image_destroy(image);
    if (codec) opj_destroy_codec(codec);
    if (stream) opj_stream_destroy(stream);
  }
};

// Each byte is made unsigned before it is shifted, because a plain char of 0xFF may be negative
// and would fill the upper bits with ones. The caller makes sure that four bytes are present.
uint32_t Be32At(const std::string& b, size_t at) {
  return (static_cast<uint32_t>(static_cast<uint8_t>(b[at])) << 24) |
         (static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(b[at + 2])) << 8) | static_cast<uint8_t>(b[at + 3]);
}

// Tiles announced by the first SIZ marker (start of code stream, then SIZ);
// 0 when there is none or its tile size is 0 (the library refuses those).
int64_t SIZTileCount(const std::string& b) {
  // Searching for the marker pair, instead of looking only at the start, also finds the code
  // stream inside a JP2 wrapper.
  const size_t at = b.find(std::string("\xFF\x4F\xFF\x51", 4));
  // The 38 bytes are Lsiz and Rsiz with 2 each, eight 4-byte sizes and offsets, and the 2-byte
  // component count, so the reads below stay inside the string.
  if (at == std::string::npos || b.size() < at + 4 + 38) return 0;
  const size_t p = at + 4 + 4;  // past the marker, Lsiz and Rsiz
  const int64_t xsiz = Be32At(b, p), ysiz = Be32At(b, p + 4);
  const int64_t xt = Be32At(b, p + 16), yt = Be32At(b, p + 20);
  const int64_t xto = Be32At(b, p + 24), yto = Be32At(b, p + 28);
  if (xt == 0 || yt == 0 || xsiz <= xto || ysiz <= yto) return 0;
  // Rounds up in each direction. An area of 1000 by 600 with 256 by 256 tiles and no offset has 4
  // * 3 = 12 tiles.
  return ((xsiz - xto + xt - 1) / xt) * ((ysiz - yto + yt - 1) / yt);
}

}  // namespace

// The samples come from OpenJPEG's own allocator, so they must go back through its matching
// function and not through delete or free.
void TComponent::TFree::operator()(int32_t* Samples) const { opj_image_data_free(Samples); }

// Fewer than 8 bytes are reported as unknown, even for a bare code stream, whose test looks at
// only 4 of them.
TCodec CodecFromSignature(const uint8_t* b, size_t n) {
  if (n < 8) return TCodec::Unknown;
  static const uint8_t kJP2[8] = {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20};
  if (std::memcmp(b, kJP2, 8) == 0) return TCodec::JP2;
  if (b[0] == 0xFF && b[1] == 0x4F && b[2] == 0xFF && b[3] == 0x51) return TCodec::CodeStream;
  return TCodec::Unknown;
}

// Gives each component a role: 0 for none, 1 to 3 for red, green and blue, 4 to 6 for Y, Cb and
// Cr, and 7 for alpha. The second component of an sYCC picture gets 4 + 1 = 5. LoadFromStream
// picks the byte within the pixel from this code.
int32_t ChannelCode(TColorSpace Space, int32_t Count, int32_t Index, bool Alpha) {
  if (Alpha) return 7;
  if (Count >= 3 && Index < 3) {
    if (Space == TColorSpace::sYCC) return 4 + Index;
    if (Space == TColorSpace::sRGB || Space == TColorSpace::Unspecified) return 1 + Index;
  }
  // A fourth component is taken as alpha even without a mark in the file, except in CMYK, where it
  // is an ink, and in spaces with no known meaning.
  if (Count == 4 && Index == 3 && Space != TColorSpace::CMYK && Space != TColorSpace::Other) return 7;
  return 0;
}

// Returns null with a text in Error for data it cannot or will not decode, but throws when a side
// exceeds the bitmap limit or memory runs out. Checks run from cheap to costly, so that limits are
// applied before the library allocates for the picture. Error should be empty on entry, since an
// existing text keeps newer messages out.
std::unique_ptr<TImage> Decode(const std::string& Bytes, TCodec Codec, size_t& Consumed, std::string& Error) {
  Consumed = 0;
  if (Codec == TCodec::Unknown) {
    Error = "unknown codec";
    return nullptr;
  }
  // The library sets up every tile while reading the header, so the tile
  // count is checked on the SIZ marker before the library sees the data.
  if (SIZTileCount(Bytes) > kJPEG2000MaxTiles) {
    Error = "too many tiles";
    return nullptr;
  }
  CodecHolder h;
  MemoryStream m;
  m.in = &Bytes;
  h.codec = opj_create_decompress(Codec == TCodec::JP2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
  h.stream = MakeStream(m, true);
  if (!h.codec || !h.stream) {
    Error = "cannot create the decoder";
    return nullptr;
  }
  // The handlers are attached before setup so that messages from reading the header are caught as
  // well.
  opj_set_error_handler(h.codec, ErrorFn, &Error);
  opj_set_warning_handler(h.codec, QuietFn, nullptr);
  opj_set_info_handler(h.codec, QuietFn, nullptr);
  opj_dparameters_t params;
  opj_set_default_decoder_parameters(&params);
  if (!opj_setup_decoder(h.codec, &params) || !opj_read_header(h.stream, h.codec, &h.image) || !h.image) {
    // Set on this path too, so that the caller can position its stream after a bad header.
    Consumed = m.highWater;
    if (Error.empty()) Error = "cannot read the header";
    return nullptr;
  }
  // Sizes from the header are bounded before the library allocates for them.
  const opj_image_t* img = h.image;
  // The corners are unsigned, so subtracting them directly would wrap when x1 lies left of x0. In
  // 64 bits the result is negative and is refused below.
  const int64_t w = static_cast<int64_t>(img->x1) - img->x0, hgt = static_cast<int64_t>(img->y1) - img->y0;
  if (w <= 0 || hgt <= 0 || w * hgt > kJPEG2000MaxPixels || img->numcomps < 1 ||
      img->numcomps > static_cast<OPJ_UINT32>(kJPEG2000MaxComponents)) {
    Error = "picture size or component count out of range";
    return nullptr;
  }
  // A side no bitmap may have is refused as the bitmap would refuse it, but
  // before the library decodes the picture.
  if (w > plat::kMaxBitmapSide || hgt > plat::kMaxBitmapSide) throw plat::EOutOfResources("Out of system resources");
  int64_t samples = 0;
  for (OPJ_UINT32 i = 0; i < img->numcomps; ++i) {
    const opj_image_comp_t& c = img->comps[i];
    // Subsampling factors are 1..255 in the code stream's SIZ marker.
    if (c.prec < 1 || c.prec > static_cast<OPJ_UINT32>(kJPEG2000MaxPrecision) || c.dx < 1 || c.dy < 1 || c.dx > 255 ||
        c.dy > 255) {
      Error = "component precision or subsampling out of range";
      return nullptr;
    }
    // Counts each component at its own size, because many components can exceed the memory budget
    // of a picture with modest pixel dimensions. A 1000 by 1000 picture with two components halved
    // both ways has 1,000,000 + 2 * 250,000 = 1,500,000 samples.
    samples += static_cast<int64_t>(c.w) * c.h;
  }
  if (samples > kJPEG2000MaxSamples) {
    Error = "picture size or component count out of range";
    return nullptr;
  }
  opj_codec_set_threads(h.codec, 1);
  // The decoder is closed only if decoding succeeded, and a failure in either call rejects the
  // whole picture.
  const bool ok = opj_decode(h.codec, h.stream, h.image) && opj_end_decompress(h.codec, h.stream);
  Consumed = m.highWater;
  if (!ok) {
    if (Error.empty()) Error = "decoding failed";
    return nullptr;
  }

  // The decoder's own buffers go before the samples are handed on, and the
  // samples are handed on as the library made them, so a large picture is
  // never held twice.
  opj_destroy_codec(h.codec);
  // Keeps the holder from destroying the codec again. The image is a separate object, so img stays
  // valid.
  h.codec = nullptr;
  auto out = std::make_unique<TImage>();
  // These are corners on the reference grid and may be offset from zero; the width is x1 - x0, not
  // x1.
  out->x0 = static_cast<int32_t>(img->x0);
  out->y0 = static_cast<int32_t>(img->y0);
  out->x1 = static_cast<int32_t>(img->x1);
  out->y1 = static_cast<int32_t>(img->y1);
  out->colorSpace = SpaceOf(img->color_space);
  const int32_t count = static_cast<int32_t>(img->numcomps);
  for (int32_t i = 0; i < count; ++i) {
    opj_image_comp_t& c = h.image->comps[i];
    TComponent t;
    t.dx = static_cast<int32_t>(c.dx);
    t.dy = static_cast<int32_t>(c.dy);
    t.w = static_cast<int32_t>(c.w);
    t.h = static_cast<int32_t>(c.h);
    t.prec = static_cast<int32_t>(c.prec);
    t.sgnd = c.sgnd != 0;
    t.alpha = c.alpha != 0;
    // Needs the colour space and the alpha mark, which are set above.
    t.channel = ChannelCode(out->colorSpace, count, i, t.alpha);
    // The samples are taken over as the library allocated them.
    if (c.data) {
      t.data.reset(c.data);
      // Ownership has moved to t, so the library's pointer is cleared; otherwise destroying the
      // image would free the same samples a second time.
      c.data = nullptr;
    } else {
      // A component without samples becomes all zeros, which lets later code index data without a
      // null check. The library's allocator is used because TFree releases through the library.
      const size_t n = static_cast<size_t>(c.w) * c.h;
      auto* zeros = static_cast<int32_t*>(opj_image_data_alloc(n * sizeof(int32_t)));
      if (!zeros) throw std::bad_alloc();
      std::fill_n(zeros, n, 0);
      t.data.reset(zeros);
    }
    out->comps.push_back(std::move(t));
  }
  return out;
}

}  // namespace j2k

namespace {

uint8_t ClampByte(double v) { return static_cast<uint8_t>(std::clamp(std::nearbyint(v), 0.0, 255.0)); }

}  // namespace

// Replaces the picture with the one at the stream's current position. The bitmap is emptied before
// the format is judged, and when decoding returns no image the stream is repositioned before the
// exception is thrown.
void TJpeg2000Bitmap::LoadFromStream(plat::TStream& Stream) {
  uint8_t sig[8] = {};
  const int64_t got = Stream.Read(sig, 8);
  // Goes back by the number of bytes actually read, which may be under 8 near the end of the
  // stream, so that start below falls on the signature.
  if (got > 0) Stream.Seek(-got, plat::soCurrent);
  const j2k::TCodec codec = j2k::CodecFromSignature(sig, static_cast<size_t>(std::max<int64_t>(got, 0)));
  // A failed load leaves the picture empty.
  SetSize(0, 0);
  if (codec == j2k::TCodec::Unknown) throw EJpeg2000Error("Unknown JPEG 2000 file type");

  const int64_t start = Stream.Position();
  // The length of the picture is not known in advance, so everything up to the end of the stream
  // is read. Consumed later tells how much of it the library fetched.
  std::string bytes(static_cast<size_t>(std::max<int64_t>(Stream.Size() - start, 0)), '\0');
  Stream.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  size_t consumed = 0;
  std::string error;
  std::unique_ptr<j2k::TImage> image = j2k::Decode(bytes, codec, consumed, error);
  // The stream goes back by the bytes the decoder did not use.
  Stream.Seek(start + static_cast<int64_t>(std::min(consumed, bytes.size())), plat::soBeginning);
  bytes.clear();
  if (!image) throw EJpeg2000Error("JPEG 2000 image decoding failed");

  const int32_t count = static_cast<int32_t>(image->comps.size());
  const int32_t width = image->x1 - image->x0, height = image->y1 - image->y0;
  // Grey and CMYK pictures with one more component carry it as alpha, as
  // does any component the file marks so.
  AlphaComponent = -1;
  for (int32_t i = 0; i < count && AlphaComponent < 0; ++i)
    if (image->comps[static_cast<size_t>(i)].alpha) AlphaComponent = i;
  if (AlphaComponent < 0 && (count == 2 || count == 5)) AlphaComponent = count - 1;
  if (AlphaComponent < 0 && count == 4 && image->comps[3].channel == 7) AlphaComponent = 3;
  // The number of components that become pixel bytes: 3 and 4 stay as they are, 5 gives 4 with the
  // last one as alpha, and any other count shows only the first as grey. Two components thus give
  // an 8-bit picture plus an alpha plane.
  const int32_t used = count == 5 ? 4 : count == 3 || count == 4 ? count : 1;
  IsCMYK = used == 4 && image->colorSpace == j2k::TColorSpace::CMYK;
  SetPixelFormat(used == 3 ? plat::pf24bit : used == 4 ? plat::pf32bit : plat::pf8bit);
  if (used == 1) SetPalette(plat::GreyPalette());
  SetSize(width, height);
  AlphaFormat = used == 4 && image->comps[3].channel == 7 ? plat::afDefined : plat::afIgnored;
  const bool sycc = image->colorSpace == j2k::TColorSpace::sYCC;

  // One component into byte Byte of every Step-byte pixel of Target,
  // scaled to 8 bits and stretched over its subsampling.
  auto place = [&](const j2k::TComponent& c, plat::TBitmap& Target, int32_t Step, int32_t Byte, bool Raw) {
    // 64-bit products: precisions above 23 bits overflow 32 bits.
    const int64_t offset = c.sgnd ? int64_t{1} << (c.prec - 1) : 0;
    // The largest value at this precision. For 12 bits it is 4095, so a sample of 2048 becomes
    // 2048 * 255 / 4095 = 127. Signed samples are first shifted up by half the range, which takes
    // -128 at 8 bits to 0.
    const int64_t maximum = (int64_t{1} << c.prec) - 1;
    auto scale = [&](int32_t sample) -> uint8_t {
      const int64_t v = static_cast<int64_t>(sample) + offset;
      // Raw keeps the number itself, limited to a byte: a 4-bit sample of 15 stays 15 where
      // scaling would make it 255.
      if (Raw) return static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255));
      if (c.prec == 8) return static_cast<uint8_t>(v & 0xFF);
      return static_cast<uint8_t>(std::clamp<int64_t>(v * 255 / maximum, 0, 255));
    };
    for (int32_t i = 0; i < c.h; ++i) {
      const int64_t y = static_cast<int64_t>(i) * c.dy;
      // A subsampled component can reach beyond the picture once it is stretched, so rows and
      // columns outside it are dropped.
      if (y >= height) break;
      uint8_t* row = Target.ScanLine(static_cast<int32_t>(y));
      for (int32_t j = 0; j < c.w; ++j) {
        const int64_t x = static_cast<int64_t>(j) * c.dx;
        if (x >= width) break;
        const uint8_t v = scale(c.data[static_cast<size_t>(i) * c.w + j]);
        // Repeats the sample across its dx columns. With dx 2 and a width of 5, the third sample
        // starts at column 4 and fills only that one.
        for (int64_t k = x; k < std::min<int64_t>(x + c.dx, width); ++k) row[k * Step + Byte] = v;
      }
      // The remaining dy - 1 rows are copied from the finished one. Only this component's byte is
      // copied, so components placed earlier in those rows survive.
      for (int64_t k = y + 1; k < std::min<int64_t>(y + c.dy, height); ++k) {
        uint8_t* to = Target.ScanLine(static_cast<int32_t>(k));
        for (int32_t x = 0; x < width; ++x) to[static_cast<size_t>(x) * Step + Byte] = row[static_cast<size_t>(x) * Step + Byte];
      }
    }
  };

  for (int32_t ci = 0; ci < used; ++ci) {
    const j2k::TComponent& c = image->comps[static_cast<size_t>(ci)];
    int32_t byte = 0;
    switch (c.channel) {
      // Components without a role are stored in reverse order. For CMYK, with 4 bytes in use, the
      // first ink goes to byte 3 and the last to byte 0.
      case 0: byte = used - 1 - ci; break;
      case 1: byte = 2; break;
      case 2:
      case 5: byte = 1; break;
      case 3:
      case 6: byte = 0; break;
      case 4: byte = sycc ? 2 : 0; break;
      default: byte = 3;
    }
    // When only one component is shown, its role may still name a higher byte. A first component
    // marked red asks for byte 2, but the grey pixel has just one byte, so it becomes 0.
    if (byte >= used) byte = used - 1;
    // Unscaled values are kept only in single-component pictures; colour channels are always
    // brought to 8 bits.
    place(c, *this, used, byte, KeepSampleValues && used == 1);
    // Its samples are let go once placed (the alpha component's stay for
    // the alpha plane).
    if (ci != AlphaComponent) image->comps[static_cast<size_t>(ci)].data.reset();
  }
  // Drops the plane of an earlier load, so a picture without alpha ends with a null Alpha.
  Alpha.reset();
  if (AlphaComponent >= 0) {
    Alpha = std::make_unique<plat::TBitmap>(width, height, plat::pf8bit);
    Alpha->SetPalette(plat::GreyPalette());
    // Alpha is scaled to 8 bits even when KeepSampleValues is set. In a 32-bit picture whose
    // fourth component is alpha, the same values are also in byte 3 of each pixel.
    place(image->comps[static_cast<size_t>(AlphaComponent)], *Alpha, 1, 0, false);
  }

  // Runs after placement because the colour differences may be subsampled and are now stretched to
  // one value per pixel. Bytes 2, 1 and 0 hold Y, Cb and Cr, and a fourth byte is left alone.
  if (sycc && used >= 3) {
    for (int32_t y = 0; y < height; ++y) {
      uint8_t* p = ScanLine(y);
      for (int32_t x = 0; x < width; ++x, p += used) {
        const double Y = p[2], Cb = p[1] - 128.0, Cr = p[0] - 128.0;
        // With Y 100, Cb 128 and Cr 228, red is 100 + 140.2, rounded to 240, green is 100 - 71.4,
        // rounded to 29, and blue stays 100. All three are computed before the inputs are
        // overwritten.
        const uint8_t r = ClampByte(Y + 1.402 * Cr);
        const uint8_t g = ClampByte(Y - 0.34414 * Cb - 0.71414 * Cr);
        const uint8_t b = ClampByte(Y + 1.772 * Cb);
        p[2] = r, p[1] = g, p[0] = b;
      }
    }
  }
  Changed();
}

// Encodes the bitmap as a JP2 file with three or four 8-bit components. Other pixel formats go
// through a converted copy, so this picture keeps its own format and palette.
void TJpeg2000Bitmap::SaveToStream(plat::TStream& Stream) {
  plat::TBitmap copy;
  const plat::TBitmap* src = this;
  if (PixelFormat() != plat::pf24bit && PixelFormat() != plat::pf32bit) {
    copy.Assign(*this);
    copy.SetPixelFormat(plat::pf24bit);
    src = &copy;
  }
  const int32_t n = src->PixelFormat() == plat::pf24bit ? 3 : 4;
  const int32_t w = src->Width(), h = src->Height();

  opj_image_cmptparm_t params[4];
  std::memset(params, 0, sizeof params);
  for (int32_t i = 0; i < n; ++i) {
    params[i].dx = params[i].dy = 1;
    params[i].w = static_cast<OPJ_UINT32>(w);
    params[i].h = static_cast<OPJ_UINT32>(h);
    params[i].prec = 8;
    params[i].sgnd = 0;
  }
  j2k::CodecHolder holder;
  // A picture without pixels leaves the image null and is reported by the exception below.
  holder.image = w > 0 && h > 0 ? opj_image_create(static_cast<OPJ_UINT32>(n), params, OPJ_CLRSPC_SRGB) : nullptr;
  if (!holder.image) throw EJpeg2000Error("Failed to create JPEG 2000 image struct for saving");
  opj_image_t* image = holder.image;
  image->x0 = image->y0 = 0;
  image->x1 = static_cast<OPJ_UINT32>(w);
  image->y1 = static_cast<OPJ_UINT32>(h);
  // The mark lets a reader, including Decode above, recognise the fourth component as alpha
  // without guessing from the count.
  if (n == 4) image->comps[3].alpha = 1;
  // Rows store blue first while the file's components run red, green, blue, so component 0 is read
  // from byte 2. The fourth byte keeps its place.
  static constexpr int kByteOf[4] = {2, 1, 0, 3};
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* p = src->ScanLine(y);
    for (int32_t x = 0; x < w; ++x)
      for (int32_t i = 0; i < n; ++i)
        image->comps[i].data[static_cast<size_t>(y) * w + x] = p[static_cast<size_t>(x) * n + kByteOf[i]];
  }

  opj_cparameters_t cp;
  opj_set_default_encoder_parameters(&cp);
  cp.cod_format = 1;  // JP2
  cp.tcp_numlayers = 1;
  // Six resolution levels, fewer for small pictures: every level must keep
  // at least one sample per side.
  int32_t levels = 6;
  while (levels > 1 && ((std::min(w, h) >> (levels - 1)) == 0)) --levels;
  // With a shorter side of 20, 20 >> 5 is 0 and 20 >> 4 is 1, so the loop above stops at 5 levels.
  cp.numresolution = levels;
  // Tells the encoder to spread its data by the compression ratio in tcp_rates.
  cp.cp_disto_alloc = 1;
  if (Lossless) {
    // A rate of 0 means no size target, so no data is cut away.
    cp.tcp_rates[0] = 0;
  } else {
    const float x = static_cast<float>(w) * static_cast<float>(h) * static_cast<float>(n);
    const float q = static_cast<float>(115 - std::min<int>(Quality, 100));
    // The rate is a compression ratio, raw size divided by target size. For 1000 by 1000 pixels
    // with 3 components at Quality 80, q is 35 and the target is 244,898 + 550 + 284 bytes, a
    // ratio of about 12.2. Capping Quality at 100 keeps q at 15 or more, so the division by q * q
    // is always defined.
    cp.tcp_rates[0] = x / (x * 100.0f / (q * q) + 550.0f + 142.0f * static_cast<float>(n - 1));
  }

  std::string out;
  j2k::MemoryStream m;
  m.out = &out;
  std::string error;
  holder.codec = opj_create_compress(OPJ_CODEC_JP2);
  holder.stream = j2k::MakeStream(m, false);
  bool ok = holder.codec && holder.stream;
  if (ok) {
    opj_set_error_handler(holder.codec, j2k::ErrorFn, &error);
    opj_set_warning_handler(holder.codec, j2k::QuietFn, nullptr);
    opj_set_info_handler(holder.codec, j2k::QuietFn, nullptr);
    // The library requires this order, and the first step that fails skips the rest.
    ok = opj_setup_encoder(holder.codec, &cp, image) && opj_start_compress(holder.codec, image, holder.stream) &&
         opj_encode(holder.codec, holder.stream) && opj_end_compress(holder.codec, holder.stream);
  }
  if (!ok) throw EJpeg2000Error("JPEG 2000 image encoding failed");
  // The library writes through its own buffer: release it before reading.
  opj_stream_destroy(holder.stream);
  // Cleared so that the holder does not destroy the stream a second time.
  holder.stream = nullptr;
  // The file is complete in memory by now, so a failed encode leaves the caller's stream
  // untouched.
  Stream.WriteBuffer(out);
}

}  // namespace engine
