/*
 * Builds a board's digital port layout from its kind code and the direction bits in register 17,
 * then writes the register back. InitCard creates the handler once per board record and refreshes
 * it on later calls; both ways run Refresh, which resets ports and lines and ends in Configure.
 * LineMap points into the handler's own Ports array, so those pointers hold only while the handler
 * stays at its address.
 */
#include "link/digital_io.h"

#include "link/board_commands.h"
#include "link/board_link.h"
#include "link/register_access.h"
#include "link/status_codes.h"

namespace velmarin {
namespace {

constexpr std::uint32_t kDirectionRegister = 17;

}  // namespace

// For a board that is not open the index becomes -1 and Configure stops with kNotOpen, but the
// line buffers are still created.
TDigitalIOHandler::TDigitalIOHandler(TBoardLink& link, std::int32_t board) : link_(link) {
  BoardIndex = IsBoardOpen(link, board) ? board : -1;
  Refresh();
}

std::int32_t TDigitalIOHandler::Refresh() {
  for (int i = 0; i < kPortCount; ++i) Ports[static_cast<std::size_t>(i)] = TPortDescriptor{i};
  SampleCount = 30000;
  LinesPerPort = 4;
  DirectionsConfigurable = true;
  for (TLineEntry& line : LineMap) {
    line.Port = nullptr;
    if (!line.Buffer) {
      // Buffers are allocated once, with a capacity of 300000 for 30000 samples; later refreshes
      // empty and reuse them.
      line.Buffer = std::make_unique<TWordFifoBuffer>(link_.Platform.Pages, 10 * SampleCount);
    } else {
      line.Buffer->Clear();
    }
  }
  return Configure();
}

// Both ends are included, and line numbers outside 0..47 are skipped.
void TDigitalIOHandler::MapLines(TPortDescriptor& port, std::int32_t first, std::int32_t last) {
  for (std::int32_t line = first; line <= last; ++line) {
    if (line >= 0 && line < kLineCount) LineMap[static_cast<std::size_t>(line)].Port = &port;
  }
}

std::int32_t TDigitalIOHandler::Configure() {
  if (!IsBoardOpen(link_, BoardIndex)) return kNotOpen;
  const std::uint32_t directions = RegReadValue(link_, BoardIndex, kDirectionRegister);
  const std::uint32_t kind = link_.Boards[static_cast<std::size_t>(BoardIndex)].KindCode;

  auto fixed = [&](int width) {
    for (int i = 0; i < 2; ++i) {
      TPortDescriptor& port = Ports[static_cast<std::size_t>(i)];
      port.Width = width;
      port.Direction = static_cast<std::uint8_t>(i);
      port.PortClass = 2;
      port.DirectionLocked = 1;
      port.BitOffset = width * i;
      port.WordIndex = 0;
      MapLines(port, width * i, width * i + width - 1);
    }
    LinesPerPort = width;
    DirectionsConfigurable = false;
  };

  switch (kind) {
    case 1: case 12: case 13: case 17:
      fixed(8);
      break;
    case 3: case 8: case 16:
      fixed(4);
      break;
    case 2: case 6: case 7: case 9:
      for (int i = 0; i < 4; ++i) {
        TPortDescriptor& port = Ports[static_cast<std::size_t>(i)];
        port.Width = 4;
        // One register bit per port: 0b0101 sets the direction of ports 0 and 2.
        port.Direction = static_cast<std::uint8_t>((directions >> i) & 1);
        port.PortClass = 1;
        port.BitOffset = 4 * i;
        MapLines(port, 4 * i, 4 * i + 3);
      }
      LinesPerPort = 4;
      DirectionsConfigurable = true;
      break;
    case 10: case 14:
      for (int i = 0; i < 6; ++i) {
        TPortDescriptor& port = Ports[static_cast<std::size_t>(i)];
        port.Width = 8;
        port.Direction = static_cast<std::uint8_t>((directions >> (2 * i)) & 1);
        port.PortClass = 1;
        port.BitOffset = 8 * (i % 2);
        port.WordIndex = i / 2;
        MapLines(port, 8 * i, 8 * i + 7);
      }
      LinesPerPort = 8;
      DirectionsConfigurable = true;
      break;
    default:
      return kRefused;
  }

  // The low word of the register keeps what the board had; each of the first
  // six ports adds its direction bit. A port the layout left alone counts as a
  // 4-line port with direction 0xFF and so sets its bit.
  std::uint32_t value = directions & 0xFFFF;
  // Bits are only added, never cleared. After fixed(8), port 1 sets bit 2 and the untouched ports
  // 2..5 set bits 2..5, so a register of 0 is written back as 0x3C.
  for (int i = 0; i < 6; ++i) {
    const TPortDescriptor& port = Ports[static_cast<std::size_t>(i)];
    if (port.Width == 4) value |= static_cast<std::uint32_t>(port.Direction & 1) << i;
    if (port.Width == 8) value |= static_cast<std::uint32_t>(port.Direction & 1) << (2 * i);
  }
  RegWriteValue(link_, BoardIndex, kDirectionRegister, value);
  return kOk;
}

std::int32_t InitCard(TBoardLink& link, std::int32_t board) {
  if (!IsBoardOpen(link, board)) return kNotOpen;
  QueryDriver(link, board);
  // The ident must be set before this call: without one no handler is made, yet the result is
  // still kOk.
  if (link.Adapter(board)->GetIdent().empty()) return kOk;
  TBoard& record = link.Boards[static_cast<std::size_t>(board)];
  if (!record.DigitalIO) {
    record.DigitalIO = std::make_unique<TDigitalIOHandler>(link, board);
  } else {
    record.DigitalIO->Refresh();
  }
  return kOk;
}

}  // namespace velmarin
