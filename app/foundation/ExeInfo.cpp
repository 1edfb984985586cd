/*
 * Collects the texts that describe the program file, the computer's name and facts about the
 * system in one component. The shared text table is built once, on its first request, and the
 * constructor copies it field by field, so an edit to one object doesn't reach the table. The
 * system name and temporary folder are looked up at every call.
 */
#include "ExeInfo.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <fstream>

#include "platform/PlatSystem.h"
#include "platform/PlatText.h"

#ifndef CORVANE_APP_VERSION
#define CORVANE_APP_VERSION ""
#endif

namespace app {

const TVersionTexts* BuiltInVersionTexts() {
  static const TVersionTexts texts = [] {
    TVersionTexts t;
    t.CompanyName = "Velloria";
    t.FileDescription = "Velloria PDF editor";
    t.FileVersion = CORVANE_APP_VERSION;
    t.InternalName = "Velloria";
    t.LegalCopyright = "";
    t.LegalTradeMark = "";
    t.OriginalFileName = "velloria";
    t.ProductName = "Velloria";
    t.ProductVersion = CORVANE_APP_VERSION;
    t.Comments = "";
    return t;
  }();
  // An empty macro begins with its terminating zero, so callers get nullptr even though the
  // table's other texts are filled.
  return *CORVANE_APP_VERSION ? &texts : nullptr;
}

TExeInfo::TExeInfo(plat::TComponent* AOwner, const TVersionTexts* Texts) : plat::TComponent(AOwner) {
  const std::string updated = "Updated at run-time";
  // The placeholders stay when Texts is nullptr.
  for (std::string* s : {&CompanyName, &FileDescription, &FileVersion, &InternalName, &LegalCopyright,
                         &LegalTradeMark, &OriginalFileName, &ProductName, &ProductVersion, &Comments})
    *s = updated;
  if (Texts) {
    CompanyName = Texts->CompanyName;
    FileDescription = Texts->FileDescription;
    FileVersion = Texts->FileVersion;
    InternalName = Texts->InternalName;
    LegalCopyright = Texts->LegalCopyright;
    LegalTradeMark = Texts->LegalTradeMark;
    OriginalFileName = Texts->OriginalFileName;
    ProductName = Texts->ProductName;
    ProductVersion = Texts->ProductVersion;
    Comments = Texts->Comments;
  }
  char host[256] = {};
  // The byte held back keeps the name terminated even if it is cut; a failed call leaves
  // ComputerName empty.
  if (gethostname(host, sizeof host - 1) == 0) ComputerName = std::string(host).substr(0, 15);
}

std::string TExeInfo::OSName() const {
  // The distribution's own name when it gives one, else the kernel's.
  std::ifstream os("/etc/os-release");
  for (std::string line; std::getline(os, line);) {
    if (line.rfind("PRETTY_NAME=", 0) == 0) {
      std::string v = line.substr(12);
      // The size test keeps a lone quote from counting as both ends of a pair.
      if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
      if (!v.empty()) return v;
    }
  }
  struct utsname u;
  if (uname(&u) == 0) return std::string(u.sysname) + " " + u.release;
  return "Unknown";
}

std::string TExeInfo::TempDir() const { return plat::Utf16ToUtf8(plat::GetTempPath()); }

}  // namespace app
