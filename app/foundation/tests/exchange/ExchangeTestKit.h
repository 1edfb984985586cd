// Shared pieces of the exchange tests: a test partner process, its log, a
// test endpoint and calls made from a forked process.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "TVKEC.h"
#include "platform/PlatExchange.h"
#include "platform/PlatForms.h"

extern char** environ;

namespace exchtest {

using json = nlohmann::json;
namespace fs = std::filesystem;

inline std::string MakeTempDir() {
  char t[] = "/tmp/exchange-case-XXXXXX";
  return mkdtemp(t) ? std::string(t) : std::string();
}

// One running partnerstub with its script and log.
class TStub {
 public:
  explicit TStub(const json& Script) {
    Dir = MakeTempDir();
    const std::string script = Dir + "/script.json";
    std::ofstream(script) << Script.dump();
    LogPath = Dir + "/log.jsonl";
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    std::string exe = PARTNERSTUB_EXE;
    char* argv[] = {exe.data(), const_cast<char*>(script.c_str()), LogPath.data(), nullptr};
    if (posix_spawn(&Process, exe.c_str(), &fa, nullptr, argv, environ) != 0) Process = -1;
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    // The first line is the stub's process id.
    std::string line;
    pollfd p{out[0], POLLIN, 0};
    while (line.find('\n') == std::string::npos && poll(&p, 1, 10000) > 0) {
      char buf[64];
      const ssize_t n = read(out[0], buf, sizeof buf);
      if (n <= 0) break;
      line.append(buf, static_cast<size_t>(n));
    }
    close(out[0]);
    Pid = line.empty() ? -1 : std::atoi(line.c_str());
  }
  ~TStub() {
    if (Process > 0 && !Ended()) {
      kill(Process, SIGTERM);
      waitpid(Process, nullptr, 0);
    }
    std::error_code ec;
    fs::remove_all(Dir, ec);
  }
  // True once the process has ended; waits up to Ms for it.
  bool Ended(int Ms = 0) {
    if (reaped_) return true;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(Ms);
    do {
      if (waitpid(Process, nullptr, WNOHANG) == Process) return reaped_ = true;
      if (plat::Application()) plat::Application()->Wait(20);
    } while (std::chrono::steady_clock::now() < end);
    return false;
  }
  std::vector<json> Log(bool WithPings = false) const {
    std::vector<json> lines;
    std::ifstream in(LogPath);
    std::string l;
    while (std::getline(in, l)) {
      if (l.empty()) continue;
      json j = json::parse(l);
      if (WithPings || j["kind"] != "ping") lines.push_back(j);
    }
    return lines;
  }
  std::string SocketPath() const { return plat::ExchangeSocketByPid("TVoExchCommFrm", Pid); }

  pid_t Process = -1;
  int32_t Pid = -1;
  std::string Dir;
  std::string LogPath;

 private:
  bool reaped_ = false;
};

// The test's own endpoint, of the program's class.
class TTestFrm : public app::TExchCommFrm {
 public:
  explicit TTestFrm(plat::TComponent* AOwner) : app::TExchCommFrm(AOwner) {}
  std::string ClassName() const override { return "TVoExchCommFrm"; }
  int32_t DoCommand(uint16_t Id, int32_t Sender, const std::string& Text) override {
    Commands.push_back(std::to_string(Id) + " " + Text);
    if (OnCommand) OnCommand(Id, Sender, Text);
    return 0;
  }
  std::vector<std::string> Commands;
  std::function<void(uint16_t, int32_t, const std::string&)> OnCommand;
};

inline plat::TExchangeCall CopyData(uint32_t Kind, const std::string& Data, uint32_t Sender = 0,
                                    const std::string& Class = "TVoExchCommFrm") {
  plat::TExchangeCall c;
  c.Msg = 0x004A;
  c.WParam = Sender;
  c.LParam = Kind;
  c.SenderHandle = Sender;
  c.ClassName = Class;
  c.Data = Data;
  return c;
}

inline std::string PidBytes(uint32_t V) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((V >> (8 * i)) & 0xFF);
  return s;
}

// Runs Fn in a forked process (another process id, same user unless Fn
// changes it) and gives back the number it returns; -100 when it crashed.
inline int64_t InChild(const std::function<int64_t()>& Fn) {
  int fds[2];
  if (pipe(fds) != 0) return -100;
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    int64_t v = Fn();
    (void)!write(fds[1], &v, sizeof v);
    _exit(0);
  }
  close(fds[1]);
  int64_t v = -100;
  pollfd p{fds[0], POLLIN, 0};
  if (poll(&p, 1, 20000) > 0 && read(fds[0], &v, sizeof v) != sizeof v) v = -100;
  close(fds[0]);
  waitpid(child, nullptr, 0);
  return v;
}

// A call's reply, or -1 when none came.
inline int64_t Send(const std::string& Path, const plat::TExchangeCall& Call, int32_t Ms = 3000) {
  uint32_t r = 0;
  return plat::ExchangeSend(Path, Call, Ms, r) ? static_cast<int64_t>(r) : -1;
}

}  // namespace exchtest
