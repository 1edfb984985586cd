#include "engine/core/CorvaneOwned.h"

#include <gtest/gtest.h>

#include <type_traits>
#include <vector>

using namespace engine;

namespace {

struct TCounted {
  explicit TCounted(int* count) : Count(count) { ++*Count; }
  ~TCounted() { --*Count; }
  int* Count;
};

// A raw pointer would get no deleter and leak: only a std::unique_ptr
// converts.
static_assert(!std::is_constructible_v<TOwned<TCounted>, TCounted*>);
static_assert(!std::is_default_constructible_v<TOwned<TCounted>>);
static_assert(std::is_constructible_v<TOwned<TCounted>, std::unique_ptr<TCounted>&&>);

}  // namespace

// An owner of TOwned items frees exactly what it was given, whether the
// item came in by push_back, was moved between owners or replaced.
TEST(OwnedTest, FreesWhatWasMadeOnceAndOnlyOnce) {
  int alive = 0;
  {
    std::vector<TOwned<TCounted>> list;
    list.push_back(std::make_unique<TCounted>(&alive));
    std::unique_ptr<TCounted> made = std::make_unique<TCounted>(&alive);
    list.push_back(std::move(made));
    EXPECT_EQ(alive, 2);
    TOwned<TCounted> taken = std::move(list.front());
    list.erase(list.begin());
    EXPECT_EQ(alive, 2);
    taken = std::make_unique<TCounted>(&alive);
    EXPECT_EQ(alive, 2);
    list.clear();
    EXPECT_EQ(alive, 1);
  }
  EXPECT_EQ(alive, 0);
}
