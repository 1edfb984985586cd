// Font programs shared between the documents of one facade: the same
// program bytes in another document (a page split off a long file, a
// distinct copy of the file) are parsed once and draw the same glyphs; the
// cache that holds them is bounded and says which programs it frees.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/facade/Corvane.h"
#include "engine/fonts/CorvaneFontPrograms.h"
#include "engine/render/CorvanePageRender.h"
#include "platform/PlatBitmap.h"
#include "platform/PlatStreams.h"
#include "testing/FontProgramPages.h"

namespace {

using engine::FontProgramsParsed;

// Loads Bytes into Facade, renders its page Page at 72 dpi and removes it
// again; the picture's pixels.
std::vector<plat::TColor> Render(engine::TCorvane& Facade, const std::string& Bytes, int32_t Page = 1) {
  plat::TMemoryStream source;
  source.SetBytes(Bytes);
  EXPECT_EQ(Facade.LoadFromStream(source, u""), 1);
  const int32_t doc = Facade.SelectedDocument();
  plat::TBitmap bmp;
  EXPECT_EQ(Facade.RenderPageToBitmap(72, Page, bmp), 1);
  Facade.RemoveDocument(doc);
  std::vector<plat::TColor> px;
  for (int y = 0; y < bmp.Height(); ++y)
    for (int x = 0; x < bmp.Width(); ++x) px.push_back(bmp.GetPixel(x, y));
  return px;
}

// Each page a one-page document of its own, as a row's worker makes them:
// the second and later pages parse nothing. Each facade keeps its own
// programs. What is drawn from a shared program is what a facade that
// parsed it afresh draws.
TEST(FontProgramSharing, OnePageDocumentsOfOneFacadeParseEachProgramOnce) {
  engine::InstallPageRenderEntry();
  const std::string one = fontpages::FontProgramPages(1), three = fontpages::FontProgramPages(3);
  engine::TCorvane worker;
  const uint64_t before = FontProgramsParsed();
  const std::vector<plat::TColor> first = Render(worker, one);
  // Type 1, CFF, TrueType and the installed stand-in of Times New Roman.
  EXPECT_EQ(FontProgramsParsed() - before, 4u);
  std::vector<plat::TColor> pages[3];
  for (int32_t p = 0; p < 3; ++p) pages[p] = Render(worker, three, p + 1);
  EXPECT_EQ(FontProgramsParsed() - before, 4u);
  for (const auto& page : pages) EXPECT_EQ(page, first);
  // Something was drawn: the page is not blank.
  size_t dark = 0;
  for (plat::TColor c : first) dark += plat::GetRValue(c) < 128;
  EXPECT_GT(dark, 100u);

  engine::TCorvane fresh;
  const uint64_t again = FontProgramsParsed();
  EXPECT_EQ(Render(fresh, three, 2), first);
  EXPECT_EQ(FontProgramsParsed() - again, 4u);
}

// One document's pages drawn one after another load each page's fonts
// (distinct objects) but parse the programs once.
TEST(FontProgramSharing, PagesOfOneDocumentWithDistinctFontObjectsShareTheirPrograms) {
  engine::InstallPageRenderEntry();
  engine::TCorvane facade;
  plat::TMemoryStream source;
  source.SetBytes(fontpages::FontProgramPages(5));
  ASSERT_EQ(facade.LoadFromStream(source, u""), 1);
  const uint64_t before = FontProgramsParsed();
  for (int32_t p = 1; p <= 5; ++p) {
    plat::TBitmap bmp;
    ASSERT_EQ(facade.RenderPageToBitmap(72, p, bmp), 1);
  }
  EXPECT_EQ(FontProgramsParsed() - before, 4u);
}

// A program met before is found by its file as stored: the files of the
// pages after the first are not decoded again (nor digested once decoded).
// Pages whose files differ in the bytes they store are decoded each.
TEST(FontProgramSharing, FilesMetBeforeAreFoundBeforeTheyAreDecoded) {
  engine::InstallPageRenderEntry();
  engine::TCorvane worker;
  const std::string three = fontpages::FontProgramPages(3);
  const uint64_t before = engine::FontFilesDecoded();
  const std::vector<plat::TColor> first = Render(worker, three, 1);
  // The Type 1, CFF and TrueType files of the first page.
  EXPECT_EQ(engine::FontFilesDecoded() - before, 3u);
  for (int32_t p = 1; p <= 3; ++p) EXPECT_EQ(Render(worker, three, p), first);
  EXPECT_EQ(engine::FontFilesDecoded() - before, 3u);
  // The TrueType program stored otherwise is decoded, then found by its
  // content: nothing is parsed again.
  const uint64_t parsed = engine::FontProgramsParsed(), decoded = engine::FontFilesDecoded();
  EXPECT_EQ(Render(worker, fontpages::FontProgramPages(1, true), 1), first);
  EXPECT_EQ(engine::FontFilesDecoded() - decoded, 1u);
  EXPECT_EQ(engine::FontProgramsParsed() - parsed, 0u);
  // And the next time it is found by its stored bytes too.
  EXPECT_EQ(Render(worker, fontpages::FontProgramPages(2, true), 2), first);
  EXPECT_EQ(engine::FontFilesDecoded() - decoded, 1u);
}

struct TCountedProducer : engine::TPDFFontRasterizer {
  bool DrawGlyph(engine::TPDFGenericCanvas&, const engine::TPDFMatrix&, double, double, const std::string&) override {
    return false;
  }
  double GetFontMatrixScale() override { return 1; }
};

// Least recently used programs leave first, past the count or the bytes;
// a program larger than a quarter of the budget is never kept; a program
// that leaves while a document still draws with it is not reported freed.
TEST(FontProgramSharing, TheCacheIsBoundedAndReportsTheProgramsItFrees) {
  engine::TFontProgramCache cache(1000, 3);
  std::vector<uint64_t> released;
  cache.OnRelease = [&](const std::vector<uint64_t>& ids) { released.insert(released.end(), ids.begin(), ids.end()); };
  auto make = [] { return engine::TFontProgramCache::TProgram{std::make_shared<TCountedProducer>(), {}}; };
  auto a = make(), b = make(), c = make(), d = make();
  const uint64_t idA = a.Producer->Identity(), idB = b.Producer->Identity();
  std::shared_ptr<engine::TPDFFontRasterizer> heldB = b.Producer;  // a document draws with B
  cache.Add("a", std::move(a), 100);
  cache.Add("b", std::move(b), 100);
  cache.Add("c", std::move(c), 100);
  ASSERT_NE(cache.Find("a"), nullptr);  // a used again: b is now the oldest
  cache.Add("d", std::move(d), 100);
  EXPECT_EQ(cache.Count(), 3u);
  EXPECT_EQ(cache.Find("b"), nullptr);
  EXPECT_TRUE(released.empty());  // B lives on with its document
  cache.Add("big", make(), 251);  // over a quarter of 1000
  EXPECT_EQ(cache.Find("big"), nullptr);
  // Bytes: a program of 250 pushes out the two oldest (c, then a).
  cache.Add("e", make(), 250);
  cache.Add("f", make(), 250);
  cache.Add("g", make(), 250);
  EXPECT_LE(cache.Bytes(), 1000u);
  EXPECT_EQ(cache.Find("a"), nullptr);
  EXPECT_NE(std::find(released.begin(), released.end(), idA), released.end());
  EXPECT_EQ(std::find(released.begin(), released.end(), idB), released.end());
  // Keys name content: the same bytes give the same key, other bytes or
  // another way of reading them another.
  using C = engine::TFontProgramCache;
  EXPECT_EQ(C::ContentKey("CFF", "abc"), C::ContentKey("CFF", std::string("abc")));
  EXPECT_NE(C::ContentKey("CFF", "abc"), C::ContentKey("CFF", "abd"));
  EXPECT_NE(C::ContentKey("sfnt", "abc"), C::ContentKey("sfnt symbolic", "abc"));
}

}  // namespace
