// pdfprobe stamp IN OUT --text T --font NAME --size S --at X Y
//                [--image PIC --rect X Y W H] [--opacity PERCENT] [--subset]
// Opens IN through the facade, selects page 1 and draws the text T (UTF-8)
// with its baseline starting at (X, Y), in points from the page's
// lower-left corner, in the font NAME: a standard font name ("Helvetica",
// "Times-Bold", ...) or an installed family with the optional style and
// code-page suffixes ("DejaVu Sans [Bold] {1250}"; "{1200}" for a two-byte
// font of every character the face holds), embedded (a face with CFF
// outlines as its CFF program, others as TrueType), with --subset only the
// glyphs drawn, as the page editor embeds its texts.
// With --image, the picture PIC is drawn first into the rectangle whose
// upper-left corner is (X, Y), W wide and H high. --opacity draws both at
// that opacity (100 opaque). Saves OUT. Exit status 0 on success; 1 with
// the reason on standard error; 2 for wrong arguments.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Probe.h"
#include "engine/facade/Corvane.h"
#include "engine/core/CorvaneUnicode.h"
#include "engine/writer/CorvaneFont.h"

namespace {

bool ToNumber(const std::string& text, double& out) {
  char* end = nullptr;
  out = std::strtod(text.c_str(), &end);
  return !text.empty() && end && *end == '\0';
}

int Fail(const char* what, const engine::TCorvane& facade) {
  std::fprintf(stderr, "%s (code %d)\n", what, facade.LastErrorCode());
  return 1;
}

int StampCommand(const std::vector<std::string>& args) {
  std::vector<std::string> names;
  std::string text, fontName = "Helvetica", image;
  double size = 12, x = 0, y = 0, opacity = 100;
  double rect[4] = {0, 0, 0, 0};
  bool haveText = false, haveRect = false, ok = true, subset = false;
  for (size_t i = 0; i < args.size() && ok; ++i) {
    const std::string& a = args[i];
    const auto more = [&](size_t n) { return i + n < args.size(); };
    if (a == "--text" && more(1)) {
      text = args[++i];
      haveText = true;
    } else if (a == "--font" && more(1)) {
      fontName = args[++i];
    } else if (a == "--size" && more(1)) {
      ok = ToNumber(args[++i], size);
    } else if (a == "--at" && more(2)) {
      ok = ToNumber(args[i + 1], x) && ToNumber(args[i + 2], y);
      i += 2;
    } else if (a == "--image" && more(1)) {
      image = args[++i];
    } else if (a == "--rect" && more(4)) {
      for (int k = 0; k < 4; ++k) ok = ok && ToNumber(args[i + 1 + k], rect[k]);
      i += 4;
      haveRect = true;
    } else if (a == "--opacity" && more(1)) {
      ok = ToNumber(args[++i], opacity) && opacity >= 0 && opacity <= 100;
    } else if (a == "--subset") {
      subset = true;
    } else if (a.rfind("--", 0) == 0) {
      ok = false;
    } else {
      names.push_back(a);
    }
  }
  if (!ok || names.size() != 2 || !haveText || (!image.empty() && !haveRect)) {
    std::fprintf(stderr,
                 "usage: pdfprobe stamp IN OUT --text T --font NAME --size S --at X Y "
                 "[--image PIC --rect X Y W H] [--opacity PERCENT] [--subset]\n");
    return 2;
  }

  engine::TCorvane facade;
  if (!facade.LoadFromFile(engine::Utf8ToWide(names[0]), u"")) return Fail("cannot load the input", facade);
  if (!facade.SelectPage(1)) return Fail("the input has no page 1", facade);
  facade.SetUnits(engine::kUnitPoints);
  if (opacity < 100 && !facade.SetTransparency(static_cast<int32_t>(100 - opacity + 0.5)))
    return Fail("cannot set the opacity", facade);

  if (!image.empty()) {
    if (!facade.AddImageFromFile(engine::Utf8ToWide(image), 2)) return Fail("cannot load the picture", facade);
    if (!facade.DrawSelectedImage(rect[0], rect[1], rect[2], rect[3])) return Fail("cannot draw the picture", facade);
  }

  int32_t standard = -1;
  for (int32_t n = 1; n <= 14; ++n)
    if (fontName == engine::StandardFontName(n)->BaseFont) standard = n - 1;
  const int32_t font = standard >= 0 ? facade.AddStandardFont(standard)
                                     : facade.AddFontByName(engine::Utf8ToWide(fontName),
                                                            subset ? engine::kFontOptionEmbedSubset : 1);
  if (!font) {
    std::fprintf(stderr, "cannot use the font \"%s\": %s\n", fontName.c_str(), facade.FontRefusal().c_str());
    return 1;
  }
  if (!facade.SetTextSize(size) || !facade.DrawTextAt(x, y, engine::Utf8ToWide(text)))
    return Fail("cannot draw the text", facade);
  if (!facade.SaveToFile(engine::Utf8ToWide(names[1]))) return Fail("cannot save the output", facade);
  return 0;
}

}  // namespace

PDFPROBE_COMMAND("stamp",
                 "IN OUT --text T --font NAME --size S --at X Y [--image PIC --rect X Y W H] "
                 "[--opacity PERCENT] [--subset]  (draws text, and a picture, on page 1)",
                 StampCommand);
