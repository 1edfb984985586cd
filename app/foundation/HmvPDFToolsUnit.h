// The partner program's data-object descriptions: one line each, a kind
// character and ";"-separated fields, parsed into THmvPDFTool records.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/foundation/VoConstUnit.h"

namespace app {

// Description kinds.
enum : uint8_t { tkUnknown = 0, tkStamp = 1, tkSignPicture = 2, tkNote = 3, tkDigitalSign = 4 };

class THmvPDFTool {
 public:
  // Fills the description from one line; raises with the message followed by
  // " (THmvPDFTool.From).". A signature picture is copied as PNG into
  // TempFolder (ending with "/"); the partner's own file is never changed.
  void From(const std::string& Line, const std::u16string& TempFolder);

  uint8_t Kind = tkUnknown;
  std::string Name;        // ANSI text
  std::string DateFormat;  // ANSI text
  TColor Color = 0;
  int32_t FontSize = 0;
  std::string ImageFile;  // UTF-8 path
  double AspectRatio = 1.0;
  double DateTime = 0;
  // ImageFile was written by this program (a copy in its temporary folder),
  // so it may be deleted when the favourite made from it goes.
  bool OwnsImageFile = false;
};

class THmvPDFTools {
 public:
  // One description per line that From accepts; rejected lines are skipped
  // without a message.
  void AddFromText(const std::string& Text, const std::u16string& TempFolder);
  void Clear() { Items_.clear(); }
  int32_t Count() const { return static_cast<int32_t>(Items_.size()); }
  THmvPDFTool* Items(int32_t Index) const { return Items_.at(static_cast<size_t>(Index)).get(); }

 private:
  std::vector<std::unique_ptr<THmvPDFTool>> Items_;
};

// The partner's descriptions, filled once at start in partner mode.
extern THmvPDFTools PartnerTools;

// The colour text rule of the descriptions: "", "#RRGGBB", "#AARRGGBB",
// "$BBGGRR" (hexadecimal colour number) or a colour name of the class
// library, tried as given and with "cl" in front; 0 for anything else.
TColor DescriptionColor(const std::string& Text);
// The class library's colour by name ("clRed", any case); false when unknown.
bool IdentToColor(const std::string& Name, TColor& Color);
// Splits a payload by the delimited-text rules: ";" separates, blanks and
// control characters around fields are skipped and end unquoted fields,
// double-quoted fields may hold anything ("" is one quote), a trailing ";"
// adds one empty field.
std::vector<std::string> SplitDescriptionFields(const std::string& Payload);
// The same rules with any delimiter.
std::vector<std::string> SplitDelimitedText(const std::string& Text, char Delimiter);

}  // namespace app
