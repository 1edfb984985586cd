// Glyph names to Unicode: the glyph list and the ZapfDingbats glyph list.
#pragma once

#include <cstdint>
#include <string_view>

namespace toolkit {

// The value from the ZapfDingbats list when ZapfDingbats is set, else from
// the glyph list; 0 for an empty or unknown name.
uint32_t LookupGlyphUnicode(std::string_view GlyphName, bool ZapfDingbats);

}  // namespace toolkit
