// Documents with layers written into one file (merge, a merge of a merge,
// the row writer, a page copy of the result): the output lists every layer
// of every input, each on or off as its own file shows it, with their
// orders, radio-button groups and locks joined, so each page shows what it
// showed in its source.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/CorvaneOptionalContent.h"
#include "engine/core/CorvanePageCopy.h"
#include "engine/core/CorvaneRowWriter.h"
#include "engine/core/CorvaneSmartWriter.h"
#include "platform/PlatStreams.h"
#include "smart_pdf_fixture.h"
#include "testing/LayerPair.h"
#include "testing/TestSupport.h"

namespace {

using namespace engine;
using smartfix::Opened;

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

// A row of the first page of each file, as the workspace holds it; the
// pages after the first come in from another document.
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

// The output's layers as a reader takes them from the catalog: every group
// of OCGs as "name:on" or "name:off" (by the default configuration's base
// state, ON and OFF), its Order written out with names for the groups, and
// its radio-button groups and locked groups.
struct TLayers {
  std::multiset<std::string> Groups;
  std::string Order, RBGroups, Locked;
};

TLayers Layers(const std::string& bytes) {
  Opened o(bytes);
  auto resolve = [&](TPDFObject* v) -> TPDFObject* {
    auto* ref = dynamic_cast<TPDFIndRef*>(v);
    return ref ? o.reader->GetObject(ref->ObjectNumber, nullptr) : v;
  };
  auto dict = [&](TPDFObject* v) { return dynamic_cast<TPDFDictionary*>(resolve(v)); };
  auto array = [&](TPDFObject* v) { return dynamic_cast<TPDFArray*>(resolve(v)); };
  auto name = [&](TPDFObject* v) {
    TPDFDictionary* group = dict(v);
    auto* text = group ? dynamic_cast<TPDFString*>(group->GetValue("Name", true)) : nullptr;
    return text ? text->Value() : std::string("?");
  };
  std::function<std::string(TPDFObject*)> show = [&](TPDFObject* v) -> std::string {
    if (TPDFArray* a = array(v)) {
      std::string out = "[";
      for (TPDFObject* item : a->Items()) out += (out.size() > 1 ? " " : "") + show(item);
      return out + "]";
    }
    if (auto* label = dynamic_cast<TPDFString*>(v)) return "(" + label->Value() + ")";
    return name(v);
  };
  TLayers layers;
  TPDFIndRef* rootRef = o.reader->TrailerReference("Root");
  TPDFDictionary* root = rootRef ? o.Dict(rootRef->ObjectNumber) : nullptr;
  TPDFDictionary* props = root ? dict(root->GetValue("OCProperties", false)) : nullptr;
  if (!props) return layers;
  TPDFDictionary* d = dict(props->GetValue("D", false));
  auto listed = [&](const char* key) {
    std::set<int32_t> numbers;
    if (TPDFArray* a = d ? array(d->GetValue(key, false)) : nullptr)
      for (TPDFObject* item : a->Items())
        if (auto* ref = dynamic_cast<TPDFIndRef*>(item)) numbers.insert(ref->ObjectNumber);
    return numbers;
  };
  auto* base = d ? dynamic_cast<TPDFName*>(resolve(d->GetValue("BaseState", false))) : nullptr;
  const bool baseOff = base && base->Value() == "OFF";
  const std::set<int32_t> on = listed("ON"), off = listed("OFF");
  if (TPDFArray* ocgs = array(props->GetValue("OCGs", false)))
    for (TPDFObject* item : ocgs->Items()) {
      auto* ref = dynamic_cast<TPDFIndRef*>(item);
      const bool shown = ref && (baseOff ? on.count(ref->ObjectNumber) != 0 : off.count(ref->ObjectNumber) == 0);
      layers.Groups.insert(name(item) + (shown ? ":on" : ":off"));
    }
  if (d) {
    if (TPDFObject* v = d->GetValue("Order", false)) layers.Order = show(v);
    if (TPDFObject* v = d->GetValue("RBGroups", false)) layers.RBGroups = show(v);
    if (TPDFObject* v = d->GetValue("Locked", false)) layers.Locked = show(v);
  }
  return layers;
}

// The words pdftotext finds on page n (empty when it is not installed).
std::multiset<std::string> PageWords(const std::string& bytes, int n) {
  std::multiset<std::string> words;
  if (!testsupport::HaveTool("pdftotext")) return words;
  char path[] = "/tmp/optional_content_XXXXXX";
  const int fd = ::mkstemp(path);
  if (fd < 0) return words;
  ::close(fd);
  std::ofstream(path, std::ios::binary) << bytes;
  const std::string page = std::to_string(n);
  std::istringstream text(
      testsupport::RunCommand("pdftotext -f " + page + " -l " + page + " " + testsupport::Quote(path) + " - 2>/dev/null")
          .out);
  ::unlink(path);
  for (std::string w; text >> w;) words.insert(w);
  return words;
}

TEST(OptionalContent, EveryInputsLayersKeepTheirStates) {
  const std::string a = testsupport::LayeredPdf("Alpha", false, "0A0A");
  const std::string b = testsupport::LayeredPdf("Bravo", true, "0B0B");
  const std::string c = testsupport::LayeredPdf("Charlie", false, "0C0C");
  const std::string plain = testsupport::AssemblePDF({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 300 300] >>",
      "<< /Type /Page /Parent 2 0 R >>",
  });
  // The sources as the fixture means them.
  ASSERT_EQ(Layers(b).Groups, (std::multiset<std::string>{"On Bravo:on", "Off Bravo:off"}));
  ASSERT_EQ(Layers(a).Order, "[On Alpha Off Alpha]");
  const std::string ab = Merge(a, b);
  const std::multiset<std::string> abGroups{"On Alpha:on", "Off Alpha:off", "On Bravo:on", "Off Bravo:off"};
  struct TCase {
    const char* Name;
    std::string Out;
    std::vector<std::string> Sources;  // the source of each page, in order
    std::multiset<std::string> Groups;
    std::string Order, RBGroups, Locked;
  } cases[] = {
      {"merge", ab, {a, b}, abGroups, "[On Alpha Off Alpha [(Bravo layers) On Bravo Off Bravo]]",
       "[[On Bravo Off Bravo]]", "[Off Bravo]"},
      {"merge, the other way", Merge(b, a), {b, a}, abGroups,
       "[[(Bravo layers) On Bravo Off Bravo] On Alpha Off Alpha]", "[[On Bravo Off Bravo]]", "[Off Bravo]"},
      {"copy of the merge's second page", Copy(ab, "2"), {b}, abGroups,
       "[On Alpha Off Alpha [(Bravo layers) On Bravo Off Bravo]]", "[[On Bravo Off Bravo]]", "[Off Bravo]"},
      {"merge of a merge",
       Merge(ab, c),
       {a, b, c},
       {"On Alpha:on", "Off Alpha:off", "On Bravo:on", "Off Bravo:off", "On Charlie:on", "Off Charlie:off"},
       "[On Alpha Off Alpha [(Bravo layers) On Bravo Off Bravo] On Charlie Off Charlie]",
       "[[On Bravo Off Bravo]]",
       "[Off Bravo]"},
      // A file without layers takes the other's (an Order headed by a label
      // is an entry of its own).
      {"merge after a file without layers", Merge(plain, b), {plain, b}, Layers(b).Groups,
       "[[(Bravo layers) On Bravo Off Bravo]]", "[[On Bravo Off Bravo]]", "[Off Bravo]"},
      {"merge before a file without layers", Merge(a, plain), {a, plain}, Layers(a).Groups, "[On Alpha Off Alpha]", "",
       ""},
      {"row", Row({a, b}), {a, b}, abGroups, "[On Alpha Off Alpha [(Bravo layers) On Bravo Off Bravo]]",
       "[[On Bravo Off Bravo]]", "[Off Bravo]"},
      {"row, the other way", Row({b, a}), {b, a}, abGroups,
       "[[(Bravo layers) On Bravo Off Bravo] On Alpha Off Alpha]", "[[On Bravo Off Bravo]]", "[Off Bravo]"},
      {"row after a file without layers", Row({plain, a}), {plain, a}, Layers(a).Groups, "[On Alpha Off Alpha]", "",
       ""},
  };
  for (const TCase& t : cases) {
    SCOPED_TRACE(t.Name);
    const TLayers layers = Layers(t.Out);
    EXPECT_EQ(layers.Groups, t.Groups);
    EXPECT_EQ(layers.Order, t.Order);
    EXPECT_EQ(layers.RBGroups, t.RBGroups);
    EXPECT_EQ(layers.Locked, t.Locked);
    for (size_t p = 0; p < t.Sources.size(); ++p) {
      SCOPED_TRACE("page " + std::to_string(p + 1));
      EXPECT_EQ(PageWords(t.Out, static_cast<int>(p + 1)), PageWords(t.Sources[p], 1));
    }
  }
}

// A group that stands for the same object in two inputs (as a merge shares
// identical objects) is listed once, and on when either input shows it.
TEST(OptionalContent, AGroupOfTwoInputsIsListedOnceAndOnWhenEitherShowsIt) {
  TPDFStructure s;
  TPDFStructure into;
  auto group = [&](int32_t n) { return s.NewIndRef(n, 0); };
  auto props = [&](std::vector<int32_t> groups, int32_t off) {
    TPDFDictionary* p = s.NewDictionary();
    TPDFArray* ocgs = s.NewArray();
    for (int32_t g : groups) ocgs->Add(group(g));
    p->SetValue("OCGs", ocgs);
    TPDFDictionary* d = s.NewDictionary();
    d->SetValue("OFF", s.NewArrayOf({group(off)}));
    p->SetValue("D", d);
    return p;
  };
  auto none = [](int32_t, TPDFStructure&) -> TPDFObject* { return nullptr; };
  // The second input's 7 is the output's 5 (so shown there), its 8 is gone.
  auto map = [](TPDFIndRef& r) {
    if (r.ObjectNumber == 8) return false;
    if (r.ObjectNumber == 7) r.ObjectNumber = 5;
    return true;
  };
  const std::vector<TOCInput> inputs{{props({5, 6}, 5), none, [](TPDFIndRef&) { return true; }},
                                     {props({7, 8}, 8), none, map}};
  TPDFDictionary* joined = JoinOptionalContent(inputs, into);
  ASSERT_NE(joined, nullptr);
  EXPECT_EQ(joined->WriteToString(), "<<\n/OCGs [ 5 0 R 6 0 R ]\n/D <<\n>>\n>>\n");
  // Only the first input with layers: it stays as it is.
  EXPECT_EQ(JoinOptionalContent({inputs[0], {nullptr, none, map}}, into), nullptr);
}

}  // namespace
