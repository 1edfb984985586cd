#include "platform/PlatPenJoins.h"

#include <cmath>

namespace plat {

namespace {

struct TVec {
  double X = 0, Y = 0;
};

// A segment's direction where it leaves its start and where it reaches its
// end, in device coordinates.
struct TSegmentEnds {
  TVec Start, End;  // directions, not normalised
  TVec To;          // its end point
};

bool Zero(const TVec& V) { return V.X == 0 && V.Y == 0; }
TVec Minus(const TVec& A, const TVec& B) { return {A.X - B.X, A.Y - B.Y}; }

// Whether a join of the incoming direction A and the outgoing B is mitered
// under the limit (unit vectors; the miter's length over the width is
// 1 / sin(half the angle between the segments)).
bool Mitered(const TVec& A, const TVec& B, double Limit) { return Limit * Limit * (1 + A.X * B.X + A.Y * B.Y) >= 2; }

TVec Unit(const TVec& V) {
  const double n = std::hypot(V.X, V.Y);
  return n > 0 ? TVec{V.X / n, V.Y / n} : TVec{};
}

}  // namespace

bool ShapedMiterJoins(const std::vector<char>& Ops, const std::vector<double>& Points, const double Pen[4],
                      double Width, double MiterLimit, std::vector<TJoinTriangle>& Triangles) {
  Triangles.clear();
  const double det = Pen[0] * Pen[3] - Pen[1] * Pen[2];
  if (!(std::fabs(det) > 0) || !std::isfinite(det) || !(Width > 0)) return false;
  // Device to pen space.
  const double ia = Pen[3] / det, ib = -Pen[1] / det, ic = -Pen[2] / det, id = Pen[0] / det;
  auto toPen = [&](const TVec& V) { return TVec{ia * V.X + ic * V.Y, ib * V.X + id * V.Y}; };
  const double limit = MiterLimit >= 1 ? MiterLimit : 1;
  const double half = Width / 2;
  bool differs = false;

  // The join at V (device) of a segment reaching it along In and one
  // leaving along Out.
  auto join = [&](const TVec& V, const TVec& In, const TVec& Out) {
    const TVec a = Unit(toPen(In)), b = Unit(toPen(Out));
    const TVec da = Unit(In), db = Unit(Out);
    const bool pen = Mitered(a, b, limit);
    if (pen != Mitered(da, db, limit)) differs = true;
    if (!pen) return;
    const double cross = a.X * b.Y - a.Y * b.X, dot = a.X * b.X + a.Y * b.Y;
    if (cross == 0 || 1 + dot <= 0) return;  // straight on: no corner to add
    // The outer side's normals and the point where its offset lines meet.
    const double s = cross > 0 ? -1 : 1;
    const TVec na{-a.Y * s, a.X * s}, nb{-b.Y * s, b.X * s};
    const TVec v = toPen(V);
    const double k = half / (1 + dot);
    TJoinTriangle t;
    t.X[0] = v.X + half * na.X, t.Y[0] = v.Y + half * na.Y;
    t.X[1] = v.X + k * (na.X + nb.X), t.Y[1] = v.Y + k * (na.Y + nb.Y);
    t.X[2] = v.X + half * nb.X, t.Y[2] = v.Y + half * nb.Y;
    Triangles.push_back(t);
  };

  std::vector<TSegmentEnds> segs;  // the subpath's segments of some length
  TVec start, current;
  auto finish = [&](bool Closed) {
    for (size_t i = 1; i < segs.size(); ++i) join(segs[i - 1].To, segs[i - 1].End, segs[i].Start);
    if (Closed && segs.size() > 1) join(segs.back().To, segs.back().End, segs.front().Start);
    segs.clear();
  };
  size_t k = 0;
  for (char op : Ops) {
    const size_t n = op == 'm' || op == 'l' ? 2 : op == 'c' ? 6 : 0;
    if (k + n > Points.size()) break;
    const double* q = Points.data() + k;
    k += n;
    if (op == 'm') {
      finish(false);
      start = current = {q[0], q[1]};
    } else if (op == 'l') {
      const TVec to{q[0], q[1]};
      const TVec d = Minus(to, current);
      if (!Zero(d)) segs.push_back({d, d, to});
      current = to;
    } else if (op == 'c') {
      const TVec c1{q[0], q[1]}, c2{q[2], q[3]}, to{q[4], q[5]};
      TVec s = Minus(c1, current);
      if (Zero(s)) s = Minus(c2, current);
      if (Zero(s)) s = Minus(to, current);
      TVec e = Minus(to, c2);
      if (Zero(e)) e = Minus(to, c1);
      if (Zero(e)) e = Minus(to, current);
      if (!Zero(s)) segs.push_back({s, e, to});
      current = to;
    } else {
      const TVec d = Minus(start, current);
      if (!Zero(d)) segs.push_back({d, d, start});
      finish(true);
      current = start;
    }
  }
  finish(false);
  if (!differs) Triangles.clear();
  return differs;
}

}  // namespace plat
