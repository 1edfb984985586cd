// appprobe shot OUT.png [--size WxH] [--open FILE...] [--edit ROW PAGE] [--lang CODE]
#include <cstdio>
#include <iostream>

#include "AppProbe.h"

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
  for (size_t i = 1; i < Args.size(); ++i) {
    const std::string& a = Args[i];
    if (a == "--size" && i + 1 < Args.size()) {
      if (std::sscanf(Args[++i].c_str(), "%dx%d", &width, &height) != 2 || width <= 0 || height <= 0) {
        std::cerr << "shot: --size wants WxH\n";
        return 2;
      }
    } else if (a == "--lang" && i + 1 < Args.size()) {
      lang = Args[++i];
    } else if (a == "--open" || a == "--edit") {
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
