// The canvas's lines, rounded rectangles and text. Text goes through cairo's
// font selection (fontconfig) at the font's pixel size for 96 dpi; texts are
// Windows-1252 bytes or UTF-16 and become UTF-8 for cairo. Characters the
// font lacks are drawn in the installed font that holds them; a line is
// drawn in reading order, each piece that shaping changes from HarfBuzz's
// glyphs (PlatShaping).
#include <cairo-ft.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/PlatCairo.h"
#include "platform/PlatFontRuns.h"
#include "platform/PlatGDI.h"
#include "platform/PlatShaping.h"
#include "platform/PlatText.h"

namespace plat {
namespace {

// An empty Family means the font's own name. The choice stays on cr, so callers that pick a
// substitute family must select the font again afterwards, as ForEachRun and PlainPiece do. The
// size is kept at 1 or more because a zero size makes cairo's font matrix singular.
void SelectFont(cairo_t* cr, const TFont& Font, const std::string& Family = std::string()) {
  cairo_select_font_face(cr, Family.empty() ? Font.Name.c_str() : Family.c_str(),
                         (Font.Style & fsItalic) ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                         (Font.Style & fsBold) ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, std::max(1, Font.PixelsPerEm()));
}

// A context on a 1 by 1 surface for measuring.
struct TMeasureContext {
  // Surface is declared first because members are initialised in declaration order and
  // cairo_create needs it.
  cairo_surface_t* Surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
  cairo_t* Cr = cairo_create(Surface);
  ~TMeasureContext() {
    cairo_destroy(Cr);
    cairo_surface_destroy(Surface);
  }
};

int32_t LineHeight(cairo_t* cr) {
  cairo_font_extents_t fe;
  cairo_font_extents(cr, &fe);
  // Rounded up so that stacked lines do not overlap: ascent 11.2 and descent 3.1 give 15.
  return static_cast<int32_t>(std::ceil(fe.ascent + fe.descent));
}

// Walks the runs of Text by the family that draws them, with the run's
// font selected on cr (the font itself selected again afterwards).
template <typename F>
void ForEachRun(cairo_t* cr, const TFont& Font, const std::u16string& Text, F&& Take) {
  const std::vector<TFontRun> runs = FontRuns(Font, Text);
  for (const TFontRun& run : runs) {
    if (!run.Family.empty()) SelectFont(cr, Font, run.Family);
    // Run offsets count UTF-16 units, so the cut is made before converting to UTF-8.
    Take(Utf16ToUtf8(Text.substr(run.Start, run.Length)));
    if (!run.Family.empty()) SelectFont(cr, Font);
  }
}

bool AnyShaped(const std::vector<TLinePiece>& Pieces) {
  for (const TLinePiece& p : Pieces)
    if (p.Shaped) return true;
  return false;
}

// The pieces of a line with the glyphs of its shaped ones (empty for the
// others).
struct TLaidOutLine {
  std::vector<TLinePiece> Pieces;
  std::vector<std::vector<TShapedGlyph>> Glyphs;
  bool Shaped = false;
};

// Glyphs stays empty when no piece needs shaping, which sends Advance and DrawText down the
// ForEachRun path; otherwise it runs parallel to Pieces, index for index.
TLaidOutLine LayOut(const TFont& Font, const std::u16string& Text) {
  TLaidOutLine l;
  l.Pieces = LayOutLine(Font, Text);
  l.Shaped = AnyShaped(l.Pieces);
  if (!l.Shaped) return l;
  l.Glyphs.resize(l.Pieces.size());
  for (size_t i = 0; i < l.Pieces.size(); ++i) {
    const TLinePiece& p = l.Pieces[i];
    if (p.Shaped)
      ShapeText(RunFont(Font, p.Family), std::u16string_view(Text).substr(p.Start, p.Length), p.RightToLeft,
                l.Glyphs[i]);
  }
  return l;
}

// A piece drawn character by character, measured (and drawn when Draw) at
// the current point, which it moves on.
double PlainPiece(cairo_t* cr, const TFont& Font, const std::u16string& Text, const TLinePiece& P, bool Draw) {
  if (!P.Family.empty()) SelectFont(cr, Font, P.Family);
  const std::string utf8 = Utf16ToUtf8(Text.substr(P.Start, P.Length));
  cairo_text_extents_t te;
  cairo_text_extents(cr, utf8.c_str(), &te);
  // cairo_show_text moves the current point itself; with Draw false nothing moves, and the caller
  // adds up the returned advance instead.
  if (Draw) cairo_show_text(cr, utf8.c_str());
  if (!P.Family.empty()) SelectFont(cr, Font);
  return te.x_advance;
}

// Shaped glyphs drawn at the current point in the installed face they were
// shaped in, the current point moved past them.
void DrawShapedPiece(cairo_t* cr, const TFont& Font, const std::vector<TShapedGlyph>& Glyphs) {
  // Glyph offsets and advances are in ems, hence the factor em. If no installed font matches,
  // nothing is drawn, yet the point still moves on, so the pieces after it keep their places.
  double x = 0, y = 0;
  if (cairo_has_current_point(cr)) cairo_get_current_point(cr, &x, &y);
  const double em = std::max(1, Font.PixelsPerEm());
  TInstalledFont installed;
  FcPattern* pattern = MatchInstalledFont(Font, installed) ? FcPatternCreate() : nullptr;
  if (pattern) {
    FcPatternAddString(pattern, FC_FILE, reinterpret_cast<const FcChar8*>(installed.File.c_str()));
    FcPatternAddInteger(pattern, FC_INDEX, installed.Face);
    if ((Font.Style & fsBold) && installed.Embolden) FcPatternAddBool(pattern, FC_EMBOLDEN, FcTrue);
    cairo_font_face_t* face = cairo_ft_font_face_create_for_pattern(pattern);
    FcPatternDestroy(pattern);
    cairo_save(cr);
    cairo_set_font_face(cr, face);
    // The shear is negative because y grows downwards: at em 20, a point one em above the baseline
    // has y = -1 and shifts right by 4 pixels.
    cairo_matrix_t m;
    // A face without an italic is slanted, as the screen shows it.
    cairo_matrix_init(&m, em, 0, (Font.Style & fsItalic) && installed.Oblique ? -0.2 * em : 0, em, 0, 0);
    cairo_set_font_matrix(cr, &m);
    std::vector<cairo_glyph_t> glyphs;
    glyphs.reserve(Glyphs.size());
    double pen = x;
    for (const TShapedGlyph& g : Glyphs) {
      // A positive YOffset raises the glyph, so it is subtracted from cairo's downward y.
      glyphs.push_back({g.Glyph, pen + g.XOffset * em, y - g.YOffset * em});
      pen += g.XAdvance * em;
    }
    cairo_show_glyphs(cr, glyphs.data(), static_cast<int>(glyphs.size()));
    cairo_restore(cr);
    cairo_font_face_destroy(face);
  }
  // PlainPiece draws at the current point, so it is set to the end of these glyphs by hand.
  cairo_move_to(cr, x + ShapedAdvance(Glyphs) * em, y);
}

// Sums in floating point and rounds once at the end, so a line of many pieces does not gather
// rounding errors: 10.4 + 10.4 gives 21, not 20. PlainPiece is asked only to measure here.
int32_t Advance(cairo_t* cr, const TFont& Font, const std::u16string& Text) {
  if (Text.empty()) return 0;
  double x = 0;
  const TLaidOutLine line = LayOut(Font, Text);
  if (line.Shaped) {
    for (size_t i = 0; i < line.Pieces.size(); ++i)
      x += line.Pieces[i].Shaped ? ShapedAdvance(line.Glyphs[i]) * std::max(1, Font.PixelsPerEm())
                                 : PlainPiece(cr, Font, Text, line.Pieces[i], false);
    return static_cast<int32_t>(std::lround(x));
  }
  ForEachRun(cr, Font, Text, [&](const std::string& Utf8) {
    cairo_text_extents_t te;
    cairo_text_extents(cr, Utf8.c_str(), &te);
    x += te.x_advance;
  });
  return static_cast<int32_t>(std::lround(x));
}

// Removes accelerator marks: "&&" stands for "&", a lone "&" marks the next
// character.
std::u16string StripPrefix(const std::u16string& Text) {
  std::u16string out;
  for (size_t i = 0; i < Text.size(); ++i) {
    // Skipping the mark lets the next character through whatever it is: "R&&D" becomes "R&D" and
    // "&File" becomes "File". A mark at the very end has nothing after it and is dropped.
    if (Text[i] == u'&' && i + 1 < Text.size()) ++i;
    else if (Text[i] == u'&') continue;
    out += Text[i];
  }
  return out;
}

// Single joins the text by dropping line breaks without putting a space in their place. Otherwise
// CR, LF and CR LF each end one line, so "a", CR LF, "b" gives two lines, and a trailing break
// gives a last empty one. At least one line is returned, even for empty text.
std::vector<std::u16string> SplitLines(const std::u16string& Text, bool Single) {
  std::vector<std::u16string> lines;
  if (Single) {
    std::u16string one;
    for (char16_t c : Text)
      if (c != u'\r' && c != u'\n') one += c;
    lines.push_back(one);
    return lines;
  }
  std::u16string cur;
  for (size_t i = 0; i < Text.size(); ++i) {
    if (Text[i] == u'\r' || Text[i] == u'\n') {
      lines.push_back(cur);
      cur.clear();
      if (Text[i] == u'\r' && i + 1 < Text.size() && Text[i + 1] == u'\n') ++i;
    } else {
      cur += Text[i];
    }
  }
  lines.push_back(cur);
  return lines;
}

// Greedy word wrap of one line to Width pixels.
void Wrap(cairo_t* cr, const TFont& Font, const std::u16string& Line, int32_t Width,
          std::vector<std::u16string>& Out) {
  std::u16string cur;
  size_t i = 0;
  while (i < Line.size()) {
    size_t j = Line.find(u' ', i);
    // A word keeps the space after it, and that space counts towards the width. A word wider than
    // Width is not split: it gets a line of its own.
    std::u16string word = Line.substr(i, j == std::u16string::npos ? std::u16string::npos : j - i + 1);
    i = j == std::u16string::npos ? Line.size() : j + 1;
    if (!cur.empty() && Advance(cr, Font, cur + word) > Width) {
      Out.push_back(cur);
      cur.clear();
    }
    cur += word;
  }
  // Runs for an empty Line too, so blank lines keep their height.
  Out.push_back(cur);
}

}  // namespace

// Measures the text as one line: breaks are not split here, and the height is that of a single
// line.
TSize MeasureText(const TFont& Font, const std::u16string& Text) {
  TMeasureContext m;
  SelectFont(m.Cr, Font);
  return {Advance(m.Cr, Font, Text), LineHeight(m.Cr)};
}

TSize MeasureText(const TFont& Font, const std::string& Text) { return MeasureText(Font, AnsiToWide(Text)); }

void TCanvas::MoveTo(int32_t X, int32_t Y) {
  MoveToEx(Handle(), X, Y, nullptr);
  penPos_ = {X, Y};
}

void TCanvas::LineTo(int32_t X, int32_t Y) {
  plat::LineTo(Handle(), X, Y);
  penPos_ = {X, Y};
}

void TCanvas::Rectangle(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) {
  plat::Rectangle(Handle(), Left, Top, Right, Bottom);
}

// The path is one loop of four quarter arcs; cairo_arc joins each to the end of the one before
// with a straight edge. Each corner is a unit circle under its own scale, undone before stroking,
// so the pen stays evenly wide on elliptical corners.
void TCanvas::RoundRect(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom, int32_t CornerW, int32_t CornerH) {
  Handle();
  cairo_t* cr = BeginDCDraw(dc_);
  if (!cr) return;
  // The outline runs through pixel centres, inside the rectangle.
  const double l = Left + 0.5, t = Top + 0.5, r = Right - 0.5, b = Bottom - 0.5;
  // Radii stop at half the side: a box from 1 to 14 with CornerW 13 has l = 1.5 and r = 13.5, so
  // rx = min(6.5, 6) = 6 and the sides close into a circle.
  const double rx = std::min(CornerW / 2.0, (r - l) / 2), ry = std::min(CornerH / 2.0, (b - t) / 2);
  cairo_new_path(cr);
  cairo_save(cr);
  cairo_translate(cr, l + rx, t + ry);
  // A zero scale would give a singular matrix and put the context into an error state, hence the
  // floor of 0.01 for square corners.
  cairo_scale(cr, std::max(rx, 0.01), std::max(ry, 0.01));
  cairo_arc(cr, 0, 0, 1, M_PI, 1.5 * M_PI);
  cairo_restore(cr);
  cairo_save(cr);
  cairo_translate(cr, r - rx, t + ry);
  cairo_scale(cr, std::max(rx, 0.01), std::max(ry, 0.01));
  cairo_arc(cr, 0, 0, 1, 1.5 * M_PI, 2 * M_PI);
  cairo_restore(cr);
  cairo_save(cr);
  cairo_translate(cr, r - rx, b - ry);
  cairo_scale(cr, std::max(rx, 0.01), std::max(ry, 0.01));
  cairo_arc(cr, 0, 0, 1, 0, 0.5 * M_PI);
  cairo_restore(cr);
  cairo_save(cr);
  cairo_translate(cr, l + rx, b - ry);
  cairo_scale(cr, std::max(rx, 0.01), std::max(ry, 0.01));
  cairo_arc(cr, 0, 0, 1, 0.5 * M_PI, M_PI);
  cairo_restore(cr);
  cairo_close_path(cr);
  if (Brush.Style == bsSolid) {
    cairo_set_source_rgb(cr, GetRValue(Brush.Color) / 255.0, GetGValue(Brush.Color) / 255.0,
                         GetBValue(Brush.Color) / 255.0);
    // Keeps the path for the stroke below.
    cairo_fill_preserve(cr);
  }
  if (Pen.Style != psClear) {
    cairo_set_source_rgb(cr, GetRValue(Pen.Color) / 255.0, GetGValue(Pen.Color) / 255.0, GetBValue(Pen.Color) / 255.0);
    cairo_set_line_width(cr, std::max(1, Pen.Width));
    cairo_stroke(cr);
  }
  cairo_new_path(cr);
  EndDCDraw(dc_, cr);
}

void TCanvas::TextOut(int32_t X, int32_t Y, const std::string& Text) { TextOut(X, Y, AnsiToWide(Text)); }

void TCanvas::TextOut(int32_t X, int32_t Y, const std::u16string& Text) {
  // The size of the box does not matter, since DT_NOCLIP turns clipping off and the text sits at
  // its top left. DT_NOCLIP with DT_SINGLELINE is also what makes DrawText fill the background
  // with a solid brush.
  TRect r{X, Y, X + 100000, Y + 100000};
  DrawText(Text, r, DT_NOPREFIX | DT_SINGLELINE | DT_NOCLIP);
}

TSize TCanvas::TextExtent(const std::string& Text) { return TextExtent(AnsiToWide(Text)); }

TSize TCanvas::TextExtent(const std::u16string& Text) {
  if (!dc_) CreateHandle();
  Changing();
  return MeasureText(Font, Text);
}

double TCanvas::TextAscent() {
  TMeasureContext m;
  SelectFont(m.Cr, Font);
  cairo_font_extents_t fe;
  cairo_font_extents(m.Cr, &fe);
  return fe.ascent;
}

int32_t TCanvas::DrawText(const std::string& Text, TRect& R, uint32_t Flags) {
  return DrawText(AnsiToWide(Text), R, Flags);
}

// Returns the height of all lines. With DT_CALCRECT R is resized to the text and nothing is drawn;
// wrapping then uses the width R came in with. Vertical centring and bottom alignment apply to
// single lines only.
int32_t TCanvas::DrawText(const std::u16string& Text, TRect& R, uint32_t Flags) {
  if (!dc_) CreateHandle();
  Changing();
  TMeasureContext m;
  SelectFont(m.Cr, Font);
  const std::u16string text = (Flags & DT_NOPREFIX) ? Text : StripPrefix(Text);
  std::vector<std::u16string> lines;
  for (const std::u16string& line : SplitLines(text, Flags & DT_SINGLELINE)) {
    if ((Flags & DT_WORDBREAK) && !(Flags & DT_SINGLELINE)) Wrap(m.Cr, Font, line, R.Width(), lines);
    else lines.push_back(line);
  }
  const int32_t lh = LineHeight(m.Cr);
  const int32_t height = lh * static_cast<int32_t>(lines.size());
  if (Flags & DT_CALCRECT) {
    int32_t w = 0;
    for (const auto& l : lines) w = std::max(w, Advance(m.Cr, Font, l));
    R.Right = R.Left + w;
    R.Bottom = R.Top + height;
    return height;
  }
  Handle();
  cairo_t* cr = BeginDCDraw(dc_);
  if (!cr) return height;
  if (!(Flags & DT_NOCLIP)) {
    cairo_rectangle(cr, R.Left, R.Top, R.Width(), R.Height());
    cairo_clip(cr);
  }
  SelectFont(cr, Font);
  cairo_font_extents_t fe;
  cairo_font_extents(cr, &fe);
  int32_t y = R.Top;
  if ((Flags & DT_SINGLELINE) && (Flags & DT_VCENTER)) y = R.Top + (R.Height() - lh) / 2;
  else if ((Flags & DT_SINGLELINE) && (Flags & DT_BOTTOM)) y = R.Bottom - lh;
  for (const auto& l : lines) {
    const int32_t w = Advance(cr, Font, l);
    int32_t x = R.Left;
    // Text wider than R gets a negative offset and sticks out equally on both sides: width 100 and
    // w 120 start 10 pixels left of R.
    if (Flags & DT_CENTER) x = R.Left + (R.Width() - w) / 2;
    else if (Flags & DT_RIGHT) x = R.Right - w;
    if (Brush.Style == bsSolid && (Flags & DT_NOCLIP) && Flags & DT_SINGLELINE) {
      cairo_set_source_rgb(cr, GetRValue(Brush.Color) / 255.0, GetGValue(Brush.Color) / 255.0,
                           GetBValue(Brush.Color) / 255.0);
      cairo_rectangle(cr, x, y, w, lh);
      cairo_fill(cr);
    }
    cairo_set_source_rgb(cr, GetRValue(FontColor) / 255.0, GetGValue(FontColor) / 255.0, GetBValue(FontColor) / 255.0);
    // Each run from where the one before it ended, on the line's baseline;
    // a line with shaped pieces in their visual order.
    cairo_move_to(cr, x, y + fe.ascent);
    if (const TLaidOutLine laid = LayOut(Font, l); laid.Shaped) {
      for (size_t i = 0; i < laid.Pieces.size(); ++i) {
        if (laid.Pieces[i].Shaped) DrawShapedPiece(cr, RunFont(Font, laid.Pieces[i].Family), laid.Glyphs[i]);
        else PlainPiece(cr, Font, l, laid.Pieces[i], true);
      }
    } else {
      ForEachRun(cr, Font, l, [&](const std::string& Utf8) { cairo_show_text(cr, Utf8.c_str()); });
    }
    y += lh;
  }
  EndDCDraw(dc_, cr);
  return height;
}

}  // namespace plat
