/*
 * Models a serial EEPROM in which an accepted write opens a busy window on the caller's clock.
 * Write notes the window's end and the address, Read and Write refuse until then, and PowerCut
 * uses the same two values to spoil the byte in flight.
 */
#include "sim/board/virtual_eeprom.h"

namespace velmarin::sim {

bool TVirtualEeprom::Write(std::uint16_t address, std::uint8_t value, std::uint64_t nowNs) {
  if (nowNs < busyUntilNs_) return false;
  ++AcceptedWrites;
  busyUntilNs_ = nowNs + WriteCycleNs;
  cycleAddress_ = address;
  // The busy time and the count are set before the fault lookup, so a write that a faulty cell
  // swallows still looks accepted; reading back is what shows it.
  const auto fault = faults_.find(address);
  if (fault != faults_.end()) {
    if (fault->second.Kind == TCellFault::IgnoresWrites) return true;
    if (fault->second.Kind == TCellFault::FailsFirstWrites && fault->second.Remaining > 0) {
      --fault->second.Remaining;
      return true;
    }
  }
  bytes_[address] = value;
  return true;
}

bool TVirtualEeprom::Read(std::uint16_t address, std::uint8_t& value, std::uint64_t nowNs) {
  if (nowNs < busyUntilNs_) return false;
  const auto fault = faults_.find(address);
  if (fault != faults_.end() && fault->second.Kind == TCellFault::NeverAnswersReads) return false;
  if (fault != faults_.end() && fault->second.Kind == TCellFault::AnswersNoFirstReads && fault->second.Remaining > 0) {
    --fault->second.Remaining;
    return false;
  }
  value = bytes_[address];
  if (fault != faults_.end() && fault->second.Kind == TCellFault::ReadsNeverAgree) {
    value = static_cast<std::uint8_t>(value + ++wobble_);
  }
  return true;
}

void TVirtualEeprom::PowerCut(std::uint64_t nowNs) {
  if (nowNs >= busyUntilNs_) return;
  // The part erases a byte before it programs it: cut off in between, the
  // cell holds neither the old nor the new value but the erased one.
  bytes_[cycleAddress_] = 0xFF;
  // Ends the busy time, so the part answers as soon as power is back.
  busyUntilNs_ = 0;
}

void TVirtualEeprom::SetCellFault(std::uint16_t address, TCellFault fault, int count) {
  faults_[address] = TFault{fault, count};
}

}  // namespace velmarin::sim
