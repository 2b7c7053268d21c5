#include "board/epcs_access.h"

#include <algorithm>
#include <vector>

#include "link/board_link.h"
#include "link/request_channel.h"
#include "link/status_codes.h"

namespace velmarin {
namespace {

bool Send(TBoardLink& link, std::int32_t board, const std::uint8_t* block, std::int32_t length) {
  return PipeWrite(link, board, kCommandPipe, block, length) == kOk;
}

// Bridge commands that have no reply, gathered and sent as one run: the
// board sees the same blocks in the same order, and the host does not wait
// for each.
class TBridgeRun {
 public:
  explicit TBridgeRun(std::size_t expected) { bytes_.reserve(expected * 2); }
  void Control(std::uint8_t control) { Add(kCommandEpcsControl, control); }
  void WriteByte(std::uint8_t byte) { Add(kCommandEpcsWriteByte, byte); }
  bool Send(TBoardLink& link, std::int32_t board) const {
    std::vector<TPipeBlock> blocks(bytes_.size() / 2);
    for (std::size_t n = 0; n < blocks.size(); ++n) blocks[n] = TPipeBlock{bytes_.data() + 2 * n, 2};
    return PipeWriteRun(link, board, kCommandPipe, blocks.data(), blocks.size()) == kOk;
  }

 private:
  void Add(std::uint8_t command, std::uint8_t value) {
    bytes_.push_back(command);
    bytes_.push_back(value);
  }
  std::vector<std::uint8_t> bytes_;
};

}  // namespace

bool EpcsEnter(TBoardLink& link, std::int32_t board) {
  const std::uint8_t block[1] = {kCommandEpcsEnter};
  return Send(link, board, block, 1);
}

bool EpcsLeave(TBoardLink& link, std::int32_t board) {
  const std::uint8_t block[1] = {kCommandEpcsLeave};
  return Send(link, board, block, 1);
}

bool EpcsControl(TBoardLink& link, std::int32_t board, std::uint8_t control) {
  const std::uint8_t block[2] = {kCommandEpcsControl, control};
  return Send(link, board, block, 2);
}

bool EpcsWriteByte(TBoardLink& link, std::int32_t board, std::uint8_t byte) {
  const std::uint8_t block[2] = {kCommandEpcsWriteByte, byte};
  return Send(link, board, block, 2);
}

std::uint8_t EpcsReadByte(TBoardLink& link, std::int32_t board, bool* transferred) {
  // One buffer for command and answer: a refused read leaves 0, a board that
  // is gone leaves the command byte.
  std::uint8_t buffer[1] = {kCommandEpcsReadByte};
  const bool sent = PipeWrite(link, board, kCommandPipe, buffer, 1) == kOk;
  const bool read = PipeRead(link, board, kReplyPipe, buffer, 1) == 1;
  if (transferred != nullptr) *transferred = sent && read;
  return buffer[0];
}

std::uint8_t EpcsReadSiliconId(TBoardLink& link, std::int32_t board, bool* transferred) {
  bool ok = EpcsControl(link, board, kEpcsSelect);
  ok = EpcsWriteByte(link, board, kEpcsReadSiliconId) && ok;
  for (int i = 0; i < 3; ++i) ok = EpcsWriteByte(link, board, 0x00) && ok;
  bool read = false;
  const std::uint8_t id = EpcsReadByte(link, board, &read);
  ok = EpcsControl(link, board, kEpcsDeselect) && read && ok;
  if (transferred != nullptr) *transferred = ok;
  return id;
}

std::uint8_t EpcsReadStatus(TBoardLink& link, std::int32_t board, bool* transferred) {
  bool ok = EpcsControl(link, board, kEpcsSelect);
  ok = EpcsWriteByte(link, board, kEpcsReadStatus) && ok;
  bool read = false;
  const std::uint8_t status = EpcsReadByte(link, board, &read);
  ok = EpcsControl(link, board, kEpcsDeselect) && read && ok;
  if (transferred != nullptr) *transferred = ok;
  return status;
}

bool EpcsWriteEnable(TBoardLink& link, std::int32_t board, bool leadingDeselect) {
  bool ok = !leadingDeselect || EpcsControl(link, board, kEpcsDeselect);
  ok = EpcsControl(link, board, kEpcsSelect) && ok;
  ok = EpcsWriteByte(link, board, kEpcsWriteEnable) && ok;
  return EpcsControl(link, board, kEpcsDeselect) && ok;
}

bool EpcsBulkErase(TBoardLink& link, std::int32_t board) {
  TBridgeRun run(3);
  run.Control(kEpcsSelect);
  run.WriteByte(kEpcsBulkErase);
  run.Control(kEpcsDeselect);
  // Counted when asked for: an erase that went part of the way has changed the device.
  ++link.ErasesAsked;
  return run.Send(link, board);
}

TEpcsResult EpcsWaitReady(TBoardLink& link, std::int32_t board, std::uint32_t limitMs) {
  TClock& clock = link.Platform.Clock;
  const std::uint64_t deadline = clock.NowNs() + std::uint64_t{limitMs} * 1'000'000u;
  const std::uint64_t polls = std::uint64_t{limitMs} * kEpcsPollsPerMs + 1;
  for (std::uint64_t poll = 1;; ++poll) {
    // The time is taken before the read, so a slow host never fails a device
    // that finished: only a read issued after the deadline can end the wait.
    const bool late = clock.NowNs() > deadline;
    bool transferred = false;
    const std::uint8_t status = EpcsReadStatus(link, board, &transferred);
    // A status that did not come from the device says nothing about it.
    if (!transferred) return TEpcsResult::TransferFailed;
    if ((status & kEpcsStatusBusy) == 0) return TEpcsResult::Done;
    if (late || poll >= polls) return TEpcsResult::StillBusy;
  }
}

TEpcsResult EpcsProgramPage(TBoardLink& link, std::int32_t board, std::uint16_t page, const std::uint8_t* data,
                            const std::function<void()>& beforeData) {
  // Write enable, then the instruction with the page's address.
  TBridgeRun head(8);
  head.Control(kEpcsSelect);
  head.WriteByte(kEpcsWriteEnable);
  head.Control(kEpcsDeselect);
  head.Control(kEpcsSelect);
  head.WriteByte(kEpcsWriteBytes);
  head.WriteByte(static_cast<std::uint8_t>((page >> 8) & 0x0F));
  head.WriteByte(static_cast<std::uint8_t>(page & 0xFF));
  head.WriteByte(0x00);
  // A block that did not go through ends the page there: without the
  // closing deselect the device programs nothing, so no page is written
  // with a byte missing.
  if (!head.Send(link, board)) return TEpcsResult::TransferFailed;
  if (beforeData) beforeData();
  TBridgeRun body(257);
  for (int i = 0; i < 256; ++i) body.WriteByte(data[i]);
  body.Control(kEpcsDeselect);
  if (!body.Send(link, board)) return TEpcsResult::TransferFailed;
  link.DataBytesWritten += 256;
  return EpcsWaitReady(link, board, kEpcsPageLimitMs);
}

std::uint32_t EpcsDeviceBytes(std::uint8_t siliconId) {
  switch (siliconId) {
    case kSiliconIdEpcs1:
      return 128 * 1024;
    case kSiliconIdEpcs4:
      return 512 * 1024;
    default:
      return 0;
  }
}

TEpcsRead EpcsReadBytes(TBoardLink& link, std::int32_t board, std::uint32_t address, std::uint8_t* out,
                        std::size_t count, const std::function<void(std::size_t)>& progress) {
  TEpcsRead read;
  auto refused = [&] {
    read.End = TEpcsReadEnd::Refused;
    read.Error = link.Platform.Devices.LastError();
  };
  TBridgeRun head(5);
  head.Control(kEpcsSelect);
  head.WriteByte(kEpcsReadBytes);
  head.WriteByte(static_cast<std::uint8_t>(address >> 16));
  head.WriteByte(static_cast<std::uint8_t>(address >> 8));
  head.WriteByte(static_cast<std::uint8_t>(address));
  if (!head.Send(link, board)) refused();
  // Every read command is the same one-byte block; its reply lands in place.
  // The block stays writable memory: a backend may hand a host-to-device
  // buffer back as it was (a replay writes the recorded bytes into it).
  std::uint8_t readCommand[1] = {kCommandEpcsReadByte};
  std::vector<TPipeBlock> blocks;
  // Each reply gets room for one byte more than it may hold: a longer reply
  // is seen as such, not cut to its first byte.
  std::vector<std::uint8_t> replies;
  while (read.End == TEpcsReadEnd::Complete && read.Bytes < count) {
    const std::size_t first = read.Bytes;
    const std::size_t length = std::min(kEpcsReadRunBytes, count - first);
    blocks.assign(length, TPipeBlock{});
    replies.assign(2 * length, 0);
    for (std::size_t n = 0; n < length; ++n) {
      blocks[n].Data = readCommand;
      blocks[n].Length = 1;
      blocks[n].Reply = replies.data() + 2 * n;
      blocks[n].ReplyLength = 2;
    }
    std::size_t completed = 0;
    const bool sent = PipeWriteRun(link, board, kCommandPipe, blocks.data(), length, &completed) == kOk;
    // Only the bytes up to the first that did not arrive as one byte count.
    std::size_t arrived = 0;
    while (arrived < completed && blocks[arrived].Received == 1) {
      out[first + arrived] = replies[2 * arrived];
      ++arrived;
    }
    read.Bytes = first + arrived;
    if (arrived < completed || (sent && arrived < length)) {
      read.End = arrived < completed && blocks[arrived].Received > 1 ? TEpcsReadEnd::LongReply : TEpcsReadEnd::NoByte;
    } else if (!sent) {
      refused();
    }
    if (progress) progress(read.Bytes);
  }
  if (!EpcsControl(link, board, kEpcsDeselect) && read.End == TEpcsReadEnd::Complete) refused();
  return read;
}

}  // namespace velmarin
