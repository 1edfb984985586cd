// The files of DamagedTableFiles (a negative Prev, headers after runs of
// zeros, damaged table lines beside lines at headers' digits, an object
// listed at offset 0, a table without objects under a trailer without
// Root) through the engine's roads of the harness: each writes the pages
// `info` (the document loader) reads, with the text pdftotext reads in the
// source, into a file qpdf --check accepts; where the loader reads no
// document, each refuses in words with its code, exits 1 and leaves no file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/DamagedTableFiles.h"
#include "testing/ProbeFixture.h"
#include "testing/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using testsupport::PageTexts;
using testsupport::Quote;
using testsupport::RunCommand;

class ProbeDamagedTable : public testsupport::ProbeFixture {
 protected:
  ProbeDamagedTable() : ProbeFixture({"pdftotext", "qpdf"}) {}
};

TEST_F(ProbeDamagedTable, EveryRoadWritesThePagesTheLoaderReadsOrRefusesInWords) {
  for (const testsupport::DamagedTableFile& f : testsupport::DamagedTableFiles()) {
    SCOPED_TRACE(f.Name);
    const fs::path in = Write("in.pdf", f.Bytes);
    const std::string q = Quote(in.string());
    std::string texts;
    for (int p = 1; p <= f.Pages; ++p) texts += "Page " + std::to_string(p) + "|";
    const auto info = Probe("info " + q);
    EXPECT_NE(info.out.find("\"pages\": " + std::to_string(f.Pages)), std::string::npos) << info.out;

    const fs::path out = dir_ / "out.pdf", split = dir_ / "split";
    const std::string o = Quote(out.string());
    struct Road {
      const char* name;
      std::string args;
      std::string expected;
    };
    const Road roads[] = {
        {"save", "save " + q + " " + o, texts},
        {"copy", "copy " + q + " 1-" + std::to_string(std::max(f.Pages, 1)) + " " + o, texts},
        {"merge", "merge " + q + " " + q + " " + o, texts + texts},
        {"facade-merge", "facade-merge " + o + " " + q + " " + q, texts + texts},
        {"facade-split", "facade-split " + q + " " + Quote(split.string()), texts},
    };
    for (const Road& r : roads) {
      SCOPED_TRACE(r.name);
      fs::remove(out);
      fs::remove_all(split);
      fs::create_directories(split);
      const auto run = Probe(r.args);
      const bool splitting = std::string(r.name) == "facade-split";
      if (f.Pages == 0) {
        EXPECT_EQ(run.status, 1) << run.out;
        // The harness's own words for a failed load end in "(code N)" too.
        EXPECT_NE(run.out.find("pdfprobe " + std::string(r.name) + ": "), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("(code 4"), std::string::npos) << run.out;
        EXPECT_FALSE(fs::exists(out));
        EXPECT_TRUE(fs::is_empty(split));
        continue;
      }
      EXPECT_EQ(run.status, 0) << run.out;
      if (run.status != 0) continue;
      std::vector<fs::path> written{out};
      if (splitting) {
        written.clear();
        for (int p = 1; p <= f.Pages; ++p) {
          char name[32];
          std::snprintf(name, sizeof name, "page-%04d.pdf", p);
          written.push_back(split / name);
        }
      }
      std::string read;
      for (const fs::path& file : written) {
        read += PageTexts(file);
        const auto check = RunCommand("qpdf --check " + Quote(file.string()) + " 2>&1");
        EXPECT_EQ(check.status, 0) << check.out;
      }
      EXPECT_EQ(read, r.expected);
    }
  }
}

}  // namespace
