#include <csignal>

#include "app/stop_request.h"

namespace velmarin {
namespace {

// What a signal handler may touch: a flag of this type, and nothing else.
volatile std::sig_atomic_t stopAsked = 0;

void AskStop(int) { stopAsked = 1; }

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction before[3];

}  // namespace

TStopRequest::TStopRequest() {
  stopAsked = 0;
  struct sigaction action {};
  action.sa_handler = AskStop;
  sigemptyset(&action.sa_mask);
  for (int i = 0; i < 3; ++i) sigaction(kStopSignals[i], &action, &before[i]);
}

TStopRequest::~TStopRequest() {
  for (int i = 0; i < 3; ++i) sigaction(kStopSignals[i], &before[i], nullptr);
}

bool TStopRequest::Requested() const { return stopAsked != 0; }

}  // namespace velmarin
