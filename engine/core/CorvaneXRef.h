// Cross-reference reader: finds where a PDF file's cross-reference data starts
// and walks classic tables, trailers, cross-reference streams, Prev chains and
// the XRefStm entry of hybrid files. It interprets nothing: entries, trailers
// and section starts go to callbacks, and the owner decides which entry wins.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace plat {
class TStream;
}

namespace engine {

// Random access to the bytes the reader walks. Offsets are 0-based.
class TPDFByteSource {
 public:
  virtual ~TPDFByteSource() = default;
  virtual int64_t Size() const = 0;
  // Up to count bytes from position; the caller has clamped both to the data.
  virtual std::string Read(int64_t position, int64_t count) const = 0;
};

// A byte source over bytes held in memory (not owned).
class TPDFMemoryByteSource : public TPDFByteSource {
 public:
  explicit TPDFMemoryByteSource(std::string_view data) : data_(data) {}
  int64_t Size() const override { return static_cast<int64_t>(data_.size()); }
  std::string Read(int64_t position, int64_t count) const override {
    return std::string(data_.substr(static_cast<size_t>(position), static_cast<size_t>(count)));
  }

 private:
  std::string_view data_;
};

// Reads a seekable platform stream (not owned by it) through a few kept
// blocks: small reads come from blocks read once each (the oldest read goes
// first when all are in use), pieces of `straight` bytes or more are read
// straight. Reads move the stream's position; a seek the stream refuses, or
// its end, gives less.
class TPDFKeptBlocks {
 public:
  TPDFKeptBlocks(int64_t blockSize, size_t kept, int64_t straight)
      : blockSize_(blockSize), kept_(kept), straight_(straight) {}
  // Appends up to count bytes of stream at position to out.
  void Read(plat::TStream& stream, int64_t position, int64_t count, std::string& out) const;
  // Lets the kept blocks go, their memory too; later reads read again.
  void Clear() const;
  // Bytes of the blocks kept now.
  size_t KeptBytes() const;

 private:
  struct TBlock {
    int64_t Index = -1;
    std::string Data;
  };
  static void ReadStraight(plat::TStream& stream, int64_t position, int64_t count, std::string& out);
  // The block of that index, read when it is not kept; nullptr when the
  // stream gives nothing there.
  const std::string* Block(plat::TStream& stream, int64_t index) const;

  int64_t blockSize_;
  size_t kept_;
  int64_t straight_;
  mutable std::vector<TBlock> blocks_;
  mutable size_t next_ = 0;
};

// A byte source over a seekable platform stream (not owned). Small reads
// (a header checked at each table offset, the windows of the
// cross-reference walk, most objects' texts) come from a few blocks read
// once each, so a walk that checks thousands of headers costs a few reads
// of the file instead of a seek and a read each; pieces of a block or more
// are read straight. The size is taken when the source is made, so the
// stream must not change while the source reads it.
class TPDFStreamByteSource : public TPDFByteSource {
 public:
  explicit TPDFStreamByteSource(plat::TStream& stream);
  int64_t Size() const override { return size_; }
  std::string Read(int64_t position, int64_t count) const override;

  // Bytes per block, and the blocks kept.
  static constexpr int64_t kBlockSize = 16 * 1024;
  static constexpr size_t kKeptBlocks = 16;
  // Lets the kept blocks go (their memory too); later reads read again.
  // A caller that holds many sources at once and reads a few at a time
  // keeps only those few sources' blocks.
  void ReleaseBlocks() const { blocks_.Clear(); }
  // Bytes of the blocks kept now.
  size_t KeptBytes() const { return blocks_.KeptBytes(); }

 private:
  plat::TStream* stream_;
  int64_t size_ = 0;
  TPDFKeptBlocks blocks_{kBlockSize, kKeptBlocks, kBlockSize};
};

class TPDFXRefReader {
 public:
  // (object number, value 1, kind, value 2); see the kinds below.
  using TEntryEvent = std::function<void(int32_t number, int32_t value1, char kind, int32_t value2)>;
  // The trailer or cross-reference stream dictionary as PDF text.
  using TTrailerEvent = std::function<void(const std::string& text)>;
  // The section offset before it is read; its negation when it failed.
  using TSectionEvent = std::function<void(int64_t offset)>;

  // Entry kinds: 'n' in use (offset, generation), 'f' free (next free, generation),
  // 'c' compressed (object stream number, index), ' ' damaged: a stream entry
  // of an unknown type (0, 0), or a table line whose kind byte is neither
  // 'n' nor 'f' (its offset and generation fields). A damaged entry says
  // nothing sure about its object, which readers look for in the file.
  static constexpr char kKindInUse = 'n';
  static constexpr char kKindFree = 'f';
  static constexpr char kKindCompressed = 'c';
  static constexpr char kKindUnknown = ' ';

  // The source must outlive the reader.
  explicit TPDFXRefReader(const TPDFByteSource& stream) : Stream(&stream) {}

  const TPDFByteSource* Stream;
  TEntryEvent OnEntry;
  TTrailerEvent OnTrailer;
  TSectionEvent OnSection;

  // Offset given after the last "startxref" before the end marker; 0 when none.
  int64_t FindStartXRef() const;
  // Reads the section at offset and every older one behind it; true when all of
  // them could be read. Offsets already read in this walk are not read again.
  bool ReadSection(int64_t offset);
  // Up to count bytes from position (negative counts as 0), cut at the end.
  std::string ReadAt(int64_t position, int64_t count) const;
  // Which update the entries being reported belong to: 0 for the section at
  // the start offset, one more for each section behind a Prev. A hybrid
  // file's XRefStm section belongs to the update of the table that names
  // it. Owners use it to let a free entry hide older entries of its
  // number, but not the entries of its own update (a hybrid file lists its
  // compressed objects as free in its classic table).
  int32_t Update() const { return update_; }
  // True when enough of a cross-reference stream's dictionary is in text:
  // "<<", then "/Index", then "[" and "]", all before the first "stream".
  static bool HasIndexBeforeStream(std::string_view text);

  // The startxref value of the lines between "startxref" and the end marker.
  static int64_t ParseStartXRefValue(std::string_view text);
  // Decodes the entries of a cross-reference stream's decoded data.
  // subsections are (first object number, count) pairs; widths the W array.
  // Reading stops where the data runs out.
  static void ReadStreamEntries(std::string_view data, const std::vector<std::pair<int64_t, int64_t>>& subsections,
                                const int64_t widths[3], const TEntryEvent& onEntry);

 private:
  struct TSectionResult {
    bool ok = false;
    bool hasPrev = false;
    int64_t prev = 0;
  };

  bool ReadChain(int64_t offset, int depth);
  TSectionResult ReadOneSection(int64_t offset, int depth);
  TSectionResult ReadClassicTable(int64_t position, int depth);
  TSectionResult ReadTrailer(int64_t position, int depth);
  TSectionResult ReadXRefStream(int64_t position);
  int64_t FindForward(int64_t position, std::string_view needle) const;
  // How many bytes of a cross-reference stream's data to read from
  // dataStart, whose dictionary gives length (negative: none).
  int64_t XRefStreamDataLength(int64_t dataStart, int64_t length) const;
  void Entry(int32_t number, int32_t value1, char kind, int32_t value2) const {
    if (OnEntry) OnEntry(number, value1, kind, value2);
  }
  void Section(int64_t offset) const {
    if (OnSection) OnSection(offset);
  }

  std::set<int64_t> visited_;
  int64_t sectionsRead_ = 0;
  int32_t update_ = -1;
};

// Cross-reference entries of a file as a plain table, independent of any
// reader: the first in-use or compressed entry seen for a number wins, and a
// free entry neither wins nor hides an older in-use one. Fed newest section
// first, the newest update therefore wins.
class TPDFXRefTable {
 public:
  struct TItem {
    int32_t Number = 0;
    int32_t Generation = 0;
    int64_t Offset = 0;  // byte offset of an in-use object
    bool Compressed = false;
    int32_t StreamNumber = 0;
    int32_t StreamIndex = 0;
  };

  // True when the entry was taken (its number was new).
  bool AddInUse(int32_t number, int64_t offset, int32_t generation);
  bool AddCompressed(int32_t number, int32_t streamNumber, int32_t streamIndex);
  // Reader callback form: 'n' and 'c' are taken, every other kind ignored.
  bool Add(int32_t number, int32_t value1, char kind, int32_t value2);

  const TItem* Find(int32_t number) const;
  const std::map<int32_t, TItem>& Items() const { return items_; }
  size_t Count() const { return items_.size(); }
  void Clear() { items_.clear(); }

 private:
  std::map<int32_t, TItem> items_;
};

// Where object number stands in an object stream's head of (number,
// offset) pairs: at index when the head lists it there, else at the first
// place the head lists it (an entry whose index is past N, or names another
// object). -1 when the head does not list it. byNumber indexes the head's
// numbers on first use, so lookups by number cost constant time.
int64_t PDFObjectStreamIndex(const std::vector<std::pair<int32_t, int64_t>>& pairs, int32_t number, int64_t index,
                             std::unordered_map<int32_t, int64_t>& byNumber);

// Where a stream's data starts in an object's text: just after the first
// "stream" at or after `from` and its line end (CR, CR LF or LF; blanks
// before it skipped, and stray tokens after it on its line); npos when
// there is none.
size_t PDFStreamDataStart(std::string_view text, size_t from);
// Length of the stream data starting at dataStart whose dictionary says
// length; a negative length means the dictionary has no usable Length. A short
// Length is stretched up to "endstream"; one that overshoots into the line end
// keeps the overshoot; one that runs into or past "endstream", or an unusable
// one, takes the data up to the line end before the first "endstream". npos
// when no "endstream" follows.
size_t PDFStreamDataLength(std::string_view text, size_t dataStart, int64_t length);

// Cross-reference data rebuilt from the bytes of a file whose own data is
// damaged: every "N G obj" header at a line start (the later of two headers
// with the same number wins), the objects listed inside object streams, and
// a trailer.
struct TPDFRecoveredXRef {
  // In-use entries (offset of the header) and, for numbers without a header
  // of their own, compressed entries.
  TPDFXRefTable Table;
  // Offsets of every header met, ascending (old copies of objects too); they
  // bound where one object's text ends.
  std::vector<int64_t> HeaderOffsets;
  // The trailer dictionary as PDF text, with Size set and Root pointing at a
  // listed object whenever a catalog was found.
  std::string TrailerText;
  // The trailer came from a "trailer" keyword (not from a cross-reference
  // stream or a lone catalog).
  bool FromTrailerKeyword = false;
};

// Rebuilds the cross-reference data of source. Work is linear in the size of
// the data (plus the decoding of object streams, which is capped). False when
// no object or no trailer could be found.
bool RecoverXRef(const TPDFByteSource& source, TPDFRecoveredXRef& result);

// A generation from the file as it is kept: one above 65535 reads as 0.
int32_t PDFValidGeneration(int64_t generation);

// True when text starts with the header "number G obj" (white space before
// it allowed, any generation).
bool PDFHeaderAt(std::string_view text, int32_t number);
// The generation of that header (65535 and below), -1 when text does not
// start with it; bodyStart gets where the object's value starts, just
// after "obj".
int32_t PDFObjectHeaderAt(std::string_view text, int32_t number, size_t* bodyStart = nullptr);

// True when text starts with the header of some object or with "xref": a
// place where a cross-reference offset may end the object before it.
bool PDFSomeObjectAt(std::string_view text);

// Whether an object's header (or "xref") starts at offsets of a source, as
// PDFSomeObjectAt tells, also where the header's number follows a run of
// zeros longer than any window (a line end damaged into zeros). Offsets a
// table gives into the same run share one reading of it, so asking for
// every offset of a file costs one pass over its runs of zeros, in any
// order. The source must outlive it.
class TPDFObjectStarts {
 public:
  explicit TPDFObjectStarts(const TPDFByteSource& source) : source_(&source) {}
  bool At(int64_t offset);

 private:
  struct TZeroRun {
    int64_t End;   // the first byte past the run
    bool Header;   // a header's number goes on at End
  };
  // Where a run of zeros that starts at offset ends, joining runs already
  // read that it reaches.
  int64_t ZeroRunEnd(int64_t offset);
  const TPDFByteSource* source_;
  std::map<int64_t, TZeroRun> runs_;  // by where the run was first met
};

// Where a run of bytes of one kind that starts at an offset of a source
// ends: the junk a loose header reading passes over before an object's
// number, or the white space a lexer skips before its first token. Offsets
// a damaged table gives into one stretch of such bytes (a part of the file
// set to zeros) share one reading of it: what was read is kept as spans
// known to hold only such bytes, so asking for every offset of a file costs
// one pass over its runs, in any order. The source must outlive it.
class TPDFRunEnds {
 public:
  // Skip tells which bytes a run is made of.
  TPDFRunEnds(const TPDFByteSource& source, const std::function<bool(uint8_t)>& skip);
  // The first byte at or after offset and before limit that is not of the
  // run's kind; limit when there is none.
  int64_t End(int64_t offset, int64_t limit);

 private:
  // A span from its key up to End (not included) holds only bytes of the
  // run's kind; Stops when the byte at End is known not to be one.
  struct TSpan {
    int64_t End;
    bool Stops;
  };
  const TPDFByteSource* source_;
  bool skip_[256];
  std::map<int64_t, TSpan> spans_;
};

// Bytes a loose header reading passes over before an object's number:
// everything but the digits and ".".
bool PDFNotNumberByte(uint8_t c);
// The most bytes that may stand before a sound header's number (the blanks
// PDFObjectHeaderAt passes over): a text whose first digit stands further
// on can only open with a loose header.
constexpr int64_t kPDFSoundHeaderLead = 16;

// Where each object's header stands in the data, from one scan of the bytes
// at line starts. Readers build it when a cross-reference offset misses its
// object, and look the object up here instead.
class TPDFHeaderScan {
 public:
  explicit TPDFHeaderScan(const TPDFByteSource& source);
  // The newest header of number: where it starts and where the next header
  // (or the data) ends. False when the number has no header.
  bool Find(int32_t number, int64_t& offset, int64_t& end) const;
  // Each number that has a header, with where its newest header starts.
  const std::map<int32_t, int64_t>& Newest() const { return newest_; }

 private:
  int64_t size_ = 0;
  std::map<int32_t, int64_t> newest_;
  std::vector<int64_t> offsets_;
};

// Where an object of a file stands by its own header, as the rule below
// finds it.
struct TPDFObjectPlace {
  int64_t Offset = 0;
  // Where its text ends: the next header the scan met, or the end of the
  // data; -1 when the object stands at the offset asked about (the reader
  // bounds it by its own offsets).
  int64_t End = -1;
  // The header's generation: the one the file's references use.
  int32_t Generation = 0;
};

// One rule for every reader of the project where a file's cross-reference
// data and its objects disagree: the object's own header ("N G obj")
// settles it, as other readers take such files.
// - An entry whose offset holds another object, or none, reads its object
//   where its newest header stands.
// - An entry whose generation differs from its object's header reads under
//   the header's generation, the one the file's references use.
// - A number no entry lists reads where its header stands.
// - A free entry whose offset field holds the header of the object it
//   names, with the entry's own generation, lists an object in use marked
//   free by mistake (a deleted object's entry gives a later generation,
//   and its next free number is no place of its header).
// - A damaged entry (a kind byte neither "n" nor "f", a stream entry of an
//   unknown type) reads at its offset or by its header, else in an object
//   stream as a table rebuilt from the file lists it.
// The file is scanned for headers at most once, and only when an object is
// not where its entry says: a table that is right costs small reads at the
// offsets it gives, never a scan. The source must outlive the rule.
class TPDFObjectHeaders {
 public:
  explicit TPDFObjectHeaders(const TPDFByteSource& source);
  ~TPDFObjectHeaders();
  TPDFObjectHeaders(const TPDFObjectHeaders&) = delete;
  TPDFObjectHeaders& operator=(const TPDFObjectHeaders&) = delete;

  // The generation of the header of object number at offset (blanks before
  // it allowed); -1 when no header of that number stands there.
  int32_t GenerationAt(int64_t offset, int32_t number) const;
  // Where object number stands: at offset when its header stands there,
  // whatever its generation, else where its newest header stands in the
  // file (offset 0 or below asks for that at once). False when the file
  // holds no header of it.
  bool Locate(int32_t number, int64_t offset, TPDFObjectPlace& place);
  // True when a free entry of number (its offset field, its generation)
  // lists an object in use.
  bool FreeEntryHolds(int32_t number, int64_t offset, int32_t generation) const;
  // The entry of a damaged line or stream entry of number whose offset
  // field gave hint: in the file (Offset, Generation) or compressed
  // (StreamNumber, StreamIndex). False when the file holds it nowhere.
  bool PlaceDamaged(int32_t number, int64_t hint, TPDFXRefTable::TItem& item);
  // The objects whose number listed says no entry names, where their newest
  // headers stand, in number order, up to number limit (exclusive).
  std::vector<TPDFXRefTable::TItem> Unlisted(const std::function<bool(int32_t)>& listed,
                                             int64_t limit = std::numeric_limits<int32_t>::max());
  // The highest number with a header in the file; 0 when none.
  int32_t HighestNumber();
  // Whether the file was scanned for headers.
  bool Scanned() const { return scan_ != nullptr; }
  // The scan of every header, made on first use.
  const TPDFHeaderScan& Scan();
  // The table rebuilt from the whole file, made on first use (empty when
  // none can be made).
  const TPDFRecoveredXRef& Rebuilt();

 private:
  const TPDFByteSource* source_;
  std::unique_ptr<TPDFHeaderScan> scan_;
  std::unique_ptr<TPDFRecoveredXRef> rebuilt_;
};

// Whether the shape of a table says it leaves objects out: numbers missing
// below its end (listed counts the numbers above 0 that entries name,
// tableLength is one above the highest), a trailer Size past its end (lines
// lost, or an update whose Prev cannot be followed), or a number listed
// twice in one section (a subsection numbered wrong).
bool PDFTableLeavesOut(int64_t listed, int64_t tableLength, int64_t trailerSize, bool listedTwice);

}  // namespace engine
