// appprobe run SCRIPT [--partner PID]: runs one command per line against the
// started application. "#" starts a comment. Commands: dump (the state as
// JSON), lang CODE (switch the language; prints the result), quit.
#include <fstream>
#include <iostream>
#include <sstream>

#include "AppProbe.h"

namespace appprobe {
namespace {

std::string Dump(TAppSession& S) {
  std::string menu = "[";
  auto* lngs = S.MainForm().MenuItemLngs;
  for (int32_t i = 0; i < lngs->Count(); ++i) {
    if (i) menu += ", ";
    menu += "{\"code\": " + JsonString(lngs->Items(i)->Caption) +
            ", \"checked\": " + (lngs->Items(i)->Checked ? "true" : "false") + "}";
  }
  menu += "]";
  return "{\"windows\": " + WindowsJson() + ", \"language\": " + JsonString(app::LanguageCode) +
         ", \"mode\": " + (app::ProgramMode == app::pmPartner ? "\"partner\"" : "\"normal\"") +
         ", \"busy\": " + (app::GlobalBusy ? "true" : "false") + ", \"untitled\": " + JsonString(app::UntitledName) +
         ", \"languages\": " + menu + "}";
}

int Run(const std::vector<std::string>& Args) {
  if (Args.empty()) {
    std::cerr << "run: script missing\n";
    return 2;
  }
  for (size_t i = 1; i < Args.size(); ++i) {
    if (Args[i] == "--partner") {
      std::cerr << "run: --partner not available yet\n";
      return 2;
    }
  }
  std::ifstream in(Args[0]);
  if (!in) {
    std::cerr << "run: cannot read " << Args[0] << "\n";
    return 2;
  }
  TAppSession session;
  session.Start();
  int line = 0;
  for (std::string text; std::getline(in, text);) {
    ++line;
    const size_t hash = text.find('#');
    if (hash != std::string::npos) text.erase(hash);
    std::istringstream words(text);
    std::string cmd;
    if (!(words >> cmd)) continue;
    if (cmd == "quit") {
      session.MainForm().Close();
      session.App().WaitIdle(2000);
      break;
    }
    if (cmd == "dump") {
      std::cout << Dump(session) << "\n";
    } else if (cmd == "lang") {
      std::string code;
      words >> code;
      auto* lngs = session.MainForm().MenuItemLngs;
      plat::TMenuItem* item = nullptr;
      for (int32_t i = 0; i < lngs->Count(); ++i)
        if (lngs->Items(i)->Caption == code) item = lngs->Items(i);
      // Through the language menu when the code has an item, as a user would.
      if (item) item->Click();
      const bool ok = app::LanguageCode == code;
      std::cout << "{\"lang\": " << JsonString(code) << ", \"ok\": " << (ok ? "true" : "false") << "}\n";
    } else {
      std::cerr << "run: line " << line << ": " << cmd << " not available yet\n";
      return 2;
    }
    session.App().WaitIdle(1000);
  }
  return 0;
}

const Registrar kRun("run", "SCRIPT [--partner PID]", Run);

}  // namespace
}  // namespace appprobe
