// Commands of "appprobe run" that report where windows, menus and boxes
// land: maxbutton, wmmove X Y, helpmenu, pagemenu ROW PAGE, boxplace and
// editorplace ROW PAGE STEP...
#pragma once

#include <string>
#include <vector>

#include "AppProbe.h"

namespace appprobe {

// Takes one script line's words when they are one of these commands; false
// for any other command; raises on failure.
bool RunPlaceCommand(TAppSession& Session, const std::vector<std::string>& Words);

// Prints where a question box and its owner are, once after "boxplace".
void ReportBoxPlace(plat::TForm& Box);

}  // namespace appprobe
