// Replays the metafile fuzz target's seeds and the inputs that once failed
// it, through the same calls as the target.
#include <gtest/gtest.h>

#include "engine/writer/fuzz/MetafileFuzz.h"
#include "testing/FuzzReplay.h"

namespace {

TEST(MetafileFuzzReplay, SeedsAndFinds) {
  testsupport::ReplayFuzzInputs(std::string(CORVANE_TEST_DATA) + "/metafile_fuzz", metafilefuzz::FuzzMetafile);
}

}  // namespace
