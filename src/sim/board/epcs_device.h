#pragma once
#include <cstdint>
#include <optional>
#include <vector>

namespace velmarin::sim {

// An Altera EPCS serial configuration device (EPCS1: 128 KiB, silicon id 0x10;
// EPCS4: 512 KiB, id 0x12) as the board firmware's bridge reaches it: chip
// select, bytes shifted in and out, self-timed write and erase cycles during
// which everything but a status read is rejected.
class TEpcsDevice {
 public:
  static constexpr std::uint8_t kEpcs1 = 0x10;
  static constexpr std::uint8_t kEpcs4 = 0x12;
  static constexpr std::uint8_t kNone = 0xFF;  // no device: the data line floats high

  // Typical cycle times of the datasheet.
  static constexpr std::uint64_t kPageProgramNs = 1'500'000;
  static constexpr std::uint64_t kBulkEraseEpcs1Ns = 3'000'000'000;
  static constexpr std::uint64_t kBulkEraseEpcs4Ns = 5'000'000'000;

  explicit TEpcsDevice(std::uint8_t siliconId = kEpcs4);

  std::uint8_t SiliconId() const { return siliconId_; }
  std::size_t Size() const { return memory_.size(); }

  void Select(bool active, std::uint64_t nowNs);
  void ShiftIn(std::uint8_t byte, std::uint64_t nowNs);
  std::uint8_t ShiftOut(std::uint64_t nowNs);

  // Content of the device; a cycle in progress is finished first if its time is up.
  const std::vector<std::uint8_t>& Memory(std::uint64_t nowNs);
  std::vector<std::uint8_t>& RawMemory() { return memory_; }
  bool Busy(std::uint64_t nowNs);

  // The device loses power: a cycle in progress is cut off. An interrupted page
  // keeps the bits it had cleared so far; an interrupted erase leaves the
  // device in an undefined state, modelled as every byte erased up to a point.
  void PowerCut(std::uint64_t nowNs);

  // Fault: the device never finishes its next write or erase cycle.
  bool StuckBusy = false;
  // Fault: a stored bit at this address does not hold. Once a page has been
  // programmed, the next read instruction finds the byte with bit 2 flipped.
  std::optional<std::uint32_t> CorruptAfterProgramming;
  // Statistics for tests.
  std::uint64_t PagesProgrammed = 0;
  std::uint64_t BulkErases = 0;

 private:
  enum class TPending { None, Page, Erase };
  void Complete(std::uint64_t nowNs);
  void EndInstruction(std::uint64_t nowNs);

  std::uint8_t siliconId_;
  std::vector<std::uint8_t> memory_;
  bool selected_ = false;
  std::vector<std::uint8_t> shifted_;  // bytes of the instruction in progress
  std::uint32_t readAddress_ = 0;
  bool writeEnabled_ = false;
  TPending pending_ = TPending::None;
  std::uint64_t busyFromNs_ = 0;
  std::uint64_t busyUntilNs_ = 0;
  std::uint32_t pageAddress_ = 0;
  std::vector<std::uint8_t> pageData_;
};

}  // namespace velmarin::sim
