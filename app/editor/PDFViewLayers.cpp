// Object layers of the page editor: placing, drawing, selecting, moving,
// resizing and deleting.
#include "app/editor/PDFViewLayers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "app/foundation/VoUtilsServices.h"
#include "app/foundation/VoUtilsUnit.h"
#include "platform/PlatDateTime.h"
#include "platform/PlatDialogs.h"
#include "platform/PlatFontRuns.h"
#include "platform/PlatImageProc.h"
#include "platform/PlatText.h"

namespace app {

using plat::TColor;
using plat::TLayer;

namespace {

// The least part of a layer, in page-picture pixels, that stays on the page
// while it is dragged (all of a smaller layer).
constexpr int32_t kKeepOnPage = 32;

// Whether a layer picture of W x H pixels can be drawn: a drawing surface
// holds at most 32767 pixels a side, and the 32-bit copy that text and
// shapes are drawn through must fit in a bitmap.
bool LayerPictureFits(int64_t W, int64_t H) {
  // The side tests run first, so the 64-bit product cannot overflow: 32767 * 32767 * 4 is about
  // 4.3 billion. Callers pass or widen to 64 bits because that already exceeds 32 bits.
  constexpr int64_t kSurfaceSide = 32767;
  return W <= kSurfaceSide && H <= kSurfaceSide && W * H * 4 <= plat::kMaxBitmapBytes;
}

// A text too large for any layer picture: the user is told what to change
// rather than which resource ran out.
[[noreturn]] void ThrowTextTooLarge() {
  throw std::runtime_error(GetNLSText(
      76, "The text is too large for the page picture.\r\nChoose a smaller font size or shorter lines."));
}

// A value below the least the editor draws, named by its field's caption.
[[noreturn]] void ThrowBelowLeast(const std::string& Field, int32_t Least) {
  throw std::runtime_error(
      GetNLSText(79, "The value of \"%1\" must be at least %2.", {Field, std::to_string(Least)}));
}

// Whether a content text has anything to draw (more than line breaks).
bool HasText(const std::u16string& Content) { return Content.find_first_not_of(u"\r\n") != std::u16string::npos; }

// The size of a Mark's or Sign's picture at a width ratio of the page
// picture's width PW.
plat::TSize PictureSizeAt(int32_t PW, int32_t Ratio, double AspectRatio) {
  // At PW 2480, Ratio 15 and AspectRatio 0.5 the width is 372 and the height 186. Place repeats
  // this arithmetic for marks and signs, so the two must stay alike or the check would judge a
  // different size from the one drawn.
  const int32_t w = RoundHalfUp(PW * Ratio / 100.0);
  const double h = AspectRatio * w;
  // A picture whose height is beyond any bitmap is as good as none.
  return {w, std::isfinite(h) && h < 1e9 ? RoundHalfUp(h) : -1};
}

// A height of -1 from PictureSizeAt fails here like any other size below one pixel.
bool PictureDrawable(plat::TSize S) { return S.cx >= 1 && S.cy >= 1 && LayerPictureFits(S.cx, S.cy); }

// A Mark's or Sign's picture must come out at least a pixel each way and
// fit a layer: otherwise the ratios that would do are named, or the
// picture's shape is blamed when none would.
void CheckPictureRatio(int32_t PW, int32_t Ratio, double AspectRatio, const std::string& Field) {
  if (PictureDrawable(PictureSizeAt(PW, Ratio, AspectRatio))) return;
  int32_t low = 0, high = 0;
  // Both sides grow with the ratio, so the drawable ratios form one unbroken run: below low the
  // picture vanishes, above high it no longer fits. The first and last hits therefore describe the
  // whole range.
  for (int32_t r = 1; r <= 100; ++r)
    if (PictureDrawable(PictureSizeAt(PW, r, AspectRatio))) {
      if (low == 0) low = r;
      high = r;
    }
  if (low == 0)
    throw std::runtime_error(GetNLSText(
        85, "This picture is too long and narrow to be drawn on this page at any \"%1\".", {Field}));
  throw std::runtime_error(GetNLSText(84, "With this picture on this page, \"%1\" must be from %2 to %3.",
                                      {Field, std::to_string(low), std::to_string(high)}));
}

// The canvas font of an object's font at the page picture's scale.
plat::TFont CanvasFont(const TPropFont& F) { return ObjectFont(F, RoundHalfUp(F.Size * FactorScreenTo300)); }

// An existing plain file (not a folder): what the picture checks ask.
bool UsableFile(const std::string& Path) {
  // stat follows symbolic links, so a link to an existing file passes. Anything that exists and is
  // not a folder is accepted.
  struct stat st {};
  return ::stat(Path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// Strips spaces and control characters, that is every byte up to 0x20, from both ends. The
// unsigned casts keep bytes of 0x80 and above from comparing as negative and being cut off.
std::string Trim(const std::string& S) {
  size_t a = 0, b = S.size();
  while (a < b && static_cast<unsigned char>(S[a]) <= ' ') ++a;
  while (b > a && static_cast<unsigned char>(S[b - 1]) <= ' ') --b;
  return S.substr(a, b - a);
}

// A decimal integer (optional sign, nothing else); false otherwise.
bool ParseInt(const std::string& S, int64_t& V) {
  size_t i = 0;
  if (i < S.size() && (S[i] == '+' || S[i] == '-')) ++i;
  // Refuses an empty text or a lone sign. The limit of 12 digits keeps v far below the 64-bit
  // maximum, so the loop needs no overflow test.
  if (i == S.size() || S.size() - i > 12) return false;
  int64_t v = 0;
  for (size_t k = i; k < S.size(); ++k) {
    if (!std::isdigit(static_cast<unsigned char>(S[k]))) return false;
    v = v * 10 + (S[k] - '0');
  }
  // S[0] exists, because an empty S was refused above. V is written only on success, so callers
  // keep their own default on failure.
  V = S[0] == '-' ? -v : v;
  return true;
}

// Measures text lines as the placing rules do: widest line, line height,
// block height (all 0 for no text). The layer's canvas draws each line in a
// cell of its own font's height, which for some faces is well above the
// measured height: the step takes the larger, so every line drawn fits the
// layer and the page gets the same spacing.
void MeasureLines(const std::u16string& Content, const TPropFont& Font, int32_t& Width, int32_t& LineHeight,
                  int32_t& Height) {
  MeasureTextBlock(Content, Font, Width, LineHeight, Height, FactorScreenTo300);
  // Without text the measured values stand, and no canvas is set up.
  if (Width <= 0 || LineHeight <= 0) return;
  plat::TBitmap scratch(1, 1, plat::pf24bit);
  plat::TCanvas c(scratch);
  c.Font = CanvasFont(Font);
  const std::vector<std::u16string> lines = ContentLines(Content);
  int32_t cell = 0;
  for (const std::u16string& line : lines) {
    // A blank line has no extent of its own, so "Ag" stands in for it and the line still gets a
    // full cell.
    const plat::TSize drawn = c.TextExtent(line.empty() ? std::u16string(u"Ag") : line);
    cell = std::max(cell, drawn.cy);
    Width = std::max(Width, drawn.cx);
  }
  // The block height must follow the new step: three lines measured at 40 but drawn in cells of 46
  // give a height of 138. When the cell is not larger, the measured height is kept.
  if (cell > LineHeight) {
    LineHeight = cell;
    Height = cell * static_cast<int32_t>(lines.size());
  }
}

}  // namespace

// ---- helpers ----

std::string PictureNotFoundText(const std::string& File) {
  return GetNLSText(87, "The picture file \"%1\" cannot be found.", {plat::Utf8ToAnsi(File)});
}

// Alpha counts transparency in percent, the reverse of the layer's alpha byte: 0 gives 255
// (opaque), 50 gives 255 - 127 = 128, and 100 gives 0 (invisible). Values outside 0 to 100 are
// clamped first.
uint8_t ObjectOpacity(int32_t Alpha) {
  Alpha = std::clamp(Alpha, 0, 100);
  return static_cast<uint8_t>(255 - Alpha * 255 / 100);
}

// Turns whatever was typed into a number from 0 to 100 and never reports an error. "250" gives 100
// and "-5" gives 0. A text that is not a plain integer is reduced to its digits, so "15%" gives
// 15, while "abc" has none left and gives 0.
std::string CheckIntegerNumberBounds(const std::string& Text) {
  int64_t v = -1;
  if (!ParseInt(Text, v)) {
    std::string digits;
    for (char c : Text)
      if (std::isdigit(static_cast<unsigned char>(c))) digits += c;
    if (!ParseInt(digits, v)) v = -1;
  }
  return std::to_string(std::clamp<int64_t>(v, 0, 100));
}

// Every channel of the result differs from the original, since no byte equals its own complement.
// That lets RenderLayer paint a background in this color and remove it afterwards without touching
// pixels in the drawing color itself. The mask drops the bits above the 24 color bits.
TColor InverseColor(TColor Color) { return (~Color) & 0xFFFFFF; }

// Uses the same CanvasFont as RenderLayer, so the result is in page-picture pixels and matches the
// text on the layer. The 1 x 1 bitmap only gives the canvas something to measure on.
double LayerTextAscent(const TPropFont& Font) {
  plat::TBitmap scratch(1, 1, plat::pf24bit);
  plat::TCanvas c(scratch);
  c.Font = CanvasFont(Font);
  return c.TextAscent();
}

// PenWidth is in hundredths of a point. A width that rounds to 0 pixels still gives 1, so an
// outline cannot disappear.
int32_t PenWidthPixels(int32_t PenWidth) {
  // The width the pen list names, in points, so the page gets the outline
  // the layer shows.
  return std::max(1, RoundHalfUp(PenWidth / 100.0 / kPointsPer300DpiPixel));
}

// Gives the text that is measured, checked for missing characters and drawn, so these steps agree.
// A partner stamp whose tool has a date format gets the date after its title; an object that is
// not a stamp gives an empty text.
std::u16string StampText(const TDataProperties& P) {
  const auto* s = std::get_if<TPropStamp>(&P.Data);
  if (!s) return {};
  // The stored DateTime is formatted rather than the current time. Place sets it once before
  // measuring, so a later redraw shows the same date the layer was sized for.
  if (P.Origin == doPartner && P.Tool && !P.Tool->DateFormat.empty())
    return s->Title + u" " + plat::AnsiToWide(plat::FormatDateTime(P.Tool->DateFormat, P.Tool->DateTime));
  return s->Title;
}

// Size is taken as given and F.Size is ignored, so each caller chooses the scale. The name goes
// from the ANSI code page through UTF-16 to UTF-8.
plat::TFont ObjectFont(const TPropFont& F, int32_t Size) {
  plat::TFont font;
  font.Name = plat::Utf16ToUtf8(plat::AnsiToWide(F.Name));
  font.Size = Size;
  font.Style = static_cast<uint8_t>((F.Bold ? plat::fsBold : 0) | (F.Italic ? plat::fsItalic : 0));
  return font;
}

// Looks only at text that will be drawn; marks, rectangles and notes give an empty result.
// CheckValues refuses the object when anything comes back.
std::u32string ObjectMissingCharacters(const TDataProperties& P) {
  std::u16string drawn;
  if (const auto* s = std::get_if<TPropSign>(&P.Data)) drawn = s->Content;
  else if (const auto* t = std::get_if<TPropText>(&P.Data)) drawn = t->Content;
  else if (std::get_if<TPropStamp>(&P.Data)) drawn = StampText(P);
  if (drawn.empty()) return {};
  TPropFont font;
  P.GetFont(font);
  // A sign or text holding only line breaks may carry a font size below the least, because
  // CheckValues skips the size test for it. The floor of 1 still gives the font a positive size.
  return plat::MissingCharacters(ObjectFont(font, std::max<int32_t>(font.Size, 1)), drawn);
}

std::string MissingCharactersText(const std::u32string& Characters) {
  // Named by their numbers: no font on this system can show them.
  std::string list;
  for (char32_t c : Characters) {
    // "U+" with up to eight hex digits and the terminator needs 11 bytes, so any 32-bit value
    // fits.
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
    list += (list.empty() ? "" : ", ") + std::string(code);
  }
  return GetNLSText(2502,
                    "No font installed on this system shows these characters of the text: %1.\r\n"
                    "Remove them, or install a font that has them.",
                    {list});
}

// Splits at CR, LF or CR LF, each counting as one break. Blank lines between breaks are kept, but
// a break at the end adds no line: "A\r\n\r\nB\n" gives "A", "" and "B".
std::vector<std::u16string> ContentLines(const std::u16string& Text) {
  std::vector<std::u16string> lines;
  for (size_t start = 0; start < Text.size();) {
    size_t end = Text.find_first_of(u"\r\n", start);
    if (end == std::u16string::npos) end = Text.size();
    lines.push_back(Text.substr(start, end - start));
    start = end;
    // CR is tested before LF so that the pair is skipped as one break. Each pass either skips a
    // break or reaches the end of the text, so the loop always advances.
    if (start < Text.size() && Text[start] == u'\r') ++start;
    if (start < Text.size() && Text[start] == u'\n') ++start;
  }
  return lines;
}

// Replaces the whole picture with one color and one alpha value. The alpha plane takes the
// bitmap's size, so the layer must have its final size before this call.
void FillLayerAlpha(TLayer& L, uint8_t A, TColor Color) {
  L.Bitmap.SetPixelFormat(plat::pf24bit);
  L.Bitmap.Fill(Color);
  L.Alpha.SetSize(L.Bitmap.Width(), L.Bitmap.Height());
  L.Alpha.Fill(A);
}

// Makes every pixel of exactly the Key color transparent and gives all others alpha A. It rewrites
// the alpha of the entire layer, so anything with its own alpha, such as a loaded picture, has to
// come afterwards.
void KeyOutLayerColor(TLayer& L, uint8_t A, TColor Key) {
  L.Bitmap.SetPixelFormat(plat::pf24bit);
  L.Alpha.SetSize(L.Bitmap.Width(), L.Bitmap.Height());
  const uint8_t kr = plat::GetRValue(Key), kg = plat::GetGValue(Key), kb = plat::GetBValue(Key);
  for (int32_t y = 0; y < L.Bitmap.Height(); ++y) {
    uint8_t* p = L.Bitmap.ScanLine(y);
    uint8_t* a = L.Alpha.ScanLine(y);
    for (int32_t x = 0; x < L.Bitmap.Width(); ++x, p += 3) {
      // Pixels are stored blue, green, red. Keyed pixels are also turned white, so the key color
      // does not stay behind in the bitmap.
      if (p[0] == kb && p[1] == kg && p[2] == kr) {
        p[0] = p[1] = p[2] = 255;
        a[x] = 0;
      } else {
        a[x] = A;
      }
    }
  }
}

// Scales the picture to Width x Height and copies it to the top of the layer, centered across.
// Without a Backdrop the picture's own transparency is combined with A; with one, the picture is
// blended onto that color and its pixels all get alpha A. Layer pixels outside the picture's area
// keep what they held, which is how a sign keeps its text.
void LoadLayerImage(TLayer& L, const std::string& File, int32_t Width, int32_t Height, TColor Backdrop,
                    uint8_t A) {
  plat::TBitmap picture;
  LoadUprightPictureFile(plat::Utf8ToUtf16(File), picture, true);
  // With no area to fill or nothing loaded, the layer stays as it was.
  if (Width < 1 || Height < 1 || picture.Empty()) return;
  plat::TBitmap sized(Width, Height, plat::pf32bit);
  plat::StretchDraw(sized, {0, 0, Width, Height}, picture, plat::smNearest);
  L.Bitmap.SetPixelFormat(plat::pf24bit);
  L.Alpha.SetSize(L.Bitmap.Width(), L.Bitmap.Height());
  const int32_t lw = L.Bitmap.Width();
  // A 200 pixel picture on a 300 pixel layer starts at column 50. If the picture is wider than the
  // layer, off is negative and the range test on tx crops both sides.
  const int32_t off = (lw - Width) / 2;
  const bool over = Backdrop != plat::clNone;
  const uint32_t bb = plat::GetBValue(Backdrop), bg = plat::GetGValue(Backdrop), br = plat::GetRValue(Backdrop);
  for (int32_t y = 0; y < std::min(Height, L.Bitmap.Height()); ++y) {
    const uint8_t* s = sized.ScanLine(y);
    uint8_t* d = L.Bitmap.ScanLine(y);
    uint8_t* a = L.Alpha.ScanLine(y);
    for (int32_t x = 0; x < Width; ++x) {
      const int32_t tx = x + off;
      if (tx < 0 || tx >= lw) continue;
      const uint32_t pa = s[4 * x + 3];
      uint8_t* q = d + 3 * tx;
      if (!over) {
        q[0] = s[4 * x];
        q[1] = s[4 * x + 1];
        q[2] = s[4 * x + 2];
        // Scales the layer's opacity by the picture's: pa 255 with A 128 gives 32640 >> 8 = 127,
        // and a fully transparent pixel stays at 0.
        a[tx] = static_cast<uint8_t>(pa * A >> 8);
      } else {
        // The two weights pa and 255 - pa add up to 255, so the sum stays within a byte. With pa
        // 128, a picture value of 200 over a backdrop of 100 gives 100 + 49 = 149.
        q[0] = static_cast<uint8_t>(pa * s[4 * x] / 256 + bb * (255 - pa) / 256);
        q[1] = static_cast<uint8_t>(pa * s[4 * x + 1] / 256 + bg * (255 - pa) / 256);
        q[2] = static_cast<uint8_t>(pa * s[4 * x + 2] / 256 + br * (255 - pa) / 256);
        a[tx] = A;
      }
    }
  }
}

// ---- the layers ----

TViewLayers::TViewLayers(plat::TLayeredView& Image, plat::TWinControl& Window) : image_(Image), window_(Window) {
  // These handlers capture this, so the view and the window must not call them once the object is
  // gone; the destructor clears each one.
  image_.OnMouseDown = [this](plat::TObject*, plat::TMouseButton b, plat::TShiftState s, int32_t x, int32_t y) {
    ImageMouseDown(b, s, x, y);
  };
  image_.OnMouseUp = [this](plat::TObject*, plat::TMouseButton b, plat::TShiftState s, int32_t x, int32_t y) {
    ImageMouseUp(b, s, x, y);
  };
  image_.OnLayerNotify = [this](plat::TObject*, int32_t layer, plat::TLayerEvent e) { ImageLayerNotify(layer, e); };
  // The request is acted on only with the matching tag and a zero LParam; otherwise it just gets
  // the result -1. Zooming and scrolling come back here after ImageMouseDown or
  // DeleteSelectedLayer has switched interaction off.
  window_.SetMessageHandler(WM_VIEW_RESETINTERACT, [this](plat::TMessage& m) {
    if (m.WParam == kViewMessageTag1032 && m.LParam == 0) image_.MouseInteract = plat::miZoom | plat::miScroll;
    m.Result = -1;
  });
  window_.SetMessageHandler(WM_VIEW_RESETFILTER, [this](plat::TMessage& m) {
    if (m.WParam == kViewMessageTag1033 && m.LParam == 0) {
      image_.ZoomFilter = plat::zfBilinear;
      image_.Invalidate();
    }
    m.Result = -1;
  });
}

// The order matters. Handlers go first, so that nothing calls back into a half-destroyed object;
// then the layers, with their pointers cleared; and only then the objects they pointed to. The
// temporary picture files go last, when no layer remains that could be redrawn from them.
TViewLayers::~TViewLayers() {
  image_.OnMouseDown = nullptr;
  image_.OnMouseUp = nullptr;
  image_.OnLayerNotify = nullptr;
  window_.SetMessageHandler(WM_VIEW_RESETINTERACT, nullptr);
  window_.SetMessageHandler(WM_VIEW_RESETFILTER, nullptr);
  // Layer 0 is not an object layer and stays. Removing index 1 repeatedly works because the later
  // layers move down.
  while (image_.LayersCount() > 1) {
    image_.Layers(1).UserData = nullptr;
    image_.LayersRemove(1);
  }
  owned_.clear();
  for (const std::string& f : TempFiles) ::unlink(f.c_str());
  TempFiles.clear();
}

// Posting instead of calling lets the current mouse or placing step finish before the view's mode
// changes. Without a window handle the request is dropped.
void TViewLayers::PostViewMessage(uint32_t Msg, uintptr_t Tag) {
  if (window_.HandleAllocated()) plat::PostMessage(window_.Handle(), Msg, Tag, 0);
}

// Gives null for layer 0 and for an index out of range, so callers can pass an unchecked layer
// number.
TDataProperties* TViewLayers::LayerObject(int32_t Layer) const {
  if (Layer < 1 || Layer >= image_.LayersCount()) return nullptr;
  return static_cast<TDataProperties*>(image_.Layers(Layer).UserData);
}

// True only for objects handed over with ownership; a shared object on a layer gives false.
bool TViewLayers::OwnsLayerObject(int32_t Layer) const {
  const TDataProperties* p = LayerObject(Layer);
  return p && std::any_of(owned_.begin(), owned_.end(), [&](const auto& o) { return o.get() == p; });
}

// Swaps the object behind an existing layer without redrawing it. A layer that has no object is
// left alone, and ownership is not taken then. An object already in owned_ must come with Owned
// false, since a second unique_ptr to it would free it twice.
void TViewLayers::SetLayerObject(int32_t Layer, TDataProperties* Properties, bool Owned) {
  TDataProperties* old = LayerObject(Layer);
  if (!old) return;
  image_.Layers(Layer).UserData = Properties;
  // The new object is on the layer and in the list before the old one is freed, so the layer does
  // not point to a freed object.
  if (Owned && Properties) owned_.emplace_back(Properties);
  if (old != Properties)
    std::erase_if(owned_, [&](const auto& o) { return o.get() == old; });
}

// Takes ownership in every case: if nothing is placed or an error is thrown, the object is
// destroyed.
bool TViewLayers::PlaceDataObject(std::unique_ptr<TDataProperties> Properties) {
  if (!Properties) return false;
  // The reference is taken before the pointer is moved. Moving a unique_ptr leaves the object at
  // the same address, so p stays valid.
  TDataProperties& p = *Properties;
  return Place(p, std::move(Properties));
}

// The layer keeps only a pointer, so the caller's object must outlive the layer or be replaced
// through SetLayerObject.
bool TViewLayers::PlaceDataObject(TDataProperties& Shared) { return Place(Shared, nullptr); }

// Throws a message for the user at the first value that cannot be drawn and changes nothing. The
// font size matters for a sign only when it has text, whereas a stamp is always tested.
void TViewLayers::CheckValues(const TDataProperties& P) const {
  TPropFont font;
  P.GetFont(font);
  if (const auto* m = std::get_if<TPropMark>(&P.Data); m && m->Ratio < kLeastRatio)
    ThrowBelowLeast(RatioName, kLeastRatio);
  if (const auto* s = std::get_if<TPropSign>(&P.Data)) {
    if (s->Ratio < kLeastRatio) ThrowBelowLeast(RatioName, kLeastRatio);
    if (HasText(s->Content) && font.Size < kLeastFontSize) ThrowBelowLeast(FontSizeName, kLeastFontSize);
  }
  if (const auto* t = std::get_if<TPropText>(&P.Data); t && HasText(t->Content) && font.Size < kLeastFontSize)
    ThrowBelowLeast(FontSizeName, kLeastFontSize);
  if (std::get_if<TPropStamp>(&P.Data) && font.Size < kLeastFontSize) ThrowBelowLeast(FontSizeName, kLeastFontSize);
  // A character no installed font shows would come out as a box here and
  // go missing in the page: the user is told which before anything is
  // placed.
  if (const std::u32string missing = ObjectMissingCharacters(P); !missing.empty())
    throw std::runtime_error(MissingCharactersText(missing));
}

// Works in three steps: check the values, work out the layer size for the object's kind, then add,
// draw and select the layer. Gives false when there is nothing to draw and throws when the user
// must change something; in both cases no new layer remains. Measurements such as LineHeight and
// PenPixels are written into the object itself, where RenderLayer and later redraws read them.
bool TViewLayers::Place(TDataProperties& P, std::unique_ptr<TDataProperties> Owned) {
  // The destructor posts the filter reset on every way out, whether by return or by exception.
  struct TPostFilter {
    TViewLayers& self;
    ~TPostFilter() { self.PostViewMessage(WM_VIEW_RESETFILTER, kViewMessageTag1033); }
  } postAtEnd{*this};
  const int32_t pw = image_.BitmapWidth();
  // What the editor cannot draw is refused before anything is placed.
  CheckValues(P);
  // This must precede the switch, which rounds the same sizes without guarding against heights
  // beyond an integer.
  if (const TPropMark* m = P.AsMark()) CheckPictureRatio(pw, m->Ratio, m->AspectRatio, RatioName);
  if (const TPropSign* s = P.AsSign()) CheckPictureRatio(pw, s->Ratio, s->AspectRatio, RatioName);
  int32_t w = 0, h = 0, pen = 0;
  std::vector<std::u16string> lines;
  plat::TSize picture{0, 0};
  switch (P.Kind) {
    case dkMark: {
      TPropMark& m = *P.AsMark();
      w = RoundHalfUp(pw * m.Ratio / 100.0);
      h = RoundHalfUp(m.AspectRatio * w);
      picture = {w, h};
      break;
    }
    case dkSign: {
      TPropSign& s = *P.AsSign();
      const int32_t pic_w = RoundHalfUp(pw * s.Ratio / 100.0);
      const int32_t pic_h = RoundHalfUp(s.AspectRatio * pic_w);
      s.PictureWidth = pic_w;
      // The text block starts directly under the picture, so the picture's height is also the top
      // of the text.
      s.TextTop = pic_h;
      TPropFont font;
      P.GetFont(font);
      int32_t widest = 0, lineHeight = 0, block = 0;
      MeasureLines(s.Content, font, widest, lineHeight, block);
      if (!LayerPictureFits(widest, block)) ThrowTextTooLarge();
      // Zero stands for a sign without text, and is replaced below only when the text has a width.
      s.LineHeight = 0;
      if (widest > 0) {
        w = std::max(pic_w, widest);
        h = pic_h + block;
        s.LineHeight = lineHeight;
        lines = ContentLines(s.Content);
      } else {
        w = pic_w;
        h = pic_h;
      }
      // Matches the offset LoadLayerImage works out from the layer's width, so the stored position
      // is where the picture is drawn: a 200 pixel picture over 300 pixel text sits at 50.
      s.PictureLeft = pic_w < w ? (w - pic_w) / 2 : 0;
      picture = {pic_w, pic_h};
      break;
    }
    case dkRect: {
      TPropRect& r = *P.AsRect();
      // A new rectangle takes a tenth of the page's width and is half as high: 248 x 124 on a
      // picture 2480 wide.
      w = RoundHalfUp(pw / 10.0);
      h = RoundHalfUp(w / 2.0);
      r.PenPixels = PenWidthPixels(r.PenWidth);
      pen = r.PenPixels;
      break;
    }
    case dkText: {
      TPropText& t = *P.AsText();
      TPropFont font;
      P.GetFont(font);
      int32_t lineHeight = 0;
      MeasureLines(t.Content, font, w, lineHeight, h);
      t.LineHeight = lineHeight;
      if (static_cast<int64_t>(w) * h == 0) return false;  // an empty text is not placed
      if (!LayerPictureFits(w, h)) ThrowTextTooLarge();
      lines = ContentLines(t.Content);
      break;
    }
    case dkNote:
      w = NotePictureSize.cx;
      h = NotePictureSize.cy;
      break;
    case dkStamp: {
      TPropStamp& s = *P.AsStamp();
      // The time is fixed before StampText is measured, because the date is part of the text that
      // decides the width.
      if (P.Origin == doPartner && P.Tool && !P.Tool->DateFormat.empty()) P.Tool->DateTime = plat::Now();
      TPropFont font;
      P.GetFont(font);
      int32_t tw = 0, th = 0;
      MeasureTextLine(StampText(P), font, tw, th, FactorScreenTo300);
      pen = RoundHalfUp(s.Size * FactorScreenTo300 / 3);
      if (tw < 0 || th < 0) {
        w = 100;
        h = 50;
      } else {
        // Each side gets a third of the font size for the border plus 5 for spacing, then the
        // scale is applied. At size 12 that is (4 + 5) * 2 = 18 before scaling.
        const int32_t margin = RoundHalfUp((s.Size / 3.0 + 5) * 2 * FactorScreenTo300);
        if (!LayerPictureFits(int64_t{margin} + tw, int64_t{margin} + th)) ThrowTextTooLarge();
        w = margin + tw;
        h = margin + th;
      }
      break;
    }
    default: w = 0; break;
  }
  if (w < 1 || h < 1) return false;

  const int32_t index = image_.LayersAdd();
  TLayer& layer = image_.Layers(index);
  const plat::TRect vis = image_.VisibleBitmapRect();
  // Centers the layer in the part of the page now in view. With the view starting at 100 and 800
  // wide, a 200 pixel layer starts at 400.
  layer.PosX = vis.Left + RoundHalfUp((vis.Width() - w) / 2.0);
  layer.PosY = vis.Top + RoundHalfUp((vis.Height() - h) / 2.0);
  layer.Selectable = true;
  layer.VisibleBox = true;
  layer.Opacity = 255;
  layer.UserData = &P;
  if (Owned) owned_.push_back(std::move(Owned));
  try {
    layer.SetSize(w, h);
    RenderLayer(P, index, pen, lines, picture);
  } catch (...) {
    // A picture that cannot be read, or a layer too large for memory,
    // leaves no layer.
    layer.UserData = nullptr;
    image_.LayersRemove(index);
    std::erase_if(owned_, [&](const auto& o) { return o.get() == &P; });
    // SelectedLayer still holds the earlier selection, because it changes only after drawing has
    // succeeded; the view returns to that layer.
    image_.SetLayersCurrent(SelectedLayer < image_.LayersCount() ? SelectedLayer : 0);
    throw;
  }
  SelectedLayer = index;
  LayerSelected = true;
  image_.SetLayersCurrent(index);
  image_.MouseInteract = P.Resizable ? plat::miMoveLayers | plat::miResizeLayers : plat::miMoveLayers;
  image_.Invalidate();
  return true;
}

// Draws the layer afresh from the object's properties at the layer's present size. The caller
// supplies what depends on measuring: pen width, text lines and picture size. Position and
// selection are not touched.
void TViewLayers::RenderLayer(TDataProperties& P, int32_t Layer, int32_t PenPixels,
                              const std::vector<std::u16string>& Lines, plat::TSize PictureSize) {
  TLayer& L = image_.Layers(Layer);
  const int32_t w = L.Width(), h = L.Height();
  // The layer's size can differ from its bitmap's, and all drawing below assumes that w and h are
  // the bitmap's sides.
  if (L.Bitmap.Width() != w || L.Bitmap.Height() != h) L.SetSize(w, h);
  // Paints the text on a background of its inverse color and returns that color, so that the
  // caller can key the background out. Until then the whole layer has alpha 0.
  auto drawText = [&](const TPropFont& font, int32_t top, int32_t lineHeight) {
    const TColor inverse = InverseColor(font.Color);
    FillLayerAlpha(L, 0, inverse);
    {
      plat::TCanvas c(L.Bitmap);
      c.Brush.Color = inverse;
      c.Brush.Style = plat::bsSolid;
      c.Font = CanvasFont(font);
      c.FontColor = font.Color;
      int32_t y = top;
      for (const std::u16string& line : Lines) {
        c.TextOut(0, y, line);
        y += lineHeight;
      }
      // The drawing has to reach the bitmap before KeyOutLayerColor reads its pixels.
      c.Flush();
    }
    return inverse;
  };
  switch (P.Kind) {
    case dkMark: {
      const TPropMark& m = *P.AsMark();
      LoadLayerImage(L, m.ImageFile, PictureSize.cx, PictureSize.cy, plat::clNone, ObjectOpacity(m.Alpha));
      break;
    }
    case dkSign: {
      const TPropSign& s = *P.AsSign();
      TPropFont font;
      P.GetFont(font);
      const uint8_t o = ObjectOpacity(s.Alpha);
      const TColor inverse = drawText(font, s.TextTop, s.LineHeight);
      // Keying comes before the picture is loaded. The other way round it would overwrite the
      // picture's own transparency with one opacity.
      KeyOutLayerColor(L, o, inverse);
      LoadLayerImage(L, s.ImageFile, PictureSize.cx, PictureSize.cy, plat::clNone, o);
      break;
    }
    case dkRect: {
      const TPropRect& r = *P.AsRect();
      const uint8_t o = ObjectOpacity(r.Alpha);
      const bool fill = r.FillColor != plat::clNone;
      const TColor inverse = InverseColor(r.BorderColor);
      if (!fill) {
        FillLayerAlpha(L, 0, inverse);
      } else {
        L.Bitmap.Fill(plat::clWhite);
        // After the white fill no pixel is black, so this call simply gives the whole layer the
        // opacity o. The rectangle is then drawn over it.
        KeyOutLayerColor(L, o, plat::clBlack);
      }
      {
        plat::TCanvas c(L.Bitmap);
        c.Pen.Style = plat::psSolid;
        c.Pen.Width = PenPixels;
        c.Pen.Color = r.BorderColor;
        c.Brush.Style = plat::bsSolid;
        // Without a fill color the inside gets the inverse of the border color and is keyed out
        // below, which leaves only the border visible.
        c.Brush.Color = fill ? r.FillColor : inverse;
        // The pen is centered on the rectangle's edge, so the inset of half its width plus a pixel
        // keeps the line inside the layer. A pen of 6 puts the corners at 4, 4 and w - 4, h - 4.
        const int32_t half = PenPixels / 2;
        c.Rectangle(half + 1, half + 1, w - half - 1, h - half - 1);
        c.Flush();
      }
      if (!fill) KeyOutLayerColor(L, o, inverse);
      break;
    }
    case dkText: {
      const TPropText& t = *P.AsText();
      TPropFont font;
      P.GetFont(font);
      const TColor inverse = drawText(font, 0, t.LineHeight);
      KeyOutLayerColor(L, ObjectOpacity(t.Alpha), inverse);
      break;
    }
    case dkNote: {
      const TPropNote& n = *P.AsNote();
      // The note's color shows through the transparent parts of the icon, and the layer itself is
      // fully opaque.
      LoadLayerImage(L, ImagesFolder + "ZRV_Note.png", NotePictureSize.cx, NotePictureSize.cy, n.Color, 255);
      break;
    }
    case dkStamp: {
      const TPropStamp& s = *P.AsStamp();
      TPropFont font;
      P.GetFont(font);
      // A stamp's background belongs to it, so one opacity covers the whole layer and nothing is
      // keyed out.
      FillLayerAlpha(L, ObjectOpacity(s.Alpha), plat::clBlack);
      plat::TCanvas c(L.Bitmap);
      c.Pen.Style = plat::psSolid;
      c.Pen.Width = PenPixels;
      c.Pen.Color = s.Color;
      c.Brush.Style = plat::bsSolid;
      c.Brush.Color = s.BackColor;
      const int32_t half = PenPixels / 2;
      c.Rectangle(half + 1, half + 1, w - half - 1, h - half - 1);
      // A clear brush keeps the text from painting a box over the background just drawn.
      c.Brush.Style = plat::bsClear;
      c.Font = CanvasFont(font);
      c.FontColor = s.Color;
      const std::u16string text = StampText(P);
      // The text is centered by its extent on this canvas, so a difference from the size measured
      // in Place is split between both sides.
      const plat::TSize ext = c.TextExtent(text);
      c.TextOut((w - ext.cx) / 2, (h - ext.cy) / 2, text);
      c.Flush();
      break;
    }
    default: break;
  }
  image_.Invalidate();
}

// Searches from the topmost layer down, so the upper of two overlapping layers wins. Gives 0 when
// no object layer is near the point.
int32_t TViewLayers::LayerAtPoint(int32_t X, int32_t Y) const {
  // The tolerance shrinks as the zoom grows: 5 pixels at a zoom of 100, 10 at 50, and 2 at 200.
  // The right and bottom edges get 5 more, so a layer at 100 that is 50 wide is hit from 95 up to
  // 159 at zoom 100.
  const int32_t t = static_cast<int32_t>(500 / image_.Zoom());
  for (int32_t i = image_.LayersCount() - 1; i >= 1; --i) {
    const TLayer& L = image_.Layers(i);
    if (L.PosX - t <= X && X < L.PosX + L.Width() + t + 5 && L.PosY - t <= Y && Y < L.PosY + L.Height() + t + 5)
      return i;
  }
  return 0;
}

// Selects the layer under the pointer and sets what the mouse may do with it. X and Y are screen
// coordinates and are converted to page-picture pixels for the search.
void TViewLayers::ImageMouseDown(plat::TMouseButton, plat::TShiftState, int32_t X, int32_t Y) {
  const int32_t l = LayerAtPoint(image_.XScr2Bmp(X), image_.YScr2Bmp(Y));
  LayerSelected = l > 0;
  if (l == SelectedLayer) return;
  if (l > 0) {
    const TDataProperties* p = LayerObject(l);
    const plat::TMouseInteract want =
        p && p->Resizable ? plat::miMoveLayers | plat::miResizeLayers : plat::miMoveLayers;
    if (image_.MouseInteract != want) image_.MouseInteract = want;
  } else {
    // The press that leaves a layer for the page switches interaction off; ImageMouseUp sees the 0
    // and asks for zooming and scrolling again.
    image_.MouseInteract = 0;
  }
  image_.SetLayersCurrent(l);
  SelectedLayer = l;
}

void TViewLayers::ImageMouseUp(plat::TMouseButton Button, plat::TShiftState, int32_t X, int32_t Y) {
  if (image_.MouseInteract == 0) PostViewMessage(WM_VIEW_RESETINTERACT, kViewMessageTag1032);
  PostViewMessage(WM_VIEW_RESETFILTER, kViewMessageTag1033);
  TDataProperties* p = LayerSelected ? LayerObject(SelectedLayer) : nullptr;
  // Partner objects are not reported here, though a right click still opens the layer menu for
  // them below.
  if (p && p->Origin != doPartner && OnShowObject) OnShowObject(*p);
  if (Button == plat::mbRight && p && OnLayerMenu) {
    const plat::TPoint s = image_.ClientToScreen({X, Y});
    OnLayerMenu(s.X, s.Y);
  }
}

void TViewLayers::KeepOnPage(TLayer& L) const {
  const int32_t pw = image_.BitmapWidth(), ph = image_.BitmapHeight();
  // Including the layer and page sides in the minimum keeps each lower bound at or below its upper
  // one, as clamp requires. A layer 200 wide on a page 2480 wide may stand from -168 to 2448, and
  // one 10 wide from 0 to 2470.
  const int32_t kx = std::min({kKeepOnPage, L.Width(), pw}), ky = std::min({kKeepOnPage, L.Height(), ph});
  L.PosX = std::clamp(L.PosX, kx - L.Width(), pw - kx);
  L.PosY = std::clamp(L.PosY, ky - L.Height(), ph - ky);
}

void TViewLayers::MoveLayer(int32_t Layer, int32_t X, int32_t Y) {
  if (Layer < 1 || Layer >= image_.LayersCount()) return;
  TLayer& L = image_.Layers(Layer);
  L.PosX = X;
  L.PosY = Y;
  KeepOnPage(L);
  image_.Invalidate();
}

// Moves are only limited to the page. A resize also redraws marks and rectangles from their
// properties, so they are not left as stretched pixels.
void TViewLayers::ImageLayerNotify(int32_t Layer, plat::TLayerEvent Event) {
  TDataProperties* p = LayerObject(Layer);
  if (!p) return;
  TLayer& L = image_.Layers(Layer);
  if (Event == plat::leMoving || Event == plat::leMoved) {
    KeepOnPage(L);
    return;
  }
  if (Event != plat::leResized || !p->Resizable) return;
  if (p->Kind == dkMark) {
    const TPropMark& m = *p->AsMark();
    int32_t w = L.Width(), h = L.Height();
    if (m.AspectRatio > 0) {
      // The side with the smaller share of the page decides, and the other follows the picture's
      // shape. On a page of 2000 x 3000 with AspectRatio 0.5, a drag to 600 x 150 gives shares of
      // 0.3 and 0.05, so the height stays and the width becomes 300.
      const double fw = static_cast<double>(w) / image_.BitmapWidth();
      const double fh = static_cast<double>(h) / image_.BitmapHeight();
      if (fw > fh) w = std::max(1, RoundHalfUp(h / m.AspectRatio));
      else h = std::max(1, RoundHalfUp(m.AspectRatio * w));
    }
    L.SetSize(w, h);
    // The picture file is read again for each resize, so it must exist for as long as its layer
    // does.
    RenderLayer(*p, Layer, 0, {}, {w, h});
  } else if (p->Kind == dkRect) {
    L.SetSize(L.Width(), L.Height());
    // The pen width set when the rectangle was placed is kept, so resizing does not thicken or
    // thin the border.
    RenderLayer(*p, Layer, p->AsRect()->PenPixels, {}, {0, 0});
  }
  KeepOnPage(L);
}

void TViewLayers::DeleteSelectedLayer() {
  if (ObjectLayerCount() < 1 || !LayerSelected || SelectedLayer < 1 || SelectedLayer >= image_.LayersCount()) return;
  // The pointer is read before it is cleared, as it is needed to find the object in owned_. An
  // owned object is freed only after its layer is gone; a shared one stays with its owner.
  TDataProperties* p = LayerObject(SelectedLayer);
  image_.Layers(SelectedLayer).UserData = nullptr;
  image_.LayersRemove(SelectedLayer);
  std::erase_if(owned_, [&](const auto& o) { return o.get() == p; });
  LayerSelected = false;
  SelectedLayer = 0;
  image_.SetLayersCurrent(0);
  image_.MouseInteract = 0;
  PostViewMessage(WM_VIEW_RESETINTERACT, kViewMessageTag1032);
  PostViewMessage(WM_VIEW_RESETFILTER, kViewMessageTag1033);
}

// Returns the path of a PNG made from the chosen file, or an empty string if the dialog is
// cancelled. Throws when the name is blank, the file is missing or no picture can be made from it.
std::string TViewLayers::ChooseLayerPicture(bool Sign, bool Extract) {
  plat::TOpenPictureDialog dialog(nullptr);
  dialog.Filter =
      "All (*.png;*.jpg;*.jpeg;*.bmp)|*.png;*.jpg;*.jpeg;*.bmp|Bitmaps (*.bmp)|*.bmp|Portable Network Graphics "
      "(*.png)|*.png|JPEG Image File (*.jpg;*.jpeg)|*.jpg;*.jpeg";
  if (!dialog.Execute()) return {};
  const std::string file = Trim(dialog.FileName);
  if (file.empty()) throw std::runtime_error(UnspecifiedImageText);
  if (!UsableFile(file)) throw std::runtime_error(PictureNotFoundText(file));
  const std::string target = WorkFolder("AddPicture") + (Sign ? "Sign." : "Mark.") + GetTimeStamp() + ".png";
  // A sign always goes through extraction, a mark only on request; otherwise the picture is just
  // converted. Extraction that fails by result or by exception gives the same message, while an
  // error from the conversion passes through unchanged.
  if (Sign || Extract) {
    bool ok = false;
    try {
      ok = ExtractSignatureImage(plat::Utf8ToUtf16(file), plat::Utf8ToUtf16(target), 64, 25);
    } catch (const std::exception&) {
      ok = false;
    }
    if (!ok) throw std::runtime_error(InvalidImageText);
  } else {
    ConvertImageToPNG(plat::Utf8ToUtf16(file), plat::Utf8ToUtf16(target), false);
  }
  // Recorded only once the file has been made; the destructor deletes it with the others.
  TempFiles.push_back(target);
  return target;
}

}  // namespace app
