// The program under a partner: the test partner and the program run as two
// processes, and the partner's log shows what the program asked and sent.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "ProbeTest.h"

extern char** environ;

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

struct Partner : testing::Test {
  fs::path dir;
  pid_t stub = -1;
  int32_t stubPid = -1;

  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "partner-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
    fs::create_directories(dir / "run");
    fs::permissions(dir / "run", fs::perms::owner_all);
    fs::create_directories(dir / "in");
    // Both processes meet in one runtime folder.
    setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
  }
  void TearDown() override {
    if (stub > 0 && waitpid(stub, nullptr, WNOHANG) == 0) {
      kill(stub, SIGTERM);
      waitpid(stub, nullptr, 0);
    }
    fs::remove_all(dir);
  }

  // Starts the partner with Script; its process id comes on its first line.
  void StartStub(const json& Script) {
    std::ofstream(dir / "script.json") << Script.dump();
    int out[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    std::string exe = PARTNERSTUB_EXE, script = (dir / "script.json").string(), log = (dir / "log.jsonl").string();
    char* argv[] = {exe.data(), script.data(), log.data(), nullptr};
    ASSERT_EQ(posix_spawn(&stub, exe.c_str(), &fa, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    std::string line;
    pollfd p{out[0], POLLIN, 0};
    while (line.find('\n') == std::string::npos && poll(&p, 1, 10000) > 0) {
      char buf[64];
      const ssize_t n = read(out[0], buf, sizeof buf);
      if (n <= 0) break;
      line.append(buf, static_cast<size_t>(n));
    }
    close(out[0]);
    stubPid = line.empty() ? -1 : std::atoi(line.c_str());
    ASSERT_GT(stubPid, 0);
  }

  // Runs the harness script under the partner; its last JSON line.
  json Run(const std::string& Script, int& Code, bool UnderPartner = true) {
    std::ofstream(dir / "s.txt") << Script;
    const std::string cmd = "cd '" + dir.string() + "' && env -u XDG_CONFIG_HOME TMPDIR='" + dir.string() +
                            "' XDG_DATA_HOME='" + (dir / "data").string() +
                            "' QT_QPA_PLATFORM=offscreen '" APPPROBE_EXE "' run s.txt" +
                            (UnderPartner ? " --partner " + std::to_string(stubPid) : std::string()) +
                            " 2>/dev/null";
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    std::array<char, 4096> buf;
    for (size_t n; (n = fread(buf.data(), 1, buf.size(), p)) > 0;) out.append(buf.data(), n);
    const int status = pclose(p);
    Code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const size_t end = out.find_last_not_of('\n');
    const size_t start = end == std::string::npos ? std::string::npos : out.rfind('\n', end);
    const std::string last = end == std::string::npos ? "" : out.substr(start == std::string::npos ? 0 : start + 1);
    return last.empty() ? json() : json::parse(last, nullptr, false);
  }

  // The partner's log once it has ended (it ends at the disconnect, after
  // any answer it holds back); a guard of two minutes against a partner
  // that never ends.
  std::vector<json> Log() {
    for (int i = 0; i < 6000 && waitpid(stub, nullptr, WNOHANG) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::vector<json> lines;
    std::ifstream in(dir / "log.jsonl");
    for (std::string l; std::getline(in, l);)
      if (!l.empty()) {
        json j = json::parse(l);
        if (j["kind"] != "ping") lines.push_back(j);
      }
    return lines;
  }

  // "kind id text" of each entry, answers of requests after "->".
  static std::vector<std::string> Calls(const std::vector<json>& Log) {
    std::vector<std::string> out;
    for (const json& j : Log) {
      std::string s = j["kind"].get<std::string>();
      if (s == "request" || s == "command") s += " " + std::to_string(j["id"].get<int>());
      if (s.rfind("command", 0) == 0) s += " " + j["text"].get<std::string>();
      if (s.rfind("request", 0) == 0) s += " -> " + j["answer"].get<std::string>();
      out.push_back(s);
    }
    return out;
  }
};

TEST_F(Partner, ValidateReportsTheModifiedDocumentReleasesTheOthersAndDeletesOnlyAfterIdle) {
  probetest::WritePagesPdf(dir / "in" / "a.pdf", 3);
  probetest::WritePagesPdf(dir / "in" / "b=c.pdf", 2);
  const std::string a = (dir / "in" / "a.pdf").string(), b = (dir / "in" / "b=c.pdf").string();
  // Two hand-overs in quick succession; the second path holds "=".
  StartStub({{"answers", {{"1002", {"0:Paid;;red;10"}}, {"1000", {"de"}}, {"1001", {""}}, {"10", {"1", "0"}}}},
             {"send",
              {{{"after", "ready"}, {"command", 2}, {"text", "Contract=" + a}},
               {{"after", "ready"}, {"command", 2}, {"text", "Annex=" + b}}}},
             {"keep", (dir / "keep").string()}});
  int code = 0;
  const json dump = Run("wait 2\nselect 1 1\nmove 1 3\nvalidate\n", code);
  EXPECT_EQ(code, 0);
  ASSERT_TRUE(dump.is_object());
  // The documents open in the order they were handed over, named by the partner.
  ASSERT_EQ(dump["rows"].size(), 2u);
  EXPECT_EQ(dump["rows"][0]["partnerName"], "Contract");
  EXPECT_EQ(dump["rows"][1]["partnerName"], "Annex");
  EXPECT_EQ(dump["rows"][0]["modified"], false);  // saved at the close
  EXPECT_FALSE(dump.contains("warnings"));

  const auto log = Log();
  const std::vector<std::string> expected = {
      "connect",          "request 1002 -> 0:Paid;;red;10", "request 1000 -> de", "request 1001 -> ",
      "command 1 0",      "command 4 Contract=" + a,        "command 6 Annex",    "request 10 -> 1",
      "request 10 -> 0",  "disconnect"};
  EXPECT_EQ(Calls(log), expected);
  // The saved file was there at each idle request and was kept by the partner.
  for (const json& j : log) {
    if (j["kind"] == "request" && j["id"] == 10) {
      EXPECT_EQ(j["present"], (json{{a, true}}));
    }
  }
  ASSERT_EQ(log[5]["kept"], (dir / "keep" / "a.pdf").string());
  std::ifstream kept(dir / "keep" / "a.pdf");
  std::string head;
  std::getline(kept, head);
  EXPECT_EQ(head.rfind("%PDF", 0), 0u);
  // Deleted after the idle answer: the saved file; at release: the other one.
  EXPECT_FALSE(fs::exists(a));
  EXPECT_FALSE(fs::exists(b));
}

TEST_F(Partner, AClosingWithNothingChangedAsksNothingAndReleasesEveryDocument) {
  probetest::WritePagesPdf(dir / "in" / "a.pdf", 1);
  const std::string a = (dir / "in" / "a.pdf").string();
  StartStub({{"answers", {{"10", {"2", "1", "0"}}}},
             {"send", {{{"after", "ready"}, {"command", 2}, {"text", "Contract=" + a}}}}});
  int code = 0;
  // "cancel" would keep the program open if a question came.
  const json dump = Run("wait 1\nquit cancel\n", code);
  EXPECT_EQ(code, 0);
  const std::vector<std::string> expected = {
      "connect",         "request 1002 -> ", "request 1000 -> ", "request 1001 -> ", "command 1 0",
      "command 6 Contract", "request 10 -> 2",  "request 10 -> 1",  "request 10 -> 0",  "disconnect"};
  EXPECT_EQ(Calls(Log()), expected);
  EXPECT_FALSE(fs::exists(a));
}

TEST_F(Partner, ASavedDocumentStaysAndTheUserIsToldWhenThePartnerNeverTurnsIdle) {
  struct Case {
    const char* Why;
    json Answers10;
    json Extra;
  };
  const std::vector<Case> cases = {
      {"answers that are no number", {"x"}, json::object()},
      {"a partner that stops answering", {"0"}, {{"settimeout", 3}, {"delay", {{"10", 8}}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Why);
    probetest::WritePagesPdf(dir / "in" / "a.pdf", 2);
    json script = {{"answers", {{"10", c.Answers10}}}};
    script.update(c.Extra);
    StartStub(script);
    int code = 0;
    // Renaming a document the user opened puts a copy into the program's
    // own folder, which is reported as a new document.
    const json dump = Run("open in/a.pdf\nwait 1\nrename 1 Renamed.pdf\nvalidate\n", code);
    EXPECT_EQ(code, 0);
    // The name prompt took the name once (no late second answer emptied it).
    EXPECT_EQ(dump["errors"], json::array());
    const auto log = Log();
    std::string saved;
    for (const json& j : log)
      if (j["kind"] == "command" && j["id"] == 3) saved = j["text"].get<std::string>();
    ASSERT_FALSE(saved.empty());
    EXPECT_EQ(fs::path(saved).filename(), "Renamed.pdf");
    // The file outlived the program's clean-up, in its private folder.
    EXPECT_TRUE(fs::exists(saved));
    const fs::path own = fs::path(saved).parent_path().parent_path();
    EXPECT_EQ(own.parent_path(), dir / "data" / "Quillon" / "Temp");
    struct stat st {};
    ASSERT_EQ(stat(own.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // The user was told where it is.
    ASSERT_EQ(dump["warnings"].size(), 1u);
    EXPECT_NE(dump["warnings"][0].get<std::string>().find(saved), std::string::npos);
    EXPECT_TRUE(fs::exists(dir / "in" / "a.pdf"));
    fs::remove_all(dir / "data");
    fs::remove(dir / "log.jsonl");
  }
}

TEST_F(Partner, WithoutAPartnerTheCloseAsksToSaveTheModifiedDocuments) {
  struct Case {
    const char* Answer;
    bool Saved;
    bool StillModified;
  };
  for (const Case& c : {Case{"yes", true, false}, Case{"no", false, true}, Case{"cancel", false, true}}) {
    SCOPED_TRACE(c.Answer);
    probetest::WritePagesPdf(dir / "in" / "a.pdf", 3);
    std::ifstream in(dir / "in" / "a.pdf", std::ios::binary);
    const std::string before((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int code = 0;
    const json dump = Run("open in/a.pdf\nwait 1\nselect 1 1\nmove 1 3\nquit " + std::string(c.Answer) + "\n", code,
                          false);
    EXPECT_EQ(code, 0);
    ASSERT_EQ(dump["rows"].size(), 1u);
    EXPECT_EQ(dump["rows"][0]["modified"], c.StillModified);
    std::ifstream after(dir / "in" / "a.pdf", std::ios::binary);
    const std::string now((std::istreambuf_iterator<char>(after)), std::istreambuf_iterator<char>());
    EXPECT_EQ(now != before, c.Saved);
  }
}

// The rename and delete buttons of a handed-over document: a new name is
// reported as the partner's modified document, a destroyed one by name.
TEST_F(Partner, RenameAndDestroyThroughTheRowButtonsAreReportedAtTheClose) {
  probetest::WritePagesPdf(dir / "in" / "contract.pdf", 2);
  const std::string c = (dir / "in" / "contract.pdf").string();
  const json handOver = {{"answers", {{"10", {"0"}}}},
                         {"send", {{{"after", "ready"}, {"command", 2}, {"text", "Contract=" + c}}}}};
  StartStub(handOver);
  int code = 0;
  json dump = Run("wait 1\nrename 1 Agreement\nvalidate\n", code);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(dump["closed"], true);
  const std::string agreement = (dir / "in" / "Agreement.pdf").string();
  auto calls = Calls(Log());
  EXPECT_NE(std::find(calls.begin(), calls.end(), "command 4 Contract=" + agreement), calls.end())
      << testing::PrintToString(calls);

  probetest::WritePagesPdf(dir / "in" / "contract.pdf", 2);
  fs::remove(dir / "log.jsonl");
  StartStub(handOver);
  dump = Run("wait 1\ndestroy 1 no\ndump\ndestroy 1 yes\nvalidate\n", code);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(dump["rows"].size(), 0u);
  calls = Calls(Log());
  EXPECT_NE(std::find(calls.begin(), calls.end(), "command 5 Contract"), calls.end()) << testing::PrintToString(calls);
  EXPECT_EQ(std::find(calls.begin(), calls.end(), "command 6 Contract"), calls.end());
}

// Renaming through the prompt: the same name (also with another extension)
// changes nothing, an empty one is refused with a message, a new one points
// an opened file's row to a copy and leaves the file in place.
TEST_F(Partner, RenameKeepsTheSameNameRefusesAnEmptyOneAndCopiesAnOpenedFile) {
  probetest::WritePagesPdf(dir / "in" / "two.pdf", 2);
  StartStub({{"answers", {{"10", {"0"}}}}});
  int code = 0;
  const json dump =
      Run("open in/two.pdf\nwait 1\nrename 1 two.pdf\nrename 1 two.txt\nrename 1 \"\"\nrename 1 new\ndump\n", code);
  EXPECT_EQ(code, 0);
  ASSERT_EQ(dump["rows"].size(), 1u);
  EXPECT_EQ(dump["errors"], (json{"File name can not be empty."}));
  const fs::path renamed = dump["rows"][0]["file"].get<std::string>();
  EXPECT_EQ(renamed.filename(), "new.pdf");
  EXPECT_NE(renamed.parent_path(), dir / "in");
  EXPECT_TRUE(fs::exists(dir / "in" / "two.pdf"));
  EXPECT_FALSE(fs::exists(dir / "in" / "new.pdf"));
  EXPECT_EQ(dump["rows"][0]["modified"], true);
}

// File names with accents and the euro sign: a handed-over document shows
// its name, keeps it when the rename prompt is left as shown, and is renamed
// to what the user types, reported back under the new UTF-8 path.
TEST_F(Partner, AccentedFileNamesSurviveTheHandOverAndTheRenamePrompt) {
  const std::string from = "\xC3\x9C" "bersicht \xE2\x82\xAC.pdf", to = "Gr\xC3\xBC\xC3\x9F" "e caf\xC3\xA9";
  probetest::WritePagesPdf(dir / "in" / from, 2);
  const std::string c = (dir / "in" / from).string();
  StartStub({{"answers", {{"10", {"0"}}}}, {"send", {{{"after", "ready"}, {"command", 2}, {"text", "Vertrag=" + c}}}}});
  int code = 0;
  const json dump = Run("wait 1\nrename 1 \"" + from + "\"\nrename 1 \"" + to + "\"\nvalidate\n", code);
  EXPECT_EQ(code, 0);
  ASSERT_EQ(dump["rows"].size(), 1u) << dump.dump();
  EXPECT_EQ(dump["rows"][0]["caption"].get<std::string>().rfind(to + ".pdf", 0), 0u) << dump.dump();
  EXPECT_EQ(dump["errors"], json::array());
  const auto calls = Calls(Log());
  EXPECT_NE(std::find(calls.begin(), calls.end(), "command 4 Vertrag=" + (dir / "in" / (to + ".pdf")).string()),
            calls.end())
      << testing::PrintToString(calls);
}

// Hand-overs while a large document loads: each missing file is reported,
// in the order they were sent, and the next one still opens.
TEST_F(Partner, EveryHandOverOpensOrReportsItsErrorInOrder) {
  probetest::WritePagesPdf(dir / "in" / "big.pdf", 40);
  probetest::WritePagesPdf(dir / "in" / "good.pdf", 1);
  const std::string big = (dir / "in" / "big.pdf").string(), none = (dir / "in" / "none.pdf").string(),
                    gone = (dir / "in" / "gone.pdf").string(), good = (dir / "in" / "good.pdf").string();
  StartStub({{"answers", {{"10", {"0"}}}},
             {"send",
              {{{"after", "ready"}, {"command", 2}, {"text", "Big=" + big}},
               {{"after", "ready"}, {"command", 2}, {"text", "Missing=" + none}},
               {{"after", "ready"}, {"command", 2}, {"text", "Gone=" + gone}},
               {{"after", "ready"}, {"command", 2}, {"text", "Good=" + good}}}}});
  int code = 0;
  const json dump = Run("wait 2\ndump\n", code);
  EXPECT_EQ(code, 0);
  ASSERT_EQ(dump["rows"].size(), 2u) << dump.dump();
  EXPECT_EQ(dump["rows"][0]["partnerName"], "Big");
  EXPECT_EQ(dump["rows"][1]["partnerName"], "Good");
  ASSERT_EQ(dump["errors"].size(), 2u) << dump.dump();
  EXPECT_NE(dump["errors"][0].get<std::string>().find(none), std::string::npos) << dump.dump();
  EXPECT_NE(dump["errors"][1].get<std::string>().find(gone), std::string::npos) << dump.dump();
}

TEST_F(Partner, NoPartnerAnsweringEndsTheRunWithAnError) {
  stubPid = 999999;
  int code = 0;
  Run("dump\n", code);
  EXPECT_EQ(code, 1);
}

// Under the partner too, a save over a file that another row saved since
// asks first (No keeps the file and the row); a renamed document, copied
// or moved, saves to its new file without a question.
TEST_F(Partner, ASaveAsksBeforeReplacingAFileSavedSinceButNotAfterARename) {
  auto turns = [](const fs::path& File) {
    int c = 0;
    const std::string info = probetest::Capture("pdfinfo -f 1 -l 9 '" + File.string() + "' 2>/dev/null", c);
    std::vector<int> out;
    for (size_t at = 0; (at = info.find(" rot:", at)) != std::string::npos; at += 5) out.push_back(atoi(info.c_str() + at + 5));
    return out;
  };
  probetest::WritePagesPdf(dir / "in" / "a.pdf", 3);
  StartStub({{"answers", {{"10", {"0"}}}}});
  int code = 0;
  // "no" answers any question: only the second row's save may ask.
  json dump = Run(
      "answer no\nopen in/a.pdf\nwait 1\nopen in/a.pdf\nwait 2\nselect 1 1\ndelete\nsave 1\n"
      "select 2 1\nrotate right\nsave 2\nrename 1 b\nselect 1 1\nrotate right\nsave 1\ndump\n",
      code);
  EXPECT_EQ(code, 0);
  ASSERT_EQ(dump["rows"].size(), 2u) << dump.dump();
  EXPECT_EQ(turns(dir / "in" / "a.pdf"), (std::vector<int>{0, 0}));
  EXPECT_EQ(dump["rows"][1]["modified"], true);
  const fs::path copy = dump["rows"][0]["file"].get<std::string>();
  EXPECT_EQ(copy.filename(), "b.pdf");
  // Saved without a question (the copy goes with the program's temporary
  // folder when it ends).
  EXPECT_EQ(dump["rows"][0]["modified"], false);

  // A handed-over document is moved by the rename.
  probetest::WritePagesPdf(dir / "in" / "contract.pdf", 2);
  fs::remove(dir / "log.jsonl");
  StartStub({{"answers", {{"10", {"0"}}}},
             {"send", {{{"after", "ready"}, {"command", 2}, {"text", "Contract=" + (dir / "in" / "contract.pdf").string()}}}}});
  dump = Run("answer no\nwait 1\nrename 1 Agreement\nselect 1 2\nrotate right\nsave 1\ndump\n", code);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(turns(dir / "in" / "Agreement.pdf"), (std::vector<int>{0, 90}));
  ASSERT_EQ(dump["rows"].size(), 1u) << dump.dump();
  EXPECT_EQ(dump["rows"][0]["modified"], false);
}

}  // namespace
