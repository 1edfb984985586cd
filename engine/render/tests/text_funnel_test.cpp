// The text collection: the funnel's joining rules, the renderer's text
// pieces on a page, the print target without a printer, and the harness's
// text command against pdftotext's word boxes.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include "OutputFixture.h"
#include "engine/core/CorvaneDocument.h"
#include "engine/core/CorvanePageTree.h"
#include "engine/fonts/CorvaneFontCollection.h"
#include "engine/render/CorvaneRenderer.h"
#include "engine/render/CorvaneTextFunnel.h"
#include "engine/render/RenderLimits.h"

using engine::TPDFTextFunnel;

namespace {

// A piece of Text in font F on the baseline Y, from X, one unit per
// character, font size 10, identity text matrix.
void Add(TPDFTextFunnel& T, const std::u16string& Text, double X, double Y = 100, const std::string& F = "F1") {
  std::vector<double> positions;
  for (size_t i = 0; i < Text.size(); ++i) positions.push_back(X + static_cast<double>(i));
  T.AddText(1, 0, 0, 1, 0, 0, Text, "#000000", F, 10, X, Y, static_cast<double>(Text.size()), 10, positions);
}

std::vector<std::u16string> Texts(const TPDFTextFunnel& T) {
  std::vector<std::u16string> out;
  for (const auto& b : T.Blocks) out.push_back(b.Text);
  return out;
}

}  // namespace

TEST(TextFunnel, JoiningRules) {
  struct Case {
    const char* name;
    std::function<void(TPDFTextFunnel&)> add;
    std::vector<std::u16string> blocks;
  } cases[] = {
      {"a piece that continues", [](TPDFTextFunnel& t) { Add(t, u"Hel", 0), Add(t, u"lo", 3); }, {u"Hello"}},
      {"a wide gap gets a blank", [](TPDFTextFunnel& t) { Add(t, u"Hello", 0), Add(t, u"world", 10); },
       {u"Hello world"}},
      {"a narrow gap none", [](TPDFTextFunnel& t) { Add(t, u"Hello", 0), Add(t, u"world", 6); }, {u"Helloworld"}},
      {"a gap wider than the size ends the block", [](TPDFTextFunnel& t) { Add(t, u"ab", 0), Add(t, u"cd", 13); },
       {u"ab", u"cd"}},
      {"three units lower starts a block", [](TPDFTextFunnel& t) { Add(t, u"Hel", 0), Add(t, u"lo", 3, 97); },
       {u"Hel", u"lo"}},
      {"another font starts a block", [](TPDFTextFunnel& t) { Add(t, u"Hel", 0), Add(t, u"lo", 3, 100, "F2"); },
       {u"Hel", u"lo"}},
      {"unless fonts are ignored",
       [](TPDFTextFunnel& t) {
         t.IgnoreFont = true;
         Add(t, u"Hel", 0), Add(t, u"lo", 3, 100, "F2");
       },
       {u"Hello"}},
      {"joining switched off once",
       [](TPDFTextFunnel& t) {
         Add(t, u"Hel", 0);
         t.SetJoining(false);
         Add(t, u"lo", 3);
         Add(t, u"!", 5);
       },
       {u"Hel", u"lo!"}},
      {"split at blanks: a wide gap starts a block",
       [](TPDFTextFunnel& t) {
         t.SplitAtBlanks = true;
         Add(t, u"Hello", 0), Add(t, u"world", 10);
       },
       {u"Hello", u"world"}},
      {"clip to the area",
       [](TPDFTextFunnel& t) {
         t.ClipToArea = true;
         t.AreaLeft = 0, t.AreaRight = 50, t.AreaBottom = 0, t.AreaTop = 200;
         Add(t, u"in", 10), Add(t, u"out", 60);
       },
       {u"in"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPDFTextFunnel t;
    c.add(t);
    EXPECT_EQ(Texts(t), c.blocks);
    EXPECT_TRUE(t.JoiningAllowed);
  }
}

TEST(TextFunnel, OnlyTheMostRecentBlocksAreJoined) {
  for (size_t between : {engine::kMaxTextJoinCandidates - 1, engine::kMaxTextJoinCandidates}) {
    SCOPED_TRACE(between);
    TPDFTextFunnel t;
    Add(t, u"Hel", 0);
    for (size_t i = 0; i < between; ++i) Add(t, u"x", 0, 1000 + 20 * static_cast<double>(i));
    Add(t, u"lo", 3);
    const bool joined = between < engine::kMaxTextJoinCandidates;
    EXPECT_EQ(t.Blocks.size(), between + (joined ? 1 : 2));
    EXPECT_EQ(t.Blocks.front().Text, joined ? u"Hello" : u"Hel");
  }
}

TEST(TextFunnel, CornersPositionsAndKeys) {
  TPDFTextFunnel t;
  // Text matrix: scale 2, moved to (100, 50).
  t.AddText(2, 0, 0, 2, 100, 50, u"ab", "#FF0000", "F1", 20, 0, -2, 10, 8, {0, 5});
  t.AddText(2, 0, 0, 2, 100, 50, u"cd", "#FF0000", "F1", 20, 15, -2, 10, 8, {15, 20});
  ASSERT_EQ(t.Blocks.size(), 1u);
  const auto& b = t.Blocks[0];
  EXPECT_EQ(b.Text, u"ab cd");
  EXPECT_DOUBLE_EQ(b.A.x, 100);
  EXPECT_DOUBLE_EQ(b.A.y, 46);
  EXPECT_DOUBLE_EQ(b.D.y, 62);
  EXPECT_DOUBLE_EQ(b.B.x, 150);
  EXPECT_DOUBLE_EQ(b.C.y, 62);
  // The blank sits where the first word ended.
  EXPECT_EQ(b.Positions, (std::vector<double>{100, 110, 120, 130, 140}));
  EXPECT_EQ(b.MatrixKey, "2002");
  EXPECT_EQ(b.ColorText, "#FF0000");
  t.Clear();
  EXPECT_TRUE(t.Blocks.empty());
}

TEST(TextFunnel, RendererHandsOverTheShownText) {
  const std::string pdf = outputtest::FixturePages()[2].PDF;
  engine::TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromBytes(pdf), 0);
  engine::TPDFFontCollection fonts;
  engine::TPDFRenderer r(&fonts);
  r.OutputKind = engine::okTextCollection;
  r.Structure = doc.PageTree->Structure();
  r.PageDict = doc.PageTree->GetPage(1);
  r.RenderPage();
  ASSERT_NE(r.TextFunnel, nullptr);
  ASSERT_EQ(Texts(*r.TextFunnel),
            (std::vector<std::u16string>{u"Hello PDF world", u"Spaced", u"words", u"Red line of text"}));
  const auto& first = r.TextFunnel->Blocks[0];
  // Baseline at y 100 from x 20: the box runs from the descent to the
  // ascent of the 18-point font.
  EXPECT_NEAR(first.A.x, 20, 0.01);
  EXPECT_LT(first.A.y, 100);
  EXPECT_GT(first.A.y, 93);
  EXPECT_GT(first.D.y, 110);
  EXPECT_LT(first.D.y, 122);
  EXPECT_NEAR(first.FontSize, 18, 0.01);
  EXPECT_GT(first.B.x, 120);
  EXPECT_EQ(r.TextFunnel->Blocks[3].ColorText, "#CC0000");
  // No drawing happened: the page is collected again from scratch.
  r.RenderPage();
  EXPECT_EQ(r.TextFunnel->Blocks.size(), 4u);
}

// The harness's blocks against pdftotext's lines: the same words, boxes
// within a few points (pdftotext counts y from the top).
TEST(TextCommand, BlocksMatchPdftotextLines) {
  const std::string file = std::string(CORVANE_CORPUS_DIR) + "/pdf/pypdf__002-trivial-libre-office-writer.pdf";
  if (!std::filesystem::exists(file) || !testsupport::HaveTool("pdftotext"))
    GTEST_SKIP() << "corpus or pdftotext missing";
  const auto ours = testsupport::RunProcess({PDFPROBE_EXE, "text", file, "1"});
  ASSERT_EQ(ours.status, 0);
  const auto theirs = testsupport::RunProcess({"pdftotext", "-bbox-layout", "-f", "1", "-l", "1", file, "-"});
  const auto info = testsupport::RunProcess({"pdfinfo", file});
  std::smatch m;
  ASSERT_TRUE(std::regex_search(info.out, m, std::regex(R"re(Page size:\s+([0-9.]+) x ([0-9.]+))re")));
  const double height = std::stod(m[2]);

  struct Line {
    std::string text;
    double box[4];
  };
  std::vector<Line> lines;
  const std::regex lineRe(R"re(<line xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">)re");
  const std::regex wordRe(R"re(<word [^>]*>([^<]*)</word>)re");
  const std::string& xml = theirs.out;
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), lineRe); it != std::sregex_iterator(); ++it) {
    Line l;
    l.box[0] = std::stod((*it)[1]), l.box[1] = height - std::stod((*it)[4]);
    l.box[2] = std::stod((*it)[3]), l.box[3] = height - std::stod((*it)[2]);
    const size_t end = xml.find("</line>", static_cast<size_t>(it->position()));
    const std::string body = xml.substr(static_cast<size_t>(it->position()), end - it->position());
    for (auto w = std::sregex_iterator(body.begin(), body.end(), wordRe); w != std::sregex_iterator(); ++w)
      l.text += (l.text.empty() ? "" : " ") + (*w)[1].str();
    lines.push_back(l);
  }
  ASSERT_EQ(lines.size(), 7u);

  const std::regex blockRe(R"re(\{"text": "([^"]*)", "box": \[([-0-9.]+), ([-0-9.]+), ([-0-9.]+), ([-0-9.]+)\]\})re");
  std::vector<Line> blocks;
  for (auto it = std::sregex_iterator(ours.out.begin(), ours.out.end(), blockRe); it != std::sregex_iterator(); ++it) {
    Line b;
    b.text = (*it)[1];
    while (!b.text.empty() && b.text.back() == ' ') b.text.pop_back();
    for (int i = 0; i < 4; ++i) b.box[i] = std::stod((*it)[i + 2]);
    blocks.push_back(b);
  }
  ASSERT_EQ(blocks.size(), lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i].text);
    EXPECT_EQ(blocks[i].text, lines[i].text);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(blocks[i].box[k], lines[i].box[k], 4.0);
  }
}
