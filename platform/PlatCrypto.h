// Message digests through OpenSSL's EVP interface.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace plat {

using TMD5Digest = std::array<unsigned char, 16>;

// Incremental MD5: Update any number of times, then Final once.
class TMD5 {
 public:
  TMD5();
  ~TMD5();
  TMD5(const TMD5&) = delete;
  TMD5& operator=(const TMD5&) = delete;
  void Update(const void* Data, size_t Size);
  void Update(std::string_view Bytes) { Update(Bytes.data(), Bytes.size()); }
  TMD5Digest Final();

 private:
  void* ctx_;  // EVP_MD_CTX, kept opaque so that OpenSSL headers stay private
};

TMD5Digest MD5(const void* Data, size_t Size);
TMD5Digest MD5(std::string_view Bytes);
// Lower-case hexadecimal text of the bytes.
std::string HexLower(const unsigned char* Data, size_t Size);
std::string MD5HexLower(std::string_view Bytes);

}  // namespace plat
