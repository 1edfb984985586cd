// The cross-reference table of one PDF source: reads every section along
// the Prev chain (classic tables, cross-reference streams, hybrid files),
// rebuilds the table from the object headers when that data is damaged,
// keeps the newest trailer, and fetches objects by number, also from object
// streams. The writer uses a table of its own to number what it writes.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "FileStream.h"
#include "platform/PlatStreams.h"
#include "PDBaseObject.h"
#include "PDDictionary.h"
#include "PDParser.h"
#include "PDXRefEntry.h"

namespace engine {
class TPDFObjectHeaders;
class TPDFRunEnds;
class TPDFByteSource;
class TPDFStreamByteSource;
}

namespace toolkit {

class TznPDBaseDoc;
class TznPDXRef;

class ExInvalidPDFFile : public EPressane {
 public:
  ExInvalidPDFFile() : EPressane("Invalid PDF Document") {}
};

class ExStartXrefNotFound : public EPressane {
 public:
  explicit ExStartXrefNotFound(const std::string& Message = "startxref not found") : EPressane(Message) {}
};

class ExImproperCrossRefTableOrStream : public EPressane {
 public:
  ExImproperCrossRefTableOrStream() : EPressane("Improper Cross reference Table or Stream") {}
};

// One decoded object stream: its data and the place of each object are
// kept, and an object is parsed from its own window when it is asked for,
// so reading every object of a stream costs one decoding of it.
class TznObjectStream {
 public:
  TznObjectStream(TznPDXRef* XRef, int32_t Number);
  ~TznObjectStream();
  // A new object (the caller owns it) when object Index is there under
  // ObjNum, or when the header lists ObjNum elsewhere; else an error object.
  TznPDBaseObjectPtr GetObject(int32_t Index, int32_t ObjNum) const;
  int32_t GetNumber() const { return Number; }
  int32_t GetCount() const { return Count; }
  // Decoded bytes held.
  int64_t GetDataSize() const { return DataSize; }
  // Whether the stream object itself was read (whatever it held).
  bool WasRead() const { return Read; }

 private:
  TznPDXRef* XRef;
  int32_t Number;
  int32_t Count = 0;
  std::vector<int32_t> ObjNums;
  // ObjNums' numbers, indexed on first lookup by number.
  mutable std::unordered_map<int32_t, int32_t> ByNumber;
  // Index when ObjNums holds ObjNum there, else ObjNum's first place; -1.
  int32_t IndexOf(int32_t Index, int32_t ObjNum) const;
  // Where each object's text starts and ends in the decoded data.
  std::vector<int64_t> Starts;
  std::vector<int64_t> Ends;
  std::unique_ptr<plat::TMemoryStream> Data;
  int64_t DataSize = 0;
  bool Read = false;
};

// The bytes of a stream object after decryption and its filters, through
// the engine's decoders; false when a filter cannot be undone. At most
// MaxBytes are produced.
bool DecodeStreamBytes(TznPDBaseObject* Stream, std::string& Out, int64_t MaxBytes);
// The bytes of a stream object as stored, after decryption only.
std::string RawStreamBytes(TznPDBaseObject* Stream);
// The stream RawStreamBytes reads (the decrypting stream, or the window of
// the stored bytes), or nullptr when Stream is no stream with data.
TznStream* RawStreamSource(TznPDBaseObject* Stream);

class TznPDXRef : public TznObject {
 public:
  // Stream is not owned and may be nullptr (the writer's table).
  TznPDXRef(TznPDBaseDoc* Document, TznFileStream* Stream);
  ~TznPDXRef() override;

  // Reads every section; damaged data is rebuilt from the object headers.
  // Returns whether the sections read as they were (false after a rebuild).
  bool Load(bool LatestRevision);
  // The offset of the section to start from. LatestRevision false: that of
  // the revision before the oldest update that adds a signature.
  int64_t GetStartXRef(bool LatestRevision);
  // Rebuilds the table and trailer from the object headers; false when no
  // object or trailer could be found.
  bool Rebuild();

  // A new object that the caller owns; an error object when it cannot be had.
  // An object whose value is a reference comes back as that reference, its
  // numbers those of the object it names.
  TznPDBaseObjectPtr FetchObject(int32_t ObjNum);
  // The object where a scan of the object headers finds it, whatever the
  // table says; nullptr when it has no header.
  TznPDBaseObjectPtr FetchObjectByHeader(int32_t ObjNum);

  // nullptr for a number no section defined.
  const TznPDXRefEntry* GetEntry(int32_t Index) const;
  // The numbers of the entries in use or in an object stream, in the order
  // their objects stand in the file (an object stream's members where the
  // stream stands, by their index in it; equal places by number): what a
  // walk over the file's objects visits, however high the numbers are.
  std::vector<int32_t> NumbersInFileOrder() const;
  int32_t GetEntryCount() const { return EntryCount; }
  void Grow(int32_t Count);
  void SetEntry(int32_t Index, const TznPDXRefEntry& Entry);
  bool HasAnyEntries() const { return HasEntries; }

  TznPDDictionary* GetTrailer() const { return Trailer.get(); }
  TznPDBaseDoc* GetDocument() const { return Document; }
  TznFileStream* GetStream() const { return Stream; }
  int32_t GetFirstObjNum() const { return FirstObjNum; }
  void SetFirstObjNum(int32_t Value) { FirstObjNum = Value; }
  int32_t GetLastObjNum() const { return LastObjNum; }
  void SetLastObjNum(int32_t Value) { LastObjNum = Value; }
  // A number for an object added to the document: one above the highest in
  // use. The highest number of the file is kept from the first one on.
  int32_t NewObjectNumber();
  // The highest number the file really holds an object under: entries in
  // use or in an object stream, and object headers in its data (a trailer's
  // Size may claim far more). Scans the data once.
  int32_t HighestNumberInFile();
  // Whether a reference read from the file names a number above every
  // number the file holds, once the table is read: it reads as null, so
  // that an object added later under that number never takes its place.
  // Before any object is added, a number above the table's is looked for
  // by its header first (the file is scanned once).
  bool NamesNoFileObject(int32_t ObjNum);
  // The numbers of references read as null for that reason.
  void NoteNullReference(int32_t ObjNum) { NullReferences.insert(ObjNum); }
  const std::set<int32_t>& GetNullReferences() const { return NullReferences; }
  int64_t GetStartXRefValue() const { return StartXRef; }
  bool IsValid() const { return Valid; }
  bool WasRebuilt() const { return Rebuilt; }
  TznEndstreamCache* GetEndstreamCache() { return &EndstreamCache; }

  // Writes the table of the entries set since it was made: "xref", one
  // subsection from FirstObjNum to LastObjNum, 20-byte lines. Nothing when
  // no entry was set. StartXRef becomes the offset of "xref".
  void WriteTable(TznStream& Target);

 private:
  void Define(int32_t Number, int64_t Offset, int32_t GenNum, uint8_t Kind);
  // Marks the table read and nulls the trailer's references to numbers the
  // file does not hold.
  void FinishLoad();
  void TakeTrailerText(const std::string& Text);
  int64_t FindStartXRefWord();
  int64_t RevisionBeforeSignature(int64_t Start);
  // The object whose header "ObjNum G obj" starts at Offset; nullptr when
  // another header (or none) is there. GenNum -1 takes any generation, which
  // goes to FoundGen.
  // The lexer reads no further than where the object's text ends (see
  // ObjectTextEnd), so a token (an unclosed string, a hex string or inline
  // data of a content stream an offset points into) costs at most the bytes
  // of its own object.
  TznPDBaseObjectPtr ParseObjectAt(int64_t Offset, int32_t ObjNum, int32_t GenNum, int32_t* FoundGen = nullptr);
  // Where the text of the object at Offset ends: the next offset of the
  // table where an object (or a table) starts, else the end of the data.
  // Offsets that point into the middle of an object are passed over, a run
  // of at most kMaxSkippedObjectOffsets of them.
  int64_t ObjectTextEnd(int64_t Offset);
  // Moves every entry down by one when the table was numbered from 1.
  bool RepairShiftedTable(const engine::TPDFByteSource& Bytes);
  // Damaged entries (taken as in use with any generation) of objects that
  // no header names, looked up in the file's object streams.
  void PlaceDamagedEntries(const std::vector<int32_t>& Numbers);
  // Objects that a damaged table leaves out, entered where their headers
  // stand.
  void PlaceUnlistedObjects();

  TznPDBaseDoc* Document;
  TznFileStream* Stream;
  std::unordered_map<int32_t, TznPDXRefEntry> Entries;
  int32_t EntryCount = 0;
  int64_t StartXRef = 0;
  std::unique_ptr<TznPDDictionary> Trailer;
  bool Valid = true;
  bool Rebuilt = false;
  bool HasEntries = false;
  int32_t FirstObjNum = 0;
  int32_t LastObjNum = 0;
  // The table is read; the highest number of the file once objects are added.
  bool Complete = false;
  int32_t FileLastObjNum = -1;
  std::set<int32_t> NullReferences;
  // Object streams read so far, by number, oldest first in ObjectStreamOrder;
  // the oldest are let go when their data passes kMaxCachedObjectStreamBytes.
  std::unordered_map<int32_t, std::unique_ptr<TznObjectStream>> ObjectStreams;
  std::vector<int32_t> ObjectStreamOrder;
  int64_t ObjectStreamBytes = 0;
  // The last object stream whose stream object could not be had (it was
  // being read already, in a cycle of streams held in one another): not
  // kept, since a later read may have it.
  std::unique_ptr<TznObjectStream> UnkeptObjectStream;
  // The object stream Number, valid until the next call.
  TznObjectStream* FindObjectStream(int32_t Number);
  // Objects being fetched: a fetch that needs itself (a Length naming its
  // own object, an object stream inside itself) gets an error object.
  std::set<int32_t> InProgress;
  TznEndstreamCache EndstreamCache;
  // The source's bytes as the table's reader and the header rule read
  // them: through a few kept blocks, not a seek and a read each.
  std::unique_ptr<engine::TPDFStreamByteSource> Bytes;
  engine::TPDFStreamByteSource& SourceBytes();
  // The rule of the objects' own headers over the source; the data is
  // scanned for headers when an offset first misses.
  std::unique_ptr<engine::TPDFObjectHeaders> Headers;
  engine::TPDFObjectHeaders& HeaderRule();
  // Where the white space before an object's header ends: offsets into one
  // damaged run (a stretch of the file set to zeros) share one reading.
  std::unique_ptr<engine::TPDFRunEnds> WhiteRuns;
  bool UnlistedTaken = false;
  // The offsets of the entries in use, sorted; made again after the table
  // changes.
  std::vector<int64_t> KnownOffsets;
  bool KnownOffsetsStale = true;
  // Whether an object or a table starts at an offset, by offset.
  std::unordered_map<int64_t, bool> StartsObject;
};

}  // namespace toolkit
