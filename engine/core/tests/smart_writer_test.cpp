#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <map>
#include <string>

#include "engine/core/CorvaneSmartWriter.h"
#include "platform/PlatStreams.h"
#include "smart_pdf_fixture.h"
#include "testing/NumberCapFiles.h"
#include "testing/TestSupport.h"

namespace {

using namespace engine;
using smartfix::BuildPdf;
using smartfix::Opened;
namespace fs = std::filesystem;

TEST(SmartWriter, ObjectsAndSingleSectionChainTheGaps) {
  plat::TMemoryStream out;
  TSmartPDFWriter writer(out);
  writer.WriteHeader("1.4");
  const size_t first = out.Bytes().size();
  writer.WriteObject(1, 0, "<< >>");
  const size_t second = out.Bytes().size();
  writer.WriteObject(2, 3, "(x)\n");
  const size_t fifth = out.Bytes().size();
  writer.WriteObject(5, 0, "null");
  TPDFStructure s;
  TPDFDictionary* trailer = s.NewDictionary();
  const size_t xref = out.Bytes().size();
  writer.WriteXRefAndTrailer(trailer, 100, true);

  char expected[512];
  std::snprintf(expected, sizeof expected,
                "xref\n0 6\n"
                "0000000003 65535 f \n"
                "%010zu 00000 n \n"
                "%010zu 00003 n \n"
                "0000000004 00001 f \n"
                "0000000000 00001 f \n"
                "%010zu 00000 n \n"
                "trailer\n<<\n/Size 6\n>>\nstartxref\n%zu\n%%%%EOF\n",
                first + 100, second + 100, fifth + 100, xref + 100);
  EXPECT_EQ(out.Bytes().substr(0, first), "%PDF-1.4\n\x25\xE2\xE3\xCF\xD3\n");
  EXPECT_EQ(out.Bytes().substr(first, second - first), "1 0 obj\n<< >>\nendobj\n");
  EXPECT_EQ(out.Bytes().substr(second, fifth - second), "2 3 obj\n(x)\nendobj\n");
  EXPECT_EQ(out.Bytes().substr(xref), expected);
}

TEST(SmartWriter, SubsectionsListRunsOfWrittenNumbers) {
  struct Case {
    const char* name;
    std::vector<int> numbers;
    std::vector<std::string> headers;  // subsection headers in order
  };
  const Case cases[] = {
      {"consecutive from 1", {1, 2, 3}, {"0 4"}},
      {"gap after 2", {1, 2, 5, 6}, {"0 3", "5 2"}},
      {"1 not written", {3}, {"0 1", "3 1"}},
      {"nothing written", {}, {"0 1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plat::TMemoryStream out;
    TSmartPDFWriter writer(out);
    for (int n : c.numbers) writer.WriteObject(n, 0, "null");
    TPDFStructure s;
    const size_t xref = out.Bytes().size();
    writer.WriteXRefAndTrailer(s.NewDictionary(), 0, false);
    const std::string text = out.Bytes().substr(xref);
    size_t pos = 5;  // after "xref\n"
    for (const std::string& header : c.headers) {
      ASSERT_EQ(text.compare(pos, header.size() + 1, header + "\n"), 0) << text;
      const int count = std::stoi(header.substr(header.find(' ') + 1));
      pos += header.size() + 1 + 20 * static_cast<size_t>(count);
    }
    EXPECT_EQ(text.compare(pos, 8, "trailer\n"), 0) << text;
    EXPECT_EQ(text.compare(5 + c.headers[0].size() + 1, 20, "0000000000 65535 f \n"), 0);
  }
}

// Objects written out of order, one of them twice: the table lists each
// number once, in rising order, at the offset of its last writing.
TEST(SmartWriter, TableOfObjectsWrittenOutOfOrderListsTheLastWritingOfEach) {
  for (const bool single : {false, true}) {
    SCOPED_TRACE(single ? "single section" : "subsections");
    plat::TMemoryStream out;
    TSmartPDFWriter writer(out);
    std::map<int, size_t> last;
    for (int n : {5, 2, 5, 1, 2}) {
      last[n] = out.Bytes().size();
      writer.WriteObject(n, 0, "null");
    }
    TPDFStructure s;
    const size_t xref = out.Bytes().size();
    writer.WriteXRefAndTrailer(s.NewDictionary(), 0, single);
    const std::string text = out.Bytes().substr(xref);
    auto line = [](size_t offset) {
      char l[21];
      std::snprintf(l, sizeof l, "%010zu 00000 n \n", offset);
      return std::string(l);
    };
    const std::string expected =
        single ? "xref\n0 6\n0000000003 65535 f \n" + line(last[1]) + line(last[2]) +
                     "0000000004 00001 f \n0000000000 00001 f \n" + line(last[5])
               : "xref\n0 3\n0000000000 65535 f \n" + line(last[1]) + line(last[2]) + "5 1\n" + line(last[5]);
    EXPECT_EQ(text.substr(0, expected.size()), expected);
    EXPECT_EQ(text.compare(expected.size(), 8, "trailer\n"), 0) << text;
  }
}

TEST(SmartWriter, OutputVersionIsTheHighestOfInputsAndOneFour) {
  EXPECT_EQ(SmartOutputVersion({"1.3", "1.2"}), "1.4");
  EXPECT_EQ(SmartOutputVersion({"1.7", "1.3"}), "1.7");
  EXPECT_EQ(SmartOutputVersion({"1.4", "2.0"}), "2.0");
  EXPECT_EQ(SmartOutputVersion({"1.10", "1.9"}), "1.10");
  EXPECT_EQ(SmartOutputVersion({"", "x1.9\n"}), "1.4");
}

// ---- merge ----

size_t Occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
  return n;
}

int32_t Merge(const std::string& a, const std::string& b, std::string& out) {
  plat::TMemoryStream sa, sb, so;
  sa.SetBytes(a);
  sb.SetBytes(b);
  const int32_t code = SmartMergeStreams(sa, sb, so);
  out = so.Bytes();
  return code;
}

// A tree without any page, in a file without page objects.
const std::string kEmptyTree = BuildPdf({
    {1, "<< /Type /Catalog /Pages 2 0 R >>"},
    {2, "<< /Type /Pages /Kids [ ] /Count 0 >>"},
});

const std::string kOnePageA = BuildPdf({
    {1, "<< /Type /Catalog /Pages 2 0 R >>"},
    {2, "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 /MediaBox [ 0 0 200 200 ] >>"},
    {3, "<< /Type /Page /Parent 2 0 R >>"},
});

TEST(SmartMerge, RenumbersSecondFileAfterFirstAndNewForm) {
  // A: highest number 3, no form; B: highest number 3.
  std::string out;
  ASSERT_EQ(Merge(kOnePageA, kOnePageA, out), kSmartErrorNone);
  EXPECT_NE(out.find("xref\n0 8\n"), std::string::npos);
  Opened o(out);
  ASSERT_EQ(o.reader->Status, 0);
  EXPECT_EQ(o.reader->NewestTrailer->GetInteger("Size", 0), 8);
  EXPECT_EQ(o.Text(1, "AcroForm"), "4 0 R");
  EXPECT_EQ(o.Text(4, "Fields"), "[ ]");
  EXPECT_EQ(o.Text(4, "NeedAppearances"), "false");
  EXPECT_EQ(o.Text(2, "Kids"), "[ 3 0 R 6 0 R ]");
  EXPECT_EQ(o.Text(2, "Count"), "2");
  EXPECT_EQ(o.Text(6, "Parent"), "2 0 R");
  EXPECT_EQ(o.Text(5, "Pages"), "6 0 R");  // B's catalog, unreferenced
}

TEST(SmartMerge, SecondFilePagesKeepInheritedAttributes) {
  // B: root node with Rotate, an intermediate node with MediaBox and
  // Resources, and a page with no MediaBox anywhere in its own branch.
  const std::string b = BuildPdf({
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [ 3 0 R 6 0 R ] /Count 2 /Rotate 90 >>"},
      {3, "<< /Type /Pages /Parent 2 0 R /Kids [ 4 0 R ] /Count 1 /MediaBox [ 0 0 300 400 ] "
          "/Resources << /Font << /F1 5 0 R >> >> >>"},
      {4, "<< /Type /Page /Parent 3 0 R >>"},
      {5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
      {6, "<< /Type /Page /Parent 2 0 R >>"},
  });
  std::string out;
  ASSERT_EQ(Merge(kOnePageA, b, out), kSmartErrorNone);
  Opened o(out);
  const int q = 4;  // A's three objects and its new form
  EXPECT_EQ(o.Text(2, "Count"), "3");
  EXPECT_EQ(o.Text(4 + q, "MediaBox"), "[ 0 0 300 400 ]");
  EXPECT_EQ(o.Text(4 + q, "CropBox"), "[ 0 0 300 400 ]");
  EXPECT_EQ(o.Text(4 + q, "Rotate"), "90");
  EXPECT_NE(o.Text(4 + q, "Resources").find("/F1 9 0 R"), std::string::npos);
  EXPECT_EQ(o.Text(6 + q, "MediaBox"), "[ 0 0 612 792 ]");
  EXPECT_EQ(o.Text(6 + q, "CropBox"), "[ 0 0 612 792 ]");
  // B's root node now hangs under A's and is a Pages node there.
  EXPECT_EQ(o.Text(2 + q, "Parent"), "2 0 R");
}

TEST(SmartMerge, FormFieldsAreAppended) {
  struct Case {
    const char* name;
    std::string aForm;  // A's objects 4 and 5 (form dictionary, fields array)
    bool fieldsIndirect;
  };
  const Case cases[] = {
      {"direct Fields", "<< /Fields [ 3 0 R ] >>", false},
      // The array is an object of its own: B's fields must be written into it.
      {"indirect Fields", "<< /Fields 5 0 R >>", true},
  };
  const std::string b = BuildPdf({
      {1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [ 3 0 R ] /NeedAppearances true >> >>"},
      {2, "<< /Type /Pages /Kids [ 4 0 R ] /Count 1 >>"},
      {3, "<< /FT /Tx /T (b) >>"},
      {4, "<< /Type /Page /Parent 2 0 R >>"},
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string a = BuildPdf({
        {1, "<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>"},
        {2, "<< /Type /Pages /Kids [ 6 0 R ] /Count 1 >>"},
        {3, "<< /FT /Tx /T (a) >>"},
        {4, c.aForm},
        {5, "[ 3 0 R ]"},
        {6, "<< /Type /Page /Parent 2 0 R >>"},
    });
    std::string out;
    ASSERT_EQ(Merge(a, b, out), kSmartErrorNone);
    Opened o(out);
    // q = 6; B's direct form became B's object 5, hence 11 in the output.
    const std::string fields = c.fieldsIndirect ? o.reader->GetObject(5, nullptr)->WriteToString()
                                                : o.Text(4, "Fields");
    EXPECT_EQ(fields, "[ 3 0 R 9 0 R ]");
    EXPECT_EQ(o.Text(4, "NeedAppearances"), "true");
    EXPECT_EQ(o.Text(7, "AcroForm"), "11 0 R");
  }
}

TEST(SmartMerge, OutlinesAreJoined) {
  const std::string a = BuildPdf({
      {1, "<< /Type /Catalog /Pages 2 0 R /Outlines 3 0 R >>"},
      {2, "<< /Type /Pages /Kids [ 5 0 R ] /Count 1 >>"},
      {3, "<< /Type /Outlines /First 4 0 R /Last 4 0 R /Count 1 >>"},
      {4, "<< /Title (a) /Parent 3 0 R >>"},
      {5, "<< /Type /Page /Parent 2 0 R >>"},
  });
  const std::string b = BuildPdf({
      {1, "<< /Type /Catalog /Pages 2 0 R /Outlines 3 0 R >>"},
      {2, "<< /Type /Pages /Kids [ 6 0 R ] /Count 1 >>"},
      {3, "<< /Type /Outlines /First 4 0 R /Last 5 0 R /Count 2 >>"},
      {4, "<< /Title (b1) /Parent 3 0 R /Next 5 0 R >>"},
      {5, "<< /Title (b2) /Parent 3 0 R /Prev 4 0 R >>"},
      {6, "<< /Type /Page /Parent 2 0 R >>"},
  });
  std::string out;
  ASSERT_EQ(Merge(a, b, out), kSmartErrorNone);
  Opened o(out);
  const int q = 6;
  EXPECT_EQ(o.Text(4, "Next"), "10 0 R");
  EXPECT_EQ(o.Text(4 + q, "Prev"), "4 0 R");
  EXPECT_EQ(o.Text(4 + q, "Parent"), "3 0 R");
  EXPECT_EQ(o.Text(5 + q, "Parent"), "3 0 R");
  EXPECT_EQ(o.Text(3, "Count"), "3");
  EXPECT_EQ(o.Text(3, "Last"), "11 0 R");

  // Only B has outlines: A's catalog takes B's outline dictionary.
  ASSERT_EQ(Merge(kOnePageA, b, out), kSmartErrorNone);
  Opened only(out);
  EXPECT_EQ(only.Text(1, "Outlines"), "7 0 R");
}

// The output keeps A's named destinations only: B's outline item, link,
// action, and the actions that follow them or open the page, that name a
// destination of B (A has the same names for its own pages) get B's page in
// the name's place.
TEST(SmartMerge, SecondFilesNamedDestinationsLeadToItsOwnPages) {
  auto named = [](const std::string& title) {
    return BuildPdf({
        {1, "<< /Type /Catalog /Pages 2 0 R /Outlines 4 0 R /Names << /Dests 6 0 R >> >>"},
        {2, "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 /MediaBox [ 0 0 200 200 ] >>"},
        {3, "<< /Type /Page /Parent 2 0 R /Annots [ 7 0 R 8 0 R ] /AA << /O << /S /GoTo /D (page.1) >> >> >>"},
        {4, "<< /Type /Outlines /First 5 0 R /Last 5 0 R /Count 1 >>"},
        {5, "<< /Title (" + title + ") /Parent 4 0 R /Dest (page.1) >>"},
        {6, "<< /Names [ (page.1) [ 3 0 R /Fit ] ] >>"},
        {7, "<< /Type /Annot /Subtype /Link /Rect [ 0 0 9 9 ] /A << /S /URI /URI (x) /Next << /S /GoTo /D (page.1) >> "
            ">> >>"},
        {8, "<< /Type /Annot /Subtype /Link /Rect [ 0 0 9 9 ] /A 9 0 R >>"},
        {9, "<< /S /GoTo /D (page.1) /Next [ << /S /GoTo /D (page.1) >> ] >>"},
    });
  };
  std::string out;
  ASSERT_EQ(Merge(named("a"), named("b"), out), kSmartErrorNone);
  Opened o(out);
  const int q = 9;  // A's objects; its new form is 10
  const int pageB = 3 + q + 1;
  const std::string dest = "[ " + std::to_string(pageB) + " 0 R /Fit ]";
  EXPECT_EQ(o.Text(5 + q + 1, "Dest"), dest);
  // The D of the action under path (keys, or item indexes of arrays) from
  // object n.
  auto d = [&](int n, std::vector<std::string> path) {
    TPDFObject* at = o.Dict(n);
    for (const std::string& step : path)
      if (auto* dict = dynamic_cast<TPDFDictionary*>(at))
        at = dict->GetValue(step, false);
      else if (auto* array = dynamic_cast<TPDFArray*>(at))
        at = array->ItemAt(std::stoi(step));
    auto* action = dynamic_cast<TPDFDictionary*>(at);
    TPDFObject* value = action ? action->GetValue("D", false) : nullptr;
    return value ? value->WriteToString() : std::string("none");
  };
  EXPECT_EQ(d(7 + q + 1, {"A", "Next"}), dest);
  EXPECT_EQ(d(9 + q + 1, {}), dest);
  EXPECT_EQ(d(9 + q + 1, {"Next", "0"}), dest);
  EXPECT_EQ(d(3 + q + 1, {"AA", "O"}), dest);
  // A's own keep their names, which A's tree still holds.
  EXPECT_EQ(o.Text(5, "Dest"), "(page.1)");
  EXPECT_EQ(d(3, {"AA", "O"}), "(page.1)");
  EXPECT_EQ(d(7, {"A", "Next"}), "(page.1)");
  EXPECT_NE(o.Text(1, "Names").find("/Dests 6 0 R"), std::string::npos);
}

TEST(SmartMerge, FreeEntriesAndShortStreamLengthsAreWrittenSoundly) {
  const std::string a = BuildPdf({
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [ 4 0 R ] /Count 1 >>"},
      // 3 is free
      {4, "<< /Type /Page /Parent 2 0 R /Contents 5 0 R >>"},
      {5, "<< /Length 3 >>\nstream\nq Q 0 g\nendstream"},
  });
  // B's free numbers take no place in the output; a reference to one is null.
  const std::string b = BuildPdf({
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [ 5 0 R ] /Count 1 >>"},
      {5, "<< /Type /Page /Parent 2 0 R /Gone 3 0 R /Far 90 0 R >>"},
  });
  std::string out;
  ASSERT_EQ(Merge(a, b, out), kSmartErrorNone);
  EXPECT_EQ(out.find("\n3 0 obj"), std::string::npos);
  EXPECT_NE(out.find("xref\n0 10\n"), std::string::npos);  // one table from 0
  Opened o(out);
  EXPECT_EQ(o.reader->Entry(3).Kind, 'f');
  EXPECT_EQ(o.reader->NewestTrailer->GetInteger("Size", 0), 10);
  const int q = 6;  // A's five numbers and its new form
  EXPECT_EQ(o.Text(2, "Kids"), "[ 4 0 R " + std::to_string(q + 2) + " 0 R ]");
  EXPECT_EQ(o.Text(q + 3, "Parent"), std::to_string(q + 2) + " 0 R");
  EXPECT_EQ(o.Text(q + 3, "Gone"), "null");
  EXPECT_EQ(o.Text(q + 3, "Far"), "null");
  auto* stream = dynamic_cast<TPDFStream*>(o.reader->GetObject(5, nullptr));
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->Dictionary()->GetInteger("Length", -1), static_cast<int32_t>(stream->Data.size()));
}

// A row of merges with a share table: objects the pages' resources reach
// are written once while identical; pages, their content and what refers
// to a page are written for every page.
TEST(SmartMerge, RowSharesIdenticalResourceObjects) {
  auto onePage = [](int i, const std::string& fontData) {
    const std::string content = "BT /F1 1 Tf (same) Tj ET";
    return BuildPdf({
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 /MediaBox [ 0 0 10 10 ] >>"},
        {3, "<< /Type /Page /Parent 2 0 R /No " + std::to_string(i) +
                " /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> /Properties << /P1 8 0 R >> >> >>"},
        {4, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream"},
        {5, "<< /Type /Font /Subtype /TrueType /BaseFont /X /FontDescriptor 6 0 R >>"},
        {6, "<< /Type /FontDescriptor /FontName /X /FontFile2 7 0 R >>"},
        {7, "<< /Length " + std::to_string(fontData.size()) + " >>\nstream\n" + fontData + "\nendstream"},
        {8, "<< /Marked 3 0 R >>"},
    });
  };
  TSmartShareTable table;
  std::string row = onePage(1, "FONTDATA");
  const std::string fonts[] = {"FONTDATA", "FONTDATA", "OTHERDATA", "FONTDATA"};
  for (int k = 2; k <= 5; ++k) {
    SCOPED_TRACE(k);
    plat::TMemoryStream sa, sb, so;
    sa.SetBytes(row);
    sb.SetBytes(onePage(k, fonts[k - 2]));
    TSmartMergeStep step;
    step.Share = &table;
    step.ShareValid = k > 2;  // the first step fills the table from A
    ASSERT_EQ(SmartMergeStreamsStep(sa, sb, so, step), kSmartErrorNone);
    row = so.Bytes();
  }
  EXPECT_EQ(Occurrences(row, "FONTDATA"), 1u);
  EXPECT_EQ(Occurrences(row, "OTHERDATA"), 1u);
  EXPECT_EQ(Occurrences(row, "(same) Tj"), 5u);
  Opened o(row);
  TPDFDictionary* pages = o.Dict(2);
  ASSERT_NE(pages, nullptr);
  auto* kids = dynamic_cast<TPDFArray*>(pages->GetValue("Kids", false));
  ASSERT_NE(kids, nullptr);
  // Walk the tree: every page, its font and the marked-content dictionary
  // that names it.
  std::vector<int> order, fontNumbers;
  std::vector<TPDFArray*> stack{kids};
  while (!stack.empty()) {
    TPDFArray* list = stack.back();
    stack.pop_back();
    for (int i = list->Count() - 1; i >= 0; --i) {
      auto* ref = dynamic_cast<TPDFIndRef*>(list->ItemAt(i));
      TPDFDictionary* node = ref ? o.Dict(ref->ObjectNumber) : nullptr;
      ASSERT_NE(node, nullptr);
      if (auto* sub = dynamic_cast<TPDFArray*>(node->GetValue("Kids", false))) {
        stack.push_back(sub);
        continue;
      }
      order.push_back(node->GetInteger("No", -1));
      const std::string resources = node->GetValue("Resources", false)->WriteToString();
      const size_t f = resources.find("/F1 ");
      ASSERT_NE(f, std::string::npos);
      fontNumbers.push_back(std::stoi(resources.substr(f + 4)));
      const size_t p = resources.find("/P1 ");
      ASSERT_NE(p, std::string::npos);
      EXPECT_EQ(o.Text(std::stoi(resources.substr(p + 4)), "Marked"), std::to_string(ref->ObjectNumber) + " 0 R");
    }
  }
  std::sort(order.begin(), order.end());
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 5}));
  const std::set<int> distinctFonts(fontNumbers.begin(), fontNumbers.end());
  EXPECT_EQ(distinctFonts.size(), 2u);
}

TEST(SmartMerge, HeaderTakesTheHighestVersion) {
  const std::string a = BuildPdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                  {2, "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 >>"},
                                  {3, "<< /Type /Page /Parent 2 0 R >>"}},
                                 "", "1.7");
  std::string out;
  ASSERT_EQ(Merge(kOnePageA, a, out), kSmartErrorNone);
  EXPECT_EQ(out.rfind("%PDF-1.7\n", 0), 0u);
}

// What qpdf makes of a file: its check's exit status and page count (-1
// when it cannot count them).
struct QpdfView {
  int check = -1;
  int pages = -1;
};
QpdfView AskQpdf(const std::string& bytes) {
  const fs::path path = fs::temp_directory_path() / ("smart_merge_qpdf_" + std::to_string(::getpid()) + ".pdf");
  std::ofstream(path, std::ios::binary) << bytes;
  const std::string file = testsupport::Quote(path.string());
  QpdfView view;
  view.check = testsupport::RunCommand("qpdf --check " + file + " >/dev/null 2>&1").status;
  const auto count = testsupport::RunCommand("qpdf --show-npages " + file + " 2>/dev/null");
  if (count.status == 0) view.pages = std::atoi(count.out.c_str());
  fs::remove(path);
  return view;
}

// Files that number a few objects up to millions (up to the cap and past
// it, or far below it) merge in the objects they hold: the readers list
// those, not every number up to the highest, and the output's table lists
// the runs of numbers written, not millions of free lines. Each merge
// gives the pages qpdf's merge of the same files gives.
TEST(SmartMerge, FilesNumberedFarApartMergeInTheirObjects) {
  if (!testsupport::HaveTool("qpdf") || !testsupport::HaveTool("pdftotext"))
    GTEST_SKIP() << "qpdf or pdftotext is not installed";
  struct Case {
    std::string what;
    std::string file;
  };
  std::vector<Case> cases;
  for (const auto& c : testsupport::kNumberCapCases)
    cases.push_back({std::string(c.Name) + ", a page past the cap", testsupport::NumberCapPDF(c.Form)});
  cases.push_back({"a page numbered 4,000,000", testsupport::NumberCapPDF(testsupport::TNumberCapForm::kClassic, 4000000)});
  const fs::path dir = fs::temp_directory_path() / ("smart_merge_far_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      Opened in(c.file);
      ASSERT_EQ(in.reader->Status, TSmartPDFReader::StatusReady);
      const std::vector<int32_t> held = in.reader->HeldNumbers(true);
      EXPECT_GE(held.size(), 6u);
      EXPECT_LE(held.size(), 8u);  // the objects, an object stream and a cross-reference stream
      EXPECT_TRUE(std::is_sorted(held.begin(), held.end()));
    }
    std::string out;
    ASSERT_EQ(Merge(c.file, c.file, out), kSmartErrorNone);
    EXPECT_LT(out.size(), 16u * 1024);
    const fs::path ours = dir / "ours.pdf", in = dir / "in.pdf", peer = dir / "qpdf.pdf";
    std::ofstream(ours, std::ios::binary) << out;
    std::ofstream(in, std::ios::binary) << c.file;
    const std::string qin = testsupport::Quote(in.string());
    ASSERT_EQ(testsupport::RunCommand("qpdf --empty --pages " + qin + " " + qin + " -- " +
                                      testsupport::Quote(peer.string()) + " 2>&1").status, 0);
    EXPECT_EQ(testsupport::PageTexts(ours), testsupport::PageTexts(peer));
    EXPECT_EQ(testsupport::PageTexts(ours), "First page|Second page|First page|Second page|");
    const QpdfView view = AskQpdf(out);
    EXPECT_EQ(view.check, 0);
    EXPECT_EQ(view.pages, 4);
  }
  fs::remove_all(dir);
}

// Merges take each input's pages as the document loader finds them, where
// the tree as it stands leads a plain reader to fewer, other or no pages.
TEST(SmartMerge, TreesTheLoaderReadsOtherwiseGiveTheirFoundPages) {
  if (!testsupport::HaveTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  const std::string page = "<< /Type /Page /MediaBox [ 0 0 100 100 ] ";
  struct Case {
    const char* name;
    std::string doc;
    int pages;
  };
  const Case cases[] = {
      // A chain of nodes ends in a node that is its own kid; the page hangs
      // nowhere and is found among the file's objects.
      {"tree ending in a loop",
       BuildPdf({{1, "<< /Type /Catalog /Pages 3 0 R >>"},
                 {2, page + ">>"},
                 {3, "<< /Type /Pages /Kids [ 4 0 R ] /Count 1 >>"},
                 {4, "<< /Type /Pages /Kids [ 5 0 R ] /Count 1 /Parent 3 0 R >>"},
                 {5, "<< /Type /Pages /Kids [ 5 0 R ] /Count 1 /Parent 4 0 R >>"}}),
       1},
      // Nodes and a page written inside Kids, and a node that inherits its
      // box to a page under it.
      {"nodes held directly in Kids",
       BuildPdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                 {2, "<< /Type /Pages /Kids [ << /Type /Pages /Kids [ 3 0 R << /Type /Page >> ] /Count 2 "
                     "/MediaBox [ 0 0 300 300 ] >> ] /Count 2 >>"},
                 {3, "<< /Type /Page >>"}}),
       2},
      {"Count at the top of the 64-bit range",
       BuildPdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                 {2, "<< /Type /Pages /Kids [ 3 0 R ] /Count 9223372036854775807 >>"},
                 {3, page + "/Parent 2 0 R >>"}}),
       1},
      // An older section's offset four bytes into the page must not cut it
      // short.
      {"older section's offset inside a page",
       smartfix::WithOlderEntry(kOnePageA, 1, static_cast<long>(kOnePageA.find("3 0 obj") + 4)), 1},
      {"Count above the pages",
       BuildPdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                 {2, "<< /Type /Pages /Kids [ 3 0 R 4 0 R ] /Count 5 >>"},
                 {3, page + "/Parent 2 0 R >>"},
                 {4, page + "/Parent 2 0 R >>"}}),
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool second : {true, false}) {
      SCOPED_TRACE(second ? "as B" : "as A");
      std::string out;
      ASSERT_EQ(second ? Merge(kOnePageA, c.doc, out) : Merge(c.doc, kOnePageA, out), kSmartErrorNone);
      const QpdfView view = AskQpdf(out);
      EXPECT_EQ(view.check, 0);
      EXPECT_EQ(view.pages, c.pages + 1);
      EXPECT_EQ(out.find("9223372036854776000"), std::string::npos);
      // The merged root counts its pages.
      Opened o(out);
      auto* pages = o.reader->TrailerDictionary("Root");
      ASSERT_NE(pages, nullptr);
      auto* ref = dynamic_cast<TPDFIndRef*>(pages->GetValue("Pages", false));
      ASSERT_NE(ref, nullptr);
      EXPECT_EQ(o.Text(ref->ObjectNumber, "Count"), std::to_string(c.pages + 1));
    }
  }
}

TEST(SmartMerge, FailuresWriteNothing) {
  const std::string encrypted = BuildPdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                          {2, "<< /Type /Pages /Kids [ ] /Count 0 >>"},
                                          {3, "<< /Filter /Standard /V 1 /R 2 /O <00> /U <00> /P -4 >>"}},
                                         "/Encrypt 3 0 R /ID [ <01> <01> ]");
  const std::string noKids = BuildPdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                       {2, "<< /Type /Pages /Count 0 >>"}});
  const std::string directPages = BuildPdf({{1, "<< /Type /Catalog /Pages << /Kids [ ] /Count 0 >> >>"}});
  struct Case {
    const char* name;
    std::string a, b;
    int32_t code;
  };
  const Case cases[] = {
      {"A encrypted", encrypted, kOnePageA, kSmartErrorEncrypted},
      {"B encrypted", kOnePageA, encrypted, kSmartErrorEncrypted},
      {"encryption reported before a broken file", "garbage", encrypted, kSmartErrorEncrypted},
      {"A not a PDF", "not a pdf at all", kOnePageA, kSmartErrorNotPDF},
      {"B without cross-reference", kOnePageA, "%PDF-1.4\n1 0 obj<<>>endobj\n", kSmartErrorNotPDF},
      {"A's Pages without Kids", noKids, kOnePageA, kSmartErrorNotPDF},
      {"B's Pages not an object", kOnePageA, directPages, kSmartErrorNotPDF},
      {"A without pages", kEmptyTree, kOnePageA, kSmartErrorNotPDF},
      {"B without pages", kOnePageA, kEmptyTree, kSmartErrorNotPDF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out = "untouched";
    EXPECT_EQ(Merge(c.a, c.b, out), c.code);
    EXPECT_EQ(out, "");
  }
}

TEST(SmartMerge, FileErrors) {
  const fs::path dir = fs::temp_directory_path() / ("smart_merge_files_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "busy" / "inner");
  const std::string a = (dir / "a.pdf").string();
  std::ofstream(a, std::ios::binary) << kOnePageA;
  auto u = [](const fs::path& p) { return p.u16string(); };

  EXPECT_EQ(SmartMergeFiles(u(dir / "missing.pdf"), u(a), u(dir / "o.pdf")), kSmartErrorCannotOpen);
  // A non-empty folder of the output's name cannot be removed.
  EXPECT_EQ(SmartMergeFiles(u(a), u(a), u(dir / "busy")), kSmartErrorCannotDelete);
  EXPECT_EQ(SmartMergeFiles(u(a), u(a), u(dir / "nofolder" / "o.pdf")), kSmartErrorWrite);
  // An existing output is replaced.
  std::ofstream(dir / "o.pdf") << "old";
  EXPECT_EQ(SmartMergeFiles(u(a), u(a), u(dir / "o.pdf")), kSmartErrorNone);
  Opened o(testsupport::ReadFile(dir / "o.pdf"));
  EXPECT_EQ(o.Text(2, "Count"), "2");
  fs::remove_all(dir);
}

}  // namespace
