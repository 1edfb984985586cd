// The decryptor of the standard security handler: checks passwords against
// a file's O, U and P entries, and decrypts one object's data with the file
// key the settings carry.
#pragma once

#include <string>
#include <string_view>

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
  int64_t GetPosition() override { return static_cast<int64_t>(Position); }
  int32_t ReadRawByte() override { return ReadByte(); }
  // Reads the whole source and decrypts it with the object's key.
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

  int32_t Revision;
  int32_t KeyBytes;
  TznPDFEncryptionLevel Level;
  std::string FileID;
  std::string OEntry;
  std::string UEntry;
  std::string FileKey;
  int32_t PValue;
  bool EncryptMetadata;
  std::string Data;
  size_t Position = 0;
  bool Loaded = false;
  TznStream* Source;
  std::string SourceText;
  int32_t ObjNum;
  int32_t GenNum;
};

}  // namespace toolkit
