// Drives `pdfprobe decode` over data encoded by our encoders and zlib, and
// checks that every filter chain gives the original bytes back.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/core/CorvaneFilters.h"
#include "engine/core/tests/filter_encoders.h"

namespace {

using engine::ASCII85EncodeText;
using namespace filtertest;

struct ProbeRun {
  int exitCode = -1;
  std::string out;
};

// Runs `pdfprobe decode DICT` with `input` on standard input.
ProbeRun RunDecode(const std::string& dictionary, const std::string& input) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("probe_decode_" + std::to_string(::getpid()) + "_" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::filesystem::create_directories(dir);
  const auto in = dir / "in.bin";
  const auto out = dir / "out.bin";
  std::ofstream(in, std::ios::binary) << input;
  const std::string command = std::string("'") + PDFPROBE_EXE + "' decode '" + dictionary + "' < '" + in.string() +
                              "' > '" + out.string() + "'";
  ProbeRun run;
  const int status = std::system(command.c_str());
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream result(out, std::ios::binary);
  run.out.assign(std::istreambuf_iterator<char>(result), std::istreambuf_iterator<char>());
  std::filesystem::remove_all(dir);
  return run;
}

TEST(ProbeDecode, FiltersRoundTrip) {
  const std::string text = "BT /F1 12 Tf 72 712 Td (Hello, filters) Tj ET\n" + std::string(300, ' ') + RandomBytes(700, 1);
  const std::string rows = RandomBytes(6 * 4, 2);  // 6 rows of 4 bytes
  struct Case {
    const char* name;
    std::string dictionary;
    std::string stored;
    std::string decoded;
  };
  const Case cases[] = {
      {"no filter", "<< /Length 3 >>", "abc", "abc"},
      {"Flate", "<< /Filter /FlateDecode >>", Deflate(text), text},
      {"Flate abbreviated, in an array", "<< /Filter [ /Fl ] >>", Deflate(text), text},
      {"ASCII85", "<< /Filter /ASCII85Decode >>", ASCII85EncodeText(text), text},
      {"ASCIIHex", "<< /Filter /ASCIIHexDecode >>", HexEncode(text), text},
      {"ASCIIHex abbreviated", "<< /Filter /AHx >>", HexEncode(text), text},
      {"run length", "<< /Filter /RunLengthDecode >>", RunLengthEncode(text), text},
      {"run length abbreviated", "<< /Filter /RL >>", RunLengthEncode(text), text},
      {"LZW, default early change", "<< /Filter /LZWDecode >>", LzwEncode(text, true, true, 9), text},
      {"LZW, no early change", "<< /Filter /LZWDecode /DecodeParms << /EarlyChange 0 >> >>",
       LzwEncode(text, false, true, 9), text},
      {"ASCII85 over Flate", "<< /Filter [ /ASCII85Decode /FlateDecode ] >>", ASCII85EncodeText(Deflate(text)), text},
      {"hex over run length over LZW", "<< /Filter [ /AHx /RL /LZW ] >>",
       HexEncode(RunLengthEncode(LzwEncode(text, true, true, 9))), text},
      {"Flate with PNG predictor", "<< /Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 4 >> >>",
       Deflate(PngEncode(rows, 4, 1, 2)), rows},
      {"DP stands in for DecodeParms", "<< /Filter /FlateDecode /DP << /Predictor 15 /Columns 2 /Colors 2 >> >>",
       Deflate(PngEncode(rows, 4, 2, 4)), rows},
      {"predictor on the second filter", "<< /Filter [ /A85 /Fl ] /DecodeParms [ null << /Predictor 11 /Columns 4 >> ] >>",
       ASCII85EncodeText(Deflate(PngEncode(rows, 4, 1, 1))), rows},
      {"LZW with TIFF predictor", "<< /Filter /LZWDecode /DecodeParms << /Predictor 2 /Colors 2 /Columns 2 >> >>",
       LzwEncode(TiffEncode(rows, 4, 2, 8, 2), true, true, 9), rows},
      {"image codec passes through", "<< /Filter /DCTDecode >>", "\xFF\xD8 jpeg bytes", "\xFF\xD8 jpeg bytes"},
      {"image codec after Flate", "<< /Filter [ /FlateDecode /DCTDecode ] >>", Deflate("\xFF\xD8 jpeg"), "\xFF\xD8 jpeg"},
      {"empty data", "<< /Filter [ /A85 /Fl ] >>", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ProbeRun run = RunDecode(c.dictionary, c.stored);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, c.decoded);
  }
}

}  // namespace
