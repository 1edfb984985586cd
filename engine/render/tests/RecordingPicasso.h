// A canvas that records the calls the interpreter makes, for tests where
// the order of operations matters and pixels do not.
#pragma once

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "engine/render/CorvanePicasso.h"

namespace rendertest {

// Appends each overridden call, with its arguments as doubles, to one list in the order the calls
// arrive, which Text then prints in full or filtered by name. Path, paint and clip-restoring calls
// are only recorded, while line width, dash and fill rule also reach the base class so that its
// state stays current. Calls without an override here leave no entry.
class RecordingPicasso : public engine::TPDFPicasso {
 public:
  void BeginPath() override { Add("BeginPath"); }
  void MoveTo(double X, double Y) override { Add("MoveTo", {X, Y}); }
  void LineTo(double X, double Y) override { Add("LineTo", {X, Y}); }
  void CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3) override {
    Add("CurveTo", {X1, Y1, X2, Y2, X3, Y3});
  }
  void ClosePath() override { Add("ClosePath"); }
  void Stroke() override {
    // Recorded before the callback runs, so OnPaint finds this call as the last entry.
    Add("Stroke");
    if (OnPaint) OnPaint("Stroke");
  }
  void Fill() override {
    Add("Fill");
    if (OnPaint) OnPaint("Fill");
  }
  void FillAndStroke() override { Add("FillAndStroke"); }
  uint8_t BeginClip(uint8_t Rule) override {
    Add("BeginClip", {double(Rule)});
    return TPDFPicasso::BeginClip(Rule);
  }
  void EndPath() override { Add("EndPath"); }
  int32_t SaveClip() override {
    Add("SaveClip");
    // Handles count up from 1, so "RestoreClip 2" refers to the second SaveClip.
    return ++Clips;
  }
  void RestoreClip(int32_t Handle) override { Add("RestoreClip", {double(Handle)}); }
  void SetLineWidth(double Value) override {
    TPDFPicasso::SetLineWidth(Value);
    Add("SetLineWidth", {Value});
  }
  void SetDash(const std::vector<float>& Dashes, double Phase) override {
    TPDFPicasso::SetDash(Dashes, Phase);
    std::vector<double> args(Dashes.begin(), Dashes.end());
    // The phase goes last: dashes 3 and 2 with phase 1 print as "SetDash 3 2 1".
    args.push_back(Phase);
    Add("SetDash", args);
  }
  void SetFillRule(uint8_t Rule) override {
    TPDFPicasso::SetFillRule(Rule);
    Add("SetFillRule", {double(Rule)});
  }

  // The calls whose name is in Ops, as text: "MoveTo 1 2" (numbers as %g),
  // one per line; all calls when Ops is empty.
  std::string Text(const std::vector<std::string>& Ops = {}) const {
    std::string out;
    for (const auto& c : Calls) {
      // Names must match whole, so "Fill" does not select FillAndStroke.
      if (!Ops.empty() && std::find(Ops.begin(), Ops.end(), c.first) == Ops.end()) continue;
      out += c.first;
      for (double v : c.second) {
        char buf[32];
        // %g keeps six significant digits, so 1234567 prints as 1.23457e+06.
        std::snprintf(buf, sizeof buf, " %g", v);
        out += buf;
      }
      out += "\n";
    }
    return out;
  }

  std::vector<std::pair<std::string, std::vector<double>>> Calls;
  // May stay empty; Stroke and Fill call it, FillAndStroke does not.
  std::function<void(const std::string&)> OnPaint;
  int32_t Clips = 0;

 private:
  void Add(const char* Op, std::vector<double> Args = {}) { Calls.emplace_back(Op, std::move(Args)); }
};

}  // namespace rendertest
