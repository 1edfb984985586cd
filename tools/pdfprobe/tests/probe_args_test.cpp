// The harness's option parser: values, switches, positional arguments, and
// a fallback that outlives the statement that supplied it.
#include <gtest/gtest.h>

#include <string>
#include <type_traits>

#include "tools/pdfprobe/Probe.h"

namespace {

TEST(ProbeArgs, ValuesSwitchesAndFallbacks) {
  const probe::Args args({"in.pdf", "--format", "png", "--fast", "out"}, {"--format", "--jobs"}, {"--fast"});
  EXPECT_EQ(args.Value("--format"), "png");
  EXPECT_TRUE(args.Has("--fast"));
  EXPECT_EQ(args.Positional(), (std::vector<std::string>{"in.pdf", "out"}));
  EXPECT_FALSE(args.Has("--renderer"));
  // A fallback given as a temporary is returned as a value of its own: a
  // reference to it would dangle once the caller's statement ends.
  static_assert(!std::is_reference_v<decltype(args.Value("--renderer", "default"))>);
  const std::string& renderer = args.Value("--renderer", "default");
  EXPECT_EQ(renderer, "default");
  EXPECT_EQ(args.Value("--missing"), "");
}

}  // namespace
