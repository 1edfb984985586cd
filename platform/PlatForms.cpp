// The object model, controls, forms, the application and the screen over
// Qt 6 Widgets.
#include "platform/PlatForms.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QElapsedTimer>
#include <QCloseEvent>
#include <QCursor>

#include "PlatControlPack.h"
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWheelEvent>
#include <QWindow>

#include <algorithm>
#include <iterator>
#include <cstdio>
#include <map>

#include "platform/PlatQt.h"
#include "platform/PlatText.h"

namespace plat {

QString FromAnsi(const std::string& Text) {
  const std::u16string w = AnsiToWide(Text);
  return QString::fromUtf16(w.data(), static_cast<qsizetype>(w.size()));
}

std::string ToAnsi(const QString& Text) {
  return WideToAnsi(std::u16string(reinterpret_cast<const char16_t*>(Text.utf16()), Text.size()));
}

namespace {
TApplication* gApplication = nullptr;
std::vector<TForm*> gForms;  // in the order they were last shown
const char* const kControlProperty = "corvaneControl";
// The control a mouse button was pressed on, until the buttons are up: its
// widget has the pointer's grab, so it keeps it while the view scrolls.
TControl* gPressedControl = nullptr;

Qt::CursorShape CursorShapeOf(int32_t Value) {
  return Value == crHandPoint   ? Qt::PointingHandCursor
         : Value == crCross     ? Qt::CrossCursor
         : Value == crIBeam     ? Qt::IBeamCursor
         : Value == crSizeAll   ? Qt::SizeAllCursor
         : Value == crHourGlass ? Qt::WaitCursor
         : Value == crNoDrop    ? Qt::ForbiddenCursor
         : Value == crDrag      ? Qt::DragMoveCursor
                                : Qt::ArrowCursor;
}
}  // namespace

TApplication* Application() { return gApplication; }

void GuardedCall(const std::function<void()>& Fn) {
  if (gApplication) {
    gApplication->Guard(Fn);
    return;
  }
  try {
    Fn();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
  }
}

TControl* ControlOfWidget(const QWidget* Widget) {
  for (const QWidget* w = Widget; w; w = w->parentWidget()) {
    const QVariant v = w->property(kControlProperty);
    if (v.isValid()) return static_cast<TControl*>(v.value<void*>());
  }
  return nullptr;
}

// ---- components ----

TComponent::TComponent(TComponent* AOwner) {
  if (AOwner) AOwner->InsertComponent(this);
}

TComponent::~TComponent() {
  destroying_ = true;
  while (!components_.empty()) {
    TComponent* c = components_.back();
    delete c;  // removes itself from the list
  }
  if (owner_) owner_->RemoveComponent(this);
}

void TComponent::InsertComponent(TComponent* Component) {
  if (Component->owner_) Component->owner_->RemoveComponent(Component);
  components_.push_back(Component);
  Component->owner_ = this;
}

void TComponent::RemoveComponent(TComponent* Component) {
  // Owned components go last first (an owner frees them so): found from the end.
  const auto it = std::find(components_.rbegin(), components_.rend(), Component);
  if (it != components_.rend()) components_.erase(std::next(it).base());
  Component->owner_ = nullptr;
}

TComponent* TComponent::FindComponent(const std::string& Name) const {
  for (TComponent* c : components_)
    if (c->Name() == Name) return c;
  return nullptr;
}

// ---- host widget ----

THostWidget::THostWidget(TControl* C, QWidget* Parent) : QWidget(Parent), Control(C) {
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void PaintControl(TControl& C, QWidget& W) {
  const int32_t w = W.width(), h = W.height();
  if (w <= 0 || h <= 0) return;
  TBitmap bmp(w, h, pf24bit);
  {
    TCanvas canvas(bmp);
    TColor back = C.Color();
    TWinControl* host = nullptr;
    TPoint at{C.Left(), C.Top()};
    if (C.Transparent) {
      back = clBtnFace;
      for (TWinControl* p = C.Parent(); p; p = p->Parent()) {
        if (!p->Transparent) {
          back = p->Color();
          host = p;
          break;
        }
        at.X += p->Left();
        at.Y += p->Top();
      }
    }
    canvas.Brush.Color = back == clNone ? clBtnFace : back;
    canvas.FillRect({0, 0, w, h});
    if (host) host->PaintBackgroundFor(canvas, {at.X, at.Y, at.X + w, at.Y + h});
    canvas.Font = C.Font;
    canvas.FontColor = C.FontColor;
    C.canvas_ = &canvas;
    GuardedCall([&] { C.Paint(); });
    C.canvas_ = nullptr;
    canvas.Flush();
  }
  QPainter p(&W);
  p.drawImage(0, 0, QImage(bmp.ScanLine(0), w, h, bmp.Stride(), QImage::Format_BGR888));
}

void THostWidget::mousePressEvent(QMouseEvent* Event) { Event->accept(); }
void THostWidget::mouseReleaseEvent(QMouseEvent* Event) { Event->accept(); }
void THostWidget::mouseDoubleClickEvent(QMouseEvent* Event) { Event->accept(); }
void THostWidget::mouseMoveEvent(QMouseEvent* Event) { Event->accept(); }

void THostWidget::paintEvent(QPaintEvent*) {
  if (Control) PaintControl(*Control, *this);
}

void THostWidget::closeEvent(QCloseEvent* Event) {
  auto* form = dynamic_cast<TForm*>(Control);
  if (!form || form->closing_) {
    Event->accept();
    return;
  }
  // The window manager's close goes through the form's own close rules.
  Event->ignore();
  GuardedCall([&] { form->Close(); });
}

// ---- input translation ----

uint16_t VirtualKeyOf(int K, bool Keypad) {
  if (K >= Qt::Key_0 && K <= Qt::Key_9) return Keypad ? VK_NUMPAD0 + (K - Qt::Key_0) : static_cast<uint16_t>(K);
  if (K >= Qt::Key_A && K <= Qt::Key_Z) return static_cast<uint16_t>(K);
  if (K >= Qt::Key_F1 && K <= Qt::Key_F12) return VK_F1 + (K - Qt::Key_F1);
  switch (K) {
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Tab: return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Control: return VK_CONTROL;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Insert: return VK_INSERT;
    case Qt::Key_Delete: return VK_DELETE;
    case Qt::Key_Space: return 32;
    default: return 0;
  }
}

// Copies an RGB888 picture into a 24-bit bitmap (B,G,R bytes).
static void CopyRgbImage(const QImage& img, TBitmap& Target) {
  Target.SetPixelFormat(pf24bit);
  Target.SetSize(img.width(), img.height());
  for (int y = 0; y < img.height(); ++y) {
    const uchar* s = img.constScanLine(y);
    uint8_t* d = Target.ScanLine(y);
    for (int x = 0; x < img.width(); ++x) {
      d[3 * x] = s[3 * x + 2];
      d[3 * x + 1] = s[3 * x + 1];
      d[3 * x + 2] = s[3 * x];
    }
  }
}

bool GrabScreen(TBitmap& Target) {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen || QGuiApplication::platformName() == "offscreen") return false;
  const QImage img = screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB888);
  if (img.isNull()) return false;
  CopyRgbImage(img, Target);
  return true;
}

TShiftState ShiftOf(Qt::KeyboardModifiers M, Qt::MouseButtons B) {
  TShiftState s = 0;
  if (M & Qt::ShiftModifier) s |= ssShift;
  if (M & Qt::ControlModifier) s |= ssCtrl;
  if (M & Qt::AltModifier) s |= ssAlt;
  if (M & Qt::KeypadModifier) s |= ssKeypad;
  if (B & Qt::LeftButton) s |= ssLeft;
  if (B & Qt::RightButton) s |= ssRight;
  if (B & Qt::MiddleButton) s |= ssMiddle;
  return s;
}

namespace {

TMouseButton ButtonOf(Qt::MouseButton B) {
  return B == Qt::RightButton ? mbRight : B == Qt::MiddleButton ? mbMiddle : mbLeft;
}

TForm* FormOf(TControl* C) {
  for (TControl* c = C; c; c = c->Parent())
    if (auto* f = dynamic_cast<TForm*>(c)) return f;
  return nullptr;
}

// Where each key that is down went: the control (by handle) that had its
// press, and whether its form's preview saw it. A release goes only where
// its press went: a key whose press an open menu, another window or another
// control took (Escape closing a menu, Return answering a box) is nothing to
// the control that has the focus when it comes up.
struct TKeyDown {
  HWND Control = 0;
  bool Previewed = false;
};
std::map<int, TKeyDown>& KeysDown() {
  static std::map<int, TKeyDown> keys;
  return keys;
}

// True when a handler took the key (set it to 0), or the key was no key of
// this control's.
bool DeliverKey(TWinControl* W, QKeyEvent* K, bool Down) {
  uint16_t key = VirtualKeyOf(K->key(), K->modifiers() & Qt::KeypadModifier);
  const TShiftState shift = ShiftOf(K->modifiers(), Qt::NoButton);
  auto& down = KeysDown();
  if (Down && key == VK_ESCAPE && DragActive()) {
    down.erase(K->key());
    DragCancel();
    return true;
  }
  const uint16_t original = key;
  TForm* form = FormOf(W);
  // The form previews the keys that its focused control leaves to it.
  bool preview = form && form != W && form->KeyPreview;
  if (Down) {
    if (preview && W->WantsKey(key, shift)) preview = false;
    down[K->key()] = {W->Handle(), preview};
  } else {
    const auto it = down.find(K->key());
    if (it == down.end() || it->second.Control != W->Handle()) return true;
    preview = preview && it->second.Previewed;
    down.erase(it);
  }
  if (preview && key) {
    if (Down) form->KeyDown(key, shift);
    else form->KeyUp(key, shift);
  }
  if (key) {
    if (Down) W->KeyDown(key, shift);
    else W->KeyUp(key, shift);
  }
  bool taken = original && !key;
  if (Down && !taken) {
    const QString t = K->text();
    if (t.size() == 1) {
      char c = ToAnsi(t)[0];
      if (preview) form->KeyPress(c);
      if (c) W->KeyPress(c);
      taken = !c;
    }
  }
  return taken;
}

}  // namespace

// The window's place on the screen becomes the form's Left and Top (the
// client area's corner, as SetBounds places it).
void TEventBridge::FollowWindowPlace(TControl& Form, QWidget& Window) {
  const QRect g = Window.geometry();
  Form.left_ = g.x();
  Form.top_ = g.y();
}

bool TEventBridge::eventFilter(QObject* Watched, QEvent* Event) {
  auto* widget = qobject_cast<QWidget*>(Watched);
  if (!control_ || !widget || widget != control_->widget_) return false;
  TControl* c = control_;
  switch (Event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
      // Input sent straight to a disabled control goes on to its parent,
      // as Qt passes it up from a disabled widget.
      if (!widget->isEnabled()) return false;
      break;
    default:
      break;
  }
  switch (Event->type()) {
    case QEvent::MouseButtonPress: {
      auto* m = static_cast<QMouseEvent*>(Event);
      const QPoint p = m->position().toPoint(), g = m->globalPosition().toPoint();
      gPressedControl = c;
      GuardedCall([&] {
        if (auto* w = dynamic_cast<TWinControl*>(c); w && w->CanFocus() && w->TabStop) w->SetFocus();
        c->MouseDown(ButtonOf(m->button()), ShiftOf(m->modifiers(), m->buttons()), p.x(), p.y());
        if (m->button() == Qt::LeftButton && c->DragMode == dmAutomatic && !DragActive()) c->BeginDrag(false);
        if ((m->button() == Qt::LeftButton || m->button() == Qt::RightButton) && DragPending())
          DragPress(c, {g.x(), g.y()}, ButtonOf(m->button()));
      });
      return false;
    }
    case QEvent::MouseButtonRelease: {
      auto* m = static_cast<QMouseEvent*>(Event);
      const QPoint p = m->position().toPoint(), g = m->globalPosition().toPoint();
      if (m->buttons() == Qt::NoButton) gPressedControl = nullptr;
      GuardedCall([&] {
        if (DragActive() && (m->button() == Qt::LeftButton || m->button() == Qt::RightButton)) {
          DragMouseUp({g.x(), g.y()});
          return;
        }
        if (DragPending()) DragCancel();
        c->MouseUp(ButtonOf(m->button()), ShiftOf(m->modifiers(), m->buttons()), p.x(), p.y());
        // The release may have freed the control (a row's close button).
        if (control_ != c) return;
        if (m->button() == Qt::LeftButton && c->Enabled() && QRect(0, 0, c->Width(), c->Height()).contains(p))
          c->Click();
      });
      return false;
    }
    case QEvent::MouseButtonDblClick: {
      auto* m = static_cast<QMouseEvent*>(Event);
      const QPoint p = m->position().toPoint();
      GuardedCall([&] {
        c->MouseDown(ButtonOf(m->button()), ShiftOf(m->modifiers(), m->buttons()) | ssDouble, p.x(), p.y());
        if (m->button() == Qt::LeftButton) c->DblClick();
      });
      return false;
    }
    case QEvent::MouseMove: {
      auto* m = static_cast<QMouseEvent*>(Event);
      const QPoint p = m->position().toPoint(), g = m->globalPosition().toPoint();
      GuardedCall([&] {
        TrackPointer({g.x(), g.y()});
        if (DragPending() || DragActive()) DragMouseMove({g.x(), g.y()});
        if (!DragActive()) c->MouseMove(ShiftOf(m->modifiers(), m->buttons()), p.x(), p.y());
      });
      return false;
    }
    case QEvent::Wheel: {
      auto* w = static_cast<QWheelEvent*>(Event);
      const QPoint g = w->globalPosition().toPoint();
      bool handled = false;
      GuardedCall([&] {
        handled = c->DoMouseWheel(ShiftOf(w->modifiers(), w->buttons()), w->angleDelta().y(), {g.x(), g.y()});
      });
      return handled;
    }
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      auto* d = static_cast<QDropEvent*>(Event);
      auto* w = dynamic_cast<TWinControl*>(c);
      if (w && w->OnDropFiles && d->mimeData() && d->mimeData()->hasUrls()) {
        d->acceptProposedAction();
        return true;
      }
      return false;
    }
    case QEvent::Drop: {
      auto* d = static_cast<QDropEvent*>(Event);
      auto* w = dynamic_cast<TWinControl*>(c);
      if (!w || !w->OnDropFiles || !d->mimeData()) return false;
      // Local files only, as UTF-8 paths of any length, in the order dropped.
      std::vector<std::string> files;
      for (const QUrl& u : d->mimeData()->urls())
        if (u.isLocalFile()) files.push_back(u.toLocalFile().toStdString());
      d->acceptProposedAction();
      GuardedCall([&] { w->OnDropFiles(w, files); });
      return true;
    }
    case QEvent::Enter:
    case QEvent::Leave:
      // Enter and leave go to the control directly under the pointer, as
      // the class library has them (Qt keeps a parent "entered" while the
      // pointer is over its child).
      GuardedCall([&] {
        const QPoint g = QCursor::pos();
        TrackPointer({g.x(), g.y()});
      });
      return false;
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
      // Keys reach the focused control (after its form's preview) and stop
      // there, as in the class library: a Qt widget of its own (an edit)
      // still gets the key, but no parent sees it again, even when the
      // widget leaves it (Qt would hand an ignored key to the parent).
      bool consumed = false;
      if (auto* w = dynamic_cast<TWinControl*>(c)) {
        GuardedCall([&] {
          consumed = DeliverKey(w, static_cast<QKeyEvent*>(Event), Event->type() == QEvent::KeyPress);
        });
      }
      if (!consumed && !dynamic_cast<THostWidget*>(widget)) static_cast<QObject*>(widget)->event(Event);
      Event->accept();
      return true;
    }
    case QEvent::Move:
      // A window placed by the window manager (a move, a maximise, a
      // restore): the form's place follows the window's real one.
      if (auto* f = dynamic_cast<TForm*>(c)) FollowWindowPlace(*f, *widget);
      return false;
    case QEvent::Resize: {
      auto* f = dynamic_cast<TForm*>(c);
      if (f) {
        FollowWindowPlace(*f, *widget);
        // A window resized by the user or the window manager.
        const QSize s = widget->size();
        int32_t w = s.width(), h = s.height();
        // A window manager that ignored the size hint is answered with the
        // form's smallest size.
        if (w < f->minWidth_ || h < f->minHeight_) {
          widget->resize(std::max(w, f->minWidth_), std::max(h, f->minHeight_));
          return false;
        }
        if ((w != f->width_ || h != f->height_) && f->OnCanResize) {
          // A size the window manager chose still passes the form's rule.
          bool ok = true;
          GuardedCall([&] { f->OnCanResize(f, w, h, ok); });
          if (!ok) {
            w = f->width_;
            h = f->height_;
          }
          if (w != s.width() || h != s.height()) {
            widget->resize(w, h);
            return false;
          }
        }
        if (s.width() != f->width_ || s.height() != f->height_) {
          f->width_ = s.width();
          f->height_ = s.height();
          GuardedCall([&] { f->Resize(); });
        }
      }
      return false;
    }
    case QEvent::FocusIn:
      if (auto* w = dynamic_cast<TWinControl*>(c); w && w->OnEnter) GuardedCall([&] { w->OnEnter(w); });
      return false;
    case QEvent::FocusOut:
      if (auto* w = dynamic_cast<TWinControl*>(c); w && w->OnExit) GuardedCall([&] { w->OnExit(w); });
      return false;
    default:
      return false;
  }
}

// ---- controls ----

TControl::TControl(TComponent* AOwner, QWidget* Widget, bool WidgetOnlyInView)
    : TComponent(AOwner), widgetOnlyInView_(WidgetOnlyInView && !Widget) {
  // A control that holds a widget only in view gets it when it is placed.
  if (widgetOnlyInView_) return;
  widget_ = Widget ? Widget : new THostWidget(this);
  widget_->setProperty(kControlProperty, QVariant::fromValue(static_cast<void*>(this)));
  // The bridge goes with the widget.
  auto* bridge = new TEventBridge(this);
  bridge->setParent(widget_);
  widget_->installEventFilter(bridge);
  widget_->setMouseTracking(true);
  widget_->hide();
}

QWidget* TControl::Widget() const {
  if (!widget_) TakeWidget();
  return widget_;
}

namespace {
TEventBridge* BridgeOf(QWidget* W) {
  for (QObject* child : W->children())
    if (auto* b = dynamic_cast<TEventBridge*>(child)) return b;
  return nullptr;
}
}  // namespace

void TControl::TakeWidget() const {
  auto* self = const_cast<TControl*>(this);
  QWidget* w = nullptr;
  if (parent_ && !parent_->spareWidgets_.empty()) {
    w = parent_->spareWidgets_.back();
    parent_->spareWidgets_.pop_back();
    widget_ = w;
    static_cast<THostWidget*>(w)->Control = self;
    if (TEventBridge* b = BridgeOf(w)) b->Attach(self);
  } else {
    w = new THostWidget(self, parent_ ? parent_->Widget() : nullptr);
    widget_ = w;
    auto* bridge = new TEventBridge(self);
    bridge->setParent(w);
    w->installEventFilter(bridge);
    w->setMouseTracking(true);
    w->hide();
  }
  w->setProperty(kControlProperty, QVariant::fromValue(static_cast<void*>(self)));
  w->setEnabled(enabled_);
  w->setAttribute(Qt::WA_TransparentForMouseEvents, !enabled_);
  w->setCursor(CursorShapeOf(cursor_));
  widget_ = w;
  placeStale_ = true;
  ApplyStalePlace();
}

void TControl::LetWidgetGo() {
  QWidget* w = widget_;
  if (!w) return;
  widget_ = nullptr;
  w->hide();
  static_cast<THostWidget*>(w)->Control = nullptr;
  w->setProperty(kControlProperty, QVariant());
  // The widget may be inside one of its own events (a wheel turn that
  // scrolled it out of view, a page freed at the end of its drag): it stays
  // alive, detached, as a spare of the parent.
  if (TEventBridge* b = BridgeOf(w)) b->Detach();
  if (parent_ && w->parentWidget() == parent_->widget_) {
    parent_->spareWidgets_.push_back(w);
  } else {
    QWidget* window = w->window();
    w->setParent(window != w ? window : nullptr);
    w->deleteLater();
  }
}

TControl::~TControl() {
  // First: hiding the widget may have the pointer found on this control
  // again (its parent still lists it), which the lines below then forget.
  if (widgetOnlyInView_) LetWidgetGo();
  HandFocusUp();
  DragControlDestroyed(this);
  PointerControlDestroyed(this);
  if (gPressedControl == this) gPressedControl = nullptr;
  if (parent_) {
    // Children go last first (a parent frees them so): found from the end.
    auto& list = parent_->controls_;
    const auto it = std::find(list.rbegin(), list.rend(), this);
    if (it != list.rend()) list.erase(std::next(it).base());
    parent_ = nullptr;
  }
  if (!widget_) return;
  if (auto* host = dynamic_cast<THostWidget*>(widget_)) host->Control = nullptr;
  widget_->setProperty(kControlProperty, QVariant());
  // A control may be freed from inside one of its own events (a page moved
  // away at the end of its drag): the widget goes when the event is done.
  // The bridge has no meta-object of its own, so Qt's typed child lookup would
  // match every child object; find ours by its C++ type.
  for (QObject* child : widget_->children())
    if (auto* b = dynamic_cast<TEventBridge*>(child); b && b->Control() == this) b->Detach();
  widget_->hide();
  // Out of its parent until it goes, but kept in its window: a widget taken
  // out of its window has the window's whole focus chain walked, which a
  // long row of pages makes long for every page freed.
  QWidget* window = widget_->window();
  widget_->setParent(window != widget_ ? window : nullptr);
  widget_->deleteLater();
}

void TControl::HandFocusUp() {
  if (!widget_) return;
  QWidget* window = widget_->window();
  if (window == widget_) return;
  // The window's focus, also while another window (a box) is active.
  QWidget* focus = window->focusWidget();
  if (!focus || (focus != widget_ && !widget_->isAncestorOf(focus))) return;
  // The parent's focus policy stays as it is: a click on it later does not
  // take the focus unless it did before.
  for (TWinControl* p = parent_; p; p = p->parent_) {
    QWidget* w = p->Widget();
    if (w->isVisible() && w->isEnabled()) {
      w->setFocus(Qt::OtherFocusReason);
      return;
    }
  }
}

void TControl::SetParent(TWinControl* Value) {
  if (Value == parent_) return;
  if (!Value) HandFocusUp();
  // Its widget stays a spare of the parent it leaves; the new one gives it
  // another when it shows it.
  if (widgetOnlyInView_) LetWidgetGo();
  if (parent_) {
    auto& list = parent_->controls_;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
  parent_ = Value;
  if (parent_) {
    parent_->controls_.push_back(this);
    if (parent_->viewsChildren_) {
      if (widget_) widget_->setParent(parent_->Widget());
      placeStale_ = true;
      PlaceInView();
    } else {
      Widget()->setParent(parent_->Widget());
      widget_->setGeometry(left_, top_, width_, height_);
      widget_->setVisible(visible_);
    }
  } else if (widget_) {
    widget_->setParent(nullptr);
    widget_->hide();
  }
  ParentChanged();
}

void TControl::SetBounds(int32_t L, int32_t T, int32_t W, int32_t H) {
  const bool resized = W != width_ || H != height_;
  left_ = L;
  top_ = T;
  width_ = W;
  height_ = H;
  if (parent_ && parent_->viewsChildren_) {
    placeStale_ = true;
    PlaceInView();
  } else if (widget_ || !widgetOnlyInView_) {
    Widget()->setGeometry(L, T, std::max(0, W), std::max(0, H));
  }
  if (resized) Resize();
}

void TControl::SetVisible(bool Value) {
  if (!Value) HandFocusUp();
  visible_ = Value;
  if (parent_ && parent_->viewsChildren_) PlaceInView();
  else if (parent_ || dynamic_cast<TForm*>(this)) Widget()->setVisible(Value);
}

void TControl::PlaceInView() {
  if (!parent_->ChildInView(*this)) {
    if (widgetOnlyInView_) LetWidgetGo();
    else if (!widget_->isHidden()) widget_->hide();
    return;
  }
  if (!widget_) TakeWidget();
  ApplyStalePlace();
  if (widget_->isHidden()) widget_->show();
}

void TControl::ApplyStalePlace() const {
  if (!placeStale_ || !widget_) return;
  placeStale_ = false;
  widget_->setGeometry(left_, top_, std::max(0, width_), std::max(0, height_));
}

bool TControl::Showing() const {
  for (const TControl* c = this; c; c = c->parent_)
    if (!c->visible_) return false;
  return true;
}

void TControl::SetEnabled(bool Value) {
  if (!Value) HandFocusUp();
  enabled_ = Value;
  if (!widget_) return;
  widget_->setEnabled(Value);
  // A disabled control takes no pointer input: the window finds the enabled
  // control under it (its parent) instead.
  if (!dynamic_cast<TForm*>(this)) widget_->setAttribute(Qt::WA_TransparentForMouseEvents, !Value);
  Invalidate();
}

void TControl::SetColor(TColor Value) {
  if (color_ == Value) return;
  color_ = Value;
  Perform(CM_COLORCHANGED, 0, 0);
  Invalidate();
}

void TControl::SetCaption(const std::string& Value) {
  caption_ = Value;
  Invalidate();
}

void TControl::SetCursor(int32_t Value) {
  cursor_ = Value;
  if (widget_) widget_->setCursor(CursorShapeOf(Value));
}

void TControl::Invalidate() {
  if (widget_) widget_->update();
}
void TControl::Repaint() {
  if (widget_) widget_->repaint();
}
void TControl::Update() {
  if (widget_) widget_->repaint();
}
void TControl::BringToFront() {
  if (widget_) widget_->raise();
}
void TControl::SendToBack() {
  if (widget_) widget_->lower();
}

TPoint TControl::ClientToScreen(TPoint P) const {
  // Without a widget (out of view), through the parent at the control's place.
  if (!widget_) {
    if (!parent_) return P;
    return parent_->ClientToScreen({P.X + left_, P.Y + top_});
  }
  ApplyStalePlace();
  const QPoint g = widget_->mapToGlobal(QPoint(P.X, P.Y));
  return {g.x(), g.y()};
}

TPoint TControl::ScreenToClient(TPoint P) const {
  if (!widget_) {
    if (!parent_) return P;
    const TPoint q = parent_->ScreenToClient(P);
    return {q.X - left_, q.Y - top_};
  }
  ApplyStalePlace();
  const QPoint l = widget_->mapFromGlobal(QPoint(P.X, P.Y));
  return {l.x(), l.y()};
}

intptr_t TControl::Perform(uint32_t Msg, uintptr_t WParam, intptr_t LParam) {
  TMessage m{Msg, WParam, LParam, 0};
  WndProc(m);
  return m.Result;
}

void TControl::WndProc(TMessage& Message) {
  auto it = handlers_.find(Message.Msg);
  if (it != handlers_.end()) it->second(Message);
}

void TControl::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (OnMouseDown) OnMouseDown(this, Button, Shift, X, Y);
}
void TControl::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (OnMouseUp) OnMouseUp(this, Button, Shift, X, Y);
}
void TControl::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  if (OnMouseMove) OnMouseMove(this, Shift, X, Y);
}
void TControl::Click() {
  if (OnClick) OnClick(this);
}
void TControl::DblClick() {
  if (OnDblClick) OnDblClick(this);
}
void TControl::MouseEnter() {
  Perform(CM_MOUSEENTER, 0, 0);
  if (OnMouseEnter) OnMouseEnter(this);
}
void TControl::MouseLeave() {
  Perform(CM_MOUSELEAVE, 0, 0);
  if (OnMouseLeave) OnMouseLeave(this);
}
bool TControl::DoMouseWheel(TShiftState Shift, int32_t WheelDelta, TPoint MousePos) {
  bool handled = false;
  if (OnMouseWheel) OnMouseWheel(this, Shift, WheelDelta, MousePos, handled);
  return handled;
}

void TControl::Resize() {
  if (OnResize) OnResize(this);
}

void TControl::DragOver(TObject* Source, int32_t X, int32_t Y, TDragState State, bool& Accept) {
  Accept = static_cast<bool>(OnDragOver);
  if (OnDragOver) OnDragOver(this, Source, X, Y, State, Accept);
}
void TControl::DragDrop(TObject* Source, int32_t X, int32_t Y) {
  if (OnDragDrop) OnDragDrop(this, Source, X, Y);
}
void TControl::DoEndDrag(TObject* Target, int32_t X, int32_t Y) {
  if (OnEndDrag) OnEndDrag(this, Target, X, Y);
}

void TControl::PaintTo(TBitmap& Target) {
  // Renders the widget (children included) into the bitmap.
  QImage img(std::max(1, width_), std::max(1, height_), QImage::Format_RGB888);
  img.fill(Qt::white);
  Widget();
  ApplyStalePlace();
  widget_->render(&img);
  CopyRgbImage(img, Target);
}

// ---- windowed controls ----

TWinControl::TWinControl(TComponent* AOwner, QWidget* Widget) : TControl(AOwner, Widget) {
  handle_ = AllocateWindowHandle(this);
}

TWinControl::~TWinControl() {
  ReleaseWindowHandle(handle_);
  handle_ = 0;
  // Child controls go with their parent, as in the class library.
  while (!controls_.empty()) delete controls_.back();
}

TControl* TWinControl::ControlAtPos(TPoint P, bool AllowDisabled) const {
  for (auto it = controls_.rbegin(); it != controls_.rend(); ++it) {
    TControl* c = *it;
    if (!c->Visible() || (!AllowDisabled && !c->Enabled())) continue;
    const TRect r = c->BoundsRect();
    if (P.X >= r.Left && P.X < r.Right && P.Y >= r.Top && P.Y < r.Bottom) return c;
  }
  return nullptr;
}

void TWinControl::SetShowsOnlyChildrenInView(bool Value) {
  if (viewsChildren_ == Value) return;
  viewsChildren_ = Value;
  for (TControl* c : controls_) {
    c->placeStale_ = true;
    if (Value) {
      c->PlaceInView();
    } else {
      c->Widget();
      c->ApplyStalePlace();
      c->widget_->setVisible(c->visible_);
    }
  }
}

bool TWinControl::ChildInView(const TControl& C) const {
  if (!C.visible_) return false;
  if (C.left_ < ClientWidth() && C.left_ + C.width_ > 0 && C.top_ < ClientHeight() && C.top_ + C.height_ > 0)
    return true;
  // A child out of view that holds the keyboard focus, or the pointer's
  // press of a drag, stays a shown widget, so that it keeps the focus and
  // its keys, or the button's moves and release.
  if (!C.widget_ || C.widget_->isHidden()) return false;
  if (DragSource() == &C || gPressedControl == &C) return true;
  QWidget* focus = C.widget_->window()->focusWidget();
  return focus && (focus == C.widget_ || C.widget_->isAncestorOf(focus));
}

void TWinControl::ScrollChildren(int32_t DX, int32_t DY) {
  for (TControl* c : controls_) {
    c->left_ += DX;
    c->top_ += DY;
    if (!viewsChildren_) {
      c->Widget()->setGeometry(c->left_, c->top_, std::max(0, c->width_), std::max(0, c->height_));
      continue;
    }
    c->placeStale_ = true;
    // Out of view before and after: nothing of its widget is touched.
    if ((!c->widget_ || c->widget_->isHidden()) && !ChildInView(*c)) continue;
    c->PlaceInView();
  }
}

void TWinControl::PlaceChildrenInView() {
  if (!viewsChildren_) return;
  for (TControl* c : controls_)
    if ((c->widget_ && !c->widget_->isHidden()) || ChildInView(*c)) c->PlaceInView();
}

void TWinControl::SetFocus() {
  Widget()->setFocusPolicy(Qt::StrongFocus);
  Widget()->setFocus(Qt::OtherFocusReason);
}
bool TWinControl::Focused() const { return Widget()->hasFocus(); }
bool TWinControl::CanFocus() const { return Showing() && Enabled(); }

void TWinControl::SetAcceptFiles(bool Value) { Widget()->setAcceptDrops(Value); }

void TWinControl::KeyDown(uint16_t& Key, TShiftState Shift) {
  if (OnKeyDown) OnKeyDown(this, Key, Shift);
}
void TWinControl::KeyUp(uint16_t& Key, TShiftState Shift) {
  if (OnKeyUp) OnKeyUp(this, Key, Shift);
}
void TWinControl::KeyPress(char& Key) {
  if (OnKeyPress) OnKeyPress(this, Key);
}

// ---- forms ----

TForm::TForm(TComponent* AOwner) : TWinControl(AOwner) {
  Widget()->setWindowFlag(Qt::Window);
  Widget()->setAttribute(Qt::WA_DeleteOnClose, false);
  SetBounds(0, 0, 320, 240);
}

TForm::~TForm() {
  if (OnDestroy) GuardedCall([&] { OnDestroy(this); });
  gForms.erase(std::remove(gForms.begin(), gForms.end(), this), gForms.end());
  if (gApplication && gApplication->MainForm == this) gApplication->MainForm = nullptr;
  closing_ = true;
}

void TForm::DoCreate() {
  if (OnCreate) OnCreate(this);
}

void TForm::SetCaption(const std::string& Value) {
  TControl::SetCaption(Value);
  Widget()->setWindowTitle(FromAnsi(Value));
}

void TForm::SetBounds(int32_t L, int32_t T, int32_t W, int32_t H) {
  if (WindowState() == wsMaximized) {
    if (Widget()->isVisible()) {
      // A maximised window stays on its monitor's work area: a move or a
      // size asked for meanwhile (its caption dragged) becomes that area.
      const TRect a = Screen().MonitorFromWindow(this).WorkareaRect;
      L = a.Left;
      T = a.Top;
      W = a.Width();
      H = a.Height();
      if (L == Left() && T == Top() && W == Width() && H == Height()) return;
    } else {
      // Not shown yet: the place is the one a restore comes back to.
      normalBounds_ = {L, T, L + std::max(W, minWidth_), T + std::max(H, minHeight_)};
      normalKnown_ = true;
    }
  }
  W = std::max(W, minWidth_);
  H = std::max(H, minHeight_);
  if (W != Width() || H != Height()) {
    if (!CanResize(W, H)) return;
  }
  TControl::SetBounds(L, T, W, H);
}

void TForm::SetMinSize(int32_t MinWidth, int32_t MinHeight) {
  minWidth_ = std::max(0, MinWidth);
  minHeight_ = std::max(0, MinHeight);
  // The window manager gets the limit as the window's size hint, so that an
  // edge drag stops there instead of being undone afterwards.
  Widget()->setMinimumSize(minWidth_, minHeight_);
  if (WindowState() == wsNormal && (Width() < minWidth_ || Height() < minHeight_))
    SetBounds(Left(), Top(), Width(), Height());
}

uint64_t TForm::NativeId() const { return static_cast<uint64_t>(Widget()->winId()); }

bool TForm::Exposed() const {
  const QWindow* w = Widget()->windowHandle();
  return w && w->isExposed();
}

bool TForm::CanResize(int32_t& W, int32_t& H) {
  bool ok = true;
  if (OnCanResize) OnCanResize(this, W, H, ok);
  return ok;
}

void TForm::Centre(TPosition P) {
  if (P == poDesigned) return;
  TRect area = Screen().WorkAreaRect();
  if (P == poOwnerFormCenter || P == poMainFormCenter) {
    TForm* ref = P == poOwnerFormCenter ? dynamic_cast<TForm*>(Owner()) : nullptr;
    if (!ref && gApplication) ref = gApplication->MainForm;
    if (ref && ref != this && ref->Visible()) area = ref->BoundsRect();
  }
  TControl::SetBounds(area.Left + (area.Width() - Width()) / 2, area.Top + (area.Height() - Height()) / 2, Width(),
                      Height());
}

void TForm::SetVisible(bool Value) {
  if (Value && !shownOnce_) {
    shownOnce_ = true;
    Centre(Position);
  }
  const bool was = Widget()->isVisible();
  TControl::SetVisible(Value);
  if (Value) {
    gForms.erase(std::remove(gForms.begin(), gForms.end(), this), gForms.end());
    gForms.push_back(this);
    // The offscreen platform has no stacking to change.
    if (QGuiApplication::platformName() != "offscreen") {
      Widget()->raise();
      Widget()->activateWindow();
    }
    if (!was && OnShow) OnShow(this);
  } else if (was && OnHide) {
    OnHide(this);
  }
}

void TForm::SetBorderStyle(TFormBorderStyle Value) {
  BorderStyle = Value;
  Widget()->setWindowFlag(Qt::FramelessWindowHint, Value == bsNone);
}

bool TForm::StartSystemMove() {
  QWindow* w = Widget()->windowHandle();
  return w && w->startSystemMove();
}

bool TForm::StartSystemResize(uint32_t Edges) {
  QWindow* w = Widget()->windowHandle();
  Qt::Edges e;
  if (Edges & 1) e |= Qt::LeftEdge;
  if (Edges & 2) e |= Qt::TopEdge;
  if (Edges & 4) e |= Qt::RightEdge;
  if (Edges & 8) e |= Qt::BottomEdge;
  return w && e && w->startSystemResize(e);
}

void TForm::SetStayOnTop(bool Value) { Widget()->setWindowFlag(Qt::WindowStaysOnTopHint, Value); }

TWindowState TForm::WindowState() const {
  const auto s = Widget()->windowState();
  return (s & Qt::WindowMinimized) ? wsMinimized : (s & Qt::WindowMaximized) ? wsMaximized : wsNormal;
}

void TForm::SetWindowState(TWindowState Value) {
  QWidget* w = Widget();
  const TWindowState was = WindowState();
  if (was == wsNormal && Value != wsNormal && w->isVisible()) {
    normalBounds_ = BoundsRect();
    normalKnown_ = true;
  }
  Qt::WindowStates s = Qt::WindowNoState;
  if (Value == wsMaximized) s = Qt::WindowMaximized;
  // Minimised, a maximised window stays maximised underneath, as the
  // window manager's own minimise keeps it.
  if (Value == wsMinimized) s = (w->windowState() & Qt::WindowMaximized) | Qt::WindowMinimized;
  w->setWindowState(s);
  // Restored, the window goes back where it was before it was maximised
  // (the window manager may not know that place: the window may have been
  // maximised before it was shown, or moved while it was).
  if (Value == wsNormal && was != wsNormal && normalKnown_ && w->isVisible()) {
    const TRect& r = normalBounds_;
    TControl::SetBounds(r.Left, r.Top, r.Width(), r.Height());
  }
}

void TForm::RestoreFromMinimized() {
  QWidget* w = Widget();
  const Qt::WindowStates s = w->windowState();
  if (!(s & Qt::WindowMinimized)) return;
  w->setWindowState(s & ~Qt::WindowMinimized);
  w->show();
  w->raise();
  w->activateWindow();
}

TModalResult TForm::ShowModal() {
  // A drag begun before (one still waiting for its threshold too) ends
  // here: the pointer's next moves and clicks belong to this window.
  if (DragPending() || DragActive()) DragCancel();
  ModalResult = mrNone;
  modal_ = true;
  Widget()->setWindowModality(Qt::ApplicationModal);
  Show();
  QEventLoop loop;
  QTimer poll;
  QPointer<QWidget> guard(Widget());
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (!guard || ModalResult != mrNone || !guard->isVisible()) loop.quit();
  });
  poll.start(10);
  loop.exec();
  if (!guard) return mrCancel;
  if (ModalResult == mrNone) ModalResult = mrCancel;
  modal_ = false;
  Hide();
  Widget()->setWindowModality(Qt::NonModal);
  return ModalResult;
}

void TForm::Close() {
  bool can = true;
  if (OnCloseQuery) OnCloseQuery(this, can);
  if (!can) return;
  TCloseAction action = caHide;
  if (OnClose) OnClose(this, action);
  if (action == caNone) return;
  if (modal_) {
    if (ModalResult == mrNone) ModalResult = mrCancel;
    return;
  }
  if (gApplication && gApplication->MainForm == this) {
    Hide();
    gApplication->Terminate();
    return;
  }
  if (action == caFree) Release();
  else Hide();
}

void TForm::Release() {
  const HWND h = Handle();
  QTimer::singleShot(0, [h] {
    if (TWinControl* c = FindControl(h)) delete c;
  });
}

// ---- application ----

struct TApplication::Impl {
  std::unique_ptr<QApplication> App;
};

TApplication::TApplication(int& argc, char** argv) : TComponent(nullptr), impl_(std::make_unique<Impl>()) {
  impl_->App = std::make_unique<QApplication>(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  gApplication = this;
}

TApplication::~TApplication() {
  // Forms and other owned components go before the Qt application.
  while (ComponentCount() > 0) delete Components(ComponentCount() - 1);
  gApplication = nullptr;
  impl_->App.reset();
}

void TApplication::SetDesktopEntry(const std::string& EntryId) {
  const QString id = QString::fromStdString(EntryId);
  // Under X11 the application name is the class of WM_CLASS; Wayland takes
  // the desktop file name as the application id.
  QCoreApplication::setApplicationName(id);
  QGuiApplication::setDesktopFileName(id);
}

void TApplication::Run() {
  if (ShowMainForm && MainForm) MainForm->Show();
  if (!terminated_) QApplication::exec();
}

void TApplication::ProcessMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void TApplication::WaitIdle(int32_t MaxMilliseconds) {
  // Idle: two rounds in a row found nothing to do.
  QElapsedTimer t;
  t.start();
  int quiet = 0;
  while (quiet < 2 && t.elapsed() < MaxMilliseconds) {
    QCoreApplication::sendPostedEvents();
    const bool busy = QCoreApplication::instance()->eventDispatcher()->processEvents(QEventLoop::AllEvents);
    quiet = busy ? 0 : quiet + 1;
  }
}

void TApplication::Wait(int32_t Milliseconds) {
  QEventLoop loop;
  QTimer::singleShot(Milliseconds, &loop, &QEventLoop::quit);
  loop.exec();
}

void TApplication::Terminate() {
  terminated_ = true;
  QCoreApplication::quit();
}

void TApplication::Guard(const std::function<void()>& Fn) {
  try {
    Fn();
  } catch (const std::exception& e) {
    HandleException(e);
  } catch (...) {
    HandleException(std::runtime_error("Unknown exception"));
  }
}

void TApplication::HandleException(const std::exception& E) {
  if (OnException) {
    try {
      OnException(this, E);
      return;
    } catch (const std::exception& inner) {
      std::fprintf(stderr, "%s\n", inner.what());
      return;
    }
  }
  std::fprintf(stderr, "%s\n", E.what());
}

TForm* TApplication::ActiveForm() const {
  for (auto it = gForms.rbegin(); it != gForms.rend(); ++it)
    if ((*it)->Widget()->isVisible()) return *it;
  return nullptr;
}

std::vector<TForm*> TApplication::Forms() const { return gForms; }

// ---- screen ----

TScreen& Screen() {
  static TScreen screen;
  return screen;
}

namespace {
TRect ToRect(const QRect& r) { return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }
}  // namespace

int32_t TScreen::Width() const {
  QScreen* s = QGuiApplication::primaryScreen();
  return s ? s->geometry().width() : 1024;
}
int32_t TScreen::Height() const {
  QScreen* s = QGuiApplication::primaryScreen();
  return s ? s->geometry().height() : 768;
}
TRect TScreen::WorkAreaRect() const {
  QScreen* s = QGuiApplication::primaryScreen();
  return s ? ToRect(s->availableGeometry()) : TRect{0, 0, 1024, 768};
}
TMonitor TScreen::MonitorFromWindow(const TControl* Control) const {
  QScreen* s = Control && Control->Widget()->screen() ? Control->Widget()->screen() : QGuiApplication::primaryScreen();
  if (!s) return {{0, 0, 1024, 768}, {0, 0, 1024, 768}};
  return {ToRect(s->geometry()), ToRect(s->availableGeometry())};
}
void TScreen::SetCursor(int32_t Value) {
  if (Value == cursor_) return;
  if (cursor_ != crDefault) QGuiApplication::restoreOverrideCursor();
  cursor_ = Value;
  // A cursor of our own registered for this index wins over the standard one.
  const auto own = Cursors.find(Value);
  if (Value != crDefault && own != Cursors.end() && SetOverrideCursorHandle(own->second)) return;
  if (Value != crDefault)
    QGuiApplication::setOverrideCursor(Value == crNoDrop ? Qt::ForbiddenCursor
                                       : Value == crDrag ? Qt::DragMoveCursor
                                       : Value == crHourGlass ? Qt::WaitCursor
                                                              : Qt::ArrowCursor);
}
TPoint TScreen::CursorPos() const {
  const QPoint p = QCursor::pos();
  return {p.x(), p.y()};
}

namespace {

class TInputHold : public QObject {
 public:
  std::vector<std::vector<QPointer<QWidget>>> Levels;

  bool eventFilter(QObject* Watched, QEvent* Event) override {
    switch (Event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::Wheel:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::ShortcutOverride:
      case QEvent::Drop:
        break;
      default:
        return false;
    }
    auto* w = qobject_cast<QWidget*>(Watched);
    if (!w || Levels.empty()) return false;
    for (const QPointer<QWidget>& a : Levels.back())
      if (a && (a == w || a->isAncestorOf(w))) return false;
    return true;
  }
};

TInputHold* InputHold() {
  static TInputHold* hold = nullptr;
  if (!hold) hold = new TInputHold;
  return hold;
}

}  // namespace

void HoldUserInput(bool Hold, const std::vector<const TControl*>& Allowed) {
  TInputHold* h = InputHold();
  if (Hold) {
    std::vector<QPointer<QWidget>> level;
    for (const TControl* c : Allowed)
      if (c && c->Widget()) level.emplace_back(c->Widget());
    if (h->Levels.empty() && qApp) qApp->installEventFilter(h);
    h->Levels.push_back(std::move(level));
  } else if (!h->Levels.empty()) {
    h->Levels.pop_back();
    if (h->Levels.empty() && qApp) qApp->removeEventFilter(h);
  }
}

bool UserInputHeld() { return !InputHold()->Levels.empty(); }

}  // namespace plat

