// Hard caps applied to untrusted PDF input. Each limit names what happens
// when it is reached; tests pin the boundary with these constants.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

namespace engine {

// Deepest nesting of arrays and dictionaries the parser descends into.
// Real files rarely nest beyond a few dozen levels; 512 keeps recursion far
// from the stack limit. At the cap the nested container is not read and the
// enclosing object ends there, as after any unrecognised token. The object
// writer and reference renumbering stop at the same depth.
inline constexpr int32_t kMaxNestingDepth = 512;

// Cross-reference offsets in a row at which no object starts (damaged
// entries pointing into another object) that the object-at-a-time reader
// passes over when it looks for the end of an object's text. Past this many
// the text ends at the next one (cut short rather than searched for long).
inline constexpr int32_t kMaxSkippedObjectOffsets = 256;

// Largest output one Flate decompression may produce (512 MiB). A small
// crafted stream can inflate by a factor of ~1000; beyond this the decoder
// stops and returns what it decoded so far.
inline constexpr size_t kMaxDecodedStreamBytes = size_t{512} * 1024 * 1024;

// Characters the parser scans ahead of an array of references to count how
// many slots to reserve. The count is only an allocation hint; bounding the
// scan (per array and in total per parse) keeps hostile texts with many
// unterminated arrays linear.
inline constexpr size_t kMaxArrayReserveScan = 64 * 1024;

// Slots reserved ahead for one array from that count: bounds the
// allocation a text of many " R" characters can request before any item
// has actually been read.
inline constexpr int32_t kMaxArrayReserve = 1 << 20;

// Most page numbers one page-range text may yield. Repeats are allowed, so
// "1-N,1-N,..." multiplies the page count by the number of parts; 4 Mi
// entries (16 MiB) is far beyond any real print or copy job. Parsing stops
// adding pages at the cap.
inline constexpr size_t kMaxPageListEntries = size_t{1} << 22;

// Most filters one stream may name; real files use one to three. A longer
// chain is refused as a whole and the stream decodes to nothing, so a hostile
// chain cannot multiply decoding work.
inline constexpr size_t kMaxFiltersPerStream = 5;


// Cross-reference sections one walk reads (Prev links and XRefStm sections
// together). Each incremental update adds one; real files have a handful,
// so 10000 only stops hostile chains. Reaching it fails the read, like any
// other break in the Prev chain.
inline constexpr int64_t kMaxXRefSections = 10000;

// Nesting of XRefStm sections reached from trailers of XRefStm sections.
// Hybrid files use one level; deeper nesting is not followed.
inline constexpr int32_t kMaxXRefStmDepth = 16;

// Widest field of a cross-reference stream entry. Offsets and numbers fit in
// 8 bytes; a W array with a wider (or negative) field yields no entries.
inline constexpr int64_t kMaxXRefStreamFieldWidth = 8;

// Object parses that may nest: a stream's indirect Length or its object
// stream is fetched while the stream's own text is being parsed, so a chain
// of such objects would recurse once per link. Real files need two or three
// levels; past the cap the inner lookup gives nothing (the stream then is
// read without it) and can succeed later from a shallower call.
inline constexpr int32_t kMaxObjectResolveDepth = 64;

// Steps a value read follows from a reference to the reference it names
// (an object whose whole value is another reference). Files give one step,
// rarely two; a loop of references runs into the cap, and a value past it
// reads as null, as a reference to a missing object does.
inline constexpr int32_t kMaxReferenceChain = 32;

// Longest run of unused object numbers the writer fills with free entries
// inside one cross-reference subsection. Longer gaps start a new subsection,
// so the table grows with the objects that exist, not with the highest
// number (one object numbered 2,000,000,000 would otherwise need a 40 GB
// table).
inline constexpr int32_t kMaxFreeRunInXRef = 64;

// Object headers the cross-reference rebuild keeps while scanning a damaged
// file (16 bytes each, so at most 64 MiB). A header takes at least 8 bytes of
// file, so only files beyond 32 MiB of nothing but headers reach it; the rest
// of such a file is then not scanned.
inline constexpr size_t kMaxRecoveredObjects = size_t{4} * 1024 * 1024;

// Highest object number the rebuild accepts from a header; larger numbers
// come from garbage that happens to look like "N G obj" (ISO 32000-1 Annex C
// gives 8,388,607 indirect objects as the practical limit).
inline constexpr int32_t kMaxRecoveredObjectNumber = 8388607;

// Object streams the rebuild opens to list the objects inside them, and the
// decoded bytes it may spend on them in all; beyond either, the objects of
// further streams stay unreachable rather than costing unbounded work.
inline constexpr size_t kMaxRecoveredObjectStreams = 4096;
inline constexpr size_t kMaxRecoveredObjectStreamBytes = size_t{256} * 1024 * 1024;


// Highest object number a file written from the streaming reader holds.
// ISO 32000-1 Annex C gives 8,388,607 indirect objects as the practical
// limit, and readers drop objects numbered past it. The streaming reader
// shows an object the file numbers higher under a stand-in, a number the
// file leaves unused, so that copies and merges keep it; a writer that
// would still number an object past the cap refuses.
inline constexpr int32_t kMaxSmartObjectNumber = 8388607;

// Highest object number the streaming reader takes from a cross-reference
// entry (one below the integer's end, so that the table's length fits).
// Entries live in a hash table: a high number costs what a low one does.
inline constexpr int32_t kMaxSmartFileNumber = std::numeric_limits<int32_t>::max() - 1;

// Objects the streaming reader may be reading at once: an object whose
// Length is an indirect object read first, whose Length is another, and so
// on. Real files need two levels; a hostile chain stops here and the inner
// object reads as absent instead of exhausting the stack.
inline constexpr size_t kMaxObjectReadDepth = 32;

// Parent links an inherited field or page attribute is looked up through.
// Real trees are a few levels deep; a longer chain is taken as hostile and
// the value reads as absent (loops stop earlier, at the first repeat).
inline constexpr size_t kMaxInheritanceDepth = 1024;

// Decoded bytes the streaming reader's object-stream cache may hold in all
// (data, header and bookkeeping). The cache is bounded in bytes only: a copy
// reads objects in the order references lead to them, which may jump from
// stream to stream, and a bound on the number of streams would decode a
// stream again for nearly every object. Object streams are usually a few
// hundred KiB; beyond 64 MiB the least recently used are dropped (and
// decoded again if needed). The stream being read is always kept.
inline constexpr size_t kMaxDecodedObjectStreamBytes = size_t{64} * 1024 * 1024;

// Content a page copy decodes to learn which resource names a page uses
// (the page, its forms and patterns together; 8 MiB). The streams are
// copied as the file holds them whatever this finds. A page of more content,
// decoded or as stored (a drawing of millions of paths, a small stream
// that inflates a thousandfold), keeps all its resources without the
// decoding and the memory of all of it.
inline constexpr size_t kMaxCopyScannedContentBytes = size_t{8} * 1024 * 1024;

// Stored stream data from this size on is passed from an input file to an
// output in blocks of kPassedStreamBlock bytes (page copies, merges, saves)
// instead of being read whole, parsed into an object and written out of a
// second whole copy: an attachment or picture of hundreds of megabytes then
// costs a block of memory on its way, not two or three copies of itself.
// Smaller streams take the ordinary road (a few copies of a megabyte).
inline constexpr int64_t kMinPassedStreamBytes = int64_t{1} << 20;
inline constexpr int64_t kPassedStreamBlock = int64_t{1} << 20;

}  // namespace engine
