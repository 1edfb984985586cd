// Page labels: the number tree read as readers read it (nested nodes, styles,
// prefixes, starts, damaged entries), and the fresh tree the copy, the merge
// and the row writer give a new sequence of pages, so each page shows the
// label it had in its file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/CorvanePageCopy.h"
#include "engine/core/CorvanePageLabels.h"
#include "engine/core/CorvaneRowWriter.h"
#include "engine/core/CorvaneSmartWriter.h"
#include "platform/PlatStreams.h"
#include "smart_pdf_fixture.h"

namespace {

using namespace engine;
using smartfix::BuildPdf;
using Labels = std::vector<std::string>;

// n pages (objects 10 ...) under object 2; the catalog's PageLabels is
// labels (none when empty); extra objects from 3 on.
std::string Pages(int n, const std::string& labels, const std::vector<std::pair<int, std::string>>& extra = {}) {
  std::vector<std::pair<int, std::string>> objects = extra;
  objects.push_back({1, "<< /Type /Catalog /Pages 2 0 R" + (labels.empty() ? "" : " /PageLabels " + labels) + " >>"});
  std::string kids;
  for (int i = 0; i < n; ++i) {
    kids += std::to_string(10 + i) + " 0 R ";
    objects.push_back({10 + i, "<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 100 100 ] >>"});
  }
  objects.push_back({2, "<< /Type /Pages /Kids [ " + kids + "] /Count " + std::to_string(n) + " >>"});
  return BuildPdf(objects);
}

// Eleven pages: i, ii, iii, 1 ... 6, App-A, App-B, in a tree of two leaves.
std::string Labelled() {
  return Pages(11, "3 0 R",
               {{3, "<< /Kids [ 4 0 R 5 0 R ] >>"},
                {4, "<< /Limits [ 0 3 ] /Nums [ 0 << /S /r >> 3 << /S /D >> ] >>"},
                {5, "<< /Limits [ 9 9 ] /Nums [ 9 << /S /A /P (App-) >> ] >>"}});
}

const Labels kLabelled = {"i", "ii", "iii", "1", "2", "3", "4", "5", "6", "App-A", "App-B"};

// Each page's label text in a file ("" for none); a file without a tree
// gives an empty list.
Labels Read(const std::string& bytes) {
  smartfix::Opened o(bytes);
  TSmartPDFDocument view(*o.reader);
  const TPageLabels labels = TPageLabels::Of(view);
  if (labels.Empty()) return {};
  Labels out;
  for (int32_t i = 0; i < view.FoundPageCount(); ++i) out.push_back(labels.LabelText(i));
  return out;
}

std::string Copy(const std::string& in, const std::string& range) {
  plat::TMemoryStream si, so;
  si.SetBytes(in);
  EXPECT_EQ(SmartCopyPagesToStream(si, so, range), kSmartErrorNone);
  return so.Bytes();
}

std::string Merge(const std::string& a, const std::string& b) {
  plat::TMemoryStream sa, sb, so;
  sa.SetBytes(a);
  sb.SetBytes(b);
  EXPECT_EQ(SmartMergeStreams(sa, sb, so), kSmartErrorNone);
  return so.Bytes();
}

std::string Row(const std::vector<std::string>& docs) {
  std::vector<plat::TMemoryStream> streams(docs.size());
  std::vector<TSmartRowPage> pages;
  for (size_t i = 0; i < docs.size(); ++i) {
    streams[i].SetBytes(docs[i]);
    pages.push_back({&streams[i], 0, 0});
  }
  plat::TMemoryStream out;
  EXPECT_EQ(SmartWriteRow(pages, out), kSmartErrorNone);
  return out.Bytes();
}

TEST(PageLabels, TheTreeIsReadAsReadersReadIt) {
  struct TCase {
    const char* Name;
    std::string Tree;
    std::vector<std::pair<int, std::string>> Extra;
    Labels Expected;
  } cases[] = {
      {"every style, a prefix and a start", "<< /Nums [ 0 << /S /R /St 4 >> 1 << /S /a /St 27 >> 2 << /P (x-) /S /D "
                                            "/St 9 >> 4 << /P (Cover) >> ] >>",
       {}, {"IV", "aa", "x-9", "x-10", "Cover"}},
      {"pages before the first range have none", "<< /Nums [ 2 << /S /D >> ] >>", {}, {"", "", "1", "2", "3"}},
      {"an indirect Nums, label and prefix", "<< /Nums 3 0 R >>",
       {{3, "[ 0 4 0 R ]"}, {4, "<< /S /r /P 5 0 R /St 2 >>"}, {5, "(p)"}}, {"pii", "piii", "piv", "pv", "pvi"}},
      // Damage: a key that is no whole number is passed over, a value that
      // is no dictionary ends the labels before it, an unknown style and a
      // start below 1 are dropped, a lone key at the end is ignored.
      {"damaged entries", "<< /Nums [ 0 << /S /D /St 0 >> (x) << /S /r >> 1.5 << /S /R >> 2 null 3 << /S /Q /P (q) >> 4 ] >>",
       {}, {"1", "2", "", "q", "q"}},
      // A node whose Kids lead back to itself is read once.
      {"a tree that leads back into itself", "3 0 R",
       {{3, "<< /Kids [ 3 0 R 4 0 R 4 0 R ] >>"}, {4, "<< /Nums [ 0 << /S /A >> ] /Kids [ 3 0 R ] >>"}},
       {"A", "B", "C", "D", "E"}},
      {"no number tree", "[ 0 << /S /D >> ]", {}, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(Read(Pages(5, c.Tree, c.Extra)), c.Expected);
  }
  EXPECT_EQ(Read(Labelled()), kLabelled);
}

// What the builder writes for runs of pages of several sources: one range
// per run whose labels follow on; a page without a label numbered from its
// place; no tree when no page came labelled.
TEST(PageLabels, TheNewTreeHasOneRangePerRunThatFollowsOn) {
  smartfix::Opened labelledFile(Labelled());
  TSmartPDFDocument view(*labelledFile.reader);
  const TPageLabels labelled = TPageLabels::Of(view);
  const TPageLabels none;
  struct TRun {
    const TPageLabels* Source;
    int64_t First, Count;
  };
  struct TCase {
    const char* Name;
    std::vector<TRun> Runs;
    const char* Nums;  // "" for no tree
  } cases[] = {
      {"pages 2 to 5", {{&labelled, 1, 4}}, "[ 0 << /S /r /St 2 >> 2 << /S /D >> ]"},
      {"a file after itself", {{&labelled, 0, 11}, {&labelled, 0, 11}},
       "[ 0 << /S /r >> 3 << /S /D >> 9 << /S /A /P (App-) >> 11 << /S /r >> 14 << /S /D >> 20 << /S /A /P (App-) >> ]"},
      {"pages taken one by one in order", {{&labelled, 3, 1}, {&labelled, 4, 1}, {&labelled, 5, 1}}, "[ 0 << /S /D >> ]"},
      {"a page taken twice", {{&labelled, 4, 1}, {&labelled, 4, 1}}, "[ 0 << /S /D /St 2 >> 1 << /S /D /St 2 >> ]"},
      {"unlabelled pages around labelled ones", {{&none, 0, 2}, {&labelled, 0, 1}, {&none, 0, 2}},
       "[ 0 << /S /D >> 2 << /S /r >> 3 << /S /D /St 4 >> ]"},
      {"decimal labels that happen to follow on", {{&none, 0, 3}, {&labelled, 6, 2}}, "[ 0 << /S /D >> ]"},
      {"no labelled page", {{&none, 0, 3}, {&none, 0, 1}}, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TPageLabelBuilder builder;
    for (const TRun& r : c.Runs) builder.AddPages(*r.Source, r.First, r.Count);
    TPDFStructure s;
    TPDFDictionary* tree = builder.Build(s);
    // The text on one line, each run of white space one blank.
    std::string nums;
    for (char ch : tree ? tree->GetValue("Nums", false)->WriteToString() : "")
      if (ch != '\n' && ch != ' ') nums += ch;
      else if (!nums.empty() && nums.back() != ' ') nums += ' ';
    EXPECT_EQ(nums, c.Nums);
  }
}

TEST(PageLabels, CopyMergeAndRowKeepEachPagesLabel) {
  const std::string lab = Labelled(), plain = Pages(2, "");
  EXPECT_EQ(Read(Copy(lab, "2-5")), (Labels{"ii", "iii", "1", "2"}));
  EXPECT_EQ(Read(Copy(lab, "11,1,1")), (Labels{"App-B", "i", "i"}));
  EXPECT_EQ(Read(Copy(lab, "1-11")), kLabelled);
  EXPECT_EQ(Read(Copy(plain, "2,1")), Labels{});
  Labels twice = kLabelled;
  twice.insert(twice.end(), kLabelled.begin(), kLabelled.end());
  EXPECT_EQ(Read(Merge(lab, lab)), twice);
  EXPECT_EQ(Read(Merge(plain, Copy(lab, "10-11"))), (Labels{"1", "2", "App-A", "App-B"}));
  EXPECT_EQ(Read(Merge(Copy(lab, "1"), plain)), (Labels{"i", "2", "3"}));
  EXPECT_EQ(Read(Merge(plain, plain)), Labels{});

  // A row of one-page documents split from two files, as the workspace
  // holds them: page 4 deleted, page 11 moved first, a page of another file
  // dropped in.
  std::vector<std::string> row;
  for (int p : {11, 1, 2, 3, 5, 6, 7, 8, 9, 10}) row.push_back(Copy(lab, std::to_string(p)));
  row.insert(row.begin() + 2, Copy(plain, "1"));
  EXPECT_EQ(Read(Row(row)), (Labels{"App-B", "i", "3", "ii", "iii", "2", "3", "4", "5", "6", "App-A"}));
  // In its own order the row shows the file's labels.
  std::vector<std::string> own;
  for (int p = 1; p <= 11; ++p) own.push_back(Copy(lab, std::to_string(p)));
  EXPECT_EQ(Read(Row(own)), kLabelled);
  EXPECT_EQ(Read(Row({Copy(plain, "2"), Copy(plain, "1")})), Labels{});
}

// Ranges that share one long prefix object: every road writes the prefix
// once and refers to it, so the output does not grow with the ranges (200
// ranges of a 1 MB prefix once made a 200 MB file). Short prefixes stay
// direct.
TEST(PageLabels, APrefixManyRangesShareIsWrittenOnce) {
  const int n = 40;
  const std::string prefix(64 * 1024, 'p');
  std::string nums;
  for (int i = 0; i < n; ++i) nums += std::to_string(i) + " << /S /D /P 3 0 R >> ";
  const std::string in = Pages(n, "<< /Nums [ " + nums + "] >>", {{3, "(" + prefix + ")"}});
  Labels expected(n, prefix + "1");
  ASSERT_EQ(Read(in), expected);

  std::vector<std::string> row;
  for (int p = 1; p <= n; ++p) row.push_back(Copy(in, std::to_string(p)));
  Labels twice = expected;
  twice.insert(twice.end(), expected.begin(), expected.end());
  const struct {
    const char* Name;
    std::string Out;
    const Labels& Expected;
  } roads[] = {
      {"copy", Copy(in, "1-" + std::to_string(n)), expected},
      {"copy out of order", Copy(in, std::to_string(n) + ",1-" + std::to_string(n - 1)), expected},
      {"merge", Merge(in, in), twice},
      {"row", Row(row), expected},
  };
  for (const auto& road : roads) {
    SCOPED_TRACE(road.Name);
    EXPECT_EQ(Read(road.Out), road.Expected);
    EXPECT_LT(road.Out.size(), 3 * in.size());
  }
  // Each one-page copy holds the prefix once, and the row of them too.
  for (const std::string& page : row) EXPECT_LT(page.size(), in.size());

  // A short prefix is not worth an object of its own.
  std::string small;
  for (int i = 0; i < 3; ++i) small += std::to_string(i) + " << /P 3 0 R >> ";
  const std::string out = Copy(Pages(3, "<< /Nums [ " + small + "] >>", {{3, "(Part-)"}}), "1-3");
  EXPECT_EQ(Read(out), (Labels{"Part-", "Part-", "Part-"}));
  EXPECT_NE(out.find("/P (Part-)"), std::string::npos);
}

// The workspace splits a file through one reader, copy after copy: each
// copy's catalog change stays in its own output.
TEST(PageLabels, CopiesFromOneReaderEachGetTheirOwnLabel) {
  plat::TMemoryStream in;
  in.SetBytes(Labelled());
  TSmartPDFReader reader(in);
  for (int p : {2, 10, 4, 2}) {
    plat::TMemoryStream out;
    ASSERT_EQ(SmartCopyPagesFromReader(reader, out, std::to_string(p)), kSmartErrorNone);
    EXPECT_EQ(Read(out.Bytes()), Labels{kLabelled[static_cast<size_t>(p - 1)]}) << p;
  }
}

}  // namespace

namespace {

// Copies of single pages through one reader and one cache, as a copy session
// makes them: the catalog (here with a label range for every page, as long
// as the file) is parsed and its labels read once, not once per copy, and
// each copy still carries its own page's label.
TEST(PageLabels, CopiesThroughOneCacheReadTheCatalogOnce) {
  const int n = 3000;
  std::string nums;
  Labels expected;
  for (int i = 0; i < n; ++i) {
    nums += std::to_string(i) + " << /S /D /P (Ch" + std::to_string(i / 10 + 1) + "-) /St " +
            std::to_string(i % 10 + 1) + " >> ";
    expected.push_back("Ch" + std::to_string(i / 10 + 1) + "-" + std::to_string(i % 10 + 1));
  }
  plat::TMemoryStream in;
  in.SetBytes(Pages(n, "<< /Nums [ " + nums + "] >>"));
  TSmartPDFReader reader(in);
  TSmartObjectCache cache;
  TPDFObject* catalog = nullptr;
  std::string text;
  int32_t before = 0;
  for (int p : {1, 2, 1500, 2999, 3000, 7}) {
    plat::TMemoryStream out;
    ASSERT_EQ(SmartCopyPagesFromReader(reader, out, std::to_string(p), {}, {}, &cache), kSmartErrorNone);
    const Labels got = Read(out.Bytes());
    EXPECT_EQ(got, Labels{expected[static_cast<size_t>(p - 1)]}) << p;
    // The reader's catalog is the file's, unchanged, kept from the first
    // copy on; later copies parse a few objects each, not the label tree.
    TPDFObject* now = reader.GetObject(1, nullptr);
    if (!catalog) {
      catalog = now;
      text = catalog->WriteToString();
      before = reader.Structure().ObjectCount();
      ASSERT_TRUE(cache.Labels);
      EXPECT_EQ(cache.Labels->Ranges().size(), static_cast<size_t>(n));
      continue;
    }
    EXPECT_EQ(now, catalog) << p;
    EXPECT_LT(reader.Structure().ObjectCount() - before, 200) << p;
    before = reader.Structure().ObjectCount();
    EXPECT_EQ(catalog->WriteToString(), text);
  }
}

}  // namespace
