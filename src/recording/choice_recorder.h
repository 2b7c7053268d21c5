#pragma once
#include <cstdint>

#include "run/run_events.h"

namespace velmarin {

class TClock;
class TSessionWriter;

// Writes down what the user chose and answered in a run, beside the requests
// to the boards: each press of Update with its board and steps, and every
// answer. A run killed while a question waits leaves everything up to the
// question in the file.
class TChoiceRecorder final : public TRunObserver {
 public:
  // The times come from the clock under the recording and the event pump:
  // noting a choice is no read of the program's clock, which a replay would
  // have to answer, and runs no events.
  TChoiceRecorder(TSessionWriter& writer, const TClock& clock);
  void Observe(const TRunEvent& event) override;

 private:
  TSessionWriter& writer_;
  const TClock& clock_;
  std::uint64_t start_;
};

}  // namespace velmarin
