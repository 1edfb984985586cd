// CMap text (the PostScript CMap resource language) as fonts carry it: the
// tokenizer and the parser of code space, CID and bf ranges and codes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "PDObjectLayer.h"

namespace toolkit {

// Tokens of a stream, read through a 1024-byte buffer.
class TznPSTokenizer : public TznObject {
 public:
  static constexpr size_t kBufferSize = 1024;
  static constexpr size_t kMaxToken = 128;

  // Source is not owned.
  explicit TznPSTokenizer(TznStream* Source_) : Source(Source_) {}
  // False at the end of the stream, with Token empty.
  bool NextToken(std::string& Token);

 private:
  // The next byte, -1 at the end; Peek leaves it unread.
  int32_t Read();
  int32_t Peek();
  bool Fill();

  TznStream* Source;
  std::array<uint8_t, kBufferSize> Buffer{};
  size_t Length = 0;
  size_t Position = 0;
  int64_t FilledAt = 0;
  bool Ended = false;
};

class TznCIDRange : public TznObject {
 public:
  TznCIDRange(int32_t Low_, int32_t High_, int32_t Destination_) : High(High_), Low(Low_), Destination(Destination_) {}
  int32_t High;
  int32_t Low;
  int32_t Destination;
};

class TznCIDCode : public TznObject {
 public:
  TznCIDCode(int32_t Destination_, int32_t Code_) : Destination(Destination_), Code(Code_) {}
  int32_t Destination;
  int32_t Code;
};

class TznPDCMapParser : public TznObject {
 public:
  // Parses the whole CMap text of Stream (not owned). A hexadecimal or
  // decimal operand that is no number raises plat::EConvertError.
  explicit TznPDCMapParser(TznStream* Stream);

  // The destination of Code through the ranges (the last range holding it
  // wins), or -1.
  int32_t LookupRange(int32_t Code) const;
  // Through the single codes (the last equal one wins), else the ranges.
  int32_t Lookup(int32_t Code) const;

  const std::string& GetRegistry() const { return Registry; }
  const std::string& GetOrdering() const { return Ordering; }
  const std::string& GetSupplement() const { return Supplement; }
  int32_t GetWMode() const { return WMode; }
  const std::vector<std::unique_ptr<TznCIDRange>>& GetRanges() const { return Ranges; }
  const std::vector<std::unique_ptr<TznCIDCode>>& GetCodes() const { return Codes; }

 private:
  std::string Ordering;
  std::string Registry;
  std::string Supplement;
  int32_t WMode = 0;
  std::vector<std::unique_ptr<TznCIDRange>> Ranges;
  std::vector<std::unique_ptr<TznCIDCode>> Codes;
};

// An operand of a CMap: hexadecimal when the token holds "<" (every digit
// counts, or only the first four when FourDigits), else decimal. Raises
// plat::EConvertError for text that is no number.
int32_t CMapOperand(const std::string& Token, bool FourDigits);

}  // namespace toolkit
