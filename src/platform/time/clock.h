#pragma once
#include <cstdint>
#include <vector>

namespace velmarin {

// High-resolution counter and blocking waits, as the board link needs them.
class TClock {
 public:
  virtual ~TClock() = default;
  // Counts per second of Counter().
  virtual std::int64_t Frequency() const = 0;
  virtual std::int64_t Counter() const = 0;
  // Blocks the calling thread for the given milliseconds.
  virtual void Sleep(std::uint32_t milliseconds) = 0;

  // Nanoseconds since the clock's origin, derived from the counter.
  std::uint64_t NowNs() const;
};

// The machine's monotonic clock and real sleeps.
class TRealClock final : public TClock {
 public:
  std::int64_t Frequency() const override;
  std::int64_t Counter() const override;
  void Sleep(std::uint32_t milliseconds) override;
};

// Time that moves only when told: a Sleep returns at once, moves the clock on and
// is recorded, so tests can prove every wait without spending it. Devices that
// work for a while (an EEPROM write cycle, a bulk erase) move it with Advance,
// which is not recorded as a wait.
class TVirtualClock final : public TClock {
 public:
  static constexpr std::int64_t kFrequency = 10'000'000;  // 100 ns per count, as common Windows counters

  std::int64_t Frequency() const override { return kFrequency; }
  std::int64_t Counter() const override { return static_cast<std::int64_t>(nowNs_ / 100); }
  void Sleep(std::uint32_t milliseconds) override;

  void Advance(std::uint64_t nanoseconds) { nowNs_ += nanoseconds; }
  std::uint64_t Nanoseconds() const { return nowNs_; }

  // Every Sleep since construction or the last ClearWaits, in order.
  const std::vector<std::uint32_t>& Waits() const { return waits_; }
  std::uint64_t TotalWaitMs() const;
  void ClearWaits() { waits_.clear(); }

 private:
  std::uint64_t nowNs_ = 0;
  std::vector<std::uint32_t> waits_;
};

}  // namespace velmarin
