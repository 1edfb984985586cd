// A string in the form the file writes it: the bytes of a literal string, or
// the hex digits of a hex string. Unicode text is a hex string whose digits
// begin with "FEFF".
#pragma once

#include <string>

#include "PDBaseObject.h"

namespace toolkit {

class TznPDString : public TznPDBaseObject {
 public:
  TznPDString(std::string Text_, bool IsHex_) : TznPDBaseObject(-1, -1), Text(std::move(Text_)), Hex(IsHex_) {}
  TznPDString(std::string Text_, int32_t ObjNum_, int32_t GenNum_, bool IsHex_)
      : TznPDBaseObject(ObjNum_, GenNum_), Text(std::move(Text_)), Hex(IsHex_) {}
  static std::unique_ptr<TznPDString> Create(std::string Text_, bool IsHex_) {
    return std::make_unique<TznPDString>(std::move(Text_), IsHex_);
  }
  static std::unique_ptr<TznPDString> CreateIndirect(std::string Text_, int32_t ObjNum_, int32_t GenNum_,
                                                     bool IsHex_) {
    return std::make_unique<TznPDString>(std::move(Text_), ObjNum_, GenNum_, IsHex_);
  }
  // A hex string of 8-bit Text, each byte one UTF-16 unit.
  static std::unique_ptr<TznPDString> CreateUnicode(std::string_view Text_);
  // A hex string of UTF-16 text.
  static std::unique_ptr<TznPDString> CreateUnicode(std::u16string_view Text_);

  bool IsString() const override { return true; }
  int32_t Write(TznStream& Stream, bool OnlyModified, TznPDXRef* XRef) override;
  TznPDBaseObjectPtr Clone() const override;
  void Assign(const TznPDBaseObject& Source) override;

  const std::string& GetValue() const { return Text; }
  void SetValue(std::string Text_) { Text = std::move(Text_); }
  bool IsHex() const { return Hex; }
  // A signature's Contents as the file stores it in clear: written so
  // whatever the save encrypts.
  bool IsStoredInClear() const { return StoredInClear; }
  void SetStoredInClear(bool Clear) { StoredInClear = Clear; }

  // The value as bytes: a literal's stored bytes; hex digits decoded, a
  // "FEFF" text converted to the 8-bit code page (characters outside it are
  // lost: callers that show text use GetWideText).
  std::string GetText() const;
  // The value as UTF-16: hex "FEFF" texts and literals that start with the
  // bytes FE FF as UTF-16BE, anything else read as PDFDocEncoding.
  std::u16string GetWideText() const;
  // A hex string stores TextToUnicodeHex(Text); a literal stores Text.
  void SetText(std::string_view Text_);
  // A hex string stores the UTF-16 units; a literal the bytes FE FF and the
  // UTF-16BE units.
  void SetWideText(std::u16string_view Text_);

 private:
  std::string Text;
  bool Hex;
  bool StoredInClear = false;
};

}  // namespace toolkit
