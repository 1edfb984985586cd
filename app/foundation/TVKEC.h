// The exchange window: a hidden form through which this program and a
// partner program ping each other, ask for texts, send commands and control
// messages. Calls travel over the platform's socket exchange with the
// protocol's message numbers, kinds and reply codes; every call has a
// time-out, and calls made while an incoming one is handled fail at once, so
// the two programs never wait for each other in a cycle.
//
// Beyond the plain protocol the form only takes connects from a sender that
// names its own process id and while no other partner is connected; takes
// commands, disconnects and time-outs only from the connected partner; keeps
// the time-out within 1..120 seconds; and takes an answer only while a
// request of its own waits for it.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/PlatExchange.h"
#include "platform/PlatForms.h"

namespace app {

// Message numbers and kinds on the wire.
enum : uint32_t {
  WM_EXCHANGE = 0x0500,
  kExchPing = 0x12340000,
  kExchPingReply = 0x22340000,
  kExchRequest = 0x12350000,
  kExchAnswerReply = 0x22350000,
  kExchConnect = 0x12360000,
  kExchConnectReply = 0x22360000,
  kExchDisconnect = 0x12370000,
  kExchDisconnectReply = 0x22370000,
  kExchTimeOut = 0x12380000,
  kExchTimeOutReply = 0x22380000,
};

constexpr int32_t kMinExchTimeOut = 1;
constexpr int32_t kMaxExchTimeOut = 120;
constexpr int32_t kDefaultExchTimeOut = 10;

int32_t ClampExchTimeOut(int64_t Seconds);

class TExchCommFrm : public plat::TForm {
 public:
  explicit TExchCommFrm(plat::TComponent* AOwner);
  ~TExchCommFrm() override;
  std::string ClassName() const override { return "TExchCommFrm"; }

  // Peer hooks, in the protocol's order.
  virtual void DoConnect(int32_t PeerWindow, int32_t PeerPid);
  virtual void DoDisconnect(int32_t PeerWindow, int32_t PeerPid);
  virtual int32_t DoCommand(uint16_t Id, int32_t Sender, const std::string& Text);
  virtual bool DoRequest(uint16_t Id, int32_t Requester, std::string& Text);

  bool PingPeer(int32_t Window);
  // 1 with the answer, 0 refused, -1 no partner or while handling, -2 failed or timed out.
  int32_t RequestString(uint16_t Id, std::string& Text);
  int32_t SendControl(uint32_t Code, uint32_t Value);
  int32_t SendData(uint16_t Id, const void* Bytes, size_t Size);
  int32_t SendCommand(uint16_t Id, const std::string& Text);
  bool FindPeerByPid(int32_t Pid);
  bool FindPeerByHandle(int32_t Window);

  // The message handlers; Caller is who the kernel says made the call.
  virtual uint32_t WMExchange(const plat::TExchangeCall& Call, const plat::TExchangeCaller& Caller);
  virtual uint32_t WMCopyData(const plat::TExchangeCall& Call, const plat::TExchangeCaller& Caller);
  // Routes one incoming call to its handler.
  uint32_t HandleCall(const plat::TExchangeCall& Call, const plat::TExchangeCaller& Caller);

  // Opens the endpoint (done on first use as well). False when it cannot be
  // made.
  bool OpenEndpoint();
  // The own window handle (the endpoint's published handle), 0 before open.
  int32_t OwnWindow() const;

  int32_t PartnerPid() const { return partnerPid_; }
  int32_t PartnerWindow() const { return partnerWindow_; }
  bool Handling() const { return handling_; }
  int32_t TimeOut() const { return timeOut_; }
  void SetTimeOut(int64_t Seconds) { timeOut_ = ClampExchTimeOut(Seconds); }
  void ResetPartner() {
    partnerPid_ = -1;
    partnerWindow_ = -1;
  }

 private:
  bool SendMessageTimeout(int32_t Window, const plat::TExchangeCall& Call, int32_t TimeoutMs, uint32_t& Result);
  plat::TExchangeCall NewCall(uint32_t Msg, uint32_t WParam, uint32_t LParam) const;

  std::recursive_mutex requestLock_;
  bool handling_ = false;
  std::string answer_;
  // The request id whose answer we wait for (-1: none).
  int32_t waitingFor_ = -1;
  int32_t partnerPid_ = -1;
  int32_t partnerWindow_ = -1;
  int32_t timeOut_ = kDefaultExchTimeOut;
  std::unique_ptr<plat::TExchangeEndpoint> endpoint_;
  std::unique_ptr<plat::TExchangeLoopWatch> watch_;
};

// ---- global access ----

// The exchange window, or nullptr.
TExchCommFrm* ExchangeForm();
// Frees the current exchange window and installs Form (owned by the
// application; made the main form when there is none yet).
void InstallExchangeForm(TExchCommFrm* Form);
template <class F>
F* CreateExchangeForm() {
  InstallExchangeForm(nullptr);
  F* form = new F(plat::Application());
  InstallExchangeForm(form);
  return form;
}
void FreeExchangeForm();

bool ConnectPartner(int32_t Number, int32_t TimeOut);
void DisconnectPartner(int32_t TimeOut);
int32_t SendPartnerCommand(uint16_t Id, const std::string& Text);
int32_t RequestPartnerString(uint16_t Id, std::string& Text);

// Asks the partner for its pending work (request 10) until it answers "0".
// Waits IntervalMs between answers, processing the application's messages.
// An answer that is not a decimal number counts as busy; the wait gives up
// after MaxTries answers in all or MaxNonNumbers non-numbers, and at the
// first failed or refused request. True only when the partner said "0".
struct TIdleWait {
  int32_t IntervalMs = 1000;
  int32_t MaxTries = 600;
  int32_t MaxNonNumbers = 10;
};
bool WaitPartnerIdle(const TIdleWait& Wait = TIdleWait());
// The decimal number of an idle answer, -1 when it is not one.
int64_t ParseIdleAnswer(const std::string& Text);

}  // namespace app
