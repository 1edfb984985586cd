/*
 * Carries a call between processes of one user as one short connection on a Unix socket: connect,
 * write a frame, read an eight-byte reply, close. On the calling side CallLoop polls that
 * connection together with any descriptors its callbacks add. On the listening side an endpoint
 * accepts connections into pending_, gathers their bytes and hands a whole frame to the handler.
 * TExchangeEndpoint::Call joins both sides, so a handler can call out and be called back before it
 * returns. Endpoint state has no lock, so one endpoint must not be used from two threads at once.
 */
#include "PlatExchange.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>

#include "PlatExceptions.h"

namespace plat {

namespace {

using TClock = std::chrono::steady_clock;

constexpr int kListenBacklog = 16;
// Connections over this count are accepted and closed at once; left in the backlog they would keep
// the listener readable and the poll loops turning.
constexpr size_t kMaxPending = 32;
// A connection must deliver its whole frame within this time.
constexpr int kPendingLifeMs = 5000;
// Calls nested deeper than this no longer serve incoming calls while they wait.
constexpr int kMaxServeDepth = 8;

// Low byte first whatever the host's byte order: kExchangeMagic, 0x48435856, goes out as 56 58 43
// 48.
void PutU32(std::string& S, uint32_t V) {
  for (int i = 0; i < 4; ++i) S.push_back(static_cast<char>((V >> (8 * i)) & 0xFF));
}

// Does not check bounds: the caller must know that At + 4 bytes exist. The cast through uint8_t
// stops a byte such as 0xFF from being sign-extended over the higher bytes.
uint32_t GetU32(const std::string& S, size_t At) {
  uint32_t V = 0;
  for (int i = 0; i < 4; ++i) V |= static_cast<uint32_t>(static_cast<uint8_t>(S[At + i])) << (8 * i);
  return V;
}

// Gives a timeout fit for poll: never negative, since poll would then wait without end, and capped
// to fit an int. Part of a millisecond rounds down to 0.
int RemainingMs(TClock::time_point Deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - TClock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<int64_t>(left, 1 << 30));
}

// A private folder of ours: made with mode 0700 when missing, refused when
// it is a link, someone else's, or open to others.
bool PrivateFolder(const std::string& Path) {
  // An existing entry is no failure yet; the checks below decide. lstat looks at the entry itself,
  // so a link is not followed to its target.
  if (mkdir(Path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (lstat(Path.c_str(), &st) != 0) return false;
  // The mask 077 covers group and others: mode 0700 leaves 0 and passes, 0750 leaves 050 and is
  // refused.
  return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

// The name becomes one path component, so slashes and dots must stay out. The limit of 64 is
// tighter than the 255 bytes a frame may carry.
bool ValidClassName(const std::string& Name) {
  if (Name.empty() || Name.size() > 64) return false;
  return std::all_of(Name.begin(), Name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  });
}

// The ids come from the kernel, not from the frame, so a caller cannot state them itself.
bool PeerCredentials(int Fd, TExchangeCaller& Caller) {
  struct ucred cred {};
  socklen_t len = sizeof cred;
  if (getsockopt(Fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) return false;
  Caller.Pid = cred.pid;
  Caller.Uid = cred.uid;
  return true;
}

bool FillAddress(const std::string& Path, sockaddr_un& Addr) {
  std::memset(&Addr, 0, sizeof Addr);
  Addr.sun_family = AF_UNIX;
  // The path must be shorter than the array, so that one zero from the memset remains as
  // terminator.
  if (Path.empty() || Path.size() >= sizeof Addr.sun_path) return false;
  std::memcpy(Addr.sun_path, Path.data(), Path.size());
  return true;
}

// Connects to a listener of our own user; -1 when there is none.
int ConnectPeer(const std::string& Path) {
  sockaddr_un addr;
  if (!FillAddress(Path, addr)) return -1;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  TExchangeCaller peer;
  // A non-blocking connect on a Unix stream socket succeeds or fails at once, so no poll is needed
  // here; a full backlog also counts as failure.
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || !PeerCredentials(fd, peer) ||
      peer.Uid != geteuid()) {
    close(fd);
    return -1;
  }
  return fd;
}

using TAddFds = std::function<void(std::vector<pollfd>&)>;
using TServe = std::function<void(const std::vector<pollfd>&, size_t From)>;

// Writes Frame to Path and waits for the reply until the deadline; AddFds and
// Serve let the caller serve its own endpoint in the same poll.
bool CallLoop(const std::string& Path, const std::string& Frame, int32_t TimeoutMs, uint32_t& Result,
              const TAddFds& AddFds, const TServe& Serve) {
  // An empty frame is how EncodeExchangeCall reports a refused call; it ends here before any
  // connection is made.
  if (Frame.empty() || Frame.size() > kMaxExchangeFrame) return false;
  const auto deadline = TClock::now() + std::chrono::milliseconds(std::max<int32_t>(TimeoutMs, 0));
  const int fd = ConnectPeer(Path);
  if (fd < 0) return false;
  size_t sent = 0;
  std::string reply;
  bool ok = false;
  for (;;) {
    std::vector<pollfd> fds;
    // Slot 0 is the call's own connection, so Serve starts at 1. The list is rebuilt each round
    // because serving can add or close descriptors.
    fds.push_back({fd, static_cast<short>(sent < Frame.size() ? POLLOUT : POLLIN), 0});
    if (AddFds) AddFds(fds);
    const int wait = RemainingMs(deadline);
    const int n = poll(fds.data(), fds.size(), wait);
    if (n < 0 && errno != EINTR) break;
    if (n > 0 && fds[0].revents) {
      if (sent < Frame.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error; otherwise SIGPIPE could end
        // the process.
        const ssize_t w = send(fd, Frame.data() + sent, Frame.size() - sent, MSG_NOSIGNAL);
        if (w < 0 && errno != EAGAIN && errno != EINTR) break;
        if (w > 0) sent += static_cast<size_t>(w);
      } else {
        char buf[16];
        const ssize_t r = recv(fd, buf, sizeof buf, 0);
        if (r == 0 || (r < 0 && errno != EAGAIN && errno != EINTR)) break;
        if (r > 0) reply.append(buf, static_cast<size_t>(r));
        // The reply may arrive in pieces, so it is judged only at eight bytes. With a wrong magic
        // the call fails and Result keeps its old value.
        if (reply.size() >= 8) {
          ok = GetU32(reply, 0) == kExchangeMagic;
          if (ok) Result = GetU32(reply, 4);
          break;
        }
      }
    }
    // Handlers run inside this call, and the deadline does not interrupt them.
    if (n > 0 && Serve && fds.size() > 1) Serve(fds, 1);
    // Tests the wait computed before the poll, so one last round runs with wait 0. If a handler
    // took 300 ms of a 200 ms timeout, a reply that came meanwhile is still read.
    if (wait == 0) break;
  }
  close(fd);
  return ok;
}

}  // namespace

std::string EncodeExchangeCall(const TExchangeCall& Call) {
  if (Call.ClassName.size() > kMaxExchangeClassName) return {};
  // The 28 fixed bytes are six words before the class name and the data length after it: a name of
  // 5 bytes with 10 bytes of data makes a frame of 43.
  if (kExchangeHeaderBytes + Call.ClassName.size() + Call.Data.size() > kMaxExchangeFrame) return {};
  std::string f;
  f.reserve(kExchangeHeaderBytes + Call.ClassName.size() + Call.Data.size());
  PutU32(f, kExchangeMagic);
  PutU32(f, Call.Msg);
  PutU32(f, Call.WParam);
  PutU32(f, Call.LParam);
  PutU32(f, Call.SenderHandle);
  PutU32(f, static_cast<uint32_t>(Call.ClassName.size()));
  f += Call.ClassName;
  PutU32(f, static_cast<uint32_t>(Call.Data.size()));
  f += Call.Data;
  return f;
}

std::string ExchangeFolder(const std::string& ClassName) {
  if (!ValidClassName(ClassName)) return {};
  std::string base;
  const char* run = getenv("XDG_RUNTIME_DIR");
  if (run && run[0] == '/') {
    struct stat st {};
    // Only the type and owner of the base are tested here; PrivateFolder checks the class folder
    // made inside it.
    if (stat(run, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid()) base = run;
  }
  if (base.empty()) {
    const char* tmp = getenv("TMPDIR");
    // The user id in the name keeps users who share a temporary directory apart.
    base = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/corvane-exchange-" + std::to_string(geteuid());
    if (!PrivateFolder(base)) return {};
  }
  if (base.back() != '/') base += '/';
  const std::string folder = base + ClassName;
  // The result ends in a slash, so callers append a bare file name. Even a mere lookup creates the
  // folder when it is missing.
  return PrivateFolder(folder) ? folder + "/" : std::string();
}

std::string ExchangeSocketByPid(const std::string& ClassName, int64_t Pid) {
  const std::string folder = ExchangeFolder(ClassName);
  if (folder.empty() || Pid <= 0) return {};
  return folder + std::to_string(Pid) + ".sock";
}

std::string ExchangeSocketByHandle(const std::string& ClassName, uint32_t Handle) {
  const std::string folder = ExchangeFolder(ClassName);
  if (folder.empty() || Handle == 0) return {};
  // The prefix keeps the two name spaces apart: handle 42 is h42.sock, process 42 is 42.sock.
  return folder + "h" + std::to_string(Handle) + ".sock";
}

uint32_t ExchangeHandleOfPid(const std::string& ClassName, int64_t Pid) {
  const std::string folder = ExchangeFolder(ClassName);
  if (folder.empty() || Pid <= 0) return 0;
  const std::string target = std::to_string(Pid) + ".sock";
  DIR* dir = opendir(folder.c_str());
  if (!dir) return 0;
  uint32_t found = 0;
  while (dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    // Seven characters are the shortest possible link name: the h, one digit and the five of
    // ".sock".
    if (name.size() < 7 || name[0] != 'h' || name.compare(name.size() - 5, 5, ".sock") != 0) continue;
    char buf[64] = {};
    // readlink adds no terminator, so the length n is used; it fails on anything but a link, which
    // skips that entry.
    const ssize_t n = readlink((folder + name).c_str(), buf, sizeof buf - 1);
    if (n <= 0 || target != std::string(buf, static_cast<size_t>(n))) continue;
    // Takes off the h and the ending: "h42.sock" has 8 characters, so 2 are kept from position 1.
    const std::string digits = name.substr(1, name.size() - 6);
    // At most ten digits keep stoull from throwing, but 4294967296 also has ten, hence the range
    // check after it.
    if (digits.empty() || digits.size() > 10 || digits.find_first_not_of("0123456789") != std::string::npos) continue;
    const uint64_t h = std::stoull(digits);
    if (h == 0 || h > 0xFFFFFFFFu) continue;
    pid_t pid = 0;
    // A stale link of an ended endpoint names a socket nobody listens at.
    if (ExchangePeerPid(folder + name, pid) && pid == Pid) {
      found = static_cast<uint32_t>(h);
      break;
    }
  }
  closedir(dir);
  return found;
}

// Connects and closes without writing; an endpoint at the other end reads the end of the stream
// and drops the connection without running its handler.
bool ExchangePeerPid(const std::string& Path, pid_t& Pid) {
  const int fd = ConnectPeer(Path);
  if (fd < 0) return false;
  TExchangeCaller peer;
  const bool ok = PeerCredentials(fd, peer);
  close(fd);
  if (ok) Pid = peer.Pid;
  return ok;
}

bool ExchangeSend(const std::string& Path, const TExchangeCall& Call, int32_t TimeoutMs, uint32_t& Result) {
  return CallLoop(Path, EncodeExchangeCall(Call), TimeoutMs, Result, nullptr, nullptr);
}

bool ExchangeSendRaw(const std::string& Path, const std::string& Frame, int32_t TimeoutMs, uint32_t& Result) {
  // Not bounded here: tests send over-long frames on purpose.
  const int fd = ConnectPeer(Path);
  if (fd < 0) return false;
  const auto deadline = TClock::now() + std::chrono::milliseconds(std::max<int32_t>(TimeoutMs, 0));
  size_t sent = 0;
  std::string reply;
  bool ok = false;
  for (;;) {
    pollfd p{fd, static_cast<short>(sent < Frame.size() ? POLLOUT : POLLIN), 0};
    const int wait = RemainingMs(deadline);
    const int n = poll(&p, 1, wait);
    if (n < 0 && errno != EINTR) break;
    if (n > 0) {
      // While bytes remain, an event without POLLOUT is an error or hang-up; it goes to recv,
      // which ends the loop on a close.
      if (sent < Frame.size() && (p.revents & POLLOUT)) {
        const ssize_t w = send(fd, Frame.data() + sent, Frame.size() - sent, MSG_NOSIGNAL);
        if (w < 0 && errno != EAGAIN && errno != EINTR) break;
        if (w > 0) sent += static_cast<size_t>(w);
      } else if (p.revents) {
        char buf[16];
        const ssize_t r = recv(fd, buf, sizeof buf, 0);
        if (r == 0 || (r < 0 && errno != EAGAIN && errno != EINTR)) break;
        if (r > 0) reply.append(buf, static_cast<size_t>(r));
        if (reply.size() >= 8) {
          ok = GetU32(reply, 0) == kExchangeMagic;
          if (ok) Result = GetU32(reply, 4);
          break;
        }
      }
    }
    if (wait == 0) break;
  }
  close(fd);
  return ok;
}

// ---- endpoint ----

struct TExchangeEndpoint::TPending {
  // Owned: the destructor closes it, so erasing an entry from pending_ also ends its connection.
  int Fd = -1;
  std::string Buffer;
  TExchangeCaller Caller;
  TClock::time_point Deadline;
  ~TPending() {
    if (Fd >= 0) close(Fd);
  }
};

// The handle link is made last, when the socket already listens, so a caller who finds the handle
// can connect. A throwing constructor never reaches the destructor, so each failure after the
// socket exists closes it by hand.
TExchangeEndpoint::TExchangeEndpoint(const std::string& ClassName, THandler Handler)
    : className_(ClassName), handler_(std::move(Handler)) {
  const std::string folder = ExchangeFolder(ClassName);
  if (folder.empty()) throw Exception("No private exchange folder for " + ClassName);
  path_ = folder + std::to_string(getpid()) + ".sock";
  sockaddr_un addr;
  if (!FillAddress(path_, addr)) throw Exception("Exchange socket path too long: " + path_);
  listenFd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listenFd_ < 0) throw Exception("Cannot create the exchange socket");
  unlink(path_.c_str());  // left behind by an ended process with our id
  // The umask belongs to the whole process, so it is narrowed only around bind, which creates the
  // socket file, and put back at once.
  const mode_t old = umask(077);
  const int bound = bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  umask(old);
  struct stat st {};
  if (bound != 0 || listen(listenFd_, kListenBacklog) != 0 || lstat(path_.c_str(), &st) != 0) {
    close(listenFd_);
    throw Exception("Cannot listen at " + path_);
  }
  inode_ = st.st_ino;
  // Links of ended endpoints name sockets that are gone.
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* e = readdir(dir)) {
      const std::string link = folder + e->d_name;
      struct stat st {};
      // lstat finds the link itself, while stat follows it and fails when the target is gone. A
      // link whose socket file still exists stays.
      if (e->d_name[0] == 'h' && lstat(link.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && stat(link.c_str(), &st) != 0)
        unlink(link.c_str());
    }
    closedir(dir);
  }
  std::random_device rd;
  for (int tries = 0; tries < 64 && handle_ == 0; ++tries) {
    const uint32_t h = static_cast<uint32_t>(rd()) & 0x7FFFFFFF;  // positive as a 32-bit integer
    if (h == 0) continue;
    const std::string link = folder + "h" + std::to_string(h) + ".sock";
    // symlink fails when the name exists, so a handle in use is never taken over and another
    // number is tried. The target is relative, the form ExchangeHandleOfPid compares with.
    if (symlink((std::to_string(getpid()) + ".sock").c_str(), link.c_str()) == 0) {
      handle_ = h;
      linkPath_ = link;
    }
  }
  if (handle_ == 0) {
    close(listenFd_);
    unlink(path_.c_str());
    throw Exception("Cannot publish the exchange handle");
  }
}

TExchangeEndpoint::~TExchangeEndpoint() {
  // No change notice is sent from here, so a TExchangeLoopWatch must be destroyed before its
  // endpoint.
  pending_.clear();
  if (listenFd_ >= 0) close(listenFd_);
  unlink(linkPath_.c_str());
  // The socket file goes only while it is still ours (a later endpoint of
  // this process may have taken the name).
  struct stat st {};
  if (lstat(path_.c_str(), &st) == 0 && st.st_ino == inode_) unlink(path_.c_str());
}

void TExchangeEndpoint::Changed() {
  if (OnWatchChanged) OnWatchChanged();
}

std::vector<int> TExchangeEndpoint::WatchedDescriptors() const {
  std::vector<int> fds{listenFd_};
  for (const auto& p : pending_) fds.push_back(p->Fd);
  return fds;
}

// True means a connection was taken from the queue, even if it was then refused, so the caller's
// loop goes on to the next. On refusal p closes the descriptor.
bool TExchangeEndpoint::Accept() {
  const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) return false;
  auto p = std::make_unique<TPending>();
  p->Fd = fd;
  // Peers of other users are refused without an answer.
  if (!PeerCredentials(fd, p->Caller) || p->Caller.Uid != geteuid() || pending_.size() >= kMaxPending) return true;
  p->Deadline = TClock::now() + std::chrono::milliseconds(kPendingLifeMs);
  pending_.push_back(std::move(p));
  Changed();
  return true;
}

// The target grows as lengths become known: with a 5-byte class name and 10 bytes of data, need is
// 24, then 33, then 43. Nothing beyond the frame is read.
int TExchangeEndpoint::ReadPending(TPending& P) {
  for (;;) {
    size_t need = kExchangeHeaderBytes - 4;  // up to the class length
    if (P.Buffer.size() >= 24) {
      if (GetU32(P.Buffer, 0) != kExchangeMagic) return kDrop;
      const uint32_t classLen = GetU32(P.Buffer, 20);
      if (classLen > kMaxExchangeClassName) return kDrop;
      need = 24 + classLen + 4;
      if (P.Buffer.size() >= need) {
        // Added in 64 bits, so a huge data length cannot wrap around to a small total and pass the
        // limit.
        const uint64_t total = static_cast<uint64_t>(need) + GetU32(P.Buffer, need - 4);
        if (total > kMaxExchangeFrame) return kDrop;
        need = static_cast<size_t>(total);
      }
    }
    if (P.Buffer.size() >= need && P.Buffer.size() >= kExchangeHeaderBytes) return kComplete;
    char buf[65536];
    // At least 1 here, because a full buffer has already returned; a recv of zero bytes would
    // return 0 and look like a hang-up.
    const size_t want = std::min(sizeof buf, need - P.Buffer.size());
    const ssize_t r = recv(P.Fd, buf, want, 0);
    if (r == 0) return kDrop;
    if (r < 0) return errno == EAGAIN || errno == EINTR ? kMore : kDrop;
    P.Buffer.append(buf, static_cast<size_t>(r));
  }
}

// Expects a frame that ReadPending called complete, so the lengths are not checked again. For a
// 5-byte class name the data length is at 29 and the data starts at 33. The connection closes when
// P goes out of scope.
void TExchangeEndpoint::Dispatch(std::unique_ptr<TPending> P) {
  TExchangeCall call;
  const std::string& b = P->Buffer;
  call.Msg = GetU32(b, 4);
  call.WParam = GetU32(b, 8);
  call.LParam = GetU32(b, 12);
  call.SenderHandle = GetU32(b, 16);
  const uint32_t classLen = GetU32(b, 20);
  call.ClassName = b.substr(24, classLen);
  const uint32_t dataLen = GetU32(b, 24 + classLen);
  call.Data = b.substr(28 + classLen, dataLen);
  uint32_t result = 0;
  // An exception must not unwind through CallLoop, which closes its descriptor by hand, or past
  // the depth count in Call. The caller sees 0, the same as a handler that returned 0.
  try {
    if (handler_) result = handler_(call, P->Caller);
  } catch (...) {
    result = 0;
  }
  std::string reply;
  PutU32(reply, kExchangeMagic);
  PutU32(reply, result);
  // Eight bytes fit the empty send buffer of a fresh connection.
  (void)send(P->Fd, reply.data(), reply.size(), MSG_NOSIGNAL);
}

// Nothing wakes up when a deadline passes: expiry takes effect only when Service or a serving Call
// runs this. The caller gets no reply.
void TExchangeEndpoint::DropExpired() {
  const auto now = TClock::now();
  const size_t before = pending_.size();
  pending_.erase(std::remove_if(pending_.begin(), pending_.end(), [&](const auto& p) { return p->Deadline <= now; }),
                 pending_.end());
  if (pending_.size() != before) Changed();
}

void TExchangeEndpoint::ServeReady(const std::vector<pollfd>& Fds, size_t From) {
  for (size_t i = From; i < Fds.size(); ++i) {
    if (!Fds[i].revents) continue;
    if (Fds[i].fd == listenFd_) {
      for (int n = 0; n < 64 && Accept(); ++n) {
      }
      continue;
    }
    // Looked up anew for each entry, because a handler run earlier in this loop may have served or
    // added connections. If a descriptor number was reused meanwhile, the read finds nothing and
    // returns kMore.
    auto it = std::find_if(pending_.begin(), pending_.end(), [&](const auto& p) { return p->Fd == Fds[i].fd; });
    if (it == pending_.end()) continue;
    TPending& p = **it;
    const int state = ReadPending(p);
    if (state == kMore) continue;
    // Reading stops only at a whole frame or a fault; the connection leaves
    // the list before its handler runs, so nested service never sees it.
    std::unique_ptr<TPending> taken = std::move(*it);
    // The slot is null after the move and must go before anything walks the list.
    pending_.erase(it);
    // Sent while taken still holds the descriptor open, so a watcher lets go of it before its
    // number can be reused.
    Changed();
    if (state == kComplete) Dispatch(std::move(taken));
  }
}

// Only the first poll waits. The later rounds are needed because a connection is accepted in one
// and read in another; 64 rounds bound the stay under a steady stream of callers.
void TExchangeEndpoint::Service(int32_t WaitMs) {
  DropExpired();
  int wait = std::max<int32_t>(WaitMs, 0);
  for (int round = 0; round < 64; ++round) {
    std::vector<pollfd> fds;
    for (int fd : WatchedDescriptors()) fds.push_back({fd, POLLIN, 0});
    const int n = poll(fds.data(), fds.size(), wait);
    if (n <= 0) return;
    ServeReady(fds, 0);
    wait = 0;
  }
}

bool TExchangeEndpoint::Call(const std::string& Path, const TExchangeCall& C, int32_t TimeoutMs, uint32_t& Result) {
  // Counts calls nested through handlers. The ninth level adds no descriptors and only waits for
  // its own reply.
  ++depth_;
  const bool serve = depth_ <= kMaxServeDepth;
  const bool ok = CallLoop(
      Path, EncodeExchangeCall(C), TimeoutMs, Result,
      [&](std::vector<pollfd>& fds) {
        if (!serve) return;
        DropExpired();
        for (int fd : WatchedDescriptors()) fds.push_back({fd, POLLIN, 0});
      },
      [&](const std::vector<pollfd>& fds, size_t from) {
        if (serve) ServeReady(fds, from);
      });
  --depth_;
  return ok;
}

}  // namespace plat
