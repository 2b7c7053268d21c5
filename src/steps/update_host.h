#pragma once
#include <cstdint>
#include <string>

#include "steps/failure_reason.h"

namespace velmarin {

// What an update step needs from whoever runs it: the log, the gauges, the
// questions to the user and the run state. The main window provides it; tests
// provide their own.
class TUpdateHost {
 public:
  virtual ~TUpdateHost() = default;

  // Appends one line to the log window.
  virtual void Log(const std::string& line) = 0;
  // Step gauge to position within min..max; the overall gauge and the estimate
  // follow. Lets the window process pending messages.
  virtual void ShowUpdateProgress(int minValue, int maxValue, int position) = 0;
  // Lets the window process pending messages.
  virtual void ProcessMessages() = 0;
  // Shows the unknown-device dialog modally and returns its type code (0 for
  // Cancel, -1 before any choice).
  virtual int AskDeviceType() = 0;
  // A plain modal message box.
  virtual void ShowMessage(const std::string& text) = 0;
  // The board could not be opened: asks the user to reconnect it. True for OK,
  // false for Cancel.
  virtual bool AskReEnumerate() = 0;
  // The board could not be opened after the user reconnected it either.
  virtual void ShowReconnectFailed() = 0;

  // The board the run works on, and whether the run has failed.
  virtual int CurrentBoard() const = 0;
  virtual bool UpdateFailed() const = 0;
  // Fails the run, saying why. The first reason of a pass stands.
  virtual void SetUpdateFailed(const TFailureReason& reason) = 0;

  // Whether the RPD step reads the configuration device back after writing it.
  virtual bool VerifyConfiguration() const { return false; }
  // Whether a writing step first reads what the board holds where it would
  // write, and writes only what differs.
  virtual bool CompareFirst() const { return false; }

  // What a step wrote, for the run's record: the FPGA configuration with the
  // family and generation it was chosen for, and the controller firmware.
  virtual void NoteFpgaImageWritten(const std::string& family, const std::string& generation,
                                    const std::string& image) {
    (void)family, (void)generation, (void)image;
  }
  // The firmware by its label ("V2") and the version the board reports once
  // it boots ("0.8.52", as the version command answers it).
  virtual void NoteFirmwareWritten(const std::string& label, const std::string& version) {
    (void)label, (void)version;
  }
  // The Firmware step left the boot marker (or an erased byte 0) in place of
  // a boot image: the board's next start loads no firmware.
  virtual void NoteNoFirmwareStarts() {}
  // The step found nothing to write on this board (no image for its slot).
  virtual void NoteNothingToDo() {}
  // The configuration device was read back after writing: every byte as
  // written (true), or not (a difference, or a read-back that failed).
  virtual void NoteVerified(bool matched) { (void)matched; }
  // A step read the board's device flags from its settings (0 to 3): what
  // they say of the board's generation, for the run's record.
  virtual void NoteDeviceFlags(std::uint32_t flags) { (void)flags; }
};

// Log lines of a step that fails because the board would not hold what the
// update is meant to leave on it.
inline constexpr const char* kSettingsNotRead = "   board settings could not be read";
inline constexpr const char* kSettingsNotWritten = "   board settings could not be written";
inline constexpr const char* kBootSequenceNotWritten = "   boot sequence could not be written";
inline constexpr const char* kNoBoardTypeChosen = "   no board type was chosen, nothing written";
inline constexpr const char* kNoFirmwareForBoard = "   no firmware for this board, nothing written";
inline constexpr const char* kControllerWithoutFirmware =
    "   the controller has no firmware yet: update the firmware alone first";
inline constexpr const char* kAlreadyUpToDate = "   already up to date: nothing written";
inline constexpr const char* kCompareUnread = "   the board could not be read for the compare, nothing written";
inline constexpr const char* kBootMarkerNotWritten = "   boot marker could not be written, firmware left as it was";

// Logs why the step fails and fails the run with that reason.
inline void FailStep(TUpdateHost& host, TReasonCode code, const std::string& line) {
  host.Log(line);
  host.SetUpdateFailed(Reason(code, line));
}

}  // namespace velmarin
