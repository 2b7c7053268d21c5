#include "platform/system/stop_request.h"

namespace velmarin {

void TStopRequest::Request() {
  requested_.store(true);
  // Said once: a second Ctrl-C changes nothing, and says nothing new.
  if (!said_.exchange(true) && onFirstRequest_) onFirstRequest_();
}

}  // namespace velmarin
