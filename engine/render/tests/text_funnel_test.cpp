// The text collection: the funnel's joining rules, the renderer's text
// pieces on a page, the print target without a printer, and the harness's
// text command against pdftotext's word boxes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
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
#include "testing/TestSupport.h"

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

// The joining rules walked block by block, as the rules state them: the
// oracle the funnel's index of blocks must agree with.
struct LinearFunnel {
  std::vector<engine::TPDFTextFunnelBlock> Blocks;
  void Add(double a, double d, double e, double f, const std::u16string& Text, const std::string& Font, double Size,
           double X, double Y, double Width) {
    // The full matrix, b and c 0: 0 times an infinite y is not 0.
    auto map = [&](double x, double y) { return engine::TPDFTextFunnelPoint{a * x + 0 * y + e, 0 * x + d * y + f}; };
    const std::string key = std::to_string(a) + " " + std::to_string(d);
    const engine::TPDFTextFunnelPoint A = map(X, Y), B = map(X + Width, Y);
    auto dist = [](const engine::TPDFTextFunnelPoint& P, const engine::TPDFTextFunnelPoint& Q) {
      return std::hypot(P.x - Q.x, P.y - Q.y);
    };
    const size_t first =
        Blocks.size() > engine::kMaxTextJoinCandidates ? Blocks.size() - engine::kMaxTextJoinCandidates : 0;
    for (size_t i = first; i < Blocks.size(); ++i) {
      auto& K = Blocks[i];
      if (K.FontName != Font || K.MatrixKey != key) continue;
      double r = dist(K.B, A);
      if (K.B.y == A.y && ((K.A.x < A.x && A.x < K.B.x) || (K.B.x < A.x && A.x < K.A.x))) r = 0;
      if (r < Size / 10) {
        K.Text += Text, K.B = B;
        return;
      }
    }
    engine::TPDFTextFunnelBlock* found = nullptr;
    bool small = false;
    for (size_t i = first; i < Blocks.size(); ++i) {
      auto& K = Blocks[i];
      if (K.FontName != Font || K.MatrixKey != key || !(std::fabs(K.B.y - A.y) < 2)) continue;
      if (dist(K.B, A) < Size) found = &K, small = dist(K.B, A) < Size * 0.15;
    }
    if (found) {
      found->Text += (small ? u"" : u" ") + Text, found->B = B;
      return;
    }
    engine::TPDFTextFunnelBlock b;
    b.A = A, b.B = B, b.Text = Text, b.FontName = Font, b.MatrixKey = key;
    Blocks.push_back(b);
  }
};

TEST(TextFunnel, BlocksFoundByTheirEndsAsByWalkingThemAll) {
  // Pieces of every kind a page hands over: lines of one-glyph pieces with
  // gaps narrow and wide, pieces inside a block on its baseline, right-to-
  // left runs, baselines a little apart, mirrored matrices, two fonts,
  // sizes from 0 up, and ends that are not finite; more blocks than the
  // window holds, so blocks also leave it.
  uint64_t seed = 12345;
  auto next = [&](uint32_t n) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<uint32_t>(seed >> 33) % n;
  };
  TPDFTextFunnel ours;
  LinearFunnel oracle;
  double x = 0, y = 700;
  for (int i = 0; i < 30000; ++i) {
    const uint32_t kind = next(100);
    if (kind < 2) {
      y = 700 - next(300) * 2.5, x = next(40) * 10.0;  // a new line
    } else if (kind < 4) {
      x = next(600);  // somewhere on the line: inside a block, or not
    } else if (kind < 5) {
      y += (next(5) - 2.0) * 0.75;  // a baseline a little off
    }
    const double a = kind == 5 ? -1 : 1, d = kind == 6 ? -1 : 1;
    const double size = kind == 7 ? 0 : kind == 8 ? 1e6 : 10;
    const double w = kind == 9 ? -6 : 6;  // a piece running right to left
    double py = y;
    if (kind == 10) py = std::nan("");
    if (kind == 11) py = INFINITY;
    const std::string font = kind == 12 ? "F2" : "F1";
    const std::u16string text(1, static_cast<char16_t>(u'a' + i % 26));
    const double gap = next(10) < 8 ? 0 : next(3) * 4.0;
    ours.AddText(a, 0, 0, d, 0, 0, text, "#000000", font, size, x, py, w, 10, {x});
    oracle.Add(a, d, 0, 0, text, font, size, x, py, w);
    x += w + gap;
  }
  ASSERT_GT(ours.Blocks.size(), engine::kMaxTextJoinCandidates);
  ASSERT_EQ(ours.Blocks.size(), oracle.Blocks.size());
  for (size_t i = 0; i < ours.Blocks.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(ours.Blocks[i].Text, oracle.Blocks[i].Text);
  }
  // Blocks changed from outside are found again as they stand.
  ours.Blocks.resize(3);
  oracle.Blocks.resize(3);
  for (const auto& b : oracle.Blocks) {
    ours.AddText(1, 0, 0, 1, 0, 0, u"z", "#000000", b.FontName, 10, b.B.x, b.B.y, 6, 10, {b.B.x});
    oracle.Add(1, 1, 0, 0, u"z", b.FontName, 10, b.B.x, b.B.y, 6);
  }
  ASSERT_EQ(Texts(ours).size(), oracle.Blocks.size());
  for (size_t i = 0; i < oracle.Blocks.size(); ++i) EXPECT_EQ(ours.Blocks[i].Text, oracle.Blocks[i].Text);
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

// A table shown one glyph per string, as print drivers write it: each line
// one TJ array of one-glyph strings, kerned within a cell and set apart by
// wide gaps between cells. The harness reads the cells' words in the order
// pdftotext reads them.
TEST(TextCommand, TableOfOneGlyphStringsReadsAsPdftotext) {
  if (!testsupport::HaveTool("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const char* words[] = {"Total", "12,345", "Vancouver", "2019", "Force", "n/a", "Report", "0.5%"};
  std::string content = "BT /F1 6 Tf\n";
  std::vector<std::string> expected;
  for (int line = 0; line < 60; ++line) {
    content += "1 0 0 1 20 " + std::to_string(760 - 10 * line) + " Tm [";
    for (int cell = 0; cell < 12; ++cell) {
      const std::string word = words[(line + cell) % 8];
      expected.push_back(word);
      for (size_t k = 0; k < word.size(); ++k)
        content += "(" + word.substr(k, 1) + ") " + std::to_string(static_cast<int>(k * 7 % 40) - 20) + " ";
      content += "-1800 ";
    }
    content += "] TJ\n";
  }
  content += "ET";
  const std::string pdf = testsupport::AssemblePDF({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 << /Type /Font /Subtype "
      "/Type1 /BaseFont /Helvetica >> >> >> /Contents 4 0 R >>",
      testsupport::StreamObject("", content),
  });
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("tj_table_" + std::to_string(::getpid()) + ".pdf");
  std::ofstream(file, std::ios::binary) << pdf;
  const auto ours = testsupport::RunProcess({PDFPROBE_EXE, "text", file.string(), "1"});
  const auto theirs = testsupport::RunProcess({"pdftotext", "-raw", file.string(), "-"});
  std::filesystem::remove(file);
  ASSERT_EQ(ours.status, 0);
  auto split = [](const std::string& Text) {
    std::vector<std::string> out;
    std::string w;
    for (char c : Text + " ") {
      if (c == ' ' || c == '\n' || c == '\f') {
        if (!w.empty()) out.push_back(w);
        w.clear();
      } else {
        w += c;
      }
    }
    return out;
  };
  std::string blocks;
  const std::regex textRe(R"re("text": "([^"]*)")re");
  for (auto it = std::sregex_iterator(ours.out.begin(), ours.out.end(), textRe); it != std::sregex_iterator(); ++it)
    blocks += (*it)[1].str() + " ";
  EXPECT_EQ(split(blocks), expected);
  EXPECT_EQ(split(theirs.out), expected);
}
