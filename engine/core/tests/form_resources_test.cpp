// Fields written into another file's form keep the fonts their own form gave
// them: through the merge, the row writer and the page copy, every field's
// default appearance names a font of the output's DR, and the font it names
// is the one it named in its source.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "engine/core/CorvaneFormResources.h"
#include "engine/core/CorvanePageCopy.h"
#include "engine/core/CorvaneRowWriter.h"
#include "engine/core/CorvaneSmartWriter.h"
#include "platform/PlatStreams.h"
#include "smart_pdf_fixture.h"
#include "testing/FormPair.h"
#include "testing/TestSupport.h"

namespace {

using namespace engine;
using smartfix::Opened;

TEST(FormResources, RenamesOnlyTheNamesTheirOperatorsTakeFromTheResources) {
  TFormRenames renames;
  renames.Names["Font"] = {{"F0", "F0_1"}, {"A B", "X"}};
  renames.Names["ColorSpace"] = {{"CS0", "CS0_1"}};
  struct TCase {
    const char* In;
    const char* Out;  // nullptr: unchanged
  } cases[] = {
      {"/F0 12 Tf 0 g", "/F0_1 12 Tf 0 g"},
      {"0 g /F0 12 Tf", "0 g /F0_1 12 Tf"},
      {"/Helv 12 Tf 0 g", nullptr},
      // Each name in its own category.
      {"/CS0 cs 1 scn /F0 9 Tf", "/CS0_1 cs 1 scn /F0_1 9 Tf"},
      {"/F0 cs 1 scn", nullptr},
      // A name in a string, or one that is no operand of Tf.
      {"(/F0 12 Tf) Tj /Helv 1 Tf", nullptr},
      {"/F0 /Helv 12 Tf", nullptr},
      // Escaped names are compared by their value.
      {"/A#20B 5 Tf", "/X 5 Tf"},
      // A string that does not end hides only what follows it.
      {"/F0 12 Tf (open", "/F0_1 12 Tf (open"},
      {"/F0 9 Tf ( 0 g", "/F0_1 9 Tf ( 0 g"},
      {"(open /F0 12 Tf", nullptr},
      {"<4F /F0 12 Tf", nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.In);
    std::string da = c.In;
    EXPECT_EQ(renames.RewriteDA(da), c.Out != nullptr);
    EXPECT_EQ(da, c.Out ? c.Out : c.In);
  }
}

// "value:font size:Q" of every field with a value, sorted: the font is the
// BaseFont of the DR entry its default appearance (its own, else inherited
// through Parent, else the form's) names, "missing" when the DR has none.
std::multiset<std::string> FieldLooks(const std::string& bytes) {
  Opened o(bytes);
  auto resolve = [&](TPDFObject* v) -> TPDFObject* {
    auto* ref = dynamic_cast<TPDFIndRef*>(v);
    return ref ? o.reader->GetObject(ref->ObjectNumber, nullptr) : v;
  };
  auto dict = [&](TPDFObject* v) { return dynamic_cast<TPDFDictionary*>(resolve(v)); };
  std::multiset<std::string> looks;
  TPDFIndRef* rootRef = o.reader->TrailerReference("Root");
  TPDFDictionary* root = rootRef ? o.Dict(rootRef->ObjectNumber) : nullptr;
  TPDFDictionary* form = root ? dict(root->GetValue("AcroForm", false)) : nullptr;
  if (!form) return looks;
  TPDFDictionary* dr = dict(form->GetValue("DR", false));
  TPDFDictionary* fonts = dr ? dict(dr->GetValue("Font", false)) : nullptr;
  // The value of key on d or the nearest field above it, else on the form.
  auto inherited = [&](TPDFDictionary* d, const char* key) -> TPDFObject* {
    for (int depth = 0; d && depth < 20; ++depth, d = dict(d->GetValue("Parent", false)))
      if (TPDFObject* v = d->GetValue(key, false)) return resolve(v);
    return resolve(form->GetValue(key, false));
  };
  std::vector<TPDFDictionary*> walk;
  if (auto* fields = dynamic_cast<TPDFArray*>(resolve(form->GetValue("Fields", false))))
    for (TPDFObject* f : fields->Items()) walk.push_back(dict(f));
  while (!walk.empty()) {
    TPDFDictionary* field = walk.back();
    walk.pop_back();
    if (!field) continue;
    if (auto* kids = dynamic_cast<TPDFArray*>(resolve(field->GetValue("Kids", false)))) {
      for (TPDFObject* k : kids->Items()) walk.push_back(dict(k));
      continue;
    }
    auto* value = dynamic_cast<TPDFString*>(inherited(field, "V"));
    auto* da = dynamic_cast<TPDFString*>(inherited(field, "DA"));
    auto* q = dynamic_cast<TPDFNumeric*>(inherited(field, "Q"));
    std::string font = "no DA";
    std::smatch m;
    const std::string text = da ? da->Value() : "";
    if (std::regex_search(text, m, std::regex("/(\\S+)\\s+(\\S+)\\s+Tf"))) {
      TPDFDictionary* f = fonts ? dict(fonts->GetValue(m[1].str(), false)) : nullptr;
      auto* base = f ? dynamic_cast<TPDFName*>(f->GetValue("BaseFont", false)) : nullptr;
      font = (base ? base->Value() : "missing") + " " + m[2].str();
    }
    looks.insert((value ? value->Value() : "?") + ":" + font + ":" + std::to_string(q ? q->AsInteger() : 0));
  }
  return looks;
}

std::vector<std::string> DRFonts(const std::string& bytes) {
  Opened o(bytes);
  auto dict = [&](TPDFObject* v) {
    auto* ref = dynamic_cast<TPDFIndRef*>(v);
    return dynamic_cast<TPDFDictionary*>(ref ? o.reader->GetObject(ref->ObjectNumber, nullptr) : v);
  };
  std::vector<std::string> names;
  TPDFDictionary* root = o.Dict(o.reader->TrailerReference("Root")->ObjectNumber);
  TPDFDictionary* form = dict(root->GetValue("AcroForm", false));
  TPDFDictionary* dr = form ? dict(form->GetValue("DR", false)) : nullptr;
  TPDFDictionary* fonts = dr ? dict(dr->GetValue("Font", false)) : nullptr;
  if (fonts)
    for (const TPDFDictEntry& e : fonts->Entries()) names.push_back(e.Key->Value());
  return names;
}

// What pdftoppm says on standard error while drawing the file (empty when
// it is not installed).
std::string PopplerComplaints(const std::string& bytes) {
  if (!testsupport::HaveTool("pdftoppm")) return "";
  char path[] = "/tmp/form_resources_XXXXXX";
  const int fd = ::mkstemp(path);
  if (fd < 0) return "no temporary file";
  ::close(fd);
  std::ofstream(path, std::ios::binary) << bytes;
  const std::string said = testsupport::RunCommand("pdftoppm -r 10 " + testsupport::Quote(path) + " 2>&1 >/dev/null").out;
  ::unlink(path);
  return said;
}

std::string Merge(const std::string& a, const std::string& b) {
  plat::TMemoryStream sa, sb, out;
  sa.SetBytes(a);
  sb.SetBytes(b);
  EXPECT_EQ(SmartMergeStreams(sa, sb, out), kSmartErrorNone);
  return out.Bytes();
}

std::string Copy(const std::string& pdf, const std::string& range) {
  plat::TMemoryStream in, out;
  in.SetBytes(pdf);
  EXPECT_EQ(SmartCopyPagesToStream(in, out, range), kSmartErrorNone);
  return out.Bytes();
}

// The one-page documents of a row as the workspace holds them (split from
// their files); the pages after the first come in from another document.
std::string Row(const std::vector<std::string>& files) {
  std::vector<std::string> split;
  for (const std::string& f : files) split.push_back(Copy(f, "1"));
  std::vector<plat::TMemoryStream> streams(split.size());
  std::vector<TSmartRowPage> pages;
  for (size_t i = 0; i < split.size(); ++i) {
    streams[i].SetBytes(split[i]);
    pages.push_back({&streams[i], 1, 1, i > 0});
  }
  plat::TMemoryStream out;
  EXPECT_EQ(SmartWriteRow(pages, out), kSmartErrorNone);
  return out.Bytes();
}

std::multiset<std::string> Joined(std::initializer_list<std::string> files) {
  std::multiset<std::string> all;
  for (const std::string& f : files) all.merge(FieldLooks(f));
  return all;
}

TEST(FormResources, JoinedFieldsKeepTheFontsOfTheirOwnForm) {
  const std::string r = testsupport::ReceivingFormPdf();
  const std::string i = testsupport::IncomingFormPdf();
  const std::string again = testsupport::IncomingFormPdf("0C0C");
  // The sources as the fixture means them.
  ASSERT_EQ(FieldLooks(r), (std::multiset<std::string>{"Alpha:Times-Roman 10:0"}));
  ASSERT_EQ(FieldLooks(i), (std::multiset<std::string>{"Bravo:Courier 12:1", "Charlie:Courier 11:1",
                                                       "Delta:Helvetica-Bold 9:1", "Echo:Helvetica 8:1"}));
  const std::string merged = Merge(r, i);
  const std::string plain = smartfix::BuildPdf({
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 /MediaBox [ 0 0 200 200 ] >>"},
      {3, "<< /Type /Page /Parent 2 0 R >>"},
  });
  struct TCase {
    const char* Name;
    std::string Out;
    std::multiset<std::string> Looks;
    std::vector<std::string> Fonts;  // the output's DR fonts, in order
  } cases[] = {
      {"merge", merged, Joined({r, i}), {"F0", "Helv", "F0_1", "HeBo"}},
      {"merge, the other way", Merge(i, r), Joined({r, i}), {"F0", "Helv", "HeBo", "F0_1"}},
      // The copy of page 2 carries the fields of page 2 only, with the
      // form's resources.
      {"copy of a merged page", Copy(merged, "2"), Joined({i}), {"F0", "Helv", "F0_1", "HeBo"}},
      {"row", Row({r, i}), Joined({r, i}), {"F0", "Helv", "F0_1", "HeBo"}},
      {"row, the other way", Row({i, r}), Joined({r, i}), {"F0", "Helv", "HeBo", "F0_1"}},
      // A third form's Courier under /F0 is the second's: its fields use
      // the name the second's got.
      {"row of three forms", Row({r, i, again}), Joined({r, i, again}), {"F0", "Helv", "F0_1", "HeBo"}},
      // A first file without a form takes the other's as it stands.
      {"merge after a file without form", Merge(plain, i), Joined({i}), {"F0", "Helv", "HeBo"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(FieldLooks(c.Out), c.Looks);
    EXPECT_EQ(DRFonts(c.Out), c.Fonts);
    EXPECT_EQ(PopplerComplaints(c.Out), "");
  }
}

}  // namespace
