// `pdfprobe tk-decode` against qpdf on every corpus stream qpdf decodes.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "testing/TestSupport.h"

namespace {

TEST(TkDecodeCorpus, AgreesWithQpdfOnEveryDecodedStream) {
  if (!std::filesystem::exists(std::string(CORVANE_CORPUS_DIR) + "/MANIFEST.tsv")) GTEST_SKIP() << "no corpus";
  if (!testsupport::HaveTool("qpdf")) GTEST_SKIP() << "qpdf not installed";
  const auto run = testsupport::RunProcess({"/usr/bin/python3",
                                            std::string(CORVANE_SOURCE_DIR) + "/toolkit/objects/tests/qpdf_stream_oracle.py",
                                            PDFPROBE_EXE, CORVANE_CORPUS_DIR});
  EXPECT_EQ(run.status, 0) << run.out;
  // The leading space matters: without it "10 mismatches" would pass as well.
  EXPECT_NE(run.out.find(" 0 mismatches"), std::string::npos) << run.out;
  // Printed on success too, so the log shows what the script reported.
  std::cout << run.out;
}

}  // namespace

namespace {

using testsupport::RunProcess;

TEST(TkDecodeHarness, ArgumentsInPdfSyntax) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    int status;
    std::string out;
  };
  // In the array case the hex filter yields 02 61 62 63 FE 78 80. Run-length decoding copies 02 +
  // 1 = 3 bytes, "abc", repeats 78 257 - 254 = 3 times, "xxx", and stops at 80. In the escaped
  // name #44 is "D". Status 1 means valid syntax that gives no stream, 2 bad syntax or missing
  // arguments.
  const Case cases[] = {
      {"a name", {"/AHx"}, "41 42>", 0, "AB"},
      {"an array with parameters", {"[/AHx /RL]", "[null <</Unused 1.5 /Also (x) /Ref 3 0 R>>]"}, "02616263FE7880>", 0,
       "abcxxx"},
      {"name escapes", {"/ASCIIHex#44ecode"}, "41>", 0, "A"},
      {"no stream object", {"5"}, "data", 1, ""},
      {"not PDF syntax", {"[/AHx"}, "data", 2, ""},
      {"no arguments", {}, "", 2, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> argv = {PDFPROBE_EXE, "tk-decode"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const auto run = RunProcess(argv, c.input);
    EXPECT_EQ(run.status, c.status);
    // Compared for the failing cases too, which must leave the output empty.
    EXPECT_EQ(run.out, c.out);
  }
}

}  // namespace
