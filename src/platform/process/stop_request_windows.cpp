// Windows calls a console control handler on a thread of its own for Ctrl-C,
// Ctrl-Break and the closing of the console window. A parent process passes a
// stop on through an event named after this process.
#include <windows.h>

#include <atomic>
#include <string>
#include <thread>

#include "platform/process/stop_request.h"

namespace velmarin {
namespace {

std::wstring StopEventName(unsigned long processId) {
  return L"Local\\velmarin-update-stop-" + std::to_wstring(processId);
}

// The handler gets no argument for its owner: the event it sets is kept here
// for as long as a stop request watches, and is all the handler touches.
std::atomic<HANDLE> watchedStopEvent{nullptr};

BOOL WINAPI OnConsoleControl(DWORD type) {
  const HANDLE stop = watchedStopEvent.load();
  if (stop == nullptr) return FALSE;
  SetEvent(stop);
  if (type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT) {
    // Windows ends the process as soon as this returns, and at the latest a
    // few seconds after the console was closed: until then the board being
    // written goes on, and a run that ends first ends as it should.
    Sleep(INFINITE);
  }
  return TRUE;
}

}  // namespace

class TStopRequest::TWatch {
 public:
  TWatch(TStopRequest& owner, HANDLE stop, HANDLE wake) : stop_(stop), wake_(wake) {
    watchedStopEvent.store(stop_);
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
    thread_ = std::thread([this, &owner] {
      const HANDLE events[2] = {stop_, wake_};
      if (WaitForMultipleObjects(2, events, FALSE, INFINITE) == WAIT_OBJECT_0) owner.Request();
    });
  }
  ~TWatch() {
    SetEvent(wake_);
    thread_.join();
    watchedStopEvent.store(nullptr);
    // A later request of this process (a test makes several) starts unasked.
    ResetEvent(stop_);
    CloseHandle(stop_);
    CloseHandle(wake_);
  }

 private:
  HANDLE stop_;
  HANDLE wake_;
  std::thread thread_;
};

TStopRequest::TStopRequest(std::function<void()> onFirstRequest) : onFirstRequest_(std::move(onFirstRequest)) {
  const HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, StopEventName(GetCurrentProcessId()).c_str());
  const HANDLE wake = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (stop == nullptr || wake == nullptr) {
    if (stop != nullptr) CloseHandle(stop);
    if (wake != nullptr) CloseHandle(wake);
    return;
  }
  watch_ = std::make_unique<TWatch>(*this, stop, wake);
}

TStopRequest::~TStopRequest() = default;

bool RequestStopOf(long processId) {
  const HANDLE stop = OpenEventW(EVENT_MODIFY_STATE, FALSE, StopEventName(static_cast<unsigned long>(processId)).c_str());
  if (stop == nullptr) return false;
  const bool set = SetEvent(stop) != 0;
  CloseHandle(stop);
  return set;
}

}  // namespace velmarin
