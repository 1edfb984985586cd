// Enumerations, records and tables the document model's parts share.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace toolkit {

enum class TznPDBorderStyle : uint8_t { Solid, Dashed, Beveled, Inset, Underline };
// Names of a border style dictionary's "S", by style.
inline constexpr std::array<std::string_view, 5> kBorderStyleNames = {"S", "D", "B", "I", "U"};

// Bit k of an annotation's "F" integer is member k.
enum TznPDAnnotFlag : uint8_t {
  afInvisible,
  afHidden,
  afPrint,
  afNoZoom,
  afNoRotate,
  afNoView,
  afReadOnly,
  afLocked,
  afToggleNoView,
  afLockedContents
};
using TznPDAnnotFlags = uint16_t;
constexpr TznPDAnnotFlags AnnotFlag(TznPDAnnotFlag Flag) { return static_cast<TznPDAnnotFlags>(1u << Flag); }

enum class TznPDFieldKind : uint8_t { Text, CheckBox, RadioButton, PushButton, Signature, ListBox, ComboBox, Stamp };
enum class TznPDCheckStyle : uint8_t { Check, Circle, Cross, Diamond, Square, Star };
enum class TznPDQuadding : uint8_t { Left, Centred, Right };
enum class TznPDWidgetRotation : uint8_t { R0, R90, R180, R270 };
enum class TznPDColorKind : uint8_t { None, Gray, RGB, CMYK };
enum class TznPDResourceKind : uint8_t {
  GraphicsState,
  ColorSpace,
  Pattern,
  Shading,
  XObject,
  Font,
  ProcSet,
  PropertyList
};
enum class TznPDXObjectKind : uint8_t { Image, Form, PostScript };
enum class TznPDSubFilter : uint8_t { X509RsaSha1, Pkcs7Detached, Pkcs7Sha1 };
inline constexpr std::array<std::string_view, 3> kSubFilterNames = {"adbe.x509.rsa_sha1", "adbe.pkcs7.detached",
                                                                     "adbe.pkcs7.sha1"};

// A field colour: the components beyond the kind's count are ignored.
struct TznPDColor {
  TznPDColorKind Kind = TznPDColorKind::None;
  double Components[4] = {};
};

// Base encodings of a font, by index.
enum TznPDEncodingIndex : int32_t {
  eiStandard,
  eiMacRoman,
  eiWinAnsi,
  eiPDFDoc,
  eiMacExpert,
  eiCustom
};
inline constexpr std::array<std::string_view, 6> kEncodingNames = {"StandardEncoding", "MacRomanEncoding",
                                                                   "WinAnsiEncoding",  "PDFDocEncoding",
                                                                   "MacExpertEncoding", "CustomEncoding"};
// The index of an encoding name; -1 for any other name.
inline int32_t EncodingIndex(std::string_view Name) {
  for (size_t i = 0; i < kEncodingNames.size(); ++i)
    if (kEncodingNames[i] == Name) return static_cast<int32_t>(i);
  return -1;
}

// What the security settings of a document allow.
struct TznPDPermissions {
  bool Print = true;
  bool Modify = true;
  bool Copy = true;
  bool Annotate = true;
  bool FillForms = true;
  bool Extract = true;
  bool Assemble = true;
  bool PrintHighQuality = true;
};

}  // namespace toolkit
