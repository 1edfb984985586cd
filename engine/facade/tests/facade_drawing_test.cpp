// The facade's drawing calls without fonts: rectangles, images, transparency
// and note annotations, checked in the page content and resources they
// leave behind.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/tests/document_fixture.h"
#include "engine/facade/Corvane.h"
#include "engine/core/CorvaneDocument.h"
#include "engine/core/CorvaneObjects.h"
#include "engine/core/CorvanePageTree.h"
#include "engine/core/CorvaneUnicode.h"
#include "engine/writer/CorvaneImage.h"
#include "engine/writer/CorvanePainter.h"
#include "platform/PlatStreams.h"
#include "testing/TestSupport.h"

namespace {

using namespace engine;

// The source directory macro must be a string literal, because it is joined to the path at compile
// time. The trailing slash matters, since the tests append bare file names.
const std::string kImages = CORVANE_SOURCE_DIR "/engine/writer/tests/data/images/";
const std::string kPictures = CORVANE_SOURCE_DIR "/engine/images/tests/data/pictures/";

std::u16string W(const std::string& s) { return Utf8ToWide(s); }

// Looks the document up afresh from the current selection, so after SelectDocument it gives
// another object. The handle's result is dereferenced unchecked, so a document must be selected;
// the tests rely on a new TCorvane having one.
TPDFDocument& Doc(TCorvane& facade) { return *facade.DocumentFromHandle(facade.SelectedDocument()); }

// Reads the content of the page that is current in the selected document, so the result depends on
// the last SelectPage.
std::string Content(TCorvane& facade) { return Doc(facade).PageTree->Painter().GetContent(); }

// Content lines as blank-separated tokens.
std::string Tokens(const std::string& text) {
  // Extraction skips any run of blanks and line ends, and one blank goes back between tokens, so
  // "1 w\n[] 0 d" becomes "1 w [] 0 d". Comparisons then depend on the tokens and their order, not
  // on line layout.
  std::istringstream in(text);
  std::string out;
  for (std::string t; in >> t;) out += (out.empty() ? "" : " ") + t;
  return out;
}

// Gives null when the category is missing or is no dictionary, so callers assert on the result
// before using it. The flag true follows an indirect reference to the object itself; with false
// the stored entry comes back as it is.
TPDFDictionary* PageResources(TCorvane& facade, const char* category) {
  auto* res = Doc(facade).PageTree->PageResources();
  return dynamic_cast<TPDFDictionary*>(res->GetValue(category, true));
}

// Options 0, 1 and 2 end the path with stroke, fill, or both; the other values tried, 5 and -1,
// still succeed but end it with "n", which paints nothing. The given y is the upper edge while
// "re" wants the lower one, so y 100 with height 20 is written as 80.
TEST(FacadeDrawing, RectangleOptions) {
  struct Case {
    int32_t options;
    const char* op;
  } cases[] = {{0, "S"}, {1, "f"}, {2, "B"}, {5, "n"}, {-1, "n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    TCorvane facade;
    EXPECT_EQ(facade.DrawRectangle(10, 100, 50, 20, c.options), 1);
    EXPECT_EQ(Tokens(Content(facade)),
              Tokens(std::string("0 0 0 RG\n1 1 1 rg\n1 w\n[] 0 d\n10 80 50 20 re\n") + c.op));
  }
  // In inches the rectangle is scaled to points.
  TCorvane facade;
  // At 72 points to the inch, x 1 gives 72, the lower edge 2 - 1 gives 72, width 0.5 gives 36 and
  // height 1 gives 72.
  facade.SetUnits(kUnitInches);
  facade.DrawRectangle(1, 2, 0.5, 1, 1);
  EXPECT_NE(Content(facade).find("72 72 36 72 re\nf\n"), std::string::npos) << Content(facade);
}

TEST(FacadeDrawing, TransparencyStateSharedByPages) {
  TCorvane facade;
  TPDFDocument& doc = Doc(facade);
  // Values outside 0 to 100 are refused before anything is recorded, so the list of states stays
  // empty.
  EXPECT_EQ(facade.SetTransparency(101), 0);
  EXPECT_EQ(facade.SetTransparency(-1), 0);
  EXPECT_EQ(doc.TransparencyStates.size(), 0u);

  EXPECT_EQ(facade.SetTransparency(30), 1);
  ASSERT_EQ(doc.TransparencyStates.size(), 1u);
  const TPDFTransparencyGS state = doc.TransparencyStates[0];
  // The argument is transparency in percent, while the state keeps opacity: 100 - 30 = 70, written
  // as 0.7 for both filling (ca) and stroking (CA).
  EXPECT_EQ(state.Alpha, 70);
  EXPECT_EQ(state.ResourceName.rfind("CorvaneGS", 0), 0u);
  EXPECT_EQ(Content(facade), "/" + state.ResourceName + " gs\n");
  // The state's dictionary is an object of the document, reached here by number; the page
  // resources only map the resource name to it.
  auto* dict = dynamic_cast<TPDFDictionary*>(doc.ObjectByNumber(state.Reference->ObjectNumber));
  ASSERT_NE(dict, nullptr);
  EXPECT_EQ(Tokens(dict->WriteToString()), "<< /Type /ExtGState /SMask /None /ca 0.7 /CA 0.7 >>");
  auto* states = PageResources(facade, "ExtGState");
  ASSERT_NE(states, nullptr);
  EXPECT_NE(states->GetValue(state.ResourceName, false), nullptr);

  // The same opacity again: no second dictionary; another one: a new one.
  EXPECT_EQ(facade.SetTransparency(30), 1);
  // States are matched by opacity: the second 30 finds the one holding 70. Transparency 0 is a
  // state of its own with opacity 100, since a page needs an explicit operator to return to opaque
  // drawing.
  EXPECT_EQ(doc.TransparencyStates.size(), 1u);
  EXPECT_EQ(facade.SetTransparency(0), 1);
  EXPECT_EQ(doc.TransparencyStates.size(), 2u);
  EXPECT_EQ(doc.TransparencyStates[1].Alpha, 100);
}

TEST(FacadeDrawing, TransparencyOnTwoPagesNamesOneDictionary) {
  doctest_fixture::TestPdf pdf;
  pdf.Objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
  pdf.Objects[2] = "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 200 100] >>";
  pdf.Objects[3] = "<< /Type /Page /Parent 2 0 R >>";
  pdf.Objects[4] = "<< /Type /Page /Parent 2 0 R >>";
  TCorvane facade;
  plat::TMemoryStream stream;
  stream.SetBytes(pdf.Build());
  ASSERT_NE(facade.LoadFromStream(stream, u""), 0);
  // These point at entries owned by the document, so they are valid only while the facade lives
  // and the resources stay unchanged.
  std::vector<const TPDFObject*> named;
  for (int32_t page : {1, 2}) {
    ASSERT_EQ(facade.SelectPage(page), 1);
    ASSERT_EQ(facade.SetTransparency(30), 1);
    auto* states = PageResources(facade, "ExtGState");
    ASSERT_NE(states, nullptr);
    // Neither page starts with resources, so a single entry shows that the call registered the
    // state on the selected page and added nothing else. The second page needs its own entry even
    // though the document already has the state, as its content could not resolve the name
    // otherwise.
    ASSERT_EQ(states->Count(), 1);
    named.push_back(states->EntryAt(0).Value);
  }
  EXPECT_EQ(Doc(facade).TransparencyStates.size(), 1u);
  // Each entry is written out as stored, without following it, so equal text means that both pages
  // name the same object.
  EXPECT_EQ(named[0]->WriteToString(), named[1]->WriteToString());
}

TEST(FacadeDrawing, ImagesAddDrawAndRelease) {
  TCorvane facade;
  // With no image selected, drawing fails. The missing and the cut file also fail to load, and
  // neither attempt may leave a selection behind.
  EXPECT_EQ(facade.DrawSelectedImage(0, 0, 1, 1), 0);
  EXPECT_EQ(facade.AddImageFromFile(W(kImages + "missing.png"), 2), 0);
  EXPECT_EQ(facade.AddImageFromFile(W(kImages + "cut.gif"), 2), 0);
  EXPECT_EQ(facade.SelectedImage(), 0);

  const int32_t handle = facade.AddImageFromFile(W(kImages + "grey.jpg"), 2);
  ASSERT_NE(handle, 0);
  EXPECT_EQ(facade.SelectedImage(), handle);
  TPDFImage* image = facade.ImageFromHandle(handle);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->ResourceName.rfind("CorvaneIm", 0), 0u);

  // Inches: upper-left corner at (1, 10), 2 by 1 inches.
  facade.SetUnits(kUnitInches);
  // The matrix scales the unit square of an image: 2 and 1 inches become 144 and 72 points, the
  // left edge is 72, and the lower edge is (10 - 1) * 72 = 648. The q and Q pair keeps this matrix
  // from affecting later drawing.
  EXPECT_EQ(facade.DrawSelectedImage(1, 10, 2, 1), 1);
  EXPECT_EQ(Content(facade), "q\n144 0 0 72 72 648 cm\n/" + image->ResourceName + " Do\nQ\n");
  // Drawing also has to enter the image under its name in the page's XObject resources, or "Do"
  // would find nothing.
  auto* xobjects = PageResources(facade, "XObject");
  ASSERT_NE(xobjects, nullptr);
  EXPECT_NE(xobjects->GetValue(image->ResourceName, false), nullptr);

  // The first release drops the image from the document, so its handle no longer works for a
  // second release and the selection can no longer be drawn. The image pointer taken above must
  // not be used from here on.
  EXPECT_EQ(facade.ReleaseImage(handle), 1);
  EXPECT_EQ(facade.ReleaseImage(handle), 0);
  EXPECT_EQ(facade.DrawSelectedImage(1, 10, 2, 1), 0);
  EXPECT_EQ(Doc(facade).Images.size(), 0u);
}

// The numbers of a content line before its operator.
std::vector<double> Numbers(const std::string& line) {
  // Extraction stops at the first token that is no number, so "1 0 0 1 72 720 cm" gives six values
  // and the operator is left out.
  std::istringstream in(line);
  std::vector<double> out;
  for (double v; in >> v;) out.push_back(v);
  return out;
}

// A turned image needs two matrices: the first turns about the corner at (72, 720), the second
// places the image with its upper-left corner on the new origin. Image point (0, 1) goes to (0, 72
// - 72) = (0, 0) and from there to (72, 720) at any angle. Whole turns drop out, so 450 and -270
// equal 90, and -90 equals 270; multiples of 360 and a NaN angle use the plain single matrix.
TEST(FacadeDrawing, TurnedImagesTurnAboutTheirUpperLeftCorner) {
  // Upper-left corner at (72, 720), 144 x 72 pt.
  const std::string plain = "144 0 0 72 72 648 cm\n";
  const std::string turned = "144 0 0 72 0 -72 cm\n";
  struct Case {
    double angle;
    std::string matrix;  // the lines after "q", before "Do"
  } cases[] = {
      {0, plain},
      {std::nan(""), plain},
      {360, plain},
      {-720, plain},
      {90, "0 1 -1 0 72 720 cm\n" + turned},
      {450, "0 1 -1 0 72 720 cm\n" + turned},
      {-270, "0 1 -1 0 72 720 cm\n" + turned},
      {180, "-1 0 0 -1 72 720 cm\n" + turned},
      {270, "0 -1 1 0 72 720 cm\n" + turned},
      {-90, "0 -1 1 0 72 720 cm\n" + turned},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.angle);
    TCorvane facade;
    facade.SetUnits(kUnitPoints);
    const int32_t handle = facade.AddImageFromFile(W(kImages + "grey.jpg"), 2);
    ASSERT_NE(handle, 0);
    const std::string name = facade.ImageFromHandle(handle)->ResourceName;
    EXPECT_EQ(facade.DrawSelectedImage(72, 720, 144, 72, c.angle), 1);
    EXPECT_EQ(Content(facade), "q\n" + c.matrix + "/" + name + " Do\nQ\n");
  }
  // Any other angle: its cosine and sine about the same corner.
  TCorvane facade;
  facade.SetUnits(kUnitPoints);
  ASSERT_NE(facade.AddImageFromFile(W(kImages + "grey.jpg"), 2), 0);
  facade.DrawSelectedImage(72, 720, 144, 72, 30);
  const std::string content = Content(facade);
  // Skips the two characters of "q\n" and takes the text up to the next line end, which is the
  // turning matrix. The size check after it guards the indexing in the loop, and the tolerance
  // allows for the square root of 3 being written in decimals.
  const std::vector<double> m = Numbers(content.substr(2, content.find('\n', 2) - 2));
  ASSERT_EQ(m.size(), 6u) << content;
  const double expected[] = {std::sqrt(3) / 2, 0.5, -0.5, std::sqrt(3) / 2, 72, 720};
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(m[i], expected[i], 1e-3) << content;
}

TEST(FacadeDrawing, SixteenBitImagesRaiseTheVersion) {
  struct Case {
    const char* before;
    int32_t option;
    const char* after;
  } cases[] = {
      {"1.4", 2, "1.5"},
      {"1.7", 2, "1.7"},
      {"1.4", 3, "1.4"},  // reduced to 8 bits
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.before) + " option " + std::to_string(c.option));
    TCorvane facade;
    // The version is set before the image is added because adding is what raises it. PDF knows
    // 16-bit image samples from 1.5 on, so 1.4 must rise, 1.7 must not fall, and samples reduced
    // to 8 bits need no change.
    Doc(facade).Version = c.before;
    ASSERT_NE(facade.AddImageFromFile(W(kPictures + "rgba16_adam7.png"), c.option), 0);
    EXPECT_EQ(Doc(facade).Version, c.after);
  }
}

TEST(FacadeDrawing, ApplicationOptionTakesTheFirstTIFFPage) {
  struct Case {
    int32_t options;
    int32_t width;
  } cases[] = {
      {kImageOptionApplication, 30},  // the picture the user chose: page 1
      {1, 30},
      {3, 50},  // other options still name the page
      {-2, 50},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    TCorvane facade;
    const int32_t handle = facade.AddImageFromFile(W(kImages + "two_pages.tif"), c.options);
    ASSERT_NE(handle, 0);
    // The width tells the two pictures of the file apart: 30 for the first page and 50 for the
    // second.
    EXPECT_EQ(facade.ImageFromHandle(handle)->Width, c.width);
  }
}

TEST(FacadeDrawing, NoteAnnotationWithPopup) {
  TCorvane facade;
  facade.SetUnits(kUnitInches);
  const int32_t before = facade.AnnotationCount();
  // Icon 101 is icon 1 plus 100, and the added 100 suppresses the /M date. The note and its popup
  // are separate annotations, so one call raises the count by two.
  EXPECT_EQ(facade.AddNoteAnnotation(101, u"Title", 1, 10, 2, 9, 3, 1, u"Text", 1, 0.5, 0, 1), 1);
  EXPECT_EQ(facade.AnnotationCount(), before + 2);
  auto* annots = dynamic_cast<TPDFArray*>(Doc(facade).PageTree->CurrentPage()->GetValue("Annots", true));
  ASSERT_NE(annots, nullptr);
  // The page lists indirect references, the note before its popup, so each must be resolved to
  // reach its dictionary.
  auto* note = dynamic_cast<TPDFDictionary*>(dynamic_cast<TPDFIndRef*>(annots->ItemAt(0))->Resolve());
  auto* popup = dynamic_cast<TPDFDictionary*>(dynamic_cast<TPDFIndRef*>(annots->ItemAt(1))->Resolve());
  ASSERT_NE(note, nullptr);
  ASSERT_NE(popup, nullptr);
  const std::string noteText = Tokens(note->WriteToString());
  EXPECT_NE(noteText.find("/Subtype /Text"), std::string::npos) << noteText;
  EXPECT_EQ(noteText.find("/M ("), std::string::npos) << "icon + 100 leaves out the date";
  EXPECT_NE(noteText.find("/C [ 1 0.5 0 ]"), std::string::npos) << noteText;
  // In points the left edge is 2 * 72 = 144, the right (2 + 3) * 72 = 360, the top 9 * 72 = 648
  // and the bottom (9 - 1) * 72 = 576.
  const std::string popupText = Tokens(popup->WriteToString());
  // Popup 3 by 1 inches with its upper-left corner at (2, 9) inches.
  EXPECT_NE(popupText.find("/Rect [ 144 576 360 648 ]"), std::string::npos) << popupText;
  EXPECT_NE(popupText.find("/Open true"), std::string::npos) << popupText;
}

}  // namespace

namespace {

// Annotations copied from another document: the target keeps its objects
// under their numbers; each copy takes everything it reaches (appearance
// stream with its font, popup with its way back) as new objects, its page
// reference becomes the target page, and a reference to another page is
// left out.
TEST(FacadeDrawing, CopiedAnnotationsComeWithWhatTheyReach) {
  // Objects are numbered from 1 in list order, so this file ends at 5. The source below uses the
  // same low numbers for other things, such as 4 for its second page and 5 for a link, so a copy
  // that kept source numbers would collide with the target's objects.
  const std::string target = testsupport::AssemblePDF({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 300 300] >>",
      "<< /Type /Page /Parent 2 0 R /Contents 5 0 R /Annots [4 0 R] >>",
      "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /Dest [3 0 R /Fit] >>",
      "<< /Length 0 >>\nstream\n\nendstream",
  });
  const std::string appearance = "q BT /F1 9 Tf (Paid) Tj ET Q";
  const std::string source = testsupport::AssemblePDF({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 300 300] >>",
      "<< /Type /Page /Parent 2 0 R /Annots [5 0 R 6 0 R 7 0 R] >>",
      "<< /Type /Page /Parent 2 0 R >>",
      "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /Dest [3 0 R /Fit] >>",
      "<< /Type /Annot /Subtype /Stamp /Rect [50 50 150 80] /P 3 0 R /Popup 7 0 R /AP << /N 8 0 R >> "
      "/Other 4 0 R /Kept [4 0 R 1] >>",
      "<< /Type /Annot /Subtype /Popup /Rect [150 50 250 100] /Parent 6 0 R >>",
      "<< /Type /XObject /Subtype /Form /BBox [0 0 100 30] /Length 9 0 R /Resources << /Font << /F1 10 0 R >> >> "
      ">>\nstream\n" + appearance + "\nendstream",
      std::to_string(appearance.size()),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  });
  TCorvane facade;
  plat::TMemoryStream t, s;
  t.SetBytes(target);
  s.SetBytes(source);
  ASSERT_EQ(facade.LoadFromStream(t, u""), 1);
  // Loading selects the new document, so each handle is taken right after its load, and the target
  // has to be selected again before copying into it.
  const int32_t into = facade.SelectedDocument();
  ASSERT_EQ(facade.LoadFromStream(s, u""), 1);
  const int32_t from = facade.SelectedDocument();
  ASSERT_EQ(facade.SelectDocument(into), 1);
  ASSERT_EQ(facade.SelectPage(1), 1);
  EXPECT_EQ(facade.CopyAnnotationsFrom(from, 1, 4), 0) << "no fourth annotation";
  EXPECT_EQ(facade.CopyAnnotationsFrom(into, 1, 1), 0) << "not from itself";
  ASSERT_EQ(facade.CopyAnnotationsFrom(from, 1, 2), 2);
  // The target's own link plus the stamp and the popup that the stamp refers to. The source's link
  // was not asked for and stays behind.
  EXPECT_EQ(facade.AnnotationCount(), 3);
  // The source is removed before saving, so the copies must already stand on objects of the
  // target.
  facade.RemoveDocument(from);
  ASSERT_EQ(facade.SelectDocument(into), 1);

  // Read back from the saved bytes.
  const std::string saved = facade.SaveToString();
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromBytes(saved), TPDFDocument::LoadOK);
  auto* link = dynamic_cast<TPDFDictionary*>(doc.ObjectByNumber(4));
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(Tokens(link->WriteToString()), "<< /Type /Annot /Subtype /Link /Rect [ 0 0 10 10 ] /Dest [ 3 0 R /Fit ] >>");
  auto* page = dynamic_cast<TPDFDictionary*>(doc.ObjectByNumber(3));
  ASSERT_NE(page, nullptr);
  auto* annots = dynamic_cast<TPDFArray*>(page->GetValue("Annots", true));
  ASSERT_NE(annots, nullptr);
  ASSERT_EQ(annots->Count(), 3);
  // Gives the object number of a reference, or 0 for a missing or direct value, so a lost entry
  // shows up as a failed comparison.
  const auto number = [](TPDFObject* o) {
    auto* ref = dynamic_cast<TPDFIndRef*>(o);
    return ref ? ref->ObjectNumber : 0;
  };
  EXPECT_EQ(number(annots->ItemAt(0)), 4);
  const int32_t stampNo = number(annots->ItemAt(1)), popupNo = number(annots->ItemAt(2));
  // The target's highest number was 5, so anything above it is newly assigned.
  EXPECT_GT(stampNo, 5);
  EXPECT_GT(popupNo, 5);
  auto* stamp = dynamic_cast<TPDFDictionary*>(doc.ObjectByNumber(stampNo));
  auto* popup = dynamic_cast<TPDFDictionary*>(doc.ObjectByNumber(popupNo));
  ASSERT_NE(stamp, nullptr);
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(number(stamp->GetValue("P", false)), 3);
  EXPECT_EQ(number(stamp->GetValue("Popup", false)), popupNo);
  // Stamp and popup refer to each other. Both links must close on the same two copies, which needs
  // each source object to be copied once and reused when it is reached again.
  EXPECT_EQ(number(popup->GetValue("Parent", false)), stampNo);
  // A dictionary entry naming a page outside the copy disappears with its key. In an array null
  // takes its place, so the items after it keep their positions: [4 0 R 1] becomes [null 1].
  EXPECT_EQ(stamp->GetValue("Other", false), nullptr);
  EXPECT_EQ(Tokens(stamp->GetValue("Kept", false)->WriteToString()), "[ null 1 ]");
  auto* ap = dynamic_cast<TPDFDictionary*>(stamp->GetValue("AP", true));
  ASSERT_NE(ap, nullptr);
  auto* form = dynamic_cast<TPDFStream*>(ap->GetValue("N", true));
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->DecodedData(), appearance);
  // In the source the length was a separate object, 9 0 R; here the stored entry itself has to be
  // a number, which is why it is read without following references.
  EXPECT_NE(dynamic_cast<TPDFNumeric*>(form->Dictionary()->GetValue("Length", false)), nullptr) << "Length made direct";
  auto* font = dynamic_cast<TPDFDictionary*>(
      dynamic_cast<TPDFDictionary*>(
          dynamic_cast<TPDFDictionary*>(form->Dictionary()->GetValue("Resources", true))->GetValue("Font", true))
          ->GetValue("F1", true));
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->TypeName(), "Font");
  // The source's second page never came along.
  int pages = 0;
  // Counts page dictionaries among all indexed objects rather than through the page tree, so a
  // page dragged in by /Other or /Kept would be found even if no tree listed it. The loop runs
  // over a copy of the numbers, so it does not depend on the index staying unchanged while objects
  // are fetched.
  for (int32_t n : std::vector<int32_t>(doc.IndexNumbers))
    if (auto* d = dynamic_cast<TPDFDictionary*>(doc.ObjectByNumber(n)); d && d->TypeName() == "Page") ++pages;
  EXPECT_EQ(pages, 1);
}

}  // namespace
