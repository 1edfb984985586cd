// Renders page 1 of every corpus PDF at a low resolution under a time
// limit: no crash or hang, and a picture of the page's pixel size whenever
// the file loads.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testing/TestSupport.h"

namespace fs = std::filesystem;

TEST(RenderCorpus, FirstPagesRenderWithoutCrashOrHang) {
  const fs::path dir = fs::path(CORVANE_CORPUS_DIR) / "pdf";
  if (!fs::is_directory(dir)) GTEST_SKIP() << "corpus not found at " << dir;
  const fs::path out = fs::temp_directory_path() / ("render_corpus_" + std::to_string(::getpid()) + ".ppm");
  int rendered = 0;
  for (const auto& file : testsupport::FilesIn(dir)) {
    if (file.extension() != ".pdf") continue;
    SCOPED_TRACE(file.filename().string());
    const testsupport::RunResult r = testsupport::RunCommand(
        testsupport::Quote(PDFPROBE_EXE) + " render " + testsupport::Quote(file.string()) + " 1 36 " +
            testsupport::Quote(out.string()) + " --canvas gdi 2>/dev/null",
        30);
    // 0 rendered, 1 the file or page could not be read.
    EXPECT_TRUE(r.status == 0 || r.status == 1) << "status " << r.status;
    if (r.status == 0) {
      ++rendered;
      EXPECT_NE(r.out.find("\"width\": "), std::string::npos);
      EXPECT_TRUE(fs::exists(out));
    }
  }
  EXPECT_GT(rendered, 0);

  // An encrypted file renders with its user password only.
  const std::string locked = (dir / "pdfium__encrypted.pdf").string();
  if (fs::exists(locked)) {
    const std::string base = testsupport::Quote(PDFPROBE_EXE) + " render " + testsupport::Quote(locked) + " 1 36 " +
                             testsupport::Quote(out.string()) + " --canvas gdi";
    EXPECT_EQ(testsupport::RunCommand(base + " --password 1234 2>/dev/null", 30).status, 0);
    EXPECT_EQ(testsupport::RunCommand(base + " --password wrong 2>/dev/null", 30).status, 1);
  }
  fs::remove(out);
}
