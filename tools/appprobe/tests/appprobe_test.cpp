// The harness against the real editor: the window's picture at its designed
// size, the options that wait for later work, and scripts.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

struct Result {
  // Remains -1 when the shell could not be started, and is set to -1 when it did not exit
  // normally, so a crash never looks like an expected status.
  int code = -1;
  std::string out;
};

// Runs the harness with its own HOME and XDG folders under Dir; DataHome,
// when given, is the data folder it starts with instead.
Result Probe(const fs::path& Dir, const std::string& Args, const fs::path& DataHome = {}) {
  // env handles its -u options before the assignments, so a DataHome given here survives the
  // unsetting of the caller's value. Paths go between single quotes and must not contain one.
  const std::string data = DataHome.empty() ? std::string() : " XDG_DATA_HOME='" + DataHome.string() + "'";
  // TMPDIR puts the folder appprobe makes for itself inside Dir, where a test can see whether it
  // was removed. Errors are merged into the output, so tests can look for messages there.
  const std::string cmd = "env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_RUNTIME_DIR TMPDIR='" + Dir.string() + "'" +
                          data + " QT_QPA_PLATFORM=offscreen '" APPPROBE_EXE "' " + Args + " 2>&1";
  Result r;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  std::array<char, 4096> buf;
  // Reads to the end of the output before pclose, so the child is never cut off while it still
  // writes.
  for (size_t n; (n = fread(buf.data(), 1, buf.size(), p)) > 0;) r.out.append(buf.data(), n);
  const int status = pclose(p);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// Each test gets a new folder, so pictures and scripts of one test cannot be mistaken for those of
// another.
struct AppProbe : testing::Test {
  fs::path dir;
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "appprobe-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
  }
  void TearDown() override { fs::remove_all(dir); }
};

// Reads four bytes from at, so the caller must make sure that they exist. The casts keep bytes
// above 0x7F from being sign-extended. The bytes 00 00 02 DA give 2 * 256 + 218 = 730.
uint32_t BigEndian(const std::string& s, size_t at) {
  return (uint8_t(s[at]) << 24) | (uint8_t(s[at + 1]) << 16) | (uint8_t(s[at + 2]) << 8) | uint8_t(s[at + 3]);
}

TEST_F(AppProbe, ShotWritesTheMainWindowAtItsDesignedSize) {
  const fs::path png = dir / "main.png";
  const Result r = Probe(dir, "shot '" + png.string() + "'");
  ASSERT_EQ(r.code, 0) << r.out;
  // Compares the whole output, standard error included, so even a stray warning fails the test.
  EXPECT_EQ(r.out, "{\"windows\": [{\"title\": \"Velloria\", \"width\": 730, \"height\": 556}]}\n");
  std::ifstream in(png, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A PNG starts with an 8-byte signature, then the length and type of the IHDR chunk, which puts
  // the width at offset 16 and the height at 20. The height ends at byte 23, hence the size check.
  ASSERT_GT(bytes.size(), 24u);
  EXPECT_EQ(bytes.substr(1, 3), "PNG");
  EXPECT_EQ(BigEndian(bytes, 16), 730u);
  EXPECT_EQ(BigEndian(bytes, 20), 556u);
  // The harness leaves no folder of its own behind.
  int left = 0;
  // Counts every entry but the picture, so a leftover appprobe folder would show up here.
  for (const auto& e : fs::directory_iterator(dir)) left += e.path() != png;
  EXPECT_EQ(left, 0);
}

TEST_F(AppProbe, ShotTakesASizeButNeverBelowTheMinimum) {
  const Result r = Probe(dir, "shot '" + (dir / "s.png").string() + "' --size 500x300");
  ASSERT_EQ(r.code, 0) << r.out;
  // Both requested sides lie below the minimum, so each is raised: 500 to 700 and 300 to 430.
  EXPECT_NE(r.out.find("\"width\": 700, \"height\": 430"), std::string::npos) << r.out;
}

TEST_F(AppProbe, AnEditorShotWithoutThatPageFails) {
  // No file is opened, so there is no row 1 whose page the editor could show.
  const Result r = Probe(dir, "shot x.png --edit 1 1");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("no such row"), std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists(dir / "x.png"));
}

TEST_F(AppProbe, ScriptsSwitchTheLanguageAndDumpTheWorkspaceAfterEachLine) {
  const fs::path script = dir / "s.txt";
  std::ofstream(script) << "# switch and look\ndump\nlang DE\ndump\nquit\n";
  const Result r = Probe(dir, "run '" + script.string() + "'");
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("{\"rows\": [], \"errors\": [], \"temp\": [], \"tempBytes\": 0, \"seconds\": {\"2\": "), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\"3\": "), std::string::npos) << r.out;
}

// The report of unreadable favourites comes while the program starts: a
// script takes it (grabbed by a "boxshot" before its first command) and
// goes on, and a shot is the box itself.
TEST_F(AppProbe, TheBoxShownAtTheStartIsAnsweredAndGrabbed) {
  const fs::path data = dir / "data", objects = data / "Quillon" / "Objects";
  fs::create_directories(objects);
  // The length is passed explicitly because the first byte is zero; without it the string would
  // end there and the file would be empty.
  std::ofstream(objects / "Cut.Text.pconfig", std::ios::binary) << std::string("\x00\x01\x03", 3);
  const fs::path script = dir / "s.txt", start = dir / "start.png", shot = dir / "shot.png";
  std::ofstream(script) << "boxshot \"" << start.string() << "\"\ndump\n";
  Result r = Probe(dir, "run '" + script.string() + "'", data);
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("\"warnings\": [\"These favourites could not be read:\\u000aCut.Text.pconfig\"]"),
            std::string::npos)
      << r.out;
  // The unreadable file is still in the data folder, so the same box comes up again in this second
  // run.
  r = Probe(dir, "shot '" + shot.string() + "'", data);
  ASSERT_EQ(r.code, 0) << r.out;
  const std::string key = "{\"title\": \"Warning\", \"width\": ";
  const size_t box = r.out.find(key);
  ASSERT_NE(box, std::string::npos) << r.out;
  // Cuts out the digits between the key and the next comma. The box is compared with the width
  // appprobe reports, not with a fixed number.
  const std::string width = r.out.substr(box + key.size(), r.out.find(',', box + key.size()) - box - key.size());
  // Both pictures are the box, not the main window.
  for (const fs::path& png : {start, shot}) {
    SCOPED_TRACE(png.string());
    std::ifstream in(png, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 24u);
    EXPECT_EQ(std::to_string(BigEndian(bytes, 16)), width);
  }
}

// Status 1 means that a script line failed, while main returns 2 for a missing or unknown
// subcommand. The message names the line and the command.
TEST_F(AppProbe, AFailingScriptLineStopsWithStatus1) {
  const fs::path script = dir / "s.txt";
  std::ofstream(script) << "lang XX\ndump\n";
  const Result r = Probe(dir, "run '" + script.string() + "'");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("line 1: lang: XX not applied"), std::string::npos) << r.out;
}

}  // namespace

namespace {

// The leading space in the message box's title is part of the expected caption. The search
// includes both quotes, so a longer or shorter title does not match.
TEST_F(AppProbe, ShotOfTheMessageBoxAndTheSettingsDialog) {
  const struct {
    const char* Dialog;
    const char* Title;
    uint32_t W, H;
  } cases[] = {{"message", " Velloria", 446, 185}, {"settings", "Document Settings and Preferences", 364, 449}};
  for (const auto& c : cases) {
    const fs::path png = dir / (std::string(c.Dialog) + ".png");
    const Result r = Probe(dir, "shot '" + png.string() + "' --dialog " + c.Dialog);
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find(std::string("{\"title\": \"") + c.Title + "\""), std::string::npos) << r.out;
    std::ifstream in(png, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 24u);
    EXPECT_EQ(BigEndian(bytes, 16), c.W);
    EXPECT_EQ(BigEndian(bytes, 20), c.H);
  }
  // An unknown dialog name has to end in a failure, not in a picture of some other window.
  EXPECT_NE(Probe(dir, "shot x.png --dialog other").code, 0);
}

}  // namespace

// The file has a PDF name but plain text inside, so opening it brings up the error box. Grabbing
// that box counts as success, hence status 0.
TEST_F(AppProbe, AShotOfAFileThatCannotOpenGrabsTheErrorBoxAndEnds) {
  const fs::path bad = dir / "broken.pdf", png = dir / "box.png";
  std::ofstream(bad) << "not a document";
  const Result r = Probe(dir, "shot '" + png.string() + "' --open '" + bad.string() + "'");
  ASSERT_EQ(r.code, 0) << r.out;
  const std::string key = "{\"title\": \"Error\", \"width\": ";
  const size_t box = r.out.find(key);
  ASSERT_NE(box, std::string::npos) << r.out;
  // The picture is the box, not the main window.
  std::ifstream in(png, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), 24u);
  // As for the warning box, the picture's width must equal the width reported next to the title
  // "Error".
  EXPECT_EQ(std::to_string(BigEndian(bytes, 16)), r.out.substr(box + key.size(), r.out.find(',', box + key.size()) - box - key.size()));
}
