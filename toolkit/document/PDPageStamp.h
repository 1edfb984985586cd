// Stamps and fields placed on a page: the stamp annotation with its
// appearance (text, colours, border and a graphics state for its
// transparency), text fields with their widget, appearance and the form's
// bookkeeping, and the rectangle turn that widgets and stamps share.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "PDObjectLayer.h"
#include "znFont.h"

namespace toolkit {

class TznPDDocument;
class TznPDPage;

// Left, Bottom, Right, Top.
struct TznRectD {
  double Left = 0, Bottom = 0, Right = 0, Top = 0;
};

// Rect turned about its corner (Left, Bottom) by Rotation quarter turns.
void RotateRect(const TznRectD& Rect, int32_t Rotation, TznRectD& Result);

// A number as the object layer writes it: up to 15 significant digits, "."
// as decimal separator.
std::string GeneralNumber(double Value);

// The local time as a PDF date with its offset from UTC.
std::string LocalPDFDate();

// A stamp as it is placed: lengths in points, the rectangle in top-down page
// coordinates (vertical values measured from the top of the page's box).
class TznAdvPDStamp {
 public:
  std::string FieldName;  // the text shown, and the annotation's T
  std::string Value;      // the annotation's Contents
  TznFont Font;
  double BorderColor[3] = {0, 0, 0};
  double BackgroundColor[3] = {1, 1, 1};
  double BorderWidth = 1;
  uint8_t BorderStyle = 0;
  uint8_t Transparency = 0;  // percent, 0 opaque
  int32_t Rotation = 0;      // quarter turns
  TznRectD Rect;
  int32_t FieldFlags = 0;
  int32_t AnnotFlags = 4;  // printed
  bool IsMultiline() const { return (FieldFlags & 0x1000) != 0; }
};

// The component's stamp: lengths in a measurement unit until
// ApplyMeasurementUnit turns them into points for the page.
class TznAdvPDFStamp {
 public:
  TznAdvPDStamp ModelField;
  void SetFieldName(const std::string& Name) { ModelField.FieldName = Name; }
  void SetValue(const std::string& Text) { ModelField.Value = Text; }
  void SetFont(const TznFont& Font) { ModelField.Font = Font; }
  const TznFont& GetFont() const { return ModelField.Font; }
  // 0x00BBGGRR colours.
  void SetBackgroundColor(uint32_t Color);
  void SetBorderColor(uint32_t Color);
  void SetBorderWidth(double Width) { ModelField.BorderWidth = Width; }
  double GetBorderWidth() const { return ModelField.BorderWidth; }
  void SetRotation(int32_t QuarterTurns) { ModelField.Rotation = ((QuarterTurns % 4) + 4) % 4; }
  int32_t GetRotation() const { return ModelField.Rotation; }
  void SetTransparency(uint8_t Percent) { ModelField.Transparency = Percent; }
  void SetRect(double Left, double Bottom, double Right, double Top) { ModelField.Rect = {Left, Bottom, Right, Top}; }
  const TznRectD& GetRect() const { return ModelField.Rect; }
  // Unit: the component's measurement unit (its numbering); the rectangle
  // and border width are converted into points once.
  void ApplyMeasurementUnit(uint8_t Unit);
  bool IsConverted() const { return Converted; }

 private:
  bool Converted = false;
};

// A piece of a stamp's text shown with one font: the font's resource name
// and the operand of its codes, a literal string "(...)" or a hexadecimal
// one "<...>", shown by Tj. A shaped piece (one that shaping changes, or
// that runs right to left) gives instead its whole showing in Show: its glyphs placed by TJ
// in a span that carries the typed text.
struct TznStampPiece {
  std::string FontName;
  std::string Operand;
  std::string Show;
};

// The content of a stamp's appearance of size W x H. State 0 writes the
// text at the top left, any other state centres it by TextWidth (points).
// GState is the graphics state's name, empty for none. TextHeight is the
// font's ascent less its descent in ems, which centres the line's cell.
// The pieces follow one another on one line.
std::string BuildStampContent(const TznAdvPDStamp& Stamp, double W, double H, const std::vector<TznStampPiece>& Pieces,
                              double TextWidth, const std::string& GState, int32_t State, double TextHeight = 0.7);
// The same for one piece of one-byte codes in the font FontName.
std::string BuildStampContent(const TznAdvPDStamp& Stamp, double W, double H, const std::string& FontName,
                              const std::string& EncodedText, double TextWidth, const std::string& GState,
                              int32_t State, double TextHeight = 0.7);

// Places the stamp on the page: a new annotation with its appearance,
// listed in the page's Annots. Returns the annotation's dictionary.
TznPDDictionary* AddStampAnnotation(TznPDDocument& Document, TznPDPage& Page, const TznAdvPDStamp& Stamp);

// A text field as it is placed: lengths in points, the rectangle in
// top-down page coordinates.
struct TznPlacedTextField {
  std::string FieldName, ToolTip, Value, DefaultValue;
  uint8_t Quadding = 0;
  TznRectD Rect;
  int32_t Rotation = 0;
  double BackgroundColor[3] = {1, 1, 1};
  double BorderColor[3] = {0, 0, 0};
  double BorderWidth = 1;
  uint8_t BorderStyle = 0;  // 0 solid, 1 dashed, 2 beveled, 3 inset, 4 underline
  TznFont Font;
  int32_t AnnotFlags = 0;
  int32_t FieldFlags = 0;  // read-only 1, required 2, no export 4, and the text bits
  int32_t MaxLen = 0;
};

// The content of a text field's appearance of size W x H (state 0 multi-line
// at the top left, else one line).
std::string BuildTextContent(const TznPlacedTextField& Field, double W, double H, const std::string& FontName,
                             const std::string& EncodedValue, int32_t State);

// Places the text field: its widget dictionary with appearance, listed in
// the form's Fields and the page's Annots, its font in the form's default
// resources. Returns the field's dictionary.
TznPDDictionary* AddTextField(TznPDDocument& Document, TznPDPage& Page, const TznPlacedTextField& Field);

}  // namespace toolkit
