// Text form of PDF objects: the tokenizer/parser behind
// TPDFStructure::ParseTextEx, and the string decoders other readers use.
#pragma once

#include <string>
#include <string_view>

namespace engine {

// Bytes of a hexadecimal string text "<...>": only ASCII letters and digits
// between the brackets count, an odd count gets a trailing 0, and a pair
// that is not hexadecimal gives the byte 0. Empty without both brackets.
std::string HexStringToBytes(std::string_view text);

// Bytes of a literal string text "(...)": the first and last characters are
// dropped and backslash escapes decoded (ISO 32000-1, 7.3.4.2); line ends
// are kept as they stand.
std::string UnescapeLiteralString(std::string_view text);

// Decodes the escapes of a literal string's content as the parser does,
// also reading CR and CR LF as LF.
std::string UnescapeLiteralContent(std::string_view content);

}  // namespace engine
