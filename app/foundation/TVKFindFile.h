// Wildcard matching and the file finder.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/PlatForms.h"

namespace app {

// Case-insensitive (ASCII letters) match of Name against one mask of "*" and
// "?"; a mask longer than 255 or a name longer than 4096 characters never
// matches.
bool WildcardMatch(const std::string& Name, const std::string& Mask);

// File attribute bits as the finder selects them.
enum : uint8_t {
  faReadOnly = 1,
  faHidden = 2,
  faSysFile = 4,
  faVolumeID = 8,
  faDirectory = 16,
  faArchive = 32
};

class TTVKFindFile : public plat::TObject {
 public:
  uint8_t Attributes = 39;
  std::string Path;
  bool Recursive = false;
  std::string Mask = "*.*";
  std::string Exclude;
  // Full paths, sorted, without duplicates.
  std::vector<std::string> Files;
  std::function<void(TTVKFindFile& Sender)> OnBeginSearch, OnEndSearch;
  std::function<void(TTVKFindFile& Sender, const std::string& Folder, bool& Skip)> OnFolder;

  void Execute();
  // The parsed masks and exclusions of the last Execute.
  const std::vector<std::string>& MaskList() const { return masks_; }
  const std::vector<std::string>& ExcludeList() const { return excludes_; }

  // Splits a mask text into its masks (";" and "," separate, quotes are
  // dropped, blanks stay part of a mask).
  static std::vector<std::string> ParseMasks(const std::string& Text);

 private:
  void SearchFolder(std::string Folder, uint8_t Selection);
  void AddFile(const std::string& Path);
  bool Excluded(const std::string& Name) const;
  std::vector<std::string> masks_, excludes_;
};

}  // namespace app
