/*
 * Ties each failure code to its fixed text through one table, which the lookups in both directions
 * and the list of codes walk from the top, so a new code needs just one new row here.
 */
#include "steps/failure_reason.h"

#include <array>
#include <utility>

namespace velmarin {
namespace {

// The size must match the number of rows. One row too many does not compile, but one too few
// leaves a last pair of None and a null text, which ReasonCodes would list and ReasonCodeFromText
// would compare with.
constexpr std::array<std::pair<TReasonCode, const char*>, 32> kCodes{{
    {TReasonCode::BoardAbsent, "board-absent"},
    {TReasonCode::NoBoardAtPlace, "no-board-at-place"},
    {TReasonCode::NoBoardWithSerial, "no-board-with-serial"},
    {TReasonCode::SerialOnTwoBoards, "serial-on-two-boards"},
    {TReasonCode::HeldByAnotherProgram, "held-by-another-program"},
    {TReasonCode::BoardUnidentified, "board-unidentified"},
    {TReasonCode::BoardFileDamaged, "board-file-damaged"},
    {TReasonCode::BoardLost, "board-lost"},
    {TReasonCode::BoardRefused, "board-refused"},
    {TReasonCode::LoaderFailed, "loader-failed"},
    {TReasonCode::NoFirmwareYet, "no-firmware-yet"},
    {TReasonCode::NoBoardType, "no-board-type"},
    {TReasonCode::NoImage, "no-image"},
    {TReasonCode::NoConfigurationDevice, "no-configuration-device"},
    {TReasonCode::ConfigurationDeviceMismatch, "configuration-device-mismatch"},
    {TReasonCode::ConfigurationDeviceBusy, "configuration-device-busy"},
    {TReasonCode::VerifyDiffers, "verify-differs"},
    {TReasonCode::VerifyUnreadable, "verify-unreadable"},
    {TReasonCode::ReconnectCancelled, "reconnect-cancelled"},
    {TReasonCode::Stopped, "stopped"},
    {TReasonCode::NoBoardFound, "no-board-found"},
    {TReasonCode::DevicesUnlisted, "devices-unlisted"},
    {TReasonCode::LogNotWritten, "log-not-written"},
    {TReasonCode::BoardNotKept, "board-not-kept"},
    {TReasonCode::RunCrashed, "run-crashed"},
    {TReasonCode::RunGarbled, "run-garbled"},
    {TReasonCode::RunFormatUnknown, "run-format-unknown"},
    {TReasonCode::RunNotStarted, "run-not-started"},
    {TReasonCode::RecordingNotWritten, "recording-not-written"},
    {TReasonCode::ReplayDeparted, "replay-departed"},
    {TReasonCode::NoDisplay, "no-display"},
    {TReasonCode::PictureNotWritten, "picture-not-written"},
}};

}  // namespace

const std::vector<TReasonCode>& ReasonCodes() {
  // Built on the first call and kept until the program ends, so callers may hold the reference.
  static const std::vector<TReasonCode> codes = [] {
    std::vector<TReasonCode> all;
    for (const auto& entry : kCodes) all.push_back(entry.first);
    return all;
  }();
  return codes;
}

const char* ReasonCodeText(TReasonCode code) {
  for (const auto& [known, text] : kCodes) {
    if (known == code) return text;
  }
  // None has no row and ends here, as does a value outside the enum; the result is never null.
  return "";
}

TReasonCode ReasonCodeFromText(const std::string& text) {
  for (const auto& [code, known] : kCodes) {
    // Compares the characters, not the pointers, and exactly: "Board-Lost" finds nothing.
    if (text == known) return code;
  }
  return TReasonCode::None;
}

TFailureReason Reason(TReasonCode code, const std::string& line) {
  // Only leading spaces count as indent; a tab stays. "   no image" gives 3 and so "no image". An
  // empty or all-space line gives npos, which substr would answer with an exception, hence the
  // empty sentence.
  const std::size_t first = line.find_first_not_of(' ');
  return {code, first == std::string::npos ? std::string() : line.substr(first)};
}

}  // namespace velmarin
