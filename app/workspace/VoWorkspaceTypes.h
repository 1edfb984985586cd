// Events and records the workspace controls raise towards the workspace
// root: every row, strip and thumbnail reports mouse, drag, key, row,
// progress and text requests upward; the root applies the rules.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/PlatForms.h"

namespace app {

class TVoLiner;

// Mouse actions: 0 enter, 1 leave, 2 left press, 3 left release, 4 double
// click, 5 right press, 6 right release.
using TVoMouseActionEvent =
    std::function<void(uint8_t Action, plat::TShiftState Shift, plat::TObject* Sender, bool& DoDefault)>;

// One drag step: Kind 0 over, 1 drop, 2 end. Other is the dragged control
// (over, drop) or the control dropped on (end, may be nullptr).
struct TVoDragRecord {
  plat::TObject* Sender = nullptr;
  plat::TObject* Other = nullptr;
  int32_t X = 0, Y = 0;
  uint8_t Kind = 0;
  uint8_t State = 0;
  bool Accept = false;
};
using TVoDragActionEvent = std::function<void(TVoDragRecord& Record)>;

// Selection actions of keys and the action menu.
enum TVoSelectionAction : int32_t {
  saSelectAll = 0,
  saDeselectAll = 1,
  saCut = 2,
  saCopy = 3,
  saPaste = 4,
  saDelete = 5,
  saBreak = 6,
  saSplitAtAnchor = 7,
  saSave = 8
};
using TVoKeyActionEvent = std::function<void(plat::TObject* Target, int32_t Action)>;

// Row actions: 0 rename, 1 save, 2 save as, 3 close, 4 destroy.
using TVoLinerActionEvent = std::function<void(TVoLiner* Row, int32_t Action, bool& Accept)>;
using TVoProgressEvent = std::function<void(plat::TObject* Sender, bool* Cancel, int32_t Total, int32_t Current)>;
using TVoGetTextEvent = std::function<void(int32_t Id, std::string& Text)>;
using TVoContextMenuEvent = std::function<void(plat::TObject* Sender, plat::TPoint ScreenPoint)>;

// The key record of message 1026 (a key forwarded to the active row).
struct TVoKeyRecord {
  plat::TObject* Sender = nullptr;
  uint8_t Shift = 0;
  uint16_t CharCode = 0;
};

// The events every level passes down to the controls below it.
struct TVoEvents {
  TVoMouseActionEvent OnMouseAction;
  TVoDragActionEvent OnDragAction;
  TVoKeyActionEvent OnKeyAction;
  TVoLinerActionEvent OnLinerAction;
  TVoProgressEvent OnProgress;
  TVoGetTextEvent OnGetText;
  TVoContextMenuEvent OnContextMenu;
};

// Private messages and their tags: the receiver acts only on a matching tag.
enum : uint32_t {
  WM_VO_DESTROYLINER = plat::WM_USER + 1,  // 1025
  WM_VO_KEY = plat::WM_USER + 2,           // 1026
  WM_VO_RESIZE = plat::WM_USER + 3,        // 1027
  WM_VO_OPENFILES = plat::WM_USER + 4,     // 1028
  WM_VO_EDITPAGE = plat::WM_USER + 5,      // 1029
  WM_VO_COMMANDLINE = plat::WM_USER + 6,   // 1030
  WM_VO_PARTNERFILE = plat::WM_USER + 7,   // 1031
  WM_VO_ROWBUTTON = plat::WM_USER + 8      // 1032: a row button's action, run after its click
};
enum : uint32_t {
  kTagDestroyLiner = 0x56D10425,
  kTagKey = 0x56D10426,
  kTagResize = 0x56D10427,
  kTagOpenFiles = 0x56D10428,
  kTagEditPage = 0x56D10429,
  kTagCommandLine = 0x56D10430,
  kTagPartnerFile = 0x56D10431
};

// Page pitch and sizes of the strip.
constexpr int32_t kThumbPitch = 172;
constexpr int32_t kThumbSide = 164;
constexpr int32_t kStripHeight = 180;
constexpr int32_t kRowBarHeight = 26;

// Maps the row-key table: the action of a virtual key, -1 for none. Only the
// letter keys (with any modifier), Esc and Delete act.
int32_t RowKeyAction(uint16_t Key);

}  // namespace app
