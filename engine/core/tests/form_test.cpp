#include <gtest/gtest.h>

#include <map>
#include <string>

#include "engine/core/CorvaneForm.h"

namespace engine {
namespace {

// Indirect objects parsed from text into one structure; references resolve
// through the structure's handler, as in a loaded document.
struct Doc {
  explicit Doc(const std::map<int, std::string>& objects) {
    s.OnResolveReference = [this](TPDFIndRef*, int32_t number, int32_t) -> TPDFObject* {
      const auto it = byNumber.find(number);
      return it == byNumber.end() ? nullptr : it->second;
    };
    for (const auto& [number, text] : objects) byNumber[number] = s.ParseText(text);
  }
  TPDFDictionary* Dict(int number) { return dynamic_cast<TPDFDictionary*>(byNumber.at(number)); }
  TPDFStructure s;
  std::map<int, TPDFObject*> byNumber;
};

// Name and kind of every field, in list order: "name:kind/parent".
std::string Summary(const TPDFForm& form) {
  std::string out;
  for (const auto& f : form.FieldList) {
    std::string name(f->Name.begin(), f->Name.end());
    std::string parent;
    if (f->ParentField) parent.assign(f->ParentField->Name.begin(), f->ParentField->Name.end());
    out += name + ":" + std::to_string(f->GetKind()) + (parent.empty() ? "" : "/" + parent) + " ";
  }
  return out;
}

TEST(Form, FieldKindsAndTreeOrder) {
  Doc d({
      {1, "<< /Fields [2 0 R 3 0 R 4 0 R 5 0 R 6 0 R 7 0 R 8 0 R 9 0 R 20 0 R] /CO [] /DR << >> >>"},
      {2, "<< /FT /Tx /T (text) >>"},
      {3, "<< /FT /Btn /Ff 65536 /T (push) >>"},
      // Check box with no flags and no kids.
      {4, "<< /FT /Btn /T (check) >>"},
      // Radio group (bits 16 and 15) with three widget kids: one field.
      {5, "<< /FT /Btn /Ff 49152 /T (radio) /Kids [10 0 R 11 0 R 12 0 R] >>"},
      // Check box with kids behaves as a radio group; kids are widgets.
      {6, "<< /FT /Btn /Ff 0 /T (checkgroup) /Kids [13 0 R] >>"},
      {7, "<< /FT /Ch /T (choice) >>"},
      {8, "<< /FT /Sig /T (sig) >>"},
      // A node without FT but with kids is non-terminal and precedes them.
      {9, "<< /T (parent) /Kids [14 0 R 15 0 R] >>"},
      {10, "<< /Parent 5 0 R /Rect [0 0 10 10] >>"},
      {11, "<< /Parent 5 0 R >>"},
      {12, "<< /Parent 5 0 R >>"},
      {13, "<< /Parent 6 0 R >>"},
      {14, "<< /Parent 9 0 R /T (kidA) /FT /Tx >>"},
      {15, "<< /Parent 9 0 R /T (kidB) /FT /Unknown >>"},
      {20, "<< /T (other) /FT /Nothing >>"},
  });
  TPDFForm form;
  form.LoadFromDictionary(d.Dict(1));
  EXPECT_EQ(Summary(form),
            "text:1 push:2 check:3 radio:4 checkgroup:4 choice:5 sig:6 parent:7 kidA:1/parent kidB:0/parent "
            "other:0 ");
  EXPECT_EQ(form.FieldsArray, d.Dict(1)->GetValue("Fields", false));
  EXPECT_EQ(form.Structure, &d.s);
  for (const auto& f : form.FieldList) {
    EXPECT_EQ(f->Form, &form);
    EXPECT_NE(dynamic_cast<TPDFIndRef*>(f->Reference), nullptr);
    ASSERT_NE(f->Values, nullptr);
    EXPECT_EQ(f->Values->Count(), 0);
    EXPECT_EQ(f->Index, -1);
  }
}

TEST(Form, InheritedTypeAndFlags) {
  Doc d({
      {1, "<< /Fields [2 0 R] >>"},
      {2, "<< /FT /Tx /T (top) /Kids [3 0 R] >>"},
      {3, "<< /Parent 2 0 R /T (kid) >>"},
      // Button flags inherited from a grandparent.
      {4, "<< /FT /Btn /Ff 65536 >>"},
      {5, "<< /Parent 4 0 R >>"},
      {6, "<< /Parent 5 0 R >>"},
  });
  TPDFForm form;
  form.LoadFromDictionary(d.Dict(1));
  EXPECT_EQ(Summary(form), "top:1 kid:1/top ");

  TPDFField field;
  field.Load(d.Dict(6));
  EXPECT_EQ(field.GetKind(), TPDFField::KindPushButton);
  EXPECT_EQ(field.InheritedValue(d.Dict(6), "Missing"), nullptr);
}

TEST(Form, RectangleIsNormalised) {
  Doc d({{1, "<< /FT /Tx /Rect [200 700 100 650] >>"}, {2, "<< /FT /Tx /Rect [10 (x)] >>"}});
  TPDFField f;
  f.Load(d.Dict(1));
  EXPECT_DOUBLE_EQ(f.Left, 100);
  EXPECT_DOUBLE_EQ(f.Width, 100);
  EXPECT_DOUBLE_EQ(f.Top, 700);
  EXPECT_DOUBLE_EQ(f.Height, 50);
  // Missing and non-numeric items read 0.
  f.Load(d.Dict(2));
  EXPECT_DOUBLE_EQ(f.Left, 0);
  EXPECT_DOUBLE_EQ(f.Width, 10);
  EXPECT_DOUBLE_EQ(f.Top, 0);
  EXPECT_DOUBLE_EQ(f.Height, 0);
}

TEST(Form, MissingEntriesAreAddedAndOddValuesSkipped) {
  struct Case {
    const char* name;
    std::string acroForm;
    size_t fields;
    bool fieldsArray;
  };
  const Case cases[] = {
      {"no Fields", "<< >>", 0, false},
      {"Fields not an array", "<< /Fields 7 >>", 0, false},
      {"items that are not references, or not dictionaries", "<< /Fields [(x) 3 0 R 99 0 R 2 0 R] >>", 1, true},
      {"indirect Fields array", "<< /Fields 4 0 R >>", 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Doc d({{1, c.acroForm}, {2, "<< /FT /Tx /T (a) >>"}, {3, "(str)"}, {4, "[2 0 R]"}});
    TPDFForm form;
    form.LoadFromDictionary(d.Dict(1));
    EXPECT_EQ(form.FieldList.size(), c.fields);
    EXPECT_EQ(form.FieldsArray != nullptr, c.fieldsArray);
    // CO and DR are added when missing and found by the form.
    auto* co = dynamic_cast<TPDFArray*>(d.Dict(1)->GetValue("CO", false));
    auto* dr = dynamic_cast<TPDFDictionary*>(d.Dict(1)->GetValue("DR", false));
    ASSERT_NE(co, nullptr);
    ASSERT_NE(dr, nullptr);
    EXPECT_EQ(co->Count(), 0);
    EXPECT_EQ(form.CalculationOrder, co);
    EXPECT_EQ(form.DefaultResources, dr);
  }
  // Existing CO and DR are kept, references resolved.
  Doc d({{1, "<< /CO 2 0 R /DR 3 0 R >>"}, {2, "[5 0 R]"}, {3, "<< /Font << >> >>"}});
  TPDFForm form;
  form.LoadFromDictionary(d.Dict(1));
  EXPECT_EQ(form.CalculationOrder, d.byNumber[2]);
  EXPECT_EQ(form.DefaultResources, d.byNumber[3]);
}

TEST(Form, CustomResolveHandler) {
  Doc d({{1, "<< /Fields [2 0 R] >>"}, {2, "<< /FT /Ch /T (c) >>"}});
  int calls = 0;
  TPDFForm form;
  form.OnResolve = [&](TPDFObject* ref) {
    ++calls;
    return static_cast<TPDFIndRef*>(ref)->Resolve();
  };
  form.LoadFromDictionary(d.Dict(1));
  ASSERT_EQ(form.FieldList.size(), 1u);
  EXPECT_GT(calls, 0);
  EXPECT_TRUE(static_cast<bool>(form.FieldList[0]->OnResolve));
}

TEST(Form, LoopsInKidsAndParentChainsStop) {
  Doc d({
      {1, "<< /Fields [2 0 R 2 0 R] >>"},
      // 2 -> 3 -> 2 through Kids; 4 and 5 are each other's Parent.
      {2, "<< /T (a) /Kids [3 0 R] >>"},
      {3, "<< /T (b) /Kids [2 0 R 4 0 R] /Parent 2 0 R >>"},
      {4, "<< /T (c) /Parent 5 0 R >>"},
      {5, "<< /T (d) /Parent 4 0 R >>"},
  });
  TPDFForm form;
  form.LoadFromDictionary(d.Dict(1));
  EXPECT_EQ(Summary(form), "a:7 b:7/a c:0/b ");
  TPDFField f;
  f.Load(d.Dict(4));
  EXPECT_EQ(f.InheritedValue(d.Dict(4), "FT"), nullptr);
}

// The streaming reader parses an object again, at a new address, once its
// cache has let it go: loops are still found, by object number.
TEST(Form, LoopsStopWhenEveryResolveParsesTheObjectAgain) {
  std::map<int, std::string> text = {
      {1, "<< /Fields [2 0 R 3 0 R 2 0 R] >>"},
      // A (2) holds B (3); B holds the widgets and A; A's Parent is B.
      {2, "<< /T (A) /Kids [3 0 R] /Parent 3 0 R >>"},
      // 4 and 5 are each other's Parent, with no FT anywhere.
      {4, "<< /T (c) /Parent 5 0 R >>"},
      {5, "<< /T (d) /Parent 4 0 R >>"},
  };
  std::string kids;
  std::string expected = "A:7 B:7/A ";
  for (int n = 10; n < 130; ++n) {
    text[n] = "<< /FT /Tx /T (w" + std::to_string(n) + ") /Parent 3 0 R >>";
    kids += std::to_string(n) + " 0 R ";
    expected += "w" + std::to_string(n) + ":1/B ";
  }
  text[3] = "<< /T (B) /Parent 2 0 R /Kids [" + kids + "2 0 R 4 0 R] >>";
  expected += "c:0/B ";
  TPDFStructure s;
  int parses = 0;
  auto parse = [&](int32_t number) -> TPDFObject* {
    const auto it = text.find(number);
    if (it == text.end()) return nullptr;
    ++parses;
    TPDFObject* obj = s.ParseText(it->second);
    obj->SetIndirect(number, 0);
    return obj;
  };
  TPDFForm form;
  form.OnResolve = [&](TPDFObject* ref) { return parse(static_cast<TPDFIndRef*>(ref)->ObjectNumber); };
  form.LoadFromDictionary(dynamic_cast<TPDFDictionary*>(parse(1)));
  EXPECT_EQ(Summary(form), expected);
  // Each field object is entered once; its kind's lookups up the Parent
  // chain stop at the first repeat.
  EXPECT_LT(parses, 1000);
}

TEST(Form, DeepKidsTreeDoesNotExhaustTheStack) {
  std::map<int, std::string> objects = {{1, "<< /Fields [2 0 R] >>"}};
  const int depth = 100000;
  for (int n = 2; n < depth; ++n) objects[n] = "<< /Kids [" + std::to_string(n + 1) + " 0 R] >>";
  objects[depth] = "<< /FT /Tx >>";
  Doc d(objects);
  TPDFForm form;
  form.LoadFromDictionary(d.Dict(1));
  EXPECT_EQ(form.FieldList.size(), static_cast<size_t>(depth - 1));
}

}  // namespace
}  // namespace engine
