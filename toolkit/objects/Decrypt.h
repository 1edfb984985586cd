// The decryptor of the standard security handler: checks passwords against
// a file's O, U and P entries, and decrypts one object's data with the file
// key the settings carry.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "CryptStream.h"
#include "DecodeIntf.h"
#include "EncryptionSettings.h"

namespace toolkit {

class TznDecrypt : public TznDecode {
 public:
  // Source (not owned) or, without one, SourceText is the data. Raises
  // ExInvalidFileID for a file ID text that is not 16 bytes.
  TznDecrypt(TznStream* Source, std::string SourceText, const TznEncryptionSettings& Settings, bool Flag,
             int32_t Reserved, int32_t ObjNum, int32_t GenNum);
  ~TznDecrypt() override;

  int32_t PeekByte() override;
  int32_t ReadByte() override;
  // Up to Count decrypted bytes; fewer only at the end.
  int64_t ReadBlock(uint8_t* Buffer, int64_t Count);
  int64_t GetPosition() override { return Position; }
  int32_t ReadRawByte() override { return ReadByte(); }
  // Back to the start of the data, which is then decrypted with the
  // object's key a block at a time as it is read: a long stream is never
  // held whole.
  void Reset() override;
  // The owner password first, then the user password. On success Settings
  // receive the file key and entries, the level, the permissions and the
  // owner-access flag; no password text is kept.
  bool Authenticate(TznEncryptionSettings& Settings, const std::string& Password) override;

  // The file key of a user password, or false.
  bool CheckUserPassword(std::string_view Password, std::string& Key) const;
  // The file key and the padded user password of an owner password, or false.
  bool CheckOwnerPassword(std::string_view Password, std::string& PaddedUser, std::string& Key) const;
  // Every permission, less those a clear bit of P removes.
  TznUserPermissions NarrowedPermissions() const;
  const std::string& GetFileKey() const { return FileKey; }

 private:
  void EnsureLoaded();
  // The next block of the source into Data, decrypted; false at the end.
  bool Refill();

  int32_t Revision;
  int32_t KeyBytes;
  TznPDFEncryptionLevel Level;
  std::string FileID;
  std::string OEntry;
  std::string UEntry;
  std::string FileKey;
  int32_t PValue;
  bool EncryptMetadata;
  // The block decrypted last, the next byte of it to hand out, and the
  // bytes handed out since the start.
  std::string Data;
  size_t Index = 0;
  int64_t Position = 0;
  bool Loaded = false;
  bool SourceEnded = false;
  std::unique_ptr<TznRC4> Cipher;
  TznStream* Source;
  std::string SourceText;
  int32_t ObjNum;
  int32_t GenNum;
};

}  // namespace toolkit
