/*
 * Checks a password against a file's O and U entries and deciphers one object's data block by
 * block. Authenticate tries the password as owner, then as user, and on success fills the settings
 * with the key material that later decryptors start from. The read methods call Reset on first use
 * through EnsureLoaded, then Refill whenever the current block is used up; Index, Position and
 * Cipher keep the place between calls. Reset builds the cipher from FileKey, so a key accepted
 * after reading has begun takes effect at the next Reset.
 */
#include "Decrypt.h"

#include <algorithm>
#include <cstring>

#include "CryptStream.h"
#include "znMethods.h"

namespace toolkit {

namespace {

// An entry as the read settings carry it: "<" hex ">" or "(" bytes ")",
// at most 32 bytes.
std::string EntryBytes(const std::string& Text) {
  // A text too short for its two delimiters gives no bytes, and the password checks then fail on
  // the entry's size.
  if (Text.size() < 2) return {};
  const std::string inner = Text.substr(1, Text.size() - 2);
  std::string bytes;
  if (Text.front() == '<') {
    const std::vector<uint8_t> b = HexToBytes(inner);
    bytes.assign(b.begin(), b.end());
  } else {
    bytes = inner;
  }
  return bytes.substr(0, 32);
}

std::string FileIDFromText(const std::string& Text) {
  if (Text.empty()) return {};
  std::string hex;
  // A long text or one opening with "<" is read as hex; a shorter one is raw bytes, turned into
  // hex so that both meet the same test. Raw text therefore passes at exactly 16 bytes. An empty
  // text gives an empty ID without raising.
  if (Text.size() > 31 || Text.front() == '<') {
    for (char c : Text)
      if (c != '<' && c != '>' && !IsWhiteSpaceCode(static_cast<uint8_t>(c))) hex += c;
  } else {
    hex = BufferToHex(Text.data(), Text.size());
  }
  if (hex.size() != 32 || !IsHexText(hex)) throw ExInvalidFileID();
  const std::vector<uint8_t> b = HexToBytes(hex);
  return std::string(b.begin(), b.end());
}

}  // namespace

TznDecrypt::TznDecrypt(TznStream* Source_, std::string SourceText_, const TznEncryptionSettings& Settings, bool,
                       int32_t, int32_t ObjNum_, int32_t GenNum_)
    : Revision(Settings.RevisionOf()),
      KeyBytes(Settings.KeyBytes()),
      Level(Settings.Level),
      FileKey(Settings.FileKey),
      PValue(Settings.PValue),
      EncryptMetadata(Settings.EncryptMetadata),
      Source(Source_),
      SourceText(std::move(SourceText_)),
      ObjNum(ObjNum_),
      GenNum(GenNum_) {
  // Entries already held as bytes win. Otherwise the password fields of read settings hold the O
  // and U texts.
  OEntry = !Settings.OEntry.empty() ? Settings.OEntry.substr(0, 32) : EntryBytes(Settings.OwnerPassword);
  UEntry = !Settings.UEntry.empty() ? Settings.UEntry.substr(0, 32) : EntryBytes(Settings.UserPassword);
  FileID = !Settings.FileIDBytes.empty() ? Settings.FileIDBytes : FileIDFromText(Settings.FileID);
}

TznDecrypt::~TznDecrypt() { std::fill(FileKey.begin(), FileKey.end(), '\0'); }

bool TznDecrypt::CheckUserPassword(std::string_view Password, std::string& Key) const {
  // Sixteen bytes of U are enough from revision 3 on, where just those are compared; revision 2
  // asks for all 32 below.
  if (UEntry.size() < 16 || OEntry.size() < 32) return false;
  Key = ComputeFileKey(PadPassword(Password), OEntry, PValue, FileID, KeyBytes, Revision, EncryptMetadata);
  if (Revision < 3) return UEntry.size() == 32 && CryptRC4(Key, UEntry) == PasswordPadding();
  const std::string expected = CryptMD5(PasswordPadding() + FileID);
  return CryptRounds(Key, std::string_view(UEntry).substr(0, 16), Revision, false) == expected;
}

bool TznDecrypt::CheckOwnerPassword(std::string_view Password, std::string& PaddedUser, std::string& Key) const {
  if (OEntry.size() < 32) return false;
  std::string digest = CryptMD5(PadPassword(Password));
  const size_t n = static_cast<size_t>(KeyBytes);
  if (Revision >= 3)
    for (int i = 0; i < 50; ++i) digest = CryptMD5(digest.substr(0, n));
  // O is the padded user password encrypted under a key made from the owner password, so
  // decrypting it gives a candidate that the user check then proves or rejects.
  PaddedUser = CryptRounds(digest.substr(0, n), OEntry, Revision, false);
  return CheckUserPassword(PaddedUser, Key);
}

TznUserPermissions TznDecrypt::NarrowedPermissions() const {
  TznUserPermissions set = kAllPermissions;
  const uint32_t p = static_cast<uint32_t>(PValue);
  auto drop = [&](uint32_t bit, TznUserPermissionsType t) {
    // With P = -44 (hex FFFFFFD4) at revision 2, bits 8 and 32 are clear, so modify and annotation
    // go and the set becomes hex F5. The four later permissions stay, as their bits are read from
    // revision 3 on.
    if (!(p & bit)) set = static_cast<TznUserPermissions>(set & ~PermissionBit(t));
  };
  drop(4, AllowPrint);
  drop(8, AllowModify);
  drop(16, AllowCopy);
  drop(32, AllowAnnotation);
  if (Revision >= 3) {
    drop(256, AllowFormFill);
    drop(512, AllowAccessibility);
    drop(1024, AllowDocAssembly);
    drop(2048, AllowHighResPrint);
  }
  return set;
}

bool TznDecrypt::Authenticate(TznEncryptionSettings& Settings, const std::string& Password) {
  std::string paddedUser, key;
  bool owner = CheckOwnerPassword(Password, paddedUser, key);
  std::fill(paddedUser.begin(), paddedUser.end(), '\0');
  // Settings are not touched before this point, so a rejected password leaves them as they were.
  if (!owner && !CheckUserPassword(Password, key)) return false;
  FileKey = key;
  Settings.Enabled = true;
  Settings.OwnerAccess = owner;
  Settings.UserPermissions = owner ? kAllPermissions : NarrowedPermissions();
  Settings.Level = Level;
  Settings.KeyLength = KeyBytes;
  Settings.Revision = Revision;
  Settings.EncryptMetadata = EncryptMetadata;
  Settings.PValue = PValue;
  Settings.FileKey = key;
  Settings.OEntry = OEntry;
  Settings.UEntry = UEntry;
  Settings.FileIDBytes = FileID;
  Settings.WipePasswords();
  std::fill(key.begin(), key.end(), '\0');
  return true;
}

void TznDecrypt::EnsureLoaded() {
  if (!Loaded) Reset();
}

void TznDecrypt::Reset() {
  Index = 0;
  Position = 0;
  Loaded = true;
  Cipher.reset();
  if (!Source) {
    // A text is short: decrypted whole.
    Data = FileKey.empty() || SourceText.empty() ? SourceText : CryptRC4(ObjectKey(FileKey, ObjNum, GenNum), SourceText);
    // Keeps Refill from reaching for the null Source once the text is used up.
    SourceEnded = true;
    return;
  }
  Data.clear();
  SourceEnded = false;
  Source->Reset();
  // The keystream must restart together with the source, so each Reset makes a new cipher. Without
  // a file key there is none, and the bytes pass through unchanged.
  if (!FileKey.empty()) Cipher = std::make_unique<TznRC4>(ObjectKey(FileKey, ObjNum, GenNum));
}

bool TznDecrypt::Refill() {
  if (SourceEnded) return false;
  constexpr size_t kBlock = 64 * 1024;
  Data.resize(kBlock);
  const int64_t n = Source->ReadBytes(reinterpret_cast<uint8_t*>(Data.data()), static_cast<int64_t>(kBlock));
  Data.resize(static_cast<size_t>(std::max<int64_t>(n, 0)));
  // A short read counts as the end of the source; a negative result has been turned into zero
  // bytes above.
  if (Data.size() < kBlock) SourceEnded = true;
  if (Cipher) Cipher->Apply(reinterpret_cast<uint8_t*>(Data.data()), Data.size());
  Index = 0;
  return !Data.empty();
}

int32_t TznDecrypt::PeekByte() {
  EnsureLoaded();
  if (Index >= Data.size() && !Refill()) return -1;
  // The cast keeps a data byte of hex FF at 255, distinct from the -1 that marks the end.
  return static_cast<uint8_t>(Data[Index]);
}

int32_t TznDecrypt::ReadByte() {
  EnsureLoaded();
  if (Index >= Data.size() && !Refill()) return -1;
  ++Position;
  return static_cast<uint8_t>(Data[Index++]);
}

int64_t TznDecrypt::ReadBlock(uint8_t* Buffer, int64_t Count) {
  EnsureLoaded();
  int64_t n = 0;
  while (n < Count) {
    if (Index >= Data.size() && !Refill()) break;
    // A request may span blocks: 100000 bytes from the start of a long source are copied as 65536
    // and then 34464.
    const size_t take = std::min(static_cast<size_t>(Count - n), Data.size() - Index);
    std::memcpy(Buffer + n, Data.data() + Index, take);
    Index += take;
    n += static_cast<int64_t>(take);
  }
  Position += n;
  return n;
}

}  // namespace toolkit
