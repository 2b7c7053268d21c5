#pragma once
#include <string>

namespace velmarin::test {

// A command line run as the command of velmarin-usb-emulator: with the
// emulator's virtual boards on an emulated USB bus, reached through libusb
// as real boards are, and without a display, as on a machine that has none.
// The including program defines VELMARIN_EMULATOR.
inline std::string OnEmulatedBus(const std::string& emulatorOptions, const std::string& command) {
  return std::string("env -u QT_QPA_PLATFORM -u DISPLAY -u WAYLAND_DISPLAY '") + VELMARIN_EMULATOR + "' " +
         emulatorOptions + " -- " + command;
}

}  // namespace velmarin::test
