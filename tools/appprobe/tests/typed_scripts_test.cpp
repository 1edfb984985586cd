// Text typed into the page editor in any script an installed font shows:
// Korean, Chinese, Greek and accented Latin typed into texts and a stamp
// through the window (East Asian text as an input method hands it over)
// reach the saved page as typed, with every font embedded; a character no
// installed font shows is named when the object is placed, and nothing is
// placed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "ProbeTest.h"

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

using probetest::Capture;

struct TypedScripts : testing::Test {
  fs::path dir;
  void SetUp() override {
    for (const char* tool : {"pdffonts", "pdftotext", "qpdf", "fc-list"}) {
      int code = 0;
      Capture(std::string("command -v ") + tool + " >/dev/null", code);
      if (code != 0) GTEST_SKIP() << tool << " missing";
    }
    int code = 0;
    if (Capture("fc-list :lang=ko family", code).empty()) GTEST_SKIP() << "no font shows Korean";
    std::string tmpl = (fs::temp_directory_path() / "typed-scripts-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
    std::ofstream(dir / "page.pdf", std::ios::binary) << testsupport::AssemblePDF(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>"});
  }
  void TearDown() override {
    if (!dir.empty()) fs::remove_all(dir);
  }
  json Run(const std::string& Script) {
    std::ofstream(dir / "s.txt") << Script;
    int code = 0;
    const std::string out = probetest::RunProbe(dir, "run s.txt", code);
    EXPECT_EQ(code, 0) << out;
    return probetest::LastDump(out);
  }
};

TEST_F(TypedScripts, TextsAndStampsReachThePageAsTyped) {
  const json dump = Run(
      "open page.pdf\nwait 1\nedit 1 1\n"
      "text 200 300 \"한국어 텍스트 Crème brûlée Ærø\" \"font=Liberation Sans\" size=20\n"
      "text 200 700 \"中文表格 Καλημέρα\" \"font=Liberation Sans\" size=20\n"
      "stamp 300 1200 \"Geprüft 확인\" \"font=Liberation Sans\" size=14 \"content=확인됨 Ωκ\"\n"
      "note 1200 1600 \"메모 内容\" \"title=Überprüft 확인\"\n"
      "apply\nsave 1\n");
  ASSERT_TRUE(dump.is_object());
  EXPECT_EQ(dump["errors"], json::array());
  const std::string file = "'" + (dir / "page.pdf").string() + "'";
  int code = 0;
  EXPECT_EQ(Capture("qpdf --check " + file + " >/dev/null 2>&1; echo $?", code), "0\n");
  const std::string text = Capture("pdftotext -enc UTF-8 " + file + " -", code);
  for (const char* typed : {"한국어 텍스트 Crème brûlée Ærø", "中文表格 Καλημέρα", "Geprüft 확인"})
    EXPECT_NE(text.find(typed), std::string::npos) << typed << "\n" << text;
  // The stamp's and the note's own texts too.
  const std::string objects = Capture("qpdf --json=2 --json-key=qpdf " + file, code);
  for (const char* typed : {"\"u:Geprüft 확인\"", "\"u:확인됨 Ωκ\"", "\"u:메모 内容\"", "\"u:Überprüft 확인\""})
    EXPECT_NE(objects.find(typed), std::string::npos) << typed;
  std::istringstream fonts(Capture("pdffonts " + file, code));
  int rows = 0;
  for (std::string line; std::getline(fonts, line);) {
    if (line.empty() || line.rfind("name", 0) == 0 || line.rfind("---", 0) == 0) continue;
    ++rows;
    // emb is the fifth column from the end (emb sub uni object generation).
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    ASSERT_GE(w.size(), 7u) << line;
    EXPECT_EQ(w[w.size() - 5], "yes") << "not embedded: " << line;
  }
  EXPECT_GE(rows, 3);
}

TEST_F(TypedScripts, ACharacterNoFontShowsIsNamedAndNothingIsPlaced) {
  const json dump = Run("open page.pdf\nwait 1\nedit 1 1\n"
                        "text 200 300 \"ok \U0010FFFD\" \"font=Liberation Sans\" size=20\n"
                        "stamp 300 1200 \"\U0010FFFD\" \"font=Liberation Sans\" size=14\n"
                        "apply\n");
  ASSERT_TRUE(dump.is_object());
  ASSERT_EQ(dump["errors"].size(), 2u) << dump.dump();
  for (const json& e : dump["errors"])
    EXPECT_NE(e.get<std::string>().find("shows these characters of the text: U+10FFFD."), std::string::npos) << e;
  // Nothing was placed, so nothing was applied.
  EXPECT_FALSE(dump["rows"][0]["modified"].get<bool>());
}

}  // namespace
