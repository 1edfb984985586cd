// Byte-order marks recorded by the string list, and where the text starts.
#include <gtest/gtest.h>

#include "AnyStringList.h"
#include "platform/PlatStreams.h"

using namespace app;

namespace {

TEST(AnyStringList, RecordsTheMarkAndLoadsTheRest) {
  struct Case {
    std::string bytes;
    int32_t mark;
    std::vector<std::string> lines;
  } cases[] = {
      {"\xEF\xBB\xBF" "A\r\nB", 5, {"A", "B"}},
      {"\xEF\xBB" "A", 0, {"\xEF\xBB" "A"}},            // not a mark: loaded from the first byte
      {std::string("\xFE\xFF", 2), 2, {}},               // FE FF ending the stream
      {std::string("\xFE\xFF\0\0x", 5), 2, {"x"}},       // FE FF 00 00: the four bytes are the mark
      {std::string("\xFE\xFF\0A", 4), 3, {std::string("\0A", 2)}},  // UTF-16 BE: back by two
      {std::string("\xFF\xFE" "A\0", 4), 4, {std::string("A\0", 2)}},
      {std::string("\0\0\xFE\xFF" "z", 5), 1, {"z"}},
      {std::string("\0\0\xFE", 3), 0, {std::string("\0\0\xFE", 3)}},
      {"", 0, {}},
      {"one\rtwo\nthree\r\n", 0, {"one", "two", "three"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    plat::TMemoryStream s;
    s.Write(c.bytes.data(), static_cast<int64_t>(c.bytes.size()));
    s.SetPosition(0);
    TAnyStringList list;
    list.ByteOrderMark = 9;
    list.LoadFromStream(s);
    EXPECT_EQ(list.ByteOrderMark, c.mark);
    EXPECT_EQ(list.Strings, c.lines);
  }
}

}  // namespace
