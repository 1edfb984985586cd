// Watermarks of the document component beyond pictures and text: the shape
// drawers and their dispatch, PNG pictures, the unsupported-picture message,
// embedded or unembedded text fonts, pages that cannot take a drawing, and
// inherited resources that must survive a save.
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "PDContentStream.h"
#include "PDFont.h"
#include "PDPage.h"
#include "PDResource.h"
#include "model_fixture.h"
#include "platform/PlatBitmap.h"
#include "platform/PlatGdiPlusCodecs.h"
#include "platform/PlatPNGObject.h"
#include "platform/PlatSystem.h"
#include "testing/TestSupport.h"
#include "znCstPDFDoc.h"

// A picture class the component does not take, under the name users know.
namespace other {
// It reports a size and is not empty, so a refusal can only come from its class.
class TMetafile : public plat::TGraphic {
 public:
  void LoadFromStream(plat::TStream&) override {}
  void SaveToStream(plat::TStream&) override {}
  int32_t GetWidth() const override { return 1; }
  int32_t GetHeight() const override { return 1; }
  bool GetEmpty() const override { return false; }
  void SetWidth(int32_t) override {}
  void SetHeight(int32_t) override {}
};
}  // namespace other

namespace {

using namespace toolkit;

// A document read from memory with its unit set to points, so template coordinates match page
// units. Source is declared before Doc and is therefore destroyed after it.
struct Loaded {
  plat::TMemoryStream Source;
  TznPDFDocument Doc;
  explicit Loaded(const std::string& Bytes) {
    Source.SetBytes(Bytes);
    EXPECT_TRUE(Doc.LoadFromStream(&Source));
    Doc.MeasurementUnit = muPoints;
  }
  // Tells two outcomes apart: an empty string when the page has no current stream, and the bare
  // line end when a drawing was begun but nothing was put in it.
  std::string Drawing(int32_t Page) {
    TznPDContentStream* s = Doc.GetRoot()->GetPage(Page)->GetCurrentStream();
    return s ? StreamBytes(s->GetStream()) : std::string();
  }
  std::string Save() {
    plat::TMemoryStream out;
    Doc.SaveToStream(&out);
    return out.Bytes();
  }
};

std::string Fixture(const std::string& Name) {
  return testsupport::ReadFile(std::string(CORVANE_TEST_DATA) + "/watermark/" + Name);
}

// The search moves on by one character, so overlapping matches count too: "aa" occurs twice in
// "aaa".
size_t Count(const std::string& Text, const std::string& What) {
  size_t n = 0;
  for (size_t at = Text.find(What); at != std::string::npos; at = Text.find(What, at + 1)) ++n;
  return n;
}

// The first operator that sets graphics state between a path's first
// construction operator and the operator that paints it; empty when every
// path holds path operators only, as strict readers require.
std::string StateInsidePath(const std::string& Content) {
  static const std::set<std::string> kConstruct = {"m", "l", "c", "v", "y", "h", "re"};
  static const std::set<std::string> kPaint = {"S", "s", "f", "F", "f*", "B", "B*", "b", "b*", "n"};
  static const std::set<std::string> kClip = {"W", "W*"};
  std::istringstream in(Content);
  bool inPath = false;
  for (std::string t; in >> t;) {
    // Tokens are split at white space and told apart by their first character. Strings and arrays
    // are not recognised as operands, so this suits drawings made of numbers, names and operators.
    const bool operand = t[0] == '/' || t[0] == '-' || t[0] == '.' || std::isdigit(static_cast<unsigned char>(t[0]));
    if (operand) continue;
    // In "3 w 10 772 m 110 772 l S" the width comes before the path and nothing is reported; in
    // "10 772 m 3 w" the result is "w". Clipping operators are let through because they belong
    // between a path and its painting.
    if (kConstruct.count(t)) inPath = true;
    else if (kPaint.count(t)) inPath = false;
    else if (inPath && !kClip.count(t)) return t;
  }
  return {};
}

TEST(ShapeWatermarkTest, EachShapeDrawsItsPathOverTheContent) {
  plat::SeedOutputRandom(21);
  TznLineWatermarkTemplate line;
  line.StartPoint = {10, 20};
  line.EndPoint = {110, 20};
  // Colours hold red in the lowest byte, so 0x00FF00 is green and 0xFF0000 blue.
  line.LineColor = 0x0000FF;  // red
  line.LineWidth = 3;
  TznCurveWaterMarkTemplate curve;
  curve.StartPoint = {10, 10};
  curve.Control1 = {50, 0};  // Control2 unset: the end point stands in
  curve.EndPoint = {90, 10};
  TznRectangleWatermarkTemplate rect;
  rect.Corner1 = {10, 10};
  rect.Corner2 = {60, 40};
  rect.FillColor = 0x00FF00;
  TznCircleWaterMarkTemplate circle;
  circle.Center = {100, 100};
  circle.Radius = 10;
  TznEllipseWaterMarkTemplate ellipse;
  ellipse.Center = {100, 100};
  ellipse.RadiusX = 20;
  ellipse.RadiusY = 10;
  TznPolygonWatermark hexagon;
  hexagon.Center = {100, 100};
  hexagon.Sides = 6;
  hexagon.SideLength = 10;
  struct Case {
    const char* Name;
    TznWatermarkTemplate* Template;
    std::vector<std::string> Parts;  // in this order in the drawing
  };
  // The circle's centre lies at 792 - 100 = 692 and its path starts at the bottom, 682. Its
  // control points are 0.5522847498 of the radius away, which gives 105.522847498. The rectangle's
  // lower edge is 792 - 40 = 752. A hexagon's radius equals its side, so its top vertex is at 702,
  // and the path returns there.
  const std::vector<Case> cases = {
      // y flips on the 792-point page: 20 from the top is 772.
      {"line", &line, {"1.0000 0.0000 0.0000 RG", "3 w", "10 772 m", "110 772 l", "S"}},
      {"curve", &curve, {"10 782 m", "50 792 90 782 90 782 c", "S"}},
      {"rectangle", &rect, {"0.0000 1.0000 0.0000 rg", "10 752 50 30 re", "B*"}},
      {"circle", &circle, {"100 682 m", "105.522847498 682 110 686.477152502 110 692 c", "f*"}},
      {"ellipse", &ellipse, {"100 682 m", "120 692 c", "f*"}},
      {"hexagon", &hexagon, {"100 702 m", " l", "100 702 l", "f*"}},
  };
  // Set after the table was filled, which works because the cases hold pointers to the templates.
  // Without a line colour these shapes are filled only, hence "f*" above.
  circle.FillColor = ellipse.FillColor = hexagon.FillColor = 0xFF0000;
  circle.LineColor = ellipse.LineColor = hexagon.LineColor = kWatermarkColorNone;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // The page starts with a black fill over its whole area, which would hide a watermark drawn
    // beneath it.
    Loaded l(model_test::OnePagePdf({{4, model_test::StreamObject("", "0 0 0 rg 0 0 612 792 re f")}},
                                    "/Contents 4 0 R"));
    ASSERT_EQ(l.Doc.InsertWatermark(c.Template, ""), 1);
    const std::string d = l.Drawing(1);
    size_t at = 0;
    for (const std::string& part : c.Parts) {
      // Each search starts where the previous part was found, so the parts must appear in the
      // listed order.
      at = d.find(part, at);
      ASSERT_NE(at, std::string::npos) << part << " in\n" << d;
    }
    EXPECT_EQ(StateInsidePath(d), "") << d;
    // Drawn above: the page's own content comes first.
    auto* contents = static_cast<TznPDArray*>(l.Doc.GetRoot()->GetPage(1)->GetDictionary()->GetValue("Contents"));
    // Contents was a single reference and is now an array; the page's own stream keeps its bytes
    // as the second item.
    ASSERT_EQ(contents->GetCount(), 6);
    EXPECT_EQ(StreamBytes(static_cast<TznPDStream*>(contents->GetItem(1))), "0 0 0 rg 0 0 612 792 re f");
  }
  plat::UnseedOutputRandom();
}

TEST(ShapeWatermarkTest, PolygonVerticesAndCurvesOfCircles) {
  plat::SeedOutputRandom(22);
  Loaded l(model_test::OnePagePdf());
  TznPolygonWatermark square;
  square.Center = {100, 100};
  square.Sides = 4;
  square.SideLength = 20;
  l.Doc.InsertWatermark(&square, "1");
  // R = 10 / sin(45 degrees); the first vertex straight above the centre.
  const std::string d = l.Drawing(1);
  // Three sides and a closing line back to the first vertex. With R = 14.142135623731 the top is
  // at 692 + R and the left vertex at 100 - R.
  EXPECT_EQ(Count(d, " l\r\n"), 4u) << d;
  EXPECT_NE(d.find("100 706.142135623731 m"), std::string::npos) << d;
  EXPECT_NE(d.find("85.857864376269 692 l"), std::string::npos) << d;
  TznCircleWaterMarkTemplate circle;
  circle.Radius = 5;
  l.Doc.InsertWatermark(&circle, "1");
  // One curve for each quarter. The square drew none, so all four are the circle's.
  EXPECT_EQ(Count(l.Drawing(1), " c\r\n"), 4u);
  plat::UnseedOutputRandom();
}

// Runs each pair of line and fill colours through a rectangle and an ellipse, so both must choose
// the same painting operator from the colours that are set.
TEST(ShapeWatermarkTest, PaintingFollowsTheColoursSet) {
  plat::SeedOutputRandom(23);
  struct Case {
    uint32_t Line, Fill;
    const char* Paint;  // last operator, empty for no drawing at all
  };
  const Case cases[] = {
      {0x000000, 0xFF0000, "B*"},
      {kWatermarkColorNone, 0xFF0000, "f*"},
      {0x000000, kWatermarkColorNone, "S"},
      // Nothing to show: no path is left unpainted in the stream.
      {kWatermarkColorNone, kWatermarkColorNone, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Line) + " / " + std::to_string(c.Fill));
    for (int shape = 0; shape < 2; ++shape) {
      Loaded l(model_test::OnePagePdf());
      TznRectangleWatermarkTemplate rect;
      rect.Corner2 = {10, 10};
      TznEllipseWaterMarkTemplate ellipse;
      ellipse.RadiusX = ellipse.RadiusY = 5;
      // The cast gives both branches the base type; two different derived classes have no common
      // type for the conditional to take.
      TznClosedShapeWatermark& t = shape ? static_cast<TznClosedShapeWatermark&>(ellipse) : rect;
      t.LineColor = c.Line;
      t.FillColor = c.Fill;
      // Opacities below 100 make the drawing name a graphics state, which the check for " gs"
      // looks for.
      t.LineOpacity = 40;
      t.FillOpacity = 70;
      ASSERT_EQ(l.Doc.InsertWatermark(&t, "1"), 1);
      const std::string d = l.Drawing(1);
      if (!*c.Paint) {
        EXPECT_EQ(d, "\r\n");
        continue;
      }
      // The operator must be the last thing before the line end: for "B*" the final 2 + 2
      // characters are compared.
      EXPECT_EQ(d.substr(d.size() - std::string(c.Paint).size() - 2), std::string(c.Paint) + "\r\n") << d;
      EXPECT_NE(d.find(" gs"), std::string::npos);
      // Width, opacity and colours are set before the path begins.
      EXPECT_EQ(StateInsidePath(d), "") << d;
    }
  }
  plat::UnseedOutputRandom();
}

TEST(ShapeWatermarkTest, UnknownTemplatesAndDegeneratePolygonsDrawNothing) {
  Loaded l(model_test::OnePagePdf());
  TznWatermarkTemplate plain;
  // The base template has no shape to dispatch to, so no page is counted and no stream is begun.
  // The polygons below do begin one, but it stays blank.
  EXPECT_EQ(l.Doc.InsertWatermark(&plain, ""), 0);
  EXPECT_EQ(l.Doc.GetRoot()->GetPage(1)->GetCurrentStream(), nullptr);
  // Fewer than three sides enclose no area, and 100000 is beyond what the drawer accepts.
  for (int32_t sides : {0, 1, 2, -5, 100000}) {
    TznPolygonWatermark p;
    p.Sides = sides;
    p.SideLength = 10;
    // A fill colour is set so that the blank result comes from the number of sides and not from a
    // lack of colour.
    p.FillColor = 0;
    l.Doc.InsertWatermark(&p, "1");
    EXPECT_EQ(l.Drawing(1), "\r\n") << sides;
  }
}

TEST(ImageWatermarkTest, SetImageTakesPNGAndNamesWhatItRefuses) {
  plat::TBitmap b;
  b.SetPixelFormat(plat::pf24bit);
  b.SetSize(3, 2);
  std::string png;
  ASSERT_TRUE(plat::gdipcodec::EncodePNG(b, false, 96, 96, png));
  plat::TMemoryStream in;
  in.SetBytes(png);
  plat::TPNGObject picture;
  picture.LoadFromStream(in);
  EXPECT_EQ(picture.GetWidth(), 3);
  TznImageWatermarkTemplate t;
  t.SetImage(&picture);
  EXPECT_EQ(t.Kind, ikPNG);
  // The template keeps the pointer itself, so the picture must live as long as the template is
  // drawn from.
  EXPECT_EQ(t.GetImage(), &picture);
  // The picture saves the PNG it was loaded from, so it is drawn as PNG.
  plat::TMemoryStream saved;
  picture.SaveToStream(saved);
  EXPECT_EQ(saved.Bytes(), png);

  other::TMetafile metafile;
  // Caught by hand because the text matters as well as the type: it names the class without its
  // namespace.
  try {
    t.SetImage(&metafile);
    FAIL() << "no error";
  } catch (const EUnsupportedImageError& e) {
    EXPECT_STREQ(e.what(), "Unsupported image format (TMetafile)");
  }
  // A refused picture leaves the earlier one and its kind in place.
  EXPECT_EQ(t.GetImage(), &picture);
  EXPECT_EQ(t.Kind, ikPNG);

  plat::TMemoryStream junk;
  junk.SetBytes("not a picture");
  // The template still points at this picture, and the drawing below expects its width of 3 after
  // the failed load.
  EXPECT_THROW(picture.LoadFromStream(junk), plat::EInvalidGraphic);

  // A PNG picture drawn on a page becomes an image object of its size.
  plat::SeedOutputRandom(24);
  Loaded l(model_test::OnePagePdf());
  t.Overlay = true;
  EXPECT_EQ(l.Doc.InsertWatermark(&t, "1"), 1);
  auto* x = DictionaryOf(l.Doc.GetRoot()->GetPage(1)->GetResources()->GetDictionary()->GetValue("XObject"));
  ASSERT_NE(x, nullptr);
  // The new image is the only object there, so index 0 must be it.
  ASSERT_EQ(x->GetCount(), 1);
  auto* image = DictionaryOf(x->GetValueByIndex(0));
  double w = 0;
  ASSERT_TRUE(NumberValue(image->GetValue("Width"), w));
  EXPECT_EQ(w, 3);
  plat::UnseedOutputRandom();
}

// Both runs use the same text and seed and differ only in EmbedFont. The descriptor is written
// either way; FontFile2, the key for a TrueType program, must appear only when embedding is asked
// for.
TEST(TextWatermarkTest, EmbedFontDecidesWhetherTheProgramIsWritten) {
  for (const bool embed : {false, true}) {
    SCOPED_TRACE(embed ? "embedded" : "not embedded");
    plat::SeedOutputRandom(25);
    Loaded l(model_test::OnePagePdf());
    TznTextWatermarkTemplate t;
    t.Text = u"Sample";
    t.Font.SetName("DejaVu Sans");
    t.Font.SetSize(20);
    t.EmbedFont = embed;
    t.HorzAlign = t.VertAlign = 1;
    ASSERT_EQ(l.Doc.InsertWatermark(&t, "1"), 1);
    const std::string saved = l.Save();
    EXPECT_NE(saved.find("/FontDescriptor"), std::string::npos);
    EXPECT_EQ(saved.find("/FontFile2") != std::string::npos, embed);
    plat::UnseedOutputRandom();
  }
}

// An unreadable page must not stop the run: page 2 still gets its watermark while page 1 yields
// one error. Text and shape templates are both tried, since each draws in its own way.
TEST(WatermarkPagesTest, PageWithUnreadableContentsIsSkippedWithAnError) {
  plat::SeedOutputRandom(26);
  // Page 1's Contents is a number; page 2's array names a missing stream.
  Loaded l(Fixture("unreadable_contents.pdf"));
  std::vector<std::string> messages;
  l.Doc.OnStatusMessage = [&](TznCustomPDFDocument*, const std::string& M) { messages.push_back(M); };
  TznTextWatermarkTemplate text;
  text.Text = u"Draft";
  text.Font.SetName("Helvetica");
  text.Font.SetSize(12);
  text.HorzAlign = text.VertAlign = 0;
  TznRectangleWatermarkTemplate rect;
  rect.Corner2 = {50, 50};
  for (TznWatermarkTemplate* t : std::vector<TznWatermarkTemplate*>{&text, &rect}) {
    messages.clear();
    EXPECT_EQ(l.Doc.InsertWatermark(t, ""), 1);
    // Still one error on the second template, so the list starts afresh with each call.
    ASSERT_EQ(l.Doc.GetLastWatermarkErrors().size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this tests for the
    // prefix.
    EXPECT_EQ(l.Doc.GetLastWatermarkErrors()[0].rfind("Page 1: ", 0), 0u) << l.Doc.GetLastWatermarkErrors()[0];
    EXPECT_EQ(messages, l.Doc.GetLastWatermarkErrors());
    EXPECT_EQ(l.Doc.GetRoot()->GetPage(1)->GetCurrentStream(), nullptr);
    EXPECT_NE(l.Drawing(2), "");
  }
  // Page 1 is left as it was: its Contents is still the number.
  const std::string saved = l.Save();
  Loaded again(saved);
  EXPECT_EQ(again.Doc.GetPageCount(), 2);
  EXPECT_TRUE(again.Doc.GetRoot()->GetPage(1)->GetDictionary()->GetValue("Contents")->IsInteger());
  plat::UnseedOutputRandom();
}

// In PDF a reference to an object that does not exist counts as null, so this page has no content
// yet. Unlike the numeric Contents above, it takes the drawing and reports no error.
TEST(WatermarkPagesTest, ContentsNamingAMissingObjectTakesADrawing) {
  plat::SeedOutputRandom(27);
  Loaded l(Fixture("missing_contents.pdf"));
  TznLineWatermarkTemplate line;
  line.EndPoint = {100, 100};
  EXPECT_EQ(l.Doc.InsertWatermark(&line, ""), 1);
  EXPECT_TRUE(l.Doc.GetLastWatermarkErrors().empty());
  EXPECT_NE(l.Drawing(1).find(" l\r\n"), std::string::npos);
  plat::UnseedOutputRandom();
}

// Only page 1 is marked, which adds a font to its resources. Those come from the shared node, so
// the page needs entries of its own that still hold Im1, while page 2 must keep reading the shared
// ones unchanged. The checks run on the saved file read back.
TEST(WatermarkPagesTest, InheritedResourcesSurviveASave) {
  plat::SeedOutputRandom(28);
  // Both pages draw /Im1 from the Pages node's shared Resources 5 0 R.
  Loaded l(Fixture("inherited_resources.pdf"));
  TznTextWatermarkTemplate t;
  t.Text = u"x";
  t.Font.SetName("Helvetica");
  t.Font.SetSize(10);
  ASSERT_EQ(l.Doc.InsertWatermark(&t, "1"), 1);
  const std::string saved = l.Save();
  Loaded again(saved);
  for (int32_t page : {1, 2}) {
    SCOPED_TRACE(page);
    TznPDPage* p = again.Doc.GetRoot()->GetPage(page);
    auto* xobjects = DictionaryOf(p->GetResources()->GetDictionary()->GetValue("XObject"));
    ASSERT_NE(xobjects, nullptr);
    TznPDBaseObject* image = xobjects->GetValue("Im1");
    ASSERT_NE(image, nullptr);
    // The name must lead to the image data itself, not merely be present as a key.
    EXPECT_TRUE(image->IsStream());
  }
  // Page 1's own font did not reach page 2.
  auto* fonts2 = DictionaryOf(again.Doc.GetRoot()->GetPage(2)->GetResources()->GetDictionary()->GetValue("Font"));
  EXPECT_EQ(fonts2, nullptr);
  plat::UnseedOutputRandom();
}

}  // namespace
