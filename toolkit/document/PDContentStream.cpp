/*
 * Turns drawing calls into PDF operators appended to a page's content stream, and adds the
 * pictures, fonts and transparency states they name to the page's resources. Coordinates are moved
 * to the page box, or by a matrix when the page is turned. Pictures are passed through compressed
 * where possible, otherwise decoded to RGB with a soft mask, and enter the document only after
 * their data has been made. Text is encoded first and its font dictionary built afterwards,
 * because the dictionary depends on the text seen. CharSpacing and GStateName carry state between
 * the methods.
 */
#include "PDContentStream.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <exception>
#include <numbers>

#include "PD8bitFont.h"
#include "PDCIDFont.h"
#include "PDDocument.h"
#include "PDGState.h"
#include "PDPage.h"
#include "PDImageSamples.h"
#include "PDResource.h"
#include "engine/core/CorvaneFilters.h"
#include "engine/images/CorvanePNG.h"
#include "engine/images/TIFFImage.h"
#include "engine/writer/CorvaneImage.h"
#include "platform/PlatBitmap.h"
#include "platform/PlatGdiPlusCodecs.h"
#include "platform/PlatStreams.h"

namespace toolkit {

namespace {

constexpr const char* kEOL = "\r\n";
constexpr double kPi = std::numbers::pi;

// The shared real text form for operands; FixedStr below is for places that want a set number of
// decimals.
std::string N(double V) { return FloatToPDFStr(V); }

// Reads from the start whatever the current position and rewinds afterwards, so that a picture can
// be scanned for its orientation and then read again in full.
std::string ReadAll(plat::TStream& Stream) {
  const int64_t size = Stream.Size();
  if (size < 0 || size > (int64_t{1} << 31)) throw EPressane("The picture is too large.");
  std::string out(static_cast<size_t>(size), '\0');
  Stream.SetPosition(0);
  const int64_t got = size > 0 ? Stream.Read(out.data(), size) : 0;
  // A short read cuts the result to what arrived, and a failed one (negative count) leaves it
  // empty; the callers then reject the data when they parse it.
  out.resize(static_cast<size_t>(std::max<int64_t>(got, 0)));
  Stream.SetPosition(0);
  return out;
}

// The Exif orientation of the JPEG in Stream, read from its first bytes
// (the Exif block comes before the frame); the stream is rewound.
int32_t JPEGOrientation(plat::TStream& Stream) {
  const int64_t size = Stream.Size();
  // At most 262144 bytes are read, so a large photo is not loaded twice in full. The clamp also
  // turns a negative size into an empty buffer.
  std::string head(static_cast<size_t>(std::clamp<int64_t>(size, 0, 256 * 1024)), '\0');
  Stream.SetPosition(0);
  const int64_t got = head.empty() ? 0 : Stream.Read(head.data(), static_cast<int64_t>(head.size()));
  head.resize(static_cast<size_t>(std::max<int64_t>(got, 0)));
  Stream.SetPosition(0);
  return engine::ScanJPEGHeader(head).Orientation;
}

// A picture file decoded to pixels (PNG, TIFF, BMP, JPEG).
void DecodePicture(const std::string& Bytes, plat::gdipcodec::TDecoded& out) {
  // The format is judged by the bytes, not by the Kind the caller gave, so a PNG passed as another
  // kind still decodes here.
  const auto format = plat::gdipcodec::Sniff(Bytes);
  // The order matters: an unknown format stops the test before Decode is called, and the bitmap is
  // looked at only after a successful decode.
  if (format == plat::gdipcodec::TFormat::Unknown || !plat::gdipcodec::Decode(Bytes, format, 0, false, out) ||
      out.Bitmap.GetEmpty())
    throw EPressane("The picture cannot be decoded.");
}

// The RGB samples and, when the picture has transparency, 8-bit alpha.
void SplitAlpha(plat::gdipcodec::TDecoded& Pic, std::string& RGB, std::string& Alpha) {
  plat::TBitmap& b = Pic.Bitmap;
  // Both conditions are needed: the fourth byte of a pixel exists only in the 32-bit format, and
  // it means alpha only when the decoder says so.
  const bool alpha = Pic.HasAlpha && b.PixelFormat() == plat::pf32bit;
  Alpha.clear();
  if (alpha) {
    const auto w = static_cast<size_t>(b.GetWidth()), h = static_cast<size_t>(b.GetHeight());
    Alpha.resize(w * h);
    bool any = false;
    for (size_t y = 0; y < h; ++y) {
      const uint8_t* row = b.ScanLine(static_cast<int32_t>(y));
      for (size_t x = 0; x < w; ++x) {
        // Four bytes per pixel with alpha last: for x = 2 it is byte 11. The mask is packed
        // tightly, one byte per pixel without row padding.
        Alpha[y * w + x] = static_cast<char>(row[4 * x + 3]);
        any |= row[4 * x + 3] != 255;
      }
    }
    // A fully opaque picture gives an empty string, which callers take as no soft mask needed.
    if (!any) Alpha.clear();
  }
  // Must come after the alpha loop, as this call turns the bitmap into 24 bits and the alpha bytes
  // are lost.
  RGB = GraphicToRGBStream(b);
}

// Holds a stream's parts until the whole picture has been made. An empty Dict means that the
// stream is not wanted. Encoded says that Data is already in the form its Filter entry names, and
// is handed on to CreateIndirectStream.
struct TPendingStream {
  std::unique_ptr<TznPDDictionary> Dict;
  std::string Data;
  bool Encoded = false;
};

std::unique_ptr<TznPDArray> NumberArray(TznPDBaseDoc* Doc, std::initializer_list<int32_t> Values) {
  auto a = TznPDArray::Create(Doc);
  for (int32_t v : Values) a->Add(TznPDInteger::Create(v));
  return a;
}

}  // namespace

// Gives a fixed number of decimals, as FixedStr(0, 3) = "0.000". A NaN or infinity becomes 0,
// since PDF has no way to write either.
std::string FixedStr(double Value, int32_t Decimals) {
  if (!std::isfinite(Value)) Value = 0;
  // Beyond the 32-bit range a fixed form can overflow its buffer or read as
  // an integer no reader holds: the shared real text keeps its point.
  if (std::isfinite(Value) && std::fabs(Value) >= 2147483648.0) return FloatToPDFStr(Value);
  // Below 2^31 the sign, ten digits and the point take 12 characters, so the 3 or 8 decimals asked
  // for here fit easily; a count above about 50 would not.
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, Value, std::chars_format::fixed, Decimals);
  std::string s(buf, r.ptr);
  // Drops the sign of a value that rounds to zero: -0.0001 with 3 decimals would read "-0.000" and
  // becomes "0.000". A text with another digit, such as "-0.010", keeps its sign.
  if (!s.empty() && s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
  return s;
}

std::string GraphicToRGBStream(plat::TBitmap& Bitmap) {
  // Changes the caller's bitmap, not a copy. The loop below counts on three bytes per pixel.
  if (Bitmap.PixelFormat() != plat::pf24bit) Bitmap.SetPixelFormat(plat::pf24bit);
  const auto w = static_cast<size_t>(Bitmap.GetWidth()), h = static_cast<size_t>(Bitmap.GetHeight());
  std::string out(w * h * 3, '\0');
  for (size_t y = 0; y < h; ++y) {
    const uint8_t* src = Bitmap.ScanLine(static_cast<int32_t>(y));
    char* dst = out.data() + y * w * 3;
    for (size_t x = 0; x < w; ++x) {
      // The bitmap stores blue, green, red while PDF wants red, green, blue, so the outer bytes
      // change places. Output rows are packed: a width of 5 gives 15 bytes a row.
      dst[3 * x] = static_cast<char>(src[3 * x + 2]);
      dst[3 * x + 1] = static_cast<char>(src[3 * x + 1]);
      dst[3 * x + 2] = static_cast<char>(src[3 * x]);
    }
  }
  return out;
}

std::string EscapePDFLiteral(std::string_view Bytes) {
  std::string out;
  for (char c : Bytes) {
    // char may be signed; without the cast, bytes from 128 up would compare as less than 32 and be
    // written as wrong octal digits. As it is, they pass through unchanged.
    const auto u = static_cast<uint8_t>(c);
    if (c == '\\' || c == '(' || c == ')') {
      out += '\\';
      out += c;
    } else if (u < 32) {
      // Octal, so that a line end in the text is not changed by readers.
      const char oct[5] = {'\\', static_cast<char>('0' + (u >> 6)), static_cast<char>('0' + ((u >> 3) & 7)),
                           static_cast<char>('0' + (u & 7)), 0};
      // Byte 13 becomes \015 (13 >> 6 = 0, 13 >> 3 = 1, 13 & 7 = 5). The three digits are written
      // in full so that a digit following in the text is not taken as part of the code.
      out += oct;
    } else {
      out += c;
    }
  }
  return out;
}

namespace {

// Lines of Text with tabs widened and backspace and form feed dropped.
std::vector<std::u16string> SplitLines(const std::u16string& Text) {
  std::vector<std::u16string> lines;
  // Empty text has no lines at all, whereas text without a line end has one.
  if (Text.empty()) return lines;
  std::u16string cur;
  for (size_t i = 0; i < Text.size(); ++i) {
    const char16_t c = Text[i];
    if (c == u'\r' || c == u'\n') {
      // A CR LF pair ends one line, not two; a lone CR or a lone LF ends a line as well.
      if (c == u'\r' && i + 1 < Text.size() && Text[i + 1] == u'\n') ++i;
      lines.push_back(cur);
      cur.clear();
    } else if (c == u'\t') {
      cur += u"        ";
    } else if (c != u'\b' && c != u'\f') {
      cur += c;
    }
  }
  // The rest after the last line end is kept even when empty, so "a\r\n" gives "a" and an empty
  // line.
  lines.push_back(cur);
  return lines;
}

// Escapes the PDF string delimiters in UTF-16 before any encoding. TextOut does not use it: there
// the escaping is done on the encoded bytes.
std::u16string EscapeWide(const std::u16string& Line) {
  std::u16string out;
  for (char16_t c : Line) {
    if (c == u'\\' || c == u'(' || c == u')') out += u'\\';
    out += c;
  }
  return out;
}

}  // namespace

// Replaces the contents of Lines, and Count ends up equal to its size, 0 for empty text.
void EscapeTextLines(const std::u16string& Text, int32_t& Count, std::vector<std::u16string>& Lines) {
  Lines.clear();
  for (const auto& l : SplitLines(Text)) Lines.push_back(EscapeWide(l));
  Count = static_cast<int32_t>(Lines.size());
}

// A null stream is accepted and makes Write do nothing. A null page is accepted by the path
// methods, but SetTransparency, DrawImage and TextOut use the page directly and need one.
TznPDContentStream::TznPDContentStream(TznPDDocument* Document_, TznPDStream* Stream_, TznPDPage* Page_)
    : TznPDElement(Document_, Stream_ ? Stream_->GetDictionary() : nullptr, Page_), Stream(Stream_), Page(Page_) {}

void TznPDContentStream::Write(std::string_view Text) {
  // Without a stream the text is dropped silently, so the drawing methods need no test of their
  // own.
  if (!Stream || !Stream->GetStream()) return;
  // Appended at the end even after a reader rewound the data.
  Stream->GetStream()->Seek(0, 2);
  Stream->WriteString(Text);
}

// Moves a point from the box's lower left corner to user space, preferring the crop box: with left
// 10 and bottom 20, (5, 5) becomes (15, 25). It changes its arguments, so it must be applied once
// per point.
void TznPDContentStream::OffsetToBox(double& X, double& Y) {
  TznPDRect* box = Page ? Page->GetCropBox() : nullptr;
  if (!box && Page) box = Page->GetMediaBox();
  if (!box) return;
  X += box->GetLeft();
  Y += box->GetBottom();
}

void TznPDContentStream::MoveTo(double X, double Y) {
  OffsetToBox(X, Y);
  Write(N(X) + " " + N(Y) + " m" + kEOL);
}

void TznPDContentStream::LineTo(double X, double Y) {
  OffsetToBox(X, Y);
  Write(N(X) + " " + N(Y) + " l" + kEOL);
}

void TznPDContentStream::CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3) {
  OffsetToBox(X1, Y1);
  OffsetToBox(X2, Y2);
  OffsetToBox(X3, Y3);
  Write(N(X1) + " " + N(Y1) + " " + N(X2) + " " + N(Y2) + " " + N(X3) + " " + N(Y3) + " c" + kEOL);
}

void TznPDContentStream::Rectangle(double X1, double Y1, double X2, double Y2) {
  OffsetToBox(X1, Y1);
  OffsetToBox(X2, Y2);
  // The lower edge comes from Y2 and the height from Y1 - Y2: corners (10, 100) and (60, 20) give
  // "10 20 50 80 re". Both corners were moved by the same offset, so the differences are
  // unaffected.
  Write(N(X1) + " " + N(Y2) + " " + N(X2 - X1) + " " + N(Y1 - Y2) + " re" + kEOL);
}

// The starred operators fill by the even-odd rule, the plain ones by nonzero winding. A stroke has
// no such choice.
void TznPDContentStream::Fill() { Write(EvenOdd ? "f*\r\n" : "f\r\n"); }
void TznPDContentStream::FillStroke() { Write(EvenOdd ? "B*\r\n" : "B\r\n"); }
void TznPDContentStream::Stroke() { Write("S\r\n"); }

void TznPDContentStream::SetFillColor(uint8_t R, uint8_t G, uint8_t B) {
  Write(RGBToPDFColorStr(R, G, B) + " rg" + kEOL);
}

void TznPDContentStream::SetStrokeColor(uint8_t R, uint8_t G, uint8_t B) {
  Write(RGBToPDFColorStr(R, G, B) + " RG" + kEOL);
}

void TznPDContentStream::SetLineWidth(double W) { Write(N(W) + " w" + kEOL); }

void TznPDContentStream::SetTextRenderMode(uint8_t Mode) { Write(std::to_string(Mode) + " Tr" + kEOL); }

// The percentages are opacity: 100 is fully opaque, 0 invisible. PDF sets alpha through a named
// graphics state in the resources, so an operator alone is not enough.
void TznPDContentStream::SetTransparency(int32_t StrokePercent, int32_t FillPercent) {
  // PDF tells these apart by case: ca is for filling, CA for stroking.
  const double ca = FillPercent / 100.0, CA = StrokePercent / 100.0;
  TznPDResource* r = Page->GetResources();
  if (!GStateName.empty()) {
    if (TznPDGState* g = r->GetGState(GStateName)) {
      // The last state is used again when both alphas match, which avoids a new object per call.
      // The small tolerance allows for values that went through floating point. Only the latest
      // name is remembered, so switching between two settings makes a new state at each switch.
      if (std::fabs(static_cast<double>(g->GetFillAlpha()) - ca) < 1e-9 &&
          std::fabs(static_cast<double>(g->GetStrokeAlpha()) - CA) < 1e-9) {
        Write("/" + GStateName + " gs" + kEOL);
        return;
      }
    }
  }
  const std::string name = r->GenerateName(0);
  TznPDBaseDoc& base = *Page->GetDocumentBase();
  TznPDDictionary* dict = CreateIndirectDictionary(base);
  dict->Add("Type", TznPDName::Create("ExtGState"));
  dict->Add("ca", TznPDReal::Create(ca));
  dict->Add("CA", TznPDReal::Create(CA));
  Page->AddResource(0, name, dict);
  // Remembered after the resource has been added, so that the name refers to an existing state.
  GStateName = name;
  Write("/" + name + " gs" + kEOL);
}

// Gives the matrix that lets callers draw on a turned page as it is shown, or an empty string when
// none is needed. The matrix already contains the box offset, so a caller uses either it or
// OffsetToBox, and must enclose it in q and Q to keep it from affecting later drawing.
std::string TznPDContentStream::RotationPrefix() {
  int32_t r = Page->GetRotate() % 360;
  // The remainder keeps the sign in C++: -90 % 360 is -90, which becomes 270 here.
  if (r < 0) r += 360;
  if (r != 90 && r != 180 && r != 270) return {};
  TznPDRect* box = Page->GetCropBox();
  if (!box) box = Page->GetMediaBox();
  double left = 0, bottom = 0, w = 0, h = 0;
  if (box) {
    // The box's corners may be given in either order, so the lower left is found with min and the
    // size with fabs.
    left = std::min(box->GetLeft(), box->GetRight());
    bottom = std::min(box->GetBottom(), box->GetTop());
    w = std::fabs(box->GetRight() - box->GetLeft());
    h = std::fabs(box->GetTop() - box->GetBottom());
  }
  // The page is shown turned clockwise by r; points of the page as shown
  // map back to its user space (ISO 32000-1, 8.3.2.3 and 7.7.3.3).
  std::string m;
  // With a box of 0 0 612 792 this is "0 1 -1 0 612 0 cm", which takes (x, y) to (612 - y, x): the
  // lower left corner as shown is the page's own lower right, (612, 0).
  if (r == 90) m = "0 1 -1 0 " + N(left + w) + " " + N(bottom);
  else if (r == 180) m = "-1 0 0 -1 " + N(left + w) + " " + N(bottom + h);
  else m = "0 -1 1 0 " + N(left) + " " + N(bottom + h);
  return m + " cm" + kEOL;
}

void TznPDContentStream::DrawImage(plat::TStream& ImageStream, uint8_t Kind, double X, double Y, bool Inline,
                                   double Width, double Height, int32_t Angle) {
  const std::string rotation = RotationPrefix();
  if (rotation.empty()) OffsetToBox(X, Y);
  const double A = Angle * kPi / 180.0;
  const std::string z = FixedStr(0, 3);
  // The q here is closed by the Q at the end of either branch, so the matrices and the black
  // colour set for the picture do not leak into what follows.
  std::string T = std::string("q") + kEOL + rotation + "0 g 0 G" + kEOL;
  // Whole turns skip sine and cosine and need a single matrix.
  if (Angle % 360 == 0) {
    Y = std::fabs(Y - std::fabs(Height));
    T += FixedStr(std::fabs(Width), 3) + " " + z + " " + z + " " + FixedStr(std::fabs(Height), 3) + " " +
         FixedStr(X, 3) + " " + FixedStr(Y, 3) + " cm" + kEOL;
  } else {
    const double D = std::fabs(Height);
    // Finds the picture's lower left corner by going D down from the given upper left one along
    // the turned side. For 90 degrees, sin = 1 and cos = 0, so the corner lies D to the right of
    // (X, Y).
    const double x = X + D * std::sin(A), y = Y - D * std::cos(A);
    const std::string c = FixedStr(std::cos(A), 3), s = FixedStr(std::sin(A), 3), ms = FixedStr(-std::sin(A), 3);
    // PDF applies the matrix written last to the picture first: the unit square is scaled, then
    // turned, then moved. Changing the order of these lines would skew or displace it.
    T += "1 0 0 1 " + FixedStr(x, 3) + " " + FixedStr(y, 3) + " cm" + kEOL;
    T += c + " " + s + " " + ms + " " + c + " 0 0 cm" + kEOL;
    T += FixedStr(std::fabs(Width), 3) + " " + z + " " + z + " " + FixedStr(D, 3) + " 0 0 cm" + kEOL;
  }
  if (Kind == ikJPEG) {
    // A JPEG is shown as its Exif orientation says: the box holds the
    // upright picture, the data stays as stored.
    const int32_t orientation = JPEGOrientation(ImageStream);
    if (orientation != 1) {
      // Written after the size matrix and so applied before it, inside the unit square; the box
      // keeps its width and height whatever the orientation.
      const std::array<double, 6> m = engine::ExifOrientationMatrix(orientation);
      for (double v : m) T += FixedStr(v, 3) + " ";
      T += std::string("cm") + kEOL;
    }
  }
  if (!Inline) {
    std::string name;
    // The picture is made before Write is called, here as in the inline branch, so an exception
    // leaves no unclosed q in the page.
    InsertOutlineImage(ImageStream, Kind, name);
    T += "/" + name + " Do" + kEOL + "Q" + kEOL;
    Write(T);
    return;
  }
  TInlineImage img = InsertInlineImage(ImageStream, Kind);
  T += std::string("BI") + kEOL + "/W " + std::to_string(img.Width) + kEOL + "/H " + std::to_string(img.Height) +
       kEOL + "/CS /" + img.ColorSpace + kEOL + "/BPC 8" + kEOL;
  if (img.DCT) T += std::string("/F /DCT") + kEOL;
  // Maps sample 0 to 1 and the highest sample to 0 in the four components, which undoes the
  // inverted storage.
  if (img.InvertedCMYK) T += std::string("/D [1 0 1 0 1 0 1 0]") + kEOL;
  T += std::string("ID") + kEOL;
  Write(T);
  Write(img.Samples);
  Write(std::string(kEOL) + "EI" + kEOL + "Q" + kEOL);
}

TznPDContentStream::TInlineImage TznPDContentStream::InsertInlineImage(plat::TStream& ImageStream, uint8_t Kind) {
  try {
    TInlineImage img;
    const std::string bytes = ReadAll(ImageStream);
    if (Kind == ikJPEG) {
      // The JPEG is embedded as it stands, so its size and component count have to come from its
      // header.
      const engine::TJPEGHeaderInfo info = engine::ScanJPEGHeader(bytes);
      if (info.Width <= 0 || info.Height <= 0) throw EPressane("Invalid JPEG data.");
      img.Width = info.Width;
      img.Height = info.Height;
      img.ColorSpace = info.Components == 1 ? "G" : info.Components == 4 ? "CMYK" : "RGB";
      img.InvertedCMYK = info.Components == 4 && info.AdobeMarker;
      img.DCT = true;
      img.Samples = bytes;
      return img;
    }
    plat::gdipcodec::TDecoded pic;
      DecodePicture(bytes, pic);
    std::string alpha;
    img.Width = pic.Bitmap.GetWidth();
    img.Height = pic.Bitmap.GetHeight();
    // Only the RGB samples go further: a PDF inline image cannot refer to a soft mask.
    SplitAlpha(pic, img.Samples, alpha);
    return img;
  } catch (const std::exception& e) {
    // Puts the method's name before the inner message and gives callers a single exception type.
    throw EPressane(std::string("[TznPDContentStream.InsertInlineImage.]..") + e.what());
  }
}

// Works in two phases: the image, mask and palette are first made in memory, then stored as
// objects. A picture refused in the first phase leaves no partial objects in the document.
void TznPDContentStream::InsertOutlineImage(plat::TStream& ImageStream, uint8_t Kind, std::string& Name) {
  TznPDBaseDoc* base = Page->GetDocumentBase();
  TPendingStream image, mask, palette;
  int32_t width = 0, height = 0;
  try {
    const std::string bytes = ReadAll(ImageStream);
    image.Dict = TznPDDictionary::Create(base);
    TznPDDictionary* d = image.Dict.get();
    // Fallback for pictures that cannot be passed on compressed. It captures d by reference, so it
    // fills whichever dictionary d points to when it is called.
    auto decodedRGB = [&]() {
      plat::gdipcodec::TDecoded pic;
      DecodePicture(bytes, pic);
      width = pic.Bitmap.GetWidth();
      height = pic.Bitmap.GetHeight();
      std::string alpha;
      SplitAlpha(pic, image.Data, alpha);
      d->Add("BitsPerComponent", TznPDInteger::Create(8));
      d->Add("ColorSpace", TznPDName::Create("DeviceRGB"));
      if (!alpha.empty()) {
        mask.Dict = TznPDDictionary::Create(base);
        mask.Dict->Add("BitsPerComponent", TznPDInteger::Create(8));
        mask.Dict->Add("ColorSpace", TznPDName::Create("DeviceGray"));
        mask.Data = std::move(alpha);
      }
    };
    if (Kind == ikJPEG) {
      const engine::TJPEGHeaderInfo info = engine::ScanJPEGHeader(bytes);
      if (info.Width <= 0 || info.Height <= 0) throw EPressane("Invalid JPEG data.");
      width = info.Width;
      height = info.Height;
      // The compressed file is the stream's data, hence Encoded: it must not be compressed again
      // as if it were samples.
      image.Data = bytes;
      image.Encoded = true;
      d->Add("BitsPerComponent", TznPDInteger::Create(8));
      d->Add("ColorSpace", TznPDName::Create(info.Components == 1   ? "DeviceGray"
                                             : info.Components == 4 ? "DeviceCMYK"
                                                                    : "DeviceRGB"));
      // Adobe's CMYK JPEGs hold inverted samples.
      if (info.Components == 4 && info.AdobeMarker) d->Add("Decode", NumberArray(base, {1, 0, 1, 0, 1, 0, 1, 0}));
      d->Add("Filter", TznPDName::Create("DCTDecode"));
    } else if (Kind == ikPNG) {
      engine::TPNGReader png;
      plat::TMemoryStream in;
      in.SetBytes(bytes);
      png.LoadFromStream(in);
      if (png.HeaderRejected || png.ColorData.empty() || png.Width <= 0 || png.Height <= 0)
        throw EPressane("Invalid PNG data.");
      // PNG defines the colour types 0, 2, 3, 4 and 6; the rest are refused.
      if (png.ColorType > 6 || png.ColorType == 1 || png.ColorType == 5)
        throw EPressane("Unsupported png color type.");
      // A palette with graded or several transparent entries needs a soft
      // mask: such pictures are decoded.
      bool gradedPalette = false;
      // Remembers a single fully transparent entry, which a colour key can express. Alphas of 255,
      // 0, 255 give index 1; 0, 0 or a value such as 128 sets gradedPalette instead.
      int32_t keyIndex = -1;
      if (png.ColorType == 3 && !png.Transparency.empty()) {
        for (size_t i = 0; i < png.Transparency.size(); ++i) {
          const auto a = static_cast<uint8_t>(png.Transparency[i]);
          if (a == 255) continue;
          if (a == 0 && keyIndex < 0) keyIndex = static_cast<int32_t>(i);
          else gradedPalette = true;
        }
      }
      if (png.ColorType == 3 && png.Palette.size() < 3) throw EPressane("Error parsing png palette.");
      if (gradedPalette) {
        decodedRGB();
      } else {
        width = png.Width;
        height = png.Height;
        image.Data = png.ColorData;
        image.Encoded = true;
        d->Add("BitsPerComponent", TznPDInteger::Create(png.ColorBits));
        if (png.ColorType == 3) {
          palette.Dict = TznPDDictionary::Create(base);
          // Cut to whole RGB triples: 770 bytes become 768, so that the entry count below comes
          // out exact.
          palette.Data = png.Palette.substr(0, png.Palette.size() / 3 * 3);
        } else {
          d->Add("ColorSpace", TznPDName::Create(png.ColorType == 0 || png.ColorType == 4 ? "DeviceGray" : "DeviceRGB"));
        }
        d->Add("Filter", TznPDName::Create("FlateDecode"));
        // The data still has PNG's row filters, with a filter byte before each row. Predictor 15
        // makes the reader undo them, and it needs the colours, depth and columns to find the row
        // limits.
        if (png.PassThrough) {
          auto parms = TznPDDictionary::Create(base);
          parms->Add("Colors", TznPDInteger::Create(png.ColorType == 2 || png.ColorType == 6 ? 3 : 1));
          parms->Add("Columns", TznPDInteger::Create(png.Width));
          parms->Add("BitsPerComponent", TznPDInteger::Create(png.ColorBits));
          parms->Add("Predictor", TznPDInteger::Create(15));
          d->Add("DecodeParms", std::move(parms));
        }
        const std::string& t = png.Transparency;
        auto u16 = [&](size_t at) {
          // PNG stores its transparent colour as big-endian 16-bit values: bytes 1 and 0 give 256.
          // A position beyond the end gives 0.
          return at + 1 < t.size() ? (static_cast<uint8_t>(t[at]) << 8 | static_cast<uint8_t>(t[at + 1])) : 0;
        };
        // A Mask array holds a minimum and maximum per component; equal ends hide just that one
        // value.
        if (png.ColorType == 0 && t.size() >= 2) d->Add("Mask", NumberArray(base, {u16(0), u16(0)}));
        if (png.ColorType == 2 && t.size() >= 6)
          d->Add("Mask", NumberArray(base, {u16(0), u16(0), u16(2), u16(2), u16(4), u16(4)}));
        if (png.ColorType == 3 && keyIndex >= 0) d->Add("Mask", NumberArray(base, {keyIndex, keyIndex}));
        if (!png.AlphaData.empty()) {
          // The reader gives the alpha samples compressed, at their own depth.
          mask.Dict = TznPDDictionary::Create(base);
          mask.Dict->Add("BitsPerComponent", TznPDInteger::Create(png.AlphaBits));
          mask.Dict->Add("ColorSpace", TznPDName::Create("DeviceGray"));
          mask.Dict->Add("Filter", TznPDName::Create("FlateDecode"));
          mask.Data = png.AlphaData;
          mask.Encoded = true;
        }
      }
    } else if (Kind == ikTIFF) {
      engine::TTIFFImage tiff;
      plat::TMemoryStream in;
      in.SetBytes(bytes);
      tiff.LoadFromStream(in);
      if (tiff.GetEmpty()) throw EPressane("Can not insert an empty TIFF.");
      plat::TMemoryStream out;
      bool direct = false;
      // An exception in this inner block does not refuse the picture: it leads to the decoded form
      // below.
      try {
        tiff.CreatePDFStream(out);
        engine::RTIFFPDF info;
        tiff.GetPDFInfo(info);
        // One component covers gray and Indexed, whose samples are palette indices.
        const int32_t comps = info.ColorSpace == "DeviceRGB" ? 3 : info.ColorSpace == "DeviceCMYK" ? 4 : 1;
        const bool ccitt = info.Filter == "CCITTFaxDecode";
        // Strips pass through when the data is one piece a PDF filter reads
        // (LZW pages are re-joined by the graphic) and the samples are the
        // colour components alone.
        direct = tiff.PDFReady && info.ColorSpace != "Lab" && info.SamplesPerPixel == comps &&
                 (info.StripOffsets.size() == 1 || info.Filter == "LZWDecode" || info.Filter == "None") &&
                 info.Filter != "DCTDecode" && info.Filter != "RunLengthDecode" &&
                 (info.ColorSpace != "Indexed" || !info.Palette.empty()) && (!ccitt || info.BitsPerSample == 1) &&
                 info.FillOrder <= 1;
        // LZW pages come re-joined as LZW without a predictor, often larger
        // than the samples themselves: they are unpacked and written as the
        // other pictures are.
        const bool lzw = info.Filter == "LZWDecode";
        TznPackedSamples packed;
        if (direct && lzw) {
          const int32_t colors = info.ColorSpace == "Indexed" ? 1 : comps;
          const int64_t rowBytes =
              (static_cast<int64_t>(colors) * info.Width * std::max(info.BitsPerSample, 1) + 7) / 8;
          engine::TPDFLZWDecompressor decoder;
          decoder.EarlyChange = true;
          decoder.MaxOutput = static_cast<size_t>(rowBytes * info.Height);
          std::string samples = decoder.DecodeText(out.Bytes());
          // Data that unpacks short is filled with zeros, so the samples match the declared width
          // and height.
          samples.resize(static_cast<size_t>(rowBytes * info.Height), '\0');
          packed = PackImageSamples(samples, info.Width, colors, std::max(info.BitsPerSample, 1));
        }
        if (direct) {
          width = info.Width;
          height = info.Height;
          image.Data = lzw ? packed.Data : out.Bytes();
          // Unpacked LZW counts as encoded only if the packing step compressed it; other data is
          // still in its original filter's form.
          image.Encoded = !lzw || packed.Flate;
          d->Add("BitsPerComponent", TznPDInteger::Create(info.BitsPerSample > 0 ? info.BitsPerSample : 1));
          if (info.ColorSpace == "Indexed") {
            palette.Dict = TznPDDictionary::Create(base);
            palette.Data = info.Palette;
          } else {
            d->Add("ColorSpace", TznPDName::Create(info.ColorSpace));
          }
          // Fax data is left out because its polarity is set in the decoder's parameters, with
          // BlackIs1 below; doing both would invert it twice.
          if (info.WhiteIsZero && !ccitt) d->Add("Decode", NumberArray(base, {1, 0}));
          if (ccitt) {
            auto parms = TznPDDictionary::Create(base);
            // K tells the fax decoder how lines are coded: 0 is one-dimensional, a positive value
            // mixed, a negative one purely two-dimensional.
            const int32_t c = info.Compression;
            if (c == 2) {
              parms->Add("K", TznPDInteger::Create(0));
              parms->Add("EncodedByteAlign", TznPDBoolean::Create(true));
              parms->Add("EndOfBlock", TznPDBoolean::Create(true));
            } else if (c == 3) {
              parms->Add("EndOfBlock", TznPDBoolean::Create(true));
              if (info.T4Options & 1) {
                parms->Add("EndOfLine", TznPDBoolean::Create(true));
                parms->Add("K", TznPDInteger::Create(1));
                if (info.T4Options & 4) parms->Add("EncodedByteAlign", TznPDBoolean::Create(true));
              } else {
                parms->Add("K", TznPDInteger::Create(0));
              }
            } else {
              parms->Add("K", TznPDInteger::Create(-1));
            }
            if (!info.WhiteIsZero) parms->Add("BlackIs1", TznPDBoolean::Create(true));
            parms->Add("Columns", TznPDInteger::Create(info.Width));
            parms->Add("Rows", TznPDInteger::Create(info.Height));
            d->Add("DecodeParms", std::move(parms));
          }
          if (lzw) {
            if (packed.Flate) d->Add("Filter", TznPDName::Create("FlateDecode"));
            // The predictor is named only when the packing step used it; otherwise a reader would
            // take samples for row filter bytes.
            if (packed.Flate && packed.Predictor == 15) {
              auto parms = TznPDDictionary::Create(base);
              parms->Add("Predictor", TznPDInteger::Create(15));
              parms->Add("Colors", TznPDInteger::Create(info.ColorSpace == "Indexed" ? 1 : comps));
              parms->Add("BitsPerComponent", TznPDInteger::Create(std::max(info.BitsPerSample, 1)));
              parms->Add("Columns", TznPDInteger::Create(info.Width));
              d->Add("DecodeParms", std::move(parms));
            }
          } else if (info.Filter == "CCITTFaxDecode") {
            d->Add("Filter", TznPDName::Create("CCITTFaxDecode"));
          } else if (info.Filter != "None" && !info.Filter.empty()) {
            auto f = TznPDArray::Create(base);
            f->Add(TznPDName::Create(info.Filter));
            d->Add("Filter", std::move(f));
          }
        }
      } catch (const std::exception&) {
        direct = false;
      }
      if (!direct) {
        // Pages whose data cannot be passed on are written as samples, an
        // extra alpha sample as a soft mask.
        image.Dict = TznPDDictionary::Create(base);
        // The assignment above freed the dictionary d pointed to, with whatever entries it had, so
        // d must be set again before decodedRGB writes through it.
        d = image.Dict.get();
        image.Encoded = false;
        decodedRGB();
      }
    } else {
      plat::TBitmap bitmap;
      plat::TMemoryStream in;
      in.SetBytes(bytes);
      bitmap.LoadFromStream(in);
      if (bitmap.GetEmpty()) throw EPressane("The bitmap is empty.");
      width = bitmap.GetWidth();
      height = bitmap.GetHeight();
      // Plain samples, so Encoded keeps its default of false.
      image.Data = GraphicToRGBStream(bitmap);
      d->Add("BitsPerComponent", TznPDInteger::Create(8));
      d->Add("ColorSpace", TznPDName::Create("DeviceRGB"));
    }
  } catch (const std::exception& e) {
    throw EPressane(std::string("[TznPDContentStream.InsertOutlineImage.]..") + e.what());
  }

  // Everything is made: the objects now go into the document.
  TznPDResource* res = Page->GetResources();
  if (palette.Dict) {
    const int32_t entries = static_cast<int32_t>(palette.Data.size() / 3);
    const std::string csName = res->GenerateName(1);
    std::unique_ptr<TznPDIndirectRef> ref;
    // The entries have to be in place before the dictionary is moved into its stream on the next
    // line.
    palette.Dict->Add("Length", TznPDInteger::Create(static_cast<int32_t>(palette.Data.size())));
    TznPDStream* ps = CreateIndirectStream(*base, MemoryDataStream(palette.Data), std::move(palette.Dict), false, &ref);
    auto cs = TznPDArray::Create(base);
    cs->Add(TznPDName::Create("Indexed"));
    cs->Add(TznPDName::Create("DeviceRGB"));
    // Indexed wants the highest index, not the count: 768 bytes are 256 entries, giving 255. The
    // max keeps an empty palette from giving -1.
    cs->Add(TznPDInteger::Create(std::max(entries - 1, 0)));
    cs->Add(std::move(ref));
    image.Dict->Add("ColorSpace", std::move(cs));
    (void)csName;
    (void)ps;
  }
  if (mask.Dict) {
    const std::string maskName = res->GenerateName(4);
    mask.Dict->Add("Type", TznPDName::Create("XObject"));
    mask.Dict->Add("Subtype", TznPDName::Create("Image"));
    mask.Dict->Add("Name", TznPDName::Create(maskName));
    mask.Dict->Add("Width", TznPDInteger::Create(width));
    mask.Dict->Add("Height", TznPDInteger::Create(height));
    mask.Dict->Add("Length", TznPDInteger::Create(static_cast<int32_t>(mask.Data.size())));
    // The mask is stored before the image, because the image's dictionary needs this reference for
    // its SMask entry.
    std::unique_ptr<TznPDIndirectRef> ref;
    CreateIndirectStream(*base, MemoryDataStream(mask.Data), std::move(mask.Dict), mask.Encoded, &ref);
    image.Dict->Add("SMask", std::move(ref));
  }
  // Name reaches the caller here, after the picture has been accepted. The category 4 must match
  // the one given to AddResource below, as the name is used for the Do operator.
  Name = res->GenerateName(4);
  TznPDDictionary* d = image.Dict.get();
  d->Add("Name", TznPDName::Create(Name));
  d->Add("Type", TznPDName::Create("XObject"));
  d->Add("Subtype", TznPDName::Create("Image"));
  d->Add("Width", TznPDInteger::Create(width));
  d->Add("Height", TznPDInteger::Create(height));
  d->Add("Length", TznPDInteger::Create(static_cast<int32_t>(image.Data.size())));
  TznPDStream* s = CreateIndirectStream(*base, MemoryDataStream(image.Data), std::move(image.Dict), image.Encoded);
  Page->AddResource(4, Name, s);
}

// Returns the text block rather than writing it, so that TextOut can join it with the matrix and
// the lines drawn under the text. It reads CharSpacing, which the caller must have set for this
// text.
std::string TznPDContentStream::WriteTextBlock(const std::string& Operand, double X, double Y, int32_t Size,
                                               const std::string& FontName) {
  std::string T = std::string("BT") + kEOL;
  T += FixedStr(CharSpacing, 8) + " Tc" + kEOL;
  // Word spacing and horizontal scaling are reset because text state outlives ET and could come
  // from an earlier block.
  T += "0 Tw 100 Tz " + std::to_string(Size) + " TL" + kEOL;
  T += "/" + FontName + " " + std::to_string(Size) + " Tf" + kEOL;
  // BT starts from the identity matrix, so this move is a position, not a step from the previous
  // line.
  T += N(X) + " " + N(Y) + " Td" + kEOL;
  T += Operand + " Tj" + kEOL + "ET" + kEOL;
  return T;
}

void TznPDContentStream::DrawTextDecoration(std::string& Out, const TznFont& Font, double X, double Y, double W,
                                            double U, double T, double SP) {
  const uint8_t style = Font.GetStyle();
  const uint32_t c = Font.GetColor();
  auto line = [&](double yd) {
    // The font colour keeps red in the lowest byte, so 0x0000FF gives full red.
    Out += RGBToPDFColorStr(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF) + " RG" + kEOL;
    Out += N(T / 2) + " w" + kEOL;
    Out += N(X) + " " + N(yd) + " m" + kEOL + N(X + W) + " " + N(yd) + " l" + kEOL + "S" + kEOL;
  };
  // The two style bits are independent: text with both gets a line at the underline position and
  // another through its middle.
  if (style & 4) line(Y + U + T);
  if (style & 8) line(Y + SP + T);
}

void TznPDContentStream::TextOut(const std::u16string& Text, const TznFont& Font, double X, double Y, bool Vertical,
                                 int32_t Angle) {
  if (Text.empty()) return;
  // Fonts are shared by this key. Colour is not part of it, so texts that differ in colour alone
  // use the same font.
  std::string key = Font.GetName() + "|" + std::to_string(Font.GetSize()) + "|" + std::to_string(Font.GetStyle()) +
                    "|" + std::to_string(Font.GetEncoding()) + "|" + (Font.GetFontData() ? "e" + std::to_string(Font.GetFontData()->size()) : "");
  // The font's measures come from its simple form; text that its one-byte
  // encoding cannot carry is written with the composite font. The simple
  // form is the output font too, shared by the document's pages once it has
  // its dictionary: a long document drawn page by page makes it once.
  std::shared_ptr<TznPD8bitFont> simple = Document->GetSharedFont(key);
  if (!simple) {
    simple = TznPD8bitFont::CreateFromFont(Document, Font, nullptr);
    // Without a usable simple font nothing is written, since the measures below depend on it.
    if (!simple || simple->GetBaseFont().empty()) return;
  }
  std::u16string shown;
  for (const auto& l : SplitLines(Text)) shown += l;
  // Decided once for the text as a whole: one character outside the simple encoding puts all its
  // lines in the composite font. Line ends are left out of the test.
  const bool composite = !simple->CanEncode(shown);
  TznPDFont* out = nullptr;
  TznPDCIDFont* cid = nullptr;
  std::string fontName;
  if (!composite) {
    for (auto& f : Page->OutputFonts())
      if (f.Key == key && !f.Font->IsComposite()) {
        out = f.Font.get();
        fontName = f.ResourceName;
      }
  }
  // A shared font written for another page is named in this one's
  // resources as it is taken.
  bool nameShared = false;
  if (!out) {
    std::shared_ptr<TznPDFont> made;
    // If no composite font can be made, the simple one takes its place below.
    if (composite) made = TznPDCIDFont::CreateFromFont(Document, Font, Page->GetResources());
    if (!made) {
      made = simple;
      nameShared = simple->GetDictionary() != nullptr;
    }
    fontName = Page->GetResources()->GenerateName(5);
    out = made.get();
    // The raw pointer in out stays valid, as the move hands over ownership and not the font
    // itself. A composite font is stored under an empty key and is not looked up again.
    Page->OutputFonts().push_back({composite ? std::string() : key, fontName, std::move(made)});
  }
  if (out->IsComposite()) cid = static_cast<TznPDCIDFont*>(out);
  auto* simpleOut = cid ? nullptr : static_cast<TznPD8bitFont*>(out);

  // The operand of a text: a literal string of one-byte codes, or the
  // composite font's two-byte codes in hex.
  auto operand = [&](const std::u16string& S) {
    if (cid) return "<" + BytesToHexStr(cid->EncodeText(S)) + ">";
    return "(" + EscapePDFLiteral(simpleOut->EncodeText(S)) + ")";
  };
  const plat::TFont pf = [&] {
    plat::TFont f;
    f.Name = Font.GetName();
    f.Size = Font.GetSize();
    f.Style = Font.GetStyle();
    return f;
  }();
  const int32_t Size = Font.GetSize();
  const std::string bytes = simple->EncodeText(shown);
  const double LH = simple->TextHeight(bytes, pf);
  const double U = 0.75 * simple->GetUnderlinePosition();
  const double T = 0.75 * simple->GetUnderlineThickness();
  const double SP = (simple->GetAscent() + simple->GetDescent()) / 64 / 2 * 0.75;

  std::string P = RotationPrefix();
  const bool rotated = !P.empty();
  // The rotation matrix needs its own q, matched by the Q in closing.
  if (rotated) P = "q" + std::string(kEOL) + P;
  Y = std::fabs(Y - 0.75 * Size);
  if (!rotated) OffsetToBox(X, Y);
  const double A = Angle * kPi / 180.0;
  std::string closing = rotated ? std::string("Q") + kEOL : std::string();
  const std::vector<std::u16string> lines = SplitLines(Text);
  // Measures with the font that is actually written, so the decoration is as long as the text.
  auto width = [&](const std::u16string& S) {
    return cid ? cid->TextWidth(S, Size) : simple->TextWidth(simple->EncodeText(S), pf);
  };

  if (Vertical) {
    CharSpacing = 0;
    for (char16_t ch : Text) {
      // Vertical text runs in a single column; line ends are skipped, and a tab counts as one
      // space.
      if (ch == u'\r' || ch == u'\n' || ch == u'\b' || ch == u'\f') continue;
      const std::u16string one(1, ch == u'\t' ? u' ' : ch);
      P += WriteTextBlock(operand(one), X, Y, Size, fontName);
      if (ch != u' ') DrawTextDecoration(P, Font, X, Y, width(one), U, T, SP);
      // Steps one text height in the column's direction: at angle 0, sin = 0 and cos = 1, so the
      // next character is straight below.
      X += LH * std::sin(A);
      Y -= LH * std::cos(A);
    }
    Write(P + closing);
  } else if (Angle % 360 != 0) {
    CharSpacing = 0;
    for (const auto& L : lines) {
      std::string B = P + "BT" + kEOL + "/" + fontName + " " + std::to_string(Size) + " Tf" + kEOL;
      B += FixedStr(std::cos(A), 3) + " " + FixedStr(std::sin(A), 3) + " " + FixedStr(-std::sin(A), 3) + " " +
           FixedStr(std::cos(A), 3) + " " + FixedStr(X - 0.75 * Size, 3) + " " + FixedStr(Y + Size, 3) + " Tm " +
           kEOL;
      B += operand(L) + " Tj" + kEOL + "ET" + kEOL;
      Write(B);
      // The prefix belongs to the first line alone; repeated, it would turn the page again and
      // leave its q unclosed. Text is not empty here, so there is at least one line to carry it.
      P.clear();
      Y -= LH * std::cos(A);
      X += LH * std::sin(A);
    }
    Write(closing);
  } else {
    for (size_t i = 0; i < lines.size(); ++i) {
      const std::u16string& L = lines[i];
      if (i > 0) Y -= Size;
      // Set before WriteTextBlock, which reads it. The composite font gets no extra spacing.
      CharSpacing = cid ? 0 : simple->CharSpacing(simple->EncodeText(L), pf) / 2;
      std::string B = P + WriteTextBlock(operand(L), X, Y, Size, fontName);
      P.clear();
      if (!L.empty()) DrawTextDecoration(B, Font, X, Y, width(L), U, T, SP);
      Write(B);
    }
    // Closes the rotation's q after the last line; on an upright page the string is empty.
    Write(closing);
  }

  // The font's dictionary is written once it has seen its text: a new
  // font is registered, a reused simple one is already in place.
  if (!out->GetDictionary()) {
    // Must follow the EncodeText calls above, so that the dictionary can reflect the characters
    // used.
    out->BuildDictionary();
    if (out->GetDictionary()) Page->AddResource(5, fontName, out->GetDictionary());
    // Shared only once the dictionary exists, since other pages take it from there; composite
    // fonts are not shared.
    if (out == simple.get() && out->GetDictionary()) Document->KeepSharedFont(key, simple);
  } else if (nameShared) {
    Page->AddResource(5, fontName, out->GetDictionary());
  }
}

}  // namespace toolkit
