// Window messages between processes (the partner exchange) over Unix domain
// sockets.
//
// An endpoint listens at <folder>/<pid>.sock and publishes a random non-zero
// 32-bit handle as the link <folder>/h<handle>.sock, where <folder> is
// $XDG_RUNTIME_DIR/<class name>/ (or a per-user folder under the temporary
// directory), private to the user (mode 0700). A call is one connection: the
// caller writes one frame, the callee answers with one reply and closes.
//
//   call  = u32 magic, u32 msg, u32 wParam, u32 lParam, u32 senderHandle,
//           u32 classLen, class bytes, u32 cbData, data      (little-endian)
//   reply = u32 magic, u32 result
//
// Only peers of our own user are served or called (SO_PEERCRED), a frame is
// at most kMaxExchangeFrame bytes, and while a call waits for its reply the
// caller keeps serving calls made to its own endpoint, so a peer can call
// back during the call (as a sent window message is delivered while
// SendMessageTimeout waits).
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace plat {

constexpr uint32_t kExchangeMagic = 0x48435856;  // "VXCH"
constexpr size_t kMaxExchangeFrame = 1u << 20;
constexpr size_t kExchangeHeaderBytes = 28;  // the fixed words of a call
constexpr size_t kMaxExchangeClassName = 255;
// The most data bytes one call can carry.
constexpr size_t kMaxExchangeData = kMaxExchangeFrame - kExchangeHeaderBytes - kMaxExchangeClassName;

struct TExchangeCall {
  uint32_t Msg = 0;
  uint32_t WParam = 0;
  uint32_t LParam = 0;
  uint32_t SenderHandle = 0;
  std::string ClassName;
  std::string Data;
};

// Who made a call, as the kernel reports the connection's peer.
struct TExchangeCaller {
  pid_t Pid = 0;
  uid_t Uid = 0;
};

// The frame of a call; empty when a field is over its bound.
std::string EncodeExchangeCall(const TExchangeCall& Call);

// The folder of the endpoints of ClassName, made private to the user when
// missing. Empty when no such folder can be made or the existing one is not
// a directory of ours with mode 0700.
std::string ExchangeFolder(const std::string& ClassName);
std::string ExchangeSocketByPid(const std::string& ClassName, int64_t Pid);
std::string ExchangeSocketByHandle(const std::string& ClassName, uint32_t Handle);

// The published handle of the endpoint of process Pid (0: none), found by
// the handle links that name its socket.
uint32_t ExchangeHandleOfPid(const std::string& ClassName, int64_t Pid);

// Connects to the socket at Path and gives the process id of its listener;
// false when none listens there or it is not of our user.
bool ExchangePeerPid(const std::string& Path, pid_t& Pid);

// A one-shot call without an endpoint of our own: nothing is served while it
// waits. True with Result when the reply came within TimeoutMs.
bool ExchangeSend(const std::string& Path, const TExchangeCall& Call, int32_t TimeoutMs, uint32_t& Result);
// Sends raw bytes as a call (tests of malformed frames); same result rules.
bool ExchangeSendRaw(const std::string& Path, const std::string& Frame, int32_t TimeoutMs, uint32_t& Result);

class TExchangeEndpoint {
 public:
  using THandler = std::function<uint32_t(const TExchangeCall& Call, const TExchangeCaller& Caller)>;

  // Listens for ClassName; throws plat::Exception when the socket cannot be
  // made. The handler answers each call; it may make calls of its own.
  TExchangeEndpoint(const std::string& ClassName, THandler Handler);
  ~TExchangeEndpoint();
  TExchangeEndpoint(const TExchangeEndpoint&) = delete;
  TExchangeEndpoint& operator=(const TExchangeEndpoint&) = delete;

  uint32_t Handle() const { return handle_; }
  const std::string& SocketPath() const { return path_; }

  // Accepts and answers calls: waits up to WaitMs for the first, then
  // serves whatever else is ready.
  void Service(int32_t WaitMs);
  // Calls the endpoint at Path and serves our own calls while it waits.
  // True with Result when the reply came within TimeoutMs.
  bool Call(const std::string& Path, const TExchangeCall& Call, int32_t TimeoutMs, uint32_t& Result);

  // Descriptors an event loop watches for reading (then calls Service(0)),
  // and the notice that this set changed.
  std::vector<int> WatchedDescriptors() const;
  std::function<void()> OnWatchChanged;

 private:
  struct TPending;
  bool Accept();
  // Reads what is there: more to come, a fault (drop), or a whole frame.
  enum { kMore, kDrop, kComplete };
  int ReadPending(TPending& P);
  void Dispatch(std::unique_ptr<TPending> P);
  void DropExpired();
  void Changed();
  void ServeReady(const std::vector<pollfd>& Fds, size_t From);

  std::string className_;
  std::string path_;
  std::string linkPath_;
  uint32_t handle_ = 0;
  ino_t inode_ = 0;
  int listenFd_ = -1;
  THandler handler_;
  std::vector<std::unique_ptr<TPending>> pending_;
  int depth_ = 0;
};

// Keeps an endpoint served by the Qt event loop while nothing waits on it
// (window layer; defined in corvane_platform_ui).
class TExchangeLoopWatch {
 public:
  explicit TExchangeLoopWatch(TExchangeEndpoint& Endpoint);
  ~TExchangeLoopWatch();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace plat
