#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "steps/failure_reason.h"

namespace velmarin {

// How the closing line of a run of several boards begins: "4 boards: 3 updated".
inline std::string BoardsUpdated(std::size_t total, std::size_t updated) {
  return std::to_string(total) + (total == 1 ? " board: " : " boards: ") + std::to_string(updated) + " updated";
}

// What the closing line adds for updated boards whose pass log or recording
// could not be written: "the pass log was not written for 2, the recording
// for 1".
inline std::string OutputFaultsLine(const std::vector<TFailureReason>& faults) {
  std::size_t log = 0;
  std::size_t recording = 0;
  for (const TFailureReason& fault : faults) {
    if (fault.Code == TReasonCode::LogNotWritten) ++log;
    if (fault.Code == TReasonCode::RecordingNotWritten) ++recording;
  }
  std::string line;
  if (log != 0) line = "the pass log was not written for " + std::to_string(log);
  if (recording != 0) {
    line += line.empty() ? "the recording was not written for " : ", the recording for ";
    line += std::to_string(recording);
  }
  return line;
}

}  // namespace velmarin
