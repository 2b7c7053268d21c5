#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/debug/debug_sink.h"
#include "platform/devices/device_backend.h"

struct libusb_context;
struct libusb_device;
struct libusb_device_handle;

namespace velmarin {

// The ids of the devices this backend offers: boards running their firmware
// (products 0x1801 and 0x1802) and EZ-USB controllers still without firmware.
struct TUsbId {
  std::uint16_t Vendor;
  std::uint16_t Product;
};
inline constexpr TUsbId kBoardUsbIds[] = {{0x6E2D, 0x1801}, {0x6E2D, 0x1802}, {0x04B4, 0x8613}, {0x0547, 0x2131}};

// Bounds of the USB transfers. A board answers every command at once (the
// firmware queues its reply before it takes the next block; an EEPROM write
// cycle of 5 ms and an EPCS status poll are far inside these), so a transfer
// that reaches its bound means the board has stopped answering.
inline constexpr unsigned kControlTimeoutMs = 1000;
inline constexpr unsigned kPipeTimeoutMs = 1000;
// A reply left in the reply pipe by an earlier session (killed between a
// command and its reply, or a reply that came after its read gave up) would be
// taken by the next command as its own. After the claim the pipe is read
// empty, each read bounded by this; a pipe with nothing in it NAKs and the
// read ends at the bound.
inline constexpr unsigned kDrainTimeoutMs = 50;
// A run of pipe writes keeps at most this many transfers queued at once: the
// controller NAKs when its buffers are full, so this only bounds the host's
// own memory, not the flow.
inline constexpr std::size_t kQueuedTransfersAtMost = 64;
// A run whose blocks have replies keeps at most this many blocks, and as many
// reads of their replies, queued at once: each transfer's bound runs from
// its submission, and a block waits for the replies before it to be taken,
// so the queue stays short (16 replies are under a millisecond of the
// board's work) while still never letting the bus go idle.
inline constexpr std::size_t kQueuedRepliesAtMost = 16;
inline constexpr int kDrainPacketsAtMost = 8;
// A device that has just appeared (a board re-enumerating after the loader)
// may be listed a moment before it can be opened: its device node gets its
// permissions from udev, its driver state settles. Its open is tried again
// within this bound.
inline constexpr unsigned kSettleMs = 1500;
inline constexpr unsigned kSettleRetryMs = 20;
// The controller's built-in handler of the firmware-load request takes a
// data stage of one control packet (64 bytes) at a time on every EZ-USB part.
inline constexpr std::size_t kDownloadChunkBytes = 64;
// What the backend answers to the driver version request: 1.0.0.
inline constexpr std::uint16_t kBackendVersionWords[3] = {1, 0, 0};
// The udev rule file that gives the logged-in user the boards.
inline constexpr const char* kUdevRuleFile = "/usr/lib/udev/rules.d/60-velmarin-update.rules";

// The Windows error number a libusb error code stands for in the board link's
// error rule: 87, 142 and 170 keep the adapter open, anything else drops it.
std::uint32_t WindowsErrorFromLibusb(int libusbError);

// "\\?\usb#vid_6e2d&pid_1802#1-4.2#{36fc9e60-c465-11cf-8056-444553540000}": the
// interface path of a USB device, named by its physical place (bus, then the
// chain of hub ports), so a board keeps its path when it comes back on the same
// port after re-enumerating.
std::string UsbInterfacePath(std::uint16_t vendor, std::uint16_t product, int bus,
                             const std::vector<std::uint8_t>& ports);

// The board driver's requests carried out with libusb: the backend for real
// boards on Linux. Pipe n is the n-th endpoint of interface 0, as the driver on
// the boards' own platform numbers them.
class TLibusbDeviceBackend final : public TDeviceBackend {
 public:
  explicit TLibusbDeviceBackend(TDebugSink& debug);
  ~TLibusbDeviceBackend() override;
  TLibusbDeviceBackend(const TLibusbDeviceBackend&) = delete;
  TLibusbDeviceBackend& operator=(const TLibusbDeviceBackend&) = delete;

  // Empty when USB can be reached; otherwise why no board can be found.
  const std::string& StartProblem() const { return startProblem_; }

  bool ListInterfacePaths(const TGuid& interfaceClass, std::vector<std::string>& paths) override;
  DeviceHandle Open(const std::string& path, std::uint32_t& error) override;
  void Close(DeviceHandle handle) override;
  bool IoControl(DeviceHandle handle, std::uint32_t code, const void* input, std::uint32_t inputSize, void* output,
                 std::uint32_t outputSize, std::uint32_t& bytesReturned) override;
  // Queues the blocks as separate transfers, in order, and a read for each
  // reply on the reply pipe beside them, and waits for them all.
  bool PipeWriteRun(DeviceHandle handle, std::uint32_t pipe, std::uint32_t replyPipe, TPipeBlock* blocks,
                    std::size_t count, std::size_t& completed) override;
  std::uint32_t LastError() const override { return lastError_; }
  // libusb's hotplug events where this libusb has them; else the listing.
  std::unique_ptr<TDeviceWatch> WatchDevices(const TGuid& interfaceClass) override;

 private:
  struct TPipe {
    std::uint8_t Address;
    std::uint8_t Attributes;
    std::uint16_t MaxPacketSize;
  };
  struct TOpenDevice {
    libusb_device_handle* Usb = nullptr;
    std::string Path;
    std::vector<TPipe> Pipes;
  };
  struct TListedDevice {
    libusb_device* Device;
    std::string Path;
    int Bus;
    std::vector<std::uint8_t> Ports;
    std::uint64_t FirstListedMs;  // when this appearance of the device was first listed
  };

  // The present devices with one of the board ids, in bus and port order. The
  // caller unrefs each Device.
  std::vector<TListedDevice> ListBoards();
  bool Fail(std::uint32_t error);
  // Opens and claims a listed device: a libusb status.
  int OpenAndClaim(libusb_device* found, TOpenDevice& device);
  void DrainReplies(TOpenDevice& device);
  // Reads packets from a reply pipe until one does not come within the drain
  // bound, at most atMost: the count read.
  int ReadAwayReplies(TOpenDevice& device, const TPipe& pipe, std::size_t atMost);
  bool VendorControl(TOpenDevice& device, const std::uint8_t* block, std::uint8_t* output, std::uint32_t outputSize,
                     std::uint32_t& bytesReturned);
  bool PipeTransfer(TOpenDevice& device, bool toDevice, const std::uint8_t* input, std::uint32_t inputSize,
                    std::uint8_t* data, std::uint32_t size, std::uint32_t& bytesReturned);
  bool Download(TOpenDevice& device, const std::uint8_t* input, std::uint32_t inputSize, const std::uint8_t* data,
                std::uint32_t size, std::uint32_t& bytesReturned);
  // The transfers of one PipeWriteRun while they are queued (in the .cpp).
  class TTransferQueue;

  TDebugSink& debug_;
  libusb_context* context_ = nullptr;
  std::string startProblem_;
  std::map<DeviceHandle, TOpenDevice> open_;
  // Each device appearance (path and bus address) with when it was first listed.
  std::map<std::string, std::uint64_t> firstListed_;
  DeviceHandle nextHandle_ = 0x100;
  std::uint32_t lastError_ = 0;
};

}  // namespace velmarin
