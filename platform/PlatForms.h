// The class library's object model, controls and forms over Qt 6 Widgets.
//
// A control wraps a QWidget (composition: the widget forwards its events to
// the control, so the class library's virtual order stays ours). Controls
// paint through a TCanvas on a 24-bit bitmap the size of the control, which
// the widget then shows. Every event handler runs inside the application's
// guard: an exception goes to TApplication::OnException and never reaches Qt.
// Nothing of Qt shows in this header beyond a forward declaration.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/PlatBitmap.h"
#include "platform/PlatFonts.h"
#include "platform/PlatGDI.h"
#include "platform/PlatGraphics.h"
#include "platform/PlatMessages.h"

class QWidget;

namespace plat {

constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clBtnFace = 0xF0F0F0;

class TObject {
 public:
  virtual ~TObject() = default;
  virtual std::string ClassName() const { return "TObject"; }
};

class TPersistent : public TObject {
 public:
  virtual void Assign(const TPersistent&) {}
};

// A component owns the components created with it as owner, in creation
// order, and frees them (last first) when it is freed.
class TComponent : public TPersistent {
 public:
  explicit TComponent(TComponent* AOwner);
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const { return owner_; }
  int32_t ComponentCount() const { return static_cast<int32_t>(components_.size()); }
  TComponent* Components(int32_t Index) const { return components_.at(Index); }
  TComponent* FindComponent(const std::string& Name) const;
  const std::string& Name() const { return name_; }
  virtual void SetName(const std::string& Value) { name_ = Value; }
  // Called once the component's properties are set (as after reading a form).
  virtual void Loaded() {}
  bool Destroying() const { return destroying_; }
  void InsertComponent(TComponent* Component);
  void RemoveComponent(TComponent* Component);

  int32_t Tag = 0;

 protected:
  bool destroying_ = false;

 private:
  TComponent* owner_ = nullptr;
  std::vector<TComponent*> components_;
  std::string name_;
};

using TSenderEvent = std::function<void(TObject* Sender)>;

enum TMouseButton { mbLeft, mbRight, mbMiddle };
// Shift state bits.
enum : uint32_t {
  ssShift = 1,
  ssAlt = 2,
  ssCtrl = 4,
  ssLeft = 8,
  ssRight = 16,
  ssMiddle = 32,
  ssDouble = 64,
  ssKeypad = 128  // the key came from the numeric keypad
};
using TShiftState = uint32_t;
enum TDragMode { dmManual, dmAutomatic };
enum TDragState { dsDragEnter, dsDragLeave, dsDragMove };
enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };
enum TAlignment { taLeftJustify, taRightJustify, taCenter };
enum TTextLayout { tlTop, tlCenter, tlBottom };

// Cursors (Screen.Cursors indexes).
enum : int32_t {
  crDefault = 0,
  crArrow = -2,
  crCross = -3,
  crIBeam = -4,
  crSizeAll = -22,
  crDrag = -12,
  crNoDrop = -13,
  crHourGlass = -11,
  crHandPoint = -21
};

// Virtual key codes the controls see.
enum : uint16_t {
  VK_BACK = 8,
  VK_TAB = 9,
  VK_RETURN = 13,
  VK_SHIFT = 16,
  VK_CONTROL = 17,
  VK_ESCAPE = 27,
  VK_PRIOR = 33,
  VK_NEXT = 34,
  VK_END = 35,
  VK_HOME = 36,
  VK_LEFT = 37,
  VK_UP = 38,
  VK_RIGHT = 39,
  VK_DOWN = 40,
  VK_INSERT = 45,
  VK_DELETE = 46,
  VK_NUMPAD0 = 96,
  VK_F1 = 112
};

class TWinControl;
class TControl;

using TMouseEvent = std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y)>;
using TMouseMoveEvent = std::function<void(TObject* Sender, TShiftState Shift, int32_t X, int32_t Y)>;
using TKeyEvent = std::function<void(TObject* Sender, uint16_t& Key, TShiftState Shift)>;
using TKeyPressEvent = std::function<void(TObject* Sender, char& Key)>;
using TDragOverEvent =
    std::function<void(TObject* Sender, TObject* Source, int32_t X, int32_t Y, TDragState State, bool& Accept)>;
using TDragDropEvent = std::function<void(TObject* Sender, TObject* Source, int32_t X, int32_t Y)>;
using TEndDragEvent = std::function<void(TObject* Sender, TObject* Target, int32_t X, int32_t Y)>;
using TMessageHandler = std::function<void(TMessage& Message)>;

class TControl : public TComponent {
 public:
  // Widget is the Qt widget the control shows through; nullptr makes a
  // painting host widget. WidgetOnlyInView (a painting leaf control, such as
  // one page of a long row): in a parent that shows only the children in
  // its view, the control holds a widget only while it is in that view, and
  // out of view it is a plain object, no widget child of its parent at all;
  // the parent keeps the widgets let go for the children that come into view.
  explicit TControl(TComponent* AOwner, QWidget* Widget = nullptr, bool WidgetOnlyInView = false);
  ~TControl() override;
  std::string ClassName() const override { return "TControl"; }

  // The control's widget; a control that holds one only in view gets one
  // here when asked out of view (placed hidden).
  QWidget* Widget() const;
  TWinControl* Parent() const { return parent_; }
  virtual void SetParent(TWinControl* Value);

  int32_t Left() const { return left_; }
  int32_t Top() const { return top_; }
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  virtual void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight);
  void SetLeft(int32_t V) { SetBounds(V, top_, width_, height_); }
  void SetTop(int32_t V) { SetBounds(left_, V, width_, height_); }
  void SetWidth(int32_t V) { SetBounds(left_, top_, V, height_); }
  void SetHeight(int32_t V) { SetBounds(left_, top_, width_, V); }
  TRect BoundsRect() const { return {left_, top_, left_ + width_, top_ + height_}; }
  TRect ClientRect() const { return {0, 0, width_, height_}; }
  int32_t ClientWidth() const { return width_; }
  int32_t ClientHeight() const { return height_; }
  TAlign Align = alNone;

  bool Visible() const { return visible_; }
  virtual void SetVisible(bool Value);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  // Visible here and in every parent.
  bool Showing() const;
  bool Enabled() const { return enabled_; }
  virtual void SetEnabled(bool Value);
  TColor Color() const { return color_; }
  virtual void SetColor(TColor Value);
  TFont Font;
  TColor FontColor = clBlack;
  const std::string& Caption() const { return caption_; }
  virtual void SetCaption(const std::string& Value);
  std::string Hint;
  bool ShowHint = false;
  int32_t Cursor() const { return cursor_; }
  void SetCursor(int32_t Value);
  TDragMode DragMode = dmManual;
  int32_t DragCursor = crDrag;

  // Drag between controls (emulated: see PlatDragDrop.cpp). Threshold -1
  // takes the default of 5 pixels.
  void BeginDrag(bool Immediate, int32_t Threshold = -1);
  void EndDrag(bool Drop);
  bool Dragging() const;
  virtual void DragOver(TObject* Source, int32_t X, int32_t Y, TDragState State, bool& Accept);
  virtual void DragDrop(TObject* Source, int32_t X, int32_t Y);
  virtual void DoEndDrag(TObject* Target, int32_t X, int32_t Y);
  TDragOverEvent OnDragOver;
  TDragDropEvent OnDragDrop;
  TEndDragEvent OnEndDrag;

  TSenderEvent OnClick, OnDblClick, OnMouseEnter, OnMouseLeave, OnResize;
  TMouseEvent OnMouseDown, OnMouseUp;
  TMouseMoveEvent OnMouseMove;
  // Wheel turns: Delta is 120 per notch, positive away from the user.
  std::function<void(TObject* Sender, TShiftState Shift, int32_t WheelDelta, TPoint MousePos, bool& Handled)>
      OnMouseWheel;

  void Invalidate();
  void Repaint();
  void Update();
  void BringToFront();
  void SendToBack();
  TPoint ClientToScreen(TPoint P) const;
  TPoint ScreenToClient(TPoint P) const;

  // Synchronous dispatch through WndProc.
  intptr_t Perform(uint32_t Msg, uintptr_t WParam, intptr_t LParam);
  virtual void WndProc(TMessage& Message);
  // Registers the handler of one message number (the control's message map).
  void SetMessageHandler(uint32_t Msg, TMessageHandler Handler) { handlers_[Msg] = std::move(Handler); }

  // Input as the class library delivers it (coordinates in the control).
  virtual void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  virtual void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  virtual void MouseMove(TShiftState Shift, int32_t X, int32_t Y);
  virtual void Click();
  virtual void DblClick();
  virtual void MouseEnter();
  virtual void MouseLeave();
  virtual void Resize();
  // True when the turn was handled.
  virtual bool DoMouseWheel(TShiftState Shift, int32_t WheelDelta, TPoint MousePos);

  // The canvas while Paint runs, else nullptr.
  TCanvas* Canvas() const { return canvas_; }
  // Paints the control's picture into Target (the control's size).
  void PaintTo(TBitmap& Target);

 protected:
  // Paints the control on Canvas(); the background is filled with Color
  // first unless the control is transparent.
  virtual void Paint() {}
  bool Transparent = false;
  // Applies a parent change to the widget tree.
  virtual void ParentChanged() {}

 private:
  friend class THostWidget;
  friend class TEventBridge;
  friend class TWinControl;
  friend void PaintControl(TControl&, QWidget&);
  // Before the control goes (freed, hidden, disabled or taken out of its
  // parent) while it holds its window's keyboard focus: the nearest parent
  // that can take the focus gets it, so that keys keep reaching the window.
  void HandFocusUp();
  // In a parent that shows only the children in its view: shows the widget
  // at the control's place while the control is visible and in that view,
  // else hides it and leaves its place to be applied when it is needed.
  void PlaceInView();
  // Applies a place left to be applied to the (hidden) widget.
  void ApplyStalePlace() const;
  // A control that holds a widget only in view: takes one (a spare of its
  // parent, else a new one) with the control's place and state, or lets its
  // widget go, hidden, to its parent's spares.
  void TakeWidget() const;
  void LetWidgetGo();
  mutable QWidget* widget_ = nullptr;
  const bool widgetOnlyInView_ = false;
  TWinControl* parent_ = nullptr;
  int32_t left_ = 0, top_ = 0, width_ = 0, height_ = 0;
  bool visible_ = true, enabled_ = true;
  mutable bool placeStale_ = false;
  TColor color_ = clBtnFace;
  std::string caption_;
  int32_t cursor_ = crDefault;
  TCanvas* canvas_ = nullptr;
  std::map<uint32_t, TMessageHandler> handlers_;
};

// A control with a window handle, children, focus and keys.
class TWinControl : public TControl {
 public:
  explicit TWinControl(TComponent* AOwner, QWidget* Widget = nullptr);
  ~TWinControl() override;
  std::string ClassName() const override { return "TWinControl"; }

  HWND Handle() const { return handle_; }
  bool HandleAllocated() const { return handle_ != 0; }
  int32_t ControlCount() const { return static_cast<int32_t>(controls_.size()); }
  TControl* Controls(int32_t Index) const { return controls_.at(Index); }
  // The child control under (X, Y), topmost first; nullptr for none.
  TControl* ControlAtPos(TPoint P, bool AllowDisabled = false) const;
  void SetFocus();
  bool Focused() const;
  bool CanFocus() const;
  bool TabStop = false;
  // Paints what a transparent child shows of this control's background:
  // Area is the child's rectangle in this control's coordinates, Canvas the
  // child's (origin at the child). False leaves the child on this control's
  // plain colour.
  virtual bool PaintBackgroundFor(TCanvas& Canvas, const TRect& Area) {
    (void)Canvas;
    (void)Area;
    return false;
  }

  virtual void KeyDown(uint16_t& Key, TShiftState Shift);
  virtual void KeyUp(uint16_t& Key, TShiftState Shift);
  virtual void KeyPress(char& Key);
  // True when the control handles Key itself (a field's typing, editing and
  // caret keys, a list's arrows): the key stays with it, and its form's key
  // preview sees neither the press nor the release. Key 0 stands for a
  // character without a virtual key of its own.
  virtual bool WantsKey(uint16_t Key, TShiftState Shift) const {
    (void)Key;
    (void)Shift;
    return false;
  }
  TKeyEvent OnKeyDown, OnKeyUp;
  TKeyPressEvent OnKeyPress;
  TSenderEvent OnEnter, OnExit;
  // Files dropped from outside the program (the desktop's file manager):
  // the window accepts them while this is set; paths are UTF-8, in order.
  std::function<void(TObject* Sender, const std::vector<std::string>& Files)> OnDropFiles;
  void SetAcceptFiles(bool Value);
  bool DoubleBuffered = false;  // painting is always buffered here

 protected:
  // A control whose children scroll (a scroll box) shows as widgets only
  // the children that lie in its client area: a long row of children then
  // costs the widget toolkit only what is on screen, while every child
  // keeps its place, visibility and hit test as a control.
  void SetShowsOnlyChildrenInView(bool Value);
  // Moves every child by (DX, DY) as the view scrolls: the places change as
  // fields; only the widgets in view (before or after) are touched.
  void ScrollChildren(int32_t DX, int32_t DY);
  // Shows or hides the children's widgets after the view changed size.
  void PlaceChildrenInView();

 private:
  friend class TControl;
  // Whether Child's widget is shown in this control's view.
  bool ChildInView(const TControl& Child) const;
  // Hidden host widgets let go by children that went out of view, for the
  // children that come into it (as many as were ever in view at once).
  std::vector<QWidget*> spareWidgets_;
  HWND handle_ = 0;
  bool viewsChildren_ = false;
  std::vector<TControl*> controls_;
};

// A control without a window: no handle, no focus; mouse input still arrives.
class TGraphicControl : public TControl {
 public:
  explicit TGraphicControl(TComponent* AOwner, bool WidgetOnlyInView = false)
      : TControl(AOwner, nullptr, WidgetOnlyInView) {}
  std::string ClassName() const override { return "TGraphicControl"; }
};

// A windowed control that paints itself.
class TCustomControl : public TWinControl {
 public:
  explicit TCustomControl(TComponent* AOwner) : TWinControl(AOwner) {}
  std::string ClassName() const override { return "TCustomControl"; }
};

using TModalResult = int32_t;
enum : TModalResult { mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6, mrNo = 7 };
enum TCloseAction { caNone, caHide, caFree, caMinimize };
enum TPosition { poDesigned, poScreenCenter, poOwnerFormCenter, poMainFormCenter };
enum TWindowState { wsNormal, wsMinimized, wsMaximized };
enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog };

class TForm : public TWinControl {
 public:
  explicit TForm(TComponent* AOwner);
  ~TForm() override;
  std::string ClassName() const override { return "TForm"; }

  void SetCaption(const std::string& Value) override;
  void SetVisible(bool Value) override;
  void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) override;
  void SetClientSize(int32_t W, int32_t H) { SetBounds(Left(), Top(), W, H); }

  // Runs a nested loop until ModalResult is set; the form is application
  // modal meanwhile. Returns the result and hides the form.
  TModalResult ShowModal();
  TModalResult ModalResult = mrNone;
  bool Modal() const { return modal_; }
  // Asks OnCloseQuery, then OnClose; hides, ends the modal loop or frees.
  void Close();
  void Release();  // frees the form from the message loop

  TPosition Position = poDesigned;
  TFormBorderStyle BorderStyle = bsSizeable;
  void SetBorderStyle(TFormBorderStyle Value);
  // A minimised window reports wsMinimized; minimising a maximised window
  // keeps it maximised underneath, so that it comes back maximised.
  TWindowState WindowState() const;
  void SetWindowState(TWindowState Value);
  // Brings a minimised window back in the state it had before (maximised
  // or normal), as the task bar does; any other window is left as it is.
  void RestoreFromMinimized();
  // The smallest size the window takes, also when the window manager sizes
  // it by an edge: it is announced to the window manager and a smaller size
  // asked for in any way becomes this one.
  void SetMinSize(int32_t MinWidth, int32_t MinHeight);
  int32_t MinWidthLimit() const { return minWidth_; }
  int32_t MinHeightLimit() const { return minHeight_; }
  // The window system's own id of the window (an X window id under xcb).
  uint64_t NativeId() const;
  // Shown on the screen: under a window manager, once it took the window on
  // and mapped it; false again while it is minimised.
  bool Exposed() const;
  bool KeyPreview = false;
  void SetStayOnTop(bool Value);
  // Hands moving or resizing the window (by an edge: 1 left, 2 top, 4 right,
  // 8 bottom) to the window manager, as a pressed caption or frame does;
  // false where the platform cannot (offscreen).
  bool StartSystemMove();
  bool StartSystemResize(uint32_t Edges);
  TWinControl* ActiveControl = nullptr;

  // OnCreate runs when the derived constructor calls DoCreate.
  TSenderEvent OnCreate, OnShow, OnHide, OnDestroy, OnActivate;
  std::function<void(TObject* Sender, bool& CanClose)> OnCloseQuery;
  std::function<void(TObject* Sender, TCloseAction& Action)> OnClose;
  std::function<void(TObject* Sender, int32_t& NewWidth, int32_t& NewHeight, bool& Resize)> OnCanResize;
  void DoCreate();
  // A size the window asks for, after OnCanResize.
  bool CanResize(int32_t& NewWidth, int32_t& NewHeight);

 private:
  friend class THostWidget;
  friend class TEventBridge;
  void Centre(TPosition P);
  bool modal_ = false;
  bool closing_ = false;
  bool shownOnce_ = false;
  int32_t minWidth_ = 0, minHeight_ = 0;
  // Where the window was before it was maximised: a restore brings it back
  // there, whatever the window manager remembers.
  TRect normalBounds_{};
  bool normalKnown_ = false;
};

// The exception handler's signature.
using TExceptionEvent = std::function<void(TObject* Sender, const std::exception& E)>;

class TApplication : public TComponent {
 public:
  // Creates the Qt application over argc/argv (they must outlive it).
  TApplication(int& argc, char** argv);
  ~TApplication() override;
  std::string ClassName() const override { return "TApplication"; }

  void Initialize() {}
  // Names the program to the desktop before its first window: EntryId is
  // the id of its desktop entry (the file name without ".desktop"), which
  // becomes the window class of its windows, so that a dock or task bar
  // shows them under that entry's name and icon.
  void SetDesktopEntry(const std::string& EntryId);
  // The first form created becomes the main form.
  template <class F>
  F* CreateForm() {
    F* form = new F(this);
    if (!MainForm) MainForm = form;
    return form;
  }
  void Run();
  void ProcessMessages();
  // Processes events until the queue stays empty (for a test or a grab).
  void WaitIdle(int32_t MaxMilliseconds = 2000);
  // Runs the message loop for a while.
  void Wait(int32_t Milliseconds);
  void Terminate();
  bool Terminated() const { return terminated_; }
  TForm* MainForm = nullptr;
  bool ShowMainForm = true;
  std::string Title;
  TExceptionEvent OnException;
  // Runs Fn; an exception is handed to OnException (or written to stderr).
  void Guard(const std::function<void()>& Fn);
  void HandleException(const std::exception& E);
  // The form that was shown last and is still visible.
  TForm* ActiveForm() const;
  std::vector<TForm*> Forms() const;

 private:
  friend class TForm;
  struct Impl;
  std::unique_ptr<Impl> impl_;
  bool terminated_ = false;
};

// The one application object (nullptr before it is created).
TApplication* Application();

struct TMonitor {
  TRect BoundsRect;
  TRect WorkareaRect;
};

// While held, mouse, wheel and key input reaches only the Allowed controls
// (and what they contain); input for any other window is dropped, so a
// click cannot start a second job inside a running one. Holds nest: the
// innermost Allowed list applies until its release.
void HoldUserInput(bool Hold, const std::vector<const TControl*>& Allowed = {});
bool UserInputHeld();

class TScreen {
 public:
  int32_t PixelsPerInch = 96;
  int32_t Width() const;
  int32_t Height() const;
  TRect WorkAreaRect() const;
  TMonitor MonitorFromWindow(const TControl* Control) const;
  // Cursor registry: shapes of the standard cursors and those the program
  // adds. A cursor is an opaque number naming a shape here.
  std::map<int32_t, int32_t> Cursors;
  int32_t Cursor() const { return cursor_; }
  void SetCursor(int32_t Value);
  // The screen position of the pointer.
  TPoint CursorPos() const;

 private:
  int32_t cursor_ = crDefault;
};

TScreen& Screen();

// The input drivers (keys, pointer events, file drops) are in
// platform/PlatInput.h, for the harnesses and tests.

// The deepest visible control under a screen point, topmost form first:
// what a drag is over and what the pointer is on. A disabled control is
// passed through to its parent unless AllowDisabled.
TControl* FindDragTarget(TPoint ScreenPoint, bool AllowDisabled);
// The whole screen as the window system shows it (menus included); false
// where the platform has nothing to show (offscreen).
bool GrabScreen(TBitmap& Target);
// The control directly under the pointer, as the last pointer move, enter
// or leave found it; nullptr outside every form. It alone gets MouseEnter
// when the pointer comes onto it and MouseLeave when it goes, also when the
// pointer only moves onto a child or back onto the parent.
TControl* PointerControl();
// Finds the control under the pointer again, as a pointer move would, with
// its leave and enter: for controls that moved, came or went under a
// pointer that stood still.
void RecheckPointer();

// Runs every Qt event handler call of the layer inside the application guard.
void GuardedCall(const std::function<void()>& Fn);

}  // namespace plat
