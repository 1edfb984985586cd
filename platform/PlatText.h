// Text conversions at the operating-system boundary and the fixed code pages.
// The "ANSI" code page is Windows-1252 and the OEM code page 437 on every
// machine, so that output never depends on the host's locale.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace plat {

constexpr uint32_t kAnsiCodePage = 1252;
constexpr uint32_t kOemCodePage = 437;
inline uint32_t GetACP() { return kAnsiCodePage; }
inline uint32_t GetOEMCP() { return kOemCodePage; }

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view Text);
// UTF-8 to UTF-16; each malformed or overlong sequence, encoded surrogate or
// value above U+10FFFF becomes one U+FFFD.
std::u16string Utf8ToUtf16(std::string_view Text);

// Windows-1252 bytes to UTF-16. The five bytes that 1252 leaves undefined
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1 controls of the same value.
std::u16string AnsiToWide(std::string_view Bytes);
// UTF-16 to Windows-1252; characters outside the code page become Replacement.
std::string WideToAnsi(std::u16string_view Text, char Replacement = '?');
// The 1252 byte of a UTF-16 unit; false when the code page has none.
bool WideCharToAnsi(char16_t Ch, uint8_t& Byte);
char16_t AnsiCharToWide(uint8_t Byte);

// Text that the controls give and show (Windows-1252) and file names (UTF-8)
// become one another here. A character outside the code page becomes one
// Replacement.
std::string AnsiToUtf8(std::string_view Bytes);
std::string Utf8ToAnsi(std::string_view Text, char Replacement = '?');

// Code page 437 (the OEM code page), bytes to UTF-16 and back.
std::u16string OemToWide(std::string_view Bytes);
std::string WideToOem(std::u16string_view Text, char Replacement = '?');

// Prepares a password as SASLprep (RFC 4013) does for a query: characters
// mapped to nothing are removed, non-ASCII spaces become U+0020, the text is
// normalised to NFKC and checked for prohibited and badly mixed
// bidirectional characters. False (Out empty) when the text is refused.
bool SaslPrep(std::u16string_view Text, std::u16string& Out);

}  // namespace plat
