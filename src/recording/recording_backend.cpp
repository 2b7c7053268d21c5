/*
 * Wraps a backend, its device watches and a clock so that what passes through them is also written
 * down as TSessionRecord entries. The wrappers are given a writer, and the order of their Write
 * calls is the order a replay must follow. Board requests are stamped before the inner call, so
 * the time is that of the asking, not of the answer. Requests with an answer are written after the
 * inner call, while closes and waits, which have none, are written before it.
 */
#include "recording/recording_backend.h"

#include <cstring>
#include <functional>

namespace velmarin {

TRecordingBackend::TRecordingBackend(TDeviceBackend& inner, const TClock& clock, TSessionWriter& writer)
    : inner_(inner), clock_(clock), writer_(writer), startNs_(clock.NowNs()) {}

bool TRecordingBackend::ListInterfacePaths(const TGuid& interfaceClass, std::vector<std::string>& paths) {
  TSessionRecord record;
  record.Kind = TSessionRecord::TKind::List;
  record.TimeNs = Elapsed();
  record.Ok = inner_.ListInterfacePaths(interfaceClass, paths);
  record.ClassText = GuidText(interfaceClass);
  // The error is read straight after the failed call, before another request can replace it, and
  // is stored as 0 on success.
  record.Error = record.Ok ? 0 : inner_.LastError();
  record.Paths = paths;
  writer_.Write(record);
  return record.Ok;
}

DeviceHandle TRecordingBackend::Open(const std::string& path, std::uint32_t& error) {
  TSessionRecord record;
  record.Kind = TSessionRecord::TKind::Open;
  record.TimeNs = Elapsed();
  record.Path = path;
  error = 0;
  const DeviceHandle handle = inner_.Open(path, error);
  record.Handle = handle;
  // No Ok is set for an open: a handle of kNoDevice is what marks the failure, and only then is
  // the error kept.
  record.Error = handle == kNoDevice ? error : 0;
  writer_.Write(record);
  return handle;
}

void TRecordingBackend::Close(DeviceHandle handle) {
  TSessionRecord record;
  record.Kind = TSessionRecord::TKind::Close;
  record.TimeNs = Elapsed();
  record.Handle = handle;
  writer_.Write(record);
  inner_.Close(handle);
}

bool TRecordingBackend::IoControl(DeviceHandle handle, std::uint32_t code, const void* input, std::uint32_t inputSize,
                                  void* output, std::uint32_t outputSize, std::uint32_t& bytesReturned) {
  TSessionRecord record;
  record.Kind = TSessionRecord::TKind::IoControl;
  record.TimeNs = Elapsed();
  record.Handle = handle;
  record.Code = code;
  const auto* in = static_cast<const std::uint8_t*>(input);
  if (in != nullptr) record.Input.assign(in, in + inputSize);
  record.OutputSize = output != nullptr ? outputSize : 0;
  auto* out = static_cast<std::uint8_t*>(output);
  // For codes whose output buffer also carries data in, the contents must be copied before the
  // call overwrites them. A replay compares these bytes as part of the request.
  if (out != nullptr && OutputCarriesData(code)) record.OutputBefore.assign(out, out + outputSize);
  bytesReturned = 0;
  record.Ok = inner_.IoControl(handle, code, input, inputSize, output, outputSize, bytesReturned);
  record.Error = record.Ok ? 0 : inner_.LastError();
  record.Returned = bytesReturned;
  // The whole buffer is kept, on failure too, not just the returned part: with 64 bytes offered
  // and 8 returned, OutputAfter holds 64 and Returned says 8.
  if (out != nullptr) record.OutputAfter.assign(out, out + outputSize);
  writer_.Write(record);
  return record.Ok;
}

namespace {

class TRecordedWatch final : public TDeviceWatch {
 public:
  TRecordedWatch(std::unique_ptr<TDeviceWatch> watch, std::string classText, std::function<std::uint64_t()> elapsed,
                 TSessionWriter& writer)
      : watch_(std::move(watch)), classText_(std::move(classText)), elapsed_(std::move(elapsed)), writer_(writer) {}

  bool Present(std::vector<std::string>& paths) override {
    const bool ok = watch_->Present(paths);
    // Without looked_, a first look that finds no boards would equal the still empty last_ and
    // never reach the recording.
    if (looked_ && paths == last_) return ok;
    looked_ = true;
    last_ = paths;
    TSessionRecord record;
    record.Kind = TSessionRecord::TKind::Present;
    record.TimeNs = elapsed_();
    record.ClassText = classText_;
    record.Paths = paths;
    writer_.Write(record);
    return ok;
  }

 private:
  std::unique_ptr<TDeviceWatch> watch_;
  std::string classText_;
  std::function<std::uint64_t()> elapsed_;
  TSessionWriter& writer_;
  bool looked_ = false;
  std::vector<std::string> last_;
};

}  // namespace

std::unique_ptr<TDeviceWatch> TRecordingBackend::RecordLooks(std::unique_ptr<TDeviceWatch> watch,
                                                             const TGuid& interfaceClass) {
  // The lambda holds this backend's pointer, so the backend must outlive the watch, as must the
  // writer.
  return std::make_unique<TRecordedWatch>(std::move(watch), GuidText(interfaceClass), [this] { return Elapsed(); },
                                          writer_);
}

TRecordingClock::TRecordingClock(TClock& inner, TSessionWriter& writer)
    : inner_(inner), writer_(writer), startNs_(inner.NowNs()) {
  writer_.NoteClock(inner_.Frequency());
}

std::int64_t TRecordingClock::Counter() const {
  TSessionRecord record;
  record.Kind = TSessionRecord::TKind::Time;
  record.Counter = inner_.Counter();
  const auto frequency = static_cast<std::uint64_t>(inner_.Frequency());
  const auto counter = static_cast<std::uint64_t>(record.Counter);
  // Whole seconds and the remainder are converted apart, so that the product with a billion stays
  // within 64 bits for long-running counters. At 10,000,000 ticks a second, a counter of
  // 25,000,000 gives 2,000,000,000 plus 500,000,000 ns. The time comes from the counter already
  // read, so both describe the same instant.
  const std::uint64_t ns = counter / frequency * 1'000'000'000u + counter % frequency * 1'000'000'000u / frequency;
  record.TimeNs = ns - startNs_;
  writer_.Write(record);
  return record.Counter;
}

void TRecordingClock::Sleep(std::uint32_t milliseconds) {
  TSessionRecord record;
  record.Kind = TSessionRecord::TKind::Wait;
  // The time is that of the start of the wait, and is read from inner_ so that it adds no Time
  // record.
  record.TimeNs = inner_.NowNs() - startNs_;
  record.Milliseconds = milliseconds;
  writer_.Write(record);
  inner_.Sleep(milliseconds);
}

}  // namespace velmarin
