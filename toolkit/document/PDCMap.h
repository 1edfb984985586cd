// The CMap of a composite font: its encoding CMap (code to CID) and the
// companion that maps CIDs to Unicode, read from the CMap folder; or an
// identity CMap.
#pragma once

#include <memory>
#include <string>

#include "PDCMapParser.h"

namespace toolkit {

class TznPDCMap : public TznObject {
 public:
  ~TznPDCMap() override;

  // The 16-bit value of the two-byte code at Position (1-based) of Text:
  // its CID through the encoding CMap, then, unless the font has its own
  // program, its Unicode value through the UCS2 CMap. Used is always 2.
  uint16_t MapCode(const std::string& Text, int32_t Position, bool HasFontProgram, int32_t& Used) const;

  bool IsIdentity() const { return !EncodingParser; }
  bool IsVertical() const { return Vertical != 0; }
  const std::string& GetEncodingName() const { return EncodingName; }
  const std::string& GetUCS2Name() const { return UCS2Name; }
  const TznPDCMapParser* GetEncodingParser() const { return EncodingParser.get(); }
  const TznPDCMapParser* GetUCS2Parser() const { return UCS2Parser.get(); }

 private:
  friend std::unique_ptr<TznPDCMap> CreateCMap(const std::string&, const std::string&, const std::string&);
  TznPDCMap() = default;

  std::string EncodingName;
  std::string UCS2Name;
  uint8_t Vertical = 0;
  // The files' bytes, each held by one reference.
  TznStream* EncodingStream = nullptr;
  TznStream* UCS2Stream = nullptr;
  std::unique_ptr<TznPDCMapParser> EncodingParser;
  std::unique_ptr<TznPDCMapParser> UCS2Parser;
};

// The CMap named EncodingName in Folder (its UCS2 companion named after its
// Registry and Ordering), or an identity CMap for "Identity", "Identity-H"
// and "Identity-V" with the UCS2 CMap UCS2Name; nullptr for any other name.
// Names that are not plain file names (a "/", "." or "..") name no file.
std::unique_ptr<TznPDCMap> CreateCMap(const std::string& UCS2Name, const std::string& EncodingName,
                                      const std::string& Folder);

}  // namespace toolkit
