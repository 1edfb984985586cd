// The font description callers hand the toolkit: face name, size, style,
// colour, base encoding and, optionally, a font program to embed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "toolkit/objects/znObject.h"

namespace toolkit {

class TznFont : public TznObject {
 public:
  const std::string& GetName() const { return Name; }
  void SetName(std::string Value) { Name = std::move(Value); }
  int32_t GetSize() const { return Size; }
  void SetSize(int32_t Value) { Size = Value; }
  // Bit 0 bold, 1 italic, 2 underline, 3 strike-out.
  uint8_t GetStyle() const { return Style; }
  void SetStyle(uint8_t Value) { Style = Value; }
  // 0x00BBGGRR.
  uint32_t GetColor() const { return Color; }
  void SetColor(uint32_t Value) { Color = Value; }
  // 0 WinAnsi, 1 MacRoman, 2 MacExpert, 3 Standard, 4 PDFDoc; bit 7 ignored.
  uint8_t GetEncoding() const { return Encoding; }
  void SetEncoding(uint8_t Value) { Encoding = Value; }
  // A program to embed; the description keeps its own copy.
  const std::optional<std::string>& GetFontData() const { return FontData; }
  void SetFontData(std::string Bytes) { FontData = std::move(Bytes); }

 private:
  std::string Name = "Arial";
  int32_t Size = 8;
  uint8_t Style = 0;
  uint32_t Color = 0;
  uint8_t Encoding = 0;
  std::optional<std::string> FontData;
};

}  // namespace toolkit
