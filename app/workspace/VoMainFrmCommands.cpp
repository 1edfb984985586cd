// The main window's questions behind the row actions: rename, save of a
// document without a file, Save As, destroy, and replacing a file that
// changed on disk since its row read it.
#include <filesystem>
#include <stdexcept>

#include "VoLinerUnit.h"
#include "VoMainFrmUnit.h"
#include "VoMsgBoxUnit.h"
#include "VoSaveDialogs.h"
#include "VoSupportUnit.h"
#include "VoUtilsUnit.h"
#include "platform/PlatText.h"

namespace app {

namespace fs = std::filesystem;

namespace {
// A path's file name as a box shows it (the controls' code page).
std::string FileOf(const std::string& Path) { return plat::Utf8ToAnsi(fs::path(Path).filename().string()); }

// Asks for a file name in a prompt that shows and takes the controls' code
// page: Name (UTF-8) is offered, and what comes back is UTF-8 again; a name
// the user left as shown stays as it was, also where the code page cannot
// spell it.
int32_t AskFileName(plat::TForm* Owner, const std::string& Message, const std::string& Caption, std::string& Name,
                    uint32_t Flags) {
  const std::string shown = plat::Utf8ToAnsi(Name);
  std::string input = shown;
  const int32_t answer = VoMessageBox(Owner, Message, Caption, &input, Flags);
  if (input != shown) Name = plat::AnsiToUtf8(input);
  return answer;
}

std::string Trimmed(const std::string& S) {
  const size_t a = S.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return "";
  return S.substr(a, S.find_last_not_of(" \t\r\n") - a + 1);
}

// The name typed into a prompt as a PDF file name without folder; empty
// when nothing but a folder or an extension was typed.
std::string PdfNameOf(const std::string& Typed) {
  const fs::path file = fs::path(Trimmed(Typed)).filename();
  if (Trimmed(file.stem().string()).empty()) return "";
  return fs::path(file).replace_extension(".pdf").string();
}
}  // namespace

void TMainFrm::AskRename(TVoLiner* Row, bool& Accept, std::string& Name) {
  std::string input = Name;
  Accept = AskFileName(this, Text(55), FileOf(Row->FileName), input, MB_INPUT | MB_ICONQUESTION | MB_OKCANCEL) == IDOK;
  const std::string newName = PdfNameOf(input);
  if (newName.empty()) throw std::runtime_error("File name can not be empty.");
  Accept = Accept && newName != Name;
  if (Accept) Name = newName;
}

void TMainFrm::AskSaveFileName(TVoLiner* Row, bool& Accept, std::string& Name) {
  if (ProgramMode != pmPartner) {
    Accept = app::AskSaveFileName(this, Row, Name);
    return;
  }
  // In partner mode the document stays in its folder: only its name is
  // asked. Yes saves, also under the proposed name.
  std::string input = Name;
  Accept = AskFileName(this, Text(56), FileOf(Row->FileName), input, MB_INPUT | MB_ICONQUESTION | MB_YESNO) == IDYES;
  const std::string newName = PdfNameOf(input);
  Accept = Accept && !newName.empty();
  if (Accept) Name = newName;
}

void TMainFrm::AskExportFileName(TVoLiner* Row, bool& Accept, uint8_t& Format, std::string& Name) {
  Accept = app::AskExportFileName(this, Row, Format, Name);
}

void TMainFrm::ConfirmDestroy(TVoLiner* Row, bool& Accept) {
  Accept = VoMessageBox(this, Text(57), FileOf(Row->FileName), nullptr, MB_YESNO | MB_ICONWARNING) == IDYES;
}

void TMainFrm::WireDocumentQuestions() {
  Support->OnRenameDocument = [this](TVoLiner* R, bool& A, uint8_t&, std::string& N) { AskRename(R, A, N); };
  Support->OnSaveDocumentAs = [this](TVoLiner* R, bool& A, uint8_t&, std::string& N) { AskSaveFileName(R, A, N); };
  Support->OnExportDocument = [this](TVoLiner* R, bool& A, uint8_t& F, std::string& N) {
    AskExportFileName(R, A, F, N);
  };
  Support->OnDestroyDocument = [this](TVoLiner* R, bool& A) { ConfirmDestroy(R, A); };
  Support->OnAskReplaceChanged = [this](TVoLiner*, const std::string& Path) {
    const std::string text =
        GetNLSText(74, "The file \"%1\" was changed since it was opened.\r\nReplace it?", {FileOf(Path)});
    return VoMessageBox(this, text, FileOf(Path), nullptr, MB_YESNO | MB_ICONWARNING) == IDYES;
  };
}

}  // namespace app
