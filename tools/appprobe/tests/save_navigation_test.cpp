// A document opened in the workspace and saved keeps its navigation once,
// on the pages where they now stand: outline, named destinations, a link,
// the open action, page labels and a form field, through the real split and
// save of the harness, read back with mutool and checked with qpdf.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ProbeTest.h"

namespace fs = std::filesystem;

namespace {

using probetest::Capture;
using probetest::RunProbe;
using probetest::WritePagesPdf;

// Three pages of 300 x 300 (the box inherited from the tree). Page 1 links
// to page 3, page 2 holds the form's one field; the outline names pages 1
// (Dest), 2 (GoTo action) and 3; the named destinations "chap3" and "intro"
// pages 3 and 1; the open action page 2; labels are lower-case roman.
std::string NavigationPdf() {
  std::vector<std::string> o = {
      "<< /Type /Catalog /Pages 2 0 R /Outlines 9 0 R /Names << /Dests 13 0 R >> /OpenAction [4 0 R /Fit] "
      "/PageLabels << /Nums [0 << /S /r >>] >> /AcroForm << /Fields [14 0 R] >> >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /MediaBox [0 0 300 300] >>",
      "<< /Type /Page /Parent 2 0 R /Contents 6 0 R /Annots [15 0 R] >>",
      "<< /Type /Page /Parent 2 0 R /Contents 7 0 R /Annots [14 0 R] >>",
      "<< /Type /Page /Parent 2 0 R /Contents 8 0 R >>",
  };
  for (int i = 0; i < 3; ++i) {
    const std::string s = "0 0 1 rg " + std::to_string(20 + 80 * i) + " 100 50 50 re f";
    o.push_back("<< /Length " + std::to_string(s.size()) + " >>\nstream\n" + s + "\nendstream");
  }
  o.push_back("<< /Type /Outlines /First 10 0 R /Last 12 0 R /Count 3 >>");
  o.push_back("<< /Title (One) /Parent 9 0 R /Next 11 0 R /Dest [3 0 R /Fit] >>");
  o.push_back("<< /Title (Two) /Parent 9 0 R /Prev 10 0 R /Next 12 0 R /A << /S /GoTo /D [4 0 R /Fit] >> >>");
  o.push_back("<< /Title (Three) /Parent 9 0 R /Prev 11 0 R /Dest [5 0 R /XYZ 0 300 0] >>");
  o.push_back("<< /Names [(chap3) [5 0 R /Fit] (intro) [3 0 R /Fit]] >>");
  o.push_back("<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /Rect [100 100 200 130] /P 4 0 R >>");
  o.push_back("<< /Type /Annot /Subtype /Link /Rect [0 0 100 100] /Border [0 0 0] /Dest [5 0 R /Fit] >>");
  return testsupport::AssemblePDF(o);
}

// Two pages whose outline and link reach them by name only: "page.1" and
// "sec" (page 2), names every such file shares.
std::string NamedPdf(const std::string& Prefix) {
  return testsupport::AssemblePDF({
      "<< /Type /Catalog /Pages 2 0 R /Outlines 7 0 R /Names << /Dests 10 0 R >> >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 300 300] >>",
      "<< /Type /Page /Parent 2 0 R /Contents 5 0 R /Annots [11 0 R] >>",
      "<< /Type /Page /Parent 2 0 R /Contents 6 0 R >>",
      "<< /Length 24 >>\nstream\n0 0 1 rg 20 100 50 50 re f\nendstream",
      "<< /Length 25 >>\nstream\n0 0 1 rg 120 100 50 50 re f\nendstream",
      "<< /Type /Outlines /First 8 0 R /Last 9 0 R /Count 2 >>",
      "<< /Title (" + Prefix + "-one) /Parent 7 0 R /Next 9 0 R /Dest (page.1) >>",
      "<< /Title (" + Prefix + "-two) /Parent 7 0 R /Prev 8 0 R /A << /S /GoTo /D (sec) >> >>",
      "<< /Names [(page.1) [3 0 R /Fit] (sec) [4 0 R /XYZ 0 300 0]] >>",
      "<< /Type /Annot /Subtype /Link /Rect [0 0 100 100] /Border [0 0 0] /Dest (sec) >>",
  });
}

// mutool's reading of every internal link: "page:target" lines, target "?"
// when the link leads nowhere mutool can find.
const char* kLinksScript = R"(var doc = new Document(scriptArgs[0]);
var out = "";
for (var i = 0; i < doc.countPages(); i++) {
  var links = doc.loadPage(i).getLinks();
  for (var j = 0; j < links.length; j++) {
    var uri = links[j].uri;
    if (uri.indexOf("#") != 0) continue;
    var m = /page=(\d+)/.exec(uri);
    out += (i + 1) + ":" + (m ? m[1] : "?") + "\n";
  }
}
print(out);
)";

bool Have(const char* Tool) {
  int code = 0;
  Capture(std::string("command -v ") + Tool + " >/dev/null 2>&1", code);
  return code == 0;
}

// What a saved file says about its navigation, as mutool reads it.
struct TFacts {
  std::string Outline;             // "title:page" line per item, page 0 without destination
  std::vector<std::string> Pages;  // page objects, "n 0 R", in order
  int PageObjects = 0;             // every object of Type Page in the file
  // mutool's paths count array items from 1.
  std::string Show(const fs::path& F, const std::string& What) const {
    int code = 0;
    std::string out = Capture("mutool show '" + F.string() + "' " + What + " 2>&1", code);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
  }
  // The page number (1-based) of a reference, or 0.
  int PageOf(const std::string& Ref) const {
    for (size_t i = 0; i < Pages.size(); ++i)
      if (Ref.find(Pages[i]) != std::string::npos) return static_cast<int>(i + 1);
    return 0;
  }
  explicit TFacts(const fs::path& F) {
    std::string pages = Show(F, "pages");
    static const std::regex page("page \\d+ = (\\d+ 0 R)");
    for (std::sregex_iterator it(pages.begin(), pages.end(), page), end; it != end; ++it) Pages.push_back((*it)[1]);
    const std::string outline = Show(F, "outline");
    static const std::regex item("\"([^\"]*)\"\\t(#page=(\\d+))?");
    for (std::sregex_iterator it(outline.begin(), outline.end(), item), end; it != end; ++it)
      Outline += std::string((*it)[1]) + ":" + ((*it)[3].matched ? std::string((*it)[3]) : "0") + "\n";
    if (outline.find("error") != std::string::npos) Outline += "ERROR";
    const std::string all = Show(F, "grep");
    static const std::regex pageObject("/Type ?/Page[^s]");
    PageObjects = static_cast<int>(std::distance(std::sregex_iterator(all.begin(), all.end(), pageObject), {}));
  }
};

struct SaveNavigation : testing::Test {
  fs::path dir;
  void SetUp() override {
    if (!Have("mutool") || !Have("qpdf")) GTEST_SKIP() << "mutool or qpdf not installed";
    std::string tmpl = (fs::temp_directory_path() / "save-nav-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
    std::ofstream(dir / "nav.pdf", std::ios::binary) << NavigationPdf();
    WritePagesPdf(dir / "plain.pdf", 2);
  }
  void TearDown() override {
    if (!dir.empty()) fs::remove_all(dir);
  }
  void Run(const std::string& Script) {
    std::ofstream(dir / "s.txt") << Script;
    int code = 0;
    const std::string out = RunProbe(dir, "run s.txt", code, false);
    ASSERT_EQ(code, 0) << out;
    ASSERT_EQ(out.find("\"warnings\""), std::string::npos) << out;
  }
  void ExpectClean(const fs::path& F) {
    int code = 0;
    const std::string out = Capture("qpdf --check '" + F.string() + "' 2>&1", code);
    EXPECT_EQ(code, 0) << out;
  }
  std::string Links(const fs::path& F) {
    std::ofstream(dir / "links.js") << kLinksScript;
    int code = 0;
    std::string out = Capture("mutool run '" + (dir / "links.js").string() + "' '" + F.string() + "' 2>/dev/null", code);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out.empty() ? out : out + "\n";
  }
  // What poppler says while listing the named destinations: nothing but
  // the list when every destination leads to a page.
  static std::string DestWarnings(const fs::path& F) {
    int code = 0;
    return Capture("pdfinfo -dests '" + F.string() + "' 2>&1 >/dev/null", code);
  }
  static fs::path Corpus(const char* Name) {
    return fs::path(CORVANE_CORPUS_DIR) / "pdf" / Name;
  }
};

TEST_F(SaveNavigation, AnUnchangedSaveKeepsEveryDestinationOnItsPageOnce) {
  Run("open nav.pdf\nwait 1\nsave 1 out.pdf\n");
  const fs::path out = dir / "out.pdf";
  ExpectClean(out);
  const TFacts f(out);
  ASSERT_EQ(f.Pages.size(), 3u);
  EXPECT_EQ(f.Outline, "One:1\nTwo:2\nThree:3\n");
  EXPECT_EQ(f.PageObjects, 3);
  EXPECT_EQ(f.PageOf(f.Show(out, "trailer/Root/OpenAction")), 2);
  const std::string names = f.Show(out, "trailer/Root/Names/Dests/Names");
  EXPECT_NE(names.find("(chap3) [ " + f.Pages[2]), std::string::npos) << names;
  EXPECT_NE(names.find("(intro) [ " + f.Pages[0]), std::string::npos) << names;
  EXPECT_EQ(f.PageOf(f.Show(out, "trailer/Root/Pages/Kids/1/Annots/1/Dest")), 3);
  EXPECT_NE(f.Show(out, "trailer/Root/PageLabels"), "null");
  // The field once, its widget the one on page 2.
  const std::string fields = f.Show(out, "trailer/Root/AcroForm/Fields");
  const std::string widget = f.Show(out, "trailer/Root/Pages/Kids/2/Annots");
  EXPECT_EQ(std::count(fields.begin(), fields.end(), 'R'), 1) << fields;
  EXPECT_EQ(fields, widget);
  EXPECT_EQ(f.PageOf(f.Show(out, "trailer/Root/AcroForm/Fields/1")), 2);
}

// Reordered, deleted and copied pages: destinations follow their pages,
// an outline item whose page is gone goes with it, labels stay with their
// pages.
TEST_F(SaveNavigation, DestinationsFollowTheirPagesThroughMovesDeletesAndCopies) {
  struct TCase {
    const char* Name;
    const char* Script;
    size_t Pages;
    const char* Outline;
    int OpenAction;  // page of the open action
    int LinkPage;    // page holding the link, and the page it goes to
    int LinkTarget;
  } cases[] = {
      {"page 1 after the last", "open nav.pdf\nwait 1\nselect 1 1\nmove 1 0\nsave 1 out.pdf\n", 3,
       "One:3\nTwo:1\nThree:2\n", 1, 3, 2},
      {"page 3 deleted", "open nav.pdf\nwait 1\nselect 1 3\ndelete\nsave 1 out.pdf\n", 2, "One:1\nTwo:2\n", 2,
       1, 0},
      {"a page of another file appended", "open nav.pdf\nwait 1\nopen plain.pdf\nwait 2\nselect 2 1\ncopy 1 0\nsave 1 out.pdf\n",
       4, "One:1\nTwo:2\nThree:3\n", 2, 1, 3},
      {"page 1 copied to the end", "open nav.pdf\nwait 1\nselect 1 1\ncopy 1 0\nsave 1 out.pdf\n", 4,
       "One:1\nTwo:2\nThree:3\n", 2, 1, 3},
      {"one page left", "open nav.pdf\nwait 1\nselect 1 2-3\ndelete\nsave 1 out.pdf\n", 1, "One:1\n",
       0, 1, 0},
      // Rotated pages are documents rewritten through the engine.
      {"pages 2 and 3 rotated", "open nav.pdf\nwait 1\nselect 1 2-3\nrotate right\nsave 1 out.pdf\n", 3,
       "One:1\nTwo:2\nThree:3\n", 2, 1, 3},
      {"page 3 copied into another file", "open plain.pdf\nwait 1\nopen nav.pdf\nwait 2\nselect 2 3\ncopy 1 0\nsave 1 out.pdf\n",
       3, "Three:3\n", 0, 0, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove(dir / "out.pdf");
    Run(c.Script);
    const fs::path out = dir / "out.pdf";
    ASSERT_TRUE(fs::exists(out));
    ExpectClean(out);
    const TFacts f(out);
    ASSERT_EQ(f.Pages.size(), c.Pages);
    EXPECT_EQ(f.Outline, c.Outline);
    EXPECT_EQ(f.PageObjects, static_cast<int>(c.Pages));
    EXPECT_EQ(f.PageOf(f.Show(out, "trailer/Root/OpenAction")), c.OpenAction);
    EXPECT_NE(f.Show(out, "trailer/Root/PageLabels"), "null");
    if (c.LinkPage > 0)
      EXPECT_EQ(f.PageOf(f.Show(out, "trailer/Root/Pages/Kids/" + std::to_string(c.LinkPage) + "/Annots/1/Dest")),
                c.LinkTarget);
  }
}

// The corpus thesis saved unchanged and with page 1 moved to the end: the
// same outline items on the same pages, no bigger than 1.5 times the larger
// of the source and qpdf's rewrite.
TEST_F(SaveNavigation, TheCorpusThesisKeepsItsOutlineOnItsPages) {
  const fs::path source = fs::path(CORVANE_CORPUS_DIR) / "pdf" / "pypdf__GeoTopo-komprimiert.pdf";
  if (!fs::exists(source)) GTEST_SKIP() << "corpus file not present";
  fs::copy_file(source, dir / "thesis.pdf");
  int code = 0;
  Capture("qpdf '" + source.string() + "' '" + (dir / "q.pdf").string() + "'", code);
  const auto limit = 1.5 * std::max(fs::file_size(source), fs::file_size(dir / "q.pdf"));
  const TFacts original(dir / "thesis.pdf");
  ASSERT_EQ(original.Pages.size(), 117u);
  Run("open thesis.pdf\nwait 1 120\nsave 1 out.pdf\n");
  ExpectClean(dir / "out.pdf");
  const TFacts saved(dir / "out.pdf");
  EXPECT_EQ(saved.Outline, original.Outline);
  EXPECT_EQ(saved.PageObjects, 117);
  EXPECT_LE(fs::file_size(dir / "out.pdf"), limit);

  // Cut and pasted at the end: a drag cannot reach the end of a long row.
  Run("open thesis.pdf\nwait 1 120\nselect 1 1\ncut\npaste 1 0\nsave 1 moved.pdf\n");
  const TFacts moved(dir / "moved.pdf");
  // Every item follows its page: page p is now p - 1, page 1 is 117.
  std::string expected;
  static const std::regex item("(.*):(\\d+)\n");
  for (std::sregex_iterator it(original.Outline.begin(), original.Outline.end(), item), end; it != end; ++it) {
    const int p = std::stoi((*it)[2]);
    expected += std::string((*it)[1]) + ":" + std::to_string(p == 0 ? 0 : p == 1 ? 117 : p - 1) + "\n";
  }
  EXPECT_EQ(moved.Outline, expected);
}

// A document long enough to be kept packed (the thesis 2.6 times over, 300
// pages), every page rotated and one edited in the page editor, saves about
// as small as it does unchanged: the pages still share the file's fonts.
TEST_F(SaveNavigation, ALongDocumentRotatedAndEditedSharesWhatItsPagesShare) {
  const fs::path thesis = Corpus("pypdf__GeoTopo-komprimiert.pdf");
  if (!fs::exists(thesis)) GTEST_SKIP() << "corpus file not present";
  int code = 0;
  const std::string t = "'" + thesis.string() + "'";
  Capture("qpdf --empty --pages " + t + " " + t + " " + t + " 1-66 -- '" + (dir / "long.pdf").string() + "'", code);
  ASSERT_EQ(code, 0);
  auto fonts = [&](const fs::path& F) {
    const std::string json = Capture("qpdf --json '" + F.string() + "' 2>&1", code);
    size_t n = 0;
    for (size_t at = json.find("\"/Type\": \"/Font\""); at != std::string::npos;
         at = json.find("\"/Type\": \"/Font\"", at + 1))
      ++n;
    return n;
  };
  Run("open long.pdf\nwait 1 300\nsave 1 plain.pdf\n");
  Run("open long.pdf\nwait 1 300\nselect 1 1-\nrotate right\nedit 1 3\nrect 100 200 500 250 pen=1.5\napply\n"
      "save 1 rotated.pdf\n");
  const fs::path rotated = dir / "rotated.pdf";
  ExpectClean(rotated);
  const TFacts f(rotated);
  EXPECT_EQ(f.Pages.size(), 300u);
  EXPECT_LE(fs::file_size(rotated), 1.2 * fs::file_size(dir / "plain.pdf"));
  const size_t sourceFonts = fonts(dir / "long.pdf");
  EXPECT_GT(sourceFonts, 0u);
  EXPECT_EQ(fonts(rotated), sourceFonts);
  // Every page is turned.
  const std::string info = Capture("pdfinfo -f 1 -l 300 '" + rotated.string() + "'", code);
  static const std::regex turned("rot:\\s+90\\b");
  EXPECT_EQ(std::distance(std::sregex_iterator(info.begin(), info.end(), turned), std::sregex_iterator()), 300);
}

// Two files that name their destinations alike, combined into one row:
// each file's outline and link lead to its own pages. A page deleted takes
// its names along: what reached it keeps no destination.
TEST_F(SaveNavigation, FilesThatShareDestinationNamesKeepTheirOwnPages) {
  std::ofstream(dir / "a.pdf", std::ios::binary) << NamedPdf("a");
  std::ofstream(dir / "b.pdf", std::ios::binary) << NamedPdf("b");
  struct TCase {
    const char* Name;
    const char* Script;
    const char* Outline;
    const char* Links;
  } cases[] = {
      {"combined", "open a.pdf\nwait 1\nopen b.pdf\nwait 2\nselect 2 1-2\ncopypages\npaste 1 0\nsave 1 out.pdf\n",
       "a-one:1\na-two:2\nb-one:3\nb-two:4\n", "1:2\n3:4\n"},
      {"page 2 deleted", "open a.pdf\nwait 1\nselect 1 2\ndelete\nsave 1 out.pdf\n", "a-one:1\n", ""},
      {"page 1 of the second file deleted",
       "open a.pdf\nwait 1\nopen b.pdf\nwait 2\nselect 2 1-2\ncopypages\npaste 1 0\nselect 1 3\ndelete\nsave 1 out.pdf\n",
       "a-one:1\na-two:2\nb-two:3\n", "1:2\n"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove(dir / "out.pdf");
    Run(c.Script);
    const fs::path out = dir / "out.pdf";
    ExpectClean(out);
    const TFacts f(out);
    EXPECT_EQ(f.Outline, c.Outline);
    EXPECT_EQ(Links(out), c.Links);
    EXPECT_EQ(DestWarnings(out), "");
    EXPECT_EQ(f.Show(out, "grep").find("[null"), std::string::npos);
  }
}

// bytes with the file identifier id in the trailer (after the table, so
// that no offset moves).
std::string WithID(std::string Bytes, const std::string& Id) {
  const size_t at = Bytes.rfind("/Root 1 0 R");
  Bytes.insert(at + 11, " /ID [<" + Id + "> <" + Id + ">]");
  return Bytes;
}

// Bytes updated incrementally as an editor saves a revision: the objects
// given again, a table of just them pointing back at the older one, the
// same identifier.
std::string Revised(const std::string& Bytes, const std::vector<std::pair<int, std::string>>& Objects,
                    const std::string& Id) {
  const long previous = std::atol(Bytes.c_str() + Bytes.rfind("startxref\n") + 10);
  const int size = std::atoi(Bytes.c_str() + Bytes.find("/Size ", Bytes.rfind("trailer")) + 6);
  std::string out = Bytes, table = "xref\n0 1\n0000000000 65535 f \n";
  int highest = size - 1;
  for (const auto& [number, body] : Objects) {
    char entry[64];
    std::snprintf(entry, sizeof entry, "%d 1\n%010zu 00000 n \n", number, out.size());
    table += entry;
    out += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
    highest = std::max(highest, number);
  }
  const size_t xref = out.size();
  out += table + "trailer\n<< /Size " + std::to_string(highest + 1) + " /Root 1 0 R /Prev " + std::to_string(previous) +
         " /ID [<" + Id + "> <" + Id + ">] >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

// Four pages; page 4 links to the names A and C of the catalog's Dests
// (pages 1 and 3) and B of the name tree (page 2); the outline names A and
// B. The revision draws page 4 anew and moves A to page 4 and C to page 1.
std::string RevisionPdf(bool Second) {
  const std::string first = WithID(
      testsupport::AssemblePDF({
          "<< /Type /Catalog /Pages 2 0 R /Dests 8 0 R /Names << /Dests 9 0 R >> /Outlines 10 0 R >>",
          "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R] /Count 4 /MediaBox [0 0 300 300] >>",
          "<< /Type /Page /Parent 2 0 R /Contents 7 0 R >>",
          "<< /Type /Page /Parent 2 0 R /Contents 7 0 R >>",
          "<< /Type /Page /Parent 2 0 R /Contents 7 0 R >>",
          "<< /Type /Page /Parent 2 0 R /Contents 7 0 R /Annots [13 0 R 14 0 R 15 0 R] >>",
          "<< /Length 24 >>\nstream\n0 0 1 rg 20 100 50 50 re f\nendstream",
          "<< /A [3 0 R /Fit] /C [5 0 R /Fit] >>",
          "<< /Names [(B) [4 0 R /Fit]] >>",
          "<< /Type /Outlines /First 11 0 R /Last 12 0 R /Count 2 >>",
          "<< /Title (A) /Parent 10 0 R /Next 12 0 R /Dest /A >>",
          "<< /Title (B) /Parent 10 0 R /Prev 11 0 R /Dest (B) >>",
          "<< /Type /Annot /Subtype /Link /Rect [0 0 100 100] /Border [0 0 0] /Dest /A >>",
          "<< /Type /Annot /Subtype /Link /Rect [100 0 200 100] /Border [0 0 0] /Dest (B) >>",
          "<< /Type /Annot /Subtype /Link /Rect [200 0 300 100] /Border [0 0 0] /Dest /C >>",
      }),
      "1947");
  if (!Second) return first;
  return Revised(first,
                 {{8, "<< /A [6 0 R /Fit] /C [3 0 R /Fit] >>"},
                  {6, "<< /Type /Page /Parent 2 0 R /Contents 16 0 R /Annots [13 0 R 14 0 R 15 0 R] >>"},
                  {16, "<< /Length 25 >>\nstream\n1 0 0 rg 120 100 50 50 re f\nendstream"}},
                 "1947");
}

// Two revisions of one file, two files under one identifier, one file
// opened twice: pasted into one row and saved, each opened file keeps its
// own names (the later one's renamed where the earlier took them) and its
// links and outline items lead to its own pages.
TEST_F(SaveNavigation, OpenedFilesThatShareAnIdentifierKeepTheirOwnNamesAndLinks) {
  std::ofstream(dir / "v1.pdf", std::ios::binary) << RevisionPdf(false);
  std::ofstream(dir / "v2.pdf", std::ios::binary) << RevisionPdf(true);
  std::string b = NamedPdf("b");
  for (size_t at; (at = b.find("(sec)")) != std::string::npos;) b.replace(at, 5, "(d)  ");
  std::ofstream(dir / "a.pdf", std::ios::binary) << WithID(NamedPdf("a"), "0A0A");
  std::ofstream(dir / "b.pdf", std::ios::binary) << WithID(b, "0A0A");
  // The named destinations as poppler lists them: "page name" lines.
  auto names = [](const fs::path& F) {
    int code = 0;
    std::istringstream in(Capture("pdfinfo -dests '" + F.string() + "' 2>/dev/null", code));
    std::set<std::string> found;
    std::string line;
    static const std::regex entry("^\\s*(\\d+) .*\"(.*)\"$");
    std::smatch m;
    while (std::getline(in, line))
      if (std::regex_match(line, m, entry)) found.insert(std::string(m[1]) + " " + std::string(m[2]));
    return found;
  };
  struct TCase {
    const char* Name;
    const char* Script;
    const char* Outline;
    const char* Links;
    std::set<std::string> Names;
    std::vector<std::pair<std::string, std::string>> Shown;  // mutool's path and what it shows there
  } cases[] = {
      // mutool looks for no name of the name tree in a file with a Dests
      // dictionary: what uses B shows the name it is written under.
      {"two revisions", "open v1.pdf\nwait 1\nopen v2.pdf\nwait 2\nselect 2 1-4\ncopypages\npaste 1 0\nsave 1 out.pdf\n",
       "A:1\nB:0\nA:8\nB:0\n", "4:1\n4:3\n8:8\n8:5\n", {"1 A", "2 B", "3 C", "8 A_2", "6 B_2", "5 C_2"},
       {{"trailer/Root/Pages/Kids/4/Annots/2/Dest", "(B)"},
        {"trailer/Root/Pages/Kids/8/Annots/2/Dest", "(B_2)"},
        {"trailer/Root/Outlines/Last/Dest", "(B_2)"}}},
      {"two files of one identifier",
       "open a.pdf\nwait 1\nopen b.pdf\nwait 2\nselect 2 1-2\ncopypages\npaste 1 0\nsave 1 out.pdf\n",
       "a-one:1\na-two:2\nb-one:3\nb-two:4\n", "1:2\n3:4\n", {"1 page.1", "2 sec", "3 page.1_2", "4 d"}, {}},
      {"one file opened twice",
       "open a.pdf\nwait 1\nopen a.pdf\nwait 2\nselect 2 1-2\ncopypages\npaste 1 0\nsave 1 out.pdf\n",
       "a-one:1\na-two:2\na-one:3\na-two:4\n", "1:2\n3:4\n", {"1 page.1", "2 sec", "3 page.1_2", "4 sec_2"}, {}},
      // The outlines follow each other as their files' first pages stand.
      {"one file opened twice, its copies joined the other way",
       "open a.pdf\nwait 1\nopen a.pdf\nwait 2\nselect 2 2\ncopypages\npaste 1 1\nselect 2 1\ncopypages\npaste 1 0\n"
       "save 1 out.pdf\n",
       "a-one:4\na-two:1\na-one:2\na-two:3\n", "2:3\n4:1\n", {"2 page.1", "3 sec", "4 page.1_2", "1 sec_2"}, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove(dir / "out.pdf");
    Run(c.Script);
    const fs::path out = dir / "out.pdf";
    ExpectClean(out);
    const TFacts f(out);
    EXPECT_EQ(f.Outline, c.Outline);
    EXPECT_EQ(Links(out), c.Links);
    EXPECT_EQ(names(out), c.Names);
    for (const auto& [path, shown] : c.Shown) EXPECT_EQ(f.Show(out, path), shown) << path;
    EXPECT_EQ(DestWarnings(out), "");
  }
}

// The corpus file with an outline, pages 2 to 4 deleted: its named
// destinations of those pages go, and nothing is written with a null page.
TEST_F(SaveNavigation, DeletedPagesLeaveNoDestinationWithoutAPage) {
  const fs::path source = Corpus("pypdf__pdflatex-outline.pdf");
  if (!fs::exists(source)) GTEST_SKIP() << "corpus file not present";
  fs::copy_file(source, dir / "outline.pdf");
  Run("open outline.pdf\nwait 1\nselect 1 2-4\ndelete\nsave 1 out.pdf\n");
  const fs::path out = dir / "out.pdf";
  ExpectClean(out);
  const TFacts f(out);
  ASSERT_EQ(f.Pages.size(), 1u);
  const TFacts original(source);
  // Only the items that lead to page 1 stay (none do in this file).
  std::string expected;
  static const std::regex item("(.*):(\\d+)\n");
  for (std::sregex_iterator it(original.Outline.begin(), original.Outline.end(), item), end; it != end; ++it)
    if ((*it)[2] == "1") expected += std::string((*it)[1]) + ":1\n";
  EXPECT_EQ(f.Outline, expected);
  EXPECT_EQ(DestWarnings(out), "");
  EXPECT_EQ(f.Show(out, "grep").find("[null"), std::string::npos);
  int code = 0;
  // mutool tells of the items without a destination, and of nothing else.
  const std::string warnings = Capture("mutool show '" + out.string() + "' outline 2>&1 >/dev/null", code);
  EXPECT_EQ(warnings.find("invalid page"), std::string::npos) << warnings;
  EXPECT_EQ(warnings.find("error"), std::string::npos) << warnings;
}

// The corpus form opened twice, its page copied into the first row: each
// page has widgets of its own, and the form lists every field once under
// a name of its own.
TEST_F(SaveNavigation, AFormPageTakenTwiceHasWidgetsOfItsOwn) {
  const fs::path source = Corpus("pypdf__pdflatex-forms.pdf");
  if (!fs::exists(source)) GTEST_SKIP() << "corpus file not present";
  fs::copy_file(source, dir / "forms.pdf");
  Run("open forms.pdf\nwait 1\nopen forms.pdf\nwait 2\nselect 2 1\ncopypages\npaste 1 0\nsave 1 out.pdf\n");
  const fs::path out = dir / "out.pdf";
  ExpectClean(out);
  const TFacts f(out);
  ASSERT_EQ(f.Pages.size(), 2u);
  const std::string first = f.Show(out, "trailer/Root/Pages/Kids/1/Annots");
  const std::string second = f.Show(out, "trailer/Root/Pages/Kids/2/Annots");
  static const std::regex ref("(\\d+) 0 R");
  std::set<std::string> annots;
  size_t listed = 0;
  for (const std::string* a : {&first, &second})
    for (std::sregex_iterator it(a->begin(), a->end(), ref), end; it != end; ++it, ++listed) annots.insert((*it)[1]);
  EXPECT_EQ(listed, 6u) << first << second;
  EXPECT_EQ(annots.size(), listed) << first << second;
  // qpdf's reading of the form: each field once, on its page.
  int code = 0;
  const std::string json = Capture("qpdf --json --json-key=acroform '" + out.string() + "'", code);
  static const std::regex field("\"fullname\": \"([^\"]*)\"");
  std::multiset<std::string> names;
  for (std::sregex_iterator it(json.begin(), json.end(), field), end; it != end; ++it) names.insert((*it)[1]);
  EXPECT_EQ(names.size(), 6u) << json;
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size()) << json;
  EXPECT_EQ(names.count("Name"), 1u);
}

// The thesis copied after the corpus file with an outline: both outlines
// and every internal link lead to the same pages as in their sources.
TEST_F(SaveNavigation, TheThesisCombinedWithAnotherOutlinedFileKeepsBothOutlinesAndLinks) {
  const fs::path thesis = Corpus("pypdf__GeoTopo-komprimiert.pdf");
  const fs::path outline = Corpus("pypdf__pdflatex-outline.pdf");
  if (!fs::exists(thesis) || !fs::exists(outline)) GTEST_SKIP() << "corpus files not present";
  fs::copy_file(outline, dir / "outline.pdf");
  fs::copy_file(thesis, dir / "thesis.pdf");
  Run("open outline.pdf\nwait 1\nopen thesis.pdf\nwait 2 120\nselect 2 1-117\ncopypages\npaste 1 0\nsave 1 out.pdf\n");
  const fs::path out = dir / "out.pdf";
  ExpectClean(out);
  const TFacts f(out);
  ASSERT_EQ(f.Pages.size(), 121u);
  // The thesis's pages stand 4 further on.
  auto shifted = [](const std::string& lines, const std::regex& line, int by) {
    std::string result;
    for (std::sregex_iterator it(lines.begin(), lines.end(), line), end; it != end; ++it) {
      const std::string first = (*it)[1];
      const int target = std::stoi((*it)[2]);
      const bool number = std::all_of(first.begin(), first.end(), ::isdigit) && !first.empty();
      result += (number ? std::to_string(std::stoi(first) + by) : first) + ":" +
                std::to_string(target == 0 ? 0 : target + by) + "\n";
    }
    return result;
  };
  static const std::regex item("(.*):(\\d+)\n");
  EXPECT_EQ(f.Outline, TFacts(outline).Outline + shifted(TFacts(thesis).Outline, item, 4));
  const std::string links = Links(out);
  EXPECT_EQ(links.find('?'), std::string::npos);
  EXPECT_EQ(links, Links(outline) + shifted(Links(thesis), item, 4));
  EXPECT_EQ(DestWarnings(out), "");
}

// Words of a file's pages as pdftotext reads them, one line each.
std::string Words(const fs::path& F) {
  int code = 0;
  const std::string text = Capture("pdftotext '" + F.string() + "' - 2>&1", code);
  std::string words, line;
  for (char c : text + "\n") {
    if (c == '\n' || c == '\f') {
      if (!line.empty()) words += line + "\n";
      line.clear();
    } else {
      line += c;
    }
  }
  return words;
}

// Pages of a file whose catalog holds its Names directly (the contents
// numbered after the name tree, the last page's right after page 1's), and of a file whose stream Lengths run
// past "endstream", pasted after another file's page and saved: every page
// keeps its text.
TEST_F(SaveNavigation, PastedPagesKeepTheirContents) {
  auto textPages = [](const std::string& catalogExtra, const std::string& word, const std::vector<int>& past) {
    const int n = static_cast<int>(past.size());
    std::string kids;
    for (int i = 0; i < n; ++i) kids += std::to_string(5 + i) + " 0 R ";
    std::vector<std::string> o = {
        "<< /Type /Catalog /Pages 2 0 R " + catalogExtra + " >>",
        "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(n) + " /MediaBox [0 0 300 300] >>",
        "<< /Names [(first) [5 0 R /Fit]] >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    // Page 1's contents first, then the others' from the last page back:
    // the object after page 1's contents is the last page's.
    auto contents = [n](int i) { return 5 + n + (i == 0 ? 0 : n - i); };
    for (int i = 0; i < n; ++i)
      o.push_back("<< /Type /Page /Parent 2 0 R /Contents " + std::to_string(contents(i)) +
                  " 0 R /Resources << /Font << /F1 4 0 R >> >> >>");
    for (int k = 0; k < n; ++k) {
      const int i = k == 0 ? 0 : n - k;
      const std::string s = "BT /F1 24 Tf 20 150 Td (" + word + std::to_string(i + 1) + ") Tj ET";
      o.push_back("<< /Length " + std::to_string(s.size() + past[static_cast<size_t>(i)]) + " >>\nstream\n" + s +
                  "\nendstream");
    }
    return testsupport::AssemblePDF(o);
  };
  std::ofstream(dir / "names.pdf", std::ios::binary) << textPages("/Names << /Dests 3 0 R >>", "Named", {0, 0, 0});
  std::ofstream(dir / "long.pdf", std::ios::binary) << textPages("", "Long", {2, 7, 13});
  std::ofstream(dir / "solo.pdf", std::ios::binary) << textPages("", "Solo", {0});
  struct TCase {
    const char* Name;
    const char* Script;
    const char* Words;
  } cases[] = {
      {"every page of the named file",
       "open solo.pdf\nwait 1\nopen names.pdf\nwait 2\nselect 2 1-3\ncopy 1 0\nsave 1 out.pdf\n",
       "Solo1\nNamed1\nNamed2\nNamed3\n"},
      {"pages 1 and 3 of the named file",
       "open solo.pdf\nwait 1\nopen names.pdf\nwait 2\nselect 2 2\ndelete\nselect 2 1-2\ncopy 1 0\nsave 1 out.pdf\n",
       "Solo1\nNamed1\nNamed3\n"},
      {"pages whose Length runs past endstream",
       "open solo.pdf\nwait 1\nopen long.pdf\nwait 2\nselect 2 1-3\ncopy 1 0\nsave 1 out.pdf\n",
       "Solo1\nLong1\nLong2\nLong3\n"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove(dir / "out.pdf");
    Run(c.Script);
    ASSERT_TRUE(fs::exists(dir / "out.pdf"));
    ExpectClean(dir / "out.pdf");
    EXPECT_EQ(Words(dir / "out.pdf"), c.Words);
  }
}


// Two pages of a form: page 1 holds "one" and a widget of the radio field
// "pick"; page 2 holds pick's other widget, "two", "agree" and "three".
// Each page shows a word.
std::string TwoPageFormPdf() {
  auto text = [](const std::string& word) {
    const std::string s = "BT /F1 24 Tf 20 250 Td (" + word + ") Tj ET";
    return "<< /Length " + std::to_string(s.size()) + " >>\nstream\n" + s + "\nendstream";
  };
  return testsupport::AssemblePDF({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R 6 0 R 9 0 R 10 0 R 11 0 R] "
      "/DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv 12 0 R >> >> >> >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 300 300] >>",
      "<< /Type /Page /Parent 2 0 R /Contents 13 0 R /Resources << /Font << /F1 12 0 R >> >> /Annots [5 0 R 7 0 R] >>",
      "<< /Type /Page /Parent 2 0 R /Contents 14 0 R /Resources << /Font << /F1 12 0 R >> >> "
      "/Annots [8 0 R 9 0 R 10 0 R 11 0 R] >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (one) /Rect [20 100 120 120] /P 3 0 R >>",
      "<< /FT /Btn /Ff 49152 /T (pick) /V /a /Kids [7 0 R 8 0 R] >>",
      "<< /Type /Annot /Subtype /Widget /Parent 6 0 R /AS /a /Rect [20 150 40 170] /P 3 0 R >>",
      "<< /Type /Annot /Subtype /Widget /Parent 6 0 R /AS /Off /Rect [20 150 40 170] /P 4 0 R >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (two) /Rect [20 100 120 120] /P 4 0 R >>",
      "<< /Type /Annot /Subtype /Widget /FT /Btn /T (agree) /V /Off /AS /Off /Rect [150 100 170 120] /P 4 0 R >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (three) /Rect [20 60 120 80] /P 4 0 R >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      text("FormOne"),
      text("FormTwo"),
  });
}

// qpdf's reading of a file, as JSON.
nlohmann::json QpdfJson(const fs::path& F) {
  int code = 0;
  const std::string out = Capture("qpdf --json '" + F.string() + "' 2>/dev/null", code);
  return nlohmann::json::parse(out, nullptr, false);
}

// The form as qpdf reads it: "name:page" for each field's widgets, sorted.
std::multiset<std::string> FormFields(const nlohmann::json& J) {
  std::multiset<std::string> fields;
  if (J.contains("acroform") && J["acroform"].contains("fields"))
    for (const auto& f : J["acroform"]["fields"])
      fields.insert(f["fullname"].get<std::string>() + ":" + std::to_string(f["pageposfrom1"].get<int>()));
  return fields;
}

// Each annotation of page (0-based) as qpdf reads it: its subtype, its
// rectangle and, without its A and Dest, whether it had them.
std::vector<std::string> PageAnnotations(const nlohmann::json& J, size_t Page) {
  std::vector<std::string> shown;
  const auto& pages = J["pages"];
  if (Page >= pages.size()) return shown;
  const std::string page = pages[Page]["object"];
  const auto& objects = J["qpdf"][1];
  auto object = [&](const std::string& ref) -> nlohmann::json {
    const std::string key = "obj:" + ref;
    return objects.contains(key) ? objects[key]["value"] : nlohmann::json();
  };
  const nlohmann::json annots = object(page)["/Annots"];
  if (!annots.is_array()) return shown;
  for (const auto& a : annots) {
    const nlohmann::json annot = a.is_string() ? object(a.get<std::string>()) : a;
    std::string line = annot.value("/Subtype", "?");
    for (const auto& x : annot["/Rect"]) line += " " + std::to_string(static_cast<int>(x.get<double>()));
    shown.push_back(line);
  }
  return shown;
}

// A page copied into another document's row by a right-button drag onto
// its bar, the row saved: the page brings its annotations, the fields of
// its widgets and its file's named destinations of it; no outline item,
// named destination or field of its file that leads to a page not in the
// row comes along, and its links to such pages lose their destinations. The source's own row saved whole keeps its
// outline, names and form as they were.
TEST_F(SaveNavigation, ACopiedPageBringsOnlyWhatItUses) {
  const fs::path source = Corpus("pypdf__pdflatex-outline.pdf");
  if (!fs::exists(source)) GTEST_SKIP() << "corpus file not present";
  fs::copy_file(source, dir / "outline.pdf");
  Run("open plain.pdf\nwait 1\nopen outline.pdf\nwait 2\nselect 2 1\ncopy 1 0\nsave 1 out.pdf\nsave 2 whole.pdf\n");
  const fs::path out = dir / "out.pdf";
  ExpectClean(out);
  const TFacts f(out);
  ASSERT_EQ(f.Pages.size(), 3u);
  EXPECT_EQ(f.Outline, "");
  int code = 0;
  // Its named destinations come along, those of the page it is (now page
  // 3), and no other.
  auto names = [&](const fs::path& F, const std::string& From, const std::string& To) {
    std::istringstream in(Capture("pdfinfo -dests '" + F.string() + "' 2>&1", code));
    std::set<std::string> found;
    for (std::string line; std::getline(in, line);) {
      std::istringstream words(line);
      std::string page;
      words >> page;
      const size_t quote = line.find('"');
      if (quote == std::string::npos) continue;
      if (page == From) found.insert(To + " " + line.substr(quote));
      else if (From.empty()) found.insert(page + " " + line.substr(quote));
    }
    return found;
  };
  const std::set<std::string> pageNames = names(source, "1", "3");
  EXPECT_FALSE(pageNames.empty());
  EXPECT_EQ(names(out, "", ""), pageNames);
  EXPECT_EQ(DestWarnings(out), "");
  // The page's words and annotations came along; its links lead to pages
  // that did not, so they keep their rectangles and lose their actions.
  Capture("qpdf --empty --pages '" + source.string() + "' 1 -- '" + (dir / "page1.pdf").string() + "'", code);
  EXPECT_EQ(Words(out), Words(dir / "page1.pdf"));
  const nlohmann::json sourceJson = QpdfJson(source), outJson = QpdfJson(out);
  const auto annotations = PageAnnotations(sourceJson, 0);
  ASSERT_FALSE(annotations.empty());
  EXPECT_EQ(PageAnnotations(outJson, 2), annotations);
  EXPECT_EQ(Links(out), "");
  EXPECT_EQ(f.Show(out, "grep").find("/GoTo"), std::string::npos);
  EXPECT_EQ(f.Show(out, "grep").find("[null"), std::string::npos);
  // The source saved whole: the same outline, names and links.
  const fs::path whole = dir / "whole.pdf";
  ExpectClean(whole);
  EXPECT_EQ(TFacts(whole).Outline, TFacts(source).Outline);
  EXPECT_EQ(Capture("pdfinfo -dests '" + whole.string() + "'", code), Capture("pdfinfo -dests '" + source.string() + "'", code));
  EXPECT_EQ(Links(whole), Links(source));
  for (size_t p = 0; p < 4; ++p) EXPECT_EQ(PageAnnotations(QpdfJson(whole), p), PageAnnotations(sourceJson, p));

  // A page of a two-page form: the fields its widgets use, as qpdf copies
  // them, each on the page it came with; the form saved whole keeps all.
  std::ofstream(dir / "form.pdf", std::ios::binary) << TwoPageFormPdf();
  struct TCase {
    const char* Name;
    int Page;
    std::multiset<std::string> Fields;
  } cases[] = {
      {"page 2", 2, {"agree:3", "pick:3", "three:3", "two:3"}},
      {"page 1", 1, {"one:3", "pick:3"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove(out);
    const std::string page = std::to_string(c.Page);
    Run("open plain.pdf\nwait 1\nopen form.pdf\nwait 2\nselect 2 " + page + "\ncopy 1 0\nsave 1 out.pdf\n");
    ExpectClean(out);
    const nlohmann::json json = QpdfJson(out);
    EXPECT_EQ(FormFields(json), c.Fields);
    EXPECT_EQ(PageAnnotations(json, 2), PageAnnotations(QpdfJson(dir / "form.pdf"), c.Page - 1));
    EXPECT_EQ(Words(out), c.Page == 1 ? "FormOne\n" : "FormTwo\n");
    // qpdf's own copy of the page brings the same fields.
    Capture("qpdf --empty --pages '" + (dir / "plain.pdf").string() + "' '" + (dir / "form.pdf").string() + "' " + page +
                " -- '" + (dir / "q.pdf").string() + "'",
            code);
    std::set<std::string> ours, theirs;
    for (const std::string& field : FormFields(json)) ours.insert(field);
    for (const std::string& field : FormFields(QpdfJson(dir / "q.pdf"))) theirs.insert(field);
    EXPECT_EQ(ours, theirs);
  }
  Run("open form.pdf\nwait 1\nsave 1 formwhole.pdf\n");
  ExpectClean(dir / "formwhole.pdf");
  const nlohmann::json formJson = QpdfJson(dir / "form.pdf");
  EXPECT_EQ(FormFields(QpdfJson(dir / "formwhole.pdf")), FormFields(formJson));
  EXPECT_EQ(FormFields(formJson).size(), 6u);
}

}  // namespace
