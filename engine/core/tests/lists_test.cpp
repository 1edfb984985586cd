/*
 * Pins down the behaviour of the string lists, the two integer lists and the paged set of unique
 * integers by calling them and comparing results. The string tests mostly build a list, change it
 * and compare its whole content through one helper that copies the items into a vector. Sorting,
 * duplicate handling and case sensitivity decide where an item lands and which lookups match, so
 * several tests switch a mode midway and continue on the same list. Boundary indexes, empty lists
 * and storage growth are covered as well.
 */
#include "engine/core/CorvaneLists.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

using namespace engine;

namespace {

std::vector<std::string> Texts(const TCorvaneStringList& l) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < l.Count(); ++i) out.push_back(l.GetString(i));
  return out;
}

using V = std::vector<std::string>;

}  // namespace

TEST(StringList, SortedAddWithAndWithoutDuplicates) {
  TCorvaneStringList l;
  l.SetSorted(true);
  l.Add("b");
  l.Add("A");
  l.Add("c");
  EXPECT_EQ(Texts(l), (V{"A", "b", "c"}));
  // A refused duplicate returns the index of the existing item.
  EXPECT_EQ(l.Add("B"), 1);
  EXPECT_EQ(Texts(l), (V{"A", "b", "c"}));
  l.SetDuplicates(true);
  // Once duplicates are allowed, an equal item goes in front of those already present: "B" takes
  // index 1 and pushes "b" to 2.
  EXPECT_EQ(l.Add("B"), 1);
  EXPECT_EQ(Texts(l), (V{"A", "B", "b", "c"}));
  // With duplicates Find reports the first of the equal items.
  int32_t idx = -1;
  EXPECT_TRUE(l.Find("b", idx));
  EXPECT_EQ(idx, 1);
  // A miss still sets the index, to the place where the text would be inserted: "bb" sorts after
  // "B" and "b" but before "c", hence 3.
  EXPECT_FALSE(l.Find("bb", idx));
  EXPECT_EQ(idx, 3);
}

TEST(StringList, CaseSensitivityOfLookups) {
  TCorvaneStringList plain;
  TCorvaneCaseSensitiveStringList exact;
  EXPECT_FALSE(plain.CaseSensitive());
  EXPECT_TRUE(exact.CaseSensitive());
  plain.Add("b");
  exact.Add("b");
  EXPECT_EQ(plain.IndexOf("B"), 0);
  EXPECT_EQ(exact.IndexOf("B"), -1);
  EXPECT_EQ(exact.IndexOf("b"), 0);
  // Ordinal comparison: folding covers ASCII only, bytes compare unsigned.
  EXPECT_NE(plain.CompareStrings("\xC9", "\xE9"), 0);
  // With signed bytes 0x80 would be negative and sort before "Z"; the unsigned comparison puts it
  // after.
  EXPECT_LT(plain.CompareStrings("Z", "\x80"), 0);
  EXPECT_LT(exact.CompareStrings("B", "a"), 0);
  EXPECT_GT(plain.CompareStrings("B", "a"), 0);
  EXPECT_LT(plain.CompareStrings("ab", "abc"), 0);
}

TEST(StringList, NamesAndValues) {
  TCorvaneStringList l;
  l.Add("Type=Page");
  l.Add("Length=12");
  l.Add("NoEquals");
  l.Add("Empty=");
  EXPECT_EQ(l.GetValue("Length"), "12");
  EXPECT_EQ(l.GetValue("length"), "12");
  EXPECT_EQ(l.GetValue("Missing"), "");
  EXPECT_EQ(l.GetValue("NoEquals"), "");
  EXPECT_EQ(l.IndexOfName("Empty"), 3);
  // Only the part before the equals sign counts as the name, so a complete "Type=Page" matches
  // nothing.
  EXPECT_EQ(l.IndexOfName("Type=Page"), -1);
}

TEST(StringList, SetTextSplitsLines) {
  struct Case {
    const char* what;
    std::string text;
    V lines;
  };
  // Texts holding a NUL are built with an explicit length, since a plain literal would be cut off
  // at the first NUL.
  const Case cases[] = {
      {"CR LF, LF and end", "a\r\nb\nc", {"a", "b", "c"}},
      {"final break gives no empty line", "x\n", {"x"}},
      {"empty text is one empty line", "", {""}},
      {"lone CR", "a\rb\r", {"a", "b"}},
      {"LF CR is two breaks", "a\n\rb", {"a", "", "b"}},
      {"blank lines kept", "\n\na", {"", "", "a"}},
      {"NUL ends a line and is stepped past", std::string("a\0b", 3), {"a", "b"}},
      {"only NULs", std::string("\0\0", 2), {"", ""}},
      {"CR NUL is one break", std::string("a\r\0b", 4), {"a", "b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TCorvaneStringList l;
    // The earlier item must be gone afterwards: setting the text replaces the content rather than
    // appending to it.
    l.Add("old");
    l.SetText(c.text);
    EXPECT_EQ(Texts(l), c.lines);
  }
}

TEST(StringList, GetTextAndSaveToStream) {
  TCorvaneStringList l;
  l.Add("a");
  l.Add("b");
  EXPECT_EQ(l.GetText(), "a\r\nb\r\n");
  plat::TMemoryStream m;
  l.SaveToStream(m);
  EXPECT_EQ(m.Bytes(), "a\r\nb\r\n");
  // An empty list gives empty text, but setting empty text gives one empty line, so an empty list
  // does not survive a round trip through its text.
  EXPECT_EQ(TCorvaneStringList().GetText(), "");
}

TEST(StringList, CapacityGrowth) {
  struct Case {
    int adds;
    int32_t capacity;
  };
  // The expected values fit growth by 4 up to 12, then by 16, then by a quarter of the capacity:
  // 12 + 16 = 28, and 28, 44, 60, 76, 76 + 19 = 95.
  const Case cases[] = {{1, 4}, {4, 4}, {5, 8}, {9, 12}, {13, 28}, {25, 28}, {89, 95}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.adds);
    TCorvaneStringList l;
    for (int i = 0; i < c.adds; ++i) l.Add(std::to_string(i));
    EXPECT_EQ(l.Capacity(), c.capacity);
  }
  TCorvaneStringList l;
  l.Add("x");
  l.Clear();
  EXPECT_EQ(l.Capacity(), 0);
  l.SetCapacity(10);
  l.Clear();  // nothing to remove: the storage stays
  EXPECT_EQ(l.Capacity(), 10);
  l.Add("a");
  l.Add("b");
  l.SetCapacity(1);  // below Count: ignored
  EXPECT_EQ(l.Capacity(), 10);
}

TEST(StringList, OutOfRangeIndexes) {
  TCorvaneStringList l;
  int owner = 0;
  l.AddObject("a", &owner);
  // GetString refuses an index out of range instead of reading past the end.
  for (int32_t bad : {-1, 1, INT32_MIN, INT32_MAX}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(l.GetString(bad), EListError);
    EXPECT_EQ(l.GetObject(bad), nullptr);
    // Unlike GetString, the setters and Delete ignore a bad index. Index 1 equals the count here,
    // so it tests the first position past the end.
    l.SetString(bad, "z");
    l.SetObject(bad, nullptr);
    l.Delete(bad);
  }
  try {
    l.GetString(7);
    FAIL();
  } catch (const EListError& e) {
    EXPECT_STREQ(e.what(), "List index out of bounds (7)");
  }
  // Insert accepts positions from 0 up to the count. With one item, 2 and -1 are dropped while 1
  // appends.
  l.Insert(2, "skipped");
  l.Insert(-1, "skipped");
  l.Insert(1, "end");
  EXPECT_EQ(Texts(l), (V{"a", "end"}));
  EXPECT_EQ(l.GetObject(0), &owner);
  EXPECT_EQ(l.IndexOfObject(&owner), 0);
  // The inserted "end" carries no object, so a search for null finds it.
  EXPECT_EQ(l.IndexOfObject(nullptr), 1);
}

TEST(StringList, EditingOperations) {
  TCorvaneStringList l;
  l.SetText("c\nb\na");
  l.Delete(1);
  l.SetString(0, "z");
  EXPECT_EQ(Texts(l), (V{"z", "a"}));
  TCorvaneStringList other;
  other.AddStrings(l);
  other.AddStrings(other);  // adding a list to itself doubles it once
  EXPECT_EQ(Texts(other), (V{"z", "a", "z", "a"}));
  // Switching sorting off keeps the order; switching it on sorts.
  other.SetSorted(true);
  other.SetDuplicates(true);
  EXPECT_EQ(Texts(other), (V{"a", "a", "z", "z"}));
  other.SetSorted(false);
  other.Add("b");
  EXPECT_EQ(Texts(other), (V{"a", "a", "z", "z", "b"}));
  EXPECT_EQ(other.IndexOf("Z"), 2);
}

TEST(StringList, SortMatchesOrderingOnManyItems) {
  // Adversarial shapes for a middle-pivot quicksort, and random data.
  std::mt19937 rng(7);
  V organ, same, random;
  for (int i = 0; i < 2000; ++i) {
    char buf[16];
    // The numbers rise from 0 to 999, then fall from 1000 to 1. Padding to five digits makes text
    // order agree with numeric order.
    std::snprintf(buf, sizeof buf, "%05d", i < 1000 ? i : 2000 - i);
    organ.push_back(buf);
    same.push_back("k");
    random.push_back(std::to_string(rng() % 500));
  }
  for (const V& in : {organ, same, random}) {
    TCorvaneStringList l;
    for (const auto& s : in) l.Add(s);
    l.Sort();
    V expected = in;
    // Byte order is a valid reference although the list ignores case: the items are digits or one
    // lowercase letter, and equal items are identical.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Texts(l), expected);
  }
}

TEST(SortedNumberList, NextAbove) {
  TSortedNumberList l;
  EXPECT_EQ(l.NextAbove(5), 0);
  for (int32_t v : {90, 10, 60, 20}) l.Add(v);
  l.Sort();
  struct Case {
    int32_t given, expected;
  };
  // The result is the first value strictly above the given one, so 10 gives 20 and 60 gives 90.
  // With nothing above, the last value is returned, as for 90 and 1000.
  const Case cases[] = {{50, 60}, {90, 90}, {5, 10}, {10, 20}, {60, 90}, {1000, 90}, {-5, 10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    EXPECT_EQ(l.NextAbove(c.given), c.expected);
  }
}

TEST(IntegerList, IndexingAndSort) {
  TCorvaneIntegerList l;
  EXPECT_EQ(l.Add(3), 0);
  l.Add(-1);
  l.Add(2);
  l.Sort();
  EXPECT_EQ(l[0], -1);
  EXPECT_EQ(l.IndexOf(3), 2);
  EXPECT_EQ(l.IndexOf(4), -1);
  EXPECT_THROW(l.Get(3), EListError);
  EXPECT_THROW(l.Get(-1), EListError);
  // Writing past the end throws here, whereas the string list's setters skip it silently.
  EXPECT_THROW(l.Put(3, 0), EListError);
}

TEST(UniqueIntegerList, AddContainsAndPages) {
  TVRXSortedUniqueIntegerList s;
  EXPECT_TRUE(s.Add(7));
  EXPECT_FALSE(s.Add(7));
  EXPECT_TRUE(s.Contains(7));
  EXPECT_EQ(s.PageCount(), 1u);
  EXPECT_FALSE(s.Contains(70000));
  // Even a failed lookup creates the page for its value: asking for 70000 raises the count from 1
  // to 2.
  EXPECT_EQ(s.PageCount(), 2u);
  EXPECT_TRUE(s.Add(0xFFFFFFFFu));
  EXPECT_TRUE(s.Contains(0xFFFFFFFFu));
  EXPECT_FALSE(s.Contains(0xFFFFFFFEu));
  s.Clear();
  EXPECT_EQ(s.PageCount(), 0u);
  EXPECT_FALSE(s.Contains(7));
}
