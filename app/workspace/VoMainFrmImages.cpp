// The main window's pictures tool.
#include "VoContainerUnit.h"
#include "VoMainFrmUnit.h"
#include "VoSupportUnit.h"

namespace app {

void TMainFrm::ImagesClick() {
  if (GlobalBusy || !Support) return;
  TVoLiner* row = Support->ActiveLiner;
  if (!row || row->Cancelled) return;
  if (!ODImg->Execute()) return;
  Support->Component()->Add(row, ODImg->Files);
}

}  // namespace app
