// The document component: loading with the password loop, saving (also
// over the file it reads), page deletion, layout, information, page
// ranges, variables, units and the image and text watermarks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <filesystem>
#include <fstream>
#include <set>

#include "PDPage.h"
#include "PDContentStream.h"
#include "PDFont.h"
#include "PDResource.h"
#include "model_fixture.h"
#include "platform/PlatBitmap.h"
#include "platform/PlatFonts.h"
#include "platform/PlatSystem.h"
#include "platform/PlatText.h"
#include "znCstPDFDoc.h"

namespace {

using namespace toolkit;
namespace fs = std::filesystem;

// A file of N pages, each with a content stream that names its number.
std::string PagesPdf(int N, const std::string& InfoBody = {}) {
  std::map<int, std::string> objs;
  std::string kids;
  for (int i = 0; i < N; ++i) {
    // Page i takes object 10 + 2 * i and its content stream the number after it: page 1 is objects
    // 10 and 11, page 3 is 14 and 15. Objects 1 to 3 stay free for the catalog, the root of the
    // page tree and the Info dictionary.
    const int page = 10 + 2 * i;
    objs[page] = "<< /Type /Page /Parent 2 0 R /Contents " + std::to_string(page + 1) + " 0 R >>";
    // The stream is a PDF comment, so it draws nothing. The number must stay the last word, since
    // PageMarks takes what follows the last blank.
    objs[page + 1] = model_test::StreamObject("", "% page " + std::to_string(i + 1));
    kids += std::to_string(page) + " 0 R ";
  }
  objs[1] = "<< /Type /Catalog /Pages 2 0 R >>";
  objs[2] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(N) + " /MediaBox [0 0 612 792] >>";
  std::string pdf = model_test::BuildPdf(objs);
  if (!InfoBody.empty()) {
    // An Info dictionary as object 3, named by the trailer.
    objs[3] = InfoBody;
    pdf = model_test::BuildPdf(objs);
    // The search runs from the end to find the trailer's entry, and depends on BuildPdf writing
    // exactly this text: without a match, insert would throw std::out_of_range.
    const size_t t = pdf.rfind("/Root 1 0 R");
    pdf.insert(t, "/Info 3 0 R ");
    // The table's offsets stay right: the trailer follows them.
  }
  return pdf;
}

// Joins the numbers that PagesPdf wrote into the streams, in the present page order, so the result
// tells which pages are left and in what order: six pages without 2 and 5 give "1346". Tests keep
// to fewer than ten pages, so each page is one digit.
std::string PageMarks(TznCustomPDFDocument& doc) {
  std::string out;
  for (int i = 1; i <= doc.GetPageCount(); ++i) {
    auto* c = doc.GetRoot()->GetPage(i)->GetDictionary()->GetValue("Contents");
    // The cast has no check. It holds because PagesPdf gives each page a single stream as Contents
    // and not an array of streams.
    const std::string d = StreamBytes(static_cast<TznPDStream*>(c));
    out += d.substr(d.rfind(' ') + 1);
  }
  return out;
}

// Source stands before Doc so that it is built first and destroyed last, and the document can use
// its stream for as long as it lives. A failed load is recorded with EXPECT, since gtest's ASSERT
// macros cannot be used in a constructor.
struct Loaded {
  plat::TMemoryStream Source;
  TznPDFDocument Doc;
  explicit Loaded(const std::string& Bytes) {
    Source.SetBytes(Bytes);
    EXPECT_TRUE(Doc.LoadFromStream(&Source));
  }
};

TEST(PageRangeTest, Cases) {
  struct Case {
    std::string text;
    int count;
    std::vector<int32_t> numbers;
  };
  // An open end runs to the first or last page, numbers past the count are clipped, and an empty
  // text means every page. Order and duplicates are kept. In "1 - 3" the blanks split the text
  // into three parts, 1, a lone dash and 3; the dash is a range open at both ends, so four pages
  // give 1, then 1 2 3 4, then 3.
  const std::vector<Case> cases = {
      {"1-3,5", 10, {1, 2, 3, 5}}, {"-3", 10, {1, 2, 3}},  {"8-", 10, {8, 9, 10}}, {"8-20", 10, {8, 9, 10}},
      {"12-14", 10, {}},           {"", 4, {1, 2, 3, 4}}, {"3,1,3", 5, {3, 1, 3}}, {"1 - 3", 4, {1, 1, 2, 3, 4, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TznPageNumbers n;
    PageRangeToNumbers(c.text, c.count, n);
    EXPECT_EQ(n, c.numbers);
  }
  // A range error quotes the whole text and not just the bad part: "1,x" is reported as (1,x)
  // although 1 is valid. Page 0 has a message of its own.
  const std::vector<std::pair<std::string, std::string>> errors = {
      {"0", "Invalid page number (0)"}, {"3-2", "Invalid page range (3-2)"}, {"a-2", "Invalid page range (a-2)"},
      {"1,x", "Invalid page range (1,x)"}};
  for (const auto& [text, message] : errors) {
    TznPageNumbers n;
    try {
      PageRangeToNumbers(text, 10, n);
      ADD_FAILURE() << text;
    } catch (const EInvalidPageError& e) {
      EXPECT_EQ(std::string(e.what()), message);
    }
  }
}

// Calls on a component without a document are quietly ignored: deleting page 1 does not throw, and
// the layout set to 2 still reads back as 0.
TEST(ComponentTest, FreshComponentHasNothing) {
  TznPDFDocument doc;
  EXPECT_EQ(doc.GetPageCount(), 0);
  EXPECT_FALSE(doc.IsLoaded());
  doc.DeletePages("1");
  doc.SetPageLayout(2);
  EXPECT_EQ(doc.GetPageLayout(), 0);
  EXPECT_EQ(doc.Encryption().Level, el128Bit);
}

TEST(ComponentTest, DeletePagesTakesTheNumbersOfTheDocumentAsItWas) {
  struct Case {
    std::string range;
    std::string left;
  };
  // Numbers refer to the pages before any deletion, and a repeated number counts once. If "2,2"
  // were applied step by step, the second 2 would hit the old page 3 and leave "1456" instead of
  // "13456". The empty range selects every page and leaves none.
  const std::vector<Case> cases = {{"5,2", "1346"}, {"2,2", "13456"}, {"2-3,3", "1456"}, {"", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.range);
    Loaded l(PagesPdf(6));
    l.Doc.DeletePages(c.range);
    EXPECT_EQ(PageMarks(l.Doc), c.left);
  }
}

TEST(ComponentTest, LayoutAndVersionSurviveASave) {
  Loaded l(PagesPdf(2));
  l.Doc.SetPageLayout(2);
  EXPECT_EQ(l.Doc.GetPageLayout(), 2);
  plat::TMemoryStream out;
  l.Doc.SaveToStream(&out);
  // Saving unloads the document, so the result can be checked only by loading the written bytes
  // into a second component.
  EXPECT_FALSE(l.Doc.IsLoaded());
  EXPECT_EQ(l.Doc.GetPageCount(), 0);
  EXPECT_EQ(out.Bytes().substr(0, 10), "%PDF-1.4\r\n");
  Loaded again(out.Bytes());
  EXPECT_EQ(again.Doc.GetPageLayout(), 2);
  EXPECT_EQ(again.Doc.GetPageCount(), 2);
}

TEST(ComponentTest, ProducerIsWrittenOnlyForChangedDocuments) {
  const std::string info = "<< /Producer (Other) /Title (2024) /Author <414243> >>";
  {
    Loaded l(PagesPdf(2, info));
    EXPECT_EQ(l.Doc.GetDocInfo()->GetProducer(), u"Other");
    // Literal digits stay digits; a hex string is its bytes.
    EXPECT_EQ(l.Doc.GetDocInfo()->GetTitle(), u"2024");
    EXPECT_EQ(l.Doc.GetDocInfo()->GetAuthor(), u"ABC");
    plat::TMemoryStream out;
    l.Doc.SaveToStream(&out);
    Loaded again(out.Bytes());
    EXPECT_EQ(again.Doc.GetDocInfo()->GetProducer(), u"Other");
  }
  Loaded l(PagesPdf(2, info));
  // Deleting a page is the change that makes the save replace "Other" with the toolkit's own
  // producer text. The block above saves the same file untouched and keeps the old value.
  l.Doc.DeletePages("1");
  plat::TMemoryStream out;
  l.Doc.SaveToStream(&out);
  Loaded again(out.Bytes());
  EXPECT_EQ(again.Doc.GetDocInfo()->GetProducer(), plat::Utf8ToUtf16(kProducerText));
  EXPECT_EQ(again.Doc.GetPageCount(), 1);
}

TEST(ComponentTest, SavingOverTheLoadedFile) {
  // mkdtemp writes the final name over the X characters, so this has to be a writable array and
  // not a pointer to a literal.
  char dir[] = "/tmp/tk_component_XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/doc.pdf";
  // The stream is a temporary that closes at the end of this statement, so the file is complete on
  // disk before it is loaded.
  std::ofstream(path, std::ios::binary) << PagesPdf(3);
  {
    TznPDFDocument doc;
    ASSERT_TRUE(doc.LoadFromFile(path));
    doc.DeletePages("2");
    // The target is the file that the document was loaded from, so pages 1 and 3 must come through
    // although their source is being replaced. The reload below finds them as "13".
    doc.SaveToFile(path);
  }
  TznPDFDocument doc;
  ASSERT_TRUE(doc.LoadFromFile(path));
  EXPECT_EQ(PageMarks(doc), "13");
  // A missing file throws, unlike a refused password, for which LoadFromFile returns false.
  EXPECT_THROW(doc.LoadFromFile(std::string(dir) + "/missing.pdf"), EFileNotFound);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);  // no temporary left
  fs::remove_all(dir);
}

TEST(ComponentTest, PasswordLoop) {
  const std::string path = std::string(CORVANE_CORPUS_DIR) + "/pdf/pypdf__libreoffice-writer-password.pdf";
  if (!fs::exists(path)) GTEST_SKIP() << "corpus absent";
  {
    TznPDFDocument doc;
    std::vector<int32_t> tries;
    // The handler gets the number of the attempt, counted from 0, and answers by setting the
    // password. It leaves the flag alone, so the value passed in must already mean that the loop
    // goes on. One call is enough when the password is right.
    doc.OnPassword = [&](TznCustomPDFDocument*, std::string& password, bool&, int32_t t) {
      tries.push_back(t);
      password = "openpassword";
    };
    EXPECT_TRUE(doc.LoadFromFile(path));
    EXPECT_EQ(tries, std::vector<int32_t>{0});
    EXPECT_TRUE(doc.IsEncrypted());
    EXPECT_GT(doc.GetPageCount(), 0);
  }
  TznPDFDocument doc;
  std::vector<int32_t> tries;
  doc.OnPassword = [&](TznCustomPDFDocument*, std::string& password, bool& go, int32_t t) {
    tries.push_back(t);
    password = "wrong";
    // The flag asks for another round: attempts 0, 1 and 2 set it and attempt 3 clears it, which
    // makes four calls before the load gives up.
    go = t < 3;
  };
  EXPECT_FALSE(doc.LoadFromFile(path));
  EXPECT_EQ(tries, (std::vector<int32_t>{0, 1, 2, 3}));
  EXPECT_FALSE(doc.IsLoaded());
}

TEST(ComponentTest, Variables) {
  Loaded l(PagesPdf(5));
  // Names of variables match without regard to case, and the second argument is the page that
  // PageNo stands for.
  EXPECT_EQ(l.Doc.ExpandVariables(u"p <%pageno%> of <%TotPage%>", 2), u"p 2 of 5");
  int calls = 0;
  l.Doc.OnCalcVariables = [&](TznCustomPDFDocument*, const std::u16string& name, std::u16string& value, int32_t) {
    ++calls;
    // A value naming a variable again, itself included.
    value = name == u"Loop" ? u"<%Loop%>+<%Next%>" : u"v";
  };
  // X and x are one name, so the handler is asked once and its value serves both places.
  EXPECT_EQ(l.Doc.ExpandVariables(u"<%X%>-<%x%>", 1), u"v-v");
  EXPECT_EQ(calls, 1);
  calls = 0;
  // The value of Loop is expanded in turn: Next becomes v, while Loop inside its own value stays
  // as text, which ends the recursion. That makes two calls, one for each name.
  const std::u16string r = l.Doc.ExpandVariables(u"<%Loop%>", 1);
  EXPECT_EQ(r, u"<%Loop%>+v");
  EXPECT_EQ(calls, 2);
}

TEST(ComponentUtilsTest, Conversions) {
  // The leading FEFF marks UTF-16 with the high byte first, so four digits make a character.
  // Without it, two digits do. Blanks are skipped and a single digit at the end is dropped.
  EXPECT_EQ(HexTextToWideStr("FEFF00410042"), u"AB");
  EXPECT_EQ(HexTextToWideStr("4142"), u"AB");
  EXPECT_EQ(HexTextToWideStr("41 42 4"), u"AB");
  // A later setlocale may overwrite the string returned here, so it is copied before the locale
  // changes. The old one is put back below because the locale belongs to the whole process.
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  const std::string kept = old ? old : "C";
  std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  EXPECT_EQ(FloatToDotStr(1.5), "1.5");
  // A negative number that rounds to zero loses its sign: the result is "0.000" and not "-0.000".
  EXPECT_EQ(FixedStr(-0.0001, 3), "0.000");
  std::setlocale(LC_NUMERIC, kept.c_str());
  // The tolerance is tight enough to fix the factor at 2.83464 points per millimetre; the exact 72
  // / 25.4 would miss 1 by about 0.000002.
  EXPECT_NEAR(PointsToUnit(muMM, 2.83464), 1, 1e-12);
  EXPECT_NEAR(UnitToPoints(muTwips, 20), 1, 1e-12);
  EXPECT_NEAR(UnitToPoints(muPixels, 96), 72, 1e-12);
  // The new text contains the old one, so text just inserted must not be searched again.
  EXPECT_EQ(WideReplaceAllText(u"aXbxc", u"x", u"<x>"), u"a<x>b<x>c");
}

TEST(WatermarkTest, CalcPositionAndPictureSize) {
  TznCustomWatermarkTemplate t;
  double x = -1, y = -1;
  t.HorzAlign = 1;
  t.VertAlign = 2;
  // Alignment 1 centres the box, (612 - 212) / 2 = 200, and 2 puts it at the far end, 792 - 100 =
  // 692.
  t.CalcPosition(x, y, 612, 792, 212, 100, muPoints);
  EXPECT_EQ(x, 200);
  EXPECT_EQ(y, 692);
  // 7 is no known alignment, so x keeps the value the caller passed in.
  t.HorzAlign = 7;
  x = 5;
  t.CalcPosition(x, y, 612, 792, 212, 100, muPoints);
  EXPECT_EQ(x, 5);

  // A picture of no given size is its pixels on the 96-dpi screen.
  plat::SeedOutputRandom(3);
  Loaded l(model_test::OnePagePdf());
  plat::TBitmap b;
  b.SetPixelFormat(plat::pf24bit);
  b.SetSize(200, 100);
  TznImageWatermarkTemplate img;
  img.SetImage(&b);
  img.Overlay = true;
  EXPECT_EQ(l.Doc.InsertWatermark(&img, "1"), 1);
  const std::string d = StreamBytes(l.Doc.GetRoot()->GetPage(1)->GetCurrentStream()->GetStream());
  // 200 by 100 pixels at 96 to the inch are 150 by 75 points, and 717 + 75 = 792 puts the upper
  // edge at the top of the page.
  EXPECT_NE(d.find("150.000 0.000 0.000 75.000 0.000 717.000 cm"), std::string::npos) << d;
  plat::UnseedOutputRandom();
}

TEST(WatermarkTest, TextWatermarkExpandsVariablesPerPage) {
  plat::SeedOutputRandom(4);
  Loaded l(PagesPdf(5));
  TznTextWatermarkTemplate t;
  t.Text = u"<%PageNo%>/<%TotPage%>";
  t.Font.SetName("Helvetica");
  t.Font.SetSize(10);
  t.HorzAlign = t.VertAlign = 0;
  EXPECT_EQ(l.Doc.InsertWatermark(&t, "2"), 1);
  const std::string d = StreamBytes(l.Doc.GetRoot()->GetPage(2)->GetCurrentStream()->GetStream());
  EXPECT_NE(d.find("(2/5) Tj"), std::string::npos) << d;
  // A page that nothing was drawn on has no current stream, which shows that the range "2" left
  // page 1 alone.
  EXPECT_EQ(l.Doc.GetRoot()->GetPage(1)->GetCurrentStream(), nullptr);
  // The base template has nothing to draw, so no page is counted even though the empty range
  // selects them all.
  TznWatermarkTemplate other;
  EXPECT_EQ(l.Doc.InsertWatermark(&other, ""), 0);
  plat::UnseedOutputRandom();
}

TEST(WatermarkTest, TextOnEveryPageSharesOneFontPerDescription) {
  // A long document gets one font per description, not one per page: its
  // dictionary does not depend on the text, so every page names the same.
  plat::SeedOutputRandom(6);
  plat::TFont probe;
  probe.Name = "Liberation Sans";
  plat::TInstalledFont installed;
  // The match may be a substitute face, so the family is compared as well. Where the font is not
  // installed, the embedded description is left out and the checks below expect two fonts instead
  // of three.
  const bool embeddable = plat::MatchInstalledFont(probe, installed) && installed.Family == "Liberation Sans";
  Loaded l(PagesPdf(4));
  struct Description {
    std::string Face;
    int32_t Size;
    bool Embed;
    char16_t Letter;  // a character whose width the face gives
    double Width;
  };
  // Both entries use Helvetica; the size alone makes them different descriptions with a font
  // object each. Widths are fractions of the font size.
  std::vector<Description> descriptions = {{"Helvetica", 10, false, u'M', 0.833}, {"Helvetica", 12, false, u'i', 0.222}};
  if (embeddable) descriptions.push_back({"Liberation Sans", 10, true, u'M', 0.833});
  for (const Description& d : descriptions) {
    TznTextWatermarkTemplate t;
    t.Text = u"Mark <%PageNo%>";
    t.Font.SetName(d.Face);
    t.Font.SetSize(d.Size);
    t.EmbedFont = d.Embed;
    ASSERT_EQ(l.Doc.InsertWatermark(&t, ""), 4);
  }
  // Each page names one font object per description; each page finds it
  // under its own name, read with its widths.
  std::set<int32_t> shared;
  for (int32_t n = 1; n <= 4; ++n) {
    TznPDPage* page = l.Doc.GetRoot()->GetPage(n);
    TznPDResource* res = page->GetResources();
    auto* fonts = static_cast<TznPDDictionary*>(res->GetDictionary()->GetValue("Font"));
    ASSERT_NE(fonts, nullptr);
    ASSERT_EQ(fonts->GetCount(), static_cast<int32_t>(descriptions.size()));
    // Entry i is compared with description i, which relies on the Font dictionary keeping the
    // order in which the watermarks were inserted.
    for (int32_t i = 0; i < fonts->GetCount(); ++i) {
      shared.insert(fonts->GetRawValueByIndex(i)->GetObjNum());
      TznPDFont* read = res->GetFont(fonts->GetKey(i));
      ASSERT_NE(read, nullptr);
      EXPECT_NEAR(read->GetCodeWidth(descriptions[static_cast<size_t>(i)].Letter), descriptions[static_cast<size_t>(i)].Width,
                  0.002);
    }
    EXPECT_EQ(res->GetFontCount(), static_cast<int32_t>(descriptions.size()));
    const std::string d = StreamBytes(page->GetCurrentStream()->GetStream());
    EXPECT_NE(d.find("(Mark " + std::to_string(n) + ") Tj"), std::string::npos) << d;
  }
  // Three descriptions on four pages make twelve entries, but the set must shrink to three object
  // numbers. One font per page would give twelve.
  EXPECT_EQ(shared.size(), descriptions.size());
  plat::TMemoryStream out;
  l.Doc.SaveToStream(&out);
  const std::string saved(out.Memory(), static_cast<size_t>(out.Size()));
  auto count = [&](const std::string& What) {
    size_t n = 0;
    for (size_t at = saved.find(What); at != std::string::npos; at = saved.find(What, at + 1)) ++n;
    return n;
  };
  // The blank at the end keeps "/Type /Font " from also counting each "/Type /FontDescriptor ".
  EXPECT_EQ(count("/Type /Font "), descriptions.size());
  EXPECT_EQ(count("/Type /FontDescriptor "), descriptions.size());
  EXPECT_EQ(count("/FontFile2 "), embeddable ? 1u : 0u);
  // A page loaded again still draws with it.
  Loaded again(saved);
  ASSERT_EQ(again.Doc.GetPageCount(), 4);
  EXPECT_EQ(again.Doc.GetRoot()->GetPage(4)->GetResources()->GetFontCount(), static_cast<int32_t>(descriptions.size()));
  plat::UnseedOutputRandom();
}

TEST(WatermarkTest, PageFromAPicture) {
  // A blank page of the picture's size, then the picture over all of it.
  plat::SeedOutputRandom(5);
  Loaded l(PagesPdf(1));
  // Position 2 is one past the only page, so the new page goes at the end.
  TznPDPage* page = l.Doc.GetRoot()->InsertPage(2, 0, 0, 300, 150);
  ASSERT_NE(page, nullptr);
  plat::TBitmap b;
  b.SetPixelFormat(plat::pf24bit);
  b.SetSize(4, 2);
  plat::TMemoryStream bmp;
  b.SaveToStream(bmp);
  TznImageWatermarkTemplate t;
  t.ImageStream = &bmp;
  t.Kind = ikBitmap;
  t.Overlay = true;
  // Width and Height are read in this unit, so the picture fills the 300 by 150 point page. By its
  // pixels alone it would be 3 by 1.5 points.
  l.Doc.MeasurementUnit = muPoints;
  t.Width = 300;
  t.Height = 150;
  EXPECT_EQ(l.Doc.InsertWatermark(&t, "2"), 1);
  plat::TMemoryStream out;
  l.Doc.SaveToStream(&out);
  Loaded again(out.Bytes());
  ASSERT_EQ(again.Doc.GetPageCount(), 2);
  TznPDPage* p2 = again.Doc.GetRoot()->GetPage(2);
  EXPECT_EQ(p2->GetWidth(), 300);
  auto* xobjects = DictionaryOf(p2->GetResources()->GetDictionary()->GetValue("XObject"));
  ASSERT_NE(xobjects, nullptr);
  EXPECT_EQ(xobjects->GetCount(), 1);
  plat::UnseedOutputRandom();
}

}  // namespace
