// The workspace root: a panel filling the main window's document panel. It
// owns the document area and the Open button, receives every mouse, drag,
// key and context-menu event of the rows, strips and thumbnails and applies
// the selection and drag rules, opens dropped and listed files, keeps the
// active row and the busy state, and raises the document commands to the
// main window.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "VoContainerUnit.h"
#include "VoUtilsUnit.h"
#include "VoWorkspaceTypes.h"
#include "app/foundation/KRVBCButtonV2.h"
#include "app/foundation/VoWheelTarget.h"
#include "platform/PlatControls.h"

namespace app {

class TVoSupport : public plat::TPanel, public TLanguageClient, public IVoWheelTarget {
 public:
  explicit TVoSupport(plat::TWinControl* Owner);
  ~TVoSupport() override;
  std::string ClassName() const override { return "TVoSupport"; }

  TVoComponent* Component() const { return comp_; }
  TVoContainer* Container() const { return comp_->Container(); }
  TKRVBCButtonV2* OpenButton() const { return open_; }

  void SetBusy(plat::TObject* Sender, bool Busy);
  void SetActiveLiner(TVoLiner* Row);
  void UpdateOpenButton(plat::TObject* Container, bool WorkspaceEmpty);
  void ApplyLanguage() override;
  void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) override;
  // Renames the parts after the root: document area, Open button, action
  // menu and its items (and through the area every row, strip and page).
  void SetName(const std::string& Value) override;
  // A key on the root goes to the active row as message 1026.
  void KeyDown(uint16_t& Key, plat::TShiftState Shift) override;
  void MouseEnter() override;
  void MouseLeave() override;
  // The root takes the wheel but only hands it to its wheel event.
  bool TakesWheel() const override { return true; }
  bool DoMouseWheel(plat::TShiftState Shift, int32_t WheelDelta, plat::TPoint MousePos) override;

  void HandleMouseAction(uint8_t Action, plat::TShiftState Shift, plat::TObject* Sender, bool& DoDefault);
  void HandleDragAction(TVoDragRecord& Record);
  void HandleLinerAction(TVoLiner* Row, int32_t Action, bool& Accept);
  void HandleKeyAction(plat::TObject* Target, int32_t Action);
  // Focus follows the pointer, so that keys and the wheel reach the
  // workspace control under it; the hover frame of pages.
  void PointerEntered(plat::TObject* Sender);
  void PointerLeft(plat::TObject* Sender);
  void BeginThumbnailDrag(TVoThumbnail* Thumbnail, uint8_t Action, uint8_t Shift);
  void MouseUpExternal(plat::TObject* Sender, uint8_t Action, uint8_t Shift);
  int32_t DropInsertIndex(TVoThumbnail* Dragged, TVoThumbnail* Target, int32_t X);
  // The same for the gap at X between two pages of Strip: the marker goes on
  // (or stays on) a page beside the gap; -1, with no marker left, when the
  // drop would change nothing or X is on no gap.
  int32_t GapInsertIndex(TVoThumbnail* Dragged, TVoCollection* Strip, int32_t X);
  // The selection actions: select all and deselect all here, the page
  // commands (cut, copy, paste, delete, split, save) in VoSelectionCommands.
  void DoSelectionAction(TVoCollection* Strip, int32_t Action);
  // Opens a list of files as message 1028 does (lines of Text).
  void OpenFiles(const std::string& Text);
  // The action menu of pages and rows: opened on a right click, it runs the
  // selection action in the clicked item's tag on the row or page it was
  // opened on.
  void ShowActionMenu(plat::TObject* Sender, plat::TPoint ScreenPoint);
  void ActMenuClick(plat::TObject* Sender);
  void DoMenuAction(int32_t Action);
  plat::TPopupMenu* ActMenu() const { return menu_; }
  // Opens files sent by the partner (lines of Text) as message 1031 does.
  void OpenPartnerFiles(const std::string& Text);
  // Selects the page alone, shows it and opens the page editor on it, as
  // message 1029 does.
  void EditPageAgain(TVoThumbnail* Thumbnail);
  void SetOnGetText(TVoGetTextEvent E);
  void SetOnProgress(TVoProgressEvent E);

  TVoLiner* ActiveLiner = nullptr;
  plat::TObject* MenuTarget = nullptr;
  bool Processing = false;
  std::vector<std::string> PendingFiles;
  std::vector<std::string> PendingPartnerFiles;
  std::function<void(plat::TObject* Sender, bool Busy)> OnBusyChanged;
  std::function<void(plat::TObject* Sender)> OnOpenClick;
  std::function<void(TVoLiner* Row, bool& Accept)> OnCloseDocument;
  // The name questions of the row actions: a new name (rename), a file for
  // a document without one (save), the target and format of Save As.
  std::function<void(TVoLiner* Row, bool& Accept, uint8_t& Format, std::string& FileName)> OnRenameDocument;
  std::function<void(TVoLiner* Row, bool& Accept, uint8_t& Format, std::string& FileName)> OnSaveDocumentAs;
  std::function<void(TVoLiner* Row, bool& Accept, uint8_t& Format, std::string& FileName)> OnExportDocument;
  // Confirms destroying a document; when set, a destroyed row is removed.
  std::function<void(TVoLiner* Row, bool& Accept)> OnDestroyDocument;
  std::function<void(TVoLiner* Row, bool& Accept)> OnSplitDocument;
  std::function<void(TVoLiner* Row, bool Several, bool& Accept)> OnDeletePages;
  std::function<void(TVoThumbnail* Sender)> OnEditPage;
  // Asked once before an export replaces numbered picture files.
  std::function<bool(TVoLiner* Row)> OnAskReplace;
  // Asked before a row writes over its file (Path) that changed on disk
  // since the row read or wrote it; true replaces it.
  std::function<bool(TVoLiner* Row, const std::string& Path)> OnAskReplaceChanged;

 private:
  void PushEvents();
  void DeselectStrip(TVoCollection* Strip);
  TVoEvents events_;
  TVoComponent* comp_ = nullptr;
  TKRVBCButtonV2* open_ = nullptr;
  // Page editors being opened (message 1029 waits until none is).
  int32_t editDepth_ = 0;
  plat::TPopupMenu* menu_ = nullptr;
};

// The active row and its selected pages as an open begins (it takes the
// selection away): a document refused on the graphics limit before the
// open made any row of its own puts both back.
class TVoActiveSelection {
 public:
  explicit TVoActiveSelection(TVoSupport& Root);
  void Restore();

 private:
  TVoSupport& root_;
  TVoLiner* row_ = nullptr;
  std::vector<TVoThumbnail*> pages_;
};

}  // namespace app
