#include "engine/core/CorvaneSecurity.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace engine;

namespace {

std::string Hex(std::string_view bytes) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (unsigned char c : bytes) {
    s.push_back(d[c >> 4]);
    s.push_back(d[c & 15]);
  }
  return s;
}

std::string Unhex(std::string_view hex) {
  std::string s;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    s.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return s;
}

// An IV source that hands out 0x00, 0x01, 0x02, ... so output is byte-stable.
TRandomSource CountingSource() {
  auto next = std::make_shared<uint8_t>(0);
  return [next](uint8_t* out, size_t n) {
    for (size_t i = 0; i < n; ++i) out[i] = (*next)++;
    return true;
  };
}

}  // namespace

TEST(SecurityPrimitives, DigestsMatchPublishedValues) {
  EXPECT_EQ(Hex(MD5Digest("")), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(Hex(SHA256Digest("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(SHA384Digest("abc").size(), 48u);
  EXPECT_EQ(SHA512Digest("abc").size(), 64u);
}

TEST(SecurityPrimitives, RC4KnownAnswersAndSymmetry) {
  struct Case {
    const char* key;
    const char* plain;
    const char* cipherHex;
  } cases[] = {
      {"Key", "Plaintext", "bbf316e8d940af0ad3"},
      {"Wiki", "pedia", "1021bf0420"},
      {"Secret", "Attack at dawn", "45a01f645fc35b383552544b9bf5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(Hex(RC4(c.key, c.plain)), c.cipherHex);
    EXPECT_EQ(RC4(c.key, Unhex(c.cipherHex)), c.plain);
  }
  // A 256-byte key with every byte value exercises the whole schedule.
  std::string key;
  for (int i = 0; i < 256; ++i) key.push_back(static_cast<char>(255 - i));
  std::string data(1000, 'x');
  EXPECT_EQ(RC4(key, RC4(key, data)), data);
}

TEST(SecurityPrimitives, AesCbcKnownAnswers) {
  // NIST SP 800-38A F.2.1 and F.2.5, first block.
  const std::string iv = Unhex("000102030405060708090a0b0c0d0e0f");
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
  EXPECT_FALSE(AesCbcEncrypt(std::string(24, 'k'), iv, plain, out)) << "24-byte key";
  EXPECT_FALSE(AesCbcEncrypt(std::string(16, 'k'), "short", plain, out)) << "short IV";
  EXPECT_FALSE(AesCbcDecrypt(std::string(16, 'k'), iv, "not a block", out)) << "partial block";
}

TEST(SecurityPrimitives, AesWithIVRoundTripsAndPads) {
  const std::string key(16, '\x42');
  for (size_t n : {0, 1, 15, 16, 17, 31, 32, 100}) {
    SCOPED_TRACE(n);
    std::string data(n, 'a');
    for (size_t i = 0; i < n; ++i) data[i] = static_cast<char>(i * 7);
    std::string enc;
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
  EXPECT_NE(a.substr(0, 16), b.substr(0, 16));
  EXPECT_EQ(AesDecryptWithIV(key, a), "same text");

  std::string out;
  EXPECT_FALSE(AesEncryptWithIV(key, "x", out, [](uint8_t*, size_t) { return false; }))
      << "a failing random source must not yield a predictable IV";
  EXPECT_TRUE(out.empty());
}

TEST(SecurityPrimitives, AesDecryptWithIVRejectsMalformedData) {
  const std::string key(16, '\x07');
  const std::string iv(16, '\x00');
  // Encrypts one raw block with a chosen last byte, so padding can be forged.
  auto block = [&](std::string plain) {
    std::string out;
    AesCbcEncrypt(key, iv, plain, out);
    return iv + out;
  };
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
  auto withCF = [&](int v, int r, const char* cfm, int cfLength) {
    TPDFEncryptParams p = params(v, r, 128);
    p.StmF = p.StrF = "StdCF";
    p.HasStdCF = true;
    p.StdCFMethod = cfm;
    p.StdCFLength = cfLength;
    return p;
  };
  TPDFEncryptParams otherFilter = params(1, 2);
  otherFilter.Filter = "Adobe.PubSec";
  TPDFEncryptParams identity = withCF(4, 4, "AESV2", 16);
  identity.StmF = "Identity";
  TPDFEncryptParams noStdCF = withCF(4, 4, "AESV2", 16);
  noStdCF.HasStdCF = false;
  using H = TPDFSecurityHandler;
  const Case cases[] = {
      {"40-bit RC4 ignores Length", params(1, 2, 128), 1, 40, 1, H::CryptRC4_40},
      {"128-bit RC4", params(2, 3, 128), 1, 128, 1, H::CryptKey16},
      {"56-bit RC4 keys are Length/8 bytes", params(2, 3, 56), 1, 56, 1, H::CryptRC4Length},
      {"V1 R3 without Length derives 16-byte keys", params(1, 3), 1, 0, 1, H::CryptKey16},
      {"RC4 crypt filter, Length in bytes", withCF(4, 4, "V2", 16), 1, 128, 1, H::CryptKey16},
      {"RC4 crypt filter, Length in bits", withCF(4, 4, "V2", 128), 1, 128, 1, H::CryptKey16},
      {"RC4 crypt filter without Length", withCF(4, 4, "V2", 0), 1, 40, 1, H::CryptRC4_40},
      {"AESV2", withCF(4, 4, "AESV2", 16), 1, 128, 2, H::CryptAES128},
      {"AESV3 revision 5", withCF(5, 5, "AESV3", 32), 1, 256, 3, H::CryptAES256},
      {"AESV3 revision 6, Length in bits", withCF(5, 6, "AESV3", 256), 1, 256, 3, H::CryptAES256},
      {"other filter", otherFilter, 2, 0, 0, H::CryptKey16},
      {"Identity stream filter", identity, 2, 0, 0, H::CryptKey16},
      {"CF without StdCF", noStdCF, 2, 0, 0, H::CryptKey16},
      {"AESV2 with V 5", withCF(5, 6, "AESV2", 16), 2, 0, 0, H::CryptKey16},
      {"V 3", params(3, 3, 128), 2, 0, 0, H::CryptKey16},
      {"V 2 with R 4", params(2, 4, 128), 2, 0, 0, H::CryptKey16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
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
  h.Setup(true, p, "", 12);
  EXPECT_EQ(h.ObjectKey(1, 0), "") << "no file key yet";
  h.FileKey = "\x01\x02\x03\x04\x05";
  // Algorithm 1: MD5(key + number low 3 bytes + generation low 2 bytes).
  EXPECT_EQ(h.ObjectKey(0x123456, 0x0102),
            MD5Digest(std::string("\x01\x02\x03\x04\x05\x56\x34\x12\x02\x01", 10)).substr(0, 10));
  EXPECT_EQ(h.ObjectKey(12, 0), "") << "the Encrypt dictionary's own object";
  EXPECT_NE(h.ObjectKey(1, 0), h.ObjectKey(1, 1));

  h.AESKind = TPDFSecurityHandler::Aes128;
  h.FileKey = std::string(16, 'k');
  EXPECT_EQ(h.ObjectKey(7, 0),
            MD5Digest(std::string(16, 'k') + std::string("\x07\0\0\0\0", 5) + "sAlT"));
  h.AESKind = TPDFSecurityHandler::Aes256;
  h.FileKey = std::string(32, 'K');
  EXPECT_EQ(h.ObjectKey(7, 0), h.FileKey);
}
