/*
 * These tests drive the PDF security code from the bottom up: digests and ciphers against known
 * answers, then how the handler picks a scheme and derives object keys, then whole encrypted files
 * and hand-built object trees. For files, a small reader parses objects still encrypted, the
 * handler is set up from the trailer, a password fills in its file key, and only then are objects
 * decrypted. Setup has to come before a password attempt, and an attempt before decryption. Trees
 * built in memory skip the password and pass an object key straight to the encrypt and decrypt
 * calls. The corpus test at the end runs only on the files that are present.
 */
#include "engine/core/CorvaneSecurity.h"
#include "platform/PlatText.h"

#include "engine/core/CorvaneObjects.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "testing/TestSupport.h"

using namespace engine;

namespace {

// Writes the high four bits of each byte first, so 0xd4 becomes "d4". The loop variable has to be
// unsigned: where char is signed, a byte such as 0xe4 would be negative and index before the start
// of the digit table.
std::string Hex(std::string_view bytes) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (unsigned char c : bytes) {
    s.push_back(d[c >> 4]);
    s.push_back(d[c & 15]);
  }
  return s;
}

// Inverse of Hex: each pair of digits becomes one byte, so "2b" gives 43. The bound i + 1 < size
// ignores a trailing odd digit, and std::stoi throws if a pair does not start with a hex digit.
std::string Unhex(std::string_view hex) {
  std::string s;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    s.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return s;
}

// An IV source that hands out 0x00, 0x01, 0x02, ... so output is byte-stable.
TRandomSource CountingSource() {
  // The counter is held by shared_ptr so that copies of the returned function go on from the same
  // position. One source gives 00 to 0f for a first 16-byte request and 10 to 1f for a second,
  // wrapping to 00 after ff. Each new CountingSource() starts at 00 again.
  auto next = std::make_shared<uint8_t>(0);
  return [next](uint8_t* out, size_t n) {
    for (size_t i = 0; i < n; ++i) out[i] = (*next)++;
    return true;
  };
}

}  // namespace

// MD5 and SHA-256 are checked by value, the two longer digests by their size alone. The empty
// input makes sure that a digest of no bytes is still produced.
TEST(SecurityPrimitives, DigestsMatchPublishedValues) {
  EXPECT_EQ(Hex(MD5Digest("")), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(Hex(SHA256Digest("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(SHA384Digest("abc").size(), 48u);
  EXPECT_EQ(SHA512Digest("abc").size(), 64u);
}

// RC4 XORs the data with a key stream, so one function both encrypts and decrypts. Each case is
// therefore run in both directions with the same call.
TEST(SecurityPrimitives, RC4KnownAnswersAndSymmetry) {
  struct Case {
    const char* key;
    const char* plain;
    const char* cipherHex;
  } cases[] = {
      {"Key", "Plaintext", "bbf316e8d940af0ad3"},
      {"Wiki", "pedia", "1021bf0420"},
      {"Secret", "Attack at dawn", "4543cb48deea40ac797757fb1333"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(Hex(RC4(c.key, c.plain)), c.cipherHex);
    EXPECT_EQ(RC4(c.key, Unhex(c.cipherHex)), c.plain);
  }
  // A 256-byte key with every byte value exercises the whole schedule.
  std::string key;
  // The bytes run from 255 down to 0, so the key ends in a NUL and must be handled by its length,
  // not as a C string. 256 bytes is also the longest key RC4 can take.
  for (int i = 0; i < 256; ++i) key.push_back(static_cast<char>(255 - i));
  std::string data(1000, 'x');
  EXPECT_EQ(RC4(key, RC4(key, data)), data);
}

TEST(SecurityPrimitives, AesCbcKnownAnswers) {
  // NIST SP 800-38A F.2.1 and F.2.5, first block.
  const std::string iv = Unhex("000102030405060708090a0b0c0d0e0f");
  // Exactly one block goes in and one block is expected out. AesCbcEncrypt must therefore add no
  // padding and no IV of its own, since padding would make the output 32 bytes. AesEncryptWithIV
  // is the layer that adds both.
  const std::string plain = Unhex("6bc1bee22e409f96e93d7e117393172a");
  struct Case {
    const char* keyHex;
    const char* cipherHex;
  } cases[] = {
      {"2b7e151628aed2a6abf7158809cf4f3c", "7649abac8119b246cee98e9b12e9197d"},
      {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
       "f58c4c04d6e5f1ba779eabfb5f7bfbd6"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keyHex);
    std::string out, back;
    ASSERT_TRUE(AesCbcEncrypt(Unhex(c.keyHex), iv, plain, out));
    EXPECT_EQ(Hex(out), c.cipherHex);
    ASSERT_TRUE(AesCbcDecrypt(Unhex(c.keyHex), iv, out, back));
    EXPECT_EQ(back, plain);
  }
  std::string out;
  // AES defines a 24-byte key too, but only 16 and 32 bytes occur in the PDF schemes tested here,
  // so it is refused. The same holds for an IV that is not one block, and for input of 11 bytes
  // that does not fill a block.
  EXPECT_FALSE(AesCbcEncrypt(std::string(24, 'k'), iv, plain, out)) << "24-byte key";
  EXPECT_FALSE(AesCbcEncrypt(std::string(16, 'k'), "short", plain, out)) << "short IV";
  EXPECT_FALSE(AesCbcDecrypt(std::string(16, 'k'), iv, "not a block", out)) << "partial block";
}

TEST(SecurityPrimitives, AesWithIVRoundTripsAndPads) {
  const std::string key(16, '\x42');
  // The sizes sit on both sides of block boundaries. With 15 bytes one pad byte is added and the
  // result is 16 + 16 = 32 bytes; with 16 a whole block of padding is added and it is 16 + 32 =
  // 48. Without that extra block the reader could not tell data from padding.
  for (size_t n : {0, 1, 15, 16, 17, 31, 32, 100}) {
    SCOPED_TRACE(n);
    std::string data(n, 'a');
    // Multiplying by 7 gives zero bytes and, in the longest case, bytes above 127, so the round
    // trip also covers embedded NULs and signed char values. At size 1 the data is a single zero
    // byte.
    for (size_t i = 0; i < n; ++i) data[i] = static_cast<char>(i * 7);
    std::string enc;
    // A new source is made for each size, which is why the IV below is the same 00 to 0f every
    // time.
    ASSERT_TRUE(AesEncryptWithIV(key, data, enc, CountingSource()));
    // IV, then the data padded by 1 to 16 bytes up to whole blocks.
    EXPECT_EQ(enc.size(), 16 + (n / 16 + 1) * 16);
    EXPECT_EQ(Hex(enc.substr(0, 16)), "000102030405060708090a0b0c0d0e0f");
    EXPECT_EQ(AesDecryptWithIV(key, enc), data);
  }
}

TEST(SecurityPrimitives, AesWithIVDefaultSourceGivesFreshIVs) {
  const std::string key(32, '\x01');
  std::string a, b;
  ASSERT_TRUE(AesEncryptWithIV(key, "same text", a));
  ASSERT_TRUE(AesEncryptWithIV(key, "same text", b));
  // Only the leading 16 bytes, the IV, are compared. Two random IVs could be equal only with a
  // chance of 1 in 2^128, so this does not make the test flaky.
  EXPECT_NE(a.substr(0, 16), b.substr(0, 16));
  EXPECT_EQ(AesDecryptWithIV(key, a), "same text");

  std::string out;
  // The failing source must make the whole call fail and leave the output empty, so that a caller
  // who ignores the result has no half-built data to write.
  EXPECT_FALSE(AesEncryptWithIV(key, "x", out, [](uint8_t*, size_t) { return false; }))
      << "a failing random source must not yield a predictable IV";
  EXPECT_TRUE(out.empty());
}

// AesDecryptWithIV reports bad data only through an empty string, the same value it gives for data
// that is validly empty. A caller who must tell the two apart needs another signal, as the last
// object test shows with UndecryptedBytes.
TEST(SecurityPrimitives, AesDecryptWithIVRejectsMalformedData) {
  const std::string key(16, '\x07');
  const std::string iv(16, '\x00');
  // Encrypts one raw block with a chosen last byte, so padding can be forged.
  auto block = [&](std::string plain) {
    // AesCbcEncrypt does not pad, so a 16-byte plain text becomes exactly one block whose last
    // bytes are read as padding on decryption. Putting the IV in front gives the layout that
    // AesDecryptWithIV expects.
    std::string out;
    AesCbcEncrypt(key, iv, plain, out);
    return iv + out;
  };
  // A last byte of 0 or 17 lies outside the valid range of 1 to 16. In the disagreeing case the
  // last byte 3 claims three pad bytes of value 3, but the block ends in 02 01 03. Checking only
  // the last byte would wrongly return the 13 letters.
  struct Case {
    const char* what;
    std::string data;
  } cases[] = {
      {"empty", ""},
      {"IV only", iv},
      {"ciphertext not whole blocks", iv + std::string(20, 'x')},
      {"last byte 0", block(std::string(15, 'a') + '\0')},
      {"last byte 17", block(std::string(15, 'a') + '\x11')},
      {"pad bytes disagree", block(std::string(13, 'a') + "\x02\x01\x03")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(AesDecryptWithIV(key, c.data), "");
  }
  // A full padding block decrypts to nothing, validly.
  EXPECT_EQ(AesDecryptWithIV(key, block(std::string(16, '\x10'))), "");
  // The last byte 2 and its equal neighbour are removed, leaving 14 of the 16 bytes.
  EXPECT_EQ(AesDecryptWithIV(key, block(std::string(14, 'z') + "\x02\x02")),
            std::string(14, 'z'));
}

TEST(SecurityPrimitives, PasswordBytes) {
  struct Case {
    std::u16string text;
    std::string codePage;
    std::string utf8;
  } cases[] = {
      {u"plain", "plain", "plain"},
      {u"p\u00e4ssw\u00f6rd", "p\xe4ssw\xf6rd", "p\xc3\xa4ssw\xc3\xb6rd"},
      {u"\u20ac", "\x80", "\xe2\x82\xac"},           // euro: a 0x80-0x9F code
      {u"\u03a9", "?", "\xce\xa9"},                  // outside the code page
      {u"\U0001F600", "??", "\xf0\x9f\x98\x80"},     // surrogate pair
      {std::u16string(1, u'\xd800'), "?", "\xef\xbf\xbd"},  // lone surrogate
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(PasswordBytesCodePage(c.text), c.codePage);
    EXPECT_EQ(PasswordBytesUtf8(c.text), c.utf8);
  }
}

TEST(SecurityHandler, SetupTakesOnlySupportedStandardHandlers) {
  // Status 1 means encrypted and supported, 2 encrypted but not supported, and 0, checked at the
  // end, not encrypted. An unsupported file reports key length 0 and kind 0, with CryptKey16 as
  // its method, so CryptMethod says nothing useful unless the status is 1.
  struct Case {
    const char* what;
    TPDFEncryptParams p;
    int32_t status, keyLength, kindCode;
    uint8_t cryptMethod;
  };
  auto params = [](int v, int r, int length = 0) {
    TPDFEncryptParams p;
    p.Filter = "Standard";
    p.V = v;
    p.R = r;
    p.Length = length;
    return p;
  };
  // The outer Length is fixed at 128 so that the table can show it has no effect here: a crypt
  // filter with no length of its own gives 40 bits, not 128. The filter's length may be in bytes
  // or bits, so 16 and 128 both mean 128 bits, and 32 and 256 both mean 256.
  auto withCF = [&](int v, int r, const char* cfm, int cfLength) {
    TPDFEncryptParams p = params(v, r, 128);
    p.StmF = p.StrF = "StdCF";
    p.HasStdCF = true;
    p.StdCFMethod = cfm;
    p.StdCFLength = cfLength;
    return p;
  };
  // Version 1 with revision 2 would be accepted under the standard filter, so only the filter name
  // can cause the refusal.
  TPDFEncryptParams otherFilter = params(1, 2);
  otherFilter.Filter = "Adobe.PubSec";
  // Streams are in clear but strings still go through StdCF, so the handler must stay supported
  // and report the AES kind of the strings.
  TPDFEncryptParams identity = withCF(4, 4, "AESV2", 16);
  identity.StmF = "Identity";
  TPDFEncryptParams noStdCF = withCF(4, 4, "AESV2", 16);
  noStdCF.HasStdCF = false;
  using H = TPDFSecurityHandler;
  const Case cases[] = {
      {"40-bit RC4 ignores Length", params(1, 2, 128), 1, 40, 1, H::CryptRC4_40},
      {"128-bit RC4", params(2, 3, 128), 1, 128, 1, H::CryptKey16},
      {"56-bit RC4 keys are Length/8 bytes", params(2, 3, 56), 1, 56, 1, H::CryptRC4Length},
      {"V1 R3 without Length takes the 40-bit default", params(1, 3), 1, 40, 1, H::CryptRC4_40},
      {"V2 R3 without Length takes the 40-bit default", params(2, 3), 1, 40, 1, H::CryptRC4_40},
      {"V2 R3 with a mangled Length", params(2, 3, 12345), 1, 12345, 1, H::CryptKey16},
      {"RC4 crypt filter, Length in bytes", withCF(4, 4, "V2", 16), 1, 128, 1, H::CryptKey16},
      {"RC4 crypt filter, Length in bits", withCF(4, 4, "V2", 128), 1, 128, 1, H::CryptKey16},
      {"RC4 crypt filter without Length", withCF(4, 4, "V2", 0), 1, 40, 1, H::CryptRC4_40},
      {"AESV2", withCF(4, 4, "AESV2", 16), 1, 128, 2, H::CryptAES128},
      {"AESV3 revision 5", withCF(5, 5, "AESV3", 32), 1, 256, 3, H::CryptAES256},
      {"AESV3 revision 6, Length in bits", withCF(5, 6, "AESV3", 256), 1, 256, 3, H::CryptAES256},
      {"other filter", otherFilter, 2, 0, 0, H::CryptKey16},
      {"Identity stream filter, AES strings", identity, 1, 128, 2, H::CryptAES128},
      {"CF without StdCF", noStdCF, 2, 0, 0, H::CryptKey16},
      {"AESV2 with V 5", withCF(5, 6, "AESV2", 16), 2, 0, 0, H::CryptKey16},
      {"V 3", params(3, 3, 128), 2, 0, 0, H::CryptKey16},
      {"V 2 with R 4", params(2, 4, 128), 2, 0, 0, H::CryptKey16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new handler for each case keeps settings from one row out of the next, which matters for
    // the rows that expect zeros.
    H h;
    h.Setup(true, c.p, "id", 9);
    EXPECT_EQ(h.EncryptionStatus(), c.status);
    EXPECT_EQ(h.KeyLengthBits(), c.keyLength);
    EXPECT_EQ(h.EncryptionKindCode(), c.kindCode);
    EXPECT_EQ(h.CryptMethod, c.cryptMethod);
    EXPECT_FALSE(h.TryPasswordBytes("")) << "no U to match";
    EXPECT_FALSE(h.CanDecrypt());
  }
  H plain;
  plain.Setup(false, {}, "", 0);
  EXPECT_EQ(plain.EncryptionStatus(), 0);
  EXPECT_FALSE(plain.UserPasswordNeeded());
}

TEST(SecurityHandler, ObjectKeys) {
  TPDFSecurityHandler h;
  TPDFEncryptParams p;
  p.Filter = "Standard";
  p.V = 1;
  p.R = 2;
  // The last argument is the object number of the Encrypt dictionary, here 12. ObjectKey returns
  // an empty key for that object, as checked below.
  h.Setup(true, p, "", 12);
  EXPECT_EQ(h.ObjectKey(1, 0), "") << "no file key yet";
  // Setting the file key directly stands in for a successful password, so the derivation can be
  // tested alone. The low bytes go in little-endian order: object 0x123456 adds 56 34 12 and
  // generation 0x0102 adds 02 01. The result is cut to the file key's length plus 5, here 5 + 5 =
  // 10 bytes.
  h.FileKey = "\x01\x02\x03\x04\x05";
  // Algorithm 1: MD5(key + number low 3 bytes + generation low 2 bytes).
  EXPECT_EQ(h.ObjectKey(0x123456, 0x0102),
            MD5Digest(std::string("\x01\x02\x03\x04\x05\x56\x34\x12\x02\x01", 10)).substr(0, 10));
  EXPECT_EQ(h.ObjectKey(12, 0), "") << "the Encrypt dictionary's own object";
  EXPECT_NE(h.ObjectKey(1, 0), h.ObjectKey(1, 1));

  // For AES-128 the bytes "sAlT" are hashed after the object and generation numbers. A 16-byte
  // file key plus 5 would be 21, more than an MD5 digest holds, so all 16 bytes of the digest are
  // the key.
  h.AESKind = TPDFSecurityHandler::Aes128;
  h.FileKey = std::string(16, 'k');
  EXPECT_EQ(h.ObjectKey(7, 0),
            MD5Digest(std::string(16, 'k') + std::string("\x07\0\0\0\0", 5) + "sAlT"));
  // AES-256 uses the file key unchanged for objects, with no hashing of their numbers.
  h.AESKind = TPDFSecurityHandler::Aes256;
  h.FileKey = std::string(32, 'K');
  EXPECT_EQ(h.ObjectKey(7, 0), h.FileKey);
}

// ---------------------------------------------------------------------------
// Object trees and the encrypted fixtures.

namespace {

// The decrypted page content that the fixtures must yield, 51 bytes long. Its size is also checked
// against the stream's Length entry after decryption.
const std::string kContent = "BT /F1 24 Tf 72 720 Td (Hello, secure world) Tj ET\n";

// Finds objects in a small file without the cross-reference reader: each
// call parses "N 0 obj" afresh from the bytes, so objects come out exactly
// as stored (still encrypted).
class FixtureFile {
 public:
  explicit FixtureFile(const std::string& path) {
    ok_ = testsupport::ReadFile(path, bytes_);
    // The callback captures this, so a copied FixtureFile would still resolve references through
    // the original. References met by the structure come back here and are parsed from the bytes
    // like any other object.
    structure_.OnResolveReference = [this](TPDFIndRef*, int32_t n, int32_t) { return Object(n); };
    const size_t enc = bytes_.rfind("/Encrypt");
    // A file that cannot be read or has no Encrypt entry leaves trailer_ null, so ok() is false
    // and callers can stop on that one check.
    if (!ok_ || enc == std::string::npos) return;
    // The trailer, or the cross-reference stream's dictionary, holding Encrypt.
    size_t t = bytes_.rfind("trailer", enc);
    size_t o = bytes_.rfind("obj", enc);
    // The start of the dictionary is whichever marker lies closer before the last Encrypt entry:
    // after "trailer" (7 characters) in a classic file, or after "obj" (3 characters) when a
    // cross-reference stream holds it. Taking the later one keeps an older trailer from being
    // parsed instead.
    size_t start = t == std::string::npos ? o + 3
                   : o == std::string::npos ? t + 7
                                            : std::max(t + 7, o + 3);
    size_t consumed = 0;
    trailer_ = dynamic_cast<TPDFDictionary*>(
        structure_.ParseTextEx(std::string_view(bytes_).substr(start), consumed));
  }

  bool ok() const { return ok_ && trailer_; }
  TPDFDictionary* Trailer() const { return trailer_; }
  TPDFStructure& Structure() { return structure_; }

  // Numbers of every "N G obj" in the file.
  std::vector<int32_t> ObjectNumbers() const {
    std::vector<int32_t> out;
    // Works backwards from each " obj". For "12 0 obj" it finds the space before the generation,
    // then steps left over the digits to read 12. A match with no digits before that space is
    // ignored.
    for (size_t p = bytes_.find(" obj"); p != std::string::npos; p = bytes_.find(" obj", p + 1)) {
      size_t g = bytes_.rfind(' ', p - 1);
      size_t n = g;
      while (n > 0 && std::isdigit(static_cast<unsigned char>(bytes_[n - 1]))) --n;
      if (g != std::string::npos && n < g) out.push_back(std::stoi(bytes_.substr(n, g - n)));
    }
    return out;
  }

  // Returns the first object with this number and generation 0, or null if there is none. Each
  // call builds a new tree, so a test may change one result and still fetch the stored form again.
  TPDFObject* Object(int32_t number) {
    const std::string head = std::to_string(number) + " 0 obj";
    size_t p = 0;
    for (;; ++p) {
      p = bytes_.find(head, p);
      if (p == std::string::npos) return nullptr;
      // The match must start a line, or asking for object 2 would also hit the end of "12 0 obj".
      if (p == 0 || bytes_[p - 1] == '\n' || bytes_[p - 1] == '\r') break;
    }
    p += head.size();
    size_t consumed = 0;
    TPDFObject* obj = structure_.ParseTextEx(std::string_view(bytes_).substr(p), consumed);
    p += consumed;
    while (p < bytes_.size() && std::isspace(static_cast<unsigned char>(bytes_[p]))) ++p;
    auto* dict = dynamic_cast<TPDFDictionary*>(obj);
    // The dictionary has been parsed, so the data starts after the keyword and its line end, which
    // is CR LF or a single character. The data is cut by Length and not by looking for an end
    // marker, because encrypted bytes may contain anything.
    if (dict && bytes_.compare(p, 6, "stream") == 0) {
      p += 6;
      if (bytes_.compare(p, 2, "\r\n") == 0)
        p += 2;
      else
        p += 1;
      const int32_t length = dict->GetInteger("Length", 0);
      obj = structure_.NewStreamFromData(bytes_.substr(p, length), dict);
    }
    // The object must carry its own number, because the decryption tests read ObjectNumber and
    // Generation from it to derive the key.
    if (obj) obj->SetIndirect(number, 0);
    return obj;
  }

  // The object a dictionary entry refers to, parsed afresh.
  TPDFObject* Follow(const TPDFDictionary* d, const char* key) {
    // Passing false makes GetValue return the reference itself, whose number is needed here. A
    // null dictionary, a missing key or a direct value gives null, so lookups can be chained and
    // checked once at the end.
    auto* ref = d ? dynamic_cast<TPDFIndRef*>(d->GetValue(key, false)) : nullptr;
    return ref ? Object(ref->ObjectNumber) : nullptr;
  }

 private:
  bool ok_ = false;
  std::string bytes_;
  TPDFStructure structure_;
  TPDFDictionary* trailer_ = nullptr;
};

std::string FixturePath(const char* name) {
  return std::string(CORVANE_TEST_DATA) + "/encrypted/" + name;
}

std::string StringAt(const TPDFDictionary* d, const char* key) {
  auto* s = d ? dynamic_cast<TPDFString*>(d->GetValue(key, false)) : nullptr;
  // The marker keeps a missing or non-string entry apart from a string that is empty, which is
  // what a failed decryption leaves.
  return s ? s->Value() : "<missing>";
}

// kindCode is 1 for RC4, 2 for AES-128 and 3 for AES-256, and keyLength is in bits. An empty user
// password means that the file opens without asking for one.
struct FixtureCase {
  const char* file;
  std::u16string user, owner;
  int32_t revision, kindCode, keyLength;
};

const FixtureCase kFixtures[] = {
    {"r2-rc4-40.pdf", u"user", u"owner", 2, 1, 40},
    {"r2-rc4-40-empty-user.pdf", u"", u"owner", 2, 1, 40},
    {"r3-rc4-128.pdf", u"user", u"owner", 3, 1, 128},
    {"r4-rc4-128.pdf", u"user", u"owner", 4, 1, 128},
    {"r4-aes-128.pdf", u"user", u"owner", 4, 2, 128},
    {"r4-aes-128-clear-metadata.pdf", u"user", u"owner", 4, 2, 128},
    {"r5-aes-256.pdf", u"user", u"owner", 5, 3, 256},
    {"r6-aes-256.pdf", u"user", u"owner", 6, 3, 256},
    // UTF-8 passwords, as ISO 32000-2 has them.
    {"r6-aes-256-utf8.pdf", u"p\u00e4ssw\u00f6rd", u"\u00d6wner\u03a9", 6, 3, 256},
    // Windows-1252 password bytes: opened by the second try.
    {"r6-aes-256-codepage.pdf", u"p\u00e4ss", u"\u00d6wner", 6, 3, 256},
    // Identity stream and string filters: data in clear, the key still checked.
    {"r6-identity-filters.pdf", u"user", u"owner", 6, 3, 256},
};

}  // namespace

TEST(SecurityFixtures, OpenWithUserAndOwnerPasswordsAndRefuseWrongOnes) {
  for (const auto& c : kFixtures) {
    SCOPED_TRACE(c.file);
    FixtureFile file(FixturePath(c.file));
    ASSERT_TRUE(file.ok());
    TPDFSecurityHandler h;
    h.SetupFromTrailer(file.Trailer());
    ASSERT_EQ(h.EncryptionStatus(), 1);
    EXPECT_NE(h.EncryptObjectNumber, 0);
    EXPECT_EQ(h.Revision, c.revision);
    EXPECT_EQ(h.EncryptionKindCode(), c.kindCode);
    EXPECT_EQ(h.KeyLengthBits(), c.keyLength);
    // -4 is every bit set except the lowest two, the signed reading of 0xFFFFFFFC.
    EXPECT_EQ(h.PermissionsValue(), -4);

    ASSERT_TRUE(h.TryPassword(c.user));
    EXPECT_TRUE(h.UserOK);
    EXPECT_FALSE(h.OwnerOK);
    // Kept to compare with the key the owner password gives. Its size is in bytes, so 40 bits
    // makes 5 and 128 bits makes 16. Each further attempt replaces the handler's flags and key, as
    // the checks on UserOK and OwnerOK show.
    const std::string userKey = h.FileKey;
    EXPECT_EQ(userKey.size(), c.kindCode == 3 ? 32u : c.keyLength / 8u);

    ASSERT_TRUE(h.TryPassword(c.owner));
    EXPECT_TRUE(h.OwnerOK);
    EXPECT_FALSE(h.UserOK);
    EXPECT_EQ(h.FileKey, userKey) << "both passwords unlock the same file key";
    // From revision 5 on the file also stores an encrypted copy of the permissions, which can be
    // checked only once the file key is known. It must agree with the plain value tested above.
    if (c.revision >= 5) {
      EXPECT_TRUE(h.PermsValid);
      EXPECT_EQ(h.PermsPermissions, -4);
    }

    EXPECT_TRUE(h.Open(c.owner));
    EXPECT_TRUE(h.CanDecrypt());
    // Open was given the owner password, yet it also records whether the empty password would have
    // opened the file. UserPasswordNeeded is the opposite of that answer.
    EXPECT_EQ(h.EmptyPasswordOpens, c.user.empty());
    EXPECT_EQ(h.UserPasswordNeeded(), !c.user.empty());

    // These run after a successful Open, so they also prove that a failed attempt clears the
    // earlier key and flags instead of leaving the file unlocked. The empty password is in the
    // list only where it is wrong; a file with an empty user password gets "x" in its place.
    for (const std::u16string& wrong : {std::u16string(u"wrong"), std::u16string(u"User"),
                                         c.user + u"x",
                                         std::u16string(c.user.empty() ? u"x" : u"")}) {
      EXPECT_FALSE(h.TryPassword(wrong));
      EXPECT_FALSE(h.UserOK || h.OwnerOK);
      EXPECT_TRUE(h.FileKey.empty());
      EXPECT_FALSE(h.CanDecrypt());
    }
  }
}

TEST(SecurityFixtures, PasswordFormsOfRevision6) {
  FixtureFile utf8(FixturePath("r6-aes-256-utf8.pdf"));
  FixtureFile codePage(FixturePath("r6-aes-256-codepage.pdf"));
  ASSERT_TRUE(utf8.ok() && codePage.ok());
  TPDFSecurityHandler h;
  h.SetupFromTrailer(utf8.Trailer());
  // TryPasswordBytes uses the bytes as given, while TryPassword converts text and may try more
  // than one form. Testing raw bytes shows which encoding each file really needs.
  EXPECT_FALSE(h.TryPasswordBytes("p\xe4ssw\xf6rd")) << "code-page bytes of a UTF-8 password";
  EXPECT_TRUE(h.TryPasswordBytes("p\xc3\xa4ssw\xc3\xb6rd"));
  h.SetupFromTrailer(codePage.Trailer());
  EXPECT_FALSE(h.TryPasswordBytes("p\xc3\xa4ss"));
  EXPECT_TRUE(h.TryPasswordBytes("p\xe4ss"));

  // Revision 6 passwords are prepared (SASLprep) before they are hashed;
  // revision 5 keeps the text as typed.
  FixtureFile r6(FixturePath("r6-aes-256.pdf"));
  FixtureFile r5(FixturePath("r5-aes-256.pdf"));
  ASSERT_TRUE(r6.ok() && r5.ok());
  struct Case {
    std::u16string typed;
    bool opensR6;
  };
  // The expected values are for revision 6, where a typed form opens the file only if preparation
  // turns it into "user". The roman numeral becomes "i", which gives "iser" and fails. Revision 5
  // must refuse every row, including the two that revision 6 accepts.
  const Case cases[] = {
      {u"us\u00ader", true},                  // soft hyphen maps to nothing
      {u"\uff55\uff53\uff45\uff52", true},     // fullwidth letters: NFKC
      {u"\u2170ser", false},                  // small roman numeral one is "i"
      {u"us\u0007er", false},                 // a control character is prohibited
      {u"user\u0007", false},
      {u"User", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(plat::Utf16ToUtf8(c.typed));
    // The handler is shared between files, so it is set up again before each attempt to replace
    // the previous file's values.
    h.SetupFromTrailer(r6.Trailer());
    EXPECT_EQ(h.TryPassword(c.typed), c.opensR6);
    EXPECT_EQ(h.UserOK, c.opensR6);
    h.SetupFromTrailer(r5.Trailer());
    EXPECT_FALSE(h.TryPassword(c.typed));
  }
  // An owner password with a compatibility character.
  h.SetupFromTrailer(r6.Trailer());
  EXPECT_TRUE(h.TryPassword(u"\u24dewner"));  // circled o
  EXPECT_TRUE(h.OwnerOK);
}

TEST(SecurityFixtures, DecryptsStringsAndStreamsButNotTheEncryptDictionary) {
  for (const auto& c : kFixtures) {
    SCOPED_TRACE(c.file);
    FixtureFile file(FixturePath(c.file));
    ASSERT_TRUE(file.ok());
    TPDFSecurityHandler h;
    h.SetupFromTrailer(file.Trailer());
    ASSERT_TRUE(h.TryPassword(c.user));

    // Decrypts in place under the object's own number. It must be given a freshly parsed object,
    // because a second pass over clear text would garble it. A null object is passed through for
    // the caller's check.
    auto fetch = [&](TPDFObject* obj) {
      if (obj) h.DecryptIndirectObject(obj->ObjectNumber, obj->Generation, obj);
      return obj;
    };
    auto* info = dynamic_cast<TPDFDictionary*>(fetch(file.Follow(file.Trailer(), "Info")));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(StringAt(info, "Title"), "Secret title");
    // The strings sit directly in an array and in a dictionary inside it, so this shows that
    // decryption goes down through nested containers with the key of the enclosing object.
    auto* keywords = dynamic_cast<TPDFArray*>(info->GetValue("Keywords", false));
    ASSERT_TRUE(keywords && keywords->Count() == 3);
    EXPECT_EQ(dynamic_cast<TPDFString*>(keywords->ItemAt(1))->Value(), "two");
    EXPECT_EQ(StringAt(dynamic_cast<TPDFDictionary*>(keywords->ItemAt(2)), "Deep"), "three");

    auto* catalog = dynamic_cast<TPDFDictionary*>(fetch(file.Follow(file.Trailer(), "Root")));
    ASSERT_NE(catalog, nullptr);
    auto* pages = dynamic_cast<TPDFDictionary*>(fetch(file.Follow(catalog, "Pages")));
    ASSERT_NE(pages, nullptr);
    auto* kids = dynamic_cast<TPDFArray*>(pages->GetValue("Kids", false));
    ASSERT_TRUE(kids && kids->Count() == 1);
    auto* page = dynamic_cast<TPDFDictionary*>(
        fetch(file.Object(dynamic_cast<TPDFIndRef*>(kids->ItemAt(0))->ObjectNumber)));
    auto* content = dynamic_cast<TPDFStream*>(fetch(file.Follow(page, "Contents")));
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->Data, kContent);
    // Decryption must also rewrite Length. With AES the 51 bytes are stored as 16 of IV plus 64 of
    // padded data, so the old value would be 80.
    EXPECT_EQ(content->Dictionary()->GetInteger("Length", -1),
              static_cast<int32_t>(kContent.size()));
    EXPECT_EQ(StringAt(content->Dictionary(), "Note"), "note in a stream dictionary");

    auto* metadata = dynamic_cast<TPDFStream*>(fetch(file.Follow(catalog, "Metadata")));
    ASSERT_NE(metadata, nullptr);
    // One fixture stores its metadata in clear, so the handler must skip it there and decrypt it
    // in the others. Searching backwards from position 0 tests for a prefix.
    EXPECT_EQ(metadata->Data.rfind("<?xpacket begin=", 0), 0u) << "clear or decrypted";

    // The strings of the Encrypt dictionary are never encrypted, since they are needed to obtain
    // the key. The empty key makes the fetch below a no-op, so O and U still equal what the
    // handler read from the trailer.
    const std::string key = h.ObjectKey(h.EncryptObjectNumber, 0);
    EXPECT_TRUE(key.empty());
    auto* encrypt = dynamic_cast<TPDFDictionary*>(fetch(file.Object(h.EncryptObjectNumber)));
    ASSERT_NE(encrypt, nullptr);
    EXPECT_EQ(StringAt(encrypt, "O"), h.OValue);
    EXPECT_EQ(StringAt(encrypt, "U"), h.UValue);
  }
}

TEST(SecurityFixtures, EncryptionIsTheExactInverseOfDecryption) {
  for (const auto& c : kFixtures) {
    SCOPED_TRACE(c.file);
    FixtureFile file(FixturePath(c.file));
    ASSERT_TRUE(file.ok());
    TPDFSecurityHandler h;
    h.SetupFromTrailer(file.Trailer());
    ASSERT_TRUE(h.TryPassword(c.owner));
    // With both flags set there is no ciphertext to compare, so the check is that encrypting
    // succeeds and changes nothing.
    if (h.StringsInClear && h.StreamsInClear) {
      // Identity filters: encrypting for a save leaves every object in clear.
      for (int32_t n : file.ObjectNumbers()) {
        TPDFObject* obj = file.Object(n);
        const std::string clear = obj->WriteToString();
        ASSERT_TRUE(h.EncryptIndirectObject(n, 0, obj));
        EXPECT_EQ(obj->WriteToString(), clear);
      }
      continue;
    }
    int checkedLeaves = 0;
    for (int32_t n : file.ObjectNumbers()) {
      SCOPED_TRACE(n);
      const std::string key = h.ObjectKey(n, 0);
      // Every stored string and stream, re-encrypted with its own IV,
      // gives back the stored bytes.
      std::vector<std::string> stored;
      TPDFObject* raw = file.Object(n);
      // Walks the object with an explicit stack and collects the stored bytes before anything is
      // decrypted. References are not followed, so only data encrypted under this object's key is
      // gathered.
      std::vector<TPDFObject*> todo{raw};
      while (!todo.empty()) {
        TPDFObject* o = todo.back();
        todo.pop_back();
        if (auto* s = dynamic_cast<TPDFString*>(o)) stored.push_back(s->Value());
        if (auto* st = dynamic_cast<TPDFStream*>(o)) {
          // Metadata left in clear is not ciphertext, so decrypting and encrypting it would not
          // give back the same bytes. The strings of its dictionary are still collected.
          if (st->Dictionary()->TypeName() != "Metadata" || h.EncryptMetadata)
            stored.push_back(st->Data);
          todo.push_back(st->Dictionary());
        }
        if (auto* d = dynamic_cast<TPDFDictionary*>(o))
          for (const auto& e : d->Entries()) todo.push_back(e.Value);
        if (auto* a = dynamic_cast<TPDFArray*>(o))
          for (TPDFObject* i : a->Items()) todo.push_back(i);
      }
      if (key.empty()) continue;  // the Encrypt dictionary
      for (const std::string& bytes : stored) {
        // A copy of the handler takes the replaying source, so h keeps its own for the later step.
        // The source hands back the first bytes of the stored data, which for AES are the original
        // IV; with the same key, IV and padding the result must match byte for byte. RC4 uses no
        // IV.
        TPDFSecurityHandler replay = h;
        replay.SetRandomSource([&bytes](uint8_t* out, size_t len) {
          if (bytes.size() < len) return false;
          std::memcpy(out, bytes.data(), len);
          return true;
        });
        std::string again;
        ASSERT_TRUE(replay.EncryptBytes(key, h.DecryptBytes(key, bytes), again));
        EXPECT_EQ(Hex(again), Hex(bytes));
        ++checkedLeaves;
      }
      // Whole objects: decrypt, encrypt with fresh IVs, decrypt again.
      TPDFObject* obj = file.Object(n);
      h.DecryptIndirectObject(n, 0, obj);
      const std::string clear = obj->WriteToString();
      ASSERT_TRUE(h.EncryptIndirectObject(n, 0, obj));
      // An object without strings or encrypted streams has nothing to change, so its text stays
      // the same.
      if (!stored.empty()) {
        EXPECT_NE(obj->WriteToString(), clear);
      }
      h.DecryptObject(key, obj);
      EXPECT_EQ(obj->WriteToString(), clear);
    }
    // Keeps the test from passing without having checked anything, should the object scan or the
    // walk stop finding data.
    EXPECT_GE(checkedLeaves, 6) << "the fixture's strings and streams were all seen";
  }
}

TEST(SecurityObjects, SkipsClearStreamsAndTouchesSharedObjectsOnce) {
  for (bool encryptMetadata : {true, false}) {
    SCOPED_TRACE(encryptMetadata);
    TPDFSecurityHandler h;
    TPDFEncryptParams p;
    p.Filter = "Standard";
    p.V = 4;
    p.R = 4;
    p.StmF = p.StrF = "StdCF";
    p.HasStdCF = true;
    p.StdCFMethod = "V2";
    p.StdCFLength = 16;
    p.EncryptMetadata = encryptMetadata;
    // Setup only chooses the cipher and the metadata rule here. No password is tried, because
    // EncryptObject and DecryptObject take the key as an argument.
    h.Setup(true, p, "id", 0);
    const std::string key = "0123456789abcdef";

    TPDFStructure s;
    TPDFString* shared = s.NewString("shared");
    TPDFDictionary* root = s.NewDictionary();
    // The same string is reachable three times, twice in the array and once under "B". RC4 undoes
    // itself when applied twice, so objects already handled must be remembered. The array that
    // holds itself would otherwise never finish.
    TPDFArray* arr = s.NewArrayOf({shared, shared});
    arr->Add(arr);  // a container that holds itself
    root->SetValue("A", arr);
    root->SetValue("B", shared);
    TPDFStream* xref = s.NewStream("xref data", false);
    // A cross-reference stream has to be readable before a key exists, so both its data and the
    // strings in its dictionary must stay in clear.
    xref->Dictionary()->SetValue("Type", s.NewName("XRef"));
    xref->Dictionary()->SetValue("ID", s.NewString("id in xref"));
    root->SetValue("X", xref);
    TPDFStream* meta = s.NewStream("<?xpacket", false);
    meta->Dictionary()->SetValue("Type", s.NewName("Metadata"));
    root->SetValue("M", meta);
    TPDFStream* other = s.NewStream("stream data", false);
    other->Dictionary()->SetValue("S", s.NewString("in dictionary"));
    root->SetValue("O", other);

    ASSERT_TRUE(h.EncryptObject(key, root));
    EXPECT_EQ(shared->Value(), RC4(key, "shared")) << "encrypted exactly once";
    EXPECT_EQ(xref->Data, "xref data");
    EXPECT_EQ(StringAt(xref->Dictionary(), "ID"), "id in xref");
    // Only this stream depends on the EncryptMetadata flag, which is why the whole test runs with
    // both values.
    EXPECT_EQ(meta->Data, encryptMetadata ? RC4(key, "<?xpacket") : "<?xpacket");
    EXPECT_EQ(other->Data, RC4(key, "stream data"));
    EXPECT_EQ(StringAt(other->Dictionary(), "S"), RC4(key, "in dictionary"));

    h.DecryptObject(key, root);
    EXPECT_EQ(shared->Value(), "shared");
    EXPECT_EQ(meta->Data, "<?xpacket");
    EXPECT_EQ(other->Data, "stream data");

    // ObjectKey returns an empty key for the Encrypt dictionary, so callers can pass its result on
    // without a special case.
    h.DecryptObject("", root);  // an empty key leaves everything alone
    EXPECT_EQ(other->Data, "stream data");
  }
}

TEST(SecurityObjects, AesStreamsGetNewLengthsAndBadPaddingEmpties) {
  TPDFSecurityHandler h;
  TPDFEncryptParams p;
  p.Filter = "Standard";
  p.V = 4;
  p.R = 4;
  p.StmF = p.StrF = "StdCF";
  p.HasStdCF = true;
  p.StdCFMethod = "AESV2";
  h.Setup(true, p, "id", 0);
  h.SetRandomSource(CountingSource());
  const std::string key(16, 'q');

  TPDFStructure s;
  TPDFStream* stream = s.NewStream("twenty bytes of data", false);
  ASSERT_TRUE(h.EncryptObject(key, stream));
  // 20 bytes are padded to 32 and follow a 16-byte IV, giving 48. Length must follow in both
  // directions, or a reader would cut the data wrongly.
  EXPECT_EQ(stream->Data.size(), 48u) << "IV + two blocks";
  EXPECT_EQ(stream->Dictionary()->GetInteger("Length", -1), 48);
  h.DecryptObject(key, stream);
  EXPECT_EQ(stream->Data, "twenty bytes of data");
  EXPECT_EQ(stream->Dictionary()->GetInteger("Length", -1), 20);

  // Decrypted last byte 0: not a valid padding, so the string is emptied.
  std::string bad;
  // A block of zeros is encrypted without padding, so it decrypts to zeros again and ends in 0.
  // The zero IV used here is put in front of it below.
  AesCbcEncrypt(key, std::string(16, '\0'), std::string(16, '\0'), bad);
  TPDFString* str = s.NewString(std::string(16, '\0') + bad);
  h.DecryptObject(key, str);
  EXPECT_EQ(str->Value(), "");
}

// What no encryption made keeps its bytes through a decrypt and encrypt
// (a save): a signature's Contents, stored in clear, and AES data that does
// not decrypt (too short, not whole blocks, a bad padding), which reads
// empty. Data changed since is encrypted as any other.
TEST(SecurityObjects, SignatureContentsAndUndecryptableDataKeepTheirBytes) {
  for (const char* method : {"AESV2", "V2"}) {
    SCOPED_TRACE(method);
    const bool aes = std::string(method) == "AESV2";
    TPDFSecurityHandler h;
    TPDFEncryptParams p;
    p.Filter = "Standard";
    p.V = 4;
    p.R = 4;
    p.StmF = p.StrF = "StdCF";
    p.HasStdCF = true;
    p.StdCFMethod = method;
    h.Setup(true, p, "id", 0);
    h.SetRandomSource(CountingSource());
    const std::string key(16, 'q');
    std::string sealed;
    // One encrypted string serves as the stored value of every entry that should be decrypted,
    // Reason in each dictionary and Contents where it is not a signature.
    ASSERT_TRUE(h.EncryptBytes(key, "(reason)", sealed));

    const std::string signature(4096, '\x5A');
    // Contents stays in clear when Type is Sig or DocTimeStamp, or when Type is missing but
    // ByteRange is present. An annotation also has a Contents entry, but that is ordinary text and
    // must be encrypted, so the key name alone cannot decide.
    struct Dict {
      const char* name;
      std::string type;  // empty: no Type
      bool byteRange;
      bool clear;        // Contents kept in clear
    } dicts[] = {
        {"Sig", "Sig", true, true},
        {"DocTimeStamp", "DocTimeStamp", false, true},
        {"untyped with ByteRange", "", true, true},
        {"annotation", "Annot", false, false},
        {"untyped without ByteRange", "", false, false},
    };
    for (const Dict& d : dicts) {
      SCOPED_TRACE(d.name);
      TPDFStructure s;
      TPDFDictionary* sig = s.NewDictionary();
      if (!d.type.empty()) sig->SetValue("Type", s.NewName(d.type));
      if (d.byteRange) sig->SetValue("ByteRange", s.NewArrayOf({s.NewNumeric(0), s.NewNumeric(10)}));
      TPDFString* contents = s.NewString(d.clear ? signature : sealed);
      sig->SetValue("Contents", contents);
      TPDFString* reason = s.NewString(sealed);
      sig->SetValue("Reason", reason);
      // Held directly inside a field, as a signature value may be.
      TPDFDictionary* field = s.NewDictionary();
      field->SetValue("V", sig);
      h.DecryptObject(key, field);
      // The exemption covers Contents only; the other strings of a signature dictionary are
      // decrypted as usual.
      EXPECT_EQ(reason->Value(), "(reason)");
      EXPECT_EQ(contents->Value(), d.clear ? signature : "(reason)");
      ASSERT_TRUE(h.EncryptObject(key, field));
      // The encrypted case is compared after decryption, because its new IV makes the bytes differ
      // from the ones first stored.
      if (d.clear)
        EXPECT_EQ(contents->Value(), signature) << "not encrypted";
      else
        EXPECT_EQ(h.DecryptBytes(key, contents->Value()), "(reason)");
    }

    // AES data no encryption made: read empty, written back as stored.
    if (!aes) continue;
    // From here on only AES is tested. RC4 accepts data of any length and has no padding, so it
    // has no input that fails to decrypt.
    std::string badPadding;
    AesCbcEncrypt(key, std::string(16, '\0'), std::string(16, '\0'), badPadding);
    badPadding.insert(0, std::string(16, '\0'));
    // In order: no bytes at all, an IV with no data, an IV followed by 24 bytes that are not whole
    // blocks, and an IV with one block whose padding byte is 0.
    for (const std::string& stored : {std::string(), std::string(16, 'b'), std::string(40, 'c'), badPadding}) {
      SCOPED_TRACE(stored.size());
      TPDFStructure s;
      TPDFString* str = s.NewString(stored);
      TPDFStream* stream = s.NewStream(stored, false);
      TPDFArray* holder = s.NewArrayOf({str, stream});
      h.DecryptObject(key, holder);
      EXPECT_EQ(str->Value(), "");
      EXPECT_EQ(stream->Data, "");
      // The pointer must be set even when the stored bytes are empty, since it is what tells a
      // failed decryption from a value that is validly empty.
      ASSERT_NE(str->UndecryptedBytes(), nullptr);
      // Encrypting puts the kept bytes back instead of encrypting the empty value, so opening and
      // saving a file does not destroy data that could not be read.
      ASSERT_TRUE(h.EncryptObject(key, holder));
      EXPECT_EQ(str->Value(), stored);
      EXPECT_EQ(stream->Data, stored);
      EXPECT_EQ(stream->Dictionary()->GetInteger("Length", -1), static_cast<int32_t>(stored.size()));
      h.DecryptObject(key, holder);
      EXPECT_EQ(str->Value(), "");
      // A new value is encrypted as any other.
      str->SetValue("new");
      // Setting new content must drop the kept bytes, or the next save would bring back the old
      // data. Both values are shorter than a block, so each becomes 16 bytes of IV plus 16 of
      // data, 32 in all.
      stream->SetRawData("new data");
      ASSERT_TRUE(h.EncryptObject(key, holder));
      EXPECT_EQ(str->Value().size(), 32u);
      EXPECT_EQ(stream->Data.size(), 32u);
      h.DecryptObject(key, holder);
      EXPECT_EQ(str->Value(), "new");
      EXPECT_EQ(stream->Data, "new data");
    }
  }
}

TEST(SecurityCorpus, OpensFilesOfOtherProducers) {
  // An empty owner password means that the owner check is left out for that file. An empty user
  // password is a real value and is tried.
  struct Case {
    const char* file;
    std::u16string user, owner;
  } cases[] = {
      {"pdfium__encrypted.pdf", u"1234", u"5678"},
      {"pdfium__encrypted_hello_world_r2.pdf", u"h\u00f4tel", u"\u00e2ge"},
      {"pdfjs__empty_protected.pdf", u"", u""},
      {"pypdf__libreoffice-writer-password.pdf", u"openpassword", u"permissionpassword"},
      {"qpdf__20-pages.pdf", u"user", u""},
      {"qpdf__V4-aes.pdf", u"", u""},
      {"qpdf__V4.pdf", u"", u""},
      {"qpdf__c-r5-in.pdf", u"user3", u"owner3"},
      {"qpdf__c-r6-in.pdf", u"user4", u"owner4"},
      {"qpdf__enc-R2_V1_U_view_O_master.pdf", u"view", u"master"},
      {"qpdf__enc-R3_V2_U_view_O_master.pdf", u"view", u"master"},
  };
  int found = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    FixtureFile file(std::string(CORVANE_CORPUS_DIR) + "/pdf/" + c.file);
    // The corpus is optional, so a file that cannot be loaded is passed over. The test counts as
    // skipped only if none was found; with a partial corpus it checks what is there.
    if (!file.ok()) continue;
    ++found;
    TPDFSecurityHandler h;
    h.SetupFromTrailer(file.Trailer());
    ASSERT_EQ(h.EncryptionStatus(), 1);
    EXPECT_TRUE(h.TryPassword(c.user));
    EXPECT_TRUE(h.UserOK);
    if (!c.owner.empty()) {
      EXPECT_TRUE(h.TryPassword(c.owner));
      EXPECT_TRUE(h.OwnerOK);
    }
    EXPECT_FALSE(h.TryPassword(u"not the password"));
  }
  if (found == 0) GTEST_SKIP() << "public corpus not found at " << CORVANE_CORPUS_DIR;
}
