// Small PDFs written by hand for the page-picture tests, and a scratch
// folder per test.
#pragma once

#include "testing/TestSupport.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/facade/Corvane.h"
#include "engine/render/CorvanePageRender.h"
#include "platform/PlatBitmap.h"
#include "platform/PlatStreams.h"

namespace services_test {

// Builds PDFs in memory from plain page and annotation descriptions, loads them into a facade, and
// reads rendered pictures back as bitmaps. A test fills the page structs, passes them to MakePDF
// and hands the resulting bytes to TLoaded. Scratch folders are independent of this and live as
// long as their object.
struct TAnnot {
  double X = 0, Y = 0, W = 0, H = 0;  // points, from the lower-left corner
  int32_t Flags = 0;
  std::string Colour = "[1 0 0]";  // the /C array, empty for none
};

struct TPage {
  double Width = 595.276, Height = 841.89;
  std::string CropBox;  // e.g. "[0 0 0 842]"; empty for none
  int32_t Rotate = 0;
  std::string Content = "0 g 0 0 5000 5000 re f";  // the whole page black
  std::vector<TAnnot> Annots;
};

// Fixed notation with three decimals, so 841.89 becomes "841.890"; PDF numbers may not use an
// exponent.
inline std::string Num(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.3f", v);
  return b;
}

// A one-document PDF with the pages given.
inline std::string MakePDF(const std::vector<TPage>& pages) {
  // An object's number is its index plus one. Slots 0 and 1 are held for the catalog and the page
  // tree, which can be written only once the kids are known.
  std::vector<std::string> objects(2);
  std::string kids;
  for (const TPage& p : pages) {
    const size_t pageNo = objects.size() + 1;
    std::string annots;
    std::vector<std::string> annotObjects;
    for (const TAnnot& a : p.Annots) {
      // Numbers follow the push order below: page, contents, annotations. A first page with two
      // annotations takes 3, 4, 5 and 6, and the next page starts at 7. Changing the order breaks
      // the references.
      const size_t n = pageNo + 2 + annotObjects.size();
      annots += std::to_string(n) + " 0 R ";
      annotObjects.push_back("<< /Type /Annot /Subtype /Square /Rect [" + Num(a.X) + " " + Num(a.Y) + " " +
                             Num(a.X + a.W) + " " + Num(a.Y + a.H) + "] /F " + std::to_string(a.Flags) +
                             (a.Colour.empty() ? "" : " /C " + a.Colour) + " >>");
    }
    std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + Num(p.Width) + " " + Num(p.Height) +
                       "] /Contents " + std::to_string(pageNo + 1) + " 0 R";
    if (!p.CropBox.empty()) page += " /CropBox " + p.CropBox;
    if (p.Rotate) page += " /Rotate " + std::to_string(p.Rotate);
    if (!annots.empty()) page += " /Annots [" + annots + "]";
    page += " >>";
    objects.push_back(page);
    // Length counts the content alone, not the line break before endstream.
    objects.push_back("<< /Length " + std::to_string(p.Content.size()) + " >>\nstream\n" + p.Content +
                      "\nendstream");
    for (auto& a : annotObjects) objects.push_back(a);
    kids += std::to_string(pageNo) + " 0 R ";
  }
  objects[0] = "<< /Type /Catalog /Pages 2 0 R >>";
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>";
  return testsupport::AssemblePDF(objects);
}

// A facade holding the PDF, page 1 selected, units inches.
struct TLoaded {
  explicit TLoaded(const std::string& pdf) {
    engine::InstallPageRenderEntry();
    plat::TMemoryStream source;
    source.SetBytes(pdf);
    // A failed load does not throw, so a test has to check Loaded before using Facade.
    Loaded = Facade.LoadFromStream(source, u"") == 1;
    Facade.SetUnits(engine::kUnitInches);
  }
  engine::TCorvane Facade;
  bool Loaded = false;
};

inline void LoadBitmap(plat::TMemoryStream& stream, plat::TBitmap& bitmap) {
  // Reading starts at the first byte wherever the writer left the position.
  stream.SetPosition(0);
  bitmap.LoadFromStream(stream);
}

// A fresh folder under the temporary folder, removed at the end.
struct TScratch {
  explicit TScratch(const std::string& name)
      : Path(std::filesystem::temp_directory_path() /
             ("app_services_" + name + "_" + std::to_string(::getpid()))) {
    // Clears what an earlier run with the same process id may have left. Two objects with the same
    // name in one process share a folder, and the second empties it.
    std::filesystem::remove_all(Path);
    std::filesystem::create_directories(Path);
  }
  ~TScratch() { std::filesystem::remove_all(Path); }
  std::string Dir() const { return Path.string() + "/"; }
  std::filesystem::path Path;
};

}  // namespace services_test
