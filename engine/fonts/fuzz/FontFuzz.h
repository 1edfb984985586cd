// What the font engine's fuzz targets share: the input's first byte chooses
// how the rest is used, and glyphs are drawn on a canvas that only counts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/canvas/CorvaneGenericCanvas.h"

namespace fontfuzz {

// Byte 0 of a fuzz input is the target's mode; the rest is its data. False
// for an empty input, which no target reads.
inline bool SplitInput(const uint8_t* bytes, size_t size, uint8_t& mode, std::string& data) {
  if (size < 1) return false;
  mode = bytes[0];
  data.assign(reinterpret_cast<const char*>(bytes + 1), size - 1);
  return true;
}

// Counts path calls; drawing is only replayed.
class NullCanvas : public engine::TPDFGenericCanvas {
 public:
  size_t calls = 0;
  void BeginPath() override { ++calls; }
  void MoveTo(double, double) override { ++calls; }
  void LineTo(double, double) override { ++calls; }
  void CurveTo(double, double, double, double, double, double) override { ++calls; }
  void QuadCurveTo(double, double, double, double) override { ++calls; }
  void ClosePath() override { ++calls; }
  void Stroke() override {}
  void Fill() override {}
  void FillAndStroke() override {}
  void DrawGraphic(plat::TGraphic&, double, double, double, double, double, double) override {}
};

}  // namespace fontfuzz
