// The encryptor of the standard security handler: the O, U and P entries and
// the file key of a save, and the encryption of one object's data.
#pragma once

#include <string>
#include <string_view>

#include "EncodeIntf.h"
#include "EncryptionSettings.h"

namespace toolkit {

class TznEncrypt : public TznEncode {
 public:
  // When Settings carry key material (a loaded file's, or entries already
  // computed for this save) it is used as it is; otherwise the entries are
  // computed from the passwords with a file ID made from Seed.
  TznEncrypt(TznStream* Source, std::string SourceText, const std::string& Seed, const TznEncryptionSettings& Settings,
             int32_t ObjNum, int32_t GenNum);
  ~TznEncrypt() override;

  // Reads Count bytes of Source, encrypts them and writes them to Target;
  // Count, or 0 when anything fails.
  int64_t Encode(TznStream& Target, int64_t Count) override;
  // Encrypts Count bytes of Text into Source from its start.
  int64_t WriteString(std::string_view Text, int64_t Count) override;

  const std::string& GetOwnerEntry() const { return OEntry; }
  const std::string& GetUserEntry() const { return UEntry; }
  const std::string& GetFileID() const { return FileID; }
  int32_t GetPermissionValue() const { return PValue; }
  const std::string& GetFileKey() const { return FileKey; }

  // Computes O, U, P and the file key of Settings' passwords, level and
  // permissions for FileID, and stores them in Settings.
  static void ComputeEntries(TznEncryptionSettings& Settings, const std::string& FileID);

 private:
  std::string OEntry;
  std::string UEntry;
  std::string FileKey;
  std::string FileID;
  int32_t PValue;
  int32_t ObjNum;
  int32_t GenNum;
  TznStream* Source;
  std::string SourceText;
};

}  // namespace toolkit
