#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/devices/guid.h"
#include "platform/plugging/device_watch.h"

namespace velmarin {

// A device handle as the operating system hands it out. The value 6 is what the
// board link uses for "no device open"; a backend never hands it out.
using DeviceHandle = std::uintptr_t;
inline constexpr DeviceHandle kNoDevice = 6;

// One command block of a run of pipe writes, with room for its reply when it
// has one.
struct TPipeBlock {
  const std::uint8_t* Data = nullptr;
  std::uint32_t Length = 0;
  std::uint8_t* Reply = nullptr;  // null: the block has no reply
  std::uint32_t ReplyLength = 0;  // the most the reply may hold
  std::uint32_t Received = 0;     // set by the run: the reply's bytes that arrived
};

// The whole contract with the operating system's device setup and the board's
// kernel driver. Every backend (virtual boards, Windows, libusb) implements this
// and nothing more; errors are Windows error numbers (platform/devices/win_errors.h).
class TDeviceBackend {
 public:
  virtual ~TDeviceBackend() = default;

  // Paths of the present device interfaces of a class, in enumeration order.
  // False when no list could be obtained at all (an empty list is true).
  virtual bool ListInterfacePaths(const TGuid& interfaceClass, std::vector<std::string>& paths) = 0;

  // Opens a device path (an interface path or a driver name such as "\\.\PONTIX-0")
  // for exclusive read and write. Returns the handle, or kNoDevice with *error set
  // (2 no such device, 5 access denied, 32 held open elsewhere).
  virtual DeviceHandle Open(const std::string& path, std::uint32_t& error) = 0;

  // Releases a handle from Open. Closing an unknown handle does nothing.
  virtual void Close(DeviceHandle handle) = 0;

  // One synchronous I/O-control request. The input buffer carries the request's
  // parameters; the output buffer carries data in either direction (what the
  // driver sends for host-to-device requests, where it stores data otherwise).
  // True when the driver completed it, with bytesReturned set; false otherwise,
  // with LastError() telling why.
  virtual bool IoControl(DeviceHandle handle, std::uint32_t code, const void* input, std::uint32_t inputSize,
                         void* output, std::uint32_t outputSize, std::uint32_t& bytesReturned) = 0;

  // A run of blocks written to one pipe: each block its own write request (as
  // IoControl with the pipe-write code), in order; a block with room for a
  // reply has its reply read from replyPipe (as IoControl with the pipe-read
  // code), the replies in the order of their blocks. A reply shorter than its
  // room is no error (Received tells). A backend may keep many blocks and
  // reply reads on the wire at once; it returns when all are done.
  // completed: the blocks that went through, with their replies, before the
  // first that did not; that one's error is LastError(), and no later block
  // counts as sent. Whatever the end, the reply pipe is left in step: replies
  // the board may still hold for blocks of the run are read away first.
  // True when every block went through. This form sends them one by one.
  virtual bool PipeWriteRun(DeviceHandle handle, std::uint32_t pipe, std::uint32_t replyPipe, TPipeBlock* blocks,
                            std::size_t count, std::size_t& completed);

  // The error number of the last failed call on this backend.
  virtual std::uint32_t LastError() const = 0;

  // A watch on the interfaces of a class coming and going (platform/plugging).
  // This form lists them each time it is asked.
  virtual std::unique_ptr<TDeviceWatch> WatchDevices(const TGuid& interfaceClass);
};

// Backend for a machine without a board driver: it finds nothing.
class TNullDeviceBackend final : public TDeviceBackend {
 public:
  bool ListInterfacePaths(const TGuid&, std::vector<std::string>& paths) override;
  DeviceHandle Open(const std::string&, std::uint32_t& error) override;
  void Close(DeviceHandle) override {}
  bool IoControl(DeviceHandle, std::uint32_t, const void*, std::uint32_t, void*, std::uint32_t,
                 std::uint32_t& bytesReturned) override;
  std::uint32_t LastError() const override { return lastError_; }

 private:
  std::uint32_t lastError_ = 0;
};

}  // namespace velmarin
