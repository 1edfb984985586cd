// partnerstub SCRIPT LOG: a partner program for tests.
//
// Prints its process id on the first line of stdout, then waits to be
// connected. SCRIPT is JSON:
//   {"answers": {"1002": [...], "1000": [...], "1001": [...], "10": ["1", "0"]},
//    "send": [{"after": "ready", "command": 2, "text": "name=path"}],
//    "keep": DIR, "start": ["PROGRAM", "ARG", ...],
//    "delay": {"1001": seconds}, "timeout": seconds, "settimeout": seconds}
// Answers to a request are given in turn and the last one repeats; a request
// without answers is refused. "send" items go out once the partner reports
// ready (command 1 "0"). Files named by commands 3 and 4 are copied into
// "keep". "start" runs PROGRAM with the stub's process id as its first
// argument. "delay" holds a request's answer back (to provoke time-outs).
// "settimeout" sets the program's time-out (the time-out message) once it
// is ready, before the "send" items, so that time-outs come sooner.
// The stub ends when its partner disconnects, when the started program has
// ended, or after "timeout" seconds (300 by default).
//
// LOG gets one JSON line per call received:
//   {"t": seconds, "kind": "request|command|connect|disconnect|ping", "id": n,
//    "text": "...", "answer": "...", "kept": "PATH" or null, "present": {...}}
// "answer" is the text given to a request, or the reply code of any other
// call; connect and disconnect carry the process id they name as "id";
// "present" (on request 10) tells whether each file named so far by commands
// 3 and 4 still exists.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "app/foundation/TVKEC.h"

extern char** environ;

namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;
using TClock = std::chrono::steady_clock;

struct TSendItem {
  uint16_t Command = 0;
  std::string Text;
};

class TStubFrm : public app::TExchCommFrm {
 public:
  explicit TStubFrm(plat::TComponent* AOwner) : app::TExchCommFrm(AOwner), start_(TClock::now()) {}
  // A partner's window has the program's class.
  std::string ClassName() const override { return "TVoExchCommFrm"; }

  std::map<uint16_t, std::vector<std::string>> Answers;
  std::map<uint16_t, double> Delays;
  std::string Keep;
  FILE* Log = nullptr;
  bool Ready = false;
  bool Disconnected = false;

  bool DoRequest(uint16_t Id, int32_t, std::string& Text) override {
    lastAnswer_.clear();
    if (auto d = Delays.find(Id); d != Delays.end())
      std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int64_t>(d->second * 1000)));
    auto it = Answers.find(Id);
    if (it == Answers.end() || it->second.empty()) return false;
    size_t& turn = turns_[Id];
    Text = it->second[std::min(turn, it->second.size() - 1)];
    ++turn;
    lastAnswer_ = Text;
    return true;
  }

  int32_t DoCommand(uint16_t Id, int32_t, const std::string& Text) override {
    if (Id == 1 && Text == "0") Ready = true;
    if (Id == 3 || Id == 4) {
      const size_t eq = Text.find('=');
      const std::string path = Id == 3 ? Text : (eq == std::string::npos ? std::string() : Text.substr(eq + 1));
      if (!path.empty()) {
        named_.push_back(path);
        lastKept_ = KeepCopy(path);
      }
    }
    return 1;
  }

  void DoDisconnect(int32_t, int32_t) override { Disconnected = true; }

  uint32_t WMExchange(const plat::TExchangeCall& Call, const plat::TExchangeCaller& Caller) override {
    const uint32_t kind = Call.WParam & 0xFFFF0000u;
    lastAnswer_.clear();
    const uint32_t result = app::TExchCommFrm::WMExchange(Call, Caller);
    if (kind == app::kExchPing) {
      Write("ping", Call.WParam & 0xFFFF, "", std::to_string(result), json(nullptr), false);
    } else if (kind == app::kExchRequest) {
      const uint16_t id = Call.WParam & 0xFFFF;
      Write("request", id, "", lastAnswer_, json(nullptr), id == 10);
    }
    return result;
  }

  uint32_t WMCopyData(const plat::TExchangeCall& Call, const plat::TExchangeCaller& Caller) override {
    lastKept_ = json(nullptr);
    const uint32_t result = app::TExchCommFrm::WMCopyData(Call, Caller);
    const uint32_t kind = Call.LParam & 0xFFFF0000u;
    int64_t pid = 0;
    if (Call.Data.size() == 4)
      for (int i = 0; i < 4; ++i) pid |= static_cast<int64_t>(static_cast<uint8_t>(Call.Data[i])) << (8 * i);
    const std::string reply = std::to_string(result);
    if (kind == app::kExchConnect)
      Write("connect", pid, "", reply, json(nullptr), false);
    else if (kind == app::kExchDisconnect)
      Write("disconnect", pid, "", reply, json(nullptr), false);
    else if (kind == 0)
      Write("command", Call.LParam & 0xFFFF, Call.Data, reply, lastKept_, false);
    return result;
  }

 private:
  json KeepCopy(const std::string& Path) {
    if (Keep.empty()) return json(nullptr);
    std::error_code ec;
    fs::create_directories(Keep, ec);
    const std::string base = fs::path(Path).filename().string();
    if (base.empty()) return json(nullptr);
    fs::path dest = fs::path(Keep) / base;
    for (int n = 1; fs::exists(dest, ec); ++n) dest = fs::path(Keep) / (std::to_string(n) + "-" + base);
    if (!fs::copy_file(Path, dest, ec) || ec) return json(nullptr);
    return dest.string();
  }

  void Write(const char* Kind, int64_t Id, const std::string& Text, const std::string& Answer, const json& Kept,
             bool Present) {
    if (!Log) return;
    json line;
    line["t"] = std::chrono::duration<double>(TClock::now() - start_).count();
    line["kind"] = Kind;
    line["id"] = Id;
    line["text"] = Text;
    line["answer"] = Answer;
    line["kept"] = Kept;
    if (Present) {
      json present = json::object();
      std::error_code ec;
      for (const auto& p : named_) present[p] = fs::exists(p, ec);
      line["present"] = present;
    }
    const std::string s = line.dump(-1, ' ', false, json::error_handler_t::replace);
    std::fprintf(Log, "%s\n", s.c_str());
    std::fflush(Log);
  }

  TClock::time_point start_;
  std::map<uint16_t, size_t> turns_;
  std::string lastAnswer_;
  json lastKept_;
  std::vector<std::string> named_;
};

std::string AsText(const json& V) { return V.is_string() ? V.get<std::string>() : V.dump(); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: partnerstub SCRIPT LOG\n");
    return 2;
  }
  json script;
  try {
    std::ifstream in(argv[1]);
    if (!in) throw std::runtime_error("cannot read the script");
    script = json::parse(in);
    if (!script.is_object()) throw std::runtime_error("the script is not an object");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "partnerstub: %s\n", e.what());
    return 2;
  }
  FILE* log = std::fopen(argv[2], "w");
  if (!log) {
    std::fprintf(stderr, "partnerstub: cannot write %s\n", argv[2]);
    return 2;
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  signal(SIGPIPE, SIG_IGN);
  int qargc = 1;
  plat::TApplication application(qargc, argv);

  auto* stub = app::CreateExchangeForm<TStubFrm>();
  stub->Log = log;
  std::vector<TSendItem> sends;
  std::vector<std::string> start;
  double timeout = 300;
  int64_t setTimeOut = 0;
  try {
    if (script.contains("answers"))
      for (const auto& [key, list] : script["answers"].items()) {
        auto& answers = stub->Answers[static_cast<uint16_t>(std::stoul(key))];
        if (list.is_array())
          for (const auto& a : list) answers.push_back(AsText(a));
        else
          answers.push_back(AsText(list));
      }
    if (script.contains("delay"))
      for (const auto& [key, secs] : script["delay"].items())
        stub->Delays[static_cast<uint16_t>(std::stoul(key))] = secs.get<double>();
    if (script.contains("send"))
      for (const auto& item : script["send"])
        sends.push_back({static_cast<uint16_t>(item.value("command", 0)), item.value("text", std::string())});
    if (script.contains("keep") && script["keep"].is_string()) stub->Keep = script["keep"].get<std::string>();
    if (script.contains("start"))
      for (const auto& a : script["start"]) start.push_back(a.get<std::string>());
    timeout = script.value("timeout", 300.0);
    setTimeOut = script.value("settimeout", static_cast<int64_t>(0));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "partnerstub: bad script: %s\n", e.what());
    return 2;
  }
  if (!stub->OpenEndpoint()) {
    std::fprintf(stderr, "partnerstub: no exchange endpoint\n");
    return 1;
  }
  std::printf("%d\n", static_cast<int>(getpid()));
  std::fflush(stdout);

  pid_t child = -1;
  if (!start.empty()) {
    std::vector<std::string> args{start[0], std::to_string(getpid())};
    args.insert(args.end(), start.begin() + 1, start.end());
    std::vector<char*> cargv;
    for (auto& a : args) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    if (posix_spawnp(&child, cargv[0], nullptr, nullptr, cargv.data(), environ) != 0) {
      std::fprintf(stderr, "partnerstub: cannot start %s\n", cargv[0]);
      child = -1;
    }
  }

  const auto deadline = TClock::now() + std::chrono::milliseconds(static_cast<int64_t>(timeout * 1000));
  bool sent = false;
  while (TClock::now() < deadline) {
    application.Wait(20);
    if (stub->Ready && !sent) {
      sent = true;
      if (setTimeOut > 0) {
        const int32_t r = stub->SendControl(app::kExchTimeOut, static_cast<uint32_t>(setTimeOut));
        std::fprintf(stderr, "partnerstub: time-out %lld -> %d\n", static_cast<long long>(setTimeOut), r);
      }
      for (const auto& s : sends) {
        const int32_t r = app::SendPartnerCommand(s.Command, s.Text);
        std::fprintf(stderr, "partnerstub: command %u -> %d\n", s.Command, r);
      }
    }
    if (stub->Disconnected) break;
    if (child > 0) {
      int status = 0;
      if (waitpid(child, &status, WNOHANG) == child) break;
    }
  }
  app::FreeExchangeForm();
  std::fclose(log);
  return 0;
}
