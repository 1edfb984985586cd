// Small shared routines of the engine: PDF dates, unique resource tags, page
// ranges, byte insertion, files by UTF-16 names, affine matrices and a
// token scanner over PDF text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/PlatStreams.h"
#include "platform/PlatSystem.h"

namespace engine {

// The PDF matrix [a b c d e f]: (x, y) maps to (a*x + c*y + e, b*x + d*y + f).
struct TPDFMatrix {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
};

struct TPDFPoint {
  double x = 0, y = 0;
};

using TCorvanePageList = std::vector<int32_t>;

// ---- dates and tags ----

// "D:yyyymmddhhmmss" and the zone: "Z" at offset 0, else "+hh'mm'" east or
// "-hh'mm'" west of UTC (ISO 32000-1, 7.9.4).
std::string PDFDateText(const plat::TLocalDateTime& When);
// The current local moment as a PDF date.
std::string CurrentPDFDate();

// Eight lower-case hexadecimal digits: the start of the MD5 digest of a new
// GUID's 16 bytes and the current time. The GUID bytes come from the seedable
// output source (plat::SeedOutputRandom); while it is seeded the time is left
// out so the sequence of tags depends on the seed alone.
std::string UniqueTag();

// ---- page ranges ----

// Turns a text such as "1,3-5" or "5-3" into page numbers. Characters other
// than digits, "," and "-" are dropped (StrictChars: they empty the result).
// Parts that do not read as a number or range are skipped. Pages outside
// Min..Max are skipped (StrictRange: they empty the result). A repeated page
// is kept only with AllowRepeats; with FailOnRepeat it empties the result.
// Sort orders the result ascending. Never throws.
TCorvanePageList ParsePageRange(std::string_view Text, int32_t Min, int32_t Max, bool StrictRange,
                                bool StrictChars, bool FailOnRepeat, bool AllowRepeats, bool Sort);

// ---- streams and files ----

// Inserts Bytes at Position (clamped to 0..Size), moving the tail up. The
// stream position is kept when it lay before the insertion point, else it
// moves up with the bytes behind it.
void StreamInsertBytes(plat::TMemoryStream& Stream, std::string_view Bytes, int64_t Position);

// A stream over an operating-system file descriptor that it owns.
// Read and Write return the bytes transferred (0 on failure); Seek returns the
// new position (-1 on failure); SetSize moves to Size and ends the file there,
// raising plat::EStreamError on failure.
class TCorvaneWideFileStream : public plat::TStream {
 public:
  explicit TCorvaneWideFileStream(int AHandle) : Handle(AHandle) {}
  ~TCorvaneWideFileStream() override;
  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, plat::TSeekOrigin Origin) override;
  void SetSize(int64_t NewSize) override;

  int Handle = -1;
};

// Mode 0xFFFF creates the file (read and write, an existing file replaced).
// Any other mode opens an existing file: access = Mode & 3 (0 read, 1 write,
// 2 both), sharing = Mode / 16 (accepted, advisory only). Access 3 and modes
// above 0x4F are refused. Raises plat::EFCreateError("Error") when the file
// cannot be created or opened. The caller owns the result.
std::unique_ptr<TCorvaneWideFileStream> OpenWideFileStream(const std::u16string& FileName,
                                                           uint16_t Mode);

bool WideFileExists(const std::u16string& Name);
bool WideDirectoryExists(const std::u16string& Name);
bool WideDeleteFile(const std::u16string& Name);

// The part after the last separator, and the part up to and including it.
// Both "/" and "\" separate (names written in either form are split alike);
// ":" does not, since it is an ordinary character in file names here.
std::u16string WideExtractFileName(const std::u16string& Name);
std::u16string WideExtractFilePath(const std::u16string& Name);

// ---- matrices ----

// The matrix that applies A first and then B.
TPDFMatrix MultiplyMatrix(const TPDFMatrix& A, const TPDFMatrix& B);
TPDFPoint TransformPoint(const TPDFMatrix& M, const TPDFPoint& P);

// ---- PDF text scanning ----

// The white-space and delimiter characters of PDF syntax.
constexpr bool PDFIsWhite(char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}
constexpr bool PDFIsDelimiter(char c) {
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' ||
         c == '/' || c == '%';
}

// The first "endstream" keyword at or after from: one that the text's end,
// white space or a delimiter follows, and that white space, a delimiter
// closing a token (")", ">", "]", "}") or the search's start precedes.
// "endstream." and "(endstream is text)" inside stream data are no
// keyword. npos when there is none.
size_t PDFFindEndstream(std::string_view text, size_t from);
// The first "endstream" at or after from that ends a stream's data when
// the stream's Length is wrong: followed as above, and preceded by
// anything but a byte that opens a token ("(", "<", "[", "{", "/", "%")
// after white space or a delimiter, so data glued to the keyword ("80 80
// re fendstream", binary data ending in any byte) ends there, while
// "(endstream is text)" and " /endstream" inside the data do not. npos
// when there is none.
size_t PDFFindDataEndstream(std::string_view text, size_t from);

// The position just after the literal string whose "(" is at start:
// parentheses nest, a backslash escapes the next byte. npos when the text
// ends first.
size_t SkipPDFLiteralString(std::string_view text, size_t start);

// One token of PDF text (an object's text or a content stream), as the span
// [Start, End) of the text. A name's span starts at its "/", a string's at
// its "(" or "<". Regular tokens are numbers, keywords and operators.
struct TPDFTextToken {
  enum TKind : uint8_t { kEnd, kRegular, kName, kString, kDelimiter, kBroken };
  TKind Kind = kEnd;
  size_t Start = 0, End = 0;
};

// The token at or after pos, white space and comments skipped; pos moves to
// its end. kDelimiter covers "<<", ">>", "[", "]", "{", "}" and a stray ")"
// or ">". kBroken: a string or hexadecimal string that does not end (pos is
// then at the end of the text).
TPDFTextToken NextPDFToken(std::string_view text, size_t& pos);

// A name token's value: the "/" dropped and #hh escapes undone.
std::string PDFNameValue(std::string_view token);

// ---- small conversions ----

// Stand-ins for the object numbers in over (ascending), all past the highest
// number a file may use: the lowest numbers from 1 up that used (ascending)
// does not hold, one for each, in order. A file written with them keeps its
// own numbers below the cap and loses no object to readers that drop the
// higher ones.
std::vector<int32_t> PDFStandInNumbers(const std::vector<int32_t>& used, const std::vector<int32_t>& over);

inline std::string BoolToTF(bool Flag) { return Flag ? "T" : "F"; }
inline bool TFToBool(std::string_view Text) { return Text == "T"; }
// True for a NaN bit pattern of the 32-bit float format.
inline bool IsSingleNaN(uint32_t Bits) {
  return (Bits & 0x7F800000u) == 0x7F800000u && (Bits & 0x007FFFFFu) != 0;
}

}  // namespace engine
