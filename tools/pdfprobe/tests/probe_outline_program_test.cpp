// Drives `pdfprobe outline` on Type 1 and CFF fonts: the t1asm and fontTools
// fixtures glyph by glyph, and every glyph of installed URW fonts in both
// forms (one "--all" run per font) against the outlines and widths fontTools
// reads from the same files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "testing/TestSupport.h"

namespace {

using testsupport::RunProcess;

// Ends in a slash because each case appends a path relative to this folder.
const std::string kFixtures = std::string(CORVANE_SOURCE_DIR) + "/engine/fonts/tests/data/";

bool Installed(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

TEST(ProbeOutlineProgram, FixtureGlyphs) {
  // The last line, "advance 500" with its newline, is 12 characters; the seac case cuts exactly
  // those off to put a second contour before the advance. Changing the advance's digits here means
  // changing that count too.
  const std::string a = "M 100 200\nL 400 200\nZ\nadvance 500\n";
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int status;
    // Empty with status 0 means no fixed text: the output is held against the other CFF form's
    // instead. Empty with a non-zero status means the output must really be empty.
    std::string out;
  };
  const Case cases[] = {
      {"PFB by name", {"type1/fixture.pfb", "--name", "A"}, 0, a},
      {"PFA with hexadecimal eexec by character code", {"type1/fixture.pfa", "--char", "41"}, 0, a},
      {"raw binary eexec by glyph index", {"type1/fixture_raw.t1", "1"}, 0, a},
      {"plain charstrings (lenIV -1)", {"type1/fixture_leniv.pfb", "--name", "A"}, 0, a},
      {"seac composite", {"type1/fixture.pfb", "--char", "c4"}, 0,
       a.substr(0, a.size() - 12) + "M 130 220\nL 135 220\nZ\nadvance 500\n"},
      {"OpenType-CFF", {"nimbus_subset.otf", "--name", "period"}, 0, ""},
      {"bare CFF", {"nimbus_subset.cff", "--name", "period"}, 0, ""},
      {"unknown name", {"type1/fixture.pfb", "--name", "nosuch"}, 1, ""},
      {"an unencoded code is the font's .notdef", {"type1/fixture.pfb", "--char", "42"}, 0, "advance 500\n"},
      {"glyph index past the font", {"nimbus_subset.cff", "99"}, 1, ""},
  };
  // Outline from the first case without a fixed text, kept across the loop so that the later one
  // is compared with it.
  std::string period;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The first argument is the font's path under the fixtures; the rest go to the command
    // unchanged.
    std::vector<std::string> argv = {PDFPROBE_EXE, "outline", kFixtures + c.args[0]};
    argv.insert(argv.end(), c.args.begin() + 1, c.args.end());
    const auto r = RunProcess(argv);
    EXPECT_EQ(r.status, c.status);
    if (!c.out.empty() || c.status != 0) {
      EXPECT_EQ(r.out, c.out);
    } else {
      // Both CFF forms give the same non-empty outline.
      EXPECT_NE(r.out.find("advance 278"), std::string::npos) << r.out;
      // The first CFF case therefore compares with itself; the check bites from the second on.
      if (period.empty()) period = r.out;
      EXPECT_EQ(r.out, period);
    }
  }
}

// "glyph NAME" blocks of the oracle's output.
std::map<std::string, std::string> Blocks(const std::string& text, std::vector<std::string>& order) {
  std::map<std::string, std::string> out;
  std::istringstream in(text);
  std::string line, name;
  while (std::getline(in, line)) {
    // rfind with position 0 matches only at the start of the line, so this is a prefix test.
    if (line.rfind("glyph ", 0) == 0) {
      name = line.substr(6);
      order.push_back(name);
      // Creates the entry even when no lines follow, so a glyph with an empty block is still found
      // by name.
      out[name];
    } else {
      out[name] += line + "\n";
    }
  }
  return out;
}

// Same commands, numbers within 0.01.
bool SameOutline(const std::string& a, const std::string& b) {
  // Reading by whitespace compares token by token, so line breaks and spacing do not count.
  std::istringstream x(a), y(b);
  std::string s, t;
  while (true) {
    bool hx = static_cast<bool>(x >> s), hy = static_cast<bool>(y >> t);
    // One text ended before the other: a missing command or number is a difference.
    if (hx != hy) return false;
    if (!hx) return true;
    if (s == t) continue;
    char* end1 = nullptr;
    char* end2 = nullptr;
    double u = std::strtod(s.c_str(), &end1), v = std::strtod(t.c_str(), &end2);
    // A token that is not wholly a number leaves its end pointer on a character, so unequal
    // commands such as M and L fail here. 100 against 100.005 passes, 100 against 100.02 does not.
    if (*end1 || *end2 || std::abs(u - v) > 0.01) return false;
  }
}

class ProbeOutlineURW : public testing::TestWithParam<const char*> {};

// The oracle's glyph list leads: each name in it is looked up among the blocks of a single "--all"
// run, and the differing ones are gathered so that one failure gives their number and the first in
// full.
TEST_P(ProbeOutlineURW, EveryGlyphMatchesFontTools) {
  const std::string font = GetParam();
  if (!Installed(font)) GTEST_SKIP() << font << " is not installed (fonts-urw-base35)";
  const auto oracle =
      RunProcess({"/usr/bin/python3", std::string(CORVANE_SOURCE_DIR) + "/engine/fonts/tests/outline_oracle.py", font});
  if (oracle.status != 0) GTEST_SKIP() << "fontTools could not read " << font;
  std::vector<std::string> order;
  const auto expected = Blocks(oracle.out, order);
  // Keeps an empty or cut-short oracle listing from passing as a match of every glyph.
  ASSERT_GT(order.size(), 100u);

  std::vector<std::string> drawnOrder;
  const auto r = RunProcess({PDFPROBE_EXE, "outline", font, "--all"});
  ASSERT_EQ(r.status, 0);
  const auto drawn = Blocks(r.out, drawnOrder);
  std::vector<std::string> differ;
  for (const std::string& name : order) {
    auto it = drawn.find(name);
    // The ISOAdobe-charset .notdef of a CFF font has no charstring.
    if (it == drawn.end() && name == ".notdef") continue;
    // The missing case must be tested first, since the iterator may not be read at the end of the
    // map.
    if (it == drawn.end() || !SameOutline(it->second, expected.at(name)))
      differ.push_back(name + ":\n" + (it == drawn.end() ? "(missing)\n" : it->second) + "expected:\n" +
                       expected.at(name));
  }
  // The message is built only on failure, when the list has at least one entry, so taking the
  // first is valid.
  EXPECT_TRUE(differ.empty()) << differ.size() << " of " << order.size() << " glyphs differ; first:\n" << differ[0];
}

// Each font is a test of its own, so one that is not installed skips without hiding the others.
INSTANTIATE_TEST_SUITE_P(Fonts, ProbeOutlineURW,
                         testing::Values("/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1",
                                         "/usr/share/fonts/type1/urw-base35/Z003-MediumItalic.t1",
                                         "/usr/share/fonts/opentype/urw-base35/NimbusRoman-Regular.otf",
                                         "/usr/share/fonts/opentype/urw-base35/NimbusMonoPS-Bold.otf"));

}  // namespace
