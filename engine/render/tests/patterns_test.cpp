// Patterns and shadings read from dictionaries and rasterised: tiling
// geometry, the sampled axis colours (domain, colour spaces, function
// arrays), failing functions, mesh and patch decoding, extends, radial
// geometry and the shading's BBox.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>

#include "engine/render/CorvanePatterns.h"

using engine::TPDFDictionary;
using engine::TVRXPattern;

namespace {

// Packs values most significant bit first; Align pads to a byte.
struct Bits {
  std::string out;
  uint32_t acc = 0;
  int n = 0;
  Bits& Put(uint32_t v, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
      acc = (acc << 1) | ((v >> i) & 1);
      if (++n == 8) out += static_cast<char>(acc), acc = 0, n = 0;
    }
    return *this;
  }
  Bits& Align() {
    while (n) Put(0, 1);
    return *this;
  }
};

struct Fixture {
  Fixture() {
    s.OnResolveReference = [this](engine::TPDFIndRef*, int32_t n, int32_t) -> engine::TPDFObject* {
      auto it = objects.find(n);
      return it == objects.end() ? nullptr : it->second;
    };
  }
  TPDFDictionary* Dict(const std::string& Text) { return dynamic_cast<TPDFDictionary*>(s.ParseText(Text)); }
  engine::TPDFStream* Stream(const std::string& DictText, std::string Data) {
    return s.NewStreamFromData(std::move(Data), Dict(DictText));
  }
  std::unique_ptr<TVRXPattern> Load(TPDFDictionary* D, engine::TPDFObject* Source = nullptr) {
    auto p = std::make_unique<TVRXPattern>(&cm);
    p->LoadFromDictionary(D, Source ? Source : D);
    return p;
  }
  std::unique_ptr<TVRXPattern> LoadStream(engine::TPDFStream* S) {
    auto p = std::make_unique<TVRXPattern>(&cm);
    p->LoadFromDictionary(S->Dictionary(), S);
    return p;
  }

  engine::TPDFStructure s;
  std::map<int32_t, engine::TPDFObject*> objects;
  engine::TPDFSimpleColorManager cm;
};

// The pixel (X, Y) of a raster as R, G, B, A bytes.
struct Px {
  int r, g, b, a;
};
Px At(plat::TShadeRaster& R, int X, int Y) {
  const uint8_t* p = R.Bitmap.ScanLine(Y) + X * 4;
  return {p[2], p[1], p[0], p[3]};
}

// A raster of 100 x 100 pixels at the device origin.
#define RASTER(r)        \
  plat::TShadeRaster r;  \
  r.Allocate(0, 0, 100, 100)

const char* kRedBlue = "<< /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >>";

TEST(Patterns, TilingGeometry) {
  Fixture f;
  auto p = f.Load(f.Dict("<< /PatternType 1 /PaintType 2 /TilingType 1 /BBox [10 10 0 0] /Matrix [2 0 0 2 5 6] >>"));
  EXPECT_EQ(p->Kind(), engine::pkTiling);
  EXPECT_EQ(p->PaintType(), 2);
  // The box is put in order; missing steps are the box's size.
  EXPECT_EQ(p->BBoxValue(0), 0);
  EXPECT_EQ(p->BBoxValue(2), 10);
  EXPECT_EQ(p->StepValue(0), 10);
  EXPECT_EQ(p->StepValue(1), 10);
  EXPECT_EQ(p->StepValue(7), 1);
  EXPECT_EQ(p->MatrixValue(4), 5);
  EXPECT_EQ(p->MatrixValue(6), 0);

  auto neg = f.Load(f.Dict("<< /PatternType 1 /TilingType 2 /BBox [0 0 4 4] /XStep -6 /YStep 0 >>"));
  EXPECT_EQ(neg->Kind(), engine::pkTiling);
  EXPECT_EQ(neg->StepValue(0), 6);
  EXPECT_EQ(neg->StepValue(1), 4);

  for (const char* bad : {"<< /PatternType 1 /TilingType 1 >>", "<< /PatternType 1 /TilingType 4 /BBox [0 0 1 1] >>",
                          "<< /PatternType 1 /BBox [0 0 0 0] >>", "<< /PatternType 3 >>"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(f.Load(f.Dict(bad))->Kind(), engine::pkNothing);
  }
}

TEST(Patterns, AxialSamples) {
  struct Case {
    const char* name;
    std::string shading;
    int count;
    double first[3], last[3];
  } cases[] = {
      {"rgb exponential: red then blue",
       std::string("<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] /Function ") + kRedBlue + " >>", 2,
       {1, 0, 0}, {0, 0, 1}},
      {"grey is drawn too",
       "<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 1 0] /Function << /FunctionType 2 /Domain [0 1] "
       "/C0 [0] /C1 [1] /N 1 >> >>",
       2, {0, 0, 0}, {1, 1, 1}},
      {"the domain picks the middle of the function",
       "<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 1 0] /Domain [0.25 0.75] /Function << "
       "/FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >> >>",
       2, {0.25, 0.25, 0.25}, {0.75, 0.75, 0.75}},
      {"an array of one-output functions",
       "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] /Function [ << /FunctionType 2 /Domain [0 1] "
       "/C0 [0] /C1 [1] /N 1 >> << /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >> << /FunctionType 2 "
       "/Domain [0 1] /C0 [0.5] /C1 [0.5] /N 1 >> ] >>",
       2, {0, 1, 0.5}, {1, 0, 0.5}},
      // One sample is no axis; the ends are still sampled, without a
      // division by zero.
      {"a one-sample function",
       "<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 1 0] /Function << /FunctionType 0 /Domain [0 1] "
       "/Range [0 1] /Size [1] /BitsPerSample 8 >> >>",
       2, {0, 0, 0}, {0, 0, 0}},
      {"a stitching function of two parts: six samples",
       "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] /Function << /FunctionType 3 /Domain [0 1] "
       "/Bounds [0.5] /Encode [0 1 0 1] /Functions [" +
           std::string(kRedBlue) + " " + kRedBlue + "] >> >>",
       6, {1, 0, 0}, {0, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    auto p = f.Load(f.Dict(c.shading));
    ASSERT_EQ(p->Kind(), engine::pkAxial) << p->Problem();
    ASSERT_EQ(p->ColorCount(), c.count);
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(p->SampleColor(0, k), c.first[k], 1e-6);
      EXPECT_NEAR(p->SampleColor(c.count - 1, k), c.last[k], 1e-6);
    }
    EXPECT_EQ(p->SampleColor(c.count, 0), 0);
  }
}

TEST(Patterns, SeparationShadingSamplesThroughItsSpace) {
  Fixture f;
  auto p = f.Load(f.Dict(
      "<< /ShadingType 2 /ColorSpace [/Separation /Spot /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] "
      "/C1 [1 0 0 0] /N 1 >>] /Coords [0 0 1 0] /Function << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >> >>"));
  ASSERT_EQ(p->Kind(), engine::pkAxial) << p->Problem();
  double rgb[3];
  f.cm.CMYKToRGB(1, 0, 0, 0, rgb[0], rgb[1], rgb[2]);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(p->SampleColor(1, k), std::clamp(rgb[k], 0.0, 1.0), 1.0 / 255);
}

TEST(Patterns, UnpaintableShadingsPaintNothing) {
  const char* cases[] = {
      // No function, a function of the wrong input count, an unknown space.
      "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] >>",
      "<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [0 0 1 0 0 2] /Function << /FunctionType 4 /Domain [0 1 0 1] "
      "/Range [0 1 0 1 0 1] >> >>",
      "<< /ShadingType 2 /ColorSpace /NoSuchSpace /Coords [0 0 1 0] /Function << /FunctionType 2 /Domain [0 1] /C0 "
      "[0] /C1 [1] >> >>",
      // Coordinates that are not numbers; a negative radius; an unknown
      // type.
      "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 /a 1 0] /Function << /FunctionType 2 /Domain [0 1] /C0 "
      "[0 0 0] /C1 [1 1 1] >> >>",
      "<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [0 0 -1 0 0 2] /Function << /FunctionType 2 /Domain [0 1] "
      "/C0 [0 0 0] /C1 [1 1 1] >> >>",
      "<< /ShadingType 9 /ColorSpace /DeviceRGB >>",
  };
  for (const char* c : cases) {
    SCOPED_TRACE(c);
    Fixture f;
    auto p = f.Load(f.Dict(c));
    EXPECT_EQ(p->Kind(), engine::pkNothing);
    EXPECT_FALSE(p->Problem().empty());
    RASTER(r);
    EXPECT_FALSE(p->Rasterize(r, engine::TPDFMatrix()));
  }
}

TEST(Patterns, AxialExtendAndRadialGeometry) {
  Fixture f;
  // Axis from x = 25 to x = 75.
  for (bool extend : {false, true}) {
    SCOPED_TRACE(extend);
    auto p = f.Load(f.Dict(std::string("<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [25 0 75 0] /Extend [") +
                           (extend ? "true true" : "false false") + "] /Function " + kRedBlue + " >>"));
    RASTER(r);
    ASSERT_TRUE(p->Rasterize(r, engine::TPDFMatrix()));
    const Px mid = At(r, 50, 50), before = At(r, 5, 50), after = At(r, 95, 50);
    EXPECT_NEAR(mid.r, 128, 3);
    EXPECT_NEAR(mid.b, 128, 3);
    EXPECT_EQ(before.a, extend ? 255 : 0);
    EXPECT_EQ(after.a, extend ? 255 : 0);
    if (extend) {
      EXPECT_EQ(before.r, 255);
      EXPECT_EQ(after.b, 255);
    }
  }
  // Circles of radius 10 and 40 about (50, 50); only the outer end extends.
  auto rad = f.Load(f.Dict(std::string("<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [50 50 10 50 50 40] "
                                       "/Extend [false true] /Function ") +
                           kRedBlue + " >>"));
  RASTER(r);
  ASSERT_TRUE(rad->Rasterize(r, engine::TPDFMatrix()));
  EXPECT_EQ(At(r, 50, 50).a, 0);          // inside the start circle
  EXPECT_NEAR(At(r, 75, 50).r, 128, 6);   // half way: radius 25
  EXPECT_EQ(At(r, 99, 99).b, 255);        // beyond the end circle
  // A matrix moves the shading: scaled by 2, the half-way ring is at 50.
  plat::TShadeRaster r2;
  r2.Allocate(0, 0, 200, 200);
  ASSERT_TRUE(rad->Rasterize(r2, engine::TPDFMatrix{2, 0, 0, 2, 0, 0}));
  EXPECT_NEAR(At(r2, 150, 100).r, 128, 6);
}

TEST(Patterns, ShadingBBoxAndFunctionBased) {
  Fixture f;
  f.objects[7] = f.Stream("<< /FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1] >>", "{ 0 }");
  auto p = f.Load(f.Dict("<< /ShadingType 1 /ColorSpace /DeviceRGB /Domain [0 1 0 1] /Matrix [100 0 0 100 0 0] "
                    "/BBox [0 0 50 100] /Function 7 0 R >>"));
  ASSERT_EQ(p->Kind(), engine::pkShading) << p->Problem();
  RASTER(r);
  ASSERT_TRUE(p->Rasterize(r, engine::TPDFMatrix()));
  // f(x, y) = (x, y, 0) at the pixel centre (20.5, 80.5).
  EXPECT_NEAR(At(r, 20, 80).r, 52, 2);
  EXPECT_NEAR(At(r, 20, 80).g, 205, 2);
  EXPECT_EQ(At(r, 70, 80).a, 0);  // outside the BBox
}

TEST(Patterns, TriangleMeshesAndLattices) {
  Fixture f;
  // Free-form: a triangle, then one more across its edge bc (flag 1).
  Bits b;
  auto vertex = [&](int flag, int x, int y, int r, int g, int bl) {
    b.Put(flag, 8).Put(x, 8).Put(y, 8).Put(r, 8).Put(g, 8).Put(bl, 8).Align();
  };
  vertex(0, 0, 0, 255, 0, 0);
  vertex(0, 100, 0, 255, 0, 0);
  vertex(0, 0, 100, 255, 0, 0);
  vertex(1, 100, 100, 0, 0, 255);
  const std::string head = "/ColorSpace /DeviceRGB /BitsPerCoordinate 8 /BitsPerComponent 8 /Decode [0 255 0 255 0 1 0 1 0 1]";
  auto tri = f.LoadStream(f.Stream("<< /ShadingType 4 /BitsPerFlag 8 " + head + " >>", b.out));
  ASSERT_EQ(tri->Kind(), engine::pkShading) << tri->Problem();
  RASTER(r);
  ASSERT_TRUE(tri->Rasterize(r, engine::TPDFMatrix()));
  EXPECT_EQ(At(r, 10, 10).r, 255);
  EXPECT_GT(At(r, 95, 95).b, 200);

  // Cut short inside the last vertex: the whole triangle stays.
  auto cut = f.LoadStream(f.Stream("<< /ShadingType 4 /BitsPerFlag 8 " + head + " >>", b.out.substr(0, 20)));
  EXPECT_EQ(cut->Kind(), engine::pkShading);
  // Flag widths outside 2..8 are refused.
  auto badFlag = f.LoadStream(f.Stream("<< /ShadingType 4 /BitsPerFlag 1 " + head + " >>", b.out));
  EXPECT_EQ(badFlag->Kind(), engine::pkNothing);

  // Lattice of two rows of two: one grey ramp from black to white across.
  Bits l;
  for (auto [x, y, g] : {std::tuple{0, 0, 0}, {100, 0, 255}, {0, 100, 0}, {100, 100, 255}})
    l.Put(x, 8).Put(y, 8).Put(g, 8).Align();
  auto lat = f.LoadStream(f.Stream("<< /ShadingType 5 /ColorSpace /DeviceGray /BitsPerCoordinate 8 "
                                   "/BitsPerComponent 8 /VerticesPerRow 2 /Decode [0 255 0 255 0 1] >>",
                                   l.out));
  ASSERT_EQ(lat->Kind(), engine::pkShading) << lat->Problem();
  RASTER(rl);
  ASSERT_TRUE(lat->Rasterize(rl, engine::TPDFMatrix()));
  EXPECT_NEAR(At(rl, 50, 30).g, 129, 3);
  auto oneRow = f.LoadStream(f.Stream("<< /ShadingType 5 /ColorSpace /DeviceGray /BitsPerCoordinate 8 "
                                      "/BitsPerComponent 8 /VerticesPerRow 1 /Decode [0 255 0 255 0 1] >>",
                                      l.out));
  EXPECT_EQ(oneRow->Kind(), engine::pkNothing);
}

TEST(Patterns, PatchesShareEdges) {
  Fixture f;
  // A square Coons patch 0..50 with straight edges, then a second patch
  // sharing its right edge (flag 2 takes p33 p32 p31 p30 and colours 3, 4).
  Bits b;
  const int pts[12][2] = {{0, 0}, {0, 17}, {0, 33}, {0, 50}, {17, 50}, {33, 50},
                          {50, 50}, {50, 33}, {50, 17}, {50, 0}, {33, 0}, {17, 0}};
  b.Put(0, 8);
  for (auto& p : pts) b.Put(p[0], 8).Put(p[1], 8);
  for (int c : {0, 0, 255, 255}) b.Put(c, 8);
  b.Align();
  b.Put(2, 8);
  const int more[8][2] = {{67, 50}, {83, 50}, {100, 50}, {100, 33}, {100, 17}, {100, 0}, {83, 0}, {67, 0}};
  for (auto& p : more) b.Put(p[0], 8).Put(p[1], 8);
  for (int c : {0, 0}) b.Put(c, 8);
  b.Align();
  auto p = f.LoadStream(f.Stream("<< /ShadingType 6 /ColorSpace /DeviceGray /BitsPerCoordinate 8 /BitsPerComponent 8 "
                                 "/BitsPerFlag 8 /Decode [0 255 0 255 0 1] >>",
                                 b.out));
  ASSERT_EQ(p->Kind(), engine::pkShading) << p->Problem();
  RASTER(r);
  ASSERT_TRUE(p->Rasterize(r, engine::TPDFMatrix()));
  // Black on the left edge, white along the shared edge, black again on
  // the far right.
  EXPECT_LT(At(r, 2, 25).g, 20);
  EXPECT_GT(At(r, 50, 25).g, 235);
  EXPECT_LT(At(r, 97, 25).g, 20);
  EXPECT_EQ(At(r, 50, 80).a, 0);
  // Moved by (0.5, 0.25) pixels the outline is anti-aliased by the share of
  // each pixel it covers, while the seams between the first patch's
  // triangles stay opaque. (The second patch is folded, p13 far from p03:
  // only its fold lines are covered there, so it is left out.)
  RASTER(shifted);
  ASSERT_TRUE(p->Rasterize(shifted, engine::TPDFMatrix{1, 0, 0, 1, 0.5, 0.25}));
  EXPECT_NEAR(At(shifted, 0, 25).a, 128, 2);    // left edge through the middle
  EXPECT_NEAR(At(shifted, 25, 0).a, 191, 2);    // three quarters of row 0
  EXPECT_NEAR(At(shifted, 25, 50).a, 64, 2);    // a quarter of row 50, centre outside
  // That pixel takes the colour of the patch's nearest point.
  EXPECT_NEAR(At(shifted, 25, 50).g * 255 / At(shifted, 25, 50).a, At(shifted, 25, 49).g, 8);
  EXPECT_NEAR(At(shifted, 0, 0).a, 96, 2);      // corner: half of three quarters
  EXPECT_EQ(At(shifted, 25, 51).a, 0);
  int holes = 0;
  for (int y = 1; y < 50; ++y)
    for (int x = 1; x < 50; ++x) holes += At(shifted, x, y).a != 255;
  EXPECT_EQ(holes, 0);
  // A first patch that claims a shared edge has nothing to share.
  Bits bad;
  bad.Put(1, 8).Align();
  auto none = f.LoadStream(f.Stream("<< /ShadingType 7 /ColorSpace /DeviceGray /BitsPerCoordinate 8 "
                                    "/BitsPerComponent 8 /BitsPerFlag 8 /Decode [0 255 0 255 0 1] >>",
                                    bad.out + std::string(64, '\0')));
  EXPECT_EQ(none->Kind(), engine::pkNothing);
}

}  // namespace

TEST(Patterns, FoldedPatchShowsTheLargerV) {
  // A tensor patch folded along its diagonal: x = 50 (u + v) and
  // y = 100 (u - v)^2 map (u, v) and (v, u) to one point. Grey follows u,
  // so the point reached from (0.8, 0.2) and (0.2, 0.8), (50, 36), must
  // show u = 0.2, the one of larger v (ISO 32000-1, 8.7.4.5.7).
  const double third[4] = {0, 1.0 / 3, 2.0 / 3, 1}, square[4] = {0, 0, 1.0 / 3, 1};
  const int order[16] = {0, 1, 2, 3, 7, 11, 15, 14, 13, 12, 8, 4, 5, 6, 10, 9};
  Bits b;
  b.Put(0, 8);
  for (int g : order) {
    const int i = g / 4, j = g % 4;
    const double x = 50 * (third[i] + third[j]);
    const double y = 100 * (square[i] + square[j] - 2 * third[i] * third[j]);
    // Decode [0 6553.5 -50 6503.5]: tenths, y raised by 50.
    b.Put(static_cast<uint32_t>(std::lround(x * 10)), 16).Put(static_cast<uint32_t>(std::lround((y + 50) * 10)), 16);
  }
  for (int c : {0, 0, 255, 255}) b.Put(c, 8);
  b.Align();
  Fixture f;
  auto p = f.LoadStream(f.Stream("<< /ShadingType 7 /ColorSpace /DeviceGray /BitsPerCoordinate 16 /BitsPerComponent 8 "
                                 "/BitsPerFlag 8 /Decode [0 6553.5 -50 6503.5 0 1] >>",
                                 b.out));
  ASSERT_EQ(p->Kind(), engine::pkShading) << p->Problem();
  RASTER(r);
  ASSERT_TRUE(p->Rasterize(r, engine::TPDFMatrix()));
  EXPECT_NEAR(At(r, 50, 36).g, 51, 12);
  // Likewise (50, 64), from (0.9, 0.1) and (0.1, 0.9), shows u = 0.1.
  EXPECT_NEAR(At(r, 50, 63).g, 27, 12);
}
