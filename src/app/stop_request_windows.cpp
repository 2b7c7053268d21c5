#include <windows.h>

#include <csignal>

#include "app/stop_request.h"

namespace velmarin {
namespace {

volatile std::sig_atomic_t stopAsked = 0;

// Ctrl-C, Ctrl-Break and the console window closing: the program stops at
// its next look (Windows gives a closing console a few seconds for that).
BOOL WINAPI AskStop(DWORD) {
  stopAsked = 1;
  return TRUE;
}

}  // namespace

TStopRequest::TStopRequest() {
  stopAsked = 0;
  SetConsoleCtrlHandler(AskStop, TRUE);
}

TStopRequest::~TStopRequest() { SetConsoleCtrlHandler(AskStop, FALSE); }

bool TStopRequest::Requested() const { return stopAsked != 0; }

}  // namespace velmarin
