#pragma once
#include <array>
#include <cstdint>
#include <map>

namespace velmarin::sim {

// The controller's 64 KiB serial EEPROM (a 24LC512-class part on the I2C bus).
// After an accepted write the part is busy for its write cycle (up to 5 ms)
// and acknowledges nothing, neither writes nor reads; the firmware then has
// nothing to report. A power cut during the cycle leaves the byte being
// written erased (0xFF), neither its old nor its new value.
class TVirtualEeprom {
 public:
  static constexpr std::size_t kSize = 0x10000;

  // A cell that misbehaves, for tests.
  enum class TCellFault {
    IgnoresWrites,     // the cell never takes a write
    ReadsNeverAgree,   // every read of the cell gives another value
    FailsFirstWrites,  // the first n writes do not take
    NeverAnswersReads,    // reads of the cell are never acknowledged
    AnswersNoFirstReads,  // the first n reads of the cell are not acknowledged
  };

  TVirtualEeprom() { bytes_.fill(0xFF); }

  // False when the part does not acknowledge (busy in its write cycle).
  bool Write(std::uint16_t address, std::uint8_t value, std::uint64_t nowNs);
  bool Read(std::uint16_t address, std::uint8_t& value, std::uint64_t nowNs);

  // Power goes away: a write cycle in progress is cut off.
  void PowerCut(std::uint64_t nowNs);

  void SetCellFault(std::uint16_t address, TCellFault fault, int count = 0);
  void ClearCellFaults() { faults_.clear(); }

  // Direct access for setting a board up and checking it afterwards.
  std::array<std::uint8_t, kSize>& Bytes() { return bytes_; }
  const std::array<std::uint8_t, kSize>& Bytes() const { return bytes_; }

  // The datasheet's longest write cycle.
  static constexpr std::uint64_t kWriteCycleNs = 5'000'000;
  std::uint64_t WriteCycleNs = kWriteCycleNs;
  // Writes the part accepted (whether or not a cell fault swallowed them).
  std::uint64_t AcceptedWrites = 0;

 private:
  struct TFault {
    TCellFault Kind;
    int Remaining;
  };
  std::array<std::uint8_t, kSize> bytes_{};
  std::map<std::uint16_t, TFault> faults_;
  std::uint64_t busyUntilNs_ = 0;
  std::uint16_t cycleAddress_ = 0;
  std::uint8_t wobble_ = 0;
};

}  // namespace velmarin::sim
