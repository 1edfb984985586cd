// The standard security handler: entries computed for a save open with the
// owner and the user password, permissions and P values, file ID forms.
#include <gtest/gtest.h>

#include "CryptStream.h"
#include "Decrypt.h"
#include "Encrypt.h"
#include "EncryptionSettings.h"

namespace toolkit {
namespace {

// Permissions are a set of bits, one for each permission, so they are combined with a bitwise or.
constexpr TznUserPermissions kPrintCopy = PermissionBit(AllowPrint) | PermissionBit(AllowCopy);

TznEncryptionSettings SaveSettings(TznPDFEncryptionLevel Level, std::string Owner, std::string User,
                                   TznUserPermissions Permissions) {
  TznEncryptionSettings s;
  s.Enabled = true;
  s.Level = Level;
  s.OwnerPassword = std::move(Owner);
  s.UserPassword = std::move(User);
  s.UserPermissions = Permissions;
  return s;
}

// What a reader sees of a file written with the computed entries.
TznEncryptionSettings ReadSettingsOf(const TznEncryptionSettings& Written) {
  // Neither the passwords nor FileKey are copied. A reader has to derive the key from the password
  // and the entries, so a FileKey that matches later is a real result and not a leftover.
  TznEncryptionSettings r;
  r.Level = Written.Level;
  r.Revision = Written.RevisionOf();
  r.KeyLength = Written.KeyBytes();
  r.PValue = Written.PValue;
  r.OEntry = Written.OEntry;
  r.UEntry = Written.UEntry;
  r.FileIDBytes = Written.FileIDBytes;
  return r;
}

const std::string kFileID("0123456789abcdef", 16);

// Writes the entries once and opens them three times, with the owner password, the user password
// and a wrong one. Each attempt has its own TznDecrypt and its own result, so no state carries
// over from one to the next.
TEST(SecurityHandler, EntriesOpenWithOwnerAndUserPassword) {
  struct Case {
    const char* name;
    TznPDFEncryptionLevel level;
    TznUserPermissions expectedUserPermissions;
  } cases[] = {
      // At 40 bits the last four permissions cannot be taken away.
      {"rc4-40", el40Bit, kPrintCopy | 0xF0},
      {"rc4-128", el128Bit, kPrintCopy},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TznEncryptionSettings written = SaveSettings(c.level, "owner", "user", kPrintCopy);
    // Fills the entries and the file key into the settings, so it has to run before ReadSettingsOf
    // copies them.
    TznEncrypt::ComputeEntries(written, kFileID);
    ASSERT_EQ(written.OEntry.size(), 32u);
    ASSERT_EQ(written.UEntry.size(), 32u);
    const TznEncryptionSettings read = ReadSettingsOf(written);

    TznDecrypt owner(nullptr, {}, read, false, 0, 1, 0);
    TznEncryptionSettings got;
    ASSERT_TRUE(owner.Authenticate(got, "owner"));
    EXPECT_TRUE(got.OwnerAccess);
    // The owner gets all permissions, even though the file was saved with printing and copying
    // only.
    EXPECT_EQ(got.UserPermissions, kAllPermissions);
    EXPECT_EQ(got.FileKey, written.FileKey);
    EXPECT_TRUE(got.OwnerPassword.empty() && got.UserPassword.empty()) << "no password is kept";

    TznDecrypt user(nullptr, {}, read, false, 0, 1, 0);
    TznEncryptionSettings userGot;
    ASSERT_TRUE(user.Authenticate(userGot, "user"));
    EXPECT_FALSE(userGot.OwnerAccess);
    EXPECT_EQ(userGot.UserPermissions, c.expectedUserPermissions);
    EXPECT_EQ(userGot.FileKey, written.FileKey);

    TznDecrypt wrong(nullptr, {}, read, false, 0, 1, 0);
    TznEncryptionSettings none;
    EXPECT_FALSE(wrong.Authenticate(none, "guess"));
    // A refused password must leave no key behind in the result.
    EXPECT_FALSE(none.HasKey());
  }
}

// With no owner password given, the user password takes both roles. Opening with it then counts as
// owner access, so the permissions set for the user would not restrict anyone who knows it.
TEST(SecurityHandler, EmptyOwnerPasswordUsesTheUserPassword) {
  TznEncryptionSettings written = SaveSettings(el128Bit, "", "user", 0);
  TznEncrypt::ComputeEntries(written, kFileID);
  TznDecrypt d(nullptr, {}, ReadSettingsOf(written), false, 0, 1, 0);
  TznEncryptionSettings got;
  ASSERT_TRUE(d.Authenticate(got, "user"));
  EXPECT_TRUE(got.OwnerAccess);
}

TEST(SecurityHandler, PermissionValues) {
  struct Case {
    const char* name;
    TznPDFEncryptionLevel level;
    TznUserPermissions permissions;
    // The value is a signed 32-bit number whose high bits are set, hence negative. As hex, -64
    // ends in FC0 and -3904 in 0C0: the four bits of 0xF00 can be cleared at 128 bits but stay set
    // at 40 bits. With all permissions only the two lowest bits are clear, which is -4.
    int32_t p;
  } cases[] = {
      {"none at 40 bits", el40Bit, 0, -64},
      {"none at 128 bits", el128Bit, 0, -3904},
      {"all at 128 bits", el128Bit, kAllPermissions, -4},
      // High-resolution printing counts only together with printing.
      {"high-res print alone", el128Bit, PermissionBit(AllowHighResPrint), -3904},
      {"all at 40 bits", el40Bit, kAllPermissions, -4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SaveSettings(c.level, "o", "u", c.permissions).PermissionValue(), c.p);
  }
}

TEST(SecurityHandler, FortyBitPClearingBitNineStillAllowsFormFilling) {
  TznEncryptionSettings written = SaveSettings(el40Bit, "o", "", 0);
  TznEncrypt::ComputeEntries(written, kFileID);
  TznEncryptionSettings read = ReadSettingsOf(written);
  // Clears the bit worth 256, the ninth counted from 1, which turns -64 into -320. The entries
  // were computed for the earlier value, so the test asks only for the narrowed permissions and
  // does not authenticate.
  read.PValue = -64 & ~256;
  TznDecrypt d(nullptr, {}, read, false, 0, 1, 0);
  EXPECT_TRUE(d.NarrowedPermissions() & PermissionBit(AllowFormFill));
}

TEST(SecurityHandler, FileIDText) {
  TznEncryptionSettings s;
  s.Revision = 3;
  s.FileID = std::string(16, 'x');  // a 16-byte literal string
  EXPECT_NO_THROW(TznDecrypt(nullptr, {}, s, false, 0, 1, 0));
  // Between the angle brackets two digits make one byte, so 40 digits are 20 bytes. The
  // constructor accepts the 16 bytes above and throws for these.
  s.FileID = "<" + std::string(40, 'A') + ">";  // 20 bytes written in hex
  EXPECT_THROW(TznDecrypt(nullptr, {}, s, false, 0, 1, 0), ExInvalidFileID);
}

// The object number goes into the key, so equal text in objects 7 and 8 is encrypted differently.
// Data moved to another object number therefore has to be encrypted again.
TEST(SecurityHandler, ObjectDataRoundTripsAndDependsOnTheObject) {
  TznEncryptionSettings s = SaveSettings(el128Bit, "o", "u", 0);
  TznEncrypt::ComputeEntries(s, kFileID);
  const std::string clear = "BT /F1 12 Tf (Hello) Tj ET";
  const std::string a = CryptObjectData(s, 7, 0, clear);
  EXPECT_NE(a, clear);
  EXPECT_NE(a, CryptObjectData(s, 8, 0, clear));
  // RC4 combines the data with a key stream by exclusive or, so the same call with the same object
  // number both encrypts and decrypts.
  EXPECT_EQ(CryptObjectData(s, 7, 0, a), clear);
  // The crypt stream decrypts the same way.
  std::unique_ptr<TznCryptStream> stream(TznCryptStream::CreateForText(a, {}, s, false, 0, 7, 0));
  std::string out;
  for (int32_t b; (b = stream->ReadByte()) >= 0;) out += static_cast<char>(b);
  EXPECT_EQ(out, clear);
}

// An RC4 key has 1 to 256 bytes. The rows test both sides of the range: 0 and 257 bytes throw, 256
// is still accepted.
TEST(SecurityHandler, RC4KeyLength) {
  EXPECT_THROW(CryptRC4("", "data"), ExInvalidKeyLen);
  EXPECT_THROW(CryptRC4(std::string(257, 'k'), "data"), ExInvalidKeyLen);
  EXPECT_NO_THROW(CryptRC4(std::string(256, 'k'), "data"));
}

}  // namespace
}  // namespace toolkit
