// The page commands of the workspace beyond selecting: cut and copy (which
// only mark pages), paste, delete, split and save. The clipboard is the rows
// container's source row, that row's mode and the marks of its pages; a
// paste appends clones that share their source's page data.
#pragma once

#include <cstdint>
#include <string>

namespace app {

class TVoCollection;
class TVoSupport;

// Runs a selection action (cut, copy, paste, delete, split at the menu's
// page or at the anchor, save) on Strip. Actions with nothing to act on do
// nothing and report nothing.
void DoSelectionCommand(TVoSupport& Root, TVoCollection* Strip, int32_t Action);

// The name of the document split off FileName: its extension replaced by
// "(N).pdf".
std::string SplitFileName(const std::string& FileName, int32_t N);

}  // namespace app
