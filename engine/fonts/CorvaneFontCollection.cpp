/*
 * Loads fonts into records on first selection and uses the current one to turn shown bytes into
 * codes, and codes into CIDs, widths and Unicode text. A selection finds its record through a
 * sorted number index or a map keyed by dictionary, and calls the loader on a miss. StringToCodes,
 * CodeToUnicode and the metrics look-ups then read that record. Both look-up structures store
 * positions in Entries, so whatever removes or moves records has to renumber them. The second half
 * parses CMap text with a small hex-string reader and applies the resulting ranges.
 */
#include "engine/fonts/CorvaneFontCollection.h"

#include <algorithm>

namespace engine {

// The slot carries the number itself in pointer form, not an address, so nothing may dereference
// or free it. Going through intptr_t keeps the sign: a width of -5 comes back from CIDWidthOf as
// -5.
void* CIDWidthSlot(int32_t Width) { return reinterpret_cast<void*>(static_cast<intptr_t>(Width)); }

int32_t CIDWidthOf(const TCorvaneStringList& List, int32_t Index) {
  return static_cast<int32_t>(reinterpret_cast<intptr_t>(List.GetObject(Index)));
}

// The list must be complete before the first call, because the index is built once and later
// additions to CIDWidths are not seen. A record without a list returns false before the flag is
// set, so a list attached afterwards is still indexed.
bool TPDFFontCollectionData::CIDWidth(uint32_t Code, double& Width) const {
  if (!CIDWidths) return false;
  if (!cidIndexBuilt_) {
    cidIndexBuilt_ = true;
    for (int32_t i = 0; i < CIDWidths->Count(); ++i) {
      const std::string& key = CIDWidths->GetString(i);
      if (key == "Default") {
        if (!cidDefault_) cidDefault_ = CIDWidthOf(*CIDWidths, i);
      } else if (key.size() > 4 && key.compare(0, 4, "CID:") == 0) {
        uint32_t cid = 0;
        // The limit of 13 characters is the four of "CID:" plus nine digits, and 999,999,999 fits
        // in 32 bits. Longer keys are passed over rather than wrapped onto some other CID.
        bool ok = key.size() <= 13;  // at most 9 digits: no overflow
        for (size_t k = 4; ok && k < key.size(); ++k) {
          ok = key[k] >= '0' && key[k] <= '9';
          cid = cid * 10 + static_cast<uint32_t>(key[k] - '0');
        }
        // emplace leaves an existing key alone, which is what makes the first of several equal
        // items win. The test on cidDefault_ above does the same for "Default".
        if (ok) cidIndex_.emplace(cid, CIDWidthOf(*CIDWidths, i));
      }
    }
  }
  const auto it = cidIndex_.find(Code);
  if (it != cidIndex_.end()) {
    Width = it->second;
    return true;
  }
  if (!cidDefault_) return false;
  Width = *cidDefault_;
  return true;
}

TPDFFontCollectionData::TVerticalMetrics TPDFFontCollectionData::VerticalMetricsOf(uint32_t CID, double W0) const {
  const auto it = VerticalMetrics.find(CID);
  if (it != VerticalMetrics.end()) return it->second;
  // The fields are advance, origin x and origin y, in that order. With the DW2 defaults and W0 =
  // 500 this gives {-1000, 250, 880}.
  return {DefaultAdvanceY, W0 / 2, DefaultOriginY};
}

TPDFFontCollection::~TPDFFontCollection() {
  // Producers first, then widths lists and records, in loading order.
  for (auto& e : Entries) e->Rasterizer.reset();
  for (auto& e : Entries) e->CIDWidths.reset();
  Entries.clear();
}

std::vector<uint64_t> TPDFFontCollection::SoleProducers() const {
  std::vector<uint64_t> sole;
  for (const auto& e : Entries)
    if (e->Rasterizer && e->Rasterizer.use_count() == 1) sole.push_back(e->Rasterizer->Identity());
  return sole;
}

TPDFObject* TPDFFontCollection::Resolve(TPDFObject* Object) const {
  return PDFResolve(Object, OnFindObject);
}

// Indexes only the records past the present end of the index, which works because every indexed
// record has exactly one pair, wherever sorting put it. A changed ObjectNumber of a record already
// indexed is therefore not picked up: change its key too, or clear both arrays first.
void TPDFFontCollection::RebuildIndex() {
  const size_t count = Entries.size();
  for (size_t i = IndexKeys.size(); i < count; ++i) {
    IndexKeys.push_back(static_cast<int32_t>(Entries[i]->ObjectNumber));
    IndexEntries.push_back(static_cast<int32_t>(i));
  }
  // Shell sort of the pairs by key; the gap starts at half the count so
  // that two records are sorted too.
  const int64_t n = static_cast<int64_t>(IndexKeys.size());
  for (int64_t gap = n / 2; gap > 0; gap /= 2) {
    for (int64_t i = 0; i <= n - 1 - gap;) {
      if (IndexKeys[i + gap] < IndexKeys[i]) {
        std::swap(IndexKeys[i + gap], IndexKeys[i]);
        std::swap(IndexEntries[i + gap], IndexEntries[i]);
        // After a swap the smaller key may also belong before the pair one gap further back, so
        // the scan steps back to compare again. Near the start it restarts at 0, which only
        // repeats comparisons. Keys 7, 3 have a gap of 1, swap once and end as 3, 7.
        i = gap < i ? i - gap : 0;
      } else {
        ++i;
      }
    }
  }
}

// Finds the first key not less than the number, so of several equal keys the leftmost pair
// answers. The keys must be in ascending order, so RebuildIndex has to run after any change to
// them.
int32_t TPDFFontCollection::FindByObjectNumber(int32_t ObjectNumber) const {
  int64_t lo = 0, hi = static_cast<int64_t>(IndexKeys.size());
  while (lo < hi) {
    const int64_t mid = lo + (hi - lo) / 2;
    if (IndexKeys[mid] < ObjectNumber) lo = mid + 1;
    else hi = mid;
  }
  if (lo < static_cast<int64_t>(IndexKeys.size()) && IndexKeys[lo] == ObjectNumber) return IndexEntries[lo];
  return -1;
}

// A number match alone is not enough: the record must also come from the same resolved object,
// unless it has no Source recorded. On a miss the record is loaded, numbered, indexed and
// selected, in that order.
void TPDFFontCollection::SelectFont(TPDFIndRef* Reference) {
  if (!Reference) return;
  const int32_t found = FindByObjectNumber(Reference->ObjectNumber);
  TPDFObject* source = Resolve(Reference);
  if (found >= 0) {
    TPDFFontCollectionData* entry = Entries[found].get();
    if (!entry->Source || entry->Source == source) {
      Select(entry);
      return;
    }
    // A collection kept from render to render can meet the number on another
    // object (objects renumbered in between): the old record becomes
    // unreachable by number and the font is loaded afresh.
    for (size_t k = 0; k < IndexKeys.size(); ++k)
      if (IndexEntries[k] == found) IndexKeys[k] = 0;
    // The record's own number is cleared along with its key, because DropFontsUnusedSince empties
    // the index and RebuildIndex then reads the keys from the records again.
    entry->ObjectNumber = 0;
    // The zeroed key is out of order now and would mislead the binary search: keys 5, 9 with the 9
    // retired read 5, 0 until they are sorted to 0, 5.
    RebuildIndex();
  }
  const size_t before = Entries.size();
  LoadFont(Reference, nullptr);
  // Growth of Entries is the sign that a record was made. Without it the previously current font
  // stays current.
  if (Entries.size() == before) return;
  // The number has to be set before RebuildIndex, which copies it into the key.
  Entries.back()->ObjectNumber = static_cast<uint32_t>(Reference->ObjectNumber);
  Entries.back()->Source = source;
  RebuildIndex();
  Select(Entries.back().get());
}

void TPDFFontCollection::SelectFontByNumber(int32_t ObjectNumber) {
  const int32_t found = FindByObjectNumber(ObjectNumber);
  if (found >= 0) Select(Entries[found].get());
}

void TPDFFontCollection::SelectDirectFont(TPDFDictionary* FontDict) {
  if (!FontDict) return;
  if (auto it = directIndex_.find(FontDict); it != directIndex_.end()) {
    Select(Entries[it->second].get());
    return;
  }
  const size_t before = Entries.size();
  LoadFont(FontDict, nullptr);
  if (Entries.size() == before) return;
  // A direct font is found by its dictionary, never by number: a descendant's
  // number must not make it reachable through SelectFontByNumber.
  Entries.back()->ObjectNumber = 0;
  // A position is stored, not a pointer, so DropFontsUnusedSince must translate it when records
  // move.
  directIndex_[FontDict] = Entries.size() - 1;
  Select(Entries.back().get());
}

// Sorts the records into kept and dropped, and notes each kept record's new position in moved.
// With LastSelected values 5, 2, 6 and Oldest 5, moved becomes 0, SIZE_MAX, 1. Current is cleared
// first since its record may be about to go, so a font must be selected again afterwards.
void TPDFFontCollection::DropFontsUnusedSince(uint64_t Oldest, std::vector<uint64_t>& Dropped) {
  Current = nullptr;
  std::vector<size_t> moved(Entries.size(), SIZE_MAX);
  std::vector<std::unique_ptr<TPDFFontCollectionData>> kept;
  for (size_t i = 0; i < Entries.size(); ++i) {
    if (Entries[i]->LastSelected >= Oldest) {
      moved[i] = kept.size();
      kept.push_back(std::move(Entries[i]));
    } else if (Entries[i]->Rasterizer && Entries[i]->Rasterizer.use_count() == 1) {
      // A producer shared with other documents lives on with them.
      Dropped.push_back(Entries[i]->Rasterizer->Identity());
    }
  }
  if (kept.size() == Entries.size()) {
    // Even with nothing to drop the records must be moved back, because the loop above left only
    // null pointers in Entries. Positions are unchanged here, so both indexes stay valid.
    Entries = std::move(kept);
    return;
  }
  // As the destructor: producers first, then widths lists and records.
  for (auto& e : Entries)
    if (e) e->Rasterizer.reset();
  for (auto& e : Entries)
    if (e) e->CIDWidths.reset();
  // Until this assignment Entries holds nulls where records were kept, hence the null tests in the
  // two loops above.
  Entries = std::move(kept);
  for (auto it = directIndex_.begin(); it != directIndex_.end();) {
    if (moved[it->second] == SIZE_MAX) {
      it = directIndex_.erase(it);
    } else {
      it->second = moved[it->second];
      ++it;
    }
  }
  // RebuildIndex starts at the current index size, so the arrays must be empty for it to take in
  // every remaining record with its new position.
  IndexKeys.clear();
  IndexEntries.clear();
  RebuildIndex();
}

// For a composite font CID 0 stands for both an unmatched code and one the CMap does not hold. The
// unmatched test comes first, because without a CMapFile the marker 0xFFFFFFFF would itself be
// returned as a CID.
uint32_t TPDFFontCollectionData::CodeToCID(uint32_t Code) const {
  if (IsComposite && Code == kUnmatchedCode) return 0;
  if (!CMapFile) return Code;
  uint32_t cid = 0;
  return CMapFile->CID(Code, cid) ? cid : 0;
}

// The order of the tests decides: code space ranges win over OneByteCodes, and that wins over the
// CMap name. With no current font the bytes are split singly, as for a simple font.
void TPDFFontCollection::StringToCodes(std::string_view Bytes, TCorvaneCodeList& Codes) const {
  Codes.clear();
  auto byte = [&](size_t i) { return static_cast<uint8_t>(Bytes[i]); };
  const TPDFFontCollectionData* f = Current;
  if (f && f->IsComposite && !f->CodeSpaceRanges.empty()) {
    // The codes of a Unicode CMap are characters: bytes outside its code
    // space (half a surrogate pair, a value past U+10FFFF) are none, and
    // are not read as some shorter code's character.
    CodeSpaceBytesToCodes(f->CodeSpaceRanges, Bytes, Codes, UnicodeCMapForm(f->CMapName) != TUnicodeCMapForm::None);
    return;
  }
  if (!f || !f->IsComposite || f->OneByteCodes) {
    Codes.reserve(Bytes.size());
    for (size_t i = 0; i < Bytes.size(); ++i) Codes.push_back(byte(i));
    return;
  }
  if (!f->CMapName.empty() && PredefinedBytesToCodes(f->CMapName, Bytes, Codes)) return;
  Codes.reserve(Bytes.size() / 2);
  // Bytes 12 34 56 give the single code 0x1234, as the loop needs two bytes for each code.
  for (size_t p = 0; p + 1 < Bytes.size(); p += 2) Codes.push_back(uint32_t{byte(p)} << 8 | byte(p + 1));
}

// For a composite font the ToUnicode ranges come first, and a range that holds the code ends the
// search even when its text is empty. The predefined maps are asked next, then the CID's
// collection text.
void TPDFFontCollection::CodeToUnicode(uint32_t Code, std::u16string& Text) const {
  Text.clear();
  const TPDFFontCollectionData* f = Current;
  if (!f) return;
  if (f->IsComposite) {
    if (Code == kUnmatchedCode) return;
    if (RangesToUnicode(f->ToUnicodeRanges, Code, Text)) return;
    if (!f->Ordering.empty() || !f->CMapName.empty())
      Text = PredefinedCodeToUnicode(f->CMapName, f->Ordering, Code);
    // An embedded encoding CMap of no known name: the text of the CID it
    // gives, in the font's character collection.
    if (Text.empty() && f->CMapName.empty() && f->EmbeddedCMap && IsCJKCollection(f->Ordering))
      Text = CollectionCIDToUnicode(f->Ordering, f->CodeToCID(Code));
    return;
  }
  if (Code > 255) return;
  Text = f->UnicodeTexts[Code];
  // A text of one NUL unit marks an entry whose character is the code itself, so code 65 gives
  // "A". An empty text is left empty.
  if (Text == std::u16string(1, u'\0')) Text = std::u16string(1, static_cast<char16_t>(Code));
}

// ---------------------------------------------------------------------------
// ToUnicode CMaps

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Walks the hex strings of a CMap block. "[" is reported as -2, the end of
// the hex strings (or anything malformed) as -1.
class HexReader {
 public:
  explicit HexReader(std::string_view text) : t_(text) {}

  int64_t NextCode(size_t* Digits = nullptr) {
    std::string_view hex;
    const int64_t kind = Next(hex);
    if (kind < 0) return kind;
    if (Digits) *Digits = hex.size();
    // Eight digits at most keep the value within 32 bits, so a valid code is never negative and
    // cannot be confused with the -1 and -2 results.
    if (hex.empty() || hex.size() > 8) return -1;
    int64_t v = 0;
    for (char c : hex) {
      const int d = HexDigit(c);
      if (d < 0) return -1;
      v = v * 16 + d;
    }
    return v;
  }

  // Units of four digits each; a trailing group of fewer digits is one more
  // unit of its own value, so no digit is lost.
  int64_t NextValues(TResultCodes& Values) {
    // For example, "D83DDE00" gives the units 0xD83D and 0xDE00, and "00412" gives 0x0041 and 2.
    Values.clear();
    std::string_view hex;
    const int64_t kind = Next(hex);
    if (kind < 0) return kind;
    for (size_t p = 0; p < hex.size(); p += 4) {
      int32_t v = 0;
      for (char c : hex.substr(p, 4)) {
        const int d = HexDigit(c);
        if (d < 0) {
          Values.clear();
          return -1;
        }
        v = v * 16 + d;
      }
      Values.push_back(v);
    }
    return Values.empty() ? -1 : 0;
  }

 private:
  // 0 with the digits (white space removed) of the next "<...>", -2 when
  // "[" comes first, -1 when neither remains.
  int64_t Next(std::string_view& hex) {
    const size_t lt = t_.find('<'), gt = t_.find('>'), br = t_.find('[');
    // npos is the largest size_t, so a "[" also counts as first when no "<" follows it.
    if (br != std::string_view::npos && br < lt) {
      t_.remove_prefix(br + 1);
      return -2;
    }
    if (lt == std::string_view::npos || gt == std::string_view::npos || gt < lt) {
      t_ = {};
      return -1;
    }
    buf_.clear();
    for (char c : t_.substr(lt + 1, gt - lt - 1))
      if (c != ' ' && c != '\r' && c != '\n' && c != '\t') buf_ += c;
    t_.remove_prefix(gt + 1);
    // The view points into buf_, so it is valid only until the next call of Next.
    hex = buf_;
    return 0;
  }

  std::string_view t_;
  std::string buf_;
};

void AppendText(const TPDFCMapEntry& e, uint32_t Code, std::u16string& Text) {
  // ISO 32000-1, 9.10.3: within a bfrange only the last unit counts up.
  std::u16string units;
  for (size_t i = 0; i < e.Values.size(); ++i) {
    int64_t v = e.Values[i];
    // An entry starting at code 0x10 with the unit 0x0041 gives 0x0043 for code 0x12. The result
    // is cut to 16 bits, so an overflow does not carry into the unit before.
    if (i + 1 == e.Values.size()) v += static_cast<int64_t>(Code) - e.FirstCode;
    units += static_cast<char16_t>(v & 0xFFFF);
  }
  // Half a surrogate pair is no character: it gives no text (nor does it
  // swallow the character after it).
  for (size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      Text += u;
      Text += units[++i];
    } else if (u < 0xD800 || u > 0xDFFF) {
      Text += u;
    }
  }
}

}  // namespace

// Appends entries in the order the text lists them, which RangesToUnicode and ApplyRangesToUnicode
// rely on to let later mappings win. Text without a complete code space block gives no entries.
void ParseToUnicode(std::string_view Text, bool& OneByte, TPDFCMap& Ranges) {
  Ranges.clear();
  OneByte = false;
  const size_t cs = Text.find("begincodespacerange");
  if (cs == std::string_view::npos) return;
  const size_t ce = Text.find("endcodespacerange", cs);
  if (ce == std::string_view::npos) return;
  {
    HexReader r(Text.substr(cs + 19, ce - cs - 19));
    size_t digits = 0;
    const int64_t lo = r.NextCode(&digits);
    const bool oneByte = digits == 2;
    const int64_t hi = r.NextCode();
    if (lo < 0 || hi < 0) return;
    OneByte = oneByte;
  }
  std::string_view rest = Text.substr(ce + 17);
  for (;;) {
    const size_t br = rest.find("beginbfrange"), bc = rest.find("beginbfchar");
    if (br == std::string_view::npos && bc == std::string_view::npos) break;
    // A keyword that is not found has position npos, so this comparison picks the earlier block
    // and also the only one left.
    if (br < bc) {
      const size_t start = br + 12;
      size_t end = rest.find("endbfrange", start);
      const size_t blockEnd = end == std::string_view::npos ? rest.size() : end;
      HexReader r(rest.substr(start, blockEnd - start));
      TResultCodes values;
      for (;;) {
        // The two declarators are evaluated left to right, so the low bound is read before the
        // high one.
        const int64_t lo = r.NextCode(), hi = r.NextCode();
        if (lo < 0 || hi < 0) break;
        const int64_t kind = r.NextValues(values);
        if (kind == -2) {
          // In the array form each string belongs to one code: <10> <12> [<0041> <0042> <0043>]
          // maps 0x10 to 0x41, 0x11 to 0x42 and 0x12 to 0x43. Codes past 0xFFFF are not stored,
          // since the cast to the 16-bit fields would turn them into other codes.
          for (int64_t code = lo; code <= hi; ++code) {
            if (r.NextValues(values) < 0) break;
            if (code <= 0xFFFF && values[0] < 0xFFFF)
              Ranges.push_back({static_cast<uint16_t>(code), static_cast<uint16_t>(code), values});
          }
        } else if (kind == 0 && lo <= 0xFFFF && hi <= 0xFFFF) {
          Ranges.push_back({static_cast<uint16_t>(lo), static_cast<uint16_t>(hi), values});
        } else if (kind < 0) {
          break;
        }
      }
      // An unterminated block was read to the end of the text, so there is nothing further to
      // search.
      if (end == std::string_view::npos) break;
      rest.remove_prefix(std::min(rest.size(), end + 10 + 1));
    } else {
      const size_t start = bc + 11;
      size_t end = rest.find("endbfchar", start);
      size_t closing = 9;
      if (end == std::string_view::npos) {
        end = rest.find("endcmap", start);
        closing = 7;
      }
      const size_t blockEnd = end == std::string_view::npos ? rest.size() : end;
      HexReader r(rest.substr(start, blockEnd - start));
      TResultCodes values;
      for (;;) {
        const int64_t code = r.NextCode();
        if (code < 0 || r.NextValues(values) < 0) break;
        if (code <= 0xFFFF && values[0] >= 0)
          Ranges.push_back({static_cast<uint16_t>(code), static_cast<uint16_t>(code), values});
      }
      if (end == std::string_view::npos) break;
      rest.remove_prefix(std::min(rest.size(), end + closing + 1));
    }
  }
}

bool RangesToUnicode(const TPDFCMap& Ranges, uint32_t Code, std::u16string& Text) {
  // A later mapping of a code replaces an earlier one.
  for (size_t i = Ranges.size(); i-- > 0;) {
    const TPDFCMapEntry& e = Ranges[i];
    if (e.FirstCode <= Code && Code <= e.LastCode) {
      Text.clear();
      AppendText(e, Code, Text);
      return true;
    }
  }
  return false;
}

void ApplyRangesToUnicode(const TPDFCMap& Ranges, TGlyphTexts& Texts) {
  for (const TPDFCMapEntry& e : Ranges) {
    // The counter is wider than the 16-bit LastCode, so it cannot wrap when a range ends at
    // 0xFFFF, and the bound of 255 keeps it to one-byte codes.
    for (uint32_t c = e.FirstCode; c <= e.LastCode && c <= 255; ++c) {
      std::u16string text;
      AppendText(e, c, text);
      Texts[c] = std::move(text);
    }
  }
}

std::vector<TCorvaneCMapRange> ParseCodeSpaceRanges(std::string_view Text) {
  std::vector<TCorvaneCMapRange> out;
  size_t pos = 0;
  for (;;) {
    const size_t cs = Text.find("begincodespacerange", pos);
    if (cs == std::string_view::npos) break;
    const size_t ce = Text.find("endcodespacerange", cs);
    if (ce == std::string_view::npos) break;
    HexReader r(Text.substr(cs + 19, ce - cs - 19));
    for (;;) {
      size_t d1 = 0, d2 = 0;
      const int64_t lo = r.NextCode(&d1), hi = r.NextCode(&d2);
      if (lo < 0 || hi < 0) break;
      // Two hex digits make one byte, so both bounds need the same even count from 2 to 8. A pair
      // that breaks this is skipped and the rest of the block is still read.
      if (d1 != d2 || d1 % 2 != 0 || d1 < 2 || d1 > 8) continue;
      out.push_back({static_cast<uint32_t>(lo), static_cast<uint32_t>(hi), static_cast<uint32_t>(d1 / 2)});
    }
    pos = ce + 17;
  }
  return out;
}

void CodeSpaceBytesToCodes(const std::vector<TCorvaneCMapRange>& Ranges, std::string_view Bytes,
                           TCorvaneCodeList& Codes, bool MarkUnmatched) {
  Codes.clear();
  // A code is in a range when each of its bytes lies between the bytes of
  // the range's bounds at the same position.
  auto inRange = [&](const TCorvaneCMapRange& r, size_t at, uint32_t n) {
    for (uint32_t k = 0; k < n; ++k) {
      const uint32_t shift = 8 * (r.ByteCount - 1 - k);
      const uint8_t b = static_cast<uint8_t>(Bytes[at + k]);
      if (b < ((r.First >> shift) & 0xFF) || b > ((r.Last >> shift) & 0xFF)) return false;
    }
    return true;
  };
  size_t p = 0;
  while (p < Bytes.size()) {
    uint32_t length = 0, partial = 0;
    // Lengths are tried in rising order, so the shortest match wins whatever the order of the
    // ranges.
    for (uint32_t n = 1; n <= 4 && length == 0; ++n)
      for (const auto& r : Ranges)
        if (r.ByteCount == n && p + n <= Bytes.size() && inRange(r, p, n)) {
          length = n;
          break;
        }
    bool matched = true;
    if (length == 0) {
      matched = false;
      // Only the first byte is tested here, and the longest range it starts sets how much to
      // consume. With the range 8140 to 9FFC, bytes 81 20 are taken together as one unmatched
      // code, while a lone 81 at the end does not fit two bytes and is taken as a single byte.
      for (const auto& r : Ranges)
        if (p + r.ByteCount <= Bytes.size() && inRange(r, p, 1)) partial = std::max(partial, r.ByteCount);
      length = partial > 0 ? partial : 1;
      if (p + length > Bytes.size()) break;
    }
    uint32_t code = 0;
    for (uint32_t k = 0; k < length; ++k) code = code << 8 | static_cast<uint8_t>(Bytes[p + k]);
    Codes.push_back(matched || !MarkUnmatched ? code : kUnmatchedCode);
    p += length;
  }
}

}  // namespace engine
