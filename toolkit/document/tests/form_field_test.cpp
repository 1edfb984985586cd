// Fields read from a file (flags, states, radio items, options, styles,
// rectangles) and values set on them.
#include <gtest/gtest.h>

#include "PDFormField.h"
#include "PDPage.h"
#include "model_fixture.h"

namespace {

using namespace toolkit;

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
  EXPECT_TRUE(static_cast<TznPDFormTextField*>(text.get())->IsMultiline());
  TznPDRect* r = text->GetRect();
  EXPECT_EQ(r->GetLeft(), 100);
  EXPECT_EQ(r->GetBottom(), 142);
  EXPECT_EQ(r->GetTop(), 122);
  text->SetBorderWidth(2);
  EXPECT_TRUE(DictionaryOf(m.Dict(4)->GetValue("BS"))->GetValue("W")->IsReal());

  auto button = CreateFormField(m.Doc.get(), m.Dict(5), nullptr);
  EXPECT_EQ(button->GetFieldKind(), TznPDFieldKind::PushButton);
  EXPECT_EQ(static_cast<TznPDFormPushButton*>(button.get())->GetCaption(), "Send");

  auto combo = CreateFormField(m.Doc.get(), m.Dict(6), nullptr);
  ASSERT_EQ(combo->GetFieldKind(), TznPDFieldKind::ComboBox);
  auto* c = static_cast<TznPDFormComboBox*>(combo.get());
  EXPECT_TRUE(c->IsEditable());
  EXPECT_EQ(c->GetItemCount(), 2);
  EXPECT_EQ(c->GetItem(1), "B");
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
  const std::string states = "/AP << /N << /Off 7 0 R /YES 7 0 R >> >> /AS /Off";
  const std::vector<Case> cases = {
      {"state matched without regard to case", states, "Yes", true, "YES", "YES"},
      {"off", states, "Off", true, "Off", "Off"},
      {"no such state leaves V", states + " /V /Off", "Maybe", false, "Off", "Off"},
      {"no states at all", "", "Yes", true, "Yes", "Off"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    model_test::Model m(model_test::OnePagePdf(
        {{4, "<< /FT /Btn /T (c) " + k.ap + " >>"}, {7, model_test::StreamObject("", "")}}));
    auto f = CreateFormField(m.Doc.get(), m.Dict(4), nullptr);
    ASSERT_EQ(f->GetFieldKind(), TznPDFieldKind::CheckBox);
    EXPECT_EQ(f->SetValue(k.set), k.accepted);
    EXPECT_EQ(Name(m.Dict(4)->GetValue("V")), k.v);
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
  EXPECT_EQ(r->GetSelectedIndex(), 0);
  EXPECT_TRUE(r->IsNoToggleToOff());
  EXPECT_FALSE(r->SetValue("Off"));
  EXPECT_TRUE(r->SetValue("b"));
  EXPECT_EQ(Name(m.Dict(5)->GetValue("AS")), "Off");
  EXPECT_EQ(Name(m.Dict(6)->GetValue("AS")), "b");

  auto list = CreateFormField(m.Doc.get(), m.Dict(7), nullptr);
  ASSERT_EQ(list->GetFieldKind(), TznPDFieldKind::ListBox);
  EXPECT_FALSE(list->SetValue("C"));
  EXPECT_EQ(m.Dict(7)->GetValue("V"), nullptr);
  EXPECT_TRUE(list->SetValue("B"));
  EXPECT_EQ(list->GetValue(), "B");
  auto* i = m.Dict(7)->GetValue("I");
  ASSERT_TRUE(i && i->IsArray());
}

}  // namespace
