// Serves an exchange endpoint from the Qt event loop: one socket notifier per
// watched descriptor, kept in step with the endpoint's set, and a slow timer
// that drops connections that never deliver their frame.
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <map>

#include "PlatExchange.h"

namespace plat {

struct TExchangeLoopWatch::Impl {
  TExchangeEndpoint& Endpoint;
  std::map<int, QSocketNotifier*> Notifiers;
  QTimer Sweep;

  explicit Impl(TExchangeEndpoint& E) : Endpoint(E) {
    Sweep.setInterval(1000);
    QObject::connect(&Sweep, &QTimer::timeout, [this] { Endpoint.Service(0); });
    Sweep.start();
    Sync();
  }

  ~Impl() {
    for (auto& [fd, n] : Notifiers) delete n;
  }

  void Sync() {
    const std::vector<int> fds = Endpoint.WatchedDescriptors();
    for (auto it = Notifiers.begin(); it != Notifiers.end();) {
      if (std::find(fds.begin(), fds.end(), it->first) == fds.end()) {
        // It may be the notifier whose signal is running now.
        it->second->setEnabled(false);
        it->second->deleteLater();
        it = Notifiers.erase(it);
      } else {
        ++it;
      }
    }
    for (int fd : fds) {
      if (Notifiers.count(fd)) continue;
      auto* n = new QSocketNotifier(fd, QSocketNotifier::Read);
      QObject::connect(n, &QSocketNotifier::activated, [this] { Endpoint.Service(0); });
      Notifiers[fd] = n;
    }
  }
};

TExchangeLoopWatch::TExchangeLoopWatch(TExchangeEndpoint& Endpoint) : impl_(std::make_unique<Impl>(Endpoint)) {
  Endpoint.OnWatchChanged = [this] { impl_->Sync(); };
}

TExchangeLoopWatch::~TExchangeLoopWatch() {
  impl_->Endpoint.OnWatchChanged = nullptr;
}

}  // namespace plat
