// The registry stand-in: a file-backed key store. A key is a folder under
// "$XDG_CONFIG_HOME/corvane-registry/<root>/" (default ~/.config), a value
// is a file named after it inside its key's folder, written atomically
// (temporary file, then rename). The machine root is read-only and empty, so
// its values fall back to their documented defaults.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/PlatExceptions.h"

namespace plat {

enum THKEY : uint32_t { HKEY_CURRENT_USER = 0x80000001, HKEY_LOCAL_MACHINE = 0x80000002 };
constexpr uint32_t KEY_QUERY_VALUE = 0x1;
constexpr uint32_t KEY_SET_VALUE = 0x2;
constexpr uint32_t KEY_CREATE_SUB_KEY = 0x4;
constexpr uint32_t KEY_ENUMERATE_SUB_KEYS = 0x8;

class ERegistryException : public Exception {
 public:
  using Exception::Exception;
};

// The folder that holds a root's keys.
std::string RegistryRootFolder(THKEY Root);

class TRegistry {
 public:
  explicit TRegistry(uint32_t Access = 0xF003F) : Access(Access) {}
  THKEY RootKey = HKEY_CURRENT_USER;
  uint32_t Access;
  // Key paths use "\" between names; a leading "\" is absolute. False when
  // the key is missing and not to be created, or cannot be created.
  bool OpenKey(const std::string& Key, bool CanCreate);
  bool OpenKeyReadOnly(const std::string& Key);
  void CloseKey();
  bool KeyOpen() const { return !current_.empty(); }
  bool ValueExists(const std::string& Name) const;
  // Raises ERegistryException when the value is missing (integers) or the
  // key is not open; ReadString gives "" for a missing value.
  std::string ReadString(const std::string& Name) const;
  int32_t ReadInteger(const std::string& Name) const;
  // Raises ERegistryException when the key is read-only or not open.
  void WriteString(const std::string& Name, const std::string& Value);
  void WriteInteger(const std::string& Name, int32_t Value);

 private:
  std::optional<std::string> Read(const std::string& Name) const;
  std::string current_;  // folder of the open key, ends with "/"
  bool readOnly_ = false;
};

}  // namespace plat
