// Fields of every kind placed on a page: dictionaries, flags, actions and
// destinations, appearance streams and the form's bookkeeping, then the
// saved file checked and rendered.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "PDPage.h"
#include "PDPlacedFields.h"
#include "model_fixture.h"
#include "testing/TestSupport.h"
#include "znCstPDFDoc.h"
#include "znFormField.h"

namespace {

using namespace toolkit;

// Source is declared before D and is therefore destroyed after it, so the stream lives as long as
// the document loaded from it. The constructor uses EXPECT because ASSERT returns from the
// function, which a constructor does not allow.
struct Doc {
  plat::TMemoryStream Source;
  TznPDFDocument D;
  Doc() {
    Source.SetBytes(model_test::OnePagePdf());  // 612 x 792
    EXPECT_TRUE(D.LoadFromStream(&Source));
  }
  TznPDDocument& Root() { return *D.GetRoot(); }
  TznPDPage& Page() { return *D.GetRoot()->GetPage(1); }
  // The form is looked up anew on each call, since a document without fields has no AcroForm and
  // this then returns null.
  TznPDDictionary* Form() { return DictionaryOf(Root().GetCatalog()->GetDictionary()->GetValue("AcroForm")); }
  int32_t Count(TznPDDictionary* Dict, const char* Key) {
    auto* a = Dict ? Dict->GetValue(Key) : nullptr;
    // A missing or wrongly typed entry gives -1, which keeps it apart from an array that is there
    // but empty.
    return a && a->IsArray() ? static_cast<TznPDArray*>(a)->GetCount() : -1;
  }
};

std::string NameAt(TznPDDictionary* D, const char* Key) {
  auto* n = D ? D->GetValue(Key) : nullptr;
  return n && n->IsName() ? static_cast<TznPDName*>(n)->GetValue() : std::string("?");
}

int64_t IntAt(TznPDDictionary* D, const char* Key) {
  double v = -1;
  NumberValue(D->GetValue(Key), v);
  return static_cast<int64_t>(v);
}

// Items that are no numbers are skipped, so a destination's page and fit name drop out and its
// coordinates remain. The argument must be an array or null, because it is cast without a check.
std::vector<double> Numbers(TznPDBaseObject* A) {
  std::vector<double> out;
  auto* a = static_cast<TznPDArray*>(A);
  for (int32_t i = 0; a && i < a->GetCount(); ++i) {
    double v = 0;
    if (NumberValue(a->GetItem(i), v)) out.push_back(v);
  }
  return out;
}

TEST(PlacedFieldTest, CheckBoxesWriteTheirStateThreeTimes) {
  for (bool checked : {true, false}) {
    Doc d;
    TznPlacedField f;
    f.Kind = TznPDFieldKind::CheckBox;
    f.FieldName = "agree";
    f.Checked = checked;
    f.CheckStyle = TznPDCheckStyle::Cross;
    f.FieldFlags = 1 | 0x1000;  // read-only; a text bit is not a check box's
    // The second and fourth numbers are the y edges in points, measured down from the top of the
    // page, and here the lower edge comes first. On the page 792 high they become 792 - 120 = 672
    // and 792 - 100 = 692.
    f.Rect = {100, 120, 120, 100};
    TznPDDictionary* cb = AddPlacedField(d.Root(), d.Page(), f);
    ASSERT_NE(cb, nullptr);
    for (const char* key : {"V", "AS", "DV"}) EXPECT_EQ(NameAt(cb, key), checked ? "Yes" : "Off") << key;
    EXPECT_EQ(IntAt(cb, "Ff"), 1);
    // 4 is PDF's Print flag. It is set here without the test asking for it, and without it viewers
    // leave the box out of printed pages.
    EXPECT_EQ(IntAt(cb, "F"), 4);
    EXPECT_EQ(Numbers(cb->GetValue("Rect")), (std::vector<double>{100, 672, 120, 692}));
    auto* n = DictionaryOf(DictionaryOf(cb->GetValue("AP"))->GetValue("N"));
    ASSERT_NE(n, nullptr);
    // Both states have an appearance whichever one is chosen, because a viewer switches the box by
    // changing AS and needs a picture for either value.
    EXPECT_NE(n->GetValue("Yes"), nullptr);
    EXPECT_NE(n->GetValue("Off"), nullptr);
    auto* mk = DictionaryOf(cb->GetValue("MK"));
    // CA holds the character that draws the mark in the ZapfDingbats font, where "8" is a cross.
    EXPECT_EQ(static_cast<TznPDString*>(mk->GetValue("CA"))->GetValue(), "8");
    EXPECT_EQ(d.Count(d.Form(), "Fields"), 1);
    EXPECT_EQ(d.Count(d.Page().GetDictionary(), "Annots"), 1);
    EXPECT_EQ(DictionaryOf(DictionaryOf(d.Form()->GetValue("DR"))->GetValue("Font"))->GetCount(), 1);
  }
}

TEST(PlacedFieldTest, RadioGroupWithItsWidgets) {
  Doc d;
  TznPlacedField f;
  f.Kind = TznPDFieldKind::RadioButton;
  f.FieldName = "size";
  f.NoToggleToOff = true;
  // The index counts from 0 and the items are named S, T and U, so 1 selects T. The widgets stand
  // side by side, each 20 points wide, starting at 100, 130 and 160.
  f.SelectedIndex = 1;
  f.Font.SetSize(12);
  for (int i = 0; i < 3; ++i) {
    TznPlacedRadioItem item;
    item.Value = std::string(1, static_cast<char>('S' + i));
    item.Rect = {100.0 + 30 * i, 220, 120.0 + 30 * i, 200};
    f.RadioItems.push_back(item);
  }
  TznPDDictionary* g = AddPlacedField(d.Root(), d.Page(), f);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(NameAt(g, "V"), "T");
  // 0x8000 marks the button field as a radio group and 0x4000 is NoToggleToOff; together they make
  // 0xC000.
  EXPECT_EQ(IntAt(g, "Ff"), 0xC000);
  // The group itself is not drawn. The rectangles belong to its widgets, which are what the page
  // lists as annotations.
  EXPECT_EQ(g->GetValue("Rect"), nullptr);
  // Three kids, three annotations, one field.
  EXPECT_EQ(d.Count(g, "Kids"), 3);
  EXPECT_EQ(d.Count(d.Page().GetDictionary(), "Annots"), 3);
  EXPECT_EQ(d.Count(d.Form(), "Fields"), 1);
  auto* kids = static_cast<TznPDArray*>(g->GetValue("Kids"));
  const char* states[] = {"Off", "T", "Off"};
  for (int i = 0; i < 3; ++i) {
    TznPDDictionary* w = DictionaryOf(kids->GetItem(i));
    EXPECT_EQ(NameAt(w, "AS"), states[i]);
    EXPECT_EQ(DictionaryOf(w->GetValue("Parent")), g);
    // The name stands on the group alone. A widget with a T of its own would count as a separate
    // field below it.
    EXPECT_EQ(w->GetValue("T"), nullptr);
    auto* ap = DictionaryOf(w->GetValue("AP"));
    for (const char* key : {"N", "D"}) {
      auto* s = DictionaryOf(ap->GetValue(key));
      ASSERT_NE(s, nullptr);
      // The name of the on state is the item's value, and it must match what V and AS hold, or the
      // viewer finds no appearance for the chosen button.
      auto* on = DictionaryOf(s->GetValue(std::string(1, static_cast<char>('S' + i))));
      auto* off = DictionaryOf(s->GetValue("Off"));
      ASSERT_NE(on, nullptr);
      ASSERT_NE(off, nullptr);
      // The on state draws its mark with a font character and so needs the font in its resources;
      // the off state draws no text and has none.
      EXPECT_NE(DictionaryOf(on->GetValue("Resources"))->GetValue("Font"), nullptr);
      EXPECT_EQ(DictionaryOf(off->GetValue("Resources"))->GetValue("Font"), nullptr);
    }
  }
  // Without no-toggle-to-off the group's value is Off.
  Doc d2;
  // The index is still 1, so the flag alone decides whether the choice reaches V. A fresh document
  // keeps this group from joining the first one.
  f.NoToggleToOff = false;
  EXPECT_EQ(NameAt(AddPlacedField(d2.Root(), d2.Page(), f), "V"), "Off");
}

TEST(PlacedFieldTest, ActionsAndDestinations) {
  Doc d;
  TznPDBaseDoc& base = *d.Root().GetBaseDoc();
  TznPlacedAction submit;
  submit.Kind = 11;
  submit.URL = "https://example.org/f";
  // In PDF, 12 is ExportFormat (4) plus GetMethod (8), which sends the fields as an HTML form
  // does, and 32 is XFDF. Plain FDF needs no flag, and the unknown format 7 also ends up with 0.
  struct Case {
    uint8_t Format;
    int64_t Flags;
  } cases[] = {{0, 12}, {1, 0}, {2, 32}, {7, 0}};
  for (const Case& c : cases) {
    submit.SubmitFormat = c.Format;
    auto a = BuildAction(base, d.Page(), submit);
    EXPECT_EQ(NameAt(a.get(), "S"), "SubmitForm");
    EXPECT_EQ(IntAt(a.get(), "Flags"), c.Flags) << int(c.Format);
  }

  TznPlacedAction go;
  go.Kind = 1;
  // Kind 5 is FitR, which takes a whole rectangle. The y values 100 and 200 are measured from the
  // top and become 692 and 592, and the array holds left, bottom, right, top after the page and
  // the name.
  go.Destination.FitKind = 5;
  go.Destination.Places[0] = 10, go.Destination.Places[1] = 100, go.Destination.Places[2] = 200;
  go.Destination.Places[3] = 200;
  auto a = BuildAction(base, d.Page(), go);
  auto* dest = static_cast<TznPDArray*>(a->GetValue("D"));
  ASSERT_NE(dest, nullptr);
  ASSERT_EQ(dest->GetCount(), 6);
  EXPECT_EQ(DictionaryOf(dest->GetItem(0)), d.Page().GetDictionary());
  EXPECT_EQ(static_cast<TznPDName*>(dest->GetItem(1))->GetValue(), "FitR");
  EXPECT_EQ(Numbers(dest).size(), 4u);
  EXPECT_EQ(Numbers(dest), (std::vector<double>{10, 592, 200, 692}));

  // An unknown fit kind gives an empty array rather than a null or an exception, so D is present
  // even then.
  go.Destination.FitKind = 9;
  EXPECT_EQ(static_cast<TznPDArray*>(BuildAction(base, d.Page(), go)->GetValue("D"))->GetCount(), 0);
  TznPlacedAction unknown;
  unknown.Kind = 3;
  EXPECT_EQ(BuildAction(base, d.Page(), unknown)->GetCount(), 1);

  TznPlacedAction uri;
  uri.Kind = 6;
  // The parentheses must come back unchanged from the object's value. Escaping them is a matter of
  // writing the file, not of building the action.
  uri.URI = "https://example.org/(x)";
  // The last argument picks the event: 4 files the action under Fo, the event of gaining focus. A
  // number without an event, such as 10, gives an empty dictionary.
  auto aa = BuildAdditionalActions(base, d.Page(), uri, 4);
  auto* fo = DictionaryOf(aa->GetValue("Fo"));
  ASSERT_NE(fo, nullptr);
  EXPECT_EQ(NameAt(fo, "S"), "URI");
  EXPECT_EQ(static_cast<TznPDString*>(fo->GetValue("URI"))->GetValue(), "https://example.org/(x)");
  EXPECT_EQ(BuildAdditionalActions(base, d.Page(), uri, 10)->GetCount(), 0);
}

TEST(PlacedFieldTest, ButtonsChoicesAndFlags) {
  Doc d;
  TznPlacedField b;
  b.Kind = TznPDFieldKind::PushButton;
  b.Transparent = true;
  b.Rect = {100, 420, 200, 390};
  b.HasAction = true;
  b.Action.Kind = 12;
  TznPDDictionary* pb = AddPlacedField(d.Root(), d.Page(), b);
  EXPECT_EQ(IntAt(pb, "Ff"), 0x10000);
  EXPECT_EQ(NameAt(DictionaryOf(pb->GetValue("A")), "S"), "ResetForm");
  // An empty BG array is PDF's way of saying transparent. The expected 0 differs from the -1 that
  // a missing entry would give.
  EXPECT_EQ(d.Count(DictionaryOf(pb->GetValue("MK")), "BG"), 0);
  EXPECT_EQ(d.Form()->GetValue("NeedAppearances")->IsBoolean(), true);
  EXPECT_TRUE(static_cast<TznPDBoolean*>(d.Form()->GetValue("NeedAppearances"))->GetValue());
  auto* ap = DictionaryOf(pb->GetValue("AP"));
  for (const char* key : {"N", "R", "D"}) EXPECT_NE(DictionaryOf(ap->GetValue(key)), nullptr) << key;

  TznPlacedField c;
  c.Kind = TznPDFieldKind::ComboBox;
  c.Items = {"Red", "Blue", "Green"};
  c.Sorted = true;
  c.Editable = true;
  c.SelectedIndex = 0;
  // With a valid index the combo box takes its value from the sorted items, Blue, Green, Red, and
  // this text is passed over. The multi-select list box below, filled from the same settings, uses
  // the text.
  c.Value = "Typed";
  c.Rect = {100, 320, 250, 300};
  TznPDDictionary* cb = AddPlacedField(d.Root(), d.Page(), c);
  EXPECT_EQ(static_cast<TznPDString*>(cb->GetValue("V"))->GetValue(), "Blue");  // first once sorted
  EXPECT_EQ(IntAt(cb, "Ff"), 0x20000 | 0x80000 | 0x40000);

  c.Kind = TznPDFieldKind::ListBox;
  c.MultiSelect = true;
  TznPDDictionary* lb = AddPlacedField(d.Root(), d.Page(), c);
  EXPECT_EQ(static_cast<TznPDString*>(lb->GetValue("V"))->GetValue(), "Typed");
  // Editable is still set from the combo box, but the Edit bit 0x40000 has no meaning for a list
  // box and is left out. What remains is Sort, 0x80000, and MultiSelect, 0x200000.
  EXPECT_EQ(IntAt(lb, "Ff"), 0x80000 | 0x200000);
  EXPECT_EQ(d.Count(d.Form(), "Fields"), 3);
  EXPECT_EQ(d.Count(d.Page().GetDictionary(), "Annots"), 3);

  TznPlacedField t;
  t.Kind = TznPDFieldKind::Text;
  // Text fields are not built by this function, which answers with null and adds nothing.
  EXPECT_EQ(AddPlacedField(d.Root(), d.Page(), t), nullptr);

  int32_t ff = 0, flags = 0;
  // Read-only (1) and multiline (0x1000) pass for a text field, while the comb bit 0x1000000 is
  // dropped. Of the annotation flags 4 and 2 pass and 0x400 does not, which leaves 6.
  t.FieldFlags = 1 | 0x1000 | 0x1000000;
  t.AnnotFlags = 4 | 2 | 0x400;
  GetFieldFlags(t, ff, flags);
  EXPECT_EQ(ff, 0x1001);
  EXPECT_EQ(flags, 6);
}

TEST(PlacedFieldTest, SignatureLinesAndField) {
  TznSignature s;
  s.Reason = "Approval";
  s.Location = "Here";
  // The time is a count of days whose fraction is the time of day, so .5 is noon.
  s.SigningTime = 45000.5;  // 2023-03-15 12:00 UTC
  // The second argument is a set of bits. 7 gives the bare name, reason and date; 63 adds the
  // location and puts a label before each line.
  EXPECT_EQ(GetSignatureLines(s, 0x07, "Ann"), (std::vector<std::string>{"Ann", "Approval", "20230315120000"}));
  EXPECT_EQ(GetSignatureLines(s, 63, "Ann"),
            (std::vector<std::string>{"Digitally signed by: Ann", "Reason: Approval", "Location: Here",
                                      "Date: 20230315120000"}));

  Doc d;
  TznPlacedField f;
  f.Kind = TznPDFieldKind::Signature;
  f.FieldName = "sig";
  f.Signature = s;
  f.Signature.Name = "Ann";
  f.Font.SetSize(40);  // lowered until the lines fit
  f.Rect = {100, 200, 300, 120};
  TznPDDictionary* sig = AddPlacedField(d.Root(), d.Page(), f);
  EXPECT_EQ(NameAt(sig, "FT"), "Sig");
  EXPECT_EQ(sig->GetValue("V"), nullptr);  // no certificate: nothing to sign
  // The fitted size is written back into the caller's field, so a field used again starts from the
  // smaller font.
  EXPECT_LT(f.Font.GetSize(), 40);
  EXPECT_EQ(DictionaryOf(sig->GetValue("P")), d.Page().GetDictionary());

  // A certificate that cannot be read raises before the document changes.
  Doc bad;
  // The certificate has to be read before the form is created, or a failure would leave a
  // half-made field. The missing AcroForm below shows that order.
  f.Signature.CertificateFile = "/nonexistent/cert.p12";
  EXPECT_ANY_THROW(AddPlacedField(bad.Root(), bad.Page(), f));
  EXPECT_EQ(bad.Form(), nullptr);
}

TEST(PlacedFieldTest, SavedFormChecksAndRenders) {
  if (!testsupport::HaveTool("pdftoppm") || !testsupport::HaveTool("qpdf")) GTEST_SKIP() << "pdftoppm or qpdf missing";
  Doc d;
  TznPlacedField cb;
  cb.Kind = TznPDFieldKind::CheckBox;
  cb.FieldName = "agree";
  cb.Checked = true;
  cb.Font.SetName("ZapfDingbats");
  cb.Font.SetSize(16);
  cb.Rect = {100, 120, 120, 100};
  AddPlacedField(d.Root(), d.Page(), cb);
  TznPlacedField pb;
  pb.Kind = TznPDFieldKind::PushButton;
  pb.FieldName = "go";
  pb.Caption = "Send (now)";
  // A light grey of 0.8 is about 204 of 255, well above the limit of 90 used for counting, so the
  // caption is counted and the button's face is not.
  pb.BackgroundColor[0] = pb.BackgroundColor[1] = pb.BackgroundColor[2] = 0.8;
  pb.Font.SetSize(16);
  pb.Rect = {100, 230, 260, 200};
  AddPlacedField(d.Root(), d.Page(), pb);
  TznPlacedField ch;
  ch.Kind = TznPDFieldKind::ComboBox;
  ch.FieldName = "colour";
  ch.Items = {"Green", "Red"};
  ch.SelectedIndex = 0;
  ch.Font.SetSize(16);
  ch.Rect = {100, 330, 260, 300};
  AddPlacedField(d.Root(), d.Page(), ch);

  TznPlacedField rb;
  rb.Kind = TznPDFieldKind::RadioButton;
  rb.FieldName = "size";
  rb.Font.SetName("ZapfDingbats");
  rb.Font.SetSize(14);
  rb.CheckStyle = TznPDCheckStyle::Circle;
  rb.NoToggleToOff = true;
  rb.SelectedIndex = 1;
  for (int i = 0; i < 2; ++i) {
    TznPlacedRadioItem item;
    item.Value = i == 0 ? "Small" : "Large";
    item.Rect = {100.0 + 40 * i, 400, 118.0 + 40 * i, 418};
    rb.RadioItems.push_back(item);
  }
  AddPlacedField(d.Root(), d.Page(), rb);
  TznPlacedField sg;
  sg.Kind = TznPDFieldKind::Signature;
  sg.FieldName = "sig";
  sg.Signature.Name = "Ann";
  sg.Signature.Reason = "Approved";
  sg.Font.SetSize(12);
  sg.Rect = {300, 100, 500, 160};
  AddPlacedField(d.Root(), d.Page(), sg);

  const auto dir = std::filesystem::temp_directory_path() / ("placed_fields_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string pdf = (dir / "form.pdf").string();
  d.D.SaveToFile(pdf);
  EXPECT_EQ(testsupport::RunCommand("qpdf --check " + testsupport::Quote(pdf) + " >/dev/null 2>&1").status, 0);
  const auto json = testsupport::RunCommand("qpdf --json --json-key=acroform " + testsupport::Quote(pdf));
  for (const char* name : {"\"agree\"", "\"go\"", "\"colour\"", "\"size\"", "\"sig\""})
    EXPECT_NE(json.out.find(name), std::string::npos) << name;
  const auto txt = testsupport::RunCommand("pdftotext -q " + testsupport::Quote(pdf) + " -");
  // Unlike the two tools required at the top, pdftotext is optional, and these checks are passed
  // over when it does not run.
  if (txt.status == 0) {
    EXPECT_NE(txt.out.find("Send (now)"), std::string::npos) << txt.out;
    EXPECT_NE(txt.out.find("Green"), std::string::npos) << txt.out;
    EXPECT_NE(txt.out.find("Reason: Approved"), std::string::npos) << txt.out;
  }

  const std::string base = (dir / "page").string();
  // At 72 dots per inch one pixel is one point, so the field rectangles given above can be used as
  // pixel positions.
  ASSERT_EQ(testsupport::RunCommand("pdftoppm -q -r 72 -singlefile " + testsupport::Quote(pdf) + " " +
                                    testsupport::Quote(base))
                .status,
            0);
  std::ifstream in(base + ".ppm", std::ios::binary);
  std::string magic;
  int w = 0, h = 0, maxval = 0;
  in >> magic >> w >> h >> maxval;
  // One whitespace byte separates the header from the pixels. Left unread, it would shift all the
  // colour values by one byte.
  in.get();
  const std::string px((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The picture is already in memory, so the files can go before the checks that may stop the
  // test. Setting the variable keeps them for a look.
  if (!std::getenv("KEEP_PLACED_FIELDS")) std::filesystem::remove_all(dir);
  // Three bytes a pixel are expected, and the size must be right before the counting below indexes
  // into the data.
  ASSERT_EQ(px.size(), size_t(w) * h * 3);
  // Dark pixels inside a box given top-down in points, its frame left out.
  auto inked = [&](int x1, int y1, int x2, int y2) {
    int count = 0;
    // Three pixels are left out on every side, so a box from 100 to 120 is counted from 103 to 116
    // and its border is not taken for a mark.
    for (int y = y1 + 3; y < y2 - 3; ++y)
      for (int x = x1 + 3; x < x2 - 3; ++x) {
        const auto* p = reinterpret_cast<const unsigned char*>(&px[(size_t(y) * w + x) * 3]);
        if (p[0] < 90 && p[1] < 90 && p[2] < 90) ++count;
      }
    return count;
  };
  EXPECT_GT(inked(100, 100, 120, 120), 5);    // the check mark
  EXPECT_GT(inked(104, 204, 256, 226), 20);   // the caption
  EXPECT_GT(inked(100, 300, 260, 330), 20);   // the chosen item
  EXPECT_GT(inked(140, 400, 158, 418), 5);    // the chosen radio button
  EXPECT_EQ(inked(100, 400, 118, 418), 0);    // the other one stays empty
  EXPECT_GT(inked(300, 100, 500, 160), 5);    // the signature's lines
  EXPECT_EQ(inked(300, 400, 600, 700), 0);    // nothing elsewhere
}

TEST(PlacedFieldTest, ComponentFacadeConvertsOnceAndPlacesEveryKind) {
  Doc d;
  d.D.MeasurementUnit = muPixels;
  TznPDFFormField cb(TznPDFieldKind::CheckBox);
  cb.SetFieldName("ok");
  cb.SetRect(96, 96, 192, 144);
  cb.SetBackgroundColor(0x0000FF);  // red
  // This is a reference into the field, so what is set through it lands in the model field at
  // once, still in the unit the caller uses.
  TznBorderAttribute& border = cb.GetBorderAttribute();
  border.SetWidth(4);
  border.SetStyle(1);
  EXPECT_EQ(cb.ModelField.BorderWidth, 4);
  // Adding the field converts its measures by 72 / 96: left 96 becomes 72, right 192 becomes 144
  // and the border's 4 becomes 3. GetRect converts back to pixels, while the border's width reads
  // in points.
  d.D.AddFormField(&cb, 1);
  // Pixels at 96 dpi became points; read back in pixels; a second
  // conversion changes nothing.
  EXPECT_EQ(cb.ModelField.Rect.Left, 72);
  EXPECT_EQ(cb.ModelField.Rect.Right, 144);
  EXPECT_EQ(cb.GetRect().Right, 192);
  EXPECT_EQ(border.GetWidth(), 3);
  // The field has to remember that it was converted. A second pass would otherwise turn 72 into 54
  // and shrink the field further with each call.
  cb.ApplyMeasurementUnit(muPixels);
  EXPECT_EQ(cb.ModelField.Rect.Left, 72);
  TznPDDictionary* placed = DictionaryOf(static_cast<TznPDArray*>(d.Form()->GetValue("Fields"))->GetItem(0));
  ASSERT_NE(placed, nullptr);
  EXPECT_EQ(NameAt(DictionaryOf(placed->GetValue("BS")), "S"), "D");
  // The colour keeps red in its lowest byte, so 0x0000FF becomes the components 1, 0, 0.
  EXPECT_EQ(Numbers(DictionaryOf(placed->GetValue("MK"))->GetValue("BG")), (std::vector<double>{1, 0, 0}));

  TznPDFFormField text(TznPDFieldKind::Text);
  text.SetFieldName("name");
  text.SetValue("Jo");
  text.SetRect(96, 200, 300, 230);
  // The component accepts a text field although AddPlacedField returns null for that kind, so such
  // a field takes another way into the same Fields array.
  d.D.AddFormField(&text, 1);
  EXPECT_EQ(d.Count(d.Form(), "Fields"), 2);
  auto* second = DictionaryOf(static_cast<TznPDArray*>(d.Form()->GetValue("Fields"))->GetItem(1));
  EXPECT_EQ(NameAt(second, "FT"), "Tx");

  TznPDFFormField other(TznPDFieldKind::ListBox);
  // The document has one page, and a page number beyond it raises an exception instead of being
  // ignored.
  EXPECT_THROW(d.D.AddFormField(&other, 2), std::exception);
  // A border that belongs to no field has to hold its width itself, as there is no model field
  // behind it.
  TznBorderAttribute loose;
  loose.SetWidth(7);
  EXPECT_EQ(loose.GetWidth(), 7);
}

}  // namespace
