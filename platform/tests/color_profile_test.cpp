#include <gtest/gtest.h>

#include <array>
#include <string>
#include <thread>
#include <vector>

#include "platform/PlatColorProfile.h"
#include "testing/ICCProfiles.h"

using testsupport::GreyProfile;

namespace {

std::array<uint8_t, 3> Convert(const plat::TICCToSRGB& T, uint8_t Grey) {
  std::array<uint8_t, 3> out{};
  T.Run(&Grey, out.data(), 1);
  return out;
}

}  // namespace

TEST(SharedICCTransforms, OneTransformPerProfileAndInput) {
  const std::string a = GreyProfile(1.31), b = GreyProfile(1.37);
  const uint64_t made = plat::SharedICCTransformsMade();
  auto first = plat::SharedICCToSRGB(a, plat::TProfileInput::Gray);
  ASSERT_TRUE(first && *first);
  // The same bytes from another buffer (another picture's stream) share it.
  const std::string copy(a.begin(), a.end());
  EXPECT_EQ(plat::SharedICCToSRGB(copy, plat::TProfileInput::Gray), first);
  EXPECT_EQ(plat::SharedICCTransformsMade(), made + 1);
  // Another profile, another input or another intent is a transform of its own.
  const auto other = plat::SharedICCToSRGB(b, plat::TProfileInput::Gray);
  EXPECT_NE(other, first);
  EXPECT_NE(plat::SharedICCToSRGB(a, plat::TProfileInput::Gray, plat::TProfileIntent::Perceptual), first);
  // A profile of other colours than the input gives an empty transform,
  // kept as well.
  const auto wrong = plat::SharedICCToSRGB(a, plat::TProfileInput::RGB);
  EXPECT_FALSE(*wrong);
  EXPECT_EQ(plat::SharedICCToSRGB(a, plat::TProfileInput::RGB), wrong);
  EXPECT_EQ(plat::SharedICCTransformsMade(), made + 4);
  // The shared transform converts as one made for the caller alone.
  const plat::TICCToSRGB own(a, plat::TProfileInput::Gray);
  for (int v : {0, 77, 128, 255}) EXPECT_EQ(Convert(*first, uint8_t(v)), Convert(own, uint8_t(v))) << v;
}

TEST(SharedICCTransforms, TheSetStaysBoundedAndHeldTransformsStayValid) {
  const std::string firstProfile = GreyProfile(1.51);
  auto held = plat::SharedICCToSRGB(firstProfile, plat::TProfileInput::Gray);
  const std::array<uint8_t, 3> before = Convert(*held, 100);
  for (size_t i = 0; i < plat::kMaxSharedICCTransforms + 4; ++i) {
    plat::SharedICCToSRGB(GreyProfile(1.6 + 0.01 * static_cast<double>(i)), plat::TProfileInput::Gray);
    EXPECT_LE(plat::SharedICCTransformCount(), plat::kMaxSharedICCTransforms);
  }
  // The first left the set (the least recently used), yet its holder
  // still converts with it; asked again, it is made again.
  EXPECT_EQ(Convert(*held, 100), before);
  const uint64_t made = plat::SharedICCTransformsMade();
  EXPECT_NE(plat::SharedICCToSRGB(firstProfile, plat::TProfileInput::Gray), held);
  EXPECT_EQ(plat::SharedICCTransformsMade(), made + 1);
  // One used again and again stays while others come and go.
  const std::string kept = GreyProfile(1.91);
  auto keptTransform = plat::SharedICCToSRGB(kept, plat::TProfileInput::Gray);
  for (size_t i = 0; i < 2 * plat::kMaxSharedICCTransforms; ++i) {
    plat::SharedICCToSRGB(GreyProfile(2.0 + 0.01 * static_cast<double>(i)), plat::TProfileInput::Gray);
    EXPECT_EQ(plat::SharedICCToSRGB(kept, plat::TProfileInput::Gray), keptTransform);
  }
}

TEST(SharedICCTransforms, WorkersShareOneTransformAtOnce) {
  const std::string profile = GreyProfile(1.77);
  const plat::TICCToSRGB own(profile, plat::TProfileInput::Gray);
  std::vector<uint8_t> grey(4096);
  for (size_t i = 0; i < grey.size(); ++i) grey[i] = static_cast<uint8_t>(i * 7);
  std::vector<uint8_t> want(grey.size() * 3);
  own.Run(grey.data(), want.data(), static_cast<int32_t>(grey.size()));
  constexpr int kWorkers = 6;
  std::vector<std::shared_ptr<const plat::TICCToSRGB>> got(kWorkers);
  std::vector<std::vector<uint8_t>> out(kWorkers, std::vector<uint8_t>(want.size()));
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w)
    workers.emplace_back([&, w] {
      for (int round = 0; round < 20; ++round) {
        got[static_cast<size_t>(w)] = plat::SharedICCToSRGB(profile, plat::TProfileInput::Gray);
        got[static_cast<size_t>(w)]->Run(grey.data(), out[static_cast<size_t>(w)].data(),
                                         static_cast<int32_t>(grey.size()));
      }
    });
  for (std::thread& t : workers) t.join();
  for (int w = 0; w < kWorkers; ++w) {
    EXPECT_EQ(got[static_cast<size_t>(w)], got[0]);
    EXPECT_EQ(out[static_cast<size_t>(w)], want);
  }
}
