// JBIG2 pattern dictionaries and halftone regions.
#include <algorithm>

#include "engine/images/CorvaneJBIG2.h"
#include "engine/images/ImageLimits.h"

namespace engine {

void TPatternDictionarySegment::ReadData() {
  TStreamReader& r = Decoder->Reader();
  TJBIG2BitmapFactory& f = Decoder->Factory();
  const int64_t dataBytes = static_cast<int64_t>(r.Limit()) - static_cast<int64_t>(std::min(r.Position(), r.Limit()));
  Flags.Unpack(r.ReadByte());
  HDPW = r.ReadByte();
  HDPH = r.ReadByte();
  GRAYMAX = r.ReadU32();
  if (HDPW == 0 || HDPH == 0) throw EJBIG2Error("JBIG2 pattern dictionary: empty patterns");
  const int64_t count = static_cast<int64_t>(GRAYMAX) + 1;
  if (count > kJBIG2MaxPatterns) throw EJBIG2Error("JBIG2 pattern dictionary too large");

  TGenericParams p;
  p.UseMMR = Flags.Value("HD_MMR") != 0;
  p.Template = Flags.Value("HD_TEMPLATE");
  // The flags, HDPW, HDPH and GRAYMAX read above take 1 + 1 + 1 + 4 = 7 bytes of the segment.
  p.MMRDataLength = Header.DataLength - 7;
  // The patterns lie side by side in one bitmap, so this AT pixel is the same spot in the pattern
  // to the left.
  p.ATX[0] = -HDPW; p.ATY[0] = 0;
  p.ATX[1] = -3;    p.ATY[1] = -1;
  p.ATX[2] = 2;     p.ATY[2] = -2;
  p.ATX[3] = -2;    p.ATY[3] = -2;
  if (!p.UseMMR) {
    // Every pixel of arithmetic-coded patterns is one decision: patterns
    // their data cannot hold are not allocated.
    if (count * HDPW * HDPH > kJBIG2MaxSymbolPixelsPerByte * (dataBytes + kJBIG2DecisionSlackBytes))
      throw EJBIG2Error("JBIG2 pattern dictionary: patterns larger than its data");
    Decoder->Arith().ClearGenericContexts(p.Template, nullptr);
    Decoder->Arith().StartCoding();
  }
  TJBIG2Bitmap* collective = f.CreateBitmap(count * HDPW, HDPH);
  collective->DecodeGeneric(p);
  Patterns.reserve(static_cast<size_t>(count));
  // Extract takes the height before the width. Pattern i starts at column i * HDPW of the
  // collective bitmap.
  for (int64_t i = 0; i < count; ++i) Patterns.push_back(collective->Extract(i * HDPW, 0, HDPH, HDPW));
}

void THalftoneRegionSegment::ReadData() {
  TRegionSegment::ReadData();
  TStreamReader& r = Decoder->Reader();
  TJBIG2BitmapFactory& f = Decoder->Factory();
  Flags.Unpack(r.ReadByte());
  const int64_t hgw = r.ReadU32();
  const int64_t hgh = r.ReadU32();
  const int64_t hgx = static_cast<int32_t>(r.ReadU32());
  const int64_t hgy = static_cast<int32_t>(r.ReadU32());
  const int64_t hrx = r.ReadU16();
  const int64_t hry = r.ReadU16();

  // The grid draws patterns of the first referred segment, which must be a
  // pattern dictionary.
  TSegment* s = Header.ReferredToSegments.empty() ? nullptr
                                                  : Decoder->SegmentByNumber(Header.ReferredToSegments[0]);
  if (!s || s->SegmentType() != 16) throw EJBIG2Error("JBIG2 halftone region lacks its pattern dictionary");
  const auto& patterns = static_cast<TPatternDictionarySegment*>(s)->Patterns;
  const int64_t numPats = static_cast<int64_t>(patterns.size());
  if (numPats == 0) throw EJBIG2Error("JBIG2 halftone region lacks its pattern dictionary");
  const int64_t hpw = patterns[0]->Width(), hph = patterns[0]->Height();
  // Finds the fewest bits that can number the patterns: 16 need 4 and 17 need 5. One pattern needs
  // none, so no plane is decoded and every cell holds value 0.
  int bpp = 0;
  while ((int64_t{1} << bpp) < numPats) ++bpp;
  // Each side is tested before the product, which two full 32-bit sizes could overflow.
  if (hgw > kJBIG2MaxHalftoneCells || hgh > kJBIG2MaxHalftoneCells || hgw * hgh > kJBIG2MaxHalftoneCells)
    throw EJBIG2Error("JBIG2 halftone grid too large");

  const bool mmr = Flags.Value("H_MMR") != 0;
  const int tmpl = Flags.Value("H_TEMPLATE");
  const bool enableSkip = Flags.Value("H_ENABLE_SKIP") != 0;
  const int op = Flags.Value("H_COMB_OP");
  // Contexts are cleared and coding started once: all bitplanes share one arithmetic run and what
  // its contexts have learned.
  if (!mmr) {
    Decoder->Arith().ClearGenericContexts(tmpl, nullptr);
    Decoder->Arith().StartCoding();
  }
  TJBIG2Bitmap* region = NewRegionBitmap();
  region->Fill(static_cast<uint8_t>(Flags.Value("H_DEF_PIXEL")));

  // Grid positions in 1/256 pixel; >> 8 on int64 floors.
  auto cellX = [&](int64_t mg, int64_t ng) { return (hgx + mg * hry + ng * hrx) >> 8; };
  auto cellY = [&](int64_t mg, int64_t ng) { return (hgy + mg * hrx - ng * hry) >> 8; };

  TJBIG2Bitmap* skip = nullptr;
  if (enableSkip) {
    skip = f.CreateBitmap(hgw, hgh);
    f.Charge(hgw * hgh);
    for (int64_t mg = 0; mg < hgh; ++mg)
      for (int64_t ng = 0; ng < hgw; ++ng) {
        int64_t x = cellX(mg, ng), y = cellY(mg, ng);
        // A cell is marked only if its whole pattern misses the region; one that overlaps an edge
        // is still decoded, and Compose clips it.
        bool out = x + hpw <= 0 || x >= RegionWidth || y + hph <= 0 || y >= RegionHeight;
        skip->PutPixel(ng, mg, out ? 1 : 0);
      }
  }

  // Gray-scale values from Gray-coded bitplanes, most significant first. At
  // most 2^16 patterns, so a value fits 16 bits; the array is accounted for
  // as two bytes a cell, and one plane bitmap serves every bitplane.
  f.ChargeBytes(2 * hgw * hgh);
  std::vector<uint16_t> gray(static_cast<size_t>(hgw * hgh), 0);
  TJBIG2Bitmap* plane = bpp > 0 ? f.CreateBitmap(hgw, hgh) : nullptr;
  for (int j = bpp - 1; j >= 0; --j) {
    // An MMR plane that ends early leaves its last rows untouched, and without this they would
    // still hold the plane before.
    if (j != bpp - 1) {
      plane->Fill(0);
      f.ChargeCopy(hgw * hgh);
    }
    TGenericParams p;
    p.UseMMR = mmr;
    p.Template = tmpl;
    // No length is given for a single plane, so each MMR plane must leave the reader at the start
    // of the next.
    p.MMRDataLength = -1;
    p.ATX[0] = tmpl <= 1 ? 3 : 2; p.ATY[0] = -1;
    p.ATX[1] = -3;                p.ATY[1] = -1;
    p.ATX[2] = 2;                 p.ATY[2] = -2;
    p.ATX[3] = -2;                p.ATY[3] = -2;
    p.Skip = skip;
    plane->DecodeGeneric(p);
    size_t k = 0;
    for (int32_t y = 0; y < plane->Height(); ++y) {
      const uint8_t* row = plane->Bits(y);
      for (int32_t x = 0; x < plane->Width(); ++x, ++k) {
        const uint32_t bit = (row[x >> 3] >> (7 - (x & 7))) & 1;
        // Each bit is XORed with the previous, more significant result bit: coded 1, 1, 0 becomes
        // 1, 0, 0, the value 4.
        gray[k] = static_cast<uint16_t>((gray[k] << 1) | (bit ^ (gray[k] & 1)));
      }
    }
  }

  size_t k = 0;
  for (int64_t mg = 0; mg < hgh; ++mg) {
    for (int64_t ng = 0; ng < hgw; ++ng, ++k) {
      f.Charge(1);
      if (skip && skip->PixelAt(ng, mg)) continue;
      // With 17 patterns the 5-bit values 17 to 31 name none of them, so such cells draw nothing.
      if (gray[k] >= static_cast<uint64_t>(numPats)) continue;
      region->Compose(*patterns[gray[k]], cellX(mg, ng), cellY(mg, ng), op);
    }
  }
  if (Immediate) PageGrownForRegion();
  PlaceResult(region);
}

}  // namespace engine
