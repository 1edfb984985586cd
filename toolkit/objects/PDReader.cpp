/*
 * Loads a source's cross-reference table, then fetches objects by number through it and hands out
 * trailer copies; both give null before Load.
 */
#include "PDReader.h"

#include "StreamExceptions.h"

namespace toolkit {

TznPDReader::~TznPDReader() {
  // The table was given a raw pointer to FileStream, so it goes first.
  XRef.reset();
  FileStream.reset();
}

bool TznPDReader::Load(plat::TStream* Source_, bool LatestRevision) {
  if (!Source_) throw ExInvalidStream();
  XRef.reset();
  Source = Source_;
  FileStream = std::make_unique<TznFileStream>(Source, 0, 0, false);
  XRef = std::make_unique<TznPDXRef>(Document, FileStream.get());
  return XRef->Load(LatestRevision);
}

TznPDBaseObjectPtr TznPDReader::GetObject(int32_t ObjNum) {
  if (!XRef) return nullptr;
  TznPDBaseObjectPtr obj = XRef->FetchObject(ObjNum);
  if (!obj || obj->IsError()) return nullptr;
  obj->SetWritten(false);
  return obj;
}

std::unique_ptr<TznPDDictionary> TznPDReader::GetTrailer() const {
  if (!XRef || !XRef->GetTrailer()) return nullptr;
  // The caller owns the clone; the table keeps its own trailer.
  return std::unique_ptr<TznPDDictionary>(static_cast<TznPDDictionary*>(XRef->GetTrailer()->Clone().release()));
}

}  // namespace toolkit
