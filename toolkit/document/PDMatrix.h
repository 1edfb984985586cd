// The six numbers of a PDF transformation matrix.
#pragma once

#include "PDObjectLayer.h"

namespace toolkit {

class TznPDMatrix : public TznObject {
 public:
  TznPDMatrix() = default;
  TznPDMatrix(double A_, double B_, double C_, double D_, double E_, double F_)
      : A(A_), B(B_), C(C_), D(D_), E(E_), F(F_) {}
  // Elements 0..5 of an array of at least six numbers; else the identity.
  static std::unique_ptr<TznPDMatrix> CreateFromArray(TznPDBaseObject* Obj);
  static std::unique_ptr<TznPDMatrix> CreateFromValues(double A, double B, double C, double D, double E, double F) {
    return std::make_unique<TznPDMatrix>(A, B, C, D, E, F);
  }

  double A = 1, B = 0, C = 0, D = 1, E = 0, F = 0;
};

}  // namespace toolkit
