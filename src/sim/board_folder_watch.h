#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/debug/debug_sink.h"
#include "platform/plugging/device_watch.h"
#include "sim/board_files.h"
#include "sim/virtual_bus.h"

namespace velmarin::sim {

// The board folder of --simulate-dir as a bus that boards are plugged into
// and pulled out of: a board file that appears is a board plugged in (powered
// up from its EEPROM, at the place its file names), a file that goes is its
// board pulled out. Each look at the folder brings the bus in step, then
// lists it. A file that cannot be read yet (still being copied in) is tried
// again at the next look; one naming a place that already has a board is
// passed over.
class TBoardFolderWatch final : public TDeviceWatch {
 public:
  // The boards on the bus now are those of the folder's files board0,
  // board1, ... in their order (as the folder was opened or made); opened
  // tells what each of those files held then.
  TBoardFolderWatch(std::string folder, TVirtualBus& bus, TDebugSink& debug,
                    const TBoardFolderContents& opened);

  bool Present(std::vector<std::string>& paths) override;

  // Keeps each board that is still plugged in and changed since its file was
  // read in its own file (another program may be working on the others); a
  // board whose file was taken away is not written back.
  std::string Save(const std::vector<std::string>& places = {});

 private:
  void Follow();

  std::string folder_;
  TVirtualBus& bus_;
  TDebugSink& debug_;
  std::map<std::string, std::string> boards_;  // file name -> the name (place) of its board on the bus
  std::map<std::string, std::uint64_t> read_;   // file name -> what it held when read
  std::map<std::string, std::string> unread_;  // file name -> why it could not be read, said once
};

}  // namespace velmarin::sim
