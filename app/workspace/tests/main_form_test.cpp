// The main window's design, sizes, language menu and help commands.
#include <fstream>
#include <iterator>

#include "../../foundation/tests/units/TestEnv.h"
#include "VoMainFrmUnit.h"
#include "VoMsgBoxUnit.h"
#include "VoResourcesUnit.h"
#include "VoUtilsServices.h"
#include "platform/PlatTimers.h"
#include "platform/PlatInput.h"

using namespace app;
using namespace plat;
using testenv::WriteFile;

namespace {

// Gives each test its own main window and replaces the shell's open call with a recorder, so help
// documents end up as paths in opened instead of being launched. Language files, help files and
// any change to the pictures must be in the program folder before Start, which builds the form
// from them. The tests then click menu items, send keys or wait for the start timer, and compare
// the controls with the global language and mode. TearDown takes everything down in the reverse
// order.
struct MainForm : testenv::World {
  TMainFrm* form = nullptr;
  std::vector<std::string> opened;

  // The form; its start timer runs only for the tests that wait for it, so
  // that no other test's message pump starts the engine on a slow machine.
  void Start(bool WithStartTimer = false) {
    // The tools panel needs its pictures.
    if (!std::filesystem::exists(program / "Images"))
      std::filesystem::copy(CORVANE_SOURCE_DIR "/resources/images", program / "Images");
    // Runs before the form is made, and its counterpart runs after the form is deleted, so the
    // form lives entirely between the two.
    InitVoUtilsUnit(Exe());
    // Returning true tells the caller that the document was opened. The function captures the
    // fixture, which is why TearDown takes it out again.
    SetShellOpen([this](const std::string& p) {
      opened.push_back(p);
      return true;
    });
    form = new TMainFrm(nullptr);
    // Switched off straight after construction, before any messages are pumped, so it has had no
    // chance to fire.
    if (!WithStartTimer) form->StartTimer->SetEnabled(false);
  }
  void TearDown() override {
    delete form;
    SetShellOpen(nullptr);
    DoneVoUtilsUnit();
    World::TearDown();
  }
  // Until the start timer's step has run: it fires after half a second and
  // starts the engine, which on a loaded machine can take many seconds.
  void WaitStarted() {
    // Gives up after 3000 waits of 20 without reporting a failure, so the callers check Started
    // themselves.
    for (int i = 0; i < 3000 && !form->Started; ++i) Application()->Wait(20);
  }
  TMenuItem* LanguageItem(const std::string& Code) {
    for (int32_t i = 0; i < form->MenuItemLngs->Count(); ++i)
      if (form->MenuItemLngs->Items(i)->Caption == Code) return form->MenuItemLngs->Items(i);
    // Null means that the menu has no item with this code as its caption.
    return nullptr;
  }
};

TEST_F(MainForm, HasItsDesignedSizeAndCaptionAndRefusesToShrinkBelowTheMinimum) {
  Start();
  EXPECT_EQ(form->Caption(), "Velloria");
  EXPECT_EQ(form->Width(), 730);
  EXPECT_EQ(form->Height(), 556);
  form->SetBounds(0, 0, 600, 400);
  // The request for 600 by 400 is raised to the minimum of 700 by 430 in both directions.
  EXPECT_EQ(form->Width(), 700);
  EXPECT_EQ(form->Height(), 430);
  // The tools panel follows the corrected height and not the requested one: its lower edge is at
  // 424.
  EXPECT_EQ(form->PnTools->Top() + form->PnTools->Height(), 430 - 6);
}

TEST_F(MainForm, LanguageMenuSwitchesAndStoresEvenWhenTheFileWentAway) {
  Language("EN", "90=Untitled\n80=Help\n");
  Language("DE", "90=Unbenannt\n80=Hilfe\n");
  Start();
  ASSERT_NE(LanguageItem("DE"), nullptr);
  EXPECT_TRUE(LanguageItem("EN")->Checked);
  LanguageItem("DE")->Click();
  EXPECT_EQ(LanguageCode, "DE");
  EXPECT_EQ(UntitledName, "Unbenannt");
  EXPECT_EQ(form->MenuItemHelp->Caption, "Hilfe");
  EXPECT_TRUE(LanguageItem("DE")->Checked);
  EXPECT_FALSE(LanguageItem("EN")->Checked);
  EXPECT_EQ(ReadSetting(""), "DE");

  // The menu was built while the file existed, so the EN item is still there to click, but its
  // texts can no longer be loaded. The language, the tick and the stored setting must then all
  // stay at DE.
  std::filesystem::remove(program / "NLS/EN/EN_Quillon.nls");
  LanguageItem("EN")->Click();
  EXPECT_EQ(LanguageCode, "DE");
  EXPECT_TRUE(LanguageItem("DE")->Checked);
  EXPECT_EQ(ReadSetting(""), "DE");
}

TEST_F(MainForm, HelpIsEnabledOnlyWithAHelpFileAndF1OpensIt) {
  Language("EN", "80=Help\n");
  Language("DE", "80=Hilfe\n");
  WriteFile(program / "NLS/EN/Help/EN_Velloria.html", "<p>help</p>");
  Start();
  form->Show();
  EXPECT_TRUE(form->MenuItemHelp->Enabled);
  // The key goes to a child panel, which shows that the shortcut works wherever the focus is
  // inside the form.
  SendKeyStroke(*form->PnComp, VK_F1);
  ASSERT_EQ(opened.size(), 1u);
  SendKeyStroke(*form->PnComp, VK_F1, ssCtrl);  // the shortcut is F1 alone
  EXPECT_EQ(opened.size(), 1u);

  ASSERT_TRUE(SetLanguage("DE"));
  // Only EN was given a help file, so switching to DE disables the item and F1 opens nothing more.
  EXPECT_FALSE(form->MenuItemHelp->Enabled);
  SendKeyStroke(*form, VK_F1);
  EXPECT_EQ(opened.size(), 1u);

  GlobalBusy = true;  // help waits while a job runs
  ASSERT_TRUE(SetLanguage("EN"));
  // EN has its help file, and the handler is called directly, so the busy flag is what has to hold
  // it back.
  form->MenuHelpClick(nullptr);
  GlobalBusy = false;
  EXPECT_EQ(opened.size(), 1u);
}

// The shipped language files and help documents: every language chosen in
// the menu has its help enabled, in both modes, and F1 opens that language's
// document, which covers the same jobs as the English one.
TEST_F(MainForm, EveryShippedLanguageOpensItsOwnHelpInBothModes) {
  std::filesystem::copy(CORVANE_SOURCE_DIR "/app/data/NLS", program / "NLS", std::filesystem::copy_options::recursive);
  Start();
  form->Show();
  // Returns the number of second-level headings, used as a measure of how many jobs a help
  // document covers, together with its text.
  auto sections = [](const std::string& Path) {
    std::ifstream in(Path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t n = 0;
    for (size_t at = text.find("<h2>"); at != std::string::npos; at = text.find("<h2>", at + 1)) ++n;
    return std::make_pair(n, text);
  };
  for (const TProgramMode mode : {pmNormal, pmPartner}) {
    ProgramMode = mode;
    const std::string file = mode == pmNormal ? "_Velloria.html" : "_Quillon.html";
    size_t english = 0;
    // EN has to come first, because its heading count is the reference for the languages after it.
    for (const std::string code : {"EN", "DE", "FR"}) {
      SCOPED_TRACE(code + file);
      TMenuItem* item = LanguageItem(code);
      ASSERT_NE(item, nullptr);
      item->Click();
      ASSERT_EQ(LanguageCode, code);
      EXPECT_TRUE(form->MenuItemHelp->Enabled);
      EXPECT_TRUE(form->BtHelp->Enabled());
      // Emptied each round so that entry 0 belongs to this key press.
      opened.clear();
      SendKeyStroke(*form->PnComp, VK_F1);
      ASSERT_EQ(opened.size(), 1u);
      // The opened path is expected in canonical form, with links and dot segments resolved.
      EXPECT_EQ(opened[0], std::filesystem::canonical(program / "NLS" / code / "Help" / (code + file)).string());
      const auto [count, text] = sections(opened[0]);
      if (code == "EN") english = count;
      EXPECT_GE(count, 6u);
      EXPECT_EQ(count, english);
      std::string lower = code;
      // tolower is undefined for negative values, hence the step through unsigned char.
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      EXPECT_NE(text.find("lang=\"" + lower + "\""), std::string::npos);
      EXPECT_NE(text.find("charset=\"utf-8\""), std::string::npos);
    }
  }
  ProgramMode = pmNormal;
}

TEST_F(MainForm, TheStartTimerRunsOnce) {
  std::filesystem::copy(CORVANE_SOURCE_DIR "/resources/images", program / "Images");
  Start(true);
  form->Show();
  WaitStarted();
  EXPECT_TRUE(form->Started);
  // The timer has switched itself off, so the start step cannot run a second time.
  EXPECT_FALSE(form->StartTimer->Enabled());
  EXPECT_TRUE(form->ErrorsShown.empty());
  EXPECT_TRUE(form->CloseAllowed);
  FreeInterfacePictures();
  FreeResources();
}

TEST_F(MainForm, MissingDropMarkersEndTheStartWithTheirMessageAndTheWindowStaysClosable) {
  std::filesystem::copy(CORVANE_SOURCE_DIR "/resources/images", program / "Images");
  // Removed before Start, which copies the pictures only when the Images folder is absent and so
  // does not bring this one back.
  std::filesystem::remove(program / "Images" / "ZRV_Left128.png");
  Start(true);
  TTimer answer(nullptr);
  answer.SetInterval(20);
  answer.OnTimer = [](TObject*) {
    auto* box = dynamic_cast<TVoMsgBox*>(Application()->ActiveForm());
    // The error box is modal and holds up the start step, so this timer presses Return for the
    // user. Ticks without such a box do nothing.
    if (box && box->Modal()) SendKeyStroke(*box, VK_RETURN);
  };
  answer.SetEnabled(true);
  form->Show();
  WaitStarted();
  Application()->WaitIdle(500);
  EXPECT_TRUE(form->Started);
  EXPECT_EQ(form->ErrorsShown, std::vector<std::string>{"Error reading left/right resources"});
  // A failed start must still release the window: closing is allowed and the busy flag is down.
  EXPECT_TRUE(form->CloseAllowed);
  EXPECT_FALSE(GlobalBusy);
  FreeInterfacePictures();
  FreeResources();
}

}  // namespace
