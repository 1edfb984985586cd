// Object-at-a-time access to a PDF file: the header, the cross-reference
// chain and the trailers are read when the reader is made; every object is
// read from the stream and parsed only when it is asked for. The merge and
// the page copy read their inputs through it, so memory follows the objects
// in use rather than the size of the file.
//
// TSmartPDFInfo / TSmartPDFCrypt tell whether the file is encrypted, check a
// password with the shared standard security handler and decrypt object
// streams as the reader loads them.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/core/CorvaneObjects.h"
#include "engine/core/CorvaneSecurity.h"
#include "engine/core/CorvaneXRef.h"

namespace plat {
class TStream;
}

namespace engine {

class TSmartPDFReader;

// Fired once PrepareTrailer made a new file identifier for a trailer that had
// none.
using TSmartDocumentIDEvent = std::function<void(TSmartPDFReader* sender)>;
// Fired when an object stream of an encrypted file is first loaded, before
// its data is decoded: the handler may decrypt the stream in place.
using TSmartObjectStreamEvent =
    std::function<void(TSmartPDFReader* sender, int32_t streamNumber, TPDFStream* stream)>;

// One cross-reference entry. Kind 'n': Value1 byte offset, Value2
// generation. 'c': Value1 number of the holding object stream, Value2 index
// inside it. 'f': Value1 next free number, Value2 generation. 0: no section
// filled the entry.
struct TSmartXRefEntry {
  int32_t Number = 0;
  int32_t Value1 = 0;
  int32_t Value2 = 0;
  char Kind = 0;
};

// The cross-reference facts of a file, kept by a caller that wrote the file
// and reads it again unchanged, so that the reader need not parse a long
// chain of cross-reference sections.
struct TSmartReaderTable {
  std::string Version;
  int32_t Length = 0;                    // highest object number + 1
  std::vector<TSmartXRefEntry> Entries;  // in-use entries; a later one of a number wins
  std::vector<int64_t> Offsets;          // objects and sections, ascending
  std::string Trailer;                   // the newest trailer's text
};

// The table of a file whose cross-reference is one classic section (its
// subsections in rising order, the first from number 0) of well-formed
// 20-byte lines, with a trailer that names no other section and no Size
// past the table (as a page copy writes it): its in-use entries only,
// their objects' headers checked. A one-page document that keeps the
// numbers of a long file lists every number of that file, or the runs of
// numbers it writes; read this way it costs what its own objects cost, not
// what the file's numbering does, and its gaps need no scan of the file.
// False when the file is laid out otherwise: it is then read as any other.
bool SmartOneSectionTable(plat::TStream& stream, TSmartReaderTable& table);

class TSmartPDFReader {
 public:
  enum : uint8_t { StatusReady = 0, StatusNoHeader = 1, StatusNoXRef = 2 };

  // Reads the header, the cross-reference chain and the trailers at once;
  // test Status afterwards. The stream must be seekable and outlive the
  // reader; it is not owned.
  explicit TSmartPDFReader(plat::TStream& stream);
  // Takes the table instead of reading the file's cross-reference sections.
  // The caller vouches that it describes the stream's file as it stands.
  TSmartPDFReader(plat::TStream& stream, const TSmartReaderTable& table);
  ~TSmartPDFReader();
  TSmartPDFReader(const TSmartPDFReader&) = delete;
  TSmartPDFReader& operator=(const TSmartPDFReader&) = delete;

  // Header version ("1.4"); empty when no header was found or its version
  // is no number.
  std::string Version;
  // 0 ready, 1 no usable header, 2 no cross-reference data or no trailer.
  uint8_t Status = StatusNoHeader;
  // The newest trailer has an Encrypt entry (see NamesEncryption).
  bool Encrypted = false;
  // Some section was a cross-reference stream.
  bool HasXRefStream = false;
  // The cross-reference data was unusable and the table was rebuilt from the
  // object headers in the file.
  bool Recovered = false;
  // Trailer of the section startxref points at (lives in Structure()).
  TPDFDictionary* NewestTrailer = nullptr;

  TSmartDocumentIDEvent OnDocumentIDCreated;
  TSmartObjectStreamEvent OnObjectStreamLoaded;

  // True when trailer's Encrypt is a dictionary or a reference, as the
  // document loader takes it; any other value (damage) encrypts nothing.
  static bool NamesEncryption(const TPDFDictionary* trailer);

  // The reader's own structure: objects read without a caller structure and
  // every trailer live here until the reader is destroyed. References inside
  // it resolve through GetObject(number, nullptr).
  TPDFStructure& Structure() { return *Structure_; }

  // With a structure: a fresh parse of the object into it (owned there, not
  // cached). Without: the object through the cache, owned by the reader.
  // nullptr when the number names no object.
  TPDFObject* GetObject(int32_t number, TPDFStructure* structure);
  // The text of an uncompressed object between "obj" and "endobj" exactly
  // as the file holds it, when it can be copied byte for byte into a new
  // file: it ends in "endobj", and a stream's Length is a direct number that
  // matches its data. False otherwise (the object must then be parsed).
  bool RawObjectText(int32_t number, std::string& text);
  // Where the data of a large stream of the file lies: an object in use
  // (not in an object stream) of kMinPassedStreamBytes or more, whose data
  // GetObject would find without reading all of it (a Length that holds,
  // or falls a little short of "endstream"). Its dictionary is parsed into
  // structure as GetObject parses it (references of the reader's
  // numbering); the data is left where it is, for CopyData. False for any
  // other object, which GetObject reads as usual.
  struct TStreamPlace {
    TPDFDictionary* Dictionary = nullptr;
    int64_t DataOffset = 0;
    int64_t DataLength = 0;
  };
  bool LargeStream(int32_t number, TPDFStructure& structure, TStreamPlace& place);
  // Writes count bytes of the file from offset to out, kPassedStreamBlock
  // at a time. Raises when the file holds fewer.
  void CopyData(int64_t offset, int64_t count, plat::TStream& out) const;
  // Generation of an in-use or free entry; 0 for compressed objects and for
  // numbers outside the table.
  int32_t Generation(int32_t number) const;
  // True when the table lists number as an object in use (in the file or
  // in an object stream): reading it as nothing is then a loss, not a null.
  bool Lists(int32_t number) const;
  // True when no line lists number (within the table or beyond it) and yet
  // its object stands in the file under its header, where GetObject reads
  // it. The first call scans the file's headers once.
  bool FoundUnlisted(int32_t number);
  // The highest number an object of the file is read under: the table's
  // length - 1, or, when the file numbers objects past
  // kMaxSmartObjectNumber, the highest of its numbers below that and of the
  // stand-ins of those above. Every number this reader takes and hands out
  // is of that numbering: the file's own below the cap, and for each object
  // numbered past it one of the lowest numbers the file leaves unused. New
  // objects are numbered above it: once it was asked for, the table no
  // longer grows (objects found later by their headers beyond it are not
  // read).
  int32_t HighestObjectNumber() const {
    NumbersGiven_ = true;
    return FileOf_.empty() ? TableLength_ - 1 : PublicHighest_;
  }
  // The numbers up to HighestObjectNumber whose objects the file holds,
  // ascending: those Lists names and, with unlisted, those FoundUnlisted
  // finds. Work follows the entries the table holds, not every number up
  // to the highest (a file may number a few objects up to the cap).
  std::vector<int32_t> HeldNumbers(bool unlisted);
  // The numbers the table lists as free, ascending, in the reader's
  // numbering (0 left out). A reference to one reads as null.
  std::vector<int32_t> FreeNumbers() const;
  // Whether a reference to number names no object of the file: a free
  // entry, or a number no entry lists whose header the file does not hold
  // (looked for, the first time, by a scan of the file). Objects read from
  // the file hold null there.
  bool NamesNoObject(int64_t number);
  // The entry for number; an empty entry (Kind 0) outside the table. A
  // compressed entry's stream number is of the reader's numbering too.
  TSmartXRefEntry Entry(int32_t number) const;

  // The key's value in the newest trailer, else in the older ones, newest
  // first. TrailerDictionary resolves a reference through the cache and
  // gives only a dictionary; TrailerReference gives only a reference.
  TPDFDictionary* TrailerDictionary(std::string_view key);
  TPDFIndRef* TrailerReference(std::string_view key);
  // Every trailer read, newest first.
  const std::vector<TPDFDictionary*>& Trailers() const { return Trailers_; }

  // Readies the newest trailer to be the trailer of a new file: Size, Info
  // and Root from older trailers when missing, a new second file identifier
  // (or a new ID), and the cross-reference-stream keys and Prev removed.
  void PrepareTrailer();

  // Number of object streams whose decoded data is kept now, and the bytes
  // they take (bounded by kMaxDecodedObjectStreamBytes).
  size_t DecodedObjectStreamCount() const { return DecodedStreams_.size(); }
  size_t DecodedObjectStreamBytes() const { return DecodedBytes_; }
  // Number of objects in the object cache now (bounded).
  size_t CachedObjectCount() const { return Cache_.size(); }
  // Drops number from the object cache, so the next read parses it afresh
  // from the file. A caller that changed a cached object and reads the same
  // file again through this reader forgets it first.
  void ForgetCachedObject(int32_t number);
  // Keeps number's cached object past the cache's bound until it is
  // forgotten: an unchanged object every copy of the file reads (the page
  // tree's root, whose Kids may list every page) is parsed once.
  void HoldCachedObject(int32_t number);
  // Frees every object parsed so far (the cached and held ones with them)
  // and starts a fresh structure, the trailers carried over as they stand
  // now: what a new reader of the same file would hold, without reading
  // its cross-reference table again. Pointers to parsed objects, the
  // trailers' included, are no longer valid afterwards (NewestTrailer is
  // set to its copy).
  void DropParsedObjects();
  // Lets the blocks of the input kept for reading go (ReleaseBlocks of the
  // byte source), and their bytes kept now.
  void ReleaseBlocks() const;
  size_t KeptBlockBytes() const;

 private:
  struct TDecodedObjectStream;

  void ReadHeader();
  // Whether the newest trailer names encryption, once Encrypt entries that
  // refer to objects the file does not hold are dropped from every trailer.
  bool ReadEncryption();
  void ReadCrossReference();
  // update: which update of the file the entry comes from (TPDFXRefReader::
  // Update); -1 when not known, where a free entry hides no other entry.
  void StoreEntry(int32_t number, int32_t value1, char kind, int32_t value2, int32_t update = -1);
  // A damaged entry (kind ' ', value1 the offset its line gave) as the
  // entry of the object where it stands in the file; false when nowhere.
  bool PlaceDamagedEntry(int32_t number, int32_t& value1, char& kind, int32_t& value2);
  void PlacePendingDamaged();
  void RepairShiftedTable();
  void FindUnreachableObjectStreams();
  void PlaceUnlistedObjects();
  // The same as Entry, Generation and NamesNoObject for a number as the
  // file writes it.
  TSmartXRefEntry FileEntry(int32_t number) const;
  int32_t FileGeneration(int32_t number) const;
  bool FileNamesNoObject(int64_t number) const;
  // The file's number of a number of the reader's numbering (0 for none),
  // and back (0 for a number past the cap the file holds no object under).
  int32_t FileNumber(int64_t number) const;
  int32_t ReaderNumber(int32_t number) const;
  // Gives the objects numbered past kMaxSmartObjectNumber their stand-ins.
  void AssignStandIns();
  // For a reference read from the file: false when it names no object,
  // else true, with its number turned into the reader's numbering.
  bool KeepReference(TPDFIndRef& ref);
  // The rule of the objects' own headers over this reader's file.
  TPDFObjectHeaders& Headers();
  // Every object whose number no entry lists, where its header stands, the
  // table grown to hold them, the first time a reference to such a number
  // beyond the table is met (and before any new number was handed out or
  // stand-ins were given). True when number is one of them.
  bool TakeUnlistedObjects(int32_t number);
  // After a Prev chain that loops: the table reaches the highest object the
  // file holds, since the sections the chain never reaches listed them.
  void ReachHighestHeader(const std::vector<int64_t>& sections);
  bool CatalogReadable();
  // Once the table is complete: references to objects the file does not
  // hold read as null from here on, in the trailers and in what was read
  // while the table was built.
  void FinishTable();
  bool HasPages();
  bool Recover();
  int64_t NextKnownOffset(int64_t offset) const;
  bool StartsObject(int64_t offset) const;
  std::string ReadAt(int64_t position, int64_t count) const;
  // Object text after "obj", or empty.
  std::string ObjectText(int32_t number);
  TDecodedObjectStream* LoadObjectStream(int32_t streamNumber);
  TPDFObject* ParseObject(int32_t number, const std::string& text, int64_t textStart,
                          bool inFile, TPDFStructure* target);
  TPDFObject* ReadObject(int32_t number, TPDFStructure* target);
  // The object where a scan of the object headers finds it; nil when none.
  TPDFObject* ReadObjectByHeader(int32_t number, TPDFStructure* target);
  TPDFObject* CachedObject(int32_t number);

  std::unique_ptr<TPDFStreamByteSource> Source_;
  int64_t FileSize_ = 0;
  std::unique_ptr<TPDFStructure> Structure_;
  std::unordered_map<int32_t, TSmartXRefEntry> Table_;
  // The update whose free entry a number's entry in Table_ is.
  std::unordered_map<int32_t, int32_t> FreeUpdate_;
  bool TableReady_ = false;
  // Objects numbered past kMaxSmartObjectNumber: the file's number of
  // each stand-in, and the stand-in of each such number (both empty when
  // the file numbers every object below the cap).
  std::unordered_map<int32_t, int32_t> FileOf_;
  std::unordered_map<int32_t, int32_t> StandInOf_;
  int32_t PublicHighest_ = -1;
  // Some section listed a number twice.
  bool ListedTwice_ = false;
  int32_t TableLength_ = 0;
  std::vector<int64_t> KnownOffsets_;
  // Whether an object (or a section) starts at a known offset, as checked.
  mutable std::unordered_map<int64_t, bool> StartsObject_;
  // Tells object starts behind long runs of zeros, made on first use.
  mutable std::unique_ptr<TPDFObjectStarts> Starts_;
  // Offsets below this one are known to start objects (a table taken from
  // its caller had every header checked).
  int64_t CheckedOffsetsBelow_ = 0;
  // Where objects stand by their headers; the file is scanned the first
  // time an object is not where its entry says.
  std::unique_ptr<TPDFObjectHeaders> Headers_;
  // Where the junk before an object's number ends (see ObjectText).
  std::unique_ptr<TPDFRunEnds> LooseJunk_;
  bool UnlistedTaken_ = false;  // TakeUnlistedObjects ran
  // A number beyond the table that the catalog, the page tree's root or
  // its Kids name (CatalogReadable); 0 when none.
  int32_t BeyondTable_ = 0;
  mutable bool NumbersGiven_ = false;  // HighestObjectNumber was asked for
  bool Headerless_ = false;  // the first bytes hold no header marker at all
  std::vector<TSmartXRefEntry> PendingDamaged_;
  std::vector<TPDFDictionary*> Trailers_;
  // Object cache: first in, first out.
  std::list<std::pair<int32_t, TPDFObject*>> Cache_;
  std::unordered_map<int32_t, TPDFObject*> CacheIndex_;
  // Objects held past the bound (HoldCachedObject).
  std::unordered_map<int32_t, TPDFObject*> Held_;
  // Decoded object streams, most recently used first, each found by its
  // number; bounded in bytes only, so that objects read in any order cost
  // one decode of each stream.
  std::list<std::unique_ptr<TDecodedObjectStream>> DecodedStreams_;
  std::unordered_map<int32_t, std::list<std::unique_ptr<TDecodedObjectStream>>::iterator> DecodedIndex_;
  size_t DecodedBytes_ = 0;
  void ClearDecodedStreams();
  // Objects being read now; a number met again while it is read (a Length
  // that names its own object, an object stream inside itself) reads as
  // absent instead of recursing.
  std::set<int32_t> Reading_;
};

// Entries of a standard Encrypt dictionary as the streaming reader keeps
// them. Length is in bits, or 32 (bytes) for AES-256.
struct TSmartPDFEncryption {
  int32_t Length = 0;
  int32_t R = 0;
  int32_t V = 0;
  std::string O, U;
  uint32_t P = 0;
  uint8_t Algorithm = 0;  // 0 RC4, 1 AES
  std::string OE, UE, Perms;
  bool EncryptMetadata = true;
};

class TSmartPDFCrypt {
 public:
  enum : uint8_t {
    StrengthRC4_40 = 0,
    StrengthRC4_128 = 1,
    StrengthAES128 = 2,
    StrengthAES256 = 3,
    StrengthRC4Other = 4,  // RC4 with a Length from 41 to 127
  };

  // Takes the Encrypt dictionary (nullptr when absent or unusable), whether
  // the trailer has an Encrypt entry, the first file identifier and the
  // Encrypt object's number.
  void Setup(bool hasEncrypt, const TPDFDictionary* encrypt, std::string_view firstID,
             int32_t encryptObjectNumber);
  // Tries password as user, then owner password; the empty password is also
  // tried on its own for the security items. True when accepted.
  bool TryPassword(const std::u16string& password);

  // Security item as a number (see TSmartPDFInfo::SecurityInfo).
  int32_t SecurityInfo(int32_t item) const;
  // Takes a new first file identifier (after PrepareTrailer made one).
  void SetDocumentID(std::string_view firstID);
  // Decrypts an object stream (strings and data) with the key of its number
  // and generation 0.
  void DecryptObjectStream(int32_t streamNumber, TPDFStream* stream) const;

  TSmartPDFEncryption Encryption;
  // 0 no Encrypt entry, 1 a supported standard handler, 2 anything else.
  uint8_t State = 0;
  uint8_t Strength = StrengthRC4_40;
  // "!" + the accepted password; empty when none was accepted.
  std::string AcceptedPassword;
  bool EmptyOpensAsUser = false;
  bool EmptyOpensAsOwner = false;
  bool AcceptedAsUser = false;
  bool AcceptedAsOwner = false;
  // The shared handler that holds keys and performs the checks.
  TPDFSecurityHandler Handler;
};

class TSmartPDFInfo {
 public:
  // Hooks the reader's events, reads the Encrypt dictionary, sets up the
  // crypt and tries the password. With readFacts the catalog facts are read
  // too (only when the file is not encrypted or the password was accepted).
  // The info must be destroyed before or with the reader.
  TSmartPDFInfo(TSmartPDFReader& reader, bool readFacts, const std::u16string& password);
  // Unhooks the reader's events, which point at this info's crypt.
  ~TSmartPDFInfo();
  TSmartPDFInfo(const TSmartPDFInfo&) = delete;
  TSmartPDFInfo& operator=(const TSmartPDFInfo&) = delete;

  // The security item as decimal text (see the table in the source).
  std::string SecurityInfo(int32_t item) const;

  TSmartPDFReader* Reader;
  std::string Version;
  // 0 no Encrypt dictionary; 1 an Encrypt dictionary with a non-zero V; 2 one
  // whose V is 0 or missing.
  uint8_t EncryptionState = 0;
  TSmartPDFEncryption Encryption;
  TPDFDictionary* EncryptDictionary = nullptr;
  std::unique_ptr<TSmartPDFCrypt> Crypt;

  // Catalog facts (read only with readFacts).
  TPDFDictionary* Root = nullptr;
  TPDFIndRef* RootRef = nullptr;
  TPDFDictionary* Info = nullptr;
  TPDFIndRef* InfoRef = nullptr;
  TPDFDictionary* Pages = nullptr;
  TPDFIndRef* PagesRef = nullptr;
  int32_t PageCount = 0;
  TPDFDictionary* AcroForm = nullptr;
  int32_t FieldCount = 0;

 private:
  void ReadFacts();
};

}  // namespace engine
