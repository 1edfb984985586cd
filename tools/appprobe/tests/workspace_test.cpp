// The workspace through the harness: files open as rows of thumbnails,
// pages dragged within and between rows.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "ProbeTest.h"

namespace fs = std::filesystem;

namespace {

using probetest::RunProbe;
using probetest::WritePagesPdf;

struct Workspace : testing::Test {
  fs::path dir;
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "workspace-test-XXXXXX").string();
    // mkdtemp writes the real name over the X's in place, so tmpl must be a writable buffer and is
    // the folder's path only after this call.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
    WritePagesPdf(dir / "three.pdf", 3);
    WritePagesPdf(dir / "two.pdf", 2);
  }
  void TearDown() override { fs::remove_all(dir); }
  // Every call overwrites s.txt and starts a new run, so rows and selections do not carry over,
  // only files do. The unnamed stream closes at the end of its statement, which puts the script on
  // disk before the probe reads it.
  std::string Script(const std::string& Text, int& Code) {
    std::ofstream(dir / "s.txt") << Text;
    return RunProbe(dir, "run s.txt", Code, false);
  }
  // The last JSON line of the output.
  static std::string Last(const std::string& Out) {
    // Trailing newlines are skipped first, or the last line would come out empty. For "a\nb\n" end
    // is 2 and start is 1, which gives "b". Output without a newline is returned whole, and for
    // empty output the length wraps round to 0 and gives "".
    const size_t end = Out.find_last_not_of('\n');
    const size_t start = Out.rfind('\n', end);
    return Out.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1) + 1);
  }
};

TEST_F(Workspace, AThreePageFileOpensAsOneRowOfNamedPlacedThumbnails) {
  int code = 0;
  const std::string out = Last(Script("open three.pdf\nwait 1\n", code));
  ASSERT_EQ(code, 0) << out;
  EXPECT_NE(out.find("\"caption\": \"three.pdf (3 pages)\""), std::string::npos) << out;
  EXPECT_NE(out.find("\"file\": \"" + (dir / "three.pdf").string() + "\""), std::string::npos) << out;
  // Thumbnails stand 172 apart and are 164 wide, so the three begin at 0, 172 and 344 with a gap
  // of 8 between them.
  for (int n = 1; n <= 3; ++n)
    EXPECT_NE(out.find("{\"name\": \"PnCompSupp_Comp_Cont_Lin_1_Coll_Thb_" + std::to_string(n) + "\", \"left\": " +
                       std::to_string((n - 1) * 172) + ", \"width\": 164, \"height\": 164}"),
              std::string::npos)
        << out;
  EXPECT_NE(out.find("\"modified\": false"), std::string::npos);
  // The one-page work files are gone once the pages are read.
  EXPECT_NE(out.find("\"temp\": []"), std::string::npos) << out;
}

TEST_F(Workspace, MovingAPageWithinARowMarksItModifiedAndKeepsItsPages) {
  int code = 0;
  const std::string out = Last(Script("open three.pdf\nwait 1\nselect 1 3\nmove 1 1\n", code));
  ASSERT_EQ(code, 0) << out;
  EXPECT_NE(out.find("\"caption\": \"three.pdf (3 pages)\""), std::string::npos) << out;
  EXPECT_NE(out.find("\"modified\": true"), std::string::npos) << out;
  // The third page went to the front, yet Thb_3 still stands at 344: names follow the position in
  // the row, not the page that was dragged.
  EXPECT_NE(out.find("Thb_3\", \"left\": 344"), std::string::npos) << out;
}

TEST_F(Workspace, ARightDragOntoAnotherRowAppendsACopyAndLeavesTheSourceUnchanged) {
  int code = 0;
  const std::string out =
      Last(Script("open three.pdf\nopen two.pdf\nwait 2\nselect 2 1\ncopy 1 0\n", code));
  ASSERT_EQ(code, 0) << out;
  // Caption, path, count and flag are one search text, so they must belong to the same row.
  // Looking for "modified": true alone could match either row.
  EXPECT_NE(out.find("\"caption\": \"three.pdf (4 pages)\", \"file\": \"" + (dir / "three.pdf").string() +
                     "\", \"pages\": 4, \"modified\": true"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("\"caption\": \"two.pdf (2 pages)\", \"file\": \"" + (dir / "two.pdf").string() +
                     "\", \"pages\": 2, \"modified\": false"),
            std::string::npos)
      << out;
}

TEST_F(Workspace, PagesDroppedOnAnotherRowsFileNameGoToItsEndAndAreSaved) {
  int code = 0;
  // Row 1 starts with 3 pages, gains one by the move and one by the copy, and so has 5. Row 2
  // drops from 2 pages to 1 by the move and loses nothing by the copy. The total is read from the
  // saved file with qpdf, not from the dump.
  const std::string out = Last(Script(
      "open three.pdf\nopen two.pdf\nwait 2\nselect 2 2\nmove 1 0 name\nselect 2 1\ncopy 1 0 name\nsave 1\n", code));
  ASSERT_EQ(code, 0) << out;
  EXPECT_NE(out.find("\"caption\": \"two.pdf (1 page)\""), std::string::npos) << out;
  int q = 0;
  EXPECT_EQ(probetest::Capture("qpdf --show-npages '" + (dir / "three.pdf").string() + "'", q), "5\n");
}

TEST_F(Workspace, AFileThatIsNoPdfShowsTheOpenErrorAndLeavesNoRow) {
  std::ofstream(dir / "bad.pdf") << "not a pdf";
  int code = 0;
  const std::string out = Last(Script("open bad.pdf\n", code));
  // A file that cannot be opened is reported in the dump; the script itself still ends with 0.
  ASSERT_EQ(code, 0) << out;
  EXPECT_NE(out.find("\"rows\": []"), std::string::npos) << out;
  EXPECT_NE(out.find("Can not process document (OnLoadTool).\\u000d\\u000a" + (dir / "bad.pdf").string()),
            std::string::npos)
      << out;
}

TEST_F(Workspace, ClosingARowAsksAndOnlyYesRemovesIt) {
  int code = 0;
  const std::string out =
      Last(Script("open three.pdf\nopen two.pdf\nwait 2\nclose 1 no\nclose 2 cancel\nclose 2 yes\n", code));
  ASSERT_EQ(code, 0) << out;
  EXPECT_NE(out.find("three.pdf (3 pages)"), std::string::npos) << out;
  EXPECT_EQ(out.find("two.pdf"), std::string::npos) << out;
  // The closed document's file is never touched.
  EXPECT_TRUE(fs::exists(dir / "two.pdf"));
}

// Reads in binary so that comparisons are byte for byte. A file that cannot be opened gives an
// empty string, not an error.
std::string Slurp(const fs::path& P) {
  std::ifstream in(P, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Files of Dir whose names contain Part.
int FilesWith(const fs::path& Dir, const std::string& Part) {
  int n = 0;
  for (const auto& e : fs::recursive_directory_iterator(Dir))
    n += e.path().filename().string().find(Part) != std::string::npos;
  return n;
}

// Saving writes the strip's pages in order, over the target, through work
// files that are gone afterwards; the row then carries the target's name.
TEST_F(Workspace, SavingWritesThePagesInStripOrderAndLeavesNoWorkFiles) {
  WritePagesPdf(dir / "four.pdf", 4);
  for (const auto& [pages, name] : {std::pair{2, "two.pdf"}, {3, "three.pdf"}, {4, "four.pdf"}}) {
    int code = 0;
    // The last page moves to the front, then the row is saved under a new name.
    const std::string script = std::string("open ") + name + "\nwait 1\nselect 1 " + std::to_string(pages) +
                               "\nmove 1 1\nsave 1 out" + std::to_string(pages) + ".pdf\n";
    const std::string out = Last(Script(script, code));
    ASSERT_EQ(code, 0) << out;
    const fs::path saved = dir / ("out" + std::to_string(pages) + ".pdf");
    EXPECT_NE(out.find("\"file\": \"" + saved.string() + "\", \"pages\": " + std::to_string(pages) +
                       ", \"modified\": false"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("\"errors\": []"), std::string::npos) << out;
    EXPECT_EQ(FilesWith(dir, "~tmp.pdf") + FilesWith(dir, "_Temp.pdf"), 0);
    // The saved pages render as the source's last page, then its first ones.
    const std::string render = "pdftoppm -r 10 -gray '" + saved.string() + "' '" + (dir / "r").string() + "'";
    // At 10 dpi in grey the pictures are small, and equal pages can be compared as plain bytes.
    // The prefix "r" marks the saved file's pages and "s" the source's.
    ASSERT_EQ(std::system(render.c_str()), 0);
    const std::string src = "pdftoppm -r 10 -gray '" + (dir / name).string() + "' '" + (dir / "s").string() + "'";
    ASSERT_EQ(std::system(src.c_str()), 0);
    // The page number in pdftoppm's file names may be padded with zeros, so both forms are tried:
    // "r-1.pgm", then "r-01.pgm". If neither exists the result is empty.
    auto page = [&](const char* prefix, int n) {
      for (const char* fmt : {"%s-%d.pgm", "%s-%02d.pgm"}) {
        char b[64];
        std::snprintf(b, sizeof b, fmt, prefix, n);
        if (fs::exists(dir / b)) return Slurp(dir / b);
      }
      return std::string();
    };
    EXPECT_EQ(page("r", 1), page("s", pages));
    // With 3 pages the saved order is 3, 1, 2: r-1 equals s-3, r-2 equals s-1 and r-3 equals s-2.
    for (int k = 2; k <= pages; ++k) EXPECT_EQ(page("r", k), page("s", k - 1)) << pages << " page " << k;
    // Each round uses the same prefixes, so pictures left behind could be taken for pages of the
    // next document.
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().extension() == ".pgm") fs::remove(e.path());
  }
}

TEST_F(Workspace, AOnePageSaveWritesThePageStreamAsItStands) {
  WritePagesPdf(dir / "one.pdf", 1);
  int code = 0;
  const std::string out = Last(Script("open one.pdf\nwait 1\nsave 1 copy.pdf\n", code));
  ASSERT_EQ(code, 0) << out;
  ASSERT_TRUE(fs::exists(dir / "copy.pdf"));
  // The page's stream is the split page, a complete one-page PDF.
  EXPECT_EQ(Slurp(dir / "copy.pdf").substr(0, 5), "%PDF-");
  const std::string again = Last(Script("open copy.pdf\nwait 1\nsave 1 copy2.pdf\n", code));
  ASSERT_EQ(code, 0) << again;
  // Splitting gives the page a new second identifier; the rest is the
  // page's stream byte for byte, not a rewrite.
  auto withoutId = [](std::string S) {
    const size_t at = S.find("/ID [");
    if (at != std::string::npos) S.erase(at, S.find(']', at) - at);
    return S;
  };
  EXPECT_EQ(withoutId(Slurp(dir / "copy2.pdf")), withoutId(Slurp(dir / "copy.pdf")));
}

TEST_F(Workspace, ACancelledOrFailedSaveLeavesTheOldTargetByteIdentical) {
  WritePagesPdf(dir / "ten.pdf", 10);
  std::ofstream(dir / "old.pdf") << "old content";
  // A file of the old twin's name is not the user's to lose.
  std::ofstream(dir / "old~tmp.pdf") << "mine";
  int code = 0;
  std::string out = Last(Script("open ten.pdf\nwait 1\nsave 1 old.pdf cancel-at 3\n", code));
  ASSERT_EQ(code, 0) << out;
  EXPECT_EQ(Slurp(dir / "old.pdf"), "old content");
  EXPECT_EQ(Slurp(dir / "old~tmp.pdf"), "mine");
  EXPECT_EQ(FilesWith(dir, "_Temp.pdf"), 0);

  fs::create_directory(dir / "ro");
  std::ofstream(dir / "ro" / "t.pdf") << "kept";
  // Without write permission no file can be created or replaced in the folder, while t.pdf can
  // still be read.
  fs::permissions(dir / "ro", fs::perms::owner_read | fs::perms::owner_exec);
  out = Last(Script("open three.pdf\nwait 1\nsave 1 ro/t.pdf\n", code));
  // The permission comes back before any check, because TearDown must be able to delete t.pdf from
  // this folder.
  fs::permissions(dir / "ro", fs::perms::owner_all);
  // Root is not bound by permission bits, so the refusal can only be expected for other users.
  if (geteuid() != 0) {
    EXPECT_NE(out.find("Cannot save \\\"t.pdf\\\" in the folder \\\"" + (dir / "ro").string() +
                       "\\\": Permission denied."),
              std::string::npos)
        << out;
    EXPECT_EQ(Slurp(dir / "ro" / "t.pdf"), "kept");
  }
}

// A folder no one may write, root included: a "folder" that is a regular
// file. The error names the file the user chose and that folder, never the
// program's temporary twin; a document of one page and one of several.
TEST_F(Workspace, ASaveThatCannotWriteNamesTheChosenFileAndItsFolder) {
  WritePagesPdf(dir / "one.pdf", 1);
  std::ofstream(dir / "plain") << "a file, not a folder";
  for (const char* file : {"one.pdf", "three.pdf"}) {
    SCOPED_TRACE(file);
    int code = 0;
    const std::string out =
        Last(Script(std::string("open ") + file + "\nwait 1\nsave 1 plain/new.pdf\n", code));
    ASSERT_EQ(code, 0) << out;
    // The closing bracket is part of the search text, so this must be the only error. The quotes
    // around the names are escaped once for JSON and again for C++.
    EXPECT_NE(out.find("\"errors\": [\"Cannot save \\\"new.pdf\\\" in the folder \\\"" + (dir / "plain").string() +
                       "\\\": Not a directory.\"]"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("~tmp"), std::string::npos) << out;
    EXPECT_EQ(Slurp(dir / "plain"), "a file, not a folder");
  }
}

// Exporting: numbered pictures at 300 dpi by the name's extension, one
// multi-page TIFF, a refused extension, and a question before numbered files
// the user did not name are replaced.
TEST_F(Workspace, ExportWritesPicturesByExtensionAndAsksBeforeReplacingNumberedFiles) {
  int code = 0;
  std::string out = Last(Script(
      "open three.pdf\nwait 1\nexport 1 a.png\nexport 1 photo.jpeg\nexport 1 m.tiff\nexport 1 x.txt\n", code));
  ASSERT_EQ(code, 0) << out;
  for (const char* f : {"a_00000.png", "a_00001.png", "a_00002.png", "photo_00002.jpeg"})
    EXPECT_TRUE(fs::exists(dir / f)) << f;
  // Page pictures go only to numbered files, counted from 00000; the plain name the user typed is
  // not created.
  EXPECT_FALSE(fs::exists(dir / "a.png"));
  EXPECT_FALSE(fs::exists(dir / "x.txt"));
  EXPECT_NE(out.find("Unknown file type: \\\"" + (dir / "x.txt").string()), std::string::npos) << out;
  // A letter page at 300 dpi, with its resolution stored.
  const std::string png = Slurp(dir / "a_00001.png");
  // Bytes 16 to 23 of a PNG hold width and height, high byte first: 0x09f6 is 2550 (8.5 inches at
  // 300 dpi) and 0x0ce4 is 3300 (11 inches). The explicit length 8 keeps the zero bytes in the
  // string.
  EXPECT_EQ(png.substr(16, 8), std::string("\0\0\x09\xf6\0\0\x0c\xe4", 8));
  EXPECT_NE(png.find("pHYs\0\0\x2e\x23"), std::string::npos);
  EXPECT_EQ(Slurp(dir / "photo_00000.jpeg").substr(0, 3), "\xff\xd8\xff");
  const std::string info = "tiffinfo '" + (dir / "m.tiff").string() + "' 2>/dev/null > '" + (dir / "i.txt").string() + "'";
  // The shell returns an error when tiffinfo is not installed, and the TIFF checks are then left
  // out.
  if (std::system(info.c_str()) == 0) {
    const std::string text = Slurp(dir / "i.txt");
    int pages = 0;
    // Each hit stands for one page of the TIFF; ++at steps past it so that the next search finds
    // the following one.
    for (size_t at = 0; (at = text.find("Resolution: 300, 300", at)) != std::string::npos; ++at) ++pages;
    EXPECT_EQ(pages, 3) << text;
    EXPECT_NE(text.find("Compression Scheme: JPEG"), std::string::npos);
    EXPECT_NE(text.find("Samples/Pixel: 3"), std::string::npos);
  }
  // Numbered files exist now: "no" keeps them, "yes" replaces them.
  std::ofstream(dir / "a_00001.png") << "mine";
  // The answer is set before the export because the question comes up while the export runs.
  out = Last(Script("open three.pdf\nwait 1\nanswer no\nexport 1 a.png\n", code));
  ASSERT_EQ(code, 0) << out;
  EXPECT_EQ(Slurp(dir / "a_00001.png"), "mine");
  out = Last(Script("open three.pdf\nwait 1\nanswer yes\nexport 1 a.png\n", code));
  ASSERT_EQ(code, 0) << out;
  // The first export's bytes are the yardstick: the same page exported again must give an
  // identical file.
  EXPECT_EQ(Slurp(dir / "a_00001.png"), png);
}

TEST_F(Workspace, ClosingAModifiedRowOffersSavingAndCancelKeepsIt) {
  int code = 0;
  const std::string before = Slurp(dir / "three.pdf");
  // The three answers run in this order because "cancel" and "no" leave three.pdf as it was, so
  // each run starts from the same file. "yes" rewrites it and must come last.
  std::string out = Last(Script("open three.pdf\nwait 1\nselect 1 3\nmove 1 1\nclose 1 cancel\n", code));
  ASSERT_EQ(code, 0) << out;
  EXPECT_NE(out.find("three.pdf (3 pages)"), std::string::npos) << out;
  EXPECT_EQ(Slurp(dir / "three.pdf"), before);
  out = Last(Script("open three.pdf\nwait 1\nselect 1 3\nmove 1 1\nclose 1 no\n", code));
  ASSERT_EQ(code, 0) << out;
  EXPECT_NE(out.find("\"rows\": []"), std::string::npos) << out;
  EXPECT_EQ(Slurp(dir / "three.pdf"), before);
  out = Last(Script("open three.pdf\nwait 1\nselect 1 3\nmove 1 1\nclose 1 yes\n", code));
  ASSERT_EQ(code, 0) << out;
  EXPECT_NE(out.find("\"rows\": []"), std::string::npos) << out;
  EXPECT_NE(Slurp(dir / "three.pdf"), before);
  EXPECT_EQ(FilesWith(dir, "~tmp.pdf"), 0);
}

TEST_F(Workspace, AnUnknownCommandFails) {
  int code = 0;
  Script("open three.pdf\nfrobnicate\n", code);
  // A command the script runner does not know ends the run with 1, unlike a failed open or save,
  // which is reported in the dump and ends with 0.
  EXPECT_EQ(code, 1);
}

}  // namespace
