// Documents that grow one thing of the catalog with their pages (article
// threads, named destinations, forms, structure trees, outlines, links,
// labels, attachments), split page by page as the workspace opens them and
// written back as a row: each page's document carries only what leads to
// its own page, and the saved row holds each thread, field, structure
// element, destination and outline item once, on the pages it keeps.
// The documents come from the benchmarks' generator
// (scripts/bench/catalog_axes.py): page i (0-based) is object 3 + 2i and
// draws "% page i+1".
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/core/CorvaneObjects.h"
#include "engine/core/CorvanePageLabels.h"
#include "engine/core/CorvaneRowWriter.h"
#include "engine/core/CorvaneSmartReader.h"
#include "engine/core/CorvaneSmartWriter.h"
#include "engine/core/CorvaneUnicode.h"
#include "engine/facade/Corvane.h"
#include "engine/facade/CorvaneCopySession.h"
#include "platform/PlatStreams.h"
#include "testing/TestSupport.h"

namespace {

using namespace engine;
namespace fs = std::filesystem;

TPDFDictionary* AsDict(TPDFObject* o) { return dynamic_cast<TPDFDictionary*>(o); }
TPDFArray* AsArray(TPDFObject* o) { return dynamic_cast<TPDFArray*>(o); }
TPDFIndRef* AsRef(TPDFObject* o) { return dynamic_cast<TPDFIndRef*>(o); }

// What a written file holds of the catalog's structures, each counted as
// objects of the file and each page named by the page it draws (1-based;
// 0 for a page object whose content is not in the file: a stub).
struct TShape {
  explicit TShape(const std::string& bytes) {
    stream_.SetBytes(bytes);
    reader_ = std::make_unique<TSmartPDFReader>(stream_);
    Readable = reader_->Status == TSmartPDFReader::StatusReady;
    if (!Readable) return;
    for (int32_t n = 1; n <= reader_->HighestObjectNumber(); ++n) {
      TPDFDictionary* d = AsDict(Get(n));
      if (!d) continue;
      const std::string type = d->TypeName();
      if (type == "Page") {
        const int p = PageOf(n);
        if (p > 0) ++Drawn[p];
        else ++Stubs;
      } else if (type == "Thread") {
        ++ThreadObjects;
      } else if (type == "Bead") {
        ++BeadObjects;
      } else if (type == "StructElem") {
        ++ElementObjects;
      } else if (dynamic_cast<TPDFString*>(d->GetValue("T", false))) {
        ++FieldObjects;
      }
    }
    TPDFIndRef* rootRef = reader_->TrailerReference("Root");
    Catalog = rootRef ? AsDict(Get(rootRef->ObjectNumber)) : nullptr;
    if (!Catalog) return;
    ReadThreads();
    ReadNames();
    ReadForm();
    ReadStructure();
    ReadOutline();
    ReadLinks();
    Attachments = 0;
    if (TPDFDictionary* names = AsDict(Resolve(Catalog->GetValue("Names", false))))
      if (TPDFDictionary* files = AsDict(Resolve(names->GetValue("EmbeddedFiles", false))))
        if (TPDFArray* list = AsArray(Resolve(files->GetValue("Names", false)))) Attachments = list->Count() / 2;
  }

  TPDFObject* Get(int32_t n) { return reader_->GetObject(n, nullptr); }
  TPDFObject* Resolve(TPDFObject* v) {
    TPDFIndRef* r = AsRef(v);
    return r ? Get(r->ObjectNumber) : v;
  }
  // The page object n draws "% page N": N; 0 when its content is missing.
  int PageOf(int32_t n) {
    auto known = Pages_.find(n);
    if (known != Pages_.end()) return known->second;
    int page = 0;
    if (TPDFDictionary* d = AsDict(Get(n)))
      if (auto* content = dynamic_cast<TPDFStream*>(Resolve(d->GetValue("Contents", false)))) {
        const std::string& data = content->Data;
        if (data.rfind("% page ", 0) == 0) page = std::atoi(data.c_str() + 7);
      }
    return Pages_[n] = page;
  }
  int PageOfRef(TPDFObject* v) {
    TPDFIndRef* r = AsRef(v);
    return r ? PageOf(r->ObjectNumber) : -1;
  }
  // The pages in the order the tree lists them.
  std::vector<int> PageOrder() {
    std::vector<int> out;
    TPDFDictionary* tree = Catalog ? AsDict(Resolve(Catalog->GetValue("Pages", false))) : nullptr;
    if (TPDFArray* kids = tree ? AsArray(Resolve(tree->GetValue("Kids", false))) : nullptr)
      for (TPDFObject* k : kids->Items()) out.push_back(PageOfRef(k));
    return out;
  }

  void ReadThreads() {
    TPDFArray* threads = AsArray(Resolve(Catalog->GetValue("Threads", false)));
    if (!threads) return;
    for (TPDFObject* t : threads->Items()) {
      TPDFDictionary* thread = AsDict(Resolve(t));
      std::vector<int> beads;
      TPDFIndRef* first = thread ? AsRef(thread->GetValue("F", false)) : nullptr;
      std::unordered_set<int32_t> seen;
      for (TPDFIndRef* b = first; b && seen.insert(b->ObjectNumber).second;) {
        TPDFDictionary* bead = AsDict(Get(b->ObjectNumber));
        if (!bead) break;
        beads.push_back(PageOfRef(bead->GetValue("P", false)));
        // Each bead's page lists it, and it names its thread.
        TPDFDictionary* page = AsDict(Resolve(bead->GetValue("P", false)));
        TPDFArray* list = page ? AsArray(Resolve(page->GetValue("B", false))) : nullptr;
        bool listed = false;
        if (list)
          for (TPDFObject* item : list->Items()) listed = listed || (AsRef(item) && AsRef(item)->ObjectNumber == b->ObjectNumber);
        if (!listed) ++UnlistedBeads;
        TPDFIndRef* owner = AsRef(bead->GetValue("T", false));
        if (!owner || !AsRef(t) || owner->ObjectNumber != AsRef(t)->ObjectNumber) ++UnlistedBeads;
        TPDFIndRef* next = AsRef(bead->GetValue("N", false));
        TPDFDictionary* nextBead = next ? AsDict(Get(next->ObjectNumber)) : nullptr;
        TPDFIndRef* back = nextBead ? AsRef(nextBead->GetValue("V", false)) : nullptr;
        if (!back || back->ObjectNumber != b->ObjectNumber) ++BrokenBeads;
        b = next;
      }
      Threads.push_back(beads);
    }
  }

  void ReadNames() {
    if (TPDFDictionary* names = AsDict(Resolve(Catalog->GetValue("Names", false))))
      NameTree(Resolve(names->GetValue("Dests", false)), 0);
    if (TPDFDictionary* dests = AsDict(Resolve(Catalog->GetValue("Dests", false))))
      for (const TPDFDictEntry& e : dests->Entries()) {
        TPDFObject* value = Resolve(e.Value);
        if (TPDFDictionary* d = AsDict(value)) value = Resolve(d->GetValue("D", false));
        TPDFArray* dest = AsArray(value);
        Names["/" + e.Key->Value()].push_back(dest && dest->Count() ? PageOfRef(dest->ItemAt(0)) : -1);
      }
  }
  void NameTree(TPDFObject* node, int depth) {
    TPDFDictionary* d = AsDict(node);
    if (!d || depth > 20) return;
    if (TPDFArray* list = AsArray(Resolve(d->GetValue("Names", false))))
      for (int32_t i = 0; i + 1 < list->Count(); i += 2) {
        auto* key = dynamic_cast<TPDFString*>(Resolve(list->ItemAt(i)));
        TPDFArray* dest = AsArray(Resolve(list->ItemAt(i + 1)));
        Names[key ? key->Value() : "?"].push_back(dest && dest->Count() ? PageOfRef(dest->ItemAt(0)) : -1);
      }
    if (TPDFArray* kids = AsArray(Resolve(d->GetValue("Kids", false))))
      for (TPDFObject* k : kids->Items()) NameTree(Resolve(k), depth + 1);
  }

  // Fields by full name: how often each is met, and the page of each
  // terminal field's widget.
  void ReadForm() {
    TPDFDictionary* form = AsDict(Resolve(Catalog->GetValue("AcroForm", false)));
    TPDFArray* fields = form ? AsArray(Resolve(form->GetValue("Fields", false))) : nullptr;
    if (!fields) return;
    std::unordered_set<int32_t> seen;
    for (TPDFObject* f : fields->Items()) Field(f, "", seen, 0);
  }
  void Field(TPDFObject* value, const std::string& prefix, std::unordered_set<int32_t>& seen, int depth) {
    TPDFIndRef* ref = AsRef(value);
    TPDFDictionary* f = AsDict(Resolve(value));
    if (!f || depth > 20 || (ref && !seen.insert(ref->ObjectNumber).second)) return;
    auto* t = dynamic_cast<TPDFString*>(f->GetValue("T", false));
    const std::string name = prefix + (prefix.empty() ? "" : ".") + (t ? t->Value() : "");
    ++FieldNames[name];
    if (TPDFArray* kids = AsArray(Resolve(f->GetValue("Kids", false)))) {
      for (TPDFObject* k : kids->Items()) Field(k, name, seen, depth + 1);
    } else {
      Widgets[name] = PageOfRef(f->GetValue("P", false));
    }
  }

  void ReadStructure() {
    TPDFDictionary* root = AsDict(Resolve(Catalog->GetValue("StructTreeRoot", false)));
    if (!root) return;
    std::unordered_set<int32_t> seen;
    Element(root->GetValue("K", false), seen, 0);
    if (TPDFDictionary* tree = AsDict(Resolve(root->GetValue("ParentTree", false)))) ParentTree(tree, 0);
  }
  void Element(TPDFObject* value, std::unordered_set<int32_t>& seen, int depth) {
    TPDFObject* v = Resolve(value);
    if (TPDFArray* list = AsArray(v)) {
      for (TPDFObject* item : list->Items()) Element(item, seen, depth);
      return;
    }
    TPDFDictionary* e = AsDict(v);
    TPDFIndRef* ref = AsRef(value);
    if (!e || depth > 20 || !e->GetValue("S", false)) return;
    if (ref && !seen.insert(ref->ObjectNumber).second) {
      ++RepeatedElements;
      return;
    }
    auto* s = dynamic_cast<TPDFName*>(e->GetValue("S", false));
    Elements.push_back((s ? s->Value() : "?") + ":" + std::to_string(e->GetValue("Pg", false) ? PageOfRef(e->GetValue("Pg", false)) : 0));
    Element(e->GetValue("K", false), seen, depth + 1);
  }
  void ParentTree(TPDFDictionary* node, int depth) {
    if (depth > 20) return;
    if (TPDFArray* nums = AsArray(Resolve(node->GetValue("Nums", false))))
      for (int32_t i = 0; i + 1 < nums->Count(); i += 2) ++ParentKeys;
    if (TPDFArray* kids = AsArray(Resolve(node->GetValue("Kids", false))))
      for (TPDFObject* k : kids->Items())
        if (TPDFDictionary* kid = AsDict(Resolve(k))) ParentTree(kid, depth + 1);
  }

  void ReadOutline() {
    TPDFDictionary* outlines = AsDict(Resolve(Catalog->GetValue("Outlines", false)));
    std::unordered_set<int32_t> seen;
    if (outlines) Items(outlines->GetValue("First", false), seen, 0);
  }
  void Items(TPDFObject* first, std::unordered_set<int32_t>& seen, int depth) {
    for (TPDFIndRef* r = AsRef(first); r && depth < 100 && seen.insert(r->ObjectNumber).second;) {
      TPDFDictionary* item = AsDict(Get(r->ObjectNumber));
      if (!item) break;
      auto* title = dynamic_cast<TPDFString*>(item->GetValue("Title", false));
      TPDFArray* dest = AsArray(Resolve(item->GetValue("Dest", false)));
      Outline[title ? title->Value() : "?"].push_back(dest && dest->Count() ? PageOfRef(dest->ItemAt(0)) : 0);
      Items(item->GetValue("First", false), seen, depth + 1);
      r = AsRef(item->GetValue("Next", false));
    }
  }

  void ReadLinks() {
    for (int p : PageOrder()) (void)p;
    TPDFDictionary* tree = AsDict(Resolve(Catalog->GetValue("Pages", false)));
    TPDFArray* kids = tree ? AsArray(Resolve(tree->GetValue("Kids", false))) : nullptr;
    if (!kids) return;
    for (TPDFObject* k : kids->Items()) {
      TPDFDictionary* page = AsDict(Resolve(k));
      TPDFArray* annots = page ? AsArray(Resolve(page->GetValue("Annots", false))) : nullptr;
      if (!annots) continue;
      for (TPDFObject* a : annots->Items()) {
        TPDFDictionary* annot = AsDict(Resolve(a));
        if (!annot || annot->GetValue("Subtype", false) == nullptr) continue;
        auto* subtype = dynamic_cast<TPDFName*>(annot->GetValue("Subtype", false));
        if (!subtype || subtype->Value() != "Link") continue;
        TPDFArray* dest = AsArray(Resolve(annot->GetValue("Dest", false)));
        Links.push_back({PageOfRef(k), dest && dest->Count() ? PageOfRef(dest->ItemAt(0)) : 0});
      }
    }
  }

  bool Readable = false;
  TPDFDictionary* Catalog = nullptr;
  std::map<int, int> Drawn;  // page -> page objects that draw it
  int Stubs = 0;
  int ThreadObjects = 0, BeadObjects = 0, ElementObjects = 0, FieldObjects = 0;
  std::vector<std::vector<int>> Threads;  // each thread's beads' pages, in bead order
  int UnlistedBeads = 0, BrokenBeads = 0;
  std::map<std::string, std::vector<int>> Names;  // name -> pages of its entries
  std::map<std::string, int> FieldNames;          // full name -> times met
  std::map<std::string, int> Widgets;             // terminal field -> its widget's page
  std::vector<std::string> Elements;              // "S:page" in tree order
  int RepeatedElements = 0;
  int ParentKeys = 0;
  std::map<std::string, std::vector<int>> Outline;  // title -> pages of its entries
  std::vector<std::pair<int, int>> Links;           // (page, page its link leads to)
  int Attachments = 0;

 private:
  plat::TMemoryStream stream_;
  std::unique_ptr<TSmartPDFReader> reader_;
  std::map<int32_t, int> Pages_;
};

class CatalogAxesTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(::mkdtemp(dir_), nullptr); }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const std::string& name) const { return std::string(dir_) + "/" + name; }

  // The generator's document of kind with pages pages; "" when it cannot
  // be made (no Python).
  std::string Make(const std::string& kind, int pages, const std::vector<std::string>& options = {}) {
    const std::string out = Path(kind + "-" + std::to_string(pages) + ".pdf");
    std::vector<std::string> argv{"/usr/bin/python3", std::string(CORVANE_SOURCE_DIR) + "/scripts/bench/catalog_axes.py",
                                  kind, std::to_string(pages), out};
    argv.insert(argv.end(), options.begin(), options.end());
    const auto run = testsupport::RunProcess(argv);
    return run.status == 0 ? out : std::string();
  }

  // The file split as the workspace splits it: each page into a document
  // of its own, and one document of the file's whole navigation.
  struct TSplit {
    std::vector<std::string> Pages;
    std::string Navigation;
  };
  TSplit Split(const std::string& file, int pages) {
    TCorvane facade;
    TCorvaneCopySession session(facade);
    session.LeaveDocumentToRow(true);
    TSplit split;
    for (int i = 1; i <= pages; ++i) {
      plat::TMemoryStream out;
      EXPECT_EQ(session.CopyPagesToStream(Utf8ToWide(file), Utf8ToWide(std::to_string(i)), out), 1) << i;
      split.Pages.push_back(out.Bytes());
      if (i == 1) {
        plat::TMemoryStream nav;
        EXPECT_EQ(session.CopyNavigationToStream(Utf8ToWide(file), nav), 1);
        split.Navigation = nav.Bytes();
      }
    }
    return split;
  }

  // The row of pages (1-based, in order) written back as one file, with
  // the file's navigation document beside them or without it.
  std::string Row(const TSplit& split, const std::vector<int>& order, bool withNavigation = true) {
    std::vector<plat::TMemoryStream> streams(order.size());
    plat::TMemoryStream navigation, out;
    navigation.SetBytes(split.Navigation);
    std::vector<TSmartRowPage> pages;
    const int count = static_cast<int>(split.Pages.size());
    for (size_t i = 0; i < order.size(); ++i) {
      streams[i].SetBytes(split.Pages[static_cast<size_t>(order[i] - 1)]);
      pages.push_back({&streams[i], order[i], count, false, 7, withNavigation ? &navigation : nullptr});
    }
    EXPECT_EQ(SmartWriteRow(pages, out), kSmartErrorNone);
    return out.Bytes();
  }

  std::string QpdfComplaints(const std::string& bytes) {
    if (!testsupport::HaveTool("qpdf")) return "";
    const std::string path = Path("check.pdf");
    std::ofstream(path, std::ios::binary) << bytes;
    const auto run = testsupport::RunCommand("qpdf --check " + testsupport::Quote(path) + " 2>&1");
    return run.status == 0 ? "" : run.out;
  }

 private:
  char dir_[32] = "/tmp/catalog_axes_XXXXXX";
};

// What page p (1-based) of n carries of kind's structures, checked on its
// document.
void CheckPageDocument(const std::string& kind, int p, int n, TShape& s) {
  SCOPED_TRACE("page " + std::to_string(p));
  ASSERT_TRUE(s.Readable);
  // Its own page, drawn once; no other page's content.
  EXPECT_EQ(s.Drawn, (std::map<int, int>{{p, 1}}));
  std::map<std::string, std::vector<int>> names;
  int stubs = 0;
  if (kind == "links") {
    stubs = 1;  // the page its link leads to
    EXPECT_EQ(s.Links, (std::vector<std::pair<int, int>>{{p, 0}}));
  } else if (kind == "threads") {
    EXPECT_EQ(s.ThreadObjects, 1);
    EXPECT_EQ(s.BeadObjects, 1);
    EXPECT_EQ(s.Threads, (std::vector<std::vector<int>>{{p}}));
  } else if (kind == "dests") {
    names["/p" + std::to_string(p)] = {p};
  } else if (kind == "names") {
    char key[16];
    for (int k = 0; k < 100; ++k) {
      std::snprintf(key, sizeof key, "d%08d", (p - 1) * 100 + k);
      names[key] = {p};
    }
  } else if (kind == "fields") {
    EXPECT_EQ(s.Widgets, (std::map<std::string, int>{{"f" + std::to_string(p), p}}));
    EXPECT_EQ(s.FieldObjects, 1);
  } else if (kind == "fieldtree") {
    // The widget and the nine fields above it, each with one kid.
    ASSERT_EQ(s.Widgets.size(), 1u);
    EXPECT_EQ(s.Widgets.begin()->second, p);
    EXPECT_EQ(s.FieldNames.size(), 10u);
    EXPECT_EQ(s.FieldObjects, 10);
  } else if (kind == "struct") {
    EXPECT_EQ(s.Elements, (std::vector<std::string>{"Document:0", "P:" + std::to_string(p)}));
    EXPECT_EQ(s.ElementObjects, 2);
    EXPECT_EQ(s.ParentKeys, 1);
  } else if (kind == "outline") {
    // The page's own item, without the headings above it (the row takes
    // the whole outline from the file's navigation).
    EXPECT_EQ(s.Outline, (std::map<std::string, std::vector<int>>{{"Section " + std::to_string(p), {p}}}));
  } else if (kind == "attach") {
    EXPECT_EQ(s.Attachments, 0);
  }
  EXPECT_EQ(s.Names, names);
  EXPECT_EQ(s.Stubs, stubs);
  (void)n;
}

// What the row of pages order (of n) carries of kind's structures.
void CheckRow(const std::string& kind, const std::vector<int>& order, int n, TShape& s) {
  ASSERT_TRUE(s.Readable);
  EXPECT_EQ(s.PageOrder(), order);
  EXPECT_EQ(s.Stubs, 0);
  std::set<int> kept(order.begin(), order.end());
  std::map<std::string, std::vector<int>> names;
  if (kind == "threads") {
    // One thread, its beads on the kept pages in the article's order.
    EXPECT_EQ(s.ThreadObjects, 1);
    EXPECT_EQ(s.BeadObjects, static_cast<int>(kept.size()));
    EXPECT_EQ(s.Threads, (std::vector<std::vector<int>>{std::vector<int>(kept.begin(), kept.end())}));
    EXPECT_EQ(s.UnlistedBeads, 0);
    EXPECT_EQ(s.BrokenBeads, 0);
  } else if (kind == "dests") {
    for (int p : kept) names["/p" + std::to_string(p)] = {p};
  } else if (kind == "names") {
    char key[16];
    for (int p : kept)
      for (int k = 0; k < 100; ++k) {
        std::snprintf(key, sizeof key, "d%08d", (p - 1) * 100 + k);
        names[key] = {p};
      }
  } else if (kind == "fields") {
    std::map<std::string, int> widgets;
    for (int p : kept) widgets["f" + std::to_string(p)] = p;
    EXPECT_EQ(s.Widgets, widgets);
    EXPECT_EQ(s.FieldObjects, static_cast<int>(kept.size()));
  } else if (kind == "fieldtree") {
    std::set<int> pages;
    for (const auto& [name, page] : s.Widgets) pages.insert(page);
    EXPECT_EQ(pages, kept);
    EXPECT_EQ(s.Widgets.size(), kept.size());
    for (const auto& [name, times] : s.FieldNames) EXPECT_EQ(times, 1) << name;
    EXPECT_EQ(s.FieldObjects, static_cast<int>(s.FieldNames.size()));
  } else if (kind == "struct") {
    std::vector<std::string> elements{"Document:0"};
    for (int p = 1; p <= n; ++p)
      if (kept.count(p)) elements.push_back("P:" + std::to_string(p));
    EXPECT_EQ(s.Elements, elements);
    EXPECT_EQ(s.RepeatedElements, 0);
  } else if (kind == "outline") {
    // An item stays while its page or a page below it in its chain does;
    // one kept only as a heading loses its destination.
    std::map<std::string, std::vector<int>> items;
    for (int i = 1; i <= n; ++i) {
      bool below = false;
      for (int j = i; j <= n && (j == i || (j - 1) % 50 != 0); ++j) below = below || kept.count(j);
      if (below) items["Section " + std::to_string(i)] = {kept.count(i) ? i : 0};
    }
    EXPECT_EQ(s.Outline, items);
  } else if (kind == "links") {
    for (const auto& [page, target] : s.Links) EXPECT_EQ(target, kept.count(target) ? target : 0) << page;
    EXPECT_EQ(s.Links.size(), kept.size());
  } else if (kind == "attach") {
    EXPECT_EQ(s.Attachments, 1);
  }
  EXPECT_EQ(s.Names, names);
}

TEST_F(CatalogAxesTest, EachPageCarriesItsOwnAndARowKeepsEachOnce) {
  if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "no python3 for the generator";
  constexpr int kPages = 60;
  for (const std::string kind :
       {"blank", "labels", "attach", "links", "threads", "dests", "names", "fields", "fieldtree", "struct", "outline"}) {
    SCOPED_TRACE(kind);
    const std::string file = Make(kind, kPages, {"--attach-bytes", "4096"});
    ASSERT_FALSE(file.empty());
    const TSplit split = Split(file, kPages);
    ASSERT_EQ(split.Pages.size(), static_cast<size_t>(kPages));
    for (int p : {1, 2, 37, kPages}) {
      TShape shape(split.Pages[static_cast<size_t>(p - 1)]);
      CheckPageDocument(kind, p, kPages, shape);
    }
    // Every page in order; then every other page, backwards.
    std::vector<int> all, some;
    for (int p = 1; p <= kPages; ++p) all.push_back(p);
    for (int p = kPages - 1; p >= 1; p -= 2) some.push_back(p);
    for (const auto& order : {all, some}) {
      SCOPED_TRACE(order.size() == all.size() ? "every page" : "every other page, backwards");
      const std::string row = Row(split, order);
      TShape shape(row);
      CheckRow(kind, order, kPages, shape);
      EXPECT_EQ(QpdfComplaints(row), "");
    }
  }
}

// Without the file's navigation document (pages a caller split on its
// own), the row still joins what each page's document holds cut to its
// page: the beads of every page into one thread, in the row's order, and
// each field once with every kid a page gives it.
TEST_F(CatalogAxesTest, WithoutTheFilesNavigationTheRowJoinsThePagesThreadsAndFields) {
  if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "no python3 for the generator";
  constexpr int kPages = 12;
  const std::vector<int> order{12, 3, 7, 1, 2, 4, 5, 6, 8, 9, 10, 11};
  {
    SCOPED_TRACE("threads");
    const std::string file = Make("threads", kPages);
    ASSERT_FALSE(file.empty());
    TShape s(Row(Split(file, kPages), order, false));
    ASSERT_TRUE(s.Readable);
    EXPECT_EQ(s.ThreadObjects, 1);
    EXPECT_EQ(s.BeadObjects, kPages);
    EXPECT_EQ(s.Threads, (std::vector<std::vector<int>>{order}));
    EXPECT_EQ(s.UnlistedBeads, 0);
    EXPECT_EQ(s.BrokenBeads, 0);
  }
  {
    SCOPED_TRACE("field tree");
    const std::string file = Make("fieldtree", kPages);
    ASSERT_FALSE(file.empty());
    TShape s(Row(Split(file, kPages), order, false));
    ASSERT_TRUE(s.Readable);
    std::set<int> pages;
    for (const auto& [name, page] : s.Widgets) pages.insert(page);
    EXPECT_EQ(pages.size(), static_cast<size_t>(kPages));
    for (const auto& [name, times] : s.FieldNames) EXPECT_EQ(times, 1) << name;
    EXPECT_EQ(s.FieldObjects, static_cast<int>(s.FieldNames.size()));
  }
}

}  // namespace
