#include "TVKFindFile.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <deque>

namespace app {

bool WildcardMatch(const std::string& Name, const std::string& Mask) {
  const size_t n = Name.size(), m = Mask.size();
  if (m > 255 || n > 4096) return false;
  auto up = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; };
  // memo[i][j]: 0 unknown, 1 false, 2 true. The rules run on the rest of the
  // name from i and of the mask from j; a lone "*" rest matches anything,
  // otherwise the name's end needs the mask's end.
  std::vector<uint8_t> memo((n + 1) * (m + 1), 0);
  std::function<bool(size_t, size_t)> f = [&](size_t i, size_t j) -> bool {
    uint8_t& slot = memo[i * (m + 1) + j];
    if (slot) return slot == 2;
    bool r;
    if (j + 1 == m && Mask[j] == '*') r = true;
    else if (i == n) r = j == m;
    else if (j == m) r = false;
    else if (Mask[j] == '*') r = f(i, j + 1) || f(i + 1, j);
    else if (Mask[j] != '?' && up(Name[i]) != up(Mask[j])) r = false;
    else r = f(i + 1, j + 1);
    slot = r ? 2 : 1;
    return r;
  };
  // Iterate over the name positions from the end so the recursion stays
  // shallow for long names.
  for (size_t i = n + 1; i-- > 0;)
    for (size_t j = m + 1; j-- > 0;) f(i, j);
  return f(0, 0);
}

std::vector<std::string> TTVKFindFile::ParseMasks(const std::string& Text) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : Text) {
    if (c == '"') continue;
    if (c == ';' || c == ',') {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  out.push_back(cur);
  return out;
}

namespace {

std::string Trim(const std::string& S) {
  size_t a = 0, b = S.size();
  while (a < b && static_cast<unsigned char>(S[a]) <= ' ') ++a;
  while (b > a && static_cast<unsigned char>(S[b - 1]) <= ' ') --b;
  return S.substr(a, b - a);
}

// The attribute bits of a directory entry: hidden is a leading dot,
// read-only a missing owner write permission; plain files carry archive.
uint8_t AttributesOf(const std::string& Name, const struct stat& St) {
  uint8_t a = 0;
  if (S_ISDIR(St.st_mode)) a |= faDirectory;
  else if (S_ISREG(St.st_mode)) a |= faArchive;
  else a |= faSysFile;
  if (!Name.empty() && Name[0] == '.') a |= faHidden;
  if (!(St.st_mode & S_IWUSR)) a |= faReadOnly;
  return a;
}

struct TEntry {
  std::string Name;
  uint8_t Attr;
};

std::vector<TEntry> ListFolder(const std::string& Folder) {
  std::vector<TEntry> out;
  DIR* d = opendir(Folder.c_str());
  if (!d) return out;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    if (lstat((Folder + name).c_str(), &st) != 0) continue;
    out.push_back({name, AttributesOf(name, st)});
  }
  closedir(d);
  return out;
}

}  // namespace

bool TTVKFindFile::Excluded(const std::string& Name) const {
  return std::any_of(excludes_.begin(), excludes_.end(), [&](const std::string& m) { return WildcardMatch(Name, m); });
}

void TTVKFindFile::AddFile(const std::string& P) {
  auto it = std::lower_bound(Files.begin(), Files.end(), P);
  if (it == Files.end() || *it != P) Files.insert(it, P);
}

void TTVKFindFile::SearchFolder(std::string Folder, uint8_t Selection) {
  if (Folder.back() != '/') Folder += '/';
  bool skip = false;
  if (OnFolder) OnFolder(*this, Folder, skip);
  if (skip) return;
  const bool onlyDirs = Selection == faDirectory;
  for (const TEntry& e : ListFolder(Folder)) {
    // Hidden, system, volume and directory entries need their bit selected.
    const uint8_t special = e.Attr & (faHidden | faSysFile | faVolumeID | faDirectory);
    if ((special & Selection) != special) continue;
    if (Excluded(e.Name)) continue;
    if (onlyDirs && !(e.Attr & faDirectory)) continue;
    if (std::any_of(masks_.begin(), masks_.end(), [&](const std::string& m) { return WildcardMatch(e.Name, m); }))
      AddFile(Folder + e.Name);
  }
}

void TTVKFindFile::Execute() {
  const uint8_t selection = Attributes & 63;
  masks_ = ParseMasks(Mask);
  if (!Trim(Exclude).empty()) excludes_ = ParseMasks(Exclude);
  Files.clear();
  if (OnBeginSearch) OnBeginSearch(*this);
  if (!Path.empty()) {
    if (!Recursive) {
      SearchFolder(Path, selection);
    } else {
      std::deque<std::string> queue{Path.back() == '/' ? Path : Path + "/"};
      while (!queue.empty()) {
        const std::string folder = queue.front();
        for (const TEntry& e : ListFolder(folder))
          if ((e.Attr & faDirectory) && !Excluded(e.Name)) queue.push_back(folder + e.Name + "/");
        SearchFolder(folder, selection);
        queue.pop_front();
      }
    }
  }
  if (OnEndSearch) OnEndSearch(*this);
}

}  // namespace app
