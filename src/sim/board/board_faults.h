#pragma once
#include <cstdint>
#include <optional>
#include <vector>

namespace velmarin::sim {

// The driver refuses requests: those with the given code (0: any code), from the
// board's request number FromRequest on (requests are numbered from 0 as the
// board receives them), Count times (-1: for ever), with the given error.
struct TRequestRefusal {
  std::uint32_t Code = 0;
  std::uint32_t Error = 0;
  std::uint64_t FromRequest = 0;
  std::int64_t Count = -1;
};

// Switches a test sets on one board.
struct TBoardFaults {
  std::vector<TRequestRefusal> Refusals;
  // Another program has the board open until this time of the bus's clock
  // (in ns): every open before it is refused with 32.
  std::optional<std::uint64_t> HeldElsewhereUntilNs;
  // The board leaves the bus when this request arrives; it and all later
  // requests on its handles fail with 1167.
  std::optional<std::uint64_t> UnplugAtRequest;
  // The board loses its power when this request arrives: like unplugging, and
  // device cycles in progress are cut off. It stays off until plugged in again.
  std::optional<std::uint64_t> PowerCutAtRequest;
  // On a USB bus: the next this many command blocks on pipe 0 are stalled (the
  // endpoint halts until the host clears it).
  int UsbStallsOnCommandPipe = 0;
  // On a USB bus: the board loses its power when this command block (counted
  // from 0 on pipe 0) arrives; the block is lost with it. Once: plugged in
  // again, the board works.
  std::optional<std::uint64_t> UsbPowerCutAtCommandBlock;
  // The configuration device's read command with this number (counted from 0
  // as the bridge takes them) shifts its byte out, but its reply is lost (no
  // packet at all), or goes out as an empty packet.
  std::optional<std::uint64_t> EpcsReplyLostAt;
  std::optional<std::uint64_t> EpcsReplyEmptyAt;
  // The reply of the read command with this number carries a byte too many.
  std::optional<std::uint64_t> EpcsReplyLongAt;
  // On a USB bus: the reply with this number (counted from 0 as the reply
  // pipe sends them) is stalled once; it stays in its buffer.
  std::optional<std::uint64_t> UsbStallAtReply;
};

}  // namespace velmarin::sim
