// The main window: borderless, caption "Velloria", client area 730 x 556,
// centred, never smaller than 700 x 430. It registers as a language client,
// keeps its texts, and completes the start in its one-shot start timer.
// The workspace, the tools panel and the progress panel are added to its
// panels by the issues that build them.
#pragma once

#include <string>
#include <vector>

#include "VoUtilsUnit.h"
#include "VetuImageAdv.h"
#include "platform/PlatControlPack.h"
#include "platform/PlatControls.h"
#include "platform/PlatTimers.h"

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
  plat::TLabel* LblClose = nullptr;
  plat::TTimer* StartTimer = nullptr;
  plat::TPopupMenu* HelpPopupMenu = nullptr;
  plat::TMenuItem* MenuItemHelp = nullptr;
  plat::TMenuItem* MenuItemLngs = nullptr;
  plat::TMenuItem* MenuItemAnno = nullptr;
  bool CloseAllowed = true;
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
  // Texts of the language ids the window shows, after ApplyLanguage.
  std::string Text(int32_t Id) const;

 private:
  void FormCreate();
  void FormResize();
  std::vector<std::pair<int32_t, std::string>> texts_;
};

}  // namespace app
