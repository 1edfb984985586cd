// pdfprobe tk-stamp IN.pdf OUT.pdf --page N --at X Y --title T
//   [--font "FACE[;bold][;italic]"] [--size S] [--color C] [--background C]
//   [--transparency T] [--angle A]
// Places a stamp through the application's door to the toolkit: its top-left
// corner at X, Y screen pixels of the page as displayed (rotated by --angle,
// default the page's own Rotate). Prints {"rect": [x1, y1, x2, y2]}, the
// annotation's Rect in points. A raised error, or a saved file with fewer
// pages than were read (by the toolkit or by the document engine's loader):
// exit 1, its message on standard error, and OUT as it was (the file is
// finished and checked under a temporary name first).
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "Probe.h"
#include "app/foundation/SimplePDF.h"
#include "toolkit/document/PDDocument.h"
#include "toolkit/document/PDPage.h"

namespace {

std::string Number(double V) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3f", V);
  std::string s = buf;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s == "-0" ? "0" : s;
}

int Usage() {
  std::cerr << "usage: pdfprobe tk-stamp IN.pdf OUT.pdf --page N --at X Y --title T [--font F] [--size S] "
               "[--color C] [--background C] [--transparency T] [--angle A]\n";
  return 2;
}

int TkStampCommand(const std::vector<std::string>& raw) {
  // --at takes two values: fold them into one before the option reader.
  std::vector<std::string> args;
  std::string at;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == "--at" && i + 2 < raw.size()) {
      at = raw[i + 1] + " " + raw[i + 2];
      i += 2;
    } else {
      args.push_back(raw[i]);
    }
  }
  const probe::Args a(args, {"--page", "--title", "--font", "--size", "--color", "--background", "--transparency",
                             "--angle"});
  if (a.Positional().size() != 2 || at.empty() || !a.Has("--page") || !a.Has("--title")) return Usage();
  int32_t page = 0, x = 0, y = 0, size = 12, transparency = 0, angle = 0;
  const size_t blank = at.find(' ');
  if (!probe::ParseInt(a.Value("--page"), page) || !probe::ParseInt(at.substr(0, blank), x) ||
      !probe::ParseInt(at.substr(blank + 1), y) || !probe::ParseInt(a.Value("--size", "12"), size) ||
      !probe::ParseInt(a.Value("--transparency", "0"), transparency) ||
      (a.Has("--angle") && !probe::ParseInt(a.Value("--angle"), angle)))
    return Usage();
  const std::string& out = a.Positional()[1];
  const std::string temp = out + ".~" + std::to_string(::getpid()) + ".stamp";
  try {
    int32_t read = 0;
    // The pages the document engine's loader reads: a stamped file holding
    // fewer is refused, whatever the toolkit read.
    std::string source;
    const int32_t loader = probe::ReadFile(a.Positional()[0], source) ? probe::LoaderPages(std::move(source), "") : -1;
    {
      // The stamped document is let go before its file is read back.
      app::TPDFSimple pdf;
      pdf.LoadFromFile(a.Positional()[0], "");
      // Pages read as the toolkit's save counts them: a kid the table lists
      // but the toolkit cannot read counts, so a stamped file short of it is
      // refused rather than written.
      read = std::max(pdf.Document->GetPageCount(), probe::ToolkitPages(*pdf.Document->GetRoot()->GetBaseDoc(), false));
      if (a.Has("--angle")) pdf.GetPageProperty(page, 5, angle);
      app::TPDFStamp stamp;
      stamp.FieldName = a.Value("--title");
      stamp.Font = a.Value("--font", "Arial");
      stamp.FontSize = size;
      stamp.Color = a.Value("--color");
      stamp.BackColor = a.Value("--background", "White");
      stamp.Transparency = transparency;
      pdf.AddStamp(page, app::TPDFCoord{x, false}, app::TPDFCoord{y, false}, stamp);
      pdf.SaveToFile(temp, false);
    }

    toolkit::TznPDFDocument check;
    if (!check.LoadFromFile(temp)) throw std::runtime_error("the saved file does not load");
    // Pages as other readers count them: leaves typed Page.
    int32_t saved = 0;
    for (int32_t i = 1; i <= check.GetPageCount(); ++i)
      if (toolkit::TznPDPage* p = check.GetRoot()->GetPage(i); p && p->GetDictionary()->IsType("Page")) ++saved;
    if (saved < std::max(read, loader)) throw std::runtime_error(probe::ShortOfPages(saved, read, loader));
    // The stamp is the page's last annotation.
    toolkit::TznPDPage* p = check.GetRoot()->GetPage(page);
    auto* annots = p ? p->GetDictionary()->GetValue("Annots") : nullptr;
    if (!annots || !annots->IsArray() || static_cast<toolkit::TznPDArray*>(annots)->GetCount() == 0)
      throw std::runtime_error("the stamp is missing");
    auto* list = static_cast<toolkit::TznPDArray*>(annots);
    auto* annot = toolkit::DictionaryOf(list->GetItem(list->GetCount() - 1));
    auto* rect = annot ? annot->GetValue("Rect") : nullptr;
    if (!rect || !rect->IsArray()) throw std::runtime_error("the stamp has no Rect");
    std::string text = "{\"rect\": [";
    for (int32_t i = 0; i < 4; ++i) {
      double v = 0;
      toolkit::NumberValue(static_cast<toolkit::TznPDArray*>(rect)->GetItem(i), v);
      text += (i ? ", " : "") + Number(v);
    }
    check.Reset();
    if (std::rename(temp.c_str(), out.c_str()) != 0) throw std::runtime_error("cannot write " + out);
    std::printf("%s]}\n", text.c_str());
    return 0;
  } catch (const std::exception& e) {
    std::remove(temp.c_str());
    std::cerr << e.what() << "\n";
    return 1;
  }
}

}  // namespace

PDFPROBE_COMMAND("tk-stamp",
                 "IN.pdf OUT.pdf --page N --at X Y --title T [--font F] [--size S] [--color C] [--background C] "
                 "[--transparency T] [--angle A]  (a stamp through the application's door)",
                 TkStampCommand);
