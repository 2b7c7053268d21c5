#include "platform/process/closed_output.h"

#include <csignal>

namespace velmarin {

void KeepRunningWhenOutputCloses() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
}

}  // namespace velmarin
