/*
 * Builds PDF functions from their objects and evaluates them: sampled tables, power curves,
 * stitched intervals and small stack programs. CreateAt resolves the object and picks a class by
 * FunctionType; the base constructor loads Domain, Range and the stream data, and the class's Read
 * checks the rest. A function whose Read fails is not handed out, so Evaluate relies on the sizes
 * Read has established. The four types clamp their inputs to Domain and pass their results through
 * FinishOutputs. Evaluation changes members (the calculator's stack, the cache of Evaluate1), so
 * one object must not serve two evaluations at the same time.
 */
#include "engine/render/CorvaneFunctions.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/core/CorvaneNumbers.h"
#include "engine/render/RenderLimits.h"

namespace engine {

namespace {

// A stream is tested first and yields its own dictionary, so callers can read keys the same way
// from sampled and calculator functions (streams) and from plain dictionaries. Anything else gives
// nullptr.
TPDFDictionary* DictOf(TPDFObject* Obj) {
  if (auto* s = dynamic_cast<TPDFStream*>(Obj)) return s->Dictionary();
  return dynamic_cast<TPDFDictionary*>(Obj);
}

// Maps X linearly from X0..X1 to Y0..Y1 without clamping. An interval of no width gives Y0 instead
// of dividing by zero, which stitching needs when two bounds coincide.
double Interpolate(double X, double X0, double X1, double Y0, double Y1) {
  return X1 == X0 ? Y0 : Y0 + (X - X0) * (Y1 - Y0) / (X1 - X0);
}

// Reads Bits bits (1..32) at bit Offset, most significant bit first; bytes
// past the end of Data read as 0.
uint32_t ReadBits(const std::string& Data, uint64_t Offset, int32_t Bits) {
  const uint64_t size = Data.size();
  auto byteAt = [&](uint64_t i) -> uint32_t { return i < size ? static_cast<unsigned char>(Data[i]) : 0u; };
  // Whole bytes on a byte boundary are joined directly; other widths, and samples that start
  // inside a byte, take the bit loop below. For example 4 bits at offset 4 of the byte 0xA7 give
  // 7.
  if ((Offset & 7) == 0 && (Bits & 7) == 0) {
    uint32_t v = 0;
    for (int32_t i = 0; i < Bits / 8; ++i) v = (v << 8) | byteAt(Offset / 8 + static_cast<uint64_t>(i));
    return v;
  }
  uint32_t v = 0;
  for (int32_t i = 0; i < Bits; ++i) {
    const uint64_t bit = Offset + static_cast<uint64_t>(i);
    v = (v << 1) | ((byteAt(bit / 8) >> (7 - bit % 8)) & 1u);
  }
  return v;
}

// How many functions one CreatePDFFunction may read in all (stitching
// functions nest and may share their parts).
struct TBuild {
  TPDFFindObjectEvent Resolver;
  int32_t Budget = kMaxFunctionParts;
};

// Declared ahead because a stitching function creates its parts through CreateAt, which in turn
// creates stitching functions.
std::unique_ptr<TPDFFunction> CreateAt(TPDFObject* Obj, TBuild& Build, int32_t Depth);

// ---------------------------------------------------------------- type 0

class TPDFType0Function final : public TPDFFunction {
 public:
  TPDFType0Function(TPDFObject* Obj, const TPDFFindObjectEvent& Resolver) : TPDFFunction(0, Obj, Resolver) {}

  // Validates the table's layout and fills in defaults. Evaluate does no checks of its own on
  // Size_, Strides_, Encode_ or Decode_, so it must run only after this has returned true.
  bool Read() {
    // The upper limit on inputs also protects Evaluate, whose local arrays hold kMaxSampledInputs
    // entries. The output count comes from Range, so a sampled function without a Range is
    // refused.
    if (InputCount_ < 1 || InputCount_ > kMaxSampledInputs || OutputCount_ < 1) return false;
    for (int32_t i = 0; i < InputCount_; ++i)
      if (!(Domain_[2 * i] < Domain_[2 * i + 1])) return false;
    const TPDFDoubleArray size = GetNumberArray("Size");
    if (size.size() < static_cast<size_t>(InputCount_)) return false;
    // Strides count samples, with the outputs of one grid point side by side and the first input
    // varying fastest. Size [4 3] with 2 outputs gives strides 2 and 8 and a total of 24.
    uint64_t total = static_cast<uint64_t>(OutputCount_);
    for (int32_t i = 0; i < InputCount_; ++i) {
      const double s = std::nearbyint(size[i]);
      if (!(s >= 1) || s > kMaxFunctionSamples) return false;
      Size_.push_back(static_cast<int32_t>(s));
      Strides_.push_back(total);
      total *= static_cast<uint64_t>(s);
      // Checked after each factor, so the product is stopped as soon as it passes the limit and
      // cannot grow through the remaining inputs.
      if (total > static_cast<uint64_t>(kMaxFunctionSamples)) return false;
    }
    Bits_ = GetInteger("BitsPerSample", 0);
    if (Bits_ != 1 && Bits_ != 2 && Bits_ != 4 && Bits_ != 8 && Bits_ != 12 && Bits_ != 16 && Bits_ != 24 &&
        Bits_ != 32)
      return false;
    Order_ = GetInteger("Order", 1);
    Encode_ = GetNumberArray("Encode");
    // GetNumberArray replaces non-finite entries by 0, so a NaN here can only mean a missing
    // entry. An input with half a pair or none gets the default 0..Size-1, which maps its domain
    // onto the whole table.
    Encode_.resize(2 * static_cast<size_t>(InputCount_), std::numeric_limits<double>::quiet_NaN());
    for (int32_t i = 0; i < InputCount_; ++i) {
      if (std::isnan(Encode_[2 * i]) || std::isnan(Encode_[2 * i + 1]))
        Encode_[2 * i] = 0, Encode_[2 * i + 1] = Size_[i] - 1;
    }
    Decode_ = GetNumberArray("Decode");
    if (Decode_.size() < 2 * static_cast<size_t>(OutputCount_)) {
      // An odd trailing number is dropped, and the missing pairs come from Range. With two outputs
      // and three Decode numbers, the first pair is kept and the second is the second pair of
      // Range.
      const size_t have = Decode_.size() & ~size_t(1);
      Decode_.resize(2 * static_cast<size_t>(OutputCount_));
      for (size_t k = have; k < Decode_.size(); ++k) Decode_[k] = Range_[k];
    }
    for (double v : Encode_)
      if (!std::isfinite(v)) return false;
    for (double v : Decode_)
      if (!std::isfinite(v)) return false;
    MaxSample_ = Bits_ == 32 ? 4294967295.0 : static_cast<double>((uint64_t(1) << Bits_) - 1);
    // Only the first input's size counts here, raised to at least 2 and limited to
    // kMaxShadingSamples.
    SampleCount_ = std::clamp(Size_[0], 2, kMaxShadingSamples);
    return true;
  }

  // Finds the table cell around the inputs, blends its samples and decodes the blend. Decoding
  // last gives the same result as decoding every sample, because the Decode mapping is linear.
  bool Evaluate(const double* Inputs, size_t Count, TPDFDoubleArray& Outputs) override {
    Outputs.clear();
    const size_t m = static_cast<size_t>(InputCount_), n = static_cast<size_t>(OutputCount_);
    // Position of each input in sample space, split into a base sample and
    // the fraction towards the next one.
    double frac[kMaxSampledInputs];
    uint64_t base = 0;
    uint32_t moving = 0;  // inputs with a fraction
    int32_t movingIndex[kMaxSampledInputs];
    for (size_t i = 0; i < m; ++i) {
      // A missing or non-finite input is taken as the lower end of its domain.
      const double x = ClampInput(i < Count && std::isfinite(Inputs[i]) ? Inputs[i] : Domain_[2 * i], i);
      // With Domain [0 1], Encode [0 4] and five samples, x = 0.3 gives e = 1.2: base sample 1 and
      // fraction 0.2 towards sample 2.
      double e = Interpolate(x, Domain_[2 * i], Domain_[2 * i + 1], Encode_[2 * i], Encode_[2 * i + 1]);
      e = std::clamp(std::isfinite(e) ? e : 0.0, 0.0, static_cast<double>(Size_[i] - 1));
      double whole = std::floor(e);
      double f = e - whole;
      // On the last sample there is no next one. Clearing the fraction keeps the blend below from
      // stepping past the end of this dimension into other samples.
      if (whole >= Size_[i] - 1) whole = Size_[i] - 1, f = 0;
      base += static_cast<uint64_t>(whole) * Strides_[i];
      frac[i] = f;
      // Inputs that lie exactly on a sample are left out, so the corner loop doubles only for the
      // others: three inputs with one between samples cost 2 corners instead of 8.
      if (f > 0) movingIndex[moving++] = static_cast<int32_t>(i);
    }
    Outputs.assign(n, 0.0);
    // The cubic needs a single input that lies between samples and a table of at least three;
    // every other case, whatever its Order, is interpolated linearly.
    if (Order_ == 3 && m == 1 && moving == 1 && Size_[0] >= 3) {
      // Cubic through the four neighbouring samples (Catmull-Rom), ends
      // repeated at the borders.
      const int64_t i0 = static_cast<int64_t>(base / Strides_[0]);
      const double t = frac[0];
      for (size_t k = 0; k < n; ++k) {
        double p[4];
        for (int j = 0; j < 4; ++j) {
          const int64_t idx = std::clamp<int64_t>(i0 - 1 + j, 0, Size_[0] - 1);
          p[j] = Sample(static_cast<uint64_t>(idx) * Strides_[0] + k);
        }
        // The curve passes through p[1] at t = 0 and p[2] at t = 1 but can overshoot between them:
        // samples 0 1 1 0 at t = 0.5 give 1.125. FinishOutputs then brings the decoded value back
        // into Range.
        const double v = p[1] + 0.5 * t *
                                    (p[2] - p[0] +
                                     t * (2 * p[0] - 5 * p[1] + 4 * p[2] - p[3] + t * (3 * (p[1] - p[2]) + p[3] - p[0])));
        Outputs[k] = Decoded(v, k);
      }
      return FinishOutputs(Outputs);
    }
    // Multilinear interpolation over the corners of the cell.
    for (uint32_t corner = 0; corner < (1u << moving); ++corner) {
      // Bit j of corner tells whether the j-th moving input takes its next sample or its base one,
      // and the weight is the product of the shares. Fractions 0.25 and 0.5 give the weights
      // 0.375, 0.125, 0.375 and 0.125, which add up to 1. With no moving input the single corner
      // is the sample itself.
      double w = 1;
      uint64_t index = base;
      for (uint32_t j = 0; j < moving; ++j) {
        const int32_t i = movingIndex[j];
        if (corner & (1u << j)) {
          w *= frac[i];
          index += Strides_[i];
        } else {
          w *= 1 - frac[i];
        }
      }
      if (w == 0) continue;
      for (size_t k = 0; k < n; ++k) Outputs[k] += w * Sample(index + k);
    }
    for (size_t k = 0; k < n; ++k) Outputs[k] = Decoded(Outputs[k], k);
    return FinishOutputs(Outputs);
  }

 private:
  double Sample(uint64_t Index) const {
    // Samples follow one another as one run of bits, with no padding between rows. A table shorter
    // than Size promises reads as 0 at its end, which decodes to the lower Decode value.
    return ReadBits(ProgramData_, Index * static_cast<uint64_t>(Bits_), Bits_);
  }
  // Maps 0..MaxSample_ onto the Decode pair: an 8-bit sample of 255 with Decode [-1 1] gives 1,
  // and 0 gives -1.
  double Decoded(double S, size_t K) const { return Interpolate(S, 0, MaxSample_, Decode_[2 * K], Decode_[2 * K + 1]); }

  std::vector<int32_t> Size_;
  std::vector<uint64_t> Strides_;
  int32_t Bits_ = 0;
  int32_t Order_ = 1;
  double MaxSample_ = 1;
  TPDFDoubleArray Encode_, Decode_;
};

// ---------------------------------------------------------------- type 2

class TPDFType2Function final : public TPDFFunction {
 public:
  TPDFType2Function(TPDFObject* Obj, const TPDFFindObjectEvent& Resolver) : TPDFFunction(2, Obj, Resolver) {}

  // C0 and C1 decide the number of outputs, not Range. If one is missing it takes the length of
  // the other, and with both missing the function has one output running from 0 to 1.
  bool Read() {
    C0_ = GetNumberArray("C0");
    C1_ = GetNumberArray("C1");
    const bool has0 = !C0_.empty(), has1 = !C1_.empty();
    if (has0 && has1 && C0_.size() != C1_.size()) return false;
    const size_t n = has0 ? C0_.size() : has1 ? C1_.size() : 1;
    if (n > static_cast<size_t>(kMaxFunctionOutputs)) return false;
    if (!has0) C0_.assign(n, 0.0);
    if (!has1) C1_.assign(n, 1.0);
    N_ = GetNumber("N", 1);
    if (!std::isfinite(N_)) return false;
    // Replaces the count the base constructor took from Range, which may be absent for this type.
    OutputCount_ = static_cast<int32_t>(n);
    return true;
  }

  bool Evaluate(const double* Inputs, size_t Count, TPDFDoubleArray& Outputs) override {
    Outputs.clear();
    double x = Count > 0 && std::isfinite(Inputs[0]) ? Inputs[0] : 0;
    x = ClampInput(x, 0);
    // pow(x, 1) is x exactly; the common linear case skips the call.
    const double p = N_ == 1 ? x : std::pow(x, N_);
    Outputs.resize(C0_.size());
    // With C0 [1 0], C1 [0 0.5], N = 2 and x = 0.5, p is 0.25 and the outputs are 0.75 and 0.125.
    for (size_t i = 0; i < C0_.size(); ++i) Outputs[i] = C0_[i] + p * (C1_[i] - C0_[i]);
    return FinishOutputs(Outputs);
  }

 private:
  TPDFDoubleArray C0_, C1_;
  double N_ = 1;
};

// ---------------------------------------------------------------- type 3

class TPDFType3Function final : public TPDFFunction {
 public:
  TPDFType3Function(TPDFObject* Obj, const TPDFFindObjectEvent& Resolver) : TPDFFunction(3, Obj, Resolver) {}

  // Reads the parts first, since their number fixes how many bounds and encode pairs are needed.
  // Depth and the shared budget in Build are passed on, so functions nested in themselves come to
  // an end.
  bool Read(TBuild& Build, int32_t Depth) {
    if (Domain_.size() < 2 || !(Domain_[0] <= Domain_[1])) return false;
    auto* list = dynamic_cast<TPDFArray*>(ResolveObject(Dictionary_->GetValue("Functions", false)));
    if (!list || list->Count() < 1) return false;
    // Summed in 64 bits because many parts could overflow an int32_t; the total is cut to
    // kMaxShadingSamples before it is stored.
    int64_t samples = 2;
    for (int32_t i = 0; i < list->Count(); ++i) {
      std::unique_ptr<TPDFFunction> f = CreateAt(list->ItemAt(i), Build, Depth + 1);
      if (!f || f->InputCount() > 1) return false;
      if (i == 0) OutputCount_ = f->OutputCount();
      // All parts must agree with the first, so the number of outputs does not depend on the
      // interval an input falls in.
      if (f->OutputCount() != OutputCount_) return false;
      samples += f->SampleCount();
      Parts_.push_back(std::move(f));
    }
    const size_t k = Parts_.size();
    Bounds_ = GetNumberArray("Bounds");
    if (Bounds_.size() < k - 1) return false;
    Bounds_.resize(k - 1);
    // With the end of the domain appended, Bounds_[i] is the upper end of part i for the last part
    // too. Surplus bounds have been cut off just before, so Bounds_ and Parts_ have the same
    // length.
    Bounds_.push_back(Domain_[1]);
    for (double b : Bounds_)
      if (!std::isfinite(b)) return false;
    Encode_ = GetNumberArray("Encode");
    const size_t have = Encode_.size() & ~size_t(1);
    Encode_.resize(2 * k);
    // Missing pairs become 0 1: even positions get 0 and odd ones 1.
    for (size_t i = have; i < 2 * k; ++i) Encode_[i] = i % 2;
    SampleCount_ = static_cast<int32_t>(std::min<int64_t>(samples, kMaxShadingSamples));
    return true;
  }

  bool Evaluate(const double* Inputs, size_t Count, TPDFDoubleArray& Outputs) override {
    Outputs.clear();
    const double x = ClampInput(Count > 0 && std::isfinite(Inputs[0]) ? Inputs[0] : Domain_[0], 0);
    // The first interval that holds x; at a bound the lower one wins.
    size_t i = 0;
    while (i + 1 < Bounds_.size() && x > Bounds_[i]) ++i;
    // The lower end of part i is the bound before it, or the start of the domain for the first
    // part.
    const double lower = i == 0 ? Domain_[0] : Bounds_[i - 1];
    // With Domain [0 1], Bounds [0.5] and Encode [0 1 1 0], x = 0.75 falls in part 1 and becomes 1
    // + 0.25 * -1 / 0.5 = 0.5. A reversed pair thus runs its part backwards.
    const double e = Interpolate(x, lower, Bounds_[i], Encode_[2 * i], Encode_[2 * i + 1]);
    if (!Parts_[i]->Evaluate(&e, 1, Outputs)) return false;
    // The part has already applied its own Range; this applies the stitching function's Range on
    // top.
    return FinishOutputs(Outputs);
  }

 private:
  std::vector<std::unique_ptr<TPDFFunction>> Parts_;
  TPDFDoubleArray Bounds_, Encode_;
};

// ---------------------------------------------------------------- type 4

class TPDFType4Function final : public TPDFFunction {
 public:
  TPDFType4Function(TPDFObject* Obj, const TPDFFindObjectEvent& Resolver) : TPDFFunction(4, Obj, Resolver) {}

  // Translates the program text into instruction lists once, so Evaluate does not touch the text
  // again.
  bool Read() {
    const std::string& text = ProgramData_;
    size_t pos = 0;
    std::string token;
    // The program is the first procedure; anything after it is ignored.
    while (NextToken(text, pos, token) && token != "{") {
    }
    // NextToken empties the token at the end of the text, so a program without any opening brace,
    // or an empty one, ends up here.
    if (token != "{") return false;
    Procs_.emplace_back();
    return Parse(text, pos, 0, 0);
  }

  bool Evaluate(const double* Inputs, size_t Count, TPDFDoubleArray& Outputs) override {
    Outputs.clear();
    // Every evaluation starts on an empty stack.
    Stack_.clear();
    Steps_ = 0;
    for (size_t i = 0; i < Count; ++i) {
      const double x = std::isfinite(Inputs[i]) ? Inputs[i] : 0;
      // Inputs are pushed in order, leaving the last one on top. Inputs beyond the Domain pairs
      // are pushed unclamped.
      if (!Push({ClampInput(x, i), kReal})) return false;
    }
    if (!Run(0)) return false;
    // Without a Range the whole remaining stack is the result, and its size can differ from one
    // evaluation to the next.
    const size_t n = OutputCount_ > 0 ? static_cast<size_t>(OutputCount_) : Stack_.size();
    Outputs.assign(n, 0.0);
    // The top of the stack is the last output, so they are filled from the end. With three
    // outputs, a stack of 9 1 2 3 gives 1 2 3 and leaves the 9 unused, while a lone 4 gives 0 0 4.
    for (size_t k = n; k-- > 0;) {
      if (Stack_.empty()) break;  // too few results: the rest stay 0
      if (Stack_.back().Type == kProc) return Outputs.clear(), false;
      Outputs[k] = Stack_.back().V;
      Stack_.pop_back();
    }
    return FinishOutputs(Outputs);
  }

 private:
  enum TType : uint8_t { kInt, kReal, kBool, kProc };
  // V holds the number itself, 1 or 0 for a boolean, or the index into Procs_ for a procedure.
  struct TValue {
    double V;
    TType Type;
  };
  enum TOp : uint8_t {
    opNumber, opProc, opAdd, opSub, opMul, opDiv, opIdiv, opMod, opNeg, opAbs, opCeiling, opFloor, opRound,
    opTruncate, opCvi, opCvr, opSqrt, opSin, opCos, opAtan, opExp, opLn, opLog, opEq, opNe, opGt, opGe, opLt,
    opLe, opAnd, opOr, opXor, opNot, opBitshift, opTrue, opFalse, opPop, opExch, opDup, opCopy, opIndex, opRoll,
    opIf, opIfelse
  };
  struct TInstr {
    TOp Op;
    TValue Value;  // opNumber: the number; opProc: the procedure's index
  };

  static bool IsWhite(char c) { return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }

  // Braces are tokens of their own even without blanks around them, so "{dup mul}" yields four
  // tokens. Returns false with an empty token at the end of the text.
  static bool NextToken(const std::string& Text, size_t& Pos, std::string& Token) {
    Token.clear();
    while (Pos < Text.size() && IsWhite(Text[Pos])) ++Pos;
    if (Pos >= Text.size()) return false;
    if (Text[Pos] == '{' || Text[Pos] == '}') {
      Token = Text[Pos++];
      return true;
    }
    const size_t start = Pos;
    while (Pos < Text.size() && !IsWhite(Text[Pos]) && Text[Pos] != '{' && Text[Pos] != '}') ++Pos;
    Token.assign(Text, start, Pos - start);
    return true;
  }

  static bool OperatorOf(const std::string& Name, TOp& Op) {
    static const struct {
      const char* Name;
      TOp Op;
    } kOps[] = {{"add", opAdd},         {"sub", opSub},     {"mul", opMul},       {"div", opDiv},
                {"idiv", opIdiv},       {"mod", opMod},     {"neg", opNeg},       {"abs", opAbs},
                {"ceiling", opCeiling}, {"floor", opFloor}, {"round", opRound},   {"truncate", opTruncate},
                {"cvi", opCvi},         {"cvr", opCvr},     {"sqrt", opSqrt},     {"sin", opSin},
                {"cos", opCos},         {"atan", opAtan},   {"exp", opExp},       {"ln", opLn},
                {"log", opLog},         {"eq", opEq},       {"ne", opNe},         {"gt", opGt},
                {"ge", opGe},           {"lt", opLt},       {"le", opLe},         {"and", opAnd},
                {"or", opOr},           {"xor", opXor},     {"not", opNot},       {"bitshift", opBitshift},
                {"true", opTrue},       {"false", opFalse}, {"pop", opPop},       {"exch", opExch},
                {"dup", opDup},         {"copy", opCopy},   {"index", opIndex},   {"roll", opRoll},
                {"if", opIf},           {"ifelse", opIfelse}};
    for (const auto& o : kOps)
      if (Name == o.Name) return Op = o.Op, true;
    return false;
  }

  // Reads the body of procedure Index up to its closing brace.
  bool Parse(const std::string& Text, size_t& Pos, size_t Index, int32_t Depth) {
    std::string token;
    while (NextToken(Text, Pos, token)) {
      if (token == "}") return true;
      if (Procs_[Index].size() >= static_cast<size_t>(kMaxCalculatorInstructions)) return false;
      if (token == "{") {
        // Limits both the depth of this recursion and the number of procedures; each list's length
        // is limited separately above.
        if (Depth + 1 >= kMaxCalculatorNesting || Procs_.size() >= static_cast<size_t>(kMaxCalculatorInstructions))
          return false;
        const size_t inner = Procs_.size();
        Procs_.emplace_back();
        Procs_[Index].push_back({opProc, {static_cast<double>(inner), kProc}});
        if (!Parse(Text, Pos, inner, Depth + 1)) return false;
        continue;
      }
      const unsigned char c = static_cast<unsigned char>(token[0]);
      if (c >= 'a' && c <= 'z') {
        TOp op;
        if (OperatorOf(token, op)) Procs_[Index].push_back({op, {0, kInt}});
        continue;  // unknown words are skipped
      }
      const bool real = token.find_first_of(".eE") != std::string::npos;
      double v = PDFTextToFloat(token);
      if (!std::isfinite(v)) v = 0;
      Procs_[Index].push_back({opNumber, {v, real ? kReal : kInt}});
    }
    return Index == 0;  // an unclosed outer procedure runs to the end
  }

  // Central check for results: an overflow or an undefined power, such as -8 to 0.5, is refused
  // here, and the whole evaluation fails.
  bool Push(TValue V) {
    if (V.Type != kProc && !std::isfinite(V.V)) return false;
    if (Stack_.size() >= static_cast<size_t>(kMaxCalculatorStack)) return false;
    Stack_.push_back(V);
    return true;
  }
  // Takes a number or boolean. A procedure on top is removed as well but reported as a failure;
  // that is harmless because a failed step ends the evaluation and the next one clears the stack.
  bool Pop(TValue& V) {
    if (Stack_.empty()) return false;
    V = Stack_.back();
    Stack_.pop_back();
    return V.Type != kProc;
  }
  bool PopProc(size_t& Index) {
    if (Stack_.empty() || Stack_.back().Type != kProc) return false;
    Index = static_cast<size_t>(Stack_.back().V);
    Stack_.pop_back();
    return true;
  }
  // Rounds to the nearest integer and refuses values outside 32 bits, so the 64-bit arithmetic of
  // the callers cannot overflow.
  static bool ToInt(const TValue& V, int64_t& Out) {
    const double r = std::nearbyint(V.V);
    if (!(r >= -2147483648.0 && r <= 2147483647.0)) return false;
    Out = static_cast<int64_t>(r);
    return true;
  }
  // An integer result that leaves the 32-bit range turns into a real instead of wrapping around.
  static TValue Number(double V, bool Integer) {
    if (Integer && V >= -2147483648.0 && V <= 2147483647.0) return {V, kInt};
    return {V, kReal};
  }

  bool Run(size_t Index) {
    for (const TInstr& in : Procs_[Index]) {
      // Procedures can be copied and run again, so the program's length
      // alone does not bound the work of one evaluation.
      if (++Steps_ > kMaxCalculatorSteps || !Step(in)) return false;
    }
    return true;
  }

  // Executes one instruction; false ends the whole evaluation. For two operands a is the top value
  // and b the one below, so the result is b op a: "7 2 sub" gives 5.
  bool Step(const TInstr& In) {
    TValue a{}, b{};
    int64_t ia = 0, ib = 0;
    switch (In.Op) {
      case opNumber:
      case opProc: return Push(In.Value);
      case opAdd:
      case opSub:
      case opMul: {
        if (!Pop(a) || !Pop(b)) return false;
        const bool ints = a.Type == kInt && b.Type == kInt;
        const double r = In.Op == opAdd ? b.V + a.V : In.Op == opSub ? b.V - a.V : b.V * a.V;
        return Push(Number(r, ints));
      }
      case opDiv:
        if (!Pop(a) || !Pop(b) || a.V == 0) return false;
        return Push({b.V / a.V, kReal});
      case opIdiv:
      case opMod:
        if (!Pop(a) || !Pop(b) || !ToInt(a, ia) || !ToInt(b, ib) || ia == 0) return false;
        // The division runs in 64 bits, so -2147483648 divided by -1 is representable; Number then
        // makes it a real. Both operators truncate towards zero: -7 and 2 give -3 and remainder
        // -1.
        return Push(Number(static_cast<double>(In.Op == opIdiv ? ib / ia : ib % ia), true));
      case opNeg:
      case opAbs:
        if (!Pop(a)) return false;
        return Push(Number(In.Op == opNeg ? -a.V : std::fabs(a.V), a.Type == kInt));
      case opCeiling:
      case opFloor:
      case opRound:
      case opTruncate: {
        if (!Pop(a)) return false;
        // Adding 0.5 and taking the floor sends -2.5 to -2, where std::round would give -3.
        const double r = In.Op == opCeiling ? std::ceil(a.V)
                         : In.Op == opFloor ? std::floor(a.V)
                         : In.Op == opRound ? std::floor(a.V + 0.5)  // halves go up
                                            : std::trunc(a.V);
        return Push({r, a.Type == kInt ? kInt : kReal});
      }
      case opCvi:
        if (!Pop(a)) return false;
        a.V = std::trunc(a.V);
        if (!(a.V >= -2147483648.0 && a.V <= 2147483647.0)) return false;
        return Push({a.V, kInt});
      case opCvr:
        if (!Pop(a)) return false;
        return Push({a.V, kReal});
      case opSqrt:
        if (!Pop(a) || a.V < 0) return false;
        return Push({std::sqrt(a.V), kReal});
      case opSin:
      case opCos: {
        if (!Pop(a)) return false;
        // Angles are in degrees. Reducing them to one turn before the conversion keeps large
        // angles from losing precision in the multiplication by pi.
        const double rad = std::fmod(a.V, 360.0) * M_PI / 180.0;
        return Push({In.Op == opSin ? std::sin(rad) : std::cos(rad), kReal});
      }
      case opAtan: {
        if (!Pop(a) || !Pop(b) || (a.V == 0 && b.V == 0)) return false;
        // The numerator lies below the denominator on the stack. atan2 returns -180..180 degrees,
        // and negative angles are moved up by a full turn: -1 over 0 gives 270.
        double deg = std::atan2(b.V, a.V) * 180.0 / M_PI;
        if (deg < 0) deg += 360;
        return Push({deg, kReal});
      }
      case opExp:
        if (!Pop(a) || !Pop(b)) return false;
        return Push({std::pow(b.V, a.V), kReal});
      case opLn:
      case opLog:
        if (!Pop(a) || a.V <= 0) return false;
        return Push({In.Op == opLn ? std::log(a.V) : std::log10(a.V), kReal});
      case opEq:
      case opNe:
      case opGt:
      case opGe:
      case opLt:
      case opLe: {
        if (!Pop(a) || !Pop(b)) return false;
        bool r = false;
        switch (In.Op) {
          case opEq: r = b.V == a.V; break;
          case opNe: r = b.V != a.V; break;
          case opGt: r = b.V > a.V; break;
          case opGe: r = b.V >= a.V; break;
          case opLt: r = b.V < a.V; break;
          default: r = b.V <= a.V; break;
        }
        return Push({r ? 1.0 : 0.0, kBool});
      }
      case opAnd:
      case opOr:
      case opXor: {
        if (!Pop(a) || !Pop(b) || !ToInt(a, ia) || !ToInt(b, ib)) return false;
        const int64_t r = In.Op == opAnd ? (ia & ib) : In.Op == opOr ? (ia | ib) : (ia ^ ib);
        // Two booleans give a boolean; a mix with a number is treated as integers bit by bit.
        return Push({static_cast<double>(r), a.Type == kBool && b.Type == kBool ? kBool : kInt});
      }
      case opNot:
        if (!Pop(a) || !ToInt(a, ia)) return false;
        if (a.Type == kBool) return Push({ia ? 0.0 : 1.0, kBool});
        return Push({static_cast<double>(~static_cast<int32_t>(ia)), kInt});
      case opBitshift: {
        if (!Pop(a) || !Pop(b) || !ToInt(a, ia) || !ToInt(b, ib)) return false;
        // Shifts work on the unsigned 32-bit pattern, so a right shift brings in zeros: -1 shifted
        // by -28 gives 15. Counts of 32 and more are handled apart because C++ leaves such shifts
        // undefined.
        uint32_t v = static_cast<uint32_t>(static_cast<int32_t>(ib));
        if (ia >= 32 || ia <= -32)
          v = 0;
        else if (ia > 0)
          v <<= ia;
        else if (ia < 0)
          v >>= -ia;
        return Push({static_cast<double>(static_cast<int32_t>(v)), kInt});
      }
      case opTrue: return Push({1, kBool});
      case opFalse: return Push({0, kBool});
      case opPop:
        if (Stack_.empty()) return false;
        Stack_.pop_back();
        return true;
      case opExch:
        if (Stack_.size() < 2) return false;
        std::swap(Stack_[Stack_.size() - 1], Stack_[Stack_.size() - 2]);
        return true;
      case opDup:
        if (Stack_.empty()) return false;
        return Push(Stack_.back());
      case opCopy: {
        if (!Pop(a) || !ToInt(a, ia) || ia < 0 || static_cast<size_t>(ia) > Stack_.size()) return false;
        // The room is checked once for all copies, since the loop below bypasses Push and its
        // limit.
        if (Stack_.size() + static_cast<size_t>(ia) > static_cast<size_t>(kMaxCalculatorStack)) return false;
        const size_t from = Stack_.size() - static_cast<size_t>(ia);
        for (size_t i = 0; i < static_cast<size_t>(ia); ++i) Stack_.push_back(Stack_[from + i]);
        return true;
      }
      case opIndex:
        if (!Pop(a) || !ToInt(a, ia) || ia < 0 || static_cast<size_t>(ia) >= Stack_.size()) return false;
        // Counts down from the top after the operand is removed: 0 is the top value, so "5 6 7 1
        // index" pushes 6.
        return Push(Stack_[Stack_.size() - 1 - static_cast<size_t>(ia)]);
      case opRoll: {
        if (!Pop(a) || !Pop(b) || !ToInt(a, ia) || !ToInt(b, ib) || ib < 0 ||
            static_cast<size_t>(ib) > Stack_.size())
          return false;
        if (ib == 0) return true;
        // Reduces the turn count to 0..ib-1; the remainder in C++ takes the sign of ia, hence the
        // correction. "1 2 3 3 -1 roll" has j = 2 and leaves 2 3 1.
        int64_t j = ia % ib;
        if (j < 0) j += ib;
        // j > 0 moves the top value down to the bottom of the n, j times.
        std::rotate(Stack_.end() - ib, Stack_.end() - j, Stack_.end());
        return true;
      }
      case opIf: {
        size_t proc;
        // The procedure lies above its condition. A number other than 0 counts as true here, not
        // just a boolean.
        if (!PopProc(proc) || !Pop(a)) return false;
        return a.V != 0 ? Run(proc) : true;
      }
      case opIfelse: {
        size_t whenFalse, whenTrue;
        // The procedure for false was pushed last and so comes off first.
        if (!PopProc(whenFalse) || !PopProc(whenTrue) || !Pop(a)) return false;
        return Run(a.V != 0 ? whenTrue : whenFalse);
      }
    }
    return false;
  }

  std::vector<std::vector<TInstr>> Procs_;  // 0 is the program
  std::vector<TValue> Stack_;
  int64_t Steps_ = 0;
};

// ------------------------------------------------- array of functions

// A shading's or colour space's array of one-output functions, one per
// colour component.
class TPDFFunctionArray final : public TPDFFunction {
 public:
  TPDFFunctionArray() : TPDFFunction(-1, nullptr, nullptr) {}

  // Takes ownership of F even when it is refused. The first function sets the input count and the
  // reported domain; later ones must take as many inputs, since Evaluate passes the same inputs to
  // all of them.
  bool Add(std::unique_ptr<TPDFFunction> F) {
    if (!F || F->OutputCount() != 1) return false;
    if (Parts_.empty()) {
      InputCount_ = F->InputCount();
      Domain_ = F->Domain();
      SampleCount_ = F->SampleCount();
    } else if (F->InputCount() != InputCount_) {
      return false;
    }
    SampleCount_ = std::max(SampleCount_, F->SampleCount());
    Parts_.push_back(std::move(F));
    OutputCount_ = static_cast<int32_t>(Parts_.size());
    return true;
  }

  bool Evaluate(const double* Inputs, size_t Count, TPDFDoubleArray& Outputs) override {
    Outputs.clear();
    TPDFDoubleArray one;
    for (auto& f : Parts_) {
      // One failing component fails the whole result, so a caller never receives a colour with
      // components missing. No FinishOutputs is needed, as each part applies its own Range.
      if (!f->Evaluate(Inputs, Count, one) || one.empty()) return Outputs.clear(), false;
      Outputs.push_back(one[0]);
    }
    return true;
  }

 private:
  std::vector<std::unique_ptr<TPDFFunction>> Parts_;
};

// Charges the budget before looking at the object, so invalid and repeated entries count too.
// Without the two limits, a function listing itself as a part would recurse without end. An
// unknown type or a failed Read gives nullptr.
std::unique_ptr<TPDFFunction> CreateAt(TPDFObject* Obj, TBuild& Build, int32_t Depth) {
  if (Depth >= kMaxFunctionDepth || Build.Budget <= 0) return nullptr;
  --Build.Budget;
  Obj = PDFResolve(Obj, Build.Resolver);
  TPDFDictionary* dict = DictOf(Obj);
  if (!dict) return nullptr;
  auto* type = PDFValueAs<TPDFNumeric>(dict, "FunctionType", Build.Resolver);
  if (!type) return nullptr;
  const double t = type->Value();
  if (t == 0) {
    auto f = std::make_unique<TPDFType0Function>(Obj, Build.Resolver);
    if (f->Read()) return f;
  } else if (t == 2) {
    auto f = std::make_unique<TPDFType2Function>(Obj, Build.Resolver);
    if (f->Read()) return f;
  } else if (t == 3) {
    auto f = std::make_unique<TPDFType3Function>(Obj, Build.Resolver);
    if (f->Read(Build, Depth)) return f;
  } else if (t == 4) {
    auto f = std::make_unique<TPDFType4Function>(Obj, Build.Resolver);
    if (f->Read()) return f;
  }
  return nullptr;
}

}  // namespace

// The function array passes a null Obj and fills in its counts itself. For the others the input
// and output counts are derived from Domain and Range here; some types replace the output count in
// Read.
TPDFFunction::TPDFFunction(int32_t Type, TPDFObject* Obj, const TPDFFindObjectEvent& Resolver)
    : OnResolveReference(Resolver), FunctionType_(Type) {
  if (!Obj) return;
  Dictionary_ = DictOf(Obj);
  if (auto* s = dynamic_cast<TPDFStream*>(Obj)) ProgramData_ = s->DecodedData();
  Domain_ = GetNumberArray("Domain");
  Range_ = GetNumberArray("Range");
  if (Domain_.size() > 2 * static_cast<size_t>(kMaxFunctionInputs)) Domain_.resize(2 * kMaxFunctionInputs);
  if (Range_.size() > 2 * static_cast<size_t>(kMaxFunctionOutputs)) Range_.resize(2 * kMaxFunctionOutputs);
  // Clears the lowest bit of the length, dropping an odd last number so that both arrays consist
  // of whole pairs.
  Domain_.resize(Domain_.size() & ~size_t(1));
  Range_.resize(Range_.size() & ~size_t(1));
  InputCount_ = static_cast<int32_t>(Domain_.size() / 2);
  OutputCount_ = static_cast<int32_t>(Range_.size() / 2);
}

TPDFObject* TPDFFunction::ResolveObject(TPDFObject* Obj) const { return PDFResolve(Obj, OnResolveReference); }

// A missing key and a value that is not an array both give an empty result, which callers take as
// "use the default". The length is limited to kMaxFunctionArray.
TPDFDoubleArray TPDFFunction::GetNumberArray(const char* Key) const {
  TPDFDoubleArray out;
  if (!Dictionary_) return out;
  auto* arr = dynamic_cast<TPDFArray*>(ResolveObject(Dictionary_->GetValue(Key, false)));
  if (!arr) return out;
  const int32_t n = std::min<int32_t>(arr->Count(), kMaxFunctionArray);
  out.reserve(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    auto* num = dynamic_cast<TPDFNumeric*>(ResolveObject(arr->ItemAt(i)));
    // An entry that is not a finite number becomes 0 instead of being left out, so the entries
    // after it keep their positions.
    out.push_back(num && std::isfinite(num->Value()) ? num->Value() : 0.0);
  }
  return out;
}

double TPDFFunction::GetNumber(const char* Key, double Default) const {
  if (!Dictionary_) return Default;
  auto* num = dynamic_cast<TPDFNumeric*>(ResolveObject(Dictionary_->GetValue(Key, false)));
  return num ? num->Value() : Default;
}

int32_t TPDFFunction::GetInteger(const char* Key, int32_t Default) const {
  // NaN stands for a missing number, so every real value, including 0, stays distinguishable from
  // "not there". Values that round to something outside 32 bits also give Default, as converting
  // them would be undefined.
  const double v = GetNumber(Key, std::numeric_limits<double>::quiet_NaN());
  if (std::isnan(v)) return Default;
  const double r = std::nearbyint(v);
  return r >= -2147483648.0 && r <= 2147483647.0 ? static_cast<int32_t>(r) : Default;
}

double TPDFFunction::ClampInput(double X, size_t I) const {
  if (2 * I + 1 >= Domain_.size()) return X;
  const double lo = Domain_[2 * I], hi = Domain_[2 * I + 1];
  // An inverted pair leaves the input unchanged, because std::clamp is undefined when its lower
  // limit exceeds the upper one.
  return lo <= hi ? std::clamp(X, lo, hi) : X;
}

// A NaN or infinite output fails the evaluation and empties Outputs. Outputs without a Range pair,
// or with an inverted one, pass unclamped.
bool TPDFFunction::FinishOutputs(TPDFDoubleArray& Outputs) const {
  for (size_t k = 0; k < Outputs.size(); ++k) {
    if (!std::isfinite(Outputs[k])) return Outputs.clear(), false;
    if (2 * k + 1 < Range_.size() && Range_[2 * k] <= Range_[2 * k + 1])
      Outputs[k] = std::clamp(Outputs[k], Range_[2 * k], Range_[2 * k + 1]);
  }
  return true;
}

// Remembers the last input and its result, which pays off when the same value is asked for
// repeatedly. Failures are remembered as well. A NaN input never equals the stored one and is
// always evaluated afresh.
bool TPDFFunction::Evaluate1(double Input, TPDFDoubleArray& Outputs) {
  if (CacheValid_ && CachedInput_ == Input) {
    Outputs = CachedOutputs_;
    return CachedOk_;
  }
  const bool ok = Evaluate(&Input, 1, Outputs);
  CacheValid_ = true;
  CachedOk_ = ok;
  CachedInput_ = Input;
  CachedOutputs_ = Outputs;
  return ok;
}

std::unique_ptr<TPDFFunction> CreatePDFFunction(TPDFObject* Obj, const TPDFFindObjectEvent& OnResolveReference) {
  TBuild build{OnResolveReference};
  return CreateAt(Obj, build, 0);
}

std::unique_ptr<TPDFFunction> CreatePDFFunctionOrArray(TPDFObject* Obj,
                                                       const TPDFFindObjectEvent& OnResolveReference) {
  // One budget covers all elements of the array, so many large functions together cannot exceed
  // what a single one may read.
  TBuild build{OnResolveReference};
  // Resolved before the type test, so that a reference to an array is recognised as an array.
  Obj = PDFResolve(Obj, OnResolveReference);
  auto* arr = dynamic_cast<TPDFArray*>(Obj);
  if (!arr) return CreateAt(Obj, build, 0);
  if (arr->Count() < 1 || arr->Count() > kMaxFunctionOutputs) return nullptr;
  auto list = std::make_unique<TPDFFunctionArray>();
  for (int32_t i = 0; i < arr->Count(); ++i)
    if (!list->Add(CreateAt(arr->ItemAt(i), build, 1))) return nullptr;
  return list;
}

}  // namespace engine
