// Fonts written into engine documents: the font objects in the document's
// structure plus what the painter needs to draw with them (character codes,
// widths, metrics).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace engine {

class TPDFStructure;
class TPDFIndRef;
class TPDFDictionary;

// Character value to width, for fonts whose widths are known per character
// rather than per code.
class TCorvaneWidthLookup {
 public:
  void Add(char16_t value, int32_t width);
  // Width stored for value; 0 when absent. Sorts on first use after an Add.
  int32_t Lookup(char16_t value);
  void Sort();
  int32_t Count() const { return static_cast<int32_t>(Codes.size()); }

 private:
  std::vector<char16_t> Codes;
  std::vector<int32_t> Widths;
  bool Sorted = false;
};

class TPDFFont {
 public:
  enum : uint8_t {
    KindNone = 0,
    KindStandard = 1,
    KindTrueType = 2,
    KindTrueTypeEmbedded = 3,
    KindType3 = 6,
  };

  // The font's objects are created in owner; the owner keeps them.
  TPDFFont(TPDFStructure* owner, std::string resourceName);
  TPDFFont(const TPDFFont&) = delete;
  TPDFFont& operator=(const TPDFFont&) = delete;
  ~TPDFFont();

  // Rebuilds the character-to-code map from a base encoding
  // ("WinAnsiEncoding" and any unknown name give WinAnsiEncoding).
  void SetEncoding(const std::string& encodingName);

  // Adds one character-to-code mapping; an earlier mapping of the same
  // character wins, so the lowest code is kept when codes are added in order.
  void MapCharacter(char16_t value, uint8_t code);

  bool CanEncode(char16_t value) const;
  // The characters of text that the font can encode, in order.
  std::u16string FilterEncodableText(const std::u16string& text) const;
  // Byte codes of text; an unmapped character takes the code of the space
  // when the space is mapped, else it is left out.
  std::string TextToCodes(const std::u16string& text) const;
  // Width in thousandths of the em; 0 for characters without one.
  int32_t GetCharWidth(char16_t value);
  // Kerning amount of the pair (first, second); 0 when there is none.
  int32_t GetKerning(char16_t first, char16_t second) const;

  TPDFStructure* Owner = nullptr;
  bool Compress = false;
  std::string ResourceName;
  std::string BaseName;
  TPDFIndRef* Reference = nullptr;  // owned by Owner
  uint8_t Kind = KindNone;
  std::vector<int32_t> Widths;  // per code, FirstChar..LastChar
  int32_t FirstChar = 0;
  int32_t LastChar = -1;
  int32_t Ascent = 0;
  int32_t Descent = 0;
  int32_t BoxLeft = 0;
  int32_t BoxTop = 0;
  int32_t BoxRight = 0;
  int32_t BoxBottom = 0;
  TPDFDictionary* FontDictionary = nullptr;  // owned by Owner

  struct TKerningPair {
    int32_t Key = 0;  // first * 65536 + second
    int32_t Amount = 0;
  };
  std::vector<TKerningPair> KerningPairs;  // sorted by Key

  TCorvaneWidthLookup WidthLookup;

 private:
  std::map<char16_t, uint8_t> CodeMap;
  int32_t WidthOfCode(int32_t code) const;
};

}  // namespace engine
