// The row writer over one-page documents split by the page copy: navigation
// once and on the pages where they now stand, documents that disagree with
// their file kept apart, several files' outlines joined.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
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

// Three pages (/No 1..3) sharing one font, an outline naming each page.
std::string Source(const std::string& font, const std::string& id, const std::string& prefix) {
  return BuildPdf(
      {
          {1, "<< /Type /Catalog /Pages 2 0 R /Outlines 8 0 R >>"},
          {2, "<< /Type /Pages /Kids [ 3 0 R 4 0 R 5 0 R ] /Count 3 /MediaBox [ 0 0 200 200 ] >>"},
          {3, "<< /Type /Page /Parent 2 0 R /No 1 /Contents 6 0 R /Resources << /Font << /F1 7 0 R >> >> >>"},
          {4, "<< /Type /Page /Parent 2 0 R /No 2 /Contents 6 0 R /Resources << /Font << /F1 7 0 R >> >> >>"},
          {5, "<< /Type /Page /Parent 2 0 R /No 3 /Contents 6 0 R /Resources << /Font << /F1 7 0 R >> >> >>"},
          {6, "<< /Length 15 >>\nstream\nBT /F1 12 Tf ET\nendstream"},
          {7, "<< /Type /Font /Subtype /Type1 /BaseFont /" + font + " >>"},
          {8, "<< /Type /Outlines /First 9 0 R /Last 11 0 R /Count 3 >>"},
          {9, "<< /Title (" + prefix + "1) /Parent 8 0 R /Next 10 0 R /Dest [ 3 0 R /Fit ] >>"},
          {10, "<< /Title (" + prefix + "2) /Parent 8 0 R /Prev 9 0 R /Next 11 0 R /Dest [ 4 0 R /Fit ] >>"},
          {11, "<< /Title (" + prefix + "3) /Parent 8 0 R /Prev 10 0 R /Dest [ 5 0 R /Fit ] >>"},
      },
      "/ID [ <" + id + "> <" + id + "> ]");
}

// The file each page document was split from: the workspace hands the
// row writer a copy of the file's whole navigation beside the pages, whose
// own documents carry only the navigation that leads to them.
std::map<std::string, std::string>& SplitFrom() {
  static std::map<std::string, std::string> files;
  return files;
}

std::string Split(const std::string& pdf, int page) {
  plat::TMemoryStream in, out;
  in.SetBytes(pdf);
  EXPECT_EQ(SmartCopyPagesToStream(in, out, std::to_string(page)), kSmartErrorNone);
  SplitFrom()[out.Bytes()] = pdf;
  return out.Bytes();
}

// A page document rewritten elsewhere (the editor) stays a page of the file
// it was split from.
std::string PageOf(const std::string& page, const std::string& file) {
  SplitFrom()[page] = file;
  return page;
}

// The navigation documents of a row's pages, one for each file and reading,
// as the workspace shares them.
class TNavigationStreams {
 public:
  plat::TStream* For(const std::string& page, uint64_t source) {
    auto file = SplitFrom().find(page);
    if (file == SplitFrom().end()) return nullptr;
    auto& stream = Streams_[{file->second, source}];
    if (!stream) {
      plat::TMemoryStream in;
      in.SetBytes(file->second);
      stream = std::make_unique<plat::TMemoryStream>();
      EXPECT_EQ(SmartCopyPagesToStream(in, *stream, "1", {}, {}, nullptr, true), kSmartErrorNone);
    }
    return stream.get();
  }

 private:
  std::map<std::pair<std::string, uint64_t>, std::unique_ptr<plat::TMemoryStream>> Streams_;
};

struct TResult {
  int32_t Code = 0;
  std::string Bytes;
};

// source: the opened file every page came from (0: not known).
TResult Row(const std::vector<std::string>& docs, uint64_t source = 0) {
  std::vector<plat::TMemoryStream> streams(docs.size());
  std::vector<TSmartRowPage> pages;
  TNavigationStreams navigations;
  for (size_t i = 0; i < docs.size(); ++i) {
    streams[i].SetBytes(docs[i]);
    pages.push_back({&streams[i], 0, 0, false, source, navigations.For(docs[i], source)});
  }
  plat::TMemoryStream out;
  TResult r;
  r.Code = SmartWriteRow(pages, out);
  r.Bytes = out.Bytes();
  return r;
}

// What the output shows: the /No of its pages in order, the outline as
// "title:No" (No 0 without a destination), and how many objects of Type
// Page it holds.
struct TShown {
  std::vector<int> Pages;
  std::vector<std::string> Outline;
  int PageObjects = 0;
};

TShown Show(const std::string& bytes) {
  Opened o(bytes);
  TShown s;
  TPDFIndRef* rootRef = o.reader->TrailerReference("Root");
  TPDFDictionary* root = rootRef ? o.Dict(rootRef->ObjectNumber) : nullptr;
  if (!root) return s;
  auto deref = [&](TPDFObject* v) { auto* r = dynamic_cast<TPDFIndRef*>(v); return r ? o.Dict(r->ObjectNumber) : nullptr; };
  if (TPDFDictionary* tree = deref(root->GetValue("Pages", false)))
    if (auto* kids = dynamic_cast<TPDFArray*>(tree->GetValue("Kids", false)))
      for (TPDFObject* kid : kids->Items()) s.Pages.push_back(deref(kid) ? deref(kid)->GetInteger("No", -1) : -1);
  TPDFDictionary* outlines = deref(root->GetValue("Outlines", false));
  TPDFDictionary* item = outlines ? deref(outlines->GetValue("First", false)) : nullptr;
  for (int guard = 0; item && guard < 50; ++guard, item = deref(item->GetValue("Next", false))) {
    auto* title = dynamic_cast<TPDFString*>(item->GetValue("Title", false));
    auto* dest = dynamic_cast<TPDFArray*>(item->GetValue("Dest", false));
    TPDFDictionary* page = dest && dest->Count() > 0 ? deref(dest->ItemAt(0)) : nullptr;
    s.Outline.push_back((title ? title->Value() : "?") + ":" + std::to_string(page ? page->GetInteger("No", -1) : 0));
  }
  for (int32_t n = 1; n <= o.reader->HighestObjectNumber(); ++n)
    if (TPDFDictionary* d = o.Dict(n); d && d->TypeName() == "Page") ++s.PageObjects;
  return s;
}

using V = std::vector<std::string>;

TEST(RowWriter, SplitPagesOfOneFileKeepItsOutlineOnceOnTheirNewPlaces) {
  const std::string a = Source("Helvetica", "0A0A", "a");
  const std::string b = Source("Courier", "0A0A", "b");  // same identifier, other font
  const std::string c = Source("Times-Roman", "0C0C", "c");
  struct TCase {
    const char* Name;
    std::vector<std::string> Docs;
    std::vector<int> Pages;
    std::vector<std::string> Outline;
    int PageObjects;
  } cases[] = {
      {"reordered", {Split(a, 3), Split(a, 1), Split(a, 2)}, {3, 1, 2}, V{"a1:1", "a2:2", "a3:3"}, 3},
      // An item whose page is gone goes with it.
      {"page 3 left out", {Split(a, 1), Split(a, 2)}, {1, 2}, V{"a1:1", "a2:2"}, 2},
      {"page 1 twice", {Split(a, 1), Split(a, 2), Split(a, 1)}, {1, 2, 1}, V{"a1:1", "a2:2"}, 3},
      // A document that disagrees with the file under the same number is
      // written apart; its page stays the destination of the file's outline.
      // (The pages come from one opened file, as the editor tells, with
      // that file's navigation.)
      {"a page rewritten elsewhere", {Split(a, 1), PageOf(Split(b, 3), a)}, {1, 3}, V{"a1:1", "a3:3"}, 2},
      {"a rewritten page first", {PageOf(Split(b, 3), a), Split(a, 1)}, {3, 1}, V{"a1:1", "a3:3"}, 2},
      // Two files: the outlines follow each other.
      {"two files", {Split(a, 2), Split(c, 3)}, {2, 3}, V{"a2:2", "c3:3"}, 2},
  };
  for (const TCase& t : cases) {
    SCOPED_TRACE(t.Name);
    const TResult r = Row(t.Docs, std::string(t.Name).find("rewritten") != std::string::npos ? 1 : 0);
    ASSERT_EQ(r.Code, kSmartErrorNone);
    const TShown s = Show(r.Bytes);
    EXPECT_EQ(s.Pages, t.Pages);
    EXPECT_EQ(s.Outline, t.Outline);
    EXPECT_EQ(s.PageObjects, t.PageObjects);
  }
  // The rewritten page keeps its own font, the others the file's.
  const std::string apart = Row({Split(a, 1), PageOf(Split(b, 3), a)}, 1).Bytes;
  EXPECT_NE(apart.find("/Helvetica"), std::string::npos);
  EXPECT_NE(apart.find("/Courier"), std::string::npos);
  // The shared font is written once for the whole file.
  const std::string once = Row({Split(a, 1), Split(a, 2), Split(a, 3)}).Bytes;
  EXPECT_EQ(once.find("/Helvetica"), once.rfind("/Helvetica"));
}

TEST(RowWriter, JoinedOutlinesLinkBothWaysUnderOneRoot) {
  const std::string a = Source("Helvetica", "0A0A", "a"), c = Source("Courier", "0C0C", "c");
  const TResult r = Row({Split(a, 1), Split(a, 2), Split(a, 3), Split(c, 1), Split(c, 2), Split(c, 3)});
  ASSERT_EQ(r.Code, kSmartErrorNone);
  Opened o(r.Bytes);
  TPDFDictionary* root = o.Dict(o.reader->TrailerReference("Root")->ObjectNumber);
  auto* outlinesRef = dynamic_cast<TPDFIndRef*>(root->GetValue("Outlines", false));
  ASSERT_NE(outlinesRef, nullptr);
  TPDFDictionary* outlines = o.Dict(outlinesRef->ObjectNumber);
  EXPECT_EQ(outlines->GetInteger("Count", 0), 6);
  // Walking back from Last meets every item, each with the root as parent.
  int items = 0;
  auto* ref = dynamic_cast<TPDFIndRef*>(outlines->GetValue("Last", false));
  for (; ref && items < 10; ++items) {
    TPDFDictionary* item = o.Dict(ref->ObjectNumber);
    EXPECT_EQ(dynamic_cast<TPDFIndRef*>(item->GetValue("Parent", false))->ObjectNumber, outlinesRef->ObjectNumber);
    ref = dynamic_cast<TPDFIndRef*>(item->GetValue("Prev", false));
  }
  EXPECT_EQ(items, 6);
}

// Three pages (/No 1..3) whose outline and links reach them by name only:
// "page.1".."page.3" and "section.1" (page 2) in a name tree of two leaves,
// used by a Dest, a GoTo action and an action object of its own. Actions
// that follow others: the outline's action object runs page.1, page.3 (an
// object of its own), page.2; the link on page 1 runs section.1, page.3,
// page.2 (an object of its own), page.1; page 2 opens with page.1 then
// page.3 (an object of its own); a button on page 3 goes to page.2. Object
// 22 is page 2's AA as an object of its own, for a page to refer to.
std::string NamedSource(const std::string& id, const std::string& prefix, const std::string& catalogExtra = "") {
  return BuildPdf(
      {
          {1, "<< /Type /Catalog /Pages 2 0 R /Outlines 8 0 R /Names << /Dests 12 0 R >> " + catalogExtra + ">>"},
          {2, "<< /Type /Pages /Kids [ 3 0 R 4 0 R 5 0 R ] /Count 3 /MediaBox [ 0 0 200 200 ] >>"},
          {3, "<< /Type /Page /Parent 2 0 R /No 1 /Contents 6 0 R /Annots [ 14 0 R ] >>"},
          {4, "<< /Type /Page /Parent 2 0 R /No 2 /Contents 6 0 R /AA << /O << /S /GoTo /D (page.1) /Next 20 0 R >> >> >>"},
          {5, "<< /Type /Page /Parent 2 0 R /No 3 /Contents 6 0 R /Annots [ 13 0 R 21 0 R ] >>"},
          {6, "<< /Length 0 >>\nstream\n\nendstream"},
          {8, "<< /Type /Outlines /First 9 0 R /Last 11 0 R /Count 3 >>"},
          {9, "<< /Title (" + prefix + "-sec) /Parent 8 0 R /Next 10 0 R /Dest (section.1) >>"},
          {10, "<< /Title (" + prefix + "-go) /Parent 8 0 R /Prev 9 0 R /Next 11 0 R /A << /S /GoTo /D (page.3) >> >>"},
          {11, "<< /Title (" + prefix + "-act) /Parent 8 0 R /Prev 10 0 R /A 15 0 R >>"},
          {12, "<< /Kids [ 16 0 R 17 0 R ] >>"},
          {13, "<< /Type /Annot /Subtype /Link /Rect [ 0 0 10 10 ] /Dest (page.1) >>"},
          {14, "<< /Type /Annot /Subtype /Link /Rect [ 0 0 10 10 ] /A << /S /GoTo /D (section.1) "
               "/Next [ << /S /GoTo /D (page.3) >> 19 0 R ] >> >>"},
          {15, "<< /S /GoTo /D (page.1) /Next [ 20 0 R << /S /GoTo /D (page.2) >> ] >>"},
          {16, "<< /Limits [ (page.1) (page.3) ] /Names [ (page.1) [ 3 0 R /Fit ] (page.2) [ 4 0 R /Fit ] "
               "(page.3) 18 0 R ] >>"},
          {17, "<< /Limits [ (section.1) (section.1) ] /Names [ (section.1) << /D [ 4 0 R /XYZ 0 100 0 ] >> ] >>"},
          {18, "[ 5 0 R /FitH 50 ]"},
          {19, "<< /S /GoTo /D (page.2) /Next << /S /GoTo /D (page.1) >> >>"},
          {20, "<< /S /GoTo /D (page.3) >>"},
          {21, "<< /Type /Annot /Subtype /Widget /FT /Btn /Ff 65536 /T (go) /Rect [ 20 0 30 10 ] "
               "/A << /S /GoTo /D (page.2) >> >>"},
          {22, "<< /O << /S /GoTo /D (page.1) /Next 20 0 R >> >>"},
      },
      "/ID [ <" + id + "> <" + id + "> ]");
}

// Where the destinations of a written file lead, read with the engine's
// own reader: a named destination through the file's name tree.
struct TDestinations {
  Opened o;
  TPDFDictionary* root = nullptr;
  std::vector<int32_t> pages;  // page object numbers in order
  explicit TDestinations(const std::string& bytes) : o(bytes) {
    root = o.Dict(o.reader->TrailerReference("Root")->ObjectNumber);
    auto* kids = dynamic_cast<TPDFArray*>(o.Dict(Ref(root->GetValue("Pages", false)))->GetValue("Kids", false));
    for (TPDFObject* kid : kids->Items()) pages.push_back(Ref(kid));
  }
  static int32_t Ref(TPDFObject* v) {
    auto* r = dynamic_cast<TPDFIndRef*>(v);
    return r ? r->ObjectNumber : 0;
  }
  TPDFObject* Resolve(TPDFObject* v) { return Ref(v) ? o.reader->GetObject(Ref(v), nullptr) : v; }
  // The value of name in the name tree under node, or nullptr.
  TPDFObject* Lookup(TPDFObject* node, const std::string& name, int depth = 0) {
    auto* dict = dynamic_cast<TPDFDictionary*>(Resolve(node));
    if (!dict || depth > 10) return nullptr;
    if (auto* names = dynamic_cast<TPDFArray*>(Resolve(dict->GetValue("Names", false))))
      for (int32_t i = 0; i + 1 < names->Count(); i += 2)
        if (auto* key = dynamic_cast<TPDFString*>(names->ItemAt(i)); key && key->Value() == name)
          return names->ItemAt(i + 1);
    if (auto* kids = dynamic_cast<TPDFArray*>(Resolve(dict->GetValue("Kids", false))))
      for (TPDFObject* kid : kids->Items())
        if (TPDFObject* found = Lookup(kid, name, depth + 1)) return found;
    return nullptr;
  }
  TPDFObject* Tree() {
    auto* names = dynamic_cast<TPDFDictionary*>(Resolve(root->GetValue("Names", false)));
    return names ? names->GetValue("Dests", false) : nullptr;
  }
  // The 1-based page a destination value leads to; -1 when it leads
  // nowhere (a null page, an unknown name).
  int PageOf(TPDFObject* value) {
    value = Resolve(value);
    if (auto* name = dynamic_cast<TPDFString*>(value)) value = Resolve(Lookup(Tree(), name->Value()));
    if (auto* name = dynamic_cast<TPDFName*>(value))
      if (auto* dests = dynamic_cast<TPDFDictionary*>(Resolve(root->GetValue("Dests", false))))
        value = Resolve(dests->GetValue(name->Value(), false));
    if (auto* dict = dynamic_cast<TPDFDictionary*>(value)) value = Resolve(dict->GetValue("D", false));
    auto* dest = dynamic_cast<TPDFArray*>(value);
    const int32_t page = dest && dest->Count() > 0 ? Ref(dest->ItemAt(0)) : 0;
    for (size_t i = 0; i < pages.size(); ++i)
      if (pages[i] == page) return static_cast<int>(i + 1);
    return -1;
  }
  // Where an outline item or link leads: 0 without a destination.
  int Target(TPDFDictionary* holder) {
    if (TPDFObject* dest = holder->GetValue("Dest", false)) return PageOf(dest);
    auto* action = dynamic_cast<TPDFDictionary*>(Resolve(holder->GetValue("A", false)));
    return action ? PageOf(action->GetValue("D", false)) : 0;
  }
  std::vector<std::string> Outline() {
    std::vector<std::string> shown;
    auto* outlines = o.Dict(Ref(root->GetValue("Outlines", false)));
    TPDFDictionary* item = outlines ? o.Dict(Ref(outlines->GetValue("First", false))) : nullptr;
    for (int guard = 0; item && guard < 50; ++guard, item = o.Dict(Ref(item->GetValue("Next", false))))
      shown.push_back(dynamic_cast<TPDFString*>(item->GetValue("Title", false))->Value() + ":" +
                      std::to_string(Target(item)));
    return shown;
  }
  // The pages an action and those that follow it lead to, in the order
  // they run: "p,p,...", -1 for a GoTo that leads nowhere.
  std::string Chain(TPDFObject* value, int depth = 0) {
    auto* action = dynamic_cast<TPDFDictionary*>(Resolve(value));
    if (!action || depth > 10) return "";
    auto* s = dynamic_cast<TPDFName*>(action->GetValue("S", false));
    std::string shown = s && s->Value() == "GoTo" ? std::to_string(PageOf(action->GetValue("D", false))) : "";
    TPDFObject* next = Resolve(action->GetValue("Next", false));
    std::vector<TPDFObject*> items;
    if (auto* list = dynamic_cast<TPDFArray*>(next))
      items = list->Items();
    else if (next)
      items.push_back(action->GetValue("Next", false));
    for (TPDFObject* item : items)
      if (std::string more = Chain(item, depth + 1); !more.empty()) shown += (shown.empty() ? "" : ",") + more;
    return shown;
  }
  // "title:chain" for each outline item's A, then, in page order,
  // "page:trigger:chain" for each action of a page's AA and
  // "page:subtype:chain" for each annotation's A.
  std::vector<std::string> Actions() {
    std::vector<std::string> shown;
    auto* outlines = o.Dict(Ref(root->GetValue("Outlines", false)));
    TPDFDictionary* item = outlines ? o.Dict(Ref(outlines->GetValue("First", false))) : nullptr;
    for (int guard = 0; item && guard < 50; ++guard, item = o.Dict(Ref(item->GetValue("Next", false))))
      if (TPDFObject* action = item->GetValue("A", false))
        shown.push_back(dynamic_cast<TPDFString*>(item->GetValue("Title", false))->Value() + ":" + Chain(action));
    for (size_t i = 0; i < pages.size(); ++i) {
      const std::string page = std::to_string(i + 1) + ":";
      if (auto* triggers = dynamic_cast<TPDFDictionary*>(Resolve(o.Dict(pages[i])->GetValue("AA", false))))
        for (const TPDFDictEntry& e : triggers->Entries()) shown.push_back(page + e.Key->Value() + ":" + Chain(e.Value));
      if (auto* annots = dynamic_cast<TPDFArray*>(Resolve(o.Dict(pages[i])->GetValue("Annots", false))))
        for (TPDFObject* a : annots->Items()) {
          auto* annot = dynamic_cast<TPDFDictionary*>(Resolve(a));
          auto* subtype = dynamic_cast<TPDFName*>(annot->GetValue("Subtype", false));
          if (TPDFObject* action = annot->GetValue("A", false))
            shown.push_back(page + (subtype ? subtype->Value() : "?") + ":" + Chain(action));
        }
    }
    return shown;
  }
  // "page:target" for each link or button, in page order.
  std::vector<std::string> Links() {
    std::vector<std::string> shown;
    for (size_t i = 0; i < pages.size(); ++i)
      if (auto* annots = dynamic_cast<TPDFArray*>(Resolve(o.Dict(pages[i])->GetValue("Annots", false))))
        for (TPDFObject* a : annots->Items())
          shown.push_back(std::to_string(i + 1) + ":" + std::to_string(Target(dynamic_cast<TPDFDictionary*>(Resolve(a)))));
    return shown;
  }
};

// What qpdf's check, poppler's list of named destinations and mutool's
// outline say is wrong with a file: empty when each reads it cleanly (the
// tools that are installed). mutool's note of an item without a
// destination is no fault.
std::string OracleComplaints(const std::string& bytes) {
  using testsupport::HaveTool;
  using testsupport::RunCommand;
  char path[] = "/tmp/row_writer_XXXXXX";
  const int fd = ::mkstemp(path);
  if (fd < 0) return "no temporary file";
  ::close(fd);
  std::ofstream(path, std::ios::binary) << bytes;
  const std::string file = testsupport::Quote(path);
  std::string found;
  if (HaveTool("qpdf"))
    if (const auto run = RunCommand("qpdf --check " + file + " 2>&1"); run.status != 0) found += run.out;
  if (HaveTool("pdfinfo")) found += RunCommand("pdfinfo -dests " + file + " 2>&1 >/dev/null").out;
  if (HaveTool("mutool")) {
    const std::string said = RunCommand("mutool show " + file + " outline 2>&1 >/dev/null").out;
    if (said.find("error") != std::string::npos || said.find("invalid page") != std::string::npos) found += said;
  }
  ::unlink(path);
  return found;
}

TEST(RowWriter, EveryFilesNamedDestinationsLeadToItsOwnPages) {
  const std::string a = NamedSource("0A0A", "a"), b = NamedSource("0B0B", "b");
  struct TCase {
    const char* Name;
    std::vector<std::string> Docs;
    V Outline, Links, Actions;
    std::vector<std::string> Names;  // the names the output's tree keeps
    V Renamed;                       // names and their pages, the second file's renamed where the first's stay
  } cases[] = {
      {"two files with the same names",
       {Split(a, 1), Split(a, 2), Split(a, 3), Split(b, 1), Split(b, 2), Split(b, 3)},
       V{"a-sec:2", "a-go:3", "a-act:1", "b-sec:5", "b-go:6", "b-act:4"},
       V{"1:2", "3:1", "3:2", "4:5", "6:4", "6:5"},
       V{"a-go:3", "a-act:1,3,2", "b-go:6", "b-act:4,6,5", "1:Link:2,3,2,1", "2:O:1,3", "3:Widget:2", "4:Link:5,6,5,4",
         "5:O:4,6", "6:Widget:5"},
       {"page.1", "page.2", "page.3", "section.1"},
       V{"page.1_2:4", "page.2_2:5", "page.3_2:6", "section.1_2:5"}},
      // A name whose page is gone leaves the tree (and the other file's
      // name of the same text stays as it is); an item that reaches
      // only it goes, links that reach it, by name or through an action,
      // keep no destination. An action that leads nowhere leaves its chain;
      // the ones after it stay.
      {"pages of both left out",
       {Split(a, 1), Split(a, 3), Split(b, 2), Split(b, 3)},
       V{"a-go:2", "a-act:1", "b-sec:3", "b-go:4", "b-act:4"},
       V{"1:2", "2:1", "2:0", "4:0", "4:3"},
       V{"a-go:2", "a-act:1,2", "b-go:4", "b-act:4,3", "1:Link:2,1", "3:O:4", "4:Widget:3"},
       {"page.1", "page.2", "page.3", "section.1"},
       V{"page.1:1", "page.2:3", "page.3:2", "page.3_2:4", "section.1:3"}},
      // Both files' names whose pages stay are kept, the first file's as
      // they are; the first file's page 2 opens with actions that all lead
      // nowhere, so it has none.
      {"the second file first", {Split(b, 3), Split(a, 2)}, V{"b-go:1", "b-act:1", "a-sec:2", "a-act:2"},
       V{"1:0", "1:0"}, V{"b-go:1", "b-act:1", "a-act:2"}, {"page.2", "page.3", "section.1"}, V{}},
  };
  for (const TCase& t : cases) {
    SCOPED_TRACE(t.Name);
    const TResult r = Row(t.Docs);
    ASSERT_EQ(r.Code, kSmartErrorNone);
    TDestinations d(r.Bytes);
    EXPECT_EQ(d.Outline(), t.Outline);
    EXPECT_EQ(d.Links(), t.Links);
    EXPECT_EQ(d.Actions(), t.Actions);
    EXPECT_EQ(OracleComplaints(r.Bytes), "");
    EXPECT_EQ(r.Bytes.find("/AA << >>"), std::string::npos);
    for (const char* name : {"page.1", "page.2", "page.3", "section.1"}) {
      const bool kept = std::find(t.Names.begin(), t.Names.end(), name) != t.Names.end();
      TPDFObject* value = d.Lookup(d.Tree(), name);
      EXPECT_EQ(value != nullptr, kept) << name;
      if (value) {
        EXPECT_GT(d.PageOf(value), 0) << name;
      }
    }
    for (const std::string& renamed : t.Renamed) {
      const std::string name = renamed.substr(0, renamed.find(':'));
      TPDFObject* value = d.Lookup(d.Tree(), name);
      EXPECT_EQ(value ? std::to_string(d.PageOf(value)) : "none", renamed.substr(renamed.find(':') + 1)) << name;
    }
    // No destination anywhere in the file names a null page.
    EXPECT_EQ(r.Bytes.find("[ null"), std::string::npos);
    EXPECT_EQ(r.Bytes.find("[null"), std::string::npos);
  }
  // The open action starts with a page that is gone: the action after it
  // opens the file on its page.
  const std::string c = NamedSource("0C0C", "c", "/OpenAction << /S /GoTo /D (page.1) /Next << /S /GoTo /D (page.3) >> >>");
  const TResult r = Row({Split(c, 2), Split(a, 1), Split(c, 3)});
  ASSERT_EQ(r.Code, kSmartErrorNone);
  TDestinations d(r.Bytes);
  EXPECT_EQ(d.Chain(d.root->GetValue("OpenAction", false)), "3");
  EXPECT_EQ(OracleComplaints(r.Bytes), "");
  // The document's own actions lose the GoTo whose page is gone.
  const std::string e = NamedSource("0E0E", "e", "/AA << /WC << /S /GoTo /D (page.2) /Next << /S /GoTo /D (page.3) >> >> >>");
  TDestinations kept(Row({Split(e, 3), Split(e, 1)}).Bytes);
  auto* triggers = dynamic_cast<TPDFDictionary*>(kept.Resolve(kept.root->GetValue("AA", false)));
  ASSERT_NE(triggers, nullptr);
  EXPECT_EQ(kept.Chain(triggers->GetValue("WC", false)), "1");
}

// A name tree that loops back on itself, names whose values lead nowhere,
// and a chain of actions that comes back to itself: the walks end, those
// names leave the tree, and what used them keeps no destination.
TEST(RowWriter, AHostileNameTreeEndsTheWalk) {
  std::string a = NamedSource("0A0A", "a");
  auto replace = [&a](const std::string& from, const std::string& to) {
    const size_t at = a.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    a.replace(at, from.size(), to);
  };
  // Same lengths, so the table's offsets hold.
  replace("<< /Kids [ 16 0 R 17 0 R ] >>", "<< /Kids [ 12 0 R 17 0 R ] >>");
  replace("(section.1) << /D [ 4 0 R /XYZ 0 100 0 ] >>", "(section.1) << /D 17 0 R /XYZ 0 100 0    >>");
  // Actions that lead nowhere and follow themselves, and page 2's AA an
  // object of its own.
  replace("/Next << /S /GoTo /D (page.1) >>", "/Next [ 19 0 R 20 0 R 19 0 R ]  ");
  replace("/AA << /O << /S /GoTo /D (page.1) /Next 20 0 R >> >>", std::string("/AA 22 0 R") + std::string(42, ' '));
  const TResult r = Row({Split(a, 1), Split(a, 2), Split(a, 3)});
  ASSERT_EQ(r.Code, kSmartErrorNone);
  TDestinations d(r.Bytes);
  EXPECT_EQ(d.Outline(), (V{"a-sec:0", "a-go:0", "a-act:0"}));
  EXPECT_EQ(d.Links(), (V{"1:0", "3:0", "3:0"}));
  EXPECT_EQ(d.Actions(), V{});
}

// One page with a form: a text field that is its own widget, a radio
// field with two widgets, and a note with its popup.
std::string FormSource(const std::string& id) {
  return BuildPdf(
      {
          {1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [ 5 0 R 6 0 R ] >> >>"},
          {2, "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 /MediaBox [ 0 0 200 200 ] >>"},
          {3, "<< /Type /Page /Parent 2 0 R /Annots [ 5 0 R 7 0 R 8 0 R 9 0 R 10 0 R ] >>"},
          {5, "<< /Type /Annot /Subtype /Widget /FT /Tx /T <FEFF006E0061006D0065> /Rect [ 0 0 50 20 ] /P 3 0 R >>"},
          {6, "<< /FT /Btn /Ff 49152 /T (choice) /V /a /Kids [ 7 0 R 8 0 R ] >>"},
          {7, "<< /Type /Annot /Subtype /Widget /Parent 6 0 R /AS /a /Rect [ 0 30 20 50 ] /P 3 0 R >>"},
          {8, "<< /Type /Annot /Subtype /Widget /Parent 6 0 R /AS /Off /Rect [ 30 30 50 50 ] /P 3 0 R >>"},
          {9, "<< /Type /Annot /Subtype /Text /Rect [ 60 60 80 80 ] /Popup 10 0 R /P 3 0 R >>"},
          {10, "<< /Type /Annot /Subtype /Popup /Rect [ 80 80 150 150 ] /Parent 9 0 R /P 3 0 R >>"},
      },
      "/ID [ <" + id + "> <" + id + "> ]");
}

// A page placed more than once carries annotations of its own: each
// widget, note and popup is a separate object on its page. A copied widget
// of a field joins that field; a widget that is a field itself becomes a
// field of its own under a name no other top field has.
TEST(RowWriter, APageTakenAgainHasAnnotationsOfItsOwn) {
  const std::string f = Split(FormSource("0F0F"), 1);
  const std::string other = Split(FormSource("0E0E"), 1);
  struct TCase {
    const char* Name;
    std::vector<std::string> Docs;
    std::vector<std::u16string> Fields;  // top field names, in order
    int RadioWidgets;
  } cases[] = {
      {"once", {f}, {u"name", u"choice"}, 2},
      {"twice", {f, f}, {u"name", u"choice", u"name_2"}, 4},
      {"three times", {f, f, f}, {u"name", u"choice", u"name_2", u"name_3"}, 6},
      // Another file's fields of the same names are renamed too.
      {"with another file's form", {f, other}, {u"name", u"choice", u"name_2", u"choice_2"}, 2},
  };
  for (const TCase& t : cases) {
    SCOPED_TRACE(t.Name);
    std::vector<std::string> docs = t.Docs;
    if (docs.size() == 1) docs.push_back(Split(Source("Helvetica", "0A0A", "a"), 1));  // through the row writer
    const TResult r = Row(docs);
    ASSERT_EQ(r.Code, kSmartErrorNone);
    TDestinations d(r.Bytes);
    std::unordered_set<int32_t> seen;
    for (size_t i = 0; i < d.pages.size(); ++i) {
      auto* annots = dynamic_cast<TPDFArray*>(d.Resolve(d.o.Dict(d.pages[i])->GetValue("Annots", false)));
      if (!annots) continue;
      for (TPDFObject* item : annots->Items()) {
        const int32_t n = TDestinations::Ref(item);
        EXPECT_TRUE(seen.insert(n).second) << "annotation " << n << " on two pages";
        TPDFDictionary* annot = d.o.Dict(n);
        EXPECT_EQ(TDestinations::Ref(annot->GetValue("P", false)), d.pages[i]);
        if (TPDFObject* popup = annot->GetValue("Popup", false)) {
          EXPECT_EQ(TDestinations::Ref(d.o.Dict(TDestinations::Ref(popup))->GetValue("Parent", false)), n);
        }
      }
    }
    auto* form = dynamic_cast<TPDFDictionary*>(d.Resolve(d.root->GetValue("AcroForm", false)));
    ASSERT_NE(form, nullptr);
    auto* fields = dynamic_cast<TPDFArray*>(d.Resolve(form->GetValue("Fields", false)));
    std::vector<std::u16string> names;
    int radioWidgets = 0;
    std::unordered_set<int32_t> fieldObjects;
    for (TPDFObject* item : fields->Items()) {
      EXPECT_TRUE(fieldObjects.insert(TDestinations::Ref(item)).second);
      TPDFDictionary* field = d.o.Dict(TDestinations::Ref(item));
      names.push_back(dynamic_cast<TPDFString*>(field->GetValue("T", false))->AsUnicode());
      if (auto* kids = dynamic_cast<TPDFArray*>(field->GetValue("Kids", false))) {
        for (TPDFObject* kid : kids->Items())
          EXPECT_EQ(TDestinations::Ref(d.o.Dict(TDestinations::Ref(kid))->GetValue("Parent", false)), TDestinations::Ref(item));
        radioWidgets = std::max(radioWidgets, kids->Count());
      }
    }
    EXPECT_EQ(names, t.Fields);
    EXPECT_EQ(radioWidgets, t.RadioWidgets);
  }
}

// A page rotated or edited as a document of its own numbers what it adds
// after its own highest object, which in the file may be an object that
// other pages use. Whatever each document holds under that number, every
// object the file shares is written once.
TEST(RowWriter, ANewObjectUnderANumberOtherPagesUseSharesTheRest) {
  auto page = [](int no, const std::string& resources, const std::string& extra,
                 std::vector<std::pair<int, std::string>> more) {
    std::vector<std::pair<int, std::string>> objects = {
        {1, "<< /Type /Catalog /Pages 2 0 R " + extra + " >>"},
        {2, "<< /Type /Pages /Kids [ " + std::to_string(no + 2) + " 0 R ] /Count 1 /MediaBox [ 0 0 200 200 ] >>"},
        {no + 2, "<< /Type /Page /Parent 2 0 R /No " + std::to_string(no) + " /Contents 6 0 R /Resources << " +
                     resources + " >> >>"},
        {6, "<< /Length 15 >>\nstream\nBT /F1 12 Tf ET\nendstream"},
        {7, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
    };
    objects.insert(objects.end(), more.begin(), more.end());
    return BuildPdf(objects, "/ID [ <0B0B> <0B0B> ]");
  };
  // Pages 2 and 3 show the file's picture 12; page 1 has none.
  const std::pair<int, std::string> picture = {
      12, "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 "
          "/Length 1 >>\nstream\nA\nendstream"};
  const std::string withPicture = "/Font << /F1 7 0 R >> /XObject << /Im 12 0 R >>";
  const std::string second = page(2, withPicture, "", {picture}), third = page(3, withPicture, "", {picture});
  struct TCase {
    const char* Name;
    std::string First;
    const char* Added;  // what only the first page's document holds as 12
    bool OnPage;        // reached from the page, not only from its catalog
  } cases[] = {
      {"rotated: metadata written with the page",
       page(1, "/Font << /F1 7 0 R >>", "/Metadata 12 0 R",
            {{12, "<< /Type /Metadata /Subtype /XML /Length 6 >>\nstream\n<meta>\nendstream"}}),
       "/Subtype /XML", false},
      {"edited: a font placed on the page",
       page(1, "/Font << /F1 7 0 R /F2 12 0 R >>", "", {{12, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"}}),
       "/BaseFont /Courier", true},
  };
  auto count = [](const std::string& bytes, const std::string& what) {
    int n = 0;
    for (size_t at = bytes.find(what); at != std::string::npos; at = bytes.find(what, at + 1)) ++n;
    return n;
  };
  for (const TCase& t : cases) {
    SCOPED_TRACE(t.Name);
    for (const auto& docs : {std::vector<std::string>{t.First, second, third},
                             std::vector<std::string>{second, t.First, third}}) {
      // Pages of one opened file, one of them rewritten by the editor.
      const TResult r = Row(docs, 1);
      ASSERT_EQ(r.Code, kSmartErrorNone);
      EXPECT_EQ(count(r.Bytes, "/BaseFont /Helvetica"), 1);
      EXPECT_EQ(count(r.Bytes, "/Subtype /Image"), 1);
      // The catalog written is the first document's.
      EXPECT_EQ(count(r.Bytes, t.Added), t.OnPage || docs[0] == t.First ? 1 : 0);
      EXPECT_EQ(count(r.Bytes, "BT /F1 12 Tf ET"), 1);
      // Each page still reaches what its own document gave it.
      Opened o(r.Bytes);
      const TShown s = Show(r.Bytes);
      ASSERT_EQ(s.PageObjects, 3);
      for (int32_t n = 1; n <= o.reader->HighestObjectNumber(); ++n) {
        TPDFDictionary* p = o.Dict(n);
        if (!p || p->TypeName() != "Page") continue;
        const std::string resources = p->GetValue("Resources", false)->WriteToString();
        auto named = [&](const std::string& key) -> std::string {
          const size_t at = resources.find(key + " ");
          if (at == std::string::npos) return "";
          TPDFObject* obj = o.reader->GetObject(std::atoi(resources.c_str() + at + key.size() + 1), nullptr);
          return obj ? obj->WriteToString() : "missing";
        };
        EXPECT_NE(named("/F1").find("/Helvetica"), std::string::npos);
        if (p->GetInteger("No", 0) == 1) {
          EXPECT_EQ(named("/Im"), "");
        } else {
          EXPECT_NE(named("/Im").find("/Image"), std::string::npos);
        }
        if (p->GetInteger("No", 0) == 1 && std::string(t.Added).find("Courier") != std::string::npos) {
          EXPECT_NE(named("/F2").find("/Courier"), std::string::npos);
        }
      }
    }
  }
}


// The content stream data of each page of a written file, in page order;
// "-" for a page whose Contents is no stream.
std::vector<std::string> PageContents(const std::string& bytes) {
  TDestinations d(bytes);
  std::vector<std::string> shown;
  for (int32_t page : d.pages) {
    auto* stream = dynamic_cast<TPDFStream*>(d.Resolve(d.o.Dict(page)->GetValue("Contents", false)));
    shown.push_back(stream ? stream->Data : "-");
  }
  return shown;
}

// A catalog value held directly (Names, as many files write it) becomes an
// object of the output under a number of its own: a split page whose file
// lacks the other pages' objects must not lend it the number of another
// page's content stream. The contents stand after the name tree here, page
// 3's right after page 1's, so page 1's split ends below them.
TEST(RowWriter, ADirectCatalogValueTakesNoNumberOfAPagesObject) {
  const std::string n = BuildPdf(
      {
          {1, "<< /Type /Catalog /Pages 2 0 R /Names << /Dests 3 0 R >> >>"},
          {2, "<< /Type /Pages /Kids [ 4 0 R 5 0 R 6 0 R ] /Count 3 /MediaBox [ 0 0 200 200 ] >>"},
          {3, "<< /Names [ (one) [ 4 0 R /Fit ] ] >>"},
          {4, "<< /Type /Page /Parent 2 0 R /No 1 /Contents 7 0 R >>"},
          {5, "<< /Type /Page /Parent 2 0 R /No 2 /Contents 9 0 R >>"},
          {6, "<< /Type /Page /Parent 2 0 R /No 3 /Contents 8 0 R >>"},
          {7, "<< /Length 4 >>\nstream\n% p1\nendstream"},
          {8, "<< /Length 4 >>\nstream\n% p3\nendstream"},
          {9, "<< /Length 4 >>\nstream\n% p2\nendstream"},
      },
      "/ID [ <0D0D> <0D0D> ]");
  const std::string other = Split(Source("Helvetica", "0A0A", "a"), 1);
  struct TCase {
    const char* Name;
    std::vector<std::string> Docs;
    V Contents;
  } cases[] = {
      {"every page after another file's", {other, Split(n, 1), Split(n, 2), Split(n, 3)},
       V{"BT /F1 12 Tf ET", "% p1", "% p2", "% p3"}},
      {"pages 1 and 3 after another file's", {other, Split(n, 1), Split(n, 3)}, V{"BT /F1 12 Tf ET", "% p1", "% p3"}},
      {"the file's own pages", {Split(n, 3), Split(n, 1)}, V{"% p3", "% p1"}},
  };
  for (const TCase& t : cases) {
    SCOPED_TRACE(t.Name);
    const TResult r = Row(t.Docs);
    ASSERT_EQ(r.Code, kSmartErrorNone);
    EXPECT_EQ(PageContents(r.Bytes), t.Contents);
    EXPECT_EQ(OracleComplaints(r.Bytes), "");
    TDestinations d(r.Bytes);
    EXPECT_EQ(d.PageOf(d.Lookup(d.Tree(), "one")), static_cast<int>(std::find(t.Contents.begin(), t.Contents.end(), "% p1") -
                                                                     t.Contents.begin()) + 1);
  }
}

// An open action whose Next names the action itself many times: each
// action object is asked once whether it leads anywhere, so the row is
// written in time that grows with the chain's length, not its square.
TEST(RowWriter, ALongActionChainIsWalkedOnce) {
  std::string chain;
  for (int i = 0; i < 40000; ++i) chain += " 7 0 R";
  const std::string c = BuildPdf(
      {
          {1, "<< /Type /Catalog /Pages 2 0 R /OpenAction 7 0 R >>"},
          {2, "<< /Type /Pages /Kids [ 3 0 R 4 0 R ] /Count 2 /MediaBox [ 0 0 200 200 ] >>"},
          {3, "<< /Type /Page /Parent 2 0 R /No 1 /Contents 5 0 R >>"},
          {4, "<< /Type /Page /Parent 2 0 R /No 2 /Contents 5 0 R >>"},
          {5, "<< /Length 0 >>\nstream\n\nendstream"},
          {7, "<< /S /GoTo /D [ 3 0 R /Fit ] /Next [" + chain + " ] >>"},
      },
      "/ID [ <0C0C> <0C0C> ]");
  // Both pages: the action stays whole, its chain included.
  const TResult r = Row({Split(c, 2), Split(c, 1)});
  ASSERT_EQ(r.Code, kSmartErrorNone);
  TDestinations d(r.Bytes);
  auto* action = dynamic_cast<TPDFDictionary*>(d.Resolve(d.root->GetValue("OpenAction", false)));
  ASSERT_NE(action, nullptr);
  EXPECT_EQ(d.PageOf(action->GetValue("D", false)), 2);
  auto* next = dynamic_cast<TPDFArray*>(action->GetValue("Next", false));
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->Count(), 40000);
  EXPECT_EQ(TDestinations::Ref(next->ItemAt(39999)), TDestinations::Ref(d.root->GetValue("OpenAction", false)));
  // Page 1 gone: the action and all that follows it lead nowhere.
  const TResult lost = Row({Split(c, 2)});
  ASSERT_EQ(lost.Code, kSmartErrorNone);
  TDestinations l(lost.Bytes);
  EXPECT_EQ(l.root->GetValue("OpenAction", false), nullptr);
}

// Objects of a raised generation (a number freed and used again by an
// update): the row numbers its objects anew at generation 0, and every
// reference names them so, or readers that check the generation find no
// contents on the page.
TEST(RowWriter, ReferencesOfRaisedGenerationsNameTheObjectsWritten) {
  std::string g = BuildPdf(
      {
          {1, "<< /Type /Catalog /Pages 2 0 R >>"},
          {2, "<< /Type /Pages /Kids [ 3 0 R 4 0 R ] /Count 2 /MediaBox [ 0 0 200 200 ] >>"},
          {3, "<< /Type /Page /Parent 2 0 R /No 1 /Contents 5 1 R /Resources << /Font << /F1 7 2 R >> >> >>"},
          {4, "<< /Type /Page /Parent 2 0 R /No 2 /Contents 6 0 R /Resources << /Font << /F1 7 2 R >> >> >>"},
          {5, "[ 6 0 R ]"},
          {6, "<< /Length 15 >>\nstream\nBT /F1 12 Tf ET\nendstream"},
          {7, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
      },
      "/ID [ <0E0E> <0E0E> ]");
  // Objects 5 and 7 stand at generations 1 and 2, in their headers and the table.
  for (const auto& [number, generation] : {std::pair{5, 1}, std::pair{7, 2}}) {
    const std::string header = "\n" + std::to_string(number) + " 0 obj";
    const size_t at = g.find(header);
    ASSERT_NE(at, std::string::npos);
    g[at + header.size() - 5] = static_cast<char>('0' + generation);
    char entry[32];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n", at + 1);
    const size_t row = g.find(entry);
    ASSERT_NE(row, std::string::npos);
    g[row + 15] = static_cast<char>('0' + generation);
  }
  ASSERT_EQ(PageContents(g), (V{"-", "BT /F1 12 Tf ET"}));
  const std::string other = Split(Source("Courier", "0A0A", "a"), 1);
  for (const std::vector<std::string>& docs : {std::vector<std::string>{other, Split(g, 1), Split(g, 2)},
                                               std::vector<std::string>{Split(g, 2), Split(g, 1)}}) {
    const TResult r = Row(docs);
    ASSERT_EQ(r.Code, kSmartErrorNone);
    // Every reference names an object written under that number and generation.
    std::unordered_set<std::string> written;
    for (size_t at = r.Bytes.find(" obj"); at != std::string::npos; at = r.Bytes.find(" obj", at + 1)) {
      const size_t start = r.Bytes.rfind('\n', at) + 1;
      written.insert(r.Bytes.substr(start, at - start));
    }
    size_t refs = 0;
    for (size_t at = r.Bytes.find(" R"); at != std::string::npos; at = r.Bytes.find(" R", at + 1)) {
      size_t start = at;
      for (int spaces = 0; start > 0 && spaces < 2; --start)
        if (r.Bytes[start - 1] == ' ' && ++spaces == 2) break;
      const std::string ref = r.Bytes.substr(start, at - start);
      if (ref.find_first_not_of("0123456789 ") != std::string::npos) continue;
      ++refs;
      EXPECT_TRUE(written.count(ref)) << ref << " R names no object";
    }
    EXPECT_GT(refs, 0u);
    TDestinations d(r.Bytes);
    auto* contents = dynamic_cast<TPDFArray*>(d.Resolve(d.o.Dict(d.pages[1])->GetValue("Contents", false)));
    ASSERT_NE(contents, nullptr);
    EXPECT_EQ(OracleComplaints(r.Bytes), "");
  }
}

// A row of documents with what the workspace tells of each page: where it
// stood in its file of how many pages, and whether it was copied in from
// another document.
struct TRowPage {
  std::string Pdf;
  int32_t SourcePage = 0, SourcePages = 0;
  bool Copied = false;
  uint64_t Source = 0;
};
TResult RowOf(const std::vector<TRowPage>& docs) {
  std::vector<plat::TMemoryStream> streams(docs.size());
  std::vector<TSmartRowPage> pages;
  TNavigationStreams navigations;
  for (size_t i = 0; i < docs.size(); ++i) {
    streams[i].SetBytes(docs[i].Pdf);
    pages.push_back({&streams[i], docs[i].SourcePage, docs[i].SourcePages, docs[i].Copied, docs[i].Source,
                     navigations.For(docs[i].Pdf, docs[i].Source)});
  }
  plat::TMemoryStream out;
  TResult r;
  r.Code = SmartWriteRow(pages, out);
  r.Bytes = out.Bytes();
  return r;
}

// bytes updated incrementally: the objects given again (changed or new)
// and a table of just them that points back at the older one.
std::string Updated(const std::string& bytes, const std::vector<std::pair<int, std::string>>& objects,
                    const std::string& trailerExtra) {
  const size_t start = bytes.rfind("startxref\n") + 10;
  const long previous = std::atol(bytes.c_str() + start);
  std::string out = bytes;
  std::string table = "xref\n0 1\n0000000000 65535 f \n";
  int highest = 0;
  for (const auto& [number, body] : objects) {
    char entry[64];
    std::snprintf(entry, sizeof entry, "%d 1\n%010zu 00000 n \n", number, out.size());
    table += entry;
    out += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
    highest = std::max(highest, number);
  }
  const size_t xref = out.size();
  const size_t size = bytes.find("/Size ", bytes.rfind("trailer"));
  highest = std::max(highest, std::atoi(bytes.c_str() + size + 6) - 1);
  out += table + "trailer\n<< /Size " + std::to_string(highest + 1) + " /Root 1 0 R /Prev " + std::to_string(previous) +
         " " + trailerExtra + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

// Four pages; page 4 (/No 4) links to the names A and C of the catalog's
// Dests (pages 1 and 3) and B of the name tree (page 2); the outline names
// A and B. Its revision changes page 4 (/No 40) and moves A to page 4 and
// C to page 1, keeping the identifier and every number.
std::string RevisedSource(bool revised) {
  const std::string id = "/ID [ <1947> <1947> ]";
  const std::string first = BuildPdf(
      {
          {1, "<< /Type /Catalog /Pages 2 0 R /Dests 6 0 R /Names 7 0 R /Outlines 10 0 R >>"},
          {2, "<< /Type /Pages /Kids [ 3 0 R 4 0 R 5 0 R 13 0 R ] /Count 4 /MediaBox [ 0 0 200 200 ] >>"},
          {3, "<< /Type /Page /Parent 2 0 R /No 1 >>"},
          {4, "<< /Type /Page /Parent 2 0 R /No 2 >>"},
          {5, "<< /Type /Page /Parent 2 0 R /No 3 >>"},
          {6, "<< /A [ 3 0 R /Fit ] /C [ 5 0 R /Fit ] >>"},
          {7, "<< /Dests 8 0 R >>"},
          {8, "<< /Names [ (B) [ 4 0 R /Fit ] ] >>"},
          {10, "<< /Type /Outlines /First 11 0 R /Last 12 0 R /Count 2 >>"},
          {11, "<< /Title (A) /Parent 10 0 R /Next 12 0 R /Dest /A >>"},
          {12, "<< /Title (B) /Parent 10 0 R /Prev 11 0 R /Dest (B) >>"},
          {13, "<< /Type /Page /Parent 2 0 R /No 4 /Contents 15 0 R /Annots [ 16 0 R 17 0 R 18 0 R ] >>"},
          {15, "<< /Length 6 >>\nstream\n0 g 1 w\nendstream"},
          {16, "<< /Type /Annot /Subtype /Link /Rect [ 0 0 10 10 ] /Dest /A /P 13 0 R >>"},
          {17, "<< /Type /Annot /Subtype /Link /Rect [ 0 20 10 30 ] /Dest (B) /P 13 0 R >>"},
          {18, "<< /Type /Annot /Subtype /Link /Rect [ 0 40 10 50 ] /Dest /C /P 13 0 R >>"},
      },
      id);
  if (!revised) return first;
  return Updated(first,
                 {{6, "<< /A [ 13 0 R /Fit ] /C [ 3 0 R /Fit ] >>"},
                  {13, "<< /Type /Page /Parent 2 0 R /No 40 /Contents 19 0 R /Annots [ 16 0 R 17 0 R 18 0 R ] >>"},
                  {19, "<< /Length 6 >>\nstream\n1 g 2 w\nendstream"}},
                 id);
}

// Pages of different opened files never share names or pages, even where
// the files share their identifier and numbering (two revisions of one
// file, two files of one template, one file opened twice): each file's
// links, outline items and names lead to its own pages, a name another file
// took first renamed. Where the row does not say which opened file a page
// came from, files whose navigation differs are still told apart.
TEST(RowWriter, FilesThatShareAnIdentifierKeepTheirOwnNamesAndLinks) {
  const std::string v1 = RevisedSource(false), v2 = RevisedSource(true);
  const std::string x = NamedSource("0A0A", "a");
  // Another file under x's identifier and numbers, its section named apart.
  std::string y = NamedSource("0A0A", "b");
  for (size_t at; (at = y.find("section.1")) != std::string::npos;) y.replace(at, 9, "section.D");
  struct TCase {
    const char* Name;
    std::vector<TRowPage> Docs;
    V Pages, Outline, Links;
    V Names;  // "name:page" through the name tree, or "/name:page" through Dests
  };
  auto revisions = [&](uint64_t first, uint64_t second) {
    std::vector<TRowPage> docs;
    for (int p = 1; p <= 4; ++p) docs.push_back({Split(v1, p), p, 4, false, first});
    for (int p = 1; p <= 4; ++p) docs.push_back({Split(v2, p), p, 4, true, second});
    return docs;
  };
  auto twoFiles = [&](const std::string& a, const std::string& b, uint64_t first, uint64_t second) {
    std::vector<TRowPage> docs;
    for (int p = 1; p <= 3; ++p) docs.push_back({Split(a, p), p, 3, false, first});
    for (int p = 1; p <= 3; ++p) docs.push_back({Split(b, p), p, 3, true, second});
    return docs;
  };
  const V revisedNames{"B:2", "B_2:6", "/A:1", "/C:3", "/A_2:8", "/C_2:5"};
  const V revisedPages{"1", "2", "3", "4", "1", "2", "3", "40"};
  const V revisedOutline{"A:1", "B:2", "A:8", "B:6"};
  const V revisedLinks{"4:1", "4:2", "4:3", "8:8", "8:6", "8:5"};
  const TCase cases[] = {
      {"two revisions, their readings known", revisions(1, 2), revisedPages, revisedOutline, revisedLinks, revisedNames},
      {"two revisions, their readings not known", revisions(0, 0), revisedPages, revisedOutline, revisedLinks,
       revisedNames},
      {"two files of one identifier", twoFiles(x, y, 1, 2), V{"1", "2", "3", "1", "2", "3"},
       V{"a-sec:2", "a-go:3", "a-act:1", "b-sec:5", "b-go:6", "b-act:4"}, V{"1:2", "3:1", "3:2", "4:5", "6:4", "6:5"},
       V{"page.1:1", "section.1:2", "page.1_2:4", "section.D:5", "page.3_2:6"}},
      {"two files of one identifier, not known", twoFiles(x, y, 0, 0), V{"1", "2", "3", "1", "2", "3"},
       V{"a-sec:2", "a-go:3", "a-act:1", "b-sec:5", "b-go:6", "b-act:4"}, V{"1:2", "3:1", "3:2", "4:5", "6:4", "6:5"},
       V{"page.1:1", "section.1:2", "page.1_2:4", "section.D:5", "page.3_2:6"}},
      {"one file opened twice", twoFiles(x, x, 1, 2), V{"1", "2", "3", "1", "2", "3"},
       V{"a-sec:2", "a-go:3", "a-act:1", "a-sec:5", "a-go:6", "a-act:4"}, V{"1:2", "3:1", "3:2", "4:5", "6:4", "6:5"},
       V{"page.1:1", "section.1:2", "page.1_2:4", "section.1_2:5", "page.3_2:6"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TResult r = RowOf(c.Docs);
    ASSERT_EQ(r.Code, kSmartErrorNone);
    TDestinations d(r.Bytes);
    V pages;
    for (int32_t page : d.pages) pages.push_back(std::to_string(d.o.Dict(page)->GetInteger("No", -1)));
    EXPECT_EQ(pages, c.Pages);
    EXPECT_EQ(d.Outline(), c.Outline);
    EXPECT_EQ(d.Links(), c.Links);
    auto* dests = dynamic_cast<TPDFDictionary*>(d.Resolve(d.root->GetValue("Dests", false)));
    for (const std::string& named : c.Names) {
      const std::string name = named.substr(0, named.find(':'));
      TPDFObject* value = name[0] == '/' ? (dests ? dests->GetValue(name.substr(1), false) : nullptr)
                                         : d.Lookup(d.Tree(), name);
      EXPECT_EQ(value ? std::to_string(d.PageOf(value)) : "none", named.substr(named.find(':') + 1)) << name;
    }
    EXPECT_EQ(OracleComplaints(r.Bytes), "");
    EXPECT_EQ(r.Bytes.find("[ null"), std::string::npos);
  }
}

// Four pages (/No 1..4) under an outline of two levels: "part1" (no
// destination, open) over "p1" and "p2"; "part2" (page 3, closed) over
// "p3" and "p4"; "web", a link to a site.
std::string NestedOutlineSource() {
  std::vector<std::pair<int, std::string>> objects = {
      {1, "<< /Type /Catalog /Pages 2 0 R /Outlines 10 0 R >>"},
      {2, "<< /Type /Pages /Kids [ 3 0 R 4 0 R 5 0 R 6 0 R ] /Count 4 /MediaBox [ 0 0 200 200 ] >>"},
      {7, "<< /Length 0 >>\nstream\n\nendstream"},
      {10, "<< /Type /Outlines /First 11 0 R /Last 17 0 R /Count 5 >>"},
      {11, "<< /Title (part1) /Parent 10 0 R /Next 14 0 R /First 12 0 R /Last 13 0 R /Count 2 >>"},
      {12, "<< /Title (p1) /Parent 11 0 R /Next 13 0 R /Dest [ 3 0 R /Fit ] >>"},
      {13, "<< /Title (p2) /Parent 11 0 R /Prev 12 0 R /A << /S /GoTo /D [ 4 0 R /Fit ] >> >>"},
      {14, "<< /Title (part2) /Parent 10 0 R /Prev 11 0 R /Next 17 0 R /First 15 0 R /Last 16 0 R /Count -2 "
           "/Dest [ 5 0 R /Fit ] >>"},
      {15, "<< /Title (p3) /Parent 14 0 R /Next 16 0 R /Dest [ 5 0 R /FitH 100 ] >>"},
      {16, "<< /Title (p4) /Parent 14 0 R /Prev 15 0 R /Dest [ 6 0 R /Fit ] >>"},
      {17, "<< /Title (web) /Parent 10 0 R /Prev 14 0 R /A << /S /URI /URI (https://example.org/) >> >>"},
  };
  for (int i = 1; i <= 4; ++i)
    objects.push_back({2 + i, "<< /Type /Page /Parent 2 0 R /No " + std::to_string(i) + " /Contents 7 0 R >>"});
  return BuildPdf(objects, "/ID [ <0D0D> <0D0D> ]");
}

// The outline of a written file as a tree: "title:page(count)" with the
// kids in brackets (page 0 without a destination, -1 for another kind of
// action; no count where it has none), after checking that every item's Parent, Prev, Next and its
// parent's First and Last agree.
std::string OutlineTree(TDestinations& d, TPDFDictionary* parent, int32_t parentNumber, int depth = 0) {
  std::string shown;
  const int32_t first = TDestinations::Ref(parent->GetValue("First", false));
  int32_t prev = 0, n = first;
  for (int guard = 0; n && guard < 50 && depth < 10; ++guard) {
    TPDFDictionary* item = d.o.Dict(n);
    EXPECT_EQ(TDestinations::Ref(item->GetValue("Parent", false)), parentNumber);
    EXPECT_EQ(TDestinations::Ref(item->GetValue("Prev", false)), prev);
    if (!shown.empty()) shown += ",";
    shown += dynamic_cast<TPDFString*>(item->GetValue("Title", false))->Value() + ":" + std::to_string(d.Target(item));
    if (item->IndexOfKey("Count") >= 0) shown += "(" + std::to_string(item->GetInteger("Count", 0)) + ")";
    if (item->GetValue("First", false)) shown += "[" + OutlineTree(d, item, n, depth + 1) + "]";
    prev = n;
    n = TDestinations::Ref(item->GetValue("Next", false));
  }
  EXPECT_EQ(TDestinations::Ref(parent->GetValue("Last", false)), prev);
  return shown;
}

// Items that lead only to pages that are gone leave the outline, with the
// kids that lead nowhere else; a heading stays over a kid that stays, and
// the counts follow what is left. All pages kept: the outline as it was.
TEST(RowWriter, AnOutlineKeepsWhatLeadsToThePagesOfTheRow) {
  const std::string source = NestedOutlineSource();
  struct TCase {
    const char* Name;
    std::vector<int> Pages;
    const char* Tree;  // "" for no outline at all
    int Count;         // the outline root's
  } cases[] = {
      {"every page", {1, 2, 3, 4}, "part1:0(2)[p1:1,p2:2],part2:3(-2)[p3:3,p4:4],web:-1", 5},
      {"pages 1 and 3", {1, 3}, "part1:0(1)[p1:1],part2:2(-1)[p3:2],web:-1", 4},
      // part2's own page is gone: it stays, without a destination, over p4.
      {"page 4", {4}, "part2:0(-1)[p4:1],web:-1", 2},
      {"pages 2 and 1", {2, 1}, "part1:0(2)[p1:2,p2:1],web:-1", 4},
  };
  for (const TCase& t : cases) {
    SCOPED_TRACE(t.Name);
    std::vector<TRowPage> docs;
    for (int p : t.Pages) docs.push_back({Split(source, p), p, 4});
    const TResult r = RowOf(docs);
    ASSERT_EQ(r.Code, kSmartErrorNone);
    TDestinations d(r.Bytes);
    const int32_t outlinesNumber = TDestinations::Ref(d.root->GetValue("Outlines", false));
    TPDFDictionary* outlines = outlinesNumber ? d.o.Dict(outlinesNumber) : nullptr;
    EXPECT_EQ(outlines ? OutlineTree(d, outlines, outlinesNumber) : "", t.Tree);
    if (outlines) {
      EXPECT_EQ(outlines->GetInteger("Count", 0), t.Count);
    }
    EXPECT_EQ(OracleComplaints(r.Bytes), "");
  }
  // A page of another file brings the items of its file's outline that
  // lead to it, after the row's own.
  const TResult apart = RowOf({{Split(Source("Helvetica", "0A0A", "a"), 1), 1, 3}, {Split(source, 4), 4, 4, true}});
  TDestinations d(apart.Bytes);
  EXPECT_EQ(d.Outline(), (V{"a1:1", "part2:0", "web:-1"}));
}

// Two pages with a form: "a" a text field on page 1; "r" a radio field
// with a widget on each page; "b" a text field on page 2; "c" a field
// whose one widget, on page 2, names no page; "calc" a field without
// widgets. The calculation order names a and b.
std::string TwoPageFormSource() {
  return BuildPdf(
      {
          {1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [ 5 0 R 6 0 R 9 0 R 10 0 R 12 0 R ] "
              "/CO [ 5 0 R 9 0 R ] /DA (/Helv 0 Tf 0 g) >> >>"},
          {2, "<< /Type /Pages /Kids [ 3 0 R 4 0 R ] /Count 2 /MediaBox [ 0 0 200 200 ] >>"},
          {3, "<< /Type /Page /Parent 2 0 R /No 1 /Annots [ 5 0 R 7 0 R ] >>"},
          {4, "<< /Type /Page /Parent 2 0 R /No 2 /Annots [ 8 0 R 9 0 R 11 0 R ] >>"},
          {5, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (a) /Rect [ 0 0 50 20 ] /P 3 0 R >>"},
          {6, "<< /FT /Btn /Ff 49152 /T (r) /V /x /Kids [ 7 0 R 8 0 R ] >>"},
          {7, "<< /Type /Annot /Subtype /Widget /Parent 6 0 R /AS /x /Rect [ 0 30 20 50 ] /P 3 0 R >>"},
          {8, "<< /Type /Annot /Subtype /Widget /Parent 6 0 R /AS /Off /Rect [ 0 30 20 50 ] /P 4 0 R >>"},
          {9, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (b) /Rect [ 0 0 50 20 ] /P 4 0 R >>"},
          {10, "<< /FT /Tx /T (c) /Kids [ 11 0 R ] >>"},
          {11, "<< /Type /Annot /Subtype /Widget /Parent 10 0 R /Rect [ 60 0 110 20 ] >>"},
          {12, "<< /FT /Tx /T (calc) >>"},
      },
      "/ID [ <0F1F> <0F1F> ]");
}

// The form of a row keeps the fields with a widget on its pages (and those
// without widgets), a field keeps only its widgets on those pages, and the
// calculation order names only the fields kept. A page with no widget of
// its own, copied into another document, brings no form along.
TEST(RowWriter, AFormKeepsTheFieldsWhoseWidgetsAreOnItsPages) {
  const std::string source = TwoPageFormSource();
  const std::string plain = Split(Source("Helvetica", "0A0A", "a"), 1);
  struct TCase {
    const char* Name;
    std::vector<TRowPage> Docs;
    V Fields;  // "name:widgets" in order, widgets by the page they are on
    V Order;   // the calculation order, by name
  } cases[] = {
      {"both pages", {{Split(source, 1), 1, 2}, {Split(source, 2), 2, 2}}, V{"a:1", "r:1,2", "b:2", "c:2", "calc:"},
       V{"a", "b"}},
      {"page 1", {{Split(source, 1), 1, 2}}, V{"a:1", "r:1", "calc:"}, V{"a"}},
      {"page 2 after another file's page", {{plain, 1, 3}, {Split(source, 2), 2, 2, true}},
       V{"r:2", "b:2", "c:2", "calc:"}, V{"b"}},
      // The file's page count not known: a widget that names no page stays.
      {"page 1, the file's size not known", {{Split(source, 1)}}, V{"a:1", "r:1", "c:", "calc:"}, V{"a"}},
  };
  for (const TCase& t : cases) {
    SCOPED_TRACE(t.Name);
    std::vector<TRowPage> docs = t.Docs;
    if (docs.size() == 1) docs.push_back({plain, 1, 3, true});  // through the row writer
    const TResult r = RowOf(docs);
    ASSERT_EQ(r.Code, kSmartErrorNone);
    TDestinations d(r.Bytes);
    auto* form = dynamic_cast<TPDFDictionary*>(d.Resolve(d.root->GetValue("AcroForm", false)));
    ASSERT_NE(form, nullptr);
    auto name = [&](int32_t n) { return dynamic_cast<TPDFString*>(d.o.Dict(n)->GetValue("T", false))->Value(); };
    auto pageOf = [&](int32_t widget) {
      for (size_t i = 0; i < d.pages.size(); ++i)
        if (auto* annots = dynamic_cast<TPDFArray*>(d.Resolve(d.o.Dict(d.pages[i])->GetValue("Annots", false))))
          for (TPDFObject* a : annots->Items())
            if (TDestinations::Ref(a) == widget) return std::to_string(i + 1);
      return std::string();
    };
    V fields, order;
    for (TPDFObject* item : dynamic_cast<TPDFArray*>(d.Resolve(form->GetValue("Fields", false)))->Items()) {
      const int32_t n = TDestinations::Ref(item);
      std::string widgets;
      if (auto* kids = dynamic_cast<TPDFArray*>(d.o.Dict(n)->GetValue("Kids", false))) {
        for (TPDFObject* kid : kids->Items())
          widgets += (widgets.empty() ? "" : ",") + pageOf(TDestinations::Ref(kid));
      } else {
        widgets = pageOf(n);
      }
      fields.push_back(name(n) + ":" + widgets);
    }
    for (TPDFObject* item : dynamic_cast<TPDFArray*>(d.Resolve(form->GetValue("CO", false)))->Items())
      order.push_back(name(TDestinations::Ref(item)));
    EXPECT_EQ(fields, t.Fields);
    EXPECT_EQ(order, t.Order);
    EXPECT_EQ(OracleComplaints(r.Bytes), "");
  }
  // A page without widgets of a form's file brings no form along.
  const std::string none = BuildPdf(
      {
          {1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [ 5 0 R ] >> >>"},
          {2, "<< /Type /Pages /Kids [ 3 0 R 4 0 R ] /Count 2 /MediaBox [ 0 0 200 200 ] >>"},
          {3, "<< /Type /Page /Parent 2 0 R /No 1 >>"},
          {4, "<< /Type /Page /Parent 2 0 R /No 2 /Annots [ 5 0 R ] >>"},
          {5, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (late) /Rect [ 0 0 50 20 ] /P 4 0 R >>"},
      },
      "/ID [ <0F2F> <0F2F> ]");
  const TResult r = RowOf({{plain, 1, 3}, {Split(none, 1), 1, 2, true}});
  ASSERT_EQ(r.Code, kSmartErrorNone);
  TDestinations d(r.Bytes);
  EXPECT_EQ(d.root->GetValue("AcroForm", false), nullptr);
  EXPECT_EQ(r.Bytes.find("(late)"), std::string::npos);
}

// A page copied in from another document brings its file's named
// destinations that lead to pages of the row (a name the row's file uses
// renamed), not its file's open action: the row's file stays the
// document. A row of copied pages only is the first page's document.
TEST(RowWriter, ACopiedPageBringsItsNamesButNotItsDocument) {
  const std::string named = NamedSource("0A0A", "a", "/OpenAction << /S /GoTo /D (page.1) >>");
  const std::string own = NamedSource("0C0C", "c", "/OpenAction << /S /GoTo /D (page.3) >>");
  struct TCase {
    const char* Name;
    std::vector<TRowPage> Docs;
    int OpenAction;  // the page the open action leads to, 0 for none
    V Names;         // "name:page" of the tree
    V Links;        // empty: only that none leads to an unknown name
  } cases[] = {
      {"copied after the row's own",
       {{Split(own, 1), 1, 3}, {Split(own, 3), 3, 3}, {Split(named, 1), 1, 3, true}, {Split(named, 3), 3, 3, true}},
       2, V{"page.1:1", "page.3:2", "page.1_2:3", "page.3_2:4", "page.2:none", "section.1:none"},
       V{"1:2", "2:1", "2:0", "3:4", "4:3", "4:0"}},
      // The row's own page.1 is gone: the copied file's keeps its name.
      {"copied before the row's own",
       {{Split(named, 1), 1, 3, true}, {Split(own, 3), 3, 3}},
       2, V{"page.3:2", "page.1:1", "page.1_2:none"}, V{}},
      {"copied pages only",
       {{Split(named, 1), 1, 3, true}, {Split(named, 3), 3, 3, true}, {Split(own, 1), 1, 3, true}},
       1, V{"page.1:1", "page.3:2", "page.1_2:3"}, V{}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TResult r = RowOf(c.Docs);
    ASSERT_EQ(r.Code, kSmartErrorNone);
    TDestinations d(r.Bytes);
    TPDFObject* open = d.root->GetValue("OpenAction", false);
    EXPECT_EQ(open ? d.Chain(open) : "0", std::to_string(c.OpenAction));
    for (const std::string& entry : c.Names) {
      const std::string name = entry.substr(0, entry.find(':'));
      TPDFObject* value = d.Lookup(d.Tree(), name);
      EXPECT_EQ(value ? std::to_string(d.PageOf(value)) : "none", entry.substr(entry.find(':') + 1)) << name;
    }
    if (!c.Links.empty()) EXPECT_EQ(d.Links(), c.Links);
    for (const std::string& link : d.Links()) EXPECT_EQ(link.find("-1"), std::string::npos) << link;
    EXPECT_EQ(OracleComplaints(r.Bytes), "");
  }
}

// Two files whose catalogs name their destinations in a Dests dictionary,
// with the same names: both are kept, the second file's renamed, and its
// link and outline item use the new name.
TEST(RowWriter, NamesOfTheCatalogsDestsJoinToo) {
  auto source = [](const std::string& id, const std::string& prefix) {
    return BuildPdf(
        {
            {1, "<< /Type /Catalog /Pages 2 0 R /Dests 7 0 R /Outlines 8 0 R >>"},
            {2, "<< /Type /Pages /Kids [ 3 0 R 4 0 R ] /Count 2 /MediaBox [ 0 0 200 200 ] >>"},
            {3, "<< /Type /Page /Parent 2 0 R /No 1 /Contents 5 0 R /Annots [ 6 0 R ] >>"},
            {4, "<< /Type /Page /Parent 2 0 R /No 2 /Contents 5 0 R >>"},
            {5, "<< /Length 0 >>\nstream\n\nendstream"},
            {6, "<< /Type /Annot /Subtype /Link /Rect [ 0 0 10 10 ] /A << /S /GoTo /D /two >> >>"},
            {7, "<< /one [ 3 0 R /Fit ] /two << /D [ 4 0 R /XYZ 0 0 0 ] >> >>"},
            {8, "<< /Type /Outlines /First 9 0 R /Last 9 0 R /Count 1 >>"},
            {9, "<< /Title (" + prefix + ") /Parent 8 0 R /Dest /one >>"},
        },
        "/ID [ <" + id + "> <" + id + "> ]");
  };
  const std::string a = source("0A0A", "a"), b = source("0B0B", "b");
  const TResult r = RowOf({{Split(a, 1), 1, 2}, {Split(a, 2), 2, 2}, {Split(b, 1), 1, 2, true}, {Split(b, 2), 2, 2, true}});
  ASSERT_EQ(r.Code, kSmartErrorNone);
  TDestinations d(r.Bytes);
  auto* dests = dynamic_cast<TPDFDictionary*>(d.Resolve(d.root->GetValue("Dests", false)));
  ASSERT_NE(dests, nullptr);
  std::vector<std::string> names;
  for (const TPDFDictEntry& e : dests->Entries()) names.push_back(e.Key->Value() + ":" + std::to_string(d.PageOf(e.Value)));
  EXPECT_EQ(names, (V{"one:1", "one_2:3", "two:2", "two_2:4"}));
  auto* link = dynamic_cast<TPDFDictionary*>(d.Resolve(
      dynamic_cast<TPDFArray*>(d.Resolve(d.o.Dict(d.pages[2])->GetValue("Annots", false)))->ItemAt(0)));
  auto* action = dynamic_cast<TPDFDictionary*>(d.Resolve(link->GetValue("A", false)));
  ASSERT_NE(action, nullptr);
  EXPECT_EQ(action->GetValue("D", false)->WriteToString(), "/two_2");
  EXPECT_NE(r.Bytes.find("/Dest /one_2"), std::string::npos);
  EXPECT_EQ(OracleComplaints(r.Bytes), "");
}

// Two tagged pages (/No 1, 2) under a Document element (flat: right under
// the root): a paragraph of each page, and on page 1 a link whose element
// points back at it. Title, Lang and the role map tell the files apart.
std::string TaggedSource(const std::string& id, const std::string& title, const std::string& lang,
                         const std::string& role, bool flat = false) {
  const std::string marked = "/" + role + " << /MCID 0 >> BDC EMC";
  const std::string top = flat ? "10 0 R 11 0 R 13 0 R" : "8 0 R", parent = flat ? "7 0 R" : "8 0 R";
  return BuildPdf(
      {
          {1, "<< /Type /Catalog /Pages 2 0 R /Lang (" + lang + ") /MarkInfo << /Marked true >> /StructTreeRoot 7 0 R "
              "/ViewerPreferences << /DisplayDocTitle true >> /AcroForm << /Fields [ ] /DA (" + title + ") >> >>"},
          {2, "<< /Type /Pages /Kids [ 3 0 R 4 0 R ] /Count 2 /MediaBox [ 0 0 200 200 ] >>"},
          {3, "<< /Type /Page /Parent 2 0 R /No 1 /Contents 5 0 R /StructParents 0 /Annots [ 12 0 R ] >>"},
          {4, "<< /Type /Page /Parent 2 0 R /No 2 /Contents 5 0 R /StructParents 1 >>"},
          {5, "<< /Length " + std::to_string(marked.size()) + " >>\nstream\n" + marked + "\nendstream"},
          {7, "<< /Type /StructTreeRoot /K [ " + top + " ] /ParentTree 9 0 R /ParentTreeNextKey 3 /RoleMap << /" +
                  role + " /P >> >>"},
          {8, "<< /Type /StructElem /S /Document /P 7 0 R /K [ 10 0 R 11 0 R 13 0 R ] >>"},
          {9, "<< /Nums [ 0 [ 10 0 R ] 1 [ 11 0 R ] 2 13 0 R ] >>"},
          {10, "<< /Type /StructElem /S /" + role + " /P " + parent + " /Pg 3 0 R /K 0 >>"},
          {11, "<< /Type /StructElem /S /" + role + " /P " + parent + " /Pg 4 0 R /K 0 >>"},
          {12, "<< /Type /Annot /Subtype /Link /Rect [ 0 0 10 10 ] /StructParent 2 /Dest [ 4 0 R /Fit ] >>"},
          {13, "<< /Type /StructElem /S /Link /P " + parent + " /Pg 3 0 R /K << /Type /OBJR /Obj 12 0 R >> >>"},
          {14, "<< /Title (" + title + ") /Author (" + title + " author) >>"},
      },
      "/Info 14 0 R /ID [ <" + id + "> <" + id + "> ]");
}

// What a written file's structure says: for each page (by /No) whether its
// parent-tree entry lists elements of that page only, the same for its
// annotations' StructParent, the elements under the root by their roles,
// those under the first of them, whether every element reached from the
// root names its parent as P, and the roles mapped.
struct TStructure {
  std::string Title, Lang, FormDA;
  bool HasTree = false;
  std::vector<std::string> Pages;  // "No:ok" or "No:bad" or "No:none"
  std::vector<std::string> Top;    // the root's K, each element's S and what its P is
  std::vector<std::string> Under;  // the elements in the first top element's K, by S
  int WrongParents = 0;            // elements whose P is not the element (or root) above them
  std::vector<std::string> Roles;
  int64_t NextKey = 0;
};

TStructure StructureOf(const std::string& bytes) {
  TDestinations d(bytes);
  TStructure s;
  if (auto* info = d.o.Dict(d.o.reader->TrailerReference("Info") ? d.o.reader->TrailerReference("Info")->ObjectNumber : 0))
    if (auto* title = dynamic_cast<TPDFString*>(info->GetValue("Title", false))) s.Title = title->Value();
  if (auto* lang = dynamic_cast<TPDFString*>(d.root->GetValue("Lang", false))) s.Lang = lang->Value();
  if (auto* form = dynamic_cast<TPDFDictionary*>(d.Resolve(d.root->GetValue("AcroForm", false))))
    if (auto* da = dynamic_cast<TPDFString*>(form->GetValue("DA", false))) s.FormDA = da->Value();
  const int32_t rootNumber = TDestinations::Ref(d.root->GetValue("StructTreeRoot", false));
  TPDFDictionary* root = d.o.Dict(rootNumber);
  s.HasTree = root != nullptr;
  std::vector<std::pair<int64_t, TPDFObject*>> nums;
  if (root) {
    s.NextKey = root->GetInteger("ParentTreeNextKey", 0);
    if (auto* tree = dynamic_cast<TPDFDictionary*>(d.Resolve(root->GetValue("ParentTree", false))))
      if (auto* list = dynamic_cast<TPDFArray*>(d.Resolve(tree->GetValue("Nums", false))))
        for (int32_t i = 0; i + 1 < list->Count(); i += 2)
          nums.emplace_back(dynamic_cast<TPDFNumeric*>(list->ItemAt(i))->AsInteger(), list->ItemAt(i + 1));
    // The elements in a K (an element, a reference to one or an array of
    // them), each with the number it is written under (0 when direct).
    auto elements = [&](TPDFObject* k) {
      std::vector<std::pair<int32_t, TPDFDictionary*>> found;
      TPDFObject* value = d.Resolve(k);
      std::vector<TPDFObject*> items;
      if (auto* list = dynamic_cast<TPDFArray*>(value)) items = list->Items();
      else if (value) items.push_back(k);
      for (TPDFObject* item : items)
        if (auto* element = dynamic_cast<TPDFDictionary*>(d.Resolve(item)); element && element->GetValue("S", false))
          found.emplace_back(TDestinations::Ref(item), element);
      return found;
    };
    auto role = [](TPDFDictionary* element) {
      auto* type = dynamic_cast<TPDFName*>(element->GetValue("S", false));
      return type ? type->Value() : std::string("?");
    };
    const auto top = elements(root->GetValue("K", false));
    for (const auto& [number, element] : top)
      s.Top.push_back(role(element) + (TDestinations::Ref(element->GetValue("P", false)) == rootNumber ? ":root" : ":other"));
    if (!top.empty())
      for (const auto& [number, element] : elements(top.front().second->GetValue("K", false)))
        s.Under.push_back(role(element));
    std::vector<std::pair<int32_t, TPDFDictionary*>> stack{{rootNumber, root}};
    std::unordered_set<int32_t> seen;
    while (!stack.empty() && seen.size() < 1000) {
      const auto [number, parent] = stack.back();
      stack.pop_back();
      for (const auto& [n, element] : elements(parent->GetValue("K", false))) {
        if (n && TDestinations::Ref(element->GetValue("P", false)) != number) ++s.WrongParents;
        if (n && seen.insert(n).second) stack.emplace_back(n, element);
      }
    }
    if (auto* roles = dynamic_cast<TPDFDictionary*>(d.Resolve(root->GetValue("RoleMap", false))))
      for (const TPDFDictEntry& e : roles->Entries()) s.Roles.push_back(e.Key->Value());
  }
  auto entry = [&](int64_t key) -> TPDFObject* {
    for (const auto& [k, v] : nums)
      if (k == key) return d.Resolve(v);
    return nullptr;
  };
  for (int32_t page : d.pages) {
    TPDFDictionary* dict = d.o.Dict(page);
    std::string shown = std::to_string(dict->GetInteger("No", -1)) + ":";
    if (dict->IndexOfKey("StructParents") < 0) {
      shown += "none";
    } else {
      bool ok = true;
      auto* elements = dynamic_cast<TPDFArray*>(entry(dict->GetInteger("StructParents", -1)));
      ok = elements && elements->Count() > 0;
      if (elements)
        for (TPDFObject* e : elements->Items()) {
          auto* element = dynamic_cast<TPDFDictionary*>(d.Resolve(e));
          ok = ok && element && TDestinations::Ref(element->GetValue("Pg", false)) == page;
        }
      if (auto* annots = dynamic_cast<TPDFArray*>(d.Resolve(dict->GetValue("Annots", false))))
        for (TPDFObject* a : annots->Items()) {
          auto* annot = dynamic_cast<TPDFDictionary*>(d.Resolve(a));
          if (annot->IndexOfKey("StructParent") < 0) continue;
          auto* element = dynamic_cast<TPDFDictionary*>(entry(annot->GetInteger("StructParent", -1)));
          auto* objr = element ? dynamic_cast<TPDFDictionary*>(d.Resolve(element->GetValue("K", false))) : nullptr;
          ok = ok && objr && TDestinations::Ref(objr->GetValue("Obj", false)) == TDestinations::Ref(a);
        }
      shown += ok ? "ok" : "bad";
    }
    s.Pages.push_back(shown);
  }
  return s;
}

// What poppler says while reading a file's structure tree: nothing when
// the tree is sound (one top element, every element where it belongs).
std::string StructComplaints(const std::string& bytes) {
  if (!testsupport::HaveTool("pdfinfo")) return "";
  char path[] = "/tmp/row_writer_XXXXXX";
  const int fd = ::mkstemp(path);
  if (fd < 0) return "no temporary file";
  ::close(fd);
  std::ofstream(path, std::ios::binary) << bytes;
  const std::string said = testsupport::RunCommand("pdfinfo -struct " + testsupport::Quote(path) + " 2>&1 >/dev/null").out;
  ::unlink(path);
  return said;
}

// A row keeps its own file's document (Info, Lang, form, structure tree) wherever
// its pages stand; a tagged page of another file brings its structure
// elements under the row's one top element (or, where the row's file has
// several, all go under a new Document element) with parent-tree keys of
// their own, or, when the row's file has no tree, loses its StructParents.
TEST(RowWriter, ARowKeepsItsOwnDocumentAndJoinsTaggedPages) {
  const std::string own = TaggedSource("0A0A", "Own", "en-US", "Para");
  const std::string other = TaggedSource("0B0B", "Other", "de-DE", "Absatz");
  const std::string flat = TaggedSource("0D0D", "Flat", "fr-FR", "Alinea", true);
  const std::string plain = Source("Helvetica", "0C0C", "c");
  struct TCase {
    const char* Name;
    std::vector<TRowPage> Docs;
    TStructure Expected;
  } cases[] = {
      {"a page of another file first",
       {{Split(other, 1), 1, 2, true}, {Split(own, 1), 1, 2}, {Split(own, 2), 2, 2}},
       {"Own", "en-US", "Own", true, V{"1:ok", "1:ok", "2:ok"}, V{"Document:root"},
        V{"Para", "Para", "Link", "Document"}, 0, V{"Para", "Absatz"}, 6}},
      // The elements of the pages that are not in the row go with them.
      {"pages of another file on both sides",
       {{Split(other, 2), 2, 2, true}, {Split(own, 2), 2, 2}, {Split(other, 1), 1, 2, true}},
       {"Own", "en-US", "Own", true, V{"2:ok", "2:ok", "1:ok"}, V{"Document:root"},
        V{"Para", "Document"}, 0, V{"Para", "Absatz"}, 6}},
      {"a row of copied pages only is the first page's document",
       {{Split(other, 1), 1, 2, true}, {Split(own, 2), 2, 2, true}},
       {"Other", "de-DE", "Other", true, V{"1:ok", "2:ok"}, V{"Document:root"},
        V{"Absatz", "Link", "Document"}, 0, V{"Absatz", "Para"}, 6}},
      // The row's file has its elements right under its root: they and the
      // other file's top element go under one new Document element.
      {"the row's file has several top elements",
       {{Split(flat, 1), 1, 2}, {Split(other, 2), 2, 2, true}, {Split(flat, 2), 2, 2}},
       {"Flat", "fr-FR", "Flat", true, V{"1:ok", "2:ok", "2:ok"}, V{"Document:root"},
        V{"Alinea", "Alinea", "Link", "Document"}, 0, V{"Alinea", "Absatz"}, 6}},
      {"another file has several top elements",
       {{Split(own, 1), 1, 2}, {Split(flat, 2), 2, 2, true}},
       {"Own", "en-US", "Own", true, V{"1:ok", "2:ok"}, V{"Document:root"},
        V{"Para", "Link", "Alinea"}, 0, V{"Para", "Alinea"}, 6}},
      {"the row's file has no tree",
       {{Split(other, 1), 1, 2, true}, {Split(plain, 1), 1, 3}},
       {"", "", "Other", false, V{"1:none", "1:none"}, V{}, V{}, 0, V{}, 0}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TResult r = RowOf(c.Docs);
    ASSERT_EQ(r.Code, kSmartErrorNone);
    const TStructure s = StructureOf(r.Bytes);
    EXPECT_EQ(s.Title, c.Expected.Title);
    EXPECT_EQ(s.Lang, c.Expected.Lang);
    EXPECT_EQ(s.FormDA, c.Expected.FormDA);  // the form is the row's file's when it has one
    EXPECT_EQ(s.HasTree, c.Expected.HasTree);
    EXPECT_EQ(s.Pages, c.Expected.Pages);
    EXPECT_EQ(s.Top, c.Expected.Top);
    EXPECT_EQ(s.Under, c.Expected.Under);
    EXPECT_EQ(s.WrongParents, 0);
    EXPECT_EQ(s.Roles, c.Expected.Roles);
    EXPECT_EQ(s.NextKey, c.Expected.NextKey);
    // The other file's root is not written.
    size_t roots = 0;
    for (size_t at = r.Bytes.find("/StructTreeRoot"); at != std::string::npos; at = r.Bytes.find("/StructTreeRoot", at + 1))
      ++roots;
    EXPECT_EQ(roots, c.Expected.HasTree ? 2u : 0u);  // the catalog's entry and the root's Type
    EXPECT_EQ(OracleComplaints(r.Bytes), "");
    EXPECT_EQ(StructComplaints(r.Bytes), "");
  }
}

TEST(RowWriter, RefusesWhatIsNoPdfAndStopsWhenCancelled) {
  EXPECT_EQ(Row({"not a pdf"}).Code, kSmartErrorNotPDF);
  EXPECT_EQ(Row({}).Code, kSmartErrorEmptyRange);
  const std::string a = Source("Helvetica", "0A0A", "a");
  plat::TMemoryStream p1, p2, out;
  p1.SetBytes(Split(a, 1));
  p2.SetBytes(Split(a, 2));
  bool cancelled = false;
  const int32_t code = SmartWriteRow({{&p1, 0, 0}, {&p2, 0, 0}}, out, [](int32_t done, int32_t) { return done < 1; },
                                     &cancelled);
  EXPECT_EQ(code, kSmartErrorNone);
  EXPECT_TRUE(cancelled);
  EXPECT_EQ(out.Size(), 0);
}

}  // namespace
