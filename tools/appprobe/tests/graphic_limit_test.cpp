// The process's graphics limit through the harness: with the quota lowered
// in the settings, jobs that make page pictures are whole or change nothing
// (pages, order, captions, modified state, selection), the message is shown
// once, and a save writes what the rows show. Moves and splits make no page
// picture and never meet the limit.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ProbeTest.h"

namespace fs = std::filesystem;

namespace {

using probetest::Capture;
const char* const kLimit = "Process graphic limit reached.";

struct GraphicLimit : testing::Test {
  fs::path dir;
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "graphic-limit-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
  }
  void TearDown() override { fs::remove_all(dir); }
  // The machine setting the limit is read from: the quota of graphic
  // objects, of which the program keeps 500 in reserve.
  void SetQuota(int Quota) {
    const fs::path key =
        dir / "config/corvane-registry/HKEY_LOCAL_MACHINE/SOFTWARE/Microsoft/Windows NT/CurrentVersion/Windows";
    fs::create_directories(key);
    std::ofstream(key / "GDIProcessHandleQuota") << Quota;
  }
  // The script run in the folder, the settings in its config folder; the
  // last workspace state printed.
  nlohmann::json Run(const std::string& Text, std::string& Out) {
    std::ofstream(dir / "s.txt") << Text;
    int code = 0;
    Out = Capture("cd '" + dir.string() + "' && env -u XDG_DATA_HOME -u XDG_RUNTIME_DIR XDG_CONFIG_HOME='" +
                      (dir / "config").string() + "' TMPDIR='" + dir.string() +
                      "' QT_QPA_PLATFORM=offscreen '" APPPROBE_EXE "' run s.txt 2>&1",
                  code);
    EXPECT_EQ(code, 0) << Brief(Out);
    const size_t at = Out.rfind("{\"rows\"");
    if (at == std::string::npos) return nlohmann::json::object();
    return nlohmann::json::parse(Out.substr(at, Out.find('\n', at) - at), nullptr, false);
  }
  // The labels of a saved file's pages, in page order.
  std::vector<std::string> Labels(const std::string& File) {
    std::vector<std::string> out;
    std::string page;
    for (char c : testsupport::PageTexts(dir / File)) {
      if (c != '|') {
        page += c;
        continue;
      }
      out.push_back(page);
      page.clear();
    }
    return out;
  }
  // The harness's output without the thumbnails' places, for messages.
  static std::string Brief(std::string Out) {
    for (size_t at = 0; (at = Out.find("\"thumbs\": [", at)) != std::string::npos;) {
      const size_t end = Out.find(']', at);
      if (end == std::string::npos) break;
      Out.erase(at + 11, end - at - 11);
      at += 11;
    }
    return Out;
  }
  static int Shown(const nlohmann::json& Dump) {
    int n = 0;
    for (const auto& e : Dump["errors"]) n += e == kLimit;
    return n;
  }
};

// A PDF of N pages, page i showing the label Prefix + i.
void WriteLabelledPdf(const fs::path& Path, int N, const std::string& Prefix) {
  std::vector<std::string> body = {"<< /Type /Catalog /Pages 2 0 R >>", "",
                                   "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  std::string kids;
  for (int i = 1; i <= N; ++i) {
    const std::string text = "BT /F1 24 Tf 40 150 Td (" + Prefix + std::to_string(i) + ") Tj ET";
    kids += std::to_string(body.size() + 1) + " 0 R ";
    body.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Resources << /Font << /F1 3 0 R >> >> "
                   "/Contents " + std::to_string(body.size() + 2) + " 0 R >>");
    body.push_back("<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text + "\nendstream");
  }
  body[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(N) + " >>";
  std::ofstream(Path, std::ios::binary) << testsupport::AssemblePDF(body);
}

// The labels Prefix + From to Prefix + To.
std::vector<std::string> Span(const std::string& Prefix, int From, int To) {
  std::vector<std::string> out;
  for (int i = From; i <= To; ++i) out.push_back(Prefix + std::to_string(i));
  return out;
}
std::vector<std::string> Join(std::vector<std::string> A, const std::vector<std::string>& B) {
  A.insert(A.end(), B.begin(), B.end());
  return A;
}

// The process holds about 60 graphic objects of its own and keeps the
// pictures of the last 48 pages it painted; each page holds one. Quotas are
// set so that the rows fit with some 50 to spare and a job's copies do not.

TEST_F(GraphicLimit, MovesAndSplitsOfLongRowsMakeNoPicturesAndKeepEveryPage) {
  WriteLabelledPdf(dir / "long.pdf", 200, "L");
  SetQuota(500 + 360);
  std::string out;
  const auto dump = Run(
      "open long.pdf\nwait 1\n"
      "select 1 151-200\nmove 1 1\n"  // 151-200, 1-150
      "select 1 1-200\nmove 1 1\n"    // every page before page 1: as it was
      "select 1 51-100\nmove 1 0\n"   // 151-200, 51-150, 1-50
      "split 1 101\n"                 // 151-200, 51-100 | 101-150, 1-50
      "save 1 a.pdf\nsave 2 b.pdf\n",
      out);
  EXPECT_EQ(Shown(dump), 0) << Brief(out);
  ASSERT_EQ(dump["rows"].size(), 2u) << Brief(out);
  EXPECT_EQ(dump["rows"][0]["caption"], "a.pdf (100 pages)") << Brief(out);
  EXPECT_EQ(dump["rows"][1]["caption"], "b.pdf (100 pages)") << Brief(out);
  EXPECT_EQ(Labels("a.pdf"), Join(Span("L", 151, 200), Span("L", 51, 100)));
  EXPECT_EQ(Labels("b.pdf"), Join(Span("L", 101, 150), Span("L", 1, 50)));
}

TEST_F(GraphicLimit, CopiesPastTheLimitAreRefusedAndChangeNeitherRow) {
  WriteLabelledPdf(dir / "a.pdf", 100, "A");
  WriteLabelledPdf(dir / "b.pdf", 10, "B");
  SetQuota(500 + 280);
  std::string out;
  const auto dump = Run(
      "open a.pdf\nopen b.pdf\nwait 2\n"
      "select 1 1-100\ndrag right 1 100 2 1 shift\n"  // a copy of 100 pages dropped on b
      "dump\n"
      "copypages\nselect 2 2-3\npaste 2 0 keys\n"  // the same copy pasted
      "dump\n"
      "save 2 same.pdf\n"
      "select 1 1-5\ndrag right 1 5 2 1 shift\n"  // 5 copies fit
      "select 1 1-100\nmove 2 0\n"                // a move makes none
      "save 2 out.pdf\n",
      out);
  std::vector<nlohmann::json> dumps;
  for (size_t at = 0; (at = out.find("{\"rows\"", at)) != std::string::npos; ++at)
    dumps.push_back(nlohmann::json::parse(out.substr(at, out.find('\n', at) - at), nullptr, false));
  ASSERT_EQ(dumps.size(), 3u) << Brief(out);
  // Refused as a drop and as a paste: the message once each, both rows as
  // they were, the selection of each too.
  for (size_t k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    const auto& d = dumps[k];
    EXPECT_EQ(Shown(d), static_cast<int>(k) + 1) << Brief(out);
    ASSERT_EQ(d["rows"].size(), 2u) << Brief(out);
    EXPECT_EQ(d["rows"][0]["caption"], "a.pdf (100 pages)");
    EXPECT_EQ(d["rows"][1]["caption"], "b.pdf (10 pages)");
    EXPECT_EQ(d["rows"][0]["modified"], false);
    EXPECT_EQ(d["rows"][1]["modified"], false);
    EXPECT_EQ(d["rows"][0]["selected"].size(), k == 0 ? 100u : 0u);
    EXPECT_EQ(d["rows"][1]["selected"], (k == 0 ? nlohmann::json::array() : nlohmann::json{2, 3}));
  }
  EXPECT_NE(out.find("\"drag\": \"right\", \"began\": true"), std::string::npos) << Brief(out);
  EXPECT_EQ(Labels("same.pdf"), Span("B", 1, 10));
  // Then a copy that fits and a move of the whole row, with no message.
  EXPECT_EQ(Shown(dump), 2) << Brief(out);
  ASSERT_EQ(dump["rows"].size(), 2u) << Brief(out);
  EXPECT_EQ(dump["rows"][0]["caption"], "a.pdf (0 pages)");
  EXPECT_EQ(dump["rows"][1]["caption"], "out.pdf (115 pages)");
  EXPECT_EQ(Labels("out.pdf"), Join(Join(Span("A", 1, 5), Span("B", 1, 10)), Span("A", 1, 100)));
}

TEST_F(GraphicLimit, OpeningAndPicturesPastTheLimitLeaveTheRowAsItWas) {
  WriteLabelledPdf(dir / "ten.pdf", 10, "T");
  WriteLabelledPdf(dir / "long.pdf", 200, "L");
  std::string pictures;
  for (int i = 0; i < 150; ++i) {
    probetest::WriteBmp(dir / ("p" + std::to_string(i) + ".bmp"), 4, 4, 200);
    pictures += " p" + std::to_string(i) + ".bmp";
  }
  // One picture file of 150 frames: each frame is a page, found only as
  // the file is read.
  int code = 0;
  Capture("cd '" + dir.string() +
              "' && /usr/bin/python3 -c \"from PIL import Image\n"
              "f = [Image.new('RGB', (8, 8), (i, 0, 0)) for i in range(150)]\n"
              "f[0].save('frames.tif', save_all=True, append_images=f[1:])\"",
          code);
  ASSERT_TRUE(fs::exists(dir / "frames.tif"));
  SetQuota(500 + 180);
  std::string out;
  const auto dump = Run(
      "open ten.pdf\nwait 1\n"
      "select 1 2-3\n"
      "open long.pdf\nwait 1\n"
      "images" + pictures + "\n"
      "images frames.tif\n"
      "dump\n"
      "save 1 out.pdf\n",
      out);
  // Each job refused once (the document and the pictures at once, the
  // frames once they reach the limit, their pages taken back); the row
  // stays the active one (the pictures go to it) and keeps its pages,
  // caption, state and selection, and the save writes its ten pages.
  const size_t at = out.find("{\"rows\"");
  ASSERT_NE(at, std::string::npos) << Brief(out);
  const auto before = nlohmann::json::parse(out.substr(at, out.find('\n', at) - at), nullptr, false);
  EXPECT_EQ(Shown(before), 3) << Brief(out);
  EXPECT_EQ(before["errors"].size(), 3u) << Brief(out);
  ASSERT_EQ(before["rows"].size(), 1u) << Brief(out);
  EXPECT_EQ(before["rows"][0]["caption"], "ten.pdf (10 pages)");
  EXPECT_EQ(before["rows"][0]["modified"], false);
  EXPECT_EQ(before["rows"][0]["selected"], (nlohmann::json{2, 3}));
  EXPECT_EQ(dump["rows"][0]["caption"], "out.pdf (10 pages)") << Brief(out);
  EXPECT_EQ(Labels("out.pdf"), Span("T", 1, 10));
}

}  // namespace
