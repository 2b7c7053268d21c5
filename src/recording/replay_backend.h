#pragma once
#include <functional>
#include <string>

#include "platform/time/clock.h"
#include "platform/devices/device_backend.h"
#include "recording/session_recording.h"

namespace velmarin {

// Answers the program's requests from a recording, in order, on a virtual
// clock that it moves to each request's recorded time. The first request the
// recording does not hold (another request, other data, or one past its end)
// is reported at once through the mismatch callback, naming the request's
// number, what the recording expected and what the program asked; from then
// on every request fails as if the boards had left the bus.
class TReplayBackend final : public TDeviceBackend {
 public:
  TReplayBackend(TSession session, TVirtualClock& clock, std::function<void(const std::string&)> onMismatch);

  bool ListInterfacePaths(const TGuid& interfaceClass, std::vector<std::string>& paths) override;
  DeviceHandle Open(const std::string& path, std::uint32_t& error) override;
  void Close(DeviceHandle handle) override;
  bool IoControl(DeviceHandle handle, std::uint32_t code, const void* input, std::uint32_t inputSize, void* output,
                 std::uint32_t outputSize, std::uint32_t& bytesReturned) override;
  std::uint32_t LastError() const override { return lastError_; }
  // A replayed bus has the boards the recording's looks found. Each look
  // takes the next record when it is a recorded look, and otherwise finds
  // what the last recorded look found: a look never departs from the
  // recording by itself. Recorded looks that the program does not make
  // before its next request are passed over.
  std::unique_ptr<TDeviceWatch> WatchDevices(const TGuid& interfaceClass) override;
  // The next record is a recorded look: the recorded program looked at the
  // bus here and found it changed, and a replay looks now to follow it.
  bool LookDue() const;
  // Whether every record has been given back (or the replay departed from the
  // recording): a replay that only watches has then nothing more to see.
  bool UsedUp() const { return mismatched_ || next_ >= session_.Records.size(); }
  // The program is done with the devices: requests the recording still
  // holds were never asked, and are reported as a departure.
  void EndHere();

  // A wait the program makes: the next request must be this wait.
  void Wait(std::uint32_t milliseconds);
  // A read of the program's clock: the counter the recorded run read there.
  // Recordings of the first version hold no clock reads (ClockRecorded false).
  bool ClockRecorded() const { return session_.Frequency > 0; }
  std::int64_t RecordedFrequency() const { return session_.Frequency; }
  std::int64_t ReadClock();

  bool Mismatched() const { return mismatched_; }
  // The requests answered so far, and how many the recording holds.
  std::size_t Answered() const { return next_; }
  std::size_t Recorded() const { return session_.Records.size(); }

 private:
  // The next record when it is what the program asked; else reports the
  // mismatch and returns nullptr.
  const TSessionRecord* Take(const TSessionRecord& asked);
  // A look of the program's watch at the devices of a class.
  void Look(const std::string& classText, std::vector<std::string>& paths);
  class TWatch;

  TSession session_;
  TVirtualClock& clock_;
  std::function<void(const std::string&)> onMismatch_;
  std::size_t next_ = 0;
  bool mismatched_ = false;
  std::uint32_t lastError_ = 0;
  std::int64_t lastCounter_ = 0;
  std::vector<std::string> lastLook_;  // what the last recorded look given back or passed over found
};

// The clock of a replayed run, over the clock the program waits on (which
// runs on the replay's virtual clock): each wait and each read of the clock is
// a request of the recording, answered with the recorded time.
class TReplayClock final : public TClock {
 public:
  TReplayClock(TClock& inner, TReplayBackend& replay) : inner_(inner), replay_(replay) {}
  std::int64_t Frequency() const override {
    return replay_.ClockRecorded() ? replay_.RecordedFrequency() : inner_.Frequency();
  }
  std::int64_t Counter() const override { return replay_.ClockRecorded() ? replay_.ReadClock() : inner_.Counter(); }
  void Sleep(std::uint32_t milliseconds) override;

 private:
  TClock& inner_;
  TReplayBackend& replay_;
};

}  // namespace velmarin
