// Drives `pdfprobe decode` over data encoded by our encoders and zlib, and
// checks that every filter chain gives the original bytes back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/CorvaneFilters.h"
#include "engine/core/tests/filter_encoders.h"

namespace {

using engine::ASCII85EncodeText;
using namespace filtertest;

struct ProbeRun {
  int exitCode = -1;
  std::string out;
};

// Runs argv[0] without a shell: standard input from `input` (through a
// temporary file), standard output collected, standard error dropped.
ProbeRun RunProcess(const std::vector<std::string>& argv, const std::string& input = {}) {
  static std::atomic<int> serial{0};
  const auto inPath = std::filesystem::temp_directory_path() /
                      ("probe_decode_" + std::to_string(::getpid()) + "_" + std::to_string(serial++) + ".in");
  std::ofstream(inPath, std::ios::binary) << input;

  ProbeRun run;
  int fds[2];
  if (::pipe(fds) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, inPath.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (spawned == 0) {
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) run.out.append(buffer, static_cast<size_t>(n));
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  ::close(fds[0]);
  std::filesystem::remove(inPath);
  return run;
}

ProbeRun RunDecode(const std::string& dictionary, const std::string& input) {
  return RunProcess({PDFPROBE_EXE, "decode", dictionary}, input);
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

TEST(ProbeDecode, RefusesTextThatIsNotADictionary) {
  EXPECT_EQ(RunDecode("[ /FlateDecode ]", "data").exitCode, 1);
  EXPECT_EQ(RunProcess({PDFPROBE_EXE, "decode"}).exitCode, 2);
}

// Every stream of a few corpus files, decoded by the harness from its stored
// data and dictionary, equals what qpdf gives for it. Image codecs are left
// out: this chain passes them through.
TEST(ProbeDecode, AgreesWithQpdfOnCorpusStreams) {
  if (RunProcess({"qpdf", "--version"}).exitCode != 0) GTEST_SKIP() << "qpdf not installed";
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
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "corpus file missing: " << path;
    std::istringstream xref(RunProcess({"qpdf", "--show-xref", path}).out);
    std::vector<std::string> numbers;
    std::string line;
    while (std::getline(xref, line)) {
      const std::string number = line.substr(0, line.find('/'));
      if (!number.empty() && number.find_first_not_of("0123456789") == std::string::npos) numbers.push_back(number);
    }

    // One comparison per object, run side by side: qpdf takes a while per call.
    struct Outcome {
      bool compared = false;
      std::string failure;
    };
    auto compareObject = [&path](const std::string& number) {
      Outcome outcome;
      const std::string show = "--show-object=" + number;
      const ProbeRun dictionary = RunProcess({"qpdf", show, path});
      const size_t dictStart = dictionary.out.find("<<");
      if (dictionary.out.rfind("Object is stream.", 0) != 0 || dictStart == std::string::npos) return outcome;
      std::string dictText = dictionary.out.substr(dictStart);
      dictText.erase(dictText.find_last_not_of(" \r\n") + 1);
      for (const char* codec : {"DCTDecode", "JPXDecode", "JBIG2Decode", "CCITTFaxDecode"})
        if (dictText.find(codec) != std::string::npos) return outcome;
      const ProbeRun raw = RunProcess({"qpdf", show, "--raw-stream-data", path});
      const ProbeRun filtered = RunProcess({"qpdf", show, "--filtered-stream-data", path});
      if ((raw.exitCode != 0 && raw.exitCode != 3) || (filtered.exitCode != 0 && filtered.exitCode != 3))
        return outcome;
      outcome.compared = true;
      const ProbeRun ours = RunDecode(dictText, raw.out);
      if (ours.exitCode != 0 || ours.out != filtered.out)
        outcome.failure = "object " + number + " " + dictText + ": exit " + std::to_string(ours.exitCode) +
                          ", decoded " + std::to_string(ours.out.size()) + " bytes, qpdf " +
                          std::to_string(filtered.out.size());
      return outcome;
    };
    int compared = 0;
    constexpr size_t kParallel = 8;
    for (size_t first = 0; first < numbers.size(); first += kParallel) {
      std::vector<std::future<Outcome>> batch;
      for (size_t i = first; i < std::min(numbers.size(), first + kParallel); ++i)
        batch.push_back(std::async(std::launch::async, compareObject, numbers[i]));
      for (auto& f : batch) {
        const Outcome outcome = f.get();
        compared += outcome.compared;
        EXPECT_EQ(outcome.failure, "");
      }
    }
    EXPECT_GT(compared, 0) << "no stream compared";
  }
}

}  // namespace
