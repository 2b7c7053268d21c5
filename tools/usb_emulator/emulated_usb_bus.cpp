/*
 * Keeps a umockdev testbed's USB devices matched to the virtual boards and answers the usbfs
 * requests made on their device nodes. Sync compares the boards with the plugged records, removes
 * those that are gone and adds the present ones, each with its own ioctl handler. HandleIoctl then
 * takes a client's request, and a submitted URB goes through RunUrb to the board's model and waits
 * in that client's queues until it is reaped. Two locks divide the work: syncMutex_ covers the map
 * of plugged boards, while mutex_ covers board state, claims and halts shared with umockdev's
 * thread. Where both are needed, syncMutex_ is taken first.
 */
#include "usb_emulator/emulated_usb_bus.h"

#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <umockdev.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <deque>
#include <set>

#include "sim/board/usb_face.h"

namespace velmarin::usb {

// One appearance of a board on the USB: from its add to its removal. Handles
// opened on it die with it, as on a real bus.
struct TPluggedBoard {
  std::mutex* Mutex = nullptr;
  std::vector<TUsbTransfer>* Transfers = nullptr;
  sim::TVirtualBoard* Board = nullptr;
  // The board's attachment number when it was added. A board that left and came back between two
  // syncs is present again, but its number differs, so this record still counts as gone.
  std::uint64_t Attachment = 0;
  int Port = 0;
  int DeviceNumber = 0;
  std::string SysfsPath;
  std::string DeviceNode;
  UMockdevIoctlBase* Handler = nullptr;
  // Used only for comparing addresses and never dereferenced, so it holds no reference on the
  // client.
  const void* ClaimedBy = nullptr;  // the client (open file) that holds interface 0
  bool Removed = false;
  std::set<std::uint8_t> Halted;  // bulk endpoints that stalled and were not cleared
  std::string KernelDriver;       // the kernel driver bound to interface 0; empty: none
  std::string DetachedDriver;     // the driver a claim took the interface from

  // Reads the board's live state, so callers hold the bus's mutex. Removed keeps the answer true
  // for good once Sync has retired the record.
  bool Gone() const { return Removed || !Board->Present || Board->Attachment != Attachment; }
};

namespace {

// URBs of one open file of the device node, submitted and not yet reaped.
struct TClientUrbs {
  // Each entry in either queue owns one reference to its URB data. Moving an entry between queues
  // moves that reference with it.
  std::deque<UMockdevIoctlData*> Done;
  std::deque<UMockdevIoctlData*> Pending;  // bulk transfers the device NAKs, in the order queued
  ~TClientUrbs() {
    for (auto* data : Done) g_object_unref(data);
    for (auto* data : Pending) g_object_unref(data);
  }
};

// Finds the client's queues, making them on its first request. They hang on the client object
// under a string key, so GObject deletes them, with the URBs still queued, when the client goes.
TClientUrbs& UrbsOf(UMockdevIoctlClient* client) {
  auto* urbs = static_cast<TClientUrbs*>(g_object_get_data(G_OBJECT(client), "velmarin-urbs"));
  if (urbs == nullptr) {
    urbs = new TClientUrbs;
    g_object_set_data_full(G_OBJECT(client), "velmarin-urbs", urbs,
                           [](gpointer data) { delete static_cast<TClientUrbs*>(data); });
  }
  return *urbs;
}

// Carries out a submitted URB on the board. False: the device NAKs it for now.
bool RunUrb(TPluggedBoard& plugged, usbdevfs_urb& urb) {
  auto* buffer = static_cast<std::uint8_t*>(urb.buffer);
  const auto size = static_cast<std::size_t>(std::max(urb.buffer_length, 0));
  // Both results are reset on each try, because a NAKed URB comes through here again.
  urb.status = 0;
  urb.actual_length = 0;
  TUsbTransfer transfer;
  transfer.Board = plugged.Board->Name();
  transfer.Endpoint = urb.endpoint;
  std::size_t length = 0;
  sim::TUsbAnswer answer = sim::TUsbAnswer::Stall;
  // A control URB too short for the 8-byte setup packet matches no branch below and keeps the
  // initial Stall answer, so it ends with -EPIPE.
  if (urb.type == USBDEVFS_URB_TYPE_CONTROL && size >= 8) {
    transfer.Control = true;
    transfer.Setup.assign(buffer, buffer + 8);
    const bool toDevice = (buffer[0] & 0x80) == 0;
    // The setup packet and the data stage share one buffer: with a size of 12, bytes 0 to 7 are
    // the setup and bytes 8 to 11 the data.
    if (toDevice) transfer.Data.assign(buffer + 8, buffer + size);
    answer = sim::UsbControl(*plugged.Board, buffer, buffer + 8, length);
    if (!toDevice && answer == sim::TUsbAnswer::Done) transfer.Data.assign(buffer + 8, buffer + 8 + length);
  } else if (urb.type == USBDEVFS_URB_TYPE_BULK && plugged.Halted.count(urb.endpoint) > 0) {
    answer = sim::TUsbAnswer::Stall;  // a halted endpoint answers every token with STALL until cleared
  } else if (urb.type == USBDEVFS_URB_TYPE_BULK && (urb.endpoint & 0x80) == 0) {
    transfer.Data.assign(buffer, buffer + size);
    answer = sim::UsbBulkOut(*plugged.Board, urb.endpoint, buffer, size);
    // Counts as sent only if the board took it: the Stall path leaves actual_length at 0, and a
    // NAK returns before it is set.
    length = size;
  } else if (urb.type == USBDEVFS_URB_TYPE_BULK) {
    answer = sim::UsbBulkIn(*plugged.Board, urb.endpoint, buffer, size, length);
    if (answer == sim::TUsbAnswer::Done) transfer.Data.assign(buffer, buffer + length);
  }
  // Leaves before the transfer is recorded, so a transfer tried many times appears in Transfers
  // once, when it completes.
  if (answer == sim::TUsbAnswer::Nak) return false;
  if (answer == sim::TUsbAnswer::Stall) {
    urb.status = -EPIPE;
    // Only bulk endpoints stay halted. A stalled control transfer leaves nothing to clear, and the
    // next setup packet is answered afresh.
    if (urb.type == USBDEVFS_URB_TYPE_BULK) plugged.Halted.insert(urb.endpoint);
  } else if (answer == sim::TUsbAnswer::Overflow) {
    urb.status = -EOVERFLOW;
    urb.actual_length = static_cast<int>(length);
  } else {
    urb.actual_length = static_cast<int>(length);
  }
  transfer.Answer = answer;
  if (plugged.Transfers != nullptr) plugged.Transfers->push_back(std::move(transfer));
  return true;
}

// Transfers the device NAKed are tried again, each endpoint's in the order
// they were queued, as the host controller keeps asking: one that goes
// through may free what the next waits for (a reply taken frees the buffer
// the firmware stalled on).
void RetryPending(TPluggedBoard& plugged, TClientUrbs& urbs) {
  // Say an OUT and then an IN on another endpoint are pending. If the OUT is NAKed and the IN goes
  // through, moved starts a second pass, which tries the OUT again. The loop ends because each
  // further pass needs at least one URB to have left Pending.
  for (bool moved = true; moved;) {
    moved = false;
    std::set<unsigned char> waiting;  // endpoints with an earlier transfer still NAKed
    for (auto it = urbs.Pending.begin(); it != urbs.Pending.end();) {
      auto* urb = reinterpret_cast<usbdevfs_urb*>((*it)->data);
      if (waiting.count(urb->endpoint) == 0 && RunUrb(plugged, *urb)) {
        urbs.Done.push_back(*it);
        it = urbs.Pending.erase(it);
        moved = true;
      } else {
        // Later URBs of this endpoint are skipped for the rest of the pass, without asking the
        // board, so they can't overtake this one.
        waiting.insert(urb->endpoint);
        ++it;
      }
    }
  }
}

unsigned InterfaceNumber(UMockdevIoctlData* argument) {
  // The ioctl argument is a pointer, and resolving it fetches a local copy of what it points to.
  // The caller owns the returned reference and must drop it.
  UMockdevIoctlData* data = umockdev_ioctl_data_resolve(argument, 0, sizeof(unsigned), nullptr);
  unsigned number = 0;
  std::memcpy(&number, data->data, sizeof number);
  g_object_unref(data);
  return number;
}

// Answers the usbfs ioctls libusb makes, on umockdev's thread.
gboolean HandleIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer user) {
  auto& plugged = *static_cast<TPluggedBoard*>(user);
  TClientUrbs& urbs = UrbsOf(client);
  UMockdevIoctlData* argument = umockdev_ioctl_client_get_arg(client);
  const unsigned long request = umockdev_ioctl_client_get_request(client);
  long result = 0;
  int error = 0;
  std::lock_guard<std::mutex> lock(*plugged.Mutex);
  const bool gone = plugged.Gone();
  // Reaping is let through on a gone device so that the client can still collect its finished and
  // cancelled URBs. Other requests fail at once.
  if (gone && request != USBDEVFS_REAPURBNDELAY) {
    umockdev_ioctl_client_complete(client, -1, ENODEV);
    return TRUE;
  }
  switch (request) {
    case USBDEVFS_GET_CAPABILITIES: {
      UMockdevIoctlData* data = umockdev_ioctl_data_resolve(argument, 0, sizeof(guint32), nullptr);
      const guint32 capabilities = USBDEVFS_CAP_ZERO_PACKET | USBDEVFS_CAP_BULK_CONTINUATION |
                                   USBDEVFS_CAP_NO_PACKET_SIZE_LIM | USBDEVFS_CAP_BULK_SCATTER_GATHER;
      // This changes the local copy, which umockdev writes back to the client when the request
      // completes.
      std::memcpy(data->data, &capabilities, sizeof capabilities);
      g_object_unref(data);
      break;
    }
    case USBDEVFS_GETDRIVER: {
      UMockdevIoctlData* data = umockdev_ioctl_data_resolve(argument, 0, sizeof(usbdevfs_getdriver), nullptr);
      auto* query = reinterpret_cast<usbdevfs_getdriver*>(data->data);
      // ENODATA is how usbfs says that no driver is bound, which libusb reads as an inactive
      // kernel driver rather than a failure.
      if (query->interface != 0 || plugged.KernelDriver.empty()) {
        result = -1;
        error = ENODATA;
      } else {
        std::snprintf(query->driver, sizeof query->driver, "%s", plugged.KernelDriver.c_str());
      }
      g_object_unref(data);
      break;
    }
    case USBDEVFS_IOCTL: {
      // libusb gives a detached kernel driver its interface back on release.
      UMockdevIoctlData* data = umockdev_ioctl_data_resolve(argument, 0, sizeof(usbdevfs_ioctl), nullptr);
      const auto* command = reinterpret_cast<const usbdevfs_ioctl*>(data->data);
      // Failure is the starting point: a code other than connect or disconnect, or an interface
      // other than 0, leaves with ENOTTY.
      result = -1;
      error = ENOTTY;
      if (command->ioctl_code == static_cast<int>(USBDEVFS_CONNECT) && command->ifno == 0) {
        // Checked in order: nothing to give back is ENODATA, an interface still claimed is EBUSY,
        // and 0 lets the driver return. A client therefore has to release before it reconnects the
        // driver.
        error = plugged.DetachedDriver.empty() ? ENODATA : plugged.ClaimedBy != nullptr ? EBUSY : 0;
        if (error == 0) {
          result = 0;
          plugged.KernelDriver = plugged.DetachedDriver;
          plugged.DetachedDriver.clear();
        }
      } else if (command->ioctl_code == static_cast<int>(USBDEVFS_DISCONNECT) && command->ifno == 0) {
        error = plugged.KernelDriver.empty() ? ENODATA : 0;
        if (error == 0) {
          result = 0;
          plugged.DetachedDriver = plugged.KernelDriver;
          plugged.KernelDriver.clear();
        }
      }
      g_object_unref(data);
      break;
    }
    case USBDEVFS_CLAIMINTERFACE:
    case USBDEVFS_DISCONNECT_CLAIM:
      // The order of the tests matters: a plain claim is refused while a driver is bound, and
      // either kind is refused while another client holds the interface. A repeated claim by the
      // holder succeeds.
      if (InterfaceNumber(argument) != 0) {
        result = -1;
        error = request == USBDEVFS_DISCONNECT_CLAIM ? EINVAL : ENOENT;
      } else if (!plugged.KernelDriver.empty() && request == USBDEVFS_CLAIMINTERFACE) {
        result = -1;  // a kernel driver holds the interface
        error = EBUSY;
      } else if (plugged.ClaimedBy != nullptr && plugged.ClaimedBy != client) {
        result = -1;  // another program holds the board
        error = EBUSY;
      } else {
        // Only USBDEVFS_DISCONNECT_CLAIM gets here with a driver bound, since the plain claim was
        // turned away above.
        if (!plugged.KernelDriver.empty()) {
          // Disconnect and claim: the driver lets go of the interface.
          plugged.DetachedDriver = plugged.KernelDriver;
          plugged.KernelDriver.clear();
        }
        plugged.ClaimedBy = client;
        // The claim ends when that file is closed, released or not.
        g_object_weak_ref(
            G_OBJECT(client),
            [](gpointer data, GObject* closed) {
              // The record outlives the client's file even after the board is unplugged, because
              // Sync moves it to removed_ instead of deleting it.
              auto* board = static_cast<TPluggedBoard*>(data);
              std::lock_guard<std::mutex> guard(*board->Mutex);
              // The client may have released the interface and another may have claimed it since,
              // so only its own claim is cleared.
              if (board->ClaimedBy == closed) board->ClaimedBy = nullptr;
            },
            &plugged);
      }
      break;
    case USBDEVFS_RELEASEINTERFACE:
      if (InterfaceNumber(argument) != 0 || plugged.ClaimedBy != client) {
        result = -1;
        error = EINVAL;
      } else {
        // The detached driver stays detached here. It comes back only through the USBDEVFS_CONNECT
        // command above.
        plugged.ClaimedBy = nullptr;
      }
      break;
    case USBDEVFS_CLEAR_HALT: {
      UMockdevIoctlData* data = umockdev_ioctl_data_resolve(argument, 0, sizeof(unsigned), nullptr);
      unsigned endpoint = 0;
      std::memcpy(&endpoint, data->data, sizeof endpoint);
      g_object_unref(data);
      // Clearing an endpoint that isn't halted erases nothing and still succeeds.
      plugged.Halted.erase(static_cast<std::uint8_t>(endpoint));
      break;
    }
    case USBDEVFS_SUBMITURB: {
      UMockdevIoctlData* urbData = umockdev_ioctl_data_resolve(argument, 0, sizeof(usbdevfs_urb), nullptr);
      auto* urb = reinterpret_cast<usbdevfs_urb*>(urbData->data);
      // Resolving the buffer also points urb->buffer at the local copy, which RunUrb reads and
      // writes. A URB without data has nothing to resolve.
      UMockdevIoctlData* bufferData =
          urb->buffer_length > 0
              ? umockdev_ioctl_data_resolve(urbData, offsetof(usbdevfs_urb, buffer), urb->buffer_length, nullptr)
              : nullptr;
      if (urb->type != USBDEVFS_URB_TYPE_CONTROL && urb->type != USBDEVFS_URB_TYPE_BULK) {
        result = -1;
        error = EINVAL;
        g_object_unref(urbData);
      } else {
        // An endpoint takes its transfers in the order they were queued: one
        // behind a transfer the device still NAKs waits behind it.
        const bool behind = std::any_of(urbs.Pending.begin(), urbs.Pending.end(), [&](UMockdevIoctlData* data) {
          return reinterpret_cast<usbdevfs_urb*>(data->data)->endpoint == urb->endpoint;
        });
        (!behind && RunUrb(plugged, *urb) ? urbs.Done : urbs.Pending).push_back(urbData);
        // The URB just carried out may have unblocked another endpoint's waiting transfer, so the
        // queue is tried at once rather than at the next reap.
        RetryPending(plugged, urbs);
      }
      if (bufferData != nullptr) g_object_unref(bufferData);
      break;
    }
    case USBDEVFS_REAPURBNDELAY: {
      if (gone) {  // transfers in flight end as the kernel ends them, then the device is gone
        for (auto* data : urbs.Pending) {
          reinterpret_cast<usbdevfs_urb*>(data->data)->status = -ESHUTDOWN;
          // They go behind URBs that had already completed, so the client sees completions in
          // order.
          urbs.Done.push_back(data);
        }
        urbs.Pending.clear();
      } else {
        RetryPending(plugged, urbs);
      }
      if (urbs.Done.empty()) {
        result = -1;
        // EAGAIN means nothing has finished yet. ENODEV comes only once the queues are drained, so
        // no URB is lost when a board leaves.
        error = gone ? ENODEV : EAGAIN;
        break;
      }
      UMockdevIoctlData* urbData = urbs.Done.front();
      urbs.Done.pop_front();
      UMockdevIoctlData* pointer = umockdev_ioctl_data_resolve(argument, 0, sizeof(void*), nullptr);
      // Stores the URB in the caller's pointer, so the client gets back the address it submitted,
      // with status and length filled in.
      umockdev_ioctl_data_set_ptr(pointer, 0, urbData);
      g_object_unref(pointer);
      g_object_unref(urbData);
      break;
    }
    case USBDEVFS_DISCARDURB: {
      gulong address = 0;
      // The argument isn't resolved here: its value is the URB's address in the client, and that
      // address identifies the pending entry.
      std::memcpy(&address, argument->data, sizeof address);
      result = -1;
      error = EINVAL;
      for (auto it = urbs.Pending.begin(); it != urbs.Pending.end(); ++it) {
        if ((*it)->client_addr != address) continue;
        // A discarded URB still has to be reaped, so it moves to Done with -ENOENT. One that has
        // already completed isn't in Pending, and the request fails with EINVAL.
        reinterpret_cast<usbdevfs_urb*>((*it)->data)->status = -ENOENT;
        urbs.Done.push_back(*it);
        urbs.Pending.erase(it);
        result = 0;
        error = 0;
        break;
      }
      break;
    }
    default:
      result = -1;
      error = ENOTTY;
  }
  umockdev_ioctl_client_complete(client, result, error);
  return TRUE;
}

// Two uppercase digits a byte with no separators, as the record's descriptors line needs: bytes
// 0x12 and 0x01 give "1201".
std::string Hex(const std::vector<std::uint8_t>& bytes) {
  std::string text;
  char digits[3];
  for (const std::uint8_t byte : bytes) {
    std::snprintf(digits, sizeof digits, "%02X", byte);
    text += digits;
  }
  return text;
}

}  // namespace

TEmulatedUsbBus::TEmulatedUsbBus() : testbed_(umockdev_testbed_new()) {}

TEmulatedUsbBus::~TEmulatedUsbBus() {
  // The watcher must have ended before the maps are walked, since Sync changes them.
  Stop();
  for (auto& [name, plugged] : plugged_) {
    umockdev_testbed_detach_ioctl(testbed_, plugged->DeviceNode.c_str(), nullptr);
    g_object_unref(plugged->Handler);
  }
  for (auto& plugged : removed_) {
    umockdev_testbed_detach_ioctl(testbed_, plugged->DeviceNode.c_str(), nullptr);
    g_object_unref(plugged->Handler);
  }
  g_object_unref(testbed_);
}

std::string TEmulatedUsbBus::KernelDriverOf(const std::string& board) {
  // syncMutex_ keeps Sync from changing plugged_ during the lookup, and mutex_ keeps a request
  // from changing the driver name. Sync takes them in the same order, which prevents a deadlock.
  std::lock_guard<std::mutex> syncing(syncMutex_);
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = plugged_.find(board);
  return found == plugged_.end() ? std::string() : found->second->KernelDriver;
}

std::string TEmulatedUsbBus::Root() const { return umockdev_testbed_get_root_dir(testbed_); }

void TEmulatedUsbBus::Start() {
  // The first pass runs on the caller's thread, so the present boards have been put on the bus
  // when Start returns.
  Sync();
  // Set before the thread starts, or Watch could find it false and return at once.
  running_ = true;
  watcher_ = std::thread([this] { Watch(); });
}

void TEmulatedUsbBus::Stop() {
  running_ = false;
  // The joinable test lets Stop be called again, as the destructor does after an explicit Stop.
  if (watcher_.joinable()) watcher_.join();
}

void TEmulatedUsbBus::Watch() {
  while (running_) {
    Sync();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void TEmulatedUsbBus::Sync() {
  std::lock_guard<std::mutex> syncing(syncMutex_);
  struct TAdd {
    sim::TVirtualBoard* Board;
    std::uint64_t Attachment;
    int Port;
    std::vector<std::uint8_t> Descriptors;
    bool FullSpeed;
    std::string KernelDriver;
  };
  // Changes are gathered under mutex_ and applied after it is released, so requests from libusb
  // can be answered while the testbed sends its events.
  std::vector<std::unique_ptr<TPluggedBoard>> leaving;
  std::vector<TAdd> adding;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    bus_.UpdatePresence();
    int port = 0;
    for (sim::TVirtualBoard* board : bus_.Boards()) {
      // Absent boards are counted too, so a port never shifts: with the second of three boards
      // pulled out, the third stays at 1-3.
      ++port;
      const auto found = plugged_.find(board->Name());
      if (found != plugged_.end() && found->second->Gone()) {
        found->second->Removed = true;
        leaving.push_back(std::move(found->second));
        plugged_.erase(found);
      }
      // A board that reattached was erased just above and is found missing here, so one pass both
      // removes and adds it. The removals run first because both records use the same sysfs path.
      if (board->Present && plugged_.find(board->Name()) == plugged_.end()) {
        // A kernel driver binds to a bare controller's ids on a real system.
        const auto bound = KernelDrivers.find(board->Name());
        adding.push_back(TAdd{board, board->Attachment, port, sim::UsbDescriptors(*board), board->UsbFullSpeed,
                              bound != KernelDrivers.end() && !board->HasCommandPipes() ? bound->second : ""});
      }
    }
  }
  for (auto& plugged : leaving) {
    // The remove event first: it needs the device's uevent file.
    umockdev_testbed_uevent(testbed_, plugged->SysfsPath.c_str(), "remove");
    umockdev_testbed_remove_device(testbed_, plugged->SysfsPath.c_str());
    // Kept because open files may still send requests to its handler, which holds a plain pointer
    // to this record.
    removed_.push_back(std::move(plugged));
  }
  for (const TAdd& add : adding) {
    auto plugged = std::make_unique<TPluggedBoard>();
    plugged->Mutex = &mutex_;
    plugged->Transfers = KeepTransfers ? &Transfers : nullptr;
    plugged->Board = add.Board;
    plugged->Attachment = add.Attachment;
    plugged->Port = add.Port;
    plugged->KernelDriver = add.KernelDriver;
    // Numbers aren't reused, so a replugged board gets a new device node and the old node's
    // handler stays apart from it.
    plugged->DeviceNumber = nextDeviceNumber_++;
    char node[64];
    std::snprintf(node, sizeof node, "/dev/bus/usb/001/%03d", plugged->DeviceNumber);
    plugged->DeviceNode = node;
    // Descriptor fields are little-endian: bytes 0x34 and 0x12 give 0x1234. The descriptors must
    // hold at least 12 bytes for these reads.
    const std::uint16_t vendor = static_cast<std::uint16_t>(add.Descriptors[8] | (add.Descriptors[9] << 8));
    const std::uint16_t product = static_cast<std::uint16_t>(add.Descriptors[10] | (add.Descriptors[11] << 8));
    // Everything libusb reads must be in this one record: the add event goes out
    // inside the call and libusb's hotplug thread reads sysfs at once.
    char record[4096];
    // The minor number is the device number less one, as on bus 1 of a real system: device 2
    // becomes 189:1.
    std::snprintf(record, sizeof record,
                  "P: /devices/1-%d\n"
                  "N: bus/usb/001/%03d\n"
                  "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nE: DEVNAME=/dev/bus/usb/001/%03d\n"
                  "A: busnum=1\\n\nA: devnum=%d\\n\nA: speed=%d\\n\nA: bConfigurationValue=1\\n\n"
                  "A: idVendor=%04x\\n\nA: idProduct=%04x\\n\nA: dev=189:%d\\n\n"
                  "H: descriptors=%s\n",
                  plugged->Port, plugged->DeviceNumber, plugged->DeviceNumber, plugged->DeviceNumber,
                  add.FullSpeed ? 12 : 480, vendor, product,
                  plugged->DeviceNumber - 1, Hex(add.Descriptors).c_str());
    plugged->SysfsPath = "/sys/devices/1-" + std::to_string(plugged->Port);
    if (!umockdev_testbed_add_from_string(testbed_, record, nullptr)) {
      std::fprintf(stderr, "emulated USB: board %s could not be added\n", add.Board->Name().c_str());
    }
    plugged->Handler = umockdev_ioctl_base_new();
    // The handler keeps the record's raw address, which stays the same when the unique_ptr moves
    // into the map and later into removed_.
    g_signal_connect(plugged->Handler, "handle-ioctl", G_CALLBACK(HandleIoctl), plugged.get());
    umockdev_testbed_attach_ioctl(testbed_, plugged->DeviceNode.c_str(), plugged->Handler, nullptr);
    plugged_[add.Board->Name()] = std::move(plugged);
  }
}

}  // namespace velmarin::usb
