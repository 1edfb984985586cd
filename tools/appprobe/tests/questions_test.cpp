// The questions of the workspace and the page editor, answered through
// their boxes: each names what it is about in its caption; a page turn the
// user cancels leaves no page turn behind; the editor's colour lists show a
// sample of each colour beside its code.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "ProbeTest.h"
#include "platform/PlatGdiPlusCodecs.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

using probetest::Capture;

struct Questions : testing::Test {
  fs::path dir;
  std::string out;
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "questions-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
    probetest::WritePagesPdf(dir / "first.pdf", 3, 10, 100);
    probetest::WritePagesPdf(dir / "second.pdf", 2, 55, 100);
  }
  void TearDown() override { fs::remove_all(dir); }
  // The JSON lines of the run; the run must succeed.
  std::vector<json> Run(const std::string& Script) {
    std::ofstream(dir / "s.txt") << Script;
    int code = 0;
    out = probetest::RunProbe(dir, "run s.txt", code);
    EXPECT_EQ(code, 0) << out;
    std::vector<json> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
      json j = json::parse(line, nullptr, false);
      if (!j.is_discarded()) lines.push_back(j);
    }
    return lines;
  }
  // The (caption, message) of each box answered.
  static std::vector<std::pair<std::string, std::string>> Boxes(const std::vector<json>& Lines) {
    std::vector<std::pair<std::string, std::string>> boxes;
    for (const json& j : Lines)
      if (j.contains("boxCaption")) boxes.emplace_back(j["boxCaption"], j["message"]);
    return boxes;
  }
  // The number of rectangles the pages of a saved file draw.
  int Rectangles(const std::string& File) {
    int code = 0;
    const std::string qdf =
        Capture("qpdf --qdf --object-streams=disable '" + (dir / File).string() + "' - 2>/dev/null", code);
    int n = 0;
    for (size_t at = 0; (at = qdf.find(" re", at)) != std::string::npos; ++at) ++n;
    return n;
  }
};

// A row's close box asks about its own document: a modified one whether to
// save it first (Cancel keeps it), an unchanged one whether to close it (No
// keeps it). The editor's page-range prompt is titled with its command, and
// the range it takes reaches the other pages.
TEST_F(Questions, EveryQuestionNamesWhatItIsAbout) {
  const auto lines = Run(
      "boxcaptions\nopen first.pdf\nopen second.pdf\nwait 2\nselect 1 1\nrotate right\n"
      "close 1 cancel\nclose 2 no\n"
      "edit 2 1\nrect 100 100 300 200\nreplicate 1-2\ndiscard\n"
      "save 2 out.pdf\ndump\n");
  const auto boxes = Boxes(lines);
  ASSERT_EQ(boxes.size(), 3u) << out;
  EXPECT_EQ(boxes[0], std::make_pair(std::string("first.pdf"), std::string("Save before closing ?")));
  EXPECT_EQ(boxes[1], std::make_pair(std::string("second.pdf"), std::string("Close this document ?")));
  EXPECT_EQ(boxes[2].first, "Duplicate item");
  EXPECT_EQ(boxes[2].second.rfind("Please enter a page range", 0), 0u) << boxes[2].second;
  // Both rows stayed; the replication wrote page 2 only (the editor was
  // left without applying on page 1).
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back()["rows"].size(), 2u) << out;
  const std::string file = (dir / "out.pdf").string();
  int rc = 0;
  Capture("qpdf --check '" + file + "' >/dev/null 2>&1", rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(Rectangles("out.pdf"), 3);  // two squares and the replicated rectangle
  const std::string info = Capture("mutool info '" + file + "' 2>/dev/null", rc);
  EXPECT_NE(info.find("Pages: 2"), std::string::npos) << info;
}

// A placed rectangle, then the next-page arrow: the save question answered
// Cancel keeps the editor on its page; closing it then with No goes back to
// the workspace, not on to the next page.
TEST_F(Questions, ACancelledPageTurnLeavesNoPageTurnBehind) {
  const auto lines = Run("boxcaptions\nopen first.pdf\nwait 1\nanswer cancel no\n"
                         "editorclicks 1 1 panel rect place next close\nsave 1 out.pdf\n");
  std::vector<json> clicks;
  int late = 0;
  for (const json& j : lines) {
    if (j.contains("click")) clicks.push_back(j);
    if (j.contains("lateEditor")) ++late;
  }
  ASSERT_EQ(clicks.size(), 4u) << out;
  EXPECT_EQ(clicks[2]["click"], "next");
  EXPECT_EQ(clicks[2]["closed"], false) << out;
  EXPECT_EQ(clicks[3]["click"], "close");
  EXPECT_EQ(clicks[3]["closed"], true) << out;
  EXPECT_EQ(late, 0) << out;
  // Both answers were to "Save changes ?"; No wrote nothing.
  const auto boxes = Boxes(lines);
  ASSERT_EQ(boxes.size(), 2u) << out;
  for (const auto& b : boxes) EXPECT_EQ(b.second, "Save changes ?");
  EXPECT_EQ(Rectangles("out.pdf"), 3);
  EXPECT_EQ(testsupport::PageTexts(dir / "out.pdf"), "|||");
}

// The border colour list of the rectangle panel, opened by a click: every
// one of its 40 colours shows as a sample in the list's picture beside its
// code, and a click on an item selects that colour.
TEST_F(Questions, TheColourListShowsASampleOfEachColour) {
  const fs::path png = dir / "colours.png";
  const auto lines =
      Run("open first.pdf\nwait 1\neditorclicks 1 1 panel rect colors rectborder \"" + png.string() + "\" 3\n");
  json pick;
  for (const json& j : lines)
    if (j.contains("click") && j["click"] == "colors") pick = j;
  ASSERT_TRUE(pick.contains("items")) << out;
  EXPECT_EQ(pick["items"], 41);
  EXPECT_EQ(pick["samples"], 40);  // "More ..." has none
  EXPECT_EQ(pick["chose"], "#333300");
  EXPECT_EQ(pick["selected"], "#333300");
  EXPECT_EQ(pick["closed"], true);
  // Each colour covers a sample's inside (at least 10 x 10 pixels).
  std::ifstream in(png, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  plat::gdipcodec::TDecoded picture;
  ASSERT_TRUE(plat::gdipcodec::Decode(bytes, plat::gdipcodec::TFormat::PNG, 0, false, picture));
  plat::TBitmap& bmp = picture.Bitmap;
  bmp.SetPixelFormat(plat::pf24bit);
  std::map<uint32_t, int> counts;
  for (int32_t y = 0; y < bmp.Height(); ++y) {
    const uint8_t* row = bmp.ScanLine(y);
    for (int32_t x = 0; x < bmp.Width(); ++x)
      ++counts[(uint32_t{row[3 * x + 2]} << 16) | (uint32_t{row[3 * x + 1]} << 8) | row[3 * x]];
  }
  const uint32_t kCodes[40] = {
      0x000000, 0x993300, 0x333300, 0x003300, 0x003366, 0x000080, 0x333399, 0x333333, 0x800000, 0xFF6600,
      0x808000, 0x008000, 0x008080, 0x0000FF, 0x666699, 0x808080, 0xFF0000, 0xFF9900, 0x99CC00, 0x339966,
      0x33CCCC, 0x3366FF, 0x800080, 0x999999, 0xFF00FF, 0xFFCC00, 0xFFFF00, 0x00FF00, 0x00FFFF, 0x00CCFF,
      0x993366, 0xC0C0C0, 0xFF99CC, 0xFFCC99, 0xFFFF99, 0xCCFFCC, 0xCCFFFF, 0x99CCFF, 0xCC99FF, 0xFFFFFF};
  for (uint32_t code : kCodes) EXPECT_GE(counts[code], 100) << std::hex << "#" << code;
}

}  // namespace
