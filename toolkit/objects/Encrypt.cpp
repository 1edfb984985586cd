/*
 * Makes the O, U and P entries and file key of a save, and encrypts object data with the resulting
 * key. The constructor takes over existing key material or has ComputeEntries derive it on a
 * private copy of the settings, so the caller's settings do not receive the result. Encode and
 * WriteString then derive the object's key afresh on each call, so every call starts a new
 * keystream.
 */
#include "Encrypt.h"

#include <algorithm>

#include "CryptStream.h"

namespace toolkit {

namespace {
// Begins the input of a file ID made from a seed when no random ID is given.
constexpr std::string_view kFileIDPrefix = "tkfile.pdf/";
}  // namespace

void TznEncrypt::ComputeEntries(TznEncryptionSettings& Settings, const std::string& FileID) {
  // Must come first: while a key is present, PermissionValue returns the stored PValue instead of
  // working P out from the permissions.
  Settings.FileKey.clear();
  const int32_t revision = Settings.RevisionOf();
  const int32_t n = Settings.KeyBytes();
  const std::string paddedUser = PadPassword(Settings.UserPassword);
  // Without an owner password the user password takes its place, so that password then opens the
  // file as owner.
  const std::string paddedOwner =
      PadPassword(Settings.OwnerPassword.empty() ? Settings.UserPassword : Settings.OwnerPassword);
  std::string digest = CryptMD5(paddedOwner);
  if (revision >= 3)
    for (int i = 0; i < 50; ++i) digest = CryptMD5(digest.substr(0, static_cast<size_t>(n)));
  // O has to exist before the file key, which hashes it along with P and the file ID.
  const std::string o = CryptRounds(digest.substr(0, static_cast<size_t>(n)), paddedUser, revision, true);
  const int32_t p = Settings.PermissionValue();
  const std::string key = ComputeFileKey(paddedUser, o, p, FileID, n, revision);
  std::string u;
  if (revision < 3) {
    u = CryptRC4(key, PasswordPadding());
  } else {
    u = CryptRounds(key, CryptMD5(PasswordPadding() + FileID), revision, true);
    // The encrypted digest is 16 bytes; zeros fill the entry to 32, and CheckUserPassword ignores
    // them.
    u.append(16, '\0');
  }
  Settings.OEntry = o;
  Settings.UEntry = u;
  Settings.PValue = p;
  Settings.FileIDBytes = FileID;
  Settings.FileKey = key;
}

TznEncrypt::TznEncrypt(TznStream* Source_, std::string SourceText_, const std::string& Seed,
                       const TznEncryptionSettings& Settings, int32_t ObjNum_, int32_t GenNum_)
    : ObjNum(ObjNum_), GenNum(GenNum_), Source(Source_), SourceText(std::move(SourceText_)) {
  TznEncryptionSettings s = Settings;
  if (!s.HasKey()) ComputeEntries(s, CryptMD5(std::string(kFileIDPrefix) + Seed));
  OEntry = s.OEntry;
  UEntry = s.UEntry;
  FileKey = s.FileKey;
  FileID = s.FileIDBytes;
  PValue = s.PValue;
  std::fill(s.FileKey.begin(), s.FileKey.end(), '\0');
  s.WipePasswords();
}

TznEncrypt::~TznEncrypt() { std::fill(FileKey.begin(), FileKey.end(), '\0'); }

int64_t TznEncrypt::Encode(TznStream& Target, int64_t Count) {
  try {
    std::string data;
    if (Source) {
      for (int64_t i = 0; i < Count; ++i) {
        const int32_t b = Source->ReadByte();
        if (b < 0) break;
        data += static_cast<char>(b);
      }
    } else {
      // A negative Count is taken as zero, since the cast would turn it into a huge length.
      data = SourceText.substr(0, static_cast<size_t>(std::max<int64_t>(Count, 0)));
    }
    if (!data.empty()) data = CryptRC4(ObjectKey(FileKey, ObjNum, GenNum), data);
    Target.WriteString(data);
    return Count;
  } catch (const std::exception&) {
    return 0;
  }
}

int64_t TznEncrypt::WriteString(std::string_view Text, int64_t Count) {
  if (!Source) return 0;
  const std::string_view part = Text.substr(0, static_cast<size_t>(std::clamp<int64_t>(Count, 0, Text.size())));
  if (part.empty()) return 0;
  Source->Seek(0, 0);
  return Source->WriteString(CryptRC4(ObjectKey(FileKey, ObjNum, GenNum), part));
}

}  // namespace toolkit
