// Loading documents, passwords and encryption kinds, the catalog, Info and
// the objects a document keeps.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "PDArray.h"
#include "PDCollection.h"
#include "PDDictionary.h"
#include "PDInteger.h"
#include "PDName.h"
#include "PDReader.h"
#include "PDXRef.h"
#include "engine/core/tests/document_fixture.h"
#include "testing/TestSupport.h"
#include "toolkit_fixture.h"

namespace toolkit {
namespace {

using toolkit_test::LoadedDoc;
using toolkit_test::TextOf;

std::string EncryptedFixture(const std::string& Name) {
  return testsupport::ReadFile(std::string(CORVANE_SOURCE_DIR) + "/engine/core/tests/data/encrypted/" + Name);
}

TEST(DocumentCore, PasswordsOfRC4Files) {
  struct Case {
    const char* file;
    const char* password;
    bool owner;
  } cases[] = {
      {"r2-rc4-40.pdf", "user", false},     {"r2-rc4-40.pdf", "owner", true},
      {"r3-rc4-128.pdf", "user", false},    {"r3-rc4-128.pdf", "owner", true},
      {"r4-rc4-128.pdf", "user", false},    {"r4-rc4-128.pdf", "owner", true},
      {"r2-rc4-40-empty-user.pdf", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " / " + c.password);
    LoadedDoc doc(EncryptedFixture(c.file), c.password);
    EXPECT_TRUE(doc->IsEncrypted());
    EXPECT_EQ(doc->HasOwnerAccess(), c.owner);
    EXPECT_TRUE(doc->GetCatalog()->IsType("Catalog"));
  }
  plat::TMemoryStream source;
  source.SetBytes(EncryptedFixture("r3-rc4-128.pdf"));
  TznPDBaseDoc doc;
  EXPECT_THROW(doc.LoadFromStream(&source, "wrong"), ExInvalidPassword);
}

TEST(DocumentCore, UnsupportedEncryptionIsRefusedByName) {
  for (const char* name : {"r4-aes-128.pdf", "r5-aes-256.pdf", "r6-aes-256.pdf"}) {
    SCOPED_TRACE(name);
    plat::TMemoryStream source;
    source.SetBytes(EncryptedFixture(name));
    TznPDBaseDoc doc;
    try {
      doc.LoadFromStream(&source, "user");
      ADD_FAILURE() << "loaded";
    } catch (const ExUnsupportedEncryption& e) {
      EXPECT_NE(std::string(e.what()).find("AES"), std::string::npos) << e.what();
    }
  }
  doctest_fixture::TestPdf pdf = doctest_fixture::OnePage();
  pdf.TrailerExtra = "/Encrypt 42";
  plat::TMemoryStream source;
  source.SetBytes(pdf.Build());
  TznPDBaseDoc doc;
  EXPECT_THROW(doc.LoadFromStream(&source, ""), ExUnsupportedEncryption);
}

TEST(DocumentCore, UnencryptedLoadsWithAnyPassword) {
  LoadedDoc doc(doctest_fixture::OnePage().Build(), "anything");
  EXPECT_FALSE(doc->IsEncrypted());
}

TEST(DocumentCore, InfoIsMadeOnlyWhenAskedFor) {
  LoadedDoc doc(doctest_fixture::OnePage().Build());
  EXPECT_EQ(doc->FindInfo(), nullptr);
  TznPDDictionary* info = doc->GetInfo();
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->GetObjNum(), 5) << "one above the highest number";
  EXPECT_EQ(TextOf(info->GetValue("Producer")), "Marvisto Pressane v 4.0");
  EXPECT_EQ(doc->GetInfo(), info);

  doctest_fixture::TestPdf withInfo = doctest_fixture::OnePage();
  withInfo.Objects[5] = "<< /Producer (theirs) >>";
  withInfo.TrailerExtra = "/Info 5 0 R";
  LoadedDoc other(withInfo.Build());
  EXPECT_EQ(TextOf(other->GetInfo()->GetValue("Producer")), "theirs");
}

TEST(DocumentCore, OnlyTheTrailersRootIsTheCatalog) {
  doctest_fixture::TestPdf pdf = doctest_fixture::OnePage();
  pdf.Objects[5] = "<< /Type /Catalog /Pages 9 0 R /Decoy true >>";
  LoadedDoc doc(pdf.Build());
  TznPDDictionary* catalog = doc->GetCatalog();
  ASSERT_TRUE(doc->GetObject(5)->IsDictionary());
  EXPECT_EQ(doc->GetCatalog(), catalog);
  EXPECT_EQ(catalog->GetValue("Decoy"), nullptr);
}

TEST(DocumentCore, ObjectsWhoseValueIsAReference) {
  doctest_fixture::TestPdf pdf = doctest_fixture::OnePage();
  // The catalog through two references; objects whose value names another.
  pdf.Root = "20 0 R";
  pdf.Objects[20] = "21 0 R";
  pdf.Objects[21] = "1 0 R";
  pdf.Objects[10] = "11 0 R";
  pdf.Objects[11] = "12 0 R";
  pdf.Objects[12] = "600";
  pdf.Objects[13] = "14 0 R";
  pdf.Objects[14] = "13 0 R";
  pdf.Objects[15] = "16 0 R";  // 16 is free
  pdf.Objects[17] = "17 0 R";
  pdf.Objects[18] = "[10 0 R 11 0 R 13 0 R 15 0 R]";
  LoadedDoc doc(pdf.Build());
  EXPECT_TRUE(doc->GetCatalog()->IsType("Catalog"));
  struct Case {
    int32_t Number;
    int32_t Value;  // -1: null
  } cases[] = {
      {10, 600},  // two references
      {11, 600},  // one
      {12, 600},  // the value itself
      {13, -1},   // a loop of two
      {14, -1},   // entered from its other end
      {15, -1},   // a reference to a free number
      {17, -1},   // one that names itself
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Number);
    // Asked twice: the second answer comes from what the first one kept.
    for (int round = 0; round < 2; ++round) {
      TznPDBaseObject* obj = doc->GetObject(c.Number);
      if (c.Value < 0) {
        EXPECT_EQ(obj, nullptr);
      } else {
        ASSERT_TRUE(obj && obj->IsInteger());
        EXPECT_EQ(static_cast<TznPDInteger*>(obj)->GetValue(), c.Value);
        EXPECT_EQ(obj, doc->GetObject(12)) << "one object, however it is reached";
      }
    }
  }
  auto* list = static_cast<TznPDArray*>(doc->GetObject(18));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->GetItem(0), doc->GetObject(12));
  EXPECT_EQ(list->GetItem(2), nullptr);
  EXPECT_EQ(list->GetItemCopy(3)->IsNull(), true);
}

TEST(DocumentCore, CatalogFailures) {
  struct Case {
    const char* name;
    std::string catalog;
    const char* message;
  } cases[] = {
      // Without Pages and without any page object there is nothing to
      // hang under a new root node.
      {"no Pages", "<< /Type /Catalog >>", "No Page Entry in Catalog"},
      {"not a dictionary", "[ 1 2 ]", "Catalog not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    doctest_fixture::TestPdf pdf = doctest_fixture::OnePage();
    pdf.Objects[1] = c.catalog;
    pdf.Objects[3] = "<< /Type /Font >>";
    plat::TMemoryStream source;
    source.SetBytes(pdf.Build());
    TznPDBaseDoc doc;
    try {
      doc.LoadFromStream(&source, "");
      doc.GetCatalog();
      ADD_FAILURE() << "no failure";
    } catch (const EPressane& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

// A Root dictionary without Pages (here the information dictionary) gets a
// new root node over the file's page objects, as the engine's loader gives.
TEST(DocumentCore, RootWithoutPagesTakesTheFoundPages) {
  doctest_fixture::TestPdf pdf = doctest_fixture::OnePage();
  pdf.Objects[1] = "<< /Producer (x) >>";
  plat::TMemoryStream source;
  source.SetBytes(pdf.Build());
  TznPDBaseDoc doc;
  doc.LoadFromStream(&source, "");
  TznPDDictionary* catalog = doc.GetCatalog();
  ASSERT_NE(catalog, nullptr);
  TznPDBaseObject* pages = catalog->GetValue("Pages");
  ASSERT_TRUE(pages && pages->IsDictionary());
  TznPDBaseObject* count = static_cast<TznPDDictionary*>(pages)->GetValue("Count");
  ASSERT_TRUE(count && count->IsInteger());
  EXPECT_EQ(static_cast<TznPDInteger*>(count)->GetValue(), 1);
}

// Pages under the catalog's tree, each node once (enough for small trees).
int32_t PagesUnder(TznPDBaseObject* Node, std::set<TznPDBaseObject*>& Seen) {
  if (!Node || !Node->IsDictionary() || !Seen.insert(Node).second) return 0;
  auto* d = static_cast<TznPDDictionary*>(Node);
  if (d->IsType("Page")) return 1;
  TznPDBaseObject* kids = d->GetValue("Kids");
  int32_t n = 0;
  for (int32_t i = 0; kids && kids->IsArray() && i < static_cast<TznPDArray*>(kids)->GetCount(); ++i)
    n += PagesUnder(static_cast<TznPDArray*>(kids)->GetItem(i), Seen);
  return n;
}

int32_t PageCount(TznPDBaseDoc& Doc) {
  std::set<TznPDBaseObject*> seen;
  return PagesUnder(Doc.GetCatalog()->GetValue("Pages"), seen);
}

TEST(DocumentCore, PageTreeThatLeadsNowhereIsRecovered) {
  // The catalog is rewritten in an update whose Prev names itself: the
  // section that holds the page tree is never reached.
  std::string selfLoop =
      toolkit_test::AppendUpdate(doctest_fixture::OnePage().Build(), {{1, "<< /Type /Catalog /Pages 2 0 R >>"}}, 5);
  {
    const size_t prev = selfLoop.rfind("/Prev ") + 6;
    const std::string self = selfLoop.substr(selfLoop.rfind("startxref\n") + 10);
    selfLoop.replace(prev, selfLoop.find(' ', prev) - prev, self.substr(0, self.find('\n')));
  }
  // The update rewrites the catalog, the tree and its first page; the second page is
  // only in the section the looping chain never reaches.
  std::string partLoop;
  {
    doctest_fixture::TestPdf two = doctest_fixture::OnePage();
    const std::string tree = "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 /MediaBox [0 0 200 100] >>";
    two.Objects[2] = tree;
    two.Objects[5] = "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>";
    partLoop = toolkit_test::AppendUpdate(two.Build(), {{1, "<< /Type /Catalog /Pages 2 0 R >>"}, {2, tree}, {3, "<< /Type /Page /Parent 2 0 R >>"}}, 6);
    const size_t prev = partLoop.rfind("/Prev ") + 6;
    const std::string self = partLoop.substr(partLoop.rfind("startxref\n") + 10);
    partLoop.replace(prev, partLoop.find(' ', prev) - prev, self.substr(0, self.find('\n')));
  }
  // A tree that ends in a node listing itself, and a page outside it.
  doctest_fixture::TestPdf cycle = doctest_fixture::OnePage();
  cycle.Objects[2] = "<< /Type /Pages /Kids [5 0 R] /Count 1 /MediaBox [0 0 200 100] >>";
  cycle.Objects[5] = "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R] /Count 1 >>";
  // The tree's entry points past the end of the data.
  doctest_fixture::TestPdf plain = doctest_fixture::OnePage();
  std::map<int, long long> at;
  std::string pastEnd = plain.Build(&at);
  {
    char line[32];
    std::snprintf(line, sizeof line, "%010lld 00000 n", at[2]);
    pastEnd.replace(pastEnd.rfind(line), 18, "9040000067 00030 n");
  }
  doctest_fixture::TestPdf empty = doctest_fixture::OnePage();
  empty.Objects[2] = "<< /Type /Pages /Kids [] /Count 0 >>";
  doctest_fixture::TestPdf emptyWithPage = empty;
  emptyWithPage.Objects[2] = "<< /Type /Pages /Kids [] /Count 0 /MediaBox [0 0 200 100] >>";
  empty.Objects.erase(3);
  struct Case {
    const char* name;
    std::string file;
    int32_t pages;
    bool rebuilt;
  } cases[] = {
      {"Prev chain that loops before the tree", selfLoop, 1, true},
      {"Prev chain that loops before part of the tree", partLoop, 2, true},
      // The table lists the page: its objects give it, as the engine's
      // loader takes it, without a scan of the file.
      {"tree ending in a cycle, page outside it", cycle.Build(), 1, false},
      {"tree's entry past the end of the file", pastEnd, 1, false},
      // An empty tree is a document without pages, not damage; but the
      // page objects the file holds are its pages, as the engine's loader
      // reads them.
      {"empty tree", empty.Build(), 0, false},
      {"empty tree, a page object outside it", emptyWithPage.Build(), 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoadedDoc doc(c.file);
    EXPECT_EQ(PageCount(*doc.Doc), c.pages);
    EXPECT_EQ(doc->GetReport().Rebuilt, c.rebuilt);
    // What was recovered is what is saved, with what the pages inherited.
    LoadedDoc again(doc.Save());
    EXPECT_EQ(PageCount(*again.Doc), c.pages);
    if (c.pages == 0) continue;
    auto* root = static_cast<TznPDDictionary*>(again->GetCatalog()->GetValue("Pages"));
    auto* page = static_cast<TznPDDictionary*>(static_cast<TznPDArray*>(root->GetValue("Kids"))->GetItem(0));
    EXPECT_TRUE(page->GetValue("MediaBox") || root->GetValue("MediaBox"));
  }
}

TEST(DocumentCore, ReadFailures) {
  for (const std::string bytes : {std::string(), std::string("%PDF-1.4\nnothing here\n")}) {
    plat::TMemoryStream source;
    source.SetBytes(bytes);
    TznPDBaseDoc doc;
    EXPECT_THROW(doc.LoadFromStream(&source, ""), EPressane) << bytes.size();
  }
}

}  // namespace
}  // namespace toolkit
