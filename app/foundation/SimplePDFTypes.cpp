#include "SimplePDFTypes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/PlatText.h"

namespace app {
namespace {

std::string FullName(const std::u16string& Name) {
  std::error_code ec;
  const std::filesystem::path p = std::filesystem::absolute(std::filesystem::path(plat::Utf16ToUtf8(Name)), ec);
  return ec ? std::string() : p.lexically_normal().string();
}

// The device of the file's folder: the file system a rename stays on.
bool FolderDevice(const std::string& Name, dev_t& Device) {
  struct stat st {};
  const std::filesystem::path folder = std::filesystem::path(Name).parent_path();
  if (::stat(folder.empty() ? "." : folder.c_str(), &st) != 0) return false;
  Device = st.st_dev;
  return true;
}

// Copies Source over Target through a file beside the target, so that a
// failed copy leaves the target as it was.
bool CopyOver(const std::string& Source, const std::string& Target) {
  const std::string temp = Target + ".copy-" + std::to_string(::getpid());
  std::error_code ec;
  std::filesystem::copy_file(Source, temp, std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) {
    std::filesystem::remove(temp, ec);
    return false;
  }
  if (std::rename(temp.c_str(), Target.c_str()) != 0) {
    std::filesystem::remove(temp, ec);
    return false;
  }
  return true;
}

}  // namespace

bool MoveFileReplacing(const std::u16string& Source, const std::u16string& Target) {
  const std::string source = FullName(Source), target = FullName(Target);
  if (source.size() < 4 || target.size() < 4) return false;
  struct stat st {};
  if (::stat(source.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  dev_t a = 0, b = 0;
  if (FolderDevice(source, a) && FolderDevice(target, b) && a == b) return std::rename(source.c_str(), target.c_str()) == 0;
  if (!CopyOver(source, target)) return false;
  return ::unlink(source.c_str()) == 0;
}

}  // namespace app
