#pragma once
#include <atomic>
#include <functional>
#include <memory>

namespace velmarin {

// A request to end a run once the boards being written are finished: a board
// whose pass has begun is never cut short by anything the program can catch,
// since a board half written does not start again. The program entry owns
// one for the whole program; the runs ask it between board passes.
//
// While it exists it takes the stop signals of the system as requests instead
// of ending the program: on Linux Ctrl-C (SIGINT), a closed terminal (SIGHUP)
// and SIGTERM; on Windows Ctrl-C, Ctrl-Break and the console window being
// closed (the process is then kept alive for as long as Windows allows), and
// a request passed on by a parent process (RequestStopOf). A second request
// changes nothing. Only SIGKILL or a power cut can still cut a pass short.
//
// On Linux it must be made before the program starts any thread, so that no
// thread takes the signals the old way.
class TStopRequest {
 public:
  // onFirstRequest is called once, on a thread of the request's own, the
  // moment the first request arrives (the program says there what happens).
  explicit TStopRequest(std::function<void()> onFirstRequest = {});
  ~TStopRequest();
  TStopRequest(const TStopRequest&) = delete;
  TStopRequest& operator=(const TStopRequest&) = delete;

  // Whether a stop was requested.
  bool Requested() const { return requested_.load(); }
  // A request made by the program itself (or a test), as a signal makes one.
  void Request();
  // False when the system's stop signals could not be taken over: they then
  // end the program as before.
  bool Watching() const { return watch_ != nullptr; }

  // The per-platform part: how the system's signals reach Request().
  class TWatch;

 private:
  std::atomic<bool> requested_{false};
  std::atomic<bool> said_{false};
  std::function<void()> onFirstRequest_;
  std::unique_ptr<TWatch> watch_;
};

// Passes a stop on to another run of this program, which takes it as its own
// TStopRequest takes a signal. False when it could not be passed on.
bool RequestStopOf(long processId);

}  // namespace velmarin
