#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/debug/debug_sink.h"
#include "platform/devices/device_backend.h"

namespace velmarin {

// The backend that reaches real boards on this machine, as the build chose it
// for the platform.
struct TMachineDevices {
  std::unique_ptr<TDeviceBackend> Backend;
  // Empty when boards can be reached; else one line for the log saying why not.
  std::string Problem;
  // When a scan found no board: what stands in the way on this machine (the
  // board driver missing, no permission to open the boards), as one line for
  // the log and the console; or that no board is plugged in; empty when boards
  // are there and each one's own line says why it is not in the list.
  std::function<std::string()> ExplainNoBoards;
};

// The words for what keeps boards from being found.
inline constexpr const char* kNoBoardDriverText =
    "no board driver installed: install the Velmarin USB board driver (it comes with the board, "
    "and Velmarin support sends it on request), then plug the board in";
inline constexpr const char* kNoPermissionText =
    "no permission to open the boards: install the udev rule 60-velmarin-update.rules (the package puts "
    "it into /usr/lib/udev/rules.d), then plug the boards in again";
inline constexpr const char* kNoBoardPluggedText = "no board plugged in";
// The list of devices could not be read at all: nothing is known of the
// driver or the boards, so neither is blamed. The error number follows.
inline constexpr const char* kDeviceListUnreadableText = "the device list could not be read";

// What the machine's list of every board interface (present or not) tells
// of the board driver.
enum class TBoardDriver {
  Installed,
  Missing,
  // The list could not be read: whether the driver is there is not known.
  Unknown,
};

TMachineDevices OpenMachineDevices(TDebugSink& debug);

// Why a scan found no board: the board driver missing (when the platform
// needs one and has none), no board on the bus, boards on it that this user
// may not open, or a device list that could not be read (with the error
// number listError, or the devices' own last error). Empty when boards are
// there and each one's own line says why it is not in the list. Opens only
// the boards it lists, and closes them.
std::string NoBoardsReason(TDeviceBackend& devices, TBoardDriver driver, std::uint32_t listError = 0);

}  // namespace velmarin
