// The JBIG2 streams of the public corpus PDFs through `pdfprobe jbig2`,
// compared with the reference decoder.
#include <gtest/gtest.h>

#include <string>

#include "jbig2_test_writer.h"
#include "testing/TestSupport.h"

using namespace jbig2test;
using testsupport::Quote;
using testsupport::RunCommand;
using testsupport::RunResult;

namespace {

// Each table row names one stream by PDF file and object number. The test pulls that stream, and
// its globals if it has some, out of the PDF into temporary files, decodes them once with the
// harness and once with jbig2dec, and requires the two PBM results to match byte for byte. The
// work runs through shell commands, so the helpers signal failure by exit status or empty bytes,
// which the tests check.
struct CorpusStream {
  const char* file;
  int object;
  int globals;          // 0: none
  const char* sameAs;   // reference page from another stream of the corpus
};

// bitmap-refine codes an intermediate generic region, which the reference
// decoder does not implement; it shows the same picture as bitmap-mmr.
const CorpusStream kStreams[] = {
    {"pdfjs__bitmap-mmr.pdf", 5, 0, nullptr},
    {"pdfjs__bitmap-p32-eof.pdf", 6, 3, nullptr},
    {"pdfjs__bitmap-symbol.pdf", 5, 0, nullptr},
    {"pdfjs__bitmap-refine.pdf", 5, 0, "pdfjs__bitmap-mmr.pdf"},
};

// Raw stream data leaves the PDF filter unapplied, so the file holds the JBIG2 bytes themselves.
// The shell creates the output file even when qpdf fails, so only the returned status tells
// whether it is usable.
bool Extract(const std::string& pdf, int object, const std::string& out) {
  return RunCommand("qpdf --show-object=" + std::to_string(object) + " --raw-stream-data " + Quote(pdf) + " > " +
                    Quote(out) + " 2>/dev/null")
             .status == 0;
}

// Runs the harness; returns its exit status and fills the PBM bytes.
int Probe(const std::string& data, const std::string& globals, Bytes& pbm) {
  const RunResult r = RunCommand(Quote(PDFPROBE_EXE) + " jbig2 " + Quote(data) +
                                 (globals.empty() ? "" : " " + Quote(globals)) + " 2>/dev/null");
  pbm.assign(r.out.begin(), r.out.end());
  return r.status;
}

Bytes Reference(const std::string& data, const std::string& globals) {
  const std::string out = TempPath("ref.pbm");
  // -e selects the embedded form, which has no JBIG2 file header, as in a PDF; globals must come
  // before the page data.
  if (RunCommand("jbig2dec -q -e -t pbm -o " + Quote(out) + " " + (globals.empty() ? "" : Quote(globals) + " ") +
                 Quote(data) + " >/dev/null 2>&1")
          .status != 0)
    return {};
  Bytes pbm = ReadFileBytes(out);
  std::remove(out.c_str());
  return pbm;
}

TEST(JBIG2Corpus, HarnessMatchesTheReferenceDecoder) {
  const std::string dir = std::string(CORVANE_CORPUS_DIR) + "/pdf/";
  if (!HaveTool("qpdf")) GTEST_SKIP() << "qpdf not installed";
  if (!HaveTool("jbig2dec")) GTEST_SKIP() << "jbig2dec not installed";
  if (!std::ifstream(dir + kStreams[0].file)) GTEST_SKIP() << "corpus not found at " << dir;
  for (const auto& s : kStreams) {
    SCOPED_TRACE(s.file);
    // With globals 0 the path stays empty, and both decoders are then run without that argument.
    const std::string data = TempPath("data.jb2"), glob = s.globals ? TempPath("globals.jb2") : "";
    ASSERT_TRUE(Extract(dir + s.file, s.object, data));
    if (s.globals) {
      ASSERT_TRUE(Extract(dir + s.file, s.globals, glob));
    }
    Bytes ours;
    EXPECT_EQ(Probe(data, glob, ours), 0);
    Bytes ref;
    if (s.sameAs) {
      const std::string other = TempPath("other.jb2");
      // The table supplies the object number: bitmap-refine takes its reference from object 5 of
      // bitmap-mmr. Globals are not passed here, so a row named by sameAs must have none.
      for (const auto& o : kStreams)
        if (std::string(o.file) == s.sameAs) {
          ASSERT_TRUE(Extract(dir + o.file, o.object, other));
        }
      ref = Reference(other, "");
      std::remove(other.c_str());
    } else {
      ref = Reference(data, glob);
    }
    // Without this, a failed reference run would equal an empty harness result and pass the
    // comparison.
    ASSERT_GT(ref.size(), 10u);
    EXPECT_TRUE(ours == ref) << "pages differ (" << ours.size() << " vs " << ref.size() << " bytes)";
    std::remove(data.c_str());
    if (s.globals) std::remove(glob.c_str());
  }
}

TEST(JBIG2Corpus, HarnessReportsFailures) {
  const std::string bad = TempPath("bad.jb2");
  WriteFile(bad, Bytes{0, 0, 0, 0, 53, 1, 0, 0, 0, 0, 0});
  Bytes out;
  EXPECT_EQ(Probe(bad, "", out), 1) << "unsupported segment type";
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(Probe(TempPath("missing.jb2"), "", out), 1) << "unreadable file";
  std::remove(bad.c_str());
}

}  // namespace
