#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "sim/board/virtual_board.h"

namespace velmarin::sim {

// What a virtual board shows on a USB bus: its descriptors for the code it
// runs, and its answers to control and bulk transfers. The bus glue (an
// emulated USB testbed) calls these with the board's lock held.

// The board command set's endpoints: pipe 0 (command blocks) and pipe 1 (replies).
inline constexpr std::uint8_t kCommandEndpoint = 0x01;
inline constexpr std::uint8_t kReplyEndpoint = 0x81;
inline constexpr std::uint16_t kBulkPacketBytes = 512;  // high speed
inline constexpr std::uint16_t kFullSpeedBulkPacketBytes = 64;
// The bulk packet size the board shows on its port.
std::uint16_t BulkPacketBytes(const TVirtualBoard& board);

// Device descriptor followed by the whole configuration descriptor. A
// controller without code shows the controller's default ids and an interface
// without endpoints; running code shows its ids and the two command pipes.
std::vector<std::uint8_t> UsbDescriptors(const TVirtualBoard& board);

enum class TUsbAnswer {
  Done,   // completed; the length tells the bytes of the data stage
  Nak,    // nothing to send yet: the host keeps asking until its time bound
  Stall,  // the endpoint or the request is refused; a bulk endpoint stays halted until cleared
  Overflow,  // the packet is longer than the host's buffer (babble): its data is lost
};

// A control transfer: the 8-byte setup packet, then the data stage (read from
// data for host-to-device requests, written there for device-to-host ones).
TUsbAnswer UsbControl(TVirtualBoard& board, const std::uint8_t* setup, std::uint8_t* data, std::size_t& length);
// Bulk transfers: while the CPU is held (code being loaded) the controller's
// endpoints NAK every token, as an FX2's do.
// A bulk transfer to an OUT endpoint.
TUsbAnswer UsbBulkOut(TVirtualBoard& board, std::uint8_t endpoint, const std::uint8_t* data, std::size_t length);
// A bulk transfer from an IN endpoint into a buffer of capacity bytes.
TUsbAnswer UsbBulkIn(TVirtualBoard& board, std::uint8_t endpoint, std::uint8_t* buffer, std::size_t capacity,
                     std::size_t& length);

}  // namespace velmarin::sim
