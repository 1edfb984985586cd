// Fields read from a file (flags, states, radio items, options, styles,
// rectangles) and values set on them.
#include <gtest/gtest.h>

#include "PDFormField.h"
#include "PDPage.h"
#include "model_fixture.h"

namespace {

using namespace toolkit;

// A missing entry or one of another type gives "?", which is not a state name used in these tests,
// so it cannot pass for a real value.
std::string Name(TznPDBaseObject* O) { return O && O->IsName() ? static_cast<TznPDName*>(O)->GetValue() : "?"; }

TEST(FormFieldTest, KindsFlagsAndGeometry) {
  model_test::Model m(model_test::OnePagePdf(
      {{4, "<< /FT /Tx /T (name) /Ff 4096 /MaxLen 8 /Rect [100 700 200 720] /P 3 0 R /BS << /W 1 >> >>"},
       {5, "<< /FT /Btn /Ff 65536 /T (go) /MK << /CA (Send) >> >>"},
       {6, "<< /FT /Ch /Ff 393216 /T (pick) /Opt [(A) [(b) (B)]] >>"}},
      "/CropBox [0 0 612 842]"));
  auto text = CreateFormField(m.Doc.get(), m.Dict(4), m.Doc->GetPage(1));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->GetFieldKind(), TznPDFieldKind::Text);
  // The flag value 4096 in Ff is the multiline bit.
  EXPECT_TRUE(static_cast<TznPDFormTextField*>(text.get())->IsMultiline());
  TznPDRect* r = text->GetRect();
  EXPECT_EQ(r->GetLeft(), 100);
  // Heights are measured down from the top of the crop box, which is 842 high: 842 - 700 = 142 for
  // the bottom and 842 - 720 = 122 for the top. The top is therefore the smaller number.
  EXPECT_EQ(r->GetBottom(), 142);
  EXPECT_EQ(r->GetTop(), 122);
  text->SetBorderWidth(2);
  // The file has the integer 1 in BS; setting the width stores a real in the same entry.
  EXPECT_TRUE(DictionaryOf(m.Dict(4)->GetValue("BS"))->GetValue("W")->IsReal());

  auto button = CreateFormField(m.Doc.get(), m.Dict(5), nullptr);
  EXPECT_EQ(button->GetFieldKind(), TznPDFieldKind::PushButton);
  EXPECT_EQ(static_cast<TznPDFormPushButton*>(button.get())->GetCaption(), "Send");

  auto combo = CreateFormField(m.Doc.get(), m.Dict(6), nullptr);
  ASSERT_EQ(combo->GetFieldKind(), TznPDFieldKind::ComboBox);
  auto* c = static_cast<TznPDFormComboBox*>(combo.get());
  // The flags 393216 are 131072 + 262144, the combo bit and the edit bit.
  EXPECT_TRUE(c->IsEditable());
  EXPECT_EQ(c->GetItemCount(), 2);
  EXPECT_EQ(c->GetItem(1), "B");
  // An option that is a pair holds the export value first and the shown text second, so item 1
  // shows B and exports b. Items are counted from 0.
  EXPECT_EQ(c->GetExportValue(1), "b");
}

TEST(FormFieldTest, CheckBoxValues) {
  struct Case {
    const char* name;
    std::string ap;
    std::string set;
    bool accepted;
    std::string v, as;
  };
  // The on state is spelled YES, so a match by exact case would refuse the value Yes. The Off
  // state sits beside it, as in an ordinary check box.
  const std::string states = "/AP << /N << /Off 7 0 R /YES 7 0 R >> >> /AS /Off";
  // A refused value has to leave V as it was, and an accepted one takes the spelling of the file's
  // state. Without any states there is nothing to compare with, so the value is stored as given.
  const std::vector<Case> cases = {
      {"state matched without regard to case", states, "Yes", true, "YES", "YES"},
      {"off", states, "Off", true, "Off", "Off"},
      {"no such state leaves V", states + " /V /Off", "Maybe", false, "Off", "Off"},
      {"no states at all", "", "Yes", true, "Yes", "Off"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // Each case gets its own document, so no V or AS carries over from the one before.
    model_test::Model m(model_test::OnePagePdf(
        {{4, "<< /FT /Btn /T (c) " + k.ap + " >>"}, {7, model_test::StreamObject("", "")}}));
    auto f = CreateFormField(m.Doc.get(), m.Dict(4), nullptr);
    ASSERT_EQ(f->GetFieldKind(), TznPDFieldKind::CheckBox);
    EXPECT_EQ(f->SetValue(k.set), k.accepted);
    EXPECT_EQ(Name(m.Dict(4)->GetValue("V")), k.v);
    // The case without an AP is left out here, so the Off in its last column is not compared.
    if (!k.ap.empty()) EXPECT_EQ(Name(m.Dict(4)->GetValue("AS")), k.as);
  }
  // The cross is written and read as the same code.
  model_test::Model m(model_test::OnePagePdf({{4, "<< /FT /Btn /T (c) /MK << /CA (8) >> >>"}}));
  auto f = CreateFormField(m.Doc.get(), m.Dict(4), nullptr);
  EXPECT_EQ(static_cast<TznPDFormCheckBox*>(f.get())->GetCheckStyle(), TznPDCheckStyle::Cross);
  EXPECT_EQ(CheckStyleCode(TznPDCheckStyle::Cross), '8');
}

TEST(FormFieldTest, RadioAndChoiceValues) {
  model_test::Model m(model_test::OnePagePdf(
      {{4, "<< /FT /Btn /Ff 49152 /T (r) /Kids [5 0 R 6 0 R] /V /a >>"},
       {5, "<< /Parent 4 0 R /AP << /N << /a 8 0 R /Off 8 0 R >> >> /AS /a >>"},
       {6, "<< /Parent 4 0 R /AP << /N << /b 8 0 R /Off 8 0 R >> >> /AS /Off >>"},
       {7, "<< /FT /Ch /T (l) /Opt [(A) (B)] >>"},
       {8, model_test::StreamObject("", "")}}));
  auto radio = CreateFormField(m.Doc.get(), m.Dict(4), nullptr);
  ASSERT_EQ(radio->GetFieldKind(), TznPDFieldKind::RadioButton);
  auto* r = static_cast<TznPDFormRadioButton*>(radio.get());
  EXPECT_EQ(r->GetItemCount(), 2);
  // The group's V is a, which is the on state of the first kid, so the index is 0.
  EXPECT_EQ(r->GetSelectedIndex(), 0);
  EXPECT_TRUE(r->IsNoToggleToOff());
  // The bit 16384 in 49152 forbids leaving the group with no button chosen, so Off is refused.
  EXPECT_FALSE(r->SetValue("Off"));
  EXPECT_TRUE(r->SetValue("b"));
  // Choosing b must also switch off the first kid; setting only the new one would leave two
  // buttons on.
  EXPECT_EQ(Name(m.Dict(5)->GetValue("AS")), "Off");
  EXPECT_EQ(Name(m.Dict(6)->GetValue("AS")), "b");

  auto list = CreateFormField(m.Doc.get(), m.Dict(7), nullptr);
  ASSERT_EQ(list->GetFieldKind(), TznPDFieldKind::ListBox);
  EXPECT_FALSE(list->SetValue("C"));
  // A refused value may not leave a V entry behind, not even an empty one.
  EXPECT_EQ(m.Dict(7)->GetValue("V"), nullptr);
  EXPECT_TRUE(list->SetValue("B"));
  EXPECT_EQ(list->GetValue(), "B");
  auto* i = m.Dict(7)->GetValue("I");
  // Choosing an item also writes I, the array of selected indices, alongside V. Its content is not
  // compared.
  ASSERT_TRUE(i && i->IsArray());
}

// Members of the kinds over one small form: the text field's flags, the
// push button's transparency, the choice box's flag setters and the kind
// setters.
TEST(FormFieldTest, MembersOfEachKindOverAForm) {
  // The flags are powers of two: 5242880 is 0x100000 + 0x400000, file select and no spell check,
  // and 8388608 is 0x800000, no scrolling. Object 5 has neither FT nor Ff and takes both from its
  // parent 6.
  model_test::Model m(model_test::OnePagePdf(
      {{4, "<< /FT /Tx /T (file) /Ff 5242880 >>"},   // file select, do not spell check
       {5, "<< /Parent 6 0 R /T (kid) >>"},         // do not scroll, from its parent
       {6, "<< /FT /Tx /T (notes) /Ff 8388608 /Kids [5 0 R] >>"},
       {7, "<< /FT /Btn /Ff 65536 /T (b1) /MK << /BG [] >> >>"},
       {8, "<< /FT /Btn /Ff 65536 /T (b2) /MK << /BG [1 1 1] >> >>"},
       {9, "<< /FT /Btn /Ff 65536 /T (b3) >>"},
       {10, "<< /FT /Btn /Ff 65536 /T (b4) /MK << /BG [] /BC [] /CA (Go) >> >>"},
       {11, "<< /FT /Btn /Ff 65536 /T (b5) /MK << /BC [0 0 1] >> >>"},
       {12, "<< /FT /Ch /T (list) /Opt [(x) (y)] /Rect [0 0 10 10] >>"}},
      "/Annots [12 0 R]"));
  using Probe = bool (*)(TznPDFormField*);
  struct Case {
    const char* name;
    int obj;
    // A lambda without captures converts to this plain function pointer. The cast inside it is
    // unchecked, so the object number in a case must belong to a field of the kind being probed.
    Probe probe;
    bool want;
  };
  // For the push buttons, transparency needs a BG that is present and empty. A missing MK, or an
  // MK with only a border colour, counts as not transparent.
  const Case cases[] = {
      {"file select", 4, [](TznPDFormField* f) { return static_cast<TznPDFormTextField*>(f)->IsFileSelect(); }, true},
      {"do not spell check", 4,
       [](TznPDFormField* f) { return static_cast<TznPDFormTextField*>(f)->IsDoNotSpellCheck(); }, true},
      {"scrolls", 4, [](TznPDFormField* f) { return static_cast<TznPDFormTextField*>(f)->IsDoNotScroll(); }, false},
      {"do not scroll inherited", 5,
       [](TznPDFormField* f) { return static_cast<TznPDFormTextField*>(f)->IsDoNotScroll(); }, true},
      {"inherited flags only", 5,
       [](TznPDFormField* f) { return static_cast<TznPDFormTextField*>(f)->IsFileSelect(); }, false},
      {"empty background", 7, [](TznPDFormField* f) { return static_cast<TznPDFormPushButton*>(f)->IsTransparent(); },
       true},
      {"white background", 8, [](TznPDFormField* f) { return static_cast<TznPDFormPushButton*>(f)->IsTransparent(); },
       false},
      {"no MK at all", 9, [](TznPDFormField* f) { return static_cast<TznPDFormPushButton*>(f)->IsTransparent(); },
       false},
      {"empty colours, caption", 10,
       [](TznPDFormField* f) { return static_cast<TznPDFormPushButton*>(f)->IsTransparent(); }, true},
      {"border colour only", 11,
       [](TznPDFormField* f) { return static_cast<TznPDFormPushButton*>(f)->IsTransparent(); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto f = CreateFormField(m.Doc.get(), m.Dict(c.obj), nullptr);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(c.probe(f.get()), c.want);
  }

  // The choice setters reach the field's Ff, each bit set or cleared alone.
  auto list = CreateFormField(m.Doc.get(), m.Dict(12), nullptr);
  ASSERT_EQ(list->GetFieldKind(), TznPDFieldKind::ListBox);
  auto* choice = static_cast<TznPDFormChoiceBox*>(list.get());
  // A missing Ff gives -1, which no step expects. Object 12 starts without the entry, so the first
  // setter has to create it.
  const auto ff = [&] {
    TznPDBaseObject* v = m.Dict(12)->GetValue("Ff");
    return v && v->IsInteger() ? static_cast<TznPDInteger*>(v)->GetValue() : -1;
  };
  struct Step {
    const char* name;
    void (*set)(TznPDFormChoiceBox*);
    int32_t ff;
  };
  // The steps build on one another and must stay in this order: 0x80000, then 0x200000 added, then
  // 0x400000 added, which makes 0x680000; after that the first two bits are taken away and
  // 0x400000 remains.
  const Step steps[] = {
      {"sort", [](TznPDFormChoiceBox* c) { c->SetSort(true); }, 0x80000},
      {"multi-select", [](TznPDFormChoiceBox* c) { c->SetMultiSelect(true); }, 0x280000},
      {"do not spell check", [](TznPDFormChoiceBox* c) { c->SetDoNotSpellCheck(true); }, 0x680000},
      {"sort cleared", [](TznPDFormChoiceBox* c) { c->SetSort(false); }, 0x600000},
      {"multi-select cleared", [](TznPDFormChoiceBox* c) { c->SetMultiSelect(false); }, 0x400000},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    s.set(choice);
    EXPECT_EQ(ff(), s.ff);
    EXPECT_EQ(choice->IsSort(), (s.ff & 0x80000) != 0);
    EXPECT_EQ(choice->IsMultiSelect(), (s.ff & 0x200000) != 0);
    EXPECT_EQ(choice->IsDoNotSpellCheck(), (s.ff & 0x400000) != 0);
  }
  // The flag is in the saved file, and reads back from it.
  model_test::Model saved(m.Save());
  // The field is reached through the page's Annots, so the test does not depend on object numbers
  // in the saved file.
  TznPDArray* annots = static_cast<TznPDArray*>(saved.Doc->GetPage(1)->GetDictionary()->GetValue("Annots"));
  ASSERT_NE(annots, nullptr);
  auto back = CreateFormField(saved.Doc.get(), DictionaryOf(annots->GetItem(0)), nullptr);
  ASSERT_NE(back, nullptr);
  EXPECT_TRUE(static_cast<TznPDFormChoiceBox*>(back.get())->IsDoNotSpellCheck());
  // Sort was set and cleared before saving, so a false here shows that the cleared bit was written
  // as well.
  EXPECT_FALSE(static_cast<TznPDFormChoiceBox*>(back.get())->IsSort());

  // Without a dictionary the setters and getters keep the held values.
  TznPDFormListBox loose(m.Doc.get(), nullptr, nullptr);
  loose.SetMultiSelect(true);
  EXPECT_TRUE(loose.IsMultiSelect());
  EXPECT_FALSE(loose.IsSort());
  TznPDFormPushButton unbound(m.Doc.get(), nullptr, nullptr);
  // With no dictionary there is no background entry to read, and the answer is the same as for a
  // button without MK.
  EXPECT_FALSE(unbound.IsTransparent());

  // The kinds a field and its annotation are taken for.
  loose.SetFieldKind(TznPDFieldKind::ComboBox);
  EXPECT_EQ(loose.GetFieldKind(), TznPDFieldKind::ComboBox);
  // Changing the field kind leaves the annotation kind at 19, and the setter below can change that
  // number by itself.
  EXPECT_EQ(loose.GetAnnotKind(), 19);
  loose.SetAnnotKind(13);
  EXPECT_EQ(loose.GetAnnotKind(), 13);
}

}  // namespace
