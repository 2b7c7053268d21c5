/*
 * Models a serial flash device as a state machine driven by the caller's clock. Selecting it
 * starts an instruction, ShiftIn collects its bytes, ShiftOut answers according to the first of
 * them, and deselecting it starts a page write or erase. No timer runs: every method given a time
 * first calls Complete, which applies a pending cycle once its end has been reached, so the times
 * passed in must not go backwards.
 */
#include "sim/board/epcs_device.h"

#include <algorithm>
#include <limits>

namespace velmarin::sim {

TEpcsDevice::TEpcsDevice(std::uint8_t siliconId) : siliconId_(siliconId) {
  // Any other id gets an empty memory, and the instruction paths return early on that before they
  // take an address modulo the size.
  const std::size_t size = siliconId == kEpcs1 ? 0x20000 : siliconId == kEpcs4 ? 0x80000 : 0;
  memory_.assign(size, 0xFF);
}

bool TEpcsDevice::Busy(std::uint64_t nowNs) {
  Complete(nowNs);
  return pending_ != TPending::None;
}

// Memory keeps its old content until the cycle's end time. Finishing also drops the write enable,
// so each write or erase needs its own 0x06 before it.
void TEpcsDevice::Complete(std::uint64_t nowNs) {
  if (pending_ == TPending::None || nowNs < busyUntilNs_) return;
  if (pending_ == TPending::Erase) {
    std::fill(memory_.begin(), memory_.end(), 0xFF);
    ++BulkErases;
  } else {
    // Bits only go from 1 to 0; the address wraps inside its page.
    const std::uint32_t base = pageAddress_ & ~0xFFu;
    // Three bytes written at 0x1FE land at 0x1FE, 0x1FF and 0x100.
    std::uint32_t offset = pageAddress_ & 0xFFu;
    for (std::uint8_t byte : pageData_) {
      memory_[base + offset] &= byte;
      offset = (offset + 1) & 0xFF;
    }
    ++PagesProgrammed;
  }
  pending_ = TPending::None;
  writeEnabled_ = false;
}

const std::vector<std::uint8_t>& TEpcsDevice::Memory(std::uint64_t nowNs) {
  Complete(nowNs);
  return memory_;
}

// Only a change of level acts; repeating the current level neither restarts nor ends the
// instruction.
void TEpcsDevice::Select(bool active, std::uint64_t nowNs) {
  Complete(nowNs);
  if (active && !selected_) {
    shifted_.clear();
  } else if (!active && selected_) {
    EndInstruction(nowNs);
  }
  selected_ = active;
}

void TEpcsDevice::ShiftIn(std::uint8_t byte, std::uint64_t nowNs) {
  Complete(nowNs);
  if (!selected_ || memory_.empty()) return;
  shifted_.push_back(byte);
  // The address is taken once, on exactly the fourth byte, so bytes clocked in later do not move
  // the read position.
  if (shifted_.size() == 4 && shifted_[0] == 0x03) {
    readAddress_ = ((std::uint32_t{shifted_[1]} << 16) | (std::uint32_t{shifted_[2]} << 8) | shifted_[3]) %
                   static_cast<std::uint32_t>(memory_.size());
    if (CorruptAfterProgramming && PagesProgrammed > 0 && *CorruptAfterProgramming < memory_.size()) {
      memory_[*CorruptAfterProgramming] ^= 0x04;
      // Cleared after one flip, since a second read would turn the bit back.
      CorruptAfterProgramming.reset();
    }
  }
}

std::uint8_t TEpcsDevice::ShiftOut(std::uint64_t nowNs) {
  Complete(nowNs);
  if (!selected_ || memory_.empty() || shifted_.empty()) return 0xFF;
  const std::uint8_t opcode = shifted_[0];
  // Status is answered ahead of the busy check so that the host can poll for the end of a cycle;
  // during one it reads 0x03, as the write enable is still set.
  if (opcode == 0x05) {
    return static_cast<std::uint8_t>((pending_ != TPending::None ? 0x01 : 0) | (writeEnabled_ ? 0x02 : 0));
  }
  if (pending_ != TPending::None) return 0xFF;  // busy: everything else is rejected
  if (opcode == 0xAB && shifted_.size() >= 4) return siliconId_;
  if (opcode == 0x03 && shifted_.size() >= 4) {
    const std::uint8_t byte = memory_[readAddress_];
    readAddress_ = (readAddress_ + 1) % static_cast<std::uint32_t>(memory_.size());
    return byte;
  }
  return 0xFF;
}

void TEpcsDevice::EndInstruction(std::uint64_t nowNs) {
  if (shifted_.empty() || memory_.empty() || pending_ != TPending::None) return;
  const std::uint8_t opcode = shifted_[0];
  switch (opcode) {
    case 0x06:
      if (shifted_.size() == 1) writeEnabled_ = true;
      break;
    case 0x04:
      writeEnabled_ = false;
      break;
    case 0xC7:
      if (shifted_.size() != 1 || !writeEnabled_) break;
      pending_ = TPending::Erase;
      busyFromNs_ = nowNs;
      busyUntilNs_ = nowNs + (siliconId_ == kEpcs1 ? kBulkEraseEpcs1Ns : kBulkEraseEpcs4Ns);
      break;
    case 0x02: {
      if (shifted_.size() < 5 || !writeEnabled_) break;
      pageAddress_ = ((std::uint32_t{shifted_[1]} << 16) | (std::uint32_t{shifted_[2]} << 8) | shifted_[3]) %
                     static_cast<std::uint32_t>(memory_.size());
      // More than a page: only the last 256 bytes stay.
      const std::size_t count = shifted_.size() - 4;
      // With 260 data bytes sent to page offset 0x10, the first 4 are dropped and the start moves
      // to 0x14, where the fifth byte would have gone.
      const std::size_t first = count > 256 ? shifted_.size() - 256 : 4;
      pageData_.assign(shifted_.begin() + static_cast<std::ptrdiff_t>(first), shifted_.end());
      if (count > 256) pageAddress_ = (pageAddress_ & ~0xFFu) | ((pageAddress_ + (count - 256)) & 0xFFu);
      pending_ = TPending::Page;
      busyFromNs_ = nowNs;
      busyUntilNs_ = nowNs + kPageProgramNs;
      break;
    }
    default:
      break;
  }
  // Complete then finds the cycle unfinished at any real time; PowerCut still ends it.
  if (pending_ != TPending::None && StuckBusy) busyUntilNs_ = std::numeric_limits<std::uint64_t>::max();
  shifted_.clear();
}

void TEpcsDevice::PowerCut(std::uint64_t nowNs) {
  Complete(nowNs);
  if (pending_ == TPending::Page) {
    const std::uint64_t span = busyUntilNs_ - busyFromNs_;
    // The share of bytes written follows the elapsed time: 256 bytes cut off 750,000 ns into a
    // 1,500,000 ns cycle leave 128 programmed.
    const std::size_t done =
        span == 0 ? pageData_.size() : static_cast<std::size_t>((nowNs - busyFromNs_) * pageData_.size() / span);
    const std::uint32_t base = pageAddress_ & ~0xFFu;
    std::uint32_t offset = pageAddress_ & 0xFFu;
    for (std::size_t i = 0; i < done && i < pageData_.size(); ++i) {
      memory_[base + offset] &= pageData_[i];
      offset = (offset + 1) & 0xFF;
    }
  } else if (pending_ == TPending::Erase) {
    const std::uint64_t span = busyUntilNs_ - busyFromNs_;
    const std::size_t done = span == 0 ? memory_.size()
                                       : static_cast<std::size_t>(std::min<std::uint64_t>(
                                             memory_.size(), (nowNs - busyFromNs_) * memory_.size() / span));
    std::fill(memory_.begin(), memory_.begin() + static_cast<std::ptrdiff_t>(done), 0xFF);
  }
  pending_ = TPending::None;
  writeEnabled_ = false;
  selected_ = false;
  shifted_.clear();
}

}  // namespace velmarin::sim
