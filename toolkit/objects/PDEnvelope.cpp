/*
 * Signs a saved PDF in place with a certificate and key, through OpenSSL. SignDocumentOnSave loads
 * the finished file again to find the signature field whose value carries the marker, locates that
 * value's bytes and gets the certificate from the document or a PKCS#12 file. SignSavedFile then
 * fills the reserved bytes: it lays out the dictionary, fixes the byte ranges, has SignData sign
 * what lies outside the envelope and writes the result back. The file's length must not change,
 * since the ranges and the offsets recorded in the file depend on it.
 */
#include "PDEnvelope.h"

#include <openssl/cms.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <cmath>
#include <ctime>
#include <fstream>
#include <iterator>

#include "PDArray.h"
#include "PDBaseDoc.h"
#include "PDDictionary.h"
#include "PDReader.h"
#include "PDXRef.h"
#include "platform/PlatStreams.h"
#include "znMethods.h"

namespace toolkit {

// Owns all three pointers. The OpenSSL free functions accept null, so a partly filled object is
// destroyed without tests.
class TznSigningCertificate {
 public:
  X509* Cert = nullptr;
  EVP_PKEY* Key = nullptr;
  STACK_OF(X509)* Chain = nullptr;
  ~TznSigningCertificate() {
    X509_free(Cert);
    EVP_PKEY_free(Key);
    sk_X509_pop_free(Chain, X509_free);
  }
};

void TznSigningCertificateDeleter::operator()(TznSigningCertificate* C) const { delete C; }

namespace {

// PKCS#12 files are small; a larger file is not one.
constexpr std::streamsize kMaxPKCS12Bytes = 1 << 20;

// Takes the oldest queued error and drops the rest, so that a later failure does not report a
// stale one.
std::string OpenSSLError() {
  const unsigned long e = ERR_get_error();
  ERR_clear_error();
  if (!e) return {};
  char buf[256];
  ERR_error_string_n(e, buf, sizeof buf);
  return buf;
}

}  // namespace

TznSigningCertificatePtr TznPKCS7::GetSigningCertificate(const std::string& FileName, std::string& Password) {
  // Clears the caller's password on each way out, exceptions included.
  struct Wipe {
    std::string& P;
    ~Wipe() {
      if (!P.empty()) OPENSSL_cleanse(P.data(), P.size());
      P.clear();
    }
  } wipe{Password};
  std::ifstream in(FileName, std::ios::binary);
  if (!in) throw ExSignature("Cannot open the certificate file");
  // One byte over the limit is asked for so that a longer file shows: 1048577 bytes read means it
  // is refused.
  std::string data(static_cast<size_t>(kMaxPKCS12Bytes) + 1, '\0');
  in.read(data.data(), static_cast<std::streamsize>(data.size()));
  data.resize(static_cast<size_t>(in.gcount()));
  if (data.empty() || data.size() > static_cast<size_t>(kMaxPKCS12Bytes))
    throw ExSignature("The certificate file is not a PKCS#12 file");
  // d2i_PKCS12 advances the pointer it is given, hence the separate p.
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  PKCS12* p12 = d2i_PKCS12(nullptr, &p, static_cast<long>(data.size()));
  if (!p12) {
    ERR_clear_error();
    throw ExSignature("The certificate file is not a PKCS#12 file");
  }
  TznSigningCertificatePtr c(new TznSigningCertificate);
  const int ok = PKCS12_parse(p12, Password.c_str(), &c->Key, &c->Cert, &c->Chain);
  PKCS12_free(p12);
  OPENSSL_cleanse(data.data(), data.size());
  if (!ok) {
    ERR_clear_error();
    throw ExSignature("Wrong password for the certificate file");
  }
  // PKCS12_parse can succeed on a file without a key or a certificate.
  if (!c->Key || !c->Cert) throw ExSignature("The certificate file holds no certificate with a private key");
  if (X509_check_private_key(c->Cert, c->Key) != 1) {
    ERR_clear_error();
    throw ExSignature("The certificate file's key does not belong to its certificate");
  }
  return c;
}

std::string TznPKCS7::GetCertificateName(const TznSigningCertificate& Certificate) {
  X509_NAME* subject = X509_get_subject_name(Certificate.Cert);
  if (!subject) return {};
  // The common name is preferred; a subject without one gives its first entry, and an empty
  // subject gives an empty string.
  int at = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
  if (at < 0 && X509_NAME_entry_count(subject) > 0) at = 0;
  if (at < 0) return {};
  ASN1_STRING* s = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, at));
  unsigned char* utf8 = nullptr;
  const int n = ASN1_STRING_to_UTF8(&utf8, s);
  if (n < 0) return {};
  std::string out(reinterpret_cast<char*>(utf8), static_cast<size_t>(n));
  OPENSSL_free(utf8);
  return out;
}

// CMS_DETACHED leaves Data out of the envelope, and CMS_BINARY keeps its bytes from line-end
// translation, which would change the digest. Without a streaming flag CMS_sign reads the whole
// input at once, so the BIO can go before the encoding.
std::string TznPKCS7::SignData(const TznSigningCertificate& Certificate, const std::string& Data) {
  BIO* in = BIO_new_mem_buf(Data.data(), static_cast<int>(Data.size()));
  CMS_ContentInfo* cms = CMS_sign(Certificate.Cert, Certificate.Key, Certificate.Chain, in,
                                  CMS_DETACHED | CMS_BINARY | CMS_NOSMIMECAP);
  BIO_free(in);
  if (!cms) throw ExSignature("The signature cannot be made: " + OpenSSLError());
  unsigned char* der = nullptr;
  const int n = i2d_CMS_ContentInfo(cms, &der);
  CMS_ContentInfo_free(cms);
  if (n <= 0) throw ExSignature("The signature cannot be encoded: " + OpenSSLError());
  std::string out(reinterpret_cast<char*>(der), static_cast<size_t>(n));
  OPENSSL_free(der);
  return out;
}

// MaxBytes counts both parentheses, and the cut falls between pieces so that no escape is split:
// "ab(c" with 5 gives "(ab)", as the escaped parenthesis would need 6. A newline becomes \012.
std::string PDFLiteral(const std::string& Text, size_t MaxBytes) {
  std::string out = "(";
  for (char c : Text) {
    std::string piece;
    const auto u = static_cast<uint8_t>(c);
    if (c == '(' || c == ')' || c == '\\') piece = std::string("\\") + c;
    else if (u < 32) {
      char oct[5];
      std::snprintf(oct, sizeof oct, "\\%03o", u);
      piece = oct;
    } else piece = std::string(1, c);
    if (out.size() + piece.size() + 1 > MaxBytes) break;
    out += piece;
  }
  return out + ")";
}

void SignSavedFile(plat::TStream& Target, int64_t BodyStart, int64_t BodyEnd, const TznSignature& Signature,
                   const TznSigningCertificate& Certificate, int64_t ByteRange[4]) {
  const int64_t size = Target.Size();
  if (BodyStart < 0 || BodyEnd > size || BodyEnd <= BodyStart) throw ExSignature("No space reserved for the signature");
  const int64_t room = BodyEnd - BodyStart;
  // The texts together get what the envelope and the fixed entries leave.
  constexpr size_t kTextRoom = 480;
  // The envelope made below is a detached CMS signature over the two byte
  // ranges: the SubFilter names that kind, whatever kind was asked for, so
  // that readers check it the way it was made.
  std::string t = "/Type /Sig /Filter /" + Signature.Filter + " /SubFilter /adbe.pkcs7.detached";
  // The limit holds for each text on its own; the size check further down covers their sum. Empty
  // texts get no entry.
  for (const auto& [key, value] : {std::pair<const char*, const std::string*>{"Name", &Signature.Name},
                                   {"Reason", &Signature.Reason},
                                   {"Location", &Signature.Location},
                                   {"ContactInfo", &Signature.ContactInfo}})
    if (!value->empty()) t += std::string(" /") + key + " " + PDFLiteral(*value, kTextRoom);
  if (Signature.SigningTime != 0) {
    // SigningTime counts days, with 25569 at the start of 1970: 25570.5 gives 1.5 * 86400 = 129600
    // seconds, written as D:19700102120000Z.
    const std::time_t secs = static_cast<std::time_t>(std::llround((Signature.SigningTime - 25569.0) * 86400.0));
    std::tm tm{};
    gmtime_r(&secs, &tm);
    char date[32];
    std::strftime(date, sizeof date, "D:%Y%m%d%H%M%SZ", &tm);
    t += std::string(" /M (") + date + ")";
  }
  // The ranges depend on the length of t, which itself holds them, so blanks of a fixed width
  // stand in until D and E are known.
  constexpr size_t kRangeWidth = 48;
  const std::string rangeKey = " /ByteRange ";
  const size_t rangeAt = t.size() + rangeKey.size();
  t += rangeKey + std::string(kRangeWidth, ' ') + " /Contents <";
  const int64_t hexDigits = 2 * static_cast<int64_t>(kSignatureEnvelopeBytes);
  if (static_cast<int64_t>(t.size()) + hexDigits + 1 > room) throw ExSignature("The signature dictionary does not fit");
  // With BodyStart 5000, a t of 600 bytes, 200 hex digits and a size of 100000, D is 5599, E is
  // 5801 and the last range is 94199 bytes long. Both angle brackets fall in the unsigned gap.
  const int64_t D = BodyStart + static_cast<int64_t>(t.size()) - 1;  // the "<"
  const int64_t E = D + hexDigits + 2;                                  // after ">"
  ByteRange[0] = 0;
  ByteRange[1] = D;
  ByteRange[2] = E;
  ByteRange[3] = size - E;
  const std::string ranges = "[0 " + std::to_string(D) + " " + std::to_string(E) + " " + std::to_string(size - E) + "]";
  // Replaces as many blanks as it inserts, so t keeps its length and D and E stay true.
  t.replace(rangeAt, ranges.size(), ranges);

  std::string body = t + std::string(static_cast<size_t>(hexDigits), '0') + ">";
  body.resize(static_cast<size_t>(room), ' ');

  // The file as it will be, less the envelope, is what is signed.
  std::string file(static_cast<size_t>(size), '\0');
  Target.SetPosition(0);
  if (Target.Read(file.data(), size) != size) throw ExSignature("The saved file cannot be read back");
  file.replace(static_cast<size_t>(BodyStart), static_cast<size_t>(room), body);
  const std::string signedBytes = file.substr(0, static_cast<size_t>(D)) + file.substr(static_cast<size_t>(E));
  const std::string envelope = TznPKCS7::SignData(Certificate, signedBytes);
  // Raised before the first write to Target, whose contents are then still as saved.
  if (static_cast<int64_t>(envelope.size()) > kSignatureEnvelopeBytes)
    throw ExSignature("Signature envelope is too long, can not sign.");
  const std::string hex = BufferToHex(envelope.data(), envelope.size());
  // A shorter envelope leaves zeros behind it; the DER length inside the envelope tells where it
  // ends.
  body.replace(t.size(), hex.size(), hex);
  Target.SetPosition(BodyStart);
  Target.WriteBuffer(body.data(), static_cast<int64_t>(body.size()));
}

bool SignDocumentOnSave(TznPDBaseDoc& Document, plat::TStream& Target, const std::string& Password) {
  int32_t number = -1;
  int64_t offset = -1;
  {
    // Scoped so that this second document is gone before Target is written; only number and offset
    // leave the block.
    TznPDBaseDoc written;
    written.LoadFromStream(&Target, Password, true);
    TznPDDictionary* form = nullptr;
    if (auto* a = written.GetCatalog()->GetValue("AcroForm"); a && a->IsDictionary())
      form = static_cast<TznPDDictionary*>(a);
    auto* fields = form ? form->GetValue("Fields") : nullptr;
    if (fields && fields->IsArray()) {
      auto* list = static_cast<TznPDArray*>(fields);
      for (int32_t i = 0; i < list->GetCount(); ++i) {
        auto* f = list->GetItem(i);
        if (!f || !f->IsDictionary()) continue;
        auto* field = static_cast<TznPDDictionary*>(f);
        auto* ft = field->GetValue("FT");
        // The raw value gives the object number, while the resolved one below shows whether the
        // marker is there. With several matches the last one wins.
        auto* v = field->GetRawValue("V");
        if (!ft || !ft->IsNameEqual("Sig") || !v || !v->IsIndirectRef()) continue;
        auto* value = field->GetValue("V");
        if (value && value->IsDictionary() && static_cast<TznPDDictionary*>(value)->GetRawValue(kSignatureMarkerKey))
          number = v->GetObjNum();
      }
    }
    if (number > 0) {
      const TznPDXRefEntry* e = written.GetReader()->GetXRef()->GetEntry(number);
      if (e && e->GetKind() == TznPDXRefEntry::kInUse) offset = e->GetOffset();
    }
  }
  // No marked field means there is nothing to sign, which is not an error.
  if (number <= 0) return false;
  if (offset < 0) throw ExSignature("The signature's value dictionary cannot be found");
  // The value dictionary's body: from its "<<" to the ">>" after the marker.
  const int64_t size = Target.Size();
  const int64_t window = std::min<int64_t>(size - offset, 4 * kSignatureMarkerLength + 1024);
  std::string text(static_cast<size_t>(std::max<int64_t>(window, 0)), '\0');
  Target.SetPosition(offset);
  Target.Read(text.data(), static_cast<int64_t>(text.size()));
  const size_t open = text.find("<<");
  // Looking for the closing ">>" from the marker on skips nested dictionaries that end before it.
  const size_t marker = text.find(std::string("/") + kSignatureMarkerKey, open);
  const size_t close = marker == std::string::npos ? marker : text.find(">>", marker);
  if (open == std::string::npos || close == std::string::npos) throw ExSignature("The reserved signature space is damaged");
  TznSigningCertificatePtr loaded;
  TznSigningCertificate* cert = Document.GetSigningCertificate();
  if (!cert) {
    // A copy, because GetSigningCertificate clears the string it is given.
    std::string password = Document.GetSignature().CertificatePassword;
    loaded = TznPKCS7::GetSigningCertificate(Document.GetSignature().CertificateFile, password);
    cert = loaded.get();
  }
  // The 2 steps over "<<", so both delimiters stay outside the rewritten body.
  SignSavedFile(Target, offset + static_cast<int64_t>(open) + 2, offset + static_cast<int64_t>(close),
                Document.GetSignature(), *cert, Document.SignedByteRange);
  return true;
}

}  // namespace toolkit
