/*
 * Turns passwords and object numbers into RC4 keys and joins one decryptor and one encryptor into
 * a filter stream. A password is padded to 32 bytes, ComputeFileKey hashes it into the file key,
 * and ObjectKey mixes that key with an object's numbers to give the key its bytes are ciphered
 * with. Reads go through the decoder and Transfer through the encoder; both rest on this same key
 * arithmetic, so a change to it alters both directions at once. The last functions tell from a
 * dictionary which data was stored unencrypted.
 */
#include "CryptStream.h"

#include "Decrypt.h"
#include "Encrypt.h"
#include "PDArray.h"
#include "PDDictionary.h"
#include "engine/core/CorvaneSecurity.h"

namespace toolkit {

const std::string& PasswordPadding() {
  // The explicit length is needed because the tenth byte is zero: built from the bare literal, the
  // string would end after nine bytes.
  static const std::string padding(
      "\x28\xBF\x4E\x5E\x4E\x75\x8A\x41\x64\x00\x4E\x56\xFF\xFA\x01\x08"
      "\x2E\x2E\x00\xB6\xD0\x68\x3E\x80\x2F\x0C\xA9\xFE\x64\x53\x69\x7A",
      32);
  return padding;
}

std::string PadPassword(std::string_view Password) {
  std::string padded(Password.substr(0, 32));
  // A password "abc" gets the first 29 padding bytes and an empty one gets all 32. A text of
  // exactly 32 bytes passes through unchanged, which CheckOwnerPassword relies on when it hands on
  // a password that is already padded.
  padded += PasswordPadding().substr(0, 32 - padded.size());
  return padded;
}

std::string CryptMD5(std::string_view Data) { return engine::MD5Digest(Data); }

std::string CryptRC4(std::string_view Key, std::string_view Data) {
  if (Key.empty() || Key.size() > 256) throw ExInvalidKeyLen();
  return engine::RC4(Key, Data);
}

TznRC4::TznRC4(std::string_view Key) {
  // An empty key would make the key index below divide by zero.
  if (Key.empty() || Key.size() > 256) throw ExInvalidKeyLen();
  for (int i = 0; i < 256; ++i) S[i] = static_cast<uint8_t>(i);
  uint8_t j = 0;
  for (int i = 0; i < 256; ++i) {
    // The key repeats over the 256 steps: with a 5-byte key, step 7 uses Key[2]. The casts keep
    // the sum modulo 256.
    j = static_cast<uint8_t>(j + S[i] + static_cast<uint8_t>(Key[static_cast<size_t>(i) % Key.size()]));
    std::swap(S[i], S[j]);
  }
}

void TznRC4::Apply(uint8_t* Data, size_t Count) {
  // The keystream goes on from where the last call stopped, so pieces must come in message order,
  // and a new message needs a new object.
  uint8_t x = X, y = Y;
  for (size_t k = 0; k < Count; ++k) {
    x = static_cast<uint8_t>(x + 1);
    y = static_cast<uint8_t>(y + S[x]);
    std::swap(S[x], S[y]);
    Data[k] ^= S[static_cast<uint8_t>(S[x] + S[y])];
  }
  X = x, Y = y;
}

std::string ObjectKey(std::string_view FileKey, int32_t ObjNum, int32_t GenNum) {
  std::string input(FileKey);
  // The low byte goes first: object 300, generation 0 adds 2C 01 00 00 00 (hex).
  input += static_cast<char>(ObjNum & 0xFF);
  input += static_cast<char>((ObjNum >> 8) & 0xFF);
  input += static_cast<char>((ObjNum >> 16) & 0xFF);
  input += static_cast<char>(GenNum & 0xFF);
  input += static_cast<char>((GenNum >> 8) & 0xFF);
  // A 5-byte file key gives a 10-byte object key; from 11 bytes up the result stays at 16, the
  // whole MD5 digest.
  const size_t n = std::min<size_t>(FileKey.size() + 5, 16);
  return CryptMD5(input).substr(0, n);
}

std::string ComputeFileKey(std::string_view PaddedUser, std::string_view OEntry, int32_t P,
                           std::string_view FileID, int32_t KeyBytes, int32_t Revision, bool EncryptMetadata) {
  std::string input(PaddedUser);
  input += OEntry;
  const uint32_t p = static_cast<uint32_t>(P);
  // P also goes in low byte first, so -64 adds C0 FF FF FF.
  for (int i = 0; i < 4; ++i) input += static_cast<char>((p >> (8 * i)) & 0xFF);
  input += FileID;
  if (Revision >= 4 && !EncryptMetadata) input += std::string(4, '\xFF');
  std::string digest = CryptMD5(input);
  const size_t n = static_cast<size_t>(KeyBytes);
  // The 50 extra rounds hash the first n bytes, not the whole digest, so the key length changes
  // the key itself and not just where it is cut.
  if (Revision >= 3)
    for (int i = 0; i < 50; ++i) digest = CryptMD5(digest.substr(0, n));
  return digest.substr(0, n);
}

std::string CryptRounds(std::string_view Key, std::string_view Data, int32_t Revision, bool Encrypting) {
  if (Revision < 3) return CryptRC4(Key, Data);
  std::string out(Data);
  std::string round(Key);
  for (int k = 0; k < 20; ++k) {
    // Each pass XORs a keystream into the data, so the falling order undoes the rising one.
    const int i = Encrypting ? k : 19 - k;
    // Each round key is made from Key, not from the previous round key; with i at 0 it is Key
    // itself.
    for (size_t j = 0; j < Key.size(); ++j) round[j] = static_cast<char>(Key[j] ^ i);
    out = CryptRC4(round, out);
  }
  return out;
}

std::string CryptObjectData(const TznEncryptionSettings& Settings, int32_t ObjNum, int32_t GenNum,
                            std::string_view Data) {
  // Returning early without a file key also keeps ObjectKey from making a key out of the object
  // numbers alone.
  if (!Settings.HasKey() || Data.empty()) return std::string(Data);
  return CryptRC4(ObjectKey(Settings.FileKey, ObjNum, GenNum), Data);
}

TznCryptStream::TznCryptStream(TznStream* Source_, const std::string& Seed, const TznEncryptionSettings& Settings,
                               bool Flag, int32_t Reserved, int32_t ObjNum, int32_t GenNum)
    : TznCryptStream(Source_, std::string(), false, Seed, Settings, Flag, Reserved, ObjNum, GenNum) {}

TznCryptStream::TznCryptStream(TznStream* Source_, const std::string& Text, bool FromText, const std::string& Seed,
                               const TznEncryptionSettings& Settings, bool Flag, int32_t Reserved, int32_t ObjNum,
                               int32_t GenNum)
    : TznFilterStream(Source_, true) {
  // With a null source both halves work on Text. Otherwise they share one source, so reading
  // through either moves the other's place in it.
  Decoder = std::make_unique<TznDecrypt>(FromText ? nullptr : Source_, Text, Settings, Flag, Reserved, ObjNum, GenNum);
  Encoder = std::make_unique<TznEncrypt>(FromText ? nullptr : Source_, Text, Seed, Settings, ObjNum, GenNum);
}

TznCryptStream* TznCryptStream::CreateForText(const std::string& Text, const std::string& Seed,
                                              const TznEncryptionSettings& Settings, bool Flag, int32_t Reserved,
                                              int32_t ObjNum, int32_t GenNum) {
  return new TznCryptStream(nullptr, Text, true, Seed, Settings, Flag, Reserved, ObjNum, GenNum);
}

int64_t TznCryptStream::ReadBytes(uint8_t* Buffer, int64_t Count) {
  // ReadBlock belongs to TznDecrypt and not to the decoder interface, hence the cast.
  auto* decrypt = dynamic_cast<TznDecrypt*>(Decoder.get());
  return decrypt ? decrypt->ReadBlock(Buffer, Count) : TznFilterStream::ReadBytes(Buffer, Count);
}

int64_t TznCryptStream::Transfer(TznStream& Target, int64_t Count) {
  return Encoder ? Encoder->Encode(Target, Count) : 0;
}

// Streams an encrypted file stores in clear: cross-reference streams, the
// metadata stream when the Encrypt dictionary says EncryptMetadata false,
// and streams whose first filter is the Identity crypt filter (a Crypt
// filter without a Name is Identity; ISO 32000-1, 7.4.10 and 7.6.5).
bool StreamStoredInClear(const TznPDDictionary& Dict, const TznEncryptionSettings& Settings) {
  const TznPDBaseObject* type = Dict.GetValue("Type");
  if (type && (type->IsNameEqual("XRef") || (!Settings.EncryptMetadata && type->IsNameEqual("Metadata")))) return true;
  const TznPDBaseObject* filter = Dict.GetValue("Filter");
  const TznPDBaseObject* parms = Dict.GetValue("DecodeParms");
  if (filter && filter->IsArray()) {
    const auto* filters = static_cast<const TznPDArray*>(filter);
    filter = filters->GetCount() > 0 ? filters->GetItem(0) : nullptr;
    // Parameters pair with filters by position, so a filter array takes its parameters from the
    // first item of a parameter array; a lone dictionary beside a filter array is not used.
    parms = parms && parms->IsArray() && static_cast<const TznPDArray*>(parms)->GetCount() > 0
                ? static_cast<const TznPDArray*>(parms)->GetItem(0)
                : nullptr;
  }
  if (!filter || !filter->IsNameEqual("Crypt")) return false;
  const TznPDBaseObject* name =
      parms && parms->IsDictionary() ? static_cast<const TznPDDictionary*>(parms)->GetValue("Name") : nullptr;
  return !name || name->IsNameEqual("Identity");
}

bool IsSignatureDictionary(const TznPDDictionary& Dict) {
  const TznPDBaseObject* type = Dict.GetRawValue("Type");
  // A Type settles the question alone: with any other name the answer is false even if a ByteRange
  // is there.
  if (type) return type->IsNameEqual("Sig") || type->IsNameEqual("DocTimeStamp");
  const TznPDBaseObject* range = Dict.GetRawValue("ByteRange");
  return range && range->IsArray();
}

bool SignatureStoredInClear(const TznPDDictionary& Dict, std::string_view Stored) {
  if (!IsSignatureDictionary(Dict)) return false;
  // The test above has already limited a Type found here to Sig or DocTimeStamp.
  if (Dict.GetRawValue("Type")) return true;
  return !Stored.empty() && (Stored[0] == '\x30' || Stored[0] == '\x04');
}

}  // namespace toolkit
