/*
 * Builds the CMap of a composite font from files in a folder and turns two-byte codes into 16-bit
 * values. CreateCMap parses the encoding file, derives the companion's name from its registry and
 * ordering, and opens that file next. MapCode then sends a code through the first parser and, for
 * fonts without a program, through the second. A missing encoding file fails the creation, while a
 * missing companion only drops the Unicode step.
 */
#include "PDCMap.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>

namespace toolkit {

namespace {

// CMap files larger than this are not read.
constexpr off_t kMaxCMapFile = 16 * 1024 * 1024;

bool PlainFileName(const std::string& Name) {
  return !Name.empty() && Name != "." && Name != ".." && Name.find('/') == std::string::npos &&
         Name.find('\0') == std::string::npos;
}

std::string PathIn(const std::string& Folder, const std::string& Name) {
  if (Folder.empty() || Folder.back() == '/') return Folder + Name;
  return Folder + "/" + Name;
}

// The bytes of a regular file as a stream, or nullptr.
TznStream* OpenCMapFile(const std::string& Folder, const std::string& Name) {
  if (!PlainFileName(Name)) return nullptr;
  const std::string path = PathIn(Folder, Name);
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxCMapFile) return nullptr;
  std::ifstream in(path, std::ios::binary);
  if (!in) return nullptr;
  // The extra parentheses around the first iterator keep this from being read as a function
  // declaration.
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return MemoryDataStream(bytes);
}

}  // namespace

TznPDCMap::~TznPDCMap() {
  // The parsers are done with the streams once built.
  ReleaseStream(EncodingStream);
  ReleaseStream(UCS2Stream);
}

std::unique_ptr<TznPDCMap> CreateCMap(const std::string& UCS2Name, const std::string& EncodingName,
                                      const std::string& Folder) {
  std::unique_ptr<TznPDCMap> cmap(new TznPDCMap());
  cmap->EncodingName = EncodingName;
  const bool identity = EncodingName == "Identity-H" || EncodingName == "Identity-V" || EncodingName == "Identity";
  if (!identity) {
    cmap->EncodingStream = OpenCMapFile(Folder, EncodingName);
    if (!cmap->EncodingStream) return nullptr;
    cmap->EncodingParser = std::make_unique<TznPDCMapParser>(cmap->EncodingStream);
    cmap->Vertical = cmap->EncodingParser->GetWMode() == 1 ? 1 : 0;
    // The passed UCS2Name is ignored here: registry "Adobe" and ordering "Japan1" give
    // "Adobe-Japan1-UCS2".
    cmap->UCS2Name = cmap->EncodingParser->GetRegistry() + "-" + cmap->EncodingParser->GetOrdering() + "-UCS2";
  } else {
    cmap->Vertical = EncodingName == "Identity-V" ? 1 : 0;
    cmap->UCS2Name = UCS2Name;
  }
  cmap->UCS2Stream = OpenCMapFile(Folder, cmap->UCS2Name);
  if (cmap->UCS2Stream) cmap->UCS2Parser = std::make_unique<TznPDCMapParser>(cmap->UCS2Stream);
  return cmap;
}

uint16_t TznPDCMap::MapCode(const std::string& Text, int32_t Position, bool HasFontProgram, int32_t& Used) const {
  Used = 2;
  // Counts the byte at Position too: with 5 bytes and Position 5 it is 1, and that last byte alone
  // becomes the code.
  const int64_t remain = static_cast<int64_t>(Text.size()) - Position + 1;
  if (Position < 1 || remain < 1) return 0;
  const size_t at = static_cast<size_t>(Position - 1);
  int32_t code = static_cast<uint8_t>(Text[at]);
  if (remain >= 2) code = code * 256 + static_cast<uint8_t>(Text[at + 1]);
  if (EncodingParser) {
    code = EncodingParser->LookupRange(code);
    if (code < 0) code = 0xFFFF;
  }
  // A failed lookup gives -1, which the mask below turns into 0xFFFF.
  if (!HasFontProgram && UCS2Parser) code = UCS2Parser->Lookup(code);
  return static_cast<uint16_t>(code & 0xFFFF);
}

}  // namespace toolkit
