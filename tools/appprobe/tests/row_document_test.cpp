// A row saved through the window keeps its documents whole: every link
// keeps its destination through moves, edits and saves; a row keeps its own
// file's document (Info, language, structure tree) wherever its pages stand,
// tagged pages of another file joining its tree; pasted pages keep their
// file's named destinations. The saved files are read back with mutool
// (links), qpdf --json (document and structure) and pdfinfo (names).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "ProbeTest.h"

namespace fs = std::filesystem;

namespace {

using probetest::Capture;
using probetest::RunProbe;

// Numbered objects (1, 2, ...) as a file, with extra trailer entries.
std::string Assemble(const std::vector<std::string>& Objects, const std::string& TrailerExtra) {
  std::string pdf = "%PDF-1.7\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < Objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + Objects[i] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(Objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t o : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
    pdf += line;
  }
  return pdf + "trailer\n<< /Size " + std::to_string(Objects.size() + 1) + " /Root 1 0 R " + TrailerExtra +
         " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
}

std::string Stream(const std::string& Data) {
  return "<< /Length " + std::to_string(Data.size()) + " >>\nstream\n" + Data + "\nendstream";
}

// Six pages whose links lead to other pages in every form: Dest and GoTo
// actions, explicit, by string (the name tree) and by name (the catalog's
// Dests). Page 6 is numbered low, the other pages' contents, fonts and links
// after it: a page 6 rewritten by the editor gives its new objects numbers
// that the other pages' objects have in the file.
std::string LinkedPdf() {
  std::vector<std::string> o = {
      "<< /Type /Catalog /Pages 2 0 R /Names << /Dests 9 0 R >> /Dests 10 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R 7 0 R 8 0 R] /Count 6 /MediaBox [0 0 300 300] >>",
  };
  // Page i (1-based) is object 2 + i; pages 1 to 5 use objects from 15 on:
  // contents, font and two links each.
  const auto own = [](int Page, int Item) { return std::to_string(15 + (Page - 1) * 4 + Item) + " 0 R"; };
  for (int p = 1; p <= 5; ++p)
    o.push_back("<< /Type /Page /Parent 2 0 R /Contents " + own(p, 0) + " /Resources << /Font << /F1 " + own(p, 1) +
                " >> >> /Annots [" + own(p, 2) + " " + own(p, 3) + "] >>");
  o.push_back("<< /Type /Page /Parent 2 0 R /Contents 11 0 R /Resources << /Font << /F1 14 0 R >> >> "
              "/Annots [12 0 R 13 0 R] >>");
  o.push_back("<< /Names [(first) [3 0 R /Fit] (last) [8 0 R /XYZ 0 300 0]] >>");
  o.push_back("<< /third [5 0 R /Fit] >>");
  o.push_back(Stream("BT /F1 24 Tf 20 250 Td (Page 6) Tj ET"));
  const std::string link = "<< /Type /Annot /Subtype /Link /Border [0 0 0] /Rect ";
  o.push_back(link + "[0 0 50 50] /A << /S /GoTo /D (first) >> >>");
  o.push_back(link + "[50 0 100 50] /Dest [4 0 R /Fit] >>");
  o.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  const char* targets[5][2] = {
      {"/Dest (last)", "/A << /S /GoTo /D [5 0 R /Fit] >>"},
      {"/A << /S /GoTo /D /third >>", "/Dest [8 0 R /Fit]"},
      {"/Dest [3 0 R /Fit]", "/Dest [7 0 R /XYZ 0 0 0]"},
      {"/A << /S /GoTo /D [8 0 R /Fit] >>", "/Dest /third"},
      {"/A << /S /GoTo /D (first) >>", "/A << /S /GoTo /D (last) >>"},
  };
  for (int p = 1; p <= 5; ++p) {
    o.push_back(Stream("BT /F1 24 Tf 20 250 Td (Page " + std::to_string(p) + ") Tj ET"));
    o.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Name /P" + std::to_string(p) + " >>");
    o.push_back(link + "[0 0 50 50] " + targets[p - 1][0] + " >>");
    o.push_back(link + "[50 0 100 50] " + targets[p - 1][1] + " >>");
  }
  return Assemble(o, "/ID [<0A0B0C> <0A0B0C>]");
}

// "page:target" for every link of a file in page order, read with mutool:
// target 0 when the link has no destination, "?" when it names one that
// the file does not resolve.
const char* kLinkTargets = R"(function no(x) { return x === null || x === undefined || x.isNull(); }
var doc = new PDFDocument(scriptArgs[0]);
var root = doc.getTrailer().get("Root");
var n = doc.countPages();
var pageOf = {};
for (var i = 0; i < n; i++) pageOf[doc.findPage(i).asIndirect()] = i + 1;
function lookup(node, key, depth) {
  if (no(node) || depth > 20) return null;
  var names = node.get("Names");
  if (!no(names)) for (var i = 0; i + 1 < names.length; i += 2) if (names.get(i).asString() == key) return names.get(i + 1);
  var kids = node.get("Kids");
  if (!no(kids)) for (var k = 0; k < kids.length; k++) { var r = lookup(kids.get(k), key, depth + 1); if (r) return r; }
  return null;
}
function target(d, depth) {
  if (no(d)) return "0";
  if (depth > 5) return "?";
  if (d.isString()) {
    var names = root.get("Names");
    return no(names) ? "?" : target(lookup(names.get("Dests"), d.asString(), 0), depth + 1);
  }
  if (d.isName()) { var dests = root.get("Dests"); return no(dests) ? "?" : target(dests.get(d.asName()), depth + 1); }
  if (d.isDictionary()) return target(d.get("D"), depth + 1);
  if (d.isArray() && d.length > 0 && d.get(0).isIndirect()) return "" + (pageOf[d.get(0).asIndirect()] || "?");
  return "?";
}
for (var i = 0; i < n; i++) {
  var annots = doc.findPage(i).get("Annots");
  if (no(annots)) continue;
  for (var j = 0; j < annots.length; j++) {
    var a = annots.get(j);
    if (a.get("Subtype").toString() != "/Link") continue;
    var d = a.get("Dest");
    if (no(d) && !no(a.get("A"))) d = a.get("A").get("D");
    print((i + 1) + ":" + target(d, 0));
  }
}
)";

struct RowDocument : testing::Test {
  fs::path dir;
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "row-document-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
    std::ofstream(dir / "links.js") << kLinkTargets;
  }
  void TearDown() override { fs::remove_all(dir); }

  void Run(const std::string& Script) {
    std::ofstream(dir / "s.txt") << Script;
    int code = 0;
    const std::string out = RunProbe(dir, "run s.txt", code);
    ASSERT_EQ(code, 0) << out;
    EXPECT_NE(out.find("\"errors\": []"), std::string::npos) << out;
  }
  void ExpectClean(const fs::path& F) {
    int code = 0;
    const std::string out = Capture("qpdf --check '" + F.string() + "' 2>&1", code);
    EXPECT_EQ(code, 0) << out;
  }
  std::vector<std::string> Links(const fs::path& F) {
    int code = 0;
    std::istringstream in(Capture("mutool run '" + (dir / "links.js").string() + "' '" + F.string() + "' 2>&1", code));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) lines.push_back(line);
    return lines;
  }
};

// The links of the source's pages as they lead once its pages stand in the
// order given (source page numbers, 1-based).
std::vector<std::string> Reordered(const std::vector<std::string>& Source, const std::vector<int>& Order) {
  std::map<int, int> at;
  for (size_t i = 0; i < Order.size(); ++i) at[Order[i]] = static_cast<int>(i + 1);
  std::vector<std::string> out;
  for (int page : Order)
    for (const std::string& link : Source)
      if (std::stoi(link) == page) out.push_back(std::to_string(at[page]) + ":" + std::to_string(at[std::stoi(link.substr(link.find(':') + 1))]));
  return out;
}

TEST_F(RowDocument, EveryLinkKeepsItsDestinationThroughMovesEditsAndSaves) {
  if (!testsupport::HaveTool("mutool") || !testsupport::HaveTool("qpdf")) GTEST_SKIP() << "mutool or qpdf not installed";
  std::ofstream(dir / "links.pdf", std::ios::binary) << LinkedPdf();
  const std::vector<std::string> source = Links(dir / "links.pdf");
  ASSERT_EQ(source, (std::vector<std::string>{"1:6", "1:3", "2:3", "2:6", "3:1", "3:5", "4:6", "4:3", "5:1", "5:6",
                                              "6:1", "6:2"}));
  const std::string note = "note 300 300 \"A note\" \"title=Reader\"\n";
  const std::string front = "select 1 6\nmove 1 1\n";
  struct TCase {
    const char* Name;
    std::string Script;
    std::vector<int> Order;
  } cases[] = {
      {"moved to the front, then edited", front + "edit 1 1\n" + note + "apply\n", {6, 1, 2, 3, 4, 5}},
      {"edited, then moved to the front", "edit 1 6\n" + note + "apply\n" + front, {6, 1, 2, 3, 4, 5}},
      {"edited and saved, then moved", "edit 1 6\n" + note + "apply\nsave 1 out.pdf\n" + front, {6, 1, 2, 3, 4, 5}},
      {"two pages edited, one moved",
       "edit 1 2\n" + note + "apply\nedit 1 6\n" + note + "apply\n" + front + "edit 1 3\n" + note + "apply\n",
       {6, 1, 2, 3, 4, 5}},
      {"moved to the end after an edit of the front", "edit 1 1\n" + note + "apply\nselect 1 1\nmove 1 0\n",
       {2, 3, 4, 5, 6, 1}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove(dir / "out.pdf");
    Run("open links.pdf\nwait 1 60\n" + c.Script + "save 1 out.pdf\n");
    ASSERT_TRUE(fs::exists(dir / "out.pdf"));
    ExpectClean(dir / "out.pdf");
    EXPECT_EQ(Links(dir / "out.pdf"), Reordered(source, c.Order));
  }
}

// Two tagged pages under a Document element, a paragraph of each page and
// a link on page 1 whose element points back at it; the title, language
// and role names tell the files apart.
std::string TaggedPdf(const std::string& Title, const std::string& Lang, const std::string& Role) {
  return Assemble(
      {
          "<< /Type /Catalog /Pages 2 0 R /Lang (" + Lang + ") /MarkInfo << /Marked true >> /StructTreeRoot 7 0 R >>",
          "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 300 300] >>",
          "<< /Type /Page /Parent 2 0 R /Contents 5 0 R /StructParents 0 /Annots [12 0 R] "
          "/Resources << /Font << /F1 6 0 R >> >> >>",
          "<< /Type /Page /Parent 2 0 R /Contents 5 0 R /StructParents 1 /Resources << /Font << /F1 6 0 R >> >> >>",
          Stream("/" + Role + " << /MCID 0 >> BDC BT /F1 24 Tf 20 250 Td (" + Title + ") Tj ET EMC"),
          "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
          "<< /Type /StructTreeRoot /K [8 0 R] /ParentTree 9 0 R /ParentTreeNextKey 3 /RoleMap << /" + Role +
              " /P >> >>",
          "<< /Type /StructElem /S /Document /P 7 0 R /K [10 0 R 11 0 R 13 0 R] >>",
          "<< /Nums [0 [10 0 R] 1 [11 0 R] 2 13 0 R] >>",
          "<< /Type /StructElem /S /" + Role + " /P 8 0 R /Pg 3 0 R /K 0 >>",
          "<< /Type /StructElem /S /" + Role + " /P 8 0 R /Pg 4 0 R /K 0 >>",
          "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /StructParent 2 /Dest [4 0 R /Fit] >>",
          "<< /Type /StructElem /S /Link /P 8 0 R /Pg 3 0 R /K << /Type /OBJR /Obj 12 0 R >> >>",
          "<< /Title (" + Title + ") /Author (" + Title + " author) >>",
      },
      "/Info 14 0 R /ID [<" + std::to_string(Title.size()) + "A0B> <0C0D>]");
}

// qpdf's reading of a file's document and structure.
struct TDocumentFacts {
  std::string Title, Lang;
  size_t Elements = 0;           // structure elements under the root
  std::vector<std::string> Top;  // the root's own kids, by S
  size_t WrongParents = 0;       // elements whose P is not the element (or root) whose K holds them
  std::vector<std::string> Pages;  // per page: "ok" when its parent-tree entry lists its own elements
  std::set<std::string> Roles;
};

TDocumentFacts DocumentFacts(const fs::path& F) {
  int code = 0;
  const nlohmann::json j = nlohmann::json::parse(Capture("qpdf --json '" + F.string() + "' 2>/dev/null", code), nullptr, false);
  TDocumentFacts facts;
  if (!j.is_object()) return facts;
  // A key's value, null when v has none.
  auto at = [](const nlohmann::json& v, const char* key) {
    return v.is_object() && v.contains(key) ? v[key] : nlohmann::json();
  };
  if (!j.contains("qpdf") || j["qpdf"].size() < 2) return facts;
  const nlohmann::json& objects = j["qpdf"][1];
  auto resolve = [&](const nlohmann::json& v) -> nlohmann::json {
    if (v.is_string()) {
      const std::string s = v.get<std::string>();
      if (s.size() > 2 && s.substr(s.size() - 2) == " R" && objects.contains("obj:" + s))
        return at(objects["obj:" + s], "value");
    }
    return v;
  };
  auto text = [](const nlohmann::json& v) {
    const std::string s = v.is_string() ? v.get<std::string>() : "";
    return s.rfind("u:", 0) == 0 ? s.substr(2) : s;
  };
  const nlohmann::json trailer = at(at(objects, "trailer"), "value");
  const nlohmann::json root = resolve(at(trailer, "/Root"));
  facts.Title = text(at(resolve(at(trailer, "/Info")), "/Title"));
  facts.Lang = text(at(root, "/Lang"));
  const nlohmann::json tree = resolve(at(root, "/StructTreeRoot"));
  if (!tree.is_object()) return facts;
  const nlohmann::json roles = resolve(at(tree, "/RoleMap"));
  if (roles.is_object())
    for (const auto& [role, type] : roles.items()) facts.Roles.insert(role);
  std::set<std::string> seen;
  // (value, the reference of the element or root whose K holds it, depth)
  std::vector<std::tuple<nlohmann::json, nlohmann::json, int>> stack{{at(tree, "/K"), at(root, "/StructTreeRoot"), 0}};
  while (!stack.empty()) {
    auto [v, parent, depth] = stack.back();
    stack.pop_back();
    nlohmann::json self;
    if (v.is_string()) {
      if (!seen.insert(v.get<std::string>()).second) continue;
      self = v;
      v = resolve(v);
    }
    if (v.is_array()) {
      for (const auto& item : v) stack.emplace_back(item, parent, depth);
    } else if (v.is_object() && v.contains("/S")) {
      ++facts.Elements;
      if (depth == 0) facts.Top.push_back(text(at(v, "/S")));
      if (!self.is_null() && at(v, "/P") != parent) ++facts.WrongParents;
      stack.emplace_back(at(v, "/K"), self, depth + 1);
    }
  }
  std::map<int64_t, nlohmann::json> entries;
  const nlohmann::json nums = resolve(at(resolve(at(tree, "/ParentTree")), "/Nums"));
  for (size_t i = 0; nums.is_array() && i + 1 < nums.size(); i += 2) 
    if (nums[i].is_number()) entries[nums[i].get<int64_t>()] = resolve(nums[i + 1]);
  for (const auto& page : at(j, "pages")) {
    const std::string ref = page["object"];
    const nlohmann::json dict = resolve(ref);
    if (!dict.is_object() || !dict.contains("/StructParents")) {
      facts.Pages.push_back("none");
      continue;
    }
    const auto entry = entries.find(at(dict, "/StructParents").is_number() ? dict["/StructParents"].get<int64_t>() : -1);
    bool ok = entry != entries.end() && entry->second.is_array() && !entry->second.empty();
    if (ok)
      for (const auto& element : entry->second) ok = ok && at(resolve(element), "/Pg") == ref;
    facts.Pages.push_back(ok ? "ok" : "bad");
  }
  return facts;
}

// The row's own file keeps its title, language and structure with a page of
// another tagged file dragged to its front and the row saved over its file;
// that page's elements join the tree. A row made only of another row's
// pages is the first page's document.
TEST_F(RowDocument, ATaggedRowWithAForeignFirstPageKeepsItsDocument) {
  if (!testsupport::HaveTool("qpdf")) GTEST_SKIP() << "qpdf not installed";
  std::ofstream(dir / "own.pdf", std::ios::binary) << TaggedPdf("Own", "en-US", "Para");
  std::ofstream(dir / "other.pdf", std::ios::binary) << TaggedPdf("Other", "de-DE", "Absatz");
  const TDocumentFacts own = DocumentFacts(dir / "own.pdf");
  ASSERT_EQ(own.Elements, 4u);
  Run("open own.pdf\nwait 1\nopen other.pdf\nwait 2\nselect 2 1\ncopy 1 1\nsave 1 own.pdf\n");
  ExpectClean(dir / "own.pdf");
  TDocumentFacts saved = DocumentFacts(dir / "own.pdf");
  EXPECT_EQ(saved.Title, "Own");
  EXPECT_EQ(saved.Lang, "en-US");
  // The own four, and the other file's but the element of its page that
  // did not come along.
  EXPECT_EQ(saved.Elements, 7u);
  EXPECT_EQ(saved.Pages, (std::vector<std::string>{"ok", "ok", "ok"}));
  EXPECT_EQ(saved.Roles, (std::set<std::string>{"/Para", "/Absatz"}));
  // The other file's top element went under the row's own, the root's only kid.
  EXPECT_EQ(saved.Top, (std::vector<std::string>{"/Document"}));
  EXPECT_EQ(saved.WrongParents, 0u);
  if (testsupport::HaveTool("pdfinfo")) {
    int code = 0;
    EXPECT_EQ(Capture("pdfinfo -struct '" + (dir / "own.pdf").string() + "' 2>&1 >/dev/null", code), "");
  }

  // The other file's row left with only the pages copied in from own.pdf
  // (written anew).
  std::ofstream(dir / "own.pdf", std::ios::binary) << TaggedPdf("Own", "en-US", "Para");
  Run("open other.pdf\nwait 1\nopen own.pdf\nwait 2\nselect 2 1-2\ncopy 1 1\nselect 1 3-4\ndelete\n"
      "save 1 copied.pdf\n");
  ExpectClean(dir / "copied.pdf");
  saved = DocumentFacts(dir / "copied.pdf");
  EXPECT_EQ(saved.Title, "Own");
  EXPECT_EQ(saved.Lang, "en-US");
  EXPECT_EQ(saved.Elements, 4u);
  EXPECT_EQ(saved.Pages, (std::vector<std::string>{"ok", "ok"}));
}

// Two files that name their destinations alike: a.pdf ("intro", "end") and
// b.pdf ("intro", "chap", and "sec" in its catalog's Dests), whose links
// use the names. b's pages pasted after a's and saved: every name that
// leads to a page of the row is there, b's "intro" under a name of its own,
// and every link leads where it led.
TEST_F(RowDocument, PastedPagesKeepTheirFilesNamedDestinations) {
  if (!testsupport::HaveTool("mutool") || !testsupport::HaveTool("pdfinfo")) GTEST_SKIP() << "mutool or pdfinfo not installed";
  auto named = [](const std::string& Id, const std::string& Names, const std::string& Dests, int Pages,
                  const std::vector<std::string>& PageLinks) {
    std::vector<std::string> o = {
        "<< /Type /Catalog /Pages 2 0 R /Names << /Dests 3 0 R >> /Dests " + Dests + " >>",
        "", "<< /Names [" + Names + "] >>"};
    std::string kids;
    for (int p = 0; p < Pages; ++p) kids += std::to_string(4 + p) + " 0 R ";
    o[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(Pages) + " /MediaBox [0 0 300 300] >>";
    for (int p = 0; p < Pages; ++p)
      o.push_back("<< /Type /Page /Parent 2 0 R /Annots [" + std::to_string(4 + Pages + p) + " 0 R] >>");
    for (const std::string& link : PageLinks)
      o.push_back("<< /Type /Annot /Subtype /Link /Border [0 0 0] /Rect [0 0 50 50] " + link + " >>");
    return Assemble(o, "/ID [<" + Id + "> <" + Id + ">]");
  };
  // a: pages 4, 5; b: pages 4, 5, 6 (object numbers).
  std::ofstream(dir / "a.pdf", std::ios::binary)
      << named("0A0A", "(end) [5 0 R /Fit] (intro) [4 0 R /Fit]", "<< >>", 2,
               {"/Dest (end)", "/A << /S /GoTo /D (intro) >>"});
  std::ofstream(dir / "b.pdf", std::ios::binary)
      << named("0B0B", "(chap) [5 0 R /XYZ 0 300 0] (intro) [6 0 R /Fit]", "<< /sec [4 0 R /Fit] >>", 3,
               {"/Dest (intro)", "/A << /S /GoTo /D /sec >>", "/Dest (chap)"});
  struct TCase {
    const char* Name;
    std::string Script;
    std::multiset<std::string> Names;  // pdfinfo's "page name" pairs
    std::vector<std::string> Links;
  } cases[] = {
      {"every page pasted", "select 2 1-3\ncopypages\npaste 1 0\n",
       {"1 \"intro\"", "2 \"end\"", "3 \"sec\"", "4 \"chap\"", "5 \"intro_2\""},
       {"1:2", "2:1", "3:5", "4:3", "5:4"}},
      // b's page 2 stays behind: its name goes, the link to it leads nowhere.
      {"pages 1 and 3 pasted", "select 2 1,3\ncopypages\npaste 1 0\n",
       {"1 \"intro\"", "2 \"end\"", "3 \"sec\"", "4 \"intro_2\""},
       {"1:2", "2:1", "3:4", "4:0"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove(dir / "out.pdf");
    Run("open a.pdf\nwait 1\nopen b.pdf\nwait 2\n" + c.Script + "save 1 out.pdf\n");
    ASSERT_TRUE(fs::exists(dir / "out.pdf"));
    ExpectClean(dir / "out.pdf");
    int code = 0;
    std::istringstream in(Capture("pdfinfo -dests '" + (dir / "out.pdf").string() + "' 2>&1", code));
    std::multiset<std::string> names;
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
      std::istringstream words(line);
      std::string page;
      words >> page;
      const size_t quote = line.find('"');
      if (quote != std::string::npos) names.insert(page + " " + line.substr(quote));
    }
    EXPECT_EQ(names, c.Names);
    EXPECT_EQ(Links(dir / "out.pdf"), c.Links);
  }
}

}  // namespace
