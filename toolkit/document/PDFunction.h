// PDF functions as colour spaces read them: identity, sampled (type 0),
// exponential (2), stitching (3) and PostScript calculator (4, read but
// never valid). Functions are only read and evaluated, never written.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "PDObjectLayer.h"

namespace toolkit {

constexpr int32_t kMaxFunctionArity = 32;
using TznFunctionValues = std::array<double, kMaxFunctionArity>;

class TznPDFunction : public TznObject {
 public:
  virtual std::unique_ptr<TznPDFunction> Copy() const { return nullptr; }
  virtual int32_t GetType() const { return 0; }
  virtual void Evaluate(const TznFunctionValues& /*In*/, TznFunctionValues& /*Out*/) const {}
  virtual bool IsValid() const { return false; }

  int32_t GetInputCount() const { return M; }
  int32_t GetOutputCount() const { return N; }
  bool HasRange() const { return RangeSet; }

 protected:
  // Domain and Range of Dict; false when either is malformed.
  bool ReadDomainRange(TznPDDictionary* Dict);

  int32_t M = 0;
  int32_t N = 0;
  std::array<double, 2 * kMaxFunctionArity> Domain{};
  bool RangeSet = false;
  std::array<double, 2 * kMaxFunctionArity> Range{};
};

class TznPDIdentityFunction : public TznPDFunction {
 public:
  TznPDIdentityFunction();
  std::unique_ptr<TznPDFunction> Copy() const override { return std::make_unique<TznPDIdentityFunction>(); }
  void Evaluate(const TznFunctionValues& In, TznFunctionValues& Out) const override { Out = In; }
  bool IsValid() const override { return true; }
};

class TznPDSampledFunction : public TznPDFunction {
 public:
  bool Read(TznPDBaseObject* Obj);
  std::unique_ptr<TznPDFunction> Copy() const override { return std::make_unique<TznPDSampledFunction>(); }
  int32_t GetType() const override { return 1; }
  void Evaluate(const TznFunctionValues& In, TznFunctionValues& Out) const override;
  bool IsValid() const override { return Valid; }

 private:
  bool Valid = false;
  std::vector<int32_t> Size;
  std::vector<int64_t> IndexMultipliers;
  std::vector<double> Encode;
  std::vector<double> InputMultipliers;
  std::vector<double> Decode;
  std::vector<double> Samples;
};

class TznPDExponentialFunction : public TznPDFunction {
 public:
  bool Read(TznPDBaseObject* Obj);
  std::unique_ptr<TznPDFunction> Copy() const override { return std::make_unique<TznPDExponentialFunction>(); }
  int32_t GetType() const override { return 2; }
  void Evaluate(const TznFunctionValues& In, TznFunctionValues& Out) const override;
  bool IsValid() const override { return Valid; }

 private:
  bool Valid = false;
  std::vector<double> C0;
  std::vector<double> C1;
  double Exponent = 1;
};

class TznPDStitchingFunction : public TznPDFunction {
 public:
  bool Read(TznPDBaseObject* Obj, int32_t Depth);
  std::unique_ptr<TznPDFunction> Copy() const override { return std::make_unique<TznPDStitchingFunction>(); }
  int32_t GetType() const override { return 3; }
  void Evaluate(const TznFunctionValues& In, TznFunctionValues& Out) const override;
  bool IsValid() const override { return Valid; }

 private:
  bool Valid = false;
  std::vector<std::unique_ptr<TznPDFunction>> Functions;
  std::vector<double> Bounds;
  std::vector<double> Encode;
  std::vector<double> Scales;
};

class TznPDPostScriptFunction : public TznPDFunction {
 public:
  int32_t GetType() const override { return 4; }
};

// The function an object describes (a stream, a dictionary or the name
// /Identity); nullptr for anything else or a function that fails to read.
std::unique_ptr<TznPDFunction> CreateFunction(TznPDBaseObject* Obj);

}  // namespace toolkit
