// Full and incremental saves: layout, object syntax, references, file IDs
// and encryption.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "CryptStream.h"
#include "PDArray.h"
#include "PDIndirectRef.h"
#include "PDInteger.h"
#include "PDName.h"
#include "PDReal.h"
#include "PDSerialize.h"
#include "PDString.h"
#include "PDXRef.h"
#include "engine/core/tests/document_fixture.h"
#include "testing/TestSupport.h"
#include "toolkit_fixture.h"

namespace toolkit {
namespace {

using toolkit_test::LoadedDoc;
using toolkit_test::TextOf;

// qpdf's verdict on a file, when qpdf is there.
void ExpectQpdfAccepts(const std::string& File, const std::string& Password = {}) {
  if (!testsupport::HaveTool("qpdf")) return;
  // One file per process and call: CTest runs the tests side by side.
  static int serial = 0;
  const std::string path = ::testing::TempDir() + "toolkit_writer_check_" + std::to_string(::getpid()) + "_" +
                           std::to_string(serial++) + ".pdf";
  std::ofstream(path, std::ios::binary) << File;
  const testsupport::RunResult r = testsupport::RunProcess({"qpdf", "--check", "--password=" + Password, path});
  std::remove(path.c_str());
  EXPECT_TRUE(r.status == 0 || r.status == 3) << r.out;
}

// qpdf's verdict, strict: no warning at all.
void ExpectQpdfClean(const std::string& File) {
  if (!testsupport::HaveTool("qpdf")) return;
  static int serial = 0;
  const std::string path = ::testing::TempDir() + "toolkit_writer_clean_" + std::to_string(::getpid()) + "_" +
                           std::to_string(serial++) + ".pdf";
  std::ofstream(path, std::ios::binary) << File;
  const testsupport::RunResult r = testsupport::RunProcess({"qpdf", "--check", path});
  std::remove(path.c_str());
  EXPECT_EQ(r.status, 0) << r.out;
}

TznPDDictionary* PageOf(TznPDBaseDoc* Doc) {
  auto* pages = static_cast<TznPDDictionary*>(Doc->GetCatalog()->GetValue("Pages"));
  return static_cast<TznPDDictionary*>(static_cast<TznPDArray*>(pages->GetValue("Kids"))->GetItem(0));
}

TEST(Writer, FullSaveLayout) {
  LoadedDoc doc(doctest_fixture::OnePage().Build());
  const std::string out = doc.Save();
  EXPECT_EQ(out.rfind("%PDF-1.4\r\n", 0), 0u);
  const size_t page = out.find("/Type /Page ");
  const size_t tree = out.find("/Type /Pages");
  const size_t catalog = out.find("1 0 obj\r\n<</Type /Catalog /Pages 2 0 R >>\r\nendobj\r\n");
  ASSERT_NE(catalog, std::string::npos) << out;
  EXPECT_LT(page, tree);
  EXPECT_LT(tree, catalog);
  EXPECT_NE(out.find("/Parent 2 0 R"), std::string::npos);
  EXPECT_NE(out.find("xref\r\n0 5\r\n0000000000 65535 f\r\n"), std::string::npos);
  EXPECT_EQ(out.substr(out.size() - 5), "%%EOF");
  EXPECT_EQ(out.find("Producer"), std::string::npos) << "no Info is made for the user's file";
  ExpectQpdfAccepts(out);
}

TEST(Writer, DamagedFilesSaveEveryPageThatCanBeReached) {
  struct Case {
    const char* name;
    std::string file;
    int32_t pages;
  };
  doctest_fixture::TestPdf noTree = doctest_fixture::OnePage();
  noTree.Objects.erase(2);
  doctest_fixture::TestPdf numberTree = doctest_fixture::OnePage();
  numberTree.Objects[2] = "42";
  doctest_fixture::TestPdf unclosedTree = doctest_fixture::OnePage();
  unclosedTree.Objects[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 200 100]";
  // An update naming a Prev section that is not there: the objects of the
  // older section are listed nowhere and are found by the rebuild.
  std::string prevNowhere = toolkit_test::AppendUpdate(doctest_fixture::OnePage().Build(),
                                                       {{1, "<< /Type /Catalog /Pages 2 0 R >>"}}, 5);
  {
    const size_t prev = prevNowhere.rfind("/Prev ") + 6;
    prevNowhere.replace(prev, prevNowhere.find(' ', prev) - prev, "999999");
  }
  const Case cases[] = {
      {"Prev pointing nowhere", prevNowhere, 1},
      {"cross-reference sections that loop", doctest_fixture::LoopedSections(), 2},
      {"looping sections, startxref broken", doctest_fixture::LoopedSections(true), 2},
      {"thirty pages, chain back to an earlier section", doctest_fixture::ThirtyPagesInLoopingSections(), 30},
      // An unclosed dictionary ends at its endobj, not in the next object.
      {"page tree dictionary not closed", unclosedTree.Build(), 1},
      // No page tree to follow: the page objects of the file are listed
      // under a new one, never /Pages null.
      {"page tree object missing", noTree.Build(), 1},
      {"page tree not a dictionary", numberTree.Build(), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoadedDoc doc(c.file);
    const std::string out = doc.Save();
    EXPECT_EQ(out.find("/Pages null"), std::string::npos);
    LoadedDoc again(out);
    auto* tree = again->GetCatalog()->GetValue("Pages");
    ASSERT_TRUE(tree && tree->IsDictionary());
    auto* pages = static_cast<TznPDDictionary*>(tree);
    EXPECT_TRUE(pages->IsType("Pages"));
    auto* count = pages->GetValue("Count");
    ASSERT_TRUE(count && count->IsInteger());
    EXPECT_EQ(static_cast<TznPDInteger*>(count)->GetValue(), c.pages);
    auto* kids = pages->GetValue("Kids");
    ASSERT_TRUE(kids && kids->IsArray());
    ASSERT_EQ(static_cast<TznPDArray*>(kids)->GetCount(), c.pages);
    for (int32_t i = 0; i < c.pages; ++i) {
      auto* page = static_cast<TznPDArray*>(kids)->GetItem(i);
      ASSERT_TRUE(page && page->IsDictionary());
      EXPECT_TRUE(static_cast<TznPDDictionary*>(page)->IsType("Page"));
    }
    ExpectQpdfClean(out);
  }
}

// A full save writes the page tree as the toolkit reads it and other readers
// walk it, and content lists that hold streams only.
TEST(Writer, PageTreesAndContentListsAreWrittenSound) {
  doctest_fixture::TestPdf pdf = doctest_fixture::OnePage();
  // Listed: a page, a number pair naming no object, null, a lost object,
  // the catalog, a font, a node listed twice, an untyped page, a page whose
  // Type is damaged and one whose reference lost its R; the Counts are wrong.
  pdf.Objects[2] =
      "<< /Type /Pages /Kids [3 0 R 7 7 null 99 0 R 1 0 R 8 0 R 6 0 R 6 0 R 9 0 R 10 0 R 13 0 x] /Count 40 "
      "/MediaBox [0 0 200 100] >>";
  pdf.Objects[13] = "<< /Type /Page /Parent 2 0 R /Contents 14 0 R >>";
  pdf.Objects[14] = "[4 0 R 98 0 R]";  // a content list of its own
  // Contents: a stream, one whose header is damaged, null, a dictionary.
  pdf.Objects[3] = "<< /Type /Page /Parent 2 0 R /Contents [4 0 R 5 0 R null 12 0 R] /W [500 0 \xF6 600] >>";
  pdf.Objects[5] = "<< /Length 3 >>\nstream\nabc\nendstream";
  pdf.Objects[12] = "<< /Length 0 >>";
  pdf.Objects[6] = "<< /Type /Pages /Parent 2 0 R /Kids [11 0 R] /Count 0 >>";
  pdf.Objects[8] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
  pdf.Objects[9] = "<< /Tzpe /Page /Parent 2 0 R >>";
  pdf.Objects[10] = "<< /Type /Pa\xE7" "e /Parent 2 0 R >>";
  pdf.Objects[11] = "<< /Type /Page /Parent 6 0 R >>";
  std::string file = pdf.Build();
  file.replace(file.find("5 0 obj"), 7, "5 0 oXj");
  LoadedDoc doc(file);
  const std::string out = doc.Save();
  const std::vector<int32_t>& missing = doc->GetReport().MissingReferences;
  EXPECT_NE(std::find(missing.begin(), missing.end(), 99), missing.end());
  EXPECT_NE(std::find(missing.begin(), missing.end(), 5), missing.end());
  EXPECT_NE(std::find(missing.begin(), missing.end(), 98), missing.end());
  ExpectQpdfClean(out);
  LoadedDoc back(out);
  auto* root = static_cast<TznPDDictionary*>(back->GetCatalog()->GetValue("Pages"));
  auto intOf = [](TznPDBaseObject* Obj) {
    return Obj && Obj->IsInteger() ? static_cast<TznPDInteger*>(Obj)->GetValue() : -1;
  };
  EXPECT_EQ(intOf(root->GetValue("Count")), 5);
  auto* kids = static_cast<TznPDArray*>(root->GetValue("Kids"));
  ASSERT_EQ(kids->GetCount(), 5);
  for (int32_t i = 0; i < kids->GetCount(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(kids->GetRawItem(i)->IsIndirectRef());
    auto* kid = static_cast<TznPDDictionary*>(kids->GetItem(i));
    EXPECT_TRUE(kid->IsType(i == 1 ? "Pages" : "Page"));
  }
  EXPECT_EQ(intOf(static_cast<TznPDDictionary*>(kids->GetItem(1))->GetValue("Count")), 1);
  auto* page = static_cast<TznPDDictionary*>(kids->GetItem(0));
  auto* contents = static_cast<TznPDArray*>(page->GetValue("Contents"));
  ASSERT_EQ(contents->GetCount(), 1) << "what is no stream is left out";
  EXPECT_TRUE(contents->GetItem(0)->IsStream());
  auto* own = static_cast<TznPDDictionary*>(kids->GetItem(4))->GetValue("Contents");
  ASSERT_TRUE(own && own->IsArray());
  ASSERT_EQ(static_cast<TznPDArray*>(own)->GetCount(), 1);
  EXPECT_TRUE(static_cast<TznPDArray*>(own)->GetItem(0)->IsStream());
  // A stray byte after a pair of numbers that names no object of the file
  // leaves the numbers.
  auto* w = static_cast<TznPDArray*>(page->GetValue("W"));
  ASSERT_EQ(w->GetCount(), 3);
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(intOf(w->GetItem(i)), std::vector<int>({500, 0, 600})[i]);
}

// Numbers that lost their R name each kid once: a pair naming a page the
// list already holds adds no page, while a page listed twice by references
// stays listed twice. Whatever else the list holds is left out.
TEST(Writer, KidNumbersNameEachObjectOnce) {
  struct Case {
    const char* name;
    std::string kids;
    std::vector<int32_t> written;  // object numbers of the saved Kids
  };
  std::string many;
  for (int i = 0; i < 20000; ++i) many += "3 0 ";
  std::string words = "3 0 R ";
  for (int i = 0; i < 20000; ++i) words += "w ";
  const Case cases[] = {
      {"pairs before and after a reference", "3 0 3 0 3 0 R 3 0 R 5 0 5 0 5", {3, 3, 5}},
      {"one pair many times", many, {3}},
      {"a reference and many bare words", words + "5 0 R", {3, 5}},
      {"a number without its generation", "3 0 R 5", {3, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    doctest_fixture::TestPdf pdf = doctest_fixture::OnePage();
    pdf.Objects[2] = "<< /Type /Pages /Kids [" + c.kids + "] /Count 1 /MediaBox [0 0 200 100] >>";
    pdf.Objects[5] = "<< /Type /Page /Parent 2 0 R >>";
    LoadedDoc doc(pdf.Build());
    const std::string out = doc.Save();
    ExpectQpdfAccepts(out);
    LoadedDoc back(out);
    auto* root = static_cast<TznPDDictionary*>(back->GetCatalog()->GetValue("Pages"));
    auto* kids = static_cast<TznPDArray*>(root->GetValue("Kids"));
    std::vector<int32_t> written;
    for (int32_t i = 0; i < kids->GetCount(); ++i) {
      auto* page = static_cast<TznPDDictionary*>(kids->GetItem(i));
      ASSERT_TRUE(page && page->IsType("Page"));
      // Saved objects are numbered afresh: page 3 is the one with contents.
      written.push_back(page->GetRawValue("Contents") ? 3 : 5);
    }
    EXPECT_EQ(written, c.written);
    auto* count = root->GetValue("Count");
    ASSERT_TRUE(count && count->IsInteger());
    EXPECT_EQ(static_cast<TznPDInteger*>(count)->GetValue(), static_cast<int32_t>(c.written.size()));
  }
}

TEST(Writer, ValueSyntax) {
  doctest_fixture::TestPdf pdf = doctest_fixture::OnePage();
  pdf.Objects[3] =
      "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /X 5 0 R /BigR 99999999999999999999.0 /BigI 9007199254740993 "
      "/Huge 340000000000000000000000000000000000000.0 /Past64 -99999999999999999999 /Exact 0.1 >>";
  pdf.Objects[5] = "7";
  LoadedDoc doc(pdf.Build());
  TznPDDictionary* page = PageOf(doc.Doc.get());
  page->Add("Str", TznPDString::Create(std::string("a(b)\\c\n"), false));
  page->Add("Half", TznPDReal::Create(0.5));
  page->Add("Three", TznPDReal::Create(3));
  page->Add("Tiny", TznPDReal::Create(0.000001));
  auto box = TznPDArray::Create(doc.Doc.get());
  for (double v : {5e-7, 0.0, 612.0, 1e15}) box->Add(TznPDReal::Create(v));
  page->Add("MediaBox", std::move(box));
  page->Add("A B#(", TznPDName::Create("x y/z"));
  page->Add("Gone", TznPDIndirectRef::Create(99, 0));
  const std::string out = doc.Save();
  EXPECT_NE(out.find("/Str (a\\(b\\)\\\\c\\n)"), std::string::npos);
  // Plain decimals only: PDF has no exponent form, and other readers take
  // "1E-6" for something else.
  EXPECT_NE(out.find("/Half 0.5 /Three 3 /Tiny 0.000001"), std::string::npos) << out;
  EXPECT_NE(out.find("/MediaBox [ 0.0000005 0 612 1000000000000000.0 ]"), std::string::npos) << out;
  // Large numbers keep their kind and value: a real its point (without it a
  // reader takes it for an integer it cannot hold), an integer token beyond
  // 32 bits its digits; one beyond 64 bits is the real of its value.
  for (const char* kept : {"/BigR 100000000000000000000.0 ", "/BigI 9007199254740993 ",
                           "/Huge 340000000000000000000000000000000000000.0 ", "/Past64 -100000000000000000000.0 ",
                           "/Exact 0.1 "})
    EXPECT_NE(out.find(kept), std::string::npos) << kept;
  EXPECT_EQ(out.find("E-"), std::string::npos);
  EXPECT_NE(out.find("/A#20B#23#28 /x#20y#2Fz"), std::string::npos);
  EXPECT_NE(out.find(" 0 obj\r\n7\r\nendobj\r\n"), std::string::npos) << "an indirect integer";
  EXPECT_NE(out.find("/Gone null"), std::string::npos) << "a missing target names no other object";
  ASSERT_EQ(doc->GetReport().MissingReferences, std::vector<int32_t>{99});
  ExpectQpdfAccepts(out);
  // The escaped name reads back as it was.
  LoadedDoc back(out);
  const TznPDBaseObject* name = PageOf(back.Doc.get())->GetValue("A B#(");
  ASSERT_TRUE(name && name->IsName());
  EXPECT_EQ(static_cast<const TznPDName*>(name)->GetValue(), "x y/z");
  const TznPDBaseObject* tiny = PageOf(back.Doc.get())->GetValue("Tiny");
  ASSERT_TRUE(tiny && tiny->IsReal());
  EXPECT_DOUBLE_EQ(static_cast<const TznPDReal*>(tiny)->GetValue(), 0.000001);
}

TEST(Writer, ReferencesToReferencesNameTheObjectTheyLeadTo) {
  doctest_fixture::TestPdf pdf = doctest_fixture::OnePage();
  pdf.Objects[3] =
      "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /A 10 0 R /B 11 0 R /Loop 12 0 R /W [3 3 14 0 R] >>";
  pdf.Objects[10] = "11 0 R";
  pdf.Objects[11] = "<< /K 5 >>";
  pdf.Objects[12] = "13 0 R";
  pdf.Objects[13] = "12 0 R";
  pdf.Objects[14] = "15 0 R";
  pdf.Objects[15] = "600";
  for (bool incremental : {false, true}) {
    SCOPED_TRACE(incremental ? "incremental" : "full");
    LoadedDoc doc(pdf.Build());
    PageOf(doc.Doc.get())->Add("Touched", TznPDInteger::Create(1));
    const std::string out = doc.Save(incremental);
    ExpectQpdfAccepts(out);
    LoadedDoc back(out);
    TznPDDictionary* page = PageOf(back.Doc.get());
    const TznPDBaseObject* a = page->GetValue("A");
    ASSERT_TRUE(a && a->IsDictionary());
    EXPECT_EQ(a, page->GetValue("B")) << "both name the one dictionary";
    const TznPDBaseObject* k = static_cast<const TznPDDictionary*>(a)->GetValue("K");
    ASSERT_TRUE(k && k->IsInteger());
    EXPECT_EQ(static_cast<const TznPDInteger*>(k)->GetValue(), 5);
    auto* w = static_cast<TznPDArray*>(page->GetValue("W"));
    ASSERT_NE(w, nullptr);
    const TznPDBaseObject* width = w->GetItem(2);
    ASSERT_TRUE(width && width->IsInteger());
    EXPECT_EQ(static_cast<const TznPDInteger*>(width)->GetValue(), 600);
    const TznPDBaseObject* loop = page->GetValue("Loop");
    EXPECT_TRUE(!loop || loop->IsNull());
    if (!incremental) {
      // No object written is a bare reference (one that named itself).
      for (size_t at = out.find(" obj\r\n"); at != std::string::npos; at = out.find(" obj\r\n", at + 1)) {
        const size_t start = at + 6, end = out.find("\r\nendobj", start);
        const std::string body = out.substr(start, end == std::string::npos ? 0 : end - start);
        EXPECT_FALSE(body.size() > 2 && body.compare(body.size() - 2, 2, " R") == 0 &&
                     body.find_first_not_of("0123456789 R") == std::string::npos)
            << body;
      }
      ExpectQpdfClean(out);
    }
  }
}

TEST(Writer, LongReferenceChainsDoNotExhaustTheStack) {
  doctest_fixture::TestPdf pdf = doctest_fixture::OnePage();
  constexpr int kChain = 20000;
  pdf.Objects[1] = "<< /Type /Catalog /Pages 2 0 R /Chain 10 0 R >>";
  for (int n = 10; n < 10 + kChain; ++n) pdf.Objects[n] = "<< /Next " + std::to_string(n + 1) + " 0 R >>";
  LoadedDoc doc(pdf.Build());
  const std::string out = doc.Save();
  EXPECT_NE(out.find("trailer"), std::string::npos);
}

TEST(Writer, IncrementalSaveOfOneChangedPage) {
  const std::string source = doctest_fixture::OnePage().Build();
  LoadedDoc doc(source);
  PageOf(doc.Doc.get())->Add("Rotate", TznPDInteger::Create(90));
  const std::string out = doc.Save(true);
  ASSERT_EQ(out.compare(0, source.size(), source), 0) << "the source comes first, unchanged";
  const std::string update = out.substr(source.size());
  // Catalog, page tree and page are numbered from 5 in the order they are
  // reached; the content stream is not written again.
  EXPECT_NE(update.find("7 0 obj\r\n<</Type /Page /Parent 6 0 R /Contents 4 0 R /Rotate 90 >>"), std::string::npos)
      << update;
  EXPECT_NE(update.find("5 0 obj\r\n<</Type /Catalog /Pages 6 0 R >>"), std::string::npos) << update;
  EXPECT_EQ(update.find("stream"), std::string::npos);
  const size_t sx = source.rfind("startxref\n") + 10;
  EXPECT_NE(update.find("/Prev " + source.substr(sx, source.find('\n', sx) - sx)), std::string::npos);
  ExpectQpdfAccepts(out);
  LoadedDoc back(out);
  const TznPDBaseObject* rotate = PageOf(back.Doc.get())->GetValue("Rotate");
  ASSERT_TRUE(rotate && rotate->IsInteger());
  EXPECT_EQ(static_cast<const TznPDInteger*>(rotate)->GetValue(), 90);
}

TEST(Writer, IncrementalSaveWithNothingChangedKeepsTheSource) {
  const std::string source = doctest_fixture::OnePage().Build();
  LoadedDoc doc(source);
  EXPECT_EQ(doc.Save(true), source);
  EXPECT_TRUE(doc->GetReport().NothingChanged);
}

TEST(Writer, FileIDsKeepTheFirstAndRenewTheSecond) {
  doctest_fixture::TestPdf pdf = doctest_fixture::OnePage();
  LoadedDoc plain(pdf.Build());
  std::string a1, a2, b1, b2;
  LoadedDoc first(plain.Save());
  first->GetFileID(a1, a2);
  EXPECT_EQ(a1.size(), 32u);
  EXPECT_NE(a1, a2) << "random, not derived from a date";
  LoadedDoc second(first.Save());
  second->GetFileID(b1, b2);
  EXPECT_EQ(b1, a1);
  EXPECT_NE(b2, a2);
}

TEST(Writer, NewEncryptionRoundTrips) {
  struct Case {
    const char* name;
    TznPDFEncryptionLevel level;
    int32_t keyBytes;
    const char* entries;
  } cases[] = {
      {"40", el40Bit, 0, "/V 1 /R 2 /Length 40"},
      {"128", el128Bit, 0, "/V 2 /R 3 /Length 128"},
      // A revision 3 key of 56 bits is read with the length the file gives.
      {"56", el128Bit, 7, "/V 2 /R 3 /Length 56"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TznPDFEncryptionLevel level = c.level;
    doctest_fixture::TestPdf pdf = doctest_fixture::OnePage();
    // The title's last byte is PDFDocEncoding's bullet: written as UTF-16,
    // it stays a bullet.
    pdf.Objects[5] = "<< /Title (Clear title \\200) /Nested << /Deep [ (deep text) ] >> >>";
    pdf.TrailerExtra = "/Info 5 0 R";
    LoadedDoc doc(pdf.Build());
    auto settings = std::make_unique<TznEncryptionSettings>();
    settings->Enabled = true;
    settings->Level = level;
    settings->KeyLength = c.keyBytes;
    settings->UserPassword = "u";
    settings->OwnerPassword = "o";
    settings->UserPermissions = PermissionBit(AllowPrint);
    doc->SetEncryptionSettings(std::move(settings));
    const std::string out = doc.Save();
    EXPECT_EQ(out.find("Clear title"), std::string::npos);
    EXPECT_EQ(out.find("0 0 m 1 1 l"), std::string::npos) << "stream data is encrypted";
    EXPECT_NE(out.find(c.entries), std::string::npos);
    ExpectQpdfAccepts(out, "u");
    LoadedDoc back(out, "u");
    EXPECT_FALSE(back->HasOwnerAccess());
    TznPDDictionary* info = back->FindInfo();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->GetValue("Title") ? static_cast<const TznPDString*>(info->GetValue("Title"))->GetWideText()
                                      : std::u16string(),
              u"Clear title \u2022");
    auto* deep = static_cast<TznPDArray*>(static_cast<TznPDDictionary*>(info->GetValue("Nested"))->GetValue("Deep"));
    EXPECT_EQ(TextOf(deep->GetItem(0)), "deep text") << "nested strings use the object's key";
    LoadedDoc owner(out, "o");
    EXPECT_TRUE(owner->HasOwnerAccess());
  }
}

TEST(Writer, ResavingAnEncryptedFileKeepsItsPasswords) {
  const std::string source =
      testsupport::ReadFile(std::string(CORVANE_SOURCE_DIR) + "/engine/core/tests/data/encrypted/r3-rc4-128.pdf");
  LoadedDoc byUser(source, "user");
  const std::string out = byUser.Save();
  ExpectQpdfAccepts(out, "user");
  LoadedDoc owner(out, "owner");
  EXPECT_TRUE(owner->HasOwnerAccess()) << "the file's owner password still opens it";

  // Opened with the user password, its encryption cannot be changed.
  LoadedDoc again(source, "user");
  auto settings = std::make_unique<TznEncryptionSettings>();
  settings->Enabled = true;
  settings->UserPassword = "mine";
  again->SetEncryptionSettings(std::move(settings));
  EXPECT_THROW(again.Save(), ExSaveRefused);

  LoadedDoc incremental(source, "owner");
  PageOf(incremental.Doc.get())->Add("Rotate", TznPDInteger::Create(180));
  const std::string update = incremental.Save(true);
  ExpectQpdfAccepts(update, "user");
  LoadedDoc reread(update, "user");
  EXPECT_NE(PageOf(reread.Doc.get())->GetValue("Rotate"), nullptr);
}

}  // namespace
}  // namespace toolkit
