// The questions around saving: the save and export file dialogs and the
// confirmation before a row closes. The main window wires them to the
// workspace root; Ask shows a Yes/No/Cancel question.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/PlatDialogs.h"

namespace app {

class TVoLiner;

// The filters of the export dialog, in the order of the export formats.
extern const char* const kExportFilter;

// Asks for a PDF name for Row (Name is the start); false when cancelled.
// The chosen name gets the extension ".pdf".
bool AskSaveFileName(plat::TComponent* Owner, TVoLiner* Row, std::string& Name);
// Asks for an export name and format. A typed extension decides the format
// (".tif"/".tiff" follow the chosen TIFF filter); an extension that is
// neither a picture format nor ".pdf" raises EVoSaveError.
bool AskExportFileName(plat::TComponent* Owner, TVoLiner* Row, uint8_t& Format, std::string& Name);
// Before a row closes: a modified row with pages is offered saving (Yes
// saves, also through the save dialog for a row without a file, where
// cancel keeps the row open; No forgets it; Cancel keeps it); any other row
// is asked whether to close. Ask answers with plat::mrYes, mrNo or mrCancel.
bool ConfirmClose(plat::TComponent* Owner, TVoLiner* Row,
                  const std::function<int32_t(const std::string& Text, bool WithCancel)>& Ask);

}  // namespace app
