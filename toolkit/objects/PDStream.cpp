/*
 * Pairs a reference-counted data stream with its dictionary and forwards reads, writes and resets
 * to that stream, acting as empty when there is none.
 */
#include "PDStream.h"

#include "StreamExceptions.h"

namespace toolkit {

// Takes over the caller's reference to Data_ without adding one; the destructor gives it back.
TznPDStream::TznPDStream(TznStream* Data_, std::unique_ptr<TznPDDictionary> Dictionary_)
    : TznPDBaseObject(-1, -1), Data(Data_), Dictionary(std::move(Dictionary_)) {}

TznPDStream::TznPDStream(TznStream* Data_, std::unique_ptr<TznPDDictionary> Dictionary_, int32_t ObjNum_,
                         int32_t GenNum_, bool Encoded_)
    : TznPDBaseObject(ObjNum_, GenNum_), Data(Data_), Dictionary(std::move(Dictionary_)), Encoded(Encoded_) {}

TznPDStream::~TznPDStream() { ReleaseStream(Data); }

std::unique_ptr<TznPDStream> TznPDStream::CreateForDoc(TznPDBaseDoc* Document_) {
  auto stream = std::make_unique<TznPDStream>(nullptr, nullptr);
  stream->Document = Document_;
  return stream;
}

TznPDBaseObjectPtr TznPDStream::Clone() const {
  // The copy shares this very stream, read position included, so it needs a reference of its own;
  // the dictionary is duplicated.
  if (Data) Data->AddRef();
  std::unique_ptr<TznPDDictionary> dictionary;
  if (Dictionary) dictionary.reset(static_cast<TznPDDictionary*>(Dictionary->Clone().release()));
  return CreateIndirect(Data, std::move(dictionary), ObjNum, GenNum, false);
}

void TznPDStream::Assign(const TznPDBaseObject& Source) {
  TznPDBaseObject::Assign(Source);
  auto* s = dynamic_cast<const TznPDStream*>(&Source);
  if (!s || s == this) return;
  // The innermost stream is held by reference, so it outlives Source's chain.
  TznStream* base = s->Data ? s->Data->GetBaseStream() : nullptr;
  // Taken before the release: if both objects share this base, releasing Data first could destroy
  // it.
  if (base) base->AddRef();
  ReleaseStream(Data);
  Data = base;
  Encoded = true;
  // Bound to this object's Document, not Source's, and left empty when Source has no dictionary.
  auto dictionary = TznPDDictionary::Create(Document);
  if (s->Dictionary) dictionary->Assign(*s->Dictionary);
  Dictionary = std::move(dictionary);
}

int32_t TznPDStream::ReadByte() { return Data ? Data->ReadByte() : -1; }

void TznPDStream::Reset() {
  if (!Data) return;
  try {
    // A standard exception from the chain surfaces as ExInvalidStream, whatever its own type.
    Data->Reset();
  } catch (const std::exception&) {
    throw ExInvalidStream();
  }
}

int64_t TznPDStream::WriteString(std::string_view Text) { return Data ? Data->WriteString(Text) : 0; }

int64_t TznPDStream::Write(const void* Buffer, int64_t Count) { return Data ? Data->Write(Buffer, Count) : 0; }

}  // namespace toolkit
