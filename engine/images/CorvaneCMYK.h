// CMYK to RGB conversion for pictures that carry inks (four-component JPEG
// files). The renderer's colour manager derives from TCMYKConverter so that a
// picture converts with the same formula as the page around it.
#pragma once

namespace engine {

// The multilinear interpolation of measured colours at the 16 corners of the
// CMYK cube. Inputs 0..1; the result is not clamped.
void PolynomialCMYKToRGB(double C, double M, double Y, double K, double& R, double& G, double& B);
// 1 - min(1, K + ink x (1 - K)) per channel.
void SimpleCMYKToRGB(double C, double M, double Y, double K, double& R, double& G, double& B);

class TCMYKConverter {
 public:
  virtual ~TCMYKConverter() = default;
  // Polynomial conversion unless switched off.
  virtual void CMYKToRGB(double C, double M, double Y, double K, double& R, double& G, double& B);
  bool PolynomialCMYK = true;
};

}  // namespace engine
