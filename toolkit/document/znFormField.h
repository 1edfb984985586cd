// The component's form-field interface: a field of any kind held in the
// component's measurement unit until it is placed, with its border as a
// separate attribute bound to the field.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "PDPlacedFields.h"

namespace toolkit {

// Border width and style (0 solid, 1 dashed, 2 beveled, 3 inset,
// 4 underline). Bound to a field, reads and writes go to the field's border;
// unbound, the values are only stored.
class TznBorderAttribute {
 public:
  explicit TznBorderAttribute(TznPlacedField* Bound = nullptr) : Field(Bound) {}
  double GetWidth() const { return Field ? Field->BorderWidth : Width; }
  void SetWidth(double Value) { (Field ? Field->BorderWidth : Width) = Value; }
  uint8_t GetStyle() const { return Field ? Field->BorderStyle : Style; }
  void SetStyle(uint8_t Value) { (Field ? Field->BorderStyle : Style) = Value; }

 private:
  TznPlacedField* Field = nullptr;
  double Width = 1;
  uint8_t Style = 0;
};

class TznPDFFormField {
 public:
  explicit TznPDFFormField(TznPDFieldKind Kind) { ModelField.Kind = Kind; }
  virtual ~TznPDFFormField() = default;

  TznPlacedField ModelField;

  void SetFieldName(const std::string& Name) { ModelField.FieldName = Name; }
  void SetValue(const std::string& Text) { ModelField.Value = Text; }
  void SetFont(const TznFont& Font) { ModelField.Font = Font; }
  const TznFont& GetFont() const { return ModelField.Font; }
  // 0x00BBGGRR colours, kept as RGB components.
  void SetBackgroundColor(uint32_t Color) { ToRGB(Color, ModelField.BackgroundColor); }
  void SetBorderColor(uint32_t Color) { ToRGB(Color, ModelField.BorderColor); }
  void SetRotation(int32_t QuarterTurns) { ModelField.Rotation = ((QuarterTurns % 4) + 4) % 4; }
  int32_t GetRotation() const { return ModelField.Rotation; }
  void SetRect(double Left, double Bottom, double Right, double Top) { ModelField.Rect = {Left, Bottom, Right, Top}; }
  // As stored, or once converted, read back in the unit it was given in.
  TznRectD GetRect() const;
  TznBorderAttribute& GetBorderAttribute();
  // Turns the rectangle and border width from Unit (the component's
  // measurement unit) into points, once.
  virtual void ApplyMeasurementUnit(uint8_t Unit);
  bool IsConverted() const { return Converted; }

 private:
  static void ToRGB(uint32_t C, double Out[3]) {
    Out[0] = (C & 0xFF) / 255.0;
    Out[1] = ((C >> 8) & 0xFF) / 255.0;
    Out[2] = ((C >> 16) & 0xFF) / 255.0;
  }
  bool Converted = false;
  uint8_t Unit = 0;
  std::unique_ptr<TznBorderAttribute> BorderAttribute;
};

}  // namespace toolkit
