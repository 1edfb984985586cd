/*
 * Keeps the button's state and paints it. Setters and mouse handlers change the state, and many of
 * them then ask for a repaint. Paint chooses the office or the classic background, and both end in
 * PaintPictureAndTexts, which lays out picture and captions. Office painting takes its colours
 * from Appearance; classic painting uses the button's own colour fields, which a shared style can
 * overwrite. The grey copy is derived from the current PNG, so code that replaces the PNG decides
 * whether to rebuild it.
 */
#include "KRVBCButtonV2.h"

#include <sys/stat.h>

#include <algorithm>

namespace app {

using namespace plat;

TKRVBCButtonAppearance::TKRVBCButtonAppearance() {
  // The four base values equal the initial hot colours in the class but are written out again, so
  // a change to those defaults must be repeated here.
  ColorDown = ShadeColor(0x00F5F0E1, -10, -10, 0);
  ColorDownTo = ShadeColor(0x00F9D2B2, -10, -10, 0);
  ColorMirrorDown = ShadeColor(0x00F5C8AD, -10, -10, 0);
  ColorMirrorDownTo = ShadeColor(0x00FFF8F4, -10, -10, 0);
  // Copied by value: a later change to ColorDown doesn't carry over to ColorChecked.
  ColorChecked = ColorDown;
  ColorCheckedTo = ColorDownTo;
  ColorMirrorChecked = ColorMirrorDown;
  ColorMirrorCheckedTo = ColorMirrorDownTo;
  ColorDisabled = ShadeColor(0x00FFFFFF, -5, -5, -5);
  ColorDisabledTo = ShadeColor(0x00FFFFFF, -5, -5, -5);
  ColorMirrorDisabled = ShadeColor(0x00C0C0C0, -5, -5, -5);
  ColorMirrorDisabledTo = ShadeColor(0x00FFFFFF, -5, -5, -5);
}

void TKRVBCButtonAppearance::Assign(const TPersistent& Source) {
  const auto* a = dynamic_cast<const TKRVBCButtonAppearance*>(&Source);
  // Another type raises here, while TKRVBCGraphicStyle::Assign returns without a change.
  if (!a) throw EVoError("Cannot assign to a TKRVBCButtonAppearance");
  *this = *a;
}

TKRVBCGraphicStyle::TKRVBCGraphicStyle(TComponent* AOwner) : TComponent(AOwner) {
  TitleFont.Style = fsBold;
}

void TKRVBCGraphicStyle::Assign(const TPersistent& Source) {
  const auto* s = dynamic_cast<const TKRVBCGraphicStyle*>(&Source);
  if (!s) return;
  // Fields are copied one by one, which leaves the component's own base part alone; a new style
  // field must be added here and in SetKRVBCGraphicStyle.
  Color = s->Color;
  ColorTo = s->ColorTo;
  ColorCheck = s->ColorCheck;
  ColorCheckTo = s->ColorCheckTo;
  HoverColor = s->HoverColor;
  HoverColorTo = s->HoverColorTo;
  DisableColor = s->DisableColor;
  DisableColorTo = s->DisableColorTo;
  TitleFont = s->TitleFont;
  DescriptionFont = s->DescriptionFont;
  TitleFontColor = s->TitleFontColor;
  DescriptionFontColor = s->DescriptionFontColor;
}

TKRVBCButtonV2::TKRVBCButtonV2(TComponent* AOwner) : TGraphicControl(AOwner) {
  // The qualifier is needed because the button has its own Transparent field, which hides the
  // inherited one and only steers the background painting.
  TControl::Transparent = true;
  TitleFont.Style = fsBold;
  tools_ = new TKRVBCTools(this);
  SetBounds(0, 0, 100, 60);
}

void TKRVBCButtonV2::Changed() {
  if (!suspended_) Invalidate();
}

void TKRVBCButtonV2::SetTitleCaption(const std::string& V) {
  title_ = V;
  Changed();
}

void TKRVBCButtonV2::SetDescriptionCaption(const std::string& V) {
  description_ = V;
  Changed();
}

void TKRVBCButtonV2::SetTitleFont(const TFont& F) {
  TitleFont = F;
  Changed();
}

void TKRVBCButtonV2::SetDescriptionFont(const TFont& F) {
  DescriptionFont = F;
  Changed();
}

void TKRVBCButtonV2::RebuildCopies() {
  // Each copy starts again from png_ because the conversions change the picture they are given.
  grey_.Assign(png_);
  TKRVBCTools::GreyCopy(grey_);
  red_.Assign(png_);
  TKRVBCTools::RedCopy(red_);
}

void TKRVBCButtonV2::SetFilename(const std::string& V) {
  // The same name isn't loaded again, even if the file has changed since.
  if (V == filename_) return;
  filename_ = V;
  // The comparison is case-sensitive, so "a.PNG" only stores the name: no picture is loaded and no
  // repaint is asked for.
  const bool isPng = V.size() >= 4 && V.compare(V.size() - 4, 4, ".png") == 0;
  if (!isPng) return;
  struct stat st {};
  // When the file is missing or not a regular file, the former picture stays.
  if (::stat(V.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    TPngImage p;
    if (!p.LoadFromFile(V)) throw EInvalidGraphic("Invalid PNG picture: " + V);
    png_.Assign(p);
    RebuildCopies();
  }
  Changed();
}

void TKRVBCButtonV2::SetPNGObject(const TPngImage& V) {
  png_.Assign(V);
  RebuildCopies();
}

void TKRVBCButtonV2::SetPicture(const TPngImage& V) {
  suspended_ = true;
  picture_.Assign(V);
  png_.Assign(picture_);
  suspended_ = false;
}

void TKRVBCButtonV2::SetDesactivated(bool V) {
  if (V != desactivated_) {
    desactivated_ = V;
    Changed();
  }
  // Runs even when the flag is unchanged, which brings the enabled state back in line with it.
  SetEnabled(!V);
}

void TKRVBCButtonV2::SetChecked(bool V) {
  checked_ = V;
  Repaint();
}

void TKRVBCButtonV2::SetKRVBCGraphicStyle(TKRVBCGraphicStyle* V) {
  // The style's values are copied now, so later edits to the style show only after it is set
  // again. With nullptr the button keeps its present colours and fonts.
  style_ = V;
  if (!V) return;
  Color = V->Color;
  ColorTo = V->ColorTo;
  ColorCheck = V->ColorCheck;
  ColorCheckTo = V->ColorCheckTo;
  HoverColor = V->HoverColor;
  HoverColorTo = V->HoverColorTo;
  disableColor_ = V->DisableColor;
  disableColorTo_ = V->DisableColorTo;
  TitleFont = V->TitleFont;
  DescriptionFont = V->DescriptionFont;
  TitleFontColor = V->TitleFontColor;
  DescriptionFontColor = V->DescriptionFontColor;
  Repaint();
}

void TKRVBCButtonV2::Click() {
  if (desactivated_) return;
  // Toggled before the inherited Click, so code run by that call sees the new state.
  if (Style == krvcheck) checked_ = !checked_;
  // Walks up from the button to the nearest form and stops there, so an outer form around that one
  // isn't touched.
  for (TControl* c = this; c; c = c->Parent())
    if (auto* f = dynamic_cast<TForm*>(c)) {
      f->ModalResult = ModalResult;
      break;
    }
  TGraphicControl::Click();
}

void TKRVBCButtonV2::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TGraphicControl::MouseDown(Button, Shift, X, Y);
  if (Button == mbLeft) pressed_ = true;
  if (ClickOnMouseDown && Button == mbRight) Click();
  Repaint();
}

void TKRVBCButtonV2::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TGraphicControl::MouseUp(Button, Shift, X, Y);
  pressed_ = false;
  Repaint();
}

void TKRVBCButtonV2::Paint() {
  TCanvas& c = *Canvas();
  if (OfficePaint)
    PaintOffice(c);
  else
    PaintClassic(c);
}

void TKRVBCButtonV2::PaintBackPicture(TCanvas& C) {
  const int32_t W = Width(), H = Height(), w = BackPngImage.Width(), h = BackPngImage.Height();
  // Centres the picture, with the top kept at 0 or below and the bottom at most H - 1. For a 100
  // by 60 button and an 80 by 40 picture the result is 10, 10, 90, 50. The size comes from
  // BackPngImage even when another state's picture is drawn, so all three share one rectangle.
  const TRect r{(W - w) / 2, std::max(0, (H - h) / 2), W - (W - w) / 2, std::min(H - (H - h) / 2, H - 1)};
  // Pressed wins over checked here; in PaintOffice's colour choice checked comes first.
  const TPngImage& p = pressed_ ? BackPngDownImage : checked_ ? BackPngCheckedImage : BackPngImage;
  p.Draw(C, r);
}

void TKRVBCButtonV2::PaintOffice(TCanvas& C) {
  const TRect area = ClientRect();
  const int32_t mid = area.Bottom / 2;
  const auto& a = Appearance;
  TColor m, mTo, mi, miTo, border;
  if (desactivated_) {
    m = a.ColorDisabled, mTo = a.ColorDisabledTo, mi = a.ColorMirrorDisabled, miTo = a.ColorMirrorDisabledTo;
    // One colour for all four corners makes the fill flat. It shows only if the button is also
    // checked or pressed, since an idle transparent button gets no fill.
    if (Transparent) mTo = mi = miTo = m;
    border = a.BorderColorDisabled;
  } else if (checked_) {
    m = a.ColorChecked, mTo = a.ColorCheckedTo, mi = a.ColorMirrorChecked, miTo = a.ColorMirrorCheckedTo;
    border = a.BorderColorChecked;
  } else if (pressed_) {
    m = a.ColorHot, mTo = a.ColorHotTo, mi = a.ColorMirrorHot, miTo = a.ColorMirrorHotTo;
    border = a.BorderColorHot;
  } else {
    m = a.Color, mTo = a.ColorTo, mi = a.ColorMirror, miTo = a.ColorMirrorTo;
    border = a.BorderColor;
  }
  const bool active = pressed_ || checked_;
  if (CenterTextImage) {
    PaintBackPicture(C);
  } else {
    // A transparent button is filled only while active, and only when both upper colours are real
    // ones.
    if (!Transparent || (active && m != clNone && mTo != clNone)) {
      KRVGradientFill(C, {area.Left, area.Top, area.Right, mid}, m, mTo, gdVertical, 32, clNone);
      // The mirror pair is passed in reverse, so its "To" colour meets the upper half at the
      // middle. With the default colours, white meets white there and the lower edge ends in
      // 0x00C0C0C0.
      KRVGradientFill(C, {area.Left, mid, area.Right, area.Bottom}, miTo, mi, gdVertical, 32, clNone);
    }
    if (!Transparent || active) {
      // The frame needs a clear brush, or it would cover the gradient; the saved brush goes back
      // afterwards.
      const TCanvas::TBrushProps saved = C.Brush;
      C.Pen.Color = border;
      C.Pen.Width = BorderWidth;
      C.Brush.Style = bsClear;
      // The button's own Rounded decides, not the field of that name in Appearance.
      if (Rounded) {
        const int32_t k = BorderWidth == 2 ? 1 : 0;
        C.RoundRect(area.Left + k, area.Top + k, area.Right, area.Bottom, 8, 8);
      } else {
        C.Rectangle(area.Left, area.Top, area.Right, area.Bottom);
      }
      C.Pen.Width = 1;
      C.Brush = saved;
    }
  }
  PaintPictureAndTexts(C, true);
}

void TKRVBCButtonV2::PaintClassic(TCanvas& C) {
  if (CenterTextImage) {
    PaintBackPicture(C);
  } else {
    TColor from = Color, to = ColorTo;
    // The disabled colours come first, so a disabled button doesn't show the hover pair even while
    // pressed_ is set.
    if (desactivated_) from = disableColor_, to = disableColorTo_;
    else if (pressed_) from = HoverColor, to = HoverColorTo;
    KRVGradientFill(C, ClientRect(), from, to, gdVertical, 32, clBlack);
  }
  PaintPictureAndTexts(C, false);
}

void TKRVBCButtonV2::PaintPictureAndTexts(TCanvas& C, bool Office) {
  const int32_t W = Width(), H = Height(), w = png_.Width(), h = png_.Height();
  const bool grey = Office && desactivated_;
  const TPngImage& pic = grey ? grey_ : png_;
  C.Brush.Style = bsClear;
  if (SingleTitleText) {
    if (!title_.empty() || !description_.empty()) {
      const int32_t top = (H - h) / 2;
      // The picture sits at the right edge: with W 100, w 24 and ImageMarge 4 it spans 72 to 96.
      // With ImageTextMarge 2 the title is then centred in the first 70 pixels.
      png_.Draw(C, {W - ImageMarge - w, top, W - ImageMarge, top + h});
      C.Font = TitleFont;
      C.FontColor = TitleFontColor;
      TRect r = h > 0 ? TRect{0, 0, W - w - ImageMarge - ImageTextMarge, H} : ClientRect();
      C.DrawText(title_, r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    } else {
      // With an odd gap the rectangle is one pixel wider than the picture: W 101 and w 24 give 38
      // to 63.
      TRect r{(W - w) / 2, (H - h) / 2, W - (W - w) / 2, H - (H - h) / 2};
      // All four edges move by 2, so the size stays the same.
      if (IndentOnDown && pressed_) r = {r.Left + 2, r.Top + 2, r.Right + 2, r.Bottom + 2};
      (desactivated_ ? grey_ : png_).Draw(C, r);
    }
    C.Brush.Style = bsSolid;
    return;
  }
  if (!Office) {
    const int32_t left = (title_.empty() && description_.empty()) ? (W - w) / 2 : ImageMarge;
    png_.Draw(C, {left, (H - h) / 2, left + w, (H - h) / 2 + h});
    C.Font = TitleFont;
    C.FontColor = TitleFontColor;
    const int32_t tx = w + ImageMarge + ImageTextMarge;
    C.TextOut(tx, (H - h) / 2, title_);
    // Must be measured while the title font is set, as the description starts this far below the
    // title.
    const int32_t th = C.TextHeight(title_);
    C.Font = DescriptionFont;
    C.FontColor = DescriptionFontColor;
    C.TextOut(tx, h > 0 ? (H - h) / 2 + th : th, description_);
    C.Brush.Style = bsSolid;
    return;
  }
  TRect pr;
  // The option names the side of the text, so the picture goes to the opposite side.
  switch (DrawTextOption) {
    case dtRight: pr = {ImageMarge, (H - h) / 2, ImageMarge + w, H - (H - h) / 2}; break;
    case dtLeft: pr = {W - ImageMarge - w, (H - h) / 2, W - ImageMarge, H - (H - h) / 2}; break;
    case dtTop: pr = {(W - w) / 2, H - ImageMarge - h, W - (W - w) / 2, H - ImageMarge}; break;
    case dtBottom: pr = {(W - w) / 2, ImageMarge, W - (W - w) / 2, ImageMarge + h}; break;
  }
  pic.Draw(C, pr);
  C.Font = TitleFont;
  C.FontColor = desactivated_ ? clGray : TitleFontColor;
  auto trimmed = [](const std::string& s) {
    const size_t a = s.find_first_not_of(' ');
    return a == std::string::npos ? std::string() : s.substr(a, s.find_last_not_of(' ') - a + 1);
  };
  if (DrawTextOption == dtRight || DrawTextOption == dtLeft) {
    const TRect area = DrawTextOption == dtRight ? TRect{pr.Right + ImageTextMarge, pr.Top, W, H}
                                                 : TRect{ImageTextMarge, pr.Top, pr.Right - ImageTextMarge, H};
    // A description of blanks alone counts as none, and the title then gets the full height.
    if (!trimmed(description_).empty()) {
      C.Font = DescriptionFont;
      // The first two calls supply the heights, each under its own font; the last two place the
      // texts as one centred block. With H 60, dh 14 and th 16, top is 15 and the description
      // starts at 31.
      const int32_t dh = tools_->DrawText(C, description_, ' ', true, true, 0, area);
      C.Font = TitleFont;
      const int32_t th = tools_->DrawText(C, title_, ' ', true, true, 0, area);
      const int32_t top = (H - dh - th) / 2;
      tools_->DrawText(C, title_, ' ', false, true, 0, {area.Left, top, area.Right, H});
      C.Font = DescriptionFont;
      C.FontColor = desactivated_ ? clGray : DescriptionFontColor;
      tools_->DrawText(C, description_, ' ', false, true, 0, {area.Left, top + th, area.Right, H});
    } else {
      tools_->DrawText(C, title_, ' ', false, false, 0, {area.Left, 0, area.Right, H});
    }
  } else if (DrawTextOption == dtTop) {
    tools_->DrawText(C, title_, ' ', false, false, 2, {0, 0, W, pr.Top});
  } else {
    tools_->DrawText(C, title_, ' ', false, false, 2, {0, pr.Bottom, W, H});
  }
  // Every way out of this method sets the brush back to solid, because it was cleared at the
  // start.
  C.Brush.Style = bsSolid;
}

}  // namespace app
