// The exchange between two processes: this test process as the program, a
// partnerstub as its partner.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cstdio>

#include "ExchangeTestKit.h"
#include "VoExchCommUnit.h"
#include "VoUtilsUnit.h"
#include "platform/PlatControls.h"

using namespace exchtest;
using app::ConnectPartner;
using app::RequestPartnerString;
using app::SendPartnerCommand;

namespace {

class ExchangeProtocol : public testing::Test {
 protected:
  void SetUp() override { Frm = app::CreateExchangeForm<TTestFrm>(); }
  void TearDown() override { app::FreeExchangeForm(); }

  // Starts a stub and connects to it with a time-out of Seconds.
  std::unique_ptr<TStub> Connected(const json& Script, int32_t Seconds = 5) {
    auto stub = std::make_unique<TStub>(Script);
    EXPECT_GT(stub->Pid, 0);
    EXPECT_TRUE(ConnectPartner(stub->Pid, Seconds));
    return stub;
  }

  TTestFrm* Frm = nullptr;
};

TEST_F(ExchangeProtocol, ConnectsByProcessIdOrHandleAndAnswersRequestsInTurn) {
  const json script = {{"answers", {{"1002", {"Stamp|1\nNote|2"}}, {"1000", {"de"}}, {"10", {"2", "1", "0"}}}}};
  for (const bool byHandle : {false, true}) {
    SCOPED_TRACE(byHandle ? "by handle" : "by process id");
    TStub stub(script);
    ASSERT_GT(stub.Pid, 0);
    const uint32_t handle = plat::ExchangeHandleOfPid("TVoExchCommFrm", stub.Pid);
    ASSERT_NE(handle, 0u);
    ASSERT_TRUE(ConnectPartner(byHandle ? static_cast<int32_t>(handle) : stub.Pid, 5));
    EXPECT_EQ(Frm->PartnerPid(), stub.Pid);
    EXPECT_EQ(Frm->PartnerWindow(), static_cast<int32_t>(handle));

    // Each answer arrives as the partner's call back while our request waits.
    std::string text;
    EXPECT_EQ(RequestPartnerString(1002, text), 1);
    EXPECT_EQ(text, "Stamp|1\nNote|2");
    EXPECT_EQ(RequestPartnerString(1000, text), 1);
    EXPECT_EQ(text, "de");
    EXPECT_EQ(RequestPartnerString(1001, text), 0);  // no answer for it: refused
    EXPECT_EQ(text, "");
    std::vector<std::string> idle;
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(RequestPartnerString(10, text), 1);
      idle.push_back(text);
    }
    EXPECT_EQ(idle, (std::vector<std::string>{"2", "1", "0", "0"}));  // the last one repeats
    EXPECT_EQ(SendPartnerCommand(1, "0"), 1);

    const auto log = stub.Log();
    ASSERT_EQ(log.size(), 9u);
    EXPECT_EQ(log[0]["kind"], "connect");
    EXPECT_EQ(log[0]["id"], getpid());
    EXPECT_EQ(log[0]["answer"], std::to_string(app::kExchConnectReply));
    EXPECT_EQ(log[1]["kind"], "request");
    EXPECT_EQ(log[1]["id"], 1002);
    EXPECT_EQ(log[3]["answer"], "");
    EXPECT_EQ(log[8]["kind"], "command");
    EXPECT_EQ(log[8]["text"], "0");
    // Every call of ours was preceded by a ping.
    EXPECT_GE(stub.Log(true).size(), 2 * log.size());
    app::DisconnectPartner(2);
    EXPECT_TRUE(stub.Ended(5000));
    Frm = app::CreateExchangeForm<TTestFrm>();
  }
}

TEST_F(ExchangeProtocol, PingsDisconnectsAndForeignClassesFollowTheTable) {
  auto stub = Connected({{"answers", json::object()}});
  const std::string path = stub->SocketPath();
  plat::TExchangeCall ping;
  ping.Msg = app::WM_EXCHANGE;
  ping.WParam = app::kExchPing + 7;
  EXPECT_EQ(Send(path, ping), app::kExchPingReply);
  ping.LParam = 1;
  EXPECT_EQ(Send(path, ping), 0);

  const uint32_t own = static_cast<uint32_t>(Frm->OwnWindow());
  // A disconnect naming another process is answered 0 and the partner stays.
  EXPECT_EQ(Send(path, CopyData(app::kExchDisconnect, PidBytes(getpid() + 1), own)), 0);
  EXPECT_EQ(SendPartnerCommand(6, "Contract"), 1);
  // Only a window of the same class is heard; the class compares without case.
  EXPECT_EQ(Send(path, CopyData(6, "Other", own, "TOtherFrm")), 0);
  EXPECT_EQ(Send(path, CopyData(6, "Lower", own, "tvoexchcommfrm")), 1);

  const auto log = stub->Log();
  ASSERT_EQ(log.size(), 5u);
  EXPECT_EQ(log[1]["kind"], "disconnect");
  EXPECT_EQ(log[1]["answer"], "0");
  EXPECT_EQ(log[3]["text"], "Other");
  EXPECT_EQ(log[3]["answer"], "0");
  EXPECT_EQ(log[4]["answer"], "1");

  // The matching disconnect ends the stub's partnership (and the stub).
  app::DisconnectPartner(2);
  EXPECT_EQ(app::ExchangeForm(), nullptr);
  ASSERT_TRUE(stub->Ended(5000));
  EXPECT_EQ(stub->Log().back()["answer"], std::to_string(app::kExchDisconnectReply));
  Frm = app::CreateExchangeForm<TTestFrm>();
}

TEST_F(ExchangeProtocol, CallsFromInsideAHandlerFailAtOnce) {
  auto stub = Connected({{"answers", {{"1000", {"en"}}}},
                         {"send", {{{"after", "ready"}, {"command", 2}, {"text", "Contract=/tmp/a.pdf"}}}}});
  std::vector<int32_t> results;
  double ms = -1;
  Frm->OnCommand = [&](uint16_t Id, int32_t, const std::string&) {
    if (Id != 2) return;
    const auto t0 = std::chrono::steady_clock::now();
    std::string text;
    results.push_back(RequestPartnerString(1000, text));
    results.push_back(SendPartnerCommand(5, "x"));
    results.push_back(Frm->SendControl(app::kExchTimeOut, 3));
    ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  };
  EXPECT_EQ(SendPartnerCommand(1, "0"), 1);
  for (int i = 0; i < 250 && results.empty(); ++i) plat::Application()->Wait(20);
  EXPECT_EQ(Frm->Commands, (std::vector<std::string>{"2 Contract=/tmp/a.pdf"}));
  EXPECT_EQ(results, (std::vector<int32_t>{-1, -1, -1}));
  EXPECT_LT(ms, 500);  // at once, far below any time-out, also on a loaded machine
  // Outside the handler the same calls go through.
  std::string text;
  EXPECT_EQ(RequestPartnerString(1000, text), 1);
}

TEST_F(ExchangeProtocol, ATimedOutRequestGivesMinusTwoAndItsLateAnswerIsRefused) {
  auto stub = Connected({{"answers", {{"1001", {"late.skin"}}, {"1000", {"fr"}}}}, {"delay", {{"1001", 3.0}}}}, 1);
  std::string text = "old";
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(RequestPartnerString(1001, text), -2);
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_EQ(text, "");
  EXPECT_GE(s, 1.9);  // twice the time-out for a request
  EXPECT_LT(s, 4.0);
  plat::Application()->Wait(1500);  // the stub wakes and sends its answer to nobody waiting
  EXPECT_EQ(RequestPartnerString(1000, text), 1);
  EXPECT_EQ(text, "fr");
  const auto log = stub->Log();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[1]["id"], 1001);
  EXPECT_EQ(log[1]["answer"], "late.skin");

  // A partner that does not answer at all: the ping fails within the time-out.
  kill(stub->Process, SIGSTOP);
  EXPECT_EQ(SendPartnerCommand(1, "0"), -1);
  EXPECT_EQ(RequestPartnerString(1000, text), -1);
  kill(stub->Process, SIGCONT);
}

TEST_F(ExchangeProtocol, ConnectsAndCommandsAreTakenOnlyFromThePartner) {
  TStub stub({{"answers", json::object()}, {"keep", "/tmp/should-not-exist-exchange"}});
  ASSERT_GT(stub.Pid, 0);
  const std::string path = stub.SocketPath();
  const uint32_t own = static_cast<uint32_t>(Frm->OwnWindow());
  // A connect whose process id is not the sender's own.
  EXPECT_EQ(Send(path, CopyData(app::kExchConnect, PidBytes(getpid() + 1), own)), 0);
  // Nor one that names someone else's window as the sender's.
  EXPECT_EQ(Send(path, CopyData(app::kExchConnect, PidBytes(getpid()), 12345)), 0);
  // Before any connect, commands are heard from nobody.
  EXPECT_EQ(Send(path, CopyData(6, "Contract", own)), 0);
  ASSERT_TRUE(ConnectPartner(stub.Pid, 5));

  const std::string doc = stub.Dir + "/doc.pdf";
  std::ofstream(doc) << "%PDF-1.4\n";
  // Another process of the same user: refused on every count.
  const auto other = [&](const plat::TExchangeCall& C) { return InChild([&] { return Send(path, C); }); };
  EXPECT_EQ(other(CopyData(app::kExchConnect, PidBytes(0))), 0);
  EXPECT_EQ(other(CopyData(3, doc)), 0);
  EXPECT_EQ(other(CopyData(app::kExchTimeOut, PidBytes(1))), 0);
  EXPECT_EQ(other(CopyData(app::kExchDisconnect, PidBytes(getpid()))), 0);
  EXPECT_FALSE(fs::exists("/tmp/should-not-exist-exchange"));
  // A second connect of ours is no harm; the partnership holds.
  EXPECT_TRUE(ConnectPartner(stub.Pid, 5));
  EXPECT_EQ(SendPartnerCommand(6, "Contract"), 1);
  for (const auto& l : stub.Log()) {
    if (l["kind"] == "connect" && l["id"] != getpid()) {
      EXPECT_EQ(l["answer"], "0");
    }
  }
}

TEST_F(ExchangeProtocol, FramesOverTheBoundAreDroppedAndTheEndpointStaysUp) {
  auto stub = Connected({{"answers", {{"1000", {"en"}}}}});
  // A command claiming 2 MiB of data: the connection closes without a reply.
  std::string frame = plat::EncodeExchangeCall(CopyData(6, "", static_cast<uint32_t>(Frm->OwnWindow())));
  frame.resize(frame.size() - 4);
  for (uint32_t v = 2u << 20, i = 0; i < 4; ++i) frame.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  frame += std::string(64 * 1024, 'x');
  uint32_t r = 0;
  EXPECT_FALSE(plat::ExchangeSendRaw(stub->SocketPath(), frame, 3000, r));
  // A frame of the wrong kind, and a class name over 255 bytes.
  EXPECT_FALSE(plat::ExchangeSendRaw(stub->SocketPath(), std::string(40, 'z'), 3000, r));
  EXPECT_EQ(plat::EncodeExchangeCall(CopyData(6, "", 0, std::string(256, 'A'))), "");
  // A whole megabyte less the header still goes through, and nothing more.
  EXPECT_EQ(SendPartnerCommand(6, std::string(plat::kMaxExchangeData - 14, 'n')), 1);
  EXPECT_EQ(SendPartnerCommand(6, std::string(plat::kMaxExchangeData + 1, 'n')), -2);
  std::string text;
  EXPECT_EQ(RequestPartnerString(1000, text), 1);
}

TEST_F(ExchangeProtocol, TheEndpointFolderIsPrivateAndOtherUsersAreRefused) {
  auto stub = Connected({{"answers", json::object()}});
  const std::string folder = plat::ExchangeFolder("TVoExchCommFrm");
  struct stat st {};
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  if (geteuid() != 0) GTEST_SKIP() << "not root: a connect from another user cannot be made here";

  // A raw ping from uid 65534, made after dropping root in a forked child.
  const std::string path = stub->SocketPath();
  const std::string base = getenv("XDG_RUNTIME_DIR");
  const auto ping = [&] {
    return InChild([&]() -> int64_t {
      if (setgid(65534) != 0 || setuid(65534) != 0) return -50;
      const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un a{};
      a.sun_family = AF_UNIX;
      std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
      if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return -errno;
      plat::TExchangeCall c;
      c.Msg = app::WM_EXCHANGE;
      c.WParam = app::kExchPing;
      const std::string f = plat::EncodeExchangeCall(c);
      // The endpoint may close before the frame is written: that is a refusal too.
      if (send(fd, f.data(), f.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(f.size())) return 0;
      char reply[8];
      pollfd p{fd, POLLIN, 0};
      poll(&p, 1, 3000);
      const ssize_t n = read(fd, reply, sizeof reply);
      close(fd);
      return n == 8 ? 8 : 0;  // 0: closed without an answer
    });
  };
  // The folder keeps the other user out.
  EXPECT_EQ(ping(), -EACCES);
  // With the folders opened, the endpoint itself refuses the other user.
  chmod(base.c_str(), 0711);
  chmod(folder.c_str(), 0711);
  chmod(path.c_str(), 0777);
  const int64_t opened = ping();
  chmod(folder.c_str(), 0700);
  chmod(base.c_str(), 0700);
  EXPECT_EQ(opened, 0);
  EXPECT_EQ(SendPartnerCommand(6, "still here"), 1);
}

TEST_F(ExchangeProtocol, WaitPartnerIdleEndsAtZeroOrAfterItsBound) {
  struct Case {
    std::vector<std::string> answers;
    app::TIdleWait wait;
    bool idle;
    size_t asked;
  };
  const std::vector<Case> cases = {
      {{"2", "x", "1", "0"}, {20, 600, 10}, true, 4},  // a non-number counts as busy
      {{"x"}, {20, 600, 3}, false, 3},                 // non-numbers for ever: bounded
      {{"5"}, {20, 4, 10}, false, 4},                  // busy for ever: bounded
  };
  for (const auto& c : cases) {
    auto stub = Connected({{"answers", {{"10", c.answers}}}});
    EXPECT_EQ(app::WaitPartnerIdle(c.wait), c.idle);
    EXPECT_EQ(stub->Log().size(), c.asked + 1);  // and the connect
  }
  // A partner that is gone ends the wait at once.
  app::FreeExchangeForm();
  EXPECT_FALSE(app::WaitPartnerIdle());
  Frm = app::CreateExchangeForm<TTestFrm>();
}

TEST_F(ExchangeProtocol, TheStubKeepsHandedFilesReportsThemAndStartsItsProgram) {
  const std::string keep = MakeTempDir() + "/keep";
  auto stub = Connected({{"answers", {{"10", {"0"}}}}, {"keep", keep}});
  const std::string a = stub->Dir + "/new.pdf", b = stub->Dir + "/mod.pdf";
  std::ofstream(a) << "new";
  std::ofstream(b) << "modified";
  EXPECT_EQ(SendPartnerCommand(3, a), 1);
  EXPECT_EQ(SendPartnerCommand(4, "Contract=" + b), 1);
  fs::remove(a);
  std::string text;
  EXPECT_EQ(RequestPartnerString(10, text), 1);
  const auto log = stub->Log();
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[1]["kept"], keep + "/new.pdf");
  EXPECT_EQ(log[2]["kept"], keep + "/mod.pdf");
  EXPECT_EQ(log[3]["present"], (json{{a, false}, {b, true}}));
  std::ifstream in(keep + "/mod.pdf");
  std::string kept;
  std::getline(in, kept);
  EXPECT_EQ(kept, "modified");
  fs::remove_all(fs::path(keep).parent_path());

  // "start" runs a program with the stub's process id first; the stub ends with it.
  const std::string dir = MakeTempDir();
  const std::string prog = dir + "/prog.sh", out = dir + "/out.txt";
  std::ofstream(prog) << "#!/bin/sh\necho \"$1 $2\" > \"$2\"\n";
  chmod(prog.c_str(), 0755);
  TStub starter(json{{"start", {prog, out}}});
  EXPECT_TRUE(starter.Ended(10000));
  std::ifstream res(out);
  std::string line;
  std::getline(res, line);
  EXPECT_EQ(line, std::to_string(starter.Pid) + " " + out);
  fs::remove_all(dir);
}

}  // namespace

namespace {

TEST(ExchangeProgramPartner, APartnersDocumentReachesTheWorkspaceWindow) {
  app::CreateExchangeForm<app::TVoExchCommFrm>();
  plat::TPanel root(nullptr);
  std::vector<std::string> opened;
  root.SetMessageHandler(app::WM_PARTNER_FILE, [&](plat::TMessage& m) {
    if (m.WParam == app::kPartnerFileTag) opened.push_back(reinterpret_cast<const char*>(m.LParam));
  });
  app::PartnerFileWindow = root.Handle();
  app::PartnerReceived.clear();
  TStub stub({{"answers", {{"1000", {"en"}}}},
              {"send", {{{"after", "ready"}, {"command", 2}, {"text", "Contract=/tmp/Contract 1.pdf"}}}}});
  ASSERT_TRUE(app::ConnectPartner(stub.Pid, 5));
  EXPECT_EQ(app::SendPartnerCommand(1, "0"), 1);
  for (int i = 0; i < 250 && opened.empty(); ++i) plat::Application()->Wait(20);
  EXPECT_EQ(opened, (std::vector<std::string>{"/tmp/Contract 1.pdf"}));
  EXPECT_EQ(app::PartnerReceived, (std::vector<std::string>{"/tmp/Contract 1.pdf=Contract"}));
  app::DisconnectPartner(2);
  EXPECT_TRUE(stub.Ended(5000));
  app::PartnerReceived.clear();
  app::PartnerFileWindow = 0;
}

}  // namespace
