// Drives `pdfprobe metafile-pdf` on the metafile fixtures: qpdf's check,
// the page size, and the rendering against an outside renderer's picture
// of the same metafile (compare_metafile.py), plus the refusal road.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "testing/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using testsupport::RunProcess;

const std::string kFixtures = std::string(CORVANE_SOURCE_DIR) + "/engine/writer/tests/data/metafiles";

TEST(ProbeMetafile, FixturesConvertCheckAndRenderLikeTheOracle) {
  for (const char* tool : {"qpdf", "pdftoppm", "pdfinfo", "/usr/bin/python3"})
    if (!testsupport::HaveTool(tool)) GTEST_SKIP() << tool << " missing";
  char dir[] = "/tmp/probe_metafile_XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const auto r = RunProcess({"/usr/bin/python3",
                             std::string(CORVANE_SOURCE_DIR) + "/tools/pdfprobe/tests/compare_metafile.py",
                             PDFPROBE_EXE, kFixtures, dir});
  fs::remove_all(dir);
  if (r.status == 77) GTEST_SKIP() << "no outside renderer (inkscape) to compare with\n" << r.out;
  EXPECT_EQ(r.status, 0) << r.out;
}

TEST(ProbeMetafile, RefusedPictureWritesNothing) {
  char dir[] = "/tmp/probe_metafile_XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const std::string in = std::string(dir) + "/empty.emf", out = std::string(dir) + "/out.pdf";
  {
    // An EMF header whose frame has no size.
    std::string emf(88, '\0');
    emf[0] = 1;
    emf[4] = 88;
    emf.replace(40, 4, " EMF");
    FILE* f = std::fopen(in.c_str(), "wb");
    std::fwrite(emf.data(), 1, emf.size(), f);
    std::fclose(f);
  }
  const auto r = RunProcess({PDFPROBE_EXE, "metafile-pdf", in, out});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.out.empty());
  EXPECT_FALSE(fs::exists(out));
  fs::remove_all(dir);
}

}  // namespace
