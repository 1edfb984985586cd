// Commands of "appprobe run" that report where windows, menus and boxes
// land: maxbutton, minbutton, wmactivate, edge right|bottom DELTA, wmmove X Y, helpmenu, pagemenu ROW PAGE, boxplace and
// editorplace ROW PAGE STEP...; editorclicks and mainclick click controls.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "AppProbe.h"

namespace appprobe {

// Takes one script line's words when they are one of these commands; false
// for any other command; raises on failure.
bool RunPlaceCommand(TAppSession& Session, const std::vector<std::string>& Words);

// Prints where a question box and its owner are, once after "boxplace".
void ReportBoxPlace(plat::TForm& Box);

// "maximized", "minimized" or "normal".
const char* StateName(plat::TWindowState S);
// Waits until the window's place has stayed the same for a while (the
// window manager is done), three seconds at most.
void Settle(TAppSession& S, plat::TForm& F);
// Runs the message loop until Done holds (true) or Milliseconds passed
// (false).
bool WaitUntil(TAppSession& S, const std::function<bool()>& Done, int Milliseconds);
// Waits until the window shows on the screen (under a window manager, once
// it took the window on) and has settled; raises when it never shows.
void WaitShown(TAppSession& S, plat::TForm& F);
// The editorclicks and mainclick commands (cmd_run_clicks.cpp); false for
// any other command.
bool RunClickCommand(TAppSession& Session, const std::vector<std::string>& Words);

}  // namespace appprobe
