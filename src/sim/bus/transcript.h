#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/devices/device_backend.h"

namespace velmarin::sim {

// One request as it crossed the seam.
struct TRequestRecord {
  std::string Board;  // name of the board behind the handle; empty when the handle was unknown
  DeviceHandle Handle = 0;
  std::uint32_t Code = 0;
  std::vector<std::uint8_t> In;   // the input buffer
  std::vector<std::uint8_t> Out;  // data sent (host-to-device requests) or returned (all others)
  bool Ok = false;
  std::uint32_t Error = 0;
  std::uint32_t Returned = 0;
};

class TTranscript {
 public:
  void Add(TRequestRecord record) { records_.push_back(std::move(record)); }
  const std::vector<TRequestRecord>& Records() const { return records_; }
  void Clear() { records_.clear(); }
  std::size_t Size() const { return records_.size(); }

  // Command blocks the host wrote to pipe 0, in order (refused ones included when asked).
  std::vector<std::vector<std::uint8_t>> CommandBlocks(bool includeRefused = false) const;
  // Number of records with this code.
  std::size_t Count(std::uint32_t code) const;

 private:
  std::vector<TRequestRecord> records_;
};

}  // namespace velmarin::sim
