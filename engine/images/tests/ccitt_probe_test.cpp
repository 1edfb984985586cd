// pdfprobe ccitt: decodes standard input into a PBM picture, and fails with
// exit status 1 and a one-line message.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testing/TestSupport.h"

namespace engine {
namespace {

namespace fs = std::filesystem;

// Packs a string of '0' and '1' MSB first and pads the last byte with 0 bits, so "1011" gives the
// single byte 0xB0.
std::string Bytes(std::string_view bits) {
  std::string out((bits.size() + 7) / 8, '\0');
  for (size_t i = 0; i < bits.size(); ++i)
    if (bits[i] == '1') out[i / 8] = static_cast<char>(out[i / 8] | (0x80 >> (i % 8)));
  return out;
}

// The status stays -1 when the child did not exit normally, so a crash by signal can match neither
// expected status, 0 or 1.
struct ProbeResult {
  int status = -1;
  std::string out;
  std::string err;
};

ProbeResult RunProbe(const std::string& args, const std::string& input) {
  // The process id in the name keeps test processes that run at the same time apart. Runs within
  // one process reuse the directory one after another.
  const fs::path dir = fs::temp_directory_path() / ("ccitt_probe_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the shell reads it.
  std::ofstream(dir / "in", std::ios::binary) << input;
  const std::string cmd = std::string(PDFPROBE_EXE) + " ccitt " + args + " < " + (dir / "in").string() + " > " +
                          (dir / "out").string() + " 2> " + (dir / "err").string();
  const int rc = std::system(cmd.c_str());
  ProbeResult r;
  // std::system returns a wait status, and WEXITSTATUS has a meaning only when WIFEXITED holds.
  r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  r.out = testsupport::ReadFile(dir / "out");
  r.err = testsupport::ReadFile(dir / "err");
  fs::remove_all(dir);
  return r;
}

// Row: white 4, black 4, white 4 on a 12-pixel row, in Group 4 (horizontal
// mode, then V0 to the end) and in Modified Huffman.
const std::string kG4Row = "001" "1011" "011" "1";
// One row takes 4 + 3 + 4 = 11 bits, so the byte aligned case below adds five 0 bits to reach 16.
const std::string kMHRow = "1011" "011" "1011";

TEST(CCITTProbe, WritesPbm) {
  struct Case {
    const char* name;
    std::string args;
    std::string input;
    std::string picture;  // after the header
  };
  std::string reversed = Bytes(kMHRow + kMHRow);
  // Mirrors the bits within each byte while the byte order stays: the first byte, 0xB7, becomes
  // 0xED.
  for (char& c : reversed) {
    uint8_t b = static_cast<uint8_t>(c), r = 0;
    for (int i = 0; i < 8; ++i)
      if (b & (1 << i)) r |= static_cast<uint8_t>(0x80 >> i);
    c = static_cast<char>(r);
  }
  // The length is given because the second byte is 0, which would end a plain C string. The 12
  // pixels fill one and a half bytes, and the low four bits are padding.
  const std::string row("\x0F\x00", 2);
  const std::vector<Case> cases = {
      {"group 4", "-1 12 2", Bytes(kG4Row + "111"), row + row},
      // BlackIs1: the filter gives 1 for black, which shows white; the bits
      // past the width stay 0.
      {"black is 1", "-1 12 2 --black-is-1", Bytes(kG4Row + "111"), std::string("\xF0\xF0\xF0\xF0", 4)},
      {"group 3 1-D", "0 12 2", Bytes(kMHRow + kMHRow), row + row},
      {"byte aligned", "0 12 2 --byte-align", Bytes(kMHRow + "00000" + kMHRow), row + row},
      {"fill order 2", "0 12 2 --fill-order-2", reversed, row + row},
      {"group 3 2-D", "1 12 2", Bytes("000000000001" "1" + kMHRow + "000000000001" "0" "111"), row + row},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ProbeResult r = RunProbe(c.args, c.input);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "P4\n12 2\n" + c.picture);
  }
}

TEST(CCITTProbe, FailsWithOneLine) {
  struct Case {
    const char* name;
    std::string args;
    std::string input;
    std::string message;
  };
  // The first two inputs are bad coded data: a 2-D tag on the first row, and an extension code not
  // followed by 111. The others have empty input and bad arguments.
  const std::vector<Case> cases = {
      {"2-D first row", "1 12 1", Bytes("000000000001" "0" "1"), "First scanline must be 1D encoded."},
      {"group 4 failure", "-1 12 1", Bytes("0000001" "000"), "could not be decoded"},
      {"width past cap", "-1 99999999 1", "", "out of range"},
      {"not a number", "-1 twelve 1", "", "integers"},
      {"unknown option", "-1 12 1 --fast", "", "unknown option"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ProbeResult r = RunProbe(c.args, c.input);
    EXPECT_EQ(r.status, 1);
    // A failed run must leave standard output empty, without even a PBM header.
    EXPECT_TRUE(r.out.empty());
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
}

}  // namespace
}  // namespace engine
