#include <gtest/gtest.h>

#include "engine/render/CorvaneGlyphMasks.h"

namespace engine {
namespace {

TGlyphMask MaskOf(size_t Bytes) {
  TGlyphMask m;
  m.Width = m.Stride = static_cast<int32_t>(Bytes);
  m.Height = 1;
  m.Bits.assign(Bytes, 0x80);
  return m;
}

// The cache stays within its byte budget by dropping the least recently
// used masks; a mask just looked up counts as used.
TEST(GlyphMaskCache, DropsLeastRecentlyUsedPastItsBudget) {
  TGlyphMaskCache cache(3 * (1000 + 64 + 1));
  cache.Add("a", MaskOf(1000));
  cache.Add("b", MaskOf(1000));
  cache.Add("c", MaskOf(1000));
  ASSERT_EQ(cache.Count(), 3u);
  ASSERT_NE(cache.Find("a"), nullptr);  // b is now the oldest
  cache.Add("d", MaskOf(1000));
  EXPECT_EQ(cache.Find("b"), nullptr);
  EXPECT_NE(cache.Find("a"), nullptr);
  EXPECT_NE(cache.Find("d"), nullptr);
  EXPECT_LE(cache.Bytes(), 3u * 1065);
  // A mask larger than the whole budget is still kept, alone.
  cache.Add("big", MaskOf(10000));
  EXPECT_EQ(cache.Count(), 1u);
  EXPECT_NE(cache.Find("big"), nullptr);
  // The same key again replaces its mask.
  cache.Add("big", MaskOf(10));
  EXPECT_EQ(cache.Count(), 1u);
  EXPECT_EQ(cache.Find("big")->Bits.size(), 10u);
}

}  // namespace
}  // namespace engine
