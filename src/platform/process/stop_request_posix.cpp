// The stop signals are taken from a signal descriptor by a thread of their
// own: no signal handler runs, so nothing of the program is touched at the
// moment the signal comes.
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "platform/process/stop_request.h"

namespace velmarin {

class TStopRequest::TWatch {
 public:
  TWatch(TStopRequest& owner, int signals, int wake) : signals_(signals), wake_(wake) {
    thread_ = std::thread([this, &owner] { Follow(owner); });
  }
  ~TWatch() {
    const std::uint64_t one = 1;
    while (write(wake_, &one, sizeof one) < 0 && errno == EINTR) {
    }
    thread_.join();
    // Signals that came after the request are spent here, so that a later
    // stop request of this process starts unasked.
    for (signalfd_siginfo spent{}; read(signals_, &spent, sizeof spent) > 0;) {
    }
    close(signals_);
    close(wake_);
    // The signals stay blocked: taken the old way now, one that is still on
    // its way would end the program at its very end with the wrong status.
  }

 private:
  void Follow(TStopRequest& owner) {
    for (;;) {
      pollfd watched[2] = {{signals_, POLLIN, 0}, {wake_, POLLIN, 0}};
      if (poll(watched, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (watched[1].revents != 0) return;
      signalfd_siginfo signal{};
      if (read(signals_, &signal, sizeof signal) == static_cast<ssize_t>(sizeof signal)) owner.Request();
    }
  }

  int signals_;
  int wake_;
  std::thread thread_;
};

TStopRequest::TStopRequest(std::function<void()> onFirstRequest) : onFirstRequest_(std::move(onFirstRequest)) {
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGHUP);
  // Blocked in this thread before any other exists, so every later thread
  // inherits the block and the signals wait for the descriptor.
  if (pthread_sigmask(SIG_BLOCK, &stops, nullptr) != 0) return;
  const int signals = signalfd(-1, &stops, SFD_CLOEXEC | SFD_NONBLOCK);
  const int wake = eventfd(0, EFD_CLOEXEC);
  if (signals < 0 || wake < 0) {
    if (signals >= 0) close(signals);
    if (wake >= 0) close(wake);
    pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
    return;
  }
  watch_ = std::make_unique<TWatch>(*this, signals, wake);
}

TStopRequest::~TStopRequest() = default;

bool RequestStopOf(long processId) {
  return processId > 0 && kill(static_cast<pid_t>(processId), SIGTERM) == 0;
}

}  // namespace velmarin
