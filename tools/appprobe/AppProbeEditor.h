// The page editor's script commands of "appprobe run" and the editor shot.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "AppProbe.h"

namespace app {
class TVoThumbnail;
class TViewFrm;
}
namespace plat {
class TControl;
class TForm;
class TScrollBox;
}

namespace appprobe {

// Takes one script line's words when they are an editor command: "edit ROW
// PAGE" starts a batch, the object, favourite ("savefav", "fav", "favs",
// "favwheel") and
// "replicate" commands join it, and "apply" or "discard" opens the editor
// by a double click on the page and runs the batch inside it. ChooseFile answers the next file dialog (the
// panels' browse road). False for any other command; raises on failure.
bool RunEditorCommand(TAppSession& Session, const std::vector<std::string>& Words,
                      const std::function<void(const std::string& File)>& ChooseFile);

// Page PAGE of row ROW (1-based, cancelled rows not counted); raises when
// there is none.
app::TVoThumbnail* PageOf(TAppSession& Session, int Row, int Page);

// Double-clicks Thumb and, once the editor shows, runs Steps in it, then
// closes it with Escape, the save question answered by what Steps returned
// (IDYES or IDNO; IDNO when it raised). Raises what Steps raised, or when
// the editor did not open (named by Command).
void InEditor(TAppSession& Session, app::TVoThumbnail* Thumb, const char* Command,
              const std::function<int32_t(app::TViewFrm&)>& Steps);

// The index of the panel Name (all, mark, sign, rect, text, note, stamp)
// and the middle of its tab in F's panel bar, in F's client points; raises
// for another name.
int32_t PanelTab(app::TViewFrm& F, const std::string& Name, int32_t& X, int32_t& Y);

// Whether Item lies whole inside List's view.
bool WhollyInView(plat::TScrollBox& List, plat::TControl& Item);
// Turns the wheel Notches notches (positive toward the top) over the middle
// of List through F's window.
void TurnListWheel(plat::TForm& F, plat::TScrollBox& List, int32_t Notches);
// Turns the wheel over panel Panel's Objects list of F until Item (an item
// of it) shows whole, as a user brings it into view; raises when the list
// does not get there.
void ScrollIntoListView(app::TViewFrm& F, int32_t Panel, plat::TControl& Item);

// Opens the editor on page PAGE of row ROW, grabs it as Out and closes it
// without applying. False when the editor did not show.
bool ShotEditor(TAppSession& Session, int Row, int Page, const std::string& Out);

}  // namespace appprobe
