// pdfprobe cmap CMAPNAME HEXCODE...
//   Looks codes up in a built-in code map, one line per code. CMAPNAME is
//   "90ms-RKSJ-H" or "90msp-RKSJ-H" (code to CID, printed in decimal),
//   "90ms-RKSJ-UCS2" (Shift-JIS code to Unicode), "GBK-EUC-H" (GBK code to
//   Unicode) or "Adobe-Japan1-UCS2" (a CID as four hex digits to Unicode).
//   HEXCODE has two hex digits per byte; its length is the code length.
//   Unicode prints as UTF-16 units of four hex digits separated by spaces;
//   "-" stands for a code the map does not hold.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "Probe.h"
#include "engine/fonts/CorvaneCMap.h"
#include "resources/CorvaneResources.h"

namespace {

bool ParseHexCode(const std::string& text, uint32_t& code, uint32_t& length) {
  if (text.empty() || text.size() % 2 != 0 || text.size() > 8) return false;
  code = 0;
  for (char c : text) {
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (d < 0) return false;
    code = code << 4 | static_cast<uint32_t>(d);
  }
  length = static_cast<uint32_t>(text.size() / 2);
  return true;
}

int RunCMap(const std::vector<std::string>& args) {
  if (args.empty()) {
    std::cerr << "pdfprobe cmap: expected CMAPNAME HEXCODE...\n";
    return 1;
  }
  const std::string& name = args[0];
  int32_t id = 0;
  bool cid = false;
  if (name == "90ms-RKSJ-H") {
    id = engine::kRes90msRKSJH;
    cid = true;
  } else if (name == "90msp-RKSJ-H") {
    id = engine::kRes90mspRKSJH;
    cid = true;
  } else if (name == "90ms-RKSJ-UCS2") {
    id = engine::kResRKSJUnicode;
  } else if (name == "GBK-EUC-H") {
    id = engine::kResGBKUnicode;
  } else if (name == "Adobe-Japan1-UCS2") {
    id = engine::kResJapan1Unicode;
  } else {
    std::cerr << "pdfprobe cmap: unknown map " << name << "\n";
    return 1;
  }
  const engine::TCorvaneCMap& map = engine::PredefinedCMap(id);
  std::string out;
  for (size_t i = 1; i < args.size(); ++i) {
    uint32_t code = 0, length = 0;
    if (!ParseHexCode(args[i], code, length) || (id == engine::kResJapan1Unicode && length != 2)) {
      std::cerr << "pdfprobe cmap: bad code " << args[i] << "\n";
      return 1;
    }
    if (!map.Contains(length, code)) {
      out += "-\n";
      continue;
    }
    if (cid) {
      out += std::to_string(map.Lookup(length, code)) + "\n";
      continue;
    }
    const std::u16string text = map.LookupText(length, code);
    for (size_t k = 0; k < text.size(); ++k) {
      char unit[8];
      std::snprintf(unit, sizeof unit, "%04X", static_cast<unsigned>(text[k]));
      if (k > 0) out += " ";
      out += unit;
    }
    out += "\n";
  }
  probe::WriteStdout(out);
  return 0;
}

}  // namespace

PDFPROBE_COMMAND("cmap", "CMAPNAME HEXCODE...", RunCMap);
