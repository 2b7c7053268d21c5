#include "platform/process/stop_request.h"

namespace velmarin {

void TStopRequest::Request() {
  // Said once: a second Ctrl-C changes nothing, and says nothing new. Said
  // before the request counts, so that the line comes before anything the
  // program prints on seeing it (a summary that ends the output).
  if (!said_.exchange(true) && onFirstRequest_) onFirstRequest_();
  requested_.store(true);
}

}  // namespace velmarin
