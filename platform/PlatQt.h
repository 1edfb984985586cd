// Inside the window layer only: the Qt widgets that host controls and the
// text conversions at the Qt boundary. Never included outside platform/.
#pragma once

#include <QObject>
#include <QString>
#include <QWidget>

#include "platform/PlatForms.h"

namespace plat {

QString FromAnsi(const std::string& Text);
std::string ToAnsi(const QString& Text);

// The widget of a control that paints itself: paints through the control's
// canvas and forwards closing of a top-level form.
class THostWidget : public QWidget {
 public:
  THostWidget(TControl* Control, QWidget* Parent = nullptr);
  TControl* Control = nullptr;

 protected:
  void paintEvent(QPaintEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;
  // A button event belongs to the control under the pointer alone, as in
  // the class library: it does not travel on to the parent controls.
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;
  void mouseDoubleClickEvent(QMouseEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;
};

// Translates a widget's Qt input into the control's class-library input.
class TEventBridge : public QObject {
 public:
  explicit TEventBridge(TControl* Control) : control_(Control) {}
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  TControl* Control() const { return control_; }
  // The control is gone: later events pass through untouched.
  void Detach() { control_ = nullptr; }
  // A spare widget taken by another control.
  void Attach(TControl* Control) { control_ = Control; }

 private:
  static void FollowWindowPlace(TControl& Form, QWidget& Window);
  TControl* control_;
};

// The control a widget stands for, or nullptr.
TControl* ControlOfWidget(const QWidget* Widget);

// Drag emulation hooks, called by the bridge.
bool DragPending();
bool DragActive();
// The control a pending or running drag started from, else nullptr.
TControl* DragSource();
void DragMouseMove(TPoint ScreenPoint);
void DragMouseUp(TPoint ScreenPoint);
void DragCancel();
void DragControlDestroyed(TControl* Control);
// Records a press of Button that may start a drag from Control.
void DragPress(TControl* Control, TPoint ScreenPoint, TMouseButton Button);

// Pointer tracking, called by the bridge on every pointer move, enter and
// leave: the control under ScreenPoint becomes the pointer's control.
void TrackPointer(TPoint ScreenPoint);
void PointerControlDestroyed(TControl* Control);

// The key code and shift state of a Qt key event.
uint16_t VirtualKeyOf(int QtKey, bool Keypad);
TShiftState ShiftOf(Qt::KeyboardModifiers Modifiers, Qt::MouseButtons Buttons);

}  // namespace plat
