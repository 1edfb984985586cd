/*
 * Settles the key length, revision and permission value that the encryptor and decryptor work
 * with, and clears secrets. Explicit values are used when in range; otherwise Level decides.
 */
#include "EncryptionSettings.h"

#include <algorithm>

namespace toolkit {

int32_t TznEncryptionSettings::KeyBytes() const {
  // Revision 2 fixes the key at 5 bytes, whatever KeyLength says.
  if (RevisionOf() == 2) return 5;
  if (KeyLength >= 5 && KeyLength <= 16) return KeyLength;
  return Level == el40Bit ? 5 : 16;
}

int32_t TznEncryptionSettings::RevisionOf() const {
  if (Revision >= 2 && Revision <= 4) return Revision;
  return Level == el40Bit ? 2 : 3;
}

int32_t TznEncryptionSettings::PermissionValue() const {
  if (HasKey()) return PValue;
  const bool full = RevisionOf() >= 3;
  // Both bases have the permission bits clear, so adding sets them: all eight give -3904 + 60 +
  // 3840 = -4 at revision 3.
  int32_t p = full ? -3904 : -64;
  auto has = [this](TznUserPermissionsType t) { return (UserPermissions & PermissionBit(t)) != 0; };
  if (has(AllowPrint)) p += 4;
  if (has(AllowModify)) p += 8;
  if (has(AllowCopy)) p += 16;
  if (has(AllowAnnotation)) p += 32;
  if (full) {
    if (has(AllowFormFill)) p += 256;
    if (has(AllowAccessibility)) p += 512;
    if (has(AllowDocAssembly)) p += 1024;
    // High-resolution printing is granted only together with printing itself.
    if (has(AllowHighResPrint) && has(AllowPrint)) p += 2048;
  }
  return p;
}

void TznEncryptionSettings::WipePasswords() {
  std::fill(OwnerPassword.begin(), OwnerPassword.end(), '\0');
  std::fill(UserPassword.begin(), UserPassword.end(), '\0');
  OwnerPassword.clear();
  UserPassword.clear();
}

void TznEncryptionSettings::ClearKey() {
  std::fill(FileKey.begin(), FileKey.end(), '\0');
  FileKey.clear();
  OEntry.clear();
  UEntry.clear();
  FileIDBytes.clear();
}

}  // namespace toolkit
