// Hard caps on sizes taken from image data, one section per codec. A value
// past its cap ends the decode with the codec's failure result; nothing is
// allocated or looped over for it.
#pragma once

#include <cstdint>

namespace engine {

// --- CCITT fax ---
// Widest fax row: 2^17 pixels is over five metres at 600 dpi, far beyond any
// scanner, and keeps the two changing-element lists at about 1 MiB.
inline constexpr int32_t kCCITTMaxColumns = 1 << 17;
// Most rows: the same bound as the width.
inline constexpr int32_t kCCITTMaxRows = 1 << 17;
// Largest packed output (rows x ceil(columns / 8)): 256 MiB holds an A0 page
// at 600 dpi several times over.
inline constexpr int64_t kCCITTMaxRasterBytes = int64_t{1} << 28;

// ---- JBIG2 ----------------------------------------------------------------
// Largest single bitmap in bytes (one bit per pixel, rows padded to a
// byte): 256 MiB takes an A1 map scanned at 1200 dpi (28,100 x 39,700
// pixels, 140 MB) with room; memory, not a pixel count, is what the cap
// guards.
inline constexpr int64_t kJBIG2MaxBitmapBytes = int64_t{1} << 28;
// Widest and tallest page decoded whole: no picture is drawn wider or
// taller than 2^20 pixels (the bitmap layer's side), so a page past it is
// refused unless the caller shows only part of it.
inline constexpr int64_t kJBIG2MaxPageSide = int64_t{1} << 20;
// All bitmaps of one decode together in bytes (page, intermediate regions,
// symbols, patterns): room for a largest page plus two full-page
// intermediates.
inline constexpr int64_t kJBIG2MaxTotalBytes = int64_t{3} << 28;
// Bitmap objects of one decode (symbols, patterns, refined instances); each
// costs bookkeeping even when tiny, so their number is bounded on its own.
inline constexpr int64_t kJBIG2MaxBitmaps = int64_t{1} << 20;
// Symbols a dictionary may define, export or take as input, and symbols a text
// region may see; real dictionaries hold a few thousand.
inline constexpr int64_t kJBIG2MaxSymbols = int64_t{1} << 20;
// Patterns of one pattern dictionary (GRAYMAX + 1); halftones use at most a
// few hundred gray levels, 2^16 keeps the gray-scale planes at 16.
inline constexpr int64_t kJBIG2MaxPatterns = int64_t{1} << 16;
// Cells of one halftone grid (HGW x HGH). Each cell draws a pattern of at
// least one pixel, and a full 600 dpi page of 4 x 4 cells has about 2^21;
// every cell costs up to 16 bitplane pixels and a gray value.
inline constexpr int64_t kJBIG2MaxHalftoneCells = int64_t{1} << 22;
// Work units one decode may spend: one per decoded pixel or number, one per
// 16 pixels copied or composed. A few bytes of coded data can describe a huge
// region and decoded counts drive loops, so this bounds the time of any
// input; 2^29 is about four A2 pages at 600 dpi decoded in full (a few
// seconds).
inline constexpr int64_t kJBIG2MaxWork = int64_t{1} << 29;
// Pixels copied or composed per work unit.
inline constexpr int64_t kJBIG2PixelsPerWorkUnit = 16;
// Referred-to segments of one segment header; T.88 allows far more, real
// streams refer to a handful.
inline constexpr int64_t kJBIG2MaxReferredSegments = int64_t{1} << 16;
// Bytes a decoder may read past the end of its coded data before the data
// counts as truncated. Coded data that is complete needs at most a few bytes
// of fill (the arithmetic decoder's look-ahead); corrupt data would otherwise
// keep producing decisions from fill until a size cap is reached.
inline constexpr int64_t kJBIG2MaxReadOverrun = 256;
// Segments in one stream (each holds a header object).
inline constexpr int64_t kJBIG2MaxSegments = int64_t{1} << 20;
// Decisions the arithmetic decoder can take per byte of coded data. Every
// renormalisation shift takes one bit of data, and between two shifts A
// falls by Qe >= 1 per MPS decision from at most 0xFFFF to below 0x8000, so
// complete data never yields more than 32,767 x 8 < 2^18 decisions per
// byte. A segment may take that many per byte of its data (plus
// kJBIG2DecisionSlackBytes per coded part, for the look-ahead and the fill
// after the end marker); past that its data has run out, and decoding stops
// instead of spending time on decisions made from fill. Once a coded part
// reaches its end marker (or the end of the data) only the bits held in the
// decoder's registers remain, so at most kJBIG2DecisionSlackBytes bytes'
// worth of decisions follow there.
inline constexpr int64_t kJBIG2MaxDecisionsPerByte = int64_t{1} << 18;
inline constexpr int64_t kJBIG2DecisionSlackBytes = 8;
// A symbol dictionary's bitmaps together hold at most this many pixels per
// byte of its data (plus the slack above): an arithmetic-coded symbol takes
// one decision per pixel, so valid data never holds more, and a dictionary
// that declares huge symbols over a few bytes is refused before anything
// is allocated for them.
inline constexpr int64_t kJBIG2MaxSymbolPixelsPerByte = kJBIG2MaxDecisionsPerByte;

// ---- PNG ------------------------------------------------------------------
// Widest and tallest picture: 2^16 is past any scanner or camera and keeps
// one row of RGBA 16-bit samples at 512 KiB.
inline constexpr int64_t kPNGMaxSide = int64_t{1} << 16;
// Bytes of one picture's inflated data (rows of samples with their filter
// bytes), which the decode holds twice at most (inflated and split into
// colour and alpha). 1 GiB takes a 100-megapixel camera picture even as RGBA
// at 16 bits (800 MB); a pixel count would refuse ordinary big photos.
inline constexpr int64_t kPNGMaxDecodedBytes = int64_t{1} << 30;
// Deflate expands at most about 1032 to 1: a picture whose inflated data
// exceeds kPNGRatioCheckedBytes needs at least that share of compressed
// data, so a few bytes of file cannot ask for gigabytes of buffers.
inline constexpr int64_t kPNGMaxInflateRatio = 1032;
inline constexpr int64_t kPNGRatioCheckedBytes = int64_t{64} << 20;
// Bytes of one chunk's data and of all IDAT data joined: compressed data
// never needs more than the decoded size, which the pixel cap bounds.
inline constexpr int64_t kPNGMaxChunkBytes = int64_t{1} << 30;

// ---- GIF ------------------------------------------------------------------
// Logical screen and image blocks are 16-bit sized by the format; the drawn
// screen is bounded to 2^24 pixels (4096 x 4096, far beyond any GIF made for
// a screen) so that a file of a few bytes cannot ask for a 16 GiB bitmap or
// spend seconds filling a huge one.
inline constexpr int64_t kGIFMaxScreenPixels = int64_t{1} << 24;
// Image blocks of one file: animations hold hundreds; every block costs a
// decode and a draw.
inline constexpr int64_t kGIFMaxBlocks = 1 << 14;
// Pixels of all blocks together (each block's size counts, and each block
// is painted in full): 2^26 holds hundreds of frames of a screen-sized
// animation and bounds the painting work of a file.
inline constexpr int64_t kGIFMaxTotalPixels = int64_t{1} << 26;

// ---- JPEG -----------------------------------------------------------------
// Pixels of one picture as decoded (at the scale it is decoded at): the
// format allows 65500 x 65500; 2^28 pixels holds an A2 page at 600 dpi
// (9921 x 14031) and a 100-megapixel camera picture, and keeps the 32-bit
// bitmap of it within the bitmap layer's 1 GiB.
inline constexpr int64_t kJPEGMaxPixels = int64_t{1} << 28;
// Pixels per byte of JPEG data. A complete file spends at least one bit
// per 8 x 8 block of each component (its DC difference), so no real file
// exceeds 512 pixels per byte; 2048 leaves room for files cut short while
// refusing a few hundred bytes that announce a picture of millions of pixels
// (which would otherwise be allocated and decoded as grey).
inline constexpr int64_t kJPEGMaxPixelsPerByte = 2048;
// Memory the JPEG library may take for its own buffers (a progressive
// picture keeps all its coefficients: 2 bytes per sample per component).
inline constexpr long kJPEGMaxLibraryMemory = 768L << 20;
// Components: 1 (grey), 3 (YCbCr/RGB) and 4 (CMYK/YCCK) are the only ones a
// picture can be shown from.
inline constexpr int32_t kJPEGMaxComponents = 4;

// ---- JPEG 2000 --------------------------------------------------------------
// Pixels of one picture (its image area): as for JPEG.
inline constexpr int64_t kJPEG2000MaxPixels = int64_t{1} << 28;
// Samples of all components together: the library holds each as a 32-bit
// integer, so 3 x 2^27 keeps its buffers at 1.5 GiB, room for an RGB
// picture of 100 megapixels (1.2 GB) or an A2 grey page at 600 dpi.
inline constexpr int64_t kJPEG2000MaxSamples = int64_t{3} << 27;
// Components a picture may have; only the first four are drawn, but the
// library decodes all of them.
inline constexpr int32_t kJPEG2000MaxComponents = 16;
// Tiles of one picture: the library spends a fixed amount of work on each,
// so a small file announcing tiny tiles over a large area takes seconds.
// Real files use one tile or tiles of 256 pixels and more (a 16000 x 16000
// picture in 256 x 256 tiles has 3969).
inline constexpr int64_t kJPEG2000MaxTiles = 4096;
// Sample precision: the format allows up to 38 bits; the library decodes
// 31 at most into its 32-bit samples.
inline constexpr int32_t kJPEG2000MaxPrecision = 31;
// ---- TIFF -----------------------------------------------------------------
// Pages (IFDs) of one file: the page count is a 16-bit number.
inline constexpr int32_t kTIFFMaxPages = 65535;
// Work of one parse, in entries and values read, per byte of the file (plus
// a fixed allowance). A real file reads each entry and value once; IFDs and
// value arrays that overlap or repeat could otherwise make a small file cost
// pages x entries x values.
inline constexpr int64_t kTIFFParseWorkPerByte = 16;
inline constexpr int64_t kTIFFParseWorkBase = int64_t{1} << 20;
// Strip bytes copied out of one file, all pages together, as a multiple of
// the file size: real strips never overlap, so they add up to less than the
// file; pages that share strips are cut off past it.
inline constexpr int64_t kTIFFMaxStripCopyFactor = 4;
// Pixels of one decoded page: its 32-bit bitmap stays within the bitmap
// layer's 1 GiB (2^28 pixels), room for an A2 page at 600 dpi (557 MB) and
// a 100-megapixel camera picture (400 MB).
inline constexpr int64_t kTIFFMaxPixels = (int64_t{1} << 30) / 4;
// Samples of one pixel that the decoders take: CMYK with alpha has five,
// multispectral scans a few more; a page that claims more is not decoded.
inline constexpr int32_t kTIFFMaxSamplesPerPixel = 32;
// Bytes of one page's samples as stored (rows x row bytes), which the
// decoders hold at once: twice a largest 32-bit bitmap.
inline constexpr int64_t kTIFFMaxPageBytes = int64_t{1} << 30;

}  // namespace engine
