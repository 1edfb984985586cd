// The control pack: office-styled widgets (tool-bar pager and its styler,
// glow button, office check box, radio button and combo box, colour, pen
// width and pen style selectors, navigation bar, progress bar) and a PNG
// picture with alpha. Each control keeps its colours and fonts in plain
// records that the skin sets and the paint code reads; they paint two-part
// gradients with rounded corners and hot and pressed states.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/PlatControls.h"
#include "platform/PlatTimers.h"

namespace plat {

constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clBtnShadow = 0xA0A0A0;
constexpr TColor clWindow = 0xFFFFFF;
constexpr TColor clInactiveBorder = 0xF4F7FC;

enum TGDirection { gdHorizontal, gdVertical };

// Fills R with Steps bands from From to To (Steps 0 counts as 1), each band
// one pixel taller than its share so no seam shows; frames R in Frame unless
// it is clNone.
void GradientFill(TCanvas& Canvas, const TRect& R, TColor From, TColor To, TGDirection Direction, int32_t Steps,
                  TColor Frame = clNone);
// The office look: upper half From..To, lower half MirrorFrom..MirrorTo, a
// border (rounded with corner 8 when Rounded). clNone colours are skipped.
void DrawOfficeBackground(TCanvas& Canvas, const TRect& R, TColor From, TColor To, TColor MirrorFrom,
                          TColor MirrorTo, TColor Border, bool Rounded);

// A PNG picture kept with its alpha (32-bit, straight alpha, B,G,R,A).
class TPngImage {
 public:
  TPngImage() = default;
  TPngImage(const TPngImage& Source) { Assign(Source); }
  TPngImage& operator=(const TPngImage& Source) {
    if (this != &Source) Assign(Source);
    return *this;
  }
  bool LoadFromFile(const std::string& Path);
  bool Empty() const { return Bitmap.Width() <= 0 || Bitmap.Height() <= 0; }
  int32_t Width() const { return Bitmap.Width(); }
  int32_t Height() const { return Bitmap.Height(); }
  void Assign(const TPngImage& Source);
  void Clear() { Bitmap.SetSize(0, 0); }
  // Draws the picture stretched into R, blending its alpha over the canvas.
  void Draw(TCanvas& Canvas, const TRect& R) const;
  TBitmap Bitmap{0, 0, pf32bit};
};

struct TGlowButtonAppearance {
  TColor BorderColor = 0xC0C0C0, BorderColorHot = 0xCCA37C, BorderColorDown = 0x7D5F4A,
         BorderColorChecked = 0x7D5F4A, BorderColorDisabled = 0xB1B1B1;
  TColor Color = 0xFFFFFF, ColorTo = 0xF2F2F2, ColorChecked = 0x8AD6FF, ColorCheckedTo = 0x52B4F9,
         ColorDisabled = 0xF2F2F2, ColorDisabledTo = 0xEEEEEE, ColorDown = 0x4EA2FE, ColorDownTo = 0x86CCFF,
         ColorHot = 0xD3F2FF, ColorHotTo = 0x90DCFF;
  TColor ColorMirror = 0xE8E8E8, ColorMirrorTo = 0xFFFFFF, ColorMirrorHot = 0x6ED8FF, ColorMirrorHotTo = 0xB4EBFF,
         ColorMirrorDown = 0x2D9AFB, ColorMirrorDownTo = 0x8CD5FF, ColorMirrorChecked = 0x2D9AFB,
         ColorMirrorCheckedTo = 0x8CD5FF, ColorMirrorDisabled = 0xE6E6E6, ColorMirrorDisabledTo = 0xF5F5F5;
  TGDirection GradientHot = gdVertical, GradientMirrorHot = gdVertical, GradientDown = gdVertical,
              GradientMirrorDown = gdVertical, GradientChecked = gdVertical;
};

// A push button with the office look, a picture and a caption. A click
// hands ModalResult to the owning form.
class TAdvGlowButton : public TGraphicControl {
 public:
  explicit TAdvGlowButton(TComponent* AOwner);
  std::string ClassName() const override { return "TAdvGlowButton"; }
  TGlowButtonAppearance Appearance;
  bool Rounded = true;
  TModalResult ModalResult = mrNone;
  TPngImage Picture;
  bool Checked = false;
  bool Hot() const { return hot_; }
  bool Down() const { return down_; }
  void Click() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseEnter() override;
  void MouseLeave() override;

 protected:
  void Paint() override;

 private:
  bool hot_ = false, down_ = false;
};

struct TCaptionColors {
  TColor BorderColor = clNone, Color = 0xF0D5B7, ColorTo = 0xE8C69C, ColorMirror = 0xE1B886,
         ColorMirrorTo = 0xF3DFC8, TextColor = clBlack;
  TFont Font;
};
struct TPageColors {
  TColor BorderColor = 0xB99D7F, Color = 0xFDF3EA, ColorTo = 0xF5E4D3, ColorMirror = 0xF5E4D3,
         ColorMirrorTo = 0xFDF3EA;
};
struct TGradientPair {
  TColor Color = 0xFAEBDD, ColorTo = 0xF2DCC6;
  TGDirection Direction = gdVertical;
};
struct TTabColors {
  TGradientPair BackGround;
  TColor BorderColor = 0xB99D7F, BorderColorDisabled = clNone, BorderColorDown = 0x7D5F4A,
         BorderColorHot = 0xCCA37C, BorderColorSelected = 0xB99D7F, BorderColorSelectedHot = 0xCCA37C;
  TColor Color = 0xFAEBDD, ColorTo = 0xF2DCC6, ColorDisabled = 0xF2F2F2, ColorDisabledTo = 0xEEEEEE,
         ColorHot = 0xD3F2FF, ColorHotTo = 0x90DCFF;
  TColor ColorMirror = 0xF2DCC6, ColorMirrorTo = 0xFAEBDD, ColorMirrorDisabled = 0xE6E6E6,
         ColorMirrorDisabledTo = 0xF5F5F5, ColorMirrorHot = 0x6ED8FF, ColorMirrorHotTo = 0xB4EBFF;
  TColor ColorMirrorSelected = 0xFDF3EA, ColorMirrorSelectedTo = 0xF5E4D3, ColorSelected = 0xFDF3EA,
         ColorSelectedTo = 0xF5E4D3;
  TColor TextColor = clBlack, TextColorDisabled = clGray, TextColorHot = clBlack, TextColorSelected = clBlack;
  TFont Font;
};
struct TGroupColors {
  TFont Font;
};
struct TCaptionAppearance {
  TColor CaptionBorderColor = clNone, CaptionBorderColorHot = clNone, CaptionColor = 0xF0D5B7,
         CaptionColorHot = 0xF0D5B7, CaptionColorTo = 0xE8C69C, CaptionColorHotTo = 0xE8C69C,
         CaptionTextColor = clBlack, CaptionTextColorHot = clBlack;
};

enum TToolBarStyle { bsOffice2003Blue, bsOffice2007Luna, bsCustom };

// The colours and fonts of a window's pager, its tabs, groups and glow
// buttons, in one place that several controls read.
class TAdvToolBarOfficeStyler : public TComponent {
 public:
  explicit TAdvToolBarOfficeStyler(TComponent* AOwner) : TComponent(AOwner) {}
  std::string ClassName() const override { return "TAdvToolBarOfficeStyler"; }
  TToolBarStyle Style = bsOffice2007Luna;
  TCaptionColors PagerCaption;
  TPageColors PageAppearance;
  TTabColors TabAppearance;
  TGroupColors GroupAppearance;
  TCaptionAppearance CaptionAppearance;
  TGradientPair Color;
  TGradientPair ColorHot;
  TColor BorderColor = 0xB99D7F, BorderColorHot = 0xCCA37C;
  TFont Font;
  TFont CaptionFont;
  TGlowButtonAppearance GlowButtonAppearance;
  TGlowButtonAppearance CompactGlowButtonAppearance;
};

// A page with a caption strip on top, painted after its styler; dragging
// the caption moves the window.
class TAdvToolBarPager : public TCustomControl {
 public:
  explicit TAdvToolBarPager(TComponent* AOwner);
  std::string ClassName() const override { return "TAdvToolBarPager"; }
  TAdvToolBarOfficeStyler* ToolBarStyler = nullptr;
  int32_t CaptionHeight = 24;
  int32_t CaptionIndent = 0;
  int32_t CaptionRightIndent = 0;
  // Minimize, maximize (restore while maximized) and close buttons at the
  // right end of the caption, acting on the owning form.
  bool CaptionButtons = false;
  bool MoveWindowByCaption = true;
  enum TCaptionButton { cbNone, cbMinimize, cbMaximize, cbClose };
  // The caption button at (X, Y), cbNone for none; each is 21 wide.
  TCaptionButton CaptionButtonAt(int32_t X, int32_t Y) const;
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  bool PaintBackgroundFor(TCanvas& Canvas, const TRect& Area) override;

 protected:
  void Paint() override;

 private:
  void PaintBody(TCanvas& C);
  void PaintCaptionButtons(TCanvas& C, TColor Color);
  bool moving_ = false;
  TPoint grab_;
  // The form's place when the caption was pressed.
  TPoint start_;
  TCaptionButton pressed_ = cbNone;
};

// A check box drawn with the office look.
class TAdvOfficeCheckBox : public TCustomControl {
 public:
  explicit TAdvOfficeCheckBox(TComponent* AOwner);
  std::string ClassName() const override { return "TAdvOfficeCheckBox"; }
  bool Checked() const { return checked_; }
  // Changing the state raises OnClick, as a click does.
  void SetChecked(bool Value);
  void Click() override;
  void KeyPress(char& Key) override;
  bool WantsKey(uint16_t Key, TShiftState Shift) const override { return Key == 32 && !(Shift & (ssCtrl | ssAlt)); }
  bool Radio = false;  // paints a round mark; a click only checks
  bool WordWrap = false;  // the caption breaks into lines at blanks, centred as a block

 protected:
  void Paint() override;
  bool checked_ = false;
};

// A radio button: checking it unchecks its siblings of the same kind.
class TAdvOfficeRadioButton : public TAdvOfficeCheckBox {
 public:
  explicit TAdvOfficeRadioButton(TComponent* AOwner) : TAdvOfficeCheckBox(AOwner) { Radio = true; }
  std::string ClassName() const override { return "TAdvOfficeRadioButton"; }
  void Click() override;
};

struct TDropButtonColors {
  TColor Color = 0xFDF3EA, ColorTo = 0xF5E4D3, ColorDown = 0x4EA2FE, ColorDownTo = 0x86CCFF,
         ColorHot = 0xD3F2FF, ColorHotTo = 0x90DCFF;
};

// A drop-down list: the list opens as a menu under the box.
class TAdvOfficeComboBox : public TCustomControl {
 public:
  explicit TAdvOfficeComboBox(TComponent* AOwner);
  ~TAdvOfficeComboBox() override;
  std::string ClassName() const override { return "TAdvOfficeComboBox"; }
  std::vector<std::string> Items;
  int32_t ItemIndex() const { return index_; }
  // Selects an item (-1 for none) without raising OnChange.
  void SetItemIndex(int32_t Value);
  std::string Text() const;
  // Selects an item as the user does: raises OnChange.
  void Choose(int32_t Index);
  // Editable (a drop-down with a text field): the user may type any text
  // over the items; Text() is then the field's text, a chosen item replaces
  // it, and typing raises OnChange. Not editable: the items only.
  void SetEditable(bool Value);
  bool Editable() const { return edit_ != nullptr; }
  // The typed text field while editable, else nullptr.
  TEdit* EditField() const { return edit_; }
  // Sets the text without raising OnChange: the matching item is selected,
  // and an editable box takes any text.
  void SetText(const std::string& Value);
  void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) override;
  TDropButtonColors Button;
  TColor BorderColor = 0xB99D7F;
  TColor SelectionColor = 0xFDF3EA, SelectionColorTo = 0xF5E4D3, SelectionTextColor = clBlack;
  TGDirection SelectionGradient = gdVertical;
  TSenderEvent OnChange;
  void Click() override;
  void KeyDown(uint16_t& Key, TShiftState Shift) override;
  bool WantsKey(uint16_t Key, TShiftState Shift) const override;

 protected:
  void Paint() override;

 private:
  int32_t index_ = -1;
  TPopupMenu* menu_ = nullptr;
  TEdit* edit_ = nullptr;
  bool settingText_ = false;
  void PlaceEdit();
};

// A button with a drop-down of items: the base of the colour, pen style and
// pen width selectors.
class TAdvCustomSelector : public TCustomControl {
 public:
  explicit TAdvCustomSelector(TComponent* AOwner);
  ~TAdvCustomSelector() override;
  std::string ClassName() const override { return "TAdvCustomSelector"; }
  TColor ColorDown = 0x4EA2FE, ColorDownTo = 0x86CCFF, ColorHot = 0xD3F2FF, ColorHotTo = 0x90DCFF;
  TColor BorderColor = 0xB99D7F;
  int32_t SelectedIndex() const { return index_; }
  void SetSelectedIndex(int32_t Value);
  int32_t ItemCount() const { return static_cast<int32_t>(captions_.size()); }
  const std::string& ItemCaption(int32_t I) const { return captions_.at(I); }
  // The drop-down list a click opens.
  TPopupMenu* DropDown() const { return menu_; }
  // Picks an item as the user does (raises OnSelect).
  virtual void Select(int32_t Index);
  TSenderEvent OnSelect;
  void Click() override;
  void MouseEnter() override;
  void MouseLeave() override;

 protected:
  void Paint() override;
  // Draws the item's sample (colour swatch, line) into R.
  virtual void DrawItem(TCanvas& Canvas, int32_t Index, const TRect& R) = 0;
  // Draws item Index's sample as the drop-down list shows it beside the
  // caption; false when the item has none. The selected item's drawing by
  // default.
  virtual bool DrawSample(TCanvas& Canvas, int32_t Index, const TRect& R);
  std::vector<std::string> captions_;
  int32_t index_ = 0;
  bool hot_ = false;
  TPopupMenu* menu_ = nullptr;
};

// 40 colours and a last "More ..." item that opens the colour dialog.
class TAdvColorSelector : public TAdvCustomSelector {
 public:
  explicit TAdvColorSelector(TComponent* AOwner);
  std::string ClassName() const override { return "TAdvColorSelector"; }
  static const TColor kColors[40];
  TColor SelectedColor() const { return color_; }
  void SetSelectedColor(TColor Value);
  // The caption of the last item.
  void SetMoreCaption(const std::string& Value) { captions_.back() = Value; }
  void Select(int32_t Index) override;

 protected:
  void DrawItem(TCanvas& Canvas, int32_t Index, const TRect& R) override;
  // Each of the 40 colours as a swatch; "More ..." has none.
  bool DrawSample(TCanvas& Canvas, int32_t Index, const TRect& R) override;

 private:
  TColor color_ = clBlack;
};

class TAdvPenStyleSelector : public TAdvCustomSelector {
 public:
  explicit TAdvPenStyleSelector(TComponent* AOwner);
  std::string ClassName() const override { return "TAdvPenStyleSelector"; }
  TPenStyle SelectedPenStyle() const { return static_cast<TPenStyle>(index_); }

 protected:
  void DrawItem(TCanvas& Canvas, int32_t Index, const TRect& R) override;
};

class TAdvPenWidthSelector : public TAdvCustomSelector {
 public:
  explicit TAdvPenWidthSelector(TComponent* AOwner);
  std::string ClassName() const override { return "TAdvPenWidthSelector"; }
  int32_t SelectedPenWidth() const { return index_ + 1; }

 protected:
  void DrawItem(TCanvas& Canvas, int32_t Index, const TRect& R) override;
};

enum TNavBarStyle { esOffice2003Blue, esCustom };

// A navigation bar: a caption on top, the active panel's controls in the
// middle and a tab per panel at the bottom. Panels hold sections with a
// caption strip each.
class TAdvNavBarPanel : public TCustomControl {
 public:
  explicit TAdvNavBarPanel(TComponent* AOwner) : TCustomControl(AOwner) { Transparent = false; }
  std::string ClassName() const override { return "TAdvNavBarPanel"; }
  std::vector<std::string> Sections;  // section captions, top to bottom
  int32_t SectionHeight = 22;
  // Where each section's strip starts; sections without an entry follow
  // the one before.
  std::vector<int32_t> SectionTops;

 protected:
  void Paint() override;
};

class TAdvNavBar : public TCustomControl {
 public:
  explicit TAdvNavBar(TComponent* AOwner);
  std::string ClassName() const override { return "TAdvNavBar"; }
  TNavBarStyle Style = esOffice2003Blue;
  TColor ActiveColor = 0x4EA2FE, ActiveColorTo = 0x86CCFF, BorderColor = 0x962D00, CaptionColor = 0xD68759,
         CaptionColorTo = 0x962D00, DefaultTabColor = 0xFCE1CB, DefaultTabColorTo = 0xE0A57D,
         DownTabColor = 0x087FE8, DownTabColorTo = 0x7CDAF7, HoverTabColor = 0xDCFFFF, HoverTabColorTo = 0x5BC0F7,
         SectionColor = 0xF7F7F7, SectionColorTo = 0xF7F7F7, SplitterColor = 0xFCE1CB,
         SplitterColorTo = 0xE0A57D;
  int32_t CaptionHeight = 26;
  int32_t TabHeight = 28;
  TAdvNavBarPanel* AddPanel(const std::string& Caption);
  int32_t PanelCount() const { return static_cast<int32_t>(panels_.size()); }
  TAdvNavBarPanel* Panels(int32_t I) const { return panels_.at(I); }
  int32_t ActivePanelIndex() const { return active_; }
  void SetActivePanelIndex(int32_t Value);
  TSenderEvent OnChange;
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void Resize() override;

 protected:
  void Paint() override;

 private:
  void Arrange();
  std::vector<TAdvNavBarPanel*> panels_;
  int32_t active_ = -1;
};

// A progress bar; in endless mode a block runs along the bar on a timer.
class TAdvProgressBar : public TGraphicControl {
 public:
  explicit TAdvProgressBar(TComponent* AOwner);
  std::string ClassName() const override { return "TAdvProgressBar"; }
  int32_t Min = 0, Max = 100;
  int32_t Position() const { return position_; }
  void SetPosition(int32_t Value);
  bool Infinite() const { return infinite_; }
  void SetInfinite(bool Value);
  TColor BarColor = 0x3CB371, BarColorTo = 0x90EE90, BorderColor = clGray;
  // Offset of the endless block; advanced by the timer.
  int32_t Phase() const { return phase_; }
  void Step();

 protected:
  void Paint() override;

 private:
  int32_t position_ = 0, phase_ = 0;
  bool infinite_ = false;
  TTimer* timer_ = nullptr;
};

// The pass-through settings of the edit the layer wraps.
void SetEditPasswordChar(TEdit& Edit, char Ch);
void SetEditReadOnly(TEdit& Edit, bool Value);
void SetEditFont(TEdit& Edit, const TFont& Font);
// The grey text an empty memo shows until something is typed into it.
void SetMemoPlaceholder(TMemo& Memo, const std::string& Text);

}  // namespace plat

namespace plat {

// Cursors made from a mask and a colour bitmap: a white mask pixel lets the
// screen show through, a black one shows the colour pixel.
using HCURSOR = intptr_t;
struct TIconInfo {
  bool fIcon = false;
  int32_t xHotspot = 0, yHotspot = 0;
  const TBitmap* hbmMask = nullptr;
  const TBitmap* hbmColor = nullptr;
};
// 0 when the bitmaps are missing or differ in size.
HCURSOR CreateIconIndirect(const TIconInfo& Info);
bool DestroyCursor(HCURSOR Cursor);
// Size and hot spot of a cursor made here; false for an unknown handle.
bool GetCursorSize(HCURSOR Cursor, int32_t& Width, int32_t& Height, int32_t& HotX, int32_t& HotY);
// Shows the cursor over a control (0 restores the control's own cursor).
void SetControlCursor(TControl& Control, HCURSOR Cursor);
// Makes the cursor the application's override cursor; false for an unknown
// handle.
bool SetOverrideCursorHandle(HCURSOR Cursor);

}  // namespace plat

namespace plat {

// A picture control that shows a PNG with its alpha.
class TPngView : public TImage {
 public:
  explicit TPngView(TComponent* AOwner) : TImage(AOwner) {}
  std::string ClassName() const override { return "TPngView"; }
  TPngImage Png;

 protected:
  void Paint() override;
};

}  // namespace plat

namespace plat {

// A group frame with a caption on its top edge.
class TGroupBox : public TCustomControl {
 public:
  explicit TGroupBox(TComponent* AOwner);
  std::string ClassName() const override { return "TGroupBox"; }
  TColor BorderColor = 0xB99D7F;

 protected:
  void Paint() override;
};

// One page of a page control.
class TTabSheet : public TCustomControl {
 public:
  explicit TTabSheet(TComponent* AOwner) : TCustomControl(AOwner) { Transparent = true; }
  std::string ClassName() const override { return "TTabSheet"; }
};

// Pages with office-styled tabs along the top.
class TPageControl : public TCustomControl {
 public:
  explicit TPageControl(TComponent* AOwner);
  std::string ClassName() const override { return "TPageControl"; }
  TTabColors TabAppearance;
  TColor PageColor = 0xFDF3EA;
  int32_t TabHeight = 24;
  TTabSheet* AddPage(const std::string& Caption);
  int32_t PageCount() const { return static_cast<int32_t>(pages_.size()); }
  TTabSheet* Pages(int32_t I) const { return pages_.at(I); }
  TTabSheet* ActivePage() const { return active_ >= 0 ? pages_[active_] : nullptr; }
  void SetActivePage(TTabSheet* Page);
  // The tab rectangle of page I.
  TRect TabRect(int32_t I);
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void Resize() override;
  bool PaintBackgroundFor(TCanvas& Canvas, const TRect& Area) override;
  TSenderEvent OnChange;

 protected:
  void Paint() override;

 private:
  void Arrange();
  std::vector<TTabSheet*> pages_;
  int32_t active_ = -1;
};

// A list of items with a check box each.
class TCheckListBox : public TCustomControl {
 public:
  explicit TCheckListBox(TComponent* AOwner);
  std::string ClassName() const override { return "TCheckListBox"; }
  void SetItems(const std::vector<std::string>& Items);
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  const std::string& Item(int32_t I) const { return items_.at(I); }
  bool Checked(int32_t I) const { return checked_.at(I); }
  void SetChecked(int32_t I, bool Value);
  int32_t ItemHeight = 18;
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;

 protected:
  void Paint() override;

 private:
  std::vector<std::string> items_;
  std::vector<bool> checked_;
};

// Radio buttons in columns under a caption.
class TRadioGroup : public TGroupBox {
 public:
  explicit TRadioGroup(TComponent* AOwner) : TGroupBox(AOwner) {}
  std::string ClassName() const override { return "TRadioGroup"; }
  void SetItems(const std::vector<std::string>& Items, int32_t Columns);
  int32_t ItemIndex() const;
  void SetItemIndex(int32_t Value);
  TAdvOfficeRadioButton* Button(int32_t I) const { return buttons_.at(I); }

 private:
  std::vector<TAdvOfficeRadioButton*> buttons_;
};

// A small modal information box with one OK button.
void ShowInformation(TForm* Owner, const std::string& Caption, const std::string& Text);

}  // namespace plat
