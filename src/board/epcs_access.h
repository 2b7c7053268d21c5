#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>

namespace velmarin {

class TBoardLink;

// Bridge commands of the board firmware to the EPCS configuration device.
inline constexpr std::uint8_t kCommandEpcsEnter = 0x79;
inline constexpr std::uint8_t kCommandEpcsLeave = 0x7A;
inline constexpr std::uint8_t kCommandEpcsWriteByte = 0x7B;
inline constexpr std::uint8_t kCommandEpcsReadByte = 0x7C;
inline constexpr std::uint8_t kCommandEpcsControl = 0x7D;

// Control bytes: 0x40 selects the device for an instruction, 0x48 deselects it;
// 0x08 and 0x20 end a programming run.
inline constexpr std::uint8_t kEpcsSelect = 0x40;
inline constexpr std::uint8_t kEpcsDeselect = 0x48;
inline constexpr std::uint8_t kEpcsRunEnd1 = 0x08;
inline constexpr std::uint8_t kEpcsRunEnd2 = 0x20;

// EPCS instructions.
inline constexpr std::uint8_t kEpcsReadSiliconId = 0xAB;
inline constexpr std::uint8_t kEpcsReadStatus = 0x05;
inline constexpr std::uint8_t kEpcsWriteEnable = 0x06;
inline constexpr std::uint8_t kEpcsBulkErase = 0xC7;
inline constexpr std::uint8_t kEpcsWriteBytes = 0x02;
inline constexpr std::uint8_t kEpcsReadBytes = 0x03;
inline constexpr std::uint8_t kEpcsStatusBusy = 0x01;  // write in progress

inline constexpr std::uint8_t kSiliconIdEpcs1 = 0x10;
inline constexpr std::uint8_t kSiliconIdEpcs4 = 0x12;
inline constexpr std::uint8_t kSiliconIdNone = 0xFF;

// Longest the device may stay busy, from the datasheet's worst cases (bulk
// erase of an EPCS4 10 s, a page 5 ms) times a safety factor of 3.
inline constexpr std::uint32_t kEpcsEraseLimitMs = 30000;
inline constexpr std::uint32_t kEpcsPageLimitMs = 15;
// Status reads per millisecond of the limit, at most: a backstop to the time
// limit for a clock that does not move while the device is asked (a poll
// takes at least four bridge commands, half a millisecond on the USB, so the
// time limit ends every real wait first).
inline constexpr std::uint32_t kEpcsPollsPerMs = 16;

// The bridge commands. Each reports whether its transfers went through (true)
// or the driver refused them or the board is not open (false); callers that
// need the device's content right check it.
bool EpcsEnter(TBoardLink& link, std::int32_t board);
bool EpcsLeave(TBoardLink& link, std::int32_t board);
bool EpcsControl(TBoardLink& link, std::int32_t board, std::uint8_t control);
bool EpcsWriteByte(TBoardLink& link, std::int32_t board, std::uint8_t byte);
// The byte read; *transferred (when given) tells whether both transfers went through.
std::uint8_t EpcsReadByte(TBoardLink& link, std::int32_t board, bool* transferred = nullptr);

std::uint8_t EpcsReadSiliconId(TBoardLink& link, std::int32_t board, bool* transferred = nullptr);
std::uint8_t EpcsReadStatus(TBoardLink& link, std::int32_t board, bool* transferred = nullptr);
// leadingDeselect: the extra 0x48 before the first write enable of a programming run.
bool EpcsWriteEnable(TBoardLink& link, std::int32_t board, bool leadingDeselect = false);
bool EpcsBulkErase(TBoardLink& link, std::int32_t board);

enum class TEpcsResult {
  Done,
  StillBusy,       // still busy on a status read made after the time limit
  TransferFailed,  // a bridge transfer was refused or the board is gone
};
// Reads the status until the write-in-progress bit is clear, for at most
// limitMs and at most limitMs * kEpcsPollsPerMs + 1 reads.
TEpcsResult EpcsWaitReady(TBoardLink& link, std::int32_t board, std::uint32_t limitMs);
// Write enable, the page instruction with its address and 256 bytes as given,
// deselect, wait. beforeData runs between the address and the first data byte.
TEpcsResult EpcsProgramPage(TBoardLink& link, std::int32_t board, std::uint16_t page, const std::uint8_t* data,
                            const std::function<void()>& beforeData = {});

// The bytes of the configuration device a silicon id names (0 for none).
std::uint32_t EpcsDeviceBytes(std::uint8_t siliconId);

// How a read of the configuration device went: the bytes that arrived, in
// order from the first, and why it stopped before the last.
enum class TEpcsReadEnd {
  Complete,
  Refused,  // a request was refused, or the board is gone: Error says why
  NoByte,   // a reply came without its byte, or never came
  LongReply,  // a reply came with more than its one byte: no answer to a read command
};
struct TEpcsRead {
  std::size_t Bytes = 0;
  TEpcsReadEnd End = TEpcsReadEnd::Complete;
  std::uint32_t Error = 0;
};
// Read commands sent as one run: the gauge moves and the window answers
// between runs.
inline constexpr std::size_t kEpcsReadRunBytes = 1024;

// Reads count bytes from address on, within one chip select: the read
// instruction with its 3-byte address, then one read command per byte (the
// device moves to the next address by itself), sent as runs of queued
// commands whose replies come back in order. progress gets the bytes read so
// far after each run. Stops at the first byte that does not arrive; no byte
// after it counts as read.
TEpcsRead EpcsReadBytes(TBoardLink& link, std::int32_t board, std::uint32_t address, std::uint8_t* out,
                        std::size_t count, const std::function<void(std::size_t)>& progress = {});

}  // namespace velmarin
