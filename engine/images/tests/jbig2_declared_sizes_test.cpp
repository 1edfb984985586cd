// Segments that declare far more than their data holds (symbol counts,
// heights and widths, coded data that ends after a few bytes): the decode
// is refused on what is declared, before a bitmap is allocated for it or a
// loop runs on it, and whole streams of the same shape still decode.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/images/CorvaneJBIG2.h"
#include "engine/images/ImageLimits.h"
#include "jbig2_test_writer.h"

using namespace engine;
using namespace jbig2test;

namespace {

std::string FailureOf(const Bytes& Stream, const Bytes& Globals = {}) {
  TVRXJBIG2Decoder d;
  try {
    d.DecodePage(Stream, Globals);
  } catch (const EJBIG2Error& e) {
    return e.what();
  }
  return "decoded";
}

// The 160-byte stream the fuzzer found the cost of, kept as a seed of the
// JBIG2 fuzz target: it is the seed less its leading format byte.
TEST(JBIG2DeclaredSizes, TheSeedIsTheHugeDictionaryStream) {
  const Bytes seed = ReadFileBytes(
      (std::filesystem::path(CORVANE_TEST_DATA) / "jbig2_fuzz" / "huge-symbol-dictionary-160").string());
  const Bytes stream = HugeSymbolDictionaryStream();
  ASSERT_EQ(stream.size(), 160u);
  ASSERT_EQ(seed.size(), 161u);
  EXPECT_EQ(Bytes(seed.begin() + 1, seed.end()), stream);
}

TEST(JBIG2DeclaredSizes, DictionariesThatDeclareMoreThanTheirDataAreRefused) {
  struct Case {
    const char* what;
    Bytes stream, globals;
    const char* error;
  };
  Bytes huffmanCounts;
  {
    // Huffman coded: 2^20 new symbols in 12 bytes, each needing a width code.
    Bytes dict;
    Put16(dict, 0x0001);
    Put32(dict, 1);
    Put32(dict, 1u << 20);
    dict.resize(dict.size() + 12, 0);
    Segment(huffmanCounts, 0, 48, {}, 1, PageInfo(4000, 4000));
    Segment(huffmanCounts, 1, 0, {}, 1, dict);
  }
  Bytes globalsDict = HugeSymbolDictionaryStream(20, 6, 60000, 4000, 0);
  // The globals hold only the dictionary segment; the page stands in the data.
  Bytes page;
  Segment(page, 2, 48, {}, 1, PageInfo(20, 6));
  globalsDict.erase(globalsDict.begin(), globalsDict.begin() + 30);
  const Case cases[] = {
      // The fuzzer's shape: a 60000 x 4000 symbol on a 20 x 6 page; its 240
      // million pixels cannot come from about a hundred bytes. (A symbol
      // larger than its page is valid, and decodes: see the text tests.)
      {"symbol larger than its data", HugeSymbolDictionaryStream(), {}, "larger than its data"},
      // The same on a page of unknown height.
      {"striped page", HugeSymbolDictionaryStream(8000, 0xFFFFFFFFu), {}, "larger than its data"},
      // A dictionary of the globals belongs to no page: its data bounds it.
      {"globals dictionary larger than its data", page, globalsDict, "larger than its data"},
      {"Huffman symbol count past the data", huffmanCounts, {}, "more symbols than its data holds"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string error = FailureOf(c.stream, c.globals);
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

// Symbols that fit the page and their data, followed by coded data that
// ends: the decode stops within the decisions that data can hold instead of
// making symbols from fill until the work cap.
TEST(JBIG2DeclaredSizes, DecisionsStayWithinWhatTheDataHolds) {
  const Bytes stream = HugeSymbolDictionaryStream(4000, 4000, 300, 300, 1, 0);
  TVRXJBIG2Decoder d;
  EXPECT_THROW(d.DecodePage(stream), EJBIG2Error);

  // The arithmetic decoder on its own: a part of n bytes yields at most
  // kJBIG2MaxDecisionsPerByte decisions per byte and its slack, and once it
  // meets its end marker, the slack's worth and no more.
  const Bytes data = {0x12, 0x34, 0xFF, 0xAC};
  TStreamReader r(data.data(), data.size());
  TArithmeticDecoder ad(&r);
  ad.LimitDecisions(static_cast<int64_t>(data.size()));
  ad.StartCoding();
  const int64_t allowed = kJBIG2MaxDecisionsPerByte * (static_cast<int64_t>(data.size()) + kJBIG2DecisionSlackBytes);
  EXPECT_EQ(ad.DecisionsLeft(), allowed);
  TArithmeticDecoderStats stats(1);
  int64_t taken = 0;
  try {
    for (;; ++taken) ad.ReadDecision(stats, 0);
  } catch (const EJBIG2DataEnd&) {
  }
  const int64_t atEnd = kJBIG2MaxDecisionsPerByte * kJBIG2DecisionSlackBytes;
  EXPECT_GT(taken, atEnd);
  EXPECT_LE(taken, atEnd + 64);
}

}  // namespace
