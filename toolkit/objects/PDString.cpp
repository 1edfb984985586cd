/*
 * Converts a string object between its stored form and text. Hex decides how Text is read and
 * written; the setters leave that flag alone and encode new text to suit it.
 */
#include "PDString.h"

#include "PDDictionary.h"
#include "znMethods.h"

namespace toolkit {

std::unique_ptr<TznPDString> TznPDString::CreateUnicode(std::string_view Text_) {
  return Create(TextToUnicodeHex(Text_), true);
}

std::unique_ptr<TznPDString> TznPDString::CreateUnicode(std::u16string_view Text_) {
  return Create(WideToUnicodeHex(Text_), true);
}

TznPDBaseObjectPtr TznPDString::Clone() const {
  // The copy keeps the object and generation numbers, so a clone of an indirect string carries the
  // same identity.
  auto copy = CreateIndirect(Text, ObjNum, GenNum, Hex);
  copy->StoredInClear = StoredInClear;
  copy->SetModified(Modified);
  copy->SetWritten(Written);
  return copy;
}

void TznPDString::Assign(const TznPDBaseObject& Source) {
  TznPDBaseObject::Assign(Source);
  // A source that is no string leaves Text, Hex and StoredInClear unchanged.
  if (auto* s = dynamic_cast<const TznPDString*>(&Source)) {
    Text = s->Text;
    Hex = s->Hex;
    StoredInClear = s->StoredInClear;
  }
}

std::string TznPDString::GetText() const { return Hex ? HexToAnsiStr(Text) : Text; }

std::u16string TznPDString::GetWideText() const {
  if (Hex) {
    std::string digits;
    for (char c : Text)
      if (c != ' ') digits += c;
    // Whole strings, not only the first 999 digits that HexToWideStr reads.
    const std::vector<uint8_t> bytes = HexToBytes(digits);
    // The digits "FEFF0041" give the bytes FE FF 00 41; the mark is skipped and 00 41 decodes to
    // "A".
    if (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF)
      return TznPDDictionary::DecodeUTF16BE(std::string(bytes.begin() + 2, bytes.end()));
    return PDFDocToWide(std::string(bytes.begin(), bytes.end()));
  }
  // The casts matter: where char is signed, byte FE would compare as -2 and the mark would never
  // match.
  if (Text.size() >= 2 && static_cast<uint8_t>(Text[0]) == 0xFE && static_cast<uint8_t>(Text[1]) == 0xFF)
    return TznPDDictionary::DecodeUTF16BE(std::string_view(Text).substr(2));
  return PDFDocToWide(Text);
}

void TznPDString::SetText(std::string_view Text_) { Text = Hex ? TextToUnicodeHex(Text_) : std::string(Text_); }

void TznPDString::SetWideText(std::u16string_view Text_) {
  Text = Hex ? WideToUnicodeHex(Text_) : "\xFE\xFF" + TznPDDictionary::EncodeUTF16BE(Text_);
}

}  // namespace toolkit
