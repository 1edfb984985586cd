// The page tree of a loaded document: trees of any depth, nodes that list
// no pages, and saves that would lose pages.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>

#include "PDModelException.h"
#include "PDPage.h"
#include "model_fixture.h"
#include "znCstPDFDoc.h"

namespace {

using namespace toolkit;
using model_test::Model;

// One page under Levels nested Pages nodes; the MediaBox stands on the root.
std::string DeepTree(int Levels) {
  // Object 1 is the catalog, objects 2 to Levels + 1 are the nodes and Levels + 2 is the page.
  // With 1000 levels the nodes run from 2 to 1001 and the page is object 1002.
  std::map<int, std::string> objs;
  objs[1] = "<< /Type /Catalog /Pages 2 0 R >>";
  for (int i = 0; i < Levels; ++i) {
    const int n = 2 + i;
    objs[n] = "<< /Type /Pages /Kids [" + std::to_string(n + 1) + " 0 R] /Count 1" +
              (i == 0 ? std::string(" /MediaBox [0 0 300 100]") : " /Parent " + std::to_string(n - 1) + " 0 R") +
              " >>";
  }
  // The last node has already named this number as its kid, since each node points at its own
  // number plus one. The two formulas must change together.
  const int page = 2 + Levels;
  objs[page] = "<< /Type /Page /Parent " + std::to_string(page - 1) + " 0 R >>";
  return model_test::BuildPdf(objs);
}

// A missing page or box gives -1, so a failed lookup shows up as a wrong width in the test's
// message instead of a crash on a null pointer.
double PageWidth(TznPDPage* Page) {
  TznPDRect* box = Page ? Page->GetMediaBox() : nullptr;
  return box ? box->GetRight() - box->GetLeft() : -1;
}

TEST(ModelPageTree, TreesAreFollowedHoweverDeep) {
  // No bound on depth: 5000 levels are followed as well as 1000.
  for (int levels : {1000, 5000}) {
    SCOPED_TRACE(levels);
    Model m(DeepTree(levels));
    ASSERT_EQ(m.Doc->GetPageCount(), 1);
    EXPECT_EQ(PageWidth(m.Doc->GetPage(1)), 300) << "inherited from the root";
    // The saved bytes are loaded as a second document, so the save has to carry the root's
    // MediaBox down to the page as well as the walk does.
    Model again(m.Save());
    ASSERT_EQ(again.Doc->GetPageCount(), 1);
    EXPECT_EQ(PageWidth(again.Doc->GetPage(1)), 300);
  }
}

// Object 4 is typed as a Pages node but its Kids is null. It stands between the two pages, so a
// walk that stopped there would find one page instead of two.
TEST(ModelPageTree, NodeWithoutKidsKeepsThePagesAfterIt) {
  Model m(model_test::BuildPdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                {2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 2 /MediaBox [0 0 9 9] >>"},
                                {3, "<< /Type /Page /Parent 2 0 R /Mark 1 >>"},
                                {4, "<< /Type /Pages /Parent 2 0 R /Kids null >>"},
                                {5, "<< /Type /Page /Parent 2 0 R /Mark 2 >>"}}));
  ASSERT_EQ(m.Doc->GetPageCount(), 2);
  Model again(m.Save());
  ASSERT_EQ(again.Doc->GetPageCount(), 2);
  // Mark tells the pages apart by their content, because a save may give them other object
  // numbers. Mark 2 on page 2 shows that the page after the empty node is the one that survived.
  auto* mark = again.Doc->GetPage(2)->GetDictionary()->GetValue("Mark");
  ASSERT_TRUE(mark && mark->IsInteger());
  EXPECT_EQ(static_cast<TznPDInteger*>(mark)->GetValue(), 2);
}

// Keywords inside Kids before its "]", one number and "obj", and a table
// line whose kind byte is damaged: every page is read once, and a save
// keeps them all, as other readers read them.
TEST(ModelPageTree, StrayKeywordsAndDamagedTableLinesLoseNoPage) {
  // The kids text goes into the array as it stands, stray words included. Page objects are
  // numbered from 3 and marked from 1, so object 3 carries Mark 1 and object 4 carries Mark 2.
  auto file = [](const std::string& kids, int marks) {
    std::map<int, std::string> objs{{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                    {2, "<< /Type /Pages /Kids [" + kids + "] /Count 2 /MediaBox [0 0 9 9] >>"}};
    for (int i = 0; i < marks; ++i)
      objs[3 + i] = "<< /Type /Page /Parent 2 0 R /Mark " + std::to_string(i + 1) + " >>";
    return model_test::BuildPdf(objs);
  };
  std::string kindByte = file("3 0 R 4 0 R", 2);
  char line[24];
  // A table entry is a ten-digit offset, a space, a five-digit generation, a space and the kind
  // byte, which puts the kind at index 10 + 1 + 5 + 1 = 17. The + 1 steps over the newline that
  // the search matched before the object's number.
  std::snprintf(line, sizeof line, "%010zu 00000 n", kindByte.find("\n4 0 obj") + 1);
  kindByte[kindByte.find(line) + 17] = 'N';  // object 4's line
  const std::pair<const char*, std::string> cases[] = {
      {"stream", file("3 0 R stream 4 0 R", 2)},
      {"endobj", file("3 0 R endobj 4 0 R", 2)},
      {"endobj 100,000 times", file("3 0 R " + [] {
                                      std::string s;
                                      for (int i = 0; i < 100000; ++i) s += "endobj ";
                                      return s;
                                    }() + "4 0 R", 2)},
      {"one number and obj", file("3 0 R 4 obj 4 0 R", 2)},
      {"kind byte N", kindByte},
  };
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    Model m(text);
    ASSERT_EQ(m.Doc->GetPageCount(), 2);
    Model again(m.Save());
    ASSERT_EQ(again.Doc->GetPageCount(), 2);
    // Mark p on page p checks the order too. A count of 2 alone would also pass if one page were
    // read twice and the other lost.
    for (int p = 1; p <= 2; ++p) {
      auto* mark = again.Doc->GetPage(p)->GetDictionary()->GetValue("Mark");
      ASSERT_TRUE(mark && mark->IsInteger());
      EXPECT_EQ(static_cast<TznPDInteger*>(mark)->GetValue(), p);
    }
  }
}

// The string for object 4 is split after \xE7 because a hex escape takes every hex digit that
// follows, and the e would become part of it. Kids lists five references and Count says 5, yet
// three pages are expected.
TEST(ModelPageTree, LeavesArePagesUnlessTypedAsAnotherKind) {
  // Marked 1 to 3: a page without its Type, one whose Type is damaged, a
  // typed page; the catalog and a font listed by wrong references are none.
  Model m(model_test::BuildPdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                {2, "<< /Type /Pages /Kids [3 0 R 1 0 R 4 0 R 6 0 R 5 0 R] /Count 5 "
                                    "/MediaBox [0 0 9 9] >>"},
                                {3, "<< /Tzpe /Page /Parent 2 0 R /Mark 1 >>"},
                                {4, "<< /Type /Pa\xE7" "e /Parent 2 0 R /Mark 2 >>"},
                                {5, "<< /Type /Page /Parent 2 0 R /Mark 3 >>"},
                                {6, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}}));
  ASSERT_EQ(m.Doc->GetPageCount(), 3);
  Model again(m.Save());
  ASSERT_EQ(again.Doc->GetPageCount(), 3);
  for (int32_t n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    TznPDDictionary* page = again.Doc->GetPage(n)->GetDictionary();
    EXPECT_TRUE(page->IsType("Page")) << "written as a page for other readers";
    auto* mark = page->GetValue("Mark");
    ASSERT_TRUE(mark && mark->IsInteger());
    EXPECT_EQ(static_cast<TznPDInteger*>(mark)->GetValue(), n);
  }
  // The catalog was listed among the kids, so a save that stamped Type Page on whatever it found
  // there would have spoiled it.
  EXPECT_TRUE(again.Base()->GetCatalog()->IsType("Catalog"));
}

TEST(ModelPageTree, SaveWithoutPagesIsRefusedAndWritesNothing) {
  const std::string empty = model_test::BuildPdf(
      {{1, "<< /Type /Catalog /Pages 2 0 R >>"}, {2, "<< /Type /Pages /Kids [] /Count 0 >>"}});
  {
    Model m(empty);
    plat::TMemoryStream target;
    EXPECT_THROW(m.Doc->SaveToStream(&target), ExPagesNotSaved);
    // A size of 0 shows that the refusal comes before the first byte is written, so a caller's
    // stream is not left with half a file.
    EXPECT_EQ(target.Size(), 0);
    EXPECT_TRUE(m.Doc->IsLoaded()) << "the document stays as it was";
  }
  // Through the component: no file is left behind.
  const std::filesystem::path dir =
      std::filesystem::path(::testing::TempDir()) / ("tk_page_tree_" + std::to_string(::getpid()));
  // The process id in the directory's name keeps test runs at the same time apart, which the file
  // count below relies on.
  std::filesystem::create_directories(dir);
  const std::string in = (dir / "in.pdf").string(), out = (dir / "out.pdf").string();
  // The unnamed stream is closed at the end of this statement, so the bytes are in the file before
  // it is loaded.
  std::ofstream(in, std::ios::binary) << empty;
  TznPDFDocument doc;
  ASSERT_TRUE(doc.LoadFromFile(in));
  EXPECT_THROW(doc.SaveToFile(out), ExPagesNotSaved);
  // The one entry is in.pdf. Counting entries, rather than looking for out.pdf, also catches a
  // temporary file left in this directory under another name.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1);
  std::filesystem::remove_all(dir);
}

}  // namespace
