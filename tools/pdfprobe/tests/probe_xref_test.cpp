/*
 * Runs pdfprobe's xref command as a child process and checks the cross-reference entries it
 * prints. Two tests pin the exact text and exit status, one for a stored fixture and one for a
 * small file written on the spot. The third turns the output of pdfprobe and of qpdf into maps
 * with the same string form, so that an object's location is compared by plain string equality.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "testing/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace testsupport;

const std::string kFixtures = std::string(CORVANE_SOURCE_DIR) + "/engine/core/tests/data/xref/";

RunResult Probe(const std::string& file) { return RunCommand(Quote(PDFPROBE_EXE) + " xref " + Quote(file), 20); }

TEST(ProbeXRefTest, PrintsCallbacksInOrder) {
  const RunResult r = Probe(kFixtures + "hybrid-xrefstm.pdf");
  EXPECT_EQ(r.status, 0);
  // Classic section, then its XRefStm section, whose compressed entries
  // follow the table's free placeholders.
  EXPECT_EQ(r.out,
            "section 429\n"
            "0 0 f 65535\n1 0 f 0\n2 0 f 0\n3 0 f 0\n4 235 n 0\n5 15 n 0\n6 323 n 0\n"
            "section 323\n"
            "1 5 c 0\n2 5 c 1\n3 5 c 2\n");
}

TEST(ProbeXRefTest, FailureExitsWithOne) {
  const fs::path file = fs::temp_directory_path() / "probe_xref_no_trailer.pdf";
  {
    // The inner scope closes the stream, so the bytes are on disk before the probe opens the file.
    // Binary mode keeps the line endings as written.
    std::ofstream out(file, std::ios::binary);
    // The header line takes 9 bytes, so the table starts at offset 9, the value after startxref.
    // Its one entry is still expected in the output ahead of the failure line.
    out << "%PDF-1.4\nxref\n0 1\n0000000000 65535 f\r\nstartxref\n9\n%%EOF\n";
  }
  const RunResult r = Probe(file.string());
  fs::remove(file);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "section 9\n0 0 f 65535\nsection -9\n");
}

// Where each in-use object lies: "n <offset> <generation>" or "c <stream> <index>".
using Locations = std::map<long, std::string>;

// First in-use or compressed entry per number wins; other kinds are ignored.
Locations ProbeLocations(const std::string& output) {
  Locations result;
  std::istringstream in(output);
  std::string line;
  const std::regex entry(R"((\d+) (-?\d+) (.) (-?\d+))");
  std::smatch m;
  while (std::getline(in, line)) {
    if (!std::regex_match(line, m, entry)) continue;
    const long number = std::stol(m[1]);
    const std::string kind = m[3];
    // Free entries must not claim a number: in the hybrid fixture "1 0 f 0" comes before "1 5 c
    // 0", and object 1 has to end up as "c 5 0".
    if (kind != "n" && kind != "c") continue;
    result.emplace(number, kind + " " + m[2].str() + " " + m[4].str());
  }
  return result;
}

// Builds the same strings as ProbeLocations: "4/0: uncompressed; offset = 235" becomes "n 235 0"
// under key 4. For compressed objects the generation is dropped.
Locations QpdfLocations(const std::string& output) {
  Locations result;
  std::istringstream in(output);
  std::string line;
  const std::regex plain(R"((\d+)/(\d+): uncompressed; offset = (\d+))");
  const std::regex packed(R"((\d+)/(\d+): compressed; stream = (\d+), index = (\d+))");
  std::smatch m;
  while (std::getline(in, line)) {
    if (std::regex_match(line, m, plain)) {
      result[std::stol(m[1])] = "n " + m[3].str() + " " + m[2].str();
    } else if (std::regex_match(line, m, packed)) {
      result[std::stol(m[1])] = "c " + m[3].str() + " " + m[4].str();
    }
  }
  return result;
}

// Agreement with an independent reader on where every in-use object lies, for
// the corpus files whose cross-reference data is intact.
TEST(ProbeXRefTest, AgreesWithQpdfOnTheCorpus) {
  if (!fs::exists(std::string(CORVANE_CORPUS_DIR) + "/MANIFEST.tsv")) GTEST_SKIP() << "corpus not present";
  if (!HaveTool("qpdf")) GTEST_SKIP() << "qpdf not installed";
  int compared = 0;
  for (const ManifestEntry& f : CorpusPdfs()) {
    if (f.category == "damaged") continue;
    SCOPED_TRACE(f.path);
    const std::string file = std::string(CORVANE_CORPUS_DIR) + "/" + f.path;
    const RunResult oracle =
        RunCommand("qpdf --password=" + Quote(f.userPassword) + " --show-xref " + Quote(file) + " 2>&1");
    // qpdf rebuilding the table means the stored data is not intact.
    if (oracle.status != 0 || oracle.out.find("reconstruct") != std::string::npos) continue;
    const Locations expected = QpdfLocations(oracle.out);
    if (expected.empty()) continue;

    const RunResult ours = Probe(file);
    EXPECT_EQ(ours.status, 0);
    const Locations actual = ProbeLocations(ours.out);
    // The check runs one way: objects that only the probe lists are not reported.
    for (const auto& [number, where] : expected) {
      const auto it = actual.find(number);
      EXPECT_TRUE(it != actual.end() && it->second == where)
          << "object " << number << ": qpdf " << where << ", ours "
          << (it == actual.end() ? std::string("missing") : it->second);
    }
    ++compared;
  }
  // Fails if every file was skipped, which would otherwise look like agreement.
  EXPECT_GT(compared, 0);
}

}  // namespace
