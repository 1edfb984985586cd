// Helpers shared by the harness tests: running a command or appprobe itself
// in a test folder, and writing small PDF files of plain pages.
#pragma once

#include <sys/wait.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "testing/TestSupport.h"

namespace probetest {

// Runs a shell command and returns its standard output; Code is its exit
// status (-1 when it did not exit normally).
inline std::string Capture(const std::string& Cmd, int& Code) {
  std::string out;
  FILE* p = popen(Cmd.c_str(), "r");
  std::array<char, 4096> buf;
  for (size_t n; (n = fread(buf.data(), 1, buf.size(), p)) > 0;) out.append(buf.data(), n);
  const int status = pclose(p);
  Code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

// appprobe with Args, run in Dir with Dir as its temporary folder and none of
// the caller's desktop folders; its standard error is kept when WithErrors.
inline std::string RunProbe(const std::filesystem::path& Dir, const std::string& Args, int& Code,
                            bool WithErrors = true) {
  return Capture("cd '" + Dir.string() + "' && env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_RUNTIME_DIR TMPDIR='" +
                     Dir.string() + "' QT_QPA_PLATFORM=offscreen '" APPPROBE_EXE "' " + Args +
                     (WithErrors ? " 2>&1" : " 2>/dev/null"),
                 Code);
}

// The last workspace state appprobe printed in Out; null when none.
inline nlohmann::json LastDump(const std::string& Out) {
  const size_t at = Out.rfind("{\"rows\"");
  return at == std::string::npos ? nlohmann::json()
                                 : nlohmann::json::parse(Out.substr(at, Out.find('\n', at) - at), nullptr, false);
}

// The number of pictures pdfimages lists in File (a quoted path).
inline int CountPictures(const std::string& File) {
  int code = 0;
  std::istringstream lines(Capture("pdfimages -list " + File, code));
  int pictures = 0;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string page, num, type;
    words >> page >> num >> type;
    if (type == "image") ++pictures;
  }
  return pictures;
}

// A PDF of N pages of Width x Height points. With Side > 0 page i carries a
// blue square of that side at x = Base + 100 i, which tells the pages apart.
inline void WritePagesPdf(const std::filesystem::path& Path, int N, int Base = 50, int Side = 200, int Width = 612,
                          int Height = 792) {
  std::vector<std::string> body;
  std::string kids;
  for (int i = 0; i < N; ++i) kids += std::to_string(3 + i) + " 0 R ";
  body.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  body.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(N) + " >>");
  const std::string box = "/MediaBox [0 0 " + std::to_string(Width) + " " + std::to_string(Height) + "]";
  for (int i = 0; i < N; ++i)
    body.push_back("<< /Type /Page /Parent 2 0 R " + box +
                   (Side > 0 ? " /Contents " + std::to_string(3 + N + i) + " 0 R" : std::string()) + " >>");
  if (Side > 0)
    for (int i = 0; i < N; ++i) {
      const std::string s = "0 0 1 rg " + std::to_string(Base + i * 100) + " 300 " + std::to_string(Side) + " " +
                            std::to_string(Side) + " re f";
      body.push_back("<< /Length " + std::to_string(s.size()) + " >>\nstream\n" + s + "\nendstream");
    }
  std::ofstream(Path, std::ios::binary) << testsupport::AssemblePDF(body);
}

// The square of each page of File as WritePagesPdf draws it (its x), with
// "@" and its turn when the page is turned.
inline std::vector<std::string> PageSquares(const std::filesystem::path& File) {
  int code = 0;
  const std::string qdf = Capture("qpdf --qdf --object-streams=disable '" + File.string() + "' - 2>/dev/null", code);
  std::vector<std::string> result;
  for (size_t at = 0; (at = qdf.find("rg ", at)) != std::string::npos; at += 3)
    result.push_back(std::to_string(atoi(qdf.c_str() + at + 3)));
  const std::string info = Capture("pdfinfo -f 1 -l 99 '" + File.string() + "' 2>/dev/null", code);
  for (size_t at = 0; (at = info.find(" rot:", at)) != std::string::npos; at += 5) {
    const int page = atoi(info.c_str() + info.rfind("Page", at) + 4), rotate = atoi(info.c_str() + at + 5);
    if (rotate && page >= 1 && page <= static_cast<int>(result.size())) result[page - 1] += "@" + std::to_string(rotate);
  }
  return result;
}

// Pixels as R, G, B rows, top row first.
struct Raster {
  int W = 0, H = 0;
  std::string Px;
  const unsigned char* At(int X, int Y) const {
    return reinterpret_cast<const unsigned char*>(&Px[(static_cast<size_t>(Y) * W + X) * 3]);
  }
};

// A binary PPM (P6) as pdftoppm writes it; empty when it is not one.
inline Raster ReadPpm(const std::filesystem::path& File) {
  Raster r;
  std::ifstream in(File, std::ios::binary);
  std::string magic;
  int maxval = 0;
  in >> magic >> r.W >> r.H >> maxval;
  in.get();
  r.Px.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (magic != "P6" || r.Px.size() != static_cast<size_t>(r.W) * r.H * 3) r = {};
  return r;
}

// A 24-bit BMP of W x H pixels of one colour (black unless given).
inline void WriteBmp(const std::filesystem::path& Path, int W, int H, uint8_t R = 0, uint8_t G = 0, uint8_t B = 0) {
  const int row = (W * 3 + 3) / 4 * 4, size = 54 + row * H;
  std::string b(static_cast<size_t>(size), '\0');
  auto put = [&](int At, uint32_t V, int N) {
    for (int i = 0; i < N; ++i) b[static_cast<size_t>(At + i)] = static_cast<char>((V >> (8 * i)) & 0xFF);
  };
  b[0] = 'B';
  b[1] = 'M';
  put(2, size, 4);
  put(10, 54, 4);
  put(14, 40, 4);
  put(18, W, 4);
  put(22, H, 4);
  put(26, 1, 2);
  put(28, 24, 2);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      b[static_cast<size_t>(54 + y * row + x * 3)] = static_cast<char>(B);
      b[static_cast<size_t>(54 + y * row + x * 3 + 1)] = static_cast<char>(G);
      b[static_cast<size_t>(54 + y * row + x * 3 + 2)] = static_cast<char>(R);
    }
  std::ofstream(Path, std::ios::binary) << b;
}

}  // namespace probetest
