// Standard controls over Qt widgets and over painting host widgets.
#include "platform/PlatControls.h"

#include <QAction>
#include <QFontMetrics>
#include <QIcon>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>

#include <algorithm>

#include "platform/PlatQt.h"
#include "platform/PlatStreams.h"
#include "platform/PlatText.h"

namespace plat {

// ---- label ----

TLabel::TLabel(TComponent* AOwner) : TGraphicControl(AOwner) {
  Transparent = true;
  SetBounds(0, 0, 65, 13);
}

// The wide text is cleared first because DoDrawText prefers it whenever it is not empty; a stale
// one would hide the new caption.
void TLabel::SetCaption(const std::string& Value) {
  wideCaption_.clear();
  TControl::SetCaption(Value);
  AdjustBounds();
}

// This calls the base SetCaption, not the label's own, which would clear wideCaption_ and measure
// too early. Caption() then gives the ANSI conversion, while measuring and painting use the wide
// text.
void TLabel::SetWideCaption(const std::u16string& Value) {
  TControl::SetCaption(WideToAnsi(Value));
  wideCaption_ = Value;
  AdjustBounds();
}

void TLabel::AdjustBounds() {
  // A word-wrapped label keeps its given bounds, since the single-line measurement below would
  // undo the wrapping width.
  if (!AutoSize || WordWrap) return;
  TRect r{0, 0, 0, 0};
  DoDrawText(r, DT_CALCRECT | DT_SINGLELINE);
  SetBounds(Left(), Top(), r.Width(), r.Height());
}

void TLabel::DoDrawText(TRect& R, uint32_t Flags) {
  std::u16string text = wideCaption_.empty() ? AnsiToWide(Caption()) : wideCaption_;
  // Empty text is measured as one blank, so an auto-sized label keeps the height of a line instead
  // of collapsing.
  if (((Flags & DT_CALCRECT) && text.empty()) || (ShowAccelChar && text == u"&")) text += u' ';
  if (!ShowAccelChar) Flags |= DT_NOPREFIX;
  TCanvas* c = Canvas();
  if (!c) {
    // Measuring outside a paint goes through a scratch canvas.
    if (!(Flags & DT_CALCRECT)) return;
    // One pixel is enough here, because DT_CALCRECT only fills in R and draws nothing.
    TBitmap scratch(1, 1, pf24bit);
    TCanvas m(scratch);
    m.Font = Font;
    m.DrawText(text, R, Flags);
    return;
  }
  c->Font = Font;
  // A disabled label shows grey text, as the platform's label does.
  c->FontColor = Enabled() ? FontColor : 0x808080;
  c->Brush.Style = bsClear;
  c->DrawText(text, R, Flags);
}

void TLabel::Paint() {
  uint32_t flags = Alignment == taCenter ? DT_CENTER : Alignment == taRightJustify ? DT_RIGHT : DT_LEFT;
  if (WordWrap) flags |= DT_WORDBREAK;
  TRect r = ClientRect();
  // The flags are horizontal only, so the vertical place is found by measuring a copy of the
  // rectangle first. With a height of 40 and text 13 high, tlBottom moves the top down by 27 and
  // the centred layout by 13.
  if (Layout != tlTop) {
    TRect calc = r;
    DoDrawText(calc, flags | DT_CALCRECT);
    const int32_t off = Layout == tlBottom ? r.Height() - calc.Height() : (r.Height() - calc.Height()) / 2;
    r.Top += off;
  }
  DoDrawText(r, flags);
}

// ---- panel and shape ----

TPanel::TPanel(TComponent* AOwner) : TCustomControl(AOwner) { SetBounds(0, 0, 185, 41); }

void TPanel::Paint() {
  TCanvas* c = Canvas();
  if (BevelOuter != bvNone && Width() > 1 && Height() > 1) {
    const TColor hi = BevelOuter == bvRaised ? clWhite : 0xA0A0A0;
    const TColor lo = BevelOuter == bvRaised ? 0xA0A0A0 : clWhite;
    // The bevel is one continuous path from the bottom left corner: up and across the top in the
    // first colour, then down the right side and back along the bottom in the second. The pen
    // position carries over the colour change, so the order of the calls matters.
    c->Pen.Color = hi;
    c->MoveTo(0, Height() - 1);
    c->LineTo(0, 0);
    c->LineTo(Width() - 1, 0);
    c->Pen.Color = lo;
    c->LineTo(Width() - 1, Height() - 1);
    c->LineTo(-1, Height() - 1);
  }
  if (ShowCaption && !Caption().empty()) {
    TRect r = ClientRect();
    c->Brush.Style = bsClear;
    c->DrawText(Caption(), r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  }
}

void TShape::Paint() {
  TCanvas* c = Canvas();
  c->Pen = Pen;
  c->Brush = Brush;
  const int32_t w = Width(), h = Height();
  // The shorter side sizes the square and circle shapes, which are centred in the control. At 100
  // by 40, s is 40 and the shape spans x 30 to 70 and y 0 to 40. Ellipses and circles are round
  // rectangles whose corners are as large as the shape itself.
  const int32_t s = std::min(w, h);
  switch (Shape) {
    case stRectangle: c->Rectangle(0, 0, w, h); break;
    case stSquare: c->Rectangle((w - s) / 2, (h - s) / 2, (w + s) / 2, (h + s) / 2); break;
    case stRoundRect: c->RoundRect(0, 0, w, h, s / 4, s / 4); break;
    case stRoundSquare: c->RoundRect((w - s) / 2, (h - s) / 2, (w + s) / 2, (h + s) / 2, s / 4, s / 4); break;
    case stEllipse: c->RoundRect(0, 0, w, h, w, h); break;
    case stCircle: c->RoundRect((w - s) / 2, (h - s) / 2, (w + s) / 2, (h + s) / 2, s, s); break;
  }
}

// ---- image ----

bool TImage::LoadFromFile(const std::string& Path) {
  QImage img(QString::fromUtf8(Path.c_str()));
  // A file that cannot be read leaves the present Picture untouched.
  if (img.isNull()) return false;
  img = img.convertToFormat(QImage::Format_RGB888);
  Picture.SetPixelFormat(pf24bit);
  Picture.SetSize(img.width(), img.height());
  for (int y = 0; y < img.height(); ++y) {
    const uchar* s = img.constScanLine(y);
    uint8_t* d = Picture.ScanLine(y);
    for (int x = 0; x < img.width(); ++x) {
      // Qt's RGB888 rows hold red first and the bitmap's rows blue first, so the outer two bytes
      // change places.
      d[3 * x] = s[3 * x + 2];
      d[3 * x + 1] = s[3 * x + 1];
      d[3 * x + 2] = s[3 * x];
    }
  }
  Invalidate();
  return true;
}

void TImage::Paint() {
  if (Picture.Width() <= 0 || Picture.Height() <= 0) return;
  TRect r{0, 0, Picture.Width(), Picture.Height()};
  // Stretch wins over Center; with neither set, the picture sits at its own size in the top left
  // corner.
  if (Stretch) r = ClientRect();
  else if (Center) {
    r.Left = (Width() - Picture.Width()) / 2;
    r.Top = (Height() - Picture.Height()) / 2;
    r.Right = r.Left + Picture.Width();
    r.Bottom = r.Top + Picture.Height();
  }
  if (Picture.PixelFormat() == pf32bit && Picture.AlphaFormat != afIgnored) {
    // A picture with its own alpha is blended over what lies behind it.
    TBitmap pre;
    // The work is done on a copy, so Picture keeps its straight alpha and a later paint does not
    // multiply the colours a second time.
    pre.Assign(Picture);
    if (pre.AlphaFormat == afDefined) {
      for (int32_t y = 0; y < pre.Height(); ++y) {
        uint8_t* p = pre.ScanLine(y);
        // Each colour byte is scaled by its pixel's alpha, with 127 added to round to the nearest
        // value. A colour of 200 at alpha 128 gives (25600 + 127) / 255 = 100.
        for (int32_t x = 0; x < pre.Width(); ++x, p += 4)
          for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>((p[c] * p[3] + 127) / 255);
      }
      pre.AlphaFormat = afPremultiplied;
    }
    // If blending reports failure, control falls through to the plain StretchDraw below.
    if (AlphaBlendBitmap(Canvas()->Handle(), r.Left, r.Top, r.Width(), r.Height(), pre)) return;
  }
  Canvas()->StretchDraw(r, Picture);
}

// ---- edit and memo ----

TEdit::TEdit(TComponent* AOwner) : TWinControl(AOwner, new QLineEdit) {
  TabStop = true;
  SetBounds(0, 0, 121, 21);
  // Qt emits textChanged for setText as well as for typing, so OnChange is also raised when the
  // program changes the text. Setting the same text again raises nothing.
  QObject::connect(static_cast<QLineEdit*>(Widget()), &QLineEdit::textChanged, [this] {
    if (OnChange) GuardedCall([&] { OnChange(this); });
  });
}
std::string TEdit::Text() const { return ToAnsi(static_cast<QLineEdit*>(Widget())->text()); }
void TEdit::SetText(const std::string& Value) { static_cast<QLineEdit*>(Widget())->setText(FromAnsi(Value)); }
std::u16string TEdit::WideText() const { return static_cast<QLineEdit*>(Widget())->text().toStdU16String(); }
void TEdit::SetWideText(const std::u16string& Value) {
  static_cast<QLineEdit*>(Widget())->setText(QString::fromStdU16String(Value));
}
// Zero or a negative value means no limit of its own; 32767 is the default maximum of a Qt line
// edit.
void TEdit::SetMaxLength(int32_t Value) { static_cast<QLineEdit*>(Widget())->setMaxLength(Value > 0 ? Value : 32767); }
void TEdit::SelectAll() { static_cast<QLineEdit*>(Widget())->selectAll(); }
int32_t TEdit::TextWidth(const std::string& Value) const {
  return QFontMetrics(Widget()->font()).horizontalAdvance(FromAnsi(Value));
}

namespace {

// The keys a text field takes for itself: characters, the caret and editing
// keys, and the clipboard and undo chords. Escape, Return, F-keys and Alt
// chords are left to the window.
bool FieldWantsKey(uint16_t Key, TShiftState Shift) {
  // Alt is refused before the switch, while Ctrl is tested after it, so Ctrl with an arrow, Home,
  // End or Delete still belongs to the field.
  if (Shift & ssAlt) return false;
  switch (Key) {
    case VK_BACK:
    case VK_DELETE:
    case VK_LEFT:
    case VK_RIGHT:
    case VK_HOME:
    case VK_END:
    case VK_INSERT:
      return true;
    default:
      break;
  }
  if (Shift & ssCtrl)
    return Key == 'A' || Key == 'C' || Key == 'V' || Key == 'X' || Key == 'Y' || Key == 'Z';
  return Key == 0 || Key == 32 || (Key >= '0' && Key <= '9') || (Key >= 'A' && Key <= 'Z') ||
         (Key >= VK_NUMPAD0 && Key <= VK_NUMPAD0 + 9);
}

}  // namespace

bool TEdit::WantsKey(uint16_t Key, TShiftState Shift) const { return FieldWantsKey(Key, Shift); }

bool TMemo::WantsKey(uint16_t Key, TShiftState Shift) const {
  // The memo takes what a single-line field takes and adds its line keys. Ctrl+Return and Ctrl+Tab
  // are left to the window.
  if (FieldWantsKey(Key, Shift)) return true;
  if (Shift & ssAlt) return false;
  // Lines: up and down, pages, new lines and tabs.
  return Key == VK_UP || Key == VK_DOWN || Key == VK_PRIOR || Key == VK_NEXT ||
         ((Key == VK_RETURN || Key == VK_TAB) && !(Shift & ssCtrl));
}

TMemo::TMemo(TComponent* AOwner) : TWinControl(AOwner, new QPlainTextEdit) {
  TabStop = true;
  SetBounds(0, 0, 185, 89);
  QObject::connect(static_cast<QPlainTextEdit*>(Widget()), &QPlainTextEdit::textChanged, [this] {
    if (OnChange) GuardedCall([&] { OnChange(this); });
  });
}
// Qt separates lines with a bare line feed, while callers get CR LF pairs; SetText does the
// reverse. Text set as "a", LF, "b" therefore reads back with CR LF between the letters.
std::string TMemo::Text() const {
  std::string t = ToAnsi(static_cast<QPlainTextEdit*>(Widget())->toPlainText());
  std::string out;
  for (char c : t) {
    if (c == '\n') out += "\r\n";
    else out += c;
  }
  return out;
}
// Every carriage return is dropped, so CR LF becomes the single line feed Qt expects. A carriage
// return standing alone vanishes without breaking the line.
void TMemo::SetText(const std::string& Value) {
  std::string t;
  for (char c : Value)
    if (c != '\r') t += c;
  static_cast<QPlainTextEdit*>(Widget())->setPlainText(FromAnsi(t));
}
std::u16string TMemo::WideText() const {
  const std::u16string t = static_cast<QPlainTextEdit*>(Widget())->toPlainText().toStdU16String();
  std::u16string out;
  for (char16_t c : t) {
    if (c == u'\n') out += u"\r\n";
    else out += c;
  }
  return out;
}
void TMemo::SetWideText(const std::u16string& Value) {
  std::u16string t;
  for (char16_t c : Value)
    if (c != u'\r') t += c;
  static_cast<QPlainTextEdit*>(Widget())->setPlainText(QString::fromStdU16String(t));
}
void TMemo::SetReadOnly(bool Value) { static_cast<QPlainTextEdit*>(Widget())->setReadOnly(Value); }

// ---- scroll bar ----

TScrollBar::TScrollBar(TComponent* AOwner, TScrollBarKind Kind)
    : TWinControl(AOwner, new QScrollBar(Kind == sbHorizontal ? Qt::Horizontal : Qt::Vertical)), kind_(Kind) {
  SetBounds(0, 0, Kind == sbHorizontal ? 121 : 17, Kind == sbHorizontal ? 17 : 121);
  auto* bar = static_cast<QScrollBar*>(Widget());
  // Qt emits actionTriggered after it has moved the slider position but before the value follows.
  // That is why sliderPosition is read below, and why OnScroll runs before SetPosition stores the
  // new place.
  QObject::connect(bar, &QScrollBar::actionTriggered, [this, bar](int action) {
    if (applying_) return;
    GuardedCall([&] {
      TScrollCode code = scPosition;
      switch (action) {
        case QAbstractSlider::SliderSingleStepAdd: code = scLineDown; break;
        case QAbstractSlider::SliderSingleStepSub: code = scLineUp; break;
        case QAbstractSlider::SliderPageStepAdd: code = scPageDown; break;
        case QAbstractSlider::SliderPageStepSub: code = scPageUp; break;
        case QAbstractSlider::SliderMove: code = scTrack; break;
        default: break;
      }
      int32_t p = bar->sliderPosition();
      if (OnScroll) OnScroll(this, code, p);
      SetPosition(p);
    });
  });
  Apply();
}

// Pushes the fields into the Qt bar. The flag keeps the action handler quiet meanwhile, so that a
// change made by the program is not reported as a user's scroll.
void TScrollBar::Apply() {
  applying_ = true;
  auto* bar = static_cast<QScrollBar*>(Widget());
  // Qt's maximum is the last position, the class library's the last unit.
  bar->setRange(min_, std::max(min_, max_ - std::max(page_, 1) + 1));
  bar->setPageStep(std::max(1, page_));
  bar->setSingleStep(SmallChange);
  bar->setValue(pos_);
  applying_ = false;
}

// The limits and the page must be stored before SetPosition, which clamps against them. An AMax
// below AMin is raised to AMin, leaving a single position.
void TScrollBar::SetParams(int32_t APosition, int32_t AMin, int32_t AMax) {
  if (AMax < AMin) AMax = AMin;
  min_ = AMin;
  max_ = AMax;
  page_ = std::min(page_, max_ - min_ + 1);
  SetPosition(APosition);
  // SetPosition returns early when the position stays the same, so the new range has to be applied
  // here in any case.
  Apply();
}

void TScrollBar::SetPageSize(int32_t Value) {
  page_ = std::clamp(Value, 0, max_ - min_ + 1);
  // A larger page lowers the last reachable position, so the current one is clamped again. For 0
  // to 100 at position 95, a page of 20 brings it back to 100 - 20 + 1 = 81.
  SetPosition(pos_);
  Apply();
}

void TScrollBar::SetPosition(int32_t Value) {
  // The position marks the first visible unit, so the last one allowed still shows a full page. A
  // page of 0 counts as 1, which makes max_ itself reachable.
  const int32_t top = std::max(min_, max_ - std::max(page_, 1) + 1);
  Value = std::clamp(Value, min_, top);
  if (Value == pos_) return;
  pos_ = Value;
  Apply();
  // OnChange comes last, when both the field and the Qt bar hold the new value, and only after a
  // real change.
  if (OnChange) OnChange(this);
}

// ---- scroll box ----

TScrollBox::TScrollBox(TComponent* AOwner)
    : TCustomControl(AOwner), HorzScrollBar(*this, sbHorizontal), VertScrollBar(*this, sbVertical) {
  // A scroll box may hold thousands of children (a long document's pages):
  // only those in view are shown as widgets.
  SetShowsOnlyChildrenInView(true);
  SetBounds(0, 0, 185, 41);
}

int32_t TControlScrollBar::MaxPosition() const {
  const int32_t extent = kind_ == sbHorizontal ? box_.ClientWidth() : box_.ClientHeight();
  // A range of 500 in a view of 200 can scroll by 300. Content smaller than the view gives 0, and
  // the box then hides the bar.
  return std::max(0, range_ - extent);
}

void TControlScrollBar::SetRange(int32_t Value) {
  range_ = std::max(0, Value);
  // A shorter range may leave the position past its end, so it is clamped again. UpdateBars
  // follows separately because SetPosition does nothing when the position still fits.
  SetPosition(pos_);
  box_.UpdateBars();
}

void TControlScrollBar::SetPosition(int32_t Value) {
  Value = std::clamp(Value, 0, MaxPosition());
  // The delta is old minus new, as the children move against the scroll: going from 0 to 30 shifts
  // them by -30.
  const int32_t delta = pos_ - Value;
  if (delta == 0) return;
  // The new position is stored before the children move and the bars are updated, because
  // UpdateBars reads it back. OnScroll then sees a finished state.
  pos_ = Value;
  if (kind_ == sbHorizontal) box_.ShiftChildren(delta, 0);
  else box_.ShiftChildren(0, delta);
  box_.UpdateBars();
  if (box_.OnScroll) box_.OnScroll(&box_);
}

void TScrollBox::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
  // The comparison must come before the base call, which replaces the old size.
  const bool resized = AWidth != Width() || AHeight != Height();
  TCustomControl::SetBounds(ALeft, ATop, AWidth, AHeight);
  if (resized) {
    PlaceChildrenInView();
    // A taller view may leave the position past the content's end.
    VertScrollBar.SetPosition(VertScrollBar.Position());
  }
  UpdateBars();
}

bool TScrollBox::DoMouseWheel(TShiftState Shift, int32_t WheelDelta, TPoint MousePos) {
  // An assigned OnMouseWheel handler replaces the built-in scrolling altogether.
  if (OnMouseWheel) return TCustomControl::DoMouseWheel(Shift, WheelDelta, MousePos);
  TControlScrollBar* bar = nullptr;
  // The vertical bar has priority; the wheel scrolls sideways only when there is nothing to scroll
  // vertically. With neither, the result is false, so the turn counts as not handled.
  if (VertScrollBar.Visible && VertScrollBar.MaxPosition() > 0) bar = &VertScrollBar;
  else if (HorzScrollBar.Visible && HorzScrollBar.MaxPosition() > 0) bar = &HorzScrollBar;
  if (!bar) return false;
  // A turn away from the user shows what lies above (or to the left); a
  // fine-grained wheel's part of a notch scrolls its part.
  const int64_t step = static_cast<int64_t>(WheelDelta) * kWheelLines * std::max(1, bar->Increment) / 120;
  // The difference is clamped in 64 bits before it is narrowed, so a large increment cannot
  // overflow. At position 10, a step of 24 stops at 0.
  bar->SetPosition(static_cast<int32_t>(std::clamp<int64_t>(bar->Position() - step, 0, bar->MaxPosition())));
  return true;
}

void TScrollBox::UpdateBars() {
  // Setting the range or value of a Qt bar emits valueChanged. While syncing_ is set, neither that
  // signal nor a nested call gets through, so a half-updated bar cannot move the content.
  if (syncing_) return;
  const bool horz = HorzScrollBar.Visible && HorzScrollBar.MaxPosition() > 0;
  const bool vert = VertScrollBar.Visible && VertScrollBar.MaxPosition() > 0;
  // A bar is a plain widget of the box, not a child control: it neither
  // scrolls nor counts in the children's hit tests. Each bar sets its
  // control's position while its thumb is dragged or its arrows clicked.
  auto make = [this](Qt::Orientation O, TControlScrollBar& Control) {
    auto* bar = new QScrollBar(O, Widget());
    // Control is captured by reference, which holds because both scroll bar objects are members of
    // this box. SetPosition calls UpdateBars in turn, which brings the Qt bar in line with the
    // clamped position.
    QObject::connect(bar, &QScrollBar::valueChanged, [this, &Control](int Value) {
      if (syncing_) return;
      GuardedCall([&] { Control.SetPosition(Value); });
    });
    return bar;
  };
  auto sync = [this](QScrollBar* Bar, const TControlScrollBar& Control, int32_t Page, const QRect& Place) {
    syncing_ = true;
    // With tracking off, Qt reports the value only when the thumb is released, so the content
    // stays still during the drag.
    Bar->setTracking(Control.Tracking);
    Bar->setRange(0, Control.MaxPosition());
    Bar->setPageStep(std::max(1, Page));
    Bar->setSingleStep(std::max(1, Control.Increment));
    Bar->setValue(Control.Position());
    Bar->setGeometry(Place);
    syncing_ = false;
    Bar->show();
    // Children that came into view got their widgets after the bar: it
    // stays on top of them.
    Bar->raise();
  };
  // A bar no longer needed is hidden and kept, and the same widget is shown again later.
  if (!horz && hbar_) hbar_->hide();
  if (!vert && vbar_) vbar_->hide();
  // Where both show, the vertical bar stops above the horizontal one.
  if (horz) {
    if (!hbar_) hbar_ = make(Qt::Horizontal, HorzScrollBar);
    sync(hbar_, HorzScrollBar, ClientWidth(),
         QRect(0, ClientHeight() - kHorzBarHeight, ClientWidth() - (vert ? kVertBarWidth : 0), kHorzBarHeight));
  }
  if (vert) {
    if (!vbar_) vbar_ = make(Qt::Vertical, VertScrollBar);
    sync(vbar_, VertScrollBar, ClientHeight(),
         QRect(ClientWidth() - kVertBarWidth, 0, kVertBarWidth, ClientHeight() - (horz ? kHorzBarHeight : 0)));
  }
}

void TScrollBox::ShiftChildren(int32_t DX, int32_t DY) { ScrollChildren(DX, DY); }

void TScrollBox::ScrollInView(TControl* Control) {
  // Only direct children qualify, since Left and Top are compared with this box's client area.
  if (!Control || Control->Parent() != this) return;
  if (Control->Left() < 0) HorzScrollBar.SetPosition(HorzScrollBar.Position() + Control->Left());
  else if (Control->Left() + Control->Width() > ClientWidth())
    HorzScrollBar.SetPosition(HorzScrollBar.Position() + Control->Left() + Control->Width() - ClientWidth());
  // Child coordinates already include the scrolling, so they are added to the position. A Top of
  // -30 at position 100 scrolls to 70; a Top of 250 with height 50 in a view of 200 at position 0
  // scrolls to 100.
  if (Control->Top() < 0) VertScrollBar.SetPosition(VertScrollBar.Position() + Control->Top());
  else if (Control->Top() + Control->Height() > ClientHeight())
    VertScrollBar.SetPosition(VertScrollBar.Position() + Control->Top() + Control->Height() - ClientHeight());
}

// ---- menus ----

TMenuItem::~TMenuItem() {
  while (!items_.empty()) delete items_.back();
  // Leaving the parent's list is what ends the delete loops here and in Clear: each deleted child
  // shortens its parent's items_ by one.
  if (parent_) parent_->Remove(this);
}

// Adding an item hands it over: it leaves its former parent first, so it is in one list at a time,
// and the new parent deletes it in its destructor.
void TMenuItem::Add(TMenuItem* Item) {
  if (Item->parent_) Item->parent_->Remove(Item);
  items_.push_back(Item);
  Item->parent_ = this;
}

// This only detaches the item. It is not freed, and the caller must delete it or add it elsewhere.
void TMenuItem::Remove(TMenuItem* Item) {
  items_.erase(std::remove(items_.begin(), items_.end(), Item), items_.end());
  Item->parent_ = nullptr;
}

// Like Remove, this leaves the item alive, unlike Clear, which frees the items. An index out of
// range throws.
void TMenuItem::Delete(int32_t Index) { Remove(items_.at(Index)); }

void TMenuItem::Clear() {
  while (!items_.empty()) delete items_.back();
}

void TMenuItem::Click() {
  if (!Enabled) return;
  // The mark flips before OnClick, so the handler reads the new state.
  if (AutoCheck) Checked = !Checked;
  if (OnClick) OnClick(this);
}

struct TPopupMenu::Impl {
  // A QPointer turns null when Qt destroys the menu, so the checks in Showing and the deletes
  // never meet a dangling pointer.
  QPointer<QMenu> Menu;
};

TPopupMenu::TPopupMenu(TComponent* AOwner)
    : TComponent(AOwner), items_(new TMenuItem(nullptr)), impl_(std::make_unique<Impl>()) {}

TPopupMenu::~TPopupMenu() {
  delete impl_->Menu;
  delete items_;
}

namespace {

QString MenuText(const std::string& Caption) { return FromAnsi(Caption); }

// An item's picture as Qt shows it (a copy: the bitmap may change).
QImage MenuPicture(const TBitmap& Bitmap) {
  TBitmap copy;
  copy.Assign(Bitmap);
  copy.SetPixelFormat(pf24bit);
  // The QImage made here only refers to the local bitmap's memory, so the final copy is needed
  // before that bitmap goes away.
  return QImage(copy.ScanLine(0), copy.Width(), copy.Height(), copy.Stride(), QImage::Format_BGR888).copy();
}

// Searches the whole tree below Root. Item is only compared as a pointer and never read, so the
// question may be asked about an item that has already been freed.
bool Holds(TMenuItem* Root, TMenuItem* Item) {
  for (int32_t i = 0; i < Root->Count(); ++i)
    if (Root->Items(i) == Item || Holds(Root->Items(i), Item)) return true;
  return false;
}

// Item is the level being built, while Root stays the top of the tree through the recursion,
// because the click handler searches from there.
void BuildMenu(QMenu* Menu, TMenuItem* Root, TMenuItem* Item) {
  for (int32_t i = 0; i < Item->Count(); ++i) {
    TMenuItem* sub = Item->Items(i);
    if (!sub->Visible) continue;
    if (sub->Caption == "-") {
      Menu->addSeparator();
      continue;
    }
    // An item with children becomes a submenu and gets no action, so choosing it opens the submenu
    // and does not call its Click.
    if (sub->Count() > 0) {
      QMenu* child = Menu->addMenu(MenuText(sub->Caption));
      child->setEnabled(sub->Enabled);
      BuildMenu(child, Root, sub);
      continue;
    }
    // The shortcut is text in the menu's shortcut column (after a tab), not
    // a Qt shortcut: the key reaches its command through the program alone.
    QString text = MenuText(sub->Caption);
    const std::string keys = ShortCutToText(sub->ShortCut);
    if (!keys.empty()) text += QLatin1Char('\t') + QString::fromStdString(keys);
    QAction* a = Menu->addAction(text);
    // The pointer stored here is how ShownItemBounds finds the action that belongs to an item.
    a->setData(QVariant::fromValue(static_cast<void*>(sub)));
    if (sub->Bitmap && !sub->Bitmap->GetEmpty()) a->setIcon(QIcon(QPixmap::fromImage(MenuPicture(*sub->Bitmap))));
    a->setEnabled(sub->Enabled);
    // An item that is Checked without AutoCheck must be checkable too, or Qt would not show its
    // mark.
    a->setCheckable(sub->Checked || sub->AutoCheck);
    a->setChecked(sub->Checked);
    // The item may have been freed while the menu was shown.
    QObject::connect(a, &QAction::triggered, [Root, sub] {
      if (Holds(Root, sub)) GuardedCall([&] { sub->Click(); });
    });
  }
}

}  // namespace

void TPopupMenu::Popup(int32_t X, int32_t Y) {
  // The handler runs before the menu is built, so changes it makes to the items already show this
  // time. The Qt menu is built afresh at each call.
  if (OnPopup) OnPopup(this);
  delete impl_->Menu;
  impl_->Menu = new QMenu;
  BuildMenu(impl_->Menu, items_, items_);
  // The position is in screen coordinates. QMenu::popup returns at once, so the choice arrives
  // later through the triggered signal.
  impl_->Menu->popup(QPoint(X, Y));
}

bool TPopupMenu::Showing() const { return impl_->Menu && impl_->Menu->isVisible(); }

TRect TPopupMenu::ShownBounds() const {
  if (!Showing()) return {0, 0, 0, 0};
  const QRect g = impl_->Menu->geometry();
  return {g.x(), g.y(), g.x() + g.width(), g.y() + g.height()};
}

TRect TPopupMenu::ShownItemBounds(TMenuItem* Item) const {
  if (!Showing()) return {0, 0, 0, 0};
  QMenu* menu = impl_->Menu;
  // Only the top level is searched; an item inside a submenu gives the empty rectangle.
  for (QAction* a : menu->actions()) {
    if (a->data().value<void*>() != Item) continue;
    const QRect r = menu->actionGeometry(a);
    const QPoint g = menu->mapToGlobal(r.topLeft());
    return {g.x(), g.y(), g.x() + r.width(), g.y() + r.height()};
  }
  return {0, 0, 0, 0};
}

bool TPopupMenu::GrabShown(TBitmap& Target) const {
  if (!Showing()) return false;
  const QImage img = impl_->Menu->grab().toImage().convertToFormat(QImage::Format_RGB888);
  Target.SetPixelFormat(pf24bit);
  Target.SetSize(img.width(), img.height());
  for (int y = 0; y < img.height(); ++y) {
    const uchar* from = img.constScanLine(y);
    uint8_t* to = Target.ScanLine(y);
    for (int x = 0; x < img.width(); ++x) {
      to[3 * x] = from[3 * x + 2];
      to[3 * x + 1] = from[3 * x + 1];
      to[3 * x + 2] = from[3 * x];
    }
  }
  return true;
}

TShortCut ShortCut(uint16_t Key, TShiftState Shift) {
  // The key takes the low byte and the modifiers are added as flags; ShortCutToText takes the same
  // value apart again.
  TShortCut s = Key & 0xFF;
  if (Shift & ssShift) s |= scShift;
  if (Shift & ssCtrl) s |= scCtrl;
  if (Shift & ssAlt) s |= scAlt;
  return s;
}

std::string ShortCutToText(TShortCut Value) {
  const uint16_t key = Value & 0xFF;
  std::string name;
  if ((key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z')) name = std::string(1, static_cast<char>(key));
  else if (key >= VK_F1 && key < VK_F1 + 24) name = "F" + std::to_string(key - VK_F1 + 1);
  else if (key >= VK_NUMPAD0 && key <= VK_NUMPAD0 + 9) name = "Num " + std::to_string(key - VK_NUMPAD0);
  else {
    static const struct {
      uint16_t Key;
      const char* Name;
    } kNames[] = {{VK_BACK, "BkSp"}, {VK_TAB, "Tab"},    {VK_RETURN, "Enter"}, {VK_ESCAPE, "Esc"},
                  {32, "Space"},     {VK_PRIOR, "PgUp"}, {VK_NEXT, "PgDn"},    {VK_END, "End"},
                  {VK_HOME, "Home"}, {VK_LEFT, "Left"},  {VK_UP, "Up"},        {VK_RIGHT, "Right"},
                  {VK_DOWN, "Down"}, {VK_INSERT, "Ins"}, {VK_DELETE, "Del"}};
    for (const auto& n : kNames)
      if (n.Key == key) name = n.Name;
  }
  // A key without a name gives an empty text, even with modifiers set, and BuildMenu then leaves
  // the shortcut column blank. The modifiers have a fixed order, so Ctrl and Shift with S reads
  // "Shift+Ctrl+S".
  if (name.empty()) return "";
  std::string out;
  if (Value & scShift) out += "Shift+";
  if (Value & scCtrl) out += "Ctrl+";
  if (Value & scAlt) out += "Alt+";
  return out + name;
}

bool TPopupMenu::IsShortCut(uint16_t Key, TShiftState Shift) {
  const TShortCut wanted = ShortCut(Key, Shift);
  // The search tests an item before its children and uses std::function because the lambda calls
  // itself.
  std::function<bool(TMenuItem*)> find = [&](TMenuItem* m) {
    for (int32_t i = 0; i < m->Count(); ++i) {
      TMenuItem* s = m->Items(i);
      if (s->ShortCut == wanted && s->Enabled) {
        s->Click();
        // The search stops at the first match, so one key press runs one command and the loop does
        // not go on through a list that the handler may have changed.
        return true;
      }
      if (find(s)) return true;
    }
    return false;
  };
  // Key 0 is refused before the search, since with no modifiers it would match items whose
  // ShortCut is 0.
  return Key != 0 && find(items_);
}

}  // namespace plat
