// Writes a loaded document to a stream: a complete new file, or an
// incremental update appended to a copy of its source. Objects are numbered
// afresh through a table of the writer's own; the trailer, the file ID and,
// when the save encrypts, the Encrypt dictionary are prepared here.
#pragma once

#include <memory>

#include "PDDictionary.h"
#include "PDXRef.h"

namespace plat {
class TStream;
}

namespace toolkit {

class TznPDBaseDoc;

class TznPDWriter : public TznObject {
 public:
  explicit TznPDWriter(TznPDBaseDoc* Document_) : Document(Document_) {}
  ~TznPDWriter() override;

  // ExInvalidStream for a nil Target or a document that was not loaded;
  // ExSaveRefused for a save the document cannot make as asked.
  void WriteToStream(plat::TStream* Target);
  TznPDXRef* GetXRef() const { return XRef.get(); }
  // The Encrypt dictionary to write, or nullptr when the save does not
  // encrypt. Needs the key material, which WriteToStream prepares first.
  TznPDDictionary* PrepareEncryptDictionary();

 private:
  void PrepareEncryption(bool Incremental);
  void PrepareFileID();
  void EnsurePageTree();
  void RepairPageTree();
  void RepairContents(TznPDDictionary& Page);

  TznPDBaseDoc* Document;
  std::unique_ptr<TznStream> Out;
  std::unique_ptr<TznPDXRef> XRef;
  // The key material came from the loaded file and stays as it was.
  bool KeepsFileEncryption = false;
};

}  // namespace toolkit
