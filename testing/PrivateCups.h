// A print service of the test's own: a cupsd started on a free loopback port
// with its configuration, spool and logs in a temporary folder, and one
// queue whose backend writes every job it receives to a file. Nothing of the
// machine's own print service is touched.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/TestSupport.h"

namespace testsupport {

// Start builds a directory tree, writes a shell backend and two configuration files into it,
// spawns cupsd, polls its port and then has lpadmin create the queue. A test sends its jobs to
// Server() and collects the bytes with WaitForJob, which polls for the file the backend puts in
// place. The folder, port and process id tie these steps together, so the other methods are useful
// only after Start has returned true. Call Start once per object, since a second call would
// overwrite the folder and process id that the destructor cleans up.
class TPrivateCups {
 public:
  static constexpr const char* kQueue = "corvane-test";

  TPrivateCups() = default;
  // A copy would stop the same process and delete the same folder a second time.
  TPrivateCups(const TPrivateCups&) = delete;
  TPrivateCups& operator=(const TPrivateCups&) = delete;
  ~TPrivateCups() {
    // Zero means there is no child to stop; kill with pid 0 would signal the test's own process
    // group.
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      // waitpid gives 0 while the child still runs, so this allows about five seconds (50 x 100
      // ms) for an orderly exit.
      for (int i = 0; i < 50 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      // If the loop already reaped the child, this call gives -1 rather than 0, so SIGKILL goes
      // only to a process that is still running.
      if (::waitpid(pid_, &status, WNOHANG) == 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
      }
    }
    // The error_code overload reports failure without throwing, which a destructor must not do.
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }

  // Starts the service and adds the queue (media Media, e.g.
  // "na_letter_8.5x11in"); false with the reason when it cannot run here.
  bool Start(const std::string& Media, std::string& Why) {
    const char* cupsd = "/usr/sbin/cupsd";
    if (::access(cupsd, X_OK) != 0 || !HaveTool("lpadmin")) {
      Why = "cupsd or lpadmin is not installed";
      return false;
    }
    // mkdtemp replaces the X's in place, so this has to be a writable array.
    char pattern[] = "/tmp/corvane-cups-XXXXXX";
    if (!::mkdtemp(pattern)) {
      Why = "no temporary folder";
      return false;
    }
    // From here on the destructor removes the folder, even when a later step fails.
    dir_ = pattern;
    namespace fs = std::filesystem;
    // The scheduler runs backends as an unprivileged user: the folder must
    // be reachable and the job folder writable for it.
    ::chmod(dir_.c_str(), 0755);
    for (const char* d : {"conf", "spool", "cache", "state", "log", "bin", "bin/backend", "jobs"})
      fs::create_directories(dir_ / d);
    ::chmod((dir_ / "jobs").c_str(), 0777);
    ::chmod((dir_ / "spool").c_str(), 0755);
    // ServerBin points into this folder, so the installed helpers are linked in, while bin/backend
    // holds only the script written below.
    for (const char* d : {"daemon", "filter", "notifier", "driver"})
      if (fs::exists(fs::path("/usr/lib/cups") / d)) {
        std::error_code ec;
        fs::create_directory_symlink(fs::path("/usr/lib/cups") / d, dir_ / "bin" / d, ec);
      }
    // The file name must match the scheme of the queue's device URI. The script strips that
    // scheme, so jobfile:/tmp/x/jobs/job.out becomes /tmp/x/jobs/job.out. It writes to a .part
    // file and renames it, so WaitForJob never reads half a job.
    const fs::path backend = dir_ / "bin/backend/jobfile";
    std::ofstream(backend) << "#!/bin/sh\n"
                              "# Without arguments: the device list.\n"
                              "if [ $# -eq 0 ]; then echo 'file jobfile \"Unknown\" \"Job file\"'; exit 0; fi\n"
                              "out=\"${DEVICE_URI#jobfile:}\"\n"
                              "if [ $# -ge 6 ]; then cat \"$6\" > \"$out.part\"; else cat > \"$out.part\"; fi\n"
                              "mv \"$out.part\" \"$out\"\n";
    ::chmod(backend.c_str(), 0755);

    port_ = FreePort();
    if (port_ <= 0) {
      Why = "no free loopback port";
      return false;
    }
    const std::string d = dir_.string();
    std::ofstream(dir_ / "conf/cups-files.conf")
        << "ServerRoot " << d << "/conf\nRequestRoot " << d << "/spool\nTempDir " << d << "/spool\n"
        << "CacheDir " << d << "/cache\nStateDir " << d << "/state\nServerBin " << d << "/bin\n"
        << "DataDir /usr/share/cups\nAccessLog " << d << "/log/access_log\nErrorLog " << d << "/log/error_log\n"
        << "PageLog " << d << "/log/page_log\nPrintcap " << d << "/state/printcap\nSystemGroup root\n";
    std::ofstream(dir_ / "conf/cupsd.conf") << "LogLevel warn\nListen 127.0.0.1:" << port_
                                            << "\nBrowsing No\nWebInterface No\nDefaultAuthType None\n"
                                               "<Location />\nOrder allow,deny\nAllow 127.0.0.1\n</Location>\n"
                                               "<Policy default>\n<Limit All>\nOrder deny,allow\n</Limit>\n"
                                               "</Policy>\n";
    const std::string conf = d + "/conf/cupsd.conf", files = d + "/conf/cups-files.conf";
    // -f keeps cupsd in the foreground, so pid_ stays the server's own process.
    std::vector<std::string> argv = {cupsd, "-f", "-c", conf, "-s", files};
    std::vector<char*> args;
    // These pointers lead into the strings of argv, which must stay unchanged until the spawn.
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, (d + "/log/stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Must follow the open above, as it sends standard error to the same file.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const int spawned = posix_spawn(&pid_, cupsd, &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
      pid_ = 0;
      Why = "cupsd did not start";
      return false;
    }
    bool up = false;
    // Waits up to about ten seconds, but ends at once if cupsd exits.
    for (int i = 0; i < 100 && !up; ++i) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        // The child is reaped, so the destructor must not signal this number.
        pid_ = 0;
        Why = "cupsd stopped: " + ReadFile(dir_ / "log/stdout") + ReadFile(dir_ / "log/error_log");
        return false;
      }
      up = Connects(port_);
      if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!up) {
      Why = "cupsd does not answer on its port";
      return false;
    }
    const std::string host = " -h " + Server();
    // After -p, -E enables the queue and makes it accept jobs; before it, -E would ask for
    // encryption.
    const RunResult add = RunCommand("lpadmin" + host + " -p " + kQueue + " -E -v " + Quote("jobfile:" + JobFile().string()) +
                                     " -o " + Quote("media-default=" + Media) + " 2>&1", 30);
    const RunResult def = RunCommand("lpadmin" + host + " -d " + kQueue + " 2>&1", 30);
    if (add.status != 0 || def.status != 0) {
      Why = "lpadmin failed: " + add.out + def.out;
      return false;
    }
    return true;
  }

  // "127.0.0.1:PORT", for CUPS_SERVER or lpadmin -h.
  std::string Server() const { return "127.0.0.1:" + std::to_string(port_); }
  std::filesystem::path JobFile() const { return dir_ / "jobs/job.out"; }
  std::string ErrorLog() const { return ReadFile(dir_ / "log/error_log"); }

  // Waits until the backend has written a job; its bytes, empty on time-out.
  std::string WaitForJob(int Seconds) const {
    // Ten checks a second: 3 seconds gives 30. Nothing deletes the file, so once a job has arrived
    // later calls return at once.
    for (int i = 0; i < Seconds * 10; ++i) {
      if (std::filesystem::exists(JobFile())) return ReadFile(JobFile());
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return {};
  }

 private:
  // Binding with port 0 lets the kernel choose, and getsockname tells which port it took; -1 when
  // any step fails.
  static int FreePort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = -1;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
      port = ntohs(a.sin_port);
    ::close(s);
    return port;
  }
  static bool Connects(int Port) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(Port));
    const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
  }

  std::filesystem::path dir_;
  int port_ = 0;
  pid_t pid_ = 0;
};

}  // namespace testsupport
