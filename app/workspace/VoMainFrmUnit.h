// The main window: borderless, caption "Velloria", client area 730 x 556,
// centred, never smaller than 700 x 430. It registers as a language client,
// keeps its texts, and completes the start in its one-shot start timer.
// The workspace, the tools panel and the progress panel are added to its
// panels by the issues that build them.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "VoUtilsUnit.h"
#include "VetuImageAdv.h"
#include "platform/PlatControlPack.h"
#include "platform/PlatControls.h"
#include "platform/PlatDialogs.h"
#include "platform/PlatTimers.h"

namespace app {
class TVoGShape;
class TVoSupport;
class TVoLiner;
class TPDFTools;
}

namespace app {

class TMainFrm : public plat::TForm, public TLanguageClient {
 public:
  explicit TMainFrm(plat::TComponent* AOwner);
  ~TMainFrm() override;
  std::string ClassName() const override { return "TMainFrm"; }

  plat::TAdvToolBarOfficeStyler* StylerOffice = nullptr;
  plat::TAdvToolBarPager* ToolBarPager = nullptr;
  TVetuImageAdv* ImgIcon = nullptr;
  plat::TAdvGlowButton* BtHelp = nullptr;
  plat::TPanel* PnComp = nullptr;
  plat::TPanel* PnTools = nullptr;
  plat::TLabel* LblVersion = nullptr;
  plat::TLabel* LblCaption = nullptr;
  plat::TTimer* StartTimer = nullptr;
  plat::TPopupMenu* HelpPopupMenu = nullptr;
  plat::TMenuItem* MenuItemHelp = nullptr;
  plat::TMenuItem* MenuItemLngs = nullptr;
  plat::TMenuItem* MenuItemAnno = nullptr;
  plat::TPanel* PnProc = nullptr;
  plat::TLabel* LblInfo = nullptr;
  plat::TLabel* LblPgs = nullptr;
  plat::TLabel* LblETA = nullptr;
  plat::TLabel* LblCancel = nullptr;
  plat::TPngView* ImgProc = nullptr;
  plat::TAdvProgressBar* AdvPBar = nullptr;
  plat::TShape* ShProc = nullptr;
  plat::TPngView* ImgCancel = nullptr;
  // The progress panel's gradient background, behind its other controls.
  TVoGShape* ProcBack = nullptr;
  plat::TOpenDialog* ODPDF = nullptr;
  // The pictures dialog (multi-select, the picture filters).
  plat::TOpenDialog* ODImg = nullptr;
  TVoSupport* Support = nullptr;
  TPDFTools* Tools = nullptr;
  bool CloseAllowed = true;
  // Set by the close tool in partner mode: the close query then saves and
  // reports without asking.
  bool CloseConfirmed = false;
  bool CancelFlag = false;
  // The command-line arguments after the program name.
  std::vector<std::string> Arguments;
  // Texts of every error box shown, in order (the harness reports them).
  std::vector<std::string> ErrorsShown;
  // Texts of every warning box shown, in order.
  std::vector<std::string> WarningsShown;
  // After the start: one warning box naming the favourites files that could
  // not be read; nothing when all were read.
  void ReportUnreadableFavourites();
  // After the start: one warning box saying why the temporary folder cannot
  // be used, and that the pages are kept in memory.
  void ReportTempFolderTrouble(const std::string& Why);
  // Asks the user (Yes, No, Cancel): the plain question box until the
  // skinned message box is wired here; answers mrYes, mrNo or mrCancel.
  std::function<plat::TModalResult(const std::string& Text, const std::string& Caption)> AskUser;
  // True once the start timer ran.
  bool Started = false;

  void ApplyLanguage() override;
  // Copies the skin in effect into the window's controls.
  void ApplySkin();
  void UpdateLanguageMenu();
  void MenuItemLangClick(plat::TObject* Sender);
  void MenuHelpClick(plat::TObject* Sender);
  void StartTimerExecute(plat::TObject* Sender);
  void ImgIconClick(plat::TObject* Sender);
  void ShowBusy(plat::TObject* Sender, bool Busy);
  void ShowProgress(plat::TObject* Sender, bool* Cancel, int32_t Current, int32_t Total);
  void ProcessMessages(void* Sender);
  void BtCancelClick(plat::TObject* Sender) { CancelFlag = true; }
  // Dispatches only input for the progress panel's cancel control, with
  // every other pending event (paints, timers) as usual.
  void PumpProgressMessages();
  void ShowCancel();
  void HideCancel();
  bool CancelPartsShown() const { return cancelShown_; }
  void OpenClick(plat::TObject* Sender);
  // The pictures tool: the chosen picture files become pages of the active
  // document.
  void ImagesClick();
  // The tools panel's commands: 0 new, 1 load, 2 images, 3 delete, 4 rotate
  // left, 5 rotate right, 6 rotate 180, 7 close (validate in partner mode).
  void ToolClick(plat::TObject* Sender, int32_t Tool);
  // Yes/No questions before a split and before deleting pages.
  bool ConfirmSplit(TVoLiner* Row);
  bool ConfirmDeletePages(TVoLiner* Row, bool Several);
  // The questions of the row actions. AskRename prompts for a new name (a
  // PDF name without folder; Accept only when it differs); AskSaveFileName
  // asks for the file of a document that has none (the save dialog, or in
  // partner mode a prompt for the name); AskExportFileName runs the Save As
  // dialog; ConfirmDestroy asks before a document is destroyed.
  void AskRename(TVoLiner* Row, bool& Accept, std::string& Name);
  void AskSaveFileName(TVoLiner* Row, bool& Accept, std::string& Name);
  void AskExportFileName(TVoLiner* Row, bool& Accept, uint8_t& Format, std::string& Name);
  void ConfirmDestroy(TVoLiner* Row, bool& Accept);
  // Sets the workspace's row-action questions to the ones above.
  void WireDocumentQuestions();
  void GetWorkspaceText(int32_t Id, std::string& Text) const;
  void AppException(plat::TObject* Sender, const std::exception& E);
  // The estimate text for page N of M after Elapsed and Last milliseconds.
  static std::string EstimateText(int64_t ElapsedMs, int64_t LastMs, int32_t N, int32_t M,
                                  const std::string& Hours, const std::string& Minutes, const std::string& Seconds);
  // Texts of the language ids the window shows, after ApplyLanguage.
  std::string Text(int32_t Id) const;

 private:
  bool cancelShown_ = true;
  int32_t procDesignWidth_ = 300;
  void FormCreate();
  void FormResize();
  std::vector<std::pair<int32_t, std::string>> texts_;
  int64_t jobStart_ = 0, lastPage_ = 0, lastShown_ = 0;
  // The shortest time between two showings of a job's progress.
  static constexpr int64_t kShowEveryMs = 60;
};

}  // namespace app
