// The toolkit's roads on a file of many small Flate streams, under an
// address-space limit: a decoder holds its inflater and buffers only while
// its data is read, so twenty thousand streams fit where a fixed 50 KB each
// would need a gigabyte.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/CorvaneFlate.h"
#include "testing/ProbeFixture.h"
#include "testing/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Quote;
using testsupport::RunCommand;

constexpr int kStreams = 20000;
// Kilobytes of address space: a few times what the roads need for this file.
constexpr int kMemoryLimitKB = 300 * 1024;

// One page drawn by kStreams Flate content streams, a short line each.
std::string ManyFlateStreams() {
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                      ""};
  std::string contents;
  for (int i = 0; i < kStreams; ++i) {
    const std::string data = engine::FlateCompressText("0 0 m " + std::to_string(i % 200) + " 10 l S\n");
    objects.push_back("<< /Length " + std::to_string(data.size()) + " /Filter /FlateDecode >>\nstream\n" + data +
                      "\nendstream");
    contents += std::to_string(i + 4) + " 0 R ";
  }
  objects[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents [" + contents + "] >>";
  return testsupport::AssemblePDF(objects);
}

TEST(ProbeTkFlateMemory, ManySmallStreamsSaveAndStampUnderALimit) {
  const testsupport::ScratchFolder dirFolder("probe_tk_flate_memory");
  const fs::path& dir = dirFolder.path();
  const std::string in = (dir / "in.pdf").string(), out = (dir / "out.pdf").string();
  std::ofstream(in, std::ios::binary) << ManyFlateStreams();
  const struct {
    const char* Name;
    std::string Args;
  } roads[] = {
      {"save", "tk-save " + Quote(in) + " " + Quote(out)},
      {"incremental save", "tk-save " + Quote(in) + " " + Quote(out) + " --incremental --touch-page 1"},
      {"stamp", "tk-stamp " + Quote(in) + " " + Quote(out) + " --page 1 --at 20 20 --title Seen"},
  };
  for (const auto& road : roads) {
    SCOPED_TRACE(road.Name);
    fs::remove(out);
    const auto r = RunCommand(
        "bash -c " + Quote("ulimit -v " + std::to_string(kMemoryLimitKB) + "; exec " + Quote(PDFPROBE_EXE) + " " +
                           road.Args) +
            " 2>&1",
        300);
    ASSERT_EQ(r.status, 0) << r.out.substr(0, 2000);
    if (testsupport::HaveTool("qpdf")) {
      const auto q = RunCommand("qpdf --check --show-npages " + Quote(out) + " 2>&1");
      EXPECT_EQ(q.status, 0) << q.out.substr(0, 2000);
    }
    if (std::string(road.Name) == "stamp" && testsupport::HaveTool("pdftotext")) {
      const auto t = RunCommand("pdftotext " + Quote(out) + " - 2>&1");
      EXPECT_NE(t.out.find("Seen"), std::string::npos) << t.out;
    }
  }
  fs::remove_all(dir);
}

}  // namespace
