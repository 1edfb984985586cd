// A private world for one test: a program folder with language files, and
// TEMP, HOME and the XDG folders in a temporary tree removed afterwards.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace testenv {

namespace fs = std::filesystem;

inline void WriteFile(const fs::path& P, const std::string& Bytes) {
  fs::create_directories(P.parent_path());
  std::ofstream(P, std::ios::binary) << Bytes;
}

struct World : testing::Test {
  fs::path root;
  fs::path program;  // the program folder

  void SetUp() override {
    // The system's temporary folder, taken before the tests change TEMP.
    static const fs::path base = fs::temp_directory_path();
    std::string tmpl = (base / "foundation-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root = tmpl;
    program = root / "prog" / "bin";
    fs::create_directories(program);
    fs::create_directories(root / "tmp");
    setenv("HOME", (root / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    setenv("TEMP", (root / "tmp").c_str(), 1);
    unsetenv("TMP");
    unsetenv("USERPROFILE");
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    setenv("LANG", "C.UTF-8", 1);
  }
  void TearDown() override {
    std::error_code ec;
    fs::permissions(root, fs::perms::owner_all, ec);
    fs::remove_all(root, ec);
  }
  std::string Exe() const { return (program / "velloria").string(); }
  void Language(const std::string& Code, const std::string& Body) {
    WriteFile(program / "NLS" / Code / (Code + "_Quillon.nls"), Body);
  }
};

}  // namespace testenv
