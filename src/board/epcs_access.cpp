#include "board/epcs_access.h"

#include "link/board_link.h"
#include "link/request_channel.h"

namespace velmarin {

void EpcsEnter(TBoardLink& link, std::int32_t board) {
  const std::uint8_t block[1] = {kCommandEpcsEnter};
  PipeWrite(link, board, kCommandPipe, block, 1);
}

void EpcsLeave(TBoardLink& link, std::int32_t board) {
  const std::uint8_t block[1] = {kCommandEpcsLeave};
  PipeWrite(link, board, kCommandPipe, block, 1);
}

void EpcsControl(TBoardLink& link, std::int32_t board, std::uint8_t control) {
  const std::uint8_t block[2] = {kCommandEpcsControl, control};
  PipeWrite(link, board, kCommandPipe, block, 2);
}

void EpcsWriteByte(TBoardLink& link, std::int32_t board, std::uint8_t byte) {
  const std::uint8_t block[2] = {kCommandEpcsWriteByte, byte};
  PipeWrite(link, board, kCommandPipe, block, 2);
}

std::uint8_t EpcsReadByte(TBoardLink& link, std::int32_t board) {
  // One buffer for command and answer: a refused read leaves 0, a board that
  // is gone leaves the command byte.
  std::uint8_t buffer[1] = {kCommandEpcsReadByte};
  PipeWrite(link, board, kCommandPipe, buffer, 1);
  PipeRead(link, board, kReplyPipe, buffer, 1);
  return buffer[0];
}

std::uint8_t EpcsReadSiliconId(TBoardLink& link, std::int32_t board) {
  EpcsControl(link, board, kEpcsSelect);
  EpcsWriteByte(link, board, kEpcsReadSiliconId);
  for (int i = 0; i < 3; ++i) EpcsWriteByte(link, board, 0x00);
  const std::uint8_t id = EpcsReadByte(link, board);
  EpcsControl(link, board, kEpcsDeselect);
  return id;
}

std::uint8_t EpcsReadStatus(TBoardLink& link, std::int32_t board) {
  EpcsControl(link, board, kEpcsSelect);
  EpcsWriteByte(link, board, kEpcsReadStatus);
  const std::uint8_t status = EpcsReadByte(link, board);
  EpcsControl(link, board, kEpcsDeselect);
  return status;
}

void EpcsWriteEnable(TBoardLink& link, std::int32_t board, bool leadingDeselect) {
  if (leadingDeselect) EpcsControl(link, board, kEpcsDeselect);
  EpcsControl(link, board, kEpcsSelect);
  EpcsWriteByte(link, board, kEpcsWriteEnable);
  EpcsControl(link, board, kEpcsDeselect);
}

void EpcsBulkErase(TBoardLink& link, std::int32_t board) {
  EpcsControl(link, board, kEpcsSelect);
  EpcsWriteByte(link, board, kEpcsBulkErase);
  EpcsControl(link, board, kEpcsDeselect);
}

bool EpcsWaitReady(TBoardLink& link, std::int32_t board, std::uint32_t limitMs) {
  TClock& clock = link.Platform.Clock;
  const std::uint64_t deadline = clock.NowNs() + std::uint64_t{limitMs} * 1'000'000u;
  for (;;) {
    // The time is taken before the read, so a slow host never fails a device
    // that finished: only a read issued after the deadline can end the wait.
    const bool late = clock.NowNs() > deadline;
    if ((EpcsReadStatus(link, board) & kEpcsStatusBusy) == 0) return true;
    if (late) return false;
  }
}

bool EpcsProgramPage(TBoardLink& link, std::int32_t board, std::uint16_t page, const std::uint8_t* data,
                     const std::function<void()>& beforeData) {
  EpcsWriteEnable(link, board);
  EpcsControl(link, board, kEpcsSelect);
  EpcsWriteByte(link, board, kEpcsWriteBytes);
  EpcsWriteByte(link, board, static_cast<std::uint8_t>((page >> 8) & 0x0F));
  EpcsWriteByte(link, board, static_cast<std::uint8_t>(page & 0xFF));
  EpcsWriteByte(link, board, 0x00);
  if (beforeData) beforeData();
  for (int i = 0; i < 256; ++i) EpcsWriteByte(link, board, data[i]);
  EpcsControl(link, board, kEpcsDeselect);
  return EpcsWaitReady(link, board, kEpcsPageLimitMs);
}

}  // namespace velmarin
