/*
 * Asks the user for file names and formats, and settles what happens to a row before it closes.
 * The two file dialogs change their output arguments only when they return true. ConfirmClose
 * builds on AskSaveFileName and SaveDocument, and its result tells the caller whether the row may
 * go.
 */
#include "VoSaveDialogs.h"

#include <filesystem>

#include "VoCollectionUnit.h"
#include "VoLinerUnit.h"
#include "VoSaveUnit.h"
#include "VoUtilsUnit.h"
#include "platform/PlatForms.h"

namespace app {

namespace fs = std::filesystem;

// The order is tied to kExt and to the format numbers in AskExportFileName; a filter added or
// moved here must be changed there too.
const char* const kExportFilter =
    "Portable Document Format(*.pdf)|*.pdf|Bitmaps (*.bmp)|*.bmp|Portable Network Graphics (*.png)|*.png|"
    "JPEG Image File (*.jpg)|*.jpg|Single Page TIFF Image File (*.tif)|*.tif|Multi Page TIFF Image File (*.tif)|*.tif";

bool AskSaveFileName(plat::TComponent* Owner, TVoLiner*, std::string& Name) {
  plat::TSaveDialog dialog(Owner);
  dialog.DefaultExt = "pdf";
  dialog.Filter = "Portable Document Format(*.pdf)|*.pdf";
  dialog.Options = plat::ofOverwritePrompt | plat::ofHideReadOnly | plat::ofEnableSizing;
  // The bare name: the dialog opens where the user last was, not in the
  // document's folder.
  dialog.FileName = fs::path(Name).filename().string();
  if (!dialog.Execute()) return false;
  // Whatever follows the last dot is replaced: "plan.txt" becomes "plan.pdf", and so does
  // "plan.v2".
  Name = fs::path(dialog.FileName).replace_extension(".pdf").string();
  return true;
}

bool AskExportFileName(plat::TComponent* Owner, TVoLiner*, uint8_t& Format, std::string& Name) {
  plat::TSaveDialog dialog(Owner);
  dialog.DefaultExt = "pdf";
  dialog.Filter = kExportFilter;
  dialog.Options = plat::ofOverwritePrompt | plat::ofHideReadOnly | plat::ofEnableSizing;
  dialog.FileName = fs::path(Name).filename().replace_extension().string();
  if (!dialog.Execute()) return false;
  std::string chosen = dialog.FileName;
  while (!chosen.empty() && (chosen.back() == ' ' || chosen.back() == '\t')) chosen.pop_back();
  static const char* const kExt[] = {".pdf", ".bmp", ".png", ".jpg", ".tif", ".tif"};
  if (fs::path(chosen).has_extension()) {
    // Filter 5 is the single-page TIFF, so "scan.tif" gives efTIFF under it and efMultiTIFF under
    // any other filter.
    const int32_t f = ExportFormatOfName(chosen, dialog.FilterIndex != 5);
    if (f < 0) throw EVoSaveError("Unknown file type: \"" + chosen + "\"");
    Format = static_cast<uint8_t>(f);
  } else {
    if (dialog.FilterIndex < 1 || dialog.FilterIndex > 6) return false;
    // Filters count from 1 and formats from 0: filter 3 gives format 2 and the extension ".png".
    Format = static_cast<uint8_t>(dialog.FilterIndex - 1);
    chosen += kExt[dialog.FilterIndex - 1];
  }
  Name = chosen;
  return true;
}

bool ConfirmClose(plat::TComponent* Owner, TVoLiner* Row,
                  const std::function<int32_t(const std::string& Text, bool WithCancel)>& Ask) {
  if (!(Row->Modified && Row->Strip()->PageCount() > 0))
    return Ask(GetNLSText(58, "Close this document ?"), false) == plat::mrYes;
  const int32_t answer = Ask(GetNLSText(56, "Save before closing ?"), true);
  if (answer == plat::mrNo) {
    // Takes the document off the partner's lists, so dropped changes are not reported at close.
    UnlistDocument(Row);
    return true;
  }
  if (answer != plat::mrYes) return false;
  std::string name = Row->FileName;
  // Cancelling the name for an untitled document keeps it open rather than
  // discarding its pages.
  if (Row->Untitled && !AskSaveFileName(Owner, Row, name)) return false;
  // A save that is refused or cancelled returns false, which keeps the row open.
  return SaveDocument(Row, name, true);
}

}  // namespace app
