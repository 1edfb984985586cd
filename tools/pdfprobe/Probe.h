// Subcommand registry of the test harness. Each subcommand lives in a file of
// its own and registers itself with PDFPROBE_COMMAND, so subcommands can be
// added without touching the dispatcher.
#pragma once

#include <string>
#include <vector>

namespace probe {

// args excludes the program and subcommand names. Returns the exit status.
using Command = int (*)(const std::vector<std::string>& args);

struct Registrar {
  Registrar(const char* name, const char* usage, Command fn);
};

// Reads all of standard input as bytes.
std::string ReadStdin();
// Reads a whole file as bytes; false when it cannot be read.
bool ReadFile(const std::string& path, std::string& out);
// Writes bytes to standard output unchanged.
void WriteStdout(const std::string& bytes);
// Bytes as a quoted JSON string: quotes and backslashes escaped, control
// bytes (and with EscapeNonAscii every byte from 0x7F up) as \u00XX.
std::string JsonString(const std::string& s, bool EscapeNonAscii = false);

}  // namespace probe

#define PDFPROBE_CAT2(a, b) a##b
#define PDFPROBE_CAT(a, b) PDFPROBE_CAT2(a, b)
#define PDFPROBE_COMMAND(name, usage, fn) \
  static ::probe::Registrar PDFPROBE_CAT(probe_registrar_, __LINE__)(name, usage, fn)
