// The CCITT fax filter stream over the engine's fax decoder.
#include <gtest/gtest.h>

#include "CCITTDecode.h"
#include "CCITTStream.h"
#include "engine/core/tests/filter_encoders.h"
#include "engine/images/ImageLimits.h"
#include "filter_fixture.h"

namespace toolkit {
namespace {

using namespace test;

// Packs a text of 0 and 1 characters (blanks ignored), most significant bit
// first.
std::string Bits(const std::string& text) {
  filtertest::BitWriter w(true);
  for (char c : text)
    if (c == '0' || c == '1') w.Put(c == '1', 1);
  return w.Data();
}

// The defaults give one-dimensional coding, 8 pixels a row, so a decoded row is one output byte.
struct Params {
  int32_t k = 0;
  int32_t columns = 8;
  int32_t rows = 0;
  bool byteAlign = false;
  bool endOfBlock = true;
  bool blackIs1 = false;
};

std::string Fax(const std::string& coded, const Params& p) {
  TznCCITTStream s(Window(coded), p.k, false, p.byteAlign, p.columns, p.rows, p.endOfBlock, p.blackIs1, true);
  s.Reset();
  return Drain(s);
}

// The runs add up to 8 pixels. With white as 1 bits that is 11100111, or 0xE7; BlackIs1 turns it
// into 00011000, or 0x18.
const std::string kRow = "1000 11 1000";  // white 3, black 2, white 3

TEST(ToolkitCCITT, RowsAsBytes) {
  struct Case {
    const char* name;
    std::string coded;
    Params params;
    std::string out;
  };
  Params blackIs1;
  blackIs1.blackIs1 = true;
  Params twoRows;
  twoRows.rows = 2;
  // With endOfBlock off the row count ends the data; the third 1000 would otherwise begin another
  // row.
  twoRows.endOfBlock = false;
  Params g4;
  // A negative K selects Group 4, which codes a row against the one above, the first against a
  // white line. The bit 1 means no change, so each gives a row of 0xFF.
  g4.k = -1;
  Params narrow;
  // One pixel per row: 000111 is a white run of 1, which lands in the top bit as 0x80.
  narrow.columns = 0;
  Params aligned;
  // kRow takes 10 bits, so six zero bits pad it to 16 and the second row starts at the third byte.
  aligned.byteAlign = true;
  aligned.rows = 2;
  const Case cases[] = {
      {"white 3, black 2, white 3", Bits(kRow), {}, "\xE7"},
      {"BlackIs1 inverts", Bits(kRow), blackIs1, "\x18"},
      {"a row that starts black", Bits("00110101 000101"), {}, std::string(1, '\0')},
      {"Columns 0 is taken as 1", Bits("000111"), narrow, "\x80"},
      {"Rows 2 stops after the second row", Bits(kRow + kRow + "1000"), twoRows, "\xE7\xE7"},
      {"Group 4 without end-of-block", Bits("1 1"), g4, "\xFF\xFF"},
      {"Group 4 up to end-of-block", Bits("1 1 000000000001 000000000001 1"), g4, "\xFF\xFF"},
      {"rows start on byte boundaries", Bits(kRow + "000000" + kRow + "000000"), aligned, "\xE7\xE7"},
      {"no data", "", {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Fax(c.coded, c.params), c.out);
  }
}

TEST(ToolkitCCITT, WidthsBeyondSixteenBits) {
  Params wide;
  wide.k = -1;
  wide.rows = 1;
  wide.columns = 40000;  // past the 16-bit positions of older decoders
  EXPECT_EQ(Fax(Bits("1"), wide), std::string(5000, '\xFF'));
  wide.columns = engine::kCCITTMaxColumns;
  EXPECT_EQ(Fax(Bits("1"), wide).size(), static_cast<size_t>(engine::kCCITTMaxColumns / 8));
  // The cap itself still decodes; one column more gives empty output, not an exception.
  wide.columns = engine::kCCITTMaxColumns + 1;  // refused by the decoder's cap
  EXPECT_EQ(Fax(Bits("1"), wide), "");
}

TEST(ToolkitCCITT, PeekReadResetAndTransfer) {
  // kRow gives 0xE7, then white 0 and black 8 give 0x00, a byte that must stay distinct from the
  // -1 at the end.
  const std::string coded = Bits(kRow + "00110101 000101");
  TznCCITTStream s(Window(coded), 0, false, false, 8, 0, true, false, true);
  EXPECT_EQ(s.GetStreamKind(), 5);
  s.Reset();
  EXPECT_EQ(s.PeekByte(), 0xE7);
  EXPECT_EQ(s.PeekByte(), 0xE7);
  EXPECT_EQ(s.ReadByte(), 0xE7);
  EXPECT_EQ(s.PeekByte(), 0x00);
  EXPECT_EQ(s.ReadByte(), 0x00);
  EXPECT_EQ(s.ReadByte(), -1);
  EXPECT_EQ(static_cast<TznCCITTDecode*>(s.GetDecoder())->GetRowCount(), 2);
  s.Reset();
  EXPECT_EQ(s.ReadByte(), 0xE7);

  // In this mode Transfer passes the coded bytes to the sink unchanged and returns 0.
  s.SetDecodeMode(true);
  auto sink = std::unique_ptr<TznStream>(Window(""));
  EXPECT_EQ(s.Transfer(*sink, static_cast<int64_t>(coded.size())), 0);
  EXPECT_EQ(static_cast<plat::TMemoryStream*>(sink->GetStream())->Bytes(), coded);
}

TEST(ToolkitCCITT, ParametersFromTheStreamDictionary) {
  // Both rows are white, which BlackIs1 turns from 0xFF into zero bytes.
  EXPECT_EQ(Decode(Dict("Filter", Name("CCITTFaxDecode"), "DecodeParms",
                        Dict("K", Int(-1), "Columns", Int(8), "Rows", Int(2), "BlackIs1", Bool(true))),
                   Bits("1 1")),
            std::string(2, '\0'));
  // Defaults: K 0 and 1728 columns, white rows of 216 bytes.
  EXPECT_EQ(Decode(Dict("Filter", Name("CCF")), Bits("010011011 00110101")),  // white 1728 (make-up), white 0
            std::string(216, '\xFF'));
}

}  // namespace
}  // namespace toolkit
