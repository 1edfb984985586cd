// JBIG2 symbol dictionaries and text regions.
#include <algorithm>

#include "engine/images/CorvaneJBIG2.h"
#include "engine/images/ImageLimits.h"

namespace engine {

namespace {

// Smallest n with 2^n >= count.
int CodeLength(int64_t count) {
  // Counts 0 and 1 both give 0, since 2^0 already covers them. A count of 5 passes 1, 2 and 4 and
  // stops at 8, giving 3.
  int n = 0;
  while ((int64_t{1} << n) < count) ++n;
  return n;
}

// Plain C++ division rounds toward zero, which would turn -3 into -1. This rounds down instead: -3
// becomes -((3 + 1) / 2) = -2, while 3 gives 1 and -4 gives -2.
int64_t FloorHalf(int64_t v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); }

// Appends the exported symbols of every referred symbol dictionary; returns
// the last such dictionary.
TSymbolDictionarySegment* CollectSymbols(TJBIG2StreamDecoder& d, const TSegmentHeader& h,
                                         std::vector<TJBIG2Bitmap*>& out) {
  // Stays null when no symbol dictionary is referred to, so callers must test it before use.
  TSymbolDictionarySegment* last = nullptr;
  for (uint32_t n : h.ReferredToSegments) {
    TSegment* s = d.SegmentByNumber(n);
    // The type test is what makes the static_cast below valid; references to other kinds of
    // segment are passed over.
    if (!s || s->SegmentType() != 0) continue;
    auto* dict = static_cast<TSymbolDictionarySegment*>(s);
    // The limit applies to the running total over all referred dictionaries and is tested before
    // the vector grows.
    if (static_cast<int64_t>(out.size() + dict->ExportedSymbols.size()) > kJBIG2MaxSymbols)
      throw EJBIG2Error("JBIG2 region refers to too many symbols");
    // Symbol IDs in the coded data are positions in this vector, so the order of the references
    // and of each export list must be kept. Only pointers are added; the bitmaps stay shared with
    // the dictionary.
    out.insert(out.end(), dict->ExportedSymbols.begin(), dict->ExportedSymbols.end());
    last = dict;
  }
  return last;
}

[[noreturn]] void UserTables() { throw EJBIG2Error("JBIG2 custom Huffman tables are not supported"); }

// Standard table chosen by a selector field; user tables (and invalid
// selectors) are refused.
THuffmanTableArray Pick(int sel, std::initializer_list<int> standard) {
  // The selector is an index into the list, not a table number: with {8, 9, 10}, selector 1 gives
  // standard table 9 and selector 3 throws.
  if (sel < 0 || sel >= static_cast<int>(standard.size())) UserTables();
  return StandardHuffmanTable(*(standard.begin() + sel));
}

}  // namespace

// ---- text region decoding -------------------------------------------------------------

void TJBIG2Bitmap::DecodeTextRegion(const TTextRegionParams& p) {
  // The region is painted strip by strip: a strip has a base coordinate stript and a running
  // coordinate curs, and each instance is read, optionally refined, and composed onto this bitmap.
  // Values must be read in exactly this order, because each one starts where the previous one
  // ended.
  TJBIG2BitmapFactory& f = *factory_;
  TArithmeticDecoder& ad = *f.Arith;
  THuffmanDecoder& hd = *f.Huff;
  TStreamReader& r = *f.Reader;
  const std::vector<TJBIG2Bitmap*>& symbols = *p.Symbols;
  // Taking the smaller of the declared and the real count keeps symbols[id] inside the vector.
  const int64_t numSyms = std::min<int64_t>(p.SBNUMSYMS, static_cast<int64_t>(symbols.size()));

  // One number, from its integer context table or its Huffman table.
  auto number = [&](TIntegerTable ia, const THuffmanTableArray* t, int32_t& v) {
    // A false result means that no value was present, which can be a legitimate end marker.
    // Callers that cannot go on without a value use need, which turns it into an error.
    if (p.SBHUFF) return t ? hd.ReadTableValue(*t, v) : false;
    return ad.ReadInteger(ia, v);
  };
  auto need = [&](TIntegerTable ia, const THuffmanTableArray* t) -> int64_t {
    int32_t v = 0;
    if (!number(ia, t, v)) throw EJBIG2Error("JBIG2 text region: missing value");
    return v;
  };
  // A value that only Huffman-coded data carries (BMSIZE).
  auto needHuffman = [&](const THuffmanTableArray* t) -> int64_t {
    int32_t v = 0;
    if (!t || !hd.ReadTableValue(*t, v)) throw EJBIG2Error("JBIG2 text region: missing value");
    return v;
  };

  // The default pixel has to be laid down first, since the instances are combined with what is
  // already in the bitmap.
  Fill(static_cast<uint8_t>(p.SBDEFPIXEL));
  const int64_t strips = int64_t{1} << p.LOGSBSTRIPS;
  // The first DT value is negated, and every strip then adds its own. With strips of 4, a first
  // value of 1 gives -4, and a following 3 moves stript to -4 + 12 = 8.
  int64_t stript = -need(IADT, p.DT) * strips;
  int64_t firsts = 0;
  int64_t ninstances = 0;
  // The instance count is tested only between strips; within a strip, a missing IADS value ends
  // the inner loop.
  while (ninstances < p.SBNUMINSTANCES) {
    f.Charge(1);
    stript += need(IADT, p.DT) * strips;
    // Each strip's start is coded relative to the previous strip's start, not to where that strip
    // ended: values 10 and 5 start the strips at 10 and 15.
    firsts += need(IAFS, p.FS);
    int64_t curs = firsts;
    for (;;) {
      f.Charge(1);
      int64_t curt = 0;
      // Strips one unit high carry no offset in the data, so nothing may be read for them. The
      // null table is fine because need is reached here only with arithmetic coding.
      if (strips != 1) curt = p.SBHUFF ? hd.ReadBitsDirect(p.LOGSBSTRIPS) : need(IAIT, nullptr);
      const int64_t t = stript + curt;
      uint32_t id;
      if (!p.SBHUFF) {
        id = ad.ReadSymbolId(p.SBSYMCODELEN);
      } else if (p.SymbolIdTable) {
        int32_t v = 0;
        if (!hd.ReadTableValue(*p.SymbolIdTable, v)) throw EJBIG2Error("JBIG2 text region: bad symbol ID");
        id = static_cast<uint32_t>(v);
      } else {
        // Fixed-length IDs serve callers that set no SymbolIdTable, as the aggregate symbols of a
        // dictionary do.
        id = hd.ReadBitsDirect(p.SBSYMCODELEN);
      }
      // Code lengths are rounded up to whole bits, so with 5 symbols and 3 bits the IDs 5 to 7 can
      // occur. Such an instance paints nothing and leaves curs alone, but is still counted.
      if (static_cast<int64_t>(id) < numSyms) {
        const TJBIG2Bitmap* sym = symbols[id];
        int ri = 0;
        if (p.SBREFINE) {
          if (p.SBHUFF) {
            ri = hd.ReadBitDirect();
          } else {
            int32_t v = 0;
            // A missing value is taken as "not refined" rather than as an error.
            ri = ad.ReadInteger(IARI, v) ? (v != 0) : 0;
          }
        }
        TJBIG2Bitmap* refined = nullptr;
        if (ri) {
          int64_t rdw = need(IARDW, p.RDW);
          int64_t rdh = need(IARDH, p.RDH);
          int64_t rdx = need(IARDX, p.RDX);
          int64_t rdy = need(IARDY, p.RDY);
          size_t after = 0;
          if (p.SBHUFF) {
            // Refinement pixels are arithmetic-coded even in a Huffman region. Their data starts
            // on a byte boundary, so the arithmetic decoder is started afresh there, and after
            // records where the Huffman data resumes. A negative size counts as 0.
            int64_t bmsize = needHuffman(p.RSIZE);
            hd.SkipToByte();
            after = r.Position() + static_cast<size_t>(std::max<int64_t>(bmsize, 0));
            ad.StartCoding();
          }
          // Every pixel of a refined instance is one decision: a size its
          // data cannot hold is not allocated.
          const int64_t refinedW = sym->Width() + rdw, refinedH = sym->Height() + rdh;
          if (refinedW > 0 && refinedH > 0 && refinedW * refinedH > ad.DecisionsLeft())
            throw EJBIG2DataEnd("JBIG2 text region: refined instance larger than its data");
          refined = f.CreateBitmap(refinedW, refinedH);
          TRefinementParams rp;
          rp.Template = p.SBRTEMPLATE;
          rp.ATX[0] = p.SBRATX[0]; rp.ATX[1] = p.SBRATX[1];
          rp.ATY[0] = p.SBRATY[0]; rp.ATY[1] = p.SBRATY[1];
          // Half of the size change is added to the offset, so growth is spread over both sides of
          // the reference. With rdw = -3 and rdx = 1, DX is -2 + 1 = -1.
          rp.DX = static_cast<int32_t>(FloorHalf(rdw) + rdx);
          rp.DY = static_cast<int32_t>(FloorHalf(rdh) + rdy);
          rp.Reference = sym;
          refined->DecodeRefinement(rp);
          // The next Huffman value is located by the declared size, not by how far the arithmetic
          // decoder happened to read.
          if (p.SBHUFF) r.SetPosition(after);
          // From here on the placement and the advance of curs use the refined size, not that of
          // the dictionary symbol.
          sym = refined;
        }
        const int64_t w = sym->Width(), h = sym->Height();
        int64_t x, y;
        // As used here, corner 0 is bottom left, 1 top left, 2 bottom right and 3 top right.
        const bool right = p.REFCORNER == 2 || p.REFCORNER == 3;
        const bool bottom = p.REFCORNER == 0 || p.REFCORNER == 2;
        // Only the corner's position across the strip matters. Along the strip, a right or bottom
        // corner would first move curs to the symbol's far edge and then subtract the same amount,
        // so the near edge is curs either way.
        if (!p.TRANSPOSED) {
          x = curs;
          // With t = 20 and h = 8, a bottom corner puts the symbol on rows 13 to 20.
          y = bottom ? t - (h - 1) : t;
          // curs ends on the symbol's last column, not one past it: from 10, a width of 6 leads to
          // 15, and the IADS value counts from there.
          curs += w - 1;
        } else {
          x = right ? t - (w - 1) : t;
          y = curs;
          curs += h - 1;
        }
        // Instance coordinates are relative to the whole region; the origin shifts them when this
        // bitmap holds only a part of it.
        Compose(*sym, x - p.OriginX, y - p.OriginY, p.SBCOMBOP);
        // Only the temporary refined bitmap is given back. A plain sym belongs to the symbol list
        // and will be used again.
        if (refined) f.Release(refined);
      }
      ++ninstances;
      int32_t ids = 0;
      // This is the normal end of a strip, so number is used here and not need.
      if (!number(IADS, p.DS, ids)) break;
      curs += static_cast<int64_t>(ids) + p.SBDSOFFSET;
    }
  }
}

// ---- text region segment ----------------------------------------------------------------

void TTextRegionSegment::ReadData() {
  // The base class must read first: it consumes the region fields that precede the text flags.
  TRegionSegment::ReadData();
  TStreamReader& r = Decoder->Reader();
  Flags.Unpack(r.ReadU16());
  const bool huff = Flags.Value("SB_HUFF") != 0;
  const bool refine = Flags.Value("SB_REFINE") != 0;
  // The second flag word is in the data only for Huffman coding, and the adaptive pixels below
  // only for refinement template 0. Reading either when absent would misplace everything after it.
  if (huff) HuffmanFlags.Unpack(r.ReadU16());
  if (refine && Flags.Value("SB_R_TEMPLATE") == 0) {
    for (int i = 0; i < 2; ++i) {
      SBRATX[i] = ReadATValue();
      SBRATY[i] = ReadATValue();
    }
  }
  SBNUMINSTANCES = r.ReadU32();

  // An immediate region keeps only its part on the page (a page of unknown
  // height first grows to hold it): nothing is allocated or filled past it,
  // and a region wholly off the page is not decoded at all. Its data has a
  // known length, so the next segment starts after it either way, and no
  // later segment depends on the decoding state of a text region.
  int64_t x0 = 0, y0 = 0, x1 = RegionWidth, y1 = RegionHeight;
  if (Immediate) {
    // The page has to grow before its size is read, or rows that it is about to gain would be
    // clipped away.
    TPageInformationSegment* page = PageGrownForRegion();
    const int64_t pw = page->PageBitmap->Width(), ph = page->PageBitmap->Height();
    // x0 to x1 is the kept range in region coordinates. With RegionX = -10, a width of 100 and a
    // page 50 wide, x0 is 10 and x1 is 60, which leaves 50 columns.
    x0 = std::clamp<int64_t>(-int64_t{RegionX}, 0, RegionWidth);
    y0 = std::clamp<int64_t>(-int64_t{RegionY}, 0, RegionHeight);
    // Using x0 as the lower bound means that a region beside the page gives an empty range, never
    // a negative one.
    x1 = std::clamp<int64_t>(pw - RegionX, x0, RegionWidth);
    y1 = std::clamp<int64_t>(ph - RegionY, y0, RegionHeight);
    if (x0 == x1 || y0 == y1) return;
  } else {
    y1 = RowsNeeded();
  }

  std::vector<TJBIG2Bitmap*> symbols;
  CollectSymbols(*Decoder, Header, symbols);
  const int64_t numSyms = static_cast<int64_t>(symbols.size());
  const int codeLen = CodeLength(numSyms);

  TTextRegionParams p;
  // The parameters hold pointers to these locals, so they must stay alive and in place until
  // DecodeTextRegion returns.
  THuffmanTableArray fs, ds, dt, rdw, rdh, rdx, rdy, rsize, ids;
  if (huff) {
    fs = Pick(HuffmanFlags.Value("SB_HUFF_FS"), {6, 7});
    ds = Pick(HuffmanFlags.Value("SB_HUFF_DS"), {8, 9, 10});
    dt = Pick(HuffmanFlags.Value("SB_HUFF_DT"), {11, 12, 13});
    if (refine) {
      rdw = Pick(HuffmanFlags.Value("SB_HUFF_RDW"), {14, 15});
      rdh = Pick(HuffmanFlags.Value("SB_HUFF_RDH"), {14, 15});
      rdx = Pick(HuffmanFlags.Value("SB_HUFF_RDX"), {14, 15});
      rdy = Pick(HuffmanFlags.Value("SB_HUFF_RDY"), {14, 15});
      rsize = Pick(HuffmanFlags.Value("SB_HUFF_RSIZE"), {1});
    }
    // Without refinement, the last five tables stay empty; DecodeTextRegion reads them only when
    // SBREFINE is set.
    p.FS = &fs; p.DS = &ds; p.DT = &dt;
    p.RDW = &rdw; p.RDH = &rdh; p.RDX = &rdx; p.RDY = &rdy; p.RSIZE = &rsize;

    // Symbol ID code lengths, themselves coded with a run-code table.
    THuffmanDecoder& hd = Decoder->Huff();
    hd.SkipToByte();
    std::vector<THuffmanLine> runLines;
    // Run codes 0 to 31 are literal lengths. The last three are runs, told apart by value: 259
    // plus 2 extra bits repeats the previous length 3 to 6 times, 515 plus 3 bits gives 3 to 10
    // zeros, and 523 plus 7 bits gives 11 to 138 zeros.
    for (int i = 0; i < 35; ++i) {
      int32_t len = static_cast<int32_t>(hd.ReadBitsDirect(4));
      if (i < 32) runLines.push_back({i, len, 0, 0});
      else if (i == 32) runLines.push_back({259, len, 2, 0});
      else if (i == 33) runLines.push_back({515, len, 3, 0});
      else runLines.push_back({523, len, 7, 0});
    }
    const THuffmanTableArray runTable = BuildTable(runLines);
    std::vector<int32_t> lens(static_cast<size_t>(numSyms), 0);
    int64_t i = 0;
    int32_t prev = 0;
    while (i < numSyms) {
      Decoder->Factory().Charge(1);
      int32_t v = 0;
      if (!hd.ReadTableValue(runTable, v)) throw EJBIG2Error("JBIG2 text region: bad symbol ID code");
      // The offsets 512 and 256 are taken off to get the run length: 261 stands for 5 copies of
      // prev, 520 for 8 zeros. The test on i cuts off a run that would pass the last symbol.
      if (v > 512) {
        for (int64_t k = 0; k < v - 512 && i < numSyms; ++k) lens[i++] = 0;
      } else if (v <= 256) {
        lens[i++] = prev = v;
      } else {
        for (int64_t k = 0; k < v - 256 && i < numSyms; ++k) lens[i++] = prev;
      }
    }
    std::vector<THuffmanLine> idLines;
    idLines.reserve(lens.size());
    for (size_t k = 0; k < lens.size(); ++k) idLines.push_back({static_cast<int32_t>(k), lens[k], 0, 0});
    ids = BuildTable(std::move(idLines));
    // The instance data begins on the next byte boundary after the code lengths.
    hd.SkipToByte();
    p.SymbolIdTable = &ids;
  } else {
    Decoder->Arith().ClearIntegerContexts(codeLen);
    Decoder->Arith().StartCoding();
  }
  // Needed in both modes, since Huffman regions also decode their refinements arithmetically.
  if (refine) Decoder->Arith().ClearRefinementContexts(Flags.Value("SB_R_TEMPLATE"), nullptr);

  p.SBHUFF = huff;
  p.SBREFINE = refine;
  p.SBRTEMPLATE = Flags.Value("SB_R_TEMPLATE");
  for (int i = 0; i < 2; ++i) {
    p.SBRATX[i] = SBRATX[i];
    p.SBRATY[i] = SBRATY[i];
  }
  p.SBDSOFFSET = Flags.Value("SB_DS_OFFSET");
  p.REFCORNER = Flags.Value("REF_CORNER");
  p.TRANSPOSED = Flags.Value("TRANSPOSED") != 0;
  p.SBCOMBOP = Flags.Value("SB_COMB_OP");
  p.SBDEFPIXEL = Flags.Value("SB_DEF_PIXEL");
  p.Symbols = &symbols;
  p.SBSYMCODELEN = codeLen;
  p.SBNUMSYMS = numSyms;
  p.LOGSBSTRIPS = Flags.Value("LOG_SB_STRIPES");
  p.SBNUMINSTANCES = SBNUMINSTANCES;
  p.OriginX = x0;
  p.OriginY = y0;

  // Only the kept part is allocated. The origin set above and the offset given to PlaceResult must
  // be the same x0 and y0, or the text would shift.
  TJBIG2Bitmap* bitmap = Decoder->Factory().CreateBitmap(x1 - x0, y1 - y0);
  bitmap->DecodeTextRegion(p);
  PlaceResult(bitmap, x0, y0);
}

// ---- symbol dictionary segment -------------------------------------------------------------

void TSymbolDictionarySegment::ReadData() {
  TStreamReader& r = Decoder->Reader();
  TJBIG2BitmapFactory& f = Decoder->Factory();
  TArithmeticDecoder& ad = Decoder->Arith();
  THuffmanDecoder& hd = Decoder->Huff();
  // Measured before anything is read, so it includes this segment's own header fields. The min
  // keeps it from going negative when the position is already past the limit.
  const int64_t dataBytes = static_cast<int64_t>(r.Limit()) - static_cast<int64_t>(std::min(r.Position(), r.Limit()));
  Flags.Unpack(r.ReadU16());
  const bool huff = Flags.Value("SD_HUFF") != 0;
  const bool refagg = Flags.Value("SD_REF_AGG") != 0;
  const int tmpl = Flags.Value("SD_TEMPLATE");
  const int rtmpl = Flags.Value("SD_R_TEMPLATE");
  if (!huff) {
    // Generic template 0 has four adaptive pixels and the others have one; Huffman dictionaries
    // store none.
    int n = tmpl == 0 ? 4 : 1;
    for (int i = 0; i < n; ++i) {
      SDATX[i] = ReadATValue();
      SDATY[i] = ReadATValue();
    }
  }
  if (refagg && rtmpl == 0) {
    for (int i = 0; i < 2; ++i) {
      SDRATX[i] = ReadATValue();
      SDRATY[i] = ReadATValue();
    }
  }
  SDNUMEXSYMS = r.ReadU32();
  SDNUMNEWSYMS = r.ReadU32();
  if (SDNUMEXSYMS > kJBIG2MaxSymbols || SDNUMNEWSYMS > kJBIG2MaxSymbols)
    throw EJBIG2Error("JBIG2 symbol dictionary too large");
  // What the dictionary declares is checked against the data it holds before
  // anything is allocated or looped over for it: a Huffman-coded symbol takes
  // at least one bit (its width code), and all symbols together hold at most
  // kJBIG2MaxSymbolPixelsPerByte pixels per byte of data.
  if (huff && SDNUMNEWSYMS > 8 * dataBytes)
    throw EJBIG2Error("JBIG2 symbol dictionary declares more symbols than its data holds");
  int64_t pixelsLeft = kJBIG2MaxSymbolPixelsPerByte * (dataBytes + kJBIG2DecisionSlackBytes);
  // Testing before subtracting means the budget never drops below zero.
  auto spendPixels = [&pixelsLeft](int64_t pixels) {
    if (pixels > pixelsLeft) throw EJBIG2Error("JBIG2 symbol dictionary: symbols larger than its data");
    pixelsLeft -= pixels;
  };

  std::vector<TJBIG2Bitmap*> symbols;
  TSymbolDictionarySegment* last = CollectSymbols(*Decoder, Header, symbols);
  const int64_t numIn = static_cast<int64_t>(symbols.size());
  // IDs can name both the imported symbols and those defined here, so the code length comes from
  // the final total and stays fixed throughout: 3 imported and 4 new symbols give 3 bits from the
  // start.
  const int64_t total = numIn + SDNUMNEWSYMS;
  const int codeLen = CodeLength(total);

  THuffmanTableArray dh, dw, bmsizeTable, agg;
  if (huff) {
    dh = Pick(Flags.Value("SD_HUFF_DH"), {4, 5});
    dw = Pick(Flags.Value("SD_HUFF_DW"), {2, 3});
    bmsizeTable = Pick(Flags.Value("SD_HUFF_BM_SIZE"), {1});
    agg = Pick(Flags.Value("SD_HUFF_AGG_INST"), {1});
  }
  const bool ccUsed = Flags.Value("BITMAP_CC_USED") != 0;
  if (!huff) {
    // Contexts are taken over only from the last referred dictionary, and only if the flag asks
    // for it and that dictionary exists.
    ad.ClearGenericContexts(tmpl, ccUsed && last ? last->RetainedGeneric.get() : nullptr);
    ad.ClearIntegerContexts(codeLen);
    ad.StartCoding();
  }
  // Outside the arithmetic-only block because refinement data is arithmetic-coded in Huffman
  // dictionaries too.
  if (refagg)
    ad.ClearRefinementContexts(rtmpl, ccUsed && last ? last->RetainedRefinement.get() : nullptr);

  auto number = [&](TIntegerTable ia, const THuffmanTableArray& t, int32_t& v) {
    return huff ? hd.ReadTableValue(t, v) : ad.ReadInteger(ia, v);
  };
  auto need = [&](TIntegerTable ia, const THuffmanTableArray& t) -> int64_t {
    int32_t v = 0;
    if (!number(ia, t, v)) throw EJBIG2Error("JBIG2 symbol dictionary: missing value");
    return v;
  };
  // A value that only Huffman-coded data carries (BMSIZE).
  auto needHuffman = [&](const THuffmanTableArray& t) -> int64_t {
    int32_t v = 0;
    if (!hd.ReadTableValue(t, v)) throw EJBIG2Error("JBIG2 symbol dictionary: missing value");
    return v;
  };
  const THuffmanTableArray b15 = refagg ? StandardHuffmanTable(15) : THuffmanTableArray{};
  const THuffmanTableArray b1 = StandardHuffmanTable(1);

  int64_t hcHeight = 0;
  int64_t decoded = 0;
  while (decoded < SDNUMNEWSYMS) {
    f.Charge(1);
    // Symbols come in classes of equal height. Both the height and, within a class, the width are
    // coded as differences: heights 20 and +3 give classes of 20 and 23.
    hcHeight += need(IADH, dh);
    if (hcHeight < 0 || hcHeight > INT32_MAX) throw EJBIG2Error("JBIG2 symbol height out of range");
    int64_t symWidth = 0, totalWidth = 0;
    std::vector<int64_t> widths;
    for (;;) {
      f.Charge(1);
      int32_t dwv = 0;
      // A missing width closes the height class. It is read before the count is tested, so that
      // the marker after the very last symbol is consumed as well.
      if (!number(IADW, dw, dwv)) break;
      if (decoded >= SDNUMNEWSYMS) throw EJBIG2Error("JBIG2 symbol dictionary: too many symbols");
      symWidth += dwv;
      if (symWidth < 0 || symWidth > INT32_MAX) throw EJBIG2Error("JBIG2 symbol width out of range");
      totalWidth += symWidth;
      if (TJBIG2Bitmap::BytesFor(totalWidth, hcHeight) > kJBIG2MaxBitmapBytes || totalWidth > INT32_MAX)
        throw EJBIG2Error("JBIG2 height class too large");
      // Here a class stores only widths first and its pixels later in one shared bitmap. The
      // budget is merely tested now and spent once for the whole class, as otherwise the pixels
      // would be counted twice.
      if (huff && !refagg) {
        if (totalWidth * hcHeight > pixelsLeft)
          throw EJBIG2Error("JBIG2 symbol dictionary: symbols larger than its data");
        widths.push_back(symWidth);
        ++decoded;
        continue;
      }
      spendPixels(symWidth * hcHeight);
      TJBIG2Bitmap* bmp = f.CreateBitmap(symWidth, hcHeight);
      if (!refagg) {
        TGenericParams gp;
        gp.Template = tmpl;
        for (int i = 0; i < 4; ++i) {
          gp.ATX[i] = SDATX[i];
          gp.ATY[i] = SDATY[i];
        }
        bmp->DecodeGeneric(gp);
      } else {
        int64_t ninst = need(IAAI, agg);
        // A single instance has a shorter form: an ID and two offsets, with no strips and no size
        // change, since the size is already known from the class.
        if (ninst == 1) {
          uint32_t id = huff ? hd.ReadBitsDirect(codeLen) : ad.ReadSymbolId(codeLen);
          int64_t rdx = need(IARDX, b15);
          int64_t rdy = need(IARDY, b15);
          size_t after = 0;
          if (huff) {
            int64_t bmsize = needHuffman(b1);
            hd.SkipToByte();
            after = r.Position() + static_cast<size_t>(std::max<int64_t>(bmsize, 0));
            ad.StartCoding();
          }
          // symbols holds only what has been decoded so far, so an ID can fit the code length and
          // still name a symbol that does not exist yet.
          if (id >= symbols.size()) throw EJBIG2Error("JBIG2 symbol dictionary: symbol ID out of range");
          TRefinementParams rp;
          rp.Template = rtmpl;
          rp.ATX[0] = SDRATX[0]; rp.ATX[1] = SDRATX[1];
          rp.ATY[0] = SDRATY[0]; rp.ATY[1] = SDRATY[1];
          // No half-size term is added here, unlike in a text region, because no size difference
          // is coded.
          rp.DX = static_cast<int32_t>(rdx);
          rp.DY = static_cast<int32_t>(rdy);
          rp.Reference = symbols[id];
          bmp->DecodeRefinement(rp);
          if (huff) r.SetPosition(after);
        } else {
          const THuffmanTableArray t6 = StandardHuffmanTable(6), t8 = StandardHuffmanTable(8),
                                   t11 = StandardHuffmanTable(11);
          // Several instances are decoded as a small text region painted straight into the new
          // symbol, with fixed standard tables and the top left reference corner.
          TTextRegionParams tp;
          tp.SBHUFF = huff;
          tp.SBREFINE = true;
          tp.SBRTEMPLATE = rtmpl;
          for (int i = 0; i < 2; ++i) {
            tp.SBRATX[i] = SDRATX[i];
            tp.SBRATY[i] = SDRATY[i];
          }
          tp.FS = &t6; tp.DS = &t8; tp.DT = &t11;
          tp.RDW = tp.RDH = tp.RDX = tp.RDY = &b15;
          tp.RSIZE = &b1;
          tp.REFCORNER = 1;
          tp.Symbols = &symbols;
          tp.SBSYMCODELEN = codeLen;
          tp.SBNUMSYMS = static_cast<int64_t>(symbols.size());
          tp.SBNUMINSTANCES = ninst;
          bmp->DecodeTextRegion(tp);
        }
      }
      // Added at once so that the following symbols can refer to it; its position is its ID.
      symbols.push_back(bmp);
      ++decoded;
    }
    if (huff && !refagg) {
      // The height class as one collective bitmap, cut by the symbol widths.
      int64_t bmsize = needHuffman(bmsizeTable);
      hd.SkipToByte();
      // Rows are padded to whole bytes: widths 10 and 12 total 22 pixels, or 3 bytes a row.
      const int64_t rowBytes = (totalWidth + 7) / 8;
      const int64_t bytesLeft = static_cast<int64_t>(r.Limit()) - static_cast<int64_t>(std::min(r.Position(), r.Limit()));
      // Stored rows must all be there; MMR data takes at least one bit a row.
      if ((bmsize == 0 && rowBytes * hcHeight > bytesLeft) || bmsize > bytesLeft ||
          (bmsize > 0 && totalWidth > 0 && hcHeight > 8 * bmsize))
        throw EJBIG2Error("JBIG2 symbol dictionary: collective bitmap larger than its data");
      spendPixels(totalWidth * hcHeight);
      TJBIG2Bitmap* coll = f.CreateBitmap(totalWidth, hcHeight);
      // A size of 0 marks uncompressed rows; otherwise it is the byte length of the MMR data.
      if (bmsize == 0) {
        f.Charge(rowBytes * hcHeight);
        // Stored rows are packed as the bitmap keeps them; bits past the
        // width are dropped.
        const uint8_t keep = static_cast<uint8_t>(totalWidth % 8 ? 0xFF << (8 - totalWidth % 8) : 0xFF);
        for (int32_t y = 0; y < coll->Height(); ++y) {
          uint8_t* row = coll->Bits(y);
          for (int64_t b = 0; b < rowBytes; ++b) row[b] = r.ReadByte();
          // A class with no width has no last byte to mask.
          if (rowBytes > 0) row[rowBytes - 1] &= keep;
        }
      } else {
        TGenericParams gp;
        gp.UseMMR = true;
        gp.MMRDataLength = bmsize;
        coll->DecodeGeneric(gp);
      }
      int64_t x = 0;
      for (int64_t w : widths) {
        // Widths 10 and 12 are cut at x = 0 and x = 10. Extract takes the height before the width.
        symbols.push_back(coll->Extract(x, 0, static_cast<int32_t>(hcHeight), static_cast<int32_t>(w)));
        x += w;
      }
    }
  }

  // Export flags as alternating runs, starting with symbols not exported.
  bool exported = false;
  // The runs cover imported and new symbols together. With 5 symbols, runs of 3 and 2 skip the
  // first three and export the last two.
  int64_t i = 0;
  const int64_t have = static_cast<int64_t>(symbols.size());
  int64_t rounds = 0;
  while (i < have) {
    f.Charge(1);
    // Runs of length 0 are allowed but do not advance i, so the number of rounds is capped to make
    // the loop end: 12 for 5 symbols.
    if (++rounds > 2 * (have + 1)) throw EJBIG2Error("JBIG2 symbol dictionary: bad export runs");
    int64_t run = need(IAEX, b1);
    if (run < 0 || run > have - i) throw EJBIG2Error("JBIG2 symbol dictionary: bad export runs");
    if (exported) {
      if (static_cast<int64_t>(ExportedSymbols.size()) + run > SDNUMEXSYMS)
        throw EJBIG2Error("JBIG2 symbol dictionary exports too many symbols");
      ExportedSymbols.insert(ExportedSymbols.end(), symbols.begin() + i, symbols.begin() + i + run);
    }
    i += run;
    exported = !exported;
  }
  // Saved only after the last symbol, when the statistics have fully adapted. A later dictionary
  // that refers to this one last can start from them.
  if (!huff && Flags.Value("BITMAP_CC_RETAINED")) {
    RetainedGeneric = std::make_unique<TArithmeticDecoderStats>(ad.GenericStats);
    if (refagg) RetainedRefinement = std::make_unique<TArithmeticDecoderStats>(ad.RefinementStats);
  }
  // Leaves the reader on a byte boundary when the dictionary is done.
  hd.SkipToByte();
}

}  // namespace engine
