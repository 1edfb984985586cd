/*
 * Stores each registry key as a folder and each value as a file inside it. OpenKey turns a
 * backslash path into a folder path and keeps it in current_, which reads and writes prefix to the
 * value name, so a key must be opened before values are used. Integers are kept as decimal text
 * and share the string paths for reading and writing.
 */
#include "platform/PlatRegistry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace plat {
namespace fs = std::filesystem;

namespace {

// Value and key names become single path components: no separators, no
// "." or ".." tricks.
bool SafeName(const std::string& N) {
  return !N.empty() && N != "." && N != ".." && N.find('/') == std::string::npos && N.find('\0') == std::string::npos;
}

}  // namespace

std::string RegistryRootFolder(THKEY Root) {
  std::string base;
  // A relative XDG_CONFIG_HOME is ignored and HOME is tried next; each branch leaves base
  // non-empty, which base.back() below relies on.
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x == '/') base = x;
  else if (const char* h = std::getenv("HOME"); h && *h) base = std::string(h) + "/.config";
  else base = "/tmp";
  if (base.back() != '/') base += '/';
  return base + "corvane-registry/" + (Root == HKEY_LOCAL_MACHINE ? "HKEY_LOCAL_MACHINE/" : "HKEY_CURRENT_USER/");
}

bool TRegistry::OpenKey(const std::string& Key, bool CanCreate) {
  std::string folder = RegistryRootFolder(RootKey);
  std::string part;
  // Runs one step past the end so the last name is flushed too. Empty names are skipped:
  // "\Software\App" and "Software\App" both add "Software/App/".
  for (size_t i = 0; i <= Key.size(); ++i) {
    if (i == Key.size() || Key[i] == '\\') {
      if (!part.empty()) {
        if (!SafeName(part)) return false;
        folder += part + "/";
      }
      part.clear();
    } else {
      part += Key[i];
    }
  }
  const bool machine = RootKey == HKEY_LOCAL_MACHINE;
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    // Folders are made only under the user root, and only when Access holds the create bit.
    if (!CanCreate || machine || !(Access & KEY_CREATE_SUB_KEY)) return false;
    fs::create_directories(folder, ec);
    if (ec) return false;
  }
  // Set only on success, so a failed call leaves the previously open key current.
  current_ = folder;
  readOnly_ = machine || !(Access & KEY_SET_VALUE);
  return true;
}

bool TRegistry::OpenKeyReadOnly(const std::string& Key) {
  const uint32_t saved = Access;
  // Without the set-value bit OpenKey sets readOnly_, which outlasts the restoring of Access, so
  // later writes raise.
  Access = KEY_QUERY_VALUE;
  const bool ok = OpenKey(Key, false);
  Access = saved;
  return ok;
}

void TRegistry::CloseKey() { current_.clear(); }

std::optional<std::string> TRegistry::Read(const std::string& Name) const {
  if (current_.empty()) throw ERegistryException("No key is open");
  if (!SafeName(Name)) return std::nullopt;
  std::ifstream in(current_ + Name, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool TRegistry::ValueExists(const std::string& Name) const {
  return !current_.empty() && SafeName(Name) && fs::is_regular_file(current_ + Name);
}

std::string TRegistry::ReadString(const std::string& Name) const { return Read(Name).value_or(""); }

int32_t TRegistry::ReadInteger(const std::string& Name) const {
  const auto v = Read(Name);
  if (!v) throw ERegistryException("Invalid data type for '" + Name + "'");
  char* end = nullptr;
  const long n = std::strtol(v->c_str(), &end, 10);
  // No digits were parsed; trailing text is accepted, so "12ab" gives 12.
  if (end == v->c_str()) throw ERegistryException("Invalid data type for '" + Name + "'");
  return static_cast<int32_t>(n);
}

void TRegistry::WriteString(const std::string& Name, const std::string& Value) {
  if (current_.empty() || readOnly_) throw ERegistryException("Failed to set data for '" + Name + "'");
  if (!SafeName(Name)) throw ERegistryException("Failed to set data for '" + Name + "'");
  // Atomic: a complete temporary file replaces the value.
  std::string tmp = current_ + "." + Name + ".XXXXXX";
  // The temporary file sits in the key's own folder, so the rename stays within one file system.
  const int fd = mkstemp(tmp.data());
  if (fd < 0) throw ERegistryException("Failed to set data for '" + Name + "'");
  const char* p = Value.data();
  size_t left = Value.size();
  bool ok = true;
  // write may take only part of the data, so the loop advances by what was accepted.
  while (left > 0) {
    const ssize_t n = write(fd, p, left);
    if (n <= 0) {
      ok = false;
      break;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  // Flushed before the rename, so the new name does not appear ahead of its data.
  ok = ok && fsync(fd) == 0;
  close(fd);
  if (!ok || std::rename(tmp.c_str(), (current_ + Name).c_str()) != 0) {
    unlink(tmp.c_str());
    throw ERegistryException("Failed to set data for '" + Name + "'");
  }
}

void TRegistry::WriteInteger(const std::string& Name, int32_t Value) { WriteString(Name, std::to_string(Value)); }

}  // namespace plat
