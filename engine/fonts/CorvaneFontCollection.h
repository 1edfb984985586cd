// The fonts of one rendered document: each font dictionary loaded once into a
// record (widths, glyph keys, Unicode texts, glyph producer), found again by
// object number, the current font, the splitting of shown strings into codes
// and the code-to-Unicode lookup with the ToUnicode CMap parser.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/core/CorvaneLists.h"
#include "engine/core/CorvaneObjects.h"
#include "engine/fonts/CorvaneCMap.h"
#include "engine/fonts/CorvaneFontPrograms.h"
#include "engine/fonts/CorvaneFontRasterizer.h"
#include "engine/fonts/CorvaneGlyphNames.h"
#include "engine/fonts/CorvaneType3Rasterizer.h"
#include "platform/PlatFonts.h"

namespace engine {

using TResultCodes = std::vector<int32_t>;

// One ToUnicode mapping: codes FirstCode..LastCode to Values (UTF-16 units);
// the last unit counts up with the code.
struct TPDFCMapEntry {
  uint16_t FirstCode = 0;
  uint16_t LastCode = 0;
  TResultCodes Values;
};
using TPDFCMap = std::vector<TPDFCMapEntry>;

// What the loader found to draw a font with.
enum class TFontProgramKind {
  None,        // no producer
  Type1,       // an embedded Type 1 program
  CFF,         // an embedded bare CFF program
  TrueType,    // an embedded TrueType program
  OpenType,    // an embedded sfnt program with CFF outlines, or FontFile3 /OpenType
  Type3,       // glyph procedures in the font dictionary
  Substitute,  // an installed font, or the built-in dingbats font
};

class TPDFFontCollectionData {
 public:
  uint32_t ObjectNumber = 0;
  // The collection's Serial when the record was last selected.
  uint64_t LastSelected = 0;
  // The font object the record was loaded from, when it was selected by
  // reference: a later selection by the same number must find it again.
  const TPDFObject* Source = nullptr;
  std::array<double, 256> Widths{};
  std::string FontName;
  // Shared with the records of other documents when the collection's
  // program cache found the same program (see TFontProgramCache).
  std::shared_ptr<TPDFFontRasterizer> Rasterizer;
  TGlyphNames GlyphNames;
  bool IsComposite = false;
  // "Default" and "CID:n" items; each item's object slot holds the width
  // (see CIDWidthOf). Null for simple fonts.
  std::unique_ptr<TCorvaneStringList> CIDWidths;
  double Ascent = 0;
  double Descent = 0;
  std::array<int32_t, 4> FontBBox{};  // left, top, right, bottom
  TGlyphTexts UnicodeTexts;
  TPDFCMap ToUnicodeRanges;
  std::string GlyphMap;
  bool OneByteCodes = false;
  std::string CMapName;
  std::string Ordering;
  // Code space ranges of an embedded encoding CMap; they decide how shown
  // strings of a composite font are cut.
  std::vector<TCorvaneCMapRange> CodeSpaceRanges;
  // A predefined encoding CMap read from the installed CMap files (names the
  // built-in maps do not cover): it cuts the codes and maps them to CIDs.
  const TPredefinedCMapFile* CMapFile = nullptr;
  // An embedded encoding CMap that maps codes to CIDs (cidrange, cidchar),
  // read from its stream; CMapFile then points at it.
  std::unique_ptr<TPredefinedCMapFile> EmbeddedCMap;
  // Vertical writing (ISO 32000-1, 9.7.4.3): a composite font whose
  // encoding CMap has /WMode 1 (Identity-V, the predefined -V CMaps, an
  // embedded CMap saying so). Glyphs then stand in a column: each placed by
  // its vertical origin, the pen moving down by its vertical advance.
  bool Vertical = false;
  // DW2: the vertical origin's y and the vertical advance of CIDs W2 does
  // not list, in thousandths of text space.
  double DefaultOriginY = 880, DefaultAdvanceY = -1000;
  struct TVerticalMetrics {
    double AdvanceY = -1000, OriginX = 0, OriginY = 880;
  };
  // W2, by CID.
  std::unordered_map<uint32_t, TVerticalMetrics> VerticalMetrics;
  // What draws the font, and for substitutes the installed font asked for
  // (nothing for the built-in dingbats font and for embedded programs).
  TFontProgramKind ProgramKind = TFontProgramKind::None;
  std::optional<plat::TFont> SubstituteFont;

  // The width of a CID font's code: its "CID:n" item (the first one), else
  // "Default"; false when neither is listed. The list is indexed on the
  // first call, so every later glyph is one table look-up.
  bool CIDWidth(uint32_t Code, double& Width) const;
  // The vertical metrics of a CID whose horizontal width is W0: from W2,
  // else DW2 with the origin half the width across.
  TVerticalMetrics VerticalMetricsOf(uint32_t CID, double W0) const;
  // The CID a code selects: through CMapFile when there is one, else the
  // code itself (0 for a code the CMap does not map).
  uint32_t CodeToCID(uint32_t Code) const;

 private:
  mutable bool cidIndexBuilt_ = false;
  mutable std::unordered_map<uint32_t, int32_t> cidIndex_;
  mutable std::optional<int32_t> cidDefault_;
};

// Width stored in / read from an object slot of a CID width list.
void* CIDWidthSlot(int32_t Width);
int32_t CIDWidthOf(const TCorvaneStringList& List, int32_t Index);

class TPDFFontCollection {
 public:
  TPDFFontCollection() = default;
  ~TPDFFontCollection();
  TPDFFontCollection(const TPDFFontCollection&) = delete;
  TPDFFontCollection& operator=(const TPDFFontCollection&) = delete;

  // The font behind Reference becomes current, loaded on first selection.
  void SelectFont(TPDFIndRef* Reference);
  // No change when the number names no loaded font.
  void SelectFontByNumber(int32_t ObjectNumber);
  // A font dictionary written directly in a resource dictionary: loaded on
  // its first selection, found again by the dictionary afterwards.
  void SelectDirectFont(TPDFDictionary* FontDict);

  // The codes of a shown string in the current font: one byte each for a
  // simple font; for a composite font by its encoding CMap (embedded code
  // space ranges, a one-byte CMap, or a predefined CMap), else big-endian
  // pairs with a trailing odd byte dropped.
  void StringToCodes(std::string_view Bytes, TCorvaneCodeList& Codes) const;
  // The Unicode text of a code of the current font; empty when nothing maps.
  void CodeToUnicode(uint32_t Code, std::u16string& Text) const;

  TPDFObject* Resolve(TPDFObject* Object) const;
  void RebuildIndex();
  int32_t FindByObjectNumber(int32_t ObjectNumber) const;

  // Appends one record for Font (see the loader); Parent is the Type0
  // dictionary when Font is its descendant.
  void LoadFont(TPDFObject* Font, TPDFDictionary* Parent);

  // Drops the records that no selection marked since serial Oldest, with
  // their producers, and adds the identities of the producers this freed
  // to Dropped (what names glyphs by producer lets them go too). Current
  // becomes null. A collection kept from page to page keeps only the fonts
  // of the pages drawn last.
  void DropFontsUnusedSince(uint64_t Oldest, std::vector<uint64_t>& Dropped);
  // The identities of the producers that only this collection holds: those
  // freed with it.
  std::vector<uint64_t> SoleProducers() const;

  std::vector<int32_t> IndexKeys;
  std::vector<int32_t> IndexEntries;
  std::vector<std::unique_ptr<TPDFFontCollectionData>> Entries;
  TPDFFindObjectEvent OnFindObject;
  // Handed to every Type 3 producer the loader makes: reads the inline
  // images of glyph procedures (unassigned: such images are passed over).
  TType3InlineImageLoader OnLoadType3InlineImage;
  TPDFFontCollectionData* Current = nullptr;
  bool ProduceGlyphs = false;
  // Where the loader finds programs parsed for other documents and keeps
  // those it parses; null: every program is parsed for this collection.
  // Not owned; it outlives the collection's loads.
  TFontProgramCache* Programs = nullptr;
  // Every selection marks its record with it; its owner counts renders in it.
  uint64_t Serial = 0;
  // Set by the renderer at the start of every render: true while text is
  // collected rather than drawn.
  bool CollectingText = false;

 private:
  void Select(TPDFFontCollectionData* Entry) {
    Entry->LastSelected = Serial;
    Current = Entry;
  }
  std::unordered_map<const TPDFDictionary*, size_t> directIndex_;
};

// ToUnicode CMap text to ranges. OneByte is true when the first code space
// range has one-byte codes. bfchar entries become one-code ranges.
void ParseToUnicode(std::string_view Text, bool& OneByte, TPDFCMap& Ranges);
// Texts[c] := the text of the last range holding c, for c in 0..255; codes
// no range holds keep their text.
void ApplyRangesToUnicode(const TPDFCMap& Ranges, TGlyphTexts& Texts);
// The text of the last range holding Code; false when none does.
bool RangesToUnicode(const TPDFCMap& Ranges, uint32_t Code, std::u16string& Text);
// Every code space range of an encoding CMap's text (byte counts 1..4).
std::vector<TCorvaneCMapRange> ParseCodeSpaceRanges(std::string_view Text);
// Cuts bytes into codes by code space ranges (ISO 32000-1, 9.7.6.2): the
// shortest code that falls in a range; a byte sequence matching no range
// takes the length of the range its first byte starts, else one byte, and
// gives its bytes as the code, or kUnmatchedCode with MarkUnmatched.
void CodeSpaceBytesToCodes(const std::vector<TCorvaneCMapRange>& Ranges, std::string_view Bytes,
                           TCorvaneCodeList& Codes, bool MarkUnmatched = false);

}  // namespace engine
