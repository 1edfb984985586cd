// Drives `pdfprobe info`, `save` and `new` as separate processes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "testing/TestSupport.h"

namespace {

using testsupport::RunResult;

// Goes through the shell, so args is the tail of a command line and its paths must need no
// quoting. Error output is dropped, which leaves only standard output for the exact comparisons
// below.
RunResult Probe(const std::string& args) {
  return testsupport::RunCommand(std::string(PDFPROBE_EXE) + " " + args + " 2>/dev/null");
}

std::string Encrypted(const char* name) {
  return std::string(CORVANE_SOURCE_DIR) + "/engine/core/tests/data/encrypted/" + name;
}

// GoogleTest builds a new fixture object per test, so each test works in a temporary directory of
// its own that is removed afterwards.
class ProbeDocumentTest : public ::testing::Test {
 protected:
  // mkdtemp writes the final name over the X characters, which is why dir_ is a writable array. A
  // failed assertion here keeps the test body from running.
  void SetUp() override { ASSERT_NE(::mkdtemp(dir_), nullptr); }
  void TearDown() override { std::system((std::string("rm -rf ") + dir_).c_str()); }
  std::string Path(const char* name) const { return std::string(dir_) + "/" + name; }
  std::string Write(const char* name, const std::string& bytes) const {
    // The temporary stream closes at the end of this statement, so the file is complete before
    // another process opens it.
    std::ofstream(Path(name), std::ios::binary) << bytes;
    return Path(name);
  }

 private:
  char dir_[32] = "/tmp/probe_document_XXXXXX";
};

// Pages node with MediaBox and Rotate; page 1 inherits both and has its own
// CropBox, page 2 overrides Rotate.
std::string InheritingFile() {
  // Position decides the object number: objects[0] is object 1. The references in the text depend
  // on this order.
  const std::string objects[] = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 300 400.5] /Rotate 90 >>",
      "<< /Type /Page /Parent 2 0 R /CropBox [10 20 290 380] >>",
      "<< /Type /Page /Parent 2 0 R /Rotate 180 >>",
  };
  std::string out = "%PDF-1.6\n";
  std::string table = "xref\n0 5\n0000000000 65535 f \n";
  for (int i = 0; i < 4; ++i) {
    char line[32];
    // The offset is taken before the object is appended. The header is 9 bytes long, so the first
    // entry reads "0000000009 00000 n " and a newline, the 20 bytes a cross-reference entry must
    // have.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", out.size());
    table += line;
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  // The table is appended right after the objects, so the current size is the offset that
  // startxref needs.
  const size_t xref = out.size();
  return out + table + "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
}

TEST_F(ProbeDocumentTest, InfoPrintsVersionPagesAndInheritedBoxes) {
  struct Case {
    const char* name;
    std::string args;
    int status;
    std::string out;
  };
  const std::string inheriting = Write("inherit.pdf", InheritingFile());
  const std::string notPdf = Write("oops.pdf", "oops");
  std::string otherHandler = InheritingFile();
  // 14 is the length of "/Root 1 0 R >>". The trailer follows the objects and the table, so
  // lengthening it leaves the recorded offsets valid.
  otherHandler.replace(otherHandler.find("/Root 1 0 R >>"), 14, "/Root 1 0 R /Encrypt << /Filter /Other /V 2 >> >>");
  const std::string locked = Write("other-handler.pdf", otherHandler);
  const Case cases[] = {
      {"plain", Encrypted("plain.pdf"), 0,
       R"({"status": 0, "version": "1.7", "pages": 1, "encrypted": false, )"
       R"("pageBoxes": [[0, 0, 612, 792, 0, 0, 612, 792, 0]]})"
       "\n"},
      {"inherited boxes and rotation", inheriting, 0,
       R"({"status": 0, "version": "1.6", "pages": 2, "encrypted": false, "pageBoxes": )"
       R"([[0, 0, 300, 400.5, 10, 20, 290, 380, 90], [0, 0, 300, 400.5, 0, 0, 300, 400.5, 180]]})"
       "\n"},
      {"user password", Encrypted("r3-rc4-128.pdf") + " --password user", 0,
       R"({"status": 0, "version": "1.7", "pages": 1, "encrypted": true, )"
       R"("pageBoxes": [[0, 0, 612, 792, 0, 0, 612, 792, 0]]})"
       "\n"},
      {"missing password: still says what the document is", Encrypted("r3-rc4-128.pdf"), 1,
       R"({"status": 1, "version": "1.7", "pages": 1, "encrypted": true, "pageBoxes": []})"
       "\n"},
      {"identity crypt filters", Encrypted("r6-identity-filters.pdf") + " --password user", 0,
       R"({"status": 0, "version": "1.7", "pages": 1, "encrypted": true, )"
       R"("pageBoxes": [[0, 0, 612, 792, 0, 0, 612, 792, 0]]})"
       "\n"},
      {"password prepared before the check", Encrypted("r6-aes-256.pdf") + " --password us\u00ader", 0,
       R"({"status": 0, "version": "1.7", "pages": 1, "encrypted": true, )"
       R"("pageBoxes": [[0, 0, 612, 792, 0, 0, 612, 792, 0]]})"
       "\n"},
      {"a security handler the engine lacks", locked, 1,
       R"({"status": 1, "version": "1.6", "pages": 2, "encrypted": true, "pageBoxes": []})"
       "\n"},
      {"not a PDF", notPdf, 1,
       R"({"status": 2, "version": "", "pages": 0, "encrypted": false, "pageBoxes": []})"
       "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = Probe("info " + c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
  }
  // Status 2 means a missing argument, 1 a file that could not be loaded.
  EXPECT_EQ(Probe("info").status, 2);
  EXPECT_EQ(Probe("info " + Path("absent.pdf")).status, 1);
}

TEST_F(ProbeDocumentTest, SaveAndNewWriteLoadableFiles) {
  const std::string saved = Path("saved.pdf");
  // Saving with the owner password and reopening with the user password shows that the copy is
  // still encrypted and that the user password survived the save.
  EXPECT_EQ(Probe("save " + Encrypted("r4-aes-128.pdf") + " " + saved + " --password owner").status, 0);
  RunResult r = Probe("info " + saved + " --password user");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find(R"("encrypted": true)"), std::string::npos) << r.out;

  // A failed load writes nothing.
  const std::string refused = Path("refused.pdf");
  EXPECT_EQ(Probe("save " + Encrypted("r4-aes-128.pdf") + " " + refused + " --password wrong").status, 1);
  // A nonzero result from access with F_OK means that the file does not exist.
  EXPECT_NE(::access(refused.c_str(), F_OK), 0);
  EXPECT_EQ(Probe("save " + Encrypted("plain.pdf")).status, 2);

  const std::string fresh = Path("new.pdf");
  EXPECT_EQ(Probe("new " + fresh).status, 0);
  r = Probe("info " + fresh);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            R"({"status": 0, "version": "1.4", "pages": 1, "encrypted": false, )"
            R"("pageBoxes": [[0, 0, 612, 792, 0, 0, 612, 792, 0]]})"
            "\n");
  // The folder "missing" is not created anywhere in this test, so the output cannot be opened.
  EXPECT_EQ(Probe("new " + Path("missing/new.pdf")).status, 1);
  EXPECT_EQ(Probe("new").status, 2);
}

}  // namespace
