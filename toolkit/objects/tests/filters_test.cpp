// The filter manager and the simple filters.
#include <gtest/gtest.h>

#include "ASCII85Stream.h"
#include "ASCIIHexStream.h"
#include "CCITTStream.h"
#include "DCTStream.h"
#include "EOFStream.h"
#include "FlateDecode.h"
#include "FlateStream.h"
#include "LZWDecode.h"
#include "LZWStream.h"
#include "PDBaseExceptions.h"
#include "RunLengthStream.h"
#include "ToolkitLimits.h"
#include "engine/core/CorvaneFilters.h"
#include "engine/core/tests/filter_encoders.h"
#include "filter_fixture.h"

namespace toolkit {
namespace {

using namespace test;
using filtertest::Deflate;
using filtertest::LzwEncode;
using filtertest::PngEncode;

// The filter streams of a chain, outermost first, as kind codes.
std::vector<int> Kinds(TznStream* s) {
  // Follows GetSource from the outermost filter inwards. The cast fails at the memory window,
  // which is no filter, and that ends the walk; a stream without filters therefore gives an empty
  // list.
  std::vector<int> kinds;
  while (auto* f = dynamic_cast<TznFilterStream*>(s)) {
    kinds.push_back(f->GetStreamKind());
    s = f->GetSource();
  }
  return kinds;
}

// Builds the chain over an empty window, as only its shape matters here and nothing is decoded.
// The result {-1} means that BuildStream returned no stream at all, which differs from {}, a
// stream without filters.
std::vector<int> ChainOf(std::unique_ptr<TznPDDictionary> d) {
  TznStream* window = Window("");
  auto stream = TznPDFilterManager::BuildStream(d, window);
  if (!stream) {
    // When no stream comes back the window still belongs to the caller.
    ReleaseStream(window);
    return {-1};
  }
  return Kinds(stream->GetStream());
}

// The first name in the array sits next to the raw data and the last one is outermost, so the
// expected kinds read in reverse: Fl, AHx, A85, LZW, RL gives 4, 3, 2, 1, 7. In the array AHx, 3,
// Fl the number becomes a kind 11 stream over the hex filter, and Fl is not built, which leaves
// 11, 1.
TEST(ToolkitFilterManager, BuildsOneFilterPerNameOutermostLast) {
  struct Case {
    const char* name;
    std::unique_ptr<TznPDDictionary> dict;
    std::vector<int> kinds;
  };
  Case cases[] = {
      {"no filter", Dict(), {}},
      {"Flate", Dict("Filter", Name("FlateDecode")), {7}},
      {"short names", Dict("Filter", Arr(Name("Fl"), Name("AHx"), Name("A85"), Name("LZW"), Name("RL"))),
       {4, 3, 2, 1, 7}},
      {"F stands in for Filter", Dict("F", Name("CCF")), {5}},
      {"image codecs", Dict("Filter", Arr(Name("DCT"), Name("JBIG2Decode"), Name("JPXDecode"))), {9, 8, 6}},
      {"unknown name", Dict("Filter", Name("Crypt")), {11}},
      {"names are case-sensitive", Dict("Filter", Name("flatedecode")), {11}},
      {"item that is not a name ends the chain", Dict("Filter", Arr(Name("AHx"), Int(3), Name("Fl"))), {11, 1}},
      {"empty filter array", Dict("Filter", Arr()), {}},
      {"parameters without a filter", Dict("DecodeParms", Dict("Columns", Int(4))), {-1}},
      {"filter of the wrong kind", Dict("Filter", Int(7)), {-1}},
      {"empty parameter array counts as none", Dict("DecodeParms", Arr()), {}},
  };
  // The loop variable is not const because each dictionary is moved out of its case.
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ChainOf(std::move(c.dict)), c.kinds);
  }
}

// At kMaxFiltersPerStream every filter is built. One name more gives a single kind 11 stream
// instead of a chain cut off at the cap.
TEST(ToolkitFilterManager, ChainsLongerThanTheCapAreNotBuilt) {
  auto names = [](size_t n) {
    auto a = TznPDArray::Create(nullptr);
    for (size_t i = 0; i < n; ++i) a->Add(Name("AHx"));
    return a;
  };
  EXPECT_EQ(ChainOf(Dict("Filter", names(kMaxFiltersPerStream))), std::vector<int>(kMaxFiltersPerStream, 1));
  EXPECT_EQ(ChainOf(Dict("Filter", names(kMaxFiltersPerStream + 1))), std::vector<int>{11});
}

TEST(ToolkitFilterManager, MissingDictionaryOrData) {
  std::unique_ptr<TznPDDictionary> none;
  TznStream* window = Window("x");
  // A throwing BuildStream does not take the window, so the same one is released by hand below.
  EXPECT_THROW(TznPDFilterManager::BuildStream(none, window), ExInvalidObject);
  auto d = Dict();
  EXPECT_THROW(TznPDFilterManager::BuildStream(d, nullptr), ExInvalidStream);
  ReleaseStream(window);
  // The stream object takes the caller's dictionary itself.
  auto dict = Dict("Filter", Name("AHx"));
  // The address is noted before the call because BuildStream empties the caller's pointer. Finding
  // the same address in the stream object shows that the dictionary was moved and not copied.
  TznPDDictionary* original = dict.get();
  auto stream = TznPDFilterManager::BuildStream(dict, Window("41>"));
  EXPECT_EQ(dict, nullptr);
  EXPECT_EQ(stream->GetDictionary(), original);
}

// Each case is encoded so that only the right parameters give the original bytes back. A parameter
// that is lost, or handed to the wrong filter, changes the output.
TEST(ToolkitFilterManager, ParametersReachTheirFilter) {
  // Six rows of five bytes, which is why Columns is 5 in the predictor cases.
  const std::string rows = filtertest::RandomBytes(5 * 6, 3);
  const std::string text = filtertest::RandomBytes(3000, 4, 5);
  // Flate honours its parameters: cross-reference streams use Predictor 12.
  EXPECT_EQ(Decode(Dict("Filter", Name("FlateDecode"), "DecodeParms", Dict("Predictor", Int(12), "Columns", Int(5))),
                   Deflate(PngEncode(rows, 5, 1, 2))),
            rows);
  // One parameter entry per filter of an array; null keeps the defaults.
  EXPECT_EQ(Decode(Dict("Filter", Arr(Name("AHx"), Name("LZW")), "DecodeParms", Arr(Null(), Dict("EarlyChange", Int(0)))),
                   filtertest::HexEncode(LzwEncode(text, false, true, 9))),
            text);
  // DP stands in for DecodeParms; a value of the wrong kind keeps the default.
  EXPECT_EQ(Decode(Dict("Filter", Name("Fl"), "DP", Dict("Predictor", Int(15), "Columns", Int(5))),
                   Deflate(PngEncode(rows, 5, 1, 4))),
            rows);
  // PngEncode puts a tag byte before each row, so this is 36 bytes for 30 of data. Where the
  // expected output is the tagged form itself, the predictor did not run, since running it would
  // have dropped the tags.
  const std::string tagged = PngEncode(rows, 5, 1, 1);
  EXPECT_EQ(Decode(Dict("Filter", Name("Fl"), "DecodeParms", Dict("Predictor", Name("12"), "Columns", Int(5))),
                   Deflate(tagged)),
            tagged);
  // A single dictionary with a filter array applies to no filter.
  EXPECT_EQ(Decode(Dict("Filter", Arr(Name("Fl")), "DecodeParms", Dict("Predictor", Int(12), "Columns", Int(5))),
                   Deflate(tagged)),
            tagged);
  // [<< >>] with a single name counts as no parameters.
  EXPECT_EQ(Decode(Dict("Filter", Name("Fl"), "DecodeParms", Arr(Dict())), Deflate(tagged)), tagged);
}

// The two reads go to different places: GetStream() is the filter, which is at its end from the
// start, while ReadByte on the stream object bypasses it and returns the stored data.
TEST(ToolkitFilterManager, UnknownFilterDecodesNothingButKeepsRawBytes) {
  auto d = Dict("Filter", Name("Crypt"));
  auto stream = TznPDFilterManager::BuildStream(d, Window("raw"));
  stream->Reset();
  EXPECT_EQ(stream->GetStream()->PeekByte(), -1);
  EXPECT_EQ(stream->ReadByte(), 'r');
}

TEST(ToolkitSimpleFilters, DecodeTables) {
  struct Case {
    const char* name;
    const char* filter;
    std::string in;
    std::string out;
  };
  // Inputs with a zero byte carry an explicit length, since a plain literal would end there.
  // Literals are split after a hex escape where the next letter would otherwise be read as another
  // hex digit. In the run length cases a byte n below 128 copies n + 1 bytes and one above 128
  // repeats the next byte 257 - n times: 0x02 copies three, 0xFE repeats three times, 0xFF twice.
  // Bytes missing at the end of the input come out as 0xFF.
  const Case cases[] = {
      {"hex with blanks", "AHx", "4 1 6>", "A`"},
      {"hex odd digit before >", "AHx", "7>", "p"},
      {"hex only >", "AHx", ">", ""},
      {"hex without >: one further 00", "AHx", "41", std::string("A\0", 2)},
      {"hex bad digits count as 0", "AHx", "G1 4x>", std::string("\x01\x40", 2)},
      {"hex lower case", "AHx", "6a6B>", "jk"},
      {"85 lone z", "A85", "z", std::string(4, '\0')},
      {"85 partial group", "A85", "9jqo~>", "Man"},
      {"85 full group and white space", "A85", "9jq\no^~>", "Man "},
      {"85 ends without ~", "A85", "9jqo^Blb", "Man is"},
      {"85 z inside", "A85", "z9jqo^~>", std::string(4, '\0') + "Man "},
      {"85 lone digit decodes nothing", "A85", "9~>", ""},
      {"run length", "RL", "\x02" "abc\xFEx\x80", "abcxxx"},
      {"run length stops at 128", "RL", std::string("\x00" "a\x80\x00" "b", 5), "a"},
      {"run length literal cut short", "RL", "\x03" "ab", "ab\xFF\xFF"},
      {"run length repeat without its byte", "RL", "\xFF", "\xFF\xFF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Decode(Dict("Filter", Name(c.filter)), c.in), c.out);
  }
}

// A peek must not move the position, however often it is repeated, and the read after it must
// return the same value, including the -1 at the end.
TEST(ToolkitSimpleFilters, PeekAndReadAgreeOnEveryFilter) {
  const std::string text = "peek and read";
  const std::pair<const char*, std::string> encoded[] = {
      {"AHx", filtertest::HexEncode(text)},
      {"A85", engine::ASCII85EncodeText(text)},
      {"RL", filtertest::RunLengthEncode(text)},
      {"LZW", LzwEncode(text, true, true, 9)},
      {"Fl", Deflate(text)},
  };
  for (const auto& [filter, data] : encoded) {
    SCOPED_TRACE(filter);
    auto d = Dict("Filter", Name(filter));
    auto stream = TznPDFilterManager::BuildStream(d, Window(data));
    stream->Reset();
    TznStream& s = *stream->GetStream();
    std::string out;
    for (;;) {
      const int32_t peeked = s.PeekByte();
      EXPECT_EQ(s.PeekByte(), peeked);
      const int32_t read = s.ReadByte();
      // An ASSERT, because the loop ends only on a negative read, and going on after a mismatch
      // would just repeat the failure.
      ASSERT_EQ(read, peeked);
      if (read < 0) break;
      out += static_cast<char>(read);
    }
    EXPECT_EQ(out, text);
    EXPECT_EQ(s.ReadByte(), -1);  // stays at the end
    // Reset rewinds the whole chain in place, so the reference s remains usable afterwards.
    stream->Reset();
    EXPECT_EQ(Drain(s), text);  // and starts again after a reset
  }
}

// With EarlyChange 1 the code width grows one code sooner than with 0. Encoder and decoder must
// agree on this, as one code read at the wrong width shifts all the bits after it.
TEST(ToolkitLZW, CodeWidthFollowsEarlyChange) {
  // Enough distinct pairs to pass 512 and 1024 entries.
  const std::string text = filtertest::RandomBytes(6000, 9);
  for (bool early : {true, false}) {
    SCOPED_TRACE(early);
    const std::string coded = LzwEncode(text, early, true, 9);
    EXPECT_EQ(Decode(Dict("Filter", Name("LZW"), "DecodeParms", Dict("EarlyChange", Int(early))), coded), text);
    // The other timing misreads the codes after the first switch.
    EXPECT_NE(Decode(Dict("Filter", Name("LZW"), "DecodeParms", Dict("EarlyChange", Int(!early))), coded), text);
  }
}

// Codes of fixed width, most significant bit first.
std::string Codes(std::initializer_list<std::pair<int, int>> codes) {
  // Each pair is a code and its width in bits. Nine bits is the width of a fresh table, and the
  // sequences below are too short to leave it.
  filtertest::BitWriter w(true);
  for (auto [code, width] : codes) w.Put(static_cast<uint32_t>(code), width);
  return w.Data();
}

TEST(ToolkitLZW, MalformedCodesEndTheData) {
  struct Case {
    const char* name;
    std::string coded;
    std::string out;
  };
  // 256 clears the table, 257 ends the data and 258 is the first free entry. After 65 the code 258
  // names the entry still being built, which is the previous text plus its own first byte: "A",
  // then "AA", so "AAA" in all. Right after a clear there is no previous text to build from, so
  // 258 ends the data there. Code 300 lies past the next entry, and the 66 behind it is not
  // decoded.
  const Case cases[] = {
      {"code beyond the next entry", Codes({{65, 9}, {300, 9}, {66, 9}}), "A"},
      {"next entry right after a clear", Codes({{256, 9}, {258, 9}}), ""},
      {"the entry being built", Codes({{65, 9}, {258, 9}, {257, 9}}), "AAA"},
      {"end of data without 257", Codes({{65, 9}, {66, 9}}), "AB"},
      {"clear in the middle", Codes({{65, 9}, {256, 9}, {66, 9}, {257, 9}}), "AB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Decode(Dict("Filter", Name("LZW")), c.coded), c.out);
  }
}

TEST(ToolkitLZW, FullTableWithoutClearStaysBounded) {
  // 5000 codes of one byte each never clear: the table stops at 4096 entries
  // and the width at 12 bits, and decoding carries on.
  filtertest::BitWriter w(true);
  // These two mirror the decoder's own count: the next free entry and the width at which it reads
  // the next code. If they drift from the decoder, the rest of the data is misread.
  int next = 258, width = 9;
  std::string expected;
  for (int i = 0; i < 5000; ++i) {
    // Values from 0 to 250, so every code stands for a single byte and is valid whatever the table
    // holds.
    const int byte = (i * 31) % 251;
    w.Put(static_cast<uint32_t>(byte), width);
    expected += static_cast<char>(byte);
    // The first code adds no entry, as there is none before it to extend; each later one adds one
    // until the table is full. The width grows when next + 1 reaches the limit, the early timing
    // used without an EarlyChange parameter. For example next is 511 after i = 253, so the code
    // for i = 254 is the first of 10 bits. The table is full after i = 3838, which leaves more
    // than a thousand codes to decode without growth.
    if (i > 0 && next < 4096) {
      ++next;
      if (next + 1 == 512) width = 10;
      if (next + 1 == 1024) width = 11;
      if (next + 1 == 2048) width = 12;
    }
  }
  w.Put(4095, 12);  // the last entry, spelled from the table
  w.Put(257, 12);
  const std::string out = Decode(Dict("Filter", Name("LZW")), w.Data());
  // Only the front is compared, because code 4095 adds its own text behind the expected bytes.
  ASSERT_GE(out.size(), expected.size());
  EXPECT_EQ(out.substr(0, expected.size()), expected);
}

// Reading through an image filter yields nothing, yet its still encoded data can be copied out
// with Transfer once DecodeMode is on.
TEST(ToolkitSimpleFilters, ImageCodecsPassThroughUndecoded) {
  for (const char* filter : {"DCTDecode", "JBIG2Decode", "JPXDecode"}) {
    SCOPED_TRACE(filter);
    auto d = Dict("Filter", Name(filter), "DecodeParms", Dict("ColorTransform", Int(0)));
    auto stream = TznPDFilterManager::BuildStream(d, Window("\xFF\xD8 data"));
    stream->Reset();
    EXPECT_EQ(stream->GetStream()->ReadByte(), -1);
    auto* filterStream = static_cast<TznFilterStream*>(stream->GetStream());
    filterStream->SetDecodeMode(true);
    auto sink = std::unique_ptr<TznStream>(Window(""));
    // Seven is the full length of the data: two marker bytes, a blank and four letters.
    filterStream->Transfer(*sink, 7);
    EXPECT_EQ(static_cast<plat::TMemoryStream*>(sink->GetStream())->Bytes(), "\xFF\xD8 data");
  }
  // ColorTransform is set to 0 in the dictionary and read back from the filter, which shows that
  // the parameter arrives although nothing is decoded.
  auto d = Dict("Filter", Name("DCT"), "DecodeParms", Dict("ColorTransform", Int(0)));
  auto stream = TznPDFilterManager::BuildStream(d, Window(""));
  EXPECT_EQ(static_cast<TznDCTStream*>(stream->GetStream())->GetColorTransform(), 0);
}

TEST(ToolkitSimpleFilters, EncodersRoundTrip) {
  // 1312 bytes mixing varied data, a long run, zero bytes and a short tail, so that each encoder
  // meets both its packed and its literal forms.
  const std::string data = filtertest::RandomBytes(1000, 5, 3) + std::string(300, 'a') + std::string(9, '\0') + "xyz";
  // Transfer encodes here because DecodeMode is left off. The lambda returns by value, so the
  // bytes are copied out before the sink that holds them is destroyed.
  auto encodeWith = [&](auto makeFilter) {
    TznStream* source = Window(data);
    std::unique_ptr<TznFilterStream> filter(makeFilter(source));
    auto sink = std::unique_ptr<TznStream>(Window(""));
    filter->Transfer(*sink, static_cast<int64_t>(data.size()));
    return static_cast<plat::TMemoryStream*>(sink->GetStream())->Bytes();
  };
  const std::string hex = encodeWith([](TznStream* s) { return new TznASCIIHexStream(s); });
  // Two digits per byte, a carriage return between lines of 64 bytes and the closing >. For 1312
  // bytes that is 2624 + 20 + 1 = 2645. Using size - 1 in the division means that a last line
  // which is exactly full gets no carriage return.
  EXPECT_EQ(hex.size(), data.size() * 2 + (data.size() - 1) / 64 + 1);
  EXPECT_EQ(hex.substr(128, 1), "\r");
  EXPECT_EQ(hex.back(), '>');
  EXPECT_EQ(Decode(Dict("Filter", Name("AHx")), hex), data);

  const std::string a85 = encodeWith([](TznStream* s) { return new TznASCII85Stream(s, true); });
  EXPECT_EQ(a85.substr(a85.size() - 2), "~>");
  EXPECT_EQ(Decode(Dict("Filter", Name("A85")), a85), data);
  // The data above is a multiple of four bytes long and so ends on a full group. Lengths 8 to 11
  // add the endings with one, two and three bytes left over.
  for (size_t tail = 0; tail < 4; ++tail) {
    // Every length of the final group is written.
    const std::string part = data.substr(0, 8 + tail);
    TznStream* source = Window(part);
    TznASCII85Stream filter(source, true);
    auto sink = std::unique_ptr<TznStream>(Window(""));
    filter.Transfer(*sink, static_cast<int64_t>(part.size()));
    EXPECT_EQ(Decode(Dict("Filter", Name("A85")), static_cast<plat::TMemoryStream*>(sink->GetStream())->Bytes()), part);
  }

  const std::string rl = encodeWith([](TznStream* s) { return new TznRunLengthStream(s, true); });
  // The run of 300 saves far more than the length bytes that the varied part costs.
  EXPECT_LT(rl.size(), data.size());
  EXPECT_EQ(Decode(Dict("Filter", Name("RL")), rl), data);

  // For these two filters Transfer writes nothing to the sink when DecodeMode is off.
  EXPECT_EQ(encodeWith([](TznStream* s) { return new TznLZWStream(s, true, 1, 1, 1, 8, 1); }), "");
  EXPECT_EQ(encodeWith([](TznStream* s) { return new TznCCITTStream(s, 0, false, false, 8, 0, true, false, true); }),
            "");
}

}  // namespace
}  // namespace toolkit
