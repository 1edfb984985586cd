// Commands of "appprobe run" that tell where windows, menus and boxes land
// on the screen, driven through the windows as the pointer drives them.
// Each prints one JSON line; "window" is the window's real place and size,
// "form" the form's own Left, Top, Width and Height, "min" its smallest size.
#include "AppProbePlace.h"
#include "AppProbeEditor.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <stdexcept>

#include "VoMainFrmUnit.h"
#include "VoMsgBoxUnit.h"
#include "VoSupportUnit.h"
#include "app/editor/PDFViewFrmUnit.h"
#include "platform/PlatControlPack.h"
#include "platform/PlatGdiPlusCodecs.h"
#include "platform/PlatTimers.h"
#include "platform/PlatInput.h"

namespace appprobe {
namespace {

using namespace app;

// How long a window-manager step may take on a loaded machine, and how long
// one try of a step that can be asked again waits before it is asked again.
constexpr int kWindowManagerPatience = 120000, kRetryAfter = 3000;

bool boxPlaceArmed = false;
// Where the next screen picture goes (the next menu's, or the next box's).
std::string menuShot, boxShot;

// The whole screen as a PNG file; nothing offscreen.
void ShootScreen(const std::string& Path) {
  plat::TBitmap bmp;
  if (!plat::GrabScreen(bmp)) throw std::runtime_error("no screen to grab offscreen");
  std::string png;
  if (!plat::gdipcodec::EncodePNG(bmp, false, 96, 96, png)) throw std::runtime_error("cannot encode " + Path);
  std::ofstream(Path, std::ios::binary) << png;
}

std::string Quad(int A, int B, int C, int D) {
  return "[" + std::to_string(A) + ", " + std::to_string(B) + ", " + std::to_string(C) + ", " + std::to_string(D) +
         "]";
}

// Where the window really is: its client corner mapped to the screen.
std::string RealPlace(plat::TForm& F) {
  const plat::TPoint o = F.ClientToScreen({0, 0});
  return Quad(o.X, o.Y, F.Width(), F.Height());
}

std::string FormPlace(plat::TForm& F) { return Quad(F.Left(), F.Top(), F.Width(), F.Height()); }

}  // namespace

const char* StateName(plat::TWindowState S) {
  return S == plat::wsMaximized ? "maximized" : S == plat::wsMinimized ? "minimized" : "normal";
}

std::string WindowLine(const std::string& Step, plat::TForm& F) {
  return "{\"step\": " + JsonString(Step) + ", \"state\": \"" + StateName(F.WindowState()) +
         "\", \"window\": " + RealPlace(F) + ", \"form\": " + FormPlace(F) + ", \"min\": [" +
         std::to_string(F.MinWidthLimit()) + ", " + std::to_string(F.MinHeightLimit()) + "]}";
}

// Lets the window manager finish: until the form's own place is the
// window's real place (the window system's last word has reached the form)
// and both have stayed the same for a while, however long a loaded machine
// takes (up to the window manager's patience; a form that never follows is
// then printed as it is). A window off the screen only has to stay the same.
void Settle(TAppSession& S, plat::TForm& F) {
  const auto t0 = std::chrono::steady_clock::now();
  std::string last;
  int same = 0;
  while (std::chrono::steady_clock::now() - t0 < std::chrono::milliseconds(kWindowManagerPatience) && same < 4) {
    S.App().Wait(50);
    const std::string real = RealPlace(F), form = FormPlace(F);
    const std::string now = real + form;
    same = now == last && (real == form || !F.Exposed()) ? same + 1 : 0;
    last = now;
  }
}

bool WaitUntil(TAppSession& S, const std::function<bool()>& Done, int Milliseconds) {
  const auto t0 = std::chrono::steady_clock::now();
  while (!Done()) {
    if (std::chrono::steady_clock::now() - t0 > std::chrono::milliseconds(Milliseconds)) return false;
    S.App().Wait(20);
  }
  return true;
}

void WaitShown(TAppSession& S, plat::TForm& F) {
  if (!WaitUntil(S, [&] { return F.Exposed(); }, kWindowManagerPatience))
    throw std::runtime_error("the window manager did not show the window");
  Settle(S, F);
}

namespace {

// A left click through the window at a point of one of its controls.
void ClickAt(plat::TForm& F, plat::TControl& C, plat::TPoint Local, plat::TMouseButton B = plat::mbLeft) {
  const plat::TPoint p = C.ClientToScreen(Local);
  plat::Application()->Guard([&] {
    plat::SendWindowMouse(F, plat::mdPress, B, 0, p);
    plat::SendWindowMouse(F, plat::mdRelease, B, 0, p);
  });
}

// The window's place and size as the window system last reported them.
plat::TRect RealBounds(plat::TForm& F) {
  const plat::TPoint o = F.ClientToScreen({0, 0});
  return {o.X, o.Y, o.X + F.Width(), o.Y + F.Height()};
}

bool Same(const plat::TRect& A, const plat::TRect& B) {
  return A.Left == B.Left && A.Top == B.Top && A.Right == B.Right && A.Bottom == B.Bottom;
}

void NeedTools() {
  if (std::system("command -v xdotool >/dev/null 2>&1 && command -v xprop >/dev/null 2>&1") != 0)
    throw std::runtime_error("no xdotool or xprop");
}

// Runs an xdotool command on the window system; false when it failed.
bool Xdo(const std::string& Args) {
  return std::system(("xdotool " + Args + " >/dev/null 2>&1").c_str()) == 0;
}

// A window-manager step asked again (Ask) until Done holds, each try given
// a few seconds, all of them the window manager's patience.
void AskUntil(TAppSession& S, const std::string& What, const std::function<void()>& Ask,
              const std::function<bool()>& Done, int RetryAfter = kRetryAfter) {
  const auto t0 = std::chrono::steady_clock::now();
  while (true) {
    Ask();
    if (WaitUntil(S, Done, RetryAfter)) return;
    if (std::chrono::steady_clock::now() - t0 > std::chrono::milliseconds(kWindowManagerPatience))
      throw std::runtime_error(What + ": the window manager did not take the step");
  }
}

// The maximise (or restore) caption button of a window's pager, clicked,
// once the window manager shows the window; returns when the window manager
// has answered with the new size.
void ClickMaximize(TAppSession& S, plat::TForm& F, plat::TAdvToolBarPager& Pager) {
  WaitShown(S, F);
  const plat::TRect before = RealBounds(F);
  const plat::TWindowState want = F.WindowState() == plat::wsMaximized ? plat::wsNormal : plat::wsMaximized;
  ClickAt(F, Pager, {Pager.Width() - 32, Pager.CaptionHeight / 2});
  const plat::TRect area = plat::Screen().MonitorFromWindow(&F).WorkareaRect;
  auto answered = [&] {
    if (F.WindowState() != want || !F.Exposed()) return false;
    const plat::TRect now = RealBounds(F);
    return want == plat::wsMaximized ? Same(now, area) : !Same(now, before) && !Same(now, area);
  };
  if (!WaitUntil(S, answered, kWindowManagerPatience))
    throw std::runtime_error("the window manager did not answer the maximise box");
  Settle(S, F);
}

// The minimise caption button of a window's pager, clicked; returns once
// the window manager has taken the window off the screen.
void ClickMinimize(TAppSession& S, plat::TForm& F, plat::TAdvToolBarPager& Pager) {
  WaitShown(S, F);
  ClickAt(F, Pager, {Pager.Width() - 53, Pager.CaptionHeight / 2});
  // Off the screen, and the window system's word that it is minimised
  // (which may come after the window went) has reached the form.
  if (!WaitUntil(S, [&] { return !F.Exposed() && F.WindowState() == plat::wsMinimized; }, kWindowManagerPatience))
    throw std::runtime_error("the window manager did not minimise the window");
}

// Asks the window manager to bring a window back to the front, as a task
// bar does (a minimised one comes back), until it shows again.
void ActivateByWindowManager(TAppSession& S, plat::TForm& F) {
  NeedTools();
  const std::string id = std::to_string(F.NativeId());
  AskUntil(S, "wmactivate", [&] { Xdo("windowactivate " + id); },
           [&] { return F.Exposed() && F.WindowState() != plat::wsMinimized; });
  Settle(S, F);
}

// Asks the window manager to move the window, as another program would,
// until the window is there.
void MoveByWindowManager(TAppSession& S, plat::TForm& F, int X, int Y) {
  NeedTools();
  WaitShown(S, F);
  const std::string id = std::to_string(F.NativeId());
  AskUntil(S, "wmmove", [&] { Xdo("windowmove " + id + " " + std::to_string(X) + " " + std::to_string(Y)); },
           [&] {
             const plat::TRect r = RealBounds(F);
             return r.Left == X && r.Top == Y;
           });
  Settle(S, F);
}

// The frame the window manager puts around the window (left, right, top,
// bottom), as it announces it once it has taken the window on.
std::string FrameExtents(TAppSession& S, plat::TForm& F) {
  NeedTools();
  WaitShown(S, F);
  const std::string cmd = "xprop -id " + std::to_string(F.NativeId()) + " _NET_FRAME_EXTENTS 2>/dev/null";
  std::string out;
  auto read = [&] {
    out.clear();
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return false;
    char buf[256];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
    return out.find("= ") != std::string::npos;
  };
  if (!WaitUntil(S, read, kWindowManagerPatience)) return "none";
  out = out.substr(out.find("= ") + 2);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// Drags an edge of the window (right or bottom) by Delta pixels with the
// real pointer: the left button goes down on the window's margin at that
// edge, the window hands the drag to the window manager, and the pointer
// moves there. Returns once the window manager's size has reached Want (the
// size the window's limits allow), then releases the button.
void DragEdge(TAppSession& S, plat::TForm& F, const std::string& Edge, int Delta, int Inset) {
  NeedTools();
  WaitShown(S, F);
  if (Edge != "right" && Edge != "bottom") throw std::runtime_error("edge right|bottom DELTA");
  const bool right = Edge == "right";
  const plat::TRect r = RealBounds(F);
  const int x0 = right ? r.Right - Inset : (r.Left + r.Right) / 2;
  const int y0 = right ? (r.Top + r.Bottom) / 2 : r.Bottom - Inset;
  const int size0 = right ? r.Width() : r.Height();
  const int floor = right ? F.MinWidthLimit() : F.MinHeightLimit();
  const int want = std::max(size0 + Delta, floor);
  auto size = [&] { return right ? F.Width() : F.Height(); };
  // A point D pixels across the edge, kept on the screen (the pointer
  // stops at its border anyway).
  auto at = [&](int& D) {
    const int limit = right ? plat::Screen().Width() - 1 - x0 : plat::Screen().Height() - 1 - y0;
    D = std::clamp(D, -(right ? x0 : y0), limit);
    return right ? std::to_string(x0 + D) + " " + std::to_string(y0) : std::to_string(x0) + " " + std::to_string(y0 + D);
  };
  // The pointer onto the margin, then the press, once the window has it.
  int none = 0;
  AskUntil(S, "edge", [&] { Xdo("mousemove " + at(none)); }, [&] {
    const plat::TPoint p = plat::Screen().CursorPos();
    return p.X == x0 && p.Y == y0;
  });
  Xdo("mousedown 1");
  // The window manager follows the pointer once it has the drag: the
  // pointer is moved (a step further each try) until the size follows.
  // The window manager counts from where the pointer was when it took the
  // drag, so the pointer then goes as far again as the size still lacks.
  const int dir = Delta > 0 ? 1 : -1;
  int step = 3 * dir, moved = 0;
  AskUntil(S, "edge", [&] {
    step += dir;
    moved = step;
    Xdo("mousemove " + at(moved));
  }, [&] { return size() != size0; }, 500);
  AskUntil(S, "edge", [&] {
    moved += size0 + Delta - size();
    Xdo("mousemove " + at(moved));
  }, [&] { return size() == want; });
  Xdo("mouseup 1");
  Settle(S, F);
}

// Presses the left button on a window's caption, left of its buttons,
// moves the pointer by DX, DY with the button held and releases it there.
void DragCaption(plat::TForm& F, plat::TAdvToolBarPager& Pager, int DX, int DY) {
  const plat::TPoint p = Pager.ClientToScreen({Pager.Width() - 100, Pager.CaptionHeight / 2});
  plat::Application()->Guard([&] {
    plat::SendWindowMouse(F, plat::mdPress, plat::mbLeft, 0, p);
    plat::SendWindowMouse(F, plat::mdMove, plat::mbLeft, plat::ssLeft, {p.X + DX / 2, p.Y + DY / 2});
    plat::SendWindowMouse(F, plat::mdMove, plat::mbLeft, plat::ssLeft, {p.X + DX, p.Y + DY});
    plat::SendWindowMouse(F, plat::mdRelease, plat::mbLeft, 0, {p.X + DX, p.Y + DY});
  });
}

// Where a menu opened, with the pointer's or the window's place beside it;
// the menu is then closed by a click on the middle of the caption.
void ReportMenu(TAppSession& S, plat::TForm& F, plat::TControl& Caption, plat::TPopupMenu& Menu,
                const std::string& What, plat::TPoint Pointer) {
  if (!WaitUntil(S, [&] { return Menu.Showing(); }, kWindowManagerPatience))
    throw std::runtime_error(What + ": no menu opened");
  S.App().WaitIdle(300);
  const plat::TRect at = Menu.ShownBounds();
  if (!menuShot.empty()) {
    ShootScreen(menuShot);
    menuShot.clear();
  }
  const plat::TPoint o = F.ClientToScreen({0, 0});
  std::cout << "{\"menu\": " << JsonString(What) << ", \"at\": [" << at.Left << ", " << at.Top << "], \"pointer\": ["
            << Pointer.X << ", " << Pointer.Y << "], \"window\": [" << o.X << ", " << o.Y << "]}" << std::endl;
  ClickAt(F, Caption, {Caption.Width() / 2, 10});
  if (!WaitUntil(S, [&] { return !Menu.Showing(); }, kWindowManagerPatience))
    throw std::runtime_error(What + ": the menu stayed open");
}

// The editor's steps, run once it shows: max (its maximise button), move X
// Y (by the window manager), drag DX DY (its caption dragged), each printing
// the editor's window line; edge right|bottom DELTA (that edge dragged by
// the real pointer); screen OUT.png (the whole screen grabbed) and
// frame (the window manager's frame around it and the window's place,
// printed).
void RunEditorSteps(TAppSession& S, TViewFrm& F, const std::vector<std::string>& W, size_t From) {
  for (size_t i = From; i < W.size(); ++i) {
    const std::string step = W[i];
    if (step == "max") {
      ClickMaximize(S, F, *F.ToolBarPager);
    } else if (step == "screen" && i + 1 < W.size()) {
      ShootScreen(std::filesystem::absolute(W[++i]).string());
      continue;
    } else if (step == "frame") {
      const std::string frame = FrameExtents(S, F);
      std::cout << "{\"frame\": " << JsonString(frame) << ", \"window\": " << RealPlace(F) << "}" << std::endl;
      continue;
    } else if (step == "drag" && i + 2 < W.size()) {
      // The window follows at once unless it is maximised: then it stays.
      WaitShown(S, F);
      const plat::TRect r = RealBounds(F);
      const int dx = std::atoi(W[i + 1].c_str()), dy = std::atoi(W[i + 2].c_str());
      DragCaption(F, *F.ToolBarPager, dx, dy);
      if (F.WindowState() != plat::wsMaximized &&
          !WaitUntil(S, [&] { return RealBounds(F).Left == r.Left + dx && RealBounds(F).Top == r.Top + dy; },
                     kWindowManagerPatience))
        throw std::runtime_error("drag: the window manager did not move the window");
      i += 2;
    } else if (step == "move" && i + 2 < W.size()) {
      MoveByWindowManager(S, F, std::atoi(W[i + 1].c_str()), std::atoi(W[i + 2].c_str()));
      i += 2;
    } else if (step == "edge" && i + 2 < W.size()) {
      DragEdge(S, F, W[i + 1], std::atoi(W[i + 2].c_str()), 2);
      i += 2;
    } else {
      throw std::runtime_error("editorplace: unknown step " + step);
    }
    Settle(S, F);
    std::cout << WindowLine("editor " + step, F) << std::endl;
  }
}

}  // namespace

void ReportBoxPlace(plat::TForm& Box) {
  if (!boxPlaceArmed) return;
  boxPlaceArmed = false;
  if (!boxShot.empty()) {
    plat::Application()->WaitIdle(200);
    try {
      ShootScreen(boxShot);
    } catch (const std::exception& e) {
      std::cerr << "boxplace: " << e.what() << "\n";
    }
    boxShot.clear();
  }
  auto* owner = dynamic_cast<plat::TForm*>(Box.Owner());
  std::cout << "{\"box\": " << RealPlace(Box) << ", \"owner\": " << (owner ? RealPlace(*owner) : "null") << "}"
            << std::endl;
}

bool RunPlaceCommand(TAppSession& S, const std::vector<std::string>& W) {
  const std::string& cmd = W.at(0);
  TMainFrm& form = S.MainForm();
  if (cmd == "maxbutton") {
    // The main window's maximise (or restore) caption button.
    ClickMaximize(S, form, *form.ToolBarPager);
    std::cout << WindowLine("maxbutton", form) << std::endl;
  } else if (cmd == "minbutton") {
    // The main window's minimise caption button; the line tells the state
    // the window keeps while it is off the screen.
    ClickMinimize(S, form, *form.ToolBarPager);
    std::cout << WindowLine("minbutton", form) << std::endl;
  } else if (cmd == "wmactivate") {
    // The window brought back to the front by the window manager, as the
    // task bar does.
    ActivateByWindowManager(S, form);
    std::cout << WindowLine("wmactivate", form) << std::endl;
  } else if (cmd == "edge") {
    // edge right|bottom DELTA: that edge of the main window dragged by the
    // real pointer.
    if (W.size() < 3) throw std::runtime_error("edge right|bottom DELTA");
    DragEdge(S, form, W[1], std::atoi(W[2].c_str()), 3);
    std::cout << WindowLine("edge " + W[1], form) << std::endl;
  } else if (cmd == "wmmove") {
    if (W.size() < 3) throw std::runtime_error("wmmove X Y");
    MoveByWindowManager(S, form, std::atoi(W[1].c_str()), std::atoi(W[2].c_str()));
    std::cout << WindowLine("wmmove", form) << std::endl;
  } else if (cmd == "helpmenu") {
    // The program icon at the top left, clicked, once the window manager
    // has placed the window and the form knows where.
    WaitShown(S, form);
    const plat::TPoint mid{form.ImgIcon->Width() / 2, form.ImgIcon->Height() / 2};
    ClickAt(form, *form.ImgIcon, mid);
    ReportMenu(S, form, *form.ToolBarPager, *form.HelpPopupMenu, "help", form.ImgIcon->ClientToScreen(mid));
  } else if (cmd == "pagemenu") {
    // pagemenu ROW PAGE: a right click on the page, 20 pixels in from its
    // left edge.
    if (W.size() < 3) throw std::runtime_error("pagemenu ROW PAGE");
    TVoThumbnail* t = PageOf(S, std::atoi(W[1].c_str()), std::atoi(W[2].c_str()));
    ClickAt(form, *t, {20, 60}, plat::mbRight);
    ReportMenu(S, form, *form.ToolBarPager, *form.Support->ActMenu(), "page", t->ClientToScreen({20, 60}));
  } else if (cmd == "movegap") {
    // movegap ROW AFTER: drags the first selected page of the active row
    // with the left button across the right half of page AFTER of row ROW
    // (where the marker shows after it) and releases in the gap right of
    // that page. Prints whether a marker is left on any page.
    if (W.size() < 3) throw std::runtime_error("movegap ROW AFTER");
    TVoLiner* src = form.Support->ActiveLiner;
    if (!src) throw std::runtime_error("no active row");
    TVoThumbnail* d = nullptr;
    for (TVoThumbnail* t : src->Strip()->Thumbnails())
      if (t->Selected && !d) d = t;
    if (!d) throw std::runtime_error("no page selected");
    TVoThumbnail* t = PageOf(S, std::atoi(W[1].c_str()), std::atoi(W[2].c_str()));
    const plat::TPoint p0 = d->ClientToScreen({60, 60});
    const plat::TPoint over = t->ClientToScreen({120, 80});
    const plat::TPoint gap = t->ClientToScreen({kThumbSide + 4, 80});
    bool marker = false;
    S.App().Guard([&] {
      plat::SendWindowMouse(form, plat::mdPress, plat::mbLeft, 0, p0);
      plat::SendWindowMouse(form, plat::mdMove, plat::mbLeft, plat::ssLeft, {p0.X + 10, p0.Y + 10});
      plat::SendWindowMouse(form, plat::mdMove, plat::mbLeft, plat::ssLeft, over);
      plat::SendWindowMouse(form, plat::mdMove, plat::mbLeft, plat::ssLeft, gap);
      plat::SendWindowMouse(form, plat::mdRelease, plat::mbLeft, 0, gap);
      for (TVoLiner* r : form.Support->Container()->Liners())
        for (TVoThumbnail* p : r->Strip()->Thumbnails()) marker = marker || (p->DrawState & 3);
    });
    S.App().WaitIdle(500);
    std::cout << "{\"marker\": " << (marker ? "true" : "false") << "}" << std::endl;
  } else if (cmd == "boxplace") {
    // boxplace [OUT.png]: the next question box prints where it is and
    // where its owner is (and the screen is grabbed as OUT.png).
    boxPlaceArmed = true;
    if (W.size() > 1) boxShot = std::filesystem::absolute(W[1]).string();
  } else if (cmd == "screen") {
    // screen OUT.png: the whole screen as it shows now.
    if (W.size() < 2) throw std::runtime_error("screen OUT.png");
    S.App().WaitIdle(300);
    ShootScreen(std::filesystem::absolute(W[1]).string());
  } else if (cmd == "menushot") {
    // menushot OUT.png: the screen is grabbed while the next menu shows.
    if (W.size() < 2) throw std::runtime_error("menushot OUT.png");
    menuShot = std::filesystem::absolute(W[1]).string();
  } else if (cmd == "editorplace") {
    // editorplace ROW PAGE STEP...: opens the page editor, runs the steps
    // in it and closes it without applying.
    if (W.size() < 4)
      throw std::runtime_error("editorplace ROW PAGE max|move X Y|drag DX DY|edge right|bottom DELTA|frame|screen OUT.png ...");
    TVoThumbnail* const thumb = PageOf(S, std::atoi(W[1].c_str()), std::atoi(W[2].c_str()));
    InEditor(S, thumb, "editorplace", [&](TViewFrm& Frm) {
      Settle(S, Frm);
      RunEditorSteps(S, Frm, W, 3);
      return static_cast<int32_t>(IDNO);
    });
  } else {
    return RunClickCommand(S, W);
  }
  return true;
}

}  // namespace appprobe
