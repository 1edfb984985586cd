// Appearance streams of form fields: the content drawn per kind, the stream
// dictionaries, and values set on fields of a page, rendered.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include "PDFieldAppearance.h"
#include "PDFont.h"
#include "PDFormField.h"
#include "PDPage.h"
#include "model_fixture.h"
#include "testing/TestSupport.h"

namespace {

using namespace toolkit;

bool Has(const std::string& Text, const std::string& Part) { return Text.find(Part) != std::string::npos; }

// A missing entry or a non-stream gives "?", so a comparison with an empty string passes only when
// a stream exists and has no content.
std::string StreamText(TznPDBaseObject* O) {
  if (!O || !O->IsStream()) return "?";
  return StreamBytes(static_cast<TznPDStream*>(O));
}

TznPDDictionary* D(TznPDBaseObject* O) { return DictionaryOf(O); }

// One input object is reused for each kind, so a field set for an earlier kind stays in force
// until it is set again. The second argument of AppearanceContent picks the state to draw.
TEST(FieldAppearanceTest, ContentPerKind) {
  TznAppearanceInput in;
  in.FontName = "F1";
  in.FontSize = 12;

  in.Kind = TznPDFieldKind::PushButton;
  in.W = 100;
  in.H = 20;
  in.Text = "Go";
  std::string button = AppearanceContent(in, 0);
  // rfind with position 0 is a prefix test. For a box of 100 by 20 the border rectangle is inset
  // by 1 (1 1 98 18), and the bevel runs between an outer edge at 2 and an inner edge at 4.
  EXPECT_EQ(button.rfind("1 1 1 rg 0 0 100 20 re f 0 0 0 RG 0 w 1 1 98 18 re s 1 g 2 2 m 2 18 l 98 18 l 96 16 l 4 16 l 4 4 l f", 0), 0u)
      << button;
  // The caption is clipped to the area inside the bevel: 100 - 2 * 4 = 92 wide and 20 - 2 * 4 = 12
  // high. It is set at 9 although FontSize is 12.
  EXPECT_TRUE(Has(button, "q 4 4 92 12 re W n BT /F1 9 Tf ")) << button;

  // A black background is drawn as set, under the bevels.
  in.Background.Kind = TznPDColorKind::RGB;
  EXPECT_EQ(AppearanceContent(in, 0).rfind("0 0 0 rg 0 0 100 20 re f", 0), 0u);
  // The kind goes back to None, or the white fill expected for the text field below would come out
  // black.
  in.Background.Kind = TznPDColorKind::None;

  in.Kind = TznPDFieldKind::Text;
  in.Text = "abc";
  const std::string single = AppearanceContent(in, 1);
  EXPECT_EQ(single.rfind("1 1 1 rg 0 0 100 20 re f 1 1 1 RG", 0), 0u) << single;
  // The pieces are matched as exact text, so the two blanks before the offset count. The colour
  // has four decimals, while the coordinates are written in their short form.
  EXPECT_TRUE(Has(single, "0.0000 0.0000 0.0000 rg  2 6 Td (abc) Tj ET Q EMC")) << single;

  // A CR LF pair is one line break: the output has a single T* between the two strings and no
  // blank line. T* moves down by the leading, which 12 TL sets to the font size.
  in.Text = "one\r\ntwo";
  const std::string multi = AppearanceContent(in, 0);
  EXPECT_TRUE(Has(multi, "12 TL  2 6 TD (one) Tj T* (two) Tj ET Q EMC")) << multi;

  in.Kind = TznPDFieldKind::CheckBox;
  in.CheckCode = CheckStyleCode(TznPDCheckStyle::Star);
  EXPECT_TRUE(Has(AppearanceContent(in, 0), "1 0 0 1 0.77 1.405 Tm (H) Tj ET Q"));
  EXPECT_FALSE(Has(AppearanceContent(in, 1), "Tj"));
  EXPECT_EQ(AppearanceContent(in, 2), "");

  in.Kind = TznPDFieldKind::ComboBox;
  in.Text = "x";
  // The colour holds four components, of which an RGB background uses the first three; the
  // trailing 0 does not reach the rg operator.
  in.Background = {TznPDColorKind::RGB, {1, 0.5, 0.25, 0}};
  EXPECT_EQ(AppearanceContent(in, 0).rfind("1 0.5 0.25 rg 0 0 100 20 re f", 0), 0u);

  // Parentheses and backslashes in values and captions stay inside the string.
  for (auto kind : {TznPDFieldKind::Text, TznPDFieldKind::PushButton, TznPDFieldKind::ListBox}) {
    in.Kind = kind;
    // The value is a(b)\c) once the C++ escapes are resolved. Each parenthesis and the backslash
    // gain a backslash in the stream, the balanced pair included, which gives (a\(b\)\\c\)).
    in.Text = "a(b)\\c)";
    EXPECT_TRUE(Has(AppearanceContent(in, 1), "(a\\(b\\)\\\\c\\)) Tj")) << AppearanceContent(in, 1);
  }
}

TEST(FieldAppearanceTest, NumbersRectsAndDefaultAppearance) {
  EXPECT_EQ(AppearanceNumber(98), "98");
  // As a double the sum is 0.30000000000000004; the number must be written in its rounded short
  // form, or the tail would end up in the stream.
  EXPECT_EQ(AppearanceNumber(0.1 + 0.2), "0.3");
  EXPECT_EQ(AppearanceNumber(-2.5), "-2.5");
  // Negative zero loses its sign, so no "-0" is written.
  EXPECT_EQ(AppearanceNumber(-0.0), "0");

  TznPDRect out;
  const auto r = TznPDRect::CreateFromValues(10, 20, 30, 120);
  // The rectangle is 20 wide and 100 high. After the quarter turn it is 100 wide and 20 high, with
  // the left edge kept at 10.
  RotateRect(*r, TznPDWidgetRotation::R90, out);
  EXPECT_EQ(out.GetLeft(), 10);
  EXPECT_EQ(out.GetBottom(), 0);
  EXPECT_EQ(out.GetRight(), 110);
  EXPECT_EQ(out.GetTop(), 20);
  // The matrix sends (x, y) to (20 - y, x), so the upright 100 by 20 box lands on 0..20 by 0..100:
  // (100, 0) goes to (20, 100) and (0, 20) to the origin.
  EXPECT_EQ(AppearanceMatrix(TznPDWidgetRotation::R90, 100, 20), "0 1 -1 0 20 0");
  // Here (x, y) goes to (y, 100 - x), so the origin lands at (0, 100). The shift by 100 keeps the
  // turned box at positive coordinates.
  EXPECT_EQ(AppearanceMatrix(TznPDWidgetRotation::R270, 100, 20), "0 -1 1 0 0 100");

  TznFont f;
  // No dictionary is passed, so the font must be found from the name Helv alone.
  ApplyDefaultAppearance("/Helv 12 Tf 0 0 1 rg", nullptr, f);
  EXPECT_EQ(f.GetName(), "Helvetica");
  EXPECT_EQ(f.GetSize(), 12);
  // Blue sits in the highest of the three colour bytes and red in the lowest, so 0 0 1 rg reads as
  // 0xFF0000.
  EXPECT_EQ(f.GetColor(), 0xFF0000u);
  TznFont g;
  // The colour comes before the font this time, and both must still be picked up. With the name
  // unresolved the face is Arial, and the size 0 is kept as it stands.
  ApplyDefaultAppearance("0.5 g /Zz 0 Tf", nullptr, g);
  EXPECT_EQ(g.GetName(), "Arial");
  EXPECT_EQ(g.GetSize(), 0);
  // Gray 0.5 * 255 = 127.5 is rounded up to 128, which is 0x80 in each of the three bytes.
  EXPECT_EQ(g.GetColor(), 0x808080u);
}

// A page with an AcroForm: a text field, a rotated text field, a check box
// with its own on state, a combo box, a push button and a radio group.
std::string FormPdf() {
  // The tests address fields by these object numbers. The field flags choose the kind: 131072 is a
  // combo box, 65536 a push button, and 49152 = 32768 + 16384 a radio group that may not be
  // switched off. Object 11 is one empty form stream shared by the check box and the radio item,
  // so an appearance that was left alone can be recognised by its number.
  return model_test::BuildPdf(
      {{1, "<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>"},
       {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
       {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [5 0 R 6 0 R 7 0 R 8 0 R 9 0 R 12 0 R] >>"},
       {4, "<< /Fields [5 0 R 6 0 R 7 0 R 8 0 R 9 0 R 10 0 R] /DA (/Helv 0 Tf 0 g) "
           "/DR << /Font << /Helv 20 0 R >> >> >>"},
       {5, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /Rect [100 700 300 724] /P 3 0 R "
           "/DA (/Helv 14 Tf 0 0 1 rg) /MK << /BC [0 0 0] >> >>"},
       {6, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (turned) /Rect [400 500 420 600] /P 3 0 R "
           "/MK << /R 90 >> >>"},
       {7, "<< /Type /Annot /Subtype /Widget /FT /Btn /T (ok) /Rect [100 600 120 620] /P 3 0 R "
           "/MK << /CA (8) >> /AP << /N << /Sure 11 0 R /Off 11 0 R >> >> /AS /Off >>"},
       {8, "<< /Type /Annot /Subtype /Widget /FT /Ch /Ff 131072 /T (pick) /Opt [(Red) (Green)] "
           "/Rect [100 500 250 520] /P 3 0 R >>"},
       {9, "<< /Type /Annot /Subtype /Widget /FT /Btn /Ff 65536 /T (send) /Rect [100 400 200 430] /P 3 0 R "
           "/MK << /CA (Send) /BG [0.9 0.9 0.9] >> >>"},
       {10, "<< /FT /Btn /Ff 49152 /T (r) /Kids [12 0 R] >>"},
       {11, model_test::StreamObject("/Subtype /Form /BBox [0 0 20 20]", "")},
       {12, "<< /Type /Annot /Subtype /Widget /Parent 10 0 R /Rect [300 400 320 420] /P 3 0 R "
            "/AP << /N << /a 11 0 R /Off 11 0 R >> >> /AS /Off >>"},
       {20, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}});
}

// Each call makes a new field object over a dictionary that belongs to the model, so what SetValue
// writes can be read back through M.Dict. A gtest ASSERT needs a void function, hence the EXPECT
// here; a null pointer still reaches the caller.
std::unique_ptr<TznPDFormField> Field(model_test::Model& M, int Num) {
  auto f = CreateFormField(M.Doc.get(), M.Dict(Num), M.Doc->GetPage(1));
  EXPECT_NE(f, nullptr);
  return f;
}

TEST(FieldAppearanceTest, SetValueRebuildsTheAppearance) {
  model_test::Model m(FormPdf());

  auto text = Field(m, 5);
  EXPECT_EQ(text->GetFont().GetName(), "Helvetica");
  EXPECT_EQ(text->GetFont().GetSize(), 14);
  ASSERT_TRUE(text->SetValue("Hi (there) \\ ok"));
  TznPDDictionary* ap = D(m.Dict(5)->GetValue("AP"));
  ASSERT_NE(ap, nullptr);
  TznPDBaseObject* n = ap->GetValue("N");
  const std::string content = StreamText(n);
  EXPECT_TRUE(Has(content, "(Hi \\(there\\) \\\\ ok) Tj")) << content;
  // Size and colour come from the field's own DA (14 Tf, 0 0 1 rg) and not from the form's, which
  // has size 0 and black.
  EXPECT_TRUE(Has(content, " 14 Tf 0.0000 0.0000 1.0000 rg  2 8 Td")) << content;
  TznPDDictionary* sd = D(n);
  EXPECT_TRUE(sd->GetValue("Subtype")->IsNameEqual("Form"));
  // The stream's font is its own resource and the page's.
  TznPDDictionary* fonts = D(D(sd->GetValue("Resources"))->GetValue("Font"));
  ASSERT_NE(fonts, nullptr);
  ASSERT_EQ(fonts->GetCount(), 1);
  // The resource name is chosen by the library, so it is read from the stream's Font dictionary
  // and then looked for in the content and among the page's fonts.
  const std::string fontName = fonts->GetKey(0);
  EXPECT_TRUE(Has(content, "/" + fontName + " 14 Tf"));
  TznPDDictionary* pageFonts = D(D(m.Dict(3)->GetValue("Resources"))->GetValue("Font"));
  ASSERT_NE(pageFonts, nullptr);
  EXPECT_NE(pageFonts->GetValue(fontName), nullptr);
  // Setting it again uses the same font: no second resource or program.
  const int32_t fontCount = pageFonts->GetCount();
  ASSERT_TRUE(text->SetValue("again"));
  EXPECT_EQ(pageFonts->GetCount(), fontCount);
  // The appearance is looked up again from the field, because the second SetValue writes it anew
  // and the pointers fetched before need not lead to the current stream.
  EXPECT_TRUE(Has(StreamText(D(m.Dict(5)->GetValue("AP"))->GetValue("N")), "/" + fontName + " 14 Tf"));

  // A widget turned by a quarter: the box is the rotated one.
  auto turned = Field(m, 6);
  ASSERT_TRUE(turned->SetValue("up"));
  TznPDDictionary* td = D(D(m.Dict(6)->GetValue("AP"))->GetValue("N"));
  // The items are written through AppearanceNumber, so a box or matrix can be compared as one
  // string whatever numeric type its items have. The argument must be an array, as the cast is
  // unchecked.
  auto nums = [](TznPDBaseObject* A) {
    std::string out;
    auto* a = static_cast<TznPDArray*>(A);
    for (int32_t i = 0; i < a->GetCount(); ++i) {
      double v = 0;
      NumberValue(a->GetItem(i), v);
      out += (i ? " " : "") + AppearanceNumber(v);
    }
    return out;
  };
  // The field's Rect is 20 wide and 100 high, and /R 90 swaps the sides for the box. The matrix
  // then turns the 100 by 20 drawing back into the upright rectangle.
  EXPECT_EQ(nums(td->GetValue("BBox")), "0 0 100 20");
  EXPECT_EQ(nums(td->GetValue("Matrix")), "0 1 -1 0 20 0");

  // The check box keeps its own on-state name: V, AS and the states agree.
  auto box = Field(m, 7);
  // The value is given in lower case while the file's state is Sure. The file's spelling has to
  // win, since AS selects a state by its exact name.
  ASSERT_TRUE(box->SetValue("sure"));
  TznPDDictionary* bap = D(m.Dict(7)->GetValue("AP"));
  TznPDDictionary* bn = D(bap->GetValue("N"));
  ASSERT_NE(bn, nullptr);
  EXPECT_NE(bn->GetValue("Sure"), nullptr);
  EXPECT_NE(bn->GetValue("Off"), nullptr);
  EXPECT_TRUE(m.Dict(7)->GetValue("AS")->IsNameEqual("Sure"));
  // Object 11 had no content, so finding the code from /CA (8) shows that a new stream was written
  // under the old state name.
  EXPECT_TRUE(Has(StreamText(bn->GetValue("Sure")), "(8) Tj"));
  // D has to be present as a stream with no content; a missing entry would read as "?".
  EXPECT_EQ(StreamText(bap->GetValue("D")), "");
  ASSERT_TRUE(box->SetValue("Off"));
  EXPECT_TRUE(m.Dict(7)->GetValue("AS")->IsNameEqual("Off"));

  auto combo = Field(m, 8);
  ASSERT_TRUE(combo->SetValue("Green"));
  // Only the end of the text matrix is compared, which fixes the vertical offset at 4.59 and
  // leaves the horizontal one open.
  EXPECT_TRUE(Has(StreamText(D(m.Dict(8)->GetValue("AP"))->GetValue("N")), "4.59 Tm (Green) Tj"));

  // The push button gets its three states from its captions.
  auto button = Field(m, 9);
  // The value x is not what gets drawn; the call serves to rebuild the appearances from the
  // captions in MK.
  ASSERT_TRUE(button->SetValue("x"));
  TznPDDictionary* pap = D(m.Dict(9)->GetValue("AP"));
  for (const char* k : {"N", "R", "D"}) EXPECT_NE(pap->GetValue(k), nullptr) << k;
  EXPECT_TRUE(Has(StreamText(pap->GetValue("N")), "0.9 0.9 0.9 rg"));

  // Radio items keep the appearances they have.
  auto radio = Field(m, 10);
  ASSERT_TRUE(radio->SetValue("a"));
  // The state must still lead to object 11. This is the opposite of the check box above, whose
  // streams are rewritten.
  EXPECT_EQ(D(D(m.Dict(12)->GetValue("AP"))->GetValue("N"))->GetValue("a")->GetObjNum(), 11);
}

// The dictionary has no P entry and no page is passed, so no new appearance is built. The old one
// has to go, or it would keep showing the earlier value.
TEST(FieldAppearanceTest, FieldWithoutPageDropsTheAppearance) {
  model_test::Model m(model_test::OnePagePdf(
      {{4, "<< /FT /Tx /T (t) /Rect [0 0 50 20] /AP << /N 5 0 R >> >>"}, {5, model_test::StreamObject("", "")}}));
  auto f = CreateFormField(m.Doc.get(), m.Dict(4), nullptr);
  ASSERT_TRUE(f->SetValue("v"));
  EXPECT_EQ(m.Dict(4)->GetValue("AP"), nullptr);
}

TEST(FieldAppearanceTest, ValuesAreDrawnInsideTheirWidgets) {
  // pdftotext is not asked for here; its result further down counts only when it ran with success.
  if (!testsupport::HaveTool("pdftoppm") || !testsupport::HaveTool("qpdf")) GTEST_SKIP() << "pdftoppm or qpdf missing";
  model_test::Model m(FormPdf());
  // These field objects live only until the end of their statement; the values and appearances
  // stay in the model's dictionaries. The push button is kept in a variable because it is used
  // once more before saving.
  ASSERT_TRUE(Field(m, 5)->SetValue("WWW (x) \\ WWW"));
  ASSERT_TRUE(Field(m, 7)->SetValue("Sure"));
  ASSERT_TRUE(Field(m, 8)->SetValue("Green"));
  auto button = Field(m, 9);
  ASSERT_TRUE(button->SetValue(""));
  // Viewers then draw the streams written here rather than their own.
  button->SetNeedAppearances(false);
  const std::string saved = m.Save();
  // The process id in the name keeps test runs going on at the same time out of each other's
  // files.
  const auto dir = std::filesystem::temp_directory_path() / ("field_ap_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string pdf = (dir / "form.pdf").string();
  // The temporary stream is closed at the end of the statement, so the whole file is on disk
  // before qpdf opens it.
  std::ofstream(pdf, std::ios::binary) << saved;
  EXPECT_EQ(testsupport::RunCommand("qpdf --check " + testsupport::Quote(pdf) + " >/dev/null 2>&1").status, 0);

  // pdftotext sees the value with its parentheses and backslash intact.
  const auto txt = testsupport::RunCommand("pdftotext -q " + testsupport::Quote(pdf) + " -");
  if (txt.status == 0) EXPECT_TRUE(Has(txt.out, "WWW (x) \\ WWW")) << txt.out;

  const std::string base = (dir / "page").string();
  // At 72 dpi one pixel is one point, so the Rect values can be used as pixel positions. With
  // -singlefile the output name is the base plus .ppm, without a page number.
  ASSERT_EQ(testsupport::RunCommand("pdftoppm -q -r 72 -singlefile " + testsupport::Quote(pdf) + " " +
                                    testsupport::Quote(base))
                .status,
            0);
  std::ifstream f(base + ".ppm", std::ios::binary);
  std::string magic;
  int w = 0, h = 0, maxval = 0;
  f >> magic >> w >> h >> maxval;
  // Exactly one whitespace byte separates the header from the pixels. Without this call it would
  // be read as the first colour byte and shift all the others.
  f.get();
  // istreambuf_iterator reads raw bytes; formatted reading with >> would drop pixel bytes that
  // happen to equal whitespace.
  const std::string px((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // Setting KEEP_FIELD_AP in the environment keeps the PDF and the image for inspection. The
  // removal has to follow the reading of the pixels.
  if (!std::getenv("KEEP_FIELD_AP")) std::filesystem::remove_all(dir);
  // There are three bytes per pixel. This must hold before the lambda below indexes into the
  // buffer.
  ASSERT_EQ(px.size(), size_t(w) * h * 3);
  // Inked pixels (dark, or blue for the text field) inside a box of page
  // points, leaving the frame's edge out.
  auto inked = [&](int x1, int y1, int x2, int y2, bool blue) {
    int count = 0;
    for (int y = h - y2 + 3; y < h - y1 - 3; ++y)
      for (int x = x1 + 3; x < x2 - 3; ++x) {
        const auto* p = reinterpret_cast<const unsigned char*>(&px[(size_t(y) * w + x) * 3]);
        // White paper has all channels at 255 and fails both tests through its red value. The
        // button's 0.9 gray, about 230, is not dark enough to count either.
        if (blue ? (p[2] > 150 && p[0] < 100) : (p[0] < 100 && p[1] < 100 && p[2] < 100)) ++count;
      }
    return count;
  };
  // The counts are lower bounds, because the number of inked pixels varies with the font and the
  // smoothing the renderer uses.
  EXPECT_GT(inked(100, 700, 300, 724, true), 40);   // the text value in blue
  EXPECT_GT(inked(100, 600, 120, 620, false), 10);  // the cross
  EXPECT_GT(inked(100, 500, 250, 520, false), 20);  // the chosen item
  EXPECT_GT(inked(100, 400, 200, 430, false), 20);  // the caption
  // This box overlaps none of the Rects in FormPdf, so an exact zero can be asked for.
  EXPECT_EQ(inked(350, 650, 550, 700, false), 0);   // nothing outside the widgets
}

}  // namespace
