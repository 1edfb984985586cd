// Large numbers on every road that writes a file (save, copy, merge,
// facade-merge, facade-split, tk-save): a real keeps its point and a value
// that reads back the same, an integer token its digits, and qpdf reads
// every output with the values it reads in the input.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testing/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Quote;

testsupport::RunResult Probe(const std::string& args) {
  return testsupport::RunCommand(Quote(PDFPROBE_EXE) + " " + args + " 2>&1", 300);
}

// The catalog's numbers as qpdf's JSON writes them (qpdf keeps a real's
// text as the file has it): the input's text, and what a road writes.
struct TNumber {
  const char* Key;
  const char* In;
  const char* Out;
};
const TNumber kNumbers[] = {
    {"/Big", "99999999999999999999.0", "100000000000000000000.0"},
    {"/Huge", "340000000000000000000000000000000000000.0", "340000000000000000000000000000000000000.0"},
    // Whole reals past 2^53 read as their nearest double; still reals.
    {"/Past53", "9007199254740993.0", "9007199254740992.0"},
    {"/Past32", "-3000000000.0", "-3000000000.0"},
    {"/Int64", "9007199254740993", "9007199254740993"},
    {"/Small", "0.1", "0.1"},
};

class ProbeNumbers : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(::mkdtemp(dir_), nullptr);
    std::string catalog = "<< /Type /Catalog /Pages 2 0 R";
    for (const TNumber& n : kNumbers) catalog += std::string(" ") + n.Key + " " + n.In;
    catalog += " >>";
    const std::string content = "0 0 1 rg 10 10 80 80 re f";
    std::ofstream(Path("in.pdf"), std::ios::binary) << testsupport::AssemblePDF(
        {catalog, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R >>",
         "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream"});
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const std::string& name) const { return std::string(dir_) + "/" + name; }

 private:
  char dir_[32] = "/tmp/probe_numbers_XXXXXX";
};

TEST_F(ProbeNumbers, EveryRoadKeepsLargeNumbersAsQpdfReadsThem) {
  if (!testsupport::HaveTool("qpdf")) GTEST_SKIP() << "qpdf missing";
  const std::string in = Path("in.pdf");
  // The input as qpdf reads it: the values as written.
  const std::string source = testsupport::RunCommand("qpdf --json " + Quote(in) + " 2>&1").out;
  for (const TNumber& n : kNumbers)
    ASSERT_NE(source.find(std::string("\"") + n.Key + "\": " + n.In), std::string::npos) << n.Key << "\n" << source;

  fs::create_directory(Path("split"));
  struct TRoad {
    const char* Name;
    std::string Args;
    std::string Out;
  } roads[] = {
      {"save", "save " + in + " " + Path("save.pdf"), Path("save.pdf")},
      {"copy", "copy " + in + " 1 " + Path("copy.pdf"), Path("copy.pdf")},
      {"merge", "merge " + in + " " + in + " " + Path("merge.pdf"), Path("merge.pdf")},
      {"facade-merge", "facade-merge " + Path("fmerge.pdf") + " " + in + " " + in, Path("fmerge.pdf")},
      {"facade-split", "facade-split " + in + " " + Path("split"), Path("split/page-0001.pdf")},
      {"tk-save", "tk-save " + in + " " + Path("tk.pdf"), Path("tk.pdf")},
  };
  for (const TRoad& road : roads) {
    SCOPED_TRACE(road.Name);
    const auto r = Probe(road.Args);
    ASSERT_EQ(r.status, 0) << r.out;
    const auto check = testsupport::RunCommand("qpdf --check " + Quote(road.Out) + " 2>&1");
    EXPECT_EQ(check.status, 0) << check.out;
    const std::string json = testsupport::RunCommand("qpdf --json " + Quote(road.Out) + " 2>&1").out;
    for (const TNumber& n : kNumbers)
      EXPECT_NE(json.find(std::string("\"") + n.Key + "\": " + n.Out), std::string::npos) << n.Key << "\n" << json;
  }
}

}  // namespace
