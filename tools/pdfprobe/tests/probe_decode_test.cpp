// Drives `pdfprobe decode` over data encoded by our encoders and zlib, and
// checks that every filter chain gives the original bytes back.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/CorvaneFilters.h"
#include "engine/core/tests/filter_encoders.h"
#include "testing/TestSupport.h"

namespace {

using engine::ASCII85EncodeText;
using namespace filtertest;

using testsupport::RunProcess;
using testsupport::RunResult;

// Runs the probe as its own process and returns its exit status and output. The dictionary is a
// single element of the argument list, so its spaces, slashes and angle brackets need no quoting
// here. The stored bytes travel separately as input, since they may hold any byte value.
RunResult RunDecode(const std::string& dictionary, const std::string& input) {
  return RunProcess({PDFPROBE_EXE, "decode", dictionary}, input);
}

TEST(ProbeDecode, FiltersRoundTrip) {
  // The 300 spaces exceed the 128 bytes one run-length run can hold, so they need at least three
  // runs (128 + 128 + 44). The 700 random bytes hardly repeat, so LZW adds about one table entry
  // per code and grows past 9-bit codes, which is where early change makes a difference.
  const std::string text = "BT /F1 12 Tf 72 712 Td (Hello, filters) Tj ET\n" + std::string(300, ' ') + RandomBytes(700, 1);
  // The predictor cases must describe this same 4-byte row: one colour by 4 columns, or 2 colours
  // by 2 columns, at 8 bits per component.
  const std::string rows = RandomBytes(6 * 4, 2);  // 6 rows of 4 bytes
  struct Case {
    const char* name;
    std::string dictionary;
    std::string stored;
    std::string decoded;
  };
  // Filters decode from left to right, so the encoders nest the other way round: [ /A85 /Fl ]
  // needs ASCII85 applied to the deflated bytes. A predictor is undone after decompression, so its
  // encoder is the innermost call. In a DecodeParms array, entries pair with filters by position,
  // hence the null for /A85. Image codecs are expected to come out still encoded, with the filters
  // before them undone.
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
    const RunResult run = RunDecode(c.dictionary, c.stored);
    // EXPECT rather than ASSERT lets the remaining chains run after one fails.
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, c.decoded);
  }
}

TEST(ProbeDecode, RefusesTextThatIsNotADictionary) {
  // An array is a valid PDF object but no stream dictionary, so it is refused with 1. Status 2
  // stands for a wrong command line, here a missing dictionary, which is why the next call
  // bypasses RunDecode.
  EXPECT_EQ(RunDecode("[ /FlateDecode ]", "data").status, 1);
  EXPECT_EQ(RunProcess({PDFPROBE_EXE, "decode"}).status, 2);
}

// Every stream of a few corpus files, decoded by the harness from its stored
// data and dictionary, equals what qpdf gives for it. Image codecs are left
// out: this chain passes them through.
TEST(ProbeDecode, AgreesWithQpdfOnCorpusStreams) {
  if (!testsupport::HaveTool("qpdf")) GTEST_SKIP() << "qpdf not installed";
  const char* files[] = {
      "qpdf__png-filters.pdf",           // PNG predictors of every type
      "pypdf__imagemagick-images.pdf",   // LZW and run-length images
      "qpdf__image-streams-small.pdf",   // run-length and Flate images
      "pypdf__imagemagick-ASCII85Decode.pdf",
      "pdfjs__asciihexdecode.pdf",
  };
  for (const char* name : files) {
    SCOPED_TRACE(name);
    const std::string path = std::string(CORVANE_CORPUS_DIR) + "/pdf/" + name;
    // The skip returns from the test body, not just from this turn of the loop.
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "corpus file missing: " << path;
    std::istringstream xref(RunProcess({"qpdf", "--show-xref", path}).out);
    std::vector<std::string> numbers;
    std::string line;
    while (std::getline(xref, line)) {
      // An entry such as "12/0: ..." yields "12". A line without a slash is kept whole here, and
      // the digit test below then drops it.
      const std::string number = line.substr(0, line.find('/'));
      if (!number.empty() && number.find_first_not_of("0123456789") == std::string::npos) numbers.push_back(number);
    }

    // One comparison per object, run side by side: qpdf takes a while per call.
    struct Outcome {
      // An object left out keeps both defaults: it adds nothing to the count, and its empty
      // failure text passes the check below.
      bool compared = false;
      std::string failure;
    };
    // Runs on several threads at once, so it only reads path and otherwise works on its own
    // locals. It returns failures as text because SCOPED_TRACE applies per thread: reporting from
    // the main thread keeps the file name in the message.
    auto compareObject = [&path](const std::string& number) {
      Outcome outcome;
      const std::string show = "--show-object=" + number;
      const RunResult dictionary = RunProcess({"qpdf", show, path});
      const size_t dictStart = dictionary.out.find("<<");
      // rfind with position 0 is a starts-with test; objects that are not streams leave here
      // uncompared.
      if (dictionary.out.rfind("Object is stream.", 0) != 0 || dictStart == std::string::npos) return outcome;
      std::string dictText = dictionary.out.substr(dictStart);
      // Cuts the line end that qpdf prints after the dictionary. The text contains "<<", so the
      // search finds a character.
      dictText.erase(dictText.find_last_not_of(" \r\n") + 1);
      for (const char* codec : {"DCTDecode", "JPXDecode", "JBIG2Decode", "CCITTFaxDecode"})
        if (dictText.find(codec) != std::string::npos) return outcome;
      const RunResult raw = RunProcess({"qpdf", show, "--raw-stream-data", path});
      const RunResult filtered = RunProcess({"qpdf", show, "--filtered-stream-data", path});
      // qpdf exits with 3 when it succeeded with warnings, so its output still counts. On other
      // errors there is nothing reliable to compare with.
      if ((raw.status != 0 && raw.status != 3) || (filtered.status != 0 && filtered.status != 3))
        return outcome;
      outcome.compared = true;
      const RunResult ours = RunDecode(dictText, raw.out);
      // The message gives sizes instead of contents, as decoded streams may be binary.
      if (ours.status != 0 || ours.out != filtered.out)
        outcome.failure = "object " + number + " " + dictText + ": exit " + std::to_string(ours.status) +
                          ", decoded " + std::to_string(ours.out.size()) + " bytes, qpdf " +
                          std::to_string(filtered.out.size());
      return outcome;
    };
    int compared = 0;
    constexpr size_t kParallel = 8;
    // Works in batches of eight: 19 objects run as 0-7, 8-15 and 16-18, with std::min cutting the
    // last one short.
    for (size_t first = 0; first < numbers.size(); first += kParallel) {
      std::vector<std::future<Outcome>> batch;
      // std::launch::async forces a thread per object; a deferred task would run only at get(),
      // one after another. The number is copied into the task.
      for (size_t i = first; i < std::min(numbers.size(), first + kParallel); ++i)
        batch.push_back(std::async(std::launch::async, compareObject, numbers[i]));
      for (auto& f : batch) {
        const Outcome outcome = f.get();
        compared += outcome.compared;
        EXPECT_EQ(outcome.failure, "");
      }
    }
    // Without this check the test would pass with nothing tested, for example if no object number
    // could be read from the qpdf listing.
    EXPECT_GT(compared, 0) << "no stream compared";
  }
}

}  // namespace
