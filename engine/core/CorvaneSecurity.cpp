/*
 * Turns a PDF's Encrypt dictionary and a password into a file key, and uses that key to decrypt or
 * encrypt strings, streams and whole object trees. SetupFromTrailer or Setup comes first and fixes
 * revision, cipher and key lengths; TryPassword or Open then derives FileKey; ObjectKey makes from
 * it the key each object's data is passed through. An empty key means "leave the data as it
 * stands" from ObjectKey down to Transform. Reencrypt moves AES data from one key to another in
 * pieces, without building the object. The free functions on top wrap OpenSSL digests and AES and
 * supply RC4.
 */
#include "engine/core/CorvaneSecurity.h"

#include "engine/core/CorvaneObjects.h"
#include "platform/PlatText.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <unordered_set>
#include <vector>

namespace engine {

namespace {

// The 32-byte padding string of ISO 32000-1 7.6.3.3, Algorithm 2 step a.
constexpr uint8_t kPadding[32] = {
    0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E,
    0x56, 0xFF, 0xFA, 0x01, 0x08, 0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68,
    0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};

// The length is given explicitly because the table holds zero bytes, at which a view made from a
// plain char pointer would end.
std::string_view PaddingString() {
  return std::string_view(reinterpret_cast<const char*>(kPadding), sizeof kPadding);
}

// Revision 5/6 passwords are cut to 127 bytes (ISO 32000-2 7.6.4.3.3).
constexpr size_t kMaxAes256PasswordBytes = 127;

// Gives an empty string when OpenSSL refuses the digest, so callers can tell failure by the size;
// UserCheck and OwnerCheck test for 32 bytes before they compare.
std::string Digest(const EVP_MD* md, std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), out, &len, md, nullptr) != 1) return {};
  return std::string(reinterpret_cast<char*>(out), len);
}

struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

// One pass of AES-CBC without padding, for both directions. The key size picks the cipher: 16
// bytes is AES-128, 32 bytes AES-256, anything else fails, as does an IV that is not 16 bytes or
// data that is not whole blocks. Empty data succeeds with empty output. On failure out is left
// empty, since the result is moved in only at the end.
bool AesCbc(bool encrypt, std::string_view key, std::string_view iv, std::string_view data,
            std::string& out) {
  out.clear();
  const EVP_CIPHER* cipher = nullptr;
  if (key.size() == 16)
    cipher = EVP_aes_128_cbc();
  else if (key.size() == 32)
    cipher = EVP_aes_256_cbc();
  if (!cipher || iv.size() != 16 || data.size() % 16 != 0) return false;
  if (data.empty()) return true;
  std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return false;
  const auto* k = reinterpret_cast<const unsigned char*>(key.data());
  const auto* v = reinterpret_cast<const unsigned char*>(iv.data());
  if (EVP_CipherInit_ex(ctx.get(), cipher, nullptr, k, v, encrypt ? 1 : 0) != 1) return false;
  // With padding left on, encryption would append a block and decryption would hold back and check
  // the last one. The callers pass data with no cipher padding (key blocks, the rounds of HashR6)
  // or check the padding themselves.
  EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
  std::string buf(data.size() + 16, '\0');
  int n1 = 0, n2 = 0;
  auto* o = reinterpret_cast<unsigned char*>(buf.data());
  if (EVP_CipherUpdate(ctx.get(), o, &n1, reinterpret_cast<const unsigned char*>(data.data()),
                       static_cast<int>(data.size())) != 1)
    return false;
  if (EVP_CipherFinal_ex(ctx.get(), o + n1, &n2) != 1) return false;
  buf.resize(static_cast<size_t>(n1 + n2));
  out = std::move(buf);
  return true;
}

// Lowest byte first, the order in which the key derivations take P, object numbers and
// generations. For example, 0x1234 with count 3 gives 34 12 00.
std::string LowBytes(uint32_t value, int count) {
  std::string s;
  for (int i = 0; i < count; ++i) s.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  return s;
}

// The string cut to n bytes, or zero bytes appended up to n.
std::string FixedLength(std::string_view s, size_t n) {
  std::string r(s.substr(0, std::min(s.size(), n)));
  r.resize(n, '\0');
  return r;
}

}  // namespace

std::string MD5Digest(std::string_view data) { return Digest(EVP_md5(), data); }
std::string SHA256Digest(std::string_view data) { return Digest(EVP_sha256(), data); }
std::string SHA384Digest(std::string_view data) { return Digest(EVP_sha384(), data); }
std::string SHA512Digest(std::string_view data) { return Digest(EVP_sha512(), data); }

// The cipher is its own inverse, so the same call encrypts and decrypts. The output has the length
// of the input, and there is no failure to report.
std::string RC4(std::string_view key, std::string_view data) {
  // Without a key the schedule below would compute i % 0.
  if (key.empty()) return std::string(data);
  std::array<uint8_t, 256> s;
  for (int i = 0; i < 256; ++i) s[i] = static_cast<uint8_t>(i);
  uint8_t j = 0;
  for (int i = 0; i < 256; ++i) {
    j = static_cast<uint8_t>(j + s[i] + static_cast<uint8_t>(key[i % key.size()]));
    std::swap(s[i], s[j]);
  }
  std::string out(data);
  uint8_t x = 0, y = 0;
  for (char& c : out) {
    x = static_cast<uint8_t>(x + 1);
    y = static_cast<uint8_t>(y + s[x]);
    std::swap(s[x], s[y]);
    c = static_cast<char>(static_cast<uint8_t>(c) ^ s[static_cast<uint8_t>(s[x] + s[y])]);
  }
  return out;
}

bool AesCbcEncrypt(std::string_view key, std::string_view iv, std::string_view data,
                   std::string& out) {
  return AesCbc(true, key, iv, data, out);
}

bool AesCbcDecrypt(std::string_view key, std::string_view iv, std::string_view data,
                   std::string& out) {
  return AesCbc(false, key, iv, data, out);
}

// Zero bytes succeed without touching out. RAND_bytes counts in int, so a larger request is
// refused rather than cut.
bool CryptoRandomBytes(uint8_t* out, size_t n) {
  if (n == 0) return true;
  if (n > static_cast<size_t>(INT32_MAX)) return false;
  return RAND_bytes(out, static_cast<int>(n)) == 1;
}

// Output is the 16-byte IV followed by the padded ciphertext, the layout AesDecryptWithIV reads.
// 100 bytes of data get 12 bytes of padding and become 16 + 112 = 128; empty data gets a full
// block of padding and becomes 32. A caller's random source takes the place of the OpenSSL
// generator when it is set, which makes the output repeatable if that source is.
bool AesEncryptWithIV(std::string_view key, std::string_view data, std::string& out,
                      const TRandomSource& random) {
  out.clear();
  if (key.size() != 16 && key.size() != 32) return false;
  uint8_t iv[16];
  bool ok = random ? random(iv, sizeof iv) : CryptoRandomBytes(iv, sizeof iv);
  if (!ok) return false;
  // The IV, then the data and its padding (k bytes of value k, as the
  // cipher's own padding makes them) encrypted straight behind it.
  const size_t pad = 16 - data.size() % 16;
  std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), key.size() == 16 ? EVP_aes_128_cbc() : EVP_aes_256_cbc(), nullptr,
                                 reinterpret_cast<const unsigned char*>(key.data()), iv) != 1)
    return false;
  std::string sealed(16 + data.size() + pad, '\0');
  std::memcpy(sealed.data(), iv, 16);
  auto* o = reinterpret_cast<unsigned char*>(sealed.data()) + 16;
  size_t done = 0;
  // In pieces below 2 GiB: the cipher counts in int.
  for (size_t at = 0; at < data.size();) {
    // 1 GiB is a multiple of the block size and fits an int. The context carries the chaining from
    // one piece to the next, so the result is the same as from a single call.
    const size_t piece = std::min<size_t>(data.size() - at, size_t{1} << 30);
    int n = 0;
    if (EVP_EncryptUpdate(ctx.get(), o + done, &n, reinterpret_cast<const unsigned char*>(data.data() + at),
                          static_cast<int>(piece)) != 1)
      return false;
    done += static_cast<size_t>(n);
    at += piece;
  }
  int last = 0;
  // The total must match the size that was reserved. A mismatch would mean that sealed ends in
  // bytes the cipher did not write.
  if (EVP_EncryptFinal_ex(ctx.get(), o + done, &last) != 1 || done + static_cast<size_t>(last) != data.size() + pad)
    return false;
  out = std::move(sealed);
  return true;
}

// The shortest valid input is 32 bytes: the IV and one block, which for empty data is padding
// alone. Every padding byte must hold the padding's length, so a wrong key usually shows up here
// as a failure, though now and then a wrong last byte of 1 passes. Out stays empty on failure.
bool AesDecryptWithIV(std::string_view key, std::string_view data, std::string& out) {
  out.clear();
  if (data.size() < 32 || data.size() % 16 != 0) return false;
  std::string plain;
  if (!AesCbcDecrypt(key, data.substr(0, 16), data.substr(16), plain)) return false;
  const uint8_t k = static_cast<uint8_t>(plain.back());
  if (k < 1 || k > 16) return false;
  for (size_t i = plain.size() - k; i < plain.size(); ++i)
    if (static_cast<uint8_t>(plain[i]) != k) return false;
  plain.resize(plain.size() - k);
  out = std::move(plain);
  return true;
}

// Here empty data and a failure look the same. Use the overload returning bool where the two must
// be told apart.
std::string AesDecryptWithIV(std::string_view key, std::string_view data) {
  std::string out;
  AesDecryptWithIV(key, data, out);
  return out;
}

// The password hash of revision 6. The salt enters only the first digest; each later round
// encrypts 64 copies of password, current digest and userKey, and the result picks the next digest
// and supplies its input. UserCheck passes an empty userKey, OwnerCheck the 48 bytes of U. The
// digest may be 32, 48 or 64 bytes long between rounds, but only its first 32 bytes are returned.
// An empty result means that the encryption failed.
std::string HashR6(std::string_view password, std::string_view salt,
                   std::string_view userKey) {
  password = password.substr(0, std::min(password.size(), kMaxAes256PasswordBytes));
  std::string input(password);
  input.append(salt);
  input.append(userKey);
  std::string k = SHA256Digest(input);
  std::string k1, e;
  // Ends at the latest after round 286: the last byte of E is at most 255.
  for (int round = 0;; ++round) {
    std::string block(password);
    block += k;
    block.append(userKey);
    k1.clear();
    k1.reserve(block.size() * 64);
    // Repeating the block 64 times makes the length a multiple of 16 whatever the password's
    // length, which the unpadded encryption below requires.
    for (int i = 0; i < 64; ++i) k1 += block;
    if (!AesCbcEncrypt(std::string_view(k).substr(0, 16), std::string_view(k).substr(16, 16), k1,
                       e))
      return {};
    // The first 16 bytes as a big-endian number modulo 3; 256 = 1 (mod 3),
    // so that is the sum of the bytes modulo 3.
    unsigned sum = 0;
    for (int i = 0; i < 16; ++i) sum += static_cast<uint8_t>(e[i]);
    switch (sum % 3) {
      case 0: k = SHA256Digest(e); break;
      case 1: k = SHA384Digest(e); break;
      default: k = SHA512Digest(e); break;
    }
    // At least 64 rounds run, as round counts from 0. At round 63 the loop ends if the last byte
    // is 32 or less, at round 64 if it is 33 or less, and so on; at round 286 the limit is 255,
    // which no byte exceeds.
    if (round >= 63 && static_cast<uint8_t>(e.back()) <= round - 31) break;
  }
  return k.substr(0, 32);
}

std::string PasswordBytesCodePage(const std::u16string& password) {
  return plat::WideToAnsi(password);
}

std::string PasswordBytesUtf8(const std::u16string& password) {
  return plat::Utf16ToUtf8(password);
}

// ---------------------------------------------------------------------------

void TPDFSecurityHandler::Clear() {
  // The random source belongs to the caller's configuration and not to the document, so it
  // outlives the reset that Setup makes for each file.
  TRandomSource keep = std::move(random_);
  *this = TPDFSecurityHandler();
  random_ = std::move(keep);
}

// Decides whether the file's encryption is supported and with which cipher and key length. It
// checks no password. Support is recorded by calling take(), which sets HandlerVersion; a
// combination that reaches no take() leaves it 0, and EncryptionStatus then reports 2. Clear runs
// first, so the file key and password results of an earlier document are gone afterwards.
void TPDFSecurityHandler::Setup(bool encrypted, const TPDFEncryptParams& p,
                                std::string_view firstID, int32_t encryptObjectNumber) {
  Clear();
  SecurityRead = true;
  Encrypted = encrypted;
  EncryptObjectNumber = encryptObjectNumber;
  DocumentID = std::string(firstID);
  const bool standard = encrypted && p.Filter == "Standard";

  auto take = [&] {
    Revision = p.R;
    HandlerVersion = p.V;
    OValue = p.O;
    UValue = p.U;
  };
  // Crypt filter lengths are written in bytes by most producers and in bits
  // by some; a value above 32 can only be bits.
  auto cfBits = [&](int32_t length, int32_t dflt) -> int32_t {
    if (length <= 0) return dflt;
    return length > 32 ? length : length * 8;
  };
  // The crypt filter a StmF or StrF name stands for. An absent name and
  // Identity leave data in clear; a name CF does not hold is unsupported.
  struct Filter {
    bool known = false, identity = false;
    std::string method;
    int32_t length = 0;
  };
  // An unknown name comes back with known false. That makes the filters unusable below, even when
  // the other of the two names is a supported one.
  auto filterOf = [&](const std::string& name) {
    Filter f;
    if (name.empty() || name == "Identity") {
      f.known = f.identity = true;
    } else if (name == "StdCF") {
      f.known = p.HasStdCF;
      f.method = p.StdCFMethod;
      f.length = p.StdCFLength;
    } else {
      for (const auto& other : p.OtherFilters)
        if (other.Name == name) {
          f.known = true;
          f.method = other.Method;
          f.length = other.Length;
        }
    }
    return f;
  };
  // V 4 and 5 use one cipher for the file: the one the stream and string
  // filters name (they must agree), or StdCF's (or the version's own) when
  // both are Identity.
  Filter cipher;
  bool filtersUsable = false;
  if (standard && (p.V == 4 || p.V == 5)) {
    const Filter stm = filterOf(p.StmF), str = filterOf(p.StrF);
    filtersUsable = stm.known && str.known;
    if (filtersUsable) {
      if (!stm.identity && !str.identity && stm.method != str.method) filtersUsable = false;
      // The stream filter decides unless it is Identity, then the string filter does. Where both
      // are real filters their methods were just compared, but their lengths were not, so the
      // stream filter's length is the one that counts.
      cipher = !stm.identity ? stm : str;
      if (cipher.identity) {
        // Even with both kinds of data in clear the file needs a named cipher here: without one no
        // branch below would call take(), and its password could not be checked.
        cipher.identity = false;
        if (p.HasStdCF) {
          cipher.method = p.StdCFMethod;
          cipher.length = p.StdCFLength;
        } else {
          cipher.method = p.V == 5 ? "AESV3" : "V2";
          cipher.length = p.V == 5 ? 32 : 16;
        }
      }
      StreamsInClear = stm.identity;
      StringsInClear = str.identity;
    }
  }

  if (!standard) {
    // Another handler, or no dictionary: nothing is taken (status 2).
  } else if ((p.V == 1 || p.V == 2) && (p.R == 2 || p.R == 3)) {
    take();
    // V 1 with R 2 has a fixed 40-bit key, so a Length given there is ignored.
    KeyLength = (p.V > 1 || p.R == 3) ? p.Length : 40;
    if (p.V > 1 || p.R == 3) {
      // Length is optional: 40 bits when absent (ISO 32000-1, 7.6.1, Table
      // 20). A missing or mangled Length is checked with the default and
      // then with 128 bits, the key length such files were mostly written
      // with; a password check tells which one holds.
      const bool usable = p.Length >= 40 && p.Length <= 128 && p.Length % 8 == 0;
      if (p.Length <= 0) {
        KeyLength = 40;
        OtherKeyLengths.push_back(128);
      } else if (!usable) {
        // The given value is still tried first, through SetKeyLength. A Length of 16, for example,
        // is below 40 and selects the 16-byte key; if no check passes with that, 40 bits is tried.
        OtherKeyLengths.push_back(40);
      }
    }
  } else if (p.V == 4 && p.R == 4) {
    EncryptMetadata = p.EncryptMetadata;
    if (filtersUsable && cipher.method == "AESV2") {
      take();
      KeyLength = 128;  // AES-128 has one key size whatever Length says
      AESKind = Aes128;
    } else if (filtersUsable && cipher.method == "V2") {
      take();
      KeyLength = cfBits(cipher.length, 40);
      AESKind = AesNone;
      // With no length in the crypt filter, 40 bits is checked first, then the dictionary's own
      // Length if it is usable, then 128. A Length of 64 gives the order 40, 64, 128; a Length of
      // 128 is listed once.
      if (cipher.length <= 0) {
        if (p.Length >= 40 && p.Length <= 128 && p.Length % 8 == 0 && p.Length != 40)
          OtherKeyLengths.push_back(p.Length);
        if (p.Length != 128) OtherKeyLengths.push_back(128);
      }
    }
  } else if (p.V == 5 && (p.R == 5 || p.R == 6)) {
    EncryptMetadata = p.EncryptMetadata;
    if (filtersUsable && cipher.method == "AESV3") {
      take();
      OEValue = p.OE;
      UEValue = p.UE;
      PermsValue = p.Perms;
      KeyLength = 256;
      AESKind = Aes256;
    }
  }
  // The in-clear flags may already be set from the filters although the cipher turned out to be
  // unsupported. They are taken back so that they describe only files that can be handled.
  if (HandlerVersion == 0) StreamsInClear = StringsInClear = false;
  if (HandlerVersion == 0) OtherKeyLengths.clear();
  // Taken for an unsupported Standard file too, so its permissions can still be reported. For
  // revisions 2 to 4 the value is also part of the key, so changing it later makes every password
  // check fail.
  if (standard) Permissions = p.P;
  // Comes last because it needs the final AESKind as well as KeyLength.
  SetKeyLength(KeyLength);
}

// Derives CryptMethod, which the key computations use to choose the key size. 40 bits selects the
// 5-byte key, 41 to 127 a key of bits / 8 bytes, and everything else, out-of-range values
// included, the 16-byte key. An AES kind overrides all three, so AESKind must be set before this
// is called.
void TPDFSecurityHandler::SetKeyLength(int32_t bits) {
  KeyLength = bits;
  if (KeyLength == 40)
    CryptMethod = CryptRC4_40;
  else if (KeyLength >= 41 && KeyLength <= 127)
    CryptMethod = CryptRC4Length;
  else
    CryptMethod = CryptKey16;
  if (AESKind == Aes128) CryptMethod = CryptAES128;
  if (AESKind == Aes256) CryptMethod = CryptAES256;
}

// 0: not encrypted. 1: encrypted in a way Setup accepted. 2: encrypted, but by a handler, version
// or cipher it did not accept, so no password is tried.
int32_t TPDFSecurityHandler::EncryptionStatus() const {
  if (!Encrypted) return 0;
  return HandlerVersion != 0 ? 1 : 2;
}

// Tries the byte forms a password may have been stored in and stops at the first that opens the
// file. Revision 6 goes from the SASLprep form in UTF-8 to plain UTF-8 to the code page, revision
// 5 from UTF-8 to the code page, and older ones use the code page alone. A form equal to an
// earlier one is skipped, as it would only repeat the hashing. The flags and FileKey describe the
// last form tried.
bool TPDFSecurityHandler::TryPassword(const std::u16string& password) {
  if (Revision == 6 && AESKind == Aes256) {
    std::u16string prepared;
    if (!plat::SaslPrep(password, prepared)) {
      // Prohibited output: no form of this password is tried.
      UserOK = OwnerOK = PermsValid = false;
      PermsPermissions = 0;
      FileKey.clear();
      return false;
    }
    const std::string utf8 = PasswordBytesUtf8(prepared);
    if (TryPasswordBytes(utf8)) return true;
    const std::string raw = PasswordBytesUtf8(password);
    if (raw != utf8 && TryPasswordBytes(raw)) return true;
    const std::string cp = PasswordBytesCodePage(password);
    if (cp != utf8 && cp != raw) return TryPasswordBytes(cp);
    return false;
  }
  if (Revision >= 5) {
    const std::string utf8 = PasswordBytesUtf8(password);
    if (TryPasswordBytes(utf8)) return true;
    const std::string cp = PasswordBytesCodePage(password);
    if (cp != utf8) return TryPasswordBytes(cp);
    return false;
  }
  return TryPasswordBytes(PasswordBytesCodePage(password));
}

// The first try only finds out whether the file opens without a password. The second resets its
// results, so if the given password is wrong no file key is left, even where the empty one would
// have worked.
bool TPDFSecurityHandler::Open(const std::u16string& password) {
  TryPassword(u"");
  EmptyPasswordOpens = UserOK;
  return TryPassword(password);
}

// Clears the results of the previous try first, so after a failure no stale key or permission
// remains. The user check goes before the owner check: where one password serves as both, UserOK
// is set and OwnerOK stays false.
bool TPDFSecurityHandler::TryPasswordBytes(std::string_view password) {
  UserOK = false;
  OwnerOK = false;
  PermsValid = false;
  PermsPermissions = 0;
  FileKey.clear();
  if (EncryptionStatus() != 1) return false;
  std::string key;
  const int32_t given = KeyLength;
  auto check = [&] {
    if (UserCheck(password, key)) return UserOK = true;
    if (OwnerCheck(password, key)) return OwnerOK = true;
    return false;
  };
  bool passed = check();
  for (size_t i = 0; !passed && i < OtherKeyLengths.size(); ++i) {
    // The checks read KeyLength and CryptMethod from the object, so each candidate length has to
    // be set before checking. The one that passes stays set for later use of the file; if none
    // does, the original length is put back.
    SetKeyLength(OtherKeyLengths[i]);
    passed = check();
  }
  if (!passed) {
    SetKeyLength(given);
    return false;
  }
  // Set only after a check has passed. The checks also write into key when they fail, so key must
  // not be used before this point.
  FileKey = std::move(key);
  if (AESKind == Aes256) CheckPerms();
  return true;
}

// Builds the file key of revisions 2 to 4 from, in this order, the padded password, O, P, the
// document ID and the metadata mark. The order and exact bytes are part of the format; one changed
// byte gives another key. P goes in lowest byte first, so -3904 (0xFFFFF0C0) becomes C0 F0 FF FF.
std::string TPDFSecurityHandler::ComputeKeyR2to4(std::string_view password) const {
  std::string input(password.substr(0, std::min<size_t>(password.size(), 32)));
  input.append(PaddingString().substr(0, 32 - input.size()));
  input += OValue.substr(0, std::min<size_t>(OValue.size(), 32));
  input += LowBytes(static_cast<uint32_t>(Permissions), 4);
  input += DocumentID;
  if (!EncryptMetadata) input.append(4, '\xFF');
  std::string hash = MD5Digest(input);
  size_t n = 5;
  if (CryptMethod == CryptKey16 || CryptMethod == CryptAES128)
    n = 16;
  else if (CryptMethod == CryptRC4Length)
    n = static_cast<size_t>(KeyLength / 8);
  // Only a 40-bit key of revision 2 skips the 50 further digests. Each one takes just the first n
  // bytes of the last, so the key length affects every round and not only the final cut.
  if (CryptMethod != CryptRC4_40 || Revision > 2)
    for (int i = 0; i < 50; ++i) hash = MD5Digest(std::string_view(hash).substr(0, n));
  return hash.substr(0, n);
}

// Computes the U entry that the given key would produce, for CompareU to hold against the file's.
// Revision 2 with 40 bits encrypts the padding string once and gives 32 bytes. Otherwise a 16-byte
// digest passes through RC4 twenty times, first with the key itself and then with each of its
// bytes XORed with 1 to 19.
std::string TPDFSecurityHandler::ComputeU(const std::string& key) const {
  if (CryptMethod == CryptRC4_40 && Revision == 2) return RC4(key, PaddingString());
  std::string u = RC4(key, MD5Digest(std::string(PaddingString()) + DocumentID));
  std::string k(key.size(), '\0');
  for (int i = 1; i <= 19; ++i) {
    for (size_t j = 0; j < key.size(); ++j)
      k[j] = static_cast<char>(static_cast<uint8_t>(key[j]) ^ i);
    u = RC4(k, u);
  }
  // Fills the value to the 32 bytes of a U entry. CompareU does not look at this half.
  u.append(16, '\0');
  return u;
}

bool TPDFSecurityHandler::CompareU(const std::string& computed) const {
  // Later revisions define only the first 16 bytes of U; the rest is filler that differs between
  // writers, and comparing it would reject right passwords.
  const size_t n = (KeyLength == 40 && Revision < 3) ? 32 : 16;
  return UValue.size() >= n && computed.size() >= n &&
         std::memcmp(UValue.data(), computed.data(), n) == 0;
}

bool TPDFSecurityHandler::UserCheck(std::string_view password, std::string& key) const {
  if (AESKind == Aes256) {
    password = password.substr(0, std::min(password.size(), kMaxAes256PasswordBytes));
    // U holds a 32-byte hash, 8 bytes of salt for checking and 8 bytes of salt for the key. A
    // short value is filled up to 48 so that the cuts below stay in range, and a longer one loses
    // its tail, which would otherwise enter the owner hash.
    const std::string u = FixedLength(UValue, 48);
    const std::string_view uv(u);
    std::string hash = Revision == 5
                           ? SHA256Digest(std::string(password) + std::string(uv.substr(32, 8)))
                           : HashR6(password, uv.substr(32, 8), {});
    if (hash.size() != 32 || hash != uv.substr(0, 32)) return false;
    // The second salt gives a different hash from the one stored in U. This one is the AES key
    // under which UE holds the file key, so the stored hash alone does not lead to the file key.
    std::string inter = Revision == 5
                            ? SHA256Digest(std::string(password) + std::string(uv.substr(40, 8)))
                            : HashR6(password, uv.substr(40, 8), {});
    if (UEValue.size() < 32) return false;
    return AesCbcDecrypt(inter, std::string(16, '\0'), std::string_view(UEValue).substr(0, 32),
                         key);
  }
  key = ComputeKeyR2to4(password);
  // An empty key means the digest failed. Going on would make RC4 return its input unchanged.
  if (key.empty()) return false;
  return CompareU(ComputeU(key));
}

// For AES-256 this mirrors UserCheck with O and OE, except that all 48 bytes of U also enter both
// hashes; O therefore matches only together with the U it was made for. For older revisions the
// owner password yields no file key directly: it unlocks the user password stored in O, and that
// goes through the same steps as in UserCheck.
bool TPDFSecurityHandler::OwnerCheck(std::string_view password, std::string& key) const {
  if (AESKind == Aes256) {
    password = password.substr(0, std::min(password.size(), kMaxAes256PasswordBytes));
    const std::string o = FixedLength(OValue, 48);
    const std::string u = FixedLength(UValue, 48);
    const std::string_view ov(o);
    std::string hash =
        Revision == 5 ? SHA256Digest(std::string(password) + std::string(ov.substr(32, 8)) + u)
                      : HashR6(password, ov.substr(32, 8), u);
    if (hash.size() != 32 || hash != ov.substr(0, 32)) return false;
    std::string inter =
        Revision == 5 ? SHA256Digest(std::string(password) + std::string(ov.substr(40, 8)) + u)
                      : HashR6(password, ov.substr(40, 8), u);
    if (OEValue.size() < 32) return false;
    return AesCbcDecrypt(inter, std::string(16, '\0'), std::string_view(OEValue).substr(0, 32),
                         key);
  }
  // Algorithm 7: recover the user password from O with the owner key.
  std::string padded(password.substr(0, std::min<size_t>(password.size(), 32)));
  padded.append(PaddingString().substr(0, 32 - padded.size()));
  std::string hash = MD5Digest(padded);
  const bool rounds = CryptMethod != CryptRC4_40 || Revision > 2;
  if (rounds)
    for (int i = 0; i < 50; ++i) hash = MD5Digest(hash);
  size_t n = 5;
  if (CryptMethod == CryptKey16 || CryptMethod == CryptAES128)
    n = 16;
  else if (CryptMethod == CryptRC4Length)
    n = static_cast<size_t>(KeyLength / 8);
  const std::string ownerKey = hash.substr(0, n);
  std::string userPassword = OValue.substr(0, std::min<size_t>(OValue.size(), 32));
  if (Revision == 2) {
    userPassword = RC4(ownerKey, userPassword);
  } else {
    std::string k(ownerKey.size(), '\0');
    // O was made with the keys XORed with 0 up to 19, so they are undone from 19 down to 0. In the
    // other order the password would not come out.
    for (int i = 19; i >= 0; --i) {
      for (size_t j = 0; j < ownerKey.size(); ++j)
        k[j] = static_cast<char>(static_cast<uint8_t>(ownerKey[j]) ^ i);
      userPassword = RC4(k, userPassword);
    }
  }
  // The recovered password still has its padding. At 32 bytes it is taken as it stands, and
  // ComputeKeyR2to4 adds nothing.
  key = ComputeKeyR2to4(userPassword);
  return CompareU(ComputeU(key));
}

// Runs once FileKey is set. A missing, unreadable or unmarked Perms leaves PermsValid false and
// does not undo the password check; PermsPermissions is also kept apart from Permissions, so a
// caller can compare the two.
void TPDFSecurityHandler::CheckPerms() {
  // ISO 32000-2 Algorithm 13: Perms is one AES-256 block (ECB, which is CBC
  // with a zero IV over one block) holding P low byte first and "adb" at 9.
  std::string plain;
  if (PermsValue.size() < 16 ||
      !AesCbcDecrypt(FileKey, std::string(16, '\0'), std::string_view(PermsValue).substr(0, 16),
                     plain))
    return;
  if (plain.compare(9, 3, "adb") != 0) return;
  uint32_t p = 0;
  for (int i = 3; i >= 0; --i) p = (p << 8) | static_cast<uint8_t>(plain[i]);
  PermsValid = true;
  PermsPermissions = static_cast<int32_t>(p);
}

// An empty result means that the object is not to be transformed: there is no file key yet, or the
// object is the Encrypt dictionary itself, whose strings are needed to derive the key. AES-256
// uses the file key for every object. Otherwise number and generation are mixed in, so an object
// written under a new number needs a new key. A 5-byte file key gives 10 bytes, a 16-byte one is
// held at 16.
std::string TPDFSecurityHandler::ObjectKey(int32_t number, int32_t generation) const {
  if (FileKey.empty()) return {};
  if (EncryptObjectNumber != 0 && number == EncryptObjectNumber) return {};
  if (AESKind == Aes256) return FileKey;
  std::string input = FileKey;
  input += LowBytes(static_cast<uint32_t>(number), 3);
  input += LowBytes(static_cast<uint32_t>(generation), 2);
  if (AESKind == Aes128) input += "sAlT";
  return MD5Digest(input).substr(0, std::min<size_t>(FileKey.size() + 5, 16));
}

std::string TPDFSecurityHandler::DecryptBytes(const std::string& key,
                                              std::string_view data) const {
  std::string out;
  DecryptBytes(key, data, out);
  return out;
}

// Can fail only for AES, when the length or padding is wrong; RC4 accepts any data and gives
// garbage for a wrong key. On failure out is empty.
bool TPDFSecurityHandler::DecryptBytes(const std::string& key, std::string_view data,
                                       std::string& out) const {
  if (key.empty()) {
    out.assign(data);
    return true;
  }
  if (AESKind == AesNone) {
    out = RC4(key, data);
    return true;
  }
  return AesDecryptWithIV(key, data, out);
}

// An AES result differs from call to call, as each call draws a fresh IV, and is 17 to 32 bytes
// longer than the data. RC4 keeps the length.
bool TPDFSecurityHandler::EncryptBytes(const std::string& key, std::string_view data,
                                       std::string& out) const {
  if (key.empty()) {
    out.assign(data);
    return true;
  }
  if (AESKind == AesNone) {
    out = RC4(key, data);
    return true;
  }
  return AesEncryptWithIV(key, data, out, random_);
}

// ---------------------------------------------------------------------------
// Object model side.

namespace {

// This and the two helpers below read a missing entry, or one of another type, as empty or 0. A
// damaged Encrypt dictionary thus becomes parameters that Setup does not accept, instead of an
// error here.
std::string NameOf(const TPDFObject* obj) {
  const auto* n = dynamic_cast<const TPDFName*>(obj);
  return n ? n->Value() : std::string();
}

std::string StringOf(const TPDFObject* obj) {
  const auto* s = dynamic_cast<const TPDFString*>(obj);
  return s ? s->Value() : std::string();
}

int32_t IntegerOf(const TPDFObject* obj) {
  const auto* n = dynamic_cast<const TPDFNumeric*>(obj);
  return n ? n->AsInteger() : 0;
}

// P is a 32-bit pattern: files write it signed (-3904) or unsigned
// (4294963392); both give the same bits.
int32_t PermissionBits(const TPDFObject* obj) {
  const auto* n = dynamic_cast<const TPDFNumeric*>(obj);
  if (!n) return 0;
  const double v = n->Value();
  // Written as a negated range test so that NaN is refused as well. Converting NaN or a value far
  // out of range to an integer would be undefined.
  if (!(v >= -2147483648.0 && v <= 4294967295.0)) return 0;
  // The step through int64_t lets a negative value wrap to the same 32 bits as its unsigned
  // spelling.
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(v)));
}

const TPDFDictionary* DictionaryOf(TPDFObject* obj) {
  if (auto* ref = dynamic_cast<TPDFIndRef*>(obj)) obj = ref->Resolve();
  return dynamic_cast<const TPDFDictionary*>(obj);
}

// Streams that writers store in clear whatever the Encrypt dictionary says:
// cross-reference streams (ISO 32000-1 7.5.8.4) and, with EncryptMetadata
// false, the Metadata stream.
bool IsClearStream(const TPDFDictionary* d, bool encryptMetadata) {
  if (!d) return false;
  const std::string type = d->TypeName();
  if (type == "XRef" || (!encryptMetadata && type == "Metadata")) return true;
  // A stream whose first filter is the Identity crypt filter (a Crypt
  // filter without a Name is Identity; ISO 32000-1, 7.4.10) is in clear.
  const TPDFObject* filter = d->GetValue("Filter", false);
  const TPDFObject* parms = d->GetValue("DecodeParms", false);
  // When Filter is an array, DecodeParms runs parallel to it, so the first entries of both belong
  // together. Only the first filter matters here.
  if (const auto* filters = dynamic_cast<const TPDFArray*>(filter)) {
    filter = filters->Count() > 0 ? filters->ItemAt(0) : nullptr;
    const auto* all = dynamic_cast<const TPDFArray*>(parms);
    parms = all && all->Count() > 0 ? all->ItemAt(0) : nullptr;
  }
  const auto* name = dynamic_cast<const TPDFName*>(filter);
  if (!name || name->Value() != "Crypt") return false;
  const auto* p = dynamic_cast<const TPDFDictionary*>(parms);
  const auto* cf = p ? dynamic_cast<const TPDFName*>(p->GetValue("Name", false)) : nullptr;
  return !cf || cf->Value() == "Identity";
}

}  // namespace

// An untyped dictionary with a ByteRange array counts as a signature; one that names some other
// Type does not, even if it has a ByteRange.
bool IsSignatureDictionary(const TPDFDictionary* d) {
  if (!d) return false;
  const std::string type = d->TypeName();
  if (type == "Sig" || type == "DocTimeStamp") return true;
  // Type is optional there; a ByteRange names the bytes a signature covers.
  return type.empty() && dynamic_cast<const TPDFArray*>(d->GetValue("ByteRange", false)) != nullptr;
}

// Copies the entries without judging them; Setup decides what is supported. CF and the filters in
// it may be indirect objects and are resolved.
TPDFEncryptParams TPDFSecurityHandler::ReadParams(const TPDFDictionary* e) {
  TPDFEncryptParams p;
  if (!e) return p;
  p.Filter = NameOf(e->GetValue("Filter", false));
  p.V = IntegerOf(e->GetValue("V", false));
  p.R = IntegerOf(e->GetValue("R", false));
  p.Length = IntegerOf(e->GetValue("Length", false));
  p.P = PermissionBits(e->GetValue("P", false));
  p.O = StringOf(e->GetValue("O", false));
  p.U = StringOf(e->GetValue("U", false));
  p.OE = StringOf(e->GetValue("OE", false));
  p.UE = StringOf(e->GetValue("UE", false));
  p.Perms = StringOf(e->GetValue("Perms", false));
  if (const auto* b = dynamic_cast<const TPDFBoolean*>(e->GetValue("EncryptMetadata", false)))
    p.EncryptMetadata = b->Value();
  p.StmF = NameOf(e->GetValue("StmF", false));
  p.StrF = NameOf(e->GetValue("StrF", false));
  if (const TPDFDictionary* cf = DictionaryOf(e->GetValue("CF", false))) {
    if (const TPDFDictionary* std = DictionaryOf(cf->GetValue("StdCF", false))) {
      p.HasStdCF = true;
      p.StdCFMethod = NameOf(std->GetValue("CFM", false));
      p.StdCFLength = IntegerOf(std->GetValue("Length", false));
    }
    // Only filters that StmF or StrF name are collected, and one named by both is stored once. A
    // name that CF lacks is left out, which filterOf later reports as unknown.
    for (const std::string& name : {p.StmF, p.StrF}) {
      if (name.empty() || name == "Identity" || name == "StdCF") continue;
      bool seen = false;
      for (const auto& f : p.OtherFilters) seen = seen || f.Name == name;
      const TPDFDictionary* d = seen ? nullptr : DictionaryOf(cf->GetValue(name, false));
      if (!d) continue;
      TPDFEncryptParams::TCryptFilter f;
      f.Name = name;
      f.Method = NameOf(d->GetValue("CFM", false));
      if (f.Method.empty()) f.Method = "None";
      f.Length = IntegerOf(d->GetValue("Length", false));
      p.OtherFilters.push_back(std::move(f));
    }
  }
  return p;
}

// An Encrypt key that leads to no dictionary still counts as encrypted: the parameters stay at
// their defaults and the status becomes 2, so the file is not mistaken for a plain one. The number
// of an indirect Encrypt object is kept for ObjectKey, which must leave that object alone.
void TPDFSecurityHandler::SetupFromTrailer(const TPDFDictionary* trailer) {
  if (!trailer) {
    Setup(false, {}, {}, 0);
    return;
  }
  const bool encrypted = trailer->IndexOfKey("Encrypt") >= 0;
  TPDFObject* value = trailer->GetValue("Encrypt", false);
  int32_t number = 0;
  if (auto* ref = dynamic_cast<TPDFIndRef*>(value)) {
    number = ref->ObjectNumber;
    value = ref->Resolve();
  }
  // The first ID string enters the key of revisions 2 to 4. Without an ID it stays empty and the
  // derivation goes on with nothing in its place.
  std::string id;
  if (const auto* ids = dynamic_cast<const TPDFArray*>(trailer->GetValue("ID", true)))
    id = StringOf(ids->ItemAt(0));
  Setup(encrypted, ReadParams(dynamic_cast<const TPDFDictionary*>(value)), id, number);
}

// Changes the tree under root in place, with one key for all of it. References are not followed,
// because the objects they lead to have keys of their own. An empty key or a null root is a
// success with nothing done.
bool TPDFSecurityHandler::Transform(const std::string& key, TPDFObject* root,
                                    bool encrypt) const {
  if (key.empty() || !root) return true;
  // Explicit stack and a visited set: no recursion depth to exhaust, and an
  // object held by two containers (or by itself) is transformed once.
  std::vector<TPDFObject*> stack{root};
  std::unordered_set<const TPDFObject*> seen;
  bool ok = true;
  // Encrypting: data kept as stored (it did not decrypt) is put back as it
  // stands, anything else encrypted. Decrypting: what does not decrypt
  // reads empty and keeps its stored bytes.
  auto encryptInto = [&](std::string_view in, const std::string* stored, std::string& out) {
    if (stored && in.empty()) {
      out = *stored;
      return true;
    }
    if (EncryptBytes(key, in, out)) return true;
    // The walk goes on after a failure, but this value keeps its plain content. When the result is
    // false the tree is a mix of encrypted and plain data.
    ok = false;
    return false;
  };
  while (!stack.empty()) {
    TPDFObject* obj = stack.back();
    stack.pop_back();
    if (!obj || !seen.insert(obj).second) continue;
    if (auto* s = dynamic_cast<TPDFString*>(obj)) {
      if (StringsInClear) continue;
      std::string out;
      if (encrypt) {
        if (encryptInto(s->Value(), s->UndecryptedBytes(), out)) s->SetValue(out);
      } else if (DecryptBytes(key, s->Value(), out)) {
        s->SetValue(out);
      } else {
        s->SetUndecrypted(s->Value());
      }
    } else if (auto* d = dynamic_cast<TPDFDictionary*>(obj)) {
      const bool signature = IsSignatureDictionary(d);
      const auto& entries = d->Entries();
      // Pushed from the back so that they are popped in their stored order. A random source that
      // is set is thus asked for IVs in the order of the entries.
      for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        // A signature's Contents is stored in clear, whatever the file's
        // handler: it is read and written as it stands.
        if (signature && it->Key && it->Key->Value() == "Contents" &&
            dynamic_cast<TPDFString*>(it->Value))
          continue;
        stack.push_back(it->Value);
      }
    } else if (auto* a = dynamic_cast<TPDFArray*>(obj)) {
      const auto& items = a->Items();
      for (auto it = items.rbegin(); it != items.rend(); ++it) stack.push_back(*it);
    } else if (auto* st = dynamic_cast<TPDFStream*>(obj)) {
      if (IsClearStream(st->Dictionary(), EncryptMetadata)) continue;
      // Streams in clear still have their dictionary pushed below, because strings may be
      // encrypted when streams are not.
      if (!StreamsInClear) {
        std::string out;
        if (encrypt) {
          if (encryptInto(st->Data, st->UndecryptedData(), out)) st->SetRawData(std::move(out));
        } else if (DecryptBytes(key, st->Data, out)) {
          st->SetRawData(std::move(out));
        } else {
          st->SetUndecrypted(std::move(st->Data));
        }
      }
      stack.push_back(st->Dictionary());
    }
  }
  return ok;
}

bool TPDFSecurityHandler::StreamInClear(const TPDFDictionary* dict) const {
  return StreamsInClear || IsClearStream(dict, EncryptMetadata);
}

namespace {

// Bytes a re-encryption moves at a time: whole AES blocks.
constexpr int64_t kReencryptBlock = int64_t{1} << 20;

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

const EVP_CIPHER* AesCbcCipher(size_t keySize) {
  return keySize == 16 ? EVP_aes_128_cbc() : keySize == 32 ? EVP_aes_256_cbc() : nullptr;
}

// A CBC context for key and iv; null when either does not fit.
CipherCtx AesContext(bool encrypt, std::string_view key, const void* iv, bool padding) {
  const EVP_CIPHER* cipher = AesCbcCipher(key.size());
  if (!cipher) return nullptr;
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_CipherInit_ex(ctx.get(), cipher, nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                                static_cast<const unsigned char*>(iv), encrypt ? 1 : 0) != 1)
    return nullptr;
  EVP_CIPHER_CTX_set_padding(ctx.get(), padding ? 1 : 0);
  return ctx;
}

// The plain length of AES data of count bytes (IV, whole blocks, padding
// from 1 to 16 bytes): the last block, decrypted with the one before it as
// its IV, holds the padding. -1 when the data is no such thing.
int64_t AesPlainLength(const std::string& key, int64_t count,
                       const std::function<std::string(int64_t, int64_t)>& read) {
  // Reads only the last 32 bytes, however long the data. With count 128 and a last block padded by
  // 12, the result is 128 - 16 - 12 = 100.
  if (key.empty() || count < 32 || count % 16 != 0) return -1;
  const std::string tail = read(count - 32, 32);
  if (tail.size() != 32) return -1;
  std::string last;
  if (!AesCbcDecrypt(key, std::string_view(tail).substr(0, 16), std::string_view(tail).substr(16), last) ||
      last.size() != 16)
    return -1;
  const uint8_t k = static_cast<uint8_t>(last.back());
  if (k < 1 || k > 16) return -1;
  for (size_t i = 16 - k; i < 16; ++i)
    if (static_cast<uint8_t>(last[i]) != k) return -1;
  return count - 16 - k;
}

}  // namespace

// Tells the length of what Reencrypt will write before it runs. It can differ from count only if
// the padding were other than 1 to 16 bytes: 100 plain bytes give 16 + (6 + 1) * 16 = 128 again.
// -1 means that the data cannot be converted this way, as with RC4 or a failed padding check.
int64_t TPDFSecurityHandler::ReencryptedLength(const std::string& fromKey, int64_t count,
                                               const TReadBytes& read) const {
  if (AESKind == AesNone) return -1;
  const int64_t plain = AesPlainLength(fromKey, count, read);
  return plain < 0 ? -1 : 16 + (plain / 16 + 1) * 16;
}

// Decrypts with one key and encrypts with the other as it goes, holding about 1 MiB each of input,
// clear and sealed data. Read must return exactly the bytes asked for. Everything that can be
// checked beforehand is checked before the first write; a failure after that returns false with
// part of the output already passed to write.
bool TPDFSecurityHandler::Reencrypt(const std::string& fromKey, const std::string& toKey, int64_t count,
                                    const TReadBytes& read, const std::function<void(std::string_view)>& write) const {
  if (AESKind == AesNone || !AesCbcCipher(toKey.size())) return false;
  const int64_t plain = AesPlainLength(fromKey, count, read);
  if (plain < 0) return false;
  const std::string iv = read(0, 16);
  uint8_t newIv[16];
  if (iv.size() != 16 || !(random_ ? random_(newIv, sizeof newIv) : CryptoRandomBytes(newIv, sizeof newIv)))
    return false;
  // The old padding is not left to the cipher but cut off by counting plain bytes, while the new
  // side adds its own. With padding on, the decrypting side would hold back a block at each step.
  CipherCtx decrypt = AesContext(false, fromKey, iv.data(), false);
  CipherCtx encrypt = AesContext(true, toKey, newIv, true);
  if (!decrypt || !encrypt) return false;
  write(std::string_view(reinterpret_cast<const char*>(newIv), sizeof newIv));
  std::string clear(static_cast<size_t>(kReencryptBlock) + 16, '\0');
  std::string sealed(static_cast<size_t>(kReencryptBlock) + 32, '\0');
  int64_t left = plain;  // plain bytes still to pass on
  for (int64_t at = 16; at < count;) {
    const int64_t piece = std::min(kReencryptBlock, count - at);
    const std::string block = read(at, piece);
    if (static_cast<int64_t>(block.size()) != piece) return false;
    int n = 0;
    if (EVP_DecryptUpdate(decrypt.get(), reinterpret_cast<unsigned char*>(clear.data()), &n,
                          reinterpret_cast<const unsigned char*>(block.data()), static_cast<int>(piece)) != 1)
      return false;
    // Stops at the end of the plain data, so the old padding is not encrypted as content. If the
    // last piece holds nothing but padding, take is 0 and nothing is passed on.
    const int take = static_cast<int>(std::min<int64_t>(n, left));
    left -= take;
    int m = 0;
    if (take > 0 && EVP_EncryptUpdate(encrypt.get(), reinterpret_cast<unsigned char*>(sealed.data()), &m,
                                      reinterpret_cast<const unsigned char*>(clear.data()), take) != 1)
      return false;
    if (m > 0) write(std::string_view(sealed.data(), static_cast<size_t>(m)));
    at += piece;
  }
  // Writes the last partial block with its new padding, or a whole block of padding when the plain
  // length is a multiple of 16.
  int m = 0;
  if (EVP_EncryptFinal_ex(encrypt.get(), reinterpret_cast<unsigned char*>(sealed.data()), &m) != 1) return false;
  if (m > 0) write(std::string_view(sealed.data(), static_cast<size_t>(m)));
  return true;
}

void TPDFSecurityHandler::DecryptObject(const std::string& key, TPDFObject* obj) const {
  Transform(key, obj, false);
}

bool TPDFSecurityHandler::EncryptObject(const std::string& key, TPDFObject* obj) const {
  return Transform(key, obj, true);
}

// Number and generation must be those under which the object was stored, since they enter the key
// for RC4 and AES-128. When CanDecrypt() is false the object keeps its stored bytes.
void TPDFSecurityHandler::DecryptIndirectObject(int32_t number, int32_t generation,
                                                TPDFObject* obj) const {
  if (!CanDecrypt()) return;
  DecryptObject(ObjectKey(number, generation), obj);
}

// True also when CanDecrypt() is false: nothing is to be encrypted then, and the object stays as
// it is. The numbers must be those the object is written under.
bool TPDFSecurityHandler::EncryptIndirectObject(int32_t number, int32_t generation,
                                                TPDFObject* obj) const {
  if (!CanDecrypt()) return true;
  return EncryptObject(ObjectKey(number, generation), obj);
}

}  // namespace engine
