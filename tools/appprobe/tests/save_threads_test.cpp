// A document with one article thread beaded through every page, opened in
// the workspace and saved as through the window, keeps that thread once:
// one bead per kept page in the article's order, every kept page's B
// naming its bead, and nothing more. Long enough that the open splits it
// on two workers; read back with pdfinfo, qpdf --check and pikepdf.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ProbeTest.h"

namespace fs = std::filesystem;

namespace {

using probetest::Capture;

// What pikepdf reads of a file's threads: the catalog's threads, then per
// thread its beads' pages (1-based) in ring order, then the file's thread
// and bead objects, then the pages whose B does not name their own bead.
const char* kReadThreads = R"PY(
import sys, pikepdf
pdf = pikepdf.open(sys.argv[1])
index = {p.objgen: i + 1 for i, p in enumerate(pdf.pages)}
threads = pdf.Root.get("/Threads", [])
out = ["threads %d" % len(threads)]
for t in threads:
    first = t.get("/F")
    pages, bead, seen = [], first, set()
    while bead is not None and bead.objgen not in seen:
        seen.add(bead.objgen)
        pages.append(index.get(bead.get("/P").objgen, 0) if bead.get("/P") is not None else 0)
        bead = bead.get("/N")
        if bead is not None and bead.objgen == first.objgen:
            break
    out.append("beads " + " ".join(map(str, pages)))
kinds = [o.get("/Type") for o in pdf.objects if isinstance(o, pikepdf.Dictionary)]
out.append("objects %d %d" % (kinds.count("/Thread"), kinds.count("/Bead")))
wrong = [i + 1 for i, p in enumerate(pdf.pages)
         if any(b.get("/P") is None or b.get("/P").objgen != p.objgen for b in p.obj.get("/B", []))]
out.append("wrong " + " ".join(map(str, wrong)))
print("\n".join(out))
)PY";

struct SaveThreads : testing::Test {
  fs::path dir;
  void SetUp() override {
    for (const char* tool : {"qpdf", "pdfinfo"})
      if (!testsupport::HaveTool(tool)) GTEST_SKIP() << tool << " not installed";
    int code = 0;
    Capture("/usr/bin/python3 -c 'import pikepdf' 2>/dev/null", code);
    if (code != 0) GTEST_SKIP() << "no pikepdf";
    std::string tmpl = (fs::temp_directory_path() / "save-threads-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    if (!dir.empty()) fs::remove_all(dir);
  }
};

TEST_F(SaveThreads, OneThreadWithABeadPerKeptPage) {
  struct TCase {
    int Pages;
    std::string Edit;         // appprobe lines between the open and the save
    std::vector<int> Kept;    // the source pages the saved file holds, in order
  };
  auto range = [](int From, int To) {
    std::vector<int> r;
    for (int p = From; p <= To; ++p) r.push_back(p);
    return r;
  };
  std::vector<TCase> cases = {{600, "", range(1, 600)}, {1000, "", range(1, 1000)}};
  {
    // Pages 11 to 20 deleted and the first page moved to the end.
    std::vector<int> kept = range(2, 10);
    for (int p = 21; p <= 1000; ++p) kept.push_back(p);
    kept.push_back(1);
    cases.push_back({1000, "select 1 11-20\ndelete\nselect 1 1\nmove 1 0\n", kept});
  }
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Pages) + " pages" + (c.Edit.empty() ? "" : ", edited"));
    const fs::path in = dir / "threads.pdf", out = dir / "out.pdf";
    fs::remove(out);
    int code = 0;
    Capture("/usr/bin/python3 '" CORVANE_SOURCE_DIR "/scripts/bench/catalog_axes.py' threads " +
                std::to_string(c.Pages) + " '" + in.string() + "' 2>&1",
            code);
    ASSERT_EQ(code, 0);
    {
      std::ofstream script(dir / "save.txt");
      script << "open threads.pdf\nwait 1 600\n" << c.Edit << "save 1 out.pdf\n";
    }
    const std::string run = probetest::RunProbe(dir, "run save.txt", code);
    ASSERT_EQ(code, 0) << run;
    ASSERT_TRUE(fs::exists(out));
    // A sound thread is a few hundred bytes a page; a thread copied with
    // every page was tens of megabytes.
    EXPECT_LT(fs::file_size(out), static_cast<uintmax_t>(c.Pages) * 1024);

    const std::string check = Capture("qpdf --check '" + out.string() + "' 2>&1", code);
    EXPECT_EQ(code, 0) << check;
    const std::string info = Capture("pdfinfo '" + out.string() + "' 2>&1", code);
    EXPECT_EQ(code, 0) << info;
    const size_t pages = info.find("\nPages:");
    ASSERT_NE(pages, std::string::npos) << info;
    EXPECT_EQ(std::stoul(info.substr(pages + 7)), c.Kept.size()) << info;

    {
      std::ofstream(dir / "read.py") << kReadThreads;
    }
    const std::string read =
        Capture("/usr/bin/python3 '" + (dir / "read.py").string() + "' '" + out.string() + "' 2>&1", code);
    ASSERT_EQ(code, 0) << read;
    // The article's order is the source's: the kept pages sorted by the
    // page they were; each is named by its place in the saved file.
    std::vector<int> placeOf(static_cast<size_t>(c.Pages) + 1, 0);
    for (size_t i = 0; i < c.Kept.size(); ++i) placeOf[static_cast<size_t>(c.Kept[i])] = static_cast<int>(i + 1);
    std::string beads = "beads";
    for (int p = 1; p <= c.Pages; ++p)
      if (placeOf[static_cast<size_t>(p)]) beads += " " + std::to_string(placeOf[static_cast<size_t>(p)]);
    const std::string expected =
        "threads 1\n" + beads + "\nobjects 1 " + std::to_string(c.Kept.size()) + "\nwrong \n";
    EXPECT_EQ(read, expected);
  }
}

}  // namespace
