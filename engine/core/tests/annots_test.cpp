/*
 * Checks how an annotation list becomes tables of text, integer and float properties. Each test
 * parses PDF text into objects through one structure, hands the list to annots, loads an item by
 * its zero-based index and reads values back by code. References met on the way go through the
 * structure's resolve event, which looks them up in the fixture's map, so a referenced object has
 * to be defined before the load that follows it. Loading the index already loaded reads nothing
 * again, so a fresh list has to be set before index 0 can be loaded anew.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "engine/core/CorvaneAnnots.h"
#include "engine/core/CorvaneObjects.h"

namespace engine {
namespace {

// A structure whose references resolve to objects parsed from text by number.
class AnnotsFixture : public ::testing::Test {
 protected:
  // A number missing from the map resolves to null, which lets a test point at an object that does
  // not exist. Each lookup is counted, found or not.
  AnnotsFixture() {
    structure.OnResolveReference = [this](TPDFIndRef*, int32_t number, int32_t) -> TPDFObject* {
      ++resolves;
      auto it = objects.find(number);
      return it == objects.end() ? nullptr : it->second;
    };
  }

  // Defining a number a second time replaces the object later lookups find.
  void Define(int32_t number, const std::string& text) { objects[number] = structure.ParseText(text); }

  // EXPECT_NE is used because the ASSERT macros return void and cannot stand in a function with a
  // result. Text that is not an array therefore records a failure and still returns null.
  TPDFArray* List(const std::string& text) {
    auto* array = dynamic_cast<TPDFArray*>(structure.ParseText(text));
    EXPECT_NE(array, nullptr);
    return array;
  }

  // Loads the first annotation of a one-item list holding text directly.
  void LoadOne(const std::string& text) {
    // Setting the list first makes index 0 count as not loaded; otherwise the second case of a
    // loop would still see the first one's values.
    annots.SetList(List("[" + text + "]"));
    annots.LoadAnnotation(0);
  }

  // Declared before annots and so destroyed after it, since the lists annots is given come from
  // this structure.
  TPDFStructure structure;
  std::map<int32_t, TPDFObject*> objects;
  // Reference lookups so far; an unchanged count shows that a load was skipped.
  int resolves = 0;
  TPDFAnnots annots;
};

TEST_F(AnnotsFixture, RectIsNormalised) {
  struct Case {
    const char* rect;
    double left, top, width, height;
  };
  // Left is the smaller x and top the larger y. [200 700 100 650] gives left 100, top 700, width
  // 200 - 100 and height 700 - 650. [10 20] reads as 10 20 0 0, so left is 0 and top is 20.
  const Case cases[] = {
      {"[200 700 100 650]", 100, 700, 100, 50},
      {"[100 650 200 700]", 100, 700, 100, 50},
      {"[10 20]", 0, 20, 10, 20},               // missing items read 0
      {"[/a 5 (x) 15]", 0, 15, 0, 10},          // non-numbers read 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rect);
    LoadOne(std::string("<< /Subtype /Square /Rect ") + c.rect + " >>");
    EXPECT_DOUBLE_EQ(annots.FloatProperty(apLeft), c.left);
    EXPECT_DOUBLE_EQ(annots.FloatProperty(apTop), c.top);
    EXPECT_DOUBLE_EQ(annots.FloatProperty(apWidth), c.width);
    EXPECT_DOUBLE_EQ(annots.FloatProperty(apHeight), c.height);
  }
}

TEST_F(AnnotsFixture, TextAnnotationProperties) {
  Define(7, "<< /Subtype /Text /Contents (first) >>");
  Define(8, "(D:20240101120000Z)");
  annots.SetList(List(
      "[ 7 0 R << /Type /Annot /Subtype /Text /Contents <FEFF00480069> /NM (note-1) /Subj (Re\\351) "
      "/IRT 7 0 R /M 8 0 R /T (Ann) /F 4 /BS << /S /S >> /C [1 0.5 0] >> ]"));
  annots.LoadAnnotation(1);
  EXPECT_EQ(annots.TextProperty(apSubtype), u"Text");
  EXPECT_EQ(annots.TextProperty(apContents), u"Hi");            // UTF-16BE with byte-order mark
  EXPECT_EQ(annots.TextProperty(apName), u"note-1");
  EXPECT_EQ(annots.TextProperty(apSubject), u"Re\u00E9");       // PDFDocEncoding
  // The reply target is reported as a one-based position: object 7 is item 0 of the list, hence 1.
  EXPECT_EQ(annots.IntProperty(apInReplyTo), 1);
  EXPECT_EQ(annots.TextProperty(apModified), u"D:20240101120000Z");  // resolved reference
  EXPECT_EQ(annots.TextProperty(apTitle), u"Ann");
  EXPECT_EQ(annots.IntProperty(apFlags), 4);
  EXPECT_DOUBLE_EQ(annots.FloatProperty(apBorderWidth), 1.0);   // BS without W
  EXPECT_EQ(annots.TextProperty(apColorSpace), u"RGB");
  EXPECT_DOUBLE_EQ(annots.FloatProperty(apRed), 1.0);
  EXPECT_DOUBLE_EQ(annots.FloatProperty(apGreen), 0.5);
  EXPECT_DOUBLE_EQ(annots.FloatProperty(apBlue), 0.0);

  // Order of the text table follows the load order.
  std::vector<int32_t> codes;
  for (const auto& t : annots.TextProperties()) codes.push_back(t.Code);
  // 127 stands between 103 and 104, so a table sorted by code would fail here.
  EXPECT_EQ(codes, (std::vector<int32_t>{101, 102, 103, 127, 104, 110, 118}));
}

TEST_F(AnnotsFixture, InReplyToNotInTheListGivesZero) {
  LoadOne("<< /Subtype /Text /IRT 99 0 R /BS << /W 2.5 >> >>");
  // The size shows that an entry was stored; the value alone would not, because a missing property
  // also reads 0.
  EXPECT_EQ(annots.IntProperties().size(), 1u);
  EXPECT_EQ(annots.IntProperty(apInReplyTo), 0);
  EXPECT_DOUBLE_EQ(annots.FloatProperty(apBorderWidth), 2.5);
}

TEST_F(AnnotsFixture, TitleOnlyForSubtypesOutsideTheExcludedList) {
  struct Case {
    const char* subtype;  // empty: no Subtype entry
    bool hasTitle;
  };
  const Case cases[] = {{"/Text", true},  {"/FreeText", true}, {"/Popup", false}, {"/Link", false},
                        {"/Print", false}, {"", false},        {"/TrapNet", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.subtype);
    LoadOne(std::string("<< ") + (*c.subtype ? std::string("/Subtype ") + c.subtype : "") + " /T (Who) >>");
    EXPECT_EQ(annots.TextProperty(apTitle), c.hasTitle ? u"Who" : u"");
  }
}

TEST_F(AnnotsFixture, ColourArrays) {
  LoadOne("<< /C [0.25] >>");
  EXPECT_EQ(annots.TextProperty(apColorSpace), u"Gray");
  EXPECT_DOUBLE_EQ(annots.FloatProperty(apGray), 0.25);

  // The item count picks the colour space: one is Gray, three RGB, four CMYK. The name still
  // counts as an item and keeps its place, so 0.3 stays yellow and does not move up to magenta.
  LoadOne("<< /C [0.1 /x 0.3 0.4] >>");
  EXPECT_EQ(annots.TextProperty(apColorSpace), u"CMYK");
  EXPECT_EQ(annots.FloatProperties().size(), 3u);  // the non-number is skipped
  EXPECT_DOUBLE_EQ(annots.FloatProperty(apCyan), 0.1);
  EXPECT_DOUBLE_EQ(annots.FloatProperty(apYellow), 0.3);
  EXPECT_DOUBLE_EQ(annots.FloatProperty(apBlack), 0.4);

  // Two items match no colour space, so neither a name nor a component is stored.
  LoadOne("<< /C [0 1] >>");
  EXPECT_TRUE(annots.TextProperties().empty());
  EXPECT_TRUE(annots.FloatProperties().empty());
}

TEST_F(AnnotsFixture, Actions) {
  LoadOne("<< /Subtype /Link /A << /S /URI /URI (http://x.test/\\351) >> >>");
  EXPECT_EQ(annots.TextProperty(apActionType), u"URI");
  EXPECT_EQ(annots.TextProperty(apURI), u"http://x.test/\uFFFD");  // bytes widened, not decoded

  LoadOne("<< /Subtype /Link /A << /S /Launch /Win << /F (run.exe) >> "
          "/F << /F (a\\351.pdf) /UF <FEFF00E9> >> /NewWindow true >> >>");
  EXPECT_EQ(annots.TextProperty(apLaunchWinFile), u"run.exe");
  // Inside a file specification dictionary the byte 351 octal reads as U+FFFD, while the plain
  // string form below gives U+00E9.
  EXPECT_EQ(annots.TextProperty(apLaunchFile), u"a\uFFFD.pdf");
  EXPECT_EQ(annots.TextProperty(apLaunchUnicodeFile), u"\u00E9");
  EXPECT_EQ(annots.IntProperty(apNewWindow), 1);

  // A Launch F given as a string is a text string.
  LoadOne("<< /A << /S /Launch /F (\\351.pdf) /NewWindow false >> >>");
  EXPECT_EQ(annots.TextProperty(apLaunchFile), u"\u00E9.pdf");
  EXPECT_EQ(annots.IntProperty(apNewWindow), 0);

  LoadOne("<< /A << /S /GoToR /F (other.pdf) /D [2 /Fit] /NewWindow true >> >>");
  EXPECT_EQ(annots.TextProperty(apRemoteFile), u"other.pdf");
  // The destination holds a zero-based page index, 2, and the property is one-based.
  EXPECT_EQ(annots.IntProperty(apRemotePage), 3);
  EXPECT_EQ(annots.IntProperty(apNewWindow), 1);

  LoadOne("<< /A << /S /GoToR /F << /F (f.pdf) /UF (g.pdf) >> /D (named) >> >>");
  EXPECT_EQ(annots.TextProperty(apRemoteFile), u"f.pdf");
  EXPECT_EQ(annots.TextProperty(apRemoteUnicodeFile), u"g.pdf");
  // A named destination carries no page number, so the page reads 0.
  EXPECT_EQ(annots.IntProperty(apRemotePage), 0);
}

TEST_F(AnnotsFixture, GoToPageGoesThroughThePageNumberEvent) {
  // A flat page tree with three pages 10, 11, 12.
  annots.OnPageNumberNeeded = [](TPDFIndRef* page) { return page->ObjectNumber - 9; };
  // The event turns object 12 into page 12 - 9 = 3.
  LoadOne("<< /Subtype /Link /A << /S /GoTo /D [12 0 R /XYZ 0 0 0] >> >>");
  EXPECT_EQ(annots.IntProperty(apGoToPage), 3);

  LoadOne("<< /Subtype /Link >>");
  EXPECT_EQ(annots.IntProperty(apGoToPage), 0);

  annots.OnPageNumberNeeded = nullptr;
  LoadOne("<< /Subtype /Link /A << /S /GoTo /D [12 0 R /Fit] >> >>");
  // With no event set, no page entry is stored at all, not even a 0.
  EXPECT_TRUE(annots.IntProperties().empty());
}

TEST_F(AnnotsFixture, LoadingRules) {
  Define(5, "<< /Subtype /Text /Contents (five) >>");
  Define(6, "<< /Type /Page >>");
  annots.SetList(List("[5 0 R 6 0 R (not a dictionary) << /Type /Annot /Subtype /Circle >>]"));
  // The count covers every array item, including the two that cannot be loaded as annotations.
  EXPECT_EQ(annots.Count(), 4);

  annots.LoadAnnotation(0);
  const int afterFirst = resolves;
  annots.LoadAnnotation(0);  // same index: not read again
  EXPECT_EQ(resolves, afterFirst);
  // Object 5 has no Type entry and still loads; only a Type with another value is refused, as item
  // 1 shows.
  EXPECT_EQ(annots.TextProperty(apContents), u"five");

  annots.LoadAnnotation(1);  // Type other than Annot
  EXPECT_TRUE(annots.TextProperties().empty());
  annots.LoadAnnotation(2);  // not a dictionary
  EXPECT_TRUE(annots.TextProperties().empty());
  annots.LoadAnnotation(3);
  EXPECT_EQ(annots.TextProperty(apSubtype), u"Circle");

  annots.LoadAnnotation(9);  // beyond the array empties the tables
  EXPECT_EQ(annots.LoadedIndex(), 9);
  EXPECT_TRUE(annots.TextProperties().empty());
  EXPECT_EQ(annots.IntProperty(apFlags), 0);
  EXPECT_DOUBLE_EQ(annots.FloatProperty(apLeft), 0.0);

  annots.Clear();
  EXPECT_EQ(annots.Count(), 0);
  annots.LoadAnnotation(0);  // no list: nothing happens
  // Clear also drops the index 9 loaded before, and a load without a list leaves it at -1.
  EXPECT_EQ(annots.LoadedIndex(), -1);
}

TEST_F(AnnotsFixture, NewListForgetsTheLoadedAnnotation) {
  TPDFArray* page1 = List("[<< /Subtype /Text /Contents (page one) >>]");
  TPDFArray* page2 = List("[<< /Subtype /Text /Contents (page two) >>]");
  annots.SetList(page1);
  annots.LoadAnnotation(0);
  EXPECT_EQ(annots.TextProperty(apContents), u"page one");
  annots.SetList(page2);
  // Same index as the load before, so this reads page two only because SetList reset the loaded
  // index.
  annots.LoadAnnotation(0);
  EXPECT_EQ(annots.TextProperty(apContents), u"page two");
}

}  // namespace
}  // namespace engine
