// Writing new files from files read object by object: TSmartPDFWriter writes
// objects and ends the file with a classic cross-reference table;
// TSmartPDFDocument is an object-level view of one input that keeps a
// replacement table of changed and created objects; SmartMergeStreams joins
// two files into one (pages, form fields and outlines of the second appended
// to the first, its objects renumbered after the first file's).
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/core/CorvaneForm.h"
#include "engine/core/CorvaneLists.h"
#include "engine/core/CorvaneObjects.h"
#include "engine/core/CorvaneSmartReader.h"

namespace plat {
class TStream;
class TFileStream;
}

namespace engine {

struct TSmartNavigationIndex;
class TPageLabels;

// Failure codes of the merge and the page copy (0 is success).
enum : int32_t {
  kSmartErrorNone = 0,
  kSmartErrorCannotOpen = 401,     // an input cannot be opened or read
  kSmartErrorCannotDelete = 402,   // an existing output cannot be removed
  kSmartErrorWrite = 403,          // the output cannot be created or written
  kSmartErrorNotPDF = 409,         // no header, cross-reference, trailer or page tree
  kSmartErrorEncrypted = 410,      // an input is encrypted
  kSmartErrorEmptyRange = 412,     // the page range selects no page
  kSmartErrorNumberCap = 414,      // the output would number an object past kMaxSmartObjectNumber
};

// Thrown by TSmartPDFWriter::WriteObject for a number past
// kMaxSmartObjectNumber: readers drop such objects, so the file would read
// with less than it holds. The roads answer kSmartErrorNumberCap.
class ESmartNumberCap : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Decimals of the numbers in objects passed from an input to an output: as
// many as a double's shortest round-trip form holds, so copying an object
// never rounds a number that a shading or a font matrix depends on.
inline constexpr int32_t kSmartNumberDecimals = 17;

// Percentage 0..100.
using TSmartProgressEvent = std::function<void(void* sender, int32_t percent)>;
// Told when a job enters its phase 1 or 2. A job given this event reports
// each phase's own percentage (0..100) to its progress event instead of the
// whole job's.
using TSmartPhaseEvent = std::function<void(int32_t phase)>;
// The output number of an input's object number; 0 when the object is not
// in the output (a reference to it is written as null).
using TSmartNumberMap = std::function<int32_t(int32_t number)>;

class TSmartPDFWriter {
 public:
  // The stream is not owned and must outlive the writer.
  explicit TSmartPDFWriter(plat::TStream& stream);

  // "%PDF-" + version, a line feed and a binary comment line.
  void WriteHeader(std::string_view version);
  // "n g obj", the text, "endobj". The offset is recorded for the table.
  // ESmartNumberCap for a number past kMaxSmartObjectNumber (nothing is
  // written then).
  void WriteObject(int32_t number, int32_t generation, std::string_view text);
  // A stream object whose data (length bytes) copy writes to the stream it
  // is given, in pieces, between the dictionary's text and "endstream": the
  // same bytes as WriteObject of the whole text, without the text standing
  // whole in memory.
  void WriteStreamObject(int32_t number, int32_t generation, std::string_view dictionary, int64_t length,
                         const std::function<void(plat::TStream&)>& copy);
  // WriteStreamObject of reader's large stream number (LargeStream) under
  // outNumber, its Length set to its data and, with map, every reference
  // of its dictionary renumbered as SmartMapReferences does; false
  // (nothing written) for any other object.
  bool PassStream(TSmartPDFReader& reader, int32_t number, int32_t outNumber, int32_t generation,
                  const std::function<int64_t(int64_t)>& map = {});
  // The cross-reference table, the trailer, startxref and %%EOF. delta is
  // added to every offset (the output starts that far into its file). With
  // singleSection the table runs from 0 to the highest number written and
  // the gaps form a free chain; trailer's Size is then set to match.
  // Otherwise it lists runs of written numbers.
  void WriteXRefAndTrailer(TPDFDictionary* trailer, int64_t delta, bool singleSection);

  int32_t WrittenCount() const { return static_cast<int32_t>(Entries_.size()); }
  // True when a table from 0 would be mostly free lines: few objects
  // written under high numbers (the numbers of a long or sparsely numbered
  // file kept). Such a table lists only the runs of numbers written.
  bool SparselyNumbered() const {
    const int32_t highest = HighestWritten();
    return int64_t{WrittenCount()} * 8 < int64_t{highest} && highest > 4096;
  }
  // The highest object number written so far (0 when none).
  int32_t HighestWritten() const {
    int32_t highest = 0;
    for (const auto& e : Entries_) highest = std::max(highest, e.Number);
    return highest;
  }

  struct TEntry {
    int32_t Number;
    int32_t Generation;
    int64_t Offset;      // of "n g obj"
    int64_t BodyOffset;  // of the text between the header and "endobj"
    int64_t BodyLength;
  };
  // Every object written so far, in writing order.
  const std::vector<TEntry>& Entries() const { return Entries_; }
  // Room for the entries of Count objects, for a caller that knows how many
  // it writes (a long file's table then grows in no steps).
  void ReserveEntries(size_t Count) { Entries_.reserve(Count); }

 private:
  void Write(std::string_view bytes);

  plat::TStream* Stream_;
  std::vector<TEntry> Entries_;
};

// What a page copy learnt about objects it read unchanged from an input:
// their output text (none for streams) and the numbers they refer to. A
// caller that copies from the same unchanged file again hands the same cache
// to the next copy, which then need not read and parse those objects again.
// Bounded in total size; the caller empties it when the input changes.
class TSmartObjectCache {
 public:
  struct TEntry {
    std::string Text;
    bool HasText = false;
    bool Page = false;  // a dictionary of Type Page
    std::vector<int32_t> Refs;
  };
  // What the resource trim of a page copy learnt about a stream that draws
  // (page content, form, pattern, group, appearance): a content stream
  // shared by many pages, or read again for each copy of its page, is
  // decoded and scanned once.
  struct TContent {
    bool OwnResources = false;  // its dictionary holds Resources
    bool Picture = false;       // an image XObject: its data names nothing
    bool Scanned = false;       // the three below are known
    bool Readable = false;      // decoded within the trim's cap, no inline image, every token sound
    size_t Bytes = 0;           // decoded size
    std::vector<std::string> Names;
  };
  // Identity of the input the entries belong to; set by the caller.
  std::string Key;
  // The input's page references in tree order, once a copy found them.
  bool PageListKnown = false;
  std::vector<std::pair<int32_t, int32_t>> PageList;
  // Pages and nodes whose Parent chain loops, with the node each was
  // reached under: every copy gives them that Parent.
  std::vector<std::pair<int32_t, int32_t>> ParentMends;
  // The input's navigation as page copies trim it, once a copy read it
  // (CorvaneCopyNavigation.h); shared, never changed once made.
  std::shared_ptr<const TSmartNavigationIndex> Navigation;
  // The input's page labels, read once from its catalog by the first copy
  // (a label for every page makes the tree as long as the file); shared,
  // never changed once made.
  std::shared_ptr<const TPageLabels> Labels;
  // What Store and StoreContent keep: every entry (what a file's first copy
  // reads is what later copies share), only the entries of objects a copy
  // meets the second time (a long document's own objects are each read by
  // one copy), or none.
  enum class TKeep { All, Repeated, None };
  TKeep Keep = TKeep::All;
  const TEntry* Find(int32_t number) const;
  // maxBytes: what the entries may take in all.
  explicit TSmartObjectCache(size_t maxBytes = size_t{64} << 20) : MaxBytes_(maxBytes) {}
  // Keeps the entry (moved from) unless the cache is full or Keep leaves it
  // out; the kept entry, or nullptr with entry left as it was.
  const TEntry* Store(int32_t number, TEntry&& entry);
  const TContent* FindContent(int32_t number) const;
  // The same for what a stream draws; replaces an earlier entry of number.
  const TContent* StoreContent(int32_t number, TContent&& content);
  void Clear();

 private:
  // Whether Keep lets an entry of number in now; marks the number as met.
  bool Admits(int32_t number);
  size_t MaxBytes_;
  // The numbers met while only repeated entries were kept.
  std::vector<bool> Met_;
  std::unordered_map<int32_t, TEntry> Entries_;
  std::unordered_map<int32_t, TContent> Contents_;
  size_t Bytes_ = 0;
};

class TSmartPDFDocument {
 public:
  // Reads the catalog facts; a direct AcroForm becomes an indirect object.
  // The reader is not owned and must outlive the view; its structure is set
  // to write numbers with kSmartNumberDecimals.
  explicit TSmartPDFDocument(TSmartPDFReader& reader);
  ~TSmartPDFDocument();
  TSmartPDFDocument(const TSmartPDFDocument&) = delete;
  TSmartPDFDocument& operator=(const TSmartPDFDocument&) = delete;

  TSmartPDFReader& Reader() { return *Reader_; }
  TPDFStructure& LocalStructure() { return *Local_; }

  // The replacement table's object, else the reader's. With structure
  // nullptr the reader's cache is used.
  TPDFObject* GetObject(int32_t number, TPDFStructure* structure);
  // Puts object under number (an earlier entry of number is replaced). The
  // object is not owned by the table; it is written instead of the input's.
  void RecordObject(int32_t number, TPDFObject* object);
  // True when number has an entry in the replacement table.
  bool IsRecorded(int32_t number) const;
  // The numbers in the replacement table, ascending.
  std::vector<int32_t> RecordedNumbers() const;
  // Whether BuildPageSubset chose the object number as a page.
  bool IsChosenPage(int32_t number) const { return Chosen_.count(number) != 0; }
  // Records object under ObjectCount() + 1 and returns a new reference to
  // it, made in the object's own structure. With NewNumbersBelowCap, a
  // number past kMaxSmartObjectNumber is not given: the object takes the
  // lowest number the file's table lists as free instead (a reference of
  // the file to it reads as null, so nothing written from the file leads
  // there), else the lowest number no line lists and no header holds,
  // as long as there is one.
  TPDFIndRef* NewIndirectObject(TPDFObject* object);
  bool NewNumbersBelowCap = false;
  // The larger of the reader's highest number and the table's highest.
  int32_t ObjectCount() const;
  // The numbers up to ObjectCount that a merge writes, ascending: the
  // objects of the replacement table and those the file holds, a number
  // no line lists included when its object stands under its header (a
  // table cut short by a Prev chain that loops, a gap between
  // subsections), as every reader of the project reads it. Free entries
  // are not written.
  std::vector<int32_t> NumbersInUse();
  // Count of the Pages dictionary; 1 without Pages or a number there.
  int32_t PageCount();
  // The generation number is written under: 0 for an object this view
  // made, the file's for the others.
  int32_t Generation(int32_t number) const { return Made_.count(number) ? 0 : Reader_->Generation(number); }
  // A new reference to page n (1-based), or nullptr when there is none or
  // the page is a dictionary held directly in a Kids array.
  TPDFIndRef* PageReference(int32_t n);
  // Pages the tree actually holds (may differ from a damaged Count).
  int32_t FoundPageCount() { return static_cast<int32_t>(PageList().size()); }
  // A value resolved through this view: a reference gives the object it
  // names (replacement table first), a reference to a reference followed
  // on, anything else itself.
  TPDFObject* Resolve(TPDFObject* value);
  // True when value reads as null: null, or a reference that names no
  // object (a dictionary entry so given is as good as absent).
  bool IsNullValue(TPDFObject* value);

  // Points every entry of these pages' Contents that names no stream
  // (an object the file lists but that cannot be read, or one it does not
  // hold) at one new empty stream, so that the page is written with what
  // can be read of it and readers find content streams only. Returns how
  // many entries were changed.
  int32_t MendPageContents(const std::vector<int32_t>& pageNumbers);
  // The same for every page PageList holds.
  int32_t MendPageContents();

  // ---- merge operations ----
  // Gives a view without AcroForm a new one with empty Fields and CO.
  void PrepareAcroForm();
  // The Pages dictionary's Kids array (recorded so a change is written), or
  // nullptr when it is not an array.
  TPDFArray* PagesKids();
  // Appends a reference to Kids and raises Count by count. False when the
  // Pages node has no Kids array to take the reference.
  bool AddPagesKid(int32_t number, int32_t generation, int32_t count);
  // True when the tree as it stands leads a plain reader to exactly the
  // pages PageList holds: every kid a reference to a Page or Pages object,
  // no node met twice, every Count the number of pages below it.
  bool TreeHoldsFoundPages();
  // Makes the pages PageList holds the only kids of the Pages node, in their
  // order, each with what it inherited stored on it (a page held directly in
  // Kids becomes an object of its own); Count becomes their number. False
  // when there is no Pages node as an object to hang them under.
  bool HangFoundPages();
  void SetPagesParent(int32_t number, int32_t generation);
  // Stores on every page the MediaBox, CropBox, Rotate and Resources it
  // inherits, so it keeps them under a different parent.
  void PushDownInheritedAttributes();
  // The key on dict or the nearest ancestor through Parent (a value that
  // reads as null counts as absent); nullptr.
  TPDFObject* InheritedValue(TPDFDictionary* dict, std::string_view key);
  bool HasAcroForm() const { return AcroForm != nullptr; }
  TPDFArray* FormFields() { return FormArray("Fields"); }
  TPDFArray* FormCO() { return FormArray("CO"); }
  bool NeedAppearances();
  // Appends another file's fields and CO entries, their numbers mapped to
  // the output's by outNumber.
  void AppendFields(TPDFArray* fields, TPDFArray* co, bool needAppearances, const TSmartNumberMap& outNumber);
  bool HasOutlines();
  TPDFIndRef* OutlinesReference();
  void TakeOutlines(TPDFIndRef* reference, const TSmartNumberMap& outNumber);
  // Links other's top outline items after this file's. Objects of other
  // that it changes refer to this file's object n as n - q; outNumber maps
  // other's numbers to the output's.
  void AppendOutlines(TSmartPDFDocument& other, int32_t q, const TSmartNumberMap& outNumber);
  // The objects reached from the pages' Resources, each listed after the
  // objects it refers to (where no cycle prevents it). Pages, page-tree
  // nodes, the catalog, the pages' content streams and recorded objects
  // are left out, and so is what is reached only through them.
  std::vector<int32_t> PageResourceObjects();

  // ---- page copy ----
  // Rebuilds the page tree from the pages listed and collects every object
  // the new file needs. False when a listed page cannot be found (nothing
  // is changed then).
  bool BuildPageSubset(const std::vector<int32_t>& pages);
  // Appends number and everything reachable from it to the needed list.
  void CollectNeededObjects(int32_t number);
  int32_t NeededObjectCount() const { return Needed_.Count(); }
  // Entry i, 1-based.
  int32_t NeededObjectNumber(int32_t i) const { return Needed_.Get(i - 1); }
  // The output text of a needed object kept while collecting (objects that
  // are no stream and were not replaced), moved out; false when none.
  bool TakeNeededText(int32_t number, std::string& text);

  TSmartProgressEvent OnProgress;
  // BuildPageSubset keeps everything the catalog reaches (outline, names,
  // form, structure tree), as for a copy that stands for the whole file's
  // navigation; otherwise a copy of some of the pages carries only what
  // leads to them.
  bool WholeNavigation = false;
  // A copy of some of the pages leaves out the files the catalog carries
  // (the Names tree's EmbeddedFiles and the catalog's AF): they belong to
  // the document, not to its pages, and a row of a file's pages keeps them
  // once, in the copy of its whole navigation.
  bool LeaveOutAttachments = false;
  // A copy of some of the pages takes the outline items that lead to them
  // as a list of their own, without the headings above them (whose
  // destinations name other pages): for a row that keeps the whole outline
  // once, in the copy of its whole navigation.
  bool FlatOutline = false;
  // Shared knowledge of unchanged objects of the input (not owned; may be
  // nullptr).
  TSmartObjectCache* ObjectCache = nullptr;
  // Makes Root a copy of the input's catalog in the local structure, so
  // that what the copy changes in it leaves the reader's catalog as the
  // file has it (held by the reader and not parsed again by the next copy).
  // The catalog's PageLabels value is not copied (a null stands for it):
  // the labels are read once into ObjectCache->Labels. Only with an
  // ObjectCache, and only while the catalog is unchanged.
  void DetachCatalog();
  // DetachCatalog made Root a copy.
  bool CatalogDetached() const { return CatalogDetached_; }

  // Catalog facts.
  TPDFDictionary* Root = nullptr;
  TPDFIndRef* RootRef = nullptr;
  TPDFDictionary* Info = nullptr;
  TPDFIndRef* InfoRef = nullptr;
  TPDFDictionary* Pages = nullptr;
  TPDFIndRef* PagesRef = nullptr;
  TPDFDictionary* AcroForm = nullptr;
  TPDFIndRef* AcroFormRef = nullptr;

 private:
  // Page references in tree order, found once by a walk that visits every
  // node at most once. A page held directly in a Kids array is listed as
  // number 0; its dictionary is in DirectPages_ under its list index.
  const std::vector<std::pair<int32_t, int32_t>>& PageList();
  // Gives each (number, node) pair's page or node that node as its Parent,
  // recorded so that the written file holds it.
  void ApplyParentMends(const std::vector<std::pair<int32_t, int32_t>>& mends);
  TPDFArray* FormArray(std::string_view key);
  // The (number, dictionary) pairs of the top-level outline items.
  std::vector<std::pair<TPDFIndRef*, TPDFDictionary*>> TopOutlineItems();
  TPDFDictionary* OutlinesDictionary();
  // Parent chain of the page's own dictionary stored on the page.
  void PushDownOnto(TPDFDictionary* page, int32_t number, bool withResources);
  void Progress(int32_t percent);

  TSmartPDFReader* Reader_;
  std::unique_ptr<TPDFStructure> Local_;
  std::unordered_map<int32_t, TPDFObject*> Replacements_;
  // Tree nodes InheritedValue read: many pages share a parent, and the
  // reader's object cache is small (a node with thousands of Kids would be
  // parsed again for every page).
  std::unordered_map<int32_t, TPDFDictionary*> InheritNodes_;
  int32_t HighestRecorded_ = 0;
  // Numbers NewIndirectObject gave, and where the search for a number the
  // file leaves unused goes on.
  std::unordered_set<int32_t> Made_;
  bool FreeKnown_ = false;
  std::vector<int32_t> Free_;
  size_t NextFree_ = 0;
  int32_t NextUnused_ = 1;
  TCorvaneIntegerList Needed_;
  std::unordered_set<int32_t> NeededSet_;
  // Texts kept by CollectNeededObjects, bounded in total size.
  static constexpr size_t kMaxNeededTextBytes = 32u << 20;
  std::unordered_map<int32_t, std::string> NeededText_;
  size_t NeededTextBytes_ = 0;
  // Object numbers of the pages BuildPageSubset chose.
  std::unordered_set<int32_t> Chosen_;
  bool PageListBuilt_ = false;
  // Set once BuildPageSubset changed the tree: the input's page list in the
  // object cache no longer describes it.
  bool SubsetBuilt_ = false;
  bool CatalogDetached_ = false;
  // Root is a copy of the file's catalog made when its direct form became
  // an object of its own.
  bool CatalogCopied_ = false;
  std::vector<std::pair<int32_t, int32_t>> PageList_;
  std::unordered_map<size_t, TPDFDictionary*> DirectPages_;
};

// The PDF text of an object as it is written to a new file. A stream's
// Length is set to its stored data (the reader may have stretched a short
// Length up to "endstream").
std::string SmartObjectText(TPDFObject* object);

// A copy of value made in owner through its text (a reference stays a
// reference), so no container is shared between dictionaries: renumbering a
// shared container would shift its references once per holder. nullptr when
// value has no valid text.
TPDFObject* SmartCopyValue(TPDFStructure& owner, TPDFObject* value);

// "1.4", or the higher of the versions given when one is above 1.4.
std::string SmartOutputVersion(const std::vector<std::string>& versions);

// How many page content entries the calling thread's last merge or page
// copy wrote as an empty stream because they named no stream that could be
// read (0 when none): a warning for the caller to pass on. The roads note
// them as they go (reset at the start of a job).
int32_t SmartLastMendedContents();
void SmartNoteMendedContents(int32_t count, bool reset);

// Appends B to A and writes the result to out. Returns a failure code above.
// A page content stream that cannot be read is written as an empty stream
// (counted for SmartLastMendedContents). Any other object that cannot be
// read is written as null, as the document loader and the page copy read
// it. Phase 1 writes A's objects, phase 2 B's.
int32_t SmartMergeStreams(plat::TStream& a, plat::TStream& b, plat::TStream& out,
                          const TSmartProgressEvent& progress = {},
                          const TSmartPhaseEvent& phase = {});
// An object's text as some file holds it: number and generation, and where
// the text between "n g obj" and "endobj" lies in that file.
struct TSmartPlacedObject {
  int32_t Number = 0;
  int32_t Generation = 0;
  int64_t Offset = 0;
  int64_t Length = 0;
};

// Texts of objects written to the files of a row of merges, by output
// number, kept so that a later step can refer to an identical object
// instead of writing it again. Bounded in total size: beyond it, objects are
// written without being kept.
class TSmartShareTable {
 public:
  // The number of a kept object with exactly this text and generation, or 0.
  int32_t Find(std::string_view text, int32_t generation) const;
  void Add(int32_t number, int32_t generation, std::string text);
  void Clear();

 private:
  struct TEntry {
    int32_t Number;
    int32_t Generation;
    std::string Text;
  };
  static constexpr size_t kMaxBytes = size_t{64} << 20;
  std::unordered_multimap<size_t, TEntry> Entries_;
  size_t Bytes_ = 0;
};

// One step of a row of merges in which every output becomes the first input
// of the next step. A full step writes the whole result, like
// SmartMergeStreams. An appending step writes only what changed: out then
// already holds an earlier state of the row (without the objects of Carry),
// is positioned at its end, and receives Carry's objects (copied from a,
// where Carry places them), A's changed objects and B's objects as one
// incremental section whose Prev is OutXRef. Either way Added tells where
// this step's new and changed objects lie in out, so that the step after
// the next can carry them, and XRef where out's newest section starts.
// A's table, when given, is taken instead of reading A's cross-reference
// sections. Table describes out: for an appending step it comes in as out's
// table before the step; after any step it describes out as written (its
// Version is empty when out cannot be described that way).
struct TSmartMergeStep {
  bool Append = false;
  // Objects reached through B's page resources whose text (after
  // renumbering) and generation match an object the table holds are not
  // written: B's references point at that object. Share describes objects
  // of A under their output numbers when ShareValid is set; otherwise it is
  // emptied and, in a full step, filled from A's page resources. B's
  // written resource objects are added. nullptr: nothing is shared.
  TSmartShareTable* Share = nullptr;
  bool ShareValid = false;
  int64_t OutXRef = 0;
  std::vector<TSmartPlacedObject> Carry;
  const TSmartReaderTable* TableA = nullptr;
  TSmartReaderTable Table;
  std::vector<TSmartPlacedObject> Added;
  int64_t XRef = 0;
};

// A merge step as above. Same failure codes as SmartMergeStreams; an
// appending step refuses (kSmartErrorNotPDF) an input a whose newest section
// is a cross-reference stream or whose table had to be rebuilt, before
// anything is written.
int32_t SmartMergeStreamsStep(plat::TStream& a, plat::TStream& b, plat::TStream& out, TSmartMergeStep& step,
                              const TSmartProgressEvent& progress = {}, const TSmartPhaseEvent& phase = {});

// The same over files: an existing output is removed first.
int32_t SmartMergeFiles(const std::u16string& a, const std::u16string& b,
                        const std::u16string& out, const TSmartProgressEvent& progress = {});

// File helpers shared with the page copy: an input opened for reading
// (nullptr when it cannot be), and the output (402 when a folder stands under
// its name and cannot be removed, 403 when it cannot be created). The output
// is written under a temporary name beside it and moved over the name when
// the stream is closed, so a file of that name stays untouched until then.
std::unique_ptr<plat::TFileStream> SmartOpenInputFile(const std::u16string& name);
int32_t SmartPrepareOutputFile(const std::u16string& out, std::unique_ptr<plat::TFileStream>& stream);
// Closes the output of a failed merge or copy and throws it away: nothing of
// a failed job is left under the output's name, and a file that stood there
// before stays as it was.
void SmartDiscardEmptyOutput(const std::u16string& out, std::unique_ptr<plat::TFileStream>& stream);

// The named destinations of a file: the catalog's Names tree (Dests) by
// string and the catalog's Dests dictionary by name, each as its explicit
// destination array (an object of the view it was read from).
struct TSmartNamedDests {
  std::unordered_map<std::string, TPDFArray*> Tree;
  std::unordered_map<std::string, TPDFArray*> Dict;
  bool Empty() const { return Tree.empty() && Dict.empty(); }
  // The destination a string (the tree first) or a name (the dictionary
  // first) stands for; nullptr for anything else or an unknown name.
  TPDFArray* Find(TPDFObject* name) const;
};
void SmartLoadNamedDests(TSmartPDFDocument& view, TSmartNamedDests& dests);

// The same as plain text, for files that name hundreds of thousands of
// destinations: each name with its explicit destination's text (of the
// view's numbering) and the page it names first (0 for none), in one block
// of bytes. Each node of the tree is read apart and let go.
struct TSmartNameTable {
  std::string Bytes;  // each entry's name, then its destination's text
  struct TEntry {
    uint64_t At = 0;
    uint32_t NameLength = 0, TextLength = 0;
    int32_t Page = 0;
  };
  std::vector<TEntry> Entries;  // in name order (bytes), each name once (the first met)
  bool Present = false;         // the file has such a tree or dictionary

  std::string_view Name(const TEntry& e) const { return std::string_view(Bytes).substr(e.At, e.NameLength); }
  std::string_view Text(const TEntry& e) const {
    return std::string_view(Bytes).substr(e.At + e.NameLength, e.TextLength);
  }
  const TEntry* Find(std::string_view name) const;
};
struct TSmartNameTables {
  TSmartNameTable Tree;  // the Names tree's Dests, by string
  TSmartNameTable Dict;  // the catalog's Dests, by name
  // The entry a string (the tree first) or a name (the dictionary first)
  // stands for, and the table that holds it; nullptr for anything else or
  // an unknown name.
  const TSmartNameTable::TEntry* Find(TPDFObject* name, const TSmartNameTable** table = nullptr) const;
};
void SmartLoadNameTables(TSmartPDFDocument& view, TSmartNameTables& tables);
// The explicit destination a value stands for through view: an array, or
// a dictionary's D; nullptr otherwise.
TPDFArray* SmartExplicitDest(TSmartPDFDocument& view, TPDFObject* value);
// A text that may hold a destination or an action (a Dest entry, a GoTo
// action, an A or AA entry, a Next chain): the objects worth parsing to
// settle destinations.
bool SmartMayHoldDestination(std::string_view text);

// The dictionary an object's text (no stream) holds, parsed into local;
// nullptr for a stream's text or any other value. Destinations and actions
// are settled on it before it is written back with SmartObjectText.
TPDFDictionary* SmartParseDictionaryText(TPDFStructure& local, std::string_view text);

// What becomes of a destination as an object is written: kept as it is,
// leading nowhere (its page is not written), or replaced in its holder.
enum class TSmartDestFate { kKeep, kLost, kChanged };
// Settles holder's destination under key (Dest of an outline item or link,
// D of a GoTo action); may store a new value under key (kChanged).
using TSmartSettleDest = std::function<TSmartDestFate(TPDFDictionary* holder, std::string_view key)>;
// Settles every destination that dict (an object about to be written,
// parsed into a structure of its own, of view's numbering) leads to: its
// Dest, its A, the actions of its AA, and each GoTo action that follows
// them through Next. An action that leads nowhere is taken out: from A and
// AA, and from a Next chain, whose other actions keep their order; a Dest
// that leads nowhere is removed. When dict is an action itself, a lost D is
// removed and its Next settled. Actions that are objects of their own are
// read only to learn whether they lead anywhere (they are settled when
// they are written themselves); an indirect AA changed becomes a direct
// one. The walk opens each object once and stops at the nesting limit.
// True when dict changed.
bool SmartSettleActions(TSmartPDFDocument& view, TPDFDictionary* dict, const TSmartSettleDest& settle);

// An object's text with every reference "n g R" renumbered to "map(n) 0 R"
// (0 writes null instead of the reference): the caller numbers its output
// anew, every object at generation 0. False when the text does not scan.
bool SmartMapReferences(std::string_view in, const std::function<int64_t(int64_t)>& map, std::string& out);
// The numbers of the references "n g R" in an object's text, in order;
// false when the text does not scan cleanly.
bool SmartReferencesInText(std::string_view text, std::vector<int32_t>& refs);
// The Type name of the outermost dictionary of an object's text, or empty.
std::string SmartTypeOfText(std::string_view text);

}  // namespace engine
