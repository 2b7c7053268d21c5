#pragma once
#include <string>
#include <vector>

namespace velmarin {

// Why a step, a board's pass or a run failed: a short code that scripts and
// the service desk rely on, and the sentence the log says. The codes never
// change once given; their list is in docs/reports.md.
enum class TReasonCode {
  None,
  BoardAbsent,               // no board at the index, or it could not be opened
  NoBoardAtPlace,            // nothing plugged in at a place asked for, or where the scan found the board
  NoBoardWithSerial,         // no board on the bus has a serial number that was asked for
  SerialOnTwoBoards,         // a serial number asked for is on more than one board
  HeldByAnotherProgram,      // another program has the board open
  BoardUnidentified,         // the board opened, but its ident could not be read
  BoardFileDamaged,          // a virtual board's file cannot be read
  BoardLost,                 // the board left the bus, or did not come back
  BoardRefused,              // the board answered a request with an error
  LoaderFailed,              // the flash program did not get into the controller
  NoFirmwareYet,             // a controller without firmware, for a step that needs it
  NoBoardType,               // the unknown-device question was not answered
  NoImage,                   // no image for this board
  NoConfigurationDevice,     // no configuration device answered
  ConfigurationDeviceMismatch,  // the configuration device does not fit the board's generation
  ConfigurationDeviceBusy,   // the configuration device did not finish writing
  VerifyDiffers,             // the read-back found bytes other than written
  VerifyUnreadable,          // the configuration device could not be read back
  ReconnectCancelled,        // the user cancelled the reconnect question
  Stopped,                   // the run was stopped before the board's pass
  NoBoardFound,              // a run for every board found none
  DevicesUnlisted,           // the machine's board list could not be had
  LogNotWritten,             // the pass log could not be written
  BoardNotKept,              // a virtual board could not be written back to its file
  RunCrashed,                // a board's run ended without its result
  RunGarbled,                // a board's run told its parent something unreadable
  RunFormatUnknown,          // a board's run told its parent in a newer format
  RunNotStarted,             // a board's run could not be started
  RecordingNotWritten,       // the recording could not be completed
  ReplayDeparted,            // a replay met what its recording does not hold
  NoDisplay,                 // a window was asked for and there is no display to show it on
  PictureNotWritten,         // the window's picture or its control listing could not be written
};

// Every code but None, in their order.
const std::vector<TReasonCode>& ReasonCodes();

struct TFailureReason {
  TReasonCode Code = TReasonCode::None;
  std::string Sentence;  // as the log says it, without its indent
  bool Empty() const { return Code == TReasonCode::None; }
};

// The stable code: "board-lost". Empty for None.
const char* ReasonCodeText(TReasonCode code);
// The code of such a text; None for a text that names no code.
TReasonCode ReasonCodeFromText(const std::string& text);
// A reason from a log line: the code, and the line without its indent.
TFailureReason Reason(TReasonCode code, const std::string& line);

}  // namespace velmarin
