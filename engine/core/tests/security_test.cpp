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
