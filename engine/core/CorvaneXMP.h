// A document's XMP metadata packet, kept in step with its Info dictionary:
// loaded from the stored Metadata stream, given changed properties, and
// serialised again.
#pragma once

#include <string>

struct _xmlDoc;
struct _xmlNode;

namespace engine {

class TCorvaneXMP {
 public:
  // Starts with a fresh packet.
  TCorvaneXMP();
  TCorvaneXMP(const TCorvaneXMP&) = delete;
  TCorvaneXMP& operator=(const TCorvaneXMP&) = delete;
  ~TCorvaneXMP();

  // Drops the packet and the property fields; leaves an empty document.
  void Reset();
  // A new packet holding every property with its current field value.
  void NewPacket();
  // Loads a stored packet (UTF-8). Empty, malformed or foreign data gives a
  // fresh packet, so later setters and saves always have one to work on.
  void LoadFromString(const std::string& utf8);
  // The packet as indented UTF-8 text without an XML declaration, padded
  // before its closing wrapper. Left unchanged when unavailable.
  void SaveToString(std::string& utf8) const;

  // Each setter writes its property unless the value equals the last one
  // given (or, for the creator, the one read from a loaded packet).
  void SetTitle(const std::u16string& value);
  void SetCreator(const std::u16string& value);
  void SetDescription(const std::u16string& value);
  void SetKeywords(const std::u16string& value);
  void SetCreatorTool(const std::u16string& value);
  void SetProducer(const std::u16string& value);
  // Dates in PDF form ("D:YYYYMMDDHHmmSSOHH'mm'") are stored in XMP form.
  void SetCreateDate(const std::u16string& value);
  void SetModifyDate(const std::u16string& value);

  // A PDF date as an XMP date (ISO 8601 subset). A text that does not begin
  // with "D:", or has no valid year, is returned unchanged; a date cut short
  // keeps its valid leading parts.
  static std::u16string PDFDateToXMPDate(const std::u16string& value);

  bool Unavailable = false;
  // The last packet loaded did not parse as XMP (not well-formed, a document
  // type, no xmpmeta element): a fresh packet stands in, and a caller keeps
  // the stored one rather than replace it.
  bool Unreadable = false;
  std::u16string Title, Creator, Description, Keywords, CreatorTool, Producer,
      CreateDate, ModifyDate;

 private:
  enum class Schema { DC, XMP, PDF };
  void WriteProperty(Schema schema, const char* name, const std::u16string& value);
  void WriteAllProperties();
  void ReadCreator();

  _xmlDoc* Document = nullptr;
  _xmlNode* XmpMetaNode = nullptr;
  _xmlNode* RDFNode = nullptr;
};

}  // namespace engine
