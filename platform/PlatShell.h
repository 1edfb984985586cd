// The desktop shell's "open" and "mail to" verbs over the freedesktop
// helpers xdg-open and xdg-email. Programs are started directly (no shell
// in between), every value reaching them as one argument of its own.
#pragma once

#include <string>
#include <vector>

namespace plat {

// Starts Argv[0], looked up on PATH, with the rest of Argv as its
// arguments. With Wait, waits for it and gives its exit status in
// ExitCode (-1 when it did not exit normally); otherwise returns at once
// and a background thread collects the child when it ends. False, with a
// reason in Error, when the program cannot be started.
bool SpawnProgram(const std::vector<std::string>& Argv, bool Wait = false, int* ExitCode = nullptr,
                  std::string* Error = nullptr);

// Opens an existing regular file with the desktop's default program. The
// path is handed on absolute, so that no file name can be read as an
// option of the helper.
bool ShellOpenFile(const std::string& Path, std::string* Error = nullptr, bool Wait = false, int* ExitCode = nullptr);

struct TMailMessage {
  std::vector<std::string> To, CC, BCC;
  std::string Subject, Body;
  // Files to attach: each must be an existing regular file.
  std::vector<std::string> Attachments;
};

// Hands a message to the desktop's mail program for the user to send.
// Addresses that start with "-" or hold control characters are refused,
// line breaks in the subject become blanks.
bool ShellMailFile(const TMailMessage& Message, std::string* Error = nullptr, bool Wait = false,
                   int* ExitCode = nullptr);

}  // namespace plat
