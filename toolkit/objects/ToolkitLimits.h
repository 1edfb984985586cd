// Hard caps applied to untrusted input inside the toolkit. Each names what
// happens when it is reached; tests pin the boundary with these constants.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

namespace toolkit {

// Deepest nesting of direct arrays and dictionaries that reference
// collection descends into. The parser builds no deeper objects; past the
// cap the nested container's references are not collected.
inline constexpr int32_t kMaxNestingDepth = 512;

// Most filters one stream may name; real files use one to three. A longer
// chain is not built: the stream object sits on the end-of-data stream, so a
// hostile chain cannot multiply decoding work.
inline constexpr size_t kMaxFiltersPerStream = 5;

// Largest predictor row (bytes). 16 MiB holds a row of 4 million 16-bit RGBA
// pixels; larger Columns from a file make the predictor unusable instead of
// allocating the row.
inline constexpr int64_t kMaxPredictorRowBytes = int64_t{1} << 24;

// Most coded bytes a CCITT stream reads before decoding (the engine's decoder
// works on the whole input). Fax pages are a few hundred KiB; input beyond
// the cap is not read.
inline constexpr int64_t kMaxCCITTInputBytes = int64_t{1} << 26;

// Capacity reserved ahead by WriteFrom from its count argument (which comes
// from a file's Length entry). More than this grows as bytes arrive.
inline constexpr int64_t kMaxReserveBytes = int64_t{1} << 24;

}  // namespace toolkit

// Most page-tree nodes and pages one walk of a page tree visits. Trees are
// followed however deep they nest (the walk keeps its own stack); a hostile
// tree cannot make the walk longer than this, and the pages past the cap are
// not listed. 4 Mi entries is far beyond any real document.
inline constexpr int32_t kMaxPageTreeVisits = int32_t{1} << 22;

// Highest object number the toolkit writes (the PDF limit of ISO 32000-1
// Annex C). A full save numbers the objects afresh from 1, so a file that
// uses higher numbers is written whole; an incremental save, which keeps the
// file's numbers, is refused when its new objects would pass it.
inline constexpr int32_t kMaxObjectNumber = 8388607;

// Highest object number the toolkit reads. Entries are kept by number in a
// hash table, so a high number costs no more than a low one; one below the
// integer's end leaves room for the count of entries (number + 1).
inline constexpr int32_t kMaxReadObjectNumber = std::numeric_limits<int32_t>::max() - 1;

// Most decoded bytes of one object stream; the objects past the cap are not
// found (their fetch gives an error object).
inline constexpr int64_t kMaxObjectStreamBytes = int64_t{64} << 20;

// Most decoded bytes of object streams one document keeps between fetches.
// Keeping them makes reading a file's objects in any order linear in its
// size; past the cap the oldest streams are let go (and decoded again when
// one of their objects is asked for).
inline constexpr int64_t kMaxCachedObjectStreamBytes = int64_t{256} << 20;

// Deepest chain of fetches that a fetch starts (a Length in another object
// that is itself a stream, an object stream's own object). Deeper fetches
// give an error object instead of recursing.
inline constexpr size_t kMaxFetchDepth = 32;
