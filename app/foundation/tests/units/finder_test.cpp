// Wildcard matching and the file finder.
#include "TVKFindFile.h"
#include "TestEnv.h"

using namespace app;
using testenv::WriteFile;

namespace {

// At the end of the name the rest of the mask decides: "a" against "a*" leaves "*", which matches,
// while "a**" leaves "**", which does not.
TEST(Wildcard, MatchesByTheRules) {
  struct Case {
    const char* name;
    const char* mask;
    bool match;
  } cases[] = {
      {"favourite.PCONFIG", "*.pconfig", true},  // case-insensitive
      {"EN_Quillon.nls", "??_Quillon.nls", true},
      {"E_Quillon.nls", "??_Quillon.nls", false},  // one character before "_"
      {"ENG_Quillon.nls", "??_Quillon.nls", false},
      {"", "*", true},
      {"", "**", false},  // at the name's end only a lone "*" rest matches
      {"a", "a*", true},
      {"a", "a**", false},
      {"abc", "abc", true},
      {"abcd", "abc", false},
      {"ab", "abc", false},
      {"readme", "*.*", false},  // "*.*" needs a dot
      {"a.b.c", "*.c", true},
      {"x", "?", true},
      {"", "?", false},
      {"\xE9t\xE9", "\xC9T\xC9", false},  // only ASCII letters fold
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " ~ " + c.mask);
    EXPECT_EQ(WildcardMatch(c.name, c.mask), c.match);
  }
  EXPECT_FALSE(WildcardMatch("a", std::string(256, '*')));
  // The name has no "b", so the match must fail, but a matcher that retries each star at each of
  // the 4096 positions would practically never return. The check guards the running time as much
  // as the result.
  EXPECT_TRUE(WildcardMatch(std::string(4096, 'a'), "*a*a*a*a*a*a*a*a*a*a*a*a*b*") == false);
}

// Semicolon and comma separate alike. A blank does not separate, so "a b" stays one mask, and the
// quotes are removed from the result.
TEST(Finder, MaskTextsParseIntoTheSameList) {
  EXPECT_EQ(TTVKFindFile::ParseMasks("*.pdf;*.png"), TTVKFindFile::ParseMasks("*.pdf,*.png"));
  EXPECT_EQ(TTVKFindFile::ParseMasks("\"my file*.txt\";a b"), (std::vector<std::string>{"my file*.txt", "a b"}));
}

// The files are empty because the search looks at names, attributes and folders. World::SetUp has
// to run first, since it creates the root the tree hangs from.
struct FinderTree : testenv::World {
  void SetUp() override {
    World::SetUp();
    const auto t = root / "tree";
    WriteFile(t / "a.pdf", "");
    WriteFile(t / "b.PNG", "");
    WriteFile(t / ".hidden.pdf", "");
    WriteFile(t / "my file.txt", "");
    WriteFile(t / "sub" / "c.pdf", "");
    WriteFile(t / "sub" / "deep" / "d.pdf", "");
    WriteFile(t / "skip" / "e.pdf", "");
    WriteFile(t / "skip" / "below" / "f.pdf", "");
  }
  // Cuts the tree's path off by its length without comparing it, so the found paths must begin
  // with that folder. A shorter path makes substr throw.
  std::vector<std::string> Names(const std::vector<std::string>& Files) {
    std::vector<std::string> out;
    const std::string base = (root / "tree").string() + "/";
    for (const auto& f : Files) out.push_back(f.substr(base.size()));
    return out;
  }
};

TEST_F(FinderTree, PlainSearchTakesFilesByMasksAndAttributes) {
  TTVKFindFile f;
  f.Path = (root / "tree").string();
  f.Mask = "*.pdf;*.png";
  f.Execute();
  // The default selection takes hidden files but no folder.
  EXPECT_EQ(Names(f.Files), (std::vector<std::string>{".hidden.pdf", "a.pdf", "b.PNG"}));
  // The same finder runs again with other settings; the expected lists show that Execute replaces
  // the earlier results instead of adding to them. With faArchive alone the hidden file drops out.
  f.Attributes = faArchive;
  f.Execute();
  EXPECT_EQ(Names(f.Files), (std::vector<std::string>{"a.pdf", "b.PNG"}));
  // Adding faDirectory lists folders beside the files, sorted among them by name; faDirectory
  // alone, further down, leaves the files out.
  f.Attributes = 39 | faDirectory;
  f.Mask = "*";
  f.Execute();
  EXPECT_EQ(Names(f.Files), (std::vector<std::string>{".hidden.pdf", "a.pdf", "b.PNG", "my file.txt", "skip", "sub"}));
  f.Attributes = faDirectory;
  f.Execute();
  EXPECT_EQ(Names(f.Files), (std::vector<std::string>{"skip", "sub"}));
  f.Attributes = 39;
  f.Mask = "my file.txt";
  f.Execute();
  EXPECT_EQ(Names(f.Files), (std::vector<std::string>{"my file.txt"}));
}

TEST_F(FinderTree, TreeSearchSkipsExcludedFoldersAndEverythingBelow) {
  TTVKFindFile f;
  f.Path = (root / "tree").string();
  f.Mask = "*.pdf";
  f.Recursive = true;
  f.Exclude = "skip";
  std::vector<std::string> folders;
  // The event also runs for the starting folder and answers through its reference argument. The
  // pattern "/deep/" fits only if the folder is passed with a closing slash; without it d.pdf
  // would be found.
  f.OnFolder = [&](TTVKFindFile&, const std::string& folder, bool& skip) {
    folders.push_back(folder);
    skip = folder.find("/deep/") != std::string::npos;
  };
  int begin = 0, end = 0;
  f.OnBeginSearch = [&](TTVKFindFile&) { ++begin; };
  f.OnEndSearch = [&](TTVKFindFile&) { ++end; };
  f.Execute();
  EXPECT_EQ(Names(f.Files), (std::vector<std::string>{".hidden.pdf", "a.pdf", "sub/c.pdf"}));
  // The excluded "skip" never reaches the event, nor does "skip/below", or the count would be
  // higher.
  EXPECT_EQ(folders.size(), 3u);  // tree, sub, sub/deep (skipped by the event)
  EXPECT_EQ(begin, 1);
  EXPECT_EQ(end, 1);
}

// A folder that does not exist is no error: Execute returns normally with an empty list.
TEST_F(FinderTree, AMissingFolderYieldsNothing) {
  TTVKFindFile f;
  f.Path = (root / "nowhere").string();
  f.Recursive = true;
  f.Execute();
  EXPECT_TRUE(f.Files.empty());
}

}  // namespace
