/*
 * Draws and runs a set of controls on TCanvas: buttons, a caption pager, check and combo boxes,
 * drop-down selectors, tabbed containers and a progress bar, with PNG pictures and cursor handles
 * beside them. Input handlers change a field and call Invalidate; Paint later redraws the control
 * from those fields, largely through GradientFill and DrawOfficeBackground. Setters and input
 * paths differ in whether they raise the change event, so check which one a caller needs. Cursors
 * live in a process-wide map behind one lock and are reached by number.
 */
#include "platform/PlatControlPack.h"

#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <algorithm>
#include <cmath>

#include "platform/PlatDialogs.h"
#include "platform/PlatQt.h"

namespace plat {
namespace {

// TColor holds red in the low byte: 0x0066FF is R 255, G 102, B 0. RGB below packs in the same
// order.
uint8_t R(TColor C) { return C & 0xFF; }
uint8_t G(TColor C) { return (C >> 8) & 0xFF; }
uint8_t B(TColor C) { return (C >> 16) & 0xFF; }
TColor RGB(int r, int g, int b) { return static_cast<TColor>(r | (g << 8) | (b << 16)); }

TForm* OwningForm(TControl* C) {
  for (TControl* c = C; c; c = c->Parent())
    if (auto* f = dynamic_cast<TForm*>(c)) return f;
  return nullptr;
}

void DrawCaptionCentred(TCanvas& C, const std::string& Text, const TRect& R, TColor Color) {
  C.Brush.Style = bsClear;
  C.FontColor = Color;
  TRect r = R;
  C.DrawText(Text, r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  C.Brush.Style = bsSolid;
}

void DrawArrow(TCanvas& C, int32_t Cx, int32_t Cy, TColor Color) {
  C.Pen.Color = Color;
  // Four rows that shrink by one pixel at each end: spans of 7, 5, 3 and 1, from Cy - 1 down to Cy
  // + 2.
  for (int i = 0; i < 4; ++i) {
    C.MoveTo(Cx - 3 + i, Cy - 1 + i);
    C.LineTo(Cx + 4 - i, Cy - 1 + i);
  }
}

}  // namespace

// Paints Steps bands from From towards To, then an outline unless Frame is clNone. Band n takes
// the colour n/Steps of the way, so the first is exactly From and the last stops one step short of
// To: from 0 to 255 in 32 steps it reaches 247. The pen and brush are put back afterwards.
void GradientFill(TCanvas& Canvas, const TRect& Rc, TColor From, TColor To, TGDirection Direction, int32_t Steps,
                  TColor Frame) {
  if (Steps <= 0) Steps = 1;
  const int32_t extent = Direction == gdVertical ? Rc.Bottom - Rc.Top : Rc.Right - Rc.Left;
  const double band = static_cast<double>(extent) / Steps;
  const int r0 = R(From), g0 = G(From), b0 = B(From);
  const int dr = R(To) - r0, dg = G(To) - g0, db = B(To) - b0;
  const TCanvas::TPenProps savedPen = Canvas.Pen;
  const TCanvas::TBrushProps savedBrush = Canvas.Brush;
  for (int32_t n = 0; n < Steps; ++n) {
    const TColor c = RGB(r0 + static_cast<int>(std::nearbyint(double(n) * dr / Steps)),
                         g0 + static_cast<int>(std::nearbyint(double(n) * dg / Steps)),
                         b0 + static_cast<int>(std::nearbyint(double(n) * db / Steps)));
    Canvas.Pen.Color = c;
    Canvas.Brush.Color = c;
    Canvas.Brush.Style = bsSolid;
    const int32_t start = static_cast<int32_t>(std::nearbyint(n * band));
    // The extra pixel makes neighbours overlap, because rounded starts are uneven. For an extent
    // of 50 in 32 steps a band is 1.5625, starts run 0, 2, 3, 5 and len is 3; the last band starts
    // at 48 and is cut at 50.
    const int32_t len = static_cast<int32_t>(std::nearbyint(band)) + 1;
    TRect b = Rc;
    if (Direction == gdVertical) {
      b.Top = Rc.Top + start;
      b.Bottom = std::min(Rc.Bottom, b.Top + len);
    } else {
      b.Left = Rc.Left + start;
      b.Right = std::min(Rc.Right, b.Left + len);
    }
    Canvas.FillRect(b);
  }
  Canvas.Pen = savedPen;
  Canvas.Brush = savedBrush;
  if (Frame != clNone) {
    // The pen was restored just above, so the frame takes the caller's pen width and style and
    // only the colour changes.
    Canvas.Pen.Color = Frame;
    Canvas.Brush.Style = bsClear;
    Canvas.Rectangle(Rc.Left, Rc.Top, Rc.Right, Rc.Bottom);
    Canvas.Brush = savedBrush;
    Canvas.Pen = savedPen;
  }
}

void DrawOfficeBackground(TCanvas& C, const TRect& Rc, TColor From, TColor To, TColor MirrorFrom, TColor MirrorTo,
                          TColor Border, bool Rounded) {
  // For an odd height the lower half gets the extra row: 25 splits into 12 and 13. Each half is
  // skipped when either of its colours is clNone, leaving what was there.
  const int32_t mid = Rc.Top + (Rc.Bottom - Rc.Top) / 2;
  if (From != clNone && To != clNone) GradientFill(C, {Rc.Left, Rc.Top, Rc.Right, mid}, From, To, gdVertical, 32);
  if (MirrorFrom != clNone && MirrorTo != clNone)
    GradientFill(C, {Rc.Left, mid, Rc.Right, Rc.Bottom}, MirrorFrom, MirrorTo, gdVertical, 32);
  if (Border == clNone) return;
  // Only the brush is put back; the pen leaves with the border colour and width 1.
  const TCanvas::TBrushProps saved = C.Brush;
  C.Pen.Color = Border;
  C.Pen.Width = 1;
  C.Brush.Style = bsClear;
  if (Rounded) {
    C.RoundRect(Rc.Left, Rc.Top, Rc.Right, Rc.Bottom, 8, 8);
  } else {
    C.Rectangle(Rc.Left, Rc.Top, Rc.Right, Rc.Bottom);
  }
  C.Brush = saved;
}

// ---- PNG picture ----

bool TPngImage::LoadFromFile(const std::string& Path) {
  // A file that cannot be read as PNG returns false before Bitmap is touched, so an earlier
  // picture survives.
  QImage img(QString::fromUtf8(Path.c_str()), "PNG");
  if (img.isNull()) return false;
  // Format_ARGB32 keeps colours unmultiplied, which is what afDefined says and what the blend in
  // Draw expects. Rows are copied one by one because the two strides may differ.
  img = img.convertToFormat(QImage::Format_ARGB32);
  Bitmap.SetPixelFormat(pf32bit);
  Bitmap.SetSize(img.width(), img.height());
  Bitmap.AlphaFormat = afDefined;
  for (int y = 0; y < img.height(); ++y)
    std::copy_n(img.constScanLine(y), static_cast<size_t>(img.width()) * 4, Bitmap.ScanLine(y));
  return true;
}

void TPngImage::Assign(const TPngImage& Source) {
  Bitmap.SetPixelFormat(pf32bit);
  Bitmap.SetSize(Source.Width(), Source.Height());
  Bitmap.AlphaFormat = afDefined;
  for (int32_t y = 0; y < Source.Height(); ++y)
    std::copy_n(Source.Bitmap.ScanLine(y), static_cast<size_t>(Source.Width()) * 4, Bitmap.ScanLine(y));
}

void TPngImage::Draw(TCanvas& Canvas, const TRect& Rc) const {
  if (Empty()) return;
  // Pending drawing has to reach the bitmap before its bytes are read below.
  Canvas.Flush();
  TBitmap& dst = Canvas.Bitmap();
  const int32_t x0 = std::max(0, Rc.Left), y0 = std::max(0, Rc.Top);
  const int32_t x1 = std::min(dst.Width(), Rc.Right), y1 = std::min(dst.Height(), Rc.Bottom);
  // The full size of Rc, not the clipped one, sets the scale, so a picture hanging over the edge
  // is cut and not squeezed.
  const int32_t rw = Rc.Right - Rc.Left, rh = Rc.Bottom - Rc.Top;
  if (x1 <= x0 || y1 <= y0 || rw <= 0 || rh <= 0) return;
  // Blend into a copy of the area under the picture, then put it back
  // through the canvas so the canvas's own buffers stay in step.
  const int32_t dbpp = dst.BitsPerPixel() / 8;
  TBitmap area(x1 - x0, y1 - y0, pf24bit);
  for (int32_t y = y0; y < y1; ++y) {
    const uint8_t* d = dst.ScanLine(y);
    uint8_t* a = area.ScanLine(y - y0);
    // Nearest source row, with the product in 64 bits so that large sizes do not overflow: a
    // 16-row picture drawn 32 high takes row 5 * 16 / 32 = 2 for the sixth row.
    const int32_t sy = static_cast<int32_t>(static_cast<int64_t>(y - Rc.Top) * Height() / rh);
    const uint8_t* s = Bitmap.ScanLine(std::clamp(sy, 0, Height() - 1));
    for (int32_t x = x0; x < x1; ++x) {
      const int32_t sx = std::clamp(static_cast<int32_t>(static_cast<int64_t>(x - Rc.Left) * Width() / rw), 0,
                                    Width() - 1);
      const uint8_t* sp = s + 4 * sx;
      const uint8_t* dp = d + dbpp * x;
      uint8_t* ap = a + 3 * (x - x0);
      const int al = sp[3];
      // Straight-alpha blend, rounded to nearest: source 200 at alpha 128 over 100 gives (25600 +
      // 12700 + 127) / 255 = 150.
      for (int k = 0; k < 3; ++k) ap[k] = static_cast<uint8_t>((sp[k] * al + dp[k] * (255 - al) + 127) / 255);
    }
  }
  Canvas.StretchDraw({x0, y0, x1, y1}, area);
}

// ---- glow button ----

TAdvGlowButton::TAdvGlowButton(TComponent* AOwner) : TGraphicControl(AOwner) {
  Transparent = true;
  SetBounds(0, 0, 100, 32);
}

// The states are tested in order of rank: disabled wins over pressed, pressed over checked,
// checked over hot. The caption is centred in what the picture leaves free.
void TAdvGlowButton::Paint() {
  TCanvas& c = *Canvas();
  const auto& a = Appearance;
  const TRect r = ClientRect();
  if (!Enabled())
    DrawOfficeBackground(c, r, a.ColorDisabled, a.ColorDisabledTo, a.ColorMirrorDisabled, a.ColorMirrorDisabledTo,
                         a.BorderColorDisabled, Rounded);
  else if (down_)
    DrawOfficeBackground(c, r, a.ColorDown, a.ColorDownTo, a.ColorMirrorDown, a.ColorMirrorDownTo,
                         a.BorderColorDown, Rounded);
  else if (Checked)
    DrawOfficeBackground(c, r, a.ColorChecked, a.ColorCheckedTo, a.ColorMirrorChecked, a.ColorMirrorCheckedTo,
                         a.BorderColorChecked, Rounded);
  else if (hot_)
    DrawOfficeBackground(c, r, a.ColorHot, a.ColorHotTo, a.ColorMirrorHot, a.ColorMirrorHotTo, a.BorderColorHot,
                         Rounded);
  else
    DrawOfficeBackground(c, r, a.Color, a.ColorTo, a.ColorMirror, a.ColorMirrorTo, a.BorderColor, Rounded);
  TRect text = r;
  if (!Picture.Empty()) {
    const int32_t top = (Height() - Picture.Height()) / 2;
    Picture.Draw(c, {4, top, 4 + Picture.Width(), top + Picture.Height()});
    if (!Caption().empty()) text.Left = 4 + Picture.Width();
  }
  c.Font = Font;
  DrawCaptionCentred(c, Caption(), text, Enabled() ? FontColor : clGray);
}

void TAdvGlowButton::Click() {
  if (!Enabled()) return;
  // Set before the inherited Click, so whatever that runs finds the form's result in place and can
  // still change it.
  if (ModalResult != mrNone)
    if (TForm* f = OwningForm(this)) f->ModalResult = ModalResult;
  TGraphicControl::Click();
}

void TAdvGlowButton::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TGraphicControl::MouseDown(Button, Shift, X, Y);
  if (Button == mbLeft && Enabled()) {
    down_ = true;
    Invalidate();
  }
}

void TAdvGlowButton::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TGraphicControl::MouseUp(Button, Shift, X, Y);
  if (down_) {
    down_ = false;
    Invalidate();
  }
}

void TAdvGlowButton::MouseEnter() {
  TGraphicControl::MouseEnter();
  hot_ = true;
  Invalidate();
}

void TAdvGlowButton::MouseLeave() {
  TGraphicControl::MouseLeave();
  hot_ = false;
  Invalidate();
}

// ---- pager ----

TAdvToolBarPager::TAdvToolBarPager(TComponent* AOwner) : TCustomControl(AOwner) {
  Transparent = false;
  SetBounds(0, 0, 400, 300);
}

void TAdvToolBarPager::Paint() { PaintBody(*Canvas()); }

// Gives a child control the piece of the pager behind it. Area is in the pager's coordinates,
// while Canvas starts at the child's own corner. The whole pager is painted off screen each time,
// then the piece is cut out.
bool TAdvToolBarPager::PaintBackgroundFor(TCanvas& Canvas, const TRect& Area) {
  if (Width() <= 0 || Height() <= 0) return false;
  TBitmap whole(Width(), Height(), pf24bit);
  {
    TCanvas wc(whole);
    PaintBody(wc);
    wc.Flush();
  }
  TBitmap part(Area.Right - Area.Left, Area.Bottom - Area.Top, pf24bit);
  for (int32_t y = 0; y < part.Height(); ++y) {
    // Clamping repeats the edge pixels where Area reaches past the pager. The factor 3 below
    // relies on both bitmaps being pf24bit.
    const int32_t sy = std::clamp(Area.Top + y, 0, Height() - 1);
    for (int32_t x = 0; x < part.Width(); ++x) {
      const int32_t sx = std::clamp(Area.Left + x, 0, Width() - 1);
      std::copy_n(whole.ScanLine(sy) + 3 * sx, 3, part.ScanLine(y) + 3 * x);
    }
  }
  Canvas.StretchDraw({0, 0, part.Width(), part.Height()}, part);
  return true;
}

void TAdvToolBarPager::PaintBody(TCanvas& c) {
  // fallback must live as long as s, which may refer to it, so it is made even when a styler is
  // set.
  TAdvToolBarOfficeStyler fallback(nullptr);
  const TAdvToolBarOfficeStyler& s = ToolBarStyler ? *ToolBarStyler : fallback;
  const TRect body{0, CaptionHeight, Width(), Height()};
  const auto& p = s.PageAppearance;
  DrawOfficeBackground(c, body, p.Color, p.ColorTo, p.ColorMirror, p.ColorMirrorTo, clNone, false);
  const auto& pc = s.PagerCaption;
  const TRect cap{0, 0, Width(), CaptionHeight};
  DrawOfficeBackground(c, cap, pc.Color, pc.ColorTo, pc.ColorMirror, pc.ColorMirrorTo, pc.BorderColor, false);
  c.Font = pc.Font;
  const TRect textArea{CaptionIndent, 0, Width() - CaptionRightIndent, CaptionHeight};
  DrawCaptionCentred(c, Caption(), textArea, pc.TextColor);
  if (CaptionButtons) PaintCaptionButtons(c, pc.TextColor);
  if (p.BorderColor != clNone) {
    c.Pen.Color = p.BorderColor;
    c.Brush.Style = bsClear;
    c.Rectangle(0, 0, Width(), Height());
    c.Brush.Style = bsSolid;
  }
}

namespace {
constexpr int32_t kCaptionButtonWidth = 21;
}

// Counts cells of 21 pixels from the right edge. In a pager 400 wide, X from 379 to 399 is close,
// 358 to 378 maximize and 337 to 357 minimize.
TAdvToolBarPager::TCaptionButton TAdvToolBarPager::CaptionButtonAt(int32_t X, int32_t Y) const {
  // X past the right edge has to be refused first: -6 / 21 truncates to 0 and would pass for the
  // close button.
  if (!CaptionButtons || Y < 0 || Y >= CaptionHeight || X >= Width()) return cbNone;
  const int32_t k = (Width() - 1 - X) / kCaptionButtonWidth;  // 0 the rightmost
  if (X < 0 || k > 2) return cbNone;
  return k == 0 ? cbClose : k == 1 ? cbMaximize : cbMinimize;
}

void TAdvToolBarPager::PaintCaptionButtons(TCanvas& C, TColor Color) {
  const TForm* form = OwningForm(this);
  const bool maximized = form && form->WindowState() == wsMaximized;
  C.Pen.Color = Color;
  C.Pen.Width = 1;
  C.Brush.Style = bsClear;
  const int32_t y = (CaptionHeight - 9) / 2;  // 9-pixel glyphs, centred
  for (int32_t k = 0; k < 3; ++k) {
    // Centres the 9-pixel glyph in the cell that CaptionButtonAt tests; at width 400 the close
    // cell begins at 379 and its glyph at 385. Both must change together.
    const int32_t x = Width() - (k + 1) * kCaptionButtonWidth + (kCaptionButtonWidth - 9) / 2;
    if (k == 0) {
      for (int32_t d = 0; d < 2; ++d) {  // a cross two pixels wide
        C.MoveTo(x + d, y);
        C.LineTo(x + 9 + d, y + 9);
        C.MoveTo(x + 8 + d, y);
        C.LineTo(x - 1 + d, y + 9);
      }
    } else if (k == 1) {
      if (maximized) {  // restore: a window in front of another
        C.Rectangle(x, y + 2, x + 7, y + 9);
        C.MoveTo(x + 2, y + 2);
        C.LineTo(x + 2, y);
        C.LineTo(x + 8, y);
        C.LineTo(x + 8, y + 6);
        C.LineTo(x + 6, y + 6);
      } else {
        C.Rectangle(x, y, x + 9, y + 9);
        C.MoveTo(x, y + 1);
        C.LineTo(x + 9, y + 1);
      }
    } else {
      C.MoveTo(x, y + 8);
      C.LineTo(x + 9, y + 8);
      C.MoveTo(x, y + 7);
      C.LineTo(x + 9, y + 7);
    }
  }
  C.Brush.Style = bsSolid;
}

void TAdvToolBarPager::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TCustomControl::MouseDown(Button, Shift, X, Y);
  // A press on a caption button only arms it; MouseUp decides. The return below comes before the
  // move starts, so a button does not drag the window.
  pressed_ = Button == mbLeft ? CaptionButtonAt(X, Y) : cbNone;
  if (pressed_ != cbNone) return;
  if (Button == mbLeft && MoveWindowByCaption && Y < CaptionHeight) {
    moving_ = true;
    // Screen coordinates, because the pager moves along with its form and client coordinates would
    // shift under the pointer.
    grab_ = ClientToScreen({X, Y});
    if (TForm* f = OwningForm(this)) start_ = {f->Left(), f->Top()};
  }
}

void TAdvToolBarPager::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  TCustomControl::MouseMove(Shift, X, Y);
  if (!moving_) return;
  // Measured from the press, not from the last step: the window system may
  // still report a place asked for a step ago.
  const TPoint now = ClientToScreen({X, Y});
  // With a press at (500, 300) and the form then at (100, 50), a pointer at (530, 290) puts the
  // form at (130, 40).
  if (TForm* f = OwningForm(this)) f->SetBounds(start_.X + now.X - grab_.X, start_.Y + now.Y - grab_.Y, f->Width(),
                                                 f->Height());
}

void TAdvToolBarPager::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TCustomControl::MouseUp(Button, Shift, X, Y);
  moving_ = false;
  const TCaptionButton pressed = pressed_;
  pressed_ = cbNone;
  // A button acts when the press and the release were both on it.
  if (Button != mbLeft || pressed == cbNone || CaptionButtonAt(X, Y) != pressed) return;
  TForm* form = OwningForm(this);
  if (!form) return;
  if (pressed == cbClose) {
    form->Close();
  } else if (pressed == cbMinimize) {
    form->SetWindowState(wsMinimized);
  } else {
    form->SetWindowState(form->WindowState() == wsMaximized ? wsNormal : wsMaximized);
    Invalidate();
  }
}

// ---- check box and radio button ----

TAdvOfficeCheckBox::TAdvOfficeCheckBox(TComponent* AOwner) : TCustomControl(AOwner) {
  Transparent = true;
  TabStop = true;
  SetBounds(0, 0, 120, 20);
}

// Raises OnClick when the value really changes, also when set from code; setting the same value
// does nothing.
void TAdvOfficeCheckBox::SetChecked(bool Value) {
  if (checked_ == Value) return;
  checked_ = Value;
  Invalidate();
  if (OnClick) OnClick(this);
}

void TAdvOfficeCheckBox::Click() {
  if (!Enabled()) return;
  checked_ = !checked_;
  Invalidate();
  TCustomControl::Click();
}

void TAdvOfficeCheckBox::KeyPress(char& Key) {
  TCustomControl::KeyPress(Key);
  if (Key == ' ') Click();
}

// Selecting one clears the others under the same Parent, so two independent sets need separate
// parents. The others are cleared directly, without raising their events.
void TAdvOfficeRadioButton::Click() {
  if (!Enabled()) return;
  if (Parent())
    for (int32_t i = 0; i < Parent()->ControlCount(); ++i)
      if (auto* r = dynamic_cast<TAdvOfficeRadioButton*>(Parent()->Controls(i)); r && r != this && r->checked_) {
        r->checked_ = false;
        r->Invalidate();
      }
  // Remembered before the field is set: clicking the selected button again raises nothing.
  // TControl::Click is named outright, because the toggle in TAdvOfficeCheckBox::Click would flip
  // the state set here.
  const bool changed = !checked_;
  checked_ = true;
  Invalidate();
  if (changed) TControl::Click();
}

void TAdvOfficeCheckBox::Paint() {
  TCanvas& c = *Canvas();
  const int32_t box = 13, top = (Height() - box) / 2;
  const TColor border = Enabled() ? 0x8E8F8F : clSilver;
  GradientFill(c, {1, top, 1 + box, top + box}, 0xF4F4F4, clWhite, gdVertical, 32);
  c.Pen.Color = border;
  c.Brush.Style = bsClear;
  // With corners as wide as the box, RoundRect closes into a circle.
  if (Radio)
    c.RoundRect(1, top, 1 + box, top + box, box, box);
  else
    c.Rectangle(1, top, 1 + box, top + box);
  c.Brush.Style = bsSolid;
  if (checked_) {
    const TColor mark = Enabled() ? 0x2E2E2E : clGray;
    c.Pen.Color = mark;
    c.Brush.Color = mark;
    if (Radio) {
      c.RoundRect(5, top + 4, 10, top + 9, 5, 5);
    } else {
      for (int k = 0; k < 2; ++k) {
        c.MoveTo(4, top + 6 + k);
        c.LineTo(6, top + 8 + k);
        c.LineTo(11, top + 3 + k);
      }
    }
  }
  c.Font = Font;
  c.FontColor = Enabled() ? FontColor : clGray;
  c.Brush.Style = bsClear;
  TRect r{box + 6, 0, Width(), Height()};
  if (WordWrap) {
    // DT_CALCRECT overwrites the rectangle, so a copy is measured and r keeps its full width for
    // the drawing. A caption taller than the control starts at 0 and is clipped below.
    TRect calc = r;
    c.DrawText(Caption(), calc, DT_LEFT | DT_WORDBREAK | DT_CALCRECT);
    r.Top = std::max(0, (Height() - calc.Height()) / 2);
    c.DrawText(Caption(), r, DT_LEFT | DT_WORDBREAK);
  } else {
    c.DrawText(Caption(), r, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
  }
  c.Brush.Style = bsSolid;
}

// ---- combo box ----

TAdvOfficeComboBox::TAdvOfficeComboBox(TComponent* AOwner) : TCustomControl(AOwner) {
  TabStop = true;
  Transparent = false;
  SetColor(clWindow);
  SetBounds(0, 0, 145, 21);
  menu_ = new TPopupMenu(this);
}

TAdvOfficeComboBox::~TAdvOfficeComboBox() = default;

void TAdvOfficeComboBox::SetItemIndex(int32_t Value) {
  // An index outside Items means no selection, -1, and an edit field then keeps its text. OnChange
  // is not raised here; Choose adds it for the menu and the keys. After Items shrinks, call this
  // again, since Text indexes Items with index_.
  index_ = Value >= 0 && Value < static_cast<int32_t>(Items.size()) ? Value : -1;
  if (edit_ && index_ >= 0) {
    // The flag keeps the field's own OnChange handler from taking this for typing.
    settingText_ = true;
    edit_->SetText(Items[index_]);
    settingText_ = false;
  }
  Invalidate();
}

std::string TAdvOfficeComboBox::Text() const {
  if (edit_) return edit_->Text();
  return index_ >= 0 ? Items[index_] : std::string();
}

void TAdvOfficeComboBox::SetText(const std::string& Value) {
  int32_t at = -1;
  // With duplicates the last one wins, as the loop runs on: "A" in A, B, A selects 2. The
  // typed-text handler in SetEditable searches the same way.
  for (size_t i = 0; i < Items.size(); ++i)
    if (Items[i] == Value) at = static_cast<int32_t>(i);
  index_ = at;
  if (edit_) {
    settingText_ = true;
    edit_->SetText(Value);
    settingText_ = false;
  }
  Invalidate();
}

void TAdvOfficeComboBox::Choose(int32_t Index) {
  SetItemIndex(Index);
  if (OnChange) OnChange(this);
}

void TAdvOfficeComboBox::SetEditable(bool Value) {
  if (Value == Editable()) return;
  if (!Value) {
    delete edit_;
    edit_ = nullptr;
    Invalidate();
    return;
  }
  // Read before edit_ exists, because Text answers from the field once there is one.
  const std::string shown = Text();
  edit_ = new TEdit(this);
  edit_->SetParent(this);
  auto* line = static_cast<QLineEdit*>(edit_->Widget());
  line->setFrame(false);
  // Filled before OnChange is attached, so the starting text is not reported as a change.
  line->setText(FromAnsi(shown));
  // Typed text: the selected item follows it, and the owner hears of it.
  edit_->OnChange = [this](TObject*) {
    if (settingText_) return;
    const std::string t = edit_->Text();
    index_ = -1;
    for (size_t i = 0; i < Items.size(); ++i)
      if (Items[i] == t) index_ = static_cast<int32_t>(i);
    if (OnChange) OnChange(this);
  };
  PlaceEdit();
}

void TAdvOfficeComboBox::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
  TCustomControl::SetBounds(ALeft, ATop, AWidth, AHeight);
  PlaceEdit();
}

// At the default width of 145 the field spans 2 to 128 and the drop button starts at 129. Sides
// stay at least 1 in a tiny control. Does nothing without a field.
void TAdvOfficeComboBox::PlaceEdit() {
  // The field covers the text area, inside the border and left of the
  // drop button.
  if (edit_) edit_->SetBounds(2, 2, std::max(1, Width() - 15 - 4), std::max(1, Height() - 4));
}

void TAdvOfficeComboBox::Click() {
  TCustomControl::Click();
  if (!Enabled()) return;
  // Rebuilt on each click because Items can change between clicks. Each handler keeps its own copy
  // of i.
  menu_->Items()->Clear();
  for (size_t i = 0; i < Items.size(); ++i) {
    auto* item = new TMenuItem(menu_);
    item->Caption = Items[i];
    item->Checked = static_cast<int32_t>(i) == index_;
    item->OnClick = [this, i](TObject*) { Choose(static_cast<int32_t>(i)); };
    menu_->Items()->Add(item);
  }
  const TPoint p = ClientToScreen({0, Height()});
  menu_->Popup(p.X, p.Y);
}

void TAdvOfficeComboBox::KeyDown(uint16_t& Key, TShiftState Shift) {
  TCustomControl::KeyDown(Key, Shift);
  // Stops at both ends without wrapping round. With nothing selected, index_ is -1 and Down picks
  // the first item.
  if (Key == VK_DOWN && index_ + 1 < static_cast<int32_t>(Items.size())) Choose(index_ + 1);
  if (Key == VK_UP && index_ > 0) Choose(index_ - 1);
}

bool TAdvOfficeComboBox::WantsKey(uint16_t Key, TShiftState Shift) const {
  // Claims plain Up and Down for this control; with Ctrl or Alt held the answer is false.
  return (Key == VK_DOWN || Key == VK_UP) && !(Shift & (ssCtrl | ssAlt));
}

void TAdvOfficeComboBox::Paint() {
  TCanvas& c = *Canvas();
  const TColor back = Enabled() ? Color() : clInactiveBorder;
  c.Brush.Color = back;
  c.FillRect(ClientRect());
  const int32_t bw = 15;
  const TRect btn{Width() - bw - 1, 1, Width() - 1, Height() - 1};
  GradientFill(c, btn, Button.Color, Button.ColorTo, gdVertical, 32);
  DrawArrow(c, btn.Left + bw / 2, Height() / 2, Enabled() ? clBlack : clGray);
  c.Pen.Color = Enabled() ? BorderColor : clBtnShadow;
  c.Brush.Style = bsClear;
  c.Rectangle(0, 0, Width(), Height());
  c.Font = Font;
  c.FontColor = Enabled() ? FontColor : clGray;
  TRect r{4, 0, btn.Left - 2, Height()};
  if (!edit_) c.DrawText(Text(), r, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
  c.Brush.Style = bsSolid;
}

// ---- selectors ----

namespace {
// The side of an item's sample in a selector's drop-down list.
constexpr int32_t kSampleSide = 16;
}  // namespace

TAdvCustomSelector::TAdvCustomSelector(TComponent* AOwner) : TCustomControl(AOwner) {
  Transparent = false;
  SetColor(0xFDF3EA);
  SetBounds(0, 0, 60, 24);
  menu_ = new TPopupMenu(this);
}

TAdvCustomSelector::~TAdvCustomSelector() = default;

void TAdvCustomSelector::SetSelectedIndex(int32_t Value) {
  // An index out of range is ignored and the old selection stays, unlike the combo box, where it
  // clears the selection.
  if (Value < 0 || Value >= ItemCount()) return;
  index_ = Value;
  Invalidate();
}

// What a menu choice runs; OnSelect fires even when the same item is picked again.
// SetSelectedIndex alone stays silent.
void TAdvCustomSelector::Select(int32_t Index) {
  SetSelectedIndex(Index);
  if (OnSelect) OnSelect(this);
}

void TAdvCustomSelector::Click() {
  TCustomControl::Click();
  if (!Enabled()) return;
  menu_->Items()->Clear();
  for (int32_t i = 0; i < ItemCount(); ++i) {
    auto* item = new TMenuItem(menu_);
    item->Caption = captions_[i];
    item->Checked = i == index_;
    // The list shows each item's sample beside its caption.
    auto sample = std::make_shared<TBitmap>(kSampleSide, kSampleSide, pf24bit);
    {
      TCanvas c(*sample);
      c.Brush.Style = bsSolid;
      c.Brush.Color = clWhite;
      c.FillRect({0, 0, kSampleSide, kSampleSide});
      if (DrawSample(c, i, {1, 1, kSampleSide - 1, kSampleSide - 1})) item->Bitmap = sample;
    }
    item->OnClick = [this, i](TObject*) { Select(i); };
    menu_->Items()->Add(item);
  }
  const TPoint p = ClientToScreen({0, Height()});
  menu_->Popup(p.X, p.Y);
}

// Suits selectors whose DrawItem goes by Index; the colour selector's DrawItem shows the current
// colour whatever the index, so it overrides this.
bool TAdvCustomSelector::DrawSample(TCanvas& C, int32_t Index, const TRect& R) {
  DrawItem(C, Index, R);
  return true;
}

void TAdvCustomSelector::MouseEnter() {
  TCustomControl::MouseEnter();
  hot_ = true;
  Invalidate();
}

void TAdvCustomSelector::MouseLeave() {
  TCustomControl::MouseLeave();
  hot_ = false;
  Invalidate();
}

void TAdvCustomSelector::Paint() {
  TCanvas& c = *Canvas();
  const TRect r = ClientRect();
  if (hot_ && Enabled())
    DrawOfficeBackground(c, r, ColorHot, ColorHotTo, ColorHotTo, ColorHot, BorderColor, true);
  else
    DrawOfficeBackground(c, r, Color(), Color(), Color(), Color(), Enabled() ? BorderColor : clBtnShadow, true);
  const int32_t arrowW = 12;
  DrawItem(c, index_, {4, 4, Width() - arrowW - 4, Height() - 4});
  DrawArrow(c, Width() - arrowW / 2 - 3, Height() / 2, Enabled() ? clBlack : clGray);
}

// Values are in TColor order, red in the low byte: 0x0066FF is captioned #FF6600 by the
// constructor. The position in the table is the item index, and 40, one past the end, stands for a
// colour outside the table or from the dialog.
const TColor TAdvColorSelector::kColors[40] = {
    0x000000, 0x003399, 0x003333, 0x003300, 0x663300, 0x800000, 0x993333, 0x333333,
    0x000080, 0x0066FF, 0x008080, 0x008000, 0x808000, 0xFF0000, 0x996666, 0x808080,
    0x0000FF, 0x0099FF, 0x00CC99, 0x669933, 0xCCCC33, 0xFF6633, 0x800080, 0x999999,
    0xFF00FF, 0x00CCFF, 0x00FFFF, 0x00FF00, 0xFFFF00, 0xFFCC00, 0x663399, 0xC0C0C0,
    0xCC99FF, 0x99CCFF, 0x99FFFF, 0xCCFFCC, 0xFFFFCC, 0xFFCC99, 0xFF99CC, 0xFFFFFF};

TAdvColorSelector::TAdvColorSelector(TComponent* AOwner) : TAdvCustomSelector(AOwner) {
  for (TColor col : kColors) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "#%02X%02X%02X", R(col), G(col), B(col));
    captions_.push_back(buf);
  }
  captions_.push_back("More ...");
}

void TAdvColorSelector::SetSelectedColor(TColor Value) {
  color_ = Value;
  index_ = 40;
  for (int32_t i = 0; i < 40; ++i)
    if (kColors[i] == Value) index_ = i;
  Invalidate();
}

// Entry 40 opens the dialog; cancelling leaves colour and index as they were and raises nothing.
// For the palette, color_ is set before the inherited Select so that an OnSelect handler reads the
// new colour.
void TAdvColorSelector::Select(int32_t Index) {
  if (Index == 40) {
    TColorDialog dlg(nullptr);
    dlg.Color = color_;
    if (!dlg.Execute()) return;
    color_ = dlg.Color;
    index_ = 40;
    Invalidate();
    if (OnSelect) OnSelect(this);
    return;
  }
  if (Index >= 0 && Index < 40) color_ = kColors[Index];
  TAdvCustomSelector::Select(Index);
}

void TAdvColorSelector::DrawItem(TCanvas& C, int32_t, const TRect& Rc) {
  C.Brush.Color = color_;
  C.Pen.Color = clGray;
  C.Rectangle(Rc.Left, Rc.Top, Rc.Right, Rc.Bottom);
}

bool TAdvColorSelector::DrawSample(TCanvas& C, int32_t Index, const TRect& Rc) {
  if (Index < 0 || Index >= 40) return false;
  C.Brush.Style = bsSolid;
  C.Brush.Color = kColors[Index];
  C.Pen.Color = clGray;
  C.Rectangle(Rc.Left, Rc.Top, Rc.Right, Rc.Bottom);
  return true;
}

TAdvPenStyleSelector::TAdvPenStyleSelector(TComponent* AOwner) : TAdvCustomSelector(AOwner) {
  // The order has to follow the values of TPenStyle, since DrawItem casts the index straight to
  // it.
  captions_ = {"Solid", "Dash", "Dot", "Dash dot", "Dash dot dot", "Clear"};
}

void TAdvPenStyleSelector::DrawItem(TCanvas& C, int32_t Index, const TRect& Rc) {
  C.Pen.Color = clBlack;
  C.Pen.Style = static_cast<TPenStyle>(Index);
  const int32_t y = (Rc.Top + Rc.Bottom) / 2;
  C.MoveTo(Rc.Left, y);
  C.LineTo(Rc.Right, y);
  // Back to solid for the arrow that Paint draws next with the same pen.
  C.Pen.Style = psSolid;
}

TAdvPenWidthSelector::TAdvPenWidthSelector(TComponent* AOwner) : TAdvCustomSelector(AOwner) {
  for (int i = 1; i <= 8; ++i) captions_.push_back(std::to_string(i) + " pt");
}

void TAdvPenWidthSelector::DrawItem(TCanvas& C, int32_t Index, const TRect& Rc) {
  C.Brush.Color = clBlack;
  // Index 0 is one pixel high. For index 3 in a box from 4 to 20, h = 4 and y = (24 - 4) / 2 = 10.
  const int32_t h = Index + 1, y = (Rc.Top + Rc.Bottom - h) / 2;
  C.FillRect({Rc.Left, y, Rc.Right, y + h});
}

// ---- navigation bar ----

void TAdvNavBarPanel::Paint() {
  TCanvas& c = *Canvas();
  auto* bar = dynamic_cast<TAdvNavBar*>(Parent());
  const TColor from = bar ? bar->SectionColor : 0xF7F7F7, to = bar ? bar->SectionColorTo : 0xF7F7F7;
  c.Brush.Color = from;
  c.FillRect(ClientRect());
  int32_t top = 0;
  for (size_t i = 0; i < Sections.size(); ++i) {
    const std::string& s = Sections[i];
    // SectionTops may be shorter than Sections: a section without an entry follows right below the
    // one before. With SectionHeight 20 and tops 0 and 100, a third section lands at 120.
    if (i < SectionTops.size()) top = SectionTops[i];
    GradientFill(c, {0, top, Width(), top + SectionHeight}, from, to, gdVertical, 32,
                 bar ? bar->SplitterColor : clGray);
    c.Font = Font;
    c.Font.Style = fsBold;
    c.FontColor = FontColor;
    c.Brush.Style = bsClear;
    TRect r{6, top, Width(), top + SectionHeight};
    c.DrawText(s, r, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    c.Brush.Style = bsSolid;
    top += SectionHeight;
  }
}

TAdvNavBar::TAdvNavBar(TComponent* AOwner) : TCustomControl(AOwner) {
  Transparent = false;
  SetBounds(0, 0, 200, 300);
}

TAdvNavBarPanel* TAdvNavBar::AddPanel(const std::string& Caption) {
  auto* p = new TAdvNavBarPanel(this);
  p->SetCaption(Caption);
  p->SetParent(this);
  panels_.push_back(p);
  // The first panel becomes active without OnChange. All panels are arranged again, because each
  // new one adds a tab and takes TabHeight from the area above.
  if (active_ < 0) active_ = 0;
  Arrange();
  return p;
}

void TAdvNavBar::SetActivePanelIndex(int32_t Value) {
  // Also catches clicks below the last tab or with no panels, which MouseDown passes on as an
  // index out of range.
  if (Value < 0 || Value >= PanelCount() || Value == active_) return;
  active_ = Value;
  Arrange();
  Invalidate();
  if (OnChange) OnChange(this);
}

void TAdvNavBar::Arrange() {
  // Tabs are stacked at the bottom: height 300 with four tabs of 30 leaves tabsTop at 180. Paint
  // and MouseDown repeat this sum and must agree with it.
  const int32_t tabsTop = Height() - TabHeight * PanelCount();
  for (int32_t i = 0; i < PanelCount(); ++i) {
    panels_[i]->SetBounds(1, CaptionHeight, Width() - 2, std::max(0, tabsTop - CaptionHeight));
    panels_[i]->SetVisible(i == active_);
  }
}

void TAdvNavBar::Resize() {
  TCustomControl::Resize();
  Arrange();
}

void TAdvNavBar::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TCustomControl::MouseDown(Button, Shift, X, Y);
  const int32_t tabsTop = Height() - TabHeight * PanelCount();
  if (Button == mbLeft && Y >= tabsTop) SetActivePanelIndex((Y - tabsTop) / TabHeight);
}

void TAdvNavBar::Paint() {
  TCanvas& c = *Canvas();
  GradientFill(c, {0, 0, Width(), CaptionHeight}, CaptionColor, CaptionColorTo, gdVertical, 32);
  c.Font = Font;
  c.Font.Style = fsBold;
  c.Font.Size = Font.Size + 2;
  c.FontColor = FontColor;
  c.Brush.Style = bsClear;
  TRect cap{6, 0, Width(), CaptionHeight};
  if (active_ >= 0) c.DrawText(panels_[active_]->Caption(), cap, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
  c.Brush.Style = bsSolid;
  const int32_t tabsTop = Height() - TabHeight * PanelCount();
  for (int32_t i = 0; i < PanelCount(); ++i) {
    const TRect t{0, tabsTop + i * TabHeight, Width(), tabsTop + (i + 1) * TabHeight};
    if (i == active_)
      GradientFill(c, t, ActiveColor, ActiveColorTo, gdVertical, 32, SplitterColor);
    else
      GradientFill(c, t, DefaultTabColor, DefaultTabColorTo, gdVertical, 32, SplitterColor);
    c.Font = Font;
    c.Font.Style = fsBold;
    c.Brush.Style = bsClear;
    TRect r{10, t.Top, Width(), t.Bottom};
    c.DrawText(panels_[i]->Caption(), r, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    c.Brush.Style = bsSolid;
  }
  c.Pen.Color = BorderColor;
  c.Brush.Style = bsClear;
  c.Rectangle(0, 0, Width(), Height());
  c.Brush.Style = bsSolid;
}

// ---- progress bar ----

TAdvProgressBar::TAdvProgressBar(TComponent* AOwner) : TGraphicControl(AOwner) {
  SetBounds(0, 0, 150, 16);
  timer_ = new TTimer(this);
  timer_->SetEnabled(false);
  timer_->SetInterval(60);
  timer_->OnTimer = [this](TObject*) { Step(); };
}

void TAdvProgressBar::SetPosition(int32_t Value) {
  // std::clamp needs its lower bound no greater than the upper, hence the inner max when Max is
  // below Min. The clamp happens only here, so set Min and Max before the position.
  position_ = std::clamp(Value, Min, std::max(Min, Max));
  Invalidate();
}

void TAdvProgressBar::SetInfinite(bool Value) {
  infinite_ = Value;
  phase_ = 0;
  timer_->SetEnabled(Value);
  Invalidate();
}

void TAdvProgressBar::Step() {
  // The range is the width plus a quarter, so the block slides out on the right before starting
  // again: width 150 gives positions 0 to 186. The floor of 1 avoids a modulus of zero.
  phase_ = (phase_ + 4) % std::max(1, Width() + Width() / 4);
  Invalidate();
}

void TAdvProgressBar::Paint() {
  TCanvas& c = *Canvas();
  const TRect r = ClientRect();
  GradientFill(c, r, 0xF4F4F4, 0xDCDCDC, gdVertical, 32);
  TRect bar{1, 1, 1, Height() - 1};
  if (infinite_) {
    const int32_t block = std::max(8, Width() / 4);
    // phase_ is the block's right end. At width 150 the block is 37: phase 20 shows 1 to 20, phase
    // 160 shows 123 to 149.
    bar.Left = std::max(1, phase_ - block);
    bar.Right = std::min(Width() - 1, phase_);
  } else if (Max > Min) {
    // Computed in 64 bits to hold the product. Width 150, range 0 to 200 and position 50 give 1 +
    // 148 * 50 / 200 = 38. An empty range leaves the bar empty.
    bar.Right = 1 + static_cast<int32_t>(static_cast<int64_t>(Width() - 2) * (position_ - Min) / (Max - Min));
  }
  if (bar.Right > bar.Left) DrawOfficeBackground(c, bar, BarColorTo, BarColor, BarColor, BarColorTo, clNone, false);
  c.Pen.Color = BorderColor;
  c.Brush.Style = bsClear;
  c.RoundRect(0, 0, Width(), Height(), 4, 4);
  c.Brush.Style = bsSolid;
}

// ---- edit pass-through ----

void SetEditPasswordChar(TEdit& Edit, char Ch) {
  // Only whether Ch is zero counts; Qt chooses the masking character itself. The cast relies on a
  // TEdit's widget being a QLineEdit, as the one in SetEditable does.
  static_cast<QLineEdit*>(Edit.Widget())->setEchoMode(Ch ? QLineEdit::Password : QLineEdit::Normal);
}

void SetEditReadOnly(TEdit& Edit, bool Value) { static_cast<QLineEdit*>(Edit.Widget())->setReadOnly(Value); }

void SetMemoPlaceholder(TMemo& Memo, const std::string& Text) {
  static_cast<QPlainTextEdit*>(Memo.Widget())->setPlaceholderText(FromAnsi(Text));
}

void SetEditFont(TEdit& Edit, const TFont& Font) {
  QFont f(QString::fromUtf8(Font.Name.c_str()));
  f.setPixelSize(std::max(1, Font.PixelsPerEm()));
  f.setBold(Font.Style & fsBold);
  Edit.Widget()->setFont(f);
  Edit.Font = Font;
}

}  // namespace plat

#include <QBitmap>
#include <QCursor>
#include <QGuiApplication>
#include <QPixmap>
#include <map>
#include <mutex>

namespace plat {
namespace {

struct TCursorRec {
  QCursor Cursor;
  int32_t W, H, HotX, HotY;
};
std::mutex g_cursorLock;
std::map<HCURSOR, TCursorRec>& Cursors() {
  static std::map<HCURSOR, TCursorRec> c;
  return c;
}
// Starts at 1 because 0 is what CreateIconIndirect returns on failure. Guarded by g_cursorLock,
// like the map.
HCURSOR g_nextCursor = 1;

}  // namespace

// Builds a cursor from a mask and a colour bitmap of equal size, each with at least 24 bits a
// pixel; otherwise returns 0. The pixels are copied, so the bitmaps are not needed afterwards.
HCURSOR CreateIconIndirect(const TIconInfo& Info) {
  if (!Info.hbmMask || !Info.hbmColor) return 0;
  const TBitmap& m = *Info.hbmMask;
  const TBitmap& c = *Info.hbmColor;
  if (m.Width() != c.Width() || m.Height() != c.Height() || m.Width() <= 0 || m.Height() <= 0) return 0;
  QImage img(c.Width(), c.Height(), QImage::Format_ARGB32);
  const int32_t mb = m.BitsPerPixel() / 8, cb = c.BitsPerPixel() / 8;
  if (mb < 3 || cb < 3) return 0;
  for (int32_t y = 0; y < c.Height(); ++y) {
    const uint8_t* mp = m.ScanLine(y);
    const uint8_t* cp = c.ScanLine(y);
    auto* out = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int32_t x = 0; x < c.Width(); ++x) {
      // A pixel is transparent where all three mask bytes are non-zero. Bitmap bytes come as B, G,
      // R, hence the reversed order for qRgb, which makes the rest opaque.
      const bool see = mp[mb * x] && mp[mb * x + 1] && mp[mb * x + 2];
      out[x] = see ? qRgba(0, 0, 0, 0) : qRgb(cp[cb * x + 2], cp[cb * x + 1], cp[cb * x]);
    }
  }
  std::lock_guard<std::mutex> g(g_cursorLock);
  const HCURSOR h = g_nextCursor++;
  Cursors().emplace(h, TCursorRec{QCursor(QPixmap::fromImage(img), Info.xHotspot, Info.yHotspot), c.Width(),
                                  c.Height(), Info.xHotspot, Info.yHotspot});
  return h;
}

bool DestroyCursor(HCURSOR Cursor) {
  std::lock_guard<std::mutex> g(g_cursorLock);
  // Widgets that were given this cursor keep it, as Qt holds its own copy.
  return Cursors().erase(Cursor) > 0;
}

bool GetCursorSize(HCURSOR Cursor, int32_t& Width, int32_t& Height, int32_t& HotX, int32_t& HotY) {
  std::lock_guard<std::mutex> g(g_cursorLock);
  auto it = Cursors().find(Cursor);
  if (it == Cursors().end()) return false;
  Width = it->second.W;
  Height = it->second.H;
  HotX = it->second.HotX;
  HotY = it->second.HotY;
  return true;
}

bool SetOverrideCursorHandle(HCURSOR Cursor) {
  std::lock_guard<std::mutex> g(g_cursorLock);
  auto it = Cursors().find(Cursor);
  if (it == Cursors().end()) return false;
  // Qt stacks override cursors, so each success needs its own
  // QGuiApplication::restoreOverrideCursor.
  QGuiApplication::setOverrideCursor(it->second.Cursor);
  return true;
}

void SetControlCursor(TControl& Control, HCURSOR Cursor) {
  std::lock_guard<std::mutex> g(g_cursorLock);
  auto it = Cursors().find(Cursor);
  if (it == Cursors().end()) {
    // An unknown handle, 0 included, puts the control back to its parent's cursor.
    Control.Widget()->unsetCursor();
    return;
  }
  Control.Widget()->setCursor(it->second.Cursor);
}

}  // namespace plat

namespace plat {

void TPngView::Paint() {
  if (Png.Empty()) return;
  // Stretch takes precedence over Center. A picture larger than the view gets a negative corner,
  // such as (100 - 200) / 2 = -50, and Draw clips it.
  TRect r{0, 0, Png.Width(), Png.Height()};
  if (Stretch) r = ClientRect();
  else if (Center) {
    r.Left = (Width() - Png.Width()) / 2;
    r.Top = (Height() - Png.Height()) / 2;
    r.Right = r.Left + Png.Width();
    r.Bottom = r.Top + Png.Height();
  }
  Png.Draw(*Canvas(), r);
}

}  // namespace plat

namespace plat {

TGroupBox::TGroupBox(TComponent* AOwner) : TCustomControl(AOwner) {
  Transparent = true;
  SetBounds(0, 0, 185, 105);
}

void TGroupBox::Paint() {
  TCanvas& c = *Canvas();
  c.Font = Font;
  const int32_t th = c.TextHeight("Ag");
  const int32_t top = Caption().empty() ? 0 : th / 2;
  c.Pen.Color = BorderColor;
  c.Brush.Style = bsClear;
  c.RoundRect(0, top, Width(), Height(), 6, 6);
  if (!Caption().empty()) {
    const int32_t tw = c.TextWidth(Caption());
    // The frame line under the caption is cleared back to the background
    // the control was given before Paint.
    const TRect gap{6, top - 1, 10 + tw, top + 1};
    TBitmap& b = c.Bitmap();
    c.Flush();
    TBitmap strip(gap.Right - gap.Left, gap.Bottom - gap.Top, pf24bit);
    // Both rows of the strip come from one row above the frame line: for top = 8 the gap covers
    // rows 7 and 8 and is filled from row 5. Column reads stop at the last pixel when the caption
    // is wider than the control.
    const int32_t by = std::max(0, top - 3), bpp = b.BitsPerPixel() / 8;
    for (int32_t y = 0; y < strip.Height(); ++y)
      for (int32_t x = 0; x < strip.Width(); ++x)
        std::copy_n(b.ScanLine(by) + bpp * std::min(b.Width() - 1, gap.Left + x), 3, strip.ScanLine(y) + 3 * x);
    c.StretchDraw(gap, strip);
    c.FontColor = Enabled() ? FontColor : clGray;
    c.Brush.Style = bsClear;
    c.TextOut(8, 0, Caption());
  }
  c.Brush.Style = bsSolid;
}

TPageControl::TPageControl(TComponent* AOwner) : TCustomControl(AOwner) {
  Transparent = false;
  SetBounds(0, 0, 300, 200);
}

TTabSheet* TPageControl::AddPage(const std::string& Caption) {
  auto* p = new TTabSheet(this);
  p->SetCaption(Caption);
  p->SetParent(this);
  pages_.push_back(p);
  if (active_ < 0) active_ = 0;
  Arrange();
  return p;
}

void TPageControl::SetActivePage(TTabSheet* Page) {
  for (int32_t i = 0; i < PageCount(); ++i)
    if (pages_[i] == Page && i != active_) {
      active_ = i;
      Arrange();
      Invalidate();
      if (OnChange) OnChange(this);
    }
}

// Tab widths follow their captions plus 20, with 2 pixels between tabs: captions of 30 and 40 give
// 2 to 52 and 54 to 114. Paint and MouseDown both use it, so clicks match the picture. An index
// out of range gives a default rectangle.
TRect TPageControl::TabRect(int32_t I) {
  int32_t left = 2;
  for (int32_t i = 0; i < PageCount(); ++i) {
    const int32_t w = MeasureText(TabAppearance.Font, pages_[i]->Caption()).cx + 20;
    if (i == I) return {left, 0, left + w, TabHeight};
    left += w + 2;
  }
  return {};
}

void TPageControl::Arrange() {
  for (int32_t i = 0; i < PageCount(); ++i) {
    pages_[i]->SetBounds(1, TabHeight + 1, Width() - 2, std::max(0, Height() - TabHeight - 2));
    pages_[i]->SetVisible(i == active_);
  }
}

void TPageControl::Resize() {
  TCustomControl::Resize();
  Arrange();
}

void TPageControl::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TCustomControl::MouseDown(Button, Shift, X, Y);
  if (Button != mbLeft) return;
  for (int32_t i = 0; i < PageCount(); ++i) {
    const TRect r = TabRect(i);
    if (X >= r.Left && X < r.Right && Y >= r.Top && Y < r.Bottom) SetActivePage(pages_[i]);
  }
}

bool TPageControl::PaintBackgroundFor(TCanvas& Canvas, const TRect& Area) {
  // One flat colour is chosen by where Area begins: the page colour from TabHeight down, the
  // parent's above.
  Canvas.Brush.Color = Area.Top >= TabHeight ? PageColor : (Parent() ? Parent()->Color() : clBtnFace);
  Canvas.FillRect({0, 0, Area.Right - Area.Left, Area.Bottom - Area.Top});
  return true;
}

void TPageControl::Paint() {
  TCanvas& c = *Canvas();
  const auto& t = TabAppearance;
  TColor back = clBtnFace;
  if (Parent()) back = Parent()->Color();
  c.Brush.Color = back;
  c.FillRect({0, 0, Width(), TabHeight});
  c.Brush.Color = PageColor;
  c.FillRect({0, TabHeight, Width(), Height()});
  c.Pen.Color = t.BorderColor;
  c.Brush.Style = bsClear;
  c.Rectangle(0, TabHeight, Width(), Height());
  for (int32_t i = 0; i < PageCount(); ++i) {
    TRect r = TabRect(i);
    const bool sel = i == active_;
    if (!sel) r.Top += 2;
    r.Bottom += sel ? 1 : 0;
    if (sel)
      DrawOfficeBackground(c, r, t.ColorSelected, t.ColorSelectedTo, t.ColorMirrorSelectedTo, t.ColorMirrorSelected,
                           t.BorderColorSelected, false);
    else
      DrawOfficeBackground(c, r, t.Color, t.ColorTo, t.ColorMirrorTo, t.ColorMirror, t.BorderColor, false);
    if (sel) {
      // Painting over the frame line under the selected tab joins it to the page, so this has to
      // follow the frame and the tab's own border.
      c.Pen.Color = PageColor;
      c.MoveTo(r.Left + 1, TabHeight);
      c.LineTo(r.Right - 1, TabHeight);
    }
    c.Font = t.Font;
    c.Font.Style = sel ? fsBold : 0;
    DrawCaptionCentred(c, pages_[i]->Caption(), r, sel ? t.TextColorSelected : t.TextColor);
  }
  c.Brush.Style = bsSolid;
}

TCheckListBox::TCheckListBox(TComponent* AOwner) : TCustomControl(AOwner) {
  Transparent = false;
  TabStop = true;
  SetColor(clWindow);
  SetBounds(0, 0, 150, 100);
}

void TCheckListBox::SetItems(const std::vector<std::string>& Items) {
  items_ = Items;
  // checked_ runs parallel to items_; new items start unchecked, whatever was ticked before.
  checked_.assign(Items.size(), false);
  Invalidate();
}

void TCheckListBox::SetChecked(int32_t I, bool Value) {
  // at() throws std::out_of_range for a bad index, a negative one included.
  checked_.at(I) = Value;
  Invalidate();
}

void TCheckListBox::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TCustomControl::MouseDown(Button, Shift, X, Y);
  // Rows start at 2, as in Paint. Clicks below the last item give an index of Count() or more and
  // are ignored.
  const int32_t i = (Y - 2) / ItemHeight;
  if (Button == mbLeft && Enabled() && i >= 0 && i < Count()) SetChecked(i, !checked_[i]);
}

void TCheckListBox::Paint() {
  TCanvas& c = *Canvas();
  c.Brush.Color = Enabled() ? Color() : clInactiveBorder;
  c.FillRect(ClientRect());
  c.Font = Font;
  for (int32_t i = 0; i < Count(); ++i) {
    const int32_t top = 2 + i * ItemHeight, box = 13, bt = top + (ItemHeight - box) / 2;
    GradientFill(c, {4, bt, 4 + box, bt + box}, 0xF4F4F4, clWhite, gdVertical, 16, Enabled() ? 0x8E8F8F : clSilver);
    if (checked_[i]) {
      c.Pen.Color = Enabled() ? 0x2E2E2E : clGray;
      for (int k = 0; k < 2; ++k) {
        c.MoveTo(7, bt + 6 + k);
        c.LineTo(9, bt + 8 + k);
        c.LineTo(14, bt + 3 + k);
      }
    }
    c.FontColor = Enabled() ? FontColor : clGray;
    c.Brush.Style = bsClear;
    TRect r{4 + box + 6, top, Width(), top + ItemHeight};
    c.DrawText(items_[i], r, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    c.Brush.Style = bsSolid;
  }
  c.Pen.Color = clBtnShadow;
  c.Brush.Style = bsClear;
  c.Rectangle(0, 0, Width(), Height());
  c.Brush.Style = bsSolid;
}

void TRadioGroup::SetItems(const std::vector<std::string>& Items, int32_t Columns) {
  for (auto* b : buttons_) delete b;
  buttons_.clear();
  Columns = std::max(1, Columns);
  // Rounded up, so 5 items in 2 columns make 3 rows. Items fill column by column: in a 185 by 105
  // group colW is 84 and rowH 28, and item 3 takes column 1, row 0, at (92, 16). Without items
  // rows is 0, but the loop that divides by it does not run.
  const int32_t rows = (static_cast<int32_t>(Items.size()) + Columns - 1) / Columns;
  const int32_t colW = (Width() - 16) / Columns, rowH = std::max(18, (Height() - 20) / std::max(1, rows));
  for (size_t i = 0; i < Items.size(); ++i) {
    auto* b = new TAdvOfficeRadioButton(this);
    b->SetParent(this);
    b->SetCaption(Items[i]);
    b->Font = Font;
    const int32_t col = static_cast<int32_t>(i) / rows, row = static_cast<int32_t>(i) % rows;
    b->SetBounds(8 + col * colW, 16 + row * rowH, colW - 4, 18);
    buttons_.push_back(b);
  }
}

int32_t TRadioGroup::ItemIndex() const {
  for (size_t i = 0; i < buttons_.size(); ++i)
    if (buttons_[i]->Checked()) return static_cast<int32_t>(i);
  return -1;
}

void TRadioGroup::SetItemIndex(int32_t Value) {
  // Going through Click clears the other buttons and raises the event on a real change; a disabled
  // button stays as it is, and an index out of range is ignored.
  if (Value >= 0 && Value < static_cast<int32_t>(buttons_.size())) buttons_[Value]->Click();
}

void ShowInformation(TForm* Owner, const std::string& Caption, const std::string& Text) {
  TForm box(Owner);
  box.SetCaption(Caption);
  box.SetBorderStyle(bsDialog);
  box.Position = poOwnerFormCenter;
  const TSize ext = MeasureText(box.Font, Text);
  // Room for the text and 20 pixels each side, but at least 260: a text of 300 gives 340 and a
  // label 320 wide.
  const int32_t w = std::max(260, ext.cx + 40);
  box.SetClientSize(w, 100);
  auto* l = new TLabel(&box);
  l->SetParent(&box);
  l->AutoSize = false;
  l->Alignment = taCenter;
  l->Layout = tlCenter;
  l->SetBounds(10, 10, w - 20, 40);
  l->SetCaption(Text);
  auto* b = new TAdvGlowButton(&box);
  b->SetParent(&box);
  b->SetBounds((w - 80) / 2, 60, 80, 26);
  b->SetCaption("OK");
  b->ModalResult = mrOk;
  box.KeyPreview = true;
  box.OnKeyUp = [&box](TObject*, uint16_t& Key, TShiftState) {
    if (Key == VK_RETURN || Key == VK_ESCAPE) box.ModalResult = mrOk;
  };
  box.ShowModal();
}

}  // namespace plat
