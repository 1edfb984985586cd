// The application harness: subcommands drive the real main window offscreen.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "VoProgram.h"

namespace app {
class TVoThumbnail;
}

namespace appprobe {

using Command = std::function<int(const std::vector<std::string>& Args)>;

struct Registrar {
  Registrar(const char* Name, const char* Usage, Command Fn);
};

// The application started as the editor starts it, with the program folder
// of the editor executable; its main window is shown and the start timer has
// run when Start returns.
class TAppSession {
 public:
  TAppSession();
  // Started with Arguments after the program name (a partner's number
  // first, as a partner starts the program).
  explicit TAppSession(const std::vector<std::string>& Arguments);
  ~TAppSession();
  plat::TApplication& App() { return *app_; }
  app::TMainFrm& MainForm() { return *state_.MainForm; }
  // Shows the main window and waits until the start has completed and the
  // event queue is idle.
  void Start();

 private:
  int argc_ = 1;
  std::string argv0_;
  std::vector<std::string> args_;
  std::vector<char*> argv_;
  std::unique_ptr<plat::TApplication> app_;
  app::TProgramState state_;
};

// The text the next prompt box of "appprobe run" takes (typed into its
// field, then Enter); none cancels a prompt.
std::optional<std::string>& NextPromptText();

// Writes the top-level window shown last as a PNG; false when there is none.
bool GrabLastWindow(const std::string& Path);
// {"title": ..., "width": w, "height": h} of each visible top-level window.
std::string WindowsJson();
std::string JsonString(const std::string& S);
// Scrolls a page's strip and the rows until the pointer reaches the page;
// its middle as a screen point. Raises when it cannot be shown.
plat::TPoint PageInReach(TAppSession& Session, app::TVoThumbnail* Page);

}  // namespace appprobe
