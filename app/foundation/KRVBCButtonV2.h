// The program's push button: a windowless control with a two-part gradient
// background and border, a PNG picture and a bold title with an optional
// description beside, above or below the picture.
#pragma once

#include <string>

#include "KRVBCTools.h"

namespace app {

// Of these values only krvcheck changes what the button does: Click then toggles the checked
// state.
enum TKRVStyle { krvcheck, krvbutton, krvradio, krvradiolist, krvcustom, krvpad };
// The side on which the texts stand, seen from the picture. dtTop, for example, puts the picture
// at the lower edge and the title above it. Only office painting without SingleTitleText reads it.
enum TKRVDrawTextOption { dtLeft, dtTop, dtRight, dtBottom };

// Colours per state of the office painting.
class TKRVBCButtonAppearance : public plat::TPersistent {
 public:
  TKRVBCButtonAppearance();
  void Assign(const plat::TPersistent& Source) override;
  // Colours hold blue in the high byte, so 0x00FF0000 is blue, not red.
  plat::TColor BorderColor = 0x00C0C0C0, BorderColorHot = 0x00FF0000, BorderColorDown = 0x00800000,
               BorderColorChecked = 0x00FF0000, BorderColorDisabled = 0x00808080;
  plat::TColor Color = 0x00FFFFFF, ColorTo = 0x00FFFFFF, ColorMirror = 0x00C0C0C0, ColorMirrorTo = 0x00FFFFFF;
  plat::TColor ColorHot = 0x00F5F0E1, ColorHotTo = 0x00F9D2B2, ColorMirrorHot = 0x00F5C8AD,
               ColorMirrorHotTo = 0x00FFF8F4;
  // This group and the next two have no initial values here; the constructor sets them. A colour
  // added to these lines needs an assignment there too, or it is read uninitialised.
  plat::TColor ColorDown, ColorDownTo, ColorMirrorDown, ColorMirrorDownTo;
  plat::TColor ColorChecked, ColorCheckedTo, ColorMirrorChecked, ColorMirrorCheckedTo;
  plat::TColor ColorDisabled, ColorDisabledTo, ColorMirrorDisabled, ColorMirrorDisabledTo;
  bool Rounded = true;
};

// A style several buttons can share.
class TKRVBCGraphicStyle : public plat::TComponent {
 public:
  explicit TKRVBCGraphicStyle(plat::TComponent* AOwner);
  // A source of another type is ignored without a message.
  void Assign(const plat::TPersistent& Source) override;
  plat::TColor Color = 0x00D87733, ColorTo = 0x00AE5B21, ColorCheck = 0x0051DC61, ColorCheckTo = 0x00009900,
               HoverColor = 0x008ED3FF, HoverColorTo = 0x004E91FE, DisableColor = 0x00999999,
               DisableColorTo = 0x00666666;
  plat::TFont TitleFont, DescriptionFont;
  // The button itself starts with clSilver for the description, so setting an untouched style on a
  // new button changes that colour to clGray.
  plat::TColor TitleFontColor = plat::clBlack, DescriptionFontColor = plat::clGray;
};

class TKRVBCButtonV2 : public plat::TGraphicControl {
 public:
  explicit TKRVBCButtonV2(plat::TComponent* AOwner);
  std::string ClassName() const override { return "TKRVBCButtonV2"; }

  // Office painting, the default, doesn't read these; it uses Appearance.
  plat::TColor Color = 0x00D87733, ColorTo = 0x00AE5B21, ColorCheck = 0x0051DC61, ColorCheckTo = 0x00009900,
               HoverColor = 0x008ED3FF, HoverColorTo = 0x004E91FE;
  const std::string& TitleCaption() const { return title_; }
  void SetTitleCaption(const std::string& V);
  const std::string& DescriptionCaption() const { return description_; }
  void SetDescriptionCaption(const std::string& V);
  // Fonts and their colours; the skin writes them directly (no repaint).
  plat::TFont TitleFont, DescriptionFont;
  // A desactivated button painted in office style shows clGray instead, except in the
  // SingleTitleText layout.
  plat::TColor TitleFontColor = plat::clBlack, DescriptionFontColor = plat::clSilver;
  void SetTitleFont(const plat::TFont& F);
  void SetDescriptionFont(const plat::TFont& F);
  const std::string& Filename() const { return filename_; }
  // Loads the picture when the name ends in ".png" and is a regular file; raises EInvalidGraphic
  // when that file can't be read as PNG.
  void SetFilename(const std::string& V);
  TKRVBCGraphicStyle* KRVBCGraphicStyle() const { return style_; }
  // The pointer is kept for KRVBCGraphicStyle() but not owned, so V must live as long as that
  // getter's result is used.
  void SetKRVBCGraphicStyle(TKRVBCGraphicStyle* V);
  // ImageMarge is the distance from the picture to the button's edge, ImageTextMarge the gap
  // between picture and text.
  int32_t ImageTextMarge = 0, ImageMarge = 0;
  // Given to the nearest parent form at each accepted click, mrNone included.
  plat::TModalResult ModalResult = plat::mrNone;
  bool Desactivated() const { return desactivated_; }
  // Also sets the control's enabled state to the opposite of V.
  void SetDesactivated(bool V);
  int32_t MaxImageWidth = 0, MaxImageHeight = 0;
  bool ClickOnMouseDown = false;
  const plat::TPngImage& PNGObject() const { return png_; }
  // Rebuilds the grey and red copies but asks for no repaint itself.
  void SetPNGObject(const plat::TPngImage& V);
  const plat::TPngImage& GreyImage() const { return grey_; }
  // The design-time picture: a copy is kept, and as a PNG it becomes
  // PNGObject (its grey and red copies are left as they were); no repaint.
  const plat::TPngImage& Picture() const { return picture_; }
  void SetPicture(const plat::TPngImage& V);
  bool SingleTitleText = false, RedMode = false, OfficePaint = true, Rounded = false;
  bool Checked() const { return checked_; }
  void SetChecked(bool V);
  int32_t Id = 0;
  // CenterTextImage replaces gradient and border with the BackPng pictures; the normal picture and
  // the texts are still drawn on top.
  bool MenuButton = false, CenterTextImage = false;
  plat::TPngImage BackPngDownImage, BackPngCheckedImage, BackPngImage;
  bool IndentOnDown = false;
  // Hides the inherited member of the same name. When true, office painting leaves out fill and
  // border unless the button is pressed or checked.
  bool Transparent = false;
  int32_t BorderWidth = 1;
  TKRVBCButtonAppearance Appearance;
  TKRVStyle Style = krvbutton;
  TKRVDrawTextOption DrawTextOption = dtRight;
  bool Pressed() const { return pressed_; }

  void Click() override;
  void MouseDown(plat::TMouseButton Button, plat::TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseUp(plat::TMouseButton Button, plat::TShiftState Shift, int32_t X, int32_t Y) override;

 protected:
  void Paint() override;

 private:
  void Changed();
  void RebuildCopies();
  void PaintOffice(plat::TCanvas& C);
  void PaintClassic(plat::TCanvas& C);
  void PaintBackPicture(plat::TCanvas& C);
  void PaintPictureAndTexts(plat::TCanvas& C, bool Office);
  std::string title_, description_, filename_;
  TKRVBCGraphicStyle* style_ = nullptr;
  // While suspended_ is true, Changed asks for no repaint; SetPicture sets and clears it.
  bool desactivated_ = false, checked_ = false, pressed_ = false, suspended_ = false;
  // These have no setter of their own; a style is the only way to change them.
  plat::TColor disableColor_ = 0x00999999, disableColorTo_ = 0x00666666;
  // grey_ and red_ follow png_ only through RebuildCopies, so call it after a change to png_ that
  // they should reflect.
  plat::TPngImage png_, grey_, red_, picture_;
  TKRVBCTools* tools_;
};

}  // namespace app
