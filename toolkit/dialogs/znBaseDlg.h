// The base of the document component's dialogs: a form bound to the
// component it is shown for.
#pragma once

#include "platform/PlatForms.h"

namespace toolkit {

class TznCustomPDFDocument;

class TznBaseDlg : public plat::TForm {
 public:
  // Also makes this library's settings dialog the one components show.
  explicit TznBaseDlg(plat::TComponent* AOwner);
  // Binds the dialog to a component; nullptr unbinds.
  virtual void SetDocument(TznCustomPDFDocument* Document_) { Document = Document_; }
  TznCustomPDFDocument* GetDocument() const { return Document; }

 protected:
  TznCustomPDFDocument* Document = nullptr;
};

// Makes the settings dialog of this library the one document components
// show (ShowSettingsDialog, ShowSetupDialog).
void InstallSettingsDialog();

}  // namespace toolkit
