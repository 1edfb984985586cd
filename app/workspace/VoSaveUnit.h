// Writing a row's pages to disk: the row's own PDF (SaveDocument, merged page
// by page through two work files in one merge session of the facade), a new
// name (RenameDocument), and the partner lists of saved, renamed, closed and
// destroyed documents.
#pragma once

#include <stdexcept>
#include <string>

namespace app {

class TVoLiner;

// A save or rename that failed; the message is for the user.
class EVoSaveError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Writes all pages of Row to Target. With ClearFlags, Target becomes the
// row's file and its modified and untitled flags are cleared on success.
// Returns false when the user cancelled (Target untouched); throws
// EVoSaveError when a merge or the final move fails (Target untouched).
bool SaveDocument(TVoLiner* Row, const std::string& Target, bool ClearFlags);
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
