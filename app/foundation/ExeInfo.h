// The program file's version texts and a few facts about the system.
#pragma once

#include <string>

#include "platform/PlatForms.h"

namespace app {

// The version texts the build compiles in; an empty table means the program
// file has no version information.
struct TVersionTexts {
  std::string CompanyName, FileDescription, FileVersion, InternalName, LegalCopyright, LegalTradeMark,
      OriginalFileName, ProductName, ProductVersion, Comments;
};
const TVersionTexts* BuiltInVersionTexts();

class TExeInfo : public plat::TComponent {
 public:
  // With Texts nullptr the built-in texts are read (when the build has them).
  explicit TExeInfo(plat::TComponent* AOwner, const TVersionTexts* Texts = BuiltInVersionTexts());
  std::string ClassName() const override { return "TExeInfo"; }

  std::string CompanyName, FileDescription, FileVersion, InternalName, LegalCopyright, LegalTradeMark,
      OriginalFileName, ProductName, ProductVersion, Comments;
  std::string ComputerName;

  std::string OSName() const;
  std::string WindowsDir() const { return ""; }
  std::string SystemDir() const { return ""; }
  std::string TempDir() const;
  std::string Version() const { return "1.2.0.0"; }
};

}  // namespace app
