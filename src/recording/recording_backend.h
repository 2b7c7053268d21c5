#pragma once
#include <memory>

#include "platform/plugging/device_watch.h"
#include "platform/time/clock.h"
#include "platform/devices/device_backend.h"
#include "recording/session_recording.h"

namespace velmarin {

// Passes every request on to the backend it wraps and writes it, with its
// answer, to a recording. Any backend can be recorded, real or virtual.
class TRecordingBackend final : public TDeviceBackend {
 public:
  TRecordingBackend(TDeviceBackend& inner, const TClock& clock, TSessionWriter& writer);

  bool ListInterfacePaths(const TGuid& interfaceClass, std::vector<std::string>& paths) override;
  DeviceHandle Open(const std::string& path, std::uint32_t& error) override;
  void Close(DeviceHandle handle) override;
  bool IoControl(DeviceHandle handle, std::uint32_t code, const void* input, std::uint32_t inputSize, void* output,
                 std::uint32_t outputSize, std::uint32_t& bytesReturned) override;
  std::uint32_t LastError() const override { return inner_.LastError(); }
  // Watching asks the recorded backend's own watch; its looks are recorded.
  std::unique_ptr<TDeviceWatch> WatchDevices(const TGuid& interfaceClass) override {
    return RecordLooks(inner_.WatchDevices(interfaceClass), interfaceClass);
  }
  // A watch on the recorded boards (the backend's own, or a board folder's)
  // whose looks go into the recording: the first, and each that finds the
  // boards changed since the look before, in order among the requests. A
  // look that finds what the last one found is left out: the window looks
  // five times a second, and a replay needs only the changes.
  std::unique_ptr<TDeviceWatch> RecordLooks(std::unique_ptr<TDeviceWatch> watch, const TGuid& interfaceClass);

 private:
  std::uint64_t Elapsed() const { return clock_.NowNs() - startNs_; }

  TDeviceBackend& inner_;
  const TClock& clock_;
  TSessionWriter& writer_;
  std::uint64_t startNs_;
};

// Passes waits and reads of the clock on and writes each to the recording:
// a replay then sees time pass exactly as the recorded run saw it, deadlines
// included.
class TRecordingClock final : public TClock {
 public:
  TRecordingClock(TClock& inner, TSessionWriter& writer);
  std::int64_t Frequency() const override { return inner_.Frequency(); }
  std::int64_t Counter() const override;
  void Sleep(std::uint32_t milliseconds) override;

 private:
  TClock& inner_;
  TSessionWriter& writer_;
  std::uint64_t startNs_;
};

}  // namespace velmarin
