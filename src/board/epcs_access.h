#pragma once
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
inline constexpr std::uint8_t kEpcsStatusBusy = 0x01;  // write in progress

inline constexpr std::uint8_t kSiliconIdEpcs1 = 0x10;
inline constexpr std::uint8_t kSiliconIdEpcs4 = 0x12;
inline constexpr std::uint8_t kSiliconIdNone = 0xFF;

// Longest the device may stay busy, from the datasheet's worst cases (bulk
// erase of an EPCS4 10 s, a page 5 ms) times a safety factor of 3.
inline constexpr std::uint32_t kEpcsEraseLimitMs = 30000;
inline constexpr std::uint32_t kEpcsPageLimitMs = 15;

void EpcsEnter(TBoardLink& link, std::int32_t board);
void EpcsLeave(TBoardLink& link, std::int32_t board);
void EpcsControl(TBoardLink& link, std::int32_t board, std::uint8_t control);
void EpcsWriteByte(TBoardLink& link, std::int32_t board, std::uint8_t byte);
std::uint8_t EpcsReadByte(TBoardLink& link, std::int32_t board);

std::uint8_t EpcsReadSiliconId(TBoardLink& link, std::int32_t board);
std::uint8_t EpcsReadStatus(TBoardLink& link, std::int32_t board);
// leadingDeselect: the extra 0x48 before the first write enable of a programming run.
void EpcsWriteEnable(TBoardLink& link, std::int32_t board, bool leadingDeselect = false);
void EpcsBulkErase(TBoardLink& link, std::int32_t board);
// Reads the status until the write-in-progress bit is clear. False when the
// device is still busy on a read made after limitMs have passed on the clock.
bool EpcsWaitReady(TBoardLink& link, std::int32_t board, std::uint32_t limitMs);
// Write enable, the page instruction with its address and 256 bytes as given,
// deselect, wait. beforeData runs between the address and the first data byte.
// False when the device did not finish in time.
bool EpcsProgramPage(TBoardLink& link, std::int32_t board, std::uint16_t page, const std::uint8_t* data,
                     const std::function<void()>& beforeData = {});

}  // namespace velmarin
