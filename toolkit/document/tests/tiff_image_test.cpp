// TIFF pictures placed as image objects: a palette page keeps its palette,
// an extra sample becomes a soft mask, and a page of several compressed
// strips reads as the whole page.
#include <gtest/gtest.h>
#include <zlib.h>

#include "PDContentStream.h"
#include "PDFont.h"
#include "PDPage.h"
#include "PDResource.h"
#include "model_fixture.h"
#include "platform/PlatSystem.h"

namespace {

using namespace toolkit;

struct Entry {
  uint16_t Tag;
  uint16_t Type;  // 3 short, 4 long
  std::vector<uint32_t> Values;
};

void Put16(std::string& s, uint32_t v) { s += static_cast<char>(v & 0xFF), s += static_cast<char>(v >> 8 & 0xFF); }
void Put32(std::string& s, uint32_t v) { Put16(s, v & 0xFFFF), Put16(s, v >> 16); }

// A little-endian one-page TIFF of the given strips and fields; strip
// offsets and byte counts are filled in.
std::string BuildTIFF(std::vector<Entry> Entries, const std::vector<std::string>& Strips) {
  std::string data;
  std::vector<uint32_t> offsets, counts;
  const size_t n = Entries.size() + 2;
  const uint32_t ifdSize = static_cast<uint32_t>(2 + 12 * n + 4);
  uint32_t at = 8 + ifdSize;
  // Values longer than four bytes follow the IFD, then the strips.
  std::string extra;
  auto size = [](const Entry& e) { return static_cast<uint32_t>(e.Values.size() * (e.Type == 3 ? 2 : 4)); };
  for (const auto& e : Entries)
    if (size(e) > 4) extra.resize(extra.size() + size(e));
  uint32_t stripAt = at + static_cast<uint32_t>(extra.size()) + 8 * static_cast<uint32_t>(Strips.size());
  for (const auto& s : Strips) {
    offsets.push_back(stripAt);
    counts.push_back(static_cast<uint32_t>(s.size()));
    stripAt += static_cast<uint32_t>(s.size());
  }
  Entries.push_back({273, 4, offsets});
  Entries.push_back({279, 4, counts});
  std::sort(Entries.begin(), Entries.end(), [](const Entry& a, const Entry& b) { return a.Tag < b.Tag; });
  std::string head = "II*";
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
  data.resize(8 + ifdSize + extra.size() + 8 * Strips.size(), '\0');
  // The strip offsets were counted with room reserved for the long values.
  for (const auto& s : Strips) data += s;
  return data;
}

std::string Deflate(const std::string& raw) {
  uLongf len = compressBound(raw.size());
  std::string out(len, '\0');
  compress(reinterpret_cast<Bytef*>(out.data()), &len, reinterpret_cast<const Bytef*>(raw.data()), raw.size());
  out.resize(len);
  return out;
}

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
    ASSERT_EQ(samples.size(), 48u);
    EXPECT_EQ(samples.substr(45), c.mask ? std::string("\xFF\0\0", 3) : std::string("\0\xFF\0", 3));
    EXPECT_EQ(image->GetValue("SMask") != nullptr, c.mask);
  }
  plat::UnseedOutputRandom();
}

}  // namespace
