// Passwords, level, permissions and key material of the standard security
// handler (RC4, revisions 2 and 3). Read settings describe a loaded file;
// save settings say how a document is encrypted when it is written.
#pragma once

#include <cstdint>
#include <string>

#include "znObject.h"

namespace toolkit {

enum TznPDFEncryptionLevel : uint8_t { el40Bit = 0, el128Bit = 1 };

enum TznUserPermissionsType : uint8_t {
  AllowCopy = 0,
  AllowModify = 1,
  AllowPrint = 2,
  AllowAnnotation = 3,
  AllowFormFill = 4,
  AllowAccessibility = 5,
  AllowDocAssembly = 6,
  AllowHighResPrint = 7,
};

// Member i of the set is bit i.
using TznUserPermissions = uint8_t;
inline constexpr TznUserPermissions kAllPermissions = 0xFF;
constexpr TznUserPermissions PermissionBit(TznUserPermissionsType Type) {
  return static_cast<TznUserPermissions>(1u << Type);
}

// A file that asks for something this handler cannot do (AES, another
// security handler, an unknown revision, an Encrypt entry that is no
// dictionary). The message names what was found.
class ExUnsupportedEncryption : public EPressane {
 public:
  explicit ExUnsupportedEncryption(const std::string& What) : EPressane("unsupported encryption: " + What) {}
};

class ExInvalidPassword : public EPressane {
 public:
  ExInvalidPassword() : EPressane("Invalid password") {}
};

class ExInvalidFileID : public EPressane {
 public:
  ExInvalidFileID() : EPressane("Invalid File ID in Trailer") {}
};

class ExInvalidKeyLen : public EPressane {
 public:
  ExInvalidKeyLen() : EPressane("RC4: Invalid key length") {}
};

struct TznEncryptionSettings {
  bool OwnerAccess = true;
  bool Enabled = false;
  TznPDFEncryptionLevel Level = el128Bit;
  // Save settings: the passwords to encrypt with. Read settings: the file's
  // O and U entries written "<" hex ">" or "(" bytes ")".
  std::string OwnerPassword;
  std::string UserPassword;
  TznUserPermissions UserPermissions = 0;
  // Read settings: the stored text of the trailer's first ID item.
  std::string FileID;
  int32_t PValue = 0;

  // Key length in bytes; 0 means the level's own (5 or 16). A file may give
  // any multiple of 8 bits from 40 to 128 at revision 3.
  int32_t KeyLength = 0;
  // Revision of the handler (2, 3, or 4 with RC4 crypt filters); 0 means
  // the level's own.
  int32_t Revision = 0;
  // Revision 4: false when the file leaves its metadata in clear, which
  // changes the file key.
  bool EncryptMetadata = true;

  // Key material, once a password was accepted or entries were computed for
  // a save. A document keeps these instead of its password, so every object
  // is keyed without authenticating again.
  std::string FileKey;
  std::string OEntry;       // 32 bytes
  std::string UEntry;       // 32 bytes
  std::string FileIDBytes;  // first ID item as bytes

  int32_t KeyBytes() const;
  int32_t RevisionOf() const;
  // P of a save: from the permissions, or the file's own P when the key
  // material came from a loaded file.
  int32_t PermissionValue() const;
  bool HasKey() const { return !FileKey.empty(); }
  // Overwrites and empties both password texts.
  void WipePasswords();
  // Forgets the key material, so that the next save computes new entries
  // from the passwords.
  void ClearKey();
};

}  // namespace toolkit
