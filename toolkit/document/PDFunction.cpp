/*
 * Builds evaluable functions from PDF objects and computes their outputs from arrays of doubles.
 * CreateFunction picks a class by FunctionType and hands the object to its Read, which takes
 * Domain and Range through ReadDomainRange, checks the remaining entries and precomputes
 * multipliers so that Evaluate needs no division. A stitching function calls back into the same
 * factory for its parts, one level deeper each time. Read sets Valid only as its last step; until
 * then Evaluate returns with Out untouched. Read appends to its vectors, so it has to run once on
 * a fresh object, as the factory does.
 */
#include "PDFunction.h"

#include <algorithm>
#include <cmath>

namespace toolkit {

namespace {

// Bounds on what a file can make us read or allocate.
constexpr int64_t kMaxSamples = int64_t{1} << 24;
// Ends the recursion when a stitching function lists itself, directly or through its parts.
constexpr int32_t kMaxStitchingDepth = 16;
// Evaluate works on two to the power of M grid corners, so 16 inputs already mean 65536 values for
// each output.
constexpr int32_t kMaxSampledInputs = 16;

// Null, a non-array or any non-numeric item gives false, and Out may then be partly filled. An
// empty array succeeds with an empty Out, so callers check the count themselves.
bool ReadNumbers(TznPDBaseObject* Obj, std::vector<double>& Out) {
  if (!Obj || !Obj->IsArray()) return false;
  auto* array = static_cast<TznPDArray*>(Obj);
  Out.assign(static_cast<size_t>(array->GetCount()), 0.0);
  for (int32_t i = 0; i < array->GetCount(); ++i)
    if (!NumberValue(array->GetItem(i), Out[static_cast<size_t>(i)])) return false;
  return true;
}

double Clip(double V, double Lo, double Hi) { return V < Lo ? Lo : (V > Hi ? Hi : V); }

// Declared ahead because the stitching Read and this factory call each other.
std::unique_ptr<TznPDFunction> CreateAt(TznPDBaseObject* Obj, int32_t Depth);

}  // namespace

TznPDIdentityFunction::TznPDIdentityFunction() {
  M = N = kMaxFunctionArity;
  for (size_t i = 0; i < Domain.size(); i += 2) {
    Domain[i] = Range[i] = 0;
    Domain[i + 1] = Range[i + 1] = 1;
  }
}

// A missing Domain is no failure here: M stays 0 and the callers reject it. A Domain that is not
// an array fails, while such a Range is ignored. Halving the count drops an odd trailing number.
bool TznPDFunction::ReadDomainRange(TznPDDictionary* Dict) {
  if (TznPDBaseObject* d = Dict->GetValue("Domain")) {
    std::vector<double> v;
    if (!ReadNumbers(d, v)) return false;
    M = static_cast<int32_t>(v.size() / 2);
    // Must come before the copy, since Domain holds only kMaxFunctionArity pairs.
    if (M > kMaxFunctionArity) return false;
    std::copy_n(v.begin(), 2 * M, Domain.begin());
  }
  if (TznPDBaseObject* r = Dict->GetValue("Range"); r && r->IsArray()) {
    std::vector<double> v;
    if (!ReadNumbers(r, v)) return false;
    RangeSet = true;
    N = static_cast<int32_t>(v.size() / 2);
    if (N > kMaxFunctionArity) return false;
    std::copy_n(v.begin(), 2 * N, Range.begin());
  }
  return true;
}

// Range is required for this type because nothing else gives the number of outputs.
bool TznPDSampledFunction::Read(TznPDBaseObject* Obj) {
  if (!Obj || !Obj->IsStream()) return false;
  auto* stream = static_cast<TznPDStream*>(Obj);
  TznPDDictionary* dict = stream->GetDictionary();
  if (!dict || !ReadDomainRange(dict) || !RangeSet || !dict->GetValue("Domain")) return false;
  if (M < 1 || M > kMaxSampledInputs || N < 1) return false;
  std::vector<double> size;
  if (!ReadNumbers(dict->GetValue("Size"), size) || static_cast<int32_t>(size.size()) < M) return false;
  int64_t total = N;
  for (int32_t i = 0; i < M; ++i) {
    const double s = size[static_cast<size_t>(i)];
    // Limiting each size before the cast keeps it within int32_t, and keeps the product below from
    // overflowing before total is checked.
    if (s < 1 || s != std::floor(s) || s > kMaxSamples) return false;
    Size.push_back(static_cast<int32_t>(s));
    // Outputs of one grid point lie side by side and the first input varies fastest. With N = 3
    // and Size 4 by 5 the multipliers are 3 and 12, and total is 60.
    IndexMultipliers.push_back(i == 0 ? N : IndexMultipliers.back() * Size[static_cast<size_t>(i - 1)]);
    total *= Size.back();
    if (total > kMaxSamples) return false;
  }
  TznPDBaseObject* bps = dict->GetValue("BitsPerSample");
  if (!bps || !bps->IsInteger()) return false;
  const int32_t bits = static_cast<TznPDInteger*>(bps)->GetValue();
  if (bits < 1 || bits > 32) return false;
  // Maps raw samples to 0..1; with 8 bits, 255 becomes 1.
  const double scale = 1.0 / (std::ldexp(1.0, bits) - 1.0);
  if (TznPDBaseObject* e = dict->GetValue("Encode")) {
    if (!ReadNumbers(e, Encode) || static_cast<int32_t>(Encode.size()) < 2 * M) return false;
  } else {
    for (int32_t i = 0; i < M; ++i) {
      Encode.push_back(0);
      Encode.push_back(Size[static_cast<size_t>(i)] - 1);
    }
  }
  for (int32_t i = 0; i < M; ++i) {
    const double span = Domain[2 * i + 1] - Domain[2 * i];
    // A Domain of zero width would divide by zero; with 0 as multiplier every input lands on the
    // start of Encode.
    InputMultipliers.push_back(span == 0 ? 0 : (Encode[2 * i + 1] - Encode[2 * i]) / span);
  }
  if (TznPDBaseObject* d = dict->GetValue("Decode")) {
    if (!ReadNumbers(d, Decode) || static_cast<int32_t>(Decode.size()) < 2 * N) return false;
  } else {
    Decode.assign(Range.begin(), Range.begin() + 2 * N);
  }
  // Missing samples read as 0.
  Samples.assign(static_cast<size_t>(total), 0.0);
  stream->Reset();
  uint64_t buffer = 0;
  int32_t held = 0;
  for (int64_t i = 0; i < total; ++i) {
    uint64_t value = 0;
    bool ended = false;
    if (bits % 8 == 0) {
      for (int32_t k = 0; k < bits / 8; ++k) {
        const int32_t b = stream->ReadByte();
        if (b < 0) {
          ended = true;
          break;
        }
        value = (value << 8) | static_cast<uint32_t>(b);
      }
    } else {
      // Samples are packed without padding, high bits first, so leftover bits carry over to the
      // next sample. With 12 bits, the bytes AB CD EF give ABC with 4 bits held, then DEF. The
      // mask removes bits already used.
      while (held < bits) {
        const int32_t b = stream->ReadByte();
        if (b < 0) {
          ended = true;
          break;
        }
        buffer = (buffer << 8) | static_cast<uint32_t>(b);
        held += 8;
      }
      if (!ended) {
        value = (buffer >> (held - bits)) & ((uint64_t{1} << bits) - 1);
        held -= bits;
      }
    }
    // A sample cut off by the end of the stream is dropped whole.
    if (ended) break;
    Samples[static_cast<size_t>(i)] = static_cast<double>(value) * scale;
  }
  Valid = true;
  return true;
}

// Multilinear interpolation between the grid points around the input, done separately for each
// output.
void TznPDSampledFunction::Evaluate(const TznFunctionValues& In, TznFunctionValues& Out) const {
  if (!Valid) return;
  std::vector<int64_t> e0(static_cast<size_t>(M)), e1(static_cast<size_t>(M));
  std::vector<double> f(static_cast<size_t>(M));
  for (int32_t i = 0; i < M; ++i) {
    const size_t u = static_cast<size_t>(i);
    // With Domain 0..1, Size 5 and the default Encode 0..4, an input of 0.3 becomes 1.2:
    // neighbours 1 and 2, fraction 0.2.
    double x = (In[u] - Domain[2 * u]) * InputMultipliers[u] + Encode[2 * u];
    x = Clip(x, 0, Size[u] - 1);
    e0[u] = static_cast<int64_t>(std::floor(x));
    // On the last grid point there is no right neighbour, so both ends are the same sample.
    e1[u] = e0[u] + 1 < Size[u] ? e0[u] + 1 : e0[u];
    f[u] = x - static_cast<double>(e0[u]);
  }
  const size_t corners = size_t{1} << M;
  std::vector<double> work(corners);
  for (int32_t j = 0; j < N; ++j) {
    for (size_t c = 0; c < corners; ++c) {
      int64_t index = j;
      for (int32_t k = 0; k < M; ++k) {
        const size_t u = static_cast<size_t>(k);
        index += IndexMultipliers[u] * (((c >> k) & 1) ? e1[u] : e0[u]);
      }
      work[c] = index >= 0 && static_cast<size_t>(index) < Samples.size() ? Samples[static_cast<size_t>(index)] : 0;
    }
    // Combine pairwise, input by input: corner bit k chooses e0 or e1.
    for (int32_t k = 0; k < M; ++k) {
      // Each pass uses up the lowest corner bit, which brings the next input's bit into its place:
      // for M = 2, four values become two, then one. Writing in place works because c never runs
      // ahead of 2 * c.
      const size_t half = corners >> (k + 1);
      const double t = f[static_cast<size_t>(k)];
      for (size_t c = 0; c < half; ++c) work[c] = work[2 * c] * (1 - t) + work[2 * c + 1] * t;
    }
    const size_t uj = static_cast<size_t>(j);
    // Decode stretches 0..1 to the output interval; with Decode -1..1, 0.75 gives 0.5.
    const double out = Decode[2 * uj] + work[0] * (Decode[2 * uj + 1] - Decode[2 * uj]);
    Out[uj] = Clip(out, Range[2 * uj], Range[2 * uj + 1]);
  }
}

bool TznPDExponentialFunction::Read(TznPDBaseObject* Obj) {
  TznPDDictionary* dict = Obj && Obj->IsDictionary() ? static_cast<TznPDDictionary*>(Obj) : nullptr;
  if (!dict || !ReadDomainRange(dict) || M != 1) return false;
  // Kept because N is overwritten by the length of C0, and a Range must agree with that length.
  const int32_t rangeN = N;
  if (TznPDBaseObject* c0 = dict->GetValue("C0")) {
    if (!ReadNumbers(c0, C0) || C0.empty() || C0.size() > kMaxFunctionArity) return false;
  } else {
    C0 = {0.0};
  }
  N = static_cast<int32_t>(C0.size());
  if (RangeSet && rangeN != N) return false;
  if (TznPDBaseObject* c1 = dict->GetValue("C1")) {
    if (!ReadNumbers(c1, C1) || static_cast<int32_t>(C1.size()) != N) return false;
  } else {
    // The default C1 has a single value, so it fits only a function with one output.
    if (N != 1) return false;
    C1 = {1.0};
  }
  if (!NumberValue(dict->GetValue("N"), Exponent)) return false;
  Valid = true;
  return true;
}

void TznPDExponentialFunction::Evaluate(const TznFunctionValues& In, TznFunctionValues& Out) const {
  if (!Valid) return;
  const double x = Clip(In[0], Domain[0], Domain[1]);
  const double p = std::pow(x, Exponent);
  for (int32_t i = 0; i < N; ++i) {
    const size_t u = static_cast<size_t>(i);
    // With C0 = 0.2, C1 = 1 and exponent 2, an input of 0.5 gives 0.2 + 0.25 * 0.8 = 0.4.
    double v = C0[u] + p * (C1[u] - C0[u]);
    if (RangeSet) v = Clip(v, Range[2 * u], Range[2 * u + 1]);
    Out[u] = v;
  }
}

bool TznPDStitchingFunction::Read(TznPDBaseObject* Obj, int32_t Depth) {
  TznPDDictionary* dict = DictionaryOf(Obj);
  if (!dict || Depth > kMaxStitchingDepth || !ReadDomainRange(dict) || M != 1) return false;
  TznPDBaseObject* list = dict->GetValue("Functions");
  if (!list || !list->IsArray()) return false;
  auto* array = static_cast<TznPDArray*>(list);
  const int32_t k = array->GetCount();
  if (k < 1) return false;
  for (int32_t i = 0; i < k; ++i) {
    auto fn = CreateAt(array->GetItem(i), Depth + 1);
    // Parts must agree in output count because only one of them runs per call, yet N holds for the
    // whole function.
    if (!fn || fn->GetInputCount() != 1 || (i > 0 && fn->GetOutputCount() != Functions[0]->GetOutputCount()))
      return false;
    Functions.push_back(std::move(fn));
  }
  N = Functions[0]->GetOutputCount();
  std::vector<double> inner;
  if (!ReadNumbers(dict->GetValue("Bounds"), inner) || static_cast<int32_t>(inner.size()) != k - 1) return false;
  // Adding the Domain ends gives k + 1 limits, so part i covers Bounds[i] to Bounds[i + 1], the
  // first and last parts included.
  Bounds.push_back(Domain[0]);
  Bounds.insert(Bounds.end(), inner.begin(), inner.end());
  Bounds.push_back(Domain[1]);
  if (!ReadNumbers(dict->GetValue("Encode"), Encode) || static_cast<int32_t>(Encode.size()) != 2 * k) return false;
  for (int32_t i = 0; i < k; ++i) {
    const size_t u = static_cast<size_t>(i);
    const double span = Bounds[u + 1] - Bounds[u];
    Scales.push_back(span == 0 ? 0 : (Encode[2 * u + 1] - Encode[2 * u]) / span);
  }
  Valid = true;
  return true;
}

void TznPDStitchingFunction::Evaluate(const TznFunctionValues& In, TznFunctionValues& Out) const {
  if (!Valid) return;
  const double x = Clip(In[0], Domain[0], Domain[1]);
  const size_t k = Functions.size();
  // An input equal to an inner bound belongs to the part on its right; the last part also takes
  // the upper end of Domain.
  size_t i = 0;
  while (i + 1 < k && !(x < Bounds[i + 1])) ++i;
  TznFunctionValues in{};
  // With Domain 0..1, one bound at 0.5 and Encode 0 1 1 0, an input of 0.75 picks part 1 with
  // scale -2 and passes on 0.25 * -2 + 1 = 0.5.
  in[0] = (x - Bounds[i]) * Scales[i] + Encode[2 * i];
  Functions[i]->Evaluate(in, Out);
}

namespace {

std::unique_ptr<TznPDFunction> CreateAt(TznPDBaseObject* Obj, int32_t Depth) {
  if (!Obj) return nullptr;
  if (Obj->IsNameEqual("Identity")) return std::make_unique<TznPDIdentityFunction>();
  TznPDDictionary* dict = DictionaryOf(Obj);
  if (!dict) return nullptr;
  TznPDBaseObject* type = dict->GetValue("FunctionType");
  if (!type || !type->IsInteger()) return nullptr;
  switch (static_cast<TznPDInteger*>(type)->GetValue()) {
    case 0: {
      auto fn = std::make_unique<TznPDSampledFunction>();
      // Gets Obj rather than dict, since the samples come from the stream's data.
      return fn->Read(Obj) ? std::move(fn) : nullptr;
    }
    case 2: {
      auto fn = std::make_unique<TznPDExponentialFunction>();
      return fn->Read(dict) ? std::move(fn) : nullptr;
    }
    case 3: {
      auto fn = std::make_unique<TznPDStitchingFunction>();
      return fn->Read(dict, Depth) ? std::move(fn) : nullptr;
    }
    default:
      // Type 4 is read but never valid; other types are unknown.
      return nullptr;
  }
}

}  // namespace

std::unique_ptr<TznPDFunction> CreateFunction(TznPDBaseObject* Obj) { return CreateAt(Obj, 0); }

}  // namespace toolkit
