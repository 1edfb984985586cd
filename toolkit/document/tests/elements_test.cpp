// Rectangles, matrices, the inherited page attributes, graphics states and
// file-specification dictionaries (ISO 32000, 7.11).
#include <gtest/gtest.h>

#include "PDFileEntry.h"
#include "PDGState.h"
#include "PDInheritedProperty.h"
#include "PDMatrix.h"
#include "PDResource.h"
#include "PDTypes.h"
#include "model_fixture.h"

using namespace toolkit;
using model_test::Model;

namespace {

// Builds an array that belongs to no document, with integer or real elements, as the rectangle and
// matrix code treats the two kinds differently when it writes. Integer elements drop any fraction.
std::unique_ptr<TznPDArray> Numbers(std::initializer_list<double> values, bool integers) {
  auto a = TznPDArray::Create(nullptr);
  for (double v : values) {
    if (integers)
      a->Add(TznPDInteger::Create(static_cast<int32_t>(v)));
    else
      a->Add(TznPDReal::Create(v));
  }
  return a;
}

double ItemOf(TznPDArray* a, int32_t i) {
  // The starting value is one that no case expects, so an element that is not a number shows up as
  // a mismatch.
  double v = -999;
  NumberValue(a->GetItem(i), v);
  return v;
}

}  // namespace

TEST(ModelRect, WritesThroughRoundingHalvesToEvenOnIntegerElements) {
  struct Case {
    bool integers;
    double set;
    double stored;
  };
  // Halves go to the even neighbour: 600.5 is stored as 600, 601.5 as 602 and -0.5 as 0, while 2.6
  // rounds to 3 as usual. A real element takes 600.5 unchanged.
  for (const Case& c : {Case{true, 600.5, 600}, Case{true, 601.5, 602}, Case{true, -0.5, 0}, Case{true, 2.6, 3},
                        Case{false, 600.5, 600.5}}) {
    auto array = Numbers({0, 0, 612, 792}, c.integers);
    auto rect = TznPDRect::CreateFromArray(array.get());
    EXPECT_FALSE(rect->IsModified());
    rect->SetRight(c.set);
    // The rectangle keeps the exact value it was given; rounding touches just the element in the
    // array. After setting 600.5 the two therefore differ, 600.5 here and 600 there.
    EXPECT_EQ(rect->GetRight(), c.set);
    EXPECT_TRUE(rect->IsModified());
    EXPECT_EQ(ItemOf(array.get(), 2), c.stored) << c.set;
    // Writing through must not change the kind of an element: an integer stays an integer.
    EXPECT_EQ(array->GetItem(2)->IsInteger(), c.integers);
  }
}

TEST(ModelRect, ReadingValuesAndOrder) {
  // A rectangle that was neither read nor filled reports -1 for a side. That differs from the 0
  // given below for an element that is missing.
  TznPDRect unread;
  EXPECT_TRUE(unread.IsUnread());
  EXPECT_EQ(unread.GetLeft(), -1);

  // Never normalised.
  auto r = TznPDRect::CreateFromValues(10, 20, 5, 2);
  EXPECT_EQ(r->GetLeft(), 10);
  EXPECT_EQ(r->GetRight(), 5);
  // Built from values, the rectangle has no array to write to, so it counts as modified from the
  // start.
  EXPECT_TRUE(r->IsModified());
  EXPECT_EQ(r->GetBackingArray(), nullptr);

  // A missing or non-number element gives 0; a short array is fine.
  auto a = TznPDArray::Create(nullptr);
  a->Add(TznPDInteger::Create(7));
  a->Add(TznPDName::Create("x"));
  a->Add(TznPDReal::Create(8.25));
  auto partial = TznPDRect::CreateFromArray(a.get());
  EXPECT_EQ(partial->GetLeft(), 7);
  EXPECT_EQ(partial->GetBottom(), 0);
  EXPECT_EQ(partial->GetRight(), 8.25);
  EXPECT_EQ(partial->GetTop(), 0);
  partial->SetTop(5);  // no element 3: nothing to write, no failure
  EXPECT_EQ(a->GetCount(), 3);

  TznPDRect copy;
  copy.Assign(partial.get());
  EXPECT_EQ(copy.GetRight(), 8.25);
  // Assign accepts any object and copies only from a rectangle; given the array, it keeps the
  // earlier 8.25.
  copy.Assign(a.get());  // not a rectangle: ignored
  EXPECT_EQ(copy.GetRight(), 8.25);
}

TEST(ModelMatrix, SixNumbersOrIdentity) {
  auto six = Numbers({2, 0, 0, 3, 10, 20}, true);
  auto m = TznPDMatrix::CreateFromArray(six.get());
  EXPECT_EQ(m->A, 2);
  EXPECT_EQ(m->D, 3);
  EXPECT_EQ(m->F, 20);
  // Five numbers are not used in part: A is 1 and not the 2 that stands in the array. A null array
  // gives the identity as well.
  auto five = Numbers({2, 0, 0, 3, 10}, true);
  auto id = TznPDMatrix::CreateFromArray(five.get());
  EXPECT_EQ(id->A, 1);
  EXPECT_EQ(id->D, 1);
  EXPECT_EQ(id->E, 0);
  EXPECT_EQ(TznPDMatrix::CreateFromArray(nullptr)->A, 1);
}

namespace {

// Root pages node 2 (MediaBox, Rotate 90, Resources), middle node 4 (own
// MediaBox), page 3 under 4 with Rotate 0, page 5 under 4 without Rotate.
std::string TreePdf() {
  return model_test::BuildPdf({
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [4 0 R] /Count 2 /MediaBox [0 0 612 792] /Rotate 90 "
          "/Resources << /Font << /F1 6 0 R >> >> >>"},
      {3, "<< /Type /Page /Parent 4 0 R /Rotate 0 /CropBox [10 10 20 20] >>"},
      {4, "<< /Type /Pages /Parent 2 0 R /Kids [3 0 R 5 0 R] /Count 2 /MediaBox [0 0 300 400] >>"},
      {5, "<< /Type /Page /Parent 4 0 R >>"},
      {6, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
  });
}

}  // namespace

TEST(ModelInherited, ChainGivesOwnOrInheritedValues) {
  Model m(TreePdf());
  // Parents are made before their children, as each node takes its parent when it is created.
  auto root = TznPDInheritedProperty::Create(m.Doc.get(), m.Dict(2), nullptr);
  auto middle = TznPDInheritedProperty::Create(m.Doc.get(), m.Dict(4), root);
  auto page3 = TznPDInheritedProperty::Create(m.Doc.get(), m.Dict(3), middle);
  auto page5 = TznPDInheritedProperty::Create(m.Doc.get(), m.Dict(5), middle);
  // The count is the number of child nodes made on this one, not of shared pointers: root has
  // middle, and middle has both pages. The local variables here do not add to it.
  EXPECT_EQ(root->GetReferenceCount(), 1);
  EXPECT_EQ(middle->GetReferenceCount(), 2);

  EXPECT_EQ(middle->GetMediaBox()->GetRight(), 300);  // its own, not the parent's
  EXPECT_EQ(page5->GetMediaBox()->GetTop(), 400);     // the parent's copy
  EXPECT_EQ(page3->GetCropBox()->GetLeft(), 10);
  // Neither page 5 nor its ancestors have a CropBox, so the answer is null; the MediaBox is not
  // put in its place.
  EXPECT_EQ(page5->GetCropBox(), nullptr);
  EXPECT_EQ(page5->GetRotate(), 90);
  // A Rotate of 0 on the page itself overrides the inherited 90, so present with value 0 must be
  // told apart from absent.
  EXPECT_EQ(page3->GetRotate(), 0);
  ASSERT_NE(page5->GetResources(), nullptr);
  EXPECT_EQ(page5->GetResources(), root->GetResources());  // shared, not copied
  EXPECT_EQ(page5->GetResources()->GetFontCount(), 1);
}

TEST(ModelInherited, AnyOrderOfFreeingIsSafe) {
  // Run under LeakSanitizer: every order frees each node exactly once.
  Model m(TreePdf());
  for (int order = 0; order < 3; ++order) {
    auto root = TznPDInheritedProperty::Create(m.Doc.get(), m.Dict(2), nullptr);
    auto middle = TznPDInheritedProperty::Create(m.Doc.get(), m.Dict(4), root);
    auto page = TznPDInheritedProperty::Create(m.Doc.get(), m.Dict(3), middle);
    // The inherited values are fetched first, so that freeing the chain is tested with them in
    // use.
    page->GetMediaBox();
    page->GetResources();
    // A weak pointer watches the root without keeping it alive.
    std::weak_ptr<TznPDInheritedProperty> watchRoot = root;
    if (order == 0) {
      root.reset();
      middle.reset();
      EXPECT_FALSE(watchRoot.expired());  // the page still holds the chain
      EXPECT_EQ(page->GetResources()->GetFontCount(), 1);
      page.reset();
    } else if (order == 1) {
      page.reset();
      EXPECT_EQ(middle->GetReferenceCount(), 0);
      middle.reset();
      root.reset();
    } else {
      // The page still holds middle after this reset. Freeing the page then releases middle too,
      // which brings the count of root down to 0.
      middle.reset();
      page.reset();
      EXPECT_EQ(root->GetReferenceCount(), 0);
      root.reset();
    }
    // Whatever the order, the root must be gone by now; a parent and child owning each other would
    // keep it alive.
    EXPECT_TRUE(watchRoot.expired());
  }
}

TEST(ModelInherited, PageWithoutChainReadsItsAncestors) {
  // A page made on its own still inherits through its dictionaries' Parent
  // entries, as the page tree defines inheritance.
  Model m(TreePdf());
  auto page = TznPDInheritedProperty::Create(m.Doc.get(), m.Dict(5), nullptr);
  // The box comes from node 4, one level up, and Rotate and Resources from node 2, two levels up.
  EXPECT_EQ(page->GetMediaBox()->GetRight(), 300);
  EXPECT_EQ(page->GetRotate(), 90);
  ASSERT_NE(page->GetResources(), nullptr);
  EXPECT_EQ(page->GetResources()->GetFontCount(), 1);
  auto own = TznPDInheritedProperty::Create(m.Doc.get(), m.Dict(3), nullptr);
  EXPECT_EQ(own->GetRotate(), 0);
}

TEST(ModelInherited, ParentLoopEnds) {
  // Nodes 2 and 3 name each other as Parent and neither has a MediaBox or Rotate, so the search
  // upwards has to notice the loop. It ends with null and 0, as if nothing had been found.
  Model m(model_test::BuildPdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                {2, "<< /Type /Pages /Parent 3 0 R /Kids [3 0 R] /Count 1 >>"},
                                {3, "<< /Type /Page /Parent 2 0 R >>"}}));
  auto page = TznPDInheritedProperty::Create(m.Doc.get(), m.Dict(3), nullptr);
  EXPECT_EQ(page->GetMediaBox(), nullptr);
  EXPECT_EQ(page->GetRotate(), 0);
}

TEST(ModelGState, OpacitiesReadWhenPresent) {
  auto with = TznPDDictionary::Create(nullptr);
  with->Add("CA", TznPDReal::Create(0.5));
  // An integer is accepted as well as a real. The values 0.5, 1 and 0.25 are exact in binary, so
  // they can be compared with EXPECT_EQ.
  with->Add("ca", TznPDInteger::Create(1));
  TznPDGState a(nullptr, "GS1", with.get(), nullptr);
  EXPECT_EQ(a.GetStrokeAlpha(), 0.5L);
  EXPECT_EQ(a.GetFillAlpha(), 1.0L);
  auto without = TznPDDictionary::Create(nullptr);
  TznPDGState b(nullptr, "GS2", without.get(), nullptr);
  // -1 lies outside the range of an opacity, 0 to 1, and so can stand for an absent entry.
  EXPECT_EQ(b.GetStrokeAlpha(), -1.0L);
  without->Add("CA", TznPDReal::Create(0.25));  // looked up again while unread
  EXPECT_EQ(b.GetStrokeAlpha(), 0.25L);
}

TEST(ModelFileEntry, FileNameReadAndAdded) {
  auto dict = TznPDDictionary::Create(nullptr);
  // The specification works directly on the caller's dictionary: names set through it appear there
  // under F, and dict must outlive it.
  TznPDFileSpec file(dict.get());
  EXPECT_EQ(file.GetFileName(), "");
  file.SetFileName("a.txt");
  ASSERT_NE(dict->GetValue("F"), nullptr);
  EXPECT_EQ(static_cast<TznPDString*>(dict->GetValue("F"))->GetValue(), "a.txt");
  file.SetFileName("b.txt");  // replaces the existing string
  EXPECT_EQ(dict->GetCount(), 1);
  EXPECT_EQ(file.GetFileName(), "b.txt");
}

TEST(ModelTypes, TablesByIndex) {
  EXPECT_EQ(kEncodingNames[eiWinAnsi], "WinAnsiEncoding");
  EXPECT_EQ(EncodingIndex("CustomEncoding"), 5);
  // The lookup is case sensitive, and an unknown name gives -1.
  EXPECT_EQ(EncodingIndex("winansiencoding"), -1);
  EXPECT_EQ(kBorderStyleNames[static_cast<int>(TznPDBorderStyle::Underline)], "U");
  // Flags are converted to bit masks: Print is the third annotation flag bit, so its mask is 4.
  EXPECT_EQ(AnnotFlag(afPrint), 4);
  EXPECT_EQ(kSubFilterNames[1], "adbe.pkcs7.detached");
}
