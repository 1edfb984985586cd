// The signature envelope: a signing certificate and its key read from a
// PKCS#12 file (kept in memory only), the certificate's display name, and
// the signing step that signs a saved file in place: a detached CMS signed
// message (SHA-256, signed attributes, the certificate chain) over the
// byte ranges around the reserved Contents string.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "znObject.h"

namespace plat {
class TStream;
}

namespace toolkit {

// Bytes of envelope reserved in a signature dictionary: room for a signing
// certificate with a chain of a few certificates and signed attributes.
constexpr int32_t kSignatureEnvelopeBytes = 8192;

class ExSignature : public EPressane {
 public:
  using EPressane::EPressane;
};

// What a signature dictionary says besides the envelope.
struct TznSignature {
  std::string Name;
  std::string ContactInfo;
  std::string Location;
  std::string Reason;
  std::string Filter = "Adobe.PPKLite";
  std::string CertificateFile;
  std::string CertificatePassword;
  std::string SubFilter = "adbe.pkcs7.detached";
  double SigningTime = 0;  // days since 1899-12-30; 0 for none
};

// A certificate with its private key and the other certificates of the file.
class TznSigningCertificate;
struct TznSigningCertificateDeleter {
  void operator()(TznSigningCertificate* C) const;
};
using TznSigningCertificatePtr = std::unique_ptr<TznSigningCertificate, TznSigningCertificateDeleter>;

class TznPKCS7 {
 public:
  // The certificate that has a private key in a PKCS#12 file. Raises
  // ExSignature for a missing or unreadable file, a wrong password or a
  // file without a private key. Password is wiped when done.
  static TznSigningCertificatePtr GetSigningCertificate(const std::string& FileName, std::string& Password);
  // The certificate's common name, else its first subject entry.
  static std::string GetCertificateName(const TznSigningCertificate& Certificate);
  // A detached CMS signed message over Data, DER.
  static std::string SignData(const TznSigningCertificate& Certificate, const std::string& Data);
};

// The marker key of the value dictionary a signature field reserves.
constexpr const char* kSignatureMarkerKey = "Tarvella";
// Blanks of the marker's value: its written form holds the signature
// dictionary, the envelope's hex digits and the byte ranges.
constexpr int32_t kSignatureMarkerLength = 2 * kSignatureEnvelopeBytes + 2400;

// Signs the saved file in Target in place: the body of the reserved value
// dictionary (between BodyStart and BodyEnd) becomes the signature
// dictionary. Returns the byte ranges. Raises ExSignature; nothing is
// changed then.
void SignSavedFile(plat::TStream& Target, int64_t BodyStart, int64_t BodyEnd, const TznSignature& Signature,
                   const TznSigningCertificate& Certificate, int64_t ByteRange[4]);

class TznPDBaseDoc;
// After Document was written to Target: finds the last signature field
// whose value dictionary holds the marker key and signs the file in place.
// False when there is no such field.
bool SignDocumentOnSave(TznPDBaseDoc& Document, plat::TStream& Target, const std::string& Password);

// A PDF literal string of Text, escaped, at most MaxBytes long in all.
std::string PDFLiteral(const std::string& Text, size_t MaxBytes);

}  // namespace toolkit
