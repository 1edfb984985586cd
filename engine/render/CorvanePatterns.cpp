/*
 * Reads a PDF pattern or shading dictionary and turns it into pixels. LoadFromDictionary picks the
 * tiling or the shading reader, and Kind_ leaves pkNothing only at the end of a successful read,
 * while a refusal puts its reason in Problem_. OnResolveReference has to be set before the load,
 * since it is used there and handed on to the colour space and the function. Shadings are then
 * painted by Rasterize, with ColorOf as the shared step from a function input or colour components
 * to RGB. Tiling patterns go through Picture, which chooses between cells already drawn for the
 * current matrix, a shrunk cell picture and the full one.
 */
#include "engine/render/CorvanePatterns.h"

#include <algorithm>
#include <cmath>

#include "engine/render/RenderLimits.h"

namespace engine {

using render::AsArray;
using render::AsDictionary;
using render::AsNumeric;
using render::AsRef;
using render::AsStream;

namespace {

// Colours sampled along an axis for rasterising: finer than any visible
// step on a page-wide gradient.
constexpr size_t kAxisTableSize = 1024;

// Reads a stream's bits most significant first (ISO 32000-1, 8.7.4.5.5:
// mesh data is a packed bit stream).
class TBitReader {
 public:
  // Only a reference is kept, so the string has to outlive the reader; ReadMesh holds the decoded
  // data in a local for this reason.
  explicit TBitReader(const std::string& Data) : d_(Data) {}
  // Reads all the bits asked for or none: when too few are left it returns false with Value 0 and
  // the position unmoved. From the byte 0xB4 (10110100) a read of 3 bits gives 101 = 5 and the
  // next read of 5 bits gives 10100 = 20.
  bool Read(int32_t Bits, uint64_t& Value) {
    Value = 0;
    if (Bits <= 0 || Bits > 32) return false;
    if (bit_ + static_cast<uint64_t>(Bits) > static_cast<uint64_t>(d_.size()) * 8) return false;
    for (int32_t i = 0; i < Bits; ++i, ++bit_) {
      const uint8_t byte = static_cast<uint8_t>(d_[static_cast<size_t>(bit_ >> 3)]);
      Value = (Value << 1) | ((byte >> (7 - (bit_ & 7))) & 1);
    }
    return true;
  }
  // Rounds the position up to a whole byte: 13 becomes 16, and 16 stays 16.
  void Align() { bit_ = (bit_ + 7) & ~uint64_t{7}; }

 private:
  const std::string& d_;
  uint64_t bit_ = 0;
};

// Inverts the affine map x' = a*x + c*y + e, y' = b*x + d*y + f. With a = d = 2 and e = 10 the
// determinant is 4 and the inverse has a = 0.5 and e = -5, which takes 10 back to 0. Out is left
// alone on failure, and it must not be the same object as M, whose fields are still read after
// Out.a is written.
bool Invert(const TPDFMatrix& M, TPDFMatrix& Out) {
  const double det = M.a * M.d - M.b * M.c;
  if (!std::isfinite(det) || std::fabs(det) < 1e-300) return false;
  Out.a = M.d / det;
  Out.b = -M.b / det;
  Out.c = -M.c / det;
  Out.d = M.a / det;
  Out.e = (M.c * M.f - M.d * M.e) / det;
  Out.f = (M.b * M.e - M.a * M.f) / det;
  return true;
}

plat::XFORM ToXForm(const TPDFMatrix& M) { return plat::XFORM{M.a, M.b, M.c, M.d, M.e, M.f}; }

// Positions of the stream's control points in the 4 x 4 grid of a patch
// (u index * 4 + v index): the boundary clockwise from p00, then the inner
// four of a tensor patch (ISO 32000-1, 8.7.4.5.7 and 8.7.4.5.8).
constexpr int kPatchOrder[16] = {0, 1, 2, 3, 7, 11, 15, 14, 13, 12, 8, 4, 5, 6, 10, 9};
// Corners of the four colours: p00, p03, p33, p30.
constexpr int kCornerPoint[4] = {0, 3, 15, 12};

}  // namespace

TVRXPattern::TVRXPattern(TPDFSimpleColorManager* Manager) : ColorManager_(Manager) {}
TVRXPattern::~TVRXPattern() = default;

TPDFObject* TVRXPattern::ResolveObject(TPDFObject* Obj) const {
  return PDFResolve(Obj, OnResolveReference);
}

// Takes the first Count numbers of an array that may be longer. On failure Out can already be
// partly filled, so callers with defaults to protect read into a local array and copy it only on
// success.
bool TVRXPattern::ReadNumbers(TPDFObject* Obj, double* Out, size_t Count) const {
  TPDFArray* a = AsArray(ResolveObject(Obj));
  if (!a || a->Count() < static_cast<int32_t>(Count)) return false;
  for (size_t i = 0; i < Count; ++i) {
    TPDFNumeric* n = AsNumeric(ResolveObject(a->ItemAt(static_cast<int32_t>(i))));
    if (!n || !std::isfinite(n->Value())) return false;
    Out[i] = n->Value();
  }
  return true;
}

// ---- reading ----

void TVRXPattern::LoadFromDictionary(TPDFDictionary* Dict, TPDFObject* Source) {
  Dictionary_ = Dict;
  Kind_ = pkNothing;
  Problem_.clear();
  Matrix_ = TPDFMatrix();
  if (!Dict) {
    Problem_ = "no pattern dictionary";
    return;
  }
  if (TPDFArray* m = AsArray(ResolveObject(Dict->GetValue("Matrix", false))); m && m->Count() == 6) {
    double v[6];
    if (ReadNumbers(m, v, 6)) Matrix_ = TPDFMatrix{v[0], v[1], v[2], v[3], v[4], v[5]};
  }
  // A PatternType decides first; only a dictionary without a numeric one is tried as a plain
  // shading.
  TPDFNumeric* type = AsNumeric(ResolveObject(Dict->GetValue("PatternType", false)));
  if (type) {
    if (type->AsInteger() == 1) {
      LoadTiling(Dict);
    } else if (type->AsInteger() == 2) {
      TPDFObject* sh = ResolveObject(Dict->GetValue("Shading", false));
      // A stream is passed on as its own Source because the mesh types read their vertices from
      // its data. A plain dictionary is enough for types 1 to 3 but makes a mesh type fail.
      if (TPDFStream* s = AsStream(sh))
        LoadShading(s->Dictionary(), s);
      else if (TPDFDictionary* d = AsDictionary(sh))
        LoadShading(d, d);
      else
        Problem_ = "shading pattern without a shading";
    } else {
      Problem_ = "unknown pattern type";
    }
    return;
  }
  if (AsNumeric(ResolveObject(Dict->GetValue("ShadingType", false))))
    LoadShading(Dict, Source);
  else
    Problem_ = "neither pattern nor shading";
}

void TVRXPattern::LoadTiling(TPDFDictionary* Dict) {
  if (TPDFNumeric* p = AsNumeric(ResolveObject(Dict->GetValue("PaintType", false)))) PaintType_ = p->AsInteger();
  // A missing PaintType and any value other than 2 count as coloured.
  if (PaintType_ != 2) PaintType_ = 1;
  // TilingType only tunes how exactly cells are spaced on the device; all
  // three draw the same cells.
  TPDFNumeric* tt = AsNumeric(ResolveObject(Dict->GetValue("TilingType", false)));
  // A missing TilingType is accepted; only a number outside 1 to 3 is refused.
  if (tt && (tt->AsInteger() < 1 || tt->AsInteger() > 3)) {
    Problem_ = "unknown tiling type";
    return;
  }
  double b[4];
  if (!ReadNumbers(Dict->GetValue("BBox", false), b, 4)) {
    Problem_ = "tiling pattern without a BBox";
    return;
  }
  // The two corners may come in any order: [10 0 0 5] is stored as 0, 0, 10, 5, so the sizes below
  // cannot be negative.
  BBox_[0] = std::min(b[0], b[2]);
  BBox_[1] = std::min(b[1], b[3]);
  BBox_[2] = std::max(b[0], b[2]);
  BBox_[3] = std::max(b[1], b[3]);
  const char* keys[2] = {"XStep", "YStep"};
  for (int i = 0; i < 2; ++i) {
    TPDFNumeric* n = AsNumeric(ResolveObject(Dict->GetValue(keys[i], false)));
    const double size = BBox_[i + 2] - BBox_[i];
    // A negative step walks the other way over the same lattice; a zero
    // step would stack every cell on one place and is taken as the box.
    double step = n && std::isfinite(n->Value()) ? std::fabs(n->Value()) : size;
    if (step == 0) step = size;
    Step_[i] = step;
  }
  // Both steps are zero or more by now, so this catches a box with no width or height whose
  // matching step is missing or zero. A flat box with a step of its own passes.
  if (Step_[0] <= 0 || Step_[1] <= 0) {
    Problem_ = "tiling pattern of no size";
    return;
  }
  // The cell is one step wide and high, not one box: a box 0, 0, 10, 10 with XStep 12 and no YStep
  // gives 0, 0, 12, 10, so the gap between cells is part of the picture and repeating it needs no
  // extra spacing.
  TileRect[0] = BBox_[0];
  TileRect[1] = BBox_[1];
  TileRect[2] = Step_[0];
  TileRect[3] = Step_[1];
  Kind_ = pkTiling;
}

void TVRXPattern::LoadShading(TPDFDictionary* Dict, TPDFObject* Source) {
  // For a shading pattern this replaces the pattern's dictionary with the shading's own, which
  // Rasterize later needs to find the Decode array.
  Dictionary_ = Dict;
  TPDFNumeric* st = AsNumeric(ResolveObject(Dict->GetValue("ShadingType", false)));
  ShadingType_ = st ? st->AsInteger() : 0;
  if (ShadingType_ < 1 || ShadingType_ > 7) {
    Problem_ = "unknown shading type";
    return;
  }
  // The colour space comes before the function and the geometry, because its component count sets
  // the length of Background and of the mesh values.
  Space_ = std::make_unique<TPDFColorSpace>(ColorManager_);
  Space_->OnResolveReference = OnResolveReference;
  if (!Space_->Load(Dict->GetValue("ColorSpace", false)) || Space_->Family() == TPDFColorSpace::csPattern) {
    Problem_ = "shading colour space not supported";
    return;
  }
  const int32_t nc = Space_->ComponentCount();
  if (nc <= 0 || nc > kMaxShadingComponents) {
    Problem_ = "shading colour space not supported";
    return;
  }
  if (TPDFObject* f = Dict->GetValue("Function", false)) {
    Function_ = CreatePDFFunctionOrArray(f, OnResolveReference);
    if (!Function_) {
      Problem_ = "shading function not readable";
      return;
    }
    // Type 1 feeds its function a point (x, y); the other types feed it one parameter. An input
    // count of 0 is let through.
    const int32_t wantIn = ShadingType_ == 1 ? 2 : 1;
    if (Function_->InputCount() != 0 && Function_->InputCount() != wantIn) {
      Problem_ = "shading function takes the wrong inputs";
      return;
    }
  } else if (ShadingType_ <= 3) {
    // Types 1 to 3 have no other source of colour, while meshes can carry colour components at
    // their vertices.
    Problem_ = "shading without a function";
    return;
  }
  // Receives nc numbers, so kMaxShadingComponents must not be raised above 32 without enlarging
  // this array. An absent or unreadable Background just leaves HasBackground_ false; it does not
  // refuse the shading.
  double bg[32];
  if (ReadNumbers(Dict->GetValue("Background", false), bg, static_cast<size_t>(nc))) {
    double rgb[3];
    if (Space_->ToRGB(bg, static_cast<size_t>(nc), rgb)) {
      HasBackground_ = true;
      Background_ = {rgb[0], rgb[1], rgb[2]};
    }
  }
  double bb[4];
  if (ReadNumbers(Dict->GetValue("BBox", false), bb, 4)) {
    HasBBox_ = true;
    ShadingBBox_[0] = std::min(bb[0], bb[2]);
    ShadingBBox_[1] = std::min(bb[1], bb[3]);
    ShadingBBox_[2] = std::max(bb[0], bb[2]);
    ShadingBBox_[3] = std::max(bb[1], bb[3]);
  }

  switch (ShadingType_) {
    case 1: {
      double d[4];
      // Here the Domain is a rectangle in the order x min, x max, y min, y max. The local copy
      // keeps the default 0, 1, 0, 1 whole if a later entry is unreadable.
      if (ReadNumbers(Dict->GetValue("Domain", false), d, 4)) std::copy(d, d + 4, Domain_);
      double m[6];
      if (ReadNumbers(Dict->GetValue("Matrix", false), m, 6)) std::copy(m, m + 6, FunctionMatrix_);
      Kind_ = pkShading;
      break;
    }
    case 2:
    case 3: {
      // An axial shading has x0, y0, x1, y1; a radial one has x0, y0, r0, x1, y1, r1, which is why
      // the radii checked below sit at indexes 2 and 5.
      const size_t n = ShadingType_ == 2 ? 4 : 6;
      if (!ReadNumbers(Dict->GetValue("Coords", false), Coords_, n)) {
        Problem_ = "shading without Coords";
        return;
      }
      double d[2];
      if (ReadNumbers(Dict->GetValue("Domain", false), d, 2)) Domain_[0] = d[0], Domain_[1] = d[1];
      if (TPDFArray* e = AsArray(ResolveObject(Dict->GetValue("Extend", false))); e && e->Count() >= 2) {
        for (int32_t i = 0; i < 2; ++i)
          if (auto* b = dynamic_cast<TPDFBoolean*>(ResolveObject(e->ItemAt(i)))) Extend_[i] = b->Value();
      }
      if (ShadingType_ == 3 && (Coords_[2] < 0 || Coords_[5] < 0)) {
        Problem_ = "radial shading with a negative radius";
        return;
      }
      // Sampling doubles as a test of the function: AxisTable returns nothing if even one sample
      // fails, and the shading is then refused here instead of while painting. Domain_ must be
      // read before this.
      SampleAxis();
      if (Colors_.empty()) {
        Problem_ = "shading function fails on its domain";
        return;
      }
      // Both types have sampled colours, but only the axial one is offered as pkAxial; a radial
      // shading is painted by rasterising.
      Kind_ = ShadingType_ == 2 ? pkAxial : pkShading;
      break;
    }
    default: {
      TPDFStream* s = AsStream(Source);
      if (!s) {
        Problem_ = "mesh shading that is not a stream";
        return;
      }
      if (!ReadMesh(s)) return;
      Kind_ = pkShading;
      break;
    }
  }
}

// Values holds the function's inputs when there is a function and colour components otherwise, so
// Count follows the same choice. Space_ must be loaded. On failure Out is unchanged and the caller
// has no colour for that point.
bool TVRXPattern::ColorOf(const double* Values, size_t Count, plat::TShadeRGB& Out) const {
  double rgb[3];
  if (Function_) {
    TPDFDoubleArray out;
    if (!Function_->Evaluate(Values, Count, out) || out.empty()) return false;
    if (!Space_->ToRGB(out.data(), out.size(), rgb)) return false;
  } else if (!Space_->ToRGB(Values, Count, rgb)) {
    return false;
  }
  Out = {rgb[0], rgb[1], rgb[2]};
  return true;
}

// Spaces the samples evenly over the Domain with both ends included: 5 samples over 0 to 1 fall at
// 0, 0.25, 0.5, 0.75 and 1. One failed evaluation empties the whole table, so a caller only has to
// test for empty.
std::vector<plat::TShadeRGB> TVRXPattern::AxisTable(size_t Samples) const {
  std::vector<plat::TShadeRGB> table;
  if (Samples < 2 || !Function_) return table;
  table.resize(Samples);
  for (size_t j = 0; j < Samples; ++j) {
    const double t = Domain_[0] + (Domain_[1] - Domain_[0]) * static_cast<double>(j) / (Samples - 1);
    if (!ColorOf(&t, 1, table[j])) return {};
  }
  return table;
}

// Projects the rectangle's four corners onto the axis, where 0 is P0 and 1 is P1, and turns the
// smallest and largest parameter into sample indexes. For 4097 samples on a horizontal axis 256
// pixels long starting at 0, a rectangle from x = 64 to 80 has parameters 0.25 to 0.3125, giving
// First 1023 and Last 1281.
TAxisSamples VisibleAxisSamples(int32_t Count, double P0X, double P0Y, double P1X, double P1Y, double X0, double Y0,
                                double X1, double Y1) {
  TAxisSamples s;
  s.Last = std::max(Count - 1, 0);
  const double dx = P1X - P0X, dy = P1Y - P0Y, len2 = dx * dx + dy * dy;
  // The fallback is the full range with stride 1, for a single sample, an axis without length or
  // an inverted rectangle. The comparisons are negated so that a NaN takes this exit too.
  if (Count < 2 || !(len2 > 0) || !std::isfinite(len2) || !(X1 >= X0) || !(Y1 >= Y0)) return s;
  // The axis parameter of the rectangle's corners.
  double t0 = HUGE_VAL, t1 = -HUGE_VAL;
  for (const double x : {X0, X1})
    for (const double y : {Y0, Y1}) {
      const double t = ((x - P0X) * dx + (y - P0Y) * dy) / len2;
      t0 = std::min(t0, t), t1 = std::max(t1, t);
    }
  if (!std::isfinite(t0) || !std::isfinite(t1)) return s;
  const double last = Count - 1;
  // One sample to spare on each side, so the colours at the edges still
  // blend between their neighbours.
  s.First = static_cast<int32_t>(std::clamp(std::floor(t0 * last) - 1, 0.0, last));
  s.Last = static_cast<int32_t>(std::clamp(std::ceil(t1 * last) + 1, 0.0, last));
  // Only the part between the axis ends counts, since no samples lie beyond them. The value is
  // negative when the rectangle lies wholly past an end, hence the max below.
  const double shown = (std::min(t1, 1.0) - std::max(t0, 0.0)) * std::sqrt(len2);
  const double wanted = 2 * std::max(shown, 0.0) + 2;
  // In the example above 16 pixels are shown, so 34 samples are wanted; the range of 258 divided
  // by 34 is 7.6, which rounds up to a stride of 8. Rounding up keeps the number of steps within
  // the wanted count.
  if (s.Last - s.First > wanted) s.Stride = static_cast<int32_t>(std::ceil((s.Last - s.First) / wanted));
  return s;
}

// AxisTable needs at least two samples, so a function reporting 1 is sampled twice, and one
// reporting 10000 is held to 4096. Colors_ serves ColorCount and SampleColor; Rasterize builds its
// own table.
void TVRXPattern::SampleAxis() {
  // As many colours as the function has pieces worth telling apart, over
  // the shading's Domain; at least the two ends.
  const size_t n = static_cast<size_t>(std::clamp(Function_ ? Function_->SampleCount() : 2, 2, 4096));
  Colors_ = AxisTable(n);
}

// Expects ShadingType_, Space_ and Function_ to be set already. Running out of data is not an
// error: a vertex or patch cut short is dropped and the whole ones before it are kept. The read
// fails only on bad parameters or when nothing whole was found, and it sets Problem_ itself.
bool TVRXPattern::ReadMesh(TPDFStream* Stream) {
  TPDFDictionary* d = Stream->Dictionary();
  auto integer = [&](const char* Key) {
    TPDFNumeric* n = AsNumeric(ResolveObject(d->GetValue(Key, false)));
    return n ? n->AsInteger() : 0;
  };
  const int32_t bpc = integer("BitsPerCoordinate"), bpv = integer("BitsPerComponent");
  const int32_t bpf = integer("BitsPerFlag");
  // With a function each vertex carries one parameter instead of a full set of colour components.
  const int32_t nv = Function_ ? 1 : Space_->ComponentCount();
  // A missing key reads as 0 and is refused here. Type 5 is exempt from the flag check because its
  // vertices have no flag; the upper limit of 32 is also the most TBitReader delivers at once.
  if (bpc < 1 || bpc > 32 || bpv < 1 || bpv > 16 || (ShadingType_ != 5 && (bpf < 2 || bpf > 8))) {
    Problem_ = "mesh shading with bad bit widths";
    return false;
  }
  // Decode holds a low and high pair for x, for y and then for each value: 10 numbers with three
  // components, 6 with a function.
  std::vector<double> dec(static_cast<size_t>(4 + 2 * nv));
  if (!ReadNumbers(d->GetValue("Decode", false), dec.data(), dec.size())) {
    Problem_ = "mesh shading without a Decode array";
    return false;
  }
  MeshValues_ = nv;
  const std::string data = render::DecodedData(Stream);
  TBitReader in(data);
  // The largest codes that fit the widths, so that the top code decodes to the upper limit itself.
  // With 8 bits and a range of 0 to 100, code 255 gives 100 and code 51 gives 20.
  const double cmax = std::ldexp(1.0, bpc) - 1, vmax = std::ldexp(1.0, bpv) - 1;

  // One point: x, y (decoded) into X, Y.
  auto readPoint = [&](double& X, double& Y) {
    uint64_t x, y;
    if (!in.Read(bpc, x) || !in.Read(bpc, y)) return false;
    X = dec[0] + x * (dec[1] - dec[0]) / cmax;
    Y = dec[2] + y * (dec[3] - dec[2]) / cmax;
    return true;
  };
  auto readValues = [&](double* V) {
    for (int32_t k = 0; k < nv; ++k) {
      uint64_t v;
      if (!in.Read(bpv, v)) return false;
      V[k] = dec[4 + 2 * k] + v * (dec[5 + 2 * k] - dec[4 + 2 * k]) / vmax;
    }
    return true;
  };
  std::vector<double> vals(static_cast<size_t>(nv));

  if (ShadingType_ == 4 || ShadingType_ == 5) {
    const int32_t perRow = ShadingType_ == 5 ? integer("VerticesPerRow") : 0;
    if (ShadingType_ == 5 && perRow < 2) {
      Problem_ = "lattice shading with fewer than two vertices a row";
      return false;
    }
    // The names a, b and c hold the vertices of the last triangle, and need counts how many the
    // one being gathered still lacks. Starting at 3 means the first three vertices form a triangle
    // whatever their flags say.
    int32_t a = -1, b = -1, c = -1, need = 3;
    std::vector<int32_t> pending;
    int32_t count = 0;
    while (count < kMaxMeshVertices) {
      uint64_t flag = 0;
      double x, y;
      if (ShadingType_ == 4 && !in.Read(bpf, flag)) break;
      if (!readPoint(x, y) || !readValues(vals.data())) break;
      // Each vertex starts on a byte boundary: 2 flag bits, two 16-bit coordinates and three 8-bit
      // components make 58 bits, padded to 64. Without this the next vertex would be read from the
      // padding.
      in.Align();
      MeshXY_.push_back(x);
      MeshXY_.push_back(y);
      MeshV_.insert(MeshV_.end(), vals.begin(), vals.end());
      const int32_t v = count++;
      // A lattice gets its triangles after the loop, from the position of each vertex in its row.
      if (ShadingType_ == 5) continue;
      // A vertex with flag 0 starts a triangle of its own; 1 and 2 extend
      // the previous one across its edge bc or ac.
      if (need > 0 || flag == 0) {
        // Flag 0 restarts the gathering only when no triangle is open; on the second or third
        // vertex of an open one it changes nothing.
        if (flag == 0 && need == 0) {
          need = 3;
          pending.clear();
        }
        pending.push_back(v);
        if (--need == 0) {
          a = pending[0], b = pending[1], c = pending[2];
          MeshTriangles_.insert(MeshTriangles_.end(), {a, b, c});
        }
      } else if (flag == 1) {
        // After triangle 0, 1, 2, vertex 3 with flag 1 adds 1, 2, 3 and moves a, b, c on to it.
        // Vertex 4 with flag 2 then adds 1, 3, 4. The assignments run left to right, so each old
        // value is read before it is replaced.
        MeshTriangles_.insert(MeshTriangles_.end(), {b, c, v});
        a = b, b = c, c = v;
      } else {
        MeshTriangles_.insert(MeshTriangles_.end(), {a, c, v});
        b = c, c = v;
      }
    }
    if (ShadingType_ == 5) {
      // Whole rows only: 8 vertices at 3 a row make 2 rows, and the last two vertices belong to no
      // triangle.
      const int32_t rows = count / perRow;
      for (int32_t r = 0; r + 1 < rows; ++r)
        for (int32_t k = 0; k + 1 < perRow; ++k) {
          const int32_t p = r * perRow + k, q = p + perRow;
          // Splits each lattice cell in two along one diagonal. With 3 vertices a row the first
          // cell has p = 0 and q = 3 and gives the triangles 0, 1, 3 and 1, 4, 3.
          MeshTriangles_.insert(MeshTriangles_.end(), {p, p + 1, q, p + 1, q + 1, q});
        }
    }
    if (MeshTriangles_.empty()) {
      Problem_ = "mesh shading without a whole triangle";
      return false;
    }
    return true;
  }

  // Coons (6) and tensor (7) patches.
  const bool tensor = ShadingType_ == 7;
  plat::TShadePatch prev;
  bool havePrev = false;
  while (Patches_.size() < static_cast<size_t>(kMaxMeshPatches)) {
    uint64_t flag;
    if (!in.Read(bpf, flag)) break;
    // A patch that continues an edge needs a previous one. Reading stops here because the flag
    // decides how long the record is, so the next one could not be found.
    if (flag > 3 || (flag != 0 && !havePrev)) break;
    plat::TShadePatch p;
    p.Corners.assign(static_cast<size_t>(4 * nv), 0);
    int first = 0, firstColor = 0;
    if (flag != 0) {
      // The edge shared with the previous patch: its points at these stream
      // positions become the new p00..p03, and two of its colours the new
      // first two.
      static const int kEdge[4][4] = {{0, 0, 0, 0}, {3, 4, 5, 6}, {6, 7, 8, 9}, {9, 10, 11, 0}};
      static const int kEdgeColor[4][2] = {{0, 0}, {1, 2}, {2, 3}, {3, 0}};
      // For flag 1 the stream positions 3 to 6 are grid points 3, 7, 11 and 15 of the previous
      // patch; they land on grid points 0 to 3, and its second and third colours become the first
      // two.
      for (int i = 0; i < 4; ++i) {
        p.X[kPatchOrder[i]] = prev.X[kPatchOrder[kEdge[flag][i]]];
        p.Y[kPatchOrder[i]] = prev.Y[kPatchOrder[kEdge[flag][i]]];
      }
      for (int i = 0; i < 2; ++i)
        std::copy_n(prev.Corners.begin() + kEdgeColor[flag][i] * nv, nv, p.Corners.begin() + i * nv);
      first = 4;
      firstColor = 2;
    }
    // A Coons patch with flag 0 reads 12 points and 4 colours, a continued one 8 and 2. For a
    // tensor patch the points are 16 and 12.
    const int points = tensor ? 16 : 12;
    bool ok = true;
    for (int i = first; i < points && ok; ++i) ok = readPoint(p.X[kPatchOrder[i]], p.Y[kPatchOrder[i]]);
    for (int i = firstColor; i < 4 && ok; ++i) ok = readValues(p.Corners.data() + i * nv);
    in.Align();
    if (!ok) break;
    // Filling these in gives both types the same 16-point grid, so MeshToDevice needs no case for
    // the type.
    if (!tensor) {
      // The inner points of a Coons patch from its boundary.
      double* cs[2] = {p.X, p.Y};
      for (double* P : cs) {
        auto at = [&](int i, int j) { return P[i * 4 + j]; };
        // Only boundary points are read, so the order of the four formulas is free. The weights
        // add up to 9, the divisor, so moving the boundary moves the inner point equally. Where a
        // coordinate equals the row index i, this gives (6 - 6 + 12 - 3) / 9 = 1, the row of P[5].
        P[5] = (-4 * at(0, 0) + 6 * (at(0, 1) + at(1, 0)) - 2 * (at(0, 3) + at(3, 0)) + 3 * (at(3, 1) + at(1, 3)) -
                at(3, 3)) / 9;
        P[6] = (-4 * at(0, 3) + 6 * (at(0, 2) + at(1, 3)) - 2 * (at(0, 0) + at(3, 3)) + 3 * (at(3, 2) + at(1, 0)) -
                at(3, 0)) / 9;
        P[9] = (-4 * at(3, 0) + 6 * (at(3, 1) + at(2, 0)) - 2 * (at(3, 3) + at(0, 0)) + 3 * (at(0, 1) + at(2, 3)) -
                at(0, 3)) / 9;
        P[10] = (-4 * at(3, 3) + 6 * (at(3, 2) + at(2, 3)) - 2 * (at(3, 0) + at(0, 3)) + 3 * (at(0, 2) + at(2, 0)) -
                 at(0, 0)) / 9;
      }
    }
    // The copy has to be stored before the move below, which empties the corner values of p.
    Patches_.push_back(p);
    prev = std::move(p);
    havePrev = true;
  }
  if (Patches_.empty()) {
    Problem_ = "patch shading without a whole patch";
    return false;
  }
  return true;
}

// ---- accessors ----

double TVRXPattern::Coord(int32_t I) const { return I >= 0 && I < 4 ? Coords_[I] : 0; }
bool TVRXPattern::Extend(int32_t I) const { return I >= 0 && I < 2 ? Extend_[I] : false; }
double TVRXPattern::SampleColor(int32_t Index, int32_t Component) const {
  if (Index < 0 || Index >= ColorCount() || Component < 0 || Component > 2) return 0;
  const plat::TShadeRGB& c = Colors_[static_cast<size_t>(Index)];
  return Component == 0 ? c.R : Component == 1 ? c.G : c.B;
}
double TVRXPattern::MatrixValue(int32_t I) const {
  const double m[6] = {Matrix_.a, Matrix_.b, Matrix_.c, Matrix_.d, Matrix_.e, Matrix_.f};
  return I >= 0 && I < 6 ? m[I] : 0;
}
double TVRXPattern::BBoxValue(int32_t I) const { return I >= 0 && I < 4 ? BBox_[I] : 0; }
double TVRXPattern::StepValue(int32_t I) const { return I == 0 || I == 1 ? Step_[I] : 1; }

// Reads the cell once and remembers the outcome, failure included: a picture that is missing or
// unreadable gives nullptr now and on later calls. The returned bitmap stays owned by the pattern.
plat::TBitmap* TVRXPattern::TileBitmap() {
  if (!TileRead_) {
    if (OnRenderCell) {
      // The handler is taken out and cleared before it runs, so a call to TileBitmap from inside
      // it does not start the rendering again. The explicit nullptr matters because a moved-from
      // std::function has no specified content.
      const std::function<void()> render = std::move(OnRenderCell);
      OnRenderCell = nullptr;
      render();
    }
    TileRead_ = true;
    if (TileData.Size() > 0) {
      auto bm = std::make_unique<plat::TBitmap>();
      try {
        // Loading has to start at the beginning, wherever writing the picture left the stream.
        TileData.Seek(0, plat::soBeginning);
        bm->LoadFromStream(TileData);
        if (!bm->Empty()) {
          bm->SetPixelFormat(plat::pf32bit);
          // The cell was drawn on a premultiplied bitmap; the file keeps
          // those bytes as they were.
          bm->AlphaFormat = plat::afPremultiplied;
          Tile_ = std::move(bm);
          TileData.Clear();
        }
      } catch (const std::exception&) {
      }
    }
  }
  return Tile_.get();
}

namespace {

// Premultiplied pixels averaged down to TW x TH: each pixel is the mean of
// the source pixels its box covers.
std::unique_ptr<plat::TBitmap> ShrinkPremultiplied(const plat::TBitmap& Src, int32_t TW, int32_t TH) {
  const int32_t w = Src.Width(), h = Src.Height();
  auto out = std::make_unique<plat::TBitmap>(TW, TH, plat::pf32bit);
  out->AlphaFormat = plat::afPremultiplied;
  if (out->Width() != TW || out->Height() != TH || !out->Bits()) return nullptr;
  for (int32_t ty = 0; ty < TH; ++ty) {
    // Neighbouring boxes share their bounds, so no source row is skipped or counted twice when
    // shrinking: 10 rows into 4 give 0-2, 2-5, 5-7 and 7-10, end excluded. The product is formed
    // in 64 bits so that large sizes do not overflow.
    const int32_t y0 = static_cast<int32_t>(int64_t{ty} * h / TH);
    const int32_t y1 = std::max(y0 + 1, static_cast<int32_t>(int64_t{ty + 1} * h / TH));
    uint8_t* d = out->ScanLine(ty);
    for (int32_t tx = 0; tx < TW; ++tx, d += 4) {
      const int32_t x0 = static_cast<int32_t>(int64_t{tx} * w / TW);
      const int32_t x1 = std::max(x0 + 1, static_cast<int32_t>(int64_t{tx + 1} * w / TW));
      // Premultiplied channels can be averaged on their own, alpha included: a fully transparent
      // pixel adds zeros and cannot tint its neighbours.
      uint64_t sum[4] = {0, 0, 0, 0};
      for (int32_t y = y0; y < y1; ++y) {
        const uint8_t* p = Src.ScanLine(y) + int64_t{x0} * 4;
        for (int32_t x = x0; x < x1; ++x, p += 4)
          for (int k = 0; k < 4; ++k) sum[k] += p[k];
      }
      const uint64_t n = uint64_t(y1 - y0) * uint64_t(x1 - x0);
      // Adding n / 2 rounds to the nearest value: a sum of 7 over 4 pixels gives 2, not 1. Each
      // box spans at least one row and one column, so n is not zero.
      for (int k = 0; k < 4; ++k) d[k] = static_cast<uint8_t>((sum[k] + n / 2) / n);
    }
  }
  return out;
}

// Compares exactly, without tolerance: kept cells are laid out in device pixels, and even a slight
// change of scale or offset would misplace them. A NaN entry makes the matrices differ.
bool SameMatrix(const TPDFMatrix& A, const TPDFMatrix& B) {
  return A.a == B.a && A.b == B.b && A.c == B.c && A.d == B.d && A.e == B.e && A.f == B.f;
}

}  // namespace

const plat::TBitmap* TVRXPattern::Picture(const TPDFMatrix& PatternToDevice, TPDFMatrix& PixelsToPattern) {
  if (ShownActive_ && Shown_ && SameMatrix(ShownMatrix_, PatternToDevice)) {
    TPDFMatrix inv;
    if (Invert(PatternToDevice, inv)) {
      // Shifts a pixel by the area's top-left corner to its device position, then takes it back to
      // pattern space. If the matrix has no inverse, the cell picture below is used.
      PixelsToPattern = MultiplyMatrix(TPDFMatrix{1, 0, 0, 1, double(ShownX_), double(ShownY_)}, inv);
      return Shown_.get();
    }
  }
  plat::TBitmap* tile = TileBitmap();
  if (!tile || tile->Empty() || tile->PixelFormat() != plat::pf32bit) return nullptr;
  const int32_t w = tile->Width(), h = tile->Height();
  const double cw = TileRect[2], ch = TileRect[3];
  // Picture rows run downwards while pattern y runs upwards, hence the negative scale and the
  // start at the top edge. For a cell 0, 0, 12, 10 in a 24 x 20 bitmap, pixel corner (0, 0) maps
  // to (0, 10) and (24, 20) to (12, 0).
  PixelsToPattern = TPDFMatrix{cw / w, 0, 0, -ch / h, TileRect[0], TileRect[1] + ch};
  // How large one cell pixel is shown, along each of its axes.
  const TPDFMatrix unit = MultiplyMatrix(TPDFMatrix{cw / w, 0, 0, -ch / h, 0, 0}, PatternToDevice);
  const double sx = std::hypot(unit.a, unit.b), sy = std::hypot(unit.c, unit.d);
  // Shrinks only when an axis is shown below three quarters of its size. The scale is capped at 1
  // per axis, so 400 pixels shown at 0.25 become 100 while an enlarged axis keeps its pixels.
  if (!(std::isfinite(sx) && std::isfinite(sy) && sx > 0 && sy > 0 && (sx < 0.75 || sy < 0.75))) return tile;
  const int32_t tw = std::clamp(static_cast<int32_t>(std::ceil(w * std::min(sx, 1.0))), 1, w);
  const int32_t th = std::clamp(static_cast<int32_t>(std::ceil(h * std::min(sy, 1.0))), 1, h);
  // Size alone identifies the kept copy, since the cell picture does not change once read; another
  // matrix that leads to the same size reuses it.
  if (!ShrunkTile_ || ShrunkTile_->Width() != tw || ShrunkTile_->Height() != th) {
    ShrunkTile_ = ShrinkPremultiplied(*tile, tw, th);
    if (!ShrunkTile_) return tile;
  }
  // The smaller picture covers the same rectangle with fewer pixels, so the map is rebuilt. When
  // shrinking fails, the map set earlier still fits the full picture returned.
  PixelsToPattern = TPDFMatrix{cw / tw, 0, 0, -ch / th, TileRect[0], TileRect[1] + ch};
  return ShrunkTile_.get();
}

void TVRXPattern::SetShownCells(std::unique_ptr<plat::TBitmap> Picture, const TPDFMatrix& Matrix, int32_t X,
                                int32_t Y) {
  // Takes ownership and frees the cells kept before. A null picture leaves ShownActive_ false, so
  // Picture falls back to the cell.
  Shown_ = std::move(Picture);
  ShownMatrix_ = Matrix;
  ShownX_ = X, ShownY_ = Y;
  ShownActive_ = Shown_ != nullptr;
}

bool TVRXPattern::ShowsCells(const TPDFMatrix& Matrix, int32_t X, int32_t Y, int32_t W, int32_t H) {
  // Also sets the flag Picture looks at: a mismatch switches the kept cells off, yet leaves them
  // stored for a later call that matches.
  ShownActive_ = Shown_ && SameMatrix(ShownMatrix_, Matrix) && ShownX_ == X && ShownY_ == Y &&
                 Shown_->Width() == W && Shown_->Height() == H;
  return ShownActive_;
}

// ---- painting ----

bool TVRXPattern::MeshToDevice(const TPDFMatrix& M, plat::TShadeMesh& Out) const {
  Out.NValues = MeshValues_;
  // ReadMesh fills either the patches or the vertex lists, never both. Moving the 16 control
  // points is enough to move a whole patch under an affine map, and doing it first lets
  // PatchesToMesh work in device coordinates.
  if (!Patches_.empty()) {
    std::vector<plat::TShadePatch> dev(Patches_);
    for (plat::TShadePatch& p : dev)
      for (int i = 0; i < 16; ++i) {
        const TPDFPoint q = TransformPoint(M, {p.X[i], p.Y[i]});
        p.X[i] = q.x, p.Y[i] = q.y;
      }
    plat::PatchesToMesh(dev, Out);
  } else {
    Out.Values = MeshV_;
    Out.Triangles = MeshTriangles_;
    Out.XY.resize(MeshXY_.size());
    for (size_t i = 0; i + 1 < MeshXY_.size(); i += 2) {
      const TPDFPoint q = TransformPoint(M, {MeshXY_[i], MeshXY_[i + 1]});
      Out.XY[i] = q.x, Out.XY[i + 1] = q.y;
    }
  }
  return !Out.Triangles.empty();
}

bool TVRXPattern::Rasterize(plat::TShadeRaster& Raster, const TPDFMatrix& M) const {
  if ((Kind_ != pkAxial && Kind_ != pkShading) || Raster.Bitmap.Empty()) return false;
  TPDFMatrix inv;
  // Needed for meshes as well, because the box test at the end maps pixels back to shading space.
  if (!Invert(M, inv)) return false;
  switch (ShadingType_) {
    case 1: {
      // The function's own matrix leads from its domain to shading space and M from there to the
      // device; the inverse of the two combined takes a pixel straight to the function's inputs.
      const TPDFMatrix fm{FunctionMatrix_[0], FunctionMatrix_[1], FunctionMatrix_[2],
                          FunctionMatrix_[3], FunctionMatrix_[4], FunctionMatrix_[5]};
      TPDFMatrix toDomain;
      if (!Invert(MultiplyMatrix(fm, M), toDomain)) return false;
      plat::ShadeFunction(Raster, ToXForm(toDomain), Domain_, [&](double X, double Y, plat::TShadeRGB& C) {
        const double in[2] = {X, Y};
        return ColorOf(in, 2, C);
      });
      break;
    }
    case 2:
    case 3: {
      const std::vector<plat::TShadeRGB> lut = AxisTable(kAxisTableSize);
      if (lut.empty()) return false;
      if (ShadingType_ == 2)
        plat::ShadeAxial(Raster, ToXForm(inv), Coords_, Extend_, lut);
      else
        plat::ShadeRadial(Raster, ToXForm(inv), Coords_, Extend_, lut);
      break;
    }
    default: {
      plat::TShadeMesh mesh;
      if (!MeshToDevice(M, mesh)) return false;
      if (Function_) {
        // One parameter per vertex: colours come from a table over the
        // parameter's decode range, each entry evaluated when first read
        // (a small mesh reads few of them).
        double lo = 0, hi = 1;
        TPDFDictionary* d = Dictionary_;
        double dec[6];
        // The third Decode pair is the range ReadMesh decoded the parameter with, so the table
        // spans the values the vertices can have.
        if (d && ReadNumbers(d->GetValue("Decode", false), dec, 6)) lo = dec[4], hi = dec[5];
        std::vector<plat::TShadeRGB> lut(kAxisTableSize);
        // 0 not yet evaluated, 1 a colour, 2 no colour.
        std::vector<uint8_t> state(kAxisTableSize, 0);
        plat::ShadeTriangles(Raster, mesh, [&](const double* V, plat::TShadeRGB& C) {
          // A range of 0 to 2 and a parameter of 0.5 give s = 0.25 and entry 256 of 0 to 1023,
          // evaluated at about 0.5005. A range without width uses entry 0 and avoids a division by
          // zero.
          const double s = hi != lo ? (V[0] - lo) / (hi - lo) : 0;
          const size_t j = static_cast<size_t>(std::lround(std::clamp(s, 0.0, 1.0) * (kAxisTableSize - 1)));
          if (state[j] == 0) {
            const double t = lo + (hi - lo) * static_cast<double>(j) / (kAxisTableSize - 1);
            state[j] = ColorOf(&t, 1, lut[j]) ? 1 : 2;
          }
          // State 2 keeps a failed entry from being evaluated again for each further pixel that
          // falls on it.
          if (state[j] != 1) return false;
          C = lut[j];
          return true;
        });
      } else {
        plat::ShadeTriangles(Raster, mesh, [&](const double* V, plat::TShadeRGB& C) {
          return ColorOf(V, static_cast<size_t>(MeshValues_), C);
        });
      }
      break;
    }
  }
  if (HasBBox_) {
    // Points outside the shading's own box stay unpainted.
    const plat::XFORM x = ToXForm(inv);
    // Runs after the painting so that one test covers all shading types. The box belongs to
    // shading space and may be rotated on the device, so each pixel's centre is mapped back and
    // compared there.
    for (int32_t y = 0; y < Raster.Bitmap.Height(); ++y) {
      uint8_t* row = Raster.Bitmap.ScanLine(y);
      for (int32_t xx = 0; xx < Raster.Bitmap.Width(); ++xx) {
        const double dx = Raster.Left + xx + 0.5, dy = Raster.Top + y + 0.5;
        const double sx = dx * x.eM11 + dy * x.eM21 + x.eDx, sy = dx * x.eM12 + dy * x.eM22 + x.eDy;
        if (sx < ShadingBBox_[0] || sx > ShadingBBox_[2] || sy < ShadingBBox_[1] || sy > ShadingBBox_[3])
          std::fill_n(row + xx * 4, 4, uint8_t{0});
      }
    }
  }
  return true;
}

}  // namespace engine
