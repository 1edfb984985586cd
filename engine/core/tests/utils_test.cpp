/*
 * Checks small helpers that stand apart from the document classes: PDF date text, random tags,
 * page-range parsing, insertion into a stream, file opening by UTF-16 name, matrices and flag
 * conversions. The larger tests walk a table of cases, and a SCOPED_TRACE label names the row that
 * fails. Some state outlives a single call: the TZ variable, the seed of the random tags and files
 * in the temp directory. The tests that change it put it back or delete the file before they end,
 * so later tests in the same process start from the usual state.
 */
#include "engine/core/CorvaneUtils.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <set>
#include <string>

#include "engine/core/PDFLimits.h"
#include "platform/PlatText.h"

using namespace engine;

namespace {

// Sets the process time zone for one scope and restores it in the destructor. It changes the
// environment, so it must not run beside threads that read TZ or format local times.
class ScopedTZ {
 public:
  explicit ScopedTZ(const char* tz) {
    // The old value is copied into a string because setenv may invalidate the pointer getenv
    // returned. had_ keeps a TZ that was unset apart from one set to an empty text.
    if (const char* old = std::getenv("TZ")) old_ = old, had_ = true;
    setenv("TZ", tz, 1);
    // The C library caches the zone; tzset makes it read the new TZ value.
    tzset();
  }
  ~ScopedTZ() {
    // A variable that was not there is removed again, since C libraries may treat an empty TZ as
    // UTC instead of the system's zone.
    if (had_) setenv("TZ", old_.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

 private:
  std::string old_;
  bool had_ = false;
};

// The process id keeps parallel runs of the tests from opening each other's files.
std::u16string TempName(const char* leaf) {
  return plat::GetTempPath() +
         plat::Utf8ToUtf16("corvane_utils_" + std::to_string(::getpid()) + "_" + leaf);
}

}  // namespace

TEST(PDFDate, ZoneSuffix) {
  struct Case {
    int32_t offset;
    const char* expected;
  };
  // Offsets are minutes east of UTC, and the sign stands for the hours and minutes together: -570
  // is -(9 * 60 + 30), hence -09'30'. Zero is written as Z, with no digits.
  const Case cases[] = {
      {60, "D:20240131120000+01'00'"},
      {-300, "D:20240131120000-05'00'"},
      {0, "D:20240131120000Z"},
      {330, "D:20240131120000+05'30'"},
      {-570, "D:20240131120000-09'30'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offset);
    plat::TLocalDateTime t;
    // Minute and Second keep their default values, which the expected texts show as 0000.
    t.Year = 2024, t.Month = 1, t.Day = 31, t.Hour = 12, t.UtcOffsetMinutes = c.offset;
    EXPECT_EQ(PDFDateText(t), c.expected);
  }
}

TEST(PDFDate, CurrentDateFollowsTheProcessZone) {
  {
    // In a POSIX zone text the number counts hours west of UTC, so EST5 is -05'00' in the PDF
    // form. No daylight-saving name follows it, so the result is the same in summer and winter.
    ScopedTZ tz("EST5");
    const std::string d = CurrentPDFDate();
    // 2 for "D:", 14 for the digits from year to second and 7 for the suffix -05'00'. In UTC the
    // suffix is the single Z, hence 17 below.
    ASSERT_EQ(d.size(), 23u);
    EXPECT_EQ(d.substr(0, 2), "D:");
    EXPECT_EQ(d.substr(16), "-05'00'");
  }
  {
    ScopedTZ tz("UTC0");
    const std::string d = CurrentPDFDate();
    EXPECT_EQ(d.size(), 17u);
    EXPECT_EQ(d.back(), 'Z');
    char expected[16];
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    std::strftime(expected, sizeof expected, "%Y%m%d", &tm);
    // Comparing just the eight date digits leaves room for the seconds that may pass between the
    // two readings of the clock.
    EXPECT_EQ(d.substr(2, 8), expected);
  }
}

TEST(UniqueTagTest, EightHexDigitsDistinctAndSeedable) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string t = UniqueTag();
    ASSERT_EQ(t.size(), 8u);
    EXPECT_EQ(t.find_first_not_of("0123456789abcdef"), std::string::npos) << t;
    seen.insert(t);
  }
  // Eight hex digits give 2^32 values. With evenly spread tags, 200 of them form 19,900 pairs, so
  // a chance repeat comes about once in 216,000 runs.
  EXPECT_EQ(seen.size(), 200u);

  plat::SeedOutputRandom(1234);
  const std::string a1 = UniqueTag(), a2 = UniqueTag();
  // Seeding again with the same number must replay the sequence from its start. a1 and a2 are
  // drawn in separate declarators so their order is certain.
  plat::SeedOutputRandom(1234);
  const std::string b1 = UniqueTag(), b2 = UniqueTag();
  // Ends the seeded state, so that tests run later in this process don't get repeatable tags.
  plat::UnseedOutputRandom();
  EXPECT_EQ(a1, b1);
  EXPECT_EQ(a2, b2);
  EXPECT_NE(a1, a2);
}

TEST(PageRange, Table) {
  struct Case {
    const char* what;
    std::string text;
    int32_t min, max;
    // As the rows show, strictRange empties the result when a page lies outside min..max,
    // strictChars when a foreign character occurs, and failOnRepeat when a page comes twice, even
    // if allowRepeats is true. With allowRepeats false a later repeat is dropped and the rest
    // stays. sort gives ascending order.
    bool strictRange, strictChars, failOnRepeat, allowRepeats, sort;
    // An empty list stands both for a refused text and for one with no usable page; the parser
    // gives no other sign.
    TCorvanePageList expected;
  };
  // The facade's page copy: 1..count, repeats allowed, other flags off.
  const Case cases[] = {
      {"list and range", "1,3-5", 1, 10, false, false, false, true, false, {1, 3, 4, 5}},
      {"downward range then repeat", "5-3,3", 1, 10, false, false, false, true, false, {5, 4, 3, 3}},
      {"out of range pages skipped", "0,2,99", 1, 10, false, false, false, true, false, {2}},
      {"other characters dropped", "a1b", 1, 10, false, false, false, true, false, {1}},
      {"empty text", "", 1, 10, false, false, false, true, false, {}},
      {"nothing usable", "abc", 1, 10, false, false, false, true, false, {}},
      {"strict characters", "a1b", 1, 10, false, true, false, true, false, {}},
      {"strict characters, clean text", "2,1", 1, 10, false, true, false, true, false, {2, 1}},
      {"double range part skipped", "3-5-7,9", 1, 10, false, false, false, true, false, {9}},
      {"empty parts skipped", ",,2,,", 1, 10, false, false, false, true, false, {2}},
      {"open range skipped", "3-,-4,6", 1, 10, false, false, false, true, false, {6}},
      {"number too large skipped", "99999999999,4", 1, 10, false, false, false, true, false, {4}},
      {"range clipped to the pages", "8-12", 1, 10, false, false, false, true, false, {8, 9, 10}},
      {"downward range clipped", "12-8", 1, 10, false, false, false, true, false, {10, 9, 8}},
      {"negative end counts", "2--3", 1, 10, false, false, false, true, false, {2, 1}},
      {"strict range", "1,11", 1, 10, true, false, false, true, false, {}},
      {"strict range within", "10-1", 1, 10, true, false, false, true, true, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {"repeats dropped", "1-3,2-4", 1, 10, false, false, false, false, false, {1, 2, 3, 4}},
      {"fail on repeat", "1-3,2", 1, 10, false, false, true, true, false, {}},
      {"fail on repeat, no repeat", "3,1", 1, 10, false, false, true, false, true, {1, 3}},
      {"sorted", "5,1-2,4", 1, 10, false, false, false, true, true, {1, 2, 4, 5}},
      {"empty interval", "1-3", 5, 4, false, false, false, true, false, {}},
      {"leading minus is an open range", "-2147483648,4", INT32_MIN, INT32_MAX, false, false, false,
       true, false, {4}},
      {"top of the integer range", "2147483647-2147483646", 1, INT32_MAX, false, false, false, true,
       false, {INT32_MAX, INT32_MAX - 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // In "2--3" the first minus separates and the second is a sign, so the range runs from 2 down
    // to -3 and clipping to 1..10 leaves 2, 1. A part with two separators, such as "3-5-7", is
    // dropped whole and not read as 3-5.
    EXPECT_EQ(ParsePageRange(c.text, c.min, c.max, c.strictRange, c.strictChars, c.failOnRepeat,
                             c.allowRepeats, c.sort),
              c.expected);
  }
}

TEST(PageRange, HugeRangesCostOnlyTheAllowedPages) {
  const auto start = std::chrono::steady_clock::now();
  // Each range must be clipped to 1..3 before it is walked: the first gives 1, 2, 3 and the second
  // 3, 2, 1. Walking them unclipped would take over four billion steps.
  const TCorvanePageList a =
      ParsePageRange("1-2147483647,2147483647-1", 1, 3, false, false, false, true, false);
  EXPECT_EQ(a, (TCorvanePageList{1, 2, 3, 3, 2, 1}));
  // Fail-on-repeat and strict range answer without walking the range either.
  EXPECT_TRUE(ParsePageRange("1-2147483647", 1, 5, true, false, false, true, false).empty());
  // Zero is an ordinary page number when the limits allow it, not a mark for "no page".
  EXPECT_EQ(ParsePageRange("0-2147483647", 0, 0, false, false, false, true, false),
            TCorvanePageList{0});
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

TEST(PageRange, ManyRepeatedRangesStayBounded) {
  // Every part repeats the whole document; the result stops growing at a cap
  // instead of multiplying the page count by the part count.
  std::string text;
  // 200 parts of 100,000 pages ask for 20 million entries. The comma at the end leaves an empty
  // part, which is skipped.
  for (int i = 0; i < 200; ++i) text += "1-100000,";
  const TCorvanePageList pages = ParsePageRange(text, 1, 100000, false, false, false, true, false);
  ASSERT_EQ(pages.size(), kMaxPageListEntries);
  // Index 100000 is the first entry of the second part, so the repeats are appended in order up to
  // the cap.
  EXPECT_EQ(pages[100000], 1);
  // The last entry has index cap - 1 and holds page (cap - 1) % 100000 + 1. That equals cap %
  // 100000 as long as the cap is not a multiple of 100000; a new cap must keep to this.
  EXPECT_EQ(pages.back(), static_cast<int32_t>(kMaxPageListEntries % 100000));
  // Exactly at the cap nothing is lost.
  const int32_t n = static_cast<int32_t>(kMaxPageListEntries / 2);
  const std::string two = "1-" + std::to_string(n) + ",1-" + std::to_string(n);
  EXPECT_EQ(ParsePageRange(two, 1, n, false, false, false, true, false).size(), kMaxPageListEntries);
  // One page more than the cap is dropped, and the pages before it are still returned.
  EXPECT_EQ(ParsePageRange(two + ",1", 1, n, false, false, false, true, false).size(),
            kMaxPageListEntries);
}

// A position at or after the insertion point moves by the number of bytes inserted, so it still
// stands before the same byte; one ahead of it stays. An insertion point past the end counts as
// the end: at 99 in "abcd" the bytes go to 4.
TEST(StreamInsert, MovesTailAndPosition) {
  struct Case {
    const char* what;
    std::string bytes;
    int64_t at, posBefore;
    std::string expected;
    int64_t posAfter;
  };
  const Case cases[] = {
      {"position after the insertion moves", "XY", 2, 3, "abXYcd", 5},
      {"position before stays", "XY", 2, 1, "abXYcd", 1},
      {"position at the insertion moves", "XY", 2, 2, "abXYcd", 4},
      {"at the start", "XY", 0, 0, "XYabcd", 2},
      {"at the end", "XY", 4, 4, "abcdXY", 6},
      {"beyond the end appends", "XY", 99, 0, "abcdXY", 0},
      {"empty bytes change nothing", "", 2, 3, "abcd", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    plat::TMemoryStream m;
    m.WriteBuffer("abcd");
    m.SetPosition(c.posBefore);
    StreamInsertBytes(m, c.bytes, c.at);
    EXPECT_EQ(m.Bytes(), c.expected);
    EXPECT_EQ(m.Position(), c.posAfter);
  }
  // A tail longer than one copy block keeps its bytes in order.
  plat::TMemoryStream m;
  std::string big(200000, '\0');
  // The pattern repeats every 26 bytes, and 26 divides no power of two. Blocks of such a size
  // copied in the wrong order would therefore not look the same.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
  m.WriteBuffer(big);
  StreamInsertBytes(m, "123", 7);
  EXPECT_EQ(m.Bytes(), big.substr(0, 7) + "123" + big.substr(7));
}

TEST(WideFiles, OpenModesReadWriteAndSize) {
  const std::u16string name = TempName("w\u00e4de.bin");
  {
    // 0xFFFF creates the file. For the other modes used here the low hex digit picks the access (0
    // read, 1 write, 2 both) and the next digit the sharing.
    auto s = OpenWideFileStream(name, 0xFFFF);
    EXPECT_GE(s->Handle, 0);
    EXPECT_EQ(s->Write("hello world", 11), 11);
    // Cutting the file from 11 bytes to 5 leaves the old position past the end, so the stream must
    // come to stand at 5.
    s->SetSize(5);
    EXPECT_EQ(s->Position(), 5);
    EXPECT_EQ(s->Size(), 5);
  }
  EXPECT_TRUE(WideFileExists(name));
  EXPECT_FALSE(WideDirectoryExists(name));
  {
    auto s = OpenWideFileStream(name, 0x20);  // read, others may read
    char buf[16] = {};
    EXPECT_EQ(s->Read(buf, 16), 5);
    EXPECT_EQ(std::string(buf, 5), "hello");
    // Reading or writing against the access mode moves 0 bytes and raises no exception.
    EXPECT_EQ(s->Write("x", 1), 0);  // opened for reading only
    EXPECT_EQ(s->Seek(-2, plat::soEnd), 3);
  }
  {
    auto s = OpenWideFileStream(name, 0x42);  // read and write, shared
    EXPECT_EQ(s->Seek(0, plat::soEnd), 5);
    EXPECT_EQ(s->Write("!", 1), 1);
  }
  {
    auto s = OpenWideFileStream(name, 0x01);  // write only
    char c;
    EXPECT_EQ(s->Read(&c, 1), 0);
  }
  // Refused modes and missing files raise the creation error "Error".
  for (uint16_t mode : {uint16_t{0x03}, uint16_t{0x50}, uint16_t{0xFF00}}) {
    // 0x03 is no access digit and 0x50 no sharing digit. 0xFF00 shows that just the full 0xFFFF
    // asks for creation, not its high byte alone.
    SCOPED_TRACE(mode);
    EXPECT_THROW(OpenWideFileStream(name, mode), plat::EFCreateError);
  }
  // Caught by hand instead of with EXPECT_THROW because the message is compared too.
  try {
    OpenWideFileStream(TempName("missing"), 0);
    FAIL();
  } catch (const plat::EFCreateError& e) {
    EXPECT_STREQ(e.what(), "Error");
  }
  EXPECT_THROW(OpenWideFileStream(u"/nonexistent-dir-corvane/x", 0xFFFF), plat::EFCreateError);
  EXPECT_TRUE(WideDeleteFile(name));
  EXPECT_FALSE(WideDeleteFile(name));
  EXPECT_FALSE(WideFileExists(name));
}

TEST(WideFiles, DirectoriesAndNameParts) {
  const std::u16string tmp = plat::GetTempPath();
  EXPECT_TRUE(WideDirectoryExists(tmp));
  EXPECT_FALSE(WideFileExists(tmp));
  // A directory is not a file to these calls, so the delete reports false and leaves it in place.
  EXPECT_FALSE(WideDeleteFile(tmp));
  struct Case {
    // In each row path + file gives the name back, with the separator kept on the path. The colon
    // in "a:b.pdf" does not split the name.
    std::u16string name, file, path;
  };
  const Case cases[] = {
      {u"C:\\dir\\file.pdf", u"file.pdf", u"C:\\dir\\"},
      {u"/home/u/a:b.pdf", u"a:b.pdf", u"/home/u/"},
      {u"plain.pdf", u"plain.pdf", u""},
      {u"/dir/", u"", u"/dir/"},
      {u"", u"", u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(plat::Utf16ToUtf8(c.name));
    EXPECT_EQ(WideExtractFileName(c.name), c.file);
    EXPECT_EQ(WideExtractFilePath(c.name), c.path);
  }
}

TEST(Matrix, MultiplyAndTransform) {
  const TPDFMatrix translate{1, 0, 0, 1, 10, 0};
  const TPDFMatrix scale{2, 0, 0, 2, 0, 0};
  // Translate first, then scale: (1, 1) moves to (11, 1) and grows to (22, 2). In the other order
  // e would be 10 and x would come out as 12.
  const TPDFMatrix m = MultiplyMatrix(translate, scale);
  EXPECT_DOUBLE_EQ(m.a, 2);
  EXPECT_DOUBLE_EQ(m.b, 0);
  EXPECT_DOUBLE_EQ(m.c, 0);
  EXPECT_DOUBLE_EQ(m.d, 2);
  EXPECT_DOUBLE_EQ(m.e, 20);
  EXPECT_DOUBLE_EQ(m.f, 0);
  const TPDFPoint p = TransformPoint(m, {1, 1});
  EXPECT_DOUBLE_EQ(p.x, 22);
  EXPECT_DOUBLE_EQ(p.y, 2);
  // The product applies A first: composing with a non-commuting pair shows the
  // order, and a point mapped by the product equals the two maps in turn.
  const TPDFMatrix rot{0, 1, -1, 0, 3, 4};
  const TPDFMatrix shear{1, 0, 0.5, 1, -2, 7};
  const TPDFMatrix ab = MultiplyMatrix(rot, shear);
  const TPDFPoint q{1.5, -2};
  const TPDFPoint viaProduct = TransformPoint(ab, q);
  // By the PDF rule x' = ax + cy + e, y' = bx + dy + f, rot takes (1.5, -2) to (5, 5.5) and shear
  // takes that to (5.75, 12.5).
  const TPDFPoint stepwise = TransformPoint(shear, TransformPoint(rot, q));
  EXPECT_DOUBLE_EQ(viaProduct.x, stepwise.x);
  EXPECT_DOUBLE_EQ(viaProduct.y, stepwise.y);
}

TEST(SmallConversions, FlagsAndNaN) {
  EXPECT_EQ(BoolToTF(true), "T");
  EXPECT_EQ(BoolToTF(false), "F");
  EXPECT_TRUE(TFToBool("T"));
  // Just the exact text "T" is true; case, length and blanks count.
  for (const char* s : {"t", "F", "", "TRUE", "T "}) EXPECT_FALSE(TFToBool(s)) << s;
  struct Case {
    // The value is passed as raw bits because handling a signalling NaN such as 0x7F800001 as a
    // float may change it. A NaN has all exponent bits set and a mantissa that isn't zero; with a
    // zero mantissa the value is an infinity.
    uint32_t bits;
    bool nan;
  };
  const Case cases[] = {{0x7FC00000u, true}, {0x7F800001u, true}, {0xFFFFFFFFu, true},
                        {0x7F800000u, false} /* +inf */, {0xFF800000u, false} /* -inf */,
                        {0x3F800000u, false}, {0u, false}};
  for (const auto& c : cases) EXPECT_EQ(IsSingleNaN(c.bits), c.nan) << std::hex << c.bits;
}
