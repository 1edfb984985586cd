// The toolkit's saving roads against the document engine's loader: on each
// kind of damage, cut to a small file, `tk-save`, `tk-save --again` and
// `tk-stamp` write the pages the loader reads (counted by the loader and by
// qpdf in what they wrote, each page with its own words, in the loader's
// order), or refuse with a message, exit 1 and no file.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "testing/ProbeFixture.h"
#include "testing/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Quote;
using testsupport::RunCommand;

std::string Content(const std::string& Text) {
  const std::string ops = "BT /F1 18 Tf 20 40 Td (" + Text + ") Tj ET";
  return "<< /Length " + std::to_string(ops.size()) + " >>\nstream\n" + ops + "\nendstream";
}

const std::string kFont = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";

std::string Page(int Parent, int Contents) {
  return "<< /Type /Page /Parent " + std::to_string(Parent) + " 0 R /MediaBox [0 0 300 100] /Contents " +
         std::to_string(Contents) + " 0 R /Resources << /Font << /F1 9 0 R >> >> >>";
}

struct Object {
  int Number;
  std::string Text;
  std::string Before = {};  // bytes on the header's line before it
};

// Objects in the order given, a table that lists each where its header
// stands, and a trailer naming Root (any text).
std::string Assemble(const std::vector<Object>& Objects, const std::string& Root = "1 0 R") {
  std::string pdf = "%PDF-1.4\n";
  int highest = 0;
  std::vector<std::pair<int, size_t>> at;
  for (const Object& o : Objects) {
    pdf += o.Before;
    at.emplace_back(o.Number, pdf.size());
    highest = std::max(highest, o.Number);
    pdf += std::to_string(o.Number) + " 0 obj\n" + o.Text + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  pdf += "xref\n0 1\n0000000000 65535 f \n";
  for (const auto& [number, offset] : at) {
    char line[48];
    std::snprintf(line, sizeof line, "%d 1\n%010zu 00000 n \n", number, offset);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(highest + 1) + " /Root " + Root + " >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

std::string Replaced(std::string File, const std::string& From, const std::string& To) {
  for (size_t at = File.find(From); at != std::string::npos; at = File.find(From, at + To.size()))
    File.replace(at, From.size(), To);
  return File;
}

// Two pages (3 and 4, drawing Page1 and Page2 from 5 and 6) under the tree
// Tree at 2, Extra objects after them; the catalog Catalog at 1, the font
// at 9; Before is put before the pages' headers on their lines.
std::string TwoPages(const std::string& Tree, const std::vector<Object>& Extra = {}, const std::string& Root = "1 0 R",
                     const std::string& Catalog = "<< /Type /Catalog /Pages 2 0 R >>", const std::string& Before = "") {
  std::vector<Object> objects = {{1, Catalog}, {2, Tree}, {3, Page(2, 5), Before}, {4, Page(2, 6), Before},
                                 {5, Content("Page1")}, {6, Content("Page2")}, {9, kFont}};
  objects.insert(objects.end(), Extra.begin(), Extra.end());
  return Assemble(objects, Root);
}

struct LoaderCase {
  const char* Name;
  std::string File;
  int Pages;  // as the document engine's loader reads them
};

std::vector<LoaderCase> ReadCases() {
  const std::string tree = "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>";
  // Every object header after a run of 2,000 zeros on its line, which moves
  // every object off its table offset: they are found by their headers.
  const std::string zeros =
      std::regex_replace(TwoPages(tree), std::regex("\n([0-9]+ 0 obj)"), "\n" + std::string(2000, '0') + "$1");
  // Page1 stands first in the file under the higher number: pages taken
  // from the file's objects keep the file's order.
  const std::string fileOrder = Assemble({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                          {2, "<< /Type /Pages /Kids [] /Count 0 >>"},
                                          {4, Page(2, 5)},
                                          {3, Page(2, 6)},
                                          {5, Content("Page1")},
                                          {6, Content("Page2")},
                                          {9, kFont}});
  return {
      {"object headers after a long run of zeros", zeros, 2},
      {"a tree whose Kids is an empty array", TwoPages("<< /Type /Pages /Kids 7 0 R /Count 2 >>", {{7, "[]"}}), 2},
      {"an empty tree, the page objects in another order than their numbers", fileOrder, 2},
      // No catalog can be found, not even by its Type: the trailer's Root
      // names no object, or the trailer is no dictionary and the catalog
      // lost its Pages.
      {"a trailer whose Root names no object", TwoPages(tree, {}, "99 0 R", "<< /Pages 2 0 R >>"), 2},
      {"a catalog that lost its Pages, a trailer that is no dictionary",
       Replaced(TwoPages(tree, {}, "1 0 R", "<< /qages 2 0 R >>"), "trailer\n<<", "trailer\n<<<<<<<<"), 2},
      // The tree names a node the file lacks; the pages' headers follow a
      // stray byte on their lines, where a scan for headers misses them, but
      // the table lists them where they stand.
      {"a tree that leads nowhere, the pages' headers mid-line",
       TwoPages("<< /Type /Pages /Kids [8 0 R] /Count 2 >>", {}, "1 0 R", "<< /Type /Catalog /Pages 2 0 R >>", "\x0e"),
       2},
      // A scan finds the catalog (by its Type) but not the pages its tree
      // names, or finds no catalog: the table's page objects count.
      {"a trailer whose Root names no object, the pages' headers mid-line",
       TwoPages(tree, {}, "99 0 R", "<< /Type /Catalog /Pages 2 0 R >>", "\x0e"), 2},
      {"a trailer whose Root names no object, no catalog by Type, the pages' headers mid-line",
       TwoPages(tree, {}, "99 0 R", "<< /Pages 2 0 R >>", "\x0e"), 2},
  };
}

class TkLoaderPages : public testsupport::ProbeFixture {
 protected:
  TkLoaderPages() : ProbeFixture({"qpdf", "pdftotext"}) {}

  int LoaderPages(const fs::path& File) const {
    const auto r = Probe("info " + Quote(File.string()));
    std::smatch m;
    return std::regex_search(r.out, m, std::regex("\"pages\": ([0-9]+)")) ? std::stoi(m[1]) : -1;
  }

  // What a road wrote: Pages pages for the loader and for qpdf, page p
  // drawing "Page<p>".
  void ExpectPages(const fs::path& Out, int Pages) const {
    EXPECT_EQ(LoaderPages(Out), Pages);
    EXPECT_EQ(std::atoi(RunCommand("qpdf --show-npages " + Quote(Out.string()) + " 2>/dev/null").out.c_str()), Pages);
    for (int p = 1; p <= Pages; ++p) {
      const std::string n = std::to_string(p);
      EXPECT_NE(RunCommand("pdftotext -q -f " + n + " -l " + n + " " + Quote(Out.string()) + " - 2>/dev/null")
                    .out.find("Page" + n),
                std::string::npos)
          << "page " << p;
    }
  }
};

TEST_F(TkLoaderPages, EveryRoadWritesThePagesTheLoaderReads) {
  for (const LoaderCase& c : ReadCases()) {
    SCOPED_TRACE(c.Name);
    const fs::path src = Write("in.pdf", c.File);
    ASSERT_EQ(LoaderPages(src), c.Pages) << "the fixture is damaged the way it means to be";
    const fs::path out = dir_ / "out.pdf", again = dir_ / "again.pdf";
    const std::string in = Quote(src.string()) + " " + Quote(out.string());
    const std::string pages = std::to_string(c.Pages);
    const struct {
      const char* Name;
      std::string Args;
      fs::path Written;
    } roads[] = {
        {"tk-save", "tk-save " + in, out},
        {"tk-save --again", "tk-save " + in + " --again " + Quote(again.string()), again},
        {"tk-stamp", "tk-stamp " + in + " --page " + pages + " --at 10 10 --title Zqstampmark", out},
    };
    for (const auto& road : roads) {
      SCOPED_TRACE(road.Name);
      const auto r = Probe(road.Args);
      EXPECT_EQ(r.status, 0) << r.out;
      if (r.status != 0) continue;
      if (road.Written == again) EXPECT_NE(r.out.find("{\"pages\": " + pages + "}"), std::string::npos) << r.out;
      ExpectPages(road.Written, c.Pages);
    }
  }
}

// A node whose Type is damaged but that has Kids: the toolkit walks into it
// and finds one page, the loader drops it and takes both page objects of the
// file. No road writes the one page: each refuses and leaves no file.
TEST_F(TkLoaderPages, RoadsShortOfTheLoadersPagesRefuse) {
  const fs::path src = Write(
      "in.pdf", Assemble({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                          {2, "<< /Type /Pages /Kids [7 0 R] /Count 1 >>"},
                          {7, "<< /Type /Pagex /Parent 2 0 R /Kids [3 0 R] /Count 1 >>"},
                          {3, Page(7, 5)},
                          {4, Page(2, 6)},
                          {5, Content("Page1")},
                          {6, Content("Page2")},
                          {9, kFont}}));
  ASSERT_EQ(LoaderPages(src), 2);
  const std::string told = "the saved file has 1 of the 2 pages the document engine reads (the toolkit read 1)";
  const fs::path out = dir_ / "out.pdf", again = dir_ / "again.pdf";
  const std::vector<std::pair<std::string, std::string>> roads = {
      {"tk-save", "tk-save " + Quote(src.string()) + " " + Quote(out.string())},
      {"tk-save --again",
       "tk-save " + Quote(src.string()) + " " + Quote(out.string()) + " --again " + Quote(again.string())},
      {"tk-stamp", "tk-stamp " + Quote(src.string()) + " " + Quote(out.string()) + " --page 1 --at 10 10 --title T"},
  };
  for (const auto& [name, args] : roads) {
    SCOPED_TRACE(name);
    const auto r = Probe(args);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find(told), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(out));
    EXPECT_FALSE(fs::exists(again));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1) << "only the source is left";
  }
}

}  // namespace
