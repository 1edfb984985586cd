// Ties one source stream, the buffered file window over it and its
// cross-reference table together for the document core.
#pragma once

#include <memory>

#include "FileStream.h"
#include "PDXRef.h"

namespace plat {
class TStream;
}

namespace toolkit {

class TznPDBaseDoc;

class TznPDReader : public TznObject {
 public:
  explicit TznPDReader(TznPDBaseDoc* Document_) : Document(Document_) {}
  ~TznPDReader() override;

  // Source stays the caller's and must outlive the reader. Returns whether
  // the cross-reference data read as it was (false after a rebuild).
  bool Load(plat::TStream* Source, bool LatestRevision);
  // The object, or nullptr when it cannot be had; the caller owns it.
  TznPDBaseObjectPtr GetObject(int32_t ObjNum);
  // A clone of the trailer, or nullptr.
  std::unique_ptr<TznPDDictionary> GetTrailer() const;
  plat::TStream* GetSourceStream() const { return Source; }
  TznPDXRef* GetXRef() const { return XRef.get(); }

 private:
  std::unique_ptr<TznPDXRef> XRef;
  std::unique_ptr<TznFileStream> FileStream;
  plat::TStream* Source = nullptr;
  TznPDBaseDoc* Document;
};

}  // namespace toolkit
