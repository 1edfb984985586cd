// The page editor's script commands of "appprobe run" and the editor shot.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "AppProbe.h"

namespace app {
class TVoThumbnail;
}

namespace appprobe {

// Takes one script line's words when they are an editor command: "edit ROW
// PAGE" starts a batch, the object and "replicate" commands join it, and
// "apply" or "discard" opens the editor by a double click on the page and
// runs the batch inside it. ChooseFile answers the next file dialog (the
// panels' browse road). False for any other command; raises on failure.
bool RunEditorCommand(TAppSession& Session, const std::vector<std::string>& Words,
                      const std::function<void(const std::string& File)>& ChooseFile);

// Page PAGE of row ROW (1-based, cancelled rows not counted); raises when
// there is none.
app::TVoThumbnail* PageOf(TAppSession& Session, int Row, int Page);

// Opens the editor on page PAGE of row ROW, grabs it as Out and closes it
// without applying. False when the editor did not show.
bool ShotEditor(TAppSession& Session, int Row, int Page, const std::string& Out);

}  // namespace appprobe
