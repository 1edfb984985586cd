// pdfprobe fonts over every page of the public corpus, with pdffonts as the
// oracle: the same fonts are embedded and of the same kind, every embedded
// font other than Type 3 has a drawable glyph, every other font an installed
// substitute.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "testing/TestSupport.h"

namespace {

using testsupport::Quote;
using testsupport::RunCommand;

struct OracleFont {
  std::string program;  // type1, cff, truetype, opentype or type3
  bool embedded = false;
};

std::string ProgramOf(const std::string& type) {
  if (type.find("Type 3") != std::string::npos) return "type3";
  if (type.find("(OT)") != std::string::npos) return "opentype";
  if (type.find("1C") != std::string::npos || type.find("0C") != std::string::npos) return "cff";
  if (type.find("TrueType") != std::string::npos) return "truetype";
  return "type1";
}

// pdffonts' fonts of the whole document by name (several fonts may share one).
std::multimap<std::string, OracleFont> OracleFonts(const std::string& file, const std::string& password) {
  std::multimap<std::string, OracleFont> fonts;
  const std::string pw = password.empty() ? "" : " -upw " + Quote(password);
  const auto run = RunCommand("pdffonts" + pw + " " + Quote(file) + " 2>/dev/null");
  static const std::regex line(
      R"(^(.*?)\s+(CID Type 0C \(OT\)|CID Type 0C|CID Type 0|CID TrueType \(OT\)|CID TrueType|Type 1C \(OT\)|Type 1C|Type 1|Type 3|TrueType \(OT\)|TrueType)\s+\S+\s+(yes|no)\s+(yes|no)\s+(yes|no)\s+\d+\s+\d+\s*$)");
  size_t from = 0;
  while (from < run.out.size()) {
    size_t to = run.out.find('\n', from);
    if (to == std::string::npos) to = run.out.size();
    std::smatch m;
    const std::string text = run.out.substr(from, to - from);
    if (std::regex_match(text, m, line)) fonts.insert({m[1].str(), {ProgramOf(m[2].str()), m[3].str() == "yes"}});
    from = to + 1;
  }
  return fonts;
}

struct ProbeFont {
  std::string resource, baseFont, program, substitute;
  bool embedded = false;
  long glyphs = 0;
};

// The fields of pdfprobe fonts' one-entry-per-line JSON.
std::vector<ProbeFont> ProbeFonts(const std::string& out) {
  static const std::regex entry(
      R"re(\{"resource": "((?:[^"\\]|\\.)*)", "baseFont": (null|"((?:[^"\\]|\\.)*)"), "subtype": (?:null|"(?:[^"\\]|\\.)*"), "embedded": (true|false), "program": "(\w+)", "substitute": (null|"((?:[^"\\]|\\.)*)"), "glyphs": (\d+)\})re");
  std::vector<ProbeFont> fonts;
  for (auto it = std::sregex_iterator(out.begin(), out.end(), entry); it != std::sregex_iterator(); ++it) {
    const std::smatch& m = *it;
    fonts.push_back({m[1].str(), m[2].str() == "null" ? "[none]" : m[3].str(), m[5].str(),
                     m[6].str() == "null" ? "" : m[7].str(), m[4].str() == "true", std::stol(m[8].str())});
  }
  return fonts;
}

int PageCount(const std::string& file, const std::string& password) {
  const std::string pw = password.empty() ? "" : " --password " + Quote(password);
  const auto run = RunCommand(std::string(PDFPROBE_EXE) + " info " + Quote(file) + pw + " 2>/dev/null", 60);
  std::smatch m;
  static const std::regex pages(R"("pages": (\d+))");
  return std::regex_search(run.out, m, pages) ? std::stoi(m[1].str()) : 0;
}

TEST(ProbeFontsCorpus, AgreesWithPdffonts) {
  if (!testsupport::HaveTool("pdffonts")) GTEST_SKIP() << "pdffonts not installed";
#if !__has_include("engine/fonts/CorvaneType1Decoder.h")
  // Embedded Type 1 and CFF programs need their producer; without it they
  // fall back to installed fonts and cannot agree with the oracle.
  GTEST_SKIP() << "the Type 1 and CFF producer is not in this tree";
#endif
  const auto pdfs = testsupport::CorpusPdfs();
  if (pdfs.empty()) GTEST_SKIP() << "corpus not found at " << CORVANE_CORPUS_DIR;
  int checked = 0;
  for (const auto& e : pdfs) {
    const std::string file = std::string(CORVANE_CORPUS_DIR) + "/" + e.path;
    const int pages = PageCount(file, e.userPassword);
    if (pages == 0) continue;
    const auto oracle = OracleFonts(file, e.userPassword);
    const std::string pw = e.userPassword.empty() ? "" : " --password " + Quote(e.userPassword);
    // The pages run four at a time: a long file is a hundred processes.
    constexpr int kParallel = 4;
    std::vector<std::future<testsupport::RunResult>> runs(pages);
    auto launch = [&](int index) {
      runs[index] = std::async(std::launch::async, [&, index] {
        return RunCommand(std::string(PDFPROBE_EXE) + " fonts " + Quote(file) + " " + std::to_string(index + 1) +
                              pw + " 2>/dev/null",
                          60);
      });
    };
    for (int i = 0; i < std::min(kParallel, pages); ++i) launch(i);
    for (int page = 1; page <= pages; ++page) {
      if (page - 1 + kParallel < pages) launch(page - 1 + kParallel);
      SCOPED_TRACE(e.path + " page " + std::to_string(page));
      const auto run = runs[page - 1].get();
      ASSERT_EQ(run.status, 0) << "pdfprobe fonts failed or ran out of time";
      for (const ProbeFont& f : ProbeFonts(run.out)) {
        SCOPED_TRACE(f.resource + " " + f.baseFont);
        ++checked;
        if (f.embedded && f.program != "type3") EXPECT_GT(f.glyphs, 0) << "no drawable glyph";
        if (!f.embedded) EXPECT_FALSE(f.substitute.empty()) << "no substitute";
        const auto [from, to] = oracle.equal_range(f.baseFont);
        if (from == to) continue;  // pdffonts names it otherwise, or skips it
        bool agrees = false;
        std::string seen;
        for (auto it = from; it != to; ++it) {
          seen += " " + it->second.program + (it->second.embedded ? "/emb" : "/no");
          agrees |= it->second.embedded == f.embedded && (!f.embedded || it->second.program == f.program);
        }
        EXPECT_TRUE(agrees) << "ours " << f.program << (f.embedded ? "/emb" : "/no") << ", pdffonts" << seen;
      }
    }
  }
  EXPECT_GT(checked, 0);
}

}  // namespace
