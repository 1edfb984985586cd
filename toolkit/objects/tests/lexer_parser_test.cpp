// Tokens of the lexer and objects of the parser.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "PDArray.h"
#include "PDCommand.h"
#include "PDDictionary.h"
#include "PDIndirectRef.h"
#include "PDInteger.h"
#include "PDLexer.h"
#include "PDName.h"
#include "PDParser.h"
#include "PDReal.h"
#include "PDStream.h"
#include "PDString.h"
#include "ToolkitLimits.h"
#include "toolkit_fixture.h"

namespace toolkit {
namespace {

using toolkit_test::MemoryWindow;

// The tokens of Text, each as kind:value.
std::string Tokens(const std::string& Text) {
  // Reads the whole text token by token until the lexer reports the end of input. An error token
  // is printed like the others and does not stop the loop, so a row can show what the lexer reads
  // after a byte it could not use.
  TznPDLexer lexer(MemoryWindow(Text), true);
  std::string out;
  for (;;) {
    TznPDBaseObjectPtr t = lexer.NextToken();
    if (t->IsEOF()) break;
    if (!out.empty()) out += ' ';
    // The order of the number tests matters. A whole number that does not fit 32 bits arrives as a
    // real flagged as a whole token, so that flag is tested before the plain real branch, which
    // would accept it too. Thus 2147483647 prints as i:2147483647 and 4294967296 as w:4294967296.
    if (t->IsInteger()) out += "i:" + std::to_string(static_cast<TznPDInteger*>(t.get())->GetValue());
    else if (t->IsReal() && static_cast<TznPDReal*>(t.get())->IsWholeToken())
      out += "w:" + std::to_string(static_cast<TznPDReal*>(t.get())->GetWhole());
    else if (t->IsReal()) out += "r:" + std::to_string(static_cast<TznPDReal*>(t.get())->GetValue());
    else if (t->IsName()) out += "n:" + static_cast<TznPDName*>(t.get())->GetValue();
    else if (t->IsString()) out += std::string(static_cast<TznPDString*>(t.get())->IsHex() ? "h:" : "s:") + static_cast<TznPDString*>(t.get())->GetValue();
    else if (t->IsCommand()) out += "k:" + static_cast<TznPDCommand*>(t.get())->GetKeyword();
    else if (t->IsError()) out += "error";
    else if (t->IsNull()) out += "null";
    else if (t->IsBoolean()) out += "bool";
  }
  return out;
}

// Each row compares the whole token list, so a lost, split or extra token fails it as well as a
// wrong value. In the octal row an escape takes at most three digits: \101 is A, \061 is 1 and
// leaves the next 1 as text, \123 is S and leaves the 4, which gives A11S4.
TEST(Lexer, Tokens) {
  struct Case {
    const char* name;
    // Some literals are split after a hex escape, as in "\xA4" "42", because a C++ hex escape
    // takes in all hex digits that follow it. Joined up, the escape would swallow the 42.
    std::string in;
    // Reals are written by std::to_string with six decimals, so .5 is expected as r:0.500000. The
    // integer of 401 digits lies beyond the range of a double and is expected as the largest
    // finite double, not as infinity.
    std::string out;
  } cases[] = {
      {"a number may carry \"+\"", "+5 +.5 +", "i:5 r:0.500000 i:0"},
      {"minus point", "-.5", "r:-0.500000"},
      {"minus inside a fraction is dropped", "3.-2", "r:3.200000"},
      {"lone minus and point", "- .", "i:0 r:0.000000"},
      {"integers beyond 32 bits keep their value", "2147483647 4294967296 -9223372036854775808",
       "i:2147483647 w:4294967296 w:-9223372036854775808"},
      {"integers beyond 64 bits are the reals of their value", "-99999999999999999999 1" + std::string(400, '0'),
       "r:" + std::to_string(-1e20) + " r:" + std::to_string(std::numeric_limits<double>::max())},
      // Only significant digits count toward the length of a number.
      {"leading zeros however many", std::string(3000, '0') + "17 -" + std::string(3000, '0') + "5 " +
                                         std::string(3000, '0') + " " + std::string(3000, '0') + ".5",
       "i:17 i:-5 i:0 r:0.500000"},
      {"reals are read exactly", "99999999999999999999.0 0.30000000000000004 1e5",
       "r:" + std::to_string(1e20) + " r:" + std::to_string(0.30000000000000004) + " i:1 k:e5"},
      {"nested parentheses stay", "(a(b)c)", "s:a(b)c"},
      {"escaped parenthesis", "(a\\)b)", "s:a)b"},
      {"octal escapes", "(\\101\\0611\\1234)", "s:A11S4"},
      {"line continuations", "(a\\\r\nb\\\rc\\\nd)", "s:abcd"},
      {"hex string keeps its digits", "<41 42\n43>", "h:414243"},
      {"hex string drops bytes that are no digits", "<41\xA4" "42\x01zz>", "h:4142"},
      {"names decode # escapes", "/A#20B /C#2 /#", "n:A B n:C#2 n:#"},
      {"comments and delimiters", "%c\n<< >> [ ] ) { } >", "k:<< k:>> k:[ k:] error error error error"},
      {"keywords", "true null obj R", "bool null k:obj k:R"},
      {"bytes outside ASCII are a keyword of their own", "R\xC1" "51 \xA0\x01R obj\x80", "k:R k:\xC1 i:51 k:\xA0\x01 k:R k:obj k:\x80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Tokens(c.in), c.out);
  }
}

// A token over the limit is shortened, but its remaining bytes must still be consumed. If the
// lexer stopped reading at the limit, the last 100 letters would come back as a keyword ahead of
// the 7.
TEST(Lexer, LongTokensAreCutAndTheNextTokenFollows) {
  const std::string longName(TznPDLexer::kMaxTokenBytes + 100, 'a');
  TznPDLexer lexer(MemoryWindow("/" + longName + " 7"), true);
  TznPDBaseObjectPtr name = lexer.NextToken();
  // The value holds exactly the limit; the leading slash is not part of it.
  EXPECT_EQ(static_cast<TznPDName*>(name.get())->GetValue().size(), TznPDLexer::kMaxTokenBytes);
  TznPDBaseObjectPtr next = lexer.NextToken();
  ASSERT_TRUE(next->IsInteger());
  EXPECT_EQ(static_cast<TznPDInteger*>(next.get())->GetValue(), 7);
}

// Parses the objects of Text without a document. Stream objects read from
// the source, which therefore lives as long as the test.
std::vector<TznPDBaseObjectPtr> Parse(const std::string& Text, int Count) {
  // The windows keep raw pointers to these sources. Holding each source through a unique_ptr keeps
  // its address the same when the vector grows on a later call.
  static std::vector<std::unique_ptr<plat::TMemoryStream>> sources;
  sources.push_back(std::make_unique<plat::TMemoryStream>());
  sources.back()->SetBytes(Text);
  auto* window = new TznMemoryStream(sources.back().get(), 0, static_cast<int64_t>(Text.size()), true, false);
  // The parser ends with this function while the returned objects live on. A stream object among
  // them can still read its data afterwards only because its source stays in the static list.
  TznPDParser parser(nullptr, new TznPDLexer(window, true), true);
  std::vector<TznPDBaseObjectPtr> out;
  // Count is the number of ParseObject calls, not of tokens: "12 0 R" is one object, "12 0 obj" is
  // three. Asking for one object more than a test needs shows where the previous one stopped
  // reading.
  for (int i = 0; i < Count; ++i) out.push_back(parser.ParseObject({}, false, 0, -1, -1));
  return out;
}

// After an integer the parser has to look at the tokens that follow before it can decide. Only
// integer, integer, R collapse into one reference; with any of these parts different, the tokens
// already looked at must still come out one by one and in order.
TEST(Parser, ReferencesNeedTwoIntegersAndR) {
  auto ref = Parse("12 0 R", 1);
  ASSERT_TRUE(ref[0]->IsIndirectRef());
  EXPECT_EQ(ref[0]->GetObjNum(), 12);
  auto header = Parse("12 0 obj", 3);
  EXPECT_TRUE(header[0]->IsInteger() && header[1]->IsInteger() && header[2]->IsCommandEqual("obj"));
  auto lone = Parse("12 R", 2);
  EXPECT_TRUE(lone[0]->IsInteger() && lone[1]->IsCommandEqual("R"));
}

// A byte outside ASCII may stand before, after or between the parts of a reference, or even
// replace its generation or its R, and the reference is still built. An ordinary word such as x
// gets no such treatment: "[3 0 x 5 0 R]" gives the numbers 3 and 0, then the reference to 5,
// hence {-1, -1, 5}.
TEST(Parser, StrayBytesInAReferenceKeepTheReference) {
  // Each text holds references to 3 and to 5 (generation 0), or numbers.
  struct Case {
    const char* name;
    std::string text;
    std::vector<int> refs;  // object numbers; -1 for a number
  } cases[] = {
      {"byte before the R", "[3 0\xA0 R 5 0 R]", {3, 5}},
      {"byte stuck to the R", "[3 0\xA0R 5 0 R]", {3, 5}},
      {"byte after the R", "[3 0 R\xF6 5 0 R]", {3, 5}},
      {"byte between R and the next number", "[3 0 R\xC1" "5 0 R]", {3, 5}},
      {"byte between the numbers", "[3 \x9E" "0 R 5 0 R]", {3, 5}},
      {"byte before a reference", "[\xCC" "3 0 R 5 0 R]", {3, 5}},
      {"byte in the place of the generation", "[3 \xB8 R 5 0 R]", {3, 5}},
      {"byte in the place of the R", "[3 0 \xF6 5 0 R]", {3, 5}},
      {"a plain keyword is no stray byte", "[3 0 x 5 0 R]", {-1, -1, 5}},
      {"object 0 is no object", "[0 0 \xF6 5 0 R]", {-1, -1, 5}},
      {"a generation out of range", "[3 70000 \xF6]", {-1, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = Parse(c.text, 1);
    ASSERT_TRUE(parsed[0]->IsArray());
    auto* a = static_cast<TznPDArray*>(parsed[0].get());
    std::vector<int> got;
    for (int32_t i = 0; i < a->GetCount(); ++i) {
      // The raw item is needed here, because the loop has to see the reference itself and not an
      // object it points to.
      TznPDBaseObject* item = a->GetRawItem(i);
      if (item->IsIndirectRef()) {
        // Generation 0 is also expected where a stray byte took the place of the generation, as in
        // "[3 \xB8 R".
        EXPECT_EQ(item->GetGenNum(), 0);
        got.push_back(item->GetObjNum());
      } else if (item->IsInteger()) {
        // Numbers are recorded without their value, so a reference that fell apart shows up as two
        // -1 entries in the place of one object number.
        got.push_back(-1);
      }
    }
    EXPECT_EQ(got, c.refs);
  }
}

// A stray byte still separates tokens although it yields no object: "612\xA0" followed by 792 must
// give two numbers, neither one joined number nor a third item between them. The same holds before
// a dictionary value and between top-level objects.
TEST(Parser, StrayBytesAreNoItemsNorValues) {
  auto parsed = Parse("[0 0 612\xA0" "792] << /A \xF6" "5 /B 6 >>\x0B 7", 3);
  ASSERT_TRUE(parsed[0]->IsArray());
  auto* box = static_cast<TznPDArray*>(parsed[0].get());
  // The count must be right before item 3 is read below, so a failure ends the test here.
  ASSERT_EQ(box->GetCount(), 4);
  EXPECT_EQ(static_cast<TznPDInteger*>(box->GetItem(3))->GetValue(), 792);
  ASSERT_TRUE(parsed[1]->IsDictionary());
  auto* dict = static_cast<TznPDDictionary*>(parsed[1].get());
  // The byte before the 5 must not be taken as the value of A. That would shift the pairs after it
  // and leave the 5 where a key is expected.
  ASSERT_TRUE(dict->GetValue("A") && dict->GetValue("A")->IsInteger());
  EXPECT_EQ(static_cast<TznPDInteger*>(dict->GetValue("A"))->GetValue(), 5);
  EXPECT_TRUE(dict->GetValue("B") && dict->GetValue("B")->IsInteger());
  EXPECT_TRUE(parsed[2]->IsInteger()) << "the object after a stray byte";
}

// In this text the 2 stands where a key is expected and is skipped, so B still gets its 3. C has
// no value, because ">>" comes next; that token has to close the dictionary and must not be
// consumed as the value of C.
TEST(Parser, DictionariesDropStrayValuesAndKeepTheirEnd) {
  auto d = Parse("<< /A 1 2 /B 3 /C >> 9", 2);
  ASSERT_TRUE(d[0]->IsDictionary());
  auto* dict = static_cast<TznPDDictionary*>(d[0].get());
  EXPECT_EQ(static_cast<TznPDInteger*>(dict->GetValue("A"))->GetValue(), 1);
  EXPECT_EQ(static_cast<TznPDInteger*>(dict->GetValue("B"))->GetValue(), 3);
  // A key without a value leaves nothing to look up, so the result is a null pointer and not a
  // null object.
  EXPECT_EQ(dict->GetValue("C"), nullptr);
  EXPECT_TRUE(d[1]->IsInteger()) << "the token after >> is the next object";
}

// Objects as text: numbers, 3R for references, /N, [items], <</K value>>,
// k:word for keywords, "error" for what the lexer could not read.
std::string Describe(const TznPDBaseObject* Obj) {
  if (!Obj) return "nullptr";
  if (Obj->IsInteger()) return std::to_string(static_cast<const TznPDInteger*>(Obj)->GetValue());
  // For a reference GetObjNum is the number of the object it points to. The generation is left out
  // of the text, so "3 0 R" becomes 3R.
  if (Obj->IsIndirectRef()) return std::to_string(Obj->GetObjNum()) + "R";
  if (Obj->IsName()) return "/" + static_cast<const TznPDName*>(Obj)->GetValue();
  if (Obj->IsCommand()) return "k:" + static_cast<const TznPDCommand*>(Obj)->GetKeyword();
  if (Obj->IsError()) return "error";
  std::string out;
  if (Obj->IsArray()) {
    auto* a = static_cast<const TznPDArray*>(Obj);
    // Raw items keep a reference a reference, so the recursion goes only as deep as the nesting in
    // the text and does not run on into other objects. The same holds for the dictionary values
    // below.
    for (int32_t i = 0; i < a->GetCount(); ++i) out += (i ? " " : "") + Describe(a->GetRawItem(i));
    return "[" + out + "]";
  }
  if (Obj->IsDictionary()) {
    // Entries are printed by index, so the expected texts also fix the order in which the
    // dictionary returns its keys.
    auto* d = static_cast<const TznPDDictionary*>(Obj);
    for (int32_t i = 0; i < d->GetCount(); ++i)
      out += (i ? " /" : "/") + d->GetKey(i) + " " + Describe(d->GetRawValueByIndex(i));
    return "<<" + out + ">>";
  }
  // Kinds without a form of their own, such as strings, reals, booleans and streams, all come out
  // as a question mark.
  return "?";
}

// The rows show how a container finds its end in damaged text. A ">>" inside an array is dropped
// when the array's own "]" still follows, and otherwise closes the array together with its
// dictionary. So in "<< /A << /K [1 2 >> /B 3 >> 9" the first ">>" ends the array and the inner
// dictionary, and B belongs to the outer one.
TEST(Parser, ArraysAndDictionariesEndWhereTheyEnd) {
  // Each text parsed as two objects: the first, and what follows it.
  struct Case {
    const char* name;
    std::string text;
    // What follows shows how far the first object read. A 9 means that it took its own closing
    // token and no more; k:endobj means that the keyword was left for the caller. Where a header
    // cuts a container off, the object number of that header is already consumed, so for "3 0 obj"
    // the next object is the generation 0.
    std::string first, after;
  } cases[] = {
      {"')' and '}' are no items", "[3 0 R ) 6 0 R } 7 0 R] 9", "[3R 6R 7R]", "9"},
      {"bare words and a word holding them", "[3 0 R ab)c 6 0 R w 7 0 R] 9", "[3R 6R 7R]", "9"},
      {"'>>' in a top-level array", "[3 0 R >> 6 0 R] 9", "[3R 6R]", "9"},
      {"'>>' that closes no dictionary", "<< /K [3 0 R >> 6 0 R] /C 2 >> 9", "<</K [3R 6R] /C 2>>", "9"},
      {"'>>' before ']'", "<< /K [3 0 R >> ] >> 9", "<</K [3R]>>", "9"},
      {"an array without ']' before endobj", "<< /K [1 2 >>\nendobj", "<</K [1 2]>>", "k:endobj"},
      {"an array without ']' before a key", "<< /A << /K [1 2 >> /B 3 >> 9", "<</A <</K [1 2]>> /B 3>>", "9"},
      {"an array without ']' before '>>'", "<< /A << /K [1 >> >> 9", "<</A <</K [1]>>>>", "9"},
      {"a run of '>>' inside one dictionary's array", "<< /K [3 0 R >> >> >> 6 0 R] /C 2 >> 9",
       "<</K [3R 6R] /C 2>>", "9"},
      {"an array without ']' before '>> >>' and endobj", "<< /K [3 0 R >> >>\nendobj", "<</K [3R]>>", "k:endobj"},
      {"a list without end before the next header",
       "<< /Type /Pages /Count 1 /Kids [3 0 R\n3 0 obj << /Type /Page >>\nendobj",
       "<</Type /Pages /Count 1 /Kids [3R]>>", "0"},
      {"numbers without end before the next header", "<< /Kids [3 0\n3 0 obj", "<</Kids [3 0]>>", "0"},
      {"a dictionary without end before the next header", "<< /A 1 /B 2\n12 0 obj << /C 3 >>", "<</A 1 /B 2>>", "0"},
      {"a header at the top is read as it stands", "12 0 obj", "12", "0"},
      // "obj" after anything but two numbers heads no object: a stray word.
      {"'obj' after a reference", "<< /Kids [3 0 R obj 4 0 R] /Count 2 >> 9", "<</Kids [3R 4R] /Count 2>>", "9"},
      {"'obj' after one number", "<< /Kids [3 0 R 5 obj 4 0 R] /Count 2 >> 9", "<</Kids [3R 4R] /Count 2>>", "9"},
      {"'obj' after one number, the page named after it", "[3 0 R 5 obj 5 0 R] 9", "[3R 5R]", "9"},
      // Keywords before the container's own close (ahead of the next
      // header) end nothing; where the close comes only after the next
      // header or a cross-reference keyword, or never, they end the object.
      {"'stream' inside a list", "<< /Kids [3 0 R stream 4 0 R] /Count 2 >> 9", "<</Kids [3R 4R] /Count 2>>", "9"},
      {"'endobj' inside a list", "<< /Kids [3 0 R endobj 4 0 R] /Count 2 >> 9", "<</Kids [3R 4R] /Count 2>>", "9"},
      {"'endobj' inside a dictionary", "<< /Type /Pages endobj /Kids [3 0 R] >> 9", "<</Type /Pages /Kids [3R]>>",
       "9"},
      {"'endobj' after a key", "<< /Count endobj 2 >> 9", "<</Count 2>>", "9"},
      {"'endobj' before the next header", "<< /K [1 2\nendobj\n5 0 obj [3]", "<</K [1 2]>>", "k:endobj"},
      {"'endobj' before the trailer", "[1 2 endobj\ntrailer\n<< /ID [<a> <b>] >>", "[1 2]", "k:endobj"},
      {"'endobj' at the end", "[1 2 endobj", "[1 2]", "k:endobj"},
      {"'obj' first in a list and twice", "<< /Kids [obj 3 0 R obj obj 4 0 R] /Count 2 >> 9",
       "<</Kids [3R 4R] /Count 2>>", "9"},
      {"'obj' after a dictionary's value", "<< /Count 2 obj /Kids [3 0 R] >> 9", "<</Count 2 /Kids [3R]>>", "9"},
      {"17 ')' between two references",
       "<< /Kids [3 0 R ) ) ) ) ) ) ) ) ) ) ) ) ) ) ) ) ) 4 0 R] /Count 2 >> 9", "<</Kids [3R 4R] /Count 2>>", "9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = Parse(c.text, 2);
    EXPECT_EQ(Describe(parsed[0].get()), c.first);
    EXPECT_EQ(Describe(parsed[1].get()), c.after);
  }
}

// The text opens and closes 50 more arrays than the cap allows. Parsing must still return an array
// instead of failing or recursing further.
TEST(Parser, NestingStopsAtTheCap) {
  const std::string deep = std::string(kMaxNestingDepth + 50, '[') + std::string(kMaxNestingDepth + 50, ']');
  auto parsed = Parse(deep, 1);
  ASSERT_TRUE(parsed[0]->IsArray());
  int depth = 0;
  // Follows the first item of each array downwards and counts the levels. The walk ends at an item
  // that is missing or is no array.
  for (TznPDBaseObject* a = parsed[0].get(); a && a->IsArray(); a = static_cast<TznPDArray*>(a)->GetRawItem(0)) ++depth;
  EXPECT_EQ(depth, kMaxNestingDepth);
}

// The data a parsed stream object holds. Text ends with a number, which
// the parser reads next when FollowedByNumber.
std::string StreamData(const std::string& Text, bool FollowedByNumber = true) {
  // Two objects are parsed although only the first is read, so that the second shows whether the
  // parser found its way past the body.
  auto parsed = Parse(Text, 2);
  EXPECT_TRUE(parsed[0]->IsStream());
  // EXPECT_TRUE does not leave the function, and ASSERT_TRUE cannot be used in one that returns a
  // value. This return keeps the cast below from being applied to an object of another kind.
  if (!parsed[0]->IsStream()) return "<no stream>";
  if (FollowedByNumber) EXPECT_TRUE(parsed[1]->IsInteger()) << "parsing goes on after endstream";
  auto* s = static_cast<TznPDStream*>(parsed[0].get());
  std::string out;
  s->Reset();
  // ReadByte returns a negative number at the end of the data. The result stays an int32_t until
  // after that test, so that a byte of 255 is not mistaken for the end.
  for (int32_t b; (b = s->ReadByte()) >= 0;) out += static_cast<char>(b);
  return out;
}

TEST(Parser, StreamBodiesEndAtEndstream) {
  struct Case {
    const char* name;
    std::string text;
    // The line break just before endstream, LF or CR LF, belongs to the keyword and not to the
    // data.
    std::string data;
  } cases[] = {
      {"exact length", "<< /Length 5 >>\nstream\nhello\nendstream\n7", "hello"},
      {"short length runs to endstream", "<< /Length 2 >>\nstream\nhello world\nendstream\n7", "hello world"},
      {"long length is cut at endstream", "<< /Length 500 >>\nstream\nhello\r\nendstream\n7", "hello"},
      {"no length", "<< >>\nstream\r\nabc\nendstream\n7", "abc"},
      {"CR LF after stream", "<< /Length 3 >>\nstream\r\nabc\nendstream 7", "abc"},
      // A Length that ends inside the data runs on to the endstream after
      // its end; the keywords written inside the data before it do not cut
      // the body short.
      {"short length after keywords in a comment",
       "<< /Length 28 >>\nstream\nBT\n% (endobj) eendstream\n(hello) Tj ET\nendstream\n7",
       "BT\n% (endobj) eendstream\n(hello) Tj ET"},
      {"short length after a bare endstream", "<< /Length 17 >>\nstream\nBT\nendstream%\n(hello) Tj ET\nendstream\n7",
       "BT\nendstream%\n(hello) Tj ET"},
      // Stray tokens on the keyword's line or in the dictionary.
      {"stray tokens after stream", "<< /Length 5 >>\nstream junk\nhello\nendstream\n7", "hello"},
      {"brace tokens in the dictionary", "<< {junk} /Length 5 >>\nstream\nhello\nendstream\n7", "hello"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(StreamData(c.text), c.data);
  }
}

// A Length that ends inside the data with no endstream after it: the first
// endstream keyword of the object ends the data (one that no regular byte
// follows: "endstream." is data), else the object's own endobj (the last
// one before the next object's header, standing as a word), else the next
// object's header; words in the data's texts do not cut it short.
TEST(Parser, StreamBodiesWithoutEndstreamEndAtTheirObject) {
  // In the three rows with Length 30 the first line takes 20 bytes and the next 10 bytes are
  // "endstream.", "endstream(" or a line of data. A point is a regular character, so "endstream."
  // stays data, while "(" is a delimiter that completes the keyword, and the data ends before it.
  // Length 300 reaches past the end of the whole text.
  struct Case {
    const char* name;
    std::string text;
    std::string data;
  } cases[] = {
      {"endstream. inside, endobj after",
       "<< /Length 30 >>\nstream\n(endobj is text) Tj\nendstream.\n(endstream is text) Tj\nendobj\n7 0 obj\n7",
       "(endobj is text) Tj\nendstream.\n(endstream is text) Tj"},
      {"endstream before a delimiter inside, endobj after",
       "<< /Length 30 >>\nstream\n(endobj is text) Tj\nendstream(\n(more) Tj\nendobj\n7 0 obj\n7",
       "(endobj is text) Tj"},
      {"no endstream, the object's own endobj",
       "<< /Length 30 >>\nstream\n(endobj is text) Tj\n(more) Tj\nendobj\n7 0 obj\n<< >>\nendobj\n",
       "(endobj is text) Tj\n(more) Tj"},
      {"no endstream, no endobj: the next header",
       "<< /Length 300 >>\nstream\n(endobj) Tj\n(more) Tj\n7 0 obj\n<< >>\n", "(endobj) Tj\n(more) Tj"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // With no proper endstream the object after the body need not be a number, so that check is
    // switched off.
    EXPECT_EQ(StreamData(c.text, false), c.data);
  }
}

TEST(Parser, InlineImageDataIsLeftToTheCaller) {
  // An inline image puts raw bytes after the ID keyword, so the parser's usual reading ahead has
  // to stop there. Had it read one more token, the bytes 1 and 2 would be lost to the caller.
  TznPDParser parser(nullptr, new TznPDLexer(MemoryWindow("BI /W 1 ID \x01\x02 EI 5"), true), false);
  EXPECT_TRUE(parser.ParseObject({}, false, 0, -1, -1)->IsCommandEqual("BI"));
  EXPECT_TRUE(parser.ParseObject({}, false, 0, -1, -1)->IsName());
  EXPECT_TRUE(parser.ParseObject({}, false, 0, -1, -1)->IsInteger());
  // "ID" is current; the lexer stands at the binary data, which the caller
  // reads directly.
  EXPECT_TRUE(parser.GetCurrent()->IsCommandEqual("ID"));
  // This is the stream the lexer itself reads from, so the bytes taken here move the lexer on as
  // well.
  TznStream* s = parser.GetLexer()->GetStream();
  // The first byte read is already image data: the single space after ID has been consumed.
  EXPECT_EQ(s->ReadByte(), 1);
  EXPECT_EQ(s->ReadByte(), 2);
  // Handing out ID makes the parser read ahead again, now from behind the image data. The caller
  // therefore has to take the data before this call.
  parser.ParseObject({}, false, 0, -1, -1);  // the ID keyword
  EXPECT_TRUE(parser.ParseObject({}, false, 0, -1, -1)->IsCommandEqual("EI"));
}

}  // namespace
}  // namespace toolkit
