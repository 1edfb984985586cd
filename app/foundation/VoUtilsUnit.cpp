#include "VoUtilsUnit.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "AnyStringList.h"
#include "TVKFindFile.h"
#include "platform/PlatForms.h"
#include "platform/PlatRegistry.h"
#include "platform/PlatSystem.h"
#include "platform/PlatText.h"

namespace app {

std::string ProgramFolder, ImagesFolder, CommonFolder, ObjectsFolder, TempSubFolder, TempFolder;
std::string UntitledName = "Untitled";
std::string LanguageCode, DefaultLanguageCode;
std::u16string FontCodePageSuffix;
double Factor300ToScreen = 96.0 / 300.0;
double FactorScreenTo300 = 300.0 / 96.0;
int32_t GDIObjectLimit = 0;
int32_t ProcessHandle = 0;
TProgramMode ProgramMode = pmNormal;
TPartnerStatus PartnerStatus = psNone;
bool GlobalBusy = false;
std::atomic<int32_t> RowNameCounter{0};
plat::TColor RowBarColor = 0, RowBarColorTo = plat::clWhite;
TDragCursorState DragCursorState = dcsStandard;
int32_t SavedDragCursor[2] = {0, 0};
std::shared_ptr<TModuleSkin> AppSkin;
std::vector<std::unique_ptr<TNLSEntry>> LanguageTable;
std::vector<TLanguageClient*> LanguageClients;
std::vector<std::string> LanguageList;
std::vector<std::string> PartnerReceived, PartnerModified, PartnerNew, PartnerDestroyed;

namespace {

const char* const kRegistryKey = "\\Software\\Velloria\\5.5\\";
std::unique_ptr<plat::TRegistry> gRegistry;
// The temporary folder this process made, and the unique folders inside it.
std::string gCreatedTempFolder;
std::vector<std::string> gUniqueDirs;
// Files the exit clean-up leaves where they are (kept for the user).
std::vector<std::string> gKeptFiles;
TShellOpen gShellOpen;

std::string Trim(const std::string& S) {
  size_t a = 0, b = S.size();
  while (a < b && static_cast<unsigned char>(S[a]) <= ' ') ++a;
  while (b > a && static_cast<unsigned char>(S[b - 1]) <= ' ') --b;
  return S.substr(a, b - a);
}

std::string EnvTrimmed(const char* Name) {
  const char* v = std::getenv(Name);
  return v ? Trim(v) : std::string();
}

std::string WithSlash(std::string S) {
  if (S.empty() || S.back() != '/') S += '/';
  return S;
}

std::string Upper(std::string S) {
  for (char& c : S)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return S;
}

bool IsFile(const std::string& P) {
  struct stat st;
  return stat(P.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// A folder that only this user can reach and that is no link.
bool OwnPrivateFolder(const std::string& P) {
  struct stat st;
  return lstat(P.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

// A folder this user owns, no link, that nobody else can write to.
bool OwnSafeParent(const std::string& P) {
  struct stat st;
  return lstat(P.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 022) == 0;
}

// A folder, no link, where only the owners of entries can remove or rename
// them: closed to others, or sticky (as /tmp is).
bool OwnOrSharedParent(const std::string& P) {
  struct stat st;
  return lstat(P.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && ((st.st_mode & S_ISVTX) || (st.st_mode & 022) == 0);
}

// Deletes a folder we made and everything in it, never following links.
void RemoveTree(const std::string& Folder) {
  std::error_code ec;
  std::filesystem::remove_all(Folder, ec);
}

// An absolute folder named by the environment variable Name, without a
// trailing "/"; empty when it is unset, blank or relative.
std::string EnvFolder(const char* Name) {
  std::string v = EnvTrimmed(Name);
  if (v.empty() || v[0] != '/') return "";
  while (v.size() > 1 && v.back() == '/') v.pop_back();
  return v;
}

bool InsideFolder(const std::string& Path, const std::string& Folder) {
  if (Folder.empty()) return false;
  std::error_code ec;
  const std::string p = std::filesystem::weakly_canonical(Path, ec).string();
  const std::string f = std::filesystem::weakly_canonical(Folder, ec).string();
  return !f.empty() && (p == f || (p.size() > f.size() && p.compare(0, f.size(), f) == 0 && (f.back() == '/' || p[f.size()] == '/')));
}

// The temporary folder the program chose by itself (the user's cache
// folder), which /var/tmp replaces when it cannot be made; empty when the
// user named one.
std::string gAutomaticTempFolder;

// Where the per-process temporary folder lies: TEMP or TMP when the user set
// them, else TMPDIR, else the user's cache folder ($XDG_CACHE_HOME, else
// ~/.cache), else /var/tmp. The pages of long documents are kept there, so
// it is never the runtime folder ($XDG_RUNTIME_DIR), which lives in memory.
std::string TempBaseFolder(bool& Automatic) {
  const std::string runtime = EnvFolder("XDG_RUNTIME_DIR");
  for (const char* name : {"TEMP", "TMP", "TMPDIR"}) {
    const std::string v = EnvFolder(name);
    if (!v.empty() && !InsideFolder(v, runtime)) {
      Automatic = false;
      return v;
    }
  }
  Automatic = true;
  std::string cache = EnvFolder("XDG_CACHE_HOME");
  if (cache.empty() || InsideFolder(cache, runtime)) {
    const std::string home = EnvFolder("HOME");
    cache = home.empty() || home == "/" ? std::string() : home + "/.cache";
  }
  return cache.empty() ? "/var/tmp" : cache;
}

// The made temporary folder, held open and locked (flock) while the
// program runs: a start of another editor leaves a held folder alone.
int gTempFolderLock = -1;

// Whether process Pid runs this program (or cannot be told apart from it).
bool RunsThisProgram(pid_t Pid) {
  if (::kill(Pid, 0) != 0) return false;  // gone, or another user's process
  auto exe = [](const std::string& Link, std::string& Out) {
    char buf[PATH_MAX];
    const ssize_t n = readlink(Link.c_str(), buf, sizeof buf - 1);
    if (n <= 0) return false;
    Out.assign(buf, static_cast<size_t>(n));
    // A program replaced on disk since it started (an update).
    const std::string deleted = " (deleted)";
    if (Out.size() > deleted.size() && Out.compare(Out.size() - deleted.size(), deleted.size(), deleted) == 0)
      Out.resize(Out.size() - deleted.size());
    return true;
  };
  std::string own, other;
  if (!exe("/proc/self/exe", own)) return true;  // no /proc: nothing to tell by
  if (!exe("/proc/" + std::to_string(Pid) + "/exe", other)) return errno != ENOENT;  // ENOENT: a zombie
  return own == other;
}

// The process id of an entry named Prefix + digits, optionally followed by
// "-" and six letters or digits (the unique name taken when the plain one
// was not free); 0 for any other name.
pid_t PidOfTempName(const std::string& Name, const std::string& Prefix) {
  if (Name.compare(0, Prefix.size(), Prefix) != 0) return 0;
  size_t i = Prefix.size();
  int64_t pid = 0;
  const size_t start = i;
  for (; i < Name.size() && Name[i] >= '0' && Name[i] <= '9' && i - start < 10; ++i) pid = pid * 10 + (Name[i] - '0');
  if (i == start || pid <= 0 || pid > INT32_MAX) return 0;
  if (i == Name.size()) return static_cast<pid_t>(pid);
  if (Name.size() != i + 7 || Name[i] != '-') return 0;
  for (size_t k = i + 1; k < Name.size(); ++k)
    if (!std::isalnum(static_cast<unsigned char>(Name[k]))) return 0;
  return static_cast<pid_t>(pid);
}

// Removes the temporary folders that editors stopped without their exit
// (killed, crashed, the machine turned off) left in Parent: folders of this
// user named Prefix + a process id that no running editor holds. A running
// editor holds its folder locked for its life; a folder nobody holds is
// kept only while its process still runs this program (an editor that is
// just making it, or an older one that took no lock). Links are never
// followed; Parent must be the user's own, closed to others.
void SweepStaleTempFolders(const std::string& Parent, const std::string& Prefix, bool ParentShared) {
  if (ParentShared ? !OwnOrSharedParent(Parent) : !OwnSafeParent(Parent)) return;
  DIR* dir = opendir(Parent.c_str());
  if (!dir) return;
  std::vector<std::string> names;
  while (dirent* e = readdir(dir)) names.emplace_back(e->d_name);
  closedir(dir);
  for (const std::string& name : names) {
    const pid_t pid = PidOfTempName(name, Prefix);
    if (pid == 0 || pid == getpid()) continue;
    const std::string path = Parent + "/" + name;
    struct stat named {}, opened {};
    if (lstat(path.c_str(), &named) != 0 || !S_ISDIR(named.st_mode) || named.st_uid != geteuid()) continue;
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    // Held by a running editor; where the file system has no locks, only
    // the process test tells.
    const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0 && (errno == EWOULDBLOCK || errno == EINTR);
    if (!held && fstat(fd, &opened) == 0 && opened.st_ino == named.st_ino && opened.st_dev == named.st_dev &&
        !RunsThisProgram(pid))
      RemoveTree(path);
    close(fd);
  }
}

// Makes Folder (private to the user) and holds it; a folder of that name
// that already exists is never taken over: a fresh one with a unique suffix
// is made instead. With Sweep, the stale folders beside it go first. The
// folder made, or empty.
std::string MakeHeldTempFolder(std::string Folder, bool Sweep) {
  if (!Folder.empty() && Folder.back() == '/') Folder.pop_back();
  const std::string parent = Folder.substr(0, Folder.find_last_of('/'));
  const std::string grand = parent.substr(0, parent.find_last_of('/'));
  std::error_code ec;
  std::filesystem::create_directories(grand, ec);
  // The "Quillon" level is ours alone, or we do not build inside it.
  mkdir(parent.c_str(), 0700);
  const bool safe = OwnSafeParent(parent);
  if (Sweep && safe) SweepStaleTempFolders(parent, "", false);
  else if (Sweep) SweepStaleTempFolders(grand, "Quillon-", true);
  // A folder a sweeping start removed between its making and its lock is
  // made again.
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::string made;
    if (safe && mkdir(Folder.c_str(), 0700) == 0) {
      made = Folder;
    } else {
      // The name is taken, or its parent is not safe: a fresh unique folder.
      std::string tmpl = (safe ? Folder : grand + "/Quillon-" + std::to_string(getpid())) + "-XXXXXX";
      if (mkdtemp(tmpl.data())) made = tmpl;
    }
    if (made.empty() || !OwnPrivateFolder(made)) return "";
    const int fd = open(made.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    // Waits only while another start looks at the folder. Where locks are
    // not to be had, the folder goes unlocked: starts then keep it while
    // this process runs.
    while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    struct stat held {}, named {};
    if (fstat(fd, &held) == 0 && lstat(made.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
        held.st_dev == named.st_dev) {
      if (gTempFolderLock >= 0) close(gTempFolderLock);
      gTempFolderLock = fd;
      return made;
    }
    close(fd);
  }
  return "";
}

bool XdgOpen(const std::string& Path) {
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    // A grandchild runs the opener so that no zombie is left behind.
    if (fork() == 0) {
      execlp("xdg-open", "xdg-open", Path.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return true;
}

}  // namespace

// ---- unit start and end ----

void InitVoUtilsUnit(const std::string& ProgramFile) {
  PartnerStatus = psNone;
  const int32_t ppi = plat::Screen().PixelsPerInch;
  Factor300ToScreen = ppi / 300.0;
  FactorScreenTo300 = 300.0 / ppi;
  DragCursorState = dcsStandard;
  SavedDragCursor[0] = plat::crDrag;
  SavedDragCursor[1] = plat::crNoDrop;
  AppSkin.reset();
  ProgramMode = pmNormal;
  RowNameCounter = 0;
  ProcessHandle = static_cast<int32_t>(getpid());
  GDIObjectLimit = std::max(0, GetGDIObjectQuota() - 500);

  std::error_code ec;
  std::string exe = ProgramFile;
  if (exe.find('/') == std::string::npos) {
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n > 0) exe.assign(buf, static_cast<size_t>(n));
  }
  auto abs = std::filesystem::absolute(exe, ec);
  // Started through a link (the installed command in bin): the program's
  // folder is the one the link leads to, where its data lies.
  if (std::filesystem::is_symlink(abs, ec)) {
    const auto target = std::filesystem::canonical(abs, ec);
    if (!ec) abs = target;
  }
  ProgramFolder = WithSlash(abs.parent_path().string());
  ObjectsFolder = WithSlash(GetSpecialFolderPath(CSIDL_LOCAL_APPDATA)) + "Quillon/Objects/";
  std::filesystem::create_directories(ObjectsFolder, ec);
  ImagesFolder = ProgramFolder + "Images/";
  {
    std::string p = ProgramFolder.substr(0, ProgramFolder.size() - 1);
    const size_t slash = p.find_last_of('/');
    CommonFolder = (slash == std::string::npos ? std::string() : p.substr(0, slash + 1)) + "Common/";
  }
  TempSubFolder = "Quillon/" + std::to_string(getpid()) + "/";

  bool automatic = false;
  TempFolder = WithSlash(TempBaseFolder(automatic)) + TempSubFolder;
  gAutomaticTempFolder = automatic ? TempFolder : std::string();

  UntitledName = "Untitled";
  LanguageTable.clear();
  LanguageClients.clear();
  LanguageList.clear();

  DefaultLanguageCode = GetDefaultLanguage();
  FindLanguages();
  if (LanguageFileExists(DefaultLanguageCode)) {
    if (!SetLanguage(DefaultLanguageCode)) SetLanguage("EN");
  } else {
    SetLanguage("EN");
  }

  try {
    gRegistry = std::make_unique<plat::TRegistry>(15);
    gRegistry->RootKey = plat::HKEY_CURRENT_USER;
    if (!gRegistry->OpenKey(kRegistryKey, true)) gRegistry.reset();
  } catch (const std::exception&) {
    gRegistry.reset();
  }
  PartnerDestroyed.clear();
  PartnerModified.clear();
  PartnerNew.clear();
  PartnerReceived.clear();
}

void DoneVoUtilsUnit() {
  DefaultLanguageCode.clear();
  ProgramFolder.clear();
  // Only the folder this process made is emptied and removed: its files,
  // the unique folders made in it, then the folder itself.
  if (!gCreatedTempFolder.empty()) {
    auto normal = [](const std::string& P) { return std::filesystem::path(P).lexically_normal().string(); };
    auto kept = [&](const std::string& F) {
      return std::find(gKeptFiles.begin(), gKeptFiles.end(), normal(F)) != gKeptFiles.end();
    };
    auto keptInside = [&](const std::string& Dir) {
      const std::string d = normal(Dir + "/");
      for (const std::string& k : gKeptFiles)
        if (k.compare(0, d.size(), d) == 0) return true;
      return false;
    };
    for (const std::string& d : gUniqueDirs) {
      if (!keptInside(d)) {
        RemoveTree(d);
        continue;
      }
      // A folder holding a kept file loses only its other files.
      std::error_code ec;
      for (const auto& e : std::filesystem::directory_iterator(d, ec))
        if (!kept(e.path().string()) && !e.is_directory(ec)) std::filesystem::remove(e.path(), ec);
    }
    std::string folder = gCreatedTempFolder;
    if (!folder.empty() && folder.back() == '/') folder.pop_back();
    TTVKFindFile finder;
    finder.Path = folder;
    finder.Mask = "*";
    finder.Attributes = 39;
    finder.Execute();
    for (const std::string& f : finder.Files)
      if (!kept(f)) unlink(f.c_str());
    // The program's level goes too once no editor's folder is left in it
    // (rmdir leaves a level that still holds one).
    if (rmdir(folder.c_str()) == 0) {
      const std::string level = folder.substr(0, folder.find_last_of('/'));
      if (std::filesystem::path(level).filename() == "Quillon") rmdir(level.c_str());
    }
  }
  if (gTempFolderLock >= 0) close(gTempFolderLock);
  gTempFolderLock = -1;
  gCreatedTempFolder.clear();
  gUniqueDirs.clear();
  gKeptFiles.clear();
  TempFolder.clear();
  ClearNLSTexts();
  LanguageClients.clear();
  AppSkin.reset();
  ProcessHandle = 0;
  gRegistry.reset();
  PartnerReceived.clear();
  PartnerModified.clear();
  PartnerNew.clear();
  PartnerDestroyed.clear();
  LanguageList.clear();
  LanguageCode.clear();
  ImagesFolder.clear();
  CommonFolder.clear();
  ObjectsFolder.clear();
  TempSubFolder.clear();
}

// ---- folders and temporary files ----

bool ForceTempFolder() {
  if (TempFolderMade()) return true;
  // A partner's folder is not swept: a document saved there that the
  // partner was never told of is the user's work.
  const bool sweep = ProgramMode == pmNormal;
  std::string made = MakeHeldTempFolder(TempFolder, sweep);
  // The cache folder the program chose by itself cannot hold it: /var/tmp,
  // on disk too, does.
  if (made.empty() && !gAutomaticTempFolder.empty() && TempFolder == gAutomaticTempFolder) {
    const std::string fallback = "/var/tmp/" + TempSubFolder;
    made = MakeHeldTempFolder(fallback, sweep);
    if (!made.empty()) TempFolder = fallback;
  }
  if (made.empty()) return false;
  TempFolder = WithSlash(made);
  gCreatedTempFolder = TempFolder;
  return true;
}

bool TempFolderMade() {
  return !gCreatedTempFolder.empty() && gCreatedTempFolder == TempFolder && OwnPrivateFolder(TempFolder);
}

std::string WorkFolder(const std::string& Operation) {
  struct stat st {};
  const bool usable = TempFolderMade() || (lstat(TempFolder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
                                           st.st_uid == geteuid());
  if (!usable) throw std::runtime_error("Error setting temporary folder to: \"" + TempFolder + "\" (" + Operation + ")");
  return TempFolder;
}

bool MoveTempFolder(const std::string& Folder) {
  const std::string previous = gCreatedTempFolder;
  const std::string previousValue = TempFolder;
  TempFolder = WithSlash(Folder);
  gCreatedTempFolder.clear();
  if (!ForceTempFolder()) {
    TempFolder = previousValue;
    gCreatedTempFolder = previous;
    return false;
  }
  // The folder left behind was made at start and holds nothing yet.
  if (!previous.empty() && previous != gCreatedTempFolder) {
    std::string old = previous;
    if (old.back() == '/') old.pop_back();
    rmdir(old.c_str());
  }
  return true;
}

void KeepTempFile(const std::string& Path) {
  const std::string p = std::filesystem::path(Path).lexically_normal().string();
  if (std::find(gKeptFiles.begin(), gKeptFiles.end(), p) == gKeptFiles.end()) gKeptFiles.push_back(p);
}

bool DeleteTempFile(const std::string& Path, bool RemoveFolder) {
  struct stat st;
  const bool exists = lstat(Path.c_str(), &st) == 0;
  if (!exists && ProgramMode == pmNormal) return true;
  bool result;
  // A missing file in partner mode counts as protected, as do read-only
  // files and folders.
  if (!exists || S_ISDIR(st.st_mode) || !(st.st_mode & S_IWUSR) || !(S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)))
    result = true;
  else
    result = unlink(Path.c_str()) == 0;
  if (RemoveFolder && ProgramMode == pmPartner && result) {
    const std::string dir = Path.substr(0, Path.find_last_of('/') == std::string::npos ? 0 : Path.find_last_of('/'));
    if (!dir.empty() && dir.back() == '+') rmdir(dir.c_str());
  }
  return result;
}

std::string GetTimeStamp() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  const plat::TLocalDateTime d = plat::LocalDateTime(t);
  const int ms = static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d-%02d%02d%02d%03d", d.Year, d.Month, d.Day, d.Hour, d.Minute, d.Second,
                ms);
  std::this_thread::sleep_for(std::chrono::milliseconds(25));
  return buf;
}

std::string CreateUniqueTempDir() {
  const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
  const std::string dir = TempFolder + std::to_string(ticks) + "+";
  if (mkdir(dir.c_str(), 0700) == 0) gUniqueDirs.push_back(dir);
  return dir + "/";
}

void* FindLoadedModule(const std::string& Name) {
  if (!ProcessHandle) return nullptr;
  struct TSearch {
    std::string File, Full;
    bool HasFolder;
    std::string Found;
  } s;
  s.HasFolder = Name.find('/') != std::string::npos;
  s.File = Upper(s.HasFolder ? Name.substr(Name.find_last_of('/') + 1) : Name);
  s.Full = Upper(Name);
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) -> int {
        auto* s = static_cast<TSearch*>(data);
        const std::string path = info->dlpi_name ? info->dlpi_name : "";
        if (path.empty()) return 0;
        const std::string file = Upper(path.substr(path.find_last_of('/') + 1));
        if (file != s->File) return 0;
        s->Found = path;
        if (!s->HasFolder) return 1;
        return Upper(path) == s->Full ? 1 : 0;
      },
      &s);
  if (s.Found.empty()) return nullptr;
  void* h = dlopen(s.Found.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  if (h) dlclose(h);  // the module stays loaded by whoever loaded it
  return h;
}

std::string ReadSetting(const std::string& Default) {
  if (!gRegistry) return Default;
  try {
    return gRegistry->ReadString("Language");
  } catch (const std::exception&) {
    return "";
  }
}

void WriteSetting(const std::string& Value) {
  if (!gRegistry) return;
  try {
    gRegistry->WriteString("Language", Value);
  } catch (const std::exception&) {
  }
}

int32_t GetGDIObjectQuota() {
  try {
    plat::TRegistry r(plat::KEY_QUERY_VALUE);
    r.RootKey = plat::HKEY_LOCAL_MACHINE;
    if (!r.OpenKeyReadOnly("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Windows")) return 10000;
    return r.ReadInteger("GDIProcessHandleQuota");
  } catch (const std::exception&) {
    return 10000;
  }
}

// ---- language texts ----

std::string GetNLSText(int32_t Id, const std::string& Default) {
  for (const auto& e : LanguageTable)
    if (e->Id == Id) return e->Text;
  return Default;
}

std::string GetNLSText(int32_t Id, const std::string& Default, std::initializer_list<std::string> Values) {
  std::string text = GetNLSText(Id, Default);
  int n = 0;
  for (const std::string& v : Values) {
    const std::string key = "%" + std::to_string(++n);
    if (const size_t at = text.find(key); at != std::string::npos) text.replace(at, key.size(), v);
  }
  return text;
}

void ClearNLSTexts() { LanguageTable.clear(); }

namespace {

std::string TrimControls(const std::string& S) {
  size_t a = 0, b = S.size();
  while (a < b && static_cast<unsigned char>(S[a]) <= ' ') ++a;
  while (b > a && static_cast<unsigned char>(S[b - 1]) <= ' ') --b;
  return S.substr(a, b - a);
}

std::string ReplaceAll(std::string S, const std::string& From, const std::string& To) {
  for (size_t p = 0; (p = S.find(From, p)) != std::string::npos; p += To.size()) S.replace(p, From.size(), To);
  return S;
}

// A decimal integer as the run-time library reads it: optional sign,
// digits, nothing else.
bool ParseId(const std::string& Key, int32_t& Out) {
  if (Key.empty()) return false;
  size_t i = (Key[0] == '-' || Key[0] == '+') ? 1 : 0;
  if (i == Key.size()) return false;
  int64_t v = 0;
  for (; i < Key.size(); ++i) {
    if (Key[i] < '0' || Key[i] > '9') return false;
    v = v * 10 + (Key[i] - '0');
    if (v > INT32_MAX + 1LL) return false;
  }
  if (Key[0] == '-') v = -v;
  if (v > INT32_MAX || v < INT32_MIN) return false;
  Out = static_cast<int32_t>(v);
  return true;
}

}  // namespace

bool LoadNLSFile(const std::string& Path) {
  if (!IsFile(Path)) return false;
  TAnyStringList list;
  try {
    list.LoadFromFile(Path);
  } catch (const std::exception&) {
    return false;
  }
  ClearNLSTexts();
  try {
    const bool utf8 = list.ByteOrderMark == 5;
    for (const std::string& raw : list.Strings) {
      const std::string line = TrimControls(raw);
      if (line.empty() || line[0] == ';' || line[0] == '[') continue;
      const size_t eq = line.find('=');
      const std::string key = eq == std::string::npos ? std::string() : line.substr(0, eq);
      std::string text = eq == std::string::npos ? std::string() : line.substr(eq + 1);
      if (eq == std::string::npos) text = line.substr(line.size());
      int32_t id = -1;
      if (!ParseId(key, id)) id = -1;
      if (utf8) text = plat::WideToAnsi(plat::Utf8ToUtf16(text));
      text = ReplaceAll(ReplaceAll(text, "\\r", "\r\n"), "\\s", " ");
      LanguageTable.push_back(std::make_unique<TNLSEntry>(TNLSEntry{id, text}));
    }
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

std::string LanguageFilePath(const std::string& Code) {
  return ProgramFolder + "NLS/" + Code + "/" + Code + "_Quillon.nls";
}

bool LanguageFileExists(const std::string& Code) { return IsFile(LanguageFilePath(Code)); }

void FindLanguages() {
  TTVKFindFile finder;
  finder.Path = ProgramFolder + "NLS";
  finder.Mask = "??_Quillon.nls";
  finder.Recursive = true;
  finder.Execute();
  for (const std::string& f : finder.Files) {
    const std::string name = f.substr(f.find_last_of('/') + 1);
    const std::string code = Upper(name.substr(0, 2));
    if (LanguageFileExists(code)) LanguageList.push_back(code);
  }
}

bool SetLanguage(const std::string& Code) {
  if (!LoadNLSFile(LanguageFilePath(Code))) return false;
  LanguageCode = Code;
  // A client may unregister while others refresh: walk a copy, skipping
  // those that left.
  const std::vector<TLanguageClient*> clients = LanguageClients;
  for (TLanguageClient* c : clients)
    if (std::find(LanguageClients.begin(), LanguageClients.end(), c) != LanguageClients.end()) c->ApplyLanguage();
  return true;
}

void RegisterLanguageClient(TLanguageClient* Client) { LanguageClients.push_back(Client); }

void UnregisterLanguageClient(TLanguageClient* Client) {
  LanguageClients.erase(std::remove(LanguageClients.begin(), LanguageClients.end(), Client), LanguageClients.end());
}

std::string GetDefaultLanguage() {
  // The code pages are fixed (ANSI 1252, OEM 437), so the suffix is too.
  // The texts that reach the page come from the controls in the ANSI code
  // page, so that page is the fonts' first choice: a font in the OEM page
  // would drop what the user typed and saw (the euro sign, typographic
  // quotes and dashes).
  const uint32_t oem = plat::GetOEMCP(), ansi = plat::GetACP();
  if ((ansi >= 1250 && ansi <= 1258) || ansi == 1361)
    FontCodePageSuffix = u" {" + plat::Utf8ToUtf16(std::to_string(ansi)) + u"}";
  else if (oem == 437 || oem == 850 || oem == 852 || oem == 874)
    FontCodePageSuffix = u" {" + plat::Utf8ToUtf16(std::to_string(oem)) + u"}";
  else
    FontCodePageSuffix.clear();
  // The user's language from the locale: LC_ALL, LC_MESSAGES, LANG.
  std::string locale;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    locale = EnvTrimmed(name);
    if (!locale.empty()) break;
  }
  if (locale.size() < 2 || locale == "C" || locale.rfind("C.", 0) == 0 || locale == "POSIX") return "EN";
  const std::string code = Upper(locale.substr(0, 2));
  if (!std::isalpha(static_cast<unsigned char>(code[0])) || !std::isalpha(static_cast<unsigned char>(code[1])))
    return "EN";
  return code;
}

std::string HelpFilePath(const std::string& Code) {
  return ProgramFolder + "NLS/" + Code + "/Help/" + Code + (ProgramMode == pmPartner ? "_Quillon.html" : "_Velloria.html");
}

bool HelpFileExists(const std::string& Code) { return IsFile(HelpFilePath(Code)); }

void SetShellOpen(TShellOpen Open) { gShellOpen = std::move(Open); }

bool OpenHelpFile(const std::string& Code) {
  const std::string path = HelpFilePath(Code);
  char resolved[PATH_MAX], nls[PATH_MAX];
  if (!realpath(path.c_str(), resolved) || !realpath((ProgramFolder + "NLS").c_str(), nls)) return false;
  // Only a regular file inside the NLS folder, after links are resolved.
  const std::string r = resolved, root = WithSlash(nls);
  if (r.compare(0, root.size(), root) != 0 || !IsFile(r)) return false;
  return gShellOpen ? gShellOpen(r) : XdgOpen(r);
}

// ---- utility services ----

int32_t TextWidthInFont(const std::string& Text, const plat::TFont& Font) {
  plat::TBitmap bmp(5000, 1, plat::pf24bit);
  plat::TCanvas canvas(bmp);
  canvas.Font = Font;
  return canvas.TextWidth(Text);
}

std::string GetSpecialFolderPath(int32_t Folder) {
  const std::string home = EnvTrimmed("HOME");
  auto xdg = [&](const char* var, const char* fallback) -> std::string {
    const std::string v = EnvTrimmed(var);
    if (!v.empty() && v[0] == '/') return v.back() == '/' && v.size() > 1 ? v.substr(0, v.size() - 1) : v;
    return home.empty() ? std::string() : home + fallback;
  };
  switch (Folder) {
    case CSIDL_LOCAL_APPDATA: return xdg("XDG_DATA_HOME", "/.local/share");
    case CSIDL_APPDATA: return xdg("XDG_CONFIG_HOME", "/.config");
    case CSIDL_PERSONAL: return xdg("XDG_DOCUMENTS_DIR", "/Documents");
    case CSIDL_DESKTOP: return xdg("XDG_DESKTOP_DIR", "/Desktop");
    case CSIDL_MYPICTURES: return xdg("XDG_PICTURES_DIR", "/Pictures");
    case CSIDL_PROFILE: return home;
    case CSIDL_COMMON_APPDATA: return "/usr/share";
    default: return "";
  }
}

}  // namespace app
