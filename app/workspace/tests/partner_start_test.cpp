// The program's start and exit under a partner program (a test partner in
// another process), and the reading of the partner's number and language.
#include <sys/stat.h>

#include "../../foundation/tests/exchange/ExchangeTestKit.h"
#include "../../foundation/tests/units/TestEnv.h"
#include "HmvPDFToolsUnit.h"
#include "VoDataObjUnit.h"
#include "VoExchCommUnit.h"
#include "VoPartnerUnit.h"
#include "VoProgram.h"
#include "VoSupportUnit.h"
#include "platform/PlatText.h"

using namespace app;
using exchtest::json;
using exchtest::TStub;
namespace fs = std::filesystem;

namespace {

// Runs the program's real start and exit against a stub partner in another process and checks both
// sides of the exchange. Start builds an argument list as main would receive it, with the
// partner's process number first, and ProgramStart asks the stub for the offered kinds, the
// language and the skin. ProgramExit says goodbye, after which the stub's log can be compared as a
// whole, order included. Mode, status and partner tools are globals, so TearDown resets them for
// the next test.
struct PartnerStart : testenv::World {
  TProgramState state;
  std::vector<std::string> args;
  std::vector<char*> argv;

  void SetUp() override {
    World::SetUp();
    fs::create_directories(root / "run");
    // The XDG rules want the runtime folder to be accessible to its owner alone.
    fs::permissions(root / "run", fs::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
    Language("EN", "90=Untitled\n");
    Language("DE", "90=Unbenannt\n");
    // The tools panel needs its pictures.
    fs::copy(CORVANE_SOURCE_DIR "/resources/images", program / "Images");
  }
  void TearDown() override {
    // A test that has already called ProgramExit is not exited twice; one that stopped early at a
    // failed assertion is still cleaned up.
    if (state.UnitsStarted) ProgramExit(state);
    plat::Application()->MainForm = nullptr;
    PartnerTools.Clear();
    ProgramMode = pmNormal;
    PartnerStatus = psNone;
    World::TearDown();
  }
  void Start(const std::vector<std::string>& Arguments) {
    args = {Exe()};
    args.insert(args.end(), Arguments.begin(), Arguments.end());
    // The pointers lead into the strings of args, so args must not change while the program may
    // still read argv.
    for (std::string& a : args) argv.push_back(a.data());
    // The closing null is part of the argv convention and is not included in the count passed
    // below.
    argv.push_back(nullptr);
    ProgramStart(*plat::Application(), static_cast<int>(args.size()), argv.data(), state);
  }
  // Turns the log into short lines that compare easily: a request becomes "request 1002", a
  // command "command 1 0" with its number and text, and other kinds keep their name alone.
  static std::vector<std::string> Calls(const std::vector<json>& Log) {
    std::vector<std::string> out;
    for (const json& j : Log) {
      std::string s = j["kind"].get<std::string>();
      if (s == "request") s += " " + std::to_string(j["id"].get<int>());
      if (s == "command") s += " " + std::to_string(j["id"].get<int>()) + " " + j["text"].get<std::string>();
      out.push_back(s);
    }
    return out;
  }
};

TEST_F(PartnerStart, TakesThePartnersKindsLanguageAndSkinAndSaysOneWhenNeverReady) {
  // The second kind ends in x where a number belongs, so it is dropped and one tool remains. The
  // language comes in lower case and is still matched to DE. The skin file is not created by this
  // test, and the start succeeds all the same.
  TStub stub(json{{"answers", {{"1002", {"0:Paid;;red;10\n0:Bad;;red;x"}},
                                {"1000", {"de"}},
                                {"1001", {(root / "none.skin").string()}}}}});
  ASSERT_GT(stub.Pid, 0);
  Start({std::to_string(stub.Pid)});
  EXPECT_EQ(ProgramMode, pmPartner);
  EXPECT_EQ(PartnerStatus, psConnected);
  EXPECT_EQ(PartnerTools.Count(), 1);
  EXPECT_EQ(LanguageCode, "DE");
  EXPECT_EQ(UntitledName, "Unbenannt");
  ASSERT_NE(state.MainForm, nullptr);
  EXPECT_EQ(PartnerFileWindow, state.MainForm->Support->Handle());
  // The work folder moved to the partner's place, private, and the one made
  // at start is gone.
  const fs::path temp = root / "data" / "Quillon" / "Temp" / std::to_string(getpid());
  EXPECT_EQ(TempFolder, temp.string() + "/");
  struct stat st {};
  ASSERT_EQ(stat(temp.c_str(), &st), 0);
  // The mask strips the file type bits, leaving the permissions: full access for the owner and
  // none for others.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_FALSE(fs::exists(root / "tmp" / "Quillon" / std::to_string(getpid())));

  // Closed before the start timer ran: "1", then the disconnect.
  ProgramExit(state);
  EXPECT_EQ(ExchangeForm(), nullptr);
  // The log is compared only after the stub process has ended, when its last entry has been
  // written.
  ASSERT_TRUE(stub.Ended(5000));
  EXPECT_EQ(Calls(stub.Log()), (std::vector<std::string>{"connect", "request 1002", "request 1000", "request 1001",
                                                         "command 1 1", "disconnect"}));
  EXPECT_FALSE(fs::exists(temp));
}

TEST_F(PartnerStart, TheStartTimerLoadsTheFavouritesOfTheOfferedKindsAndSaysReady) {
  TStub stub(json{{"answers", {{"1002", {"0:Paid;;red;10"}}}}});
  ASSERT_GT(stub.Pid, 0);
  Start({std::to_string(stub.Pid)});
  ASSERT_EQ(ProgramMode, pmPartner);
  // A Rect favourite is always offered; Note only with a note description.
  for (const auto& [kind, name] : {std::pair{dkRect, "Box"}, std::pair{dkNote, "Memo"}}) {
    // Saved after Start, which makes ObjectsFolder available, and before the start step, which
    // reads the favourites from it.
    TDataProperties p(kind);
    p.Name = name;
    p.SaveToFile(plat::Utf8ToUtf16(ObjectsFolder));
  }
  state.MainForm->Show();
  // Called directly, so the test does not depend on when the timer fires.
  state.MainForm->StartTimerExecute(nullptr);
  ASSERT_TRUE(state.MainForm->ErrorsShown.empty());
  std::vector<std::string> names;
  for (const TFavouriteItem& f : FavouriteItems) names.push_back(f.Name);
  // Memo is left out because the partner offered no note kind, and the offered kind Paid appears
  // as a favourite of its own.
  EXPECT_EQ(names, (std::vector<std::string>{"Box", "Hmv Paid"}));
  EXPECT_EQ(PartnerStatus, psReady);
  ProgramExit(state);
  ASSERT_TRUE(stub.Ended(5000));
  // The command's text is 0 here because the program became ready; when closed before that, it
  // sends 1. Requests the stub has no answer for are still sent.
  EXPECT_EQ(Calls(stub.Log()), (std::vector<std::string>{"connect", "request 1002", "request 1000", "request 1001",
                                                         "command 1 0", "disconnect"}));
}

TEST_F(PartnerStart, AFirstArgumentThatNamesNoPartnerLeavesNormalMode) {
  for (const std::vector<std::string>& a :
       {std::vector<std::string>{}, {"-1"}, {"999999"}, {"file.pdf"}, {"12abc"}}) {
    SCOPED_TRACE(a.empty() ? "none" : a[0]);
    const auto t0 = std::chrono::steady_clock::now();
    Start(a);
    EXPECT_EQ(ProgramMode, pmNormal);
    EXPECT_EQ(PartnerStatus, psNone);
    EXPECT_NE(ExchangeForm(), nullptr);  // the window exists in every mode
    // A number that belongs to no partner must not keep the user waiting for an answer.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    ProgramExit(state);
    EXPECT_EQ(ExchangeForm(), nullptr);
    plat::Application()->MainForm = nullptr;
    // Start appends to argv, so without this the next round would begin with pointers to the
    // previous round's strings.
    argv.clear();
    state = TProgramState();
  }
}

TEST(PartnerAnswers, TheNumberAndTheLanguageAreReadStrictly) {
  // A number counts only if the whole argument is one: 12abc gives -1 and not 12. 99999999999 does
  // not fit into 32 bits and gives -1 too, a leading plus is accepted, and arguments after the
  // first are ignored.
  const std::vector<std::pair<std::vector<std::string>, int32_t>> numbers = {
      {{}, -1},          {{"4242"}, 4242},     {{"-1"}, -1},  {{"+7"}, 7},          {{"12abc"}, -1},
      {{"a.pdf"}, -1},   {{"99999999999"}, -1}, {{""}, -1},   {{"-"}, -1},          {{"17", "x"}, 17}};
  for (const auto& [args, n] : numbers) EXPECT_EQ(PartnerNumberOf(args), n) << (args.empty() ? "" : args[0]);

  LanguageList = {"EN", "DE"};
  // Surrounding blanks and letter case are forgiven, but the rest must equal an entry of
  // LanguageList. An answer containing path parts therefore yields an empty code, even when it
  // ends in EN.
  const std::vector<std::pair<std::string, std::string>> languages = {
      {"de", "DE"},   {" EN\r\n", "EN"}, {"FR", ""}, {"", ""},
      {"../EN", ""},  {"D/E", ""},       {"DE/../EN", ""}};
  for (const auto& [answer, code] : languages) EXPECT_EQ(PartnerLanguage(answer), code) << answer;
  LanguageList.clear();
}

}  // namespace
