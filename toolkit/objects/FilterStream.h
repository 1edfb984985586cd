// A stream that delivers its source's bytes decoded through a decoder and
// encodes into a target through an encoder.
#pragma once

#include <memory>

#include "DecodeIntf.h"
#include "EncodeIntf.h"

namespace toolkit {

class TznFilterStream : public TznStream {
 public:
  // With OwnsSource the filter holds a reference to Source and releases it
  // when destroyed (so a chain frees itself from the outside in).
  TznFilterStream(TznStream* Source, bool OwnsSource);
  ~TznFilterStream() override;

  // Not available on a filter: raises ExInvalidStream.
  int64_t Write(const void* Buffer, int64_t Count) override;
  int32_t PeekByte() override;
  int32_t ReadByte() override;
  int64_t GetPosition() override;
  TznStream* GetBaseStream() override;
  TznStream* GetRootStream() override;
  int64_t GetSize() override { return 0; }
  void Reset() override;
  int64_t Seek(int64_t, uint16_t) override { return 0; }
  int64_t WriteString(std::string_view Text) override;
  // DecodeMode: the still-encoded bytes go to Target (result 0); otherwise
  // the encoder encodes the source into Target.
  int64_t Transfer(TznStream& Target, int64_t Count) override;
  plat::TStream* GetStream() override;
  void RestoreSource() override;
  int32_t ReadRawByte() override;
  virtual bool Authenticate(TznEncryptionSettings& Settings, const std::string& Password);

  bool GetDecodeMode() const { return DecodeMode; }
  void SetDecodeMode(bool Value) { DecodeMode = Value; }
  TznStream* GetSource() const { return Source; }
  TznDecode* GetDecoder() const { return Decoder.get(); }

 protected:
  bool DecodeMode = false;
  std::unique_ptr<TznEncode> Encoder;
  std::unique_ptr<TznDecode> Decoder;
  TznStream* Source;
  bool OwnsSource;
};

}  // namespace toolkit
