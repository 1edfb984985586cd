// Exports replace a file only with a whole new one: a program stopped while
// it writes a multi-page TIFF leaves the old file as it was, and an export
// that fails leaves the old file and no work file of its own behind.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "ProbeTest.h"

namespace fs = std::filesystem;

namespace {

using probetest::Capture;

struct ExportWhole : testing::Test {
  fs::path dir;
  const std::string old = std::string("II*\0", 4) + " an older picture, kept by the user";
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "export-whole-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    fs::permissions(dir, fs::perms::owner_all);
    fs::remove_all(dir);
  }
  std::string Run(const std::string& Text, int& Code) {
    std::ofstream(dir / "s.txt") << Text;
    return probetest::RunProbe(dir, "run s.txt", Code);
  }
  // The files of the folder whose names hold Part.
  std::vector<fs::path> FilesWith(const std::string& Part) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().filename().string().find(Part) != std::string::npos) out.push_back(e.path());
    return out;
  }
};

// Stopped by the system's stop signal while the frames of a multi-page TIFF
// are written over an existing TIFF: the old file is still there, byte for
// byte; what is left is a work file of another name, and the next export to
// the same name removes it and writes every page.
TEST_F(ExportWhole, AStoppedMultiPageTIFFExportLeavesTheOldFile) {
  constexpr int kPages = 60;
  // Small pages keep each frame quick while the export still takes a while.
  probetest::WritePagesPdf(dir / "many.pdf", kPages, 0, 20, 144, 144);
  std::ofstream(dir / "old.tif", std::ios::binary) << old;
  std::ofstream(dir / "s.txt") << "open many.pdf\nwait 1\nexport 1 old.tif\n";
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const std::string cmd = "cd '" + dir.string() + "' && exec env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_RUNTIME_DIR TMPDIR='" +
                            dir.string() + "' QT_QPA_PLATFORM=offscreen '" APPPROBE_EXE "' run s.txt >/dev/null 2>&1";
    execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // Stopped once the first frames are in the work file.
  bool midway = false;
  const auto start = std::chrono::steady_clock::now();
  while (!midway && std::chrono::steady_clock::now() - start < std::chrono::seconds(60)) {
    for (const fs::path& f : FilesWith("~tmp"))
      if (std::error_code ec; fs::file_size(f, ec) > 4096 && !ec) midway = true;
    if (waitpid(pid, nullptr, WNOHANG) == pid) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(midway) << "the export was not seen midway";
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  EXPECT_EQ(testsupport::ReadFile(dir / "old.tif"), old);
  // The work file left is named after the target, and is not it.
  const std::vector<fs::path> left = FilesWith("~tmp");
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].filename().string().rfind("old~", 0), 0u) << left[0];
  EXPECT_EQ(left[0].extension(), ".tif");

  int code = 0;
  const std::string out = Run("open many.pdf\nwait 1\nexport 1 old.tif\n", code);
  ASSERT_EQ(code, 0) << out;
  EXPECT_TRUE(FilesWith("~tmp").empty());
  if (testsupport::HaveTool("tiffinfo")) {
    const std::string info = Capture("tiffinfo '" + (dir / "old.tif").string() + "' 2>/dev/null", code);
    int pages = 0;
    for (size_t at = 0; (at = info.find("TIFF Directory at offset", at)) != std::string::npos; ++at) ++pages;
    EXPECT_EQ(pages, kPages);
    EXPECT_NE(info.find("Page Number: 59-60"), std::string::npos);
  }
}

// An export that cannot be put in place (its name is a folder, or its
// folder takes no new file) names the file, keeps what was there and
// leaves no work file; pictures, single- and multi-page TIFFs alike.
TEST_F(ExportWhole, AFailedExportKeepsTheOldFileAndLeavesNoWorkFile) {
  probetest::WritePagesPdf(dir / "one.pdf", 1, 0, 20, 144, 144);
  probetest::WritePagesPdf(dir / "two.pdf", 2, 0, 20, 144, 144);
  struct Case {
    const char* Source;
    const char* Target;  // in the folder "out"
    const char* Kept;    // the file there before, which stays
    bool Folder;         // Kept is a folder; else "out" is read only
  } cases[] = {
      {"one.pdf", "a.png", "a.png", true},         {"two.pdf", "m.tif", "m.tif", true},
      {"one.pdf", "s.jpg", "s.jpg", false},        {"two.pdf", "b.bmp", "b_00001.bmp", false},
      {"two.pdf", "t.tif", "t.tif", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Target);
    if (!c.Folder && geteuid() == 0) continue;  // root writes in any folder
    const fs::path out = dir / "out";
    fs::create_directory(out);
    const fs::path kept = out / c.Kept;
    if (c.Folder) fs::create_directory(kept);
    else std::ofstream(kept, std::ios::binary) << old;
    if (!c.Folder) fs::permissions(out, fs::perms::owner_read | fs::perms::owner_exec);
    int code = 0;
    const std::string text = Run(std::string("answer yes\nopen ") + c.Source + "\nwait 1\nexport 1 out/" + c.Target + "\n", code);
    fs::permissions(out, fs::perms::owner_all);
    ASSERT_EQ(code, 0) << text;
    EXPECT_NE(text.find("Cannot save"), std::string::npos) << text;
    if (c.Folder) EXPECT_TRUE(fs::is_directory(kept));
    else EXPECT_EQ(testsupport::ReadFile(kept), old);
    for (const auto& e : fs::directory_iterator(out))
      EXPECT_EQ(e.path().filename().string().find("~tmp"), std::string::npos) << e.path();
    fs::remove_all(out);
  }
}

}  // namespace
