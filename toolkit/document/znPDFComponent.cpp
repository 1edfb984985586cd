// The document component's settings dialog, after-save actions and
// wrappers.
#include <sys/stat.h>

#include <vector>

#include "PDModelException.h"
#include "platform/PlatFonts.h"
#include "platform/PlatShell.h"
#include "platform/PlatStreams.h"
#include "znCstPDFDoc.h"

namespace toolkit {

namespace {

// Null means that no dialog has been registered. The pointer is shared by all documents in the
// process, so a new entry takes effect for documents that already exist.
TznSettingsDialogEntry gSettingsDialogEntry = nullptr;

}  // namespace

void SetSettingsDialogEntry(TznSettingsDialogEntry Entry) { gSettingsDialogEntry = Entry; }
TznSettingsDialogEntry GetSettingsDialogEntry() { return gSettingsDialogEntry; }

// Hands this document and its SettingsDialog to the registered function and returns that
// function's result unchanged. With no entry registered it throws, so a caller that can do without
// the dialog tests GetSettingsDialogEntry first.
int32_t TznCustomPDFDocument::ShowSettingsDialog() {
  if (!gSettingsDialogEntry) throw EPDFException("The settings dialog is not available");
  return gSettingsDialogEntry(*this, SettingsDialog);
}

// Setting a name loads that file at once through LoadFromFile. An empty name only clears FileName
// and leaves the loaded document as it is.
void TznCustomPDFDocument::SetFilename(const std::string& Name) {
  if (Name.empty()) {
    FileName.clear();
    return;
  }
  LoadFromFile(Name, true);
}

// Built on the first call and kept, so later calls return the same object. The document owns it,
// and callers must not delete it. Null while there is no Root.
TznPDFViewerPreferences* TznCustomPDFDocument::GetViewerPreferences() {
  if (!Root) return nullptr;
  if (!ViewerPreferences) ViewerPreferences = std::make_unique<TznPDFViewerPreferences>(Root.get());
  return ViewerPreferences.get();
}

// Asks twice: without a buffer to learn the size, then with one of that size. Stream is touched
// only after both calls succeed, so on failure it keeps what it held.
void TznCustomPDFDocument::ReadFontData(const plat::TFont& Font, plat::TMemoryStream& Stream) {
  const uint32_t size = plat::GetFontData(Font, 0, 0, nullptr, 0);
  if (size == plat::GDI_ERROR || size == 0) return;
  std::string bytes(size, '\0');
  const uint32_t got = plat::GetFontData(Font, 0, 0, bytes.data(), size);
  if (got == plat::GDI_ERROR) return;
  // The second call may deliver less than was announced; without this the stream would end in
  // filler zeros.
  bytes.resize(got);
  Stream.SetBytes(std::move(bytes));
}

// Compares device and inode instead of the path, so another name for the same file, such as a
// link, still matches. A file rewritten in place is told apart by its size or modification time.
bool TznCustomPDFDocument::SameFileAsSaved(const std::string& Path) const {
  struct stat st {};
  if (::stat(Path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return static_cast<uint64_t>(st.st_dev) == LastSaved.Device && static_cast<uint64_t>(st.st_ino) == LastSaved.Inode &&
         static_cast<int64_t>(st.st_size) == LastSaved.Size &&
         static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec == LastSaved.MTimeNs;
}

// Records the file's identity before the desktop or mailer gets it, since another program may then
// change it. If Name is not a regular file, LastSaved stays as it was and nothing is opened or
// mailed.
void TznCustomPDFDocument::AfterFileSaved(const std::string& Name) {
  struct stat st {};
  if (::stat(Name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  LastSaved.Path = Name;
  LastSaved.Device = static_cast<uint64_t>(st.st_dev);
  LastSaved.Inode = static_cast<uint64_t>(st.st_ino);
  LastSaved.Size = static_cast<int64_t>(st.st_size);
  // Must stay the same formula as in SameFileAsSaved. The cast comes first so that the product is
  // 64 bits wide: 2 s and 5 ns give 2000000005.
  LastSaved.MTimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  // The record this save wrote with, and the password that opened the
  // document: what a later save needs to read this file again.
  LastSaved.Security = Security;
  LastSaved.Password = Password;
  // Only the file this save just wrote is handed to the desktop.
  std::string error;
  // A failed opening only raises a warning, so the mail step below still runs.
  if (OpenAfterSave && !plat::ShellOpenFile(Name, &error) && OnWarning)
    OnWarning(this, "The saved file could not be opened: " + error);
  if (EMailAfterSave) {
    plat::TMailMessage m;
    m.To = EMailInfo.RecipientList;
    m.CC = EMailInfo.CCList;
    m.BCC = EMailInfo.BCCList;
    m.Subject = EMailInfo.Subject;
    m.Body = EMailInfo.Body;
    m.Attachments = {Name};
    if (!plat::ShellMailFile(m, &error) && OnWarning) OnWarning(this, "The saved file could not be mailed: " + error);
  }
}

}  // namespace toolkit
