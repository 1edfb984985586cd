// Records the application hands to its PDF door (a stamp, a position, a
// picture page) and the move that replaces a file by another.
#pragma once

#include <cstdint>
#include <string>

namespace app {

// Texts are UTF-8, as the toolkit takes them.
struct TPDFStamp {
  std::string FieldName;  // the stamp's text and the field's name
  std::string Value;
  std::string Font;  // "FACE[;bold][;italic]"
  int32_t FontSize = 12;
  std::string Color;
  std::string BackColor;
  int32_t Transparency = 0;  // percent, 0 opaque
};

// A position on the page as displayed: screen pixels, or a percentage of the
// displayed width (X) or height (Y).
struct TPDFCoord {
  int32_t Value = 0;
  bool Percent = false;
};

struct TPDFPageImage {
  // -1 the picture's pixels, -2 A4, -3 the picture's physical size, else a
  // length in screen pixels.
  int32_t Width = -3;
  int32_t Height = -3;
  bool Underlay = false;
  int32_t Transparency = 0;
  std::string FileName;
};

// Moves Source over Target: a rename when both are on one file system, else
// a copy over the target followed by deleting the source. False when a name
// is unusable or a step fails; the target is then as it was or wholly new.
bool MoveFileReplacing(const std::u16string& Source, const std::u16string& Target);

}  // namespace app
