// Public corpus through the toolkit: every file that qpdf accepts and that
// is not AES-encrypted is saved by `pdfprobe tk-save` in full and as an
// incremental update with one changed page; each result must check clean
// with qpdf and render exactly like the source with pdftoppm.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <string>

#include "testing/TestSupport.h"

namespace {

using testsupport::Quote;
using testsupport::RunCommand;

struct CorpusCase {
  testsupport::ManifestEntry Entry;
  std::string Name;
};

void PrintTo(const CorpusCase& c, std::ostream* os) { *os << c.Entry.path; }

std::vector<CorpusCase> Cases() {
  std::vector<CorpusCase> cases;
  for (auto& e : testsupport::CorpusPdfs()) {
    std::string name;
    for (char c : e.path.substr(4)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    cases.push_back({e, name});
  }
  if (cases.empty()) cases.push_back({{}, "CorpusAbsent"});
  return cases;
}

// The password's characters as single Latin-1 bytes where they fit.
std::string Latin1(const std::string& Utf8) {
  std::string out;
  for (size_t i = 0; i < Utf8.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(Utf8[i]);
    if (c < 0x80) out += static_cast<char>(c);
    else if ((c == 0xC2 || c == 0xC3) && i + 1 < Utf8.size())
      out += static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(Utf8[++i]) & 0x3F));
    else return Utf8;
  }
  return out;
}

// All page pictures of File at a low resolution, concatenated; "failed"
// when pdftoppm refuses it.
std::string Render(const std::string& File, const std::string& Password, const std::string& Dir) {
  std::filesystem::remove_all(Dir);
  std::filesystem::create_directories(Dir);
  for (const std::string& pw : {Password, Latin1(Password)}) {
    if (RunCommand("pdftoppm -r 30 -upw " + Quote(pw) + " " + Quote(File) + " " + Dir + "/p 2>/dev/null", 120)
            .status == 0) {
      std::string all;
      for (const auto& page : testsupport::FilesIn(Dir)) all += testsupport::ReadFile(page);
      return all;
    }
  }
  return "failed";
}

bool QpdfAccepts(const std::string& File, const std::string& Password, std::string* Out = nullptr) {
  const auto r = RunCommand("qpdf --check --password=" + Quote(Password) + " " + Quote(File) + " 2>&1");
  if (Out) *Out = r.out;
  return r.status == 0 || r.status == 3;
}

class TkSaveCorpus : public ::testing::TestWithParam<CorpusCase> {};

TEST_P(TkSaveCorpus, SavesCheckCleanAndRenderTheSame) {
  const auto& e = GetParam().Entry;
  if (e.path.empty()) GTEST_SKIP() << "public corpus absent at " << CORVANE_CORPUS_DIR;
  for (const char* tool : {"qpdf", "pdftoppm", "timeout"})
    if (!testsupport::HaveTool(tool)) GTEST_SKIP() << tool << " not installed";
  const std::string src = std::string(CORVANE_CORPUS_DIR) + "/" + e.path;
  const std::string& pw = e.userPassword;
  if (!QpdfAccepts(src, pw)) GTEST_SKIP() << "qpdf does not accept the source";

  const std::string dir = ::testing::TempDir() + "tk_corpus_" + std::to_string(::getpid()) + "_" + GetParam().Name;
  std::filesystem::create_directories(dir);
  const std::string reference = Render(src, pw, dir + "/src");

  struct Mode {
    const char* name;
    std::string args;
  } modes[] = {{"full", ""}, {"incremental", " --incremental --touch-page 1"}};
  for (const Mode& m : modes) {
    SCOPED_TRACE(m.name);
    const std::string out = dir + "/" + m.name + ".pdf";
    const auto run = RunCommand(std::string(PDFPROBE_EXE) + " tk-save " + Quote(src) + " " + Quote(out) +
                                    " --password " + Quote(pw) + m.args + " 2>&1",
                                60);
    if (run.out.find("unsupported encryption: AES") != std::string::npos) GTEST_SKIP() << "AES-encrypted";
    // Damaged sources are rebuilt and can only be saved in full; a file
    // without pages has no page to change.
    if (std::string(m.name) == "incremental" &&
        (run.out.find("save it in full") != std::string::npos || run.out.find("no page 1") != std::string::npos))
      continue;
    ASSERT_EQ(run.status, 0) << run.out;
    std::string check;
    EXPECT_TRUE(QpdfAccepts(out, pw, &check)) << check;
    EXPECT_TRUE(Render(out, pw, dir + "/out") == reference) << "renders differ";
  }
  std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Public, TkSaveCorpus, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<CorpusCase>& info) { return info.param.Name; });

}  // namespace
