// Actions read by type, destinations with their fit kinds.
#include <gtest/gtest.h>

#include "PDAction.h"
#include "PDModelException.h"
#include "PDPage.h"
#include "model_fixture.h"

namespace {

using namespace toolkit;

// Each destination is the /D of a GoTo action in object 5. Object 3 is the file's only page, so "3
// 0 R" must resolve to page 1.
TEST(ActionTest, Destinations) {
  struct Case {
    std::string d;
    uint8_t kind;
    double places[4];
    bool page;
  };
  // The expected places run left, bottom, right, top. The second operand lands in Bottom for /XYZ
  // and /FitH, but in Top for /FitR: 10 20 300 400 reads back as left 10, bottom 400, right 300,
  // top 20. Null operands read as 0. A page given as a number, or a bare fit name, leaves no page
  // object.
  const std::vector<Case> cases = {
      {"[3 0 R /XYZ 100 700 0]", 1, {100, 700, 0, 0}, true},
      {"[3 0 R /FitR 10 20 300 400]", 5, {10, 400, 300, 20}, true},
      {"[3 0 R /XYZ null null null]", 1, {0, 0, 0, 0}, true},
      {"[0 /FitH 50]", 3, {0, 50, 0, 0}, false},
      {"/Fit", 2, {0, 0, 0, 0}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.d);
    model_test::Model m(model_test::OnePagePdf({{5, "<< /S /GoTo /D " + c.d + " >>"}}));
    auto action = CreateAction(m.Doc.get(), nullptr, m.Dict(5));
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->GetActionKind(), 1);
    TznPDDestination* dest = action->GetDestination();
    ASSERT_NE(dest, nullptr);
    EXPECT_EQ(dest->GetFitKind(), c.kind);
    const TznPDRect* v = dest->GetValues();
    EXPECT_EQ(v->GetLeft(), c.places[0]);
    EXPECT_EQ(v->GetBottom(), c.places[1]);
    EXPECT_EQ(v->GetRight(), c.places[2]);
    EXPECT_EQ(v->GetTop(), c.places[3]);
    EXPECT_EQ(dest->GetPage() != nullptr, c.page);
    if (c.page) EXPECT_EQ(dest->GetPage(), m.Doc->GetPage(1));
    // Writing makes a new array and leaves the destination as it was.
    auto written = dest->ToArray(m.Base());
    EXPECT_EQ(dest->GetValues()->GetTop(), c.places[3]);
    // Item 0 is the page's place, so the fit name is expected at item 1 even when the source was
    // the bare name /Fit.
    EXPECT_TRUE(written->GetItem(1)->IsNameEqual(FitKindName(c.kind)));
  }
}

TEST(ActionTest, KindsAndEntries) {
  struct Case {
    std::string body;
    bool made;
    int kind;
  };
  // A kind of 0 is a real kind, that of /Named, so failure shows only as a null action. The kind
  // in the rows that make nothing is not compared.
  const std::vector<Case> cases = {
      {"<< /S /Named /N /NextPage >>", true, 0},
      {"<< /S /ImportData >>", false, 0},
      {"<< /S /URI /URI (https://example.org) /IsMap true >>", true, 6},
      {"<< /S /Unknown >>", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    model_test::Model m(model_test::OnePagePdf({{5, c.body}}));
    auto action = CreateAction(m.Doc.get(), nullptr, m.Dict(5));
    EXPECT_EQ(action != nullptr, c.made);
    if (action) EXPECT_EQ(action->GetActionKind(), c.kind);
  }
  model_test::Model uri(model_test::OnePagePdf({{5, "<< /S /URI /URI (https://example.org) /IsMap true >>"}}));
  auto u = CreateAction(uri.Doc.get(), nullptr, uri.Dict(5));
  EXPECT_EQ(static_cast<TznPDURIAction*>(u.get())->GetURI(), "https://example.org");
  EXPECT_TRUE(static_cast<TznPDURIAction*>(u.get())->GetIsMap());

  // Here /S is a string, not a name. The action is constructed directly, which succeeds; the wrong
  // type shows only when the kind is read.
  model_test::Model bad(model_test::OnePagePdf({{5, "<< /S (GoTo) >>"}}));
  TznPDGoToAction g(bad.Doc.get(), bad.Dict(5), nullptr, 0);
  EXPECT_THROW(g.GetActionKind(), ExBadAction);

  // The operation comes from the /Win dictionary, the file name from /F beside it.
  for (auto [o, op] : std::vector<std::pair<std::string, int>>{{"(Open)", 0}, {"(print)", 1}}) {
    model_test::Model launch(model_test::OnePagePdf({{5, "<< /S /Launch /F (a.pdf) /Win << /O " + o + " >> >>"}}));
    auto l = CreateAction(launch.Doc.get(), nullptr, launch.Dict(5));
    auto* la = static_cast<TznPDLaunchAction*>(l.get());
    EXPECT_EQ(la->GetOperation(), op);
    EXPECT_EQ(la->GetFileName(), "a.pdf");
  }
  // The file is given as a file specification dictionary, and its name is taken from the inner /F.
  model_test::Model remote(model_test::OnePagePdf({{5, "<< /S /GoToR /F << /Type /Filespec /F (b.pdf) >> /D [0 /Fit] >>"}}));
  auto r = CreateAction(remote.Doc.get(), nullptr, remote.Dict(5));
  EXPECT_EQ(static_cast<TznPDGoToRemoteAction*>(r.get())->GetFileName(), "b.pdf");
}

}  // namespace
