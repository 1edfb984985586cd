// A page copy carries the navigation that leads to its pages (outline items,
// named destinations, fields, structure elements); the row writer, given the
// file's whole navigation beside such pages, writes it back whole.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/core/CorvanePageCopy.h"
#include "engine/core/CorvaneRowWriter.h"
#include "engine/core/CorvaneSmartWriter.h"
#include "platform/PlatStreams.h"
#include "smart_pdf_fixture.h"
#include "testing/TestSupport.h"

namespace {

using namespace engine;
using smartfix::BuildPdf;
using smartfix::Opened;
using V = std::vector<std::string>;

// Three tagged pages (/No 1..3). The outline: a heading over items for
// pages 1 (explicit) and 2 (a GoTo of the name tree's "two"), then an item
// for page 3 (the Dests dictionary's "three"). Fields a (page 1) and b
// (page 2), and c without widgets. Elements 53, 54, 55 hold the content of
// pages 1, 2, 3 under one Document element; the link on page 3 is 55's.
std::string Tagged(const std::string& outlineNext = "", const std::string& elementParent = "51 0 R") {
  const std::string marked = "/P << /MCID 0 >> BDC EMC";
  return BuildPdf(
      {
          {1, "<< /Type /Catalog /Pages 2 0 R /Outlines 20 0 R /Names << /Dests 30 0 R >> /Dests 31 0 R "
              "/AcroForm 40 0 R /StructTreeRoot 50 0 R /MarkInfo << /Marked true >> >>"},
          {2, "<< /Type /Pages /Kids [ 3 0 R 4 0 R 5 0 R ] /Count 3 /MediaBox [ 0 0 200 200 ] >>"},
          {3, "<< /Type /Page /Parent 2 0 R /No 1 /Contents 6 0 R /StructParents 0 /Annots [ 41 0 R ] >>"},
          {4, "<< /Type /Page /Parent 2 0 R /No 2 /Contents 6 0 R /StructParents 1 /Annots [ 42 0 R ] >>"},
          {5, "<< /Type /Page /Parent 2 0 R /No 3 /Contents 6 0 R /StructParents 2 /Annots [ 43 0 R ] >>"},
          {6, "<< /Length " + std::to_string(marked.size()) + " >>\nstream\n" + marked + "\nendstream"},
          {20, "<< /Type /Outlines /First 21 0 R /Last 24 0 R /Count 4 >>"},
          {21, "<< /Title (Chapter) /Parent 20 0 R /First 22 0 R /Last 23 0 R /Count 2 /Next 24 0 R >>"},
          {22, "<< /Title (p1) /Parent 21 0 R /Next 23 0 R /Dest [ 3 0 R /Fit ] /SE 53 0 R >>"},
          {23, "<< /Title (p2) /Parent 21 0 R /Prev 22 0 R /A << /S /GoTo /D (two) >> " + outlineNext + " >>"},
          {24, "<< /Title (p3) /Parent 20 0 R /Prev 21 0 R /Dest /three >>"},
          {30, "<< /Names [ (one) [ 3 0 R /Fit ] (two) [ 4 0 R /Fit ] ] >>"},
          {31, "<< /three [ 5 0 R /Fit ] >>"},
          {40, "<< /Fields [ 44 0 R 45 0 R 46 0 R ] /CO [ 44 0 R 45 0 R ] /DA (/Helv 0 Tf 0 g) >>"},
          {41, "<< /Type /Annot /Subtype /Widget /Rect [ 0 0 10 10 ] /Parent 44 0 R /P 3 0 R /StructParent 3 >>"},
          {42, "<< /Type /Annot /Subtype /Widget /Rect [ 0 0 10 10 ] /Parent 45 0 R >>"},
          {43, "<< /Type /Annot /Subtype /Link /Rect [ 0 0 10 10 ] /Dest [ 3 0 R /Fit ] /StructParent 4 >>"},
          {44, "<< /FT /Tx /T (a) /Kids [ 41 0 R ] >>"},
          {45, "<< /FT /Tx /T (b) /Kids [ 42 0 R ] >>"},
          {46, "<< /FT /Tx /T (c) >>"},
          {50, "<< /Type /StructTreeRoot /K [ 51 0 R ] /ParentTree 52 0 R /ParentTreeNextKey 5 /IDTree 56 0 R >>"},
          {51, "<< /Type /StructElem /S /Document /P 50 0 R /K [ 53 0 R 54 0 R 55 0 R ] >>"},
          // Page 2's entry is an array object of its own.
          {52, "<< /Nums [ 0 [ 53 0 R ] 1 57 0 R 2 [ 55 0 R ] 3 53 0 R 4 55 0 R ] >>"},
          {53, "<< /Type /StructElem /S /P /P " + elementParent + " /Pg 3 0 R /K [ 0 << /Type /OBJR /Obj 41 0 R >> ] "
               "/ID (e1) >>"},
          {54, "<< /Type /StructElem /S /P /P 51 0 R /Pg 4 0 R /K 0 /ID (e2) /Ref [ 53 0 R ] >>"},
          {55, "<< /Type /StructElem /S /Link /P 51 0 R /Pg 5 0 R /K [ 0 << /Type /OBJR /Obj 43 0 R >> ] /ID (e3) >>"},
          {56, "<< /Names [ (e1) 53 0 R (e2) 54 0 R (e3) 55 0 R ] >>"},
          {57, "[ 54 0 R ]"},
      },
      "/ID [ <0A0B> <0A0B> ]");
}

std::string Copy(const std::string& pdf, const std::string& range, bool whole = false) {
  plat::TMemoryStream in, out;
  in.SetBytes(pdf);
  EXPECT_EQ(SmartCopyPagesToStream(in, out, range, {}, {}, nullptr, whole), kSmartErrorNone);
  return out.Bytes();
}

// What a written file's navigation shows, read from its catalog on.
struct TNavigation {
  V Outline;    // titles, kids indented, as First/Next link them
  V Names;      // the name tree's keys, then the Dests dictionary's as "/name"
  V Fields;     // the form's top fields by T
  V Elements;   // the structure below the root: "S:No" (the page its Pg names)
  V Keys;       // the parent tree's keys
  int Objects = 0;
};

class TReader {
 public:
  explicit TReader(const std::string& bytes) : O_(bytes) {}

  TNavigation Read() {
    TNavigation n;
    TPDFIndRef* rootRef = O_.reader->TrailerReference("Root");
    TPDFDictionary* root = rootRef ? O_.Dict(rootRef->ObjectNumber) : nullptr;
    if (!root) return n;
    if (TPDFDictionary* outlines = Dict(root->GetValue("Outlines", false)))
      Items(outlines->GetValue("First", false), "", n.Outline, 0);
    if (TPDFDictionary* names = Dict(root->GetValue("Names", false)))
      if (TPDFDictionary* tree = Dict(names->GetValue("Dests", false)))
        if (auto* list = dynamic_cast<TPDFArray*>(Resolve(tree->GetValue("Names", false))))
          for (int32_t i = 0; i + 1 < list->Count(); i += 2)
            if (auto* key = dynamic_cast<TPDFString*>(list->ItemAt(i))) n.Names.push_back(key->Value());
    if (TPDFDictionary* dests = Dict(root->GetValue("Dests", false)))
      for (const TPDFDictEntry& e : dests->Entries()) n.Names.push_back("/" + e.Key->Value());
    if (TPDFDictionary* form = Dict(root->GetValue("AcroForm", false)))
      if (auto* fields = dynamic_cast<TPDFArray*>(Resolve(form->GetValue("Fields", false))))
        for (TPDFObject* item : fields->Items())
          if (TPDFDictionary* field = Dict(item))
            if (auto* t = dynamic_cast<TPDFString*>(field->GetValue("T", false))) n.Fields.push_back(t->Value());
    if (TPDFDictionary* tree = Dict(root->GetValue("StructTreeRoot", false))) {
      Elements(tree->GetValue("K", false), n.Elements, 0);
      if (TPDFDictionary* parents = Dict(tree->GetValue("ParentTree", false)))
        if (auto* nums = dynamic_cast<TPDFArray*>(Resolve(parents->GetValue("Nums", false))))
          for (int32_t i = 0; i + 1 < nums->Count(); i += 2)
            if (auto* key = dynamic_cast<TPDFNumeric*>(nums->ItemAt(i))) n.Keys.push_back(std::to_string(key->AsInteger()));
    }
    for (int32_t i = 1; i <= O_.reader->HighestObjectNumber(); ++i)
      if (O_.reader->GetObject(i, nullptr)) ++n.Objects;
    return n;
  }

 private:
  TPDFObject* Resolve(TPDFObject* v) {
    auto* ref = dynamic_cast<TPDFIndRef*>(v);
    return ref ? O_.reader->GetObject(ref->ObjectNumber, nullptr) : v;
  }
  TPDFDictionary* Dict(TPDFObject* v) { return dynamic_cast<TPDFDictionary*>(Resolve(v)); }

  void Items(TPDFObject* first, const std::string& indent, V& out, int depth) {
    std::unordered_set<TPDFDictionary*> seen;
    for (TPDFDictionary* item = Dict(first); item && depth < 8 && seen.insert(item).second;
         item = Dict(item->GetValue("Next", false))) {
      auto* title = dynamic_cast<TPDFString*>(item->GetValue("Title", false));
      out.push_back(indent + (title ? title->Value() : "?"));
      Items(item->GetValue("First", false), indent + "  ", out, depth + 1);
    }
  }

  void Elements(TPDFObject* k, V& out, int depth) {
    TPDFObject* value = Resolve(k);
    if (auto* list = dynamic_cast<TPDFArray*>(value)) {
      for (TPDFObject* item : list->Items()) Elements(item, out, depth);
      return;
    }
    TPDFDictionary* element = dynamic_cast<TPDFDictionary*>(value);
    if (!element || depth > 8 || element->TypeName() == "OBJR") return;
    auto* s = dynamic_cast<TPDFName*>(element->GetValue("S", false));
    if (!s) return;
    TPDFDictionary* page = Dict(element->GetValue("Pg", false));
    out.push_back(s->Value() + ":" + std::to_string(page ? page->GetInteger("No", 0) : 0));
    Elements(element->GetValue("K", false), out, depth + 1);
  }

  Opened O_;
};

TNavigation Navigation(const std::string& bytes) { return TReader(bytes).Read(); }

// qpdf's word on a file (empty when it reads it cleanly or is not installed).
std::string QpdfComplaints(const std::string& bytes) {
  if (!testsupport::HaveTool("qpdf")) return "";
  char path[] = "/tmp/copy_navigation_XXXXXX";
  const int fd = ::mkstemp(path);
  if (fd < 0) return "no temporary file";
  ::close(fd);
  std::ofstream(path, std::ios::binary) << bytes;
  const auto run = testsupport::RunCommand("qpdf --check " + testsupport::Quote(path) + " 2>&1");
  ::unlink(path);
  return run.status == 0 ? "" : run.out;
}

const V kWholeOutline{"Chapter", "  p1", "  p2", "p3"};
const V kWholeElements{"Document:0", "P:1", "P:2", "Link:3"};

TEST(CopyNavigation, APageCarriesTheNavigationThatLeadsToItAndNoMore) {
  const std::string source = Tagged();
  struct TCase {
    const char* Name;
    std::string Range;
    bool Whole;
    TNavigation Expected;
  } cases[] = {
      // The heading stays over the item of the page; an item without a
      // destination leads nowhere by itself.
      {"page 1", "1", false, {V{"Chapter", "  p1"}, V{"one"}, V{"a"}, V{"Document:0", "P:1"}, V{"0", "3"}}},
      {"page 2", "2", false, {V{"Chapter", "  p2"}, V{"two"}, V{"b"}, V{"Document:0", "P:2"}, V{"1"}}},
      // No field has a widget on page 3: the copy has no form.
      {"page 3", "3", false, {V{"p3"}, V{"/three"}, V{}, V{"Document:0", "Link:3"}, V{"2", "4"}}},
      {"pages 3 and 1", "3,1", false,
       {V{"Chapter", "  p1", "p3"}, V{"one", "/three"}, V{"a"}, V{"Document:0", "P:1", "Link:3"}, V{"0", "2", "3", "4"}}},
      // Every page, or the file's whole navigation asked for: all of it.
      {"every page", "1-3", false,
       {kWholeOutline, V{"one", "two", "/three"}, V{"a", "b", "c"}, kWholeElements, V{"0", "1", "2", "3", "4"}}},
      {"whole navigation", "2", true,
       {kWholeOutline, V{"one", "two", "/three"}, V{"a", "b", "c"}, kWholeElements, V{"0", "1", "2", "3", "4"}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string bytes = Copy(source, c.Range, c.Whole);
    const TNavigation n = Navigation(bytes);
    EXPECT_EQ(n.Outline, c.Expected.Outline);
    EXPECT_EQ(n.Names, c.Expected.Names);
    EXPECT_EQ(n.Fields, c.Expected.Fields);
    EXPECT_EQ(n.Elements, c.Expected.Elements);
    EXPECT_EQ(n.Keys, c.Expected.Keys);
    EXPECT_EQ(QpdfComplaints(bytes), "");
  }
  // The elements, fields and items of the other pages are not in the file.
  const std::string page2 = Copy(source, "2");
  Opened o(page2);
  for (int n : {22, 24, 44, 46, 53, 55, 56}) EXPECT_EQ(o.reader->GetObject(n, nullptr), nullptr) << n;
  EXPECT_LT(Navigation(page2).Objects, Navigation(Copy(source, "2", true)).Objects);
}

TEST(CopyNavigation, CyclesInTheFilesTreesEndTheWalks) {
  struct TCase {
    const char* Name;
    std::string Source;
  } cases[] = {
      {"an outline item whose Next leads back to its heading", Tagged("/Next 21 0 R")},
      {"elements that are each other's parent", Tagged("", "54 0 R")},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    for (const char* range : {"1", "2", "3"}) {
      const std::string bytes = Copy(c.Source, range);
      EXPECT_FALSE(Navigation(bytes).Outline.empty());
      EXPECT_EQ(QpdfComplaints(bytes), "");
    }
  }
}

// The row writer takes each file's navigation from the copy that carries
// it whole, so pages that carry only their own part of it join back into
// the whole outline, names, form and structure tree.
TEST(CopyNavigation, ARowOfSuchPagesKeepsTheFilesNavigationWhole) {
  const std::string source = Tagged();
  const std::string whole = Copy(source, "1", true);
  struct TCase {
    const char* Name;
    std::vector<int> Pages;
    TNavigation Expected;
  } cases[] = {
      {"every page, reordered", {3, 1, 2},
       {kWholeOutline, V{"one", "two", "/three"}, V{"a", "b", "c"}, kWholeElements, V{"0", "1", "2", "3", "4"}}},
      // What leads only to page 2 goes with it: its outline item, name,
      // field, and structure element with its parent-tree entry.
      {"page 2 gone", {1, 3},
       {V{"Chapter", "  p1", "p3"}, V{"one", "/three"}, V{"a", "c"}, V{"Document:0", "P:1", "Link:3"},
        V{"0", "2", "3", "4"}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<plat::TMemoryStream> streams(c.Pages.size());
    plat::TMemoryStream navigation, out;
    navigation.SetBytes(whole);
    std::vector<TSmartRowPage> pages;
    for (size_t i = 0; i < c.Pages.size(); ++i) {
      streams[i].SetBytes(Copy(source, std::to_string(c.Pages[i])));
      pages.push_back({&streams[i], c.Pages[i], 3, false, 7, &navigation});
    }
    ASSERT_EQ(SmartWriteRow(pages, out), kSmartErrorNone);
    const TNavigation n = Navigation(out.Bytes());
    EXPECT_EQ(n.Outline, c.Expected.Outline);
    EXPECT_EQ(n.Names, c.Expected.Names);
    EXPECT_EQ(n.Fields, c.Expected.Fields);
    EXPECT_EQ(n.Elements, c.Expected.Elements);
    EXPECT_EQ(n.Keys, c.Expected.Keys);
    EXPECT_EQ(QpdfComplaints(out.Bytes()), "");
  }
}

}  // namespace
