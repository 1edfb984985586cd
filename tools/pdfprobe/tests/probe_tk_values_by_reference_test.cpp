// Drives `pdfprobe tk-watermark` and `tk-stamp` on a file whose values are
// given by indirect reference (page boxes, Rotate, resources, contents and
// their Length, a kid of the page tree; some through two references, one
// naming no object, one a loop) and on the same file with every value
// direct: both outputs pass qpdf's check and render alike with pdftoppm.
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
using testsupport::RunCommand;

// One of the twins: V puts a value in place, or in objects of its own
// reached through Hops references. Missing and Loop give whole entries that
// the direct twin leaves out.
class Twin {
 public:
  explicit Twin(bool ByRef) : ByRef(ByRef), Objects(kFirstFree - 1) {}

  std::string V(const std::string& Text, int Hops = 1) {
    if (!ByRef) return Text;
    int target = Add(Text);
    for (int i = 1; i < Hops; ++i) target = Add(Ref(target));
    return Ref(target);
  }
  // A number past every object of the file.
  std::string Missing(const std::string& Key) { return ByRef ? "/" + Key + " 9999 0 R" : ""; }
  std::string Loop() {
    const int a = Add(""), b = Add(Ref(a));
    Objects[static_cast<size_t>(a - 1)] = Ref(b);
    return Ref(a);
  }

  std::string File() {
    const std::string content = "0 0 1 RG 8 w 60 60 m 500 700 l S 0 1 0 rg 300 100 100 50 re f";
    // Objects 1 to 5 first, those V adds after them (the vector grows as
    // they are made, so each text is made before it is stored).
    std::vector<std::string> first(5);
    first[0] = "<< /Type /Catalog /Pages 2 0 R >>";
    first[1] = "<< /Type /Pages /Kids [" + V("3 0 R") + (ByRef ? " " + Loop() : "") + " 4 0 R] /Count 2 /MediaBox " +
               V("[0 0 " + V("612", 2) + " 792]") + " >>";
    first[2] = "<< /Type /Page /Parent 2 0 R /CropBox " + V("[10 20 " + V("602") + " 782]") + " /Rotate " +
               V("90", 2) + " /Resources " + V("<< >>") + " /Contents " + V("5 0 R", 2) + " >>";
    first[3] = "<< /Type /Page /Parent 2 0 R /Contents [" + V("5 0 R") + "] " + Missing("Rotate") +
               (ByRef ? " /CropBox " + Loop() : "") + " >>";
    first[4] = "<< /Length " + V(std::to_string(content.size()), 2) + " >>\nstream\n" + content + "\nendstream";
    for (size_t i = 0; i < first.size(); ++i) Objects[i] = first[i];
    for (size_t i = first.size(); i < kFirstFree - 1; ++i) Objects[i] = "null";
    return testsupport::AssemblePDF(Objects);
  }

 private:
  int Add(const std::string& Text) {
    Objects.push_back(Text);
    return static_cast<int>(Objects.size());
  }
  static std::string Ref(int N) { return std::to_string(N) + " 0 R"; }
  // Objects V makes are numbered from here on.
  static constexpr size_t kFirstFree = 13;
  bool ByRef;
  std::vector<std::string> Objects;
};

class ProbeTkValuesByReferenceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(::mkdtemp(dir_), nullptr);
    for (const char* tool : {"qpdf", "pdftoppm"})
      if (!testsupport::HaveTool(tool)) GTEST_SKIP() << tool << " missing";
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const std::string& Name) const { return std::string(dir_) + "/" + Name; }

  // Every page of File at 36 dpi, one string of pixels per page.
  std::vector<std::string> Render(const std::string& File) {
    const std::string prefix = Path("r");
    RunCommand("pdftoppm -r 36 " + Quote(File) + " " + Quote(prefix) + " 2>/dev/null", 60);
    std::vector<std::string> pages;
    for (int n = 1;; ++n) {
      std::string data;
      const std::string page = prefix + "-" + std::to_string(n) + ".ppm";
      if (!testsupport::ReadFile(page, data)) break;
      pages.push_back(data);
      fs::remove(page);
    }
    return pages;
  }

 private:
  char dir_[64] = "/tmp/probe_tk_refs_XXXXXX";
};

TEST_F(ProbeTkValuesByReferenceTest, WatermarkAndStampDrawAsWithDirectValues) {
  struct Run {
    const char* Name;
    std::string Options;
  } runs[] = {
      {"tk-watermark", "tk-watermark IN OUT --text DRAFT"},
      {"tk-stamp page 1", "tk-stamp IN OUT --page 1 --at 40 40 --title Seen"},
      {"tk-stamp page 2", "tk-stamp IN OUT --page 2 --at 40 40 --title Seen"},
  };
  for (const Run& r : runs) {
    SCOPED_TRACE(r.Name);
    std::vector<std::vector<std::string>> pictures;
    for (bool byRef : {false, true}) {
      const std::string in = Path(byRef ? "refs.pdf" : "direct.pdf"), out = Path("out.pdf");
      std::ofstream(in, std::ios::binary) << Twin(byRef).File();
      std::string command = r.Options;
      command.replace(command.find("IN"), 2, Quote(in));
      command.replace(command.find("OUT"), 3, Quote(out));
      const auto run = RunCommand(std::string(PDFPROBE_EXE) + " " + command + " 2>&1");
      ASSERT_EQ(run.status, 0) << (byRef ? "by reference: " : "direct: ") << run.out;
      const auto check = RunCommand("qpdf --check " + Quote(out) + " 2>&1");
      EXPECT_EQ(check.status, 0) << check.out;
      pictures.push_back(Render(out));
      fs::remove(out);
    }
    ASSERT_EQ(pictures[0].size(), 2u);
    ASSERT_EQ(pictures[1].size(), pictures[0].size());
    for (size_t p = 0; p < pictures[0].size(); ++p) EXPECT_TRUE(pictures[1][p] == pictures[0][p]) << "page " << p + 1;
  }
}

}  // namespace
