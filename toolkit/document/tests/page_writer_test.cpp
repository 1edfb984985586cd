// The page's geometry and content layering, and the operators and objects
// the content writer makes for paths, opacity, pictures and text.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "PDContentStream.h"
#include "PDFont.h"
#include "PDModelException.h"
#include "PDPage.h"
#include "PDResource.h"
#include "engine/images/CorvanePNG.h"
#include "model_fixture.h"
#include "platform/PlatBitmap.h"
#include "platform/PlatSystem.h"

namespace {

using namespace toolkit;
using model_test::Model;
using model_test::OnePagePdf;
using model_test::StreamObject;

std::string Data(TznPDContentStream* s) { return StreamBytes(s->GetStream()); }

// References of the page's Contents array, as their object numbers' data.
std::vector<std::string> ContentsData(TznPDPage* page) {
  std::vector<std::string> out;
  auto* c = page->GetDictionary()->GetValue("Contents");
  // A page whose Contents is missing or a single stream gives an empty list, which differs from
  // the expected lists of five or six parts.
  if (!c || !c->IsArray()) return out;
  auto* a = static_cast<TznPDArray*>(c);
  for (int32_t i = 0; i < a->GetCount(); ++i) {
    auto* s = a->GetItem(i);
    // The question mark holds the place of an item that is no stream, so the parts after it stay
    // at their positions in the comparison.
    out.push_back(s && s->IsStream() ? StreamBytes(static_cast<TznPDStream*>(s)) : "?");
  }
  return out;
}

// No pixels are set, because the tests that use this picture look at its size, its placement and
// the presence of a mask. The alpha bitmap has the same size as the picture it belongs to.
std::string PngWithAlpha(int w, int h) {
  plat::TBitmap b;
  b.SetPixelFormat(plat::pf24bit);
  b.SetSize(w, h);
  plat::TBitmap alpha;
  alpha.SetPixelFormat(plat::pf24bit);
  alpha.SetSize(w, h);
  engine::TPNGWriter writer(b);
  writer.SetAlpha(&alpha, false);
  plat::TMemoryStream out;
  writer.SaveToStream(out);
  return out.Bytes();
}

// The seed is fixed before each test, so generated values repeat from run to run. It is released
// afterwards so that tests outside this fixture do not inherit it.
class PageWriterTest : public ::testing::Test {
 protected:
  void SetUp() override { plat::SeedOutputRandom(7); }
  void TearDown() override { plat::UnseedOutputRandom(); }
};

TEST_F(PageWriterTest, PathAndColourOperators) {
  Model m(OnePagePdf());
  TznPDPage* page = m.Doc->GetPage(1);
  ASSERT_NE(page, nullptr);
  page->BeginWatermark(true);
  TznPDContentStream* s = page->GetCurrentStream();
  // The arguments are two corners in the page's own upward coordinates, without a flip. Left 10,
  // top 100, right 60 and bottom 20 become x 10, y 20, width 60 - 10 = 50 and height 100 - 20 =
  // 80.
  s->Rectangle(10, 100, 60, 20);
  // Components are divided by 255 and written with four decimals, so 128 becomes 0.5020.
  s->SetFillColor(255, 0, 128);
  // The flag has to be set before Fill, which reads it to choose between the f* operator and the
  // plain f.
  s->EvenOdd = true;
  s->Fill();
  s->SetLineWidth(0.5);
  const std::string d = Data(s);
  EXPECT_NE(d.find("10 20 50 80 re\r\n"), std::string::npos) << d;
  EXPECT_NE(d.find("1.0000 0.0000 0.5020 rg\r\n"), std::string::npos) << d;
  EXPECT_NE(d.find("f*\r\n"), std::string::npos);
  EXPECT_NE(d.find("0.5 w\r\n"), std::string::npos);
  // The page keeps Length in step with the data.
  page->UpdateLength();
  double len = 0;
  ASSERT_TRUE(NumberValue(s->GetStream()->GetDictionary()->GetValue("Length"), len));
  // The data was copied before UpdateLength ran, so equal sizes also show that the call adds
  // nothing to the stream.
  EXPECT_EQ(len, static_cast<double>(d.size()));
}

TEST_F(PageWriterTest, TransparencyReusesItsGraphicsState) {
  Model m(OnePagePdf());
  TznPDPage* page = m.Doc->GetPage(1);
  page->BeginWatermark(true);
  page->SetTransparency(100, 40);
  const std::string first = page->GetCurrentStream()->GStateName;
  page->SetTransparency(100, 40);
  EXPECT_EQ(page->GetCurrentStream()->GStateName, first);
  // The same two numbers the other way round are a different state, so a lookup that ignored their
  // order would fail here.
  page->SetTransparency(40, 100);
  const std::string second = page->GetCurrentStream()->GStateName;
  EXPECT_NE(second, first);
  auto* gs = DictionaryOf(page->GetResources()->GetDictionary()->GetValue("ExtGState"));
  ASSERT_NE(gs, nullptr);
  EXPECT_EQ(gs->GetCount(), 2);
  const std::string d = Data(page->GetCurrentStream());
  // The gs operator is written on every call, even when the state is reused: three operators stand
  // against two ExtGState entries. The leading line break is what BeginWatermark puts into the new
  // stream.
  EXPECT_EQ(d, "\r\n/" + first + " gs\r\n/" + first + " gs\r\n/" + second + " gs\r\n");
}

// Old and new contents each get their own q and Q, so neither leaves a changed graphics state to
// the other. The part holding a bare line break is the new stream. It comes last for an overlay,
// to be painted on top, and first for an underlay. A page without contents still gets the q and Q
// for the old layer, which makes five parts instead of six.
TEST_F(PageWriterTest, BeginWatermarkLayersTheContents) {
  struct Case {
    const char* name;
    std::string pageExtra;
    bool overlay;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"one stream, overlay", "/Contents 4 0 R", true, {"q\r\n", "OLD", "Q\r\n", "q\r\n", "\r\n", "Q\r\n"}},
      {"one stream, underlay", "/Contents 4 0 R", false, {"q\r\n", "\r\n", "Q\r\n", "q\r\n", "OLD", "Q\r\n"}},
      {"no contents, overlay", "", true, {"q\r\n", "Q\r\n", "q\r\n", "\r\n", "Q\r\n"}},
      {"no contents, underlay", "", false, {"q\r\n", "\r\n", "Q\r\n", "q\r\n", "Q\r\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Model m(OnePagePdf({{4, StreamObject("", "OLD")}}, c.pageExtra));
    TznPDPage* page = m.Doc->GetPage(1);
    page->BeginWatermark(c.overlay);
    EXPECT_EQ(ContentsData(page), c.expected);
  }
}

TEST_F(PageWriterTest, PageGeometry) {
  struct Case {
    const char* name;
    std::string pageExtra;
    // The expected FlipY(100) is the size flipped against, minus 100: 792 - 100 = 692 for the
    // plain page and 612 - 100 = 512 for the rotated one. A 0 means that the case does not check
    // it. Swapped corners are not put in order, so the width is 0 - 612 = -612.
    double width, height, flip100;
  };
  // The fixture's page has MediaBox [0 0 612 792] unless the case gives its own.
  const std::vector<Case> cases = {
      {"plain", "", 612, 792, 692},
      {"rotated keeps the sizes; y flips against the width", "/Rotate 90", 612, 792, 512},
      {"cropbox corners swapped", "/CropBox [612 792 0 0]", -612, -792, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Model m(OnePagePdf({}, c.pageExtra));
    TznPDPage* page = m.Doc->GetPage(1);
    EXPECT_EQ(page->GetWidth(), c.width);
    EXPECT_EQ(page->GetHeight(), c.height);
    if (c.flip100 != 0) EXPECT_EQ(page->FlipY(100), c.flip100);
  }
  Model m(OnePagePdf());
  TznPDPage* page = m.Doc->GetPage(1);
  EXPECT_EQ(page->GetRotate(), 0);
  // The angle is stored as its remainder after division by 360 and keeps its sign: 450 becomes 90,
  // 360 becomes 0 and -90 stays -90 rather than turning into 270.
  for (auto [in, out] : std::vector<std::pair<int, int>>{{-90, -90}, {450, 90}, {360, 0}}) {
    page->SetRotate(in);
    EXPECT_EQ(page->GetRotate(), out);
  }
  // A CropBox that is present but no array raises an error. It is not treated like a missing one,
  // for which the getter returns null.
  Model bad(OnePagePdf({}, "/CropBox 5"));
  EXPECT_THROW(bad.Doc->GetPage(1)->GetCropBox(), ExBadPage);
  // A null, given or reached by reference, is no entry at all.
  Model nulls(OnePagePdf({{4, "null"}}, "/CropBox 4 0 R /Rotate null"));
  EXPECT_EQ(nulls.Doc->GetPage(1)->GetCropBox(), nullptr);
  EXPECT_EQ(nulls.Doc->GetPage(1)->GetRotate(), 0);
  // With the CropBox counted as absent, the width comes from the fixture's MediaBox.
  EXPECT_EQ(nulls.Doc->GetPage(1)->GetWidth(), 612);
}

// The attributes stand on the root, two levels above the pages, with the bare node 5 between them.
// Page 3 has to inherit everything, while page 4 has a MediaBox of its own.
TEST_F(PageWriterTest, InheritedAttributesAndResources) {
  std::map<int, std::string> objs;
  objs[1] = "<< /Type /Catalog /Pages 2 0 R >>";
  objs[2] = "<< /Type /Pages /Kids [5 0 R] /Count 1 /MediaBox [0 0 300 400] /Rotate 90 /Resources 6 0 R >>";
  objs[5] = "<< /Type /Pages /Parent 2 0 R /Kids [3 0 R 4 0 R] /Count 2 >>";
  objs[3] = "<< /Type /Page /Parent 5 0 R >>";
  objs[4] = "<< /Type /Page /Parent 5 0 R /MediaBox [0 0 100 100] >>";
  objs[6] = "<< /Font << >> >>";
  Model m(model_test::BuildPdf(objs));
  ASSERT_EQ(m.Doc->GetPageCount(), 2);
  TznPDPage* page = m.Doc->GetPage(1);
  ASSERT_NE(page->GetMediaBox(), nullptr);
  EXPECT_EQ(page->GetMediaBox()->GetRight(), 300);
  EXPECT_EQ(page->GetRotate(), 90);
  // A resource added to the page stays on the page.
  page->BeginWatermark(true);
  page->SetTransparency(100, 50);
  // Object 6 serves both pages through the root, so an ExtGState added there would reach page 2 as
  // well. The page needs a resource dictionary of its own before anything is added.
  EXPECT_EQ(m.Dict(6)->GetValue("ExtGState"), nullptr);
  EXPECT_NE(DictionaryOf(page->GetDictionary()->GetValue("Resources"))->GetValue("ExtGState"), nullptr);

  // Saved flat: each page carries what it inherited.
  const std::string saved = m.Save();
  Model again(saved);
  ASSERT_EQ(again.Doc->GetPageCount(), 2);
  auto* root = DictionaryOf(again.Base()->GetCatalog()->GetValue("Pages"));
  auto* kids = static_cast<TznPDArray*>(root->GetValue("Kids"));
  ASSERT_EQ(kids->GetCount(), 2);
  // The saved root lists the two pages directly and node 5 is gone. What the pages used to inherit
  // has to stand in their own dictionaries now, including the Rotate of 90 from the old root.
  for (int i = 0; i < 2; ++i) {
    auto* p = DictionaryOf(kids->GetItem(i));
    ASSERT_TRUE(p && p->IsType("Page"));
    EXPECT_NE(p->GetValue("MediaBox"), nullptr);
    EXPECT_NE(p->GetValue("Resources"), nullptr);
    double r = 0;
    EXPECT_TRUE(NumberValue(p->GetValue("Rotate"), r));
    EXPECT_EQ(r, 90);
  }
  // Page 2's own width of 100 must win over the root's 300 when inherited values are copied down.
  EXPECT_EQ(again.Doc->GetPage(2)->GetWidth(), 100);
}

TEST_F(PageWriterTest, PageTreeWalkAndInsertion) {
  std::map<int, std::string> objs;
  objs[1] = "<< /Type /Catalog /Pages 2 0 R >>";
  // The same page listed twice, and the highest object number a page. The
  // second listing is a page of its own, a copy under a new number.
  objs[2] = "<< /Type /Pages /Kids [3 0 R 3 0 R 9 0 R] /Count 3 /MediaBox [0 0 10 10] >>";
  objs[3] = "<< /Type /Page /Parent 2 0 R >>";
  objs[9] = "<< /Type /Page /Parent 2 0 R >>";
  Model m(model_test::BuildPdf(objs));
  EXPECT_EQ(m.Doc->GetPageCount(), 3);
  EXPECT_NE(m.Doc->GetPage(1), m.Doc->GetPage(2));
  // The highest number in the file is 9 and belongs to a page, so a copy numbered 9 or lower could
  // replace an existing object.
  EXPECT_GT(m.Doc->GetPage(2)->GetDictionary()->GetObjNum(), 9);
  // Positions count from 1 and may go one past the last page. With three pages, 4 appends, while 0
  // and 5 are refused with a null result rather than an exception.
  EXPECT_EQ(m.Doc->InsertPage(0, 0, 0, 1, 1), nullptr);
  EXPECT_EQ(m.Doc->InsertPage(5, 0, 0, 1, 1), nullptr);
  TznPDPage* added = m.Doc->InsertPage(4, 10, 20, 110, 220);
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(m.Doc->GetPage(4), added);
  // The box is given as left, bottom, right, top, so the last argument, 220, is the top.
  EXPECT_EQ(added->GetMediaBox()->GetTop(), 220);
  EXPECT_NE(added->GetDictionary()->GetObjNum(), m.Doc->GetPage(2)->GetDictionary()->GetObjNum());
}

TEST_F(PageWriterTest, DrawImagePlacement) {
  const std::string png = PngWithAlpha(100, 50);
  struct Case {
    const char* name;
    std::string pageExtra;
    // x and y are measured from the top left of the page as shown. In the rotated case the shown
    // page is 612 high, so a picture 50 high at y 0 gets its lower edge at 612 - 50 = 562. Turned
    // by 90 degrees, the picture's origin moves right by its height, 10 + 50 = 60, and it then
    // covers x from 10 to 60.
    double x, y, w, h;
    int angle;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"whole page", "/MediaBox [0 0 595 842]", 0, 0, 595, 842, 0,
       "q\r\n0 g 0 G\r\n595.000 0.000 0.000 842.000 0.000 0.000 cm\r\n/"},
      {"turned by 90 degrees", "", 10, 792 - 20, 100, 50, 90,
       "q\r\n0 g 0 G\r\n1 0 0 1 60.000 20.000 cm\r\n0.000 1.000 -1.000 0.000 0 0 cm\r\n"
       "100.000 0.000 0.000 50.000 0 0 cm\r\n/"},
      // The page is shown turned; the picture is placed on the page as shown.
      {"page rotated by 90", "/Rotate 90", 0, 0, 100, 50, 0,
       "q\r\n0 1 -1 0 612 0 cm\r\n0 g 0 G\r\n100.000 0.000 0.000 50.000 0.000 562.000 cm\r\n/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture's page already has a MediaBox, so a case that brings its own needs a file built
    // by hand, or the key would stand twice in one dictionary.
    Model m(c.pageExtra.rfind("/MediaBox", 0) == 0
                ? model_test::BuildPdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                                        {3, "<< /Type /Page /Parent 2 0 R " + c.pageExtra + " >>"}})
                : OnePagePdf({}, c.pageExtra));
    TznPDPage* page = m.Doc->GetPage(1);
    page->BeginWatermark(true);
    plat::TMemoryStream pic;
    pic.SetBytes(png);
    page->DrawImage(pic, ikPNG, c.x, c.y, false, c.w, c.h, c.angle);
    const std::string d = Data(page->GetCurrentStream());
    // The comparison starts with the new stream's line break, hence the + 2, and ends at the
    // slash, because the picture's name after it is generated.
    EXPECT_EQ(d.substr(0, c.expected.size() + 2), "\r\n" + c.expected) << d;
    EXPECT_NE(d.find(" Do\r\nQ\r\n"), std::string::npos);
  }
}

TEST_F(PageWriterTest, PngWithAlphaGetsASoftMaskOfItsOwnDepth) {
  Model m(OnePagePdf());
  TznPDPage* page = m.Doc->GetPage(1);
  page->BeginWatermark(true);
  plat::TMemoryStream pic;
  pic.SetBytes(PngWithAlpha(8, 4));
  std::string name;
  // The call hands back the resource name through its last argument. That name is the key under
  // which the picture stands in the page's XObject dictionary.
  page->GetCurrentStream()->InsertOutlineImage(pic, ikPNG, name);
  EXPECT_EQ(name.rfind("QZXbj", 0), 0u);
  auto* xobjects = DictionaryOf(page->GetResources()->GetDictionary()->GetValue("XObject"));
  auto* image = DictionaryOf(xobjects->GetValue(name));
  ASSERT_NE(image, nullptr);
  auto* mask = DictionaryOf(image->GetValue("SMask"));
  ASSERT_NE(mask, nullptr);
  double bpc = 0, w = 0;
  ASSERT_TRUE(NumberValue(mask->GetValue("BitsPerComponent"), bpc));
  EXPECT_EQ(bpc, 8);
  // DecodeParms describes how the rows of one particular image are packed. An entry taken over
  // from the colour picture would make a reader unpack the mask's rows wrongly.
  EXPECT_EQ(mask->GetValue("DecodeParms"), nullptr);
  ASSERT_TRUE(NumberValue(mask->GetValue("Width"), w));
  EXPECT_EQ(w, 8);
}

// A JPEG's start: SOI, an optional Adobe segment, and a frame header.
std::string JpegHeader(int Components, bool Adobe) {
  // The Adobe text is split off after \x0E because A and d are hex digits and would be read into
  // the escape. The explicit lengths of 16 and 9 are needed since the data contains zero bytes.
  // The frame header gives 8 bits, height 2 and width 3, in that order.
  std::string j = "\xFF\xD8";
  if (Adobe) j += std::string("\xFF\xEE\x00\x0E" "Adobe\x00\x64\x00\x00\x00\x00\x02", 16);
  j += std::string("\xFF\xC0\x00\x11\x08\x00\x02\x00\x03", 9) + static_cast<char>(Components);
  j += std::string(3 * Components, '\x01');
  return j + "\xFF\xD9";
}

TEST_F(PageWriterTest, JpegKeepsItsColourSpace) {
  struct Case {
    int components;
    bool adobe;
    const char* space;
    bool decode;
  };
  // Four components mean CMYK with or without the Adobe segment, but the Decode entry depends on
  // it: Adobe's CMYK files store their values inverted, and Decode turns them back.
  for (const Case& c : {Case{1, false, "DeviceGray", false}, Case{3, false, "DeviceRGB", false},
                        Case{4, true, "DeviceCMYK", true}, Case{4, false, "DeviceCMYK", false}}) {
    SCOPED_TRACE(c.space);
    Model m(OnePagePdf());
    TznPDPage* page = m.Doc->GetPage(1);
    page->BeginWatermark(true);
    plat::TMemoryStream pic;
    const std::string bytes = JpegHeader(c.components, c.adobe);
    pic.SetBytes(bytes);
    std::string name;
    page->GetCurrentStream()->InsertOutlineImage(pic, ikJPEG, name);
    auto* x = DictionaryOf(page->GetResources()->GetDictionary()->GetValue("XObject"));
    auto* s = static_cast<TznPDStream*>(x->GetValue(name));
    TznPDDictionary* d = s->GetDictionary();
    EXPECT_TRUE(d->GetValue("ColorSpace")->IsNameEqual(c.space));
    EXPECT_TRUE(d->GetValue("Filter")->IsNameEqual("DCTDecode"));
    EXPECT_EQ(d->GetValue("Decode") != nullptr, c.decode);
    EXPECT_TRUE(s->IsEncoded());
    // The file's bytes go into the stream untouched, already encoded for DCTDecode. Encoding them
    // a second time would make the picture unreadable.
    EXPECT_EQ(StreamBytes(s), bytes);
    double w = 0;
    ASSERT_TRUE(NumberValue(d->GetValue("Width"), w));
    EXPECT_EQ(w, 3);
  }
}

TEST_F(PageWriterTest, FailedPictureLeavesNothingBehind) {
  Model m(OnePagePdf());
  TznPDPage* page = m.Doc->GetPage(1);
  page->BeginWatermark(true);
  // The number is taken after BeginWatermark, which adds streams of its own. An unchanged number
  // at the end shows that four failed pictures have used up no object numbers.
  const int32_t before = m.Doc->GetLastObjNum();
  for (uint8_t kind : {ikPNG, ikJPEG, ikTIFF, ikBitmap}) {
    SCOPED_TRACE(static_cast<int>(kind));
    plat::TMemoryStream pic;
    pic.SetBytes("not a picture at all");
    try {
      std::string name;
      page->GetCurrentStream()->InsertOutlineImage(pic, kind, name);
      ADD_FAILURE() << "no error";
    } catch (const EPressane& e) {
      EXPECT_EQ(std::string(e.what()).rfind("[TznPDContentStream.InsertOutlineImage.]..", 0), 0u) << e.what();
    }
  }
  EXPECT_EQ(m.Doc->GetLastObjNum(), before);
}

TEST_F(PageWriterTest, TextIsEscapedAndFontsReused) {
  Model m(OnePagePdf());
  TznPDPage* page = m.Doc->GetPage(1);
  TznFont font;
  font.SetName("Helvetica");
  font.SetSize(12);
  // The text holds both parentheses and a backslash, which would end or alter a PDF string if
  // written bare, and a line break that must give a second line instead of a character.
  page->TextOut(u"a(b)\\c\r\nline two", font, 10, 10, false, 0);
  page->TextOut(u"again", font, 10, 40, false, 0);
  const std::string d = Data(page->GetCurrentStream());
  EXPECT_NE(d.find("(a\\(b\\)\\\\c) Tj"), std::string::npos) << d;
  // The second line's Td stands Size points lower.
  const size_t first = d.find(" Td\r\n"), second = d.find(" Td\r\n", first + 1);
  ASSERT_NE(second, std::string::npos);
  // From the position of a Td operator this goes back to the line break before it, cuts out the
  // operands "x y" and returns the number after the space.
  auto yOf = [&](size_t end) {
    const size_t start = d.rfind("\r\n", end - 1) + 2;
    const std::string line = d.substr(start, end - start);
    return std::stod(line.substr(line.find(' ') + 1));
  };
  // PDF's y grows upwards, so the first line has the larger value and the difference is positive.
  EXPECT_DOUBLE_EQ(yOf(first) - yOf(second), 12);
  auto* fonts = DictionaryOf(page->GetResources()->GetDictionary()->GetValue("Font"));
  ASSERT_NE(fonts, nullptr);
  // Both TextOut calls use the same font, so the second one has to find the entry made by the
  // first.
  EXPECT_EQ(fonts->GetCount(), 1);
}

TEST_F(PageWriterTest, TextOutsideWinAnsiUsesTheCompositeFont) {
  Model m(OnePagePdf());
  TznPDPage* page = m.Doc->GetPage(1);
  TznFont font;
  font.SetName("DejaVu Sans");
  font.SetSize(12);
  page->TextOut(u"\u03A9\u0416", font, 10, 10, false, 0);
  auto* fonts = DictionaryOf(page->GetResources()->GetDictionary()->GetValue("Font"));
  ASSERT_NE(fonts, nullptr);
  ASSERT_EQ(fonts->GetCount(), 1);
  auto* f = DictionaryOf(fonts->GetValueByIndex(0));
  ASSERT_NE(f, nullptr);
  // The composite font needs a face installed on the machine. Without one the writer falls back to
  // another kind of font, and the test is skipped rather than failed.
  if (!f->GetValue("Subtype")->IsNameEqual("Type0")) GTEST_SKIP() << "no installed face for the test font";
  const std::string d = Data(page->GetCurrentStream());
  // Text in the composite font is written as a hex string, which closes with an angle bracket
  // instead of a parenthesis.
  EXPECT_NE(d.find("> Tj"), std::string::npos) << d;
}

// An empty text gives no lines, but a break at the end gives a last empty one. CR LF counts as one
// break, a lone CR or LF as one each. A tab becomes eight spaces, and backspace and form feed are
// dropped.
TEST(EscapeTextLinesTest, Cases) {
  struct Case {
    std::u16string text;
    std::vector<std::u16string> lines;
  };
  const std::vector<Case> cases = {
      {u"", {}},
      {u"a\r\n", {u"a", u""}},
      {u"x\\y", {u"x\\\\y"}},
      {u"a\rb\nc", {u"a", u"b", u"c"}},
      {u"\tz\b\f", {u"        z"}},
      {u"(1)", {u"\\(1\\)"}},
  };
  for (const auto& c : cases) {
    // Starting at -1 shows that the count is really set, also to 0 for the empty text.
    int32_t count = -1;
    std::vector<std::u16string> lines;
    EscapeTextLines(c.text, count, lines);
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(count, static_cast<int32_t>(c.lines.size()));
  }
}

}  // namespace
