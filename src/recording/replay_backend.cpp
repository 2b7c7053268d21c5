/*
 * Plays a recorded session back as a backend, a device watch and a clock. The request methods fill
 * a TSessionRecord with what the program asks and pass it to Take, which compares it with the
 * record at next_, steps past it and moves the virtual clock; the method then copies the recorded
 * answer out. Watches and the replay clock draw on the same next_, so the program must make its
 * calls in the recorded order. Once mismatched_ is set it stays set: Take gives nothing more, and
 * the methods fall back on fixed answers.
 */
#include "recording/replay_backend.h"

#include <algorithm>
#include <cstring>

#include "platform/devices/win_errors.h"

namespace velmarin {
namespace {

// Whether a recorded request is the one the program asks now (answers aside).
bool SameRequest(const TSessionRecord& recorded, const TSessionRecord& asked) {
  if (recorded.Kind != asked.Kind) return false;
  switch (asked.Kind) {
    case TSessionRecord::TKind::List: return recorded.ClassText == asked.ClassText;
    case TSessionRecord::TKind::Open: return recorded.Path == asked.Path;
    case TSessionRecord::TKind::Close: return recorded.Handle == asked.Handle;
    case TSessionRecord::TKind::IoControl:
      // Handles can be compared as plain numbers because Open gives the program the recorded
      // handle. Input bytes and the buffer contents before the call count too, so a write of other
      // data is a departure.
      return recorded.Handle == asked.Handle && recorded.Code == asked.Code && recorded.Input == asked.Input &&
             recorded.OutputSize == asked.OutputSize && recorded.OutputBefore == asked.OutputBefore;
    case TSessionRecord::TKind::Wait: return recorded.Milliseconds == asked.Milliseconds;
    // A clock read has no arguments, so being of the same kind is enough.
    case TSessionRecord::TKind::Time: return true;
    case TSessionRecord::TKind::Present: return recorded.ClassText == asked.ClassText;
  }
  return false;
}

}  // namespace

TReplayBackend::TReplayBackend(TSession session, TVirtualClock& clock,
                               std::function<void(const std::string&)> onMismatch)
    : session_(std::move(session)), clock_(clock), onMismatch_(std::move(onMismatch)) {}

const TSessionRecord* TReplayBackend::Take(const TSessionRecord& asked) {
  // Only the first departure is reported; next_ then stays where it was.
  if (mismatched_) return nullptr;
  // Looks are made on a timer: one the replay has not made by the time the
  // program asks its next request is no departure, and what it found is
  // what the program's next look finds.
  while (asked.Kind != TSessionRecord::TKind::Present && next_ < session_.Records.size() &&
         session_.Records[next_].Kind == TSessionRecord::TKind::Present) {
    // With two looks recorded before an open, an asked open passes over both, leaves the second
    // look's paths here and is matched against the third record.
    lastLook_ = session_.Records[next_].Paths;
    ++next_;
  }
  // Counted from 1 for the messages, and taken after the loop, so looks passed over are included
  // in the number.
  const std::size_t number = next_ + 1;
  if (next_ >= session_.Records.size()) {
    mismatched_ = true;
    if (onMismatch_) {
      onMismatch_("replay: request " + std::to_string(number) + " is past the end of the recording (" +
                  std::to_string(session_.Records.size()) + " requests" +
                  (session_.EndsEarly ? "; the recording ends early: the recorded run was cut off there" : "") +
                  "): the program asked " + asked.Describe());
    }
    return nullptr;
  }
  const TSessionRecord& recorded = session_.Records[next_];
  if (!SameRequest(recorded, asked)) {
    mismatched_ = true;
    if (onMismatch_) {
      onMismatch_("replay: request " + std::to_string(number) + " does not match the recording: expected " +
                  recorded.Describe() + "; the program asked " + asked.Describe());
    }
    return nullptr;
  }
  ++next_;
  // The program sees the time pass as it passed when the recording was made.
  const std::uint64_t now = clock_.Nanoseconds();
  // The clock only moves forward, and the check keeps the unsigned difference from wrapping. A
  // record at 5,000,000 ns with the clock at 3,000,000 advances it by 2,000,000; with the clock at
  // 6,000,000 it is left alone.
  if (recorded.TimeNs > now) clock_.Advance(recorded.TimeNs - now);
  return &recorded;
}

bool TReplayBackend::ListInterfacePaths(const TGuid& interfaceClass, std::vector<std::string>& paths) {
  paths.clear();
  TSessionRecord asked;
  asked.Kind = TSessionRecord::TKind::List;
  asked.ClassText = GuidText(interfaceClass);
  const TSessionRecord* recorded = Take(asked);
  if (recorded == nullptr) {
    lastError_ = kErrorDeviceNotConnected;
    return true;  // no boards from here on
  }
  paths = recorded->Paths;
  if (!recorded->Ok) lastError_ = recorded->Error;
  return recorded->Ok;
}

DeviceHandle TReplayBackend::Open(const std::string& path, std::uint32_t& error) {
  TSessionRecord asked;
  asked.Kind = TSessionRecord::TKind::Open;
  asked.Path = path;
  const TSessionRecord* recorded = Take(asked);
  if (recorded == nullptr) {
    error = lastError_ = kErrorFileNotFound;
    return kNoDevice;
  }
  if (recorded->Handle == kNoDevice) error = lastError_ = recorded->Error;
  // The recorded number is handed out unchanged, since later requests on this handle are matched
  // by it.
  return static_cast<DeviceHandle>(recorded->Handle);
}

void TReplayBackend::Close(DeviceHandle handle) {
  TSessionRecord asked;
  asked.Kind = TSessionRecord::TKind::Close;
  asked.Handle = handle;
  // There is no answer to pass on, but the call is still needed to step past the recorded close.
  Take(asked);
}

bool TReplayBackend::IoControl(DeviceHandle handle, std::uint32_t code, const void* input, std::uint32_t inputSize,
                               void* output, std::uint32_t outputSize, std::uint32_t& bytesReturned) {
  TSessionRecord asked;
  asked.Kind = TSessionRecord::TKind::IoControl;
  asked.Handle = handle;
  asked.Code = code;
  const auto* in = static_cast<const std::uint8_t*>(input);
  if (in != nullptr) asked.Input.assign(in, in + inputSize);
  // The size and the prior contents must be filled in just as TRecordingBackend::IoControl does,
  // or a faithful run would not match its own recording.
  asked.OutputSize = output != nullptr ? outputSize : 0;
  auto* out = static_cast<std::uint8_t*>(output);
  if (out != nullptr && OutputCarriesData(code)) asked.OutputBefore.assign(out, out + outputSize);
  bytesReturned = 0;
  const TSessionRecord* recorded = Take(asked);
  if (recorded == nullptr) {
    lastError_ = kErrorDeviceNotConnected;
    return false;
  }
  if (out != nullptr && !recorded->OutputAfter.empty()) {
    // The smaller size bounds the copy, so neither the program's buffer nor the recorded bytes are
    // overrun: 16 recorded bytes for a buffer of 8 copy 8.
    std::memcpy(out, recorded->OutputAfter.data(), std::min<std::size_t>(outputSize, recorded->OutputAfter.size()));
  }
  bytesReturned = recorded->Returned;
  if (!recorded->Ok) lastError_ = recorded->Error;
  return recorded->Ok;
}

void TReplayBackend::Wait(std::uint32_t milliseconds) {
  TSessionRecord asked;
  asked.Kind = TSessionRecord::TKind::Wait;
  asked.Milliseconds = milliseconds;
  Take(asked);
}

// After a departure the count carries on from the last recorded value. A frequency of 10,000,000
// adds 10,000 a read; one of 500 would add 0, so the step is raised to 1 and the counter still
// rises.
std::int64_t TReplayBackend::ReadClock() {
  TSessionRecord asked;
  asked.Kind = TSessionRecord::TKind::Time;
  if (const TSessionRecord* recorded = Take(asked)) {
    lastCounter_ = recorded->Counter;
  } else {
    // Past the recording the program's waits still end: each read moves a millisecond on.
    lastCounter_ += std::max<std::int64_t>(session_.Frequency / 1000, 1);
  }
  return lastCounter_;
}

void TReplayClock::Sleep(std::uint32_t milliseconds) {
  // The recorded wait comes first: it brings the virtual clock to the moment the wait began, and
  // the sleep then runs from there.
  replay_.Wait(milliseconds);
  inner_.Sleep(milliseconds);
}

void TReplayBackend::EndHere() {
  // UsedUp also holds after a mismatch, so a departure already reported is not reported again, and
  // past this point next_ is a valid index.
  if (UsedUp()) return;
  mismatched_ = true;
  if (onMismatch_) {
    onMismatch_("replay: the program ended before request " + std::to_string(next_ + 1) + " of " +
                std::to_string(session_.Records.size()) + ": the recording expected " +
                session_.Records[next_].Describe());
  }
}

bool TReplayBackend::LookDue() const {
  // The bounds check must come before the record is read.
  return !mismatched_ && next_ < session_.Records.size() &&
         session_.Records[next_].Kind == TSessionRecord::TKind::Present;
}

void TReplayBackend::Look(const std::string& classText, std::vector<std::string>& paths) {
  // Take is asked only when a look is next; otherwise a timer's look would be compared with, say,
  // a recorded open and count as a departure.
  if (LookDue()) {
    TSessionRecord asked;
    asked.Kind = TSessionRecord::TKind::Present;
    asked.ClassText = classText;
    if (const TSessionRecord* recorded = Take(asked)) lastLook_ = recorded->Paths;
  }
  paths = lastLook_;
}

class TReplayBackend::TWatch final : public TDeviceWatch {
 public:
  // The watch keeps no position of its own: what it finds lives in the backend, which must outlive
  // it.
  TWatch(TReplayBackend& replay, std::string classText) : replay_(replay), classText_(std::move(classText)) {}
  bool Present(std::vector<std::string>& paths) override {
    replay_.Look(classText_, paths);
    return true;
  }

 private:
  TReplayBackend& replay_;
  std::string classText_;
};

std::unique_ptr<TDeviceWatch> TReplayBackend::WatchDevices(const TGuid& interfaceClass) {
  return std::make_unique<TWatch>(*this, GuidText(interfaceClass));
}

}  // namespace velmarin
