#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "platform/devices/device_backend.h"
#include "platform/devices/guid.h"
#include "platform/platform.h"

namespace velmarin {

// Kinds of device an interface path can name.
inline constexpr std::int32_t kKindPciBoard = 1;
inline constexpr std::int32_t kKindUsbBoard1801 = 2;
inline constexpr std::int32_t kKindUsbBoard1802 = 3;
inline constexpr std::int32_t kKindBareController = 100;  // EZ-USB controller still without firmware

// The device interface class under which the board driver publishes its devices.
inline constexpr TGuid kBoardInterfaceClass = kUsbDeviceInterfaceClass;

inline constexpr std::size_t kDevicePathBytes = 264;
inline constexpr std::size_t kIdentLength = 20;
// How long an open of a pinned board that another program has open is tried
// again, and how often.
inline constexpr std::uint32_t kHeldPlaceWaitMs = 2000;
inline constexpr std::uint32_t kHeldPlaceRetryMs = 50;
// Effective driver version while an adapter is open: 6.2.17.
inline constexpr std::uint32_t kEffectiveDriverVersion = 0x060211;

// Decides the kind of an interface path against the path table. rowMatched tells
// whether the ids of any row were found (the path is then remembered even when
// the wanted kind does not accept it). Returns the accepted kind or 0.
std::int32_t ClassifyInterfacePath(const std::string& path, std::int32_t wantedKind, bool& rowMatched);

// Where a device is plugged in, as its interface path names it: the instance
// part between the ids and the interface class ("1-4.2" for the USB port chain
// 4.2 on bus 1). A board keeps its place when it re-enumerates with other ids
// after the loader. Empty for a path without one (a driver name).
std::string DevicePlace(const std::string& path);

class TAdapter {
 public:
  explicit TAdapter(TPlatform& platform);
  virtual ~TAdapter() = default;
  TAdapter(const TAdapter&) = delete;
  TAdapter& operator=(const TAdapter&) = delete;

  virtual void ResetState() = 0;

  // Zero-terminated copy of the device path last tried. A longer path is cut to
  // fit; the device itself is opened by its full path.
  std::array<char, kDevicePathBytes> DevicePath{};
  std::int32_t DeviceKind = 0;
  DeviceHandle Handle = kNoDevice;
  std::int32_t OpenCount = 0;
  std::int32_t BoardIndex = 0;
  TGuid InterfaceGuid = kBoardInterfaceClass;

  std::string DevicePathText() const;
  void SetDevicePath(const std::string& path);
  TPlatform& Platform() const { return platform_; }

 protected:
  TPlatform& platform_;
};

class TUSBAdapter final : public TAdapter {
 public:
  explicit TUSBAdapter(TPlatform& platform);

  void ResetState() override;

  std::array<char, kIdentLength> Ident{};
  std::uint32_t DriverVersion = 0;
  std::uint32_t ReportedDriverVersion = 0;
  std::uint32_t FirmwareVersion = 0;
  std::int32_t Protocol = 0;
  std::uint32_t DeviceFlags = 0;
  bool Identified = false;
  // A reply read was refused while the adapter stayed open: the board may
  // still hold that reply, and the next command would read it as its own.
  // The channel drains the reply pipe before the next command.
  bool RepliesOutOfStep = false;
  // When set, only the device at this place opens for this adapter, whatever
  // its position in the list: a run keeps working on the board it prepared,
  // and no other board moves into its index while it re-enumerates.
  std::string Place;
  // Why the last search found no device to open: the error of the last open
  // that was tried (32: held by another program), 0 when none was tried.
  std::uint32_t LastOpenError = 0;
  // When set (and no Place is), an index counts every device of the wanted
  // kind in the list, whether it opens or not: the device at that position
  // is opened, or none, and one held by another program is left where it is
  // (the scan lists each board under one index). When not set, an index
  // counts only the devices that open.
  bool CountsEveryDevice = false;
  // The error of the request that dropped the device since it was last
  // opened (121: it did not answer within the bound), 0 while none did: a
  // device dropped while it was being opened was there, and opened.
  std::uint32_t DropError = 0;

  // 0 when open (newly or one more nested open), 6 when no matching device was found.
  std::int32_t OpenDevice(std::int32_t boardIndex, std::int32_t wantedKind);
  // Releases one open; the device closes with the last one. Always 0.
  std::int32_t CloseDevice();
  // Closes the device at once, whatever the open count, and keeps the last
  // request's error as DropError. Always 0.
  std::int32_t DropDevice();
  bool IsOpen() const { return Handle != kNoDevice && OpenCount > 0; }

  // Opens the n-th openable device of the wanted kind (with CountsEveryDevice:
  // the n-th device; with a Place: the device at that place), or returns
  // kNoDevice.
  DeviceHandle FindDevice(const TGuid& interfaceClass, std::int32_t n, std::int32_t wantedKind);
  // Asks the driver and the controller firmware for their versions.
  void DetectProtocol();

  std::string GetIdent() const;
  void SetIdent(const std::string& text);
  void SetIdentified(bool flag) { Identified = flag; }
};

}  // namespace velmarin
