// Object layers of the page editor: placing and sizing by kind, drawing
// (opacity, keyed-out text and rectangle insides, pictures, notes, stamps),
// picking with the zoom's tolerance, moving, resizing and deleting with the
// mouse, the window's reset messages, and choosing a picture.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>

#include <QCoreApplication>
#include <QMouseEvent>
#include <QWidget>

#include "app/editor/PDFApplyUnit.h"
#include "app/editor/PDFViewLayers.h"
#include "engine/render/CorvanePageRender.h"
#include "testing/TestSupport.h"
#include "app/foundation/VoUtilsServices.h"
#include "app/foundation/VoUtilsUnit.h"
#include "platform/PlatDialogs.h"
#include "platform/PlatImageProc.h"
#include "platform/PlatText.h"

using namespace app;
using plat::TColor;

namespace {

constexpr TColor kRed = plat::RGBColor(255, 0, 0);
constexpr TColor kGreen = plat::RGBColor(0, 128, 0);
constexpr TColor kYellow = plat::RGBColor(255, 255, 0);

// Writes the applied one-page document to File and releases both streams.
void WriteAndRelease(TPDFMemoryStream* Pdf, TBMPMemoryStream* Bmp, const std::string& File) {
  std::string bytes(static_cast<size_t>(Pdf->Size()), '\0');
  Pdf->SetPosition(0);
  Pdf->Read(bytes.data(), static_cast<int32_t>(bytes.size()));
  std::ofstream(File, std::ios::binary) << bytes;
  TVoMemoryStream::Release(Pdf);
  TVoMemoryStream::Release(Bmp);
}

// A PNG of one colour and one alpha, W x H.
void WritePNG(const std::string& Path, int32_t W, int32_t H, TColor C, uint8_t A) {
  plat::TBitmap b(W, H, plat::pf32bit);
  for (int32_t y = 0; y < H; ++y) {
    uint8_t* p = b.ScanLine(y);
    for (int32_t x = 0; x < W; ++x) {
      p[4 * x] = plat::GetBValue(C);
      p[4 * x + 1] = plat::GetGValue(C);
      p[4 * x + 2] = plat::GetRValue(C);
      p[4 * x + 3] = A;
    }
  }
  b.AlphaFormat = plat::afDefined;
  plat::imageproc::SavePNG(b, plat::Utf8ToUtf16(Path), true);
}

struct LayersFixture : testing::Test {
  std::string dir;
  plat::TForm form{nullptr};
  plat::TLayeredView* view = new plat::TLayeredView(&form);
  std::unique_ptr<TViewLayers> layers;

  void SetUp() override {
    char tmpl[] = "/tmp/editor_layers_XXXXXX";
    dir = std::string(mkdtemp(tmpl)) + "/";
    TempFolder = dir;
    ImagesFolder = dir;
    FactorScreenTo300 = 300.0 / 96;
    Factor300ToScreen = 96.0 / 300;
    // The note icon: 20 x 24, transparent left half, opaque black right half.
    plat::TBitmap note(20, 24, plat::pf32bit);
    for (int32_t y = 0; y < 24; ++y)
      for (int32_t x = 0; x < 20; ++x) {
        uint8_t* p = note.ScanLine(y) + 4 * x;
        p[0] = p[1] = p[2] = 0;
        p[3] = x < 10 ? 0 : 255;
      }
    plat::imageproc::SavePNG(note, plat::Utf8ToUtf16(dir + "ZRV_Note.png"), true);
    ReadNotePictureSize(plat::Utf8ToUtf16(dir));

    form.SetBounds(0, 0, 640, 840);
    view->SetParent(&form);
    view->SetBounds(0, 0, 600, 800);
    // An A4 page picture at 300 dpi, fixed like the editor's.
    plat::TLayer& page = view->Layers(0);
    page.SetSize(2480, 3508);
    page.Bitmap.Fill(plat::clWhite);
    page.Selectable = false;
    view->Fit();
    layers = std::make_unique<TViewLayers>(*view, form);
    form.Show();
    plat::Application()->WaitIdle();
  }
  void TearDown() override {
    layers.reset();
    std::filesystem::remove_all(dir);
  }

  std::unique_ptr<TDataProperties> Mark(const std::string& File, int16_t Ratio, double Aspect, uint8_t Alpha = 0) {
    auto p = std::make_unique<TDataProperties>(dkMark);
    *p->AsMark() = {File, Alpha, Ratio, Aspect};
    return p;
  }
  std::unique_ptr<TDataProperties> Rect(TColor Fill, int32_t PenWidth = 100, uint8_t Alpha = 0) {
    auto p = std::make_unique<TDataProperties>(dkRect);
    TPropRect& r = *p->AsRect();
    r.PenWidth = PenWidth;
    r.BorderColor = kRed;
    r.FillColor = Fill;
    r.Alpha = Alpha;
    return p;
  }
  std::unique_ptr<TDataProperties> Text(const std::u16string& Content, uint8_t Alpha = 0) {
    auto p = std::make_unique<TDataProperties>(dkText);
    TPropText& t = *p->AsText();
    t.Name = "DejaVu Sans";
    t.Size = 12;
    t.Color = kGreen;
    t.Content = Content;
    t.Alpha = Alpha;
    return p;
  }
  plat::TLayer& Top() { return view->Layers(view->LayersCount() - 1); }

  void Mouse(QEvent::Type type, int x, int y, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QWidget* w = view->Widget();
    const QPointF local(x, y);
    QMouseEvent e(type, local, w->mapToGlobal(local.toPoint()), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
  }
  void Drag(int x0, int y0, int x1, int y1, Qt::MouseButton b = Qt::LeftButton) {
    Mouse(QEvent::MouseButtonPress, x0, y0, b, b);
    for (int i = 1; i <= 4; ++i)
      Mouse(QEvent::MouseMove, x0 + (x1 - x0) * i / 4, y0 + (y1 - y0) * i / 4, Qt::NoButton, b);
    Mouse(QEvent::MouseButtonRelease, x1, y1, b, Qt::NoButton);
  }
  // The view point of a page-picture point.
  int SX(int32_t X) { return view->XBmp2Scr(X); }
  int SY(int32_t Y) { return view->YBmp2Scr(Y); }
};

TEST(ObjectLayerRules, OpacityAndPercentBoxes) {
  const struct {
    int32_t alpha;
    uint8_t opacity;
  } opacities[] = {{20, 204}, {0, 255}, {50, 128}, {80, 51}, {100, 0}, {250, 0}};
  for (const auto& c : opacities) EXPECT_EQ(ObjectOpacity(c.alpha), c.opacity) << c.alpha;
  const struct {
    const char* in;
    const char* out;
  } boxes[] = {{"35", "35"}, {"35%", "35"}, {"250", "100"}, {"-5", "0"}, {"", "0"}, {"x", "0"}, {"1 0", "10"}};
  for (const auto& c : boxes) EXPECT_EQ(CheckIntegerNumberBounds(c.in), c.out) << c.in;
  EXPECT_EQ(InverseColor(kRed), plat::RGBColor(0, 255, 255));
  EXPECT_EQ(ContentLines(u"a\r\nb\nc\rd"), (std::vector<std::u16string>{u"a", u"b", u"c", u"d"}));

  // A partner stamp with a date format shows its description's date.
  TDataProperties stamp(dkStamp);
  stamp.AsStamp()->Title = u"Paid";
  THmvPDFTool tool;
  tool.DateFormat = "dd/mm/yyyy";
  tool.DateTime = 45356.5;
  stamp.Tool = &tool;
  EXPECT_EQ(StampText(stamp), u"Paid");  // not a partner's
  stamp.Origin = doPartner;
  EXPECT_EQ(StampText(stamp), u"Paid 05/03/2024");
  tool.DateFormat.clear();
  EXPECT_EQ(StampText(stamp), u"Paid");
}

TEST_F(LayersFixture, PlacedObjectsAreSizedByKindCentredInTheVisiblePartAndSelected) {
  const std::string pic = dir + "p.png";
  WritePNG(pic, 40, 20, kRed, 255);
  ASSERT_TRUE(layers->PlaceDataObject(Mark(pic, 10, 0.5)));
  // 10 % of a 2480-pixel page: 248 x 124, in the middle of the fitted view.
  EXPECT_EQ(Top().Bounds(), plat::Rect(1116, 1692, 1116 + 248, 1692 + 124));
  EXPECT_EQ(layers->SelectedLayer, 1);
  EXPECT_TRUE(layers->LayerSelected);
  EXPECT_EQ(view->LayersCurrent(), 1);
  EXPECT_EQ(view->MouseInteract, plat::miMoveLayers | plat::miResizeLayers);  // a Mark is resizable

  // Zoomed in and scrolled: centred in what the view shows.
  view->ZoomAt(0, 0, 100);
  view->SetViewXY(500, 1000);
  ASSERT_TRUE(layers->PlaceDataObject(Rect(plat::clNone, 150)));
  EXPECT_EQ(Top().Bounds(), plat::Rect(500 + 176, 1000 + 338, 500 + 176 + 248, 1000 + 338 + 124));
  EXPECT_EQ(std::get<TPropRect>(layers->LayerObject(2)->Data).PenPixels, 6);  // 1.5 pt at 300 dpi: 6.25

  auto note = std::make_unique<TDataProperties>(dkNote);
  ASSERT_TRUE(layers->PlaceDataObject(std::move(note)));
  EXPECT_EQ(Top().Width(), 20);
  EXPECT_EQ(Top().Height(), 24);
  EXPECT_EQ(view->MouseInteract, plat::miMoveLayers);  // a Note is not resizable

  // An empty text places nothing.
  const int32_t before = view->LayersCount();
  EXPECT_FALSE(layers->PlaceDataObject(Text(u"")));
  EXPECT_EQ(view->LayersCount(), before);
  EXPECT_EQ(layers->SelectedLayer, 3);

  // A picture that cannot be read raises and leaves no layer.
  EXPECT_ANY_THROW(layers->PlaceDataObject(Mark(dir + "missing.png", 10, 0.5)));
  EXPECT_EQ(view->LayersCount(), before);
  // So does a picture so tall that no ratio gives a layer a bitmap holds.
  try {
    layers->PlaceDataObject(Mark(pic, 100, 1e6));
    ADD_FAILURE() << "placed";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()),
              "This picture is too long and narrow to be drawn on this page at any \"Default width ratio\".");
  }
  EXPECT_EQ(view->LayersCount(), before);
  EXPECT_EQ(view->LayersCurrent(), 3);
}

TEST_F(LayersFixture, MarksAndSignsDrawTheirPictureAtTheObjectsOpacity) {
  const std::string pic = dir + "p.png";
  WritePNG(pic, 10, 10, kRed, 128);
  ASSERT_TRUE(layers->PlaceDataObject(Mark(pic, 10, 1.0, 20)));  // opacity 204
  plat::TLayer& m = Top();
  EXPECT_EQ(m.Bitmap.GetPixel(100, 100), kRed);
  EXPECT_EQ(m.Alpha.Pixel(100, 100), 128 * 204 >> 8);

  // A Sign whose text is wider than its picture: the picture is centred
  // above the text, and the text's background is keyed out.
  auto sign = std::make_unique<TDataProperties>(dkSign);
  TPropSign& s = *sign->AsSign();
  s.Name = "DejaVu Sans";
  s.Size = 12;
  s.Color = kGreen;
  s.Content = u"A signature line wider than its picture";
  s.ImageFile = pic;
  s.Ratio = 1;
  s.AspectRatio = 1;
  TDataProperties* sp = sign.get();
  ASSERT_TRUE(layers->PlaceDataObject(std::move(sign)));
  const TPropSign& placed = *sp->AsSign();
  EXPECT_EQ(placed.PictureWidth, 25);
  EXPECT_EQ(placed.TextTop, 25);
  EXPECT_GT(placed.LineHeight, 0);
  plat::TLayer& L = Top();
  EXPECT_EQ(placed.PictureLeft, (L.Width() - 25) / 2);
  EXPECT_GT(placed.PictureLeft, 0);
  EXPECT_EQ(L.Height(), 25 + placed.LineHeight);
  EXPECT_EQ(L.Alpha.Pixel(placed.PictureLeft, 0), 128 * 255 >> 8);  // picture, opacity 255
  EXPECT_EQ(L.Alpha.Pixel(0, 0), 0);                                  // beside the picture: see-through
  int ink = 0, clear = 0;
  for (int32_t y = 25; y < L.Height(); ++y)
    for (int32_t x = 0; x < L.Width(); ++x) (L.Alpha.Pixel(x, y) ? ink : clear)++;
  EXPECT_GT(ink, 50);
  EXPECT_GT(clear, ink);
}

TEST_F(LayersFixture, RectanglesTextsNotesAndStampsDrawAsTheyWillLookOnThePage) {
  // Without fill: only the pen's outline is drawn, the inside is clear.
  ASSERT_TRUE(layers->PlaceDataObject(Rect(plat::clNone, 300, 50)));  // 3 pt: 13 pixels, opacity 128
  {
    plat::TLayer& r = Top();
    const int32_t mid = r.Height() / 2;
    EXPECT_EQ(r.Alpha.Pixel(r.Width() / 2, mid), 0);
    EXPECT_EQ(r.Alpha.Pixel(0, mid), 0);  // the margin outside the pen
    EXPECT_EQ(r.Bitmap.GetPixel(5, mid), kRed);
    EXPECT_EQ(r.Alpha.Pixel(5, mid), 128);
  }
  // With fill: the inside is the fill colour.
  ASSERT_TRUE(layers->PlaceDataObject(Rect(kYellow, 100)));
  {
    plat::TLayer& r = Top();
    EXPECT_EQ(r.Bitmap.GetPixel(r.Width() / 2, r.Height() / 2), kYellow);
    EXPECT_EQ(r.Alpha.Pixel(r.Width() / 2, r.Height() / 2), 255);
  }

  // Three text lines, one per line height.
  auto text = Text(u"one\r\ntwo\r\nthree", 20);
  TDataProperties* tp = text.get();
  ASSERT_TRUE(layers->PlaceDataObject(std::move(text)));
  {
    plat::TLayer& t = Top();
    const int32_t lh = tp->AsText()->LineHeight;
    ASSERT_GT(lh, 0);
    EXPECT_EQ(t.Height(), 3 * lh);
    for (int line = 0; line < 3; ++line) {
      int ink = 0;
      for (int32_t y = line * lh; y < (line + 1) * lh; ++y)
        for (int32_t x = 0; x < t.Width(); ++x)
          if (t.Alpha.Pixel(x, y)) {
            ++ink;
            EXPECT_EQ(t.Alpha.Pixel(x, y), 204);
          }
      EXPECT_GT(ink, 20) << line;
    }
  }

  // A note: its icon over the note's colour, not transparent.
  auto note = std::make_unique<TDataProperties>(dkNote);
  note->AsNote()->Color = kYellow;
  ASSERT_TRUE(layers->PlaceDataObject(std::move(note)));
  {
    plat::TLayer& n = Top();
    EXPECT_EQ(n.Bitmap.GetPixel(2, 2), plat::RGBColor(254, 254, 0));  // 255 x 255 div 256
    EXPECT_EQ(n.Bitmap.GetPixel(15, 2), plat::clBlack);
    EXPECT_EQ(n.Alpha.Pixel(2, 2), 255);
  }

  // A stamp: its frame in the font colour around the background colour.
  auto stamp = std::make_unique<TDataProperties>(dkStamp);
  TPropStamp& s = *stamp->AsStamp();
  s.Name = "DejaVu Sans";
  s.Size = 12;
  s.Color = kRed;
  s.BackColor = kYellow;
  s.Title = u"Approved";
  s.Alpha = 20;
  ASSERT_TRUE(layers->PlaceDataObject(std::move(stamp)));
  {
    plat::TLayer& st = Top();
    const int32_t b = RoundHalfUp(12 * FactorScreenTo300 / 3);  // 13
    const int32_t margin = RoundHalfUp((12 / 3.0 + 5) * 2 * FactorScreenTo300);
    EXPECT_GT(st.Width(), margin);
    EXPECT_EQ(st.Bitmap.GetPixel(b / 2 + 2, st.Height() / 2), kRed);
    EXPECT_EQ(st.Bitmap.GetPixel(b + 3, 2 * b), kYellow);
    EXPECT_EQ(st.Alpha.Pixel(st.Width() / 2, st.Height() / 2), 204);
  }
}

// Rows of a layer with any ink, as runs (first row, last row).
std::vector<std::pair<int32_t, int32_t>> InkBands(plat::TLayer& L) {
  std::vector<std::pair<int32_t, int32_t>> bands;
  bool inBand = false;
  for (int32_t y = 0; y < L.Height(); ++y) {
    bool ink = false;
    for (int32_t x = 0; x < L.Width() && !ink; ++x) ink = L.Alpha.Pixel(x, y) != 0;
    if (ink && !inBand) bands.push_back({y, y});
    if (ink) bands.back().second = y;
    inBand = ink;
  }
  return bands;
}

// Three lines show whole in the layer at every size, also for a face whose
// drawn line is far taller than its measured one (C059: 143 against 100
// pixels at 24 points), and the applied page has all three.
TEST_F(LayersFixture, ThreeTextLinesShowWholeAndReachThePage) {
  engine::InstallPageRenderEntry();
  for (const char* face : {"DejaVu Sans", "C059"})
    for (int16_t size : {12, 24, 48}) {
      SCOPED_TRACE(std::string(face) + " " + std::to_string(size));
      auto text = Text(u"Hxh\r\nHxh\r\nHxh");
      text->AsText()->Name = face;
      text->AsText()->Size = size;
      TDataProperties* tp = text.get();
      ASSERT_TRUE(layers->PlaceDataObject(std::move(text)));
      plat::TLayer& t = Top();
      const int32_t lh = tp->AsText()->LineHeight;
      EXPECT_EQ(t.Height(), 3 * lh);
      const auto bands = InkBands(t);
      ASSERT_EQ(bands.size(), 3u);
      for (int line = 0; line < 3; ++line) {
        // Each line within its own step (antialiasing may reach a pixel
        // above it) and ending clear of the next: a line cut at its step's
        // end, or at the layer's bottom, would reach it.
        EXPECT_GE(bands[line].first, line * lh - 1) << line;
        EXPECT_LT(bands[line].second, (line + 1) * lh - 1) << line;
        EXPECT_NEAR(bands[line].second - bands[line].first, bands[0].second - bands[0].first, 1) << line;
      }
      // Applied into a page, another reader finds the three lines in order.
      engine::TCorvane facade;
      plat::TMemoryStream page;
      ASSERT_EQ(facade.SaveToStream(page), 1);
      TPDFMemoryStream* pdf = nullptr;
      TBMPMemoryStream* bmp = nullptr;
      ApplyLayersToPage(facade, page, {{tp, 300, 300, t.Width(), t.Height()}}, 2480, 0, pdf, bmp);
      ASSERT_NE(pdf, nullptr);
      const std::string file = dir + "three.pdf";
      WriteAndRelease(pdf, bmp, file);
      if (!testsupport::HaveTool("pdftotext")) continue;
      const auto out = testsupport::RunCommand("pdftotext -layout " + testsupport::Quote(file) + " -");
      ASSERT_EQ(out.status, 0);
      std::istringstream lines(out.out);
      int found = 0;
      for (std::string l; std::getline(lines, l);)
        if (l.find("Hxh") != std::string::npos) ++found;
      EXPECT_EQ(found, 3) << out.out;
      layers->DeleteSelectedLayer();
    }
}

// The box of a picture's pixels that a test picks, in page-picture pixels.
struct InkBox {
  int32_t X1 = INT32_MAX, Y1 = INT32_MAX, X2 = -1, Y2 = -1;
  void Add(int32_t X, int32_t Y) {
    X1 = std::min(X1, X), Y1 = std::min(Y1, Y), X2 = std::max(X2, X), Y2 = std::max(Y2, Y);
  }
  bool Found() const { return X2 >= 0; }
  std::string Text() const {
    return std::to_string(X1) + "," + std::to_string(Y1) + " - " + std::to_string(X2) + "," + std::to_string(Y2);
  }
};
using ColourPick = std::function<bool(int R, int G, int B)>;

// The page drawn by another reader at 300 dpi: the page picture's pixels.
struct PagePicture {
  int32_t W = 0, H = 0;
  std::string Px;
  bool Pick(int32_t X, int32_t Y, const ColourPick& P) const {
    if (X < 0 || Y < 0 || X >= W || Y >= H) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(&Px[(static_cast<size_t>(Y) * W + X) * 3]);
    return P(p[0], p[1], p[2]);
  }
  InkBox Box(const plat::TRect& Within, const ColourPick& P) const {
    InkBox b;
    for (int32_t y = Within.Top; y < Within.Bottom; ++y)
      for (int32_t x = Within.Left; x < Within.Right; ++x)
        if (Pick(x, y, P)) b.Add(x, y);
    return b;
  }
};

// A layer's shown pixels that P picks, in page-picture pixels.
InkBox LayerBox(plat::TLayer& L, const plat::TRect& Within, const ColourPick& P) {
  InkBox b;
  for (int32_t y = std::max(Within.Top, L.PosY); y < std::min(Within.Bottom, L.PosY + L.Height()); ++y)
    for (int32_t x = std::max(Within.Left, L.PosX); x < std::min(Within.Right, L.PosX + L.Width()); ++x) {
      if (L.Alpha.Pixel(x - L.PosX, y - L.PosY) == 0) continue;
      const TColor c = L.Bitmap.GetPixel(x - L.PosX, y - L.PosY);
      if (P(plat::GetRValue(c), plat::GetGValue(c), plat::GetBValue(c))) b.Add(x, y);
    }
  return b;
}

// The layers applied into a page, drawn by another reader at the page
// picture's 300 dpi; an empty picture when the reader is missing.
PagePicture ApplyAndDraw(plat::TLayeredView& View, const std::vector<int32_t>& Layers, const std::string& Dir) {
  engine::InstallPageRenderEntry();
  PagePicture shown;
  engine::TCorvane facade;
  plat::TMemoryStream page;
  if (facade.SaveToStream(page) != 1) return shown;
  std::vector<TApplyLayer> apply;
  for (int32_t i : Layers) {
    plat::TLayer& L = View.Layers(i);
    apply.push_back({static_cast<TDataProperties*>(L.UserData), L.PosX, L.PosY, L.Width(), L.Height()});
  }
  TPDFMemoryStream* pdf = nullptr;
  TBMPMemoryStream* bmp = nullptr;
  ApplyLayersToPage(facade, page, apply, 2480, 0, pdf, bmp);
  if (!pdf) return shown;
  const std::string file = Dir + "applied.pdf";
  WriteAndRelease(pdf, bmp, file);
  if (testsupport::RunCommand("pdftoppm -q -r 300 -singlefile " + testsupport::Quote(file) + " " +
                              testsupport::Quote(Dir + "applied"))
          .status != 0)
    return shown;
  std::ifstream in(Dir + "applied.ppm", std::ios::binary);
  std::string magic;
  int maxval = 0;
  in >> magic >> shown.W >> shown.H >> maxval;
  in.get();
  shown.Px.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (shown.Px.size() != static_cast<size_t>(shown.W) * shown.H * 3) shown = {};
  return shown;
}

// The box of what P picks on the layer and on the page agree within Tol
// pixels (rounding and antialiasing).
void SameBox(const char* What, const PagePicture& Shown, plat::TLayer& L, const plat::TRect& Within,
             const ColourPick& P, int32_t Tol) {
  SCOPED_TRACE(What);
  const InkBox a = LayerBox(L, Within, P), b = Shown.Box(Within, P);
  ASSERT_TRUE(a.Found());
  ASSERT_TRUE(b.Found()) << "layer " << a.Text();
  EXPECT_NEAR(b.X1, a.X1, Tol) << "layer " << a.Text() << ", page " << b.Text();
  EXPECT_NEAR(b.Y1, a.Y1, Tol) << "layer " << a.Text() << ", page " << b.Text();
  EXPECT_NEAR(b.X2, a.X2, Tol) << "layer " << a.Text() << ", page " << b.Text();
  EXPECT_NEAR(b.Y2, a.Y2, Tol) << "layer " << a.Text() << ", page " << b.Text();
}

plat::TRect LayerRect(plat::TLayer& L, int32_t Inset) {
  return plat::Rect(L.PosX + Inset, L.PosY + Inset, L.PosX + L.Width() - Inset, L.PosY + L.Height() - Inset);
}

// What the layers show is what the applied page gets: a text, a signature
// and a stamp, each at a known point, are found on the page where and as
// large as their layers show them.
TEST_F(LayersFixture, TheAppliedPageShowsTextsSignaturesAndStampsAsTheLayersDo) {
  if (!testsupport::HaveTool("pdftoppm")) GTEST_SKIP() << "pdftoppm missing";
  const ColourPick green = [](int r, int g, int b) { return g > 90 && r < 70 && b < 70; };
  const ColourPick purple = [](int r, int g, int b) { return r > 90 && b > 90 && g < 60; };
  const ColourPick cyan = [](int r, int g, int b) { return g > 150 && b > 150 && r < 60; };
  const ColourPick red = [](int r, int g, int b) { return r > 180 && g < 70 && b < 70; };
  const ColourPick stamped = [](int r, int, int b) { return r > 180 && b < 70; };  // red or yellow
  std::vector<int32_t> placed;
  auto place = [&](std::unique_ptr<TDataProperties> P, int32_t X, int32_t Y) {
    EXPECT_TRUE(layers->PlaceDataObject(std::move(P)));
    layers->MoveLayer(view->LayersCount() - 1, X, Y);
    placed.push_back(view->LayersCount() - 1);
  };

  auto text = Text(u"Hxh\r\nHxh");
  text->AsText()->Size = 24;
  text->AsText()->Color = plat::RGBColor(0, 160, 0);
  place(std::move(text), 300, 300);

  const std::string pic = dir + "sig.png";
  WritePNG(pic, 40, 20, plat::RGBColor(0, 220, 220), 255);
  auto sign = std::make_unique<TDataProperties>(dkSign);
  TPropSign& s = *sign->AsSign();
  s.Name = "DejaVu Sans";
  s.Size = 18;
  s.Color = plat::RGBColor(160, 0, 160);
  s.Content = u"Jo Hxh";
  s.ImageFile = pic;
  s.Ratio = 20;
  s.AspectRatio = 0.5;
  place(std::move(sign), 300, 1000);

  auto stamp = std::make_unique<TDataProperties>(dkStamp);
  TPropStamp& st = *stamp->AsStamp();
  st.Name = "URW Bookman";
  st.Size = 24;
  st.Bold = true;
  st.Color = kRed;
  st.BackColor = kYellow;
  st.Title = u"Paid";
  place(std::move(stamp), 1400, 300);

  const PagePicture shown = ApplyAndDraw(*view, placed, dir);
  ASSERT_GT(shown.W, 2400);
  plat::TLayer& tl = view->Layers(placed[0]);
  SameBox("text", shown, tl, LayerRect(tl, -20), green, 4);
  plat::TLayer& sl = view->Layers(placed[1]);
  SameBox("sign picture", shown, sl, LayerRect(sl, -20), cyan, 3);
  SameBox("sign text", shown, sl, LayerRect(sl, -20), purple, 4);
  // The stamp: its box, and its text inside the frame at the size shown.
  plat::TLayer& stl = view->Layers(placed[2]);
  SameBox("stamp", shown, stl, LayerRect(stl, -20), stamped, 3);
  const int32_t frame = RoundHalfUp(24 * FactorScreenTo300 / 3) + 6;
  SameBox("stamp text", shown, stl, LayerRect(stl, frame), red, 4);
}

// Text in scripts the chosen face lacks: the layer shows it in the face
// that holds it, and the applied page shows it where and as large as the
// layer does. Text no installed font shows is refused with the characters
// named, and leaves no layer.
TEST_F(LayersFixture, TextInAnyScriptShowsOnThePageAsOnTheLayer) {
  if (!testsupport::HaveTool("pdftoppm")) GTEST_SKIP() << "pdftoppm missing";
  if (plat::FamilyForCharacter(plat::TFont(), U'\uD55C').empty()) GTEST_SKIP() << "no font shows Hangul";
  const ColourPick green = [](int r, int g, int b) { return g > 90 && r < 70 && b < 70; };
  const ColourPick red = [](int r, int g, int b) { return r > 180 && g < 70 && b < 70; };
  const ColourPick stamped = [](int r, int, int b) { return r > 180 && b < 70; };
  std::vector<int32_t> placed;
  auto place = [&](std::unique_ptr<TDataProperties> P, int32_t X, int32_t Y) {
    ASSERT_TRUE(layers->PlaceDataObject(std::move(P)));
    layers->MoveLayer(view->LayersCount() - 1, X, Y);
    placed.push_back(view->LayersCount() - 1);
  };
  // Hangul and Chinese (not in DejaVu Sans), Greek and accented Latin.
  auto text = Text(u"\uD55C\uAD6D\uC5B4 \u4E2D\u6587\r\n\u039A\u03B1\u03BB\u03B7 Cr\u00E8me");
  text->AsText()->Size = 24;
  text->AsText()->Color = plat::RGBColor(0, 160, 0);
  place(std::move(text), 300, 300);
  auto stamp = std::make_unique<TDataProperties>(dkStamp);
  TPropStamp& st = *stamp->AsStamp();
  st.Name = "DejaVu Sans";
  st.Size = 24;
  st.Color = kRed;
  st.BackColor = kYellow;
  st.Title = u"Gepr\u00FCft \uD655\uC778";
  place(std::move(stamp), 1400, 300);

  const PagePicture shown = ApplyAndDraw(*view, placed, dir);
  ASSERT_GT(shown.W, 2400);
  plat::TLayer& tl = view->Layers(placed[0]);
  SameBox("text", shown, tl, LayerRect(tl, -20), green, 4);
  plat::TLayer& stl = view->Layers(placed[1]);
  SameBox("stamp", shown, stl, LayerRect(stl, -20), stamped, 3);
  const int32_t frame = RoundHalfUp(24 * FactorScreenTo300 / 3) + 6;
  SameBox("stamp text", shown, stl, LayerRect(stl, frame), red, 4);

  const int32_t before = view->LayersCount();
  std::vector<std::unique_ptr<TDataProperties>> refused;
  refused.push_back(Text(u"ok \U0010FFFD \uFDD0 \U0010FFFD"));
  refused.push_back(std::make_unique<TDataProperties>(dkStamp));
  for (auto& made : refused) {
    if (TPropStamp* s = made->AsStamp()) {
      s->Name = "DejaVu Sans";
      s->Size = 12;
      s->Title = u"\U0010FFFD\uFDD0";
    }
    try {
      layers->PlaceDataObject(std::move(made));
      ADD_FAILURE() << "placed";
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()),
                "No font installed on this system shows these characters of the text: U+10FFFD, U+FDD0.\r\n"
                "Remove them, or install a font that has them.");
    }
    EXPECT_EQ(view->LayersCount(), before);
  }
}

// Persian and Urdu typed in a face that shows only some of their letters
// (Amiri Quran Colored): the layer shows each line whole in a face that
// shows all of it, and the applied page shows it where and as large as the
// layer does, as a text and as a stamp.
TEST_F(LayersFixture, ALineTwoFacesShareIsShownAndAppliedInOneFace) {
  if (!testsupport::HaveTool("pdftoppm")) GTEST_SKIP() << "pdftoppm missing";
  plat::TInstalledFont amiri;
  if (!plat::MatchInstalledFont(plat::TFont{"Amiri Quran Colored", 12}, amiri) || amiri.Family != "Amiri Quran Colored")
    GTEST_SKIP() << "fonts-hosny-amiri is to be installed";
  const ColourPick green = [](int r, int g, int b) { return g > 90 && r < 70 && b < 70; };
  const ColourPick red = [](int r, int g, int b) { return r > 180 && g < 70 && b < 70; };
  const ColourPick stamped = [](int r, int, int b) { return r > 180 && b < 70; };
  std::vector<int32_t> placed;
  auto place = [&](std::unique_ptr<TDataProperties> P, int32_t X, int32_t Y) {
    ASSERT_TRUE(layers->PlaceDataObject(std::move(P)));
    layers->MoveLayer(view->LayersCount() - 1, X, Y);
    placed.push_back(view->LayersCount() - 1);
  };
  auto text = Text(u"\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645 \u06A9\u062A\u0627\u0628\u200C\u0647\u0627 "
                   u"\u06CC\u06A9\r\n\u0679\u06BE\u06CC\u06A9 \u06C1\u06D2");
  text->AsText()->Name = "Amiri Quran Colored";
  text->AsText()->Size = 28;
  text->AsText()->Color = plat::RGBColor(0, 160, 0);
  place(std::move(text), 300, 300);
  auto stamp = std::make_unique<TDataProperties>(dkStamp);
  TPropStamp& st = *stamp->AsStamp();
  st.Name = "Amiri Quran Colored";
  st.Size = 24;
  st.Color = kRed;
  st.BackColor = kYellow;
  st.Title = u"\u0679\u06BE\u06CC\u06A9 \u06C1\u06D2";
  place(std::move(stamp), 1400, 1200);

  const PagePicture shown = ApplyAndDraw(*view, placed, dir);
  ASSERT_GT(shown.W, 2400);
  plat::TLayer& tl = view->Layers(placed[0]);
  SameBox("text", shown, tl, LayerRect(tl, -20), green, 4);
  plat::TLayer& stl = view->Layers(placed[1]);
  SameBox("stamp", shown, stl, LayerRect(stl, -20), stamped, 3);
  const int32_t frame = RoundHalfUp(24 * FactorScreenTo300 / 3) + 6;
  SameBox("stamp text", shown, stl, LayerRect(stl, frame), red, 4);
}

// A rectangle with a 10-point outline: on the page the whole outline lies
// inside the layer's box, 10 points wide, with round corners, as the layer
// shows it.
TEST_F(LayersFixture, AThickOutlineStaysInsideItsBoxAsTheLayerShowsIt) {
  if (!testsupport::HaveTool("pdftoppm")) GTEST_SKIP() << "pdftoppm missing";
  const ColourPick blue = [](int r, int g, int b) { return b > 180 && r < 70 && g < 70; };
  ASSERT_TRUE(layers->PlaceDataObject(Rect(plat::clNone, 1000)));
  const int32_t index = view->LayersCount() - 1;
  layers->LayerObject(index)->AsRect()->BorderColor = plat::RGBColor(0, 0, 255);
  plat::TLayer& rl = view->Layers(index);
  rl.SetSize(600, 400);
  layers->ImageLayerNotify(index, plat::leResized);
  layers->MoveLayer(index, 1400, 1200);

  const PagePicture shown = ApplyAndDraw(*view, {index}, dir);
  ASSERT_GT(shown.W, 2400);
  SameBox("outline", shown, rl, LayerRect(rl, -60), blue, 3);
  const plat::TRect box = LayerRect(rl, 0);
  const InkBox outline = shown.Box(LayerRect(rl, -60), blue);
  EXPECT_GE(outline.X1, box.Left) << outline.Text();
  EXPECT_GE(outline.Y1, box.Top) << outline.Text();
  EXPECT_LT(outline.X2, box.Right) << outline.Text();
  EXPECT_LT(outline.Y2, box.Bottom) << outline.Text();
  // 10 points across on the page and on the layer.
  int32_t page = 0, layer = 0;
  for (int32_t x = box.Left; x < box.Left + 100; ++x) {
    page += shown.Pick(x, box.Top + 200, blue);
    layer += rl.Alpha.Pixel(x - box.Left, 200) != 0;
  }
  EXPECT_NEAR(page, 1000 / 100.0 / 0.24, 3);
  EXPECT_NEAR(layer, 1000 / 100.0 / 0.24, 2);
  // Round corners: the box's corner pixel is clear on both.
  EXPECT_FALSE(shown.Pick(box.Left + 3, box.Top + 3, blue));
  EXPECT_EQ(rl.Alpha.Pixel(3, 3), 0);
}

TEST_F(LayersFixture, ThePickingToleranceShrinksAsTheZoomGrows) {
  ASSERT_TRUE(layers->PlaceDataObject(Rect(plat::clNone)));
  plat::TLayer& r = Top();
  r.PosX = 1000;
  r.PosY = 1000;
  const struct {
    double zoom;
    int32_t x;
    bool hit;
  } cases[] = {{100, 995, true},  {100, 994, false}, {100, 1000 + 248 + 9, true}, {100, 1000 + 248 + 10, false},
               {1000, 1000, true}, {1000, 999, false}, {1000, 1000 + 248 + 4, true}, {1000, 1000 + 248 + 5, false},
               {25, 980, true},   {25, 979, false}};
  for (const auto& c : cases) {
    view->ZoomAt(0, 0, c.zoom);
    EXPECT_EQ(layers->LayerAtPoint(c.x, 1010), c.hit ? 1 : 0) << c.zoom << " " << c.x;
  }
}

TEST_F(LayersFixture, TheMouseSelectsMovesAndKeepsPartOfTheLayerOnThePage) {
  view->ZoomAt(0, 0, 100);
  view->SetViewXY(0, 0);
  std::vector<std::string> shown;
  layers->OnShowObject = [&](TDataProperties& p) { shown.push_back(std::to_string(p.Kind)); };
  int menus = 0;
  layers->OnLayerMenu = [&](int32_t, int32_t) { ++menus; };
  ASSERT_TRUE(layers->PlaceDataObject(Rect(plat::clNone)));
  plat::TLayer& r = Top();
  r.PosX = 100;
  r.PosY = 100;
  // A click on the page drops the selection and stops the interaction; the
  // posted messages bring back zooming and the bilinear filter.
  view->ZoomFilter = plat::zfFast;
  Drag(SX(400), SY(400), SX(400), SY(400));
  EXPECT_EQ(layers->SelectedLayer, 0);
  EXPECT_FALSE(layers->LayerSelected);
  EXPECT_EQ(view->MouseInteract, 0u);
  EXPECT_EQ(view->Zoom(), 100);
  plat::Application()->WaitIdle();
  EXPECT_EQ(view->MouseInteract, plat::miZoom | plat::miScroll);
  EXPECT_EQ(view->ZoomFilter, plat::zfBilinear);

  // A press on the layer selects it and drags it along.
  Drag(SX(150), SY(150), SX(150) + 60, SY(150) + 40);
  EXPECT_EQ(layers->SelectedLayer, 1);
  EXPECT_EQ(view->MouseInteract, plat::miMoveLayers | plat::miResizeLayers);
  EXPECT_EQ(r.Bounds(), plat::Rect(160, 140, 160 + 248, 140 + 124));
  EXPECT_EQ(shown, (std::vector<std::string>{"2"}));

  // Dragged far off the page to the left and top: a strip stays on it.
  Drag(SX(200), SY(200), SX(200) - 500, SY(200) - 400);
  EXPECT_EQ(r.PosX, 32 - 248);
  EXPECT_EQ(r.PosY, 32 - 124);

  // A right click on the selected layer opens the layer menu.
  Drag(SX(10), SY(10), SX(10), SY(10), Qt::RightButton);
  EXPECT_EQ(menus, 1);

  // A partner's object does not reach the panels.
  layers->LayerObject(1)->Origin = doPartner;
  Drag(SX(10), SY(10), SX(10), SY(10));
  EXPECT_EQ(shown.size(), 3u);  // the two earlier releases only
  layers->LayerObject(1)->Origin = doEditor;
}

TEST_F(LayersFixture, ResizingKeepsAMarksAspectAndRedrawsARect) {
  view->ZoomAt(0, 0, 100);
  view->SetViewXY(0, 0);
  const std::string pic = dir + "p.png";
  WritePNG(pic, 10, 5, kRed, 255);
  ASSERT_TRUE(layers->PlaceDataObject(Mark(pic, 10, 0.5)));
  plat::TLayer& m = Top();
  m.PosX = 100;
  m.PosY = 100;
  // Dragging the right-bottom grip: wider than high as page fractions, so
  // the height stays and the width follows the aspect ratio.
  Drag(SX(100 + 248) - 1, SY(100 + 124) - 1, SX(100 + 248) - 1 + 200, SY(100 + 124) - 1 + 10);
  EXPECT_EQ(m.Height(), 134);
  EXPECT_EQ(m.Width(), 268);
  EXPECT_EQ(m.Bitmap.Width(), 268);
  EXPECT_EQ(m.Bitmap.GetPixel(267, 133), kRed);

  ASSERT_TRUE(layers->PlaceDataObject(Rect(kYellow)));
  plat::TLayer& r = Top();
  r.PosX = 600;
  r.PosY = 600;
  Drag(SX(600 + 248) - 1, SY(600 + 124) - 1, SX(600 + 248) - 1 + 52, SY(600 + 124) - 1 + 76);
  EXPECT_EQ(r.Width(), 300);
  EXPECT_EQ(r.Height(), 200);
  EXPECT_EQ(r.Bitmap.Width(), 300);
  EXPECT_EQ(r.Bitmap.GetPixel(150, 190), kYellow);
}

TEST_F(LayersFixture, DeletingFreesOnlyTheWindowsOwnObjects) {
  TDataProperties favourite(dkRect);
  favourite.Origin = doFavouritesFile;
  favourite.AsRect()->BorderColor = kRed;
  favourite.AsRect()->FillColor = plat::clNone;
  ASSERT_TRUE(layers->PlaceDataObject(favourite));
  ASSERT_TRUE(layers->PlaceDataObject(Rect(kYellow)));
  EXPECT_TRUE(layers->OwnsLayerObject(2));
  EXPECT_FALSE(layers->OwnsLayerObject(1));

  layers->LayerSelected = false;
  layers->DeleteSelectedLayer();  // nothing selected: nothing happens
  EXPECT_EQ(layers->ObjectLayerCount(), 2);

  layers->LayerSelected = true;
  layers->SelectedLayer = 1;
  layers->DeleteSelectedLayer();
  EXPECT_EQ(layers->ObjectLayerCount(), 1);
  EXPECT_EQ(layers->SelectedLayer, 0);
  EXPECT_FALSE(layers->LayerSelected);
  EXPECT_EQ(view->LayersCurrent(), 0);
  EXPECT_EQ(view->MouseInteract, 0u);
  EXPECT_EQ(favourite.AsRect()->BorderColor, kRed);  // still there, not freed
  EXPECT_TRUE(layers->OwnsLayerObject(1));
  plat::Application()->WaitIdle();
  EXPECT_EQ(view->MouseInteract, plat::miZoom | plat::miScroll);

  // The reset messages act only with their own tag.
  view->MouseInteract = 0;
  EXPECT_EQ(form.Perform(WM_VIEW_RESETINTERACT, 1234, 0), -1);
  EXPECT_EQ(form.Perform(WM_VIEW_RESETINTERACT, kViewMessageTag1032, 1), -1);
  EXPECT_EQ(view->MouseInteract, 0u);
  form.Perform(WM_VIEW_RESETINTERACT, kViewMessageTag1032, 0);
  EXPECT_EQ(view->MouseInteract, plat::miZoom | plat::miScroll);
}

struct TScriptedPictures : plat::TDialogDriver {
  plat::TFileDialogAnswer answer;
  plat::TFileDialogAnswer RunFileDialog(const plat::TFileDialogRequest&) override { return answer; }
  bool RunColorDialog(TColor&) override { return false; }
};

TEST_F(LayersFixture, AChosenPictureBecomesATemporaryPNGDeletedWithTheWindow) {
  auto owned = std::make_unique<TScriptedPictures>();
  TScriptedPictures* driver = owned.get();
  plat::SetDialogDriver(std::move(owned));
  driver->answer = {};
  EXPECT_EQ(layers->ChooseLayerPicture(false, false), "");
  driver->answer = {true, {"  "}, 1};
  try {
    layers->ChooseLayerPicture(false, false);
    ADD_FAILURE();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Unspecified image file");
  }
  driver->answer = {true, {dir}, 1};  // a folder
  try {
    layers->ChooseLayerPicture(false, false);
    ADD_FAILURE();
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()), "The picture file \"" + dir + "\" cannot be found.");
  }
  WritePNG(dir + "scan.png", 30, 20, kRed, 255);
  driver->answer = {true, {dir + "scan.png"}, 1};
  const std::string target = layers->ChooseLayerPicture(false, false);
  EXPECT_EQ(target.rfind(dir + "Mark.", 0), 0u);
  EXPECT_EQ(target.substr(target.size() - 4), ".png");
  EXPECT_TRUE(std::filesystem::exists(target));
  EXPECT_EQ(layers->TempFiles, (std::vector<std::string>{target}));
  // A plain red picture has no signature in it.
  try {
    layers->ChooseLayerPicture(true, true);
    ADD_FAILURE();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Please select a valid image");
  }
  // A picture with a clear background whose clear pixels hold black: laid
  // on white, it keeps its look as a Mark and its strokes as a signature.
  {
    plat::TBitmap b(300, 100, plat::pf32bit);
    for (int32_t y = 0; y < 100; ++y) {
      uint8_t* p = b.ScanLine(y);
      for (int32_t x = 0; x < 300; ++x, p += 4) {
        const bool stroke = y >= 45 && y < 55 && x >= 30 && x < 270;
        p[0] = stroke ? 120 : 0;
        p[1] = p[2] = stroke ? 10 : 0;
        p[3] = stroke ? 255 : 0;
      }
    }
    b.AlphaFormat = plat::afDefined;
    plat::imageproc::SavePNG(b, plat::Utf8ToUtf16(dir + "clear.png"), true);
  }
  driver->answer = {true, {dir + "clear.png"}, 1};
  plat::TBitmap mark;
  plat::imageproc::LoadPictureFile(plat::Utf8ToUtf16(layers->ChooseLayerPicture(false, false)), mark);
  EXPECT_EQ(mark.GetPixel(5, 5), plat::clWhite);
  EXPECT_EQ(mark.GetPixel(150, 50), plat::RGBColor(10, 10, 120));
  plat::TBitmap sign;
  plat::imageproc::LoadPictureFileWithAlpha(plat::Utf8ToUtf16(layers->ChooseLayerPicture(true, false)), sign);
  int32_t opaque = 0, clear = 0;
  for (int32_t y = 0; y < sign.Height(); ++y)
    for (int32_t x = 0; x < sign.Width(); ++x) (sign.ScanLine(y)[4 * x + 3] > 128 ? opaque : clear)++;
  EXPECT_GT(opaque, 0);
  EXPECT_GT(clear, opaque);
  plat::SetDialogDriver(nullptr);
  layers.reset();
  EXPECT_FALSE(std::filesystem::exists(target));
}

}  // namespace
