/*
 * Answers a device watch by updating the bus from the folder before listing it.
 */
#include "sim/files/board_folder_watch.h"

#include "platform/devices/guid.h"

namespace velmarin::sim {

bool TBoardFolderWatch::Present(std::vector<std::string>& paths) {
  folder_.Follow();
  return bus_.ListInterfacePaths(kUsbDeviceInterfaceClass, paths);
}

}  // namespace velmarin::sim
