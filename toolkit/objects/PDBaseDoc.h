// The document of the toolkit's object layer: loads a PDF source with a
// password, answers objects by number (the objects in memory first, then
// the file), gives the catalog, Info, Encrypt and trailer dictionaries,
// registers new objects and saves through the writer. Every object it hands
// out belongs to it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "EncryptionSettings.h"
#include "PDEnvelope.h"
#include "PDBaseObject.h"

namespace plat {
class TStream;
}

namespace toolkit {

class TznPDArray;
class TznPDCollection;
class TznPDDictionary;
class TznPDReader;
class TznPDWriter;

class ExBadRootObj : public EPressane {
 public:
  ExBadRootObj() : EPressane("Catalog not found") {}
};

class ExNoPageTreeObj : public EPressane {
 public:
  ExNoPageTreeObj() : EPressane("No Page Entry in Catalog") {}
};

// A save that cannot be done as asked; the message says why.
class ExSaveRefused : public EPressane {
 public:
  explicit ExSaveRefused(const std::string& Why) : EPressane(Why) {}
};

struct TznPDSaveOptions {
  // Written at the start of a full save.
  std::string Header = "%PDF-1.4\r\n";
  // Append the save to a copy of the source, writing only modified objects.
  bool Incremental = false;
  // Write the header and the whole document.
  bool FullRewrite = true;
  // Stored for the document model; this layer does not read them.
  bool Flags[6] = {};
};

// What the last load and save found worth telling.
struct TznPDReport {
  // The cross-reference data was damaged and was rebuilt from the objects.
  bool Rebuilt = false;
  // References whose target could not be had: written as null, or left out
  // of a Kids or Contents array.
  std::vector<int32_t> MissingReferences;
  // An incremental save found nothing modified and wrote the source as is.
  bool NothingChanged = false;
};

class TznPDBaseDoc : public TznObject {
 public:
  TznPDBaseDoc();
  ~TznPDBaseDoc() override;
  TznPDBaseDoc(const TznPDBaseDoc&) = delete;
  TznPDBaseDoc& operator=(const TznPDBaseDoc&) = delete;

  // Source stays the caller's and must outlive the document. Raises
  // ExInvalidPassword, ExUnsupportedEncryption and the reader's errors.
  void LoadFromStream(plat::TStream* Source, const std::string& Password, bool LatestRevision = true);
  // Writes the document; the objects in memory are dropped afterwards.
  void SaveToStream(plat::TStream* Target);

  // The object numbered ObjNum, or nullptr. Not owning. An object whose
  // value is a reference is the object that reference names, through any
  // number of them; one that names no object, or leads back to itself, is
  // nullptr (read as null).
  virtual TznPDBaseObject* GetObject(int32_t ObjNum);
  // Registers an indirect object under its number; the document owns it.
  void AddObject(TznPDBaseObjectPtr Obj);
  // A number for a new indirect object: one above the highest in use.
  int32_t NewObjectNumber();
  bool IsObjectWritten(int32_t ObjNum);

  // The trailer's Root; ExBadRootObj / ExNoPageTreeObj when unusable.
  TznPDDictionary* GetCatalog();
  // The Info dictionary, made (with a Producer) when the file has none:
  // callers ask for it when they mean to write into it.
  TznPDDictionary* GetInfo();
  // The Info dictionary when the file has one, else nullptr.
  TznPDDictionary* FindInfo();
  TznPDDictionary* GetEncrypt();
  TznPDDictionary* GetTrailer();
  void GetFileID(std::string& ID1, std::string& ID2);
  void SetFileID(const std::string& ID1, const std::string& ID2);

  bool IsEncrypted() const { return Encrypted; }
  bool HasOwnerAccess() const { return OwnerAccess; }
  TznPDReader* GetReader() const { return Reader.get(); }
  // The key of the loaded file once its password was accepted.
  const TznEncryptionSettings* GetReadSettings() const { return ReadSettings.get(); }
  TznEncryptionSettings* GetEncryptionSettings() const { return SaveSettings.get(); }
  // Replaces the save settings; nullptr is ignored.
  void SetEncryptionSettings(std::unique_ptr<TznEncryptionSettings> Settings);
  TznPDSaveOptions GetSaveOptions() const { return SaveOptions; }
  void SetSaveOptions(const TznPDSaveOptions& Options) { SaveOptions = Options; }
  TznPDCollection* GetCollection();
  int32_t GetEncryptNum() const { return EncryptNum; }
  int32_t GetInfoNum() const { return InfoNum; }
  int32_t GetCatalogNum() const { return CatalogNum; }
  TznPDReport& GetReport() { return Report; }
  // The writer's Encrypt dictionary of a save that encrypts afresh.
  void SetEncrypt(TznPDDictionary* Dictionary, int32_t Num);

  bool SignOnSave = false;
  // The signature a save with SignOnSave applies, and the certificate to
  // sign with (read from the signature's file when none is set).
  TznSignature& GetSignature() { return Signature; }
  void SetSigningCertificate(TznSigningCertificatePtr Certificate) { SigningCertificate = std::move(Certificate); }
  TznSigningCertificate* GetSigningCertificate() const { return SigningCertificate.get(); }
  // The byte ranges of the last signed save.
  int64_t SignedByteRange[4] = {0, 0, 0, 0};

 private:
  enum class TznPageTreeState { HasPages, Empty, Broken };

  bool ReadEncryption();
  // Raises ExInvalidPassword when Password opens neither way.
  void Authenticate(const std::string& Password);
  // Whether the catalog's page tree leads to a page, is an empty root, or
  // leads nowhere (missing, cyclic or unresolvable nodes).
  TznPageTreeState PageTreeState();
  // A page tree that lists no page or leads nowhere: the page objects the
  // table gives are listed under a new root node (a catalog is made when
  // the trailer leads to none); where it gives none, the table is rebuilt
  // from a scan of the file first.
  void RecoverPages();
  // The catalog, or the Root dictionary that lacks Pages; nullptr when the
  // trailer leads to no dictionary.
  TznPDDictionary* CatalogForRecovery();
  // The page objects, in file order, kept by the document.
  std::vector<TznPDDictionary*> PageObjects(const TznPDDictionary* Catalog_);
  void DropObjects();
  // GetObject with the numbers whose references are being followed.
  TznPDBaseObject* Resolve(int32_t ObjNum, std::vector<int32_t>& Following);

  std::unique_ptr<TznPDReader> Reader;
  std::unique_ptr<TznPDCollection> Collection;
  // Objects of the file whose value is a reference, by the number of the
  // object they lead to.
  std::unordered_map<int32_t, int32_t> Aliases;
  TznPDSaveOptions SaveOptions;
  std::unique_ptr<TznEncryptionSettings> ReadSettings;
  std::unique_ptr<TznEncryptionSettings> SaveSettings;
  bool OwnerAccess = false;
  std::unique_ptr<TznPDDictionary> Trailer;
  TznPDDictionary* Catalog = nullptr;
  TznPDDictionary* Encrypt = nullptr;
  TznPDDictionary* Info = nullptr;
  int32_t InfoNum = -1;
  int32_t CatalogNum = -1;
  int32_t EncryptNum = -1;
  bool Encrypted = false;
  TznPDReport Report;
  TznSignature Signature;
  TznSigningCertificatePtr SigningCertificate;
};

// Whether a leaf of the page tree (a kid without Kids of its own) is a page:
// one typed Page or without a Type, or one whose Type no other kind of
// object carries (a damaged Type, as other readers take it); never the
// catalog nor a dictionary typed as another kind of object (a font, an
// annotation) that a wrong reference put there.
bool IsPageLeaf(const TznPDDictionary& Leaf, const TznPDBaseDoc* Doc);

// Numbers in a Kids array are references that lost their "R": a positive
// whole number and the generation after it (0 when none follows) become a
// reference in their place, once per object they name; a pair naming an
// object the array already lists, or one the walk has already reached
// (Reached, when given), is dropped. One pass over the array. True when Kids
// changed.
bool RepairKidNumbers(TznPDArray& Kids, const std::unordered_set<int32_t>* Reached = nullptr);

}  // namespace toolkit
