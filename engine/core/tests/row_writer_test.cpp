// The row writer over one-page documents split by the page copy: navigation
// once and on the pages where they now stand, documents that disagree with
// their file kept apart, several files' outlines joined.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/core/CorvanePageCopy.h"
#include "engine/core/CorvaneRowWriter.h"
#include "engine/core/CorvaneSmartWriter.h"
#include "platform/PlatStreams.h"
#include "smart_pdf_fixture.h"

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

std::string Split(const std::string& pdf, int page) {
  plat::TMemoryStream in, out;
  in.SetBytes(pdf);
  EXPECT_EQ(SmartCopyPagesToStream(in, out, std::to_string(page)), kSmartErrorNone);
  return out.Bytes();
}

struct TResult {
  int32_t Code = 0;
  std::string Bytes;
};

TResult Row(const std::vector<std::string>& docs) {
  std::vector<plat::TMemoryStream> streams(docs.size());
  std::vector<TSmartRowPage> pages;
  for (size_t i = 0; i < docs.size(); ++i) {
    streams[i].SetBytes(docs[i]);
    pages.push_back({&streams[i], 0, 0});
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
      {"page 3 left out", {Split(a, 1), Split(a, 2)}, {1, 2}, V{"a1:1", "a2:2", "a3:0"}, 2},
      {"page 1 twice", {Split(a, 1), Split(a, 2), Split(a, 1)}, {1, 2, 1}, V{"a1:1", "a2:2", "a3:0"}, 3},
      // A document that disagrees with the file under the same number is
      // written apart; its page stays the destination of the file's outline.
      {"a page rewritten elsewhere", {Split(a, 1), Split(b, 3)}, {1, 3}, V{"a1:1", "a2:0", "a3:3"}, 2},
      {"a rewritten page first", {Split(b, 3), Split(a, 1)}, {3, 1}, V{"b1:1", "b2:0", "b3:3"}, 2},
      // Two files: the outlines follow each other.
      {"two files", {Split(a, 2), Split(c, 3)}, {2, 3}, V{"a1:0", "a2:2", "a3:0", "c1:0", "c2:0", "c3:3"}, 2},
  };
  for (const TCase& t : cases) {
    SCOPED_TRACE(t.Name);
    const TResult r = Row(t.Docs);
    ASSERT_EQ(r.Code, kSmartErrorNone);
    const TShown s = Show(r.Bytes);
    EXPECT_EQ(s.Pages, t.Pages);
    EXPECT_EQ(s.Outline, t.Outline);
    EXPECT_EQ(s.PageObjects, t.PageObjects);
  }
  // The rewritten page keeps its own font, the others the file's.
  const std::string apart = Row({Split(a, 1), Split(b, 3)}).Bytes;
  EXPECT_NE(apart.find("/Helvetica"), std::string::npos);
  EXPECT_NE(apart.find("/Courier"), std::string::npos);
  // The shared font is written once for the whole file.
  const std::string once = Row({Split(a, 1), Split(a, 2), Split(a, 3)}).Bytes;
  EXPECT_EQ(once.find("/Helvetica"), once.rfind("/Helvetica"));
}

TEST(RowWriter, JoinedOutlinesLinkBothWaysUnderOneRoot) {
  const TResult r = Row({Split(Source("Helvetica", "0A0A", "a"), 1), Split(Source("Courier", "0C0C", "c"), 1)});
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
