#include "sim/board/usb_face.h"

#include <algorithm>
#include <cstring>

namespace velmarin::sim {
namespace {

constexpr std::uint8_t kFirmwareLoadRequest = 0xA0;
constexpr std::uint8_t kVendorOut = 0x40;
constexpr std::uint8_t kVendorIn = 0xC0;

void Put16(std::vector<std::uint8_t>& bytes, std::uint16_t value) {
  bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
  bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}

// A bulk packet each way has its share of a microframe: one more than the
// bus carries in this microframe waits for the next.
bool TakeBusSlot(TVirtualBoard& board, bool toBoard) {
  TVirtualBoard::TUsbPace& pace = board.UsbPace;
  const std::uint64_t microframe = board.Time().NowNs() / TVirtualBoard::kMicroframeNs;
  if (microframe != pace.Microframe) {
    pace.Microframe = microframe;
    pace.PacketsOut = 0;
    pace.PacketsIn = 0;
  }
  int& packets = toBoard ? pace.PacketsOut : pace.PacketsIn;
  if (packets >= (toBoard ? board.PacketsPerMicroframe : board.ReplyPacketsPerMicroframe)) return false;
  ++packets;
  return true;
}

}  // namespace

std::vector<std::uint8_t> UsbDescriptors(const TVirtualBoard& board) {
  std::vector<std::uint8_t> bytes = {18, 0x01};
  Put16(bytes, 0x0200);                                  // USB 2.0
  bytes.insert(bytes.end(), {0xFF, 0xFF, 0xFF, 64});     // vendor class, 64-byte control packets
  Put16(bytes, board.VendorId);
  Put16(bytes, board.ProductId);
  Put16(bytes, board.HasCommandPipes() ? 0x0001 : 0xA001);  // the FX2's default release number
  bytes.insert(bytes.end(), {0, 0, 0, 1});               // no strings, one configuration

  const std::uint8_t endpoints = board.HasCommandPipes() ? 2 : 0;
  const auto total = static_cast<std::uint16_t>(9 + 9 + 7 * endpoints);
  bytes.insert(bytes.end(), {9, 0x02});
  Put16(bytes, total);
  bytes.insert(bytes.end(), {1, 1, 0, 0x80, 50});                     // one interface, bus powered, 100 mA
  bytes.insert(bytes.end(), {9, 0x04, 0, 0, endpoints, 0xFF, 0xFF, 0xFF, 0});
  for (const std::uint8_t address : {kCommandEndpoint, kReplyEndpoint}) {
    if (endpoints == 0) break;
    bytes.insert(bytes.end(), {7, 0x05, address, 0x02});  // bulk
    Put16(bytes, BulkPacketBytes(board));
    bytes.push_back(0);
  }
  return bytes;
}

std::uint16_t BulkPacketBytes(const TVirtualBoard& board) {
  return board.UsbFullSpeed ? kFullSpeedBulkPacketBytes : kBulkPacketBytes;
}

TUsbAnswer UsbControl(TVirtualBoard& board, const std::uint8_t* setup, std::uint8_t* data, std::size_t& length) {
  const std::uint8_t type = setup[0];
  const std::uint8_t request = setup[1];
  const auto value = static_cast<std::uint16_t>(setup[2] | (setup[3] << 8));
  const auto wanted = static_cast<std::size_t>(setup[6] | (setup[7] << 8));
  length = 0;
  // The controller core answers the firmware-load request itself, whatever
  // code runs; every other request it stalls (the board firmware defines none).
  if (request != kFirmwareLoadRequest || (type != kVendorOut && type != kVendorIn)) return TUsbAnswer::Stall;
  if (type == kVendorOut) {
    board.ControllerLoad(value, data, wanted);
  } else {
    board.ControllerRead(value, data, wanted);
  }
  length = wanted;
  return TUsbAnswer::Done;
}

TUsbAnswer UsbBulkOut(TVirtualBoard& board, std::uint8_t endpoint, const std::uint8_t* data, std::size_t length) {
  if (endpoint != kCommandEndpoint || !board.HasCommandPipes()) return TUsbAnswer::Stall;
  if (board.CpuHeld) return TUsbAnswer::Nak;
  // The firmware is still handling the block before, or it has stalled on a
  // reply endpoint whose buffers all hold replies the host has not taken (it
  // takes a block only with room for its reply): the command endpoint's
  // buffer is not free.
  if (board.Time().NowNs() < board.UsbPace.FirmwareBusyUntilNs) return TUsbAnswer::Nak;
  if (board.Replies().size() >= static_cast<std::size_t>(std::max(board.ReplyPacketBuffers, 1))) {
    return TUsbAnswer::Nak;
  }
  if (!TakeBusSlot(board, true)) return TUsbAnswer::Nak;
  if (board.Faults.UsbPowerCutAtCommandBlock && *board.Faults.UsbPowerCutAtCommandBlock == board.CommandBlocksReceived) {
    board.Faults.UsbPowerCutAtCommandBlock.reset();  // one cut: plugged in again, the board works
    board.PowerOff();
    return TUsbAnswer::Stall;
  }
  ++board.CommandBlocksReceived;
  if (board.Faults.UsbStallsOnCommandPipe > 0) {
    --board.Faults.UsbStallsOnCommandPipe;
    return TUsbAnswer::Stall;
  }
  // The transfers on this bus take their own time: the block costs the
  // firmware's handling time, not a round trip.
  board.PacedByBus = true;
  ExecuteBoardCommand(board, data, length);
  board.PacedByBus = false;
  board.UsbPace.FirmwareBusyUntilNs = board.Time().NowNs() + board.QueuedBlockNs;
  return TUsbAnswer::Done;
}

TUsbAnswer UsbBulkIn(TVirtualBoard& board, std::uint8_t endpoint, std::uint8_t* buffer, std::size_t capacity,
                     std::size_t& length) {
  length = 0;
  if (endpoint != kReplyEndpoint || !board.HasCommandPipes()) return TUsbAnswer::Stall;
  // The endpoint holds no packet until the code has a reply: the controller
  // answers the host's IN tokens with NAK.
  if (board.CpuHeld || board.Replies().empty()) return TUsbAnswer::Nak;
  if (board.Faults.UsbStallAtReply == board.RepliesSent) {
    board.Faults.UsbStallAtReply.reset();
    return TUsbAnswer::Stall;
  }
  if (!TakeBusSlot(board, false)) return TUsbAnswer::Nak;
  const std::vector<std::uint8_t> packet = std::move(board.Replies().front());
  board.Replies().pop_front();
  ++board.RepliesSent;
  length = std::min(packet.size(), capacity);
  if (length > 0) std::memcpy(buffer, packet.data(), length);
  // A host buffer shorter than the packet is an overflow on a real bus, not
  // a packet cut to fit.
  return packet.size() > capacity ? TUsbAnswer::Overflow : TUsbAnswer::Done;
}

}  // namespace velmarin::sim
