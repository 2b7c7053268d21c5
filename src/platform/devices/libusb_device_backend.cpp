#include "platform/devices/libusb_device_backend.h"

#include <libusb.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <tuple>

#include "platform/devices/driver_requests.h"
#include "platform/devices/win_errors.h"
#include "platform/plugging/libusb_hotplug_watch.h"

namespace velmarin {
namespace {

// bmRequestType of a vendor request to the device, either way.
constexpr std::uint8_t kVendorToDevice = 0x40;
constexpr std::uint8_t kVendorToHost = 0xC0;
constexpr std::uint8_t kFirmwareLoadRequest = 0xA0;  // EZ-USB: write controller RAM from the host

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

std::uint64_t SteadyMs() {
  using namespace std::chrono;
  return static_cast<std::uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void SleepMs(unsigned milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

// The board link's reply pipe: the second endpoint of interface 0.
constexpr std::size_t kReplyPipeNumber = 1;

bool IsBoardId(std::uint16_t vendor, std::uint16_t product) {
  return std::any_of(std::begin(kBoardUsbIds), std::end(kBoardUsbIds),
                     [&](const TUsbId& id) { return id.Vendor == vendor && id.Product == product; });
}

std::uint32_t ReadU32(const std::uint8_t* bytes) {
  return std::uint32_t{bytes[0]} | (std::uint32_t{bytes[1]} << 8) | (std::uint32_t{bytes[2]} << 16) |
         (std::uint32_t{bytes[3]} << 24);
}

}  // namespace

std::uint32_t WindowsErrorFromLibusb(int libusbError) {
  switch (libusbError) {
    case LIBUSB_ERROR_PIPE:           // the device stalled the request: it refused this one
    case LIBUSB_ERROR_OVERFLOW:       // the device sent more than the request asked for
    case LIBUSB_ERROR_INVALID_PARAM:  // the request does not fit the device
      return kErrorInvalidParameter;
    case LIBUSB_ERROR_BUSY:
    case LIBUSB_ERROR_INTERRUPTED:
      return kErrorBusy;
    case LIBUSB_ERROR_TIMEOUT:  // the board stopped answering
      return kErrorSemaphoreTimeout;
    case LIBUSB_ERROR_NO_DEVICE:
    case LIBUSB_ERROR_NOT_FOUND:
      return kErrorDeviceNotConnected;
    case LIBUSB_ERROR_ACCESS:
      return kErrorAccessDenied;
    case LIBUSB_ERROR_NO_MEM:
      return kErrorNotEnoughMemory;
    case LIBUSB_ERROR_NOT_SUPPORTED:
      return kErrorNotSupported;
    default:  // LIBUSB_ERROR_IO and anything else: the device is not working
      return kErrorGenFailure;
  }
}

std::string UsbInterfacePath(std::uint16_t vendor, std::uint16_t product, int bus,
                             const std::vector<std::uint8_t>& ports) {
  std::string location = std::to_string(bus);
  for (std::size_t i = 0; i < ports.size(); ++i) location += (i == 0 ? "-" : ".") + std::to_string(ports[i]);
  char ids[32];
  std::snprintf(ids, sizeof ids, "vid_%04x&pid_%04x", vendor, product);
  return std::string("\\\\?\\usb#") + ids + "#" + location + "#" + GuidText(kUsbDeviceInterfaceClass);
}

TLibusbDeviceBackend::TLibusbDeviceBackend(TDebugSink& debug) : debug_(debug) {
  const int status = libusb_init(&context_);
  if (status != LIBUSB_SUCCESS) {
    context_ = nullptr;
    startProblem_ = std::string("USB cannot be reached on this computer (") + libusb_error_name(status) +
                    "): no board can be found";
    return;
  }
  // A machine with USB lists at least its root hubs; a container without the
  // USB device nodes lists nothing at all.
  libusb_device** list = nullptr;
  const ssize_t count = libusb_get_device_list(context_, &list);
  if (count >= 0) libusb_free_device_list(list, 1);
  if (count <= 0) startProblem_ = "No USB bus is visible on this computer: no board can be found";
}

TLibusbDeviceBackend::~TLibusbDeviceBackend() {
  for (auto& [handle, device] : open_) {
    libusb_release_interface(device.Usb, 0);
    libusb_close(device.Usb);
  }
  if (context_ != nullptr) libusb_exit(context_);
}

bool TLibusbDeviceBackend::Fail(std::uint32_t error) {
  lastError_ = error;
  return false;
}

std::vector<TLibusbDeviceBackend::TListedDevice> TLibusbDeviceBackend::ListBoards() {
  std::vector<TListedDevice> boards;
  std::map<std::string, std::uint64_t> listed;
  libusb_device** list = nullptr;
  const ssize_t count = libusb_get_device_list(context_, &list);
  if (count < 0) return boards;
  for (ssize_t i = 0; i < count; ++i) {
    libusb_device_descriptor descriptor{};
    if (libusb_get_device_descriptor(list[i], &descriptor) != LIBUSB_SUCCESS) continue;
    if (!IsBoardId(descriptor.idVendor, descriptor.idProduct)) continue;
    std::uint8_t ports[8];
    const int depth = libusb_get_port_numbers(list[i], ports, sizeof ports);
    TListedDevice board{libusb_ref_device(list[i]), {}, libusb_get_bus_number(list[i]),
                        std::vector<std::uint8_t>(ports, ports + std::max(depth, 0)), 0};
    board.Path = UsbInterfacePath(descriptor.idVendor, descriptor.idProduct, board.Bus, board.Ports);
    // A device that re-enumerates comes back under a new bus address.
    const std::string appearance = board.Path + "@" + std::to_string(libusb_get_device_address(list[i]));
    const auto seen = firstListed_.find(appearance);
    board.FirstListedMs = seen != firstListed_.end() ? seen->second : SteadyMs();
    listed[appearance] = board.FirstListedMs;
    boards.push_back(std::move(board));
  }
  libusb_free_device_list(list, 1);
  firstListed_ = std::move(listed);
  std::sort(boards.begin(), boards.end(), [](const TListedDevice& a, const TListedDevice& b) {
    return std::tie(a.Bus, a.Ports) < std::tie(b.Bus, b.Ports);
  });
  return boards;
}

std::unique_ptr<TDeviceWatch> TLibusbDeviceBackend::WatchDevices(const TGuid& interfaceClass) {
  if (interfaceClass == kUsbDeviceInterfaceClass) {
    if (std::unique_ptr<TDeviceWatch> hotplug = WatchLibusbHotplug(context_)) return hotplug;
  }
  return WatchByListing(*this, interfaceClass);
}

bool TLibusbDeviceBackend::ListInterfacePaths(const TGuid& interfaceClass, std::vector<std::string>& paths) {
  paths.clear();
  if (context_ == nullptr) return Fail(kErrorFileNotFound);
  if (!(interfaceClass == kUsbDeviceInterfaceClass)) return true;
  for (TListedDevice& board : ListBoards()) {
    paths.push_back(board.Path);
    libusb_unref_device(board.Device);
  }
  return true;
}

DeviceHandle TLibusbDeviceBackend::Open(const std::string& path, std::uint32_t& error) {
  error = lastError_ = kErrorFileNotFound;
  if (context_ == nullptr) return kNoDevice;
  const std::string wanted = Lower(path);
  libusb_device* found = nullptr;
  std::uint64_t firstListedMs = 0;
  for (TListedDevice& board : ListBoards()) {
    if (found == nullptr && Lower(board.Path) == wanted) {
      found = board.Device;
      firstListedMs = board.FirstListedMs;
    } else {
      libusb_unref_device(board.Device);
    }
  }
  if (found == nullptr) return kNoDevice;  // also the driver's fallback names: they do not exist here
  const bool held = std::any_of(open_.begin(), open_.end(), [&](const auto& entry) {
    return Lower(entry.second.Path) == wanted;
  });
  if (held) {
    libusb_unref_device(found);
    error = lastError_ = kErrorSharingViolation;
    return kNoDevice;
  }

  TOpenDevice device;
  device.Path = path;
  int status = OpenAndClaim(found, device);
  // A device that has only just appeared gets a moment to settle; one held by
  // another program does not: that is no passing state.
  while (status != LIBUSB_SUCCESS && status != LIBUSB_ERROR_BUSY && SteadyMs() - firstListedMs < kSettleMs) {
    SleepMs(kSettleRetryMs);
    status = OpenAndClaim(found, device);
  }
  if (status == LIBUSB_SUCCESS) {
    libusb_config_descriptor* config = nullptr;
    if (libusb_get_active_config_descriptor(found, &config) == LIBUSB_SUCCESS) {
      // The board firmware never switches alternate settings, and neither do we:
      // the active one is the first.
      if (config->bNumInterfaces > 0 && config->interface[0].num_altsetting > 0) {
        const libusb_interface_descriptor& setting = config->interface[0].altsetting[0];
        for (int e = 0; e < setting.bNumEndpoints; ++e) {
          const libusb_endpoint_descriptor& endpoint = setting.endpoint[e];
          device.Pipes.push_back(TPipe{endpoint.bEndpointAddress, endpoint.bmAttributes, endpoint.wMaxPacketSize});
        }
      }
      libusb_free_config_descriptor(config);
    }
  }
  libusb_unref_device(found);
  if (status == LIBUSB_SUCCESS) DrainReplies(device);

  switch (status) {
    case LIBUSB_SUCCESS: {
      DeviceHandle handle = nextHandle_++;
      if (handle == kNoDevice) handle = nextHandle_++;
      open_[handle] = std::move(device);
      error = lastError_ = 0;
      return handle;
    }
    case LIBUSB_ERROR_ACCESS:
      error = lastError_ = kErrorAccessDenied;
      debug_.Write(std::string("[USB] no permission to open ") + path + ": install the udev rule " + kUdevRuleFile +
                   " and plug the board in again");
      return kNoDevice;
    case LIBUSB_ERROR_BUSY:
      error = lastError_ = kErrorSharingViolation;
      return kNoDevice;
    case LIBUSB_ERROR_NO_DEVICE:
    case LIBUSB_ERROR_NOT_FOUND:
      error = lastError_ = kErrorFileNotFound;
      return kNoDevice;
    default:
      error = lastError_ = WindowsErrorFromLibusb(status);
      return kNoDevice;
  }
}

int TLibusbDeviceBackend::OpenAndClaim(libusb_device* found, TOpenDevice& device) {
  int status = libusb_open(found, &device.Usb);
  if (status != LIBUSB_SUCCESS) return status;
  // A kernel driver bound to the controller (a bare EZ-USB part may get one)
  // is detached for the claim and bound again when the board is released.
  libusb_set_auto_detach_kernel_driver(device.Usb, 1);
  status = libusb_claim_interface(device.Usb, 0);
  if (status != LIBUSB_SUCCESS) {
    libusb_close(device.Usb);
    device.Usb = nullptr;
  }
  return status;
}

void TLibusbDeviceBackend::DrainReplies(TOpenDevice& device) {
  if (device.Pipes.size() <= kReplyPipeNumber) return;
  const TPipe& pipe = device.Pipes[kReplyPipeNumber];
  if ((pipe.Address & LIBUSB_ENDPOINT_IN) == 0) return;
  // Empty once a read times out; a stalled pipe is cleared and says more at the first command.
  const int dropped = ReadAwayReplies(device, pipe, kDrainPacketsAtMost);
  if (dropped > 0) debug_.Write("[USB] " + std::to_string(dropped) + " packets of an earlier session's reply dropped");
}

void TLibusbDeviceBackend::Close(DeviceHandle handle) {
  const auto found = open_.find(handle);
  if (found == open_.end()) return;
  libusb_release_interface(found->second.Usb, 0);
  libusb_close(found->second.Usb);
  open_.erase(found);
}

bool TLibusbDeviceBackend::VendorControl(TOpenDevice& device, const std::uint8_t* block, std::uint8_t* output,
                                         std::uint32_t outputSize, std::uint32_t& bytesReturned) {
  // Vendor request block, little-endian: request, (unused), value, index, length, direction, data.
  const std::uint8_t request = block[0];
  const auto value = static_cast<std::uint16_t>(block[2] | (block[3] << 8));
  const auto index = static_cast<std::uint16_t>(block[4] | (block[5] << 8));
  const auto length = static_cast<std::uint16_t>(block[6] | (block[7] << 8));
  const bool toHost = block[8] != 0;
  std::uint8_t oneByte = block[9];
  std::uint8_t* data = nullptr;
  if (length > 0) {
    if (!toHost && length == 1) {
      data = &oneByte;
    } else if (output != nullptr && outputSize >= length) {
      data = output;
    } else {
      return Fail(kErrorInvalidParameter);
    }
  }
  const std::uint8_t requestType = toHost ? kVendorToHost : kVendorToDevice;
  const int done = libusb_control_transfer(device.Usb, requestType, request, value, index, data, length,
                                           kControlTimeoutMs);
  if (done < 0) return Fail(WindowsErrorFromLibusb(done));
  bytesReturned = toHost ? static_cast<std::uint32_t>(done) : 0;
  return true;
}

bool TLibusbDeviceBackend::PipeTransfer(TOpenDevice& device, bool toDevice, const std::uint8_t* input,
                                        std::uint32_t inputSize, std::uint8_t* data, std::uint32_t size,
                                        std::uint32_t& bytesReturned) {
  if (input == nullptr || inputSize < 4) return Fail(kErrorInvalidParameter);
  const std::uint32_t pipeNumber = ReadU32(input);
  // A pipe the device does not have (a controller without firmware has none)
  // is refused as the driver does, with the adapter left open for the loader.
  if (pipeNumber >= device.Pipes.size()) return Fail(kErrorInvalidParameter);
  const TPipe& pipe = device.Pipes[pipeNumber];
  if (((pipe.Address & LIBUSB_ENDPOINT_IN) == 0) != toDevice) return Fail(kErrorInvalidParameter);
  const bool interrupt = (pipe.Attributes & LIBUSB_TRANSFER_TYPE_MASK) == LIBUSB_TRANSFER_TYPE_INTERRUPT;
  auto transfer = [&](std::uint8_t* buffer, int length, int& transferred) {
    return interrupt ? libusb_interrupt_transfer(device.Usb, pipe.Address, buffer, length, &transferred,
                                                 kPipeTimeoutMs)
                     : libusb_bulk_transfer(device.Usb, pipe.Address, buffer, length, &transferred, kPipeTimeoutMs);
  };

  int transferred = 0;
  int status = LIBUSB_SUCCESS;
  if (toDevice) {
    status = transfer(data, static_cast<int>(data == nullptr ? 0 : size), transferred);
  } else {
    // Read whole packets, so a reply longer than asked for is cut to the
    // caller's buffer as the driver does, not turned into an overflow.
    const std::size_t packet = std::max<std::size_t>(pipe.MaxPacketSize, 1);
    std::vector<std::uint8_t> buffer((std::max<std::size_t>(size, 1) + packet - 1) / packet * packet);
    status = transfer(buffer.data(), static_cast<int>(buffer.size()), transferred);
    transferred = std::min<int>(transferred, static_cast<int>(size));
    if (transferred > 0 && data != nullptr) std::memcpy(data, buffer.data(), static_cast<std::size_t>(transferred));
  }
  if (status == LIBUSB_ERROR_PIPE) libusb_clear_halt(device.Usb, pipe.Address);
  if (status != LIBUSB_SUCCESS) return Fail(WindowsErrorFromLibusb(status));
  bytesReturned = static_cast<std::uint32_t>(transferred);
  return true;
}

bool TLibusbDeviceBackend::Download(TOpenDevice& device, const std::uint8_t* input, std::uint32_t inputSize,
                                    const std::uint8_t* data, std::uint32_t size, std::uint32_t& bytesReturned) {
  if (input == nullptr || inputSize < 2 || (data == nullptr && size > 0)) return Fail(kErrorInvalidParameter);
  const std::uint32_t address = input[0] | (input[1] << 8);
  for (std::uint32_t offset = 0; offset < size; offset += kDownloadChunkBytes) {
    const auto length = static_cast<std::uint16_t>(std::min<std::size_t>(kDownloadChunkBytes, size - offset));
    const int done = libusb_control_transfer(
        device.Usb, kVendorToDevice, kFirmwareLoadRequest,
        static_cast<std::uint16_t>(address + offset), 0, const_cast<std::uint8_t*>(data + offset), length,
        kControlTimeoutMs);
    if (done < 0) return Fail(WindowsErrorFromLibusb(done));
    if (done != length) return Fail(kErrorGenFailure);
  }
  bytesReturned = size;
  return true;
}

bool TLibusbDeviceBackend::IoControl(DeviceHandle handle, std::uint32_t code, const void* input,
                                     std::uint32_t inputSize, void* output, std::uint32_t outputSize,
                                     std::uint32_t& bytesReturned) {
  bytesReturned = 0;
  const auto found = open_.find(handle);
  if (found == open_.end()) return Fail(kErrorInvalidHandle);
  TOpenDevice& device = found->second;
  const auto* in = static_cast<const std::uint8_t*>(input);
  auto* out = static_cast<std::uint8_t*>(output);
  switch (code) {
    case kIoctlVendorRequest:
      if (in == nullptr || inputSize != 10) return Fail(kErrorInvalidParameter);
      return VendorControl(device, in, out, outputSize, bytesReturned);
    case kIoctlPipeWrite:
      return PipeTransfer(device, true, in, inputSize, out, outputSize, bytesReturned);
    case kIoctlPipeRead:
      return PipeTransfer(device, false, in, inputSize, out, outputSize, bytesReturned);
    case kIoctlDownload:
      return Download(device, in, inputSize, out, outputSize, bytesReturned);
    case kIoctlDriverVersion:
      if (out == nullptr || outputSize < 6) return Fail(kErrorInvalidParameter);
      for (int i = 0; i < 3; ++i) {
        out[2 * i] = static_cast<std::uint8_t>(kBackendVersionWords[i] & 0xFF);
        out[2 * i + 1] = static_cast<std::uint8_t>(kBackendVersionWords[i] >> 8);
      }
      bytesReturned = 6;
      return true;
    case kIoctlDriverQuery:
      if (in == nullptr || inputSize < 4) return Fail(kErrorInvalidParameter);
      [[fallthrough]];
    case kIoctlDriverConfig:
      if (out == nullptr || outputSize < 4) return Fail(kErrorInvalidParameter);
      std::memset(out, 0, 4);
      bytesReturned = 4;
      return true;
    default:
      return Fail(kErrorInvalidFunction);
  }
}

namespace {

constexpr int kTransferPending = 1;
constexpr int kTransferTakenBack = 2;  // cancelled by the run itself: not what ended it

// A transfer's end as the status of the synchronous call it stands for. A
// reply may be shorter than its room; a block must go whole.
int TransferStatus(const libusb_transfer& transfer, bool reply) {
  switch (transfer.status) {
    case LIBUSB_TRANSFER_COMPLETED:
      return reply || transfer.actual_length == transfer.length ? LIBUSB_SUCCESS : LIBUSB_ERROR_IO;
    case LIBUSB_TRANSFER_TIMED_OUT:
      return LIBUSB_ERROR_TIMEOUT;
    case LIBUSB_TRANSFER_STALL:
      return LIBUSB_ERROR_PIPE;
    case LIBUSB_TRANSFER_NO_DEVICE:
      return LIBUSB_ERROR_NO_DEVICE;
    case LIBUSB_TRANSFER_OVERFLOW:
      return LIBUSB_ERROR_OVERFLOW;
    case LIBUSB_TRANSFER_CANCELLED:
      return kTransferTakenBack;
    default:
      return LIBUSB_ERROR_IO;
  }
}

struct TQueuedRun {
  std::vector<int> Blocks;   // per block: kTransferPending until its transfer ends
  std::vector<int> Replies;  // per reply, in the order of their blocks
  std::size_t BlocksInFlight = 0;
  std::size_t RepliesInFlight = 0;
  int Cause = LIBUSB_SUCCESS;  // the first transfer that ended other than whole
  bool ReplyTimedOut = false;  // a reply read reached its bound
};

struct TQueuedTransfer {
  TQueuedRun* Run = nullptr;
  std::size_t Index = 0;
  TPipeBlock* ReplyOf = nullptr;  // a reply read: the block it is for
  std::vector<std::uint8_t> Buffer;
};

void LIBUSB_CALL QueuedTransferDone(libusb_transfer* transfer) {
  auto* tag = static_cast<TQueuedTransfer*>(transfer->user_data);
  TQueuedRun& run = *tag->Run;
  const bool reply = tag->ReplyOf != nullptr;
  const int status = TransferStatus(*transfer, reply);
  if (reply) {
    --run.RepliesInFlight;
    run.Replies[tag->Index] = status;
    if (status == LIBUSB_SUCCESS) {
      const auto arrived = static_cast<std::uint32_t>(std::max(transfer->actual_length, 0));
      tag->ReplyOf->Received = std::min(arrived, tag->ReplyOf->ReplyLength);
      if (tag->ReplyOf->Received > 0) std::memcpy(tag->ReplyOf->Reply, tag->Buffer.data(), tag->ReplyOf->Received);
    }
    std::vector<std::uint8_t>().swap(tag->Buffer);
    // A reply that does not come within the bound is no failure of the board
    // by itself (a lost reply leaves the last read of the run without one);
    // blocks it did not take are.
    if (status == LIBUSB_ERROR_TIMEOUT) {
      run.ReplyTimedOut = true;
      return;
    }
  } else {
    --run.BlocksInFlight;
    run.Blocks[tag->Index] = status;
  }
  if (status != LIBUSB_SUCCESS && status != kTransferTakenBack && run.Cause == LIBUSB_SUCCESS) run.Cause = status;
}

// How far a run went: the blocks that went through, in order, with their
// replies; a reply that never came counts as an empty one while the board
// took every block.
struct TRunTally {
  std::size_t Completed = 0;
  std::size_t Delivered = 0;  // replies the board owes for blocks it took
  std::size_t Taken = 0;      // replies that came
};

TRunTally TallyRun(const TQueuedRun& run, const TPipeBlock* blocks, std::size_t count) {
  TRunTally tally;
  std::size_t reply = 0;
  bool stopped = false;
  for (std::size_t n = 0; n < count; ++n) {
    const bool blockThrough = run.Blocks[n] == LIBUSB_SUCCESS;
    bool through = blockThrough;
    if (blocks[n].Reply != nullptr) {
      const int status = run.Replies[reply++];
      tally.Delivered += blockThrough ? 1 : 0;
      tally.Taken += status == LIBUSB_SUCCESS ? 1 : 0;
      const bool noReply = run.Cause == LIBUSB_SUCCESS && run.ReplyTimedOut &&
                           (status == LIBUSB_ERROR_TIMEOUT || status == kTransferPending);
      through = through && (status == LIBUSB_SUCCESS || noReply);
    }
    if (!through) stopped = true;
    if (!stopped) ++tally.Completed;
  }
  return tally;
}

}  // namespace

// Both queues of a run kept full, in order: the blocks, and a read for each
// reply a queued block will leave. The controller NAKs while it cannot take
// more, so the board keeps the pace.
class TLibusbDeviceBackend::TTransferQueue {
 public:
  TTransferQueue(libusb_device_handle* usb, const TPipe& pipe, const TPipe* replyPipe, TPipeBlock* blocks,
                 std::size_t count, std::vector<TPipeBlock*> replyBlocks)
      : usb_(usb),
        pipe_(pipe),
        replyPipe_(replyPipe),
        blocks_(blocks),
        count_(count),
        replyBlocks_(std::move(replyBlocks)),
        blockTags_(count),
        replyTags_(replyBlocks_.size()),
        queued_(replyBlocks_.empty() ? kQueuedTransfersAtMost : kQueuedRepliesAtMost) {
    run_.Blocks.assign(count, kTransferPending);
    run_.Replies.assign(replyBlocks_.size(), kTransferPending);
    transfers_.reserve(count + replyBlocks_.size());
  }
  TTransferQueue(const TTransferQueue&) = delete;
  TTransferQueue& operator=(const TTransferQueue&) = delete;

  // Waits for the run's end: every block queued, or the queue taken back
  // after a failure, and nothing left in flight. The transfers are freed then.
  const TQueuedRun& Run(libusb_context* context);

 private:
  void Fill(libusb_transfer* transfer, const TPipe& on, std::uint8_t* data, int length, TQueuedTransfer* tag);
  bool Submit(libusb_transfer* transfer, int& result);
  void QueueBlocks();
  void QueueReplies();

  libusb_device_handle* usb_;
  const TPipe& pipe_;
  const TPipe* replyPipe_;  // null: no block has a reply
  TPipeBlock* blocks_;
  std::size_t count_;
  std::vector<TPipeBlock*> replyBlocks_;  // the blocks with a reply, in order
  TQueuedRun run_;
  std::vector<TQueuedTransfer> blockTags_;
  std::vector<TQueuedTransfer> replyTags_;
  std::vector<libusb_transfer*> transfers_;
  std::size_t queued_;  // the bound of each queue
  std::size_t nextBlock_ = 0;
  std::size_t nextReply_ = 0;
  std::size_t repliesAsked_ = 0;  // replies of the blocks queued so far
  bool stopping_ = false;
};

const TQueuedRun& TLibusbDeviceBackend::TTransferQueue::Run(libusb_context* context) {
  for (;;) {
    QueueBlocks();
    QueueReplies();
    if (!stopping_ && run_.Cause != LIBUSB_SUCCESS) {
      // No later block may reach the board: what is still queued is taken back.
      stopping_ = true;
      for (libusb_transfer* transfer : transfers_) libusb_cancel_transfer(transfer);
    }
    if (run_.BlocksInFlight + run_.RepliesInFlight == 0) {
      if (stopping_ || (nextBlock_ >= count_ && (nextReply_ >= replyBlocks_.size() || run_.ReplyTimedOut))) break;
      continue;
    }
    libusb_handle_events(context);
  }
  for (libusb_transfer* transfer : transfers_) libusb_free_transfer(transfer);
  return run_;
}

void TLibusbDeviceBackend::TTransferQueue::Fill(libusb_transfer* transfer, const TPipe& on, std::uint8_t* data,
                                                int length, TQueuedTransfer* tag) {
  if ((on.Attributes & LIBUSB_TRANSFER_TYPE_MASK) == LIBUSB_TRANSFER_TYPE_INTERRUPT) {
    libusb_fill_interrupt_transfer(transfer, usb_, on.Address, data, length, QueuedTransferDone, tag, kPipeTimeoutMs);
  } else {
    libusb_fill_bulk_transfer(transfer, usb_, on.Address, data, length, QueuedTransferDone, tag, kPipeTimeoutMs);
  }
}

// A transfer that cannot be made or submitted stops the run as one that
// failed on the bus does.
bool TLibusbDeviceBackend::TTransferQueue::Submit(libusb_transfer* transfer, int& result) {
  const int submitted = transfer == nullptr ? LIBUSB_ERROR_NO_MEM : libusb_submit_transfer(transfer);
  if (submitted == LIBUSB_SUCCESS) return true;
  result = submitted;
  if (run_.Cause == LIBUSB_SUCCESS) run_.Cause = submitted;
  return false;
}

void TLibusbDeviceBackend::TTransferQueue::QueueBlocks() {
  while (!stopping_ && nextBlock_ < count_ && run_.BlocksInFlight < queued_) {
    libusb_transfer* transfer = libusb_alloc_transfer(0);
    if (transfer != nullptr) transfers_.push_back(transfer);
    TQueuedTransfer& tag = blockTags_[nextBlock_];
    tag = TQueuedTransfer{&run_, nextBlock_, nullptr, {}};
    if (transfer != nullptr) {
      Fill(transfer, pipe_, const_cast<std::uint8_t*>(blocks_[nextBlock_].Data),
           static_cast<int>(blocks_[nextBlock_].Length), &tag);
    }
    if (!Submit(transfer, run_.Blocks[nextBlock_])) return;
    ++run_.BlocksInFlight;
    repliesAsked_ += blocks_[nextBlock_].Reply != nullptr ? 1 : 0;
    ++nextBlock_;
  }
}

void TLibusbDeviceBackend::TTransferQueue::QueueReplies() {
  // After a reply that never came, no more are waited for: the board is
  // not answering, and the blocks tell whether it still takes commands.
  while (!stopping_ && !run_.ReplyTimedOut && nextReply_ < repliesAsked_ && run_.RepliesInFlight < queued_) {
    libusb_transfer* transfer = libusb_alloc_transfer(0);
    if (transfer != nullptr) transfers_.push_back(transfer);
    TPipeBlock* block = replyBlocks_[nextReply_];
    TQueuedTransfer& tag = replyTags_[nextReply_];
    // Whole packets, so a reply longer than its room is cut to it as the
    // driver does, not turned into an overflow.
    const std::size_t packet = std::max<std::size_t>(replyPipe_->MaxPacketSize, 1);
    tag = TQueuedTransfer{&run_, nextReply_, block,
                          std::vector<std::uint8_t>((std::max<std::size_t>(block->ReplyLength, 1) + packet - 1) /
                                                    packet * packet)};
    if (transfer != nullptr) Fill(transfer, *replyPipe_, tag.Buffer.data(), static_cast<int>(tag.Buffer.size()), &tag);
    if (!Submit(transfer, run_.Replies[nextReply_])) return;
    ++run_.RepliesInFlight;
    ++nextReply_;
  }
}

bool TLibusbDeviceBackend::PipeWriteRun(DeviceHandle handle, std::uint32_t pipeNumber, std::uint32_t replyPipeNumber,
                                        TPipeBlock* blocks, std::size_t count, std::size_t& completed) {
  completed = 0;
  for (std::size_t n = 0; n < count; ++n) blocks[n].Received = 0;
  const auto found = open_.find(handle);
  if (found == open_.end()) return Fail(kErrorInvalidHandle);
  TOpenDevice& device = found->second;
  if (pipeNumber >= device.Pipes.size()) return Fail(kErrorInvalidParameter);
  const TPipe& pipe = device.Pipes[pipeNumber];
  if ((pipe.Address & LIBUSB_ENDPOINT_IN) != 0) return Fail(kErrorInvalidParameter);
  std::vector<TPipeBlock*> replyBlocks;
  for (std::size_t n = 0; n < count; ++n) {
    if (blocks[n].Reply != nullptr) replyBlocks.push_back(&blocks[n]);
  }
  const TPipe* replyPipe = nullptr;
  if (!replyBlocks.empty()) {
    if (replyPipeNumber >= device.Pipes.size()) return Fail(kErrorInvalidParameter);
    replyPipe = &device.Pipes[replyPipeNumber];
    if ((replyPipe->Address & LIBUSB_ENDPOINT_IN) == 0) return Fail(kErrorInvalidParameter);
  }

  TTransferQueue queue(device.Usb, pipe, replyPipe, blocks, count, std::move(replyBlocks));
  const TQueuedRun& run = queue.Run(context_);
  const TRunTally tally = TallyRun(run, blocks, count);
  completed = tally.Completed;
  if (run.Cause == LIBUSB_ERROR_PIPE) {
    libusb_clear_halt(device.Usb, pipe.Address);
    if (replyPipe != nullptr) libusb_clear_halt(device.Usb, replyPipe->Address);
  }
  if (replyPipe != nullptr && (run.Cause != LIBUSB_SUCCESS || run.ReplyTimedOut)) {
    // Replies of blocks the board took may still come: read away, so the
    // next command's reply is its own.
    const std::size_t owed = tally.Delivered - std::min(tally.Delivered, tally.Taken);
    const int dropped = ReadAwayReplies(device, *replyPipe, owed + kDrainPacketsAtMost);
    if (dropped > 0) debug_.Write("[USB] " + std::to_string(dropped) + " replies of a stopped run dropped");
  }
  if (completed == count) return true;
  const int status = run.Cause != LIBUSB_SUCCESS ? run.Cause : LIBUSB_ERROR_IO;
  debug_.Write("[USB] a run of " + std::to_string(count) + " blocks ended at block " + std::to_string(completed) +
               ": " + libusb_error_name(status));
  return Fail(WindowsErrorFromLibusb(status));
}

int TLibusbDeviceBackend::ReadAwayReplies(TOpenDevice& device, const TPipe& pipe, std::size_t atMost) {
  const bool interrupt = (pipe.Attributes & LIBUSB_TRANSFER_TYPE_MASK) == LIBUSB_TRANSFER_TYPE_INTERRUPT;
  std::vector<std::uint8_t> packet(std::max<std::size_t>(pipe.MaxPacketSize, 1));
  int dropped = 0;
  for (std::size_t read = 0; read < atMost; ++read) {
    int transferred = 0;
    const int status =
        interrupt ? libusb_interrupt_transfer(device.Usb, pipe.Address, packet.data(), static_cast<int>(packet.size()),
                                              &transferred, kDrainTimeoutMs)
                  : libusb_bulk_transfer(device.Usb, pipe.Address, packet.data(), static_cast<int>(packet.size()),
                                         &transferred, kDrainTimeoutMs);
    if (status != LIBUSB_SUCCESS) {
      if (status == LIBUSB_ERROR_PIPE) libusb_clear_halt(device.Usb, pipe.Address);
      break;  // empty: the pipe NAKs until the bound
    }
    ++dropped;
  }
  return dropped;
}

}  // namespace velmarin
