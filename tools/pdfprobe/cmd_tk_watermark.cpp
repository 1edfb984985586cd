// pdfprobe tk-watermark IN.pdf OUT.pdf, through the toolkit's document
// component, then saves the result and prints {"pages": n}, n the pages drawn:
//   --image PIC [--underlay] [--transparency T]: the picture over each page;
//   --text T [--font FACE] [--embed-font yes|no] [--underlay]
//     [--transparency T]: the text at the page's top left;
//   --shape line|curve|rect|circle|ellipse|polygon --args "N ..."
//     [--line-color C|none] [--fill-color C|none] [--line-width W]
//     [--line-opacity P] [--fill-opacity P]: one shape, in points with y
//     from the page's top (line x1 y1 x2 y2; curve x1 y1 c1x c1y c2x c2y x2
//     y2; rect x1 y1 x2 y2; circle cx cy r; ellipse cx cy rx ry; polygon cx
//     cy sides side-length), colours #RRGGBB.
// All take [--pages RANGE]. Pages that cannot take a drawing are skipped,
// each with a line on standard error.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Probe.h"
#include "platform/PlatStreams.h"
#include "platform/PlatText.h"
#include "toolkit/document/PDContentStream.h"
#include "toolkit/document/PDPage.h"
#include "toolkit/document/znCstPDFDoc.h"

namespace {

// Picks the decoder kind from the leading bytes, not from the file's name. Data matching no
// signature is passed on as a bitmap, so no error is raised here.
uint8_t PictureKind(const std::string& Bytes) {
  // The size test comes first because the bytes are indexed directly. The casts matter where char
  // is signed: 0xFF would otherwise compare as -1 and never match.
  if (Bytes.size() >= 3 && static_cast<uint8_t>(Bytes[0]) == 0xFF && static_cast<uint8_t>(Bytes[1]) == 0xD8)
    return toolkit::ikJPEG;
  // rfind with position 0 looks at the start only, which makes it a prefix test that also copes
  // with short data.
  if (Bytes.rfind("\x89PNG", 0) == 0) return toolkit::ikPNG;
  // TIFF opens with II in little-endian files and MM in big-endian ones. MM is followed by a zero
  // byte, where a C string literal would end, so just the two letters are compared.
  if (Bytes.rfind("II*", 0) == 0 || Bytes.rfind("MM", 0) == 0) return toolkit::ikTIFF;
  return toolkit::ikBitmap;
}

// "#RRGGBB" as a colour 0x00BBGGRR, "none" as the no-colour value.
bool ParseColor(const std::string& Text, uint32_t& Color) {
  // Tested before the length check, which a four-letter word would fail.
  if (Text == "none") {
    Color = toolkit::kWatermarkColorNone;
    return true;
  }
  if (Text.size() != 7 || Text[0] != '#') return false;
  uint32_t rgb = 0;
  for (size_t i = 1; i < 7; ++i) {
    const char c = Text[i];
    // Accepts hex digits in either case; -1 marks anything else. Color is assigned only after all
    // six digits pass, so a bad text leaves the caller's value alone.
    const int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (v < 0) return false;
    rgb = rgb << 4 | static_cast<uint32_t>(v);
  }
  // Swaps red and blue and leaves green in place: "#FF8000" is read as 0xFF8000 and stored as
  // 0x0080FF.
  Color = (rgb >> 16 & 0xFF) | (rgb & 0xFF00) | (rgb & 0xFF) << 16;
  return true;
}

// The whole text must be one number, with blanks allowed around it: "2.5" passes, "2.5pt" fails.
// The classic locale keeps the decimal sign a point whatever the user's settings.
bool ParseNumber(const std::string& Text, double& Value) {
  std::istringstream in(Text);
  in.imbue(std::locale::classic());
  return static_cast<bool>(in >> Value) && (in >> std::ws).eof();
}

// Reads numbers separated by blanks and appends them to Values. An empty text succeeds with no
// numbers; the count is left for MakeShape to judge.
bool ParseNumbers(const std::string& Text, std::vector<double>& Values) {
  std::istringstream in(Text);
  in.imbue(std::locale::classic());
  double v = 0;
  while (in >> v) Values.push_back(v);
  // The loop always ends with the stream in a failed state, so it is cleared before checking what
  // remains. "10 20" leaves nothing and passes; "10,20" stops at the comma and is refused.
  return (in.clear(), (in >> std::ws).eof());
}

// The template of --shape from its arguments; nullptr for a wrong count.
std::unique_ptr<toolkit::TznWatermarkTemplate> MakeShape(const std::string& Shape, const std::vector<double>& A) {
  using namespace toolkit;
  // Reads A[i] and A[i + 1] unchecked. Each branch below tests A.size() before calling it, and a
  // new shape must do the same.
  auto point = [&](size_t i) { return TznWatermarkPoint{A[i], A[i + 1]}; };
  if (Shape == "line" && A.size() == 4) {
    auto t = std::make_unique<TznLineWatermarkTemplate>();
    t->StartPoint = point(0), t->EndPoint = point(2);
    return t;
  }
  if (Shape == "curve" && A.size() == 8) {
    auto t = std::make_unique<TznCurveWaterMarkTemplate>();
    // Pairs start at 0, 2, 4 and 6: the start, both control points, then the end, so the end point
    // comes last in --args.
    t->StartPoint = point(0), t->Control1 = point(2), t->Control2 = point(4), t->EndPoint = point(6);
    return t;
  }
  if (Shape == "rect" && A.size() == 4) {
    auto t = std::make_unique<TznRectangleWatermarkTemplate>();
    t->Corner1 = point(0), t->Corner2 = point(2);
    return t;
  }
  if (Shape == "circle" && A.size() == 3) {
    auto t = std::make_unique<TznCircleWaterMarkTemplate>();
    t->Center = point(0), t->Radius = A[2];
    return t;
  }
  if (Shape == "ellipse" && A.size() == 4) {
    auto t = std::make_unique<TznEllipseWaterMarkTemplate>();
    t->Center = point(0), t->RadiusX = A[2], t->RadiusY = A[3];
    return t;
  }
  // The side count must be whole: "100 100 6 40" is a hexagon with sides of 40 centred at 100,
  // 100, while 5.5 sides falls through to nullptr.
  if (Shape == "polygon" && A.size() == 4 && A[2] == static_cast<int32_t>(A[2])) {
    auto t = std::make_unique<TznPolygonWatermark>();
    t->Center = point(0), t->Sides = static_cast<int32_t>(A[2]), t->SideLength = A[3];
    return t;
  }
  // An unknown shape name and a wrong number of values both end here, which is why the caller's
  // message names both.
  return nullptr;
}

int Usage() {
  std::fprintf(stderr,
               "usage: pdfprobe tk-watermark IN.pdf OUT.pdf (--image PIC | --text T [--font FACE] [--embed-font "
               "yes|no] | --shape line|curve|rect|circle|ellipse|polygon --args \"N ...\" [--line-color C|none] "
               "[--fill-color C|none] [--line-width W] [--line-opacity P] [--fill-opacity P]) [--pages RANGE] "
               "[--underlay] [--transparency T]\n");
  return 2;
}

// Arguments are checked before the document is loaded, so a bad option ends the command with
// nothing written. Then one of three branches draws, and all of them share the save and the
// printed count.
int TkWatermarkCommand(const std::vector<std::string>& args) {
  const probe::Args a(args,
                      {"--image", "--text", "--pages", "--transparency", "--font", "--embed-font", "--shape", "--args",
                       "--line-color", "--fill-color", "--line-width", "--line-opacity", "--fill-opacity"},
                      {"--underlay"});
  const std::vector<std::string>& files = a.Positional();
  // Each Has counts as 0 or 1, so the sum must be exactly 1: no drawing at all and two kinds
  // together are both refused.
  const int kinds = a.Has("--image") + a.Has("--text") + a.Has("--shape");
  if (files.size() != 2 || kinds != 1) return Usage();
  const std::string pages = a.Value("--pages");
  const bool underlay = a.Has("--underlay");
  int32_t transparency = 0;
  if (!probe::ParseInt(a.Value("--transparency", "0"), transparency)) return Usage();
  const std::string embed = a.Value("--embed-font", "no");
  if (embed != "yes" && embed != "no") return Usage();

  std::unique_ptr<toolkit::TznWatermarkTemplate> shape;
  if (a.Has("--shape")) {
    std::vector<double> numbers;
    if (!ParseNumbers(a.Value("--args"), numbers)) return Usage();
    shape = MakeShape(a.Value("--shape"), numbers);
    if (!shape) return probe::Fail("tk-watermark", "--shape " + a.Value("--shape") + ": wrong shape or --args count");
    // The cast is unchecked, so whatever MakeShape returns has to derive from TznShapeWatermark.
    auto* s = static_cast<toolkit::TznShapeWatermark*>(shape.get());
    int32_t lineOpacity = 100, fillOpacity = 100;
    // Colour and width are parsed straight into the template only when given; otherwise its own
    // defaults stand. Both opacities are parsed in any case, with 100 as the default.
    if ((a.Has("--line-color") && !ParseColor(a.Value("--line-color"), s->LineColor)) ||
        (a.Has("--line-width") && !ParseNumber(a.Value("--line-width"), s->LineWidth)) ||
        !probe::ParseInt(a.Value("--line-opacity", "100"), lineOpacity) ||
        !probe::ParseInt(a.Value("--fill-opacity", "100"), fillOpacity))
      return Usage();
    s->LineOpacity = lineOpacity;
    // Only closed shapes have a fill. For the others the cast gives null and the fill options have
    // no effect, though --fill-opacity must still be a number.
    if (auto* closed = dynamic_cast<toolkit::TznClosedShapeWatermark*>(s)) {
      closed->FillOpacity = fillOpacity;
      if (a.Has("--fill-color") && !ParseColor(a.Value("--fill-color"), closed->FillColor)) return Usage();
    }
  }
  try {
    toolkit::TznPDFDocument doc;
    // Set before anything is drawn, since the --args coordinates are given in points.
    doc.MeasurementUnit = toolkit::muPoints;
    if (!doc.LoadFromFile(files[0])) {
      std::fprintf(stderr, "pdfprobe tk-watermark: cannot load %s\n", files[0].c_str());
      return 1;
    }
    int32_t changed = 0;
    // Called after each InsertWatermark, so the image branch reports page by page and the other
    // two once for the whole range.
    auto report = [&] {
      for (const auto& e : doc.GetLastWatermarkErrors()) std::fprintf(stderr, "pdfprobe tk-watermark: %s\n", e.c_str());
    };
    if (a.Has("--image")) {
      const std::string& image = a.Value("--image");
      std::string bytes;
      if (!probe::ReadFile(image, bytes)) {
        std::fprintf(stderr, "pdfprobe tk-watermark: cannot read %s\n", image.c_str());
        return 1;
      }
      // Declared outside the loop because each page's template keeps only a pointer to it; it has
      // to outlive them all.
      plat::TMemoryStream picture;
      picture.SetBytes(bytes);
      // The road of pages from pictures: the picture over the whole page.
      toolkit::TznPageNumbers numbers;
      toolkit::PageRangeToNumbers(pages, doc.GetPageCount(), numbers);
      // Each page gets a template of its own, as the picture is sized to that page and sizes may
      // differ within one file.
      for (int32_t n : numbers) {
        toolkit::TznImageWatermarkTemplate t;
        t.ImageStream = &picture;
        t.Kind = PictureKind(bytes);
        t.Overlay = !underlay;
        // The option counts transparency, the template opacity: --transparency 30 becomes 70.
        t.Opacity = 100 - transparency;
        t.HorzAlign = t.VertAlign = 3;
        toolkit::TznPDPage* page = doc.GetRoot()->GetPage(n);
        double w = page->GetWidth(), h = page->GetHeight();
        // Brings Rotate into 0 to 359, as % keeps the sign in C++: -90 becomes 270. A quarter turn
        // then swaps the sides, so a 612 x 792 page takes a 792 x 612 picture.
        const int32_t r = ((page->GetRotate() % 360) + 360) % 360;
        if (r == 90 || r == 270) std::swap(w, h);
        t.Width = std::abs(w);
        t.Height = std::abs(h);
        // Every call covers one page, named by its number, so results are summed here, where the
        // other branches take a single result for the range.
        changed += doc.InsertWatermark(&t, std::to_string(n));
        report();
      }
    } else if (a.Has("--text")) {
      toolkit::TznTextWatermarkTemplate t;
      t.Text = plat::Utf8ToUtf16(a.Value("--text"));
      t.Font.SetName(a.Value("--font", "Helvetica"));
      t.Font.SetSize(24);
      t.Font.SetColor(0x0000FF);
      t.EmbedFont = embed == "yes";
      t.Overlay = !underlay;
      t.Opacity = 100 - transparency;
      t.HorzAlign = t.VertAlign = 0;
      changed = doc.InsertWatermark(&t, pages);
      report();
    } else {
      changed = doc.InsertWatermark(shape.get(), pages);
      report();
    }
    // Saving does not depend on the count: if every page was skipped, OUT is still written and 0
    // is printed. The print follows the save, so a save that throws prints no result.
    doc.SaveToFile(files[1]);
    std::printf("{\"pages\": %d}\n", changed);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pdfprobe tk-watermark: %s\n", e.what());
    return 1;
  }
}

}  // namespace

// The options are named here, in Usage and in the lists given to probe::Args, so a new one has to
// be added in all three.
PDFPROBE_COMMAND("tk-watermark",
                 "IN.pdf OUT.pdf (--image PIC | --text T [--font FACE] [--embed-font yes|no] | --shape "
                 "line|curve|rect|circle|ellipse|polygon --args \"N ...\" [--line-color C|none] [--fill-color "
                 "C|none] [--line-width W] [--line-opacity P] [--fill-opacity P]) [--pages RANGE] [--underlay] "
                 "[--transparency T]  (watermark through the toolkit component)",
                 TkWatermarkCommand);
