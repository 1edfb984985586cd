// A favourites list longer than the editor's view, through the real window:
// the wheel scrolls it, and favourites below and above the view are placed
// by name after the list is scrolled to them.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "ProbeTest.h"

namespace fs = std::filesystem;

namespace {

using probetest::Capture;
using testsupport::Quote;

struct FavouritesList : testing::Test {
  fs::path dir;
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "favourites-list-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
    probetest::WritePagesPdf(dir / "page.pdf", 1, 0, 0, 595, 842);
    // Thirty rectangle favourites, Fav01 to Fav30: a red 1 pt outline, no
    // fill, 20 % transparency.
    const fs::path objects = dir / "data" / "Quillon" / "Objects";
    fs::create_directories(objects);
    for (int i = 1; i <= 30; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "Fav%02d.Rect.pconfig", i);
      std::ofstream(objects / name, std::ios::binary)
          << std::string("\x00\x01\x02\x64\x00\x00\x00\xFF\x00\x00\x00\xFF\xFF\xFF\x1F\x14", 16);
    }
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string Run(const std::string& Script, int& Code) {
    std::ofstream(dir / "s.txt") << Script;
    return Capture("cd " + Quote(dir.string()) + " && env -u XDG_CONFIG_HOME -u XDG_RUNTIME_DIR XDG_DATA_HOME=" +
                       Quote((dir / "data").string()) + " TMPDIR=" + Quote(dir.string()) +
                       " QT_QPA_PLATFORM=offscreen '" APPPROBE_EXE "' run s.txt 2>&1",
                   Code);
  }
};

// The names in the order a "favwheel" line shows them, one list per line.
std::vector<std::string> Shown(const std::string& Out, size_t& From) {
  const size_t at = Out.find("\"shown\": [", From);
  if (at == std::string::npos) return {};
  const size_t end = Out.find(']', at);
  From = end;
  std::vector<std::string> names;
  const std::string list = Out.substr(at, end - at);
  const std::regex name("\"(Fav\\d\\d)\"");
  for (std::sregex_iterator i(list.begin(), list.end(), name), e; i != e; ++i) names.push_back((*i)[1]);
  return names;
}

TEST_F(FavouritesList, TheWheelScrollsTheListAndEveryFavouriteIsPlacedByName) {
  int code = 0;
  const std::string shots = (dir / "list").string();
  const std::string out = Run("open page.pdf\nwait 1\nedit 1 1\nfavs\n"
                              "favwheel 0\nfavwheel -2\nshot " + shots + "-wheel.png\n"
                              "fav Fav30 200 300\nfavwheel 0\nshot " + shots + "-last.png\n"
                              "fav Fav01 600 900\nfavwheel 0\n"
                              "apply\nsave 1\n",
                              code);
  ASSERT_EQ(code, 0) << out;
  std::string all;
  for (int i = 1; i <= 30; ++i) all += std::string(i > 1 ? ", " : "") + (i < 10 ? "\"Fav0" : "\"Fav") + std::to_string(i) + "\"";
  EXPECT_NE(out.find("{\"favourites\": [" + all + "]}"), std::string::npos) << out;
  // At the top the list shows its first items, fewer than thirty, with its
  // scroll bar; two notches toward the user scroll six items.
  size_t from = 0;
  const std::vector<std::string> top = Shown(out, from);
  ASSERT_GT(top.size(), 3u);
  ASSERT_LT(top.size(), 30u);
  EXPECT_EQ(top.front(), "Fav01");
  EXPECT_NE(out.find("{\"scrolled\": 0, \"bar\": true"), std::string::npos) << out;
  const std::vector<std::string> turned = Shown(out, from);
  ASSERT_FALSE(turned.empty());
  EXPECT_EQ(turned.front(), "Fav07");
  EXPECT_NE(out.find("{\"scrolled\": 192, \"bar\": true"), std::string::npos) << out;
  // Placing the last favourite scrolled the list to it, the first back up.
  const std::vector<std::string> bottom = Shown(out, from);
  ASSERT_FALSE(bottom.empty());
  EXPECT_EQ(bottom.back(), "Fav30");
  const std::vector<std::string> again = Shown(out, from);
  ASSERT_FALSE(again.empty());
  EXPECT_EQ(again.front(), "Fav01");
  EXPECT_NE(out.find("\"modified\": false"), std::string::npos) << out;
  // Both rectangles are in the saved page, where they were put (200 and
  // 600 pixels at 300 dpi: 48 and 144 points from the left).
  const fs::path file = dir / "page.pdf";
  EXPECT_EQ(Capture("qpdf --check " + Quote(file.string()) + " >/dev/null 2>&1; echo $?", code), "0\n");
  const std::string content =
      Capture("qpdf --qdf --object-streams=disable " + Quote(file.string()) + " - 2>/dev/null", code);
  std::vector<int> lefts;
  const std::regex rect("(-?[0-9.]+) -?[0-9.]+ [0-9.]+ [0-9.]+ re\\b");
  for (std::sregex_iterator i(content.begin(), content.end(), rect), e; i != e; ++i)
    lefts.push_back(static_cast<int>(std::stod((*i)[1])));
  std::sort(lefts.begin(), lefts.end());
  EXPECT_EQ(lefts, (std::vector<int>{48, 144}));
}

}  // namespace
