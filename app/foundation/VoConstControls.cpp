/*
 * Draws a vertical colour gradient from a table and a label's text. SetBounds sizes the table to
 * the control's height, BuildGradient fills it, and Paint and PaintBackgroundFor just read it, so
 * a new end colour must go through a rebuild to show. The label uses one routine for measuring and
 * drawing.
 */
#include "VoConstControls.h"

#include <algorithm>

#include <cmath>

namespace app {

using namespace plat;

TVoGShape::TVoGShape(TComponent* AOwner) : TGraphicControl(AOwner) {
  // The colour-change message rebuilds the table.
  SetMessageHandler(CM_COLORCHANGED, [this](TMessage&) { BuildGradient(); });
}

TVoGShape::~TVoGShape() { Colors.clear(); }

void TVoGShape::Loaded() {
  TGraphicControl::Loaded();
  // Replaces a ColorTo set before loading ended, so a caller that wants two different end colours
  // calls SetColorTo afterwards.
  ColorTo = Color();
}

void TVoGShape::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
  TGraphicControl::SetBounds(ALeft, ATop, AWidth, AHeight);
  // A negative height cast to size_t would ask for a huge table.
  if (AHeight < 0) {
    Colors.clear();
  } else if (static_cast<size_t>(AHeight) != Colors.size()) {
    Colors.resize(static_cast<size_t>(AHeight));
    BuildGradient();
  }
}

void TVoGShape::SetColorTo(TColor Value) {
  ColorTo = Value;
  BuildGradient();
}

void TVoGShape::BuildGradient() {
  const size_t n = Colors.size();
  if (n == 0) return;
  const TColor from = Color(), to = ColorTo;
  const double c0[3] = {double(GetRValue(from)), double(GetGValue(from)), double(GetBValue(from))};
  const double c1[3] = {double(GetRValue(to)), double(GetGValue(to)), double(GetBValue(to))};
  double step[3] = {0, 0, 0};
  // n rows have n - 1 gaps: 0 to 100 over 5 rows steps by 25. A single row would divide by zero.
  if (n > 1)
    for (int k = 0; k < 3; ++k) step[k] = (c1[k] - c0[k]) / double(n - 1);
  double run[3] = {c0[0], c0[1], c0[2]};
  for (size_t i = 0; i + 1 < n; ++i) {
    // For example, 12.5 gives 26 / 2 = 13, and 12.4 gives 25 / 2 = 12.
    uint8_t b[3];
    // Round half up: the integer part of (2v + 1), halved.
    for (int k = 0; k < 3; ++k) b[k] = static_cast<uint8_t>(static_cast<int64_t>(std::trunc(2 * run[k] + 1)) / 2);
    Colors[i] = RGBColor(b[0], b[1], b[2]);
    for (int k = 0; k < 3; ++k) run[k] += step[k];
  }
  // Set directly, so rounding error summed up in run cannot shift the end colour; a one-row table
  // gets ColorTo.
  Colors[n - 1] = to & 0xFFFFFF;
  Invalidate();
}

bool TVoGShape::PaintBackgroundFor(TCanvas& Canvas, const TRect& Area) const {
  if (!Visible()) return false;
  const int32_t x0 = std::max(Area.Left, Left()), x1 = std::min(Area.Right, Left() + Width());
  for (int32_t y = std::max(Area.Top, Top()); y < std::min(Area.Bottom, Top() + Height()); ++y) {
    // With Top() 10 and Area.Top 30, the first row reads Colors[20] and lands on canvas row 0.
    const size_t i = static_cast<size_t>(y - Top());
    if (x1 <= x0 || i >= Colors.size()) continue;
    Canvas.Brush.Color = Colors[i];
    Canvas.FillRect({x0 - Area.Left, y - Area.Top, x1 - Area.Left, y - Area.Top + 1});
  }
  // True means the shape is visible, even if no row overlapped Area.
  return true;
}

void TVoGShape::Paint() {
  TCanvas* c = Canvas();
  const TCanvas::TPenProps saved = c->Pen;
  try {
    c->Pen.Style = psSolid;
    c->Pen.Width = 1;
    for (int32_t i = 0; i < Height() && static_cast<size_t>(i) < Colors.size(); ++i) {
      c->Pen.Color = Colors[static_cast<size_t>(i)];
      c->MoveTo(0, i);
      c->LineTo(Width(), i);
    }
    if (FrameColor != clNone) {
      const TBrushStyle style = c->Brush.Style;
      c->Brush.Style = bsClear;
      c->Pen.Color = FrameColor;
      c->RoundRect(0, 0, Width(), Height(), 5, 5);
      c->Brush.Style = style;
    }
  } catch (...) {
    c->Pen = saved;
    throw;
  }
  c->Pen = saved;
}

void TVoLabel::DoDrawText(TRect& R, uint32_t Flags) {
  std::string text = Caption();
  // Empty text is measured as a space so that it still has a line's height, and a lone "&" would
  // otherwise be taken as an accelerator prefix and draw nothing.
  if (((Flags & DT_CALCRECT) && text.empty()) || (ShowAccelChar && text == "&")) text += ' ';
  if (!ShowAccelChar) Flags |= DT_NOPREFIX;
  LastDrawnText = text;
  TCanvas* c = Canvas();
  if (!c) {
    // Measuring outside a paint: a scratch canvas in the label's font.
    TBitmap scratch(1, 1, pf24bit);
    TCanvas m(scratch);
    m.Font = Font;
    if (Flags & DT_CALCRECT) m.DrawText(text, R, Flags);
    return;
  }
  c->Font = Font;
  // The font colour in every state: a disabled label is not greyed.
  c->FontColor = FontColor;
  LastDrawnColor = FontColor;
  c->Brush.Style = bsClear;
  c->DrawText(text, R, Flags);
}

}  // namespace app
