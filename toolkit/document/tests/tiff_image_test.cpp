// TIFF pictures placed as image objects: a palette page keeps its palette,
// an extra sample becomes a soft mask, and a page of several compressed
// strips reads as the whole page.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>

#include "PDContentStream.h"
#include "PDImageSamples.h"
#include "engine/images/TIFFImage.h"
#include "PDFont.h"
#include "PDPage.h"
#include "PDResource.h"
#include "model_fixture.h"
#include "platform/PlatSystem.h"

namespace {

using namespace toolkit;

// One field of the image file directory. Type decides how wide each value is written: 2 bytes for
// 3, otherwise 4.
struct Entry {
  uint16_t Tag;
  uint16_t Type;  // 3 short, 4 long
  std::vector<uint32_t> Values;
};

// The low byte goes first and bits above the sixteenth are dropped, so Put32 can write its low
// half and then its high half.
void Put16(std::string& s, uint32_t v) { s += static_cast<char>(v & 0xFF), s += static_cast<char>(v >> 8 & 0xFF); }
void Put32(std::string& s, uint32_t v) { Put16(s, v & 0xFFFF), Put16(s, v >> 16); }

// A little-endian one-page TIFF of the given strips and fields; strip
// offsets and byte counts are filled in.
std::string BuildTIFF(std::vector<Entry> Entries, const std::vector<std::string>& Strips) {
  std::string data;
  std::vector<uint32_t> offsets, counts;
  // Two more fields, strip offsets and byte counts, join below, but the offsets depend on the
  // directory's size. With the palette test's 8 fields, n is 10, ifdSize is 2 + 120 + 4 = 126 and
  // at is 134.
  const size_t n = Entries.size() + 2;
  const uint32_t ifdSize = static_cast<uint32_t>(2 + 12 * n + 4);
  uint32_t at = 8 + ifdSize;
  // Values longer than four bytes follow the IFD, then the strips.
  std::string extra;
  auto size = [](const Entry& e) { return static_cast<uint32_t>(e.Values.size() * (e.Type == 3 ? 2 : 4)); };
  for (const auto& e : Entries)
    if (size(e) > 4) extra.resize(extra.size() + size(e));
  // Each strip reserves 8 bytes, 4 for its offset and 4 for its byte count. In the palette test
  // the strip starts at 134 + 1536 + 8 = 1678.
  uint32_t stripAt = at + static_cast<uint32_t>(extra.size()) + 8 * static_cast<uint32_t>(Strips.size());
  for (const auto& s : Strips) {
    offsets.push_back(stripAt);
    counts.push_back(static_cast<uint32_t>(s.size()));
    stripAt += static_cast<uint32_t>(s.size());
  }
  // These join only after extra was measured, since the 8 bytes per strip already stand for them.
  Entries.push_back({273, 4, offsets});
  Entries.push_back({279, 4, counts});
  // TIFF wants ascending tags; field 338, for one, would otherwise stand before 273.
  std::sort(Entries.begin(), Entries.end(), [](const Entry& a, const Entry& b) { return a.Tag < b.Tag; });
  std::string head = "II*";
  // Added on its own because a string built from a literal ends at the first zero byte.
  head += '\0';
  Put32(head, 8);
  std::string ifd, tail;
  Put16(ifd, static_cast<uint32_t>(Entries.size()));
  for (const auto& e : Entries) {
    Put16(ifd, e.Tag);
    Put16(ifd, e.Type);
    Put32(ifd, static_cast<uint32_t>(e.Values.size()));
    std::string v;
    for (uint32_t x : e.Values) e.Type == 3 ? Put16(v, x) : Put32(v, x);
    // Up to four bytes sit in the entry itself, padded with zeros. Longer values go to tail and
    // the entry holds their file offset: three shorts make 6 bytes and go there.
    if (v.size() <= 4) {
      v.resize(4, '\0');
      ifd += v;
    } else {
      Put32(ifd, at + static_cast<uint32_t>(tail.size()));
      tail += v;
    }
  }
  Put32(ifd, 0);
  data = head + ifd + tail;
  // With one strip, its offset and count fit in their entries, which leaves tail 8 bytes short of
  // what stripAt assumed; the padding closes that gap. With two or more strips both arrays are in
  // tail and nothing is added.
  data.resize(8 + ifdSize + extra.size() + 8 * Strips.size(), '\0');
  // The strip offsets were counted with room reserved for the long values.
  for (const auto& s : Strips) data += s;
  return data;
}

std::string Deflate(const std::string& raw) {
  // len goes in as the capacity, the worst case for this input, and comes back as the size
  // written.
  uLongf len = compressBound(raw.size());
  std::string out(len, '\0');
  compress(reinterpret_cast<Bytef*>(out.data()), &len, reinterpret_cast<const Bytef*>(raw.data()), raw.size());
  out.resize(len);
  return out;
}

// Draws the TIFF as a watermark on page 1 and looks up its image object by the name
// InsertOutlineImage fills in. The result is null when no stream stands under that name; otherwise
// it points into the document of m, which must outlive it.
TznPDStream* PlaceTIFF(model_test::Model& m, const std::string& tiff) {
  TznPDPage* page = m.Doc->GetPage(1);
  page->BeginWatermark(true);
  plat::TMemoryStream pic;
  pic.SetBytes(tiff);
  std::string name;
  page->GetCurrentStream()->InsertOutlineImage(pic, ikTIFF, name);
  auto* x = DictionaryOf(page->GetResources()->GetDictionary()->GetValue("XObject"));
  auto* obj = x->GetValue(name);
  return obj && obj->IsStream() ? static_cast<TznPDStream*>(obj) : nullptr;
}

TEST(TIFFImageTest, PalettePageKeepsItsPalette) {
  plat::SeedOutputRandom(9);
  // A TIFF colour map holds all reds, then all greens, then all blues, 16 bits each: the green of
  // index 1 is at 257 and its blue at 513.
  std::vector<uint32_t> map(3 * 256, 0);
  map[1] = 0xFFFF;  // red of index 1
  const std::string rows(4 * 4, '\1');
  const std::string tiff = BuildTIFF({{256, 3, {4}}, {257, 3, {4}}, {258, 3, {8}}, {259, 3, {1}}, {262, 3, {3}},
                                      {277, 3, {1}}, {278, 3, {4}}, {320, 3, map}},
                                     {rows});
  model_test::Model m(model_test::OnePagePdf());
  TznPDStream* stream = PlaceTIFF(m, tiff);
  ASSERT_NE(stream, nullptr);
  TznPDDictionary* image = stream->GetDictionary();
  auto* cs = image->GetValue("ColorSpace");
  ASSERT_TRUE(cs && cs->IsArray());
  auto* a = static_cast<TznPDArray*>(cs);
  ASSERT_EQ(a->GetCount(), 4);
  EXPECT_TRUE(a->GetItem(0)->IsNameEqual("Indexed"));
  auto* lookup = a->GetItem(3);
  ASSERT_TRUE(lookup && lookup->IsStream());
  const std::string palette = StreamBytes(static_cast<TznPDStream*>(lookup));
  // 256 indexes of three bytes. The PDF lookup interleaves the colours, so index 1 takes bytes 3
  // to 5 and 0xFFFF becomes 0xFF.
  ASSERT_EQ(palette.size(), 768u);
  EXPECT_EQ(palette.substr(3, 3), std::string("\xFF\0\0", 3));
  plat::UnseedOutputRandom();
}

TEST(TIFFImageTest, SamplesReadAsThePicture) {
  plat::SeedOutputRandom(10);
  struct Case {
    const char* name;
    std::vector<Entry> fields;
    std::vector<std::string> strips;
    bool mask;
  };
  std::string rgba;
  for (int i = 0; i < 16; ++i) rgba += std::string("\xFF\x00\x00", 3) + static_cast<char>(i < 8 ? 0 : 255);
  std::string rgb;
  for (int i = 0; i < 16; ++i) rgb += std::string("\x00\xFF\x00", 3);
  // Field 338 declares the fourth sample as alpha. In the second case each strip holds 2 rows of 4
  // pixels, 24 bytes, as a zlib stream of its own.
  const std::vector<Case> cases = {
      {"RGB with an alpha sample",
       {{256, 3, {4}}, {257, 3, {4}}, {258, 3, {8, 8, 8, 8}}, {259, 3, {1}}, {262, 3, {2}}, {277, 3, {4}},
        {278, 3, {4}}, {338, 3, {2}}},
       {rgba},
       true},
      {"Deflate in two strips",
       {{256, 3, {4}}, {257, 3, {4}}, {258, 3, {8, 8, 8}}, {259, 3, {8}}, {262, 3, {2}}, {277, 3, {3}},
        {278, 3, {2}}},
       {Deflate(rgb.substr(0, 24)), Deflate(rgb.substr(24))},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    model_test::Model m(model_test::OnePagePdf());
    TznPDStream* s = PlaceTIFF(m, BuildTIFF(c.fields, c.strips));
    ASSERT_NE(s, nullptr);
    TznPDDictionary* image = s->GetDictionary();
    EXPECT_TRUE(image->GetValue("ColorSpace")->IsNameEqual("DeviceRGB"));
    std::string samples = StreamBytes(s);
    // Data kept compressed is one zlib stream of the whole page.
    if (auto* f = image->GetValue("Filter")) {
      ASSERT_TRUE(f->IsArray() && static_cast<TznPDArray*>(f)->GetItem(0)->IsNameEqual("FlateDecode"));
      std::string raw(1024, '\0');
      uLongf len = raw.size();
      ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(raw.data()), &len,
                           reinterpret_cast<const Bytef*>(samples.data()), samples.size()), Z_OK);
      samples = raw.substr(0, len);
    }
    // 4 x 4 pixels of 3 samples: no alpha byte may remain among the colours.
    ASSERT_EQ(samples.size(), 48u);
    EXPECT_EQ(samples.substr(45), c.mask ? std::string("\xFF\0\0", 3) : std::string("\0\xFF\0", 3));
    EXPECT_EQ(image->GetValue("SMask") != nullptr, c.mask);
  }
  plat::UnseedOutputRandom();
}

// PNG predictors undone (ISO/IEC 15948, 9.2): rows of RowBytes after their
// filter-type byte.
std::string Unpredict(const std::string& Data, size_t RowBytes, size_t PixelBytes) {
  std::string out;
  std::string prev(RowBytes, '\0');
  // A last row that is cut short is left out.
  for (size_t at = 0; at + RowBytes + 1 <= Data.size(); at += RowBytes + 1) {
    const int type = static_cast<uint8_t>(Data[at]);
    std::string row = Data.substr(at + 1, RowBytes);
    for (size_t i = 0; i < RowBytes; ++i) {
      // Left, above and above left, each zero outside the picture. The row is decoded in place, so
      // the left sample is already final.
      const int a = i >= PixelBytes ? static_cast<uint8_t>(row[i - PixelBytes]) : 0;
      const int b = static_cast<uint8_t>(prev[i]);
      const int c = i >= PixelBytes ? static_cast<uint8_t>(prev[i - PixelBytes]) : 0;
      int p = 0;
      if (type == 1) p = a;
      if (type == 2) p = b;
      if (type == 3) p = (a + b) / 2;
      if (type == 4) {
        // Paeth takes the neighbour nearest to a + b - c, with ties going to a, then b. For a =
        // 10, b = 20, c = 15 the estimate is 15 and c wins.
        const int e = a + b - c, pa = std::abs(e - a), pb = std::abs(e - b), pc = std::abs(e - c);
        p = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      // The sum wraps at 256, as the filter requires: 200 + 100 gives 44.
      row[i] = static_cast<char>(static_cast<uint8_t>(row[i]) + p);
    }
    out += row;
    prev = row;
  }
  return out;
}

// Limit is the most the data may unpack to. Longer or damaged data gives an empty string, not a
// partial one.
std::string Inflate(const std::string& Data, size_t Limit) {
  std::string raw(Limit, '\0');
  uLongf len = raw.size();
  if (uncompress(reinterpret_cast<Bytef*>(raw.data()), &len, reinterpret_cast<const Bytef*>(Data.data()),
                 Data.size()) != Z_OK)
    return {};
  return raw.substr(0, len);
}

TEST(TIFFImageTest, LZWStripsBecomeFlateNoLargerThanTheSamples) {
  plat::SeedOutputRandom(11);
  // A 64 x 64 RGB gradient in four LZW strips: the re-joined LZW of such a
  // page is larger than its samples, Flate with a predictor far smaller.
  const int side = 64, rps = 16;
  std::string rgb;
  // Values peak at 252, so no channel wraps, and each pixel differs from its left neighbour by 4,
  // 0 and 2, which a predictor turns into long repeats.
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x)
      rgb += {static_cast<char>(x * 4), static_cast<char>(y * 4), static_cast<char>((x + y) * 2)};
  std::vector<std::string> strips;
  for (int s = 0; s < side / rps; ++s)
    strips.push_back(engine::TIFFLZWEncode(std::string_view(rgb).substr(s * rps * side * 3, rps * side * 3)));
  const std::string tiff =
      BuildTIFF({{256, 3, {64}}, {257, 3, {64}}, {258, 3, {8, 8, 8}}, {259, 3, {5}}, {262, 3, {2}}, {277, 3, {3}},
                 {278, 3, {static_cast<uint32_t>(rps)}}},
                strips);
  model_test::Model m(model_test::OnePagePdf());
  TznPDStream* s = PlaceTIFF(m, tiff);
  ASSERT_NE(s, nullptr);
  TznPDDictionary* image = s->GetDictionary();
  ASSERT_TRUE(image->GetValue("Filter")->IsNameEqual("FlateDecode"));
  const std::string stored = StreamBytes(s);
  EXPECT_LT(stored.size(), rgb.size() / 4);
  auto* parms = DictionaryOf(image->GetValue("DecodeParms"));
  ASSERT_NE(parms, nullptr);
  double predictor = 0, columns = 0, colors = 0;
  ASSERT_TRUE(NumberValue(parms->GetValue("Predictor"), predictor));
  ASSERT_TRUE(NumberValue(parms->GetValue("Columns"), columns));
  ASSERT_TRUE(NumberValue(parms->GetValue("Colors"), colors));
  EXPECT_EQ(predictor, 15);
  // A reader takes the row length from Columns and Colors, here 64 x 3 = 192 bytes, so wrong
  // values would shear the picture.
  EXPECT_EQ(columns, side);
  EXPECT_EQ(colors, 3);
  // The unpacked data exceeds the samples by one filter byte per row, 12288 + 64, hence the
  // doubled limit.
  EXPECT_EQ(Unpredict(Inflate(stored, rgb.size() * 2), side * 3, 3), rgb);
  plat::UnseedOutputRandom();
}

TEST(ImageSamplesTest, PackingNeverGrowsTheSamples) {
  std::string gradient, noise, bilevel;
  uint32_t seed = 12345;
  for (int i = 0; i < 32 * 32; ++i) {
    gradient += static_cast<char>(i % 32 * 3 + i / 32 * 5);
    // A fixed seed gives the same noise on every run; the byte is taken from the higher bits
    // because the low bits of such a generator repeat quickly.
    seed = seed * 1103515245 + 12345;
    noise += static_cast<char>(seed >> 16);
  }
  bilevel.assign(32 * 4, '\x55');
  struct Case {
    const char* Name;
    std::string Raw;
    int32_t Columns, Colors, Bits;
    bool Flate;
    int32_t Predictor;
  };
  const Case cases[] = {
      {"smooth grey rows gain from a predictor", gradient, 32, 1, 8, true, 15},
      {"noise stays as it is", noise, 32, 1, 8, false, 1},
      {"one-bit rows are compressed without a predictor", bilevel, 32, 1, 1, true, 1},
      {"nothing at all", "", 4, 3, 8, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const TznPackedSamples p = PackImageSamples(c.Raw, c.Columns, c.Colors, c.Bits);
    EXPECT_EQ(p.Flate, c.Flate);
    EXPECT_EQ(p.Predictor, c.Predictor);
    // Empty input must therefore stay unpacked, as even an empty zlib stream has bytes.
    EXPECT_LE(p.Data.size(), c.Raw.size());
    // Rows are padded to whole bytes: 32 one-bit pixels take (32 + 7) / 8 = 4.
    const size_t rowBytes = (static_cast<size_t>(c.Columns) * c.Colors * c.Bits + 7) / 8;
    const std::string back = !p.Flate ? p.Data
                             : p.Predictor == 15
                                 ? Unpredict(Inflate(p.Data, c.Raw.size() * 2), rowBytes, std::max(1, c.Colors * c.Bits / 8))
                                 : Inflate(p.Data, c.Raw.size());
    EXPECT_EQ(back, c.Raw);
  }
}

}  // namespace
