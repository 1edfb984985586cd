// Signature fields: the signature a field's value dictionary describes, and
// a new signature field placed on a page whose value dictionary reserves
// the space the signing step fills when the document is saved.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "PDElement.h"
#include "PDTypes.h"

namespace toolkit {

class TznPDPage;

// The SubFilter codes (TznPDSubFilter's order).
constexpr uint8_t sfX509RsaSha1 = static_cast<uint8_t>(TznPDSubFilter::X509RsaSha1);
constexpr uint8_t sfPkcs7Detached = static_cast<uint8_t>(TznPDSubFilter::Pkcs7Detached);
constexpr uint8_t sfPkcs7Sha1 = static_cast<uint8_t>(TznPDSubFilter::Pkcs7Sha1);

std::string_view SubFilterName(uint8_t SubFilter);

class TznPDSignature : public TznPDElement {
 public:
  explicit TznPDSignature(TznPDDocument* Document_) : TznPDElement(Document_, nullptr, nullptr) {}
  void Update() override {}
  std::string Name, ContactInfo, Location, Reason;
  std::string Filter = "Adobe.PPKLite";
  // New signatures are written detached; a field read from a file keeps
  // what its dictionary says.
  uint8_t SubFilter = sfPkcs7Detached;
  std::string CertificatePassword;
  std::string CertificateFile;
  double SigningTime = 0;
  uint8_t DisplayFlags = 63;
  int32_t ByteRange[4] = {0, 0, 0, 0};
  void SetByteRange(int32_t O1, int32_t L1, int32_t O2, int32_t L2) {
    ByteRange[0] = O1, ByteRange[1] = L1, ByteRange[2] = O2, ByteRange[3] = L2;
  }
};

class TznPDSignatureField : public TznPDElement {
 public:
  TznPDSignatureField(TznPDDocument* Document_, TznPDDictionary* Field, TznPDElement* Parent_)
      : TznPDElement(Document_, Field, Parent_) {}
  ~TznPDSignatureField() override;
  void Update() override {}
  uint8_t GetFieldKind() const { return 4; }
  // Read from the field's V on first use; defaults for an unsigned field.
  TznPDSignature* GetSignature();

 private:
  std::unique_ptr<TznPDSignature> Signature;
};

// Places an unsigned signature field (a widget at Rect, in PDF points) on
// Page, lists it in the form, and makes the document sign itself with
// Signature when saved. Returns the field's dictionary.
TznPDDictionary* AddSignatureField(TznPDDocument& Document, TznPDPage& Page, const double Rect[4],
                                   const TznPDSignature& Signature, const std::string& FieldName);

}  // namespace toolkit
