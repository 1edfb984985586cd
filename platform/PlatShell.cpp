/*
 * Builds argument lists for xdg-open and xdg-email and starts them with posix_spawnp. Both shell
 * verbs check their inputs first, files through RegularFile and addresses through SafeAddress, and
 * end in SpawnProgram, so a refused value means that no process was started. The bool result and
 * the Error text tell whether the program could be started, while ExitCode carries the status of a
 * child that was waited for.
 */
#include "PlatShell.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace plat {

namespace {

void SetError(std::string* Error, std::string Text) {
  if (Error) *Error = std::move(Text);
}

// The absolute, resolved path of an existing regular file, or empty.
std::string RegularFile(const std::string& Path, std::string* Error) {
  struct stat st {};
  if (Path.empty() || ::stat(Path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    SetError(Error, "not a regular file: " + Path);
    return {};
  }
  char resolved[PATH_MAX];
  // The resolved path begins with a slash, and symbolic links are followed, so the helper is given
  // the target itself.
  if (!::realpath(Path.c_str(), resolved)) {
    SetError(Error, "cannot resolve " + Path + ": " + std::strerror(errno));
    return {};
  }
  return resolved;
}

// The bytes are compared unsigned, so UTF-8 bytes from 0x80 up pass; as signed chars they would be
// below 0x20 and be refused.
bool SafeAddress(const std::string& Address) {
  if (Address.empty() || Address[0] == '-') return false;
  for (unsigned char c : Address)
    if (c < 0x20 || c == 0x7F) return false;
  return true;
}

}  // namespace

bool SpawnProgram(const std::vector<std::string>& Argv, bool Wait, int* ExitCode, std::string* Error) {
  // Set before the first check, so that early returns and a child ended by a signal leave -1
  // behind.
  if (ExitCode) *ExitCode = -1;
  if (Argv.empty() || Argv[0].empty()) {
    SetError(Error, "no program given");
    return false;
  }
  std::vector<char*> args;
  args.reserve(Argv.size() + 1);
  // The pointers lead into Argv's own strings, which outlive the call; the null pushed after them
  // ends the list.
  for (const std::string& a : Argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawnp returns its error number, so the text is made from rc and not from errno.
  const int rc = ::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ);
  if (rc != 0) {
    SetError(Error, "cannot start " + Argv[0] + ": " + std::strerror(rc));
    return false;
  }
  if (!Wait) {
    // The pid is captured by value because this call returns before the thread is done. Without
    // the waitpid the ended child would stay behind as a zombie.
    std::thread([pid] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
    return true;
  }
  int status = 0;
  pid_t w;
  while ((w = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }
  if (w == pid && WIFEXITED(status) && ExitCode) *ExitCode = WEXITSTATUS(status);
  // posix_spawnp reports a program missing from PATH as exit status 127.
  if (w == pid && WIFEXITED(status) && WEXITSTATUS(status) == 127) {
    SetError(Error, "cannot start " + Argv[0]);
    return false;
  }
  return true;
}

bool ShellOpenFile(const std::string& Path, std::string* Error, bool Wait, int* ExitCode) {
  const std::string file = RegularFile(Path, Error);
  if (file.empty()) return false;
  return SpawnProgram({"xdg-open", file}, Wait, ExitCode, Error);
}

bool ShellMailFile(const TMailMessage& Message, std::string* Error, bool Wait, int* ExitCode) {
  std::vector<std::string> argv{"xdg-email", "--utf8"};
  for (const auto* list : {&Message.CC, &Message.BCC})
    for (const std::string& a : *list) {
      if (!SafeAddress(a)) {
        SetError(Error, "refused address: " + a);
        return false;
      }
      // The list's address tells which option its entries take.
      argv.push_back(list == &Message.CC ? "--cc" : "--bcc");
      argv.push_back(a);
    }
  if (!Message.Subject.empty()) {
    std::string subject = Message.Subject;
    for (char& c : subject)
      if (c == '\r' || c == '\n') c = ' ';
    argv.push_back("--subject");
    argv.push_back(subject);
  }
  if (!Message.Body.empty()) {
    argv.push_back("--body");
    argv.push_back(Message.Body);
  }
  for (const std::string& f : Message.Attachments) {
    const std::string file = RegularFile(f, Error);
    if (file.empty()) return false;
    argv.push_back("--attach");
    argv.push_back(file);
  }
  for (const std::string& a : Message.To) {
    if (!SafeAddress(a)) {
      SetError(Error, "refused address: " + a);
      return false;
    }
    argv.push_back(a);
  }
  return SpawnProgram(argv, Wait, ExitCode, Error);
}

}  // namespace plat
