// One-page PDFs built around pictures, and the pages pdftoppm and mutool
// draw of them, for tests that compare the renderer's pictures with theirs.
#pragma once

#include <unistd.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/PlatBitmap.h"
#include "testing/TestSupport.h"

namespace peerpages {

// Samples of W x H pixels of N components of Bits bits, packed in rows;
// Sample gives each component's value.
inline std::string Samples(int W, int H, int N, int Bits, const std::function<uint32_t(int, int, int)>& Sample) {
  const size_t rowBytes = (static_cast<size_t>(W) * N * Bits + 7) / 8;
  std::string out(rowBytes * H, '\0');
  for (int y = 0; y < H; ++y) {
    auto* row = reinterpret_cast<uint8_t*>(out.data()) + rowBytes * y;
    for (int x = 0; x < W; ++x)
      for (int c = 0; c < N; ++c) {
        const uint32_t v = Sample(x, y, c);
        const size_t bit = (static_cast<size_t>(x) * N + c) * Bits;
        for (int k = Bits - 1; k >= 0; --k) {
          const size_t b = bit + (Bits - 1 - k);
          if ((v >> k) & 1u) row[b >> 3] |= static_cast<uint8_t>(0x80u >> (b & 7));
        }
      }
  }
  return out;
}

// A one-page PDF of W x H points: Content, with Objects from number 5 on
// (the XObjects /Im and /Mask name 5 and 6).
inline std::string PagePDF(int W, int H, const std::string& Content, const std::vector<std::string>& Objects) {
  std::vector<std::string> all = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(W) + " " + std::to_string(H) +
          "] /Resources << /XObject << /Im 5 0 R >> >> /Contents 4 0 R >>",
      "<< /Length " + std::to_string(Content.size()) + " >>\nstream\n" + Content + "\nendstream",
  };
  all.insert(all.end(), Objects.begin(), Objects.end());
  return testsupport::AssemblePDF(all, "%PDF-1.7\n");
}

inline std::string StreamObject(const std::string& Dict, const std::string& Data) {
  return "<< " + Dict + " /Length " + std::to_string(Data.size()) + " >>\nstream\n" + Data + "\nendstream";
}

// A page of R, G, B bytes.
struct Colour {
  int W = 0, H = 0;
  std::vector<uint8_t> Px;
  std::array<int, 3> At(int X, int Y) const {
    const size_t i = (static_cast<size_t>(Y) * W + X) * 3;
    return {Px[i], Px[i + 1], Px[i + 2]};
  }
};

// The pixels of a drawn bitmap.
inline Colour ColourOf(const plat::TBitmap& B) {
  Colour c;
  c.W = B.Width(), c.H = B.Height();
  for (int y = 0; y < c.H; ++y)
    for (int x = 0; x < c.W; ++x) {
      const plat::TColor p = B.GetPixel(x, y);
      c.Px.insert(c.Px.end(), {static_cast<uint8_t>(plat::GetRValue(p)), static_cast<uint8_t>(plat::GetGValue(p)),
                               static_cast<uint8_t>(plat::GetBValue(p))});
    }
  return c;
}

inline bool ReadPPM(const std::filesystem::path& Path, Colour& Out) {
  std::ifstream in(Path, std::ios::binary);
  std::string magic;
  int maxv = 0;
  if (!(in >> magic >> Out.W >> Out.H >> maxv) || magic != "P6" || maxv != 255) return false;
  in.get();
  Out.Px.resize(static_cast<size_t>(Out.W) * Out.H * 3);
  in.read(reinterpret_cast<char*>(Out.Px.data()), static_cast<std::streamsize>(Out.Px.size()));
  return static_cast<bool>(in);
}

// The reference tools' pages at 72 dpi, those installed (both in colour).
inline std::vector<std::pair<std::string, Colour>> References(const std::string& PDF, const std::string& Tag) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("peer_pages_" + std::to_string(::getpid()) + "_" + Tag);
  fs::create_directories(dir);
  const fs::path pdf = dir / "page.pdf";
  std::ofstream(pdf, std::ios::binary) << PDF;
  std::vector<std::pair<std::string, Colour>> out;
  Colour c;
  if (testsupport::HaveTool("pdftoppm") &&
      testsupport::RunProcess({"pdftoppm", "-r", "72", "-singlefile", pdf.string(), (dir / "poppler").string()})
              .status == 0 &&
      ReadPPM(dir / "poppler.ppm", c))
    out.emplace_back("pdftoppm", c);
  if (testsupport::HaveTool("mutool") &&
      testsupport::RunProcess({"mutool", "draw", "-q", "-c", "rgb", "-r", "72", "-o", (dir / "mutool.pnm").string(),
                               pdf.string(), "1"})
              .status == 0 &&
      ReadPPM(dir / "mutool.pnm", c))
    out.emplace_back("mutool", c);
  fs::remove_all(dir);
  return out;
}

}  // namespace peerpages
