// appprobe shot OUT.png [--size WxH] [--open FILE...] [--edit ROW PAGE] [--lang CODE]
#include <cstdio>
#include <filesystem>
#include <iostream>

#include "AppProbe.h"
#include "VoSupportUnit.h"

namespace appprobe {
namespace {

int Shot(const std::vector<std::string>& Args) {
  if (Args.empty()) {
    std::cerr << "shot: output file missing\n";
    return 2;
  }
  const std::string out = Args[0];
  int width = 0, height = 0;
  std::string lang;
  std::vector<std::string> files;
  for (size_t i = 1; i < Args.size(); ++i) {
    const std::string& a = Args[i];
    if (a == "--size" && i + 1 < Args.size()) {
      if (std::sscanf(Args[++i].c_str(), "%dx%d", &width, &height) != 2 || width <= 0 || height <= 0) {
        std::cerr << "shot: --size wants WxH\n";
        return 2;
      }
    } else if (a == "--lang" && i + 1 < Args.size()) {
      lang = Args[++i];
    } else if (a == "--open") {
      while (i + 1 < Args.size() && Args[i + 1].rfind("--", 0) != 0) files.push_back(Args[++i]);
    } else if (a == "--edit") {
      std::cerr << "shot: " << a << " not available yet\n";
      return 2;
    } else {
      std::cerr << "shot: unknown option " << a << "\n";
      return 2;
    }
  }
  TAppSession session;
  if (!lang.empty() && !app::SetLanguage(lang)) {
    std::cerr << "shot: no language file for " << lang << "\n";
    return 1;
  }
  session.Start();
  if (!files.empty()) {
    // The files open as a list, as when they are dropped on the workspace.
    std::string list;
    for (const std::string& f : files) list += std::filesystem::absolute(f).string() + "\r\n";
    session.App().Guard([&] { session.MainForm().Support->OpenFiles(list); });
    session.App().WaitIdle(2000);
  }
  if (width > 0) {
    auto& f = session.MainForm();
    f.SetBounds(f.Left(), f.Top(), width, height);
    session.App().WaitIdle(2000);
  }
  if (!GrabLastWindow(out)) {
    std::cerr << "shot: cannot write " << out << "\n";
    return 1;
  }
  std::cout << "{\"windows\": " << WindowsJson() << "}\n";
  return 0;
}

const Registrar kShot("shot", "OUT.png [--size WxH] [--open FILE...] [--edit ROW PAGE] [--lang CODE]", Shot);

}  // namespace
}  // namespace appprobe
