#pragma once
#include <string>
#include <vector>

#include "platform/plugging/device_watch.h"
#include "sim/files/board_folder.h"
#include "sim/bus/virtual_bus.h"

namespace velmarin::sim {

// The board folder of --simulate-dir as a bus that boards are plugged into
// and pulled out of: each look at the folder brings the bus in step with its
// files (a file that appears is a board plugged in, one that goes its board
// pulled out), then lists the bus.
class TBoardFolderWatch final : public TDeviceWatch {
 public:
  TBoardFolderWatch(TBoardFolder& folder, TVirtualBus& bus) : folder_(folder), bus_(bus) {}

  bool Present(std::vector<std::string>& paths) override;

 private:
  TBoardFolder& folder_;
  TVirtualBus& bus_;
};

}  // namespace velmarin::sim
