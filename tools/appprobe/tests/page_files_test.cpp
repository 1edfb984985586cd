// The row's page files, as users and their machines treat them: what an
// editor that was killed leaves behind and the next start sweeps, a start
// without a temporary folder, page files a cleaner of the temporary folder
// took, and saves to a file through symbolic links.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "ProbeTest.h"

extern char** environ;

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

using probetest::Capture;
using probetest::PageSquares;

struct PageFiles : testing::Test {
  fs::path dir;
  std::vector<pid_t> editors;
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "page-files-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
    // Page i carries a small square at x = 10 + 100 i.
    probetest::WritePagesPdf(dir / "four.pdf", 4, 10, 10);
    fs::create_directories(dir / "tmp");
  }
  void TearDown() override {
    for (pid_t pid : editors) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    fs::remove_all(dir);
  }
  // appprobe run of Script in dir with the temporary folder dir/tmp (TMPDIR)
  // and the variables Env ("NAME=VALUE ..."), the last workspace state read.
  json Run(const std::string& Script, std::string& Out, const std::string& Env = "",
           const std::string& Options = "") {
    std::ofstream(dir / "s.txt") << Script;
    int code = 0;
    Out = Capture("cd '" + dir.string() +
                      "' && env -u TEMP -u TMP -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_RUNTIME_DIR "
                      "-u XDG_CACHE_HOME TMPDIR='" +
                      (dir / "tmp").string() + "' " + Env + " QT_QPA_PLATFORM=offscreen '" APPPROBE_EXE
                      "' run s.txt " + Options + " 2>&1",
                  code);
    EXPECT_EQ(code, 0) << Out;
    return probetest::LastDump(Out);
  }
  // The editor started on File in the background, offscreen, with dir/tmp
  // as its temporary folder; its process id once its page-file folder is
  // there.
  pid_t StartEditor(const fs::path& File) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string v = *e;
      const std::string name = v.substr(0, v.find('='));
      if (name == "TEMP" || name == "TMP" || name == "TMPDIR" || name == "HOME" || name.rfind("XDG_", 0) == 0 ||
          name == "QT_QPA_PLATFORM")
        continue;
      env.push_back(v);
    }
    for (const std::string& v : {"TMPDIR=" + (dir / "tmp").string(), "HOME=" + (dir / "home").string(),
                                 std::string("QT_QPA_PLATFORM=offscreen"), std::string("QT_FONT_DPI=96")})
      env.push_back(v);
    std::vector<char*> envp;
    for (std::string& v : env) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string exe = VELLORIA_EXE, file = File.string();
    char* argv[] = {exe.data(), file.data(), nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (spawned != 0) return 0;
    editors.push_back(pid);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(Folder(pid)) && std::chrono::steady_clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return fs::exists(Folder(pid)) ? pid : 0;
  }
  fs::path Folder(pid_t Pid) const { return dir / "tmp" / "Quillon" / std::to_string(Pid); }
  // The folders in dir/tmp/Quillon.
  std::vector<std::string> Folders() const {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir / "tmp" / "Quillon", ec)) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }
};

// An editor killed while it opens a long document leaves its folder; the
// next editor's start removes it, and keeps the folder of the editor still
// running, which a third start (and its quit) leaves alone too.
TEST_F(PageFiles, AKilledEditorsFolderGoesAtTheNextStartAndARunningOnesStays) {
  probetest::WritePagesPdf(dir / "long.pdf", 300, 10, 10);
  const pid_t killed = StartEditor(dir / "long.pdf");
  ASSERT_NE(killed, 0);
  kill(killed, SIGKILL);
  waitpid(killed, nullptr, 0);
  editors.clear();
  ASSERT_TRUE(fs::exists(Folder(killed)));

  const pid_t running = StartEditor(dir / "four.pdf");
  ASSERT_NE(running, 0);
  EXPECT_FALSE(fs::exists(Folder(killed)));

  std::string out;
  Run("open four.pdf\nwait 1\nquit\n", out);
  EXPECT_EQ(Folders(), std::vector<std::string>{std::to_string(running)}) << out;
}

// A temporary folder that cannot be made (its path runs through a file):
// the start says why and that the pages stay in memory, and goes on whole:
// captions count the pages, and the row saves, saves as a new file and is
// written as pictures, every page, with nothing written anywhere else.
TEST_F(PageFiles, WithoutATemporaryFolderThePagesStayInMemoryAndEverySaveWorks) {
  std::ofstream(dir / "afile") << "x";
  std::string out;
  const json dump = Run(
      "boxcaptions\nopen four.pdf\nwait 1\ndump\nselect 1 2\nrotate right\nsave 1\nexport 1 pic.png\n"
      "export 1 copy.pdf\n",
      out, "TEMP='" + (dir / "afile").string() + "'", "--page-budget 0");
  ASSERT_TRUE(dump.is_object()) << out;
  ASSERT_EQ(dump["warnings"].size(), 1u) << out;
  const std::string warning = dump["warnings"][0];
  EXPECT_EQ(warning.rfind("Error setting temporary folder to: \"" + (dir / "afile").string() + "/Quillon/", 0), 0u)
      << warning;
  EXPECT_NE(warning.find(std::strerror(ENOTDIR)), std::string::npos) << warning;
  EXPECT_NE(warning.find("The pages are kept in memory."), std::string::npos) << warning;
  EXPECT_NE(out.find("\"caption\": \"four.pdf (4 pages)\""), std::string::npos) << out;
  EXPECT_EQ(dump["errors"], json::array()) << out;
  const std::vector<std::string> saved = {"10", "110@90", "210", "310"};
  EXPECT_EQ(PageSquares(dir / "four.pdf"), saved);
  EXPECT_EQ(PageSquares(dir / "copy.pdf"), saved);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(fs::exists(dir / ("pic_0000" + std::to_string(i) + ".png"))) << i;
  // Nothing went to the system's temporary folder or beside the files.
  EXPECT_TRUE(fs::is_empty(dir / "tmp"));
  for (const auto& e : fs::recursive_directory_iterator(dir))
    EXPECT_EQ(e.path().filename().string().find("~"), std::string::npos) << e.path();
}

// Page files a cleaner of the temporary folder removed or cut short are
// read again from the file the row read, while it is unchanged: the rotate
// and the save then work as if nothing had happened. Once the file changed
// (another row saved it), the pages that cannot be read again are named,
// and nothing is turned or written.
TEST_F(PageFiles, LostPageFilesAreReadAgainFromAnUnchangedFileOrNamed) {
  const struct {
    const char* why;
    const char* steps;
    std::vector<std::string> saved;  // four.pdf afterwards
  } cases[] = {
      {"removed, then the row saved", "tempclean remove 1 2 3\nselect 1 1\nrotate right\nsave 1\n",
       {"10@90", "110", "210", "310"}},
      {"cut short, then that page turned", "tempclean truncate 1 2\nselect 1 2\nrotate right\nsave 1\n",
       {"10", "110@90", "210", "310"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    probetest::WritePagesPdf(dir / "four.pdf", 4, 10, 10);
    std::string out;
    const json dump = Run(std::string("open four.pdf\nwait 1\n") + c.steps, out, "", "--page-budget 0");
    EXPECT_EQ(dump["errors"], json::array()) << out;
    EXPECT_EQ(PageSquares(dir / "four.pdf"), c.saved) << out;
  }

  probetest::WritePagesPdf(dir / "four.pdf", 4, 10, 10);
  std::string out;
  const json dump = Run(
      "open four.pdf\nwait 1\nopen four.pdf\nwait 2\nselect 1 1\nrotate right\nsave 1\n"
      "tempclean remove 2 3\nselect 2 3\nrotate right\nexport 2 copy.pdf\n",
      out, "", "--page-budget 0");
  ASSERT_EQ(dump["errors"].size(), 2u) << out;
  const std::string folder = (dir / "tmp" / "Quillon").string() + "/";
  for (const json& e : dump["errors"]) {
    const std::string text = e;
    EXPECT_EQ(text.rfind("The page 3 of \"four.pdf\" can no longer be read: its file in the temporary folder \"" +
                             folder,
                         0),
              0u)
        << text;
    EXPECT_NE(text.find("was removed or cut short, and the file \"four.pdf\" was changed since it was opened."),
              std::string::npos)
        << text;
  }
  EXPECT_EQ(dump["rows"][1]["modified"], false);
  EXPECT_FALSE(fs::exists(dir / "copy.pdf"));
  EXPECT_EQ(PageSquares(dir / "four.pdf"), (std::vector<std::string>{"10@90", "110", "210", "310"}));
}

// A save to a symbolic link writes the file it leads to, as other editors
// do: the link stays a link. So for the row's own save, for Save As onto a
// link, through a chain of links and to a link whose file is not there
// yet; links that go round are refused with the system's reason.
TEST_F(PageFiles, SavesThroughLinksWriteTheFileTheyLeadTo) {
  const struct {
    const char* why;
    std::vector<std::pair<std::string, std::string>> links;  // link, what it names
    const char* steps;
    const char* written;  // the file that holds the pages afterwards
  } cases[] = {
      {"the row's own file", {{"doc.pdf", "target.pdf"}}, "open doc.pdf\nwait 1\nselect 1 1\nrotate right\nsave 1\n",
       "target.pdf"},
      {"a chain of links", {{"doc.pdf", "mid.pdf"}, {"mid.pdf", "sub/target.pdf"}},
       "open doc.pdf\nwait 1\nselect 1 1\nrotate right\nsave 1\n", "sub/target.pdf"},
      {"Save As onto a link", {{"out.pdf", "sub/target.pdf"}},
       "open four.pdf\nwait 1\nselect 1 1\nrotate right\nexport 1 out.pdf\n", "sub/target.pdf"},
      {"a link to no file yet", {{"out.pdf", "sub/new.pdf"}},
       "open four.pdf\nwait 1\nselect 1 1\nrotate right\nexport 1 out.pdf\n", "sub/new.pdf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    fs::remove_all(dir / "sub");
    for (const char* f : {"doc.pdf", "mid.pdf", "out.pdf", "target.pdf"}) fs::remove(dir / f);
    fs::create_directories(dir / "sub");
    probetest::WritePagesPdf(dir / "four.pdf", 4, 10, 10);
    probetest::WritePagesPdf(dir / "target.pdf", 4, 10, 10);
    probetest::WritePagesPdf(dir / "sub" / "target.pdf", 4, 10, 10);
    for (const auto& [link, to] : c.links) fs::create_symlink(to, dir / link);
    std::string out;
    const json dump = Run(c.steps, out);
    EXPECT_EQ(dump["errors"], json::array()) << out;
    for (const auto& [link, to] : c.links) {
      EXPECT_TRUE(fs::is_symlink(dir / link)) << link;
      EXPECT_EQ(fs::read_symlink(dir / link), to);
    }
    EXPECT_EQ(PageSquares(dir / c.written), (std::vector<std::string>{"10@90", "110", "210", "310"})) << out;
    // No twin left beside the file written.
    for (const auto& e : fs::recursive_directory_iterator(dir))
      EXPECT_EQ(e.path().filename().string().find("~tmp"), std::string::npos) << e.path();
  }

  fs::create_symlink("loop.pdf", dir / "loop.pdf");
  std::string out;
  const json dump = Run("open four.pdf\nwait 1\nexport 1 loop.pdf\n", out);
  ASSERT_EQ(dump["errors"].size(), 1u) << out;
  EXPECT_EQ(dump["errors"][0], "Cannot save \"loop.pdf\" in the folder \"" + dir.string() + "\": " +
                                   std::strerror(ELOOP) + ".");
  EXPECT_TRUE(fs::is_symlink(dir / "loop.pdf"));
}

}  // namespace
