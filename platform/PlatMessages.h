// Window messages between controls: numbers as the class library has them,
// a table of window handles that never reuses a number, synchronous
// SendMessage and queued PostMessage. A posted message owns its payload, so
// the payload is freed with the message even when its target is gone.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace plat {

using HWND = uint32_t;  // 0 names no window

struct TMessage {
  uint32_t Msg = 0;
  uintptr_t WParam = 0;
  intptr_t LParam = 0;
  intptr_t Result = 0;
};

enum : uint32_t {
  WM_NULL = 0x0000,
  WM_SIZE = 0x0005,
  WM_SETFOCUS = 0x0007,
  WM_KILLFOCUS = 0x0008,
  WM_CLOSE = 0x0010,
  WM_WINDOWPOSCHANGING = 0x0046,
  WM_COPYDATA = 0x004A,
  WM_KEYDOWN = 0x0100,
  WM_KEYUP = 0x0101,
  WM_CHAR = 0x0102,
  WM_MOUSEMOVE = 0x0200,
  WM_LBUTTONDOWN = 0x0201,
  WM_LBUTTONUP = 0x0202,
  WM_LBUTTONDBLCLK = 0x0203,
  WM_RBUTTONDOWN = 0x0204,
  WM_RBUTTONUP = 0x0205,
  WM_MOUSEWHEEL = 0x020A,
  WM_DROPFILES = 0x0233,
  WM_USER = 0x0400,
  CM_BASE = 0xB000,
  CM_COLORCHANGED = CM_BASE + 14,
  CM_MOUSEENTER = CM_BASE + 19,
  CM_MOUSELEAVE = CM_BASE + 20,
};

// Mouse-message key flags.
enum : uint32_t { MK_LBUTTON = 1, MK_RBUTTON = 2, MK_SHIFT = 4, MK_CONTROL = 8, MK_MBUTTON = 16 };

// Something a posted message carries and frees when the message is gone.
class TMessagePayload {
 public:
  virtual ~TMessagePayload() = default;
};

// A zero-terminated text block (the lines of a file list, a partner's file).
class TTextPayload : public TMessagePayload {
 public:
  explicit TTextPayload(std::string T) : Text(std::move(T)) {}
  std::string Text;
};

class TWinControl;

// Handles are issued by windowed controls at creation and withdrawn when
// they are destroyed; a withdrawn handle is never issued again.
HWND AllocateWindowHandle(TWinControl* Control);
void ReleaseWindowHandle(HWND Handle);
TWinControl* FindControl(HWND Handle);

// Dispatches at once; 0 for an unknown handle.
intptr_t SendMessage(HWND Handle, uint32_t Msg, uintptr_t WParam, intptr_t LParam);
// Queues the message for the message loop; false for an unknown handle (the
// payload is then freed at once). A message whose target is destroyed
// before delivery is dropped and its payload freed.
bool PostMessage(HWND Handle, uint32_t Msg, uintptr_t WParam, intptr_t LParam,
                 std::unique_ptr<TMessagePayload> Payload = nullptr);
// Posts a text block; LParam is the address of its zero-terminated bytes,
// valid while the receiver handles the message.
bool PostTextMessage(HWND Handle, uint32_t Msg, uintptr_t WParam, std::string Text);

}  // namespace plat
