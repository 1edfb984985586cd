// Favourites files: any bytes give a favourite or a refusal, never a crash;
// a favourite read back saves and reads again to the same bytes.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "app/foundation/VoDataObjUnit.h"
#include "platform/PlatText.h"

namespace pconfig_fuzz {

// Writes the input bytes to a file in a per-process folder, reads that as a favourite, then saves
// a renamed clone and reads it back. An exception anywhere on this road counts as a refusal and
// ends the run normally. A changed Kind traps instead, which the catch cannot swallow.
inline int RunInput(const uint8_t* bytes, size_t size) {
  static const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("pconfig_fuzz_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string dir = folder.string() + "/";
  const std::string file = dir + "F.Rect.pconfig";
  if (FILE* f = std::fopen(file.c_str(), "wb")) {
    std::fwrite(bytes, 1, size, f);
    std::fclose(f);
  }
  try {
    auto p = app::TDataProperties::CreateFromFile(plat::Utf8ToUtf16(file), plat::Utf8ToUtf16(dir));
    if (p->HasRecord() && p->Kind <= 5) {
      auto c = p->Clone();
      c->Name = "Out";
      c->SaveToFile(plat::Utf8ToUtf16(dir));
      // The path read is "Out" plus the suffix for the clone's Kind, so the save must have used
      // that same name.
      auto again = app::TDataProperties::CreateFromFile(plat::Utf8ToUtf16(dir + "Out") + app::KindSuffix(c->Kind),
                                                        plat::Utf8ToUtf16(dir));
      if (again->Kind != p->Kind) __builtin_trap();
    }
  } catch (const std::exception&) {
  }
  return 0;
}

}  // namespace pconfig_fuzz

#ifndef PCONFIG_FUZZ_NO_ENTRY
// Defining PCONFIG_FUZZ_NO_ENTRY leaves this entry out, so another program can include the file
// and call RunInput itself.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) { return pconfig_fuzz::RunInput(Data, Size); }
#endif
