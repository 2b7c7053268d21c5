#pragma once
#include <cstdint>
#include <memory>
#include <string>

namespace velmarin {

// A hold on one numbered thing in a folder (a board of a board folder) that
// every run of the program on this machine respects: while one run has it,
// no other gets it. It ends when let go or with the process however it ends,
// and it puts nothing into the folder, so a killed run leaves nothing behind.
class TFolderHold {
 public:
  virtual ~TFolderHold() = default;
};

enum class THoldResult { Held, HeldElsewhere, Failed };

// Takes the hold on `number` in `folder` without waiting. Each hold is a hold
// of its own, also within one process.
std::unique_ptr<TFolderHold> HoldInFolder(const std::string& folder, std::uint32_t number, THoldResult& result);

}  // namespace velmarin
