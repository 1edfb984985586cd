// Code maps: character codes of 1 to 4 bytes to byte values, kept in sections
// by (code length, value length); the predefined Japanese and Chinese maps
// built into the program; and what the font collection needs of them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/PlatStreams.h"

namespace engine {

using TVRXByteArray = std::vector<uint8_t>;
using TCorvaneCodeList = std::vector<uint32_t>;

// The code a string's bytes give where they match no code-space range of
// a Unicode CMap: it selects CID 0 and stands for no character (ISO
// 32000-1, 9.7.6.3).
inline constexpr uint32_t kUnmatchedCode = 0xFFFFFFFF;

// True when the code point is a character that text can carry: not 0, not
// past U+10FFFF, not a surrogate and not a noncharacter (U+FDD0..U+FDEF
// and the last two code points of every plane).
inline bool IsTextCodePoint(uint32_t C) {
  return C != 0 && C <= 0x10FFFF && (C < 0xD800 || C > 0xDFFF) && (C < 0xFDD0 || C > 0xFDEF) &&
         (C & 0xFFFE) != 0xFFFE;
}

// Codes of one length mapped to values of one length. Values are read as
// UTF-16BE text when 2 bytes or longer, as one character when 1 byte.
class TCorvaneCMapSection {
 public:
  // Inserts before the first code greater than Code (after equal codes).
  // A value of another length than ValueLength is cut or zero-padded.
  void Insert(uint32_t Code, const TVRXByteArray& ValueBytes);
  // Lookups find the first entry of the code.
  bool Contains(uint32_t Code) const { return Find(Code) >= 0; }
  TVRXByteArray ValueBytes(uint32_t Code) const;  // empty when absent
  std::u16string ValueText(uint32_t Code) const;
  // The byte for value length 1, the big-endian unit for length 2, else 0.
  uint16_t Value16(uint32_t Code) const;
  // Reads one section: int32 code length (up to 4), value length (up to 64)
  // and count (up to 65,535), all little-endian, then the code deltas (1
  // byte each for 1-byte codes, 2 for 2-byte codes, else 4) and the values.
  // A header beyond a limit leaves the section empty and reads no data.
  // False when the stream ends early (the section is then empty).
  bool LoadFromStream(plat::TStream& Stream);

  std::vector<uint32_t> Codes;  // ascending; equal codes may repeat
  TVRXByteArray Values;         // Codes.size() * ValueLength bytes
  uint32_t CodeLength = 0;
  uint32_t ValueLength = 0;

 private:
  // Index of the first entry of Code, -1 when absent. Binary search while
  // the codes are ascending, a scan otherwise (deltas that wrapped).
  int64_t Find(uint32_t Code) const;
  bool ascending_ = true;
};

struct TCorvaneCMapRange {
  uint32_t First = 0;
  uint32_t Last = 0;
  uint32_t ByteCount = 0;
};

class TCorvaneCMap {
 public:
  TCorvaneCMap() = default;
  virtual ~TCorvaneCMap() = default;
  TCorvaneCMap(const TCorvaneCMap&) = delete;
  TCorvaneCMap& operator=(const TCorvaneCMap&) = delete;

  void Clear();
  // Into the first section of that code length and value length, created
  // at the end when missing.
  void AddMapping(uint32_t CodeLength, uint32_t Code, const TVRXByteArray& ValueBytes);
  bool Contains(uint32_t CodeLength, uint32_t Code) const;
  // The first section of that code length (of any length when CodeLength is
  // 0) that holds the code answers; 0 / empty when none does.
  uint16_t Lookup(uint32_t CodeLength, uint32_t Code) const;
  std::u16string LookupText(uint32_t CodeLength, uint32_t Code) const;
  // The bytes of the first section of that code length holding the code;
  // false (and Bytes empty) when no section holds it.
  bool LookupBytes(uint32_t CodeLength, uint32_t Code, TVRXByteArray& Bytes) const;
  void AddRange(uint32_t First, uint32_t Last, uint32_t ByteCount);
  // Clear, then an int32 section count and the sections. Stops at the first
  // section the stream cannot complete.
  void LoadFromStream(plat::TStream& Stream);

  std::vector<std::unique_ptr<TCorvaneCMapSection>> Sections;
  std::vector<TCorvaneCMapRange> Ranges;

 private:
  const TCorvaneCMapSection* FirstHolding(uint32_t CodeLength, uint32_t Code) const;
};

// A new map loaded from a built-in resource (kResJapan1Unicode ..
// kResGBKUnicode); empty when the resource is unknown or does not inflate.
std::unique_ptr<TCorvaneCMap> LoadPredefinedCMap(int32_t ResourceId);
// The process-wide copy of a predefined map, loaded once on first use (safe
// from any thread) and kept until the program ends.
const TCorvaneCMap& PredefinedCMap(int32_t ResourceId);

// Splits shown bytes into codes by a predefined CMap: two-byte codes for
// "Identity-H", "Identity-V", "UniJIS-UCS2-H", "UniGB-UCS2-H" and
// "UniCNS-UCS2-H" (a trailing odd byte is dropped), the code space of the
// map for "90msp-RKSJ-H", "90ms-RKSJ-H" and "GBK-EUC-H" (one byte when the
// map holds it, else two; a byte that starts neither is skipped). False for
// any other name, leaving Codes untouched.
// The CMap names the built-in maps and rules above cover.
bool IsBuiltInCMapName(std::string_view CMapName);
bool PredefinedBytesToCodes(std::string_view CMapName, std::string_view Bytes, TCorvaneCodeList& Codes);
// The Unicode text of a code of a composite font by its CMap name and its
// CID system's "Registry-Ordering-Supplement" text. The CIDs of the CJK
// collections (Adobe-GB1, -CNS1, -Japan1, -Korea1, -KR) take the text of the
// collection's CID -> Unicode map, whatever CMap gave them.
std::u16string PredefinedCodeToUnicode(std::string_view CMapName, std::string_view Ordering, uint32_t Code);
// An ordering text of one of the CJK collections ("Adobe-GB1-5").
bool IsCJKCollection(std::string_view Ordering);

// ---- predefined CMaps read from the installed CMap files ----
//
// Every predefined CMap other than the few built in is read on first use from
// the CMap files of the system's CMap data (one folder per character
// collection, "Adobe-Japan1/EUC-H"), and kept for the life of the program.

// A CMap file: its code space, its code -> CID (or code -> text for the
// CID -> Unicode maps) ranges, and the CMap it builds on (usecmap).
class TPredefinedCMapFile {
 public:
  struct TRange {
    uint32_t First = 0, Last = 0;
    uint32_t Value = 0;      // CID of First
    std::u16string Text;     // text of First (its last unit counts up)
  };
  std::string Name;
  std::string Collection;    // "Adobe-Japan1": the folder it was found in
  std::vector<TCorvaneCMapRange> CodeSpace;  // its own and the base's
  std::vector<TRange> CIDRanges;             // as listed (cidrange, cidchar)
  std::vector<TRange> NotdefRanges;
  std::vector<TRange> TextRanges;            // bfrange, bfchar
  const TPredefinedCMapFile* Base = nullptr;
  // Writing mode (/WMode): 1 vertical, 0 horizontal, -1 not stated (the
  // base's then holds).
  int32_t WMode = -1;

  // True when the map writes vertically, by its own /WMode or its base's.
  bool Vertical() const;
  // The CID of a code: its own ranges first, then the base's; then the
  // notdef ranges; false when none holds it.
  bool CID(uint32_t Code, uint32_t& Cid) const;
  // The text of a code in a CID -> Unicode map; empty when none.
  std::u16string Text(uint32_t Code) const;
  // Parses CMap file text; Load resolves usecmap through FindPredefinedCMapFile.
  void Parse(std::string_view Text, int32_t Depth);
};

// The folder of the installed CMap files ("/usr/share/poppler/cMap"); tests
// may point it elsewhere (an empty folder turns the files off).
const std::string& PredefinedCMapFolder();
void SetPredefinedCMapFolder(std::string Folder);
// The CMap of that name from the installed files, read once; nullptr when the
// name is not a plain CMap name or no collection folder holds it.
const TPredefinedCMapFile* FindPredefinedCMapFile(std::string_view Name);
// True when a predefined CMap name writes vertically: by the installed
// file's /WMode, else by the name ("Identity-V", "V", names ending "-V").
bool PredefinedCMapIsVertical(std::string_view CMapName);
// The /WMode an embedded CMap's text states: 1, 0, or -1 when it states none.
int32_t CMapTextWMode(std::string_view Text);
// The name an embedded CMap's text gives itself ("/CMapName /X def"); empty
// when it gives none.
std::string CMapTextName(std::string_view Text);
// The CID of a code under a predefined CMap name: the built-in maps, the
// identity maps, or an installed file. False when the name maps nothing.
bool PredefinedCodeToCID(std::string_view CMapName, uint32_t Code, uint32_t& Cid);
// The Unicode CMaps ("UniJIS-UCS2-H", "UniGB-UTF16-V", "UniKS-UTF8-H" ...)
// map codes that are themselves Unicode characters, in the form their name
// says; None for every other CMap name.
enum class TUnicodeCMapForm { None, UCS2, UTF16, UTF32, UTF8 };
TUnicodeCMapForm UnicodeCMapForm(std::string_view CMapName);
// The character a code of a Unicode CMap stands for (a UTF-16 pair of a
// four-byte UTF-16 code, the decoded bytes of a UTF-8 code); false, with Text
// empty, for other CMaps and for codes that hold no character (a lone
// surrogate, a value past U+10FFFF, a noncharacter, a malformed UTF-8
// sequence).
bool UnicodeCMapText(std::string_view CMapName, uint32_t Code, std::u16string& Text);
// The code-space ranges of a Unicode CMap's form, as the predefined CMaps of
// that form declare them (UTF-16: two-byte codes and four-byte surrogate
// pairs; UTF-32: four-byte codes to U+10FFFF; UTF-8: one to four bytes);
// empty for UCS-2 (two-byte codes) and for other CMaps.
std::vector<TCorvaneCMapRange> UnicodeCMapCodeSpace(TUnicodeCMapForm Form);
// The Unicode text of a CID of a collection ("Adobe-GB1-5" or "Adobe-GB1"),
// through the collection's "-UCS2" map; the built-in Adobe-Japan1 map when no
// file is installed.
std::u16string CollectionCIDToUnicode(std::string_view Ordering, uint32_t Cid);

// Direct lookup tables of 65,536 big-endian 16-bit entries (131,072 bytes),
// zero where the map has no single-unit value: Adobe-Japan1 CID to Unicode,
// Shift-JIS to Unicode and GBK to Unicode. Built once and kept.
const std::string& BuildJapan1UnicodeTable();
const std::string& BuildRKSJUnicodeTable();
const std::string& BuildGBKUnicodeTable();

}  // namespace engine
