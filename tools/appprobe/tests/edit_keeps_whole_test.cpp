// Objects applied in the page editor change only their page: through the
// window (the panel's Place button, the editor closed with Yes, the row
// saved), every kind and all of them together, on a document with links,
// named destinations and an outline, and on a form whose fields are on its
// other page. The saved file is read back with mutool (annotations and
// their actions, fields and the pages of their widgets, the outline),
// pdfinfo (named destinations), pdftotext (the other pages' text) and qpdf
// (its structure), and compared with the file that was opened.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ProbeTest.h"

namespace fs = std::filesystem;

namespace {

using probetest::Capture;
using probetest::RunProbe;

// One line per fact: "annot pN SUBTYPE Dest=... A=S:D" for every
// annotation of every page in order, "field NAME pages N" for every field
// with the pages of its widgets, "outline DEPTH TITLE -> PAGE URI" for
// every outline item as mutool resolves it.
const char* kNavigationScript = R"(function no(x) { return x === null || x === undefined || x.isNull(); }
var doc = new PDFDocument(scriptArgs[0]);
var n = doc.countPages();
var pageOf = {};
for (var i = 0; i < n; i++) pageOf[doc.findPage(i).asIndirect()] = i + 1;
function dest(d) {
  if (no(d)) return "-";
  d = d.resolve();
  if (d.isArray()) {
    var p = d.get(0);
    var s = p.isIndirect() ? ("page" + (pageOf[p.asIndirect()] || "?")) : p.toString();
    for (var k = 1; k < d.length; k++) s += " " + d.get(k).toString();
    return "[" + s + "]";
  }
  if (d.isDictionary()) return dest(d.get("D"));
  return d.toString();
}
function action(a) {
  if (no(a)) return "";
  a = a.resolve();
  var s = " A=" + a.get("S").toString();
  if (!no(a.get("D"))) s += ":" + dest(a.get("D"));
  if (!no(a.get("URI"))) s += ":" + a.get("URI").toString();
  if (!no(a.get("Next"))) s += " Next";
  return s;
}
var widgetPage = {};
for (var i = 0; i < n; i++) {
  var annots = doc.findPage(i).get("Annots");
  if (no(annots)) continue;
  for (var j = 0; j < annots.length; j++) {
    var a = annots.get(j);
    if (a.isIndirect()) widgetPage[a.asIndirect()] = i + 1;
    a = a.resolve();
    var line = "annot p" + (i + 1) + " " + a.get("Subtype").toString();
    if (!no(a.get("Dest"))) line += " Dest=" + dest(a.get("Dest"));
    line += action(a.get("A"));
    print(line);
  }
}
function fields(list, prefix) {
  for (var i = 0; i < list.length; i++) {
    var ref = list.get(i), f = ref.resolve();
    var t = f.get("T");
    var name = no(t) ? prefix : (prefix ? prefix + "." : "") + t.asString();
    var kids = f.get("Kids");
    if (no(kids)) kids = [];
    var fieldKids = false;
    for (var k = 0; k < kids.length; k++) if (!no(kids.get(k).resolve().get("T"))) fieldKids = true;
    if (fieldKids) { fields(kids, name); continue; }
    var pages = [];
    if (kids.length) { for (var k = 0; k < kids.length; k++) pages.push(widgetPage[kids.get(k).asIndirect()] || "none"); }
    else pages.push(widgetPage[ref.asIndirect()] || "none");
    print("field " + name + " pages " + pages.join(","));
  }
}
var form = doc.getTrailer().get("Root").get("AcroForm");
if (!no(form) && !no(form.get("Fields"))) fields(form.get("Fields"), "");
function outline(items, depth) {
  for (var i = 0; i < items.length; i++) {
    print("outline " + depth + " " + items[i].title + " -> " + (items[i].page === undefined ? "?" : items[i].page + 1) +
          " " + (items[i].uri || ""));
    if (items[i].down) outline(items[i].down, depth + 1);
  }
}
var o = new Document(scriptArgs[0]).loadOutline();
if (o) outline(o, 0);
)";

// Two pages: page 1 links to the named destination "fields" (page 2) and
// by an explicit destination to page 2; page 2 holds the form: a text field
// under two levels of names, a check box, and a radio group of two widgets.
// The outline names both pages, one item by name.
std::string TwoPageForm() {
  const auto content = [](const std::string& Text) {
    const std::string s = "BT /F1 24 Tf 72 760 Td (" + Text + ") Tj ET";
    return "<< /Length " + std::to_string(s.size()) + " >>\nstream\n" + s + "\nendstream";
  };
  return testsupport::AssemblePDF({
      "<< /Type /Catalog /Pages 2 0 R /Outlines 7 0 R /Names << /Dests 10 0 R >> "
      "/AcroForm << /Fields [11 0 R 14 0 R 15 0 R] /DA (/Helv 0 Tf 0 g) >> >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 595 842] "
      "/Resources << /Font << /F1 20 0 R >> >> >>",
      "<< /Type /Page /Parent 2 0 R /Contents 5 0 R /Annots [18 0 R 19 0 R] >>",
      "<< /Type /Page /Parent 2 0 R /Contents 6 0 R /Annots [13 0 R 14 0 R 16 0 R 17 0 R] >>",
      content("Cover page"),
      content("Fields page"),
      "<< /Type /Outlines /First 8 0 R /Last 9 0 R /Count 2 >>",
      "<< /Title (Cover) /Parent 7 0 R /Next 9 0 R /Dest [3 0 R /XYZ 0 842 0] >>",
      "<< /Title (Form) /Parent 7 0 R /Prev 8 0 R /A << /S /GoTo /D (fields) >> >>",
      "<< /Names [(cover) [3 0 R /Fit] (fields) [4 0 R /XYZ 0 700 0]] >>",
      "<< /T (topmostSubform[0]) /Kids [12 0 R] >>",
      "<< /T (Page2[0]) /Parent 11 0 R /Kids [13 0 R] >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name[0]) /V (Ada) /Parent 12 0 R /Rect [72 600 300 620] "
      "/P 4 0 R >>",
      "<< /Type /Annot /Subtype /Widget /FT /Btn /T (checkbox1) /V /Off /Rect [72 560 90 578] /P 4 0 R >>",
      "<< /FT /Btn /Ff 49152 /T (radio1) /V /Off /Kids [16 0 R 17 0 R] >>",
      "<< /Type /Annot /Subtype /Widget /Parent 15 0 R /Rect [72 520 90 538] /P 4 0 R >>",
      "<< /Type /Annot /Subtype /Widget /Parent 15 0 R /Rect [100 520 118 538] /P 4 0 R >>",
      "<< /Type /Annot /Subtype /Link /Rect [72 690 300 720] /Border [0 0 0] /A << /S /GoTo /D (fields) >> >>",
      "<< /Type /Annot /Subtype /Link /Rect [72 650 300 680] /Border [0 0 0] /Dest [4 0 R /Fit] >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  });
}

struct KeepsWhole : testing::Test {
  fs::path dir;
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "keeps-whole-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
    std::ofstream(dir / "nav.js") << kNavigationScript;
    probetest::WriteBmp(dir / "pic.bmp", 60, 30, 200, 0, 0);
  }
  void TearDown() override { fs::remove_all(dir); }

  std::vector<std::string> Lines(const std::string& Text) {
    std::vector<std::string> lines;
    std::istringstream in(Text);
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) lines.push_back(line);
    return lines;
  }
  std::vector<std::string> Navigation(const fs::path& F) {
    int code = 0;
    const std::string out = Capture("mutool run '" + (dir / "nav.js").string() + "' '" + F.string() + "' 2>&1", code);
    EXPECT_EQ(code, 0) << out;
    return Lines(out);
  }
  std::string Dests(const fs::path& F) {
    int code = 0;
    return Capture("pdfinfo -dests '" + F.string() + "' 2>&1", code);
  }
  std::string PageText(const fs::path& F, int Page) {
    int code = 0;
    const std::string p = std::to_string(Page);
    return Capture("pdftotext -q -f " + p + " -l " + p + " '" + F.string() + "' -", code);
  }

  // Runs Script on File, saves the row and compares the saved file with
  // File: page Page keeps its annotations in their order with New more
  // after them; everything else is as it was.
  void Compare(const std::string& File, int Pages, const std::string& Script, int Page, size_t New) {
    fs::remove(dir / "out.pdf");
    std::ofstream(dir / "s.txt") << "open " << File << "\nwait 1 60\n" << Script << "save 1 out.pdf\n";
    int code = 0;
    const std::string out = RunProbe(dir, "run s.txt", code);
    ASSERT_EQ(code, 0) << out;
    ASSERT_TRUE(fs::exists(dir / "out.pdf")) << out;
    EXPECT_NE(out.find("\"errors\": []"), std::string::npos) << out;
    EXPECT_NE(out.find("\"temp\": []"), std::string::npos) << out;
    const std::string check = Capture("qpdf --check '" + (dir / "out.pdf").string() + "' 2>&1", code);
    EXPECT_EQ(code, 0) << check;

    using TLines = std::vector<std::string>;
    const TLines before = Navigation(dir / File), after = Navigation(dir / "out.pdf");
    const std::string prefix = "annot p" + std::to_string(Page) + " ";
    // The span of page Page's annotation lines in a reading.
    const auto span = [&](const TLines& L) {
      size_t from = 0;
      while (from < L.size() && L[from].rfind(prefix, 0) != 0 &&
             (L[from].rfind("annot p", 0) == 0 && std::stoi(L[from].substr(7)) < Page))
        ++from;
      size_t to = from;
      while (to < L.size() && L[to].rfind(prefix, 0) == 0) ++to;
      return std::make_pair(from, to);
    };
    const auto [b0, b1] = span(before);
    const auto [a0, a1] = span(after);
    ASSERT_EQ(a1 - a0, b1 - b0 + New) << testing::PrintToString(after);
    EXPECT_EQ(TLines(after.begin(), after.begin() + a0), TLines(before.begin(), before.begin() + b0))
        << "the pages before";
    EXPECT_EQ(TLines(after.begin() + a0, after.begin() + a0 + (b1 - b0)), TLines(before.begin() + b0, before.begin() + b1))
        << "the page's own annotations";
    EXPECT_EQ(TLines(after.begin() + a1, after.end()), TLines(before.begin() + b1, before.end()))
        << "the pages after, the form and the outline";
    EXPECT_EQ(Dests(dir / "out.pdf"), Dests(dir / File));
    for (int p = 1; p <= Pages; ++p)
      if (p != Page) EXPECT_EQ(PageText(dir / "out.pdf", p), PageText(dir / File, p)) << "page " << p;
  }
  // Objects applied on page 1 through the editor closed with Yes.
  void Check(const std::string& File, int Pages, const std::string& Objects, size_t New) {
    Compare(File, Pages, "edit 1 1\n" + Objects + "apply\n", 1, New);
  }
};

struct TObjects {
  const char* Kind;
  std::string Lines;
  size_t Annotations;  // what they add to the page's annotations
};

std::vector<TObjects> Kinds() {
  const std::string mark = "mark 300 300 pic.bmp\n", sign = "sign 300 700 pic.bmp \"text=Ada Lovelace\"\n",
                    rect = "rect 300 1100 500 200 pen=1.5 color=#FF0000\n", text = "text 300 1500 \"Seen\"\n",
                    note = "note 300 1900 \"A note\" \"title=Reader\"\n", stamp = "stamp 300 2300 \"Paid\"\n";
  return {{"mark", mark, 0},   {"sign", sign, 0},   {"rect", rect, 0}, {"text", text, 0},
          {"note", note, 2},   {"stamp", stamp, 1}, {"all", mark + sign + rect + text + note + stamp, 3}};
}

TEST_F(KeepsWhole, EveryObjectKeepsTheLinksAndOutlineOfTheCorpusTableOfContents) {
  if (!testsupport::HaveTool("mutool") || !testsupport::HaveTool("qpdf") || !testsupport::HaveTool("pdfinfo"))
    GTEST_SKIP() << "mutool, qpdf or pdfinfo not installed";
  const fs::path source = fs::path(CORVANE_CORPUS_DIR) / "pdf" / "pypdf__pdflatex-outline.pdf";
  if (!fs::exists(source)) GTEST_SKIP() << "corpus file not present";
  fs::copy_file(source, dir / "outline.pdf");
  for (const TObjects& o : Kinds()) {
    SCOPED_TRACE(o.Kind);
    Check("outline.pdf", 4, o.Lines, o.Annotations);
  }
}

TEST_F(KeepsWhole, EveryObjectOnTheCoverKeepsTheFieldsOfTheOtherPage) {
  if (!testsupport::HaveTool("mutool") || !testsupport::HaveTool("qpdf") || !testsupport::HaveTool("pdfinfo"))
    GTEST_SKIP() << "mutool, qpdf or pdfinfo not installed";
  std::ofstream(dir / "form.pdf", std::ios::binary) << TwoPageForm();
  for (const TObjects& o : Kinds()) {
    SCOPED_TRACE(o.Kind);
    Check("form.pdf", 2, o.Lines, o.Annotations);
  }
}

// A stamp replicated from the cover onto the page of fields: that page
// keeps its widgets and the form its names, the cover stays as it was.
TEST_F(KeepsWhole, AStampReplicatedOntoTheFieldsPageKeepsTheForm) {
  if (!testsupport::HaveTool("mutool") || !testsupport::HaveTool("qpdf") || !testsupport::HaveTool("pdfinfo"))
    GTEST_SKIP() << "mutool, qpdf or pdfinfo not installed";
  std::ofstream(dir / "form.pdf", std::ios::binary) << TwoPageForm();
  Compare("form.pdf", 2, "edit 1 1\nstamp 300 2300 \"Paid\"\nreplicate 2\ndiscard\n", 2, 1);
}

}  // namespace
