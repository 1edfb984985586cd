// The root of the document model: it owns the object-layer document, loads
// and saves it, and gives its catalog, information, viewer preferences and
// pages through the page tree. The elements of the model point back at it.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "PDElement.h"
#include "PDObjectLayer.h"

namespace plat {
class TStream;
}

namespace toolkit {

class TznPDPage;
class TznPD8bitFont;
class TznPDInheritedProperty;
struct TznPlacedField;

// The security asked for a save, and the permissions read on a load.
struct TznPDSecurity {
  bool Print = false, HighResPrint = false, Modify = false, Copy = false, Annotations = false, FormFill = false,
       Assembly = false, Accessibility = false;
  std::string OwnerPassword;
  std::string UserPassword;
  uint8_t Level = 1;  // 0 40-bit, 1 128-bit
  bool Enabled = false;
};

// "%PDF-1." and the digit and CR LF for 0..7, else "%PDF-1." alone.
std::string HeaderText(uint8_t Version);
// The producer written into documents this program saves.
extern const char* const kProducerText;

class TznPDPageTree : public TznPDElement {
 public:
  TznPDPageTree(TznPDDocument* Document_, TznPDDictionary* Pages, TznPDElement* Parent_);
  ~TznPDPageTree() override;

  int32_t GetCount();
  TznPDPage* GetPage(int32_t N);
  TznPDPage* InsertPage(int32_t Position, double Left, double Bottom, double Right, double Top);
  void DeletePage(int32_t N);
  TznPDPage* GetPageByObjNum(int32_t Num);
  bool IsModified() const { return Modified; }
  // The walk stopped at its bound on visits: pages past it are not listed.
  bool IsTruncated() {
    BuildPages();
    return Truncated;
  }
  void Update() override;

 private:
  void BuildPages();

  bool Built = false;
  bool Truncated = false;
  std::vector<std::unique_ptr<TznPDPage>> Pages;
  std::vector<std::pair<int32_t, int32_t>> PageRefs;
  int32_t NextPageId = 1;
  bool Modified = false;
};

class TznPDViewerPref : public TznPDElement {
 public:
  using TznPDElement::TznPDElement;
  void Update() override {}
  bool GetCenterWindow() { return Read(0, "CenterWindow"); }
  bool GetDisplayDocTitle() { return Read(1, "DisplayDocTitle"); }
  bool GetFitWindow() { return Read(2, "FitWindow"); }
  bool GetHideMenubar() { return Read(3, "HideMenubar"); }
  bool GetHideToolbar() { return Read(4, "HideToolbar"); }
  bool GetHideWindowUI() { return Read(5, "HideWindowUI"); }
  // Each setter writes its boolean entry and marks the catalog changed, so
  // that an incremental save carries it too.
  void SetCenterWindow(bool V) { Write(0, "CenterWindow", V); }
  void SetDisplayDocTitle(bool V) { Write(1, "DisplayDocTitle", V); }
  void SetFitWindow(bool V) { Write(2, "FitWindow", V); }
  void SetHideMenubar(bool V) { Write(3, "HideMenubar", V); }
  void SetHideToolbar(bool V) { Write(4, "HideToolbar", V); }
  void SetHideWindowUI(bool V) { Write(5, "HideWindowUI", V); }

 private:
  bool Read(int32_t Index, std::string_view Key);
  void Write(int32_t Index, std::string_view Key, bool Value);
  int8_t Answers[6] = {-1, -1, -1, -1, -1, -1};
};

class TznPDCatalog : public TznPDElement {
 public:
  TznPDCatalog(TznPDDocument* Document_, TznPDDictionary* Root);
  ~TznPDCatalog() override;
  TznPDPageTree* GetPageTree();
  TznPDDictionary* GetAcroForm();
  uint8_t GetPageLayout();
  void SetPageLayout(uint8_t Code);
  TznPDViewerPref* GetViewerPref();
  void Update() override;

 private:
  std::unique_ptr<TznPDPageTree> PageTree;
  std::unique_ptr<TznPDViewerPref> ViewerPref;
  uint8_t PageLayoutCode = 0;
};

class TznPDDocInfo : public TznObject {
 public:
  TznPDDocInfo(TznPDDocument* Document_, TznPDCatalog* Catalog_);
  std::string GetAuthor() { return Text(0, "Author"); }
  std::string GetCreator() { return Text(2, "Creator"); }
  std::string GetKeywords() { return Text(3, "Keywords"); }
  std::string GetProducer() { return Text(5, "Producer"); }
  std::string GetSubject() { return Text(6, "Subject"); }
  std::string GetTitle() { return Text(7, "Title"); }
  // "5/3/2024/ 14:7:9"; empty without the entry.
  std::string GetCreationDate() { return Date(1, "CreationDate"); }
  std::string GetModDate() { return Date(4, "ModDate"); }
  // The stored string as a wide text: a hex string of the file decoded, a
  // UTF-16 text read as such.
  std::u16string GetWide(std::string_view Key);
  void SetAuthor(const std::string& V) { Set("Author", V); }
  void SetCreationDate(const std::string& V) { Set("CreationDate", V); }
  void SetCreator(const std::string& V) { Set("Creator", V); }
  void SetKeywords(const std::string& V) { Set("Keywords", V); }
  void SetModDate(const std::string& V) { Set("ModDate", V); }
  void SetSubject(const std::string& V) { Set("Subject", V); }
  void SetTitle(const std::string& V) { Set("Title", V); }
  void SetProducer(const std::string& V) { Set("Producer", V); }
  void SetWide(std::string_view Key, const std::u16string& V);

 private:
  TznPDDictionary* Info(bool Make);
  std::string Text(int32_t Index, std::string_view Key);
  std::string Date(int32_t Index, std::string_view Key);
  void Set(std::string_view Key, const std::string& V);

  TznPDDocument* Document;
  TznPDCatalog* Catalog;
  std::string Cache[8];
};

class TznPDDocument : public TznObject {
 public:
  TznPDDocument();
  ~TznPDDocument() override;

  // A new object-layer document over Source (which must stay open). A
  // password the object layer refuses becomes ExPasswordRequired.
  void LoadFromStream(plat::TStream* Source, const std::string& Password, bool ReadNewest = true);
  // Writes the document: the pages are brought up to date and the tree
  // written flat. Options' flags: incremental, full.
  void SaveToStream(plat::TStream* Target, bool Incremental = false);
  void SetSecurity(const TznPDSecurity& Record, const std::string& Password_);

  TznPDBaseDoc* GetBaseDoc() const { return BaseDoc.get(); }
  bool IsLoaded() const { return BaseDoc->GetReader() != nullptr; }
  TznPDCatalog* GetCatalog() const { return Catalog.get(); }
  TznPDPage* GetPage(int32_t N);
  TznPDPage* GetPageByRef(int32_t ObjNum);
  int32_t GetPageCount();
  TznPDPage* InsertPage(int32_t Position, double Left, double Bottom, double Right, double Top);
  void DeletePage(int32_t N);
  // Places a form field of any kind (lengths in points) on page PageNo; a
  // signature field with a certificate makes the document sign itself on
  // saving. Returns the field's dictionary; nullptr when there is no such
  // page or the kind is not placed this way.
  TznPDDictionary* AddFormField(TznPlacedField& Field, int32_t PageNo);
  uint8_t GetPageLayout();
  void SetPageLayout(uint8_t Code);
  TznPDDocInfo* GetDocInfo();
  TznPDViewerPref* GetViewerPref();
  bool IsEncrypted() const { return Encrypted; }
  bool IsOwner() const { return BaseDoc && BaseDoc->HasOwnerAccess(); }
  uint8_t GetVersion() const { return Version; }
  int32_t GetLastObjNum() const;
  const TznPDSecurity& GetPermissions() const { return Permissions; }
  // Marks the document as changed by this program (its Producer is then
  // written on saving).
  void MarkChanged() { Changed = true; }

  // The folder of the CMap files composite fonts name; empty for none.
  const std::string& GetCMapFolder() const { return CMapFolder; }
  void SetCMapFolder(std::string Folder) { CMapFolder = std::move(Folder); }

  // Simple output fonts of the pages' text, by font description: their
  // dictionaries do not depend on the text drawn, so every page that draws
  // with one description shares one font object and one dictionary. Kept
  // until the document is saved or loaded again.
  std::shared_ptr<TznPD8bitFont> GetSharedFont(const std::string& Key) const;
  void KeepSharedFont(const std::string& Key, std::shared_ptr<TznPD8bitFont> Font);

 private:
  std::unique_ptr<TznPDBaseDoc> BaseDoc;
  std::unique_ptr<TznPDCatalog> Catalog;
  std::unique_ptr<TznPDDocInfo> DocInfo;
  std::unordered_map<std::string, std::shared_ptr<TznPD8bitFont>> SharedFonts;
  uint8_t Version = 0;
  std::string Password;
  bool Encrypted = false;
  bool Changed = false;
  TznPDSecurity Permissions;
  std::unique_ptr<TznEncryptionSettings> SaveSecurity;
  std::string CMapFolder;
};

}  // namespace toolkit
