// The main window's answer to a double click on a page thumbnail: the page
// editor on that page, its new streams handed back to the workspace.
#pragma once

#include "VoThumbnailUnit.h"

namespace app {

// Opens the page editor on Thumbnail's page, which the workspace has loaded
// into EngineFacade. An applied page replaces the thumbnail's streams and
// marks its row modified; pages changed by a replication likewise. The
// editor's page arrows open the neighbour page in turn.
void EditPageOfThumbnail(TVoThumbnail* Thumbnail);

}  // namespace app
