/*
 * Creates numbered objects and hands them to the document, and converts between objects, numbers
 * and references for the rest of the model. The creating functions draw a number first, register
 * the object and return a plain pointer, which stays owned by the document.
 */
#include "PDObjectLayer.h"

#include <algorithm>

#include "platform/PlatStreams.h"

namespace toolkit {

int32_t NewIndirectNumber(TznPDBaseDoc& Document) {
  const int32_t num = Document.NewObjectNumber();
  // A number below 1 means the document could not supply one; throwing here keeps an unnumbered
  // object from being registered.
  if (num < 1) throw EPressane("No document loaded");
  return num;
}

TznPDDictionary* CreateIndirectDictionary(TznPDBaseDoc& Document, std::unique_ptr<TznPDIndirectRef>* Ref) {
  const int32_t num = NewIndirectNumber(Document);
  auto dict = TznPDDictionary::CreateIndirect(num, 0, &Document);
  // Taken before the move, after which the local pointer is empty.
  TznPDDictionary* result = dict.get();
  Document.AddObject(std::move(dict));
  if (Ref) *Ref = TznPDIndirectRef::Create(num, 0);
  return result;
}

TznPDStream* CreateIndirectStream(TznPDBaseDoc& Document, TznStream* Data, std::unique_ptr<TznPDDictionary> Dictionary,
                                  bool AlreadyEncoded, std::unique_ptr<TznPDIndirectRef>* Ref) {
  // The data is freed should no number be left for the stream.
  std::unique_ptr<TznStream> data(Data);
  const int32_t num = NewIndirectNumber(Document);
  if (!Dictionary) Dictionary = TznPDDictionary::Create(&Document);
  // Ownership of the data passes to the stream here, once a number is certain.
  auto stream = TznPDStream::CreateIndirect(data.release(), std::move(Dictionary), num, 0, AlreadyEncoded);
  stream->SetModified(true);
  TznPDStream* result = stream.get();
  Document.AddObject(std::move(stream));
  if (Ref) *Ref = TznPDIndirectRef::Create(num, 0);
  return result;
}

TznStream* MemoryDataStream(std::string_view Bytes) {
  auto* platform = new plat::TMemoryStream();
  platform->SetBytes(std::string(Bytes));
  // The length is given separately and must match the bytes just copied.
  return new TznMemoryStream(platform, 0, static_cast<int64_t>(Bytes.size()), false, true);
}

TznPDDictionary* DictionaryOf(TznPDBaseObject* Obj) {
  if (!Obj) return nullptr;
  if (Obj->IsDictionary()) return static_cast<TznPDDictionary*>(Obj);
  // Lets callers treat a stream and a plain dictionary alike.
  if (Obj->IsStream()) return static_cast<TznPDStream*>(Obj)->GetDictionary();
  return nullptr;
}

// Value is untouched when false is returned, so a caller may preset a default.
bool NumberValue(const TznPDBaseObject* Obj, double& Value) {
  if (!Obj) return false;
  if (Obj->IsInteger()) {
    Value = static_cast<const TznPDInteger*>(Obj)->GetValue();
    return true;
  }
  if (Obj->IsReal()) {
    Value = static_cast<const TznPDReal*>(Obj)->GetValue();
    return true;
  }
  return false;
}

// Obj must not be null and should already have its object number: the reference names the object
// by number and does not hold it.
std::unique_ptr<TznPDIndirectRef> RefOf(const TznPDBaseObject* Obj) {
  return TznPDIndirectRef::Create(Obj->GetObjNum(), std::max(Obj->GetGenNum(), 0));
}

std::unique_ptr<TznPDArray> Numbers(TznPDBaseDoc& Base, std::initializer_list<double> Values) {
  auto a = TznPDArray::Create(&Base);
  for (double v : Values) a->Add(TznPDReal::Create(v));
  return a;
}

}  // namespace toolkit
