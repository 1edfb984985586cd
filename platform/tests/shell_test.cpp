// The shell verbs: programs started without a shell, every value one
// argument, files checked first. A fake xdg-open and xdg-email on PATH
// write the arguments they got, one per line.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/PlatShell.h"

namespace {

namespace fs = std::filesystem;

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) / ("plat_shell_" + std::to_string(::getpid()));
    fs::create_directories(dir_ / "bin");
    for (const char* name : {"xdg-open", "xdg-email"}) {
      const fs::path script = dir_ / "bin" / name;
      // The redirection covers the whole loop, so each run replaces the former record. The stream
      // is a temporary that closes at the end of the statement, so the script is complete before
      // it is made executable.
      std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" << (dir_ / name).string()
                            << ".args\"\n";
      fs::permissions(script, fs::perms::owner_all);
    }
    oldPath_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    oldDir_ = fs::current_path();
    ::setenv("PATH", ((dir_ / "bin").string() + ":" + oldPath_).c_str(), 1);
  }
  void TearDown() override {
    ::setenv("PATH", oldPath_.c_str(), 1);
    // Some tests move into dir_, so the process leaves it before the folder is deleted.
    fs::current_path(oldDir_);
    fs::remove_all(dir_);
  }
  // If the helper never ran there is no record, nothing is copied and the result is empty. The
  // refusal tests rely on that.
  std::string Args(const char* Name) {
    std::ifstream in(dir_ / (std::string(Name) + ".args"));
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string File(const std::string& Name) {
    const fs::path p = dir_ / Name;
    std::ofstream(p) << "%PDF-1.4\n";
    return p.string();
  }
  fs::path dir_, oldDir_;
  std::string oldPath_;
};

TEST_F(ShellTest, OpenHandsTheAbsolutePathAsOneArgument) {
  // Blanks, quotes and shell syntax stay part of the one name.
  const std::string file = File("a b; $(touch x) 'q'.pdf");
  ::chdir(dir_.c_str());
  // Starting at -1 shows that the 0 expected below was really stored by the call.
  int code = -1;
  std::string error;
  ASSERT_TRUE(plat::ShellOpenFile("a b; $(touch x) 'q'.pdf", &error, true, &code)) << error;
  EXPECT_EQ(code, 0);
  // The relative name went in and the full path comes out on a single line; splitting at the
  // blanks or the semicolon would give several.
  EXPECT_EQ(Args("xdg-open"), file + "\n");
  // The working directory is dir_, so a shell expanding $(touch x) would have left the file x
  // here.
  EXPECT_FALSE(fs::exists(dir_ / "x"));
}

TEST_F(ShellTest, OpenRefusesWhatIsNoRegularFile) {
  // A missing file, a folder and an empty name.
  const std::string cases[] = {(dir_ / "missing.pdf").string(), dir_.string(), ""};
  for (const std::string& c : cases) {
    SCOPED_TRACE(c);
    std::string error;
    EXPECT_FALSE(plat::ShellOpenFile(c, &error, true));
    EXPECT_FALSE(error.empty());
  }
  EXPECT_EQ(Args("xdg-open"), "");
}

TEST_F(ShellTest, OptionLikeFileNameIsNotAnOption) {
  File("-h.pdf");
  ::chdir(dir_.c_str());
  ASSERT_TRUE(plat::ShellOpenFile("-h.pdf", nullptr, true));
  // Made absolute, the name begins with a slash instead of a dash, so the helper can't take it for
  // its -h option.
  EXPECT_EQ(Args("xdg-open"), (dir_ / "-h.pdf").string() + "\n");
}

TEST_F(ShellTest, MailCarriesRecipientsSubjectBodyAndAttachment) {
  const std::string file = File("report.pdf");
  plat::TMailMessage m;
  m.To = {"ann@example.org", "Bob <bob@example.org>"};
  m.CC = {"cc@example.org"};
  m.BCC = {"bcc@example.org"};
  // The line break must not start a header of its own. CR and LF each become a blank, hence the
  // two blanks after "Report" in the expected text.
  m.Subject = "Report\r\nBcc: evil@example.org";
  m.Body = "Line one\nLine two";
  m.Attachments = {file};
  std::string error;
  int code = -1;
  ASSERT_TRUE(plat::ShellMailFile(m, &error, true, &code)) << error;
  EXPECT_EQ(code, 0);
  // Options come first and recipients last. The body keeps its line break and so fills two lines
  // of the record, though it is one argument.
  EXPECT_EQ(Args("xdg-email"), "--utf8\n--cc\ncc@example.org\n--bcc\nbcc@example.org\n--subject\nReport  Bcc: "
                               "evil@example.org\n--body\nLine one\nLine two\n--attach\n" +
                                   file + "\nann@example.org\nBob <bob@example.org>\n");
}

TEST_F(ShellTest, MailRefusesOptionLikeAddressesAndMissingAttachments) {
  struct Case {
    const char* Label;
    // Initialised in the order To, CC, BCC, Subject, Body, Attachments.
    plat::TMailMessage Message;
  } cases[] = {
      {"option as recipient", {{"--attach=/etc/passwd"}, {}, {}, "", "", {}}},
      {"line break in an address", {{"a@b\nBcc: c@d"}, {}, {}, "", "", {}}},
      {"option as copy", {{"a@b"}, {"-x"}, {}, "", "", {}}},
      {"missing attachment", {{"a@b"}, {}, {}, "", "", {(dir_ / "none.pdf").string()}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    std::string error;
    EXPECT_FALSE(plat::ShellMailFile(c.Message, &error, true));
    EXPECT_FALSE(error.empty());
  }
  // Checked after all the cases: a refusal must come before the helper is started, not after.
  EXPECT_EQ(Args("xdg-email"), "");
}

TEST_F(ShellTest, MissingHelperIsAnError) {
  ::setenv("PATH", "/nonexistent", 1);
  std::string error;
  EXPECT_FALSE(plat::SpawnProgram({"xdg-open", "/tmp"}, true, nullptr, &error));
  // The message has to name the program that couldn't be found.
  EXPECT_NE(error.find("xdg-open"), std::string::npos);
}

}  // namespace
