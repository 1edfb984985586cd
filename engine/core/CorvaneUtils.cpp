/*
 * Supplies helpers for dates, tags, page lists, files, matrices and PDF text that keep no state of
 * their own between calls, apart from the file stream, which owns its descriptor. The text
 * scanners work on views and answer with offsets, so a caller walks a text by handing the same
 * position back to NextPDFToken until it reports kEnd. Page ranges are filtered, split, clipped
 * and optionally sorted within one call. Failure shows as an empty list, npos, false or a short
 * byte count; opening a file stream and SetSize are the two places that throw on their own
 * account.
 */
#include "engine/core/CorvaneUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_set>

#include "engine/core/CorvaneNumbers.h"
#include "engine/core/PDFLimits.h"
#include "platform/PlatCrypto.h"
#include "platform/PlatText.h"

namespace engine {

namespace {

// A whole decimal integer with an optional leading "-" in the 32-bit range.
bool ReadInt32(std::string_view s, int32_t& out) {
  // from_chars takes no leading blank or "+", and reports a value beyond 32 bits as an error. The
  // test against last refuses trailing characters, so "2-3" fails although its "2" was read.
  if (s.empty()) return false;
  const char* first = s.data();
  const char* last = s.data() + s.size();
  const auto r = std::from_chars(first, last, out);
  return r.ec == std::errc() && r.ptr == last;
}

}  // namespace

// ---- dates and tags ----

std::string PDFDateText(const plat::TLocalDateTime& When) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "D:%04d%02d%02d%02d%02d%02d", When.Year, When.Month, When.Day,
                When.Hour, When.Minute, When.Second);
  std::string s = buf;
  const int32_t offset = When.UtcOffsetMinutes;
  if (offset == 0) return s + "Z";
  // The sign is split off first because / and % keep it: -210 minutes would give -3 and -30. With
  // a = 210 the text is "-03'30'".
  const int32_t a = offset < 0 ? -offset : offset;
  std::snprintf(buf, sizeof buf, "%c%02d'%02d'", offset > 0 ? '+' : '-', a / 60, a % 60);
  return s + buf;
}

std::string CurrentPDFDate() { return PDFDateText(plat::NowLocal()); }

std::string UniqueTag() {
  plat::TGUID g;
  plat::OutputRandomBytes(&g, sizeof g);
  // Sets the version field to 4 and, in the next line, the variant bits to binary 10, the layout
  // of a random GUID. Six of the 128 bits are thereby fixed.
  g.D3 = static_cast<uint16_t>((g.D3 & 0x0FFF) | 0x4000);
  g.D4[0] = static_cast<uint8_t>((g.D4[0] & 0x3F) | 0x80);
  plat::TMD5 md;
  md.Update(&g, sizeof g);
  if (!plat::OutputRandomSeeded()) md.Update(FloatToPDFNumber(plat::Now(), 10));
  const plat::TMD5Digest d = md.Final();
  return plat::HexLower(d.data(), 4);
}

// ---- page ranges ----

TCorvanePageList ParsePageRange(std::string_view Text, int32_t Min, int32_t Max, bool StrictRange,
                                bool StrictChars, bool FailOnRepeat, bool AllowRepeats, bool Sort) {
  // Dropping a character joins its neighbours, so "1 2" is read as page 12.
  std::string kept;
  kept.reserve(Text.size());
  for (char ch : Text) {
    if ((ch >= '0' && ch <= '9') || ch == ',' || ch == '-') kept += ch;
    else if (StrictChars) return {};
  }
  TCorvanePageList result;
  if (kept.empty()) return result;

  std::unordered_set<int32_t> seen;
  // Without a repeat rule to apply, the set stays empty and costs nothing per page.
  const bool trackRepeats = FailOnRepeat || !AllowRepeats;
  size_t pos = 0;
  // The test is <= so that an empty part after a trailing comma is still visited; it fails in
  // ReadInt32 and is skipped. After the last part pos is size + 1, which ends the loop.
  while (pos <= kept.size()) {
    size_t comma = kept.find(',', pos);
    if (comma == std::string::npos) comma = kept.size();
    const std::string_view part = std::string_view(kept).substr(pos, comma - pos);
    pos = comma + 1;

    int32_t first, last;
    // The first dash splits the part. "-5" has an empty left side and "1-2-3" leaves "2-3" on the
    // right, so both are skipped. "3--5" does read, as 3 down to -5, and is then clipped to
    // Min..Max.
    const size_t dash = part.find('-');
    if (dash == std::string_view::npos) {
      if (!ReadInt32(part, first)) continue;
      last = first;
    } else if (!ReadInt32(part.substr(0, dash), first) || !ReadInt32(part.substr(dash + 1), last)) {
      continue;
    }

    const int64_t lo = std::min(first, last);
    const int64_t hi = std::max(first, last);
    if (StrictRange && (lo < Min || hi > Max)) return {};
    // Only pages inside Min..Max can be taken, so walk just that span: a range
    // such as "1-2147483647" costs no more than the pages it can yield.
    const int64_t from = std::max<int64_t>(lo, Min);
    // The bounds are 64-bit because the distance between two 32-bit pages may not fit 32 bits.
    const int64_t to = std::min<int64_t>(hi, Max);
    if (from > to) continue;
    // The direction comes from the order as typed, since lo and hi have lost it. "5-3" with Min 1
    // and Max 4 gives from = 3, to = 4 and yields 4, 3.
    const bool down = first > last;
    for (int64_t k = 0; k <= to - from; ++k) {
      const int32_t page = static_cast<int32_t>(down ? to - k : from + k);
      if (trackRepeats && !seen.insert(page).second) {
        if (FailOnRepeat) return {};
        if (!AllowRepeats) continue;
      }
      // The break leaves only this part. Later parts are still read, so StrictRange can still
      // empty the result.
      if (result.size() >= kMaxPageListEntries) break;
      result.push_back(page);
    }
  }
  if (Sort) std::sort(result.begin(), result.end());
  return result;
}

// ---- streams and files ----

void StreamInsertBytes(plat::TMemoryStream& Stream, std::string_view Bytes, int64_t Position) {
  if (Bytes.empty()) return;
  // The position is saved before the resize and set again at the end. With 3 bytes inserted at 4,
  // a position of 3 stays 3 and a position of 4 becomes 7.
  const int64_t saved = Stream.Position();
  const int64_t oldSize = Stream.Size();
  const int64_t at = std::clamp<int64_t>(Position, 0, oldSize);
  const int64_t n = static_cast<int64_t>(Bytes.size());
  Stream.SetSize(oldSize + n);
  // The pointer is fetched after SetSize so that it belongs to the enlarged buffer. Bytes must not
  // view this stream's own memory, because the resize and the move can change what it points at.
  char* mem = Stream.Memory();
  // The tail has to move before the new bytes are copied, or they would overwrite it. Old and new
  // place can overlap, which memmove allows and memcpy does not.
  std::memmove(mem + at + n, mem + at, static_cast<size_t>(oldSize - at));
  std::memcpy(mem + at, Bytes.data(), Bytes.size());
  Stream.SetPosition(saved < at ? saved : saved + n);
}

TCorvaneWideFileStream::~TCorvaneWideFileStream() {
  if (Handle >= 0) ::close(Handle);
}

int64_t TCorvaneWideFileStream::Read(void* Buffer, int64_t Count) {
  if (Handle < 0 || Count <= 0) return 0;
  int64_t done = 0;
  char* p = static_cast<char*>(Buffer);
  while (done < Count) {
    // One call may deliver less than asked, so the loop goes on until Count is reached, the file
    // ends or an error occurs. Each request is capped at 1 GiB. An error after some bytes still
    // returns those bytes, so a short count alone does not tell an error from the end of the file.
    const ssize_t r = ::read(Handle, p + done, static_cast<size_t>(std::min<int64_t>(Count - done, 1 << 30)));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    done += r;
  }
  return done;
}

int64_t TCorvaneWideFileStream::Write(const void* Buffer, int64_t Count) {
  if (Handle < 0 || Count <= 0) return 0;
  int64_t done = 0;
  const char* p = static_cast<const char*>(Buffer);
  while (done < Count) {
    const ssize_t r = ::write(Handle, p + done, static_cast<size_t>(std::min<int64_t>(Count - done, 1 << 30)));
    if (r < 0 && errno == EINTR) continue;
    // A result of 0 also ends the loop, which would otherwise spin without progress. Callers must
    // compare the returned count with Count to notice a partial write.
    if (r <= 0) break;
    done += r;
  }
  return done;
}

int64_t TCorvaneWideFileStream::Seek(int64_t Offset, plat::TSeekOrigin Origin) {
  if (Handle < 0) return -1;
  const int whence = Origin == plat::soCurrent ? SEEK_CUR : Origin == plat::soEnd ? SEEK_END : SEEK_SET;
  return static_cast<int64_t>(::lseek(Handle, static_cast<off_t>(Offset), whence));
}

void TCorvaneWideFileStream::SetSize(int64_t NewSize) {
  // Seeking first leaves the position at the new end. On a stream without a descriptor Seek gives
  // -1, which differs from NewSize, so that case raises the error as well.
  if (NewSize < 0 || Seek(NewSize, plat::soBeginning) != NewSize ||
      ::ftruncate(Handle, static_cast<off_t>(NewSize)) != 0)
    throw plat::EStreamError(std::string("Cannot set file size: ") + std::strerror(errno));
}

std::unique_ptr<TCorvaneWideFileStream> OpenWideFileStream(const std::u16string& FileName,
                                                           uint16_t Mode) {
  int fd = -1;
  // The create mode must be tested first: its low two bits are 3, which the next branch refuses.
  if (Mode == 0xFFFF) {
    fd = plat::OpenFileHandle(FileName, plat::fmCreate);
  } else if ((Mode & 3) != 3 && Mode <= 0x4F) {
    // The sharing part (Mode / 16) is advisory under POSIX and not enforced.
    fd = plat::OpenFileHandle(FileName, static_cast<uint16_t>(Mode & 3));
  }
  if (fd < 0) throw plat::EFCreateError("Error");
  return std::make_unique<TCorvaneWideFileStream>(fd);
}

// Any failure of stat, such as a parent directory that may not be searched, reads as absent. stat
// follows symbolic links, so a dangling link does not exist here, while devices and pipes count as
// files.
bool WideFileExists(const std::u16string& Name) {
  struct stat st;
  return ::stat(plat::Utf16ToUtf8(Name).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool WideDirectoryExists(const std::u16string& Name) {
  struct stat st;
  return ::stat(plat::Utf16ToUtf8(Name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// unlink removes a symbolic link itself and leaves its target alone.
bool WideDeleteFile(const std::u16string& Name) {
  return ::unlink(plat::Utf16ToUtf8(Name).c_str()) == 0;
}

namespace {

size_t LastSeparator(const std::u16string& Name) { return Name.find_last_of(u"/\\"); }

}  // namespace

// With WideExtractFilePath this splits a name without loss: path + file name gives Name again. A
// name ending in a separator has an empty file name.
std::u16string WideExtractFileName(const std::u16string& Name) {
  const size_t i = LastSeparator(Name);
  return i == std::u16string::npos ? Name : Name.substr(i + 1);
}

std::u16string WideExtractFilePath(const std::u16string& Name) {
  const size_t i = LastSeparator(Name);
  return i == std::u16string::npos ? std::u16string() : Name.substr(0, i + 1);
}

// ---- matrices ----

TPDFMatrix MultiplyMatrix(const TPDFMatrix& A, const TPDFMatrix& B) {
  // Points act as row vectors, so the order matters. A shift by e = 10 followed by a scale of 2
  // gives r.e = 10 * 2 = 20; the scale followed by the shift gives r.e = 10.
  TPDFMatrix r;
  r.a = A.a * B.a + A.b * B.c;
  r.b = A.a * B.b + A.b * B.d;
  r.c = A.c * B.a + A.d * B.c;
  r.d = A.c * B.b + A.d * B.d;
  r.e = A.e * B.a + A.f * B.c + B.e;
  r.f = A.e * B.b + A.f * B.d + B.f;
  return r;
}

TPDFPoint TransformPoint(const TPDFMatrix& M, const TPDFPoint& P) {
  return TPDFPoint{M.a * P.x + M.c * P.y + M.e, M.b * P.x + M.d * P.y + M.f};
}

// ---- PDF text scanning ----

namespace {
// The first "endstream" at or after from that ends before white space, a
// delimiter or the end of text, and whose byte before it (a blank at from)
// BeforeOK accepts: BeforeOK(byte before, the keyword's offset).
template <typename TBefore>
size_t FindEndstreamKeyword(std::string_view text, size_t from, TBefore BeforeOK) {
  constexpr std::string_view kKeyword = "endstream";
  for (size_t at = text.find(kKeyword, from); at != std::string_view::npos; at = text.find(kKeyword, at + 1)) {
    const size_t end = at + kKeyword.size();
    const bool after = end >= text.size() || PDFIsWhite(text[end]) || PDFIsDelimiter(text[end]);
    // At the search's start the byte before is not looked at but taken as a blank, so data that
    // begins right with the keyword matches.
    if (after && BeforeOK(at > from ? text[at - 1] : ' ', at)) return at;
  }
  return std::string_view::npos;
}
}  // namespace

size_t PDFFindEndstream(std::string_view text, size_t from) {
  return FindEndstreamKeyword(text, from, [](char b, size_t) {
    return PDFIsWhite(b) || b == ')' || b == '>' || b == ']' || b == '}';
  });
}

size_t PDFFindDataEndstream(std::string_view text, size_t from) {
  return FindEndstreamKeyword(text, from, [text](char b, size_t at) {
    // A byte that opens a token after white space or a delimiter makes
    // "(endstream" a string's text; after a regular byte it is the end of
    // binary data (encrypted, compressed), which may end in any byte.
    const bool opens = b == '(' || b == '<' || b == '[' || b == '{' || b == '/' || b == '%';
    // In "x(endstream" the byte at at - 2 is "x", so the "(" is data and the keyword counts; in "
    // (endstream" it is a blank and the match is refused. Below offset 2 there is no such byte,
    // and an opening byte refuses the match.
    const bool glued = at >= 2 && !PDFIsWhite(text[at - 2]) && !PDFIsDelimiter(text[at - 2]);
    return !opens || glued;
  });
}

// The count starts at 0 and the "(" at start raises it to 1, so start must be on that "(". In
// "(a(b)\))c" the depth goes 1, 2, 1, the escaped ")" is passed over, and the last ")" brings it
// to 0, giving offset 8.
size_t SkipPDFLiteralString(std::string_view text, size_t start) {
  int depth = 0;
  for (size_t i = start; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\') {
      // One byte is enough for octal escapes too, since the digits left over are neither
      // parentheses nor backslashes.
      ++i;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')' && --depth == 0) {
      return i + 1;
    }
  }
  return std::string_view::npos;
}

// Each call either reports kEnd or moves pos forward by at least one byte, so a loop over the
// tokens ends. After kBroken pos is at the end and the next call reports kEnd.
TPDFTextToken NextPDFToken(std::string_view text, size_t& pos) {
  const size_t n = text.size();
  for (;;) {
    while (pos < n && PDFIsWhite(text[pos])) ++pos;
    if (pos >= n) return {TPDFTextToken::kEnd, n, n};
    if (text[pos] != '%') break;
    while (pos < n && text[pos] != '\n' && text[pos] != '\r') ++pos;
  }
  const size_t start = pos;
  const char c = text[pos];
  if (c == '(') {
    const size_t end = SkipPDFLiteralString(text, pos);
    if (end == std::string_view::npos) {
      pos = n;
      return {TPDFTextToken::kBroken, start, n};
    }
    pos = end;
    return {TPDFTextToken::kString, start, end};
  }
  if (c == '<' || c == '>') {
    // Doubled brackets are tested first, otherwise "<<" would be taken for the start of a
    // hexadecimal string.
    if (pos + 1 < n && text[pos + 1] == c) {
      pos += 2;
      return {TPDFTextToken::kDelimiter, start, pos};
    }
    if (c == '>') {
      ++pos;
      return {TPDFTextToken::kDelimiter, start, pos};
    }
    // Only the closing ">" is looked for; the digits between are not checked.
    const size_t end = text.find('>', pos + 1);
    if (end == std::string_view::npos) {
      pos = n;
      return {TPDFTextToken::kBroken, start, n};
    }
    pos = end + 1;
    return {TPDFTextToken::kString, start, pos};
  }
  if (c == '/') {
    ++pos;
    while (pos < n && !PDFIsWhite(text[pos]) && !PDFIsDelimiter(text[pos])) ++pos;
    return {TPDFTextToken::kName, start, pos};
  }
  if (PDFIsDelimiter(c)) {
    ++pos;
    return {TPDFTextToken::kDelimiter, start, pos};
  }
  while (pos < n && !PDFIsWhite(text[pos]) && !PDFIsDelimiter(text[pos])) ++pos;
  return {TPDFTextToken::kRegular, start, pos};
}

std::string PDFNameValue(std::string_view token) {
  if (!token.empty() && token[0] == '/') token.remove_prefix(1);
  std::string value;
  value.reserve(token.size());
  auto hex = [](char h) {
    if (h >= '0' && h <= '9') return h - '0';
    if (h >= 'a' && h <= 'f') return h - 'a' + 10;
    if (h >= 'A' && h <= 'F') return h - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i < token.size(); ++i) {
    // A "#" without two hexadecimal digits after it stays as it is. "/A#42" becomes "AB", as 4 *
    // 16 + 2 = 66. Decoded bytes are not looked at again, so "#2342" gives "#42".
    if (token[i] == '#' && i + 2 < token.size() && hex(token[i + 1]) >= 0 && hex(token[i + 2]) >= 0) {
      value.push_back(static_cast<char>(hex(token[i + 1]) * 16 + hex(token[i + 2])));
      i += 2;
    } else {
      value.push_back(token[i]);
    }
  }
  return value;
}

std::vector<int32_t> PDFStandInNumbers(const std::vector<int32_t>& used, const std::vector<int32_t>& over) {
  std::vector<int32_t> standIns;
  standIns.reserve(over.size());
  int32_t next = 1;
  auto taken = used.begin();
  for (size_t i = 0; i < over.size(); ++i) {
    // taken only moves forward, which relies on used being ascending and keeps the work linear.
    // With used 1, 2, 4 and two entries in over, next climbs to 3, which is handed out, then
    // passes 4 and gives 5. The values in over play no part, only how many there are.
    for (; taken != used.end() && *taken <= next; ++taken)
      if (*taken == next) ++next;
    standIns.push_back(next++);
  }
  return standIns;
}

}  // namespace engine
