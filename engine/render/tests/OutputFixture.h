// Small pages and helpers for the tests of the page outputs: fixture PDFs
// with computed offsets, a render through the page tree's entry, temporary folders and
// a picture comparison done by Pillow (so outside readers' files of any
// format can be compared).
#pragma once

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/CorvaneDocument.h"
#include "engine/core/CorvanePageTree.h"
#include "engine/render/CorvanePageRender.h"
#include "platform/PlatStreams.h"
#include "testing/TestSupport.h"

namespace outputtest {

// A one-page PDF: MediaBox, page content and the text of the page's
// Resources dictionary; Extra objects are numbered from 5.
inline std::string OnePagePDF(const std::string& MediaBox, const std::string& Content,
                              const std::string& Resources = "<< >>", const std::vector<std::string>& Extra = {},
                              const std::string& PageExtra = "") {
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox " + MediaBox + " /Resources " + Resources +
          " /Contents 4 0 R " + PageExtra + ">>",
      "<< /Length " + std::to_string(Content.size()) + " >>\nstream\n" + Content + "\nendstream",
  };
  objects.insert(objects.end(), Extra.begin(), Extra.end());
  return testsupport::AssemblePDF(objects, "%PDF-1.7\n");
}

struct FixturePage {
  std::string Name;
  std::string PDF;
};

// A page of filled and stroked shapes (a pure green fill first, an even-odd
// star, a thick round-capped line, a curve), the same with a clipped fill,
// and a page of text.
inline std::vector<FixturePage> FixturePages() {
  const std::string shapes =
      "0 1 0 rg 10 10 60 40 re f\n"
      "1 0 0 rg 100 20 m 130 110 l 160 20 l 85 75 l 175 75 l h f*\n"
      "0 0 1 RG 8 w 1 J 20 130 m 180 130 l S\n"
      "q 0.2 0.4 0.6 rg 30 60 m 30 110 80 110 80 60 c h f Q\n";
  const std::string clipped = shapes + "q 10 55 15 15 re W n 0 0 0 rg 0 0 200 200 re f Q\n";
  const std::string text =
      "BT /F1 18 Tf 20 100 Td (Hello PDF world) Tj 0 -30 Td [(Spaced) -2000 (words)] TJ ET\n"
      "BT /F1 12 Tf 20 30 Td 0.8 0 0 rg (Red line of text) Tj ET\n";
  const std::string fonts = "<< /Font << /F1 5 0 R >> >>";
  return {
      {"shapes", OnePagePDF("[0 0 200 150]", shapes)},
      {"clipped", OnePagePDF("[0 0 200 150]", clipped)},
      {"text", OnePagePDF("[0 0 240 130]", text, fonts,
                          {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"})},
  };
}

// Page 1 written in Format by the page tree's render entry (the cairo entry
// with the system's cairo library when Cairo); empty when the render failed.
inline std::string RenderPageFile(const std::string& PDF, int32_t Format, double Dpi, bool Cairo = false) {
  engine::TPDFDocument doc;
  if (doc.LoadFromBytes(PDF) != 0) return {};
  plat::TMemoryStream out;
  std::string log;
  const int32_t result =
      Cairo ? doc.PageTree->RenderToStreamCairo(1, Format, {}, 2, log, out, engine::kDefaultCairoLibrary, 75, Dpi)
            : doc.PageTree->RenderToStream(1, Format, {}, 2, log, out, engine::TGDIPlusSettings(), 75, Dpi);
  return result == 1 ? out.Bytes() : std::string();
}

struct TempDir {
  explicit TempDir(const std::string& Tag) {
    static std::atomic<int> serial{0};
    Path = std::filesystem::temp_directory_path() /
           ("output_" + Tag + "_" + std::to_string(::getpid()) + "_" + std::to_string(serial++));
    std::filesystem::create_directories(Path);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(Path, ec);
  }
  std::filesystem::path Path;
};

inline void Save(const std::filesystem::path& Path, const std::string& Bytes) {
  std::ofstream(Path, std::ios::binary) << Bytes;
}

struct Difference {
  bool Read = false;
  bool SameSize = false;
  double MeanGrey = 1e9;   // mean absolute grey difference, 0..255
  double FarPixels = 1;    // share of pixels whose grey differs by more than 96
};

// Compares picture A, read from (X, Y) on, with picture B (both any format
// Pillow reads), over B's size.
inline Difference Compare(const std::filesystem::path& A, const std::filesystem::path& B, int X, int Y) {
  const std::string script =
      "import sys\nfrom PIL import Image, ImageChops, ImageStat\n"
      "a = Image.open(sys.argv[1]).convert('L'); b = Image.open(sys.argv[2]).convert('L')\n"
      "x, y = int(sys.argv[3]), int(sys.argv[4])\n"
      "same = a.size == b.size if x == 0 and y == 0 else a.size[0] >= x + b.size[0] and a.size[1] >= y + b.size[1]\n"
      "a = a.crop((x, y, x + b.size[0], y + b.size[1]))\n"
      "d = ImageChops.difference(a, b)\n"
      "far = sum(d.histogram()[97:]) / float(b.size[0] * b.size[1])\n"
      "print(int(same), ImageStat.Stat(d).mean[0], far)\n";
  Difference d;
  const auto run = testsupport::RunProcess(
      {"/usr/bin/python3", "-c", script, A.string(), B.string(), std::to_string(X), std::to_string(Y)});
  std::istringstream in(run.out);
  int same = 0;
  if (in >> same >> d.MeanGrey >> d.FarPixels) {
    d.Read = true;
    d.SameSize = same != 0;
  }
  return d;
}

}  // namespace outputtest
