// appprobe: drives the application offscreen at 96 dpi with its own HOME and
// XDG folders (each left as the caller set it). Never installed.
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>

#include "AppProbe.h"
#include "platform/PlatGdiPlusCodecs.h"
#include "platform/PlatForms.h"
#include "platform/PlatText.h"

namespace appprobe {
namespace {

struct Entry {
  std::string Usage;
  Command Fn;
};

// The map is built on the first call, so a Registrar constructed during static initialization
// finds it ready whatever the order of the source files. Its keys are sorted, which puts the usage
// list in alphabetical order.
std::map<std::string, Entry>& Commands() {
  static std::map<std::string, Entry> c;
  return c;
}

}  // namespace

// A second registration under the same name replaces the first.
Registrar::Registrar(const char* Name, const char* Usage, Command Fn) { Commands()[Name] = Entry{Usage, Fn}; }

TAppSession::TAppSession() : TAppSession(std::vector<std::string>{}) {}

// argv_ holds pointers into argv0_ and args_, so neither may change afterwards. The closing null
// is left out of argc_: two arguments give four entries in argv_ and an argc_ of 3.
TAppSession::TAppSession(const std::vector<std::string>& Arguments) : argv0_(VELLORIA_EXE), args_(Arguments) {
  argv_.push_back(argv0_.data());
  for (std::string& a : args_) argv_.push_back(a.data());
  argv_.push_back(nullptr);
  argc_ = static_cast<int>(argv_.size()) - 1;
  app_ = std::make_unique<plat::TApplication>(argc_, argv_.data());
  app::ProgramStart(*app_, argc_, argv_.data(), state_);
}

// ProgramExit runs while the application object still exists. The explicit reset then destroys
// that object before the members its argv points into.
TAppSession::~TAppSession() {
  app::ProgramExit(state_);
  app_.reset();
}

void TAppSession::Start() {
  app_->MainForm = state_.MainForm;
  state_.MainForm->Show();
  // The start timer fires 500 ms after creation; on a loaded machine the
  // start may take many times as long, so only a start that never ends is
  // given up.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!state_.MainForm->Started && std::chrono::steady_clock::now() < limit) app_->Wait(20);
  app_->WaitIdle(2000);
}

std::string JsonString(const std::string& S) {
  std::string out = "\"";
  for (unsigned char c : S) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string WindowsJson() {
  std::string out = "[";
  bool first = true;
  for (plat::TForm* f : plat::Application()->Forms()) {
    if (!f->Visible()) continue;
    // A flag decides on the comma because hidden forms are skipped, so the first form in the list
    // need not be the first one written.
    if (!first) out += ", ";
    first = false;
    out += "{\"title\": " + JsonString(plat::AnsiToUtf8(f->Caption())) + ", \"width\": " + std::to_string(f->Width()) +
           ", \"height\": " + std::to_string(f->Height()) + "}";
  }
  return out + "]";
}

bool GrabLastWindow(const std::string& Path) {
  plat::TForm* f = plat::Application()->ActiveForm();
  if (!f) return false;
  plat::TBitmap bmp;
  f->PaintTo(bmp);
  std::string png;
  if (!plat::gdipcodec::EncodePNG(bmp, false, 96, 96, png)) return false;
  FILE* out = std::fopen(Path.c_str(), "wb");
  if (!out) return false;
  const bool ok = std::fwrite(png.data(), 1, png.size(), out) == png.size();
  // fclose comes first so that the file is closed even after a short write. Its result counts too,
  // since buffered data may fail to reach the disk only then.
  return std::fclose(out) == 0 && ok;
}

}  // namespace appprobe

namespace {

// Own folders for every variable the caller did not set; removed at exit.
struct TProbeEnvironment {
  // Stays empty when no folder could be made, and the destructor then removes nothing.
  std::string Root;
  TProbeEnvironment() {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("QT_FONT_DPI", "96", 1);
    // A caller who sets XDG_CONFIG_HOME keeps HOME as well; otherwise HOME moves under Root.
    const bool ownConfig = !getenv("XDG_CONFIG_HOME");
    std::string tmpl = std::filesystem::temp_directory_path().string() + "/appprobe-XXXXXX";
    if (!mkdtemp(tmpl.data())) return;
    Root = tmpl;
    auto own = [&](const char* var, const char* sub) {
      if (getenv(var)) return;
      const std::string dir = Root + "/" + sub;
      std::filesystem::create_directories(dir);
      // The XDG specification wants the runtime folder open to its owner alone; the other folders
      // get the same mode.
      std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
      setenv(var, dir.c_str(), 1);
    };
    if (ownConfig) {
      const std::string home = Root + "/home";
      std::filesystem::create_directories(home);
      setenv("HOME", home.c_str(), 1);
    }
    own("XDG_CONFIG_HOME", "config");
    own("XDG_DATA_HOME", "data");
    own("XDG_CACHE_HOME", "cache");
    own("XDG_RUNTIME_DIR", "runtime");
  }
  ~TProbeEnvironment() {
    // With an error code remove_all reports a failure instead of throwing out of the destructor.
    std::error_code ec;
    if (!Root.empty()) std::filesystem::remove_all(Root, ec);
  }
};

}  // namespace

int main(int argc, char** argv) {
  using namespace appprobe;
  // count leaves the table alone, where operator[] would add an empty entry for an unknown name.
  if (argc < 2 || !Commands().count(argv[1])) {
    std::cerr << "usage: appprobe <subcommand> [arguments]\n";
    for (const auto& [name, e] : Commands()) std::cerr << "  appprobe " << name << " " << e.Usage << "\n";
    return 2;
  }
  // Must stand before the command runs, because the command's application reads these variables as
  // it starts. It is destroyed after the command has returned.
  TProbeEnvironment env;
  std::vector<std::string> args(argv + 2, argv + argc);
  return Commands()[argv[1]].Fn(args);
}
