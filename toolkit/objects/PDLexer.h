// Turns the bytes of a toolkit stream into tokens: numbers, names, strings,
// booleans, null, keywords, an error token for a stray delimiter and an
// end-of-input token.
#pragma once

#include <string>

#include "PDBaseObject.h"
#include "Stream.h"

namespace toolkit {

class TznPDLexer : public TznObject {
 public:
  // Longest name or keyword kept; the rest of a longer token is read and
  // dropped, so the next token starts after it.
  static constexpr size_t kMaxTokenBytes = 4096;

  // With OwnsStream the lexer releases Stream when it is destroyed.
  TznPDLexer(TznStream* Stream_, bool OwnsStream_) : Stream(Stream_), OwnsStream(OwnsStream_) {}
  ~TznPDLexer() override;
  TznPDLexer(const TznPDLexer&) = delete;
  TznPDLexer& operator=(const TznPDLexer&) = delete;

  // The next token; the caller owns it.
  TznPDBaseObjectPtr NextToken();
  // Consumes up to and including the next LF, or a CR with one LF after it.
  void SkipLineEnd();
  void SkipByte() { Stream->ReadByte(); }
  TznStream* GetStream() const { return Stream; }

 private:
  TznPDBaseObjectPtr ReadNumber(int32_t First);
  TznPDBaseObjectPtr ReadName();
  TznPDBaseObjectPtr ReadHexString();
  TznPDBaseObjectPtr ReadLiteralString();
  TznPDBaseObjectPtr ReadKeyword(int32_t First);

  TznStream* Stream;
  bool OwnsStream;
};

}  // namespace toolkit
