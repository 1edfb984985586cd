// Drives `pdfprobe metafile-pdf` on the metafile fixtures: qpdf's check,
// the page size, and the rendering against an outside renderer's picture
// of the same metafile (compare_metafile.py), plus the refusal road.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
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

// The converter reads EMF and WMF records: the renderer's EMF+ recording
// (which draws nothing in those) is named on standard error with the count
// of its records, its enhanced metafile of the same page is not.
TEST(ProbeMetafile, EmfPlusRecordsAreCountedAsNotRead) {
  char dir[] = "/tmp/probe_metafile_XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const std::string d = dir, content = "1 0 0 rg 10 10 80 80 re f 0 0 1 RG 4 w 10 10 m 90 90 l S";
  const std::string pdf = testsupport::AssemblePDF({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
  });
  {
    FILE* f = std::fopen((d + "/page.pdf").c_str(), "wb");
    std::fwrite(pdf.data(), 1, pdf.size(), f);
    std::fclose(f);
  }
  for (const char* format : {"emfplus", "emf"}) {
    SCOPED_TRACE(format);
    const std::string picture = d + "/page." + format + ".emf";
    ASSERT_EQ(RunProcess({PDFPROBE_EXE, "render-file", d + "/page.pdf", "1", "72", picture, "--format", format}).status,
              0);
    const auto r = testsupport::RunCommand(std::string(PDFPROBE_EXE) + " metafile-pdf " + testsupport::Quote(picture) +
                                           " " + testsupport::Quote(d + "/out.pdf") + " 2>&1 >/dev/null", 60);
    EXPECT_EQ(r.status, 0);
    const bool plus = std::string(format) == "emfplus";
    EXPECT_EQ(r.out.find("EMF+ records not read") != std::string::npos, plus) << r.out;
    if (plus) EXPECT_GT(std::atoi(r.out.c_str() + r.out.find(": ") + 2), 0) << r.out;
  }
  fs::remove_all(dir);
}

}  // namespace
