// A stream object: a dictionary joined with a byte stream of the toolkit.
// The data stream is shared by reference count; the dictionary is owned.
#pragma once

#include <memory>
#include <string_view>

#include "PDBaseDoc.h"
#include "PDBaseObject.h"
#include "PDDictionary.h"
#include "Stream.h"

namespace toolkit {

class TznPDStream : public TznPDBaseObject {
 public:
  // Takes over the caller's reference to Data and the ownership of Dictionary.
  TznPDStream(TznStream* Data, std::unique_ptr<TznPDDictionary> Dictionary);
  TznPDStream(TznStream* Data, std::unique_ptr<TznPDDictionary> Dictionary, int32_t ObjNum_, int32_t GenNum_,
              bool Encoded);
  ~TznPDStream() override;
  // No data, no dictionary; Assign fills it on Document.
  static std::unique_ptr<TznPDStream> CreateForDoc(TznPDBaseDoc* Document);
  static std::unique_ptr<TznPDStream> Create(TznStream* Data, std::unique_ptr<TznPDDictionary> Dictionary) {
    return std::make_unique<TznPDStream>(Data, std::move(Dictionary));
  }
  static std::unique_ptr<TznPDStream> CreateIndirect(TznStream* Data, std::unique_ptr<TznPDDictionary> Dictionary,
                                                     int32_t ObjNum_, int32_t GenNum_, bool Encoded) {
    return std::make_unique<TznPDStream>(Data, std::move(Dictionary), ObjNum_, GenNum_, Encoded);
  }

  bool IsStream() const override { return true; }
  // The same data (one more reference), a clone of the dictionary.
  TznPDBaseObjectPtr Clone() const override;
  // Shares the innermost stream of Source's data chain (Source's encoded
  // bytes, so Encoded becomes true) and copies its dictionary.
  void Assign(const TznPDBaseObject& Source) override;

  TznStream* GetStream() const { return Data; }
  TznPDDictionary* GetDictionary() const { return Dictionary.get(); }
  // Takes ownership of Dictionary and frees the previous one.
  void SetDictionary(std::unique_ptr<TznPDDictionary> Dictionary_) { Dictionary = std::move(Dictionary_); }
  bool IsEncoded() const { return Encoded; }
  void SetEncoded(bool Value) { Encoded = Value; }
  TznPDBaseDoc* GetDocument() const { return Document; }

  // -1 at the end, or without data.
  int32_t ReadByte();
  // Rewinds the data; any failure becomes ExInvalidStream.
  void Reset();
  int64_t WriteString(std::string_view Text);
  // Appends bytes to the data (the object's own serialisation is the
  // inherited Write).
  using TznPDBaseObject::Write;
  int64_t Write(const void* Buffer, int64_t Count);

 private:
  TznStream* Data;
  std::unique_ptr<TznPDDictionary> Dictionary;
  TznPDBaseDoc* Document = nullptr;
  bool Encoded = false;
};

}  // namespace toolkit
