// Replays the image-object fuzz target's seeds and the inputs that once
// failed it, through the same calls as the target.
#include <gtest/gtest.h>

#include "engine/writer/fuzz/ImageObjectFuzz.h"
#include "testing/FuzzReplay.h"

namespace {

TEST(ImageObjectFuzzReplay, SeedsAndFinds) {
  testsupport::ReplayFuzzInputs(std::string(CORVANE_TEST_DATA) + "/image_fuzz", imagefuzz::FuzzImageObject);
}

}  // namespace
