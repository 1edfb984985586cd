// Writing a row's pages to disk: the row's own PDF (SaveDocument, merged page
// by page through two work files in one merge session of the facade), a new
// name (RenameDocument), and the partner lists of saved, renamed, closed and
// destroyed documents.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

namespace app {

class TVoLiner;

// A row's file as the row last read or wrote it. A save over that file
// asks first when the file on disk is no longer the one recorded: another
// size, time or identity, or a save of this workspace to it since.
struct TVoFileStamp {
  bool Known = false;  // the row read or wrote its file
  bool Exists = false;
  uintmax_t Size = 0;
  int64_t Time = 0;  // nanoseconds
  uint64_t Device = 0, Inode = 0;
  uint64_t Saves = 0;  // saves of this workspace to the file when recorded
};
// Path as it is on disk now.
TVoFileStamp FileStampOf(const std::string& Path);
// Records Row's file as it is on disk now.
void RecordFileStamp(TVoLiner* Row);
// Whether writing Target replaces Row's own file, and that file changed on
// disk since Row recorded it.
bool FileChangedSince(const TVoLiner* Row, const std::string& Target);

// A save or rename that failed; the message is for the user.
class EVoSaveError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Writes all pages of Row to Target. In normal mode Target becomes the row's
// file once it is written; with ClearFlags the modified and untitled flags
// are cleared then. When Target is the row's file and it changed on disk
// since the row read or wrote it, the workspace root's OnAskReplaceChanged
// is asked first; No (or no one to ask) writes nothing and returns false.
// Returns false when the user cancelled; throws
// EVoSaveError when a merge or the final move fails. Either way Target is
// untouched and the row keeps its file name and flags.
bool SaveDocument(TVoLiner* Row, const std::string& Target, bool ClearFlags);
// Export formats: 0 PDF, 1 BMP, 2 PNG, 3 JPEG, 4 TIFF (a file per page),
// 5 multi-page TIFF (one file).
enum : uint8_t { efPDF = 0, efBMP = 1, efPNG = 2, efJPEG = 3, efTIFF = 4, efMultiTIFF = 5 };
// The format a file name asks for by its extension (any case; ".jpeg",
// ".jpe", ".tiff" and ".dib" included; TIFF gives efTIFF unless MultiTIFF),
// or -1 for an extension that is neither a picture format nor ".pdf".
int32_t ExportFormatOfName(const std::string& Name, bool MultiTIFF);
// The file of page Index (0-based) of Count when exporting to Target.
std::string ExportPageName(const std::string& Target, int32_t Index, int32_t Count);
// Format 0 saves a PDF copy (the row's file in normal mode); 1..5 write
// pictures of every page at 300 dpi. When several numbered picture files
// would replace existing ones, ConfirmReplace is asked once; false (or no
// question) leaves everything as it is and returns false. Pump is called
// while TIFF data is written.
bool SaveAs(TVoLiner* Row, const std::string& Target, uint8_t Format, const std::function<void()>& Pump,
            const std::function<bool()>& ConfirmReplace = {});
// Gives Row the file name NewName (no folder) in its present folder. Throws
// EVoSaveError for an empty name, the present name, or a failed copy/move.
void RenameDocument(TVoLiner* Row, const std::string& NewName);
// Forgets a destroyed document.
void DiscardDocument(TVoLiner* Row);
// Forgets a closed document whose changes were discarded.
void UnlistDocument(TVoLiner* Row);

// A name beside Path that no file has: Path's stem, "~", a unique tag and
// Suffix.
std::string UniqueSiblingName(const std::string& Path, const std::string& Suffix);

}  // namespace app
