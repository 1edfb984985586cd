// Input drivers: keys, pointer events, menu clicks and file drops delivered
// as the keyboard, the pointer and the window system give them. They serve
// the harnesses and the tests, never the editor: they live in a library of
// their own (corvane_platform_input) that only those link.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/PlatControls.h"
#include "platform/PlatForms.h"

namespace plat {

// Delivers a key press and release to a control as the keyboard would:
// Key is a virtual key code.
void SendKeyStroke(TControl& Target, uint16_t Key, TShiftState Shift = 0);
// Delivers a key to the window that has the keyboard (the active window,
// else Window) as the window system does: an open menu takes it, else the
// window's focused control. Shift, Ctrl and Alt go down before the key and
// up after it, as their own keys.
enum TKeyDriverKind { kdStroke, kdPress, kdRelease };
void SendWindowKey(TForm& Window, uint16_t Key, TShiftState Shift = 0, TKeyDriverKind Kind = kdStroke);
// Types Text (UTF-8) as the keyboard would: Target takes the focus, and each
// character goes to the focused control as a key press and release carrying
// that character; a line feed is the Return key. Characters an input method
// composes (East Asian scripts) arrive as an input method hands them over:
// shown while composed, then committed.
void SendKeyText(TWinControl& Target, const std::string& Text);
// Delivers one mouse event at a screen point to a control as the pointer
// would. Moves with buttons held carry ssLeft / ssRight.
enum TMouseDriverKind { mdPress, mdRelease, mdMove, mdDoubleClick };
void SendMouse(TControl& Target, TMouseDriverKind Kind, TMouseButton Button, TShiftState Shift, TPoint ScreenPoint);
// Delivers one mouse event at a screen point to a window as the window
// system does: the window finds the control under the point. The pointer
// moves to the point first; a double click is two presses and releases in
// quick succession.
void SendWindowMouse(TForm& Window, TMouseDriverKind Kind, TMouseButton Button, TShiftState Shift,
                     TPoint ScreenPoint);
// A press and release of the left button on Item's place in Menu's shown
// menu, after the pointer came onto it, as a hand gives them; false when the
// menu is not shown or does not show Item.
bool ClickShownItem(TPopupMenu& Menu, TMenuItem* Item);
// Delivers a drop of files from outside onto a window.
void SendFileDrop(TWinControl& Target, const std::vector<std::string>& Files);
// Turns the wheel by Delta (120 a notch, positive away from the user) with
// the pointer at a screen point of a window, as the window system does: the
// window finds the widget under the point.
void SendWindowWheel(TForm& Window, TPoint ScreenPoint, int32_t Delta, TShiftState Shift = 0);

}  // namespace plat
