// CMaps: tokens, ranges and codes, lookups, the CMap of a composite font.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "PDCMap.h"
#include "platform/PlatExceptions.h"

using namespace toolkit;

namespace {

// Holds a data stream for one scope and releases it on exit, also when a parser throws. Use it as
// a local and do not copy it, as a copy would release the same stream twice.
struct Stream {
  TznStream* s;
  explicit Stream(const std::string& text) : s(MemoryDataStream(text)) {}
  ~Stream() { ReleaseStream(s); }
};

// The stream is released before the parser reaches the caller, so the constructor has to read
// everything, and errors in the text are thrown from here.
std::unique_ptr<TznPDCMapParser> Parse(const std::string& text) {
  Stream st(text);
  return std::make_unique<TznPDCMapParser>(st.s);
}

std::vector<std::string> Tokens(const std::string& text) {
  Stream st(text);
  TznPSTokenizer t(st.s);
  std::vector<std::string> out;
  for (std::string tok; t.NextToken(tok);) out.push_back(tok);
  return out;
}

}  // namespace

TEST(ModelCMap, Tokenizer) {
  EXPECT_EQ(Tokens("%c\n/CIDInit /ProcSet findresource begin\r\n12 dict"),
            (std::vector<std::string>{"/CIDInit", "/ProcSet", "findresource", "begin", "12", "dict"}));
  EXPECT_EQ(Tokens("<< /R (A) >>"), (std::vector<std::string>{"<<", "/R", "(A)", ">>"}));
  // An escaped parenthesis keeps its backslash and does not end the string, a hex string loses its
  // inner space, and an opening brace stays joined to what follows while a closing one stands
  // alone.
  EXPECT_EQ(Tokens("(Ado\\)be)[<00 41>]{x}"),
            (std::vector<std::string>{"(Ado\\)be)", "[", "<0041>", "]", "{x", "}"}));
  // The name has 301 characters. It comes back with kMaxToken of them, and no remainder turns up
  // as a token of its own before "next".
  const std::string longName = "/" + std::string(300, 'a');
  const auto cut = Tokens(longName + " next");
  ASSERT_EQ(cut.size(), 2u);
  EXPECT_EQ(cut[0].size(), TznPSTokenizer::kMaxToken);
  EXPECT_EQ(cut[1], "next");
}

TEST(ModelCMap, RangesCodesAndLookups) {
  auto p = Parse(
      "%!PS comment\n/CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 2 >> def\n"
      "/WMode 1 def\n"
      "2 begincidrange\n<0020> <007E> 1\n<0041> <0042> 500\nendcidrange\n"
      "1 beginbfrange\n<0100> <0102> [<0061> <0062> <0063>]\nendbfrange\n"
      "3 beginbfchar\n<41> <0042>\n<43> <00440045>\n<20> <0021>\nendbfchar\n"
      "endcmap\n<9999> <9999> 7 this is after the end");
  EXPECT_EQ(p->GetRegistry(), "Adobe");
  EXPECT_EQ(p->GetOrdering(), "Japan1");
  EXPECT_EQ(p->GetSupplement(), "2");
  EXPECT_EQ(p->GetWMode(), 1);
  struct Case {
    int32_t code;
    int32_t range;
    int32_t lookup;
  };
  // Lookup prefers a single-character entry and otherwise answers as LookupRange does. For 0x41
  // the later range wins with 500, not 0x41 - 0x20 + 1 = 34, while its bfchar gives 0x42. Code
  // 0x43 has the range value 0x43 - 0x20 + 1 = 36, and its two-unit destination <00440045> counts
  // by its first unit, 0x44. Code 0x101 takes the second item of the array, and 0x103 lies past
  // the range.
  for (const Case& c : {Case{0x21, 2, 2}, Case{0x41, 500, 0x42}, Case{0x42, 501, 501}, Case{0x43, 36, 0x44},
                        Case{0x101, 0x62, 0x62}, Case{0x103, -1, -1}, Case{0x20, 1, 0x21}}) {
    EXPECT_EQ(p->LookupRange(c.code), c.range) << c.code;
    EXPECT_EQ(p->Lookup(c.code), c.lookup) << c.code;
  }
}

TEST(ModelCMap, DecimalDestinationAndBadOperands) {
  auto p = Parse("begincidrange <0020> <007E> 1 endcidrange");
  // 0x41 - 0x20 + 1 = 34. The block also has no count before its begin word, which the parser
  // accepts.
  EXPECT_EQ(p->LookupRange(0x41), 34);
  EXPECT_THROW(Parse("begincidrange <00G0> <007E> 1 endcidrange"), plat::EConvertError);
  EXPECT_THROW(Parse("begincidrange <0020> <007E> x1 endcidrange"), plat::EConvertError);
  // A stream of a few hundred bytes is read as fully as a long one.
  std::string big = "begincidchar\n";
  // The decimal digits are read back as hexadecimal: the last round writes "<2999> 1999", hence
  // the lookup of 0x2999 below.
  for (int i = 0; i < 2000; ++i) big += "<" + std::to_string(1000 + i) + "> " + std::to_string(i) + "\n";
  big += "endcidchar";
  auto b = Parse(big);
  EXPECT_EQ(b->Lookup(0x2999), 1999);
  EXPECT_EQ(Parse("begincidchar <0041> 5 endcidchar")->Lookup(0x41), 5);
}

TEST(ModelCMap, IdentityAndFileCMaps) {
  const auto dir = std::filesystem::temp_directory_path() / ("cmaps_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // Each file is written through a temporary stream that closes at the end of its statement, so it
  // is complete before CreateCMap opens it.
  std::ofstream(dir / "Test-H") << "/Registry (Adobe) def /Ordering (Test) def\n"
                                   "begincidrange <8140> <817E> 633 endcidrange\n";
  std::ofstream(dir / "Adobe-Test-UCS2") << "begincidrange <027A> <027A> <3000> endcidrange\n";
  std::ofstream(dir / "Adobe-Identity-UCS2") << "beginbfchar <0102> <0041> endbfchar\n";

  int32_t used = 0;
  auto id = CreateCMap("Adobe-Identity-UCS2", "Identity-H", dir.string());
  ASSERT_NE(id, nullptr);
  EXPECT_TRUE(id->IsIdentity());
  EXPECT_FALSE(id->IsVertical());
  // Positions count from 1. With true the result is the character's CID, with false its Unicode
  // value from the UCS2 CMap, and used receives the bytes taken.
  EXPECT_EQ(id->MapCode(std::string("\x01\x02", 2), 1, true, used), 0x0102);
  EXPECT_EQ(used, 2);
  EXPECT_EQ(id->MapCode(std::string("\x01\x02", 2), 1, false, used), 0x41);
  EXPECT_EQ(id->MapCode("xA", 2, true, used), 'A');  // one trailing byte
  // used reads 2 although a single byte was left, so a caller stepping by it goes past the
  // string's end and must test for that.
  EXPECT_EQ(used, 2);
  EXPECT_TRUE(CreateCMap("", "Identity-V", dir.string())->IsVertical());

  auto file = CreateCMap("", "Test-H", dir.string());
  ASSERT_NE(file, nullptr);
  // The name of the Unicode CMap is put together from the file's registry and ordering, Adobe and
  // Test.
  EXPECT_EQ(file->GetUCS2Name(), "Adobe-Test-UCS2");
  // 0x8141 is one past the start of the range, so its CID is 633 + 1 = 634, or 0x027A. The UCS2
  // file maps that CID to 0x3000, which is the result of the next call.
  EXPECT_EQ(file->MapCode("\x81\x41", 1, true, used), 634);
  EXPECT_EQ(file->MapCode("\x81\x41", 1, false, used), 0x3000);
  // No range holds 0x9090; an unmapped code answers 0xFFFF rather than an error.
  EXPECT_EQ(file->MapCode("\x90\x90", 1, true, used), 0xFFFF);

  EXPECT_EQ(CreateCMap("", "Missing-H", dir.string()), nullptr);
  // Names from a file never leave the CMap folder.
  std::filesystem::create_directories(dir / "sub");
  // The file really exists, so the null result below comes from refusing the name and not from a
  // missing file.
  std::ofstream(dir / "sub" / "Inner") << "begincidrange <00> <FF> 0 endcidrange\n";
  EXPECT_EQ(CreateCMap("", "sub/Inner", dir.string()), nullptr);
  EXPECT_EQ(CreateCMap("", "..", (dir / "sub").string()), nullptr);
  std::filesystem::remove_all(dir);
}
