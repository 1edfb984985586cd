// `pdfprobe tk-decode` against qpdf on every corpus stream qpdf decodes.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>

#include "testing/TestSupport.h"

namespace {

TEST(TkDecodeCorpus, AgreesWithQpdfOnEveryDecodedStream) {
  if (!std::filesystem::exists(std::string(CORVANE_CORPUS_DIR) + "/MANIFEST.tsv")) GTEST_SKIP() << "no corpus";
  if (!testsupport::HaveTool("qpdf")) GTEST_SKIP() << "qpdf not installed";
  const auto run = testsupport::RunProcess({"/usr/bin/python3",
                                            std::string(CORVANE_SOURCE_DIR) + "/toolkit/objects/tests/qpdf_stream_oracle.py",
                                            PDFPROBE_EXE, CORVANE_CORPUS_DIR});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find(" 0 mismatches"), std::string::npos) << run.out;
  std::cout << run.out;
}

}  // namespace
