// Commands of "appprobe run" that tell where windows, menus and boxes land
// on the screen, driven through the windows as the pointer drives them.
// Each prints one JSON line; "window" is the window's real place and size,
// "form" the form's own Left, Top, Width and Height.
#include "AppProbePlace.h"
#include "AppProbeEditor.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>

#include "VoMainFrmUnit.h"
#include "VoMsgBoxUnit.h"
#include "VoSupportUnit.h"
#include "app/editor/PDFViewFrmUnit.h"
#include "platform/PlatControlPack.h"
#include "platform/PlatGdiPlusCodecs.h"
#include "platform/PlatTimers.h"

namespace appprobe {
namespace {

using namespace app;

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
         "\", \"window\": " + RealPlace(F) + ", \"form\": " + FormPlace(F) + "}";
}

// Lets the window manager finish: until the window's place has stayed the
// same for a while (or three seconds passed).
void Settle(TAppSession& S, plat::TForm& F) {
  const auto t0 = std::chrono::steady_clock::now();
  std::string last;
  int same = 0;
  while (std::chrono::steady_clock::now() - t0 < std::chrono::seconds(3) && same < 4) {
    S.App().Wait(50);
    const std::string now = RealPlace(F) + FormPlace(F);
    same = now == last ? same + 1 : 0;
    last = now;
  }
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

// The maximise caption button of a window's pager, clicked.
void ClickMaximize(plat::TForm& F, plat::TAdvToolBarPager& Pager) {
  ClickAt(F, Pager, {Pager.Width() - 32, Pager.CaptionHeight / 2});
}

// Asks the window manager to move the active window (F, brought to the
// front first), as another program would.
void MoveByWindowManager(plat::TForm& F, int X, int Y) {
  if (std::system("command -v xdotool >/dev/null 2>&1") != 0) throw std::runtime_error("wmmove: no xdotool");
  F.BringToFront();
  plat::Application()->WaitIdle(200);
  const std::string cmd = "xdotool getactivewindow windowmove " + std::to_string(X) + " " + std::to_string(Y) +
                          " >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) throw std::runtime_error("wmmove: the window was not moved");
}

// The frame the window manager puts around the active window (left, right,
// top, bottom), as it announces it; "none" when it announces nothing.
std::string FrameExtents() {
  if (std::system("command -v xdotool >/dev/null 2>&1 && command -v xprop >/dev/null 2>&1") != 0)
    throw std::runtime_error("frame: no xdotool or xprop");
  plat::Application()->WaitIdle(200);
  FILE* p = popen("xprop -id \"$(xdotool getactivewindow)\" _NET_FRAME_EXTENTS 2>/dev/null", "r");
  if (!p) throw std::runtime_error("frame: xprop did not start");
  std::string out;
  char buf[256];
  while (fgets(buf, sizeof buf, p)) out += buf;
  pclose(p);
  const size_t eq = out.find("= ");
  if (eq == std::string::npos) return "none";
  out = out.substr(eq + 2);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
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
  S.App().WaitIdle(300);
  if (!Menu.Showing()) throw std::runtime_error(What + ": no menu opened");
  const plat::TRect at = Menu.ShownBounds();
  if (!menuShot.empty()) {
    ShootScreen(menuShot);
    menuShot.clear();
  }
  const plat::TPoint o = F.ClientToScreen({0, 0});
  std::cout << "{\"menu\": " << JsonString(What) << ", \"at\": [" << at.Left << ", " << at.Top << "], \"pointer\": ["
            << Pointer.X << ", " << Pointer.Y << "], \"window\": [" << o.X << ", " << o.Y << "]}" << std::endl;
  ClickAt(F, Caption, {Caption.Width() / 2, 10});
  S.App().WaitIdle(300);
  if (Menu.Showing()) throw std::runtime_error(What + ": the menu stayed open");
}

// The editor's steps, run once it shows: max (its maximise button), move X
// Y (by the window manager), drag DX DY (its caption dragged), each printing
// the editor's window line; screen OUT.png (the whole screen grabbed) and
// frame (the window manager's frame around it and the window's place,
// printed).
void RunEditorSteps(TAppSession& S, TViewFrm& F, const std::vector<std::string>& W, size_t From) {
  for (size_t i = From; i < W.size(); ++i) {
    const std::string step = W[i];
    if (step == "max") {
      ClickMaximize(F, *F.ToolBarPager);
    } else if (step == "screen" && i + 1 < W.size()) {
      ShootScreen(std::filesystem::absolute(W[++i]).string());
      continue;
    } else if (step == "frame") {
      Settle(S, F);
      std::cout << "{\"frame\": " << JsonString(FrameExtents()) << ", \"window\": " << RealPlace(F) << "}"
                << std::endl;
      continue;
    } else if (step == "drag" && i + 2 < W.size()) {
      DragCaption(F, *F.ToolBarPager, std::atoi(W[i + 1].c_str()), std::atoi(W[i + 2].c_str()));
      i += 2;
    } else if (step == "move" && i + 2 < W.size()) {
      MoveByWindowManager(F, std::atoi(W[i + 1].c_str()), std::atoi(W[i + 2].c_str()));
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
    ClickMaximize(form, *form.ToolBarPager);
    Settle(S, form);
    std::cout << WindowLine("maxbutton", form) << std::endl;
  } else if (cmd == "wmmove") {
    if (W.size() < 3) throw std::runtime_error("wmmove X Y");
    MoveByWindowManager(form, std::atoi(W[1].c_str()), std::atoi(W[2].c_str()));
    Settle(S, form);
    std::cout << WindowLine("wmmove", form) << std::endl;
  } else if (cmd == "helpmenu") {
    // The program icon at the top left, clicked.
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
    if (W.size() < 4) throw std::runtime_error("editorplace ROW PAGE max|move X Y|drag DX DY|frame|screen OUT.png ...");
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
