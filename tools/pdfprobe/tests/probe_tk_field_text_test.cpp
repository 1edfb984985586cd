// Field values, names and annotation texts as `pdfprobe tk-fields` reads
// them through the toolkit: a text string that is not UTF-16 is
// PDFDocEncoding, whose codes 0x80-0x9F differ from Windows-1252 (0x80 is a
// bullet, 0x85 an en dash), as qpdf decodes it. The bytes stay as stored
// on a save.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "testing/ProbeFixture.h"
#include "testing/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Quote;
using testsupport::RunCommand;

TEST(ProbeTkFieldText, PDFDocEncodingTextReadsAsThePeersReadIt) {
  const struct {
    const char* Name;
    std::string Value;     // the field's V as written in the file
    std::string Expected;  // tk-fields' value, UTF-8
  } cases[] = {
      {"literal", "(a\\200b\\203c\\204d\\205e\\220f)", "a\u2022b\u2026c\u2014d\u2013e\u2019f"},
      {"hex", "<41809F4C>", "A\u2022\uFFFDL"},
      {"accents and euro", "(\\030\\031\\240)", "\u02D8\u02C7\u20AC"},
      {"UTF-16", "<FEFF20AC0041>", "\u20ACA"},
  };
  const testsupport::ScratchFolder dirFolder("probe_tk_field_text");
  const fs::path& dir = dirFolder.path();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string in = (dir / "in.pdf").string(), out = (dir / "out.pdf").string();
    std::ofstream(in, std::ios::binary) << testsupport::AssemblePDF(
        {"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] >> >>",
         "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Annots [4 0 R 5 0 R] >>",
         "<< /Type /Annot /Subtype /Widget /FT /Tx /T (Abstract\\205) /V " + c.Value +
             " /Rect [10 10 100 30] /P 3 0 R >>",
         "<< /Type /Annot /Subtype /Text /Contents " + c.Value + " /Rect [10 40 30 60] /P 3 0 R >>"});
    const std::string fields = RunCommand(Quote(PDFPROBE_EXE) + " tk-fields " + Quote(in) + " 2>&1").out;
    EXPECT_NE(fields.find("\"name\": \"Abstract\u2013\""), std::string::npos) << fields;
    EXPECT_NE(fields.find("\"kind\": \"text\", \"subtype\": \"Widget\", \"rect\": [10, 10, 100, 30], \"value\": \"" +
                          c.Expected + "\""),
              std::string::npos)
        << fields;
    EXPECT_NE(fields.find("\"subtype\": \"Text\", \"rect\": [10, 40, 30, 60], \"value\": \"" + c.Expected + "\""),
              std::string::npos)
        << fields;
    if (testsupport::HaveTool("qpdf")) {
      // qpdf's first JSON form gives a field's value as text.
      const std::string json = RunCommand("qpdf --json=1 --json-key=acroform " + Quote(in) + " 2>/dev/null").out;
      std::smatch m;
      ASSERT_TRUE(std::regex_search(json, m, std::regex("\"value\": \"([^\"]*)\""))) << json;
      EXPECT_EQ(m[1].str(), c.Expected);
    }
    // The stored bytes stay as they are on a save.
    const auto saved = RunCommand(Quote(PDFPROBE_EXE) + " tk-save " + Quote(in) + " " + Quote(out) + " 2>&1");
    ASSERT_EQ(saved.status, 0) << saved.out;
    EXPECT_EQ(RunCommand(Quote(PDFPROBE_EXE) + " tk-fields " + Quote(out) + " 2>&1").out, fields);
  }
  fs::remove_all(dir);
}

}  // namespace
