#include <gtest/gtest.h>

#include "VoWorkspaceTypes.h"

namespace app {

// Only the letter keys (with a modifier), Esc and Delete act; the keypad
// digits and the function keys that share their codes with lower-case
// letters do nothing.
TEST(RowKeys, LettersEscAndDeleteActFunctionAndKeypadKeysDoNot) {
  const struct {
    uint16_t Key;
    int32_t Action;
  } cases[] = {{27, saDeselectAll}, {46, saDelete}, {'A', saSelectAll}, {'B', saSplitAtAnchor},
               {'C', saCopy},       {'S', saSave},   {'V', saPaste},     {'X', saCut},
               {97, -1},            {98, -1},        {99, -1},           {115, -1},
               {118, -1},           {120, -1},       {'Z', -1}};
  for (const auto& c : cases) EXPECT_EQ(RowKeyAction(c.Key), c.Action) << c.Key;
}

}  // namespace app
