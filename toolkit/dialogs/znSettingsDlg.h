// The document component's settings dialog: five tabs (General, Security,
// View, Email, Compress). Its behaviour lives in TznPDFSettingsPresenter,
// which works on plain state so tests drive it without a window; the form
// TznPDFSettingsDlg copies that state to and from its controls.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/PlatControlPack.h"
#include "toolkit/document/znEMailInfo.h"
#include "znBaseDlg.h"

namespace toolkit {


// What the dialog reads from and writes to the document component.
struct TznSettingsDocument {
  std::u16string Title, Subject, Author, Creator, Keywords;
  int32_t PageCount = 0;
  bool IsOwner = true;
  // HideToolbar, HideMenubar, HideWindowUI, FitWindow, CenterWindow,
  // DisplayDocTitle.
  std::array<bool, 6> ViewerPreferences{};
  bool OpenAfterSave = false;
  bool EMailAfterSave = false;
  TznEMailInfo EMailInfo;
};

// The two compression choices kept by the dialog's unit.
extern int32_t CompressionKind;   // 0 Flate, 1 run-length
extern uint8_t CompressionLevel;  // 0 none, 1 normal, 2 maximum, 3 fastest

extern const std::vector<std::string> kPageLayouts, kPageModes, kTransitionEffects, kCompLevels, kCompTypes,
    kViewerPreferences, kUserPermissions, kEncryptionLevels;
extern const char* const kSettingsProducerText;

// Every control's value and enabled state.
struct TznSettingsState {
  std::string Title, Subject, Author, Keywords, Creator, Producer, Version, NoPages;
  bool OpenAfterSave = true;
  bool EnableEncryption = false, EncryptionEnabled = false;
  int32_t EncryptionLevel = 0;
  std::string OwnerPassword, ConfirmOwnerPassword, UserPassword, ConfirmUserPassword;
  std::array<bool, 8> UserPermissions{};
  int32_t PageLayout = 0, PageMode = 0, TransitionEffect = 0;
  std::string Duration;
  bool AllPages = true;
  std::string PresentationPages;
  bool PresentationPagesEnabled = true;
  std::array<bool, 6> ViewerPreferences{};
  bool EmailAfterSave = false, EmailGroupsEnabled = false;
  std::string Host, UserID, Password, From, To, CC, BCC, Subject2, Body;
  bool CompressDoc = true, CompTypeEnabled = false;
  int32_t CompType = 0, CompLevel = 0;
  bool CompLevelEnabled = true;
  int32_t ActiveTab = 0;
};

class TznPDFSettingsPresenter {
 public:
  explicit TznPDFSettingsPresenter(TznSettingsDocument& Document) : doc_(Document) {}
  TznSettingsState State;
  // Shows an information message (the form sets a real box).
  std::function<void(const std::string&)> ShowInfo;

  void FormCreate();
  void FormShow();
  void chkEnableEncryptionClick();
  void chkEmailAfterSaveClick();
  void chkCompressDocClick();
  void cbCompTypeChange();
  void cbPageLayoutChange();
  void cbPageTransitionEffectChange();
  void rbAllPagesClick();
  void rbPagesClick();
  // Key filters: Key becomes 0 when dropped.
  void edtDurKeyPress(char& Key);
  void edtPresentationPagesKeyPress(char& Key);
  void btnOKClick();

 private:
  TznSettingsDocument& doc_;
};

class TznPDFSettingsDlg : public TznBaseDlg {
  // The record of a dialog made for a component; declared before the
  // presenter, which keeps a reference to it.
  TznSettingsDocument OwnRecord;

 public:
  // Over a record of the caller's.
  TznPDFSettingsDlg(plat::TComponent* AOwner, TznSettingsDocument& Document);
  // Over a record of its own, filled from the component it is bound to;
  // OK writes the dialog's settings back into that component.
  explicit TznPDFSettingsDlg(plat::TComponent* AOwner);
  std::string ClassName() const override { return "TznPDFSettingsDlg"; }
  void SetDocument(TznCustomPDFDocument* Document_) override;
  TznPDFSettingsPresenter Presenter;
  plat::TPageControl* Pages;
  plat::TAdvGlowButton *btnOK, *btnCancel;
  // Every edit of the form by its name (edtTitle, edtHost, ...).
  plat::TEdit* Edit(const std::string& Name) const;
  void ToState();    // controls -> presenter state
  void FromState();  // presenter state -> controls

 private:
  struct Impl;
  void Build();
  TznSettingsDocument& Record;
  std::shared_ptr<Impl> impl_;
};

// Container rule: every control inside is enabled or disabled; edits and
// combo boxes take the window colour or the inactive colour.
void SetControlsEnabled(plat::TWinControl& Container, bool Enabled);

}  // namespace toolkit
