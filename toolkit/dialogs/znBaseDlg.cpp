#include "znBaseDlg.h"

#include "toolkit/document/znCstPDFDoc.h"
#include "znSettingsDlg.h"

namespace toolkit {

namespace {

// A supplied dialog is bound for the time it is shown; otherwise a new
// settings dialog without an owner is made, shown and freed.
int32_t RunSettingsDialog(TznCustomPDFDocument& Document, TznBaseDlg* Supplied) {
  if (Supplied) {
    Supplied->SetDocument(&Document);
    const int32_t result = Supplied->ShowModal();
    Supplied->SetDocument(nullptr);
    return result;
  }
  TznPDFSettingsDlg dialog(nullptr);
  dialog.SetDocument(&Document);
  const int32_t result = dialog.ShowModal();
  dialog.SetDocument(nullptr);
  return result;
}

}  // namespace

void InstallSettingsDialog() { SetSettingsDialogEntry(&RunSettingsDialog); }

TznBaseDlg::TznBaseDlg(plat::TComponent* AOwner) : plat::TForm(AOwner) {
  if (!GetSettingsDialogEntry()) InstallSettingsDialog();
}

}  // namespace toolkit
