// The document component around its saves: a second save of one loaded
// document, the settings dialog before a save, the actions after it, the
// viewer preferences, the file name that loads, and the font data of an
// installed font.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "PDPage.h"
#include "model_fixture.h"
#include "PDModelException.h"
#include "testing/TestSupport.h"
#include "platform/PlatFonts.h"
#include "platform/PlatStreams.h"
#include "znCstPDFDoc.h"

namespace {

using namespace toolkit;
namespace fs = std::filesystem;

std::string ThreePages() {
  std::map<int, std::string> objs;
  objs[1] = "<< /Type /Catalog /Pages 2 0 R >>";
  // The pages carry no MediaBox of their own and inherit this one.
  objs[2] = "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /MediaBox [0 0 200 200] >>";
  for (int n : {3, 4, 5}) objs[n] = "<< /Type /Page /Parent 2 0 R >>";
  return model_test::BuildPdf(objs);
}

std::string ReadAll(const fs::path& P) {
  std::ifstream in(P, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Gives each test a folder with a three-page file and a way to count the pages of a result. The
// settings dialog entry is shared by the whole process, so it is kept at the start and put back at
// the end, whatever the test installed.
class ComponentSaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs running at the same time out of each other's folders.
    dir_ = fs::path(::testing::TempDir()) / ("tk_component_save_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    in_ = (dir_ / "in.pdf").string();
    std::ofstream(in_, std::ios::binary) << ThreePages();
    entry_ = GetSettingsDialogEntry();
  }
  void TearDown() override {
    SetSettingsDialogEntry(entry_);
    fs::remove_all(dir_);
  }
  std::string Path(const std::string& Name) const { return (dir_ / Name).string(); }
  // Loads the file into a document of its own, so the count comes from what was written and not
  // from the state of the component that saved it.
  int32_t PagesOf(const std::string& File) {
    TznPDFDocument d;
    EXPECT_TRUE(d.LoadFromFile(File));
    return d.GetPageCount();
  }
  fs::path dir_;
  std::string in_;
  TznSettingsDialogEntry entry_ = nullptr;
};

TEST_F(ComponentSaveTest, SecondSaveWritesTheSameDocumentAgain) {
  const std::string original = ReadAll(in_);
  TznPDFDocument doc;
  ASSERT_TRUE(doc.LoadFromFile(in_));
  doc.DeletePages("2");
  doc.SaveToFile(Path("a.pdf"));
  doc.SaveToFile(Path("b.pdf"));
  // Compared byte for byte, so a fresh date or identifier in the second save would fail here.
  EXPECT_EQ(ReadAll(Path("b.pdf")), ReadAll(Path("a.pdf")));
  // Three pages less page 2.
  EXPECT_EQ(PagesOf(Path("b.pdf")), 2);
  // Deleting pages and saving elsewhere must leave the loaded file as it was.
  EXPECT_EQ(ReadAll(in_), original);
  // Also over the loaded original itself: it becomes the saved document,
  // never an empty file.
  doc.SaveToFile(in_);
  EXPECT_EQ(PagesOf(in_), 2);
  // By now the component no longer reports itself as loaded, although it went on saving the same
  // document.
  EXPECT_FALSE(doc.IsLoaded());
}

// Whether Password opens File, and the print and copy permissions it reads.
struct Opened {
  bool ok = false, print = false, copy = false;
  int32_t pages = 0;
};
// Loads through the document model, where a refused password arrives as an exception and leaves
// every field at its default. Any other exception passes on and fails the test.
Opened OpenWith(const std::string& File, const std::string& Password) {
  plat::TMemoryStream bytes;
  bytes.SetBytes(ReadAll(File));
  TznPDDocument doc;
  Opened o;
  try {
    doc.LoadFromStream(&bytes, Password);
  } catch (const ExPasswordRequired&) {
    return o;
  }
  o.pages = doc.GetPageCount();
  o.ok = o.pages > 0;
  o.print = doc.GetPermissions().Print;
  o.copy = doc.GetPermissions().Copy;
  return o;
}

// One loaded document is saved five times with changing settings, and each copy is opened again.
// This shows that a later save takes the passwords and permissions set at that time, not those of
// the first save.
TEST_F(ComponentSaveTest, SecondSaveWritesTheEncryptionSettingsOfNow) {
  TznPDFDocument doc;
  ASSERT_TRUE(doc.LoadFromFile(in_));
  doc.DeletePages("3");
  struct Step {
    const char* name;
    bool enabled;
    const char* user;
    TznUserPermissions permissions;
    const char* opens;     // a password that opens the copy
    const char* refused;   // one that must not (empty: none asked)
    bool print, copy;      // as read by the user of an encrypted copy
  };
  const TznUserPermissions printCopy = PermissionBit(AllowPrint) | PermissionBit(AllowCopy);
  // Steps two and three have equal settings, which the byte comparison below relies on. In the
  // last row the permission columns are not compared, as an unencrypted file restricts nothing.
  const Step steps[] = {
      {"first save", true, "u1", printCopy, "u1", "u2", true, true},
      {"new password, copying taken away", true, "u2", PermissionBit(AllowPrint), "u2", "u1", true, false},
      {"nothing changed: the same bytes", true, "u2", PermissionBit(AllowPrint), "u2", "u1", true, false},
      {"printing taken away as well", true, "u2", 0, "u2", "u1", false, false},
      {"encryption switched off", false, "", 0, "", "", false, false},
  };
  std::string previous;
  for (size_t i = 0; i < std::size(steps); ++i) {
    const Step& s = steps[i];
    SCOPED_TRACE(s.name);
    doc.Encryption().Enabled = s.enabled;
    doc.Encryption().UserPassword = s.user;
    // The owner password differs from the user password, so opening with the latter is a user's
    // open and reads the restricted permissions.
    doc.Encryption().OwnerPassword = s.enabled ? std::string("owner-") + s.user : "";
    doc.Encryption().UserPermissions = s.permissions;
    const std::string out = Path("copy" + std::to_string(i) + ".pdf");
    doc.SaveToFile(out);
    const Opened o = OpenWith(out, s.opens);
    EXPECT_TRUE(o.ok);
    if (s.enabled) {
      EXPECT_EQ(o.print, s.print);
      EXPECT_EQ(o.copy, s.copy);
    }
    if (*s.refused) {
      EXPECT_FALSE(OpenWith(out, s.refused).ok);
    }
    if (!s.enabled) {
      EXPECT_EQ(ReadAll(out).find("/Encrypt"), std::string::npos);
    }
    // At this point previous holds the copy of step 1, written with the same settings. Equal bytes
    // mean that unchanged settings bring no new random values into the encryption.
    if (i == 2) {
      EXPECT_EQ(ReadAll(out), previous);
    }
    EXPECT_EQ(o.pages, 2);
    // An extra check that runs only where the tool is installed. Its exit status 3 means warnings
    // without errors and is accepted.
    if (testsupport::HaveTool("qpdf")) {
      const auto r = testsupport::RunProcess({"qpdf", "--check", std::string("--password=") + s.opens, out});
      EXPECT_TRUE(r.status == 0 || r.status == 3) << r.out;
    }
    previous = ReadAll(out);
  }
  // The first copy keeps what it was written with.
  EXPECT_TRUE(OpenWith(Path("copy0.pdf"), "u1").ok);
}

TEST_F(ComponentSaveTest, SecondSaveOfAnEncryptedOriginal) {
  const std::string source = std::string(CORVANE_SOURCE_DIR) + "/engine/core/tests/data/encrypted/r3-rc4-128.pdf";
  TznPDFDocument doc;
  // The password is offered on the first try only. Giving up afterwards keeps a wrong password
  // from being asked for again and again.
  doc.OnPassword = [](TznCustomPDFDocument*, std::string& password, bool& go, int32_t tries) {
    password = "owner";
    go = tries == 0;
  };
  ASSERT_TRUE(doc.LoadFromFile(source));
  doc.Encryption().Enabled = true;
  doc.Encryption().UserPassword = "n";
  doc.Encryption().OwnerPassword = "no";
  doc.SaveToFile(Path("a.pdf"));
  EXPECT_TRUE(OpenWith(Path("a.pdf"), "n").ok);
  // The second save reads the first copy with that copy's owner password.
  doc.Encryption().UserPassword = "m";
  doc.SaveToFile(Path("b.pdf"));
  EXPECT_TRUE(OpenWith(Path("b.pdf"), "m").ok);
  // The copy must take the user password set just before its save, not the one the first copy was
  // written with.
  EXPECT_FALSE(OpenWith(Path("b.pdf"), "n").ok);
  // Switched off, the file's own encryption would be due, which the copies
  // no longer hold: refused rather than written without any.
  doc.Encryption().Enabled = false;
  EXPECT_THROW(doc.SaveToFile(Path("c.pdf")), EPDFException);
  // The refusal has to come before the target is created, or an empty file would be left behind.
  EXPECT_FALSE(fs::exists(Path("c.pdf")));
}

TEST_F(ComponentSaveTest, SecondSaveRefusedWhenTheFirstOutputChanged) {
  TznPDFDocument doc;
  ASSERT_TRUE(doc.LoadFromFile(in_));
  doc.SaveToFile(Path("a.pdf"));
  // Even a trailing comment line counts as a change. The second save works from the first output,
  // so it must notice that the file is no longer the one it wrote.
  std::ofstream(Path("a.pdf"), std::ios::app) << "% appended by someone else\n";
  // The earlier content shows whether a refused save had already emptied its target.
  std::ofstream(Path("b.pdf")) << "keep";
  EXPECT_THROW(doc.SaveToFile(Path("b.pdf")), EPDFException);
  EXPECT_EQ(ReadAll(Path("b.pdf")), "keep");
}

TEST_F(ComponentSaveTest, SecondSaveToAStreamIsRefused) {
  TznPDFDocument doc;
  ASSERT_TRUE(doc.LoadFromFile(in_));
  plat::TMemoryStream first, second;
  doc.SaveToStream(&first);
  EXPECT_GT(first.Size(), 0);
  // A second save works between files, as shown above, but not between streams. It is refused
  // before a byte reaches the target.
  EXPECT_THROW(doc.SaveToStream(&second), EPDFException);
  EXPECT_EQ(second.Size(), 0);
}

// A document that was not loaded, or was reset, saves without an exception and without touching
// the disk: an existing target keeps its content and a new one is not created. Callers cannot tell
// from the call that nothing was written.
TEST_F(ComponentSaveTest, NothingToSaveLeavesTheTargetAlone) {
  std::ofstream(Path("t.pdf")) << "keep";
  TznPDFDocument fresh;
  fresh.SaveToFile(Path("t.pdf"));
  TznPDFDocument reset;
  reset.Reset();
  reset.SaveToFile(Path("t.pdf"));
  EXPECT_EQ(ReadAll(Path("t.pdf")), "keep");
  EXPECT_FALSE(fs::exists(Path("never.pdf")));
  reset.SaveToFile(Path("never.pdf"));
  EXPECT_FALSE(fs::exists(Path("never.pdf")));
}

TEST_F(ComponentSaveTest, SetupDialogBeforeTheSave) {
  // Static, because the lambda below captures nothing and can reach only variables of static
  // duration.
  static int32_t answer = 0;
  static int32_t shown = 0;
  static TznBaseDlg* supplied = nullptr;
  SetSettingsDialogEntry([](TznCustomPDFDocument&, TznBaseDlg* Supplied) {
    ++shown;
    supplied = Supplied;
    return answer;
  });
  std::ofstream(Path("t.pdf")) << "keep";
  TznPDFDocument doc;
  ASSERT_TRUE(doc.LoadFromFile(in_));
  doc.ShowSetupDialog = true;
  // Cancelling is no error: the save returns quietly, the target keeps its content, and the
  // document stays loaded for another try.
  answer = kDialogCancel;
  doc.SaveToFile(Path("t.pdf"));
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(ReadAll(Path("t.pdf")), "keep");
  EXPECT_TRUE(doc.IsLoaded());
  answer = kDialogOK;
  doc.SaveToFile(Path("t.pdf"));
  // The dialog is shown once for each save, the cancelled one included.
  EXPECT_EQ(shown, 2);
  EXPECT_EQ(PagesOf(Path("t.pdf")), 3);
  // A save that shows the dialog by itself hands over no dialog of its own, so an entry must cope
  // with nullptr.
  EXPECT_EQ(supplied, nullptr);
  // Without the setting no dialog is shown.
  TznPDFDocument plain;
  ASSERT_TRUE(plain.LoadFromFile(in_));
  plain.SaveToFile(Path("u.pdf"));
  // The entry is still installed here, so the unchanged count is due to the setting alone.
  EXPECT_EQ(shown, 2);
  SetSettingsDialogEntry(nullptr);
  // With no entry installed, asking for the dialog directly is an error rather than a silent
  // return.
  EXPECT_THROW(plain.ShowSettingsDialog(), EPDFException);
}

// A fake desktop helper on PATH that writes its arguments, one per line.
class AfterSaveTest : public ComponentSaveTest {
 protected:
  // The base class must run first, as it creates the folder the scripts go into.
  void SetUp() override {
    ComponentSaveTest::SetUp();
    fs::create_directories(dir_ / "bin");
    for (const char* name : {"xdg-open", "xdg-email"}) {
      const fs::path script = dir_ / "bin" / name;
      // The script writes to a .tmp file and renames it when done. ArgsOf waits for the final
      // name, so it cannot read a half-written list.
      std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" << Path(name)
                            << ".tmp\" && mv \"" << Path(name) << ".tmp\" \"" << Path(name) << ".args\"\n";
      // Without the execute permission the search along PATH would pass the script over and might
      // find a real desktop helper.
      fs::permissions(script, fs::perms::owner_all);
    }
    // getenv may return nullptr, from which a string must not be built.
    path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", ((dir_ / "bin").string() + ":" + path_).c_str(), 1);
  }
  void TearDown() override {
    ::setenv("PATH", path_.c_str(), 1);
    // PATH is restored first, so it does not point into the folder that the base class now
    // removes.
    ComponentSaveTest::TearDown();
  }
  // The helper runs on its own: wait for what it wrote.
  std::string ArgsOf(const char* Name) {
    const std::string file = Path(std::string(Name) + ".args");
    // Waits at most 100 * 50 ms, or 5 seconds. If the file does not appear, reading it gives an
    // empty string and the comparison fails instead of hanging.
    for (int i = 0; i < 100 && !fs::exists(file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return ReadAll(file);
  }
  std::string path_;
};

TEST_F(AfterSaveTest, OpenAfterSaveOpensTheSavedFile) {
  TznPDFDocument doc;
  ASSERT_TRUE(doc.LoadFromFile(in_));
  doc.OpenAfterSave = true;
  // The space, the semicolon and $(x) would each mean something to a shell. The name must reach
  // the helper whole, as one argument.
  doc.SaveToFile(Path("saved; $(x).pdf"));
  // The helper gets the resolved path, so the expected value is made canonical too; the temporary
  // folder may lie behind a symbolic link.
  EXPECT_EQ(ArgsOf("xdg-open"), fs::canonical(Path("saved; $(x).pdf")).string() + "\n");
}

TEST_F(AfterSaveTest, EMailAfterSaveHandsTheFileToTheMailProgram) {
  TznPDFDocument doc;
  ASSERT_TRUE(doc.LoadFromFile(in_));
  doc.EMailAfterSave = true;
  doc.EMailInfo.RecipientList = {"ann@example.org"};
  doc.EMailInfo.CCList = {"cc@example.org"};
  doc.EMailInfo.Subject = "The report";
  doc.EMailInfo.Body = "Attached.";
  doc.SaveToFile(Path("mail.pdf"));
  // Options come first and the recipient last, each value as an argument of its own, which the
  // script shows as one line each.
  EXPECT_EQ(ArgsOf("xdg-email"), "--utf8\n--cc\ncc@example.org\n--subject\nThe report\n--body\nAttached.\n--attach\n" +
                                     fs::canonical(Path("mail.pdf")).string() + "\nann@example.org\n");
}

TEST_F(AfterSaveTest, RefusedRecipientIsAWarningNotAFailedSave) {
  TznPDFDocument doc;
  ASSERT_TRUE(doc.LoadFromFile(in_));
  std::string warning;
  doc.OnWarning = [&](TznCustomPDFDocument*, const std::string& W) { warning = W; };
  doc.EMailAfterSave = true;
  // xdg-email would take a recipient that starts with dashes as an option, here one that attaches
  // another file, so it must not be passed on.
  doc.EMailInfo.RecipientList = {"--attach=/etc/passwd"};
  doc.SaveToFile(Path("mail.pdf"));
  // The file is complete before mailing starts, so a mailing that fails is reported through
  // OnWarning and does not undo the save.
  EXPECT_EQ(PagesOf(Path("mail.pdf")), 3);
  EXPECT_NE(warning.find("could not be mailed"), std::string::npos) << warning;
}

TEST_F(ComponentSaveTest, ViewerPreferencesAreWrittenThroughTheCatalog) {
  std::map<int, std::string> objs;
  // The preferences are an object of their own that the catalog only refers to, so a change has to
  // be written to object 4. /HideToolbar holds a string to test a value of the wrong type.
  objs[4] = "<< /FitWindow true /HideToolbar (yes) >>";
  objs[1] = "<< /Type /Catalog /Pages 2 0 R /ViewerPreferences 4 0 R >>";
  objs[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
  objs[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>";
  std::ofstream(Path("vp.pdf"), std::ios::binary) << model_test::BuildPdf(objs);
  TznPDFDocument doc;
  ASSERT_TRUE(doc.LoadFromFile(Path("vp.pdf")));
  TznPDFViewerPreferences* v = doc.GetViewerPreferences();
  ASSERT_NE(v, nullptr);
  EXPECT_TRUE(v->GetFitWindow());
  EXPECT_FALSE(v->GetCenterWindow());
  EXPECT_FALSE(v->GetHideToolbar());  // not a boolean
  // One setter adds a key the dictionary lacks, the other changes a key it has.
  v->SetCenterWindow(true);
  v->SetFitWindow(false);
  EXPECT_TRUE(v->GetCenterWindow());
  // Each mode starts from a freshly loaded document, so the second round tests an incremental save
  // and not a repeated one.
  for (bool incremental : {false, true}) {
    SCOPED_TRACE(incremental ? "incremental" : "full");
    TznPDFDocument d;
    ASSERT_TRUE(d.LoadFromFile(Path("vp.pdf")));
    d.GetViewerPreferences()->SetCenterWindow(true);
    d.GetViewerPreferences()->SetFitWindow(false);
    d.GetViewerPreferences()->SetHideMenubar(true);
    d.SaveToFile(Path("vp2.pdf"), incremental);
    TznPDFDocument again;
    ASSERT_TRUE(again.LoadFromFile(Path("vp2.pdf")));
    TznPDFViewerPreferences* a = again.GetViewerPreferences();
    EXPECT_TRUE(a->GetCenterWindow());
    EXPECT_FALSE(a->GetFitWindow());
    EXPECT_TRUE(a->GetHideMenubar());
    // This preference was not set or present in the file, and an absent key reads as false.
    EXPECT_FALSE(a->GetHideWindowUI());
  }
}

TEST_F(ComponentSaveTest, FilenameSetterLoads) {
  TznPDFDocument doc;
  doc.SetFilename(in_);
  EXPECT_TRUE(doc.IsLoaded());
  EXPECT_EQ(doc.GetPageCount(), 3);
  EXPECT_EQ(doc.GetFilename(), in_);
  EXPECT_EQ(doc.GetWorkFileName(), in_);
  doc.SetFilename("");
  // An empty name clears the stored name only; the loaded document stays as it is.
  EXPECT_EQ(doc.GetFilename(), "");
  EXPECT_TRUE(doc.IsLoaded());
  // A missing file is reported by an exception from the setter, so assigning a name can fail like
  // a load.
  EXPECT_THROW(doc.SetFilename(Path("missing.pdf")), EFileNotFound);
  doc.Reset();
  EXPECT_EQ(doc.GetWorkFileName(), "");
}

TEST(ComponentFontData, WholeFontFileOfAnInstalledFont) {
  plat::TFont font;
  font.Name = "DejaVu Sans";
  // Table 0 with no buffer asks for the size of the whole font file, which the stream must match
  // below.
  const uint32_t size = plat::GetFontData(font, 0, 0, nullptr, 0);
  if (size == plat::GDI_ERROR) GTEST_SKIP() << "no installed font";
  plat::TMemoryStream stream;
  TznCustomPDFDocument::ReadFontData(font, stream);
  ASSERT_EQ(stream.Size(), static_cast<int64_t>(size));
  // The first four bytes tell the font format: version 1.0 or "true" for TrueType outlines, "OTTO"
  // for CFF outlines. The explicit length 4 below is needed because the literal starts with a zero
  // byte and would otherwise give an empty string.
  const std::string head = stream.Bytes().substr(0, 4);
  EXPECT_TRUE(head == std::string("\0\1\0\0", 4) || head == "OTTO" || head == "true") << head;
}

}  // namespace
