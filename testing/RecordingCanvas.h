// A drawing target that records every call, for tests of code that paints.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "engine/canvas/CorvaneGenericCanvas.h"

namespace testsupport {

struct CanvasCall {
  std::string Op;             // "BeginPath", "MoveTo", ... as the canvas names them
  std::vector<double> Args;   // the coordinates in call order
};

class RecordingCanvas : public engine::TPDFGenericCanvas {
 public:
  void BeginPath() override { Add("BeginPath", {}); }
  void MoveTo(double X, double Y) override { Add("MoveTo", {X, Y}); }
  void LineTo(double X, double Y) override { Add("LineTo", {X, Y}); }
  void CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3) override {
    Add("CurveTo", {X1, Y1, X2, Y2, X3, Y3});
  }
  void QuadCurveTo(double CX, double CY, double X, double Y) override { Add("QuadCurveTo", {CX, CY, X, Y}); }
  void ClosePath() override { Add("ClosePath", {}); }
  void Stroke() override { Add("Stroke", {}); }
  void Fill() override { Add("Fill", {}); }
  void FillAndStroke() override { Add("FillAndStroke", {}); }
  void DrawGraphic(plat::TGraphic&, double X1, double Y1, double X2, double Y2, double X3, double Y3) override {
    Add("DrawGraphic", {X1, Y1, X2, Y2, X3, Y3});
  }

  // The calls as text, one per line: "MoveTo 1 2" (numbers as %g).
  std::string Text() const {
    std::string out;
    for (const auto& c : Calls) {
      out += c.Op;
      for (double v : c.Args) {
        char buf[32];
        std::snprintf(buf, sizeof buf, " %g", v);
        out += buf;
      }
      out += "\n";
    }
    return out;
  }

  std::vector<CanvasCall> Calls;

 private:
  void Add(const char* op, std::vector<double> args) { Calls.push_back({op, std::move(args)}); }
};

}  // namespace testsupport
