// The standard controls the application uses: label, panel, shape, image,
// edit, memo, scroll bar, scroll box, popup menus and menu items.
#pragma once

#include <memory>

#include "platform/PlatForms.h"

class QScrollBar;

namespace plat {

class TLabel : public TGraphicControl {
 public:
  explicit TLabel(TComponent* AOwner);
  std::string ClassName() const override { return "TLabel"; }
  TAlignment Alignment = taLeftJustify;
  TTextLayout Layout = tlTop;
  bool AutoSize = true;
  bool WordWrap = false;
  bool ShowAccelChar = true;
  void SetTransparent(bool Value) {
    Transparent = Value;
    Invalidate();
  }
  void SetCaption(const std::string& Value) override;
  // A caption in any script (UTF-16), shown as it is; Caption() then holds
  // its code-page form. SetCaption drops it.
  void SetWideCaption(const std::u16string& Value);
  const std::u16string& WideCaption() const { return wideCaption_; }

 protected:
  void Paint() override;
  // Draws (or with DT_CALCRECT measures) the caption into R.
  virtual void DoDrawText(TRect& R, uint32_t Flags);
  void AdjustBounds();

 private:
  std::u16string wideCaption_;
};

enum TBevelCut { bvNone, bvLowered, bvRaised };

class TPanel : public TCustomControl {
 public:
  explicit TPanel(TComponent* AOwner);
  std::string ClassName() const override { return "TPanel"; }
  TBevelCut BevelOuter = bvRaised;
  TBevelCut BevelInner = bvNone;
  bool ShowCaption = true;

 protected:
  void Paint() override;
};

enum TShapeType { stRectangle, stSquare, stRoundRect, stRoundSquare, stEllipse, stCircle };

class TShape : public TGraphicControl {
 public:
  explicit TShape(TComponent* AOwner) : TGraphicControl(AOwner) { Transparent = true; }
  std::string ClassName() const override { return "TShape"; }
  TShapeType Shape = stRectangle;
  TCanvas::TPenProps Pen;
  TCanvas::TBrushProps Brush;

 protected:
  void Paint() override;
};

// A picture shown in a control; the picture's bitmap is also what code
// draws into before calling Invalidate.
class TImage : public TGraphicControl {
 public:
  explicit TImage(TComponent* AOwner, bool WidgetOnlyInView = false) : TGraphicControl(AOwner, WidgetOnlyInView) {
    Transparent = true;
  }
  std::string ClassName() const override { return "TImage"; }
  TBitmap Picture;
  bool Stretch = false;
  bool Center = false;
  // Loads a BMP, PNG or JPEG file; false when it cannot be read.
  bool LoadFromFile(const std::string& Path);

 protected:
  void Paint() override;
};

class TEdit : public TWinControl {
 public:
  explicit TEdit(TComponent* AOwner);
  std::string ClassName() const override { return "TEdit"; }
  std::string Text() const;
  void SetText(const std::string& Value);
  // The text as typed (UTF-16), whatever its script.
  std::u16string WideText() const;
  void SetWideText(const std::u16string& Value);
  void SetMaxLength(int32_t Value);
  void SelectAll();
  // The pixels Value takes as the field draws it, in the field's own font.
  int32_t TextWidth(const std::string& Value) const;
  bool WantsKey(uint16_t Key, TShiftState Shift) const override;
  TSenderEvent OnChange;
};

class TMemo : public TWinControl {
 public:
  explicit TMemo(TComponent* AOwner);
  std::string ClassName() const override { return "TMemo"; }
  // The lines joined by CR LF.
  std::string Text() const;
  void SetText(const std::string& Value);
  // The same as typed (UTF-16), whatever its script.
  std::u16string WideText() const;
  void SetWideText(const std::u16string& Value);
  void SetReadOnly(bool Value);
  bool WantsKey(uint16_t Key, TShiftState Shift) const override;
  TSenderEvent OnChange;
};

enum TScrollBarKind { sbHorizontal, sbVertical };
enum TScrollCode { scLineUp, scLineDown, scPageUp, scPageDown, scPosition, scTrack, scTop, scBottom, scEndScroll };

// A scroll bar with the class library's range: Position runs from Min to
// Max - PageSize + 1.
class TScrollBar : public TWinControl {
 public:
  TScrollBar(TComponent* AOwner, TScrollBarKind Kind = sbHorizontal);
  std::string ClassName() const override { return "TScrollBar"; }
  TScrollBarKind Kind() const { return kind_; }
  int32_t Min() const { return min_; }
  int32_t Max() const { return max_; }
  int32_t PageSize() const { return page_; }
  int32_t Position() const { return pos_; }
  void SetParams(int32_t APosition, int32_t AMin, int32_t AMax);
  void SetPageSize(int32_t Value);
  void SetPosition(int32_t Value);
  int32_t SmallChange = 1;
  int32_t LargeChange = 1;
  TSenderEvent OnChange;
  std::function<void(TObject* Sender, TScrollCode Code, int32_t& Position)> OnScroll;

 private:
  void Apply();
  TScrollBarKind kind_;
  int32_t min_ = 0, max_ = 100, page_ = 0, pos_ = 0;
  bool applying_ = false;
};

class TScrollBox;

// One scroll bar of a scroll box: Range is the extent of the content,
// Position the offset of the view; changing Position shifts every child by
// the difference.
class TControlScrollBar {
 public:
  TControlScrollBar(TScrollBox& Box, TScrollBarKind Kind) : box_(Box), kind_(Kind) {}
  int32_t Range() const { return range_; }
  void SetRange(int32_t Value);
  int32_t Position() const { return pos_; }
  void SetPosition(int32_t Value);
  // The largest position: Range minus the visible extent, not below 0.
  int32_t MaxPosition() const;
  bool Visible = true;
  bool Tracking = false;
  int32_t Increment = 8;

 private:
  TScrollBox& box_;
  TScrollBarKind kind_;
  int32_t range_ = 0, pos_ = 0;
};

class TScrollBox : public TCustomControl {
 public:
  explicit TScrollBox(TComponent* AOwner);
  std::string ClassName() const override { return "TScrollBox"; }
  TControlScrollBar HorzScrollBar;
  TControlScrollBar VertScrollBar;
  // Scrolls so that Control is inside the view.
  void ScrollInView(TControl* Control);
  TSenderEvent OnScroll;
  void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) override;
  // A wheel turn over the box (or over a child that leaves it unhandled)
  // scrolls the content: vertically while it is taller than the view, else
  // horizontally while it is wider; kWheelLines increments a notch, as the
  // desktop scrolls a list. Not handled when nothing scrolls, so that the
  // turn goes on to the parent. An OnMouseWheel handler takes it instead.
  bool DoMouseWheel(TShiftState Shift, int32_t WheelDelta, TPoint MousePos) override;
  static constexpr int32_t kWheelLines = 3;
  // The horizontal bar shown along the bottom edge while the content is wider
  // than the view (and HorzScrollBar.Visible); nullptr before it was first
  // needed. Dragging its thumb scrolls live when HorzScrollBar.Tracking.
  QScrollBar* HorzBarWidget() const { return hbar_; }
  static constexpr int32_t kHorzBarHeight = 16;
  // The vertical bar shown along the right edge while the content is taller
  // than the view (and VertScrollBar.Visible), the same way.
  QScrollBar* VertBarWidget() const { return vbar_; }
  static constexpr int32_t kVertBarWidth = 16;

 private:
  friend class TControlScrollBar;
  void ShiftChildren(int32_t DX, int32_t DY);
  // Shows, hides and places both bars after the range, the position or the
  // size changed.
  void UpdateBars();
  QScrollBar* hbar_ = nullptr;
  QScrollBar* vbar_ = nullptr;
  bool syncing_ = false;
};

// A menu shortcut: the virtual key in the low byte, plus scShift, scCtrl and
// scAlt for the modifiers held with it; 0 for none.
using TShortCut = uint16_t;
enum : TShortCut { scShift = 0x2000, scCtrl = 0x4000, scAlt = 0x8000 };
// The shortcut of Key with the Shift, Ctrl and Alt bits of Shift.
TShortCut ShortCut(uint16_t Key, TShiftState Shift);
// The text a menu shows beside the caption: "Ctrl+A", "Shift+Del", "Esc",
// "F1"; empty for none.
std::string ShortCutToText(TShortCut Value);

// Menu items: a tree of items with the class library's properties; a popup
// menu shows its items through a Qt menu built when it pops up. A shortcut
// is shown beside the caption but does not run the item by itself: the
// program routes its keys (IsShortCut), so a key never acts twice.
class TMenuItem : public TComponent {
 public:
  explicit TMenuItem(TComponent* AOwner) : TComponent(AOwner) {}
  ~TMenuItem() override;
  std::string ClassName() const override { return "TMenuItem"; }
  std::string Caption;
  bool Checked = false;
  bool Enabled = true;
  bool Visible = true;
  bool AutoCheck = false;
  TShortCut ShortCut = 0;
  // A picture shown beside the caption (a colour's sample, a line); none
  // while empty.
  std::shared_ptr<TBitmap> Bitmap;
  TSenderEvent OnClick;
  void Add(TMenuItem* Item);
  void Remove(TMenuItem* Item);
  void Delete(int32_t Index);
  void Clear();
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  TMenuItem* Items(int32_t Index) const { return items_.at(Index); }
  TMenuItem* Parent() const { return parent_; }
  virtual void Click();

 private:
  std::vector<TMenuItem*> items_;
  TMenuItem* parent_ = nullptr;
};

class TPopupMenu : public TComponent {
 public:
  explicit TPopupMenu(TComponent* AOwner);
  ~TPopupMenu() override;
  std::string ClassName() const override { return "TPopupMenu"; }
  TMenuItem* Items() const { return items_; }
  // Shows the menu at a screen point; returns at once.
  void Popup(int32_t X, int32_t Y);
  // True while the menu built by the last Popup is shown.
  bool Showing() const;
  // Where the shown menu lies on the screen; empty while none is shown.
  TRect ShownBounds() const;
  // Where Item lies on the screen in the shown menu; empty while no menu is
  // shown or the menu does not show Item.
  TRect ShownItemBounds(TMenuItem* Item) const;
  // The shown menu's picture; false while none is shown.
  bool GrabShown(TBitmap& Target) const;
  TSenderEvent OnPopup;
  // Runs the enabled item whose ShortCut is Key with the Shift, Ctrl and Alt
  // of Shift; true when one ran.
  bool IsShortCut(uint16_t Key, TShiftState Shift = 0);

 private:
  TMenuItem* items_;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace plat
