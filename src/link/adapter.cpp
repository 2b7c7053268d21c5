#include "link/adapter.h"

#include "platform/devices/win_errors.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "link/request_channel.h"
#include "link/status_codes.h"

namespace velmarin {
namespace {

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

bool HasIds(const std::string& path, const char* vidPid, const char* venDev) {
  return Contains(path, vidPid) || Contains(path, venDev);
}

}  // namespace

// The bus part of the path is tested first, so the same 1801 ids mean kind 1 under pci# and kind 2
// under usb#. The caller's rowMatched is cleared at once and set only when some row's ids were
// found.
std::int32_t ClassifyInterfacePath(const std::string& path, std::int32_t wantedKind, bool& rowMatched) {
  rowMatched = false;
  std::int32_t row = 0;
  if (Contains(path, "\\?\\pci#")) {
    if (HasIds(path, "vid_6e2d&pid_1801", "ven_6e2d&dev_1801")) row = kKindPciBoard;
  } else if (Contains(path, "\\?\\usb#")) {
    if (HasIds(path, "vid_6e2d&pid_1801", "ven_6e2d&dev_1801")) {
      row = kKindUsbBoard1801;
    } else if (HasIds(path, "vid_6e2d&pid_1802", "ven_6e2d&dev_1802")) {
      row = kKindUsbBoard1802;
    } else if (HasIds(path, "vid_04b4&pid_8613", "ven_04b4&dev_8613") ||
               HasIds(path, "vid_0547&pid_2131", "ven_0547&dev_2131")) {
      row = kKindBareController;
    }
  }
  if (row == 0) return 0;
  rowMatched = true;
  // A bare controller passes for either USB kind, since it carries no ids of its own board yet;
  // every other row needs the exact kind. With bare-controller ids, wantedKind 2 returns 100,
  // while wantedKind 1 returns 0 with rowMatched still true.
  const bool accepted = row == kKindBareController ? (wantedKind == 2 || wantedKind == 3) : wantedKind == row;
  return accepted ? row : 0;
}

std::string DevicePlace(const std::string& path) {
  const std::size_t ids = path.find('#');
  if (ids == std::string::npos) return {};
  const std::size_t begin = path.find('#', ids + 1);
  if (begin == std::string::npos) return {};
  const std::size_t end = path.find('#', begin + 1);
  if (end == std::string::npos) return {};
  std::string place = path.substr(begin + 1, end - begin - 1);
  // Windows does not keep the case of a path's letters from one listing to the next.
  std::transform(place.begin(), place.end(), place.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return place;
}

TAdapter::TAdapter(TPlatform& platform) : platform_(platform) {}

std::string TAdapter::DevicePathText() const {
  const auto end = std::find(DevicePath.begin(), DevicePath.end(), '\0');
  return std::string(DevicePath.begin(), end);
}

// Copies at most 263 characters so that the terminator always fits. Bytes of an earlier, longer
// path may remain behind it, which is why DevicePathText stops at the first zero.
void TAdapter::SetDevicePath(const std::string& path) {
  const std::size_t length = std::min(path.size(), DevicePath.size() - 1);
  std::memcpy(DevicePath.data(), path.data(), length);
  DevicePath[length] = '\0';
}

TUSBAdapter::TUSBAdapter(TPlatform& platform) : TAdapter(platform) { ResetState(); }

void TUSBAdapter::ResetState() {
  Handle = kNoDevice;
  OpenCount = 0;
  BoardIndex = 0;
  DriverVersion = 0;
  ReportedDriverVersion = 0;
  DeviceFlags = 0;
  Identified = false;
  RepliesOutOfStep = false;
  Ident.fill('\0');
}

DeviceHandle TUSBAdapter::FindDevice(const TGuid& interfaceClass, std::int32_t n, std::int32_t wantedKind) {
  TDeviceBackend& devices = platform_.Devices;
  std::vector<std::string> paths;
  if (!devices.ListInterfacePaths(interfaceClass, paths)) return kNoDevice;

  const bool everyDevice = CountsEveryDevice && Place.empty();
  std::int32_t match = 0;     // the devices before this one that opened
  std::int32_t position = 0;  // the devices of the wanted kind before this one
  LastOpenError = 0;
  for (const std::string& path : paths) {
    if (!Place.empty() && DevicePlace(path) != Place) continue;
    bool rowMatched = false;
    const std::int32_t state = ClassifyInterfacePath(path, wantedKind, rowMatched);
    if (rowMatched) SetDevicePath(path);
    if (state == 0) continue;

    std::uint32_t error = 0;
    DeviceHandle handle = devices.Open(path, error);
    // A fallback name stands for a board by its number, not by its place: a
    // board pinned to its place is opened by its place or not at all. Where
    // every device counts, a board another program holds is not looked for
    // under its number either: it is held under every name, and the number
    // may name another board.
    const bool heldElsewhere = handle == kNoDevice && error == kErrorSharingViolation;
    if (handle == kNoDevice && Place.empty() && !(everyDevice && heldElsewhere) &&
        (state == kKindUsbBoard1801 || state == kKindUsbBoard1802)) {
      const std::int32_t number = everyDevice ? position : match;
      const std::string fallback =
          std::string(state == kKindUsbBoard1801 ? "\\\\.\\KT4USB-" : "\\\\.\\PONTIX-") + std::to_string(number);
      SetDevicePath(fallback);
      handle = devices.Open(fallback, error);
    }
    if (everyDevice) {
      // The devices before the index are opened and closed on the way, as
      // they are when only the devices that open count: a scan asks what it
      // always asked, and a recording of an earlier one replays.
      if (position++ < n) {
        if (handle != kNoDevice) devices.Close(handle);
        continue;
      }
      if (handle == kNoDevice) {
        LastOpenError = error;
        return kNoDevice;
      }
      DeviceKind = state;
      return handle;
    }
    if (handle == kNoDevice) {
      LastOpenError = error;
      continue;  // held elsewhere or refused: skipped, not counted
    }
    if (match == n || !Place.empty()) {
      DeviceKind = state;
      return handle;
    }
    devices.Close(handle);
    ++match;
  }
  return kNoDevice;
}

std::int32_t TUSBAdapter::OpenDevice(std::int32_t boardIndex, std::int32_t wantedKind) {
  if (IsOpen()) {
    ++OpenCount;
    return 0;
  }
  OpenCount = 0;
  DropError = 0;
  Handle = FindDevice(InterfaceGuid, boardIndex, wantedKind);
  // The board at a pinned place is the run's: another program that has it
  // open (a list, another program's start-up scan) lets go within moments,
  // so its open is tried again a while before it fails.
  for (std::uint32_t waited = 0;
       Handle == kNoDevice && !Place.empty() && LastOpenError == kErrorSharingViolation && waited < kHeldPlaceWaitMs;
       waited += kHeldPlaceRetryMs) {
    platform_.Clock.Sleep(kHeldPlaceRetryMs);
    Handle = FindDevice(InterfaceGuid, boardIndex, wantedKind);
  }
  if (Handle == kNoDevice) return static_cast<std::int32_t>(kNoDevice);
  BoardIndex = boardIndex;
  OpenCount = 1;
  DetectProtocol();
  return 0;
}

std::int32_t TUSBAdapter::CloseDevice() {
  if (!IsOpen()) return 0;
  if (--OpenCount == 0) {
    platform_.Devices.Close(Handle);
    ResetState();
  }
  return 0;
}

std::int32_t TUSBAdapter::DropDevice() {
  if (!IsOpen()) return 0;
  // A request that failed without its error still dropped the device.
  const std::uint32_t error = platform_.Devices.LastError();
  DropError = error != 0 ? error : kErrorGenFailure;
  platform_.Devices.Close(Handle);
  ResetState();
  return 0;
}

void TUSBAdapter::DetectProtocol() {
  std::uint8_t answer[6] = {};
  std::uint32_t returned = 0;
  if (IoControl(*this, kIoctlDriverVersion, nullptr, 0, answer, sizeof answer, returned)) {
    // The answer is three 16-bit words, low byte first, packed into one number with a byte each
    // for minor and build: 06 00 02 00 11 00 becomes 0x060211, which is 6.2.17.
    const std::uint32_t major = answer[0] | (answer[1] << 8);
    const std::uint32_t minor = answer[2] | (answer[3] << 8);
    const std::uint32_t build = answer[4] | (answer[5] << 8);
    ReportedDriverVersion = (major << 16) | ((minor & 0xFF) << 8) | (build & 0xFF);
  } else {
    ReportedDriverVersion = 0;
  }
  // The effective version is the constant whatever the driver answered; the answer itself is kept
  // only in ReportedDriverVersion.
  DriverVersion = kEffectiveDriverVersion;

  std::uint8_t config[4] = {};
  IoControl(*this, kIoctlDriverConfig, nullptr, 0, config, sizeof config, returned);

  // The query's answer is not needed here; the exchange is part of how the
  // firmware expects a host to greet it.
  std::uint8_t query[1] = {0xFF};
  AdapterPipeWrite(*this, kCommandPipe, query, 1);
  AdapterPipeRead(*this, kReplyPipe, query, 1);

  std::uint8_t version[3] = {0x10, 0, 0};
  const bool sent = AdapterPipeWrite(*this, kCommandPipe, version, 1) == kOk;
  // Clears the command byte, so that it cannot be taken for the first version byte of the reply.
  version[0] = 0;
  // The read comes first in the condition and therefore runs even when the write failed; its bytes
  // count only if the command was sent.
  if (AdapterPipeRead(*this, kReplyPipe, version, 3) > 0 && sent) {
    {
      FirmwareVersion = (std::uint32_t{version[0]} << 16) | (std::uint32_t{version[1]} << 8) | version[2];
      // The middle byte picks the protocol: a reply of 0, 7, 39 gives FirmwareVersion 0x000727 and
      // Protocol 1, and 0, 8, 54 gives 0x000836 and Protocol 2. Other values leave Protocol as it
      // was.
      if (version[1] == 7) Protocol = 1;
      if (version[1] == 8 || version[1] == 9) Protocol = 2;
      platform_.Debug.Write("[ADAPTER" + std::to_string(BoardIndex) + "] protocol: " + std::to_string(Protocol));
    }
  }

  if (Handle != kNoDevice) {
    const std::uint32_t selector = 1;
    std::uint8_t reply[4] = {};
    IoControl(*this, kIoctlDriverQuery, &selector, sizeof selector, reply, sizeof reply, returned);
  }
}

std::string TUSBAdapter::GetIdent() const {
  const auto end = std::find(Ident.begin(), Ident.end(), '\0');
  return std::string(Ident.begin(), end);
}

// Text beyond 20 characters is cut. A text of exactly 20 fills the array without a terminator, so
// GetIdent also stops at the array's end.
void TUSBAdapter::SetIdent(const std::string& text) {
  Ident.fill('\0');
  std::memcpy(Ident.data(), text.data(), std::min(text.size(), Ident.size()));
}

}  // namespace velmarin
