// pdfprobe sysfont FAMILY [--bold] [--italic] [--charset N]: prints the
// installed font the font services choose, as JSON {"family", "file",
// "face", "bytes"}: its family name, the absolute path of its file, its face
// index and the length of the font data (the whole file, or for a face of a
// collection the bytes from its offset table to the end). Exit status 0 when
// a font was found, 1 otherwise, 2 on bad arguments.
#include <charconv>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "Probe.h"
#include "platform/PlatFonts.h"

namespace {

int SysfontCommand(const std::vector<std::string>& args) {
  plat::TFont font;
  font.Name.clear();
  const probe::Args parsed(args, {"--charset"}, {"--bold", "--italic"});
  if (parsed.Has("--bold")) font.Style |= plat::fsBold;
  if (parsed.Has("--italic")) font.Style |= plat::fsItalic;
  if (parsed.Has("--charset")) {
    const std::string& v = parsed.Value("--charset");
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), value);
    if (ec != std::errc() || end != v.data() + v.size() || value > 255) return 2;
    font.Charset = static_cast<uint8_t>(value);
  }
  if (parsed.Positional().size() > 1) return 2;
  if (!parsed.Positional().empty()) font.Name = parsed.Positional()[0];
  if (font.Name.empty()) {
    std::cerr << "pdfprobe sysfont: give FAMILY\n";
    return 2;
  }
  plat::TInstalledFont found;
  const uint32_t bytes = plat::GetFontData(font, 0, 0, nullptr, 0);
  if (!plat::MatchInstalledFont(font, found) || bytes == plat::GDI_ERROR) {
    std::cerr << "pdfprobe sysfont: no installed font\n";
    return 1;
  }
  probe::WriteStdout("{\"family\":" + probe::JsonString(found.Family) + ",\"file\":" + probe::JsonString(found.File) +
                     ",\"face\":" + std::to_string(found.Face) + ",\"bytes\":" + std::to_string(bytes) + "}\n");
  return 0;
}

}  // namespace

PDFPROBE_COMMAND("sysfont", "FAMILY [--bold] [--italic] [--charset N]", SysfontCommand);
