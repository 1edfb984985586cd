// A save or export whose file cannot be written whole (a full disk; here
// the system's limit on the size of a file the editor writes, which fails
// a write the same way without root or a file system of its own): the
// message names the file the user chose, its folder and the system's
// reason, the file that was there stays, and no work file is left.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "ProbeTest.h"

namespace fs = std::filesystem;

namespace {

struct SaveWriteFailure : testing::Test {
  fs::path dir;
  const std::string old = "the file that was here";
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "save-write-failure-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
  }
  void TearDown() override { fs::remove_all(dir); }

  // appprobe runs Script with no file it writes allowed past Limit bytes
  // (0: no limit); a write past it fails with EFBIG, as the signal the
  // system would send is ignored. Returns the standard output.
  std::string Run(const std::string& Script, rlim_t Limit, int& Code) {
    std::ofstream(dir / "s.txt") << Script;
    int out[2];
    if (pipe(out) != 0) return "";
    const pid_t pid = fork();
    if (pid == 0) {
      if (Limit > 0) {
        const rlimit limit{Limit, Limit};
        setrlimit(RLIMIT_FSIZE, &limit);
        signal(SIGXFSZ, SIG_IGN);
      }
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      const std::string cmd = "cd '" + dir.string() +
                              "' && exec env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_RUNTIME_DIR TMPDIR='" +
                              dir.string() + "' QT_QPA_PLATFORM=offscreen '" APPPROBE_EXE "' run s.txt 2>/dev/null";
      execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR);)
      if (n > 0) text.append(buf, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    Code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return text;
  }

  // Pages of about PageBytes of content each, so that a saved row passes the
  // 1 MB its writer gathers before each write.
  void WriteBigPages(const fs::path& Path, int Pages, size_t PageBytes) {
    std::vector<std::string> body{"<< /Type /Catalog /Pages 2 0 R >>"};
    std::string kids;
    for (int i = 0; i < Pages; ++i) kids += std::to_string(3 + 2 * i) + " 0 R ";
    body.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(Pages) + " >>");
    for (int i = 0; i < Pages; ++i) {
      body.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 144 144] /Contents " + std::to_string(4 + 2 * i) +
                     " 0 R >>");
      std::string content = "0 0 1 rg " + std::to_string(10 + i * 20) + " 10 20 20 re f\n";
      while (content.size() < PageBytes) content += "% filler that a reader passes over, line after line\n";
      body.push_back(testsupport::StreamObject("", content));
    }
    std::ofstream(Path, std::ios::binary) << testsupport::AssemblePDF(body);
  }
};

TEST_F(SaveWriteFailure, NamesTheFileTheFolderAndTheReasonAndKeepsTheOldFile) {
  WriteBigPages(dir / "one.pdf", 1, 200 << 10);
  WriteBigPages(dir / "big.pdf", 4, 400 << 10);
  probetest::WritePagesPdf(dir / "two.pdf", 2, 0, 20, 144, 144);
  int code = 0;
  // The whole row's size, to fail it where its last part is written.
  std::string text = Run("open big.pdf\nwait 1\nsave 1 whole.pdf\n", 0, code);
  ASSERT_EQ(code, 0) << text;
  const auto whole = static_cast<rlim_t>(fs::file_size(dir / "whole.pdf"));
  ASSERT_GT(whole, rlim_t{1} << 20);
  struct Case {
    const char* Source;
    const char* Command;  // "save" or "export"
    const char* Target;
    rlim_t Limit;
  } cases[] = {
      {"one.pdf", "save", "a.pdf", 100 << 10},     // the one page's document
      {"big.pdf", "save", "b.pdf", 100 << 10},     // the row's first megabyte
      {"big.pdf", "save", "c.pdf", whole - 4096},  // the last part, after the writer ended
      {"two.pdf", "export", "d.tif", 1 << 10},     // a multi-page TIFF
      {"one.pdf", "export", "e.bmp", 1 << 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Target);
    std::ofstream(dir / c.Target, std::ios::binary) << old;
    text = Run(std::string("answer yes\nopen ") + c.Source + "\nwait 1\n" + c.Command + " 1 " + c.Target + "\n",
               c.Limit, code);
    ASSERT_EQ(code, 0) << text;
    const nlohmann::json dump = probetest::LastDump(text);
    ASSERT_TRUE(dump.is_object()) << text;
    ASSERT_EQ(dump["errors"].size(), 1u) << text;
    EXPECT_EQ(dump["errors"][0], "Cannot save \"" + std::string(c.Target) + "\" in the folder \"" + dir.string() +
                                     "\": " + std::strerror(EFBIG) + ".");
    EXPECT_EQ(testsupport::ReadFile(dir / c.Target), old);
    for (const auto& e : fs::directory_iterator(dir))
      EXPECT_EQ(e.path().filename().string().find("~"), std::string::npos) << e.path();
  }
}

}  // namespace
