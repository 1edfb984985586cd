/*
 * Exercises TPDFPageTree on small documents written as PDF text: page order, inherited values,
 * content streams, resources and note annotations. A test puts numbered objects into the fixture's
 * map, builds a tree on a root dictionary, calls it and then compares the objects themselves.
 * References are looked up in that map at the moment they are resolved, and objects the tree
 * creates are entered in the same map, so both kinds are found the same way. The objects have to
 * be in place before the tree is built, because building it already selects page 1. The last test
 * replays stored fuzz inputs outside the fixture.
 */
#include "engine/core/CorvanePageTree.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>

#include "engine/core/CorvaneFlate.h"
#include "engine/core/CorvaneObjects.h"
#include "engine/writer/CorvaneFont.h"
#include "engine/writer/CorvaneImage.h"
#include "engine/writer/CorvanePainter.h"

using namespace engine;

namespace {

// Objects of a small in-memory document: numbered objects that references
// resolve to, and new indirect objects numbered from 100000 on.
class PageTreeTest : public ::testing::Test {
 protected:
  // Both handlers installed in SetUp belong to this structure, so a test changes what the tree can
  // do by changing them, as the test without a new-object handler does.
  TPDFStructure s;
  std::map<int32_t, TPDFObject*> objects;
  // Starts far above the numbers the tests hand out themselves, the highest being 1011 in the
  // thousand-page test, so a created object cannot overwrite one that was put in.
  int32_t nextNumber = 100000;

  void SetUp() override {
    // An unknown number resolves to null, which is how the tests express a missing object such as
    // 40 0 R. The generation number is ignored.
    s.OnResolveReference = [this](TPDFIndRef*, int32_t n, int32_t) -> TPDFObject* {
      auto it = objects.find(n);
      return it == objects.end() ? nullptr : it->second;
    };
    // Number and generation go back to the caller through the reference parameters. Without the
    // map entry, a later Resolve of the new object's reference would give null.
    s.OnNewIndirectObject = [this](void*, int32_t& n, int32_t& g, TPDFObject* obj) {
      n = nextNumber++;
      g = 0;
      obj->SetIndirect(n, 0);
      objects[n] = obj;
    };
  }

  // Text may refer to numbers that are put in later, since nothing is looked up until a reference
  // is resolved. Putting a number a second time replaces the earlier map entry.
  TPDFObject* Put(int32_t n, std::string_view text) {
    TPDFObject* obj = s.ParseText(text);
    obj->SetIndirect(n, 0);
    objects[n] = obj;
    return obj;
  }
  // Throws std::out_of_range for a number that was not put in, and gives null when the object
  // there is no dictionary.
  TPDFDictionary* Dict(int32_t n) { return dynamic_cast<TPDFDictionary*>(objects.at(n)); }
  // dictText has to parse to a dictionary; with other text the cast gives null, and that null is
  // what the new stream receives.
  TPDFStream* PutStream(int32_t n, std::string data, std::string_view dictText = "<< >>") {
    auto* dict = dynamic_cast<TPDFDictionary*>(s.ParseText(dictText));
    TPDFStream* stream = s.NewStreamFromData(std::move(data), dict);
    stream->SetIndirect(n, 0);
    objects[n] = stream;
    return stream;
  }
  // Follows a single reference and hands other objects back unchanged, so it fits entries that may
  // be direct or indirect. Null stays null, and a reference to a missing object gives null.
  TPDFObject* Deref(TPDFObject* obj) {
    auto* ref = dynamic_cast<TPDFIndRef*>(obj);
    return ref ? ref->Resolve() : obj;
  }
  // PDF text with the layout taken out: one blank between tokens and none
  // next to delimiters, so expectations read "<</A[1 2]>>".
  static std::string Text(const TPDFObject* obj) {
    if (!obj) return "<null>";
    const std::string raw = obj->WriteToString();
    std::string out;
    // A run of blanks is only remembered here and written, as one blank, once the next character
    // shows that it is needed. Blanks at the end therefore disappear.
    bool blank = false;
    for (char c : raw) {
      if (c == ' ' || c == '\n' || c == '\r') {
        blank = true;
        continue;
      }
      const bool delim = std::string_view("[]<>/()").find(c) != std::string_view::npos;
      // A blank survives only between two tokens that would otherwise run together. In "[ 1 0 R ]"
      // the first is dropped because "[" stands before it and the last because "]" follows, giving
      // "[1 0 R]". Blanks inside strings are squeezed the same way.
      if (blank && !out.empty() && !delim && std::string_view("[<(").find(out.back()) ==
                                                  std::string_view::npos)
        out += ' ';
      blank = false;
      out += c;
    }
    return out;
  }
  // This mark decides whether the tree goes on writing into an existing stream or starts a new one
  // after it. A missing LC entry, or one that is no name, counts as unmarked.
  static bool IsMarked(TPDFStream* stream) {
    auto* mark = dynamic_cast<TPDFName*>(stream->Dictionary()->GetValue("LC", true));
    return mark && mark->Value() == "wRTV";
  }

  // Root 1 (MediaBox, Resources with Font F1) holds Pages 2 (Rotate 90,
  // CropBox; Kids 4 and 5), Page 3, and an untyped node 6 (Kids 7 and 8).
  // Page 8 has its own MediaBox. Count values are right.
  void PutNestedTree() {
    // Resources sits two levels above page 4 but directly above page 3, and CropBox and Rotate
    // reach only the pages below node 2. The inheritance and resource tests rely on these
    // distances.
    Put(1, "<< /Type /Pages /Count 5 /Kids [2 0 R 3 0 R 6 0 R] /MediaBox [0 0 600 800] "
           "/Resources << /Font << /F1 50 0 R >> >> >>");
    Put(2, "<< /Type /Pages /Parent 1 0 R /Count 2 /Kids [4 0 R 5 0 R] /Rotate 90 "
           "/CropBox [10 20 110 220] >>");
    Put(3, "<< /Type /Page /Parent 1 0 R >>");
    Put(4, "<< /Type /Page /Parent 2 0 R >>");
    Put(5, "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F9 51 0 R >> >> >>");
    Put(6, "<< /Parent 1 0 R /Count 2 /Kids [7 0 R 8 0 R] >>");
    Put(7, "<< /Type /Page /Parent 6 0 R >>");
    Put(8, "<< /Type /Page /Parent 6 0 R /MediaBox [0 0 300 400] >>");
  }
};

TEST_F(PageTreeTest, NestedTreeGivesPagesInOrderWithReferences) {
  PutNestedTree();
  TPDFPageTree tree(Dict(1));
  ASSERT_EQ(tree.PageCount(), 5);
  // Depth-first order of the leaves: the root's Kids are 2, 3 and 6, where 2 opens into 4 and 5,
  // and 6 into 7 and 8. Page n is therefore expected[n - 1], and parents lists the node whose Kids
  // hold it.
  const int32_t expected[] = {4, 5, 3, 7, 8};
  const int32_t parents[] = {2, 2, 1, 6, 6};
  for (int32_t n = 1; n <= 5; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(tree.GetPage(n), Dict(expected[n - 1]));
    EXPECT_EQ(tree.LastObjectNumber, expected[n - 1]);
    EXPECT_EQ(tree.LastParent, Dict(parents[n - 1]));
    // A reference built on the spot, not one taken from a Kids array, so the page has to be found
    // by object number and not by pointer.
    TPDFIndRef ref(&s, expected[n - 1], 0);
    EXPECT_EQ(tree.PageNumberOfReference(&ref), n);
  }
  // Page numbers run from 1 to PageCount, so 0 and 6 are the nearest values outside.
  EXPECT_EQ(tree.GetPage(0), nullptr);
  EXPECT_EQ(tree.GetPage(6), nullptr);

  // PageReference leaves the current page and the last lookup on it.
  tree.SelectPage(2);
  TPDFIndRef* ref = tree.PageReference(4);
  ASSERT_NE(ref, nullptr);
  EXPECT_EQ(ref->ObjectNumber, 7);
  EXPECT_EQ(tree.CurrentPage(), Dict(5));
  EXPECT_EQ(tree.LastObjectNumber, 5);

  // An unknown reference goes to the owner's answer.
  TPDFIndRef unknown(&s, 77, 0);
  EXPECT_EQ(tree.PageNumberOfReference(&unknown), 0);
  // The tree has five pages, so 9 can only have come from this handler. Without the handler the
  // answer for an unknown reference is 0.
  tree.OnPageNumberNeeded = [](const TPDFIndRef* r) { return r->ObjectNumber == 77 ? 9 : 0; };
  EXPECT_EQ(tree.PageNumberOfReference(&unknown), 9);
}

TEST_F(PageTreeTest, InheritedBoxesAndRotate) {
  PutNestedTree();
  TPDFPageTree tree(Dict(1));
  struct Case {
    int32_t page;
    const char* box;
    int32_t item;
    double value;
  };
  // Items 0 and 1 are the left and top edges and item 3 is the height: for the CropBox [10 20 110
  // 220] they give 10, 220 and 220 - 20 = 200. Page numbers are positions in the tree, so page 1
  // is object 4 and page 5 is object 8.
  const Case cases[] = {
      {1, "MediaBox", 2, 600},  // from the root
      {1, "CropBox", 0, 10},    // from node 2
      {1, "CropBox", 1, 220},   // top
      {1, "TrimBox", 3, 200},   // falls back to CropBox
      {1, "MediaBox", 3, 800},  {3, "CropBox", 2, 600},  // no CropBox: MediaBox
      {3, "ArtBox", 4, 600},    {5, "MediaBox", 2, 300},  // page's own box wins
      {5, "BleedBox", 5, 0},    {5, "MediaBox", 6, 0},    // unknown item
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.page) + " " + c.box + " " + std::to_string(c.item));
    tree.SelectPage(c.page);
    EXPECT_DOUBLE_EQ(tree.PageBoxValue(c.box, c.item), c.value);
  }
  tree.SelectPage(2);
  EXPECT_EQ(Text(tree.InheritedValue(tree.CurrentPage(), "Rotate")), "90");
  // The size comes from the MediaBox as it stands: the inherited Rotate of 90 does not swap width
  // and height, and the CropBox, 110 - 10 = 100 wide, plays no part.
  EXPECT_DOUBLE_EQ(tree.PageWidth(), 600);
  EXPECT_DOUBLE_EQ(tree.PageHeight(), 800);
  tree.SelectPage(5);
  EXPECT_DOUBLE_EQ(tree.PageWidth(), 300);
  // The chain from object 8 goes through 6 to the root, and Rotate is set on node 2 alone.
  EXPECT_EQ(tree.InheritedValue(tree.CurrentPage(), "Rotate"), nullptr);
}

TEST_F(PageTreeTest, SelectPageOutOfRangeKeepsCurrentPage) {
  PutNestedTree();
  TPDFPageTree tree(Dict(1));
  EXPECT_EQ(tree.CurrentPageNumber(), 1);
  tree.SelectPage(3);
  // Starting from page 3 and not page 1 shows that a bad number is ignored; a fallback to the
  // first page would go unnoticed if page 1 were current.
  for (int32_t n : {0, -1, 6, 1000}) {
    tree.SelectPage(n);
    EXPECT_EQ(tree.CurrentPageNumber(), 3);
    EXPECT_EQ(tree.CurrentPage(), Dict(3));
  }
}

TEST_F(PageTreeTest, CountIsNotTrusted) {
  struct Case {
    const char* rootCount;
    const char* innerCount;
  };
  // A huge, a negative, a missing and a too-small Count all give the
  // leaves that exist, and skipping by Count cannot hide a page.
  const Case cases[] = {{"2000000000", "1000000"}, {"-5", "-1"}, {"", ""}, {"1", "0"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rootCount);
    // The same object numbers are used again for each case, so nothing from the previous case may
    // remain in the map.
    objects.clear();
    Put(1, std::string("<< /Type /Pages /Kids [2 0 R 3 0 R] ") +
               (*c.rootCount ? std::string("/Count ") + c.rootCount : "") + " >>");
    Put(2, std::string("<< /Type /Pages /Kids [4 0 R] ") +
               (*c.innerCount ? std::string("/Count ") + c.innerCount : "") + " >>");
    Put(3, "<< /Type /Page >>");
    Put(4, "<< /Type /Page >>");
    TPDFPageTree tree(Dict(1));
    EXPECT_EQ(tree.PageCount(), 2);
    // Node 2 comes first in the root's Kids, so its page 4 precedes page 3. In the last case node
    // 2 claims 0 pages; a walk that skipped it on that claim would return object 3 here.
    EXPECT_EQ(tree.GetPage(1), Dict(4));
    EXPECT_EQ(tree.GetPage(2), Dict(3));
    EXPECT_EQ(tree.GetPage(3), nullptr);
  }
}

TEST_F(PageTreeTest, MalformedKidsAreWalkedSafely) {
  // Node 2 lists itself, the root and a missing object; node 5 shares the
  // Kids array of node 2; entries that are no dictionary or no page and a
  // Pages node without Kids are passed over.
  Put(1, "<< /Type /Pages /Count 3 /Kids [2 0 R 5 0 R 1 0 R 9 0 R (text) 6 0 R 3 0 R] >>");
  Put(2, "<< /Type /Pages /Kids [2 0 R 1 0 R 40 0 R 4 0 R] >>");
  Put(3, "<< /Type /Page >>");
  Put(4, "<< /Type /Page >>");
  Put(6, "<< /Type /Pages /Count 3 >>");
  Put(9, "<< /Type /Font >>");
  auto* shared = dynamic_cast<TPDFArray*>(Dict(2)->GetValue("Kids", false));
  Put(5, "<< /Type /Pages >>");
  // Node 5 gets the very array that node 2 holds, so the walk reaches the same entries by two
  // routes.
  Dict(5)->SetValue("Kids", shared);
  TPDFPageTree tree(Dict(1));
  // Node 2 yields page 4 alone, node 5 leads to that page again, which counts once, and the root's
  // last entry yields page 3. That makes 2, although the root claims 3.
  EXPECT_EQ(tree.PageCount(), 2);
  EXPECT_EQ(tree.GetPage(1), Dict(4));
  EXPECT_EQ(tree.GetPage(2), Dict(3));

  // A Kids array that is no array, and no root at all.
  objects.clear();
  // Kids refers back to the root dictionary, so resolving it gives a dictionary where an array is
  // needed.
  Put(1, "<< /Type /Pages /Count 4 /Kids 1 0 R >>");
  TPDFPageTree broken(Dict(1));
  EXPECT_EQ(broken.PageCount(), 0);
  EXPECT_EQ(broken.CurrentPage(), nullptr);
  TPDFPageTree empty(nullptr);
  EXPECT_EQ(empty.PageCount(), 0);
  EXPECT_EQ(empty.CurrentPageNumber(), 0);
  // Without a page, the width still falls back to the default, while a box item gives 0. The note
  // call after it has no page to write to and must simply return.
  EXPECT_DOUBLE_EQ(empty.PageWidth(), 612);
  EXPECT_DOUBLE_EQ(empty.PageBoxValue("MediaBox", 2), 0);
  empty.AddNoteAnnotation(0, u"t", 0, 0, 0, 0, 0, 0, u"c", 0, 0, 0, false);
  EXPECT_EQ(empty.PageResources(), nullptr);
}

TEST_F(PageTreeTest, ParentCyclesEndInheritedLookups) {
  // The root lists page 3, but the Parent entries of 3 and 2 point at each other and never reach
  // the root. An upward search that kept no watch for repeats would not end.
  Put(1, "<< /Type /Pages /Count 1 /Kids [3 0 R] >>");
  Put(2, "<< /Type /Pages /Parent 3 0 R >>");
  Put(3, "<< /Type /Page /Parent 2 0 R >>");
  TPDFPageTree tree(Dict(1));
  EXPECT_EQ(tree.InheritedValue(Dict(3), "Rotate"), nullptr);
  // Has to run before PageWidth, which writes a MediaBox into the page. Until then TrimBox has
  // nothing to fall back on and gives 0; afterwards the same question gives 612.
  EXPECT_EQ(tree.PageBoxValue("TrimBox", 2), 0);
  // No MediaBox on the chain: the default size, which the page then carries.
  EXPECT_DOUBLE_EQ(tree.PageWidth(), 612);
  EXPECT_DOUBLE_EQ(tree.PageHeight(), 792);
  EXPECT_EQ(Text(Dict(3)->GetValue("MediaBox", false)), "[0 0 612 792]");
  EXPECT_DOUBLE_EQ(tree.PageBoxValue("TrimBox", 2), 612);
}

TEST_F(PageTreeTest, MissingMediaBoxTakesRootBoxWhenChainIsBroken) {
  // The page's Parent does not lead to the root, which has a MediaBox.
  Put(1, "<< /Type /Pages /Count 1 /Kids [3 0 R] /MediaBox [0 0 -200 300] >>");
  Put(3, "<< /Type /Page /MediaBox 5 >>");
  TPDFPageTree tree(Dict(1));
  // Height is asked for first here and width first in the test before, so either call has to
  // settle the missing box by itself.
  EXPECT_DOUBLE_EQ(tree.PageHeight(), 300);
  EXPECT_DOUBLE_EQ(tree.PageWidth(), 200);
  EXPECT_EQ(Text(Dict(3)->GetValue("MediaBox", false)), "[0 0 200 300]");
}

// ---- content streams ----

TEST_F(PageTreeTest, PageWithoutContentsGetsOneMarkedStreamReusedOnReselect) {
  Put(1, "<< /Type /Pages /Count 2 /Kids [3 0 R 4 0 R] >>");
  Put(3, "<< /Type /Page /Parent 1 0 R >>");
  Put(4, "<< /Type /Page /Parent 1 0 R >>");
  TPDFPageTree tree(Dict(1));
  ASSERT_TRUE(tree.ContentReady());
  // Selecting a page, and a painter change that draws nothing, leave it as
  // it was.
  tree.Painter().SetFillColor(1, 0, 0);
  tree.Painter().SaveState();
  EXPECT_EQ(Dict(3)->GetValue("Contents", false), nullptr);
  EXPECT_FALSE(tree.ContentWritable());
  const int32_t objectsBefore = static_cast<int32_t>(objects.size());

  tree.Painter().DrawRectangle(true, false, 10, 100, 50, 20);
  EXPECT_TRUE(tree.ContentWritable());
  // Only the stream becomes a new indirect object; the Contents array around it is stored directly
  // in the page.
  EXPECT_EQ(static_cast<int32_t>(objects.size()), objectsBefore + 1);
  auto* contents = dynamic_cast<TPDFArray*>(Dict(3)->GetValue("Contents", false));
  ASSERT_NE(contents, nullptr);
  ASSERT_EQ(contents->Count(), 1);
  auto* stream = dynamic_cast<TPDFStream*>(Deref(contents->ItemAt(0)));
  ASSERT_NE(stream, nullptr);
  EXPECT_TRUE(IsMarked(stream));
  EXPECT_TRUE(stream->IsIndirect);
  // A copy, because later drawing changes the stream's Data and the test compares the new content
  // with this text.
  const std::string drawn = stream->Data;
  EXPECT_NE(drawn.find("1 0 0 rg"), std::string::npos) << drawn;
  // The y argument is the top edge while "re" takes the lower one: 100 - 20 = 80.
  EXPECT_NE(drawn.find("10 80 50 20 re"), std::string::npos) << drawn;
  EXPECT_EQ(Text(stream->Dictionary()->GetValue("Length", false)), std::to_string(drawn.size()));

  tree.SelectPage(2);
  EXPECT_EQ(tree.Painter().GetContent(), "\n");
  // Coming back to the page has to pick up the marked stream again; otherwise each visit followed
  // by drawing would add another stream.
  tree.SelectPage(1);
  EXPECT_EQ(contents->Count(), 1);
  ASSERT_EQ(tree.ContentStreams().size(), 1u);
  EXPECT_EQ(tree.ContentStreams()[0], stream);
  tree.Painter().DrawRectangle(false, true, 0, 10, 5, 5);
  // Searching backwards from position 0 is a starts-with test. The last character of the earlier
  // text is left out, so only what stands before it must be kept unchanged.
  EXPECT_EQ(stream->Data.rfind(drawn.substr(0, drawn.size() - 1), 0), 0u) << stream->Data;
  EXPECT_NE(stream->Data.find("0 5 5 5 re\nS"), std::string::npos) << stream->Data;
}

TEST_F(PageTreeTest, ForeignOrFullStreamsAreKeptAndFollowedByANewOne) {
  struct Case {
    const char* name;
    bool direct;         // Contents names the stream itself, not an array
    std::string data;
    const char* dict;
    bool appended;       // the existing stream is appended to
  };
  // The limit itself still counts as appendable and one byte more does not, which the two large
  // cases pin down. A stream with another LC value is treated like one without any.
  const Case cases[] = {
      {"foreign", false, "0 0 m", "<< >>", false},
      {"single indirect stream", true, "0 0 m", "<< >>", false},
      {"marked", false, "0 0 m", "<< /LC /wRTV >>", true},
      {"marked at the limit", false, std::string(kMaxAppendableContentBytes, ' '),
       "<< /LC /wRTV >>", true},
      {"marked past the limit", false, std::string(kMaxAppendableContentBytes + 1, ' '),
       "<< /LC /wRTV >>", false},
      {"other mark", false, "0 0 m", "<< /LC /Other >>", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    objects.clear();
    Put(1, "<< /Type /Pages /Count 1 /Kids [3 0 R] >>");
    Put(3, c.direct ? "<< /Type /Page /Contents 10 0 R >>"
                    : "<< /Type /Page /Contents [10 0 R] >>");
    TPDFStream* old = PutStream(10, c.data, c.dict);
    TPDFPageTree tree(Dict(1));
    const std::string before = Text(Dict(3)->GetValue("Contents", false));
    tree.SelectPage(1);
    // Selecting the page must not rewrite Contents; the change is due only when DrawLine writes
    // something.
    EXPECT_EQ(Text(Dict(3)->GetValue("Contents", false)), before);
    tree.Painter().DrawLine(0, 0, 1, 1);
    auto* contents = dynamic_cast<TPDFArray*>(Dict(3)->GetValue("Contents", false));
    ASSERT_NE(contents, nullptr);
    // One entry when the old stream is continued, otherwise four: the "q" stream, the old stream,
    // the "Q" stream and the new marked one. The direct case also turns a single reference into an
    // array.
    ASSERT_EQ(contents->Count(), c.appended ? 1 : 4);
    if (c.appended) {
      EXPECT_EQ(Text(contents->ItemAt(0)), "10 0 R");
      EXPECT_EQ(old->Data.rfind(c.data, 0), 0u);
      EXPECT_GT(old->Data.size(), c.data.size());
    } else {
      // The page's own content stands between "q" and "Q", so whatever
      // state it leaves does not reach what is drawn after it.
      EXPECT_EQ(Text(contents->ItemAt(1)), "10 0 R");
      auto* open = dynamic_cast<TPDFStream*>(Deref(contents->ItemAt(0)));
      auto* close = dynamic_cast<TPDFStream*>(Deref(contents->ItemAt(2)));
      ASSERT_TRUE(open && close);
      EXPECT_EQ(open->Data, "q\n");
      EXPECT_EQ(close->Data, "Q\n");
      EXPECT_EQ(old->Data, c.data);
      auto* added = dynamic_cast<TPDFStream*>(Deref(contents->ItemAt(3)));
      ASSERT_NE(added, nullptr);
      EXPECT_TRUE(IsMarked(added));
      EXPECT_NE(added->Data.find(" l"), std::string::npos);
    }
  }
}

TEST_F(PageTreeTest, CompressedMarkedStreamIsReadDecodedAndStoredPlain) {
  Put(1, "<< /Type /Pages /Count 1 /Kids [3 0 R] >>");
  Put(3, "<< /Type /Page /Contents 11 0 R >>");
  // Contents through a reference to an array.
  Put(11, "[10 0 R 12 0 R 40 0 R 13 0 R]");
  PutStream(10, "q Q", "<< >>");
  Put(12, "<< /NotAStream true >>");
  TPDFStream* marked = PutStream(
      13, FlateCompressText("1 0 0 RG"),
      "<< /LC /wRTV /Filter /FlateDecode /DecodeParms << /Predictor 1 >> >>");
  TPDFPageTree tree(Dict(1));
  auto* contents = dynamic_cast<TPDFArray*>(objects.at(11));
  ASSERT_NE(contents, nullptr);
  // Found as they stand: the two streams; the entries stay untouched.
  ASSERT_EQ(tree.ContentStreams().size(), 2u);
  EXPECT_EQ(Text(contents), "[10 0 R 12 0 R 40 0 R 13 0 R]");
  // The painter receives only the marked stream's text, already decompressed; "q Q" from stream 10
  // is not part of it.
  EXPECT_EQ(tree.Painter().GetContent(), "1 0 0 RG \n");

  tree.Painter().SaveGraphicsState();
  // The array behind reference 11 is changed in place, so the page's own Contents entry can stay a
  // reference to it.
  ASSERT_EQ(contents->Count(), 4);
  EXPECT_EQ(Text(Dict(3)->GetValue("Contents", false)), "11 0 R");
  // Once written, the entries that were no stream (a dictionary, a missing
  // object) name one new empty stream.
  auto* replaced = dynamic_cast<TPDFStream*>(Deref(contents->ItemAt(1)));
  ASSERT_NE(replaced, nullptr);
  EXPECT_TRUE(replaced->Data.empty());
  EXPECT_FALSE(IsMarked(replaced));
  EXPECT_EQ(Deref(contents->ItemAt(2)), replaced);
  // One entry per array position, so the stream that stands in for both 12 and 40 appears twice:
  // 10, replacement, replacement, 13.
  ASSERT_EQ(tree.ContentStreams().size(), 4u);
  EXPECT_EQ(tree.ContentStreams().back(), marked);
  EXPECT_EQ(marked->Data.rfind("1 0 0 RG q", 0), 0u) << marked->Data;
  // The data is plain text after the write. A Filter left behind would make a reader try to
  // decompress it.
  EXPECT_EQ(marked->Dictionary()->GetValue("Filter", false), nullptr);
  EXPECT_EQ(marked->Dictionary()->GetValue("DecodeParms", false), nullptr);
}

TEST_F(PageTreeTest, WithoutNewObjectHandlerNothingIsWritten) {
  Put(1, "<< /Type /Pages /Count 1 /Kids [3 0 R] >>");
  Put(3, "<< /Type /Page /Contents [10 0 R] >>");
  TPDFStream* foreign = PutStream(10, "0 0 m");
  // Taken away before the tree is built, so the tree has no way to create indirect objects from
  // the start. Content streams and annotations both need them, hence neither Contents nor Annots
  // may change.
  s.OnNewIndirectObject = nullptr;
  TPDFPageTree tree(Dict(1));
  EXPECT_EQ(tree.CurrentPage(), Dict(3));
  EXPECT_FALSE(tree.ContentReady());
  tree.Painter().DrawLine(0, 0, 1, 1);
  EXPECT_EQ(foreign->Data, "0 0 m");
  EXPECT_EQ(Text(Dict(3)->GetValue("Contents", false)), "[10 0 R]");
  tree.AddNoteAnnotation(0, u"t", 0, 0, 0, 0, 0, 0, u"c", 0, 0, 0, false);
  EXPECT_EQ(Dict(3)->GetValue("Annots", false), nullptr);
}

// ---- resources ----

TEST_F(PageTreeTest, ResourcesComeFromPageThenHoldingNodeThenCopyFromHigherUp) {
  PutNestedTree();
  TPDFPageTree tree(Dict(1));
  // Page 2 (object 5) has its own.
  tree.SelectPage(2);
  EXPECT_EQ(tree.PageResources(), Dict(5)->GetValue("Resources", false));

  // Page 3 (object 3) is held by the root, whose dictionary is shared.
  tree.SelectPage(3);
  auto* rootRes = dynamic_cast<TPDFDictionary*>(Dict(1)->GetValue("Resources", false));
  // The node directly above the page holds these Resources, so the tree returns that dictionary
  // itself and the page gets no entry of its own.
  EXPECT_EQ(tree.PageResources(), rootRes);
  EXPECT_EQ(Dict(3)->GetValue("Resources", false), nullptr);

  // Page 1 (object 4): neither it nor node 2 has Resources. The page takes a
  // copy of the root's, so F1 stays visible and additions stay on the page.
  tree.SelectPage(1);
  TPDFDictionary* res = tree.PageResources();
  ASSERT_NE(res, nullptr);
  EXPECT_NE(res, rootRes);
  EXPECT_EQ(Dict(4)->GetValue("Resources", false), res);
  TPDFFont font(&s, "F2");
  // Object 60 is not in the map. Entering a font needs only its name and reference, so the object
  // is never looked at here.
  font.Reference = s.NewIndRef(60, 0);
  tree.AddFontResource(&font);
  EXPECT_EQ(Text(res->GetValue("Font", true)), "<</F1 50 0 R/F2 60 0 R>>");
  // Had the page been given the root's dictionary instead of a copy, F2 would show up here and on
  // the other pages that inherit it.
  EXPECT_EQ(Text(rootRes->GetValue("Font", true)), "<</F1 50 0 R>>");
  // The second call finds the copy in the page itself, so no further copy is made and the added
  // font is kept.
  EXPECT_EQ(tree.PageResources(), res);

  // A Resources value that is no dictionary is replaced.
  Put(20, "<< /Type /Pages /Count 1 /Kids [21 0 R] >>");
  Put(21, "<< /Type /Page /Resources (none) >>");
  TPDFPageTree other(Dict(20));
  TPDFDictionary* fresh = other.PageResources();
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->Count(), 0);
  EXPECT_EQ(Dict(21)->GetValue("Resources", false), fresh);
}

TEST_F(PageTreeTest, AddersStoreReplaceOrKeepEntries) {
  Put(1, "<< /Type /Pages /Count 1 /Kids [3 0 R] >>");
  Put(3, "<< /Type /Page /Resources << /Font << /F1 50 0 R /F2 51 0 R /F3 /Direct >> "
         "/XObject 8 /ExtGState 30 0 R >> >>");
  Put(30, "<< /G0 70 0 R >>");
  TPDFPageTree tree(Dict(1));
  struct Case {
    const char* name;
    int32_t number;
  };
  // F1 already has number 50 and stays, F2 changes from 51 to 52, the direct entry of F3 is kept
  // although a reference is offered, and F4 is new.
  const Case fonts[] = {{"F1", 50}, {"F2", 52}, {"F3", 53}, {"F4", 54}};
  // Holding the fonts by pointer keeps their addresses fixed while the vector grows. It is
  // declared before the image, so the font that the image points to outlives it.
  std::vector<std::unique_ptr<TPDFFont>> kept;
  for (const Case& c : fonts) {
    kept.push_back(std::make_unique<TPDFFont>(&s, c.name));
    kept.back()->Reference = s.NewIndRef(c.number, 0);
    tree.AddFontResource(kept.back().get());
  }
  TPDFFont unwritten(&s, "F5");  // no reference yet: nothing to enter
  tree.AddFontResource(&unwritten);
  tree.AddFontResource(nullptr);
  EXPECT_EQ(Text(tree.PageResources()->GetValue("Font", true)),
            "<</F1 50 0 R/F2 52 0 R/F3/Direct/F4 54 0 R>>");

  // An image with a font, an inner image, a graphics state and a pattern.
  TPDFImage image(&s, "Im1");
  image.Reference = s.NewIndRef(80, 0);
  image.Fonts.push_back(kept[3].get());
  image.Images.push_back(std::make_unique<TPDFImage>(&s, "Im2"));
  image.Images[0]->Reference = s.NewIndRef(81, 0);
  image.Images[0]->GraphicsStates.push_back({"G1", s.NewIndRef(82, 0)});
  image.Patterns.push_back({"P1", s.NewIndRef(83, 0)});
  tree.AddImageResources(&image);
  TPDFDictionary* res = tree.PageResources();
  // The inner image is entered before the one that contains it, hence Im2 ahead of Im1. The
  // XObject value 8 was no dictionary and has been replaced by one. G1 below belongs to the inner
  // image, so inner resources are collected too.
  EXPECT_EQ(Text(res->GetValue("XObject", true)), "<</Im2 81 0 R/Im1 80 0 R>>");
  // The indirect ExtGState dictionary is written into, not replaced.
  EXPECT_EQ(Text(res->GetValue("ExtGState", false)), "30 0 R");
  EXPECT_EQ(Text(Dict(30)), "<</G0 70 0 R/G1 82 0 R>>");
  EXPECT_EQ(Text(res->GetValue("Pattern", true)), "<</P1 83 0 R>>");
}

// ---- annotations ----

TEST_F(PageTreeTest, NoteAnnotationWithPopup) {
  Put(1, "<< /Type /Pages /Count 1 /Kids [3 0 R] >>");
  // Annots is a number here, so the list starts empty and the first note has to replace the entry
  // with a real array.
  Put(3, "<< /Type /Page /Annots 9 >>");
  TPDFPageTree tree(Dict(1));
  EXPECT_EQ(tree.Annotations().Count(), 0);
  // The y values are top edges. The note's icon is 26 wide and 16 high, so 100, 500 becomes [100
  // 484 126 500]; the popup of 150 by 80 at 200, 600 becomes [200 520 350 600]. The colour parts 2
  // and -1 are brought into the range 0 to 1, giving [0.5 1 0].
  tree.AddNoteAnnotation(104, u"Title \u00e9\u4e2d", 100, 500, 200, 600, 150, 80, u"Body", 0.5, 2,
                         -1, true);
  auto* annots = dynamic_cast<TPDFArray*>(Dict(3)->GetValue("Annots", false));
  ASSERT_NE(annots, nullptr);
  ASSERT_EQ(annots->Count(), 2);
  EXPECT_EQ(tree.Annotations().List(), annots);
  EXPECT_EQ(tree.Annotations().Count(), 2);
  auto* note = dynamic_cast<TPDFDictionary*>(Deref(annots->ItemAt(0)));
  auto* popup = dynamic_cast<TPDFDictionary*>(Deref(annots->ItemAt(1)));
  ASSERT_TRUE(note && popup);
  const int32_t noteNumber = note->ObjectNumber;
  const int32_t popupNumber = popup->ObjectNumber;
  auto* title = dynamic_cast<TPDFString*>(note->GetValue("T", false));
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->AsUnicode(), u"Title \u00e9\u4e2d");
  // The title has been checked through AsUnicode. Taking it out lets the rest be compared as text
  // without depending on how a string with characters beyond Latin-1 is written.
  note->DeleteKey("T");
  EXPECT_EQ(Text(note), "<</Type/Annot/Subtype/Text/Name/Key/Rect[100 484 126 500]/C[0.5 1 0]"
                        "/Contents(Body)/F 28/Popup " +
                            std::to_string(popupNumber) + " 0 R>>");
  EXPECT_EQ(Text(popup), "<</Type/Annot/Subtype/Popup/Parent " + std::to_string(noteNumber) +
                             " 0 R/Rect[200 520 350 600]/F 25/Open true>>");

  // Codes below 100 carry the date; out-of-range codes draw the Note icon.
  struct Case {
    int32_t code;
    const char* name;
    const char* rect;
    bool dated;
  };
  // From 100 on, the icon is chosen by the code less 100: 101 gives Comment, as 104 gave Key
  // above. 7, -3 and 199 lie outside the icon list, and the first two still count as below 100 and
  // get a date.
  const Case cases[] = {{0, "Note", "[0 -24 20 0]", true},
                        {3, "Insert", "[0 -14 14 0]", true},
                        {6, "Paragraph", "[0 -24 22 0]", true},
                        {7, "Note", "[0 -24 20 0]", true},
                        {-3, "Note", "[0 -24 20 0]", true},
                        {101, "Comment", "[0 -24 22 0]", false},
                        {199, "Note", "[0 -24 20 0]", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    tree.AddNoteAnnotation(c.code, u"", 0, 0, 0, 0, 0, 0, u"", 0, 0, 0, false);
    // Each call appends the note and then its popup, so the note is the last entry but one. The
    // array found earlier keeps growing and is not replaced.
    auto* added = dynamic_cast<TPDFDictionary*>(Deref(annots->ItemAt(annots->Count() - 2)));
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(Text(added->GetValue("Name", false)), std::string("/") + c.name);
    EXPECT_EQ(Text(added->GetValue("Rect", false)), c.rect);
    auto* date = dynamic_cast<TPDFString*>(added->GetValue("M", false));
    EXPECT_EQ(date != nullptr, c.dated);
    if (date) {
      EXPECT_EQ(date->Value().rfind("D:", 0), 0u);
    }
  }
}

// ---- scale ----

TEST_F(PageTreeTest, ThousandPagesListedQuickly) {
  // Root -> 10 nodes -> 100 pages each, boxes inherited from the nodes.
  std::string rootKids;
  int32_t number = 2;
  for (int32_t node = 0; node < 10; ++node) {
    // A node takes its number before its pages do, so node 0 is object 2 with pages 3 to 102 and
    // node 1 is object 103. The node itself is put in after its pages, when its Kids text is
    // complete.
    const int32_t nodeNumber = number++;
    rootKids += std::to_string(nodeNumber) + " 0 R ";
    std::string kids;
    for (int32_t p = 0; p < 100; ++p) {
      kids += std::to_string(number) + " 0 R ";
      Put(number++, "<< /Type /Page /Parent " + std::to_string(nodeNumber) + " 0 R >>");
    }
    Put(nodeNumber, "<< /Type /Pages /Parent 1 0 R /Count 100 /MediaBox [0 0 " +
                        std::to_string(100 + node) + " 500] /Kids [" + kids + "] >>");
  }
  Put(1, "<< /Type /Pages /Count 1000 /Kids [" + rootKids + "] >>");

  // The clock starts after the text has been parsed, so it covers building the tree, listing the
  // pages, and selecting and measuring them.
  const auto start = std::chrono::steady_clock::now();
  TPDFPageTree tree(Dict(1));
  ASSERT_EQ(tree.PageCount(), 1000);
  double sum = 0;
  for (int32_t n = 1; n <= 1000; ++n) {
    tree.SelectPage(n);
    sum += tree.PageBoxValue("MediaBox", 2);
  }
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  // The nodes are 100 to 109 wide, which adds up to 100 * 10 + 45 = 1045, and each width counts
  // for 100 pages: 104500. A page measured with the wrong node's box would generally shift the
  // sum.
  EXPECT_DOUBLE_EQ(sum, 100 * (100 * 10 + 45));
  // A generous bound on elapsed time, meant to catch a walk from the root for each page rather
  // than small slowdowns; a heavily loaded machine can still affect it.
  EXPECT_LT(ms, 500);
  std::printf("1000 pages selected and measured in %.1f ms\n", ms);
}

}  // namespace

// ---- fuzz seeds ----

#define PAGETREE_FUZZ_NO_ENTRY
#include "engine/writer/fuzz/pagetree_fuzzer.cpp"

#include <filesystem>

#include "testing/FuzzReplay.h"

TEST(PageTreeFuzzReplay, EverySeedRunsQuickly) {
  // CORVANE_TEST_DATA has to be defined as the test data directory when this is compiled; the
  // inputs are taken from its "pagetree" entry and handed to RunInput.
  testsupport::ReplayFuzzInputs(std::filesystem::path(CORVANE_TEST_DATA) / "pagetree", pagetree_fuzz::RunInput);
}
