// The control pack: painting through the records, selection, endless
// progress, navigation panels, radio exclusivity, PNG alpha and the pager's
// background under transparent children.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/PlatControlPack.h"
#include "platform/PlatDialogs.h"
#include "platform/PlatInput.h"

namespace {

using namespace plat;

// Gives the pixel as 0xBBGGRR, the order of the colour constants used here. The scan line stores
// blue, green, red, so p[2] becomes the low byte: the bytes 0, 0, 255 read as 0x0000FF, red. The
// step is 3 bytes for a 24-bit bitmap and 4 for a 32-bit one. X and Y must lie inside the bitmap.
uint32_t Pixel(TBitmap& B, int X, int Y) {
  const uint8_t* p = B.ScanLine(Y) + (B.BitsPerPixel() / 8) * X;
  return p[2] | (p[1] << 8) | (p[0] << 16);
}

TEST(ControlPack, GlowButtonPaintsItsStateColours) {
  TForm form(nullptr);
  TAdvGlowButton b(&form);
  b.SetParent(&form);
  b.SetBounds(0, 0, 60, 40);
  // Both ends of each gradient get the same colour, so a sampled row has one exact value: row 5
  // lies in the upper half, row 35 in the mirror half of the 40 rows.
  b.Appearance.Color = b.Appearance.ColorTo = 0x0000FF;
  b.Appearance.ColorMirror = b.Appearance.ColorMirrorTo = 0x00FF00;
  b.Appearance.ColorDown = b.Appearance.ColorDownTo = 0xFF0000;
  b.Appearance.ColorMirrorDown = b.Appearance.ColorMirrorDownTo = 0xFF0000;
  TBitmap bmp(60, 40, pf24bit);
  b.PaintTo(bmp);
  EXPECT_EQ(Pixel(bmp, 30, 5), 0x0000FFu);
  EXPECT_EQ(Pixel(bmp, 30, 35), 0x00FF00u);
  // The down colours show only between MouseDown and MouseUp, so this paint has to come before the
  // release.
  b.MouseDown(mbLeft, 0, 5, 5);
  b.PaintTo(bmp);
  EXPECT_EQ(Pixel(bmp, 30, 5), 0xFF0000u);
  b.MouseUp(mbLeft, 0, 5, 5);
  b.ModalResult = mrYes;
  // Click hands the button's ModalResult to the form it sits on, even though the form was never
  // shown.
  b.Click();
  EXPECT_EQ(form.ModalResult, mrYes);
}

TEST(ControlPack, SelectorsAndCombo) {
  TAdvColorSelector colours(nullptr);
  ASSERT_EQ(colours.ItemCount(), 41);
  EXPECT_EQ(colours.ItemCaption(40), "More ...");
  colours.SetMoreCaption("Weitere ...");
  EXPECT_EQ(colours.ItemCaption(40), "Weitere ...");
  int selected = 0;
  colours.OnSelect = [&](TObject*) { ++selected; };
  colours.Select(13);
  EXPECT_EQ(colours.SelectedColor(), TAdvColorSelector::kColors[13]);
  EXPECT_EQ(selected, 1);
  // A colour set by value rather than by index: 0x123456 lands on item 40, the "More" entry, not
  // on one of the palette entries before it.
  colours.SetSelectedColor(0x123456);
  EXPECT_EQ(colours.SelectedIndex(), 40);

  TAdvPenWidthSelector widths(nullptr);
  widths.Select(2);
  EXPECT_EQ(widths.SelectedPenWidth(), 3);
  TAdvPenStyleSelector styles(nullptr);
  styles.Select(2);
  EXPECT_EQ(styles.SelectedPenStyle(), psDot);

  TAdvOfficeComboBox combo(nullptr);
  combo.Items = {"a", "b"};
  int changes = 0;
  combo.OnChange = [&](TObject*) { ++changes; };
  // Setting the index from code raises no OnChange, while Choose below does. Index 5 is outside
  // the two items and becomes -1, not the nearest valid index.
  combo.SetItemIndex(1);
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(combo.Text(), "b");
  combo.SetItemIndex(5);
  EXPECT_EQ(combo.ItemIndex(), -1);
  combo.Choose(0);
  EXPECT_EQ(changes, 1);
}

TEST(ControlPack, AnEditableComboTakesTypedTextAndKeepsItsItems) {
  TAdvOfficeComboBox combo(nullptr);
  combo.SetBounds(0, 0, 64, 22);
  combo.Items = {"0", "20", "50"};
  combo.SetItemIndex(1);
  std::vector<std::string> seen;
  // The handler stores the text as it stands when OnChange fires, so the list also proves that the
  // text is updated before the event.
  combo.OnChange = [&](TObject*) { seen.push_back(combo.Text()); };
  combo.SetEditable(true);
  ASSERT_NE(combo.EditField(), nullptr);
  EXPECT_EQ(combo.Text(), "20");  // the selected item stays shown
  // The edit field must end at 64 - 15 - 2 = 47, which leaves 17 pixels free at the right of the
  // combo.
  EXPECT_EQ(combo.EditField()->Left() + combo.EditField()->Width(), 64 - 15 - 2);
  // Typed keys: each raises the change, and an item typed out is selected.
  combo.EditField()->SelectAll();
  // With all the text selected, one backspace clears "20" at once, which is why the first recorded
  // change is the empty string.
  SendKeyStroke(*combo.EditField(), VK_BACK);
  SendKeyStroke(*combo.EditField(), '5');
  SendKeyStroke(*combo.EditField(), '0');
  EXPECT_EQ(combo.Text(), "50");
  EXPECT_EQ(combo.ItemIndex(), 2);
  EXPECT_EQ(seen, (std::vector<std::string>{"", "5", "50"}));
  // The text is now "507", which matches no item, so the selection is dropped while the typed text
  // stays.
  SendKeyStroke(*combo.EditField(), '7');
  EXPECT_EQ(combo.ItemIndex(), -1);
  // Set by code: no change raised; a chosen item replaces the text.
  combo.SetText("35");
  EXPECT_EQ(combo.Text(), "35");
  combo.Choose(0);
  EXPECT_EQ(combo.Text(), "0");
  // Five changes: "", "5", "50", "507" and the chosen "0". SetText("35") added none.
  EXPECT_EQ(seen.size(), 5u);
  combo.SetEditable(false);
  EXPECT_EQ(combo.EditField(), nullptr);
  EXPECT_EQ(combo.Text(), "0");
}

TEST(ControlPack, ProgressNavBarRadios) {
  TAdvProgressBar bar(nullptr);
  bar.SetPosition(150);
  EXPECT_EQ(bar.Position(), 100);
  bar.SetInfinite(true);
  bar.Step();
  bar.Step();
  // Two steps move the phase by 4 each. Leaving the endless mode sets it back to 0, so a later run
  // starts from the beginning.
  EXPECT_EQ(bar.Phase(), 8);
  bar.SetInfinite(false);
  EXPECT_EQ(bar.Phase(), 0);

  TAdvNavBar nav(nullptr);
  nav.SetBounds(0, 0, 200, 300);
  TAdvNavBarPanel* a = nav.AddPanel("One");
  TAdvNavBarPanel* b = nav.AddPanel("Two");
  // The first panel added becomes the active one by itself; adding the second does not take over.
  EXPECT_TRUE(a->Visible());
  EXPECT_FALSE(b->Visible());
  nav.MouseDown(mbLeft, 0, 10, 300 - 5);  // the last tab
  EXPECT_EQ(nav.ActivePanelIndex(), 1);
  EXPECT_TRUE(b->Visible());
  EXPECT_FALSE(a->Visible());

  TForm form(nullptr);
  TRadioGroup group(&form);
  group.SetParent(&form);
  group.SetBounds(0, 0, 200, 60);
  group.SetItems({"40 Bit", "128 Bit"}, 2);
  group.SetItemIndex(0);
  group.SetItemIndex(1);
  EXPECT_EQ(group.ItemIndex(), 1);
  EXPECT_FALSE(group.Button(0)->Checked());
}

TEST(ControlPack, PngAlphaAndPagerBackground) {
  TPngImage png;
  png.Bitmap.SetSize(2, 1);
  // Four bytes a pixel: blue, green, red, alpha. The second pixel is red with alpha 0, so a draw
  // that ignored alpha would leave red there instead of the green fill.
  uint8_t* p = png.Bitmap.ScanLine(0);
  p[0] = 0, p[1] = 0, p[2] = 255, p[3] = 255;  // opaque red
  p[4] = 0, p[5] = 0, p[6] = 255, p[7] = 0;    // fully transparent
  TBitmap bmp(2, 1, pf24bit);
  {
    TCanvas c(bmp);
    c.Brush.Color = 0x00FF00;
    c.FillRect({0, 0, 2, 1});
    png.Draw(c, {0, 0, 2, 1});
    // The drawing is flushed to the bitmap before Pixel reads its memory directly.
    c.Flush();
  }
  EXPECT_EQ(Pixel(bmp, 0, 0), 0x0000FFu);
  EXPECT_EQ(Pixel(bmp, 1, 0), 0x00FF00u);

  // A transparent label on the caption strip shows the strip's colour.
  TForm form(nullptr);
  TAdvToolBarOfficeStyler styler(nullptr);
  styler.PagerCaption.Color = styler.PagerCaption.ColorTo = 0x0000FF;
  styler.PagerCaption.ColorMirror = styler.PagerCaption.ColorMirrorTo = 0x0000FF;
  TAdvToolBarPager pager(&form);
  pager.SetParent(&form);
  pager.ToolBarStyler = &styler;
  pager.SetBounds(0, 0, 200, 100);
  TLabel label(&form);
  label.SetParent(&pager);
  label.AutoSize = false;
  label.SetBounds(100, 4, 40, 12);
  label.SetTransparent(true);
  TBitmap shot(40, 12, pf24bit);
  // Only the label is painted, into a bitmap of its own size, and it has no caption. Red at its
  // centre can therefore come only from the pager's strip behind it.
  label.PaintTo(shot);
  EXPECT_EQ(Pixel(shot, 20, 6), 0x0000FFu);
}

// The pager's caption buttons, right to left close, maximize (restore) and
// minimize, act on the form when pressed and released on them; a picture
// with alpha lets the background show through.
TEST(ControlPack, PagerCaptionButtonsAndAlphaPictures) {
  TForm form(nullptr);
  form.SetBounds(0, 0, 300, 200);
  auto* pager = new TAdvToolBarPager(&form);
  pager->SetParent(&form);
  pager->SetBounds(0, 0, 300, 200);
  pager->CaptionHeight = 30;
  pager->CaptionButtons = true;
  // The points fit buttons 21 pixels wide counted from the right edge: close from 279 to 299,
  // maximize up to 278, minimize up to 257, and 236 is past the last one. Vertically the 30-pixel
  // caption ends at row 29, so row 30 hits nothing.
  const struct {
    int32_t X, Y;
    TAdvToolBarPager::TCaptionButton Button;
  } at[] = {{299, 5, TAdvToolBarPager::cbClose},    {279, 29, TAdvToolBarPager::cbClose},
            {278, 5, TAdvToolBarPager::cbMaximize}, {257, 5, TAdvToolBarPager::cbMinimize},
            {236, 5, TAdvToolBarPager::cbNone},     {290, 30, TAdvToolBarPager::cbNone}};
  for (const auto& a : at) EXPECT_EQ(pager->CaptionButtonAt(a.X, a.Y), a.Button) << a.X << "," << a.Y;
  int closes = 0;
  form.OnClose = [&](TObject*, TCloseAction& A) {
    ++closes;
    // caNone refuses the close, so the form stays usable for the picture checks below and closes
    // counts the requests alone.
    A = caNone;
  };
  form.Show();
  Application()->WaitIdle();
  // The release point comes first and the press point second. Both are on row 10, inside the
  // caption.
  auto click = [&](int32_t X, int32_t PressX) {
    pager->MouseDown(mbLeft, 0, PressX, 10);
    pager->MouseUp(mbLeft, 0, X, 10);
    Application()->WaitIdle();
  };
  click(268, 268);
  EXPECT_EQ(form.WindowState(), wsMaximized);
  click(268, 268);
  EXPECT_EQ(form.WindowState(), wsNormal);
  click(268, 290);  // pressed on close, released on maximize: nothing
  EXPECT_EQ(form.WindowState(), wsNormal);
  EXPECT_EQ(closes, 0);
  click(290, 290);
  EXPECT_EQ(closes, 1);

  // A 32-bit picture with straight alpha over a green panel.
  TPanel panel(&form);
  panel.SetParent(&form);
  panel.SetColor(0x00FF00);
  panel.SetBounds(0, 100, 20, 10);
  TImage image(&form);
  image.SetParent(&panel);
  image.SetBounds(0, 0, 2, 1);
  // The format is set before the size and the pixels, because the writes below count on four bytes
  // a pixel.
  image.Picture.SetPixelFormat(pf32bit);
  image.Picture.SetSize(2, 1);
  uint8_t* p = image.Picture.ScanLine(0);
  p[0] = 0, p[1] = 0, p[2] = 255, p[3] = 255;  // opaque red
  p[4] = 0, p[5] = 0, p[6] = 255, p[7] = 0;    // transparent
  image.Picture.AlphaFormat = afDefined;
  TBitmap shot(2, 1, pf24bit);
  image.PaintTo(shot);
  EXPECT_EQ(Pixel(shot, 0, 0), 0x0000FFu);
  EXPECT_EQ(Pixel(shot, 1, 0), 0x00FF00u);
}

TEST(ControlPack, CursorFromMaskAndColour) {
  TBitmap mask(4, 4, pf24bit), colour(4, 4, pf24bit), other(3, 3, pf24bit);
  TIconInfo info;
  info.hbmMask = &mask;
  info.hbmColor = &colour;
  info.xHotspot = 1;
  const HCURSOR h = CreateIconIndirect(info);
  ASSERT_NE(h, 0);
  int32_t w, hh, x, y;
  EXPECT_TRUE(GetCursorSize(h, w, hh, x, y));
  EXPECT_EQ(w, 4);
  EXPECT_EQ(x, 1);
  EXPECT_TRUE(DestroyCursor(h));
  // The first call gave the handle up, so a second one reports failure.
  EXPECT_FALSE(DestroyCursor(h));
  // A 3 by 3 colour bitmap does not match the 4 by 4 mask, and creation returns 0, leaving no
  // handle to destroy.
  info.hbmColor = &other;
  EXPECT_EQ(CreateIconIndirect(info), 0);
}

}  // namespace

namespace {

using namespace plat;

// Dragging the caption moves the window by the pointer's travel from the
// press, step after step, wherever the window system reports it between.
TEST(ToolBarPager, ACaptionDragMovesTheWindowWithThePointer) {
  TForm form(nullptr);
  form.SetBounds(100, 80, 300, 200);
  auto* pager = new TAdvToolBarPager(&form);
  pager->SetParent(&form);
  pager->SetBounds(0, 0, 300, 200);
  pager->CaptionHeight = 30;
  pager->MoveWindowByCaption = true;
  form.Show();
  Application()->WaitIdle();
  // Taken once, before the press, in screen coordinates. The later points are offsets from it;
  // asking the pager again would give a shifted point, since it travels with the window.
  const TPoint p0 = pager->ClientToScreen({100, 10});
  SendWindowMouse(form, mdPress, mbLeft, 0, p0);
  for (int step = 1; step <= 3; ++step) {
    SendWindowMouse(form, mdMove, mbLeft, ssLeft, {p0.X + 10 * step, p0.Y + 5 * step});
    // Lets the window really move between steps, so travel wrongly measured from the moved window
    // would show up in the final position.
    Application()->WaitIdle();
  }
  SendWindowMouse(form, mdRelease, mbLeft, 0, {p0.X + 30, p0.Y + 15});
  Application()->WaitIdle();
  // The last point is 30 right and 15 down of the press: 100 + 30 = 130 and 80 + 15 = 95. The
  // steps must not add up to 10 + 20 + 30.
  EXPECT_EQ(form.Left(), 130);
  EXPECT_EQ(form.Top(), 95);
  EXPECT_EQ(pager->ClientToScreen({0, 0}).X, 130);
}

}  // namespace
