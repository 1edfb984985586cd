// Standard security handler (ISO 32000-1 7.6.3, ISO 32000-2 7.6.4): RC4 and
// AES ciphers, the password algorithms of revisions 2 to 6, object keys, and
// encryption and decryption of object trees.
//
// TPDFSecurityHandler works over the entries of an Encrypt dictionary and the
// first string of the trailer's ID, so both the whole-document loader and the
// object-at-a-time reader can use it without a document.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine {

class TPDFObject;
class TPDFDictionary;

// ---------------------------------------------------------------------------
// Byte-level primitives. Every function takes and returns byte strings.

std::string MD5Digest(std::string_view data);
std::string SHA256Digest(std::string_view data);
std::string SHA384Digest(std::string_view data);
std::string SHA512Digest(std::string_view data);

// The RC4 stream cipher; encryption and decryption are the same. An empty key
// gives the data unchanged.
std::string RC4(std::string_view key, std::string_view data);

// AES in CBC mode without padding; the key is 16 or 32 bytes, the IV 16.
// Returns false (and leaves out empty) for a bad key or IV length or data that
// is not a whole number of blocks.
bool AesCbcEncrypt(std::string_view key, std::string_view iv, std::string_view data,
                   std::string& out);
bool AesCbcDecrypt(std::string_view key, std::string_view iv, std::string_view data,
                   std::string& out);

// Fills n bytes with random data; false when no random data could be made.
using TRandomSource = std::function<bool(uint8_t* out, size_t n)>;

// The cryptographic random source (OpenSSL RAND_bytes).
bool CryptoRandomBytes(uint8_t* out, size_t n);

// The stored form of an AES-encrypted string or stream: a fresh 16-byte IV
// followed by the CBC ciphertext of the data with PKCS#5 padding (1 to 16
// bytes, each holding the pad length). The IV comes from random, or from
// CryptoRandomBytes when random is empty. False when the key is unusable or no
// IV could be made.
bool AesEncryptWithIV(std::string_view key, std::string_view data, std::string& out,
                      const TRandomSource& random = {});

// Inverse of AesEncryptWithIV. Data shorter than one block, a ciphertext that
// is not a whole number of blocks, or a bad padding give an empty result.
std::string AesDecryptWithIV(std::string_view key, std::string_view data);
// The same, false (out empty) for such data: what no AesEncryptWithIV made.
bool AesDecryptWithIV(std::string_view key, std::string_view data, std::string& out);

// A signature dictionary (Type Sig or DocTimeStamp, or untyped with a
// ByteRange): its Contents string is never encrypted (ISO 32000-1, 7.6.1).
bool IsSignatureDictionary(const TPDFDictionary* dict);

// The revision 6 password hash (ISO 32000-2 Algorithm 2.B). password is at
// most 127 bytes; salt is 8 bytes; userKey is the 48-byte U value for owner
// checks, empty for user checks. Returns 32 bytes.
std::string HashR6(std::string_view password, std::string_view salt,
                   std::string_view userKey);

// Password text as bytes: in the Windows-1252 code page (characters outside
// it become '?'), and as UTF-8 (unpaired surrogates become U+FFFD).
std::string PasswordBytesCodePage(const std::u16string& password);
std::string PasswordBytesUtf8(const std::u16string& password);

// ---------------------------------------------------------------------------
// The entries of an Encrypt dictionary that the standard handler reads.

struct TPDFEncryptParams {
  std::string Filter;           // name, without the slash
  int32_t V = 0;
  int32_t R = 0;
  int32_t Length = 0;           // outer Length in bits; 0 when absent
  int32_t P = 0;
  std::string O, U, OE, UE, Perms;
  bool EncryptMetadata = true;  // false only when the entry is the boolean false
  std::string StmF, StrF;       // names; empty when absent
  bool HasStdCF = false;        // CF holds a StdCF dictionary
  std::string StdCFMethod;      // CFM of StdCF
  int32_t StdCFLength = 0;      // Length of StdCF as written; 0 when absent
  // Further crypt filters of CF that StmF or StrF name (other than StdCF).
  struct TCryptFilter {
    std::string Name, Method;   // Method: CFM, "None" when absent
    int32_t Length = 0;
  };
  std::vector<TCryptFilter> OtherFilters;
};

// ---------------------------------------------------------------------------

class TPDFSecurityHandler {
 public:
  enum : uint8_t { AesNone = 0, Aes128 = 1, Aes256 = 2 };
  enum : uint8_t {
    CryptRC4_40 = 0,     // RC4 with a 5-byte key
    CryptKey16 = 1,      // RC4 (or other) with a 16-byte key
    CryptAES128 = 2,
    CryptAES256 = 3,
    CryptRC4Length = 5,  // RC4 with a key of KeyLength / 8 bytes
  };

  // Security state, readable by the document and the streaming reader.
  bool Encrypted = false;
  bool SecurityRead = false;
  int32_t KeyLength = 0;
  int32_t Revision = 0;
  int32_t HandlerVersion = 0;
  std::string OValue, UValue, OEValue, UEValue, PermsValue;
  int32_t Permissions = 0;
  uint8_t AESKind = AesNone;
  int32_t EncryptObjectNumber = 0;
  bool EncryptMetadata = true;
  // Identity crypt filters (V 4 and 5): strings or streams are stored in
  // clear although the file key is derived and checked as usual.
  bool StringsInClear = false;
  bool StreamsInClear = false;
  uint8_t CryptMethod = CryptRC4_40;
  // Further RC4 key lengths (bits) a password is checked with when the
  // crypt filter gives none: the dictionary's own Length, then 128, which
  // producers of such files use. The first one that opens the file stays.
  std::vector<int32_t> OtherKeyLengths;
  bool UserOK = false;
  bool OwnerOK = false;
  bool EmptyPasswordOpens = false;
  std::string FileKey;
  std::string DocumentID;  // first string of the trailer's ID

  // For revisions 5 and 6, once a password is accepted: whether the Perms
  // entry decrypted to a valid block, and the permissions it holds. P stays
  // the value in force; the streaming reader reports these when valid.
  bool PermsValid = false;
  int32_t PermsPermissions = 0;

  // Resets every field to "not encrypted".
  void Clear();
  // KeyLength and the key derivation that follows from it.
  void SetKeyLength(int32_t bits);

  // Takes the values of an Encrypt dictionary. encrypted says whether the
  // trailer has an Encrypt entry at all; params holds its entries (empty when
  // it is not a dictionary). Only the Standard filter with a supported V/R
  // pair is taken; anything else leaves HandlerVersion 0 (status 2).
  void Setup(bool encrypted, const TPDFEncryptParams& params, std::string_view firstID,
             int32_t encryptObjectNumber);

  // Reads the entries of an Encrypt dictionary (nil gives empty params).
  // Only CF and its StdCF entry are resolved when they are references.
  static TPDFEncryptParams ReadParams(const TPDFDictionary* encrypt);

  // Setup from a trailer dictionary: Encrypt (resolved through the trailer's
  // structure when it is a reference, whose object number is then kept) and
  // the first string of ID. The resolver must hand out the Encrypt object
  // as stored, without decrypting it.
  void SetupFromTrailer(const TPDFDictionary* trailer);

  // 0 not encrypted; 1 encrypted with a supported standard handler; 2 other.
  int32_t EncryptionStatus() const;
  bool IsEncryptedSupported() const { return EncryptionStatus() == 1; }
  bool CanDecrypt() const { return EncryptionStatus() == 1 && (UserOK || OwnerOK); }
  bool UserPasswordNeeded() const {
    return EncryptionStatus() == 1 && !EmptyPasswordOpens;
  }
  int32_t KeyLengthBits() const { return KeyLength; }
  // 0 when unsupported, else 1 RC4, 2 AES-128, 3 AES-256.
  int32_t EncryptionKindCode() const {
    return HandlerVersion == 0 ? 0 : AESKind + 1;
  }
  int32_t PermissionsValue() const { return Permissions; }

  // Tries the password as user password, then as owner password. For
  // revision 6 the SASLprep-prepared UTF-8 form is tried first (a password
  // that preparation refuses is refused), then the plain UTF-8 and the
  // Windows-1252 forms, which producers that skip the preparation store;
  // revision 5 tries UTF-8, then Windows-1252; revisions 2 to 4 use the
  // Windows-1252 form. Sets UserOK/OwnerOK
  // and FileKey; true when either check passed.
  bool TryPassword(const std::u16string& password);
  // The open sequence of a loader: the empty password first, which sets
  // EmptyPasswordOpens, then the given one. True when the given password
  // opens the document as user or owner.
  bool Open(const std::u16string& password);
  // TryPassword with the password already in bytes.
  bool TryPasswordBytes(std::string_view password);
  // True when password passes the owner check; changes no state.
  bool OwnerPasswordMatches(std::string_view password) const {
    std::string key;
    return EncryptionStatus() == 1 && OwnerCheck(password, key);
  }

  // The key of one indirect object (ISO 32000-1 Algorithm 1); empty for the
  // Encrypt dictionary's own object or when no file key is known.
  std::string ObjectKey(int32_t number, int32_t generation) const;

  // Decrypt or encrypt in place every string and stream data reachable from
  // obj through dictionaries, arrays and stream dictionaries (not through
  // references). Cross-reference streams, and Metadata streams when
  // EncryptMetadata is false, are stored in clear and are skipped, and so is
  // the Contents string of a signature dictionary. Each object is touched
  // once per call even when held twice. An empty key leaves the tree
  // unchanged. Data that does not decrypt reads empty and keeps its stored
  // bytes (SetUndecrypted), which encrypting puts back as they stand, so a
  // save writes them unchanged. Encrypt returns false when an AES IV could
  // not be made; the tree may then be partly encrypted.
  void DecryptObject(const std::string& key, TPDFObject* obj) const;
  bool EncryptObject(const std::string& key, TPDFObject* obj) const;

  // Source of AES IVs; CryptoRandomBytes when not set. Tests install a fixed
  // source for byte-stable output.
  void SetRandomSource(TRandomSource source) { random_ = std::move(source); }

  // Decrypt or encrypt an indirect object with its own key. Nothing happens
  // when no password was accepted or the object is the Encrypt dictionary.
  // A writer encrypts each object just before making its text and decrypts
  // it right after, so the document in memory stays in clear.
  void DecryptIndirectObject(int32_t number, int32_t generation, TPDFObject* obj) const;
  bool EncryptIndirectObject(int32_t number, int32_t generation, TPDFObject* obj) const;

  // One string's worth of the object cipher (RC4 or AES as the handler uses).
  std::string DecryptBytes(const std::string& key, std::string_view data) const;
  // False (out empty) for data that no encryption made: AES data that is not
  // an IV and whole blocks with a valid padding.
  bool DecryptBytes(const std::string& key, std::string_view data, std::string& out) const;
  bool EncryptBytes(const std::string& key, std::string_view data, std::string& out) const;

  // Whether a stream with this dictionary is stored in clear (as Transform
  // leaves it): cross-reference streams, Metadata when EncryptMetadata is
  // false, an Identity crypt filter, or every stream of the handler.
  bool StreamInClear(const TPDFDictionary* dict) const;

  // AES stream data of count bytes, read through read(position, count),
  // taken from one object key to another a block at a time, never whole
  // in memory. ReencryptedLength gives the length the data will have, -1
  // when it cannot be passed so (RC4, not an IV and whole blocks, a wrong
  // padding: such data goes the whole-object way). Reencrypt hands the
  // new bytes to write in order; false when the data changed under it or
  // no IV could be made (part may have been written).
  using TReadBytes = std::function<std::string(int64_t position, int64_t count)>;
  int64_t ReencryptedLength(const std::string& fromKey, int64_t count, const TReadBytes& read) const;
  bool Reencrypt(const std::string& fromKey, const std::string& toKey, int64_t count, const TReadBytes& read,
                 const std::function<void(std::string_view)>& write) const;

 private:
  bool UserCheck(std::string_view password, std::string& key) const;
  bool OwnerCheck(std::string_view password, std::string& key) const;
  std::string ComputeKeyR2to4(std::string_view password) const;
  std::string ComputeU(const std::string& key) const;
  bool CompareU(const std::string& computed) const;
  void CheckPerms();
  bool Transform(const std::string& key, TPDFObject* root, bool encrypt) const;

  TRandomSource random_;
};

}  // namespace engine
