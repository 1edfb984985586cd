#include "engine/core/CorvaneParser.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>

#include "engine/core/CorvaneObjects.h"
#include "engine/core/PDFLimits.h"
#include "testing/TestSupport.h"

namespace engine {
namespace {

std::string Roundtrip(std::string_view text, size_t* consumed = nullptr) {
  TPDFStructure s;
  size_t n = 0;
  TPDFObject* obj = s.ParseTextEx(text, n);
  if (consumed) *consumed = n;
  return obj->WriteToString();
}

TEST(ParserTest, ParsesOneObject) {
  struct Case {
    std::string text;
    std::string written;  // WriteToString of the result
    size_t consumed;
  };
  const Case cases[] = {
      {"12 0 obj", "12", 2},
      {"3 0 Rx", "3 0 R", 5},        // nothing needs to follow "R"
      {"1.5 0 R", "1.5", 3},         // a real cannot start a reference
      {"5 0 5", "5", 1},             // second number read in vain
      {"7 1.5 R", "7 1 R", 7},       // second number may hold a dot
      {"-.5", "-0.5", 3},
      {"5.", "5", 2},
      {"-", "0", 1},
      {"+5", "5", 2},                 // a number may carry "+"
      {"+.5", "0.5", 3},
      {"+12 0 R", "12 0 R", 7},
      {"1.2.3", "1.2", 3},           // a second dot ends the token
      {"123456789", "123456789", 9},
      {"12345678", "12345678", 8},
      {"99999999999 0 R", "2147483647 0 R", 15},  // saturated, no overflow
      {"true", "true", 4},
      {"false]", "false", 5},
      {"null/X", "null", 4},
      {"trueX", "null", 0},
      {"  %c\n /Name rest", "/Name", 11},
      {"%comment\n/Name", "/Name", 14},
      {"/A#20B", "/A#20B", 6},
      {"/A#2", "/A#232", 4},          // incomplete escape stays "#"
      {"/Name}", "/Name#7D", 6},      // "}" is part of a name
      {"/", "null", 0},
      {"/ ", "/", 1},
      {"(a(b)c)", "(a\\(b\\)c)", 7},
      {"(abc", "null", 0},
      {"(\\101\\1012)", "(AA2)", 11},
      {"(\\q)", "(q)", 4},
      {"(a\\\nb)", "(ab)", 6},        // line continuation
      {"(a\rb)", "(a\\nb)", 5},       // CR reads as LF
      {"(a\r\nb)", "(a\\nb)", 6},
      {"(\\))", "(\\))", 4},
      {"<48656C6C6F>", "<48656C6C6F>", 12},
      {"<4>", "<40>", 3},
      {"<48 65>", "<4865>", 7},
      {"<4865", "<4860>", 5},         // no ">": the last character is left out
      {"]", "null", 0},
      {">>", "null", 0},
      {"obj", "null", 0},
      {"R", "null", 0},
      {"", "null", 0},
      {"[", "null", 0},
      {"[]", "[ ]", 2},
      {"[1 2", "[ 1 2 ]", 4},         // unterminated array ends quietly
      {"[1 0 R 2 0 R]", "[ 1 0 R 2 0 R ]", 13},
      {"[/A ) /B]", "[ /A /B ]", 9},  // only "]" ends an array
      {"<<>>", "<<\n>>\n", 4},
      {"<</A 1/B>>", "<<\n/A 1\n>>\n", 10},
      {"<</A 1/A 2>>", "<<\n/A 2\n>>\n", 12},  // repeated key replaces
      {"<</A<<>>>>", "<<\n/A <<\n>>\n>>\n", 10},
      {"<</A 1", "<<\n/A 1\n>>\n", 6},  // missing ">>"
      // "+" numbers keep the keys after them
      {"<</Rotate +0/Contents 4 0 R>>", "<<\n/Rotate 0\n/Contents 4 0 R\n>>\n", 29},
      // a bare word drops its pair only; the keys after it are read
      {"<</Type XObject/Subtype/Form>>", "<<\n/Subtype /Form\n>>\n", 30},
      {"<</A 1 junk/B 2>>", "<<\n/A 1\n/B 2\n>>\n", 17},  // bare word as a key
      {"<</A 1 5/B 2>>", "<<\n/A 1\n/B 2\n>>\n", 14},     // number as a key
      {"<</A 1\nendobj", "<<\n/A 1\n>>\n", 7},  // no ">>": stops before "endobj"
      {"<</A x/B y/C z>>", "<<\n>>\n", 16},
      // A "<<" damaged into "<" and a byte: the hex string ends at the first
      // ">", the lone ">" after it is passed over and the rest still read.
      {"<</A <4> > /C 3>>", "<<\n/A <40>\n/C 3\n>>\n", 17},
      {"[1 \xF6 2 x 3 > 4]", "[ 1 2 3 4 ]", 15},  // stray byte, word, ">"
      {"[1 2 >> } 3]", "[ 1 2 3 ]", 12},          // ">>" and "}" close nothing here
      // "{" opens nothing outside a content stream: passed over with the
      // word after it
      {"<< {junk} /Length 5 >>", "<<\n/Length 5\n>>\n", 22},
      {"<< {streamlen}} >>", "<<\n>>\n", 18},
      {"[1 { 2 } 3]", "[ 1 2 3 ]", 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.text << '"');
    size_t consumed = 0;
    EXPECT_EQ(Roundtrip(c.text, &consumed), c.written);
    EXPECT_EQ(consumed, c.consumed);
  }
}

TEST(ParserTest, PageDictionary) {
  TPDFStructure s;
  auto* d = dynamic_cast<TPDFDictionary*>(
      s.ParseText("<</Type/Page/Parent 3 0 R/Kids[4 0 R 5 0 R]>>"));
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->Count(), 3);
  EXPECT_EQ(d->TypeName(), "Page");
  auto* parent = dynamic_cast<TPDFIndRef*>(d->GetValue("Parent", false));
  ASSERT_NE(parent, nullptr);
  EXPECT_EQ(parent->ObjectNumber, 3);
  EXPECT_EQ(parent->Generation, 0);
  auto* kids = dynamic_cast<TPDFArray*>(d->GetValue("Kids", false));
  ASSERT_NE(kids, nullptr);
  EXPECT_EQ(kids->Count(), 2);
  EXPECT_FALSE(d->EntryAt(0).Key->Shared);  // parsed keys are not shared
  EXPECT_EQ(d->WriteToString(), "<<\n/Type /Page\n/Parent 3 0 R\n/Kids [ 4 0 R 5 0 R ]\n>>\n");
}

TEST(ParserTest, StringBytes) {
  TPDFStructure s;
  auto bytes = [&](std::string_view text) {
    auto* str = dynamic_cast<TPDFString*>(s.ParseText(text));
    return str ? str->Value() : std::string("<not a string>");
  };
  EXPECT_EQ(bytes("(\\18)"), std::string("\x01" "8"));
  EXPECT_EQ(bytes("(\\0)"), std::string(1, '\0'));
  EXPECT_EQ(bytes("(\\777)"), "\xFF");  // taken modulo 256
  EXPECT_EQ(bytes("<48656C6C6F>"), "Hello");
  EXPECT_EQ(dynamic_cast<TPDFString*>(s.ParseText("<41>"))->Mode, 1);
  EXPECT_EQ(dynamic_cast<TPDFString*>(s.ParseText("(A)"))->Mode, 0);
}

TEST(ParserTest, WriterOutput) {
  TPDFStructure s;
  EXPECT_EQ(s.NewName("A B")->WriteToString(), "/A#20B");
  EXPECT_EQ(s.NewName("\xC4")->WriteToString(), "/#C4");
  EXPECT_EQ(s.NewName("a/b#c")->WriteToString(), "/a#2Fb#23c");
  EXPECT_EQ(s.NewString("a(b")->WriteToString(), "(a\\(b)");
  EXPECT_EQ(s.NewString(std::string("\b\t\n\f\r\\\0\xFF", 8))->WriteToString(),
            std::string("(\\b\\t\\n\\f\\r\\\\\0\xFF)", 16));
  EXPECT_EQ(s.NewString("\x0A\xFF", 1)->WriteToString(), "<0AFF>");
  EXPECT_EQ(s.NewNumeric(1.0 / 3)->WriteToString(), "0.3333");
  s.Precision = 2;
  EXPECT_EQ(s.NewNumeric(1.0 / 3)->WriteToString(), "0.33");
  EXPECT_EQ(s.NewIndRef(12, 3)->WriteToString(), "12 3 R");

  auto* st = s.NewStream("DATA", false);
  EXPECT_EQ(st->WriteToString(), "<<\n/Length 4\n>>\nstream\nDATA\nendstream");

  auto* outer = s.NewDictionary();
  outer->SetValue("A", s.NewDictionary());
  EXPECT_EQ(outer->WriteToString(), "<<\n/A <<\n>>\n>>\n");
}

TEST(ParserTest, LongArraysWrapAfterEightyCharacters) {
  TPDFStructure s;
  std::vector<int32_t> values(45, 100);
  std::string want = "[ ";
  for (int i = 1; i <= 45; ++i) {
    want += "100 ";
    if (i == 20 || i == 41) want += "\n";
  }
  want += "]";
  EXPECT_EQ(s.NewIntegerArray(values)->WriteToString(), want);
}

TEST(ParserTest, WrittenTextParsesBack) {
  const char* texts[] = {
      "<</Type/Annot/Rect[0 0 10.5 -3]/T(a\\(b\\)\\\\)/H<00FF>/N/A#20B/R 3 0 R/X null/B false>>",
      "[[[[1]]] <<>> [] (x) /y]",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    TPDFStructure s;
    std::string once = s.ParseText(text)->WriteToString();
    std::string twice = s.ParseText(once)->WriteToString();
    EXPECT_EQ(once, twice);
  }
}

// A number is written back as what it was read as: an integer token with
// its exact 64-bit value, a real with a value that reads back the same and,
// beyond the 32-bit integer range, with its point (without it, a reader
// takes it for an integer it cannot hold).
TEST(ParserTest, NumbersAreWrittenBackAsTheyWereRead) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"9223372036854775807", "9223372036854775807"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"9223372036854775806", "9223372036854775806"},  // more than a double holds
      {"9007199254740993", "9007199254740993"},
      {"1234567890123456", "1234567890123456"},
      {"+42", "42"},
      // An integer token beyond 64 bits is the real of its value, as most
      // readers take it.
      {"99999999999999999999", "100000000000000000000.0"},
      {"-99999999999999999999999", "-100000000000000000000000.0"},
      {"99999999999999999999.0", "100000000000000000000.0"},
      {"340000000000000000000000000000000000000.0", "340000000000000000000000000000000000000.0"},
      {"9007199254740993.0", "9007199254740992.0"},  // the nearest double, still a real
      {"3000000000.0", "3000000000.0"},
      {"-2147483649.", "-2147483649.0"},
      {"2147483647.0", "2147483647"},  // an integer every reader holds
      {"612.0", "612"},
      {"0.1", "0.1"},
      {"1e5", "1"},  // no exponent form: "e5" is no part of the number
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    TPDFStructure s;
    EXPECT_EQ(s.ParseText(c.in)->WriteToString(), c.out);
  }
  // The engine's own whole values (counts, lengths, offsets) stay integers
  // while a double holds them exactly; beyond, they are reals.
  TPDFStructure s;
  EXPECT_EQ(s.NewNumeric(3e9)->WriteToString(), "3000000000");
  EXPECT_EQ(s.NewNumeric(1e20)->WriteToString(), "100000000000000000000.0");
  EXPECT_EQ(s.NewNumeric(-2.5e9 - 0.5)->WriteToString(), "-2500000000.5");
}

TEST(ParserTest, NestingDepthIsCapped) {
  auto nested = [](int levels, char open) {
    return std::string(static_cast<size_t>(levels), open);
  };
  // At the cap every level is read; one past it the innermost is dropped.
  {
    TPDFStructure s;
    std::string text = nested(kMaxNestingDepth, '[') + nested(kMaxNestingDepth, ']');
    size_t consumed = 0;
    auto* obj = s.ParseTextEx(text, consumed);
    EXPECT_EQ(consumed, text.size());
    int depth = 0;
    for (auto* a = dynamic_cast<TPDFArray*>(obj); a; a = dynamic_cast<TPDFArray*>(a->ItemAt(0)))
      ++depth;
    EXPECT_EQ(depth, kMaxNestingDepth);
  }
  {
    TPDFStructure s;
    std::string text = nested(kMaxNestingDepth + 1, '[') + nested(kMaxNestingDepth + 1, ']');
    int depth = 0;
    for (auto* a = dynamic_cast<TPDFArray*>(s.ParseText(text)); a;
         a = dynamic_cast<TPDFArray*>(a->ItemAt(0)))
      ++depth;
    EXPECT_EQ(depth, kMaxNestingDepth);
  }
  // Far deeper input neither overflows the stack nor fails.
  for (char open : {'[', '<'}) {
    TPDFStructure s;
    std::string text = open == '[' ? nested(200000, '[') : [] {
      std::string t;
      for (int i = 0; i < 100000; ++i) t += "<</A";
      return t;
    }();
    TPDFObject* obj = s.ParseText(text);
    EXPECT_NE(obj, nullptr);
    EXPECT_NO_THROW(obj->WriteToString());
  }
}

TEST(ParserTest, HostileTextsStayLinear) {
  // Unterminated arrays of references beyond the nesting cap (each would
  // scan far ahead for its "]"), and a dictionary of many distinct keys
  // plus repeats (each would search the keys so far). Quadratic work here
  // takes minutes.
  std::string arrays;
  for (int i = 0; i < 400000; ++i) arrays += "[1 0 R ";
  std::string keys = "<<";
  for (int i = 0; i < 200000; ++i) keys += "/K" + std::to_string(i) + " 1 ";
  for (int i = 0; i < 1000; ++i) keys += "/K" + std::to_string(i) + " 2 ";
  keys += ">>";
  for (const std::string* text : {&arrays, &keys}) {
    TPDFStructure s;
    auto start = std::chrono::steady_clock::now();
    s.ParseText(*text);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - start)
                  .count();
    EXPECT_LT(ms, 60000);  // generous: shared CI machines run tests in parallel
  }
  TPDFStructure s;
  auto* d = dynamic_cast<TPDFDictionary*>(s.ParseText(keys));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->Count(), 200000);
  EXPECT_EQ(d->GetInteger("K999", 0), 2);  // repeats replaced in place
  EXPECT_EQ(d->IndexOfKey("K999"), 999);
  EXPECT_EQ(d->GetInteger("K1000", 0), 1);
}

TEST(ParserTest, StrayTokensNeverEndADictionaryOrArray) {
  // However many stray words, bytes and closing tokens stand in a
  // dictionary or an array, it goes on to its own end, as other readers
  // read it; "obj" is a stray word unless it ends "N G obj".
  for (const std::string stray : {" w", " \xF6", " )", " }", " {", " obj", " R", " stream", " endobj", " endstream",
                                   " xref", " trailer", " startxref"}) {
    for (int32_t times : {1, 17, 50, 20000}) {
      SCOPED_TRACE(stray + " x" + std::to_string(times));
      std::string junk;
      for (int32_t i = 0; i < times; ++i) junk += stray;
      TPDFStructure s;
      auto* d = dynamic_cast<TPDFDictionary*>(s.ParseText("<</A 1" + junk + "/Z 2 /Kids [3 0 R" + junk + " 4 0 R" +
                                                          junk + "] /After 3>>"));
      ASSERT_NE(d, nullptr);
      EXPECT_EQ(d->GetInteger("A", 0), 1);
      EXPECT_EQ(d->GetInteger("Z", 0), 2);
      auto* kids = dynamic_cast<TPDFArray*>(d->GetValue("Kids", false));
      ASSERT_NE(kids, nullptr);
      EXPECT_EQ(kids->Count(), 2);
      EXPECT_EQ(d->GetInteger("After", 0), 3);
    }
  }
  // A header "N G obj" still ends a container that lost its close.
  for (const char* text : {"[3 0 R 5 0 obj << /A 1 >>", "<< /Kids [3 0 R] 5 0 obj << /A 1 >>",
                           "[3 0 R\n12 0 obj"}) {
    SCOPED_TRACE(text);
    TPDFStructure s;
    size_t consumed = 0;
    TPDFObject* o = s.ParseTextEx(text, consumed);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(std::string_view(text).substr(consumed).find("obj"), 0u);
  }
  // A keyword still ends a container whose close comes only after the next
  // object header or a cross-reference keyword, or none comes; "stream"
  // after ">>" or before an end of line starts stream data.
  struct EndCase {
    const char* text;
    const char* rest;  // where the parse stops
  };
  const EndCase ends[] = {
      {"<< /A [3 0 R\nendobj\n5 0 obj << /B [1] >>", "endobj\n5 0 obj"},
      {"[3 0 R endobj 5 0 obj [1]", "endobj 5 0 obj"},
      {"<< /A 1 endobj\nxref\n0 1\ntrailer\n<< /Size 1 >>", "endobj\nxref"},
      {"[1 2 endobj\ntrailer\n<< /ID [<a> <b>] >>", "endobj\ntrailer"},
      {"[1 2 endobj", "endobj"},
      {"<< /Filter [/FlateDecode >> stream ]", "stream ]"},
      {"<< /Length 5 stream\nab>>cd\nendstream", "stream\nab"},
  };
  for (const EndCase& c : ends) {
    SCOPED_TRACE(c.text);
    TPDFStructure s;
    size_t consumed = 0;
    ASSERT_NE(s.ParseTextEx(c.text, consumed), nullptr);
    EXPECT_EQ(std::string_view(c.text).substr(consumed).substr(0, std::strlen(c.rest)), c.rest);
  }
}

TEST(ParserTest, TellsWhetherTokensWerePassedOver) {
  struct Case {
    const char* text;
    bool skipped;
  };
  const Case cases[] = {
      {"<< /A 1 /B [1 2] >>", false}, {"<< /A 1 {x} >>", true},    {"<< /A XObject /B 2 >>", true},
      {"<< 5 /A 1 >>", true},         {"[1 \xF6 2]", true},         {"[1 ) 2]", true},
      {"(a) junk", false},            {"<< /A 1 >> stream", false},
  };
  TPDFStructure s;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    s.ParseText(c.text);
    EXPECT_EQ(s.LastParseSkippedTokens(), c.skipped);
  }
}

TEST(ParserTest, OneNumberAndObjInAnArrayAreStray) {
  // "5 obj" is no object header: neither the number nor the word is an
  // item, however many there are; "N G obj" still ends the array.
  const std::string many = [] {
    std::string s;
    for (int i = 0; i < 100000; ++i) s += " 5 obj";
    return s;
  }();
  struct Case {
    std::string text;
    std::string written;
  };
  const Case cases[] = {
      {"[3 0 R 5 obj 5 0 R]", "[ 3 0 R 5 0 R ]"},
      {"[3 0 R 5\nobj 5 0 R]", "[ 3 0 R 5 0 R ]"},
      {"[1 2 3 obj 4]", "[ 1 2 3 ]"},  // "2 3 obj" reads as a header
      {"[3 0 R" + many + " 4 0 R]", "[ 3 0 R 4 0 R ]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    TPDFStructure s;
    TPDFObject* o = s.ParseText(c.text);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->WriteToString(), c.written);
  }
}

TEST(ParserTest, HexAndLiteralDecoders) {
  struct Case {
    std::string text;
    std::string want;
  };
  const Case hex[] = {
      {"<48656c6c6f>", "Hello"},
      {"<4>", "\x40"},
      {"<4 8\n6>", "\x48\x60"},
      {"<GZ41>", std::string("\0\x41", 2)},  // a non-hex pair gives 0
      {"<41", ""},
      {"41>", ""},
      {"<>", ""},
  };
  for (const Case& c : hex) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(HexStringToBytes(c.text), c.want);
  }
  TPDFStructure s;
  EXPECT_EQ(s.DecodeHexString("<414>"), "A@");

  const Case literal[] = {
      {"(a\\nb)", "a\nb"},
      {"(a\rb)", "a\rb"},     // line ends stay
      {"(\\101)", "A"},
      {"(ab\\)", "ab"},       // trailing backslash dropped
      {"[xy]", "xy"},         // delimiters are not checked
      {"(", ""},
  };
  for (const Case& c : literal) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(UnescapeLiteralString(c.text), c.want);
  }
}

TEST(ParserTest, SavedInputsParseAndWrite) {
  // Seeds and inputs kept from fuzzing runs (tests/data/parser_*).
  namespace fs = std::filesystem;
  const fs::path dir = CORVANE_TEST_DATA;
  if (!fs::is_directory(dir)) GTEST_SKIP() << "no test data folder";
  for (const auto& file : testsupport::FilesIn(dir)) {
    const std::string name = file.filename().string();
    if (name.rfind("parser_", 0) != 0) continue;
    SCOPED_TRACE(name);
    const std::string text = testsupport::ReadFile(file);
    TPDFStructure s;
    size_t consumed = 0;
    TPDFObject* obj = s.ParseTextEx(text, consumed);
    ASSERT_NE(obj, nullptr);
    EXPECT_LE(consumed, text.size());
    std::string once = obj->WriteToString();
    TPDFStructure again;
    EXPECT_EQ(again.ParseText(once + " ")->WriteToString(), once);  // stable text
  }
}

}  // namespace
}  // namespace engine
