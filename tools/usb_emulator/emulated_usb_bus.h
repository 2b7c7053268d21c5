#pragma once
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/time/clock.h"
#include "sim/board/usb_face.h"
#include "sim/bus/virtual_bus.h"

typedef struct _UMockdevTestbed UMockdevTestbed;

namespace velmarin::usb {

struct TPluggedBoard;

// One transfer as it crossed the bus: what the host sent, what came back.
struct TUsbTransfer {
  std::string Board;
  bool Control = false;
  std::uint8_t Endpoint = 0;        // 0 for control transfers
  std::vector<std::uint8_t> Setup;  // the 8-byte setup packet of a control transfer
  std::vector<std::uint8_t> Data;   // the data stage, either way
  sim::TUsbAnswer Answer = sim::TUsbAnswer::Done;
};

// Virtual boards on an emulated USB bus (a umockdev testbed): unmodified libusb
// in this process, or in a child that runs with the umockdev preload and the
// testbed's folder, finds them in sysfs and reaches them through usbfs. The
// boards' own models answer every transfer.
//
// The testbed is made in the constructor: in this process it must exist
// before libusb starts.
class TEmulatedUsbBus {
 public:
  TEmulatedUsbBus();
  ~TEmulatedUsbBus();
  TEmulatedUsbBus(const TEmulatedUsbBus&) = delete;
  TEmulatedUsbBus& operator=(const TEmulatedUsbBus&) = delete;

  // The boards. While the bus runs, transfers reach them from umockdev's
  // thread: hold Lock() to look at or change them.
  sim::TVirtualBus& Bus() { return bus_; }
  std::unique_lock<std::mutex> Lock() { return std::unique_lock<std::mutex>(mutex_); }

  // Plugs the present boards in (board n at port n + 1 of bus 1) and keeps
  // the USB in step with them from then on: a board that leaves the bus (new
  // code starting, unplugged, power cut) is removed, and added again at its
  // port, under a new device number, with the descriptors of what it runs.
  void Start();
  void Stop();
  // Brings the USB in step with the boards now; the bus's own thread does it
  // every few milliseconds.
  void Sync();

  // The testbed's folder, for a child process (UMOCKDEV_DIR).
  std::string Root() const;

  // Every completed transfer, in order (hold Lock()), while KeepTransfers is
  // set when the board is plugged in.
  std::vector<TUsbTransfer> Transfers;
  bool KeepTransfers = true;
  // Kernel drivers that bind to a board's controller while it runs no code
  // (by board name), as a system's own driver may take a bare EZ-USB part.
  std::map<std::string, std::string> KernelDrivers;
  // The kernel driver bound to a plugged board's interface now; empty: none.
  // Takes the bus's locks itself: call it without Lock().
  std::string KernelDriverOf(const std::string& board);

 private:
  void Watch();

  TRealClock clock_;
  sim::TVirtualBus bus_{clock_};
  std::mutex mutex_;
  std::mutex syncMutex_;
  UMockdevTestbed* testbed_ = nullptr;
  std::map<std::string, std::unique_ptr<TPluggedBoard>> plugged_;
  std::vector<std::unique_ptr<TPluggedBoard>> removed_;  // their handlers stay attached until the end
  int nextDeviceNumber_ = 2;
  std::atomic<bool> running_{false};
  std::thread watcher_;
};

}  // namespace velmarin::usb
