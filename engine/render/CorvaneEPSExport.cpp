#include "engine/render/CorvaneEPSExport.h"

#include <algorithm>
#include <cmath>

#include "engine/core/CorvaneFilters.h"
#include "engine/core/CorvaneFlate.h"
#include "engine/core/CorvaneNumbers.h"

namespace engine {

namespace {

std::string N(double Value) { return FloatToPDFNumber(Value, 4) + " "; }
std::string I(int64_t Value) { return std::to_string(Value) + " "; }

// A bounding-box coordinate as a whole number of points.
int64_t BoxNumber(double Value) {
  if (!std::isfinite(Value)) return 0;
  return static_cast<int64_t>(std::clamp(Value, -2147483648.0, 2147483647.0));
}

// The position of the ")" that closes the PostScript string opened at
// Open (escaped characters skipped, balanced parentheses kept inside);
// npos when it is not closed.
size_t PSStringClose(const std::string& Text, size_t Open) {
  int32_t depth = 0;
  for (size_t i = Open; i < Text.size(); ++i) {
    if (Text[i] == '\\') {
      ++i;
    } else if (Text[i] == '(') {
      ++depth;
    } else if (Text[i] == ')' && --depth == 0) {
      return i;
    }
  }
  return std::string::npos;
}

// Grey level of a palette entry.
int32_t Luma(const plat::TRGBQuad& Q) { return (77 * Q.rgbRed + 150 * Q.rgbGreen + 29 * Q.rgbBlue) >> 8; }

bool IsGreyPalette(const plat::TBitmap& B) {
  const auto& pal = B.Palette();
  for (size_t i = 0; i < pal.size(); ++i)
    if (pal[i].rgbRed != i || pal[i].rgbGreen != i || pal[i].rgbBlue != i) return false;
  return pal.size() == 256;
}

// A 1-bit palette of black and white (either order); Inverted when entry 0
// is the light one.
bool IsBlackWhitePalette(const plat::TBitmap& B, bool& Inverted) {
  const auto& pal = B.Palette();
  if (pal.size() != 2) return false;
  const auto black = plat::RGBQuad(0, 0, 0), white = plat::RGBQuad(255, 255, 255);
  auto same = [](plat::TRGBQuad a, plat::TRGBQuad b) {
    return a.rgbRed == b.rgbRed && a.rgbGreen == b.rgbGreen && a.rgbBlue == b.rgbBlue;
  };
  if (same(pal[0], black) && same(pal[1], white)) return Inverted = false, true;
  if (same(pal[0], white) && same(pal[1], black)) return Inverted = true, true;
  return false;
}

// The grey value of pixel (X, Y) of an 8-bit, 1-bit or 24/32-bit picture.
uint8_t GreyAt(const plat::TBitmap& B, int32_t X, int32_t Y) {
  const uint8_t* row = B.ScanLine(Y);
  switch (B.PixelFormat()) {
    case plat::pf8bit: {
      const uint8_t v = row[X];
      const auto& pal = B.Palette();
      return v < pal.size() ? static_cast<uint8_t>(Luma(pal[v])) : v;
    }
    case plat::pf1bit: {
      const uint8_t v = (row[X >> 3] >> (7 - (X & 7))) & 1;
      const auto& pal = B.Palette();
      return v < pal.size() ? static_cast<uint8_t>(Luma(pal[v])) : static_cast<uint8_t>(v ? 255 : 0);
    }
    case plat::pf24bit: return static_cast<uint8_t>((77 * row[3 * X + 2] + 150 * row[3 * X + 1] + 29 * row[3 * X]) >> 8);
    case plat::pf32bit: return static_cast<uint8_t>((77 * row[4 * X + 2] + 150 * row[4 * X + 1] + 29 * row[4 * X]) >> 8);
    default: return 255;
  }
}

// How an image's pixels go out as PostScript samples.
struct TSampleLayout {
  int32_t Bits = 0;  // 1 or 8 per component; 0: no data
  int32_t Components = 0;
  bool Inverted = false;  // 1-bit data whose 0 is white
};

TSampleLayout SampleLayout(const plat::TBitmap& B) {
  TSampleLayout l;
  bool inverted = false;
  const plat::TPixelFormat f = B.PixelFormat();
  if (f == plat::pf1bit && IsBlackWhitePalette(B, inverted)) {
    l.Bits = 1, l.Components = 1, l.Inverted = inverted;
  } else if (f == plat::pf8bit && IsGreyPalette(B)) {
    l.Bits = 8, l.Components = 1;
  } else if (f == plat::pf24bit || f == plat::pf32bit || f == plat::pf1bit || f == plat::pf8bit ||
             f == plat::pf4bit) {
    // Colour pictures, and palettes that are not plain grey, go out as RGB:
    // what the pixels show, whatever their storage.
    l.Bits = 8, l.Components = 3;
  }
  return l;
}

// The colour space the samples of a layout are painted in. Samples of no
// known layout (none are written) are grey, so that the one-pair Decode
// array of their dictionary fits.
const char* ColorSpaceLine(const TSampleLayout& L) {
  return L.Components == 3 ? "/DeviceRGB setcolorspace" : "/DeviceGray setcolorspace";
}

// The image's rows as PostScript samples.
std::string ImageSamples(const plat::TBitmap& B, const TSampleLayout& L) {
  std::string data;
  const int32_t w = B.Width(), h = B.Height();
  const plat::TPixelFormat f = B.PixelFormat();
  if (L.Components == 1) {
    const size_t rowBytes = L.Bits == 1 ? (static_cast<size_t>(w) + 7) / 8 : static_cast<size_t>(w);
    for (int32_t y = 0; y < h; ++y) data.append(reinterpret_cast<const char*>(B.ScanLine(y)), rowBytes);
  } else if (L.Components == 3) {
    data.reserve(static_cast<size_t>(w) * h * 3);
    const int32_t bpp = f == plat::pf32bit ? 4 : 3;
    const auto& pal = B.Palette();
    for (int32_t y = 0; y < h; ++y) {
      const uint8_t* row = B.ScanLine(y);
      for (int32_t x = 0; x < w; ++x) {
        if (f == plat::pf24bit || f == plat::pf32bit) {
          const uint8_t* p = row + static_cast<size_t>(x) * bpp;
          data += static_cast<char>(p[2]);
          data += static_cast<char>(p[1]);
          data += static_cast<char>(p[0]);
        } else {
          uint32_t v = f == plat::pf8bit   ? row[x]
                       : f == plat::pf4bit ? (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15
                                           : (row[x >> 3] >> (7 - (x & 7))) & 1;
          const plat::TRGBQuad q = v < pal.size() ? pal[v] : plat::RGBQuad(0, 0, 0);
          data += static_cast<char>(q.rgbRed);
          data += static_cast<char>(q.rgbGreen);
          data += static_cast<char>(q.rgbBlue);
        }
      }
    }
  }
  return data;
}

// Stucki error diffusion over a W x H picture whose red, green and blue at
// (X, Y) Sample gives; Put receives each pixel's choice (true: white).
// Rows run top down in serpentine order; three rows of errors are kept.
template <class TSample, class TPut>
void Dither(int32_t W, int32_t H, TSample Sample, TPut Put) {
  if (W <= 0 || H <= 0) return;
  const size_t span = static_cast<size_t>(W) + 4;  // two guard columns each side
  std::vector<int32_t> err[3];
  for (auto& e : err) e.assign(span * 3, 0);
  auto at = [&](int32_t Channel, int32_t Row, int32_t X) -> int32_t& {
    return err[Channel][static_cast<size_t>(Row % 3) * span + static_cast<size_t>(X + 2)];
  };
  static constexpr int32_t kNext[2] = {8, 4};
  static constexpr int32_t kBelow[2][5] = {{2, 4, 8, 4, 2}, {1, 2, 4, 2, 1}};
  for (int32_t y = 0; y < H; ++y) {
    const bool leftToRight = y % 2 == 0;
    const int32_t dir = leftToRight ? 1 : -1;
    for (int32_t i = 0; i < W; ++i) {
      const int32_t x = leftToRight ? i : W - 1 - i;
      int32_t rgb[3];
      Sample(x, y, rgb);
      int32_t v[3];
      for (int32_t c = 0; c < 3; ++c) v[c] = std::clamp(rgb[c] + (at(c, y, x) + 21) / 42, 0, 255);
      const bool white = 77 * v[0] + 150 * v[1] + 29 * v[2] > 32512;
      Put(x, y, white);
      for (int32_t c = 0; c < 3; ++c) {
        const int32_t e = v[c] - (white ? 255 : 0);
        for (int32_t k = 1; k <= 2; ++k) {
          const int32_t nx = x + dir * k;
          if (nx >= 0 && nx < W) at(c, y, nx) += e * kNext[k - 1];
        }
        for (int32_t r = 1; r <= 2 && y + r < H; ++r)
          for (int32_t k = -2; k <= 2; ++k) {
            const int32_t nx = x + k;
            if (nx >= 0 && nx < W) at(c, y + r, nx) += e * kBelow[r - 1][k + 2];
          }
      }
    }
    // This row's errors are spent: clear them for the row three below.
    for (int32_t c = 0; c < 3; ++c) std::fill_n(&at(c, y, -2), span, 0);
  }
}

}  // namespace

// ---- page frame ----

void TPDFEPSExport::SpoolBody() {
  if (!Body) Body = std::make_unique<plat::TSpoolStream>();
}

void TPDFEPSExport::BeginPage(double X1, double Y1, double X2, double Y2) {
  Lines.clear();
  ToBody = false;
  if (Body) Body->SetSize(0);
  // No colour is in force at the start: the first colour command is always
  // written, whatever it is.
  CurrentColor.clear();
  SavedColors.clear();
  HasCurrentPoint = false;
  SavedCurrentPoints.clear();
  // Custom colours are listed per page.
  SpotColors.clear();
  // The box encloses the page: the lower-left corner rounds down, the
  // upper-right one up.
  AddLine("%!PS-Adobe-3.0 EPSF-3.0");
  AddLine("%%BoundingBox: " + I(BoxNumber(std::floor(X1))) + I(BoxNumber(std::floor(Y1))) +
          I(BoxNumber(std::ceil(X2))) + I(BoxNumber(std::ceil(Y2))));
  AddLine("%%Creator: (Corvane PDF engine)");
  AddLine("%%DocumentProcessColors: (Cyan) (Magenta) (Yellow) (Black)");
  AddLine("%%EndComments");
  AddLine("%%CorvaneLibrary-Start");
  for (const char* def : {"/c { curveto } def", "/cm { concat } def", "/cp { currentpoint } def", "/f { fill } def",
                          "/f* { eofill } def", "/h { closepath } def", "/j { setlinejoin } def",
                          "/J { setlinecap } def", "/l { lineto } def", "/m { moveto } def",
                          "/M { setmiterlimit } def", "/n { newpath } def", "/q { gsave } def",
                          "/Q { grestore } def", "/s { stroke } def", "/w { setlinewidth } def",
                          "/W { clip } def", "/W* { eoclip } def"})
    AddLine(def);
  AddLine("%%CorvaneLibrary-End");
  // Fills cover the pixels whose centres they hold, as a page is drawn, not
  // every pixel they touch (which makes glyph outlines look bold); readers
  // without the operator skip the line.
  AddLine("/.setfilladjust2 where { pop 0 0 .setfilladjust2 } if");
  // What follows is the page's body: the header stays in Lines, where the
  // page picture and custom colours are added to it at the end.
  ToBody = Body != nullptr;
  WrittenImages.clear();
  GlyphStates.clear();
  GlyphProcsWritten = false;
  GlyphLinear.clear();
  PageBox[0] = X1, PageBox[1] = Y1, PageBox[2] = X2, PageBox[3] = Y2;
  PagePictureUses = 0;
}

namespace {
constexpr const char* kPagePicture = "CorvanePagePicture";
}

void TPDFEPSExport::PaintPagePicture(int32_t Path) {
  SaveState();
  if (Path == 2) AddLine("strokepath");
  if (Path >= 0) {
    Clip(Path == 1 ? 1 : 0);
    NewPath();
  }
  // Back to the page's own space (kept before any of its operators), then
  // the picture over the bounding box.
  AddLine(std::string(kPagePicture) + "Matrix setmatrix");
  SetMatrix(PageBox[2] - PageBox[0], 0, 0, PageBox[3] - PageBox[1], PageBox[0], PageBox[1]);
  // The picture's samples are RGB, whatever colour space the page is in.
  AddLine("/DeviceRGB setcolorspace");
  AddLine("datastreamfor" + std::string(kPagePicture) + " resetfile");
  AddLine("ImageDataDictionaryfor" + std::string(kPagePicture) + " image");
  RestoreState();
  ++PagePictureUses;
}

void TPDFEPSExport::SetPagePicture(const plat::TBitmap& Picture) {
  const auto at = std::find(Lines.begin(), Lines.end(), "%%CorvaneLibrary-End");
  if (at == Lines.end()) return;
  // The uses need the picture's names: an empty picture is one white pixel.
  if (Picture.Width() <= 0 || Picture.Height() <= 0) {
    plat::TBitmap white(1, 1, plat::pf24bit);
    white.Fill(plat::clWhite);
    SetPagePicture(white);
    return;
  }
  const size_t pos = static_cast<size_t>(at - Lines.begin()) + 1;
  // The picture's definitions, made as an image's first use makes them (its
  // painting lines dropped), and the page's matrix as the file starts.
  std::vector<std::string> body;
  body.swap(Lines);
  const bool toBody = ToBody;
  ToBody = false;
  AddLine("/" + std::string(kPagePicture) + "Matrix matrix currentmatrix def");
  DefineImage(Picture, nullptr, false, kPagePicture);
  ToBody = toBody;
  body.insert(body.begin() + static_cast<ptrdiff_t>(pos), Lines.begin(), Lines.end());
  Lines.swap(body);
}

void TPDFEPSExport::EndPage() {
  const auto end = std::find(Lines.begin(), Lines.end(), "%%EndComments");
  if (end != Lines.end() && !SpotColors.empty()) {
    std::vector<std::string> head;
    for (size_t i = 0; i < SpotColors.size(); ++i) {
      const std::string& c = SpotColors[i];
      const size_t open = c.find('('), close = open == std::string::npos ? open : PSStringClose(c, open);
      const std::string name =
          open != std::string::npos && close != std::string::npos ? c.substr(open, close - open + 1) : c;
      head.push_back((i == 0 ? "%%DocumentCustomColors: " : "%%+ ") + name);
    }
    for (size_t i = 0; i < SpotColors.size(); ++i) {
      const std::string& c = SpotColors[i];
      const size_t open = c.find('('), close = open == std::string::npos ? open : PSStringClose(c, open);
      head.push_back((i == 0 ? "%%CMYKCustomColor: " : "%%+ ") +
                     (close != std::string::npos ? c.substr(0, close + 1) : c));
    }
    Lines.insert(end, head.begin(), head.end());
  }
  AddLine("%%EOF");
}

std::string TPDFEPSExport::Text() const {
  std::string out;
  for (const std::string& line : Lines) {
    out += line;
    out += "\r\n";
  }
  if (Body) out += Body->Text();
  return out;
}

void TPDFEPSExport::SaveToStream(plat::TStream& Stream) const {
  if (!Body) {
    Stream.WriteBuffer(Text());
    return;
  }
  std::string head;
  for (const std::string& line : Lines) {
    head += line;
    head += "\r\n";
  }
  Stream.WriteBuffer(head);
  Body->CopyTo(Stream);
}

void TPDFEPSExport::AddLine(std::string Text) {
  if (!Text.empty() && Text.back() == ' ') Text.pop_back();
  if (ToBody) {
    Text += "\r\n";
    Body->WriteBuffer(Text);
    return;
  }
  Lines.push_back(std::move(Text));
}

// ---- operators ----

void TPDFEPSExport::SetMatrix(double a, double b, double c, double d, double e, double f) {
  AddLine("[ " + N(a) + N(b) + N(c) + N(d) + N(e) + N(f) + "] cm");
}
// Painting and newpath end the path; PostScript's gsave keeps it, so a
// restore brings back the current point the save saw.
void TPDFEPSExport::FillPath(bool EvenOdd) {
  AddLine(EvenOdd ? "f*" : "f");
  HasCurrentPoint = false;
}
void TPDFEPSExport::StrokePath() {
  AddLine("s");
  HasCurrentPoint = false;
}
void TPDFEPSExport::SaveState() {
  AddLine("q");
  SavedColors.push_back(CurrentColor);
  SavedCurrentPoints.push_back(HasCurrentPoint);
}
void TPDFEPSExport::RestoreState() {
  AddLine("Q");
  if (!SavedColors.empty()) {
    CurrentColor = SavedColors.back();
    SavedColors.pop_back();
  }
  if (!SavedCurrentPoints.empty()) {
    HasCurrentPoint = SavedCurrentPoints.back();
    SavedCurrentPoints.pop_back();
  }
}
// Caps and joins other than 0 to 2, and miter limits below 1, stop the
// reader (rangecheck): such a cap or join is left out (the one in force
// stays, as on the other canvases), such a limit written as 1.
void TPDFEPSExport::SetLineCap(int32_t Value) {
  if (Value >= 0 && Value <= 2) AddLine(I(Value) + "J");
}
void TPDFEPSExport::SetLineJoin(int32_t Value) {
  if (Value >= 0 && Value <= 2) AddLine(I(Value) + "j");
}
void TPDFEPSExport::SetLineWidth(double Value) { AddLine(N(Value) + "w"); }
void TPDFEPSExport::SetMiterLimit(double Value) { AddLine(N(std::isfinite(Value) ? std::max(Value, 1.0) : 10.0) + "M"); }
// A segment needs a current point (see HasCurrentPoint).
void TPDFEPSExport::CurveToV(double X2, double Y2, double X3, double Y3) {
  if (!HasCurrentPoint) return;
  AddLine("cp " + N(X2) + N(Y2) + N(X3) + N(Y3) + "c");
  PenX = X3, PenY = Y3;
}
void TPDFEPSExport::CurveToY(double X1, double Y1, double X3, double Y3) {
  if (!HasCurrentPoint) return;
  AddLine(N(X1) + N(Y1) + N(X3) + N(Y3) + N(X3) + N(Y3) + "c");
  PenX = X3, PenY = Y3;
}
void TPDFEPSExport::NewPath() {
  AddLine("n");
  HasCurrentPoint = false;
}
void TPDFEPSExport::EndPath() {
  if (HasCurrentPoint) NewPath();
}
void TPDFEPSExport::Clip(int32_t Rule) { AddLine(Rule == 1 ? "W*" : "W"); }

void TPDFEPSExport::SetColor(const std::string& Command) {
  if (Command.find("findcmykcustomcolor") != std::string::npos &&
      std::find(SpotColors.begin(), SpotColors.end(), Command) == SpotColors.end())
    SpotColors.push_back(Command);
  if (Command != CurrentColor) {
    AddLine(Command);
    CurrentColor = Command;
  }
}

// ---- drawing target ----

void TPDFEPSExport::BeginPath() { NewPath(); }
void TPDFEPSExport::MoveTo(double X, double Y) {
  AddLine(N(X) + N(Y) + "m");
  PenX = X, PenY = Y;
  HasCurrentPoint = true;
}
void TPDFEPSExport::LineTo(double X, double Y) {
  if (!HasCurrentPoint) return;
  AddLine(N(X) + N(Y) + "l");
  PenX = X, PenY = Y;
}
void TPDFEPSExport::CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3) {
  if (!HasCurrentPoint) return;
  AddLine(N(X1) + N(Y1) + N(X2) + N(Y2) + N(X3) + N(Y3) + "c");
  PenX = X3, PenY = Y3;
}
void TPDFEPSExport::QuadCurveTo(double CX, double CY, double X, double Y) {
  if (!HasCurrentPoint) return;
  CurveTo(PenX + (CX - PenX) * 2 / 3, PenY + (CY - PenY) * 2 / 3, CX + (X - CX) / 3, CY + (Y - CY) / 3, X, Y);
}
void TPDFEPSExport::ClosePath() { AddLine("h"); }
void TPDFEPSExport::Stroke() { StrokePath(); }
void TPDFEPSExport::Fill() { FillPath(false); }
// The fill keeps the path (under gsave) for the stroke.
void TPDFEPSExport::FillAndStroke() {
  AddLine("q f Q");
  StrokePath();
}

// ---- glyphs ----

void TPDFEPSExport::DefineGlyph(uint32_t Number, const TPDFGenericShape& Outline) {
  if (Number >= GlyphStates.size()) GlyphStates.resize(static_cast<size_t>(Number) + 1, 0);
  // The outline's operators, a few to a line; a segment before the first
  // move is left out (it would stop the reader with nocurrentpoint).
  std::vector<std::string> body;
  std::string line;
  auto add = [&](std::string Op) {
    if (!line.empty() && line.size() + Op.size() > 200) body.push_back(std::move(line)), line.clear();
    if (!line.empty()) line += ' ';
    line += Op;
  };
  bool begun = false;
  double penX = 0, penY = 0;
  for (int32_t i = 0; i < Outline.Count; ++i) {
    const TPDFShapeCommand& k = Outline.Commands[static_cast<size_t>(i)];
    switch (k.Kind) {
      case scMoveTo:
        add(N(k.X1) + N(k.Y1) + "m");
        begun = true, penX = k.X1, penY = k.Y1;
        break;
      case scLineTo:
        if (begun) add(N(k.X1) + N(k.Y1) + "l"), penX = k.X1, penY = k.Y1;
        break;
      case scCurveTo:
        if (begun) add(N(k.X1) + N(k.Y1) + N(k.X2) + N(k.Y2) + N(k.X3) + N(k.Y3) + "c"), penX = k.X3, penY = k.Y3;
        break;
      case scQuadCurveTo:
        if (begun) {
          add(N(penX + (k.X1 - penX) * 2 / 3) + N(penY + (k.Y1 - penY) * 2 / 3) + N(k.X1 + (k.X2 - k.X1) / 3) +
              N(k.Y1 + (k.Y2 - k.Y1) / 3) + N(k.X2) + N(k.Y2) + "c");
          penX = k.X2, penY = k.Y2;
        }
        break;
      case scClosePath:
        if (begun) add("h");
        break;
      default: break;
    }
  }
  if (!begun) {
    GlyphStates[Number] = 2;
    return;
  }
  if (!line.empty()) body.push_back(std::move(line));
  GlyphStates[Number] = 1;
  if (!GlyphProcsWritten) {
    // Gl sets the scale and turn of the glyphs that follow (kept in Ga);
    // Gb puts Ga, with the two numbers before a glyph's procedure as its
    // offset, in front of the current matrix (kept in Gm), Ge brings that
    // back: the outline is placed as the glyph's matrix says and later
    // painting is not changed.
    AddLine("/Gm matrix def /Ga matrix def");
    AddLine("/Gl { Ga 3 3 -1 roll put Ga 2 3 -1 roll put Ga 1 3 -1 roll put Ga 0 3 -1 roll put } bind def");
    AddLine("/Gb { Gm currentmatrix pop Ga 5 3 -1 roll put Ga 4 3 -1 roll put Ga concat } bind def");
    AddLine("/Ge { Gm setmatrix } bind def");
    GlyphProcsWritten = true;
  }
  AddLine("/G" + std::to_string(Number) + " { Gb");
  for (std::string& l : body) AddLine(std::move(l));
  AddLine("Ge } def");
}

void TPDFEPSExport::PlaceGlyph(uint32_t Number, const TPDFMatrix& M) {
  if (Number >= GlyphStates.size() || GlyphStates[Number] != 1) return;
  // Scale and turn with more places than positions: glyph space is a
  // thousand units to the em.
  std::string linear = FloatToPDFNumber(M.a, 7) + " " + FloatToPDFNumber(M.b, 7) + " " + FloatToPDFNumber(M.c, 7) +
                       " " + FloatToPDFNumber(M.d, 7);
  if (linear != GlyphLinear) {
    AddLine(linear + " Gl");
    GlyphLinear = std::move(linear);
  }
  AddLine(N(M.e) + N(M.f) + "G" + std::to_string(Number));
  HasCurrentPoint = true;
}

// ---- images ----

void TPDFEPSExport::DefineImage(const plat::TBitmap& Image, const plat::TBitmap* Mask, bool DecodeZeroOne,
                               const std::string& Name) {
  const bool masked = Mask && Mask->Width() > 0 && Mask->Height() > 0;
  int32_t mw = 0, mh = 0;
  if (masked) {
    // The mask at twice its size, dithered to one bit per pixel (packed as
    // it is made: the doubled mask is never held at full depth).
    mw = Mask->Width() * 2, mh = Mask->Height() * 2;
    const size_t rowBytes = (static_cast<size_t>(mw) + 7) / 8;
    std::string packed(rowBytes * static_cast<size_t>(mh), '\0');
    Dither(
        mw, mh,
        [&](int32_t X, int32_t Y, int32_t* RGB) { RGB[0] = RGB[1] = RGB[2] = GreyAt(*Mask, X / 2, Y / 2); },
        [&](int32_t X, int32_t Y, bool White) {
          if (White) packed[static_cast<size_t>(Y) * rowBytes + static_cast<size_t>(X) / 8] |= static_cast<char>(0x80 >> (X & 7));
        });
    AddLine("currentfile /ASCII85Decode filter /FlateDecode filter");
    AddLine("/ReusableStreamDecode filter");
    AddLine(ASCII85EncodeText(FlateCompressText(packed)));
    AddLine("/maskstreamfor" + Name + " exch def");
  }
  const TSampleLayout s = SampleLayout(Image);
  const int32_t w = Image.Width(), h = Image.Height();
  AddLine("currentfile /ASCII85Decode filter /FlateDecode filter");
  AddLine("/ReusableStreamDecode filter");
  AddLine(ASCII85EncodeText(FlateCompressText(ImageSamples(Image, s))));
  AddLine("/datastreamfor" + Name + " exch def");
  AddLine("/ImageDataDictionaryfor" + Name + " 8 dict def");
  AddLine("ImageDataDictionaryfor" + Name + " begin");
  AddLine("/ImageType 1 def");
  AddLine("/Width " + I(w) + "def");
  AddLine("/Height " + I(h) + "def");
  AddLine(s.Bits == 1 ? "/BitsPerComponent 1 def" : "/BitsPerComponent 8 def");
  AddLine("/DataSource datastreamfor" + Name + " def");
  AddLine("/MultipleDataSources false def");
  AddLine("/ImageMatrix [ " + I(w) + "0 0 " + I(-int64_t{h}) + "0 " + I(h) + "] def");
  if (s.Bits == 1)
    // The samples show their palette: 0 is black unless the palette puts
    // white first. A stencil's samples read the other way round.
    AddLine((DecodeZeroOne || !s.Inverted) ? "/Decode [ 0 1 ] def" : "/Decode [ 1 0 ] def");
  else if (s.Components == 3)
    AddLine("/Decode [ 0 1 0 1 0 1 ] def");
  else
    AddLine("/Decode [ 0 1 ] def");
  AddLine("end");
  if (masked) {
    AddLine("/ImageMaskDictionaryfor" + Name + " 8 dict def");
    AddLine("ImageMaskDictionaryfor" + Name + " begin");
    AddLine("/ImageType 1 def");
    AddLine("/Width " + I(mw) + "def");
    AddLine("/Height " + I(mh) + "def");
    AddLine("/BitsPerComponent 1 def");
    AddLine("/DataSource maskstreamfor" + Name + " def");
    AddLine("/MultipleDataSources false def");
    AddLine("/ImageMatrix [ " + I(mw) + "0 0 " + I(-int64_t{mh}) + "0 " + I(mh) + "] def");
    AddLine("/Decode [ 1 0 ] def");
    AddLine("end");
    AddLine("/MaskedImageDictionaryfor" + Name + " 7 dict def");
    AddLine("MaskedImageDictionaryfor" + Name + " begin");
    AddLine("/ImageType 3 def");
    AddLine("/InterleaveType 3 def");
    AddLine("/MaskDict ImageMaskDictionaryfor" + Name + " def");
    AddLine("/DataDict ImageDataDictionaryfor" + Name + " def");
    AddLine("end");
  }
}

void TPDFEPSExport::DrawImage(const plat::TBitmap& Image, const plat::TBitmap* Mask, bool DecodeZeroOne,
                              const std::string& Name) {
  const bool masked = Mask && Mask->Width() > 0 && Mask->Height() > 0;
  if (std::find(WrittenImages.begin(), WrittenImages.end(), Name) == WrittenImages.end()) {
    DefineImage(Image, Mask, DecodeZeroOne, Name);
    WrittenImages.push_back(Name);
  }
  // The colour space goes with every painting: the one in force where the
  // image was defined may since have been restored or replaced, and a
  // Decode array that does not fit the colour space in force stops the
  // reader (rangecheck).
  AddLine(ColorSpaceLine(SampleLayout(Image)));
  if (masked) {
    AddLine("maskstreamfor" + Name + " resetfile");
    AddLine("datastreamfor" + Name + " resetfile");
    AddLine("MaskedImageDictionaryfor" + Name + " image");
  } else {
    AddLine("datastreamfor" + Name + " resetfile");
    AddLine("ImageDataDictionaryfor" + Name + " image");
  }
  // Setting the colour space made black the colour in force: the next
  // colour command is written whatever it is.
  CurrentColor.clear();
}

std::vector<uint8_t> DitherToMonochrome(const plat::TBitmap& Source) {
  const int32_t w = Source.Width(), h = Source.Height();
  std::vector<uint8_t> out(static_cast<size_t>(std::max(w, 0)) * std::max(h, 0), 0);
  if (Source.PixelFormat() != plat::pf24bit) return out;
  Dither(
      w, h,
      [&](int32_t X, int32_t Y, int32_t* RGB) {
        const uint8_t* p = Source.ScanLine(Y) + 3 * static_cast<size_t>(X);
        RGB[0] = p[2], RGB[1] = p[1], RGB[2] = p[0];
      },
      [&](int32_t X, int32_t Y, bool White) { out[static_cast<size_t>(Y) * w + X] = White ? 1 : 0; });
  return out;
}

}  // namespace engine
