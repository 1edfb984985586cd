// Caps of the renderer against hostile content. Each bounds memory or time
// that content alone could otherwise make grow without end.
#pragma once

#include <cstdint>

namespace engine {

// Saved graphics states (q without Q). A state is a few hundred bytes; a
// content stream of nothing but "q" would otherwise hold one per two bytes.
// Past the cap q saves nothing and the matching Q restores nothing.
inline constexpr int32_t kMaxGraphicsStates = 4096;

// Page box corners and pixel sizes: one less than the largest 32-bit
// integer, so that sizes rounded from them and the pixel added for a
// fractional edge stay in range. Larger pages are refused.
inline constexpr double kMaxPageExtent = 2147483646.0;

// Nested interpretations (forms inside forms, appearances, glyph
// procedures, pattern cells and soft masks, counted across the renderers
// that draw cells and masks). Real files nest forms a few dozen deep; a
// level takes a few kilobytes of stack, so 128 levels stay far inside a
// thread's stack, also under the address sanitizer. Deeper content is not
// run and the failure is logged.
inline constexpr int32_t kMaxInterpretDepth = 128;

// Renderers nested inside one another: each soft mask and pattern cell is
// drawn by a renderer of its own onto a picture up to the page's size, so
// memory grows with this nesting, not with that of forms. Deeper masks and
// cells are not drawn and the failure is logged.
inline constexpr int32_t kMaxNestedRenderers = 32;

// Entries of one dash array. Every stroke copies the array to the canvas,
// so a huge array repeated over many strokes would cost their product;
// real dash patterns have a handful of entries. Entries past the cap are
// dropped.
inline constexpr int32_t kMaxDashEntries = 1024;

// Colour spaces read by one render (each distinct colour-space object is
// read once and kept for the render, and its handle must fit the 27 bits
// of a handle). Past the cap cs selects DeviceRGB.
inline constexpr int32_t kMaxColorSpaces = 65536;

// PDF functions. A function is evaluated per pixel of a shading or image,
// so each cap bounds the work of one evaluation or the size of one read.
// Inputs and outputs: DeviceN spaces have at most 32 colorants.
inline constexpr int32_t kMaxFunctionInputs = 32;
inline constexpr int32_t kMaxFunctionOutputs = 32;
// Inputs of a sampled function: interpolation visits 2^m corners.
inline constexpr int32_t kMaxSampledInputs = 12;
// Samples (grid points x outputs) of one sampled function; offsets stay
// far inside 64 bits and missing data reads as 0, so nothing is allocated
// by it, but a grid this size is already far beyond real files.
inline constexpr int32_t kMaxFunctionSamples = 1 << 26;
// Nesting of stitching functions (references may form a loop) and the
// number of functions one read may create in all.
inline constexpr int32_t kMaxFunctionDepth = 8;
inline constexpr int32_t kMaxFunctionParts = 4096;
// Numbers read from one array entry of a function dictionary.
inline constexpr int32_t kMaxFunctionArray = 65536;
// How many colours a shading samples from one function.
inline constexpr int32_t kMaxShadingSamples = 4096;
// Calculator programs: operand stack depth (the PostScript limit for
// functions), procedure nesting, and instructions in all.
inline constexpr int32_t kMaxCalculatorStack = 100;
inline constexpr int32_t kMaxCalculatorNesting = 64;
inline constexpr int32_t kMaxCalculatorInstructions = 65536;
// Instructions run by one evaluation: "dup" and "if" can run a procedure
// again and again, doubling with every level of nesting.
inline constexpr int32_t kMaxCalculatorSteps = 100000;

// Colour spaces: nesting (an Indexed base, a Separation alternate, an ICC
// alternate; references may loop) and the entries of one tint cache, which
// is emptied when full.
inline constexpr int32_t kMaxColorSpaceDepth = 8;
inline constexpr int32_t kMaxTintCacheEntries = 1024;

// Operands kept on the stack. Operators pop from the top; content that
// pushes without ever popping keeps only the newest entries.
inline constexpr int32_t kMaxOperands = 65536;


// Bytes of content one render runs: the page's content streams, its
// forms, appearances, pattern cells and glyph procedures, each counted
// again wherever it runs again (counted on the outermost renderer). A
// stream referenced many times is decoded once, but its bytes are run at
// every reference: 4,000 references in Contents to one stream that
// inflates to 1 MB make 4 GB of content. Twice the largest stream a filter
// decodes (kMaxDecodedStreamBytes), so any one stream runs whole with room
// for the forms it places; the largest real pages (maps, plans) run a few
// hundred MB. Past the cap the content stops where it stands, the rest of
// the page is not drawn and the render log says "Too much content on the
// page".
inline constexpr int64_t kMaxRenderContentBytes = int64_t{1} << 30;

// Bytes of a page's content held at once: its content streams are joined
// into one text up to this size (most pages fit, and run as one text); a
// longer page is run one such window after the other, so memory follows
// the window, not the whole content. A token that has not ended at a
// window's end (a string, a dictionary, an inline image's data) is carried
// into the next window, up to a window's size.
inline constexpr size_t kContentWindowBytes = size_t{4} << 20;

// Bytes one operand keeps: a literal or hexadecimal string, an inline
// dictionary or a word. A longer one keeps its first bytes, closed again so
// that it reads as the same kind of operand, and the rest is passed over
// without being held, also across windows; the render log says what was
// cut. Real strings hold a few kilobytes: a 4 MiB one already shows
// millions of glyphs, far past any page's edge. A window holds one such
// token whole.
inline constexpr size_t kMaxTokenBytes = size_t{4} << 20;
static_assert(kMaxTokenBytes <= kContentWindowBytes, "a token must fit a window");

// Glyphs of one text-showing operator whose outlines are painted at once.
// A long string is painted in pieces of this many glyphs, so that the
// canvas holds the outlines of one piece, not of the whole string; glyphs
// painted from coverage masks are bounded by the canvas's queue of masks.
// A string longer than this also leaves out the glyphs that lie wholly
// outside what the target shows.
inline constexpr size_t kGlyphPiece = 256;

// Characters of one text-showing operator handed to the text collector at
// once: a long string goes to the collector in pieces that continue one
// another, which it joins into the same block.
inline constexpr size_t kCollectedTextPiece = 4096;

// Decoded content streams (page contents, forms, appearances) the renderer
// keeps for the render, so that a stream referenced again is not decoded
// again. Least recently used streams leave first; a stream larger than
// this is not kept (it is decoded at each use, which the cap on content
// bytes above bounds).
inline constexpr size_t kMaxContentCacheBytes = size_t{16} << 20;

// Bytes of operands kept on the stack. Operands no operator pops (junk, or
// numbers of a megabyte each) would otherwise pile up to the size of the
// content. Past the cap the oldest leave first, down to half of it; the
// newest is always kept. Operators pop from the top, and no real operator
// takes operands of this size.
inline constexpr size_t kMaxOperandBytes = size_t{4} << 20;

// Form XObjects and appearances run in one render. Nesting alone is capped
// above, but forms that each place the next several times multiply: ten
// levels of two placements are a thousand runs, thirty levels a billion.
// Real pages with many placed symbols stay far below; past the cap further
// forms are skipped and the render log says so.
inline constexpr int64_t kMaxFormRuns = 100000;

// Visibility expressions of optional content nest arrays; deeper ones are
// taken as visible.
inline constexpr int32_t kMaxVisibilityExpressionDepth = 32;

// Bytes of decoded images the renderer keeps for reuse. Past it, the least
// recently used images are freed first; a single larger image is kept
// alone.
inline constexpr uint64_t kMaxImageCacheBytes = 100000000;

// Transparency groups drawn through an offscreen layer at once. Each layer
// is a 32-bit picture of up to the page's size; deeper groups are drawn
// straight onto the layer below, without their group opacity.
inline constexpr int32_t kMaxGroupLayers = 4;


// ---- patterns and shadings ----

// Colour components of a shading's space (DeviceN allows 32 colorants).
inline constexpr int32_t kMaxShadingComponents = 32;

// Vertices of one triangle mesh and patches of one patch shading. The data
// is bounded by the decoded stream already; these bound the triangles the
// rasteriser walks, whatever the bit widths make of the data.
inline constexpr int32_t kMaxMeshVertices = 1 << 20;
inline constexpr int32_t kMaxMeshPatches = 1 << 16;

// Bytes of the bitmap one image XObject or inline image is decoded into:
// its Width x Height (or the page of a JBIG2 image) at the depth the decoder
// keeps, one bit per pixel for black-and-white pictures, 8 bits for stencil
// masks and masks, 24 for colour. 3 x 2^27 holds a colour A1 page at
// 300 dpi (209 MB), and a one-bit scan of an A0 page at 600 dpi (70 MB)
// several times over; a larger image is not decoded and the refusal is
// logged, before any pixel memory is taken.
inline constexpr int64_t kMaxImageBytes = int64_t{3} << 27;

// Samples of raw image data (Width x Height) that may be decoded at a
// fraction of their size: a picture past the image size cap at its own size
// is then decoded at the least fraction that fits, and one shown smaller at
// the fraction it is shown at. Every sample is read once, so this bounds the
// time; larger pictures are checked at their own size.
inline constexpr int64_t kMaxReducedSourcePixels = int64_t{1} << 30;

// Bytes of the 24-bit or 32-bit picture a decoded image is handed to the
// canvas as. A picture larger than it is shown is first reduced to the size
// it is shown at (each pixel the mean of the ones it covers, as a large
// scan drawn small should look), and any picture further until it fits:
// the canvas keeps up to two copies of it. 2^27 takes a colour A2 page at
// 300 dpi unreduced.
inline constexpr int64_t kMaxDrawnImageBytes = int64_t{1} << 27;

// Longest side of a picture handed to a canvas: cairo's image surfaces stop
// at 32,767 pixels a side. A longer picture is reduced to the size it covers
// on the device, and never past this side.
inline constexpr int32_t kMaxDrawnImageSide = 32767;

// Pixels from which a JPEG shown smaller than its size is decoded at a
// reduced scale (1/2, 1/4 or 1/8, never below the size it is shown at).
// Pictures of a few hundred pixels a side count too: a page of them shown
// as a thumbnail would otherwise pay for every pixel in its colour
// profile's transform and its copies to the canvas, and drawn at a quarter
// of their size they would show the canvas's sampling, not their mean.
// Smaller pictures decode whole: the saving would be small.
inline constexpr int64_t kMinReducedJPEGPixels = int64_t{1} << 16;

// Components of one image sample: a DeviceN space has at most 32
// colorants. Images with more are not decoded.
inline constexpr int32_t kMaxImageComponents = 32;

// Pictures of a tiling pattern's cells drawn over the area one paint shows
// (each up to the page's size), per render. A page paints a large-cell
// pattern under a few different clips; past the cap paints use the cell's
// own picture, repeated, as smaller cells do.
inline constexpr int32_t kMaxShownCellPictures = 256;

// Type 3 glyph procedures run by one render, nested ones included. A dense
// page of bitmap-font text runs a few thousand; procedures that show text
// of other Type 3 fonts multiply at every level. Past the cap glyphs of
// Type 3 fonts are skipped (the text still advances) and the render log
// says so.
inline constexpr int64_t kMaxType3GlyphRuns = 200000;

// Path commands of the glyph outlines that clip one text object (render
// modes 4 to 7). A glyph takes a few dozen; glyphs past the cap do not
// join the clip.
inline constexpr int32_t kMaxTextClipCommands = 1 << 20;

// Text blocks a new piece of collected text may join: the most recent ones.
// Every piece is compared with the blocks before it, so a page of many
// thousand pieces would otherwise take quadratic time; text continues a
// block made shortly before it in any real page.
inline constexpr size_t kMaxTextJoinCandidates = 2000;

}  // namespace engine
