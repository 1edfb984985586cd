// Posted and sent messages, handles and payload ownership.
#include <gtest/gtest.h>

#include "platform/PlatControls.h"
#include "platform/PlatMessages.h"

using namespace plat;

namespace {

// The destructor writes through the reference, so the flag must outlive the payload, which may not
// be destroyed until the idle wait.
struct TFlagPayload : TMessagePayload {
  explicit TFlagPayload(bool& F) : freed(F) {}
  ~TFlagPayload() override { freed = true; }
  bool& freed;
};

TEST(Messages, APostedMessageReachesItsHandlerWithItsTextBlock) {
  TPanel target(nullptr);
  std::string got;
  target.SetMessageHandler(WM_USER + 3, [&](TMessage& m) {
    // 1234567893 does not fit in 16 bits, so a truncated WParam would leave got empty. LParam
    // carries the text's address; the assignment copies the characters while the handler runs.
    if (m.WParam == 1234567893) got = reinterpret_cast<const char*>(m.LParam);
  });
  ASSERT_TRUE(PostTextMessage(target.Handle(), WM_USER + 3, 1234567893, "a.pdf\r\nb.pdf\r\n"));
  EXPECT_TRUE(got.empty());  // queued, not sent
  Application()->WaitIdle();
  EXPECT_EQ(got, "a.pdf\r\nb.pdf\r\n");
}

TEST(Messages, ThePayloadIsFreedWhenTheTargetDiedBeforeDelivery) {
  bool freed = false, handled = false;
  auto* target = new TPanel(nullptr);
  target->SetMessageHandler(WM_USER + 1, [&](TMessage&) { handled = true; });
  const HWND h = target->Handle();
  ASSERT_TRUE(PostMessage(h, WM_USER + 1, 0, 0, std::make_unique<TFlagPayload>(freed)));
  delete target;
  // Deleting the target does not destroy the queued payload; that happens by the end of the idle
  // wait.
  EXPECT_FALSE(freed);
  Application()->WaitIdle();
  EXPECT_TRUE(freed);
  EXPECT_FALSE(handled);
  // The withdrawn handle names nothing, and is not issued again.
  bool freedNow = false;
  // Even a refused post consumes the payload. A second flag is needed because freed is already
  // true.
  EXPECT_FALSE(PostMessage(h, WM_USER + 1, 0, 0, std::make_unique<TFlagPayload>(freedNow)));
  EXPECT_TRUE(freedNow);
  TPanel next(nullptr);
  EXPECT_NE(next.Handle(), h);
  EXPECT_EQ(SendMessage(h, WM_USER + 1, 0, 0), 0);
}

TEST(Messages, SendMessageDispatchesAtOnceAndReturnsTheResult) {
  TPanel target(nullptr);
  // Result becomes SendMessage's return value, here 21 * 2 = 42, with no idle wait in between.
  target.SetMessageHandler(WM_USER + 5, [](TMessage& m) { m.Result = static_cast<intptr_t>(m.WParam) * 2; });
  EXPECT_EQ(SendMessage(target.Handle(), WM_USER + 5, 21, 0), 42);
  EXPECT_EQ(target.Perform(WM_USER + 6, 1, 1), 0);  // no handler
}

}  // namespace
