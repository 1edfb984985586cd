// A toolkit job that fails (`tk-save`, `tk-stamp`) says why, exits 1 and
// leaves an existing output file byte for byte; a save that would hold
// fewer pages than were read is such a failure.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testing/ProbeFixture.h"
#include "testing/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Quote;
using testsupport::RunCommand;

std::string Content(const std::string& Text) {
  const std::string ops = "BT /Helv 18 Tf 20 20 Td (" + Text + ") Tj ET";
  return "<< /Length " + std::to_string(ops.size()) + " >>\nstream\n" + ops + "\nendstream";
}

// A page whose object header lost a byte ("3p0 obj"): the toolkit cannot
// read the page its tree lists, so a save would hold fewer pages than the
// tree lists.
std::string PageWithDamagedHeader() {
  std::string file = testsupport::AssemblePDF(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 50] /Contents 4 0 R >>", Content("Header")});
  file.replace(file.find("3 0 obj"), 7, "3p0 obj");
  return file;
}

std::string OnePage() {
  return testsupport::AssemblePDF({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 50] >>"});
}

struct FailedJob {
  const char* Name;
  std::string Source;
  std::string Arguments;  // after IN OUT
  const char* Command;
};

TEST(TkFailedJobs, LeaveTheOutputAsItWas) {
  const testsupport::ScratchFolder dirFolder("probe_tk_failed_jobs");
  const fs::path& dir = dirFolder.path();
  const std::vector<FailedJob> jobs = {
      {"save of a page that cannot be read", PageWithDamagedHeader(), "", "tk-save"},
      {"save of a file that is no PDF", "not a PDF file\n", "", "tk-save"},
      {"stamp on a page the file lacks", OnePage(), "--page 5 --at 10 10 --title Zq", "tk-stamp"},
      {"stamp of a file that is no PDF", "not a PDF file\n", "--page 1 --at 10 10 --title Zq", "tk-stamp"},
  };
  const std::string kept = "%PDF-1.4\n% an earlier output, kept as it is\n";
  for (const FailedJob& job : jobs) {
    SCOPED_TRACE(job.Name);
    const std::string in = (dir / "in.pdf").string(), out = (dir / "out.pdf").string();
    std::ofstream(in, std::ios::binary) << job.Source;
    std::ofstream(out, std::ios::binary) << kept;
    const auto r = RunCommand(Quote(PDFPROBE_EXE) + " " + job.Command + " " + Quote(in) + " " + Quote(out) + " " +
                                  job.Arguments + " 2>&1",
                              60);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_FALSE(r.out.empty()) << "a failure without a message";
    EXPECT_EQ(testsupport::ReadFile(out), kept);
    // Nothing is left beside it either.
    int files = 0;
    for (const auto& e : fs::directory_iterator(dir)) files += e.is_regular_file();
    EXPECT_EQ(files, 2);
  }
  fs::remove_all(dir);
}

}  // namespace
