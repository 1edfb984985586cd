// Folders, the per-process temporary folder, files, the stored setting and
// the program information.
#include <sys/stat.h>
#include <unistd.h>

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

TEST_F(Utils, TheTemporaryFolderComesFromTheFirstNonBlankVariable) {
  struct Case {
    const char* temp;
    const char* tmp;
    const char* expectBase;
  } cases[] = {
      {"", "B", "B"},      // TEMP empty: TMP
      {"   ", "B", "B"},   // blanks only count as empty
      {" A ", "B", "A"},   // trimmed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.temp);
    const std::string a = (root / "A").string(), b = (root / "B").string();
    auto value = [&](const char* v) { return std::string(v) == "A" || std::string(v) == " A " ? " " + a + " " : std::string(v) == "B" ? b : std::string(v); };
    setenv("TEMP", value(c.temp).c_str(), 1);
    setenv("TMP", value(c.tmp).c_str(), 1);
    InitVoUtilsUnit(Exe());
    EXPECT_EQ(TempFolder, (std::string(c.expectBase) == "A" ? a : b) + "/" + TempSubFolder);
    EXPECT_FALSE(fs::exists(TempFolder));  // named, not created, at start
    DoneVoUtilsUnit();
  }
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
