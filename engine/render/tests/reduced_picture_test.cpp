// Pictures drawn smaller than their pixels show each box of pixels
// averaged on every canvas, as pdftoppm and mutool draw them, whatever the
// picture's kind: palette indexes and colour-keyed samples become colour
// and alpha before they are averaged, and masks are averaged alike. A
// small picture is reduced when it is drawn, a large one while it is
// decoded; both are drawn at a half, a third and an eighth of their size.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "engine/images/CorvaneJPEG.h"
#include "engine/render/tests/CanvasRender.h"
#include "engine/render/tests/PeerPages.h"
#include "platform/PlatStreams.h"

using peerpages::Samples;
using peerpages::StreamObject;

namespace {

using RGB = std::array<double, 3>;

// Drawn when it is placed (its pixels stay below the decoder's reduction),
// and reduced while decoded.
constexpr int kSizes[] = {120, 264};
constexpr int kDivisors[] = {2, 3, 8};

// One-pixel checks of two sample values.
std::function<uint32_t(int, int, int)> Checks(std::vector<uint32_t> A, std::vector<uint32_t> B) {
  return [A, B](int X, int Y, int C) { return (X + Y) % 2 ? B[static_cast<size_t>(C)] : A[static_cast<size_t>(C)]; };
}

// The mean colour of a box of a page, and how far its pixels stray from
// it (the mean distance, on the channel that strays most): one sample
// kept of each box of checks gives checks again, or one flat colour.
struct TBoxStats {
  RGB Mean{};
  double Spread = 0;
};

template <class TAt>
TBoxStats BoxStats(const TAt& At, int X0, int Y0, int X1, int Y1) {
  TBoxStats s;
  const double n = static_cast<double>(X1 - X0) * (Y1 - Y0);
  for (int y = Y0; y < Y1; ++y)
    for (int x = X0; x < X1; ++x) {
      const auto p = At(x, y);
      for (int k = 0; k < 3; ++k) s.Mean[k] += p[k] / n;
    }
  RGB dev{};
  for (int y = Y0; y < Y1; ++y)
    for (int x = X0; x < X1; ++x) {
      const auto p = At(x, y);
      for (int k = 0; k < 3; ++k) dev[k] += std::fabs(p[k] - s.Mean[k]) / n;
    }
  s.Spread = std::max({dev[0], dev[1], dev[2]});
  return s;
}

double Far(const RGB& A, const RGB& B) {
  return std::max({std::fabs(A[0] - B[0]), std::fabs(A[1] - B[1]), std::fabs(A[2] - B[2])});
}

std::string Show(const RGB& C) {
  char text[48];
  std::snprintf(text, sizeof text, "%.0f,%.0f,%.0f", C[0], C[1], C[2]);
  return text;
}

// A grey JPEG of N x N checks of black and white, at the best quality.
std::string CheckedJPEG(int N) {
  plat::TBitmap b(N, N, plat::pf24bit);
  for (int y = 0; y < N; ++y)
    for (int x = 0; x < N; ++x) b.SetPixel(x, y, (x + y) % 2 ? plat::clWhite : plat::clBlack);
  engine::TPDFJPEGImage jpeg;
  jpeg.Quality = 100;
  jpeg.AssignBitmap(b);
  plat::TMemoryStream out;
  jpeg.SaveToStream(out);
  return out.Bytes();
}

struct TKind {
  std::string Name;
  std::string Dict;  // beside Type, Subtype, Width and Height
  std::function<std::string(int N)> Data;
  // A mask image beside the picture (object 6), or nothing.
  std::function<std::string(int N)> Mask;
  RGB Want;  // the picture's mean on the green page
  // A peer that draws this kind otherwise, not compared (see the table).
  const char* Differs = "";
};

// A palette of Last + 1 entries in hexadecimal: A first, B last, Other
// between.
std::string Palette(int Last, const std::string& A, const std::string& B, const std::string& Other) {
  std::string hex = A;
  for (int i = 1; i < Last; ++i) hex += Other;
  return "<" + hex + B + ">";
}

// A mask image of N x N checks of its lowest and highest sample, Bits
// deep.
std::function<std::string(int)> CheckedMask(std::string Dict, int Bits) {
  return [Dict, Bits](int N) {
    return StreamObject("/Type /XObject /Subtype /Image /Width " + std::to_string(N) + " /Height " +
                            std::to_string(N) + " " + Dict,
                        Samples(N, N, 1, Bits, Checks({0}, {(1u << Bits) - 1})));
  };
}

std::vector<TKind> Kinds() {
  const RGB grey{127.5, 127.5, 127.5};
  auto red = [](int N) { return Samples(N, N, 3, 8, Checks({255, 0, 0}, {255, 0, 0})); };
  const RGB redOnGreen{127.5, 127.5, 0};
  std::vector<TKind> kinds = {
      {"8-bit grey", "/ColorSpace /DeviceGray /BitsPerComponent 8",
       [](int N) { return Samples(N, N, 1, 8, Checks({0}, {255})); }, nullptr, grey},
      {"8-bit RGB", "/ColorSpace /DeviceRGB /BitsPerComponent 8",
       [](int N) { return Samples(N, N, 3, 8, Checks({255, 0, 0}, {0, 0, 255})); }, nullptr, {127.5, 0, 127.5}},
      {"1-bit grey", "/ColorSpace /DeviceGray /BitsPerComponent 1",
       [](int N) { return Samples(N, N, 1, 1, Checks({0}, {1})); }, nullptr, grey},
      {"JPEG", "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode", CheckedJPEG, nullptr, grey},
      {"stencil in black", "/ImageMask true", [](int N) { return Samples(N, N, 1, 1, Checks({0}, {1})); }, nullptr,
       {0, 127.5, 0}},
      {"red with a stencil Mask", "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Mask 6 0 R", red,
       CheckedMask("/ImageMask true", 1), redOnGreen},
      {"red with a soft mask", "/ColorSpace /DeviceRGB /BitsPerComponent 8 /SMask 6 0 R", red,
       CheckedMask("/ColorSpace /DeviceGray /BitsPerComponent 8", 8), redOnGreen},
      // pdftoppm averages the colour of keyed-out samples in with the
      // others (here black), as if they were drawn.
      {"palette with a colour key",
       "/ColorSpace [/Indexed /DeviceRGB 1 <ff00000000ff>] /BitsPerComponent 8 /Mask [1 1]",
       [](int N) { return Samples(N, N, 1, 8, Checks({0}, {1})); }, nullptr, redOnGreen, "pdftoppm"},
      // pdftoppm as above; mutool keys the averages of a picture it reduces
      // by more than a half, which are grey here, not black, so that
      // nothing is keyed out.
      {"RGB with a colour key", "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Mask [0 10 0 10 0 10]",
       [](int N) { return Samples(N, N, 3, 8, Checks({0, 0, 0}, {255, 255, 255})); }, nullptr, {127.5, 255, 127.5},
       "both"},
  };
  // Palettes of every depth over each base, checks of the first and the
  // last index.
  for (int bits : {1, 2, 4, 8}) {
    const int last = (1 << bits) - 1;
    struct TBase {
      const char* Name;
      std::string A, B, Other;
      RGB Want;
      const char* Differs;
    } bases[] = {
        {"DeviceRGB", "ff0000", "0000ff", "00ff00", {127.5, 0, 127.5}, ""},
        {"DeviceGray", "00", "ff", "80", grey, ""},
        // mutool draws a reduced CMYK palette picture black.
        {"DeviceCMYK", "00000000", "ffffffff", "ff000000", grey, "mutool"},
    };
    for (const TBase& b : bases)
      kinds.push_back({std::to_string(bits) + "-bit palette over " + b.Name,
                       "/ColorSpace [/Indexed /" + std::string(b.Name) + " " + std::to_string(last) + " " +
                           Palette(last, b.A, b.B, b.Other) + "] /BitsPerComponent " + std::to_string(bits),
                       [bits, last](int N) { return Samples(N, N, 1, bits, Checks({0}, {uint32_t(last)})); },
                       nullptr, b.Want, b.Differs});
  }
  return kinds;
}

const char* CanvasName(rendertest::TCanvasKind K) {
  return K == rendertest::ckDeviceContext ? "device context" : K == rendertest::ckVectorGraphics ? "vector" : "cairo";
}

}  // namespace

TEST(ReducedPicture, EveryKindDrawnSmallerIsAveragedOnEveryCanvas) {
  for (const TKind& kind : Kinds()) {
    for (int n : kSizes) {
      SCOPED_TRACE(kind.Name + ", " + std::to_string(n) + " pixels");
      // The picture at each fraction of its size, side by side on a green
      // page, drawn in black (a stencil's paint).
      int x = 10, pageH = n / 2 + 20;
      std::string content = "0 1 0 rg 0 0 1000 1000 re f 0 0 0 rg";
      std::vector<std::array<int, 3>> placed;  // left, top (device), side
      for (int d : kDivisors) {
        const int side = n / d;
        content += " q " + std::to_string(side) + " 0 0 " + std::to_string(side) + " " + std::to_string(x) +
                   " 10 cm /Im Do Q";
        placed.push_back({x, pageH - 10 - side, side});
        x += side + 10;
      }
      std::vector<std::string> objects = {
          StreamObject("/Type /XObject /Subtype /Image /Width " + std::to_string(n) + " /Height " + std::to_string(n) +
                           " " + kind.Dict,
                       kind.Data(n))};
      if (kind.Mask) objects.push_back(kind.Mask(n));
      const std::string pdf = peerpages::PagePDF(x, pageH, content, objects);
      std::vector<std::pair<std::string, peerpages::Colour>> peers;
      for (auto& [tool, page] : peerpages::References(pdf, "reduced"))
        if (tool != kind.Differs && std::string(kind.Differs) != "both") peers.emplace_back(tool, std::move(page));
      for (auto canvas : {rendertest::ckDeviceContext, rendertest::ckVectorGraphics, rendertest::ckCairo}) {
        SCOPED_TRACE(CanvasName(canvas));
        int32_t refused = -1;
        std::string log;
        const auto ours = rendertest::RenderPageOne(pdf, canvas, refused, &log);
        ASSERT_TRUE(ours);
        EXPECT_EQ(refused, 0);
        EXPECT_EQ(log, "");
        for (size_t i = 0; i < placed.size(); ++i) {
          SCOPED_TRACE("1/" + std::to_string(kDivisors[i]));
          // The picture's inside, away from edges the canvases smooth.
          const auto [left, top, side] = placed[i];
          const int x0 = left + 2, y0 = top + 2, x1 = left + side - 2, y1 = top + side - 2;
          const TBoxStats got = BoxStats(
              [&](int X, int Y) {
                const plat::TColor c = ours->GetPixel(X, Y);
                return RGB{double(plat::GetRValue(c)), double(plat::GetGValue(c)), double(plat::GetBValue(c))};
              },
              x0, y0, x1, y1);
          EXPECT_LE(Far(got.Mean, kind.Want), 4) << Show(got.Mean) << " where " << Show(kind.Want) << " is wanted";
          // Averaged boxes of checks reduced by an odd factor alternate by
          // a ninth at most.
          EXPECT_LE(got.Spread, 20) << "mean " << Show(got.Mean);
          for (const auto& [tool, page] : peers) {
            SCOPED_TRACE(tool);
            ASSERT_EQ(page.W, ours->Width());
            const TBoxStats ref = BoxStats([&](int X, int Y) {
              const auto p = page.At(X, Y);
              return RGB{double(p[0]), double(p[1]), double(p[2])};
            }, x0, y0, x1, y1);
            EXPECT_LE(Far(got.Mean, ref.Mean), 6) << Show(got.Mean) << " against " << Show(ref.Mean);
          }
        }
      }
    }
  }
}
