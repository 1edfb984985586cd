// PDF functions (ISO 32000-1, 7.10): sampled (type 0), exponential (type 2),
// stitching (type 3) and PostScript calculator (type 4). They map m inputs
// to n outputs and serve as tint transforms of Separation and DeviceN
// spaces and as the colour functions of shadings.
//
// A function is read once from its dictionary or stream and evaluated any
// number of times. Malformed functions are refused by CreatePDFFunction
// (nullptr); an evaluation that cannot give finite numbers (a division by
// zero in a calculator program, a stack overflow) returns false and leaves
// the outputs empty. Nothing throws.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/CorvaneObjects.h"

namespace engine {

using TPDFDoubleArray = std::vector<double>;

// Given a reference, the object it refers to; when unset, references
// resolve through TPDFIndRef::Resolve.
using TPDFFindObjectEvent = std::function<TPDFObject*(TPDFIndRef* Ref)>;

class TPDFFunction {
 public:
  virtual ~TPDFFunction() = default;
  TPDFFunction(const TPDFFunction&) = delete;
  TPDFFunction& operator=(const TPDFFunction&) = delete;

  // Computes the outputs of Count inputs. Inputs are clamped to the Domain
  // and outputs to the Range (where there is one). False, with Outputs
  // empty, when the function cannot give finite outputs for these inputs.
  virtual bool Evaluate(const double* Inputs, size_t Count, TPDFDoubleArray& Outputs) = 0;
  bool Evaluate(const TPDFDoubleArray& Inputs, TPDFDoubleArray& Outputs) {
    return Evaluate(Inputs.data(), Inputs.size(), Outputs);
  }
  // One-input form; the last input and its outputs are kept, so asking for
  // the same value again costs nothing (tint transforms and shadings ask
  // for the same tints over and over).
  bool Evaluate1(double Input, TPDFDoubleArray& Outputs);

  int32_t FunctionType() const { return FunctionType_; }
  TPDFDictionary* Dictionary() const { return Dictionary_; }
  const TPDFDoubleArray& Domain() const { return Domain_; }
  const TPDFDoubleArray& Range() const { return Range_; }
  int32_t InputCount() const { return InputCount_; }
  int32_t OutputCount() const { return OutputCount_; }
  // How many colours a shading samples from this function: 2 by default,
  // Size[0] for a sampled function, two plus the sum of the parts for a
  // stitching function (bounded).
  int32_t SampleCount() const { return SampleCount_; }

  TPDFFindObjectEvent OnResolveReference;

 protected:
  TPDFFunction(int32_t Type, TPDFObject* Obj, const TPDFFindObjectEvent& Resolver);

  TPDFObject* ResolveObject(TPDFObject* Obj) const;
  // Empty unless the value is an array; items that are not numbers give 0.
  TPDFDoubleArray GetNumberArray(const char* Key) const;
  double GetNumber(const char* Key, double Default) const;
  int32_t GetInteger(const char* Key, int32_t Default) const;
  // Clamps X to input I's domain (no domain: unchanged).
  double ClampInput(double X, size_t I) const;
  // Clamps every output to its range pair; false when any is not finite.
  bool FinishOutputs(TPDFDoubleArray& Outputs) const;

  int32_t FunctionType_ = 0;
  TPDFDictionary* Dictionary_ = nullptr;
  std::string ProgramData_;  // decoded stream data; empty for a dictionary
  TPDFDoubleArray Domain_;
  TPDFDoubleArray Range_;
  int32_t InputCount_ = 0;
  int32_t OutputCount_ = 0;
  int32_t SampleCount_ = 2;

 private:
  bool CacheValid_ = false;
  bool CachedOk_ = false;
  double CachedInput_ = 0;
  TPDFDoubleArray CachedOutputs_;
};

// Reads a function from a dictionary or stream (a reference is resolved).
// nullptr for anything that is not a well-formed function of type 0, 2, 3
// or 4. The caller owns the result.
std::unique_ptr<TPDFFunction> CreatePDFFunction(TPDFObject* Obj, const TPDFFindObjectEvent& OnResolveReference);

// Reads a shading's or colour space's function entry: one function, or an
// array of one-output functions evaluated side by side (one output each).
// Input count is that of the parts (they must agree). nullptr when the
// entry is no function or any part fails.
std::unique_ptr<TPDFFunction> CreatePDFFunctionOrArray(TPDFObject* Obj, const TPDFFindObjectEvent& OnResolveReference);

}  // namespace engine
