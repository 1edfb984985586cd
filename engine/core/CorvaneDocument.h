// One whole PDF document in memory: the loaded bytes, the table of indirect
// objects (parsed on first use), the trailer, the page tree and the
// encryption state. Loading and object access live in CorvaneDocument.cpp,
// writing, the new-document skeleton and Info in CorvaneDocumentWriter.cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/core/CorvaneFileData.h"
#include "engine/core/CorvaneOCG.h"
#include "engine/core/CorvaneObjects.h"
#include "engine/core/CorvaneOwned.h"
#include "engine/core/CorvaneSecurity.h"
#include "platform/PlatStreams.h"

namespace engine {

class TPDFDocument;
class TPDFPageTree;
class TPDFFont;
class TPDFImage;
class TPDFByteSource;
class TPDFObjectHeaders;
class TPDFRunEnds;
struct TPDFRecoveredXRef;

// One cross-reference entry as the loader keeps it.
struct TPDFXRefItem {
  int32_t Number = 0;
  int32_t Generation = 0;
  int64_t Offset = 0;  // object header position in FileData; 0 for compressed objects
  bool InUse = false;
  int32_t StreamNumber = 0;  // compressed objects: the object stream holding it
  int32_t StreamIndex = 0;   // and the index inside it
  bool Compressed = false;
};

// One indirect object of a document.
class TPDFIndObj {
 public:
  TPDFDocument* Document = nullptr;
  int32_t Number = 0;
  int32_t Generation = 0;
  bool Parsed = false;
  TPDFObject* Value = nullptr;  // owned by the document's structure
  int64_t TextStart = 0;        // where its text lies in FileData
  int64_t TextLength = 0;
  bool Plain = false;  // strings and streams in clear
  bool Compressed = false;
  int32_t StreamNumber = 0;
  int32_t StreamIndex = 0;
  // Set while the object is being parsed, so that a Length or object
  // stream that leads back to the object resolves to nothing instead of
  // recursing.
  bool Resolving = false;
  // Its text was found neither at its offset nor by a scan of the file: the
  // null it reads as is no object of the file's own.
  bool Unreadable = false;
  // Made since the load (NewIndirect), not read from the file.
  bool Added = false;
};

// The decoded contents of one object stream, cached on first use.
class TPDFObjectStream {
 public:
  TPDFStream* Stream = nullptr;  // owned by the document's structure
  std::string Data;              // decoded stream data
  // (object number, offset from First) pairs of the stream's head.
  std::vector<std::pair<int32_t, int64_t>> Pairs;
  // Pairs' numbers, indexed on first lookup by number.
  std::unordered_map<int32_t, int64_t> ByNumber;
  int32_t First = 0;
  int32_t N = 0;
};

// A graphics state of one opacity, made once per document by the facade's
// transparency call and shared by every page that uses it.
struct TPDFTransparencyGS {
  int32_t Alpha = 100;  // opacity in percent
  std::string ResourceName;
  TPDFIndRef* Reference = nullptr;  // owned by the document's structure
};

class TPDFDocument {
 public:
  // Results of LoadFromStream.
  enum : int32_t { LoadOK = 0, LoadBadPassword = 1, LoadNotPDF = 2 };

  TPDFDocument();
  ~TPDFDocument();
  TPDFDocument(const TPDFDocument&) = delete;
  TPDFDocument& operator=(const TPDFDocument&) = delete;

  // Empties the document: no objects, an empty trailer, an empty page tree,
  // no security state.
  void Clear();

  // Reads the stream from its current position to its end and loads it.
  // 0 loaded; 1 the password opens the document neither as user nor as
  // owner; 2 not a readable PDF. A failed load leaves the document cleared.
  int32_t LoadFromStream(plat::TStream& Stream, const std::u16string& Password = {});
  // The same over bytes in memory.
  int32_t LoadFromBytes(std::string Bytes, const std::u16string& Password = {});
  // The same over a file, which the document keeps (owned) and reads from
  // while it lives: a long file is not copied into memory.
  int32_t LoadFromFile(std::unique_ptr<plat::TStream> File, const std::u16string& Password = {});

  // Object lookup by number (binary search over the sorted index).
  TPDFIndObj* FindIndObj(int32_t Number) const;
  // Parses the object on first use and decrypts it when needed.
  TPDFObject* GetObject(TPDFIndObj* IndObj);
  // The object of that number, or nullptr when there is none.
  TPDFObject* ObjectByNumber(int32_t Number);

  // Makes obj a new indirect object (highest number + 1, generation 0).
  TPDFIndObj* NewIndirect(TPDFObject* Obj);
  // The same, returning a new reference to it.
  TPDFIndRef* NewIndirectRef(TPDFObject* Obj);

  // The catalog; made (empty, indirect) when the trailer has none.
  TPDFDictionary* Root();
  // The catalog's Pages dictionary, or nullptr.
  TPDFDictionary* Pages();
  // The Info dictionary; made (empty, indirect) when missing.
  TPDFDictionary* Info();
  // Page number 1.. of the page whose Kids reference names the same object,
  // 0 when none.
  int32_t PageNumberOf(const TPDFIndRef* PageRef);
  // The key's value in Dict or the nearest ancestor through Parent, resolved;
  // nullptr when none has it. A Parent chain that loops ends at the repeat.
  TPDFObject* InheritedValue(TPDFDictionary* Dict, std::string_view Key);

  // Rotate of the current page (inherited), normalised to 0, 90, 180 or 270.
  int32_t CurrentPageRotation();
  // Sets Rotate of the current page: 1 done, 0 not a multiple of 90 or no page.
  int32_t SetCurrentPageRotation(int32_t Angle);
  void SetVersion(std::string_view Text) { Version.assign(Text); }

  // Optional content of the catalog's OCProperties.
  int32_t OCGroupCount();
  TPDFIndRef* OCGroup(int32_t Index);  // 1-based
  bool OCGroupState(const TPDFIndRef* Group);
  TVRXOCGStateList OCGroupStates();

  // Decoded data of the catalog's Metadata stream (Type Metadata, Subtype
  // XML); empty otherwise.
  std::string XMPText();

  // ---- writing (CorvaneDocumentWriter.cpp) ----

  // Writes the whole document as a new file with one classic
  // cross-reference table; false when writing failed.
  bool SaveToStream(plat::TStream& Stream);
  // Writes to a temporary file beside FileName and moves it over FileName
  // only when complete; false when anything failed (the target is then
  // untouched).
  bool SaveToFile(const std::u16string& FileName);
  // The whole file as bytes; empty when writing failed.
  std::string SaveToString();
  // Clears the document and builds a one-page document.
  bool NewDocumentSkeleton();
  // Sets an Info entry (as a PDF text string) and keeps the XMP packet in
  // step for the keys it carries.
  void SetInfo(std::string_view Key, const std::u16string& Value);
  void SetInfoRaw(std::string_view Key, std::string_view Bytes);
  // The trailer's ID array, made when missing.
  TPDFArray* GetID();
  // Stores an XMP packet as the catalog's Metadata stream (not for
  // encrypted documents).
  void SetXMP(const std::string& Text);
  // The header version the writer uses: Version when it is a valid version
  // text, else the lowest version that the document's encryption needs (1.4
  // at least).
  std::string HeaderVersion() const;

  // 0 not encrypted, 1 standard handler, 2 other handler.
  int32_t EncryptionStatus() const { return Security.EncryptionStatus(); }

  // ---- data ----

  std::unordered_set<int32_t> ObjectNumbers;  // numbers taken during a load; both emptied once the object table is made
  std::vector<TPDFXRefItem> XRefItems;
  std::vector<int64_t> SectionOffsets;
  std::unordered_map<int32_t, std::unique_ptr<TPDFObjectStream>> ObjectStreams;
  std::string Version;
  // The bytes loaded, or the file they are read from.
  TPDFFileData FileData;
  std::unique_ptr<TPDFStructure> Structure;
  std::vector<std::unique_ptr<TPDFIndObj>> IndirectObjects;
  // Object numbers of IndirectObjects in ascending order, and the position
  // of each in IndirectObjects.
  std::vector<int32_t> IndexNumbers;
  std::vector<int32_t> IndexPositions;
  TPDFDictionary* Trailer = nullptr;
  std::unique_ptr<TPDFPageTree> PageTree;
  // The content writer's images and fonts made for this document.
  std::vector<TOwned<TPDFImage>> Images;
  std::vector<TOwned<TPDFFont>> Fonts;
  std::vector<TPDFTransparencyGS> TransparencyStates;
  TPDFSecurityHandler Security;
  bool Linearized = false;
  // The cross-reference data was unusable and the object table was rebuilt
  // from the object headers in the file.
  bool Recovered = false;
  double UnitFactor = 1.0;

 private:
  int32_t LoadFileData(TPDFFileData Data, const std::u16string& Password);
  int32_t Load(const std::u16string& Password, bool Rebuild);
  bool LoadRecoveredXRef(const TPDFByteSource& Source);
  // Whether the file holds object Number: an in-use entry whose header
  // stands at its offset, a compressed entry, or its header anywhere.
  bool HoldsObject(int32_t Number);
  // Entries of object streams that the table cannot reach, taken from the
  // object headers in the file.
  void FindUnreachableObjectStreams();
  // Entries for objects the file holds that a damaged table leaves out.
  void PlaceUnlistedObjects(const std::unordered_set<int32_t>& Listed, int64_t TableLength, bool ListedTwice);
  // The record of a damaged entry (number, the offset its line gave) where
  // the object stands in the file; false when it stands nowhere.
  bool PlaceDamagedEntry(int32_t Number, int32_t Hint, TPDFXRefItem& Item);
  // Once loaded: the objects whose number no entry names, where their
  // headers stand (numbers new objects took are left), the first time a
  // reference to such a number is met. True when Number is one of them.
  bool TakeUnlistedObjects(int32_t Number);
  // The rule of the objects' own headers over this document's bytes.
  TPDFObjectHeaders& Headers();
  void ReadObjectTable();
  void RebuildIndex();
  void ParseIndObj(TPDFIndObj* IndObj);
  // Whether the reference names an object read from the file.
  bool NamesFileObject(const TPDFIndRef* Ref) const;
  // Replaces every reference inside Root (not followed) that names no
  // object of the file by null.
  void NullDanglingReferences(TPDFObject* Root);
  std::string ObjectText(TPDFIndObj* IndObj);
  std::string CompressedObjectText(TPDFIndObj* IndObj);
  TPDFObjectStream* ObjectStreamCache(TPDFStream* Stream, int32_t Number);
  bool FindStreamData(const std::string& Text, size_t DictEnd, TPDFDictionary* Dict,
                      std::string& Data);
  // For an object not yet parsed whose text is a stream of
  // kMinPassedStreamBytes or more: its dictionary parsed into Scratch as
  // ParseIndObj would parse it (Length set to the data's), and where the
  // data lies in FileData, without reading the data. False for any other
  // object (ParseIndObj reads it then).
  bool LargeStreamPlace(TPDFIndObj* IndObj, TPDFStructure& Scratch, TPDFDictionary*& Dict, int64_t& DataAt,
                        int64_t& DataLength);
  // LargeStreamPlace for an object whether parsed or not, the dictionary
  // parsed into Into (released there when the place is not settled).
  bool LargeStreamHead(TPDFIndObj* IndObj, TPDFStructure& Into, TPDFDictionary*& Dict, int64_t& DataAt,
                       int64_t& DataLength);
  // What the structure's OnUnreadStreamDictionary gives: a long stream's
  // dictionary read once into UnreadHeads_, its data left in the file.
  TPDFDictionary* UnreadStreamDictionary(int32_t Number);
  void ReadLinearization();
  void MakePageTree();
  // A page tree of every page object in the file, under the catalog, when
  // its own tree is missing or leads to no page. False when none is found.
  bool RecoverPageTree();
  // Points every Contents entry of a page that names no stream (an object
  // that cannot be read, or none at all) at one new empty stream, so that
  // a saved file holds content streams only.
  void MendPageContents();
  TPDFDictionary* CurrentPage();
  std::string MakeIDString() const;

  int32_t ResolveDepth_ = 0;  // nesting of object parses in progress
  // Dictionaries of long streams looked at without reading their data, by
  // object number (nullptr: not such a stream), in a structure of their
  // own whose references resolve into the document.
  std::unique_ptr<TPDFStructure> UnreadHeads_;
  std::unordered_map<const TPDFIndObj*, TPDFDictionary*> UnreadDictionaries_;
  // Where objects stand by their headers, the file scanned the first time
  // an object is not where its entry says.
  std::unique_ptr<TPDFObjectHeaders> Headers_;
  // Where the junk before an object's number ends, for objects whose text
  // does not open with their header: each damaged run is read once.
  std::unique_ptr<TPDFRunEnds> LooseJunk_;
  // Numbers that entries of the loaded file name (free ones among them)
  // without an object of the document: a reference to one of them names
  // no object, while one to a number no entry names is looked for by its
  // header.
  std::unordered_set<int32_t> ListedWithoutObject_;
  bool UnlistedTaken_ = false;  // TakeUnlistedObjects ran
  // The last load found no catalog with a page tree through the trailer's
  // Root (its page list was made of the page objects).
  bool CatalogLost_ = false;
  bool RelocateIndObj(TPDFIndObj* IndObj);
};

// Where an object's value starts in Text, the text read at its table
// offset, when Text opens with the header of object Number, as the document
// loader accepts it: damage before and between the numbers passed over,
// then "obj" and a delimiter. Any generation is accepted: the header's is
// the object's (Generation gets it, 65535 and below). npos otherwise. The
// streaming reader accepts headers the same.
size_t PDFLooseObjectHeader(std::string_view Text, int32_t Number, int32_t* Generation = nullptr);
// Where the value of object Number starts in Text, the whole text read for
// it, as every engine reader takes it: a sound header first (whatever stands
// before its number on the line, such as a long run of zeros), else a loose
// one. Generation gets the header's generation; npos when neither is there.
size_t PDFObjectBodyStart(std::string_view Text, int32_t Number, int32_t* Generation = nullptr);

// Where the "stream" keyword stands when it follows a dictionary that ends
// at DictEnd in Text (blanks and comments between); npos otherwise. A
// "stream" further on belongs to something else: a string, or the next
// object when a damaged table leaves no offset between the two.
size_t PDFStreamKeywordAfter(std::string_view Text, size_t DictEnd);

// Length of the stream data that starts at start in an object's text whose
// dictionary gives length (nullptr: no usable Length), as the document
// loader reads it: a Length that is too short grows up to "endstream", one
// past the object's text (any number beyond 32 bits) ends at the last
// "endstream" near its end, one that runs into or past "endstream" within
// the text ends at the line end before it (as no Length does), a negative
// one counts as 0. npos when no
// "endstream" closes the data. The streaming reader reads streams the same.
size_t PDFDocumentStreamDataLength(std::string_view Text, size_t start, const TPDFNumeric* length);

// The same for an object whose text, too long to be read whole, lies in
// source up to textEnd, its data starting at dataAt: only the bytes around
// where Length ends are read. -1 where that does not settle it (no usable
// Length, one past the text or running into "endstream", "endstream"
// further on than a few bytes): the whole text must be read then.
int64_t PDFStreamDataLengthAround(const TPDFByteSource& source, int64_t dataAt, int64_t textEnd,
                                  const TPDFNumeric* length);

}  // namespace engine
