// Where the pointer's actions land, through the harness: a page dragged into
// the gap between two pages, and, under a window manager, menus and boxes
// after the windows are maximised, restored and moved.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "ProbeTest.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

using probetest::Capture;

struct PointerPlace : testing::Test {
  fs::path dir;
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "pointer-place-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
    probetest::WritePagesPdf(dir / "four.pdf", 4, 10, 100);  // squares at 10, 110, 210, 310
    probetest::WritePagesPdf(dir / "two.pdf", 2, 55, 100);   // squares at 55, 155
  }
  void TearDown() override { fs::remove_all(dir); }
  // The square positions of a saved file's pages, in page order.
  std::vector<int> Squares(const std::string& File) {
    int code = 0;
    const std::string qdf = Capture("qpdf --qdf --object-streams=disable '" + (dir / File).string() + "' -", code);
    std::vector<int> out;
    for (size_t at = 0; (at = qdf.find("rg ", at)) != std::string::npos; at += 3) out.push_back(atoi(qdf.c_str() + at + 3));
    return out;
  }
  // The JSON lines of the output that hold Key.
  static std::vector<json> Lines(const std::string& Out, const std::string& Key) {
    std::vector<json> out;
    std::istringstream in(Out);
    for (std::string line; std::getline(in, line);) {
      if (line.empty() || line[0] != '{') continue;
      json j = json::parse(line, nullptr, false);
      if (!j.is_discarded() && j.contains(Key)) out.push_back(j);
    }
    return out;
  }
};

TEST_F(PointerPlace, AReleaseInTheGapBetweenPagesDropsThereAndLeavesNoMarker) {
  std::ofstream(dir / "s.txt") << "open four.pdf\nopen two.pdf\nwait 2\n"
                                  "select 2 1\nmovegap 1 2\n"  // 55 goes after 110
                                  "select 1 1\nmovegap 1 1\n"  // 10 beside itself: nothing
                                  "save 1 a.pdf\nsave 2 b.pdf\n";
  int code = 0;
  const std::string out = probetest::RunProbe(dir, "run s.txt", code);
  ASSERT_EQ(code, 0) << out;
  const auto markers = Lines(out, "marker");
  ASSERT_EQ(markers.size(), 2u) << out;
  for (const json& m : markers) EXPECT_FALSE(m["marker"].get<bool>()) << out;
  EXPECT_EQ(Squares("a.pdf"), (std::vector<int>{10, 110, 55, 210, 310}));
  EXPECT_EQ(Squares("b.pdf"), (std::vector<int>{155}));
}

// Runs the harness on the X display of a virtual screen of its own with a
// window manager; empty when one of the programs is missing. The screen's
// display number is the server's own pick, so tests run side by side never
// share a display (and so never a window manager).
std::string RunUnderWindowManager(const fs::path& Dir, int& Code) {
  for (const char* tool : {"Xvfb", "openbox", "xdotool", "xprop"})
    if (std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) != 0) return "";
  // The harness starts once the window manager has taken the screen, which
  // on a loaded machine may take a while. The window manager keeps its
  // settings and log in the test's folder, not in the shared home; when it
  // ends before the harness does, its status and log are printed.
  std::ofstream(Dir / "wm.sh") << "mkdir -p wm\n"
                                  "HOME=\"$PWD/wm\" XDG_CONFIG_HOME=\"$PWD/wm/config\" XDG_CACHE_HOME=\"$PWD/wm/cache\" "
                                  "openbox --sm-disable >wm/out.log 2>&1 &\nwm=$!\n"
                                  "ended() { wait $wm; echo \"openbox ended $1 with status $?:\"; cat wm/out.log; }\n"
                                  "for i in $(seq 600); do\n"
                                  "  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break\n"
                                  "  kill -0 $wm 2>/dev/null || { ended 'before taking the screen'; exit 3; }\n"
                                  "  sleep 0.2\ndone\n"
                                  "QT_QPA_PLATFORM=xcb '" APPPROBE_EXE "' run s.txt\nrc=$?\n"
                                  "if kill -0 $wm 2>/dev/null; then kill $wm; else ended 'before the harness'; rc=3; fi\n"
                                  "exit $rc\n";
  return Capture("cd '" + Dir.string() + "' && env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_RUNTIME_DIR TMPDIR='" +
                     Dir.string() + "' timeout 540 '" XVFB_DISPLAY_SH "' 1280x1024x24 sh wm.sh 2>&1",
                 Code);
}

std::vector<int> Ints(const json& J) { return J.get<std::vector<int>>(); }

TEST_F(PointerPlace, MenusAndBoxesFollowTheWindowAfterMaximiseRestoreAndAWindowManagerMove) {
  std::ofstream(dir / "s.txt") << "open four.pdf\nwait 1\n"
                                  "pagemenu 1 4\nhelpmenu\n"
                                  "maxbutton\nhelpmenu\nboxplace\nselect 1 2\ndelete\n"
                                  "maxbutton\nhelpmenu\n"
                                  "wmmove 40 30\nhelpmenu\nboxplace\nselect 1 1\ndelete\n"
                                  "editorplace 1 1 max max move 60 50\n";
  int code = 0;
  const std::string out = RunUnderWindowManager(dir, code);
  if (out.empty()) GTEST_SKIP() << "Xvfb, openbox, xdotool or xprop is missing: no window manager to test under";
  ASSERT_EQ(code, 0) << out;
  // The page menu opens at the pointer.
  const auto menus = Lines(out, "menu");
  ASSERT_EQ(menus.size(), 5u) << out;
  EXPECT_EQ(menus[0]["menu"], "page");
  EXPECT_EQ(menus[0]["at"], menus[0]["pointer"]) << out;
  // The help menu opens 6 right of and 34 below the window's corner,
  // wherever the window is.
  for (size_t i = 1; i < menus.size(); ++i) {
    SCOPED_TRACE(i);
    const auto w = Ints(menus[i]["window"]);
    EXPECT_EQ(Ints(menus[i]["at"]), (std::vector<int>{w[0] + 6, w[1] + 34})) << out;
  }
  // Maximised, restored and moved: the form's place is the window's.
  const auto steps = Lines(out, "step");
  ASSERT_EQ(steps.size(), 6u) << out;
  const char* states[] = {"maximized", "normal", "normal", "maximized", "normal", "normal"};
  for (size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(steps[i]["step"].get<std::string>());
    EXPECT_EQ(steps[i]["state"], states[i]);
    EXPECT_EQ(steps[i]["form"], steps[i]["window"]) << out;
  }
  EXPECT_EQ(Ints(steps[0]["window"]), (std::vector<int>{0, 0, 1280, 1024})) << out;
  EXPECT_EQ(Ints(steps[2]["window"]), (std::vector<int>{40, 30, 730, 556})) << out;
  EXPECT_NE(steps[5]["window"], steps[4]["window"]) << out;
  // The question boxes are centred on the window, maximised or moved.
  const auto boxes = Lines(out, "box");
  ASSERT_EQ(boxes.size(), 2u) << out;
  for (const json& b : boxes) {
    const auto box = Ints(b["box"]), owner = Ints(b["owner"]);
    EXPECT_NEAR(box[0], owner[0] + (owner[2] - box[2]) / 2, 1) << out;
    EXPECT_NEAR(box[1], owner[1] + (owner[3] - box[3]) / 2, 1) << out;
  }
}

TEST_F(PointerPlace, ThePageEditorShowsOnlyItsOwnCaptionWhichMovesAndMaximisesIt) {
  std::ofstream(dir / "s.txt") << "open four.pdf\nwait 1\n"
                                  "editorplace 1 2 frame drag 40 30 max max\n";
  int code = 0;
  const std::string out = RunUnderWindowManager(dir, code);
  if (out.empty()) GTEST_SKIP() << "Xvfb, openbox, xdotool or xprop is missing: no window manager to test under";
  ASSERT_EQ(code, 0) << out;
  // The window manager draws no frame or caption of its own around it.
  const auto frames = Lines(out, "frame");
  ASSERT_EQ(frames.size(), 1u) << out;
  EXPECT_EQ(frames[0]["frame"], "0, 0, 0, 0") << out;
  const auto at = Ints(frames[0]["window"]);
  // Its own caption moves it, maximises it and restores it.
  const auto steps = Lines(out, "step");
  ASSERT_EQ(steps.size(), 3u) << out;
  EXPECT_EQ(Ints(steps[0]["window"]), (std::vector<int>{at[0] + 40, at[1] + 30, at[2], at[3]})) << out;
  EXPECT_EQ(steps[1]["state"], "maximized");
  EXPECT_EQ(Ints(steps[1]["window"]), (std::vector<int>{0, 0, 1280, 1024})) << out;
  EXPECT_EQ(steps[2]["state"], "normal");
  EXPECT_EQ(steps[2]["window"], steps[0]["window"]) << out;
}

// Dragged by its edges with the pointer, the editor stops at its smallest
// size and grows again; maximised, its caption no longer moves it; restored,
// it is back where it was.
TEST_F(PointerPlace, ThePageEditorKeepsItsSmallestSizeAndStaysPutWhileMaximised) {
  std::ofstream(dir / "s.txt") << "open four.pdf\nwait 1\n"
                                  "editorplace 1 2 edge bottom -900 edge bottom 60 edge right -1200 edge right 30 "
                                  "max drag 100 120 max\n";
  int code = 0;
  const std::string out = RunUnderWindowManager(dir, code);
  if (out.empty()) GTEST_SKIP() << "Xvfb, openbox, xdotool or xprop is missing: no window manager to test under";
  ASSERT_EQ(code, 0) << out;
  const auto steps = Lines(out, "step");
  ASSERT_EQ(steps.size(), 7u) << out;
  const auto min = Ints(steps[0]["min"]);
  ASSERT_GT(min[0], 300) << out;
  EXPECT_EQ(min[1], 430) << out;
  std::vector<std::vector<int>> w;
  for (const json& s : steps) {
    SCOPED_TRACE(s["step"].get<std::string>());
    EXPECT_EQ(s["form"], s["window"]) << out;
    w.push_back(Ints(s["window"]));
  }
  EXPECT_EQ(w[0][3], 430) << out;        // no lower than 430
  EXPECT_EQ(w[1][3], 490) << out;        // and the edge still drags back
  EXPECT_EQ(w[2][2], min[0]) << out;     // no narrower than its smallest width
  EXPECT_EQ(w[3][2], min[0] + 30) << out;
  EXPECT_EQ(w[3][3], 490) << out;
  // Maximised it covers the screen, and its caption dragged leaves it there.
  EXPECT_EQ(steps[4]["state"], "maximized");
  EXPECT_EQ(w[4], (std::vector<int>{0, 0, 1280, 1024})) << out;
  EXPECT_EQ(steps[5]["state"], "maximized");
  EXPECT_EQ(w[5], (std::vector<int>{0, 0, 1280, 1024})) << out;
  // Restored, it is where it was before.
  EXPECT_EQ(steps[6]["state"], "normal");
  EXPECT_EQ(w[6], w[3]) << out;
}

// The main window likewise stops at 700 x 430 under its edges; maximised and
// minimised with its own caption box, it comes back maximised when the window
// manager brings it back, and restores to the size it had.
TEST_F(PointerPlace, TheMainWindowKeepsItsSmallestSizeAndComesBackMaximisedFromItsMinimiseBox) {
  std::ofstream(dir / "s.txt") << "open four.pdf\nwait 1\n"
                                  "edge bottom -400\nedge right -500\nedge right 40\n"
                                  "maxbutton\nminbutton\nwmactivate\nmaxbutton\nhelpmenu\n";
  int code = 0;
  const std::string out = RunUnderWindowManager(dir, code);
  if (out.empty()) GTEST_SKIP() << "Xvfb, openbox, xdotool or xprop is missing: no window manager to test under";
  ASSERT_EQ(code, 0) << out;
  const auto steps = Lines(out, "step");
  ASSERT_EQ(steps.size(), 7u) << out;
  std::vector<std::vector<int>> w;
  for (const json& s : steps) w.push_back(Ints(s["window"]));
  EXPECT_EQ(w[0][3], 430) << out;
  EXPECT_EQ(w[1][2], 700) << out;
  EXPECT_EQ(w[2][2], 740) << out;
  EXPECT_EQ(w[2][3], 430) << out;
  EXPECT_EQ(steps[3]["state"], "maximized");
  EXPECT_EQ(w[3], (std::vector<int>{0, 0, 1280, 1024})) << out;
  EXPECT_EQ(steps[4]["state"], "minimized");
  EXPECT_EQ(steps[5]["state"], "maximized");
  EXPECT_EQ(w[5], (std::vector<int>{0, 0, 1280, 1024})) << out;
  EXPECT_EQ(steps[6]["state"], "normal");
  EXPECT_EQ(w[6], w[2]) << out;
  // The help menu still opens at the window's corner.
  const auto menus = Lines(out, "menu");
  ASSERT_EQ(menus.size(), 1u) << out;
  EXPECT_EQ(Ints(menus[0]["at"]), (std::vector<int>{w[6][0] + 6, w[6][1] + 34})) << out;
}

}  // namespace
