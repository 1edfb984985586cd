/*
 * Forwards its calls to three parts: reads go to Decoder, encoding to Encoder, and questions of
 * position or origin to Source. A derived class fills in Decoder and Encoder; where one is absent,
 * reads give -1 and encoding gives 0.
 */
#include "FilterStream.h"

#include "StreamExceptions.h"

namespace toolkit {

TznFilterStream::TznFilterStream(TznStream* Source_, bool OwnsSource_) : Source(Source_), OwnsSource(OwnsSource_) {}

TznFilterStream::~TznFilterStream() {
  // Both may hold a plain pointer to Source, so they go before the reference to it is given up.
  Encoder.reset();
  Decoder.reset();
  if (OwnsSource) ReleaseStream(Source);
}

int64_t TznFilterStream::Write(const void*, int64_t) { throw ExInvalidStream(); }

int32_t TznFilterStream::PeekByte() { return Decoder ? Decoder->PeekByte() : -1; }

int32_t TznFilterStream::ReadByte() { return Decoder ? Decoder->ReadByte() : -1; }

// This counts in the source's bytes, and a decoder that reads ahead has moved it past the byte
// last handed out.
int64_t TznFilterStream::GetPosition() { return Source ? Source->GetPosition() : -1; }

TznStream* TznFilterStream::GetBaseStream() { return Source ? Source->GetBaseStream() : this; }

TznStream* TznFilterStream::GetRootStream() { return Source ? Source->GetRootStream() : this; }

void TznFilterStream::Reset() {
  if (Decoder) Decoder->Reset();
}

int64_t TznFilterStream::WriteString(std::string_view Text) {
  return Encoder ? Encoder->WriteString(Text, static_cast<int64_t>(Text.size())) : 0;
}

int64_t TznFilterStream::Transfer(TznStream& Target, int64_t Count) {
  if (DecodeMode) {
    if (Decoder) Decoder->CopyEncoded(Target, Count);
    return 0;
  }
  return Encoder ? Encoder->Encode(Target, Count) : 0;
}

plat::TStream* TznFilterStream::GetStream() { return Source ? Source->GetStream() : nullptr; }

void TznFilterStream::RestoreSource() {
  if (Source) Source->RestoreSource();
}

// The Flate and LZW decoders answer with decompressed bytes that have not passed their predictor.
int32_t TznFilterStream::ReadRawByte() { return Decoder ? Decoder->ReadRawByte() : -1; }

bool TznFilterStream::Authenticate(TznEncryptionSettings& Settings, const std::string& Password) {
  return Decoder ? Decoder->Authenticate(Settings, Password) : false;
}

}  // namespace toolkit
