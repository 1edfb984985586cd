// Appends content-stream operators to one content stream of a page and
// makes the resources they name: graphics states for opacity, image
// external objects and fonts.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "PDElement.h"
#include "znFont.h"

namespace plat {
class TStream;
class TMemoryStream;
class TBitmap;
}  // namespace plat

namespace toolkit {

class TznPDPage;

// Kinds of pictures handed to DrawImage.
enum : uint8_t { ikBitmap = 0, ikJPEG = 3, ikPNG = 4, ikTIFF = 5 };

class TznPDContentStream : public TznPDElement {
 public:
  TznPDContentStream(TznPDDocument* Document_, TznPDStream* Stream_, TznPDPage* Page_);
  void Update() override {}

  TznPDStream* GetStream() const { return Stream; }
  bool EvenOdd = false;
  std::string GStateName;

  void MoveTo(double X, double Y);
  void LineTo(double X, double Y);
  void CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3);
  // X1, Y1 the upper-left corner, X2, Y2 the lower-right one.
  void Rectangle(double X1, double Y1, double X2, double Y2);
  void Fill();
  void FillStroke();
  void Stroke();
  void SetFillColor(uint8_t R, uint8_t G, uint8_t B);
  void SetStrokeColor(uint8_t R, uint8_t G, uint8_t B);
  void SetLineWidth(double W);
  void SetTextRenderMode(uint8_t Mode);
  void SetTransparency(int32_t StrokePercent, int32_t FillPercent);
  // X, Y the lower-left corner of the unrotated picture, bottom-up.
  void DrawImage(plat::TStream& ImageStream, uint8_t Kind, double X, double Y, bool Inline, double Width,
                 double Height, int32_t Angle);
  // X, Y the start of the first line, bottom-up.
  void TextOut(const std::u16string& Text, const TznFont& Font, double X, double Y, bool Vertical, int32_t Angle);

  // An image external object (and its mask and palette) for the picture;
  // nothing reaches the document unless every part was made.
  void InsertOutlineImage(plat::TStream& ImageStream, uint8_t Kind, std::string& Name);

  // The picture's samples for an inline image, with what its BI header
  // needs to say.
  struct TInlineImage {
    int32_t Width = 0, Height = 0;
    std::string ColorSpace = "RGB";  // the abbreviated name
    bool DCT = false;
    bool InvertedCMYK = false;
    std::string Samples;
  };
  TInlineImage InsertInlineImage(plat::TStream& ImageStream, uint8_t Kind);

  void Write(std::string_view Text);
  void OffsetToBox(double& X, double& Y);

 private:
  // "q" and the matrix that maps the page as shown onto its unrotated user
  // space, for a page with a quarter-turn Rotate; empty otherwise.
  std::string RotationPrefix();
  std::string WriteTextBlock(const std::string& Operand, double X, double Y, int32_t Size,
                             const std::string& FontName);
  void DrawTextDecoration(std::string& Out, const TznFont& Font, double X, double Y, double W, double U, double T,
                          double SP);

  TznPDStream* Stream;
  TznPDPage* Page;
  double CharSpacing = 0;
};

// Text cut into lines at LF, CR LF and a lone CR, each escaped for a PDF
// literal string; tabs become eight blanks, backspace and form feed go.
void EscapeTextLines(const std::u16string& Text, int32_t& Count, std::vector<std::u16string>& Lines);
// Bytes escaped for a PDF literal string.
std::string EscapePDFLiteral(std::string_view Bytes);
// Width x Height x 3 bytes, top row first, red-green-blue.
std::string GraphicToRGBStream(plat::TBitmap& Bitmap);
// Fixed decimals, "." whatever the locale; a negative zero is written "0".
std::string FixedStr(double Value, int32_t Decimals);

}  // namespace toolkit
