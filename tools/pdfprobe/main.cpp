/*
 * Looks up the first command-line argument in a table of subcommands and runs the matching
 * function on the arguments after it. Registrar constructors fill that table, and main and the
 * usage text read it. The function's return value becomes the exit status; a missing or unknown
 * name gives 2. The remaining functions are byte-exact input and output helpers and a JSON string
 * quoter.
 */
#include "Probe.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>

namespace probe {
namespace {

struct Entry {
  std::string usage;
  Command fn;
};

// The map is a function-local static, built on first call, so a Registrar constructed during
// static initialization in another source file finds it ready.
std::map<std::string, Entry>& Commands() {
  static std::map<std::string, Entry> commands;
  return commands;
}

int Usage() {
  std::cerr << "usage: pdfprobe <subcommand> [arguments]\n";
  for (const auto& [name, entry] : Commands()) std::cerr << "  pdfprobe " << name << " " << entry.usage << "\n";
  return 2;
}

}  // namespace

// Registering a name twice keeps the later entry.
Registrar::Registrar(const char* name, const char* usage, Command fn) { Commands()[name] = Entry{usage, fn}; }

std::string ReadStdin() {
  std::freopen(nullptr, "rb", stdin);
  std::ostringstream buffer;
  buffer << std::cin.rdbuf();
  return buffer.str();
}

bool ReadFile(const std::string& path, std::string& out) {
  // Opening at the end lets tellg report the size.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return false;
  // A file of known size is read in one go (byte by byte, a file of
  // megabytes took tens of milliseconds of every run); others as they come.
  const std::streamoff size = in.tellg();
  if (size >= 0 && in.seekg(0)) {
    out.resize(static_cast<size_t>(size));
    in.read(out.data(), size);
    if (in.gcount() == size) return true;
    // A short read sets eofbit and failbit; seekg would fail while failbit stays set.
    in.clear();
    in.seekg(0);
  } else {
    in.clear();
  }
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

void WriteStdout(const std::string& bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  std::fflush(stdout);
}

std::string JsonString(const std::string& s, bool EscapeNonAscii) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || (EscapeNonAscii && c >= 0x7F)) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

}  // namespace probe

int main(int argc, char** argv) {
  if (argc < 2) return probe::Usage();
  auto it = probe::Commands().find(argv[1]);
  if (it == probe::Commands().end()) return probe::Usage();
  std::vector<std::string> args(argv + 2, argv + argc);
  try {
    return it->second.fn(args);
  } catch (const std::exception& e) {
    std::cerr << "pdfprobe: " << e.what() << "\n";
    return 1;
  }
}
