// Window handles and message delivery through the Qt event queue.
#include "platform/PlatMessages.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <unordered_map>

#include "platform/PlatForms.h"

namespace plat {
namespace {

std::unordered_map<HWND, TWinControl*>& HandleTable() {
  static std::unordered_map<HWND, TWinControl*> table;
  return table;
}
// Only counted up, so a message still queued for a destroyed control cannot reach a control
// created after it.
HWND gNextHandle = 0x100;

const QEvent::Type kMessageEventType = static_cast<QEvent::Type>(QEvent::User + 0x55);

// A queued message; it owns its payload, which goes with the event.
class TMessageEvent : public QEvent {
 public:
  TMessageEvent(HWND H, TMessage M, std::unique_ptr<TMessagePayload> P)
      : QEvent(kMessageEventType), Handle(H), Message(M), Payload(std::move(P)) {}
  HWND Handle;
  TMessage Message;
  std::unique_ptr<TMessagePayload> Payload;
};

class TMessageDispatcher : public QObject {
 protected:
  void customEvent(QEvent* Event) override {
    if (Event->type() != kMessageEventType) return;
    auto* e = static_cast<TMessageEvent*>(Event);
    // The handle is looked up at delivery, not at posting, because the control may be destroyed
    // while the message waits in the queue.
    TWinControl* target = FindControl(e->Handle);
    if (!target) return;  // the window is gone: dropped, payload freed with the event
    GuardedCall([&] { target->WndProc(e->Message); });
  }
};

// Created on first use and not deleted, so no QObject destructor runs during static teardown. Qt
// delivers the posted events in the thread that made this first call.
TMessageDispatcher& Dispatcher() {
  static TMessageDispatcher* d = new TMessageDispatcher;
  return *d;
}

}  // namespace

HWND AllocateWindowHandle(TWinControl* Control) {
  const HWND h = gNextHandle++;
  HandleTable()[h] = Control;
  return h;
}

void ReleaseWindowHandle(HWND Handle) { HandleTable().erase(Handle); }

TWinControl* FindControl(HWND Handle) {
  auto it = HandleTable().find(Handle);
  return it == HandleTable().end() ? nullptr : it->second;
}

intptr_t SendMessage(HWND Handle, uint32_t Msg, uintptr_t WParam, intptr_t LParam) {
  TWinControl* c = FindControl(Handle);
  return c ? c->Perform(Msg, WParam, LParam) : 0;
}

bool PostMessage(HWND Handle, uint32_t Msg, uintptr_t WParam, intptr_t LParam,
                 std::unique_ptr<TMessagePayload> Payload) {
  // On this path Payload dies with the parameter. Without an application object there is no event
  // loop to deliver the event.
  if (!FindControl(Handle) || !QCoreApplication::instance()) return false;
  // Qt takes ownership of the event and deletes it after delivery, which frees the payload too.
  QCoreApplication::postEvent(&Dispatcher(),
                              new TMessageEvent(Handle, TMessage{Msg, WParam, LParam, 0}, std::move(Payload)));
  return true;
}

bool PostTextMessage(HWND Handle, uint32_t Msg, uintptr_t WParam, std::string Text) {
  auto payload = std::make_unique<TTextPayload>(std::move(Text));
  // The address is taken before the move. Moving the unique_ptr hands over the pointer only; the
  // text stays where it is, so the address stays valid.
  const intptr_t l = reinterpret_cast<intptr_t>(payload->Text.c_str());
  return PostMessage(Handle, Msg, WParam, l, std::move(payload));
}

}  // namespace plat
