// The main window's answer to a double click on a page thumbnail: the page
// editor on that page, its new streams handed back to the workspace.
#pragma once

#include <cstdint>

#include "VoThumbnailUnit.h"
#include "app/editor/PDFViewFrmUnit.h"

namespace app {

// Opens the page editor on Thumbnail's page, which the workspace has loaded
// into EngineFacade. An applied page replaces the thumbnail's streams and
// marks its row modified; pages changed by a replication likewise. The
// editor's page arrows open the neighbour page in turn.
void EditPageOfThumbnail(TVoThumbnail* Thumbnail);

class TMainFrm;
// The main window as the editor's host: its owner and monitor, hatching as
// the annotations menu item says, "Rendering..." in the progress panel
// while the page picture is made, and the remembered window state.
TEditPageHost MainWindowHost(TMainFrm& Main);
// The editor's remembered window state (see TEditPageHost::StateMemory).
extern uint32_t EditorStateMemory;

}  // namespace app
