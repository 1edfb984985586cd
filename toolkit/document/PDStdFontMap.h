// Common face names of the standard fonts ("Arial,Bold" is Helvetica-Bold)
// and the TrueType faces that stand for the standard fonts.
#pragma once

#include <array>
#include <string_view>

namespace toolkit {

struct TznStdFontMapEntry {
  std::string_view FaceName;
  std::string_view StandardName;
};

extern const std::array<TznStdFontMapEntry, 49> kStdFontMap;
// In the order of kStandardFontNames.
extern const std::array<std::string_view, 14> kStandardTrueTypeNames;

// The standard font of a face name (exact), or empty.
std::string_view FaceToStandardFont(std::string_view FaceName);

}  // namespace toolkit
