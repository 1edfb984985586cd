// The fonts of the public corpus's pages read through the model give the
// kinds pdffonts gives for the same font objects.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <unordered_set>

#include "PDFont.h"
#include "PDInheritedProperty.h"
#include "PDResource.h"
#include "model_fixture.h"
#include "testing/TestSupport.h"

using namespace toolkit;

namespace {

// pdffonts' word for a font kind.
std::string KindWord(uint8_t Kind) {
  // The words are compared as whole strings with the tool's output, so spelling, blanks and
  // brackets must match it exactly.
  switch (Kind) {
    case fkType1: return "Type 1";
    case fkType1C: return "Type 1C";
    case fkType1COT: return "Type 1C (OT)";
    case fkType3: return "Type 3";
    case fkTrueType: return "TrueType";
    case fkTrueTypeOT: return "TrueType (OT)";
    case fkCIDFontType0: return "CID Type 0";
    case fkCIDFontType0C: return "CID Type 0C";
    case fkCIDFontType0COT: return "CID Type 0C (OT)";
    case fkCIDFontType2: return "CID TrueType";
    case fkCIDFontType2OT: return "CID TrueType (OT)";
    default: return "unknown";
  }
}

// Object number -> type column of pdffonts.
std::map<int, std::string> PdffontsKinds(const std::string& File, const std::string& Password) {
  std::map<int, std::string> out;
  const auto r = testsupport::RunCommand(
      "pdffonts -upw " + testsupport::Quote(Password) + " " + testsupport::Quote(File) + " 2>/dev/null", 60);
  std::istringstream lines(r.out);
  std::string line, dashes;
  std::vector<std::pair<size_t, size_t>> cols;
  while (std::getline(lines, line)) {
    // The line of dashes under the headings gives the layout: each run of dashes is one column,
    // stored as start and width. "---- --" gives (0, 4) and (5, 2). Reading the widths from the
    // output lets names and types contain blanks.
    if (line.rfind("----", 0) == 0) {
      for (size_t at = 0; at < line.size();) {
        const size_t end = line.find(' ', at);
        cols.emplace_back(at, (end == std::string::npos ? line.size() : end) - at);
        at = end == std::string::npos ? line.size() : end + 1;
      }
      continue;
    }
    // Skips the heading, which comes before the columns are known, and lines too short to reach
    // the seventh column, the object ID.
    if (cols.size() < 7 || line.size() < cols[6].first) continue;
    auto field = [&](size_t i) {
      std::string f = line.substr(cols[i].first, std::min(cols[i].second, line.size() - cols[i].first));
      while (!f.empty() && f.back() == ' ') f.pop_back();
      return f;
    };
    // The ID is an object number followed by a generation, and only the first is read. A row
    // without a number there gives no entry; the type is column 1.
    std::istringstream id(line.substr(cols[6].first));
    int num = 0;
    if (id >> num) out[num] = field(1);
  }
  return out;
}

// Every page dictionary under the catalog's Pages, each with its
// inherited attributes.
void WalkPages(TznPDDocument* Doc, TznPDDictionary* Node, std::shared_ptr<TznPDInheritedProperty> Parent,
               std::unordered_set<const TznPDDictionary*>& Seen,
               std::vector<std::shared_ptr<TznPDInheritedProperty>>& Pages) {
  // Seen ends the walk on a node already visited, so a loop in Kids cannot recurse for ever and a
  // page listed twice is taken once. The size check caps the walk at 5000 nodes. Node is null
  // where an entry of Kids is not a dictionary.
  if (!Node || !Seen.insert(Node).second || Seen.size() > 5000) return;
  auto property = TznPDInheritedProperty::Create(Doc, Node, std::move(Parent));
  TznPDBaseObject* kids = Node->GetValue("Kids");
  if (kids && kids->IsArray()) {
    auto* a = static_cast<TznPDArray*>(kids);
    // The property is passed by value, so each child shares ownership of its parent's attributes
    // and the chain outlives this call.
    for (int32_t i = 0; i < a->GetCount(); ++i) WalkPages(Doc, DictionaryOf(a->GetItem(i)), property, Seen, Pages);
  } else {
    // A node without a Kids array counts as a page, whatever its Type says.
    Pages.push_back(property);
  }
}

}  // namespace

TEST(ModelCorpusFonts, KindsAgreeWithPdffonts) {
  if (!testsupport::HaveTool("pdffonts")) GTEST_SKIP() << "pdffonts not installed";
  const auto entries = testsupport::CorpusPdfs();
  if (entries.empty()) GTEST_SKIP() << "public corpus absent at " << CORVANE_CORPUS_DIR;
  int fontsCompared = 0;
  for (const auto& e : entries) {
    // Damaged files belong to the reader's own tests.
    if (e.category == "damaged") continue;
    const std::string file = std::string(CORVANE_CORPUS_DIR) + "/" + e.path;
    plat::TMemoryStream source;
    source.LoadFromFile(std::u16string(file.begin(), file.end()));
    TznPDDocument doc;
    try {
      doc.LoadFromStream(&source, e.userPassword);
    } catch (const std::exception&) {
      continue;  // encryption the toolkit does not read
    }
    const auto expected = PdffontsKinds(file, e.userPassword);
    std::vector<std::shared_ptr<TznPDInheritedProperty>> pages;
    std::unordered_set<const TznPDDictionary*> seen;
    TznPDDictionary* root = nullptr;
    try {
      root = DictionaryOf(doc.GetBaseDoc()->GetCatalog()->GetValue("Pages"));
    } catch (const std::exception&) {
      continue;
    }
    WalkPages(&doc, root, nullptr, seen, pages);
    // Fonts are often shared between pages, so each object number is compared once per file.
    std::unordered_set<int32_t> done;
    for (const auto& page : pages) {
      TznPDResource* res = page->GetResources();
      if (!res) continue;
      try {
        for (int32_t i = 0; i < res->GetFontCount(); ++i) {
          TznPDFont* font = res->GetFontAt(i);
          const int32_t num = font && font->GetDictionary() ? font->GetDictionary()->GetObjNum() : -1;
          // Object numbers are the link between the two sides, so a font whose dictionary has none
          // cannot be looked up and is passed over.
          if (num <= 0 || !done.insert(num).second) continue;
          auto it = expected.find(num);
          // A font that pdffonts did not list is no failure; the test compares kinds, not which
          // fonts are found.
          if (it == expected.end()) continue;
          EXPECT_EQ(KindWord(font->GetKind()), it->second) << e.path << " object " << num;
          ++fontsCompared;
        }
      } catch (const std::exception& ex) {
        // The failure is recorded and the walk goes on, so one bad page does not hide the results
        // of the rest.
        ADD_FAILURE() << e.path << ": " << ex.what();
      }
    }
  }
  // So many cases are skipped above that the test could pass without comparing anything. This
  // floor makes it fail then.
  EXPECT_GT(fontsCompared, 20);
}
