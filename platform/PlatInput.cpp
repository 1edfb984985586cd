// Input drivers. The window drivers (SendWindowKey, SendWindowMouse,
// ClickShownItem) hand keys and pointer events to Qt where a platform plugin
// hands over the window system's, so the window routes them (focus, open
// menus, the control under the point) as it routes a user's; the control
// drivers send their events straight to one control.
#include "platform/PlatInput.h"

#include <QApplication>
#include <QCursor>
#include <QDropEvent>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QUrl>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>

#include "platform/PlatQt.h"
#include "platform/PlatText.h"

// Qt's GUI library takes window-system input here, synchronously, as the
// platform plugins deliver it (exported by the library for synthetic input).
QT_BEGIN_NAMESPACE
Q_GUI_EXPORT void qt_handleMouseEvent(QWindow* window, const QPointF& local, const QPointF& global,
                                      Qt::MouseButtons state, Qt::MouseButton button, QEvent::Type type,
                                      Qt::KeyboardModifiers mods, int timestamp);
Q_GUI_EXPORT void qt_handleKeyEvent(QWindow* window, QEvent::Type type, int key, Qt::KeyboardModifiers mods,
                                    const QString& text, bool autorep, ushort count);
QT_END_NAMESPACE

namespace plat {

namespace {

// The Qt key, modifiers and text that the keyboard gives for a virtual key;
// false for a key it cannot give.
bool QtKeyOf(uint16_t Key, TShiftState Shift, int& Code, Qt::KeyboardModifiers& M, QString& Text) {
  static const int kCandidates[] = {Qt::Key_Backspace, Qt::Key_Tab,    Qt::Key_Return, Qt::Key_Escape,
                                    Qt::Key_PageUp,    Qt::Key_PageDown, Qt::Key_End,  Qt::Key_Home,
                                    Qt::Key_Left,      Qt::Key_Up,     Qt::Key_Right,  Qt::Key_Down,
                                    Qt::Key_Insert,    Qt::Key_Delete, Qt::Key_Space};
  const bool keypad = Key >= VK_NUMPAD0 && Key <= VK_NUMPAD0 + 9;
  Code = 0;
  if (keypad) Code = Qt::Key_0 + (Key - VK_NUMPAD0);
  else if ((Key >= '0' && Key <= '9') || (Key >= 'A' && Key <= 'Z')) Code = Key;
  else if (Key >= VK_F1 && Key < VK_F1 + 12) Code = Qt::Key_F1 + (Key - VK_F1);
  else
    for (int k : kCandidates)
      if (VirtualKeyOf(k, false) == Key) Code = k;
  if (!Code) return false;
  M = Qt::NoModifier;
  if (Shift & ssShift) M |= Qt::ShiftModifier;
  if (Shift & ssCtrl) M |= Qt::ControlModifier;
  if (Shift & ssAlt) M |= Qt::AltModifier;
  if (keypad) M |= Qt::KeypadModifier;
  Text.clear();
  if (Key >= '0' && Key <= '9') Text = QChar(Key);
  else if (Key >= 'A' && Key <= 'Z') Text = QChar((Shift & ssShift) ? Key : Key + 32);
  else if (keypad) Text = QChar('0' + (Key - VK_NUMPAD0));
  return true;
}

// The text the window system gives with a key of the driver's set: the
// ASCII control or lower-case character of keys that have one.
QString KeyboardText(int QtKey) {
  switch (QtKey) {
    case Qt::Key_Backspace: return QStringLiteral("\b");
    case Qt::Key_Tab: return QStringLiteral("\t");
    case Qt::Key_Return: return QStringLiteral("\r");
    case Qt::Key_Escape: return QString(QChar(27));
    case Qt::Key_Space: return QStringLiteral(" ");
    default: break;
  }
  if (QtKey >= Qt::Key_0 && QtKey <= Qt::Key_9) return QString(QChar(QtKey));
  if (QtKey >= Qt::Key_A && QtKey <= Qt::Key_Z) return QString(QChar(QtKey + 32));
  return {};
}

// One key event through the window system, then what it set off.
void WindowKey(QWindow* W, bool Down, int QtKey, Qt::KeyboardModifiers M, const QString& Text) {
  if (!W) return;
  qt_handleKeyEvent(W, Down ? QEvent::KeyPress : QEvent::KeyRelease, QtKey, M, Text, false, 1);
  QCoreApplication::processEvents();
}

// The pointer's state between driven events: the buttons held, and a clock
// that advances a little per event and a double-click interval after each
// release, so that only a driven double click reads as one.
struct TPointerState {
  Qt::MouseButtons Held = Qt::NoButton;
  int Clock = 0;
};
TPointerState& Pointer() {
  static TPointerState state;
  return state;
}
constexpr int kDoubleClickInterval = 500;

// One press, release, move or double click through the window system at a
// point of W (window coordinates), then what it set off.
void WindowMouse(QWindow* Window, TMouseDriverKind Kind, Qt::MouseButton B, Qt::KeyboardModifiers M, QPoint L) {
  TPointerState& p = Pointer();
  p.Clock += 1;
  QPointer<QWindow> w(Window);
  const QPointF g = Window->mapToGlobal(L);
  auto send = [&](QEvent::Type Type, Qt::MouseButton Which, Qt::KeyboardModifiers Mods) {
    if (w) qt_handleMouseEvent(w, L, g, p.Held, Which, Type, Mods, p.Clock);
  };
  switch (Kind) {
    case mdDoubleClick:
      p.Held |= B;
      send(QEvent::MouseButtonPress, B, M);
      p.Held &= ~B;
      send(QEvent::MouseButtonRelease, B, M);
      [[fallthrough]];
    case mdPress:
      p.Held |= B;
      send(QEvent::MouseButtonPress, B, M);
      if (Kind == mdPress) break;
      [[fallthrough]];
    case mdRelease:
      p.Held &= ~B;
      send(QEvent::MouseButtonRelease, B, M);
      p.Clock += kDoubleClickInterval;
      break;
    case mdMove:
      send(QEvent::MouseMove, Qt::NoButton, Qt::NoModifier);
      break;
  }
  QCoreApplication::processEvents();
}

}  // namespace

void SendKeyStroke(TControl& Target, uint16_t Key, TShiftState Shift) {
  int qt = 0;
  Qt::KeyboardModifiers m;
  QString text;
  if (!QtKeyOf(Key, Shift, qt, m, text)) return;
  QKeyEvent down(QEvent::KeyPress, qt, m, text), up(QEvent::KeyRelease, qt, m, text);
  QCoreApplication::sendEvent(Target.Widget(), &down);
  QCoreApplication::sendEvent(Target.Widget(), &up);
}

void SendWindowKey(TForm& Window, uint16_t Key, TShiftState Shift, TKeyDriverKind Kind) {
  int qt = 0;
  Qt::KeyboardModifiers m;
  QString text;
  if (!QtKeyOf(Key, Shift, qt, m, text)) return;
  // Each event goes to the window active at its time: a menu closed by the
  // press leaves the release to the window under it.
  auto target = [&Window]() -> QWindow* {
    QWindow* w = QGuiApplication::focusWindow();
    return w && w->isVisible() ? w : Window.Widget()->windowHandle();
  };
  // A keyboard's modifier keys go down before the key and up after it.
  const QString sent = KeyboardText(qt);
  if (Kind != kdRelease) {
    if (m & Qt::ShiftModifier) WindowKey(target(), true, Qt::Key_Shift, Qt::NoModifier, {});
    if (m & Qt::ControlModifier) WindowKey(target(), true, Qt::Key_Control, m & Qt::ShiftModifier, {});
    if (m & Qt::AltModifier)
      WindowKey(target(), true, Qt::Key_Alt, m & (Qt::ShiftModifier | Qt::ControlModifier), {});
    WindowKey(target(), true, qt, m, sent);
  }
  if (Kind != kdPress) {
    WindowKey(target(), false, qt, m, sent);
    if (m & Qt::AltModifier)
      WindowKey(target(), false, Qt::Key_Alt, m & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier), {});
    if (m & Qt::ControlModifier)
      WindowKey(target(), false, Qt::Key_Control, m & (Qt::ShiftModifier | Qt::ControlModifier), {});
    if (m & Qt::ShiftModifier) WindowKey(target(), false, Qt::Key_Shift, m & Qt::ShiftModifier, {});
  }
}

namespace {

// Characters that a keyboard layout does not type but an input method
// composes: the ideographs, kana, Hangul and full-width forms of the East
// Asian scripts, and anything beyond the Basic Multilingual Plane.
bool ComposedByInputMethod(char16_t C) {
  return (C >= 0x1100 && C <= 0x11FF) || (C >= 0x2E80 && C <= 0x9FFF) || (C >= 0xA960 && C <= 0xA97F) ||
         (C >= 0xAC00 && C <= 0xD7FF) || (C >= 0xD800 && C <= 0xDFFF) || (C >= 0xF900 && C <= 0xFAFF) ||
         (C >= 0xFE30 && C <= 0xFE4F) || (C >= 0xFF00 && C <= 0xFFEF);
}

}  // namespace

void SendKeyText(TWinControl& Target, const std::string& Text) {
  Target.SetFocus();
  const std::u16string wide = Utf8ToUtf16(Text);
  for (size_t i = 0; i < wide.size(); ++i) {
    QWidget* focused = QApplication::focusWidget();
    QWidget* to = focused && (focused == Target.Widget() || Target.Widget()->isAncestorOf(focused)) ? focused
                                                                                                  : Target.Widget();
    if (wide[i] == u'\r') continue;
    const bool pair = wide[i] >= 0xD800 && wide[i] < 0xDC00 && i + 1 < wide.size();
    if (ComposedByInputMethod(wide[i])) {
      // As an input method hands it over: the character shown as it is
      // composed, then committed to the control.
      const QString text = QString::fromUtf16(wide.data() + i, pair ? 2 : 1);
      if (pair) ++i;
      QInputMethodEvent composing(text, {QInputMethodEvent::Attribute(QInputMethodEvent::Cursor, text.size(), 1)});
      QCoreApplication::sendEvent(to, &composing);
      QInputMethodEvent committed;
      committed.setCommitString(text);
      QCoreApplication::sendEvent(to, &committed);
      continue;
    }
    int key = Qt::Key_unknown;
    QString text;
    if (wide[i] == u'\n') {
      key = Qt::Key_Return;
      text = QStringLiteral("\r");
    } else {
      text = QString::fromUtf16(wide.data() + i, pair ? 2 : 1);
      if (pair) ++i;
      // Letters, digits and Latin-1 signs have keys of their own (the upper
      // case); other characters of a layout arrive as text alone.
      const char16_t u = text.size() == 1 ? text[0].toUpper().unicode() : 0;
      if (u == u' ') key = Qt::Key_Space;
      else if (u > 0x20 && u <= 0xFF) key = u;
    }
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text), up(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(to, &down);
    QCoreApplication::sendEvent(to, &up);
  }
}

void SendMouse(TControl& Target, TMouseDriverKind Kind, TMouseButton Button, TShiftState Shift, TPoint ScreenPoint) {
  const QPoint g(ScreenPoint.X, ScreenPoint.Y);
  const TPoint tl = Target.ScreenToClient(ScreenPoint);
  const QPoint l(tl.X, tl.Y);
  const Qt::MouseButton b = Button == mbRight ? Qt::RightButton : Button == mbMiddle ? Qt::MiddleButton : Qt::LeftButton;
  Qt::KeyboardModifiers m;
  if (Shift & ssShift) m |= Qt::ShiftModifier;
  if (Shift & ssCtrl) m |= Qt::ControlModifier;
  if (Shift & ssAlt) m |= Qt::AltModifier;
  QEvent::Type t = QEvent::MouseMove;
  Qt::MouseButton which = Qt::NoButton;
  Qt::MouseButtons held = Qt::NoButton;
  switch (Kind) {
    case mdPress: t = QEvent::MouseButtonPress; which = b; held = b; break;
    case mdRelease: t = QEvent::MouseButtonRelease; which = b; break;
    case mdDoubleClick: t = QEvent::MouseButtonDblClick; which = b; held = b; break;
    case mdMove: held = (Shift & ssLeft ? Qt::LeftButton : Qt::NoButton) | (Shift & ssRight ? Qt::RightButton : Qt::NoButton); break;
  }
  QCursor::setPos(g);
  QMouseEvent e(t, QPointF(l), QPointF(g), which, held, m);
  QCoreApplication::sendEvent(Target.Widget(), &e);
}

void SendWindowMouse(TForm& Window, TMouseDriverKind Kind, TMouseButton Button, TShiftState Shift,
                     TPoint ScreenPoint) {
  QWindow* w = Window.Widget()->windowHandle();
  if (!w) return;
  const QPoint g(ScreenPoint.X, ScreenPoint.Y);
  const QPoint l = w->mapFromGlobal(g);
  const Qt::MouseButton b = Button == mbRight ? Qt::RightButton : Button == mbMiddle ? Qt::MiddleButton : Qt::LeftButton;
  Qt::KeyboardModifiers m;
  if (Shift & ssShift) m |= Qt::ShiftModifier;
  if (Shift & ssCtrl) m |= Qt::ControlModifier;
  if (Shift & ssAlt) m |= Qt::AltModifier;
  QCursor::setPos(g);
  WindowMouse(w, Kind, b, m, l);
}

bool ClickShownItem(TPopupMenu& Menu, TMenuItem* Item) {
  const TRect r = Menu.ShownItemBounds(Item);
  if (r.Right <= r.Left || r.Bottom <= r.Top) return false;
  const QPoint g(r.Left + (r.Right - r.Left - 1) / 2, r.Top + (r.Bottom - r.Top - 1) / 2);
  // The pointer comes onto the item before the click, as a hand moves it.
  QCursor::setPos(g);
  QCoreApplication::processEvents();
  // An open menu takes the pointer's input, wherever it lands.
  QWidget* popup = QApplication::activePopupWidget();
  QPointer<QWindow> w = popup ? popup->windowHandle() : QGuiApplication::topLevelAt(g);
  if (!w) return false;
  WindowMouse(w, mdPress, Qt::LeftButton, Qt::NoModifier, w->mapFromGlobal(g));
  if (w) WindowMouse(w, mdRelease, Qt::LeftButton, Qt::NoModifier, w->mapFromGlobal(g));
  return true;
}

void SendFileDrop(TWinControl& Target, const std::vector<std::string>& Files) {
  QMimeData data;
  QList<QUrl> urls;
  for (const std::string& f : Files) urls << QUrl::fromLocalFile(QString::fromStdString(f));
  data.setUrls(urls);
  const QPointF at(1, 1);
  QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(Target.Widget(), &enter);
  QDropEvent drop(at, Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(Target.Widget(), &drop);
}

void SendWindowWheel(TForm& Window, TPoint ScreenPoint, int32_t Delta, TShiftState Shift) {
  QWindow* w = Window.Widget()->windowHandle();
  if (!w) return;
  const QPoint g(ScreenPoint.X, ScreenPoint.Y);
  Qt::KeyboardModifiers m;
  if (Shift & ssShift) m |= Qt::ShiftModifier;
  if (Shift & ssCtrl) m |= Qt::ControlModifier;
  if (Shift & ssAlt) m |= Qt::AltModifier;
  QCursor::setPos(g);
  // The window system's turn goes to the widget under the point and, while
  // a widget leaves it unhandled, on to its parents up to the window. A turn
  // sent from code does not travel so in Qt, so the driver passes it on as
  // Qt passes the window system's.
  QWidget* top = Window.Widget();
  const QPoint local = top->mapFromGlobal(g);
  QPointer<QWidget> at = top->childAt(local);
  if (!at) at = top;
  QPointF relative = at->mapFrom(top, QPointF(local));
  while (at) {
    QWheelEvent e(relative, QPointF(g), QPoint(), QPoint(0, Delta), Qt::NoButton, m, Qt::NoScrollPhase, false);
    e.setAccepted(true);
    const bool taken = QCoreApplication::sendEvent(at, &e);
    if (!at || (taken && e.isAccepted()) || at->isWindow() || at->testAttribute(Qt::WA_NoMousePropagation)) break;
    relative += at->pos();
    at = at->parentWidget();
  }
}

}  // namespace plat
