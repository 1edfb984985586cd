// The exchange window's rules for incoming calls, checked by handing calls
// to it directly with the caller the kernel would report.
#include <gtest/gtest.h>

#include "ExchangeTestKit.h"
#include "VoExchCommUnit.h"
#include "VoUtilsUnit.h"
#include "platform/PlatControls.h"

using namespace exchtest;

namespace {

// Drives the exchange form's call handling in process: each test builds a call, passes it to
// HandleCall together with a caller identity, and checks the reply and the state left on the form.
// Me carries this process's real pid and effective uid, while Stranger differs from it only in the
// pid, so a refused Stranger call turns on the pid alone. Most rules apply to a connected partner,
// so tests call BecomePartner before checking them. The later tests use the program's own form
// class and the global lists it fills, which outlive a form and are therefore cleared by hand.
class ExchangeRules : public testing::Test {
 protected:
  void SetUp() override {
    Frm = app::CreateExchangeForm<TTestFrm>();
    Own = static_cast<uint32_t>(Frm->OwnWindow());
    Me.Pid = getpid();
    Me.Uid = geteuid();
    Stranger = Me;
    Stranger.Pid = getpid() + 1;
  }
  void TearDown() override { app::FreeExchangeForm(); }
  uint32_t Call(const plat::TExchangeCall& C, const plat::TExchangeCaller& Who) { return Frm->HandleCall(C, Who); }
  // Makes this process the form's partner, as a connect from it does.
  void BecomePartner() {
    // ASSERT_EQ needs a void function and on failure returns from this helper only, so the calling
    // test carries on without a partner.
    ASSERT_EQ(Call(CopyData(app::kExchConnect, PidBytes(getpid()), Own), Me), app::kExchConnectReply);
  }

  TTestFrm* Frm = nullptr;
  uint32_t Own = 0;
  plat::TExchangeCaller Me, Stranger;
};

TEST_F(ExchangeRules, TheFormIsAHiddenEndpointCaptionedWithTheProcessId) {
  EXPECT_EQ(Frm->Caption(), std::to_string(getpid()));
  EXPECT_FALSE(Frm->Visible());
  EXPECT_EQ(Frm->Width(), 200);
  EXPECT_EQ(Frm->TimeOut(), app::kDefaultExchTimeOut);
  EXPECT_EQ(Frm->PartnerPid(), -1);
  EXPECT_GT(Frm->OwnWindow(), 0);
  EXPECT_EQ(plat::ExchangeHandleOfPid("TVoExchCommFrm", getpid()), Own);
  // Without a partner every outgoing call fails at the ping.
  std::string text;
  EXPECT_EQ(app::RequestPartnerString(1000, text), -1);
  EXPECT_EQ(app::SendPartnerCommand(1, "0"), -1);
  EXPECT_FALSE(app::ConnectPartner(999999, 1));
  EXPECT_THROW(app::ConnectPartner(-1, 1), plat::Exception);
  app::FreeExchangeForm();
  EXPECT_EQ(app::RequestPartnerString(1000, text), -1);
  EXPECT_EQ(app::SendPartnerCommand(1, "0"), -1);
  EXPECT_FALSE(app::ConnectPartner(1, 1));
  // The form was freed above and Frm dangles, so a new one is made for TearDown to release.
  Frm = app::CreateExchangeForm<TTestFrm>();
}

TEST_F(ExchangeRules, ConnectIsTakenOnlyFromItsOwnSenderAndOnlyOnce) {
  EXPECT_EQ(Call(CopyData(app::kExchConnect, PidBytes(getpid()), Own), Stranger), 0u);  // names another process
  EXPECT_EQ(Call(CopyData(app::kExchConnect, PidBytes(getpid()), Own + 1), Me), 0u);  // not its window
  // Sender and window are right here; only the payload is malformed.
  EXPECT_EQ(Call(CopyData(app::kExchConnect, "abc", Own), Me), 0u);
  EXPECT_EQ(Frm->PartnerPid(), -1);
  BecomePartner();
  EXPECT_EQ(Frm->PartnerPid(), getpid());
  EXPECT_EQ(Frm->PartnerWindow(), static_cast<int32_t>(Own));
  // While connected, nobody else may take the place.
  EXPECT_EQ(Call(CopyData(app::kExchConnect, PidBytes(Stranger.Pid), Own), Stranger), 0u);
  EXPECT_EQ(Frm->PartnerPid(), getpid());
}

TEST_F(ExchangeRules, CommandsDisconnectsAndTimeOutsComeOnlyFromThePartner) {
  // A refused command and an accepted one both return 0 here, so the reply proves nothing; the
  // Commands list checked below tells them apart.
  EXPECT_EQ(Call(CopyData(6, "x", Own), Me), 0u);
  BecomePartner();
  EXPECT_EQ(Call(CopyData(6, "y", Own), Stranger), 0u);
  EXPECT_EQ(Call(CopyData(app::kExchTimeOut, PidBytes(30), Own), Stranger), 0u);
  EXPECT_EQ(Call(CopyData(app::kExchDisconnect, PidBytes(getpid()), Own), Stranger), 0u);
  // The partner itself sends this, but the payload names another pid, so the connection stays.
  EXPECT_EQ(Call(CopyData(app::kExchDisconnect, PidBytes(getpid() + 5), Own), Me), 0u);
  EXPECT_TRUE(Frm->Commands.empty());
  EXPECT_EQ(Frm->TimeOut(), app::kDefaultExchTimeOut);
  EXPECT_EQ(Frm->PartnerPid(), getpid());
  EXPECT_EQ(Call(CopyData(6, "z", Own), Me), 0u);
  // Only "z" is listed: "x" came before the connect and "y" from the wrong pid.
  EXPECT_EQ(Frm->Commands, (std::vector<std::string>{"6 z"}));
  EXPECT_EQ(Call(CopyData(app::kExchDisconnect, PidBytes(getpid()), Own), Me), app::kExchDisconnectReply);
  EXPECT_EQ(Frm->PartnerPid(), -1);
  EXPECT_EQ(Frm->PartnerWindow(), -1);
}

TEST_F(ExchangeRules, TheTimeOutIsKeptWithinOneTo120Seconds) {
  BecomePartner();
  // The sent value is read as unsigned: 0xFFFFFFFF is kept as 120, where a signed reading would
  // give -1 and end at 1.
  const std::vector<std::pair<uint32_t, int32_t>> cases = {
      {0, 1}, {1, 1}, {30, 30}, {120, 120}, {121, 120}, {0x7FFFFFFF, 120}, {0xFFFFFFFF, 120}};
  for (const auto& [sent, kept] : cases) {
    EXPECT_EQ(Call(CopyData(app::kExchTimeOut, PidBytes(sent), Own), Me), app::kExchTimeOutReply);
    EXPECT_EQ(Frm->TimeOut(), kept) << sent;
  }
  // The setter clamps as well, and it takes signed values, so -5 rises to the lower bound.
  Frm->SetTimeOut(-5);
  EXPECT_EQ(Frm->TimeOut(), 1);
}

TEST_F(ExchangeRules, AnAnswerIsTakenOnlyWhileItsRequestWaits) {
  BecomePartner();
  // Even the connected partner cannot deliver an answer nobody asked for, whether it holds text or
  // is empty.
  EXPECT_EQ(Call(CopyData(app::kExchRequest + 1000, "en", Own), Me), 0u);
  EXPECT_EQ(Call(CopyData(app::kExchRequest + 1000, "", Own), Me), 0u);
  // Pings: lParam must be 0; foreign classes are not tested on pings.
  plat::TExchangeCall ping;
  ping.Msg = app::WM_EXCHANGE;
  ping.WParam = app::kExchPing + 0xFFFF;
  ping.ClassName = "Anything";
  // Stranger gets the ping reply although Me is the partner, so a ping does not depend on who
  // sends it.
  EXPECT_EQ(Call(ping, Stranger), app::kExchPingReply);
  ping.LParam = 3;
  EXPECT_EQ(Call(ping, Me), 0u);
  // A request this form does not answer is refused.
  plat::TExchangeCall request = ping;
  request.WParam = app::kExchRequest + 1000;
  request.LParam = Own;
  EXPECT_EQ(Call(request, Me), 0u);
  // Another class is not heard, whatever the kind.
  EXPECT_EQ(Call(CopyData(6, "x", Own, "TVoExchCommFrmX"), Me), 0u);
  EXPECT_TRUE(Frm->Commands.empty());
}

TEST(ExchangeProgramForm, CommandTwoRecordsAndPostsThePartnersFile) {
  auto* frm = app::CreateExchangeForm<app::TVoExchCommFrm>();
  plat::TPanel root(nullptr);
  std::vector<std::string> opened;
  // LParam carries a pointer to the path's characters, so the handler copies them into a string at
  // once.
  root.SetMessageHandler(app::WM_PARTNER_FILE, [&](plat::TMessage& m) {
    if (m.WParam == app::kPartnerFileTag) opened.push_back(reinterpret_cast<const char*>(m.LParam));
  });
  app::PartnerFileWindow = root.Handle();
  app::PartnerReceived.clear();
  // The command text splits at its first "=": the name is "Contract" and the path "/tmp/a=b.pdf"
  // keeps its own "=". The list stores them the other way round, path first.
  EXPECT_EQ(frm->DoCommand(2, 0, "Contract=/tmp/a=b.pdf"), 0);
  EXPECT_EQ(frm->DoCommand(2, 0, "no separator"), 1);
  EXPECT_EQ(frm->DoCommand(2, 0, "Empty="), 1);
  EXPECT_EQ(frm->DoCommand(3, 0, "/tmp/x.pdf"), 1);
  // Starts non-empty so that the check below shows a refused request clears the text.
  std::string text = "x";
  EXPECT_FALSE(frm->DoRequest(1000, 0, text));
  EXPECT_EQ(text, "");
  // The handler runs from the message loop, so the loop must be drained before opened is compared.
  plat::Application()->WaitIdle();
  EXPECT_EQ(app::PartnerReceived, (std::vector<std::string>{"/tmp/a=b.pdf=Contract"}));
  EXPECT_EQ(opened, (std::vector<std::string>{"/tmp/a=b.pdf"}));
  EXPECT_EQ(frm->ClassName(), "TVoExchCommFrm");
  app::PartnerReceived.clear();
  // root goes away at the end of this test, so its handle must not stay in the global.
  app::PartnerFileWindow = 0;
  app::FreeExchangeForm();
}

TEST(ExchangeIdle, IdleAnswersReadAsDecimalNumbers) {
  // Blanks and line ends around the digits are accepted. Everything else gives -1, including a
  // sign, a fraction, a hex prefix and a number too large for int64_t.
  const std::vector<std::pair<std::string, int64_t>> cases = {
      {"0", 0}, {"12", 12}, {" 3\r\n", 3}, {"", -1}, {"x", -1}, {"-1", -1}, {"1.5", -1}, {"0x10", -1},
      {"99999999999999999999", -1}};
  for (const auto& [text, n] : cases) EXPECT_EQ(app::ParseIdleAnswer(text), n) << text;
}

}  // namespace

namespace {

TEST(ExchangeProgramForm, OnlyFilesTheConnectedPartnerHandedOverCountAsItsOwn) {
  auto* frm = app::CreateExchangeForm<app::TVoExchCommFrm>();
  app::PartnerReceived.clear();
  plat::TExchangeCaller me;
  me.Pid = getpid();
  me.Uid = geteuid();
  const uint32_t own = static_cast<uint32_t>(frm->OwnWindow());
  // A hand-over while nobody is connected is recorded but owned by no partner.
  EXPECT_EQ(frm->DoCommand(2, 0, "Early=/tmp/early.pdf"), 0);
  ASSERT_EQ(frm->HandleCall(exchtest::CopyData(app::kExchConnect, exchtest::PidBytes(getpid()), own), me),
            app::kExchConnectReply);
  EXPECT_EQ(frm->HandleCall(exchtest::CopyData(2, "Contract=/tmp/a=b.pdf", own), me), 0u);
  // The 1 is DoCommand's own refusal passed back through HandleCall; an empty name is rejected
  // just as an empty path is.
  EXPECT_EQ(frm->HandleCall(exchtest::CopyData(2, "=/tmp/noname.pdf", own), me), 1u);
  EXPECT_TRUE(app::HandedOverByPartner("/tmp/a=b.pdf"));
  EXPECT_FALSE(app::HandedOverByPartner("/tmp/early.pdf"));
  EXPECT_FALSE(app::HandedOverByPartner("/tmp/noname.pdf"));
  EXPECT_FALSE(app::HandedOverByPartner("/tmp/other.pdf"));
  // Entries split at the last "=": the path may hold "=", the name may not.
  ASSERT_EQ(app::PartnerReceived.size(), 2u);
  std::string path, name;
  app::SplitReceivedEntry(app::PartnerReceived[1], path, name);
  EXPECT_EQ(path, "/tmp/a=b.pdf");
  EXPECT_EQ(name, "Contract");
  // Once the partner is gone nothing counts as handed over any more.
  frm->ResetPartner();
  EXPECT_FALSE(app::HandedOverByPartner("/tmp/a=b.pdf"));
  app::ClearHandedOver();
  app::PartnerReceived.clear();
  app::FreeExchangeForm();
  plat::Application()->WaitIdle();
}

}  // namespace
