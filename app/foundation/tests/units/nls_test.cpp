// Language files, the table, languages found, the switch with its clients,
// the default language and help files.
#include "TestEnv.h"
#include "VoUtilsUnit.h"

using namespace app;
using testenv::WriteFile;

namespace {

// The unit keeps its language state in globals, so it is shut down after each test, before the
// files it was loaded from are removed.
struct Nls : testenv::World {
  void TearDown() override {
    DoneVoUtilsUnit();
    World::TearDown();
  }
};

// A line is trimmed as a whole and split at its first "=", so "14=a=b" gives the text "a=b". Edge
// blanks survive only when written as \s, and \r becomes a CR LF pair. For the repeated id 12 the
// lookup returns the first entry.
TEST_F(Nls, LinesBecomeEntriesByTheFileRules) {
  InitVoUtilsUnit(Exe());
  const std::string file = (root / "t.nls").string();
  WriteFile(file,
            "; comment\r\n"
            "[Section]\r\n"
            "   \r\n"
            "  12=A\\rB  \r\n"
            "13=x\\sy\r\n"
            "14=a=b\r\n"
            "12=second\r\n"
            "15 = text\r\n"
            "no equals sign\r\n"
            "-7=negative\r\n"
            "\t ;indented comment\n"
            "16=\\s\\s\n");
  ASSERT_TRUE(LoadNLSFile(file));
  struct Case {
    int32_t id;
    std::string text;
  } cases[] = {
      {12, "A\r\nB"}, {13, "x y"}, {14, "a=b"}, {-7, "negative"}, {16, "  "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(GetNLSText(c.id, "default"), c.text);
  }
  EXPECT_EQ(GetNLSText(99, "default"), "default");
  // "15 = text": the key "15 " is no number, so the entry has id -1.
  EXPECT_EQ(GetNLSText(15, "d"), "d");
  // Of the twelve lines, two comments, the section and the blank line are dropped. The second 12
  // still takes a place of its own, which puts "15 = text" at index 4. Its text keeps the blank
  // after the "=" because the trimming touches just the ends of the line.
  ASSERT_EQ(LanguageTable.size(), 8u);
  EXPECT_EQ(LanguageTable[4]->Id, -1);
  EXPECT_EQ(LanguageTable[4]->Text, " text");
  EXPECT_EQ(LanguageTable[5]->Id, -1);  // a line without "="
  EXPECT_EQ(LanguageTable[5]->Text, "");
}

TEST_F(Nls, AByteOrderMarkDecodesUtf8IntoTheCodePage) {
  InitVoUtilsUnit(Exe());
  const std::string with = (root / "with.nls").string(), without = (root / "without.nls").string();
  // The literal is split after the mark because a hex escape takes in all hex digits that follow:
  // "\xBF20" would be read as one escape.
  WriteFile(with, "\xEF\xBB\xBF" "20=caf\xC3\xA9\n");
  WriteFile(without, "20=caf\xC3\xA9\n");
  ASSERT_TRUE(LoadNLSFile(with));
  EXPECT_EQ(GetNLSText(20, ""), "caf\xE9");
  ASSERT_TRUE(LoadNLSFile(without));
  // Without the mark the two bytes C3 A9 stay as they are, whereas the marked file turns them into
  // the single byte E9.
  EXPECT_EQ(GetNLSText(20, ""), "caf\xC3\xA9");
}

// InitVoUtilsUnit has loaded EN here. A load that fails returns false and must leave those entries
// in place, so the program keeps its texts.
TEST_F(Nls, AMissingFileOrAFolderLeavesTheTableAlone) {
  Language("EN", "1=one\n");
  InitVoUtilsUnit(Exe());
  ASSERT_EQ(GetNLSText(1, ""), "one");
  EXPECT_FALSE(LoadNLSFile((root / "missing.nls").string()));
  EXPECT_FALSE(LoadNLSFile(root.string()));
  EXPECT_EQ(GetNLSText(1, ""), "one");
}

// Looks up a text inside the callback, so the log proves that the new table is already in place
// when a client is called. It holds a reference to the log, which must outlive it.
struct TRecorder : TLanguageClient {
  TRecorder(std::vector<std::string>& L, std::string N) : log(L), name(std::move(N)) {}
  void ApplyLanguage() override { log.push_back(name + ":" + GetNLSText(1, "?")); }
  std::vector<std::string>& log;
  std::string name;
};

TEST_F(Nls, SetLanguageRefreshesTheClientsInRegistrationOrder) {
  Language("EN", "1=one\n");
  Language("DE", "1=eins\n");
  InitVoUtilsUnit(Exe());
  std::vector<std::string> log;
  TRecorder a(log, "a"), b(log, "b"), c(log, "c");
  RegisterLanguageClient(&b);
  RegisterLanguageClient(&a);
  RegisterLanguageClient(&c);
  // Leaving the list before the switch must stop the calls: "c" may not appear in the log, and the
  // order of the other two stays "b", "a".
  UnregisterLanguageClient(&c);
  ASSERT_TRUE(SetLanguage("DE"));
  EXPECT_EQ(LanguageCode, "DE");
  EXPECT_EQ(log, (std::vector<std::string>{"b:eins", "a:eins"}));
  // A language whose file went away: nothing changes.
  std::filesystem::remove(program / "NLS" / "EN" / "EN_Quillon.nls");
  log.clear();
  // A failed switch keeps the code and the table, and calls no client.
  EXPECT_FALSE(SetLanguage("EN"));
  EXPECT_EQ(LanguageCode, "DE");
  EXPECT_EQ(GetNLSText(1, ""), "eins");
  EXPECT_TRUE(log.empty());
  // The recorders are locals and the registry was given their addresses. They have to leave it
  // here, because TearDown runs when they no longer exist.
  UnregisterLanguageClient(&a);
  UnregisterLanguageClient(&b);
}

TEST_F(Nls, LanguagesAreFoundByTheirFilesInTheirOwnFolders) {
  Language("EN", "1=one\n");
  Language("FR", "1=un\n");
  // Misplaced: counts only when the proper file exists too, once per file.
  WriteFile(program / "NLS" / "Other" / "FR_Quillon.nls", "1=un\n");
  WriteFile(program / "NLS" / "Other" / "IT_Quillon.nls", "1=uno\n");
  WriteFile(program / "NLS" / "EN" / "E_Quillon.nls", "");
  InitVoUtilsUnit(Exe());
  // "FR" appears twice: the file in its own folder and the one under "Other" both carry the code
  // FR, and NLS/FR/FR_Quillon.nls exists. IT has no such file and is dropped; "E_Quillon.nls"
  // lacks the two-letter code.
  EXPECT_EQ(LanguageList, (std::vector<std::string>{"EN", "FR", "FR"}));
}

// World::SetUp has unset LC_ALL and LC_MESSAGES, which would take precedence over LANG. LANG has
// to be set before InitVoUtilsUnit, which picks the language.
TEST_F(Nls, TheStartLanguageComesFromTheLocaleWhenItsFileExists) {
  struct Case {
    const char* lang;
    bool frFile;
    const char* expect;
  } cases[] = {
      {"fr_FR.UTF-8", true, "FR"}, {"fr_FR.UTF-8", false, "EN"}, {"C", true, "EN"}, {"", true, "EN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lang);
    std::filesystem::remove_all(program / "NLS");
    Language("EN", "1=one\n");
    if (c.frFile) Language("FR", "1=un\n");
    setenv("LANG", c.lang, 1);
    InitVoUtilsUnit(Exe());
    EXPECT_EQ(LanguageCode, c.expect);
    // The default code follows the locale even without a file for it: in the second case
    // LanguageCode is EN while DefaultLanguageCode is FR.
    EXPECT_EQ(DefaultLanguageCode, std::string(c.lang).size() >= 2 && c.lang[0] != 'C' ? "FR" : "EN");
    EXPECT_EQ(FontCodePageSuffix, u" {1252}");
    DoneVoUtilsUnit();
  }
}

// Starting without an NLS folder is allowed: the table stays empty and each lookup falls back to
// the text its caller supplies.
TEST_F(Nls, WithoutAnyLanguageFileEveryTextIsItsDefault) {
  InitVoUtilsUnit(Exe());
  EXPECT_TRUE(LanguageTable.empty());
  EXPECT_EQ(GetNLSText(90, "Untitled"), "Untitled");
}

TEST_F(Nls, HelpOpensOnlyExistingFilesUnderTheLanguageFolderAsOneArgument) {
  Language("EN", "1=one\n");
  WriteFile(program / "NLS" / "EN" / "Help" / "EN_Velloria.html", "<p>help</p>");
  WriteFile(program / "NLS" / "FR" / "Help" / "FR_Quillon.html", "<p>aide</p>");
  WriteFile(root / "outside.html", "x");
  std::filesystem::create_directories(program / "NLS" / "DE" / "Help");
  std::filesystem::create_symlink(root / "outside.html", program / "NLS" / "DE" / "Help" / "DE_Velloria.html");
  InitVoUtilsUnit(Exe());
  std::vector<std::string> opened;
  // The replacement opener records the path instead of starting a viewer. It refers to a local
  // vector, so it has to be taken out again before the test ends.
  SetShellOpen([&](const std::string& p) {
    opened.push_back(p);
    return true;
  });
  EXPECT_TRUE(HelpFileExists("EN"));
  EXPECT_TRUE(OpenHelpFile("EN"));
  EXPECT_FALSE(HelpFileExists("FR"));  // only the partner's help file exists
  EXPECT_FALSE(OpenHelpFile("FR"));
  EXPECT_FALSE(OpenHelpFile("DE"));    // a link leading out of the folder
  EXPECT_FALSE(OpenHelpFile("../.."));
  ProgramMode = pmPartner;
  EXPECT_TRUE(OpenHelpFile("FR"));
  // Mode and opener are reset before the ASSERT below, which leaves the test at once on failure
  // and would otherwise hand the changed globals to later tests.
  ProgramMode = pmNormal;
  SetShellOpen(nullptr);
  // The two openings are EN in normal mode and FR in partner mode; the refused calls never got as
  // far as the opener.
  ASSERT_EQ(opened.size(), 2u);
  // The opener receives the resolved path, so the expected one is made canonical too; the
  // temporary folder itself may be reached through a link.
  EXPECT_EQ(opened[0], std::filesystem::canonical(program / "NLS/EN/Help/EN_Velloria.html").string());
}

}  // namespace
