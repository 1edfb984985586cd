// The first click after a page turn or another busy step, through the
// harness: each click is a pointer move onto a screen point, a press and a
// release there, and the window finds the control under the point.
#include <gtest/gtest.h>
#include <stdlib.h>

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

struct FirstClick : testing::Test {
  fs::path dir;
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "first-click-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
    probetest::WritePagesPdf(dir / "four.pdf", 4, 10, 100);
  }
  void TearDown() override { fs::remove_all(dir); }
  // The JSON lines the script's run printed.
  std::vector<json> Run(const std::string& Script) {
    std::ofstream(dir / "s.txt") << "open four.pdf\nwait 1\n" << Script;
    int code = 0;
    out = probetest::RunProbe(dir, "run s.txt", code);
    EXPECT_EQ(code, 0) << out;
    std::vector<json> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
      if (line.empty() || line[0] != '{') continue;
      json j = json::parse(line, nullptr, false);
      if (!j.is_discarded() && (j.contains("click") || j.contains("editor") || j.contains("main"))) lines.push_back(j);
    }
    return lines;
  }
  std::string out;
};

TEST_F(FirstClick, OneClickOnTheCloseBoxClosesTheEditorAfterAPageTurn) {
  const auto lines = Run("editorclicks 1 1 next close\n");
  ASSERT_EQ(lines.size(), 4u) << out;
  EXPECT_EQ(lines[2]["editor"], 2) << out;
  EXPECT_EQ(lines[3]["click"], "close");
  EXPECT_EQ(lines[3]["closed"], true) << out;
}

TEST_F(FirstClick, OneClickOnAFavouritePlacesItOnTheLastPageAfterTheQuestion) {
  // Page 3 gets a rectangle and a favourite of it; the next arrow asks
  // whether to keep the rectangle (Yes writes it into the page), then page 4
  // opens and the favourite's place picture takes one click.
  const auto lines = Run("editorclicks 1 3 panel rect savefav Box place next fav 1\nsave 1 out.pdf\n");
  ASSERT_EQ(lines.size(), 7u) << out;
  EXPECT_EQ(lines[2]["saved"], true) << out;
  EXPECT_EQ(lines[3]["placed"], true) << out;
  EXPECT_EQ(lines[4]["closed"], true) << out;
  EXPECT_EQ(lines[5]["editor"], 4) << out;
  EXPECT_EQ(lines[6]["click"], "fav");
  EXPECT_EQ(lines[6]["placed"], true) << out;
  // The answer applied the rectangle: the pages draw one more than their
  // four squares.
  int code = 0;
  const std::string qdf =
      probetest::Capture("qpdf --qdf --object-streams=disable '" + (dir / "out.pdf").string() + "' -", code);
  int rectangles = 0;
  for (size_t at = 0; (at = qdf.find(" re", at)) != std::string::npos; ++at) ++rectangles;
  EXPECT_EQ(rectangles, 5) << qdf;
}

// After a page turn, the caption's boxes and arrows and the panels' tabs and
// buttons each act on their first click; so do the main window's caption
// boxes after the editor and after a save.
TEST_F(FirstClick, EveryCaptionBoxArrowAndButtonActsOnItsFirstClickAfterABusyStep) {
  struct Case {
    const char* Script;  // its last line's result is checked
    const char* Key;
    json Want;
  } cases[] = {
      // In this order: the editor opens in the state it was left in, when
      // that differs from the main window's.
      {"editorclicks 1 1 next close\n", "closed", true},
      {"editorclicks 1 1 next max\n", "state", "maximized"},
      {"editorclicks 1 1 next restore\n", "state", "normal"},
      {"editorclicks 1 1 next min\n", "state", "minimized"},
      {"editorclicks 1 4 prev prev\n", "closed", true},
      {"editorclicks 1 1 next panel note\n", "shown", true},
      {"editorclicks 1 1 next panel rect place\n", "placed", true},
      {"editorclicks 1 2 next close\nmainclick max\n", "state", "maximized"},
      {"editorclicks 1 2 next close\nmainclick restore\n", "state", "normal"},
      {"save 1 out.pdf\nmainclick min\n", "state", "minimized"},
      {"save 1 out.pdf\nmainclick close\n", "shown", false},
  };
  // A dump after each case parts the output.
  std::string script;
  for (const Case& c : cases) script += std::string(c.Script) + "dump\n";
  Run(script);
  std::vector<json> results;
  json last;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("{\"rows\"", 0) == 0) {
      results.push_back(last);
      last = json();
      continue;
    }
    json j = json::parse(line, nullptr, false);
    if (!j.is_discarded() && (j.contains("click") || j.contains("main"))) last = j;
  }
  ASSERT_GE(results.size(), std::size(cases)) << out;
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].Script);
    ASSERT_TRUE(results[i].contains(cases[i].Key)) << results[i] << "\n" << out;
    EXPECT_EQ(results[i][cases[i].Key], cases[i].Want) << results[i];
  }
}

}  // namespace
