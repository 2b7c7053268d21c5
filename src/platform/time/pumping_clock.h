#pragma once
#include <cstdint>
#include <functional>

#include "platform/time/clock.h"

namespace velmarin {

// A clock that keeps a window's events flowing while the board link waits: a
// long Sleep is cut into slices with the pump run between them, and reading
// the counter runs the pump whenever a slice's worth of time has passed since
// it last ran (the EPCS polls of a bulk erase wait by reading the counter).
// The pump must not start anything the link would have to serve: the window
// keeps its buttons disabled and refuses to close during a run.
class TPumpingClock final : public TClock {
 public:
  static constexpr std::uint32_t kSliceMs = 50;

  explicit TPumpingClock(TClock& inner) : inner_(inner) {}
  void SetPump(std::function<void()> pump) { pump_ = std::move(pump); }

  std::int64_t Frequency() const override { return inner_.Frequency(); }
  std::int64_t Counter() const override;
  void Sleep(std::uint32_t milliseconds) override;

 private:
  void PumpIfDue() const;

  TClock& inner_;
  std::function<void()> pump_;
  mutable std::uint64_t lastPumpNs_ = 0;
  mutable bool pumping_ = false;
};

}  // namespace velmarin
