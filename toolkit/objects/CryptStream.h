// The crypt filter stream: one decryptor and one encryptor for one object,
// and the key arithmetic of the standard security handler (ISO 32000-1
// 7.6.3.3, algorithms 1 to 7) that both share. RC4 and MD5 are the engine's.
#pragma once

#include <string>
#include <string_view>

#include "EncryptionSettings.h"
#include "FilterStream.h"

namespace toolkit {

// The 32-byte padding string of the standard handler.
const std::string& PasswordPadding();
// The first 32 bytes of Password, filled up from the padding string.
std::string PadPassword(std::string_view Password);
std::string CryptMD5(std::string_view Data);
// RC4 with a key of 1 to 256 bytes (ExInvalidKeyLen otherwise).
std::string CryptRC4(std::string_view Key, std::string_view Data);
// RC4 applied a piece at a time: the pieces of one message in turn give
// what CryptRC4 gives for the whole, so long data is never held whole.
class TznRC4 {
 public:
  // A key of 1 to 256 bytes (ExInvalidKeyLen otherwise).
  explicit TznRC4(std::string_view Key);
  void Apply(uint8_t* Data, size_t Count);

 private:
  uint8_t S[256];
  uint8_t X = 0, Y = 0;
};
// The key of one object: MD5 of the file key, three bytes of ObjNum and two
// of GenNum, cut to min(key length + 5, 16) bytes.
std::string ObjectKey(std::string_view FileKey, int32_t ObjNum, int32_t GenNum);
// The file key of a user password (algorithm 2).
std::string ComputeFileKey(std::string_view PaddedUser, std::string_view OEntry, int32_t P,
                           std::string_view FileID, int32_t KeyBytes, int32_t Revision, bool EncryptMetadata = true);
// RC4 applied once (revision 2) or twenty times with the key XOR i
// (revision 3), i rising when encrypting and falling when decrypting.
std::string CryptRounds(std::string_view Key, std::string_view Data, int32_t Revision, bool Encrypting);
// Object data encrypted or decrypted with the settings' file key (RC4 is
// its own inverse); the data unchanged without a key.
std::string CryptObjectData(const TznEncryptionSettings& Settings, int32_t ObjNum, int32_t GenNum,
                            std::string_view Data);

class TznPDDictionary;
// Streams an encrypted file stores in clear: cross-reference streams, the
// metadata stream when EncryptMetadata is false, and streams whose first
// filter is the Identity crypt filter.
bool StreamStoredInClear(const TznPDDictionary& Dict, const TznEncryptionSettings& Settings);
// A signature dictionary (Type Sig or DocTimeStamp, or untyped with a
// ByteRange), whose Contents string an encrypted file stores in clear.
bool IsSignatureDictionary(const TznPDDictionary& Dict);
// Whether a signature dictionary's Contents, as stored, is held in clear:
// always for a typed one; for an untyped one (which some writers encrypt
// like any string) when the bytes begin as a signature does, with the DER
// tag of a CMS container (SEQUENCE) or of a PKCS#1 signature (OCTET
// STRING).
bool SignatureStoredInClear(const TznPDDictionary& Dict, std::string_view Stored);

class TznCryptStream : public TznFilterStream {
 public:
  // Over Source, which the stream owns. Seed is the identifier seed of the
  // encryptor when the settings carry no key yet (empty when reading).
  TznCryptStream(TznStream* Source, const std::string& Seed, const TznEncryptionSettings& Settings, bool Flag,
                 int32_t Reserved, int32_t ObjNum, int32_t GenNum);
  // Over a text instead of a stream.
  static TznCryptStream* CreateForText(const std::string& Text, const std::string& Seed,
                                       const TznEncryptionSettings& Settings, bool Flag, int32_t Reserved,
                                       int32_t ObjNum, int32_t GenNum);

  int64_t GetSize() override { return 0; }
  // The decrypted bytes, a block at a time.
  int64_t ReadBytes(uint8_t* Buffer, int64_t Count) override;
  uint8_t GetStreamKind() override { return kStreamCrypt; }
  int64_t Transfer(TznStream& Target, int64_t Count) override;

 private:
  TznCryptStream(TznStream* Source, const std::string& Text, bool FromText, const std::string& Seed,
                 const TznEncryptionSettings& Settings, bool Flag, int32_t Reserved, int32_t ObjNum, int32_t GenNum);
};

}  // namespace toolkit
