/*
 * Lets two processes exchange commands, text requests and control messages through endpoints found
 * by the form's class name. ConnectPartner finds and pings a peer, then announces itself, and the
 * peer records it as its partner. Incoming calls pass through HandleCall to WMExchange or
 * WMCopyData, and from there to the virtual Do methods. A request is answered by a separate call
 * back to the requester, which waitingFor_ admits and answer_ holds until RequestString picks it
 * up. While handling_ is set, new requests, commands and control messages are refused.
 */
#include "TVKEC.h"

#include <strings.h>
#include <unistd.h>

#include <thread>

#include "platform/PlatExceptions.h"
#include "platform/PlatMessages.h"

namespace app {

namespace {

TExchCommFrm* gExchangeForm = nullptr;

// Lowest byte first whatever the host's order: 0x12345678 becomes 78 56 34 12. ReadU32 reverses it
// and accepts exactly four bytes.
std::string U32Bytes(uint32_t V) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((V >> (8 * i)) & 0xFF);
  return s;
}

bool ReadU32(const std::string& Data, uint32_t& V) {
  if (Data.size() != 4) return false;
  V = 0;
  // Without the cast to uint8_t, a byte of 0x80 or more could be sign-extended and set the higher
  // bits as well.
  for (int i = 0; i < 4; ++i) V |= static_cast<uint32_t>(static_cast<uint8_t>(Data[i])) << (8 * i);
  return true;
}

// Sets a flag for the life of a scope and restores the earlier value, so a
// handler nested in another leaves the outer one marked.
class TFlagScope {
 public:
  explicit TFlagScope(bool& F) : flag_(F), old_(F) { flag_ = true; }
  ~TFlagScope() { flag_ = old_; }

 private:
  bool& flag_;
  bool old_;
};

}  // namespace

// Takes 64 bits so that a large unsigned value from a peer, such as 4000000000, ends at the upper
// limit instead of turning negative.
int32_t ClampExchTimeOut(int64_t Seconds) {
  if (Seconds < kMinExchTimeOut) return kMinExchTimeOut;
  if (Seconds > kMaxExchTimeOut) return kMaxExchTimeOut;
  return static_cast<int32_t>(Seconds);
}

TExchCommFrm::TExchCommFrm(plat::TComponent* AOwner) : plat::TForm(AOwner) {
  SetBorderStyle(plat::bsNone);
  SetBounds(0, 0, 200, 20);
  SetCaption(std::to_string(getpid()));
  SetVisible(false);
}

TExchCommFrm::~TExchCommFrm() {
  // Covers a form deleted directly rather than through InstallExchangeForm, so the global does not
  // keep a dangling pointer.
  if (gExchangeForm == this) gExchangeForm = nullptr;
  // The watch was built on the endpoint, so it goes first.
  watch_.reset();
  endpoint_.reset();
}

void TExchCommFrm::DoConnect(int32_t, int32_t) {}
void TExchCommFrm::DoDisconnect(int32_t, int32_t) {}
int32_t TExchCommFrm::DoCommand(uint16_t, int32_t, const std::string&) { return 0; }
// False makes WMExchange answer 0, which the requester's RequestString returns as 0.
bool TExchCommFrm::DoRequest(uint16_t, int32_t, std::string& Text) {
  Text.clear();
  return false;
}

bool TExchCommFrm::OpenEndpoint() {
  if (endpoint_) return true;
  try {
    endpoint_ = std::make_unique<plat::TExchangeEndpoint>(
        ClassName(), [this](const plat::TExchangeCall& C, const plat::TExchangeCaller& Caller) {
          return HandleCall(C, Caller);
        });
  } catch (const plat::Exception&) {
    return false;
  }
  if (plat::Application()) watch_ = std::make_unique<plat::TExchangeLoopWatch>(*endpoint_);
  return true;
}

int32_t TExchCommFrm::OwnWindow() const { return endpoint_ ? static_cast<int32_t>(endpoint_->Handle()) : 0; }

plat::TExchangeCall TExchCommFrm::NewCall(uint32_t Msg, uint32_t WParam, uint32_t LParam) const {
  plat::TExchangeCall c;
  c.Msg = Msg;
  c.WParam = WParam;
  c.LParam = LParam;
  c.SenderHandle = static_cast<uint32_t>(OwnWindow());
  c.ClassName = ClassName();
  return c;
}

bool TExchCommFrm::SendMessageTimeout(int32_t Window, const plat::TExchangeCall& Call, int32_t TimeoutMs,
                                      uint32_t& Result) {
  if (Window <= 0 || !OpenEndpoint()) return false;
  const std::string path = plat::ExchangeSocketByHandle(ClassName(), static_cast<uint32_t>(Window));
  return !path.empty() && endpoint_->Call(path, Call, TimeoutMs, Result);
}

// A peer counts as alive only if it returns kExchPingReply within one time-out; a different result
// is as bad as silence.
bool TExchCommFrm::PingPeer(int32_t Window) {
  uint32_t result = 0;
  return SendMessageTimeout(Window, NewCall(WM_EXCHANGE, kExchPing, 0), timeOut_ * 1000, result) &&
         result == kExchPingReply;
}

// Returns 1 with Text filled, 0 when the peer gave no usable answer (an empty one counts as none),
// -1 when nothing was asked because a call is being handled or the ping failed, and -2 when the
// request itself failed.
int32_t TExchCommFrm::RequestString(uint16_t Id, std::string& Text) {
  Text.clear();
  if (handling_) return -1;
  std::lock_guard<std::recursive_mutex> lock(requestLock_);
  if (!PingPeer(partnerWindow_)) return -1;
  answer_.clear();
  // The lock lets the same thread enter again, so a nested request must put back the id the outer
  // one is waiting for.
  const int32_t outer = waitingFor_;
  waitingFor_ = Id;
  uint32_t result = 0;
  // The peer sends its answer to the window given here and replies to the request only afterwards.
  // The wait is doubled because delivering that answer may itself take a full time-out.
  const bool ok = SendMessageTimeout(partnerWindow_, NewCall(WM_EXCHANGE, kExchRequest + Id, OwnWindow()),
                                     timeOut_ * 2000, result);
  waitingFor_ = outer;
  std::string answer;
  answer.swap(answer_);
  if (!ok) return -2;
  if (result != kExchAnswerReply) return 0;
  Text = std::move(answer);
  return 1;
}

// The result is the peer's reply code, which callers compare with the one they expect; -1 means
// not sent, -2 that the call failed.
int32_t TExchCommFrm::SendControl(uint32_t Code, uint32_t Value) {
  if (handling_ || !PingPeer(partnerWindow_)) return -1;
  plat::TExchangeCall c = NewCall(plat::WM_COPYDATA, static_cast<uint32_t>(OwnWindow()), Code);
  c.Data = U32Bytes(Value);
  uint32_t result = 0;
  if (!SendMessageTimeout(partnerWindow_, c, timeOut_ * 1000, result)) return -2;
  return static_cast<int32_t>(result);
}

int32_t TExchCommFrm::SendData(uint16_t Id, const void* Bytes, size_t Size) {
  if (!PingPeer(partnerWindow_)) return -1;
  if (Size > plat::kMaxExchangeData) return -2;
  // The bare Id leaves the upper half of LParam at 0, which WMCopyData treats as a command.
  plat::TExchangeCall c = NewCall(plat::WM_COPYDATA, static_cast<uint32_t>(OwnWindow()), Id);
  if (Size) c.Data.assign(static_cast<const char*>(Bytes), Size);
  uint32_t result = 0;
  if (!SendMessageTimeout(partnerWindow_, c, timeOut_ * 1000, result)) return -2;
  return static_cast<int32_t>(result);
}

int32_t TExchCommFrm::SendCommand(uint16_t Id, const std::string& Text) {
  if (handling_) return -1;
  return SendData(Id, Text.data(), Text.size());
}

// Passing -1 drops the current partner and returns false. A failed search leaves the partner as it
// was.
bool TExchCommFrm::FindPeerByPid(int32_t Pid) {
  if (Pid == -1) {
    ResetPartner();
    return false;
  }
  // Opened before the ping, because NewCall puts the own handle into the call and OwnWindow gives
  // 0 without an endpoint.
  if (Pid <= 0 || !OpenEndpoint()) return false;
  const uint32_t window = plat::ExchangeHandleOfPid(ClassName(), Pid);
  if (window == 0 || !PingPeer(static_cast<int32_t>(window))) return false;
  partnerPid_ = Pid;
  partnerWindow_ = static_cast<int32_t>(window);
  return true;
}

bool TExchCommFrm::FindPeerByHandle(int32_t Window) {
  if (Window == -1) {
    ResetPartner();
    return false;
  }
  if (Window <= 0 || !OpenEndpoint()) return false;
  pid_t pid = 0;
  if (!plat::ExchangePeerPid(plat::ExchangeSocketByHandle(ClassName(), static_cast<uint32_t>(Window)), pid) ||
      pid == 0 || !PingPeer(Window))
    return false;
  partnerPid_ = static_cast<int32_t>(pid);
  partnerWindow_ = Window;
  return true;
}

// An exception from a handler ends here as 0, so the sender sees a refusal.
uint32_t TExchCommFrm::HandleCall(const plat::TExchangeCall& Call, const plat::TExchangeCaller& Caller) {
  try {
    if (Call.Msg == WM_EXCHANGE) return WMExchange(Call, Caller);
    if (Call.Msg == plat::WM_COPYDATA) return WMCopyData(Call, Caller);
  } catch (...) {
  }
  return 0;
}

uint32_t TExchCommFrm::WMExchange(const plat::TExchangeCall& Call, const plat::TExchangeCaller&) {
  TFlagScope scope(handling_);
  // The upper 16 bits are the kind, the lower 16 the id: kExchRequest + 10 splits into
  // kExchRequest and 10.
  const uint32_t kind = Call.WParam & 0xFFFF0000u;
  if (kind == kExchPing) return Call.LParam == 0 ? static_cast<uint32_t>(kExchPingReply) : 0u;
  if (kind != kExchRequest) return 0;
  std::string text;
  if (!DoRequest(static_cast<uint16_t>(Call.WParam & 0xFFFF), static_cast<int32_t>(Call.LParam), text)) return 0;
  if (text.size() > plat::kMaxExchangeData) return 0;
  // Sending the request's WParam back as LParam gives the answer the same kind and id, which the
  // requester checks against waitingFor_.
  plat::TExchangeCall answer = NewCall(plat::WM_COPYDATA, static_cast<uint32_t>(OwnWindow()), Call.WParam);
  answer.Data = std::move(text);
  uint32_t result = 0;
  if (!SendMessageTimeout(static_cast<int32_t>(Call.LParam), answer, timeOut_ * 1000, result)) return 0;
  // Relays the requester's own verdict on the answer, so RequestString can tell an accepted answer
  // from a refused one.
  return result;
}

uint32_t TExchCommFrm::WMCopyData(const plat::TExchangeCall& Call, const plat::TExchangeCaller& Caller) {
  const std::string own = ClassName();
  // The lengths are compared too, since strcasecmp stops at a zero byte and would accept a name
  // that merely begins alike.
  if (Call.ClassName.size() != own.size() || strcasecmp(Call.ClassName.c_str(), own.c_str()) != 0) return 0;
  TFlagScope scope(handling_);
  const uint32_t kind = Call.LParam & 0xFFFF0000u;
  const uint16_t id = static_cast<uint16_t>(Call.LParam & 0xFFFF);
  // Relies on the process id the endpoint reports for the caller, not on one in the message; -1
  // stands for no partner.
  const bool fromPartner = partnerPid_ != -1 && Caller.Pid == partnerPid_;
  uint32_t value = 0;
  switch (kind) {
    case kExchRequest:
      // Only the answer to the request we are waiting for, from the partner.
      if (waitingFor_ != id || !fromPartner || Call.Data.empty()) return 0;
      answer_ = Call.Data;
      return kExchAnswerReply;
    case kExchConnect: {
      // The announced process id must be the caller's own.
      if (!ReadU32(Call.Data, value) || static_cast<pid_t>(value) != Caller.Pid) return 0;
      const int32_t pid = static_cast<int32_t>(value);
      if (partnerPid_ != -1 && partnerPid_ != pid) return 0;  // one partner at a time
      // The sender's window must be the sender's own endpoint.
      pid_t owner = 0;
      if (!plat::ExchangePeerPid(plat::ExchangeSocketByHandle(own, Call.WParam), owner) || owner != Caller.Pid)
        return 0;
      partnerPid_ = pid;
      partnerWindow_ = static_cast<int32_t>(Call.WParam);
      DoConnect(partnerWindow_, partnerPid_);
      return kExchConnectReply;
    }
    case kExchDisconnect: {
      if (!ReadU32(Call.Data, value) || !fromPartner || static_cast<int32_t>(value) != partnerPid_) return 0;
      // Copied before the reset so that DoDisconnect still receives them; it runs when the partner
      // is already gone.
      const int32_t window = partnerWindow_;
      const int32_t pid = partnerPid_;
      ResetPartner();
      DoDisconnect(window, pid);
      return kExchDisconnectReply;
    }
    case kExchTimeOut:
      if (!ReadU32(Call.Data, value) || !fromPartner) return 0;
      timeOut_ = ClampExchTimeOut(static_cast<int64_t>(value));
      return kExchTimeOutReply;
    case 0:
      if (!fromPartner) return 0;
      return static_cast<uint32_t>(DoCommand(id, static_cast<int32_t>(Call.WParam), Call.Data));
    default:
      return 0;
  }
}

// ---- global access ----

TExchCommFrm* ExchangeForm() { return gExchangeForm; }

// Takes ownership: a different form installed earlier is deleted, and null just removes it.
// Installing the same form again keeps it.
void InstallExchangeForm(TExchCommFrm* Form) {
  if (gExchangeForm && gExchangeForm != Form) {
    TExchCommFrm* old = gExchangeForm;
    // Cleared before the delete, so code running during destruction does not find the dying form.
    gExchangeForm = nullptr;
    delete old;
  }
  gExchangeForm = Form;
  if (!Form) return;
  if (plat::Application() && !plat::Application()->MainForm) plat::Application()->MainForm = Form;
  Form->OpenEndpoint();
}

void FreeExchangeForm() { InstallExchangeForm(nullptr); }

// Number is tried as a process id first, then as a window handle; -1 reuses the present partner
// and raises an exception if there is none.
bool ConnectPartner(int32_t Number, int32_t TimeOut) {
  TExchCommFrm* f = gExchangeForm;
  if (!f) return false;
  f->SetTimeOut(TimeOut);
  bool found = false;
  if (Number != -1) {
    found = f->FindPeerByPid(Number) || f->FindPeerByHandle(Number);
  } else {
    if (f->PartnerPid() == -1) throw plat::Exception("Monologues communications are disabled");
    found = true;
  }
  if (!found) return false;
  // Connect must come first, because the peer accepts a time-out only from its recorded partner.
  return f->SendControl(kExchConnect, static_cast<uint32_t>(getpid())) == static_cast<int32_t>(kExchConnectReply) &&
         f->SendControl(kExchTimeOut, static_cast<uint32_t>(f->TimeOut())) == static_cast<int32_t>(kExchTimeOutReply);
}

void DisconnectPartner(int32_t TimeOut) {
  TExchCommFrm* f = gExchangeForm;
  if (!f) return;
  if (f->PartnerPid() != -1) {
    f->SetTimeOut(TimeOut);
    f->SendControl(kExchDisconnect, static_cast<uint32_t>(getpid()));
  }
  // The form goes even if the peer did not confirm the disconnect.
  FreeExchangeForm();
}

int32_t SendPartnerCommand(uint16_t Id, const std::string& Text) {
  return gExchangeForm ? gExchangeForm->SendCommand(Id, Text) : -1;
}

int32_t RequestPartnerString(uint16_t Id, std::string& Text) {
  Text.clear();
  return gExchangeForm ? gExchangeForm->RequestString(Id, Text) : -1;
}

// Gives the number, or -1 for text that is not plain digits: " 42\r\n" gives 42, "-3" gives -1.
int64_t ParseIdleAnswer(const std::string& Text) {
  size_t a = Text.find_first_not_of(" \t\r\n");
  size_t b = Text.find_last_not_of(" \t\r\n");
  if (a == std::string::npos) return -1;
  const std::string t = Text.substr(a, b - a + 1);
  // Eighteen digits always fit in 64 bits, so stoll cannot overflow.
  if (t.empty() || t.size() > 18 || t.find_first_not_of("0123456789") != std::string::npos) return -1;
  return std::stoll(t);
}

// Polls request 10 until the partner answers 0. A failed or empty request ends the wait at once.
bool WaitPartnerIdle(const TIdleWait& Wait) {
  int32_t nonNumbers = 0;
  for (int32_t tries = 0; tries < Wait.MaxTries; ++tries) {
    std::string text;
    if (RequestPartnerString(10, text) <= 0) return false;
    const int64_t pending = ParseIdleAnswer(text);
    if (pending == 0) return true;
    // The count is not reset by a number in between: with a limit of 2, the answers "x", "5", "y"
    // end the wait at the third.
    if (pending < 0 && ++nonNumbers >= Wait.MaxNonNumbers) return false;
    // No pause after the last try: three tries make two pauses.
    if (tries + 1 >= Wait.MaxTries) break;
    if (plat::Application())
      plat::Application()->Wait(Wait.IntervalMs);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(Wait.IntervalMs));
  }
  return false;
}

}  // namespace app
