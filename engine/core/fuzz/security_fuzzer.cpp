// Feeds hostile Encrypt values and ciphertexts to the security handler.
// Layout: byte 0 picks V/R/cipher, byte 1 the key length; the rest is split
// into O, U, OE, UE, ID, password and data in 48-byte slices; the data is
// also parsed as an object whose tree is encrypted and decrypted again.
#include "engine/core/CorvaneSecurity.h"

#include "engine/core/CorvaneObjects.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  static const struct { int v, r; const char* cfm; } kinds[] = {
      {1, 2, ""}, {2, 3, ""}, {4, 4, "V2"}, {4, 4, "AESV2"}, {5, 5, "AESV3"}, {5, 6, "AESV3"}};
  const auto& kind = kinds[data[0] % 6];
  engine::TPDFEncryptParams p;
  p.Filter = "Standard";
  p.V = kind.v;
  p.R = kind.r;
  p.Length = data[1];
  p.StdCFLength = data[1] % 40;
  if (*kind.cfm) {
    p.StmF = p.StrF = "StdCF";
    p.HasStdCF = true;
    p.StdCFMethod = kind.cfm;
  }
  p.EncryptMetadata = data[0] & 0x80;
  std::string rest(reinterpret_cast<const char*>(data + 2), size - 2);
  auto slice = [&rest](size_t i) { return i * 48 < rest.size() ? rest.substr(i * 48, 48) : ""; };
  p.O = slice(0);
  p.U = slice(1);
  p.OE = slice(2);
  p.UE = slice(3);
  p.Perms = slice(4);
  engine::TPDFSecurityHandler h;
  h.Setup(true, p, slice(5), 3);
  h.TryPasswordBytes(slice(6));
  std::string key = h.ObjectKey(1, 0);
  if (key.empty()) key = std::string(16, 'k');
  std::string tail = rest.size() > 7 * 48 ? rest.substr(7 * 48) : "";
  h.DecryptBytes(key, tail);
  std::string enc;
  if (h.EncryptBytes(key, tail, enc) && h.DecryptBytes(key, enc) != tail)
    __builtin_trap();

  engine::TPDFStructure structure;
  engine::TPDFObject* obj = structure.ParseText(tail);
  if (h.EncryptObject(key, obj)) {
    h.DecryptObject(key, obj);
    engine::TPDFObject* again = structure.ParseText(tail);
    try {
      if (obj->WriteToString() != again->WriteToString()) __builtin_trap();
    } catch (const engine::EPDFWriteError&) {
    }
  }
  return 0;
}
