// The filter chain decoded only as far as its reader needs: the same bytes
// as the whole-string decoders, cut at what is asked, and a stage that
// would expand far past that stops early.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/CorvaneBoundedDecode.h"
#include "engine/core/CorvaneFilters.h"
#include "engine/core/CorvaneFlate.h"
#include "filter_encoders.h"

namespace {

using engine::DecodeFilterSteps;
using engine::TPDFDecodeStatus;
using engine::TPDFFilterStep;
using engine::TPDFFilterStepKind;
using namespace filtertest;

TPDFFilterStep Step(TPDFFilterStepKind Kind, int32_t Predictor = 1, int32_t Colors = 1, int32_t Bpc = 8,
                    int32_t Columns = 1) {
  TPDFFilterStep s;
  s.Kind = Kind;
  s.Predictor.Predictor = Predictor;
  s.Predictor.Colors = Colors;
  s.Predictor.BitsPerComponent = Bpc;
  s.Predictor.Columns = Columns;
  return s;
}

// Every filter and chain gives what the whole-string decoders give, whole
// and cut at any length.
TEST(BoundedDecode, MatchesTheWholeStringDecoders) {
  const std::string raw = RandomBytes(3000, 7, 6) + std::string(700, 'z') + RandomBytes(301, 9);
  struct Case {
    const char* Name;
    std::string Stored;
    std::vector<TPDFFilterStep> Steps;
    std::string Whole;
  };
  engine::TPDFLZWDecompressor lzw;
  lzw.EarlyChange = true;
  const std::string lzwData = LzwEncode(raw, true, true, 9);
  const std::string hexText = "61 62 6g 7>";
  const std::string a85Text = "87cURD]i,\"Ebo80z!!*u~>";
  engine::TPDFFlateParms png;
  png.Predictor = 12, png.Colors = 3, png.BitsPerComponent = 8, png.Columns = 50;
  engine::TPDFFlateParms tiff;
  tiff.Predictor = 2, tiff.Colors = 2, tiff.BitsPerComponent = 4, tiff.Columns = 37;
  const std::string pngRows = PngEncode(raw.substr(0, 3000), 150, 3, 4);
  const std::string tiffRows = TiffEncode(raw.substr(0, 37 * 40), 37, 2, 4, 37);
  const Case cases[] = {
      {"none", raw, {}, raw},
      {"Flate", Deflate(raw), {Step(TPDFFilterStepKind::kFlate)}, raw},
      {"LZW", lzwData, {Step(TPDFFilterStepKind::kLZW)}, lzw.DecodeText(lzwData)},
      {"run length", RunLengthEncode(raw), {Step(TPDFFilterStepKind::kRunLength)}, raw},
      {"ASCIIHex, odd digit and a letter past F", hexText, {Step(TPDFFilterStepKind::kASCIIHex)},
       engine::ASCIIHexDecodeText(hexText)},
      {"ASCII85 with z and a short group", a85Text, {Step(TPDFFilterStepKind::kASCII85)},
       engine::ASCII85DecodeText(a85Text)},
      {"Flate with PNG rows", Deflate(pngRows), {Step(TPDFFilterStepKind::kFlate, 12, 3, 8, 50)},
       engine::UndoPredictor(pngRows, png)},
      {"Flate with TIFF rows of 4-bit samples", Deflate(tiffRows + "xy"),
       {Step(TPDFFilterStepKind::kFlate, 2, 2, 4, 37)}, engine::UndoPredictor(tiffRows + "xy", tiff)},
      {"hex, then Flate, then run length", HexEncode(Deflate(RunLengthEncode(raw))),
       {Step(TPDFFilterStepKind::kASCIIHex), Step(TPDFFilterStepKind::kFlate), Step(TPDFFilterStepKind::kRunLength)},
       raw},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto whole = DecodeFilterSteps(c.Stored, c.Steps, SIZE_MAX);
    EXPECT_EQ(whole.Data, c.Whole);
    for (TPDFDecodeStatus st : whole.Status) EXPECT_EQ(st, TPDFDecodeStatus::kOk);
    for (size_t need : {size_t{0}, size_t{1}, size_t{149}, size_t{2047}, c.Whole.size() + 5}) {
      const auto part = DecodeFilterSteps(c.Stored, c.Steps, need);
      EXPECT_EQ(part.Data, c.Whole.substr(0, need)) << need;
    }
  }
}

// A Flate stream of 64 MiB of run-length data asked for 3000 bytes: every
// stage stops after what the next one needs, so the cost is that of the
// bytes asked for (the test would take seconds and a gigabyte otherwise).
TEST(BoundedDecode, ExpansionStopsAtWhatIsNeeded) {
  std::string runs = "\x7f" + std::string(128, 'a');
  for (int i = 0; i < (64 << 20) / 128; ++i) runs += "\x81x";
  const std::string stored = Deflate(runs);
  const auto r = DecodeFilterSteps(stored, {Step(TPDFFilterStepKind::kFlate), Step(TPDFFilterStepKind::kRunLength)},
                                   3000);
  EXPECT_EQ(r.Data, std::string(128, 'a') + std::string(3000 - 128, 'x'));
  EXPECT_EQ(r.Status, (std::vector<TPDFDecodeStatus>{TPDFDecodeStatus::kOk, TPDFDecodeStatus::kOk}));
}

// A predictor row is no longer than what has arrived of it and what the
// reader can use. Five Flate filters each undoing rows of 120 million
// four-colour pixels over a few hundred bytes give what the whole-string
// decoders give (no whole row: nothing) without a row of 480 MB; rows of a
// million bytes asked for fewer bytes than a row, or for a row and a half,
// give the first bytes of the whole decode, the Paeth and Up filters reading
// the row above.
TEST(BoundedDecode, PredictorRowsHoldWhatArrivesAndWhatIsUsed) {
  std::string nested(400, 'p');
  std::vector<TPDFFilterStep> five;
  for (int i = 0; i < 5; ++i) {
    nested = Deflate(std::string(1, '\0') + nested);
    five.push_back(Step(TPDFFilterStepKind::kFlate, 12, 4, 8, 120000000));
  }
  EXPECT_EQ(DecodeFilterSteps(nested, five, 400).Data, "");

  constexpr size_t kRow = 1000000;
  const std::string raw = RandomBytes(3 * kRow, 5, 3);
  engine::TPDFFlateParms png;
  png.Predictor = 15, png.Columns = static_cast<int32_t>(kRow);
  for (int type : {2, 4}) {
    SCOPED_TRACE(type);
    const std::string rows = PngEncode(raw, kRow, 1, type);
    const std::string whole = engine::UndoPredictor(rows, png);
    ASSERT_EQ(whole, raw);
    for (size_t need : {size_t{100}, kRow + kRow / 2}) {
      const auto r = DecodeFilterSteps(Deflate(rows), {Step(TPDFFilterStepKind::kFlate, 15, 1, 8, kRow)}, need);
      EXPECT_EQ(r.Data, whole.substr(0, need)) << need;
    }
  }
}

TEST(BoundedDecode, DamageAndCapsAreReportedPerStage) {
  const std::string raw(5000, 'q');
  // Damaged Flate data: what inflated before the fault, marked damaged.
  std::string cut = Deflate(RandomBytes(5000, 3));
  cut.resize(cut.size() / 2);
  auto r = DecodeFilterSteps(cut, {Step(TPDFFilterStepKind::kFlate)}, SIZE_MAX);
  EXPECT_EQ(r.Status[0], TPDFDecodeStatus::kCorruptData);
  EXPECT_EQ(r.Data, engine::FlateDecompressText(cut).substr(0, r.Data.size()));
  // Garbage and an empty stream.
  EXPECT_EQ(DecodeFilterSteps("garbage", {Step(TPDFFilterStepKind::kFlate)}, SIZE_MAX).Status[0],
            TPDFDecodeStatus::kCorruptData);
  r = DecodeFilterSteps("", {Step(TPDFFilterStepKind::kFlate)}, SIZE_MAX);
  EXPECT_EQ(r.Status[0], TPDFDecodeStatus::kOk);
  EXPECT_EQ(r.Data, "");
  // A repeat run without its byte.
  EXPECT_EQ(DecodeFilterSteps(Bytes({1, 'a', 'b', 0xfe}), {Step(TPDFFilterStepKind::kRunLength)}, SIZE_MAX).Status[0],
            TPDFDecodeStatus::kCorruptData);
  // Each stage stops at the stream cap; a stage asked for less is not capped.
  engine::SetMaxDecodedStreamSize(1000);
  r = DecodeFilterSteps(HexEncode(Deflate(raw)), {Step(TPDFFilterStepKind::kASCIIHex), Step(TPDFFilterStepKind::kFlate)},
                        SIZE_MAX);
  EXPECT_EQ(r.Data, raw.substr(0, 1000));
  EXPECT_EQ(r.Status[1], TPDFDecodeStatus::kOutputCapped);
  r = DecodeFilterSteps(Deflate(raw), {Step(TPDFFilterStepKind::kFlate)}, 1000);
  EXPECT_EQ(r.Status[0], TPDFDecodeStatus::kOk);
  r = DecodeFilterSteps(RunLengthEncode(raw), {Step(TPDFFilterStepKind::kRunLength)}, SIZE_MAX);
  EXPECT_EQ(r.Data.size(), 1000u);
  EXPECT_EQ(r.Status[0], TPDFDecodeStatus::kOutputCapped);
  engine::SetMaxDecodedStreamSize(0);
  // A predictor row no stage could fill gives nothing, as the whole decoder.
  EXPECT_EQ(DecodeFilterSteps(Deflate(raw), {Step(TPDFFilterStepKind::kFlate, 12, 1 << 30, 16, 1 << 30)}, SIZE_MAX)
                .Data,
            "");
}

}  // namespace
