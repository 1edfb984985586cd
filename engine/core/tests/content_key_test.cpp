// Content keys: objects of two documents that hold the same values under
// other object numbers get one key; any difference in a value, a kind or a
// stream's bytes gives another; walks that loop or run too far give none.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/CorvaneContentKey.h"
#include "engine/core/CorvaneObjects.h"

namespace {

using engine::TContentKey;

// A few indirect objects of one structure, numbered as the case says: the
// object under test is "root"; a text "S<dict>data" makes a stream.
class TObjects {
 public:
  explicit TObjects(const std::map<int, std::string>& Objects) {
    for (const auto& [n, text] : Objects) numbered_[n] = Make(text);
  }
  engine::TPDFObject* Object(int N) { return numbered_.at(N); }
  std::string Key(int N) {
    TContentKey key([this](engine::TPDFIndRef* Ref) -> engine::TPDFObject* {
      auto it = numbered_.find(Ref->ObjectNumber);
      return it == numbered_.end() ? nullptr : it->second;
    });
    key.Add(Object(N));
    return key.Finish();
  }

 private:
  engine::TPDFObject* Make(const std::string& Text) {
    if (Text.empty() || Text[0] != 'S') return s_.ParseText(Text);
    const size_t end = Text.find(">>") + 2;
    auto* dict = dynamic_cast<engine::TPDFDictionary*>(s_.ParseText(Text.substr(1, end - 1)));
    return s_.NewStreamFromData(Text.substr(end), dict);
  }
  engine::TPDFStructure s_;
  std::map<int, engine::TPDFObject*> numbered_;
};

TEST(ContentKey, SameContentUnderOtherNumbersSharesAKeyAndAnyDifferenceSplitsIt) {
  // The first document: an image whose colour space and soft mask lie in
  // objects of their own.
  const std::map<int, std::string> first = {
      {1, "S<< /Width 2 /Height 1 /ColorSpace 2 0 R /SMask 3 0 R /Length 6 >>abcdef"},
      {2, "[/ICCBased 4 0 R]"},
      {3, "S<< /Width 2 /Height 1 /ColorSpace /DeviceGray /Length 2 >>xy"},
      {4, "S<< /N 3 >>profile"},
  };
  const std::string key = TObjects(first).Key(1);
  ASSERT_FALSE(key.empty());

  struct Case {
    const char* what;
    std::map<int, std::string> objects;
    int root;
    bool same;
  };
  const std::vector<Case> cases = {
      {"other numbers, same content (a distinct copy)",
       {{7, "S<< /Width 2 /Height 1 /ColorSpace 9 0 R /SMask 8 0 R /Length 6 >>abcdef"},
        {9, "[/ICCBased 12 0 R]"},
        {8, "S<< /Width 2 /Height 1 /ColorSpace /DeviceGray /Length 2 >>xy"},
        {12, "S<< /N 3 >>profile"}},
       7,
       true},
      {"a Length that says otherwise: the bytes stand for themselves",
       {{1, "S<< /Width 2 /Height 1 /ColorSpace 2 0 R /SMask 3 0 R /Length 999 >>abcdef"},
        {2, "[/ICCBased 4 0 R]"},
        {3, "S<< /Width 2 /Height 1 /ColorSpace /DeviceGray /Length 7 >>xy"},
        {4, "S<< /N 3 >>profile"}},
       1,
       true},
      {"other stored bytes",
       {{1, "S<< /Width 2 /Height 1 /ColorSpace 2 0 R /SMask 3 0 R /Length 6 >>abcdeF"},
        {2, "[/ICCBased 4 0 R]"},
        {3, "S<< /Width 2 /Height 1 /ColorSpace /DeviceGray /Length 2 >>xy"},
        {4, "S<< /N 3 >>profile"}},
       1,
       false},
      {"the mask's bytes differ",
       {{1, "S<< /Width 2 /Height 1 /ColorSpace 2 0 R /SMask 3 0 R /Length 6 >>abcdef"},
        {2, "[/ICCBased 4 0 R]"},
        {3, "S<< /Width 2 /Height 1 /ColorSpace /DeviceGray /Length 2 >>xz"},
        {4, "S<< /N 3 >>profile"}},
       1,
       false},
      {"the profile two references away differs",
       {{1, "S<< /Width 2 /Height 1 /ColorSpace 2 0 R /SMask 3 0 R /Length 6 >>abcdef"},
        {2, "[/ICCBased 4 0 R]"},
        {3, "S<< /Width 2 /Height 1 /ColorSpace /DeviceGray /Length 2 >>xy"},
        {4, "S<< /N 4 >>profile"}},
       1,
       false},
      {"an entry's value differs (a real where an integer stood)",
       {{1, "S<< /Width 2.0 /Height 1 /ColorSpace 2 0 R /SMask 3 0 R /Length 6 >>abcdef"},
        {2, "[/ICCBased 4 0 R]"},
        {3, "S<< /Width 2 /Height 1 /ColorSpace /DeviceGray /Length 2 >>xy"},
        {4, "S<< /N 3 >>profile"}},
       1,
       false},
      {"a reference that names nothing where an object stood",
       {{1, "S<< /Width 2 /Height 1 /ColorSpace 2 0 R /SMask 3 0 R /Length 6 >>abcdef"},
        {2, "[/ICCBased 4 0 R]"},
        {3, "S<< /Width 2 /Height 1 /ColorSpace /DeviceGray /Length 2 >>xy"}},
       1,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string other = TObjects(c.objects).Key(c.root);
    ASSERT_FALSE(other.empty());
    EXPECT_EQ(other == key, c.same);
  }
}

TEST(ContentKey, KindsAndLengthsKeepValuesApart) {
  // Pairs whose texts run together alike but whose values differ.
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"[/ab /c]", "[/a /bc]"},  {"[(ab) (c)]", "[(a) (bc)]"}, {"/ab", "(ab)"},
      {"[1]", "[[1]]"},          {"null", "false"},            {"<< /A 1 >>", "[/A 1]"},
      {"<< /A /B >>", "<< /AB null >>"},
  };
  for (const auto& [a, b] : pairs) {
    SCOPED_TRACE(a + " against " + b);
    const std::string ka = TObjects({{1, a}}).Key(1), kb = TObjects({{1, b}}).Key(1);
    ASSERT_FALSE(ka.empty());
    EXPECT_NE(ka, kb);
  }
}

TEST(ContentKey, CyclesAndWalksPastTheBoundsGiveNoKey) {
  // An object reached again along its own path.
  EXPECT_TRUE(TObjects({{1, "<< /Next 2 0 R >>"}, {2, "[1 0 R]"}}).Key(1).empty());
  // One object reached twice along two paths is no cycle.
  EXPECT_FALSE(TObjects({{1, "[2 0 R 2 0 R]"}, {2, "<< /A 1 >>"}}).Key(1).empty());
  // A chain deeper than a key follows.
  std::map<int, std::string> chain;
  for (int n = 1; n <= TContentKey::kMaxDepth + 2; ++n) chain[n] = "<< /Next " + std::to_string(n + 1) + " 0 R >>";
  EXPECT_TRUE(TObjects(chain).Key(1).empty());
  // An array of more objects than a key takes.
  std::string wide = "[";
  for (int i = 0; i < TContentKey::kMaxObjects + 1; ++i) wide += "1 ";
  EXPECT_TRUE(TObjects({{1, wide + "]"}}).Key(1).empty());
}

}  // namespace
