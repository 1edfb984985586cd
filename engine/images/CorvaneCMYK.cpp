/*
 * Turns ink amounts into red, green and blue by one of two formulas: a weighted blend of sixteen
 * corner colours, or plain subtraction of ink from white. TCMYKConverter chooses between them on
 * each call through its PolynomialCMYK flag.
 */
#include "engine/images/CorvaneCMYK.h"

#include <algorithm>

namespace engine {

namespace {

// Red, green and blue at the corners of the cube, indexed by C*8 + M*4 + Y*2 + K.
constexpr double kCorners[16][3] = {
    {1.0000, 1.0000, 1.0000}, {0.1373, 0.1216, 0.1255}, {1.0000, 0.9490, 0.0000}, {0.1098, 0.1020, 0.0000},
    {0.9255, 0.0000, 0.5490}, {0.1412, 0.0000, 0.0000}, {0.9294, 0.1098, 0.0000}, {0.1333, 0.0000, 0.0000},
    {0.0000, 0.6784, 0.9373}, {0.0000, 0.0588, 0.1412}, {0.0000, 0.6510, 0.4549}, {0.0000, 0.0745, 0.0000},
    {0.1804, 0.1922, 0.5725}, {0.0000, 0.0000, 0.0078}, {0.2118, 0.2119, 0.2235}, {0.0000, 0.0000, 0.0000},
};

}  // namespace

void PolynomialCMYKToRGB(double C, double M, double Y, double K, double& R, double& G, double& B) {
  const double in[4] = {C, M, Y, K};
  double out[3] = {0, 0, 0};
  for (int corner = 0; corner < 16; ++corner) {
    // Each ink contributes itself or its complement, so the sixteen weights add up to 1. With C =
    // 1 and the rest 0 only corner 8 counts, giving 0, 0.6784, 0.9373.
    double w = 1;
    for (int i = 0; i < 4; ++i) {
      const bool set = (corner >> (3 - i)) & 1;
      w *= set ? in[i] : 1 - in[i];
    }
    for (int j = 0; j < 3; ++j) out[j] += w * kCorners[corner][j];
  }
  R = out[0], G = out[1], B = out[2];
}

void SimpleCMYKToRGB(double C, double M, double Y, double K, double& R, double& G, double& B) {
  // With K = 0.2 and C = 0.5 the sum is 0.2 + 0.5 x 0.8 = 0.6, so R is 0.4.
  R = 1 - std::min(1.0, K + C * (1 - K));
  G = 1 - std::min(1.0, K + M * (1 - K));
  B = 1 - std::min(1.0, K + Y * (1 - K));
}

void TCMYKConverter::CMYKToRGB(double C, double M, double Y, double K, double& R, double& G, double& B) {
  if (PolynomialCMYK)
    PolynomialCMYKToRGB(C, M, Y, K, R, G, B);
  else
    SimpleCMYKToRGB(C, M, Y, K, R, G, B);
}

}  // namespace engine
