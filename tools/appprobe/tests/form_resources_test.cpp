// Fields of one form written into another's through the user's roads (pdfprobe
// merge and copy; in the editor, a page of one row dropped on another row's
// bar and the row saved): pdftoppm draws the saved file without a word, and
// every field's default appearance names a font of the output's DR, the one
// it named in its own form, as qpdf reads the file.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "ProbeTest.h"
#include "testing/FormPair.h"

namespace fs = std::filesystem;

namespace {

using probetest::Capture;
using probetest::RunProbe;

// The objects of a file as qpdf's JSON gives them.
struct TQpdfObjects {
  nlohmann::json Objects;
  explicit TQpdfObjects(const fs::path& F) {
    int code = 0;
    const nlohmann::json j =
        nlohmann::json::parse(Capture("qpdf --json=2 --json-key=qpdf '" + F.string() + "' 2>/dev/null", code), nullptr, false);
    if (j.is_object() && j.contains("qpdf")) Objects = j["qpdf"][1];
  }
  // A reference's object, anything else as it is.
  nlohmann::json Resolve(const nlohmann::json& v) const {
    if (v.is_string()) {
      const std::string key = "obj:" + v.get<std::string>();
      if (Objects.contains(key) && Objects[key].contains("value")) return Objects[key]["value"];
    }
    return v;
  }
  static std::string Text(const nlohmann::json& v) {
    const std::string s = v.is_string() ? v.get<std::string>() : "";
    return s.rfind("u:", 0) == 0 ? s.substr(2) : s;
  }
};

// "value:font size:Q" of every field with a value, sorted: the font is the
// BaseFont of the DR entry the field's default appearance (its own, else
// inherited through Parent, else the form's) names, from the first DR that
// holds the name (the field's own, its parents', the form's); "missing"
// when none does.
std::multiset<std::string> FieldLooks(const fs::path& F) {
  const TQpdfObjects q(F);
  std::multiset<std::string> looks;
  if (!q.Objects.contains("trailer")) return looks;
  const nlohmann::json root = q.Resolve(q.Objects["trailer"]["value"]["/Root"]);
  const nlohmann::json form = q.Resolve(root.value("/AcroForm", nlohmann::json()));
  if (!form.is_object()) return looks;
  auto fontOf = [&](nlohmann::json d, const std::string& name) {
    std::vector<nlohmann::json> drs;
    for (int depth = 0; d.is_object() && depth < 20; ++depth) {
      if (d.contains("/DR")) drs.push_back(q.Resolve(d["/DR"]));
      d = q.Resolve(d.value("/Parent", nlohmann::json()));
    }
    drs.push_back(q.Resolve(form.value("/DR", nlohmann::json())));
    for (const nlohmann::json& dr : drs) {
      const nlohmann::json fonts = dr.is_object() ? q.Resolve(dr.value("/Font", nlohmann::json())) : nlohmann::json();
      if (fonts.is_object() && fonts.contains(name)) return q.Resolve(fonts[name]);
    }
    return nlohmann::json();
  };
  auto inherited = [&](nlohmann::json d, const char* key) {
    for (int depth = 0; d.is_object() && depth < 20; ++depth) {
      if (d.contains(key)) return q.Resolve(d[key]);
      d = q.Resolve(d.value("/Parent", nlohmann::json()));
    }
    return q.Resolve(form.value(key, nlohmann::json()));
  };
  std::vector<nlohmann::json> walk;
  for (const auto& f : q.Resolve(form.value("/Fields", nlohmann::json::array()))) walk.push_back(q.Resolve(f));
  while (!walk.empty()) {
    const nlohmann::json field = walk.back();
    walk.pop_back();
    if (!field.is_object()) continue;
    if (field.contains("/Kids")) {
      for (const auto& k : q.Resolve(field["/Kids"])) walk.push_back(q.Resolve(k));
      continue;
    }
    const std::string da = TQpdfObjects::Text(inherited(field, "/DA"));
    const nlohmann::json quadding = inherited(field, "/Q");
    std::string font = "no DA";
    std::smatch m;
    if (std::regex_search(da, m, std::regex("/(\\S+)\\s+(\\S+)\\s+Tf"))) {
      const std::string name = "/" + m[1].str();
      const nlohmann::json f = fontOf(field, name);
      font = (f.is_object() && f.contains("/BaseFont") ? f["/BaseFont"].get<std::string>().substr(1) : "missing") + " " +
             m[2].str();
    }
    looks.insert(TQpdfObjects::Text(inherited(field, "/V")) + ":" + font + ":" +
                 std::to_string(quadding.is_number() ? quadding.get<int>() : 0));
  }
  return looks;
}

struct FormResources : testing::Test {
  fs::path dir;
  void SetUp() override {
    if (!testsupport::HaveTool("qpdf") || !testsupport::HaveTool("pdftoppm"))
      GTEST_SKIP() << "qpdf or pdftoppm not installed";
    std::string tmpl = (fs::temp_directory_path() / "form-resources-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
    std::ofstream(dir / "receiving.pdf", std::ios::binary) << testsupport::ReceivingFormPdf();
    std::ofstream(dir / "incoming.pdf", std::ios::binary) << testsupport::IncomingFormPdf();
    std::ofstream(dir / "fielddr.pdf", std::ios::binary) << testsupport::FieldDRFormPdf();
  }
  void TearDown() override {
    if (!dir.empty()) fs::remove_all(dir);
  }
  std::string Poppler(const fs::path& F) {
    int code = 0;
    return Capture("pdftoppm -r 10 '" + F.string() + "' 2>&1 >/dev/null", code);
  }
  // Every field of the receiving form and of the incoming one as its own
  // form shows it.
  std::multiset<std::string> Both(const char* incoming = "incoming.pdf") {
    std::multiset<std::string> all = FieldLooks(dir / "receiving.pdf");
    all.merge(FieldLooks(dir / incoming));
    return all;
  }
  // The words pdftotext finds in F.
  std::multiset<std::string> Words(const fs::path& F) {
    int code = 0;
    std::istringstream text(Capture("pdftotext '" + F.string() + "' - 2>/dev/null", code));
    std::multiset<std::string> words;
    for (std::string w; text >> w;) words.insert(w);
    return words;
  }
};

// fielddr.pdf's fields carry DRs of their own, which pdftoppm reads
// instead of the form's.
TEST_F(FormResources, MergedAndCopiedFieldsKeepTheirFonts) {
  ASSERT_EQ(Both().size(), 5u);
  ASSERT_EQ(Both("fielddr.pdf").size(), 5u);
  const std::string probe = "'" PDFPROBE_EXE "' ";
  for (const char* incoming : {"incoming.pdf", "fielddr.pdf"}) {
    SCOPED_TRACE(incoming);
    int code = 0;
    const std::string merged = (dir / "merged.pdf").string(), copied = (dir / "copied.pdf").string();
    std::string out = Capture(probe + "merge '" + (dir / "receiving.pdf").string() + "' '" +
                                  (dir / incoming).string() + "' '" + merged + "' 2>&1",
                              code);
    ASSERT_EQ(code, 0) << out;
    out = Capture(probe + "copy '" + merged + "' 2 '" + copied + "' 2>&1", code);
    ASSERT_EQ(code, 0) << out;
    for (const fs::path& f : {fs::path(merged), fs::path(copied)}) {
      SCOPED_TRACE(f.filename().string());
      EXPECT_EQ(Poppler(f), "");
      // The copy of page 2 carries the fields whose widgets lie on it:
      // the incoming form's, not the receiving form's Alpha on page 1.
      EXPECT_EQ(FieldLooks(f), f == fs::path(merged) ? Both(incoming) : FieldLooks(dir / incoming));
      const std::multiset<std::string> words = Words(f);
      for (const std::string& look : Both(incoming)) {
        const std::string value = look.substr(0, look.find(':'));
        if (f == fs::path(merged) || value != "Alpha") EXPECT_EQ(words.count(value), 1u) << value;
      }
    }
  }
}

// A page of one row dropped on the other row's bar (a right-button drag
// copies it, a left-button drag moves it), the receiving row saved.
TEST_F(FormResources, APageDroppedOnAnotherRowKeepsItsFieldsFonts) {
  struct TCase {
    const char* Name;
    const char* Script;
    const char* Incoming = "incoming.pdf";
  } cases[] = {
      {"incoming page copied onto the receiving row",
       "open receiving.pdf\nwait 1\nopen incoming.pdf\nwait 2\nselect 2 1\ncopy 1 0\nsave 1 out.pdf\n"},
      {"receiving page moved onto the incoming row",
       "open receiving.pdf\nwait 1\nopen incoming.pdf\nwait 2\nselect 1 1\nmove 2 0\nsave 2 out.pdf\n"},
      {"page with fields of their own DRs copied onto the receiving row",
       "open receiving.pdf\nwait 1\nopen fielddr.pdf\nwait 2\nselect 2 1\ncopy 1 0\nsave 1 out.pdf\n",
       "fielddr.pdf"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove(dir / "out.pdf");
    std::ofstream(dir / "s.txt") << c.Script;
    int code = 0;
    const std::string said = RunProbe(dir, "run s.txt", code, false);
    ASSERT_EQ(code, 0) << said;
    ASSERT_TRUE(fs::exists(dir / "out.pdf")) << said;
    EXPECT_EQ(Poppler(dir / "out.pdf"), "");
    EXPECT_EQ(FieldLooks(dir / "out.pdf"), Both(c.Incoming));
  }
}

}  // namespace
