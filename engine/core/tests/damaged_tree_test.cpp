// Damaged page trees and cross-reference tables (tests/data/damaged): the
// document loader reads the pages other readers read, in their order, and
// every saving road of the engine (save, page copy, merge, row) writes all of
// them into a file whose tree the loader reads back the same way.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/CorvaneDocument.h"
#include "engine/core/CorvaneObjects.h"
#include "engine/core/CorvanePageCopy.h"
#include "engine/core/CorvanePageTree.h"
#include "engine/core/CorvaneRowWriter.h"
#include "engine/core/CorvaneSmartReader.h"
#include "engine/core/CorvaneSmartWriter.h"
#include "platform/PlatStreams.h"
#include "testing/TestSupport.h"

using namespace engine;

namespace {

std::string Fixture(const std::string& name) {
  std::ifstream file(std::string(CORVANE_TEST_DATA) + "/damaged/" + name, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), {});
}

// The page number each page shows ("(Page N) Tj" in its first content
// stream), in the order the loader reads the pages; -1 for a page without
// such text.
std::vector<int> ShownPages(const std::string& bytes) {
  TPDFDocument doc;
  if (doc.LoadFromBytes(bytes) != TPDFDocument::LoadOK) return {-99};
  std::vector<int> result;
  for (int32_t n = 1; n <= doc.PageTree->PageCount(); ++n) {
    TPDFDictionary* page = doc.PageTree->GetPage(n);
    TPDFObject* contents = page ? page->GetValue("Contents", true) : nullptr;
    if (auto* array = dynamic_cast<TPDFArray*>(contents))
      if (auto* ref = dynamic_cast<TPDFIndRef*>(array->ItemAt(0))) contents = ref->Resolve();
    auto* stream = dynamic_cast<TPDFStream*>(contents);
    const std::string text = stream ? stream->DecodedData() : "";
    const size_t at = text.find("(Page ");
    result.push_back(at == std::string::npos ? -1 : std::atoi(text.c_str() + at + 6));
  }
  return result;
}

// Pages below node, each Kids entry a reference to a Page or a Pages node
// whose Count is the number of pages below it, and each page's contents
// streams only.
int32_t SoundNode(TPDFDictionary* node, int depth) {
  auto* kids = dynamic_cast<TPDFArray*>(node->GetValue("Kids", true));
  EXPECT_NE(kids, nullptr);
  if (!kids || depth > 8) return 0;
  int32_t below = 0;
  for (TPDFObject* item : kids->Items()) {
    auto* ref = dynamic_cast<TPDFIndRef*>(item);
    auto* kid = ref ? dynamic_cast<TPDFDictionary*>(ref->Resolve()) : nullptr;
    EXPECT_NE(kid, nullptr) << "a Kids entry that names no dictionary";
    if (!kid) continue;
    if (kid->TypeName() != "Page") {
      EXPECT_EQ(kid->TypeName(), "Pages");
      below += SoundNode(kid, depth + 1);
      continue;
    }
    ++below;
    TPDFObject* contents = kid->GetValue("Contents", false);
    std::vector<TPDFObject*> entries{contents};
    if (auto* list = dynamic_cast<TPDFArray*>(kid->GetValue("Contents", true))) entries = list->Items();
    for (TPDFObject* c : entries) {
      auto* cref = dynamic_cast<TPDFIndRef*>(c);
      EXPECT_TRUE(!c || (cref && dynamic_cast<TPDFStream*>(cref->Resolve()))) << "a content entry that is no stream";
    }
  }
  EXPECT_EQ(node->GetInteger("Count", -1), below);
  return below;
}

void ExpectSoundTree(const std::string& bytes) {
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromBytes(bytes), TPDFDocument::LoadOK);
  EXPECT_EQ(SoundNode(doc.PageTree->Root(), 0), doc.PageTree->PageCount());
  // The loader mends Counts as it reads; the file as written is checked
  // by the object-at-a-time reader, which takes every Count as it stands.
  plat::TMemoryStream in;
  in.SetBytes(bytes);
  TSmartPDFReader reader(in);
  ASSERT_EQ(reader.Status, TSmartPDFReader::StatusReady);
  TSmartPDFDocument view(reader);
  EXPECT_TRUE(view.TreeHoldsFoundPages()) << "a node whose Count is not the pages below it";
  EXPECT_EQ(view.FoundPageCount(), doc.PageTree->PageCount());
}

std::string Saved(const std::string& in) {
  TPDFDocument doc;
  if (doc.LoadFromBytes(in) != TPDFDocument::LoadOK) return {};
  return doc.SaveToString();
}

int32_t Copied(const std::string& in, const std::string& range, std::string& out) {
  plat::TMemoryStream si, so;
  si.SetBytes(in);
  const int32_t code = SmartCopyPagesToStream(si, so, range);
  out = so.Bytes();
  return code;
}

int32_t Merged(const std::string& a, const std::string& b, std::string& out) {
  plat::TMemoryStream sa, sb, so;
  sa.SetBytes(a);
  sb.SetBytes(b);
  const int32_t code = SmartMergeStreams(sa, sb, so);
  out = so.Bytes();
  return code;
}

// The app's save of a row of documents, here the one input as a whole.
int32_t Rowed(const std::string& in, std::string& out) {
  plat::TMemoryStream si, so;
  si.SetBytes(in);
  const int32_t code = SmartWriteRow({{&si, 0, 0}}, so);
  out = so.Bytes();
  return code;
}

struct Case {
  const char* file;
  std::vector<int> pages;  // as qpdf and pdfinfo read them
  int32_t mended;          // content entries written as empty streams
};

const Case kCases[] = {
    // [4 0<A0> R 5 0 R]
    {"kids-byte-inside-reference.pdf", {1, 2}, 0},
    // [4 0 R 5 0 <F6> 6 0 R] /Count 3: the stray byte is passed over and
    // "5 0" read as the reference it was.
    {"kids-byte-between-references.pdf", {1, 2, 3}, 0},
    // Page 3 lost its Type: a leaf without Kids is a page.
    {"leaf-without-type.pdf", {1, 2, 3, 4, 5}, 0},
    // Page 2's Type reads /Pa<E7>e: a leaf that names no other kind is a page.
    {"leaf-type-damaged.pdf", {1, 2, 3, 4}, 0},
    // Page 1's table offset points into the Kids array of the page tree: the
    // tree's text is not cut there, and page 1 is found by its header.
    {"xref-offset-inside-page-tree.pdf", {1, 2, 3, 4, 5, 6}, 0},
    // Page 1's second content stream cannot be found: it is written empty.
    {"content-header-lost.pdf", {1, 2}, 1},
    // Kids that name their own node and the catalog: neither is written.
    {"kids-loop-and-catalog.pdf", {1, 2}, 0},
    // A tree that leads nowhere, and pages whose Type was damaged: the
    // rebuilt list takes the dictionaries with a MediaBox and no Kids.
    {"tree-lost-page-type-damaged.pdf", {1, 2}, 0},
    // [4 0 R ) 5 0 R], [4 0 R } 5 0 R x}y 6 0 R], [4 0 R >> 5 0 R]: only
    // "]" ends an array; closing tokens that close nothing are passed over.
    {"kids-paren-between-references.pdf", {1, 2}, 0},
    {"kids-brace-between-references.pdf", {1, 2, 3}, 0},
    {"kids-dict-close-between-references.pdf", {1, 2}, 0},
    // [4 0 R 4 0 5 0 5 0 4 0]: numbers that lost their R name each page once.
    {"kids-bare-pairs-repeated.pdf", {1, 2}, 0},
    // A ")" after each of 18 references, and 17 ")" then 20 runs of stray
    // words, bytes and ">>" between references: no count of stray tokens
    // ends an array, and the root's Resources after Kids are kept.
    {"kids-paren-after-each-reference.pdf", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}, 0},
    {"kids-many-strays-after-first.pdf", {1, 2, 3}, 0},
    // [4 0 R obj 5 0 R]: "obj" after no two numbers is a stray word.
    {"kids-obj-between-references.pdf", {1, 2}, 0},
    // The object stream holding the pages has a free entry, an entry that
    // puts it inside itself, or one in a chain of object streams: it is
    // read where its header stands.
    {"objstm-entry-free.pdf", {1, 2}, 0},
    {"objstm-entry-inside-itself.pdf", {1, 2}, 0},
    {"objstm-entry-chain.pdf", {1, 2}, 0},
    // [4 0 R stream 5 0 R], [4 0 R endobj 5 0 R]: keywords before the
    // array's "]" are stray; [4 0 R 5 obj 5 0 R]: "5 obj" names no page.
    {"kids-stream-between-references.pdf", {1, 2}, 0},
    {"kids-endobj-between-references.pdf", {1, 2}, 0},
    {"kids-number-obj-between-references.pdf", {1, 2}, 0},
    // Page 3's table line has the kind byte "N": it is found at its header.
    {"xref-kind-byte-damaged.pdf", {1, 2, 3, 4, 5, 6}, 0},
};

TEST(DamagedTree, EveryRoadWritesThePagesOtherReadersRead) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.file);
    const std::string in = Fixture(c.file);
    ASSERT_FALSE(in.empty());
    ASSERT_EQ(ShownPages(in), c.pages);
    const int n = static_cast<int>(c.pages.size());

    const std::string saved = Saved(in);
    EXPECT_EQ(ShownPages(saved), c.pages);
    ExpectSoundTree(saved);

    std::string copy;
    ASSERT_EQ(Copied(in, "1-" + std::to_string(n), copy), kSmartErrorNone);
    EXPECT_EQ(SmartLastMendedContents(), c.mended);
    EXPECT_EQ(ShownPages(copy), c.pages);
    ExpectSoundTree(copy);
    // One page at a time, as the split does.
    for (int p = 1; p <= n; ++p) {
      SCOPED_TRACE(p);
      ASSERT_EQ(Copied(in, std::to_string(p), copy), kSmartErrorNone);
      EXPECT_EQ(ShownPages(copy), std::vector<int>{c.pages[static_cast<size_t>(p - 1)]});
    }

    std::string merged;
    ASSERT_EQ(Merged(in, in, merged), kSmartErrorNone);
    EXPECT_EQ(SmartLastMendedContents(), 2 * c.mended);
    std::vector<int> twice = c.pages;
    twice.insert(twice.end(), c.pages.begin(), c.pages.end());
    EXPECT_EQ(ShownPages(merged), twice);
    ExpectSoundTree(merged);

    std::string row;
    ASSERT_EQ(Rowed(in, row), kSmartErrorNone);
    EXPECT_EQ(ShownPages(row), c.pages);
    ExpectSoundTree(row);
  }
}

// How Kids entries read: references and dictionaries as they stand, a pair
// of whole numbers (or one) as the reference it lost its "R" from, anything
// else passed over; the parser skips stray bytes and words inside an array.
TEST(DamagedTree, KidsEntries) {
  struct KidsCase {
    const char* text;
    std::vector<int32_t> numbers;  // 0: a dictionary held directly
    bool damaged;
  };
  const KidsCase cases[] = {
      {"[3 0 R 4 0 R]", {3, 4}, false},
      {"[3 0 R 4 0 \xF6 5 0 R]", {3, 4, 5}, true},
      {"[3 0\xA0 R 4 0 R]", {3, 4}, true},
      {"[3 0 R xyz 4 1 R]", {3, 4}, false},
      {"[3 0 R 4 0 5 0 R]", {3, 4, 5}, true},
      {"[3 0 R (junk) /Name 2.5 7 0 R]", {3, 7}, true},
      {"[<< /Type /Page >> 3 0 R -1 0 9 99999 5 0 R]", {0, 3, 9, 99999, 5}, true},
      // A stray byte in place of a blank: the reference after it is kept,
      // and "11\xAE0 R" reads as 11 0 R, "71 \xA0 R" as 71 0 R.
      {"[19 0 R\xF6" "23 0 R]", {19, 23}, false},
      {"[11\xAE" "0 R 1 0 R]", {11, 1}, true},
      {"[71 \xA0 R]", {71}, true},
      // Closing tokens that close nothing, alone or inside a word.
      {"[3 0 R ) 6 0 R]", {3, 6}, false},
      {"[3 0 R } 6 0 R]", {3, 6}, false},
      {"[3 0 R >> 6 0 R]", {3, 6}, false},
      {"[3 0 R a}b x)y 6 0 R > 7 0 R]", {3, 6, 7}, false},
      // A bare pair names its object once; references stay as they stand.
      {"[3 0 3 0 4 0 3 0 4 0]", {3, 4}, true},
      {"[3 0 R 3 0 R 3 0]", {3, 3, 3}, true},
  };
  for (const KidsCase& c : cases) {
    SCOPED_TRACE(c.text);
    TPDFStructure s;
    auto* kids = dynamic_cast<TPDFArray*>(s.ParseText(c.text));
    ASSERT_NE(kids, nullptr);
    bool damaged = false;
    std::vector<int32_t> numbers;
    for (const TPDFKidEntry& e : PDFKidEntries(kids, &damaged)) numbers.push_back(e.Number);
    EXPECT_EQ(numbers, c.numbers);
    EXPECT_EQ(damaged, c.damaged);
  }
  // A word that ends an object's text ends the array there only when the
  // array's "]" comes after the next object's header; before it, the word
  // is stray. One number and "obj" name no page.
  TPDFStructure s;
  size_t consumed = 0;
  for (const auto& [text, count] : {std::pair<const char*, int32_t>{"[3 0 R endobj\n4 0 obj [1]", 1},
                                    {"[3 0 R endobj 4 0 R]", 2}, {"[3 0 R stream 4 0 R]", 2},
                                    {"[3 0 R 4 obj 4 0 R]", 2}}) {
    SCOPED_TRACE(text);
    auto* cut = dynamic_cast<TPDFArray*>(s.ParseTextEx(text, consumed));
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(cut->Count(), count);
  }
  // A ">>" inside an array closes nothing; the dictionary ends at its own.
  auto* node = dynamic_cast<TPDFDictionary*>(s.ParseText("<< /Kids [3 0 R >> 6 0 R] /Count 2 >>"));
  ASSERT_NE(node, nullptr);
  auto* kids = dynamic_cast<TPDFArray*>(node->GetValue("Kids", false));
  ASSERT_NE(kids, nullptr);
  EXPECT_EQ(kids->Count(), 2);
  EXPECT_EQ(node->GetInteger("Count", -1), 2);
  // An array that lost its "]" still ends where the object's text does.
  node = dynamic_cast<TPDFDictionary*>(s.ParseText("<< /Kids [3 0 R >> endobj 4 0 obj << /A 1 >>"));
  ASSERT_NE(node, nullptr);
  kids = dynamic_cast<TPDFArray*>(node->GetValue("Kids", false));
  ASSERT_NE(kids, nullptr);
  EXPECT_EQ(kids->Count(), 1);
}

// Two pages (objects 3 and 4) and a node holding page 3 (object 7) under a
// root whose Kids are as given.
std::string KidsFile(const std::string& kids) {
  return testsupport::AssemblePDF({"<< /Type /Catalog /Pages 2 0 R >>",
                                   "<< /Type /Pages /Kids [" + kids + "] /Count 2 /MediaBox [0 0 200 200] >>",
                                   "<< /Type /Page /Parent 2 0 R /Contents 5 0 R >>",
                                   "<< /Type /Page /Parent 2 0 R /Contents 6 0 R >>",
                                   "<< /Length 17 >>\nstream\nBT (Page 1) Tj ET\nendstream",
                                   "<< /Length 17 >>\nstream\nBT (Page 2) Tj ET\nendstream",
                                   "<< /Type /Pages /Parent 2 0 R /Kids [3 0 R] /Count 1 >>"});
}

// Numbers that lost their R are read as a reference once per object they
// name, and not where the walk already reached that object; references the
// file repeats stay. Every road reads and writes the same list.
TEST(DamagedTree, BareNumbersNameEachPageOnce) {
  std::string many;
  for (int i = 0; i < 400000; ++i) many += "3 0 ";
  const struct {
    std::string kids;
    std::vector<int> pages;
  } cases[] = {
      {"3 0 R 4 0 R 3 0 R", {1, 2, 1}},
      {"3 0 R 3 0 4 0 4 0 3 0 R", {1, 2, 1}},
      {"3 0 4 0 3 0 R", {1, 2, 1}},
      {"7 0 R 3 0 4 0", {1, 2}},
      {"7 0 7 0 3 0", {1}},
      {many, {1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kids.substr(0, 40));
    const std::string in = KidsFile(c.kids);
    EXPECT_EQ(ShownPages(in), c.pages);
    EXPECT_EQ(ShownPages(Saved(in)), c.pages);
    const std::string range = "1-" + std::to_string(c.pages.size());
    std::string copy, merged;
    ASSERT_EQ(Copied(in, range, copy), kSmartErrorNone);
    EXPECT_EQ(ShownPages(copy), c.pages);
    ASSERT_EQ(Merged(in, in, merged), kSmartErrorNone);
    std::vector<int> twice = c.pages;
    twice.insert(twice.end(), c.pages.begin(), c.pages.end());
    EXPECT_EQ(ShownPages(merged), twice);
    // The row writer takes each page of an input once.
    std::vector<int> once;
    for (int p : c.pages)
      if (std::find(once.begin(), once.end(), p) == once.end()) once.push_back(p);
    std::string row;
    ASSERT_EQ(Rowed(in, row), kSmartErrorNone);
    EXPECT_EQ(ShownPages(row), once);
  }
}

// Kids damaged at scale (generated): a stray token after each of 2,000
// references, and 50 stray tokens of each kind after the first reference.
// Every road reads and writes every page, and a root that lost its Count
// (or says a wrong one) is written counting the pages below it.
TEST(DamagedTree, ManyStrayTokensAndLostCounts) {
  auto file = [](int pages, const std::string& kidsText, const std::string& count) {
    std::vector<std::string> objs{"<< /Type /Catalog /Pages 2 0 R >>",
                                  "<< /Type /Pages /Kids [" + kidsText + "]" + count + " /MediaBox [0 0 200 200] >>"};
    for (int i = 0; i < pages; ++i)
      objs.push_back("<< /Type /Page /Parent 2 0 R /Contents " + std::to_string(3 + pages + i) + " 0 R >>");
    for (int i = 0; i < pages; ++i) {
      const std::string ops = "BT (Page " + std::to_string(i + 1) + ") Tj ET";
      objs.push_back("<< /Length " + std::to_string(ops.size()) + " >>\nstream\n" + ops + "\nendstream");
    }
    return testsupport::AssemblePDF(objs);
  };
  auto refs = [](int pages, const std::string& after, int firstTimes, int times) {
    std::string text;
    for (int i = 0; i < pages; ++i) {
      text += " " + std::to_string(3 + i) + " 0 R";
      for (int k = 0; k < (i == 0 ? firstTimes : times); ++k) text += after;
    }
    return text;
  };
  struct Big {
    int pages;
    std::string kids, count;
  };
  const Big cases[] = {
      {2000, refs(2000, " )", 1, 1), " /Count 2000"},
      {3, refs(3, " )", 50, 0), " /Count 3"},
      {3, refs(3, " \xF6", 50, 0), " /Count 3"},
      {3, refs(3, " word", 50, 0), " /Count 3"},
      {3, refs(3, " >>", 50, 0), " /Count 3"},
      {3, refs(3, " obj", 50, 0), " /Count 3"},
      {3, refs(3, "", 0, 0), ""},
      {3, refs(3, "", 0, 0), " /Count 1"},
      {3, refs(3, "", 0, 0), " /Count (three)"},
  };
  for (const Big& c : cases) {
    SCOPED_TRACE(c.kids.substr(0, 40) + c.count);
    const std::string in = file(c.pages, c.kids, c.count);
    std::vector<int> pages;
    for (int p = 1; p <= c.pages; ++p) pages.push_back(p);
    ASSERT_EQ(ShownPages(in), pages);
    const std::string saved = Saved(in);
    EXPECT_EQ(ShownPages(saved), pages);
    ExpectSoundTree(saved);
    std::string copy, merged, row;
    ASSERT_EQ(Copied(in, "1-" + std::to_string(c.pages), copy), kSmartErrorNone);
    EXPECT_EQ(ShownPages(copy), pages);
    ExpectSoundTree(copy);
    ASSERT_EQ(Merged(in, in, merged), kSmartErrorNone);
    EXPECT_EQ(ShownPages(merged).size(), 2 * pages.size());
    ExpectSoundTree(merged);
    ASSERT_EQ(Rowed(in, row), kSmartErrorNone);
    EXPECT_EQ(ShownPages(row), pages);
    ExpectSoundTree(row);
  }
}

}  // namespace

namespace {

// Each page's media box and inherited Rotate as the loader reads them, and
// whether the font its root's resources name reaches it; every page's
// Parent chain must end at the root.
struct TInherited {
  double Width = 0, Height = 0;
  int32_t Rotate = -1;
  bool Font = false;
  bool operator==(const TInherited&) const = default;
};

void PrintTo(const TInherited& I, std::ostream* Out) {
  *Out << I.Width << " x " << I.Height << " turned " << I.Rotate << (I.Font ? " with" : " without") << " the font";
}

std::vector<TInherited> Inherited(const std::string& bytes) {
  TPDFDocument doc;
  if (doc.LoadFromBytes(bytes) != TPDFDocument::LoadOK) return {};
  std::vector<TInherited> out;
  for (int32_t n = 1; n <= doc.PageTree->PageCount(); ++n) {
    doc.PageTree->SelectPage(n);
    TPDFDictionary* page = doc.PageTree->CurrentPage();
    TInherited i;
    i.Width = doc.PageTree->PageWidth();
    i.Height = doc.PageTree->PageHeight();
    i.Rotate = doc.CurrentPageRotation();
    auto* resources = dynamic_cast<TPDFDictionary*>(doc.InheritedValue(page, "Resources"));
    auto* fonts = resources ? dynamic_cast<TPDFDictionary*>(resources->GetValue("Font", true)) : nullptr;
    i.Font = fonts && fonts->GetValue("F1", true);
    out.push_back(i);
    std::vector<const TPDFDictionary*> chain;
    for (auto* d = page; d && d != doc.PageTree->Root(); d = dynamic_cast<TPDFDictionary*>(d->GetValue("Parent", true))) {
      EXPECT_EQ(std::find(chain.begin(), chain.end(), d), chain.end()) << "page " << n << "'s Parent chain loops";
      if (std::find(chain.begin(), chain.end(), d) != chain.end()) break;
      chain.push_back(d);
    }
  }
  return out;
}

}  // namespace

// A page whose Parent is itself, and a page under a node whose Parent names
// a node that names it back: both inherit the root's media box, Rotate and
// resources along the path the walk reached them by, as other readers take
// them (the node outside the tree, with a box of its own, gives nothing).
// Every road writes pages whose Parent chains end at the root.
TEST(DamagedTree, LoopingParentsInheritAlongThePathTheyWereReachedBy) {
  const std::string text = "BT /F1 12 Tf 20 20 Td (Page 1) Tj ET";
  const std::string in = testsupport::AssemblePDF(
      {"<< /Type /Catalog /Pages 2 0 R >>",
       "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 2 /MediaBox [0 0 200 200] /Rotate 90 "
       "/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> >>",
       "<< /Type /Page /Parent 3 0 R /Contents 5 0 R >>",
       "<< /Type /Page /Parent 6 0 R /Contents 5 0 R >>",
       "<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text + "\nendstream",
       "<< /Type /Pages /Parent 7 0 R /Kids [4 0 R] /Count 1 >>",
       "<< /Type /Pages /Parent 6 0 R /Kids [] /Count 0 /MediaBox [0 0 500 500] /Rotate 0 >>"});
  const std::vector<TInherited> want(2, TInherited{200, 200, 90, true});
  EXPECT_EQ(Inherited(in), want);
  EXPECT_EQ(Inherited(Saved(in)), want);
  std::string copy, merged, row;
  ASSERT_EQ(Copied(in, "1-2", copy), kSmartErrorNone);
  EXPECT_EQ(Inherited(copy), want);
  for (const char* page : {"1", "2"}) {
    SCOPED_TRACE(page);
    ASSERT_EQ(Copied(in, page, copy), kSmartErrorNone);
    EXPECT_EQ(Inherited(copy), std::vector<TInherited>(1, want[0]));
  }
  ASSERT_EQ(Merged(in, in, merged), kSmartErrorNone);
  EXPECT_EQ(Inherited(merged), std::vector<TInherited>(4, want[0]));
  ASSERT_EQ(Rowed(in, row), kSmartErrorNone);
  EXPECT_EQ(Inherited(row), want);
}
