/*
 * Computes MD5 digests through an OpenSSL context owned by each object, and writes bytes as
 * hexadecimal text; the one-shot functions build a TMD5, feed it once and finish it, so a failing
 * OpenSSL call reaches their callers as an Exception.
 */
#include "platform/PlatCrypto.h"

#include <openssl/evp.h>

#include "platform/PlatExceptions.h"

namespace plat {

TMD5::TMD5() : ctx_(EVP_MD_CTX_new()) {
  if (!ctx_ || EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(ctx_), EVP_md5(), nullptr) != 1) {
    // The destructor does not run when a constructor throws, so the context is released here; a
    // null one from a failed allocation is accepted.
    EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx_));
    throw Exception("MD5 is not available");
  }
}

TMD5::~TMD5() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx_)); }

void TMD5::Update(const void* Data, size_t Size) {
  // An empty piece leaves the digest unchanged.
  if (Size == 0) return;
  if (EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(ctx_), Data, Size) != 1)
    throw Exception("MD5 update failed");
}

TMD5Digest TMD5::Final() {
  TMD5Digest d{};
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(ctx_), d.data(), &len) != 1 || len != d.size())
    throw Exception("MD5 final failed");
  return d;
}

TMD5Digest MD5(const void* Data, size_t Size) {
  TMD5 md;
  md.Update(Data, Size);
  return md.Final();
}

TMD5Digest MD5(std::string_view Bytes) { return MD5(Bytes.data(), Bytes.size()); }

std::string HexLower(const unsigned char* Data, size_t Size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string s;
  s.reserve(Size * 2);
  for (size_t i = 0; i < Size; ++i) {
    // High half first: byte 0x3A gives "3", then "a".
    s += kDigits[Data[i] >> 4];
    s += kDigits[Data[i] & 15];
  }
  return s;
}

std::string MD5HexLower(std::string_view Bytes) {
  const TMD5Digest d = MD5(Bytes);
  return HexLower(d.data(), d.size());
}

}  // namespace plat
