// The page editor window: one page of a workspace document at 300 dpi in a
// layered view, the panel bar of object kinds at the right, arrows to the
// previous and next page in the caption, and the closing question that
// applies the placed objects into the page.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <algorithm>
#include <string>

#include "app/editor/PDFApplyUnit.h"
#include "app/editor/PDFViewLayers.h"
#include "app/foundation/KRVBCButtonV2.h"
#include "platform/PlatControlPack.h"
#include "platform/PlatControls.h"
#include "platform/PlatForms.h"
#include "platform/PlatLayeredView.h"

namespace app {

// Panel indexes of the panel bar.
enum : int32_t { pnAll = 0, pnMark, pnSign, pnRect, pnText, pnNote, pnStamp };
// The most characters a font size box takes: four digits, or a sign and
// three.
constexpr int32_t kSizeDigits = 4;
// What the window asks its opener to do after closing.
enum : uint8_t { nrPrevious = 0, nrNone = 1, nrNext = 2 };
// The window's message that deletes a favourite: the tag, then the item.
enum : uint32_t { WM_DELETE_FAVORITE = 1025 };
constexpr uintptr_t kDeleteFavoriteTag = 0x56500000u + 1025;

// The outline widths of a rectangle, in hundredths of a point.
class TPenWidthList : public plat::TAdvPenWidthSelector {
 public:
  explicit TPenWidthList(plat::TComponent* AOwner);
  static const int32_t kTags[11];
  int32_t SelectedTag() const { return kTags[std::clamp(SelectedIndex(), 0, 10)]; }
  // The item whose tag is Tag, the first when none is.
  void SelectTag(int32_t Tag);

 protected:
  void DrawItem(plat::TCanvas& Canvas, int32_t Index, const plat::TRect& R) override;
};

// A colour selector whose first item "None" means no colour (clNone).
class TFillColorSelector : public plat::TAdvColorSelector {
 public:
  explicit TFillColorSelector(plat::TComponent* AOwner);
  plat::TColor FillColor() const { return none_ ? clNone : SelectedColor(); }
  void SetFillColor(plat::TColor Value);
  void SetNoneCaption(const std::string& Value) { captions_.front() = Value; }
  void Select(int32_t Index) override;

 protected:
  void DrawItem(plat::TCanvas& Canvas, int32_t Index, const plat::TRect& R) override;
  // "None" as a crossed-out box, then the colours.
  bool DrawSample(plat::TCanvas& Canvas, int32_t Index, const plat::TRect& R) override;

 private:
  // The "None" box.
  static void DrawNone(plat::TCanvas& Canvas, const plat::TRect& R);
  bool none_ = false;
};

// The font controls of the Sign, Text and Stamp panels.
struct TPanelFont {
  plat::TAdvOfficeComboBox *Name = nullptr, *Size = nullptr;
  plat::TAdvGlowButton *Bold = nullptr, *Italic = nullptr;
  plat::TAdvColorSelector* Color = nullptr;
};

// One favourite in an Objects list, as its item lays it out: the kind
// picture at the left, the caption, the place picture and the delete
// picture (hidden for a partner's favourite) at the right, inside a lowered
// bevel. It takes the focus when the pointer enters it.
class TDataObjectView : public plat::TPanel {
 public:
  TDataObjectView(plat::TComponent* AOwner, TDataObject& AItem);
  std::string ClassName() const override { return "TDataObjectView"; }
  void MouseEnter() override;
  TDataObject& Item;
  plat::TLabel* CaptionLabel = nullptr;
  plat::TPngView *DeletePicture = nullptr, *PlacePicture = nullptr, *KindPicture = nullptr;
};

class TViewFrm : public plat::TForm {
 public:
  explicit TViewFrm(plat::TComponent* AOwner);
  ~TViewFrm() override;

  // Caption, file name, window state and the page's place in its document.
  void SetPageContext(const std::string& FileName, const std::string& PagePrefix,
                      plat::TWindowState WindowState, int32_t PageCount, int32_t PageNumber);
  // The page this window edits: its one-page PDF and thumbnail streams
  // (not owned; replaced by an apply) and the facade with the page loaded.
  void SetPageStreams(engine::TCorvane& Facade, TPDFMemoryStream*& PDF, TBMPMemoryStream*& BMP,
                      int32_t AnnotationCount);
  // Shows the page picture (a 300-dpi bitmap) as layer 0.
  void SetPagePicture(const plat::TBitmap& Picture);

  // The one click handler of arrows and buttons (by Tag).
  void ActionClick(plat::TObject* Sender);
  // Closes the window to turn to the previous or next page (Navigation);
  // a close the user refuses leaves no page turn behind.
  void TurnPage(uint8_t Navigation);
  // The change handler of the percent boxes: the typed text becomes a
  // number from 0 to 100.
  void CheckIntegerNumberBounds(plat::TObject* Sender);
  // A new object (origin 0) from the controls of kind panel 1..6; nullptr
  // for another index. Raises for a number text or picture that is no such.
  std::unique_ptr<TDataProperties> NewDataProperties(int32_t PanelIndex);
  // The panel's picture must name an existing file (Mark and Sign).
  void ValidatePanel(int32_t PanelIndex);
  // A picture edit (Mark or Sign) shows a path in the code page the edit
  // takes; the path read back is the one shown, or what the user typed there
  // as a UTF-8 path.
  void ShowPicturePath(plat::TEdit* Edit, const std::string& Path);
  std::string PicturePathOf(plat::TEdit* Edit) const;
  void GetPanelFont(int32_t PanelIndex, TPropFont& Font);
  void SetPanelFont(const TPropFont& Font, int32_t Kind);
  // The kind panel shows the values of a selected object.
  void ShowObject(TDataProperties& Properties);
  void HitKey(plat::TObject* Sender, uint16_t& Key, plat::TShiftState Shift);
  void FormCloseQuery(plat::TObject* Sender, bool& CanClose);
  // Draws every object layer into the page; raises on failure, keeping the
  // old page streams.
  void ApplyChanges();
  void UpdateNavigation();
  void LayoutCaption();
  // Sizes every Objects list to the rest of its panel and fits the page.
  void FormShow();
  // Fits the page into the view and keeps that zoom as the lower limit.
  void FitPage();

  // ---- replication ----
  // A page of the edited document: its one-page PDF and thumbnail streams
  // (replaced by a replication) and its annotation count when read.
  struct TPageStreams {
    TPDFMemoryStream** PDF = nullptr;
    TBMPMemoryStream** BMP = nullptr;
    int32_t AnnotationCount = 0;
  };
  // The opener's pages by 1-based number; PDF null for none.
  std::function<TPageStreams(int32_t PageNumber)> PageStreamsOf;
  int32_t DocumentPageCount = -1;
  // The layer menu's "Duplicate item": asks for a page range and writes
  // the selected layer's object into those pages (never this one).
  void MenuRepLayerClick();
  // Writes the selected layer's object into page PageNumber; raises.
  void ApplyToPage(int32_t PageNumber);

  // ---- favourites ----
  // Shows the favourites of a panel (0 all, 1..6 by kind) in its Objects list.
  void ArrangePanel(int32_t PanelIndex);
  // Places a favourite: a copy with its own picture copy, except a
  // partner's favourite, which is placed as it is.
  void UseFavorite(TDataObject& Item);
  // Saves a panel's new object as a favourite under a name the user gives.
  void SaveFavorite(std::unique_ptr<TDataProperties> Properties, int32_t PanelIndex);
  // Asks, then removes the favourite, its file and (when no layer needs
  // it) its picture.
  void DeleteFavorite(TDataObject& Item);
  void WMDeleteFavorite(TDataObject& Item);
  void DeleteFavoriteMessage(plat::TMessage& Message);
  // The favourite items shown in a panel's Objects list, top to bottom.
  std::vector<TDataObject*> PanelItems[7];
  // The item controls of the list shown last, top to bottom.
  const std::vector<TDataObjectView*>& ItemViews() const { return itemViews_; }
  // Item's control in the list shown last; nullptr when it is not there.
  TDataObjectView* ItemView(const TDataObject& Item) const;
  // The panels' Objects lists; one longer than its view shows a scroll
  // bar, whose arrows and the wheel scroll it by whole items.
  plat::TScrollBox* ObjectLists[7] = {};
  // Questions with an input field or buttons; the message box unless a
  // test replaces it. The input (a favourite's name) is the text as typed,
  // in any script, as UTF-8.
  std::function<int32_t(const std::string& Text, std::string* Input, uint32_t Flags)> Ask;
  // The page-range prompt of "Duplicate item": the range typed goes into
  // Range; the message box under the command's name unless a test replaces
  // it.
  std::function<int32_t(std::string& Range)> AskPageRange;
  // The closing question; the message box unless a test replaces it.
  std::function<int32_t(const std::string& Text)> AskSaveChanges;

  plat::TAdvToolBarOfficeStyler* StylerOffice;
  plat::TAdvToolBarPager* ToolBarPager;
  plat::TPngView *ImgLeft, *ImgRight;
  plat::TLabel* LblFilename;
  plat::TAdvProgressBar* AdvPBar;
  plat::TLayeredView* Image;
  plat::TAdvNavBar* AdvNavBar;
  plat::TAdvNavBarPanel* Panels[7] = {};
  TKRVBCButtonV2* PlaceButtons[7] = {};
  TKRVBCButtonV2* SaveButtons[7] = {};
  plat::TAdvColorSelector *AdvPnSignClrColor, *AdvPnRectClrBorder, *AdvPnTextClrColor, *AdvPnNoteClrColor,
      *AdvPnStampClrTextColor, *AdvPnStampClrBkgrnd;
  TFillColorSelector* AdvPnRectClrFill;
  TPenWidthList* AdvPnRectCBWidth;
  plat::TAdvOfficeComboBox *AdvPnMarkCBAlpha, *AdvPnMarkCBRatio, *AdvPnSignCBAlpha, *AdvPnSignCBRatio,
      *AdvPnRectCBAlpha, *AdvPnTextCBAlpha, *AdvPnStampCBAlpha, *AdvPnNoteCBType;
  plat::TAdvOfficeCheckBox *AdvPnMarkCBExtract, *AdvPnNoteCBDate, *AdvPnNoteCBShow;
  plat::TAdvGlowButton *AdvPnMarkBtnBrowse, *AdvPnSignBtnBrowse;
  TPanelFont SignFont, TextFont, StampFont;
  plat::TEdit *AdvPnMarkEdImage, *AdvPnSignEdImage, *AdvPnNoteEdTitle, *AdvPnStampEdTitle;
  plat::TMemo *AdvPnSignMMContent, *AdvPnTextMMContent, *AdvPnNoteMMContent, *AdvPnStampMmContent;
  plat::TPopupMenu* PopupMenuLayer;
  plat::TMenuItem *MenuDelLayer, *MenuRepLayer;

  std::unique_ptr<TViewLayers> Layers;

  double FitZoom = 100;
  int32_t ZoomInOverrides = 0;
  int32_t PageCount = 0, PageNumber = 0;
  uint8_t NavigationResult = nrNone;
  bool ContextSet = false;
  int32_t MinWidth = -1;
  int32_t FontCount = 0;
  bool Busy = false;
  // True while an apply runs: the window's own keys and clicks wait.
  bool Applying = false;
  int32_t ApplyCount = 0;

 private:
  void BuildPanels();
  // A new face: its sizes fill the size list, the size in use kept.
  void FontNameChange(TPanelFont& F);
  void ApplyLanguage();
  // Lays the kind panels' rows out from the top, each row as high as its
  // tallest control or wrapped caption; the buttons and the Objects section
  // follow the last row.
  void LayoutPanels();
  // Widens a box leftwards, at the cost of the control before it in its
  // row, until it shows the widest of Values whole.
  void FitBoxToValues(plat::TAdvOfficeComboBox* Box, const std::vector<std::string>& Values);
  // The skin's values into the window's controls.
  void SkinControls();
  void FormResize();
  void ImageZoomIn(double& NewZoom);
  void ImageZoomOut(double& NewZoom);
  void ImageDblClick();

  // The pictures of the items shown (owned by their views) and the views.
  std::vector<std::pair<plat::TComponent*, TDataObject*>> itemButtons_;
  std::vector<TDataObjectView*> itemViews_;
  // The paths last shown in the Mark and Sign picture edits.
  std::string markPath_, signPath_;
  // The controls of each kind panel's Properties section, row by row.
  std::vector<std::vector<plat::TControl*>> panelRows_[7];
  engine::TCorvane* facade_ = nullptr;
  TPDFMemoryStream** pdf_ = nullptr;
  TBMPMemoryStream** bmp_ = nullptr;
  int32_t annotationCount_ = 0;
  bool asked_ = false;
};

// What the opener of the editor lends it: its window (owner, monitor and
// window state), whether annotations are hatched in the page picture, the
// remembered window state, and the progress shown while the picture is made.
struct TEditPageHost {
  plat::TForm* Owner = nullptr;
  bool Hatch = true;
  // 0 when nothing is remembered; else the editor's last window state + 1
  // in the low two bits, with the top bit set when it differed from the
  // owner's state when the editor closed.
  uint32_t* StateMemory = nullptr;
  // Called with the editor before the page picture is made, and after,
  // whether that succeeded or not.
  std::function<void(TViewFrm& Editor)> OnRenderStart, OnRenderEnd;
};
constexpr uint32_t kEditorStateRemembered = 0x80000000u;

// The editor's size for a page: 80% of the monitor's height, the width from
// the shown page's aspect (width / height, turned pages swapped) plus the
// panel bar, never wider than the monitor; centred on the monitor.
plat::TRect EditorBounds(const plat::TRect& Monitor, double PageWidth, double PageHeight, int32_t Rotation,
                         int32_t PanelBarWidth);
// The window state the editor opens with: the remembered one when its top
// bit is set, else the owner's (which is then remembered, top bit clear).
plat::TWindowState EditorOpeningState(uint32_t& Memory, plat::TWindowState OwnerState);
// The memory after the editor closed in State.
uint32_t EditorClosingMemory(plat::TWindowState State, plat::TWindowState OwnerState);

// Opens the editor modally on a page of a workspace document: the page's
// one-page PDF and thumbnail (replaced when the user applies), its 0-based
// index and the document's page count. Navigation tells whether the user
// asked for the previous or next page; the result says whether the page
// changed. PageStreams, when given, reaches the document's other pages for
// a replication. The facade's selected document is the same afterwards.
// Raises "Error during render (EditPage)." when the page picture cannot
// be made.
bool EditPage(engine::TCorvane& Facade, TPDFMemoryStream*& PDF, TBMPMemoryStream*& BMP,
              int32_t PageIndex, int32_t PageCount, const std::string& FileName,
              int32_t AnnotationCount, uint8_t& Navigation,
              std::function<TViewFrm::TPageStreams(int32_t PageNumber)> PageStreams = {},
              const TEditPageHost& Host = {});

}  // namespace app
