// Grey pictures of rendered pages, for comparing our renders with another
// renderer's (PPM files) at a low resolution.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/PlatBitmap.h"

namespace rendertest {

struct Grey {
  int W = 0, H = 0;
  std::vector<double> P;
};

// Opens a binary PPM (P6) at its first sample, passing over the comments
// of its header; W and H take its size.
inline bool OpenPPM(const std::filesystem::path& Path, std::ifstream& In, int& W, int& H) {
  In.open(Path, std::ios::binary);
  std::string magic;
  if (!(In >> magic) || magic != "P6") return false;
  int values[3] = {0, 0, 0};
  for (int& v : values) {
    while ((In >> std::ws).peek() == '#') In.ignore(1 << 16, '\n');
    if (!(In >> v)) return false;
  }
  W = values[0], H = values[1];
  In.get();
  return true;
}

inline bool ReadPPM(const std::filesystem::path& Path, Grey& Out) {
  std::ifstream in;
  if (!OpenPPM(Path, in, Out.W, Out.H)) return false;
  std::vector<unsigned char> raw(static_cast<size_t>(Out.W) * Out.H * 3);
  in.read(reinterpret_cast<char*>(raw.data()), static_cast<std::streamsize>(raw.size()));
  Out.P.resize(static_cast<size_t>(Out.W) * Out.H);
  for (size_t i = 0; i < Out.P.size(); ++i) Out.P[i] = (raw[3 * i] + raw[3 * i + 1] + raw[3 * i + 2]) / 3.0;
  return static_cast<bool>(in);
}

inline Grey FromBitmap(const plat::TBitmap& B) {
  Grey g;
  g.W = B.Width(), g.H = B.Height();
  for (int y = 0; y < g.H; ++y)
    for (int x = 0; x < g.W; ++x) {
      const plat::TColor c = B.GetPixel(x, y);
      g.P.push_back((plat::GetRValue(c) + plat::GetGValue(c) + plat::GetBValue(c)) / 3.0);
    }
  return g;
}

// Mean absolute difference of 4 x 4 box averages, 0..1.
inline double LowPass(const Grey& A, const Grey& B) {
  const int w = std::min(A.W, B.W) / 4 * 4, h = std::min(A.H, B.H) / 4 * 4;
  double sum = 0;
  for (int by = 0; by < h; by += 4)
    for (int bx = 0; bx < w; bx += 4) {
      double d = 0;
      for (int y = by; y < by + 4; ++y)
        for (int x = bx; x < bx + 4; ++x)
          d += A.P[static_cast<size_t>(y) * A.W + x] - B.P[static_cast<size_t>(y) * B.W + x];
      sum += std::fabs(d) / 16;
    }
  return w && h ? sum / 255 / ((w / 4) * (h / 4)) : 1;
}

}  // namespace rendertest
