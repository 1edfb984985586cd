// Folders, the per-process temporary folder, files, the stored setting and
// the program information.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "ExeInfo.h"
#include "TestEnv.h"
#include "VoUtilsUnit.h"

using namespace app;
using testenv::WriteFile;
namespace fs = std::filesystem;

namespace {

struct Utils : testenv::World {
  void TearDown() override {
    DoneVoUtilsUnit();
    ProgramMode = pmNormal;
    World::TearDown();
  }
};

TEST_F(Utils, FoldersFollowTheProgramFolderAndXdg) {
  InitVoUtilsUnit(Exe());
  EXPECT_EQ(ProgramFolder, program.string() + "/");
  EXPECT_EQ(ImagesFolder, program.string() + "/Images/");
  EXPECT_EQ(CommonFolder, (root / "prog").string() + "/Common/");
  EXPECT_EQ(ObjectsFolder, (root / "data").string() + "/Quillon/Objects/");
  EXPECT_TRUE(fs::is_directory(ObjectsFolder));
  EXPECT_EQ(TempSubFolder, "Quillon/" + std::to_string(getpid()) + "/");
  EXPECT_DOUBLE_EQ(Factor300ToScreen, 96.0 / 300.0);
  EXPECT_DOUBLE_EQ(FactorScreenTo300, 300.0 / 96.0);
  EXPECT_EQ(GDIObjectLimit, 9500);
  EXPECT_EQ(UntitledName, "Untitled");
  EXPECT_EQ(ProgramMode, pmNormal);
  EXPECT_EQ(PartnerStatus, psNone);
}

// The folder of the page files: TEMP or TMP when set, else TMPDIR, else the
// user's cache folder; never the runtime folder, which lives in memory.
TEST_F(Utils, TheTemporaryFolderComesFromTheEnvironmentAndIsNeverTheRuntimeFolder) {
  struct Case {
    const char* why;
    const char* temp;    // values: a name under the test's root, "" unset
    const char* tmp;
    const char* tmpdir;
    const char* cache;   // XDG_CACHE_HOME
    const char* expect;  // the base folder, under the root
  } cases[] = {
      {"TEMP first", "A", "B", "C", "D", "A"},
      {"TEMP empty: TMP", "", "B", "C", "D", "B"},
      {"blanks count as empty", "   ", "B", "C", "D", "B"},
      {"trimmed", " A ", "B", "", "", "A"},
      {"then TMPDIR", "", "", "C", "D", "C"},
      {"then the cache folder", "", "", "", "D", "D"},
      {"no cache folder named: ~/.cache", "", "", "", "", "home/.cache"},
      {"a relative folder names none", "=rel/x", "", "", "D", "D"},
      {"TMPDIR in the runtime folder is passed over", "", "", "run/tmp", "D", "D"},
      {"a cache folder in the runtime folder too", "", "", "", "run/cache", "home/.cache"},
  };
  setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // "" unsets; "=TEXT" is taken as it is; a name is a folder under the
    // root, with the blanks around it kept.
    auto set = [&](const char* var, const std::string& v) {
      const size_t a = v.find_first_not_of(' '), b = v.find_last_not_of(' ');
      if (v.empty()) unsetenv(var);
      else if (v[0] == '=') setenv(var, v.substr(1).c_str(), 1);
      else if (a == std::string::npos) setenv(var, v.c_str(), 1);
      else setenv(var, (v.substr(0, a) + (root / v.substr(a, b - a + 1)).string() + v.substr(b + 1)).c_str(), 1);
    };
    set("TEMP", c.temp);
    set("TMP", c.tmp);
    set("TMPDIR", c.tmpdir);
    set("XDG_CACHE_HOME", c.cache);
    InitVoUtilsUnit(Exe());
    EXPECT_EQ(TempFolder, (root / c.expect).string() + "/" + TempSubFolder);
    EXPECT_FALSE(fs::exists(TempFolder));  // named, not created, at start
    DoneVoUtilsUnit();
  }
  unsetenv("TMPDIR");
  unsetenv("XDG_CACHE_HOME");
  unsetenv("XDG_RUNTIME_DIR");
}

// A cache folder that cannot be made gives way to /var/tmp; a folder the
// user named is kept to, and when it cannot be made there is none: work
// that needs files says so.
TEST_F(Utils, AFolderThatCannotBeMadeFallsBackOnlyWhenTheProgramChoseIt) {
  WriteFile(root / "file", "x");
  unsetenv("TEMP");
  setenv("HOME", (root / "file").c_str(), 1);
  InitVoUtilsUnit(Exe());
  ASSERT_TRUE(ForceTempFolder());
  EXPECT_EQ(TempFolder.rfind("/var/tmp/Quillon/", 0), 0u) << TempFolder;
  EXPECT_TRUE(TempFolderMade());
  const std::string made = TempFolder;
  DoneVoUtilsUnit();
  EXPECT_FALSE(fs::exists(made));

  setenv("TEMP", (root / "file").c_str(), 1);
  InitVoUtilsUnit(Exe());
  EXPECT_FALSE(ForceTempFolder());
  EXPECT_FALSE(TempFolderMade());
  EXPECT_EQ(TempFolder, (root / "file").string() + "/" + TempSubFolder);
  try {
    WorkFolder("AddImages");
    ADD_FAILURE() << "a work folder without a folder";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()), "Error setting temporary folder to: \"" + TempFolder + "\" (AddImages)");
  }
}

// The folders of editors that stopped without their exit (a kill, a crash)
// go when the next one starts; those of running editors, which hold their
// folder locked, stay, and so does everything that is no such folder.
TEST_F(Utils, FoldersOfEditorsThatNoLongerRunAreSweptAndRunningOnesKept) {
  InitVoUtilsUnit(Exe());
  const fs::path quillon = fs::path(TempFolder).parent_path().parent_path();
  fs::create_directories(quillon);
  fs::permissions(quillon, fs::perms::owner_all);
  // A process that ran and ended: its id names no process now.
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  // A process of another program that took the id of a stopped editor.
  const pid_t other = fork();
  if (other == 0) {
    execlp("sleep", "sleep", "60", static_cast<char*>(nullptr));
    _exit(127);
  }
  // A running editor: it holds its folder locked (here another program
  // that took the lock over with the open folder; the folder gets its id
  // once the id is known).
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const fs::path heldDir = quillon / "held";
  fs::create_directories(heldDir);
  const pid_t holder = fork();
  if (holder == 0) {
    const int fd = open(heldDir.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(1);
    if (write(ready[1], "1", 1) != 1) _exit(1);
    execlp("sleep", "sleep", "60", static_cast<char*>(nullptr));
    _exit(127);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  const fs::path running = quillon / std::to_string(holder);
  fs::rename(heldDir, running);
  const fs::path outside = root / "outside";
  WriteFile(outside / "keep.pdf", "x");
  struct Planted {
    fs::path path;
    bool kept;
  } planted[] = {
      {quillon / std::to_string(gone), false},
      {quillon / (std::to_string(gone) + "-a1B2c3"), false},  // a unique name taken beside a used one
      {quillon / std::to_string(other), false},
      {running, true},
      {quillon / "notes", true},
      {quillon / (std::to_string(gone) + "-toolongname"), true},
  };
  for (const Planted& p : planted) WriteFile(p.path / "~Kept_abc", "page");
  // A link with an editor's name is never followed out of the folder.
  pid_t linked = gone + 1;
  while (linked == other || linked == holder) ++linked;
  fs::create_directory_symlink(outside, quillon / std::to_string(linked));
  ASSERT_TRUE(ForceTempFolder());
  // Tests run side by side: the ended process's id may have gone to
  // another copy of this program meanwhile, whose folder it would be.
  const bool reused = kill(gone, 0) == 0;
  for (const Planted& p : planted) {
    SCOPED_TRACE(p.path.string());
    if (reused && p.path.filename().string().rfind(std::to_string(gone), 0) == 0 && !p.kept) continue;
    EXPECT_EQ(fs::exists(p.path), p.kept);
    if (p.kept) {
      EXPECT_TRUE(fs::exists(p.path / "~Kept_abc"));
    }
  }
  EXPECT_TRUE(fs::exists(outside / "keep.pdf"));
  EXPECT_TRUE(fs::exists(TempFolder));
  for (pid_t pid : {other, holder}) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  close(ready[0]);
  close(ready[1]);
}

TEST_F(Utils, TheTemporaryFolderIsPrivateAndRemovedWithWhatWasMadeInIt) {
  InitVoUtilsUnit(Exe());
  ASSERT_TRUE(ForceTempFolder());
  struct stat st;
  ASSERT_EQ(stat(TempFolder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  const std::string folder = TempFolder;
  WriteFile(folder + "page1.pdf", "x");
  const std::string unique = CreateUniqueTempDir();
  EXPECT_EQ(unique.substr(0, folder.size()), folder);
  EXPECT_EQ(unique.substr(unique.size() - 2), "+/");
  WriteFile(unique + "inner.pdf", "y");
  DoneVoUtilsUnit();
  EXPECT_FALSE(fs::exists(folder));
}

TEST_F(Utils, AnExistingFolderOfTheSameNameIsNeverTakenOver) {
  InitVoUtilsUnit(Exe());
  const std::string planted = TempFolder;
  fs::create_directories(planted);
  WriteFile(planted + "keep.txt", "not ours");
  ASSERT_TRUE(ForceTempFolder());
  EXPECT_NE(TempFolder, planted);
  struct stat st;
  ASSERT_EQ(stat(TempFolder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  const std::string made = TempFolder;
  DoneVoUtilsUnit();
  EXPECT_FALSE(fs::exists(made));
  EXPECT_TRUE(fs::exists(planted + "keep.txt"));
}

TEST_F(Utils, AParentOthersCanWriteIsNotBuiltIn) {
  InitVoUtilsUnit(Exe());
  const fs::path parent = fs::path(TempFolder).parent_path().parent_path();  // .../Quillon
  fs::create_directories(parent);
  chmod(parent.c_str(), 0777);
  ASSERT_TRUE(ForceTempFolder());
  EXPECT_NE(TempFolder.substr(0, parent.string().size() + 1), parent.string() + "/");
}

TEST_F(Utils, DeleteTempFileKeepsReadOnlyFilesAndRemovesUniqueFoldersInPartnerMode) {
  InitVoUtilsUnit(Exe());
  ASSERT_TRUE(ForceTempFolder());
  const std::string ro = TempFolder + "ro.pdf";
  WriteFile(ro, "x");
  chmod(ro.c_str(), 0400);
  EXPECT_TRUE(DeleteTempFile(ro, false));
  EXPECT_TRUE(fs::exists(ro));
  chmod(ro.c_str(), 0600);
  EXPECT_TRUE(DeleteTempFile(TempFolder + "missing.pdf", false));  // normal mode: nothing to do

  ProgramMode = pmPartner;
  const std::string unique = CreateUniqueTempDir();
  WriteFile(unique + "a.pdf", "x");
  EXPECT_TRUE(DeleteTempFile(unique + "a.pdf", true));
  EXPECT_FALSE(fs::exists(unique));
  const std::string plain = TempFolder + "plain/";
  WriteFile(plain + "b.pdf", "x");
  EXPECT_TRUE(DeleteTempFile(plain + "b.pdf", true));
  EXPECT_FALSE(fs::exists(plain + "b.pdf"));
  EXPECT_TRUE(fs::exists(plain));
}

TEST_F(Utils, TimeStampsInARowDiffer) {
  const std::string a = GetTimeStamp(), b = GetTimeStamp();
  EXPECT_NE(a, b);
  ASSERT_EQ(a.size(), 18u);
  EXPECT_EQ(a[8], '-');
}

TEST_F(Utils, TheLanguageSettingRoundTripsThroughTheKeyStore) {
  InitVoUtilsUnit(Exe());
  EXPECT_EQ(ReadSetting("EN"), "");  // the key exists, the value not yet
  EXPECT_TRUE(fs::is_directory(root / "config/corvane-registry/HKEY_CURRENT_USER/Software/Velloria/5.5"));
  WriteSetting("DE");
  DoneVoUtilsUnit();
  InitVoUtilsUnit(Exe());
  EXPECT_EQ(ReadSetting("EN"), "DE");
  EXPECT_EQ(testenv::World::root / "config/corvane-registry/HKEY_CURRENT_USER/Software/Velloria/5.5/Language",
            root / "config/corvane-registry/HKEY_CURRENT_USER/Software/Velloria/5.5/Language");
  // No stray temporary files next to the value.
  int entries = 0;
  for (auto& e : fs::directory_iterator(root / "config/corvane-registry/HKEY_CURRENT_USER/Software/Velloria/5.5")) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 1);
}

TEST_F(Utils, WithoutAKeyReadSettingGivesTheDefaultAndWriteDoesNothing) {
  WriteFile(root / "config" / "corvane-registry", "a file where the folder should be");
  InitVoUtilsUnit(Exe());
  EXPECT_EQ(ReadSetting("FR"), "FR");
  WriteSetting("DE");
  EXPECT_EQ(ReadSetting("FR"), "FR");
}

TEST_F(Utils, LoadedModulesAreFoundByFileName) {
  InitVoUtilsUnit(Exe());
  EXPECT_NE(FindLoadedModule("LIBC.SO.6"), nullptr);
  EXPECT_EQ(FindLoadedModule("no-such-module.so"), nullptr);
  EXPECT_EQ(FindLoadedModule("/nowhere/libc.so.6"), FindLoadedModule("libc.so.6"));
}

TEST(ExeInfo, TextsComeFromTheBuildOrStayUpdatedAtRunTime) {
  TExeInfo none(nullptr, nullptr);
  for (const std::string* s : {&none.CompanyName, &none.FileDescription, &none.FileVersion, &none.InternalName,
                               &none.LegalCopyright, &none.LegalTradeMark, &none.OriginalFileName, &none.ProductName,
                               &none.ProductVersion, &none.Comments})
    EXPECT_EQ(*s, "Updated at run-time");
  TExeInfo built(nullptr);
  EXPECT_EQ(built.FileVersion, "5.5.0.0");
  EXPECT_EQ(built.Version(), "1.2.0.0");
  EXPECT_LE(built.ComputerName.size(), 15u);
  EXPECT_FALSE(built.OSName().empty());
  EXPECT_EQ(built.TempDir().back(), '/');
}

}  // namespace
